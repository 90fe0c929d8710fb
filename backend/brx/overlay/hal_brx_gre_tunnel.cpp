// GRE tunnels through the daemon's tunnel slots: a tunnel is an SDK IP-in-IP
// tunnel, the overlay loopback RIF of its ifindex and a decapsulation rule,
// entered in four indexes (logical key, SDK id, underlay address pair, and
// the rule by logical key).  One address pair belongs to one ifindex, also
// while that tunnel's deletion is pending; an unset whose addresses no
// longer match its ifindex's tunnel belongs to an older set and is skipped.
#include <arpa/inet.h>
#include "core/hal_brx_status.h"

#include <cstdlib>
#include <cstring>

#include <hal_nexthop.h>

#include "hal_brx_gre.h"
#include "hal_brx_gre_tunnel.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "hal_brx_ln.h"
#include "hal_brx_vpn.h"
#include "hal_brx_vpn_leftover.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "stats/hal_brx_stat_counters.h"
#include "utils/hal_brx_alloc.h"

namespace {

constexpr uint32_t kFwdStateOff = 0;
constexpr uint32_t kFwdStateForwarding = 3;
constexpr uint32_t kUnicastV4V6 = 0x6000;
constexpr uint32_t kTtlDirectionEncap = 1;
constexpr uint32_t kTtlCmdSet = 1;

bool verbose()
{
    return HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_GRE_VERBOSE);
}

hash_table_t *gre_table(hal_brx_backend *backend, hal_brx_gre_table which)
{
    hal_brx_gre_module_data *d = hal_brx_gre_engine_get(backend) ? hal_brx_gre_module_data_get(backend) : nullptr;
    return d ? d->tables[which] : nullptr;
}

void ipv4_text(const void *addr, char *buf, size_t len)
{
    inet_ntop(AF_INET, addr, buf, static_cast<socklen_t>(len));
}

// "<what> gre tunnel src: (...) dst : (...) ifindex : (...)".
void set_line(const hal_tunnel *t, const char *what, bool error = false)
{
    char src[64], dst[64];
    ipv4_text(&t->key.local_ip, src, sizeof src);
    ipv4_text(&t->key.remote_ip, dst, sizeof dst);
    if (error)
        HAL_BRX_ERR("ERR %s gre tunnel src: (%s) dst : (%s) ifindex : (%d)\n", what, src, dst,
                    static_cast<int>(t->ifindex));
    else
        HAL_BRX_INFO("%s gre tunnel src: (%s) dst : (%s) ifindex : (%d)\n", what, src, dst,
                     static_cast<int>(t->ifindex));
}

void id_line(const hal_brx_gre_tunnel_entry *e)
{
    char src[64], dst[64];
    ipv4_text(e->ulay_local_ip, src, sizeof src);
    ipv4_text(e->ulay_remote_ip, dst, sizeof dst);
    HAL_BRX_INFO("gre tunnel id : (0x%X) src: (%s) dst : (%s)", e->tunnel_id, src, dst);
}

HAL_BRX_NODISCARD kq_status_t tunnel_sdk_set(kq_access_cmd_t cmd, const kq_tunnel_attribute_t *attr, uint32_t *id)
{
    hal_brx::issu_access_guard guard;
    const kq_status_t st = kq_api_tunnel_set(brx_handle, cmd, attr, id);
    HAL_BRX_SDK_TRACE(tunnel_set, cmd, st);
    return st;
}

void attr_build(hal_brx_backend *, const hal_tunnel *t, const hal_brx_gre_tunnel_overlay_info_entry *info,
                kq_tunnel_attribute_t *out)
{
    kq_tunnel_ipinip_attribute_t a{};
    a.type = KQ_TUNNEL_TYPE_IPINIP_P2P_IPV4_IN_GRE;
    a.direction = KQ_TUNNEL_DIRECTION_SYMMETRIC;
    a.overlay_rif = info->rif;
    a.underlay_rif = 0;
    a.encap_underlay_vrid = info->router_id;
    hal_ip_addr_to_hw(HAL_AF_INET, reinterpret_cast<const uint8_t *>(&t->key.local_ip), &a.encap_underlay_sip);
    std::memset(out, 0, sizeof *out);
    std::memcpy(out, &a, sizeof a);
}

void addresses_take(hal_brx_gre_tunnel_entry *e, const hal_tunnel *t)
{
    std::memset(e->ulay_local_ip, 0, sizeof e->ulay_local_ip);
    std::memset(e->ulay_remote_ip, 0, sizeof e->ulay_remote_ip);
    std::memcpy(e->ulay_local_ip, &t->key.local_ip, sizeof t->key.local_ip);
    std::memcpy(e->ulay_remote_ip, &t->key.remote_ip, sizeof t->key.remote_ip);
}

HAL_BRX_NODISCARD uint8_t rif_state(hal_brx_backend *backend, const hal_brx_gre_tunnel_entry *e, bool on)
{
    return hal_brx_l3_intf_control(backend, e->overlay_info.rif, on ? kFwdStateForwarding : kFwdStateOff, 1,
                                   on ? kUnicastV4V6 : 0, 0);
}

// The daemon's underlay route of a tunnel, for its text.
hal_route route_of(const hal_tunnel *t)
{
    hal_route r;
    std::memcpy(&r, t->route, sizeof r);
    return r;
}

} // namespace

extern "C" {

// ---- keys and lookups -----------------------------------------------------------------

// A GRE overlay interface's key carries its ifindex in the key's tail.
HAL_BRX_NODISCARD uint8_t hal_brx_logical_gre_key_make(hal_brx_backend *, const hal_if_key *if_key, hal_brx_logical_gre_key *out)
{
    if (!if_key) {
        HAL_BRX_ERR("ERR failed to make logical gre key");
        return 0;
    }
    int32_t ifindex = 0;
    std::memcpy(&ifindex, if_key->rest, sizeof ifindex);
    out->tunnel_type = 1;
    out->ifindex = static_cast<uint32_t>(ifindex);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_logical_gre_key_from_tunnel(hal_brx_backend *, const hal_tunnel *t, hal_brx_logical_gre_key *out)
{
    if (!t) {
        HAL_BRX_ERR("ERR failed to make logical gre key");
        return 0;
    }
    out->tunnel_type = 1;
    out->ifindex = t->ifindex;
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_olay_ulay_key_from_if_key(hal_brx_backend *, const hal_tunnel *t, hal_brx_gre_olay_ulay_key *out)
{
    if (!t) {
        HAL_BRX_ERR("ERR failed to make ovelay underlay ley");
        return 0;
    }
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->sip, &t->key.local_ip, sizeof t->key.local_ip);
    std::memcpy(out->dip, &t->key.remote_ip, sizeof t->key.remote_ip);
    return 1;
}

void hal_brx_olay_ulay_key_from_logical_gre(const hal_brx_gre_tunnel_entry *e, hal_brx_gre_olay_ulay_key *out)
{
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->sip, e->ulay_local_ip, 4);
    std::memcpy(out->dip, e->ulay_remote_ip, 4);
}

hal_brx_gre_tunnel_entry *hal_brx_logical_gre_entry_find(hal_brx_backend *backend, const hal_brx_logical_gre_key *key)
{
    hash_table_t *t = gre_table(backend, HAL_BRX_GRE_TUNNEL_KEY_HT);
    if (!t || !key)
        return nullptr;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE_VERBOSE, "gre_engine->gre_tunnel_key_ht num entry %d", hash_table_count(t));
    void *v = nullptr;
    if (!hash_table_find(t, key, sizeof *key, &v)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE_VERBOSE, "unable to find gre entry");
        return nullptr;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE_VERBOSE, "found gre entry");
    auto *e = static_cast<hal_brx_gre_tunnel_entry *>(v);
    if (verbose())
        hal_brx_print_logical_gre_entry(e, nullptr);
    return e;
}

hal_brx_gre_tunnel_entry *hal_brx_logical_gre_find_by_key(hal_brx_backend *backend, const hal_brx_logical_gre_key *key)
{
    return hal_brx_logical_gre_entry_find(backend, key);
}

hal_brx_gre_tunnel_entry *hal_brx_logical_gre_find_by_id(hal_brx_backend *backend, uint32_t tunnel_id)
{
    hash_table_t *t = gre_table(backend, HAL_BRX_GRE_TUNNEL_ID_HT);
    void *v = nullptr;
    if (!t || !hash_table_find(t, &tunnel_id, sizeof tunnel_id, &v)) {
        HAL_BRX_ERR("ERR unable to find gre entry for tunnel id (0x%X)", tunnel_id);
        return nullptr;
    }
    auto *e = static_cast<hal_brx_gre_tunnel_entry *>(v);
    id_line(e);
    return e;
}

hal_brx_gre_tunnel_entry *hal_brx_logical_gre_find_by_olay_ulay(hal_brx_backend *backend,
                                                                const hal_brx_gre_olay_ulay_key *key)
{
    hash_table_t *t = gre_table(backend, HAL_BRX_GRE_OLAY_ULAY_HT);
    void *v = nullptr;
    if (!t || !hash_table_find(t, key, sizeof *key, &v))
        return nullptr;
    auto *e = static_cast<hal_brx_gre_tunnel_entry *>(v);
    if (verbose())
        hal_brx_print_logical_gre_entry(e, nullptr);
    return e;
}

uint8_t hal_brx_check_if_key_and_gre_tunnel_ip(hal_brx_backend *, const hal_tunnel *t,
                                               const hal_brx_gre_tunnel_entry *e)
{
    return std::memcmp(e->ulay_local_ip, &t->key.local_ip, 4) == 0 &&
                   std::memcmp(e->ulay_remote_ip, &t->key.remote_ip, 4) == 0
               ? 1
               : 0;
}

// ---- SDK steps ------------------------------------------------------------------------

HAL_BRX_NODISCARD uint32_t hal_brx_gre_tunnel_hw_create(hal_brx_gre_tunnel_entry *e)
{
    if (verbose())
        hal_brx_print_logical_gre_entry(e, nullptr);
    hal_brx_print_tunnel_attributes(&e->attr, nullptr);
    uint32_t id = 0;
    const kq_status_t st = tunnel_sdk_set(KQ_ACCESS_CMD_CREATE, &e->attr, &id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR gre tunnel creation failed: %s :", kq_status_str(st));
        id_line(e);
        return 0;
    }
    HAL_BRX_INFO("gre tunnel created : tunnel_id: (0x%X) ", id);
    return id;
}

HAL_BRX_NODISCARD uint8_t hal_brx_gre_tunnel_hw_update(hal_brx_gre_tunnel_entry *e)
{
    uint32_t id = e->tunnel_id;
    const kq_status_t st = tunnel_sdk_set(KQ_ACCESS_CMD_EDIT, &e->attr, &id);
    if (st == KQ_STATUS_SUCCESS)
        HAL_BRX_INFO("gre tunnel updated successfully : ");
    else
        HAL_BRX_ERR("ERR gre tunnel (0x%x) update failed: %s : ", e->tunnel_id, kq_status_str(st));
    id_line(e);
    return st == KQ_STATUS_SUCCESS ? 1 : 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_gre_tunnel_destroy(hal_brx_gre_tunnel_entry *e)
{
    uint32_t id = e->tunnel_id;
    const kq_status_t st = tunnel_sdk_set(KQ_ACCESS_CMD_DESTROY, nullptr, &id);
    if (st == KQ_STATUS_SUCCESS) {
        HAL_BRX_INFO("gre tunnel deleted successfully");
        id_line(e);
        return 1;
    }
    HAL_BRX_ERR("ERR gre tunnel destroy failed: %s", kq_status_str(st));
    if (st == KQ_STATUS_RESOURCE_IN_USE) {
        // Its deletion is pending: the address pair stays reserved.
        hash_table_t *t = gre_table(hal_brx_backend_get(), HAL_BRX_GRE_OLAY_ULAY_HT);
        hal_brx_gre_olay_ulay_key key;
        hal_brx_olay_ulay_key_from_logical_gre(e, &key);
        void *v = nullptr;
        if (t && !hash_table_find(t, &key, sizeof key, &v))
            hal_brx::dropped(hash_table_add(t, &key, sizeof key, e), hal_brx::why::logged);
    }
    return 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_gre_hw_tunnel_ttl_set(hal_brx_backend *, hal_brx_gre_tunnel_entry *e, uint8_t ttl)
{
    kq_tunnel_ttl_data_t data{};
    data.direction = kTtlDirectionEncap;
    data.ttl_cmd = kTtlCmdSet;
    data.ttl = ttl;
    const kq_status_t st = kq_api_tunnel_ttl_set(brx_handle, e->tunnel_id, &data);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR gre tunnel ttl set failed: %s :", kq_status_str(st));
        id_line(e);
        return 0;
    }
    return 1;
}

// ---- entries --------------------------------------------------------------------------

namespace {

// Sends the tunnel's TTL.  The entry records it once the chip took it, and
// owes it otherwise: the next set sends it again.
HAL_BRX_NODISCARD bool ttl_send(hal_brx_backend *backend, hal_brx_gre_tunnel_entry *e, uint8_t ttl)
{
    if (!hal_brx_gre_hw_tunnel_ttl_set(backend, e, ttl)) {
        e->ttl_owed = 1;
        return false;
    }
    e->ttl = ttl;
    e->ttl_owed = 0;
    return true;
}

// Keeps a GRE tunnel the chip will not destroy with the overlay's other
// kept objects, which the next tunnel operation destroys first.
void tunnel_keep(hal_brx_backend *backend, uint32_t tunnel_id)
{
    hal_brx_vpn_leftover left{};
    left.kind = HAL_BRX_VPN_LEFTOVER_TUNNEL;
    left.tunnel_id = tunnel_id;
    hal_brx_vpn_leftover_keep(backend, &left);
}

// Takes back what a failed creation made of an entry that is about to be
// freed: its SDK tunnel, and the overlay RIF's routing unless a live tunnel of
// the ifindex shares that RIF. A destroy refused with 29 reserved the pair
// for this entry; the reservation goes with it, so no table keeps the entry.
// A tunnel the chip will not destroy is kept with the overlay's other kept
// objects, which the next tunnel operation (the daemon's retry of this set)
// destroys before its own work, so no tunnel stays in the chip named by
// nothing.
void creation_undo(hal_brx_backend *backend, hal_brx_gre_tunnel_entry *e, bool rif_shared)
{
    bool destroyed = true;
    if (rif_shared) {
        if (e->tunnel_id)
            destroyed = hal_brx_gre_tunnel_destroy(e) != 0;
    } else {
        // Without a tunnel the release answers 1: the RIF's routing off does
        // not count.
        destroyed = hal_brx_logical_gre_free(backend, e) != 0;
    }
    if (!destroyed && e->tunnel_id)
        tunnel_keep(backend, e->tunnel_id);
    hash_table_t *pair_ht = gre_table(backend, HAL_BRX_GRE_OLAY_ULAY_HT);
    hal_brx_gre_olay_ulay_key pair;
    hal_brx_olay_ulay_key_from_logical_gre(e, &pair);
    void *v = nullptr;
    if (pair_ht && hash_table_find(pair_ht, &pair, sizeof pair, &v) && v == e)
        hash_table_delete(pair_ht, &pair, sizeof pair, nullptr);
}

// An entry whose unset destroyed its SDK tunnel but stopped before the
// overlay RIF went (tunnel id 0) is made again over that RIF, as a fresh set
// makes it: the RIF is counted again (the unset let its counters go) and the
// tunnel made and entered under its id.  Its TTL is owed: the rest of the
// update sends it and sets the RIF's routing, and the set then makes the
// decapsulation rule again.
HAL_BRX_NODISCARD bool tunnel_remake(hal_brx_backend *backend, const hal_tunnel *t, hal_brx_gre_tunnel_entry *e,
                   const hal_brx_gre_tunnel_overlay_info_entry *info, const kq_tunnel_attribute_t &attr)
{
    if (!hal_brx_gre_stats_set(backend, info->rif, static_cast<int32_t>(t->ifindex)))
        HAL_BRX_ERR("ERR Stats registration failed for GRE tunnel ifindex %d", static_cast<int>(t->ifindex));
    e->overlay_info = *info;
    e->attr = attr;
    const uint32_t id = hal_brx_gre_tunnel_hw_create(e);
    if (!id)
        return false;
    e->tunnel_id = id;
    hash_table_t *id_ht = gre_table(backend, HAL_BRX_GRE_TUNNEL_ID_HT);
    if (!id_ht || !hash_table_add(id_ht, &e->tunnel_id, sizeof e->tunnel_id, e)) {
        HAL_BRX_ERR("ERR unexpected duplicate entry in gre_tunnel_id_ht tunnel_id : (0x%x)\n", id);
        if (!hal_brx_gre_tunnel_destroy(e))
            tunnel_keep(backend, id);
        e->tunnel_id = 0;
        return false;
    }
    e->ttl_owed = 1;
    return true;
}

} // namespace

hal_brx_gre_tunnel_entry *hal_brx_logical_gre_alloc(hal_brx_backend *backend, const hal_tunnel *t,
                                                    const hal_brx_logical_gre_key *key)
{
    hal_brx_gre_tunnel_overlay_info_entry *info = hal_brx_find_and_create_overlay_rif(backend, t, key);
    if (!info)
        return nullptr;
    // A live tunnel of this ifindex (with another pair) shares the overlay
    // RIF: a failed creation leaves that RIF's routing as the live one set it.
    const bool rif_shared = hal_brx_logical_gre_entry_find(backend, key) != nullptr;
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_gre_tunnel_entry, 1);
    e->key = *key;
    addresses_take(e, t);
    e->overlay_info = *info;
    attr_build(backend, t, info, &e->attr);
    e->tunnel_id = hal_brx_gre_tunnel_hw_create(e);
    if (e->tunnel_id) {
        // The creation goes on without the TTL; the entry records it only
        // once the chip took it, so the next set sends it.
        if (!ttl_send(backend, e, t->ttl))
            HAL_BRX_ERR("ERR Error setting GRE tunnel %d TTL to %d", static_cast<int>(e->tunnel_id), t->ttl);
        if (rif_state(backend, e, true)) {
            HAL_BRX_INFO("loopback rif (%d) for ifindex (%d) set to forwarding", e->overlay_info.rif,
                         static_cast<int>(t->ifindex));
            return e;
        }
    }
    creation_undo(backend, e, rif_shared);
    std::free(e);
    return nullptr;
}

hal_brx_gre_tunnel_entry *hal_brx_logical_gre_update(hal_brx_backend *backend, const hal_tunnel *t,
                                                     hal_brx_gre_tunnel_entry *e, const hal_brx_logical_gre_key *key)
{
    if (!e) {
        HAL_BRX_ERR("ERR invalid argument, gre entry should be valid for update");
        return nullptr;
    }
    hal_brx_gre_tunnel_overlay_info_entry *info = hal_brx_find_and_create_overlay_rif(backend, t, key);
    if (!info)
        return nullptr;
    addresses_take(e, t);
    e->pmtu_disc = 0;
    kq_tunnel_attribute_t attr;
    attr_build(backend, t, info, &attr);
    if (!e->tunnel_id) {
        if (!tunnel_remake(backend, t, e, info, attr))
            return nullptr;
    } else if (std::memcmp(&attr, &e->attr, sizeof attr) != 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE, "Updating attributes for gre tunnel id %d", static_cast<int>(e->tunnel_id));
        if (!rif_state(backend, e, false)) {
            HAL_BRX_ERR("ERR Error disabling GRE RIF during tunnel update with ifindex %d", static_cast<int>(t->ifindex));
            return nullptr;
        }
        // The entry takes the new attributes only once the SDK took them, so
        // a retried set with the same values sends them again.
        const kq_tunnel_attribute_t old = e->attr;
        e->attr = attr;
        const uint8_t updated = hal_brx_gre_tunnel_hw_update(e);
        if (!updated)
            e->attr = old;
        if (!rif_state(backend, e, true)) {
            HAL_BRX_ERR("ERR Error enabling GRE RIF during tunnel update with ifindex %d", static_cast<int>(t->ifindex));
            return nullptr;
        }
        if (!updated)
            return nullptr;
    }
    if (t->mtu != e->mtu) {
        if (hal_brx_update_overlay_rif(backend, t, e))
            e->mtu = t->mtu;
        else
            HAL_BRX_ERR("ERR Error setting GRE tunnel ifindex %d MTU to %d", static_cast<int>(t->ifindex),
                        static_cast<int>(t->mtu));
    }
    if (e->ttl_owed || t->ttl != e->ttl) {
        if (!ttl_send(backend, e, t->ttl))
            HAL_BRX_ERR("ERR Error setting GRE tunnel ifindex %d TTL to %d", static_cast<int>(t->ifindex), t->ttl);
    }
    if (HAL_BRX_DBG_ENABLED(~0ull)) {
        const hal_route r = route_of(t);
        char *text = hal_route_to_string(&r);
        HAL_BRX_DBG("New tunnel route: %s", text ? text : "");
        std::free(text);
    }
    const uint32_t rif = e->overlay_info.rif;
    // A tunnel coming back after a stopped unset is made again: its RIF
    // routes as a new tunnel's does, whatever its route.
    if (e->unsetting || hal_tunnel_route_is_resolved(t) == 1) {
        if (!rif_state(backend, e, true)) {
            HAL_BRX_ERR("ERR Enabled GRE Tunnel RIF %u for tunnel ifindex %x", rif, t->ifindex);
            return nullptr;
        }
        HAL_BRX_DBG("Enabled GRE Tunnel RIF %u for tunnel ifindex %x", rif, t->ifindex);
    } else {
        if (!rif_state(backend, e, false)) {
            HAL_BRX_ERR("ERR Disable GRE Tunnel RIF %u for tunnel ifindex %x", rif, t->ifindex);
            return nullptr;
        }
        HAL_BRX_DBG("Disabled GRE Tunnel RIF %u for tunnel ifindex %x", rif, t->ifindex);
    }
    return e;
}

HAL_BRX_NODISCARD uint8_t hal_brx_logical_gre_free(hal_brx_backend *backend, hal_brx_gre_tunnel_entry *e)
{
    if (!e)
        return 1;
    hal_brx::dropped(rif_state(backend, e, false), hal_brx::why::logged);
    return e->tunnel_id ? hal_brx_gre_tunnel_destroy(e) : 1;
}

// ---- set and unset --------------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_gre_tunnel_set(hal_brx_backend *backend, const hal_tunnel *t, uint8_t)
{
    HAL_BRX_DBG("<BRX_GRE_TUNNEL_SET_START>");
    set_line(t, "creating");
    if (!hal_brx_gre_engine_get(backend)) {
        HAL_BRX_ERR("ERR GRE engine not initialized, failed to set tunnel");
        return 0;
    }
    hal_brx_sdk_tunnel_params_init(backend);
    hal_brx_logical_gre_key key;
    hal_brx_gre_olay_ulay_key pair;
    if (!hal_brx_logical_gre_key_from_tunnel(backend, t, &key) || !hal_brx_olay_ulay_key_from_if_key(backend, t, &pair)) {
        HAL_BRX_ERR("ERR failed to create keys tunnel type %u and key %u", t->key.tunnel_type, t->key.key);
        return 0;
    }
    hal_brx_gre_tunnel_entry *e = hal_brx_logical_gre_find_by_olay_ulay(backend, &pair);
    if (e && e->key.ifindex != key.ifindex) {
        HAL_BRX_DBG("Previous tunnel with same (sip,dip) in deletion pending old idx %u new idx %u", e->key.ifindex,
                    key.ifindex);
        return 0;
    }
    if (e) {
        HAL_BRX_INFO("<BRX_GRE_TUNNEL_UPDATE_START>");
        const uint32_t old_id = e->tunnel_id;
        kq_tunnel_decap_key_t hw_key;
        hal_brx_gre_tunnel_decap_entry *decap = nullptr;
        if (!hal_brx_gre_decap_hw_key_make(backend, e, &hw_key)) {
            HAL_BRX_ERR("ERR failed to update the decap key for gre entry tunnel_id: (0x%x)\n", old_id);
        } else if (!hal_brx_logical_gre_update(backend, t, e, &key)) {
            HAL_BRX_ERR("ERR failed to update for gre entry tunnel_id:(0x%x)\n", old_id);
        } else if (!(decap = hal_brx_gre_decap_find_by_key(backend, &key))) {
            HAL_BRX_ERR("ERR failed to find the decap key for tunnel_id : (0x%x)", e->tunnel_id);
        } else if (!hal_brx_gre_decap_update(backend, e, decap, &key, &hw_key)) {
            HAL_BRX_ERR("ERR failed to update a decap entry tunnel_id : (0x%x)", e->tunnel_id);
        } else {
            e->unsetting = 0;
            set_line(t, "successfully updated");
            HAL_BRX_INFO("<BRX_GRE_TUNNEL_UPDATE_END>");
            HAL_BRX_DBG("<BRX_GRE_TUNNEL_SET_SUCCESS_END>");
            return 1;
        }
        HAL_BRX_DBG("<BRX_GRE_TUNNEL_SET_ERROR_END>");
        return 0;
    }

    HAL_BRX_INFO("<BRX_GRE_TUNNEL_CREATE_START>");
    hal_brx_gre_tunnel_decap_entry *decap = nullptr;
    // A live tunnel of this ifindex with another pair shares the overlay RIF:
    // the rollback leaves that RIF's routing as the live tunnel set it.
    const bool rif_in_use = hal_brx_logical_gre_entry_find(backend, &key) != nullptr;
    e = hal_brx_logical_gre_alloc(backend, t, &key);
    if (e) {
        kq_tunnel_decap_key_t hw_key;
        hal_brx::dropped(hal_brx_gre_decap_hw_key_make(backend, e, &hw_key), hal_brx::why::read_changes_nothing);
        decap = hal_brx_gre_decap_alloc(backend, e, &key, &hw_key);
        if (!decap)
            HAL_BRX_ERR("ERR failed to create a decap entry tunnel_id : (0x%x)", e->tunnel_id);
    }
    if (e && decap) {
        hash_table_t *key_ht = gre_table(backend, HAL_BRX_GRE_TUNNEL_KEY_HT);
        hash_table_t *id_ht = gre_table(backend, HAL_BRX_GRE_TUNNEL_ID_HT);
        hash_table_t *pair_ht = gre_table(backend, HAL_BRX_GRE_OLAY_ULAY_HT);
        hash_table_t *decap_ht = gre_table(backend, HAL_BRX_GRE_DECAP_HT);
        int entered = 0;
        if (!hash_table_add(key_ht, &e->key, sizeof e->key, e)) {
            HAL_BRX_ERR("ERR unexpected duplicate entry in gre_tunnel_key_ht tunnel id : (0x%X)\n", e->tunnel_id);
        } else if (++entered, !hash_table_add(id_ht, &e->tunnel_id, sizeof e->tunnel_id, e)) {
            HAL_BRX_ERR("ERR unexpected duplicate entry in gre_tunnel_id_ht tunnel_id : (0x%x)\n", e->tunnel_id);
        } else if (++entered, !hash_table_add(pair_ht, &pair, sizeof pair, e)) {
            HAL_BRX_ERR("ERR unexpected duplicate entry in gre_olay_ulay_ht tunnel_id : (0x%x)\n", e->tunnel_id);
        } else if (++entered, !hash_table_add(decap_ht, &decap->key, sizeof decap->key, decap)) {
            HAL_BRX_ERR("ERR unexpected duplicate entry in gre_decap_ht tunnel_id  tunnel_id : (0x%x)\n",
                        e->tunnel_id);
        } else {
            set_line(t, "successfully created");
            HAL_BRX_INFO("<BRX_GRE_TUNNEL_CREATE_END>");
            HAL_BRX_DBG("<BRX_GRE_TUNNEL_SET_SUCCESS_END>");
            return 1;
        }
        if (entered >= 3)
            hash_table_delete(pair_ht, &pair, sizeof pair, nullptr);
        if (entered >= 2)
            hash_table_delete(id_ht, &e->tunnel_id, sizeof e->tunnel_id, nullptr);
        if (entered >= 1)
            hash_table_delete(key_ht, &e->key, sizeof e->key, nullptr);
    }
    if (decap) {
        hal_brx::dropped(hal_brx_gre_decap_free(backend, decap), hal_brx::why::logged);
        std::free(decap);
    }
    if (e) {
        creation_undo(backend, e, rif_in_use);
        std::free(e);
    }
    set_line(t, "failed to create tunnel", true);
    HAL_BRX_DBG("<BRX_GRE_TUNNEL_SET_ERROR_END>");
    return 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_gre_unset(hal_brx_backend *backend, const hal_tunnel *t, uint8_t)
{
    HAL_BRX_DBG("<BRX_GRE_TUNNEL_UNSET_START>");
    set_line(t, "deleting");
    auto fail = [] {
        HAL_BRX_DBG("<BRX_GRE_TUNNEL_UNSET_ERROR_END>");
        return static_cast<uint8_t>(0);
    };
    hal_brx_gre_tunnel_overlay_info_entry *info =
        hal_brx_find_overlay_rif_by_ifindex(backend, static_cast<int32_t>(t->ifindex));
    if (!info) {
        // The last tunnel went while the chip refused the tunnel module's
        // shutdown: the retry of its unset shuts it down.
        if (hal_brx_sdk_tunnel_params_deinit_owed(backend))
            return hal_brx_sdk_tunnel_params_deinit(backend) ? 1 : fail();
        HAL_BRX_ERR("ERR unable to find overlay info from overlay ifindex: %d\n", static_cast<int>(t->ifindex));
        return fail();
    }
    hal_brx_logical_gre_key key;
    hal_brx_gre_olay_ulay_key pair;
    if (!hal_brx_logical_gre_key_from_tunnel(backend, t, &key) || !hal_brx_olay_ulay_key_from_if_key(backend, t, &pair)) {
        HAL_BRX_ERR("ERR failed to create key for type %u", t->key.tunnel_type);
        return fail();
    }
    hal_brx_gre_tunnel_entry *e = hal_brx_logical_gre_entry_find(backend, &key);
    hal_brx_gre_tunnel_decap_entry *decap = hal_brx_gre_decap_find_by_key(backend, &key);
    if (!e || !decap) {
        HAL_BRX_ERR("ERR failed to find gre entry");
        return fail();
    }
    if (!hal_brx_check_if_key_and_gre_tunnel_ip(backend, t, e)) {
        set_line(t, "tunnel has been updated, does not need deletion ");
        HAL_BRX_DBG("<BRX_GRE_TUNNEL_UNSET_SUCCESS_END>");
        return 1;
    }
    // From here a failure leaves the tunnel on its way out: a set before the
    // unset is sent again brings it back as a fresh set would.
    e->unsetting = 1;
    // A rule already gone (an earlier, interrupted unset) answers 21, which
    // counts as deleted.
    if (!hal_brx_gre_decap_free(backend, decap)) {
        HAL_BRX_ERR("ERR Failed deleting decap entry for tunnel ifindex %d", static_cast<int>(t->ifindex));
        return fail();
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE, "Successfully deleted decap entry for tunnel ifindex %d",
                   static_cast<int>(t->ifindex));
    const uint32_t tunnel_id = e->tunnel_id;
    if (!hal_brx_logical_gre_free(backend, e)) {
        HAL_BRX_ERR("ERR Failed deleting gre entry for tunnel ifindex %d", static_cast<int>(t->ifindex));
        return fail();
    }
    // The SDK tunnel is gone: its id leaves the index now, and a repeated
    // unset (after a failed RIF deletion) does not destroy it again.
    hash_table_delete(gre_table(backend, HAL_BRX_GRE_TUNNEL_ID_HT), &tunnel_id, sizeof tunnel_id, nullptr);
    e->tunnel_id = 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE, "Successfully deleted gre entry for tunnel ifindex %d", static_cast<int>(t->ifindex));
    if (!hal_brx_destroy_overlay_rif(backend, t->ifindex, info->router_id, info->rif, info)) {
        HAL_BRX_ERR("ERR Failed deleting gre entry for tunnel ifindex %d", static_cast<int>(t->ifindex));
        return fail();
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE, "Successfully deleted gre entry for tunnel ifindex %d", static_cast<int>(t->ifindex));
    const uint32_t ifindex = t->ifindex;
    hash_table_delete(gre_table(backend, HAL_BRX_GRE_OVERLAY_HT), &ifindex, sizeof ifindex, nullptr);
    hash_table_delete(gre_table(backend, HAL_BRX_GRE_TUNNEL_KEY_HT), &key, sizeof key, nullptr);
    hal_brx_gre_olay_ulay_key own;
    hal_brx_olay_ulay_key_from_logical_gre(e, &own);
    hash_table_delete(gre_table(backend, HAL_BRX_GRE_OLAY_ULAY_HT), &own, sizeof own, nullptr);
    hash_table_delete(gre_table(backend, HAL_BRX_GRE_DECAP_HT), &key, sizeof key, nullptr);
    std::free(decap);
    std::free(e);
    if (!hal_brx_sdk_tunnel_params_deinit(backend))
        return fail();
    HAL_BRX_DBG("<BRX_GRE_TUNNEL_UNSET_SUCCESS_END>");
    return 1;
}

} // extern "C"
