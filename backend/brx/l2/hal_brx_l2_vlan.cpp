// VLAN number pools and the bridge VLAN database: each (bridge id, VLAN) in
// use has one entry and one SDK forwarding domain (vFID), made by
// hal_brx_vlan_alloc and released by hal_brx_vlan_free once nothing holds it.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <hal_bridge.h>
#include <kq_api.h>
#include <kq_rm.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2.h"
#include "hal_brx_brmac.h"
#include "interface/hal_brx_if_vport.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_l2_l3mac.h"
#include "hal_brx_l2_vlan.h"
#include "hal_brx_l2_pool.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2_stg.h"
#include "hal_brx_bridge_vlan_db.h"
#include "l3/hal_brx_l3_intf.h"
#include "l3/hal_brx_l3_svi.h"
#include "interface/hal_brx_if_membership_del.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint8_t k_pending_flags =
    HAL_BRX_BRIDGE_VLAN_FLAG_L3_INTF_DEL_PENDING | HAL_BRX_BRIDGE_VLAN_FLAG_VPORTS_DEL_PENDING;
constexpr uint32_t k_learn_dont = 0;
constexpr uint32_t k_learn_control = 2;

bool vlan_is_internal(uint32_t v)
{
    return v >= vlan_int_min && v <= vlan_int_max;
}
bool vlan_is_port_vlan(uint32_t v)
{
    return v >= HAL_BRX_PORT_VLAN_BASE && v <= HAL_BRX_PORT_VLAN_MAX;
}
bool vlan_is_dummy(uint32_t v)
{
    return v >= HAL_BRX_DUMMY_VLAN_BASE && v <= HAL_BRX_VLAN_INT_ALL_MAX;
}

// VLANs kept as they were freed because the chip refused to read their
// vports: freed again by hal_brx_vlan_free_owed_retry or their next free.
struct owed_free {
    uint32_t bridge_id;
    uint16_t vlan;
};
std::vector<owed_free> owed_frees;
HAL_BRX_RESET(owed_frees)
{
    owed_frees.clear();
}

void owed_free_drop(uint32_t bridge_id, uint16_t vlan)
{
    owed_frees.erase(std::remove_if(owed_frees.begin(), owed_frees.end(),
                                    [&](const owed_free &o) { return o.bridge_id == bridge_id && o.vlan == vlan; }),
                     owed_frees.end());
}

// Takes (or, put back) the pool number of vlan when vlan belongs to a pool:
// an internal VLAN its own bit, a dummy VLAN bit vlan - 5000.
void pool_take(hal_brx_l2_module_data *d, hal_brx_bridge_vlan_info *e, uint32_t vlan, bool from_pool)
{
    if (vlan_is_dummy(vlan)) {
        hal_brx::pool_clear(d->dummy_vlan_pool, vlan - HAL_BRX_DUMMY_VLAN_BASE);
        e->flags |= HAL_BRX_BRIDGE_VLAN_FLAG_POOL;
    } else if (from_pool || vlan_is_internal(vlan)) {
        // A number the pool handed out is marked taken even when slot 134
        // has since moved the internal range away from it: otherwise the
        // next allocation would hand it to a second bridge.
        hal_brx::pool_clear(d->int_vlan_pool, vlan);
        e->flags |= HAL_BRX_BRIDGE_VLAN_FLAG_POOL;
    }
}

void pool_give_back(hal_brx_l2_module_data *d, const hal_brx_bridge_vlan_info *e, uint32_t vlan)
{
    if (!(e->flags & HAL_BRX_BRIDGE_VLAN_FLAG_POOL))
        return;
    if (vlan_is_dummy(vlan))
        hal_brx::pool_set(d->dummy_vlan_pool, vlan - HAL_BRX_DUMMY_VLAN_BASE);
    else
        hal_brx::pool_set(d->int_vlan_pool, vlan);
}

// A VLAN made by an allocation whose set-up the chip then refused goes
// again, chip domain, record and pool number: the daemon's retry starts from
// nothing rather than making a second domain beside the first.
void new_vlan_drop(hal_brx_backend *backend, hal_brx_l2_module_data *d, hal_brx_bridge_vlan_info *e,
                   uint32_t bridge_id, uint16_t vlan)
{
    pool_give_back(d, e, vlan);
    hal_brx::pool_set(d->non_bridge_vlans, vlan);
    // A refused destroy is kept and destroyed again by the kept domains' retry.
    hal_brx::dropped(hal_brx_vlan_destroy(backend, e->swid, bridge_id, vlan), hal_brx::why::best_effort_cleanup);
    hal_brx_bridge_vlan_database_delete(bridge_id, vlan);
    std::free(e);
}

bool stg_has_vlans(const hal_brx_vlan_stg_mapping_entry *stg)
{
    if (!stg->vlans.bits)
        return false;
    for (int32_t i = 0; i < (stg->vlans.nbits + 7) / 8; ++i)
        if (stg->vlans.bits[i])
            return true;
    return false;
}

} // namespace

extern "C" {

hal_brx_bridge_vlan_info *hal_brx_vlan_alloc(hal_brx_backend *backend, uint8_t bridge_mode, uint8_t, uint32_t vlan,
                                             uint32_t bridge_id, uint8_t swid, uint8_t dummy, uint32_t *status_flags)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    if (!d) {
        HAL_BRX_ERR("ERR %s: l2 engine NULL", __func__);
        return nullptr;
    }
    // Past the dummy range every VLAN-indexed set of the backend ends: such a
    // number is refused before the SDK makes a domain for it.
    if (vlan > HAL_BRX_VLAN_INT_ALL_MAX) {
        HAL_BRX_ERR("ERR vlan alloc - vlan out of range. bridge %u vlan %u", bridge_id, vlan);
        return nullptr;
    }
    const bool from_pool = vlan == 0;
    uint32_t newvlan = vlan;
    if (from_pool) {
        if (dummy) {
            const int32_t n = hal_brx::pool_first_set(d->dummy_vlan_pool);
            if (n < 0) {
                HAL_BRX_ERR("ERR dummy internal vlans exhausted");
                return nullptr;
            }
            newvlan = HAL_BRX_DUMMY_VLAN_BASE + static_cast<uint32_t>(n);
        } else {
            const int32_t n = hal_brx::pool_first_set(d->int_vlan_pool);
            if (n < 0) {
                HAL_BRX_ERR("ERR internal vlans exhausted");
                return nullptr;
            }
            newvlan = static_cast<uint32_t>(n);
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "bridge id %d bridge_mode %u bridge_vlan %u newvlan %u", bridge_id, bridge_mode,
                   vlan, newvlan);

    const auto v16 = static_cast<uint16_t>(newvlan);
    hal_brx_bridge_vlan_info *e = hal_brx_bridge_vlan_database_find(bridge_id, v16);
    const bool made_here = !e;
    if (e) {
        e->flags &= static_cast<uint8_t>(~k_pending_flags);
    } else {
        const kq_status_t st = hal_brx_vlan_create(backend, swid, bridge_id, v16);
        if (st != KQ_STATUS_SUCCESS) {
            if (status_flags) {
                *status_flags |= HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED;
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vlan create failed for bridge_id %d vlan %u ", bridge_id, newvlan);
            } else {
                HAL_BRX_ERR("ERR vlan create failed for bridge_id %d vlan %u ", bridge_id, newvlan);
            }
            return nullptr;
        }
        e = hal_brx_bridge_vlan_database_add(bridge_id, v16);
        if (!e)
            return nullptr;
        e->vlan_id = v16;
        e->vpn_map_type = 0;
        e->vni = 0xffffffffu;
        if (bridge_mode)
            e->pvst_instance = -1;
    }
    e->swid = swid;
    if (bridge_mode)
        e->flags |= HAL_BRX_BRIDGE_VLAN_FLAG_BRIDGE_MODE;
    else
        e->flags &= static_cast<uint8_t>(~HAL_BRX_BRIDGE_VLAN_FLAG_BRIDGE_MODE);

    // A VLAN whose identity map or learn mode the chip refuses is not made
    // either: the caller's status says so as for a refused domain, so the
    // VLAN is sent again rather than left out in silence.
    kq_status_t st = hal_brx_fdb_fid_vlan_member_set(backend, KQ_ACCESS_CMD_ADD, swid, v16, v16);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR identity map failed for vlan %u: %s", newvlan, kq_status_str(st));
        if (made_here)
            new_vlan_drop(backend, d, e, bridge_id, v16);
        if (status_flags)
            *status_flags |= HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED;
        return nullptr;
    }
    pool_take(d, e, newvlan, from_pool);
    if (bridge_mode) {
        e->learn_mode = k_learn_control;
        hal_brx::pool_clear(d->non_bridge_vlans, newvlan);
    } else {
        e->learn_mode = k_learn_dont;
        hal_brx::pool_set(d->non_bridge_vlans, newvlan);
    }
    if (vlan_is_dummy(newvlan))
        return e;
    st = hal_brx_fdb_fid_learn_mode_set(backend, swid, bridge_id, v16, e->learn_mode);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR learn mode_failed for vlan %u: %s", newvlan, kq_status_str(st));
        if (made_here)
            new_vlan_drop(backend, d, e, bridge_id, v16);
        if (status_flags)
            *status_flags |= HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED;
        return nullptr;
    }
    return e;
}

uint8_t hal_brx_vlan_free(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint8_t *vports_exist)
{
    if (vports_exist)
        *vports_exist = 0;
    if (vlan_is_port_vlan(vlan) || vlan == hal_brx_l3_port_reserved_vlan)
        return 1;
    if (vlan > HAL_BRX_VLAN_INT_ALL_MAX)
        return 1; // never allocated
    const auto v16 = static_cast<uint16_t>(vlan);
    owed_free_drop(bridge_id, v16);
    hal_brx_bridge_vlan_info *e = hal_brx_bridge_vlan_database_find(bridge_id, v16);
    if (!e) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "bridge_id %d vlan %u already freed", bridge_id, vlan);
        return 1;
    }
    // Vports whose unbind the chip refused still stand in the VLAN, parked:
    // the VLAN is held for their deletion, which frees it once they go.
    if (hal_brx_ifp_vport_del_pending_for_vlan(backend, bridge_id, vlan)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "keeping bridge_id %d vlan %u has pending vports deletion", bridge_id, vlan);
        e->flags |= HAL_BRX_BRIDGE_VLAN_FLAG_VPORTS_DEL_PENDING;
        return 0;
    }
    uint8_t unread = 0;
    if (!vlan_is_dummy(vlan) && hal_brx_bridge_vports_exists(backend, e->swid, bridge_id, v16, &unread)) {
        if (vports_exist)
            *vports_exist = 1;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "Vlan member exists,keeping bridge_id %u vlan %u", bridge_id, vlan);
        return 1;
    }
    // Vports the chip would not count may hold the VLAN: freeing it would
    // pull it from under its members.  It is kept, owed to the retry.
    if (unread) {
        if (vports_exist)
            *vports_exist = 1;
        owed_frees.push_back({bridge_id, v16});
        return 0;
    }
    if (hal_brx_svi_l3_if_get(backend, bridge_id, vlan, nullptr, nullptr) !=
        rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_RIF_INVALID_ID)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "keeping bridge_id %d vlan %u which has an SVI", bridge_id, vlan);
        return 1;
    }
    if (hal_brx_l3_intf_del_pending_for_vlan(backend, bridge_id, vlan)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "keeping bridge_id %d vlan %u has pending l3_intf deletion", bridge_id, vlan);
        e->flags |= HAL_BRX_BRIDGE_VLAN_FLAG_L3_INTF_DEL_PENDING;
        return 0;
    }
    if (e->vpn_map_type != 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "keeping bridge_id %d vlan %u which has ln_type %d, vni %d", bridge_id, vlan,
                       e->vpn_map_type, e->vni);
        return 1;
    }
    hal_brx_vlan_stg_mapping_entry *stg = e->stg;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s vlan stg %p stg %d vid %d bridge id %d", __func__, static_cast<void *>(stg),
                   stg ? stg->stg : -1, vlan, bridge_id);
    if (stg) {
        hal_brx_stg_vlan_member_del(backend, e, stg);
        if (stg->vlan == vlan || !stg_has_vlans(stg))
            hal_brx_stg_destroy(backend, stg);
    }
    if (e->pvst_instance > 0)
        hal_brx_del_vlan_in_pvst_instance(backend, 0, e);

    hal_brx_l2_module_data *d = hal_brx::l2_data();
    if (d)
        pool_give_back(d, e, vlan);
    if (hal_brx_is_bridge_vlan(backend, vlan)) {
        hal_cleanup_brmac_event_history(bridge_id, vlan);
        if (d)
            hal_brx::pool_set(d->non_bridge_vlans, vlan);
    }
    hal_brx_brmac_del_by_vlan(backend, bridge_id, vlan, 0);
    hal_brx_vlan_learned_l3mac_ht_destroy(backend, bridge_id, v16);
    // A refused destroy is kept and destroyed again by the kept domains' retry.
    hal_brx::dropped(hal_brx_vlan_destroy(backend, e->swid, bridge_id, v16), hal_brx::why::best_effort_cleanup);
    hal_brx_bridge_vlan_database_delete(bridge_id, v16);
    std::free(e);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "freed vlan: %d bridge_id: %d", vlan, bridge_id);
    return 1;
}

uint8_t hal_brx_vlan_free_owed_retry(hal_brx_backend *backend)
{
    // Each free takes its VLAN off the list, and puts it back when refused
    // again: the walk goes over a copy.
    const std::vector<owed_free> owed = owed_frees;
    for (const owed_free &o : owed)
        // A VLAN still owed goes back on the list, whose emptiness is the answer.
        hal_brx::dropped(hal_brx_vlan_free(backend, o.bridge_id, o.vlan, nullptr), hal_brx::why::known_otherwise);
    return owed_frees.empty();
}

uint32_t hal_brx_vlan_free_owed_count(void)
{
    return static_cast<uint32_t>(owed_frees.size());
}

uint8_t hal_brx_vlan_free_owed(uint32_t bridge_id, uint32_t vlan)
{
    return std::any_of(owed_frees.begin(), owed_frees.end(),
                       [&](const owed_free &o) { return o.bridge_id == bridge_id && o.vlan == vlan; })
               ? 1
               : 0;
}

uint32_t hal_brx_get_l3_port_reserved_vlan(hal_brx_backend *)
{
    if (hal_brx_l3_port_reserved_vlan != HAL_BRX_L3_PORT_RESERVED_VLAN_NONE)
        return hal_brx_l3_port_reserved_vlan;
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    const int32_t n = d ? hal_brx::pool_first_set(d->int_vlan_pool) : -1;
    if (n < 0) {
        HAL_BRX_ERR("ERR internal vlans exhausted");
        return hal_brx_l3_port_reserved_vlan;
    }
    hal_brx::pool_clear(d->int_vlan_pool, static_cast<uint32_t>(n));
    hal_brx_l3_port_reserved_vlan = static_cast<uint32_t>(n);
    HAL_BRX_INFO("L3 port reserved vlan allocation success, vid: %d", n);
    return hal_brx_l3_port_reserved_vlan;
}

uint8_t hal_brx_vlan_resv_range_set(hal_brx_backend *, uint32_t vlan_min, uint32_t vlan_max)
{
    // The internal pool holds VLANs 0..4096 and every range test reads these
    // limits: a range outside the 802.1Q numbers, or upside down, would index
    // the pool past its end or match nothing.
    if (vlan_min == 0 || vlan_max > 4095 || vlan_min > vlan_max) {
        HAL_BRX_ERR("ERR internal vlan range min %u max %u refused", vlan_min, vlan_max);
        return 0;
    }
    vlan_int_min = static_cast<uint16_t>(vlan_min);
    vlan_int_max = static_cast<uint16_t>(vlan_max);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "internal vlan min %u max %u base %u", vlan_int_min, vlan_int_max,
                   HAL_BRX_PORT_VLAN_BASE);
    return 1;
}

uint8_t hal_brx_pevra_configure_split_horizon(void)
{
    return 1;
}

uint8_t hal_brx_vlan_port_del(hal_brx_backend *backend, hal_if *hal_if, const uint8_t *mac, uint32_t old_bridge_id,
                              int32_t old_bond_id)
{
    char buf[256];
    hal_brx_if_key_to_str(&hal_if->key, buf, sizeof buf);
    if (hal_if->key.type == HAL_IF_TYPE_BOND && hal_if->key.ext_vlan == 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s if_key %s Skipping vlan port delete ...", __func__, buf);
        return 1;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "%s if_key %s vlan port delete ...", __func__, buf);
    uint32_t error = 0;
    return hal_brx_vlan_if_membership_unconfig(backend, &hal_if->key, mac, old_bridge_id, old_bond_id, &error);
}

void hal_brx_vlan_traverse(hal_brx_backend *, hash_table_walk_cb walk, void *arg)
{
    hal_brx::bridge_vlan_database_walk(walk, arg);
}

uint32_t hal_brx_vlan_vpn_map_type_get(hal_brx_backend *, uint32_t bridge_id, uint32_t vlan)
{
    if (vlan < 1 || vlan > 4095)
        return 0;
    const hal_brx_bridge_vlan_info *e = hal_brx_bridge_vlan_database_find(bridge_id, static_cast<uint16_t>(vlan));
    return e ? e->vpn_map_type : 0;
}

} // extern "C"

namespace {

const hal_brx_bridge_vlan_info *entry_of(uint32_t bridge_id, uint32_t vlan)
{
    if (vlan > HAL_BRX_VLAN_INT_ALL_MAX)
        return nullptr;
    return hal_brx_bridge_vlan_database_find(bridge_id, static_cast<uint16_t>(vlan));
}

hal_brx_bridge_vlan_info *vport_count_add(uint32_t bridge_id, uint32_t vlan, int32_t delta)
{
    if (vlan > HAL_BRX_VLAN_INT_ALL_MAX)
        return nullptr;
    hal_brx_bridge_vlan_info *e = hal_brx_bridge_vlan_database_find(bridge_id, static_cast<uint16_t>(vlan));
    if (e)
        e->vport_count += delta;
    return e;
}

} // namespace

extern "C" {

uint8_t hal_brx_vlan_swid_get(hal_brx_backend *, uint32_t bridge_id, uint32_t vlan)
{
    const hal_brx_bridge_vlan_info *e = entry_of(bridge_id, vlan);
    return e ? e->swid : 0;
}

uint32_t hal_brx_vlan_learn_mode_get(hal_brx_backend *, uint32_t bridge_id, uint32_t vlan)
{
    const hal_brx_bridge_vlan_info *e = entry_of(bridge_id, vlan);
    return e ? e->learn_mode : 0;
}

uint8_t hal_brx_vlan_has_l3_intf_del_pending(hal_brx_backend *, uint32_t bridge_id, uint32_t vlan)
{
    const hal_brx_bridge_vlan_info *e = entry_of(bridge_id, vlan);
    return e && (e->flags & HAL_BRX_BRIDGE_VLAN_FLAG_L3_INTF_DEL_PENDING) ? 1 : 0;
}

uint8_t hal_brx_vlan_has_vports_del_pending(hal_brx_backend *, uint32_t bridge_id, uint32_t vlan)
{
    const hal_brx_bridge_vlan_info *e = entry_of(bridge_id, vlan);
    return e && (e->flags & HAL_BRX_BRIDGE_VLAN_FLAG_VPORTS_DEL_PENDING) ? 1 : 0;
}

int32_t hal_brx_bridge_vlan_get_vport_count(uint32_t bridge_id, uint32_t vlan)
{
    const hal_brx_bridge_vlan_info *e = entry_of(bridge_id, vlan);
    return e ? e->vport_count : 0;
}

hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_increment_vport_count(uint32_t bridge_id, uint32_t vlan)
{
    return vport_count_add(bridge_id, vlan, 1);
}

hal_brx_bridge_vlan_info *hal_brx_bridge_vlan_decrement_vport_count(uint32_t bridge_id, uint32_t vlan)
{
    return vport_count_add(bridge_id, vlan, -1);
}

int32_t hal_brx_pvst_stg_create(hal_brx_backend *backend, uint8_t swid)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    const int32_t id = d ? hal_brx::pool_first_set(d->stg_pool) : -1;
    if (id < 0) {
        HAL_BRX_ERR("ERR STGs exhausted");
        return -1;
    }
    const kq_status_t st = hal_brx_mstp_inst_set(backend, KQ_ACCESS_CMD_ADD, swid, static_cast<uint16_t>(id));
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR MSTP instance set failed for STG %d: %s", id, kq_status_str(st));
        return id;
    }
    hal_brx::pool_clear(d->stg_pool, static_cast<uint32_t>(id));
    HAL_BRX_INFO("PVST %s  instance %d ", __func__, id);
    return id;
}

int32_t hal_brx_pvst_stg_destroy(hal_brx_backend *backend, uint8_t swid, int32_t instance)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    if (!d) {
        HAL_BRX_ERR("ERR %s STG %d: l2 engine NULL", __func__, instance);
        return instance;
    }
    if (instance < 0 || instance >= static_cast<int32_t>(d->max_stgs))
        return instance;
    const kq_status_t st = hal_brx_mstp_inst_set(backend, KQ_ACCESS_CMD_DELETE, swid, static_cast<uint16_t>(instance));
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR MSTP instance set failed for STG %d: %s", instance, kq_status_str(st));
        return instance;
    }
    hal_brx::pool_set(d->stg_pool, static_cast<uint32_t>(instance));
    HAL_BRX_INFO("PVST %s  instance %d ", __func__, instance);
    return instance;
}

uint8_t hal_brx_add_vlan_in_pvst_instance(hal_brx_backend *backend, uint32_t, hal_brx_bridge_vlan_info *entry)
{
    entry->pvst_instance = hal_brx_pvst_stg_create(backend, 1);
    HAL_BRX_INFO("PVST %s bridge %d vlan %d instance %d ", __func__, entry->bridge_id, entry->vlan_id,
                 entry->pvst_instance);
    return 1;
}

uint8_t hal_brx_del_vlan_in_pvst_instance(hal_brx_backend *backend, uint32_t, hal_brx_bridge_vlan_info *entry)
{
    HAL_BRX_INFO("PVST %s bridge %d vlan %d instance %d ", __func__, entry->bridge_id, entry->vlan_id,
                 entry->pvst_instance);
    hal_brx_pvst_stg_destroy(backend, 1, entry->pvst_instance);
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vlan_resv_range_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_pevra_configure_split_horizon);
