// RM chip hook of corvane (also in the corvane_a1 list).
#pragma once

#include "../hal_brx_module.h"

extern "C" {

void hal_brx_corvane_rm_module_ops_set(hal_brx_module_chip_ops *mops);
uint8_t hal_brx_corvane_rm_module_init(hal_brx_module_handler_arg *arg);

} // extern "C"
