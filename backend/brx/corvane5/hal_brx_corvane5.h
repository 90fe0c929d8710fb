// corvane5: module list and chip hook setters.
#pragma once

#include "../hal_brx_module.h"

extern "C" {

// Declares, with C linkage, access to the corvane5 module list, setters that each work on a
// module's chip ops, and the layer-3 and ACL init functions, which take a handler argument and
// return a status byte.
const hal_brx_platform_module_list *hal_brx_corvane5_module_list_get(void);

void hal_brx_corvane5_platform_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane5_host_ifc_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane5_l3_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane5_vpn_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane5_acl_module_ops_set(hal_brx_module_chip_ops *mops);
uint8_t hal_brx_corvane5_l3_module_init(hal_brx_module_handler_arg *arg);
uint8_t hal_brx_corvane5_acl_module_init(hal_brx_module_handler_arg *arg);

} // extern "C"
