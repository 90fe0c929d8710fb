// Work the VXLAN logical networks call before its builders land; each
// definition does the least its caller needs.
#include "hal_brx_vpn_placeholders.h"

#include "hal_brx_l2.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_logical_vpn.h"
#include "hal_brx_vpn_map.h"
#include "hal_brx_vpn_tunnel.h"

extern "C" {


// HAL_BRX_PLACEHOLDER(table dumps): the seven tables print no entries yet.
void hal_brx_logical_vpn_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_vpn_tunnel_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_vpn_decap_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_vpn_port_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

} // extern "C"
