// The fault sweep: a road (a scenario run through the library's entry points)
// is run once with the SDK and driver call log on; then, for each distinct
// call it made (and the first, second and last time of a repeated one), it
// is run again in a process of its own with that one call failing.  Each run
// must end the way the road's rules say: by default the road fails, an ERR or
// CRIT line says why, and nothing crashes, hangs, leaks or trips a sanitizer.
// And it must converge: a run whose road failed sends what failed again with
// the fault cleared (road_steps, road::retry), which must succeed and leave
// the chip as the fault-free run does (kq_sim_picture: its objects by kind,
// their references, the settings it keeps per port and group); a run whose
// rule answers the failure as success must leave it so at once, unless the
// rule says why it differs.
//
// A road is one row: a name, a board, an optional preparation of its root
// directory, the scenario, and the calls whose failure the code answers
// otherwise (each with its reason).  A rule that matches no call of its road
// fails the road: its call must be one the road's recorded run makes (for a
// rule of a set several roads share, one the simulated SDK or driver has).
// A suite keeps its roads beside its own
// tests (tests/<suite>/<topic>_roads.cpp); they all compile into this one
// runner, test_fault_sweep.
//
// A feature road starts where its own steps start: its scenario brings the
// switch up (and makes whatever set-up other roads already sweep), then calls
// road_starts_here(); only the calls made after that point are failed in
// turn, and the switch is brought up only once: one process runs the
// scenario to the mark and forks there a child per failing call, which
// goes on from the mark with its fault armed.  The bring-up roads never
// call it, so every call they make is failed, each in a run from the start.
// Times of a call (first, last, the Nth) count every call of the run,
// set-up included, so a rule reads the same either way.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
struct hal_brx_backend;
}

namespace sweep {

// How a run ended.
enum class end {
    failed,     // the road reported failure
    succeeded,  // the road reported success
    exited,     // the library ended the process with exit(code)
    aborted,    // the process died of SIGABRT (a broken invariant the code asserts)
};

// Which times of a call a rule covers (times are counted per fault target).
enum class times {
    every,
    first,
    after_first,  // the second and the last
    last,         // the last, when the call was made more than twice
};

// A call whose failure the code answers other than by failing the road.
struct rule {
    const char *target;   // a call, or "kqd_ioctl:<command>"
    times when;
    end outcome;
    int exit_code;        // for end::exited
    bool logged;          // an ERR/CRIT line is still expected
    const char *why;      // one line: where the code decides this and why
    // A row of a set several roads take (shared_rules): a road need not make
    // its call.  Every other rule must match a call of its road's recorded
    // run, or the road fails: a misspelt or dead rule never passes quietly.
    bool shared = false;
    // Set where the chip after such a run (and its retry) rightly differs
    // from the fault-free run's: what it keeps or lacks, and why that is
    // sound.  Unset, the chip must end as the fault-free run leaves it.
    const char *differs = nullptr;
    // Set where the rule covers only the calls whose arguments hold these
    // key=value pairs ("cmd=13": a refused destroy, not a create).  The
    // random daemon, which knows each refused call's arguments, reads it; a
    // road's rules tell its calls apart by their time instead.
    const char *args = nullptr;
    // The random daemon's operations whose refused call the rule excuses
    // (their kinds' names, space-separated: "route_add nhg_update"), so a
    // row written for one operation's call does not excuse the same call
    // where another operation answers it otherwise.  The roads send no such
    // operations and pass over it.
    const char *operations = nullptr;
    // Set where what the refusal leaves is kept until a later operation
    // destroys it (a leftover): the random daemon keeps such a refusal where
    // it was drawn, and its end checks the later destroy.
    bool leftover = false;
};

// The rule, with the reason its runs leave another chip than the
// fault-free run (rule::differs).
inline rule differing(rule x, const char *why)
{
    x.differs = why;
    return x;
}

// The rule for the calls made with these arguments only (rule::args).
inline rule with_args(rule x, const char *args)
{
    x.args = args;
    return x;
}

// The rule for the random daemon's refusals in these operations only
// (rule::operations).
inline rule in_operations(rule x, const char *operations)
{
    x.operations = operations;
    return x;
}

// The rule for a refusal whose leftover a later operation destroys
// (rule::leftover).
inline rule leftover(rule x)
{
    x.leftover = true;
    return x;
}

// Each rule of the set for those operations only.
inline std::vector<rule> in_operations(std::vector<rule> rules, const char *operations)
{
    for (rule &x : rules)
        x.operations = operations;
    return rules;
}

// The rules of a set that several roads take, each making only some of its
// calls (a bring-up's on boards with and without ports, a bond's).
inline std::vector<rule> shared_rules(std::vector<rule> rules)
{
    for (rule &x : rules)
        x.shared = true;
    return rules;
}

struct road {
    const char *name;      // test name: <board>_<scenario>
    const char *board;     // built-in board of the simulated ASIC
    // Runs once, in a process of its own, with the daemon stand-in rooted at
    // the road's template directory (already seeded): leaves the files every
    // run needs (nullptr: nothing).  Answers a prepared value below.
    int (*prepare)();
    // The scenario; true when it succeeded.  Runs in a fresh process with the
    // daemon stand-in reset and rooted at a copy of the template directory.
    bool (*run)();
    std::vector<rule> rules;
    // A road run from the start (one that never marks where its steps
    // start): what the daemon sends again once the scenario answered failure
    // (a bring-up's slot 0), or nullptr.  A marked road sends its steps again
    // (road_steps).
    bool (*retry)() = nullptr;
    // Why the road's steps cannot be sent a second time (an end, a one-shot
    // event): its runs are then compared with the fault-free chip only when
    // they end in success.  nullptr: every run converges.
    const char *no_retry = nullptr;
};

// Why a road's steps are not sent twice, for the roads each fits.
// SDK wrappers alone keep no record: what a refused call leaves is their
// caller's to take back, and the callers' roads converge.
inline constexpr const char *kNoRetryWrappers =
    "the road drives SDK wrappers alone, which keep no record: what a refused call leaves is the caller's to take "
    "back, and the callers' own roads converge";
// One module brought up by hand, outside a backend: its start is sent again
// only by a bring-up again, which the bring-up roads sweep.
inline constexpr const char *kNoRetryModuleByHand =
    "the road starts one module by hand, outside a backend: a start is sent again only by a bring-up again, which "
    "the bring-up roads sweep with their retries";

enum prepared {
    prepare_failed = 0,
    prepare_done = 1,
};

// One run with one call failing, and what it showed.
struct point {
    std::string target;
    uint32_t nth = 0;      // 1-based time of the target's call
    uint32_t of = 0;       // times the target was called in the recorded run
    uint32_t before = 0;   // times it was called before the road's mark
};

// Marks the point of a road's scenario after which its calls are failed.  A
// later mark moves the point: a road that runs another road as its set-up
// marks again after it.
void road_starts_here();

// A road's own steps, the last thing its scenario does: marks where they
// start (road_starts_here) and runs them, answering their result.  In a run
// with a failing call whose steps answered failure, the sweep then clears
// the fault and sends the steps again, as the daemon does with what failed:
// the retry must succeed, and the chip must then look as the fault-free run
// leaves it (kq_sim_picture).  Steps are written to be sent twice: a second
// send finds what the first left and takes it over.
bool road_steps(const std::function<bool()> &steps);

// True in a run with a failing call (its fault armed, or fired and
// cleared): a road's own check that holds only without faults (the chip
// after each of its rounds as after the first) is made by its fault-free
// run, and the convergence check covers the others.
bool faulted_run();

// A road's operations as the daemon sends them: a retry of the steps sends
// again the first operation that answered failure and every one after it,
// and passes over those that succeeded before it (when every operation
// succeeded and only the road's own checks failed, it sends them all).  The
// steps call begin() first, then send each operation through the call
// operator.
class daemon_ops {
public:
    void begin()
    {
        resume_ = sends_++ && first_failed_ != SIZE_MAX ? first_failed_ : 0;
        next_ = 0;
        first_failed_ = SIZE_MAX;
    }
    bool operator()(const std::function<bool()> &op)
    {
        const size_t i = next_++;
        if (i < resume_)
            return true;
        const bool ok = op();
        if (!ok && first_failed_ == SIZE_MAX)
            first_failed_ = i;
        return ok;
    }

private:
    size_t sends_ = 0;
    size_t resume_ = 0;
    size_t next_ = 0;
    size_t first_failed_ = SIZE_MAX;
};

// A cold start of the road's board (enumeration and slot 0) for roads of
// other files that need the switch up (tests/device_init/bring_up_roads.cpp).
bool cold_bring_up(::hal_brx_backend **handle);

// ---- what the random daemon (tests/random_daemon) shares with the sweep ----

// Arms one refusal: the nth call of target from now on fails once (an SDK
// call answers an error status, a driver call -1 with EIO).  False for a
// target the simulated SDK and driver do not have.
bool refuse_call(const std::string &target, uint32_t nth);

// The fault target of the call log's entry `index` ("kqd_ioctl:23" for a
// driver command), or "" past the end; *args, when given, its arguments.
std::string call_target(size_t index, std::string *args = nullptr);

// The lines of one chip picture the other lacks, "-" for base's, "+" for
// now's, cut to fit `size`.
std::string picture_diff(const std::vector<std::string> &base, const std::vector<std::string> &now, size_t size);

// How a body run in a process of its own ended (the sweep's child: output
// captured, a time limit, the leak check before it leaves).
struct isolated_end {
    bool ok = false;         // it returned true
    bool leaked = false;     // the leak checker found memory nobody holds
    bool sanitizer = false;  // its output holds a sanitizer report
    std::string how;         // "the road succeeded", "killed by signal ...", ...
    std::string output;      // its stdout and stderr
};
isolated_end run_isolated(const std::function<bool()> &body);

// Runs the sweep of a road (the part SWEEP_PART names, or all of it) and
// reports each run that broke a rule as a test failure.  Answers the number
// of runs made with a failing call; *planned, when given, is told how many
// the whole road has.
size_t run_sweep(const road &r, size_t *planned = nullptr);

// The test of one road: its sweep makes at least one run with a failing
// call (the count is recorded as the test's "runs" property).
void sweep_road(const road &r);

// A road's test is named, and its parameter printed, by the road's name.
std::string road_test_name(const ::testing::TestParamInfo<road> &info);
void PrintTo(const road &r, std::ostream *os);

} // namespace sweep

// A road file's test: one test per road of the generator (usually
// ::testing::ValuesIn of the file's table, k<Topic>Roads), listed as
// "<prefix>/<fixture>.every_failing_call_ends_as_documented/<road name>";
// tests/fault_sweep/roads.cmake makes each of them a CTest entry.  The road
// files compile as one unit, so the fixture, the table and the file's other
// names carry its topic.
#define SWEEP_ROADS(prefix, fixture, ...)                                                         \
    class fixture : public ::testing::TestWithParam<::sweep::road> {};                            \
    TEST_P(fixture, every_failing_call_ends_as_documented)                                        \
    {                                                                                             \
        ::sweep::sweep_road(GetParam());                                                          \
    }                                                                                             \
    INSTANTIATE_TEST_SUITE_P(prefix, fixture, __VA_ARGS__, ::sweep::road_test_name)
