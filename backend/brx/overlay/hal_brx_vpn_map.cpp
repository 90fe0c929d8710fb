// VNI maps: setting and unsetting a VNI's map to a bridge VLAN in the NVE
// tunnel (a VLAN taken over from another VNI included), the MAC flush tied
// to a map, and the map's decapsulation and encapsulation counters.
#include "hal_brx_vpn_map.h"
#include "core/hal_brx_status.h"

#include <cstdlib>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_brmac.h"
#include "hal_brx_logical_vpn.h"
#include "hal_brx_vpn_options.h"
#include "hal_brx_vpn_flood.h"
#include "hal_brx_vpn_leftover.h"
#include "hal_brx_vpn_nexthop.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_mc_container.h"
#include "core/hal_brx_status.h"

namespace {

// Programs the tunnel entries that join a VNI to the forwarding domain of a bridge VLAN, and keeps
// a record of each in the tunnel's map_ht. A set resolves the VLAN to its vFID, adds the map in
// the chip, gives it counters when the VNI has statistics, files the record and then calls the
// flood group code. Teardown unsets the flood group and flushes MACs before the record leaves the
// table, then releases the counters and the map. admin_vid holds the VLAN asked for and oper_vid
// the one in force, so a VNI that is down still remembers its request.
constexpr uint32_t kVniCounterType = 3;

HAL_BRX_NODISCARD kq_status_t map_sdk_set(kq_access_cmd_t cmd, uint32_t tunnel_id, const kq_tunnel_map_entry_t *entry)
{
    const kq_status_t st = kq_api_tunnel_map_set(brx_handle, cmd, tunnel_id, entry, 1);
    HAL_BRX_SDK_TRACE(tunnel_map_set, cmd, st);
    return st;
}

// The binding is named by the map's vFID, the counter kind and the tunnel id together, so an
// unbind has to pass the same three values the bind used.
HAL_BRX_NODISCARD kq_status_t counter_bind(kq_access_cmd_t cmd, const hal_brx_vpn_map_entry *map, uint32_t kind, uint32_t tunnel_id,
                         uint32_t id)
{
    const kq_bridge_tunnel_counter_attr_t attr{kind, tunnel_id};
    const kq_status_t st = kq_api_bridge_tunnel_counter_bind_set(brx_handle, cmd, map->map.bridge_id, &attr, id);
    HAL_BRX_SDK_TRACE(bridge_tunnel_counter_bind_set, cmd, st);
    return st;
}

// The map's three counters in their order: decap, encap unicast, encap
// multicast (the counter kinds 0, 1, 2).
struct counter_slot {
    // A pointer to member, so that map->*c.id reaches the map's own field and one loop body serves
    // each counter. An id of 0 means the map has no such counter.
    uint32_t hal_brx_vpn_map_entry::*id;
    const char *present;
    const char *alloc_failed;
    const char *unbind_failed;
    const char *bind_failed;
};
// The row order carries meaning: the loops count kind up from 0 along with the rows, so the second
// row, encap unicast, is bound as kind 1. Moving or inserting a row would bind counters under
// another kind.
constexpr counter_slot kCounters[] = {
    {&hal_brx_vpn_map_entry::decap_counter_id, "ERR Decap Counter already present for vpn map with key: %u",
     "ERR Decap Counter alloc failed for vpn map with key: %u",
     "ERR Failed to unbind tunnel bridge decap counter for vni %u, Error: %s",
     "ERR Failed to bind tunnel bridge decap counter, vni %u, fid %d Error: %s"},
    {&hal_brx_vpn_map_entry::encap_uc_counter_id, "ERR Encap Counter already present for vpn map with key: %u",
     "ERR Encap Counter alloc failed for vpn map with key: %u, Error - %s",
     "ERR Failed to unbind tunnel bridge encap uc counter for vni %u, Error: %s",
     "ERR Failed to bind tunnel bridge encap uc counter, vni %u, fid %d Error: %s"},
    {&hal_brx_vpn_map_entry::encap_mc_counter_id, "ERR Encap MC Counter already present for vpn map with key: %u",
     "ERR Encap MC Counter alloc failed for vpn map with key: %u, Error - %s",
     "ERR Failed to unbind tunnel bridge encap mc counter for vni %u, Error: %s",
     "ERR Failed to bind tunnel bridge encap mc counter, vni %u, fid %d Error: %s"},
};

// The flag is turned round on its way down: flag 0 passes 1 to the deletion and any other value
// passes 0. A map without the created flag is skipped.
void map_flush(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_brx_vpn_map_entry *map, uint8_t flag)
{
    if (!(map->flags & HAL_BRX_VPN_MAP_CREATED))
        return;
    hal_brx_brmac_del_by_vlan_lid(backend, hal_brx_logical_vpn_lid_get(backend, lvpn, nullptr), lvpn->bridge_id,
                                  map->key.vid, flag == 0 ? 1 : 0);
}

// What the chip answered for one counter of the map.
enum class counter_taken { yes, exhausted, refused };

// Success with an id of 0 counts as a refusal, because 0 is how the map marks a missing counter
// and such an id could never be bound or released later.
counter_taken counter_alloc_one(hal_brx_vpn_map_entry *map, const counter_slot &c)
{
    uint32_t &id = map->*c.id;
    uint8_t reported = 0;
    const kq_status_t st = hal_brx_sdk_flow_counter_set(brx_handle, kVniCounterType, &id, &reported);
    if (st == KQ_STATUS_SUCCESS && id)
        return counter_taken::yes;
    // Cleared so that a value left behind by a failed call is not taken for a counter to bind or
    // unbind.
    id = 0;
    // Running out of counters stays silent here unless the wrapper set reported; a refusal is
    // logged each time.
    if (st != KQ_STATUS_NO_RESOURCES || reported)
        HAL_BRX_ERR(c.alloc_failed, map->ln_key, kq_status_str(st));
    return st == KQ_STATUS_NO_RESOURCES ? counter_taken::exhausted : counter_taken::refused;
}

// Binds one allocated counter; a counter the chip will not bind counts
// nothing, so it goes again (kept for the next VXLAN operation when the chip
// will not destroy it either) and the map is left without it.
HAL_BRX_NODISCARD bool counter_bind_one(hal_brx_vpn_map_entry *map, const counter_slot &c, uint32_t kind, uint32_t tunnel_id)
{
    uint32_t &id = map->*c.id;
    const kq_status_t st = counter_bind(KQ_ACCESS_CMD_BIND, map, kind, tunnel_id, id);
    if (st == KQ_STATUS_SUCCESS)
        return true;
    HAL_BRX_ERR(c.bind_failed, map->ln_key, map->map.bridge_id, kq_status_str(st));
    if (hal_brx_sdk_flow_counter_unset(brx_handle, kVniCounterType, id) != KQ_STATUS_SUCCESS) {
        hal_brx_vpn_leftover left{};
        left.kind = HAL_BRX_VPN_LEFTOVER_COUNTER;
        left.counter_type = kVniCounterType;
        left.id = id;
        // The counter functions are not handed a backend, so it is fetched here for the leftover
        // list.
        hal_brx_vpn_leftover_keep(hal_brx_backend_get(), &left);
    }
    // Zeroed even when the destroy was refused: the leftover record then carries the id, and a
    // copy in the map would lead to a second release of the same counter.
    id = 0;
    return false;
}

// The counters a map of a VNI with statistics lacks (the chip refused or
// had none when it was made), allocated and bound now; false when the chip
// refused one again (running out of counters is no refusal: the map stands
// without them until a later map set).
bool counters_complete(hal_brx_vpn_map_entry *map, uint32_t tunnel_id)
{
    bool ok = true;
    uint32_t kind = 0;
    for (const counter_slot &c : kCounters) {
        if (!(map->*c.id)) {
            const counter_taken taken = counter_alloc_one(map, c);
            if (taken == counter_taken::refused ||
                (taken == counter_taken::yes && !counter_bind_one(map, c, kind, tunnel_id)))
                ok = false;
        }
        // Advances for counters already present too, so that kind stays equal to the row number: a
        // map lacking only the multicast counter gets it bound as kind 2.
        ++kind;
    }
    return ok;
}

// Used for log lines; -1 stands for a VNI without a flood container, or one whose container has no
// anchor.
int32_t anchor_vfid(const hal_brx_logical_vpn *lvpn)
{
    const hal_brx_mc_container *c = lvpn->flood_container;
    return c && c->anchor ? static_cast<int32_t>(c->anchor->key.fid) : -1;
}

// Also for log lines, with 0 standing for a VNI without a flood container.
uint32_t container_id(const hal_brx_logical_vpn *lvpn)
{
    return lvpn->flood_container ? lvpn->flood_container->container_id : 0;
}

} // namespace

extern "C" {

// An invalid VLAN ends the module here, so callers test the VLAN with is_valid_vlan first. The
// lookups pass the key as sizeof key raw bytes, which is why the middle field is written as 0 and
// not left unset.
void hal_brx_vpn_map_key_make(uint32_t vid, uint32_t bridge_id, hal_brx_vpn_map_key *key)
{
    if (!is_valid_vlan(vid))
        hal_brx_module_fatal("is_valid_vlan(vid)", __FILE__, __LINE__);
    *key = {static_cast<uint16_t>(vid), 0, bridge_id};
}

// A null tunnel gives the same answer as a missing map, so callers with a VNI that may have lost
// its tunnel need no test of their own.
hal_brx_vpn_map_entry *hal_brx_vpn_map_find(hal_brx_vpn_tunnel_entry *tunnel, const hal_brx_vpn_map_key *key)
{
    if (!tunnel)
        return nullptr;
    void *v = nullptr;
    if (!hash_table_find(tunnel->map_ht, key, sizeof *key, &v))
        return nullptr;
    return static_cast<hal_brx_vpn_map_entry *>(v);
}

// The record is returned outside map_ht; hal_brx_vpn_map_set files it and frees it if that fails.
// lvpn->tunnel must not be null, as its type and id are read without a test.
hal_brx_vpn_map_entry *hal_brx_vpn_map_alloc(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                             const hal_brx_vpn_map_key *key, uint8_t *ok)
{
    *ok = 1;
    // The zeroed memory matters: no created flag and counter ids of 0 mean that there is nothing
    // in the chip to undo yet.
    auto *map = HAL_BRX_CALLOC_OF(hal_brx_vpn_map_entry, 1);
    map->key = *key;
    map->ln_key = lvpn->key.ln_key;
    map->ln_type = lvpn->key.ln_type;
    hal_brx_vpn_object_tick();
    const uint32_t vfid = hal_brx_vid_vfid_get(backend, key->bridge_id, key->vid);
    // 0xffff is the answer for a VLAN without forwarding domain: as unusable
    // as an out-of-range VLAN.
    if (vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE || vfid == HAL_BRX_VID_VFID_NONE) {
        HAL_BRX_ERR("ERR vfid not available for vlan %u", key->vid);
        *ok = 0;
        std::free(map);
        return nullptr;
    }
    map->map.type = lvpn->tunnel->key.type;
    // Narrowed to 16 bits only now, after the two answers that mean no vFID were compared at full
    // width.
    map->map.bridge_id = static_cast<uint16_t>(vfid);
    map->map.vni = lvpn->key.ln_key;
    map->map.direction = 0;
    const kq_status_t st = map_sdk_set(KQ_ACCESS_CMD_ADD, lvpn->tunnel->tunnel_id, &map->map);
    if (st == KQ_STATUS_SUCCESS) {
        // From here on the free functions delete the map from the chip as well; without this flag
        // they would release only the record.
        map->flags |= HAL_BRX_VPN_MAP_CREATED;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "tunnel_id 0x%x, vpn_id 0x%x for ln_type %u ln_key %u mapped to vid %u vfid %u",
                       lvpn->tunnel->tunnel_id, lvpn->vpn_id, lvpn->key.ln_type, lvpn->key.ln_key, key->vid, vfid);
        // A counter the chip refused fails the map set, map made: the set
        // sent again finds it and allocates what it lacks.
        if ((lvpn->flags & HAL_BRX_LVPN_VNI_STATS) && !hal_brx_vpn_map_counter_set(map, lvpn->tunnel->tunnel_id))
            *ok = 0;
        return map;
    }
    // VLAN 1 is the one case where an existing entry is no error: ok stays 1 and the answer is
    // NULL. The same status for VLAN 10 is logged and sets ok to 0. In both cases the record is
    // dropped, since this call put no map in the chip.
    if (!(st == KQ_STATUS_ENTRY_ALREADY_EXISTS && key->vid == 1)) {
        HAL_BRX_ERR("ERR failed: %s", kq_status_str(st));
        *ok = 0;
    }
    std::free(map);
    return nullptr;
}

// Deletes the chip's map and frees the record, but touches neither the counters nor map_ht.
// Callers deal with both first, because the record holding the counter ids and the key is gone
// afterwards. With a null tunnel only the record is freed.
void __hal_brx_vpn_map_free(hal_brx_backend *backend, hal_brx_vpn_tunnel_entry *tunnel, hal_brx_vpn_map_entry *map)
{
    if (!map)
        return;
    if ((map->flags & HAL_BRX_VPN_MAP_CREATED) && tunnel) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "%s: delete tunnel_map tunnel_id %d", __func__, tunnel->tunnel_id);
        const kq_status_t st = map_sdk_set(KQ_ACCESS_CMD_DELETE, tunnel->tunnel_id, &map->map);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed: %s", kq_status_str(st));
            hal_brx_vpn_leftover left{};
            left.kind = HAL_BRX_VPN_LEFTOVER_MAP;
            left.tunnel_id = tunnel->tunnel_id;
            // A full copy of the entry, because the record is freed just below while the retry
            // still needs the entry and the tunnel id to repeat the delete.
            left.map = map->map;
            hal_brx_vpn_leftover_keep(backend, &left);
        }
    }
    std::free(map);
}

void hal_brx_vpn_map_free(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, hal_brx_vpn_map_entry *map)
{
    if (!map)
        return;
    if (map->flags & HAL_BRX_VPN_MAP_CREATED) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "tunnel_id 0x%x, vpn_id 0x%x for ln_type %u ln_key %u unmapped from vid %u vfid %u",
                       lvpn->tunnel ? lvpn->tunnel->tunnel_id : 0, lvpn->vpn_id, lvpn->key.ln_type, lvpn->key.ln_key,
                       map->key.vid, map->map.bridge_id);
        // The counters go before the map, while the record still holds their ids and the vFID they
        // are bound to. The statistics flag has to be still set on the VNI at this point for them
        // to be released.
        if (lvpn->flags & HAL_BRX_LVPN_VNI_STATS)
            hal_brx_vpn_map_counter_unset(backend, lvpn->tunnel, map);
    }
    __hal_brx_vpn_map_free(backend, lvpn->tunnel, map);
}

// Works from oper_vid and lvpn->bridge_id, so it does nothing for a VNI that has no VLAN in force.
// admin_vid is left as it is, which lets a VNI go down without losing its request.
void __hal_brx_vpn_map_oper_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint8_t flag)
{
    if (!lvpn || !is_valid_vlan(lvpn->oper_vid))
        return;
    hal_brx_vpn_map_key key;
    hal_brx_vpn_map_key_make(lvpn->oper_vid, lvpn->bridge_id, &key);
    if (hal_brx_vpn_map_entry *map = hal_brx_vpn_map_find(lvpn->tunnel, &key)) {
        __hal_brx_vpn_flood_group_map_unset(backend, lvpn);
        map_flush(backend, lvpn, map, flag);
        // Out of the table before the free below, so that no lookup can return a released record.
        // The flush above had to come earlier, as it reads the VLAN and the created flag from that
        // record.
        hash_table_delete(lvpn->tunnel->map_ht, &key, sizeof key, nullptr);
        hal_brx_vpn_tunnel_container_user_ref_unset(backend, lvpn);
        hal_brx_vpn_map_free(backend, lvpn, map);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "unset: vlan %u  bridge id %u anchor vfid %d swid %u container id 0x%x ",
                   lvpn->oper_vid, lvpn->bridge_id, anchor_vfid(lvpn), lvpn->swid, container_id(lvpn));
    // Cleared even when no map was found; a stale value would make hal_brx_vpn_map_set answer that
    // the VNI is already mapped and ignore a set for another VLAN.
    lvpn->oper_vid = 0;
}

uint8_t hal_brx_vpn_map_oper_down(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    // The flood group goes first: while the chip keeps it bound, the map
    // stays too, and the daemon's retry of the state takes both down.
    if (!hal_brx_vpn_flood_group_unbind_kept(backend, lvpn))
        return 0;
    // Returns at once when no VLAN is in force, so taking down a VNI that has no map also answers
    // 1.
    __hal_brx_vpn_map_oper_unset(backend, lvpn, 1);
    return 1;
}

void hal_brx_vpn_map_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t vid)
{
    if (!lvpn || !is_valid_vlan(vid))
        return;
    // A request for a VLAN other than the one asked for last is ignored: with admin_vid 20, an
    // unset for VLAN 10 leaves the map in place. Without a valid admin_vid the teardown goes
    // ahead.
    if (is_valid_vlan(lvpn->admin_vid) && lvpn->admin_vid != vid) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vpn_id 0x%x for ln_type %u ln_key %u was not mapped to vid %u (current vid %u)\n",
                       lvpn->vpn_id, lvpn->key.ln_type, lvpn->key.ln_key, vid, lvpn->admin_vid);
        return;
    }
    __hal_brx_vpn_map_oper_unset(backend, lvpn, 1);
    lvpn->admin_vid = 0;
}

// Safe to repeat for the same VLAN: the second call finds the map, allocates counters it still
// lacks and runs the flood group set again. This is how a set that answered 0 for a refused
// counter is completed.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_map_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint32_t bridge_id, uint32_t vid)
{
    uint8_t rc = 1;
    if (!lvpn || !is_valid_vlan(vid)) {
        HAL_BRX_ERR("ERR invalid VPN or vlan %u", vid);
        hal_mdb_dirty_from_vpn_map_set = 1;
        return rc;
    }
    // A VNI keeps its VLAN until it is unset: while mapped to VLAN 10, a set for VLAN 20 answers 1
    // and changes neither oper_vid nor admin_vid.
    if (is_valid_vlan(lvpn->oper_vid) && lvpn->oper_vid != vid) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vpn_id 0x%x for ln_type %u ln_key %u already mapped to vid %u (new vid %u)\n",
                       lvpn->vpn_id, lvpn->key.ln_type, lvpn->key.ln_key, lvpn->oper_vid, vid);
        return 1;
    }
    // Stored before the operational state is looked at, so a VNI that is down keeps the VLAN asked
    // for although nothing is programmed.
    lvpn->admin_vid = static_cast<uint16_t>(vid);
    // A VNI gone down whose map the chip kept (its flood group still bound)
    // takes it down now.
    if (!(lvpn->flags & HAL_BRX_LVPN_OPER) && !hal_brx_vpn_map_oper_down(backend, lvpn)) {
        hal_mdb_dirty_from_vpn_map_set = 1;
        return 0;
    }
    // Set again only once a map record is at hand, so a failed allocation leaves the VNI with no
    // VLAN in force.
    lvpn->oper_vid = 0;
    if (!(lvpn->flags & HAL_BRX_LVPN_OPER)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "Not setting up vpn map for vlan %u", vid);
        hal_mdb_dirty_from_vpn_map_set = 1;
        return rc;
    }
    // A VNI that lost the NVE tunnel has nothing to map into.
    if (!lvpn->tunnel)
        return 0;
    hal_brx_vpn_map_key key;
    // The teardown rebuilds this key from lvpn->bridge_id, so the bridge_id passed in has to be
    // the same one for the map to be found again.
    hal_brx_vpn_map_key_make(vid, bridge_id, &key);
    hal_brx_vpn_map_entry *map = hal_brx_vpn_map_find(lvpn->tunnel, &key);
    bool alloc = !map;
    bool counted = true;
    if (map) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN,
                       "vpn_id 0x%x for ln_type %u ln_key %u map entry already found vid %u map entry - vid %u bridge "
                       "id %u, ln_key %u ln_type %u",
                       lvpn->vpn_id, lvpn->key.ln_type, lvpn->key.ln_key, vid, map->key.vid, map->key.bridge_id,
                       map->ln_key, map->ln_type);
        // The VLAN is held by another VNI and gets taken over. If VNI 100 holds VLAN 10 and a set
        // for VNI 200 arrives, the lookup by bridge and VLAN finds the record with ln_key 100;
        // that map is unset first, then VNI 200 gets a record of its own.
        if (map->ln_type == lvpn->key.ln_type && map->ln_key != lvpn->key.ln_key) {
            hal_brx_logical_vpn *other =
                hal_brx_logical_vpn_get_by_key(backend, static_cast<uint8_t>(map->ln_type), map->ln_key);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "Unsetting old vpn map entry for ln key %u", map->ln_key);
            if (other) {
                hal_brx_vpn_map_unset(backend, other, vid);
            } else {
                // The map's VNI is gone: its map and counters go as a
                // takeover's would.
                hash_table_delete(lvpn->tunnel->map_ht, &key, sizeof key, nullptr);
                hal_brx_vpn_map_counter_unset(backend, lvpn->tunnel, map);
                __hal_brx_vpn_map_free(backend, lvpn->tunnel, map);
            }
            // After a takeover the old pointer must not be used again, as its record may be freed;
            // the allocation below replaces it.
            alloc = true;
        } else if (map->ln_type == lvpn->key.ln_type && (map->flags & HAL_BRX_VPN_MAP_CREATED) &&
                   (lvpn->flags & HAL_BRX_LVPN_VNI_STATS)) {
            // The VNI's own map: the counters the chip refused it before are
            // allocated now.
            counted = counters_complete(map, lvpn->tunnel->tunnel_id);
        }
    }
    if (alloc) {
        uint8_t ok = 1;
        map = hal_brx_vpn_map_alloc(backend, lvpn, &key, &ok);
        if (!map) {
            // No record but ok 1 is the VLAN 1 case, which the set answers as success with
            // oper_vid left at 0.
            rc = ok;
        } else {
            // A record together with ok 0 means that only a counter was refused. The map is still
            // filed and used, and the failure is answered at the end.
            counted = ok != 0;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "Created new map entry for ln_key %u", lvpn->key.ln_key);
            if (!hash_table_add(lvpn->tunnel->map_ht, &map->key, sizeof map->key, map)) {
                HAL_BRX_ERR("ERR unexpected duplicate key %u", vid);
                // Without a table entry no later unset could find this map, so the chip's map and
                // its counters are taken down again at once.
                hal_brx_vpn_map_free(backend, lvpn, map);
                return 0;
            }
        }
    }
    if (map) {
        lvpn->oper_vid = static_cast<uint16_t>(vid);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "set: vlan %u  bridge id %u anchor vfid %d swid %u container id 0x%x ", vid,
                       bridge_id, anchor_vfid(lvpn), lvpn->swid, container_id(lvpn));
        rc = __hal_brx_vpn_flood_group_map_set(backend, lvpn, 5);
        // Tested after the flood group set, so a refused counter does not hold back flooding for
        // the VNI, yet the answer is still failure.
        if (!counted)
            rc = 0;
    }
    hal_mdb_dirty_from_vpn_map_set = 1;
    return rc;
}

// Flushes without taking anything down: the map, its counters and oper_vid stay as they are. A VNI
// with no VLAN in force or no map is passed over.
void hal_brx_logical_vpn_brmac_flush(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, uint8_t flag)
{
    if (!lvpn || !is_valid_vlan(lvpn->oper_vid))
        return;
    hal_brx_vpn_map_key key;
    hal_brx_vpn_map_key_make(lvpn->oper_vid, lvpn->bridge_id, &key);
    if (const hal_brx_vpn_map_entry *map = hal_brx_vpn_map_find(lvpn->tunnel, &key))
        map_flush(backend, lvpn, map, flag);
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_map_counter_alloc(hal_brx_vpn_map_entry *map)
{
    // The two flags differ on exhaustion. If decap is allocated and the chip has no counters left
    // for the other two, failed is true and only suppresses the debug line, while refused stays
    // false and the answer is 1.
    bool failed = false;
    bool refused = false;
    for (const counter_slot &c : kCounters) {
        if (map->*c.id) {
            // An id already present is kept, as overwriting it would lose the only handle to a
            // counter that is still allocated.
            HAL_BRX_ERR(c.present, map->ln_key);
            continue;
        }
        const counter_taken taken = counter_alloc_one(map, c);
        failed = failed || taken != counter_taken::yes;
        refused = refused || taken == counter_taken::refused;
    }
    if (!failed)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "allocating counter ln key %u decap counter %u encap counter %u encap mc counter %u",
                       map->ln_key, map->decap_counter_id, map->encap_uc_counter_id, map->encap_mc_counter_id);
    return refused ? 0 : 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_map_counter_bind(hal_brx_vpn_map_entry *map, uint32_t tunnel_id)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN,
                   "binding counter tunnel_id 0x%x, vni %u, vfid %u decap counter %u encap counter %u encap mc counter %u",
                   tunnel_id, map->ln_key, map->map.bridge_id, map->decap_counter_id, map->encap_uc_counter_id,
                   map->encap_mc_counter_id);
    bool ok = true;
    uint32_t kind = 0;
    for (const counter_slot &c : kCounters) {
        // A failed bind does not end the loop: the remaining counters are still bound, and the
        // failed one has its id cleared by counter_bind_one.
        if (map->*c.id && !counter_bind_one(map, c, kind, tunnel_id))
            ok = false;
        ++kind;
    }
    return ok ? 1 : 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_map_counter_set(hal_brx_vpn_map_entry *map, uint32_t tunnel_id)
{
    const uint8_t allocated = hal_brx_vpn_map_counter_alloc(map);
    // Runs even after a refused allocation, so that the counters obtained do count. With decap
    // refused and both encap counters granted, the two are bound and the answer is 0.
    const uint8_t bound = hal_brx_vpn_map_counter_bind(map, tunnel_id);
    return allocated && bound ? 1 : 0;
}

void hal_brx_vpn_map_counter_unset(hal_brx_backend *backend, hal_brx_vpn_tunnel_entry *tunnel,
                                   hal_brx_vpn_map_entry *map)
{
    if (!map) {
        HAL_BRX_ERR("ERR vni counter free failed, invalid tunnel map");
        return;
    }
    // The tunnel may be null, in which case the unbind names tunnel id 0.
    const uint32_t tunnel_id = tunnel ? tunnel->tunnel_id : 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "%s: free counters for tunnel_map tunnel_id %d, vni %u, vfid %u", __func__,
                   tunnel_id, map->ln_key, map->map.bridge_id);
    uint32_t kind = 0;
    for (const counter_slot &c : kCounters) {
        uint32_t &id = map->*c.id;
        if (id) {
            // The unbind comes first and the destroy is tried only once it has succeeded, because
            // a counter the chip still has bound is in use.
            const kq_status_t st = counter_bind(KQ_ACCESS_CMD_UNBIND, map, kind, tunnel_id, id);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR(c.unbind_failed, map->ln_key, kq_status_str(st));
                // The chip keeps it bound, naming the tunnel: kept, for the
                // next VXLAN operation to unbind and destroy.
                hal_brx_vpn_leftover left{};
                left.kind = HAL_BRX_VPN_LEFTOVER_COUNTER_BINDING;
                left.tunnel_id = tunnel_id;
                // Copied whole because the record is usually freed right after this call, and the
                // later unbind needs the vFID in it.
                left.map = map->map;
                left.counter_kind = kind;
                left.counter_type = kVniCounterType;
                left.id = id;
                hal_brx_vpn_leftover_keep(backend, &left);
            } else {
                hal_brx::dropped(hal_brx_sdk_flow_counter_unset(brx_handle, kVniCounterType, id), hal_brx::why::logged);
            }
            // Cleared on both outcomes, so calling this again for the same map releases nothing
            // twice.
            id = 0;
        }
        ++kind;
    }
}

} // extern "C"
