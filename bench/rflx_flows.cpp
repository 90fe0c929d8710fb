// Reflexive flows with 1024 installed (rules max 2048): one more flow added
// and deleted (the software-id look-up is a hash, the slot comes from the
// bitmap scan, both halves are written to the simulated chip), and one ageing
// pass over all 1024 flows, each reading its two slot counters from the
// simulated SDK.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <hal_acl.h>
#include <hal_rflx.h>
#include <kestd_test.h>
#include <kq_api_acl.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/acl_apps/hal_brx_rflx.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

constexpr uint32_t kInstalled = 1024;

hal_rflx_rule flow(uint32_t sw_id)
{
    hal_rflx_rule r{};
    r.sw_id = sw_id;
    r.direction = HAL_RFLX_DIR_BOTH;
    r.priority = 10;
    const uint32_t host = 0x0A000000u + sw_id;
    const uint8_t a[4] = {static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16),
                          static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
    const uint8_t b[4] = {192, 0, 2, 1};
    for (hal_rflx_match *m : {&r.match_a, &r.match_b}) {
        m->flags = HAL_RFLX_MATCH_SIP | HAL_RFLX_MATCH_DIP | HAL_RFLX_MATCH_SPORT | HAL_RFLX_MATCH_DPORT;
        std::memcpy(m->sip, m == &r.match_a ? a : b, 4);
        std::memcpy(m->dip, m == &r.match_a ? b : a, 4);
        m->family = 2;
        m->proto = 6;
        m->sport = m == &r.match_a ? 40000 : 443;
        m->dport = m == &r.match_a ? 443 : 40000;
    }
    return r;
}

// h stays null unless the whole setup succeeded, so callers test it alone; flows may be partly
// filled when it is null.
struct world_t {
    hal_brx_backend *h = nullptr;
    std::vector<hal_rflx_rule> flows;
};

world_t &world()
{
    // Built on the first call and shared by both benchmarks. The library calls a benchmark
    // function repeatedly while it settles the iteration count, and those calls reuse this state;
    // a failed setup is kept too, not retried.
    static world_t w = [] {
        world_t out;
        hal_brx_backend *h = bench::switch_up("rflx-bench", "corvane2", 2);
        if (!h)
            return out;
        kestd_reflexive_acls_set(1);
        // The size node exists once slot 250 ran; the new size takes effect
        // at the next initialisation.
        if (hal_brx::backend_slot<slot::rflx_hw_init>(h)(h, nullptr) != 1 ||
            hal_brx::backend_slot<slot::rflx_hw_deinit>(h)(h) != 1 ||
            kestd::zof_write("/config/rflx/table_size", "2048") != 0 ||
            hal_brx::backend_slot<slot::rflx_hw_init>(h)(h, nullptr) != 1)
            return out;
        // The router-interface regions the ACL core would hand over.
        const uint32_t keys[] = {1515, 500, 501, 505, 1000, 1001, 1002};
        uint32_t key = 0;
        if (kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys, 7, &key) != KQ_STATUS_SUCCESS)
            return out;
        // One region per direction, both created from the same key; entries 0 and 1 of a direction
        // point at the same region. This must precede the flow adds below.
        for (bool ingress : {true, false}) {
            uint32_t region = 0;
            if (kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, key, 0, 2100, &region) != KQ_STATUS_SUCCESS)
                return out;
            for (uint8_t which : {uint8_t{0}, uint8_t{1}})
                (ingress ? hal_brx_flx_irflx_region_get(h, which) : hal_brx_flx_erflx_region_get(h, which))
                    ->region_group = {0, region};
        }
        for (uint32_t id = 1; id <= kInstalled; ++id) {
            out.flows.push_back(flow(id));
            if (hal_brx::backend_slot<slot::rflx_rule_hw_add>(h)(h, &out.flows.back()) != 1)
                return out;
        }
        // Set last, after every flow was accepted, which is what makes a non-null h mean 1024
        // installed flows.
        out.h = h;
        return out;
    }();
    return w;
}

void BM_RflxFlowAddDelete(benchmark::State &state)
{
    world_t &w = world();
    if (!w.h) {
        state.SkipWithError("switch not up");
        return;
    }
    // Id 1025 lies just past the installed 1 to 1024, so each add is a new flow and each delete
    // brings the table back to 1024, leaving the ageing benchmark's flows untouched.
    hal_rflx_rule extra = flow(kInstalled + 1);
    for (auto _ : state) {
        if (hal_brx::backend_slot<slot::rflx_rule_hw_add>(w.h)(w.h, &extra) != 1 ||
            hal_brx::backend_slot<slot::rflx_rule_hw_delete>(w.h)(w.h, &extra, 0) != 1) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("flow add or delete failed");
            break;
        }
    }
}
BENCHMARK(BM_RflxFlowAddDelete);

void BM_RflxAgeingPass(benchmark::State &state)
{
    world_t &w = world();
    if (!w.h) {
        state.SkipWithError("switch not up");
        return;
    }
    for (auto _ : state) {
        for (hal_rflx_rule &f : w.flows)
            benchmark::DoNotOptimize(hal_brx::backend_slot<slot::rflx_rule_hw_age_status_set>(w.h)(w.h, &f));
        // Runs inside the timed loop, so its cost counts towards the pass.
        kestd_rflx_state_clear();
    }
    // The reported time is per pass, the item rate per flow: a pass of 512 us would show as 2
    // million flows a second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kInstalled);
}
BENCHMARK(BM_RflxAgeingPass)->Unit(benchmark::kMicrosecond);

} // namespace
