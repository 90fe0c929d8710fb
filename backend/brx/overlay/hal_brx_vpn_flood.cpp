// Flood groups of VXLAN VNIs.  Each logical VPN keeps a private template of
// its flood next hops; a push exchanges it for the shared list and container
// of that content (VNIs with equal lists share one SDK container) and binds
// the container to the VNI's vFID.  A VNI without VLAN holds its container
// unbound until the VNI map code binds it.
#include "hal_brx_vpn_flood.h"
#include "core/hal_brx_status.h"

#include <hal_core.h>
#include <hal_if.h>
#include <hal_nexthop.h>
#include <hal_route_table.h>
#include <kq_api_l2.h>

#include <cstring>

#include "hal_brx_backend_slots_ln.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l3/hal_brx_l3.h"
#include "hal_brx_logical_vpn.h"
#include "core/hal_brx_start_mode.h"
#include "hal_brx_vpn_nexthop.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

namespace {

bool log_verbose()
{
    return HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_VPN_VERBOSE);
}

time_t unbind_invariant_collected;

const char *cmd_text(uint32_t cmd)
{
    return kq_access_cmd_str(static_cast<int>(cmd));
}

void nh_text(const hal_brx_mc_container_nh *nh, char *buf)
{
    buf[0] = '\0';
    if (nh->type == KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP)
        hw_ip_addr_to_str(&nh->data.tunnel_encap_ip.underlay_dip, buf);
}

HAL_BRX_NODISCARD kq_status_t flood_sdk_set(uint32_t cmd, uint8_t swid, uint32_t vfid, uint32_t container_id)
{
    hal_brx::issu_access_guard guard;
    const kq_status_t st = kq_api_fdb_flood_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), swid,
                                                static_cast<kq_fid_t>(vfid), container_id);
    HAL_BRX_SDK_TRACE(fdb_flood_set, cmd, st);
    return st;
}

// The shared list of the template's current content (a fresh copy is
// handed to the manager, which sorts what it is given), or NULL.
hal_brx_mc_container_nh_list *shared_list_of(hal_brx_backend *backend, const hal_brx_mc_container_nh_list *tmpl,
                                             hal_brx_mc_container_nh_list **copy)
{
    *copy = hal_brx_mc_container_nh_list_template_alloc(backend);
    hal_brx_mc_container_nh_list_clone(*copy, tmpl);
    return hal_brx_mc_container_nh_list_alloc(backend, *copy);
}

// Pushes the template after an addition; update_hw clear only marks it.
HAL_BRX_NODISCARD uint8_t push_after_add(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_brx_mc_container_nh *nh,
                       uint8_t update_hw, bool remote_vtep)
{
    if (!update_hw) {
        lvpn->flags |= HAL_BRX_LVPN_FLOOD_PENDING;
        return 1;
    }
    hal_brx_mc_container_nh_list *copy = nullptr;
    hal_brx_mc_container_nh_list *list = shared_list_of(backend, lvpn->nh_list_template, &copy);
    if (!list) {
        HAL_BRX_ERR("ERR flood group nexhop set failed, invalid nh list");
        hal_brx_mc_container_nh_list_template_free(backend, copy);
        return 0;
    }
    if (log_verbose()) {
        char ip[64];
        nh_text(nh, ip);
        const uint32_t n = hal_brx_vpn_nh_list_count(list);
        if (remote_vtep)
            HAL_BRX_DBG("ln_type %u ln_key %u adding type %s %s nexthops %u", lvpn->key.ln_type, lvpn->key.ln_key,
                        kq_mc_next_hop_type_str(static_cast<int>(nh->type)), ip, n);
        else
            HAL_BRX_DBG("ln_type %u ln_key %u adding type%s %s nexthops %u\n", lvpn->key.ln_type, lvpn->key.ln_key,
                        kq_mc_next_hop_type_str(static_cast<int>(nh->type)), ip, n);
    }
    if (remote_vtep && issu_start)
        ++hal_wb_hrep_cnt;
    const uint8_t rc = __hal_brx_vpn_flood_group_set(backend, lvpn, list);
    hal_brx_mc_container_nh_list_put(backend, list);
    hal_brx_mc_container_nh_list_template_free(backend, copy);
    return rc;
}

// The remote VTEP's underlay route has a path, and its first active path
// does not lead to the CPU.
bool route_leads_away_from_cpu(const hal_brx_vpn_tunnel_nexthop_entry *entry)
{
    auto *route = const_cast<hal_route *>(&entry->route);
    if (!hal_route_next_hop_num_next_hops_get(route))
        return false;
    const hal_next_hop *first = hal_route_next_hop_path_get_first_active(route);
    return first && std::memcmp(&first->ifkey, &HAL_CPU_IF_KEY, sizeof HAL_CPU_IF_KEY) != 0;
}

// Unbinds the VNI's bound flood group from its vFID (valid VLAN, container
// and binding checked by the caller).
HAL_BRX_NODISCARD kq_status_t unbind(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    const uint32_t id = lvpn->flood_container->container_id;
    const uint32_t vfid = hal_brx_vid_vfid_get(backend, lvpn->bridge_id, lvpn->oper_vid);
    // As in the bind: a VLAN without forwarding domain names no flood
    // binding, and the SDK must not be asked to delete one at vFID 0xffff.
    if (vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE) {
        HAL_BRX_ERR("ERR vfid not available for vlan %u", lvpn->oper_vid);
        return KQ_STATUS_SUCCESS;
    }
    const kq_status_t st = flood_sdk_set(KQ_ACCESS_CMD_DELETE, lvpn->swid, vfid, id);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR group_id %u vid %u fid %d failed: %s", id, lvpn->oper_vid, static_cast<int>(vfid),
                    kq_status_str(st));
    else
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "ln_type %u ln_key %u group_id %u vid %u fid %d", lvpn->key.ln_type,
                       lvpn->key.ln_key, id, lvpn->oper_vid, static_cast<int>(vfid));
    return st;
}

} // namespace

extern "C" {

HAL_BRX_NODISCARD uint8_t __hal_brx_vpn_flood_group_map_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t cmd)
{
    if (!lvpn || !is_valid_vlan(lvpn->oper_vid) || !lvpn->flood_container ||
        !lvpn->flood_container->container_id || cmd == HAL_BRX_VPN_FLOOD_MAP_NONE)
        return 1;
    if (cmd == HAL_BRX_VPN_FLOOD_MAP_ADD_UNLESS_MAPPED) {
        if (lvpn->flags & HAL_BRX_LVPN_FLOOD_MAPPED)
            return 1;
        cmd = KQ_ACCESS_CMD_ADD;
    }
    const uint32_t id = lvpn->flood_container->container_id;
    const uint32_t vfid = hal_brx_vid_vfid_get(backend, lvpn->bridge_id, lvpn->oper_vid);
    if (vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE) {
        HAL_BRX_ERR("ERR vfid not available for vlan %u", lvpn->oper_vid);
        return 0;
    }
    const kq_status_t st = flood_sdk_set(cmd, lvpn->swid, vfid, id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR %s group_id %u vid %u bridge_id %u  fid %d failed: %s", cmd_text(cmd), id, lvpn->oper_vid,
                    lvpn->bridge_id, static_cast<int>(vfid), kq_status_str(st));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "ln_type %u ln_key %u %s group_id %u vid %u bridge_id %u fid %d", lvpn->key.ln_type,
                   lvpn->key.ln_key, cmd_text(cmd), id, lvpn->oper_vid, lvpn->bridge_id, static_cast<int>(vfid));
    lvpn->flags |= HAL_BRX_LVPN_FLOOD_MAPPED;
    return 1;
}

void __hal_brx_vpn_flood_group_map_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    if (!lvpn || !lvpn->flood_container || !(lvpn->flags & HAL_BRX_LVPN_FLOOD_MAPPED))
        return;
    if (!is_valid_vlan(lvpn->oper_vid)) {
        hal_brx_debug_collect(&unbind_invariant_collected, "hal_debug_dump", nullptr);
        hal_brx_module_fatal("is_valid_vlan(vpn_entry->oper_vid)", __FILE__, __LINE__);
    }
    hal_brx::dropped(unbind(backend, lvpn), hal_brx::why::logged);
    lvpn->flags &= static_cast<uint8_t>(~HAL_BRX_LVPN_FLOOD_MAPPED);
}

HAL_BRX_NODISCARD uint8_t __hal_brx_vpn_flood_group_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                      hal_brx_mc_container_nh_list *list)
{
    hal_brx_mc_container *previous = lvpn->flood_container;
    hal_brx_mc_container *next = hal_brx_mc_container_alloc(backend, HAL_BRX_VPN_FLOOD_CONTAINER_TYPE, 0, 0, list);
    if (!next)
        return 0;
    uint32_t cmd = KQ_ACCESS_CMD_ADD;
    if (lvpn->flags & HAL_BRX_LVPN_FLOOD_MAPPED) {
        if (!previous)
            cmd = KQ_ACCESS_CMD_ADD;
        else if (previous->container_id != next->container_id)
            cmd = KQ_ACCESS_CMD_SET;
        else
            cmd = HAL_BRX_VPN_FLOOD_MAP_NONE;
    }
    if (cmd == HAL_BRX_VPN_FLOOD_MAP_NONE) {
        // A container whose destroy the chip refuses is kept and destroyed again by the kept-container retry.
        hal_brx::dropped(hal_brx_mc_container_put(backend, next), hal_brx::why::best_effort_cleanup);
        return 1;
    }
    lvpn->flood_container = next;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "PUSHING flood group for %d [nh count %d]", static_cast<int>(lvpn->key.ln_key),
                   static_cast<int>(hal_brx_vpn_nh_list_count(next->nh_list)));
    if (!__hal_brx_vpn_flood_group_map_set(backend, lvpn, cmd)) {
        // A container whose destroy the chip refuses is kept and destroyed again by the kept-container retry.
        hal_brx::dropped(hal_brx_mc_container_put(backend, next), hal_brx::why::best_effort_cleanup);
        lvpn->flood_container = previous;
        return 0;
    }
    // A container whose destroy the chip refuses is kept and destroyed again by the kept-container retry.
    hal_brx::dropped(hal_brx_mc_container_put(backend, previous), hal_brx::why::best_effort_cleanup);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_flood_group_unbind_kept(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    if (!lvpn || !lvpn->flood_container || !(lvpn->flags & HAL_BRX_LVPN_FLOOD_MAPPED) ||
        !is_valid_vlan(lvpn->oper_vid))
        return 1;
    if (unbind(backend, lvpn) != KQ_STATUS_SUCCESS) {
        // The chip keeps the group bound: so does the record, and the
        // daemon's retry (or the next push) takes it over.
        if (hal_brx_vpn_engine_get(backend))
            ++hal_brx_vpn_module_data_get(backend)->kept_teardowns;
        return 0;
    }
    lvpn->flags &= static_cast<uint8_t>(~HAL_BRX_LVPN_FLOOD_MAPPED);
    return 1;
}

HAL_BRX_NODISCARD uint8_t __hal_brx_vpn_flood_group_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "PUSHING flood group Unset for %d", static_cast<int>(lvpn->key.ln_key));
    if (!hal_brx_vpn_flood_group_unbind_kept(backend, lvpn))
        return 0;
    __hal_brx_vpn_flood_group_map_unset(backend, lvpn);
    // A container whose destroy the chip refuses is kept and destroyed again by the kept-container retry.
    hal_brx::dropped(hal_brx_mc_container_put(backend, lvpn->flood_container), hal_brx::why::best_effort_cleanup);
    lvpn->flood_container = nullptr;
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_ul_mcast_vpn_flood_group_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                                     const hal_brx_mc_container_nh *nh, uint8_t update_hw)
{
    hal_brx_mc_container_nh_list_add(lvpn->nh_list_template, nh);
    return push_after_add(backend, lvpn, nh, update_hw, false);
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_flood_group_nexthop_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                            const hal_brx_vpn_tunnel_nexthop_entry *entry, uint8_t update_hw)
{
    if (!route_leads_away_from_cpu(entry))
        return hal_brx_vpn_flood_group_nexthop_unset(backend, lvpn, &entry->key, update_hw);
    hal_brx_mc_container_nh_list_add(lvpn->nh_list_template, &entry->key);
    return push_after_add(backend, lvpn, &entry->key, update_hw, true);
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_flood_group_nexthop_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                              const hal_brx_mc_container_nh *nh, uint8_t update_hw)
{
    hal_brx_mc_container_nh_list *rebuilt = hal_brx_mc_container_nh_list_template_alloc(backend);
    hal_brx_mc_container_nh_list_clone_except(rebuilt, lvpn->nh_list_template, nh);
    const bool listed = hal_brx_vpn_nh_list_count(rebuilt) != hal_brx_vpn_nh_list_count(lvpn->nh_list_template);
    hal_brx_mc_container_nh_list_template_free(backend, lvpn->nh_list_template);
    lvpn->nh_list_template = rebuilt;
    if (!update_hw) {
        // The chip floods to a removed next hop until a push: slot 157 owes
        // it one, as it does for an addition.  A next hop the list never
        // held (a remote that does not replicate) leaves nothing to push.
        if (listed)
            lvpn->flags |= HAL_BRX_LVPN_FLOOD_PENDING;
        return 1;
    }
    if (log_verbose()) {
        char ip[64];
        nh_text(nh, ip);
        HAL_BRX_DBG("ln_type %u ln_key %u deleting type %s %s nexthops %u", lvpn->key.ln_type, lvpn->key.ln_key,
                    kq_mc_next_hop_type_str(static_cast<int>(nh->type)), ip, hal_brx_vpn_nh_list_count(rebuilt));
    }
    if (!hal_brx_vpn_nh_list_count(rebuilt))
        return __hal_brx_vpn_flood_group_unset(backend, lvpn);
    hal_brx_mc_container_nh_list *copy = nullptr;
    hal_brx_mc_container_nh_list *list = shared_list_of(backend, rebuilt, &copy);
    hal_brx_mc_container_nh_list_template_free(backend, copy);
    if (!list) {
        HAL_BRX_ERR("ERR flood group nexhop set failed, invalid new nh list");
        return 0;
    }
    const uint8_t rc = __hal_brx_vpn_flood_group_set(backend, lvpn, list);
    hal_brx_mc_container_nh_list_put(backend, list);
    return rc;
}

HAL_BRX_NODISCARD uint8_t hal_brx_logical_vpn_flood_group_update(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    // Removals emptied the list: the group goes, as the last removal pushed
    // at once takes it.
    if (!hal_brx_vpn_nh_list_count(lvpn->nh_list_template)) {
        if (lvpn->flood_container)
            return __hal_brx_vpn_flood_group_unset(backend, lvpn);
        // Nothing to flood to and no group: no container is made for it.
        return 1;
    }
    hal_brx_mc_container_nh_list *copy = nullptr;
    hal_brx_mc_container_nh_list *list = shared_list_of(backend, lvpn->nh_list_template, &copy);
    uint8_t rc = 0;
    if (!list) {
        HAL_BRX_ERR("ERR flood group alloc failed for (ln_key %d), invalid nh list", static_cast<int>(lvpn->key.ln_key));
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN_VERBOSE, "ln_type %u ln_key %u - flood-group nexthops %u", lvpn->key.ln_type,
                       lvpn->key.ln_key, hal_brx_vpn_nh_list_count(list));
        if (issu_start)
            ++hal_wb_hrep_cnt;
        rc = __hal_brx_vpn_flood_group_set(backend, lvpn, list);
        hal_brx_mc_container_nh_list_put(backend, list);
    }
    hal_brx_mc_container_nh_list_template_free(backend, copy);
    return rc;
}

HAL_BRX_NODISCARD uint8_t hal_brx_logical_network_flood_group_update(hal_brx_backend *backend, const hal_ln_key *key)
{
    if (!key || key->ln_type != HAL_LN_TYPE_VXLAN)
        return 1;
    hal_brx_logical_vpn *lvpn = hal_brx_logical_vpn_get_by_key(backend, static_cast<uint8_t>(key->ln_type), key->ln_key);
    if (!lvpn) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "logical-network (type %u key %u) not found", key->ln_type, key->ln_key);
        return 0;
    }
    if (!(lvpn->flags & HAL_BRX_LVPN_FLOOD_PENDING))
        return 1;
    // A refused push leaves the mark: the daemon's retry pushes again.
    const uint8_t rc = hal_brx_logical_vpn_flood_group_update(backend, lvpn);
    if (rc)
        lvpn->flags &= static_cast<uint8_t>(~HAL_BRX_LVPN_FLOOD_PENDING);
    return rc;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_logical_network_flood_group_update);
