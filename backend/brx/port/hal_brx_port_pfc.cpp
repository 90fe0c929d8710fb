// PFC watchdog measurements (backend slots 10 to 14): per port a ring of
// the last ten samples of the pause counters the bulk port counters left in
// the daemon's counter block, and the two questions the daemon's watchdog
// asks of the two newest samples.
#include <cstdlib>
#include <cstring>

#include <hal_swport.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_port.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "hal_brx_port_bulk.h"
#include "hal_brx_port_pfc.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Samples pause counters per port and judges from the two newest samples whether a priority is
// stuck in pause. The set-up call allocates a ring on the port record, the fetch call copies the
// daemon's counters into the next slot and moves fc_wd_idx to it, and the detection and retention
// calls compare that slot with the one before. The index, the sample count and the timestamps live
// in the daemon's port structure, so each call looks up both records first. The ring must be set
// up before the other measurements work.
constexpr uint32_t kPrios = 8;
// Counter block slots of the sampled counters.
constexpr uint32_t kLinkPauseSlot = 22;
// Each priority takes four slots: priority 3 has its frames in slot 36 and its duration in slot
// 37.
constexpr uint32_t kPrioPauseSlot = 24;    // + 4p: rx pause frames
constexpr uint32_t kPrioDurationSlot = 25; // + 4p: rx pause duration

// The records a measurement needs, looked up and checked; ok false after
// the error line.
struct wd_port {
    hal_brx_port_info_entry *port = nullptr;
    hal_sw_port *sw = nullptr;
    // Borrowed from the port record, which keeps ownership; it must not be used after the ring is
    // freed or set up again.
    hal_brx_fc_wd_sample *ring = nullptr;
    bool ok = false;
};

wd_port lookup(hal_brx_backend *backend, uint32_t hal_port)
{
    wd_port w;
    w.port = hal_brx_port_get(backend, hal_port);
    if (!w.port) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", static_cast<int>(hal_port));
        return w;
    }
    w.sw = tap_to_sw_port(w.port->linux_intf);
    if (!w.sw) {
        HAL_BRX_ERR("ERR Failed to get sw_port for tap = %s", w.port->linux_intf);
        return w;
    }
    // never set up, or freed by a port re-initialisation
    w.ring = static_cast<hal_brx_fc_wd_sample *>(w.port->fc_wd);
    if (!w.ring) {
        HAL_BRX_ERR("ERR PFC WD stats are not initialised for port %s", w.port->linux_intf);
        return w;
    }
    w.ok = true;
    return w;
}

// Must pass before prio indexes the per-priority arrays of a sample, which are filled for 0 to 7.
bool prio_valid(const wd_port &w, uint32_t prio)
{
    if (prio < kPrios)
        return true;
    HAL_BRX_ERR("ERR PFC WD priority %u out of range for port %s", prio, w.port->linux_intf);
    return false;
}

// The newest-sample index the daemon keeps, checked before it indexes the
// ring; -1 after the error line.
int newest(const wd_port &w)
{
    const int32_t idx = w.sw->fc_wd_idx;
    if (idx >= 0 && idx < HAL_BRX_FC_WD_SAMPLES)
        return idx;
    HAL_BRX_ERR("ERR PFC WD sample index %d out of range for port %s", static_cast<int>(idx), w.port->linux_intf);
    return -1;
}

// Steps back around the ring: with ten samples, index 0 is preceded by 9 and index 4 by 3.
int previous(int idx)
{
    return idx == 0 ? HAL_BRX_FC_WD_SAMPLES - 1 : idx - 1;
}

} // namespace

extern "C" {

void hal_brx_fc_wd_stats_init(hal_brx_backend *backend, uint32_t hal_port)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", static_cast<int>(hal_port));
        return;
    }
    // a second set-up starts a fresh ring instead of leaking the first
    std::free(port->fc_wd);
    port->fc_wd = HAL_BRX_CALLOC_OF(hal_brx_fc_wd_sample, HAL_BRX_FC_WD_SAMPLES);
}

void hal_brx_fc_wd_stats_deinit(hal_brx_backend *backend, uint32_t hal_port)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", static_cast<int>(hal_port));
        return;
    }
    std::free(port->fc_wd);
    // Clearing the pointer makes later measurements stop in lookup and a second call free null,
    // which does nothing.
    port->fc_wd = nullptr;
}

// Returns 1 only when a new sample was stored; 0 covers both an error and counters that have not
// been refreshed.
uint8_t hal_brx_fc_wd_stats_get(hal_brx_backend *backend, uint32_t hal_port)
{
    const wd_port w = lookup(backend, hal_port);
    if (!w.ok)
        return 0;
    int idx = w.sw->fc_wd_idx;
    if (idx != HAL_SW_PORT_FC_WD_NONE) {
        idx = newest(w);
        if (idx < 0)
            return 0;
        const hal_brx_fc_wd_sample &last = w.ring[idx];
        // Storing the same reading twice would give two equal samples, and retention would then
        // take the unchanged counters for a quiet port.
        if (static_cast<uint64_t>(w.sw->ts_sec) == last.ts_sec && static_cast<uint64_t>(w.sw->ts_nsec) == last.ts_nsec) {
            HAL_BRX_DBG("PFC WD stats will not be fetched since updated stats are not available yet for port %s.",
                        w.port->linux_intf);
            return 0;
        }
    }
    idx = idx < HAL_BRX_FC_WD_SAMPLES - 1 ? idx + 1 : 0;
    w.sw->fc_wd_idx = idx;
    hal_brx_fc_wd_sample &s = w.ring[idx];
    s = hal_brx_fc_wd_sample{};
    s.ts_sec = static_cast<uint64_t>(w.sw->ts_sec);
    s.ts_nsec = static_cast<uint64_t>(w.sw->ts_nsec);
    for (uint32_t p = 0; p < kPrios; ++p) {
        s.pause_duration[p] = w.sw->counters[kPrioDurationSlot + 4 * p];
        s.pause_frames[p] = w.sw->counters[kPrioPauseSlot + 4 * p];
    }
    s.link_pause = w.sw->counters[kLinkPauseSlot];
    return 1;
}

uint8_t hal_brx_fc_wd_storm_detection(hal_brx_backend *backend, uint32_t hal_port, uint32_t prio, uint32_t tc)
{
    const wd_port w = lookup(backend, hal_port);
    if (!w.ok || !prio_valid(w, prio))
        return 0;
    // A difference needs two samples; the count is only read here.
    if (w.sw->fc_wd_count <= 1)
        return 0;
    // The override reports a storm for each valid priority here, while retention answers 0 under
    // it.
    if (pfc_wd_storm_detect_override)
        return 1;
    const int cur = newest(w);
    if (cur < 0)
        return 0;
    const hal_brx_fc_wd_sample &c = w.ring[cur];
    const hal_brx_fc_wd_sample &p = w.ring[previous(cur)];
    const uint64_t paused = c.pause_duration[prio] - p.pause_duration[prio];
    // Taken as signed because the nanoseconds may go backwards across a second. From 10.9 s to
    // 12.1 s, the seconds give 2000000 and this part -800000; the unsigned addition wraps to the
    // right 1200000 microseconds.
    const int64_t nsec_diff = static_cast<int64_t>(c.ts_nsec) - static_cast<int64_t>(p.ts_nsec);
    const uint64_t elapsed = (c.ts_sec - p.ts_sec) * 1000 * 1000 + static_cast<uint64_t>(nsec_diff / 1000);
    // With 1200000 microseconds elapsed and a percentage of 80 the limit is 960000; a pause
    // duration growth of exactly that much is not yet a storm.
    const uint64_t limit = elapsed * fc_wd_pause_percentage / 100;
    if (limit < paused) {
        HAL_BRX_DBG("PFC Storm detected for hal_port: %d port: %s sp: %d tc: %d", static_cast<int>(hal_port),
                    w.port->linux_intf, static_cast<int>(prio), static_cast<int>(tc));
        return 1;
    }
    return 0;
}

uint8_t hal_brx_fc_wd_storm_retention(hal_brx_backend *backend, uint32_t hal_port, uint32_t prio, uint8_t link_level)
{
    const wd_port w = lookup(backend, hal_port);
    if (!w.ok || !prio_valid(w, prio))
        return 0;
    if (w.sw->fc_wd_count <= 1 || pfc_wd_storm_detect_override)
        return 0;
    const int cur = newest(w);
    if (cur < 0)
        return 0;
    const hal_brx_fc_wd_sample &c = w.ring[cur];
    const hal_brx_fc_wd_sample &p = w.ring[previous(cur)];
    // A non-zero link_level compares the port-wide pause counter, otherwise the frames of this
    // priority; 1 is returned when the counter did not move between the samples.
    const bool same = link_level ? c.link_pause == p.link_pause : c.pause_frames[prio] == p.pause_frames[prio];
    if (!same)
        return 0;
    HAL_BRX_DBG("PFC Storm retention possible for hal_port: %d port: %s sp: %d", static_cast<int>(hal_port),
                w.port->linux_intf, static_cast<int>(prio));
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_fc_wd_storm_detection);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_fc_wd_stats_init);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_fc_wd_stats_deinit);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_fc_wd_storm_retention);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_fc_wd_stats_get);
