// The counter wrappers against the simulated chip: what reaches the SDK,
// the usage table, exhaustion reports, bridge counters and the usage print.
//
// The usage table and the exhaustion state live for the whole process, so
// tests that assert absolute figures run in a fresh process (the test
// program re-executed for that one test); the others compare a row before
// and after.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_env.h>
#include <kestd_log.h>
#include <kestd_test.h>
#include <kq_api_counter.h>
#include <kq_api_l2.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "tests/support/call_log.h"
#include "tests/support/counter_usage.h"
#include "tests/support/sim_switch.h"
#include "tests/support/captured.h"

namespace {

using testsupport::counter_usage;
using hal_brx::counter_usage_row;

// Drives the counter wrappers on a simulated chip and judges them by the status they return, the
// SDK calls the model recorded, the log lines and the rows of the usage table. The fixture opens a
// handle, puts it in brx_handle too, and then empties the call record and the log. Tests of
// absolute figures pass a body to in_fresh_process, which gathers mismatches in a findings object;
// the others read a row before and after and compare through delta(). Failures come from
// capacities set too low, from bad arguments or from one-shot faults, which must be set just
// before the call they are meant to hit.
bool operator==(const counter_usage_row &a, const counter_usage_row &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// EXPECT_EQ on two of these texts shows all six figures of both rows when they differ, which is
// why tests compare the texts and not the rows.
std::string row_text(const counter_usage_row &r)
{
    std::ostringstream s;
    s << "{cur " << r.current << " high " << r.high << " add " << r.add << " add_failed " << r.add_failed << " del "
      << r.del << " del_failed " << r.del_failed << "}";
    return s.str();
}

// Subtracts field by field. The change of high depends on the peak that earlier tests in the
// process reached, so callers leave it out or put d.high into the expected row.
counter_usage_row delta(const counter_usage_row &after, const counter_usage_row &before)
{
    return {after.current - before.current, after.high - before.high,           after.add - before.add,
            after.add_failed - before.add_failed, after.del - before.del, after.del_failed - before.del_failed};
}

// The whole line must match, so the expected text includes its "ERR " prefix. The result is a
// count, which lets tests prove that a message came once and not twice.
size_t logged_exactly(const std::string &text) { return kestd_log_find_exact(-1, -1, text.c_str()); }

// The calls of one SDK function, in order.
std::vector<kq_sim_call_t> counter_calls_of(const char *func)
{
    // The record is walked anew on every use, so a result taken earlier does not grow.
    // RouterCounters counts on the order: index 0 is the create and index 1 the free.
    std::vector<kq_sim_call_t> out;
    for (size_t i = 0; i < kq_sim_call_count(); ++i) {
        kq_sim_call_t c;
        kq_sim_call_get(i, &c);
        if (std::strcmp(c.func, func) == 0)
            out.push_back(c);
    }
    return out;
}

// A missing key gives the largest 64-bit value, so the check fails instead of passing for an
// expected 0.
unsigned long long arg(const kq_sim_call_t &c, const char *key) { return testsupport::call_arg_num(c, key).value_or(~0ull); }

// What a fresh-process body found wrong, one line per fault ("" when all is
// well); the parent shows it when the child fails.
class findings {
public:
    // Notes a mismatch and lets the body run on, so a later line may only follow from the first
    // one. Both values must be streamable; callers widen uint8_t with int{} because a stream would
    // print it as a character.
    template <class A, class B>
    void eq(const std::string &what, const A &got, const B &want)
    {
        if (!(got == want)) {
            std::ostringstream s;
            s << what << ": got " << got << ", want " << want << "\n";
            text_ += s.str();
        }
    }
    void row(const std::string &what, const counter_usage_row &got, const counter_usage_row &want)
    {
        if (!(got == want))
            text_ += what + ": got " + row_text(got) + ", want " + row_text(want) + "\n";
    }
    const std::string &text() const { return text_; }

private:
    // Empty means success; in_fresh_process turns this into the child's exit code.
    std::string text_;
};

class CounterWrap : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        // The threadsafe style starts the test program again for the child. The fast style would
        // only fork, and the child would inherit the counts this process has gathered so far. It
        // has to be set before EXPECT_EXIT runs.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        sim_switch::SetUp();
        ASSERT_EQ(kq_api_open(nullptr, &handle_), KQ_STATUS_SUCCESS);
        brx_handle = handle_;
        // Cleared last, because the set-up and the open above may leave calls behind, and tests
        // expect exact counts such as 0 calls or one line.
        kq_sim_calls_clear();
        kestd_log_clear();
    }
    void TearDown() override
    {
        // brx_handle is a global that outlives the fixture, so it must not keep the number of a
        // handle whose switch is being torn down.
        brx_handle = 0;
        sim_switch::TearDown();
    }

    // Runs body in the test program re-executed for this test alone, where
    // the process-wide accounting starts at 0 (the fixture's SetUp runs
    // there first); body fills the findings.
    template <class Body>
    static void in_fresh_process(Body body)
    {
        // The parent sees nothing but the exit code and stderr, so a body must report through f; a
        // failed EXPECT in it would not change the result. _exit() does not flush the streams,
        // hence the fflush before it.
        EXPECT_EXIT(
            {
                findings f;
                body(f);
                std::fputs(f.text().c_str(), stderr);
                std::fflush(nullptr);
                _exit(f.text().empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }

    kq_api_handle_t handle_ = 0;
};

// ---- in a fresh process: absolute figures -------------------------------

TEST_F(CounterWrap, TenBridgeCountersLeaveTheirRowsBalanced)
{
    in_fresh_process([this](findings &f) {
        kq_flow_counter_id_t ids[10] = {};
        uint16_t fids[10] = {};
        for (uint16_t i = 0; i < 10; ++i) {
            // The bridges are made straight through the SDK, since the wrappers under test deal
            // just with their counters. Each of the ten gets its own.
            f.eq("bridge create", kq_api_bridge_set(handle_, KQ_ACCESS_CMD_CREATE, &fids[i]), KQ_STATUS_SUCCESS);
            f.eq("bridge counter set", hal_brx_sdk_bridge_counter_set(handle_, fids[i], HAL_BRX_COUNTER_BRIDGE, &ids[i]),
                 KQ_STATUS_SUCCESS);
        }
        // Bridge counters count packets alone, so the model holds them under the packets kind.
        f.eq("counters in the model", kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS), 10u);
        for (uint16_t i = 0; i < 10; ++i)
            hal_brx_sdk_bridge_counter_unset(handle_, fids[i], HAL_BRX_COUNTER_BRIDGE, &ids[i]);
        f.eq("counters in the model", kq_sim_object_count("flow_counter"), 0u);
        // In field order: current 0, high 10, add 10, add_failed 0, del 10, del_failed 0. High is
        // 10 because all ten lived at once; setting and unsetting them in turn would leave it at
        // 1.
        const counter_usage_row want{0, 10, 10, 0, 10, 0};
        f.row("row 6", counter_usage(HAL_BRX_COUNTER_BRIDGE), want);
        // Row 12 is the total over all types. It equals row 6 because no other type has been used
        // in this process.
        f.row("row 12", counter_usage(12), want);
        // The remaining rows must be all zero, which shows that nothing was booked under a wrong
        // type.
        for (uint32_t row = 0; row < 12; ++row)
            if (row != HAL_BRX_COUNTER_BRIDGE)
                f.row("row " + std::to_string(row), counter_usage(row), counter_usage_row{});

        // A successful free the table never saw allocated leaves current at
        // 0 and still counts the free.
        kq_flow_counter_id_t raw = 0;
        // Created past the wrapper, so the table books no add for it. The free below then raises
        // del from 10 to 11 while add stays 10.
        kq_api_flow_counter_set(handle_, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS, &raw);
        hal_brx_sdk_flow_counter_unset(handle_, HAL_BRX_COUNTER_BRIDGE, raw);
        f.row("row 6 after a free of an unaccounted counter", counter_usage(HAL_BRX_COUNTER_BRIDGE),
              counter_usage_row{0, 10, 10, 0, 11, 0});
        f.eq("exhaustion counts", hal_brx_counters_total_err[0] + hal_brx_counters_total_err[1] +
                                      hal_brx_counters_total_err[2],
             0u);

        // The print shows the same figures.
        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx_counter_usage_print(out);
        const std::string text = cap.text();
        char line[128];
        // Built with the column widths of the print and ending in the newline, so a match also
        // proves that nothing follows the last figure.
        std::snprintf(line, sizeof line, "%-40s %-10d %-10d %-10d %-12d %-10d %-10d\n", "Bridge Flow Counter Packets",
                      0, 10, 10, 0, 11, 0);
        f.eq("row 6 in the print", text.find(line) != std::string::npos, true);
        std::snprintf(line, sizeof line, "%-40s %-10d %-10d %-10d %-12d %-10d %-10d\n", "Total Counters", 0, 10, 10,
                      0, 11, 0);
        f.eq("row 12 in the print", text.find(line) != std::string::npos, true);
    });
}

// One exhaustion episode of the flow counter class under the test clock.
TEST_F(CounterWrap, ExhaustionIsReportedOncePerEpisodeAndInterval)
{
    in_fresh_process([this](findings &f) {
        // From here time moves only through kestd_clock_advance_us, so the steps below land
        // exactly on, before and after the interval.
        kestd_clock_set_manual(1000000000ull);
        // Seconds: the steps below reach 10, 60 and 61 after the first message. The setting is a
        // global, but it changes in the child process alone.
        res_warn_msg_int = 60;
        const std::string exhausted = std::string("ERR Flow counter exhausted, err: ") + kq_status_str(5);
        // With no room for this kind, the next create fails with status 5 without an injected
        // fault. ECMP, VPN and ACL counters are all of this kind.
        kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, 0);

        // A value that is not 0, so the check on the id shows that the wrapper zeroes the output
        // on failure.
        kq_flow_counter_id_t id = 77;
        uint8_t reported = 0;
        f.eq("first status", hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_ECMP, &id, &reported), 5);
        f.eq("first reported", int{reported}, 1);
        f.eq("first id", id, 0u);
        f.eq("first message", logged_exactly(exhausted), 1u);
        // The episode that starts here shows in the log alone: no second
        // message while it lasts, one recovery line when it ends, and the
        // interval counted from this message (checked below).

        reported = 1;
        // Another counter type but the same class: the episode belongs to the class, so this
        // refusal stays silent. The 1 put in reported beforehand proves that the wrapper writes
        // the 0.
        f.eq("second status", hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_VPN, &id, &reported), 5);
        f.eq("second reported", int{reported}, 0);
        f.eq("still one message", logged_exactly(exhausted), 1u);
        // Silent refusals are counted as well, so the class stands at 2 after one message.
        f.eq("class 0 count", hal_brx_counters_total_err[0], 2u);
        // The ECMP row shows its own refusal and not the VPN one. A refused add counts under both
        // add and add_failed and moves neither current nor high.
        f.row("row 5", counter_usage(HAL_BRX_COUNTER_ECMP), counter_usage_row{0, 0, 1, 1, 0, 0});

        // A bridge counter refused silently by the class adds no line of
        // its own.
        kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS, 0);
        kq_flow_counter_id_t bridge_id = 9;
        // Bridge 5 was not created here, yet the answer is 5 and not the 21 of an unknown bridge:
        // the allocation fails before any bind is tried.
        f.eq("bridge status", hal_brx_sdk_bridge_counter_set(handle_, 5, HAL_BRX_COUNTER_BRIDGE, &bridge_id), 5);
        f.eq("bridge id", bridge_id, 0u);
        f.eq("bridge line", kestd_log_find(-1, -1, "alloc/bind for bridge-id"), 0u);
        f.eq("class 0 count", hal_brx_counters_total_err[0], 3u);

        // Recovery: the next success logs the total and ends the episode.
        kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, 100);
        kestd_clock_advance_us(10 * 1000000ull);
        f.eq("recovery status", hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_ACL, &id, &reported), 0);
        // The three failures are the ECMP, the VPN and the bridge refusal. Packet counters still
        // have no room, but one success of the other kind is enough to end the episode of the
        // class.
        f.eq("recovery line", logged_exactly("Flow counter allocated after 3 previous failures due to resource exahustion"),
             1u);

        // Exhausted again 10 s after the message: counted, not logged_exactly.
        kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, 1);
        // The ACL counter from the recovery holds the single place, so this one is refused. The
        // last message is 10 s old, less than the 60 s interval.
        f.eq("within the interval", hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_ACL, &id, &reported), 5);
        f.eq("within reported", int{reported}, 0);
        f.eq("within: still one message", logged_exactly(exhausted), 1u);
        f.eq("class 0 count", hal_brx_counters_total_err[0], 4u);
        // Exactly the interval after the message is not more than it.
        kestd_clock_advance_us(50 * 1000000ull);
        // Now 10 + 50 = 60 s after the message.
        hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_ACL, &id, &reported);
        f.eq("at the interval: still one message", logged_exactly(exhausted), 1u);
        kestd_clock_advance_us(1000000ull);
        // At 61 s. A refusal kept silent by the interval does not use up the message of its
        // episode: those at 10 s and 60 s logged nothing, and this one does.
        hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_ACL, &id, &reported);
        // A message again shows the recovery ended the episode.
        f.eq("past the interval: a second message", logged_exactly(exhausted), 2u);
        f.eq("past reported", int{reported}, 1);
        // Recovery does not reset the count: three refusals before it and three after it, at 10,
        // 60 and 61 s.
        f.eq("class 0 count", hal_brx_counters_total_err[0], 6u);

        // Router counters: basic and enhanced have their own classes, those
        // without an extended type none.
        kq_sim_router_counter_capacity_set(KQ_ROUTER_COUNTER_TYPE_BASIC, 0);
        kq_sim_router_counter_capacity_set(KQ_SIM_ROUTER_COUNTER_NO_EXTENDED_TYPE, 0);
        const kq_router_counter_type_t basic = KQ_ROUTER_COUNTER_TYPE_BASIC;
        kq_router_counter_id_t rid = 3;
        // The flow class logged at this same clock time, so a message here shows that the interval
        // is kept per class.
        f.eq("basic status", hal_brx_sdk_router_counter_set(handle_, &basic, &rid, &reported), 5);
        f.eq("basic reported", int{reported}, 1);
        f.eq("basic id", rid, 0u);
        f.eq("basic message", logged_exactly(std::string("ERR RIF Basic counter exhausted, err: ") + kq_status_str(5)), 1u);
        f.eq("class 1 count", hal_brx_counters_total_err[1], 1u);
        // While the episode lasts, not even a refusal past the interval
        // logs again: the class stays exhausted until a success.
        kestd_clock_advance_us(61 * 1000000ull);
        f.eq("basic again status", hal_brx_sdk_router_counter_set(handle_, &basic, &rid, &reported), 5);
        f.eq("basic again reported", int{reported}, 0);
        f.eq("basic again: still one message",
             logged_exactly(std::string("ERR RIF Basic counter exhausted, err: ") + kq_status_str(5)), 1u);
        f.eq("class 1 count again", hal_brx_counters_total_err[1], 2u);
        // A null type asks for the default counter. It belongs to no class, so its refusal is not
        // reported, but row 10 still books it.
        f.eq("default status", hal_brx_sdk_router_counter_set(handle_, nullptr, &rid, &reported), 5);
        f.eq("default reported", int{reported}, 0);
        f.row("row 10", counter_usage(HAL_BRX_COUNTER_RIF_DEFAULT), counter_usage_row{0, 0, 1, 1, 0, 0});
        // Neither the basic nor the default refusals may be booked under class 2.
        f.eq("class 2 count", hal_brx_counters_total_err[2], 0u);
        // Two from the flow class and one from the basic router class.
        f.eq("exhaustion messages in all", kestd_log_find(-1, -1, "exhausted, err"), 3u);
    });
}

// ---- in this process: changes of a row ----------------------------------

// Types the single wrappers do not allocate: status 1, a line, no call, no
// row changed; every other type asks for its kind and is accounted.
TEST_F(CounterWrap, FlowCounterTypesAndKinds)
{
    // Expected outcome per type. Kind is the type argument that reaches the SDK: 2 for packets and
    // bytes, 1 for packets alone. Type 99 lies beyond the 13 rows of the table.
    struct row {
        uint32_t type;
        kq_status_t status;
        unsigned kind;  // 0: no SDK call
    } rows[] = {
        {HAL_BRX_COUNTER_ACL, 0, 2},           {HAL_BRX_COUNTER_ACL_BULK, 1, 0}, {HAL_BRX_COUNTER_ACL_PACKETS, 0, 1},
        {HAL_BRX_COUNTER_VPN, 0, 2},           {HAL_BRX_COUNTER_VPORT, 0, 2},    {HAL_BRX_COUNTER_ECMP, 0, 2},
        {HAL_BRX_COUNTER_BRIDGE, 0, 1},        {HAL_BRX_COUNTER_UC_ROUTE, 0, 1}, {HAL_BRX_COUNTER_RIF_BASIC, 1, 0},
        {HAL_BRX_COUNTER_RIF_ENHANCED, 1, 0},  {HAL_BRX_COUNTER_OTHER, 1, 0},    {99, 1, 0},
    };
    // The "sdk api" lines checked below come from this tracing, so it is switched on before the
    // first call.
    lttng_logging = 1;
    kestd_tracelog_sdk_set_api_enable(1);
    for (const row &r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.type));
        // Emptied on every pass, because the checks expect exactly one call and one line per type.
        kq_sim_calls_clear();
        kestd_log_clear();
        const counter_usage_row before = counter_usage(r.type), total = counter_usage(12);
        // Neither preset is a valid answer: id must become 0 or the new counter, and reported must
        // become 0 even when the type is refused or the set succeeds.
        kq_flow_counter_id_t id = 55;
        uint8_t reported = 9;
        EXPECT_EQ(r.status, hal_brx_sdk_flow_counter_set(handle_, r.type, &id, &reported));
        EXPECT_EQ(0, reported);
        // Taken before the free, which goes through the same SDK function, so it holds the create
        // alone.
        const auto sets = counter_calls_of("kq_api_flow_counter_set");
        if (r.kind == 0) {
            EXPECT_TRUE(sets.empty());
            EXPECT_EQ(0u, id);
            EXPECT_EQ(1u, logged_exactly("ERR Unexpected counter type " + std::to_string(r.type)));
            EXPECT_EQ(row_text(before), row_text(counter_usage(r.type)));
            EXPECT_EQ(row_text(total), row_text(counter_usage(12)));
            continue;
        }
        // Stops the test on a wrong count, because sets[0] is read next.
        ASSERT_EQ(1u, sets.size());
        // 12 is the command of the create; the trace line of the free below shows 13.
        EXPECT_EQ(12u, arg(sets[0], "cmd"));
        EXPECT_EQ(r.kind, arg(sets[0], "type"));
        EXPECT_EQ(arg(sets[0], "id"), id);
        EXPECT_NE(0u, id);
        EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_sdk_api, 4,
                                           "sdk api 71 cmd 12 status 0 func hal_brx_sdk_flow_counter_set"));
        // High is not checked: an earlier test in this process may already have reached a higher
        // peak, and then it does not move.
        const counter_usage_row added = delta(counter_usage(r.type), before);
        EXPECT_EQ(1u, added.current);
        EXPECT_EQ(1u, added.add);
        EXPECT_EQ(0u, added.add_failed + added.del + added.del_failed);
        EXPECT_EQ(1u, delta(counter_usage(12), total).add);

        hal_brx_sdk_flow_counter_unset(handle_, r.type, id);
        EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_sdk_api, 4,
                                           "sdk api 71 cmd 13 status 0 func hal_brx_sdk_flow_counter_unset"));
        // Measured from before the set, so current is back at 0 while add and del each show one.
        const counter_usage_row d = delta(counter_usage(r.type), before);
        EXPECT_EQ(0u, d.current);
        EXPECT_EQ(1u, d.add);
        EXPECT_EQ(1u, d.del);
        EXPECT_EQ(0u, d.add_failed + d.del_failed);
        EXPECT_EQ(0u, kq_sim_object_count("flow_counter"));
    }
}


// Reads, read-and-clear and clears; id 0 and a missing output answer
// without a call; a missing counter is logged_exactly with the SDK's status.
TEST_F(CounterWrap, FlowCounterReadAndClear)
{
    kq_flow_counter_id_t id = 0;
    ASSERT_EQ(0, hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_VPORT, &id, nullptr));
    ASSERT_EQ(0, kq_sim_flow_counter_hit(id, 5, 640));
    // Drops the calls of the preparation, so that the count of 0 below speaks for the three
    // refused calls.
    kq_sim_calls_clear();

    kq_flow_counter_set_t set{1, 1};
    // Id 0 answers 13 and a missing output 12, both before the SDK is reached. The two reads log a
    // line, the clear of id 0 does not.
    EXPECT_EQ(13, hal_brx_sdk_flow_counter_get(handle_, 0, &set, 0));
    EXPECT_EQ(12, hal_brx_sdk_flow_counter_get(handle_, id, nullptr, 0));
    EXPECT_EQ(13, hal_brx_sdk_flow_counter_clear(handle_, 0));
    EXPECT_EQ(0u, kq_sim_call_count());
    EXPECT_EQ(1u, logged_exactly(std::string("ERR Counter 0 get failed: ") + kq_status_str(13)));
    EXPECT_EQ(1u, logged_exactly("ERR Counter " + std::to_string(id) + " get failed: " + kq_status_str(12)));
    EXPECT_EQ(0u, kestd_log_find(-1, -1, "clear failed"));

    // The last argument selects a clear after the read: 0 only reads, 1 reads and clears.
    EXPECT_EQ(0, hal_brx_sdk_flow_counter_get(handle_, id, &set, 0));
    EXPECT_EQ(5u, set.flow_counter_packets);
    EXPECT_EQ(640u, set.flow_counter_bytes);
    // Still 5 packets: the caller gets the figures from before the clear, and the next read finds
    // 0.
    EXPECT_EQ(0, hal_brx_sdk_flow_counter_get(handle_, id, &set, 1));
    EXPECT_EQ(5u, set.flow_counter_packets);
    // One clear call in all, so the plain read before it sent none.
    ASSERT_EQ(1u, counter_calls_of("kq_api_flow_counter_clear_set").size());
    EXPECT_EQ(0, hal_brx_sdk_flow_counter_get(handle_, id, &set, 0));
    EXPECT_EQ(0u, set.flow_counter_packets);
    // Even the read-and-clear uses command 31, because the clear is a call of its own. Router
    // counters differ: there the command itself becomes 32.
    for (const kq_sim_call_t &c : counter_calls_of("kq_api_flow_counter_get"))
        EXPECT_EQ(31u, arg(c, "cmd"));

    // A failing clear after a good read is what the read answers.
    kq_sim_fault_set("kq_api_flow_counter_clear_set", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_ONCE, 0);
    // The fault hits the clear and not the read, so the status is 8 although the figures were
    // read.
    EXPECT_EQ(KQ_STATUS_DEVICE_ERROR, hal_brx_sdk_flow_counter_get(handle_, id, &set, 1));
    EXPECT_EQ(1u, logged_exactly("ERR Counter " + std::to_string(id) + " clear failed: " + kq_status_str(8)));

    hal_brx_sdk_flow_counter_unset(handle_, HAL_BRX_COUNTER_VPORT, id);
    kestd_log_clear();
    // Values that are not 0, so the check after the failed read shows that the wrapper zeroes the
    // set.
    set = {7, 7};
    EXPECT_EQ(21, hal_brx_sdk_flow_counter_get(handle_, id, &set, 0));
    EXPECT_EQ(0u, set.flow_counter_packets);
    EXPECT_EQ(1u, logged_exactly("ERR Counter " + std::to_string(id) + " get failed: " + kq_status_str(21)));
}

// Failed frees are counted under del and del failed and leave current; a
// missing output is a failed add of the type, logged_exactly for a type with a class.
TEST_F(CounterWrap, FailedAllocationsAndFreesAreCounted)
{
    kq_flow_counter_id_t id = 0;
    ASSERT_EQ(0, hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_UC_ROUTE, &id, nullptr));
    // Taken after the successful set, so the differences below leave that add out.
    const counter_usage_row before = counter_usage(HAL_BRX_COUNTER_UC_ROUTE);
    kq_sim_calls_clear();

    // Create and free share this SDK function, and the free is the next call to it, so the fault
    // lands there.
    kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_RESOURCE_IN_USE, KQ_SIM_FAULT_ONCE, 0);
    hal_brx_sdk_flow_counter_unset(handle_, HAL_BRX_COUNTER_UC_ROUTE, id);
    EXPECT_EQ(1u, logged_exactly("ERR Counter " + std::to_string(id) + " dealloc failed: " + kq_status_str(29)));
    // Id 0 is refused without an SDK call, as the count of one call below shows, but it is booked
    // as a failed free all the same.
    hal_brx_sdk_flow_counter_unset(handle_, HAL_BRX_COUNTER_UC_ROUTE, 0);
    EXPECT_EQ(1u, logged_exactly(std::string("ERR Counter 0 dealloc failed: ") + kq_status_str(13)));
    EXPECT_EQ(1u, counter_calls_of("kq_api_flow_counter_set").size());
    counter_usage_row d = delta(counter_usage(HAL_BRX_COUNTER_UC_ROUTE), before);
    // Two failed frees give del 2 and del_failed 2. Current stays, since the counter is still in
    // the chip.
    EXPECT_EQ(row_text({0, 0, 0, 0, 2, 2}), row_text(d));

    uint8_t reported = 1;
    EXPECT_EQ(12, hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_UC_ROUTE, nullptr, &reported));
    EXPECT_EQ(0, reported);
    // The text says "alloc failed" and not "exhausted": status 12 is no lack of resources, so it
    // starts no episode and reported is 0.
    EXPECT_EQ(1u, logged_exactly(std::string("ERR Flow counter alloc failed, err: ") + kq_status_str(12)));
    kq_sim_fault_set("kq_api_flow_counter_set", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_ONCE, 0);
    kq_flow_counter_id_t other = 4;
    EXPECT_EQ(8, hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_UC_ROUTE, &other, &reported));
    EXPECT_EQ(0u, other);
    d = delta(counter_usage(HAL_BRX_COUNTER_UC_ROUTE), before);
    // The missing output and the device error add 2 to add and 2 to add_failed; the frees from
    // before are still in the difference.
    EXPECT_EQ(row_text({0, 0, 2, 2, 2, 2}), row_text(d));

    // The earlier free failed, so the counter has to be given back here; the empty chip shows that
    // this one worked.
    hal_brx_sdk_flow_counter_unset(handle_, HAL_BRX_COUNTER_UC_ROUTE, id);
    EXPECT_EQ(0u, kq_sim_object_count("flow_counter"));
}

// A batch is accounted as its size, without exhaustion handling.
TEST_F(CounterWrap, BulkCounters)
{
    const counter_usage_row before = counter_usage(HAL_BRX_COUNTER_ACL_BULK);
    const uint64_t exhausted_before = hal_brx_counters_total_err[0];
    // One batch is 64 counters of the packets-and-bytes kind.
    const kq_flow_counter_bulk_attr_t attr{KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, 64, 0};
    kq_flow_counter_bulk_t base = 0;
    ASSERT_EQ(0, hal_brx_sdk_flow_counter_bulk_set(handle_, attr, &base, HAL_BRX_COUNTER_ACL_BULK));
    EXPECT_NE(0u, base);
    EXPECT_EQ(64u, kq_sim_object_count("flow_counter"));
    // Current grows by the 64 counters of the batch and not by 1.
    EXPECT_EQ(64u, delta(counter_usage(HAL_BRX_COUNTER_ACL_BULK), before).current);

    kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, 100);
    kq_flow_counter_bulk_t second = 0;
    // 64 are in use and 64 more would make 128, above the capacity of 100, so the whole batch is
    // refused.
    EXPECT_EQ(5, hal_brx_sdk_flow_counter_bulk_set(handle_, attr, &second, HAL_BRX_COUNTER_ACL_BULK));
    EXPECT_EQ(1u, logged_exactly(std::string("ERR  kq_api_flow_counter_bulk_set create failed with: ") + kq_status_str(5)));
    EXPECT_EQ(0u, kestd_log_find(-1, -1, "exhausted"));
    // The status is 5 as for a single counter, yet the count of the class stays as it was.
    EXPECT_EQ(exhausted_before, hal_brx_counters_total_err[0]);

    // An id inside the batch but not its first one: the SDK does not find it, and the batch stays
    // whole for the real free.
    kq_flow_counter_bulk_t wrong = base + 1;
    EXPECT_EQ(21, hal_brx_sdk_flow_counter_bulk_unset(handle_, attr, &wrong, HAL_BRX_COUNTER_ACL_BULK));
    EXPECT_EQ(1u, logged_exactly(std::string("ERR  kq_api_flow_counter_bulk_set destroy failed with: ") + kq_status_str(21)));
    EXPECT_EQ(0, hal_brx_sdk_flow_counter_bulk_unset(handle_, attr, &base, HAL_BRX_COUNTER_ACL_BULK));
    EXPECT_EQ(0u, kq_sim_object_count("flow_counter"));
    const counter_usage_row d = delta(counter_usage(HAL_BRX_COUNTER_ACL_BULK), before);
    // One good and one failed batch each way: 64 + 64 = 128 under add and del, 64 of them failed.
    // High is taken from the result because it depends on earlier tests.
    EXPECT_EQ(row_text({0, d.high, 128, 64, 128, 64}), row_text(d));
    EXPECT_EQ(0, hal_brx_sdk_flow_counter_bulk_clear());
    EXPECT_EQ(0, hal_brx_sdk_flow_counter_bulk_get());
}

// Router counters: the call and the row by extended type; reads pass the
// clear flag as the command.
TEST_F(CounterWrap, RouterCounters)
{
    // With extended false a null type is passed and the type column is used just for reading. Type
    // 7 is no type the SDK accepts; it is sent on all the same and booked in the row for other
    // counters.
    struct row {
        bool extended;
        kq_router_counter_type_t type;
        uint32_t usage_row;
        kq_status_t status;
    } rows[] = {
        {false, 0, HAL_BRX_COUNTER_RIF_DEFAULT, 0},
        {true, KQ_ROUTER_COUNTER_TYPE_BASIC, HAL_BRX_COUNTER_RIF_BASIC, 0},
        {true, KQ_ROUTER_COUNTER_TYPE_ENHANCED, HAL_BRX_COUNTER_RIF_ENHANCED, 0},
        {true, 7, HAL_BRX_COUNTER_OTHER, KQ_STATUS_PARAM_ERROR},
    };
    for (const row &r : rows) {
        SCOPED_TRACE("extended " + std::to_string(r.extended) + " type " + std::to_string(r.type));
        kq_sim_calls_clear();
        kestd_log_clear();
        const counter_usage_row before = counter_usage(r.usage_row);
        const kq_router_counter_type_t *ext = r.extended ? &r.type : nullptr;
        kq_router_counter_id_t id = 99;
        EXPECT_EQ(r.status, hal_brx_sdk_router_counter_set(handle_, ext, &id, nullptr));
        // Counters with a type go through the extended SDK function, the default one through the
        // plain function. The free must use the same one, so call serves for both checks.
        const char *call = r.extended ? "kq_api_router_counter_extended_set" : "kq_api_router_counter_set";
        ASSERT_EQ(1u, counter_calls_of(call).size());
        EXPECT_EQ(12u, arg(counter_calls_of(call)[0], "cmd"));
        if (r.extended) {
            EXPECT_EQ(r.type, arg(counter_calls_of(call)[0], "type"));
        }
        // Add counts attempts, so it also grows by one for the refused type 7.
        EXPECT_EQ(1u, delta(counter_usage(r.usage_row), before).add);
        if (r.status != 0) {
            EXPECT_EQ(0u, id);
            EXPECT_EQ(1u, delta(counter_usage(r.usage_row), before).add_failed);
            EXPECT_EQ(0u, kestd_log_find(-1, -1, "alloc failed"));  // no class: no line
            continue;
        }
        EXPECT_NE(0u, id);
        kq_sim_router_counter_hit(id, 3, 300);
        kq_router_counter_set_t set{};
        // The caller names the type before the read, and the check below shows that the wrapper
        // leaves it in place.
        set.type = r.type;
        EXPECT_EQ(0, hal_brx_sdk_router_counter_get(handle_, id, &set, 1));
        EXPECT_EQ(3u, set.ingress_packets);
        EXPECT_EQ(r.type, set.type);
        // The flag 1 became command 32, which reads and clears in one call: the caller got 3
        // packets, and the next read, with command 31, finds 0.
        EXPECT_EQ(32u, arg(counter_calls_of("kq_api_router_counter_extended_get")[0], "cmd"));
        EXPECT_EQ(0, hal_brx_sdk_router_counter_get(handle_, id, &set, 0));
        EXPECT_EQ(0u, set.ingress_packets);
        EXPECT_EQ(31u, arg(counter_calls_of("kq_api_router_counter_extended_get")[1], "cmd"));
        EXPECT_EQ(12, hal_brx_sdk_router_counter_get(handle_, id, nullptr, 0));
        EXPECT_EQ(0, hal_brx_sdk_router_counter_clear(handle_, id, 0));

        hal_brx_sdk_router_counter_unset(handle_, ext, id);
        // Index 1 is the free, the second call of this function since the record was emptied.
        EXPECT_EQ(13u, arg(counter_calls_of(call)[1], "cmd"));
        EXPECT_EQ(id, arg(counter_calls_of(call)[1], "id"));
        const counter_usage_row d = delta(counter_usage(r.usage_row), before);
        EXPECT_EQ(row_text({0, d.high, 1, 0, 1, 0}), row_text(d));
        EXPECT_EQ(0u, kq_sim_object_count("router_counter"));

        // A second free of the same id: the SDK no longer knows it and answers 21, which counts as
        // a failed free.
        hal_brx_sdk_router_counter_unset(handle_, ext, id);
        // The word "extended" is left out for the default counter but the blanks around it stay,
        // so that text has two blanks before the id.
        EXPECT_EQ(1u, logged_exactly(std::string("ERR Counter ") + (r.extended ? "extended" : "") + " " + std::to_string(id) +
                             " dealloc failed: " + kq_status_str(21)));
        EXPECT_EQ(1u, delta(counter_usage(r.usage_row), before).del_failed);
    }
    EXPECT_EQ(21, hal_brx_sdk_router_counter_clear(handle_, 4242, 0));
    // The place of the word "all" is empty here, which leaves two blanks before the id.
    EXPECT_EQ(1u, logged_exactly(std::string("ERR Counter  4242 clear failed: ") + kq_status_str(21)));
    kq_sim_fault_set("kq_api_router_counter_clear_set", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_ONCE, 0);
    // The last argument 1 asks for all counters, and the message then says "all" before the id.
    EXPECT_EQ(8, hal_brx_sdk_router_counter_clear(handle_, 1, 1));
    EXPECT_EQ(1u, logged_exactly(std::string("ERR Counter all 1 clear failed: ") + kq_status_str(8)));
}

// A bridge counter is allocated and bound, looked up when the caller has
// none, and never left allocated after a failure.
TEST_F(CounterWrap, BridgeCounters)
{
    uint16_t fid = 0, other = 0;
    ASSERT_EQ(0, kq_api_bridge_set(handle_, KQ_ACCESS_CMD_CREATE, &fid));
    ASSERT_EQ(0, kq_api_bridge_set(handle_, KQ_ACCESS_CMD_CREATE, &other));
    const std::string bridge = "bridge-id " + std::to_string(fid), other_bridge = "bridge-id " + std::to_string(other);
    kq_sim_calls_clear();
    lttng_logging = 1;
    kestd_tracelog_sdk_set_api_enable(1);
    kq_flow_counter_id_t id = 0;
    ASSERT_EQ(0, hal_brx_sdk_bridge_counter_set(handle_, fid, HAL_BRX_COUNTER_BRIDGE, &id));
    EXPECT_NE(0u, id);
    const auto binds = counter_calls_of("kq_api_bridge_counter_bind_set");
    ASSERT_EQ(1u, binds.size());
    // 25 is the bind; the unset further down sends 26 for the unbind.
    EXPECT_EQ(25u, arg(binds[0], "cmd"));
    EXPECT_EQ(fid, arg(binds[0], "bridge"));
    EXPECT_EQ(id, arg(binds[0], "counter"));
    EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_sdk_api, 4,
                                       "sdk api 18 cmd 25 status 0 func hal_brx_sdk_bridge_counter_set"));
    kq_flow_counter_id_t bound = 0;
    EXPECT_EQ(0, hal_brx_sdk_bridge_counter_id_get(handle_, fid, &bound));
    EXPECT_EQ(id, bound);

    // Clear and read through the bound counter when the caller has none.
    kq_sim_flow_counter_hit(id, 9, 0);
    kq_flow_counter_set_t set{};
    const kq_flow_counter_id_t none = 0;
    // An id of 0 is treated like a null pointer: the wrapper looks up the counter bound to the
    // bridge and reads that one.
    EXPECT_EQ(0, hal_brx_sdk_bridge_counter_get(handle_, fid, &none, &set));
    EXPECT_EQ(9u, set.flow_counter_packets);
    // The missing output is refused although the id is valid.
    EXPECT_EQ(12, hal_brx_sdk_bridge_counter_get(handle_, fid, &id, nullptr));
    EXPECT_EQ(0, hal_brx_sdk_bridge_counter_clear(handle_, fid, nullptr));
    EXPECT_EQ(0, hal_brx_sdk_bridge_counter_get(handle_, fid, &id, &set));
    EXPECT_EQ(0u, set.flow_counter_packets);

    // Unset without an id unbinds the bound counter and frees it.
    kq_sim_calls_clear();
    // With no id given, the wrapper finds the counter by itself. The unbind has to come before the
    // free, because the SDK refuses to free a bound counter.
    hal_brx_sdk_bridge_counter_unset(handle_, fid, HAL_BRX_COUNTER_BRIDGE, nullptr);
    const auto unbinds = counter_calls_of("kq_api_bridge_counter_bind_set");
    ASSERT_EQ(1u, unbinds.size());
    EXPECT_EQ(26u, arg(unbinds[0], "cmd"));
    EXPECT_EQ(id, arg(unbinds[0], "counter"));
    EXPECT_EQ(1u, kestd_log_find_exact(KESTD_CAT_sdk_api, 4,
                                       "sdk api 18 cmd 26 status 0 func hal_brx_sdk_bridge_counter_unset"));
    EXPECT_EQ(0u, kq_sim_object_count("flow_counter"));

    // Nothing bound: the lookup's status, logged_exactly.
    kestd_log_clear();
    // Two lines come from one call: the lookup logs its own failure, and the clear logs again with
    // counter 0, as no id was found.
    EXPECT_EQ(21, hal_brx_sdk_bridge_counter_clear(handle_, fid, nullptr));
    EXPECT_EQ(1u, logged_exactly("ERR Counter id get for " + bridge + " failed: " + kq_status_str(21)));
    EXPECT_EQ(1u, logged_exactly("ERR Counter 0 clear for " + bridge + " failed: " + kq_status_str(21)));
    EXPECT_EQ(21, hal_brx_sdk_bridge_counter_get(handle_, fid, nullptr, &set));
    EXPECT_EQ(1u, logged_exactly("ERR Counter 0 get for " + bridge + " failed: " + kq_status_str(21)));

    // A failed bind (an injected one, or a bridge the chip does not have)
    // frees the counter it allocated; the output is 0.
    kq_sim_fault_set("kq_api_bridge_counter_bind_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE, 0);
    id = 5;
    // The allocation works and the bind fails with 13. The empty chip afterwards proves that the
    // wrapper took the counter back.
    EXPECT_EQ(13, hal_brx_sdk_bridge_counter_set(handle_, other, HAL_BRX_COUNTER_BRIDGE, &id));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(0u, kq_sim_object_count("flow_counter"));
    EXPECT_EQ(1u, logged_exactly("ERR Counter alloc/bind for " + other_bridge + " failed: " + kq_status_str(13)));
    // An id that no bridge of this test has, so here the model itself refuses the bind, with 21
    // and without a fault.
    const uint16_t missing = static_cast<uint16_t>(other + 100);
    id = 5;
    EXPECT_EQ(21, hal_brx_sdk_bridge_counter_set(handle_, missing, HAL_BRX_COUNTER_BRIDGE, &id));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(0u, kq_sim_object_count("flow_counter"));

    // A failed unbind still frees the counter (the SDK refuses while bound).
    ASSERT_EQ(0, hal_brx_sdk_bridge_counter_set(handle_, other, HAL_BRX_COUNTER_BRIDGE, nullptr));
    // The set above was given no output, which is allowed; the id of its counter is fetched
    // through the bridge.
    ASSERT_EQ(0, hal_brx_sdk_bridge_counter_id_get(handle_, other, &id));
    kq_sim_calls_clear();
    kq_sim_fault_set("kq_api_bridge_counter_bind_set", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_ONCE, 0);
    // The one-shot fault hits the unbind, so the binding is still there when the free follows.
    hal_brx_sdk_bridge_counter_unset(handle_, other, HAL_BRX_COUNTER_BRIDGE, &id);
    EXPECT_EQ(1u, logged_exactly("ERR Counter " + std::to_string(id) + " dealloc/unbind for " + other_bridge + " failed: " +
                         kq_status_str(8)));
    // The request for the free is checked and not the number of objects, since the SDK refuses it
    // while the counter is bound.
    ASSERT_EQ(1u, counter_calls_of("kq_api_flow_counter_set").size());
    EXPECT_EQ(13u, arg(counter_calls_of("kq_api_flow_counter_set")[0], "cmd"));

    EXPECT_EQ(0, hal_brx_sdk_bridges_counter_set());
    EXPECT_EQ(0, hal_brx_sdk_bridges_counter_clear());
}

// The use of an SDK table: in use, and in use plus free; a failed
// utilisation read is logged_exactly, a failed free-entry read is not.
TEST_F(CounterWrap, FetchCountersValue)
{
    // 10 and 20 places make the 30 expected below, since the table covers both kinds of flow
    // counter.
    kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS, 10);
    kq_sim_flow_counter_capacity_set(KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES, 20);
    kq_flow_counter_id_t ids[3] = {};
    for (kq_flow_counter_id_t &id : ids)
        ASSERT_EQ(0, hal_brx_sdk_flow_counter_set(handle_, HAL_BRX_COUNTER_ECMP, &id, nullptr));
    uint32_t vals[2] = {9, 9};
    EXPECT_EQ(0, hal_brx_sdk_fetch_counters_val(vals, KQ_RM_SDK_TABLE_TYPE_FLOW_COUNTER));
    EXPECT_EQ(3u, vals[0]);
    // 3 in use plus 27 free.
    EXPECT_EQ(30u, vals[1]);

    kestd_log_clear();
    kq_sim_fault_set("kq_api_rm_sdk_table_utilization_get", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_ONCE, 0);
    // The fault hits the first of two reads, and both outputs are set to 0 in place of the old
    // figures.
    EXPECT_EQ(8, hal_brx_sdk_fetch_counters_val(vals, KQ_RM_SDK_TABLE_TYPE_FLOW_COUNTER));
    EXPECT_EQ(0u, vals[0] + vals[1]);
    EXPECT_EQ(1u, logged_exactly(std::string("ERR kq_api_rm_sdk_table_utilization_get Failed, err ") + kq_status_str(8)));
    kq_sim_fault_set("kq_api_rm_free_entries_by_type_get", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_ONCE, 0);
    vals[0] = vals[1] = 9;
    // Now the first read works and the second fails. Both values must be 0, so the 3 already read
    // is not handed out as half a result.
    EXPECT_EQ(8, hal_brx_sdk_fetch_counters_val(vals, KQ_RM_SDK_TABLE_TYPE_FLOW_COUNTER));
    EXPECT_EQ(0u, vals[0] + vals[1]);
    // The log was not emptied since the first failure, so this one line is that of the utilisation
    // read.
    EXPECT_EQ(1u, kestd_log_count());
    for (kq_flow_counter_id_t id : ids)
        hal_brx_sdk_flow_counter_unset(handle_, HAL_BRX_COUNTER_ECMP, id);
}

// The print: a rule, the header, each of the 13 rows after a rule, a closing
// rule.
TEST_F(CounterWrap, UsagePrintShape)
{
    testsupport::captured cap;
    FILE *out = cap.out();
    hal_brx_counter_usage_print(out);
    std::istringstream text(cap.text());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    const std::string rule(106, '-');
    // 2 for the first rule and the header, 2 for each of the 13 rows and 1 for the closing rule:
    // 29 lines.
    ASSERT_EQ(2u + 2 * 13 + 1, lines.size());
    // One rule at the top, one before each of the 13 rows and one at the end.
    EXPECT_EQ(15, std::count(lines.begin(), lines.end(), rule));
    EXPECT_EQ(rule, lines[0]);
    char header[128];
    std::snprintf(header, sizeof header, "%-40s %-10s %-10s %-10s %-12s %-10s %-10s", "Counter Type", "Currrent",
                  "High", "Add", "Add Failed", "Del", "Del Failed");
    EXPECT_EQ(header, lines[1]);
    const char *first[] = {"ACL FLow Counter Packets and Bytes", "Counter Other", "Total Counters"};
    EXPECT_EQ(0u, lines[3].rfind(first[0], 0));
    EXPECT_EQ(0u, lines[2 + 2 * 11 + 1].rfind(first[1], 0));
    EXPECT_EQ(0u, lines[2 + 2 * 12 + 1].rfind(first[2], 0));
    for (size_t i = 2; i + 1 < lines.size(); i += 2)
        EXPECT_EQ(rule, lines[i]);
    EXPECT_EQ(rule, lines.back());
}

}  // namespace
