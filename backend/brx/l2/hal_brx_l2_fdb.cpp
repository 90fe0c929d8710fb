// The MAC table's records: conversions between the daemon's MAC records and
// the SDK's unicast MAC records, the MAC collector, the FDB walk; the
// daemon's MACs to the hardware (slots 54, 56 to 62, 66) and the FDB
// configuration nodes.
#include "hal_brx_l2_fdb.h"
#include "interface/hal_brx_if_vlan.h"
#include "hal_brx_l2.h"
#include "nexthop/hal_brx_l2_nexthop.h"

#include <cstdlib>
#include <cstring>

#include <hal_carrier.h>
#include <hal_core.h>
#include <hal_route.h>
#include <kestd_env.h>
#include <kq_api_counter.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2.h"
#include "interface/hal_brx_if_mh.h"
#include "hal_brx_l2_mac_table.h"
#include "core/hal_brx_device.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_membership.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_intf.h"
#include "nexthop/hal_brx_nexthop.h"
#include "nexthop/hal_brx_ecmp_onlink.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_platform_module.h"
#include "core/hal_brx_module.h"
#include "hal_brx_port_security.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "interface/hal_brx_vlan_util.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "sdkwrapper/hal_brx_sdk_rm_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "overlay/hal_brx_vpn_decap.h"
#include "overlay/hal_brx_vpn_options.h"
#include "overlay/hal_brx_vpn_tunnel.h"
#include "core/hal_brx_status.h"

// Translates bridge MAC entries between the daemon's form and the switch SDK's unicast records, in
// both directions. Downwards, hal_brx_process_brmac resolves the VLAN, has
// hal_brmac_to_brx_l2_addr pick a destination by key type and flags, gathers the records in a
// growable list and sends them in batches, updating the software MAC table on the way. Upwards,
// brx_l2_addr_traverse pages through the hardware table and brx_mac_to_hal_brmac turns one record
// back into a daemon MAC, looking up ECMP destinations in that software table. Batch size, notify
// and poll settings are shared globals that the configuration nodes expose.
uint8_t l2_mac_flush_per_vlan = 0;
HAL_BRX_RESET_TO_START(l2_mac_flush_per_vlan);
// Microseconds summed by brx_mac_to_hal_brmac: slot 2 takes the VLAN lookup and record setup, slot
// 1 the final key and VLAN translation. A record refused before one of those points adds nothing
// to that slot.
uint64_t mac_sync_profile[3] = {0, 0, 0};
// Used twice: as the fill level at which hal_brx_process_brmac sends its list, and as the largest
// chunk hal_brx_brmac_list_hw_set gives the SDK in one call.
uint16_t fdb_batch_size = 4096;
HAL_BRX_RESET_TO_START(fdb_batch_size);
uint32_t brmac_hw_set_count = 1;
HAL_BRX_RESET_TO_START(brmac_hw_set_count);
// SDK records hal_brx_brmac_list_hw_set saw refused.
static uint32_t brmac_hw_refused = 0;
HAL_BRX_RESET_TO_START(brmac_hw_refused);
uint16_t fdb_notify_interval = 1;
HAL_BRX_RESET_TO_START(fdb_notify_interval);
uint16_t fdb_notify_threshold = 64;
HAL_BRX_RESET_TO_START(fdb_notify_threshold);
uint16_t fdb_poll_interval = 2;
HAL_BRX_RESET_TO_START(fdb_poll_interval);

HAL_BRX_RESET(mac_sync_profile)
{
    std::memset(mac_sync_profile, 0, sizeof(mac_sync_profile));
}

namespace {

constexpr uint32_t k_swid_type_ethernet = 2;
constexpr uint32_t k_list_start = 32;
constexpr uint32_t k_walk_page = 64;
constexpr uint32_t k_health_every = 10000;
constexpr int32_t k_age_max = 1000000;

// Compares the raw bytes of the whole key, so a key that differs from the CPU key in any field,
// even one its type does not use, does not match.
bool is_cpu_key(const hal_if_key &k)
{
    return std::memcmp(&k, &HAL_CPU_IF_KEY, sizeof(k)) == 0;
}

// Reads the key as six 32-bit words, because the meaning of a word depends on the key's type. The
// copy takes 24 bytes, so hal_if_key must be at least that long, and n must be 0 to 5.
uint32_t key_word(const hal_if_key &k, int n)
{
    uint32_t w[6];
    std::memcpy(w, &k, sizeof(w));
    return w[n];
}

const char *key_str(const hal_if_key *k, char *buf)
{
    return hal_brx_if_key_to_str(k, buf, 256);
}

const char *mac_str(const uint8_t *mac, char *buf)
{
    return hal_mac_to_string(mac, buf);
}

// The vport's interface and the logical port of a port or bond destination.
uint8_t own_port_dest(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t vlan, hal_brx_hw_mac_addr *out)
{
    hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, static_cast<uint16_t>(vlan));
    const uint32_t lid = hal_brx_ifp_vport_oper_lid_get(backend, ifp, vport, static_cast<uint16_t>(vlan));
    // Logical port 0 means the interface has no usable port in this VLAN. The record is left as it
    // was and the caller must not program it. A missing vport alone is no failure, as the lookup
    // above also accepts that case.
    if (lid == 0)
        return 0;
    out->mac.log_port = lid;
    out->swid = ifp->swid;
    char k[256];
    if (vport)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "if-key %s, vport 0x%x/0x%x vlan %d/%d log_port 0x%x\n",
                       key_str(&ifp->hal_if.key, k), vport->vport_lid, vport->lid, vport->vlan, vport->int_vid, lid);
    else
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "if-key %s, log_port 0x%x", key_str(&ifp->hal_if.key, k), lid);
    return 1;
}

// Starts from a discard and lets the group conversion turn it into a forward. With a sync type
// that is neither add nor delete, the result is 1 with the discard still in place, so a caller has
// to check the action as well as the result.
uint8_t hal_brx_brmac_l2_nhg_nexthop_handler(hal_brx_backend *backend, hal_brmac *mac, hal_brx_hw_mac_addr *out,
                                             uint32_t sync)
{
    hal_brx_hw_next_hop_init(backend, &out->mac.dest);
    out->mac.action = KQ_FDB_ACTION_DISCARD;
    if (sync == HAL_BRX_BRMAC_SYNC_DEL)
        return hal_brx_l2_mac_nhg_to_hw_addr_set(backend, mac->l2_nhg_id, out, sync);
    if (sync == HAL_BRX_BRMAC_SYNC_ADD) {
        const uint8_t rc = hal_brx_l2_mac_nhg_to_hw_addr_set(backend, mac->l2_nhg_id, out, sync);
        // Raised on an add whether or not the conversion succeeded; rc is kept aside so that the
        // flag can be set before returning.
        l2_mac_flush_per_vlan = 1;
        return rc;
    }
    return 1;
}

// A closed gate or an unknown VPN is answered with 1 and a discard action, not with 0.
// hal_brx_process_brmac tests for that action and keeps such a record out of the hardware list.
uint8_t hal_brx_brmac_tunnel_nexthop_handler(hal_brx_backend *backend, hal_brmac *mac, hal_brx_hw_mac_addr *out,
                                             uint32_t sync)
{
    char m[256], k[256];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "brmac %s tunnel if-key %s sync-type %d", hal_brmac_to_string(mac, m),
                   key_str(&mac->key, k), sync);
    hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_key(backend, static_cast<uint8_t>(key_word(mac->key, 1)),
                                                              key_word(mac->key, 2));
    // The sync type decides what a non-static MAC needs: type 0 needs learning enabled on the VPN,
    // type 2 needs the VPN operationally up, types 1 and 3 need nothing, and other values stay
    // refused. For example, a dynamic MAC with sync type 2 on a VPN that is down becomes a
    // discard, while a static one on the same VPN is still built.
    bool cond = false;
    switch (sync) {
    case 0:
        cond = hal_brx_logical_vpn_learn_enable_get(backend, vpn) == 1;
        break;
    case 1:
    case 3:
        cond = true;
        break;
    case 2:
        cond = hal_brx_logical_vpn_oper_up_get(backend, vpn) == 1;
        break;
    default:
        break;
    }
    if (!vpn || (!cond && mac->type != HAL_BRMAC_TYPE_STATIC)) {
        out->mac.action = KQ_FDB_ACTION_DISCARD;
        return 1;
    }
    hal_brx_hw_next_hop_init(backend, &out->mac.dest);
    // Static MACs keep the static entry type the caller set, even when flagged remote. Otherwise
    // the remote type replaces the ageable one.
    if (mac->type != HAL_BRMAC_TYPE_STATIC && (mac->flags & HAL_BRMAC_FLAG_REMOTE))
        out->mac.entry_type = KQ_FDB_UC_REMOTE;
    out->mac.dest_type = KQ_FDB_DEST_NEXT_HOP;
    out->mac.dest.next_hop.type = KQ_FDB_NEXT_HOP_TUNNEL_ENCAP;
    // For a tunnel key, word 4 holds the remote tunnel address. Words 1 and 2 selected the VPN
    // above. The downstream VNI key is laid out differently and has its address in word 3.
    const uint32_t vtep = key_word(mac->key, 4);
    hal_brx_vpn_ipv4_addr_to_hw(&vtep, &out->mac.dest.next_hop.ip);
    // One call supplies both halves of the destination: the logical port as its result and the
    // tunnel id through the pointer. They have to come from the same VPN.
    out->mac.log_port = hal_brx_logical_vpn_lid_get(backend, vpn, &out->mac.dest.next_hop.tunnel_id);
    return 1;
}

// No VPN is looked up here: port and tunnel id are the device-wide ones, and just the remote
// address comes from the key. The FID that tells the VNIs apart was already set by
// hal_brmac_to_brx_l2_addr from the DVNI entry.
uint8_t hal_brx_brmac_downstream_vni_nexthop_handler(hal_brx_backend *backend, hal_brmac *mac, hal_brx_hw_mac_addr *out,
                                                     uint32_t sync)
{
    char m[256], k[256];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "DVNI: brmac %s if-key %s sync-type %d", hal_brmac_to_string(mac, m),
                   key_str(&mac->key, k), sync);
    hal_brx_hw_next_hop_init(backend, &out->mac.dest);
    out->mac.dest_type = KQ_FDB_DEST_NEXT_HOP;
    out->mac.log_port = hal_brx_device_nve_port_lid_get(backend);
    out->mac.dest.next_hop.tunnel_id = hal_brx_nve_tunnel_id;
    out->mac.dest.next_hop.type = KQ_FDB_NEXT_HOP_TUNNEL_ENCAP;
    const uint32_t vtep = key_word(mac->key, 3);
    hal_brx_vpn_ipv4_addr_to_hw(&vtep, &out->mac.dest.next_hop.ip);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_brmac_vxlan_dest_set(hal_brx_backend *backend, hal_brmac *mac, hal_brx_hw_mac_addr *out,
                                     uint32_t sync)
{
    // The group flag is tested before the DVNI flag, so a MAC that carries both goes to the
    // group's ECMP container. A MAC with neither is a plain tunnel MAC.
    if (mac->flags & HAL_BRMAC_FLAG_L2_NHG)
        return hal_brx_brmac_l2_nhg_nexthop_handler(backend, mac, out, sync);
    if (mac->flags & HAL_BRMAC_FLAG_DVNI)
        return hal_brx_brmac_downstream_vni_nexthop_handler(backend, mac, out, sync);
    return hal_brx_brmac_tunnel_nexthop_handler(backend, mac, out, sync);
}

// The daemon's tunnel destination of an SDK record read back: the result is
// what the conversion answers, so a destination never filled is never
// reported.
uint8_t brx_mac_tunnel_dest_to_if_key(hal_brx_backend *backend, uint16_t vlan, uint32_t bridge_id,
                                      const kq_fdb_uc_mac_addr_params_t *rec, hal_brmac *mac)
{
    // If the L2 module supplies its own translation, it replaces the lookup below completely,
    // including the decision about the result.
    const hal_brx_l2_module_ops *ops = hal_brx::l2_data() ? hal_brx::ops_of<HAL_BRX_MODULE_L2>() : nullptr;
    if (ops && ops->tunnel_mac_to_brmac)
        return ops->tunnel_mac_to_brmac(backend, vlan, bridge_id, rec, mac);
    // The record alone does not name the VPN: tunnel id, VLAN and bridge together select it, and
    // the logical port and remote address then complete the key.
    hal_brx_logical_vpn *vpn =
        hal_brx_logical_vpn_get_by_tunnel_vid_bridge_id(backend, rec->dest.next_hop.tunnel_id, vlan, bridge_id);
    return hal_brx_logical_vpn_lid_to_if_key_quiet(backend, vpn, rec->log_port, &rec->dest.next_hop.ip, &mac->key) ==
                   1
               ? 1
               : 0;
}

} // namespace

extern "C" {

// ---- lists ------------------------------------------------------------------

void hal_brx_hw_mac_list_append(hal_brx_hw_mac_list *list, const kq_fdb_uc_mac_addr_params_t *rec)
{
    // The capacity starts at 32 and doubles, so the 33rd record grows the list to 64 and the 65th
    // to 128. Growing may move the array, so rec must not point into this same list, and pointers
    // to its items do not outlive an append.
    if (list->count == list->capacity) {
        const uint64_t cap = list->capacity ? list->capacity * 2 : k_list_start;
        list->items = static_cast<kq_fdb_uc_mac_addr_params_t *>(
            HAL_BRX_REALLOC(list->items, cap * sizeof(*list->items)));
        list->capacity = cap;
    }
    list->items[list->count++] = *rec;
}

// Leaves an empty list behind rather than a dangling pointer, so the list can be filled or freed
// again afterwards.
void hal_brx_hw_mac_list_free(hal_brx_hw_mac_list *list)
{
    std::free(list->items);
    *list = hal_brx_hw_mac_list{};
}

// ---- daemon to hardware -----------------------------------------------------

uint8_t hal_brmac_to_brx_l2_addr(hal_brx_backend *backend, hal_brmac *mac, uint32_t vlan, hal_brx_hw_mac_addr *out,
                                 uint32_t sync_type)
{
    *out = hal_brx_hw_mac_addr{};
    std::memcpy(out->mac.mac_addr, mac->mac, 6);
    // A null interface is not yet an error: tunnel, group and CPU destinations can be built
    // without one. When there is an interface, its bridge overrides the one in the MAC, and this
    // bridge then decides the FID and the router MAC lookup.
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &mac->key);
    char m[256], k[256];
    uint32_t bridge_id = mac->bridge_id;
    if (ifp)
        bridge_id = ifp->hal_if.bridge_id;
    else
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "ifp null vlan %d, mac %s, if_key %s\n", vlan, mac_str(mac->mac, m),
                       key_str(&mac->key, k));
    out->mac.dest_type = KQ_FDB_DEST_LOG_PORT;
    // A downstream VNI MAC takes its FID from the DVNI entry, so the vlan argument plays no part
    // in it. hal_brx_process_brmac passes VLAN 0 for these MACs.
    if (mac->flags & HAL_BRMAC_FLAG_DVNI) {
        const uint32_t dvni = mac->key.type == HAL_BRX_IF_TYPE_NH_OBJ && mac->key.id == HAL_BRX_NH_OBJ_DVNI
                                  ? mac->key.ext_vlan
                                  : 0;
        const hal_dvni *e = hal_find_dvni(dvni);
        if (!e) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "DVNI: dvni-entry not found for dvni %d", dvni);
            return 0;
        }
        out->mac.fid_vid = e->vfid;
    } else {
        const uint32_t vfid = hal_brx_vid_vfid_get(backend, bridge_id, static_cast<uint16_t>(vlan));
        // Both special values have to be caught before the cast below, which would otherwise turn
        // them into a FID and put the MAC in an unrelated forwarding domain.
        if (vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE)
            return 0;
        out->mac.fid_vid = static_cast<kq_fid_t>(vfid);
    }
    out->mac.entry_type = mac->type == HAL_BRMAC_TYPE_STATIC ? KQ_FDB_UC_STATIC : KQ_FDB_UC_AGEABLE;
    out->swid = static_cast<uint8_t>(mac->swid);
    out->mac.action = KQ_FDB_ACTION_FORWARD;
    // A router's own MAC is reported as 0 with the action set to forward to router. It has to be
    // recognised before a destination is chosen, or the entry would be built towards a port or
    // tunnel.
    if (hal_brx_router_mac_find(backend, mac->mac, vlan, bridge_id)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE,
                       "%s: Router mac entry found for vlan %d, mac %s, bridge_id :%dif_key %s\n",
                       "hal_brmac_to_brx_l2_addr", vlan, mac_str(mac->mac, m), bridge_id, key_str(&mac->key, k));
        out->mac.action = KQ_FDB_ACTION_FORWARD_TO_ROUTER;
        return 0;
    }
    const uint32_t kt = mac->key.type;
    // MACs that belong to the CPU become traps with logical port 0. An L3-only key needs the trap
    // flag for this; without it the key continues to the ordinary port handling below. On the way
    // back, brx_mac_to_hal_brmac turns such a record into the bridge's SVI key.
    if ((kt == HAL_IF_TYPE_L3_ONLY && (mac->flags & HAL_BRMAC_FLAG_TRAP)) || is_cpu_key(mac->key) ||
        kt == HAL_IF_TYPE_SVI) {
        out->mac.action = KQ_FDB_ACTION_TRAP;
        out->mac.log_port = 0;
        return 1;
    }
    if (kt == HAL_BRX_IF_TYPE_LN)
        return hal_brx_brmac_vxlan_dest_set(backend, mac, out, sync_type);
    if (kt == HAL_BRX_IF_TYPE_NH_OBJ && mac->key.id == HAL_BRX_NH_OBJ_L2_NHG)
        return hal_brx_brmac_l2_nhg_nexthop_handler(backend, mac, out, sync_type);
    if (kt == HAL_BRX_IF_TYPE_NH_OBJ && mac->key.id == HAL_BRX_NH_OBJ_DVNI)
        return hal_brx_brmac_downstream_vni_nexthop_handler(backend, mac, out, sync_type);
    // The remaining destinations are ports and bonds, whose logical port can be found through the
    // interface alone.
    if (!ifp)
        return 0;
    // A bond's MAC goes to its backup while that backup's network is up; with
    // the network down the anchor's record is a discard, which is never
    // programmed, so the MAC stays on the bond, as the backup's own walk
    // leaves the bond's other MACs.
    if (kt == HAL_IF_TYPE_BOND && hal_brx_if_backup_nexthop_is_active(backend, ifp)) {
        // Works on a copy, because the attempt may overwrite destination and entry type before it
        // fails. The untouched record is then still good for the bond's own port below.
        hal_brx_hw_mac_addr ecmp = *out;
        if (hal_brmac_to_brx_mac_l2_ecmp(backend, mac, &ecmp, ifp->hal_if.backup_nhid, sync_type) &&
            ecmp.mac.action != KQ_FDB_ACTION_DISCARD) {
            *out = ecmp;
            return 1;
        }
    }
    return own_port_dest(backend, ifp, vlan, out);
}

// Builds the record for a MAC sent to a next hop group. Without the module's backup operation the
// destination is the group's ECMP container; with it, the destination is the group's anchor
// member. Returns 0 for an unknown group and for one without an anchor.
uint8_t hal_brmac_to_brx_mac_l2_ecmp(hal_brx_backend *backend, hal_brmac *mac, hal_brx_hw_mac_addr *out,
                                     uint32_t l2_nhg_id, uint32_t sync_type)
{
    struct hal_l2_nhg *nhg = hal_l2_nhg_find(l2_nhg_id);
    if (!nhg)
        return 0;
    const hal_brx_if_module_ops *ops = (hal_brx_module_ht_get() ? hal_brx::ops_of<HAL_BRX_MODULE_INTERFACE>() : nullptr);
    if (!ops || !ops->bkup_nh_mac_process)
        return hal_brx_l2_mac_nhg_to_hw_addr_set(backend, l2_nhg_id, out, sync_type);
    // The chip's own backup handling sends a group of one member to that
    // member's tunnel rather than to a container.
    if (hal_l2_nhg_member_table_count(nhg) >= 2)
        return 0;
    const uint32_t anchor = hal_l2_nhg_anchor_member_get(nhg);
    if (!anchor)
        return 0;
    // The entry as the layer-2 MAC table keys it: a traditional bridge's MAC
    // comes with VLAN 0, and the record is built in the VLAN it is programmed in.
    hal_brx_l2_mac_table_entry entry;
    // Order matters: the conversion fills the entry from the MAC, then the key is set separately
    // so that it is the one the MAC table uses.
    hal_brmac_to_brx_l2_mac(mac, &entry);
    hal_brx_l2_mac_key_get(backend, mac, &entry.key);
    return hal_brx_l2_mac_nh_hw_addr_set(backend, &entry, anchor, sync_type, out);
}

// The counterpart of hal_brmac_to_brx_l2_addr for an entry of the software MAC table. It handles
// port and bond destinations and answers 0 for others, with the record already partly filled, so
// the result must be checked before the record is used.
uint8_t hal_brx_l2_mac_to_hw_addr_set(hal_brx_backend *backend, hal_brx_l2_mac_table_entry *entry,
                                      hal_brx_hw_mac_addr *out)
{
    *out = hal_brx_hw_mac_addr{};
    std::memcpy(out->mac.mac_addr, entry->key.mac, 6);
    out->mac.entry_type = entry->type == HAL_BRMAC_TYPE_STATIC ? KQ_FDB_UC_STATIC : KQ_FDB_UC_AGEABLE;
    out->mac.action = KQ_FDB_ACTION_FORWARD;
    out->mac.dest_type = KQ_FDB_DEST_LOG_PORT;
    if (entry->dest.type != HAL_IF_TYPE_PORT && entry->dest.type != HAL_IF_TYPE_BOND)
        return 0;
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &entry->dest);
    if (!ifp)
        return 0;
    // The bridge comes from the destination interface, not from the entry's key; only the VLAN is
    // taken from the key.
    const uint32_t vfid =
        hal_brx_vid_vfid_get(backend, ifp->hal_if.bridge_id, static_cast<uint16_t>(entry->key.vlan));
    if (vfid == HAL_BRX_VID_VFID_NONE || vfid == HAL_BRX_VID_VFID_OUT_OF_RANGE)
        return 0;
    out->mac.fid_vid = static_cast<kq_fid_t>(vfid);
    return own_port_dest(backend, ifp, entry->key.vlan, out);
}

// Fills in the ECMP form of a record before it checks anything. On 0 the record already says
// forward and remote but has no container id from here, so it must not be programmed.
uint8_t hal_brx_l2_mac_nhg_to_hw_addr_set(hal_brx_backend *backend, uint32_t l2_nhg_id, hal_brx_hw_mac_addr *out,
                                          uint32_t sync_type)
{
    out->mac.dest_type = KQ_FDB_DEST_ECMP;
    // Replaces even a static type set earlier. brx_mac_to_hal_brmac_l2_ecmp accepts remote records
    // alone, so another type here would make the MAC unreadable on the way back.
    out->mac.entry_type = KQ_FDB_UC_REMOTE;
    out->mac.action = KQ_FDB_ACTION_FORWARD;
    out->mac.log_port = hal_brx_device_nve_port_lid_get(backend);
    if (sync_type != HAL_BRX_BRMAC_SYNC_ADD && sync_type != HAL_BRX_BRMAC_SYNC_DEL)
        return 0;
    struct hal_l2_nhg *nhg = hal_l2_nhg_find(l2_nhg_id);
    // The group exists in two steps: the daemon's group, and the backend data hung on it with the
    // container id. All of it must be there, and a container id of 0 counts as not yet created.
    const hal_brx_l2_nhg_backend_info *info = nhg ? static_cast<const hal_brx_l2_nhg_backend_info *>(nhg->backend)
                                                  : nullptr;
    if (!nhg || !info) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "L2ECMP: l2nhg 0x%x %p/%p", l2_nhg_id, static_cast<void *>(nhg),
                       static_cast<const void *>(info));
        return 0;
    }
    if (!info->ecmp_id.sdk_id) {
        char text[256];
        HAL_BRX_ERR("ERR L2ECMP: ecmp id invalid l2nhg 0x%x %s", l2_nhg_id, hal_l2_nhg_to_string(nhg, text));
        return 0;
    }
    out->mac.dest.ecmp_id = info->ecmp_id.sdk_id;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "L2ECMP: nhg-id 0x%x ecmp %d mac-type %d", l2_nhg_id,
                   static_cast<int>(info->ecmp_id.sdk_id), static_cast<int>(out->mac.entry_type));
    return 1;
}

// ---- hardware to daemon -----------------------------------------------------

uint8_t brx_mac_to_hal_brmac(hal_brx_backend *backend, uint8_t swid, const kq_fdb_uc_mac_addr_params_t *rec,
                             hal_brmac *out)
{
    const uint64_t t0 = kestd_now_us();
    char m[256], k[256];
    const hal_brx_vfid_entry *ve = hal_brx_vfid_entry_find(backend, rec->fid_vid);
    // The hardware knows a FID, not a VLAN and bridge, so without this mapping the MAC cannot be
    // named. This is the one failure that leaves out untouched; the later ones return 0 after it
    // has been partly written.
    if (!ve || ve->vlan == HAL_BRX_VLAN_NONE) {
        HAL_BRX_ERR("ERR mac %s action %u, type %u, dest_type %u, nh_key_type %u, lid 0x%x\n",
                    mac_str(rec->mac_addr, m), rec->action, rec->entry_type, rec->dest_type,
                    rec->dest.next_hop.type, rec->log_port);
        return 0;
    }
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->mac, rec->mac_addr, 6);
    out->bridge_id = ve->bridge_id;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "mac %s action %u, type %u, dest_type %u, nh_key_type %u, vlan %u, bridge %u, lid 0x%x\n",
                   mac_str(rec->mac_addr, m), rec->action, rec->entry_type, rec->dest_type, rec->dest.next_hop.type,
                   ve->vlan, ve->bridge_id, rec->log_port);
    out->swid = swid;
    const uint64_t t1 = kestd_now_us();
    mac_sync_profile[2] += t1 - t0;
    // VLANs used only inside the switch are reported as 0, while a user VLAN such as 100 is passed
    // on as it is.
    const uint32_t ext_vlan = hal_brx_vlan_is_internal(ve->vlan) ? 0 : ve->vlan;

    // Refused ahead of the branches below, the first of which gives the CPU key to anything that
    // is neither a forward nor a mirror.
    if (rec->action == 0xffffffffu)
        return 0;
    if (rec->action != KQ_FDB_ACTION_FORWARD && rec->action != KQ_FDB_ACTION_MIRROR_TO_CPU) {
        std::memcpy(&out->key, &HAL_CPU_IF_KEY, sizeof(out->key));
    } else if (rec->dest_type == KQ_FDB_DEST_NEXT_HOP && rec->dest.next_hop.type == KQ_FDB_NEXT_HOP_TUNNEL_ENCAP) {
        out->vlan = ext_vlan;
        if (!brx_mac_tunnel_dest_to_if_key(backend, ve->vlan, ve->bridge_id, rec, out))
            return 0;
    } else if (rec->dest_type == KQ_FDB_DEST_ECMP) {
        // Has to be set before the call: the ECMP translation builds its MAC table key from out,
        // so the address, bridge and VLAN must already be there.
        out->vlan = ext_vlan;
        if (!brx_mac_to_hal_brmac_l2_ecmp(backend, rec, out))
            return 0;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "mac %s action %u, type %u, dest_type %u, vlan %u, bridge %u, lid 0x%x, if-key %s",
                       mac_str(rec->mac_addr, m), rec->action, rec->entry_type, rec->dest_type, out->vlan,
                       out->bridge_id, rec->log_port, key_str(&out->key, k));
    } else {
        uint32_t lid = rec->log_port;
        // A record may name a vport, which is one VLAN on a port. It is traced back to the port or
        // bond underneath, since that is what the interface lookup is asked for.
        if (const hal_brx_if_vport_entry *vp = hal_brx_vport_find_by_vport_lid(backend, lid))
            lid = vp->lid;
        if (!hal_brx_lid_to_if_key_quiet(backend, lid, 0, 0, &out->key))
            return 0;
    }

    const uint64_t t2 = kestd_now_us();
    if (is_cpu_key(out->key)) {
        // A CPU destination is shown as the bridge's SVI, with the bridge id as its key id. Bridge
        // 0 gives no SVI to name, so the record is refused.
        if (out->bridge_id == 0)
            return 0;
        out->key = hal_if_key{};
        out->key.type = HAL_IF_TYPE_SVI;
        out->key.id = out->bridge_id;
        out->vlan = ext_vlan;
    } else if (out->key.type != HAL_BRX_IF_TYPE_LN) {
        // The hardware VLAN is translated back to the one seen on the wire at this interface.
        // Tunnel keys skip this, having received their VLAN above.
        const hal_brx_vlan_pair p = hal_brx_vlan_i2e_get(backend, &out->key, ve->vlan);
        if (hal_brx_vlan_id_is_valid(p.ext_vlan)) {
            bool sub_if = false;
            if (out->key.type == HAL_IF_TYPE_PORT) {
                // Tries the key as a sub-interface and rolls it back if there is none. If the pair
                // gives external VLAN 100 and the port has a sub-interface for 100, the key keeps
                // 100 and the MAC's VLAN is 0; otherwise the VLAN fields return to 0 and the key
                // means the port itself. A bond is tried the same way, without an inner VLAN.
                out->key.ext_vlan = p.ext_vlan;
                if (hal_brx_vlan_id_is_valid(p.inner_vlan))
                    out->key.inner_vlan = p.inner_vlan;
                sub_if = hal_brx_ifp_get(backend, &out->key) != nullptr;
                if (!sub_if)
                    out->key.ext_vlan = out->key.inner_vlan = 0;
            } else if (out->key.type == HAL_IF_TYPE_BOND) {
                out->key.ext_vlan = p.ext_vlan;
                sub_if = hal_brx_ifp_get(backend, &out->key) != nullptr;
                if (!sub_if)
                    out->key.ext_vlan = 0;
            }
            out->vlan = 0;
            if (!sub_if) {
                const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &out->key);
                // For a plain port or bond, the VLAN is reported just when the interface has this
                // flag and the VLAN is not internal. Otherwise it stays 0.
                if (ifp && (ifp->hal_if.flags & HAL_BRX_IF_FLAG_BVINFO_PGM) && !hal_brx_vlan_is_internal(ve->vlan))
                    out->vlan = ve->vlan;
            }
        } else {
            out->vlan = ext_vlan;
        }
    }
    mac_sync_profile[1] += kestd_now_us() - t2;
    // Entry types other than static, remote and aged included, come back as dynamic. Aged is kept
    // apart as an inactive MAC.
    out->type = rec->entry_type == KQ_FDB_UC_STATIC ? HAL_BRMAC_TYPE_STATIC : HAL_BRMAC_TYPE_DYNAMIC;
    out->active = rec->entry_type == KQ_FDB_UC_AGED ? 0 : 1;
    return 1;
}

// The hardware gives just a container id, so the original destination is recovered from the
// software MAC table. A MAC missing from that table cannot be translated and yields 0.
uint8_t brx_mac_to_hal_brmac_l2_ecmp(hal_brx_backend *backend, const kq_fdb_uc_mac_addr_params_t *rec,
                                     hal_brmac *mac)
{
    if (rec->entry_type != KQ_FDB_UC_REMOTE)
        return 0;
    hal_brmac_key key;
    hal_brx_l2_mac_key_get(backend, mac, &key);
    hal_brx_l2_mac_table_entry *entry = nullptr;
    if (!hal_brx_l2_mac_find(backend, &key, &entry) || !entry)
        return 0;
    char m[256], k[256];
    if (entry->dest.type == HAL_IF_TYPE_BOND) {
        // A MAC learned on a bond is found on an ECMP container only while the bond's backup is in
        // use. It is still reported on the bond, with the backup flag added, so the daemon sees no
        // move. If the backup is not active, the record has no explanation and is refused.
        if (hal_brx_if_mac_user_db_backup_active(backend, &entry->dest) != 1) {
            HAL_BRX_ERR("ERR unknown hw mac %s bridge %d vid %d", mac_str(entry->key.mac, m),
                        static_cast<int>(entry->key.bridge_id), static_cast<int>(entry->key.vlan));
            return 0;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "mac [%s] if_key %s is backup active",
                       hal_brmac_key_to_string(&entry->key, m), key_str(&entry->dest, k));
        mac->key = entry->dest;
        mac->flags = entry->flags | HAL_BRMAC_FLAG_BACKUP;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "pretending to be as mac [%s]", hal_brmac_to_string(mac, m));
        return 1;
    }
    if (entry->dest.type == HAL_BRX_IF_TYPE_NH_OBJ && key_word(entry->dest, 1) == HAL_BRX_NH_OBJ_L2_NHG) {
        // Rebuilds a tunnel key from the group destination. Word 4, the remote address, stays 0
        // because a group has no single one; the group flag and id set below take its place, and
        // hal_brx_brmac_vxlan_dest_set follows that flag first when the MAC is programmed again.
        const uint32_t w[6] = {HAL_BRX_IF_TYPE_LN, HAL_BRX_LN_TYPE_VXLAN, key_word(entry->dest, 3),
                               entry->tunnel_word, 0, 0};
        std::memcpy(&mac->key, w, sizeof w);
        mac->flags |= HAL_BRMAC_FLAG_REMOTE | HAL_BRMAC_FLAG_L2_NHG;
        mac->l2_nhg_id = key_word(entry->dest, 2);
        return 1;
    }
    return 0;
}

// ---- the FDB walk -----------------------------------------------------------

void brx_l2_addr_traverse(hal_brx_backend *, uint32_t selector, const kq_fdb_uc_key_filter_t *filter,
                          hal_brx_fdb_walk_fn fn, void *user)
{
    // One page buffer serves the whole walk, so a record passed to fn is valid only during that
    // call and must be copied to be kept.
    auto *buf = HAL_BRX_CALLOC_OF(kq_fdb_uc_mac_addr_params_t, k_walk_page + 1);
    for (uint64_t i = 0; i < brx_swid_kvec.count; ++i) {
        const hal_brx_swid_entry &sw = brx_swid_kvec.entries[i];
        // Ends the whole walk, not just this entry, so Ethernet entries are visited only if they
        // stand before the first entry of another type.
        if (sw.type != k_swid_type_ethernet)
            break;
        kq_fdb_uc_mac_addr_params_t key{};
        kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
        uint32_t count = 0;
        do {
            // The count is both the room offered and the number returned, so it has to be set
            // again before each call.
            count = k_walk_page;
            const kq_status_t st =
                kq_api_fdb_uc_mac_addr_get(brx_handle, sw.swid, cmd, selector, &key, filter, buf, &count);
            if (st != KQ_STATUS_SUCCESS) {
                // Not found is the normal end of the table. Any other failure is logged, and in
                // both cases the walk goes on with the next swid.
                if (st != KQ_STATUS_ENTRY_NOT_FOUND)
                    HAL_BRX_ERR("ERR fdb_uc_mac_addr_get failed: %s", kq_status_str(st));
                break;
            }
            if (count == 0)
                break;
            // The last record is the cursor for the next page and is copied out because the next
            // call refills the buffer. With 150 records the pages hold 64, 64 and 22, and the
            // short page ends the loop; with exactly 128 a third call is needed to find the end.
            key = buf[count - 1];
            cmd = KQ_ACCESS_CMD_GET_NEXT;
            for (uint32_t n = 0; n < count; ++n)
                fn(sw.swid, &buf[n], user);
        } while (count == k_walk_page);
    }
    std::free(buf);
}

// ---- the collector ----------------------------------------------------------

struct hal_brx_brmac_collector {
    uint8_t swid;
    uint32_t capacity;
    // Owned by the collector, with room for capacity records of which the first count are waiting.
    // The callback receives this array itself.
    kq_fdb_uc_mac_addr_params_t *items;
    uint32_t count;
    hal_brx_brmac_collector_cb cb;
    void *user;
};

// A capacity of 0 or above the maximum becomes the maximum, so the array has room for at least one
// record. The callback is stored unchecked and must not be null. The caller ends the collector's
// life with hal_brx_brmac_collector_free.
hal_brx_brmac_collector *hal_brx_brmac_collector_new(uint8_t swid, uint32_t capacity, hal_brx_brmac_collector_cb cb,
                                                     void *user)
{
    if (capacity == 0 || capacity > HAL_BRX_BRMAC_COLLECTOR_MAX)
        capacity = HAL_BRX_BRMAC_COLLECTOR_MAX;
    auto *c = HAL_BRX_CALLOC_OF(hal_brx_brmac_collector, 1);
    c->swid = swid;
    c->capacity = capacity;
    c->items = HAL_BRX_CALLOC_OF(kq_fdb_uc_mac_addr_params_t, capacity);
    c->cb = cb;
    c->user = user;
    return c;
}

// Flushes when a record meets a full array, not when the array becomes full. With capacity 2, the
// third add delivers two records and keeps the third, so the owner must flush once more at the
// end.
void hal_brx_brmac_collector_add(hal_brx_brmac_collector *c, const kq_fdb_uc_mac_addr_params_t *rec)
{
    if (!c)
        return;
    if (c->count >= c->capacity)
        hal_brx_brmac_collector_flush(c);
    c->items[c->count++] = *rec;
}

void hal_brx_brmac_collector_flush(hal_brx_brmac_collector *c)
{
    if (!c || c->count == 0)
        return;
    // The count is reset only after the callback returns. The callback must therefore not add to
    // or flush this same collector, and it must copy the records it wants to keep, since later
    // adds overwrite them.
    c->cb(c->swid, c->items, c->count, c->user);
    c->count = 0;
}

// Records still waiting are dropped without reaching the callback; flush first if they matter.
void hal_brx_brmac_collector_free(hal_brx_brmac_collector *c)
{
    if (!c)
        return;
    std::free(c->items);
    std::free(c);
}

// ---- the daemon's MACs to the hardware --------------------------------------

uint32_t hal_brx_brmac_age_additive_get(hal_brx_backend *)
{
    return 0;
}

void hal_brx_brmac_cb_register(hal_brx_backend *, hal_brx_brmac_cb_fn cb)
{
    // The callback is kept in the L2 module's operations. While the module has no data, the
    // registration is silently dropped.
    if (hal_brx_l2_module_ops *ops = hal_brx::l2_data() ? hal_brx::ops_of<HAL_BRX_MODULE_L2>() : nullptr)
        ops->brmac_cb = cb;
}

uint8_t hal_brx_batching_enabled(hal_brx_backend *)
{
    return 1;
}

uint16_t hal_brx_brmac_hw_batch_size_get(hal_brx_backend *)
{
    return fdb_batch_size;
}

uint32_t hal_brx_brmac_max_get(hal_brx_backend *)
{
    const hal_brx_l2_module_data *d = hal_brx::l2_data();
    return d ? d->max_macs : 0;
}

// Asks the SDK for the usage of one table type, the unicast MACs. On failure the caller's count is
// not written, so the result has to be checked first.
uint8_t hal_brx_get_hw_mac_count(uint32_t *count)
{
    const uint32_t types[1] = {KQ_RM_SDK_TABLE_TYPE_UNICAST_MAC};
    uint32_t n = 1;
    kq_rm_table_utilization_t rec{};
    if (hal_brx_sdk_rm_sw_table_utilization_get(brx_handle, types, &n, &rec) != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Not able to query used MAC entries from SDK");
        return 0;
    }
    *count = rec.table_entries_used;
    return 1;
}

// Sends the list in chunks and returns how many records count as done. A failing chunk does not
// stop the later ones, so a total below list->count does not show which records were refused.
uint32_t hal_brx_brmac_list_hw_set(hal_brx_backend *, uint32_t cmd, hal_brx_hw_mac_list *list)
{
    if (!list || list->count == 0) {
        HAL_BRX_ERR("ERR invalid parameters %p", static_cast<void *>(list));
        return 0;
    }
    // A chunk of 0 would never advance the loop below, so it is raised to 1.
    const uint32_t chunk = fdb_batch_size ? fdb_batch_size : 1;
    uint32_t total = 0;
    for (uint64_t at = 0; at < list->count; at += chunk) {
        // The last chunk takes what is left: 10000 records with a batch size of 4096 go out as
        // 4096, 4096 and 1808.
        const uint32_t len = static_cast<uint32_t>(list->count - at < chunk ? list->count - at : chunk);
        uint32_t done = 0;
        const kq_status_t st = hal_brx_sdk_fdb_uc_mac_addr_set(brx_handle, cmd, &list->items[at], len, &done);
        if (done != len) {
            // An entry that is not found counts the whole chunk as done, since for a delete the
            // MAC is already gone. Other shortfalls go into the refused counter: 100 sent with 97
            // done adds 3.
            if (st == KQ_STATUS_ENTRY_NOT_FOUND)
                done = len;
            else {
                HAL_BRX_ERR("ERR failed to update mac list %d -> %d", static_cast<int>(len), static_cast<int>(done));
                brmac_hw_refused += len - done;
            }
        }
        if (brmac_hw_set_count % k_health_every == 0) {
            brmac_hw_set_count = 1;
            hal_health_chk_need_update(50);
        } else {
            brmac_hw_set_count += done;
        }
        total += done;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "hw mac list %s - %ld -> %d", cmd == KQ_ACCESS_CMD_ADD ? "add" : "delete",
                   static_cast<long>(list->count), static_cast<int>(total));
    return total;
}

uint32_t hal_brx_brmac_hw_refused_count(void)
{
    return brmac_hw_refused;
}

// Runs a list of MACs through conversion, the hardware and the software MAC table. Returns the
// number of records the hardware step counted as done; MACs skipped on the way are not in it.
// Operations other than add and delete are refused before anything is touched.
uint32_t hal_brx_process_brmac(hal_brx_backend *backend, uint32_t op, hal_brx_brmac_list *list)
{
    uint32_t sync = 0;
    if (op == KQ_ACCESS_CMD_ADD)
        sync = HAL_BRX_BRMAC_SYNC_ADD;
    else if (op == KQ_ACCESS_CMD_DELETE)
        sync = HAL_BRX_BRMAC_SYNC_DEL;
    else {
        HAL_BRX_ERR("ERR Invalid mac process operation");
        return 0;
    }
    hal_brx_hw_mac_list hw{};
    // Read once, so the equality test that sends a full list keeps one limit for the whole run
    // even if the configuration node changes the global meanwhile.
    const uint16_t batch = hal_brx_brmac_hw_batch_size_get(backend);
    uint32_t total = 0;
    uint8_t swid = 0;
    char t[256];
    for (uint64_t i = 0; list && i < list->count; ++i) {
        hal_brmac *mac = list->items[i];
        if (!mac)
            continue;
        hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &mac->key);
        bool skip = false;
        uint32_t vlan = 0;
        if (mac->flags & HAL_BRMAC_FLAG_DVNI) {
            mac->swid = swid;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "DVNI: brmac %s, sync %d", hal_brmac_to_string(mac, t), sync);
        } else {
            vlan = mac->vlan;
            // VLAN 0 means the MAC names just its bridge, so the bridge's own VLAN is used, and
            // the swid found with it is stored in the MAC. If that gives no valid VLAN either, the
            // MAC is passed over entirely.
            if (vlan == 0) {
                vlan = hal_brx_bridge_id_to_vlan(backend, mac->bridge_id, &swid);
                mac->swid = swid;
            }
            if (!hal_brx_vlan_id_is_valid(vlan))
                continue;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "%s vlan %u sync %d", hal_brmac_to_string(mac, t), vlan, sync);
        }
        hal_brx_hw_mac_addr hw_mac{};
        const uint8_t built = hal_brmac_to_brx_l2_addr(backend, mac, vlan, &hw_mac, sync);
        // A successful conversion is not enough: the tunnel and group handlers also return 1 for a
        // discard, which must not reach the hardware.
        if (built && hw_mac.mac.action != KQ_FDB_ACTION_FORWARD_TO_ROUTER &&
            hw_mac.mac.action != KQ_FDB_ACTION_DISCARD) {
            const uint32_t et = hw_mac.mac.entry_type;
            // A delete of a non-static tunnel or ECMP record is left out when no VPN map exists
            // for the key. A bond with an active backup is the exception: its key is a bond key,
            // yet its MAC really sits on an overlay destination and has to be removed.
            if (sync == HAL_BRX_BRMAC_SYNC_DEL &&
                (et == KQ_FDB_UC_REMOTE || et == KQ_FDB_UC_AGEABLE || et == KQ_FDB_UC_AGED) &&
                (hw_mac.mac.dest_type == KQ_FDB_DEST_NEXT_HOP || hw_mac.mac.dest_type == KQ_FDB_DEST_ECMP) &&
                hal_brx_vpn_map_created(backend, &mac->key) != 1)
                skip = !(ifp && mac->key.type == HAL_IF_TYPE_BOND && hal_brx_if_backup_nexthop_is_active(backend, ifp));
            if (!skip)
                hal_brx_hw_mac_list_append(&hw, &hw_mac.mac);
            // On an add, the software table is updated only for a MAC whose record was queued, and
            // before the batch is sent.
            if (sync == HAL_BRX_BRMAC_SYNC_ADD)
                hal_brx::dropped(hal_brx_l2_mac_process(backend, mac, 0), hal_brx::why::logged);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2_VERBOSE, "%s vlan %u sync %d pushed to mac list",
                           hal_brmac_to_string(mac, t), vlan, sync);
        }
        // On a delete, the software table and port security are cleaned up even if no hardware
        // record could be built, for example because the interface is already gone.
        if (sync == HAL_BRX_BRMAC_SYNC_DEL) {
            hal_brx::dropped(hal_brx_l2_mac_process(backend, mac, 1), hal_brx::why::logged);
            hal_port_security_clear_mac(backend, mac);
        }
        if (hw.count == batch) {
            total += hal_brx_brmac_list_hw_set(backend, op, &hw);
            // Only the count is reset, so the allocated array is reused for the next batch. A last
            // partial batch is sent after the loop.
            hw.count = 0;
        }
    }
    if (hw.count)
        total += hal_brx_brmac_list_hw_set(backend, op, &hw);
    hal_brx_hw_mac_list_free(&hw);
    return total;
}

uint32_t hal_brx_add_brmac_batch(hal_brx_backend *backend, hal_brx_brmac_list list)
{
    return hal_brx_process_brmac(backend, KQ_ACCESS_CMD_ADD, &list);
}

uint32_t hal_brx_del_brmac_batch(hal_brx_backend *backend, hal_brx_brmac_list list)
{
    return hal_brx_process_brmac(backend, KQ_ACCESS_CMD_DELETE, &list);
}

// Wraps the MAC in a one-element list on the stack and is true only if one record was counted as
// done. A router MAC, a discard or an invalid VLAN therefore yields 0 without an SDK call.
uint8_t hal_brx_add_brmac(hal_brx_backend *backend, hal_brmac *mac)
{
    hal_brmac *items[1] = {mac};
    hal_brx_brmac_list list{1, 1, items};
    return hal_brx_process_brmac(backend, KQ_ACCESS_CMD_ADD, &list) == 1;
}

// A MAC the hardware no longer holds still yields 1, because the list step counts an entry that is
// not found as done.
uint8_t hal_brx_del_brmac(hal_brx_backend *backend, hal_brmac *mac)
{
    hal_brmac *items[1] = {mac};
    hal_brx_brmac_list list{1, 1, items};
    return hal_brx_process_brmac(backend, KQ_ACCESS_CMD_DELETE, &list) == 1;
}

// An update is a full add of the MAC in its new form, with no delete first.
uint8_t hal_brx_update_brmac(hal_brx_backend *backend, hal_brmac *mac)
{
    return hal_brx_add_brmac(backend, mac);
}

uint8_t hal_brx_brmac_age_timer_set(hal_brx_backend *, int32_t seconds)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "age_seconds %u", static_cast<uint32_t>(seconds));
    // Brings the value into 1 to 1000000 seconds: 0 and anything above the limit become 1000000, a
    // negative value becomes 1, and 300 stays 300. Zero thus selects the longest ageing time, not
    // immediate ageing.
    if (seconds == 0 || seconds > k_age_max)
        seconds = k_age_max;
    else if (seconds < 0)
        seconds = 1;
    for (uint64_t i = 0; i < brx_swid_kvec.count; ++i) {
        const hal_brx_swid_entry &sw = brx_swid_kvec.entries[i];
        if (sw.type != k_swid_type_ethernet)
            break;
        const kq_status_t st = kq_api_fdb_age_time_set(brx_handle, sw.swid, static_cast<uint32_t>(seconds));
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR age_time set failed %s on swid %u", kq_status_str(st), sw.swid);
            // Stops at the first failure; the swids handled before it keep the new time.
            return 0;
        }
    }
    return 1;
}

// ---- configuration nodes ----------------------------------------------------

int hal_brx_l2_fdb_notify_params_zof_cbk(const char *path, zof_out *out, void *ctx)
{
    config_change_log(path, out, ctx);
    // The interval and threshold nodes share this callback because the SDK takes the two values
    // together. Both are read from the globals, so changing one sends the other along with its
    // current value.
    kq_fdb_notify_params_t p{};
    p.interval = fdb_notify_interval;
    p.threshold = fdb_notify_threshold;
    HAL_BRX_INFO("FDB: Notify interval %d threshold %d", fdb_notify_interval, fdb_notify_threshold);
    for (uint64_t i = 0; i < brx_swid_kvec.count; ++i) {
        const uint8_t swid = brx_swid_kvec.entries[i].swid;
        const kq_status_t st = kq_api_fdb_notify_params_set(brx_handle, swid, &p);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to set FDB notify_params swid %u: %s", swid, kq_status_str(st));
            // The SDK status itself is the callback's result, nonzero on failure. Swids before the
            // failing one have already been changed.
            return st;
        }
    }
    return 0;
}

int hal_brx_l2_fdb_poll_interval_zof_cbk(const char *path, zof_out *out, void *ctx)
{
    config_change_log(path, out, ctx);
    for (uint64_t i = 0; i < brx_swid_kvec.count; ++i) {
        const uint8_t swid = brx_swid_kvec.entries[i].swid;
        // Sends the value held in the global, not one taken from the callback's arguments, so the
        // global must be up to date when this runs.
        const kq_status_t st = kq_api_fdb_polling_interval_set(brx_handle, swid, fdb_poll_interval);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to set FDB polling interval swid %u: %s", swid, kq_status_str(st));
            return st;
        }
        HAL_BRX_TRACE(pi, info, "FDB poll intv = %d", fdb_poll_interval);
    }
    return 0;
}

int hal_brx_l2_fdb_poll_trigger_zof_cbk(const char *path, zof_out *out, void *ctx)
{
    config_change_log(path, out, ctx);
    for (uint64_t i = 0; i < brx_swid_kvec.count; ++i) {
        const uint8_t swid = brx_swid_kvec.entries[i].swid;
        // Carries no setting: it asks for one poll on each swid in turn and gives up at the first
        // that fails.
        const kq_status_t st = kq_api_fdb_poll_set(brx_handle, swid);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to Trigger fdb poll swid %u: %s", swid, kq_status_str(st));
            return st;
        }
    }
    return 0;
}

namespace {

// Nothing has to be pushed to the hardware, because the batch size is read from its global each
// time a list is processed. The change is only logged.
int batch_size_logged(const char *path, zof_out *out, void *ctx)
{
    config_change_log(path, out, ctx);
    return 0;
}

// Binds a node to one of the 16-bit globals with its default and limits. The default is given
// separately from the global's initial value, so the two must be changed together.
zof_node_desc u16_node(const char *help, uint16_t *value, int64_t dflt, int64_t min, int64_t max)
{
    zof_node_desc d = hal_brx::zof::desc(ZOF_TYPE_U16, help, 0644, value);
    d.dflt = dflt;
    d.min = min;
    d.max = max;
    return d;
}

} // namespace

uint8_t hal_brx_brmac_zof_nodes_init(void)
{
    // One row per node, with its write callback. The lower limit of 32 on the batch size keeps a
    // configured value from being 0, and the upper limit equals the default of 4096.
    const struct {
        const char *path;
        zof_node_desc desc;
        zof_cb write;
    } nodes[] = {
        {"/config/hal/brx/fdb/notify_interval", u16_node("FDB Notify interval", &fdb_notify_interval, 1, 1, 65535),
         hal_brx_l2_fdb_notify_params_zof_cbk},
        {"/config/hal/brx/fdb/notify_threshold",
         u16_node("FDB Notify Record size", &fdb_notify_threshold, 64, 32, 4096), hal_brx_l2_fdb_notify_params_zof_cbk},
        {"/config/hal/brx/fdb/poll_interval", u16_node("FDB poll interval", &fdb_poll_interval, 2, 1, 36000),
         hal_brx_l2_fdb_poll_interval_zof_cbk},
        {"/config/hal/brx/fdb/poll_trigger",
         hal_brx::zof::desc(ZOF_TYPE_ACTION, "FDB poll trigger\nwrite '1' to trigger FDB poll\n", 0644),
         hal_brx_l2_fdb_poll_trigger_zof_cbk},
        {"/config/hal/brx/fdb/batch_size", u16_node("FDB batch-size (bulk count)", &fdb_batch_size, 4096, 32, 4096),
         batch_size_logged},
    };
    uint8_t rc = 1;
    for (const auto &n : nodes) {
        rc = hal_brx::zof::add(n.path, n.desc, nullptr, n.write, nullptr);
        // Gives up at the first node that cannot be added and returns its code; nodes added before
        // it stay registered.
        if (rc != 1)
            return rc;
    }
    return rc;
}

} // extern "C"

// Only the daemon-facing entry points get a backend slot. The conversions, the walk and the
// collector are called directly by other backend code.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_brmac_age_additive_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_brmac_cb_register);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_batching_enabled);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_add_brmac);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_del_brmac);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_update_brmac);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_add_brmac_batch);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_del_brmac_batch);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_brmac_age_timer_set);
