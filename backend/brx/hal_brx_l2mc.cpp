// Layer-2 multicast (L2MC) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_l2mc.h"

namespace {
struct l2mc_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L2MC;
    static constexpr const char *word = "l2mc";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(l2mc, l2mc, l2mc_module);

extern "C" void hal_brx_l2mc_group_update_for_bond(hal_brx_backend *, uint32_t, const hal_bridge_vlan_info *,
                                                   const hal_if_key *)
{
}
