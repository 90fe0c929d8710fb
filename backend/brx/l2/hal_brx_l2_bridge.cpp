// The layer-2 module's own set-up and the daemon's bridges: create, refresh,
// update, delete, list and dump, and the bridge queries other code uses.
#include "hal_brx_l2_bridge.h"
#include "hal_brx_brmac.h"
#include "hal_brx_l2_vlan.h"
#include "interface/hal_brx_if_vlan.h"
#include "show/hal_brx_table_print.h"

#include <cstdlib>
#include <cstring>

#include <kq_api.h>
#include <kq_api_switch.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2.h"
#include "interface/hal_brx_if_keys.h"
#include "l3/hal_brx_l3_svi.h"
#include "hal_brx_l2_pool.h"
#include "hal_brx_l2.h"
#include "overlay/hal_brx_l2_vpn.h"
#include "overlay/hal_brx_vpn_leftover.h"
#include "hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "overlay/hal_brx_vpn.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "overlay/hal_brx_vpn_decap.h"
#include "overlay/hal_brx_vpn_options.h"
#include "overlay/hal_brx_vpn_tunnel.h"

#include <kestd_env.h>
#include "core/hal_brx_status.h"

uint8_t hal_brx_pvrst_mode_enabled = 0;
HAL_BRX_RESET_TO_START(hal_brx_pvrst_mode_enabled);

namespace {

constexpr uint32_t k_vpn_buckets = 1024;
constexpr uint32_t k_vni_buckets = 512;
constexpr uint16_t k_qinq_ethertype = 0x88a8;
constexpr uint8_t k_stg_type_l2 = 1;
constexpr uint8_t k_stg_type_vlan_aware_int = 3;
constexpr uint16_t k_stg_none = 0xffff;
constexpr uint32_t k_ln_key_none = 0xffffffffu;

bool vlan_is_internal(uint32_t v)
{
    return v >= vlan_int_min && v <= vlan_int_max;
}

hash_table_t *bridge_table()
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    return d ? d->bridge_ht : nullptr;
}

void bridge_info_free(hal_brx_bridge_info_entry *b)
{
    if (b->vpn_ht) {
        hash_table_foreach(
            b->vpn_ht, [](void *v, void *) { std::free(v); return HASH_TABLE_WALK_REMOVE; }, nullptr);
        hash_table_free(b->vpn_ht);
    }
    std::free(b->vlan_stats);
    std::free(b);
}

hal_brx_bridge_info_entry *bridge_info_new(uint32_t bridge_id, uint8_t swid)
{
    auto *b = HAL_BRX_CALLOC_OF(hal_brx_bridge_info_entry, 1);
    b->bridge_id = bridge_id;
    b->swid = swid;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "swid %u bridge_id %d", swid, bridge_id);
    return b;
}

void table_free_with(hash_table_t *&ht, void (*free_value)(void *))
{
    if (!ht)
        return;
    if (free_value)
        hash_table_foreach(
            ht, [](void *v, void *fn) { reinterpret_cast<void (*)(void *)>(fn)(v); return HASH_TABLE_WALK_REMOVE; },
            reinterpret_cast<void *>(free_value));
    hal_hash_table_zof_free(ht);
    ht = nullptr;
}

uint8_t stg_type_of(uint8_t vlan_aware)
{
    return vlan_aware ? k_stg_type_vlan_aware_int : k_stg_type_l2;
}

// What the chip kept of the overlay as a bridge's VNI went (its map, the
// QinQ VNI marker's application in its group, ...; hal_brx_vpn_leftover.h),
// by a bridge update or delete taking the VNI off or by a VXLAN operation
// before it, stays until something destroys it again.  A bridge update or
// delete destroys it first and answers failure while any stays: sent again,
// it destroys it, rather than leaving it to a VXLAN operation that may never
// come (a switch ended without one would keep it on the chip for good).
// The VLAN code's kept domains and owed frees, which the overlay counts too,
// are the delete's own retry's and the pre-sync pass's: not counted here.
uint32_t overlay_kept(hal_brx_backend *backend)
{
    return hal_brx_vpn_leftover_count(backend) - hal_brx_vlan_kept_count() - hal_brx_vlan_free_owed_count();
}

void overlay_kept_retry(hal_brx_backend *backend)
{
    if (overlay_kept(backend))
        // What is refused again stays kept for the next retry.
        hal_brx::dropped(hal_brx_vpn_leftovers_retry(backend), hal_brx::why::best_effort_cleanup);
}

} // namespace

// ---- the module's data ----------------------------------------------------

hal_brx_bmp hal_brx::pool_make(int32_t nbits, uint32_t first, uint32_t last)
{
    hal_brx_bmp b = hal_brx_bmp_alloc(nbits);
    for (uint32_t n = first; n <= last && n < static_cast<uint32_t>(nbits); ++n)
        hal_brx_bmp_bit_set(b, n);
    return b;
}

// The record goes at finish; the tables and the bridges in them go with it.
hal_brx_l2_module_data::~hal_brx_l2_module_data()
{
    table_free_with(bridge_ht, [](void *v) { bridge_info_free(static_cast<hal_brx_bridge_info_entry *>(v)); });
    table_free_with(stg_shared_ht, nullptr);
    table_free_with(learned_l3mac_ht, nullptr);
    table_free_with(l2_mac_ht, [](void *v) { std::free(v); });
    hal_brx_bmp_free(int_vlan_pool);
    hal_brx_bmp_free(dummy_vlan_pool);
    hal_brx_bmp_free(non_bridge_vlans);
    hal_brx_bmp_free(stg_pool);
    std::free(stg_by_id);
}

extern "C" {

uint8_t hal_brx_is_pvrst_enabled(void)
{
    return hal_brx_pvrst_mode_enabled;
}

// ---- bridge queries -------------------------------------------------------

hal_brx_bridge_info_entry *hal_brx_bridge_get_by_bridge_id(hal_brx_backend *, uint32_t bridge_id)
{
    void *v = nullptr;
    hash_table_t *ht = bridge_table();
    if (!ht || !hash_table_find(ht, &bridge_id, sizeof(bridge_id), &v))
        return nullptr;
    return static_cast<hal_brx_bridge_info_entry *>(v);
}

uint32_t hal_brx_bridge_id_to_vlan(hal_brx_backend *backend, uint32_t bridge_id, uint8_t *swid)
{
    const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    if (!b)
        return 0;
    if (swid)
        *swid = b->swid;
    return b->bridge_vlan;
}

uint32_t hal_brx_bridge_vlan_to_id(hal_brx_backend *, uint32_t bridge_id, uint32_t vlan, uint8_t *swid)
{
    if (vlan < 1 || vlan > 4095)
        return 0;
    const hal_brx_bridge_vlan_info *e = hal_brx_bridge_vlan_database_find(bridge_id, static_cast<uint16_t>(vlan));
    if (!e)
        return 0;
    if (swid)
        *swid = e->swid;
    return e->bridge_id;
}

uint8_t hal_brx_is_bridge_vlan(hal_brx_backend *, uint32_t vlan)
{
    if (vlan < 1 || vlan > 4095)
        return 0;
    if (!vlan_is_internal(vlan))
        return 1;
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    return d && !hal_brx::pool_test(d->non_bridge_vlans, vlan) ? 1 : 0;
}

bool hal_brx_vlan_aware_int_vlan(hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan)
{
    if (!vlan_is_internal(vlan) || !hal_brx_is_bridge_vlan(backend, vlan))
        return false;
    return hal_brx_vlan_aware_int_vlan_of(backend, hal_brx_bridge_vlan_database_find(bridge_id, vlan), vlan);
}

bool hal_brx_vlan_aware_int_vlan_of(hal_brx_backend *backend, const hal_brx_bridge_vlan_info *e, uint16_t vlan)
{
    if (!e || !vlan_is_internal(vlan) || !hal_brx_is_bridge_vlan(backend, vlan))
        return false;
    const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, e->bridge_id);
    return b && (b->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE);
}

uint8_t hal_brx_is_bridge_port(hal_brx_backend *backend, uint32_t port)
{
    struct walk {
        hal_brx_backend *backend;
        uint32_t port;
        uint8_t found;
    } w{backend, port, 0};
    hash_table_t *ht = bridge_table();
    if (!ht)
        return 0;
    hash_table_foreach(
        ht,
        [](void *v, void *arg) {
            auto *w = static_cast<walk *>(arg);
            const auto *b = static_cast<hal_brx_bridge_info_entry *>(v);
            hal_if_key key{};
            key.type = HAL_IF_TYPE_PORT;
            key.id = w->port;
            if (!hal_brx_vlan_if_get(w->backend, &key, b->bridge_vlan, 0))
                return HASH_TABLE_WALK_CONTINUE;
            w->found = 1;
            return HASH_TABLE_WALK_STOP;
        },
        &w);
    return w.found;
}

void hal_brx_increment_vlan_fid_count(hal_brx_backend *backend, uint32_t bridge_id)
{
    if (hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id))
        ++b->fid_count;
}

void hal_brx_decrement_vlan_fid_count(hal_brx_backend *backend, uint32_t bridge_id)
{
    hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    if (b && b->fid_count > 0)
        --b->fid_count;
}

uint8_t hal_brx_bridge_vports_exists(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint16_t vlan,
                                     uint8_t *refused)
{
    if (refused)
        *refused = 0;
    uint32_t count = 0;
    const kq_status_t st = hal_brx_bridge_vports_get(backend, swid, bridge_id, vlan, nullptr, &count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed to get vport members for bridge_id %d vlan %u: %s", bridge_id, vlan,
                    kq_status_str(st));
        if (refused)
            *refused = 1;
        return 0;
    }
    if (count == 0)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vports(%d) for bridge(%d) - vid(%d) exists", count, bridge_id, vlan);
    return 1;
}

// ---- bridge create, update, delete ------------------------------------------

uint8_t __hal_brx_bridge_set(hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint32_t bridge_vlan,
                             uint32_t vlan_proto, uint8_t vlan_aware, uint8_t mcast_snooping, hal_brx_logical_vpn *vpn,
                             uint8_t has_access_ports, uint32_t mac_ageing_time, uint32_t *status_flags)
{
    hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    hal_brx_bridge_vlan_info *e = nullptr;
    if (b && bridge_vlan == 0)
        e = hal_brx_bridge_vlan_database_find(bridge_id, static_cast<uint16_t>(b->bridge_vlan));
    const uint32_t old_bridge_vlan = b ? b->bridge_vlan : 0;
    // A bridge's own VLAN is no VLAN the bridge maps: making or releasing it
    // never moves the fid count, so the bridge can still be deleted.
    const int32_t fid_count = b ? b->fid_count : 0;
    bool made = false;
    if (!e) {
        // When the daemon names a VLAN whose entry exists (the bridge's own,
        // or a VLAN-aware pair in use) this call only refreshes that entry,
        // and a failure further on must leave it as it was.
        made = bridge_vlan == 0 ||
               !hal_brx_bridge_vlan_database_find(bridge_id, static_cast<uint16_t>(bridge_vlan));
        e = hal_brx_vlan_alloc(backend, 1, 0, bridge_vlan, bridge_id, swid, 0, status_flags);
        if (b)
            b->fid_count = fid_count;
        if (!e) {
            HAL_BRX_ERR("ERR cannot allocate bridge vlan for bridge id %d", bridge_id);
            return 0;
        }
    }
    e->bridge_id = bridge_id;
    if (!hal_brx_stg_vlan_port_update(backend, stg_type_of(vlan_aware), 0, bridge_id, e->vlan_id, k_stg_none, 0,
                                      swid)) {
        if (made) {
            // The set already fails; a VLAN still held is kept and freed by the owed frees' retry.
            hal_brx::dropped(hal_brx_vlan_free(backend, bridge_id, e->vlan_id, nullptr),
                             hal_brx::why::best_effort_cleanup);
            if (b)
                b->fid_count = fid_count;
        }
        return 0;
    }
    if (!b) {
        b = bridge_info_new(bridge_id, swid);
        if (!hash_table_add(bridge_table(), &b->bridge_id, sizeof(b->bridge_id), b)) {
            bridge_info_free(b);
            return 0;
        }
    }
    b->bridge_vlan = e->vlan_id;
    if (old_bridge_vlan && old_bridge_vlan != b->bridge_vlan) {
        // The bridge moved to another VLAN: the previous one has no owner left.
        // A VLAN it moved onto that it mapped already (a VLAN-aware pair,
        // counted when its vFID was made with it) is its own now and leaves
        // the count.
        // A VLAN still held is kept; the owed frees' retry releases it.
        hal_brx::dropped(hal_brx_vlan_free(backend, bridge_id, old_bridge_vlan, nullptr),
                         hal_brx::why::best_effort_cleanup);
        b->fid_count = !made && fid_count > 0 ? fid_count - 1 : fid_count;
    }
    if (vlan_aware)
        b->flags |= HAL_BRX_BRIDGE_FLAG_VLAN_AWARE;
    else
        b->flags &= static_cast<uint8_t>(~HAL_BRX_BRIDGE_FLAG_VLAN_AWARE);
    b->vlan_proto = vlan_proto;
    b->has_access_ports = has_access_ports;
    b->mcast_snooping = mcast_snooping;
    b->mac_ageing_time = mac_ageing_time;
    if (vpn)
        return __hal_brx_bridge_vpn_map_set(backend, bridge_id, b->bridge_vlan, vpn, nullptr);
    return 1;
}

uint8_t hal_brx_bridge_set(hal_brx_backend *backend, const char *name, uint32_t bridge_id, uint32_t bridge_vlan,
                           uint8_t vlan_aware, uint32_t vlan_proto, uint32_t fwd_state, uint32_t, uint32_t,
                           uint32_t ln_type, uint32_t ln_key, uint32_t *mbr_if_type, uint8_t mcast_snooping,
                           uint8_t has_access_ports, uint32_t mac_ageing_time, uint32_t *status_flags)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2,
                   "bridge_id %u bridge_vlan %u vlan_aware %u ln_type %d ln_key %d representative mbr if_type %u "
                   "mcast_snoop %u proto %x access %d mac_ageing_time %d",
                   bridge_id, bridge_vlan, vlan_aware, ln_type, ln_key, mbr_if_type ? *mbr_if_type : 0u,
                   mcast_snooping, vlan_proto, has_access_ports, mac_ageing_time);
    hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_key(backend, static_cast<uint8_t>(ln_type), ln_key);
    if (!__hal_brx_bridge_set(backend, 0, bridge_id, bridge_vlan, vlan_proto, vlan_aware, mcast_snooping, vpn,
                              has_access_ports, mac_ageing_time, status_flags))
        return 0;
    hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    if (!b)
        hal_brx_module_fatal("binfo", __FILE__, __LINE__);
    b->fwd_state = fwd_state;
    std::memset(b->name, 0, sizeof b->name);
    if (name)
        std::strncpy(b->name, name, HAL_BRX_BRIDGE_NAME_LEN);
    return 1;
}

uint8_t __hal_brx_bridge_update(hal_brx_backend *backend, uint32_t bridge_id, uint32_t bridge_vlan, uint8_t vlan_aware,
                                uint32_t vlan_proto, uint8_t mcast_snooping, hal_brx_logical_vpn *vpn,
                                uint8_t has_access_ports, uint32_t mac_ageing_time)
{
    hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    if (!b)
        return 0;
    const bool was_aware = b->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE;
    // Only a VPN the bridge has can be detached (detaching none is a broken
    // invariant): a bridge without VNI has nothing to give up.  What the
    // bridge is until this update decides: a traditional bridge's VNI is
    // mapped to its bridge VLAN, a VLAN-aware bridge's to one of its VLANs,
    // which this update does not touch.
    hal_brx_logical_vpn *current = hal_brx_logical_vpn_get_by_id(backend, b->vpn_id);
    if (current && !was_aware && (!vpn || was_aware != (vlan_aware != 0) || current != vpn))
        hal_brx_bridge_vpn_unset(backend, bridge_id, bridge_vlan, current);
    if (vlan_aware)
        b->flags |= HAL_BRX_BRIDGE_FLAG_VLAN_AWARE;
    else
        b->flags &= static_cast<uint8_t>(~HAL_BRX_BRIDGE_FLAG_VLAN_AWARE);
    if (!hal_brx_stg_vlan_port_update(backend, stg_type_of(vlan_aware), 0, bridge_id, b->bridge_vlan, k_stg_none, 0,
                                      b->swid))
        return 0;
    b->mcast_snooping = mcast_snooping;
    b->vlan_proto = vlan_proto;
    b->has_access_ports = has_access_ports;
    b->mac_ageing_time = mac_ageing_time;
    // An encapsulation action the chip refused fails the update once the
    // rest is done: sent again, the update writes it.
    const uint8_t encap = hal_brx_nve_encap_vlan_tag_action_set(backend, vlan_proto == k_qinq_ethertype &&
                                                                             has_access_ports);
    if (vpn)
        return __hal_brx_bridge_vpn_map_set(backend, bridge_id, b->bridge_vlan, vpn, nullptr) && encap ? 1 : 0;
    return encap;
}

uint8_t hal_brx_bridge_update(hal_brx_backend *backend, uint32_t bridge_id, uint32_t bridge_vlan, uint8_t vlan_aware,
                              uint32_t vlan_proto, uint32_t fwd_state, uint32_t ln_type, uint32_t ln_key,
                              uint8_t mcast_snooping, uint8_t has_access_ports, uint32_t mac_ageing_time)
{
    // The update's line names the logical network the daemon gave, which
    // only this caller still knows.
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2,
                   "bridge_id %u bridge_vlan %u vlan_aware %u proto %x ln_type %d ln_key %d mac_ageing_time %d",
                   bridge_id, bridge_vlan, vlan_aware, vlan_proto, static_cast<int>(ln_type), static_cast<int>(ln_key),
                   mac_ageing_time);
    hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_key(backend, static_cast<uint8_t>(ln_type), ln_key);
    overlay_kept_retry(backend);
    // A spanning-tree group the chip kept a VLAN in as it moved (an earlier
    // update's) is emptied and deleted first; one kept now or still kept
    // fails the update, which sent again finishes it.
    const bool stgs_gone = hal_brx_stg_kept_retry(backend);
    if (!__hal_brx_bridge_update(backend, bridge_id, bridge_vlan, vlan_aware, vlan_proto, mcast_snooping, vpn,
                                 has_access_ports, mac_ageing_time))
        return 0;
    hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    if (!b)
        return 0;
    b->fwd_state = fwd_state;
    return overlay_kept(backend) == 0 && stgs_gone && hal_brx_stg_kept_count() == 0 ? 1 : 0;
}

uint8_t __hal_brx_bridge_unset(hal_brx_backend *backend, uint32_t bridge_id)
{
    hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    // Sent again for a bridge already gone, the delete finishes the
    // forwarding domains the chip kept and answers whether none is left.
    if (!b) {
        const uint8_t freed = hal_brx_vlan_free_owed_retry(backend);
        return hal_brx_vlan_kept_retry(backend) && freed;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "bridge_unset: bridge_id %u vlan_aware %u vlan %u vpn_id %u fid count %d ",
                   bridge_id, (b->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE) ? 1u : 0u, b->bridge_vlan, b->vpn_id,
                   b->fid_count);
    if (b->vpn_ht) {
        struct walk {
            hal_brx_backend *backend;
            uint32_t bridge_id;
        } w{backend, bridge_id};
        hash_table_foreach(
            b->vpn_ht,
            [](void *v, void *arg) {
                auto *w = static_cast<walk *>(arg);
                // The walk removes every id itself: the unmap keeps the table.
                if (hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_id(w->backend, *static_cast<uint32_t *>(v)))
                    __hal_brx_bridge_vpn_map_unset(w->backend, w->bridge_id,
                                                   hal_brx_logical_vpn_mapped_vid_get(w->backend, vpn) & 0xffffu, vpn,
                                                   1);
                std::free(v);
                return HASH_TABLE_WALK_REMOVE;
            },
            &w);
    }
    if (hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_id(backend, b->vpn_id))
        __hal_brx_bridge_vpn_map_unset(backend, bridge_id, b->bridge_vlan, vpn, 0);
    if (b->fid_count != 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "skip bridge delete as fid count is %d bridge_unset: bridge_id %u ",
                       b->fid_count, bridge_id);
        return 0;
    }
    hal_cleanup_brmac_event_history(bridge_id, 0);
    hal_if_key svi{};
    svi.type = HAL_IF_TYPE_SVI;
    svi.id = bridge_id;
    hal_brx::dropped(hal_brx_svi_del(backend, &svi, bridge_id), hal_brx::why::logged);
    if (!hal_brx_vlan_free(backend, bridge_id, b->bridge_vlan, nullptr))
        return 0;
    hash_table_delete(bridge_table(), &bridge_id, sizeof(bridge_id), nullptr);
    bridge_info_free(b);
    // A domain the chip refused to destroy, or a VLAN whose vports it would
    // not read, is kept by the VLAN code: the delete answers failure, and the
    // daemon's retry destroys it.
    return hal_brx_vlan_kept_count() == 0 && hal_brx_vlan_free_owed_count() == 0;
}

uint8_t hal_brx_bridge_unset(hal_brx_backend *backend, uint32_t bridge_id)
{
    overlay_kept_retry(backend);
    return __hal_brx_bridge_unset(backend, bridge_id) && overlay_kept(backend) == 0;
}

// ---- listing and dump -----------------------------------------------------

uint32_t hal_brx_bridge_max_get(hal_brx_backend *)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    return d ? d->max_bridges : 0;
}

hash_table_t *hal_brx_bridge_get_all(hal_brx_backend *backend)
{
    struct walk {
        hal_brx_backend *backend;
        hash_table_t *out;
        uint32_t ports;
    } w{backend, hash_table_alloc(hal_brx_bridge_max_get(backend)), hal_brx_port_count_get(backend)};
    hash_table_t *ht = bridge_table();
    if (!ht)
        return w.out;
    hash_table_foreach(
        ht,
        [](void *v, void *arg) {
            auto *w = static_cast<walk *>(arg);
            const auto *b = static_cast<hal_brx_bridge_info_entry *>(v);
            auto *hb = HAL_BRX_CALLOC_OF(hal_bridge, 1);
            hb->bridge_id = b->bridge_id;
            hb->bridge_vlan = b->bridge_vlan;
            hb->fwd_state = b->fwd_state;
            hb->mtu = b->mtu;
            std::memcpy(hb->router_mac, b->router_mac, sizeof hb->router_mac);
            hb->vlan_aware = (b->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE) ? 1 : 0;
            hb->vlan_proto = b->vlan_proto;
            hb->mcast_snooping = b->mcast_snooping;
            hb->has_access_ports = b->has_access_ports;
            hb->mac_ageing_time = b->mac_ageing_time;
            hb->ln_type = 0;
            hb->ln_key = k_ln_key_none;
            // A traditional bridge is one VNI: the daemon sees it as that logical network.
            if (!(b->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE) && b->vpn_id)
                if (hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_id(w->backend, b->vpn_id))
                    hal_brx_logical_vpn_type_key_get(w->backend, vpn, &hb->ln_type, &hb->ln_key);
            hb->members = hash_table_alloc(w->ports);
            hb->vnis = hash_table_alloc(k_vni_buckets);
            if (b->vpn_ht) {
                struct vni_walk {
                    hal_brx_backend *backend;
                    hal_bridge *hb;
                } vw{w->backend, hb};
                hash_table_foreach(
                    b->vpn_ht,
                    [](void *id, void *arg) {
                        auto *vw = static_cast<vni_walk *>(arg);
                        hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_id(vw->backend, *static_cast<uint32_t *>(id));
                        if (!vpn)
                            return HASH_TABLE_WALK_CONTINUE;
                        // The VNI as the daemon's tunnel interface, its mapped VLAN untagged.
                        uint32_t ln_type = 0, vni = 0;
                        hal_brx_logical_vpn_type_key_get(vw->backend, vpn, &ln_type, &vni);
                        auto *ifp = HAL_BRX_CALLOC_OF(hal_if, 1);
                        hal_if_tunnel_key tk{};
                        tk.type = HAL_IF_TYPE_TUNNEL;
                        tk.tunnel_type = static_cast<uint8_t>(ln_type);
                        tk.key = vni;
                        std::memcpy(&ifp->key, &tk, sizeof ifp->key);
                        ifp->bridge_id = vw->hb->bridge_id;
                        const uint32_t vlan = hal_brx_logical_vpn_mapped_vid_get(vw->backend, vpn);
                        ifp->br_vlan_info.pvid = static_cast<uint16_t>(vlan);
                        if (vlan && vlan < 4096) {
                            ifp->br_vlan_info.vlans[vlan / 64] |= 1ull << (vlan % 64);
                            ifp->br_vlan_info.untagged[vlan / 64] |= 1ull << (vlan % 64);
                        }
                        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "adding vxlan vni %u to bridge %u", vni,
                                       vw->hb->bridge_id);
                        if (!hash_table_add(vw->hb->vnis, &ifp->key, sizeof ifp->key, ifp))
                            std::free(ifp);
                        return HASH_TABLE_WALK_CONTINUE;
                    },
                    &vw);
            }
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "-> bridge_id: %d, bridge_vlan: %d", b->bridge_id, b->bridge_vlan);
            if (b->bridge_vlan) {
                for (uint32_t port = 0; port < w->ports; ++port) {
                    if (hal_port_idle(port))
                        continue;
                    hal_if_key key{};
                    key.type = HAL_IF_TYPE_PORT;
                    key.id = port;
                    hal_brx_if_t *ifp = hal_brx_vlan_if_get(w->backend, &key, b->bridge_vlan, 0);
                    if (ifp && (ifp->hal_if.flags & HAL_IF_FLAG_BOND_MEMBER))
                        ifp = hal_brx_bond_master_ifp_get(w->backend, ifp);
                    // A member whose bond record is gone is not listed.
                    if (!ifp)
                        continue;
                    // A bond is listed once, whichever member finds it first.
                    hash_table_add(hb->members, &ifp->hal_if.key, sizeof ifp->hal_if.key, &ifp->hal_if);
                }
                if (!vlan_is_internal(b->bridge_vlan))
                    hb->flags |= HAL_BRIDGE_FLAG_EXT_VLAN;
            }
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "-> num members: %d", hash_table_count(hb->members));
            hash_table_add(w->out, &hb->bridge_id, sizeof hb->bridge_id, hb);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    return w.out;
}

void hal_brx_bridge_dump_all(hal_brx_backend *backend, zof_out *out)
{
    zof_printf(out, "bridge name       int vlan      vfid  ext vlan         vni\n");
    hash_table_t *ht = bridge_table();
    if (!ht)
        return;
    struct walk {
        hal_brx_backend *backend;
        zof_out *out;
    } w{backend, out};
    hash_table_foreach(
        ht,
        [](void *v, void *arg) {
            auto *w = static_cast<walk *>(arg);
            const auto *b = static_cast<hal_brx_bridge_info_entry *>(v);
            uint32_t vfid = hal_brx_vid_vfid_get(w->backend, b->bridge_id, static_cast<uint16_t>(b->bridge_vlan));
            if (vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE)
                vfid = 0;
            kq_vlan_ports_t port{};
            uint16_t ext_vlan = 0;
            hal_brx::dropped(hal_brx_vlan_port_single_get(w->backend, b->swid, b->bridge_id, static_cast<uint16_t>(b->bridge_vlan), &port,
                                         &ext_vlan), hal_brx::why::read_changes_nothing);
            zof_printf(w->out, "%-16s  %8d  %8d  %8d", b->name, b->bridge_vlan, vfid, ext_vlan);
            if (b->vpn_id > 0xfffffff)
                zof_printf(w->out, "    %8d", b->vni);
            zof_printf(w->out, "\n");
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
}

uint8_t hal_brx_enable_dhcp_snoop(void)
{
    return 1;
}

// ---- printers ----------------------------------------------------------------

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bridge_max_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bridge_get_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bridge_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bridge_unset);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bridge_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bridge_dump_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_enable_dhcp_snoop);
