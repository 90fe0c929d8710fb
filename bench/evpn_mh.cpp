// A segment bond's redirect to its backup group and back (set, then unset)
// with 1,000 and 100,000 MACs in its MAC user database: each MAC's FDB entry
// is rewritten twice, in batches of the FDB batch size, so the time per MAC
// should not grow with the number of MACs.  The simulated corvane2 is
// brought up once in this process with br0 on a VNI that is up, bond0 in
// br0 (its LAG and vport; members do not change the per-MAC work) and a
// layer-2 group of two remote VTEPs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include <hal_brmac.h>
#include <hal_l2_nexthop.h>
#include <hal_ln.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_mh.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2_mac_table.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

constexpr uint32_t k_br0 = 1;
constexpr uint32_t k_vni = 1000;
constexpr uint32_t k_group = 0x50;

bench::segment *world()
{
    static bench::segment s;
    static bool tried = false;
    if (tried)
        return s.bond ? &s : nullptr;
    tried = true;
    hal_brx_backend *h = bench::switch_up("evpn-mh-bench", "corvane2", 2);
    if (!h)
        return nullptr;
    if (!bench::segment_bond_up(&s, h, k_br0, "evpn_mh"))
        return nullptr;
    s.vlan = static_cast<uint16_t>(hal_brx_bridge_id_to_vlan(h, k_br0, nullptr));
    hal_brx_bridge_vlan_info *bv = hal_brx_vlan_get(h, k_br0, s.vlan);
    if (!bv)
        return nullptr;
    bv->vni = k_vni;
    hal_logical_network ln{};
    ln.ln_type = 1;
    ln.ln_key = k_vni;
    ln.oper = 1;
    kestd_logical_network_add(&ln);
    kestd_l2_nexthop_add(1, 0xc0000201u, 7);
    kestd_l2_nexthop_add(2, 0xc0000202u, 7);
    const uint32_t vteps[] = {1, 2};
    kestd_l2_nhg_add(k_group, vteps, 2);
    if (hal_brx::backend_slot<slot::l2_nhg_add>(h)(h, hal_l2_nhg_find(k_group)) != 1) {
        std::fprintf(stderr, "evpn_mh bench: the backup group was refused\n");
        return nullptr;
    }
    s.h = h;
    s.bond = hal_brx_ifp_get(h, &s.key);
    if (s.bond) {
        s.bond->hal_if.flags |= 0x80000u;
        s.bond->hal_if.backup_nhid = k_group;
    }
    return s.bond ? &s : nullptr;
}

void BM_bond_redirect_set_unset(benchmark::State &state)
{
    bench::segment *s = world();
    const auto n = static_cast<uint32_t>(state.range(0));
    if (!s || !bench::segment_macs_fill(s, n)) {
        state.SkipWithError("cannot make the segment bond");
        return;
    }
    for (auto _ : state) {
        if (hal_brx_if_mac_user_db_process(s->h, s->bond, 0, k_group, HAL_BRX_IF_MAC_DB_SET) != 1 ||
            hal_brx_if_mac_user_db_process(s->h, s->bond, 0, k_group, HAL_BRX_IF_MAC_DB_UNSET) != 1) {
            state.SkipWithError("redirect failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * n);
    state.counters["macs"] = n;
}
BENCHMARK(BM_bond_redirect_set_unset)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
