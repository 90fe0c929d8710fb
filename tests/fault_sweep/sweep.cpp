// The sweep's runner: the recorded run, the list of calls to fail, one child
// process per failing call (forked at the road's mark from one process that
// brought the switch up, or run from the start for a bring-up road), and the
// checks on how each child ended.
#include "sweep.h"

#include "tests/support/picture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <kestd_env.h>
#include <kestd_log.h>
#include <kestd_test.h>
#include <kq_api.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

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
    // The convergence check of a run with a failing call.
    uint8_t retried;    // what failed was sent again with the fault cleared
    uint8_t retry_ok;   // and succeeded
    uint8_t no_retry;   // the road failed and has nothing to send again
    uint8_t pictured;   // picture_diff says how the chip differs (or nothing)
    char picture_diff[1600];
};

// The child's side of the report pipe, for the exit handler.
int report_fd = -1;

// Where the road's own steps start in the call log (road_starts_here); none
// marked: the whole run is the road's.
constexpr size_t kWholeRun = static_cast<size_t>(-1);
size_t g_start = kWholeRun;
// Marks made so far in this process; the last one is where runs fork.
size_t g_marks = 0;

// The process that forks a road's runs from its mark: set while it runs the
// scenario up to there (see serve below).
std::function<void()> g_at_last_mark;
size_t g_last_mark = 0;

// What the serving process answers as its result once every run forked
// from the mark has been checked (a road's own result is 0 or 1).
constexpr uint8_t kServed = 2;

// The chip as the road's fault-free run leaves it (set before any run with a
// failing call is forked, so each inherits it).
std::vector<std::string> g_base_picture;

// A run with a failing call: its fault is armed, and its steps are sent
// again once they fail (road_steps).
bool g_faulted_run = false;

// What the run's convergence showed, for its report.
struct convergence {
    bool retried = false;
    bool retry_ok = false;
    bool no_retry = false;
    // The fault's firing, read before the retry clears it.
    size_t unfired = 0;
    std::string unfired_name;
} g_convergence;

// Sends again what failed, with every fault cleared.
void retry_with(const std::function<bool()> &again)
{
    g_convergence.unfired = kq_sim_faults_unfired();
    if (g_convergence.unfired)
        g_convergence.unfired_name = kq_sim_fault_unfired(0);
    kq_sim_fault_clear(nullptr);
    g_convergence.retried = true;
    g_convergence.retry_ok = again();
}

} // namespace

std::string picture_diff(const std::vector<std::string> &base, const std::vector<std::string> &now, size_t size)
{
    std::string out = testsupport::picture_changes(base, now, "    ");
    if (out.size() >= size)
        out = out.substr(0, size - 5) + "...\n";
    return out;
}

namespace {

size_t err_lines()
{
    return kestd_log_find(-1, KESTD_LOG_CRIT, "") + kestd_log_find(-1, KESTD_LOG_ERR, "");
}

void fill_report(report &r)
{
    if (g_convergence.retried) {
        r.fired = g_convergence.unfired == 0;
        if (!r.fired)
            std::snprintf(r.unfired, sizeof r.unfired, "%s", g_convergence.unfired_name.c_str());
    } else {
        r.fired = kq_sim_faults_unfired() == 0;
        if (!r.fired)
            std::snprintf(r.unfired, sizeof r.unfired, "%s", kq_sim_fault_unfired(0));
    }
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


// Makes `to` a copy of the directory tree `from` (whatever `to` held goes).
bool copy_tree(const std::string &from, const std::string &to)
{
    std::error_code ec;
    std::filesystem::remove_all(to, ec);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
    return !ec;
}

// A fresh scratch directory holding a copy of the template root.
std::string copy_root(const std::string &templ)
{
    const std::string root = kestd_sim::make_temp_root("sweep");
    return copy_tree(templ, root) ? root : std::string();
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
    std::string trouble; // the fork itself failed: why
};

// A child forked with its output captured and its report piped back.
struct spawned {
    pid_t pid = -1;      // 0 in the child
    int report_rd = -1;
    std::string out_path;
    std::string trouble;
};

spawned spawn()
{
    spawned s;
    char path[] = "/tmp/sweep-out.XXXXXX";
    const int out_fd = mkstemp(path);
    int pipe_fd[2];
    if (out_fd < 0 || pipe(pipe_fd) != 0) {
        s.trouble = std::string("no scratch file or pipe: ") + std::strerror(errno);
        if (out_fd >= 0) {
            close(out_fd);
            unlink(path);
        }
        return s;
    }
    std::fflush(nullptr);
    s.pid = fork();
    if (s.pid == 0) {
        close(pipe_fd[0]);
        dup2(out_fd, STDOUT_FILENO);
        dup2(out_fd, STDERR_FILENO);
        close(out_fd);
        report_fd = pipe_fd[1];
        alarm(kRunSeconds);
        return s;
    }
    close(pipe_fd[1]);
    close(out_fd);
    s.out_path = path;
    if (s.pid < 0) {
        s.trouble = std::string("fork: ") + std::strerror(errno);
        close(pipe_fd[0]);
    } else {
        s.report_rd = pipe_fd[0];
    }
    return s;
}

// The parent's side: the child's report, its end and its output.
child_end collect(const spawned &s)
{
    child_end out;
    out.trouble = s.trouble;
    if (s.pid > 0) {
        out.reported = read(s.report_rd, &out.rep, sizeof out.rep) == static_cast<ssize_t>(sizeof out.rep);
        waitpid(s.pid, &out.status, 0);
        close(s.report_rd);
    }
    if (!s.out_path.empty()) {
        out.output = read_file(s.out_path);
        unlink(s.out_path.c_str());
    }
    return out;
}

// A child's last step: its report (the road's result, the log's ERR lines,
// the leak check) to its parent, then _exit.
[[noreturn]] void child_done(uint8_t result)
{
    report r{};
    r.returned = 1;
    r.ok = result;
    fill_report(r);
    if (g_faulted_run) {
        r.retried = g_convergence.retried;
        r.retry_ok = g_convergence.retry_ok;
        r.no_retry = g_convergence.no_retry;
        r.pictured = 1;
        std::snprintf(r.picture_diff, sizeof r.picture_diff, "%s",
                      picture_diff(g_base_picture, kq_sim_picture(), sizeof r.picture_diff).c_str());
    }
    std::fflush(nullptr);
    r.leaked = testsupport::child_leaked();
    send_report(r);
    std::fflush(nullptr);
    _exit(0);
}

// Runs body in a child with its output captured and its report piped back;
// the child leaves through _exit (or through the library's exit).
template <class F>
child_end in_child(F &&body)
{
    const spawned s = spawn();
    if (s.pid == 0) {
        std::atexit(report_at_exit);
        child_done(static_cast<uint8_t>(body()));
    }
    child_end out = collect(s);
    if (!out.trouble.empty())
        ADD_FAILURE() << "fault sweep: " << out.trouble;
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

// The rules that match no call of the road, with why: a target the
// simulated SDK and driver do not know (a misspelt name, which no fault could
// ever fire), or, for a rule of the road's own, a call its recorded run never
// made (a call the road no longer makes).  The whole run counts, set-up
// included, as the times of a rule do; every part of a road checks the same
// recorded run, so a rule whose call only another part fails still matches.
// A shared set's rule (shared_rules) needs only a known target: the roads
// that take the set each make some of its calls.
std::vector<std::string> unmatched_rules(const road &r, const std::vector<std::string> &calls)
{
    const std::set<std::string> made(calls.begin(), calls.end());
    std::vector<std::string> unmatched;
    for (const rule &x : r.rules) {
        // The stand-ins refuse a fault on a call they do not have.
        const bool known = kq_sim_fault_set(x.target, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0) == 0;
        kq_sim_fault_clear(x.target);
        if (!known)
            unmatched.push_back(std::string(x.target) + ": no call of the simulated SDK or driver has this name");
        else if (!x.shared && !made.contains(x.target))
            unmatched.push_back(std::string(x.target) + ": the road never makes this call");
    }
    return unmatched;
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
        const uint32_t before =
            static_cast<uint32_t>(std::lower_bound(v.begin(), v.end(), start) - v.begin());
        for (uint32_t nth : {1u, 2u, n})
            if (nth <= n && v[nth - 1] >= start &&
                (points.empty() || points.back().target != t || points.back().nth < nth))
                points.push_back(point{t, nth, n, before});
    }
    return points;
}

// The ERR and CRIT lines of the run without a fault: a failing call must log
// more of them, or another first one.
struct baseline {
    uint32_t err_lines = 0;
    std::string first_err;
};

// How a run that ended as its rule says converged, or why it need not:
// empty when it did.
std::string convergence_problems(const road &r, const rule *x, end ended, const child_end &c)
{
    if (!c.reported || !c.rep.pictured || (x && x->differs))
        return {};
    if (ended == end::failed && r.no_retry)
        return {};
    std::ostringstream os;
    if (c.rep.no_retry)
        os << " the road failed and has nothing to send again (a marked road's steps go through road_steps, a "
              "road run from the start names its retry, or the road says why it cannot be sent twice);";
    else if (c.rep.retried && !c.rep.retry_ok)
        os << " sent again with the fault cleared, the road failed again;";
    if (*c.rep.picture_diff)
        os << (c.rep.retried ? " after the retry" : "") << " the chip differs from the fault-free run's:\n"
           << c.rep.picture_diff;
    return os.str();
}

// What broke a rule in one run, as the failure to report; empty when the
// run ended the way it should.
std::string problems_of(const road &r, const point &p, const child_end &c, const baseline &base)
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
    } else if (want == end::failed || want == end::succeeded) {
        problems << convergence_problems(r, x, want, c);
    }
    if (c.reported && want_log && c.rep.err_lines <= base.err_lines && base.first_err == c.rep.first_err)
        problems << " no ERR or CRIT line says why;";
    if (c.reported && !c.rep.fired)
        problems << " the call was never made (" << c.rep.unfired << "): the road does not repeat itself;";
    if (!c.trouble.empty())
        problems << " " << c.trouble << ";";
    if (problems.str().empty())
        return {};
    std::ostringstream os;
    os << r.name << ": " << p.target << " failing at its call " << p.nth << " of " << p.of << ":" << problems.str()
       << (c.reported && *c.rep.first_err ? "\n  first ERR line: " : "") << (c.reported ? c.rep.first_err : "")
       << "\n  output of the run:\n"
       << tail(c.output);
    return os.str();
}

// Arms the one failing call of a run; counted from now, so nth is the
// target's time among the calls still to come.
void arm(const point &p, uint32_t nth)
{
    g_faulted_run = true;
    if (!refuse_call(p.target, nth)) {
        std::fprintf(stderr, "fault sweep: %s cannot be armed\n", p.target.c_str());
        std::abort();
    }
}


// Waits (briefly) until this process is down to its own thread: a fork
// carries only the forking thread, and one caught halfway out would leave
// its child a half-finished thread.
bool single_threaded()
{
    for (int i = 0; i < 2000; ++i) {
        size_t tasks = 0;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++tasks;
        if (tasks == 1)
            return true;
        usleep(1000);
    }
    return false;
}

// The serving process at the road's mark: the switch is up.  It parks the
// loops that run on threads (a fork carries no thread), keeps a copy of the
// root as it stands, then forks one run per failing call in turn; each run
// gives itself loops and channels of its own, arms its fault and goes on
// with the scenario from the mark.  The server checks each run as it ends,
// puts the root back, writes what broke a rule to the results file and
// ends without going on itself.
void serve(const road &r, const std::vector<point> &points, const baseline &base, const std::string &root,
           const std::string &results_path)
{
    alarm(static_cast<unsigned>(kRunSeconds * (points.size() + 1)));
    std::ofstream results(results_path, std::ios::binary);
    // Written through at once: a child forked later must not carry (and, as
    // it leaves this frame, write again) what the buffer still holds.
    auto problem = [&](const std::string &text) { results << text.size() << '\n' << text << std::flush; };
    kestd_test_loops_park();
    if (!single_threaded())
        problem(std::string(r.name) + ": a thread of the switch is still running at the road's mark");
    const std::string snapshot = root + "-at-mark";
    if (!copy_tree(root, snapshot))
        problem(std::string(r.name) + ": the root cannot be copied at the road's mark");
    for (const point &p : points) {
        const spawned s = spawn();
        if (s.pid == 0) {
            kestd_test_loops_resume();
            kq_sim_channels_renew();
            arm(p, p.nth - p.before);
            return;
        }
        const std::string text = problems_of(r, p, collect(s), base);
        if (!text.empty())
            problem(text);
        if (!copy_tree(snapshot, root))
            problem(std::string(r.name) + ": the root cannot be put back after a run");
    }
    std::error_code ec;
    std::filesystem::remove_all(snapshot, ec);
    results.close();
    report done{};
    done.returned = 1;
    done.ok = kServed;
    send_report(done);
    std::fflush(nullptr);
    _exit(0);
}

// The runs of one part of a road: CTest gives a long road to several
// processes (SWEEP_PART="<k>/<n>", k from 1 to n), the k-th making every
// n-th of the road's runs from its k-th on, so the parts cost about the same
// and none comes near its time limit on a busy machine.  Without it, every
// run.  False for a part that does not read as one.
bool take_part(std::vector<point> &points)
{
    const char *part = std::getenv("SWEEP_PART");
    if (!part || !*part)
        return true;
    unsigned k = 0, n = 0;
    char tail = 0;
    if (std::sscanf(part, "%u/%u%c", &k, &n, &tail) != 2 || k < 1 || k > n)
        return false;
    std::vector<point> mine;
    for (size_t i = k - 1; i < points.size(); i += n)
        mine.push_back(points[i]);
    points.swap(mine);
    return true;
}

} // namespace

bool refuse_call(const std::string &target, uint32_t nth)
{
    const int armed = errno_call(target) ? kq_sim_fault_errno_set(target.c_str(), EIO, KQ_SIM_FAULT_NTH, nth)
                                         : kq_sim_fault_set(target.c_str(), KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth);
    return armed == 0;
}

std::string call_target(size_t index, std::string *args)
{
    kq_sim_call_t c;
    if (kq_sim_call_get(index, &c) != 0)
        return {};
    if (args)
        *args = c.args ? c.args : "";
    return target_of(c);
}

isolated_end run_isolated(const std::function<bool()> &body)
{
    const child_end c = in_child(body);
    isolated_end out;
    out.ok = c.reported && c.rep.returned && c.rep.ok && WIFEXITED(c.status);
    out.leaked = c.reported && c.rep.leaked;
    out.sanitizer = sanitizer_report(c.output);
    out.how = describe(c);
    out.output = c.output;
    return out;
}

bool faulted_run()
{
    return g_faulted_run;
}

bool road_steps(const std::function<bool()> &steps)
{
    road_starts_here();
    const bool ok = steps();
    if (!ok && g_faulted_run)
        retry_with(steps);
    return ok;
}

void road_starts_here()
{
    g_start = kq_sim_call_count();
    if (++g_marks == g_last_mark && g_at_last_mark) {
        // Only the serving process forks; its runs go on from here.
        std::function<void()> fork_runs;
        fork_runs.swap(g_at_last_mark);
        fork_runs();
    }
}

size_t run_sweep(const road &r, size_t *planned)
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
    size_t marks = 0;
    baseline base;
    {
        cleanup root{copy_root(templ)};
        child_end rec = in_child([&] {
            if (!enter(r, root.dir))
                return false;
            const bool ok = r.run();
            std::ofstream picture(std::string(calls_path) + ".picture");
            for (const std::string &line : kq_sim_picture())
                picture << line << '\n';
            std::ofstream out(calls_path);
            out << (g_start == kWholeRun ? 0 : g_start) << ' ' << g_marks << '\n';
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
            std::istringstream(line) >> start >> marks;
        while (std::getline(in, line))
            calls.push_back(line);
        unlink(calls_path);
        const std::string picture_path = std::string(calls_path) + ".picture";
        std::ifstream pic(picture_path);
        g_base_picture.clear();
        while (std::getline(pic, line))
            g_base_picture.push_back(line);
        unlink(picture_path.c_str());
    }
    EXPECT_LT(start, calls.size()) << r.name << ": the road made no SDK or driver call of its own";
    for (const std::string &why : unmatched_rules(r, calls))
        ADD_FAILURE() << r.name << ": a rule matches no call of the road: " << why;

    std::vector<point> points = plan(calls, start);
    if (planned)
        *planned = points.size();
    if (!take_part(points)) {
        ADD_FAILURE() << r.name << ": SWEEP_PART=" << std::getenv("SWEEP_PART") << " is not <k>/<n> with 1 <= k <= n";
        return 0;
    }
    if (marks == 0) {
        // A bring-up road: each run from the start, its fault armed before.
        for (const point &p : points) {
            cleanup root{copy_root(templ)};
            child_end c = in_child([&] {
                if (!enter(r, root.dir))
                    return false;
                kq_sim_call_log_enable(0);  // the fault fires all the same; nothing reads the log
                arm(p, p.nth);
                const bool ok = r.run();
                if (!ok && r.retry)
                    retry_with(r.retry);
                else if (!ok)
                    g_convergence.no_retry = true;
                return ok;
            });
            const std::string text = problems_of(r, p, c, base);
            if (!text.empty())
                ADD_FAILURE() << text;
        }
        return points.size();
    }

    // A feature road: one process brings the switch up and forks each run at
    // the last mark (serve); what broke a rule comes back in a file.
    char results_path[] = "/tmp/sweep-results.XXXXXX";
    const int results_fd = mkstemp(results_path);
    EXPECT_GE(results_fd, 0);
    close(results_fd);
    cleanup root{copy_root(templ)};
    const child_end server = in_child([&] {
        if (!enter(r, root.dir))
            return false;
        kq_sim_call_log_enable(0);
        g_last_mark = marks;
        g_at_last_mark = [&] { serve(r, points, base, root.dir, results_path); };
        // A run forked at the mark returns here when its scenario ends.
        const bool ok = r.run();
        if (!ok && g_faulted_run && !g_convergence.retried)
            g_convergence.no_retry = true;
        return ok;
    });
    std::ifstream in(results_path, std::ios::binary);
    for (size_t len = 0; in >> len && in.get() == '\n';) {
        std::string text(len, '\0');
        in.read(text.data(), static_cast<std::streamsize>(len));
        ADD_FAILURE() << text;
    }
    unlink(results_path);
    if (!(server.reported && server.rep.returned && server.rep.ok == kServed))
        ADD_FAILURE() << r.name << ": the run that brings the switch up to the road's mark ended otherwise: "
                      << describe(server) << "\n"
                      << tail(server.output);
    return points.size();
}

void sweep_road(const road &r)
{
    // A short road may have fewer runs than CTest has parts for it: a part
    // left without one passes, the road as a whole must fail some call.
    size_t planned = 0;
    const size_t runs = run_sweep(r, &planned);
    EXPECT_GT(planned, 0u) << r.name << " has no call to fail";
    ::testing::Test::RecordProperty("runs", static_cast<int>(runs));
}

std::string road_test_name(const ::testing::TestParamInfo<road> &info)
{
    return info.param.name;
}

void PrintTo(const road &r, std::ostream *os)
{
    *os << r.name;
}

} // namespace sweep
