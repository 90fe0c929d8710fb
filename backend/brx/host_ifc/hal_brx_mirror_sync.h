// Mirror sessions kept in step with what changes under them: the route and
// neighbour towards an ERSPAN collector (the re-sync the daemon asks for
// after route or neighbour changes), the ports the port module rebuilt,
// and the members of bonds that are sources.  Also the sessions' dumps.
#pragma once

#include "l2/hal_brx_bond.h"
#include "core/hal_brx_status.h"

#include <cstdint>
#include <hal_if.h>
#include <kq_api_vlan_frame_types.h>
#include <hash_table.h>
#include <zof.h>

extern "C" {

void hal_brx_mirror_bond_member_update(hal_brx_backend *backend, const struct hal_if_key *bond,
                                       const struct hal_if_key *member, uint8_t joined);

// Slot 233: programs remembered ERSPAN sessions whose collector became
// reachable and rebuilds those whose next hop's MAC changed; 1, or 0 when
// the chip refused part of it (what it refused stays for the next re-sync).
HAL_BRX_NODISCARD uint8_t hal_brx_sync_erspan_mirror_sessions(struct hal_brx_backend *backend);
// After the ports were rebuilt: follows changed logical ports, drops gone
// ones, deletes sessions whose analyzer port went; 1, or 0 after a failure.
HAL_BRX_NODISCARD uint8_t hal_brx_mirror_reinit(struct hal_brx_backend *backend);
// Slot 230: every session into the state-tree output.
void hal_brx_port_mirror_dump_sess(struct hal_brx_backend *backend, FILE *out);
// One session as debug lines.
void hal_brx_mirror_dump_session(uint32_t index);

} // extern "C"
