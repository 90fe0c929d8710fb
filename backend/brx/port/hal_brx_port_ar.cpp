// Adaptive routing per port: link-utilisation threshold, AR router
// interface, AR packet-hash internal ACL, backend slot 33.
#include "hal_brx_port_ar.h"
#include "l3/hal_brx_l3_config_count.h"

#include <cinttypes>
#include <cstdint>

#include <hal_core.h>
#include <hal_link_settings.h>
#include <kq_api_ar.h>
#include <kq_api_l2.h>

#include "acl/hal_brx_acl.h"
#include "acl_apps/hal_brx_flx_iacl_ar.h"
#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_port.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2_member.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_route_sync.h"
#include "l3/hal_brx_l3_intf.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "hal_brx_port_settings.h"
#include "hal_brx_port_speed_conv.h"
#include "core/hal_brx_reset.h"
#include "interface/hal_brx_vlan_util.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "core/hal_brx_status.h"

namespace {

// Set once the AR packet-hash internal ACL was made: it is asked for until
// then, and never again afterwards in this process.
bool iacl_requested = false;
HAL_BRX_RESET_TO_START(iacl_requested);

// The port's speed in Mb/s for its threshold: the configured speed, else
// what the link settings query reports, else the top speed of its bitmap;
// 0 when none of them knows one.
int64_t ar_port_speed(hal_brx_backend *backend, const hal_brx_port_info_entry *port, uint32_t hal_port)
{
    if (port->speed)
        return port->speed;
    hal_link_settings settings{};
    hal_brx_port_settings_get(backend, hal_port, &settings);
    if (settings.speed > 0)
        return settings.speed;
    const int32_t top = hal_brx_port_speed_get(port);
    return top > 0 ? top : 0;
}

// {lid, untagged} in or out of the interface's l3 VLAN; false (logged) when
// the SDK refuses.
HAL_BRX_NODISCARD bool l3_vlan_member_set(const hal_brx_if_t *ifp, const hal_brx_port_info_entry *port, kq_access_cmd_t cmd)
{
    const kq_vlan_ports_t member{ifp->lid, 1, 0};
    const kq_status_t st = kq_api_vlan_ports_set(brx_handle, cmd, ifp->swid, ifp->l3_vlan, &member, 1);
    HAL_BRX_SDK_TRACE(vlan_ports_set, cmd, st);
    if (st == KQ_STATUS_SUCCESS)
        return true;
    HAL_BRX_ERR("ERR AR: vlan %s failed for port %s (lid %x) : %s", cmd == KQ_ACCESS_CMD_ADD ? "set" : "unset",
                port->linux_intf, ifp->lid, kq_status_str(st));
    return false;
}

// Tears down the interface's current RIF with its VLAN membership and
// vport; false (logged, nothing touched) when its table has no vrid.
bool ar_rif_teardown(hal_brx_backend *backend, const hal_brx_port_info_entry *port, hal_brx_if_t *ifp,
                     const char *key)
{
    hal_brx_l3_intf_t desc;
    hal_brx_l3_intf_t_init(backend, &desc);
    uint32_t vrid = 0;
    if (!hal_brx_get_vrid(backend, ifp->hal_if.tableid, &vrid)) {
        HAL_BRX_ERR("ERR AR: %s vrid not found for table %u", key, ifp->hal_if.tableid);
        return false;
    }
    desc.vrid = vrid;
    desc.id = ifp->l3_intf_id;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : AR: cleanup of existing l3-intf %d", port->linux_intf,
                   ifp->l3_intf_id);
    hal_brx::dropped(l3_vlan_member_set(ifp, port, KQ_ACCESS_CMD_DELETE), hal_brx::why::logged);
    if (!hal_brx_l3_intf_delete(backend, ifp->hal_if.bridge_id, &desc)) {
        HAL_BRX_ERR("ERR AR: %s l3_intf delete failed", key);
    } else if (hal_brx_l3_intf_del_pending_get(backend, desc.id)) {
        hal_brx::dropped(hal_brx_routes_pre_sync(backend), hal_brx::why::logged);
        if (hal_brx_l3_intf_del_pending_get(backend, desc.id))
            HAL_BRX_INFO("AR: l3_intf_id %u still pending", desc.id);
    }
    hal_brx_ifp_vport_destroy(backend, ifp, ifp->hal_if.bridge_id, ifp->default_vport, 0);
    ifp->default_vport = nullptr;
    hal_brx_l3_config_changed();
    ifp->l3_intf_id = hal_brx_rif_invalid_id();
    return true;
}

// The kind-7 RIF over vport; true once the SDK holds it (the interface's RIF
// id set).
HAL_BRX_NODISCARD bool ar_rif_create(hal_brx_backend *backend, const hal_brx_port_info_entry *port, hal_brx_if_t *ifp,
                   hal_brx_if_vport_entry *vport)
{
    hal_brx_l3_intf_t desc;
    hal_brx_l3_intf_t_init(backend, &desc);
    if (!hal_brx_ifp_vport_l3_intf_param_init(backend, ifp, vport, &desc)) {
        HAL_BRX_ERR("ERR AR: RIF param init failed for %d", ifp->l3_intf_id);
        return false;
    }
    desc.id = ifp->l3_intf_id;
    const hal_if &hif = ifp->hal_if;
    if (!hal_brx_l3_intf_create_update(backend, hif.bridge_id, &desc, hif.fwd_state, hif.mtu, hif.mac, hif.key,
                                       hif.flags, 0)) {
        HAL_BRX_ERR("ERR AR: vport RIF create/updated failed for %s l3_intf %d", port->linux_intf, ifp->l3_intf_id);
        return false;
    }
    hal_brx_l3_config_changed();
    ifp->l3_intf_id = desc.id;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : AR: created/updated vport-based l3-intf %d", port->linux_intf,
                   ifp->l3_intf_id);
    return true;
}

} // namespace

extern "C" {

void hal_brx_adaptive_routing_link_util_threshold_config(hal_brx_backend *backend, hal_brx_port_info_entry *port,
                                                         uint32_t hal_port)
{
    if (!port || !hal_brx_is_chip_ar_capable() || !ar_config.enabled || !port->ar_enabled)
        return;
    if (port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER) {
        HAL_BRX_DBG("Adaptive-routing not supported on bond member port %s, skip link-util-threshold config",
                    port->linux_intf);
        return;
    }
    const int64_t speed = ar_port_speed(backend, port, hal_port);
    if (speed <= 0) {
        HAL_BRX_ERR("ERR AR: %s has no known speed, link-util-threshold not applied", port->linux_intf);
        return;
    }
    const kq_access_cmd_t cmd = ar_config.link_util_threshold_disabled ? KQ_ACCESS_CMD_UNSET : KQ_ACCESS_CMD_SET;
    // The SDK counts the threshold in whole steps of 200 Mb/s, given in kb/s.
    const uint64_t thresh_speed = static_cast<uint64_t>(port->ar_link_util_threshold) * static_cast<uint64_t>(speed) / 100;
    const uint64_t steps = thresh_speed / 200;
    const uint64_t value = steps * 200000;
    if (value > UINT32_MAX) {
        HAL_BRX_ERR("ERR AR: %s link-util-threshold %" PRIu64 " out of range, not applied", port->linux_intf, value);
        return;
    }
    uint32_t threshold = static_cast<uint32_t>(value);
    HAL_BRX_INFO("AR: %s port.speed %d speed %d link_thresh_speed %d speed_200mbps %d link_util_thresh %d "
                 "link_util_disabled %d kq_cmd %s",
                 port->linux_intf, static_cast<int>(port->speed), static_cast<int>(speed),
                 static_cast<int>(thresh_speed), static_cast<int>(steps), static_cast<int>(threshold),
                 ar_config.link_util_threshold_disabled, kq_access_cmd_str(cmd));
    const kq_status_t st = kq_api_ar_link_utilization_threshold_set(brx_handle, cmd, port->lid, &threshold);
    HAL_BRX_SDK_TRACE(ar_link_utilization_threshold_set, cmd, st);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to apply adaptive-routing link-util-threshold, rc:%s", kq_status_str(st));
}

int32_t hal_brx_ar_port_settings_set(hal_brx_backend *backend, uint32_t hal_port, const hal_link_settings *settings)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    // -1 is the daemon's "no speed"; no other negative value is a speed
    // either, so none of them reaches the record.
    if (!port || !settings || settings->speed < 0)
        return 0;
    port->speed = static_cast<uint32_t>(settings->speed);
    HAL_BRX_DBG("AR: %s port-settings, speed %d", port->linux_intf, settings->speed);
    hal_brx_adaptive_routing_link_util_threshold_config(backend, port, hal_port);
    return 0;
}

void hal_brx_ar_handle_iacl(void)
{
    hal_brx_backend *backend = hal_brx_backend_get();
    if (!hal_brx_is_chip_ar_cvnx() || !ar_config.packet_hash_acl || iacl_requested)
        return;
    // Asked again by the next port while it has not been made: the request
    // is safe to repeat, and without it packet hashing stays off.
    uint8_t enable = 1;
    if (hal_brx_flx_acl_ar_packet_hash_add(backend, &enable) == 1)
        iacl_requested = true;
}

void hal_brx_ar_create_adaptive_routing_l3_intf(hal_brx_backend *backend, uint32_t hal_port,
                                                hal_brx_port_info_entry *port, hal_brx_if_t *ifp)
{
    if (!port || !ifp)
        return;
    hal_brx_ar_handle_iacl();
    char key[256];
    hal_brx_if_key_to_str(&ifp->hal_if.key, key, sizeof key);
    if (ifp->l3_intf_id != hal_brx_rif_invalid_id() && !ar_rif_teardown(backend, port, ifp, key))
        return;

    ifp->pgm.pvid = static_cast<uint16_t>(hal_brx_l3_port_reserved_vlan);
    ifp->l3_vlan = static_cast<uint16_t>(hal_brx_l3_port_reserved_vlan);

    // A routed vport the interface already has on this VLAN is used as it
    // is: making a second one, or adding the port to the VLAN again, would
    // leave the first behind.  What this call makes it also takes back when
    // the RIF cannot be made, so the next switch-port set starts clean.
    hal_brx_if_vport_entry *vport = ifp->default_vport;
    bool made = false;
    bool vlan_added = false;
    if (!vport || vport->int_vid != ifp->l3_vlan) {
        vlan_added = l3_vlan_member_set(ifp, port, KQ_ACCESS_CMD_ADD);
        vport = hal_brx_if_l3_vport_create(backend, ifp, port->flags);
        if (!vport) {
            HAL_BRX_ERR("ERR AR: l3vport create failed");
            if (vlan_added)
                hal_brx::dropped(l3_vlan_member_set(ifp, port, KQ_ACCESS_CMD_DELETE), hal_brx::why::logged);
            return;
        }
        made = true;
    }
    if (!ar_rif_create(backend, port, ifp, vport)) {
        if (made) {
            hal_brx_ifp_vport_destroy(backend, ifp, ifp->hal_if.bridge_id, vport, 0);
            ifp->default_vport = nullptr;
        }
        if (vlan_added)
            hal_brx::dropped(l3_vlan_member_set(ifp, port, KQ_ACCESS_CMD_DELETE), hal_brx::why::logged);
        return;
    }
    if (ar_config.base_mac_check && ifp->hal_if.mac[5] != 0)
        HAL_BRX_INFO("AR: AR port %u doesn't have base-mac applied!", hal_port);
    ifp->ifp_flags |= HAL_BRX_IFP_FLAG_AR_RIF;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ar_port_settings_set);
