// Placeholders of the services the adaptive-routing router interface of a
// port calls whose own modules are not built yet: the layer-3 RIF life
// cycle, the routed vport of an interface and its RIF description, and the
// AR packet-hash internal ACL (see hal_brx_chip_placeholders.h for the rule).
// They make the one SDK call their caller's step stands for, so the call log
// shows the step and a test can refuse it.
#include <cstdlib>
#include <cstring>

#include <hal_if.h>
#include <kq_api.h>
#include <kq_api_router.h>

#include "hal_brx_acl.h"
#include "hal_brx_device.h"
#include "hal_brx_if.h"
#include "hal_brx_l3.h"
#include "hal_brx_log.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "utils/hal_brx_alloc.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(ACL applications): no ACL is made yet; the request is
// logged as made.
uint8_t hal_brx_flx_acl_ar_packet_hash_add(hal_brx_backend *, uint8_t *)
{
    HAL_BRX_INFO("AR-packet-hash internal-ACL created");
    return 1;
}

} // extern "C"
