// ACL counters: a region's flow counters in bulk batches, the statistics
// pull (slot 146) with its bounded wait for each batch's done event, the
// policer drops, and the small operations around them.
#include <sys/select.h>

#include <kq_api_bulk_counter.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/datapath/hal_brx_datapath_init_params.h"
#include "backend/brx/port/hal_brx_port_bulk.h"
#include "tests/acl/acl_fixture.h"
#include "tests/acl/flx_fixture.h"

namespace slot = hal_brx::slot;

namespace acl {
namespace {

// ---- a region descriptor of its own, for the batch set-up ----------------------

struct loose_region {
    // Members are initialised in the order of declaration, so desc has to stay above r, which is
    // read out of it.
    hal_brx_flx_chain_desc *desc = hal_brx_flx_chain_desc_alloc(nullptr, 0);
    // Borrowed from the chain descriptor; freeing desc in the destructor is the only release made
    // here.
    hal_brx_flx_region_desc *r = desc->region_desc;
    explicit loose_region(uint32_t size) { r->size = size; }
    ~loose_region() { hal_brx_flx_chain_desc_free(desc); }
};

// ---- the select seam -----------------------------------------------------------

// What the fake select does on each call: advance the test clock, post
// events, then answer from a real select that does not wait.
struct wait_script {
    // Microseconds. A value of 3000000 uses up the whole 3 second wait in one call.
    uint64_t advance_us = 0;       // added to the clock before answering
    // One event is posted per call and the number counts down, so a value of 1 affects the first
    // call alone.
    uint32_t foreign_events = 0;   // events of another bulk user posted first
    // Takes effect once no foreign events are left, because a call that posts one returns before
    // reaching this step.
    bool release_held = false;     // the held ACL done events are posted
    // Whole seconds, with -1 for a call that passed no timeout at all.
    std::vector<long> seconds_left;  // the time left each call was given
};
// Has to point at a live script for as long as fake_select is installed, since the fake reads it
// without a null test.
wait_script *script;

// Stands in for select in the wait for a done event. Time moves only by what the script says, so a
// 3 second timeout is tested without waiting for it.
int fake_select(int nfds, fd_set *rd, fd_set *wr, fd_set *ex, timeval *left)
{
    // Noted before the clock moves, so it is the time the caller believed it had left.
    script->seconds_left.push_back(left ? left->tv_sec : -1);
    kestd_clock_advance_us(script->advance_us);
    if (script->foreign_events) {
        --script->foreign_events;
        // The event carries the port reader's cookie, by which the ACL wait can tell that it is
        // not its own and must go on waiting.
        const kq_bulk_cntr_done_event_t ev{0, 0, 77, HAL_BRX_BULK_PORT_COOKIE, 0};
        const kq_sim_event_t sim{0, 0, 0, &ev, sizeof ev, nullptr, 0};
        kq_sim_event_inject(KQ_TRAP_ID_BULK_COUNTER_DONE_EVENT, 0, &sim);
        return ::select(nfds, rd, wr, ex, left);
    }
    if (script->release_held)
        kq_sim_bulk_done_release();
    // A zero timeout makes select poll. With nothing posted it returns 0, which the caller sees as
    // an expired wait.
    timeval none{0, 0};
    return ::select(nfds, rd, wr, ex, &none);
}

// Shared steps for the counter tests: install a container of drop rules through the slots, pull
// its statistics, and reach the region and counter ids behind a rule.
class counters : public acl_switch {
protected:
    void SetUp() override
    {
        acl_switch::SetUp();
        // The clock stands still from here on unless a test advances it, so the wait limits do not
        // depend on the speed of the machine.
        kestd_clock_set_manual(1000000);
    }
    void pull(hal_acl_table *c) { hal_brx::backend_slot<slot::acl_pull_stats>(handle_)(handle_, c); }
    // The slot takes no container: what it tells is one state for the whole backend.
    uint8_t pending() { return hal_brx::backend_slot<slot::flx_acl_bulk_trans_pending>(handle_)(); }

    // An installed container of n drop rules in one region (direction 0).
    hal_acl_table *installed(flx_container &box, int n)
    {
        for (int i = 0; i < n; ++i)
            box.rule().action_flags = HAL_ACL_ACTION_DROP;
        // Classify has to come before install, since it makes the records and entry counts that
        // install works from.
        hal_acl_table *c = box.classified();
        // Install answers 1 for success. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value.
        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, c, nullptr));
        return c;
    }
    static hal_brx_flx_region_desc *region_of(flx_container &box)
    {
        // Valid once the container has been classified; before that the table has no backend
        // record to follow.
        return hal_brx_flx_table_backend_get(&box.table(0))
            ->chains[HAL_BRX_IPTABLES_FILTER][HAL_BRX_HOOK_FORWARD]
            ->desc[0]
            ->region_desc;
    }
    // Index i is the order in which the rules were made, in the filter table, because the fixture
    // lists them in that order.
    static hal_acl_rule *rule_at(hal_acl_table *c, size_t i) { return static_cast<hal_acl_rule *>(c[0].rules.a[i]); }
    static kq_flow_counter_id_t counter_of(hal_acl_table *c, size_t i)
    {
        return flx_container::rbe(*rule_at(c, i))->counter_id;
    }
    void cleanup(hal_acl_table *c) { EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, c)); }
};

TEST_F(counters, RegionSizesGiveBatchesOf64WithAShortLastBuffer)
{
    isolated([&] {
        ASSERT_TRUE(up());
        struct row {
            uint32_t size;
            uint32_t batches;
            std::vector<std::string> buffers;  // count of each buffer
        };
        // The number of batches is the size divided by 64, rounded up: 65 gives buffers of 64 and
        // 1, and 130 gives 64, 64 and 2. An empty region succeeds with no batch and no result
        // storage.
        const row rows[] = {{0, 0, {}}, {64, 1, {"64"}}, {65, 2, {"64", "1"}}, {130, 3, {"64", "64", "2"}}};
        for (const row &c : rows) {
            SCOPED_TRACE(c.size);
            // Taken before the region is set up, so the difference further down is what this
            // region alone allocated.
            const size_t counters_before = kq_sim_object_count("flow_counter");
            const size_t from = kq_sim_call_count();
            loose_region region(c.size);
            ASSERT_EQ(0, hal_brx_region_desc_bulk_counter_init(handle_, region.r));
            EXPECT_EQ(c.batches, region.r->counters.batches);
            EXPECT_EQ(c.size != 0, region.r->counters.results != nullptr);
            std::vector<std::string> buffers;
            for (const kq_sim_call_t &call : calls_since(from, "kq_api_bulk_counter_buffer_set")) {
                buffers.push_back(*call_arg(call, "count"));
                EXPECT_EQ("0x20000000", *call_arg(call, "cookie"));
            }
            EXPECT_EQ(c.buffers, buffers);
            // A short last buffer does not mean fewer counters: size 65 reads 65 of them but
            // allocates 2 * 64 = 128.
            EXPECT_EQ(counters_before + 64 * c.batches, kq_sim_object_count("flow_counter")) << "64 counters a batch";
            for (uint32_t i = 1; i < c.batches; ++i)
                EXPECT_NE(region.r->counters.bases[i - 1], region.r->counters.bases[i]);

            // Deinit gives back the whole batches, including counters that no buffer covered, and
            // sets the batch count to 0.
            EXPECT_EQ(0, hal_brx_region_desc_bulk_counter_deinit(handle_, region.r));
            EXPECT_EQ(counters_before, kq_sim_object_count("flow_counter"));
            EXPECT_EQ(0u, kq_sim_bulk_buffer_count());
            EXPECT_EQ(0u, region.r->counters.batches);
        }
    });
}

TEST_F(counters, AFailedBatchReleasesItsCountersAndTheBatchesBefore)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const size_t counters_before = kq_sim_object_count("flow_counter");
        loose_region region(100);
        // A region of 100 needs buffers of 64 and 36. Refusing the second call leaves one complete
        // batch, and one that has counters but no buffer, to be undone.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bulk_counter_buffer_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 2));
        // The SDK's own status is handed back to the caller, not a general error code.
        EXPECT_EQ(KQ_STATUS_NO_RESOURCES, hal_brx_region_desc_bulk_counter_init(handle_, region.r));
        EXPECT_TRUE(logged(std::string("ERR  kq_api_bulk_counter_buffer_set failed with: ") +
                           kq_status_str(KQ_STATUS_NO_RESOURCES)));
        EXPECT_EQ(counters_before, kq_sim_object_count("flow_counter"));
        EXPECT_EQ(0u, kq_sim_bulk_buffer_count());
        EXPECT_EQ(nullptr, region.r->counters.results) << "pulls and deinit pass the region by";
        // Deinit after a failed init has to succeed with nothing to do, so a caller may run its
        // normal teardown on either outcome.
        EXPECT_EQ(0, hal_brx_region_desc_bulk_counter_deinit(handle_, region.r));
    });
}

// An install whose region counters the chip refuses a buffer for, and then
// the release of that batch's counters: the install answers failure, and the
// install sent again leaves the chip as an install never refused (the kept
// batch is released first, not left named by nothing).
TEST_F(counters, ABatchWhoseReleaseIsRefusedIsReleasedByTheInstallSentAgain)
{
    isolated([&] {
        ASSERT_TRUE(up());
        auto install = [&](hal_acl_table *c) {
            return hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, c, nullptr);
        };
        std::vector<std::string> made;
        {
            flx_container box(handle_);
            box.rule().action_flags = HAL_ACL_ACTION_DROP;
            hal_acl_table *c = box.classified();
            ASSERT_EQ(1, install(c));
            // The picture of the simulated chip after an undisturbed install is the reference for
            // the comparison at the end.
            made = kq_sim_picture();
            // The chip has to be emptied again, or the objects of this first container would be
            // part of the later picture.
            cleanup(c);
        }
        {
            flx_container box(handle_);
            box.rule().action_flags = HAL_ACL_ACTION_DROP;
            // Two refusals are set up together: the buffer fails, and then the release of the
            // counters that were allocated for it fails as well.
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_bulk_counter_buffer_set", KQ_STATUS_NO_RESOURCES,
                                          KQ_SIM_FAULT_ONCE, 0));
            // The batch's create is the first call, its release the second.
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_bulk_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
            EXPECT_EQ(0, install(box.classified()));
            // Proves that both refusals were really met. Without this check the test could pass
            // without ever reaching the case it is about.
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
        }
        // The daemon sends the install again: the container classified anew.
        flx_container box(handle_);
        box.rule().action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_table *c = box.classified();
        EXPECT_EQ(1, install(c));
        // A counter batch left behind by the refused install would be an extra object here and
        // make the pictures differ.
        EXPECT_EQ(made, kq_sim_picture());
        cleanup(c);
    });
}

TEST_F(counters, PullCreditsTheDifferenceSinceTheLastPull)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_table *c = installed(box, 2);
        ASSERT_NE(0u, counter_of(c, 0));
        // A batch is one run of ids and the rules take them in order, so the position of a rule
        // gives its place in the results of the bulk read.
        ASSERT_EQ(counter_of(c, 0) + 1, counter_of(c, 1)) << "consecutive counters in rule order";
        ASSERT_EQ(0, kq_sim_flow_counter_hit(counter_of(c, 0), 10, 1000));
        ASSERT_EQ(0, kq_sim_flow_counter_hit(counter_of(c, 1), 3, 300));
        const size_t from = kq_sim_call_count();
        pull(c);
        EXPECT_EQ(1u, calls_since(from, "kq_api_bulk_counter_transaction_set").size()) << "one transaction a batch";
        EXPECT_EQ(10u, rule_at(c, 0)->packets);
        EXPECT_EQ(1000u, rule_at(c, 0)->bytes);
        EXPECT_EQ(3u, rule_at(c, 1)->packets);

        // Ten packets were credited before and five arrive now. The pull has to add 5 and must not
        // derive the difference from the daemon's total, which is about to be cleared.
        ASSERT_EQ(0, kq_sim_flow_counter_hit(counter_of(c, 0), 5, 500));
        // The daemon cleared its total meanwhile: only the new traffic is added.
        rule_at(c, 0)->packets = 0;
        rule_at(c, 0)->bytes = 0;
        pull(c);
        EXPECT_EQ(5u, rule_at(c, 0)->packets);
        EXPECT_EQ(500u, rule_at(c, 0)->bytes);
        // A rule without new traffic has a difference of 0 and keeps its total.
        EXPECT_EQ(3u, rule_at(c, 1)->packets);
        EXPECT_FALSE(pending());

        // A region whose stored rules do not match its size credits nothing.
        hal_brx_flx_region_desc *region = region_of(box);
        ASSERT_EQ(0, kq_sim_flow_counter_hit(counter_of(c, 1), 1, 100));
        // Drops one stored rule from the count, giving 1 rule for a size of 2. Results are matched
        // to rules by position, so with unequal numbers nothing may be credited.
        --region->rules.n;
        pull(c);
        // Restored before cleanup, which needs the true number of rules.
        ++region->rules.n;
        EXPECT_TRUE(logged("ERR region size (2) and num_rules (1) mismatch for chain[iptables_filter][forward]"));
        EXPECT_EQ(3u, rule_at(c, 1)->packets);
        // A null container has to be tolerated; the check is simply that the call returns.
        pull(NULL);
        cleanup(c);
    });
}

TEST_F(counters, APortTransactionOutstandingSkipsTheReadAndCountsTheSkips)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_table *c = installed(box, 1);
        // Marks a port bulk read as outstanding. The ACL pull then has to step back instead of
        // starting a transaction of its own.
        bulk_cntr_buffer.busy_mask = 1;
        const size_t from = kq_sim_call_count();
        const std::string text = "ERR Some asynchronous bulk transaction is already ongoing. Skipped flex acl bulk "
                                 "stats 5 consecutive iterations.";
        for (int i = 1; i <= 10; ++i) {
            pull(c);
            EXPECT_TRUE(pending());
            // The message appears on each fifth skip in a row: none for pulls 1 to 4, one line
            // from pull 5 and a second at pull 10.
            EXPECT_EQ(i < 5 ? 0u : i < 10 ? 1u : 2u, kestd_log_find_exact(-1, -1, text.c_str())) << "pull " << i;
        }
        EXPECT_TRUE(calls_since(from, "kq_api_bulk_counter_transaction_set").empty());
        bulk_cntr_buffer.busy_mask = 0;
        pull(c);
        EXPECT_FALSE(pending());
        // A read that goes through resets the skip count, so the message speaks of consecutive
        // skips and not of a running total.
        EXPECT_EQ(0u, region_of(box)->counters.skips[0]);
        cleanup(c);
    });
}

// How the wait for a batch's done event ends.
TEST_F(counters, TheDoneEventWait)
{
    isolated([&] {
        ASSERT_TRUE(up());
        struct row {
            const char *what;
            int mode;
            uint32_t status;
            // Added to the buffer id in the done event, so 1 makes the event name a buffer that is
            // not the one being read.
            int64_t id_delta;
            wait_script wait;
            bool credited;
            const char *error;  // logged, or nullptr
            // Set for the rows in which time runs out: the transaction is then still open and has
            // to be disabled. An event with a wrong id or status ends the read without that step.
            bool disabled;
            std::vector<long> seconds_left;
        };
        // In the row that succeeds, the first wait starts with 3 seconds, a foreign event arrives
        // after 1, and the second wait gets the remaining 2. In the last row the foreign event
        // arrives when all 3 seconds are gone, so there is no second wait and the log shows that
        // event's cookie.
        const row rows[] = {
            {"another buffer's id", KQ_SIM_BULK_DONE_POST, 0, 1, {}, false,
             "ERR Error in ACL Bulk done event trap status: 0, buffer_id: ", false, {3}},
            {"a failed status", KQ_SIM_BULK_DONE_POST, 5, 0, {}, false,
             "ERR Error in ACL Bulk done event trap status: 5, buffer_id: ", false, {3}},
            {"no event within 3 seconds", KQ_SIM_BULK_DONE_LOSE, 0, 0, {3000000, 0, false, {}}, false,
             "ERR ACL Bulk done event trap not received within 3sec threshold, received cookie: 0", true, {3}},
            {"another user's event first, then ours", KQ_SIM_BULK_DONE_HOLD, 0, 0, {1000000, 1, true, {}}, true,
             nullptr, false, {3, 2}},
            {"another user's event at 3 seconds", KQ_SIM_BULK_DONE_HOLD, 0, 0, {3000000, 1, false, {}}, false,
             "ERR ACL Bulk done event trap not received within 3sec threshold, received cookie: 268435457", true,
             {3}},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            flx_container box(handle_);
            hal_acl_table *c = installed(box, 1);
            ASSERT_EQ(0, kq_sim_flow_counter_hit(counter_of(c, 0), 7, 700));
            ASSERT_EQ(0, kq_sim_bulk_done_mode_set(r.mode, r.status, r.id_delta));
            // A copy, because the fake counts down the foreign events and records the times, while
            // the rows are const.
            wait_script w = r.wait;
            script = &w;
            // Installed after the container and taken out right after the pull, so the fake
            // answers for this one read alone.
            hal_brx_flx_bulk_select = fake_select;
            kestd_log_clear();
            const size_t from = kq_sim_call_count();
            pull(c);
            hal_brx_flx_bulk_select = ::select;
            EXPECT_EQ(r.credited ? 7u : 0u, rule_at(c, 0)->packets);
            if (r.error) {
                EXPECT_TRUE(logged_containing(r.error));
            }
            size_t n11 = 0;
            // Counts the transaction calls with command 11, the one expected when a read is given
            // up after its time ran out.
            for (const kq_sim_call_t &call : calls_since(from, "kq_api_bulk_counter_transaction_set"))
                n11 += call_arg_num(call, "cmd") == 11u;
            EXPECT_EQ(r.disabled ? 1u : 0u, n11);
            EXPECT_EQ(r.seconds_left, w.seconds_left);
            // Done events still held are let go now, after the wait has ended. They arrive late,
            // and the pull below must still come out right.
            kq_sim_bulk_done_release();
            kq_sim_bulk_done_mode_set(KQ_SIM_BULK_DONE_POST, 0, 0);
            // What a failed read leaves to the next pull: the totals catch up.
            pull(c);
            // Holds for both outcomes: a row credited before gains 0 here, and a row whose read
            // failed gets its 7 now. A failed read must therefore not move the base of the
            // difference.
            EXPECT_EQ(7u, rule_at(c, 0)->packets);
            cleanup(c);
        }
    });
}

// A refused receive leaves the read's done event on the channel; the read is
// given up, and a later read (here of the next container's buffer) must not
// take that stale event for its own.
TEST_F(counters, ARefusedReceiveLeavesTheNextPullWhole)
{
    isolated([&] {
        ASSERT_TRUE(up());
        {
            flx_container box(handle_);
            hal_acl_table *c = installed(box, 1);
            ASSERT_EQ(0, kq_sim_flow_counter_hit(counter_of(c, 0), 7, 700));
            // Refuses the first receive alone, so the second container's pull runs undisturbed
            // apart from what this read left behind.
            ASSERT_EQ(0, kq_sim_fault_set("kq_lib_host_ifc_recv", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
            pull(c);
            EXPECT_TRUE(logged_containing("ERR kq_lib_host_ifc_recv failed with"));
            EXPECT_EQ(0u, rule_at(c, 0)->packets);
            cleanup(c);
        }
        // The first pull logged an error on purpose; the check below has to see the second pull's
        // messages only.
        kestd_log_clear();
        flx_container box(handle_);
        hal_acl_table *c = installed(box, 1);
        ASSERT_EQ(0, kq_sim_flow_counter_hit(counter_of(c, 0), 3, 300));
        pull(c);
        // Taking the old event for its own would show as a done event error, since that event
        // belongs to the earlier read.
        EXPECT_FALSE(logged_containing("ERR Error in ACL Bulk done event trap"));
        EXPECT_EQ(3u, rule_at(c, 0)->packets);
        EXPECT_EQ(300u, rule_at(c, 0)->bytes);
        cleanup(c);
    });
}

TEST_F(counters, PolicerPullAddsTheDropsSinceTheDaemonsBase)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        // Built here and not through installed(), which makes plain drop rules that have no
        // policer.
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_POLICE;
        r.action.police = {1, 0, 1000, 100, 3, 0};
        hal_acl_table *c = box.classified();
        ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, c, nullptr));
        hal_brx_flx_rule_be *rbe = flx_container::rbe(r);
        ASSERT_NE(HAL_BRX_ACL_POLICER_NONE, rbe->policer_id);
        kq_sim_policer_drops_set(rbe->policer_id, 40);
        // The policer stands at 40 drops and the daemon's base is 10, so 40 - 10 = 30 go to the
        // total. The raw 40 is kept in policer_drops, and the pull sets the base and the reserved
        // field to 0.
        r.policer_drop_base = 10;
        r.policer_reserved = 9;
        pull(c);
        EXPECT_EQ(30u, r.policer_drop_total);
        EXPECT_EQ(40u, r.policer_drops);
        EXPECT_EQ(0u, r.policer_drop_base);
        EXPECT_EQ(0u, r.policer_reserved);

        // The real id is kept aside because cleanup needs it to release the policer.
        const uint64_t id = rbe->policer_id;
        // 0x7777 is 30583 in decimal, the form in which the message prints it. An unknown policer
        // is reported and leaves the total as it was.
        rbe->policer_id = 0x7777;
        pull(c);
        EXPECT_TRUE(logged("ERR Policer-id 30583 not found"));
        EXPECT_EQ(30u, r.policer_drop_total);
        rbe->policer_id = id;
        cleanup(c);
    });
}

TEST_F(counters, FeaturesAndTheHeavyTcamStatus)
{
    isolated([&] {
        ASSERT_TRUE(up());
        EXPECT_EQ(0u, hal_brx::backend_slot<slot::acl_get_features>(handle_)(handle_));
        // The two ACL profiles count as heavy. The ipmc-heavy row shows that the word heavy is not
        // enough, and an empty file counts as not heavy.
        const std::pair<const char *, uint8_t> rows[] = {{"acl-heavy", 1},  {"ip-acl-heavy", 1}, {"ipmc-heavy", 0},
                                                         {"performant", 0}, {"ipmc-max", 0},     {"disabled", 0},
                                                         {nullptr, 0}};
        for (const auto &[profile, heavy] : rows) {
            SCOPED_TRACE(profile ? profile : "no profile");
            // The file is rewritten for each row with the backend already up, so the status has to
            // follow the file at the time of the call and not a value kept from start.
            file(HAL_BRX_TCAM_PROFILE_CONF, profile ? std::string("tcam_resource/profile = ") + profile + "\n" : "");
            EXPECT_EQ(heavy, hal_brx::backend_slot<slot::acl_get_acl_heavy_tcam_status>(handle_)(handle_));
        }
    });
}

} // namespace
} // namespace acl
