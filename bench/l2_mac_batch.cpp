// One 4096-MAC batch write (add, then delete of the same MACs) through the
// layer-2 wrapper, with range(0) MACs already in the model: the per-call cost
// should not grow with the table.
#include <benchmark/benchmark.h>

#include <kq_api_l2.h>
#include <kq_sim.h>

#include <vector>

#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l2_wrap.h"

namespace {

constexpr uint32_t kBatch = 4096;
// The fill is spread over bridges of this many MACs, so 100,000 MACs take 100 bridges of 1,000
// each.
constexpr uint32_t kMacsPerFid = 1000;

// Writes n big-endian into the last four bytes, so each n gives a different MAC: 4095 becomes
// 02:00:00:00:0f:ff. The ports cycle through 64 values, 0x10100 to 0x1013f.
kq_fdb_uc_mac_addr_params_t mac(kq_fid_t fid, uint32_t n)
{
    kq_fdb_uc_mac_addr_params_t e{};
    e.fid_vid = fid;
    e.mac_addr[0] = 0x02;
    e.mac_addr[2] = static_cast<uint8_t>(n >> 24);
    e.mac_addr[3] = static_cast<uint8_t>(n >> 16);
    e.mac_addr[4] = static_cast<uint8_t>(n >> 8);
    e.mac_addr[5] = static_cast<uint8_t>(n);
    e.log_port = 0x10100 + n % 64;
    e.entry_type = 1;
    return e;
}

kq_fid_t bridge_make()
{
    kq_bridge_id_t fid = 0;
    kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &fid);
    return fid;
}

void BM_MacBatchAtSize(benchmark::State &state)
{
    // The library can call this function several times, for each size and while it settles the
    // iteration count, so the model is emptied before it is filled.
    kq_sim_reset();
    kq_sim_call_log_enable(0);
    kq_api_open(nullptr, &brx_handle);
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<kq_fdb_uc_mac_addr_params_t> fill;
    for (uint32_t base = 0; base < n; base += kMacsPerFid) {
        const kq_fid_t fid = bridge_make();
        fill.clear();
        for (uint32_t i = base; i < n && i < base + kMacsPerFid; ++i)
            fill.push_back(mac(fid, i));
        uint32_t done = 0;
        hal_brx_sdk_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, fill.data(), static_cast<uint32_t>(fill.size()),
                                        &done);
    }
    // The batch reuses the MAC numbers from 0 up that the fill also used; a bridge of its own
    // makes them new entries instead of rewrites of filled ones.
    const kq_fid_t fid = bridge_make();
    std::vector<kq_fdb_uc_mac_addr_params_t> batch;
    for (uint32_t i = 0; i < kBatch; ++i)
        batch.push_back(mac(fid, i));
    for (auto _ : state) {
        uint32_t done = 0;
        if (hal_brx_sdk_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, batch.data(), kBatch, &done) != 0 ||
            done != kBatch)
            state.SkipWithError("batch add failed");
        // Deleting the same MACs brings the model back to n entries, so each iteration's add
        // starts from the same table size.
        if (hal_brx_sdk_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_DELETE, batch.data(), kBatch, &done) != 0 ||
            done != kBatch)
            state.SkipWithError("batch delete failed");
    }
    // An iteration counts 8,192 items: 4,096 adds and 4,096 deletes.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBatch);
    kq_sim_reset();
    kq_sim_call_log_enable(1);
}
BENCHMARK(BM_MacBatchAtSize)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace
