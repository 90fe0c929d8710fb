// Printers of the NAT instance and the reflexive-ACL instance: configuration,
// rule databases, each rule with its live and cached counters (read from the
// chip while printing; an unreadable counter shows 0), the config rules, and
// the flex ACL part.  Whole lines through hal_brx_print_line; children two
// columns deeper than their header.
#pragma once

#include <cstdint>

#include <hash_table.h>
#include <zof.h>

#include "acl_apps/hal_brx_nat.h"
#include "acl_apps/hal_brx_rflx.h"

extern "C" {

// ---- NAT -----------------------------------------------------------------------------

// The instance: "initialiased" with everything below it while NAT is
// initialised, else its header only.  detail is not read.
void hal_brx_nat_entry_print(const hal_brx_nat_entry *entry, uint8_t detail, zof_out *out, uint32_t indent,
                             uint64_t *total);
void hal_brx_nat_config_print(const hal_brx_nat_config *config, zof_out *out, uint32_t indent);
void hal_brx_nat_db_print(const hal_brx_nat_db *db, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_nat_rule_db_print(hash_table_t *rules, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_nat_config_rule_db_print(hash_table_t *rules, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_nat_rule_entry_print(const hal_brx_nat_rule *rule, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_nat_config_rule_entry_print(const hal_brx_nat_config_rule *rule, zof_out *out, uint32_t indent,
                                         uint64_t *total);
void hal_brx_nat_rule_data_print(const hal_brx_nat_rule_data *data, zof_out *out, uint32_t indent);
void hal_brx_nat_config_rule_data_print(const hal_brx_nat_config_rule_data *data, zof_out *out, uint32_t indent);
void hal_brx_flx_nat_entry_print(const hal_brx_flx_nat_entry *entry, zof_out *out, uint32_t indent);
void hal_brx_flx_nat_data_print(const hal_brx_flx_nat_data *data, zof_out *out, uint32_t indent);
void hal_brx_flx_snat_data_print(const hal_brx_flx_nat_acl *acl, zof_out *out, uint32_t indent);
void hal_brx_flx_dnat_data_print(const hal_brx_flx_nat_acl *acl, zof_out *out, uint32_t indent);
void hal_brx_flx_nat_acl_print(const hal_brx_flx_nat_acl *acl, zof_out *out, uint32_t indent);
void hal_brx_flx_nat_region_print(const hal_brx_flx_nat_region *region, zof_out *out, uint32_t indent);

// ---- reflexive ACLs ------------------------------------------------------------------
// The same lines with "rflx" labels; the instance and its config rules add
// nothing to the total, the configuration has no mode, config rules print
// counters 0 (they have none), and the flex data prints its header only.

void hal_brx_rflx_entry_print(const hal_brx_rflx_entry *entry, uint8_t detail, zof_out *out, uint32_t indent,
                              uint64_t *total);
void hal_brx_rflx_config_print(const hal_brx_rflx_config *config, zof_out *out, uint32_t indent);
void hal_brx_rflx_db_print(const hal_brx_rflx_db *db, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_rflx_rule_db_print(hash_table_t *rules, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_rflx_config_rule_db_print(hash_table_t *rules, zof_out *out, uint32_t indent);
void hal_brx_rflx_rule_entry_print(const hal_brx_rflx_rule *rule, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_rflx_config_rule_entry_print(const hal_brx_rflx_config_rule *rule, zof_out *out, uint32_t indent);
void hal_brx_rflx_rule_data_print(const hal_brx_rflx_rule_data *data, zof_out *out, uint32_t indent);
void hal_brx_rflx_config_rule_data_print(const hal_brx_rflx_config_rule_data *data, zof_out *out, uint32_t indent);
void hal_brx_flx_rflx_entry_print(const hal_brx_flx_rflx_entry *entry, zof_out *out, uint32_t indent);
void hal_brx_flx_rflx_data_print(const hal_brx_flx_rflx_data *data, zof_out *out, uint32_t indent);
void hal_brx_flx_rflx_acl_print(const hal_brx_flx_rflx_acl *acl, zof_out *out, uint32_t indent);
void hal_brx_flx_rflx_region_print(const hal_brx_flx_rflx_region *region, zof_out *out, uint32_t indent);

} // extern "C"
