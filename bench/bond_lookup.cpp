// The bond of a LAG lid, as the FDB event path finds it for every learned
// or aged MAC on a bond: 10 and 1,000 bonds; the time per lookup should not
// grow with the number of bonds.  Both sizes look up the same number of
// distinct bonds (10, spread over the table).  The simulated corvane2 is
// brought up once in this process; the bonds are bond interface records
// indexed by their LAG lids, as bond creation leaves them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "bench/bench_switch.h"

namespace {

constexpr size_t k_probes = 10;
std::vector<hal_brx_if_t *> bonds;
std::vector<uint32_t> probes;

hal_brx_backend *world()
{
    static hal_brx_backend *handle = bench::switch_up("bond-bench", "corvane2", 1);
    return handle;
}

// n bonds with LAG lids 0x10000001 and up.
bool fill(uint32_t n)
{
    hal_brx_backend *h = world();
    if (!h)
        return false;
    for (uint32_t id = static_cast<uint32_t>(bonds.size()); id < n; ++id) {
        hal_if_key k;
        hal_brx_bond_if_key_make(id, 0, 0, &k);
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(h, &k, 0, 0);
        if (!ifp)
            return false;
        ifp->lid = 0x10000001u + id;
        if (!hal_brx_bond_info_update_lag_id(h, ifp))
            return false;
        bonds.push_back(ifp);
    }
    probes.clear();
    for (size_t i = 0; i < k_probes; ++i)
        probes.push_back(bonds[i * n / k_probes]->lid);
    return true;
}

void BM_bond_info_find_by_lag_id(benchmark::State &state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    if (!fill(n)) {
        state.SkipWithError("cannot make the bonds");
        return;
    }
    hal_brx_backend *h = world();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_bond_info_find_by_lag_id(h, probes[i++ % probes.size()]));
}
// Ascending sizes: the larger fill extends the smaller one.
BENCHMARK(BM_bond_info_find_by_lag_id)->Arg(10)->Arg(1000);

} // namespace
