// The event loop: fd watches, periodic timers and thunks from other threads.
#include "kestd_poll.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kestd_env.h"
#include "kestd_internal.h"
#include "kestd_test.h"

// Runs callbacks for ready descriptors, due timers and functions posted from other threads, with
// one Loop per poll_ctx. poll_init binds the calling thread to a loop, and a thread without one
// falls back to the main loop. The watch and timer lists have no lock, so they are changed on the
// loop's own thread; poll_thunk_to_thread is the way in from elsewhere, queueing under the mutex
// and writing to the wake pipe. poll_run repeats once() until stopped, while poll_step and
// kestd_poll_advance_us run passes on demand.
struct poll_periodic {
    struct Loop *loop;
    uint64_t interval_us;
    uint64_t due_us;
    poll_timer_cb cb;
    void *ctx;
    bool dead;
};

namespace {

struct Watch {
    uint32_t events;
    poll_fd_cb cb;
    void *ctx;
};

struct Thunk {
    poll_thunk_cb cb;
    void *arg;
};

} // namespace

struct Loop {
    int wake[2] = {-1, -1};
    std::map<int, Watch> watches;
    std::vector<poll_periodic *> timers;
    // Counted, so a pass started from inside a callback does not let the outer pass's timers be
    // freed.
    int stepping = 0; // >0 while callbacks of this loop run
    std::atomic<bool> stop{false};
    std::mutex mu; // guards thunks
    std::vector<Thunk> thunks;
    // A forking test process (kestd_test_loops_park/_resume): poll_run is
    // inside its loop; the parent parked the loop; the child's own thread
    // runs it again.
    std::atomic<bool> running{false};
    bool parked = false;
    std::thread *runner = nullptr;

    Loop()
    {
        // Nonblocking, so the drain in run_fds stops on an empty pipe and a writer does not stall
        // on a full one. If this fails, poll ignores the negative descriptor and the loop runs
        // without wake-ups.
        if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
            wake[0] = wake[1] = -1;
    }
    ~Loop()
    {
        for (auto *t : timers)
            delete t;
        if (wake[0] >= 0) {
            close(wake[0]);
            close(wake[1]);
        }
    }

    // A forked child's own wake pipe, on the same descriptor numbers: the
    // parent's pipe would carry one child's wake-ups into the next child.
    void renew_wake()
    {
        int fresh[2];
        if (wake[0] < 0 || pipe2(fresh, O_NONBLOCK | O_CLOEXEC) != 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // dup3 closes the inherited end and puts the new one on its number in one step.
            dup3(fresh[i], wake[i], O_CLOEXEC);
            close(fresh[i]);
        }
    }
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    void drop_dead_timers()
    {
        // A pass in progress may still index these timers; once() calls again when the outermost
        // pass ends.
        if (stepping)
            return;
        // stable_partition keeps the dead pointers at the tail, where they can be deleted;
        // remove_if would leave that tail unspecified. Live timers keep their order.
        auto dead = std::stable_partition(timers.begin(), timers.end(),
                                          [](poll_periodic *t) { return !t->dead; });
        for (auto it = dead; it != timers.end(); ++it)
            delete *it;
        timers.erase(dead, timers.end());
    }

    void clear()
    {
        watches.clear();
        // Marked first, so that a clear from inside a callback stops them at once although their
        // memory goes later.
        for (auto *t : timers)
            t->dead = true;
        drop_dead_timers();
        std::lock_guard lk(mu);
        thunks.clear();
    }

    // Earliest due time of a live timer, or UINT64_MAX.
    uint64_t next_due() const
    {
        uint64_t due = UINT64_MAX;
        for (auto *t : timers)
            if (!t->dead)
                due = std::min(due, t->due_us);
        return due;
    }

    int run_thunks()
    {
        // Swapped out so the callbacks run without the lock and may post more; those wait for the
        // next run_thunks.
        std::vector<Thunk> todo;
        {
            std::lock_guard lk(mu);
            todo.swap(thunks);
        }
        for (auto &t : todo)
            t.cb(t.arg);
        return static_cast<int>(todo.size());
    }

    int run_fds(int timeout_ms)
    {
        std::vector<pollfd> fds;
        // The wake pipe sits at index 0, so the watches start at 1.
        fds.push_back({wake[0], POLLIN, 0});
        for (auto &[fd, w] : watches) {
            short ev = 0;
            if (w.events & POLL_EV_READ)
                ev |= POLLIN | POLLPRI;
            if (w.events & POLL_EV_WRITE)
                ev |= POLLOUT;
            fds.push_back({fd, ev, 0});
        }
        if (::poll(fds.data(), fds.size(), timeout_ms) <= 0)
            return 0;
        if (fds[0].revents & POLLIN) {
            char buf[64];
            while (read(wake[0], buf, sizeof buf) > 0) {
            }
        }
        int ran = 0;
        for (size_t i = 1; i < fds.size(); ++i) {
            short r = fds[i].revents;
            if (!r)
                continue;
            auto it = watches.find(fds[i].fd); // an earlier callback may have removed it
            if (it == watches.end())
                continue;
            // A copy, because the callback may delete its own watch.
            Watch w = it->second;
            bool ready = ((w.events & POLL_EV_READ) && (r & (POLLIN | POLLPRI))) ||
                         ((w.events & POLL_EV_WRITE) && (r & POLLOUT)) ||
                         ((w.events & POLL_EV_ERROR) && (r & (POLLERR | POLLHUP | POLLNVAL)));
            if (!ready && (r & POLLNVAL)) {
                watches.erase(it); // a closed descriptor would spin the loop
                continue;
            }
            if (ready) {
                w.cb(fds[i].fd, w.ctx);
                ++ran;
            }
        }
        return ran;
    }

    int run_timers()
    {
        int ran = 0;
        const uint64_t now = kestd_now_us();
        // Index loop: callbacks may add timers (they wait for the next pass).
        const size_t n = timers.size();
        for (size_t i = 0; i < n; ++i) {
            poll_periodic *t = timers[i];
            if (t->dead || t->due_us > now)
                continue;
            // An interval of zero means one shot. The timer is marked before its callback and
            // freed once the outermost pass ends, so the pointer from poll_add_periodic must not
            // be used after that.
            if (t->interval_us == 0) {
                t->dead = true;
            } else {
                t->due_us += t->interval_us;
                // With interval 100, due 1000 and now 1350, the next step of 1100 is already past,
                // so the due time becomes 1450.
                if (t->due_us <= now) // late: do not fire a burst to catch up
                    t->due_us = now + t->interval_us;
            }
            t->cb(t->ctx);
            ++ran;
        }
        return ran;
    }

    int once(int timeout_ms)
    {
        ++stepping;
        int ran = run_thunks();
        ran += run_fds(timeout_ms);
        // Second run for thunks that arrived during the poll, so a wake-up is served in the same
        // pass.
        ran += run_thunks();
        ran += run_timers();
        --stepping;
        drop_dead_timers();
        return ran;
    }
};

namespace {

poll_ctx g_main_ctx{};
std::once_flag g_main_once;
thread_local Loop *t_current = nullptr;
// The loops other than the main loop, for the forking test hooks.
std::mutex g_loops_mu;
std::set<poll_ctx *> g_loops;

Loop *loop_of(poll_ctx *ctx)
{
    return ctx ? static_cast<Loop *>(ctx->impl) : nullptr;
}

Loop *main_loop()
{
    std::call_once(g_main_once, [] {
        g_main_ctx.impl = new Loop();
        __atomic_store_n(&g_main_ctx.ready, 1, __ATOMIC_RELEASE);
    });
    return loop_of(&g_main_ctx);
}

Loop *current()
{
    return t_current ? t_current : main_loop();
}

} // namespace

namespace kestd_internal {

void poll_reset()
{
    main_loop()->clear();
}

} // namespace kestd_internal

extern "C" {

poll_ctx *poll_main(void)
{
    main_loop();
    return &g_main_ctx;
}

void poll_init(poll_ctx *ctx)
{
    if (!ctx)
        return;
    if (!ctx->impl) {
        ctx->impl = new Loop();
        std::lock_guard g(g_loops_mu);
        g_loops.insert(ctx);
    }
    t_current = loop_of(ctx);
    // Release pairs with the acquire in poll_init_wait: a thread that sees ready also sees the
    // loop pointer.
    __atomic_store_n(&ctx->ready, 1, __ATOMIC_RELEASE);
}

void poll_init_wait(poll_ctx *ctx)
{
    while (ctx && !__atomic_load_n(&ctx->ready, __ATOMIC_ACQUIRE))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void poll_run(poll_ctx *ctx)
{
    Loop *l = loop_of(ctx);
    if (!l)
        return;
    l->running.store(true);
    // A stop set before this point ends the loop without a pass.
    while (!l->stop.load()) {
        uint64_t due = l->next_due(), now = kestd_now_us();
        // Capped so a loop on the test clock still notices its advances.
        int timeout = 100;
        // Rounded up to whole milliseconds so the poll does not end just before the timer: 1500 us
        // left gives (1500 + 999) / 1000 = 2 ms.
        if (due != UINT64_MAX)
            timeout = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(100, (due - now + 999) / 1000));
        l->once(timeout);
    }
    // Cleared before running, because kestd_test_loops_park waits for running to drop and a
    // resumed loop must not find the old stop.
    l->stop.store(false);
    l->running.store(false);
}

void poll_stop(poll_ctx *ctx)
{
    Loop *l = loop_of(ctx);
    if (!l)
        return;
    l->stop.store(true);
    if (l->wake[1] >= 0)
        (void)!write(l->wake[1], "x", 1);
    // A loop a forked child runs on its own thread: the loop's owner joins
    // its own thread next and then ends the loop, so this one must be gone.
    if (l->runner && l->runner->get_id() != std::this_thread::get_id()) {
        l->runner->join();
        delete l->runner;
        l->runner = nullptr;
    }
}

// Frees the loop with its timers, so poll_run must have returned first. The main loop is left
// alone, and only the calling thread's binding is dropped.
void poll_fini(poll_ctx *ctx)
{
    if (!ctx || ctx == &g_main_ctx || !ctx->impl)
        return;
    Loop *l = loop_of(ctx);
    if (t_current == l)
        t_current = nullptr;
    {
        std::lock_guard g(g_loops_mu);
        g_loops.erase(ctx);
    }
    delete l;
    ctx->impl = nullptr;
    ctx->ready = 0;
}

int poll_add_fd(int fd, uint32_t events, poll_fd_cb cb, void *ctx)
{
    if (fd < 0 || !cb || !(events & (POLL_EV_READ | POLL_EV_WRITE | POLL_EV_ERROR)))
        return -1;
    // Adding a descriptor again replaces its watch.
    current()->watches[fd] = {events, cb, ctx};
    return 0;
}

int poll_del_fd(int fd)
{
    return current()->watches.erase(fd) ? 0 : -1;
}

poll_periodic *poll_add_periodic(uint64_t interval_us, uint64_t first_delay_us,
                                 poll_timer_cb cb, void *ctx)
{
    if (!cb)
        return nullptr;
    Loop *l = current();
    auto *t = new poll_periodic{l, interval_us, kestd_now_us() + first_delay_us, cb, ctx, false};
    l->timers.push_back(t);
    return t;
}

void poll_del_periodic(poll_periodic *timer)
{
    if (!timer)
        return;
    timer->dead = true;
    timer->loop->drop_dead_timers();
}

int poll_thunk_to_thread(poll_ctx *ctx, poll_thunk_cb cb, void *arg)
{
    Loop *l = loop_of(ctx);
    if (!l || !cb)
        return -1;
    {
        std::lock_guard lk(l->mu);
        l->thunks.push_back({cb, arg});
    }
    if (l->wake[1] >= 0)
        (void)!write(l->wake[1], "x", 1);
    return 0;
}

int poll_step(poll_ctx *ctx)
{
    Loop *l = loop_of(ctx);
    return l ? l->once(0) : 0;
}

int kestd_test_loops_park(void)
{
    std::lock_guard g(g_loops_mu);
    int parked = 0;
    for (poll_ctx *ctx : g_loops) {
        Loop *l = loop_of(ctx);
        // Loops that are not inside poll_run are left unmarked, so resume does not start them.
        if (!l->running.load())
            continue;
        l->parked = true;
        poll_stop(ctx);
        while (l->running.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++parked;
    }
    return parked;
}

int kestd_test_loops_resume(void)
{
    // The main loop is not in g_loops, so its pipe is renewed apart.
    main_loop()->renew_wake();
    std::lock_guard g(g_loops_mu);
    int resumed = 0;
    for (poll_ctx *ctx : g_loops) {
        Loop *l = loop_of(ctx);
        l->renew_wake();
        if (!l->parked)
            continue;
        l->parked = false;
        l->runner = new std::thread([ctx] {
            // Binds the new thread, so callbacks that add watches or timers reach this loop and
            // not the main one.
            t_current = loop_of(ctx);
            poll_run(ctx);
        });
        ++resumed;
    }
    return resumed;
}

int kestd_poll_advance_us(uint64_t us)
{
    Loop *l = main_loop();
    if (!kestd_internal::clock_is_manual())
        return l->once(0);
    const uint64_t target = kestd_now_us() + us;
    int ran = 0;
    for (;;) {
        uint64_t due = l->next_due(), now = kestd_now_us();
        // Time moves from one due point to the next so timers fire at their own times. With a 300
        // us timer first due at 300 and an advance of 1000, passes run at 300, 600 and 900, then
        // the last 100 are added for a final pass.
        if (due > target) {
            if (target > now)
                kestd_clock_advance_us(target - now);
            ran += l->once(0);
            return ran;
        }
        if (due > now)
            kestd_clock_advance_us(due - now);
        ran += l->once(0);
    }
}

} // extern "C"
