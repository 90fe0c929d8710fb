// Call log, fault injection, reset and channels of the simulated ASIC.
#include "kqsim_core.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kqsim {
namespace {

// Every recorded call passes through one Call object, which holds the model lock for its lifetime,
// consumes a matching fault in its constructor and, through finish, sends a numbered entry to the
// stream, the in-memory log or both. The log, faults, registered names, reset hooks and channels
// share one Core, which the kq_sim_ functions at the end read and change. Names have to be
// registered through calls_add first: an unknown name aborts a recorded call and is refused as a
// fault target.
struct Entry {
    uint64_t seq;
    const char *func;
    std::string args;
    int status;
    int err;
    std::vector<uint8_t> record;
};

struct Fault {
    int value;
    bool is_errno;
    kq_sim_fault_mode_t mode;
    uint32_t nth;
    uint32_t seen = 0;
    uint32_t fired = 0;  // a once or nth fault stays listed, spent, after it fired
};

// is_transparent, together with std::equal_to<> in the containers, lets find and count take a
// string_view without building a std::string for each lookup.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Core {
    // Recursive because a call may lock again while its Call holds the lock, as kqd_fd_get does
    // through channel_is_open.
    std::recursive_mutex mu;
    std::atomic<bool> recording{true};  // the in-memory log
    std::atomic<FILE *> stream{nullptr};  // calls written as they finish
    std::deque<Entry> log;
    uint64_t next_seq = 0;
    std::unordered_map<std::string, Fault, StringHash, std::equal_to<>> faults;
    size_t armed = 0;  // faults that may still fire
    // Names a fault may target: every recorded call of the stand-ins, and
    // "kqd_ioctl:<n>" for each driver command the driver knows.
    std::unordered_set<std::string, StringHash, std::equal_to<>> call_names;
    std::vector<std::string> unfired;  // answer of kq_sim_fault_unfired
    std::vector<void (*)()> reset_hooks;
    std::unordered_map<int, int> channels;  // read end -> write end
};

// Built on first use, so calls_add and reset_hook_add work from static initializers whatever the
// order in which they run.
Core &core()
{
    static Core *c = new Core;  // outlives every static destructor that may still log
    return *c;
}

// A once or nth fault is spent once it fired; an always fault keeps firing.
bool may_fire(const Fault &f)
{
    return f.mode == KQ_SIM_FAULT_ALWAYS || !f.fired;
}

// Counts afresh because replacing or erasing an entry may remove either an armed fault or a spent
// one. The caller holds the lock.
void recount_armed()
{
    size_t n = 0;
    for (const auto &[target, f] : core().faults)
        n += may_fire(f);
    core().armed = n;
}

// Looks up and consumes the fault of one target.
bool take_fault(std::string_view target, Fault &out)
{
    auto &faults = core().faults;
    auto it = faults.find(target);
    if (it == faults.end())
        return false;
    Fault &f = it->second;
    if (!may_fire(f))
        return false;
    // seen rises only in nth mode: with nth = 3, two calls pass and the third fires, after which
    // may_fire stops the counting.
    if (f.mode == KQ_SIM_FAULT_NTH && ++f.seen != f.nth)
        return false;
    if (f.fired++ == 0 && f.mode != KQ_SIM_FAULT_ALWAYS)
        --core().armed;
    out = f;
    return true;
}

bool known_target(std::string_view target)
{
    return core().call_names.count(target) != 0;
}

// Setting a target again replaces its entry and both counters, so a spent fault is armed afresh.
// Returns -1 for an empty or unregistered target, or an nth of 0 in nth mode.
int fault_add(const char *target, int value, bool is_errno, kq_sim_fault_mode_t mode, uint32_t nth)
{
    if (!target || !*target || mode > KQ_SIM_FAULT_NTH || (mode == KQ_SIM_FAULT_NTH && nth == 0))
        return -1;
    std::lock_guard g(core().mu);
    if (!known_target(target))
        return -1;
    core().faults.insert_or_assign(std::string(target), Fault{value, is_errno, mode, nth});
    recount_armed();
    return 0;
}

// "<seq> <func>(<args>) = <status>[ errno <text>]"
void write_call(FILE *out, uint64_t seq, const char *func, const std::string &args, int status, int err)
{
    fprintf(out, "%llu %s(%s) = %d%s%s\n", static_cast<unsigned long long>(seq), func, args.c_str(), status,
            err ? " errno " : "", err ? strerror(err) : "");
}

void close_channels()
{
    for (auto [rd, wr] : core().channels) {
        close(rd);
        close(wr);
    }
    core().channels.clear();
}

}  // namespace

std::recursive_mutex &model_mutex() { return core().mu; }

namespace {
std::atomic<mcia_read_fn> mcia_reader{nullptr};
}  // namespace

void mcia_model_set(mcia_read_fn fn) { mcia_reader.store(fn); }
mcia_read_fn mcia_model() { return mcia_reader.load(); }

void calls_add(std::initializer_list<const char *> names)
{
    std::lock_guard g(core().mu);
    for (const char *n : names)
        core().call_names.insert(n);
}

void reset_hook_add(void (*fn)())
{
    std::lock_guard g(core().mu);
    core().reset_hooks.push_back(fn);
}

// recording_ is decided once, for args and record; finish checks the stream and the log switch
// again, as they may have changed meanwhile.
Call::Call(const char *func, std::string_view fault_target)
    : lock_(core().mu), func_(func),
      recording_(core().recording.load(std::memory_order_relaxed) ||
                 core().stream.load(std::memory_order_relaxed) != nullptr)
{
    if (recording_ && !known_target(func)) {
        // A stand-in call that a fault could not name: the list beside its
        // definition misses it.
        std::fprintf(stderr, "kq_sim: call %s is not registered (kqsim::calls_add beside its definition)\n", func);
        std::abort();
    }
    if (core().armed == 0)
        return;
    Fault f{};
    // The narrower target goes first. When it fires, func is not looked up, so the call does not
    // count towards an nth fault on func.
    if ((!fault_target.empty() && take_fault(fault_target, f)) || take_fault(func, f)) {
        fault_ = true;
        fault_errno_ = f.is_errno;
        fault_value_ = f.value;
    }
}

// A call that returns without done is still logged, with status -1. The lock is released after
// this body, when lock_ is destroyed.
Call::~Call()
{
    if (!finished_)
        finish(-1, 0);
}

void Call::args(const char *fmt, ...)
{
    if (!recording_)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length of the untruncated text, so the copy is capped: a text of 600
    // characters keeps its first 511.
    if (n > 0)
        args_.assign(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

void Call::record(const void *data, size_t len)
{
    if (!recording_ || !data)
        return;
    auto p = static_cast<const uint8_t *>(data);
    record_.assign(p, p + len);
}

int Call::done_errno(int err)
{
    finish(err ? -1 : 0, err);
    if (!err)
        return 0;
    // Set after finish, because writing to the stream may change errno.
    errno = err;
    return -1;
}

void Call::finish(int status, int err)
{
    finished_ = true;
    if (!recording_)
        return;
    auto &c = core();
    const uint64_t seq = c.next_seq++;
    if (FILE *out = c.stream.load(std::memory_order_relaxed))
        write_call(out, seq, func_, args_, status, err);
    // Moves args_ and record_ away, so it has to follow write_call, which still reads args_.
    if (c.recording.load(std::memory_order_relaxed))
        c.log.push_back(Entry{seq, func_, std::move(args_), status, err, std::move(record_)});
}

// ---- channels ------------------------------------------------------------

bool channel_open(kqd_fd_t *fd)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    std::lock_guard g(core().mu);
    // The read end's number is the channel's key, so it must not change while the channel is open.
    core().channels[sv[0]] = sv[1];
    *fd = kqd_fd_t{sv[0], 0, 0};
    return true;
}

bool channel_is_open(const kqd_fd_t *fd)
{
    std::lock_guard g(core().mu);
    return fd && core().channels.count(fd->fd) != 0;
}

bool channel_close(const kqd_fd_t *fd)
{
    std::lock_guard g(core().mu);
    auto it = fd ? core().channels.find(fd->fd) : core().channels.end();
    if (it == core().channels.end())
        return false;
    close(it->first);
    close(it->second);
    core().channels.erase(it);
    return true;
}

bool channel_send(int read_fd, const void *msg, size_t len)
{
    std::lock_guard g(core().mu);
    auto it = core().channels.find(read_fd);
    if (it == core().channels.end())
        return false;
    // MSG_DONTWAIT makes a full queue return false instead of blocking with the lock held;
    // MSG_NOSIGNAL replaces SIGPIPE with an error return.
    return send(it->second, msg, len, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(len);
}

}  // namespace kqsim

using namespace kqsim;

extern "C" {

// Hooks run first, while the channels are still open. Registered names, the hooks themselves, the
// log switch and the stream survive a reset.
void kq_sim_reset(void)
{
    std::lock_guard g(core().mu);
    for (auto fn : core().reset_hooks)
        fn();
    close_channels();
    core().faults.clear();
    core().armed = 0;
    core().log.clear();
    core().next_seq = 0;
}

// Puts new socket pairs behind the existing descriptor numbers, so holders of a number keep using
// it while messages queued in the old pair are no longer reachable through it. If no new pair can
// be made, that channel keeps its old one.
void kq_sim_channels_renew(void)
{
    std::lock_guard g(core().mu);
    for (auto [rd, wr] : core().channels) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
            continue;
        const int ends[2] = {rd, wr};
        for (int i = 0; i < 2; ++i) {
            // Status flags such as O_NONBLOCK belong to the old socket, so they are read before
            // dup3 replaces it and set again on the new one.
            const int flags = fcntl(ends[i], F_GETFL);
            dup3(sv[i], ends[i], O_CLOEXEC);
            close(sv[i]);
            if (flags >= 0)
                fcntl(ends[i], F_SETFL, flags);
        }
    }
}

size_t kq_sim_call_count(void)
{
    std::lock_guard g(core().mu);
    return core().log.size();
}

// The text and record pointers belong to the log entry. Appending to the deque leaves them valid;
// clearing the log or a reset does not.
int kq_sim_call_get(size_t index, kq_sim_call_t *call)
{
    std::lock_guard g(core().mu);
    if (!call || index >= core().log.size())
        return -1;
    const Entry &e = core().log[index];
    *call = kq_sim_call_t{e.seq, e.func, e.args.c_str(), e.status, e.err,
                          e.record.empty() ? nullptr : e.record.data(), e.record.size()};
    return 0;
}

long kq_sim_call_find(const char *func, size_t from)
{
    std::lock_guard g(core().mu);
    if (!func)
        return -1;
    auto &log = core().log;
    for (size_t i = from; i < log.size(); ++i)
        if (std::strcmp(log[i].func, func) == 0)
            return static_cast<long>(i);
    return -1;
}

size_t kq_sim_call_count_of(const char *func)
{
    std::lock_guard g(core().mu);
    size_t n = 0;
    if (func)
        for (const Entry &e : core().log)
            n += std::strcmp(e.func, func) == 0;
    return n;
}

void kq_sim_calls_clear(void)
{
    std::lock_guard g(core().mu);
    core().log.clear();
    core().next_seq = 0;
}

void kq_sim_call_log_enable(int on)
{
    core().recording.store(on != 0);
}

void kq_sim_call_log_dump(FILE *out)
{
    std::lock_guard g(core().mu);
    if (!out)
        return;
    for (const Entry &e : core().log)
        write_call(out, e.seq, e.func, e.args, e.status, e.err);
}

// NULL stops the stream. finish writes under the lock, so no other thread is still writing to the
// old stream once this returns.
void kq_sim_call_log_stream(FILE *out)
{
    std::lock_guard g(core().mu);
    core().stream.store(out);
}

int kq_sim_fault_set(const char *target, int status, kq_sim_fault_mode_t mode, uint32_t nth)
{
    return fault_add(target, status, false, mode, nth);
}

// Zero is refused because done_errno(0) would report success.
int kq_sim_fault_errno_set(const char *target, int err, kq_sim_fault_mode_t mode, uint32_t nth)
{
    return err > 0 ? fault_add(target, err, true, mode, nth) : -1;
}

void kq_sim_fault_clear(const char *target)
{
    std::lock_guard g(core().mu);
    if (!target)
        core().faults.clear();
    else
        core().faults.erase(std::string(target));
    recount_armed();
}

// Rebuilds the sorted list that kq_sim_fault_unfired indexes, ending the life of pointers it
// returned earlier. An nth fault that never reached its count is listed too.
size_t kq_sim_faults_unfired(void)
{
    std::lock_guard g(core().mu);
    auto &names = core().unfired;
    names.clear();
    for (const auto &[target, f] : core().faults)
        if (!f.fired)
            names.push_back(target);
    std::sort(names.begin(), names.end());
    return names.size();
}

const char *kq_sim_fault_unfired(size_t index)
{
    std::lock_guard g(core().mu);
    return index < core().unfired.size() ? core().unfired[index].c_str() : nullptr;
}

}  // extern "C"
