// RM chip hook of corvane3.
#pragma once

#include "../hal_brx_module.h"

extern "C" {

void hal_brx_corvane3_rm_module_ops_set(hal_brx_module_chip_ops *mops);
uint8_t hal_brx_corvane3_rm_module_init(hal_brx_module_handler_arg *arg);

} // extern "C"
