// Chip composition: the module list every chip builds from the modules it
// differs in.  It names every module's platform setter, so only the files
// that build a chip's module list include it.
#pragma once

#include <array>

#include "hal_brx_chip.h"
#include "acl/hal_brx_acl.h"
#include "hal_brx_backend_module.h"
#include "l2/hal_brx_bond.h"
#include "datapath/hal_brx_datapath.h"
#include "overlay/hal_brx_gre.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "interface/hal_brx_if.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2mc.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3mc.h"
#include "overlay/hal_brx_ln.h"
#include "hal_brx_logging.h"
#include "l3/hal_brx_mpls.h"
#include "acl_apps/hal_brx_nat.h"
#include "nexthop/hal_brx_nexthop.h"
#include "hal_brx_platform.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_ptp.h"
#include "hal_brx_rm.h"
#include "port/hal_brx_sfp.h"
#include "host_ifc/hal_brx_flx_span.h"
#include "stats/hal_brx_stat.h"
#include "overlay/hal_brx_vpn.h"
#include "utils/hal_brx_mc_container.h"
#include "hal_brx_status.h"

namespace hal_brx::chip {

// What a chip's module list differs in.
struct composition {
    // Each of the nine setters from here to acl lands in the hook column of its module's row; one
    // left null puts a null hook there.
    hal_brx_chip_ops_set_fn rm = nullptr;
    hal_brx_chip_ops_set_fn platform = nullptr;
    hal_brx_chip_ops_set_fn host_ifc = nullptr;
    hal_brx_chip_ops_set_fn port = nullptr;
    hal_brx_chip_ops_set_fn interface = nullptr;
    hal_brx_chip_ops_set_fn l2 = nullptr;
    hal_brx_chip_ops_set_fn l3 = nullptr;
    hal_brx_chip_ops_set_fn vpn = nullptr;
    hal_brx_chip_ops_set_fn acl = nullptr;
    // Unlike the setters above, this one fills the generic column. A chip that leaves it null gets
    // a PTP row with neither a hook nor a platform setter.
    hal_brx_platform_module_ops_set_fn ptp = nullptr;  // the chip's PTP module
    // Decides both whether the NAT row is written and which length row_count gives, so the two
    // cannot disagree.
    bool nat = false;
};

constexpr uint32_t row_count(const composition &c)
{
    // Has to match the add calls in module_rows: 24 that are unconditional, plus the one for NAT.
    // A new row means raising both numbers here and the size of the array there.
    return c.nat ? 25 : 24;
}

// The rows in type order; a list without NAT uses the first 24.
constexpr std::array<hal_brx_platform_module_entry, 25> module_rows(const composition &c)
{
    // Value-initialised, so without NAT the entry at index 24 stays null and zero; a reader has to
    // stop at row_count.
    std::array<hal_brx_platform_module_entry, 25> rows{};
    size_t n = 0;
    // Appends at n, so the order of the calls below is the order of the rows. In a constant
    // evaluation, one call too many for the array fails to compile instead of writing past its
    // end.
    auto add = [&](const char *name, uint32_t type, hal_brx_chip_ops_set_fn hook,
                   hal_brx_platform_module_ops_set_fn generic) { rows[n++] = {name, type, hook, generic}; };
    add("LOGGER", HAL_BRX_MODULE_LOGGER, nullptr, hal_brx_log_platform_module_ops_set);
    add("RM", HAL_BRX_MODULE_RM, c.rm, hal_brx_rm_platform_module_ops_set);
    add("PLATFORM", HAL_BRX_MODULE_PLATFORM, c.platform, hal_brx_plat_platform_module_ops_set);
    add("BACKEND", HAL_BRX_MODULE_BACKEND, nullptr, hal_brx_backend_platform_module_ops_set);
    add("HOST IFC", HAL_BRX_MODULE_HOST_IFC, c.host_ifc, hal_brx_host_ifc_platform_module_ops_set);
    add("PORT", HAL_BRX_MODULE_PORT, c.port, hal_brx_port_platform_module_ops_set);
    add("SFP", HAL_BRX_MODULE_SFP, nullptr, hal_brx_sfp_platform_module_ops_set);
    add("PTP", HAL_BRX_MODULE_PTP, nullptr, c.ptp);
    add("BOND", HAL_BRX_MODULE_BOND, nullptr, hal_brx_bond_platform_module_ops_set);
    add("DATAPATH", HAL_BRX_MODULE_DATAPATH, nullptr, hal_brx_datapath_platform_module_ops_set);
    add("INTERFACE", HAL_BRX_MODULE_INTERFACE, c.interface, hal_brx_if_platform_module_ops_set);
    add("L2", HAL_BRX_MODULE_L2, c.l2, hal_brx_l2_platform_module_ops_set);
    add("L2MC", HAL_BRX_MODULE_L2MC, nullptr, hal_brx_l2mc_platform_module_ops_set);
    add("L3", HAL_BRX_MODULE_L3, c.l3, hal_brx_l3_platform_module_ops_set);
    add("L3MC", HAL_BRX_MODULE_L3MC, nullptr, hal_brx_l3mc_platform_module_ops_set);
    add("NEXTHOP", HAL_BRX_MODULE_NEXTHOP, nullptr, hal_brx_nexthop_platform_module_ops_set);
    add("VPN", HAL_BRX_MODULE_VPN, c.vpn, hal_brx_vpn_platform_module_ops_set);
    add("ACL", HAL_BRX_MODULE_ACL, c.acl, hal_brx_acl_platform_module_ops_set);
    add("SPAN", HAL_BRX_MODULE_SPAN, nullptr, hal_brx_span_platform_module_ops_set);
    add("LOGICAL NETWORK", HAL_BRX_MODULE_LN, nullptr, hal_brx_ln_platform_module_ops_set);
    add("STATISTICS", HAL_BRX_MODULE_STATISTICS, nullptr, hal_brx_stat_platform_module_ops_set);
    add("MPLS", HAL_BRX_MODULE_MPLS, nullptr, hal_brx_mpls_platform_module_ops_set);
    add("GRE", HAL_BRX_MODULE_GRE, nullptr, hal_brx_gre_platform_module_ops_set);
    // Leaving the row out moves MC_CONTAINER from index 24 to index 23. The filled rows stay
    // contiguous, which is what lets row_count be a plain prefix length.
    if (c.nat)
        add("NAT", HAL_BRX_MODULE_NAT, nullptr, hal_brx_nat_platform_module_ops_set);
    add("MC_CONTAINER", HAL_BRX_MODULE_MC_CONTAINER, nullptr, hal_brx_mc_container_platform_module_ops_set);
    return rows;
}

// PLATFORM hook: installs the chip's SDK bring-up at handler type 0.
template <uint8_t (*ChipInit)(hal_brx_backend *)>
HAL_BRX_NODISCARD uint8_t platform_hook(hal_brx_module_handler_arg *arg)
{
    // ChipInit is a template argument, so each chip gets a plain function of its own that fits the
    // hook pointer and needs no state to find its bring-up.
    if (arg->handler_type == 0)
        hal_brx::ops_of<HAL_BRX_MODULE_PLATFORM>(arg->module)->chip_init_cb = ChipInit;
    // Other handler types leave the callback untouched and report success as well.
    return 1;
}

} // namespace hal_brx::chip
