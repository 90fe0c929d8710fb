// Chip hooks: what the six chips' hook setters share, and the hooks several
// chips install.  The module lists' composition is in hal_brx_chip_module_list.h.
#pragma once

#include <cstdint>

#include "hal_brx_module.h"
#include "hal_brx_status.h"

extern "C" {

// RM chip hook setters (with the resource manager's chip code).
void hal_brx_corvane_rm_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane2_rm_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane3_rm_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane4_rm_module_ops_set(hal_brx_module_chip_ops *mops);
void hal_brx_corvane5_rm_module_ops_set(hal_brx_module_chip_ops *mops);

// Print hook the ACL setters of corvane_a1 to corvane5 install.
void hal_brx_chip_acl_print_hook(hal_brx_module_print_ctx *ctx);

// Hooks shared by several chips.
HAL_BRX_NODISCARD uint8_t hal_brx_chip_host_ifc_cvn1_module_init(hal_brx_module_handler_arg *arg);
HAL_BRX_NODISCARD uint8_t hal_brx_chip_host_ifc_cvn4_module_init(hal_brx_module_handler_arg *arg);
HAL_BRX_NODISCARD uint8_t hal_brx_chip_vpn_module_init(hal_brx_module_handler_arg *arg);
uint8_t hal_brx_chip_acl_cvn1_module_init(hal_brx_module_handler_arg *arg);
// Adaptive-routing capability of corvane2 to corvane5, kept in the L3 data.
uint8_t hal_brx_chip_l3_ar_set(hal_brx_module_handler_arg *arg, uint8_t cvnx, const char *profile);

} // extern "C"

namespace hal_brx::chip {

// What a hook setter does to the print hook.
enum class print_rule { keep, none, acl };

// Every setter stores its init hook and clears the reinit, deinit and finish hooks.
template <hal_brx_module_init_hook_fn Hook, print_rule Print>
void hook_set(hal_brx_module_chip_ops *ops)
{
    ops->init_hook = Hook;
    ops->reinit_hook = nullptr;
    ops->deinit_hook = nullptr;
    ops->finish_hook = nullptr;
    if constexpr (Print == print_rule::none)
        ops->print_hook = nullptr;
    else if constexpr (Print == print_rule::acl)
        ops->print_hook = hal_brx_chip_acl_print_hook;
}

} // namespace hal_brx::chip

// A later chip's module list and the chip hooks every later chip has,
// declared (use inside extern "C").
#define HAL_BRX_LATER_CHIP_HOOKS_DECLARE(chip)                                          \
    const hal_brx_platform_module_list *hal_brx_##chip##_module_list_get(void);         \
    void hal_brx_##chip##_platform_module_ops_set(hal_brx_module_chip_ops *mops);       \
    void hal_brx_##chip##_l3_module_ops_set(hal_brx_module_chip_ops *mops);             \
    void hal_brx_##chip##_vpn_module_ops_set(hal_brx_module_chip_ops *mops);            \
    void hal_brx_##chip##_acl_module_ops_set(hal_brx_module_chip_ops *mops);            \
    uint8_t hal_brx_##chip##_l3_module_init(hal_brx_module_handler_arg *arg);           \
    uint8_t hal_brx_##chip##_acl_module_init(hal_brx_module_handler_arg *arg)
