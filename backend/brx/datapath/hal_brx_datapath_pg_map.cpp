// Priority-group and traffic-class maps (see hal_brx_datapath_pg_map.h).
#include "hal_brx_datapath_pg_map.h"

#include <array>

#include <hal_datapath_port.h>
#include <kq_api_cos.h>
#include <kq_api_cos_buffer.h>

#include "hal_brx_datapath_qos.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

namespace {

// The default map is shown once per process, for the first plain port.
uint8_t default_map_log = 1;

// A count of zero or less gives false without touching items, so an unset list can be passed.
bool in_list(const hal_int_list &l, int32_t v)
{
    for (int32_t i = 0; i < l.count; ++i)
        if (l.items[i] == v)
            return true;
    return false;
}

// Guards the indexing of the 15-entry map arrays: 0 to 14 pass, while 15 and negative values are
// logged and the caller skips that entry.
bool prio_in_map(int32_t s)
{
    if (s >= 0 && s < HAL_BRX_PG_MAP_PRIOS)
        return true;
    HAL_BRX_WARN("WARN switch priority %d greater than max value %d", s, HAL_BRX_PG_MAP_PRIOS);
    return false;
}

} // namespace

HAL_BRX_RESET_TO_START(default_map_log);

extern "C" {

int32_t get_pfc_pg_id(const hal_int_list *pfc, const hal_sh_priority_group_info *pgs)
{
    if (!pfc || !pgs || pfc->count <= 0 || !pfc->items)
        return -1;
    const int32_t first = pfc->items[0];
    // A missing group array counts as zero groups, so the search below finds every id free and
    // returns 0.
    const int32_t groups = pgs->pgs ? pgs->pg_count : 0;
    uint32_t used = 0;
    for (int32_t i = 0; i < groups; ++i) {
        const int32_t id = pgs->pgs[i].id;
        // The id becomes a shift count, and a shift by a negative amount or by 32 and more is
        // undefined, so such a group is left out of the mask.
        if (id < 0 || id >= HAL_BRX_PG_ID_MASK_BITS) {
            HAL_BRX_WARN("WARN priority group PG ID %d is larger than the PG ID mask size %d", id,
                         HAL_BRX_PG_ID_MASK_BITS);
            continue;
        }
        used |= 1u << id;
    }
    int32_t n = -1;
    // Finds the lowest clear bit: with ids 0, 1 and 3 in use the mask is 0b1011 and n becomes 2.
    // It stays -1 when all 32 bits are set.
    for (int32_t i = 0; i < HAL_BRX_PG_ID_MASK_BITS && n < 0; ++i)
        if (!(used & (1u << i)))
            n = i;
    // A free id above 7 is not accepted. With 0 to 7 all taken n is 8, and the choice falls
    // through to the existing groups.
    if (n >= 0 && n <= 7)
        return n;
    // A group without switch priorities can be taken over without mixing PFC traffic with
    // priorities configured for it.
    for (int32_t i = 0; i < groups; ++i)
        if (pgs->pgs[i].cos_list.count == 0)
            return pgs->pgs[i].id;
    // The last resort shares a group that already carries traffic. Only the first PFC priority is
    // looked up here, yet _pri_group_map_set then moves the whole PFC list into the group found.
    for (int32_t i = 0; i < groups; ++i)
        if (in_list(pgs->pgs[i].cos_list, first))
            return pgs->pgs[i].id;
    return -1;
}

void _pri_group_map_print(hal_brx_backend *backend, int32_t hal_port)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_WARN("WARN Unable to fetch port_info for hal_port %d", hal_port);
        return;
    }
    std::array<uint8_t, KQ_COS_PRIO_COUNT> prios{}, pgs{};
    // Passed by address, so it goes in as the capacity of both arrays and is used afterwards as
    // the number of entries to log.
    uint32_t count = KQ_COS_PRIO_COUNT;
    const kq_status_t st = kq_api_cos_port_prio_buff_map_get(brx_handle, port->lid, prios.data(), pgs.data(), &count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get switch-priority to priority-group mapping failed for BRX port 0x%x. rv:%s", port->lid,
                     kq_status_str(st));
        return;
    }
    for (uint32_t i = 0; i < count && i < HAL_BRX_PG_MAP_PRIOS; ++i)
        HAL_BRX_INFO("switch priority %d: PG id %d", prios[i], pgs[i]);
}

// Builds the map in layers: zeros first, then the configured groups, then the PFC group on top.
// The finished table goes to the SDK in one call.
uint32_t _pri_group_map_set(hal_brx_backend *backend, int32_t hal_port, void *record, hal_sh_priority_group_info *pgs)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_WARN("WARN Unable to fetch port_info for hal_port %d", hal_port);
        return HAL_SH_DP_FAIL;
    }
    const auto *fc = static_cast<const hal_datapath_port_fc *>(record);
    // The zero fill matters: a switch priority that no group lists ends up in priority group 0.
    std::array<uint8_t, HAL_BRX_PG_MAP_PRIOS> prios{}, map{};
    for (uint8_t s = 0; s < HAL_BRX_PG_MAP_PRIOS; ++s)
        prios[s] = s;
    bool special = false;
    // Link pause stops the whole link rather than single priorities, so the groups are ignored and
    // the zero-filled map is sent as it is.
    if (fc && (fc->flags & HAL_DP_FC_LINK_PAUSE) && fc->tx_enable) {
        HAL_BRX_INFO("hal port %d setting all cos values to link pause control pg ID %d", hal_port, 0);
        special = true;
    } else {
        const int32_t groups = pgs && pgs->pgs ? pgs->pg_count : 0;
        // When two groups list the same switch priority, the later group wins because it
        // overwrites the entry.
        for (int32_t i = 0; i < groups; ++i) {
            const hal_int_list &l = pgs->pgs[i].cos_list;
            for (int32_t k = 0; k < l.count; ++k)
                if (prio_in_map(l.items[k]))
                    map[l.items[k]] = static_cast<uint8_t>(pgs->pgs[i].id);
        }
        // Runs after the group loop so that PFC priorities override their configured group. With
        // group 0 listing 0-7, group 1 listing 8 and a PFC list of 3 and 4, the free id is 2, and
        // map[3] and map[4] change from 0 to 2.
        if (fc && (fc->flags & HAL_DP_FC_PFC) && fc->tx_enable) {
            special = true;
            const int32_t pfc_pg = get_pfc_pg_id(&fc->pfc_list, pgs);
            if (pfc_pg < 0) {
                // No group can be lossless: the configured groups stay.
                HAL_BRX_ERR("ERR hal port %d: no priority group for the PFC priorities, configured groups kept",
                            hal_port);
            } else {
                for (int32_t k = 0; k < fc->pfc_list.count; ++k)
                    if (prio_in_map(fc->pfc_list.items[k]))
                        map[fc->pfc_list.items[k]] = static_cast<uint8_t>(pfc_pg);
            }
        }
    }
    // All 15 entries are written on each call, so priorities moved by an earlier configuration are
    // put back without a separate delete.
    const kq_status_t st = kq_api_cos_port_prio_buff_map_set(brx_handle, KQ_ACCESS_CMD_SET, port->lid, prios.data(),
                                                             map.data(), HAL_BRX_PG_MAP_PRIOS);
    HAL_BRX_SDK_TRACE(cos_port_prio_buff_map_set, KQ_ACCESS_CMD_SET, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN set switch-priority to priority-group mapping failed for BRX port 0x%x. rv: %s", port->lid,
                     kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    // Ports with link pause or PFC transmit do not use up the one-time log. The print reads the
    // map back from the SDK, so it has to follow the successful set.
    if (!special && default_map_log) {
        HAL_BRX_INFO("default priority group map set:");
        _pri_group_map_print(backend, hal_port);
        default_map_log = 0;
    }
    return HAL_SH_DP_OK;
}

uint32_t _hal_brx_priority_group_map_set(hal_brx_backend *backend, int32_t hal_port, void *record,
                                         hal_sh_priority_group_info *pgs)
{
    if (hal_port == -1)
        return HAL_SH_DP_OK;
    return _pri_group_map_set(backend, hal_port, record, pgs);
}

uint32_t _hal_brx_cos_map_set(hal_brx_backend *backend, int32_t hal_port, hal_sh_port_queue_map *map)
{
    if (hal_port == -1)
        return HAL_SH_DP_OK;
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port || !map) {
        HAL_BRX_ERR("ERR Unable to fetch port_info for hal_port %d", hal_port);
        return HAL_SH_DP_FAIL;
    }
    uint32_t lid = 0;
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, nullptr, &lid))
        return rv;
    // Each priority is its own SDK call and the first failure returns, so the priorities before it
    // keep their new traffic class.
    for (uint8_t s = 0; s < HAL_BRX_PG_MAP_PRIOS; ++s) {
        const kq_status_t st = kq_api_cos_port_tc_prio_map_set(brx_handle, KQ_ACCESS_CMD_ADD, lid, s,
                                                               static_cast<uint8_t>(map->uc_queue[s]));
        HAL_BRX_SDK_TRACE(cos_port_tc_prio_map_set, KQ_ACCESS_CMD_ADD, st);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN SP->TC mapping for hal port %d returned %s", hal_port, kq_status_str(st));
            return HAL_SH_DP_FAIL;
        }
    }
    return HAL_SH_DP_OK;
}

uint32_t _hal_brx_tc_mcaware_set(hal_brx_backend *backend, int32_t hal_port, uint8_t mode)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR Unable to fetch port_info for hal_port %d", hal_port);
        return HAL_SH_DP_FAIL;
    }
    uint32_t lid = 0;
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, "MC Aware", &lid))
        return rv;
    uint8_t current = 0;
    const kq_status_t gst = kq_api_cos_port_tc_mcaware_get(brx_handle, lid, &current);
    // A failed read counts as mode 0: a request for 0 then returns without a set, while a request
    // for another mode still reaches the SDK.
    if (gst != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get mcaware mode for hal port %d returned %s", hal_port, kq_status_str(gst));
        current = 0;
    }
    // Skipping an unchanged mode matters because a set may reconfigure the buffers of traffic
    // classes 8-15 on a port in use.
    if (current == mode)
        return HAL_SH_DP_OK;
    HAL_BRX_INFO("Setting mcaware to %s on hal_port %d. This might reconfigure buffers for ePort.TC[8-15]",
                 mode ? "true" : "false", hal_port);
    const kq_status_t st = kq_api_cos_port_tc_mcaware_set(brx_handle, lid, mode);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN set mcaware mode for hal port %d returned %s", hal_port, kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    return HAL_SH_DP_OK;
}

} // extern "C"
