// NVE ports and overlay options around the NVE tunnel.
#include "hal_brx_vpn_options.h"
#include "core/hal_brx_status.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <kq_api_device.h>
#include <kq_api_port_feature.h>

#include "core/hal_brx_device.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "host_ifc/hal_brx_host_ifc_trap.h"
#include "interface/hal_brx_if.h"
#include "l3/hal_brx_l3_route.h"
#include "hal_brx_logical_vpn.h"
#include "port/hal_brx_port_parsing.h"
#include "port/hal_brx_port_storm.h"
#include "hal_brx_vpn_nexthop.h"
#include "hal_brx_vpn_tunnel.h"
#include "interface/hal_brx_if_keys.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_mc_container.h"
#include "core/hal_brx_status.h"

namespace {

// Keeps the state and SDK settings that surround the NVE tunnel: its port objects, ARP suppression
// traps, port isolation, DSCP and ECN handling, learning, multicast next-hop lists and FID to VNI
// maps. Bookkeeping lives in tables of the VPN module data, reached through vpn_data, and in the
// tunnel entries themselves. Several setters first compare the request with what is recorded and
// go to the SDK on a difference. ARP suppression spans several calls: the traps follow the first
// and last suppressing VNI, and a revert still outstanding when a VNI leaves is recorded under its
// key and retried later.
constexpr hal_brx_trap_action kNveTraps[] = {{80, 5},  {81, 5},  {184, 5}, {108, 5}, {109, 5}, {110, 5},
                                              {106, 5}, {107, 5}, {72, 5},  {73, 5},  {74, 5}};
// Derived from the array, so a trap added to or taken from the list (11 entries now) needs no
// second edit; nve_traps_switch uses it as its loop bound.
constexpr uint32_t kNveTrapCount = sizeof kNveTraps / sizeof kNveTraps[0];

// Switches the NVE trap list to suppressing (on) or back, one trap at a
// time; a refusal puts the traps already switched back as they were, so the
// list is switched whole or not at all.
HAL_BRX_NODISCARD bool nve_traps_switch(bool on)
{
    // Each call passes a single trap, so when one is refused, i is exactly the number of traps
    // already switched.
    for (uint32_t i = 0; i < kNveTrapCount; ++i) {
        if (on ? hal_brx_trap_action_update(&kNveTraps[i], 1) : hal_brx_trap_action_revert(&kNveTraps[i], 1))
            continue;
        // Undoes entries 0 to i-1 with the opposite call: a refusal at i = 3 puts back traps 0, 1
        // and 2, and one at i = 0 passes a count of zero. The result of the undo does not change
        // the answer, which is false either way.
        if (on)
            hal_brx::dropped(hal_brx_trap_action_revert(kNveTraps, i), hal_brx::why::logged);
        else
            hal_brx::dropped(hal_brx_trap_action_update(kNveTraps, i), hal_brx::why::logged);
        return false;
    }
    return true;
}

// Returns null when the VPN engine does not exist, without asking for the module data. Callers
// have to test the result before touching a table.
hal_brx_vpn_module_data *vpn_data(hal_brx_backend *backend)
{
    return hal_brx_vpn_engine_get(backend) ? hal_brx_vpn_module_data_get(backend) : nullptr;
}

// Changes one port and peer pair per call: the peer list given to the SDK is the address of the
// parameter with a count of 1. Failure is traced and returned, and the callers word the warning
// themselves.
HAL_BRX_NODISCARD kq_status_t isolate_set(kq_access_cmd_t cmd, uint32_t port, uint32_t peer)
{
    const kq_status_t st = kq_api_port_isolate_set(brx_handle, cmd, port, &peer, 1);
    HAL_BRX_SDK_TRACE(port_isolate_set, cmd, st);
    return st;
}

// Applies one map entry to the tunnel held in the global hal_brx_nve_tunnel_id, not to a tunnel
// chosen by the caller.
HAL_BRX_NODISCARD kq_status_t map_sdk_set(kq_access_cmd_t cmd, const kq_tunnel_map_entry_t *entry)
{
    const kq_status_t st = kq_api_tunnel_map_set(brx_handle, cmd, hal_brx_nve_tunnel_id, entry, 1);
    HAL_BRX_SDK_TRACE(tunnel_map_set, cmd, st);
    return st;
}

// The RFC 6040 result of inner ECN a under outer ECN b; -1 for the entries
// left invalid (a Not-ECT inner packet that was marked outside).
int decap_ecn(uint32_t a, uint32_t b)
{
    // Rows are the inner value, columns the outer one, and both must be 0 to 3. For example
    // table[2][3] is 3, so congestion marked on the way survives decapsulation, while table[0][3]
    // is -1 and yields no entry.
    static constexpr int table[4][4] = {{0, -1, -1, -1}, {1, 1, 1, 3}, {2, 1, 2, 3}, {3, 3, 3, 3}};
    return table[a][b];
}

// Writes a 32-bit valid word at offset and the ECN byte right after it, at offset + 4. The memcpy
// avoids any alignment demand on the byte buffer. Slots never written keep the zero valid word of
// the value-initialised structure.
void ecn_entry(uint8_t *base, size_t offset, uint8_t ecn)
{
    const uint32_t valid = 1;
    std::memcpy(base + offset, &valid, sizeof valid);
    base[offset + 4] = ecn;
}

} // namespace

extern "C" {

// Only port_mode of the key is read, so a caller may leave its other fields unset. The entry is
// returned without taking a reference, and null means either no engine or no port of that mode.
hal_brx_vpn_port_entry *hal_brx_vpn_port_find_by_key(hal_brx_backend *backend, const hal_brx_vpn_port_entry *key)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR vpn port find failed, invalid vpn engine");
        return nullptr;
    }
    void *v = nullptr;
    if (!hash_table_find(d->port_ht, &key->port_mode, sizeof key->port_mode, &v))
        return nullptr;
    auto *e = static_cast<hal_brx_vpn_port_entry *>(v);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN_VERBOSE, "vpn_port 0x%x", e->port_logical_id);
    return e;
}

// Creates and registers the entry for a port mode but makes no SDK port call itself. The result is
// null when the engine is absent or the mode is already in the table.
hal_brx_vpn_port_entry *hal_brx_vpn_port_alloc(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                               const hal_brx_vpn_port_entry *key)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR vpn port alloc failed, invalid vpn engine ln_type - %u, ln_key - %u, mode - %d",
                    lvpn->key.ln_type, lvpn->key.ln_key, key->port_mode);
        return nullptr;
    }
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_vpn_port_entry, 1);
    // Two references: the entry outlives its last tunnel and serves the next.
    e->ref_count = 2;
    e->port_mode = key->port_mode;
    // The logical id comes from the device, not from the key; hal_brx_vpn_port_free later deletes
    // this same id from the SDK.
    e->port_logical_id = hal_brx_device_nve_port_lid_get(backend);
    if (!hash_table_add(d->port_ht, &e->port_mode, sizeof e->port_mode, e)) {
        HAL_BRX_ERR("ERR unexpected duplicate entry");
        std::free(e);
        return nullptr;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vpn_port 0x%x created for ln_type %u ln_key %u, learn_enabled %d\n",
                   e->port_logical_id, lvpn->key.ln_type, lvpn->key.ln_key, lvpn->flags & HAL_BRX_LVPN_LEARN ? 1 : 0);
    return e;
}

// Expects a reference count that has already dropped to zero; anything else is fatal, because a
// tunnel could still point at the entry. An SDK refusal is logged, and the entry is taken out of
// the table and freed regardless.
void hal_brx_vpn_port_free(hal_brx_backend *backend, hal_brx_vpn_port_entry *e)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR logical vpn port free failed, invalid vpn engine");
        return;
    }
    if (!e)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vpn_port 0x%x", e->port_logical_id);
    if (e->ref_count != 0)
        hal_brx_module_fatal("port_entry->ref_count == 0", __FILE__, __LINE__);
    hash_table_delete(d->port_ht, &e->port_mode, sizeof e->port_mode, nullptr);
    // A logical id of zero stands for no device port, so there is nothing to delete in the SDK.
    if (e->port_logical_id) {
        kq_port_attributes_t port{};
        port.port_mode = e->port_mode;
        port.log_port = e->port_logical_id;
        // Bits 16 to 23 of the logical id form the third argument: an id of 0x00010500 gives 0x01.
        const kq_status_t st = kq_api_port_device_set(brx_handle, KQ_ACCESS_CMD_DELETE,
                                                      static_cast<uint8_t>((e->port_logical_id >> 16) & 0xff),
                                                      nullptr, &port, 1);
        HAL_BRX_SDK_TRACE(port_device_set, KQ_ACCESS_CMD_DELETE, st);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR vpn_port 0x%x failed: %s", e->port_logical_id, kq_status_str(st));
    }
    std::free(e);
}

// Drops one reference and frees the entry at zero, so the caller must not use e afterwards. The
// fatal check comes before the decrement because a count of zero would otherwise be taken below
// zero. From the initial 2, the second put without a matching get frees the port.
void hal_brx_vpn_port_put(hal_brx_backend *backend, hal_brx_vpn_port_entry *e)
{
    if (!e->ref_count)
        hal_brx_module_fatal("port_entry->ref_count", __FILE__, __LINE__);
    if (--e->ref_count == 0)
        hal_brx_vpn_port_free(backend, e);
}

// Brings the set of suppressing VNIs in line with the flag in lvpn. The answer is 1 when the
// change is made or nothing needs changing, and 0 when the engine is missing or the traps refused
// to switch.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_arp_suppress_update(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    // Other network types never enter the set, so they cannot hold the NVE traps in suppression.
    if (lvpn->key.ln_type != HAL_LN_TYPE_VXLAN)
        return 1;
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d) {
        HAL_BRX_ERR("ERR arp suppress update failed, invalid vpn engine");
        return 0;
    }
    const bool want = lvpn->flags & HAL_BRX_LVPN_ARP_SUPPRESS;
    const bool present = hash_table_find(d->arp_suppress_ht, &lvpn->key, sizeof lvpn->key, nullptr);
    if (want && present)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "Failed to add to arp suppress table, entry already present");
    // The VNI whose leaving left the traps suppressing, made again without
    // suppression while no VNI suppresses, reverts them.
    if (!want && !present && hash_table_count(d->arp_suppress_ht) == 0 &&
        hal_brx_vpn_arp_suppress_revert_pending(backend, &lvpn->key))
        return hal_brx_vpn_arp_suppress_revert_retry(backend);
    if (want == present)
        return 1;
    // The traps switch with the first VNI to come and the last to go, and
    // the set changes only once they have: after a refused switch the next
    // call making the same change tries it again.
    if (hash_table_count(d->arp_suppress_ht) == (want ? 0 : 1)) {
        if (want)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "enabling %s ARP suppression", "NVE");
        else
            HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "disabling %s ARP suppression", "NVE");
        if (!nve_traps_switch(want))
            return 0;
        // A revert refused when the last VNI left is overtaken: the traps
        // suppress for this one now.
        if (want)
            d->arp_suppress_revert_pending = 0;
    }
    // The table stores a pointer to lvpn without owning it, so the removal below frees nothing. A
    // VNI has to leave the set before its structure goes away.
    if (want)
        hash_table_add(d->arp_suppress_ht, &lvpn->key, sizeof lvpn->key, lvpn);
    else
        hash_table_delete(d->arp_suppress_ht, &lvpn->key, sizeof lvpn->key, nullptr);
    return 1;
}

// Takes a leaving VNI out of the set without touching the traps, and notes that their revert is
// still due. A VNI that is not in the set leaves no note. There is room for one key, so a later
// call replaces the earlier one.
void hal_brx_vpn_arp_suppress_revert_keep(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d || !hash_table_delete(d->arp_suppress_ht, &lvpn->key, sizeof lvpn->key, nullptr))
        return;
    d->arp_suppress_revert_pending = 1;
    // The two flags end separately: pending ends when the traps revert or another VNI takes
    // suppression over, owed ends when the unset of this key is answered or forgotten.
    d->arp_suppress_revert_unset_owed = 1;
    d->arp_suppress_revert_key = lvpn->key;
}

// True only for the VNI whose leaving was recorded. Another VNI gets false even while the revert
// is still due.
bool hal_brx_vpn_arp_suppress_revert_pending(hal_brx_backend *backend, const hal_brx_logical_vpn_key *key)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    return d && d->arp_suppress_revert_pending && d->arp_suppress_revert_key.ln_type == key->ln_type &&
           d->arp_suppress_revert_key.ln_key == key->ln_key;
}

// With nothing pending the answer is 1, so callers need not check first. A refusal returns 0 and
// leaves the flag set, which lets the next call try again.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_arp_suppress_revert_retry(hal_brx_backend *backend)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d || !d->arp_suppress_revert_pending)
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "disabling %s ARP suppression", "NVE");
    if (!nve_traps_switch(false))
        return 0;
    d->arp_suppress_revert_pending = 0;
    return 1;
}

// Can stay true after the pending flag has cleared, for instance when another VNI took the traps
// over. That is why the unset is tracked apart from the revert.
bool hal_brx_vpn_arp_suppress_revert_unset_owed(hal_brx_backend *backend, const hal_brx_logical_vpn_key *key)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    return d && d->arp_suppress_revert_unset_owed && d->arp_suppress_revert_key.ln_type == key->ln_type &&
           d->arp_suppress_revert_key.ln_key == key->ln_key;
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_arp_suppress_revert_unset_retry(hal_brx_backend *backend)
{
    // A suppressing VNI that came since took the traps over (and its own
    // leaving reverted them): nothing is left for this unset but to answer.
    if (!hal_brx_vpn_arp_suppress_revert_retry(backend))
        return 0;
    // Reached only after the retry answered 1; a refusal returns earlier and the unset stays owed.
    hal_brx_vpn_module_data_get(backend)->arp_suppress_revert_unset_owed = 0;
    return 1;
}

// Drops the owed unset only if it belongs to this key. The pending flag is left alone, so a trap
// revert that is still due can be retried.
void hal_brx_vpn_arp_suppress_revert_unset_forget(hal_brx_backend *backend, const hal_brx_logical_vpn_key *key)
{
    if (hal_brx_vpn_arp_suppress_revert_unset_owed(backend, key))
        hal_brx_vpn_module_data_get(backend)->arp_suppress_revert_unset_owed = 0;
}

// Recomputes the parsing depth from current state instead of counting events, so it has to be
// called after either input changes. Depth 128 needs a VXLAN tunnel with at least one mapped VNI
// and a nonzero hal_brx_route_num_nonll_v6_ip2me_get; if either is lacking, the depth is reverted.
void hal_brx_vpn_trap_parsing_depth_update(hal_brx_backend *backend)
{
    hal_brx_vpn_tunnel_key key;
    hal_brx_vpn_tunnel_key_make(backend, HAL_LN_TYPE_VXLAN, &key);
    hal_brx_vpn_tunnel_entry *t = hal_brx_vpn_tunnel_find_by_key(backend, &key);
    if (t && hash_table_count(t->map_ht) && hal_brx_route_num_nonll_v6_ip2me_get(backend))
        hal_brx::dropped(hal_brx_port_parsing_depth_update(backend, 128), hal_brx::why::logged);
    else
        hal_brx::dropped(hal_brx_port_parsing_depth_revert(backend), hal_brx::why::logged);
}

// Has the shape of a table-walk callback: it lifts one isolation, frees the record and asks the
// walk to drop the slot. The tunnel must still have its port, so this has to run before the port
// is released. An SDK error is only a warning and the record goes all the same.
int hal_brx_ln_remove_isolation(hal_brx_backend *, uint32_t *record, hal_brx_vpn_tunnel_entry *t)
{
    if (!t->vpn_port)
        hal_brx_module_fatal("vpn_port", __FILE__, __LINE__);
    const uint32_t port = t->vpn_port->port_logical_id;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "Removing isolation of peer link (0x%08x) from dual link  (0x%08x)\n", *record,
                   port);
    const kq_status_t st = isolate_set(KQ_ACCESS_CMD_DELETE, port, *record);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_WARN("WARN Error removing isolated port %d from %d. Error: %s", *record, port, kq_status_str(st));
    std::free(record);
    return HASH_TABLE_WALK_REMOVE;
}

// Makes the isolation of one peer match a set of tunnel ids, over the tunnels in tunnel_id_ht.
// With a set holding only tunnel A, while B is isolated and A is not, A gains the isolation and B
// loses it. A null set means no tunnel is wanted, so the peer's isolation is lifted wherever it is
// recorded.
void hal_brx_vpn_tunnel_egress_mask_set(hal_brx_backend *backend, uint32_t peer, hash_table_t *tunnel_ids)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d)
        return;
    // The walk takes a plain function pointer, so its lambda cannot capture and receives its
    // inputs through this structure. It lives on the stack, which suffices because the walk ends
    // before the function returns.
    struct walk_ctx {
        uint32_t peer;
        hash_table_t *ids;
    } ctx{peer, tunnel_ids};
    hash_table_foreach(
        d->tunnel_id_ht,
        [](void *v, void *arg) -> int {
            auto *c = static_cast<walk_ctx *>(arg);
            auto *t = static_cast<hal_brx_vpn_tunnel_entry *>(v);
            const uint32_t port = t->vpn_port ? t->vpn_port->port_logical_id : 0;
            const bool wanted = c->ids && hash_table_find(c->ids, &t->tunnel_id, sizeof t->tunnel_id, nullptr);
            const bool present = t->isolate_ht && hash_table_find(t->isolate_ht, &c->peer, sizeof c->peer, nullptr);
            if (wanted && !present) {
                auto *rec = HAL_BRX_CALLOC_OF(uint32_t, 1);
                *rec = c->peer;
                HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "Isolating peer link (0x%08x) from dual link (0x%08x)\n", c->peer,
                               port);
                if (!t->isolate_ht)
                    t->isolate_ht = hash_table_alloc(8);
                // The one allocated word serves as both key and value. The table entry owns it
                // until the branch below or hal_brx_ln_remove_isolation frees it.
                hash_table_add(t->isolate_ht, rec, sizeof *rec, rec);
                const kq_status_t st = isolate_set(KQ_ACCESS_CMD_ADD, port, c->peer);
                if (st != KQ_STATUS_SUCCESS)
                    HAL_BRX_WARN("WARN Error adding isolated port %d to %d. Error: %s", c->peer, port,
                                 kq_status_str(st));
            } else if (!wanted && present) {
                void *rec = nullptr;
                // The delete hands back the stored record through the last argument; without that
                // the allocation could not be freed here.
                hash_table_delete(t->isolate_ht, &c->peer, sizeof c->peer, &rec);
                std::free(rec);
                HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "Removing isolation of peer link (0x%08x) from dual link (0x%08x)\n",
                               c->peer, port);
                const kq_status_t st = isolate_set(KQ_ACCESS_CMD_DELETE, port, c->peer);
                if (st != KQ_STATUS_SUCCESS)
                    HAL_BRX_WARN("WARN Error removing isolated port %d from %d. Error: %s\n", c->peer, port,
                                 kq_status_str(st));
            }
            return HASH_TABLE_WALK_CONTINUE;
        },
        &ctx);
}

// Programs encapsulation first and decapsulation second, in two SDK calls. The answer is 0 only
// when the SDK refuses one of them; a null argument, unchanged settings and an unsupported action
// all answer 1.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_tunnel_cos_set(hal_brx_backend *, hal_brx_vpn_tunnel_entry *t, const hal_ln_dscp *dscp)
{
    if (!t || !dscp)
        return 1;
    // The refused flag has to defeat this comparison. If new settings passed the encap call but
    // failed the decap call, t->dscp still holds the old ones; sending the old ones again would
    // compare equal and leave the new encap half in place.
    if (!(t->flags & HAL_BRX_VPN_TUNNEL_COS_REFUSED) && t->dscp.encap_action == dscp->encap_action &&
        t->dscp.decap_action == dscp->decap_action && t->dscp.dscp == dscp->dscp && t->dscp.dscp_ext == dscp->dscp_ext)
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "dscp info changed for tunnel 0x%x, needs update into SDK", t->tunnel_id);
    // Settings this code refuses are remembered (sent again they are refused
    // again); settings the chip refuses are not, so that the daemon's retry
    // of the same ones makes the call again.
    const auto remember = [&] {
        // Storing the settings and clearing the flag belong together: only with both done does an
        // identical later call stop at the comparison above.
        t->dscp = *dscp;
        t->flags &= static_cast<uint8_t>(~HAL_BRX_VPN_TUNNEL_COS_REFUSED);
    };
    kq_tunnel_cos_data_t encap{};
    // Actions 1 to 3 are accepted, and only action 2 carries the DSCP value from the request. Any
    // other action returns before either SDK call.
    switch (dscp->encap_action) {
    case 1: encap.dscp_action = 2; encap.dscp_rewrite = 1; break;
    case 2: encap.dscp_action = 2; encap.dscp_rewrite = 2; encap.dscp_value = dscp->dscp; break;
    case 3: encap.dscp_action = 3; encap.dscp_rewrite = 1; break;
    default:
        remember();
        HAL_BRX_ERR("ERR tunnel encap dscp action PRESERVE is invalid");
        return 1;
    }
    // Encap entries are 8 bytes apart and map each ECN value to itself: for e = 3 the valid word
    // is at byte 24 and the ECN value at byte 28.
    for (uint32_t e = 0; e < 4; ++e)
        ecn_entry(encap.ecn, 8 * e, static_cast<uint8_t>(e));
    kq_status_t st = kq_api_tunnel_cos_set(brx_handle, t->tunnel_id, &encap);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR tunnel_id 0x%x cos set failed: %s", t->tunnel_id, kq_status_str(st));
        t->flags |= HAL_BRX_VPN_TUNNEL_COS_REFUSED;
        return 0;
    }
    kq_tunnel_cos_data_t decap{};
    // Distinguishes this call from the encap one, whose param_type stays 0; both use the same
    // structure and tunnel id.
    decap.param_type = 1;
    switch (dscp->decap_action) {
    case 0: break;
    case 1: decap.dscp_action = 2; decap.dscp_rewrite = 1; break;
    case 3: decap.dscp_action = 3; break;
    // Action 2 or anything above 3 ends here, after the encap half has already been accepted by
    // the SDK.
    default:
        remember();
        HAL_BRX_ERR("ERR tunnel decap dscp action SET is invalid");
        return 1;
    }
    // Walks the 16 inner and outer pairs with entries 16 bytes apart: a = 2, b = 3 is entry 11, so
    // the valid word is at byte 176 and the result, 3, at byte 180. Pairs giving -1 are skipped
    // and keep a zero valid word.
    for (uint32_t a = 0; a < 4; ++a)
        for (uint32_t b = 0; b < 4; ++b)
            if (const int ecn = decap_ecn(a, b); ecn >= 0)
                ecn_entry(decap.ecn, 16 * (4 * a + b), static_cast<uint8_t>(ecn));
    st = kq_api_tunnel_cos_set(brx_handle, t->tunnel_id, &decap);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR tunnel_id 0x%x cos set failed: %s", t->tunnel_id, kq_status_str(st));
        // The encap half is already programmed at this point, so the flag makes the next call send
        // both halves again.
        t->flags |= HAL_BRX_VPN_TUNNEL_COS_REFUSED;
        return 0;
    }
    remember();
    return 1;
}

// Records the learning choice in lvpn and, if the VNI has a tunnel, applies it to the port.
// Returns 0 for a null lvpn, for ids that cannot be found, or when the port setting fails.
HAL_BRX_NODISCARD uint8_t hal_brx_vpn_port_learn_set(hal_brx_backend *backend, hal_brx_logical_vpn *lvpn,
                                   const hal_logical_network *ln)
{
    if (!lvpn)
        return 0;
    // Set before any check of the tunnel, so the choice is kept for a VNI that has none yet. It
    // also stays changed when a later step returns 0.
    lvpn->flags = static_cast<uint8_t>(ln->learn_en ? lvpn->flags | HAL_BRX_LVPN_LEARN
                                                    : lvpn->flags & ~HAL_BRX_LVPN_LEARN);
    if (!lvpn->tunnel)
        return 1;
    uint32_t tunnel_id = 0;
    // One lookup yields both the logical port and, through the last argument, the tunnel id; a
    // zero in either counts as not found.
    const uint32_t lid = hal_brx_logical_vpn_lid_get(backend, lvpn, &tunnel_id);
    const int learn = lvpn->flags & HAL_BRX_LVPN_LEARN ? 1 : 0;
    if (!lid || !tunnel_id) {
        HAL_BRX_ERR("ERR tunnel id not found: ln_type %u ln_key %u learn_enabled %d", lvpn->key.ln_type,
                    lvpn->key.ln_key, learn);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "vpn_port 0x%x tunnel_id 0x%x ln_type %u ln_key %u, learn_enabled %d\n", lid,
                   tunnel_id, lvpn->key.ln_type, lvpn->key.ln_key, learn);
    // All VNIs share the NVE port: the last one set decides.
    return hal_brx_port_learn_set(backend, lid, static_cast<uint8_t>(learn));
}

// Appends to tmpl without clearing it, so port and tunnel next hops can be gathered into one list
// by successive calls.
void hal_brx_add_tunnel_nh_to_nh_list(hal_brx_backend *, hal_brx_mc_container_nh_list *tmpl,
                                      hal_brx_vpn_tunnel_entry *tunnel, uint32_t vni)
{
    // A VNI that lost the NVE tunnel (a refused source-IP move) has no
    // remote VTEPs to list.
    if (!tmpl || !tunnel || !tunnel->nexthop_ht)
        return;
    struct walk_ctx {
        hal_brx_mc_container_nh_list *tmpl;
        uint32_t vni;
    } ctx{tmpl, vni};
    // A group reaches the remote VTEPs that replicate for its VNI; a remote
    // that is only a unicast destination of the VNI gets none of it.
    hash_table_foreach(
        tunnel->nexthop_ht,
        [](void *v, void *arg) -> int {
            auto *c = static_cast<walk_ctx *>(arg);
            const auto *entry = static_cast<const hal_brx_vpn_tunnel_nexthop_entry *>(v);
            if (entry->key.data.tunnel_encap_ip.underlay_dip.addr.ipv4.s_addr == 0)
                return HASH_TABLE_WALK_CONTINUE;
            void *u = nullptr;
            // Entries are shared between VNIs, so the user record decides: a remote with a user
            // for VNI 100 alone adds nothing to a list built for VNI 200.
            if (!hash_table_find(entry->users_ht, &c->vni, sizeof c->vni, &u) || !u)
                return HASH_TABLE_WALK_CONTINUE;
            if (static_cast<const hal_brx_vpn_tunnel_nexthop_user *>(u)->flags & HAL_BRX_VPN_NH_USER_REPL_NODE)
                hal_brx_mc_container_nh_list_add(c->tmpl, &entry->key);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &ctx);
}

// Members that are not VXLAN tunnels are passed over silently, while a VXLAN member whose VNI is
// unknown is logged. In both cases the list stays as it was.
void hal_brx_mdb_vpn_add_to_nh_list(hal_brx_backend *backend, hal_brx_mc_container_nh_list *tmpl,
                                    const hal_if_key *member)
{
    if (!member || member->type != HAL_IF_TYPE_TUNNEL)
        return;
    hal_if_tunnel_key tk;
    // The member is reinterpreted as a tunnel key only after its type was checked; the storage
    // behind it must be as large as hal_if_tunnel_key.
    std::memcpy(&tk, member, sizeof tk);
    if (tk.tunnel_type != HAL_LN_TYPE_VXLAN)
        return;
    hal_brx_logical_vpn *lvpn = hal_brx_logical_vpn_get_by_key(backend, tk.tunnel_type, tk.key);
    if (!lvpn) {
        HAL_BRX_ERR("ERR vpn is not found");
        return;
    }
    hal_brx_add_tunnel_nh_to_nh_list(backend, tmpl, lvpn->tunnel, tk.key);
}

// The values of lids must point to uint32_t logical ports; each one is turned into a port next hop
// and offered to the list.
void hal_brx_mdb_port_add_to_nh_list(hal_brx_backend *, hal_brx_mc_container_nh_list *tmpl, hash_table_t *lids)
{
    hash_table_foreach(
        lids,
        [](void *v, void *arg) -> int {
            hal_brx_mc_container_nh nh{};
            nh.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
            nh.data.log_port = *static_cast<uint32_t *>(v);
            hal_brx_mc_container_nh_list_add(static_cast<hal_brx_mc_container_nh_list *>(arg), &nh);
            return HASH_TABLE_WALK_CONTINUE;
        },
        tmpl);
}

// Keeps a private copy of a 44-byte group reference on the VNI's tunnel, so that
// hal_brx_vpn_tunnel_container_user_ref_unset can later detach the group. The member's type is not
// tested here, so the caller must pass a tunnel key.
void hal_brx_vpn_tunnel_container_user_ref_set(hal_brx_backend *backend, const hal_if_key *member,
                                               const void *mdb_ref)
{
    hal_if_tunnel_key tk;
    std::memcpy(&tk, member, sizeof tk);
    hal_brx_logical_vpn *lvpn = hal_brx_logical_vpn_get_by_key(backend, tk.tunnel_type, tk.key);
    if (!lvpn) {
        HAL_BRX_CRIT("CRIT vpn is not found");
        return;
    }
    // A VNI that lost the NVE tunnel has no table to keep the reference in;
    // it is not missing, so this is no critical condition.
    hal_brx_vpn_tunnel_entry *t = lvpn->tunnel;
    if (!t)
        return;
    // Created on first use, and again after the unset function has freed the table and cleared the
    // pointer.
    if (!t->mdb_ref_ht)
        t->mdb_ref_ht = hash_table_alloc(1024);
    auto *copy = static_cast<uint8_t *>(HAL_BRX_CALLOC(1, 44));
    std::memcpy(copy, mdb_ref, 44);
    uint32_t key;
    // The last four bytes of the reference, 40 to 43, are its key in the table.
    std::memcpy(&key, copy + 40, sizeof key);
    // The key passed in points into the copy itself. On success the table entry owns the copy;
    // when the add fails, as for a key already present, it is freed below.
    if (hash_table_add(t->mdb_ref_ht, copy + 40, sizeof key, copy)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "add mdb ref data %d to tunnel %#x : success", key, t->tunnel_id);
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "add mdb ref data %d to tunnel %#x : fail", key, t->tunnel_id);
        std::free(copy);
    }
}

// Detaches the references kept on the tunnel, including those added through other VNIs sharing it.
// A null lvpn, a VNI without a tunnel or a tunnel without references is a no-op.
void hal_brx_vpn_tunnel_container_user_ref_unset(hal_brx_backend *, hal_brx_logical_vpn *lvpn)
{
    hal_brx_vpn_tunnel_entry *t = lvpn ? lvpn->tunnel : nullptr;
    if (!t || !t->mdb_ref_ht)
        return;
    hash_table_foreach(
        t->mdb_ref_ht,
        [](void *v, void *) -> int {
            auto *ref = static_cast<uint8_t *>(v);
            // Both arguments point into the copy, at its start and at byte 8, so this call has to
            // come before the free.
            hal_mdb_grp_del_from_tunnel_unset(ref, ref + 8);
            std::free(ref);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hash_table_free(t->mdb_ref_ht);
    // Clearing the pointer makes a second unset do nothing and lets the next reference build a new
    // table.
    t->mdb_ref_ht = nullptr;
}

// Adds one FID to VNI mapping on the NVE tunnel. The answer is 1 even when the SDK refuses, so a
// failure shows only in the log.
uint8_t hal_brx_fid_vni_map(hal_brx_backend *, uint16_t fid, uint32_t vni)
{
    // Positional initialisation: the FID is the second field and the VNI the fourth, so the order
    // must follow kq_tunnel_map_entry_t.
    const kq_tunnel_map_entry_t entry{KQ_TUNNEL_TYPE_NVE_VXLAN, fid, 0, vni, 0};
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "DVNI: tunnel-map set; fid %d vni %d tunnel-id 0x%x", fid, vni,
                   hal_brx_nve_tunnel_id);
    const kq_status_t st = map_sdk_set(KQ_ACCESS_CMD_ADD, &entry);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR DVNI: tunnel-map set failed; fid %d vni %d, status:%s", fid, vni, kq_status_str(st));
    return 1;
}

uint8_t hal_brx_fid_vni_unmap(hal_brx_backend *, uint16_t fid, uint32_t vni)
{
    // Built with the same field values as in hal_brx_fid_vni_map, so the delete names the entry
    // that the add created.
    const kq_tunnel_map_entry_t entry{KQ_TUNNEL_TYPE_NVE_VXLAN, fid, 0, vni, 0};
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "DVNI: tunnel-map unset; fid %d vni %d tunnel-id 0x%x", fid, vni,
                   hal_brx_nve_tunnel_id);
    const kq_status_t st = map_sdk_set(KQ_ACCESS_CMD_DELETE, &entry);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR DVNI: tunnel-map unset failed; fid %d vni %d, status:%s", fid, vni, kq_status_str(st));
    return 1;
}

} // extern "C"
