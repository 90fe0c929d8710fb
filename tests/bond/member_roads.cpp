// Roads of the fault sweep through bond members: a port joining a bond and
// leaving it while an ACL container binds the port groups, and members
// released from their bonds at an end, the switch brought up again and the
// ports joining their bonds again.
#include <vector>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_test.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_backend_slots_acl.h"
#include "core/hal_brx_backend.h"
#include "core/hal_brx_backend_slots_backend.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "interface/hal_brx_if_keys.h"
#include "l2/hal_brx_backend_slots_bond.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l2/hal_brx_bond.h"
#include "port/hal_brx_port.h"
#include "tests/acl/flx_fixture.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

uint8_t member_road_add(uint32_t bond, uint32_t port)
{
    return hal_brx::backend_slot<slot::bond_member_add>(g_handle)(g_handle, bond, nullptr, port, 1, 0, nullptr,
                                                                 nullptr, nullptr);
}

uint8_t member_road_del(uint32_t bond, uint32_t port)
{
    return hal_brx::backend_slot<slot::bond_member_del>(g_handle)(g_handle, bond, nullptr, port, nullptr, nullptr,
                                                                 nullptr);
}

// The ports' default set-up, every port in service active, a container
// whose two drop rules (filter at forward, mangle at post-routing) bind the
// ingress and egress port groups to every port, and a routed bond (none of
// it swept); then the first port in service joins the bond (slot 110),
// giving its own bindings up to the LAG's, and leaves it (slot 111), bound
// on its own again.
bool member_acl_bound()
{
    if (!default_ports())
        return false;
    hal_brx_backend *h = g_handle;
    const std::vector<uint32_t> ports = ports_in_service(1);
    if (ports.empty())
        return true; // a bring-up that left no port in service ends here
    for (uint32_t hp : ports)
        kestd_port_state_set(hp, HAL_PORT_STATE_ACTIVE);
    static acl::flx_container box(h);
    box.rule().action_flags = HAL_ACL_ACTION_DROP;
    box.rule(1, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_POSTROUTING).action_flags = HAL_ACL_ACTION_DROP;
    if (!hal_brx::backend_slot<slot::acl_install>(h)(h, box.classified(), nullptr))
        return false;
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x61};
    uint32_t bond = 0;
    if (hal_brx::backend_slot<slot::bond_create>(h)(h, &bond, 60, 1500, mac, false, 0) != 1)
        return false;
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        return send([&] { return member_road_add(bond, ports[0]) == 1; }) &&
               send([&] { return member_road_del(bond, ports[0]) == 1; });
    });
}

const std::vector<rule> kMemberAclBoundRules =
    with(with(with(kMemberLeaveRules, kBondJoinRules), kMembershipRules), kDefaultPortRules);

// The ports' default set-up, br0, a routed bond of the first port in service
// and a bond in br0 of the second (not swept); then the daemon releases
// every port and ends the switch (slot 2): the members leave their bonds,
// back to routed ports of their own, and the bonds stay.  Brought up again
// (slot 0, host argument 1), the daemon adds the two ports to their bonds
// again.
bool member_release()
{
    if (!default_ports())
        return false;
    hal_brx_backend *h = g_handle;
    const std::vector<uint32_t> ports = ports_in_service(2);
    if (ports.size() < 2)
        return true; // a bring-up that left fewer ports in service ends here
    if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                   nullptr) != 1)
        return false;
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x62};
    uint32_t bonds[2] = {};
    for (int i = 0; i < 2; ++i)
        if (hal_brx::backend_slot<slot::bond_create>(h)(h, &bonds[i], 61 + i, 1500, mac, false, 0) != 1 ||
            member_road_add(bonds[i], ports[i]) != 1)
            return false;
    hal_if_key key;
    hal_brx_bond_if_key_make(bonds[1], 0, 0, &key);
    uint32_t error = 0;
    if (hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(h, &key, 0x10, mac, 1,
                                                                  static_cast<int32_t>(bonds[1]), 1500, 3, nullptr,
                                                                  nullptr, 0x8100, 0, static_cast<int32_t>(bonds[1]),
                                                                  0, 0, nullptr, &error) != 1)
        return false;
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        bool ok = send([&] {
                      for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
                          if (hal_port_mapped(hp))
                              kestd_port_state_set(hp, HAL_PORT_STATE_RELEASING);
                      return hal_brx::backend_slot<slot::backend_deinit>(h)(h) == 1;
                  }) &&
                  send([&] { return hal_brx_backend_init(h, 1) == 1; });
        for (int i = 0; i < 2; ++i)
            ok = ok && send([&] { return member_road_add(bonds[i], ports[i]) == 1; });
        // The daemon's pre-sync pass (slot 45) follows its operations: it
        // deletes what a refused deletion kept.
        return ok && hal_brx::backend_slot<slot::bridges_pre_sync>(h)(h);
    });
}

// The second member's join again comes last: its rules, then the bring-up
// again's and the end's, come before the shared sets.
const std::vector<rule> kMemberReleaseRules = with(
    with(with(with(kSecondMemberJoinRules,
                   {
                       {"kq_api_router_interface_state_set", times::last, end::failed, 0, true,
                        "the last is a routed port's RIF made by the default set-up of the bring-up again: refused, "
                        "it is taken back and fails that port's set-up and slot 0, which sent again makes it"},
                       {"kq_api_acl_group_get", times::every, end::succeeded, 0, true,
                        "a port group whose ACL count cannot be read is logged and the released port unbound all the "
                        "same (the chip's not-bound says there was nothing to undo); the end succeeds"},
                   }),
              kBondJoinRules),
         kMembershipRules),
    kDefaultPortRules);

const road kMemberRoads[] = {
    {"corvane2_bond_member_acl_bound", "corvane2", with_four_ports, member_acl_bound, kMemberAclBoundRules},
    {"corvane2_bond_member_release", "corvane2", with_four_ports, member_release, kMemberReleaseRules},
};

SWEEP_ROADS(member_roads, member_fault_sweep, ::testing::ValuesIn(kMemberRoads));

} // namespace
} // namespace sweep
