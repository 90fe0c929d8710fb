// corvane_a1: EVPN multihoming MAC backup next hop.  The chip sends a bond's
// MACs straight to the backup group's one remote VTEP (the group's anchor
// member) rather than to an ECMP container, so it refuses groups of more
// than one member; its layer-2 module recognises MACs redirected this way
// when it reads them back from the hardware.
#pragma once

#include <cstdint>

#include "interface/hal_brx_if.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// INTERFACE operation slot 5: points every MAC of the interface's MAC user
// database at the backup group's anchor next hop (set 1), or back at the
// interface (set 0); 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_if_mac_user_db_backup_nh_process(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                 uint32_t l2_nhg_id, uint8_t set);
// INTERFACE operation slot 6: deletes the redirected entries, ends the
// backup state and the interface's use of the group; 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_if_mac_user_db_backup_nh_clear(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                               uint32_t l2_nhg_id);
// L2 operation slot 6: converts an SDK unicast MAC record (const
// kq_fdb_uc_mac_addr_params_t *) whose destination is a tunnel next hop into
// the daemon's MAC record (hal_brmac *): a MAC of a bond whose backup is
// active is reported on the bond, any other on the remote tunnel end; 1/0.
HAL_BRX_NODISCARD uint8_t tunnel_mac_to_brmac(struct hal_brx_backend *backend, uint16_t vlan, uint32_t bridge_id, const void *sdk_mac,
                            void *brmac);

// The INTERFACE and L2 chip hooks: install the operations above when their
// module initialises (handler type 1); always 1.
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_a1_if_module_init(hal_brx_module_handler_arg *arg);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_a1_l2_module_init(hal_brx_module_handler_arg *arg);

} // extern "C"
