// corvane4: its internal ACL applications (the EVPN multihoming, QinQ and adaptive-routing
// packet-hash applications) and its ACL hook, which registers them.
#include "hal_brx_corvane4.h"

#include <iterator>

namespace {

constexpr hal_brx::chip_iacl::row kRows[] = {
    HAL_BRX_CHIP_IACL_EVPN_MH_ROWS(corvane4),
    HAL_BRX_CHIP_IACL_QINQ_ROWS(corvane4),
    HAL_BRX_CHIP_IACL_AR_ROWS(corvane4),
};
constexpr hal_brx::chip_iacl::chip kChip{kRows, std::size(kRows), "ERR IACL: acl module mdata null",
                                        "hal_brx_corvane4_acl_module_init"};

} // namespace

HAL_BRX_CHIP_IACL_EVPN_MH_DEFINE(corvane4, kChip);
HAL_BRX_CHIP_IACL_QINQ_DEFINE(corvane4, kChip);
HAL_BRX_CHIP_IACL_AR_DEFINE(corvane4, kChip);

// ACL hook: registers the applications at handler type 1.
extern "C" uint8_t hal_brx_corvane4_acl_module_init(hal_brx_module_handler_arg *arg)
{
    return hal_brx::chip_iacl::acl_hook(arg, kChip);
}
