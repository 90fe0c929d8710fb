// Roads of dynamic NAT on corvane2 (the ACL module and the NAT module only,
// with dynamic NAT on): the NAT instance started (slot 239) and torn down
// (slot 240); a dynamic rule added and deleted between them; an ageing pass
// before and after a packet.  The ACL module's start is the roads' set-up.
// A run ends failed when an operation answers failure or the chip keeps
// what the road should have removed; the operation that failed is sent
// again with those after it, as the daemon does.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <functional>

#include <hal_acl.h>
#include <hal_nat.h>
#include <kq_api.h>
#include <kq_api_counter.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "acl/hal_brx_acl.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_platform_module.h"
#include "acl_apps/hal_brx_nat.h"
#include "acl_apps/hal_brx_nat_rule.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_handle.h"
#include "tests/fault_sweep/sweep.h"

namespace sweep {
namespace {

hal_brx_backend g_nat_backend{};

const hal_brx_platform_module_entry kNatModules[] = {
    {"PLATFORM", HAL_BRX_MODULE_PLATFORM, nullptr, hal_brx_plat_platform_module_ops_set},
    {"L3", HAL_BRX_MODULE_L3, nullptr, hal_brx_l3_platform_module_ops_set},
    {"ACL", HAL_BRX_MODULE_ACL, nullptr, hal_brx_acl_platform_module_ops_set},
    {"NAT", HAL_BRX_MODULE_NAT, nullptr, hal_brx_nat_platform_module_ops_set},
};
const hal_brx_platform_module_list kNatModuleList{kNatModules, 4};

// Pass 1 of one module record.
bool pass_one(uint32_t type, uint8_t (*init)(hal_brx_module_init_ctx *))
{
    hal_brx_module_init_ctx ctx{&g_nat_backend, hal_brx_module_get(type), 0, 1};
    return ctx.module && init(&ctx) == 1;
}

// The SDK handle and the module records are the road's own set-up (the
// PLATFORM and L3 records only hold what the ACL module reads: the SDK
// configuration and the router interfaces its RIF groups are bound to);
// pass 1 of the ACL module comes before NAT's as in every chip's list, and
// NAT's own start is the road's first step: the daemon's slot 239, which
// the module's pass 1 runs too.
bool acl_up()
{
    if (kq_api_open(nullptr, &brx_handle) != KQ_STATUS_SUCCESS)
        return false;
    kestd_dynamic_nat_set(1);
    hal_brx_platform_module_list_register(&kNatModuleList);
    hal_brx_module_new_ctx nctx{&g_nat_backend};
    return hal_brx_platform_module_new(&nctx) == 1 && pass_one(HAL_BRX_MODULE_ACL, hal_brx_acl_module_init);
}

bool nat_init()
{
    return hal_brx_nat_hw_init(&g_nat_backend) == 1 && hal_brx_nat_initialised(&g_nat_backend) == 1;
}

bool nat_deinit()
{
    return hal_brx_nat_hw_deinit(&g_nat_backend) == 1;
}

// Nothing of NAT left in the chip: no packet counter, and no more than the
// ACL module's own deny key, region and ACL.
bool nat_gone()
{
    const uint32_t keys = kq_sim_object_count("acl_key"), regions = kq_sim_object_count("acl_region"),
                   acls = kq_sim_object_count("acl");
    return kq_sim_flow_counter_count(KQ_FLOW_COUNTER_TYPE_PACKETS) == 0 && keys <= 1 && regions <= 1 && acls <= 1;
}

hal_nat_rule connection()
{
    hal_nat_rule r{};
    for (hal_nat_tuple *t : {&r.first, &r.second}) {
        t->flags = HAL_NAT_TUPLE_SIP | HAL_NAT_TUPLE_DIP | HAL_NAT_TUPLE_SPORT | HAL_NAT_TUPLE_DPORT;
        const uint32_t s = htonl(0x0a000001u), d = htonl(0x14000001u);
        std::memcpy(t->src_addr, t == &r.first ? &s : &d, 4);
        std::memcpy(t->dst_addr, t == &r.first ? &d : &s, 4);
        t->family = 2;
        t->proto = 6;
        t->sport = t == &r.first ? 1000 : 80;
        t->dport = t == &r.first ? 80 : 1000;
    }
    r.position = 1;
    r.nat_data.nat_rule_sw_id = 1;
    r.snat.flags = HAL_NAT_XLATE_SIP;
    r.snat.family = 2;
    r.dnat.flags = HAL_NAT_XLATE_DIP;
    r.dnat.family = 2;
    return r;
}

// Whether the SNAT or the DNAT ACL holds an entry at offset.
bool entry_at(uint32_t offset)
{
    hal_brx_nat_module_data *d = hal_brx_nat_module_data_get(&g_nat_backend);
    for (const hal_brx_flx_nat_acl *acl : {&d->nat.flx.data.snat, &d->nat.flx.data.dnat})
        if (kq_sim_object_exists("acl_rule", kq_sim_acl_rule_id(acl->region.region_group.region_id, offset)))
            return true;
    return false;
}

// The daemon's operations, each sent again (with those after it) when it
// answered failure: NAT started, `between` (a rule's operations), NAT torn
// down; the chip must then hold nothing of NAT.
bool nat_steps(const std::function<bool(daemon_ops &)> &between)
{
    if (!acl_up())
        return false;
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        bool ok = send(nat_init);
        ok = ok && between(send);
        ok = ok && send(nat_deinit);
        return ok && nat_gone();
    });
}

bool nat_init_deinit()
{
    return nat_steps([](daemon_ops &) { return true; });
}

bool rule_add_delete()
{
    hal_nat_rule r = connection();
    return nat_steps([&](daemon_ops &send) {
        return send([&] { return hal_brx_nat_rule_hw_add(&g_nat_backend, &r) == 1 && entry_at(0); }) &&
               send([&] { return hal_brx_nat_rule_hw_delete(&g_nat_backend, &r) == 1 && !entry_at(0); });
    });
}

// An ageing pass before a packet finds the rule quiet, one after it active.
bool ageing()
{
    hal_nat_rule r = connection();
    return nat_steps([&](daemon_ops &send) {
        return send([&] { return hal_brx_nat_rule_hw_add(&g_nat_backend, &r) == 1; }) && send([&] {
                   if (hal_brx_nat_rule_hw_age_status_set(&g_nat_backend, &r) != 1 ||
                       r.nat_data.nat_rule_state != HAL_NAT_RULE_STATE_AGED)
                       return false;
                   kq_sim_flow_counter_hit(hal_brx_flx_snat_counter_id_get(&g_nat_backend, 0, 0), 1, 64);
                   return hal_brx_nat_rule_hw_age_status_set(&g_nat_backend, &r) == 1 &&
                          r.nat_data.nat_rule_state == HAL_NAT_RULE_STATE_ACTIVE;
               }) && send([&] { return hal_brx_nat_rule_hw_delete(&g_nat_backend, &r) == 1; });
    });
}

const char *const kDenyUnmade = "the chip lacks the deny region (key, region, ACL, rule) until the next bring-up "
                                "makes it; the non-atomic install goes without the deny swap";

// The three roads' set-up and steps, each road making some of them (only
// ageing reads counts).
const std::vector<rule> kNatSetUp = shared_rules({
    {"kq_api_open", times::every, end::failed, 0, false, "the road opens the SDK itself, without the library"},
    // The ACL module's pass 1 before NAT's: its groups of the port
    // directions and its deny ACL are not NAT's; a refusal is logged and
    // NAT comes up all the same.
    {"kq_api_acl_group_set", times::last, end::failed, 0, true,
     "the last group write empties NAT's group at the tear-down: refused, both ACLs are bound again and the "
     "tear-down answers failure, to be sent again"},
    differing({"kq_api_acl_group_set", times::every, end::succeeded, 0, true,
               "the groups of the port directions are made first; a refused one is logged and NAT's RIF groups "
               "still come up"},
              "the ACL module comes up without the group it could not make; the next bring-up makes it"),
    differing({"kq_api_acl_flex_key_set", times::first, end::succeeded, 0, true,
               "the deny ACL's key handle: the ACL start-up logs it and goes on"},
              kDenyUnmade),
    differing({"kq_api_acl_region_set", times::first, end::succeeded, 0, true,
               "the deny ACL's region: the ACL start-up logs it, deletes its key again and goes on"},
              kDenyUnmade),
    differing({"kq_api_acl_set", times::first, end::succeeded, 0, true,
               "the deny ACL: the ACL start-up logs it, takes its region and key back and goes on"},
              kDenyUnmade),
    differing({"kq_api_acl_flex_rules_set", times::first, end::succeeded, 0, true,
               "the deny rule: the ACL start-up logs it and goes on"},
              "the deny ACL stays without its rule until the next bring-up"),
    {"kq_api_acl_global_attributes_set", times::every, end::succeeded, 0, true,
     "the global ACL attributes: the ACL start-up logs it and goes on"},
    // A rule's own steps.
    {"kq_api_flow_counter_clear_set", times::every, end::succeeded, 0, true,
     "an entry's counter that cannot be restarted is logged by the counter layer; the entry is written all the same"},
    {"kq_api_flow_counter_get", times::every, end::succeeded, 0, true,
     "ageing takes a count it cannot read as 0 (logged): the pass before the packet still finds the rule quiet, "
     "the pass after it still sees the other side's count change"},
});

const road kNatRoads[] = {
    {"corvane2_nat_init_deinit", "corvane2", nullptr, nat_init_deinit, kNatSetUp},
    {"corvane2_nat_rule_add_delete", "corvane2", nullptr, rule_add_delete, kNatSetUp},
    {"corvane2_nat_ageing", "corvane2", nullptr, ageing, kNatSetUp},
};

SWEEP_ROADS(roads, nat_sweep, ::testing::ValuesIn(kNatRoads));

} // namespace
} // namespace sweep
