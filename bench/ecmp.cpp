// Shared ECMP containers on the route paths: getting the container of one
// more route over a next-hop set that many routes already share (the 10th
// against the 10,000th: joining a container and finding it by its next hops
// do not grow with its users), and finding a container by its SDK id among
// few and many (10 against 4,000).  The simulated corvane2 is brought up
// once in this process.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <hal_route.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_backend_slots.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "backend/brx/nexthop/hal_brx_l3_nexthop.h"
#include "bench/bench_switch.h"

namespace {

using bench::svi_key;

// The switch with two SVIs to route over (VLANs 10 and 20).
hal_brx_backend *world()
{
    static hal_brx_backend *const handle = bench::routed_switch_up("ecmp-bench", {10, 20});
    return handle;
}

// A route to 20.x.y.0/24 (i its number) over the given gateways.
struct route {
    hal_route r{};
    std::vector<hal_next_hop> paths;
    route(uint32_t i, std::initializer_list<uint32_t> gateways)
    {
        r.dst.family = HAL_AF_INET;
        r.dst.prefixlen = 24;
        const uint32_t dst = htonl((20u << 24) | (i << 8));
        std::memcpy(r.dst.addr, &dst, 4);
        uint32_t vlan = 10;
        for (uint32_t gw : gateways) {
            hal_next_hop nh{};
            nh.ifkey = svi_key(vlan);
            vlan = vlan == 10 ? 20 : 10;
            nh.family = HAL_AF_INET;
            const uint32_t a = htonl(gw);
            std::memcpy(nh.gw, &a, 4);
            paths.push_back(nh);
        }
        r.num_next_hops = static_cast<uint32_t>(paths.size());
        r.next_hops = paths.data();
    }
    route(const route &) = delete;
    route &operator=(const route &) = delete;
};

constexpr uint32_t kGwA = 0x0a010002;  // 10.1.0.2
constexpr uint32_t kGwB = 0x0a020002;  // 10.2.0.2

void BM_RouteEcmpGet(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    // n - 1 routes hold the container; the measured one joins and leaves.
    std::vector<std::unique_ptr<route>> held;
    hal_brx_ecmp *shared = nullptr;
    for (uint32_t i = 1; i < n; ++i) {
        held.push_back(std::make_unique<route>(i, std::initializer_list<uint32_t>{kGwA, kGwB}));
        if (!hal_brx_route_ecmp_get(h, &held.back()->r, nullptr, &shared)) {
            state.SkipWithError("get failed");
            return;
        }
    }
    route last(n, {kGwA, kGwB});
    for (auto _ : state) {
        hal_brx_ecmp *e = nullptr;
        benchmark::DoNotOptimize(hal_brx_route_ecmp_get(h, &last.r, nullptr, &e));
        state.PauseTiming();
        if (e != shared || hal_brx_route_ecmp_put(h, &last.r, e) != 1)
            state.SkipWithError("not shared");
        state.ResumeTiming();
    }
    for (auto &r : held)
        hal_brx_route_ecmp_put(h, &r->r, shared);
}
BENCHMARK(BM_RouteEcmpGet)->Arg(10)->Arg(10000);

void BM_FindBySdkId(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    // n containers, each over a gateway of its own.
    std::vector<std::unique_ptr<route>> routes;
    std::vector<hal_brx_ecmp *> containers;
    for (uint32_t i = 0; i < n; ++i) {
        routes.push_back(std::make_unique<route>(i, std::initializer_list<uint32_t>{0x0a100000u + i + 1}));
        hal_brx_ecmp *e = nullptr;
        if (!hal_brx_route_ecmp_get(h, &routes.back()->r, nullptr, &e) || !e) {
            state.SkipWithError("get failed");
            return;
        }
        containers.push_back(e);
    }
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hal_brx_ecmp_find_by_sdk_id(h, containers[i % n]->ecmp_id));
        ++i;
    }
    for (uint32_t j = 0; j < n; ++j)
        hal_brx_route_ecmp_put(h, &routes[j]->r, containers[j]);
}
BENCHMARK(BM_FindBySdkId)->Arg(10)->Arg(4000);

} // namespace


