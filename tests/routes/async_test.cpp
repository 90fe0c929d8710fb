// The asynchronous route mode: cookies on every route call, acknowledgements
// from the completion poll, and what is installed (routes, resync jobs).
#include <cstdlib>
#include <string>
#include <vector>

#include <kq_sim_objects.h>

#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "backend/brx/l3/hal_brx_l3_route_async.h"
#include "backend/brx/nexthop/hal_brx_ecmp_pending.h"
#include "backend/brx/core/hal_brx_kestd_conf.h"
#include "tests/routes/routes_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/whole_switch.h"

namespace slot = hal_brx::slot;

namespace routes {
namespace {

class async_routes : public routes_switch {
protected:
    void up_async()
    {
        file(HAL_BRX_KESTD_CONF, "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n");
        up_with_svi();
        ASSERT_TRUE(hal_brx::backend_slot<slot::l3_async_route_mode_enabled>(handle_)(handle_));
    }
    uint64_t chip_cookie(const hal_route &r)
    {
        kq_uc_route_data_t d{};
        EXPECT_TRUE(in_chip(r, &d));
        return d.cookie;
    }
    bool installed(hal_route &r) { return hal_brx::backend_slot<slot::l3_route_hw_installed>(handle_)(handle_, &r); }
    void ack(uint64_t cookie)
    {
        kq_sim_uc_route_complete(cookie);
        hal_brx_async_rt_completion_info_get_cb(nullptr);
    }
    uint64_t acked()
    {
        uint64_t c = 0, a = 0;
        uint32_t v = 0, av = 0;
        hal_brx_l3_async_rt_get_cookie(handle_, &c, &v, &a, &av);
        return a;
    }
};

TEST_F(async_routes, CookiesReachTheChipAndRoutesWaitForTheirAcknowledgement)
{
    isolated([&] {
        up_async();
        hal_route &a = route("10.1.0.0", 16);
        hal_route &b = route("10.2.0.0", 16);
        hal_route &c = connected("10.3.0.0", 16);
        for (hal_route *r : {&a, &b, &c})
            ASSERT_EQ(1, add(*r));
        EXPECT_EQ(1u, chip_cookie(a));
        EXPECT_EQ(2u, chip_cookie(b));
        EXPECT_EQ(3u, chip_cookie(c));
        EXPECT_EQ(HAL_BRX_L3_ASYNC_MODE_ASYNC, hal_brx_l3_async_rt_get_last_op_mode(handle_));
        EXPECT_EQ(HAL_BRX_L3_ASYNC_MODE_ASYNC, entry(c)->last_op_mode);
        EXPECT_EQ(3u, hal_brx::l3::cookies_of(entry(c))->create_cookie);

        EXPECT_FALSE(installed(b));
        ack(2);
        EXPECT_EQ(2u, acked());
        EXPECT_TRUE(installed(a));
        EXPECT_TRUE(installed(b));
        EXPECT_FALSE(installed(c));

        // A re-programmed route waits for its new cookie, not its first.
        hal_route &b2 = connected("10.2.0.0", 16);
        ASSERT_EQ(1, update(b2, b));
        EXPECT_EQ(4u, chip_cookie(b2));
        EXPECT_EQ(2u, hal_brx::l3::cookies_of(entry(b2))->create_cookie);
        EXPECT_EQ(4u, hal_brx::l3::cookies_of(entry(b2))->update_cookie);
        EXPECT_FALSE(installed(b2));
        ack(4);
        EXPECT_TRUE(installed(b2));
        EXPECT_TRUE(installed(c));

        // A route the cache does not hold is not installed.
        hal_route &none = route("10.9.0.0", 16);
        EXPECT_FALSE(installed(none));
    });
}

TEST_F(async_routes, AcknowledgementsOnlyGoBackAfterTheIssuerWrapped)
{
    isolated([&] {
        up_async();
        hal_brx_l3_async_rt_set_ack_cookie(handle_, 10);
        hal_brx_l3_async_rt_set_ack_cookie(handle_, 3);
        EXPECT_EQ(10u, acked());

        data()->async.last_route_cookie = UINT64_MAX;
        hal_route &r = route("10.1.0.0", 16);
        ASSERT_EQ(1, add(r));
        EXPECT_EQ(1u, chip_cookie(r));
        EXPECT_EQ(1u, hal_brx::l3::cookies_of(entry(r))->create_ver);
        // Version 1 is newer than anything acknowledged in version 0.
        EXPECT_FALSE(installed(r));
        hal_brx_l3_async_rt_set_ack_cookie(handle_, 1);
        uint64_t c = 0, a = 0;
        uint32_t v = 0, av = 0;
        hal_brx_l3_async_rt_get_cookie(handle_, &c, &v, &a, &av);
        // The cookie handed out last, in the version the wrap began.
        EXPECT_EQ(1u, c);
        EXPECT_EQ(1u, v);
        EXPECT_EQ(1u, a);
        EXPECT_EQ(1u, av);
        EXPECT_TRUE(installed(r));
    });
}

TEST_F(async_routes, ResyncJobsComeBackOnePerPollInQueueOrder)
{
    isolated([&] {
        up_async();
        hal_route &r = route("10.1.0.0", 16);
        ASSERT_EQ(1, add(r));
        int *first = static_cast<int *>(std::malloc(sizeof(int)));
        int *second = static_cast<int *>(std::malloc(sizeof(int)));
        hal_brx::backend_slot<slot::l3_insert_pending_resync_job>(handle_)(handle_, first);
        hal_brx::backend_slot<slot::l3_insert_pending_resync_job>(handle_)(handle_, second);
        void *got = nullptr;
        EXPECT_FALSE(hal_brx::backend_slot<slot::l3_poll_pending_resync_job>(handle_)(handle_, &got));
        EXPECT_FALSE(hal_brx::backend_slot<slot::l3_poll_pending_resync_job>(handle_)(handle_, nullptr));
        EXPECT_TRUE(logged("resync job NULL"));
        ack(1);
        ASSERT_TRUE(hal_brx::backend_slot<slot::l3_poll_pending_resync_job>(handle_)(handle_, &got));
        EXPECT_EQ(first, got);
        ASSERT_TRUE(hal_brx::backend_slot<slot::l3_poll_pending_resync_job>(handle_)(handle_, &got));
        EXPECT_EQ(second, got);
        EXPECT_FALSE(hal_brx::backend_slot<slot::l3_poll_pending_resync_job>(handle_)(handle_, &got));
        std::free(first);
        std::free(second);
    });
}

TEST_F(async_routes, StatusesDecideTheCompletionModeAndThePoll)
{
    isolated([&] {
        up_async();
        hal_route &a = route("10.1.0.0", 16);
        ASSERT_EQ(1, add(a));
        // A call that completed at once (status 0) switches the mode to SYNC:
        // the poll then has nothing to ask.
        kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_SUCCESS, KQ_SIM_FAULT_ONCE, 0);
        hal_route &b = route("10.2.0.0", 16);
        ASSERT_EQ(1, add(b));
        EXPECT_EQ(HAL_BRX_L3_ASYNC_MODE_SYNC, hal_brx_l3_async_rt_get_last_op_mode(handle_));
        uint64_t syncs = 0;
        uint32_t transitions = 0;
        hal_brx_l3_async_rt_get_sync_stats(handle_, &syncs, &transitions);
        EXPECT_EQ(1u, syncs);
        EXPECT_EQ(1u, transitions);  // the first call already found ASYNC
        const size_t reads = kq_sim_call_count_of("kq_api_router_req_completion_info_get");
        hal_brx_async_rt_completion_info_get_cb(nullptr);
        EXPECT_EQ(reads, kq_sim_call_count_of("kq_api_router_req_completion_info_get"));
        // A status other than 0 and 37 passes through and changes no mode.
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, hal_brx_l3_async_rt_handle_status(handle_, KQ_STATUS_ENTRY_NOT_FOUND));
        EXPECT_EQ(HAL_BRX_L3_ASYNC_MODE_SYNC, hal_brx_l3_async_rt_get_last_op_mode(handle_));
        hal_route &c = route("10.3.0.0", 16);
        ASSERT_EQ(1, add(c));
        hal_brx_async_rt_completion_info_get_cb(nullptr);
        EXPECT_EQ(reads + 1, kq_sim_call_count_of("kq_api_router_req_completion_info_get"));
        // A failing read is logged; the next poll tries again.
        kq_sim_fault_set("kq_api_router_req_completion_info_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        hal_brx_async_rt_completion_info_get_cb(nullptr);
        EXPECT_TRUE(logged_containing("ERR Failed to get perodic completion info "));
    });
}

TEST_F(async_routes, ContainerOfAnUnacknowledgedRemovalWaitsForTheAcknowledgement)
{
    isolated([&] {
        up_async();
        ASSERT_EQ(1, svi_add(kBridge, 11));
        hal_route &r = route("20.1.0.0", 24);
        via_svi(r, "10.1.0.5");
        via_svi(r, "10.2.0.5", 0, 11);
        ASSERT_EQ(1, add(r));
        const uint32_t id = entry(r)->param;
        ack(1);
        ASSERT_EQ(1, remove(r));  // cookie 2, not yet acknowledged
        hal_brx_ecmp_id eid{};
        eid.sdk_id = id;
        ASSERT_NE(nullptr, hal_brx_ecmp_find_by_sdk_id(handle_, eid));
        EXPECT_TRUE(hal_brx::backend_slot<slot::l3_is_any_cleaup_pending>(handle_)(handle_));
        hal_brx_ecmp_poll_pending_del_job(nullptr);
        EXPECT_NE(nullptr, hal_brx_ecmp_find_by_sdk_id(handle_, eid));
        hal_brx_ecmp_id head{};
        ASSERT_TRUE(hal_brx_ecmp_pending_del_head_id(handle_, &head));
        EXPECT_EQ(id, head.sdk_id);
        ack(2);
        hal_brx_ecmp_poll_pending_del_job(nullptr);
        EXPECT_EQ(nullptr, hal_brx_ecmp_find_by_sdk_id(handle_, eid));
        EXPECT_FALSE(hal_brx_ecmp_pending_del_head_id(handle_, &head));
        uint32_t count = 0;
        kq_ecmp_id_t kid = id;
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_GET, &kid, nullptr, &count));
        EXPECT_FALSE(hal_brx::backend_slot<slot::l3_is_any_cleaup_pending>(handle_)(handle_));
    });
}

// A route write the chip refuses names a multipath container that no write
// the chip took ever named: while other routes wait for their
// acknowledgement the container still goes at once, so the add sent again
// leaves the chip as an add never refused, with no deletion waiting.
TEST_F(async_routes, AContainerOnlyARefusedWriteNamedGoesAtOnce)
{
    const std::string fault_free = root_ + "/fault-free.txt";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "fault-free");
        isolated([&] {
            up_async();
            ASSERT_EQ(1, svi_add(kBridge, 11));
            hal_route &waiting = route("20.2.0.0", 24);
            via_svi(waiting, "10.1.0.6");
            ASSERT_EQ(1, add(waiting));  // cookie 1, not acknowledged
            hal_route &r = route("20.1.0.0", 24);
            via_svi(r, "10.1.0.5");
            via_svi(r, "10.2.0.5", 0, 11);
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
                EXPECT_EQ(0, add(r));
                kq_sim_fault_clear(nullptr);
                hal_brx_ecmp_id head{};
                EXPECT_FALSE(hal_brx_ecmp_pending_del_head_id(handle_, &head)) << "nothing waits for a deletion";
            }
            ASSERT_EQ(1, add(r));
            if (!refused)
                testsupport::picture_keep(fault_free);
            else
                EXPECT_EQ(testsupport::picture_kept(fault_free), kq_sim_picture());
        });
    }
}

// Slot 307 for a daemon route whose backend slot is empty (a copy of the
// route the backend was given) finds the cache entry by its VRF's router and
// prefix, keeps it in the slot and answers from its cookie; the same prefix
// in another table, or in a table without a VRF, is not installed.
TEST_F(async_routes, ARouteWithAnEmptyBackendSlotIsFoundByItsKey)
{
    isolated([&] {
        up_async();
        constexpr uint32_t kTable = 1001;
        uint32_t vrid = 0;
        ASSERT_EQ(1, hal_brx_get_vrid(handle_, kTable, &vrid));
        ASSERT_NE(vrid, hal_brx_default_vrid(handle_)) << "a VRF other than the default";
        ASSERT_EQ(1, svi_add(kBridge, 11, kTable));
        hal_route &r = route("20.1.0.0", 24, kTable);
        via_svi(r, "10.2.0.5", 0, 11);
        ASSERT_EQ(1, add(r));
        const hal_brx_route_cache_entry *e = entry(r);
        ASSERT_NE(nullptr, e);

        const struct {
            const char *what;
            uint32_t table;
            const hal_brx_route_cache_entry *found;  // what the slot keeps
        } cases[] = {{"its own table", kTable, e},
                     {"the default table", 0, nullptr},
                     {"a table without a VRF", 5000, nullptr}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            hal_route &copy = route("20.1.0.0", 24, c.table);
            EXPECT_FALSE(installed(copy)) << "not acknowledged yet, or not in the cache";
            EXPECT_EQ(c.found, copy.backend_data);
        }
        ack(1);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            hal_route &copy = route("20.1.0.0", 24, c.table);
            EXPECT_EQ(c.found != nullptr, installed(copy));
        }
    });
}

// ---- across a bring-up again -------------------------------------------------

constexpr const char *kAsyncConf = "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n";
constexpr const char *kSyncConf = "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 0\n";

struct again_case {
    const char *name;
    bool first;      // the mode of the first bring-up
    bool rounds[3];  // and of each bring-up again
};
void PrintTo(const again_case &c, std::ostream *os) { *os << c.name; }

class async_routes_again : public sim_switch, public ::testing::WithParamInterface<again_case> {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports(true);
    }
    void mode(bool async) { file(HAL_BRX_KESTD_CONF, async ? kAsyncConf : kSyncConf); }
    // The SDK completes every route call issued so far, and the completion
    // poll reads it.
    static void ack_all(hal_brx_backend *h)
    {
        uint64_t cookie = 0, acked = 0;
        uint32_t ver = 0, acked_ver = 0;
        hal_brx_l3_async_rt_get_cookie(h, &cookie, &ver, &acked, &acked_ver);
        kq_sim_uc_route_complete(cookie);
        hal_brx_async_rt_completion_info_get_cb(nullptr);
    }

    // The whole switch on the case's board brought up in the case's first
    // mode, then three rounds: before each end, with the mode on, the route
    // over two gateways is removed (its container, made in the mode, waits
    // for the removal's acknowledgement) and a resync job is queued; the SDK
    // acknowledges before the end (`across` false) or only after the bring-up
    // again (`across` true); then the main loop's jobs run, slot 306 must
    // answer false and slot 310 hand the job back, and the route is added
    // again where the mode is on.  Answers the chip's picture of each round.
    std::vector<std::string> rounds(bool across)
    {
        const again_case &c = GetParam();
        std::vector<std::string> pictures;
        mode(c.first);
        kestd_clock_set_manual(1000ull * 1000 * 1000);
        hal_brx_backend *h = bring_up(1);
        EXPECT_NE(h, nullptr);
        if (!h)
            return pictures;
        testsupport::whole_switch sw;
        EXPECT_TRUE(sw.build(h)) << sw.failed;
        const size_t containers = kq_sim_object_count("ecmp");
        bool on = c.first, present = true;
        bool waits = on;  // the route's container was made in the mode
        auto finish = [&](int *job) {
            ack_all(h);
            kestd_poll_advance_us(4000000);
            EXPECT_FALSE(hal_brx::backend_slot<slot::l3_is_any_cleaup_pending>(h)(h));
            EXPECT_EQ(kq_sim_object_count("ecmp"), containers - 1);
            void *got = nullptr;
            EXPECT_TRUE(hal_brx::backend_slot<slot::l3_poll_pending_resync_job>(h)(h, &got));
            EXPECT_EQ(got, job);
            std::free(got);
        };
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round + 1));
            int *job = nullptr;
            if (on && present) {
                EXPECT_EQ(1, hal_brx::backend_slot<slot::route_remove>(h)(h, &sw.routes[1]));
                EXPECT_EQ(waits, hal_brx::backend_slot<slot::l3_is_any_cleaup_pending>(h)(h));
                present = false;
                job = static_cast<int *>(std::malloc(sizeof(int)));
                hal_brx::backend_slot<slot::l3_insert_pending_resync_job>(h)(h, job);
                if (!across)
                    finish(job);
            }
            EXPECT_EQ(sw.end(), 1);
            mode(c.rounds[round]);
            EXPECT_EQ(sw.again(), 1);
            on = c.rounds[round];
            EXPECT_EQ(on, hal_brx::backend_slot<slot::l3_async_route_mode_enabled>(h)(h));
            if (job && across)
                finish(job);
            // The route goes back where the mode is on, so that its container
            // waits again at the next round's removal.
            if (!present && on) {
                EXPECT_EQ(1, hal_brx::backend_slot<slot::route_add>(h)(h, &sw.routes[1]));
                ack_all(h);
                kestd_poll_advance_us(4000000);
                present = waits = true;
            }
            pictures.push_back(testsupport::picture_text());
        }
        // A job still queued at the finish goes with its payload.
        hal_brx::backend_slot<slot::l3_insert_pending_resync_job>(h)(h, std::malloc(64));
        sw.acl.reset();
        EXPECT_EQ(sw.end(), 1);
        hal_brx::backend_slot<slot::backend_fini>(h)(h);
        kestd_clock_set_real();
        return pictures;
    }
};

// The daemon's whole switch, its mode set per bring-up (the first
// synchronous and the next asynchronous, kept on, or switched off): what
// waited for the SDK's acknowledgement at an end (a container of a removed
// route, a resync job) is finished once it comes after the bring-up again,
// and each round leaves the chip as a twin whose acknowledgements came before
// the end.  Nothing leaks, with a job left queued at the finish.
TEST_P(async_routes_again, what_waited_before_the_end_is_finished_after_it)
{
    const std::string twin = full("/twin_pictures");
    isolated([&] { testsupport::write_lines(twin, rounds(false)); });
    const std::vector<std::string> expected = testsupport::read_lines(twin);
    ASSERT_EQ(expected.size(), 3u);
    isolated([&] { EXPECT_EQ(rounds(true), expected); });
}

INSTANTIATE_TEST_SUITE_P(modes, async_routes_again,
                         ::testing::Values(again_case{"switched_on", false, {true, true, true}},
                                           again_case{"kept_on", true, {true, true, true}},
                                           again_case{"switched_off", true, {false, false, false}},
                                           again_case{"off_and_on", true, {false, true, false}}),
                         [](const ::testing::TestParamInfo<again_case> &i) { return std::string(i.param.name); });

} // namespace
} // namespace routes
