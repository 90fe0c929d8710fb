// Install (slot 136) of a container of 50 and of 5,000 drop rules in one
// region: entries are built once and written in batches, so the time per
// rule of the large container should stay within twice that of the small
// one.  And the statistics pull (slot 146) of one region of 5,000 counters,
// which reads them with one bulk transaction per 64 (79 transactions).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_switch.h"
#include "tests/acl/flx_fixture.h"

namespace {

hal_brx_backend *world()
{
    static hal_brx_backend *handle = bench::switch_up("acl-install", "corvane2", 4);
    return handle;
}

std::unique_ptr<acl::flx_container> drops(hal_brx_backend *h, uint32_t n)
{
    auto box = std::make_unique<acl::flx_container>(h);
    for (uint32_t i = 0; i < n; ++i) {
        hal_acl_rule &r = box->rule();
        r.action_flags = HAL_ACL_ACTION_DROP;
        r.match_flags = HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_SRC_IP;
        r.src_ip[0] = 10;
        r.src_ip[2] = static_cast<uint8_t>(i >> 8);
        r.src_ip[3] = static_cast<uint8_t>(i);
        r.src_mask[0] = r.src_mask[1] = r.src_mask[2] = r.src_mask[3] = 0xFF;
    }
    box->classified();
    return box;
}

void BM_Install(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("switch not up");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto box = drops(h, n);
        state.ResumeTiming();
        if (!hal_brx::backend_slot<136>(h)(h, box->tables(), nullptr)) {
            state.SkipWithError("install failed");
            break;
        }
        state.PauseTiming();
        hal_brx::backend_slot<138>(h)(h, box->tables());
        box.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_Install)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_PullStats(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("switch not up");
        return;
    }
    auto box = drops(h, 5000);
    if (!hal_brx::backend_slot<136>(h)(h, box->tables(), nullptr)) {
        state.SkipWithError("install failed");
        return;
    }
    const hal_brx_flx_region_desc *region = hal_brx_flx_table_backend_get(&box->table(0))
                                                ->chains[HAL_BRX_IPTABLES_FILTER][HAL_BRX_HOOK_FORWARD]
                                                ->desc[0]
                                                ->region_desc;
    for (auto _ : state)
        hal_brx::backend_slot<146>(h)(h, box->tables());
    state.counters["transactions"] = static_cast<double>(region->counters.batches);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 5000);
    hal_brx::backend_slot<138>(h)(h, box->tables());
}
BENCHMARK(BM_PullStats)->Unit(benchmark::kMillisecond);

} // namespace
