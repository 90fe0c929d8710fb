// Remote VTEP next hops and VNI flood groups: a tunnel set that adds one
// more replicating remote to a VNI (the push grows with the flood list
// only: 8 against 128 remotes), and finding a remote's next hop by its
// 28-byte key among few and many (16 against 4,096 remotes: constant
// time).  The simulated corvane2 is brought up once in this process.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <hal_ln.h>
#include <hal_route.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_backend_slots.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/overlay/hal_brx_logical_vpn.h"
#include "backend/brx/overlay/hal_brx_vpn_nexthop.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

// On a little-endian host this is stored as the bytes 0a 00 00 01, so it goes into local_ip and
// the tunnel key without htonl.
constexpr uint32_t kLocal = 0x0100000a;  // 10.0.0.1, network order

// The static is filled on the first call and both benchmarks share it. A failed bring-up or
// bridge_set is kept as null, so later calls do not try again and callers must test for it.
hal_brx_backend *world()
{
    static hal_brx_backend *const handle = [] {
        hal_brx_backend *h = bench::switch_up("overlay-bench");
        if (!h || hal_brx::backend_slot<slot::bridge_set>(h)(h, "br5", 5, 3000, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0,
                                                             300, nullptr) != 1)
            return static_cast<hal_brx_backend *>(nullptr);
        kq_sim_call_log_enable(0);
        return h;
    }();
    return handle;
}

// Each tunnel built by remote() points at this one path. It lives at namespace scope because the
// byte copy of the route keeps only the pointer, not the next hop behind it.
hal_next_hop g_path = [] {
    hal_next_hop p{};
    p.ifkey.type = HAL_IF_TYPE_PORT;
    return p;
}();

bool vni_set(hal_brx_backend *h, uint32_t vni, bool up)
{
    hal_logical_network ln{};
    ln.ln_type = HAL_LN_TYPE_VXLAN;
    ln.ln_key = vni;
    ln.bridge_id = 5;
    ln.af = 2;
    std::memcpy(ln.local_ip, &kLocal, sizeof kLocal);
    ln.learn_en = ln.oper = 1;
    ln.ttl = 64;
    ln.vlan = 0;  // the bridge's own VLAN
    ln.vlan_proto = 0x8100;
    uint32_t status = 0;
    return up ? hal_brx::backend_slot<slot::logical_network_set>(h)(h, &ln, &status)
              : hal_brx::backend_slot<slot::logical_network_unset>(h)(h, &ln);
}

hal_tunnel remote(uint32_t vni, uint32_t i)
{
    hal_tunnel t{};
    t.key.type = HAL_IF_TYPE_TUNNEL;
    t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
    t.key.key = vni;
    t.key.local_ip = kLocal;
    t.key.remote_ip = htonl(0x0b000000u + i);
    t.ttl = 64;
    t.is_repl_node = 1;
    hal_route r{};
    r.num_next_hops = 1;
    r.next_hops = &g_path;
    std::memcpy(t.route, &r, sizeof r);
    return t;
}

void BM_TunnelSetAddsAReplicator(benchmark::State &state)
{
    hal_brx_backend *h = world();
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    if (!h || !vni_set(h, 100, true)) {
        state.SkipWithError("no VNI");
        return;
    }
    std::vector<hal_tunnel> held;
    for (uint32_t i = 1; i <= n; ++i) {
        held.push_back(remote(100, i));
        // Batched: the list is pushed once below, not n times.
        hal_brx::backend_slot<slot::tunnel_set>(h)(h, &held.back(), 0);
    }
    const hal_ln_key key{HAL_LN_TYPE_VXLAN, 100};
    hal_brx::backend_slot<slot::logical_network_flood_group_update>(h)(h, &key);
    // One address past the held ones, so it is new to the VNI: with 8 held it is 11.0.0.9.
    hal_tunnel extra = remote(100, n + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hal_brx::backend_slot<slot::tunnel_set>(h)(h, &extra, 1));
        // The extra remote is taken out again off the clock, so every timed set starts from the
        // same n remotes.
        state.PauseTiming();
        hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &extra, 1);
        state.ResumeTiming();
    }
    state.counters["remotes"] = n;
    // The library may call this function several times while it settles the iteration count, and
    // both sizes use VNI 100. The remotes and the VNI must go before returning, or the next call
    // would start with a filled list.
    for (hal_tunnel &t : held)
        hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &t, 0);
    vni_set(h, 100, false);
}
BENCHMARK(BM_TunnelSetAddsAReplicator)->Arg(8)->Arg(128);

void BM_NexthopFindByKey(benchmark::State &state)
{
    hal_brx_backend *h = world();
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    if (!h || !vni_set(h, 200, true)) {
        state.SkipWithError("no VNI");
        return;
    }
    std::vector<hal_tunnel> held;
    for (uint32_t i = 1; i <= n; ++i) {
        held.push_back(remote(200, i));
        hal_brx::backend_slot<slot::tunnel_set>(h)(h, &held.back(), 0);
    }
    hal_brx_logical_vpn *lvpn = hal_brx_logical_vpn_get_by_key(h, HAL_LN_TYPE_VXLAN, 200);
    // Keys are built before the loop so that only the hash look-up is timed. keys[i] belongs to
    // held[i], that is to remote i + 1.
    std::vector<hal_brx_mc_container_nh> keys(n);
    for (uint32_t i = 0; i < n; ++i)
        hal_brx_vpn_tunnel_nexthop_key_make(lvpn, &held[i], &keys[i]);
    uint32_t i = 0;
    for (auto _ : state) {
        void *entry = nullptr;
        benchmark::DoNotOptimize(
            hash_table_find(lvpn->tunnel->nexthop_ht, &keys[i % n], sizeof keys[i % n], &entry));
        ++i;
    }
    // The sum of two struct sizes, not a measurement; the hash table's own memory is left out.
    state.counters["bytes_per_remote"] =
        static_cast<double>(sizeof(hal_brx_vpn_tunnel_nexthop_entry) + sizeof(hal_brx_vpn_tunnel_nexthop_user));
    for (hal_tunnel &t : held)
        hal_brx::backend_slot<slot::tunnel_unset>(h)(h, &t, 0);
    vni_set(h, 200, false);
}
BENCHMARK(BM_NexthopFindByKey)->Arg(16)->Arg(4096);

} // namespace
