// Classify (slot 135) of a container's rules: every rule of 100 and of
// 10,000 matching two input ports, a source address and a TCP port.  Records
// are indexed and key presence is a bitmap, so the time per rule should stay
// within twice that of the small container.
#include <benchmark/benchmark.h>

#include <memory>

#include "backend/brx/port/hal_brx_port.h"
#include "bench/bench_switch.h"
#include "tests/acl/flx_fixture.h"

namespace {

hal_brx_backend *world()
{
    static hal_brx_backend *handle = bench::switch_up("acl-classify", "corvane2", 4);
    return handle;
}

void BM_Classify(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h || hal_brx_port_count_get(h) < 2) {
        state.SkipWithError("switch not up");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<uint32_t> ports;
    for (uint32_t hp = 0; hp < hal_brx_port_count_get(h) && ports.size() < 2; ++hp)
        if (hal_brx_port_get(h, hp))
            ports.push_back(hp);
    for (auto _ : state) {
        state.PauseTiming();
        auto box = std::make_unique<acl::flx_container>(h);
        std::vector<hal_acl_rule *> rules;
        for (uint32_t i = 0; i < n; ++i) {
            hal_acl_rule &r = box->rule();
            r.action_flags = HAL_ACL_ACTION_DROP;
            r.match_flags = HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_SRC_IP | HAL_ACL_MATCH_PROTO | HAL_ACL_MATCH_DPORT;
            r.protocol = 6;
            r.src_ip[0] = 10;
            r.src_ip[3] = static_cast<uint8_t>(i);
            r.src_mask[0] = r.src_mask[1] = r.src_mask[2] = r.src_mask[3] = 0xFF;
            r.dport_min = r.dport_max = 1 + i % 60000;
            box->ifs(r, true, {acl::if_key(HAL_IF_TYPE_PORT, ports[0]), acl::if_key(HAL_IF_TYPE_PORT, ports[1])});
            rules.push_back(&r);
        }
        state.ResumeTiming();
        for (hal_acl_rule *r : rules)
            box->classify(*r);
        state.PauseTiming();
        box.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_Classify)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
