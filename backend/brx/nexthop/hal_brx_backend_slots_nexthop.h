// Operations-slot rows of next hops, ECMP and next-hop groups.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_if_key;
struct hal_l2_nexthop;
struct hal_l2_nhg;
struct hal_l3_nh;
struct hal_l3_nhg;
}

// ---- next hops and ECMP -----------------------------------------------------

// Next-hop objects are not kept apart from their routes: logged at
// information level, 1.
HAL_BRX_BACKEND_SLOT_ROW(50, nh_add, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(51, nh_update, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(52, nh_delete, uint8_t (*)(hal_brx_backend *handle));
// Next-hop groups are supported: 1.
HAL_BRX_BACKEND_SLOT_ROW(261, nhg_nexthop_get_capability, uint8_t (*)(void));
// Next hops per route: the weighted (UCMP) limit when weighted is 1 (0 until
// one is set), else the ECMP limit; the third argument is ignored.  0 without
// the next-hop module.
HAL_BRX_BACKEND_SLOT_ROW(297, next_hop_hw_size_get,
                         uint32_t (*)(hal_brx_backend *handle, uint8_t weighted, uint32_t unused));
// How many adaptive ECMP containers have pruned the interface; 0 for an
// unknown interface.
HAL_BRX_BACKEND_SLOT_ROW(316, get_ecmp_intf_prune_count,
                         uint32_t (*)(hal_brx_backend *handle, const hal_if_key *key));

// ---- next-hop groups --------------------------------------------------------

// Layer-2 next hops are not programmed apart from their groups: a debug
// line, 1 (slot 265 takes the next hop third).
HAL_BRX_BACKEND_SLOT_ROW(263, l2_nexthop_add, uint8_t (*)(hal_brx_backend *handle, hal_l2_nexthop *nh));
HAL_BRX_BACKEND_SLOT_ROW(264, l2_nexthop_delete, uint8_t (*)(hal_brx_backend *handle, hal_l2_nexthop *nh));
HAL_BRX_BACKEND_SLOT_ROW(265, l2_nexthop_update,
                         uint8_t (*)(hal_brx_backend *handle, void *unused, hal_l2_nexthop *nh));
// A layer-2 group's NVE-flood container of tunnel encapsulations: add
// (nothing for a group without members: 1), update (in place for the only
// user, else another container its MAC and interface users follow), delete
// (users flushed, container released).  1/0.
HAL_BRX_BACKEND_SLOT_ROW(266, l2_nhg_add, uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg));
HAL_BRX_BACKEND_SLOT_ROW(267, l2_nhg_update, uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg));
HAL_BRX_BACKEND_SLOT_ROW(268, l2_nhg_delete, uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg));
// Members are handled through their group: 0.
HAL_BRX_BACKEND_SLOT_ROW(269, l2_nhg_member_add,
                         uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg, void *member));
HAL_BRX_BACKEND_SLOT_ROW(270, l2_nhg_member_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg, void *member));
HAL_BRX_BACKEND_SLOT_ROW(271, l2_nhg_member_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg, void *member));
// Prints the group's backend record (with its users) when it has one.  1.
HAL_BRX_BACKEND_SLOT_ROW(272, l2_nhg_dump_backend_info,
                         uint8_t (*)(hal_brx_backend *handle, std::FILE *out, int indent, hal_l2_nhg *nhg));
// 1 when layer-2 groups with the same next hops may share a container.
HAL_BRX_BACKEND_SLOT_ROW(273, l2_nhg_global_shareable, uint8_t (*)(hal_brx_backend *handle));
// The SDK id of the group's container; 0 (logged) for an unknown or
// unprogrammed group.
HAL_BRX_BACKEND_SLOT_ROW(274, l2_ecmp_get_hw_nhg_id, uint32_t (*)(hal_brx_backend *handle, uint32_t nhg_id));
// Prints the container of every programmed layer-2 group.  1.
HAL_BRX_BACKEND_SLOT_ROW(275, l2_ecmp_dump_backend_info,
                         uint8_t (*)(hal_brx_backend *handle, std::FILE *out, int indent));
// Write a zero count.  1.
HAL_BRX_BACKEND_SLOT_ROW(276, l2_ecmp_get_rsrc_count, uint8_t (*)(hal_brx_backend *handle, std::FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(277, l2_ecmp_get_rsrc_max, uint8_t (*)(hal_brx_backend *handle, std::FILE *out));
// Layer-3 next hops are not programmed apart from their groups: a debug
// line, 1.
HAL_BRX_BACKEND_SLOT_ROW(278, l3_nexthop_add, uint8_t (*)(hal_brx_backend *handle, hal_l3_nh *nh));
HAL_BRX_BACKEND_SLOT_ROW(279, l3_nexthop_delete, uint8_t (*)(hal_brx_backend *handle, hal_l3_nh *nh));
HAL_BRX_BACKEND_SLOT_ROW(280, l3_nexthop_update, uint8_t (*)(hal_brx_backend *handle, hal_l3_nh *nh));
HAL_BRX_BACKEND_SLOT_ROW(281, l3_nexthop_compare, uint8_t (*)(hal_brx_backend *handle, hal_l3_nh *nh));
// A layer-3 group's weighted ECMP container: add (nothing for a group
// without members: 1), update (in place for the only user of a static
// container, else another container its routes move to), delete (deferred
// with flag 0x400 while routes use the group).  1/0; a group of more than 64
// members is refused with 0.
HAL_BRX_BACKEND_SLOT_ROW(282, l3_nhg_add, uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg));
HAL_BRX_BACKEND_SLOT_ROW(283, l3_nhg_update, uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg));
HAL_BRX_BACKEND_SLOT_ROW(284, l3_nhg_delete, uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg));
// Members are handled through their group: 0.
HAL_BRX_BACKEND_SLOT_ROW(285, l3_nhg_member_add,
                         uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg, void *member));
HAL_BRX_BACKEND_SLOT_ROW(286, l3_nhg_member_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg, void *member));
HAL_BRX_BACKEND_SLOT_ROW(287, l3_nhg_member_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg, void *member));
// Prints the group's backend record when it has one.  1.
HAL_BRX_BACKEND_SLOT_ROW(288, l3_nhg_dump_backend_info,
                         uint8_t (*)(hal_brx_backend *handle, std::FILE *out, int indent, hal_l3_nhg *nhg));
// Prints the container of every programmed layer-3 group.  1.
HAL_BRX_BACKEND_SLOT_ROW(289, l3_ecmp_dump_backend_info,
                         uint8_t (*)(hal_brx_backend *handle, std::FILE *out, int indent));
// 1 when layer-3 groups with the same next hops may share a container.
HAL_BRX_BACKEND_SLOT_ROW(290, l3_nhg_global_shareable, uint8_t (*)(hal_brx_backend *handle));
// Retries the deletion of every RIF that waits for it.  1.
HAL_BRX_BACKEND_SLOT_ROW(291, l3_nhg_post_cleanup, uint8_t (*)(hal_brx_backend *handle));
// Write a zero count.  1.
HAL_BRX_BACKEND_SLOT_ROW(292, l3_ecmp_get_rsrc_count, uint8_t (*)(hal_brx_backend *handle, std::FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(293, l3_ecmp_get_rsrc_max, uint8_t (*)(hal_brx_backend *handle, std::FILE *out));
