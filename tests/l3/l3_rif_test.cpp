// Router interfaces through SVIs, their deferred delete and VRF move, router
// MACs and neighbours.
#include <arpa/inet.h>
#include <kq_sim_objects.h>
#include <kq_sim_router.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <hal_ln.h>
#include <kestd_test.h>

#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"
#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/l3/hal_brx_l3_intf.h"
#include "backend/brx/l3/hal_brx_l3_route_sync.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "tests/l3/l3_fixture.h"
#include "tests/support/captured.h"
#include "tests/support/ipv4.h"

namespace slot = hal_brx::slot;

namespace l3 {
namespace {

using rifs = l3_switch;

TEST_F(rifs, SviMakesAVlanRifWithStateAndRouterMac)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        ASSERT_EQ(1, svi_add(5, 10));
        hal_brx_if_t *ifp = svi(5, 10);
        ASSERT_NE(nullptr, ifp);
        ASSERT_NE(hal_brx_rif_invalid_id(), ifp->l3_intf_id);
        const auto adds = calls_of("kq_api_router_interface_set");
        ASSERT_EQ(1u, adds.size());
        EXPECT_EQ(KQ_ROUTER_IF_TYPE_BRIDGE, call_arg_num(adds[0], "type"));
        EXPECT_EQ(9000u, call_arg_num(adds[0], "mtu"));
        EXPECT_EQ(2u, call_arg_num(adds[0], "qos"));
        EXPECT_EQ(1u, call_arg_num(adds[0], "loopback"));
        EXPECT_TRUE(kq_sim_router_mac_present(ifp->l3_intf_id, kMac));
        const auto state = calls_of("kq_api_router_interface_state_set");
        ASSERT_EQ(1u, state.size());
        EXPECT_EQ(1u, call_arg_num(state[0], "ipv4"));
        EXPECT_EQ(1u, call_arg_num(state[0], "ipv6"));
        EXPECT_EQ(2u, call_arg_num(state[0], "ipv4_mc"));
        EXPECT_EQ(0u, call_arg_num(state[0], "ipv6_mc"));
        EXPECT_EQ(1u, hal_brx::backend_slot<slot::get_l3_intf_state>(handle_)(handle_, &ifp->hal_if.key));
        // A second SVI with the same attributes shares the attribute block.
        ASSERT_EQ(1, svi_add(5, 11));
        EXPECT_EQ(1, hash_table_count(data()->rif_attr_ht));
        EXPECT_EQ(2, hash_table_count(data()->rif_ht));
        EXPECT_EQ(2, hash_table_count(data()->rif_param_ht));
    });
}

// A new MTU edits the live RIF in place; the same MTU, or 0 (keep), makes
// no call.
TEST_F(rifs, MtuChangeEditsTheRifInPlace)
{
    isolated([&] {
        const kq_router_interface_t rif = up_with_svi_rif();
        const hal_if_key k = svi_key(5, 10);
        struct row {
            uint32_t mtu;
            bool edits;
            uint16_t chip_mtu;  // the RIF's MTU in the chip after the call
        } const rows[] = {{1500, true, 1500}, {1500, false, 1500}, {0, false, 1500}, {9216, true, 9216}};
        for (const row &r : rows) {
            SCOPED_TRACE(r.mtu);
            kq_sim_calls_clear();
            ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &k, 5, 3, 0, r.mtu, kMac, 0x6000, 7));
            const auto sets = calls_of("kq_api_router_interface_set");
            ASSERT_EQ(r.edits ? 1u : 0u, sets.size());
            if (r.edits) {
                EXPECT_EQ(KQ_ACCESS_CMD_EDIT, call_arg_num(sets[0], "cmd"));
                EXPECT_EQ(r.mtu, call_arg_num(sets[0], "mtu"));
            }
            EXPECT_EQ(rif, svi(5, 10)->l3_intf_id);
            kq_interface_attributes_t attrs{};
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, rif, nullptr, nullptr, &attrs));
            EXPECT_EQ(r.chip_mtu, attrs.mtu);
        }
    });
}

// Slot 103 lists every live RIF under its heading: id, vrid, the table of
// that vrid and what it was made for, in fixed columns.
TEST_F(rifs, DumpListsEveryRifInColumns)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        ASSERT_EQ(1, svi_add(5, 10));
        ASSERT_EQ(1, svi_add(5, 11, 1001));
        uint32_t vrid1001 = 0;
        ASSERT_TRUE(hal_brx_get_vrid(handle_, 1001, &vrid1001));
        testsupport::captured cap;
        FILE *f = cap.out();
        ASSERT_NE(nullptr, f);
        hal_brx::backend_slot<slot::l3_intf_dump_all>(handle_)(handle_, f);
        const std::string out = cap.text();
        EXPECT_EQ(0u, out.find("RIF    vrid  table_id   created for\n")) << out;
        const struct {
            kq_router_interface_t rif;
            uint32_t vrid, table;
            const char *what;
        } rows[] = {{svi(5, 10)->l3_intf_id, 0, 0, "vlan 10"}, {svi(5, 11)->l3_intf_id, vrid1001, 1001, "vlan 11"}};
        for (const auto &r : rows) {
            char line[128];
            std::snprintf(line, sizeof line, "%-5u  %-4u  %-4u       %-s\n", static_cast<unsigned>(r.rif), r.vrid,
                          r.table, r.what);
            EXPECT_NE(std::string::npos, out.find(line)) << line << "in\n" << out;
        }
        EXPECT_EQ(3, std::count(out.begin(), out.end(), '\n'));
    });
}

TEST_F(rifs, SviVlanOutOfRangeFails)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        EXPECT_EQ(0, svi_add(5, 5000));
        EXPECT_TRUE(logged_containing("vlan 5000 does not exist for bridge_id 5"));
        EXPECT_EQ(nullptr, svi(5, 5000));
        hal_if_key port{};
        EXPECT_EQ(0, hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &port, 5, 3, 0, 1500, kMac, 0, 1));
        EXPECT_TRUE(logged_containing("not an svi"));
    });
}

// An SVI of a bridge the switch does not have is refused: no record, no
// VLAN, no router interface.
TEST_F(rifs, SviOnAMissingBridgeFails)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const size_t rifs = kq_sim_object_count("rif"), bridges = kq_sim_object_count("bridge");
        EXPECT_EQ(0, svi_add(9, 10));
        EXPECT_TRUE(logged_containing("no bridge exists for bridge_id 9"));
        EXPECT_EQ(nullptr, svi(9, 10));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 9, 10));
        EXPECT_EQ(rifs, kq_sim_object_count("rif"));
        EXPECT_EQ(bridges, kq_sim_object_count("bridge"));
    });
}

// A failed SVI add gives back the bridge VLAN it allocated: the chip holds
// the bridges it held before, slot 71 has nothing to find, and the add
// succeeds when tried again.
TEST_F(rifs, FailedSviAddGivesBackItsVlan)
{
    struct row {
        const char *name;
        uint32_t table;     // 5: a table without a VRF
        const char *fault;  // the call refused once
        bool vlan_before;   // the bridge VLAN is there before the add: it stays
    };
    for (const row r : {row{"table without a VRF", 5, nullptr, false},
                        row{"RIF refused", 0, "kq_api_router_interface_set", false},
                        row{"VLAN there before", 5, nullptr, true}}) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            ASSERT_TRUE(up());
            ASSERT_EQ(1, bridge_set(5, 3000));
            if (r.vlan_before) {
                const hal_brx_bridge_info_entry *bridge = hal_brx_bridge_get_by_bridge_id(handle_, 5);
                ASSERT_NE(nullptr, bridge);
                ASSERT_NE(nullptr, hal_brx_vlan_alloc(handle_, 1, 0, 10, 5, bridge->swid, 0, nullptr));
            }
            const size_t bridges = kq_sim_object_count("bridge");
            if (r.fault)
                kq_sim_fault_set(r.fault, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            EXPECT_EQ(0, svi_add(5, 10, r.table));
            EXPECT_EQ(nullptr, svi(5, 10));
            EXPECT_EQ(r.vlan_before, hal_brx_vlan_get(handle_, 5, 10) != nullptr);
            EXPECT_EQ(bridges, kq_sim_object_count("bridge"));
            const hal_if_key key = svi_key(5, 10);
            EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
            ASSERT_EQ(1, svi_add(5, 10));
            EXPECT_EQ(bridges + (r.vlan_before ? 0 : 1), kq_sim_object_count("bridge"));
        });
    }
}

TEST_F(rifs, InUseDeleteWaitsThenMovesToTheNewVrf)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        ASSERT_EQ(1, svi_add(5, 10));
        hal_brx_if_t *ifp = svi(5, 10);
        const kq_router_interface_t rif = ifp->l3_intf_id;
        const hal_if_key key = ifp->hal_if.key;
        kq_sim_rif_in_use_set(rif, 1);
        const size_t before = kq_sim_call_count();
        hal_brx_l3_intf_t desc;
        hal_brx_l3_intf_t_init(handle_, &desc);
        desc.id = rif;
        ASSERT_EQ(1, hal_brx_l3_intf_delete(handle_, 5, &desc));
        // neighbours, MAC, RIF: in that order.
        const long all = kq_sim_call_find("kq_api_router_neigh_set", before);
        const long mac = kq_sim_call_find("kq_api_router_interface_mac_set", before);
        const long del = kq_sim_call_find("kq_api_router_interface_set", before);
        ASSERT_GE(all, 0);
        EXPECT_LT(all, mac);
        EXPECT_LT(mac, del);
        EXPECT_EQ(2u, hal_brx::backend_slot<slot::get_l3_intf_state>(handle_)(handle_, &key));
        const size_t after = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx_l3_intf_delete(handle_, 5, &desc));
        EXPECT_EQ(after, kq_sim_call_count());
        // A move while it waits is recorded and answered as done.
        EXPECT_EQ(1, hal_brx::backend_slot<slot::set_table_id>(handle_)(handle_, &key, 1001));
        uint32_t vrid1001 = 0;
        ASSERT_TRUE(hal_brx_get_vrid(handle_, 1001, &vrid1001));
        kq_sim_rif_in_use_set(rif, 0);
        const uint32_t dirty = kestd_krib_related_dirty_count();
        hal_brx_routes_pre_sync(handle_);
        EXPECT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
        ASSERT_NE(hal_brx_rif_invalid_id(), ifp->l3_intf_id);
        kq_router_id_t vr = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, ifp->l3_intf_id, &vr, nullptr, nullptr));
        EXPECT_EQ(vrid1001, vr);
        EXPECT_EQ(dirty + 1, kestd_krib_related_dirty_count());
        EXPECT_EQ(1u, hal_brx::backend_slot<slot::get_l3_intf_state>(handle_)(handle_, &key));
    });
}

// A RIF brought back from pending delete gets again what its first delete
// took (router MAC, counter) only once the chip took the update: a refused
// update leaves it pending, and the next add brings it back whole.
TEST_F(rifs, RestoredPendingRifIsWholeOnlyAfterTheUpdate)
{
    isolated([&] {
        const kq_router_interface_t rif = up_with_svi_rif();
        const hal_if_key key = svi_key(5, 10);
        ASSERT_TRUE(kq_sim_object_exists("router_counter_binding", rif));
        kq_sim_rif_in_use_set(rif, 1);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
        ASSERT_NE(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
        EXPECT_FALSE(kq_sim_router_mac_present(rif, kMac));
        EXPECT_FALSE(kq_sim_object_exists("router_counter_binding", rif));

        kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, svi_add(5, 10));
        EXPECT_NE(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
        EXPECT_EQ(nullptr, hal_brx_l3_intf_param_find(handle_, rif));

        ASSERT_EQ(1, svi_add(5, 10));
        EXPECT_EQ(rif, svi(5, 10)->l3_intf_id);
        EXPECT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
        EXPECT_TRUE(kq_sim_router_mac_present(rif, kMac));
        EXPECT_TRUE(kq_sim_object_exists("router_counter_binding", rif));
        EXPECT_EQ(1u, hal_brx::backend_slot<slot::get_l3_intf_state>(handle_)(handle_, &key));

        // A live RIF whose update is refused stays live: only one brought
        // back from waiting goes back to waiting.
        static constexpr uint8_t kOtherMac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x12};
        kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, svi_add(5, 10, 0, kOtherMac));
        EXPECT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(handle_, rif));
        EXPECT_NE(nullptr, hal_brx_l3_intf_param_find(handle_, rif));
        EXPECT_EQ(1u, hal_brx::backend_slot<slot::get_l3_intf_state>(handle_)(handle_, &key));
    });
}

TEST_F(rifs, FailingDeleteKeepsTheSvi)
{
    isolated([&] {
        const kq_router_interface_t rif = up_with_svi_rif();
        const hal_if_key key = svi_key(5, 10);
        kq_sim_fault_set("kq_api_router_interface_set", 1, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
        ASSERT_NE(nullptr, svi(5, 10));
        EXPECT_EQ(rif, svi(5, 10)->l3_intf_id);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
        EXPECT_EQ(nullptr, svi(5, 10));
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_interface_get(brx_handle, rif, nullptr, nullptr, nullptr));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
    });
}

// The SVI's bridge VLAN whose FID the chip will not destroy is kept, so
// nothing leaves it named by nothing: the SVI made again destroys it before
// it makes its own, and its delete then leaves the chip as before the first.
TEST_F(rifs, AFidTheChipKeepsGoesBeforeTheVlanIsMadeAgain)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        const std::vector<std::string> bare = kq_sim_picture();
        const uint32_t bridges = kq_sim_object_count("bridge");
        const hal_if_key key = svi_key(5, 10);
        ASSERT_EQ(1, svi_add(5, 10));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        EXPECT_EQ(bridges + 1, kq_sim_object_count("bridge"));

        kq_sim_calls_clear();
        ASSERT_EQ(1, svi_add(5, 10));
        EXPECT_EQ(1u, calls_with("kq_api_bridge_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(1u, calls_with("kq_api_bridge_set", "cmd", KQ_ACCESS_CMD_CREATE));
        EXPECT_EQ(bridges + 1, kq_sim_object_count("bridge"));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &key, 5));
        EXPECT_EQ(bare, kq_sim_picture());
    });
}

TEST_F(rifs, RouterMacInstallRules)
{
    isolated([&] {
        const kq_router_interface_t rif = up_with_svi_rif();
        static constexpr uint8_t kZero[6] = {};
        static constexpr uint8_t kGroup[6] = {0x01, 0, 0x5e, 0, 0, 1};
        static constexpr uint8_t kOther[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x22};
        struct row {
            const uint8_t *mac;
            int fault;
            uint8_t result;
            size_t adds;
            const char *log;
        };
        const row rows[] = {
            {kZero, 0, 1, 0, nullptr},
            {kGroup, 0, 1, 0, "ERR invalid router mac 01:00:5e:00:00:01"},
            {kOther, 5, 0, 6, "ERR failed for l3_intf_id"},
            {kOther, 0, 1, 1, nullptr},
        };
        for (const row &r : rows) {
            kq_sim_calls_clear();
            kestd_log_clear();
            const uint32_t count = router_mac_count;
            if (r.fault)
                kq_sim_fault_set("kq_api_router_interface_mac_set", r.fault, KQ_SIM_FAULT_ALWAYS, 0);
            EXPECT_EQ(r.result, hal_brx_router_mac_install(handle_, r.mac, 5, 10, rif, 1, 1));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(r.adds, kq_sim_call_count_of("kq_api_router_interface_mac_set"));
            EXPECT_EQ(count + (r.result && r.adds ? 1 : 0), router_mac_count);
            if (r.log) {
                EXPECT_TRUE(logged_containing(r.log)) << r.log;
            }
        }
        // Present with skip-if-present: no SDK call.
        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_router_mac_install(handle_, kOther, 5, 10, rif, 1, 1));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_interface_mac_set"));
        // Present without it (virtual MACs re-installed): written again,
        // counted once.
        const uint32_t count = router_mac_count;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(1, hal_brx_router_mac_install(handle_, kOther, 5, 10, rif, 1, 0));
        EXPECT_EQ(3u, kq_sim_call_count_of("kq_api_router_interface_mac_set"));
        EXPECT_EQ(count, router_mac_count);
        char text[32];
        std::snprintf(text, sizeof text, "%u\n", static_cast<unsigned>(hash_table_count(data()->router_mac_ht)));
        EXPECT_EQ(text, kestd::zof_read("/run/route_info/route/router_mac_count"));
    });
}

// A host route of one next hop on the SVI of (5, 10).
struct host_route {
    hal_next_hop nh{};
    hal_route route{};
    host_route(const char *ip, hal_if_key key, uint32_t nh_flags = 0, uint32_t route_flags = HAL_ROUTE_FLAG_HOST)
    {
        nh.ifkey = key;
        nh.family = HAL_AF_INET;
        nh.flags = nh_flags;
        const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        std::memcpy(nh.mac, mac, 6);
        inet_pton(AF_INET, ip, route.dst.addr);
        inet_pton(AF_INET, ip, nh.gw);
        route.dst.family = HAL_AF_INET;
        route.dst.prefixlen = 32;
        route.flags = route_flags;
        route.num_next_hops = 1;
        route.next_hops = &nh;
    }
};

TEST_F(rifs, NeighbourEvaluation)
{
    four_ports();
    isolated([&] {
        const kq_router_interface_t rif = up_with_svi_rif();
        const kq_router_interface_t none = hal_brx_rif_invalid_id();
        hal_if_key missing{};
        missing.type = HAL_IF_TYPE_PORT;
        missing.id = 77;
        hal_if_key dvni{};
        dvni.type = 9;
        dvni.id = 2;
        dvni.ext_vlan = 4242;
        // A routed port's record without a RIF yet, a bond member whose bond
        // has a RIF, and a member of a bond without a record.
        hal_if_key plain{}, member{}, orphan{};
        hal_brx_port_if_key_init(0, 0, 0, &plain);
        hal_brx_port_if_key_init(4, 0, 0, &member);
        hal_brx_port_if_key_init(8, 0, 0, &orphan);
        hal_if_key bond_key{};
        hal_brx_bond_if_key_make(7, 0, 0, &bond_key);
        for (const hal_if_key &k : {plain, member, orphan, bond_key})
            ASSERT_NE(nullptr, hal_brx_vlan_if_add(handle_, &k, 0, 0));
        hal_brx_ifp_get(handle_, &member)->hal_if.bond_id = 7;
        hal_brx_ifp_get(handle_, &orphan)->hal_if.bond_id = 9;
        hal_brx_ifp_get(handle_, &bond_key)->l3_intf_id = rif;
        struct row {
            const char *name;
            hal_if_key key;
            uint32_t nh_flags;
            uint32_t bridge_vlan;
            uint32_t op;
            bool ok;
            bool suppressed;
            uint32_t action;
            kq_router_interface_t rif;
            const char *err = nullptr; // the error line of a refusal
        };
        const row rows[] = {
            {"svi", svi_key(5, 10), 0, 0, 0, true, false, KQ_ROUTER_ACTION_FORWARD, rif},
            {"no record, add", missing, 0, 0, 0, false, false, 0, none},
            {"no record, remove", missing, 0, 0, 1, true, false, KQ_ROUTER_ACTION_TRAP, none},
            {"no record, needs rif", missing, HAL_NH_FLAG_NEEDS_IF, 0, 1, true, true, KQ_ROUTER_ACTION_TRAP, none},
            {"bridge vlan without svi", svi_key(5, 20), 0, 20, 0, true, true, 0, none},
            {"dvni without record", dvni, HAL_NH_FLAG_DVNI, 0, 0, true, false, KQ_ROUTER_ACTION_DROP, none},
            {"unresolved", svi_key(5, 10), HAL_NH_FLAG_UNRESOLVED, 0, 0, true, false, KQ_ROUTER_ACTION_TRAP, rif},
            {"record without rif, add", plain, 0, 0, 0, false, false, 0, none, "ERR no RIF found for "},
            {"record without rif, needs rif", plain, HAL_NH_FLAG_NEEDS_IF, 0, 0, true, true, 0, none},
            {"record without rif, remove", plain, 0, 0, 1, true, false, KQ_ROUTER_ACTION_TRAP, none},
            {"bond member takes its bond's rif", member, 0, 0, 0, true, false, KQ_ROUTER_ACTION_FORWARD, rif},
            {"bond member without bond record, add", orphan, 0, 0, 0, false, false, 0, none,
             "ERR cannot find parent bond info, port 8 vlan 0"},
            {"bond member without bond record, remove", orphan, 0, 0, 1, true, false, KQ_ROUTER_ACTION_TRAP, none},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.name);
            kestd_log_clear();
            host_route h("10.1.1.1", r.key, r.nh_flags);
            h.nh.bridge_vlan = r.bridge_vlan;
            h.nh.bridge_id = r.bridge_vlan ? 5 : 0;
            hal_brx_l3_neigh_t n;
            ASSERT_EQ(r.ok, hal_route_hw_neigh_get(handle_, &h.route, &n, r.op));
            if (r.err) {
                EXPECT_TRUE(logged_containing(r.err)) << r.err;
            }
            if (!r.ok) {
                continue;
            }
            EXPECT_EQ(r.suppressed, (n.flags & HAL_BRX_L3_NEIGH_SUPPRESSED) != 0);
            if (!r.suppressed || r.op == 1) {
                EXPECT_EQ(r.action, n.neigh_data.action);
                EXPECT_EQ(r.rif, n.rif);
            }
        }
    });
}

TEST_F(rifs, HostSetAndUnset)
{
    isolated([&] {
        const kq_router_interface_t rif = up_with_svi_rif();
        host_route h("10.1.1.1", svi_key(5, 10));
        kq_sim_calls_clear();
        ASSERT_TRUE(hal_brx_hw_host_set(handle_, &h.route, nullptr));
        EXPECT_EQ(1u, kq_sim_object_record<kq_sim_rif_t>("rif", rif).neighbours);
        EXPECT_EQ(1, hash_table_count(data()->host_ht));
        // The same route again: no SDK call.
        kq_sim_calls_clear();
        ASSERT_TRUE(hal_brx_hw_host_set(handle_, &h.route, &h.route));
        ASSERT_TRUE(hal_brx_hw_host_set(handle_, &h.route, nullptr));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_neigh_set"));
        // A changed MAC: delete, then add.
        host_route moved("10.1.1.1", svi_key(5, 10));
        moved.nh.mac[5] = 0x66;
        ASSERT_TRUE(hal_brx_hw_host_set(handle_, &moved.route, &h.route));
        const auto sets = calls_of("kq_api_router_neigh_set");
        ASSERT_EQ(2u, sets.size());
        EXPECT_EQ(3u, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(1u, call_arg_num(sets[1], "cmd"));
        EXPECT_EQ(1, hash_table_count(data()->host_ht));
        // A refused delete keeps the entry and fails.
        kq_sim_fault_set("kq_api_router_neigh_set", 1, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(hal_brx_hw_host_unset(handle_, &moved.route));
        EXPECT_EQ(1, hash_table_count(data()->host_ht));
        EXPECT_TRUE(hal_brx_hw_host_unset(handle_, &moved.route));
        EXPECT_EQ(0, hash_table_count(data()->host_ht));
        EXPECT_EQ(0u, kq_sim_object_record<kq_sim_rif_t>("rif", rif).neighbours);
        // A failed add is programmed by the retry.
        kq_sim_fault_set("kq_api_router_neigh_set", 1, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(hal_brx_hw_host_set(handle_, &h.route, nullptr));
        EXPECT_TRUE(logged_containing("ERR neighbor set failed for netdev_rif"));
        EXPECT_TRUE(hal_brx_hw_host_set(handle_, &h.route, nullptr));
        EXPECT_EQ(1u, kq_sim_object_record<kq_sim_rif_t>("rif", rif).neighbours);
    });
}

// The neighbour steps of a host route are route-key traces: the route
// tracepoint, and for a route the daemon marks for tracing, at debug log
// level only, an "RT DBG:" information line naming the route.
TEST_F(rifs, TracedHostRouteTracesItsNeighbourSteps)
{
    isolated([&] {
        ASSERT_NE(hal_brx_rif_invalid_id(), up_with_svi_rif());
        struct row {
            const char *name;
            uint8_t debug_flags;
            int level;
            bool rt_dbg;  // the "RT DBG:" lines are written
        };
        const row rows[] = {{"traced, debug level", HAL_ROUTE_DEBUG_INFO, KESTD_LOG_DBG, true},
                            {"traced, information level", HAL_ROUTE_DEBUG_INFO, KESTD_LOG_INFO, false},
                            {"not traced", 0, KESTD_LOG_DBG, false}};
        for (const row &r : rows) {
            SCOPED_TRACE(r.name);
            host_route h("10.1.1.1", svi_key(5, 10));
            host_route moved("10.1.1.1", svi_key(5, 10));
            moved.nh.mac[5] = 0x66;
            h.route.debug_flags = moved.route.debug_flags = r.debug_flags;
            char text[128];
            const std::string name = hal_route_to_str(&h.route, text);
            _min_log_level = r.level;
            kestd_log_clear();
            ASSERT_TRUE(hal_brx_hw_host_set(handle_, &h.route, nullptr));
            ASSERT_TRUE(hal_brx_hw_host_set(handle_, &moved.route, &h.route));
            for (const char *step : {"Add neighbor entry", "Delete old route from HW"}) {
                EXPECT_EQ(r.rt_dbg, logged("RT DBG:  " + name + " " + step, KESTD_LOG_INFO)) << step;
                EXPECT_EQ(r.level == KESTD_LOG_DBG, logged(step, KESTD_LOG_DBG, KESTD_CAT_tp_route)) << step;
                EXPECT_FALSE(logged(step, KESTD_LOG_DBG, KESTD_CAT_pd)) << step;
            }
            _min_log_level = KESTD_LOG_WARN;
            ASSERT_TRUE(hal_brx_hw_host_unset(handle_, &moved.route));
        }
    });
}

TEST_F(rifs, AdaptiveRoutingRefusalFlushesTheRif)
{
    isolated([&] {
        const kq_router_interface_t rif = up_with_svi_rif();
        host_route first("10.1.1.1", svi_key(5, 10));
        ASSERT_TRUE(hal_brx_hw_host_set(handle_, &first.route, nullptr));
        ar_config.enabled = 1;
        host_route second("10.1.1.2", svi_key(5, 10));
        kq_sim_fault_set("kq_api_router_neigh_set", 13, KQ_SIM_FAULT_ONCE, 0);
        const uint32_t dirty = kestd_krib_route_dirty_count();
        EXPECT_FALSE(hal_brx_hw_host_set(handle_, &second.route, nullptr));
        EXPECT_EQ(0u, kq_sim_object_record<kq_sim_rif_t>("rif", rif).neighbours);
        EXPECT_EQ(0, hash_table_count(data()->host_ht));
        EXPECT_TRUE(second.route.flags & HAL_ROUTE_FLAG_AR_REFUSED);
        EXPECT_EQ(dirty + 1, kestd_krib_route_dirty_count());
        EXPECT_EQ(&second.route, kestd_krib_route_dirty_last());
    });
}

TEST_F(rifs, DvniCreateAndDelete)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_dvni d{};
        d.vni = 4242;
        d.mac[1] = 2;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::create_dvni>(handle_)(handle_, &d));
        EXPECT_NE(hal_brx_rif_invalid_id(), d.rif);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::delete_dvni>(handle_)(handle_, &d));
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_interface_get(brx_handle, d.rif, nullptr, nullptr, nullptr));
        // A refused RIF leaves no vFID behind.
        hal_dvni e{};
        e.vni = 7;
        kq_sim_fault_set("kq_api_router_interface_set", 5, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, hal_brx::backend_slot<slot::create_dvni>(handle_)(handle_, &e));
        EXPECT_EQ(0, e.vfid);
    });
}

// A DVNI's vFID is mapped to its VNI on the switch's NVE tunnel while the
// DVNI lives: the map is made by slot 301 and goes with slot 302.
TEST_F(rifs, DvniMapsItsVfidToTheVni)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        hal_logical_network ln{};
        ln.ln_type = HAL_LN_TYPE_VXLAN;
        ln.ln_key = 100;
        ln.bridge_id = 5;
        ln.af = 2;
        const uint32_t local = testsupport::ipv4("10.0.0.1");
        std::memcpy(ln.local_ip, &local, sizeof local);
        ln.oper = 1;
        ln.ttl = 64;
        ln.vlan_proto = 0x8100;
        uint32_t status = 0;
        ASSERT_TRUE(hal_brx::backend_slot<slot::logical_network_set>(handle_)(handle_, &ln, &status));
        const std::vector<uint64_t> tunnels = kq_sim_object_ids("tunnel");
        ASSERT_EQ(1u, tunnels.size());
        const uint64_t map = tunnels[0] << 32 | 4242;
        hal_dvni d{};
        d.vni = 4242;
        d.mac[1] = 2;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::create_dvni>(handle_)(handle_, &d));
        ASSERT_TRUE(kq_sim_object_exists("tunnel_map", map));
        EXPECT_EQ(d.vfid, kq_sim_object_record<uint16_t>("tunnel_map", map));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::delete_dvni>(handle_)(handle_, &d));
        EXPECT_FALSE(kq_sim_object_exists("tunnel_map", map));
        EXPECT_FALSE(logged_containing("ERR "));
    });
}

} // namespace
} // namespace l3

namespace l3 {
namespace {

// The SVI's MAC becomes the RIF's own MAC only when it differs from the base
// MAC in the low 10 bits alone; it is the router MAC either way.
TEST_F(rifs, OwnMacOnlyNearTheBaseMac)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        const hal_brx_device *dev = hal_brx_repr_device_get(handle_);
        ASSERT_NE(nullptr, dev);
        struct row {
            uint32_t vlan;
            uint8_t flip_byte;
            uint8_t flip;
            bool own;
        };
        for (const row r : {row{10, 5, 0x3f, true}, row{11, 4, 0x03, true}, row{12, 4, 0x04, false},
                            row{13, 2, 0x01, false}}) {
            SCOPED_TRACE(r.vlan);
            uint8_t mac[6];
            std::memcpy(mac, dev->base_mac, 6);
            mac[r.flip_byte] ^= r.flip;
            kq_sim_calls_clear();
            ASSERT_EQ(1, svi_add(5, r.vlan, 0, mac));
            const kq_router_interface_t rif = svi(5, r.vlan)->l3_intf_id;
            kq_interface_attributes_t attrs{};
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, rif, nullptr, nullptr, &attrs));
            EXPECT_EQ(r.own, std::memcmp(attrs.mac_addr, mac, 6) == 0);
            EXPECT_TRUE(kq_sim_router_mac_present(rif, mac));
        }
    });
}

// A new MAC on an existing SVI replaces its router MAC in the chip: the old
// one is removed under the VLAN it was installed with.
TEST_F(rifs, MacChangeReplacesTheRouterMac)
{
    isolated([&] {
        const kq_router_interface_t rif = up_with_svi_rif();
        static constexpr uint8_t kNew[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x33};
        const uint32_t count = router_mac_count;
        ASSERT_EQ(1, svi_add(5, 10, 0, kNew));
        EXPECT_EQ(rif, svi(5, 10)->l3_intf_id);
        EXPECT_FALSE(kq_sim_router_mac_present(rif, kMac));
        EXPECT_TRUE(kq_sim_router_mac_present(rif, kNew));
        EXPECT_EQ(count, router_mac_count);
        EXPECT_EQ(1u, kq_sim_router_mac_count());
    });
}

// A router MAC the chip refuses fails the SVI: a new one leaves no RIF
// behind (and comes up on the next call), a MAC change answers the failure.
TEST_F(rifs, RefusedRouterMacFailsTheSvi)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        const size_t rifs_before = kq_sim_object_count("rif");
        kq_sim_fault_set("kq_api_router_interface_mac_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, svi_add(5, 10));
        EXPECT_TRUE(logged_containing("ERR failed for l3_intf_id "));
        EXPECT_FALSE(logged_containing("ERR failed for bridge_id ")) << "the RIF went without a word";
        EXPECT_EQ(nullptr, svi(5, 10));
        EXPECT_EQ(rifs_before, kq_sim_object_count("rif"));
        EXPECT_EQ(0, hash_table_count(data()->rif_ht));
        EXPECT_EQ(0, hash_table_count(data()->rif_param_ht));
        EXPECT_EQ(0u, kq_sim_router_mac_count());

        ASSERT_EQ(1, svi_add(5, 10));
        const kq_router_interface_t rif = svi(5, 10)->l3_intf_id;
        EXPECT_TRUE(kq_sim_router_mac_present(rif, kMac));
        static constexpr uint8_t kNew[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x33};
        kq_sim_fault_set("kq_api_router_interface_mac_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_EQ(0, svi_add(5, 10, 0, kNew));
        kq_sim_fault_clear(nullptr);
        EXPECT_FALSE(kq_sim_router_mac_present(rif, kNew));
    });
}

// A forwarding state the chip refuses fails the SVI: a new one leaves no
// RIF, counter or router MAC behind and comes up forwarding on the call sent
// again; a RIF that stood (an MTU change) is kept and gets its state on the
// call sent again.
TEST_F(rifs, RefusedForwardingStateFailsTheSviAndTheRetrySetsIt)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        const std::vector<std::string> before = kq_sim_picture();
        const auto forwarding = [](kq_router_interface_t rif) {
            kq_sim_rif_t r{};
            return kq_sim_object_get("rif", rif, r) && r.state.ipv4_enable == 1 && r.state.ipv6_enable == 1;
        };
        kq_sim_fault_set("kq_api_router_interface_state_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, svi_add(5, 10));
        EXPECT_TRUE(logged_containing("ERR interface state set failed for l3_intf_id "));
        EXPECT_EQ(nullptr, svi(5, 10));
        EXPECT_EQ(before, kq_sim_picture());
        EXPECT_EQ(0, hash_table_count(data()->rif_ht));

        ASSERT_EQ(1, svi_add(5, 10));
        const kq_router_interface_t rif = svi(5, 10)->l3_intf_id;
        EXPECT_TRUE(forwarding(rif));

        const hal_if_key k = svi_key(5, 10);
        auto update = [&](uint32_t flags) {
            return hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &k, 5, 3, 0, 1500, kMac, flags, 7);
        };
        kq_sim_fault_set("kq_api_router_interface_state_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, update(0));
        EXPECT_EQ(rif, svi(5, 10)->l3_intf_id);
        EXPECT_TRUE(forwarding(rif)) << "the chip kept the state it had";
        ASSERT_EQ(1, update(0));
        kq_sim_rif_t r{};
        ASSERT_TRUE(kq_sim_object_get("rif", rif, r));
        EXPECT_EQ(2u, r.state.ipv4_enable);
        EXPECT_EQ(2u, r.state.ipv6_enable);
    });
}

// A VRF move whose step the chip refuses fails, and the move sent again
// leaves the chip as a move it took whole: the interface keeps a router
// interface, in the new VRF.
TEST_F(rifs, RefusedVrfMoveIsWholeWhenSentAgain)
{
    const struct {
        const char *call;
        uint32_t nth;
    } refusals[] = {
        {"kq_api_router_interface_set", 1},        // the old RIF's delete
        {"kq_api_router_interface_set", 2},        // the new RIF's add
        {"kq_api_router_interface_mac_set", 2},    // the new RIF's router MAC
        {"kq_api_router_interface_state_set", 1},  // the new RIF's forwarding state
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(std::string(r.call) + " call " + std::to_string(r.nth));
        isolated([&] {
            ASSERT_TRUE(up());
            ASSERT_EQ(1, bridge_set(5, 3000));
            ASSERT_EQ(1, svi_add(5, 10));
            const hal_if_key key = svi_key(5, 10);
            const auto move = [&](uint32_t table) {
                return hal_brx::backend_slot<slot::set_table_id>(handle_)(handle_, &key, table);
            };
            const std::vector<std::string> before = kq_sim_picture();
            ASSERT_EQ(1, move(1001));
            const std::vector<std::string> moved = kq_sim_picture();
            ASSERT_EQ(1, move(0));
            ASSERT_EQ(before, kq_sim_picture());

            ASSERT_EQ(0, kq_sim_fault_set(r.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, r.nth));
            EXPECT_EQ(0, move(1001));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, move(1001));
            EXPECT_EQ(moved, kq_sim_picture());
            EXPECT_TRUE(hal_brx_l3_intf_stands(handle_, svi(5, 10)->l3_intf_id));
        });
    }
}

// A full MAC table makes room a little at a time: the SVI's router MAC
// first evicts one learned MAC (of the SVI's VLAN, else of any), and the
// SVI comes up once the MAC is in.
TEST_F(rifs, RouterMacOutOfRoomEvictsOneLearnedMacFirst)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        kq_sim_calls_clear();
        kq_sim_fault_set("kq_api_router_interface_mac_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        ASSERT_EQ(1, svi_add(5, 10));
        const auto asked = call_arg_nums_of("kq_api_fdb_uc_mac_addr_get", "count");
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(std::vector<unsigned long long>(asked.size(), 1), asked);
        EXPECT_TRUE(kq_sim_router_mac_present(svi(5, 10)->l3_intf_id, kMac));
    });
}

// Slot 70: the delete set leaves both the chip and the record's set, the
// add set is installed and copied into the record's set.
TEST_F(rifs, VirtualMacsFollowTheSets)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        ASSERT_EQ(1, svi_add(5, 10));
        hal_brx_if_t *ifp = svi(5, 10);
        const kq_router_interface_t rif = ifp->l3_intf_id;
        static uint8_t a[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x01};
        static uint8_t b[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x02};
        hash_table_t *add = hash_table_alloc(4);
        hash_table_add(add, a, 6, a);
        hash_table_add(add, b, 6, b);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::add_or_update_vmacs>(handle_)(handle_, &ifp->hal_if.key, add, nullptr));
        EXPECT_TRUE(kq_sim_router_mac_present(rif, a));
        EXPECT_TRUE(kq_sim_router_mac_present(rif, b));
        ASSERT_NE(nullptr, ifp->hal_if.vmacs);
        EXPECT_EQ(2, hash_table_count(ifp->hal_if.vmacs));
        hash_table_clear(add);
        hash_table_t *del = hash_table_alloc(4);
        auto *copy = static_cast<uint8_t *>(std::malloc(6));
        std::memcpy(copy, a, 6);
        hash_table_add(del, copy, 6, copy);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::add_or_update_vmacs>(handle_)(handle_, &ifp->hal_if.key, nullptr, del));
        EXPECT_FALSE(kq_sim_router_mac_present(rif, a));
        EXPECT_TRUE(kq_sim_router_mac_present(rif, b));
        EXPECT_EQ(1, hash_table_count(ifp->hal_if.vmacs));
        EXPECT_EQ(0, hash_table_count(del));
        hash_table_free(del);
        hash_table_free(add);
        hal_if_key unknown = svi_key(5, 99);
        EXPECT_EQ(0, hal_brx::backend_slot<slot::add_or_update_vmacs>(handle_)(handle_, &unknown, nullptr, nullptr));
    });
}

} // namespace
} // namespace l3
