// The layer-2 MAC table of EVPN multihoming and the SDK records of its
// entries.  Every entry is registered with its destination while it is in
// the table: bond MACs in the bond's MAC user database, group MACs with the
// group, so that a bond's or a group's change finds the MACs to re-program.
#include "hal_brx_l2_mac_table.h"

#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <hal_l2_nexthop.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_device.h"
#include "interface/hal_brx_if_mh.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_bridge_vlan_db.h"
#include "nexthop/hal_brx_l2_nexthop.h"
#include "core/hal_brx_log.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "nexthop/hal_brx_nexthop.h"
#include "nexthop/hal_brx_ecmp_onlink.h"
#include "overlay/hal_brx_vpn_decap.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Keeps the MAC entries keyed by MAC, VLAN and bridge, and turns them into SDK records.
// hal_brx_l2_mac_process is the way in for changes: it builds the key, looks for a stored entry
// and then adds, updates or deletes, with the handlers registering or unregistering the
// destination. An entry is registered before it enters the table and unregistered before it
// leaves. The hw_addr_set functions only read an entry and build its record towards its own
// interface, a next-hop group or a single next hop. Destination keys are read as six 32-bit words,
// whose meaning depends on the key type.
uint32_t word(const hal_if_key &k, int n)
{
    uint32_t w[6];
    std::memcpy(w, &k, sizeof w);
    return w[n];
}

// The type alone is not enough: a downstream-VNI key is also type 9, but its word 1 is 2 instead
// of 1.
bool names_group(const hal_if_key &k)
{
    return k.type == HAL_BRX_IF_TYPE_NH_OBJ && word(k, 1) == HAL_BRX_NH_OBJ_L2_NHG;
}

// The buffer must hold 512 bytes, as that size is passed on without being checked here.
const char *entry_text(const hal_brx_l2_mac_table_entry *e, char *buf)
{
    return hal_brx_l2_mac_to_string(e, buf, 512);
}

// The daemon's records of a group's users carry the MAC key at their head.
hal_brmac *as_brmac(hal_brx_l2_mac_table_entry *entry)
{
    return reinterpret_cast<hal_brmac *>(entry);
}

uint8_t hal_brx_l2_mac_add_handler(hal_brx_backend *backend, hal_brx_l2_mac_table_entry *entry)
{
    char text[512];
    if (names_group(entry->dest)) {
        const uint32_t id = word(entry->dest, 2);
        if (id == 0) {
            HAL_BRX_ERR("ERR mac add: invalid nhg id, l2 nhg mac %s l2 nhg id 0x%x", entry_text(entry, text), id);
            return 0;
        }
        if (!hal_brx_l2_nhg_mac_user_set(backend, as_brmac(entry), id)) {
            HAL_BRX_ERR("ERR failed to set l2 nhg mac %s user for l2 nhg 0x%x", entry_text(entry, text), id);
            return 0;
        }
        return 1;
    }
    // A destination that is neither a group nor a bond has no user database to join, so it falls
    // through to success and the entry is still stored.
    if (entry->dest.type == HAL_IF_TYPE_BOND) {
        if (!hal_brx_if_mac_user_process(backend, KQ_ACCESS_CMD_ADD, entry, &entry->dest)) {
            HAL_BRX_ERR("ERR failed to process if mac user %s", entry_text(entry, text));
            return 0;
        }
    }
    return 1;
}

// Undoes hal_brx_l2_mac_add_handler by the destination found in the entry. It therefore needs the
// stored entry: the daemon's latest record may already name another bond or group.
uint8_t hal_brx_l2_mac_delete_handler(hal_brx_backend *backend, hal_brx_l2_mac_table_entry *entry)
{
    char text[512];
    if (names_group(entry->dest)) {
        const uint32_t id = word(entry->dest, 2);
        if (id == 0) {
            HAL_BRX_ERR("ERR mac del: invalid nhg id, l2 nhg mac %s l2 nhg id 0x%x", entry_text(entry, text), id);
            return 0;
        }
        return hal_brx_l2_nhg_mac_user_unset(backend, as_brmac(entry), id);
    }
    if (entry->dest.type == HAL_IF_TYPE_BOND) {
        if (!hal_brx_if_mac_user_process(backend, KQ_ACCESS_CMD_DELETE, entry, &entry->dest)) {
            HAL_BRX_ERR("ERR failed to process if mac user %s", entry_text(entry, text));
            return 0;
        }
    }
    return 1;
}

// The old registration goes, the new one comes.  When the new one is
// refused the old one is made again, so the MAC stays registered where the
// stored entry (which keeps its old fields) says.
uint8_t hal_brx_l2_mac_update_handler(hal_brx_backend *backend, hal_brx_l2_mac_table_entry *new_entry,
                                      hal_brx_l2_mac_table_entry *old_entry)
{
    char text[512];
    uint8_t rc = 1;
    if (!hal_brx_l2_mac_delete_handler(backend, old_entry)) {
        HAL_BRX_ERR("ERR failed to delete old mac %s", entry_text(old_entry, text));
        rc = 0;
    }
    if (!hal_brx_l2_mac_add_handler(backend, new_entry)) {
        if (!hal_brx_l2_mac_add_handler(backend, old_entry))
            HAL_BRX_ERR("ERR failed to restore old mac %s", entry_text(old_entry, text));
        rc = 0;
    }
    return rc;
}

} // namespace

extern "C" {

// Null while the layer-2 module has no data; hal_brx_l2_mac_find then finds nothing and
// hal_brx_l2_mac_process returns 0.
hash_table_t *hal_brx_l2_mac_table_get(void)
{
    hal_brx_l2_module_data *d = hal_brx::l2_data();
    return d ? d->l2_mac_ht : nullptr;
}

// Returns buf, so the call can stand directly among log arguments; text longer than size is cut
// off.
char *hal_brx_l2_mac_to_string(const hal_brx_l2_mac_table_entry *entry, char *buf, uint32_t size)
{
    char k[256], d[256];
    std::snprintf(buf, size, "mac[%s] : %s", hal_brmac_key_to_string(&entry->key, k),
                  hal_brx_if_key_to_str(&entry->dest, d, sizeof d));
    return buf;
}

void hal_brmac_to_brx_l2_mac(const hal_brmac *mac, hal_brx_l2_mac_table_entry *entry)
{
    std::memset(entry, 0, sizeof *entry);
    std::memcpy(&entry->key, mac, sizeof entry->key);
    // A VXLAN MAC that points to a group is stored with a group key in place of its network key,
    // so that names_group recognises it. Group 7 on VNI 100 becomes words 9, 1, 7, 100, 0, 0, and
    // word 2 then yields the group id. Word 3 of the network key has no place in the new key and
    // is kept in tunnel_word.
    if (mac->key.type == HAL_BRX_IF_TYPE_LN && (mac->flags & HAL_BRMAC_FLAG_L2_NHG)) {
        const uint32_t w[6] = {HAL_BRX_IF_TYPE_NH_OBJ, HAL_BRX_NH_OBJ_L2_NHG, mac->l2_nhg_id, word(mac->key, 2), 0, 0};
        std::memcpy(&entry->dest, w, sizeof w);
        entry->tunnel_word = word(mac->key, 3);
    } else {
        entry->dest = mac->key;
    }
    entry->type = mac->type;
    entry->flags = mac->flags;
}

// Adds, updates and deletes must all take their key from here: an entry stored under its resolved
// VLAN would not be found again under the daemon's VLAN 0. A MAC flagged DVNI is left out of this
// and keeps VLAN 0.
void hal_brx_l2_mac_key_get(hal_brx_backend *backend, const hal_brmac *mac, hal_brmac_key *key)
{
    std::memcpy(key, mac, sizeof *key);
    // The daemon gives a traditional bridge's MACs VLAN 0; the walks that
    // re-program a bond's MACs look their bridge VLAN up by the entry's key,
    // so the entry carries the VLAN the MAC is programmed in.
    if (key->vlan == 0 && !(mac->flags & HAL_BRMAC_FLAG_DVNI))
        key->vlan = hal_brx_bridge_id_to_vlan(backend, key->bridge_id, nullptr);
}

// On success the result points at the table's own entry, not a copy, and is good only until that
// MAC is deleted. On a miss the output is left untouched, so callers set it to null first.
uint8_t hal_brx_l2_mac_find(hal_brx_backend *, const hal_brmac_key *key, hal_brx_l2_mac_table_entry **out)
{
    hash_table_t *ht = hal_brx_l2_mac_table_get();
    void *v = nullptr;
    if (!ht || !hash_table_find(ht, key, sizeof *key, &v))
        return 0;
    *out = static_cast<hal_brx_l2_mac_table_entry *>(v);
    return 1;
}

// With del set, removes the MAC, and a MAC that is not in the table gives 0. Otherwise it updates
// the stored entry or adds a new one. The result is 0 when there is no table or a handler fails.
uint8_t hal_brx_l2_mac_process(hal_brx_backend *backend, hal_brmac *mac, uint8_t del)
{
    hash_table_t *ht = hal_brx_l2_mac_table_get();
    if (!ht)
        return 0;
    hal_brmac_key key;
    hal_brx_l2_mac_key_get(backend, mac, &key);
    hal_brx_l2_mac_table_entry *stored = nullptr;
    hal_brx_l2_mac_find(backend, &key, &stored);
    char text[512], m[256];
    if (del) {
        if (!stored) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "mac entry %s not found", hal_brmac_to_string(mac, m));
            return 0;
        }
        // Unregistering comes first because the handler reads the destination from the entry. The
        // free comes last because the key passed to the table and the error text are both read
        // from the entry too.
        const uint8_t rc = hal_brx_l2_mac_delete_handler(backend, stored);
        hash_table_delete(ht, &stored->key, sizeof stored->key, nullptr);
        if (!rc) {
            entry_text(stored, text);
            HAL_BRX_ERR("ERR failed to delete l2 mac %s to l2 mac table", text);
            HAL_BRX_ERR("ERR failed to delete l2 mac %s", text);
        }
        std::free(stored);
        return rc;
    }
    if (stored) {
        hal_brx_l2_mac_table_entry fresh;
        hal_brmac_to_brx_l2_mac(mac, &fresh);
        // Replaces the raw key copied from the daemon's record, whose VLAN may still be 0, with
        // the one the entry is stored under.
        fresh.key = key;
        if (!hal_brx_l2_mac_update_handler(backend, &fresh, stored)) {
            entry_text(&fresh, text);
            HAL_BRX_ERR("ERR failed to update l2 mac %s to l2 mac table", text);
            HAL_BRX_ERR("ERR failed to update l2 mac %s", text);
            return 0;
        }
        // Reached only once the new destination is registered. The fields change in place and the
        // key is left alone, as both entries have the same one, so the entry keeps its position in
        // the table and pointers to it stay good.
        stored->dest = fresh.dest;
        stored->type = fresh.type;
        stored->flags = fresh.flags;
        stored->tunnel_word = fresh.tunnel_word;
        return 1;
    }
    auto *entry = HAL_BRX_CALLOC_OF(hal_brx_l2_mac_table_entry, 1);
    hal_brmac_to_brx_l2_mac(mac, entry);
    entry->key = key;
    // Registration comes before the table add, so a refusal needs no more than freeing the entry:
    // nothing has been put in the table yet.
    if (!hal_brx_l2_mac_add_handler(backend, entry)) {
        entry_text(entry, text);
        HAL_BRX_ERR("ERR failed to add l2 mac %s to l2 mac table", text);
        HAL_BRX_ERR("ERR failed to add l2 mac %s", text);
        std::free(entry);
        return 0;
    }
    const int rc = hash_table_add(ht, &entry->key, sizeof entry->key, entry);
    // The lookup above missed, so no duplicate is expected here. By now the destination already
    // knows the entry, and a failed add is treated as fatal instead of being unwound.
    KESTD_FATAL_ASSERT(rc);
    return 1;
}

// Builds the record towards the entry's own destination interface. The unnamed argument is
// ignored, so adds and deletes get the same record.
uint8_t hal_brx_l2_mac_hw_addr_set(hal_brx_backend *backend, hal_brx_l2_mac_table_entry *entry, uint32_t,
                                   hal_brx_hw_mac_addr *out)
{
    *out = hal_brx_hw_mac_addr{};
    std::memcpy(out->mac.mac_addr, entry->key.mac, 6);
    hal_brx_hw_next_hop_init(backend, &out->mac.dest);
    const uint32_t vfid = hal_brx_vid_vfid_get(backend, entry->key.bridge_id, static_cast<uint16_t>(entry->key.vlan));
    out->mac.fid_vid = static_cast<kq_fid_t>(vfid);
    if (!hal_brx_l2_mac_to_hw_addr_set(backend, entry, out)) {
        char text[512];
        HAL_BRX_ERR("ERR failed to get l2 hw addr for l2 mac %s", entry_text(entry, text));
        return 0;
    }
    return 1;
}

uint8_t hal_brx_l2_mac_nhg_hw_addr_set(hal_brx_backend *backend, hal_brx_l2_mac_table_entry *entry, uint32_t nhg_id,
                                       uint32_t sync_type, kq_fdb_uc_mac_addr_params_t *out)
{
    // Built in a local record, so the caller's output is written only when everything succeeded.
    hal_brx_hw_mac_addr rec{};
    std::memcpy(rec.mac.mac_addr, entry->key.mac, 6);
    hal_brx_hw_next_hop_init(backend, &rec.mac.dest);
    const uint32_t vfid = hal_brx_vid_vfid_get(backend, entry->key.bridge_id, static_cast<uint16_t>(entry->key.vlan));
    char text[512];
    // Without a valid VFID the record has no FID to be programmed in. This is logged as debug
    // only, and the caller gets 0.
    if (vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vfid doesn't exists - l2nhg 0x%x to hw addr for l2 mac %s", nhg_id,
                       entry_text(entry, text));
        return 0;
    }
    rec.mac.fid_vid = static_cast<kq_fid_t>(vfid);
    rec.swid = 0;
    if (!hal_brx_l2_mac_nhg_to_hw_addr_set(backend, nhg_id, &rec, sync_type)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "failed to set l2nhg 0x%x to hw addr for l2 mac %s", nhg_id,
                       entry_text(entry, text));
        return 0;
    }
    *out = rec.mac;
    return 1;
}

// Builds the record towards a single next hop over a VXLAN tunnel. A result of 1 does not yet mean
// the record may be programmed: the caller also has to check its action for discard. The output is
// cleared at the start, so it is changed on failure as well.
uint8_t hal_brx_l2_mac_nh_hw_addr_set(hal_brx_backend *backend, hal_brx_l2_mac_table_entry *entry, uint32_t nh_id,
                                      uint32_t sync_type, hal_brx_hw_mac_addr *out)
{
    *out = hal_brx_hw_mac_addr{};
    std::memcpy(out->mac.mac_addr, entry->key.mac, 6);
    hal_brx_hw_next_hop_init(backend, &out->mac.dest);
    const uint16_t vlan = static_cast<uint16_t>(entry->key.vlan);
    const hal_brx_bridge_vlan_info *bv = hal_brx_vlan_get(backend, entry->key.bridge_id, vlan);
    char text[512];
    // VNI 0 and 0xffffffff both count as no VNI; the VLAN then has no VXLAN network to send
    // through.
    if (!bv || bv->vni == 0 || bv->vni == 0xffffffffu) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "non existent bridge_id %u vlan %d", entry->key.bridge_id, vlan);
        return 0;
    }
    const uint32_t vfid = hal_brx_vid_vfid_get(backend, entry->key.bridge_id, vlan);
    if (vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vfid doesn't exists - l2nh 0x%x to hw addr for l2 mac %s", nh_id,
                       entry_text(entry, text));
        return 0;
    }
    out->mac.fid_vid = static_cast<kq_fid_t>(vfid);
    out->swid = 0;
    const hal_l2_nexthop *nh = hal_l2_nexthop_find(nh_id);
    if (!nh) {
        HAL_BRX_ERR("ERR l2nh 0x%x doesn't exists - l2nh to hw addr for l2 mac %s", nh_id, entry_text(entry, text));
        return 0;
    }
    hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_key(backend, HAL_BRX_LN_TYPE_VXLAN, bv->vni);
    if (!vpn) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vni 0x%x doesn't exists - l2nh 0x%x to hw addr for l2 mac %s", bv->vni, nh_id,
                       entry_text(entry, text));
        return 0;
    }
    // A delete goes ahead whatever the state of the VNI, so a MAC can still be removed after its
    // VNI went down. An add needs the VNI to be up, and any other sync type ends in the discard
    // branch.
    bool usable = sync_type == HAL_BRX_BRMAC_SYNC_DEL;
    if (sync_type == HAL_BRX_BRMAC_SYNC_ADD) {
        usable = hal_brx_logical_vpn_oper_up_get(backend, vpn) == 1;
        if (!usable)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vni 0x%x is not up. skipping...", bv->vni);
    }
    if (!usable) {
        out->mac.action = KQ_FDB_ACTION_DISCARD;
        return 1;
    }
    hal_brx_hw_next_hop_init(backend, &out->mac.dest);
    out->mac.entry_type = KQ_FDB_UC_REMOTE;
    out->mac.dest_type = KQ_FDB_DEST_NEXT_HOP;
    out->mac.dest.next_hop.type = KQ_FDB_NEXT_HOP_TUNNEL_ENCAP;
    // Only the first four bytes of the next hop's address are used, read as an IPv4 address.
    uint32_t ipv4;
    std::memcpy(&ipv4, nh->addr, sizeof ipv4);
    hal_brx_vpn_ipv4_addr_to_hw(&ipv4, &out->mac.dest.next_hop.ip);
    // Must stay before the next line, which passes the address of this field on: set afterwards,
    // it would overwrite whatever that call stores there.
    out->mac.dest.next_hop.tunnel_id = nh->tunnel_id;
    out->mac.log_port = hal_brx_logical_vpn_lid_get(backend, vpn, &out->mac.dest.next_hop.tunnel_id);
    return 1;
}

// All ones stands for a destination that is not a group. It cannot be mistaken for the invalid id
// 0, which hal_brx_l2_mac_add_handler refuses.
uint32_t hal_brx_l2_mac_dest_nhg_id(const hal_brx_l2_mac_table_entry *entry)
{
    return names_group(entry->dest) ? word(entry->dest, 2) : 0xFFFFFFFFu;
}

} // extern "C"
