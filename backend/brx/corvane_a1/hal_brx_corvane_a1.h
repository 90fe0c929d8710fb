// corvane_a1: module list, chip hook setters and datapath description.
#pragma once

#include "acl_apps/hal_brx_chip_iacl.h"
#include "core/hal_brx_module.h"
#include "datapath/hal_brx_chip_datapath.h"
#include "core/hal_brx_status.h"

extern "C" {

const hal_brx_platform_module_list *hal_brx_corvane_a1_module_list_get(void);
HAL_BRX_CHIP_DATAPATH_DECLARE(corvane_a1);

void hal_brx_corvane_a1_platform_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_a1_host_ifc_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_a1_port_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_a1_if_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_a1_l2_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_a1_acl_module_ops_set(hal_brx_module_chip_ops *mops);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_a1_acl_module_init(hal_brx_module_handler_arg *arg);

// Internal ACL applications (hal_brx_corvane_a1_acl.cpp): the four EVPN
// multihoming ones.
HAL_BRX_CHIP_IACL_EVPN_MH_DECLARE(corvane_a1);

// Port link-up tuning through PTASv2, as on corvane: 0 done, 1 failed.
HAL_BRX_NODISCARD int hal_brx_corvane_a1_port_enable_media_depended_linkup_flow(hal_brx_backend *backend, uint32_t hal_port,
                                                              uint8_t enable);
HAL_BRX_NODISCARD int hal_brx_corvane_a1_port_enable_short_tuning(hal_brx_backend *backend, uint32_t hal_port, uint8_t enable);

} // extern "C"
