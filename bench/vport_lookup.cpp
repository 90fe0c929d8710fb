// Vport lookups of the FDB event path: a vport by its SDK id, and an
// interface's vport by VLAN, over 500 and 50,000 vports; the time per lookup
// should not grow with the number of vports.  Both sizes look up the same
// number of distinct vports (500, spread over the whole table), so the
// figures compare the size of the tables, not how much of them the caches
// hold.  The simulated corvane2 is
// brought up once in this process with every front-panel port in service;
// one sub-interface per port carries the vports.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <hal_core.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "bench/bench_switch.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_vport.h"
#include "backend/brx/port/hal_brx_port.h"

namespace {

// The brought-up switch with one interface per front-panel port in service,
// or nullptr.
std::vector<hal_brx_if_t *> ifps;
hal_brx_backend *world()
{
    static hal_brx_backend *handle = [] {
        hal_brx_backend *h = bench::switch_up("vport-bench");
        if (!h)
            return h;
        for (uint32_t p = 0; p < hal_brx_port_count_get(h); ++p) {
            if (!hal_brx_port_get(h, p))
                continue;
            hal_if_key k;
            hal_brx_port_if_key_init(p, 1, 0, &k);
            if (hal_brx_if_t *ifp = hal_brx_vlan_if_add(h, &k, 0, 1))
                ifps.push_back(ifp);
        }
        return ifps.empty() ? static_cast<hal_brx_backend *>(nullptr) : h;
    }();
    return handle;
}

struct live_vport {
    hal_brx_if_t *ifp;
    uint16_t vlan;
    uint32_t vport_lid;
};
std::vector<live_vport> live;   // the vports of the current fill
std::vector<live_vport> probes; // the ones looked up: 500, evenly spread
constexpr size_t k_probes = 500;

// n vports in the SDK, spread over the interfaces, VLANs 2 and up.
bool fill(uint32_t n)
{
    hal_brx_backend *h = world();
    if (!h)
        return false;
    if (live.size() == n)
        return true;
    probes.clear();
    for (const live_vport &v : live)
        hal_brx_ifp_vport_destroy(h, v.ifp, 0, hal_brx_ifp_vport_find_by_vid(h, v.ifp, v.vlan), 0);
    live.clear();
    for (uint32_t i = 0; i < n; ++i) {
        hal_brx_if_t *ifp = ifps[i % ifps.size()];
        const uint32_t vlan = 2 + i / static_cast<uint32_t>(ifps.size());
        if (vlan > 4095)
            return false;
        hal_brx_if_vport_entry *v =
            hal_brx_ifp_vport_find_create(h, ifp, static_cast<uint16_t>(vlan), static_cast<uint16_t>(vlan), 0, 0);
        if (!v || !v->vport_lid)
            return false;
        live.push_back({ifp, static_cast<uint16_t>(vlan), v->vport_lid});
    }
    probes.clear();
    for (size_t i = 0; i < k_probes; ++i)
        probes.push_back(live[i * live.size() / k_probes]);
    return true;
}

void BM_vport_find_by_vport_lid(benchmark::State &state)
{
    if (!fill(static_cast<uint32_t>(state.range(0)))) {
        state.SkipWithError("cannot make the vports");
        return;
    }
    hal_brx_backend *h = world();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_vport_find_by_vport_lid(h, probes[i++ % probes.size()].vport_lid));
}
BENCHMARK(BM_vport_find_by_vport_lid)->Arg(500)->Arg(50000);

void BM_ifp_vport_find_by_vid(benchmark::State &state)
{
    if (!fill(static_cast<uint32_t>(state.range(0)))) {
        state.SkipWithError("cannot make the vports");
        return;
    }
    hal_brx_backend *h = world();
    size_t i = 0;
    for (auto _ : state) {
        const live_vport &v = probes[i++ % probes.size()];
        benchmark::DoNotOptimize(hal_brx_ifp_vport_find_by_vid(h, v.ifp, v.vlan));
    }
}
BENCHMARK(BM_ifp_vport_find_by_vid)->Arg(500)->Arg(50000);

} // namespace
