// The event loop under the test clock: timers, fd watches, thunks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "kestd/fixture.h"
#include "kestd_poll.h"

namespace {

// Drives timers, descriptor watches and cross-thread calls of the event loop, with the clock held
// at 1000000 us at the start of each test. Timer tests move it with kestd_poll_advance_us and
// compare absolute firing times, which the callback stores through its void * context. Loops with
// a thread of their own follow a fixed order: the worker calls poll_init and poll_run, the test
// waits in poll_init_wait before it uses the loop, and poll_fini comes only once the worker has
// ended.
class KestdPoll : public KestdTest {
protected:
    void SetUp() override
    {
        KestdTest::SetUp();
        kestd_clock_set_manual(1000000);
    }
};

struct Fired {
    std::vector<uint64_t> at;
};

// ctx must point to a Fired, as the cast is unchecked. Times are appended in firing order, so a
// vector comparison checks order and count at once.
void record(void *ctx)
{
    static_cast<Fired *>(ctx)->at.push_back(kestd_now_us());
}

TEST_F(KestdPoll, PeriodicTimerFiresAfterFirstDelayThenEveryInterval)
{
    Fired f;
    // The interval comes first and the first delay second: 1000000 + 500000 gives 1500000, then
    // each firing is 3000000 later.
    ASSERT_NE(poll_add_periodic(3000000, 500000, record, &f), nullptr);
    EXPECT_EQ(poll_step(poll_main()), 0);
    // This stops at 1499999, one microsecond early; the next advance of 1 reaches the due time.
    EXPECT_EQ(kestd_poll_advance_us(499999), 0);
    EXPECT_TRUE(f.at.empty());
    EXPECT_EQ(kestd_poll_advance_us(1), 1);
    // The advance ends exactly on 10500000, and a timer due at the end point still fires, hence 3.
    EXPECT_EQ(kestd_poll_advance_us(9000000), 3);
    EXPECT_EQ(f.at, (std::vector<uint64_t>{1500000, 4500000, 7500000, 10500000}));
    EXPECT_EQ(kestd_now_us(), 10500000u);
}

TEST_F(KestdPoll, TimersInterleaveAndOneShotFiresOnce)
{
    Fired a, b;
    poll_add_periodic(1000000, 1000000, record, &a);
    poll_add_periodic(0, 2500000, record, &b); // interval 0: once
    kestd_poll_advance_us(5000000);
    EXPECT_EQ(a.at, (std::vector<uint64_t>{2000000, 3000000, 4000000, 5000000, 6000000}));
    EXPECT_EQ(b.at, (std::vector<uint64_t>{3500000}));
}

TEST_F(KestdPoll, TimerRemovedFromItsOwnCallbackStops)
{
    struct Ctx {
        poll_periodic *self = nullptr;
        int runs = 0;
    } ctx;
    // The callback deletes the timer that is running it, so the loop must not rearm it afterwards.
    // Ten firings would fit into the 10000 us.
    ctx.self = poll_add_periodic(1000, 1000, [](void *c) {
        auto *x = static_cast<Ctx *>(c);
        if (++x->runs == 2)
            poll_del_periodic(x->self);
    }, &ctx);
    kestd_poll_advance_us(10000);
    EXPECT_EQ(ctx.runs, 2);
}

TEST_F(KestdPoll, SleepAdvancesTheTestClockWithoutWaiting)
{
    uint64_t t0 = kestd_now_us();
    time_t w0 = kestd_time(nullptr);
    kestd_sleep(3600);
    EXPECT_EQ(kestd_now_us() - t0, 3600000000u);
    EXPECT_EQ(kestd_time(nullptr) - w0, 3600);
}

TEST_F(KestdPoll, ReadyDescriptorRunsItsCallback)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct Ctx {
        int reads = 0;
        char last = 0;
    } ctx;
    // Reading the byte empties the pipe; left there, it would make the descriptor ready again at
    // the next step.
    ASSERT_EQ(poll_add_fd(fds[0], POLL_EV_READ | POLL_EV_ERROR, [](int fd, void *c) {
        auto *x = static_cast<Ctx *>(c);
        if (read(fd, &x->last, 1) == 1)
            ++x->reads;
    }, &ctx), 0);
    EXPECT_EQ(poll_step(poll_main()), 0);
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    EXPECT_EQ(poll_step(poll_main()), 1);
    EXPECT_EQ(ctx.reads, 1);
    EXPECT_EQ(ctx.last, 'k');
    EXPECT_EQ(poll_del_fd(fds[0]), 0);
    // The byte stays unread, so only the removed watch explains the 0 from the next step.
    ASSERT_EQ(write(fds[1], "z", 1), 1);
    EXPECT_EQ(poll_step(poll_main()), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(KestdPoll, ThunkRunsOnTheTargetLoopsThread)
{
    struct Thread {
        poll_ctx ctx{};
        std::thread::id id;
    } t;
    std::thread th([&t] {
        t.id = std::this_thread::get_id();
        poll_init(&t.ctx);
        poll_run(&t.ctx);
    });
    // The thunk needs an initialised loop, and the worker may not have reached poll_init yet.
    poll_init_wait(&t.ctx);
    struct Arg {
        poll_ctx *ctx;
        std::atomic<bool> done{false};
        std::thread::id ran_on;
    } arg{&t.ctx, {}, {}};
    // Stopping the loop from inside the thunk lets poll_run return; otherwise the join below would
    // wait forever.
    ASSERT_EQ(poll_thunk_to_thread(&t.ctx, [](void *a) {
        auto *x = static_cast<Arg *>(a);
        x->ran_on = std::this_thread::get_id();
        x->done = true;
        poll_stop(x->ctx);
    }, &arg), 0);
    th.join();
    EXPECT_TRUE(arg.done);
    EXPECT_EQ(arg.ran_on, t.id);
    poll_fini(&t.ctx);
}

// A process that forks runs from a switch already up parks the loops that
// run on threads of their own; each child runs them again on its own thread,
// which takes thunks and which poll_stop joins before the loop is ended.
TEST_F(KestdPoll, ParkedLoopRunsAgainOnTheForkedChildsThread)
{
    poll_ctx ctx{};
    std::thread th([&ctx] {
        poll_init(&ctx);
        poll_run(&ctx);
    });
    poll_init_wait(&ctx);
    // A return of 0 means no loop was parked yet, so the test retries. Parking ends poll_run,
    // which lets the join finish before the fork.
    while (kestd_test_loops_park() == 0) // until its poll_run has started
        std::this_thread::yield();
    th.join();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int rc = kestd_test_loops_resume() == 1 ? 0 : 1;
        struct Arg {
            std::atomic<bool> done{false};
            std::thread::id ran_on;
        } arg;
        // The exit code tells the parent what failed: 1 for the resume, 2 for queuing the thunk, 3
        // for a thunk that did not run or ran on the calling thread. A later code replaces an
        // earlier one.
        if (poll_thunk_to_thread(&ctx, [](void *a) {
                auto *x = static_cast<Arg *>(a);
                x->ran_on = std::this_thread::get_id();
                x->done = true;
            }, &arg) != 0)
            rc = 2;
        // This waits in real time, at least 1 ms a round for up to 2000 rounds, so a lost thunk
        // cannot hang the child.
        for (int i = 0; i < 2000 && !arg.done; ++i)
            usleep(1000);
        if (!arg.done || arg.ran_on == std::this_thread::get_id())
            rc = 3;
        poll_stop(&ctx);
        poll_fini(&ctx);
        // _exit keeps the child from returning into the test runner and running the remaining
        // tests a second time.
        _exit(rc);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    // The child ended only its own copy of the loop; the parent's copy still has to be ended here.
    poll_fini(&ctx);
}

} // namespace
