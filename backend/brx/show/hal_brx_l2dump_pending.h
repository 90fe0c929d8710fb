// Printers the layer-2 and overlay dumps call but other dump work builds:
// the router-action, multicast next-hop and multicast-container printers.  Declared here with their final names and
// signatures until their own headers exist.
#pragma once

#include <cstdint>

#include <kq_api_fdb.h>
#include <kq_api_l2.h>
#include <kq_api_l2mc.h>
#include <kq_api_mc.h>
#include <zof.h>

#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_vlan_fdb_print.h"

struct hal_brx_mc_container;

extern "C" {

// Layer 3 and multicast.
void hal_brx_hw_router_action_print(uint32_t action, zof_out *out, uint32_t indent);
void hal_brx_hw_mc_nexthop_print(const kq_mc_next_hop_t *nh, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_mc_container_print(const hal_brx_mc_container *container, zof_out *out, uint32_t indent,
                                uint64_t *total);

} // extern "C"
