// Mirror sessions kept in step with what changes under them: the route and
// neighbour towards an ERSPAN collector (the re-sync the daemon asks for
// after route or neighbour changes), the ports the port module rebuilt,
// and the members of bonds that are sources.  Also the sessions' dumps.
#pragma once

#include "hal_brx_bond.h"

#include <cstdint>
#include <hal_if.h>
#include <kq_api_vlan_frame_types.h>
#include <hash_table.h>
#include <zof.h>

extern "C" {

void hal_brx_mirror_bond_member_update(hal_brx_backend *backend, const struct hal_if_key *bond,
                                       const struct hal_if_key *member, uint8_t joined);

} // extern "C"
