// Interface record lookups on the hot paths: a record by key, and a port's
// record by external or internal VLAN, over 200 and 20,000 records; the
// time per lookup should not grow with the number of records.  The
// simulated corvane2 is brought up once in this process with every
// front-panel port in service; the ports carry the records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <hal_core.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "bench/bench_switch.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/port/hal_brx_port.h"

namespace {

// The brought-up switch with every front-panel port in service, or nullptr.
std::vector<uint32_t> ports; // the ports in service
hal_brx_backend *world()
{
    static hal_brx_backend *handle = [] {
        hal_brx_backend *h = bench::switch_up("if-bench");
        if (!h)
            return h;
        for (uint32_t p = 0; p < hal_brx_port_count_get(h); ++p)
            if (hal_brx_port_get(h, p))
                ports.push_back(p);
        return ports.empty() ? static_cast<hal_brx_backend *>(nullptr) : h;
    }();
    return handle;
}

std::vector<hal_if_key> live; // the records of the current fill

// n port sub-interfaces over the ports in service, each routed on its
// external VLAN.
bool fill(uint32_t n)
{
    hal_brx_backend *h = world();
    if (!h)
        return false;
    for (const hal_if_key &k : live)
        hal_brx_ifp_destroy(h, hal_brx_vlan_if_del(h, &k));
    live.clear();
    for (uint32_t i = 0; i < n; ++i) {
        hal_if_key k;
        const uint32_t vlan = 1 + i / static_cast<uint32_t>(ports.size());
        hal_brx_port_if_key_init(ports[i % ports.size()], vlan, 0, &k);
        if (!hal_brx_vlan_if_add(h, &k, 0, static_cast<uint16_t>(vlan)))
            return false;
        live.push_back(k);
    }
    return true;
}

void BM_ifp_get(benchmark::State &state)
{
    if (!fill(static_cast<uint32_t>(state.range(0)))) {
        state.SkipWithError("cannot fill the interface records");
        return;
    }
    hal_brx_backend *h = world();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_ifp_get(h, &live[i++ % live.size()]));
}
BENCHMARK(BM_ifp_get)->Arg(200)->Arg(20000);

// Alternately by external and by internal VLAN (both are the key's VLAN here).
void BM_vlan_if_get(benchmark::State &state)
{
    if (!fill(static_cast<uint32_t>(state.range(0)))) {
        state.SkipWithError("cannot fill the interface records");
        return;
    }
    hal_brx_backend *h = world();
    size_t i = 0;
    for (auto _ : state) {
        const hal_if_key &k = live[i % live.size()];
        benchmark::DoNotOptimize(hal_brx_vlan_if_get(h, &k, k.ext_vlan, static_cast<uint8_t>(i & 1)));
        ++i;
    }
}
BENCHMARK(BM_vlan_if_get)->Arg(200)->Arg(20000);

} // namespace
