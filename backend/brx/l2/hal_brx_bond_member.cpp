// Bond members: ports joining (aggregated in the LAG or individual) and
// leaving a bond, their LACP state (collector and distributor), and the
// membership of every bond interface replayed on a member.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <hal_core.h>
#include <kq_api_fdb.h>
#include <kq_api_lag.h>
#include <kq_api_port_vport.h>
#include <kq_api_vlan_frame_types.h>
#include <kq_api_vlan_qinq.h>
#include <kq_rm.h>

#include "acl/hal_brx_acl.h"
#include "l3/hal_brx_l3_config_count.h"
#include "hal_brx_backend_slots_bond.h"
#include "hal_brx_bond_mh.h"
#include "datapath/hal_brx_datapath_qos.h"
#include "hal_brx_bond.h"
#include "host_ifc/hal_brx_mirror_sync.h"
#include "hal_brx_bond_issu.h"
#include "hal_brx_bond_member.h"
#include "hal_brx_bond_internal.h"
#include "datapath/hal_brx_hash.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vport.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_membership.h"
#include "interface/hal_brx_if_l3_query.h"
#include "interface/hal_brx_if_vlan.h"
#include "hal_brx_l2_member.h"
#include "hal_brx_bond_services.h"
#include "interface/hal_brx_if_membership_del.h"
#include "hal_brx_l2mc.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_handle.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_link.h"
#include "port/hal_brx_port_sflow.h"
#include "port/hal_brx_port_storm.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "core/hal_brx_start_mode.h"
#include "interface/hal_brx_vlan_util.h"
#include "interface/hal_brx_if_text.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t k_fwd_forwarding = 3;
constexpr uint32_t k_fwd_not_ready = 4;
constexpr uint32_t k_bond_copied_flags = 0x230u; // learning, flooding, forced learning: the bond's

uint32_t hal_brx_bond_health_ops = 0;
HAL_BRX_RESET_TO_START(hal_brx_bond_health_ops);
time_t member_collect_last; // the member debug collection's last run
HAL_BRX_RESET_TO_START(member_collect_last);

using key_text = hal_brx::if_text;

hal_brx_if_t *port_ifp(hal_brx_backend *backend, uint32_t hal_port, uint32_t ext_vlan = 0)
{
    hal_if_key key;
    hal_brx_port_if_key_init(hal_port, ext_vlan, 0, &key);
    return hal_brx_ifp_get(backend, &key);
}

const hal_bridge_vlan_info *bvinfo_of(const hal_brx_if_t *ifp)
{
    return (ifp->hal_if.flags & HAL_BRX_IF_FLAG_BVINFO_PGM) ? &ifp->hal_if.br_vlan_info : nullptr;
}

// A member port of the bond takes over the LAG's port settings: learn mode,
// PVID, frame types and QinQ mode; its own vports go.  During a warm start
// a port that was a member before keeps what the SDK holds.  false when the
// member could not take the LAG's PVID (read or set refused): a member on
// its own PVID would classify its untagged frames apart from the LAG's.
HAL_BRX_NODISCARD bool hal_brx_bond_member_pre_add_reset(hal_brx_backend *backend, hal_brx_if_t *bond_ifp, hal_brx_if_t *ifp,
                                       hal_brx_port_info_entry *port)
{
    const key_text bond(&bond_ifp->hal_if.key);
    const bool skip = issu_start == 1 && port->issu;
    const uint32_t lag = bond_ifp->lid;
    kq_status_t status;

    uint32_t learn = 0;
    status = kq_api_fdb_port_learn_mode_get(brx_handle, lag, &learn);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: kq_api_fdb_port_learn_mode_get failed: %s", bond.str(), kq_status_str(status));
    } else if (!skip && (status = kq_api_fdb_port_learn_mode_set(brx_handle, port->lid, learn)) != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: kq_api_fdb_port_learn_mode_set failed: %s", bond.str(), kq_status_str(status));
    }

    bool pvid_taken = true;
    kq_vlan_id_t pvid = 0;
    status = kq_api_vlan_port_pvid_get(brx_handle, lag, &pvid);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: kq_api_vlan_port_pvid_get failed: %s", bond.str(), kq_status_str(status));
        pvid_taken = skip;
    } else if (!skip) {
        status = kq_api_vlan_port_pvid_set(brx_handle, KQ_ACCESS_CMD_ADD, port->lid, pvid);
        HAL_BRX_SDK_TRACE(vlan_port_pvid_set, KQ_ACCESS_CMD_ADD, status);
        if (status != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR IF: %s: kq_api_vlan_port_pvid_set %s failed: %s", bond.str(), port->linux_intf,
                        kq_status_str(status));
            pvid_taken = false;
        }
    }

    kq_vlan_frame_types_t types{};
    status = kq_api_vlan_port_accptd_frm_types_get(brx_handle, lag, &types);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: kq_api_vlan_port_accptd_frm_types_get failed: %s", bond.str(), kq_status_str(status));
    } else if (!skip &&
               (status = kq_api_vlan_port_accptd_frm_types_set(brx_handle, port->lid, &types)) != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: kq_api_vlan_port_accptd_frm_types_set failed for%s: %s", bond.str(), port->linux_intf,
                    kq_status_str(status));
    }

    uint32_t qinq = 0;
    status = kq_api_vlan_port_qinq_mode_get(brx_handle, lag, &qinq);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: qinq mode get failed : %s", bond.str(), kq_status_str(status));
    } else if (!skip && (status = kq_api_vlan_port_qinq_mode_set(brx_handle, port->lid, qinq)) != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR IF: %s: qinq mode set failed for bond's slave %s: %s", bond.str(),
                    key_text(&ifp->hal_if.key).str(), kq_status_str(status));
    }

    if (!skip) {
        if (ifp->default_vport)
            hal_brx_ifp_vport_destroy(backend, ifp, ifp->hal_if.bridge_id, ifp->default_vport, 0);
        uint32_t vport = 0;
        status = kq_api_port_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE_ALL, port->lid, 0, &vport);
        HAL_BRX_SDK_TRACE(port_vport_set, KQ_ACCESS_CMD_DELETE_ALL, status);
    }
    if (hal_brx_port_sflow_enabled_get(port->lid))
        // A refusal is logged and the port's sampling stays recorded as the chip keeps it.
        hal_brx::dropped(hal_brx_port_del_samp_rate(backend, port->lid), hal_brx::why::logged);
    return pvid_taken;
}

hal_brx_bond_member_entry *hal_brx_bond_member_alloc(hal_brx_backend *backend, hal_brx_if_t *bond_ifp,
                                                     hal_brx_port_info_entry *port)
{
    hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_ifp(backend, bond_ifp);
    if (!bond) {
        HAL_BRX_ERR("ERR IF: %s: info not found", key_text(&bond_ifp->hal_if.key).str());
        return nullptr;
    }
    auto *m = HAL_BRX_CALLOC_OF(hal_brx_bond_member_entry, 1);
    m->bond = bond;
    m->port = port;
    if (const hal_brx_if_t *ifp = port_ifp(backend, port->hal_port)) {
        std::memcpy(m->own_mac, ifp->hal_if.mac, sizeof m->own_mac);
        m->own_mtu = ifp->hal_if.mtu;
    }
    if (hash_table_add(bond->members, &port->lid, sizeof(port->lid), m) != 1) {
        HAL_BRX_ERR("ERR IF: %s: %s unexpected duplicate member %s", key_text(&bond_ifp->hal_if.key).str(), bond->name,
                    port->linux_intf);
        free(m);
        return nullptr;
    }
    if (!bond->rep_member)
        bond->rep_member = m;
    return m;
}

int first_member(void *value, void *arg)
{
    *static_cast<hal_brx_bond_member_entry **>(arg) = static_cast<hal_brx_bond_member_entry *>(value);
    return HASH_TABLE_WALK_STOP;
}

void hal_brx_bond_member_free(hal_brx_bond_member_entry *m)
{
    hal_brx_bond_info_entry *bond = m->bond;
    hash_table_delete(bond->members, &m->port->lid, sizeof(m->port->lid), nullptr);
    if (bond->rep_member == m) {
        bond->rep_member = nullptr;
        hash_table_foreach(bond->members, first_member, &bond->rep_member);
    }
    free(m);
}

struct fwd_ctx {
    hal_brx_backend *backend;
    uint32_t bond_id;
    hal_brx_port_info_entry *port;
    hal_brx_if_t *ifp; // the port's interface
    uint8_t ready, individual, leaving, gc, update_mc;
    uint32_t collector, distributor;
    uint32_t offered_fwd; // individual and leaving members
    bool ok;
};

bool config(hal_brx_backend *backend, const hal_if_key *key, uint32_t flags, const uint8_t *mac, uint32_t bridge_id,
            int32_t bond_id, uint32_t mtu, uint32_t fwd, const hal_bridge_vlan_info *bvinfo, uint32_t old_bridge_id,
            int32_t old_bond_id, uint32_t tableid)
{
    uint32_t error = 0;
    return hal_brx_vlan_if_membership_config(backend, key, flags, mac, bridge_id, bond_id, mtu, fwd, bvinfo, nullptr, 0,
                                             old_bridge_id, old_bond_id, tableid, 0, nullptr, &error) == 1;
}

bool unconfig(hal_brx_backend *backend, const hal_if_key *key, const uint8_t *mac, uint32_t old_bridge_id,
              int32_t old_bond_id)
{
    uint32_t error = 0;
    return hal_brx_vlan_if_membership_unconfig(backend, key, mac, old_bridge_id, old_bond_id, &error) == 1;
}

void member_leaving(fwd_ctx *c, hal_brx_if_t *q, const hal_if_key &member_key)
{
    const hal_if &qh = q->hal_if;
    const int32_t bond_id = static_cast<int32_t>(c->bond_id);
    if (c->update_mc && qh.bridge_id)
        hal_brx_l2mc_group_update_for_bond(c->backend, qh.bridge_id, bvinfo_of(q), &qh.key);
    hal_brx_l3_config_changed();
    c->ifp->hal_if.flags = 0;
    if (qh.key.ext_vlan == 0) {
        // The port leaves the bond's bridge with its own MAC and MTU back.
        const hal_brx_bond_member_entry *m = hal_brx_bond_member_find(c->backend, q, c->port, nullptr);
        const uint8_t *mac = m ? m->own_mac : c->ifp->hal_if.mac;
        const uint32_t mtu = m ? m->own_mtu : c->ifp->hal_if.mtu;
        if (!config(c->backend, &member_key, 0, mac, 0, -1, mtu, c->offered_fwd, nullptr, qh.bridge_id, bond_id,
                    qh.tableid))
            c->ok = false;
        return;
    }
    if (hal_brx_if_t *sub = hal_brx_ifp_get(c->backend, &member_key)) {
        hal_if &sh = sub->hal_if;
        if (!hal_brx_bond_id_is_valid(sh.bond_id)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s reconfiguring former slave %s", key_text(&qh.key).str(),
                           c->port->linux_intf);
            sh.flags &= ~HAL_BRX_IF_FLAG_NO_FORCED_LEARN;
            if (!config(c->backend, &sh.key, sh.flags, sh.mac, sh.bridge_id, -1, sh.mtu, c->offered_fwd,
                        bvinfo_of(sub), 0, -1, sh.tableid))
                c->ok = false;
        } else if (!unconfig(c->backend, &member_key, c->ifp->hal_if.mac, qh.bridge_id, bond_id)) {
            c->ok = false;
        }
    }
    if (c->gc) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND_VERBOSE, "%s garbage collect", key_text(&qh.key).str());
        const hal_if_key qkey = qh.key;
        if (!unconfig(c->backend, &qkey, c->ifp->hal_if.mac, qh.bridge_id, bond_id))
            c->ok = false;
    }
}

HAL_BRX_NODISCARD bool lag_mode_set(fwd_ctx *c, hal_brx_if_t *q, bool collector)
{
    const uint32_t mode = collector ? c->collector : c->distributor;
    const kq_status_t status = collector ? kq_api_lag_port_collector_set(brx_handle, q->lid, c->port->lid, mode)
                                         : kq_api_lag_port_distributor_set(brx_handle, q->lid, c->port->lid, mode);
    if (status == KQ_STATUS_SUCCESS || status == KQ_STATUS_ENTRY_ALREADY_EXISTS)
        return true;
    // The restart left the member's distributor to the SDK's own state.
    if (!collector && mode == KQ_LAG_MEMBER_DISABLE && issu_start == 1)
        return true;
    HAL_BRX_ERR(collector ? "ERR IF: %s: collector set failed for %s: %s" : "ERR IF: %s: distributor set failed for %s: %s",
                key_text(&q->hal_if.key).str(), c->port->linux_intf, kq_status_str(status));
    return false;
}

void member_staying(fwd_ctx *c, hal_brx_if_t *q, const hal_if_key &member_key)
{
    const hal_if &qh = q->hal_if;
    const bool aggregated = !c->individual;
    if (aggregated && qh.key.ext_vlan == 0) {
        // Collect before distributing; stop distributing before collecting.
        const bool first = c->ready ? true : false;
        if (!lag_mode_set(c, q, first))
            c->ok = false;
        if (!lag_mode_set(c, q, !first))
            c->ok = false;
    }
    uint32_t fwd = c->offered_fwd;
    if (aggregated) {
        if (c->ready && !qh.bridge_id)
            fwd = k_fwd_forwarding;
        else if (c->ready && qh.fwd_state)
            fwd = qh.fwd_state;
        else
            fwd = k_fwd_not_ready;
    }
    if (!config(c->backend, &member_key, qh.flags, c->ifp->hal_if.mac, qh.bridge_id, static_cast<int32_t>(c->bond_id),
                qh.mtu, fwd, bvinfo_of(q), 0, -1, qh.tableid))
        c->ok = false;
    if (aggregated && c->update_mc && c->ok && qh.bridge_id)
        hal_brx_l2mc_group_update_for_bond(c->backend, qh.bridge_id, bvinfo_of(q), &qh.key);
}

int member_fwd_update_cb(hal_brx_if_t *q, void *arg)
{
    auto *c = static_cast<fwd_ctx *>(arg);
    if (q->hal_if.key.type != HAL_IF_TYPE_BOND || q->hal_if.key.id != c->bond_id)
        return HASH_TABLE_WALK_CONTINUE;
    hal_if_key member_key = c->ifp->hal_if.key;
    member_key.ext_vlan = q->hal_if.key.ext_vlan;
    if (c->leaving)
        member_leaving(c, q, member_key);
    else
        member_staying(c, q, member_key);
    return HASH_TABLE_WALK_CONTINUE;
}

HAL_BRX_NODISCARD bool bond_member_fwd_update(hal_brx_backend *backend, uint32_t bond_id, hal_brx_port_info_entry *port, uint8_t ready,
                            uint8_t individual, uint8_t leaving, uint8_t gc, uint8_t update_mc)
{
    if (!hal_brx_bond_engine_get(backend)) {
        HAL_BRX_ERR("ERR bond_engine NULL");
        return false;
    }
    hal_brx::bond_health_step();
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "bond_id %u: %s ready %u individual %u", bond_id, port->linux_intf, ready,
                   individual);
    hal_brx_if_t *ifp = port_ifp(backend, port->hal_port);
    if (!ifp) {
        HAL_BRX_ERR("ERR cannot find base bond slave %s for bond_id %d", port->linux_intf, static_cast<int>(bond_id));
        return false;
    }
    fwd_ctx c{backend, bond_id, port, ifp, ready, individual, leaving, gc, update_mc,
              KQ_LAG_MEMBER_DISABLE, KQ_LAG_MEMBER_DISABLE, 0, true};
    port->flags &= ~HAL_BRX_PORT_FLAG_READY;
    if (ready) {
        c.collector = c.distributor = KQ_LAG_MEMBER_ENABLE;
        port->flags |= HAL_BRX_PORT_FLAG_READY;
    }
    // An individual or leaving member forwards as its port's oper state says:
    // one the chip cannot tell fails the update before anything is programmed
    // rather than leave an up port not forwarding (the call sent again reads
    // it and programs the whole update).
    uint32_t oper = 0;
    if (!hal_brx_port_oper_state_read(backend, port->hal_port, &oper) && (individual || leaving))
        return false;
    c.offered_fwd = hal_brx_port_oper_is_up(oper) ? k_fwd_forwarding : 0;
    hal_brx_bond_ifp_foreach(backend, 0, member_fwd_update_cb, &c);
    ifp->hal_if.flags &= ~(HAL_BRX_IF_FLAG_READY | HAL_BRX_IF_FLAG_INDIVIDUAL);
    if (individual)
        ifp->hal_if.flags |= HAL_BRX_IF_FLAG_INDIVIDUAL;
    if (ready)
        ifp->hal_if.flags |= HAL_BRX_IF_FLAG_READY;
    return c.ok;
}

// False when the chip refused one of the bond's storm controls.
bool storm_ctrl_recompute(hal_brx_backend *backend, const hal_if_key *bond_key)
{
    bool ok = true;
    for (uint32_t type = 0; type < HAL_BRX_PORT_STORM_CTRL_TYPES; ++type)
        ok = hal_brx_bond_storm_ctrl_set(backend, bond_key, type) == 1 && ok;
    return ok;
}

// The port's own storm controls back on the chip after it left a bond
// (force 1 programs them again although the stored rates are unchanged;
// force 0 only what the chip does not hold).  False when one was refused.
HAL_BRX_NODISCARD bool port_storm_ctrl_restore(hal_brx_backend *backend, const hal_brx_port_info_entry *port,
                             const hal_if_key *port_key, uint8_t force)
{
    bool ok = true;
    for (uint32_t type = 0; type < HAL_BRX_PORT_STORM_CTRL_TYPES; ++type)
        ok = hal_brx_port_storm_ctrl_set(backend, port_key, type, port->storm_ctrl[type].pps, force) == 1 && ok;
    return ok;
}

// The joining port becomes an aggregated member of the LAG; false when the
// LAG refused it (the entry is then freed when this call made it).
bool aggregate(hal_brx_backend *backend, hal_brx_if_t *bond_ifp, hal_brx_if_t *ifp, hal_brx_port_info_entry *port,
               hal_brx_bond_member_entry *m, bool made)
{
    const key_text bond(&bond_ifp->hal_if.key);
    hal_if_key port_key;
    hal_brx_port_if_key_init(port->hal_port, 0, 0, &port_key);
    m->flags &= ~HAL_BRX_BOND_MEMBER_INDIVIDUAL;
    if (!port->issu) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "Replicate hal_port %d member %s configuration on bond %s",
                       static_cast<int>(port->hal_port), port->linux_intf, bond.str());
        hal_brx_datapath_logical_port_init(backend, port->hal_port, bond_ifp->lid);
    }
    for (uint32_t type = 0; type < HAL_BRX_PORT_STORM_CTRL_TYPES; ++type)
        // A refusal is logged and the stored rate stays, as the chip has it.
        hal_brx::dropped(hal_brx_port_storm_ctrl_unset(backend, &port_key, type), hal_brx::why::logged);
    const uint32_t invalid_rif = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_RIF_INVALID_ID);
    if (ifp->l3_intf_id != static_cast<uint16_t>(invalid_rif)) {
        hal_brx_ifp_cleanup_l3_port(backend, &ifp->hal_if.key);
        if (ifp_vlan_member_notify_cb.pre_del)
            ifp_vlan_member_notify_cb.pre_del(backend, ifp, 0, nullptr, 0, nullptr);
    }
    // A membership the chip kept, or a LAG setting the member could not
    // take, leaves the port out of the LAG: the add sent again finishes.
    uint8_t out = 0;
    if (!hal_brx_vlan_member_container_clear(backend, ifp, &out) ||
        !hal_brx_bond_member_pre_add_reset(backend, bond_ifp, ifp, port)) {
        HAL_BRX_ERR("ERR IF: %s: member %s not ready to join", bond.str(), port->linux_intf);
        if (made)
            hal_brx_bond_member_free(m);
        else
            m->flags |= HAL_BRX_BOND_MEMBER_INDIVIDUAL;
        return false;
    }
    if (port->issu) {
        HAL_BRX_INFO("ISSU: bond member add %s: %s", bond.str(), port->linux_intf);
        hal_brx_issu_bond_member_handled(port->lid);
    } else {
        uint32_t lag = bond_ifp->lid;
        const kq_status_t status = kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_ADD, port->swid, &lag,
                                                             &port->lid, 1);
        HAL_BRX_SDK_TRACE(lag_port_group_set, KQ_ACCESS_CMD_ADD, status);
        if (status != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR IF: %s:  member %s add failed: %s", bond.str(), port->linux_intf, kq_status_str(status));
            hal_brx_debug_collect(&member_collect_last, "bond-add", nullptr);
            if (made)
                hal_brx_bond_member_free(m);
            else
                m->flags |= HAL_BRX_BOND_MEMBER_INDIVIDUAL; // still out of the LAG
            return false;
        }
        if (bond_ifp->hal_if.bridge_id)
            ifp->l3_vlan = 0;
    }
    m->flags &= ~HAL_BRX_BOND_MEMBER_LEAVING; // back in the LAG before its leave was finished
    // The LAG keeps the hash its creation gave it when the chip refuses it
    // again here.
    const uint32_t hash = hal_brx_hash_config_set_for_port(backend, bond_ifp->lid);
    if (hash != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR IF: %s: member %s lag_id 0x%x hash config set failed: %s", bond.str(), port->linux_intf,
                    bond_ifp->lid, kq_status_str(static_cast<int>(hash)));
    if (hal_brx_bond_id_is_valid(port->bond_id))
        hal_brx_module_fatal("!is_bond_id_valid(port->bond_id)", __FILE__, __LINE__);
    port->flags |= HAL_BRX_PORT_FLAG_BOND_MEMBER;
    port->bond_id = static_cast<int32_t>(bond_ifp->hal_if.key.id);
    const hal_if &bh = bond_ifp->hal_if;
    config(backend, &port_key, (ifp->hal_if.flags & ~k_bond_copied_flags) | (bh.flags & k_bond_copied_flags),
           ifp->hal_if.mac, bh.bridge_id, static_cast<int32_t>(bh.key.id), ifp->hal_if.mtu, 0, bvinfo_of(bond_ifp), 0,
           -1, bh.tableid);
    storm_ctrl_recompute(backend, &bh.key);
    if (hal_brx_acl_bond_member_event(backend, &bond_ifp->hal_if.key, &ifp->hal_if.key, 1))
        m->flags &= ~HAL_BRX_BOND_MEMBER_ACL_BOUND;
    else
        m->flags |= HAL_BRX_BOND_MEMBER_ACL_BOUND;
    hal_brx_mirror_bond_member_update(backend, &bh.key, &port_key, 1);
    return true;
}

} // namespace

void hal_brx::bond_health_step()
{
    if ((hal_brx_bond_health_ops & 0xfu) == 0) {
        hal_brx_bond_health_ops = 1;
        hal_health_chk_need_update(50);
    } else {
        ++hal_brx_bond_health_ops;
    }
}

extern "C" {

hal_brx_bond_member_entry *hal_brx_bond_member_find(hal_brx_backend *backend, const hal_brx_if_t *bond_ifp,
                                                    const hal_brx_port_info_entry *port, uint32_t *count)
{
    if (count)
        *count = 0;
    hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_ifp(backend, bond_ifp);
    if (!bond || !port)
        return nullptr;
    if (count)
        *count = static_cast<uint32_t>(hash_table_count(bond->members));
    void *value = nullptr;
    if (!hash_table_find(bond->members, &port->lid, sizeof(port->lid), &value))
        return nullptr;
    return static_cast<hal_brx_bond_member_entry *>(value);
}

int32_t hal_brx_bond_listing_member(hal_brx_backend *backend, const hal_brx_port_info_entry *port)
{
    struct search {
        hal_brx_backend *backend;
        const hal_brx_port_info_entry *port;
        int32_t bond;
    } s{backend, port, -1};
    hal_brx_bond_ifp_foreach(
        backend, 1,
        [](hal_brx_if_t *bond_ifp, void *ctx) {
            auto *s = static_cast<search *>(ctx);
            if (!hal_brx_bond_member_find(s->backend, bond_ifp, s->port, nullptr))
                return HASH_TABLE_WALK_CONTINUE;
            s->bond = static_cast<int32_t>(bond_ifp->hal_if.key.id);
            return HASH_TABLE_WALK_STOP;
        },
        &s);
    return s.bond;
}

uint8_t hal_brx_bond_member_add(hal_brx_backend *backend, uint32_t bond_id, void *, uint32_t hal_port, uint8_t ready,
                                uint8_t individual, void *arg1, void *arg2, void *arg3)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    hal_brx::bond_health_step();
    if (!port)
        return 0;
    hal_brx_if_t *ifp = port_ifp(backend, hal_port);
    if (!ifp) {
        HAL_BRX_ERR("ERR cannot find bond slave port %u", hal_port);
        return 0;
    }
    if (hal_brx_bond_id_is_valid(ifp->hal_if.bond_id) && static_cast<uint32_t>(ifp->hal_if.bond_id) != bond_id) {
        const auto old_bond = static_cast<uint32_t>(ifp->hal_if.bond_id);
        // A port the old bond's LAG keeps cannot join another: the add fails,
        // and sent again it takes the port out of the old LAG first.
        hal_brx::dropped(hal_brx_bond_member_del(backend, old_bond, nullptr, hal_port, arg1, arg2, arg3),
                         hal_brx::why::known_otherwise);
        if (hal_brx_bond_listing_member(backend, port) == static_cast<int32_t>(old_bond))
            return 0;
    }
    hal_brx_if_t *bond_ifp = hal_brx_bond_ifp_get(backend, bond_id, 0);
    if (!bond_ifp) {
        HAL_BRX_ERR("ERR ifp not found for bond_id %u", bond_id);
        return 0;
    }
    const key_text bond(&bond_ifp->hal_if.key);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s bond_id %u lag_id 0x%x %s individual %u ready %u", bond.str(), bond_id,
                   bond_ifp->lid, port->linux_intf, individual, ready);
    uint32_t count = 0;
    hal_brx_bond_member_entry *m = hal_brx_bond_member_find(backend, bond_ifp, port, &count);
    const bool made = m == nullptr;
    if (m && !(m->flags & HAL_BRX_BOND_MEMBER_INDIVIDUAL) && individual) {
        // An aggregated member turning individual leaves the LAG first, so
        // the port never stays aggregated while marked individual; a LAG
        // that keeps it ends the change here.
        hal_brx::dropped(hal_brx_bond_member_del(backend, bond_id, nullptr, hal_port, arg1, arg2, arg3),
                         hal_brx::why::known_otherwise);
        if (hal_brx_bond_member_find(backend, bond_ifp, port, nullptr))
            return 0;
        return hal_brx_bond_member_add(backend, bond_id, nullptr, hal_port, ready, individual, arg1, arg2, arg3);
    }
    // An aggregated member added again is already in the LAG: its reset and
    // LAG add are not repeated.
    const bool in_lag = m && !(m->flags & HAL_BRX_BOND_MEMBER_INDIVIDUAL);
    if (made) {
        m = hal_brx_bond_member_alloc(backend, bond_ifp, port);
        if (!m)
            return 0;
    }
    if (!in_lag)
        m->flags |= HAL_BRX_BOND_MEMBER_INDIVIDUAL;
    if (!individual && !in_lag && !aggregate(backend, bond_ifp, ifp, port, m, made))
        return 0;
    // A member the ACL port groups still bind on its own (their unbinding
    // passes members by, so nothing else would take it off) gives those
    // bindings up when its add is sent again; until then the add fails.
    if (in_lag && (m->flags & HAL_BRX_BOND_MEMBER_ACL_BOUND) &&
        hal_brx_acl_bond_member_event(backend, &bond_ifp->hal_if.key, &ifp->hal_if.key, 1))
        m->flags &= ~HAL_BRX_BOND_MEMBER_ACL_BOUND;
    const bool acl_bound = m->flags & HAL_BRX_BOND_MEMBER_ACL_BOUND;
    if (acl_bound)
        HAL_BRX_ERR("ERR IF: %s: member %s still bound to the acl groups on its own", bond.str(), port->linux_intf);
    // A multihoming filter the chip refused fails the add: sent again, the
    // member (already in the LAG) gets the filters it lacks.
    const bool filtered = hal_brx_bond_member_evpn_mh_bum_sync(backend, bond_ifp, ifp, 1) != 0;
    if (!filtered)
        HAL_BRX_ERR("ERR Failed to sync evpn-mh-bum for bond [%s] member %s", bond.str(), key_text(&ifp->hal_if.key).str());
    return bond_member_fwd_update(backend, bond_id, port, ready, individual, 0, 0, 1) && !acl_bound && filtered ? 1 : 0;
}

uint8_t hal_brx_bond_member_del(hal_brx_backend *backend, uint32_t bond_id, void *, uint32_t hal_port, void *, void *,
                                void *)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    hal_brx::bond_health_step();
    if (!port)
        return 0;
    hal_brx_if_t *bond_ifp = hal_brx_bond_ifp_get(backend, bond_id, 0);
    if (!bond_ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "ifp not found for bond_id %u", bond_id);
        return 0;
    }
    const key_text bond(&bond_ifp->hal_if.key);
    uint32_t count = 0;
    hal_brx_bond_member_entry *m = hal_brx_bond_member_find(backend, bond_ifp, port, &count);
    hal_if_key port_key;
    hal_brx_port_if_key_init(hal_port, 0, 0, &port_key);
    if (!m) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "member %s not in %s", port->linux_intf, bond.str());
        // A leave whose storm controls the chip refused is sent again once
        // the member is gone: it finishes them (nothing is sent when the
        // chip holds them all).
        const bool bond_storm = storm_ctrl_recompute(backend, &bond_ifp->hal_if.key);
        return bond_storm && port_storm_ctrl_restore(backend, port, &port_key, 0) ? 1 : 0;
    }
    if (!(m->flags & HAL_BRX_BOND_MEMBER_INDIVIDUAL)) {
        uint32_t lag = bond_ifp->lid;
        const kq_status_t status =
            kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_DELETE, port->swid, &lag, &port->lid, 1);
        HAL_BRX_SDK_TRACE(lag_port_group_set, KQ_ACCESS_CMD_DELETE, status);
        if (status != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR IF: %s:  member %s delete failed: %s", bond.str(), port->linux_intf, kq_status_str(status));
            return 0;
        }
        if (!hal_brx_bond_id_is_valid(port->bond_id)) {
            HAL_BRX_ERR("ERR IF: %s:  member delete failed: found invalid bond id %d on member %s", bond.str(),
                        port->bond_id, port->linux_intf);
            return 0;
        }
        port->flags &= ~HAL_BRX_PORT_FLAG_BOND_MEMBER;
        port->bond_id = -1;
        m->flags |= HAL_BRX_BOND_MEMBER_INDIVIDUAL | HAL_BRX_BOND_MEMBER_LEAVING;
    }
    // Out of the LAG, the port is bound to the ACL port groups on its own
    // again, or the ACLs would not filter it.  A bind the chip refuses keeps
    // it a member out of the LAG: the leave sent again binds it and goes on.
    if (m->flags & HAL_BRX_BOND_MEMBER_LEAVING) {
        const hal_brx_if_t *ifp = port_ifp(backend, hal_port);
        if (ifp && !hal_brx_acl_bond_member_event(backend, &bond_ifp->hal_if.key, &ifp->hal_if.key, 0)) {
            HAL_BRX_ERR("ERR IF: %s: member %s left the LAG but not bound to the acl groups on its own", bond.str(),
                        port->linux_intf);
            return 0;
        }
        m->flags &= ~HAL_BRX_BOND_MEMBER_LEAVING;
        hal_brx_mirror_bond_member_update(backend, &bond_ifp->hal_if.key, &port_key, 0);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s bond_id %u lag_id 0x%x deleted member %s", bond.str(), bond_id, bond_ifp->lid,
                   port->linux_intf);
    // A port the chip would not give its own membership back (its routed
    // vport, router interface or counter) stays a member out of the LAG:
    // the leave sent again finishes it.
    if (!bond_member_fwd_update(backend, bond_id, port, 0, 0, 1, count == 1 ? 1 : 0, 1)) {
        m->flags |= HAL_BRX_BOND_MEMBER_INDIVIDUAL;
        HAL_BRX_ERR("ERR IF: %s: member %s left the LAG but not its membership", bond.str(), port->linux_intf);
        return 0;
    }
    // The bond's multihoming filters leave the port while its entry stands:
    // a rule or filter ACL the chip keeps stays in the filters' records and
    // keeps the port a member out of the LAG, and the leave sent again
    // removes what is left before it goes on.
    hal_brx_if_t *ifp = port_ifp(backend, hal_port);
    if (ifp && !hal_brx_bond_member_evpn_mh_bum_sync(backend, bond_ifp, ifp, 0)) {
        HAL_BRX_ERR("ERR Failed to sync evpn-mh-bum for bond [%s] member %s", bond.str(), key_text(&ifp->hal_if.key).str());
        return 0;
    }
    hal_brx_bond_member_free(m);
    // A storm control the chip refused (the bond's rate without this member,
    // or the port's own) fails the leave: sent again, it finishes them.
    const bool bond_storm = storm_ctrl_recompute(backend, &bond_ifp->hal_if.key);
    const bool storm = port_storm_ctrl_restore(backend, port, &port_key, 1) && bond_storm;
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "slave_ifp not found for bond_id %u port %d", bond_id,
                       static_cast<int>(hal_port));
        return 0;
    }
    const kq_status_t status =
        kq_api_vlan_port_pvid_set(brx_handle, KQ_ACCESS_CMD_ADD, port->lid,
                                  static_cast<kq_vlan_id_t>(hal_brx_l3_port_reserved_vlan));
    HAL_BRX_SDK_TRACE(vlan_port_pvid_set, KQ_ACCESS_CMD_ADD, status);
    if (status != KQ_STATUS_SUCCESS)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s bond_id %u: %s pvid %u set failed ", bond.str(), bond_id, port->linux_intf,
                       hal_brx_l3_port_reserved_vlan);
    return storm ? 1 : 0;
}

uint8_t hal_brx_bond_member_fwd_update(hal_brx_backend *backend, uint32_t bond_id, void *unused, uint32_t hal_port,
                                       uint8_t ready, uint8_t individual, void *arg1, void *arg2, void *arg3)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    hal_brx_if_t *bond_ifp = hal_brx_bond_ifp_get(backend, bond_id, 0);
    if (!bond_ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "ifp not found for bond_id %u", bond_id);
        return 0;
    }
    if (!port)
        return 0;
    const key_text bond(&bond_ifp->hal_if.key);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "%s bond_id %u: %s ready %u individual %u", bond.str(), bond_id, port->linux_intf,
                   ready, individual);
    hal_brx_bond_member_entry *m = hal_brx_bond_member_find(backend, bond_ifp, port, nullptr);
    if (!m || (m->flags & HAL_BRX_BOND_MEMBER_INDIVIDUAL)) {
        if (individual) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "member %s not in %s", port->linux_intf, bond.str());
            return 1;
        }
        return hal_brx_bond_member_add(backend, bond_id, unused, hal_port, ready, individual, arg1, arg2, arg3);
    }
    if (!individual)
        return bond_member_fwd_update(backend, bond_id, port, ready, 0, 0, 0, 0) ? 1 : 0;
    hal_brx::dropped(hal_brx_bond_member_del(backend, bond_id, unused, hal_port, arg1, arg2, arg3),
                     hal_brx::why::known_otherwise);
    if (hal_brx_bond_member_find(backend, bond_ifp, port, nullptr))
        return 0; // the LAG kept the port: it stays an aggregated member
    return hal_brx_bond_member_add(backend, bond_id, unused, hal_port, ready, individual, arg1, arg2, arg3);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_member_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_member_del);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bond_member_fwd_update);
