// Port statistics nodes: the port-wide switch, clear, discard-reason and
// skipped-transaction nodes; per mapped front-panel port a clear action and
// thirteen show nodes, kept in step with the ports the daemon maps and
// releases; the clears of port and bond counters.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"
#include <map>
#include <dll.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api.h>
#include <kq_api_counter.h>
#include <kq_api_router.h>
#include <zof.h>

#include "hal_brx_stat.h"

extern "C" {

// Port statistics nodes (hal_brx_stat_port_zof.cpp).  initial 1 adds the
// port-wide nodes first; every pass adds the nodes of ports mapped and
// removes those of ports being released.  1, else the first refused add.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_port_zof_init(struct hal_brx_backend *backend, uint8_t initial);
int hal_brx_stats_port_init_cb(void *port, void *pass);
// Removes the nodes of a port record that goes (their context is the
// record); a record without a name has none.
void hal_brx_stats_port_zof_forget(const struct hal_brx_port_info_entry *port);
// Clears the counter groups of one port record, or of every port when port is
// NULL: 1, or 0 after the first failure (logged; later groups and ports keep
// their counts).
HAL_BRX_NODISCARD uint8_t hal_brx_stats_port_clear(struct hal_brx_backend *backend, void *port);
int hal_brx_stats_port_clear_cb(void *port, void *result);
// Clears the CLI group of every bond's LAG: 1, or 0 at the first failure.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_bond_clear_all(struct hal_brx_backend *backend);
int hal_brx_stats_bond_clear_cb(void *bond, void *result);

} // extern "C"
