// Slot 47, the daemon's hottest path: multipath routes over 8 shared
// next-hop sets.  The time per route with 100,000 routes should stay within
// 2x of that with 1,000 (constant-time cache, ECMP sharing and SDK model).
// BM_SdkRouteSet is the simulated SDK's own share of one route add, so the
// library's work is the difference.  The simulated corvane2 is brought up
// once in this process, with its SDK call log off.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <hal_route.h>
#include <kq_api.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

constexpr uint32_t kSets = 8;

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
        hal_brx_backend *h = bench::switch_up("route-bench");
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

// Set s: gateways 10.1.0.(2s+1) and 10.1.0.(2s+2) through the SVI.
const std::vector<hal_next_hop> &paths(uint32_t s)
{
    static const std::vector<std::vector<hal_next_hop>> sets = [] {
        std::vector<std::vector<hal_next_hop>> out(kSets);
        for (uint32_t i = 0; i < kSets; ++i)
            for (uint32_t j = 1; j <= 2; ++j) {
                hal_next_hop nh{};
                nh.ifkey = svi_key();
                nh.family = HAL_AF_INET;
                const uint32_t gw = htonl(0x0a010000u | (2 * i + j));
                std::memcpy(nh.gw, &gw, 4);
                out[i].push_back(nh);
            }
        return out;
    }();
    return sets[s];
}

// Route i: 20.0.0.0 + i as a host prefix of the table 0 that is no host route.
std::vector<hal_route> routes(uint32_t n)
{
    std::vector<hal_route> out(n);
    for (uint32_t i = 0; i < n; ++i) {
        hal_route &r = out[i];
        r.dst.family = HAL_AF_INET;
        r.dst.prefixlen = 32;
        const uint32_t a = htonl(0x14000000u + i);
        std::memcpy(r.dst.addr, &a, 4);
        const auto &p = paths(i % kSets);
        r.num_next_hops = static_cast<uint32_t>(p.size());
        r.next_hops = const_cast<hal_next_hop *>(p.data());
    }
    return out;
}

void BM_RouteAdd(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<hal_route> rs = routes(n);
    auto add = hal_brx::backend_slot<slot::route_add>(h);
    uint32_t i = 0;
    bool ok = true;
    for (auto _ : state)
        ok &= add(h, &rs[i++ % n]) == 1;
    auto remove = hal_brx::backend_slot<slot::route_remove>(h);
    for (uint32_t j = 0; j < i && j < n; ++j)
        remove(h, &rs[j]);
    if (!ok)
        state.SkipWithError("a route add failed");
}
BENCHMARK(BM_RouteAdd)->Arg(1000)->Iterations(1000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RouteAdd)->Arg(100000)->Iterations(100000)->Unit(benchmark::kNanosecond);

// An update with an identical result: no SDK call, no cache change.
void BM_RouteUpdateIdentical(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    constexpr uint32_t n = 1000;
    std::vector<hal_route> rs = routes(n);
    std::vector<hal_route> again = routes(n);
    for (hal_route &r : rs)
        hal_brx::backend_slot<slot::route_add>(h)(h, &r);
    auto update = hal_brx::backend_slot<slot::route_update>(h);
    // The log costs only the calls it records: none are expected.
    kq_sim_call_log_enable(1);
    const uint64_t before = kq_sim_call_count();
    uint32_t i = 0;
    for (auto _ : state) {
        update(h, &again[i % n], &rs[i % n]);
        ++i;
    }
    state.counters["sdk_calls"] = static_cast<double>(kq_sim_call_count() - before);
    kq_sim_call_log_enable(0);
    for (hal_route &r : rs)
        hal_brx::backend_slot<slot::route_remove>(h)(h, &r);
}
BENCHMARK(BM_RouteUpdateIdentical);

// The simulated SDK's share: the same route adds straight into the model.
void BM_SdkRouteSet(benchmark::State &state)
{
    if (!world()) {
        state.SkipWithError("no switch");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    kq_uc_route_data_t d{};
    d.action = KQ_ROUTER_ACTION_FORWARD;
    d.uc_route_param.ecmp_id = 1;
    uint32_t i = 0;
    auto prefix = [](uint32_t j) {
        kq_ip_prefix_t p{};
        p.version = KQ_IP_VERSION_IPV4;
        p.prefix.ipv4.addr.s_addr = 0x14000000u + j;
        p.prefix.ipv4.mask.s_addr = 0xffffffffu;
        return p;
    };
    for (auto _ : state) {
        const kq_ip_prefix_t p = prefix(i++ % n);
        benchmark::DoNotOptimize(kq_api_router_uc_route_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &p, &d));
    }
    for (uint32_t j = 0; j < i && j < n; ++j) {
        const kq_ip_prefix_t p = prefix(j);
        kq_api_router_uc_route_set(brx_handle, KQ_ACCESS_CMD_DELETE, 0, &p, nullptr);
    }
}
BENCHMARK(BM_SdkRouteSet)->Arg(1000)->Iterations(1000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SdkRouteSet)->Arg(100000)->Iterations(100000)->Unit(benchmark::kNanosecond);

} // namespace
