// Storm control (broadcast, multicast and unknown-unicast policers per port
// or bond), learning per port or LAG, and isolation of the multi-chassis
// peer link from the dual-connected interfaces.
#pragma once

#include <stdint.h>

#include <hal_if.h>

#include "core/hal_brx_module.h"
#include "hal_brx_port_info.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hash_table;
struct hal_brx_if;

// Storm-control traffic types.
enum port_storm_ctrl_type {
    PORT_STORM_CTRL_TYPE_BC = 0,
    PORT_STORM_CTRL_TYPE_MC = 1,
    PORT_STORM_CTRL_TYPE_DLF = 2,
};

// Highest rate a storm-control policer takes, in packets per second.
#define HAL_BRX_STORM_CTRL_PPS_MAX 16771376u
// hal_brx_storm_ctrl_attr flags: the SDK holds the policer.
#define HAL_BRX_STORM_CTRL_PROGRAMMED 0x1u

// Storm control of a port key (id = hal port) or bond key (id = bond id).
// Set: 1 done (also when the rate is already the stored one and force is
// not 1), 0 failed.  A bond member's rate is stored and only feeds its
// bond's rate.  Rate 0 removes; the stored 0 is kept only once the SDK
// removal succeeded.
HAL_BRX_NODISCARD uint8_t hal_brx_port_storm_ctrl_set(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t type,
                                    uint32_t pps, uint8_t force);
// 1 removed or nothing programmed, 0 failed; the stored rate stays.
HAL_BRX_NODISCARD uint8_t hal_brx_port_storm_ctrl_unset(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t type);
// Always 1; *pps the stored rate, 0 when there is none.
uint8_t hal_brx_port_storm_ctrl_get(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t type,
                                    uint32_t *pps);
// A port being released: the storm controls the SDK holds for its own lid
// are removed (each failure logged, that attribute kept as programmed) and
// their rates forgotten, so the record and the chip agree when the port is
// mapped again.
void hal_brx_port_storm_ctrl_release(hal_brx_port_info_entry *port);
// The attribute of a key and type (with the key's lid and whether the port
// is a bond member), or NULL.
hal_brx_storm_ctrl_attr *port_storm_ctrl_attr_get(hal_brx_backend *backend, const struct hal_if_key *key,
                                                  uint32_t type, uint32_t *lid, uint8_t *member);

// Learning of a lid: control-learn when enable, else none.  1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_port_learn_set(hal_brx_backend *backend, uint32_t lid, uint8_t enable);
// Backend slot 128: learning of a hal port.  1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_port_l2_learn_set(hal_brx_backend *backend, uint32_t hal_port, uint8_t enable);

// Backend slot 185: isolates the peer link from each interface of
// dual_links (keys; may be NULL) and lifts that isolation from every other
// interface.  An interface's isolate table records an isolation only once
// the SDK made it and forgets it only once the SDK lifted it, so a failed
// change is made again by the next call.  Always 1.
HAL_BRX_NODISCARD uint8_t hal_brx_port_egress_mask_set(hal_brx_backend *backend, const struct hal_if_key *peer_link,
                                     struct hash_table *dual_links);
// Lifts the isolation of the one lid in buf (allocated by the caller, freed
// here) from ifp's lid, leaving ifp's isolate table alone.  Always 1.
uint8_t hal_brx_port_remove_isolation(void *buf, struct hal_brx_if *ifp);

} // extern "C"
