// Next-hop groups: an update that moves a group to another container
// re-programs each of its routes, so its cost per route should not grow
// with the number of routes (10,000 within 2x of 100); and the container
// look-up of a route over a group is constant-time in the number of groups
// (10,000 within 2x of 10).  The simulated corvane2 is brought up once in
// this process, with its SDK call log off.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include <hal_nexthop.h>
#include <hal_route.h>
#include <hal_route_table.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/nexthop/hal_brx_l3_nhg.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

hal_if_key svi_key()
{
    hal_if_key k{};
    k.type = HAL_IF_TYPE_SVI_BR;
    k.id = 10;
    k.ext_vlan = 5;
    return k;
}

hal_brx_backend *world()
{
    static hal_brx_backend *handle = [] {
        hal_brx_backend *h = bench::switch_up("nhg-bench");
        if (!h)
            return h;
        const hal_if_key k = svi_key();
        const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
        if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br5", 5, 3000, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                       nullptr) != 1 ||
            hal_brx::backend_slot<slot::svi_add_update>(h)(h, &k, 5, 3, 0, 9000, mac, 0x6000, 7) != 1)
            return static_cast<hal_brx_backend *>(nullptr);
        return h;
    }();
    return handle;
}

// Two members 10.1.(set/250).(set%250 * 2 + 1, + 2) through the SVI.
std::vector<hal_next_hop> members(uint32_t set)
{
    std::vector<hal_next_hop> out;
    for (uint32_t j = 1; j <= 2; ++j) {
        hal_next_hop nh{};
        nh.ifkey = svi_key();
        nh.family = HAL_AF_INET;
        nh.weight = 1;
        const uint32_t gw = htonl(0x0a010000u | ((set / 120) << 8) | ((set % 120) * 2 + j));
        std::memcpy(nh.gw, &gw, 4);
        out.push_back(nh);
    }
    return out;
}

hal_l3_nhg *group(hal_brx_backend *h, uint32_t id, uint32_t set)
{
    const auto m = members(set);
    kestd_l3_nhg_add(id, m.data(), static_cast<uint32_t>(m.size()));
    hal_l3_nhg *g = hal_l3_nhg_table_find(id);
    hal_brx::backend_slot<slot::l3_nhg_add>(h)(h, g);
    return g;
}

// A group of n routes, moved back and forth between two next-hop sets that
// other groups also hold (so every update moves it and its routes).  No move
// is left halfway here, so no route is looked up in the route cache before
// it is re-programmed.
void BM_NhgUpdateMovesRoutes(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    const uint32_t id = 1000 + n;
    group(h, id + 1, 0);
    group(h, id + 2, 1);
    hal_l3_nhg *g = group(h, id, 0);
    std::deque<hal_route> routes(n);
    bool ok = true;
    for (uint32_t i = 0; i < n; ++i) {
        hal_route &r = routes[i];
        r.dst.family = HAL_AF_INET;
        r.dst.prefixlen = 32;
        const uint32_t a = htonl(0x14000000u + (n << 16) + i);
        std::memcpy(r.dst.addr, &a, 4);
        r.nhg = 1;
        r.nhg_id = id;
        hash_table_add(hal_routes, &r, HAL_ROUTE_KEY_LEN, &r);
        ok &= hal_brx::backend_slot<slot::route_add>(h)(h, &r) == 1;
    }
    auto update = hal_brx::backend_slot<slot::l3_nhg_update>(h);
    uint32_t set = 0;
    for (auto _ : state) {
        set ^= 1;
        const auto m = members(set);
        kestd_l3_nhg_add(id, m.data(), static_cast<uint32_t>(m.size()));
        ok &= update(h, g) == 1;
    }
    state.counters["ns_per_route"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (hal_route &r : routes) {
        hal_brx::backend_slot<slot::route_remove>(h)(h, &r);
        void *gone = nullptr;
        hash_table_delete(hal_routes, &r, HAL_ROUTE_KEY_LEN, &gone);
    }
    if (!ok)
        state.SkipWithError("a route add or group update failed");
}
BENCHMARK(BM_NhgUpdateMovesRoutes)->Arg(100)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NhgUpdateMovesRoutes)->Arg(10000)->Iterations(20)->Unit(benchmark::kMicrosecond);

// The container of a group, by id, among n groups.
void BM_NhgEcmpFind(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    const uint32_t base = 100000 * (n == 10 ? 1 : 2);
    for (uint32_t i = 0; i < n; ++i)
        group(h, base + i, 2 + i % 200);
    uint32_t i = 0;
    bool ok = true;
    for (auto _ : state) {
        ok &= hal_brx_l3_nhg_ecmp_find(h, base + (i++ * 7919u) % n) != nullptr;
    }
    if (!ok)
        state.SkipWithError("a group has no container");
}
BENCHMARK(BM_NhgEcmpFind)->Arg(10)->Iterations(200000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_NhgEcmpFind)->Arg(10000)->Iterations(200000)->Unit(benchmark::kNanosecond);

} // namespace
