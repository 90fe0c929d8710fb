// Switch-port settings: the daemon's host port record of a port pushed into
// hardware (backend slot 18) and read back from it (slot 8).  Set is where a
// port's basic settings meet: the SDK port's MTU and state, the interface
// record's flags, MAC and MTU, a routed port's forwarding state and router
// interface, adaptive routing, storm control, a bond member's ACL binding and
// port security, applied in that order.  A failure is logged and the next
// setting still applied, except at the early exits.
#include <cstdio>
#include <cstring>
#include <ctime>

#include <hal_core.h>
#include <hal_swp_port.h>
#include <kq_api_l2.h>
#include <kq_api_port_settings.h>

#include "acl/hal_brx_acl.h"
#include "l3/hal_brx_l3_config_count.h"
#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_port.h"
#include "datapath/hal_brx_datapath.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_keys.h"
#include "l2/hal_brx_l2.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_intf.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "hal_brx_port_ids.h"
#include "hal_brx_port_ar.h"
#include "hal_brx_port_link.h"
#include "l2/hal_brx_port_security.h"
#include "hal_brx_port_storm.h"
#include "hal_brx_port_swport.h"
#include "l2/hal_brx_l2_member.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_start_mode.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "core/hal_brx_status.h"

namespace {

// What the SDK's port MTU counts beyond the daemon's (the layer-2 header).
constexpr uint32_t k_mtu_overhead = 22;
// Interface flags of the record's flag bits 0, 1 and 2.
constexpr uint32_t k_if_flag_bits[3] = {HAL_IF_FLAG_IPV4_FWD, HAL_IF_FLAG_IPV6_FWD, 0x20000u};
constexpr uint32_t k_fwd_state_forwarding = 3;
constexpr uint32_t k_fwd_state_disabled = 0;

// When the last "port" debug collection was taken for a port without an
// interface record: one a day.
time_t no_ifp_collected = 0;
HAL_BRX_RESET_TO_START(no_ifp_collected);

hal_if_key port_key(uint32_t hal_port)
{
    hal_if_key key{};
    key.type = HAL_IF_TYPE_PORT;
    key.id = hal_port;
    return key;
}

struct key_text {
    char buf[256];
    explicit key_text(const hal_if_key *key) { hal_if_key_to_str(key, buf); }
};

// Adds the port to its l3 VLAN (unless it is a bond member) and makes that
// the port's PVID; both only logged.
void l3_vlan_join(hal_brx_backend *backend, const hal_brx_port_info_entry *port, const hal_brx_if_t *ifp)
{
    if (!(port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER)) {
        const kq_vlan_ports_t member{ifp->lid, 1, 0};
        const kq_status_t st =
            kq_api_vlan_ports_set(brx_handle, KQ_ACCESS_CMD_ADD, ifp->swid, ifp->l3_vlan, &member, 1);
        HAL_BRX_SDK_TRACE(vlan_ports_set, KQ_ACCESS_CMD_ADD, st);
        HAL_BRX_DBG("kq_api_vlan_ports_set(CMD_ADD) for ifp_lid 0x%x for vid %d : %s", ifp->lid, ifp->l3_vlan,
                    kq_status_str(st));
    }
    uint8_t done = 0;
    const kq_status_t st =
        hal_brx_vlan_port_pvid_set(backend, KQ_ACCESS_CMD_ADD, ifp->lid, ifp->l3_vlan, port->flags, &done);
    HAL_BRX_DBG("kq_api_vlan_port_pvid_set(CMD_ADD) lid 0x%x vid %d status %s", ifp->lid, ifp->l3_vlan,
                kq_status_str(st));
}

// Step 9: the router interface of a routed port.  False when a routed port
// without RIF gets no vport: set stops there.
HAL_BRX_NODISCARD bool rif_set(hal_brx_backend *backend, uint32_t hal_port, hal_brx_port_info_entry *port, hal_brx_if_t *ifp,
             const hal_swp_port *rec)
{
    const bool member = port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER;
    hal_if &hif = ifp->hal_if;
    hal_brx_l3_intf_t desc;
    if (ifp->l3_intf_id != hal_brx_rif_invalid_id()) {
        hal_brx_l3_intf_t_init(backend, &desc);
        desc.id = ifp->l3_intf_id;
        l3_vlan_join(backend, port, ifp);
        uint32_t vrid = 0;
        if (!hal_brx_get_vrid(backend, hif.tableid, &vrid)) {
            HAL_BRX_ERR("ERR port %u vrid not found for table %u", hal_port, hif.tableid);
            return true;
        }
        desc.vrid = vrid;
        if (hal_brx_l3_intf_create_update(backend, hif.bridge_id, &desc, hif.fwd_state, rec->mtu, rec->mac, hif.key,
                                          hif.flags, 0) != 1)
            HAL_BRX_DBG("port %u l3_intf %d, table_id %d:couldn't update or create l3 intf", hal_port,
                        ifp->l3_intf_id, hif.tableid);
        return true;
    }
    if (member || hif.bridge_id != 0)
        return true;
    // A routed port without its RIF yet.
    if (ifp->l3_vlan != hal_brx_l3_port_reserved_vlan) {
        HAL_BRX_DBG("current l3_vlan (%d), for lid 0x%x type: IF_KEY_TYPE_PORT is not set to l3-port-reserved "
                    "vlan(%d). Previous state was not cleaned properly. Enforce it! flags 0x%x",
                    ifp->l3_vlan, ifp->lid, hal_brx_l3_port_reserved_vlan, port->flags);
        ifp->l3_vlan = static_cast<uint16_t>(hal_brx_l3_port_reserved_vlan);
    }
    l3_vlan_join(backend, port, ifp);
    hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, ifp->l3_vlan);
    if (!vport)
        vport = hal_brx_if_l3_vport_create(backend, ifp, port->flags);
    if (!vport) {
        HAL_BRX_ERR("ERR %s if_vport create failed", port->linux_intf);
        return false;
    }
    if (!hal_brx_ifp_vport_l3_intf_param_init(backend, ifp, vport, &desc))
        return true;
    desc.id = ifp->l3_intf_id;
    // The MTU stored by the previous set: this set's MTU is stored after.
    hal_brx_l3_config_changed();
    if (hal_brx_l3_intf_create_update(backend, hif.bridge_id, &desc, hif.fwd_state, hif.mtu, rec->mac, hif.key,
                                      hif.flags, 0) == 1)
        ifp->l3_intf_id = desc.id;
    else
        HAL_BRX_DBG("%s intf create/update failed", port->linux_intf);
    return true;
}

} // namespace

extern "C" {

void hal_brx_sw_port_set(hal_brx_backend *backend, uint32_t hal_port, const hal_swp_port *rec)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port || !rec) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", hal_port);
        return;
    }
    // A port kept across a warm restart keeps the MTU its hardware has.
    if (!port->issu) {
        kq_status_t st;
        {
            hal_brx::issu_access_guard guard;
            st = kq_api_port_mtu_set(brx_handle, port->lid, static_cast<uint16_t>(rec->mtu + k_mtu_overhead));
        }
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR MTU %u set failed for port %d: %s", rec->mtu, hal_port, kq_status_str(st));
    }
    const kq_status_t st = hal_brx_sdk_port_state_set(
        brx_handle, port->lid, rec->admin_up ? KQ_PORT_ADMIN_STATUS_UP : KQ_PORT_ADMIN_STATUS_DOWN);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR port state set failed for port %d: %s", hal_port, kq_status_str(st));
    else
        port->flap_up_owed = 0;  // the daemon's own state is the port's now
    if (port->issu) {
        HAL_BRX_INFO("ISSU: skipping %s", port->linux_intf);
        return;
    }

    const hal_if_key key = port_key(hal_port);
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &key);
    if (!ifp) {
        char text[256];
        std::snprintf(text, sizeof(text), "brx ifp not found for port %u", hal_port);
        hal_brx_debug_collect(&no_ifp_collected, "port", text);
        return;
    }
    hal_if &hif = ifp->hal_if;
    const bool member = port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER;

    for (size_t bit = 0; bit < 3; ++bit) {
        hif.flags &= ~k_if_flag_bits[bit];
        if (rec->flags & (1u << bit))
            hif.flags |= k_if_flag_bits[bit];
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : port %u bridge_vlan %u l3_intf_id %u status %u mtu %u flags 0x%x",
                   port->linux_intf, hal_port, ifp->bridge_vlan, ifp->l3_intf_id, rec->admin_up, rec->mtu, hif.flags);

    if (hif.bridge_id == 0) {
        const uint32_t state = rec->admin_up ? k_fwd_state_forwarding : k_fwd_state_disabled;
        HAL_BRX_DBG("PVRST if-key %s, ifp fwd state %d fwd state %d ", key_text(&hif.key).buf, hif.fwd_state, state);
        // The record takes the state only once the chip did: a refused one
        // is logged, and the next call sets it again.
        if (hal_brx_vlan_member_fwd_set(backend, ifp, port->flags, hif.bridge_id, ifp->l3_vlan, state))
            hif.fwd_state = state;
    }

    // Set never turns AR off: a record without AR changes nothing here.
    if (ar_config.enabled && rec->ar_enabled && hal_brx_is_chip_ar_capable()) {
        if (member) {
            HAL_BRX_ERR("ERR Adaptive-routing: AR was enabled on bond member port %s lid %x which is not supported, "
                        "needs intervention!",
                        port->linux_intf, ifp->lid);
        } else {
            if (ifp->ar_enabled != rec->ar_enabled || !(ifp->ifp_flags & HAL_BRX_IFP_FLAG_AR_RIF)) {
                hal_brx_l3_config_changed();
                ifp->ar_enabled = rec->ar_enabled;
                port->ar_enabled = rec->ar_enabled;
                hal_brx_ar_create_adaptive_routing_l3_intf(backend, hal_port, port, ifp);
            }
            ifp->ar_link_util_thresh = rec->ar_link_util_threshold;
            port->ar_link_util_threshold = rec->ar_link_util_threshold;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : port_set: port %d lid %x - adaptive-routing enabled; link-util %d",
                           port->linux_intf, hal_port, ifp->lid, rec->ar_link_util_threshold);
            hal_brx_adaptive_routing_link_util_threshold_config(backend, port, hal_port);
        }
    }

    if (!rif_set(backend, hal_port, port, ifp, rec))
        return;

    std::memcpy(hif.mac, rec->mac, sizeof(hif.mac));
    hif.mtu = rec->mtu;

    if (hal_brx_storm_control_support(backend))
        for (uint32_t type = PORT_STORM_CTRL_TYPE_BC; type <= PORT_STORM_CTRL_TYPE_DLF; ++type)
            hal_brx::dropped(hal_brx_port_storm_ctrl_set(backend, &key, type, rec->storm_pps[type], 0),
                             hal_brx::why::logged);

    if (member)
        if (hal_brx_if_t *bond = hal_brx_bond_master_ifp_get(backend, ifp))
            hal_brx::dropped(hal_brx_acl_bond_member_event(backend, &bond->hal_if.key, &ifp->hal_if.key, 1),
                             hal_brx::why::logged);

    const hal_brx_ps_settings ps{rec->ps_enabled,           rec->ps_sticky_mac,      rec->ps_mac_limit,
                                 rec->ps_violation_mode,    rec->ps_violation_timeout, rec->ps_sticky_age_limit,
                                 rec->ps_sticky_aging};
    hal_brx_port_security_settings_apply(backend, hal_port, ifp, port->linux_intf, &ps);
}

void hal_brx_sw_port_get(hal_brx_backend *backend, uint32_t hal_port, hal_swp_port *rec)
{
    if (!rec)
        return;
    const uint32_t lid = hal_brx_hal2lid(backend, hal_port);
    uint8_t mac[6] = {};
    kq_status_t st = kq_api_port_phys_addr_get(brx_handle, lid, mac);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR MAC address get failed: %s", kq_status_str(st));
    std::memcpy(rec->mac, mac, sizeof(rec->mac));
    uint16_t max_mtu = 0, oper_mtu = 0;
    st = kq_api_port_mtu_get(brx_handle, lid, &max_mtu, &oper_mtu);
    // Without an answer the daemon keeps the MTU it has rather than a
    // wrapped 0 - 22.
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR MTU get failed: %s", kq_status_str(st));
    else
        rec->mtu = static_cast<uint32_t>(oper_mtu) - k_mtu_overhead;
    rec->admin_up = static_cast<uint8_t>(hal_brx_port_admin_state_get(backend, hal_port) & 1u);
    rec->oper_up = static_cast<uint8_t>(hal_brx_port_state_get(backend, hal_port) & 1u);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "port %u status %u mtu %u", hal_port, rec->admin_up, rec->mtu);
    if (hal_brx_storm_control_support(backend)) {
        const hal_if_key key = port_key(hal_port);
        for (uint32_t type = PORT_STORM_CTRL_TYPE_BC; type <= PORT_STORM_CTRL_TYPE_DLF; ++type)
            hal_brx_port_storm_ctrl_get(backend, &key, type, &rec->storm_pps[type]);
    }
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_sw_port_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_sw_port_set);
