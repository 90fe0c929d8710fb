// Walks over the registered module list: create, three initialisation
// passes, re-initialisation, de-initialisation, finish, print.
#pragma once

#include <cstdint>

#include <hash_table.h>

#include "hal_brx_module.h"
#include "hal_brx_status.h"

extern "C" {

// Registered list.
const hal_brx_platform_module_list *hal_brx_platform_module_list_register(const hal_brx_platform_module_list *list);
void hal_brx_platform_module_list_deregister(void);
const hal_brx_platform_module_list *hal_brx_platform_module_list_get(void);

// Walks over the registered list.
HAL_BRX_NODISCARD uint8_t hal_brx_platform_module_new(hal_brx_module_new_ctx *ctx);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_module_init(hal_brx_module_init_ctx *ctx);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_module_reinit(hal_brx_module_ctx *ctx);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_module_deinit(hal_brx_module_ctx *ctx);
HAL_BRX_NODISCARD uint8_t hal_brx_platform_module_finish(hal_brx_module_ctx *ctx);
void hal_brx_platform_module_print(hal_brx_module_print_ctx *ctx);

} // extern "C"
