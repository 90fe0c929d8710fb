// corvane5: the constants its SDK bring-up runs with.
#include "hal_brx_corvane5.h"

#include "core/hal_brx_sdk_resource_tables.h"

constinit const hal_brx_pci_profile pci_profile_single_eth_corvane5 = hal_brx::later_chip_pci_profile();
constinit const hal_brx_device_profile single_part_eth_device_profile_corvane5 =
    hal_brx::later_chip_device_profile(KQ_CHIP_TYPE_CORVANE5);

namespace {

// Buffer limits: cell size, total bytes, most headroom of a port (cells), descriptors.
const hal_brx_later_chip kCorvane5{
    "corvane5",
    HAL_BRX_LATER_CHIP_CORVANE5,
    &pci_profile_single_eth_corvane5,
    &single_part_eth_device_profile_corvane5,
    &corvane5_init_param_info,
    {192, 136210022, 5397, 215000},
    "ERR Failed to get mdata during buffer limit init",
    0,
};

} // namespace

HAL_BRX_LATER_CHIP_SDK_DEFINE(corvane5, kCorvane5);
