// corvane4: the module list, the chip hooks of its modules and the datapath
// description.
#include "hal_brx_corvane4.h"

#include "core/hal_brx_chip_module_list.h"
#include "core/hal_brx_status.h"

using hal_brx::chip::hook_set;
using hal_brx::chip::print_rule;

extern "C" {

// Ties the corvane4 modules to their chip-specific init functions and describes the chip's
// datapath. Each setter here passes an init function, as a template argument, to hook_set with the
// print rule for that module. The composition gathers these setters with the RM and PTP ones, and
// the module rows are computed from it at compile time. Two getters hand out the finished list and
// the datapath constants.
HAL_BRX_NODISCARD uint8_t hal_brx_corvane4_l3_module_init(hal_brx_module_handler_arg *arg)
{
    hal_brx_chip_l3_ar_set(arg, 1, "profile-2");
    HAL_BRX_INFO("CVN4: adaptive-routing capable");
    return 1;
}

void hal_brx_corvane4_platform_module_ops_set(hal_brx_module_chip_ops *mops)
{
    // The init function goes through the platform_hook adapter here, while the other setters pass
    // theirs directly.
    hook_set<hal_brx::chip::platform_hook<hal_brx_corvane4_init>, print_rule::keep>(mops);
}

void hal_brx_corvane4_host_ifc_module_ops_set(hal_brx_module_chip_ops *mops)
{
    hook_set<hal_brx_chip_host_ifc_cvn4_module_init, print_rule::none>(mops);
}

void hal_brx_corvane4_l3_module_ops_set(hal_brx_module_chip_ops *mops)
{
    hook_set<hal_brx_corvane4_l3_module_init, print_rule::keep>(mops);
}

void hal_brx_corvane4_vpn_module_ops_set(hal_brx_module_chip_ops *mops)
{
    // Uses a VPN init function whose name is not tied to this chip, so a change to that function
    // is not local to corvane4.
    hook_set<hal_brx_chip_vpn_module_init, print_rule::keep>(mops);
}

void hal_brx_corvane4_acl_module_ops_set(hal_brx_module_chip_ops *mops)
{
    hook_set<hal_brx_corvane4_acl_module_init, print_rule::acl>(mops);
}

} // extern "C"

namespace {

// Designated initialisers must follow the member order of the struct, and a member left out takes
// its default.
constexpr hal_brx::chip::composition composition{
    .rm = hal_brx_corvane4_rm_module_ops_set,
    .platform = hal_brx_corvane4_platform_module_ops_set,
    .host_ifc = hal_brx_corvane4_host_ifc_module_ops_set,
    .l3 = hal_brx_corvane4_l3_module_ops_set,
    .vpn = hal_brx_corvane4_vpn_module_ops_set,
    .acl = hal_brx_corvane4_acl_module_ops_set,
    .ptp = hal_brx_tq4_ptp_platform_module_ops_set,
    .nat = true,
};
constexpr auto rows = hal_brx::chip::module_rows(composition);
// The list points into rows, so rows needs static storage; the count comes from the same
// composition and must stay in step with it.
constexpr hal_brx_platform_module_list module_list{rows.data(), hal_brx::chip::row_count(composition)};

constexpr hal_brx_chip_datapath datapath{
    .storm_control = true,
    .support_query = true,
    .ptp_shaper = false,
    .strict_only_top_tcs = false,
    .double_xon_at_400g = false,
    .xoff_mtu_speed = 800000,
    .headroom_extra_delay_ns = 120,
    .descriptors_unlimited = false,
    .egress_port_alpha = HAL_BRX_ALPHA_8,
    .lossless_pg_descriptor_alpha = HAL_BRX_ALPHA_1,
    .lossless_port_descriptor_alpha = HAL_BRX_ALPHA_8,
};

} // namespace

extern "C" const hal_brx_platform_module_list *hal_brx_corvane4_module_list_get(void)
{
    // Points at a constant with static storage, so callers share one object and must not free it.
    return &module_list;
}

extern "C" const hal_brx_chip_datapath *hal_brx_corvane4_datapath_get(void)
{
    return &datapath;
}
