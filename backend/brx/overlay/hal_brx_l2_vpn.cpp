// VXLAN VNIs of bridges: which forwarding domain a logical VPN is mapped to,
// recorded in the bridge record (its VPN table, first VPN id and VNI) and in
// the bridge VLAN entry (map type, VNI), with the QinQ VNI markers and the
// SVI router-interface suppression kept in step.
#include "hal_brx_l2_vpn.h"
#include "core/hal_brx_status.h"
#include "l3/hal_brx_l3_config_count.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_ln.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "acl_apps/hal_brx_flx_iacl_qinq.h"
#include "acl_apps/hal_brx_flx_iacl_data.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l3/hal_brx_l3_internal.h"
#include "core/hal_brx_log.h"
#include "hal_brx_logical_vpn.h"
#include "interface/hal_brx_vlan_util.h"
#include "hal_brx_vpn.h"
#include "hal_brx_vpn_map.h"
#include "hal_brx_vpn_tunnel.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Attaches a logical VPN to a bridge, maps it to one of the bridge's VLANs, and takes both apart
// again. hal_brx_bridge_vpn_set creates or updates the bridge, allocates the VLAN entry and then
// calls __hal_brx_bridge_vpn_map_set, which records the VPN in the bridge and has
// hal_brx_bridge_vlan_vni_map write the map. Unset goes through __hal_brx_bridge_vpn_map_unset,
// once for the given VLAN and once for the bridge VLAN. The two directions share the bridge record
// and the VLAN entry, whose stored VNI tells the next set whether a map is already in place.
constexpr uint32_t kVpnBuckets = 1024;
// Marks a VLAN entry without a VNI map. It also stands as the starting key wherever a VPN's type
// and key are read.
constexpr uint32_t kVniNone = 0xffffffffu;
constexpr uint32_t kQinqEthertype = 0x88a8;
// The logical network's flags: its VLAN was mapped to the VNI already.
constexpr uint32_t kLnFlagAlreadyMapped = 0x10;

bool vlan_aware(const hal_brx_bridge_info_entry *b) { return b->flags & HAL_BRX_BRIDGE_FLAG_VLAN_AWARE; }

// Walk callback that empties a bridge's VPN table. The value is the same allocation that was
// passed as the key on add, so one free releases both, and the walk is told to drop the entry.
int free_id(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// The lowest VPN id left in a bridge's table.
uint32_t lowest_vpn_id(hash_table_t *vpn_ht)
{
    // An empty table gives UINT32_MAX, which is no usable id, so the caller checks the count
    // first. Taking the minimum makes the choice independent of the walk order: ids 9, 4 and 7
    // give 4.
    uint32_t lowest = UINT32_MAX;
    hash_table_foreach(
        vpn_ht,
        [](void *value, void *arg) {
            uint32_t &l = *static_cast<uint32_t *>(arg);
            l = std::min(l, *static_cast<const uint32_t *>(value));
            return HASH_TABLE_WALK_CONTINUE;
        },
        &lowest);
    return lowest;
}

// The QinQ VNI marker of a traditional bridge's VLAN.
hal_brx_l2_qinq_user vni_marker(const hal_brx_bridge_info_entry *b)
{
    hal_brx_l2_qinq_user u;
    // The whole struct is zeroed first, so add and remove build the same marker from the same VNI
    // and bridge VLAN.
    std::memset(&u, 0, sizeof u);
    u.vni = b->vni;
    u.bridge_vlan = b->bridge_vlan;
    return u;
}

} // namespace

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_bridge_vlan_vni_map(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                    hal_brx_logical_vpn *vpn)
{
    if (!hal_brx_vlan_id_is_valid(vlan))
        return 1;
    hal_brx_bridge_vlan_info *e = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan));
    // The VLAN entry must have been allocated beforehand, because it is where the map is recorded.
    if (!e)
        return 0;
    const uint8_t rv = hal_brx_vpn_map_set(backend, vpn, bridge_id, e->vlan);
    // The entry is written after the map succeeded. After a failure it keeps its earlier VNI, so
    // the next set with this VPN still sees a difference and tries the map again.
    if (rv) {
        uint32_t type = 0;
        uint32_t key = kVniNone;
        hal_brx_logical_vpn_type_key_get(backend, vpn, &type, &key);
        hal_brx_l3_config_changed();
        e->vpn_map_type = type;
        e->vni = key;
    }
    return rv;
}

void hal_brx_bridge_vlan_vni_unmap(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                   hal_brx_logical_vpn *vpn)
{
    if (!hal_brx_vlan_id_is_valid(vlan))
        return;
    hal_brx_bridge_vlan_info *e = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan));
    if (!e)
        return;
    hal_brx_vpn_map_unset(backend, vpn, e->vlan);
    hal_brx_l3_config_changed();
    e->vpn_map_type = 0;
    // Going back to kVniNone makes the next __hal_brx_bridge_vpn_map_set map this VLAN again
    // instead of reporting it as already mapped.
    e->vni = kVniNone;
}

HAL_BRX_NODISCARD uint8_t __hal_brx_bridge_vpn_map_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                     hal_brx_logical_vpn *vpn, uint32_t *host_flags)
{
    hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    if (!b || !vpn)
        return 0;
    const uint32_t vpn_id = hal_brx_logical_vpn_id_get(backend, vpn);
    uint32_t type = 0;
    uint32_t key = kVniNone;
    hal_brx_logical_vpn_type_key_get(backend, vpn, &type, &key);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "bridge_id %u vlan_aware %u vlan %u proto %x ln_type %d ln_key %d", bridge_id,
                   vlan_aware(b) ? 1u : 0u, vlan, b->vlan_proto, static_cast<int>(type), static_cast<int>(key));
    if (!b->vpn_ht)
        b->vpn_ht = hash_table_alloc(kVpnBuckets);
    // Tested before the id is added below: the first VPN to arrive gives the bridge its VPN id and
    // VNI, and later ones leave them alone.
    if (hash_table_count(b->vpn_ht) == 0) {
        b->vpn_id = vpn_id;
        b->vni = key;
    }
    void *found = nullptr;
    if (!hash_table_find(b->vpn_ht, &vpn_id, sizeof vpn_id, &found)) {
        // The heap copy serves as key and value at once, so it has to live as long as its table
        // entry. It is freed here if the add fails, otherwise by the unset path.
        auto *copy = static_cast<uint32_t *>(HAL_BRX_CALLOC(1, sizeof(uint32_t)));
        *copy = vpn_id;
        if (!hash_table_add(b->vpn_ht, copy, sizeof *copy, copy))
            std::free(copy);
    }
    // An encapsulation action the chip refused fails the map once the rest
    // is done: the operation sent again writes it.
    uint8_t encap = 1;
    if (vlan_aware(b)) {
        // The tag action depends on the bridge as well as the protocol: it is asked for when an
        // 0x88a8 bridge also has access ports. A traditional bridge skips this block and encap
        // stays 1.
        encap = hal_brx_nve_encap_vlan_tag_action_set(backend, b->vlan_proto == kQinqEthertype && b->has_access_ports);
        hal_brx_vpn_tunnel_attr_update(backend, vpn, b->vlan_proto);
    }
    uint8_t rv = 1;
    if (hal_brx_vlan_id_is_valid(vlan)) {
        // The bridge VLAN of a VLAN-aware bridge is passed over. With bridge VLAN 1, a VLAN-aware
        // bridge maps VLAN 100 but not VLAN 1, while a traditional bridge maps VLAN 1 too.
        if (!vlan_aware(b) || vlan != b->bridge_vlan) {
            const hal_brx_bridge_vlan_info *e = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan));
            if (!e) {
                HAL_BRX_ERR("ERR vlan %u not yet allocated", vlan);
                return 0;
            }
            // The first test matters when key itself is kVniNone: an unmapped entry would then
            // compare equal and pass for mapped. Otherwise an entry holding 100 is mapped again
            // for key 200 and left alone for key 100.
            if (e->vni == kVniNone || e->vni != key) {
                rv = hal_brx_bridge_vlan_vni_map(backend, bridge_id, vlan, vpn);
                // Only a traditional bridge gets here with its own bridge VLAN. The flag tells the
                // unset path that this VLAN carries a map to undo.
                if (vlan == b->bridge_vlan)
                    b->flags |= HAL_BRX_BRIDGE_FLAG_VLAN_MAPPED;
            } else {
                if (host_flags)
                    *host_flags |= kLnFlagAlreadyMapped;
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "vlan %u already mapped to vni %u", vlan, key);
            }
        }
    } else {
        // Without a valid VLAN nothing is mapped and rv stays 1. The bridge VLAN is then used for
        // the router-interface suppression below.
        vlan = b->bridge_vlan;
    }
    if (b->vni && !vlan_aware(b)) {
        const hal_brx_l2_qinq_user marker = vni_marker(b);
        hal_brx::dropped(hal_brx_l2_qinq_vni_check_and_add(backend, &marker), hal_brx::why::logged);
    }
    hal_brx::dropped(hal_brx_svi_vxlan_bridge_rif_suppress_set(backend, bridge_id, vlan), hal_brx::why::logged);
    return rv && encap ? 1 : 0;
}

uint8_t __hal_brx_bridge_vpn_map_unset(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                       hal_brx_logical_vpn *vpn, uint8_t keep_table)
{
    hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    // A bridge that is already gone has nothing left to undo, which counts as success.
    if (!b)
        return 1;
    const uint32_t vpn_id = hal_brx_logical_vpn_id_get(backend, vpn);
    uint32_t type = 0;
    uint32_t key = kVniNone;
    hal_brx_logical_vpn_type_key_get(backend, vpn, &type, &key);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "bridge_id %u vlan %u ln_type %d ln_key %d", bridge_id, vlan,
                   static_cast<int>(type), static_cast<int>(key));
    // A caller that is walking the table passes keep_table 1, since deleting here would change the
    // table under its walk.
    if (!keep_table && b->vpn_ht) {
        void *v = nullptr;
        if (hash_table_delete(b->vpn_ht, &vpn_id, sizeof vpn_id, &v))
            std::free(v);
    }
    // Has to come before b->vni is cleared below: the marker is rebuilt from that field, and with
    // VNI 0 the removal would be skipped.
    if (b->vni && !vlan_aware(b)) {
        const hal_brx_l2_qinq_user marker = vni_marker(b);
        hal_brx::dropped(hal_brx_l2_qinq_vni_marker_user_remove(backend, &marker), hal_brx::why::logged);
    }
    // A traditional bridge loses its VPN id and VNI at once. A VLAN-aware bridge does so when no
    // VPN is left in its table.
    if (!vlan_aware(b) || !b->vpn_ht || hash_table_count(b->vpn_ht) == 0) {
        b->vpn_id = 0;
        b->vni = 0;
        if (!keep_table && b->vpn_ht) {
            hash_table_foreach(b->vpn_ht, free_id, nullptr);
            hash_table_free(b->vpn_ht);
            b->vpn_ht = nullptr;
        }
    } else if (!keep_table && b->vpn_id == vpn_id) {
        // The bridge's VPN went while others stay: it names one of those,
        // which the chip still maps, rather than one it no longer holds.
        b->vpn_id = lowest_vpn_id(b->vpn_ht);
        uint32_t next_type = 0;
        uint32_t next_key = 0;
        if (hal_brx_logical_vpn *next = hal_brx_logical_vpn_get_by_id(backend, b->vpn_id))
            hal_brx_logical_vpn_type_key_get(backend, next, &next_type, &next_key);
        b->vni = next_key;
    }
    if (!hal_brx_vlan_id_is_valid(vlan))
        return 1;
    // The bridge VLAN is unmapped when the flag says it was mapped, another VLAN without asking.
    // The flag must therefore be cleared after this test, not before.
    if ((b->flags & HAL_BRX_BRIDGE_FLAG_VLAN_MAPPED) || vlan != b->bridge_vlan)
        hal_brx_bridge_vlan_vni_unmap(backend, bridge_id, vlan, vpn);
    if (vlan == b->bridge_vlan)
        b->flags &= static_cast<uint8_t>(~HAL_BRX_BRIDGE_FLAG_VLAN_MAPPED);
    hal_brx::dropped(hal_brx_svi_vxlan_bridge_rif_suppress_unset(backend, bridge_id, vlan), hal_brx::why::logged);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_bridge_vpn_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t ln_vlan, uint32_t vlan_proto,
                               hal_brx_logical_vpn *vpn, uint32_t *ln_flags, uint32_t *status)
{
    if (!vpn) {
        HAL_BRX_ERR("ERR bridge vpn set: vpn entry NULL ln_vlan %u for bridge_id %d", ln_vlan,
                    static_cast<int>(bridge_id));
        return 0;
    }
    uint32_t type = 0;
    uint32_t key = kVniNone;
    hal_brx_logical_vpn_type_key_get(backend, vpn, &type, &key);
    // A logical network VLAN that is not one of the internal ones calls for a VLAN-aware bridge.
    uint8_t aware = ln_vlan && !hal_brx_vlan_is_internal(ln_vlan);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "bridge_id %u vlan_aware %u ln_vlan %u ln_type %d ln_key %d", bridge_id, aware,
                   ln_vlan, static_cast<int>(type), static_cast<int>(key));
    // Bridge id 0 means there is no bridge to attach to yet, and the call succeeds without doing
    // anything.
    if (!bridge_id)
        return 1;
    uint8_t rv;
    if (const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id)) {
        // An existing VLAN-aware bridge stays so even for ln_vlan 0 or an internal VLAN. The
        // update hands back the bridge's other stored attributes and changes the VPN and the
        // protocol.
        aware = aware || vlan_aware(b);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "bridge_id %u vlan_aware %u ln_vlan %u ln_type %d ln_key %d", bridge_id, aware,
                       ln_vlan, static_cast<int>(type), static_cast<int>(key));
        rv = __hal_brx_bridge_update(backend, bridge_id, b->bridge_vlan, aware, vlan_proto, b->mcast_snooping, vpn,
                                     b->has_access_ports, b->mac_ageing_time);
    } else {
        rv = __hal_brx_bridge_set(backend, 0, bridge_id, 0, vlan_proto, aware, 0, vpn, 0, 0, status);
    }
    // For ln_vlan 0 the bridge update or create, which was given vpn, is the whole job.
    if (!rv || !ln_vlan)
        return rv;
    // Looked up again because on the create path there was no record before. A traditional bridge
    // is refused from here on, as a separate VLAN can be mapped on a VLAN-aware one alone.
    const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    if (!b || !vlan_aware(b)) {
        HAL_BRX_ERR("ERR bridge vpn set failed as bridge %d is not vlan aware, ln_vlan %u",
                    static_cast<int>(bridge_id), ln_vlan);
        return 0;
    }
    hal_brx_logical_vpn_swid_set(backend, vpn, b->swid);
    uint32_t flags = 0;
    // The local flags stand in when the caller gave no status, so the transient-failure bit can be
    // read below either way. That case is logged as debug, other failures as errors.
    hal_brx_bridge_vlan_info *e = hal_brx_vlan_alloc(backend, 1, 0, ln_vlan, bridge_id, 0, 0, status ? status : &flags);
    if (!e) {
        if ((status ? *status : flags) & HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "cannot allocate ln_vlan %u for bridge_id %d", ln_vlan,
                           static_cast<int>(bridge_id));
        else
            HAL_BRX_ERR("ERR cannot allocate ln_vlan %u for bridge_id %d", ln_vlan, static_cast<int>(bridge_id));
        return 0;
    }
    e->bridge_id = bridge_id;
    return __hal_brx_bridge_vpn_map_set(backend, bridge_id, ln_vlan, vpn, ln_flags);
}

uint8_t hal_brx_bridge_vpn_unset(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                 hal_brx_logical_vpn *vpn)
{
    if (!vpn)
        hal_brx_module_fatal("vpn_entry", __FILE__, __LINE__);
    if (!bridge_id)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L2, "Invalid bridge id %u vlan %u ", bridge_id, vlan);
    const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    if (!b)
        return 1;
    // The given VLAN goes first and takes the VPN out of the bridge's table. The second pass for
    // the bridge VLAN then finds the id gone and clears what is tied to that VLAN.
    if (vlan)
        __hal_brx_bridge_vpn_map_unset(backend, bridge_id, vlan, vpn, 0);
    __hal_brx_bridge_vpn_map_unset(backend, bridge_id, b->bridge_vlan, vpn, 0);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_bridge_vpn_get(hal_brx_backend *backend, uint32_t bridge_id, uint32_t *ln_type, uint32_t *ln_key)
{
    const hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
    if (!b)
        return 0;
    hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_id(backend, b->vpn_id);
    if (!vpn)
        return 0;
    hal_brx_logical_vpn_type_key_get(backend, vpn, ln_type, ln_key);
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bridge_vpn_get);
