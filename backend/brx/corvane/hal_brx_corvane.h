// corvane: every exported name of the chip (module list and chip hooks,
// datapath description, SDK bring-up, KVD model and RM hook; corvane_a1
// shares the last two).
#pragma once

#include "core/hal_brx_kvd.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_rm.h"
#include "datapath/hal_brx_chip_datapath.h"
#include "core/hal_brx_status.h"

extern "C" {

const hal_brx_platform_module_list *hal_brx_corvane_module_list_get(void);
HAL_BRX_CHIP_DATAPATH_DECLARE(corvane);

void hal_brx_corvane_platform_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_host_ifc_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_port_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_l3_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_vpn_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane_acl_module_ops_set(hal_brx_module_chip_ops *mops);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_l3_module_init(hal_brx_module_handler_arg *);

// SDK bring-up (the PLATFORM module's chip_init_cb, of corvane_a1 too) and
// its steps, in bring-up order; 1 done, 0 failed (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_init(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_sdk_default_chip_config(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_sdk_profiles_setup(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_sdk_pci_profile_setup(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_sdk_device_profile_setup(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_sdk_default_tcam_config(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_sdk_forwarding_profile_config(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_corvane_sdk_hash_config(hal_brx_backend *handle);
void hal_brx_corvane_sdk_buffer_limits_init(hal_brx_backend *handle);
// KVD entries kept out of the forwarding tables: the RPF blocks of the
// current resource table and the spare blocks (8576 on this chip).
uint64_t hal_brx_kqd_reserved_kvd_size_get(void);

// Port link-up tuning through the chip's PTASv2 register (port operations 10
// and 11 from pass 2 of the PORT module on): 0 done, 1 failed (logged).
HAL_BRX_NODISCARD int hal_brx_corvane_port_enable_media_depended_linkup_flow(hal_brx_backend *backend, uint32_t hal_port,
                                                           uint8_t enable);
HAL_BRX_NODISCARD int hal_brx_corvane_port_enable_short_tuning(hal_brx_backend *backend, uint32_t hal_port, uint8_t enable);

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
