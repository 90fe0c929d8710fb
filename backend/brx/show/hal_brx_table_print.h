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
#include "hal_brx_nat_print.h"
#include "hal_brx_span_print.h"
#include "hal_brx_sw_acl_print_utils.h"

struct hal_brx_l2_mac_table_entry;
struct hal_brx_port_info_entry;

extern "C" {

// Layer 3 (route and host caches, RIF attributes, DVNI, ECMP, multicast containers).
void hal_brx_host_entry_zof_print(const hal_brx_host_cache_entry *entry, uint8_t flag, zof_out *out,
                                  uint32_t indent, uint64_t *total);
void hal_brx_route_entry_zof_print(const hal_brx_route_cache_entry *entry, uint8_t flag, zof_out *out,
                                   uint32_t indent, uint64_t *total);
void hal_brx_dvni_pending_entry_print(const hal_brx_dvni_pending_entry *entry, zof_out *out, uint32_t indent,
                                      uint64_t *total);
void hal_brx_rif_entry_attribute_print(const hal_brx_l3_intf_attr_entry *attr, zof_out *out, uint32_t indent,
                                       uint64_t *total);
void hal_brx_ecmp_print(const hal_brx_ecmp *ecmp, uint8_t flag, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_ecmp_set_zof_print(const hal_brx_ecmp_set *set, uint8_t flag, zof_out *out, uint32_t indent,
                                uint64_t *total);
void hal_brx_mc_container_anchor_entry_print(const hal_brx_mc_container_anchor_entry *entry, zof_out *out,
                                             uint32_t indent, uint64_t *total);
void hal_brx_mc_container_nh_list_print(const hal_brx_mc_container_nh_list *entry, zof_out *out, uint32_t indent,
                                        uint64_t *total);

// Layer 2, bonds, interfaces and overlay.
void hal_brx_ifp_entry_print(const hal_brx_if_t *ifp, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_bond_info_entry_print(const hal_brx_bond_info_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total);
void hal_brx_bridge_vlan_vfid_print(const hal_brx_bridge_vlan_vfid *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total);
void hal_brx_vfid_entry_print(const hal_brx_vfid_entry *entry, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_vlan_learned_l3mac_entry_print(const hal_brx_vlan_learned_l3mac_entry *entry, zof_out *out,
                                            uint32_t indent, uint64_t *total);
void hal_brx_vlan_stg_mapping_entry_print(const hal_brx_vlan_stg_mapping_entry *entry, zof_out *out,
                                          uint32_t indent, uint64_t *total);
void hal_brx_bridge_info_entry_print(const hal_brx_bridge_info_entry *entry, zof_out *out, uint32_t indent,
                                     uint64_t *total);
void hal_brx_l2_mac_table_entry_print(const hal_brx_l2_mac_table_entry *entry, zof_out *out, uint32_t indent,
                                      uint64_t *total);
void hal_brx_if_pending_entry_print(const hal_brx_if_pending_entry *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total);
void hal_brx_if_vport_entry_print(const hal_brx_if_vport_entry *entry, zof_out *out, uint32_t indent,
                                  uint64_t *total);
void hal_brx_if_pending_vport_entry_print(const hal_brx_if_vport_pending_entry *entry, zof_out *out,
                                          uint32_t indent, uint64_t *total);
void hal_brx_logical_vpn_entry_print(const hal_brx_logical_vpn_entry *entry, zof_out *out, uint32_t indent,
                                     uint64_t *total);
void hal_brx_vpn_tunnel_entry_print(const hal_brx_vpn_tunnel_entry *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total);
void hal_brx_vpn_decap_entry_print(const hal_brx_vpn_decap_entry *entry, zof_out *out, uint32_t indent,
                                   uint64_t *total);
void hal_brx_vpn_port_entry_print(const hal_brx_vpn_port_entry *entry, zof_out *out, uint32_t indent,
                                  uint64_t *total);

// Host interface, ACLs, SPAN, internal ACLs, NAT and reflexive ACLs: hal_brx_sw_acl_print_utils.h,
// hal_brx_span_print.h, hal_brx_nat_print.h.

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
