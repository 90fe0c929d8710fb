// Operations-slot rows of IP multicast routes.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_if_key;
struct hal_mroute;
}
// Nothing to add: 1.
HAL_BRX_BACKEND_SLOT_ROW(191, l3mc_add_defaults, uint8_t (*)(hal_brx_backend *handle));
// Puts the mroute into hardware egressing through a shared multicast
// container.  A route that may not go to hardware answers true and stays
// in software; an installed one answers true unchanged.  False on failure
// (the route keeps no backend data).
HAL_BRX_BACKEND_SLOT_ROW(192, l3mc_group_add, bool (*)(hal_brx_backend *handle, hal_mroute *mroute));
// Takes an installed mroute out of hardware and releases its container; true
// for a route not installed.
HAL_BRX_BACKEND_SLOT_ROW(193, l3mc_group_del, bool (*)(hal_brx_backend *handle, hal_mroute *mroute));
// The incoming interface changed (prev_iif the one it was added with): a
// delete and, when add_allowed, an add; otherwise *deferred is set.
HAL_BRX_BACKEND_SLOT_ROW(194, l3mc_group_update,
                         bool (*)(hal_brx_backend *handle, void *unused, hal_mroute *mroute, const hal_if_key *prev_iif,
                                  uint8_t add_allowed, uint8_t *deferred));
// An output interface was added: the installed route moves to the container
// of its new egress set (or leaves hardware when an oif is now invalid).
HAL_BRX_BACKEND_SLOT_ROW(195, l3mc_update_port_add,
                         bool (*)(hal_brx_backend *handle, hal_mroute *mroute, const hal_if_key *port, void *unused,
                                  uint8_t *deferred));
// An output interface was removed: as 195; a route not installed is added
// when add_allowed (else *deferred is set).
HAL_BRX_BACKEND_SLOT_ROW(196, l3mc_update_port_del,
                         bool (*)(hal_brx_backend *handle, hal_mroute *mroute, const hal_if_key *port,
                                  uint8_t add_allowed, uint8_t *deferred));
// Nothing to do.
HAL_BRX_BACKEND_SLOT_ROW(197, l3mc_br_update, void (*)(hal_brx_backend *handle));
// The route's hardware state (installed, activity, flags, ingress RIF, container).
HAL_BRX_BACKEND_SLOT_ROW(198, l3mc_dump, void (*)(hal_brx_backend *handle, FILE *out, hal_mroute *mroute));
// Nothing to print.
HAL_BRX_BACKEND_SLOT_ROW(199, mroute_stats_dump, void (*)(hal_brx_backend *handle));
// Whether the port's RIF is in the route's container in hardware.
HAL_BRX_BACKEND_SLOT_ROW(200, l3mc_port_dump,
                         void (*)(hal_brx_backend *handle, FILE *out, hal_mroute *mroute, const hal_if_key *port));
// The multicast containers of the IP multicast routes.
HAL_BRX_BACKEND_SLOT_ROW(201, l3mc_backend_dump, void (*)(hal_brx_backend *handle, FILE *out));
// The IPv4 multicast route maximum; 0 without the module.
HAL_BRX_BACKEND_SLOT_ROW(202, l3mc_max_get, uint32_t (*)(hal_brx_backend *handle));
// Sets flag 0x2 of every installed mroute traffic hit since the last poll,
// clears it on every other.
HAL_BRX_BACKEND_SLOT_ROW(203, mroute_hit_bits_poll, void (*)(hal_brx_backend *handle));
// Traps unknown IP multicast of the table's VRF to the CPU when enable and IP
// multicast are both on, drops it otherwise; no call for a table without VRF.
HAL_BRX_BACKEND_SLOT_ROW(204, mroute_unknown_ipmc_enable,
                         void (*)(hal_brx_backend *handle, uint8_t enable, uint32_t table_id));
// Nothing to do.
HAL_BRX_BACKEND_SLOT_ROW(216, ipmc_stats_enable, void (*)(hal_brx_backend *handle));
// Underlay multicast tunnels are handled here: 1.
HAL_BRX_BACKEND_SLOT_ROW(237, get_l3mc_processed_underlay_mcast_tunnel_capability, uint8_t (*)(void));
// True when the installed route egresses to at least one underlay tunnel.
HAL_BRX_BACKEND_SLOT_ROW(238, l3mc_is_nve,
                         bool (*)(hal_brx_backend *handle, void *unused, hal_mroute *mroute));
