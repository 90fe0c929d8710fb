// Root directory, command runner and clock of the daemon stand-in.
#include "kestd_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestd_internal.h"
#include "kestd_test.h"

namespace {

std::mutex g_root_mu;
std::string g_root = "/";

struct Command {
    std::vector<std::string> argv;
    std::string joined;
};
// A canned answer for commands whose leading arguments equal prefix.
struct Scripted {
    std::vector<std::string> prefix;
    int status;
    std::string output;
};
std::mutex g_cmd_mu;
std::vector<Command> g_cmds;
std::vector<Scripted> g_script;

std::atomic<bool> g_manual{false};
// This one value drives both the monotonic and the wall clock in manual mode, so they advance
// together.
std::atomic<uint64_t> g_manual_us{0};
// 2026-01-01T00:00:00Z, the test clock's wall time at monotonic 0.
constexpr uint64_t kTestWallBase = 1767225600ull;

// Accepts absolute paths without a ".." component. Whole components are compared, so "/a/../b" is
// refused while "/a..b" passes. Symbolic links are not examined.
bool path_is_safe(std::string_view p)
{
    if (p.empty() || p.front() != '/')
        return false;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos)
            j = p.size();
        if (p.substr(i, j - i) == "..")
            return false;
        i = j + 1;
    }
    return true;
}

// Resolves path into a std::string; false (errno EINVAL) when refused.
bool resolve(const char *path, std::string *out)
{
    char buf[4096];
    if (!kestd_path(path, buf, sizeof buf)) {
        errno = EINVAL;
        return false;
    }
    *out = buf;
    return true;
}

} // namespace

extern "C" {

// Strips trailing slashes so that kestd_path can append an absolute path directly: "/tmp/r//"
// becomes "/tmp/r", and "///" becomes "/". Null or empty means "/". A root of 2048 characters or
// more returns -1 and leaves the old one in place.
int kestd_root_set(const char *root)
{
    std::string r = (root && *root) ? root : "/";
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    if (r.size() >= 2048)
        return -1;
    std::lock_guard lk(g_root_mu);
    g_root = r;
    return 0;
}

const char *kestd_root_get(void)
{
    // A per-thread copy, so a concurrent kestd_root_set cannot pull it away.
    thread_local std::string copy;
    std::lock_guard lk(g_root_mu);
    copy = g_root;
    return copy.c_str();
}

// Places path below the root: with root "/tmp/r", "/etc/x" becomes "/tmp/r/etc/x". Returns null
// for a refused path or when the result and its terminator do not fit in len; buf is then
// unwritten.
const char *kestd_path(const char *path, char *buf, size_t len)
{
    if (!path || !buf || !path_is_safe(path))
        return nullptr;
    std::string full;
    {
        std::lock_guard lk(g_root_mu);
        // The root "/" is not prepended, as that would give a double slash.
        full = g_root == "/" ? std::string(path) : g_root + path;
    }
    if (full.size() + 1 > len)
        return nullptr;
    std::memcpy(buf, full.c_str(), full.size() + 1);
    return buf;
}

FILE *kestd_fopen(const char *path, const char *mode)
{
    std::string p;
    return resolve(path, &p) ? std::fopen(p.c_str(), mode) : nullptr;
}

int kestd_open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    std::string p;
    return resolve(path, &p) ? ::open(p.c_str(), flags, mode) : -1;
}

int kestd_access(const char *path, int mode)
{
    std::string p;
    return resolve(path, &p) ? ::access(p.c_str(), mode) : -1;
}

int kestd_stat(const char *path, struct stat *st)
{
    std::string p;
    return resolve(path, &p) ? ::stat(p.c_str(), st) : -1;
}

int kestd_unlink(const char *path)
{
    std::string p;
    return resolve(path, &p) ? ::unlink(p.c_str()) : -1;
}

int kestd_rename(const char *from, const char *to)
{
    std::string a, b;
    return resolve(from, &a) && resolve(to, &b) ? ::rename(a.c_str(), b.c_str()) : -1;
}

int kestd_mkdir(const char *path, mode_t mode)
{
    std::string p;
    return resolve(path, &p) ? ::mkdir(p.c_str(), mode) : -1;
}

// Creates each missing parent in turn: "/a/b" makes "/a", then "/a/b". The loop runs to i == size
// so that the last component is made without needing a trailing slash.
int kestd_mkdirs(const char *path, mode_t mode)
{
    std::string p;
    if (!resolve(path, &p))
        return -1;
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i != p.size() && p[i] != '/')
            continue;
        std::string part = p.substr(0, i);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return -1;
    }
    // EEXIST is also reported for a plain file, so the final stat confirms that the path is a
    // directory.
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int kestd_file_exists(const char *path)
{
    struct stat st;
    return kestd_stat(path, &st) == 0 ? 1 : 0;
}

// Runs nothing: it records the command and answers from the script. An unmatched command succeeds
// with status 0 and empty output. A null or empty argv returns -1 and is not recorded.
int kestd_run_argv_output(const char *const argv[], char *out, size_t len)
{
    if (out && len)
        out[0] = '\0';
    if (!argv || !argv[0])
        return -1;
    Command cmd;
    for (size_t i = 0; argv[i]; ++i) {
        cmd.argv.emplace_back(argv[i]);
        cmd.joined += (i ? " " : "") + cmd.argv.back();
    }
    std::lock_guard lk(g_cmd_mu);
    const Scripted *best = nullptr;
    for (const auto &s : g_script) {
        // The longest matching prefix wins, and among equal lengths the one scripted first. For
        // "ip link show", a script for "ip link" beats one for "ip". The size test also keeps
        // std::equal from reading past the command's arguments.
        if (s.prefix.size() > cmd.argv.size() || (best && best->prefix.size() >= s.prefix.size()))
            continue;
        if (std::equal(s.prefix.begin(), s.prefix.end(), cmd.argv.begin()))
            best = &s;
    }
    int status = best ? best->status : 0;
    if (best && out && len) {
        // Output that does not fit is cut to len - 1 bytes, leaving room for the terminator.
        size_t n = std::min(len - 1, best->output.size());
        std::memcpy(out, best->output.data(), n);
        out[n] = '\0';
    }
    g_cmds.push_back(std::move(cmd));
    return status;
}

int kestd_run_argv(const char *const argv[])
{
    return kestd_run_argv_output(argv, nullptr, 0);
}

uint64_t kestd_now_us(void)
{
    if (g_manual.load())
        return g_manual_us.load();
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// In manual mode, the microsecond count is split into seconds and nanoseconds: 1500000 gives one
// second past the base and 500000000 nanoseconds.
void kestd_realtime(struct timespec *ts)
{
    if (g_manual.load()) {
        uint64_t us = g_manual_us.load();
        ts->tv_sec = static_cast<time_t>(kTestWallBase + us / 1000000);
        ts->tv_nsec = static_cast<long>(us % 1000000) * 1000;
        return;
    }
    clock_gettime(CLOCK_REALTIME, ts);
}

time_t kestd_time(time_t *t)
{
    struct timespec ts;
    kestd_realtime(&ts);
    if (t)
        *t = ts.tv_sec;
    return ts.tv_sec;
}

// Under the manual clock a sleep returns at once and moves time forward by us, so timeout loops
// finish without waiting.
void kestd_sleep_us(uint64_t us)
{
    if (g_manual.load()) {
        g_manual_us.fetch_add(us);
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void kestd_sleep(unsigned int seconds)
{
    kestd_sleep_us(uint64_t{seconds} * 1000000);
}

// ---- test controls ----

void kestd_clock_set_manual(uint64_t now_us)
{
    // The time is stored before the mode flag, so a thread that sees manual mode also sees this
    // start value and not an older one.
    g_manual_us.store(now_us);
    g_manual.store(true);
}

void kestd_clock_set_real(void)
{
    g_manual.store(false);
}

// Has no effect while the real clock is in use.
void kestd_clock_advance_us(uint64_t us)
{
    if (g_manual.load())
        g_manual_us.fetch_add(us);
}

// Adds an answer for kestd_run_argv_output. A null or empty prefix matches any command, but loses
// to a longer match.
void kestd_cmd_script(const char *const prefix[], int status, const char *output)
{
    Scripted s{{}, status, output ? output : ""};
    for (size_t i = 0; prefix && prefix[i]; ++i)
        s.prefix.emplace_back(prefix[i]);
    std::lock_guard lk(g_cmd_mu);
    g_script.push_back(std::move(s));
}

size_t kestd_cmd_count(void)
{
    std::lock_guard lk(g_cmd_mu);
    return g_cmds.size();
}

const char *kestd_cmd_get(size_t i)
{
    std::lock_guard lk(g_cmd_mu);
    return i < g_cmds.size() ? g_cmds[i].joined.c_str() : nullptr;
}

size_t kestd_cmd_argc(size_t i)
{
    std::lock_guard lk(g_cmd_mu);
    return i < g_cmds.size() ? g_cmds[i].argv.size() : 0;
}

const char *kestd_cmd_arg(size_t i, size_t j)
{
    std::lock_guard lk(g_cmd_mu);
    if (i >= g_cmds.size() || j >= g_cmds[i].argv.size())
        return nullptr;
    return g_cmds[i].argv[j].c_str();
}

// Forgets the recorded commands but keeps the scripted answers; env_reset drops both.
void kestd_cmd_clear(void)
{
    std::lock_guard lk(g_cmd_mu);
    g_cmds.clear();
}

} // extern "C"

namespace kestd_internal {

bool clock_is_manual()
{
    return g_manual.load();
}

void env_reset()
{
    kestd_root_set("/");
    kestd_clock_set_real();
    std::lock_guard lk(g_cmd_mu);
    g_cmds.clear();
    g_script.clear();
}

} // namespace kestd_internal
