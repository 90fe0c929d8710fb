// Roads of the fault sweep through ACLs and mirroring: owner lists, classification, a
// bond as a SPAN source, an ACL install, and the interface events of a rule
// whose ports come one at a time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include <hal_brmac.h>
#include <hal_core.h>
#include <hal_link_settings.h>
#include <hal_swport.h>
#include <kestd_env.h>
#include <kestd_poll.h>
#include <kestd_test.h>
#include <kq_api_ar.h>
#include <kq_api_bulk_counter.h>
#include <kq_api_hash.h>
#include <kq_api_span.h>
#include <kq_sim_acl.h>
#include <kq_sim_fdb.h>
#include <kq_sim_module.h>
#include <kq_sim_objects.h>
#include <rtnl_kq_netdev.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_bind.h"
#include "core/hal_brx_backend.h"
#include "acl/hal_brx_backend_slots_acl.h"
#include "l2/hal_brx_backend_slots_bond.h"
#include "host_ifc/hal_brx_backend_slots_span.h"
#include "datapath/hal_brx_datapath.h"
#include "nexthop/hal_brx_ecmp.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_member.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "l3/hal_brx_l3mc.h"
#include "port/hal_brx_lane_cache.h"
#include "l3/hal_brx_mpls.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_bulk.h"
#include "port/hal_brx_port_ids.h"
#include "l2/hal_brx_port_security.h"
#include "port/hal_brx_port_storm.h"
#include "port/hal_brx_port_swport.h"
#include "core/hal_brx_sdk_handle.h"
#include "port/hal_brx_sfp.h"
#include "core/hal_brx_start_mode.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "tests/acl/flx_fixture.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tools/kestd-sim/sim_root.h"
#include "utils/hal_brx_mc_container.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// A cold start with ports in service, then an owner's ACL list set in the
// ingress and egress directions (each group bound to every port, then
// filled) and unset again (emptied, then unbound).  Succeeds when every port
// was bound to both groups holding the ACL and is unbound at the end.
bool acl_owner_lists()
{
    if (!cold())
        return false;
    // The ACL the owner's list names, made as the flex engine makes one: the
    // road's own set-up (the engine's install roads sweep its making), so a
    // retry of the steps binds the same ACL rather than making another.
    const uint32_t keys[] = {1};
    uint32_t key = 0, region = 0, acl = 0;
    if (kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys, 1, &key) != 0 ||
        kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, key, 0, 1, &region) != 0)
        return false;
    const kq_acl_region_group_t rg{0, region};
    if (kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, 0, &rg, &acl) != 0)
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        std::vector<uint32_t> lids;
        // The daemon brings the ports in service into use.
        for (uint32_t hp = 0; hp < hal_brx_port_count_get(h); ++hp)
            if (hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(h, hp) : nullptr) {
                kestd_port_state_set(port->hal_port, HAL_PORT_STATE_ACTIVE);
                lids.push_back(port->lid);
            }
        hal_brx_acl_id_list list{};
        hal_brx_acl_id_list_push(&list, acl);
        const hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(h);
        bool ok = data != nullptr;
        for (uint32_t d = 0; ok && d < 2; ++d) {
            ok = hal_brx_acl_group_binding_set(h, d, HAL_BRX_ACL_OWNER_NON_NFT, &list) == 1 &&
                 kq_sim_object_record<kq_sim_acl_group_t>("acl_group", data->binding[d].group_id).count == 1;
            for (uint32_t lid : lids)
                ok = ok && kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(lid, data->binding[d].group_id));
        }
        for (uint32_t d = 0; ok && d < 2; ++d)
            ok = hal_brx_acl_group_binding_unset(h, d, HAL_BRX_ACL_OWNER_NON_NFT, &list) == 1 &&
                 kq_sim_object_users("acl_group", data->binding[d].group_id) == 0;
        hal_brx_acl_id_list_free(&list);
        return ok;
    });
}

// The road makes its own ACL through the SDK before its mark; every group
// write and port bind of the lists' binding fails the set or unset it serves.
const std::vector<rule> kAclOwnerListRules = with(
    {
        {"kq_api_acl_group_set", times::every, end::failed, 0, true,
         "a group not made at start-up, or a write refused, fails the binding of the direction that needs it"},
    },
    kInServiceRules);

// The install makes its objects after start-up made the deny region's (the
// first of each kind); a start-up failure there is logged and the install
// goes on without the deny ACL.  The cleanup's deletions are the last calls.
const std::vector<rule> kAclInstallRules = with(
    {
        {"kqd_ioctl:23", times::first, end::failed, 0, true,
         "the first path probe fails: the device counts as absent (logged) and the road's install or pull fails"},
        {"kq_api_host_ifc_open", times::last, end::failed, 0, true,
         "the bulk-counter channel cannot be opened (logged): the statistics pull cannot wait for its done event"},
        {"kqd_fd_get", times::last, end::failed, 0, true,
         "the bulk-counter channel has no descriptor (logged): the statistics pull cannot wait for its done event"},
        {"kq_api_host_ifc_trap_id_register_set", times::last, end::failed, 0, true,
         "the bulk-counter channel is not registered for its done events (logged): the pull times out"},
        {"kq_api_acl_group_set", times::last, end::failed, 0, true,
         "the cleanup's last group write empties the RIF egress group: refused, the cleanup answers failure and "
         "the retry's install writes the group first"},
        {"kq_api_acl_group_set", times::every, end::failed, 0, true,
         "a group start-up could not make, or a write refused, fails the install or leaves the cleanup's ACL "
         "in a group"},
        {"kq_api_acl_flex_key_set", times::first, end::succeeded, 0, true,
         "the deny region's key is refused at start-up: logged, the install does not need it"},
        {"kq_api_acl_flex_key_set", times::last, end::failed, 0, false,
         "a key handle the chip keeps at the cleanup is a debug line of the key code; the road sees it in the "
         "chip, and the engine destroys it again with the retry's install"},
        {"kq_api_acl_flex_key_set", times::after_first, end::failed, 0, true, "the install's key handle"},
        {"kq_api_acl_region_set", times::first, end::succeeded, 0, true,
         "the deny region is refused at start-up: logged, the install does not need it"},
        {"kq_api_acl_region_set", times::after_first, end::failed, 0, true,
         "the install's region, or the cleanup's destroy: the road sees the region in the chip, and the engine "
         "destroys it again with the retry's install"},
        {"kq_api_acl_set", times::first, end::succeeded, 0, true,
         "the deny ACL is refused at start-up: logged, the install does not need it"},
        {"kq_api_acl_set", times::after_first, end::failed, 0, true,
         "the install's ACL, or the cleanup's destroy: the road sees it and its region in the chip, and the engine "
         "destroys them again with the retry's install"},
        {"kq_api_acl_flex_rules_set", times::first, end::succeeded, 0, true,
         "the deny rule is refused at start-up: logged, the install does not need it"},
        {"kq_api_acl_flex_rules_set", times::last, end::succeeded, 0, true,
         "a rule delete the chip refuses at the cleanup is logged; the region still goes"},
        {"kq_api_acl_flex_rules_set", times::after_first, end::failed, 0, true, "the install's rule writes"},
        {"kq_api_acl_port_bind_set", times::last, end::failed, 0, true,
         "an unbind refused when the groups empty at the cleanup: the cleanup answers failure and the retry's "
         "install unbinds the ports still bound"},
        {"kq_api_flow_counter_bulk_set", times::last, end::failed, 0, true,
         "a counter batch the chip keeps at the cleanup is kept by the engine: the cleanup answers failure and "
         "the retry's install releases it"},
        {"kq_api_bulk_counter_buffer_set", times::last, end::failed, 0, true,
         "a counter buffer the chip keeps at the cleanup is kept by the engine: the cleanup answers failure and "
         "the retry's install releases it"},
    },
    kInServiceRules);

// A cold start, then classify (slot 135) of a small container: a rule over
// two input interfaces the daemon has no key for yet, and a rule without
// interfaces.  Classify makes no SDK call
// of its own: the road checks it works after every failure a bring-up
// survives, and that its records are all released.
bool classify_steps()
{
    std::vector<uint32_t> counts;
    {
        acl::flx_container box(g_handle);
        hal_acl_rule &ports = box.rule();
        ports.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(ports, true, {acl::if_key(HAL_IF_TYPE_UNKNOWN, 0), acl::if_key(HAL_IF_TYPE_UNKNOWN, 0)}, "swp7");
        hal_acl_rule &plain = box.rule(1, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_POSTROUTING);
        plain.action_flags = HAL_ACL_ACTION_DROP;
        box.classify(ports);
        box.classify(plain);
        for (hal_acl_rule *r : {&ports, &plain}) {
            const hal_brx_flx_rule_be *b = acl::flx_container::rbe(*r);
            if (!b || (b->flags_b & HAL_BRX_FLX_B_FAILED))
                return false;
            for (const hal_brx_flx_rule_desc *d : b->desc)
                counts.push_back(d->entry_count);
        }
    }
    return counts == std::vector<uint32_t>{2, 0, 0, 0, 0, 1, 0, 0};
}

bool acl_classify()
{
    return cold() && classify_steps();
}

// Its retry: slot 0 again when the bring-up failed, then the same steps.
bool acl_classify_again()
{
    return bring_up_again() && classify_steps();
}

// The ports' default set-up, bond 0 of the first two ports in service (slot
// 108, each port added ready by slot 110), then a SPAN session (slot 228)
// mirroring the bond to the third port.  Succeeds when the chip holds the
// session with both members and nothing else.  A retry sends again what
// failed and what came after it, as the daemon does: a bond whose creation
// failed is destroyed and made again.
bool span_bond_source()
{
    if (!default_ports())
        return false;
    daemon_ops send;
    uint32_t bond = 0;
    return road_steps([&] {
        send.begin();
        hal_brx_backend *h = g_handle;
        const std::vector<uint32_t> ports = ports_in_service(3);
        if (ports.size() < 3)
            return true;  // a bring-up that left fewer ports in service ends here
        static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x51};
        bool ok = send([&] {
            if (hal_brx::backend_slot<slot::bond_create>(h)(h, &bond, 40, 1500, mac, false, 0) == 1)
                return true;
            hal_brx::backend_slot<slot::bond_destroy>(h)(h, bond, nullptr, nullptr);
            return false;
        });
        for (uint32_t hp : {ports[0], ports[1]})
            ok = ok && send([&] {
                     return hal_brx::backend_slot<slot::bond_member_add>(h)(h, bond, nullptr, hp, 1, 0, nullptr,
                                                                            nullptr, nullptr) == 1;
                 });
        ok = ok && send([&] {
                 hal_if_key key;
                 hal_brx_bond_if_key_make(bond, 0, 0, &key);
                 kestd_ifindex_add("bond0", 2000, &key);
                 hal_if_key analyzer;
                 hal_brx_port_if_key_init(ports[2], 0, 0, &analyzer);
                 return hal_brx::backend_slot<slot::port_mirror_add>(h)(h, 1, "bond0", &analyzer, nullptr, nullptr,
                                                                        1, 0, 0, 0) == 0;
             });
        return ok && kq_sim_object_count("span_session") == 1 && kq_sim_object_count("span_mirror") == 2;
    });
}

// The bond's making and its members' joins come before the mirror session,
// whose own calls fail the road (slot 228 answers the status).
const std::vector<rule> kSpanBondRules = with(
    with(with(with(kBondJoinRules, kSecondMemberJoinRules),
              {
                  {"kq_api_bridge_set", times::after_first, end::failed, 0, false,
                   "the second forwarding-domain call comes with a member's join to the bond; its refusal ends the "
                   "road failed without a line of its own (the bonds' code, not the mirror's)"},
                  {"kq_api_router_interface_state_set", times::last, end::failed, 0, true,
                   "the last forwarding state is the new bond's RIF's: the RIF goes again and slot 108 refuses the "
                   "bond, which the daemon destroys and makes again"},
              }),
         kMembershipRules),
    kDefaultPortRules);

// A cold start with four ports in service, then the install (slot 136) of
// a small container: a drop rule in the iptables filter chain at forward
// (ingress) and one in the mangle chain at post-routing (egress), neither
// naming a port, so the road does not depend on which ports came up; a
// statistics pull (slot 146); then the cleanup (slot 138).  Succeeds when
// the install reports success, the groups hold its ACLs, the pull brings
// the counted traffic, and the cleanup leaves only the deny region's objects.
bool acl_install()
{
    if (!cold())
        return false;
    // What start-up left (the deny region's objects), which the cleanup
    // leaves too; counted before the steps, so a retry counts the same.
    const uint32_t keys = kq_sim_object_count("acl_key"), regions = kq_sim_object_count("acl_region"),
                   acls = kq_sim_object_count("acl");
    return road_steps([&] {
        hal_brx_backend *h = g_handle;
        for (uint32_t hp = 0; hp < hal_brx_port_count_get(h); ++hp)
            if (hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(h, hp) : nullptr)
                kestd_port_state_set(port->hal_port, HAL_PORT_STATE_ACTIVE);
        acl::flx_container box(h);
        hal_acl_rule &in = box.rule();
        in.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_rule &out = box.rule(1, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_POSTROUTING);
        out.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_table *c = box.classified();
        if (!hal_brx::backend_slot<slot::acl_install>(h)(h, c, nullptr))
            return false;
        const hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(h);
        bool ok = data && kq_sim_object_record<kq_sim_acl_group_t>("acl_group", data->binding[0].group_id).count == 1 &&
                  kq_sim_object_record<kq_sim_acl_group_t>("acl_group", data->binding[1].group_id).count == 1;
        for (hal_acl_rule *r : {&in, &out})
            ok = ok && kq_sim_flow_counter_hit(acl::flx_container::rbe(*r)->counter_id, 2, 128) == 0;
        hal_brx::backend_slot<slot::acl_pull_stats>(h)(h, c);
        ok = ok && in.packets == 2 && out.bytes == 128;
        ok = hal_brx::backend_slot<slot::acl_cleanup>(h)(h, c) == 1 && ok;
        return ok && kq_sim_object_count("acl_key") == keys && kq_sim_object_count("acl_region") == regions &&
               kq_sim_object_count("acl") == acls;
    });
}

// A cold start with four ports in service, then the install (slot 136, not
// swept) of "-i A -o B DROP", A and B the first two ports in service, before
// the daemon knows either.  The steps: A comes (an interface event, slot
// 147), which leaves the rule out of the chip while B is unknown; B comes
// (slot 147 again), which writes the rule matching both; then the cleanup
// (slot 138).  Succeeds when the chip holds no rule after the first event,
// the rule with both ports after the second, and the cleanup leaves only the
// deny region's objects.
bool acl_interface_event()
{
    if (!cold())
        return false;
    hal_brx_backend *h = g_handle;
    const std::vector<uint32_t> ports = ports_in_service(2);
    if (ports.size() < 2)
        return false;
    hal_if_key key[2];
    char name[2][32];
    for (int i = 0; i < 2; ++i) {
        hal_brx_port_if_key_init(ports[i], 0, 0, &key[i]);
        hal_brx_if_key_to_ifname(&key[i], name[i], sizeof name[i]);
        kestd_ifindex_add(name[i], 0, nullptr);
    }
    const uint32_t keys = kq_sim_object_count("acl_key"), regions = kq_sim_object_count("acl_region"),
                   acls = kq_sim_object_count("acl");
    acl::flx_container box(h);
    hal_acl_rule &r = box.rule();
    r.action_flags = HAL_ACL_ACTION_DROP;
    box.ifs(r, true, {acl::if_key(HAL_IF_TYPE_UNKNOWN, 0)}, name[0]);
    box.ifs(r, false, {acl::if_key(HAL_IF_TYPE_UNKNOWN, 0)}, name[1]);
    hal_acl_table *c = box.classified();
    if (hal_brx::backend_slot<slot::acl_install>(h)(h, c, nullptr) != 1)
        return false;
    const hal_brx_flx_region_desc *rd = acl::flx_container::rbe(r)->chain_be->desc[HAL_BRX_ACL_DIR_EGRESS]->region_desc;
    const uint64_t at = kq_sim_acl_rule_id(rd->region_group.region_id, 0);
    auto event = [&] { return hal_brx::backend_slot<slot::acl_event_handler>(h)(h, c, 0x4) == 1; };
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        bool ok = send([&] {
            kestd_ifindex_add(name[0], 900, &key[0]);
            return event() && !kq_sim_object_exists("acl_rule", at);
        });
        ok = ok && send([&] {
                 kestd_ifindex_add(name[1], 901, &key[1]);
                 kq_sim_acl_rule_t rule{};
                 if (!event() || !kq_sim_object_get("acl_rule", at, rule))
                     return false;
                 uint32_t in = 0, out = 0;
                 for (uint32_t k = 0; k < rule.key_count && k < KQ_SIM_ACL_RULE_KEYS_MAX; ++k) {
                     if (rule.keys[k].key_id == 1506)
                         std::memcpy(&in, rule.keys[k].key, sizeof in);
                     if (rule.keys[k].key_id == 1505)
                         std::memcpy(&out, rule.keys[k].key, sizeof out);
                 }
                 return in == hal_brx_hal2lid(h, ports[0]) && out == hal_brx_hal2lid(h, ports[1]);
             });
        ok = ok && send([&] { return hal_brx::backend_slot<slot::acl_cleanup>(h)(h, c) == 1; });
        return ok && kq_sim_object_count("acl_key") == keys && kq_sim_object_count("acl_region") == regions &&
               kq_sim_object_count("acl") == acls;
    });
}

// The install is the road's set-up (its refusals are the install road's); an
// event's refused rule write fails the event and the retry's event writes
// the region it left marked.  The cleanup's deletions are the last calls.
const std::vector<rule> kAclInterfaceEventRules = with(
    {
        {"kq_api_acl_group_set", times::last, end::failed, 0, true,
         "the cleanup's last group write empties the RIF egress group: refused, the cleanup answers failure and "
         "the retry's cleanup writes the group first"},
        {"kq_api_acl_flex_key_set", times::last, end::failed, 0, false,
         "a key handle the chip keeps at the cleanup is a debug line of the key code; the road sees it in the "
         "chip, and the engine destroys it again with the retry's cleanup"},
        {"kq_api_acl_region_set", times::last, end::failed, 0, true,
         "the cleanup's region destroy: the road sees the region in the chip, and the engine destroys it again "
         "with the retry's cleanup"},
        {"kq_api_acl_set", times::last, end::failed, 0, true,
         "the cleanup's ACL destroy: the road sees it and its region in the chip, and the engine destroys them "
         "again with the retry's cleanup"},
        {"kq_api_acl_flex_rules_set", times::last, end::succeeded, 0, true,
         "a rule delete the chip refuses at the cleanup is logged; the region still goes"},
        {"kq_api_acl_port_bind_set", times::last, end::failed, 0, true,
         "an unbind refused when the groups empty at the cleanup: the cleanup answers failure and the retry's "
         "cleanup unbinds the ports still bound"},
        {"kq_api_flow_counter_bulk_set", times::last, end::failed, 0, true,
         "a counter batch the chip keeps at the cleanup is kept by the engine: the cleanup answers failure and "
         "the retry's cleanup releases it"},
        {"kq_api_bulk_counter_buffer_set", times::last, end::failed, 0, true,
         "a counter buffer the chip keeps at the cleanup is kept by the engine: the cleanup answers failure and "
         "the retry's cleanup releases it"},
    },
    kInServiceRules);

const road kAclRoads[] = {
    {"corvane2_acl_owner_lists", "corvane2", with_four_ports, acl_owner_lists, kAclOwnerListRules},
    {"corvane2_acl_classify", "corvane2", nullptr, acl_classify, kBringUpRules, acl_classify_again},
    {"corvane2_span_bond_source", "corvane2", with_four_ports, span_bond_source, kSpanBondRules},
    {"corvane2_acl_install", "corvane2", with_four_ports, acl_install, kAclInstallRules},
    {"corvane2_acl_interface_event", "corvane2", with_four_ports, acl_interface_event, kAclInterfaceEventRules},
};

SWEEP_ROADS(acl_roads, acl_fault_sweep, ::testing::ValuesIn(kAclRoads));

}  // namespace
}  // namespace sweep
