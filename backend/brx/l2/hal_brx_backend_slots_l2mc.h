// Operations-slot rows of layer-2 multicast.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_mdb_grp;
struct hal_mdb_vlan;
}
// The SDK block's layer-2 multicast group maximum (reported, not enforced).
HAL_BRX_BACKEND_SLOT_ROW(170, l2mc_max_get, uint32_t (*)(hal_brx_backend *handle));
// Programs the group's multicast MAC in the VLAN's vFID with the union of the
// ports of every group on that MAC and the router ports, by difference
// against the SDK's entry (a container bound to a multicast-MAC group when a
// VXLAN tunnel is a member).  Link-local groups are not programmed.  1 done
// or nothing to do; 0 failed (logged).
HAL_BRX_BACKEND_SLOT_ROW(171, l2mc_group_add,
                         bool (*)(hal_brx_backend *handle, hal_mdb_vlan *mdb_vlan, hal_mdb_grp *grp));
// Removes the group's entry, or reprograms it while another group of the
// VLAN shares the MAC; an entry already gone is done.  1/0.
HAL_BRX_BACKEND_SLOT_ROW(172, l2mc_group_del,
                         bool (*)(hal_brx_backend *handle, hal_mdb_vlan *mdb_vlan, hal_mdb_grp *grp));
// The router ports of each VLAN they serve become its unregistered-multicast
// prune container (flood when pruning is off or not asked); stops at the
// first VLAN that fails.  1 when every VLAN was programmed.
HAL_BRX_BACKEND_SLOT_ROW(173, l2mc_update_rport, bool (*)(hal_brx_backend *handle, hal_mdb_vlan *mdb_vlan));
// Sets every bridge vFID to the platform's flood or prune choice (force 0:
// only the flood types whose SDK mode differs).  1.
HAL_BRX_BACKEND_SLOT_ROW(174, l2mc_update_flood_mode, uint8_t (*)(hal_brx_backend *handle, uint8_t force));
// Writes the SDK's unregistered-multicast mode (and prune container) of
// every bridge VLAN.
HAL_BRX_BACKEND_SLOT_ROW(175, unreg_mc_hw_dump, void (*)(hal_brx_backend *handle, std::FILE *out));
// Whether unregistered IPv4 / IPv6 multicast may be pruned.
HAL_BRX_BACKEND_SLOT_ROW(176, unreg_v4_mc_prune_enabled, bool (*)(void));
HAL_BRX_BACKEND_SLOT_ROW(177, unreg_v6_mc_prune_enabled, bool (*)(void));
