// corvane_a1: its internal ACL applications (the four EVPN multihoming applications) and its ACL
// hook, which registers them.
#include "hal_brx_corvane_a1.h"

#include <iterator>

#include "core/hal_brx_chip.h"

namespace {

constexpr hal_brx::chip_iacl::row kRows[] = {
    HAL_BRX_CHIP_IACL_EVPN_MH_ROWS(corvane_a1),
};
constexpr hal_brx::chip_iacl::chip kChip{kRows, std::size(kRows), "ERR ACL: module data null",
                                        "hal_brx_corvane_a1_acl_module_init"};

} // namespace

HAL_BRX_CHIP_IACL_EVPN_MH_DEFINE(corvane_a1, kChip);

// ACL hook: at handler type 1 the ATCAM query answers 0 (the chip has
// none), then the applications are registered.
extern "C" uint8_t hal_brx_corvane_a1_acl_module_init(hal_brx_module_handler_arg *arg)
{
    hal_brx_chip_acl_cvn1_module_init(arg);
    return hal_brx::chip_iacl::acl_hook(arg, kChip);
}
