// The SDK model's route table at size: one million route sets and gets, with
// the cost per call of the first and the last hundred thousand, so a growing
// per-call cost shows as a ratio above 1.
#include <benchmark/benchmark.h>

#include <kq_api.h>
#include <kq_sim.h>

#include <arpa/inet.h>

#include <chrono>

namespace {

constexpr uint32_t kRoutes = 1'000'000;
constexpr uint32_t kSlice = 100'000;

kq_ip_prefix_t prefix(uint32_t n)  // n-th /32 in 10.0.0.0/8 and beyond
{
    kq_ip_prefix_t p{};
    p.version = KQ_IP_VERSION_IPV4;
    p.prefix.ipv4.addr.s_addr = htonl(0x0a000000u + n);
    p.prefix.ipv4.mask.s_addr = 0xffffffffu;
    return p;
}

struct Model {
    kq_api_handle_t handle = 0;
    Model()
    {
        kq_sim_reset();
        kq_sim_call_log_enable(0);
        kq_api_open(nullptr, &handle);
    }
    ~Model()
    {
        kq_sim_reset();
        kq_sim_call_log_enable(1);
    }
};

// Runs op(i) for i in [0, kRoutes) and returns ns per call of the first and
// the last slice.
template <class Op>
std::pair<double, double> timed(Op op)
{
    using clock = std::chrono::steady_clock;
    double first = 0, last = 0;
    for (uint32_t base = 0; base < kRoutes; base += kSlice) {
        auto t0 = clock::now();
        for (uint32_t i = base; i < base + kSlice; ++i)
            op(i);
        double ns = std::chrono::duration<double, std::nano>(clock::now() - t0).count() / kSlice;
        if (base == 0)
            first = ns;
        last = ns;
    }
    return {first, last};
}

void BM_MillionRouteSetsAndGets(benchmark::State &state)
{
    for (auto _ : state) {
        Model m;
        kq_uc_route_data_t data{};
        data.action = KQ_ROUTER_ACTION_FORWARD;
        data.type = KQ_UC_ROUTE_TYPE_NEXT_HOP;
        auto [set_first, set_last] = timed([&](uint32_t i) {
            const kq_ip_prefix_t p = prefix(i);
            data.uc_route_param.ecmp_id = i + 1;
            if (kq_api_router_uc_route_set(m.handle, KQ_ACCESS_CMD_ADD, 0, &p, &data) != KQ_STATUS_SUCCESS)
                state.SkipWithError("route set failed");
        });
        kq_uc_route_get_entry_t e;
        auto [get_first, get_last] = timed([&](uint32_t i) {
            const kq_ip_prefix_t p = prefix(kRoutes - 1 - i);
            uint32_t count = 1;
            if (kq_api_router_uc_route_get(m.handle, KQ_ACCESS_CMD_GET, 0, &p, nullptr, &e, &count) !=
                KQ_STATUS_SUCCESS)
                state.SkipWithError("route get failed");
            benchmark::DoNotOptimize(e);
        });
        state.counters["set_ns_first_100k"] = set_first;
        state.counters["set_ns_last_100k"] = set_last;
        state.counters["set_last_over_first"] = set_last / set_first;
        state.counters["get_ns_first_100k"] = get_first;
        state.counters["get_ns_last_100k"] = get_last;
        state.counters["get_last_over_first"] = get_last / get_first;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * kRoutes);
}
BENCHMARK(BM_MillionRouteSetsAndGets)->Iterations(1)->Unit(benchmark::kMillisecond);

// One route get in a table of range(0) routes: the same cost at every size.
void BM_RouteGetAtSize(benchmark::State &state)
{
    Model m;
    const auto n = static_cast<uint32_t>(state.range(0));
    kq_uc_route_data_t data{};
    for (uint32_t i = 0; i < n; ++i) {
        const kq_ip_prefix_t p = prefix(i);
        kq_api_router_uc_route_set(m.handle, KQ_ACCESS_CMD_ADD, 0, &p, &data);
    }
    kq_uc_route_get_entry_t e;
    uint32_t i = 0;
    for (auto _ : state) {
        const kq_ip_prefix_t p = prefix(i);
        uint32_t count = 1;
        benchmark::DoNotOptimize(kq_api_router_uc_route_get(m.handle, KQ_ACCESS_CMD_GET, 0, &p, nullptr, &e, &count));
        i = i + 1 == n ? 0 : i + 1;
    }
}
BENCHMARK(BM_RouteGetAtSize)->Arg(1000)->Arg(1'000'000);

}  // namespace
