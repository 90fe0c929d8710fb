// The daemon's questions about layer-3 interfaces and routing tables, the
// dummy (layer-3 only) interfaces, and the clean-up of a routed port's
// router interface (slots 124, 125, 129, 130, 179, 180, 181, 235).
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kq_rm.h>

#include "core/hal_brx_backend.h"
#include "l3/hal_brx_l3_config_count.h"
#include "hal_brx_backend_slots_interface.h"
#include "hal_brx_if_keys.h"
#include "hal_brx_if_membership.h"
#include "hal_brx_if_l3_query.h"
#include "hal_brx_if_vlan.h"
#include "hal_brx_if_vport.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "l2/hal_brx_l2_member.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_intf.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "l3/hal_brx_l3_internal.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "hal_brx_if_text.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Most functions here read the interface records and change nothing; the dummy-interface calls and
// the router-interface clean-up do change them. The two listing calls fill a hash table keyed by
// interface key, but the layer-3 list holds the live records while the SVI list holds copies. The
// layer-3 list is built in two passes that may meet the same record, so both go through one add
// helper that drops repeats. The clean-up can be repeated: until the chip has let go of the router
// interface, the record keeps its id and the answer is false.
constexpr uint32_t k_l3_buckets = 4096;
constexpr uint32_t k_svi_buckets = 2048;
constexpr uint32_t k_vpn_map_vxlan = 1;

using key_text = hal_brx::if_name_text;

// Stores the live record itself, keyed by the key inside it, so an entry is good only as long as
// the record exists.
void l3_table_add(hash_table_t *table, hal_brx_if_t *ifp)
{
    if (hash_table_find(table, &ifp->hal_if.key, sizeof(ifp->hal_if.key), nullptr))
        return;
    hash_table_add(table, &ifp->hal_if.key, sizeof(ifp->hal_if.key), ifp);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: added", key_text(&ifp->hal_if.key).str());
}

struct l3_walk {
    hal_brx_backend *backend;
    hash_table_t *table;
};

// Catches what the per-port VLAN walk passes over, such as layer-3-only records, which sit on no
// port, and bonds with a usable layer-3 VLAN of their own. Records already in the table are
// skipped by l3_table_add.
int l3_second_pass(hal_brx_if_t *ifp, void *arg)
{
    auto *w = static_cast<l3_walk *>(arg);
    const hal_if_key &k = ifp->hal_if.key;
    if (k.type == HAL_IF_TYPE_L3_ONLY || hal_is_l3if_untagged(&ifp->hal_if) ||
        (k.type == HAL_IF_TYPE_BOND && hal_brx_vlan_is_usable(ifp->l3_vlan)))
        l3_table_add(w->table, ifp);
    return 0;
}

// The copy is shallow: pointer members such as vlan_state still refer to the live record's memory
// and must not be freed through the copy. The table gets the copy's own key, not the live
// record's.
int svi_copy(hal_brx_if_t *ifp, void *arg)
{
    const uint32_t type = ifp->hal_if.key.type;
    if (type != HAL_IF_TYPE_SVI && type != HAL_IF_TYPE_SVI_BR)
        return 0;
    auto *copy = HAL_BRX_CALLOC_OF(hal_brx_if_t, 1);
    std::memcpy(copy, ifp, sizeof(*copy));
    hash_table_add(static_cast<hash_table_t *>(arg), &copy->hal_if.key, sizeof(copy->hal_if.key), copy);
    return 0;
}

bool ip_fwd(const hal_brx_if_t *ifp)
{
    return ifp->hal_if.flags & (HAL_IF_FLAG_IPV4_FWD | HAL_IF_FLAG_IPV6_FWD);
}

} // namespace

extern "C" {

// Both internal VLANs are given as 0. A null mac leaves the record's address as it is, and the
// answer is 1 whether or not a record was made.
uint8_t hal_brx_dummy_if_add(hal_brx_backend *backend, const hal_if_key *key, uint32_t, const uint8_t *mac,
                             uint32_t mtu, uint32_t)
{
    hal_brx_if_t *ifp = hal_brx_vlan_if_add(backend, key, 0, 0);
    if (ifp) {
        if (mac)
            std::memcpy(ifp->hal_if.mac, mac, sizeof(ifp->hal_if.mac));
        ifp->hal_if.mtu = mtu;
    }
    return 1;
}

uint8_t hal_brx_dummy_if_del(hal_brx_backend *backend, const hal_if_key *key)
{
    hal_brx_ifp_destroy(backend, hal_brx_vlan_if_del(backend, key));
    return 1;
}

hash_table_t *hal_brx_ifp_l3_get_all(hal_brx_backend *backend)
{
    hash_table_t *table = hash_table_alloc(k_l3_buckets);
    const uint32_t nports = hal_brx_port_count_get(backend);
    for (uint32_t v = vlan_int_min; v <= HAL_BRX_VLAN_INT_ALL_MAX; ++v) {
        if (hal_brx_is_bridge_vlan(backend, v))
            continue;
        for (uint32_t p = 0; p < nports; ++p) {
            if (hal_port_idle(p))
                continue;
            hal_if_key key;
            hal_brx_port_if_key_init(p, 0, 0, &key);
            hal_brx_if_t *ifp = hal_brx_vlan_if_get(backend, &key, v, 0);
            // The lookup goes by internal VLAN, so it can find a sub-interface of the port.
            // Records without an external VLAN are left to the second pass.
            if (!ifp || !hal_brx_if_key_ext_vlan(backend, &ifp->hal_if.key))
                continue;
            // A bond member stands for its bond's sub-interface. If two members of bond 7 both
            // carry external VLAN 100, each leads to the same bond record, which is added once.
            // The bridge test below then looks at the bond, not the member.
            if (ifp->hal_if.flags & HAL_IF_FLAG_BOND_MEMBER) {
                ifp = hal_brx_bond_master_ifp_get(backend, ifp);
                if (!ifp)
                    continue;
            }
            if (ifp->hal_if.bridge_id == 0)
                l3_table_add(table, ifp);
        }
    }
    // The caller still gets a table here, holding only what the first pass found.
    if (!hal_brx::data_of<HAL_BRX_MODULE_INTERFACE>()) {
        HAL_BRX_ERR("ERR if_mdata found to be Null");
        return table;
    }
    l3_walk w{backend, table};
    hal_brx_ifp_foreach(backend, nullptr, l3_second_pass, &w);
    return table;
}

hash_table_t *hal_brx_if_key_svi_get_all(hal_brx_backend *backend)
{
    hash_table_t *table = hash_table_alloc(k_svi_buckets);
    hal_brx_ifp_foreach(backend, nullptr, svi_copy, table);
    return table;
}

// An interface counts as layer 3 unless its bridge id maps to a valid VLAN that is also a bridge
// VLAN.
bool hal_brx_hal_if_is_l3(hal_brx_backend *backend, const hal_if *hal_if)
{
    const uint32_t v = hal_brx_bridge_id_to_vlan(backend, hal_if->bridge_id, nullptr);
    return !(hal_brx_vlan_id_is_valid(v) && hal_brx_is_bridge_vlan(backend, v));
}

bool hal_brx_hal_is_tableid_vrf(hal_brx_backend *backend, uint32_t tableid)
{
    return !hal_brx_is_pbr_tableid(backend, tableid);
}

bool hal_brx_hal_if_is_vxlan_svi(hal_brx_backend *backend, const hal_if_key *key)
{
    const key_text kt(key);
    const hal_brx_if_t *ifp = nullptr;
    // Keys of other types are never looked up, so they take the not-VXLAN answer below.
    if (key->type == HAL_IF_TYPE_SVI_BR || key->type == HAL_IF_TYPE_SVI)
        ifp = hal_brx_ifp_get(backend, key);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: returning not vxlan type", kt.str());
        return false;
    }
    const bool vxlan =
        hal_brx_vlan_vpn_map_type_get(backend, ifp->hal_if.bridge_id, ifp->bridge_vlan) == k_vpn_map_vxlan;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VLAN_IF, "IF: %s: Bridge_id:%u Vlan:%d Type:%s", kt.str(), ifp->hal_if.bridge_id,
                   ifp->bridge_vlan, vxlan ? "VXLAN" : "NOT VXLAN");
    return vxlan;
}

// True means no router interface is left on the base interface, including when there was none to
// begin with; false asks for another call. A sub-interface key is first reduced to its base key.
bool hal_brx_ifp_cleanup_l3_port(hal_brx_backend *backend, const hal_if_key *key)
{
    hal_if_key base;
    if (!hal_if_key_to_base_if_key(key, &base))
        return true;
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &base);
    if (!ifp || ifp->l3_intf_id == hal_brx_rif_invalid_id())
        return true;
    // Kept aside so that the pending check below asks about this id whatever the deletion does to
    // the record.
    const kq_router_interface_t rif = ifp->l3_intf_id;
    if (hal_brx_if_vport_entry *vport = hal_brx_ifp_vport_find_by_vid(backend, ifp, ifp->l3_vlan)) {
        // A router interface the chip still has keeps its id and the vport
        // it sits on, so that a later call deletes it.
        if (!hal_brx_ifp_vport_l3_intf_delete(backend, ifp, vport))
            return false;
        // The default vport goes only after the router interface on it has been deleted.
        if (ifp->default_vport)
            hal_brx_ifp_vport_destroy(backend, ifp, ifp->hal_if.bridge_id, ifp->default_vport, 0);
    } else if (hal_brx_l3_intf_param_find(backend, rif)) {
        // A routed bond's router interface sits on its LAG, with no vport
        // under it: it is deleted here all the same, and kept by the record
        // while the chip refuses.
        if (!hal_brx_ifp_vport_l3_intf_delete(backend, ifp, nullptr))
            return false;
    }
    // A deletion can be accepted yet still be waiting, so success above is not enough to forget
    // the id.
    if (hal_brx_l3_intf_del_pending_get(backend, rif))
        return false;
    // The router interface is gone from the chip (deleted here or by an
    // earlier call whose deletion waited): the record forgets the id.
    hal_brx_l3_config_changed();
    ifp->l3_intf_id = hal_brx_rif_invalid_id();
    return true;
}

// With only IPv6 forwarding on, 1 gives false while 2 and 3 give true. Any other value gives
// false.
bool hal_brx_ifp_ip_forwarding_get(const hal_brx_if_t *ifp, uint32_t which)
{
    switch (which) {
    case 1: return ifp->hal_if.flags & HAL_IF_FLAG_IPV4_FWD;
    case 2: return ifp->hal_if.flags & HAL_IF_FLAG_IPV6_FWD;
    case 3: return ip_fwd(ifp);
    default: return false;
    }
}

bool hal_brx_ifp_rif_suppress_cfg_get(hal_brx_backend *backend, const hal_brx_if_t *ifp)
{
    return hal_brx_svi_vxlan_bridge_rif_suppress_cfg_get(backend, ifp->hal_if.bridge_id, ifp->bridge_vlan) &&
           !ip_fwd(ifp);
}

// Exact opposite of hal_brx_ifp_rif_suppress_cfg_get: with suppression configured and IPv4
// forwarding on, that one gives false and this one true. A change to either condition belongs in
// both.
bool hal_brx_ifp_rif_unsuppress_cfg_get(hal_brx_backend *backend, const hal_brx_if_t *ifp)
{
    return !hal_brx_svi_vxlan_bridge_rif_suppress_cfg_get(backend, ifp->hal_if.bridge_id, ifp->bridge_vlan) ||
           ip_fwd(ifp);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_dummy_if_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_dummy_if_del);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ifp_l3_get_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_if_key_svi_get_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_hal_if_is_l3);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_hal_is_tableid_vrf);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_hal_if_is_vxlan_svi);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ifp_cleanup_l3_port);
