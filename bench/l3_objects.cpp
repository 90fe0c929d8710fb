// Neighbour add + delete, a 16-next-hop static ECMP create + destroy
// through the library's wrappers (and the simulated SDK's own share of it,
// BM_SdkEcmpCreateDestroy: the library's time is the difference), and a
// whole shared container made and
// released through the ECMP core (the neighbours on a bare SDK model, the
// containers on a brought-up switch), with 1,000 and 100,000 objects of the same
// kind already in the SDK model: the per-call cost should not grow with the
// model (compare the two sizes of each).
#include <benchmark/benchmark.h>

#include <hal_core.h>
#include <kestd_log.h>
#include <kq_api_counter.h>
#include <kq_api_router.h>
#include <kq_sim.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include <hal_route.h>

#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/l3/hal_brx_l3_route.h"
#include "backend/brx/nexthop/hal_brx_l3_nexthop.h"
#include "backend/brx/core/hal_brx_log.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "bench/bench_switch.h"

namespace {

// A quiet model: no call log, no debug lines.
struct Model {
    Model()
    {
        kq_sim_reset();
        kq_sim_call_log_enable(0);
        _min_log_level = KESTD_LOG_WARN;
        hal_brx_logging = 0;
        kq_api_open(nullptr, &brx_handle);
    }
    ~Model()
    {
        kq_api_close(&brx_handle);
        kq_sim_reset();
        kq_sim_call_log_enable(1);
    }
};

kq_router_interface_t make_rif(uint16_t fid)
{
    kq_router_interface_param_t p{};
    p.type = KQ_ROUTER_IF_TYPE_BRIDGE;
    p.ifc.bridge.bridge = fid;
    kq_interface_attributes_t a{};
    kq_router_interface_t rif = 0;
    kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &p, &a, &rif);
    return rif;
}

hal_brx_l3_neigh_t neigh(kq_router_interface_t rif, uint32_t n)
{
    hal_brx_l3_neigh_t x{};
    x.ip_addr.version = KQ_IP_VERSION_IPV4;
    x.ip_addr.addr.ipv4.s_addr = 0x0a000000u + n;
    x.neigh_data.action = KQ_ROUTER_ACTION_FORWARD;
    x.neigh_data.rif = rif;
    x.rif = rif;
    return x;
}

// One neighbour add and delete among range(0) neighbours on 100 RIFs.
void BM_NeighAddDelete(benchmark::State &state)
{
    Model m;
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<kq_router_interface_t> rifs;
    for (uint16_t i = 0; i < 100; ++i)
        rifs.push_back(make_rif(static_cast<uint16_t>(4096 + i)));
    for (uint32_t i = 0; i < n; ++i) {
        hal_brx_l3_neigh_t x = neigh(rifs[i % rifs.size()], i);
        if (hal_brx_hw_router_neigh_set(nullptr, KQ_ACCESS_CMD_ADD, &x) != KQ_STATUS_SUCCESS)
            state.SkipWithError("set-up add failed");
    }
    uint32_t i = 0;
    for (auto _ : state) {
        hal_brx_l3_neigh_t x = neigh(rifs[i % rifs.size()], n + i);
        if (hal_brx_hw_router_neigh_set(nullptr, KQ_ACCESS_CMD_ADD, &x) != KQ_STATUS_SUCCESS ||
            hal_brx_hw_router_neigh_set(nullptr, KQ_ACCESS_CMD_DELETE, &x) != KQ_STATUS_SUCCESS)
            state.SkipWithError("add/delete failed");
        i = (i + 1) % 1'000'000;
    }
}
BENCHMARK(BM_NeighAddDelete)->Arg(1000)->Arg(100'000);

// One static IP container of 16 next hops created and destroyed among
// range(0) containers.
// The container's next hops get their on-link neighbours through the layer-3
// module, so this one runs on a brought-up switch (once in this process).
// Logging stays off while measuring; NULL (the benchmark skipped) when the
// switch did not come up.
hal_brx_backend *routed(benchmark::State &state)
{
    static hal_brx_backend *const h = bench::routed_switch_up("l3_objects", {10});
    if (!h)
        state.SkipWithError("bring-up failed");
    hal_brx_logging = 0;
    return h;
}

// The 16 next hops of the container, on SVI 10, and range(0) one-path
// containers already in the model.
struct container16 {
    std::vector<hal_brx_ecmp_nh_key> keys = std::vector<hal_brx_ecmp_nh_key>(16);
    std::vector<hal_brx_ecmp_nh_data> data = std::vector<hal_brx_ecmp_nh_data>(16);
    hal_brx_ecmp e{};

    explicit container16(benchmark::State &state)
    {
        const auto n = static_cast<uint32_t>(state.range(0));
        kq_next_hop_t one{};
        for (uint32_t i = 0; i < n; ++i) {
            kq_ecmp_id_t id = 0;
            uint32_t count = 1;
            one.next_hop_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = i;
            if (kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_CREATE, &id, &one, &count) != KQ_STATUS_SUCCESS)
                state.SkipWithError("set-up create failed");
        }
        for (uint32_t i = 0; i < 16; ++i) {
            keys[i].hw_key.type = 1;
            keys[i].hw_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_IPV4;
            keys[i].hw_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = 0x0b000001u + i;
            data[i].nh_data.weight = 1;
            data[i].nh_data.action = KQ_ROUTER_ACTION_FORWARD;
            data[i].if_key = bench::svi_key(10);
            data[i].mac[0] = 0x02;
            data[i].mac[5] = static_cast<uint8_t>(i + 1);
        }
        e.ecmp_id.hal_id = 1;
        e.ecmp_data.num_next_hops = 16;
        e.ecmp_data.nh_key = keys.data();
        e.ecmp_data.nh_data = data.data();
    }
    container16(const container16 &) = delete;
    container16 &operator=(const container16 &) = delete;

    bool create_destroy()
    {
        const bool ok = hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &e) == KQ_STATUS_SUCCESS &&
                        hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &e) == KQ_STATUS_SUCCESS;
        e.ecmp_id.sdk_id = 0;
        return ok;
    }
};

void BM_EcmpCreateDestroy(benchmark::State &state)
{
    hal_brx_backend *const h = routed(state);
    if (!h)
        return;
    container16 c(state);
    for (auto _ : state) {
        if (!c.create_destroy())
            state.SkipWithError("create/destroy failed");
    }
}
BENCHMARK(BM_EcmpCreateDestroy)->Arg(1000)->Arg(100'000);

// The simulated SDK's share of BM_EcmpCreateDestroy: the same calls straight
// into the model (the 16 neighbours, a counter per next hop, the container;
// then the counters' unbind and release, the container and the neighbours),
// so the library's own time is the difference.
void BM_SdkEcmpCreateDestroy(benchmark::State &state)
{
    hal_brx_backend *const h = routed(state);
    if (!h)
        return;
    container16 c(state);
    // The neighbours and next hops one library create programs, read back
    // while it stands.
    if (hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_CREATE, &c.e) != KQ_STATUS_SUCCESS) {
        state.SkipWithError("create failed");
        return;
    }
    std::vector<hal_brx_l3_neigh_t> neighs;
    hash_table_foreach(
        hal_brx_l3_data(h)->host_ht,
        [](void *value, void *arg) {
            static_cast<std::vector<hal_brx_l3_neigh_t> *>(arg)->push_back(
                static_cast<hal_brx_host_cache_entry *>(value)->neigh);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &neighs);
    std::vector<kq_next_hop_t> nhs(16);
    for (uint32_t i = 0; i < 16; ++i) {
        nhs[i].next_hop_key = c.keys[i].hw_key;
        nhs[i].next_hop_data = c.data[i].nh_data;
    }
    if (hal_brx_hw_ecmp_set(nullptr, KQ_ACCESS_CMD_DESTROY, &c.e) != KQ_STATUS_SUCCESS || neighs.size() < 16) {
        state.SkipWithError("destroy failed");
        return;
    }
    const uint32_t offsets[1] = {0};
    const kq_flow_counter_id_t unbound[1] = {0xFFFFFFFFu};
    for (auto _ : state) {
        bool ok = true;
        for (const hal_brx_l3_neigh_t &x : neighs)
            ok &= kq_api_router_neigh_set(brx_handle, KQ_ACCESS_CMD_ADD, x.rif, &x.ip_addr, &x.neigh_data) ==
                  KQ_STATUS_SUCCESS;
        for (kq_next_hop_t &nh : nhs)
            ok &= kq_api_flow_counter_set(brx_handle, KQ_ACCESS_CMD_CREATE, KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES,
                                          &nh.next_hop_data.counter_id) == KQ_STATUS_SUCCESS;
        kq_ecmp_id_t id = 0;
        uint32_t count = 16;
        ok &= kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_CREATE, &id, nhs.data(), &count) == KQ_STATUS_SUCCESS;
        ok &= kq_api_router_ecmp_counter_bind_set(brx_handle, KQ_ACCESS_CMD_UNBIND, id, offsets, unbound, 1) ==
              KQ_STATUS_SUCCESS;
        for (kq_next_hop_t &nh : nhs)
            ok &= kq_api_flow_counter_set(brx_handle, KQ_ACCESS_CMD_DESTROY, KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES,
                                          &nh.next_hop_data.counter_id) == KQ_STATUS_SUCCESS;
        count = 16;
        ok &= kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &id, nullptr, &count) == KQ_STATUS_SUCCESS;
        for (const hal_brx_l3_neigh_t &x : neighs)
            ok &= kq_api_router_neigh_set(brx_handle, KQ_ACCESS_CMD_DELETE, x.rif, &x.ip_addr, &x.neigh_data) ==
                  KQ_STATUS_SUCCESS;
        if (!ok)
            state.SkipWithError("model call failed");
    }
}
BENCHMARK(BM_SdkEcmpCreateDestroy)->Arg(1000)->Arg(100'000);

// A shared ECMP container of range(0) next hops made and released through the
// ECMP core, as a route with a next-hop set of its own makes and releases it:
// the candidate, the container's records and tables, its on-link neighbours,
// and the SDK create and destroy (whose own share BM_EcmpCreateDestroy shows).
void BM_EcmpContainerGetPut(benchmark::State &state)
{
    hal_brx_backend *const h = routed(state);
    if (!h)
        return;
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<hal_next_hop> paths(n);
    for (uint32_t i = 0; i < n; ++i) {
        paths[i].ifkey = bench::svi_key(10);
        paths[i].family = HAL_AF_INET;
        const uint32_t gw = htonl(0x0c000001u + i);
        std::memcpy(paths[i].gw, &gw, 4);
    }
    hal_route route{};
    route.dst.family = HAL_AF_INET;
    route.dst.prefixlen = 24;
    const uint32_t dst = htonl(0x1e000000u);
    std::memcpy(route.dst.addr, &dst, 4);
    route.num_next_hops = n;
    route.next_hops = paths.data();
    for (auto _ : state) {
        hal_brx_ecmp *ecmp = nullptr;
        if (hal_brx_route_ecmp_get(h, &route, nullptr, &ecmp) != 1 || !ecmp ||
            hal_brx_route_ecmp_put(h, &route, ecmp) != 1)
            state.SkipWithError("container get/put failed");
    }
}
BENCHMARK(BM_EcmpContainerGetPut)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
