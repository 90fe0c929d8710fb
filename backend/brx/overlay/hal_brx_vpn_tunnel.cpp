// The NVE tunnel: its attribute record, creation with the first logical VPN,
// source-IP moves, TTL, decapsulation VLAN tag mode and reserved-bits mode,
// and destruction with the last logical VPN.
#include "hal_brx_vpn_tunnel.h"
#include "core/hal_brx_status.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "hal_brx_backend_slots_ln.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3mc.h"
#include "hal_brx_ln.h"
#include "hal_brx_logical_vpn.h"
#include "port/hal_brx_port_storm.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_start_mode.h"
#include "hal_brx_vpn_decap.h"
#include "hal_brx_vpn_flood.h"
#include "hal_brx_vpn_leftover.h"
#include "hal_brx_vpn_map.h"
#include "hal_brx_vpn_options.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

// Keeps one chip tunnel shared by many VNIs, with a reference table deciding its lifetime.
// hal_brx_vpn_tunnel_set finds or creates the entry and files the VNI in ln_user_ht, plus
// underlay_sip_user_ht when its source address is the tunnel's; hal_brx_vpn_tunnel_unset takes it
// out, and an empty ln_user_ht leads to tunnel_destroy. Every VNI carries a copy of the chip's
// attribute record: an edit starts from one copy, goes to the chip, and reaches the copies after
// the chip accepted it. hal_brx_vpn_tunnel_set does not assign lvpn->tunnel, which the later
// updates read to reach the entry.
uint32_t hal_brx_nve_tunnel_id;
HAL_BRX_RESET_TO_START(hal_brx_nve_tunnel_id);

namespace {

time_t create_failed_collected;
HAL_BRX_RESET_TO_START(create_failed_collected);
time_t delete_failed_collected;
HAL_BRX_RESET_TO_START(delete_failed_collected);

// Asks for the module data only when the VPN engine exists, so callers must expect NULL and check
// it before touching the tunnel tables.
hal_brx_vpn_module_data *vpn_data(hal_brx_backend *backend)
{
    return hal_brx_vpn_engine_get(backend) ? hal_brx_vpn_module_data_get(backend) : nullptr;
}

// Returns buf itself so the call can sit inside a log argument list. Two addresses in one message
// therefore need two buffers.
const char *ip_text(const kq_ip_addr_t &a, char *buf)
{
    hw_ip_addr_to_str(&a, buf);
    return buf;
}

// Create, edit and destroy all pass through here, so each one is traced with its status. A create
// writes the new id through id; edit and destroy read the tunnel to act on from it, and destroy
// takes no attributes.
HAL_BRX_NODISCARD kq_status_t tunnel_sdk_set(kq_access_cmd_t cmd, const kq_tunnel_attribute_t *attr, uint32_t *id)
{
    const kq_status_t st = kq_api_tunnel_set(brx_handle, cmd, attr, id);
    HAL_BRX_SDK_TRACE(tunnel_set, cmd, st);
    return st;
}

int free_value(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// A table walk hands its callback a single pointer, so the backend and the tunnel travel together
// in this.
struct destroy_ctx {
    hal_brx_backend *backend;
    hal_brx_vpn_tunnel_entry *tunnel;
};

// Every map left on a destroyed tunnel goes with its counters, whichever
// logical VPN is the last to leave.
int free_map(void *value, void *arg)
{
    auto *ctx = static_cast<destroy_ctx *>(arg);
    auto *map = static_cast<hal_brx_vpn_map_entry *>(value);
    // The counter is released first, while map is still there to name it; the next call gives the
    // map up.
    hal_brx_vpn_map_counter_unset(ctx->backend, ctx->tunnel, map);
    __hal_brx_vpn_map_free(ctx->backend, ctx->tunnel, map);
    return HASH_TABLE_WALK_REMOVE;
}

// The walk's verdict comes from the called function. tunnel_destroy treats an entry still present
// after the walk as fatal, so that function has to answer with removal.
int remove_isolation(void *value, void *arg)
{
    auto *ctx = static_cast<destroy_ctx *>(arg);
    return hal_brx_ln_remove_isolation(ctx->backend, static_cast<uint32_t *>(value), ctx->tunnel);
}

// Tears down a finished tunnel or a half-made one from a failed hal_brx_vpn_tunnel_set, which is
// why the optional parts are tested before use. No source-address user and no next hop may remain,
// or the process stops with a fatal error. t is freed at the end, whether or not the chip agreed
// to the destroy.
void tunnel_destroy(hal_brx_backend *backend, hal_brx_vpn_module_data *d, hal_brx_vpn_tunnel_entry *t)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "tunnel_id 0x%x", t->tunnel_id);
    if (hash_table_count(t->underlay_sip_user_ht) != 0)
        hal_brx_module_fatal("hash_table_count(tunnel_entry->underlay_sip_user_ht) == 0", __FILE__, __LINE__);
    hash_table_free(t->underlay_sip_user_ht);
    hash_table_free(t->ln_user_ht);
    hash_table_delete(d->tunnel_key_ht, &t->key, sizeof t->key, nullptr);
    destroy_ctx ctx{backend, t};
    hash_table_foreach(t->map_ht, free_map, &ctx);
    hash_table_free(t->map_ht);
    if (hash_table_count(t->nexthop_ht) != 0)
        hal_brx_module_fatal("hash_table_count(tunnel_entry->nexthop_ht) == 0", __FILE__, __LINE__);
    hash_table_free(t->nexthop_ht);
    // hal_brx_vpn_tunnel_set does not allocate this table or mdb_ref_ht, so both are NULL on a
    // tunnel where nothing has needed them.
    if (t->isolate_ht) {
        hash_table_foreach(t->isolate_ht, remove_isolation, &ctx);
        if (hash_table_count(t->isolate_ht) != 0)
            hal_brx_module_fatal("hash_table_count(tunnel_entry->isolate_ht) == 0", __FILE__, __LINE__);
        hash_table_free(t->isolate_ht);
    }
    // The values are plain heap blocks owned by the table, so they are freed before the table
    // itself.
    if (t->mdb_ref_ht) {
        hash_table_foreach(t->mdb_ref_ht, free_value, nullptr);
        hash_table_free(t->mdb_ref_ht);
    }
    // An id of 0 means the chip never made the tunnel: there is nothing to destroy there and no
    // entry in the id table.
    if (t->tunnel_id) {
        // Multicast state tied to the tunnel is dropped before the destroy call, and a failure
        // here does not stop the teardown.
        hal_brx::dropped(hal_brx_l3mc_del_from_tunnel_unset(backend, t->tunnel_id), hal_brx::why::logged);
        // The id serves as the table key, so the entry is removed before the chip call receives a
        // pointer to that same field.
        hash_table_delete(d->tunnel_id_ht, &t->tunnel_id, sizeof t->tunnel_id, nullptr);
        const kq_status_t st = tunnel_sdk_set(KQ_ACCESS_CMD_DESTROY, nullptr, &t->tunnel_id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR vxlan tunnel_id 0x%x deletion failed: %s", t->tunnel_id, kq_status_str(st));
            hal_brx_debug_collect(&delete_failed_collected, "vpnd", nullptr);
            // The entry is freed below even though the chip still has the tunnel, so the id is
            // handed to the leftover list; otherwise no record of that chip object would remain
            // here.
            hal_brx_vpn_leftover left{};
            left.kind = HAL_BRX_VPN_LEFTOVER_TUNNEL;
            left.tunnel_id = t->tunnel_id;
            hal_brx_vpn_leftover_keep(backend, &left);
        }
    }
    // Gives back the reference taken during creation. The port is NULL when creation failed before
    // obtaining one.
    if (t->vpn_port)
        hal_brx_vpn_port_put(backend, t->vpn_port);
    std::free(t);
}

// The tunnel is one object in the chip: once an edit made from one VNI's
// copy was taken, every VNI's copy is that record, so the next edit, from
// whichever copy, changes only what it means to change.
void copies_follow(hal_brx_vpn_tunnel_entry *t, const kq_tunnel_attribute_t &attr)
{
    hash_table_foreach(
        t->ln_user_ht,
        [](void *v, void *arg) -> int {
            static_cast<hal_brx_logical_vpn *>(v)->tunnel_attr = *static_cast<const kq_tunnel_attribute_t *>(arg);
            return HASH_TABLE_WALK_CONTINUE;
        },
        const_cast<kq_tunnel_attribute_t *>(&attr));
}

// The record of a VNI already on the tunnel (what the chip holds), or NULL.
const kq_tunnel_attribute_t *user_copy(const hal_brx_vpn_tunnel_entry *t)
{
    const kq_tunnel_attribute_t *found = nullptr;
    // The walk stops at the first VNI, since the copies are kept alike and one serves as well as
    // another. On a tunnel without users found stays NULL.
    hash_table_foreach(
        t->ln_user_ht,
        [](void *v, void *arg) -> int {
            *static_cast<const kq_tunnel_attribute_t **>(arg) = &static_cast<hal_brx_logical_vpn *>(v)->tunnel_attr;
            return HASH_TABLE_WALK_STOP;
        },
        &found);
    return found;
}

} // namespace

extern "C" {

// Never fails: an ethertype other than the two known ones falls back to 0. For example 0x88a8
// gives 2, while 0x8100 and 0x9100 both give 0, the latter with a debug line.
uint32_t hal_brx_convert_ethertype_to_kq_vlan_tag_mode(uint32_t ethertype)
{
    if (ethertype == 0x8100)
        return 0;
    if (ethertype == 0x88a8)
        return 2;
    HAL_BRX_DBG("Invalid ethertype 0x%x, setting 802.1Q vlan tag mode in nve decap attributes", ethertype);
    return 0;
}

// The anycast address counts as set when at least one of its 16 bytes is nonzero, whatever the
// address family. It then wins over the local address.
void hal_brx_vpn_lvpn_sip_get(const hal_brx_logical_vpn *lvpn, kq_ip_addr_t *out)
{
    static constexpr uint8_t zero[16] = {};
    const bool anycast = std::memcmp(lvpn->anycast_ip, zero, sizeof zero) != 0;
    hal_ip_addr_to_hw(lvpn->address_family, anycast ? lvpn->anycast_ip : lvpn->local_ip, out);
}

// For IPv4 just the first 4 bytes count, so leftover bytes in the rest of the address storage
// cannot make two equal addresses look different.
bool hal_brx_vpn_sip_equal(const kq_ip_addr_t *a, const kq_ip_addr_t *b)
{
    if (a->version != b->version)
        return false;
    const size_t len = a->version == KQ_IP_VERSION_IPV4 ? 4 : 16;
    return std::memcmp(&a->addr, &b->addr, len) == 0;
}

// The source address comes from the tunnel entry and not from lvpn, so a VNI with another address
// still gets a record matching the shared tunnel. The VLAN tag mode is the one value taken from
// lvpn. Fields not assigned here stay zero.
void hal_brx_vpn_tunnel_attr_build(hal_brx_backend *, const hal_brx_vpn_tunnel_entry *t,
                                   const hal_brx_logical_vpn *lvpn, kq_tunnel_attribute_t *attr)
{
    *attr = kq_tunnel_attribute_t{};
    attr->type = t->key.type;
    attr->direction = t->key.direction;
    attr->encap_underlay_vrid = t->key.router_id;
    attr->encap_underlay_sip = t->underlay_sip;
    attr->decap_vlan_tag_mode = hal_brx_convert_ethertype_to_kq_vlan_tag_mode(lvpn->vlan_proto);
    attr->decap_reserved_bits_mode = enable_vxlan_reserved_fields_ignore;
    attr->nve_log_port = t->vpn_port ? t->vpn_port->port_logical_id : 0;
}

// Compares raw bytes, including any padding. The callers copy a record and alter fields in the
// copy, so a difference normally means a real change.
bool hal_brx_tunnel_attr_changed(const kq_tunnel_attribute_t *a, const kq_tunnel_attribute_t *b)
{
    return std::memcmp(a, b, sizeof *a) != 0;
}

// NULL means either no engine, which is logged, or no such tunnel, which is silent because
// hal_brx_vpn_tunnel_set uses that answer to decide on creation.
hal_brx_vpn_tunnel_entry *hal_brx_vpn_tunnel_find_by_key(hal_brx_backend *backend, const hal_brx_vpn_tunnel_key *key)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR vpn tunnel find failed, invalid vpn engine");
        return nullptr;
    }
    void *v = nullptr;
    if (!hash_table_find(d->tunnel_key_ht, key, sizeof *key, &v) || !v)
        return nullptr;
    auto *t = static_cast<hal_brx_vpn_tunnel_entry *>(v);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN_VERBOSE, "tunnel_id 0x%x", t->tunnel_id);
    return t;
}

hal_brx_vpn_tunnel_entry *hal_brx_vpn_tunnel_find_by_id(hal_brx_backend *backend, uint32_t tunnel_id)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR vpn tunnel find failed, invalid vpn engine");
        return nullptr;
    }
    void *v = nullptr;
    if (!hash_table_find(d->tunnel_id_ht, &tunnel_id, sizeof tunnel_id, &v) || !v)
        return nullptr;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN_VERBOSE, "tunnel_id 0x%x", tunnel_id);
    return static_cast<hal_brx_vpn_tunnel_entry *>(v);
}

// Derives the key the same way hal_brx_vpn_tunnel_set does, so it finds the tunnel a VNI of this
// type would join.
hal_brx_vpn_tunnel_entry *hal_brx_vpn_tunnel_find_by_type(hal_brx_backend *backend, uint32_t ln_type)
{
    hal_brx_vpn_tunnel_key key;
    hal_brx_vpn_tunnel_key_make(backend, ln_type, &key);
    return hal_brx_vpn_tunnel_find_by_key(backend, &key);
}

// Has two paths: an existing tunnel lends lvpn its record without a chip call, a missing one is
// built step by step and undone as a whole if a step fails. Both end by filing lvpn as a user. The
// tables store the lvpn pointer itself, so lvpn must stay valid until it leaves through
// hal_brx_vpn_tunnel_unset.
hal_brx_vpn_tunnel_entry *hal_brx_vpn_tunnel_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR vpn tunnel set failed, invalid vpn engine");
        return nullptr;
    }
    hal_brx_vpn_object_tick();
    hal_brx_vpn_tunnel_key key;
    hal_brx_vpn_tunnel_key_make(backend, lvpn->key.ln_type, &key);
    hal_brx_vpn_tunnel_entry *t = hal_brx_vpn_tunnel_find_by_key(backend, &key);
    if (t) {
        // A VNI joining takes the tunnel as it is in the chip: its own VLAN
        // protocol is programmed only when it asks for it.
        if (const kq_tunnel_attribute_t *held = user_copy(t))
            lvpn->tunnel_attr = *held;
        else
            hal_brx_vpn_tunnel_attr_build(backend, t, lvpn, &lvpn->tunnel_attr);
    } else {
        // The zeroed memory matters: tunnel_destroy relies on a zero id and NULL pointers to tell
        // which parts of a half-made tunnel exist, and the cleared TTL flag makes the first TTL
        // call take effect.
        t = HAL_BRX_CALLOC_OF(hal_brx_vpn_tunnel_entry, 1);
        t->key = key;
        t->ln_type = lvpn->key.ln_type;
        t->ln_user_ht = hash_table_alloc(4096);
        t->map_ht = hash_table_alloc(4096);
        t->nexthop_ht = hash_table_alloc(128);
        t->underlay_sip_user_ht = hash_table_alloc(4096);
        // The first VNI decides the tunnel's source address; later ones are compared with it.
        hal_brx_vpn_lvpn_sip_get(lvpn, &t->underlay_sip);
        bool ok = false;
        // Runs once; a break at a failed step leaves ok false and leads to the shared cleanup
        // below.
        do {
            hal_brx_vpn_port_entry port_key{HAL_BRX_VPN_PORT_MODE_NVE, 0, 0};
            // An existing NVE port gains a reference for this tunnel, which tunnel_destroy gives
            // back.
            t->vpn_port = hal_brx_vpn_port_find_by_key(backend, &port_key);
            if (t->vpn_port)
                ++t->vpn_port->ref_count;
            else
                t->vpn_port = hal_brx_vpn_port_alloc(backend, lvpn, &port_key);
            if (!t->vpn_port)
                break;
            if (key.type != KQ_TUNNEL_TYPE_NVE_VXLAN) {
                HAL_BRX_ERR("ERR unsupported type %u", key.type);
                break;
            }
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vxlan decap vlan proto: %x", lvpn->vlan_proto);
            kq_tunnel_attribute_t attr;
            hal_brx_vpn_tunnel_attr_build(backend, t, lvpn, &attr);
            const kq_status_t st = tunnel_sdk_set(KQ_ACCESS_CMD_CREATE, &attr, &t->tunnel_id);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR vxlan-tunnel creation failed: %s", kq_status_str(st));
                // Cleared so that the cleanup does not ask the chip to destroy a tunnel it never
                // created.
                t->tunnel_id = 0;
                hal_brx_debug_collect(&create_failed_collected, "vpnc", nullptr);
                break;
            }
            lvpn->tunnel_attr = attr;
            if (!t->tunnel_id)
                hal_brx_module_fatal("tunnel_entry->tunnel_id && (tunnel_entry->tunnel_id != ((kq_tunnel_id_t)0))",
                                     __FILE__, __LINE__);
            // Published before the hash and learning steps, so it keeps this id even if one of
            // them fails and the tunnel is destroyed again.
            hal_brx_nve_tunnel_id = t->tunnel_id;
            kq_tunnel_hash_data_t hash{};
            hash.hash_field_type = 1;
            hash.hash_cmd = 2;
            const kq_status_t hst = kq_api_tunnel_hash_set(brx_handle, t->tunnel_id, &hash);
            // The chip tunnel exists by now, so breaking out here makes the cleanup destroy it
            // through its nonzero id.
            if (hst != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR tunnel_id 0x%x hash set failed: %s", t->tunnel_id, kq_status_str(hst));
                break;
            }
            // Learning on the NVE port refused: the tunnel goes like any
            // half-made one and its VNI's set answers failure, so the set sent
            // again makes the tunnel and its learn setting afresh (a later VNI
            // that finds the tunnel would never set it).
            if (!hal_brx_port_learn_set(backend, t->vpn_port->port_logical_id,
                                        lvpn->flags & HAL_BRX_LVPN_LEARN ? 1 : 0))
                break;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "tunnel_id 0x%x", t->tunnel_id);
            // Filed after the chip setup has succeeded, so a lookup by key cannot return a tunnel
            // whose setup is still under way.
            if (!hash_table_add(d->tunnel_key_ht, &t->key, sizeof t->key, t)) {
                HAL_BRX_ERR("ERR unexpected duplicate key for tunnel_id 0x%x", t->tunnel_id);
                break;
            }
            if (!hash_table_add(d->tunnel_id_ht, &t->tunnel_id, sizeof t->tunnel_id, t)) {
                HAL_BRX_ERR("ERR unexpected duplicate ID for tunnel_id 0x%x", t->tunnel_id);
                break;
            }
            ok = true;
        } while (false);
        if (!ok) {
            // lvpn has not been filed in ln_user_ht yet, so the table is empty and this call goes
            // straight on to tunnel_destroy.
            hal_brx_vpn_tunnel_unset(backend, lvpn, t);
            return nullptr;
        }
    }
    kq_ip_addr_t sip;
    hal_brx_vpn_lvpn_sip_get(lvpn, &sip);
    // A VNI whose address differs still joins, but is left out of the source-address users. With
    // the tunnel at address A, a VNI using B ends up in ln_user_ht alone, and the tunnel stays at
    // A until hal_brx_vpn_tunnel_sip_set moves it.
    if (hal_brx_vpn_sip_equal(&sip, &t->underlay_sip)) {
        if (!hash_table_add(t->underlay_sip_user_ht, &lvpn->key, sizeof lvpn->key, lvpn))
            HAL_BRX_ERR("ERR unexpected duplicate ln_type %u ln_key %u", lvpn->key.ln_type, lvpn->key.ln_key);
    } else {
        char a[64], b[64];
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "new local_ip %s conflicts with existing tunnel sip %s", ip_text(sip, a),
                       ip_text(t->underlay_sip, b));
    }
    // This membership, not the source-address one, keeps the tunnel alive.
    if (!hash_table_add(t->ln_user_ht, &lvpn->key, sizeof lvpn->key, lvpn)) {
        HAL_BRX_ERR("ERR unexpected duplicate ln_type %u ln_key %u", lvpn->key.ln_type, lvpn->key.ln_key);
        return nullptr;
    }
    return t;
}

// When the address already matches, this just files lvpn as a source-address user. Otherwise it
// edits the shared tunnel, which moves it for every VNI on it. After a refused move the caller
// must look at lvpn->tunnel again, since it may have been cleared.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_sip_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    hal_brx_vpn_object_tick();
    hal_brx_vpn_tunnel_entry *t = lvpn ? lvpn->tunnel : nullptr;
    if (!t)
        return 1;
    if (!t->vpn_port)
        hal_brx_module_fatal("vpn_port", __FILE__, __LINE__);
    kq_ip_addr_t sip;
    hal_brx_vpn_lvpn_sip_get(lvpn, &sip);
    char text[64];
    if (hal_brx_vpn_sip_equal(&sip, &t->underlay_sip)) {
        // A failed add means lvpn was already filed, which is normal when the same address is sent
        // twice, hence a debug line and success.
        if (!hash_table_add(t->underlay_sip_user_ht, &lvpn->key, sizeof lvpn->key, lvpn))
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "tunnel add failed, already present, ln_type %u ln_key %u sip %s",
                           lvpn->key.ln_type, lvpn->key.ln_key, ip_text(sip, text));
        return 1;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vpn_tunnel_sip_set: sip changed");
    // Taken out first and filed again after the chip has accepted the new address.
    hash_table_delete(t->underlay_sip_user_ht, &lvpn->key, sizeof lvpn->key, nullptr);
    hal_brx_vpn_tunnel_key key;
    hal_brx_vpn_tunnel_key_make(backend, lvpn->key.ln_type, &key);
    bool moved = false;
    if (key.type != KQ_TUNNEL_TYPE_NVE_VXLAN) {
        HAL_BRX_ERR("ERR unsupported type %u", key.type);
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vxlan decap vlan proto: %x", lvpn->vlan_proto);
        // The tunnel moves only once the chip took the new address; the
        // record is the chip's (lvpn's copy) with only the address changed,
        // so what other VNIs set on the shared tunnel stays.
        kq_tunnel_attribute_t attr = lvpn->tunnel_attr;
        attr.encap_underlay_sip = sip;
        hal_brx_print_tunnel_attributes(&lvpn->tunnel_attr, nullptr);
        hal_brx_print_tunnel_attributes(&attr, nullptr);
        const kq_status_t st = tunnel_sdk_set(KQ_ACCESS_CMD_EDIT, &attr, &t->tunnel_id);
        if (st == KQ_STATUS_SUCCESS) {
            // The entry's address changes along with the copies, so VNIs joining later are
            // compared with what the chip now uses.
            t->underlay_sip = sip;
            lvpn->tunnel_attr = attr;
            copies_follow(t, attr);
            if (!hash_table_add(t->underlay_sip_user_ht, &lvpn->key, sizeof lvpn->key, lvpn))
                HAL_BRX_ERR("ERR tunnel add failed, ln_type %u ln_key %u local_ip %s", lvpn->key.ln_type,
                            lvpn->key.ln_key, ip_text(sip, text));
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "ln_type %u ln_key %u local_ip %s", lvpn->key.ln_type, lvpn->key.ln_key,
                           ip_text(sip, text));
            moved = true;
        } else {
            HAL_BRX_ERR("ERR Tunnel Update Failed for ln_type %u ln_key %u local_ip %s rv %s", lvpn->key.ln_type,
                        lvpn->key.ln_key, ip_text(attr.encap_underlay_sip, text), kq_status_str(st));
        }
    }
    if (moved)
        return 1;
    // While the chip keeps the VNI's flood group bound, the VNI stays on the
    // tunnel whole (the refusal counted as a kept teardown): the move sent
    // again moves it.
    if (!hal_brx_vpn_flood_group_unbind_kept(backend, lvpn))
        return 0;
    // lvpn leaves the tunnel with what it holds there: its next hops, its
    // VNI map (admin_vid kept) and its decapsulation users, so nothing of a
    // tunnel-less VNI stays behind and, as the last user, it can destroy the
    // tunnel (the chip refuses while a rule names it).
    hal_brx_logical_vpn_nexthop_cleanup(backend, lvpn);
    __hal_brx_vpn_map_oper_unset(backend, lvpn, 1);
    hal_brx_vpn_decap_users_release(backend, lvpn);
    // Must come last: if lvpn is the final user this destroys the tunnel, and tunnel_destroy is
    // fatal while next hops remain. t may be freed on return.
    hal_brx_vpn_tunnel_unset(backend, lvpn, t);
    return 0;
}

// Also serves a VNI that was never filed, as after a failed creation, and accepts a NULL t, in
// which case it just clears lvpn->tunnel. The caller must not use t afterwards, because the last
// user frees it.
void hal_brx_vpn_tunnel_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, hal_brx_vpn_tunnel_entry *t)
{
    hal_brx_vpn_object_tick();
    if (t) {
        hash_table_delete(t->underlay_sip_user_ht, &lvpn->key, sizeof lvpn->key, nullptr);
        hash_table_delete(t->ln_user_ht, &lvpn->key, sizeof lvpn->key, nullptr);
        // Counts ln_user_ht because a VNI with a different source address is listed there and not
        // among the source-address users.
        if (hash_table_count(t->ln_user_ht) == 0) {
            hal_brx_vpn_module_data *d = vpn_data(backend);
            if (d)
                tunnel_destroy(backend, d, t);
        }
    }
    lvpn->tunnel = nullptr;
}

// Keeps the highest TTL asked for so far, because the VNIs share one tunnel. With 64 stored, a
// request for 32 yields 64 and returns without a chip call, while 128 is programmed and stored.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_ttl_set(hal_brx_backend *backend, hal_brx_vpn_tunnel_entry *t, uint8_t ttl)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR tunnel ttl set failed, invalid vpn engine");
        return 0;
    }
    if (!t)
        return 1;
    const uint8_t next = ttl > t->ttl ? ttl : t->ttl;
    // The flag separates a TTL never set from a stored 0: a first call with 0 equals the zeroed
    // field but must still go on.
    if ((t->flags & HAL_BRX_VPN_TUNNEL_TTL_SET) && next == t->ttl)
        return 1;
    kq_tunnel_ttl_data_t data{};
    data.direction = t->key.direction;
    // next is 0 only if no nonzero TTL has been asked for, now or before; that case selects the
    // other command.
    data.ttl_cmd = next ? 1 : 2;
    data.ttl = next;
    if (t->key.direction & KQ_TUNNEL_DIRECTION_ENCAP) {
        // The key's direction may carry more than the encapsulation bit, and the TTL is programmed
        // for encapsulation alone.
        data.direction = KQ_TUNNEL_DIRECTION_ENCAP;
        // A nonzero TTL always goes to the chip. A zero one goes there only if the engine has the
        // TTL copy flag; without it the chip is left alone and the call still counts as done.
        if (data.ttl_cmd == 1 || (d->flags & HAL_BRX_VPN_FLAG_TTL_COPY)) {
            const kq_status_t st = kq_api_tunnel_ttl_set(brx_handle, t->tunnel_id, &data);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR tunnel_id 0x%x ttl %u failed: %s", t->tunnel_id, next, kq_status_str(st));
                return 0;
            }
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "tunnel_id 0x%x ttl %u", t->tunnel_id, next);
    // Reached after the chip accepted the value or when no chip call was needed, so a refused TTL
    // is not remembered.
    t->ttl = next;
    t->flags |= HAL_BRX_VPN_TUNNEL_TTL_SET;
    return 1;
}

void hal_brx_vpn_tunnel_attr_update(hal_brx_backend *, hal_brx_logical_vpn *lvpn, uint32_t vlan_proto)
{
    if (!lvpn)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vxlan decap vlan proto: %x", vlan_proto);
    // Stored even without a tunnel, because hal_brx_vpn_tunnel_attr_build reads it if this VNI
    // later creates one.
    lvpn->vlan_proto = vlan_proto;
    if (!lvpn->tunnel)
        return;
    kq_tunnel_attribute_t attr = lvpn->tunnel_attr;
    attr.decap_vlan_tag_mode = hal_brx_convert_ethertype_to_kq_vlan_tag_mode(vlan_proto);
    attr.decap_egress_ethertype_set = 0;
    hal_brx_print_tunnel_attributes(&lvpn->tunnel_attr, nullptr);
    hal_brx_print_tunnel_attributes(&attr, nullptr);
    // Different protocols can map to the same mode: going from 0x8100 to an unknown ethertype
    // keeps 0, so no edit is sent if nothing else in the record differs.
    if (!hal_brx_tunnel_attr_changed(&attr, &lvpn->tunnel_attr))
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vxlan attributes changed for tunnel %d", lvpn->tunnel->tunnel_id);
    const kq_status_t st = tunnel_sdk_set(KQ_ACCESS_CMD_EDIT, &attr, &lvpn->tunnel->tunnel_id);
    // On refusal the copies keep the old mode although lvpn->vlan_proto is already new, so the
    // same call sent again still sees a difference and retries.
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR tunnel update failed: %s", kq_status_str(st));
        return;
    }
    lvpn->tunnel_attr = attr;
    copies_follow(lvpn->tunnel, attr);
}

// Walks every logical VPN but needs just one successful chip edit, since they share the tunnel;
// the remaining records are then brought in line in memory. The global setting that
// hal_brx_vpn_tunnel_attr_build reads is not changed here.
void hal_brx_vxlan_tunnel_rsvd_fields_ignore_attr_update(hal_brx_backend *backend, uint8_t value)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR vpn tunnel set failed, invalid vpn engine");
        return;
    }
    // ignore_updated turns 1 once the chip has taken the edit; unprogrammed collects the VNIs
    // visited before that moment.
    struct walk_ctx {
        uint8_t value;
        uint8_t ignore_updated;
        std::vector<hal_brx_logical_vpn *> unprogrammed;
    } ctx{value, 0, {}};
    hash_table_foreach(
        d->logical_vpn_key_ht,
        [](void *v, void *arg) -> int {
            auto *c = static_cast<walk_ctx *>(arg);
            auto *lvpn = static_cast<hal_brx_logical_vpn *>(v);
            kq_tunnel_attribute_t attr = lvpn->tunnel_attr;
            attr.decap_reserved_bits_mode = c->value;
            if (!hal_brx_tunnel_attr_changed(&attr, &lvpn->tunnel_attr))
                return HASH_TABLE_WALK_CONTINUE;
            // A VNI without a tunnel cannot carry the edit, and after a refusal the next VNI with
            // a tunnel tries again.
            if (!c->ignore_updated && lvpn->tunnel) {
                const kq_status_t st = tunnel_sdk_set(KQ_ACCESS_CMD_EDIT, &attr, &lvpn->tunnel->tunnel_id);
                if (st == KQ_STATUS_SUCCESS) {
                    c->ignore_updated = 1;
                    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN,
                                   "attr changed for tunnel 0x%0x ignore_updated:%d vxlan_rsvd_fields_ignore:%d",
                                   lvpn->tunnel->tunnel_id, c->ignore_updated, c->value);
                } else {
                    HAL_BRX_ERR("ERR tunnel update failed: %s", kq_status_str(st));
                }
            }
            // Example with three VNIs: the first has no tunnel, the second is refused, the third
            // is accepted. The first two wait in unprogrammed and are updated after the walk; the
            // third is updated here.
            if (c->ignore_updated)
                lvpn->tunnel_attr = attr;
            else
                c->unprogrammed.push_back(lvpn);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &ctx);
    // Records seen before the one edit that succeeded follow it too; when no
    // edit succeeded every record keeps the old mode, so a repeat tries again.
    if (ctx.ignore_updated)
        for (hal_brx_logical_vpn *lvpn : ctx.unprogrammed)
            lvpn->tunnel_attr.decap_reserved_bits_mode = value;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_vxlan_tunnel_rsvd_fields_ignore_attr_update);
