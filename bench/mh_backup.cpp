// corvane_a1's redirect of a segment bond's MACs straight to its backup
// group's one remote VTEP and back (set, then unset), with 1,000 and 10,000
// MACs in the bond's MAC user database and the FDB batch size at 4096: the
// MACs go to the chip in batches, so 10,000 MACs make 3 SDK calls per
// redirect (counter sdk_calls, counted once with the call log on, outside
// the timed loop) and the time per MAC should not grow with the number of
// MACs.  The simulated corvane_a1 is brought up once in this process with
// br0 on a VNI whose logical network is up, bond0 in br0 and a backup group
// of one remote VTEP.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <hal_brmac.h>
#include <hal_l2_nexthop.h>
#include <hal_ln.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/nexthop/hal_brx_backend_slots_nexthop.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_mh.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_l2_fdb.h"
#include "backend/brx/l2/hal_brx_l2_mac_table.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

constexpr uint32_t k_br0 = 1;
constexpr uint32_t k_vni = 1000;
constexpr uint32_t k_group = 0x60;

bench::segment *world()
{
    static bench::segment s;
    static bool tried = false;
    if (tried)
        return s.bond ? &s : nullptr;
    tried = true;
    hal_brx_backend *h = bench::switch_up("mh-backup-bench", "corvane_a1", 2);
    if (!h)
        return nullptr;
    if (!bench::segment_bond_up(&s, h, k_br0, "mh_backup"))
        return nullptr;
    s.vlan = static_cast<uint16_t>(hal_brx_bridge_id_to_vlan(h, k_br0, nullptr));
    hal_logical_network ln{};
    ln.ln_type = 1;
    ln.ln_key = k_vni;
    ln.bridge_id = k_br0;
    ln.af = 2;
    const uint32_t local = 0x0100000a;
    std::memcpy(ln.local_ip, &local, sizeof local);
    ln.learn_en = 1;
    ln.oper = 1;
    ln.ttl = 64;
    ln.vlan_proto = 0x8100;
    kestd_logical_network_add(&ln);
    uint32_t status = 0;
    if (hal_brx::backend_slot<slot::logical_network_set>(h)(h, &ln, &status) != 1) {
        std::fprintf(stderr, "mh_backup bench: the logical network was refused\n");
        return nullptr;
    }
    kestd_l2_nexthop_add(1, 0xc0000201u, 7);
    const uint32_t vtep[] = {1};
    kestd_l2_nhg_add(k_group, vtep, 1);
    if (hal_brx::backend_slot<slot::l2_nhg_add>(h)(h, hal_l2_nhg_find(k_group)) != 1) {
        std::fprintf(stderr, "mh_backup bench: the backup group was refused\n");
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

bool redirect(bench::segment *s, uint32_t op)
{
    return hal_brx_if_mac_user_db_process(s->h, s->bond, 0, k_group, op) == 1;
}

void BM_a1_backup_redirect_set_unset(benchmark::State &state)
{
    bench::segment *s = world();
    const auto n = static_cast<uint32_t>(state.range(0));
    if (!s || !bench::segment_macs_fill(s, n)) {
        state.SkipWithError("cannot make the segment bond");
        return;
    }
    fdb_batch_size = 4096;
    // One redirect with the call log on: the SDK calls it makes.
    kq_sim_calls_clear();
    kq_sim_call_log_enable(1);
    const bool counted = redirect(s, HAL_BRX_IF_MAC_DB_SET);
    const size_t sdk_calls = kq_sim_call_count_of("kq_api_fdb_uc_mac_addr_set");
    kq_sim_call_log_enable(0);
    kq_sim_calls_clear();
    if (!counted || !redirect(s, HAL_BRX_IF_MAC_DB_UNSET)) {
        state.SkipWithError("redirect failed");
        return;
    }
    for (auto _ : state) {
        if (!redirect(s, HAL_BRX_IF_MAC_DB_SET) || !redirect(s, HAL_BRX_IF_MAC_DB_UNSET)) {
            state.SkipWithError("redirect failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * n);
    state.counters["macs"] = n;
    state.counters["sdk_calls"] = static_cast<double>(sdk_calls);
}
BENCHMARK(BM_a1_backup_redirect_set_unset)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
