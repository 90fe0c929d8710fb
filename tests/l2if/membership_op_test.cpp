// The membership operation (slot 122) against the simulated chip: routed
// ports moving into a bridge and out again, stale and repeated requests,
// sub-interfaces, the per-VLAN programming of VLAN-aware bridges with the
// QinQ mode and the port VLAN classification register, the removal (slot
// 123), PVRST mode (slot 126) and the layer-3 queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_if.h>
#include <hal_ln.h>
#include <kestd_test.h>
#include <kq_api_l2.h>
#include <kq_api_vlan_qinq.h>
#include <kq_sim.h>
#include <kq_sim_l2.h>
#include <kq_sim_router.h>
#include <kqd.h>
#include <kq_sim_objects.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/nexthop/hal_brx_backend_slots_nexthop.h"
#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_membership.h"
#include "backend/brx/interface/hal_brx_if_l3_query.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/l3/hal_brx_l3_intf.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "backend/brx/l3/hal_brx_l3_internal.h"
#include "backend/brx/l2/hal_brx_l2_stg.h"
#include "backend/brx/core/hal_brx_log.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "tests/support/call_log.h"
#include "tests/support/picture.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

// A router interface whose deletion waits is the layer-3 module's own
// pending record: a test that needs one makes it there
// (hal_brx_l3_intf_del_pending_set) and keeps the chip's router interface
// in use (kq_sim_rif_in_use_set) for as long as it must wait.

namespace l2if {
namespace {

using testsupport::call_arg_num;
using testsupport::calls_of;
using testsupport::isolated;
using testsupport::log_count;
using testsupport::logged_containing;

constexpr uint32_t kBr0 = 1, kVab = 2, kVab2 = 3; // br0, two VLAN-aware bridges
constexpr uint32_t kLearn = 0x10, kFlood = 0x20, kFwd = 3;
constexpr uint32_t kP0 = 0, kP1 = 4, kP2 = 8, kP3 = 12; // front-panel ports of corvane2
const uint8_t kMac[6] = {0x02, 0, 0, 0, 0, 0x11};

// One call of slot 122, the daemon's arguments with their usual values.
struct request {
    hal_if_key key{};
    uint32_t flags = kLearn | kFlood;
    uint32_t bridge = 0;
    int32_t bond = -1;
    uint32_t fwd = kFwd;
    const hal_bridge_vlan_info *bvinfo = nullptr;
    uint32_t proto = 0x8100;
    uint32_t old_bridge = 0;
    const uint8_t *pvrst = nullptr;
    uint32_t table = 0;
};

hal_if_key port_key(uint32_t port, uint32_t ext = 0, uint32_t inner = 0)
{
    hal_if_key k;
    hal_brx_port_if_key_init(port, ext, inner, &k);
    return k;
}

// Slot 122's call that makes port's routed sub-interface of VLAN 100,
// forwarding IPv4 and IPv6.
request routed_sub_interface(uint32_t port)
{
    request r;
    r.key = port_key(port, 100);
    r.flags = kLearn | kFlood | 0x6000;
    return r;
}

// A VLAN set {vlans} with the untagged ones and a PVID.
hal_bridge_vlan_info vlan_set(std::initializer_list<uint32_t> vlans, std::initializer_list<uint32_t> untagged = {},
                              uint16_t pvid = 0)
{
    hal_bridge_vlan_info b{};
    b.pvid = pvid;
    for (uint32_t v : vlans)
        b.vlans[v / 64] |= uint64_t{1} << (v % 64);
    for (uint32_t v : untagged)
        b.untagged[v / 64] |= uint64_t{1} << (v % 64);
    return b;
}

class membership_op : public testsupport::sim_switch {
protected:
    hal_brx_backend *b_ = nullptr;

    // Four front-panel ports in service, one lane each.
    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports();
    }

    // The switch with its ports' base records in the reserved VLAN, br0
    // (internal VLAN) and two VLAN-aware bridges.
    bool start()
    {
        b_ = testsupport::bring_up(1);
        if (!b_)
            return false;
        hal_brx_logging |= HAL_BRX_LOG_VLAN_IF;
        for (auto [id, aware] : {std::pair{kBr0, 0}, {kVab, 1}, {kVab2, 1}}) {
            const char *name = id == kBr0 ? "br0" : "vab";
            if (hal_brx::backend_slot<slot::bridge_set>(b_)(b_, name, id, 0, static_cast<uint8_t>(aware), 0x8100, 3, 0,
                                                            0, 0, 0, nullptr, 0, 0, 300, nullptr) != 1)
                return false;
        }
        kq_sim_calls_clear();
        kestd_log_clear();
        return true;
    }

    uint8_t call(const request &r)
    {
        uint32_t error = 0;
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(b_, &r.key, r.flags, kMac, r.bridge, r.bond,
                                                                          1500, r.fwd, r.bvinfo, r.pvrst, r.proto,
                                                                          r.old_bridge, -1, r.table, 0, nullptr,
                                                                          &error);
    }
    // Port port's base interface joins (or, with bridge 0, leaves) a bridge.
    uint8_t move(uint32_t port, uint32_t bridge, uint32_t old_bridge, const hal_bridge_vlan_info *bv = nullptr,
                 uint32_t flags = kLearn | kFlood, uint32_t proto = 0x8100, uint32_t table = 0)
    {
        request r;
        r.table = table;
        r.key = port_key(port);
        r.bridge = bridge;
        r.old_bridge = old_bridge;
        r.bvinfo = bv;
        r.flags = flags;
        r.proto = proto;
        return call(r);
    }
    hal_brx_if_t *ifp(const hal_if_key &k) { return hal_brx_ifp_get(b_, &k); }
    // VNI 100 on br0, set and unset as the daemon does.
    static hal_logical_network br0_vni()
    {
        hal_logical_network vni{};
        vni.ln_type = HAL_LN_TYPE_VXLAN;
        vni.ln_key = 100;
        vni.bridge_id = kBr0;
        vni.af = 2;
        const uint32_t local = htonl(0x0a000001);
        std::memcpy(vni.local_ip, &local, sizeof local);
        vni.oper = 1;
        vni.ttl = 64;
        vni.vlan_proto = 0x8100;
        return vni;
    }
    bool vni_set()
    {
        hal_logical_network vni = br0_vni();
        uint32_t status = 0;
        return hal_brx::backend_slot<slot::logical_network_set>(b_)(b_, &vni, &status);
    }
    bool vni_unset()
    {
        hal_logical_network vni = br0_vni();
        return hal_brx::backend_slot<slot::logical_network_unset>(b_)(b_, &vni);
    }
    // The chip picture's lines of its ACL objects.
    static std::vector<std::string> acl_lines()
    {
        std::vector<std::string> out;
        for (const std::string &l : kq_sim_picture())
            if (l.starts_with("acl"))
                out.push_back(l);
        return out;
    }
    uint32_t lid(uint32_t port) { return hal_brx_port_get(b_, port)->lid; }
    uint32_t bridge_vlan(uint32_t bridge) { return hal_brx_bridge_id_to_vlan(b_, bridge, nullptr); }

    static kq_vlan_id_t chip_pvid(uint32_t lid)
    {
        kq_vlan_id_t pvid = 0;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_pvid_get(brx_handle, lid, &pvid));
        return pvid;
    }
    // The lid's membership of an 802.1Q VLAN: -1 none, else its untagged bit.
    static int chip_member(uint32_t vlan, uint32_t lid)
    {
        kq_vlan_ports_t ports[64];
        uint32_t n = 64;
        if (kq_api_vlan_ports_get(brx_handle, 0, static_cast<kq_vlan_id_t>(vlan), ports, &n) != KQ_STATUS_SUCCESS)
            return -1;
        for (uint32_t i = 0; i < n; ++i)
            if (ports[i].log_port == lid)
                return static_cast<int>(ports[i].is_untagged);
        return -1;
    }
    std::vector<std::string> port_lines(uint32_t port) { return testsupport::port_lines(lid(port)); }
    // (cmd, count, first VLAN) of every batched VLAN call.
    static std::vector<std::vector<unsigned long long>> batches()
    {
        std::vector<std::vector<unsigned long long>> out;
        for (const auto &c : calls_of("kq_api_vlan_port_multi_vlan_set"))
            out.push_back({*call_arg_num(c, "cmd"), *call_arg_num(c, "count"), *call_arg_num(c, "first_vid")});
        return out;
    }
    static size_t count_of(const char *fn, const char *key = nullptr, unsigned long long value = 0)
    {
        size_t n = 0;
        for (const auto &c : calls_of(fn))
            n += !key || call_arg_num(c, key) == value;
        return n;
    }
};

// A routed port is placed untagged in the reserved VLAN; joining br0 moves it
// to the bridge's VLAN with its vport bound to the bridge's vFID, flooding
// blocked, learning and forwarding; leaving brings it back to the reserved
// VLAN, which stays allocated.
TEST_F(membership_op, a_routed_port_joins_br0_and_leaves_it)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key k = port_key(kP0);
        ASSERT_NE(nullptr, ifp(k));
        const uint32_t reserved = hal_brx_l3_port_reserved_vlan;
        EXPECT_EQ(3725u, reserved);
        EXPECT_EQ(reserved, ifp(k)->l3_vlan);

        // A routed port without router interface (its RIF gone, a new one
        // refused) lives untagged in the reserved VLAN.
        // The call answers that: sent again, it makes the router interface.
        ifp(k)->l3_intf_id = hal_brx_rif_invalid_id();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
        EXPECT_EQ(0, move(kP0, 0, 0));
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(1u, count_of("kq_api_vlan_ports_set", "vid", reserved));
        EXPECT_EQ(1u, count_of("kq_api_vlan_ports_set", "untagged", 1));
        EXPECT_EQ(1u, count_of("kq_api_vlan_port_pvid_set", "pvid", reserved));
        EXPECT_EQ(1, chip_member(reserved, lid(kP0)));
        EXPECT_EQ(reserved, chip_pvid(lid(kP0)));
        EXPECT_EQ(0u, count_of("kq_api_vlan_ports_set", "cmd", 3)); // it left no other VLAN
        EXPECT_EQ(1, move(kP0, 0, 0));
        EXPECT_NE(hal_brx_rif_invalid_id(), ifp(k)->l3_intf_id);

        // Flag 0x20 clear: unknown unicast must not flood to the port.
        kq_sim_calls_clear();
        EXPECT_EQ(1, move(kP0, kBr0, 0, nullptr, kLearn));
        const uint32_t v = bridge_vlan(kBr0);
        EXPECT_EQ(3726u, v);
        EXPECT_EQ(v, ifp(k)->bridge_vlan);
        EXPECT_EQ(0u, ifp(k)->l3_vlan);
        EXPECT_EQ(v, chip_pvid(lid(kP0)));
        hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(b_, ifp(k), static_cast<uint16_t>(v));
        ASSERT_NE(nullptr, vport);
        const uint32_t vfid = hal_brx_vid_vfid_get(b_, kBr0, static_cast<uint16_t>(v));
        EXPECT_EQ(vfid, vport->programmed_vfid);
        EXPECT_EQ(1u, count_of("kq_api_fdb_flood_control_set", "lid", vport->vport_lid));
        EXPECT_EQ(2u, kq_sim_l2_port_learn_mode(vport->vport_lid));
        EXPECT_LE(1u, count_of("kq_api_mstp_inst_port_state_set", "state", 3));

        EXPECT_EQ(1, move(kP0, 0, kBr0));
        EXPECT_EQ(reserved, ifp(k)->l3_vlan);
        EXPECT_EQ(0u, ifp(k)->bridge_vlan);
        EXPECT_EQ(reserved, chip_pvid(lid(kP0)));
        EXPECT_EQ(1, chip_member(reserved, lid(kP0)));
        EXPECT_NE(nullptr, hal_brx_bridge_vlan_database_find(0, static_cast<uint16_t>(reserved)));
        EXPECT_EQ(v, bridge_vlan(kBr0)); // br0 keeps its VLAN and vFID
        EXPECT_EQ(vfid, hal_brx_vid_vfid_get(b_, kBr0, static_cast<uint16_t>(v)));
        // A port that left its bridge routes untagged frames.
        EXPECT_EQ(1u, hal_brx_port_get(b_, kP0)->accept_untagged);
    });
}

// A routed port back from its bridge or its bond whose router interface,
// or its placement in the routed VLAN, the chip refused: the leave answers
// 0, and sent again it leaves the port as its first, fault-free, leave did
// (router interface, VLAN, PVID).  The refusals hold for the whole leave, or
// a second router interface try stands in for the first.  A port routed in
// a table without a VRF has no router interface to try (that is logged, the
// leave answering 1): its placement refused still fails the leave.
TEST_F(membership_op, a_routed_port_back_without_its_router_interface_fails_and_is_finished_when_sent_again)
{
    struct refusal {
        const char *fn;
        kq_sim_fault_mode_t mode;
        uint32_t nth;
    };
    const struct {
        const char *name;
        bool bonded;
        std::vector<refusal> refused;
        uint32_t table = 0; // the leave's; 77 has no VRF
    } rows[] = {
        {"bridge, rif", false, {{"kq_api_router_interface_set", KQ_SIM_FAULT_ALWAYS, 0}}},
        {"bridge, router mac", false, {{"kq_api_router_interface_mac_set", KQ_SIM_FAULT_ALWAYS, 0}}},
        {"bond, rif", true, {{"kq_api_router_interface_set", KQ_SIM_FAULT_ALWAYS, 0}}},
        {"bond, rif state", true, {{"kq_api_router_interface_state_set", KQ_SIM_FAULT_ALWAYS, 0}}},
        // The first try refused, the placement's VLAN port or PVID is.
        {"bridge, placement vlan",
         false,
         {{"kq_api_router_interface_set", KQ_SIM_FAULT_ONCE, 0}, {"kq_api_vlan_ports_set", KQ_SIM_FAULT_NTH, 3}}},
        {"bridge, placement pvid",
         false,
         {{"kq_api_router_interface_set", KQ_SIM_FAULT_ONCE, 0}, {"kq_api_vlan_port_pvid_set", KQ_SIM_FAULT_NTH, 3}}},
        // br0's VLAN left (1), the routed VLAN joined (2), the placement in
        // it (3): the row above refuses it too, but there the refused router
        // interface fails the leave as well.
        {"bridge, no vrf, placement vlan", false, {{"kq_api_vlan_ports_set", KQ_SIM_FAULT_NTH, 3}}, 77},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        isolated([&] {
            ASSERT_TRUE(start());
            uint32_t bond = 0;
            const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x31};
            if (row.bonded) {
                ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_create>(b_)(b_, &bond, 40, 1500, mac, false, 0));
                hal_if_key key;
                hal_brx_bond_if_key_make(bond, 0, 0, &key);
                uint32_t error = 0;
                ASSERT_EQ(1, hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(
                                 b_, &key, kLearn, mac, kBr0, static_cast<int32_t>(bond), 1500, kFwd, nullptr,
                                 nullptr, 0x8100, 0, static_cast<int32_t>(bond), 0, 0, nullptr, &error));
            }
            const auto join = [&] {
                return row.bonded ? hal_brx::backend_slot<slot::bond_member_add>(b_)(b_, bond, nullptr, kP0, 1, 0,
                                                                                     nullptr, nullptr, nullptr)
                                  : move(kP0, kBr0, 0);
            };
            const auto leave = [&] {
                return row.bonded ? hal_brx::backend_slot<slot::bond_member_del>(b_)(b_, bond, nullptr, kP0, nullptr,
                                                                                     nullptr, nullptr)
                                  : move(kP0, 0, kBr0, nullptr, kLearn | kFlood, 0x8100, row.table);
            };
            ASSERT_EQ(1, join());
            ASSERT_EQ(1, leave());
            const std::vector<std::string> back = port_lines(kP0);
            ASSERT_EQ(1, join());
            for (const refusal &r : row.refused)
                ASSERT_EQ(0, kq_sim_fault_set(r.fn, KQ_STATUS_ERROR, r.mode, r.nth));
            EXPECT_EQ(0, leave());
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, leave());
            EXPECT_EQ(row.table == 0, hal_brx_rif_invalid_id() != ifp(port_key(kP0))->l3_intf_id);
            EXPECT_EQ(back, port_lines(kP0));
        });
    }
}

// A routed port that joins a bridge and leaves it again is the routed port
// bring-up made: the learn modes the chip holds for its port and vports are
// those it held before the join (bring-up gives the routed vport none).
TEST_F(membership_op, a_port_back_from_its_bridge_learns_as_at_bring_up)
{
    constexpr uint32_t kRouted = 0x6000; // IPv4 and IPv6 forwarding
    const auto learn_modes = [] {
        std::vector<std::string> out;
        for (const std::string &line : kq_sim_picture())
            if (line.starts_with("l2: learn "))
                out.push_back(line);
        return out;
    };
    const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
    const struct {
        const char *name;
        uint32_t bridge;
        const hal_bridge_vlan_info *bv;
        uint32_t join_flags;
        bool learn_refused; // the leave's learn mode refused once, the leave sent again
    } rows[] = {{"br0", kBr0, nullptr, kLearn | kFlood, false},
                {"vlan-aware", kVab, &bv, kLearn | kFlood, false},
                {"br0 without learning", kBr0, nullptr, kFlood, false},
                {"br0, learn mode refused", kBr0, nullptr, kLearn | kFlood, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        isolated([&] {
            ASSERT_TRUE(start());
            const std::vector<std::string> up = learn_modes();
            ASSERT_NE(std::vector<std::string>{}, up);
            ASSERT_EQ(1, move(kP1, row.bridge, 0, row.bv, row.join_flags));
            if (row.learn_refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_port_learn_mode_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
                EXPECT_EQ(0, move(kP1, 0, row.bridge, nullptr, kLearn | kFlood | kRouted));
                kq_sim_fault_clear(nullptr);
            }
            ASSERT_EQ(1, move(kP1, 0, row.bridge, nullptr, kLearn | kFlood | kRouted));
            EXPECT_EQ(up, learn_modes());
        });
    }
}

// Kept on purpose: a VLAN that needs a vport the chip refused fails the
// join and is not recorded as the port's VLAN (it would carry nothing).
TEST_F(membership_op, a_refused_vport_fails_the_join)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key k = port_key(kP1);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_vport_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
        EXPECT_EQ(0, move(kP1, kBr0, 0));
        kq_sim_fault_clear(nullptr);
        const uint32_t v = bridge_vlan(kBr0);
        ASSERT_NE(nullptr, ifp(k));
        EXPECT_EQ(nullptr, hal_brx_ifp_vport_find_by_vid(b_, ifp(k), static_cast<uint16_t>(v)));
        EXPECT_NE(v, ifp(k)->pgm.int_vid);
        EXPECT_EQ(-1, chip_member(v, lid(kP1)));
    });
}

// A bridge binding of the port's vport that the chip refuses, once: the join
// answers the failure, and the same request again brings the port in.
TEST_F(membership_op, a_refused_bridge_binding_fails_the_join)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key k = port_key(kP1);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_vport_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, move(kP1, kBr0, 0));
        EXPECT_TRUE(logged_containing("ERR bridge_vport_set failed on port "));
        EXPECT_TRUE(logged_containing("error processing bridge vlan information"));
        const uint32_t v = bridge_vlan(kBr0);
        ASSERT_NE(nullptr, ifp(k));
        EXPECT_NE(v, ifp(k)->pgm.int_vid);
        EXPECT_EQ(1, move(kP1, kBr0, 0));
        EXPECT_EQ(v, ifp(k)->pgm.int_vid);
        EXPECT_NE(-1, chip_member(v, lid(kP1)));
    });
}

// The leaving port's own MAC entry in br0, whose deletion the chip refuses
// once: the leave answers the failure before the record moves (the port is
// still br0's, the entry still there), and the leave sent again deletes the
// entry and brings the port back to the reserved VLAN, as a leave without
// the refusal does.
TEST_F(membership_op, a_refused_delete_of_the_own_mac_fails_the_leave)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key k = port_key(kP0);
        const uint32_t v = bridge_vlan(kBr0);
        const uint32_t reserved = hal_brx_l3_port_reserved_vlan;
        const uint32_t bridges = kq_sim_object_count("bridge");
        ASSERT_EQ(1, move(kP0, kBr0, 0));
        ASSERT_EQ(1u, kq_sim_object_count("fdb_uc"));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_uc_mac_addr_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, move(kP0, 0, kBr0));
        EXPECT_TRUE(logged_containing("own MAC entry in bridge_id 1 not deleted"));
        EXPECT_EQ(1u, kq_sim_object_count("fdb_uc"));
        ASSERT_NE(nullptr, ifp(k));
        EXPECT_EQ(kBr0, ifp(k)->hal_if.bridge_id);
        EXPECT_EQ(v, ifp(k)->bridge_vlan);
        EXPECT_EQ(v, chip_pvid(lid(kP0)));
        EXPECT_EQ(bridges, kq_sim_object_count("bridge")); // nothing made for the leave stays

        EXPECT_EQ(1, move(kP0, 0, kBr0));
        EXPECT_EQ(0u, kq_sim_object_count("fdb_uc"));
        EXPECT_EQ(0u, ifp(k)->bridge_vlan);
        EXPECT_EQ(reserved, ifp(k)->l3_vlan);
        EXPECT_EQ(reserved, chip_pvid(lid(kP0)));
        EXPECT_EQ(1, chip_member(reserved, lid(kP0)));
        EXPECT_EQ(bridges, kq_sim_object_count("bridge"));
    });
}

// The leave's vport of the reserved VLAN, refused once after the port left
// br0's VLAN: the leave answers the failure, and the leave sent again (still
// naming br0) is no stale request: it gives the routed port its vport and
// what hangs on it, so the chip ends as a leave without the refusal leaves it.
TEST_F(membership_op, a_leave_whose_vport_the_chip_refused_is_finished_when_sent_again)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key k = port_key(kP0);
        const uint32_t reserved = hal_brx_l3_port_reserved_vlan;
        ASSERT_EQ(1, move(kP0, kBr0, 0));
        ASSERT_EQ(1, move(kP0, 0, kBr0));
        const std::vector<std::string> left = kq_sim_picture();
        ASSERT_EQ(1, move(kP0, kBr0, 0));

        const size_t from = kq_sim_call_count();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_vport_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_EQ(0, move(kP0, 0, kBr0));
        kq_sim_fault_clear(nullptr);
        std::vector<kq_sim_call_t> refused;
        for (const kq_sim_call_t &c : testsupport::calls(from))
            if (c.status != KQ_STATUS_SUCCESS && std::strcmp(c.func, "kq_api_port_vport_set") == 0)
                refused.push_back(c);
        ASSERT_EQ(1u, refused.size());
        EXPECT_EQ(KQ_ACCESS_CMD_ADD, call_arg_num(refused[0], "cmd"));
        EXPECT_EQ(reserved, call_arg_num(refused[0], "vid"));
        EXPECT_TRUE(logged_containing("vlan membership add failed old bridge 1"));
        EXPECT_EQ(nullptr, hal_brx_ifp_vport_find_by_vid(b_, ifp(k), static_cast<uint16_t>(reserved)));

        kestd_log_clear();
        EXPECT_EQ(1, move(kP0, 0, kBr0));
        EXPECT_FALSE(logged_containing("already, skip update"));
        EXPECT_NE(nullptr, hal_brx_ifp_vport_find_by_vid(b_, ifp(k), static_cast<uint16_t>(reserved)));
        EXPECT_EQ(0u, ifp(k)->hal_if.bridge_id);
        EXPECT_EQ(reserved, ifp(k)->l3_vlan);
        EXPECT_EQ(reserved, chip_pvid(lid(kP0)));
        EXPECT_EQ(left, kq_sim_picture());
        EXPECT_EQ(0u, log_count("ERR "));
    });
}

// Each join gives the port its own MAC entry in br0 and each leave takes it
// away, also when the port joins again with the MAC it had; a join whose
// entry the chip refuses fails and is sent again.
TEST_F(membership_op, each_join_makes_the_own_mac_entry)
{
    isolated([&] {
        ASSERT_TRUE(start());
        std::vector<size_t> entries;
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(1, i % 2 ? move(kP0, 0, kBr0) : move(kP0, kBr0, 0));
            entries.push_back(kq_sim_object_count("fdb_uc"));
        }
        EXPECT_EQ((std::vector<size_t>{1, 0, 1, 0, 1}), entries);

        // A join whose own MAC entry the chip refuses answers 0 before the
        // port moves; sent again it adds the entry.
        ASSERT_EQ(1, move(kP0, 0, kBr0));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_uc_mac_addr_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, move(kP0, kBr0, 0));
        EXPECT_TRUE(logged_containing("own MAC entry in bridge_id 1 not added"));
        EXPECT_EQ(0u, kq_sim_object_count("fdb_uc"));
        EXPECT_EQ(0u, ifp(port_key(kP0))->hal_if.bridge_id);
        EXPECT_EQ(1, move(kP0, kBr0, 0));
        EXPECT_EQ(1u, kq_sim_object_count("fdb_uc"));
        EXPECT_EQ(kBr0, ifp(port_key(kP0))->hal_if.bridge_id);
    });
}

// A request the record has overtaken changes nothing; a base port without
// record is refused; the same request twice moves nothing and allocates
// nothing but programs the membership, flooding, learning and state again.
TEST_F(membership_op, stale_missing_and_repeated_requests)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(1, move(kP1, kBr0, 0));
        kq_sim_calls_clear();
        EXPECT_EQ(1, move(kP1, 0, kVab));
        EXPECT_EQ(0u, kq_sim_call_count());
        EXPECT_TRUE(logged_containing("moved from bridge_id 2 to 1 already, skip update"));
        EXPECT_EQ(kBr0, ifp(port_key(kP1))->hal_if.bridge_id);

        hal_if_key gone = port_key(kP3);
        hal_brx_ifp_destroy(b_, hal_brx_vlan_if_del(b_, &gone));
        EXPECT_EQ(0, move(kP3, kBr0, 0));
        EXPECT_TRUE(logged_containing("internal interface info missing. "));

        const uint32_t bridges = kq_sim_object_count("bridge");
        kq_sim_calls_clear();
        kestd_log_clear();
        EXPECT_EQ(1, move(kP1, kBr0, kBr0));
        EXPECT_EQ(bridges, kq_sim_object_count("bridge"));
        EXPECT_EQ(0u, count_of("kq_api_bridge_set"));
        EXPECT_TRUE(logged_containing("old_bridge_id 1 cleared 0:0 vlans unset failed 0 moved 0"));
        for (const char *fn : {"kq_api_fdb_flood_control_get",
                               "kq_api_fdb_port_learn_mode_set", "kq_api_mstp_inst_port_state_set"})
            EXPECT_LE(1u, count_of(fn)) << fn;
        EXPECT_EQ(0u, log_count("ERR "));
    });
}

// A sub-interface's first call makes its record with a dummy VLAN; QinQ
// sub-interfaces outside a bridge are refused; a failed first call leaves the
// record holding its dummy VLAN, so no other interface is given it.
TEST_F(membership_op, sub_interfaces_get_dummy_vlans_of_their_own)
{
    isolated([&] {
        ASSERT_TRUE(start());
        request r;
        r.key = port_key(kP0, 100);
        EXPECT_EQ(1, call(r));
        ASSERT_NE(nullptr, ifp(r.key));
        EXPECT_EQ(5000u, ifp(r.key)->l3_vlan);
        EXPECT_EQ(1, call(r)); // a later call keeps the VLAN it has
        EXPECT_EQ(5000u, ifp(r.key)->l3_vlan);

        r.key = port_key(kP0, 100, 20);
        EXPECT_EQ(0, call(r));
        EXPECT_EQ(nullptr, ifp(r.key));

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_vlan_ports_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
        r.key = port_key(kP1, 100);
        EXPECT_EQ(0, call(r));
        EXPECT_TRUE(logged_containing("vlan membership add failed "));
        ASSERT_NE(nullptr, ifp(r.key));
        EXPECT_EQ(5001u, ifp(r.key)->l3_vlan);
        kq_sim_fault_clear(nullptr);
        r.key = port_key(kP2, 100);
        EXPECT_EQ(1, call(r));
        ASSERT_NE(nullptr, ifp(r.key));
        EXPECT_EQ(5002u, ifp(r.key)->l3_vlan);
    });
}

// A routed sub-interface whose router interface the chip refused once
// carries nothing: the call answers the failure, and the same call sent
// again makes the router interface over the sub-interface's vport.
TEST_F(membership_op, a_routed_sub_interface_without_its_router_interface_fails)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const request r = routed_sub_interface(kP1);
        const uint32_t rifs = kq_sim_object_count("rif");
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, call(r));
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(rifs, kq_sim_object_count("rif"));
        ASSERT_NE(nullptr, ifp(r.key));
        EXPECT_EQ(hal_brx_rif_invalid_id(), ifp(r.key)->l3_intf_id);

        EXPECT_EQ(1, call(r));
        EXPECT_EQ(rifs + 1, kq_sim_object_count("rif"));
        ASSERT_NE(hal_brx_rif_invalid_id(), ifp(r.key)->l3_intf_id);
        char over[48];
        std::snprintf(over, sizeof(over), "vport{port 0x%x vid 100}", lid(kP1));
        size_t rif_lines = 0;
        for (const std::string &line : kq_sim_picture())
            rif_lines += line.starts_with("rif{") && line.find(over) != std::string::npos;
        EXPECT_EQ(1u, rif_lines);
    });
}

// A routed sub-interface whose VLAN the chip refused to put in its
// spanning-tree group answers the failure; the same call sent again puts the
// VLAN in its group, as a first call the chip took does.
TEST_F(membership_op, a_sub_interface_whose_spanning_tree_group_was_refused_gets_it_when_sent_again)
{
    // The chip's bridges (forwarding domains) in no spanning-tree instance.
    const auto bridges_without_instance = [] {
        size_t n = 0;
        for (const std::string &line : kq_sim_picture())
            n += line.starts_with("bridge{") && line.find(" mstp -1 ") != std::string::npos;
        return n;
    };
    for (const char *refused : {"kq_api_mstp_inst_set", "kq_api_mstp_inst_vlan_list_set"}) {
        SCOPED_TRACE(refused);
        isolated([&] {
            ASSERT_TRUE(start());
            const size_t before = bridges_without_instance();
            request r;
            r.key = port_key(kP1, 100);
            ASSERT_EQ(0, kq_sim_fault_set(refused, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, call(r));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            kq_sim_calls_clear();
            EXPECT_EQ(1, call(r));
            EXPECT_EQ(1u, count_of("kq_api_mstp_inst_vlan_list_set", "cmd", 1));
            EXPECT_EQ(before, bridges_without_instance());
        });
    }
}

// A routed sub-interface's port forwards in its VLAN's spanning-tree group
// from the call that made the group: the same call sent again, after a
// refusal or not, leaves the chip as it is.
TEST_F(membership_op, a_sub_interface_forwards_in_its_new_spanning_tree_group_from_the_first_call)
{
    for (const char *refused : {"", "kq_api_fdb_port_learn_mode_set", "kq_api_router_interface_set"}) {
        SCOPED_TRACE(refused);
        isolated([&] {
            ASSERT_TRUE(start());
            const request r = routed_sub_interface(kP1);
            if (*refused) {
                ASSERT_EQ(0, kq_sim_fault_set(refused, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
                EXPECT_EQ(0, call(r));
                EXPECT_EQ(0u, kq_sim_faults_unfired());
                kq_sim_fault_clear(nullptr);
            }
            EXPECT_EQ(1, call(r));
            char state[32];
            std::snprintf(state, sizeof state, " port %#x 3", lid(kP1));
            const std::vector<std::string> picture = kq_sim_picture();
            EXPECT_EQ(1, std::count_if(picture.begin(), picture.end(), [&](const std::string &line) {
                          return line.starts_with("l2: stp ") && line.ends_with(state);
                      }));
            kq_sim_calls_clear();
            EXPECT_EQ(1, call(r));
            EXPECT_EQ(picture, kq_sim_picture());
            EXPECT_EQ(1u, count_of("kq_api_mstp_inst_port_state_set")) << "a call sent again sets the state once";
        });
    }
}

// The VLANs of a VLAN-aware bridge go in batches: only new or changed ones
// are sent, removed ones in one batched removal, everything again after a
// bridge change.
TEST_F(membership_op, vlan_aware_bridge_programs_vlans_in_batches)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t l = lid(kP1);
        const hal_bridge_vlan_info both = vlan_set({10, 20});
        EXPECT_EQ(1, move(kP1, kVab, 0, &both));
        using row = std::vector<unsigned long long>;
        EXPECT_EQ(std::vector<row>({{1, 2, 10}}), batches());
        EXPECT_EQ(0, chip_member(10, l));
        EXPECT_EQ(0, chip_member(20, l));
        EXPECT_TRUE(ifp(port_key(kP1))->hal_if.flags & HAL_BRX_IF_FLAG_BVINFO_PGM);

        kq_sim_calls_clear();
        const hal_bridge_vlan_info flipped = vlan_set({10, 20}, {10});
        EXPECT_EQ(1, move(kP1, kVab, kVab, &flipped));
        EXPECT_EQ(std::vector<row>({{1, 1, 10}}), batches());
        EXPECT_EQ(1, chip_member(10, l));

        kq_sim_calls_clear();
        const hal_bridge_vlan_info ten = vlan_set({10}, {10});
        EXPECT_EQ(1, move(kP1, kVab, kVab, &ten));
        EXPECT_EQ(std::vector<row>({{3, 1, 20}}), batches());
        EXPECT_EQ(-1, chip_member(20, l));
        EXPECT_EQ(nullptr, hal_brx_bridge_vlan_database_find(kVab, 20));
        EXPECT_NE(nullptr, hal_brx_bridge_vlan_database_find(kVab, 10));

        kq_sim_calls_clear();
        EXPECT_EQ(1, move(kP1, kVab2, kVab, &ten));
        EXPECT_EQ(std::vector<row>({{3, 1, 10}, {1, 1, 10}}), batches());
        EXPECT_EQ(1, chip_member(10, l));
        EXPECT_NE(nullptr, hal_brx_bridge_vlan_database_find(kVab2, 10));
        EXPECT_EQ(0u, log_count("ERR "));
    });
}

// The batched set's answers: 22 (the port is in those VLANs already) is
// done, others fail with their text; VLAN 0 in the set is no VLAN and is
// skipped.
TEST_F(membership_op, batched_set_refusals_and_vlan_zero)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const struct {
            int status;
            uint8_t result;
            size_t err_lines;
        } rows[] = {{KQ_STATUS_ENTRY_ALREADY_EXISTS, 1, 0}, {KQ_STATUS_ERROR, 0, 1}};
        uint32_t port = kP1;
        for (const auto &r : rows) {
            SCOPED_TRACE(r.status);
            kestd_log_clear();
            const hal_bridge_vlan_info bv = vlan_set({30});
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_vlan_port_multi_vlan_set", r.status, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(r.result, move(port, kVab, 0, &bv));
            EXPECT_EQ(r.err_lines, log_count("vlans set failed : "));
            port = kP2;
        }
        kestd_log_clear();
        kq_sim_calls_clear();
        const hal_bridge_vlan_info with_zero = vlan_set({0, 40});
        EXPECT_EQ(1, move(kP3, kVab, 0, &with_zero));
        EXPECT_EQ(nullptr, hal_brx_bridge_vlan_database_find(kVab, 0));
        EXPECT_EQ(std::vector<std::vector<unsigned long long>>({{1, 1, 40}}), batches());
        EXPECT_EQ(0u, log_count("ERR "));
    });
}

// The VLAN protocol picks the QinQ mode; with the host interface disabled the
// classification register's first two ethertype pairs follow it, the third
// is kept, a LAG lid is left alone and a failed read writes nothing.
TEST_F(membership_op, qinq_mode_and_vlan_classification)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t l = lid(kP1);
        const hal_bridge_vlan_info bv = vlan_set({10});
        EXPECT_EQ(1, move(kP1, kVab, 0, &bv, kLearn | kFlood, 0x88a8));
        uint32_t mode = 9;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_qinq_mode_get(brx_handle, l, &mode));
        EXPECT_EQ(2u, mode);

        hal_brx_disable_host_ifc = 1;
        const kqd_reg_spvc_t before{static_cast<uint8_t>(l & 0xff), 0, 0, 0, 1, 0, 0, 1};
        const uint8_t dev = hal_brx_device_id_get(hal_brx_repr_device_get(b_));
        ASSERT_EQ(0, kq_sim_reg_write(dev, "spvc", l & 0xff, &before, sizeof before));
        EXPECT_EQ(1, move(kP1, kVab, kVab, &bv, kLearn | kFlood, 0x8100));
        kqd_reg_spvc_t after{};
        ASSERT_EQ(0, kq_sim_reg_read(dev, "spvc", l & 0xff, &after, sizeof after));
        EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1}),
                  (std::vector<int>{after.et0, after.i_et0, after.et1, after.i_et1, after.et2, after.i_et2}));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_qinq_mode_get(brx_handle, l, &mode));
        EXPECT_EQ(0u, mode);

        kq_sim_calls_clear();
        hal_brx_kqd_port_vlan_classify(b_, 0x10000001u, 1);
        EXPECT_EQ(0u, count_of("kqd_access_reg_spvc"));
        ASSERT_EQ(0, kq_sim_fault_set("kqd_access_reg_spvc:3", KQD_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        hal_brx_kqd_port_vlan_classify(b_, l, 0);
        EXPECT_EQ((std::vector<unsigned long long>{3}), testsupport::call_arg_nums_of("kqd_access_reg_spvc", "cmd"));
        ASSERT_EQ(0, kq_sim_reg_read(dev, "spvc", l & 0xff, &after, sizeof after));
        EXPECT_EQ(1, after.et0);
        EXPECT_TRUE(logged_containing("GET failed for lid "));
    });
}

// A QinQ sub-interface joining br0 whose DT filter the chip refuses (a
// port's bind of the filter's group) is no member yet: the call answers
// failure, and the daemon's retry installs the filter.
TEST_F(membership_op, qinq_join_whose_dt_filter_is_refused_fails_and_its_retry_installs_it)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t acls = kq_sim_object_count("acl");
        request r;
        r.key = port_key(kP1, 200, 300);
        r.bridge = kBr0;
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_EQ(0, call(r));
        EXPECT_EQ(0, kq_sim_faults_unfired());
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(acls, kq_sim_object_count("acl"));
        EXPECT_EQ(1, call(r));
        EXPECT_LT(acls, kq_sim_object_count("acl"));
        EXPECT_TRUE(ifp(r.key)->ifp_flags & HAL_BRX_IFP_FLAG_DT_INTF);
    });
}

// A QinQ sub-interface leaving br0 whose DT rule (ingress or egress) the chip
// will not delete stays a member with that rule: the call answers failure,
// and the daemon's retry deletes the rule and the filter with it.
TEST_F(membership_op, qinq_leave_whose_dt_rule_is_kept_fails_and_its_retry_removes_it)
{
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth == 1 ? "ingress rule kept" : "egress rule kept");
        isolated([&] {
            ASSERT_TRUE(start());
            const uint32_t acls = kq_sim_object_count("acl");
            const uint32_t rules = kq_sim_object_count("acl_rule");
            request r;
            r.key = port_key(kP1, 200, 300);
            r.bridge = kBr0;
            ASSERT_EQ(1, call(r));
            ASSERT_LT(rules, kq_sim_object_count("acl_rule"));
            auto leave = [&] {
                hal_if daemon_if = ifp(r.key)->hal_if;
                return hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kBr0, -1);
            };
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(0, leave());
            EXPECT_EQ(0, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            ASSERT_NE(nullptr, ifp(r.key));
            EXPECT_TRUE(ifp(r.key)->ifp_flags & HAL_BRX_IFP_FLAG_DT_INTF);
            EXPECT_EQ(1, leave());
            EXPECT_EQ(nullptr, ifp(r.key));
            EXPECT_EQ(rules, kq_sim_object_count("acl_rule"));
            EXPECT_EQ(acls, kq_sim_object_count("acl"));
        });
    }
}

// A QinQ sub-interface in br0 gives br0's VNI its marker, whose internal ACL
// goes with the VNI.  A write of the emptied group the chip refuses keeps
// that ACL in the group: the VNI's unset answers failure, and sent again
// destroys the ACL, leaving the chip as an unset it took; the next VNI makes
// the marker afresh, without an error.
TEST_F(membership_op, qinq_vni_marker_kept_in_its_group_fails_the_vni_unset_until_sent_again)
{
    isolated([&] {
        ASSERT_TRUE(start());
        request r;
        r.key = port_key(kP1, 200, 300);
        r.bridge = kBr0;
        ASSERT_EQ(1, call(r));
        const uint32_t acls = kq_sim_object_count("acl");
        ASSERT_TRUE(vni_set());
        ASSERT_EQ(acls + 1, kq_sim_object_count("acl")) << "the VNI's marker";
        const std::vector<std::string> with = kq_sim_picture();
        ASSERT_TRUE(vni_unset());
        const std::vector<std::string> without = kq_sim_picture();
        ASSERT_EQ(acls, kq_sim_object_count("acl"));
        ASSERT_TRUE(vni_set());

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
        EXPECT_FALSE(vni_unset()) << "the marker's ACL is still in its group";
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        kq_sim_fault_clear(nullptr);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
        EXPECT_FALSE(vni_unset()) << "a retry the chip refuses again";
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(vni_unset()) << "the daemon's retry";
        EXPECT_EQ(without, kq_sim_picture());
        kestd_log_clear();
        EXPECT_TRUE(vni_set());
        EXPECT_EQ(with, kq_sim_picture());
        EXPECT_FALSE(logged_containing("ERR"));
    });
}

// The same marker's application kept in its group as a bridge delete or
// update takes br0's VNI (after its QinQ member left), or as the VNI moves to
// another bridge, fails that operation, and the operation sent again
// destroys it; one a refused VNI unset kept before is destroyed by the
// bridge delete.  Either way the chip's ACLs end as before the member and
// the VNI came, with no VXLAN operation after the bridge's (none may come
// before the switch ends, which would keep the ACL for good).
TEST_F(membership_op, qinq_vni_marker_kept_as_a_bridge_takes_its_vni_is_destroyed_by_the_bridge_operation)
{
    struct row {
        const char *name;
        bool refused_by_unset; // the VNI's unset kept it, before the bridge operation
        std::function<uint8_t(hal_brx_backend *)> op;
    };
    const auto bridge_delete = [](hal_brx_backend *b) { return hal_brx::backend_slot<slot::bridge_unset>(b)(b, kBr0); };
    const row rows[] = {
        {"bridge delete", false, bridge_delete},
        {"bridge update without the VNI", false,
         [](hal_brx_backend *b) {
             return hal_brx::backend_slot<slot::bridge_update>(b)(b, kBr0, hal_brx_bridge_id_to_vlan(b, kBr0, nullptr),
                                                                  0, 0x8100, kFwd, 0, 0, 0, 0, 300);
         }},
        {"VNI moved to another bridge", false,
         [](hal_brx_backend *b) {
             constexpr uint32_t kBr4 = 4;
             if (hal_brx::backend_slot<slot::bridge_set>(b)(b, "br4", kBr4, 0, 0, 0x8100, kFwd, 0, 0, 0, 0, nullptr, 0,
                                                            0, 300, nullptr) != 1)
                 return uint8_t{0};
             hal_logical_network vni = br0_vni();
             vni.bridge_id = kBr4;
             return static_cast<uint8_t>(hal_brx::backend_slot<slot::logical_network_bridge_update>(b)(b, &vni));
         }},
        {"bridge delete after the VNI's unset", true, bridge_delete},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        for (bool refused : {false, true})
            isolated([&] {
                ASSERT_TRUE(start());
                const std::vector<std::string> acls = acl_lines();
                request q;
                q.key = port_key(kP1, 200, 300);
                q.bridge = kBr0;
                ASSERT_EQ(1, call(q));
                ASSERT_TRUE(vni_set());
                hal_if daemon_if = ifp(q.key)->hal_if;
                ASSERT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kBr0, -1));
                if (refused) {
                    ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
                }
                if (r.refused_by_unset) {
                    EXPECT_EQ(!refused, vni_unset());
                    kq_sim_fault_clear(nullptr);
                    kestd_log_clear();
                    EXPECT_EQ(1, r.op(b_));
                } else {
                    EXPECT_EQ(refused ? 0 : 1, r.op(b_));
                    EXPECT_EQ(0u, kq_sim_faults_unfired());
                    kq_sim_fault_clear(nullptr);
                    kestd_log_clear();
                    if (refused) {
                        EXPECT_EQ(1, r.op(b_)) << "the operation sent again";
                    }
                }
                EXPECT_FALSE(logged_containing("ERR"));
                EXPECT_EQ(acls, acl_lines());
            });
    }
}

// Removal: nothing to do without a record; a base port of a VLAN-aware bridge
// leaves no VLAN programmed; the last member of br0 leaves the bridge's VLAN
// to the bridge, whose deletion then goes through; PVRST mode only traces.
TEST_F(membership_op, removal_and_pvrst_mode)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_if none{};
        none.key = port_key(kP0, 77);
        none.bond_id = -1;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &none, kMac, 0, -1));

        const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
        ASSERT_EQ(1, move(kP1, kVab, 0, &bv));
        hal_brx_if_t *port1 = ifp(port_key(kP1));
        ASSERT_NE(nullptr, port1);
        uint32_t error = 0;
        EXPECT_TRUE(hal_brx_vlan_if_membership_config_by_vlan_bitmap(b_, port1, nullptr, nullptr, kVab,
                                                                     port1->bridge_vlan, port1->bridge_vlan, 0x100,
                                                                     0x8100, &error));
        EXPECT_FALSE(port1->hal_if.flags & HAL_BRX_IF_FLAG_BVINFO_PGM);
        EXPECT_EQ(-1, chip_member(10, lid(kP1)));
        EXPECT_EQ(-1, chip_member(20, lid(kP1)));
        hal_if daemon_if = port1->hal_if;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kVab, -1));
        EXPECT_EQ(nullptr, ifp(port_key(kP1)));

        ASSERT_EQ(1, move(kP2, kBr0, 0));
        const uint32_t v = bridge_vlan(kBr0);
        hal_brx_if_t *port2 = ifp(port_key(kP2));
        ASSERT_NE(nullptr, port2);
        daemon_if = port2->hal_if;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kBr0, -1));
        EXPECT_NE(nullptr, hal_brx_bridge_vlan_database_find(kBr0, static_cast<uint16_t>(v)));
        EXPECT_NE(static_cast<uint32_t>(HAL_BRX_VID_VFID_NONE), hal_brx_vid_vfid_get(b_, kBr0, static_cast<uint16_t>(v)));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bridge_unset>(b_)(b_, kBr0));
        EXPECT_EQ(nullptr, hal_brx_bridge_get_by_bridge_id(b_, kBr0));
        EXPECT_EQ(nullptr, hal_brx_bridge_vlan_database_find(kBr0, static_cast<uint16_t>(v)));

        kq_sim_calls_clear();
        kestd_log_clear();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(1, hal_brx::backend_slot<slot::set_stp_mode_pvrst>(b_)(b_, 1));
        EXPECT_EQ(0u, kq_sim_call_count());
        EXPECT_EQ(2u, log_count(" Setting brx pvrst to enabled "));
        EXPECT_EQ(1, hal_brx_is_pvrst_enabled());
        EXPECT_EQ(0u, log_count("ERR "));
    });
}

// A routed port whose router interface the chip refuses to delete stays
// where it was, so the daemon's retry finds it and completes the removal.
TEST_F(membership_op, removal_is_retried_after_a_refused_router_interface_delete)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key k = port_key(kP2);
        ASSERT_NE(nullptr, ifp(k));
        ASSERT_NE(hal_brx_rif_invalid_id(), ifp(k)->l3_intf_id);
        // A kernel table other than the main one (which the daemon hands as
        // 0) has no virtual router of its own, so the membership's own
        // clean-up leaves the router interface to the removal's last step.
        ifp(k)->hal_if.tableid = 100;
        hal_if daemon_if = ifp(k)->hal_if;
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
        EXPECT_EQ(0, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, 0, -1));
        EXPECT_TRUE(logged_containing("ERR l3_intf delete fail lid "));
        hal_brx_if_t *kept = ifp(k);
        ASSERT_NE(nullptr, kept);
        EXPECT_EQ(kept, hal_brx_vlan_if_get(b_, &k, kept->l3_vlan, 0));
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, 0, -1));
        EXPECT_EQ(nullptr, ifp(k));
    });
}

// A routed sub-interface whose router interface the chip refuses to delete
// keeps its membership and record: the removal answers 0, and sent again it
// leaves the chip as a removal never refused did.
TEST_F(membership_op, a_sub_interface_removal_whose_router_interface_the_chip_keeps_is_finished_when_sent_again)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const request r = routed_sub_interface(kP1);
        const auto remove = [&] {
            hal_if daemon_if = ifp(r.key)->hal_if;
            return hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, 0, -1);
        };
        ASSERT_EQ(1, call(r));
        ASSERT_EQ(1, remove());
        const std::vector<std::string> removed = kq_sim_picture();
        ASSERT_EQ(1, call(r));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, remove());
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        kq_sim_fault_clear(nullptr);
        ASSERT_NE(nullptr, ifp(r.key));
        EXPECT_EQ(1, remove());
        EXPECT_EQ(nullptr, ifp(r.key));
        EXPECT_EQ(removed, kq_sim_picture());
    });
}

// A removal whose member the chip keeps in br0's VLAN, on its PVID or
// forwarding in the bridge's group answers 0 and keeps the record; sent again
// it finishes, leaving the port as a removal the chip never refused.
TEST_F(membership_op, a_removal_the_chip_keeps_the_member_of_answers_0_and_is_finished_when_sent_again)
{
    for (const char *call : {"kq_api_vlan_ports_set", "kq_api_vlan_port_pvid_set", "kq_api_mstp_inst_port_state_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(1, move(kP1, kBr0, 0));
            ASSERT_EQ(1, move(kP2, kBr0, 0));
            hal_if clean = ifp(port_key(kP1))->hal_if;
            ASSERT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &clean, kMac, kBr0, -1));
            hal_if daemon_if = ifp(port_key(kP2))->hal_if;
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kBr0, -1));
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged_containing("membership could not be removed"));
            EXPECT_NE(nullptr, ifp(port_key(kP2)));
            EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kBr0, -1));
            EXPECT_EQ(nullptr, ifp(port_key(kP2)));
            EXPECT_EQ(port_lines(kP1), port_lines(kP2));
            EXPECT_EQ(-1, chip_member(bridge_vlan(kBr0), lid(kP2)));
        });
    }
}

// A leave (slot 122 to no bridge) whose member the chip keeps in br0's VLAN
// or on its PVID (the record still naming br0), or in a VLAN-aware bridge's
// VLANs or on the PVID the bridge's VLAN set gave it (reset as the port
// leaves its last bridge), answers 0; sent again it finishes, leaving the
// port as a leave the chip never refused.
TEST_F(membership_op, a_leave_whose_vlan_member_the_chip_keeps_answers_0_until_sent_again)
{
    // VLANs 10 to 41: the leave's batched removal is a list filled to the
    // last of its 32 places
    hal_bridge_vlan_info bv = vlan_set({}, {10}, 10);
    for (uint32_t v = 10; v <= 41; ++v)
        bv.vlans[v / 64] |= uint64_t{1} << (v % 64);
    const std::pair<const char *, uint32_t> cases[] = {{"kq_api_vlan_ports_set", kBr0},
                                                       {"kq_api_vlan_port_pvid_set", kBr0},
                                                       {"kq_api_vlan_port_multi_vlan_set", kVab},
                                                       {"kq_api_vlan_port_pvid_set", kVab}};
    for (const auto &[call, bridge] : cases) {
        SCOPED_TRACE(std::string(call) + (bridge == kVab ? " VLAN-aware" : ""));
        isolated([&] {
            ASSERT_TRUE(start());
            const hal_bridge_vlan_info *set = bridge == kVab ? &bv : nullptr;
            for (uint32_t port : {kP1, kP2})
                ASSERT_EQ(1, move(port, bridge, 0, set));
            ASSERT_EQ(1, move(kP2, 0, bridge));
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, move(kP1, 0, bridge));
            kq_sim_fault_clear(nullptr);
            if (bridge == kBr0) {
                EXPECT_EQ(kBr0, ifp(port_key(kP1))->hal_if.bridge_id);
            }
            EXPECT_EQ(1, move(kP1, 0, bridge));
            for (uint32_t v : {bridge_vlan(bridge), 10u, 20u})
                EXPECT_EQ(-1, chip_member(v, lid(kP1))) << v;
            EXPECT_EQ(0u, ifp(port_key(kP1))->hal_if.bridge_id);
            // the layer-2 lines: memberships, PVID, states, learning
            const auto l2_lines = [&](uint32_t port) {
                std::vector<std::string> out;
                for (const std::string &line : port_lines(port))
                    if (line.starts_with("l2: "))
                        out.push_back(line);
                return out;
            };
            const std::vector<std::string> lines = l2_lines(kP1);
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "l2: pvid port P 3725")) << "routed again";
            EXPECT_EQ(l2_lines(kP2), lines);
        });
    }
}

// A VLAN-aware join whose flood block the chip refuses on one of its VLANs'
// vports answers 0, so that the port never floods what it must not: sent
// again it blocks the vport's flooding as a join the chip never refused.
TEST_F(membership_op, a_vlan_aware_join_with_a_refused_flood_block_answers_0_and_is_finished_when_sent_again)
{
    for (const char *call : {"kq_api_fdb_flood_control_get", "kq_api_fdb_flood_control_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(start());
            const hal_bridge_vlan_info bv = vlan_set({10, 20});
            ASSERT_EQ(1, move(kP1, kVab, 0, &bv, kLearn));
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, move(kP2, kVab, 0, &bv, kLearn));
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged_containing("vlans set failed"));
            EXPECT_EQ(1, move(kP2, kVab, 0, &bv, kLearn));
            EXPECT_EQ(port_lines(kP1), port_lines(kP2));
            // each of the bridge's VLANs (its own and 10, 20) blocks the
            // flooding of both ports' vports
            size_t blocked = 0;
            for (const std::string &line : kq_sim_picture())
                if (line.starts_with("bridge{") && line.find(" blocked ") != std::string::npos) {
                    char p1[48], p2[48];
                    std::snprintf(p1, sizeof p1, "vport{port 0x%x vid", lid(kP1));
                    std::snprintf(p2, sizeof p2, "vport{port 0x%x vid", lid(kP2));
                    const size_t vports = line.find(" vports ");
                    blocked += line.find(p1) < vports && line.find(p2) < vports;
                }
            EXPECT_EQ(3u, blocked);
        });
    }
}

// A port moving between VLAN-aware bridges frees the old bridge's VLANs it
// was the last member of.  A VLAN whose vports the chip will not count
// (refused at the first or the last VLAN) cannot be freed yet: the move
// answers 0, and sent again frees it, leaving the chip as a move never
// refused.
TEST_F(membership_op, a_vlan_aware_move_that_cannot_free_an_old_vlan_answers_0_and_is_finished_when_sent_again)
{
    const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
    for (const uint32_t nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(1, move(kP1, kVab, 0, &bv));
            const std::vector<std::string> before = kq_sim_picture();
            ASSERT_EQ(1, move(kP1, kVab2, kVab, &bv));
            const std::vector<std::string> moved = kq_sim_picture();
            ASSERT_EQ(1, move(kP1, kVab, kVab2, &bv));
            ASSERT_EQ(before, kq_sim_picture());

            ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_vport_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(0, move(kP1, kVab2, kVab, &bv));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, move(kP1, kVab2, kVab, &bv));
            EXPECT_EQ(moved, kq_sim_picture());
        });
    }
}

// The same for a port leaving a bridge whose own VLAN changed since it
// joined: the VLAN it was a member of is no bridge's any more and goes with
// its last member, or, its vports unread, is freed by the leave sent again.
TEST_F(membership_op, a_leave_that_cannot_free_its_former_bridge_vlan_answers_0_and_is_finished_when_sent_again)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "not refused");
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(1, move(kP1, kBr0, 0));
            const uint32_t joined = bridge_vlan(kBr0);
            ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br0", kBr0, joined + 1, 0, 0x8100, 3, 0, 0,
                                                                     0, 0, nullptr, 0, 0, 300, nullptr));
            ASSERT_NE(joined, bridge_vlan(kBr0));
            ASSERT_NE(nullptr, hal_brx_bridge_vlan_database_find(kBr0, static_cast<uint16_t>(joined)));
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_vport_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
                EXPECT_EQ(0, move(kP1, 0, kBr0));
                EXPECT_EQ(0u, kq_sim_faults_unfired());
                kq_sim_fault_clear(nullptr);
            }
            EXPECT_EQ(1, move(kP1, 0, kBr0));
            EXPECT_EQ(nullptr, hal_brx_bridge_vlan_database_find(kBr0, static_cast<uint16_t>(joined)));
            EXPECT_EQ(0u, hal_brx_vlan_free_owed_count());
        });
    }
}

// A first join that one refusal stops part of the way answers 0; sent again
// it leaves the port as a join the chip never refused, its spanning-tree
// states included: a VLAN-aware bridge's first member (the PVID of its
// untagged VLAN, its VLANs' batch, its forwarding state in the bridge's VLAN
// or in one of the set) and a routed sub-interface (its router interface,
// made after its VLAN's group, or its forwarding state in that group).
TEST_F(membership_op, a_first_join_stopped_by_a_refusal_is_finished_when_sent_again)
{
    const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
    struct join_case {
        const char *call;
        uint32_t nth;
        bool routed_sub_interface;
    };
    const join_case cases[] = {{"kq_api_vlan_port_pvid_set", 1, false},
                               {"kq_api_vlan_port_pvid_set", 2, false},
                               {"kq_api_vlan_port_multi_vlan_set", 1, false},
                               {"kq_api_router_interface_set", 1, true},
                               {"kq_api_mstp_inst_port_state_set", 1, true},
                               {"kq_api_mstp_inst_port_state_set", 2, false},
                               {"kq_api_mstp_inst_port_state_set", 5, false}};
    for (const join_case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.nth));
        isolated([&] {
            ASSERT_TRUE(start());
            const auto join = [&](uint32_t port) {
                request r;
                r.key = port_key(port, c.routed_sub_interface ? 100 : 0);
                if (c.routed_sub_interface) {
                    r.flags |= 0x6000; // IPv4 and IPv6 forwarding
                } else {
                    r.bridge = kVab;
                    r.bvinfo = &bv;
                }
                return call(r);
            };
            ASSERT_EQ(0, kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth));
            EXPECT_EQ(0, join(kP2));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, join(kP2));
            ASSERT_EQ(1, join(kP1));
            EXPECT_EQ(port_lines(kP1), port_lines(kP2));
        });
    }
}

// A forwarding state the chip refuses as the interface stays in its bridge
// fails the call, and the call sent again sets it: the port ends as its twin
// that went the same way without a refusal.
TEST_F(membership_op, a_state_refused_within_the_bridge_fails_the_update_and_is_set_when_sent_again)
{
    const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
    const struct {
        const char *name;
        uint32_t bridge;
        const hal_bridge_vlan_info *bv;
        uint32_t nth;
    } rows[] = {{"br0", kBr0, nullptr, 1}, {"vlan-aware", kVab, &bv, 1}, {"vlan-aware, second", kVab, &bv, 2}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        isolated([&] {
            ASSERT_TRUE(start());
            const auto send = [&](uint32_t port, uint32_t fwd, uint32_t old_bridge) {
                request r;
                r.key = port_key(port);
                r.bridge = row.bridge;
                r.old_bridge = old_bridge;
                r.bvinfo = row.bv;
                r.fwd = fwd;
                return call(r);
            };
            for (uint32_t port : {kP1, kP2})
                ASSERT_EQ(1, send(port, kFwd, 0));
            ASSERT_EQ(1, send(kP1, 2, row.bridge)); // learning
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_mstp_inst_port_state_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH,
                                          row.nth));
            EXPECT_EQ(0, send(kP2, 2, row.bridge));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, send(kP2, 2, row.bridge));
            EXPECT_EQ(port_lines(kP1), port_lines(kP2));
        });
    }
}

// A port leaving a VLAN-aware bridge whose vports' unbind the chip refuses
// parks them; the bridge's VLANs it was the last member of are held for
// them, and go once the daemon's pre-sync pass (slot 45) deletes them: the
// chip ends as after a leave never refused.
TEST_F(membership_op, a_vlan_aware_leave_with_its_unbind_refused_frees_its_vlans_with_the_parked_vports)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
        ASSERT_EQ(1, move(kP1, kVab, 0, &bv));
        ASSERT_EQ(1, move(kP1, 0, kVab));
        const std::vector<std::string> left = kq_sim_picture();
        ASSERT_EQ(1, move(kP1, kVab, 0, &bv));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_vport_multi_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1, move(kP1, 0, kVab));
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(hal_brx::backend_slot<slot::bridges_pre_sync>(b_)(b_));
        EXPECT_EQ(left, kq_sim_picture());
    });
}

// A move between VLAN-aware bridges of the same VLANs whose unbind from the
// old bridge's domains the chip refuses parks the old vports; the new
// bridge's take them over, unbound from the old domains first: the port
// ends as a move the chip never refused, the old domains free to go.
TEST_F(membership_op, a_move_whose_unbind_was_refused_takes_its_vports_over_unbound)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
        for (uint32_t port : {kP1, kP2})
            ASSERT_EQ(1, move(port, kVab, 0, &bv));
        ASSERT_EQ(1, move(kP2, kVab2, kVab, &bv));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_vport_multi_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1, move(kP1, kVab2, kVab, &bv));
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(hal_brx::backend_slot<slot::bridges_pre_sync>(b_)(b_));
        EXPECT_EQ(port_lines(kP2), port_lines(kP1));
        EXPECT_EQ(0u, hash_table_count(hal_brx_if_module_data_get(b_)->vport_pending_ht));
    });
}

// A bridge whose spanning-tree group the chip refuses to delete, or to take
// the bridge's VLAN out of, keeps the group until the destroy of its domain,
// which deletes it first: the bridge goes and leaves the chip as it found it.
TEST_F(membership_op, a_bridge_group_the_chip_refuses_to_delete_goes_with_the_bridge)
{
    for (const char *call : {"kq_api_mstp_inst_set", "kq_api_mstp_inst_vlan_list_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(start());
            // the removed member itself is no longer routed (its lines, its
            // router interface's counts): the rest of the chip, the member's
            // states in the bridges' groups included, is compared
            const auto others = [&] {
                char text[32];
                std::snprintf(text, sizeof text, "port 0x%x", lid(kP2));
                std::vector<std::string> out;
                for (const std::string &line : kq_sim_picture())
                    if ((line.find(text) == std::string::npos ||
                         (line.starts_with("l2: stp") && !line.starts_with("l2: stp 0/0 "))) &&
                        !(line.starts_with("rif: ") || line.starts_with("router_counter") || line.starts_with("vport: ")))
                        out.push_back(line);
                return out;
            };
            const std::vector<std::string> before = others();
            constexpr uint32_t kBr4 = 4;
            ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br4", kBr4, 0, 0, 0x8100, 3, 0, 0, 0, 0,
                                                                     nullptr, 0, 0, 300, nullptr));
            ASSERT_EQ(1, move(kP2, kBr4, 0));
            hal_if daemon_if = ifp(port_key(kP2))->hal_if;
            ASSERT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kBr4, -1));
            const size_t made = kq_sim_call_count();
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(1, hal_brx::backend_slot<slot::bridge_unset>(b_)(b_, kBr4));
            kq_sim_fault_clear(nullptr);
            size_t refused = 0;
            for (const kq_sim_call_t &c : testsupport::calls(made))
                refused += std::strcmp(c.func, call) == 0 && c.status != KQ_STATUS_SUCCESS;
            EXPECT_EQ(1u, refused);
            EXPECT_EQ(before, others());
        });
    }
}

// The removal of br0's last member with the unbind of its vport, or the
// vport's deletion, refused once: the vport is parked with what it still
// needs (its unbind first), the pre-sync pass (slot 45) sends that, and the
// bridge then goes, leaving no vport or binding in the chip.
TEST_F(membership_op, a_removal_refused_by_the_chip_is_finished_by_the_pre_sync_pass)
{
    for (const char *call : {"kq_api_bridge_vport_set", "kq_api_port_vport_set"}) {
        SCOPED_TRACE(call);
        isolated([&] {
            ASSERT_TRUE(start());
            const uint32_t vports = kq_sim_object_count("vport");
            ASSERT_EQ(1, move(kP2, kBr0, 0));
            const uint32_t v = bridge_vlan(kBr0);
            ASSERT_EQ(1, chip_member(v, lid(kP2)));
            hal_brx_if_t *port2 = ifp(port_key(kP2));
            ASSERT_NE(nullptr, port2);
            hal_if daemon_if = port2->hal_if;
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kBr0, -1);
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(nullptr, ifp(port_key(kP2)));
            EXPECT_EQ(1u, hash_table_count(hal_brx_if_module_data_get(b_)->vport_pending_ht));
            EXPECT_TRUE(hal_brx::backend_slot<slot::bridges_pre_sync>(b_)(b_));
            EXPECT_EQ(0u, hash_table_count(hal_brx_if_module_data_get(b_)->vport_pending_ht));
            EXPECT_EQ(1, hal_brx::backend_slot<slot::bridge_unset>(b_)(b_, kBr0));
            EXPECT_EQ(0u, kq_sim_object_count("bridge_vport"));
            // the port left the bridge's VLAN at once: the parked vport
            // deletion knows nothing of it
            EXPECT_EQ(-1, chip_member(v, lid(kP2)));
            // the removed member's vports went with its record
            EXPECT_EQ(vports - 1, kq_sim_object_count("vport"));
        });
    }
}

// A VLAN of a VLAN-aware join or move that cannot be made (its domain or its
// learn mode refused) is left for the next call: the error word says so, and
// the same request again programs it (a move's is no stale request).
TEST_F(membership_op, a_vlan_the_chip_refused_is_told_in_the_error_word_and_made_by_the_next_call)
{
    // a join from no bridge, and a move from another VLAN-aware bridge (whose
    // VLAN 10 goes first, the new one's made second)
    struct vlan_case {
        const char *call;
        uint32_t nth;
        uint32_t from;
    };
    const vlan_case cases[] = {{"kq_api_bridge_set", 1, 0},
                               {"kq_api_fdb_fid_learn_mode_set", 1, 0},
                               {"kq_api_bridge_set", 2, kVab2},
                               {"kq_api_fdb_fid_learn_mode_set", 1, kVab2}};
    for (const auto &[call, nth, from] : cases) {
        SCOPED_TRACE(std::string(call) + (from ? " move" : " join"));
        isolated([&] {
            ASSERT_TRUE(start());
            const hal_bridge_vlan_info bv = vlan_set({10});
            if (from) {
                ASSERT_EQ(1, move(kP1, from, 0, &bv));
            }
            request r;
            r.key = port_key(kP1);
            r.bridge = kVab;
            r.bvinfo = &bv;
            r.old_bridge = from;
            auto send = [&](uint32_t *error) {
                return hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(
                    b_, &r.key, r.flags, kMac, r.bridge, r.bond, 1500, r.fwd, r.bvinfo, r.pvrst, r.proto,
                    r.old_bridge, -1, 0, 0, nullptr, error);
            };
            uint32_t error = 0;
            ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            send(&error);
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(error & HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED);
            EXPECT_EQ(-1, chip_member(10, lid(kP1)));
            error = 0;
            EXPECT_EQ(1, send(&error));
            EXPECT_EQ(0u, error);
            EXPECT_NE(-1, chip_member(10, lid(kP1)));
        });
    }
}

// A join of a VLAN-aware bridge whose vport learning the chip refuses (the
// first VLAN's or the second's) answers failure, and the join sent again
// sets it: each VLAN's vport learns as after a join the chip took whole.
TEST_F(membership_op, a_refused_vport_learn_setting_fails_the_join_and_the_join_sent_again_sets_it)
{
    // The learn settings of the port's vports in the bridge's VLANs.
    const auto learning_vlans = [&] {
        std::vector<std::string> vlans;
        for (uint32_t v : {10u, 20u}) {
            char line[80];
            std::snprintf(line, sizeof line, "l2: learn vport{port %#x vid %u} 2", lid(kP1), v);
            const std::vector<std::string> picture = kq_sim_picture();
            if (std::find(picture.begin(), picture.end(), line) != picture.end())
                vlans.push_back(line);
        }
        return vlans.size();
    };
    for (uint32_t nth = 1; nth <= 2; ++nth) {
        SCOPED_TRACE("refused learn setting " + std::to_string(nth));
        isolated([&] {
            ASSERT_TRUE(start());
            const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_port_learn_mode_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(0, move(kP1, kVab, 0, &bv));
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, move(kP1, kVab, 0, &bv));
            EXPECT_EQ(2u, learning_vlans()) << "both VLANs' vports learn";
        });
    }
}

// The same VLAN-aware join sent again (the retry of one the chip stopped at
// its bridge VLAN's learn setting, or a join the daemon sends again whole)
// keeps the port's VLAN set recorded as programmed: an end that releases the
// port takes it out of every VLAN of the set, as after a join sent once.
TEST_F(membership_op, a_join_sent_again_leaves_every_vlan_of_its_set_at_an_end)
{
    for (uint32_t refused : {0u, 3u}) {
        SCOPED_TRACE(refused ? "learn setting 3 refused, then sent again" : "sent twice whole");
        isolated([&] {
            ASSERT_TRUE(start());
            const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_port_learn_mode_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH,
                                              refused));
            }
            EXPECT_EQ(refused ? 0 : 1, move(kP1, kVab, 0, &bv));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, move(kP1, kVab, 0, &bv));
            const uint32_t port = lid(kP1);
            ASSERT_NE(-1, chip_member(20, port));
            kestd_log_clear();
            kestd_port_state_set(kP1, HAL_PORT_STATE_RELEASING);
            EXPECT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(b_)(b_));
            for (uint32_t v : {10u, 20u})
                EXPECT_EQ(-1, chip_member(v, port)) << "VLAN " << v;
            EXPECT_EQ(0u, testsupport::log_count("ERR "));
        });
    }
}

// The layer-3 queries and dummy interfaces, one row each.
TEST_F(membership_op, layer3_queries)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(1, move(kP1, kBr0, 0));
        request sub;
        sub.key = port_key(kP0, 100);
        ASSERT_EQ(1, call(sub));

        hal_if_key dummy{}, ln{}, unknown{};
        hal_brx_if_key_make(HAL_IF_TYPE_L3_ONLY, 7, 0, 0, &dummy);
        hal_brx_if_key_make(3, 8, 1, 0, &ln);
        hal_brx_if_key_make(HAL_IF_TYPE_L3_ONLY, 9, 0, 0, &unknown);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::dummy_if_add>(b_)(b_, &dummy, 0, kMac, 9000, 0));
        ASSERT_NE(nullptr, ifp(dummy));
        EXPECT_EQ(0, std::memcmp(kMac, ifp(dummy)->hal_if.mac, 6));
        EXPECT_EQ(9000u, ifp(dummy)->hal_if.mtu);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::dummy_if_add>(b_)(b_, &ln, 0, kMac, 9000, 0));
        EXPECT_EQ(nullptr, ifp(ln));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::dummy_if_del>(b_)(b_, &unknown));

        // Slot 129: the unbridged sub-interface, the dummy and the routed base
        // ports, once each; not the port in br0.
        hash_table_t *l3 = hal_brx::backend_slot<slot::ifp_l3_get_all>(b_)(b_);
        ASSERT_NE(nullptr, l3);
        const hal_if_key bridged = port_key(kP1), routed = port_key(kP0);
        for (const hal_if_key *k : std::initializer_list<const hal_if_key *>{&sub.key, &dummy, &routed})
            EXPECT_EQ(1, hash_table_find(l3, k, sizeof(*k), nullptr)) << k->type << " " << k->id;
        EXPECT_EQ(0, hash_table_find(l3, &bridged, sizeof(bridged), nullptr));
        hash_table_free(l3);

        // Slot 130: copies, not the records.
        hal_if_key svi{};
        hal_brx_if_svi_key_make(10, kVab, &svi);
        ASSERT_NE(nullptr, hal_brx_vlan_if_add(b_, &svi, 0, 0));
        hash_table_t *svis = hal_brx::backend_slot<slot::if_key_svi_get_all>(b_)(b_);
        void *copy = nullptr;
        ASSERT_EQ(1, hash_table_find(svis, &svi, sizeof(svi), &copy));
        EXPECT_NE(static_cast<void *>(ifp(svi)), copy);
        static_cast<hal_brx_if_t *>(copy)->hal_if.mtu = 1234;
        EXPECT_NE(1234u, ifp(svi)->hal_if.mtu);
        free(copy);
        hash_table_free(svis);

        hal_if routed_if{};
        routed_if.key = routed;
        EXPECT_TRUE(hal_brx::backend_slot<slot::hal_if_is_l3>(b_)(b_, &routed_if));
        routed_if.bridge_id = kBr0;
        EXPECT_FALSE(hal_brx::backend_slot<slot::hal_if_is_l3>(b_)(b_, &routed_if));
        EXPECT_TRUE(hal_brx::backend_slot<slot::hal_is_tableid_vrf>(b_)(b_, 254));
        EXPECT_FALSE(hal_brx::backend_slot<slot::hal_if_is_vxlan_svi>(b_)(b_, &routed));
        EXPECT_TRUE(logged_containing("returning not vxlan type"));

        hal_brx_if_t *base = ifp(routed);
        base->hal_if.flags |= HAL_IF_FLAG_IPV4_FWD;
        EXPECT_TRUE(hal_brx_ifp_ip_forwarding_get(base, 1));
        EXPECT_FALSE(hal_brx_ifp_ip_forwarding_get(base, 2));
        EXPECT_TRUE(hal_brx_ifp_ip_forwarding_get(base, 3));
        EXPECT_FALSE(hal_brx_ifp_ip_forwarding_get(base, 4));

        // Slot 235: 0 while the router interface's deletion is pending and
        // the chip still uses it (the route move it triggers cannot free
        // it), then 1 with the id forgotten once a later retry (slot 44)
        // has deleted it.
        const kq_router_interface_t rif = base->l3_intf_id;
        ASSERT_NE(hal_brx_rif_invalid_id(), rif);
        hal_brx_l3_intf_del_pending_set(b_, rif);
        kq_sim_rif_in_use_set(rif, 1);
        EXPECT_FALSE(hal_brx::backend_slot<slot::ifp_cleanup_l3_port>(b_)(b_, &sub.key));
        EXPECT_EQ(rif, base->l3_intf_id);
        EXPECT_NE(nullptr, hal_brx_l3_intf_del_pending_get(b_, rif));
        kq_sim_rif_in_use_set(rif, 0);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::routes_pre_sync>(b_)(b_));
        EXPECT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(b_, rif));
        EXPECT_TRUE(hal_brx::backend_slot<slot::ifp_cleanup_l3_port>(b_)(b_, &sub.key));
        EXPECT_EQ(hal_brx_rif_invalid_id(), base->l3_intf_id);
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_router_interface_get(brx_handle, rif, nullptr, nullptr, nullptr));
    });
}

// Slot 291 retries the deletions of router interfaces left pending: one the
// chip still uses stays pending; once free it goes from the chip and the
// pending table.  With nothing pending the slot calls nothing.
TEST_F(membership_op, slot_291_retries_pending_router_interface_deletes)
{
    isolated([&] {
        ASSERT_TRUE(start());
        auto post_cleanup = hal_brx::backend_slot<slot::l3_nhg_post_cleanup>(b_);
        EXPECT_EQ(1, post_cleanup(b_));
        EXPECT_EQ(0u, kq_sim_call_count());
        const kq_router_interface_t rif = ifp(port_key(kP0))->l3_intf_id;
        ASSERT_NE(hal_brx_rif_invalid_id(), rif);
        hal_brx_l3_intf_del_pending_set(b_, rif);
        kq_sim_rif_in_use_set(rif, 1);
        EXPECT_EQ(1, post_cleanup(b_));
        EXPECT_NE(nullptr, hal_brx_l3_intf_del_pending_get(b_, rif));
        EXPECT_EQ(1, kq_sim_object_exists("rif", rif));
        kq_sim_rif_in_use_set(rif, 0);
        EXPECT_EQ(1, post_cleanup(b_));
        EXPECT_EQ(nullptr, hal_brx_l3_intf_del_pending_get(b_, rif));
        EXPECT_EQ(0, kq_sim_object_exists("rif", rif));
    });
}

// Slot 235 forgets a routed port's router interface only once it is deleted:
// while the chip keeps it (its delete cannot be described, or the chip
// refuses it) the slot answers 0 and the record keeps the id and the vport it
// sits on, so the daemon's next call deletes it.
TEST_F(membership_op, cleanup_of_a_routed_port_keeps_a_router_interface_it_could_not_delete)
{
    const struct {
        const char *what;
        std::function<void(hal_brx_if_t *)> hold, release;
    } rows[] = {
        // A kernel table other than the main one has no virtual router, so
        // the router interface's description cannot be made.
        {"no virtual router for the table", [](hal_brx_if_t *p) { p->hal_if.tableid = 100; },
         [](hal_brx_if_t *p) { p->hal_if.tableid = 0; }},
        {"the chip refuses the delete",
         [](hal_brx_if_t *) {
             ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
         },
         [](hal_brx_if_t *) { kq_sim_fault_clear(nullptr); }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        isolated([&] {
            ASSERT_TRUE(start());
            const hal_if_key k = port_key(kP0);
            hal_brx_if_t *base = ifp(k);
            ASSERT_NE(nullptr, base);
            const kq_router_interface_t rif = base->l3_intf_id;
            ASSERT_NE(hal_brx_rif_invalid_id(), rif);
            const hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(b_, base, base->l3_vlan);
            ASSERT_NE(nullptr, vport);
            const uint32_t vport_lid = vport->vport_lid;
            auto cleanup = hal_brx::backend_slot<slot::ifp_cleanup_l3_port>(b_);

            r.hold(base);
            EXPECT_FALSE(cleanup(b_, &k));
            EXPECT_EQ(rif, base->l3_intf_id);
            EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_router_interface_get(brx_handle, rif, nullptr, nullptr, nullptr));
            EXPECT_NE(nullptr, hal_brx_ifp_vport_find_by_vid(b_, base, base->l3_vlan));
            EXPECT_EQ(1, kq_sim_object_exists("vport", vport_lid));

            r.release(base);
            EXPECT_TRUE(cleanup(b_, &k));
            EXPECT_EQ(hal_brx_rif_invalid_id(), base->l3_intf_id);
            EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND,
                      kq_api_router_interface_get(brx_handle, rif, nullptr, nullptr, nullptr));
            EXPECT_EQ(nullptr, hal_brx_ifp_vport_find_by_vid(b_, base, base->l3_vlan));
        });
    }
}

// A routed port that joins br0 leaves its router interface first: when the
// chip refuses that delete the join answers 0, the record keeps the router
// interface's id and names the routed VLAN again, and the chip keeps the
// vport under it; the same request again deletes both and brings the port
// in.
TEST_F(membership_op, a_routed_port_joining_br0_keeps_a_router_interface_it_could_not_delete)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key k = port_key(kP0);
        hal_brx_if_t *base = ifp(k);
        ASSERT_NE(nullptr, base);
        const kq_router_interface_t rif = base->l3_intf_id;
        ASSERT_NE(hal_brx_rif_invalid_id(), rif);
        const uint32_t reserved = hal_brx_l3_port_reserved_vlan;
        const hal_brx_if_vport_entry *vport =
            hal_brx_ifp_vport_find_by_vid(b_, base, static_cast<uint16_t>(reserved));
        ASSERT_NE(nullptr, vport);
        const uint32_t vport_lid = vport->vport_lid;

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, move(kP0, kBr0, 0));
        EXPECT_TRUE(logged_containing("vlan membership delete failed"));
        EXPECT_EQ(rif, base->l3_intf_id);
        EXPECT_EQ(reserved, base->l3_vlan);
        EXPECT_EQ(0u, base->bridge_vlan);
        EXPECT_EQ(0u, base->hal_if.bridge_id);
        EXPECT_EQ(1, kq_sim_object_exists("rif", rif));
        EXPECT_EQ(1, kq_sim_object_exists("vport", vport_lid));
        EXPECT_EQ(vport, hal_brx_ifp_vport_find_by_vid(b_, base, static_cast<uint16_t>(reserved)));

        kestd_log_clear();
        EXPECT_EQ(1, move(kP0, kBr0, 0));
        EXPECT_EQ(0u, log_count("ERR "));
        EXPECT_EQ(hal_brx_rif_invalid_id(), base->l3_intf_id);
        EXPECT_EQ(0, kq_sim_object_exists("rif", rif));
        EXPECT_EQ(0, kq_sim_object_exists("vport", vport_lid));
        const uint32_t v = bridge_vlan(kBr0);
        EXPECT_EQ(v, base->bridge_vlan);
        EXPECT_EQ(v, chip_pvid(lid(kP0)));
        EXPECT_NE(nullptr, hal_brx_ifp_vport_find_by_vid(b_, base, static_cast<uint16_t>(v)));
    });
}

// Under PVRST every VLAN's own state reaches its own spanning-tree instance:
// the daemon's nibble where it marks one (bit 3), the record's remembered one
// where it does not; the state set is remembered in the record's array, and a
// call whose flags release the array frees it.
TEST_F(membership_op, pvrst_states_reach_each_vlans_instance)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(1, hal_brx::backend_slot<slot::set_stp_mode_pvrst>(b_)(b_, 1));
        const struct {
            uint32_t vlan;
            uint8_t given;  // the daemon's nibble
            uint8_t kept;   // the record's nibble after the call
            uint32_t mstp;  // the instance's port state
        } rows[] = {
            {10, 0x8 | 2, 2, 2}, // learning
            {20, 0x8 | 4, 4, 1}, // blocking: discarding
            {30, 0x8 | 3, 3, 3}, // forwarding
            {40, 0, 0, 1},       // none given, none remembered: discarding
        };
        std::vector<uint8_t> states(HAL_BRX_VID_NIBBLE_BYTES, 0);
        for (const auto &r : rows)
            hal_brx_vid_nibble_set(states.data(), static_cast<int32_t>(r.vlan), r.given);
        const hal_bridge_vlan_info bv = vlan_set({10, 20, 30, 40});
        request req;
        req.key = port_key(kP1);
        req.bridge = kVab;
        req.bvinfo = &bv;
        req.pvrst = states.data();
        ASSERT_EQ(1, call(req));
        hal_brx_if_t *rec = ifp(req.key);
        ASSERT_NE(nullptr, rec);
        ASSERT_NE(nullptr, rec->hal_if.vlan_state);
        std::set<uint32_t> instances;
        for (const auto &r : rows) {
            SCOPED_TRACE(r.vlan);
            hal_brx_vlan_stg_mapping_entry *stg = hal_brx_stg_get_by_vlan(b_, kVab, bridge_vlan(kVab), r.vlan);
            ASSERT_NE(nullptr, stg);
            instances.insert(stg->stg);
            uint32_t state = 0;
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_mstp_inst_port_state_get(brx_handle, 0, static_cast<uint16_t>(stg->stg),
                                                                         lid(kP1), &state));
            EXPECT_EQ(r.mstp, state);
            EXPECT_EQ(r.kept, hal_brx_vid_nibble_get(rec->hal_if.vlan_state, static_cast<int32_t>(r.vlan)));
        }
        EXPECT_EQ(4u, instances.size());
        // the join makes those four instances, none for a VLAN outside its set
        EXPECT_EQ(4u, count_of("kq_api_mstp_inst_set", "cmd", KQ_ACCESS_CMD_ADD));

        // The record's own states handed back change nothing: no instance
        // is written again.
        const std::vector<uint8_t> same(rec->hal_if.vlan_state, rec->hal_if.vlan_state + HAL_BRX_VID_NIBBLE_BYTES);
        req.old_bridge = kVab;
        req.pvrst = same.data();
        kq_sim_calls_clear();
        ASSERT_EQ(1, call(req));
        for (uint32_t inst : instances)
            EXPECT_EQ(0u, count_of("kq_api_mstp_inst_port_state_set", "inst", inst)) << inst;
        req.pvrst = states.data();

        // VLAN 20 forwards now, and the daemon is done with the array.
        hal_brx_vid_nibble_set(states.data(), 20, 0x8 | 3);
        req.old_bridge = kVab;
        req.flags |= HAL_BRX_IF_FLAG_PVRST_FREE;
        ASSERT_EQ(1, call(req));
        uint32_t state = 0;
        const auto *stg20 = hal_brx_stg_get_by_vlan(b_, kVab, bridge_vlan(kVab), 20);
        ASSERT_NE(nullptr, stg20);
        ASSERT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_mstp_inst_port_state_get(brx_handle, 0, static_cast<uint16_t>(stg20->stg), lid(kP1), &state));
        EXPECT_EQ(3u, state);
        EXPECT_EQ(nullptr, ifp(req.key)->hal_if.vlan_state);
        EXPECT_EQ(1u, log_count("pvrst fwd state memory freed"));
        EXPECT_EQ(0u, log_count("ERR "));
    });
}

// A removed interface takes its PVRST state array with it: the port and the
// sub-interface below leave (slot 123) while holding one, and the leak
// checker of the isolated run finds nothing left behind.
TEST_F(membership_op, a_removed_interface_frees_its_pvrst_states)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(1, hal_brx::backend_slot<slot::set_stp_mode_pvrst>(b_)(b_, 1));
        std::vector<uint8_t> states(HAL_BRX_VID_NIBBLE_BYTES, 0);
        hal_brx_vid_nibble_set(states.data(), 10, 0x8 | 3);
        const hal_bridge_vlan_info bv = vlan_set({10});
        request base, sub;
        base.key = port_key(kP1);
        base.bridge = kVab;
        base.bvinfo = &bv;
        sub.key = port_key(kP2, 100);
        sub.bridge = kBr0;
        for (request *r : {&base, &sub}) {
            r->pvrst = states.data();
            ASSERT_EQ(1, call(*r));
            ASSERT_NE(nullptr, ifp(r->key));
            ASSERT_NE(nullptr, ifp(r->key)->hal_if.vlan_state) << r->key.ext_vlan;
            hal_if daemon_if = ifp(r->key)->hal_if;
            EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, r->bridge, -1));
            EXPECT_EQ(nullptr, ifp(r->key));
        }
        EXPECT_EQ(0u, log_count("ERR "));
    });
}

// Without PVRST a VLAN's spanning-tree state is written only when something
// moved and the port forwards or blocks; a learning port or a new VLAN in an
// otherwise unchanged call writes none.  The learned MACs are flushed when
// the port neither learns nor forwards, unless its flags keep them.
TEST_F(membership_op, per_vlan_states_and_mac_flush_follow_the_port_state)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_bridge_vlan_info one = vlan_set({10}), two = vlan_set({10, 20});
        const hal_brx_vlan_stg_mapping_entry *stg = hal_brx_stg_get_by_vlan(b_, kVab, bridge_vlan(kVab), 10);
        ASSERT_NE(nullptr, stg);
        const uint32_t inst = stg->stg;
        const struct {
            uint32_t fwd;
            const hal_bridge_vlan_info *bv;
            uint32_t flags;
            size_t writes;  // of the VLANs' instance
            size_t flushes; // of the port's learned MACs
        } rows[] = {
            {2, &one, 0, 0, 0},                          // joins learning
            {3, &one, 0, 1, 0},                          // starts forwarding
            {3, &two, 0, 0, 0},                          // gains VLAN 20, nothing moved
            {4, &two, 0, 2, 2},                          // blocks: flushed before and after the pass
            {3, &two, 0, 2, 0},                          // forwards again
            {4, &two, HAL_IF_FLAG_NO_LEARN_FLUSH, 2, 0}, // blocks, MACs kept
        };
        request r;
        r.key = port_key(kP1);
        r.bridge = kVab;
        for (const auto &row : rows) {
            SCOPED_TRACE(&row - rows);
            r.fwd = row.fwd;
            r.bvinfo = row.bv;
            r.flags = kLearn | kFlood | row.flags;
            kq_sim_calls_clear();
            ASSERT_EQ(1, call(r));
            EXPECT_EQ(row.writes, count_of("kq_api_mstp_inst_port_state_set", "inst", inst));
            EXPECT_EQ(row.flushes, count_of("kq_api_fdb_uc_flush_port_set", "lid", lid(kP1)));
            r.old_bridge = kVab;
        }
        EXPECT_EQ(0u, log_count("ERR "));
    });
}

// The removal (slot 123) of a VLAN-aware bridge's last member: a refusal in
// taking it out of its VLAN set (the chip keeps it in the set's VLANs, or
// will not count a VLAN's vports, so the VLAN's domain stays in its
// spanning-tree group) answers 0 and keeps the record; sent again, the
// removal leaves the chip as one never refused.
TEST_F(membership_op, a_vlan_aware_removal_refused_in_its_vlan_set_answers_0_and_is_finished_when_sent_again)
{
    const hal_bridge_vlan_info bv = vlan_set({10, 20}, {10}, 10);
    const std::pair<const char *, uint32_t> cases[] = {{nullptr, 0},
                                                       {"kq_api_vlan_port_multi_vlan_set", 1},
                                                       {"kq_api_bridge_vport_get", 1},
                                                       {"kq_api_bridge_vport_get", 2}};
    const std::string fault_free = root_ + "/fault-free.txt";
    for (const auto &[call, nth] : cases) {
        SCOPED_TRACE(call ? std::string(call) + " #" + std::to_string(nth) : "fault-free");
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(1, move(kP1, kVab, 0, &bv));
            hal_if daemon_if = ifp(port_key(kP1))->hal_if;
            if (call) {
                ASSERT_EQ(0, kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
                EXPECT_EQ(0, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kVab, -1));
                EXPECT_EQ(0u, kq_sim_faults_unfired());
                kq_sim_fault_clear(nullptr);
                EXPECT_NE(nullptr, ifp(port_key(kP1)));
            }
            EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_port_del>(b_)(b_, &daemon_if, kMac, kVab, -1));
            EXPECT_EQ(nullptr, ifp(port_key(kP1)));
            EXPECT_EQ(0u, hal_brx_vlan_free_owed_count());
            if (!call) {
                EXPECT_EQ(0u, log_count("ERR "));
                testsupport::picture_keep(fault_free);
            } else {
                EXPECT_EQ(testsupport::picture_kept(fault_free), kq_sim_picture());
            }
        });
    }
}

} // namespace
} // namespace l2if

