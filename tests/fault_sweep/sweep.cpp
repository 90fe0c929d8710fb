// The sweep's runner: the recorded run, the list of calls to fail, one child
// process per failing call, and the checks on how each child ended.
#include "sweep.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include <kestd_env.h>
#include <kestd_log.h>
#include <kestd_test.h>
#include <kq_api.h>
#include <kq_sim.h>

#include "tests/support/isolated.h"
#include "tools/kestd-sim/sim_root.h"

namespace sweep {
namespace {

// A run that takes longer than this is hung.
constexpr unsigned kRunSeconds = 60;

// What a child tells its parent when the road returns (or the library exits).
struct report {
    uint8_t returned;   // the road returned (0: the library called exit)
    uint8_t ok;         // the road's result
    uint8_t fired;      // every armed fault fired
    uint8_t leaked;     // the leak checker found memory nobody holds
    uint32_t err_lines; // captured CRIT and ERR lines
    char first_err[240];
    char unfired[80];
};

// The child's side of the report pipe, for the exit handler.
int report_fd = -1;

// Where the road's own steps start in the call log (road_starts_here); none
// marked: the whole run is the road's.
constexpr size_t kWholeRun = static_cast<size_t>(-1);
size_t g_start = kWholeRun;

size_t err_lines()
{
    return kestd_log_find(-1, KESTD_LOG_CRIT, "") + kestd_log_find(-1, KESTD_LOG_ERR, "");
}

void fill_report(report &r)
{
    r.fired = kq_sim_faults_unfired() == 0;
    if (!r.fired)
        std::snprintf(r.unfired, sizeof r.unfired, "%s", kq_sim_fault_unfired(0));
    r.err_lines = static_cast<uint32_t>(err_lines());
    for (size_t i = 0; i < kestd_log_count(); ++i) {
        kestd_log_line line;
        if (kestd_log_get(i, &line) == 0 && line.level <= KESTD_LOG_ERR) {
            std::snprintf(r.first_err, sizeof r.first_err, "%s", line.text);
            break;
        }
    }
}

void send_report(const report &r)
{
    if (report_fd >= 0 && write(report_fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r))
        std::perror("fault sweep: report");
    report_fd = -1;
}

// The library ended the process itself: say what it logged first.
void report_at_exit()
{
    report r{};
    fill_report(r);
    send_report(r);
}

bool errno_call(const std::string &target)
{
    return target == "kqd_get_dev_list" || target == "kqd_open_device" || target == "kqd_close_device" ||
           target.starts_with("kqd_ioctl");
}

// The fault target of one logged call: driver commands are told apart by
// their number ("kqd_ioctl:23").
std::string target_of(const kq_sim_call_t &c)
{
    if (std::strcmp(c.func, "kqd_ioctl") == 0 && c.args && std::strncmp(c.args, "cmd=", 4) == 0)
        return "kqd_ioctl:" + std::to_string(std::strtoul(c.args + 4, nullptr, 10));
    return c.func;
}

// A fresh scratch directory holding a copy of the template root.
std::string copy_root(const std::string &templ)
{
    std::string root = kestd_sim::make_temp_root("sweep");
    std::error_code ec;
    std::filesystem::copy(templ, root, std::filesystem::copy_options::recursive, ec);
    return ec ? std::string() : root;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct child_end {
    bool reported = false;
    report rep{};
    int status = 0;
    std::string output;  // the child's stdout and stderr
};

// Runs body in a child with its output captured and its report piped back;
// the child leaves through _exit (or through the library's exit).
template <class F>
child_end in_child(F &&body)
{
    child_end out;
    char path[] = "/tmp/sweep-out.XXXXXX";
    const int out_fd = mkstemp(path);
    int pipe_fd[2];
    if (out_fd < 0 || pipe(pipe_fd) != 0) {
        ADD_FAILURE() << "fault sweep: no scratch file or pipe: " << std::strerror(errno);
        return out;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fd[0]);
        dup2(out_fd, STDOUT_FILENO);
        dup2(out_fd, STDERR_FILENO);
        report_fd = pipe_fd[1];
        alarm(kRunSeconds);
        std::atexit(report_at_exit);
        report r{};
        r.returned = 1;
        r.ok = static_cast<uint8_t>(body());
        fill_report(r);
        std::fflush(nullptr);
        r.leaked = testsupport::child_leaked();
        send_report(r);
        std::fflush(nullptr);
        _exit(0);
    }
    close(pipe_fd[1]);
    close(out_fd);
    if (pid < 0) {
        ADD_FAILURE() << "fault sweep: fork: " << std::strerror(errno);
    } else {
        out.reported = read(pipe_fd[0], &out.rep, sizeof out.rep) == static_cast<ssize_t>(sizeof out.rep);
        waitpid(pid, &out.status, 0);
    }
    close(pipe_fd[0]);
    out.output = read_file(path);
    unlink(path);
    return out;
}

bool sanitizer_report(const std::string &output)
{
    for (const char *mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (output.find(mark) != std::string::npos)
            return true;
    return false;
}

std::string tail(const std::string &text, size_t lines = 25)
{
    size_t pos = text.size();
    for (size_t n = 0; n <= lines && pos > 0; ++n)
        pos = text.rfind('\n', pos - 1);
    return pos == std::string::npos || pos == 0 ? text : text.substr(pos + 1);
}

const char *end_name(end e)
{
    switch (e) {
    case end::failed: return "the road failed";
    case end::succeeded: return "the road succeeded";
    case end::exited: return "exit";
    case end::aborted: return "abort";
    }
    return "?";
}

std::string describe(const child_end &c)
{
    std::ostringstream os;
    if (WIFSIGNALED(c.status)) {
        const int sig = WTERMSIG(c.status);
        os << (sig == SIGALRM ? "hung (killed after " + std::to_string(kRunSeconds) + " s)"
                              : std::string("killed by signal ") + strsignal(sig));
    } else if (c.reported && c.rep.returned) {
        os << (c.rep.ok ? end_name(end::succeeded) : end_name(end::failed));
    } else if (c.reported) {
        os << "exit " << WEXITSTATUS(c.status);
    } else {
        os << "died with status " << WEXITSTATUS(c.status) << " without a report";
    }
    return os.str();
}

// The setup every process of a road makes before its scenario.
bool enter(const road &r, const std::string &root)
{
    kestd_test_reset();
    // The checks read CRIT and ERR lines only; debug lines would cost most
    // of a bring-up's time.
    _min_log_level = KESTD_LOG_WARN;
    return kq_sim_board_select(r.board) == 0 && kestd_root_set(root.c_str()) == 0;
}

const rule *rule_for(const road &r, const point &p)
{
    for (const rule &x : r.rules) {
        if (p.target != x.target)
            continue;
        const bool match = x.when == times::every || (x.when == times::first && p.nth == 1) ||
                           (x.when == times::after_first && p.nth > 1) ||
                           (x.when == times::last && p.nth == p.of && p.of > 2);
        if (match)
            return &x;
    }
    return nullptr;
}

// The calls to fail: each target's first, second and last time, those of
// them made from `start` on (the last always is, for a target the road's own
// steps call).  A point's time counts every call of the run, so the fault
// fires at the same call when it is armed before the set-up.
std::vector<point> plan(const std::vector<std::string> &calls, size_t start)
{
    std::map<std::string, std::vector<size_t>> at;  // each target's calls, in order
    std::vector<std::string> order;
    for (size_t i = 0; i < calls.size(); ++i) {
        std::vector<size_t> &v = at[calls[i]];
        if (v.empty())
            order.push_back(calls[i]);
        v.push_back(i);
    }
    std::vector<point> points;
    for (const std::string &t : order) {
        const std::vector<size_t> &v = at[t];
        const uint32_t n = static_cast<uint32_t>(v.size());
        for (uint32_t nth : {1u, 2u, n})
            if (nth <= n && v[nth - 1] >= start &&
                (points.empty() || points.back().target != t || points.back().nth < nth))
                points.push_back(point{t, nth, n});
    }
    return points;
}

// The ERR and CRIT lines of the run without a fault: a failing call must log
// more of them, or another first one.
struct baseline {
    uint32_t err_lines = 0;
    std::string first_err;
};

void check(const road &r, const point &p, const child_end &c, const baseline &base)
{
    const rule *x = rule_for(r, p);
    const end want = x ? x->outcome : end::failed;
    const bool want_log = x ? x->logged : true;
    std::ostringstream problems;
    if (sanitizer_report(c.output))
        problems << " a sanitizer report;";
    if (c.reported && c.rep.leaked)
        problems << " leaked memory;";

    bool as_wanted = false;
    switch (want) {
    case end::failed:
    case end::succeeded:
        as_wanted = c.reported && c.rep.returned && WIFEXITED(c.status) && c.rep.ok == (want == end::succeeded);
        break;
    case end::exited:
        as_wanted = c.reported && !c.rep.returned && WIFEXITED(c.status) && WEXITSTATUS(c.status) == x->exit_code;
        break;
    case end::aborted:
        as_wanted = WIFSIGNALED(c.status) && WTERMSIG(c.status) == SIGABRT;
        break;
    }
    if (!as_wanted) {
        problems << " wanted " << end_name(want);
        if (want == end::exited)
            problems << " " << x->exit_code;
        problems << ", got " << describe(c) << ";";
    }
    if (c.reported && want_log && c.rep.err_lines <= base.err_lines && base.first_err == c.rep.first_err)
        problems << " no ERR or CRIT line says why;";
    if (c.reported && !c.rep.fired)
        problems << " the call was never made (" << c.rep.unfired << "): the road does not repeat itself;";
    if (problems.str().empty())
        return;
    ADD_FAILURE() << r.name << ": " << p.target << " failing at its call " << p.nth << " of " << p.of << ":"
                  << problems.str() << (c.reported && *c.rep.first_err ? "\n  first ERR line: " : "")
                  << (c.reported ? c.rep.first_err : "") << "\n  output of the run:\n"
                  << tail(c.output);
}

} // namespace

void road_starts_here()
{
    g_start = kq_sim_call_count();
}

size_t run_sweep(const road &r)
{
    const std::string templ = kestd_sim::make_temp_root("sweep-template");
    EXPECT_FALSE(templ.empty());
    EXPECT_TRUE(kestd_sim::seed_root(templ));
    struct cleanup {
        std::string dir;
        ~cleanup()
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } keep_templ{templ};

    if (r.prepare) {
        child_end prep = in_child([&] { return enter(r, templ) ? r.prepare() : prepare_failed; });
        if (prep.reported && prep.rep.returned && prep.rep.ok == prepare_not_yet) {
            std::printf("%s cannot run yet:\n%s\n", r.name, tail(prep.output).c_str());
            return 0;
        }
        if (!(prep.reported && prep.rep.returned && prep.rep.ok == prepare_done && !prep.rep.leaked)) {
            ADD_FAILURE() << r.name << ": preparing the root failed: " << describe(prep) << "\n" << tail(prep.output);
            return 0;
        }
    }

    // The recorded run: every call the road makes, as fault targets.
    char calls_path[] = "/tmp/sweep-calls.XXXXXX";
    const int calls_fd = mkstemp(calls_path);
    EXPECT_GE(calls_fd, 0);
    close(calls_fd);
    std::vector<std::string> calls;
    size_t start = 0;
    baseline base;
    {
        cleanup root{copy_root(templ)};
        child_end rec = in_child([&] {
            if (!enter(r, root.dir))
                return false;
            const bool ok = r.run();
            std::ofstream out(calls_path);
            out << (g_start == kWholeRun ? 0 : g_start) << '\n';
            for (size_t i = 0; i < kq_sim_call_count(); ++i) {
                kq_sim_call_t c;
                if (kq_sim_call_get(i, &c) == 0)
                    out << target_of(c) << '\n';
            }
            return ok && static_cast<bool>(out);
        });
        if (!(rec.reported && rec.rep.returned && rec.rep.ok && !rec.rep.leaked && !sanitizer_report(rec.output))) {
            ADD_FAILURE() << r.name << ": the road does not run cleanly without faults: " << describe(rec)
                          << (rec.rep.err_lines ? std::string(", logs ") + rec.rep.first_err : "") << "\n"
                          << tail(rec.output);
            unlink(calls_path);
            return 0;
        }
        base.err_lines = rec.rep.err_lines;
        base.first_err = rec.rep.first_err;
        if (base.err_lines)
            std::printf("%s: the run without a fault logs %u ERR/CRIT lines, first: %s\n", r.name, base.err_lines,
                        rec.rep.first_err);
        std::ifstream in(calls_path);
        std::string line;
        if (std::getline(in, line))
            start = std::strtoul(line.c_str(), nullptr, 10);
        while (std::getline(in, line))
            calls.push_back(line);
        unlink(calls_path);
    }
    EXPECT_LT(start, calls.size()) << r.name << ": the road made no SDK or driver call of its own";

    const std::vector<point> points = plan(calls, start);
    for (const point &p : points) {
        cleanup root{copy_root(templ)};
        child_end c = in_child([&] {
            if (!enter(r, root.dir))
                return false;
            kq_sim_call_log_enable(0);  // the fault fires all the same; nothing reads the log
            const int armed = errno_call(p.target)
                                  ? kq_sim_fault_errno_set(p.target.c_str(), EIO, KQ_SIM_FAULT_NTH, p.nth)
                                  : kq_sim_fault_set(p.target.c_str(), KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, p.nth);
            if (armed != 0) {
                std::fprintf(stderr, "fault sweep: %s cannot be armed\n", p.target.c_str());
                std::abort();
            }
            return r.run();
        });
        check(r, p, c, base);
    }
    return points.size();
}

} // namespace sweep
