// Printers of the ACL family's backend records: the trap table rows, the
// flex ACL descriptors and interface-info cache, the ACL core's refcounted
// records (ranges, policers, PBS entries, mark tokens), the internal ACLs
// with their rules and rule descriptions, and the ACL module's internal ACL users
// (EVPN multihoming markers and filters, QinQ, adaptive-routing hash).
//
// Every printer takes (record, output, indent[, running total or NULL]) and
// writes whole lines with hal_brx_print_line; the rule printers read the
// rules' flow counters while they print, so a dump shows live counts, and a
// failed read is shown in place.
#pragma once

#include <cstdint>

#include <zof.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_flx_acl_private.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "core/hal_brx_module.h"

// A flex ACL table's backend, as the ACL engine keeps it.
using hal_brx_flx_acl_table_be = hal_brx_flx_table_be;

extern "C" {

// ---- trap table ----------------------------------------------------------------

// A row of "Backend Trap ID Table" and, when it has any, the keys of its
// user-defined attributes (at most the record's two key slots).
void hal_brx_trap_info_entry_print(const hal_brx_trap_info_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total);

// ---- flex ACL descriptors and the ACL core's records ----------------------------

// The first set bit at or after start and below size in a bitmap of 64-bit
// words (bit i in word i / 64), or size when there is none.  Bitmaps hold
// at most 4096 bits; bits past that are never reported.
int32_t hal_brx_flx_acl_bitmap_next_set(const uint64_t *words, int32_t size, int32_t start);

void hal_brx_flx_acl_region_desc_print(const hal_brx_flx_region_desc *desc, zof_out *out, uint32_t indent);
void hal_brx_flx_acl_table_backend_print(const hal_brx_flx_acl_table_be *table_be, zof_out *out, uint32_t indent);
void hal_brx_flx_acl_chain_backend_print(const hal_brx_flx_chain_be *chain_be, zof_out *out, uint32_t indent);
void hal_brx_flx_acl_chain_desc_print(const hal_brx_flx_chain_desc *desc, zof_out *out, uint32_t indent);
void hal_brx_flx_acl_ifinfo_user_entry_print(const hal_brx_flx_ifinfo_user *user, zof_out *out, uint32_t indent);
void hal_brx_flx_acl_ifinfo_cache_entry_print(const hal_brx_flx_ifinfo_cache_entry *entry, zof_out *out,
                                              uint32_t indent, uint64_t *total);
// The range, PBS and mark-token records print their header only; the
// policer prints one line with its drops and their change since the read
// before.  None of the four counts into the total.
void hal_brx_acl_l4_range_entry_print(const hal_brx_acl_l4_range_entry *entry, zof_out *out, uint32_t indent,
                                      uint64_t *total);
void hal_brx_acl_policer_entry_print(const hal_brx_acl_policer_entry *entry, zof_out *out, uint32_t indent,
                                     uint64_t *total);
void hal_brx_acl_pbs_entry_print(const hal_brx_acl_pbs_entry *entry, zof_out *out, uint32_t indent,
                                 uint64_t *total);
void hal_brx_acl_mark_token_entry_print(const hal_brx_acl_mark_token_entry *entry, zof_out *out, uint32_t indent,
                                        uint64_t *total);

// ---- internal ACLs ------------------------------------------------------------------

// A registered internal ACL ("Backend IACL Table"): configuration, ACL data,
// region and rules.  Each byte is counted once: the entry adds its size less
// its embedded configuration, the configuration its size and its name's
// length, each rule its own size; the data and region printers (of the
// records embedded in the entry) add nothing.
void hal_brx_flx_iacl_entry_print(const hal_brx_flx_iacl_entry *entry, zof_out *out, uint32_t indent,
                                  uint64_t *total);
void hal_brx_flx_iacl_config_entry_print(const hal_brx_flx_iacl_config *config, zof_out *out, uint32_t indent,
                                         uint64_t *total);
void hal_brx_flx_iacl_data_entry_print(const hal_brx_flx_iacl_data *data, zof_out *out, uint32_t indent,
                                       uint64_t *total);
void hal_brx_flx_iacl_region_entry_print(const hal_brx_flx_iacl_region *region, zof_out *out, uint32_t indent,
                                         uint64_t *total);
// A rule slot with its live counter; a failed read ends the rule there.
void hal_brx_flx_iacl_rule_entry_print(const hal_brx_flx_iacl_rule *rule, zof_out *out, uint32_t indent,
                                       uint64_t *total);
void hal_brx_flx_iacl_rule_setup_entry_print(const hal_brx_flx_iacl_rule_setup *setup, zof_out *out, uint32_t indent);
void hal_brx_flx_iacl_rule_key_setup_entry_print(const hal_brx_flx_iacl_key_setup *key, zof_out *out, uint32_t indent);
void hal_brx_flx_iacl_rule_action_setup_entry_print(const hal_brx_flx_iacl_action_setup *action, zof_out *out,
                                                   uint32_t indent);
void hal_brx_flx_iacl_rule_if_type_print(uint32_t if_type, zof_out *out, uint32_t indent);

// ---- the ACL module's internal ACL users ---------------------------------------------

// The ACL module's print operation: the seven user blocks of its data, each
// followed by an empty line.  Adds nothing to any total.
void hal_brx_acl_module_entry_print(hal_brx_module *acl_module, zof_out *out, uint32_t indent);

void hal_brx_evpn_mh_non_df_marker_entry_print(const hal_brx_evpn_mh_non_df_marker *marker, zof_out *out,
                                               uint32_t indent);
void hal_brx_evpn_mh_sph_marker_print(const hal_brx_flx_iacl_table *table, zof_out *out, uint32_t indent);
void hal_brx_evpn_mh_bum_match_print(const hal_brx_flx_iacl_table *table, zof_out *out, uint32_t indent);
void hal_brx_evpn_mh_es_peer_match_print(const hal_brx_flx_iacl_table *table, zof_out *out, uint32_t indent);
void hal_brx_l2_qinq_match_print(const hal_brx_l2_qinq_matcher *table, zof_out *out, uint32_t indent);
void hal_brx_l2_qinq_vni_match_print(const hal_brx_flx_iacl_table *table, zof_out *out, uint32_t indent);
void hal_brx_ar_packet_hash_print(const hal_brx_ar_packet_hash *hash, zof_out *out, uint32_t indent);

void hal_brx_evpn_mh_sph_marker_entry_print(const hal_brx_evpn_mh_sph_marker_entry *entry, zof_out *out,
                                            uint32_t indent);
void hal_brx_evpn_mh_bum_match_entry_print(const hal_brx_evpn_mh_bum_match_entry *entry, zof_out *out,
                                           uint32_t indent);
void hal_brx_evpn_mh_es_peer_match_entry_print(const hal_brx_evpn_mh_es_peer_match_entry *entry, zof_out *out,
                                               uint32_t indent);
void hal_brx_flx_l2_qinq_entry_print(const hal_brx_l2_qinq_match_entry *entry, zof_out *out, uint32_t indent);
void hal_brx_flx_l2_qinq_vni_entry_print(const hal_brx_l2_qinq_vni_match_entry *entry, zof_out *out,
                                         uint32_t indent);
void hal_brx_flx_ar_packet_hash_entry_print(const hal_brx_ar_packet_hash *hash, zof_out *out, uint32_t indent);

void hal_brx_flx_iacl_evpn_mh_entry_print(const hal_brx_flx_iacl_ref *ref, zof_out *out, uint32_t indent);
void hal_brx_flx_iacl_l2_qinq_entry_print(const hal_brx_flx_iacl_ref *ref, zof_out *out, uint32_t indent);
void hal_brx_flx_iacl_ar_entry_print(const hal_brx_flx_iacl_ref *ref, zof_out *out, uint32_t indent);

} // extern "C"
