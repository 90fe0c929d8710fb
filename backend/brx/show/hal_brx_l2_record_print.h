// Record printers of the layer-2 and bond tables: bonds and their members,
// vFID maps, learned layer-3 MACs, spanning-tree groups, bridges with their
// VPN ids, an interface's bridge-VLAN membership and the bridge counter
// bindings.  A record printer takes (record, output, indent, running byte
// total or NULL) and adds its own record's size to the total first.
#pragma once

#include <cstdint>

#include <hal_if.h>
#include <zof.h>

#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l2/hal_brx_l2_fdb.h"
#include "stats/hal_brx_stat.h"

struct hal_brx_l2_mac_table_entry;

extern "C" {

void hal_brx_bond_info_entry_print(const hal_brx_bond_info_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total);
void hal_brx_bond_member_entry_print(const hal_brx_bond_member_entry *member, zof_out *out, uint32_t indent,
                                     uint64_t *total);
void hal_brx_l2_mac_table_entry_print(const hal_brx_l2_mac_table_entry *entry, zof_out *out, uint32_t indent,
                                      uint64_t *total);
void hal_brx_vfid_entry_print(const hal_brx_vfid_entry *entry, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_bridge_vlan_vfid_print(const hal_brx_bridge_vlan_vfid *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total);
void hal_brx_vlan_learned_l3mac_entry_print(const hal_brx_vlan_learned_l3mac_entry *entry, zof_out *out,
                                            uint32_t indent, uint64_t *total);
void hal_brx_vlan_stg_mapping_entry_info_print(const hal_brx_vlan_stg_mapping_entry *entry, zof_out *out,
                                               uint32_t indent, uint64_t *total);
void hal_brx_vlan_stg_mapping_entry_print(const hal_brx_vlan_stg_mapping_entry *entry, zof_out *out,
                                          uint32_t indent, uint64_t *total);
void hal_brx_bridge_info_entry_print(const hal_brx_bridge_info_entry *entry, zof_out *out, uint32_t indent,
                                     uint64_t *total);
void hal_brx_bridge_vpn_info_entry_print(const uint32_t *vpn_id, zof_out *out, uint32_t indent);
void hal_brx_bridge_vlan_info_print(const hal_bridge_vlan_info *info, zof_out *out, uint32_t indent);
void hal_brx_stats_bridge_vfid_entry_zof_print(const hal_brx_stats_counter_entry *entry, zof_out *out,
                                               uint32_t indent);

} // extern "C"

namespace hal_brx::show {

// VLAN ids below 4096 only: a bitmap is read as 64 words of 64 bits, VLAN v
// being bit v % 64 of word v / 64.
inline constexpr uint32_t k_vlan_bitmap_words = 64;
inline constexpr uint32_t k_vlan_bitmap_bits = k_vlan_bitmap_words * 64;

// The first set bit at start or above, or not_found.
uint32_t next_set_bit(const uint64_t *words, uint32_t not_found, uint32_t start);
// The first 4096 bits of a byte bitmap of nbits bits (bit v in byte v / 8),
// as 64 words; bits the bitmap does not have read as clear.
void vlan_words_of(const uint8_t *bits, int32_t nbits, uint64_t (&words)[k_vlan_bitmap_words]);
// One line per VLAN set, ascending: fmt gets the VLAN id.
void vlan_lines_print(const uint64_t *words, zof_out *out, uint32_t indent, const char *fmt);

} // namespace hal_brx::show
