// Layer-3 look-ups on the hot paths: a kernel table's virtual router, a
// router MAC, a neighbour's host cache entry, each with few and with many
// entries of its kind; the time per look-up should not grow with the count
// (2,000 VRFs, 10,000 router MACs, 100,000 neighbours against 10).  The
// simulated corvane2 is brought up once in this process.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <hal_route.h>
#include <kq_api_router.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/l3/hal_brx_l3_intf.h"
#include "backend/brx/l3/hal_brx_l3_internal.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "bench/bench_switch.h"

namespace {

// The static makes the bring-up run on the first call only, and a null result is kept as well, so
// callers check for it. All benchmarks here share this one switch and the entries earlier ones
// left in it.
hal_brx_backend *world()
{
    static hal_brx_backend *handle = bench::switch_up("l3-bench");
    return handle;
}

// Walk callback that frees the value and has the walk remove its entry, so the table keeps no
// pointer to freed memory. The values must come from malloc.
int drop(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// n VRFs: table ids 0 and 1001 .. 1000 + n - 1.
bool vrfs(uint32_t n)
{
    hal_brx_backend *h = world();
    hal_brx_l3_module_data *d = h ? hal_brx_l3_data(h) : nullptr;
    if (!d)
        return false;
    // Both tables are emptied first, so a run with a small n does not measure VRFs left by a
    // larger one.
    hash_table_clear(d->tableid_ht);
    hash_table_foreach(d->vrf_ht, drop, nullptr);
    for (uint32_t i = 0; i < n; ++i)
        hal_brx_add_vrid(h, static_cast<uint16_t>(i), i);
    return true;
}

void BM_GetVrid(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    if (!vrfs(n)) {
        state.SkipWithError("no switch");
        return;
    }
    hal_brx_backend *h = world();
    uint32_t i = 0;
    for (auto _ : state) {
        uint32_t vrid = 0;
        // Follows the table ids named above vrfs(): with n = 10 the probes go 0, 1001 to 1009,
        // then 0 again.
        const uint32_t table = i % n == 0 ? 0 : 1000 + i % n;
        benchmark::DoNotOptimize(hal_brx_get_vrid(h, table, &vrid));
        ++i;
    }
}
BENCHMARK(BM_GetVrid)->Arg(10)->Arg(2000);

// The lambda adds the VLAN 10 interface once and later calls return the same id. It needs the
// switch up, which router_macs() checks before calling.
kq_router_interface_t bench_rif()
{
    static kq_router_interface_t rif = [] {
        kq_router_interface_param_t p{};
        p.type = KQ_ROUTER_IF_TYPE_VLAN;
        p.ifc.vlan.vlan = 10;
        kq_interface_attributes_t a{};
        kq_router_interface_t id = 0;
        kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_ADD, hal_brx_default_vrid(world()), &p, &a, &id);
        return id;
    }();
    return rif;
}

// Puts i big-endian into the last four bytes: 9,999 (0x270f) gives 00:02:00:00:27:0f.
void mac_of(uint32_t i, uint8_t (&mac)[6])
{
    const uint8_t m[6] = {0x00, 0x02, static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16),
                          static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::memcpy(mac, m, 6);
}

bool router_macs(uint32_t n)
{
    hal_brx_backend *h = world();
    hal_brx_l3_module_data *d = h ? hal_brx_l3_data(h) : nullptr;
    if (!d)
        return false;
    const kq_router_interface_t rif = bench_rif();
    // The table's count serves as the next index, so the table is only topped up: with 10 entries
    // present and n = 10,000, indexes 10 to 9,999 are added, and a repeat call adds nothing.
    for (uint32_t i = static_cast<uint32_t>(hash_table_count(d->router_mac_ht)); i < n; ++i) {
        uint8_t mac[6];
        mac_of(i, mac);
        if (!hal_brx_router_mac_install(h, mac, 1, static_cast<uint16_t>(1 + i % 4000), rif, 1, 1))
            return false;
    }
    return true;
}

void BM_RouterMacFind(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    if (!router_macs(n)) {
        state.SkipWithError("no switch");
        return;
    }
    hal_brx_backend *h = world();
    uint32_t i = 0;
    for (auto _ : state) {
        uint8_t mac[6];
        const uint32_t k = i++ % n;
        mac_of(k, mac);
        // The VLAN must be derived as in router_macs(), or the probe would miss: index 4,001 was
        // installed on VLAN 2 and is looked up there.
        benchmark::DoNotOptimize(hal_brx_router_mac_find(h, mac, 1 + k % 4000, 1));
    }
}
BENCHMARK(BM_RouterMacFind)->Arg(10)->Arg(10'000);

// Both the fill and the probe build their key here, so they agree. The address differs for each i,
// while the interface number cycles through 1 to 1,000.
hal_brx_l3_neigh_t neigh_of(uint32_t i)
{
    hal_brx_l3_neigh_t n;
    hal_brx_l3_neigh_t_init(&n);
    n.ip_addr.version = KQ_IP_VERSION_IPV4;
    n.ip_addr.addr.ipv4.s_addr = 0x0a000000u + i;
    n.rif = static_cast<kq_router_interface_t>(1 + i % 1000);
    return n;
}

bool neighbours(uint32_t n)
{
    hal_brx_backend *h = world();
    hal_brx_l3_module_data *d = h ? hal_brx_l3_data(h) : nullptr;
    if (!d)
        return false;
    // Static, so the route and next hop passed for the entries stay valid after this function
    // returns. One route serves all the neighbours.
    static hal_next_hop nh{};
    static hal_route route{};
    route.num_next_hops = 1;
    route.next_hops = &nh;
    // Tops up from the current count as router_macs() does, so repeated calls for the same size
    // skip the set-up.
    for (uint32_t i = static_cast<uint32_t>(hash_table_count(d->host_ht)); i < n; ++i) {
        const hal_brx_l3_neigh_t neigh = neigh_of(i);
        if (!hal_brx_hw_host_cache_set(h, &route, &neigh, nullptr))
            return false;
    }
    return true;
}

void BM_HostCacheFind(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    if (!neighbours(n)) {
        state.SkipWithError("no switch");
        return;
    }
    hal_brx_backend *h = world();
    uint32_t i = 0;
    for (auto _ : state) {
        // The key is built inside the timed loop, so its small, constant cost is part of the
        // result at both sizes.
        const hal_brx_l3_neigh_t neigh = neigh_of(i++ % n);
        benchmark::DoNotOptimize(hal_brx_hw_host_cache_find(h, &neigh));
    }
}
BENCHMARK(BM_HostCacheFind)->Arg(10)->Arg(100'000);

} // namespace
