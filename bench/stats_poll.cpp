// The statistics devices' two daemon paths: operation 15 (a device's last
// counters by ifindex) over 1K and 64K devices, which should cost the same;
// and one call of the periodic poll (operation 81) while a walk is in
// progress over 1K and 32K listed router interfaces, whose cost is its 101
// counter reads whatever the length of the list (the walk resumes by key).
// The simulated corvane2 is brought up once in this process.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/stats/hal_brx_stat.h"
#include "backend/brx/stats/hal_brx_stat_data.h"
#include "backend/brx/stats/hal_brx_stat_counters.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

hal_brx_backend *world()
{
    static hal_brx_backend *handle = bench::switch_up("stats-bench");
    return handle;
}

// n statistics devices, ifindexes 100000 and up.
bool devices(uint32_t n)
{
    static uint32_t made = 0;
    hal_brx_backend *h = world();
    if (!h)
        return false;
    hal_brx_module *engine = hal_brx_stat_engine_get(h);
    for (; made < n; ++made) {
        hal_if_key k{};
        k.type = 3;
        k.id = made;
        if (hal_brx_stats_reg(engine, &k, static_cast<int32_t>(100000 + made), HAL_BRX_STATS_DEV_KIND_RIF) != 1)
            return false;
    }
    return true;
}

void BM_virt_port_stats_get(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    if (!devices(n)) {
        state.SkipWithError("set-up failed");
        return;
    }
    hal_brx_backend *h = world();
    auto read = hal_brx::backend_slot<slot::virt_port_stats_get>(h);
    hal_brx_stats_counter_set set{};
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read(h, static_cast<int32_t>(100000 + (i * 7919u) % n), &set));
        ++i;
    }
    state.counters["devices"] = n;
}
BENCHMARK(BM_virt_port_stats_get)->Arg(1024)->Arg(65536);

// n router interfaces with a counter each, listed for the poll.
bool listed(uint32_t n)
{
    static uint32_t made = 0;
    hal_brx_backend *h = world();
    if (!h)
        return false;
    hal_brx_module *engine = hal_brx_stat_engine_get(h);
    hal_if_key k{};
    k.type = HAL_IF_TYPE_L3_ONLY;
    for (; made < n; ++made) {
        const auto rif = static_cast<kq_router_interface_t>(1 + made);
        if (hal_brx_stats_router_interface_set(h, &k, rif) != 1)
            return false;
        auto *e = static_cast<hal_brx_stats_intf_entry *>(std::calloc(1, sizeof(hal_brx_stats_intf_entry)));
        e->type = HAL_BRX_STATS_INTF_RIF;
        e->id = rif;
        if (hal_brx_stats_intf_list_insert(engine, e) != 1)
            return false;
    }
    return true;
}

void BM_stat_poll_walking(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    if (!listed(n)) {
        state.SkipWithError("set-up failed");
        return;
    }
    hal_brx_backend *h = world();
    hal_brx_stat_module_data *d = hal_brx_stat_module_data_get(h);
    auto poll = hal_brx::backend_slot<slot::stat_poll>(h);
    for (auto _ : state) {
        // Every measured call reads: a walk that ended starts again at once.
        d->poll_count = d->poll_period;
        poll(h);
    }
    state.counters["interfaces"] = n;
}
BENCHMARK(BM_stat_poll_walking)->Arg(1024)->Arg(32768);

} // namespace
