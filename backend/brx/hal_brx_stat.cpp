// Statistics (STATISTICS) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_stat.h"

namespace {
// Compile-time description that HAL_BRX_MODULE_DEFINE below takes as its last argument; it has
// only constants and type aliases, no per-object state.
struct stat_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_STATISTICS;
    static constexpr const char *word = "stat";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(stat, stat, stat_module);

// HAL_BRX_PLACEHOLDER(statistics module): bridge statistics are not kept yet.
uint8_t hal_brx_stats_bridge_vfid_set(hal_brx_backend *, uint16_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(statistics module): bridge statistics are not kept yet.
void hal_brx_stats_bridge_vfid_unset(hal_brx_backend *, uint16_t) {}

// ECMP next-hop counters.
#include <kq_api_router.h>

#include "hal_brx_log.h"
#include "hal_brx_nexthop.h"
#include "hal_brx_reset.h"
#include "hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "sdkwrapper/hal_brx_sdk_nexthop_wrap.h"

// HAL_BRX_PLACEHOLDER(statistics settings): the ECMP statistics switch stays
// off until the statistics settings that turn it on are built.
uint8_t hal_brx_stats_ecmp_enabled = 0;
HAL_BRX_RESET_TO_START(hal_brx_stats_ecmp_enabled);

namespace {

// Adaptive containers and nve containers carry no next-hop counters.
bool ecmp_counted(const hal_brx_ecmp *ecmp)
{
    // The switch is tested first, so while it is 0 both functions below return before any SDK
    // call, and the set reports true.
    return hal_brx_stats_ecmp_enabled && ecmp->ecmp_type != KQ_ECMP_TYPE_ADAPTIVE &&
           ecmp->ecmp_data.container_type != KQ_ECMP_CONTAINER_TYPE_NVE;
}

} // namespace

extern "C" {

// Walks the container's next hops in index order and stores each new counter id in the next hop's
// own data. A failure stops the walk without undoing earlier ones; their ids stay, so a repeated
// call skips them and goes on with the rest.
bool hal_brx_stats_ecmp_set(hal_brx_backend *, hal_brx_ecmp *ecmp)
{
    if (!ecmp_counted(ecmp))
        return true;
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
        kq_next_hop_data_t &d = ecmp->ecmp_data.nh_data[i].nh_data;
        // A non-zero id means this next hop already has its counter; asking again would overwrite
        // the id and lose track of the first counter.
        if (d.counter_id)
            continue;
        const kq_status_t st = hal_brx_sdk_ecmp_next_hop_counter_set(brx_handle, HAL_BRX_COUNTER_ECMP, &d.counter_id);
        if (st != KQ_STATUS_SUCCESS) {
            // Running out of counters is not logged; the caller learns of it only through the
            // false result.
            if (st != KQ_STATUS_NO_RESOURCES)
                HAL_BRX_ERR("ERR Counter set for ecmp [%ld:%d] idx %u failed: %s",
                            static_cast<long>(ecmp->ecmp_id.hal_id), ecmp->ecmp_id.sdk_id, i, kq_status_str(st));
            return false;
        }
    }
    return true;
}

void hal_brx_stats_ecmp_unset(hal_brx_backend *, hal_brx_ecmp *ecmp)
{
    if (!ecmp_counted(ecmp) || !hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id))
        return;
    // The unbind comes before the counters are freed. If it fails, the ids are kept, because the
    // container may still be using those counters.
    if (hal_brx_sdk_ecmp_counter_unbind(brx_handle, ecmp->ecmp_id.sdk_id) != KQ_STATUS_SUCCESS)
        return;
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
        kq_next_hop_data_t &d = ecmp->ecmp_data.nh_data[i].nh_data;
        hal_brx_sdk_ecmp_next_hop_counter_unset(brx_handle, HAL_BRX_COUNTER_ECMP, d.counter_id);
        // Zero marks the next hop as having no counter, so a later set allocates a new one instead
        // of skipping it.
        d.counter_id = 0;
    }
}

} // extern "C"

// Bulk-counter transaction rows: finding a slot and starting a transaction.
#include <kq_api_bulk_counter.h>

#include "hal_brx_port_bulk.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

namespace {

bool older(const timespec &a, const timespec &b)
{
    // Strict comparison: equal times are not older, so among equal start times the search below
    // keeps the lowest slot index.
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

int64_t age_ms(const timespec &since, const timespec &now)
{
    // The nanosecond part may be negative and then corrects the seconds: from 10 s 900000000 ns to
    // 12 s 100000000 ns gives 2000 - 800 = 1200 ms.
    return (static_cast<int64_t>(now.tv_sec) - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

} // namespace

extern "C" {

int32_t hal_brx_bulk_transaction_idx_get(hal_brx_bulk_transaction *row, uint16_t slots)
{
    // A row never set up (or released) has no slot to give.
    if (!row || !row->states || !row->start_times || !row->buffers || slots == 0 || slots > row->slots)
        return -1;
    for (uint16_t i = 0; i < slots; ++i)
        if (row->states[i] != HAL_BRX_BULK_SLOT_PENDING)
            return i;
    uint16_t oldest = 0;
    for (uint16_t i = 1; i < slots; ++i)
        if (older(row->start_times[i], row->start_times[oldest]))
            oldest = i;
    const timespec &ts = row->start_times[oldest];
    // The timeout is in milliseconds, and a slot whose age equals it can already be taken over.
    // The monotonic clock, also used for the start time, keeps clock changes from altering the
    // age.
    if (age_ms(ts, hal_brx::bulk_monotonic_now()) < static_cast<int64_t>(row->timeout))
        return -1;
    HAL_BRX_ERR("ERR Cancel the oldest transaction with idx %d for bulk buffer %p with ts %ld sec %ld nsec",
                static_cast<int>(oldest), static_cast<void *>(&row->buffers[oldest]), static_cast<long>(ts.tv_sec),
                static_cast<long>(ts.tv_nsec));
    const kq_status_t st =
        kq_api_bulk_counter_transaction_set(brx_handle, KQ_ACCESS_CMD_DISABLE, &row->buffers[oldest]);
    HAL_BRX_SDK_TRACE(bulk_counter_transaction_set, KQ_ACCESS_CMD_DISABLE, st);
    // A refused cancel does not hold the slot back: it is marked done and its index is still
    // returned.
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR kq_api_bulk_counter_transaction_set disable failed: %s", kq_status_str(st));
        row->states[oldest] = HAL_BRX_BULK_SLOT_DONE;
    }
    return oldest;
}

// Expects a slot chosen by hal_brx_bulk_transaction_idx_get, which also checks that the states and
// start times used here exist.
uint8_t hal_brx_bulk_transaction_set(hal_brx_bulk_transaction *row, uint16_t slot)
{
    if (!row || !row->buffers || slot >= row->slots)
        return 0;
    const kq_status_t st = kq_api_bulk_counter_transaction_set(brx_handle, KQ_ACCESS_CMD_READ, &row->buffers[slot]);
    HAL_BRX_SDK_TRACE(bulk_counter_transaction_set, KQ_ACCESS_CMD_READ, st);
    if (st == KQ_STATUS_SUCCESS) {
        // Start time and pending state are written only after the SDK accepts the read; the slot
        // search relies on both to find the oldest transaction.
        row->start_times[slot] = hal_brx::bulk_monotonic_now();
        row->states[slot] = HAL_BRX_BULK_SLOT_PENDING;
        return 1;
    }
    // The index moves before the write, so collision_idx names the newest entry. Any failed status
    // counts as a collision, even when the row has no ring to store the time in.
    row->collision_idx = hal_brx::bulk_ring_next(row->collision_idx);
    if (row->collision_ring)
        row->collision_ring[row->collision_idx] = hal_brx::bulk_realtime_now();
    row->collision_count++;
    HAL_BRX_DBG("kq_api_bulk_counter_transaction_set failed possibly due to same bulk counter query by other "
                "application: %s",
                kq_status_str(st));
    return 0;
}

} // extern "C"
