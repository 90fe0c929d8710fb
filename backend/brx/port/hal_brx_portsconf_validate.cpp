/*
 * Validation of the port layout: every configured split must be one the
 * module supports, and two neighbouring label ports (odd and even) must not
 * claim the same local port.
 */
#include "hal_brx_backend_slots_port.h"
#include "hal_brx_portsconf_validate.h"
#include "core/hal_brx_device.h"
#include "core/hal_brx_platform.h"
#include "hal_brx_port.h"
#include "hal_brx_port_conf.h"
#include "hal_brx_port_int.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <hal_core.h>
#include "core/hal_brx_status.h"

namespace {

using split_map = std::vector<hal_brx_fp_split_map_entry>;

/* Compared pairs of the two layouts; both counts bounded by the eight
 * sub-ports a record holds. */
bool overlap(const hal_brx_fp_split_map_entry *a, const hal_brx_fp_split_map_entry *b)
{
    const uint32_t na = std::min<uint32_t>(a->count, HAL_BRX_PORT_MAX_LANES);
    const uint32_t nb = std::min<uint32_t>(b->count, HAL_BRX_PORT_MAX_LANES);
    for (uint32_t i = 0; i < na; i++) {
        for (uint32_t j = 0; j < nb; j++) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, " port1->split_ports[i] = %d port2->split_ports[j]  = %d",
                           (int)a->split_ports[i], (int)b->split_ports[j]);
            // A local port of 0 marks a sub-port that was not filled in, so two zeros are no
            // clash. With {5, 6} against {6, 7} the pair i = 1, j = 0 matches and the layouts
            // overlap.
            if (a->split_ports[i] == b->split_ports[j] && a->split_ports[i] != 0) {
                return true;
            }
        }
    }
    return false;
}

/* Queries the layout of a split and stores its local ports in rec. */
bool layout_store(const hal_brx_port_lane_cache_entry &e, uint32_t split, uint32_t width,
                  hal_brx_fp_split_map_entry &rec)
{
    const char *name = hal_brx_port_label_name(e.label_port);
    uint32_t lp[HAL_BRX_PORT_MAX_LANES] = {};
    // Success is exactly 1. On anything else rec.split_ports stays untouched, although the callers
    // have already stored rec.count.
    if (hal_brx_port_split_info_get(&e, split, width, lp) != 1) {
        return false;
    }
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE,
                   "port [%s] :  split_info success port split = %d slot = %d module_port %d width %d\n", name,
                   (int)split, e.slot, e.module, (int)width);
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] :  split_info success dump split = %d\n", name, (int)split);
    for (uint32_t k = 0; k < split && k < HAL_BRX_PORT_MAX_LANES; k++) {
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] :  j = %d log port = %d ", name, (int)k, (int)lp[k]);
        rec.split_ports[k] = lp[k];
    }
    return true;
}

/* Calls fn(i, entry, label) for every port index of the device with a record
 * and a valid lane cache entry whose label port the maps have room for. */
template <class Fn>
bool for_each_cached(hal_brx_device *device, uint32_t map_len, Fn fn)
{
    const uint32_t n = std::min(device->num_ports, hal_brx_port_tables_len());
    for (uint32_t i = 0; i < n; i++) {
        const hal_brx_port_lane_cache_entry &e = port_lane_cache[i];
        // The maps are indexed by label - 1, so label 0 would wrap to a huge index. Skipping a
        // port is no error: its record stays as it was, which in the configured map means count 0.
        if (!hal_brx_device_port_get(device, i) || !e.valid || e.label_port == 0 ||
            e.label_port >= map_len) {
            continue;
        }
        // A false from fn ends the walk at once and becomes its result; a walk that skips every
        // port still returns true.
        if (!fn(i, e, (uint32_t)e.label_port)) {
            return false;
        }
    }
    return true;
}

// Fills the global map with the finest layout of a port, one sub-port per lane: a def_width of 8
// asks for split 8 at width 1. It depends on the lane cache and not on the configured splits, so
// later validations can reuse it.
void max_split_map_build(hal_brx_device *device, uint32_t len)
{
    for_each_cached(device, len, [&](uint32_t i, const hal_brx_port_lane_cache_entry &e, uint32_t label) {
        const uint32_t w = e.def_width;
        hal_brx_fp_split_map_entry &rec = fp_max_split_map[label - 1];
        rec.count = w;
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] :  max split info check i %d split %d ",
                       hal_brx_port_label_name(e.label_port), (int)i, (int)w);
        // A failed lookup is logged but does not stop the build; sub-ports that stay 0 are ignored
        // by overlap().
        if (w != 0 && !layout_store(e, w, 1, rec)) {
            HAL_BRX_ERR("ERR get split_info failed label port [swp%d] split = %d", (int)label, (int)w);
            HAL_BRX_ERR("ERR check if split = %d is valid for label port [swp%d]\n", (int)w, (int)label);
        }
        return true;
    });
    fp_max_split_map_valid = 1;
}

// Turns the split and width tables into a list of local ports per label. The tables are indexed by
// port index i, cfg by label - 1. The first refused setting ends the build with cfg partly filled,
// so cfg must not be used after a false.
bool configured_map_build(hal_brx_device *device, split_map &cfg)
{
    return for_each_cached(device, (uint32_t)cfg.size(), [&](uint32_t i, const hal_brx_port_lane_cache_entry &e,
                                                              uint32_t label) {
        const uint32_t w = e.def_width;
        const uint32_t c = ports_conf_tab[i];
        hal_brx_fp_split_map_entry &rec = cfg[label - 1];
        rec.count = c;
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] :  split info check i %d split %d",
                       hal_brx_port_label_name(e.label_port), (int)i, (int)c);
        // A split of 0 means a disabled port: it claims no local ports and needs no lookup.
        if (c == 0) {
            return true;
        }
        // An unsplit port claims its cached local port; the width table is not consulted for it.
        if (c == 1) {
            rec.split_ports[0] = e.cached_local_port;
            return true;
        }
        /* the chip breaks a module out into 2, 4 or 8 ports only; any other
         * count would be looked up as the unsplit layout */
        if (c != 2 && c != 4 && c != 8) {
            HAL_BRX_ERR("ERR Invalid port split: %d configured for swp%d", (int)c, (int)label);
            return false;
        }
        // Without a configured width the lanes are shared out evenly: 8 lanes split by 4 give 2
        // lanes per sub-port.
        uint32_t width = w / c;
        const uint32_t u = ports_width_tab[i];
        if (u != 0) {
            // Lanes may stay unused but not be exceeded. On an 8-lane port split 4 at width 2
            // needs 8 and passes, while split 4 at width 4 needs 16 and is refused.
            if (u * c > w) {
                HAL_BRX_ERR("ERR Total configured lanes(width x split): %d exceeds max port width %d for swp%d",
                            (int)(u * c), (int)w, (int)label);
                return false;
            }
            // The total alone is not enough: width 3 with split 2 needs 6 of 8 lanes and passes
            // the test above, yet is refused here.
            if (u != 1 && u != 2 && u != 4 && u != 8) {
                HAL_BRX_ERR("ERR Invalid port width: %d configured for swp%d", (int)u, (int)label);
                return false;
            }
            width = u;
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : User set width is default",
                           hal_brx_port_label_name(e.label_port));
        }
        // Unlike in max_split_map_build, a failed lookup is fatal, because the neighbour check
        // would otherwise compare an incomplete list.
        if (!layout_store(e, c, width, rec)) {
            HAL_BRX_ERR("ERR get split_info failed label port = [swp%d] split = %d", (int)label, (int)c);
            HAL_BRX_ERR("ERR check if split = %d is valid for label port [swp%d]\n", (int)c, (int)label);
            return false;
        }
        return true;
    });
}

// Needs fp_max_split_map and cfg filled beforehand. r = 0 compares swp1 with swp2, r = 2 compares
// swp3 with swp4; swp2 and swp3 are not compared. The bounds on r + 1 drop a last label that has
// no partner.
bool neighbours_check(const split_map &cfg)
{
    const uint32_t len = (uint32_t)cfg.size();
    for (uint32_t r = 0; r + 1 < hal_num_ports_max && r + 1 < len; r += 2) {
        const hal_brx_fp_split_map_entry &odd = cfg[r], &even = cfg[r + 1];
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "Checking pairs  %d, %d split = %d, %d", (int)r, (int)(r + 1),
                       (int)odd.count, (int)even.count);
        // Neighbours whose finest layouts have no local port in common are taken to share no
        // lanes, whatever their configured split, so the pair needs no further test.
        if (!check_port_overlap_max_split(&fp_max_split_map[r], &fp_max_split_map[r + 1])) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, " no overlap in local ports %d %d at max split", (int)r, (int)(r + 1));
            continue;
        }
        // Catches an odd port that is off beside an even port at its maximum split. With an even
        // maximum of 8, odd 0 with even 8 is refused, while odd 0 with even 4 passes.
        if (odd.count == 0 &&
            (fp_max_split_map[r].count == odd.count || even.count == fp_max_split_map[r + 1].count)) {
            HAL_BRX_ERR("ERR Need to disable even port %d and do max split on odd port %d", (int)(r + 2),
                        (int)(r + 1));
            return false;
        }
        // A disabled port claims nothing, so the lists are compared only when both ports are in
        // use.
        if (odd.count != 0 && even.count != 0) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, " fp split info checking overlap in fp ports %d %d", (int)r,
                           (int)(r + 1));
            if (check_port_overlap(&odd, &even)) {
                HAL_BRX_ERR("ERR split_info overlap in label ports [swp%d] [swp%d]", (int)(r + 1), (int)(r + 2));
                HAL_BRX_ERR("ERR Need to either disable one of these ports or change split factor for one of "
                            "these label ports");
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" {

// Runs the same comparison as check_port_overlap; the two differ in the layouts their callers
// pass.
bool check_port_overlap_max_split(const hal_brx_fp_split_map_entry *a, const hal_brx_fp_split_map_entry *b)
{
    return overlap(a, b);
}

bool check_port_overlap(const hal_brx_fp_split_map_entry *a, const hal_brx_fp_split_map_entry *b)
{
    return overlap(a, b);
}

uint8_t hal_brx_validate_ports_conf(hal_brx_device *device)
{
    const uint32_t len = hal_brx_split_tables_len();
    if (len == 0 || !fp_max_split_map) {
        HAL_BRX_ERR("ERR split information table not allocated");
        return 0;
    }
    if (const char *refused = hal_brx_ports_conf_refused()) {
        HAL_BRX_ERR("ERR %s could not be read, port layout refused", refused);
        return 0;
    }
    // The entries start value-initialised, so a label that no port fills has count 0 and is
    // treated as disabled by neighbours_check.
    split_map cfg(len);
    if (!fp_max_split_map_valid) {
        max_split_map_build(device, len);
    }
    // The short circuit matters: neighbours are compared only once every port's layout has been
    // stored.
    if (!configured_map_build(device, cfg) || !neighbours_check(cfg)) {
        return 0;
    }
    HAL_BRX_INFO(" fp split info no overlap validation passed");
    return 1;
}

uint8_t hal_brx_validate_portsconf_ext(hal_brx_backend *backend)
{
    /* The candidate is read into the live tables: keep what the ports run
     * with and put it back whatever the outcome. */
    const uint32_t n = hal_brx_port_tables_len();
    // Both copies must be taken before the reads below overwrite the tables.
    const std::vector<uint8_t> conf(ports_conf_tab, ports_conf_tab + n);
    const std::vector<uint8_t> width(ports_width_tab, ports_width_tab + n);
    // The outcome of the reads is not tested here; hal_brx_validate_ports_conf asks
    // hal_brx_ports_conf_refused() itself.
    hal_brx::dropped(hal_brx_ports_conf_read(), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_ports_width_read(), hal_brx::why::logged);

    uint8_t result = 1;
    hal_brx_platform_config *pcfg = hal_brx_platform_config_get(backend);
    for (uint32_t r = 0; r < pcfg->num_devices && r < HAL_BRX_MAX_DEVICES; r++) {
        const hal_brx_device_config &row = pcfg->device_cfg[r];
        if (row.device_state == 0) {
            continue;
        }
        hal_brx_device *dev = hal_brx_device_get(backend, row.device_idx);
        if (!dev) {
            HAL_BRX_ERR("ERR Failed to get device %d", row.device_idx);
            result = 0;
            // Leaves the loop instead of the function, so that the tables are still restored
            // below.
            break;
        }
        result = hal_brx_validate_ports_conf(dev);
    }
    // The maximum-split map needs no restoring, since it is derived from the lane cache and not
    // from these two tables.
    std::copy(conf.begin(), conf.end(), ports_conf_tab);
    std::copy(width.begin(), width.end(), ports_width_tab);
    return result;
}

}  // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_validate_portsconf_ext);
