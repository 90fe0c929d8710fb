// HAL_BRX_PLACEHOLDER(corvane SDK bring-up): the chip's SDK bring-up, which
// SDK initialisation calls through the PLATFORM module's chip_init_cb.
// Until then it only describes the one Ethernet switch partition
// of the device profile, which the driver post-initialisation needs, and
// gives device bring-up the chip's port count.
#include "hal_brx_corvane.h"

#include "../hal_brx_platform.h"

extern "C" uint8_t hal_brx_corvane_init(hal_brx_backend *handle)
{
    hal_brx::sdk_cfg_set<uint32_t>(hal_brx_platform_sdk_config_get(handle), HAL_BRX_SDK_CFG_SWID_TYPE(0), 2);
    hal_brx_platform_config_get(handle)->chip_port_count = 64;
    return 1;
}
