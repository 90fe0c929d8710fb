// Slots 47, 48 and 49 with a table shaped like a full internet download:
// 82% IPv4 prefixes (60% /24, most of the rest /16 to /23), 18% IPv6
// (mostly /32 to /48), over 300 next-hop sets of 1, 2, 4 or 8 paths chosen
// with a skew towards a few popular sets.  The table comes from a fixed seed,
// so every run adds the same routes.
//
// Each set has one route of its own added before any measurement and kept,
// so the measured adds share existing containers as a full table's do (a
// container's own creation is measured in bench/l3_objects).
//
// Reported per route: CPU time of the add and of the delete; the simulated
// SDK's own share of each, measured by the same route sets made straight into
// the model; the library's time (the difference); bytes of RSS per route after
// the adds, the library's (the model's tables are grown first, and the RSS
// its route records take again during the adds is taken off) and the
// model's own; RSS before the adds
// and after the deletes (free heap memory handed back first, as a long-running
// daemon's allocator does by itself over time).
//
// The model's share measured alone runs it with the caches to itself; inside
// the library's run its tables compete with the library's for the caches
// (and its code for the instruction cache), so it misses more there.  A
// second pass of the same adds and deletes times each route call in place
// (the program stands in front of the model's route call and counts the
// processor's time-stamp ticks spent in it): the in_run counters split that
// pass's time into the model's part as the library's run sees it and the
// library's rest.  Reading the tick counter costs about 13 ns on this kind of
// machine; one read per call falls inside the model's part.  The delete benchmarks
// compare deletes on a fresh switch with deletes after a drained 1M table
// (they rely on running in the order registered: run without a filter).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <malloc.h>
#include <x86intrin.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

#include <hal_core.h>
#include <hal_route.h>
#include <kq_api.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/l3/hal_brx_l3_route.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

// Ticks spent inside the model's route call while timing is on.
namespace {
bool g_time_route_calls = false;
uint64_t g_route_call_ticks = 0;
}  // namespace

// Stands in front of the model's route call (the library and this program
// both reach it through the dynamic linker, which finds this one first) and
// forwards every call unchanged.
extern "C" kq_status_t kq_api_router_uc_route_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                                  const kq_ip_prefix_t *network_addr,
                                                  const kq_uc_route_data_t *route_data)
{
    using fn = kq_status_t (*)(kq_api_handle_t, kq_access_cmd_t, kq_router_id_t, const kq_ip_prefix_t *,
                               const kq_uc_route_data_t *);
    static const fn model = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "kq_api_router_uc_route_set"));
    if (!g_time_route_calls)
        return model(handle, cmd, vrid, network_addr, route_data);
    const uint64_t t0 = __rdtsc();
    const kq_status_t st = model(handle, cmd, vrid, network_addr, route_data);
    g_route_call_ticks += __rdtsc() - t0;
    return st;
}

namespace {

constexpr uint32_t kSets = 300;
constexpr uint32_t kVlan = 10;
constexpr uint32_t kSeed = 45;

double cpu_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double rss_bytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Set s of family f: path j is gateway 10.(s/256).(s%256).(j+1), or
// 2001:db8::(j+1):(s), through the SVI.
const std::vector<hal_next_hop> &paths(uint32_t s, bool v6)
{
    static const std::vector<std::vector<hal_next_hop>> sets = [] {
        std::vector<std::vector<hal_next_hop>> out(2 * kSets);
        static constexpr uint32_t kWidths[] = {1, 2, 4, 8};
        for (uint32_t f = 0; f < 2; ++f)
            for (uint32_t i = 0; i < kSets; ++i)
                for (uint32_t j = 0; j < kWidths[i % 4]; ++j) {
                    hal_next_hop nh{};
                    nh.ifkey = bench::svi_key(kVlan);
                    if (f == 0) {
                        nh.family = HAL_AF_INET;
                        const uint32_t gw = htonl(0x0a000000u | (i << 8) | (j + 1));
                        std::memcpy(nh.gw, &gw, 4);
                    } else {
                        nh.family = HAL_AF_INET6;
                        const uint8_t gw[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                static_cast<uint8_t>(j + 1), static_cast<uint8_t>(i >> 8),
                                                static_cast<uint8_t>(i & 0xff)};
                        std::memcpy(nh.gw, gw, 16);
                    }
                    out[f * kSets + i].push_back(nh);
                }
        return out;
    }();
    return sets[(v6 ? kSets : 0) + s];
}

void route_paths(hal_route &r, uint32_t set, bool v6)
{
    const auto &p = paths(set, v6);
    r.num_next_hops = static_cast<uint32_t>(p.size());
    r.next_hops = const_cast<hal_next_hop *>(p.data());
}

hal_brx_backend *world()
{
    static hal_brx_backend *handle = [] {
        hal_brx_backend *h = bench::routed_switch_up("route-scale", {kVlan});
        if (!h)
            return h;
        hal_brx_logging = 0;
        // One kept route per set and family (100.64.0.0/10 and 2001:db8:ff::/48
        // ranges, outside the generated table).
        static std::vector<hal_route> base(2 * kSets);
        for (uint32_t f = 0; f < 2; ++f)
            for (uint32_t s = 0; s < kSets; ++s) {
                hal_route &r = base[f * kSets + s];
                if (f == 0) {
                    r.dst.family = HAL_AF_INET;
                    r.dst.prefixlen = 32;
                    const uint32_t a = htonl(0x64400000u + s);
                    std::memcpy(r.dst.addr, &a, 4);
                } else {
                    r.dst.family = HAL_AF_INET6;
                    r.dst.prefixlen = 128;
                    const uint8_t a[16] = {0x20, 0x01, 0x0d, 0xb8, 0x00, 0xff, 0, 0, 0, 0, 0, 0, 0, 0,
                                           static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s & 0xff)};
                    std::memcpy(r.dst.addr, a, 16);
                }
                route_paths(r, s, f == 1);
                if (hal_brx::backend_slot<slot::route_add>(h)(h, &r) != 1)
                    return static_cast<hal_brx_backend *>(nullptr);
            }
        return h;
    }();
    return handle;
}

// The skewed choice: set k with weight 1/(k+1).
uint32_t pick_set(std::mt19937_64 &rng)
{
    static const std::vector<double> cdf = [] {
        std::vector<double> c(kSets);
        double sum = 0;
        for (uint32_t k = 0; k < kSets; ++k)
            c[k] = (sum += 1.0 / (k + 1));
        for (double &v : c)
            v /= sum;
        return c;
    }();
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    uint32_t k = 0;
    while (k + 1 < kSets && cdf[k] < u)
        ++k;
    return k;
}

uint32_t v4_len(std::mt19937_64 &rng)
{
    const uint32_t u = static_cast<uint32_t>(rng() % 100);
    if (u < 60)
        return 24;
    if (u < 95)
        return 16 + static_cast<uint32_t>(rng() % 8);  // /16 to /23
    return 8 + static_cast<uint32_t>(rng() % 8);       // /8 to /15
}

uint32_t v6_len(std::mt19937_64 &rng)
{
    const uint32_t u = static_cast<uint32_t>(rng() % 100);
    if (u < 50)
        return 48;
    if (u < 90)
        return 32 + static_cast<uint32_t>(rng() % 16);  // /32 to /47
    return 49 + static_cast<uint32_t>(rng() % 16);      // /49 to /64
}

// The first n routes of the generated table (82% IPv4, 18% IPv6), distinct,
// unicast, in table 0.
std::vector<hal_route> table(uint32_t n)
{
    std::mt19937_64 rng(kSeed);
    std::vector<hal_route> out;
    out.reserve(n);
    struct key_hash {
        size_t operator()(const std::pair<uint64_t, uint64_t> &k) const { return k.first * 31 + k.second; }
    };
    std::unordered_set<std::pair<uint64_t, uint64_t>, key_hash> seen;
    seen.reserve(n);
    while (out.size() < n) {
        hal_route r{};
        const bool v6 = rng() % 100 < 18;
        if (!v6) {
            const uint32_t len = v4_len(rng);
            uint32_t a = static_cast<uint32_t>(rng()) & (len ? ~0u << (32 - len) : 0);
            const uint32_t top = a >> 24;
            if (top == 0 || top == 10 || top == 100 || top == 127 || top >= 224)
                continue;
            if (!seen.insert({(uint64_t{len} << 32) | a, 4}).second)
                continue;
            r.dst.family = HAL_AF_INET;
            r.dst.prefixlen = static_cast<uint8_t>(len);
            const uint32_t be = htonl(a);
            std::memcpy(r.dst.addr, &be, 4);
        } else {
            const uint32_t len = v6_len(rng);
            // 2000::/3 with random bits up to the prefix length (at most 64).
            uint64_t hi = (rng() & 0x1fffffffffffffffull) | 0x2000000000000000ull;
            hi &= ~0ull << (64 - len);
            if ((hi >> 32) == 0x20010db8u)
                continue;
            if (!seen.insert({hi, 6u | (uint64_t{len} << 8)}).second)
                continue;
            r.dst.family = HAL_AF_INET6;
            r.dst.prefixlen = static_cast<uint8_t>(len);
            for (int b = 0; b < 8; ++b)
                r.dst.addr[b] = static_cast<uint8_t>(hi >> (56 - 8 * b));
        }
        route_paths(r, pick_set(rng), v6);
        out.push_back(r);
    }
    return out;
}

const std::vector<hal_route> &table_of(uint32_t n)
{
    static std::vector<hal_route> big;
    if (big.size() < n)
        big = table(1'000'000 > n ? 1'000'000 : n);
    static std::vector<hal_route> cut;
    cut.assign(big.begin(), big.begin() + n);
    return cut;
}

// The simulated SDK's own share of the same n route adds and deletes, made
// straight into the model with one existing container: ns per add, per
// delete, and bytes of RSS per route after the adds.
struct sdk_cost {
    double add_ns, del_ns, rss_per_route, heap_per_route;
};

// Bytes the allocator has handed out and not had back (the hash tables'
// largest arrays are mapped on their own and show in RSS only).
double heap_bytes()
{
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<double>(mi.uordblks) + static_cast<double>(mi.hblkhd);
}

sdk_cost sdk_share(const std::vector<hal_route> &rs)
{
    hal_route probe{};
    probe.dst.family = HAL_AF_INET;
    probe.dst.prefixlen = 32;
    const uint32_t a = htonl(0x64400000u + 3);
    std::memcpy(probe.dst.addr, &a, 4);
    hal_brx_route_cache_key key{};
    key.vrid = 0;
    hal_ip_prefix_to_hw(probe.dst.family, probe.dst.addr, probe.dst.prefixlen, &key.prefix);
    const hal_brx_route_cache_entry *e = hal_brx_hw_route_cache_find(nullptr, &key);
    kq_uc_route_data_t d{};
    d.action = KQ_ROUTER_ACTION_FORWARD;
    d.uc_route_param.ecmp_id = e ? e->param : 1;
    std::vector<kq_ip_prefix_t> keys(rs.size());
    for (size_t i = 0; i < rs.size(); ++i)
        hal_ip_prefix_to_hw(rs[i].dst.family, rs[i].dst.addr, rs[i].dst.prefixlen, &keys[i]);
    malloc_trim(0);
    const double rss0 = rss_bytes();
    const double heap0 = heap_bytes();
    const double t0 = cpu_ns();
    for (const kq_ip_prefix_t &p : keys)
        benchmark::DoNotOptimize(kq_api_router_uc_route_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &p, &d));
    const double t1 = cpu_ns();
    const double rss1 = rss_bytes();
    const double heap1 = heap_bytes();
    for (const kq_ip_prefix_t &p : keys)
        benchmark::DoNotOptimize(kq_api_router_uc_route_set(brx_handle, KQ_ACCESS_CMD_DELETE, 0, &p, nullptr));
    const double t2 = cpu_ns();
    malloc_trim(0);
    const double n = static_cast<double>(rs.size());
    return {(t1 - t0) / n, (t2 - t1) / n, (rss1 - rss0) / n, (heap1 - heap0) / n};
}

void BM_RouteTable(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<hal_route> rs = table_of(n);
    auto add = hal_brx::backend_slot<slot::route_add>(h);
    auto remove = hal_brx::backend_slot<slot::route_remove>(h);
    double add_ns = 0, del_ns = 0, rss_empty = 0, rss_full = 0, rss_after = 0, heap_empty = 0, heap_full = 0;
    bool ok = true;
    // First, so that the model's own tables have grown to the table's size
    // before the library's memory is measured.
    sdk_cost sdk = sdk_share(rs);
    // Its times once grown, as the library's calls find it.
    const sdk_cost grown = sdk_share(rs);
    sdk.add_ns = grown.add_ns;
    sdk.del_ns = grown.del_ns;
    sdk.heap_per_route = grown.heap_per_route;
    // The model's records for the routes, handed back to the system after
    // the measurement above, are faulted in again during the adds below:
    // their share of the RSS is the grown model's, not the library's.
    const double sdk_refault_rss = grown.rss_per_route;
    for (auto _ : state) {
        malloc_trim(0);
        rss_empty = rss_bytes();
        heap_empty = heap_bytes();
        const double t0 = cpu_ns();
        for (hal_route &r : rs)
            ok &= add(h, &r) == 1;
        const double t1 = cpu_ns();
        rss_full = rss_bytes();
        heap_full = heap_bytes();
        for (hal_route &r : rs)
            ok &= remove(h, &r) == 1;
        const double t2 = cpu_ns();
        malloc_trim(0);
        rss_after = rss_bytes();
        add_ns = (t1 - t0) / n;
        del_ns = (t2 - t1) / n;
    }
    // The same adds and deletes again, each route call's ticks counted: the
    // model's part of each pass is its ticks' share of the pass's ticks.
    double in_run_add_ns = 0, in_run_del_ns = 0, in_run_sdk_add_ns = 0, in_run_sdk_del_ns = 0;
    {
        malloc_trim(0);
        g_time_route_calls = true;
        g_route_call_ticks = 0;
        const double t0 = cpu_ns();
        const uint64_t k0 = __rdtsc();
        for (hal_route &r : rs)
            ok &= add(h, &r) == 1;
        const double t1 = cpu_ns();
        const uint64_t k1 = __rdtsc();
        const uint64_t add_ticks = g_route_call_ticks;
        g_route_call_ticks = 0;
        for (hal_route &r : rs)
            ok &= remove(h, &r) == 1;
        const double t2 = cpu_ns();
        const uint64_t k2 = __rdtsc();
        g_time_route_calls = false;
        in_run_add_ns = (t1 - t0) / n;
        in_run_del_ns = (t2 - t1) / n;
        in_run_sdk_add_ns = in_run_add_ns * static_cast<double>(add_ticks) / static_cast<double>(k1 - k0);
        in_run_sdk_del_ns = in_run_del_ns * static_cast<double>(g_route_call_ticks) / static_cast<double>(k2 - k1);
        malloc_trim(0);
    }
    if (!ok) {
        state.SkipWithError("a route add or delete failed");
        return;
    }
    state.counters["add_ns"] = add_ns;
    state.counters["del_ns"] = del_ns;
    state.counters["sdk_add_ns"] = sdk.add_ns;
    state.counters["sdk_del_ns"] = sdk.del_ns;
    state.counters["lib_add_ns"] = add_ns - sdk.add_ns;
    state.counters["lib_del_ns"] = del_ns - sdk.del_ns;
    state.counters["lib_rss_B_per_route"] = (rss_full - rss_empty) / n - sdk_refault_rss;
    state.counters["sdk_rss_B_per_route"] = sdk.rss_per_route;
    // Exact: the allocator's bytes the adds kept, less the model's own for
    // the same routes (the hash tables' mapped arrays are in the RSS figure).
    state.counters["lib_heap_B_per_route"] = (heap_full - heap_empty) / n - sdk.heap_per_route;
    state.counters["sdk_heap_B_per_route"] = sdk.heap_per_route;
    state.counters["rss_empty_MB"] = rss_empty / 1e6;
    state.counters["rss_after_del_MB"] = rss_after / 1e6;
    state.counters["in_run_add_ns"] = in_run_add_ns;
    state.counters["in_run_del_ns"] = in_run_del_ns;
    state.counters["in_run_sdk_add_ns"] = in_run_sdk_add_ns;
    state.counters["in_run_sdk_del_ns"] = in_run_sdk_del_ns;
    state.counters["in_run_lib_add_ns"] = in_run_add_ns - in_run_sdk_add_ns;
    state.counters["in_run_lib_del_ns"] = in_run_del_ns - in_run_sdk_del_ns;
}

// 1,000 deletes, timed alone: arg 0 on the fresh switch (registered before
// the large tables run), arg 1 after the 1M table above drained.
void BM_RouteDelete1K(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    std::vector<hal_route> rs = table_of(1000);
    auto add = hal_brx::backend_slot<slot::route_add>(h);
    auto remove = hal_brx::backend_slot<slot::route_remove>(h);
    double del_ns = 0, sdk_del_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (hal_route &r : rs)
            add(h, &r);
        g_time_route_calls = true;
        g_route_call_ticks = 0;
        const double t0 = cpu_ns();
        const uint64_t k0 = __rdtsc();
        for (hal_route &r : rs)
            remove(h, &r);
        del_ns = (cpu_ns() - t0) / 1000;
        // The model's part of the deletes (its tables stay as large as the
        // largest table they held), timed in place as in the second pass above.
        sdk_del_ns = del_ns * static_cast<double>(g_route_call_ticks) / static_cast<double>(__rdtsc() - k0);
        g_time_route_calls = false;
        state.ResumeTiming();
    }
    state.counters["del_ns"] = del_ns;
    state.counters["in_run_sdk_del_ns"] = sdk_del_ns;
    state.counters["in_run_lib_del_ns"] = del_ns - sdk_del_ns;
}

// An update whose result is the route as programmed, over a 100K table: no
// SDK call, no cache change.
void BM_RouteUpdateIdentical(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("no switch");
        return;
    }
    constexpr uint32_t n = 100'000;
    std::vector<hal_route> rs = table_of(n);
    std::vector<hal_route> again = rs;
    for (hal_route &r : rs)
        hal_brx::backend_slot<slot::route_add>(h)(h, &r);
    auto update = hal_brx::backend_slot<slot::route_update>(h);
    kq_sim_call_log_enable(1);
    const uint64_t before = kq_sim_call_count();
    uint32_t i = 0;
    for (auto _ : state) {
        update(h, &again[i % n], &rs[i % n]);
        ++i;
    }
    state.counters["sdk_calls"] = static_cast<double>(kq_sim_call_count() - before);
    kq_sim_call_log_enable(0);
    for (hal_route &r : again)
        hal_brx::backend_slot<slot::route_remove>(h)(h, &r);
}

// In this order: the fresh deletes before any large table, the drained ones
// after the 1M table.
BENCHMARK(BM_RouteDelete1K)->Name("BM_RouteDelete1K/fresh")->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteTable)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteTable)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteTable)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteDelete1K)->Name("BM_RouteDelete1K/after_1M_drain")->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteUpdateIdentical)->Iterations(100'000)->Unit(benchmark::kNanosecond);

}  // namespace
