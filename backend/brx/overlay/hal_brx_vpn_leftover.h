// Overlay objects the chip refused to destroy as their record went: a VNI
// map, a decapsulation rule, its flow counter, a VNI map's counter the chip
// kept bound, an NVE tunnel or a GRE tunnel a failed creation could not take
// back (and a flood group whose unbind was refused, which its VNI's record
// keeps).  Each is kept
// here in the order it was refused (a map before its tunnel, a rule before
// its counter and tunnel, which it keeps in use), so nothing the backend
// made is left in the chip named by nothing.  The operation that left one
// answers failure; the next VXLAN or GRE set or unset, the daemon's retry of
// it, destroys what is kept before its own work.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"

#include "hal_brx_vpn.h"

extern "C" {

enum hal_brx_vpn_leftover_kind : uint32_t {
    HAL_BRX_VPN_LEFTOVER_MAP = 1,  // tunnel_id, map
    HAL_BRX_VPN_LEFTOVER_DECAP,    // decap_key, decap_data
    HAL_BRX_VPN_LEFTOVER_COUNTER,  // counter_type, id
    HAL_BRX_VPN_LEFTOVER_TUNNEL,   // tunnel_id
    // A VNI map's counter still bound: map.bridge_id (the vFID),
    // counter_kind, tunnel_id, counter_type, id.
    HAL_BRX_VPN_LEFTOVER_COUNTER_BINDING,
};

struct hal_brx_vpn_leftover {
    hal_brx_vpn_leftover *next;
    uint32_t kind;
    uint32_t tunnel_id;
    uint32_t id;
    uint32_t counter_type;
    uint32_t counter_kind;
    kq_tunnel_map_entry_t map;
    kq_tunnel_decap_key_t decap_key;
    kq_tunnel_decap_data_t decap_data;
};

// Keeps a copy of `what` (its next is ignored) after the ones kept before.
void hal_brx_vpn_leftover_keep(hal_brx_backend *backend, const hal_brx_vpn_leftover *what);
// Destroys what is kept: a flood group a VNI keeps bound with no next hop
// left is unbound and released, then the flood containers the container
// manager keeps go (their next hops name the tunnel), then the VLAN
// domains the VLAN code keeps (a VNI's own VLAN goes with it), then the
// QinQ VNI marker's application kept in its group with no marker left, then
// the rest in order, up to the first the chip refuses again (logged; it and
// those after it stay).
// Answers 1 when nothing is kept.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_leftovers_retry(hal_brx_backend *backend);
// How many objects are kept (the container manager's, the VLAN code's and
// the QinQ VNI marker's included).
uint32_t hal_brx_vpn_leftover_count(hal_brx_backend *backend);
// A mark that grows with every object kept and every refused teardown a
// record keeps (kept_teardowns): an operation that saw it grow answers
// failure.
uint32_t hal_brx_vpn_refusal_mark(hal_brx_backend *backend);
// Forgets what is kept without SDK calls (the module's end: the SDK goes
// with the process).
void hal_brx_vpn_leftovers_release(hal_brx_vpn_module_data *d);

} // extern "C"
