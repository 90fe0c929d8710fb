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

// HAL_BRX_PLACEHOLDER(layer-3 RIF tables): the description's defaults only.
void hal_brx_l3_intf_t_init(hal_brx_backend *backend, hal_brx_l3_intf_t *l3_intf)
{
    std::memset(l3_intf, 0, sizeof(*l3_intf));
    l3_intf->id = hal_brx_rif_invalid_id();
    l3_intf->vrid = hal_brx_default_vrid(backend);
    l3_intf->attr.mtu = 1522;
    if (hal_brx_device *dev = hal_brx_repr_device_get(backend))
        std::memcpy(l3_intf->router_mac, hal_brx_device_base_mac_get(dev), sizeof(l3_intf->router_mac));
}

// HAL_BRX_PLACEHOLDER(layer-3 RIF tables): the SDK RIF is made or edited
// (an edit keeps the RIF's parameters and, with mtu 0, its MTU, as the chip
// holds them); no router MAC, table entry or counter comes with it yet.
uint8_t hal_brx_l3_intf_create_update(hal_brx_backend *, uint32_t bridge_id, hal_brx_l3_intf_t *l3_intf,
                                      uint32_t, uint32_t mtu, const uint8_t *mac, hal_if_key, uint32_t, uint8_t)
{
    const kq_access_cmd_t cmd =
        l3_intf->id == hal_brx_rif_invalid_id() ? KQ_ACCESS_CMD_ADD : KQ_ACCESS_CMD_EDIT;
    // An update keeps what the RIF is made on and its stored MTU: callers
    // updating a RIF fill only its id.
    if (cmd == KQ_ACCESS_CMD_EDIT)
        kq_api_router_interface_get(brx_handle, l3_intf->id, nullptr, &l3_intf->param, &l3_intf->attr);
    if (mtu)
        l3_intf->attr.mtu = static_cast<uint16_t>(mtu);
    if (mac)
        std::memcpy(l3_intf->attr.mac_addr, mac, sizeof(l3_intf->attr.mac_addr));
    kq_router_interface_t rif = l3_intf->id;
    const kq_status_t st = kq_api_router_interface_set(brx_handle, cmd, static_cast<kq_router_id_t>(l3_intf->vrid),
                                                       &l3_intf->param, &l3_intf->attr, &rif);
    HAL_BRX_SDK_TRACE(router_interface_set, cmd, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR l3 intf %s failed for bridge_id %u type %u: %s", kq_access_cmd_str(cmd), bridge_id,
                    l3_intf->param.type, kq_status_str(st));
        return 0;
    }
    l3_intf->id = rif;
    return 1;
}

// HAL_BRX_PLACEHOLDER(layer-3 RIF tables): the SDK RIF is deleted; nothing
// is kept for a deferred delete yet.
uint8_t hal_brx_l3_intf_delete(hal_brx_backend *, uint32_t bridge_id, hal_brx_l3_intf_t *l3_intf)
{
    kq_router_interface_t rif = l3_intf->id;
    const kq_status_t st = kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_DELETE,
                                                       static_cast<kq_router_id_t>(l3_intf->vrid), &l3_intf->param,
                                                       &l3_intf->attr, &rif);
    HAL_BRX_SDK_TRACE(router_interface_set, KQ_ACCESS_CMD_DELETE, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed for bridge_id %u vlan %u intf %u: %s", bridge_id, l3_intf->param.ifc.vlan.vlan,
                    l3_intf->id, kq_status_str(st));
        return 0;
    }
    return 1;
}

// HAL_BRX_PLACEHOLDER(layer-3 deferred deletion): nothing waits, so nothing
// to process.
void hal_brx_routes_pre_sync(hal_brx_backend *)
{
}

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
