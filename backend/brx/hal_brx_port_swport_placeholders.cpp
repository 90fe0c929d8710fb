// Placeholders of the switch-port settings (hal_brx_port_swport_placeholders.h).
#include "hal_brx_port_swport_placeholders.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(ACL core): no ACL is bound to bonds yet, so a member
// has nothing to inherit.
void hal_brx_acl_bond_member_event(hal_brx_backend *, hal_brx_if_t *, hal_brx_if_t *, uint8_t)
{
}

} // extern "C"
