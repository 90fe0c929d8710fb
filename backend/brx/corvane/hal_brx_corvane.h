// corvane: every exported name of the chip (module list and chip hooks, SDK
// bring-up, KVD model and RM hook; corvane_a1 shares the last two).
#pragma once

#include "../hal_brx_kvd.h"
#include "../hal_brx_module.h"
#include "../hal_brx_rm.h"

extern "C" {

const hal_brx_platform_module_list *hal_brx_corvane_module_list_get(void);

void hal_brx_corvane_platform_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_host_ifc_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_port_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_l3_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_vpn_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_acl_module_ops_set(hal_brx_module_chip_ops *mops);
uint8_t hal_brx_corvane_port_module_init(hal_brx_module_handler_arg *);
uint8_t hal_brx_corvane_l3_module_init(hal_brx_module_handler_arg *);
uint8_t hal_brx_corvane_vpn_module_init(hal_brx_module_handler_arg *);

// SDK bring-up (the PLATFORM module's chip_init_cb).
uint8_t hal_brx_corvane_init(hal_brx_backend *handle);

// KVD: a linear, a double-hash and a single-hash partition.
enum hal_brx_corvane_kvd_memory_type {
    HAL_BRX_CORVANE_KVD_MEMORY_TYPE_LINEAR = 0,
    HAL_BRX_CORVANE_KVD_MEMORY_TYPE_DOUBLE_HASH = 1,
    HAL_BRX_CORVANE_KVD_MEMORY_TYPE_SINGLE_HASH = 2,
    HAL_BRX_CORVANE_KVD_MEMORY_TYPE_MAX = 3,
};
HAL_BRX_KVD_MEMORY_DECLARE(corvane);
HAL_BRX_KVD_PROFILE_DECLARE(corvane);
hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_linear_get(hal_brx_kvd_memory *kvd_mem);
hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_double_hash_get(hal_brx_kvd_memory *kvd_mem);
hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_single_hash_get(hal_brx_kvd_memory *kvd_mem);
HAL_BRX_RM_CHIP_HOOK_DECLARE(corvane);

} // extern "C"
