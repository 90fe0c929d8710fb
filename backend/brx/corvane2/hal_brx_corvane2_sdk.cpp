// corvane2: the constants its SDK bring-up runs with.
#include "hal_brx_corvane2.h"

#include "core/hal_brx_sdk_resource_tables.h"

constinit const hal_brx_pci_profile pci_profile_single_eth_corvane2 = hal_brx::later_chip_pci_profile();
constinit const hal_brx_device_profile single_part_eth_device_profile_corvane2 =
    hal_brx::later_chip_device_profile(KQ_CHIP_TYPE_CORVANE2);

namespace {

// Buffer limits: cell size, total bytes, most headroom of a port (cells), descriptors.
const hal_brx_later_chip kCorvane2{
    "corvane2",
    HAL_BRX_LATER_CHIP_CORVANE2,
    &pci_profile_single_eth_corvane2,
    &single_part_eth_device_profile_corvane2,
    &corvane2_init_param_info,
    {144, 34340864, 9059, 136960},
    "ERR buffer limits init datapath module data NULL",
    1,
};

} // namespace

HAL_BRX_LATER_CHIP_SDK_DEFINE(corvane2, kCorvane2);
