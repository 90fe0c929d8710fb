// Dynamic NAT rules against the simulated SDK with 1,024 installed (the
// default table size, full but for the rule being measured): one add and
// delete of a rule, one ageing pass of one rule (its software id looked up,
// both entries' counters read), and one ageing pass over all 1,024 rules.
// The look-up by software id is constant-time, so the per-rule costs do not
// grow with the installed count.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include <hal_acl.h>
#include <hal_nat.h>

#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

constexpr uint32_t kInstalled = 1023;  // plus the measured one: 1,024

hal_nat_rule connection(uint32_t sw_id)
{
    hal_nat_rule r{};
    const uint32_t inside = htonl(0x0a000000u + sw_id), outside = htonl(0x14000001u), pub = htonl(0x1e000001u);
    r.first.flags = r.second.flags =
        HAL_NAT_TUPLE_SIP | HAL_NAT_TUPLE_DIP | HAL_NAT_TUPLE_SPORT | HAL_NAT_TUPLE_DPORT;
    std::memcpy(r.first.src_addr, &inside, 4);
    std::memcpy(r.first.dst_addr, &outside, 4);
    std::memcpy(r.second.src_addr, &outside, 4);
    std::memcpy(r.second.dst_addr, &pub, 4);
    r.first.family = r.second.family = 2;
    r.first.proto = r.second.proto = 6;
    r.first.sport = static_cast<uint16_t>(1024 + sw_id);
    r.first.dport = r.second.sport = 443;
    r.second.dport = static_cast<uint16_t>(1024 + sw_id);
    r.position = sw_id;
    r.nat_data.nat_rule_sw_id = sw_id;
    r.snat.flags = HAL_NAT_XLATE_SIP | HAL_NAT_XLATE_SPORT;
    r.snat.family = 2;
    std::memcpy(r.snat.addr, &pub, 4);
    r.snat.port = r.first.sport;
    r.dnat.flags = HAL_NAT_XLATE_DIP | HAL_NAT_XLATE_DPORT;
    r.dnat.family = 2;
    std::memcpy(r.dnat.addr, &inside, 4);
    r.dnat.port = r.first.sport;
    return r;
}

struct world {
    hal_brx_backend *h = nullptr;
    std::vector<hal_nat_rule> rules;
};

world &up()
{
    static world w = [] {
        world x;
        kestd_dynamic_nat_set(1);
        x.h = bench::switch_up("nat-bench", "corvane2", 4);
        if (!x.h)
            return x;
        auto add = hal_brx::backend_slot<slot::nat_rule_hw_add>(x.h);
        for (uint32_t id = 1; id <= kInstalled; ++id) {
            x.rules.push_back(connection(id));
            if (!add || add(x.h, &x.rules.back()) != 1) {
                x.h = nullptr;
                return x;
            }
        }
        return x;
    }();
    return w;
}

void BM_DynamicRuleAddDelete(benchmark::State &state)
{
    world &w = up();
    if (!w.h) {
        state.SkipWithError("switch or rules not up");
        return;
    }
    auto add = hal_brx::backend_slot<slot::nat_rule_hw_add>(w.h);
    auto del = hal_brx::backend_slot<slot::nat_rule_hw_delete>(w.h);
    hal_nat_rule r = connection(5000);
    for (auto _ : state) {
        if (add(w.h, &r) != 1 || del(w.h, &r) != 1) {
            state.SkipWithError("add or delete failed");
            break;
        }
    }
}
BENCHMARK(BM_DynamicRuleAddDelete);

void BM_AgeOneRule(benchmark::State &state)
{
    world &w = up();
    if (!w.h) {
        state.SkipWithError("switch or rules not up");
        return;
    }
    auto age = hal_brx::backend_slot<slot::nat_rule_hw_age_status_set>(w.h);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(age(w.h, &w.rules[i++ % w.rules.size()]));
}
BENCHMARK(BM_AgeOneRule);

void BM_AgeingPassOverAllRules(benchmark::State &state)
{
    world &w = up();
    if (!w.h) {
        state.SkipWithError("switch or rules not up");
        return;
    }
    auto age = hal_brx::backend_slot<slot::nat_rule_hw_age_status_set>(w.h);
    for (auto _ : state)
        for (hal_nat_rule &r : w.rules)
            benchmark::DoNotOptimize(age(w.h, &r));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.rules.size()));
}
BENCHMARK(BM_AgeingPassOverAllRules)->Unit(benchmark::kMicrosecond);

} // namespace
