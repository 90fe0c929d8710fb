// Router interfaces (RIFs): their descriptions, create / update / delete,
// the tables of the RIFs this backend made (live and pending delete, by id
// and by parameters), the shared attribute blocks, the retry of a delete
// the SDK refused while the RIF was in use, forwarding state, router MACs,
// the virtual MACs of an interface, and downstream-VNI RIFs.
#include <cstdio>
#include "core/hal_brx_status.h"
#include <cstring>
#include <vector>

#include <hal_core.h>
#include <kq_rm.h>

#include "hal_brx_backend_slots_l3.h"
#include "hal_brx_l3_config_count.h"
#include "acl/hal_brx_acl_bind.h"
#include "core/hal_brx_device.h"
#include "l2/hal_brx_bond_create.h"
#include "l2/hal_brx_brmac.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_keys.h"
#include "interface/hal_brx_if_vport.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_l2_bridge.h"
#include "l2/hal_brx_l2_vlan.h"
#include "hal_brx_l3.h"
#include "hal_brx_l3_internal.h"
#include "hal_brx_mpls.h"
#include "hal_brx_l3_intf.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_counters.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "overlay/hal_brx_vpn_decap.h"
#include "overlay/hal_brx_vpn_options.h"
#include "overlay/hal_brx_vpn_tunnel.h"
#include "core/hal_brx_status.h"

namespace {

// The three flag bits that hal_brx_l3_intf_control turns into chip state.
// hal_brx_l3_intf_state_update copies these and no other bits into the interface record, so a new
// bit must be added in both places to take effect and be remembered.
constexpr uint32_t kFlagV4 = 0x2000;
constexpr uint32_t kFlagV6 = 0x4000;
constexpr uint32_t kFlagMc = 0x20000;
// Has to agree with fwd_state_str, where index 3 of the text table reads "forwarding".
constexpr uint32_t kFwdStateForwarding = 3;

// Gives the module data, which can be null, so each caller tests the result before touching a
// table. Nothing is logged here, whatever the name says.
hal_brx_l3_module_data *data_or_log(hal_brx_backend *backend)
{
    return hal_brx_l3_data(backend);
}

kq_router_interface_t invalid_rif()
{
    return hal_brx_rif_invalid_id();
}

// The parameter tables compare keys as raw bytes, so the key starts zeroed and is filled from
// exactly three parts: parameters, virtual router and bridge. Two descriptions that differ only in
// MTU or MAC give the same key, which is how a repeated create finds the RIF that already stands.
hal_brx_rif_param_key param_key_of(const hal_brx_l3_intf_t *l3_intf)
{
    hal_brx_rif_param_key k{};
    k.param = l3_intf->param;
    k.vrid = l3_intf->vrid;
    k.bridge_id = l3_intf->bridge_id;
    return k;
}

// Looks a value up without taking it out. A null table or a missing key both give null. The cast
// is unchecked, so T must be the type that was stored in that table.
template <class T>
T *find(hash_table_t *ht, const void *key, size_t len)
{
    void *v = nullptr;
    return ht && hash_table_find(ht, key, len, &v) == 1 ? static_cast<T *>(v) : nullptr;
}

// Removes the value from the table and hands it over: the caller must free it or put it in another
// table. Callers that drop the result on purpose do so because they still hold the entry through
// another pointer.
template <class T>
T *take(hash_table_t *ht, const void *key, size_t len)
{
    void *v = nullptr;
    return ht && hash_table_delete(ht, key, len, &v) == 1 ? static_cast<T *>(v) : nullptr;
}

const char *fwd_state_str(uint32_t state)
{
    static constexpr const char *kText[] = {"disabled", "listening", "learning", "forwarding", "blocking"};
    return state < 5 ? kText[state] : "unknown";
}

const char *key_str(const hal_if_key *key, char (&buf)[256])
{
    return hal_brx_if_key_to_str(key, buf, sizeof buf);
}

// Taking a reference on the attribute block of a RIF entry.
void attr_get(hal_brx_l3_module_data *data, hal_brx_rif_entry *e, const kq_interface_attributes_t &attr)
{
    // Equal attribute blocks are shared: RIFs with the same bytes point at one counted entry. For
    // example, three RIFs with identical attributes hold one block with ref_count 3.
    // hal_brx_l3_intf_attr_alloc starts at 1 for this first user and can return null, so readers
    // test e->attr.
    hal_brx_l3_intf_attr_entry *a = find<hal_brx_l3_intf_attr_entry>(data->rif_attr_ht, &attr, sizeof attr);
    if (a)
        ++a->ref_count;
    else
        a = hal_brx_l3_intf_attr_alloc(&attr);
    e->attr = a;
}

// Counts the RIF; one whose counter the chip refused stands without it
// and is marked, so that its next update counts it.
void rif_count(hal_brx_backend *backend, const hal_if_key &key, kq_router_interface_t rif)
{
    // The mark is kept in the live RIF entry, so this has to run after the RIF is recorded.
    // hal_brx_l3_intf_create_update looks at the mark on later calls and comes back here while it
    // is set.
    const uint8_t counted = hal_brx_stats_router_interface_set(backend, &key, rif);
    if (hal_brx_rif_entry *e = hal_brx_l3_intf_param_find(backend, rif))
        e->uncounted = counted ? 0 : 1;
}

// Clearing the pointer after the put keeps a second release of the same entry from dropping a
// reference it no longer holds.
void attr_release(hal_brx_rif_entry *e)
{
    if (e->attr)
        hal_brx_l3_intf_attr_put(e->attr);
    e->attr = nullptr;
}

// The VLAN a record's router MACs are installed under.
uint16_t ifp_mac_vlan(const hal_brx_if_t *ifp)
{
    // The VLAN is part of the router MAC table's key, so an install and its uninstall must see the
    // same bridge_id and VLAN on the interface. If the record changes between them, the uninstall
    // finds no entry and leaves the MAC on the chip.
    return ifp->hal_if.bridge_id ? ifp->bridge_vlan : ifp->l3_vlan;
}

bool group_mac(const uint8_t *mac)
{
    // The lowest bit of the first byte marks a group address: 01:00:5e:00:00:01 gives 1, while
    // 02:00:00:00:00:01 gives 0 and is accepted as a router MAC.
    return mac[0] & 1;
}

} // namespace

namespace hal_brx::l3 {

bool mac_is_zero(const uint8_t *mac)
{
    static constexpr uint8_t kZero[6] = {};
    // A null pointer counts as zero, so callers with an optional MAC can pass it on without a test
    // of their own.
    return !mac || std::memcmp(mac, kZero, 6) == 0;
}

const char *mac_str(const uint8_t *mac, char *out)
{
    // Six pairs of digits, five colons and the terminator make 12 + 5 + 1 = 18 bytes. The buffer
    // is returned so that the call can stand directly among the arguments of a log line.
    std::snprintf(out, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return out;
}

void intf_delete_prep(hal_brx_backend *backend, kq_router_interface_t rif, uint32_t vrid)
{
    hal_brx_l3_neigh_t all{};
    all.ip_addr.version = 3;
    // An invalid id is replaced by 0 for the SDK request only; the log lines and the host cache
    // below still get the id as it was passed.
    all.rif = rif == invalid_rif() ? 0 : rif;
    all.vrid = vrid;
    const kq_status_t st = hal_brx_hw_router_neigh_set(backend, KQ_ACCESS_CMD_DELETE_ALL, &all);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR neigh delete all failed for intf %u: %s", rif, kq_status_str(st));
        // The host cache keeps its entries when the SDK refused, so it does not forget neighbours
        // that may still be on the chip. The function returns nothing, so the callers go on to
        // delete the RIF either way and learn from that call whether it is still in use.
        return;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "l3-intf-delete-prep: neigh delete all for rif %u", rif);
    hal_brx_hw_host_cache_unset_all(backend, rif);
}

} // namespace hal_brx::l3

using hal_brx::l3::mac_is_zero;
using hal_brx::l3::mac_str;

extern "C" {

// ---- descriptions ----------------------------------------------------------

void hal_brx_l3_intf_t_init(hal_brx_backend *backend, hal_brx_l3_intf_t *l3_intf)
{
    // Fills in defaults that hal_brx_l3_intf_create_update later replaces where it has better
    // values: a non-zero mtu argument replaces 1522 and a compatible MAC replaces the device's
    // base MAC. The id must be set to the invalid value explicitly, since that is what makes a
    // create look for the RIF by its parameters. Without a device the MAC stays zero.
    std::memset(l3_intf, 0, sizeof(*l3_intf));
    l3_intf->id = invalid_rif();
    l3_intf->vrid = hal_brx_default_vrid(backend);
    l3_intf->attr.mtu = 1522;
    l3_intf->attr.qos_mode = 2;
    l3_intf->attr.loopback_enable = 1;
    if (hal_brx_device *dev = hal_brx_repr_device_get(backend))
        std::memcpy(l3_intf->attr.mac_addr, hal_brx_device_base_mac_get(dev), 6);
}

// VLAN RIFs carry their VLAN in the parameters, while vport and adaptive-routing RIFs have to look
// it up. The vport's own record comes first, then the VLAN kept in the live RIF entry, which still
// answers when the vport record is gone. A RIF being created has no entry yet, so its vport must
// be recorded beforehand or the module stops with a fatal error. Other types give 0.
uint16_t hal_brx_l3_intf_vlan_get(hal_brx_backend *backend, const hal_brx_l3_intf_t *l3_intf)
{
    switch (l3_intf->param.type) {
    case KQ_ROUTER_IF_TYPE_VLAN:
        return l3_intf->param.ifc.vlan.vlan;
    case KQ_ROUTER_IF_TYPE_PORT_VLAN:
        return l3_intf->param.ifc.port_vlan.vlan;
    case KQ_ROUTER_IF_TYPE_VPORT:
    case KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING: {
        if (const hal_brx_if_vport_entry *vport = hal_brx_vport_find_by_vport_lid(backend, l3_intf->param.ifc.vport.vport))
            return vport->int_vid;
        if (const hal_brx_rif_entry *e = hal_brx_l3_intf_param_find(backend, l3_intf->id))
            return e->vlan;
        if (l3_intf->param.type == KQ_ROUTER_IF_TYPE_VPORT)
            HAL_BRX_ERR("ERR vlan not found for l3_intf_id %u", l3_intf->id);
        else
            HAL_BRX_ERR("ERR vlan not found for AR l3_intf_id %u", l3_intf->id);
        hal_brx_module_fatal("vport RIF without a VLAN", __FILE__, __LINE__);
    }
    default:
        return 0;
    }
}

// ---- the RIF tables --------------------------------------------------------

hal_brx_l3_intf_attr_entry *hal_brx_l3_intf_attr_alloc(const kq_interface_attributes_t *attr)
{
    // The new block starts with one reference, which belongs to the caller. The caller is expected
    // to have looked for an equal block first: a duplicate is logged, freed and answered with
    // null, and the existing block's count is not raised.
    hal_brx_l3_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_L3>();
    if (!data)
        return nullptr;
    auto *a = HAL_BRX_CALLOC_OF(hal_brx_l3_intf_attr_entry, 1);
    a->attr = *attr;
    a->ref_count = 1;
    if (hash_table_add(data->rif_attr_ht, &a->attr, sizeof a->attr, a) != 1) {
        HAL_BRX_ERR("ERR unexpected duplicate entry");
        std::free(a);
        return nullptr;
    }
    return a;
}

hal_brx_l3_intf_attr_entry *hal_brx_l3_intf_attr_find(const kq_interface_attributes_t *attr)
{
    hal_brx_l3_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_L3>();
    return data ? find<hal_brx_l3_intf_attr_entry>(data->rif_attr_ht, attr, sizeof *attr) : nullptr;
}

void hal_brx_l3_intf_attr_free(hal_brx_l3_intf_attr_entry *a)
{
    // Reached from hal_brx_l3_intf_attr_put when the last reference goes. Freeing a block with
    // references left would leave RIF entries pointing at freed memory, so that is treated as
    // fatal.
    if (a->ref_count != 0)
        hal_brx_module_fatal("attr_entry->ref_count == 0", __FILE__, __LINE__);
    if (hal_brx_l3_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_L3>())
        take<hal_brx_l3_intf_attr_entry>(data->rif_attr_ht, &a->attr, sizeof a->attr);
    std::free(a);
}

void hal_brx_l3_intf_attr_put(hal_brx_l3_intf_attr_entry *a)
{
    // Checked before the decrement, because an unsigned count of 0 would wrap to a huge value and
    // the block would then never be freed.
    if (a->ref_count == 0)
        hal_brx_module_fatal("attr_entry->ref_count", __FILE__, __LINE__);
    if (--a->ref_count == 0)
        hal_brx_l3_intf_attr_free(a);
}

// Records what the chip now holds for a RIF, in both the id table and the parameter table. An add
// creates the entry; any other command expects one and replaces its parameter key, router MAC and
// attributes, while the VLAN, bridge_id and interface key recorded at the add stay as they were. A
// mismatch between command and table is fatal, since the tables would no longer describe the chip.
void hal_brx_l3_intf_param_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t cmd,
                               const hal_brx_l3_intf_t *l3_intf, const hal_if_key *key)
{
    hal_brx_l3_config_changed();
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return;
    hal_brx_rif_entry *e = find<hal_brx_rif_entry>(data->rif_ht, &l3_intf->id, sizeof l3_intf->id);
    if (e && cmd == KQ_ACCESS_CMD_ADD)
        hal_brx_module_fatal("cmd != KQ_ACCESS_CMD_ADD", __FILE__, __LINE__);
    if (!e && cmd != KQ_ACCESS_CMD_ADD)
        hal_brx_module_fatal("cmd == KQ_ACCESS_CMD_ADD", __FILE__, __LINE__);
    const bool fresh = !e;
    if (fresh) {
        e = HAL_BRX_CALLOC_OF(hal_brx_rif_entry, 1);
        e->id = l3_intf->id;
        // Taken before the entry enters the table, so for a vport RIF the answer has to come from
        // the vport's record, not from this half-filled entry.
        e->vlan = hal_brx_l3_intf_vlan_get(backend, l3_intf);
        e->bridge_id = bridge_id;
        if (key)
            e->if_key = *key;
        if (hash_table_add(data->rif_ht, &e->id, sizeof e->id, e) != 1) {
            HAL_BRX_ERR("ERR unexpected duplicate l3_intf_id %u", e->id);
            std::free(e);
            return;
        }
    } else {
        // The entry must leave the parameter table under its old key before e->key is overwritten.
        // Done the other way round, the take would search for the new key and the old one would
        // keep pointing here.
        take<hal_brx_rif_entry>(data->rif_param_ht, &e->key, sizeof e->key);
        attr_release(e);
    }
    e->key = param_key_of(l3_intf);
    std::memcpy(e->rmac, l3_intf->router_mac, 6);
    if (hash_table_add(data->rif_param_ht, &e->key, sizeof e->key, e) != 1) {
        HAL_BRX_ERR("ERR unexpected duplicate RIF param %u", e->id);
        // Both tables must hold the entry or neither. The attribute block needs no release at this
        // point: a fresh entry has none yet and an updated one gave its block back above.
        take<hal_brx_rif_entry>(data->rif_ht, &e->id, sizeof e->id);
        // An updated entry that lost its table place is gone too: nothing
        // may keep a pointer to an entry in no table.
        std::free(e);
        return;
    }
    attr_get(data, e, l3_intf->attr);
}

void hal_brx_l3_intf_param_unset(hal_brx_backend *backend, kq_router_interface_t rif)
{
    hal_brx_l3_config_changed();
    // The chip deleted the RIF: a counter it would not unbind went with it.
    hal_brx_stats_router_interface_unbound_free(backend, rif);
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return;
    // Only live entries are taken here. A RIF waiting for its delete sits in the pending tables
    // and is dropped through hal_brx_l3_intf_del_pending_unset instead.
    hal_brx_rif_entry *e = take<hal_brx_rif_entry>(data->rif_ht, &rif, sizeof rif);
    if (!e)
        return;
    take<hal_brx_rif_entry>(data->rif_param_ht, &e->key, sizeof e->key);
    attr_release(e);
    std::free(e);
}

// Finds live RIFs only; one pending delete gives null, and so does the invalid id, so an
// interface's l3_intf_id can be passed without a test. The entry stays owned by the tables and
// must not be kept across a call that may delete the RIF.
hal_brx_rif_entry *hal_brx_l3_intf_param_find(hal_brx_backend *backend, kq_router_interface_t rif)
{
    if (rif == invalid_rif())
        return nullptr;
    hal_brx_l3_module_data *data = data_or_log(backend);
    return data ? find<hal_brx_rif_entry>(data->rif_ht, &rif, sizeof rif) : nullptr;
}

// Overwrites the caller's description with what is recorded: parameters, virtual router, bridge,
// attributes and router MAC. A caller that wants to change one of these must save its new value
// first, as hal_brx_l3_intf_create_update does with the virtual router. When the RIF is not live,
// neither the description nor *vlan is touched.
hal_brx_rif_entry *hal_brx_l3_intf_param_get(hal_brx_backend *backend, hal_brx_l3_intf_t *l3_intf, uint16_t *vlan)
{
    hal_brx_rif_entry *e = hal_brx_l3_intf_param_find(backend, l3_intf->id);
    if (!e)
        return nullptr;
    l3_intf->param = e->key.param;
    l3_intf->vrid = e->key.vrid;
    l3_intf->bridge_id = e->key.bridge_id;
    if (e->attr)
        l3_intf->attr = e->attr->attr;
    std::memcpy(l3_intf->router_mac, e->rmac, 6);
    if (vlan)
        *vlan = e->vlan;
    return e;
}

kq_router_interface_t hal_brx_l3_intf_param_get_by_param(hal_brx_backend *backend, const hal_brx_l3_intf_t *l3_intf)
{
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return invalid_rif();
    const hal_brx_rif_param_key k = param_key_of(l3_intf);
    hal_brx_rif_entry *e = find<hal_brx_rif_entry>(data->rif_param_ht, &k, sizeof k);
    // Live RIFs are preferred, then those pending delete. Finding a pending one lets a create
    // bring the old RIF back rather than ask the chip for a second one with the same parameters.
    if (!e)
        e = find<hal_brx_rif_entry>(data->rif_param_del_pending_ht, &k, sizeof k);
    return e ? e->id : invalid_rif();
}

// Carries the caller's function and its context through the single argument that the table walk
// passes on.
struct foreach_ctx {
    hal_brx_l3_intf_walk_fn fn;
    void *ctx;
};

void hal_brx_l3_intf_foreach(hal_brx_backend *backend, hal_brx_l3_intf_walk_fn fn, void *ctx)
{
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return;
    foreach_ctx c{fn, ctx};
    hash_table_foreach(
        data->rif_ht,
        [](void *value, void *arg) {
            // The function's result goes straight back to hash_table_foreach, so it has to be one
            // of the HASH_TABLE_WALK_ values. Only live RIFs are visited.
            auto *w = static_cast<foreach_ctx *>(arg);
            return w->fn(static_cast<hal_brx_rif_entry *>(value), w->ctx);
        },
        &c);
}

// ---- pending delete ----------------------------------------------------------

void hal_brx_l3_intf_del_pending_set(hal_brx_backend *backend, kq_router_interface_t rif)
{
    hal_brx_l3_config_changed();
    if (rif == invalid_rif())
        return;
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return;
    hal_brx_rif_entry *e = take<hal_brx_rif_entry>(data->rif_ht, &rif, sizeof rif);
    if (!e)
        return;
    take<hal_brx_rif_entry>(data->rif_param_ht, &e->key, sizeof e->key);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "l3_intf_id %u vlan %u", e->id, e->vlan);
    if (hash_table_add(data->rif_del_pending_ht, &e->id, sizeof e->id, e) != 1) {
        HAL_BRX_ERR("ERR unexpected duplicate l3_intf_id %u vlan %u", e->id, e->vlan);
        attr_release(e);
        std::free(e);
        return;
    }
    hash_table_add(data->rif_param_del_pending_ht, &e->key, sizeof e->key, e);
}

// Ends the waiting in one of two ways. With restore set, the entry goes back to the live tables
// and any recorded move is forgotten; a pointer to it stays valid. Without restore, the attributes
// are released and the entry freed, so whatever is still needed from it must be copied out
// beforehand.
void hal_brx_l3_intf_del_pending_unset(hal_brx_backend *backend, kq_router_interface_t rif, uint8_t restore)
{
    hal_brx_l3_config_changed();
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return;
    hal_brx_rif_entry *e = take<hal_brx_rif_entry>(data->rif_del_pending_ht, &rif, sizeof rif);
    if (!e)
        return;
    take<hal_brx_rif_entry>(data->rif_param_del_pending_ht, &e->key, sizeof e->key);
    if (restore) {
        // Clears the request to re-create. A caller that may have to put the entry back to waiting
        // must have copied it before this call, as hal_brx_l3_intf_create_update does with
        // pending_was.
        e->rpending = 0;
        hash_table_add(data->rif_ht, &e->id, sizeof e->id, e);
        hash_table_add(data->rif_param_ht, &e->key, sizeof e->key, e);
        return;
    }
    attr_release(e);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "l3_intf_id %u vlan %u", e->id, e->vlan);
    std::free(e);
}

hal_brx_rif_entry *hal_brx_l3_intf_del_pending_get(hal_brx_backend *backend, kq_router_interface_t rif)
{
    if (rif == invalid_rif())
        return nullptr;
    hal_brx_l3_module_data *data = data_or_log(backend);
    return data ? find<hal_brx_rif_entry>(data->rif_del_pending_ht, &rif, sizeof rif) : nullptr;
}

bool hal_brx_l3_intf_del_pending_for_vlan(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan)
{
    hal_brx_l3_module_data *data = data_or_log(backend);
    // The count test avoids walking the table in the usual case where nothing is pending.
    if (!data || hash_table_count(data->rif_del_pending_ht) == 0)
        return false;
    struct want {
        uint32_t bridge_id;
        uint32_t vlan;
        bool found;
    } w{bridge_id, vlan, false};
    hash_table_foreach(
        data->rif_del_pending_ht,
        [](void *value, void *arg) {
            auto *w = static_cast<want *>(arg);
            const auto *e = static_cast<const hal_brx_rif_entry *>(value);
            // The bridge compared is the one in the parameter key, not the separate bridge_id
            // field of the entry. One match is enough, so the walk stops there.
            if (e->vlan == w->vlan && e->key.bridge_id == w->bridge_id) {
                w->found = true;
                return HASH_TABLE_WALK_STOP;
            }
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    return w.found;
}

// Tries once more to delete a RIF that was in use. True means there is nothing left to wait for,
// including when the RIF was not pending at all; false while the SDK still refuses means the entry
// stays pending and a later call repeats the steps. When a move to another virtual router was
// recorded meanwhile, success goes on to create the RIF there.
HAL_BRX_NODISCARD bool hal_brx_l3_intf_del_pending_try_del(hal_brx_backend *backend, kq_router_interface_t rif)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "try pending delete l3_intf: %d", rif);
    hal_brx_rif_entry *e = hal_brx_l3_intf_del_pending_get(backend, rif);
    if (!e)
        return true;
    // The entry is freed by hal_brx_l3_intf_del_pending_unset further down, so everything used
    // after that point is copied out first: the description, VLAN, bridge, interface key and the
    // move.
    hal_brx_l3_intf_t desc{};
    desc.id = e->id;
    desc.param = e->key.param;
    desc.vrid = e->key.vrid;
    desc.bridge_id = e->key.bridge_id;
    const uint16_t vlan = e->vlan;
    const uint32_t bridge_id = e->bridge_id;
    hal_brx::l3::intf_delete_prep(backend, e->id, e->key.vrid);

    const hal_if_key if_key = e->if_key;
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &if_key);
    // What hangs on the RIF goes before the delete: neighbours, counter and virtual MACs. The last
    // argument of vmacs_del is 0, so the MACs leave the chip but stay in the interface's set, from
    // which vmacs_add installs them again if the RIF is re-created.
    hal_brx_stats_router_interface_unset(backend, e->id);
    if (ifp)
        vmacs_del(backend, ifp, ifp->hal_if.vmacs, 0);

    kq_router_interface_t id = desc.id;
    const kq_status_t st = kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_DELETE,
                                                       static_cast<kq_router_id_t>(desc.vrid), nullptr, nullptr, &id);
    HAL_BRX_SDK_TRACE(router_interface_set, KQ_ACCESS_CMD_DELETE, st);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Deleting l3_intf: %d, status %s", desc.id, kq_status_str(st));
    if (st == KQ_STATUS_RESOURCE_IN_USE)
        return false;
    // A RIF the SDK no longer knows counts as deleted; otherwise its entry would wait for ever for
    // a delete that cannot succeed.
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
        HAL_BRX_ERR("ERR failed for vlan %u l3_intf_id %u: %s", vlan, desc.id, kq_status_str(st));
        return false;
    }
    hal_brx_stats_router_interface_unbound_free(backend, desc.id);
    hal_brx_bond_rif_deleted(backend, desc.id);
    // A vport may itself be waiting for this RIF to go, so its own pending delete is tried as soon
    // as the RIF is off the chip.
    if (desc.param.type == KQ_ROUTER_IF_TYPE_VPORT || desc.param.type == KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING)
        hal_brx_ifp_vport_del_pending_try_del(backend, desc.param.ifc.vport.vport);
    const bool rpending = e->rpending;
    const uint32_t old_vrid = e->key.vrid;
    const uint32_t new_vrid = e->new_vrid;
    // The attributes matter only for a re-creation, where they supply the base MAC and the other
    // settings. They must be copied before the release in the next step, which may free the shared
    // block.
    if (rpending && e->attr)
        desc.attr = e->attr->attr;
    hal_brx_l3_intf_del_pending_unset(backend, desc.id, 0);

    if (rpending && ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "reinstating l3_intf %d old_vrid %u new_vrid %u after deletion\n", desc.id,
                       old_vrid, new_vrid);
        hal_brx_l3_config_changed();
        // Both ids are made invalid so that the create below looks by parameters in the new
        // virtual router. Suppose RIF 7 waited in router 1 with new_vrid 2: the old entry is gone
        // by now, so unless a RIF with these parameters already stands in router 2, a fresh one is
        // added there and its id comes back in desc.id.
        ifp->l3_intf_id = invalid_rif();
        desc.id = invalid_rif();
        desc.vrid = new_vrid;
        if (!hal_brx_l3_intf_create_update(backend, ifp->hal_if.bridge_id, &desc, ifp->hal_if.fwd_state,
                                           ifp->hal_if.mtu, ifp->hal_if.mac, ifp->hal_if.key, ifp->hal_if.flags, 0)) {
            HAL_BRX_ERR("ERR Reinstate of pending entry failed");
            return false;
        }
        hal_brx_l3_config_changed();
        ifp->l3_intf_id = desc.id;
        // Routes through this interface were resolved to the old RIF id, so they are marked for
        // another pass now that l3_intf_id holds the new one.
        hal_krib_mark_related_route_dirty(&ifp->hal_if);
        vmacs_add(backend, ifp, ifp->hal_if.fwd_state, ifp->hal_if.vmacs);
    } else if (rpending) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "not able to fetch ifp, l3_intf: %d  bridge_id %d vlan %d ", desc.id, bridge_id,
                       vlan);
    } else if (hal_brx_vlan_has_l3_intf_del_pending(backend, bridge_id, vlan) ||
               hal_brx_vlan_has_vports_del_pending(backend, bridge_id, vlan)) {
        // With no re-creation to come, the VLAN may have been kept only for what was pending on
        // it. It is offered for release here; if other users remain, the result is just logged and
        // the RIF's deletion still counts as done.
        uint8_t still_used = 0;
        const uint8_t ret = hal_brx_vlan_free(backend, bridge_id, vlan, &still_used);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3,
                       "trying to free referenced vlan, intf id %d vlan %u bridge_id %u still used %s ret %s", desc.id,
                       vlan, bridge_id, still_used ? "true" : "false", ret ? "true" : "false");
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Resync bonds on pending rif deletion");
    hal_brx_l3_bond_resync_request(backend);
    return true;
}

// ---- create, update, delete ------------------------------------------------

bool hal_brx_l3_intf_mac_base_compat(hal_brx_backend *backend, const uint8_t *a, const uint8_t *b)
{
    hal_brx_device *dev = hal_brx_repr_device_get(backend);
    if (!dev) {
        HAL_BRX_ERR("ERR invalid device");
        return false;
    }
    uint64_t x = 0, y = 0;
    for (int i = 0; i < 6; ++i) {
        // Packs the bytes with the first one highest, so bit 47 of the number is the top bit of
        // the first byte. The mask must be laid out the same way.
        x = x << 8 | a[i];
        y = y << 8 | b[i];
    }
    return ((x ^ y) & dev->mac_mask) == 0;
}

namespace {

// Deletes a RIF the call made and could not finish; one the chip will not
// delete keeps its id, unbound: the call sent again finds it by its
// parameters and binds it.
void intf_made_delete(hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan, hal_brx_l3_intf_t *l3_intf)
{
    const kq_status_t st = hal_brx_router_interface_set(backend, bridge_id, KQ_ACCESS_CMD_DELETE, l3_intf);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed for bridge_id %u vlan %u intf %u: %s", bridge_id, vlan, l3_intf->id,
                    kq_status_str(st));
        hal_brx_acl_rif_unbound_note(backend, l3_intf->id);
    } else {
        // The invalid id tells the caller that nothing was left standing. hal_brx_set_table_id
        // depends on this to tell a RIF that went from one that stands unfinished.
        l3_intf->id = invalid_rif();
    }
}

// Takes back a RIF this call made whose forwarding state the chip refused:
// its ACL binding, counter, router MAC (unless another RIF's entry stood for
// it) and the RIF itself. A RIF whose unbind the chip refuses stays whole
// (the directions unbound are kept to bind): the call sent again finds it
// by its parameters, binds it and sets its state.
void intf_add_undo(hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan, hal_brx_l3_intf_t *l3_intf,
                   bool mac_shared)
{
    // The unbind comes first because it is the step that can stop the undo: on a refusal nothing
    // else has been taken away yet and l3_intf->id stays valid.
    if (!hal_brx_acl_rif_event(backend, l3_intf->id, 0))
        return;
    hal_brx_stats_router_interface_unset(backend, l3_intf->id);
    if (!mac_shared)
        hal_brx_router_mac_uninstall(backend, l3_intf->router_mac, bridge_id, vlan, l3_intf->id);
    intf_made_delete(backend, bridge_id, vlan, l3_intf);
}

} // namespace

// Brings a RIF to the requested state whether it is new, live, pending delete or in another
// virtual router. It settles which RIF is meant, chooses add, edit or no SDK command, then
// installs the router MAC, binds ACLs, counts it and sets the forwarding state. l3_intf is both
// input and output: its id can be valid after a failure, so callers must look at it and not only
// at the result.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_intf_create_update(hal_brx_backend *backend, uint32_t bridge_id, hal_brx_l3_intf_t *l3_intf,
                                      uint32_t fwd_state, uint32_t mtu, const uint8_t *mac, hal_if_key key,
                                      uint32_t if_flags, uint8_t is_svi)
{
    // Saved at once, since the look-ups below replace l3_intf->vrid with the recorded router.
    // Comparing the two afterwards is how a move is noticed.
    const uint32_t new_vrid = l3_intf->vrid;
    uint16_t vlan = 0;
    uint32_t cmd = KQ_ACCESS_CMD_NONE;
    hal_brx_rif_entry *pending = nullptr;
    // A RIF brought back from pending delete is live only for the update
    // that gives it again what its delete took (router MAC, ACL binding,
    // counter): when that fails it goes back to waiting, as it was, so a
    // later call brings it back whole.
    hal_brx_rif_entry pending_was{};
    bool restored = false;
    const auto back_to_pending = [&] {
        if (!restored)
            return;
        hal_brx_l3_intf_del_pending_set(backend, l3_intf->id);
        if (hal_brx_rif_entry *e = hal_brx_l3_intf_del_pending_get(backend, l3_intf->id)) {
            e->rpending = pending_was.rpending;
            e->if_key = pending_was.if_key;
            e->new_vrid = pending_was.new_vrid;
        }
    };
    hal_brx_port_info_entry *port = key.type == HAL_IF_TYPE_PORT ? hal_brx_port_get(backend, key.id) : nullptr;
    char text[18];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "l3_intf id: %d bridge_id: %u flags: 0x%x fwd_state %d", l3_intf->id, bridge_id,
                   if_flags, fwd_state);

    // A call repeated after a partial failure usually has no id. Looking by parameters finds the
    // RIF that the earlier call left standing, so it is finished and not made twice.
    if (l3_intf->id == invalid_rif())
        l3_intf->id = hal_brx_l3_intf_param_get_by_param(backend, l3_intf);
    if (l3_intf->id != invalid_rif()) {
        pending = hal_brx_l3_intf_del_pending_get(backend, l3_intf->id);
        if (pending) {
            // Loads the pending RIF's own router, MAC and MTU so the comparisons further down are
            // made against what the chip was given. Only a request for the same router revives the
            // entry; one for a different router leaves it waiting and is recorded as a move below.
            l3_intf->vrid = pending->key.vrid;
            std::memcpy(l3_intf->router_mac, pending->rmac, 6);
            if (pending->attr)
                l3_intf->attr.mtu = pending->attr->attr.mtu;
            if (new_vrid == l3_intf->vrid) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s l3_intf id: %d, pending entry", __func__, l3_intf->id);
                // Copied before the restore because that clears rpending, and back_to_pending has
                // to put the old value back.
                pending_was = *pending;
                restored = true;
                hal_brx_l3_intf_del_pending_unset(backend, l3_intf->id, 1);
            }
        } else if (!hal_brx_l3_intf_param_get(backend, l3_intf, nullptr)) {
            return 0;
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s l3_intf id: %d, old vrid: %d, new vrid: %d", __func__, l3_intf->id,
                   l3_intf->vrid, new_vrid);

    // Moving to another router means deleting and adding. If RIF 7 in router 1 is asked for router
    // 2 and its delete completes, the id becomes invalid and the code below adds a RIF in router
    // 2. If the delete leaves it pending, the move is stored in the entry and the call answers 0;
    // hal_brx_set_table_id recognises that case by rpending and new_vrid and reports success.
    if (new_vrid != l3_intf->vrid) {
        if (!pending) {
            // A RIF that cannot be deleted must not be made a second time in
            // the new VRF: the old one would stay in the SDK and the tables.
            if (!hal_brx_l3_intf_delete(backend, bridge_id, l3_intf))
                return 0;
            pending = hal_brx_l3_intf_del_pending_get(backend, l3_intf->id);
        }
        if (pending) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s l3_intf %d: vrid %d: pending delete", __func__, l3_intf->id,
                           l3_intf->vrid);
            pending->rpending = 1;
            pending->if_key = key;
            pending->new_vrid = new_vrid;
            return 0;
        }
        l3_intf->id = invalid_rif();
        l3_intf->vrid = new_vrid;
    }

    // The base MAC in the attributes changes only to an address that matches it under the device's
    // mask. An incompatible MAC still becomes the router MAC below, while the attributes keep
    // their old base.
    if (mac && hal_brx_l3_intf_mac_base_compat(backend, mac, l3_intf->attr.mac_addr)) {
        std::memcpy(l3_intf->attr.mac_addr, mac, 6);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s base router mac %s", __func__, mac_str(mac, text));
    }

    // From here a non-null pending means that the entry was revived for the same router, as the
    // move path above has either returned or gone on with none. The revived RIF then always takes
    // the edit command, even if nothing about it differs, because its router MAC and bindings must
    // be put back.
    const bool was_pending = pending != nullptr;
    if (l3_intf->id == invalid_rif()) {
        vlan = hal_brx_l3_intf_vlan_get(backend, l3_intf);
        if (mtu)
            l3_intf->attr.mtu = static_cast<uint16_t>(mtu);
        if (mac)
            std::memcpy(l3_intf->router_mac, mac, 6);
        cmd = KQ_ACCESS_CMD_ADD;
    } else {
        vlan = hal_brx_l3_intf_vlan_get(backend, l3_intf);
        // A changed MAC is uninstalled before the record is overwritten, as the old address is
        // needed to find its entry. The next branch leaves out zero and group addresses because
        // hal_brx_router_mac_install makes no entry for them; without that test each repeated call
        // would look like a missing entry and send an edit.
        if (mac && std::memcmp(mac, l3_intf->router_mac, 6) != 0) {
            hal_brx_router_mac_uninstall(backend, l3_intf->router_mac, bridge_id, vlan, l3_intf->id);
            cmd = KQ_ACCESS_CMD_EDIT;
            std::memcpy(l3_intf->router_mac, mac, 6);
        } else if (mac && !was_pending && !mac_is_zero(mac) && !group_mac(mac) &&
                   !hal_brx_router_mac_find(backend, mac, vlan, bridge_id)) {
            // The RIF has this MAC but the chip refused its router MAC entry
            // (the call answered failure): the same request makes it now.
            cmd = KQ_ACCESS_CMD_EDIT;
        } else if (was_pending) {
            cmd = KQ_ACCESS_CMD_EDIT;
            if (mac)
                std::memcpy(l3_intf->router_mac, mac, 6);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3,
                           "%s l3_intf %d bridge_id %d vlan %d vrid %d: restored pending_entry, install rmac", __func__,
                           l3_intf->id, bridge_id, vlan, l3_intf->vrid);
        }
        // An mtu of 0 means leave it alone. A live RIF with the same MAC, its entry present and an
        // equal MTU ends with no command, so the SDK update is skipped and only refused bindings,
        // counters and the forwarding state are dealt with.
        if (mtu && mtu != l3_intf->attr.mtu) {
            l3_intf->attr.mtu = static_cast<uint16_t>(mtu);
            cmd = KQ_ACCESS_CMD_EDIT;
        }
    }

    bool mac_shared = false;
    bool acl_bound = true;
    if (cmd != KQ_ACCESS_CMD_NONE) {
        kq_status_t st = KQ_STATUS_SUCCESS;
        if (!(issu_start == 1 && port && port->issu))
            st = hal_brx_router_interface_set(backend, bridge_id, cmd, l3_intf);
        const char *cmd_text = kq_access_cmd_str(static_cast<int>(cmd));
        // An edit that finds the same thing already there has reached its goal.
        if (st == KQ_STATUS_ENTRY_ALREADY_EXISTS && cmd == KQ_ACCESS_CMD_EDIT)
            st = KQ_STATUS_SUCCESS;
        // Only an add can still get here. No return to pending is needed, since a revived RIF
        // always uses the edit command.
        if (st == KQ_STATUS_ENTRY_ALREADY_EXISTS) {
            if (l3_intf->param.type == KQ_ROUTER_IF_TYPE_PORT_VLAN)
                HAL_BRX_DBG_ON(HAL_BRX_LOG_L3,
                               "%s failed cmd %s bridge_id %u vlan %u mac %sfwd_state %s: %s (ignored for now)",
                               __func__, cmd_text, bridge_id, vlan, mac_str(l3_intf->router_mac, text),
                               fwd_state_str(fwd_state), kq_status_str(st));
            else
                HAL_BRX_ERR("ERR %s failed cmd %s bridge_id %u vlan %u mac %sfwd_state %s: %s", __func__, cmd_text,
                            bridge_id, vlan, mac_str(l3_intf->router_mac, text), fwd_state_str(fwd_state),
                            kq_status_str(st));
            return 0;
        }
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR %s cmd %s failed for bridge_id %u vlan %u mac %s: %s", __func__, cmd_text, bridge_id,
                        vlan, mac_str(l3_intf->router_mac, text), kq_status_str(st));
            back_to_pending();
            return 0;
        }
        // The RIF serves the daemon's interface it was made for (the SDK
        // wrapper knows only the port behind some kinds).
        if (cmd == KQ_ACCESS_CMD_ADD)
            if (hal_brx_rif_entry *e = hal_brx_l3_intf_param_find(backend, l3_intf->id))
                e->if_key = key;
        // A router MAC entry another RIF of the same VLAN installed stays its.
        mac_shared = cmd == KQ_ACCESS_CMD_ADD &&
                     hal_brx_router_mac_find(backend, l3_intf->router_mac, vlan, bridge_id) != nullptr;
        // A RIF whose router MAC the chip refused routes nothing addressed to
        // it: the call fails, and a RIF made here goes again.
        if (!hal_brx_router_mac_install(backend, l3_intf->router_mac, bridge_id, vlan, l3_intf->id, 1, 1)) {
            if (cmd == KQ_ACCESS_CMD_ADD)
                intf_made_delete(backend, bridge_id, vlan, l3_intf);
            back_to_pending();
            return 0;
        }
        // A new RIF has no binding or counter yet, and a revived one lost both when its delete
        // began. A refused bind does not stop the set-up; it is remembered in acl_bound and turns
        // the final answer into a failure while the RIF stays in place.
        if (cmd == KQ_ACCESS_CMD_ADD || was_pending) {
            acl_bound = hal_brx_acl_rif_event(backend, l3_intf->id, 1) != 0;
            rif_count(backend, key, l3_intf->id);
        }
    }
    // A RIF whose ACL group bind or statistics counter the chip refused when
    // it was made: the same request (or the next update) binds and counts it
    // now.
    if (cmd != KQ_ACCESS_CMD_ADD && !was_pending) {
        acl_bound = hal_brx_acl_rif_bind_refused_retry_one(backend, l3_intf->id) != 0;
        const hal_brx_rif_entry *e = hal_brx_l3_intf_param_find(backend, l3_intf->id);
        if (e && e->uncounted)
            rif_count(backend, key, l3_intf->id);
    }

    // hal_brx_l3_intf_control accepts this value but does not use it; it matters for the MPLS call
    // below.
    const uint8_t is_default = l3_intf->vrid == hal_brx_default_vrid(backend);
    // A RIF whose forwarding state the chip refused forwards nothing: the
    // call fails.  A RIF made here goes again with what was given to it, as
    // when its router MAC is refused; one that stood keeps everything and
    // the call sent again sets its state.
    if (!hal_brx_l3_intf_control(backend, l3_intf->id, fwd_state, is_default, if_flags, is_svi)) {
        if (cmd == KQ_ACCESS_CMD_ADD)
            intf_add_undo(backend, bridge_id, vlan, l3_intf, mac_shared);
        return 0;
    }
    if (hal_datapath_is_mpls_enabled())
        hal_brx::dropped(hal_brx_mpls_interface_set(backend, l3_intf->id, is_default, fwd_state), hal_brx::why::logged);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s %s bridge_id %u vlan %d l3_intf_id %u mtu %u fwd_state %s vrid %u", __func__,
                   kq_access_cmd_str(static_cast<int>(cmd)), bridge_id, vlan, l3_intf->id, l3_intf->attr.mtu,
                   fwd_state_str(fwd_state), l3_intf->vrid);
    // The RIF stands, recorded and set up, but a RIF group whose bind the
    // chip refused filters nothing on it: the call fails and its retry binds
    // it.
    return acl_bound ? 1 : 0;
}

// True only for a live RIF: one pending delete is not in the table searched here.
bool hal_brx_l3_intf_stands(hal_brx_backend *backend, kq_router_interface_t rif)
{
    return rif != invalid_rif() && hal_brx_l3_intf_param_find(backend, rif) != nullptr;
}

// Removes a RIF in steps that can be repeated: neighbours, router MAC, ACL binding, counter and
// finally the RIF itself. It works from the recorded description, so the caller needs only an id
// or matching parameters. A result of 1 does not prove that the RIF is gone, since one already
// pending delete also gives 1; callers that care ask hal_brx_l3_intf_del_pending_get.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_intf_delete(hal_brx_backend *backend, uint32_t bridge_id, hal_brx_l3_intf_t *l3_intf)
{
    if (l3_intf->id == invalid_rif())
        l3_intf->id = hal_brx_l3_intf_param_get_by_param(backend, l3_intf);
    if (hal_brx_l3_intf_del_pending_get(backend, l3_intf->id)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "rif %d already pending delete", l3_intf->id);
        return 1;
    }
    uint16_t vlan = 0;
    if (!hal_brx_l3_intf_param_get(backend, l3_intf, &vlan))
        return 0;
    hal_brx::l3::intf_delete_prep(backend, l3_intf->id, l3_intf->vrid);
    hal_brx_router_mac_uninstall(backend, l3_intf->router_mac, bridge_id, vlan, l3_intf->id);
    // A RIF the chip still holds bound to an ACL group is not deleted: the
    // binding would outlive it. The delete sent again unbinds what is left.
    if (!hal_brx_acl_rif_event(backend, l3_intf->id, 0))
        return 0;
    hal_brx_stats_router_interface_unset(backend, l3_intf->id);
    const kq_status_t st = hal_brx_router_interface_set(backend, bridge_id, KQ_ACCESS_CMD_DELETE, l3_intf);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed for bridge_id %u vlan %u intf %u: %s", bridge_id, vlan, l3_intf->id,
                    kq_status_str(st));
        // The RIF still stands but its ACL binding was already removed above. Noting this lets a
        // later update that keeps the RIF bind it again.
        hal_brx_acl_rif_unbound_note(backend, l3_intf->id);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "l3 if del bridge_id %u vlan %d l3_intf_id %u", bridge_id, vlan, l3_intf->id);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l3_intf_control(hal_brx_backend *, kq_router_interface_t rif, uint32_t fwd_state, uint8_t,
                                uint32_t if_flags, uint8_t is_svi)
{
    if (rif == invalid_rif())
        return 0;
    kq_router_interface_state_t state{};
    // Outside the forwarding state all fields stay 0. When forwarding, each protocol gets 1 if its
    // flag is set and 2 if not: flags of 0x6000 give 1 for IPv4, 1 for IPv6 and 2 for IPv4
    // multicast.
    if (fwd_state == kFwdStateForwarding) {
        state.ipv4_enable = (if_flags & kFlagV4) ? 1 : 2;
        state.ipv6_enable = (if_flags & kFlagV6) ? 1 : 2;
        state.ipv4_mc_enable = (if_flags & kFlagMc) ? 1 : 2;
    }
    // Multicast turned off as a whole, or for SVIs, overrides the flag and sets 0, not the 2 used
    // for a missing flag.
    if (!hal_ipmc_enable || (is_svi && hal_ipmc_svi_l3mc_disable))
        state.ipv4_mc_enable = 0;
    state.ipv6_mc_enable = 0;
    const kq_status_t st = kq_api_router_interface_state_set(brx_handle, rif, &state);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR interface state set failed for l3_intf_id %u: %s", rif, kq_status_str(st));
        return 0;
    }
    return 1;
}

// Sends new forwarding state to the chip and records it only once the chip has accepted it, so
// after a failure the record still describes what was last applied. An interface without a RIF
// fails in hal_brx_l3_intf_control, and its record does not change either.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_intf_state_update(hal_brx_backend *backend, const hal_if_key *key, uint32_t fwd_state,
                                     uint32_t flags)
{
    char text[256];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s fwd_state %s flags %x \n", key_str(key, text), fwd_state_str(fwd_state), flags);
    hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key);
    if (!ifp) {
        HAL_BRX_ERR("ERR Backend intf not found for if: %s", key_str(key, text));
        return 0;
    }
    const uint8_t rc = hal_brx_l3_intf_control(backend, ifp->l3_intf_id, fwd_state, 1, flags, 0);
    if (rc) {
        hal_brx_l3_config_changed();
        ifp->hal_if.fwd_state = fwd_state;
        // Replaces the three protocol bits and keeps the rest. For example, a record of 0x6001
        // updated with 0x2000 becomes 0x2001.
        ifp->hal_if.flags = (ifp->hal_if.flags & ~(kFlagV4 | kFlagV6 | kFlagMc)) | (flags & (kFlagV4 | kFlagV6 | kFlagMc));
    }
    return rc;
}

// ---- VRF move -------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_set_table_id(hal_brx_backend *backend, const hal_if_key *key, uint32_t table_id)
{
    hal_brx_if_t *ifp = key ? hal_brx_ifp_get(backend, key) : nullptr;
    if (!ifp)
        return 0;
    const uint32_t old_table = ifp->hal_if.tableid;
    ifp->hal_if.tableid = table_id;
    if (ifp->l3_intf_id == invalid_rif())
        return 1;
    hal_brx_l3_intf_t desc;
    hal_brx_l3_intf_t_init(backend, &desc);
    desc.id = ifp->l3_intf_id;
    // A RIF already pending delete is not found by hal_brx_l3_intf_param_get, so its parameters
    // and attributes come from the pending entry. That allows a move to be requested, or its
    // target changed, while the RIF is still waiting.
    if (hal_brx_rif_entry *pending = hal_brx_l3_intf_del_pending_get(backend, desc.id)) {
        desc.param = pending->key.param;
        if (pending->attr)
            desc.attr = pending->attr->attr;
    } else if (!hal_brx_l3_intf_param_get(backend, &desc, nullptr)) {
        return 0;
    }
    uint32_t vrid = 0;
    if (!hal_brx_get_vrid(backend, table_id, &vrid))
        return 0;
    // The create call rewrites desc, so this copy keeps the old id and description for telling the
    // outcomes apart and for going back.
    const hal_brx_l3_intf_t old = desc;
    desc.vrid = vrid;
    const uint8_t rc = hal_brx_l3_intf_create_update(backend, ifp->hal_if.bridge_id, &desc, ifp->hal_if.fwd_state,
                                                     ifp->hal_if.mtu, ifp->hal_if.mac, ifp->hal_if.key,
                                                     ifp->hal_if.flags, 0);
    if (rc) {
        hal_brx_l3_config_changed();
        ifp->l3_intf_id = desc.id;
        return 1;
    }
    // Waiting for the old RIF to go with the move recorded: its retry
    // re-creates the RIF in the new VRF.
    const hal_brx_rif_entry *pending = hal_brx_l3_intf_del_pending_get(backend, desc.id);
    // new_vrid is compared as well, so a move recorded earlier to some other router is not taken
    // for this one.
    if (pending && pending->rpending && pending->new_vrid == vrid)
        return 1;
    if (desc.id != invalid_rif() && desc.id != old.id) {
        // The new RIF stands unfinished: the move sent again finds it in
        // the new VRF and finishes it.
        ifp->l3_intf_id = desc.id;
        return 0;
    }
    if (desc.id == invalid_rif() && !hal_brx_l3_intf_stands(backend, old.id)) {
        // The old RIF went and the new one did not come: the interface is
        // made again where it stood, so the move sent again starts from it.
        hal_brx_l3_intf_t back = old;
        // The id is made invalid and the old table restored before the call, so the description
        // leads to a RIF in the router it came from. Even when this works the function answers 0,
        // because the requested move did not happen.
        back.id = invalid_rif();
        ifp->hal_if.tableid = old_table;
        ifp->l3_intf_id = invalid_rif();
        if (hal_brx_l3_intf_create_update(backend, ifp->hal_if.bridge_id, &back, ifp->hal_if.fwd_state,
                                          ifp->hal_if.mtu, ifp->hal_if.mac, ifp->hal_if.key, ifp->hal_if.flags, 0)) {
            hal_brx_l3_config_changed();
            ifp->l3_intf_id = back.id;
        } else {
            HAL_BRX_ERR("ERR interface could not be made again in its VRF after a failed move");
        }
    }
    return 0;
}

// ---- router MACs ------------------------------------------------------------

hal_brx_router_mac_entry *hal_brx_router_mac_find(hal_brx_backend *backend, const uint8_t *mac, uint32_t vlan,
                                                  uint32_t bridge_id)
{
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return nullptr;
    hal_brx_router_mac_entry key{};
    key.bridge_id = bridge_id;
    key.vlan = vlan;
    std::memcpy(key.mac, mac, 6);
    return find<hal_brx_router_mac_entry>(data->router_mac_ht, &key, sizeof key);
}

// Puts a router MAC on the chip and records it. Null, zero and group addresses return success
// without an entry, so callers cannot take a result of 1 as proof that one exists. skip_if_present
// leaves a recorded MAC alone; without it the chip is asked again, which restores a MAC missing
// there.
HAL_BRX_NODISCARD uint8_t hal_brx_router_mac_install(hal_brx_backend *backend, const uint8_t *mac, uint32_t bridge_id, uint16_t vlan,
                                   kq_router_interface_t rif, uint32_t evict, uint8_t skip_if_present)
{
    if (mac_is_zero(mac))
        return 1;
    char text[18];
    if (group_mac(mac)) {
        HAL_BRX_ERR("ERR invalid router mac %s l3_intf_id %u bridge_id %u vlan %u ", mac_str(mac, text), rif, bridge_id,
                    vlan);
        return 1;
    }
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return 0;
    if (skip_if_present && hal_brx_router_mac_find(backend, mac, vlan, bridge_id))
        return 1;
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_router_mac_entry, 1);
    e->bridge_id = bridge_id;
    e->vlan = vlan;
    std::memcpy(e->mac, mac, 6);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "mac %s bridge_id %u vlan %u l3_intf_id %u", mac_str(mac, text), bridge_id,
                   vlan, rif);
    // Each time the chip is out of room, hal_brx_brmac_bump is called with a count that doubles
    // before the next attempt. An evict of 1 gives 1, 2, 4 and so on, and an evict of 3 gives 3,
    // 6, 12. An evict of 0 is raised to 1, since doubling 0 would never grow. Any status other
    // than lack of resources ends the loop.
    uint32_t count = evict ? evict : 1;
    kq_status_t st = KQ_STATUS_ERROR;
    for (int attempt = 0; attempt < 6; ++attempt) {
        st = kq_api_router_interface_mac_set(brx_handle, KQ_ACCESS_CMD_ADD, rif, mac, 1);
        HAL_BRX_SDK_TRACE(router_interface_mac_set, KQ_ACCESS_CMD_ADD, st);
        if (st == KQ_STATUS_ENTRY_ALREADY_EXISTS)
            st = KQ_STATUS_SUCCESS;
        if (st != KQ_STATUS_NO_RESOURCES)
            break;
        hal_brx_brmac_bump(backend, bridge_id, vlan, count);
        count *= 2;
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed for l3_intf_id %d mac %s bridge_id %u vlan %u  : %s", rif, mac_str(mac, text),
                    bridge_id, vlan, kq_status_str(st));
        std::free(e);
        return 0;
    }
    // An entry already in the table is installed again but counted once,
    // or the count would grow until learning is refused for phantom MACs.
    if (hash_table_add(data->router_mac_ht, e, sizeof *e, e) != 1)
        std::free(e);
    else
        ++router_mac_count;
    return 1;
}

void hal_brx_router_mac_uninstall(hal_brx_backend *backend, const uint8_t *mac, uint32_t bridge_id, uint16_t vlan,
                                  kq_router_interface_t rif)
{
    if (mac_is_zero(mac))
        return;
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return;
    hal_brx_router_mac_entry key{};
    key.bridge_id = bridge_id;
    key.vlan = vlan;
    std::memcpy(key.mac, mac, 6);
    // A MAC that has no entry is left alone, so this can be called for addresses that were never
    // installed. The entry goes from the table even if the chip then refuses the delete; that is
    // only logged, as the function has no result to report.
    hal_brx_router_mac_entry *e = take<hal_brx_router_mac_entry>(data->router_mac_ht, &key, sizeof key);
    if (!e)
        return;
    char text[18];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3_VERBOSE, "mac %s vlan :%u bridge_id %d l3_intf_id %u", mac_str(mac, text), vlan,
                   bridge_id, rif);
    const kq_status_t st = kq_api_router_interface_mac_set(brx_handle, KQ_ACCESS_CMD_DELETE, rif, mac, 1);
    HAL_BRX_SDK_TRACE(router_interface_mac_set, KQ_ACCESS_CMD_DELETE, st);
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
        HAL_BRX_ERR("ERR failed for l3_intf_id %d mac %s vlan :%u bridge_id  %d: %s", rif, mac_str(mac, text), vlan,
                    bridge_id, kq_status_str(st));
    std::free(e);
    // The test keeps the unsigned count from wrapping below zero.
    if (router_mac_count)
        --router_mac_count;
}

// ---- virtual MACs ------------------------------------------------------------

namespace {
// What the two walks below need for each MAC. own says that the set being walked is the
// interface's own, which decides whether values are copied or freed; count is the starting evict
// value for installs; all makes a delete drop the MACs from the own set as well.
struct vmac_walk {
    hal_brx_backend *backend;
    hal_brx_if_t *ifp;
    uint32_t count;
    bool own;
    uint8_t all;
};
} // namespace

// Installs a set of virtual MACs and merges it into the interface's own set. Passing the own set
// merely installs it again, which is what a re-created RIF needs. For a foreign set each address
// is copied, so the caller keeps ownership of its table. The forwarding state argument is not
// used.
void vmacs_add(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t, hash_table_t *vmacs)
{
    if (!ifp || !vmacs || hash_table_count(vmacs) == 0)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "bridge_id %u vlan %u vrid %u num_vmacs %u vmacs %p ifp->s.vmacs %p",
                   ifp->hal_if.bridge_id, ifp_mac_vlan(ifp), ifp->hal_if.tableid,
                   static_cast<uint32_t>(hash_table_count(vmacs)), static_cast<void *>(vmacs),
                   static_cast<void *>(ifp->hal_if.vmacs));
    if (!ifp->hal_if.vmacs)
        ifp->hal_if.vmacs = hash_table_alloc(2);
    // The size of the set becomes the evict value, so the first request for room is for as many
    // addresses as are being added, not one at a time.
    vmac_walk w{backend, ifp, static_cast<uint32_t>(hash_table_count(vmacs)), vmacs == ifp->hal_if.vmacs, 0};
    hash_table_foreach_key(
        vmacs,
        [](const void *key, size_t, void *, void *arg) {
            auto *w = static_cast<vmac_walk *>(arg);
            const auto *mac = static_cast<const uint8_t *>(key);
            // Without a RIF the set is only kept, for the RIF to come.
            if (w->ifp->l3_intf_id != invalid_rif())
                hal_brx::dropped(hal_brx_router_mac_install(w->backend, mac, w->ifp->hal_if.bridge_id, ifp_mac_vlan(w->ifp),
                                           w->ifp->l3_intf_id, w->count, 0), hal_brx::why::logged);
            if (!w->own) {
                auto *copy = static_cast<uint8_t *>(HAL_BRX_CALLOC(1, 6));
                std::memcpy(copy, mac, 6);
                if (hash_table_add(w->ifp->hal_if.vmacs, copy, 6, copy) != 1)
                    std::free(copy);
            }
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
}

// Takes a set of virtual MACs off the chip. The own set is kept when all is 0, so it can be
// installed again later, and is emptied and freed when all is set. A foreign set is consumed
// whatever all says: each address is also removed from the own set, and the caller is left with an
// empty table.
void vmacs_del(hal_brx_backend *backend, hal_brx_if_t *ifp, hash_table_t *vmacs, uint8_t all)
{
    if (!ifp || !vmacs || hash_table_count(vmacs) == 0)
        return;
    HAL_BRX_DBG_ON(
        HAL_BRX_LOG_L3, " vlan %u vrid %u num_vmacs %u vmacs %p ifp->s.vmacs %p bridge_id %u old bridge_id %u",
        ifp_mac_vlan(ifp), ifp->hal_if.tableid, static_cast<uint32_t>(hash_table_count(vmacs)),
        static_cast<void *>(vmacs), static_cast<void *>(ifp->hal_if.vmacs), ifp->hal_if.bridge_id, ifp->prev_bridge_id);
    vmac_walk w{backend, ifp, 0, vmacs == ifp->hal_if.vmacs, all};
    hash_table_foreach_key(
        vmacs,
        [](const void *key, size_t, void *value, void *arg) {
            auto *w = static_cast<vmac_walk *>(arg);
            const auto *mac = static_cast<const uint8_t *>(key);
            if (w->ifp->l3_intf_id != invalid_rif())
                hal_brx_router_mac_uninstall(w->backend, mac, w->ifp->hal_if.bridge_id, ifp_mac_vlan(w->ifp),
                                             w->ifp->l3_intf_id);
            if (w->own) {
                if (!w->all)
                    return HASH_TABLE_WALK_CONTINUE;
                std::free(value);
                return HASH_TABLE_WALK_REMOVE;
            }
            void *mine = nullptr;
            // The own copy is freed unless it is the very same allocation as the caller's value,
            // which is freed just below; without the comparison that memory would be freed twice.
            if (w->ifp->hal_if.vmacs && hash_table_delete(w->ifp->hal_if.vmacs, mac, 6, &mine) == 1 && mine != value)
                std::free(mine);
            std::free(value);
            return HASH_TABLE_WALK_REMOVE;
        },
        &w);
}

HAL_BRX_NODISCARD uint8_t hal_brx_add_or_update_vmacs(hal_brx_backend *backend, const hal_if_key *key, hash_table_t *add,
                                    hash_table_t *del)
{
    hal_brx_if_t *ifp = key ? hal_brx_ifp_get(backend, key) : nullptr;
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s Interface does not exists vmacs update Failed", __func__);
        return 0;
    }
    char text[256];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s bridge_id %d table_id %u fwd_state %s mtu %u vmacs (add: %u, del: %u)\n",
                   key_str(key, text), ifp->hal_if.bridge_id, ifp->hal_if.tableid, fwd_state_str(ifp->hal_if.fwd_state),
                   ifp->hal_if.mtu, add ? static_cast<uint32_t>(hash_table_count(add)) : 0u,
                   del ? static_cast<uint32_t>(hash_table_count(del)) : 0u);
    // Deletions come first, so an address in both sets ends up installed. The middle call puts the
    // remaining own addresses on the chip again, and the last adds the new ones. Addresses the
    // chip refuses do not fail the call; they stay in the set and are tried again by the next
    // update.
    vmacs_del(backend, ifp, del, 1);
    vmacs_add(backend, ifp, ifp->hal_if.fwd_state, ifp->hal_if.vmacs);
    vmacs_add(backend, ifp, ifp->hal_if.fwd_state, add);
    return 1;
}

// ---- DVNI ----------------------------------------------------------------------

void hal_brx_add_dvni_rif_fid_pending(hal_brx_backend *backend, uint16_t vfid, kq_router_interface_t rif,
                                      uint16_t vrid, const uint8_t *mac)
{
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data)
        return;
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_dvni_pending_entry, 1);
    e->vfid = vfid;
    e->rif = rif;
    e->vrid = vrid;
    if (mac)
        std::memcpy(e->mac, mac, 6);
    if (hash_table_add(data->dvni_pending_ht, &e->rif, sizeof e->rif, e) != 1) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Duplicate info found, dvni pending: fid %u rif %u vrid %u", vfid, rif, vrid);
        std::free(e);
    }
}

// Builds a downstream VNI in order: a FID, its learning mode, a RIF on top of it and last the
// mapping from FID to VNI. The results are written into dvni, and hal_brx_delete_dvni depends on
// them later, so the caller must keep that record unchanged.
HAL_BRX_NODISCARD uint8_t hal_brx_create_dvni(hal_brx_backend *backend, hal_dvni *dvni)
{
    if (!dvni)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "DVNI: create for vni %d", dvni->vni);
    uint16_t vfid = 0;
    if (hal_brx_fid_alloc(backend, &vfid) != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR DVNI: FID allocation failed for vni %d", dvni->vni);
        return 0;
    }
    dvni->vfid = vfid;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "DVNI: created FID %d for vni %d", vfid, dvni->vni);
    const kq_status_t learn = hal_brx_fdb_fid_learn_mode_set_for_vfid(backend, 0, vfid, 2);
    // Not fatal: a refused learning mode is logged and the creation goes on.
    if (learn != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR DVNI: FID %d learn mode set failed for vni %d: %s", vfid, dvni->vni, kq_status_str(learn));
    kq_router_interface_t rif = invalid_rif();
    const kq_status_t st = hal_brx_rif_alloc(backend, vfid, &rif, dvni->mac, dvni->tableid);
    if (st != KQ_STATUS_SUCCESS || rif == invalid_rif()) {
        // A vFID without its RIF serves nothing: give it back.
        HAL_BRX_ERR("ERR DVNI: RIF creation failed for vni %d (FID %d): %s", dvni->vni, vfid, kq_status_str(st));
        hal_brx::dropped(hal_brx_fid_dealloc(backend, vfid), hal_brx::why::logged);
        dvni->vfid = 0;
        dvni->rif = invalid_rif();
        return 0;
    }
    dvni->rif = rif;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "DVNI: created RIF %d for vni %d (FID %d)", rif, dvni->vni, vfid);
    hal_brx_fid_vni_map(backend, vfid, dvni->vni);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "DVNI: fid-to-vni map created for FID %d vni %d", vfid, dvni->vni);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_delete_dvni(hal_brx_backend *backend, hal_dvni *dvni)
{
    if (!dvni)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "DVNI: delete for vni %d fid %d rif %d", dvni->vni, dvni->vfid, dvni->rif);
    hal_brx_fid_vni_unmap(backend, dvni->vfid, dvni->vni);
    uint32_t vrid = 0;
    // Only table 0 may fall back to the default router when its look-up fails. The router is
    // needed because the neighbours are deleted by RIF and router together.
    if (!hal_brx_get_vrid(backend, dvni->tableid, &vrid) && dvni->tableid == 0)
        vrid = hal_brx_default_vrid(backend);
    hal_brx::l3::intf_delete_prep(backend, dvni->rif, vrid);
    const kq_status_t st = hal_brx_rif_cleanup(backend, dvni->vfid, dvni->rif, dvni->mac, dvni->tableid);
    if (st == KQ_STATUS_SUCCESS) {
        // The FID is given back only after the RIF on it is gone; a RIF still in use keeps its
        // FID.
        hal_brx::dropped(hal_brx_fid_dealloc(backend, dvni->vfid), hal_brx::why::logged);
        return 1;
    }
    // In use: the pending entry retries it; the vFID stays with the RIF.
    return st == KQ_STATUS_RESOURCE_IN_USE ? 1 : 0;
}

// ---- daemon queries ---------------------------------------------------------------

uint32_t hal_brx_get_l3_intf_state(hal_brx_backend *backend, const hal_if_key *key)
{
    if (!hal_brx::data_of<HAL_BRX_MODULE_L3>())
        return 0;
    char text[256];
    hal_brx_if_t *ifp = key ? hal_brx_ifp_get(backend, key) : nullptr;
    if (!ifp) {
        HAL_BRX_INFO("cannot find brx ifp for %s", key ? key_str(key, text) : "null");
        return 0;
    }
    if (ifp->l3_intf_id == invalid_rif()) {
        HAL_BRX_INFO("invalid rif for %s", key_str(key, text));
        return 0;
    }
    return hal_brx_l3_intf_del_pending_get(backend, ifp->l3_intf_id) ? 2 : 1;
}

// Prints one line per live RIF; those pending delete are not listed. A router with no table found
// shows table 0, and a RIF whose port cannot be named gets an empty last column.
void hal_brx_l3_intf_dump_all(hal_brx_backend *backend, zof_out *out)
{
    hal_brx_l3_module_data *data = data_or_log(backend);
    if (!data || !out)
        return;
    zof_printf(out, "RIF    vrid  table_id   created for\n");
    struct dump {
        hal_brx_backend *backend;
        zof_out *out;
    } d{backend, out};
    hash_table_foreach(
        data->rif_ht,
        [](void *value, void *arg) {
            auto *d = static_cast<dump *>(arg);
            const auto *e = static_cast<const hal_brx_rif_entry *>(value);
            uint32_t table_id = 0;
            hal_brx::dropped(hal_brx_get_tableid(d->backend, e->key.vrid, &table_id), hal_brx::why::read_changes_nothing);
            // Large enough for the longest text: 36 fixed characters of the adaptive-routing form,
            // up to 255 from the key and the terminator make 292.
            char what[320] = "";
            char key_text[256];
            const kq_router_interface_param_t &p = e->key.param;
            switch (p.type) {
            case KQ_ROUTER_IF_TYPE_VLAN:
                std::snprintf(what, sizeof what, "vlan %u", p.ifc.vlan.vlan);
                break;
            case KQ_ROUTER_IF_TYPE_PORT_VLAN: {
                hal_if_key k{};
                if (hal_brx_lid_to_if_key(d->backend, p.ifc.port_vlan.port, 0, &k))
                    hal_brx_if_key_to_ifname(&k, what, sizeof what);
                break;
            }
            case KQ_ROUTER_IF_TYPE_VPORT:
            case KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING: {
                const hal_brx_if_vport_entry *v = hal_brx_vport_find_by_vport_lid(d->backend, p.ifc.vport.vport);
                hal_if_key k{};
                const bool ar = p.type == KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING;
                // The VLAN is used for the name only when it differs from the internal one. A
                // vport with vlan 100 and int_vid 3001 is named with 100; when both are 3001, or
                // for adaptive routing, 0 is passed.
                const uint16_t vlan = ar || !v || v->vlan == v->int_vid ? 0 : v->vlan;
                if (v && hal_brx_lid_to_if_key(d->backend, v->lid, vlan, &k))
                    std::snprintf(what, sizeof what, ar ? "adaptive-routing vport 0x%08x (%s)" : "vport 0x%08x (%s)",
                                  p.ifc.vport.vport, hal_brx_if_key_to_str(&k, key_text, sizeof key_text));
                break;
            }
            default:
                break;
            }
            zof_printf(d->out, "%-5u  %-4u  %-4u       %-s\n", e->id, e->key.vrid, table_id, what);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &d);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_add_or_update_vmacs);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_intf_dump_all);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_set_table_id);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_intf_state_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_create_dvni);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_delete_dvni);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_l3_intf_state);
