// Placeholders of the flex ACL engine for services that come with later
// work (see hal_brx_chip_placeholders.h for the rule), each doing the least
// its caller needs.
#include <cstdlib>
#include <cstring>

#include <kq_rm.h>

#include "hal_brx_flx_acl_private.h"
#include "hal_brx_log.h"
#include "hal_brx_reset.h"
#include "hal_brx_sdk_handle.h"
#include "hal_brx_sdk_resource_tables.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(NAT): no NAT configuration exists yet.
void *hal_brx_nat_config_get(hal_brx_backend *)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(reflexive ACLs): no reflexive rule is configured (the
// reserve is 0) and the reflexive regions are records without SDK regions;
// reflexive ACLs stay off unless a test turns them on.
namespace {
struct rflx_state {
    hal_brx_rflx_config config{};
    hal_brx_rflx_region regions[2][2] = {};  // [egress][which]
};
rflx_state &rflx()
{
    static auto *s = new rflx_state;
    return *s;
}
HAL_BRX_RESET(flx_rflx_state)
{
    rflx() = rflx_state{};
}
} // namespace

hal_brx_rflx_config *hal_brx_rflx_config_get(hal_brx_backend *)
{
    return &rflx().config;
}

hal_brx_rflx_region *hal_brx_flx_irflx_region_get(hal_brx_backend *, uint8_t which)
{
    return &rflx().regions[0][which ? 1 : 0];
}

hal_brx_rflx_region *hal_brx_flx_erflx_region_get(hal_brx_backend *, uint8_t which)
{
    return &rflx().regions[1][which ? 1 : 0];
}

void hal_brx_flx_irflx_rules_reinstall(hal_brx_backend *) {}
void hal_brx_flx_erflx_rules_reinstall(hal_brx_backend *) {}

} // extern "C"
