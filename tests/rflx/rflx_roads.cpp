// Roads of the reflexive ACLs: their initialisation and tear-down (slots 250
// and 251), one flow added and deleted (slots 256 and 258), and an ageing
// pass over a few flows (slot 259).  The regions the ACL core would hand over
// are the roads' own set-up, made in the chip before initialisation and
// written into the views after it, and destroyed by the roads' last step.
// A run ends failed when an operation fails or the chip keeps a key type,
// region or counter afterwards; the operation that failed is sent again with
// those after it, as the daemon does.
#include <gtest/gtest.h>

#include <hal_acl.h>
#include <hal_rflx.h>
#include <kq_api.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include <cstring>
#include <functional>

#include "acl_apps/hal_brx_rflx.h"
#include "core/hal_brx_sdk_handle.h"
#include "tests/fault_sweep/sweep.h"

namespace sweep {
namespace {

struct hand_over {
    uint32_t key = 0;
    uint32_t regions[2] = {};
};

// The SDK handle and the hand-over regions (ingress, egress), before the
// reflexive ACLs start.
bool set_up(hand_over &h)
{
    if (kq_api_open(nullptr, &brx_handle) != KQ_STATUS_SUCCESS)
        return false;
    kestd_reflexive_acls_set(1);
    const uint32_t keys[] = {1515, 500, 501, 505, 1000, 1001, 1002};
    if (kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys, 7, &h.key) != KQ_STATUS_SUCCESS)
        return false;
    for (uint32_t &region : h.regions)
        if (kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, h.key, 0, 1100, &region) != KQ_STATUS_SUCCESS)
            return false;
    return true;
}

void give_regions(const hand_over &h)
{
    for (uint8_t which : {uint8_t{0}, uint8_t{1}}) {
        hal_brx_flx_irflx_region_get(nullptr, which)->region_group = {0, h.regions[0]};
        hal_brx_flx_erflx_region_get(nullptr, which)->region_group = {0, h.regions[1]};
    }
}

// The hand-over regions and key, destroyed where they still stand (the
// road's own tear-down, a step of its own so that a refusal is sent again);
// true when the chip is back to empty.
bool hand_over_gone(hand_over &h)
{
    for (uint32_t &region : h.regions)
        if (region && kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_DESTROY, h.key, 0, 1100, &region) ==
                          KQ_STATUS_SUCCESS)
            region = 0;
    if (h.key && !h.regions[0] && !h.regions[1] &&
        kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_DELETE, nullptr, 0, &h.key) == KQ_STATUS_SUCCESS)
        h.key = 0;
    const uint32_t keys = kq_sim_object_count("acl_key"), regions = kq_sim_object_count("acl_region");
    return keys == 0 && regions == 0 && kq_sim_object_count("flow_counter") == 0;
}

hal_rflx_rule flow(uint32_t sw_id)
{
    hal_rflx_rule r{};
    r.sw_id = sw_id;
    r.direction = HAL_RFLX_DIR_BOTH;
    for (hal_rflx_match *m : {&r.match_a, &r.match_b}) {
        m->flags = HAL_RFLX_MATCH_SIP | HAL_RFLX_MATCH_DIP | HAL_RFLX_MATCH_DPORT;
        const uint8_t a[4] = {10, 0, 0, static_cast<uint8_t>(sw_id)}, b[4] = {10, 0, 1, 1};
        std::memcpy(m->sip, m == &r.match_a ? a : b, 4);
        std::memcpy(m->dip, m == &r.match_a ? b : a, 4);
        m->family = 2;
        m->proto = 6;
        m->dport = 443;
    }
    return r;
}

// The daemon's operations after the hand-over regions are made, each sent
// again (with those after it) when it answered failure: the reflexive ACLs
// started (slot 250), `between` (flows' operations), torn down (slot 251),
// then the hand-over regions destroyed.
bool rflx_steps(const std::function<bool(daemon_ops &)> &between)
{
    hand_over h;
    if (!set_up(h))
        return false;
    daemon_ops send;
    return road_steps([&] {
        send.begin();
        bool ok = send([] { return hal_brx_rflx_backend_init(nullptr) == 1 && hal_brx_rflx_initialised(nullptr); });
        ok = ok && send([&] {
                 give_regions(h);
                 return true;
             });
        ok = ok && between(send);
        ok = ok && send([] { return hal_brx_rflx_backend_deinit(nullptr) == 1; });
        return ok && send([&] { return hand_over_gone(h); });
    });
}

bool rflx_init_deinit()
{
    return rflx_steps([](daemon_ops &) { return true; });
}

bool add_delete()
{
    hal_rflx_rule f = flow(1);
    return rflx_steps([&](daemon_ops &send) {
        return send([&] { return hal_brx_rflx_rule_add(nullptr, &f) == 1; }) &&
               send([&] { return hal_brx_rflx_rule_delete(nullptr, &f) == 1; });
    });
}

bool ageing_pass()
{
    hal_rflx_rule flows[3] = {flow(1), flow(2), flow(3)};
    return rflx_steps([&](daemon_ops &send) {
        bool ok = true;
        for (hal_rflx_rule &f : flows)
            ok = ok && send([&] { return hal_brx_rflx_rule_add(nullptr, &f) == 1; });
        ok = ok && send([&] {
                 bool aged = true;
                 for (hal_rflx_rule &f : flows)
                     aged = hal_brx_rflx_rule_age_status_set(nullptr, &f) == 1 && aged;
                 return aged && kestd_rflx_state_count() == 3;
             });
        for (hal_rflx_rule &f : flows)
            ok = ok && send([&] { return hal_brx_rflx_rule_delete(nullptr, &f) == 1; });
        return ok;
    });
}

const rule kRflxOpenRule{
    "kq_api_open", times::every, end::failed, 0, false,
    "the road opens the SDK handle itself; enumeration's own failure is swept by the bring-up roads"};
const rule kHandOverKey{"kq_api_acl_flex_key_set", times::first, end::failed, 0, false,
                        "the hand-over key type is the road's own set-up, as the ACL core would make it"};
const rule kHandOverRegions{"kq_api_acl_region_set", times::every, end::failed, 0, false,
                            "the hand-over regions are the road's own set-up and tear-down"};
const rule kCounterClear{"kq_api_flow_counter_clear_set", times::every, end::succeeded, 0, true,
                         "a slot counter that cannot be restarted is logged; the rule is written all the same"};
const rule kHandOverKeyGone{"kq_api_acl_flex_key_set", times::last, end::failed, 0, false,
                            "the hand-over key type's removal is the road's own tear-down"};

const road kRflxRoads[] = {
    {"corvane2_rflx_init", "corvane2", nullptr, rflx_init_deinit,
     {kRflxOpenRule, kHandOverKey, kHandOverKeyGone, kHandOverRegions}},
    {"corvane2_rflx_flow", "corvane2", nullptr, add_delete,
     {kRflxOpenRule, kHandOverKey, kHandOverKeyGone, kHandOverRegions, kCounterClear}},
    {"corvane2_rflx_ageing", "corvane2", nullptr, ageing_pass,
     {kRflxOpenRule, kHandOverKey, kHandOverKeyGone, kHandOverRegions, kCounterClear,
      {"kq_api_flow_counter_get", times::every, end::succeeded, 0, true,
       "a slot counter that cannot be read reads 0: the flow is reported aged, with the read's ERR line"}}},
};

SWEEP_ROADS(roads, rflx_sweep, ::testing::ValuesIn(kRflxRoads));

}  // namespace
}  // namespace sweep
