// The logical VPN of a VNI, of a vpn id and the tunnel interface key of a
// learned remote MAC, as the layer-2 and layer-3 code ask them per MAC and
// per route: 4 and 4,096 VNIs; the time per lookup should not grow with
// the number of VNIs.  Both sizes probe the same number of distinct VNIs.
// The simulated corvane2 is brought up once; the VNIs are made through slot
// 152 and share one remote VTEP's decapsulation rule (slot 158).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <hal_ln.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/overlay/hal_brx_logical_vpn.h"
#include "backend/brx/overlay/hal_brx_vpn_decap.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

constexpr size_t k_probes = 4;
uint32_t made = 0;
std::vector<uint32_t> probes;
kq_ip_addr_t remote_ip;

hal_brx_backend *world()
{
    static hal_brx_backend *handle = bench::switch_up("vxlan-bench", "corvane2", 1);
    return handle;
}

bool fill(uint32_t n)
{
    hal_brx_backend *h = world();
    if (!h)
        return false;
    const uint32_t local = inet_addr("10.0.0.1");
    for (; made < n; ++made) {
        hal_logical_network ln{};
        ln.ln_type = HAL_LN_TYPE_VXLAN;
        ln.ln_key = 1000 + made;
        ln.bridge_id = 0;
        ln.af = 2;
        std::memcpy(ln.local_ip, &local, sizeof local);
        ln.learn_en = 1;
        ln.ttl = 64;
        ln.vlan_proto = 0x8100;
        uint32_t status = 0;
        if (!hal_brx_logical_vpn_set(h, &ln, 0))
            return false;
        (void)status;
        if (made == 0) {
            hal_tunnel t{};
            t.key.type = HAL_IF_TYPE_TUNNEL;
            t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
            t.key.key = ln.ln_key;
            t.key.local_ip = local;
            t.key.remote_ip = inet_addr("10.0.0.9");
            if (!hal_brx::backend_slot<slot::tunnel_set>(h)(h, &t, 0))
                return false;
            hal_brx_vpn_ipv4_addr_to_hw(&t.key.remote_ip, &remote_ip);
        }
    }
    probes.clear();
    for (size_t i = 0; i < k_probes; ++i)
        probes.push_back(1000 + static_cast<uint32_t>(i * n / k_probes));
    return true;
}

void BM_logical_vpn_get_by_key(benchmark::State &state)
{
    if (!fill(static_cast<uint32_t>(state.range(0)))) {
        state.SkipWithError("cannot make the VNIs");
        return;
    }
    hal_brx_backend *h = world();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_logical_vpn_get_by_key(h, 1, probes[i++ % probes.size()]));
}
BENCHMARK(BM_logical_vpn_get_by_key)->Arg(4)->Arg(4096);

void BM_logical_vpn_get_by_id(benchmark::State &state)
{
    if (!fill(static_cast<uint32_t>(state.range(0)))) {
        state.SkipWithError("cannot make the VNIs");
        return;
    }
    hal_brx_backend *h = world();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(hal_brx_logical_vpn_get_by_id(h, 0x10000000u + probes[i++ % probes.size()]));
}
BENCHMARK(BM_logical_vpn_get_by_id)->Arg(4)->Arg(4096);

void BM_logical_vpn_lid_to_if_key_quiet(benchmark::State &state)
{
    if (!fill(static_cast<uint32_t>(state.range(0)))) {
        state.SkipWithError("cannot make the VNIs");
        return;
    }
    hal_brx_backend *h = world();
    std::vector<hal_brx_logical_vpn *> vpns;
    for (uint32_t vni : probes)
        vpns.push_back(hal_brx_logical_vpn_get_by_key(h, 1, vni));
    const uint32_t lid = hal_brx_device_nve_port_lid_get(h);
    size_t i = 0;
    hal_if_key key{};
    for (auto _ : state) {
        if (!hal_brx_logical_vpn_lid_to_if_key_quiet(h, vpns[i++ % vpns.size()], lid, &remote_ip, &key))
            state.SkipWithError("remote not found");
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_logical_vpn_lid_to_if_key_quiet)->Arg(4)->Arg(4096);

} // namespace
