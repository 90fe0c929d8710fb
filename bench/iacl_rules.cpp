// Internal ACL rules: one rule deleted and added again in an application of
// 1, 64 and 1,024 rules, against the simulated SDK.  The rule taken is the
// application's last, so the id allocator's scan crosses the whole bitmap;
// the registry look-up is a hash find.  The time should be the SDK call's
// plus a scan that grows by one byte per eight rules.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "backend/brx/acl_apps/hal_brx_flx_iacl.h"
#include "backend/brx/acl_apps/hal_brx_flx_iacl_rules.h"
#include "bench/bench_switch.h"

namespace {

constexpr hal_brx_flx_iacl_app kApp{HAL_BRX_FLX_IACL_APP_L2_QINQ_VNI_MATCH, HAL_BRX_ACL_OWNER_IACL_PROLOGUE,
                                    HAL_BRX_FLX_IACL_BIND_INGRESS_RIF_ALL};

hal_brx_flx_iacl_key_list keys(hal_brx_backend *)
{
    hal_brx_flx_iacl_key_list l{};
    l.capacity = 32;
    l.ids = static_cast<uint32_t *>(std::calloc(32, sizeof(uint32_t)));
    l.ids[l.count++] = 1539;
    l.ids[l.count++] = 1302;
    return l;
}

hal_brx_backend *world()
{
    static hal_brx_backend *handle = [] {
        hal_brx_backend *h = bench::switch_up("iacl-bench", "corvane2", 4);
        hal_brx_flx_iacl_config c{};
        c.name = "l2-qinq-match-vni-iacl";
        c.app = kApp;
        c.iacl_ops.iacl_key_list_get_cb = keys;
        return h && hal_brx_flx_iacl_register(h, &c) ? h : nullptr;
    }();
    return handle;
}

hal_brx_flx_iacl_rule_setup vni_rule(uint32_t vni)
{
    hal_brx_flx_iacl_rule_setup s{};
    s.rule_id = HAL_BRX_FLX_IACL_RULE_NONE;
    s.key.key_flags = HAL_BRX_FLX_IACL_KEY_VNI;
    s.key.vni = vni;
    s.action.action_flags = HAL_BRX_FLX_IACL_ACT_USER_TOKEN;
    s.action.user_token = 20;
    return s;
}

void BM_IaclRuleDeleteAdd(benchmark::State &state)
{
    hal_brx_backend *h = world();
    const auto n = static_cast<uint32_t>(state.range(0));
    const hal_brx_flx_iacl_init_setup init{kApp, HAL_BRX_FLX_IACL_F_GROW, n};
    if (!h || !hal_brx_flx_iacl_init(h, &init)) {
        state.SkipWithError("application not made");
        return;
    }
    hal_brx_flx_iacl_rule_req req;
    hal_brx_flx_iacl_rule_req_init(&req, &kApp, nullptr);
    for (uint32_t i = 0; i < n; ++i)
        *hal_brx::iacl::grow_one(req.rules.count, req.rules.capacity, req.rules.items) = vni_rule(1000 + i);
    if (!hal_brx_flx_iacl_rule_add(h, &req)) {
        state.SkipWithError("rules not written");
        return;
    }
    // A request of the last rule alone.
    hal_brx_flx_iacl_rule_req one;
    hal_brx_flx_iacl_rule_req_init(&one, &kApp, &req.rules.items[n - 1]);
    for (auto _ : state) {
        if (!hal_brx_flx_iacl_rule_delete(h, &one) || !hal_brx_flx_iacl_rule_add(h, &one)) {
            state.SkipWithError("rule refused");
            break;
        }
    }
    if (one.rules.items[0].rule_id != n - 1)
        state.SkipWithError("the freed id was not taken again");
    hal_brx_flx_iacl_rule_req_free(&one);
    hal_brx_flx_iacl_rule_req_free(&req);
    hal_brx_flx_iacl_deinit(h, &init);
}
BENCHMARK(BM_IaclRuleDeleteAdd)->Arg(1)->Arg(64)->Arg(1024);

} // namespace
