// corvane4: the constants its SDK bring-up runs with.
#include "hal_brx_corvane4.h"

#include "core/hal_brx_sdk_resource_tables.h"

constinit const hal_brx_pci_profile pci_profile_single_eth_corvane4 = hal_brx::later_chip_pci_profile();
constinit const hal_brx_device_profile single_part_eth_device_profile_corvane4 =
    hal_brx::later_chip_device_profile(KQ_CHIP_TYPE_CORVANE4);

namespace {

// Buffer limits: cell size, total bytes, most headroom of a port (cells), descriptors.
const hal_brx_later_chip kCorvane4{
    "corvane4",
    HAL_BRX_LATER_CHIP_CORVANE4,
    &pci_profile_single_eth_corvane4,
    &single_part_eth_device_profile_corvane4,
    &corvane4_init_param_info,
    {192, 158230118, 6592, 215000},
    "ERR buffer limits init datapath module data NULL",
    0,
};

} // namespace

HAL_BRX_LATER_CHIP_SDK_DEFINE(corvane4, kCorvane4);
