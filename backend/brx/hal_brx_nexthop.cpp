// ECMP and next hops (NEXTHOP) module: the standard module record and functions.  Its own initialisation is not built yet.
#include "hal_brx_nexthop.h"

namespace {
struct nexthop_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_NEXTHOP;
    static constexpr const char *word = "nexthop";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(nexthop, nexthop, nexthop_module);

extern "C" {

uint8_t hal_brx_ecmp_sdk_id_valid(const hal_brx_ecmp_id *id)
{
    return id->sdk_id != 0;
}

uint8_t hal_brx_ecmp_clone_id_valid(const hal_brx_ecmp_id *id)
{
    return id->clone_id != 0;
}

uint8_t hal_brx_ecmp_sdk_id_equal(const hal_brx_ecmp_id *a, const hal_brx_ecmp_id *b)
{
    return hal_brx_ecmp_sdk_id_valid(a) && hal_brx_ecmp_sdk_id_valid(b) && a->sdk_id == b->sdk_id;
}

uint8_t hal_brx_ecmp_container_is_non_ip(const hal_brx_ecmp *ecmp)
{
    return ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_NVE ||
           ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_NVE_MC;
}

} // extern "C"
