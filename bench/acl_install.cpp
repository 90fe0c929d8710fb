// Install (slot 136) of a container of 50 and of 5,000 drop rules in one
// region: entries are built once and written in batches, so the time per
// rule of the large container should stay within twice that of the small
// one.  And the statistics pull (slot 146) of one region of 5,000 counters,
// which reads them with one bulk transaction per 64 (79 transactions).
// And the incremental install (non-atomic mode) of a container identical to
// the installed one: every chain is taken over, so no region, ACL or rule is
// written and the time per rule of 5,000 should stay within twice that of 50.
#include <benchmark/benchmark.h>

#include <hal_acl.h>

#include <memory>

#include "bench/bench_switch.h"
#include "tests/acl/flx_fixture.h"

namespace slot = hal_brx::slot;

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
        if (!hal_brx::backend_slot<slot::acl_install>(h)(h, box->tables(), nullptr)) {
            state.SkipWithError("install failed");
            break;
        }
        state.PauseTiming();
        hal_brx::backend_slot<slot::acl_cleanup>(h)(h, box->tables());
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
    if (!hal_brx::backend_slot<slot::acl_install>(h)(h, box->tables(), nullptr)) {
        state.SkipWithError("install failed");
        return;
    }
    const hal_brx_flx_region_desc *region = hal_brx_flx_table_backend_get(&box->table(0))
                                                ->chains[HAL_BRX_IPTABLES_FILTER][HAL_BRX_HOOK_FORWARD]
                                                ->desc[0]
                                                ->region_desc;
    for (auto _ : state)
        hal_brx::backend_slot<slot::acl_pull_stats>(h)(h, box->tables());
    state.counters["transactions"] = static_cast<double>(region->counters.batches);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 5000);
    hal_brx::backend_slot<slot::acl_cleanup>(h)(h, box->tables());
}
BENCHMARK(BM_PullStats)->Unit(benchmark::kMillisecond);

void BM_IncrementalInstall(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("switch not up");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    kestd_acl_non_atomic_set(1);
    auto installed = drops(h, n);
    if (!hal_brx::backend_slot<slot::acl_install>(h)(h, installed->tables(), nullptr)) {
        state.SkipWithError("install failed");
        kestd_acl_non_atomic_set(0);
        return;
    }
    // Installs an identical container over the installed one; the replaced
    // one is cleaned up as the daemon does, outside the measurement.
    auto over = [&](bool timed) {
        if (timed)
            state.PauseTiming();
        auto next = drops(h, n);
        if (timed)
            state.ResumeTiming();
        const uint8_t ok = hal_brx::backend_slot<slot::acl_install>(h)(h, next->tables(), installed->tables());
        if (timed)
            state.PauseTiming();
        hal_brx::backend_slot<slot::acl_cleanup>(h)(h, installed->tables());
        installed = std::move(next);
        if (timed)
            state.ResumeTiming();
        return ok != 0;
    };
    for (auto _ : state)
        if (!over(true)) {
            state.SkipWithError("incremental install failed");
            break;
        }
    // What one more identical install writes (each should be 0), with the
    // call log on for it alone.
    kq_sim_calls_clear();
    kq_sim_call_log_enable(1);
    over(false);
    kq_sim_call_log_enable(0);
    state.counters["region_writes"] = static_cast<double>(kq_sim_call_count_of("kq_api_acl_region_set"));
    state.counters["acl_writes"] = static_cast<double>(kq_sim_call_count_of("kq_api_acl_set"));
    state.counters["rule_writes"] = static_cast<double>(kq_sim_call_count_of("kq_api_acl_flex_rules_set"));
    kq_sim_calls_clear();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    hal_brx::backend_slot<slot::acl_cleanup>(h)(h, installed->tables());
    installed.reset();
    kestd_acl_non_atomic_set(0);
}
BENCHMARK(BM_IncrementalInstall)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
