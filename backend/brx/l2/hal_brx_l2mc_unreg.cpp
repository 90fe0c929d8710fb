// Unregistered multicast: flooded to every port of a vFID or pruned to its
// multicast router ports, per (swid, vFID, flood type).  Prune mode needs a
// container of the router ports; equal lists of a vFID share one container
// through the multicast-container manager, and each flood key's entry holds
// one reference to the container the SDK uses for it.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <kq_api.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2mc.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_l2_vlan.h"
#include "hal_brx_bridge_vlan_db.h"
#include "hal_brx_l2mc.h"
#include "hal_brx_l2mc_unreg.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_start_mode.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "show/hal_brx_mc_container_print.h"
#include "show/hal_brx_object_print.h"
#include "utils/hal_brx_mc_container.h"
#include "core/hal_brx_status.h"

namespace {

// The two flood types are also used as indexes into a vFID entry's unreg_mc array, both when an
// entry is linked to its owner and when it is removed.
constexpr uint32_t kTypeV4 = KQ_FDB_UNREG_FLOOD_TYPE_IPV4;
constexpr uint32_t kTypeV6 = KQ_FDB_UNREG_FLOOD_TYPE_IPV6;
constexpr uint32_t kFlood = KQ_FDB_UNREG_MC_MODE_FLOOD;
constexpr uint32_t kPrune = KQ_FDB_UNREG_MC_MODE_PRUNE;
// Sizes the next-hop buffer of the hardware dump, and is also the capacity told to the SDK for
// that buffer, so the two must stay equal.
constexpr uint32_t kMaxNextHops = KQ_MC_CONTAINER_NEXT_HOPS_MAX;

// A vFID without vFID entry is captured at most once a day.
time_t mcc_vfid_collect_last;
HAL_BRX_RESET_TO_START(mcc_vfid_collect_last);

const char *type_text(uint32_t type) { return type == kTypeV4 ? "IPv4" : "IPv6"; }
const char *mode_text(uint32_t mode) { return mode == kFlood ? "FLOOD" : "PRUNE"; }

// Finds the table through the global backend, not through a backend argument, and yields null
// while the module data does not exist. Callers must test the result before each use.
hash_table_t *entry_table()
{
    hal_brx_l2mc_module_data *d = hal_brx_l2mc_module_data_get(hal_brx_backend_get());
    return d ? d->unreg_mc_ht : nullptr;
}

// Id 0 stands for no container, so the caller needs no null test of its own.
uint32_t id_of(const hal_brx_mc_container *c) { return c ? c->container_id : 0; }

// The mode writes in this file all go through here, so a refusal is logged once, with its key and
// container. That is why callers may drop the status with why::logged.
HAL_BRX_NODISCARD kq_status_t flood_mode_set(kq_access_cmd_t cmd, const kq_fdb_unreg_flood_key_t *key,
                           const kq_fdb_unreg_flood_attr_t *attr)
{
    const kq_status_t st = kq_api_fdb_unreg_mc_flood_mode_ext_set(brx_handle, cmd, key, attr);
    HAL_BRX_SDK_TRACE(fdb_unreg_mc_flood_mode_ext_set, cmd, st);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR VFID: %d, Failed to %s unregistered %s MC mode %s and attr MCC %d: %s", key->fid,
                    cmd == KQ_ACCESS_CMD_UNSET ? "unset" : "set", type_text(key->flood_type), mode_text(attr->mode),
                    static_cast<int>(attr->container_id), kq_status_str(st));
    return st;
}

// Withdraws a prune setting that names container c.
void prune_withdraw(const kq_fdb_unreg_flood_key_t *key, const hal_brx_mc_container *c)
{
    kq_fdb_unreg_flood_attr_t attr{};
    hal_brx_unreg_mc_flood_attr_mode_set(&attr, kPrune, key->flood_type);
    // The id has to be written after the mode, because hal_brx_unreg_mc_flood_attr_mode_set clears
    // the whole attribute first.
    attr.container_id = id_of(c);
    hal_brx::dropped(flood_mode_set(KQ_ACCESS_CMD_UNSET, key, &attr), hal_brx::why::logged);
}

// Keeps the earliest failure: with the results failure A, then success or failure B, the answer
// stays A.
HAL_BRX_NODISCARD kq_status_t first_failure(kq_status_t first, kq_status_t next)
{
    return first != KQ_STATUS_SUCCESS ? first : next;
}

} // namespace

extern "C" {

bool hal_brx_unreg_v4_mc_prune_enabled(void)
{
    return hal_brx_plat_unreg_v4_mc_prune_enabled() != 0;
}

bool hal_brx_unreg_v6_mc_prune_enabled(void)
{
    return hal_brx_plat_unreg_v6_mc_prune_enabled() != 0;
}

bool hal_brx_unreg_mc_prune_enabled(void)
{
    return hal_brx_plat_unreg_v4_mc_prune_enabled() || hal_brx_plat_unreg_v6_mc_prune_enabled();
}

void hal_brx_unreg_mc_flood_key_set(kq_fdb_unreg_flood_key_t *key, uint8_t swid, uint16_t vfid, uint32_t type)
{
    // Zeroes the padding as well as the fields. The entry table takes this key as sizeof key raw
    // bytes, so leftover stack bytes could make two equal keys look different.
    std::memset(key, 0, sizeof *key);
    key->swid = swid;
    key->fid = vfid;
    key->flood_type = type;
}

// Turns the requested mode into the one that may be used now. A flood request stays flood, while a
// prune request survives only if the platform enables pruning for this flood type. With IPv4
// pruning on and IPv6 pruning off, a prune request gives PRUNE for IPv4 and FLOOD for IPv6.
// Callers must therefore go by attr->mode afterwards, not by the mode they asked for.
void hal_brx_unreg_mc_flood_attr_mode_set(kq_fdb_unreg_flood_attr_t *attr, uint32_t mode, uint32_t type)
{
    // This also resets container_id to 0, so a container id can only be filled in after this call.
    std::memset(attr, 0, sizeof *attr);
    if (mode == kFlood) {
        attr->mode = kFlood;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "%s mode is flood", type_text(type));
    } else if (hal_brx_plat_unreg_mc_prune_enabled(type)) {
        attr->mode = kPrune;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "mode is prune, %s unreg mc is enabled", type_text(type));
    } else {
        attr->mode = kFlood;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "mode is prune, but %s unreg mc is not enabled,fall back to flood",
                       type_text(type));
    }
}

// Looks the key up and creates an entry if there is none. The attribute only gives a new entry its
// first mode; an existing entry comes back unchanged, even if its mode differs, and the caller
// updates it once the SDK has accepted the change. A new entry has no container and no owner. Null
// means there is no table or the insertion failed.
hal_brx_l2mc_unreg_mc_container_entry *hal_brx_unreg_mc_entry_find_or_create(const kq_fdb_unreg_flood_key_t *key,
                                                                             const kq_fdb_unreg_flood_attr_t *attr)
{
    hash_table_t *ht = entry_table();
    if (!ht) {
        HAL_BRX_ERR("ERR Failed to get MC container table swid: %d vfid: %d type %s", key->swid, key->fid,
                    type_text(key->flood_type));
        return nullptr;
    }
    void *v = nullptr;
    if (hash_table_find(ht, key, sizeof *key, &v)) {
        auto *e = static_cast<hal_brx_l2mc_unreg_mc_container_entry *>(v);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "Retrieved existing entry %p swid: %d vfid: %d type %s MC id %d",
                       static_cast<void *>(e), key->swid, key->fid, type_text(key->flood_type),
                       e->container ? static_cast<int>(e->container->container_id) : -1);
        return e;
    }
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_l2mc_unreg_mc_container_entry, 1);
    e->key = *key;
    e->mode = attr->mode;
    // The table is given the key inside the entry, which lives as long as the entry does, rather
    // than the caller's key, which is usually a local variable.
    if (!hash_table_add(ht, &e->key, sizeof e->key, e)) {
        HAL_BRX_ERR("ERR Failed to add MC container entry to table swid: %d vfid: %d type %s", key->swid, key->fid,
                    type_text(key->flood_type));
        std::free(e);
        return nullptr;
    }
    return e;
}

// Drops the entry only. It neither returns the container reference nor clears the owner's pointer,
// so the caller must release the container first and reset owner->unreg_mc afterwards.
void hal_brx_unreg_mc_entry_delete(hal_brx_l2mc_unreg_mc_container_entry *entry, const kq_fdb_unreg_flood_key_t *key)
{
    hash_table_t *ht = entry_table();
    if (!ht) {
        HAL_BRX_ERR("ERR Failed to get MC container table swid: %d vfid: %d type %s", key->swid, key->fid,
                    type_text(key->flood_type));
        return;
    }
    if (!hash_table_delete(ht, key, sizeof *key, nullptr))
        HAL_BRX_ERR("ERR Unable to delete MC container entry from the tableswid: %d vfid: %d type %s", key->swid,
                    key->fid, type_text(key->flood_type));
    std::free(entry);
}

// Turns a router-port list into a container on which the caller then holds one reference, to be
// given back with hal_brx_mc_container_put. The list is copied into a template, the template is
// exchanged for the shared next-hop list, and the container is allocated from that and the vFID.
// Null means a missing list or a failed allocation.
hal_brx_mc_container *hal_brx_unreg_mc_container_find_or_create(hal_brx_backend *backend, uint16_t vfid,
                                                                hal_brx_mc_container_nh_list *rport_nh_list)
{
    if (!rport_nh_list) {
        HAL_BRX_ERR("ERR rport_nh_list is NULL");
        return nullptr;
    }
    // A prune container is never empty: no router port is the one next hop
    // {logical port 0}.
    if (!hal_brx_mc_container_nh_list_count(rport_nh_list)) {
        hal_brx_mc_container_nh none{};
        none.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
        none.data.log_port = 0;
        // This changes the caller's own list. When the same empty list serves IPv4 and then IPv6,
        // the second call already finds a count of 1, adds nothing and so asks for the same next
        // hops.
        hal_brx_mc_container_nh_list_add(rport_nh_list, &none);
    }
    // Working on a clone leaves the caller's list in the caller's hands: it may use the list again
    // or free it whatever happens here.
    hal_brx_mc_container_nh_list *tmpl = hal_brx_mc_container_nh_list_template_alloc(backend);
    hal_brx_mc_container_nh_list_clone(tmpl, rport_nh_list);
    hal_brx_mc_container_nh_list *shared = hal_brx_mc_container_nh_list_alloc(backend, tmpl);
    if (!shared) {
        HAL_BRX_ERR("ERR mc container nh alloc failed, vfid: %d ", vfid);
        hal_brx_mc_container_nh_list_template_free(backend, tmpl);
        return nullptr;
    }
    hal_brx_mc_container *c = hal_brx_mc_container_alloc(backend, KQ_MC_CONTAINER_TYPE_NVE_FLOOD, 0, vfid, shared);
    // The local hold on the shared list and the template are both given up whether or not a
    // container was obtained. On success the list is still reached through the container's
    // nh_list, so it must not be released again by the caller.
    hal_brx_mc_container_nh_list_put(backend, shared);
    hal_brx_mc_container_nh_list_template_free(backend, tmpl);
    return c;
}

// Moves one flood key to attr->mode while keeping the SDK setting, the entry and the container
// reference in step. The mode must already be resolved by hal_brx_unreg_mc_flood_attr_mode_set;
// container_id is filled in here for prune. The router-port list is used for prune only and may
// gain a placeholder next hop. If prune fails, the entry keeps its former container and mode.
kq_status_t hal_brx_unreg_mc_mode_group_set(hal_brx_backend *backend, const kq_fdb_unreg_flood_key_t *key,
                                            kq_fdb_unreg_flood_attr_t *attr,
                                            hal_brx_mc_container_nh_list *rport_nh_list, hal_brx_vfid_entry *owner)
{
    // Success is answered although nothing is programmed: no entry is created and the owner gets
    // no link, so the mode has to be set again once the platform part is initialised.
    if (!hal_brx_plat_unreg_mc_is_init()) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "unreg mc mode uninitialized: vfid %d default to flood", key->fid);
        return KQ_STATUS_SUCCESS;
    }
    hal_brx_l2mc_unreg_mc_container_entry *e = hal_brx_unreg_mc_entry_find_or_create(key, attr);
    if (!e)
        return KQ_STATUS_NO_RESOURCES;
    // The entry's reference to the former container is kept in old and returned only near the end,
    // after the SDK has been told to stop using that container.
    hal_brx_mc_container *old = e->container;
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (attr->mode == kFlood) {
        // Going to flood withdraws the prune setting before the flood mode is set. The withdrawal
        // names the old container by id, so it must come before the reference is put back below.
        e->container = nullptr;
        if (old)
            prune_withdraw(key, old);
        st = flood_mode_set(KQ_ACCESS_CMD_SET, key, attr);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "mc %s mode vfid %d rv = %s", type_text(key->flood_type), key->fid,
                       kq_status_str(st));
    } else {
        hal_brx_mc_container *c = hal_brx_unreg_mc_container_find_or_create(backend, key->fid, rport_nh_list);
        if (!c) {
            // The SDK still uses the former container: the entry keeps it
            // and its reference, and the caller learns of the failure.
            HAL_BRX_ERR("ERR VFID: %d, Failed to alloc unregistered mc container %s MC mode %s and attr MCC %d",
                        key->fid, type_text(key->flood_type), mode_text(attr->mode),
                        static_cast<int>(attr->container_id));
            return KQ_STATUS_NO_RESOURCES;
        }
        // Asking for the container took a second reference. If this entry was the sole holder, the
        // count went from 1 to 2, and the put brings it back to the single reference the entry is
        // meant to hold.
        if (c == old) {
            // The same shared container: nothing changes in the SDK.
            // A container the chip will not destroy stays, and the next allocation of the same next hops takes it over.
            hal_brx::dropped(hal_brx_mc_container_put(backend, c), hal_brx::why::best_effort_cleanup);
        } else {
            // Without a former container the key was flooding, so the flood setting is unset
            // before prune is set. With one, the new container id is set straight over the old
            // prune setting. A refused unset is only logged; the set that follows decides the
            // result.
            if (!old) {
                kq_fdb_unreg_flood_attr_t flood{kFlood, 0};
                hal_brx::dropped(flood_mode_set(KQ_ACCESS_CMD_UNSET, key, &flood), hal_brx::why::logged);
            }
            attr->container_id = c->container_id;
            st = flood_mode_set(KQ_ACCESS_CMD_SET, key, attr);
            if (st != KQ_STATUS_SUCCESS) {
                // The SDK still names the former container (or floods): only
                // the new one is given back.
                hal_brx::dropped(hal_brx_mc_container_put(backend, c), hal_brx::why::best_effort_cleanup);
                return st;
            }
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "mc %s mode vfid %d rv = %s", type_text(key->flood_type), key->fid,
                           kq_status_str(st));
            // The entry takes over the new reference only after the SDK accepted the container, so
            // it never names a container that the SDK refused.
            e->container = c;
        }
    }
    e->mode = attr->mode;
    // Returns the former reference if the entry moved away from it. From container A to B, or from
    // A to flood, A is put; from A to A the surplus reference was already returned above, and
    // without a former container there is nothing to put.
    if (old && old != e->container) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "cleanup old container mc %s mode vfid %d MCC = %d type %s",
                       mode_text(attr->mode), key->fid, static_cast<int>(old->container_id),
                       type_text(key->flood_type));
        hal_brx::dropped(hal_brx_mc_container_put(backend, old), hal_brx::why::best_effort_cleanup);
    }
    // Links the entry and its vFID entry in both directions. The vFID entry needs its pointer to
    // find the entry again in hal_brx_unreg_mc_mode_ext_unset. A null owner leaves an existing
    // link as it was.
    if (owner) {
        // Guards the index into owner->unreg_mc. A larger type stays programmed but is not linked.
        if (key->flood_type < 3) {
            owner->unreg_mc[key->flood_type] = e;
            e->owner = owner;
        } else {
            HAL_BRX_ERR("ERR Invalid/Unhandled mc type %d", static_cast<int>(key->flood_type));
        }
    }
    return st;
}

// The unnamed second argument, an access command, is ignored: the mode is set whatever the caller
// passes. The status may be success with flood programmed although prune was requested, because
// the platform check happens on the way.
kq_status_t hal_brx_unreg_mc_mode_per_proto_ext_set(hal_brx_backend *backend, uint32_t, uint8_t swid, uint16_t vfid,
                                                    uint32_t mode, uint32_t flood_type,
                                                    hal_brx_mc_container_nh_list *rport_nh_list,
                                                    hal_brx_vfid_entry *owner)
{
    kq_fdb_unreg_flood_key_t key;
    hal_brx_unreg_mc_flood_key_set(&key, swid, vfid, flood_type);
    kq_fdb_unreg_flood_attr_t attr;
    hal_brx_unreg_mc_flood_attr_mode_set(&attr, mode, flood_type);
    return hal_brx_unreg_mc_mode_group_set(backend, &key, &attr, rport_nh_list, owner);
}

// Applies one mode to the IPv4 and IPv6 flood keys of a vFID, using the same router-port list for
// both. A missing vFID entry does not stop the programming; the table entries are then just not
// linked to an owner.
kq_status_t hal_brx_unreg_mc_mode_ext_set(hal_brx_backend *backend, uint8_t swid, uint16_t vfid, uint32_t mode,
                                          hal_brx_mc_container_nh_list *rport_nh_list)
{
    hal_brx_vfid_entry *owner = hal_brx_vfid_entry_find(backend, vfid);
    if (!owner) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "%s vfid_entry found to be NULL for vfid %u", "hal_brx_unreg_mc_mode_ext_set",
                       vfid);
        hal_brx_debug_collect(&mcc_vfid_collect_last, "mcc-vfid", nullptr);
    }
    // Both flood types are set whatever the first answers; the first
    // failure is the result.
    kq_status_t result = KQ_STATUS_SUCCESS;
    for (uint32_t type : {kTypeV4, kTypeV6}) {
        const kq_status_t st =
            hal_brx_unreg_mc_mode_per_proto_ext_set(backend, KQ_ACCESS_CMD_SET, swid, vfid, mode, type, rport_nh_list,
                                                    owner);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "unregistered mc %s mode vfid %d rv = %s", mode_text(mode), vfid,
                       kq_status_str(st));
        result = first_failure(result, st);
    }
    return result;
}

// Undoes both flood types of a vFID through the owner's pointers, without a table lookup. An entry
// in flood mode has no container, so it is removed with no SDK call; an entry in prune mode has
// its setting withdrawn first.
void hal_brx_unreg_mc_mode_ext_unset(hal_brx_backend *backend, hal_brx_vfid_entry *owner)
{
    if (!owner)
        return;
    for (uint32_t type : {kTypeV4, kTypeV6}) {
        hal_brx_l2mc_unreg_mc_container_entry *e = owner->unreg_mc[type];
        if (!e) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "No unreg mc entry found for vfid %u", owner->vfid);
            continue;
        }
        if (e->container) {
            // The SDK has to let go of the container before the reference is returned, since the
            // put may be the last one and lead to the container being destroyed.
            prune_withdraw(&e->key, e->container);
            hal_brx::dropped(hal_brx_mc_container_put(backend, e->container), hal_brx::why::best_effort_cleanup);
            e->container = nullptr;
        }
        // The delete frees the entry, so the key is copied out and does not depend on the entry's
        // memory.
        const kq_fdb_unreg_flood_key_t key = e->key;
        hal_brx_unreg_mc_entry_delete(e, &key);
        // Clearing the pointer keeps the owner from reaching freed memory and makes a repeated
        // unset harmless: it finds no entry and goes on.
        owner->unreg_mc[type] = nullptr;
    }
}

// Takes a deleted port out of each prune container that lists it. For port 7, the list {5, 7, 9}
// becomes {5, 9}, and the list {7} becomes empty, which the container step turns into the
// placeholder {logical port 0}. Flood keys hold no container and are passed over.
void hal_brx_unreg_mc_mode_update_ext_on_vport_del(hal_brx_backend *backend, uint32_t vport_lid)
{
    hal_brx_l2mc_module_data *d = hal_brx_l2mc_module_data_get(backend);
    if (!d)
        return;
    if (!d->unreg_mc_ht) {
        HAL_BRX_ERR("ERR Failed to get MC container ht");
        return;
    }
    struct walk {
        hal_brx_backend *backend;
        uint32_t lid;
    } w{backend, vport_lid};
    hash_table_foreach(
        d->unreg_mc_ht,
        [](void *v, void *arg) {
            auto *w = static_cast<walk *>(arg);
            auto *e = static_cast<hal_brx_l2mc_unreg_mc_container_entry *>(v);
            if (!e->container || !e->container->nh_list)
                return HASH_TABLE_WALK_CONTINUE;
            const hal_brx_mc_container_nh_list *list = e->container->nh_list;
            // The remaining next hops go into a new template instead of being removed in place,
            // because other flood keys of the vFID may share the same container and list.
            hal_brx_mc_container_nh_list *tmpl = hal_brx_mc_container_nh_list_template_alloc(w->backend);
            uint32_t left_out = 0;
            const hal_brx_mc_container_nh *items = hal_brx_mc_container_nh_list_items(list);
            for (uint64_t i = 0; i < hal_brx_mc_container_nh_list_count(list); ++i) {
                // The type is tested before the number, as the port field only has meaning for a
                // logical-port next hop.
                if (items[i].type == KQ_MC_NEXT_HOP_TYPE_LOG_PORT && items[i].data.log_port == w->lid) {
                    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "vport_lid %x found for nh.type %u", w->lid, items[i].type);
                    ++left_out;
                    continue;
                }
                hal_brx_mc_container_nh_list_add(tmpl, &items[i]);
            }
            // A container that does not list the port is left alone, which spares an allocation
            // and an SDK write.
            if (left_out) {
                kq_fdb_unreg_flood_attr_t attr;
                // The entry's mode is checked against the platform again here, so an entry whose
                // flood type has since lost pruning goes to flood instead of getting a shorter
                // list.
                hal_brx_unreg_mc_flood_attr_mode_set(&attr, e->mode, e->key.flood_type);
                const kq_fdb_unreg_flood_key_t key = e->key;
                // This may give back the last reference to the former container, so list and items
                // must not be read after it.
                hal_brx::dropped(hal_brx_unreg_mc_mode_group_set(w->backend, &key, &attr, tmpl, e->owner),
                                 hal_brx::why::logged);
            } else {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "%s vport_lid 0x%x not found on MCC id %u", "vport_ref_cb", w->lid,
                               e->container->container_id);
            }
            hal_brx_mc_container_nh_list_template_free(w->backend, tmpl);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
}

// Brings the vFIDs in line with the platform's current prune settings. With force 0, a flood type
// whose mode on the chip is already right is skipped; any other value programs it regardless. The
// result is 1 even if a vFID could not be programmed: such failures are only logged and the walk
// goes on.
uint8_t hal_brx_l2mc_update_flood_mode(hal_brx_backend *backend, uint8_t force)
{
    struct walk {
        hal_brx_backend *backend;
        uint8_t force;
    } w{backend, force};
    hal_brx_vfid_traverse(
        backend,
        [](void *v, void *arg) {
            auto *w = static_cast<walk *>(arg);
            auto *entry = static_cast<hal_brx_vfid_entry *>(v);
            if (!entry->bridge_id)
                return HASH_TABLE_WALK_CONTINUE;
            const hal_brx_bridge_vlan_info *r = hal_brx_vlan_get(w->backend, entry->bridge_id, entry->vlan);
            if (!r) {
                // A vFID whose bridge VLAN is gone has nothing to refresh.
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "no vlan entry for bridge_id %u vid %d vfid %d, skipped",
                               entry->bridge_id, entry->vlan, entry->vfid);
                return HASH_TABLE_WALK_CONTINUE;
            }
            // An unassigned vFID is addressed as 0, as in the hardware dump, so both reach the
            // same flood key.
            const uint16_t vfid = entry->vfid == HAL_BRX_VID_VFID_NONE ? 0 : entry->vfid;
            const uint8_t swid = r->swid;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "bridge_id %u vid %d vfid %d swid %d", entry->bridge_id, entry->vlan,
                           vfid, swid);
            for (uint32_t type : {kTypeV4, kTypeV6}) {
                const bool prune = hal_brx_plat_unreg_mc_prune_enabled(type);
                // Only the mode is compared, not the container. A vFID that is already pruning
                // thus keeps the container with its router ports, which the empty list built below
                // would otherwise replace.
                if (!w->force) {
                    kq_fdb_unreg_flood_key_t key;
                    hal_brx_unreg_mc_flood_key_set(&key, swid, vfid, type);
                    kq_fdb_unreg_flood_attr_t attr{};
                    const kq_status_t st = kq_api_fdb_unreg_mc_flood_mode_ext_get(brx_handle, &key, &attr);
                    // A mode the chip cannot tell is set as if it differed:
                    // passing over it would leave the vFID on its old mode
                    // with the change answered done.
                    if (st != KQ_STATUS_SUCCESS)
                        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2MC, "flood_mode get failed for swid %d vid %d: %s", swid,
                                       r->vlan_id, kq_status_str(st));
                    else if (attr.mode == (prune ? kPrune : kFlood))
                        continue;
                }
                // The list stays empty on purpose of this path having no router ports at hand: a
                // vFID set to prune here gets the {logical port 0} container, until a later call
                // supplies its router ports.
                hal_brx_mc_container_nh_list *tmpl = hal_brx_mc_container_nh_list_template_alloc(w->backend);
                const kq_status_t st = hal_brx_unreg_mc_mode_per_proto_ext_set(
                    w->backend, KQ_ACCESS_CMD_SET, swid, vfid, prune ? kPrune : kFlood, type, tmpl, entry);
                if (st != KQ_STATUS_SUCCESS)
                    HAL_BRX_ERR("ERR flood_mode_set failed for swid %d vid %d", swid, r->vlan_id);
                hal_brx_mc_container_nh_list_template_free(w->backend, tmpl);
            }
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    return 1;
}

// Prints the unregistered-multicast modes as the SDK reports them, not as the entry table records
// them, so the output can be compared with the table. It walks the bridge VLANs, and one next-hop
// buffer serves the whole walk and is freed after it.
void hal_brx_unreg_mc_hw_dump(hal_brx_backend *backend, zof_out *out)
{
    struct walk {
        hal_brx_backend *backend;
        zof_out *out;
        kq_mc_next_hop_t *nhs;
    } w{backend, out, static_cast<kq_mc_next_hop_t *>(HAL_BRX_CALLOC(kMaxNextHops, sizeof(kq_mc_next_hop_t)))};
    hal_brx_vlan_traverse(
        backend,
        [](void *v, void *arg) {
            auto *w = static_cast<walk *>(arg);
            const auto *r = static_cast<const hal_brx_bridge_vlan_info *>(v);
            if (!r->bridge_id)
                return HASH_TABLE_WALK_CONTINUE;
            uint32_t vfid = hal_brx_vid_vfid_get(w->backend, r->bridge_id, r->vlan);
            if (vfid == HAL_BRX_VID_VFID_NONE)
                vfid = 0;
            zof_printf(w->out, "\t bridge_id %d vid %d vfid %d swid %d \n", static_cast<int>(r->bridge_id),
                       r->vlan, static_cast<int>(vfid), r->swid);
            for (uint32_t type : {kTypeV4, kTypeV6}) {
                kq_fdb_unreg_flood_key_t key;
                hal_brx_unreg_mc_flood_key_set(&key, r->swid, static_cast<uint16_t>(vfid), type);
                kq_fdb_unreg_flood_attr_t attr{};
                // A failed read ends the output for this VLAN, so a failure on IPv4 also leaves
                // out IPv6. The walk continues with the next VLAN.
                if (kq_api_fdb_unreg_mc_flood_mode_ext_get(brx_handle, &key, &attr) != KQ_STATUS_SUCCESS)
                    return HASH_TABLE_WALK_CONTINUE;
                zof_printf(w->out, "\t %s unregisted mc mode: %s", type_text(type),
                           attr.mode == kFlood ? "FLOOD" : "PRUNE");
                if (attr.mode == kPrune) {
                    zof_printf(w->out, "\n\t   MC container %d", static_cast<int>(attr.container_id));
                    // The count goes in as the buffer's capacity and comes back as the number of
                    // next hops, so it must be set afresh before each query.
                    uint32_t count = kMaxNextHops;
                    kq_mc_container_attributes_t attrs{};
                    if (kq_api_mc_container_get(brx_handle, KQ_ACCESS_CMD_GET, attr.container_id, w->nhs, &count,
                                                &attrs) != KQ_STATUS_SUCCESS) {
                        zof_printf(w->out, "\n");
                        return HASH_TABLE_WALK_CONTINUE;
                    }
                    zof_printf(w->out, "\t   nh count %d\n", static_cast<int>(count));
                    // Next hops of other kinds are included in the printed count but get no line,
                    // so fewer lines than the count can appear.
                    for (uint32_t i = 0; i < count; ++i)
                        if (w->nhs[i].type == KQ_MC_NEXT_HOP_TYPE_LOG_PORT)
                            zof_printf(w->out, "\t     Log Port [%d]: %d (%#x)\n", static_cast<int>(i),
                                       static_cast<int>(w->nhs[i].data.log_port), w->nhs[i].data.log_port);
                }
                zof_printf(w->out, "\n");
            }
            zof_printf(w->out, "\n");
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    std::free(w.nhs);
}

// Prints one table entry for a table dump. The key argument is not needed, because the entry
// carries its own copy of the key.
void hal_brx_l2mc_unreg_mc_container_entry_zof_print_callback(const void *, void *, void *value, zof_out *out,
                                                              uint64_t *total)
{
    hal_brx::zof::read_scope scope;
    hal_brx_l2mc_unreg_mc_container_entry_print(static_cast<const hal_brx_l2mc_unreg_mc_container_entry *>(value),
                                                out, 0, total);
    hal_brx_print_line(out, 0, "\n");
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2mc_update_flood_mode);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_unreg_mc_hw_dump);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_unreg_v4_mc_prune_enabled);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_unreg_v6_mc_prune_enabled);
