// Router interfaces, neighbours, DVNI router interfaces and the counters of
// routes and RIFs, as the SDK takes them.
#include "hal_brx_sdk_l3_wrap.h"

#include <cstring>

#include <hal_core.h>
#include <hal_if.h>
#include <kq_rm.h>

#include "core/hal_brx_device.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_keys.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l3/hal_brx_l3_intf.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "hal_brx_sdk_call.h"
#include "hal_brx_sdk_counter_wrap.h"
#include "core/hal_brx_status.h"

namespace {

// SDK wrapper lines that name the SDK function (no logging node switches it).
constexpr uint64_t kLogSdkWrap = 0x2000;

// An all-zero MAC stands for "no router MAC given" in the DVNI calls below, so it is compared
// against and not programmed.
constexpr uint8_t kZeroMac[6] = {};

// A null pointer counts as zero too, so hal_brx_rif_alloc and hal_brx_rif_cleanup can pass the
// caller's router MAC straight in and skip the MAC step in both cases.
bool mac_is_zero(const uint8_t *mac) { return !mac || std::memcmp(mac, kZeroMac, sizeof kZeroMac) == 0; }

// The SDK values every DVNI router interface has.
void dvni_rif_build(uint16_t vfid, const uint8_t *mac, kq_router_interface_param_t &params,
                    kq_interface_attributes_t &attrs)
{
    // Both outputs are cleared first, so a field not set below reaches the SDK as zero and not as
    // stack content.
    params = {};
    params.type = KQ_ROUTER_IF_TYPE_BRIDGE;
    params.ifc.bridge.swid = 0;
    // The vFID itself is the bridge number the SDK takes, the same form
    // hal_brx_router_interface_set uses when it turns a VLAN RIF into a bridge RIF.
    params.ifc.bridge.bridge = vfid;
    attrs = {};
    // Without a MAC the attribute stays all zero from the reset above. hal_brx_rif_alloc and
    // hal_brx_rif_cleanup both hand in the base MAC.
    if (mac)
        std::memcpy(attrs.mac_addr, mac, sizeof attrs.mac_addr);
    attrs.mtu = 9216;
    attrs.qos_mode = 2;  // preserve priority
    attrs.multicast_ttl_threshold = 0;
    attrs.loopback_enable = 1;
}

// The representative device's base MAC; false (logged) without a device.
bool repr_base_mac(hal_brx_backend *backend, uint8_t (&mac)[6])
{
    // The base MAC comes from one representative device of the backend, so create and cleanup of a
    // DVNI RIF describe it with the same address as long as that device is the same.
    hal_brx_device *dev = hal_brx_repr_device_get(backend);
    if (!dev) {
        HAL_BRX_ERR("ERR repr device not found");
        return false;
    }
    std::memcpy(mac, hal_brx_device_base_mac_get(dev), sizeof mac);
    return true;
}

// The virtual router of a kernel table; false (logged) when it has none.
bool dvni_vrid(hal_brx_backend *backend, uint32_t table_id, uint16_t &vrid)
{
    // Table 0 is answered with the backend's default virtual router and is never looked up, so it
    // cannot fail here.
    if (table_id == 0) {
        vrid = hal_brx_default_vrid(backend);
        return true;
    }
    // The lookup writes a 32-bit id while the SDK calls here take 16 bits, hence the local and the
    // narrowing cast.
    uint32_t id = 0;
    if (hal_brx_get_vrid(backend, table_id, &id)) {
        vrid = static_cast<uint16_t>(id);
        return true;
    }
    HAL_BRX_ERR("ERR vrid not found for table %u", table_id);
    return false;
}

} // namespace

extern "C" {

// The invalid id is read from the SDK's resource table and is not a constant here, so compare a
// RIF with this call and not with 0 or a fixed number.
kq_router_interface_t hal_brx_rif_invalid_id(void)
{
    return static_cast<kq_router_interface_t>(
        rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_RIF_INVALID_ID));
}

// Adds, edits or deletes the RIF described by l3_intf, then brings the backend's own record in
// line with what the chip accepted. For an add or edit the type is first translated into what the
// SDK takes, and an interface key is worked out for the record. A delete skips that translation
// and goes out with the parameters as stored.
kq_status_t hal_brx_router_interface_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t cmd,
                                         hal_brx_l3_intf_t *l3_intf)
{
    // Work on a copy: the VLAN case below rewrites type and bridge, and l3_intf->param must keep
    // the caller's VLAN form, which is read again for the vFID lookup and is what
    // hal_brx_l3_intf_param_set is handed.
    kq_router_interface_param_t params = l3_intf->param;
    // The key stays zeroed for VLAN RIFs, since no port or vport stands behind them.
    hal_if_key key{};
    if (cmd != KQ_ACCESS_CMD_DELETE) {
        switch (params.type) {
        case KQ_ROUTER_IF_TYPE_VLAN:
            // A VLAN RIF is always made as a bridge RIF on the VLAN's vFID.
            params.type = KQ_ROUTER_IF_TYPE_BRIDGE;
            // The VLAN is read from l3_intf->param and not from params, because ifc.bridge and
            // ifc.vlan are alternatives in the same ifc member and params is being overwritten
            // with the bridge form.
            params.ifc.bridge.bridge =
                static_cast<uint16_t>(hal_brx_vid_vfid_get(backend, bridge_id, l3_intf->param.ifc.vlan.vlan));
            break;
        case KQ_ROUTER_IF_TYPE_PORT_VLAN:
            // The key is built from the port alone; both VLAN arguments are 0.
            hal_brx_lid_to_if_key_quiet(backend, params.ifc.port_vlan.port, 0, 0, &key);
            break;
        case KQ_ROUTER_IF_TYPE_VPORT: {
            const hal_brx_if_vport_entry *vport = hal_brx_vport_find_by_vport_lid(backend, params.ifc.vport.vport);
            // Without a vport entry there is no lid to build the key from, so the call ends before
            // the SDK is touched and nothing is recorded.
            if (!vport) {
                HAL_BRX_ERR("ERR router_interface_set: l3_intf: %d vport not present %d ", l3_intf->id,
                            params.ifc.vport.vport);
                return KQ_STATUS_ENTRY_NOT_FOUND;
            }
            // A vport whose VLAN equals its internal VLAN gets a key without a VLAN. For example,
            // vlan 100 with int_vid 100 gives 0, while vlan 100 with int_vid 3001 gives 100.
            const uint16_t vlan = vport->vlan == vport->int_vid ? 0 : vport->vlan;
            hal_brx_lid_to_if_key_quiet(backend, vport->lid, vlan, 0, &key);
            // For an internal VLAN that belongs to a VLAN-aware bridge the call reports success
            // without making a RIF: the SDK is not called, l3_intf->id is not changed and no
            // record is written. A caller must not take success here as proof of a new id.
            if (hal_brx_vlan_aware_int_vlan(backend, bridge_id, vport->int_vid))
                return KQ_STATUS_SUCCESS;
            break;
        }
        case KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING: {
            const hal_brx_if_vport_entry *vport = hal_brx_vport_find_by_vport_lid(backend, params.ifc.vport.vport);
            if (!vport) {
                HAL_BRX_ERR("ERR router_interface_set: adaptive-routing l3_intf: %d vport not present %d",
                            l3_intf->id, params.ifc.vport.vport);
                return KQ_STATUS_ENTRY_NOT_FOUND;
            }
            // Unlike the plain vport case the key never carries a VLAN, only the lid of the vport.
            hal_brx_lid_to_if_key_quiet(backend, vport->lid, 0, 0, &key);
            break;
        }
        default:
            // Only logged: the SDK call below still runs with the type as given and decides the
            // status.
            HAL_BRX_ERR("ERR unexpected rif type %s", kq_router_interface_type_str(static_cast<int>(params.type)));
            break;
        }
    }

    // The id is passed by address: an add has the SDK fill it in, while an edit or delete names
    // the existing RIF through it. That is why the log lines after the call can print the new id.
    kq_status_t st = kq_api_router_interface_set(brx_handle, static_cast<kq_access_cmd_t>(cmd),
                                                 static_cast<kq_router_id_t>(l3_intf->vrid), &params,
                                                 &l3_intf->attr, &l3_intf->id);
    HAL_BRX_SDK_TRACE(router_interface_set, cmd, st);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "router_interface_set: l3_intf: %d bridge_id %d cmd %d type %d, status %s",
                   l3_intf->id, bridge_id, cmd, params.type, kq_status_str(st));

    switch (cmd) {
    case KQ_ACCESS_CMD_ADD:
    case KQ_ACCESS_CMD_EDIT:
        // The record is written only after the chip has accepted the RIF, so a failed add or edit
        // leaves the earlier record as it was.
        if (st == KQ_STATUS_SUCCESS)
            hal_brx_l3_intf_param_set(backend, bridge_id, cmd, l3_intf, &key);
        break;
    case KQ_ACCESS_CMD_DELETE:
        if (st == KQ_STATUS_SUCCESS) {
            hal_brx_l3_intf_param_unset(backend, l3_intf->id);
            break;
        }
        // A RIF that something still refers to cannot go yet. It is put on the pending list and
        // the caller is told success, so the caller must not delete it a second time. The record
        // is not unset on this path, since the RIF still exists in the chip.
        if (st == KQ_STATUS_RESOURCE_IN_USE) {
            HAL_BRX_INFO("Adding to pending list Resouce in use l3_intf->id = %u", l3_intf->id);
            hal_brx_l3_intf_del_pending_set(backend, l3_intf->id);
            st = KQ_STATUS_SUCCESS;
        }
        if (params.type == KQ_ROUTER_IF_TYPE_VLAN)
            HAL_BRX_DBG("l3 intf del failed vlan %u vfid %u bridge_id %u", params.ifc.vlan.vlan,
                        params.ifc.vlan.vlan, bridge_id);
        break;
    default:
        // As with an unexpected type, the SDK has already been called by now; no record is changed
        // and its status is returned.
        HAL_BRX_ERR("ERR unexpected cmd %s", kq_access_cmd_str(static_cast<int>(cmd)));
        break;
    }
    return st;
}

// Programs one neighbour and makes adds and deletes repeatable by folding "already there" and "not
// there" into success. It takes the handle directly and keeps no record;
// hal_brx_hw_router_neigh_set is the entry for the backend's neighbour objects.
kq_status_t hal_brx_sdk_router_neigh_set(kq_api_handle_t handle, uint32_t cmd, kq_router_interface_t rif,
                                         const kq_ip_addr_t *ip, const kq_neigh_data_t *data)
{
    kq_status_t st = kq_api_router_neigh_set(handle, static_cast<kq_access_cmd_t>(cmd), rif, ip, data);
    HAL_BRX_SDK_TRACE(router_neigh_set, cmd, st);
    // The address is turned into text only when the log bit is on, which keeps the cost off the
    // normal path. The longest IPv6 text is 45 characters, so 48 bytes hold it with its
    // terminator.
    if (HAL_BRX_LOG_BITS_ON(kLogSdkWrap)) {
        char ip_text[48];
        hw_ip_addr_to_str(ip, ip_text);
        HAL_BRX_DBG("kq_api_router_neigh_set: cmd %s, rif %d, ip %s, action %d, rv (%s)",
                    kq_access_cmd_str(static_cast<int>(cmd)), rif, ip_text, data ? static_cast<int>(data->action) : 0,
                    kq_status_str(st));
    }
    // Nothing left to do counts as done.
    switch (cmd) {
    // An existing entry is reported as success without being rewritten here, so an add is not a
    // way to learn whether the neighbour was new.
    case KQ_ACCESS_CMD_ADD:
        return st == KQ_STATUS_ENTRY_ALREADY_EXISTS ? KQ_STATUS_SUCCESS : st;
    case KQ_ACCESS_CMD_DELETE:
    case KQ_ACCESS_CMD_DELETE_ALL:
        return st == KQ_STATUS_ENTRY_NOT_FOUND ? KQ_STATUS_SUCCESS : st;
    // Only add, delete and delete all may be passed. An edit has no rule for which status counts
    // as done, so it ends in the fatal assert.
    default:
        kestd_fatal_assert_fail("cmd is add, delete or delete all", __FILE__, __LINE__, __func__);
    }
}

// Programs a neighbour object through hal_brx_sdk_router_neigh_set and picks the log level from
// the outcome. The backend argument is not used; the handle comes from brx_handle.
kq_status_t hal_brx_hw_router_neigh_set(hal_brx_backend *, uint32_t cmd, hal_brx_l3_neigh_t *neigh)
{
    // A neighbour that has no RIF carries the invalid id, which is sent to the SDK as 0. The log
    // lines below print neigh->rif, so they show the invalid id and not the 0 that was sent.
    const kq_router_interface_t rif = neigh->rif == hal_brx_rif_invalid_id() ? 0 : neigh->rif;
    // Tunnel neighbours are not programmed here, for a delete as well as for an add, and the
    // caller sees success.
    if (neigh->flags & HAL_BRX_L3_NEIGH_TUNNEL)
        return KQ_STATUS_SUCCESS;
    // Only an add carries neighbour data; the other commands identify the entry by RIF and address
    // and pass null.
    const kq_status_t st = hal_brx_sdk_router_neigh_set(brx_handle, cmd, rif, &neigh->ip_addr,
                                                        cmd == KQ_ACCESS_CMD_ADD ? &neigh->neigh_data : nullptr);
    const char *cmd_text = kq_access_cmd_str(static_cast<int>(cmd));
    if (st == KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "hal_brx_hw_router_neigh_set: cmd %s, rif (%d, %d), rv (%s)", cmd_text,
                       neigh->rif, neigh->neigh_data.rif, kq_status_str(st));
    } else if (cmd == KQ_ACCESS_CMD_ADD && st == KQ_STATUS_PARAM_ERROR && ar_config.enabled) {
        // With adaptive routing a RIF takes one MAC only: the caller flushes and retries.
        hal_brx_l3_neigh_t_print(neigh, neigh->vrid, HAL_BRX_LOG_L3_VERBOSE);
        // This refusal is expected and handled by the caller, so it is logged as information while
        // every other failure below is an error. The status is still returned unchanged, because
        // the caller's retry depends on seeing it.
        HAL_BRX_INFO("hal_brx_hw_router_neigh_set: cmd %s, rif (%d, %d), rv (%s)", cmd_text, neigh->rif,
                     neigh->neigh_data.rif, kq_status_str(st));
    } else {
        hal_brx_l3_neigh_t_print(neigh, neigh->vrid, 0);
        HAL_BRX_ERR("ERR hal_brx_hw_router_neigh_set: cmd %s, rif (%d, %d), rv (%s)", cmd_text, neigh->rif,
                    neigh->neigh_data.rif, kq_status_str(st));
    }
    return st;
}

// Makes a DVNI RIF on a vFID in order: base MAC, virtual router, RIF, state, router MAC. The RIF
// must come first because the state and the router MAC both name its id. hal_brx_rif_cleanup is
// the counterpart and takes the same vFID, MAC and table.
kq_status_t hal_brx_rif_alloc(hal_brx_backend *backend, uint16_t vfid, kq_router_interface_t *rif,
                              const uint8_t *router_mac, uint32_t table_id)
{
    uint8_t base_mac[6];
    if (!repr_base_mac(backend, base_mac))
        return KQ_STATUS_ERROR;
    *rif = hal_brx_rif_invalid_id();
    // The RIF's own attribute MAC is the device's base MAC. The caller's router_mac is a separate
    // address, installed at the end and only when it is given.
    kq_router_interface_param_t params;
    kq_interface_attributes_t attrs;
    dvni_rif_build(vfid, base_mac, params, attrs);
    uint16_t vrid = 0;
    if (!dvni_vrid(backend, table_id, vrid))
        return KQ_STATUS_ERROR;

    kq_status_t st = kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_ADD, vrid, &params, &attrs, rif);
    HAL_BRX_SDK_TRACE(router_interface_set, KQ_ACCESS_CMD_ADD, st);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "DVNI: router_interface_set: l3_intf: %d cmd CREATE, status %s", *rif,
                   kq_status_str(st));
    // A RIF that was not made has no state and no router MAC; the id stays
    // invalid and the caller sees why.
    if (st != KQ_STATUS_SUCCESS) {
        *rif = hal_brx_rif_invalid_id();
        return st;
    }

    // From here on the RIF exists and *rif keeps its id. The status returned is that of the state
    // call, so a failure at this point does not mean that no RIF was made.
    const kq_router_interface_state_t state = {1, 1, 1, 0, 0};
    st = kq_api_router_interface_state_set(brx_handle, *rif, &state);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "DVNI: router_interface_state_set: l3_intf: %d, status %s", *rif,
                       kq_status_str(st));
    if (!mac_is_zero(router_mac))
        hal_brx::dropped(hal_brx_router_mac_install(backend, router_mac, 0, vfid, *rif, 1, 1), hal_brx::why::logged);
    return st;
}

// Deletes the RIF with its parameters rebuilt from the vFID and MAC, so no stored copy is needed.
// It neither removes the router MAC nor queues a refused delete; hal_brx_rif_cleanup adds both
// around it.
kq_status_t hal_brx_rif_delete(hal_brx_backend *, uint16_t vfid, kq_router_interface_t rif, uint16_t vrid,
                               const uint8_t *mac)
{
    kq_router_interface_param_t params;
    kq_interface_attributes_t attrs;
    dvni_rif_build(vfid, mac, params, attrs);
    const kq_status_t st = kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_DELETE, vrid, &params, &attrs, &rif);
    HAL_BRX_SDK_TRACE(router_interface_set, KQ_ACCESS_CMD_DELETE, st);
    return st;
}

// Takes down what hal_brx_rif_alloc made, in reverse order: first the router MAC that points to
// the RIF, then the RIF. The device and the virtual router are resolved before either step, so a
// failed lookup leaves the chip untouched.
kq_status_t hal_brx_rif_cleanup(hal_brx_backend *backend, uint16_t vfid, kq_router_interface_t rif,
                                const uint8_t *router_mac, uint32_t table_id)
{
    uint8_t base_mac[6];
    if (!repr_base_mac(backend, base_mac))
        return KQ_STATUS_ERROR;
    uint16_t vrid = 0;
    if (!dvni_vrid(backend, table_id, vrid))
        return KQ_STATUS_ERROR;
    if (!mac_is_zero(router_mac))
        hal_brx_router_mac_uninstall(backend, router_mac, 0, vfid, rif);
    const kq_status_t st = hal_brx_rif_delete(backend, vfid, rif, vrid, base_mac);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "DVNI: router_interface_set: l3_intf: %d cmd DELETE, status %s", rif,
                   kq_status_str(st));
    // A RIF still in use is queued with every value hal_brx_rif_delete takes, so the delete can be
    // repeated later without new lookups. Unlike hal_brx_router_interface_set, the in-use status
    // is still returned to the caller.
    if (st == KQ_STATUS_RESOURCE_IN_USE)
        hal_brx_add_dvni_rif_fid_pending(backend, vfid, rif, vrid, base_mac);
    return st;
}

} // extern "C"

// ---- counters of unicast routes and RIFs --------------------------------

namespace {

// The counter a call names: the caller's when it gives one, else the one
// the lookup finds; 1 when none is bound.
HAL_BRX_NODISCARD kq_status_t route_counter_of(kq_api_handle_t handle, uint16_t vrid, const kq_ip_prefix_t *prefix,
                             const kq_flow_counter_id_t *id, kq_flow_counter_id_t &counter)
{
    // Counter id 0 means "none", so a null id and an id pointing to 0 both lead to the lookup. A
    // caller's id of 7 is used as it is, without checking that it is bound to this prefix.
    counter = id ? *id : 0;
    if (counter)
        return KQ_STATUS_SUCCESS;
    const kq_status_t st = hal_brx_sdk_router_uc_route_counter_id_get(handle, vrid, prefix, &counter);
    if (st != KQ_STATUS_SUCCESS)
        return st;
    // A lookup that succeeds but yields 0 is turned into an error, so on success the counter is
    // never 0.
    return counter ? KQ_STATUS_SUCCESS : KQ_STATUS_ERROR;
}

// The lookup never fills the counter id (it asks which RIF a counter is
// bound to): without a counter from the caller there is none (1).
HAL_BRX_NODISCARD kq_status_t rif_counter_of(kq_api_handle_t handle, kq_router_interface_t rif, const kq_router_counter_id_t *id,
                           kq_router_counter_id_t &counter)
{
    // Two ways to have no counter: a null id makes the lookup below fail with the null-parameter
    // status, and an id pointing to 0 is still 0 after a successful lookup and ends as an error.
    counter = id ? *id : 0;
    if (counter)
        return KQ_STATUS_SUCCESS;
    const kq_status_t st = hal_brx_sdk_router_interface_counter_id_get(handle, rif, id ? &counter : nullptr);
    if (st != KQ_STATUS_SUCCESS)
        return st;
    return counter ? KQ_STATUS_SUCCESS : KQ_STATUS_ERROR;
}

} // namespace

extern "C" {

// Asks the SDK which flow counter is bound to the route. Any failure is logged here, so
// route_counter_of passes the status on without a line of its own.
kq_status_t hal_brx_sdk_router_uc_route_counter_id_get(kq_api_handle_t handle, uint16_t vrid,
                                                       const kq_ip_prefix_t *prefix, kq_flow_counter_id_t *id)
{
    const kq_status_t st = prefix && id ? kq_api_router_uc_route_counter_bind_get(handle, vrid, prefix, id)
                                        : KQ_STATUS_PARAM_NULL;
    if (st != KQ_STATUS_SUCCESS) {
        char text[48];
        hw_ip_prefix_to_str(prefix, text);
        HAL_BRX_ERR("ERR Counter %d id get for uc prefix [%d]: %s failed: %s", id ? static_cast<int>(*id) : -1, vrid,
                    text, kq_status_str(st));
    }
    return st;
}

// Allocates a flow counter and binds it to the route as one step: either both succeed or the
// counter is released again. The caller's id is written in both cases, with 0 on failure.
kq_status_t hal_brx_sdk_router_uc_route_counter_set(kq_api_handle_t handle, uint16_t vrid,
                                                    const kq_ip_prefix_t *prefix, uint32_t counter_type,
                                                    kq_flow_counter_id_t *id)
{
    kq_flow_counter_id_t counter = 0;
    uint8_t reported = 0;
    kq_status_t st = KQ_STATUS_PARAM_NULL;
    if (prefix) {
        // The allocator also reports through this flag; running out of counters is logged below
        // only when the flag is set, while other failures are logged regardless.
        st = hal_brx_sdk_flow_counter_set(handle, counter_type, &counter, &reported);
        // Id 0 is the "none" value for flow counters, so an allocation that returns it is treated
        // as failed before anything is bound.
        if (st == KQ_STATUS_SUCCESS && counter == 0)
            st = KQ_STATUS_ERROR;
        if (st == KQ_STATUS_SUCCESS) {
            st = kq_api_router_uc_route_counter_bind_set(handle, KQ_ACCESS_CMD_BIND, vrid, prefix, counter);
            HAL_BRX_SDK_TRACE(router_uc_route_counter_bind_set, KQ_ACCESS_CMD_BIND, st);
        }
    }
    if (st != KQ_STATUS_SUCCESS) {
        if (st != KQ_STATUS_NO_RESOURCES || reported) {
            char text[48];
            hw_ip_prefix_to_str(prefix, text);
            HAL_BRX_ERR("ERR Counter alloc/bind for uc prefix [%d]: %s failed: %s", vrid, text, kq_status_str(st));
        }
        // No counter stays allocated without its route.
        if (counter)
            hal_brx::dropped(hal_brx_sdk_flow_counter_unset(handle, counter_type, counter), hal_brx::why::logged);
        // Cleared after the release so that the caller receives 0 and not the id of a counter that
        // is already freed.
        counter = 0;
    }
    if (id)
        *id = counter;
    return st;
}

// Unbinds the route's counter and frees it. With no id from the caller the bound counter is looked
// up first; if none is found there is nothing to free. The result is only logged, as the function
// returns nothing.
void hal_brx_sdk_router_uc_route_counter_unset(kq_api_handle_t handle, uint16_t vrid, const kq_ip_prefix_t *prefix,
                                               uint32_t counter_type, const kq_flow_counter_id_t *id)
{
    // Starting at 0 matters: with a null prefix the lookup is skipped, and the 0 keeps both the
    // unbind and the release below from running.
    kq_flow_counter_id_t counter = 0;
    kq_status_t st = prefix ? route_counter_of(handle, vrid, prefix, id, counter) : KQ_STATUS_PARAM_NULL;
    // Once a counter is known, the unbind's status replaces the lookup's and decides what is
    // logged.
    if (counter) {
        st = kq_api_router_uc_route_counter_bind_set(handle, KQ_ACCESS_CMD_UNBIND, vrid, prefix, counter);
        HAL_BRX_SDK_TRACE(router_uc_route_counter_bind_set, KQ_ACCESS_CMD_UNBIND, st);
    }
    if (st != KQ_STATUS_SUCCESS) {
        char text[48];
        hw_ip_prefix_to_str(prefix, text);
        // A route or binding that has already gone is a normal outcome of a removal, so it is
        // logged as information and not as an error.
        if (st == KQ_STATUS_ENTRY_NOT_FOUND || st == KQ_STATUS_ENTRY_NOT_BOUND)
            HAL_BRX_INFO("Counter %d dealloc/unbind for uc prefix [%d]: %s failed: %s", counter, vrid, text,
                         kq_status_str(st));
        else
            HAL_BRX_ERR("ERR Counter %d dealloc/unbind for uc prefix [%d]: %s failed: %s", counter, vrid, text,
                        kq_status_str(st));
    }
    // The counter is freed whatever the unbind did.
    if (counter)
        hal_brx::dropped(hal_brx_sdk_flow_counter_unset(handle, counter_type, counter), hal_brx::why::logged);
}

// Resets the counter's values but leaves its binding in place. A lookup failure is logged twice,
// once by the lookup and once here.
kq_status_t hal_brx_sdk_router_uc_route_counter_clear(kq_api_handle_t handle, uint16_t vrid,
                                                      const kq_ip_prefix_t *prefix, const kq_flow_counter_id_t *id)
{
    kq_flow_counter_id_t counter = 0;
    kq_status_t st = route_counter_of(handle, vrid, prefix, id, counter);
    if (st == KQ_STATUS_SUCCESS)
        st = hal_brx_sdk_flow_counter_clear(handle, counter);
    if (st != KQ_STATUS_SUCCESS) {
        char text[48];
        hw_ip_prefix_to_str(prefix, text);
        HAL_BRX_ERR("ERR Counter %d clear for uc prefix [%d]: %s failed: %s", counter, vrid, text, kq_status_str(st));
    }
    return st;
}

kq_status_t hal_brx_sdk_router_uc_route_counter_get(kq_api_handle_t handle, uint16_t vrid,
                                                    const kq_ip_prefix_t *prefix, const kq_flow_counter_id_t *id,
                                                    kq_flow_counter_set_t *value)
{
    // Checked up front, so a null argument returns without a log line and without a lookup.
    if (!prefix || !value)
        return KQ_STATUS_PARAM_NULL;
    kq_flow_counter_id_t counter = 0;
    kq_status_t st = route_counter_of(handle, vrid, prefix, id, counter);
    if (st == KQ_STATUS_SUCCESS)
        st = hal_brx_sdk_flow_counter_get(handle, counter, value, 0);
    if (st != KQ_STATUS_SUCCESS) {
        char text[48];
        hw_ip_prefix_to_str(prefix, text);
        HAL_BRX_ERR("ERR Counter %d get for uc prefix %s failed: %s", counter, text, kq_status_str(st));
    }
    return st;
}

// The SDK lookup goes from counter to RIF, so *id is an input here and stays as it was; the RIF
// the SDK names is kept in the local only. rif serves as the starting value and for the log line.
kq_status_t hal_brx_sdk_router_interface_counter_id_get(kq_api_handle_t handle, kq_router_interface_t rif,
                                                        kq_router_counter_id_t *id)
{
    kq_status_t st = KQ_STATUS_PARAM_NULL;
    if (id) {
        kq_router_interface_t bound = rif;
        st = kq_api_router_interface_counter_bind_get(handle, *id, &bound);
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter id get for rif %d failed: %s", rif, kq_status_str(st));
    return st;
}

// Allocates a router counter of the given type and binds it to the RIF, releasing it again if the
// bind fails. The caller's id is written only on success, whereas the route variant writes 0 on
// failure.
kq_status_t hal_brx_sdk_router_interface_counter_set(kq_api_handle_t handle, const kq_router_counter_type_t *ext_type,
                                                     kq_router_interface_t rif, kq_router_counter_id_t *id)
{
    // Preset to a value that marks "not filled in", so an allocation that succeeds without naming
    // a counter can be told apart below.
    kq_router_counter_id_t counter = 0xFFFFFFFFu;
    uint8_t reported = 0;
    kq_status_t st = hal_brx_sdk_router_counter_set(handle, ext_type, &counter, &reported);
    // An allocation that named no counter has nothing to bind.
    if (st == KQ_STATUS_SUCCESS && counter == 0xFFFFFFFFu)
        st = KQ_STATUS_ERROR;
    if (st != KQ_STATUS_SUCCESS) {
        if (st != KQ_STATUS_NO_RESOURCES || reported)
            HAL_BRX_ERR("ERR Counter alloc for rif %d failed: %s", rif, kq_status_str(st));
        return st;
    }
    st = kq_api_router_interface_counter_bind_set(handle, KQ_ACCESS_CMD_BIND, counter, rif);
    HAL_BRX_SDK_TRACE(router_interface_counter_bind_set, KQ_ACCESS_CMD_BIND, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %d alloc/bind for rif %d failed: %s", counter, rif, kq_status_str(st));
        // The release undoes the allocation; its own status is dropped so that the caller gets the
        // reason the bind failed.
        hal_brx::dropped(hal_brx_sdk_router_counter_unset(handle, ext_type, counter), hal_brx::why::logged);
        return st;
    }
    if (id)
        *id = counter;
    return st;
}

// Unbinds and frees the RIF's counter. ext_type must be passed on to the release along with the
// id, as it was to the allocation.
kq_status_t hal_brx_sdk_router_interface_counter_unset(kq_api_handle_t handle,
                                                       const kq_router_counter_type_t *ext_type,
                                                       kq_router_interface_t rif, const kq_router_counter_id_t *id)
{
    kq_router_counter_id_t counter = 0;
    kq_status_t st = rif_counter_of(handle, rif, id, counter);
    if (counter) {
        // A failed unbind is logged but does not stop the release below.
        st = kq_api_router_interface_counter_bind_set(handle, KQ_ACCESS_CMD_UNBIND, counter, rif);
        HAL_BRX_SDK_TRACE(router_interface_counter_bind_set, KQ_ACCESS_CMD_UNBIND, st);
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d dealloc/unbind for rif %d failed: %s", counter, rif, kq_status_str(st));
    // The status returned is that of the release alone. When no counter was named there is nothing
    // to release, and the call returns success even though the failed lookup was logged.
    return counter ? hal_brx_sdk_router_counter_unset(handle, ext_type, counter) : KQ_STATUS_SUCCESS;
}

// The caller has to name the counter: as rif_counter_of cannot find one from the RIF, a null id or
// an id of 0 ends in an error and nothing is cleared.
kq_status_t hal_brx_sdk_router_interface_counter_clear(kq_api_handle_t handle, kq_router_interface_t rif,
                                                       const kq_router_counter_id_t *id)
{
    kq_router_counter_id_t counter = 0;
    kq_status_t st = rif_counter_of(handle, rif, id, counter);
    if (st == KQ_STATUS_SUCCESS)
        st = hal_brx_sdk_router_counter_clear(handle, counter, 0);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d clear for rif %d failed: %s", counter, rif, kq_status_str(st));
    return st;
}

// Reads the counter named by the caller into *value. As with the clear, a null id or an id of 0
// fails before the read, and *value is then left untouched.
kq_status_t hal_brx_sdk_router_interface_counter_get(kq_api_handle_t handle, kq_router_interface_t rif,
                                                     const kq_router_counter_id_t *id,
                                                     kq_router_counter_set_t *value)
{
    kq_router_counter_id_t counter = 0;
    kq_status_t st = rif_counter_of(handle, rif, id, counter);
    if (st == KQ_STATUS_SUCCESS)
        st = hal_brx_sdk_router_counter_get(handle, counter, value, 0);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d get for rif %d failed: %s", counter, rif, kq_status_str(st));
    return st;
}

// The calls for all routes together do nothing in the SDK and report success; route counters are
// bound one prefix at a time by hal_brx_sdk_router_uc_route_counter_set.
kq_status_t hal_brx_sdk_router_uc_routes_counter_set(void)
{
    return KQ_STATUS_SUCCESS;
}

kq_status_t hal_brx_sdk_router_uc_routes_counter_clear(void)
{
    return KQ_STATUS_SUCCESS;
}

void hal_brx_sdk_router_uc_routes_counter_unset(void)
{
}

// Likewise for all RIFs together: a counter is bound to one RIF at a time by
// hal_brx_sdk_router_interface_counter_set.
kq_status_t hal_brx_sdk_router_interfaces_counter_set(void)
{
    return KQ_STATUS_SUCCESS;
}

kq_status_t hal_brx_sdk_router_interfaces_counter_clear(void)
{
    return KQ_STATUS_SUCCESS;
}

void hal_brx_sdk_router_interfaces_counter_unset(void)
{
}

} // extern "C"
