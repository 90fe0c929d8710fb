// The record printers the backend tables' print callbacks hand their entries
// to.  Each takes (record, output, indent, running total or NULL), some also
// a flag before the output, writes whole lines with hal_brx_print_line and
// adds its own record's size to the total.  The callbacks themselves are
// declared beside the tables they serve.
#pragma once

#include <cstdint>

#include <zof.h>

#include "../hal_brx_acl.h"
#include "../hal_brx_bond.h"
#include "../hal_brx_ecmp.h"
#include "../hal_brx_flx_acl_private.h"
#include "../hal_brx_flx_iacl.h"
#include "../hal_brx_flx_span.h"
#include "../hal_brx_host_ifc.h"
#include "../hal_brx_if.h"
#include "../hal_brx_if_vport.h"
#include "../hal_brx_l2.h"
#include "../hal_brx_l2_bridge.h"
#include "../hal_brx_l2_fdb.h"
#include "../hal_brx_l2_stg.h"
#include "../hal_brx_l3.h"
#include "../hal_brx_l3_route.h"
#include "../hal_brx_nat.h"
#include "../hal_brx_nexthop.h"
#include "../hal_brx_rflx.h"
#include "../hal_brx_vpn.h"
#include "../utils/hal_brx_mc_container.h"
#include "hal_brx_if_record_print.h"
#include "hal_brx_l2_record_print.h"
#include "hal_brx_vpn_record_print.h"
#include "hal_brx_ecmp_print.h"
#include "hal_brx_l3_record_print.h"
#include "hal_brx_mc_container_print.h"

struct hal_brx_port_info_entry;

extern "C" {


// Host interface, ACLs, SPAN, internal ACLs, NAT and reflexive ACLs.
void hal_brx_trap_info_entry_print(const hal_brx_trap_info_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total);
void hal_brx_span_session_entry_print(const hal_brx_flx_span_session *session, zof_out *out, uint32_t indent,
                                      uint64_t *total);
void hal_brx_flx_acl_ifinfo_cache_entry_print(const hal_brx_flx_ifinfo_cache_entry *entry, zof_out *out,
                                              uint32_t indent, uint64_t *total);
void hal_brx_acl_l4_range_entry_print(const hal_brx_acl_l4_range_entry *entry, zof_out *out, uint32_t indent,
                                      uint64_t *total);
void hal_brx_acl_policer_entry_print(const hal_brx_acl_policer_entry *entry, zof_out *out, uint32_t indent,
                                     uint64_t *total);
void hal_brx_acl_pbs_entry_print(const hal_brx_acl_pbs_entry *entry, zof_out *out, uint32_t indent,
                                 uint64_t *total);
void hal_brx_acl_mark_token_entry_print(const hal_brx_acl_mark_token_entry *entry, zof_out *out, uint32_t indent,
                                        uint64_t *total);
void hal_brx_flx_iacl_entry_print(const hal_brx_flx_iacl_entry *entry, zof_out *out, uint32_t indent,
                                  uint64_t *total);
void hal_brx_nat_entry_print(const hal_brx_nat_entry *entry, uint8_t flag, zof_out *out, uint32_t indent,
                             uint64_t *total);
void hal_brx_nat_rule_entry_print(const hal_brx_nat_rule *rule, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_nat_config_rule_entry_print(const hal_brx_nat_config_rule *rule, zof_out *out, uint32_t indent,
                                         uint64_t *total);
void hal_brx_rflx_entry_print(const hal_brx_rflx_entry *entry, uint8_t flag, zof_out *out, uint32_t indent,
                              uint64_t *total);
void hal_brx_rflx_rule_entry_print(const hal_brx_rflx_rule *rule, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_rflx_config_rule_entry_print(const hal_brx_rflx_config_rule *rule, zof_out *out, uint32_t indent,
                                          uint64_t *total);

// Callbacks no table names: kept for the host, which may print these records.
void hal_brx_flx_acl_ifinfo_cache_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                           uint64_t *total);
void hal_brx_acl_l4_range_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                   uint64_t *total);
void hal_brx_acl_pbs_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                              uint64_t *total);
void hal_brx_acl_mark_token_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                     uint64_t *total);

} // extern "C"
