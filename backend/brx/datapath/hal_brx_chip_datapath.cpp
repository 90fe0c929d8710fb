// The installed chip's datapath description (see hal_brx_chip_datapath.h).
#include "hal_brx_chip_datapath.h"

#include "core/hal_brx_reset.h"

namespace {

constexpr hal_brx_chip_datapath common{
    .storm_control = true,
    .support_query = true,
    .ptp_shaper = false,
    .strict_only_top_tcs = false,
    .double_xon_at_400g = false,
    .xoff_mtu_speed = 0,
    .headroom_extra_delay_ns = 0,
    .descriptors_unlimited = false,
    .egress_port_alpha = HAL_BRX_ALPHA_16,
    .lossless_pg_descriptor_alpha = HAL_BRX_ALPHA_2,
    .lossless_port_descriptor_alpha = HAL_BRX_ALPHA_2,
};

// Stays non-null because the setter turns null into the common description; readers such as
// hal_brx_storm_control_support dereference the getter's result without a check.
const hal_brx_chip_datapath *installed = &common;
HAL_BRX_RESET_TO_START(installed);

} // namespace

extern "C" {

const hal_brx_chip_datapath *hal_brx_chip_datapath_get(void)
{
    return installed;
}

void hal_brx_chip_datapath_set(const hal_brx_chip_datapath *chip)
{
    // Only the pointer is kept, so an installed description must outlive its use here.
    installed = chip ? chip : &common;
}

} // extern "C"
