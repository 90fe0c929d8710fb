// Bridge VLAN lookups on the hot paths: the database entry of a (bridge id,
// VLAN) and its vFID, over 40 and 4,000 bridge VLANs; the time per lookup
// should not grow with the number of bridge VLANs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <kestd_test.h>

#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/core/hal_brx_reset.h"

namespace {

struct pair {
    uint32_t bridge_id;
    uint16_t vlan;
};

// n bridge VLANs, each with a database entry and a vFID: ten per bridge.
std::vector<pair> fill(uint32_t n)
{
    kestd_test_reset();
    _min_log_level = 1;
    hal_brx_library_reset();
    std::vector<pair> pairs;
    for (uint32_t i = 0; i < n; ++i) {
        const pair p{1 + i / 10, static_cast<uint16_t>(1 + i % 4000)};
        hal_brx_bridge_vlan_database_add(p.bridge_id, p.vlan);
        hal_brx_vid_vfid_set(nullptr, p.vlan, p.bridge_id, static_cast<uint16_t>(4096 + i));
        pairs.push_back(p);
    }
    return pairs;
}

void BM_vlan_get(benchmark::State &state)
{
    const std::vector<pair> pairs = fill(static_cast<uint32_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const pair &p = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(hal_brx_vlan_get(nullptr, p.bridge_id, p.vlan));
    }
    hal_brx_library_reset();
}
BENCHMARK(BM_vlan_get)->Arg(40)->Arg(4000);

void BM_vid_vfid_get(benchmark::State &state)
{
    const std::vector<pair> pairs = fill(static_cast<uint32_t>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const pair &p = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(hal_brx_vid_vfid_get(nullptr, p.bridge_id, p.vlan));
    }
    hal_brx_library_reset();
}
BENCHMARK(BM_vid_vfid_get)->Arg(40)->Arg(4000);

} // namespace
