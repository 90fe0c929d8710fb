// VXLAN decapsulation rules: keys, the users of each rule, and the SDK
// rules with their flow counters.
#include "hal_brx_vpn_decap.h"
#include "core/hal_brx_status.h"

#include <cstdlib>
#include <cstring>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_res.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_start_mode.h"
#include "hal_brx_vpn_leftover.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "utils/hal_brx_alloc.h"

namespace {

hal_brx_vpn_module_data *vpn_data(hal_brx_backend *backend)
{
    return hal_brx_vpn_engine_get(backend) ? hal_brx_vpn_module_data_get(backend) : nullptr;
}

HAL_BRX_NODISCARD kq_status_t decap_sdk_set(kq_access_cmd_t cmd, const hal_brx_vpn_decap_entry *e)
{
    const kq_status_t st = kq_api_tunnel_decap_rules_set(brx_handle, cmd, &e->key, &e->data);
    HAL_BRX_SDK_TRACE(tunnel_decap_rules_set, cmd, st);
    return st;
}

void decap_debug(const hal_brx_vpn_decap_entry *e)
{
    if (!HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_VPN_VERBOSE))
        return;
    char sip[64], dip[64];
    hw_ip_addr_to_str(&e->key.underlay_sip, sip);
    hw_ip_addr_to_str(&e->key.underlay_dip, dip);
    HAL_BRX_DBG("tunnel_type %u fields_type %u vrid %u underlay_sip %s underlay_dip %s counter_id %u\n",
                e->key.tunnel_type, e->key.key_fields_type, e->key.underlay_vrid, sip, dip, e->data.counter_id);
}

// The tunnel's addresses in SDK form, the rule's key and its user.
struct decap_request {
    kq_tunnel_decap_key_t key;
    hal_brx_vpn_decap_user user;
};

// A rule's key under one decapsulation mode: a relaxed rule matches the
// local address alone, a strict one the remote as well.
void key_make(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const kq_ip_addr_t *local_ip,
              const kq_ip_addr_t *remote_ip, kq_tunnel_decap_key_t *key, const hal_tunnel *tunnel, bool relaxed)
{
    std::memset(key, 0, sizeof *key);
    hal_brx_vpn_tunnel_key tk;
    hal_brx_vpn_tunnel_key_make(backend, lvpn->key.ln_type, &tk);
    key->tunnel_type = tk.type;
    key->key_fields_type = 0;
    key->underlay_vrid = tk.router_id;
    key->underlay_dip = tunnel && tunnel->ul_mcast ? *remote_ip : *local_ip;
    if (!relaxed) {
        key->underlay_sip = *remote_ip;
        uint32_t remote = 0;
        std::memcpy(&remote, &remote_ip->addr, sizeof remote);
        if (remote)
            key->key_fields_type = 1;
    }
    uint32_t local = 0;
    std::memcpy(&local, &local_ip->addr, sizeof local);
    if (!local) {
        char text[64];
        hw_ip_addr_to_str(local_ip, text);
        HAL_BRX_WARN("WARN vpn_id 0x%x for ln_type %u ln_key %u tunnel_id 0x%x invalid local_ip %s\n", lvpn->vpn_id,
                     lvpn->key.ln_type, lvpn->key.ln_key, lvpn->tunnel ? lvpn->tunnel->tunnel_id : 0, text);
    }
}

// The rule and user a tunnel has under one decapsulation mode.
decap_request request_of(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel,
                         bool relaxed)
{
    decap_request r{};
    kq_ip_addr_t local, remote;
    hal_brx_vpn_ipv4_addr_to_hw(&tunnel->key.local_ip, &local);
    hal_brx_vpn_ipv4_addr_to_hw(&tunnel->key.remote_ip, &remote);
    key_make(backend, lvpn, &local, &remote, &r.key, tunnel, relaxed);
    r.user.ln_key = tunnel->key.key;
    if (relaxed)
        r.user.sip = remote;
    return r;
}

} // namespace

extern "C" {

void hal_brx_vpn_ipv4_addr_to_hw(const uint32_t *ipv4, kq_ip_addr_t *out)
{
    uint8_t addr[16] = {};
    std::memcpy(addr, ipv4, sizeof *ipv4);
    hal_ip_addr_to_hw(2, addr, out);
}

void hal_brx_vpn_decap_key_make(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const kq_ip_addr_t *local_ip,
                                const kq_ip_addr_t *remote_ip, kq_tunnel_decap_key_t *key, const hal_tunnel *tunnel)
{
    key_make(backend, lvpn, local_ip, remote_ip, key, tunnel, hal_brx_relaxed_nve_decap_mode != 0);
}

hal_brx_vpn_decap_entry *hal_brx_vpn_decap_find_by_key(hal_brx_backend *backend, hal_brx_logical_vpn *,
                                                       const kq_tunnel_decap_key_t *key)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR decap entry find failed, invalid vpn engine");
        return nullptr;
    }
    void *v = nullptr;
    if (!hash_table_find(d->decap_ht, key, sizeof *key, &v))
        return nullptr;
    return static_cast<hal_brx_vpn_decap_entry *>(v);
}

hal_brx_vpn_decap_entry *hal_brx_vpn_decap_alloc(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                                 const kq_tunnel_decap_key_t *key)
{
    hal_brx_vpn_object_tick();
    const uint32_t tunnel_id = lvpn->tunnel->tunnel_id;
    uint8_t reported = 0;
    kq_flow_counter_id_t counter = 0;
    const kq_status_t cst = hal_brx_acl_counter_set(backend, &counter, &reported);
    if (cst != KQ_STATUS_SUCCESS) {
        if (cst != KQ_STATUS_NO_RESOURCES || reported)
            HAL_BRX_ERR("ERR  VPN decap counter alloc failed for tunnel id 0x%x, status: %s", tunnel_id,
                        kq_status_str(cst));
        // A chip out of counters still decapsulates, uncounted.  Any other
        // refusal makes no rule: a rule found later is shared as it stands
        // (the chip cannot edit a rule to give it a counter), so the set
        // fails and, sent again, makes the rule whole.
        if (cst != KQ_STATUS_NO_RESOURCES)
            return nullptr;
        counter = 0;
    }
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_vpn_decap_entry, 1);
    e->ln_key_ht = hash_table_alloc(65536);
    e->key = *key;
    e->data.tunnel_id = tunnel_id;
    e->data.action = 2;
    e->data.counter_id = counter;
    const kq_status_t st = decap_sdk_set(KQ_ACCESS_CMD_CREATE, e);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed: %s", kq_status_str(st));
        // No rule was made: the counter goes back with the entry.
        if (e->data.counter_id)
            hal_brx_acl_counter_unset(backend, e->data.counter_id);
        hash_table_free(e->ln_key_ht);
        std::free(e);
        return nullptr;
    }
    decap_debug(e);
    e->flags |= HAL_BRX_VPN_DECAP_CREATED;
    return e;
}

void hal_brx_vpn_decap_free(hal_brx_backend *backend, hal_brx_logical_vpn *, hal_brx_vpn_decap_entry *e)
{
    if (!e)
        return;
    // A rule or counter the chip keeps is destroyed by the next VXLAN
    // operation; the rule first, since it keeps its counter in use.
    bool kept = false;
    if (e->flags & HAL_BRX_VPN_DECAP_CREATED) {
        decap_debug(e);
        const kq_status_t st = decap_sdk_set(KQ_ACCESS_CMD_DESTROY, e);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed: %s", kq_status_str(st));
            hal_brx_vpn_leftover left{};
            left.kind = HAL_BRX_VPN_LEFTOVER_DECAP;
            left.decap_key = e->key;
            left.decap_data = e->data;
            hal_brx_vpn_leftover_keep(backend, &left);
            kept = true;
        }
    }
    if (e->data.counter_id &&
        (kept || hal_brx_sdk_flow_counter_unset(brx_handle, HAL_BRX_COUNTER_ACL, e->data.counter_id) !=
                     KQ_STATUS_SUCCESS)) {
        hal_brx_vpn_leftover left{};
        left.kind = HAL_BRX_VPN_LEFTOVER_COUNTER;
        left.counter_type = HAL_BRX_COUNTER_ACL;
        left.id = e->data.counter_id;
        hal_brx_vpn_leftover_keep(backend, &left);
    }
    if (hash_table_count(e->ln_key_ht) != 0)
        hal_brx_module_fatal("hash_table_count(decap_entry->ln_key_ht) == 0", __FILE__, __LINE__);
    hash_table_free(e->ln_key_ht);
    std::free(e);
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_decap_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel)
{
    if (!lvpn) {
        HAL_BRX_ERR("ERR invalid VPN");
        return 0;
    }
    // Without the NVE tunnel there is nothing to decapsulate into.
    if (!lvpn->tunnel)
        return 0;
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d)
        return 0;
    const decap_request r = request_of(backend, lvpn, tunnel, hal_brx_relaxed_nve_decap_mode != 0);
    hal_brx_vpn_decap_entry *e = hal_brx_vpn_decap_find_by_key(backend, lvpn, &r.key);
    if (!e) {
        e = hal_brx_vpn_decap_alloc(backend, lvpn, &r.key);
        if (!e)
            return 0;
        if (!hash_table_add(d->decap_ht, &e->key, sizeof e->key, e)) {
            HAL_BRX_ERR("ERR unexpected duplicate entry");
            hal_brx_vpn_decap_free(backend, lvpn, e);
            return 0;
        }
    }
    void *present = nullptr;
    if (!hash_table_find(e->ln_key_ht, &r.user, sizeof r.user, &present)) {
        auto *user = HAL_BRX_CALLOC_OF(hal_brx_vpn_decap_user, 1);
        *user = r.user;
        if (!hash_table_add(e->ln_key_ht, user, sizeof *user, user))
            std::free(user);
    }
    return 1;
}

void hal_brx_vpn_decap_unset(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn, const hal_tunnel *tunnel)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!lvpn || !lvpn->tunnel || !d)
        return;
    // The decapsulation mode may have changed since the tunnel was set:
    // each rule keeps the key it was made with, so the tunnel's user is
    // looked for under both modes' keys (a set sent again after the change
    // may have left it in both).
    const bool relaxed = hal_brx_relaxed_nve_decap_mode != 0;
    for (const bool mode : {relaxed, !relaxed}) {
        const decap_request r = request_of(backend, lvpn, tunnel, mode);
        hal_brx_vpn_decap_entry *e = hal_brx_vpn_decap_find_by_key(backend, lvpn, &r.key);
        if (!e)
            continue;
        void *user = nullptr;
        if (hash_table_delete(e->ln_key_ht, &r.user, sizeof r.user, &user))
            std::free(user);
        if (hash_table_count(e->ln_key_ht) == 0) {
            hash_table_delete(d->decap_ht, &e->key, sizeof e->key, nullptr);
            hal_brx_vpn_decap_free(backend, lvpn, e);
        }
    }
}

void hal_brx_vpn_decap_users_release(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!lvpn || !d)
        return;
    struct release_ctx {
        hal_brx_backend *backend;
        hal_brx_logical_vpn *lvpn;
    } ctx{backend, lvpn};
    hash_table_foreach(
        d->decap_ht,
        [](void *v, void *arg) -> int {
            auto *c = static_cast<release_ctx *>(arg);
            auto *e = static_cast<hal_brx_vpn_decap_entry *>(v);
            hash_table_foreach(
                e->ln_key_ht,
                [](void *u, void *vni) -> int {
                    auto *user = static_cast<hal_brx_vpn_decap_user *>(u);
                    if (user->ln_key != *static_cast<const uint32_t *>(vni))
                        return HASH_TABLE_WALK_CONTINUE;
                    std::free(user);
                    return HASH_TABLE_WALK_REMOVE;
                },
                &c->lvpn->key.ln_key);
            if (hash_table_count(e->ln_key_ht) != 0)
                return HASH_TABLE_WALK_CONTINUE;
            hal_brx_vpn_decap_free(c->backend, c->lvpn, e);
            return HASH_TABLE_WALK_REMOVE;
        },
        &ctx);
}

} // extern "C"
