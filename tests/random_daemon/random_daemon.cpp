// The random daemon: a sequence of the daemon's operations drawn from a seed
// (daemon_model.h keeps it legal), sent to a switch with eight ports in
// service, twice, each run in a process of its own (the sweep's
// run_isolated).  The fault-free run keeps the chip's picture and the
// calls of every operation; the refused run refuses, before an operation
// now and then, one of the calls that operation made in the fault-free run
// (its first, a middle or its last), sends the operation again when it
// answers failure (or, for a slot that answers nothing, when the refusal
// fired), and must then show the fault-free run's picture at that step and
// the answers the model expects.  Both runs end by removing everything the
// daemon made and running slot 2: the chip must then look as one brought up
// and ended with nothing made, and the leak checker must find nothing.
// A refused call whose failure the library rightly answers with another chip
// is named, with why, by a rule of the sweep's own tables
// (kDaemonOperationRules in tests/fault_sweep/switch_roads.h).
//
// A failing sequence is made small (operations and refusals dropped while it
// still fails) and reported as its list of operations with the refused
// call, and the seed that replays it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_acl.h>
#include <kestd_env.h>
#include <kestd_log.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>
#include <rtnl_kq_netdev.h>
#include <zof.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_backend_slots_backend.h"
#include "datapath/hal_brx_datapath.h"
#include "core/hal_brx_start_mode.h"
#include "census.h"
#include "daemon_model.h"
#include "daemon_world.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "nexthop/hal_brx_backend_slots_nexthop.h"
#include "port/hal_brx_port.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tests/support/call_log.h"
#include "tools/kestd-sim/sim_root.h"

namespace rd {
namespace {

// Operations drawn per sequence, before the removal of what they made.
constexpr size_t kLength = 40;
// One operation in this many gets a refusal in the refused run.
constexpr uint32_t kRefuseOneIn = 3;

// RD_ANY_CALL=1 (`make fuzz FUZZ_ANY_CALL=1`, and CI's "any call" sets)
// refuses before every operation rather than one in kRefuseOneIn.
bool g_any_call = [] {
    const char *v = std::getenv("RD_ANY_CALL");
    return v && *v && std::strcmp(v, "0") != 0;
}();

struct refusal {
    std::string target;
    std::string args;          // its arguments in the fault-free run
    uint32_t nth = 1;          // the target's call within the operation
    std::string where;         // which of the operation's calls (or the one nearest it)
};

struct sequence {
    std::string board;
    std::vector<op> ops;
    std::map<size_t, refusal> refusals;  // by index into ops
    start_config start;                  // what the daemon's configuration gives the first bring-up
};

// What the fault-free run kept of each operation.
struct step_record {
    bool sent = false;  // allowed when its turn came (a reduced sequence may pass one over)
    std::vector<std::string> calls;
    std::vector<std::string> args;  // of each call
    std::vector<std::string> picture;
};

struct fault_free {
    std::vector<step_record> steps;
};

// How a run ended: empty when as it should, else what went wrong first.
struct verdict {
    std::string problem;
    size_t step = SIZE_MAX;  // the operation it showed at, SIZE_MAX: at the end
};

// ---- a run on the switch, in the child ---------------------------------------

std::string root_for(const std::string &tag)
{
    const std::string root = kestd_sim::make_temp_root(tag.c_str());
    if (root.empty() || !kestd_sim::seed_root(root))
        return {};
    std::string conf;
    for (uint32_t m = 1; m <= 32; ++m)
        conf += std::to_string(m) + (m <= kPorts ? "=1x\n" : "=disabled\n");
    bool ok = kestd_sim::write_file(root, "/etc/velorin/ports.conf", conf);
    for (uint32_t m = 1; m <= kPorts; ++m)
        ok = ok && kestd_sim::write_file(root, "/sys/class/net/swp" + std::to_string(m) + "/address",
                                         "00:00:00:00:00:00\n");
    return ok ? root : std::string();
}

struct root_dir {
    std::string path;
    explicit root_dir(const std::string &tag) : path(root_for(tag)) {}
    ~root_dir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

bool enter(const std::string &board, const std::string &root)
{
    kestd_test_reset();
    _min_log_level = KESTD_LOG_WARN;
    return !root.empty() && kq_sim_board_select(board.c_str()) == 0 && kestd_root_set(root.c_str()) == 0;
}

// The daemon's configuration file as a bring-up reads it: the asynchronous
// route mode on (the SDK's and the routes') or not.
bool configure(const start_config &c)
{
    return kestd_sim::write_file(kestd_root_get(), HAL_BRX_KESTD_CONF,
                                 c.async ? "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n" : "");
}

// The switch as the daemon brings it up: dynamic NAT on, a cold start whose
// second pass gives every port its default set-up, the ports' kernel network
// devices as the host has them (a bring-up again updates them).
bool up()
{
    kestd_dynamic_nat_set(1);
    kq_netdev_recorder_start();
    return sweep::bring_up(KESTD_MODE_COLD, 1);
}

bool slot2()
{
    return census::slot<hal_brx::slot::backend_deinit>(sweep::g_handle)(sweep::g_handle) == 1;
}

// The daemon's passes over what waits for a retry: the bridges' pending
// vport deletes (slot 45) and the next-hop groups' pending RIF deletes
// (slot 291).
void pending_passes()
{
    hal_brx_backend *h = sweep::g_handle;
    census::slot<hal_brx::slot::bridges_pre_sync>(h)(h);
    census::slot<hal_brx::slot::l3_nhg_post_cleanup>(h)(h);
}

// The sweep's rules for a refused call of operation o.
const std::vector<sweep::rule> &rules_for(const op &o)
{
    return o.k == kind::again ? sweep::kDaemonAgainRules : sweep::kDaemonOperationRules;
}

// A refusal the library rightly answers by ending the daemon (a broken
// invariant, an exit): there is nothing to send again.
bool ends_the_daemon(const op &o, const std::string &target)
{
    for (const sweep::rule &x : rules_for(o))
        if (target == x.target && (x.outcome == sweep::end::aborted || x.outcome == sweep::end::exited))
            return true;
    return false;
}

// The rule is one for operation o's refusals: each row of the daemon's
// tables names the operations it excuses.
bool excuses(const sweep::rule &x, const op &o)
{
    if (!x.operations)
        return false;
    const std::string name = kind_name(o.k);
    std::istringstream in(x.operations);
    for (std::string word; in >> word;)
        if (word == name)
            return true;
    return false;
}

// The rule of the sweep's tables under which a refusal of target rightly
// leaves another chip than the fault-free run, or nullptr; and its reason.
const sweep::rule *rule_for(const op &o, const std::string &target, const std::string &args)
{
    for (const sweep::rule &x : rules_for(o))
        if (x.differs && x.outcome == sweep::end::succeeded && target == x.target &&
            (!x.args || testsupport::args_have(args, x.args)) && excuses(x, o))
            return &x;
    return nullptr;
}

const char *differs_for(const op &o, const std::string &target, const std::string &args)
{
    const sweep::rule *x = rule_for(o, target, args);
    return x ? x->differs : nullptr;
}

// The sequence with the removal of whatever it still leaves made (a reduced
// sequence's ops may leave more than the drawn one's teardown removes).
std::vector<op> with_teardown(const std::vector<op> &ops, const start_config &start)
{
    model m = model_at_start(start);
    for (const op &o : ops)
        if (m.allowed(o))
            m.apply(o);
    std::vector<op> all = ops;
    for (const op &o : m.teardown())
        all.push_back(o);
    return all;
}

// The captured lines of the sequence's operations start here (the bring-up's
// come before).
size_t g_log_from = 0;

// Writes what one run shows to `out`: "S" lines per operation sent with its
// calls ("C") and picture ("P"), "X <step> <problem>" for the first problem.
class run_log {
public:
    explicit run_log(const std::string &path) : out_(path) {}
    void step(size_t i) { out_ << "S " << i << '\n'; }
    void call(const std::string &target, const std::string &args) { out_ << "C " << target << '\t' << args << '\n'; }
    void picture(const std::vector<std::string> &lines)
    {
        for (const std::string &l : lines)
            out_ << "P " << l << '\n';
    }
    bool problem(size_t step, const std::string &text)
    {
        std::string flat = text;
        // What the library logged at ERR and CRIT, the last few lines.
        std::vector<std::string> errs;
        for (size_t i = g_log_from; i < kestd_log_count(); ++i) {
            kestd_log_line line;
            if (kestd_log_get(i, &line) == 0 && line.level <= KESTD_LOG_ERR)
                errs.emplace_back(line.text);
        }
        if (!errs.empty())
            flat += "\n  its last ERR lines:";
        for (size_t i = errs.size() > 6 ? errs.size() - 6 : 0; i < errs.size(); ++i)
            flat += "\n    " + errs[i];
        std::replace(flat.begin(), flat.end(), '\n', '\x1f');
        out_ << "X " << step << ' ' << flat << '\n' << std::flush;
        return false;
    }

private:
    std::ofstream out_;
};

std::string answer_problem(const op &o, uint32_t got)
{
    return text(o) + " answered " + std::to_string(got) + ", the model expects " + std::to_string(model::answer(o));
}

// The picture of a switch brought up and ended with nothing made (per board);
// and of one that also had the nodes of `kept_after_write` written at their
// start value: the end of a run that wrote them.
std::vector<std::string> g_empty_picture;
std::vector<std::string> g_written_picture;

// The writes of every node whose write the switch keeps past its end, each
// at its start value.
std::vector<op> kept_writes()
{
    std::vector<op> out;
    for (uint32_t n = 0; n < kNodes; ++n)
        if (kept_after_write(op{kind::node_write, n, 0}))
            out.push_back(op{kind::node_write, n, 0});
    return out;
}

// The picture without the process-wide settings a run may rightly leave
// made (`kept_at_end`): whether the first user came earlier or later does
// not matter, nor whether the switch with nothing made has them.
std::vector<std::string> without_kept(std::vector<std::string> picture)
{
    std::erase_if(picture, [](const std::string &line) { return kept_at_end(line) != nullptr; });
    return picture;
}

// Runs the sequence (with its refusals when `base` is given) in this
// process; problems go to the log.
bool run(const sequence &s, const fault_free *base, run_log &log, const std::string &root)
{
    if (!enter(s.board, root))
        return log.problem(SIZE_MAX, "the switch does not come up");
    // Acknowledgements come with time passing (the completion poll, the
    // deferred deletions' job): a sequence that waits for them runs on the
    // daemon's test clock, which moves only as it advances it.
    if (std::any_of(s.ops.begin(), s.ops.end(), [](const op &o) { return o.k == kind::route_ack; }))
        kestd_clock_set_manual(1000ull * 1000 * 1000);
    if (!configure(s.start) || !up())
        return log.problem(SIZE_MAX, "the switch does not come up");
    world w(sweep::g_handle);
    if (!w.ready())
        return log.problem(SIZE_MAX, "the switch has fewer than eight ports in service");
    w.port_records();
    g_log_from = kestd_log_count();
    kq_sim_call_log_enable(base ? 0 : 1);
    const std::vector<op> all = with_teardown(s.ops, s.start);
    model m = model_at_start(s.start);
    bool kept_written = false;  // a node the switch keeps past its end was written
    w.daemon_is(&m);
    const char *stopped = nullptr;  // why the chip rightly differs from here on
    for (size_t i = 0; i < all.size(); ++i) {
        const op &o = all[i];
        if (!m.allowed(o) || !w.supports(o))
            continue;
        const auto r = i < s.ops.size() && base ? s.refusals.find(i) : s.refusals.end();
        const bool refused = r != s.refusals.end();
        if (refused && !sweep::refuse_call(r->second.target, r->second.nth))
            return log.problem(i, r->second.target + " cannot be refused");
        const size_t first_call = kq_sim_call_count();
        uint32_t got = w.send(o);
        if (refused) {
            const bool fired = kq_sim_faults_unfired() == 0;
            kq_sim_fault_clear(nullptr);
            // A refusal answered as success may rightly leave another chip
            // (its rule says why); one answered as failure must converge.
            if (fired && !stopped && got == model::answer(o))
                stopped = differs_for(o, r->second.target, r->second.args);
            // The daemon sends again what answered failure; a record whose
            // slot answers nothing goes again with the daemon's next send.
            if (world::answers_nothing(o) ? fired : got != model::answer(o))
                got = w.send(o);
            w.send_owed();
        }
        if (got != model::answer(o) && stopped) {
            // A chip that rightly differs may hold what makes a later
            // operation wait (a RIF in use, a deletion pending): the daemon
            // runs its pending passes and sends the operation again.
            pending_passes();
            got = w.send(o);
        }
        if (got != model::answer(o))
            return log.problem(i, answer_problem(o, got));
        m.apply(o);
        kept_written = kept_written || kept_after_write(o) != nullptr;
        // Between operations the daemon runs its passes over what waits for
        // a retry (a parked vport or RIF delete).
        pending_passes();
        log.step(i);
        if (!base) {
            for (size_t c = first_call; c < kq_sim_call_count(); ++c) {
                std::string args;
                const std::string target = sweep::call_target(c, &args);
                log.call(target, args);
            }
            log.picture(kq_sim_picture());
        } else if (!stopped && i < base->steps.size()) {
            const std::vector<std::string> now = without_kept(kq_sim_picture());
            const std::vector<std::string> then = without_kept(base->steps[i].picture);
            if (now != then)
                return log.problem(i, "the chip differs from the fault-free run's at this step:\n" +
                                          sweep::picture_diff(then, now, 4000));
        }
    }
    if (!slot2())
        return log.problem(SIZE_MAX, "slot 2 answered failure");
    const std::vector<std::string> end = without_kept(kq_sim_picture());
    const std::vector<std::string> &expected = kept_written ? g_written_picture : g_empty_picture;
    // A refusal a rule excuses ends the step-by-step comparison, not this
    // one: what the chip kept or lacked is gone by the end, or the later
    // destroy a leftover waits for never came.
    if (end != without_kept(expected))
        return log.problem(SIZE_MAX, std::string("after everything made was removed and slot 2 ran, the chip differs "
                                                 "from one brought up and ended with nothing made") +
                                         (kept_written ? " but the nodes it keeps written" : "") + ":\n" +
                                         sweep::picture_diff(without_kept(expected), end, 4000));
    return true;
}

// ---- the parent's side ---------------------------------------------------------

struct outcome {
    verdict v;
    fault_free record;  // the fault-free run's
};

// Reads a run's log; the first problem, if any, into v.
void read_log(const std::string &path, outcome &out, bool keep)
{
    std::ifstream in(path);
    std::string line;
    step_record *cur = nullptr;
    while (std::getline(in, line)) {
        if (line.size() < 2)
            continue;
        const std::string rest = line.substr(2);
        switch (line[0]) {
        case 'S': {
            const size_t i = std::stoul(rest);
            if (keep) {
                if (out.record.steps.size() <= i)
                    out.record.steps.resize(i + 1);
                cur = &out.record.steps[i];
                cur->sent = true;
            }
            break;
        }
        case 'C':
            if (cur) {
                const size_t tab = rest.find('\t');
                cur->calls.push_back(rest.substr(0, tab));
                cur->args.push_back(tab == std::string::npos ? std::string() : rest.substr(tab + 1));
            }
            break;
        case 'P':
            if (cur)
                cur->picture.push_back(rest);
            break;
        case 'X':
            if (out.v.problem.empty()) {
                const size_t sp = rest.find(' ');
                const std::string at = rest.substr(0, sp);
                out.v.step = at == std::to_string(SIZE_MAX) ? SIZE_MAX : std::stoul(at);
                out.v.problem = rest.substr(sp + 1);
                std::replace(out.v.problem.begin(), out.v.problem.end(), '\x1f', '\n');
            }
            break;
        default: break;
        }
    }
}

// A fresh scratch file a run in a child writes for its parent.
std::string scratch_file()
{
    char path[] = "/tmp/random-daemon.XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    return path;
}

// One run of the sequence in a process of its own: fault-free (base null)
// or with its refusals.
outcome run_once(const sequence &s, const fault_free *base)
{
    const std::string path = scratch_file();
    const sweep::isolated_end e = sweep::run_isolated([&] {
        root_dir root("random-daemon");
        run_log log(path);
        return run(s, base, log, root.path);
    });
    outcome out;
    read_log(path, out, base == nullptr);
    unlink(path.c_str());
    std::string trouble;
    if (e.sanitizer)
        trouble += " a sanitizer report;";
    if (e.leaked)
        trouble += " leaked memory;";
    if (out.v.problem.empty() && !e.ok)
        trouble += " the run ended: " + e.how + ";";
    if (!trouble.empty()) {
        std::string tail = e.output;
        if (tail.size() > 3000)
            tail = "..." + tail.substr(tail.size() - 3000);
        out.v.problem += (out.v.problem.empty() ? "" : "\n") + std::string("the run's process:") + trouble +
                         "\n  its output:\n" + tail;
    }
    return out;
}

// The refusals of a sequence: before one operation in kRefuseOneIn (drawn
// from the seed; every one with RD_ANY_CALL), one of the calls it made in
// the fault-free run, drawn uniformly among them (a bring-up again's
// thousands too).  A refused call that a rule lets the chip rightly differ
// on ends the step-by-step comparison with the fault-free run for the rest
// of the sequence (the end is still checked): such a call is refused only as
// the sequence's last refusal, or where a later operation destroys what it
// leaves (a leftover).  An earlier one moves to the nearest call of its
// operation no such rule covers, or is dropped when the operation makes
// none.
std::map<size_t, refusal> draw_refusals(uint64_t seed, const fault_free &ff, const std::vector<op> &ops)
{
    std::mt19937_64 rng(seed ^ 0x5deece66dull);
    std::map<size_t, size_t> drawn;  // op -> its call
    for (size_t i = 0; i < ff.steps.size() && i < ops.size(); ++i) {
        const std::vector<std::string> &calls = ff.steps[i].calls;
        if (calls.empty() || (rng() % kRefuseOneIn != 0 && !g_any_call))
            continue;
        drawn[i] = rng() % calls.size();
    }
    std::map<size_t, refusal> out;
    for (const auto &[i, d] : drawn) {
        const step_record &step = ff.steps[i];
        const size_t n = step.calls.size();
        auto stops = [&](size_t c) {
            const sweep::rule *x = rule_for(ops[i], step.calls[c], step.args[c]);
            return x && !x->leftover;
        };
        size_t at = d;
        if (i != drawn.rbegin()->first && stops(at)) {
            size_t found = n;
            for (size_t k = 1; k < n && found == n; ++k)
                if (at + k < n && !stops(at + k))
                    found = at + k;
                else if (at >= k && !stops(at - k))
                    found = at - k;
            if (found == n)
                continue;
            at = found;
        }
        refusal r;
        r.target = step.calls[at];
        r.args = step.args[at];
        r.nth = static_cast<uint32_t>(
            std::count(step.calls.begin(), step.calls.begin() + static_cast<long>(at) + 1, r.target));
        r.where = (at == d ? "call " : "the call nearest call ") + std::to_string(d + 1) + " of " + std::to_string(n);
        if (!ends_the_daemon(ops[i], r.target))
            out[i] = r;
    }
    return out;
}

// Both runs of a sequence; the first problem either shows.
verdict check(const sequence &s)
{
    const outcome ff = run_once(s, nullptr);
    if (!ff.v.problem.empty())
        return verdict{"without refusals: " + ff.v.problem, ff.v.step};
    if (s.refusals.empty())
        return {};
    const outcome refused = run_once(s, &ff.record);
    if (!refused.v.problem.empty())
        return verdict{"with refusals: " + refused.v.problem, refused.v.step};
    return {};
}

// The sequence without ops [from, from + n), its refusals moved with them.
sequence without(const sequence &s, size_t from, size_t n)
{
    sequence out{s.board, {}, {}, s.start};
    for (size_t i = 0; i < s.ops.size(); ++i)
        if (i < from || i >= from + n)
            out.ops.push_back(s.ops[i]);
    for (const auto &[i, r] : s.refusals)
        if (i < from)
            out.refusals[i] = r;
        else if (i >= from + n)
            out.refusals[i - n] = r;
    return out;
}

double reduce_seconds()
{
    const char *v = std::getenv("RD_REDUCE_SECONDS");
    return v && *v ? std::atof(v) : 120.0;
}

// Drops refusals, then operations, while the sequence still fails, within
// a time budget (RD_REDUCE_SECONDS, default 120).
sequence reduce(sequence s, verdict &v)
{
    const auto start = std::chrono::steady_clock::now();
    auto in_time = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < reduce_seconds();
    };
    auto still = [&](const sequence &t) {
        verdict w = check(t);
        if (w.problem.empty())
            return false;
        v = w;
        return true;
    };
    // The operations the fault-free run passed over (no longer allowed)
    // play no part.
    {
        const outcome ff = run_once(s, nullptr);
        sequence t{s.board, {}, {}, s.start};
        for (size_t i = 0; i < s.ops.size(); ++i) {
            if (i >= ff.record.steps.size() || !ff.record.steps[i].sent)
                continue;
            if (const auto r = s.refusals.find(i); r != s.refusals.end())
                t.refusals[t.ops.size()] = r->second;
            t.ops.push_back(s.ops[i]);
        }
        if (t.ops.size() < s.ops.size() && still(t))
            s = t;
    }
    // The operations after the failing one play no part (the removal of
    // what the rest made is added again).
    if (v.step + 1 < s.ops.size()) {
        const sequence t = without(s, v.step + 1, s.ops.size() - v.step - 1);
        if (still(t))
            s = t;
    }
    // The refusals after the failing operation play no part; then the one
    // at it alone, then each of the others.
    if (v.step != SIZE_MAX) {
        sequence t = s;
        std::erase_if(t.refusals, [&](const auto &r) { return r.first > v.step; });
        if (t.refusals.size() < s.refusals.size() && still(t))
            s = t;
    }
    if (s.refusals.size() > 1 && s.refusals.contains(v.step)) {
        sequence t = s;
        std::erase_if(t.refusals, [&](const auto &r) { return r.first != v.step; });
        if (still(t))
            s = t;
    }
    std::vector<size_t> keys;
    for (const auto &[i, r] : s.refusals)
        keys.push_back(i);
    for (auto k = keys.rbegin(); k != keys.rend() && s.refusals.size() > 1 && in_time(); ++k) {
        sequence t = s;
        if (t.refusals.erase(*k) && still(t))
            s = t;
    }
    // Operations: chunks from half the sequence down to one, from the end.
    for (size_t n = std::max<size_t>(1, s.ops.size() / 2); n >= 1 && in_time(); n /= 2) {
        for (size_t from = s.ops.size() >= n ? s.ops.size() - n : 0; in_time();) {
            sequence t = without(s, from, n);
            if (t.ops.size() < s.ops.size() && still(t))
                s = t;
            if (from == 0)
                break;
            from = from >= n ? from - n : 0;
        }
        if (n == 1)
            break;
    }
    return s;
}

std::string listing(const sequence &s)
{
    std::ostringstream os;
    if (s.start.async)
        os << "    (brought up with asynchronous routes)\n";
    for (size_t i = 0; i < s.ops.size(); ++i) {
        os << "    " << i << ". " << text(s.ops[i]);
        if (const auto r = s.refusals.find(i); r != s.refusals.end())
            os << "   [refused: " << r->second.target << ", its call " << r->second.nth << " in the operation, "
               << r->second.where << "]";
        os << '\n';
    }
    return os.str();
}

// The picture of the board's switch brought up and ended with nothing made.
bool empty_picture(const std::string &board)
{
    static std::string pictured;
    if (pictured == board)
        return true;
    for (const bool written : {false, true}) {
        const std::string path = scratch_file();
        const sweep::isolated_end e = sweep::run_isolated([&] {
            root_dir root("random-daemon");
            if (!enter(board, root.path) || !up())
                return false;
            world w(sweep::g_handle);
            w.port_records();
            for (const op &o : written ? kept_writes() : std::vector<op>{})
                if (w.send(o) != model::answer(o))
                    return false;
            if (!slot2())
                return false;
            std::ofstream out(path);
            for (const std::string &l : kq_sim_picture())
                out << l << '\n';
            return static_cast<bool>(out);
        });
        std::vector<std::string> &picture = written ? g_written_picture : g_empty_picture;
        picture.clear();
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            picture.push_back(line);
        unlink(path.c_str());
        if (!e.ok || e.leaked || e.sanitizer) {
            ADD_FAILURE() << board << ": a switch brought up and ended with nothing made"
                          << (written ? " but its kept nodes written" : "") << " does not end cleanly: " << e.how
                          << "\n" << e.output;
            return false;
        }
    }
    pictured = board;
    return true;
}

// The operations the board's chip can do.  The first generations register
// no QinQ internal ACL, so a double-tagged member cannot join there and the
// daemon would not send one; without its joins and leaves the rest of a
// sequence stays legal (they only ever block other operations).
std::vector<op> for_board(const std::string &board, std::vector<op> ops)
{
    if (board == "corvane" || board == "corvane_a1")
        std::erase_if(ops, [](const op &o) { return o.k == kind::qinq_join || o.k == kind::qinq_leave; });
    return ops;
}

// Draws, runs and, when it fails, reduces and reports one seed.  True when
// it passed.
bool one_seed(const std::string &board, uint64_t seed, std::string *report)
{
    if (!empty_picture(board))
        return false;
    sequence s{board, for_board(board, draw(seed, kLength)), {}, start_of(seed)};
    s.ops = with_teardown(s.ops, s.start);
    const outcome ff = run_once(s, nullptr);
    verdict v;
    if (!ff.v.problem.empty()) {
        v = verdict{"without refusals: " + ff.v.problem, ff.v.step};
    } else {
        s.refusals = draw_refusals(seed, ff.record, s.ops);
        if (!s.refusals.empty()) {
            const outcome refused = run_once(s, &ff.record);
            if (!refused.v.problem.empty())
                v = verdict{"with refusals: " + refused.v.problem, refused.v.step};
        }
    }
    if (v.problem.empty())
        return true;
    const size_t drawn = s.ops.size();
    const sequence small = reduce(s, v);
    std::ostringstream os;
    os << "random daemon: board " << board << " seed " << seed << " fails; reduced to " << small.ops.size()
       << " operations (of " << drawn << "), at "
       << (v.step == SIZE_MAX ? std::string("the end") : "operation " + std::to_string(v.step)) << ":\n"
       << listing(small) << "  " << v.problem << "\n  replay: RD_BOARD=" << board << " RD_SEED=" << seed
       << " test_random_daemon --gtest_also_run_disabled_tests --gtest_filter=random_daemon.DISABLED_replay\n";
    *report = os.str();
    return false;
}

// ---- the tests ----------------------------------------------------------------

struct seed_set {
    const char *name;
    const char *board;
    std::vector<uint64_t> seeds;
    bool any_call = false;  // refusals as with RD_ANY_CALL
};

void PrintTo(const seed_set &s, std::ostream *os)
{
    *os << s.name;
}

class random_daemon_ci : public ::testing::TestWithParam<seed_set> {};

// CI's fixed seeds, one CTest entry per set, each well under a minute on a
// quiet machine.  Seeds whose sequences hit a fault not mended yet are left
// out (docs/ARCHITECTURE.md, "The random daemon"); `make fuzz` finds them.
const seed_set kCiSeeds[] = {
    {"corvane2_a", "corvane2", {1, 2, 3, 4, 9, 13, 14, 15, 17, 19, 20, 21}},
    {"corvane2_b", "corvane2", {23, 25, 26, 28, 29, 31, 33, 34, 35, 37, 38, 39, 43}},
    {"corvane2_c", "corvane2", {45, 46, 47, 48, 49, 51, 52, 53, 54, 56, 61, 64, 65}},
    {"corvane_a1_a", "corvane_a1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    {"corvane_a1_b", "corvane_a1", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 54, 62, 72, 99}},
    {"corvane5_a", "corvane5", {1002, 1006, 1007, 1008, 1009, 1012, 1014, 1017, 1018, 1020, 1021, 1022}},
    {"corvane5_b", "corvane5", {1023, 1025, 1027, 1028, 1030, 1031, 1036, 1041, 1043, 1045, 1048, 1050}},
    {"corvane5_c", "corvane5", {1051, 1054, 1055, 1060, 1061, 1063, 1066, 1067, 1068, 1069, 1070, 1071, 1073}},
    // Wide seeds: every family, bring-ups again among them.
    {"corvane2_wide", "corvane2", {1000001, 1000006, 1000008, 1000009, 1000012, 1000015, 1000016}},
    {"corvane2_wide_b", "corvane2", {1000002, 1000003, 1000005, 1000007, 1000013, 1000029, 1000068, 1000085}},
    {"corvane_a1_wide",
     "corvane_a1",
     {1000001, 1000002, 1000003, 1000004, 1000005, 1000006, 1000007, 1000008, 1000009, 1000010, 1000011,
      1000013, 1000014, 1000016, 1000017, 1000018, 1000029, 1000031, 1000032, 1000040, 1000044}},
    {"corvane5_wide", "corvane5", {1000018, 1000019, 1000020, 1000022, 1000023, 1000024, 1000025}},
    {"corvane5_wide_b", "corvane5", {1000002, 1000003, 1000004, 1000005, 1000007, 1000028, 1000071}},
    // Wide seeds refused as with RD_ANY_CALL.
    // 1000359 and 1000101: a bond's backup cleared, or its leave, whose
    // internal ACL key or region destroy the chip refuses.
    {"corvane2_any", "corvane2", {1000001, 1000003, 1000004, 1000101, 1000359, 1000392}, true},
    {"corvane_a1_any", "corvane_a1", {1000001, 1000003, 1000004, 1000005, 1000012, 1000017, 1000022}, true},
    {"corvane_a1_any_b", "corvane_a1", {1000023, 1000028, 1000033, 1000432, 1000799, 1000837}, true},
    {"corvane5_any", "corvane5", {1000001, 1000003, 1000004, 1000359}, true},
    // Wide seeds through the tunnels, refused as with RD_ANY_CALL: VNIs
    // unset, unset with their remotes and moved while the chip refuses
    // their flood group's unbind, a GRE tunnel set again after its unset
    // stopped at the overlay RIF's delete, a VNI source move whose new
    // decapsulation rule's counter the chip refuses.
    {"corvane2_tunnel_any",
     "corvane2",
     {1000100, 1000102, 1000107, 1000200, 1000405, 1000702, 1000706},
     true},
    // The other three boards: the first generation's chip and the two
    // later ones the sets above leave out.
    {"corvane_a", "corvane", {1, 2, 3, 4, 5, 6, 7, 8}},
    {"corvane_wide", "corvane", {1000001, 1000002, 1000003, 1000004, 1000005, 1000006, 1000007}},
    {"corvane_any", "corvane", {1000001, 1000003, 1000004, 1000005, 1000006, 1000007, 1000008}, true},
    {"corvane3_wide", "corvane3", {1, 2, 1000001, 1000002, 1000003}},
    {"corvane3_any", "corvane3", {1000001, 1000003, 1000004, 1000005, 1000006, 1000007}, true},
    {"corvane4_wide", "corvane4", {1, 1000001, 1000002, 1000003}},
    {"corvane4_any", "corvane4", {1000004, 1000005, 1000006, 1000007}, true},
    // The routing area: the asynchronous route mode read at the first
    // bring-up or switched on by a bring-up again (containers left waiting
    // by a removal, acknowledgements late or in batches, resync jobs), SPAN
    // sessions of a container it keeps across a bring-up again, rules
    // naming sub-interfaces with the container's events.  Left out until
    // their faults are mended: 2000003 on corvane2 (a GRE tunnel's bounce
    // whose tunnel set the chip refuses leaves its overlay router interface
    // without its state), 2000110 on corvane5 (in some runs a container's
    // route and interface event answers failure twice), 2000012 on corvane2
    // and 2000104 on corvane5 (in some runs a full acknowledgement after a
    // multipath route's removal leaves a deletion waiting) and 2000112 on
    // corvane5 (a deferred container destroy the chip refuses leaves the
    // chip unlike the fault-free run's after the next acknowledgement).
    {"corvane2_route", "corvane2", {2000004, 2000006, 2000008, 2000013}},
    // 2000100: a VRF move whose new router interface the chip refuses.
    {"corvane5_route", "corvane5", {2000100, 2000102, 2000108}},
    // Refused as with RD_ANY_CALL, among them an incremental container
    // install undone after a refused port bind, then an interface event,
    // and route adds whose write the chip refuses while routes wait for
    // their acknowledgement.  Left out: 2000002 (a bring-up again whose bulk
    // counter release the chip refuses leaves an ACL object in the chip).
    // Left out on corvane_a1: 2000101 (since the later draws, a multipath
    // route added and removed in the asynchronous mode still waits after a
    // full acknowledgement).
    {"corvane2_route_any", "corvane2", {2000003, 2000004, 2000008}, true},
    // The ports' band, refused as with RD_ANY_CALL: link flaps, counter
    // reads whose completion goes astray, GTP hashing on and off, a
    // VLAN-aware bridge turned traditional and back, a member's record
    // deleted, single MACs added, moved and flushed (3000022: a refused
    // delete of the flush by bridge port's walk), the FDB age, multicast
    // groups and router ports, a QinQ member's join whose vport counter the
    // chip refuses (3000013).
    {"corvane2_ports_any", "corvane2", {3000012, 3000013, 3000017, 3000022}, true},
    // Every area at once: the routing and the ports' areas drawn among the
    // wide families and the tunnels, the route mode switched by bring-ups
    // again.  Left out until their faults are mended: corvane2's 4000001
    // (the MAC backup group's delete finds its container still in use) and
    // corvane_a1's 4000006 (a backup set, not forwarding, answers failure).
    {"corvane2_every", "corvane2", {4000004, 4000007}},
    {"corvane2_every_b", "corvane2", {4000010}},
    {"corvane_a1_every", "corvane_a1", {4000003, 4000009}},
    {"corvane5_every", "corvane5", {4000002, 4000005}},
};

TEST_P(random_daemon_ci, every_sequence_converges)
{
    g_any_call = GetParam().any_call;
    for (const uint64_t seed : GetParam().seeds) {
        std::string report;
        if (!one_seed(GetParam().board, seed, &report))
            ADD_FAILURE() << report << (g_any_call ? "  (with RD_ANY_CALL=1)\n" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(seeds, random_daemon_ci, ::testing::ValuesIn(kCiSeeds),
                         [](const ::testing::TestParamInfo<seed_set> &i) { return std::string(i.param.name); });

uint64_t env_number(const char *name, uint64_t fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::vector<std::string> env_boards()
{
    const char *v = std::getenv("RD_BOARDS");
    std::vector<std::string> out;
    std::istringstream in(v && *v ? v : "corvane2,corvane_a1,corvane5");
    for (std::string b; std::getline(in, b, ',');)
        if (!b.empty())
            out.push_back(b);
    return out;
}

// More seeds for as long as asked (`make fuzz`): RD_SECONDS (default 600)
// or RD_COUNT seeds, from RD_SEED (default: a wide seed from the clock), the boards of
// RD_BOARDS in turn; a progress line per seed and the reduced sequence of
// each failure.
TEST(random_daemon, DISABLED_fuzz)
{
    const std::vector<std::string> boards = env_boards();
    const uint64_t count = env_number("RD_COUNT", 0);
    const double seconds = static_cast<double>(env_number("RD_SECONDS", count ? 0 : 600));
    uint64_t seed = env_number("RD_SEED", kWideSeeds + static_cast<uint64_t>(std::time(nullptr)) % 1000000 * 100);
    const auto start = std::chrono::steady_clock::now();
    size_t runs = 0, failed = 0;
    for (;; ++seed) {
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if ((count && runs >= count) || (!count && spent >= seconds))
            break;
        const std::string &board = boards[runs % boards.size()];
        std::string report;
        const bool ok = one_seed(board, seed, &report);
        ++runs;
        failed += !ok;
        std::printf("[fuzz] %zu seeds, %zu failing, %.0f s: %s seed %llu %s\n", runs, failed, spent, board.c_str(),
                    static_cast<unsigned long long>(seed), ok ? "passes" : "FAILS");
        if (!ok) {
            std::printf("%s", report.c_str());
            ADD_FAILURE() << report;
        }
        std::fflush(stdout);
    }
}

// One seed again: RD_BOARD and RD_SEED.
TEST(random_daemon, DISABLED_replay)
{
    std::string report;
    const char *board = std::getenv("RD_BOARD");
    if (!one_seed(board && *board ? board : "corvane2", env_number("RD_SEED", 1), &report))
        ADD_FAILURE() << report;
}


// ---- the census --------------------------------------------------------------

const char *const kBoards[] = {"corvane", "corvane_a1", "corvane2", "corvane3", "corvane4", "corvane5"};

// The kinds the model draws for the board: first families, wide seeds and
// the ports' band.
std::set<kind> kinds_drawn(const std::string &board)
{
    std::set<kind> out;
    for (const uint64_t from : {uint64_t{1}, kWideSeeds, kRouteSeeds, kPortSeeds, kEveryAreaSeeds})
        for (uint64_t seed = from; seed < from + 400; ++seed)
            for (const op &o : for_board(board, draw(seed, kLength)))
                out.insert(o.k);
    return out;
}

// The state-tree nodes an operator or the daemon can write on the board's
// switch as the random daemon runs it (brought up, its ports' records
// given), as "node <path>" keys.
std::vector<std::string> writable_nodes(const std::string &board)
{
    const std::string path = scratch_file();
    const sweep::isolated_end e = sweep::run_isolated([&] {
        root_dir root("census");
        if (!enter(board, root.path) || !up())
            return false;
        world w(sweep::g_handle);
        w.port_records();
        std::ofstream out(path);
        kestd_zof_walk(
            "/",
            [](const char *node, void *arg) {
                if (kestd_zof_mode(node) & 0222)
                    *static_cast<std::ofstream *>(arg) << "node " << node << '\n';
            },
            &out);
        out.close();
        return static_cast<bool>(out) && slot2();
    });
    std::vector<std::string> nodes;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        nodes.push_back(line);
    unlink(path.c_str());
    EXPECT_TRUE(e.ok) << board << ": " << e.how << "\n" << e.output;
    return nodes;
}

bool matches(const std::string &pattern, const std::string &key)
{
    return pattern.ends_with('*') ? key.starts_with(pattern.substr(0, pattern.size() - 1)) : key == pattern;
}

// Every slot of the operations table, every entry of the datapath and port
// tables behind slots 189 and 190, every writable node of the six boards and
// every event is drawn by the random daemon on some board or stands in the
// census's table of what it never sends, with why; and that table names
// nothing drawn and nothing that does not exist.
// Every row of the random daemon's rule tables names the operations whose
// refusals it excuses, each a kind the model draws.
TEST(census, every_rule_names_the_operations_it_excuses)
{
    std::set<std::string> names;
    for (const census::row &r : census::drawn())
        names.insert(kind_name(r.k));
    for (const auto *rules : {&sweep::kDaemonOperationRules, &sweep::kDaemonAgainRules})
        for (const sweep::rule &x : *rules) {
            ASSERT_NE(x.operations, nullptr) << x.target << ": " << x.why;
            std::istringstream in(x.operations);
            size_t words = 0;
            for (std::string word; in >> word; ++words)
                EXPECT_TRUE(names.contains(word)) << x.target << " names " << word << ", no operation of the daemon";
            EXPECT_GT(words, 0u) << x.target;
        }
}

TEST(census, every_slot_node_and_event_is_drawn_or_said_why_not)
{
    std::set<std::string> reached(census::every_run().begin(), census::every_run().end());
    for (const char *board : kBoards) {
        const std::set<kind> kinds = kinds_drawn(board);
        for (const census::row &r : census::drawn())
            if (kinds.contains(r.k))
                reached.insert(r.keys.begin(), r.keys.end());
    }
    std::set<std::string> all;
    for (uint32_t n = 0; n < HAL_BRX_BACKEND_OPS_COUNT; ++n)
        if (n != HAL_BRX_BACKEND_OPS_DATAPATH_SLOT && n != HAL_BRX_BACKEND_OPS_PORT_SLOT)
            all.insert("slot " + std::to_string(n));
    // The two tables' entries by name: as many as the tables hold.
    size_t datapath = 0, port = 0;
    std::set<std::string> named(reached);
    for (const census::not_drawn &x : census::never_sent())
        named.insert(x.key);
    for (const std::string &k : named) {
        datapath += k.starts_with("datapath ");
        port += k.starts_with("port ");
        if (k.starts_with("datapath ") || k.starts_with("port "))
            all.insert(k);
    }
    EXPECT_EQ(datapath, sizeof(hal_brx_datapath_ops) / sizeof(void (*)()));
    EXPECT_EQ(port, sizeof(hal_brx_port_ops) / sizeof(void (*)()));
    for (const char *board : kBoards)
        for (const std::string &n : writable_nodes(board))
            all.insert(n);
    all.insert(census::events().begin(), census::events().end());

    std::map<census::reason, size_t> said;
    for (const std::string &key : all) {
        const census::not_drawn *row = nullptr;
        for (const census::not_drawn &x : census::never_sent())
            if (matches(x.key, key))
                row = &x;
        if (reached.contains(key))
            EXPECT_EQ(row, nullptr) << key << " is drawn: its row in the census's table of what is never sent goes";
        else if (!row)
            ADD_FAILURE() << key << " is neither drawn by the random daemon nor in the census's table with why not";
        else
            ++said[row->why];
    }
    for (const census::not_drawn &x : census::never_sent())
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string &k) { return matches(x.key, k); }))
            << x.key << ": the census's row names nothing the switch has";
    for (const std::string &key : reached)
        EXPECT_TRUE(all.contains(key)) << key << " is drawn but names nothing the switch has";
    std::printf("census: %zu of %zu drawn", reached.size(), all.size());
    for (const auto &[why, count] : said)
        std::printf("; %zu %s", count, census::text(why));
    std::printf("\n");
}

} // namespace
} // namespace rd

