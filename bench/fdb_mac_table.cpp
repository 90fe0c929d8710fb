// The MAC table's two busy paths through the simulated SDK: the daemon's
// batch add (slot 61) and learning from FDB notifications
// (hal_brx_brmac_event), each with an empty FDB and with one holding
// range(1) entries already.  The cost per MAC should not grow with the
// table: 100,000 MACs into an FDB of 100,000 within twice the per-MAC cost of
// 1,000 into an empty one.  The simulated corvane2 is brought up once in
// this process, with bridge br0 and its first port in service as a member.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <hal_brmac.h>
#include <hal_core.h>
#include <kq_sim.h>
#include <kq_sim_fdb.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2_fdb.h"
#include "backend/brx/l2/hal_brx_brmac.h"
#include "backend/brx/l2/hal_brx_l2_member.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "bench/bench_switch.h"

namespace slot = hal_brx::slot;

namespace {

struct world_t {
    hal_brx_backend *h = nullptr;
    hal_brx_if_t *member = nullptr;
    uint32_t vport = 0;
    uint16_t vfid = 0;
};

const world_t *world()
{
    static const world_t w = [] {
        world_t out;
        out.h = bench::switch_up("fdb-bench", "corvane2", 1);
        if (!out.h)
            return out;
        hal_brx_backend *h = out.h;
        if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                       nullptr) != 1)
            return world_t{};
        const uint32_t vlan = hal_brx_bridge_id_to_vlan(h, 1, nullptr);
        uint32_t p = 0;
        while (p < hal_brx_port_count_get(h) && !hal_brx_port_get(h, p))
            ++p;
        hal_if_key key;
        hal_brx_port_if_key_init(p, 0, 0, &key);
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(h, &key, static_cast<uint16_t>(vlan), 0);
        if (!ifp)
            return world_t{};
        ifp->hal_if.bridge_id = 1;
        if (hal_brx_vlan_membership_update(h, ifp, 0, 0, vlan, vlan, HAL_BRX_VLAN_UNTAGGED, 0, 0,
                                           &ifp_vlan_member_notify_cb) != 1)
            return world_t{};
        out.member = ifp;
        hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_by_vid(h, ifp, static_cast<uint16_t>(vlan));
        out.vport = hal_brx_ifp_vport_oper_lid_get(h, ifp, v, static_cast<uint16_t>(vlan));
        out.vfid = static_cast<uint16_t>(hal_brx_vid_vfid_get(h, 1, static_cast<uint16_t>(vlan)));
        return out;
    }();
    return w.member ? &w : nullptr;
}

void mac_of(uint32_t n, uint8_t *mac)
{
    const uint8_t m[6] = {0x02, 0x00, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                          static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    std::memcpy(mac, m, 6);
}

// The daemon's static MACs first..first+count-1 on the member.
struct daemon_macs {
    std::vector<hal_brmac> recs;
    std::vector<hal_brmac *> ptrs;
    daemon_macs(const world_t &w, uint32_t first, uint32_t count) : recs(count), ptrs(count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            mac_of(first + i, recs[i].mac);
            recs[i].bridge_id = 1;
            recs[i].key = w.member->hal_if.key;
            recs[i].type = HAL_BRMAC_TYPE_STATIC;
            ptrs[i] = &recs[i];
        }
    }
    hal_brx_brmac_list list() { return hal_brx_brmac_list{ptrs.size(), ptrs.size(), ptrs.data()}; }
};

// range(1) MACs held in the FDB for the whole benchmark.
struct held_macs {
    const world_t &w;
    daemon_macs macs;
    held_macs(const world_t &world, uint32_t count) : w(world), macs(world, 0x40000000u, count)
    {
        if (count)
            hal_brx::backend_slot<slot::add_brmac_batch>(w.h)(w.h, macs.list());
    }
    ~held_macs()
    {
        if (!macs.ptrs.empty())
            hal_brx::backend_slot<slot::del_brmac_batch>(w.h)(w.h, macs.list());
    }
};

void BM_Slot61(benchmark::State &state)
{
    const world_t *w = world();
    if (!w) {
        state.SkipWithError("bring-up failed");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    held_macs held(*w, static_cast<uint32_t>(state.range(1)));
    daemon_macs batch(*w, 1, n);
    for (auto _ : state) {
        if (hal_brx::backend_slot<slot::add_brmac_batch>(w->h)(w->h, batch.list()) != n)
            state.SkipWithError("not every MAC was programmed");
        state.PauseTiming();
        hal_brx::backend_slot<slot::del_brmac_batch>(w->h)(w->h, batch.list());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_Slot61)->Args({1000, 0})->Args({100'000, 100'000})->Unit(benchmark::kMillisecond);

double cpu_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Learning: the time per MAC, the simulated SDK's own share of it (the same
// MACs added straight into the model, as learning adds them) and the
// library's time, the difference.
void BM_BrmacEvent(benchmark::State &state)
{
    const world_t *w = world();
    if (!w) {
        state.SkipWithError("bring-up failed");
        return;
    }
    held_macs held(*w, static_cast<uint32_t>(state.range(0)));
    // 80 learned MACs per block (the most a block brings), new each time.
    constexpr uint32_t kPerBlock = 80;
    static kq_fdb_notify_data_t block;
    std::vector<kq_fdb_uc_mac_addr_params_t> learned(kPerBlock);
    uint32_t next = 1;
    double event_ns = 0, sdk_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        block = kq_fdb_notify_data_t{};
        for (uint32_t i = 0; i < kPerBlock; ++i) {
            uint8_t mac[6];
            mac_of(next + i, mac);
            kq_sim_fdb_notify_add(&block, KQ_FDB_NOTIFY_LEARNED, w->vfid, mac, w->vport);
            learned[i] = kq_fdb_uc_mac_addr_params_t{};
            learned[i].fid_vid = w->vfid;
            std::memcpy(learned[i].mac_addr, mac, 6);
            learned[i].log_port = w->vport;
            learned[i].entry_type = 1;
        }
        next += kPerBlock;
        state.ResumeTiming();
        const double t0 = cpu_ns();
        hal_brx_brmac_event(&block);
        event_ns += cpu_ns() - t0;
        state.PauseTiming();
        uint32_t left = kPerBlock;
        kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_DELETE, 0, learned.data(), &left);
        left = kPerBlock;
        const double t1 = cpu_ns();
        kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, learned.data(), &left);
        sdk_ns += cpu_ns() - t1;
        left = kPerBlock;
        kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_DELETE, 0, learned.data(), &left);
        state.ResumeTiming();
    }
    const double macs = static_cast<double>(state.iterations()) * kPerBlock;
    state.SetItemsProcessed(static_cast<int64_t>(macs));
    state.counters["ns_per_mac"] = event_ns / macs;
    state.counters["sdk_ns_per_mac"] = sdk_ns / macs;
    state.counters["lib_ns_per_mac"] = (event_ns - sdk_ns) / macs;
}
BENCHMARK(BM_BrmacEvent)->Arg(0)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace
