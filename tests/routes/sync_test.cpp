// Read-back of routes and neighbours for the daemon's resync, and the
// pre-sync that moves routes off router interfaces waiting for deletion.
#include <cstdio>
#include <kq_sim_objects.h>
#include <kq_sim_router.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "l3/hal_brx_backend_slots_l3.h"
#include "l3/hal_brx_l3_intf.h"
#include "tests/routes/routes_fixture.h"

namespace slot = hal_brx::slot;

namespace routes {
namespace {

using route_sync = routes_switch;

// Frees a read-back table and its routes.
void free_result(hash_table_t *t)
{
    hash_table_foreach(
        t,
        [](void *value, void *) {
            auto *r = static_cast<hal_route *>(value);
            hal_route_uninit(r);
            std::free(r);
            return HASH_TABLE_WALK_CONTINUE;
        },
        nullptr);
    hash_table_free(t);
}

// The read-back route with the key of r (origin: 1 for a neighbour).
hal_route *found(hash_table_t *t, const hal_route &r, uint8_t origin = 0)
{
    hal_route key = r;
    key.origin = origin;
    key.reserved0 = 0;
    key.reserved1 = 0;
    void *v = nullptr;
    return hash_table_find(t, &key, HAL_ROUTE_KEY_LEN, &v) ? static_cast<hal_route *>(v) : nullptr;
}

TEST_F(route_sync, ReadBackGivesRoutesAndProgrammedNeighbours)
{
    isolated([&] {
        up_with_svi();
        const hal_if_key svi_if = svi_key(kBridge, kVlan);
        hal_route &local = connected("10.1.0.0", 24);
        hal_route &ip2me = route("10.5.0.0", 24, 0, HAL_ROUTE_FLAG_CONNECTED);
        via_svi(ip2me, nullptr, HAL_NH_FLAG_UNRESOLVED);
        hal_route &host = route("10.1.0.5", 32, 0, HAL_ROUTE_FLAG_HOST);
        via_svi(host, "10.1.0.5");
        for (hal_route *r : {&local, &ip2me, &host})
            ASSERT_EQ(1, add(*r));
        // A neighbour the backend did not program is not read back.
        kq_ip_addr_t stray{};
        stray.version = KQ_IP_VERSION_IPV4;
        stray.addr.ipv4.s_addr = 0x0a010006;
        kq_neigh_data_t nd{};
        nd.action = KQ_ROUTER_ACTION_FORWARD;
        nd.rif = svi_rif();
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_neigh_set(brx_handle, KQ_ACCESS_CMD_ADD, svi_rif(), &stray, &nd));
        // A second VRF with exactly one page of routes.
        hal_vrf vrf{};
        vrf.table_id = 1001;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::add_vrf>(handle_)(handle_, &vrf));
        uint32_t vrid = 0;
        ASSERT_TRUE(hal_brx_get_vrid(handle_, 1001, &vrid));
        for (int i = 0; i < 128; ++i) {
            char p[32];
            std::snprintf(p, sizeof p, "10.%d.%d.0", 100 + i / 100, i % 100);
            ASSERT_EQ(1, add(route(p, 24, 1001)));
        }

        kestd_log_clear();
        hash_table_t *t = hal_brx::backend_slot<slot::route_get_all>(handle_)(handle_);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(128 + 3, hash_table_count(t));

        const hal_route *l = found(t, local);
        ASSERT_NE(nullptr, l);
        EXPECT_TRUE(l->flags & HAL_ROUTE_FLAG_CONNECTED);
        ASSERT_EQ(1u, l->num_next_hops);
        EXPECT_EQ(0, std::memcmp(&svi_if, &l->next_hops[0].ifkey, sizeof svi_if));

        const hal_route *i = found(t, ip2me);
        ASSERT_NE(nullptr, i);
        EXPECT_TRUE(i->flags & HAL_ROUTE_FLAG_CONNECTED);
        ASSERT_EQ(1u, i->num_next_hops);
        EXPECT_EQ(0, std::memcmp(&HAL_CPU_IF_KEY, &i->next_hops[0].ifkey, sizeof HAL_CPU_IF_KEY));

        const hal_route *h = found(t, host, 1);
        ASSERT_NE(nullptr, h);
        EXPECT_TRUE(h->flags & HAL_ROUTE_FLAG_HOST);
        EXPECT_EQ(32, h->dst.prefixlen);
        ASSERT_EQ(1u, h->num_next_hops);
        EXPECT_EQ(0, std::memcmp(&svi_if, &h->next_hops[0].ifkey, sizeof svi_if));
        EXPECT_EQ(0, std::memcmp(host.next_hops[0].gw, h->next_hops[0].gw, 4));
        free_result(t);

        // The full page of the second VRF takes a get-next that ends the walk.
        std::vector<unsigned long long> cmds;
        for (const auto &c : calls_of("kq_api_router_uc_route_get"))
            if (call_arg_num(c, "vrid") == vrid)
                cmds.push_back(*call_arg_num(c, "cmd"));
        // IPv4: get-first, get-next; IPv6: get-first.
        EXPECT_EQ((std::vector<unsigned long long>{KQ_ACCESS_CMD_GET_FIRST, KQ_ACCESS_CMD_GET_NEXT,
                                                   KQ_ACCESS_CMD_GET_FIRST}),
                  cmds);

        // A route over a container the backend does not know (after a
        // restart) is left out with an error, not converted.
        kq_uc_route_data_t unknown{};
        unknown.action = KQ_ROUTER_ACTION_FORWARD;
        unknown.uc_route_param.ecmp_id = 999;
        kq_ip_prefix_t p{};
        p.version = KQ_IP_VERSION_IPV4;
        p.prefix.ipv4.addr.s_addr = 0x1e000000;
        p.prefix.ipv4.mask.s_addr = 0xff000000;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_uc_route_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &p, &unknown));
        t = hal_brx::backend_slot<slot::route_get_all>(handle_)(handle_);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(128 + 3, hash_table_count(t));
        EXPECT_TRUE(logged("ERR ECMP SDK id 999 not found"));
        free_result(t);

        // Another status than "no more entries" ends a walk with an error.
        kq_sim_fault_set("kq_api_router_uc_route_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        t = hal_brx::backend_slot<slot::route_get_all>(handle_)(handle_);
        ASSERT_NE(nullptr, t);
        EXPECT_TRUE(logged_containing("ERR kq_api_router_uc_route_get_all failed: "));
        free_result(t);
    });
}

// A trapped local route without next-hop list reads back as a connected
// route to the CPU and takes the flags of the daemon's own route.
TEST_F(route_sync, TrappedLocalRouteTakesTheDaemonRouteFlags)
{
    isolated([&] {
        up_with_svi();
        constexpr uint32_t kFlags = HAL_ROUTE_FLAG_CONNECTED | 0x4000;
        hal_route &daemon = route("10.7.0.0", 24, 0, kFlags);
        ASSERT_EQ(1, hash_table_add(hal_routes, &daemon, HAL_ROUTE_KEY_LEN, &daemon));
        kq_uc_route_data_t trap{};
        trap.type = KQ_UC_ROUTE_TYPE_LOCAL;
        trap.action = KQ_ROUTER_ACTION_TRAP;
        kq_ip_prefix_t p{};
        hal_ip_prefix_to_hw(daemon.dst.family, daemon.dst.addr, daemon.dst.prefixlen, &p);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_uc_route_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &p, &trap));

        hash_table_t *t = hal_brx::backend_slot<slot::route_get_all>(handle_)(handle_);
        ASSERT_NE(nullptr, t);
        const hal_route *r = found(t, daemon);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(kFlags, r->flags);
        ASSERT_EQ(1u, r->num_next_hops);
        EXPECT_EQ(0, std::memcmp(&HAL_CPU_IF_KEY, &r->next_hops[0].ifkey, sizeof HAL_CPU_IF_KEY));
        free_result(t);
        void *gone = nullptr;
        hash_table_delete(hal_routes, &daemon, HAL_ROUTE_KEY_LEN, &gone);
    });
}

TEST_F(route_sync, ReadBackOfExactlyOnePageOfNeighbours)
{
    isolated([&] {
        up_with_svi();
        // 10.1.1.0 to 10.1.1.127: a full page of neighbours on the SVI.
        std::vector<hal_route *> hosts;
        for (int i = 0; i < 128; ++i) {
            char a[32];
            std::snprintf(a, sizeof a, "10.1.1.%d", i);
            hal_route &h = route(a, 32, 0, HAL_ROUTE_FLAG_HOST);
            via_svi(h, a);
            ASSERT_EQ(1, add(h)) << a;
            hosts.push_back(&h);
        }
        ASSERT_EQ(128u, kq_sim_object_record<kq_sim_rif_t>("rif", svi_rif()).neighbours);

        const size_t before = kq_sim_call_count();
        hash_table_t *t = hal_brx::backend_slot<slot::route_get_all>(handle_)(handle_);
        ASSERT_NE(nullptr, t);
        for (const hal_route *h : hosts)
            EXPECT_NE(nullptr, found(t, *h, 1));
        EXPECT_EQ(128u, hash_table_count(t));
        free_result(t);

        // IPv4 on the SVI's RIF: the first page, then a get-next from its
        // last key that finds nothing more (IPv6 keys are written with ':').
        struct step {
            unsigned long long cmd;
            std::string ip;
            unsigned long long count;
            int status;
            bool operator==(const step &) const = default;
        };
        std::vector<step> walk;
        for (const kq_sim_call_t &c : calls(before)) {
            if (std::strcmp(c.func, "kq_api_router_neigh_get") != 0 ||
                call_arg_num(c, "filter_rif") != svi_rif() || call_arg(c, "ip")->find(':') != std::string::npos)
                continue;
            walk.push_back({*call_arg_num(c, "cmd"), *call_arg(c, "ip"), *call_arg_num(c, "count"), c.status});
        }
        const std::vector<step> want{{KQ_ACCESS_CMD_GET_FIRST, "0.0.0.0", 128, KQ_STATUS_SUCCESS},
                                     {KQ_ACCESS_CMD_GET_NEXT, "10.1.1.127", 128, KQ_STATUS_ENTRY_NOT_FOUND}};
        EXPECT_TRUE(walk == want) << walk.size() << " IPv4 neighbour gets";
    });
}

TEST_F(route_sync, PreSyncMovesLocalRoutesOffAWaitingRif)
{
    isolated([&] {
        up_with_svi();
        const kq_router_interface_t rif = svi_rif();
        hal_route &local = connected("10.1.0.0", 24);
        ASSERT_EQ(1, add(local));
        ASSERT_EQ(1, hash_table_add(hal_routes, &local, HAL_ROUTE_KEY_LEN, &local));
        // Nothing waits: nothing to do.
        size_t before = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx::backend_slot<slot::routes_pre_sync>(handle_)(handle_));
        EXPECT_EQ(before, kq_sim_call_count());
        EXPECT_FALSE(hal_brx::backend_slot<slot::l3_is_any_cleaup_pending>(handle_)(handle_));

        // The SVI goes; its RIF waits, held by the route.
        const hal_if_key key = svi_key(kBridge, kVlan);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, kBridge));
        ASSERT_NE(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
        EXPECT_TRUE(hal_brx::backend_slot<slot::l3_is_any_cleaup_pending>(handle_)(handle_));

        const uint32_t dirty = kestd_krib_route_dirty_count();
        before = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx::backend_slot<slot::routes_pre_sync>(handle_)(handle_));
        const auto sets = route_calls(before);
        ASSERT_EQ(2u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(KQ_ACCESS_CMD_ADD, call_arg_num(sets[1], "cmd"));
        EXPECT_EQ(KQ_ROUTER_ACTION_DROP, call_arg_num(sets[1], "action"));
        EXPECT_TRUE(local.flags & HAL_ROUTE_FLAG_PRESYNC_UPDATED);
        EXPECT_EQ(dirty + 1, kestd_krib_route_dirty_count());
        // The daemon's route names the live entry, and the RIF is gone.
        ASSERT_NE(nullptr, entry(local));
        EXPECT_EQ(entry(local), local.backend_data);
        EXPECT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_interface_get(brx_handle, rif, nullptr, nullptr, nullptr));
        EXPECT_FALSE(hal_brx::backend_slot<slot::l3_is_any_cleaup_pending>(handle_)(handle_));
        // The RIF's deletion asks the daemon to resynchronise bonds.
        void *job = nullptr;
        ASSERT_TRUE(hal_brx::backend_slot<slot::l3_poll_pending_resync_job>(handle_)(handle_, &job));
        const uint32_t want[2] = {2, 0};
        EXPECT_EQ(0, std::memcmp(want, job, sizeof want));
        std::free(job);
    });
}

} // namespace
} // namespace routes
