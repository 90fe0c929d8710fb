// Placeholders of the PORT module's callers; the rule is in
// hal_brx_chip_placeholders.h.
#include "hal_brx_port_placeholders.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(VLAN membership callbacks of the interface vports): no
// callbacks; the membership placeholder below never calls them.
struct hal_brx_vlan_member_notify ifp_vlan_member_notify_cb = {nullptr, nullptr, nullptr};

// HAL_BRX_PLACEHOLDER(VLAN membership): the chip accepts every frame type
// until a port is told otherwise, which is what its callers ask for now.
uint8_t hal_brx_vlan_allow_type_map_set(hal_brx_backend *, hal_brx_if_t *, uint32_t, uint8_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(VLAN membership): no membership is programmed yet.
uint8_t hal_brx_vlan_membership_update(hal_brx_backend *, hal_brx_if_t *, uint32_t, uint32_t, uint32_t, uint32_t,
                                       uint8_t, uint8_t, uint8_t, hal_brx_vlan_member_notify *)
{
    return 1;
}

} // extern "C"
