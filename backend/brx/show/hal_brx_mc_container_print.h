// Printers of the shared multicast containers: anchors, containers, their
// next-hop lists and filter tables, the unregistered layer-2 multicast
// container entries and the hardware form of an mroute.  Each takes
// (record, output, indent, total or NULL); given a total, it adds its own
// record's size and passes the total to everything it prints below.
#pragma once

#include <cstdint>

#include <zof.h>

#include "l2/hal_brx_l2mc.h"
#include "l3/hal_brx_l3mc.h"
#include "../utils/hal_brx_mc_container.h"

// The hardware form of an mroute, as the layer-3 multicast code builds it for
// one SDK call.
using hal_brx_hw_mroute = hal_brx_l3mc_hw_mroute;

extern "C" {

void hal_brx_mc_container_anchor_entry_print(const hal_brx_mc_container_anchor_entry *entry, zof_out *out,
                                             uint32_t indent, uint64_t *total);
void hal_brx_mc_container_print(const hal_brx_mc_container *container, zof_out *out, uint32_t indent,
                                uint64_t *total);
void hal_brx_mc_container_nh_list_print(const hal_brx_mc_container_nh_list *list, zof_out *out, uint32_t indent,
                                        uint64_t *total);
void hal_brx_mc_container_nh_filter_ht_print(const hal_brx_mc_container_nh_filter_ht *filter, zof_out *out,
                                             uint32_t indent, uint64_t *total);
void hal_brx_l2mc_unreg_mc_container_entry_print(const hal_brx_l2mc_unreg_mc_container_entry *entry, zof_out *out,
                                                 uint32_t indent, uint64_t *total);
void hal_brx_l3_mc_mroute_entry_print(const hal_brx_hw_mroute *mroute, zof_out *out, uint32_t indent,
                                      uint64_t *total);

} // extern "C"
