// Layer 2 (L2) module: the standard module record and functions (its own
// initialisation lives with the bridges, hal_brx_l2_own_init), the internal
// VLAN range and the module data's accessor.
#include "hal_brx_l2.h"

#include <cstdlib>
#include <cstring>

#include <hal_brmac.h>

#include "hal_brx_chip_placeholders.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_l2_pool.h"
#include "hal_brx_platform_module.h"
#include "hal_brx_module.h"
#include "hal_brx_if.h"
#include "hal_brx_reset.h"
#include "hal_brx_vlan_util.h"
#include "hal_brx_zof.h"
#include "utils/hal_brx_alloc.h"

namespace {
struct l2_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L2;
    static constexpr const char *word = "l2";
    using ops = hal_brx_l2_module_ops;
    using data = hal_brx_l2_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    static uint8_t own_init(hal_brx_module_init_ctx *ctx) { return hal_brx_l2_own_init(ctx->backend, ctx->module); }
};
} // namespace

HAL_BRX_MODULE_DEFINE(l2, l2, l2_module);

uint16_t vlan_int_min = 3725;
HAL_BRX_RESET_TO_START(vlan_int_min);
uint16_t vlan_int_max = 3999;
HAL_BRX_RESET_TO_START(vlan_int_max);
uint32_t hal_brx_l3_port_reserved_vlan = 0xffff;
HAL_BRX_RESET_TO_START(hal_brx_l3_port_reserved_vlan);

hal_brx_l2_module_data *hal_brx::l2_data()
{
    // Lookups made before any bring-up (no registry yet) find no module.
    if (!hal_brx_module_ht_get())
        return nullptr;
    return hal_brx::data_of<HAL_BRX_MODULE_L2>();
}

extern "C" void hw_mac_addr_to_str(const uint8_t *mac, char *buf)
{
    uint8_t copy[6];
    std::memcpy(copy, mac, sizeof copy);
    hal_mac_to_string(copy, buf);
}
