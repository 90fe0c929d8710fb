// The multicast container manager and IP multicast routes.  Getting an
// existing container by attributes and list, and an existing shared list by
// content, should cost the same with 10,000 containers as with 10 (within
// 2x: hash look-ups on raw bytes); adding (S,G) routes over 100 egress sets
// should cost the same per route for 10,000 routes as for 1,000.  The
// simulated corvane2 is brought up once in this process, with its SDK call
// log off.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <hal_mroute.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l3/hal_brx_l3mc.h"
#include "backend/brx/utils/hal_brx_mc_container.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

constexpr uint32_t kEgressVlans = 8;  // 2^8 subsets: room for 100 egress sets
constexpr uint32_t kEgressSets = 100;

using bench::svi_key;

// br5 with the SVI of VLAN 10 (the incoming one) and of VLANs 11 to 18.
hal_brx_backend *world()
{
    static hal_brx_backend *const handle =
        bench::routed_switch_up("mc-bench", {10, 11, 12, 13, 14, 15, 16, 17, 18});
    return handle;
}

// Template i: four logical ports that no other i shares.
hal_brx_mc_container_nh_list *tmpl(hal_brx_backend *h, uint32_t i)
{
    hal_brx_mc_container_nh_list *t = hal_brx_mc_container_nh_list_template_alloc(h);
    for (uint32_t j = 0; j < 4; ++j) {
        hal_brx_mc_container_nh nh{};
        nh.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
        nh.data.log_port = 0x10000u + i * 4 + (3 - j);  // added out of order: the alloc sorts
        hal_brx_mc_container_nh_list_add(t, &nh);
    }
    return t;
}

// n containers held for the benchmark's length.
std::vector<hal_brx_mc_container *> make_containers(hal_brx_backend *h, uint32_t n)
{
    std::vector<hal_brx_mc_container *> out;
    for (uint32_t i = 0; i < n; ++i) {
        hal_brx_mc_container_nh_list *t = tmpl(h, i);
        hal_brx_mc_container_nh_list *l = hal_brx_mc_container_nh_list_alloc(h, t);
        out.push_back(hal_brx_mc_container_alloc(h, KQ_MC_CONTAINER_TYPE_ERIF, 10240, 0, l));
        hal_brx_mc_container_nh_list_put(h, l);
        hal_brx_mc_container_nh_list_template_free(h, t);
    }
    return out;
}

void release(hal_brx_backend *h, std::vector<hal_brx_mc_container *> &held)
{
    for (hal_brx_mc_container *c : held)
        hal_brx_mc_container_put(h, c);
    held.clear();
}

// The whole calling order for a container that exists: template, shared
// list, container, then the references given back.
void BM_ContainerGetExisting(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("bring-up failed");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<hal_brx_mc_container *> held = make_containers(h, n);
    uint32_t i = 0;
    for (auto _ : state) {
        hal_brx_mc_container_nh_list *t = tmpl(h, i);
        hal_brx_mc_container_nh_list *l = hal_brx_mc_container_nh_list_alloc(h, t);
        hal_brx_mc_container *c = hal_brx_mc_container_alloc(h, KQ_MC_CONTAINER_TYPE_ERIF, 10240, 0, l);
        hal_brx_mc_container_nh_list_put(h, l);
        hal_brx_mc_container_nh_list_template_free(h, t);
        hal_brx_mc_container_put(h, c);
        i = (i + 7919) % n;
    }
    release(h, held);
}
BENCHMARK(BM_ContainerGetExisting)->Arg(10)->Arg(10000);

// An existing shared list by content (the template built outside the clock).
void BM_SharedListGetExisting(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("bring-up failed");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<hal_brx_mc_container *> held = make_containers(h, n);
    std::vector<hal_brx_mc_container_nh_list *> templates;
    for (uint32_t k = 0; k < 64; ++k)
        templates.push_back(tmpl(h, (k * 7919) % n));
    size_t k = 0;
    for (auto _ : state) {
        hal_brx_mc_container_nh_list *l = hal_brx_mc_container_nh_list_alloc(h, templates[k]);
        hal_brx_mc_container_nh_list_put(h, l);
        k = (k + 1) % templates.size();
    }
    for (auto *t : templates)
        hal_brx_mc_container_nh_list_template_free(h, t);
    release(h, held);
}
BENCHMARK(BM_SharedListGetExisting)->Arg(10)->Arg(10000);

// Slot 192 for n (S,G) routes whose egress sets cycle through 100 subsets of
// the eight SVIs; the routes are deleted again outside the clock.
void BM_SourceGroupRouteAdd(benchmark::State &state)
{
    hal_brx_backend *h = world();
    if (!h) {
        state.SkipWithError("bring-up failed");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    const hal_if_key iif = svi_key(10);
    std::vector<hal_mroute *> routes;
    for (uint32_t i = 0; i < n; ++i) {
        char group[32];
        std::snprintf(group, sizeof group, "232.%u.%u.%u", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
        hal_mroute *m = kestd_mroute_add("10.1.0.9", group, 0, &iif);
        const uint32_t set = i % kEgressSets + 1;
        for (uint32_t v = 0; v < kEgressVlans; ++v)
            if (set & (1u << v)) {
                const hal_if_key k = svi_key(11 + v);
                kestd_mroute_oif_add(m, &k, 0);
            }
        routes.push_back(m);
    }
    auto add = hal_brx::backend_slot<slot::l3mc_group_add>(h);
    auto del = hal_brx::backend_slot<slot::l3mc_group_del>(h);
    for (auto _ : state) {
        for (hal_mroute *m : routes)
            if (!add(h, m)) {
                state.SkipWithError("route add failed");
                break;
            }
        state.PauseTiming();
        for (hal_mroute *m : routes)
            del(h, m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    for (hal_mroute *m : routes)
        kestd_mroute_del(m);
}
BENCHMARK(BM_SourceGroupRouteAdd)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
