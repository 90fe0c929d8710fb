// Sticky MACs: the file of a port that keeps its admitted MACs across
// restarts ("/etc/velorin/portsec/port_sec_<name>_sticky_mac_table", one
// "aa:bb:cc:dd:ee:ff" line per MAC), the conversions between dynamic and
// sticky entries, and their ageing.  Each file is opened, used and closed
// within one call.
#pragma once

#include "hal_brx_port_security.h"

#include <cstdint>
#include <hal_brmac.h>
#include <hal_if.h>
#include <zof.h>
#include "core/hal_brx_status.h"

extern "C" {

// 1 when mac is a line of the file of key's port; 0 not, or any failure.
int hal_brx_port_security_search_sticky_macs(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                             const uint8_t *mac);
// Appends entry's MAC unless the file holds it.  0 (also without a name), 1
// the file cannot be opened.
HAL_BRX_NODISCARD int hal_brx_sync_sticky_macs(struct hal_brx_backend *backend, const struct hal_if_key *key,
                             const hal_brx_ps_mac_entry *entry);
// Sticky mode on: every dynamic entry becomes sticky and is appended.  0, -1
// no record, port security off or no table.
int hal_brx_port_security_copy_dynamic_macs_to_file(struct hal_brx_backend *backend, uint32_t port);
// Reads the file into the table as sticky entries, not installed, up to the
// limit.  0, -1 no record, no name or the file cannot be opened.
int hal_brx_port_security_load_sticky_mac_address(struct hal_brx_backend *backend, uint32_t port);
// Deletes the file.  0 deleted or there was none; -1 no name, or the file
// is there and cannot be deleted.
int hal_brx_port_security_remove_sticky_file(struct hal_brx_backend *backend, uint32_t port);
// Sticky mode off: deletes the file, then sticky entries turn dynamic and the
// ones not installed go.  0, -1 no record, deletion failed or no table.
int hal_brx_port_security_flush_sticky_macs(struct hal_brx_backend *backend, uint32_t port);
// Appends every sticky entry.  0, 1 no record, port security off or no table.
int hal_brx_port_security_update_sticky_macs_to_file(struct hal_brx_backend *backend, uint32_t port);
// Rewrites the file from the sticky entries.  0, 1 no record or deletion
// failed.
int hal_brx_port_security_sync_file(struct hal_brx_backend *backend, uint32_t port);
// One tick of sticky ageing over all ports.  0.
int hal_brx_port_security_sticky_mac_age(struct hal_brx_backend *backend);

} // extern "C"
