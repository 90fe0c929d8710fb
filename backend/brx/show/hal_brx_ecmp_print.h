// Printers of the next-hop module's records: the shared ECMP container with
// its next hops, clones, pruned interfaces and users; the ECMP users of
// each type (the print operations of the user types); the next-hop sets;
// and the backend side of layer-2 and layer-3 next-hop groups.  Totals, when
// given, grow by the size of every record printed.
#pragma once

#include <cstdint>
#include <cstdio>

#include <zof.h>

#include "nexthop/hal_brx_ecmp.h"
#include "nexthop/hal_brx_l2_nexthop.h"
#include "nexthop/hal_brx_l3_nhg.h"
#include "nexthop/hal_brx_nexthop.h"

extern "C" {

// flag: print each user through its type's print operation (otherwise only
// the users' count).
void hal_brx_ecmp_print(const hal_brx_ecmp *ecmp, uint8_t flag, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_ecmp_set_zof_print(const hal_brx_ecmp_set *set, uint8_t flag, zof_out *out, uint32_t indent,
                                uint64_t *total);

// The print operations of the five user types: (user key, output, indent, total).
void hal_brx_route_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total);
void hal_brx_l2_nhg_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total);
void hal_brx_l3_nhg_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total);
void hal_brx_pbr_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total);
void hal_brx_mpls_ecmp_user_print(const void *key, zof_out *out, int indent, uint64_t *total);

// count SDK next hops (key and data each).
void hal_brx_ecmp_hw_nhlist_print(const kq_next_hop_t *nhs, int count, zof_out *out, int indent);

// The backend side of the daemon's next-hop-group dumps (with_users: print
// each user of the group, or each member and the container).
void hal_brx_l3_nexthop_group_entry_print(const hal_brx_l3_nhg_backend_info *info, int with_users, std::FILE *out,
                                          int indent);
void hal_brx_l3_nexthop_group_ecmp_entry_print(const struct hal_l3_nhg *nhg, const hal_brx_ecmp *ecmp,
                                               int with_users, std::FILE *out, int indent);
void hal_brx_l2_nexthop_group_entry_print(const hal_brx_l2_nhg_backend_info *info, int with_users, std::FILE *out,
                                          int indent);
void hal_brx_l2_nexthop_group_ecmp_entry_print(const struct hal_l2_nhg *nhg, const hal_brx_ecmp *ecmp,
                                               int with_users, std::FILE *out, int indent);

} // extern "C"
