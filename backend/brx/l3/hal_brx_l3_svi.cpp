// SVIs: the routed interfaces of bridge VLANs (a VLAN of a VLAN-aware
// bridge, or a whole VLAN-unaware bridge), their interface records and
// their kind-0 router interfaces, and the suppression of those RIFs on
// bridge VLANs mapped to VXLAN while IP forwarding is off.
#include <cstring>
#include "core/hal_brx_status.h"

#include "hal_brx_backend_slots_l3.h"
#include "hal_brx_l3_config_count.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_l3_query.h"
#include "interface/hal_brx_if_vlan.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "hal_brx_l3.h"
#include "hal_brx_l3_intf.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "hal_brx_l3_internal.h"
#include "hal_brx_l3_svi.h"
#include "core/hal_brx_log.h"
#include "interface/hal_brx_vlan_util.h"
#include "core/hal_brx_status.h"

namespace {

// Map type that hal_brx_vlan_vpn_map_type_get is compared with before a RIF is suppressed; a
// bridge VLAN with another map type keeps its RIF.
constexpr uint32_t kVpnMapVxlan = 1;

// The VLAN decides the form of the key. An internal VLAN stands for a whole VLAN-unaware bridge,
// so the bridge id alone names the SVI. For another VLAN both numbers are needed: bridge 5 with
// VLAN 100 gives type SVI_BR, id 100, ext_vlan 5. The key is value-initialised, so the fields not
// set here are zero.
hal_if_key svi_key(uint32_t bridge_id, uint32_t vlan)
{
    hal_if_key k{};
    if (hal_brx_vlan_is_internal(vlan)) {
        k.type = HAL_IF_TYPE_SVI;
        k.id = bridge_id;
    } else {
        k.type = HAL_IF_TYPE_SVI_BR;
        k.id = vlan;
        k.ext_vlan = bridge_id;
    }
    return k;
}

// Both ends of the range count: 1 and 4095 pass, 0 and 4096 fail.
bool vlan_valid(uint32_t vlan)
{
    return vlan >= 1 && vlan <= 4095;
}

// The state is an index into the table, so the order of the texts must follow the numbering of the
// states; 5 and above give "unknown" instead of reading past the end.
const char *fwd_text(uint32_t state)
{
    static constexpr const char *kText[] = {"disabled", "listening", "learning", "forwarding", "blocking"};
    return state < 5 ? kText[state] : "unknown";
}

} // namespace

extern "C" {

hal_brx_if_t *hal_brx_svi_ifp_get(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan)
{
    const hal_if_key k = svi_key(bridge_id, vlan);
    return hal_brx_ifp_get(backend, &k);
}

// Without a record the result is the invalid RIF id, and mtu and mac stay unwritten. A suppressed
// SVI also returns the invalid id, but its mtu and mac are filled in because its record is kept.
// Either pointer may be null.
uint32_t hal_brx_svi_l3_if_get(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint32_t *mtu,
                               uint8_t *mac)
{
    const hal_brx_if_t *ifp = hal_brx_svi_ifp_get(backend, bridge_id, vlan);
    if (!ifp)
        return hal_brx_rif_invalid_id();
    if (mtu)
        *mtu = ifp->hal_if.mtu;
    if (mac)
        std::memcpy(mac, ifp->hal_if.mac, 6);
    return ifp->l3_intf_id;
}

// Needs both the module-wide flag and a VXLAN mapping of this VLAN; without L3 module data the
// answer is false, so the RIF stays.
bool hal_brx_svi_vxlan_bridge_rif_suppress_cfg_get(hal_brx_backend *backend, uint32_t bridge_id, uint32_t bridge_vlan)
{
    hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data)
        return false;
    return (data->flags & HAL_BRX_L3_FLAG_SVI_VXLAN_SUPPRESS) &&
           hal_brx_vlan_vpn_map_type_get(backend, bridge_id, bridge_vlan) == kVpnMapVxlan;
}

uint8_t hal_brx_svi_vlan_control_update(hal_brx_backend *, hal_brx_if_t *)
{
    return 1;
}

// Creates an SVI or updates an existing one. It resolves bridge, VLAN and switch id from the key,
// finds or makes the interface record, then creates or updates the RIF unless suppression applies.
// A suppressed SVI still succeeds and keeps its record, from which
// hal_brx_svi_vxlan_bridge_rif_suppress_unset later repeats this call. Returns 0 on a null key or
// on failure.
HAL_BRX_NODISCARD uint8_t hal_brx_svi_add_update(hal_brx_backend *backend, const hal_if_key *key, uint32_t bridge_id,
                               uint32_t fwd_state, uint32_t table_id, uint32_t mtu, const uint8_t *mac,
                               uint32_t flags, uint32_t ifindex)
{
    if (!key)
        return 0;
    char text[256];
    char mac_text[18] = "";
    const char *name = hal_brx_if_key_to_str(key, text, sizeof text);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s bridge_id %d table_id %u fwd_state %s mtu %u vmacs \n", name, bridge_id,
                   table_id, fwd_text(fwd_state), mtu);
    if (mac)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "mac %s", hal_brx::l3::mac_str(mac, mac_text));

    uint32_t vlan = 0;
    uint8_t swid = 0;
    // A bridge VLAN this call made is given back when the add fails: nothing
    // else would hold it, and slot 71 finds no SVI to free it with.
    bool vlan_made = false;
    if (key->type == HAL_IF_TYPE_SVI_BR) {
        vlan = key->id;
        // An explicit bridge id wins, then the one in the key, and last a lookup by VLAN.
        if (!bridge_id)
            bridge_id = key->ext_vlan ? key->ext_vlan : hal_brx_bridge_vlan_to_id(backend, bridge_id, vlan, nullptr);
        if (!vlan)
            vlan = hal_brx_bridge_id_to_vlan(backend, bridge_id, nullptr);
        hal_brx_bridge_vlan_info *info = hal_brx_vlan_get(backend, bridge_id, static_cast<uint16_t>(vlan));
        if (!info) {
            // A missing VLAN is made on demand if it is an ordinary one in range. An internal VLAN
            // belongs to a bridge and must exist already.
            if (!vlan_valid(vlan) || hal_brx_vlan_is_internal(vlan)) {
                HAL_BRX_ERR("ERR %s vlan %u does not exist for bridge_id %d", name, vlan, bridge_id);
                return 0;
            }
            hal_brx_bridge_info_entry *bridge = hal_brx_bridge_get_by_bridge_id(backend, bridge_id);
            if (!bridge) {
                HAL_BRX_ERR("ERR %s no bridge exists for bridge_id %d", name, bridge_id);
                return 0;
            }
            info = hal_brx_vlan_alloc(backend, 1, 0, vlan, bridge_id, bridge->swid, 0, nullptr);
            if (!info) {
                HAL_BRX_ERR("ERR %s cannot allocate vlan %u for bridge_id %d", name, vlan, bridge_id);
                return 0;
            }
            vlan_made = true;
        }
        swid = info->swid;
    } else if (key->type == HAL_IF_TYPE_SVI) {
        bridge_id = key->id;
        // The SVI of a whole bridge takes both VLAN and switch id from the bridge, and allocates
        // no VLAN here.
        vlan = hal_brx_bridge_id_to_vlan(backend, bridge_id, &swid);
        if (!vlan_valid(vlan))
            return 0;
    } else {
        HAL_BRX_ERR("ERR interface %s not an svi", name);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s bridge_id %d vlan %u", name, bridge_id, vlan);

    hal_brx_l3_intf_t desc;
    hal_brx_l3_intf_t_init(backend, &desc);
    uint32_t vrid = 0;
    // Does nothing for a VLAN that existed before this call, so a failed add cannot take away a
    // VLAN that others use.
    const auto give_back_vlan = [&] {
        if (vlan_made)
            hal_brx::dropped(hal_brx_vlan_free(backend, bridge_id, vlan, nullptr), hal_brx::why::best_effort_cleanup);
    };
    // The table is resolved before any record is made, so an unknown table leaves no new record
    // behind.
    if (!hal_brx_get_vrid(backend, table_id, &vrid)) {
        HAL_BRX_ERR("ERR %s vrid not found for table %u", name, table_id);
        give_back_vlan();
        return 0;
    }
    desc.vrid = vrid;
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    bool created = false;
    if (ifp) {
        ifp->hal_if.tableid = table_id;
        // The descriptor starts from what the record holds, including the RIF id, so an existing
        // RIF is updated and not made twice. The new MTU and MAC go to
        // hal_brx_l3_intf_create_update as separate arguments. A recorded MTU of 0 keeps the
        // default from the descriptor's init.
        desc.id = ifp->l3_intf_id;
        desc.attr.mtu = static_cast<uint16_t>(ifp->hal_if.mtu ? ifp->hal_if.mtu : desc.attr.mtu);
        std::memcpy(desc.router_mac, ifp->hal_if.mac, 6);
        desc.bridge_id = bridge_id;
    } else {
        ifp = hal_brx_vlan_if_add(backend, key, static_cast<uint16_t>(vlan), 0);
        if (!ifp) {
            HAL_BRX_ERR("ERR %s vlan if add failed for vlan %d", name, vlan);
            give_back_vlan();
            return 0;
        }
        created = true;
    }
    // A record may exist without a RIF, for example after suppression removed it, so this test
    // looks at the id and not at whether the record is new.
    if (desc.id == hal_brx_rif_invalid_id()) {
        desc.param.type = KQ_ROUTER_IF_TYPE_VLAN;
        desc.param.ifc.vlan.swid = swid;
        desc.param.ifc.vlan.vlan = static_cast<uint16_t>(vlan);
        desc.bridge_id = bridge_id;
        if (mtu)
            desc.attr.mtu = static_cast<uint16_t>(mtu);
        if (mac)
            std::memcpy(desc.router_mac, mac, 6);
    }
    hal_brx_l3_config_changed();
    // The previous bridge is noted when the bridge changes; the same add sent again leaves it
    // alone.
    if (ifp->hal_if.bridge_id != bridge_id)
        ifp->prev_bridge_id = ifp->hal_if.bridge_id;
    // These fields are filled before the suppression check below, since that check is given just
    // the record. MTU and MAC wait until the RIF step has succeeded, so a refused update leaves
    // the last accepted values in the record.
    ifp->hal_if.bridge_id = bridge_id;
    ifp->hal_if.svi_parent = bridge_id;
    ifp->hal_if.fwd_state = fwd_state;
    ifp->hal_if.flags = flags;
    ifp->hal_if.tableid = table_id;
    ifp->hal_if.ifindex = static_cast<int32_t>(ifindex);
    ifp->bridge_vlan = static_cast<uint16_t>(vlan);
    ifp->swid = swid;

    const bool suppressed = hal_brx_ifp_rif_suppress_cfg_get(backend, ifp);
    uint8_t rc = 1;
    if (suppressed)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s bridge_id %d vlan %u RIF suppressed", name, bridge_id, vlan);
    else
        rc = hal_brx_l3_intf_create_update(backend, bridge_id, &desc, fwd_state, mtu, mac, *key, flags, 1);
    if (rc) {
        hal_brx_bridge_vlan_increment_vport_count(bridge_id, vlan);
        ifp->hal_if.mtu = mtu;
        if (mac)
            std::memcpy(ifp->hal_if.mac, mac, 6);
        hal_brx_l3_config_changed();
        if (!suppressed)
            ifp->l3_intf_id = desc.id;
        // Suppression may have been switched on while the SVI already had a RIF. The RIF is taken
        // away here, after the record has received its new values, so that lifting the suppression
        // restores the current ones.
        if (suppressed && ifp->l3_intf_id != hal_brx_rif_invalid_id())
            hal_brx::dropped(hal_brx_svi_vxlan_bridge_rif_suppress_set(backend, bridge_id, vlan), hal_brx::why::logged);
        if (ifp->hal_if.vmacs)
            vmacs_add(backend, ifp, fwd_state, ifp->hal_if.vmacs);
    } else if (!suppressed && hal_brx_l3_intf_param_find(backend, desc.id)) {
        // The chip made the RIF but refused a later step (an ACL group
        // bind): the record keeps it, so the add sent again finishes it and
        // a delete removes it.
        ifp->l3_intf_id = desc.id;
    } else if (created) {
        // Undo runs in reverse: the record leaves the VLAN interfaces first, then is destroyed,
        // and last the VLAN goes back. A record from before this call is left in place.
        hal_brx_vlan_if_del(backend, key);
        hal_brx_ifp_destroy(backend, ifp);
        give_back_vlan();
    }
    return rc;
}

// Shared by full deletion and suppression. With del_op 1 the record and its VLAN go as well; with
// del_op 0 just the virtual MACs and the RIF go, and the record stays for a later unsuppress. A
// missing record counts as deleted unless the free of its VLAN is still owed.
HAL_BRX_NODISCARD uint8_t svi_del(hal_brx_backend *backend, const hal_if_key *key, uint32_t bridge_id, uint32_t del_op)
{
    if (!key)
        return 0;
    char text[256];
    const char *name = hal_brx_if_key_to_str(key, text, sizeof text);
    uint32_t vlan = 0;
    if (key->type == HAL_IF_TYPE_SVI_BR) {
        vlan = key->id;
        if (!bridge_id)
            bridge_id = key->ext_vlan ? key->ext_vlan : hal_brx_bridge_vlan_to_id(backend, bridge_id, vlan, nullptr);
    } else if (key->type == HAL_IF_TYPE_SVI) {
        bridge_id = key->id;
        vlan = hal_brx_bridge_id_to_vlan(backend, bridge_id, nullptr);
    } else {
        HAL_BRX_ERR("ERR invalid interface: %s", name);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s bridge_id %d vlan %u", name, bridge_id, vlan);
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "%s not found", name);
        // Sent again after its VLAN's free was owed: the free is tried again.
        if (hal_brx_vlan_free_owed(bridge_id, vlan))
            hal_brx::dropped(hal_brx_vlan_free(backend, bridge_id, vlan, nullptr), hal_brx::why::known_otherwise);
        // Asked again after the retry above: 0 tells the caller that the VLAN is still held and
        // the delete must be sent once more.
        return hal_brx_vlan_free_owed(bridge_id, vlan) ? 0 : 1;
    }
    hal_brx_l3_intf_t desc;
    hal_brx_l3_intf_t_init(backend, &desc);
    desc.id = ifp->l3_intf_id;
    uint32_t vrid = 0;
    if (!hal_brx_get_vrid(backend, ifp->hal_if.tableid, &vrid)) {
        HAL_BRX_ERR("ERR %s vrid not found for table %u", name, ifp->hal_if.tableid);
        return 0;
    }
    desc.vrid = vrid;
    // The virtual MACs are removed while the record still holds its RIF id, which is reset further
    // down.
    vmacs_del(backend, ifp, ifp->hal_if.vmacs, static_cast<uint8_t>(del_op));
    const bool had_rif = desc.id != hal_brx_rif_invalid_id();
    // An SVI without a RIF, such as a suppressed one, counts as deleted here so that the rest of
    // its removal can go on.
    const uint8_t deleted = had_rif ? hal_brx_l3_intf_delete(backend, bridge_id, &desc) : 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "delete l3_intf_id %u del_op %u", desc.id, del_op);
    // A RIF the SDK still has is not forgotten: the record keeps its id so
    // a later delete can try again.
    if (had_rif && !deleted)
        return 0;
    hal_brx_l3_config_changed();
    // The invalid id makes a later add describe a new VLAN RIF instead of updating one that is
    // gone.
    ifp->l3_intf_id = hal_brx_rif_invalid_id();
    if (del_op == 1) {
        // The record found by key must be the one destroyed next; a mismatch would free a record
        // that is still linked under another key, so it is fatal.
        hal_brx_if_t *removed = hal_brx_vlan_if_del(backend, key);
        if (removed != ifp)
            hal_brx_module_fatal("removed SVI record is not the SVI's", __FILE__, __LINE__);
        hal_brx_ifp_destroy(backend, ifp);
        hal_brx_bridge_vlan_decrement_vport_count(bridge_id, vlan);
        // An internal VLAN stays with its bridge and is not freed together with the SVI.
        if (!hal_brx_vlan_is_internal(vlan)) {
            uint8_t used = 0;
            hal_brx::dropped(hal_brx_vlan_free(backend, bridge_id, vlan, &used), hal_brx::why::known_otherwise);
            // Vports the chip would not read may hold the VLAN: it is kept,
            // and the delete sent again frees it.
            if (hal_brx_vlan_free_owed(bridge_id, vlan))
                return 0;
        }
    }
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_svi_del(hal_brx_backend *backend, const hal_if_key *key, uint32_t bridge_id)
{
    return svi_del(backend, key, bridge_id, 1);
}

// Removes the RIF and keeps the record. True also means there was nothing to do: no record, or
// suppression not configured for it.
HAL_BRX_NODISCARD bool hal_brx_svi_vxlan_bridge_rif_suppress_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan)
{
    hal_brx_if_t *ifp = hal_brx_svi_ifp_get(backend, bridge_id, vlan);
    if (!ifp || !hal_brx_ifp_rif_suppress_cfg_get(backend, ifp))
        return true;
    const hal_if_key key = ifp->hal_if.key;
    // Bridge id 0 makes svi_del take the bridge from the key itself, so a key with id 100 and
    // ext_vlan 5 resolves to bridge 5.
    return svi_del(backend, &key, 0, 0) == 1;
}

// Brings the RIF back by sending the add again with the values kept in the record. True with no
// action when there is no record or the RIF is not due to return.
HAL_BRX_NODISCARD bool hal_brx_svi_vxlan_bridge_rif_suppress_unset(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan)
{
    hal_brx_if_t *ifp = hal_brx_svi_ifp_get(backend, bridge_id, vlan);
    if (!ifp || !hal_brx_ifp_rif_unsuppress_cfg_get(backend, ifp))
        return true;
    // A copy is needed because the add writes into this same record while it reads its arguments;
    // passing the record's own MAC would have memcpy copy a buffer onto itself.
    const hal_if key_copy = ifp->hal_if;
    const uint8_t rc = hal_brx_svi_add_update(backend, &key_copy.key, key_copy.bridge_id, key_copy.fwd_state,
                                              key_copy.tableid, key_copy.mtu, key_copy.mac, key_copy.flags,
                                              static_cast<uint32_t>(key_copy.ifindex));
    if (rc)
        vmacs_add(backend, ifp, ifp->hal_if.fwd_state, ifp->hal_if.vmacs);
    return rc == 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_svi_add_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_svi_del);
