// corvane3: the constants its SDK bring-up runs with.
#include "hal_brx_corvane3.h"

#include "core/hal_brx_sdk_resource_tables.h"

constinit const hal_brx_pci_profile pci_profile_single_eth_corvane3 = hal_brx::later_chip_pci_profile();
constinit const hal_brx_device_profile single_part_eth_device_profile_corvane3 =
    hal_brx::later_chip_device_profile(KQ_CHIP_TYPE_CORVANE3);

namespace {

// Buffer limits: cell size, total bytes, most headroom of a port (cells), descriptors.
const hal_brx_later_chip kCorvane3{
    "corvane3",
    HAL_BRX_LATER_CHIP_CORVANE3,
    &pci_profile_single_eth_corvane3,
    &single_part_eth_device_profile_corvane3,
    &corvane3_init_param_info,
    {144, 60817408, 6798, 204800},
    "ERR buffer limits init datapath module data NULL",
    1,
};

} // namespace

HAL_BRX_LATER_CHIP_SDK_DEFINE(corvane3, kCorvane3);
