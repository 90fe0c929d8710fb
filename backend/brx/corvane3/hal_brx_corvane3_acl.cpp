// corvane3: its internal ACL applications (the EVPN multihoming and QinQ applications) and its
// ACL hook, which registers them.
#include "hal_brx_corvane3.h"

#include <iterator>

namespace {

constexpr hal_brx::chip_iacl::row kRows[] = {
    HAL_BRX_CHIP_IACL_EVPN_MH_ROWS(corvane3),
    HAL_BRX_CHIP_IACL_QINQ_ROWS(corvane3),
};
constexpr hal_brx::chip_iacl::chip kChip{kRows, std::size(kRows), "ERR ACL: module data null",
                                        "hal_brx_corvane3_acl_module_init"};

} // namespace

HAL_BRX_CHIP_IACL_EVPN_MH_DEFINE(corvane3, kChip);
HAL_BRX_CHIP_IACL_QINQ_DEFINE(corvane3, kChip);

// ACL hook: registers the applications at handler type 1.
extern "C" uint8_t hal_brx_corvane3_acl_module_init(hal_brx_module_handler_arg *arg)
{
    return hal_brx::chip_iacl::acl_hook(arg, kChip);
}
