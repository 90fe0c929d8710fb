// Bond creation and destruction (an SDK LAG per bond), peer bonds (a LAG
// redirected to its peer link's LAG) and the destruction of LAGs.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include <hal_core.h>
#include <kq_api_lag.h>

#include "acl/hal_brx_acl.h"
#include "hal_brx_backend_slots_bond.h"
#include "datapath/hal_brx_datapath_qos.h"
#include "hal_brx_bond.h"
#include "hal_brx_bond_issu.h"
#include "hal_brx_bond_member.h"
#include "datapath/hal_brx_hash.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_membership.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_vport.h"
#include "hal_brx_bond_create.h"
#include "hal_brx_l2_fdb.h"
#include "hal_brx_brmac.h"
#include "hal_brx_l2_member.h"
#include "hal_brx_bond_services.h"
#include "interface/hal_brx_if_membership_del.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_sflow.h"
#include "port/hal_brx_port_storm.h"
#include "core/hal_brx_start_mode.h"
#include "interface/hal_brx_if_text.h"
#include "l3/hal_brx_l3_intf.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "core/hal_brx_status.h"

namespace {

time_t lag_collect_last; // the LAG debug collection's last run

using key_text = hal_brx::if_text;

HAL_BRX_NODISCARD kq_status_t lag_group_destroy(uint8_t swid, uint32_t *lag_id)
{
    const kq_status_t status = kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_DESTROY, swid, lag_id, nullptr, 0);
    HAL_BRX_SDK_TRACE(lag_port_group_set, KQ_ACCESS_CMD_DESTROY, status);
    return status;
}

// LAGs the chip refused to destroy as their bond went (the bond's records are
// gone): destroyed again by the next bond destruction, or by the destruction
// sent again for the bond, which answers whether none is left.
struct kept_lag {
    uint8_t swid;
    uint32_t lag_id;
};
std::vector<kept_lag> kept_lags;
HAL_BRX_RESET(kept_lags)
{
    kept_lags.clear();
}

// Ports whose leave a bond's destruction made and the chip stopped after the
// bond let go of them (a storm control refused, the port's own rate not given
// back), by bond id: the destruction answers failure, and sent again it sends
// their leave again before it goes on.
std::map<uint32_t, std::vector<uint32_t>> owed_leaves;
HAL_BRX_RESET(owed_leaves)
{
    owed_leaves.clear();
}

// LAGs of destroyed bonds whose router interface the chip still holds, its
// deletion deferred while something routes over it: the chip would refuse
// the LAG under it, so each goes once that deletion is done
// (hal_brx_bond_rif_deleted).
struct rif_held_lag {
    uint8_t swid;
    uint32_t lag_id;
    kq_router_interface_t rif;
};
std::vector<rif_held_lag> rif_held_lags;
HAL_BRX_RESET(rif_held_lags)
{
    rif_held_lags.clear();
}

// Destroys the kept LAGs up to the first the chip refuses again; true when
// none is left.  One already gone counts as destroyed.
HAL_BRX_NODISCARD bool kept_lags_retry()
{
    size_t done = 0;
    for (; done < kept_lags.size(); ++done) {
        kept_lag &k = kept_lags[done];
        const kq_status_t st = lag_group_destroy(k.swid, &k.lag_id);
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
            HAL_BRX_ERR("ERR kept lag_id 0x%x swid %u destroy failed: %s", k.lag_id, k.swid, kq_status_str(st));
            break;
        }
        hal_brx_port_sflow_enabled_map_del(k.lag_id);
    }
    kept_lags.erase(kept_lags.begin(), kept_lags.begin() + static_cast<std::ptrdiff_t>(done));
    return kept_lags.empty();
}

// The LAG a warm start kept for the bond: the one saved for its member port.
bool issu_lag_get(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t bond_id, uint32_t member_port)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, member_port);
    if (!port)
        return false;
    HAL_BRX_INFO("ISSU: slave=%s 0x%0x", port->linux_intf, port->lid);
    if (hal_brx_issu_is_saved_lid(port->lid, &ifp->lid) != 1) {
        HAL_BRX_ERR("ERR ISSU: Unable to derive the LAG log id corresponding to the port id 0x%x", port->lid);
        return false;
    }
    HAL_BRX_INFO("ISSU: bond create %s bond_id %u queried lag_id 0x%x swid %u", key_text(&ifp->hal_if.key).str(),
                 bond_id, ifp->lid, ifp->swid);
    return true;
}

HAL_BRX_NODISCARD bool lag_create(hal_brx_if_t *ifp, uint32_t bond_id)
{
    const kq_status_t status =
        kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_CREATE, ifp->swid, &ifp->lid, nullptr, 0);
    HAL_BRX_SDK_TRACE(lag_port_group_set, KQ_ACCESS_CMD_CREATE, status);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR bond_id %u swid %u lag create failed: %s", bond_id, ifp->swid, kq_status_str(status));
        return false;
    }
    return true;
}

struct subintf_walk {
    uint32_t bond_id;
    bool active;
};

int check_bond_subintf_exist_cb(hal_brx_if_t *ifp, void *arg)
{
    auto *w = static_cast<subintf_walk *>(arg);
    const hal_if_key &k = ifp->hal_if.key;
    if (k.type == HAL_IF_TYPE_BOND && k.id == w->bond_id && k.ext_vlan) {
        w->active = true;
        HAL_BRX_DBG("Sub-intf is active on bond_id %u", w->bond_id);
        return HASH_TABLE_WALK_STOP;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

void collect_member(hal_brx_backend *, hal_brx_port_info_entry *port, void *arg)
{
    static_cast<std::vector<uint32_t> *>(arg)->push_back(port->hal_port);
}

} // namespace

extern "C" {

uint8_t hal_brx_bond_create(hal_brx_backend *backend, uint32_t *bond_id, int32_t ifindex, uint32_t mtu,
                            const uint8_t *mac, bool with_id, uint32_t member_port)
{
    if (!hal_brx_bond_engine_get(backend) || !bond_id)
        return 0;
    if (with_id) {
        // Bond ids are handed out here only; a caller's own id could take
        // one the pool still offers.
        HAL_BRX_ERR("ERR bond create with a caller-chosen bond_id is not supported");
        return 0;
    }
    const int32_t id = hal_brx_bond_id_take(backend);
    if (id < 0) {
        HAL_BRX_ERR("ERR bond IDs exhausted");
        return 0;
    }
    *bond_id = static_cast<uint32_t>(id);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "created bond_id %u mtu %u", *bond_id, mtu);

    hal_if_key key;
    hal_brx_bond_if_key_make(*bond_id, 0, 0, &key);
    hal_brx_if_t *ifp = hal_brx_vlan_if_add(backend, &key, 0, 0);
    if (!ifp) {
        HAL_BRX_ERR("ERR Vlan if add failed for %s", key_text(&key).str());
        return 0;
    }
    ifp->hal_if.mtu = mtu;
    ifp->hal_if.ifindex = ifindex;
    if (mac)
        std::memcpy(ifp->hal_if.mac, mac, sizeof(ifp->hal_if.mac));
    if (hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_ifp(backend, ifp))
        get_ifname(ifindex, bond->name);

    if (issu_start) {
        if (!issu_lag_get(backend, ifp, *bond_id, member_port))
            return 0;
    } else if (!lag_create(ifp, *bond_id)) {
        return 0;
    }
    const uint32_t lag = ifp->lid;
    // Each LAG default the chip refuses is logged and the creation goes on;
    // the bond then answers failure once complete (below).
    const uint32_t hash = hal_brx_hash_config_set_for_port(backend, lag);
    if (hash != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR bond_id %u lag_id 0x%x hash config set failed: %s", *bond_id, lag,
                    kq_status_str(static_cast<int>(hash)));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s bond_id %u created lag_id 0x%x swid %u", key_text(&key).str(), *bond_id, lag,
                   ifp->swid);
    kq_status_t status = hal_brx_sdk_port_state_set(brx_handle, lag, KQ_PORT_ADMIN_STATUS_UP);
    const bool up = status == KQ_STATUS_SUCCESS;
    if (!up)
        HAL_BRX_ERR("ERR bond_id %u lag_id 0x%x port state set UP failed: %s", *bond_id, lag, kq_status_str(status));
    const bool learning = hal_brx_port_learn_set(backend, lag, 1) == 1;
    status = hal_brx_vlan_port_ingr_filter_set(backend, lag, 1);
    const bool filtered = status == KQ_STATUS_SUCCESS;
    if (!filtered)
        HAL_BRX_ERR("ERR bond_id %u lag_id 0x%x ingr_filter set failed: %s", *bond_id, lag, kq_status_str(status));
    const bool typed = hal_brx_vlan_allow_type_map_set(
                           backend, ifp,
                           HAL_BRX_FRM_TYPE_UNTAGGED | HAL_BRX_FRM_TYPE_PRIO_TAGGED | HAL_BRX_FRM_TYPE_TAGGED, 1) == 1;

    const hal_if &h = ifp->hal_if;
    uint32_t error = 0;
    bool ok = hal_brx_vlan_if_membership_config(backend, &h.key, h.flags, h.mac, h.bridge_id,
                                                static_cast<int32_t>(*bond_id), h.mtu, h.fwd_state, nullptr, nullptr,
                                                0, h.bridge_id, static_cast<int32_t>(*bond_id), h.tableid, 0,
                                                nullptr, &error) == 1;
    if (!ok) {
        HAL_BRX_ERR("ERR IF: %s: bond_id %u lag_id 0x%x membership not made", key_text(&key).str(), *bond_id, lag);
    } else if (!hal_brx_bond_info_update_lag_id(backend, ifp)) {
        HAL_BRX_ERR("ERR IF: %s: bond_id %u old lag_id 0x%x not cleaned up", key_text(&key).str(), *bond_id, lag);
        ok = false;
    }
    if (!ok) {
        // The id and the interface stay: the daemon destroys the bond.  A LAG
        // the chip keeps (a router interface the membership made still on
        // it) stays the interface's, for that destruction to take after the
        // membership.
        if (lag_group_destroy(ifp->swid, &ifp->lid) == KQ_STATUS_SUCCESS)
            ifp->lid = 0;
        return 0;
    }
    // A routed bond whose router interface the chip refused (the interface,
    // or its router MAC: the interface then goes again) would route nothing
    // while answering success, and a LAG without one of its defaults (up,
    // learning, ingress filtering, all frame types, its hash, its
    // forwarding state in its routed VLAN's group) would drop, not learn, or
    // take frames of VLANs it is not in.  The bond is complete otherwise: the
    // daemon destroys it, which takes its membership and LAG away, and makes
    // it again.
    if (hash != KQ_STATUS_SUCCESS || !up || !learning || !filtered || !typed ||
        (ifp->ifp_flags & HAL_BRX_IFP_FLAG_STATE_OWED))
        return 0;
    if (!issu_start && ifp->hal_if.bridge_id == 0 && ifp->l3_intf_id == hal_brx_rif_invalid_id()) {
        HAL_BRX_ERR("ERR IF: %s: bond_id %u lag_id 0x%x router interface not made", key_text(&key).str(), *bond_id,
                    lag);
        return 0;
    }
    // A LAG the bound ACL groups do not cover would pass what they drop.
    return hal_brx_acl_bond_event(backend, &key, 1);
}

uint8_t hal_brx_bond_destroy(hal_brx_backend *backend, uint32_t bond_id, void *arg1, void *arg2)
{
    if (!hal_brx_bond_engine_get(backend))
        return 0;
    // The walk may not remove entries: the members are listed first.  A
    // member the chip keeps in the LAG (still listed after its delete) stops
    // the destruction before anything of the bond goes: its records would go
    // with the bond's while the port stays marked a member; so does one whose
    // leave the chip stopped after the bond let go of it (owed_leaves), whose
    // leave the destruction sent again sends first.  The daemon sends the
    // destruction again.
    std::vector<uint32_t> ports;
    if (auto owed = owed_leaves.find(bond_id); owed != owed_leaves.end()) {
        ports = std::move(owed->second);
        owed_leaves.erase(owed);
    }
    hal_brx_bond_members_walk(backend, bond_id, collect_member, &ports);
    std::vector<uint32_t> refused;
    for (uint32_t port : ports)
        if (!hal_brx_bond_member_del(backend, bond_id, nullptr, port, arg1, arg2, nullptr))
            refused.push_back(port);
    ports.clear();
    hal_brx_bond_members_walk(backend, bond_id, collect_member, &ports);
    std::erase_if(refused, [&](uint32_t port) { return std::find(ports.begin(), ports.end(), port) != ports.end(); });
    if (!refused.empty())
        owed_leaves[bond_id] = std::move(refused);
    if (!ports.empty() || owed_leaves.count(bond_id))
        return 0;

    hal_if_key key;
    hal_brx_bond_if_key_make(bond_id, 0, 0, &key);
    // A LAG the chip keeps bound to an ACL group stops the destruction too.
    if (!hal_brx_acl_bond_event(backend, &key, 0))
        return 0;
    for (uint32_t type = 0; type < HAL_BRX_PORT_STORM_CTRL_TYPES; ++type)
        // A refusal is logged; the LAG's storm control goes with the LAG.
        hal_brx::dropped(hal_brx_port_storm_ctrl_unset(backend, &key, type), hal_brx::why::logged);
    // The flush answers 0 only when the bond has no VLAN to flush in.
    hal_brx::dropped(hal_brx_brmac_del_by_port(backend, &key), hal_brx::why::best_effort_cleanup);

    // Without its interface the bond is gone already: a destruction sent
    // again after one whose LAG waited for its parked vports (the pre-sync
    // pass destroys it with the last of them) has nothing left to do.
    // A LAG the chip kept from an earlier destruction goes first: sent again
    // for a bond already gone, the destruction answers whether it went.
    const bool none_kept = kept_lags_retry();
    hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, bond_id, 0);
    if (!ifp) {
        hal_brx_bond_id_release(backend, bond_id);
        return none_kept;
    }
    uint32_t lag = ifp->lid;
    const uint8_t swid = ifp->swid;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s bond_id %u lag_id 0x%x swid %u", key_text(&key).str(), bond_id, lag, swid);
    hal_brx_datapath_logical_port_deinit(backend, lag);
    subintf_walk w{bond_id, false};
    hal_brx_bond_ifp_foreach(backend, 0, check_bond_subintf_exist_cb, &w);
    uint8_t mac[6];
    std::memcpy(mac, ifp->hal_if.mac, sizeof(mac));
    const kq_router_interface_t rif = ifp->l3_intf_id;
    uint32_t error = 0;
    // Removes the interface record and with it the bond record.
    // A membership the chip keeps keeps the bond's record, looked up right after.
    hal_brx::dropped(hal_brx_vlan_if_membership_unconfig(backend, &key, mac, ifp->hal_if.bridge_id, static_cast<int32_t>(bond_id),
                                        &error), hal_brx::why::known_otherwise);
    ifp = nullptr;
    // A membership the chip kept (a router interface or a forwarding state
    // on the LAG) keeps the record: the id and the LAG stay with it, and the
    // destruction sent again finishes the removal.  Released earlier, the id
    // could be handed to a new bond whose record would clash with this one.
    if (hal_brx_bond_ifp_get(backend, bond_id, 0))
        return 0;
    hal_brx_bond_id_release(backend, bond_id);
    if (lag && !hal_brx_ifp_del_pending_for_vports(backend, lag) && !w.active) {
        if (rif != hal_brx_rif_invalid_id() && hal_brx_l3_intf_del_pending_get(backend, rif)) {
            rif_held_lags.push_back({swid, lag, rif});
            return 1;
        }
        if (hal_brx_bond_lag_id_destroy(backend, swid, lag, 0))
            return 1;
        // The records are gone and the chip keeps the LAG: kept here, so the
        // destruction sent again destroys it.
        kept_lags.push_back({swid, lag});
    }
    return 0;
}

void hal_brx_bond_rif_deleted(hal_brx_backend *backend, kq_router_interface_t rif)
{
    auto it = std::find_if(rif_held_lags.begin(), rif_held_lags.end(),
                           [&](const rif_held_lag &h) { return h.rif == rif; });
    if (it == rif_held_lags.end())
        return;
    const rif_held_lag held = *it;
    rif_held_lags.erase(it);
    // Refused, it is kept as any LAG a bond's destruction left.
    if (!hal_brx_bond_lag_id_destroy(backend, held.swid, held.lag_id, 0))
        kept_lags.push_back({held.swid, held.lag_id});
}

uint8_t hal_brx_bond_lag_id_destroy(hal_brx_backend *, uint8_t swid, uint32_t lag_id, uint32_t disposition)
{
    const kq_status_t status = lag_group_destroy(swid, &lag_id);
    switch (status) {
    case KQ_STATUS_SUCCESS:
        hal_brx_port_sflow_enabled_map_del(lag_id);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "lag_id 0x%x disposition %u", lag_id, disposition);
        return 1;
    case KQ_STATUS_ENTRY_NOT_FOUND:
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "lag_id 0x%x disposition %u already destroyed", lag_id, disposition);
        if (disposition == 0)
            return 1;
        HAL_BRX_ERR("ERR opportunistic destroy of lag_id 0x%x swid %u failed: %s", lag_id, swid,
                    kq_status_str(status));
        return 0;
    case KQ_STATUS_RESOURCE_IN_USE:
        // A left-over LAG still held by vports is destroyed when they go.
        if (disposition != 0)
            return 1;
        [[fallthrough]];
    default:
        hal_brx_debug_collect(&lag_collect_last, "lagd", nullptr);
        // The chip keeps a LAG no bond names any more: said as every other
        // refused destruction is.
        HAL_BRX_ERR("ERR Bond cleanup failed for lag_id 0x%x swid %u: %s", lag_id, swid, kq_status_str(status));
        return 0;
    }
}

uint8_t hal_brx_bond_peerbond_add(hal_brx_backend *backend, uint32_t bond_id, uint32_t peer_bond_id)
{
    hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, bond_id, 0);
    hal_brx_if_t *peer = hal_brx_bond_ifp_get(backend, peer_bond_id, 0);
    if (!ifp || !peer) {
        HAL_BRX_ERR("ERR ifp not found for bond_id %u", ifp ? peer_bond_id : bond_id);
        return 0;
    }
    if (peer->hal_if.fwd_state == 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "peerlink %u is not forwarding .skipping lag redirect", peer_bond_id);
        return 0;
    }
    if (peer->hal_if.bridge_id != ifp->hal_if.bridge_id) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "peerlink %u bridge id %u is not same as bond %u bridge id %u", peer_bond_id,
                       peer->hal_if.bridge_id, bond_id, ifp->hal_if.bridge_id);
        return 0;
    }
    const kq_status_t status = kq_api_lag_redirect_set(brx_handle, KQ_ACCESS_CMD_CREATE, ifp->lid, peer->lid);
    HAL_BRX_SDK_TRACE(lag_redirect_set, KQ_ACCESS_CMD_CREATE, status);
    if (status != KQ_STATUS_SUCCESS && status != KQ_STATUS_ENTRY_ALREADY_EXISTS) {
        HAL_BRX_ERR("ERR IF: %s: lag_id 0x%x lag redirect  failed: %s", key_text(&ifp->hal_if.key).str(), ifp->lid,
                    kq_status_str(status));
        return 0;
    }
    hal_brx_if_owed_redirect_taken(bond_id);
    if (hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_ifp(backend, ifp)) {
        bond->is_redirected = 1;
        bond->redirect_lag = peer->lid;
    }
    return 1;
}

uint8_t hal_brx_bond_peerbond_del(hal_brx_backend *backend, uint32_t bond_id, uint32_t peer_bond_id)
{
    hal_brx_if_t *ifp = hal_brx_bond_ifp_get(backend, bond_id, 0);
    hal_brx_if_t *peer = hal_brx_bond_ifp_get(backend, peer_bond_id, 0);
    if (!ifp || !peer) {
        HAL_BRX_ERR("ERR ifp not found for bond_id %u", ifp ? peer_bond_id : bond_id);
        return 0;
    }
    uint8_t redirected = 0;
    uint32_t target = 0;
    const kq_status_t query = kq_api_lag_redirect_get(brx_handle, ifp->lid, &redirected, &target);
    if (query == KQ_STATUS_SUCCESS && !redirected) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "lag_id 0x%x is not redirected", ifp->lid);
        return 1;
    }
    // A failed query removes the redirect all the same.
    const kq_status_t status = kq_api_lag_redirect_set(brx_handle, KQ_ACCESS_CMD_DESTROY, ifp->lid, peer->lid);
    HAL_BRX_SDK_TRACE(lag_redirect_set, KQ_ACCESS_CMD_DESTROY, status);
    if (status != KQ_STATUS_SUCCESS && status != KQ_STATUS_ENTRY_ALREADY_EXISTS) {
        HAL_BRX_ERR("ERR IF: %s: lag_id 0x%x lag redirect del failed: %s", key_text(&ifp->hal_if.key).str(), ifp->lid,
                    kq_status_str(status));
        return 0;
    }
    if (hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_ifp(backend, ifp)) {
        bond->is_redirected = 0;
        bond->redirect_lag = 0;
    }
    return 1;
}

uint8_t hal_brx_bond_single_host_enable(hal_brx_backend *, uint32_t)
{
    return 1;
}

uint8_t hal_brx_bond_single_host_disable(hal_brx_backend *, uint32_t)
{
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_create);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_destroy);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_peerbond_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_peerbond_del);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_single_host_enable);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_single_host_disable);
