// Roads of the internal ACLs: the ACL engine started alone (its module's
// own initialisation: groups, the deny ACL, the global attributes, the
// internal-ACL table), the chip's applications of the road registered, and
// then the first EVPN multihoming BUM-match member, a QinQ member of a
// bridge with a VNI (each added and removed again, the VNI's marker with the
// VNI's unmap) and the adaptive-routing packet hash on corvane4.
// A run ends failed when the engine did not start whole, an add answers 0,
// or the chip is left holding more than the engine's own deny ACL.  An add
// that answers 0 must itself leave nothing behind: one that leaves its ACLs
// in the chip aborts the run, which no rule allows.
#include <gtest/gtest.h>

#include <kq_api.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include <hal_core.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "acl/hal_brx_acl.h"
#include "acl_apps/hal_brx_flx_iacl_ar.h"
#include "acl/hal_brx_acl_res.h"
#include "core/hal_brx_backend.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "acl_apps/hal_brx_flx_iacl_qinq.h"
#include "acl_apps/hal_brx_flx_iacl_evpn_mh.h"
#include "interface/hal_brx_if.h"
#include "l2/hal_brx_bond.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_platform_module.h"
#include "core/hal_brx_platform.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_sdk_handle.h"
#include "tests/fault_sweep/sweep.h"

namespace sweep {
namespace {

hal_brx_backend g_iacl_backend{};
const hal_brx_platform_module_entry kIaclModules[] = {
    {"PLATFORM", HAL_BRX_MODULE_PLATFORM, nullptr, hal_brx_plat_platform_module_ops_set},
    // A port module without ports: the groups' bindings walk no port.
    {"PORT", HAL_BRX_MODULE_PORT, nullptr, hal_brx_port_platform_module_ops_set},
    // A bond module without bonds: the groups' bindings walk no bond.
    {"BOND", HAL_BRX_MODULE_BOND, nullptr, hal_brx_bond_platform_module_ops_set},
    {"ACL", HAL_BRX_MODULE_ACL, nullptr, hal_brx_acl_platform_module_ops_set},
};
const hal_brx_platform_module_list kIaclModuleList{kIaclModules, 4};

struct app_row {
    const char *name;
    hal_brx_flx_iacl_app app;
    std::vector<uint32_t> keys;
};
std::vector<app_row> g_rows;

template <size_t Row>
hal_brx_flx_iacl_key_list keys_of(hal_brx_backend *)
{
    hal_brx_flx_iacl_key_list l{};
    l.capacity = 32;
    l.ids = static_cast<uint32_t *>(std::calloc(32, sizeof(uint32_t)));
    for (uint32_t k : g_rows.at(Row).keys)
        l.ids[l.count++] = k;
    return l;
}
constexpr hal_brx_flx_iacl_key_list_get_cb kCallbacks[] = {keys_of<0>, keys_of<1>, keys_of<2>};

// The ACL module made and initialised on its own, as pass 1 does it, with
// the road's applications registered; NULL when the engine did not start
// whole (the library has logged why).
bool g_listed = false;

// The port the roads' members are on: hal port 1 of an SDK port of its own,
// so that the rules' port keys resolve (the engine starts without the port
// module's bring-up, which would make the ports). The module frees its port
// array with its data; the record is the road's.
hal_brx_port_info_entry g_port_one{};
void give_port_one()
{
    auto *d = hal_brx::data_of<HAL_BRX_MODULE_PORT>();
    std::free(d->ports);
    d->total_ports = 2;
    d->ports = static_cast<hal_brx_port_info_entry **>(std::calloc(d->total_ports, sizeof *d->ports));
    g_port_one.hal_port = 1;
    g_port_one.lid = 0x10001;
    d->ports[1] = &g_port_one;
}

hal_brx_backend *engine(std::vector<app_row> rows)
{
    if (kq_api_open(nullptr, &brx_handle) != KQ_STATUS_SUCCESS)
        return nullptr;
    hal_brx_platform_module_list_register(&kIaclModuleList);
    g_listed = true;
    hal_brx_module_new_ctx nctx{&g_iacl_backend};
    if (!hal_brx_platform_module_new(&nctx))
        return nullptr;
    hal_brx_module_init_ctx ictx{&g_iacl_backend, hal_brx_policy_engine_get(&g_iacl_backend), 0, 1};
    if (!hal_brx_acl_module_init(&ictx))
        return nullptr;
    hal_brx_acl_module_data *d = hal_brx_acl_module_data_get(&g_iacl_backend);
    kq_acl_global_attributes_t attr{};
    for (uint32_t dir = 0; dir < HAL_BRX_ACL_DIR_COUNT; ++dir)
        if (!kq_sim_object_exists("acl_group", d->binding[dir].group_id))
            return nullptr;
    const uint32_t deny_region = kq_sim_object_record<kq_sim_acl_t>("acl", d->deny_acl_id).region_id;
    if (deny_region == 0 || kq_sim_acl_global_attributes_get(&attr) != 0 ||
        !kq_sim_object_exists("acl_rule", kq_sim_acl_rule_id(deny_region, 0)))
        return nullptr;
    give_port_one();
    g_rows = std::move(rows);
    hal_brx_acl_user_token_alloc(&g_iacl_backend, 2048);
    d->iacl.non_df_marker.non_df_mark = 2048;
    d->iacl.non_df_marker.non_df_mark_mask = 2048;
    for (size_t i = 0; i < g_rows.size(); ++i) {
        hal_brx_flx_iacl_config c{};
        c.name = g_rows[i].name;
        c.app = g_rows[i].app;
        c.iacl_ops.iacl_key_list_get_cb = kCallbacks[i];
        if (!hal_brx_flx_iacl_register(&g_iacl_backend, &c))
            return nullptr;
    }
    return &g_iacl_backend;
}

// Only the engine's own deny ACL is left in the chip, its groups empty.
bool iacl_only_deny_left(hal_brx_backend *b)
{
    const uint32_t keys = kq_sim_object_count("acl_key"), regions = kq_sim_object_count("acl_region"),
                   acls = kq_sim_object_count("acl");
    bool ok = keys == 1 && regions == 1 && acls == 1;
    hal_brx_acl_module_data *d = hal_brx_acl_module_data_get(b);
    for (uint32_t dir = 0; dir < HAL_BRX_ACL_DIR_COUNT; ++dir)
        ok = ok && kq_sim_object_exists("acl_group", d->binding[dir].group_id) &&
             kq_sim_object_record<kq_sim_acl_group_t>("acl_group", d->binding[dir].group_id).count == 0;
    return ok;
}

// After an add that answered 0, before anything else runs: the chip holds
// nothing of it.
void failed_add_left_nothing(hal_brx_backend *b, const char *what)
{
    if (iacl_only_deny_left(b))
        return;
    std::fprintf(stderr, "a failed %s add left its ACLs in the chip\n", what);
    std::abort();
}

void finish()
{
    if (!g_listed)
        return;
    g_listed = false;
    hal_brx_module_ctx ctx{&g_iacl_backend, nullptr};
    hal_brx_platform_module_finish(&ctx);
    hal_brx_platform_module_list_deregister();
}

bool bum_match_member()
{
    hal_brx_backend *b = engine({{"evpn-mh-non-df-marker-iacl", {0, 0, 2}, {1539, 1515, 500}},
                                 {"evpn-mh-bum-match-iacl", {0, 0, 3}, {1531, 1505, 21}}});
    if (!b) {
        finish();
        return false;
    }
    auto member = std::make_unique<hal_brx_if_t>();
    member->hal_if.key = {HAL_IF_TYPE_PORT, 1, 0, 0, {}};
    // The engine's start is swept with every bring-up.
    const bool ok = road_steps([&] {
        const bool added = hal_brx_evpn_mh_bum_match_user_add(b, member.get()) == 1;
        if (!added)
            failed_add_left_nothing(b, "BUM-match member");
        hal_brx_evpn_mh_bum_match_user_remove(b, member.get(), hal_vxlan_flood_ctrl);
        return added && iacl_only_deny_left(b);
    });
    finish();
    return ok;
}

// The QinQ applications (the VNI marker's too) registered on the engine.
hal_brx_backend *qinq_engine()
{
    return engine({{"l2-qinq-match-ingress-iacl", {2, 0, 1}, {1506, 1504, 6, 1532, 20}},
                   {"l2-qinq-match-egress-iacl", {3, 0, 3}, {1531, 1505}},
                   {"l2-qinq-match-vni-iacl", {4, 0, 2}, {1539, 1302}}});
}

// The member on port 1 translating tags 100/200 to bridge VLAN 20.
hal_brx_l2_qinq_user qinq_user(uint32_t vni)
{
    hal_brx_l2_qinq_user u{};
    u.key = {HAL_IF_TYPE_PORT, 1, 100, 200, {}};
    u.bridge_vlan = 20;
    u.vfid = 5020;
    u.vni = vni;
    return u;
}

bool qinq_member()
{
    hal_brx_backend *b = qinq_engine();
    if (!b) {
        finish();
        return false;
    }
    // With the VNI of its bridge the add makes the VNI's marker too.
    hal_brx_l2_qinq_user u = qinq_user(10100);
    const bool ok = road_steps([&] {
        const bool added = hal_brx_l2_qinq_user_add(b, &u) == 1;
        // The marker is the VNI's: it stays, whatever the member's add
        // answered, until the bridge unmaps the VNI, as here.
        if (!added) {
            hal_brx_l2_qinq_vni_marker_user_remove(b, &u);
            failed_add_left_nothing(b, "QinQ member");
        }
        hal_brx_l2_qinq_user_remove(b, &u);
        hal_brx_l2_qinq_vni_marker_user_remove(b, &u);
        return added && iacl_only_deny_left(b);
    });
    finish();
    return ok;
}

// The last QinQ member of a bridge removed: its rules go, then its two
// applications are unbound and destroyed.  A removal that answers failure
// is sent again, as the daemon does, and must leave only the deny ACL.
bool qinq_member_removal()
{
    hal_brx_backend *b = qinq_engine();
    if (!b) {
        finish();
        return false;
    }
    hal_brx_l2_qinq_user u = qinq_user(0);
    // The member's add is swept by the road above.
    bool ok = hal_brx_l2_qinq_user_add(b, &u) == 1;
    ok = ok && road_steps([&] { return hal_brx_l2_qinq_user_remove(b, &u) == 1 && iacl_only_deny_left(b); });
    finish();
    return ok;
}

// The VNI's last marker removed as the bridge unmaps the VNI: its rule
// goes, then its application is unbound and destroyed.  A removal that
// answers failure (the chip keeping the application in its group) is sent
// again and must leave only the deny ACL.
bool qinq_vni_marker_removal()
{
    hal_brx_backend *b = qinq_engine();
    if (!b) {
        finish();
        return false;
    }
    const hal_brx_l2_qinq_user u = qinq_user(10100);
    // The marker's add is swept by the member's road.
    bool ok = hal_brx_l2_qinq_vni_marker_user_add(b, &u) == 1;
    ok = ok && road_steps([&] { return hal_brx_l2_qinq_vni_marker_user_remove(b, &u) == 1 && iacl_only_deny_left(b); });
    finish();
    return ok;
}

bool ar_packet_hash()
{
    hal_brx_backend *b = engine({{"ar-packet-hash-iacl", {5, 0, 1}, {1586}}});
    if (!b) {
        finish();
        return false;
    }
    uint8_t cls = 1;
    const bool ok = road_steps([&] { return hal_brx_flx_acl_ar_packet_hash_add(b, &cls) == 1; });
    finish();
    return ok;
}

const rule kIaclOpen{"kq_api_open", times::every, end::failed, 0, false,
                     "the road opens the SDK itself; enumeration's own failure is swept by the bring-up roads"};
const rule kRuleDelete{"kq_api_acl_flex_rules_set", times::last, end::succeeded, 0, true,
                       "a rule the chip refuses to delete is logged; the last user's removal still takes its ACL, "
                       "region and key away"};

// An application's destroy that the chip refuses at the removal is kept by
// the ACL engine, which the removal's end destroys again.
const char *const kRemovalDestroyAgain =
    "the application's teardown keeps what the chip would not destroy, and the removal destroys it again before it "
    "answers: one refusal is taken back at once";
const std::vector<rule> kQinqRemovalRules = {
    kIaclOpen,
    {"kq_api_acl_flex_rules_set", times::last, end::failed, 0, true,
     "a rule the chip refuses to delete stays the member's: the removal answers failure, and sent again deletes it "
     "and takes the applications away"},
    {"kq_api_acl_set", times::last, end::succeeded, 0, true, kRemovalDestroyAgain},
    {"kq_api_acl_region_set", times::last, end::succeeded, 0, true, kRemovalDestroyAgain},
    {"kq_api_acl_flex_key_set", times::last, end::succeeded, 0, true, kRemovalDestroyAgain},
};

const road kIaclRoads[] = {
    {"corvane2_iacl_bum_match_member_add", "corvane2", nullptr, bum_match_member, {kIaclOpen}},
    {"corvane2_iacl_qinq_member_add",
     "corvane2",
     nullptr,
     qinq_member,
     {kIaclOpen,
      {"kq_api_acl_flex_key_attr_get", times::last, end::succeeded, 0, true,
       "the last key read is the VNI marker's application's: the marker cannot be made, and the member's add logs "
       "it and goes on without it"},
      {"kq_api_acl_flex_rules_set", times::after_first, end::succeeded, 0, true,
       "the second rule is the VNI marker's, after the member's applications: the member's add logs the refusal "
       "and goes on without the marker; the last is the marker's delete, logged, and the unmap still takes its "
       "ACL, region and key away"},
      kQinqRemovalRules[2], kQinqRemovalRules[3], kQinqRemovalRules[4]}},
    {"corvane2_iacl_qinq_member_removal", "corvane2", nullptr, qinq_member_removal, kQinqRemovalRules},
    {"corvane2_iacl_qinq_vni_marker_removal",
     "corvane2",
     nullptr,
     qinq_vni_marker_removal,
     {kIaclOpen, kRuleDelete, kQinqRemovalRules[2], kQinqRemovalRules[3], kQinqRemovalRules[4]}},
    {"corvane4_iacl_ar_packet_hash_add", "corvane4", nullptr, ar_packet_hash, {kIaclOpen}},
};

SWEEP_ROADS(iacl_roads, iacl_sweep, ::testing::ValuesIn(kIaclRoads));

} // namespace
} // namespace sweep
