// Record printers of the interface tables: interface records (ifp) with the
// daemon's interface part, vports, the two tables of deletions waiting for
// the SDK, and the vport counter bindings.  A record printer takes (record,
// output, indent, running byte total or NULL) and adds its own size first.
#pragma once

#include <cstdint>

#include <hal_if.h>
#include <zof.h>

#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vport.h"
#include "stats/hal_brx_stat.h"

extern "C" {

void hal_brx_ifp_entry_print(const hal_brx_if_t *ifp, zof_out *out, uint32_t indent, uint64_t *total);
void hal_brx_if_entry_print(const hal_if *hif, zof_out *out, uint32_t indent);
void hal_brx_if_vport_entry_print(const hal_brx_if_vport_entry *entry, zof_out *out, uint32_t indent,
                                  uint64_t *total);
void hal_brx_if_pending_entry_print(const hal_brx_if_pending_entry *entry, zof_out *out, uint32_t indent,
                                    uint64_t *total);
void hal_brx_if_pending_vport_entry_print(const hal_brx_if_vport_pending_entry *entry, zof_out *out,
                                          uint32_t indent, uint64_t *total);
void hal_brx_stats_vport_entry_zof_print(const hal_brx_stats_counter_entry *entry, zof_out *out, uint32_t indent);

} // extern "C"

namespace hal_brx::show {

// The key every MAC user database entry begins with; the entry's size as
// the memory total counts it is the key's until the record grows.
struct mac_user_db_key {
    uint8_t mac[6];
    uint8_t pad[2];
    uint32_t bridge_id;
    uint32_t vlan;
};
static_assert(sizeof(mac_user_db_key) == 16);

} // namespace hal_brx::show
