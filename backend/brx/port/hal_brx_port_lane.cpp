/*
 * The lane cache (how local ports sit on the front-panel modules, read from
 * the chip), the initialisation of unsplit ports from it and the breakout of
 * a front-panel port into subports.
 */
#include "core/hal_brx_device.h"
#include "hal_brx_port.h"
#include "hal_brx_port_lane.h"
#include "hal_brx_port_conf.h"
#include "hal_brx_port_int.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port_sdk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <hal_core.h>
#include <kqd.h>
#include "core/hal_brx_status.h"

namespace {

/* The lane cache entry of a local port; NULL when the tables do not reach it. */
hal_brx_port_lane_cache_entry *cache_entry(uint32_t local_port)
{
    // Local port 1 sits at index 0, so 0 has no entry. Before the tables are allocated their
    // length is 0 and every local port is refused.
    if (local_port == 0 || local_port > hal_brx_port_tables_len()) {
        return nullptr;
    }
    return &port_lane_cache[local_port - 1];
}

/* Bit of a lane in a port's lane bitmap; a lane number beyond the byte has
 * none (it must not claim one of lanes 0 to 7). */
uint8_t lane_bit(uint32_t lane)
{
    return lane < 8 ? (uint8_t)(1u << lane) : 0;
}

// Local port 13 becomes "xe13". Taking the array by reference keeps sizeof at the full field size,
// which bounds the write.
void set_sdk_intf(char (&out)[HAL_BRX_PORT_NAME_LEN], uint32_t local_port)
{
    snprintf(out, sizeof(out), "xe%u", local_port);
}

}  // namespace

extern "C" {

// Fills the cache entry of one local port from two register reads: PTYS for the speeds, PMLP for
// the module and lanes. A failed read or a port beyond the tables returns 0. An unmapped port and
// a module already cached return 1 without filling the layout, so a return of 1 does not mean that
// the entry is valid.
uint8_t hal_brx_port_self_init_cache(hal_brx_port_info_entry *port, struct hal_brx_device *device,
                                     uint8_t swid)
{
    const uint32_t lp = port->local_port;
    // The register carries the local port in two fields, eight low bits and two high bits: local
    // port 258 is sent as low 2 and msb 1.
    const uint8_t lp_low = (uint8_t)(lp & 0xFF);
    const uint8_t lp_msb = (uint8_t)((lp >> 8) & 0x3);
    hal_brx_port_lane_cache_entry *e = cache_entry(lp);
    if (!e) {
        HAL_BRX_ERR("ERR local_port %u beyond the port tables (%u)", lp, hal_brx_port_tables_len());
        return 0;
    }
    const uint8_t dev_id = hal_brx_device_id_get(device);

    kqd_reg_ptys_t ptys{};
    kqd_status_t st = hal_brx::ptys_get(lp, dev_id, swid, ptys);
    if (st != KQD_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed in PTYS get %s, local_port = %u", kqd_status_str(st), lp_low);
        return 0;
    }
    e->init_speed = hal_brx::ptys_speed_bitmap(ptys);

    kqd_reg_pmlp_t pmlp{};
    pmlp.local_port = lp_low;
    pmlp.lp_msb = lp_msb;
    kqd_reg_meta_t meta = hal_brx::reg_get_meta(dev_id, swid);
    st = kqd_access_reg_pmlp(&pmlp, &meta, 1, nullptr, nullptr);
    if (st != KQD_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed in PMLP get error: %s, local_port = %u\n", kqd_status_str(st), lp_low);
        return 0;
    }
    // Width 0 means no lanes are mapped to this local port. That is a normal state, so the port is
    // flagged and the call succeeds.
    if (pmlp.width == 0) {
        port->unmapped = 1;
        HAL_BRX_INFO("Skipping %s for local_port = %u, lp_msb = %u", __func__, lp, lp_msb);
        return 1;
    }
    // Modules count from 0 and labels from 1, so module 4 is looked up as label 5. The first local
    // port to reach a module owns its entry; another local port on the same module, as after a
    // breakout, is skipped.
    if (hal_brx_port_lane_cache_exists(pmlp.slot[0], (uint8_t)(pmlp.module[0] + 1))) {
        HAL_BRX_INFO("Port cache exists. Skipping %s for local_port = %u, lp_msb = %u", __func__, lp,
                  lp_msb);
        return 1;
    }

    e->label_port = (uint8_t)(pmlp.module[0] + 1);
    e->swid = swid;
    e->device = device;
    e->unit = device->unit;
    set_sdk_intf(e->sdk_intf, lp);
    e->mode = swid == HAL_BRX_PORT_SWID_STACKING ? 1 : 0;
    e->mapping_mode = 1;
    e->module = pmlp.module[0];
    e->local_port = (uint16_t)lp;
    e->slot = pmlp.slot[0];
    e->width = pmlp.width;
    e->def_width = pmlp.width;
    e->use_rx_tx = pmlp.diff_rx_tx;
    e->lane_bmap = 0;
    // The lane arrays hold HAL_BRX_PORT_MAX_LANES entries, so a larger width from the register
    // must not drive the loop past them.
    const uint32_t lanes = std::min<uint32_t>(pmlp.width, HAL_BRX_PORT_MAX_LANES);
    for (uint32_t i = 0; i < lanes; i++) {
        // Lanes 0 to 3 add up to bitmap 0x0F. The bitmap was cleared above because this only sets
        // bits.
        e->lane_bmap |= lane_bit(pmlp.lane[i]);
        e->lane_module[i] = pmlp.module[i];
        e->lane[i] = pmlp.lane[i];
        e->rx_lane[i] = pmlp.diff_rx_tx ? pmlp.rx_lane[i] : 0;
    }
    // The number and the valid flag are set once the layout is complete; readers such as
    // hal_brx_port_copy_data_from_cache take nothing from an entry that is not valid. The index
    // call takes the zero-based position, hence lp - 1.
    e->cached_local_port = lp;
    e->valid = 1;
    hal_brx_port_lane_cache_indexed(lp - 1);
    return 1;
}

// Copies the cached layout into the port record, found by port->local_port, which the caller must
// have set. Without a valid entry the record stays untouched, and only a debug line tells of it.
void hal_brx_port_copy_data_from_cache(hal_brx_port_info_entry *port)
{
    const hal_brx_port_lane_cache_entry *e = cache_entry(port->local_port);
    if (!e || !e->valid) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [swp%d] : cache not valid ", port->label_port);
        return;
    }
    port->init_speed = e->init_speed;
    port->device = e->device;
    port->unit = e->unit;
    port->label_port = e->label_port;
    port->swid = e->swid;
    set_sdk_intf(port->sdk_intf, port->local_port);
    port->mode = e->mode;
    port->mapping_mode = e->mapping_mode;
    port->module = e->module;
    port->slot = e->slot;
    port->width = e->width;
    port->def_width = e->def_width;
    port->use_rx_tx = e->use_rx_tx;
    port->lane_bmap = e->lane_bmap;
    // Only the lanes in use are copied, at most eight; later elements of the port's arrays keep
    // their earlier values.
    const size_t lanes = std::min<size_t>(e->width, HAL_BRX_PORT_MAX_LANES);
    memcpy(port->lane_module, e->lane_module, lanes);
    memcpy(port->lane, e->lane, lanes);
    memcpy(port->rx_lane, e->rx_lane, lanes);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [swp%d] :  copied cache to port", port->label_port);
}

// Sets up a port from the cache and gives an unsplit one its MAC. Every path returns 1, also for a
// null or disabled port, so the result says nothing about whether the port was set up.
uint8_t hal_brx_port_self_init(hal_brx_port_info_entry *port)
{
    if (!port) {
        return 1;
    }
    const hal_brx_port_lane_cache_entry *e = cache_entry(port->local_port);
    const uint32_t cached_lp = e ? e->cached_local_port : 0;
    if (hal_brx_ports_conf_enabled((int32_t)cached_lp - 1) == 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "-SKIPPING self_init since port %d is disabled-", e ? e->label_port : 0);
        return 1;
    }
    hal_port_conf(port->local_port - 1);
    hal_brx_port_copy_data_from_cache(port);
    // A count of 1 means unsplit, named "swp<label>". The copy above must come first, since it
    // supplies label_port. Ports with a higher count get their names and MACs per subport in
    // hal_brx_port_self_split.
    if (ports_conf_tab[cached_lp - 1] == 1) {
        char name[HAL_BRX_PORT_NAME_LEN];
        snprintf(name, sizeof(name), "swp%d", port->label_port);
        // A MAC the interface will not take is traced where the command fails.
        hal_brx::dropped(hal_brx_port_set_mac(name, port->local_port - 1), hal_brx::why::logged);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "--------self_init : port dump--------");
    hal_brx_port_debug_dump(port);
    return 1;
}

// Breaks a port out into the number of subports in ports_conf_tab, spreading its lanes evenly or
// by the configured width. Returns 0 when the count or width is refused or no subport layout is
// found; a disabled port returns 1 with nothing done. port_list may be null, in which case no
// speeds are recorded.
uint8_t hal_brx_port_self_split(hal_brx_port_info_entry *port, struct hal_brx_device *device,
                                void *port_list)
{
    auto *port_cfg = static_cast<hal_brx_device_port_config *>(port_list);
    const uint32_t lp = port->local_port;
    const hal_brx_port_lane_cache_entry *e = cache_entry(lp);
    if (!e) {
        HAL_BRX_ERR("ERR local_port %u beyond the port tables (%u)", lp, hal_brx_port_tables_len());
        return 0;
    }
    const uint32_t n = ports_conf_tab[lp - 1];
    if (n == 0) {
        /* a disabled port has no layout to break out */
        return 1;
    }
    // Default lanes per subport: a port of 8 lanes split 4 ways gives 2 each. The zero count has
    // already returned, so the division is defined.
    uint32_t w = port->def_width / n;
    uint8_t result = 1;

    if (n == 1) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "no split for local_port %d label port %d", lp, port->label_port);
    } else if (n != 2 && n != 4 && n != 8) {
        /* validation refuses such a count; never break out a layout the chip cannot make */
        HAL_BRX_ERR("ERR Invalid port split: %d configured for swp%d", (int)n, port->label_port);
        return 0;
    } else {
        // Configured lanes per subport, 0 for the default. On an 8-lane port split 4 ways, width 4
        // needs 16 lanes and is refused, while width 1 is accepted and leaves 4 lanes unused.
        // Width 3 split 2 ways fits in 8 but fails the next test.
        const uint32_t c = ports_width_tab[lp - 1];
        if (c == 0) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : User set width is default", port->linux_intf);
        } else if (c * n > port->def_width) {
            HAL_BRX_ERR("ERR Total configured lanes(width x split): %d exceeds max port width %d for swp%d",
                     (int)(c * n), port->def_width, port->label_port);
            return 0;
        } else if (c != 1 && c != 2 && c != 4 && c != 8) {
            HAL_BRX_ERR("ERR Invalid port width: %d configured for swp%d", (int)c, port->label_port);
            return 0;
        } else {
            w = c;
        }

        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : check split for split %d local_port %d", port->linux_intf, (int)n,
                 lp);
        // Sized for the largest accepted split, 8. An element left at 0 names no local port, and
        // the loop below skips that subport.
        uint32_t sub_lp[HAL_BRX_PORT_MAX_LANES] = {};
        if (hal_brx_port_split_info_get(e, n, w, sub_lp) != 1) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : split_info get failed", port->linux_intf);
            result = 0;
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] :  split_info success dump split = %d", port->linux_intf, (int)n);
            for (uint32_t i = 0; i < n; i++) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] :  i = %d log port = %d ", port->linux_intf, (int)i,
                         (int)sub_lp[i]);
            }

            /* The parent is usually subport 0 itself and is rewritten in the
             * loop: take what the subports inherit from it first. */
            const hal_brx_port_info_entry parent = *port;

            for (uint32_t i = 0; i < n; i++) {
                // sub_lp holds local ports, counted from 1, while the device's port lookup takes
                // the number counted from 0.
                hal_brx_port_info_entry *s =
                    sub_lp[i] ? hal_brx_device_port_get(device, sub_lp[i] - 1) : nullptr;
                if (!s) {
                    continue;
                }
                s->swid = parent.swid;
                set_sdk_intf(s->sdk_intf, s->local_port);
                s->mode = parent.mode;
                s->device = device;
                s->unit = device->unit;
                s->init_speed = parent.init_speed;
                s->label_port = parent.label_port;
                s->mapping_mode = 1;
                s->module = parent.module;
                s->slot = parent.slot;
                s->width = (uint8_t)w;
                s->use_rx_tx = parent.use_rx_tx;
                // Cleared first because the lane loop only sets bits and fills the first w
                // elements. When the subport is the parent's own record, the wide port's values
                // would otherwise remain.
                s->lane_bmap = 0;
                memset(s->lane_module, 0, sizeof(s->lane_module));
                memset(s->rx_lane, 0, sizeof(s->rx_lane));
                for (uint32_t j = 0; j < w && j < HAL_BRX_PORT_MAX_LANES; j++) {
                    // Subport i takes the w lanes starting at i * w: with w = 2, subport 3 gets
                    // lanes 6 and 7 and bitmap 0xC0.
                    const uint8_t k = (uint8_t)(j + i * w);
                    s->lane_bmap |= lane_bit(k);
                    s->lane_module[j] = parent.module;
                    s->lane[j] = k;
                    /* the receive lane paired with transmit lane k: each
                     * subport has its own, as it has its own transmit lanes */
                    s->rx_lane[j] = k < HAL_BRX_PORT_MAX_LANES ? parent.rx_lane[k] : 0;
                }
                // The array is indexed by local port less one, so both ends are checked before the
                // write.
                if (port_cfg && s->local_port >= 1 && s->local_port <= hal_num_ports_max) {
                    port_cfg[s->local_port - 1].speed = parent.init_speed;
                }
                hal_port_conf(s->local_port - 1);
                HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "--------self_split : port dump--------");
                hal_brx_port_debug_dump(s);
                char name[HAL_BRX_PORT_NAME_LEN];
                // Subports count from 0, so label 5 split two ways gives "swp5s0" and "swp5s1".
                snprintf(name, sizeof(name), "swp%ds%d", parent.label_port, (int)i);
                hal_brx::dropped(hal_brx_port_set_mac(name, s->local_port - 1), hal_brx::why::logged);
            }
        }
    }
    // Reached by an unsplit port, by a finished breakout and also when no subport layout was
    // found; the early returns above bypass it.
    hal_port_conf(lp - 1);
    return result;
}

// Writes the port's state to the platform debug log and changes nothing. A null port is ignored,
// and a local port beyond the tables shows cache 0.
void hal_brx_port_debug_dump(const hal_brx_port_info_entry *port)
{
    if (!port) {
        return;
    }
    const hal_brx_port_lane_cache_entry *e = cache_entry(port->local_port);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "device %p", (void *)port->device);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "local port %d def width %d intf %s unit %d sdk intf %s cache %d", port->local_port,
             port->def_width, port->linux_intf, port->unit, port->sdk_intf, e ? e->valid : 0);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "mapping mode %d mod port %d slot %d width %d lane bmap 0x%x", port->mapping_mode,
             port->module, port->slot, port->width, port->lane_bmap);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "label %d  mode %d swid %d speed 0x%x auto neg %d", port->label_port, port->mode,
             port->swid, port->init_speed, port->autoneg);
    // All eight positions are printed whatever the width, so those past port->width do not
    // describe lanes in use.
    for (int i = 0; i < HAL_BRX_PORT_MAX_LANES; i++) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "lane %d lane %d  module %d use_rx_tx %d", i, port->lane[i], port->lane_module[i],
                 port->use_rx_tx);
    }
}

}  // extern "C"
