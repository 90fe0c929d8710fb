// The record printers the backend tables' print callbacks hand their entries
// to.  Each takes (record, output, indent, running total or NULL), some also
// a flag before the output, writes whole lines with hal_brx_print_line and
// adds its own record's size to the total.  The callbacks themselves are
// declared beside the tables they serve.
#pragma once

#include <cstdint>

#include <zof.h>

#include "acl/hal_brx_acl.h"
#include "l2/hal_brx_bond.h"
#include "nexthop/hal_brx_ecmp.h"
#include "acl/hal_brx_flx_acl_private.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "host_ifc/hal_brx_flx_span.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_l2_stg.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_route.h"
#include "acl_apps/hal_brx_nat.h"
#include "nexthop/hal_brx_nexthop.h"
#include "acl_apps/hal_brx_rflx.h"
#include "overlay/hal_brx_vpn.h"
#include "../utils/hal_brx_mc_container.h"
#include "hal_brx_if_record_print.h"
#include "hal_brx_l2_record_print.h"
#include "hal_brx_vpn_record_print.h"
#include "hal_brx_ecmp_print.h"
#include "hal_brx_l3_record_print.h"
#include "hal_brx_mc_container_print.h"
#include "hal_brx_nat_print.h"
#include "hal_brx_span_print.h"
#include "hal_brx_sw_acl_print_utils.h"

struct hal_brx_port_info_entry;

extern "C" {

// Host interface, ACLs, SPAN, internal ACLs, NAT and reflexive ACLs: hal_brx_sw_acl_print_utils.h,
// hal_brx_span_print.h, hal_brx_nat_print.h.

// Callbacks no table names: kept for the host, which may print these records.
void hal_brx_flx_acl_ifinfo_cache_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                           uint64_t *total);
// The callback hands nullptr to the record printer in place of its own total, so the caller's
// total does not change when such an entry is printed.
void hal_brx_acl_l4_range_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                   uint64_t *total);
// Expects a hal_brx_acl_pbs_entry as value. As with the L4 range callback, the total argument is
// accepted but not passed on.
void hal_brx_acl_pbs_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                              uint64_t *total);
// Expects a hal_brx_acl_mark_token_entry. The total is left alone here too, and the same holds for
// the policer callback further down.
void hal_brx_acl_mark_token_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                     uint64_t *total);

// Printers of the module's tables.
void hal_brx_bond_info_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                uint64_t *total);
// The value is a hal_brx_if_t, the same type that hal_brx_if_entry_zof_print_callback takes, and
// both go through hal_brx_ifp_entry_print. A change to that printer shows in both outputs.
void hal_brx_bond_ifp_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                               uint64_t *total);
// Printer of "Backend VPort Table".
void hal_brx_if_vport_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                               uint64_t *total);

// Printers of the module's tables.
void hal_brx_if_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out, uint64_t *total);
// Pending vports have their own record type, hal_brx_if_vport_pending_entry. The cast is
// unchecked, so this callback must not be given the hal_brx_if_vport_entry records of the table
// above.
void hal_brx_if_pending_vport_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                       uint64_t *total);
// Takes a hal_brx_if_pending_entry, not the hal_brx_if_t of the interface callback.
void hal_brx_if_pending_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                 uint64_t *total);
// Printers of the two tables.
void hal_brx_bridge_vlan_vfid_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                 uint64_t *total);
// No empty line is written after the entry, as with the VLAN to VFID callback before it, so
// successive entries stay together as a compact list.
void hal_brx_vfid_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                           uint64_t *total);
// Unlike the two callbacks before it, this one closes each entry with an empty line.
void hal_brx_bridge_info_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                  uint64_t *total);
// The word shared is only in the callback's name: the value is a hal_brx_vlan_stg_mapping_entry.
void hal_brx_shared_stg_vlan_mapping_entry_zof_print_callback(const void *key, void *table, void *value,
                                                              zof_out *out, uint64_t *total);
// The value is a hal_brx_vlan_learned_l3mac_entry; its printer also receives the running total.
void hal_brx_global_vlan_learned_l3mac_entry_zof_print_callback(const void *key, void *table, void *value,
                                                                zof_out *out, uint64_t *total);
void hal_brx_l2_mac_table_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                   uint64_t *total);

// Printer of "ACL policer Table".
void hal_brx_acl_policer_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                  uint64_t *total);

/* State-tree printers of the name tables and of the logical-id table. */
void hal_brx_port_info_entry_zof_print_callback(const void *key, void *table, void *value,
                                                zof_out *out, uint64_t *total);
// The key must point to a uint32_t holding the logical id, because the printed id is read from
// there and the record supplies only the port. The other callbacks declared here ignore their key.
void hal_brx_lid_mapping_entry_zof_print_callback(const void *key, void *table, void *value,
                                                  zof_out *out, uint64_t *total);

// Printer of "Backend IACL Table".
void hal_brx_flx_iacl_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                               uint64_t *total);

// Printer of the three session tables.
void hal_brx_span_session_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                   uint64_t *total);

// Print callback of "Backend Trap ID Table".
void hal_brx_trap_info_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                uint64_t *total);

// An entry spans many lines but is not followed by an empty one. Its "kvd-memory-entry -" heading
// at indent 0 marks where the next entry starts.
void hal_brx_kvd_memory_entry_zof_print_callback(const void *key, void *table, void *value,
                                                 zof_out *out, uint64_t *total);
// Printing also checks the data: a unit with an unknown type or a percentage outside 0 to 100 in a
// valid template stops the daemon. Entries follow each other without an empty line, as in the
// memory table.
void hal_brx_kvd_profile_entry_zof_print_callback(const void *key, void *table, void *value,
                                                  zof_out *out, uint64_t *total);

// Print callbacks of the three NAT tables.
void hal_brx_nat_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out, uint64_t *total);
// Takes a hal_brx_nat_rule. Its record printer has no flag before the output, while the one behind
// hal_brx_nat_entry_zof_print_callback does and is given 1.
void hal_brx_nat_rule_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                               uint64_t *total);
// Configured rules are a separate type, hal_brx_nat_config_rule, with a printer of their own, so a
// field added to one kind of rule does not appear for the other.
void hal_brx_nat_config_rule_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                      uint64_t *total);

// Print callback of the registry's state-tree node.
void hal_brx_platform_module_entry_zof_print_callback(const void *key, void *table, void *value,
                                                      zof_out *out, uint64_t *total);

// Print callbacks of the three tables.
void hal_brx_rflx_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out, uint64_t *total);
// Takes a hal_brx_rflx_rule and passes the total on to its record printer.
void hal_brx_rflx_rule_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                uint64_t *total);
// The record printer behind this callback has no total parameter, so the caller's total stays as
// it was. The NAT counterpart does pass its total on.
void hal_brx_rflx_config_rule_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                       uint64_t *total);

// Table print callbacks of the seven tables.
void hal_brx_logical_vpn_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                  uint64_t *total);
// Expects a hal_brx_vpn_tunnel_entry. The four VPN callbacks differ only in record type and
// printer; all of them forward the total and close the entry with an empty line.
void hal_brx_vpn_tunnel_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                 uint64_t *total);
void hal_brx_vpn_decap_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                uint64_t *total);
void hal_brx_vpn_port_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                               uint64_t *total);

// Print callbacks of the two tables.
void hal_brx_mc_container_anchor_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                          uint64_t *total);
// The value is the list record itself, a hal_brx_mc_container_nh_list, although the callback's
// name says entry.
void hal_brx_mc_container_nh_list_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                           uint64_t *total);

// Table printers.
void hal_brx_ecmp_set_zof_print_callback(const void *key, void *table, void *value, zof_out *out, uint64_t *total);
// Takes a single hal_brx_ecmp and passes 0 as the flag before the output, whereas the callback for
// ECMP sets passes 1 to a different printer.
void hal_brx_ecmp_zof_print_callback(const void *key, void *table, void *value, zof_out *out, uint64_t *total);
// Formats the record directly instead of calling a record printer. The bridge, VLAN and MAC
// address of an entry share one line.
void hal_brx_router_mac_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                 uint64_t *total);
// Takes a hal_brx_host_cache_entry and calls its printer with 1 as the flag before the output; the
// route callback does the same with a hal_brx_route_cache_entry.
void hal_brx_host_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                 uint64_t *total);
void hal_brx_route_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                  uint64_t *total);
// Prints the attribute record inside the entry when there is one, and gives it the same total, so
// the nested record can add its bytes there.
void hal_brx_rif_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out, uint64_t *total);
// Expects a hal_brx_l3_intf_attr_entry, the record a router interface entry points to through
// attr. Here it starts at indent 0 as an entry of its own.
void hal_brx_rif_entry_attribute_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                               uint64_t *total);
// The printed ids both come from the record, so the key is not needed. An entry takes one line.
void hal_brx_vrf_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out, uint64_t *total);
// Expects a hal_brx_dvni_pending_entry, forwards the total and ends the entry with an empty line.
void hal_brx_dvni_pending_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                   uint64_t *total);

} // extern "C"
