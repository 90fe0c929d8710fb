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

// HAL_BRX_PLACEHOLDER(vport records): the description as the interface
// module will fill it.
uint8_t hal_brx_ifp_vport_l3_intf_param_init(hal_brx_backend *backend, hal_brx_if_t *ifp,
                                             hal_brx_if_vport_entry *vport, hal_brx_l3_intf_t *l3_intf)
{
    hal_brx_l3_intf_t_init(backend, l3_intf);
    uint16_t vrid = 0;
    if (!hal_brx_get_vrid(backend, ifp->hal_if.tableid, &vrid)) {
        char key[256];
        HAL_BRX_ERR("ERR IF: %s: vrid not found for table %u", hal_brx_if_key_to_str(&ifp->hal_if.key, key, sizeof key),
                    ifp->hal_if.tableid);
        return 0;
    }
    l3_intf->vrid = vrid;
    if (vport) {
        l3_intf->param.type = ifp->ar_enabled ? KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING : KQ_ROUTER_IF_TYPE_VPORT;
        l3_intf->param.ifc.vport.vport = vport->vport_lid;
    } else {
        l3_intf->param.type = KQ_ROUTER_IF_TYPE_PORT_VLAN;
        l3_intf->param.ifc.port_vlan.port = ifp->lid;
        l3_intf->param.ifc.port_vlan.vlan = ifp->l3_vlan;
    }
    return 1;
}

// HAL_BRX_PLACEHOLDER(ACL applications): no ACL is made yet; the request is
// logged as made.
uint8_t hal_brx_flx_acl_ar_packet_hash_add(hal_brx_backend *, uint8_t *)
{
    HAL_BRX_INFO("AR-packet-hash internal-ACL created");
    return 1;
}

} // extern "C"
