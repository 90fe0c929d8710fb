// Operations-slot rows of the statistics module: the statistics devices, the
// poll and the statistics shows.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_brx_stats_counter_set;
}
// The four counters (received bytes, packets, transmitted bytes, packets) of
// the statistics device of ifindex as the last poll left them: 0; -1 with an
// all-zero set for an ifindex without a device.  Reads nothing from the SDK.
HAL_BRX_BACKEND_SLOT_ROW(15, virt_port_stats_get,
                         int32_t (*)(hal_brx_backend *handle, int32_t ifindex, hal_brx_stats_counter_set *set));
// Accepted and ignored: the daemon's statistics sync and interval calls.
HAL_BRX_BACKEND_SLOT_ROW(77, stat_bridge_sync_done, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(78, stat_l3if_sync_start, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(79, stat_l3if_sync_done, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(80, stat_l3if_sync_update, void (*)(hal_brx_backend *handle, uint32_t arg, void *ptr));
// One step of the periodic poll: every 100 calls a walk over the listed
// interfaces starts; each call reads at most 101 of them from the SDK into
// their devices and tells the daemon (hal_stat_port_set).
HAL_BRX_BACKEND_SLOT_ROW(81, stat_poll, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(82, stat_poll_intv_change, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(83, stat_virt_dev_hw_poll_intv_change,
                         void (*)(hal_brx_backend *handle, uint32_t interval));
HAL_BRX_BACKEND_SLOT_ROW(84, stat_dump, void (*)(hal_brx_backend *handle, void *arg));
HAL_BRX_BACKEND_SLOT_ROW(85, stat_vlan_fill, void (*)(hal_brx_backend *handle, uint32_t arg, void *ptr));
// The VLAN and VXLAN statistics shows into out, and their clear actions
// (out takes the actions' reply).
HAL_BRX_BACKEND_SLOT_ROW(86, stat_vlan_show, void (*)(hal_brx_backend *handle, FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(87, stat_vxlan_show, void (*)(hal_brx_backend *handle, FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(88, stat_vlan_clear, void (*)(hal_brx_backend *handle, FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(89, stat_vxlan_clear, void (*)(hal_brx_backend *handle, FILE *out));
// The counter usage table and the interface list of the poll, into out.
HAL_BRX_BACKEND_SLOT_ROW(90, stat_info_dump, void (*)(hal_brx_backend *handle, FILE *out));
HAL_BRX_BACKEND_SLOT_ROW_SECOND(105, stat_dump, void (*)(hal_brx_backend *handle, void *arg));
