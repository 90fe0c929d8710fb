// Port security: admission of learned MACs, violations, static MACs and the
// violation timer; the sticky files and the dumps are in
// hal_brx_port_security_sticky.cpp and hal_brx_port_security_dump.cpp.
#include "hal_brx_port_security.h"
#include "hal_brx_port_security_sticky.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <hal_carrier.h>
#include <hal_portsec.h>
#include <hash_table.h>
#include <kq_api_port_settings.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l2.h"
#include "interface/hal_brx_if_vlan.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_netdev.h"
#include "port/hal_brx_port_ids.h"
#include "hal_brx_port_security_int.h"
#include "core/hal_brx_sdk_handle.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace hal_brx::portsec {

// Decides which source MACs a port may learn, holds them in a hash table on the interface record
// and acts when a new MAC finds no room. The ps_ fields of hal_brx_if_t are the shared state: the
// settings code sets the limit, the mode and the enable flag, admission reads them for each MAC,
// and the periodic timer counts a running violation down. Clearing and flushing take entries out
// again, with static and sticky ones treated apart from dynamic ones. A port needs its record, an
// enabled flag and a table before admission limits anything; until then MACs are let through.
hal_if_key port_key(uint32_t port)
{
    hal_if_key key{};
    key.type = HAL_IF_TYPE_PORT;
    key.id = port;
    return key;
}

hal_brx_if_t *port_ifp(hal_brx_backend *backend, uint32_t port)
{
    const hal_if_key key = port_key(port);
    return hal_brx_ifp_get(backend, &key);
}

int port_ifindex(uint32_t port)
{
    const hal_if_key key = port_key(port);
    return hal_if_key_to_ifindex(&key);
}

// The output is written only after the whole text has passed, so on false the caller's mac keeps
// its old content.
bool parse_mac(std::string_view text, uint8_t *mac)
{
    // Six hexadecimal fields and nothing else but trailing white space (a
    // line's "\r", a list's "\n"); the low 8 bits of each field give a byte.
    // Anything longer than a word of the files is no MAC.
    char buf[k_word_max + 1];
    // The length is checked before the copy because buf holds k_word_max characters plus the
    // terminator that sscanf needs; a string_view has none of its own.
    if (text.empty() || text.size() > k_word_max)
        return false;
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    unsigned int f[6];
    int used = -1;
    // %n stores how many characters were consumed but is not counted in the return value, hence
    // the comparison with 6. used stays -1 unless the scan got past the sixth field.
    if (std::sscanf(buf, "%x:%x:%x:%x:%x:%x%n", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &used) != 6 || used < 0)
        return false;
    // For "0:1:2:3:4:5 x" used is 11: the space at index 11 passes and the x at index 12 rejects
    // the text. The cast matters because isspace is undefined for negative char values.
    for (size_t i = static_cast<size_t>(used); i < text.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            return false;
    // A field wider than a byte is cut, not refused: 1ff gives 0xff.
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(f[i] & 0xffu);
    return true;
}

hash_table_t *mac_table_new()
{
    return hash_table_alloc(HAL_BRX_PS_MAC_HT_BUCKETS);
}

} // namespace hal_brx::portsec

using namespace hal_brx::portsec;

namespace {

constexpr const char k_no_table[] = "Hash table is not initialized";

// The record whose table a MAC of key counts against: a MAC on a VLAN
// sub-interface counts against its parent port.
hal_brx_if_t *mac_owner(hal_brx_backend *backend, const hal_if_key &key, hal_brx_if_t *given)
{
    // A nonzero ext_vlan overrides even a record the caller passed in: id 5 with ext_vlan 100
    // gives the record of port 5.
    if (key.ext_vlan)
        return port_ifp(backend, key.id);
    return given ? given : hal_brx_ifp_get(backend, &key);
}

// The violation action when a new MAC finds no room and no violation is
// active yet.
void violation_act(hal_brx_backend *backend, hal_brx_if_t *ifp, const uint8_t *mac)
{
    const uint32_t port = ifp->hal_if.key.id;
    char name[HAL_BRX_PORT_NAME_LEN] = {};
    // Without a name nothing is done at all: no violation starts and nothing is counted, so the
    // next MAC that finds no room comes here again.
    if (!hal_brx_port_name_get(backend, port, name)) {
        HAL_BRX_ERR("%s", k_name_err);
        return;
    }
    switch (ifp->ps_violation_mode) {
    case HAL_BRX_PS_VIOLATION_RESTRICT:
        HAL_BRX_WARN("WARN Port-security: Port %s is RESTRICTed due to violation by mac %02X:%02X:%02X:%02X:%02X:%02X",
                     name, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        // Counted in timer calls, not in the unit of the timeout: 180 gives 3. A timeout below 60
        // gives 0, so no violation stays active and the next refused MAC is logged and counted
        // anew.
        ifp->ps_violation_active = ifp->ps_violation_timeout / 60;
        ifp->ps_violation_count++;
        break;
    case HAL_BRX_PS_VIOLATION_SHUTDOWN:
        // Protodown comes first because the rest depends on it: when it is refused,
        // ps_violation_active stays 0, the learned MACs stay, and the next refused MAC tries
        // again.
        if (hal_set_link_protodown_on_off(port_ifindex(port), 1, HAL_BRX_PS_PROTODOWN_REASON) != 1) {
            HAL_BRX_ERR("ERR Setting the port to protodown failed\n");
            return;
        }
        HAL_BRX_WARN("WARN Port-security: Port %s is PROTODOWN due to violation by mac %02X:%02X:%02X:%02X:%02X:%02X",
                     name, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        ifp->ps_violation_count++;
        hal_brx_clear_mac_local(backend, port);
        // A timeout of 30 gives 0 here, which is raised to 1 below. The timer skips ports whose
        // count is 0, so without that it would never lift the protodown.
        ifp->ps_violation_active = ifp->ps_violation_timeout / 60;
        hal_port_security_sync_port(port);
        // A shutdown lasts until the next tick at least.
        if (ifp->ps_violation_active == 0)
            ifp->ps_violation_active = 1;
        break;
    default:
        break;
    }
}

// Source-miss protection of a logical port in the SDK; 1 done, 0 refused.
uint8_t src_miss_protect_lid(uint32_t lid, uint8_t enable)
{
    const kq_status_t status = kq_api_fdb_src_miss_protect_set(brx_handle, lid, enable);
    if (status == KQ_STATUS_SUCCESS)
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "learn mode set failed for lid 0x%x: %s", lid, kq_status_str(status));
    return 0;
}

} // namespace

extern "C" {

// Only the MAC bytes form the key. VLAN and bridge are left out, so one MAC seen on two VLANs of a
// port takes a single place in its table. The buffer must hold k_mac_len bytes.
uint8_t hal_brx_gen_key_for_mac(hal_brx_backend *, const hal_if_key *, const hal_brmac *mac, uint8_t *key)
{
    if (!key || !mac)
        return 0;
    std::memcpy(key, mac->mac, k_mac_len);
    return 1;
}

// Returns 1 to admit the MAC and 0 to refuse it. Whatever port security cannot judge is admitted:
// no MAC, a key that is not a port, no record, port security off or no table.
uint8_t hal_brx_port_security_check_mac(hal_brx_backend *backend, const hal_brmac *mac, hal_brx_if_t *ifp)
{
    if (!mac)
        return 1;
    const hal_if_key &key = mac->key;
    if (key.type != HAL_IF_TYPE_PORT)
        return 1;
    // From here on ifp may differ from the argument: a sub-interface MAC is judged by the limit,
    // mode and violation of its parent port.
    ifp = mac_owner(backend, key, ifp);
    if (!ifp) {
        char text[256];
        HAL_BRX_WARN("WARN Failed to get ifp pointer with key %s", hal_if_key_to_str(&key, text));
        return 1;
    }
    if (!ifp->ps_enabled)
        return 1;
    if (!ifp->ps_mac_ht) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "%s", k_no_table);
        return 1;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "if_key vlan si %d i_vlan %d bridge vlan %d swid %d", key.ext_vlan,
                   key.inner_vlan, ifp->bridge_vlan, ifp->swid);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "mac_key vlan %d bridge id %d", mac->vlan, mac->bridge_id);
    uint8_t lookup[k_mac_len];
    hal_brx_gen_key_for_mac(backend, &key, mac, lookup);

    void *found = nullptr;
    // A known MAC is admitted before the limit and the violation are looked at, so a full table or
    // a running violation does not shut out MACs that already have a place.
    if (hash_table_find(ifp->ps_mac_ht, lookup, k_mac_len, &found)) {
        auto *entry = static_cast<hal_brx_ps_mac_entry *>(found);
        entry->installed = 1;
        entry->active = mac->active;
        // Only an active report restarts the sticky age; an inactive one leaves it as it is.
        if (mac->active)
            entry->sticky_age = 0;
        return 1;
    }

    // Static, sticky and dynamic entries share the table, so they all count. With a limit of 2, a
    // count of 1 admits the MAC and brings the count to 2; the next new MAC is refused.
    const uint32_t count = static_cast<uint32_t>(hash_table_count(ifp->ps_mac_ht));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Mac limit is %d", ifp->ps_mac_limit);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "MAC count is %d", count);
    // Restrict mode still admits while there is room; shutdown admits
    // nothing new until its violation ends.
    if (count < ifp->ps_mac_limit &&
        (ifp->ps_violation_mode != HAL_BRX_PS_VIOLATION_SHUTDOWN || ifp->ps_violation_active == 0)) {
        auto *entry = HAL_BRX_CALLOC_OF(hal_brx_ps_mac_entry, 1);
        std::memcpy(entry->mac, mac->mac, k_mac_len);
        // The MAC's own key is stored, not the owner's, so an entry from a sub-interface still
        // names it while sitting in the parent port's table.
        entry->if_key = key;
        entry->type = ifp->ps_sticky_mac ? HAL_BRX_PS_MAC_STICKY : HAL_BRX_PS_MAC_DYNAMIC;
        entry->installed = 1;
        // The table takes over the entry only on success. On failure it is freed here and the MAC
        // is refused, without starting a violation, since there was room.
        if (!hash_table_add(ifp->ps_mac_ht, entry->mac, k_mac_len, entry)) {
            std::free(entry);
            HAL_BRX_ERR("ERR failed to add mac entry to hash table");
            return 0;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Added mac to mac table");
        if (ifp->ps_sticky_mac)
            // A sticky file that cannot be written is logged; the table keeps the MAC.
            hal_brx::dropped(hal_brx_sync_sticky_macs(backend, &key, entry), hal_brx::why::logged);
        return 1;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Limit reached dont learn");
    // While a violation runs, further refused MACs neither repeat the action nor raise
    // ps_violation_count, so the counter counts violations rather than refused MACs.
    if (ifp->ps_violation_active) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Violation action is already in place");
        return 0;
    }
    violation_act(backend, ifp, mac->mac);
    return 0;
}

// Returns 0 only when the port's security is off or it has no table. A MAC that is not in the
// table returns 1, like one that was cleared.
uint8_t hal_port_security_clear_mac(hal_brx_backend *backend, const hal_brmac *mac)
{
    if (!mac)
        return 1;
    hal_brx_if_t *ifp = mac_owner(backend, mac->key, nullptr);
    if (!ifp)
        return 1;
    if (!ifp->ps_enabled) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Port Security is disabled");
        return 0;
    }
    if (!ifp->ps_mac_ht) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "%s", k_no_table);
        return 0;
    }
    void *found = nullptr;
    if (!hash_table_find(ifp->ps_mac_ht, mac->mac, k_mac_len, &found)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Unable to find mac address in port security DB%s",
                       "hal_port_security_clear_mac");
        return 1;
    }
    auto *entry = static_cast<hal_brx_ps_mac_entry *>(found);
    if (entry->type == HAL_BRX_PS_MAC_DYNAMIC) {
        // The entry leaves the table before it is freed, so no lookup can reach freed memory.
        hash_table_delete(ifp->ps_mac_ht, mac->mac, k_mac_len, nullptr);
        std::free(entry);
    } else {
        // Static and sticky entries keep their place and still count against the limit. The
        // cleared mark later tells hal_brx_port_security_static_mac_del that the MAC is not
        // learned at present.
        entry->installed = 0;
    }
    return 1;
}

// The caller owns the result and normally hands it straight to
// hal_brx_port_security_add_mac_to_ifp, which also accepts the null returned when the record or
// the MAC is missing.
hal_brx_ps_mac_entry *hal_brx_create_portsec_struct(hal_brx_backend *backend, const uint8_t *mac,
                                                    const hal_if_key *key, uint32_t type)
{
    hal_brx_if_t *ifp = key ? hal_brx_ifp_get(backend, key) : nullptr;
    if (!ifp || !mac) {
        HAL_BRX_ERR("ERR Not able to get hal_brx_if_t pointer");
        return nullptr;
    }
    auto *entry = HAL_BRX_CALLOC_OF(hal_brx_ps_mac_entry, 1);
    std::memcpy(entry->mac, mac, k_mac_len);
    // installed is not set here, because naming a MAC does not mean it was seen;
    // hal_brx_port_security_check_mac sets it when the MAC turns up.
    entry->if_key = ifp->hal_if.key;
    entry->type = type;
    return entry;
}

// Takes ownership of entry in every case: on 1 the table holds it, on 0 it has been freed. The
// caller must not touch it after a 0.
uint8_t hal_brx_port_security_add_mac_to_ifp(hal_brx_backend *backend, hal_brx_ps_mac_entry *entry,
                                             const hal_if_key *key)
{
    if (entry) {
        const uint8_t *m = entry->mac;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "MAC getting added is %02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2],
                       m[3], m[4], m[5]);
    }
    hal_brx_if_t *ifp = key && key->type == HAL_IF_TYPE_PORT ? hal_brx_ifp_get(backend, key) : nullptr;
    if (!entry || !ifp) {
        std::free(entry);
        return 0;
    }
    if (!ifp->ps_mac_ht) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "%s", k_no_table);
        std::free(entry);
        return 0;
    }
    void *found = nullptr;
    // A duplicate returns 0 even when it has just turned the existing entry static. The existing
    // entry keeps its installed mark and age; only its type changes.
    if (hash_table_find(ifp->ps_mac_ht, entry->mac, k_mac_len, &found)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Already present not adding");
        // A MAC named static stays however it was learned.
        if (entry->type == HAL_BRX_PS_MAC_STATIC)
            static_cast<hal_brx_ps_mac_entry *>(found)->type = HAL_BRX_PS_MAC_STATIC;
        std::free(entry);
        return 0;
    }
    // The limit binds static MACs too: with a limit of 2 and two entries present, a third is freed
    // instead of added.
    if (static_cast<uint32_t>(hash_table_count(ifp->ps_mac_ht)) < ifp->ps_mac_limit) {
        if (hash_table_add(ifp->ps_mac_ht, entry->mac, k_mac_len, entry)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Added mac to mac table");
            return 1;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "failed to add mac entry to hash table");
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Should not happen first static mac address are added ");
    }
    std::free(entry);
    return 0;
}

// The entries are dropped before the table that leads to them. The pointer is then nulled, which
// makes a second call harmless and lets the null checks elsewhere see that the table is gone.
void hal_brx_port_security_mac_table_free(hal_brx_if_t *ifp)
{
    if (!ifp || !ifp->ps_mac_ht)
        return;
    walk_entries(ifp->ps_mac_ht, [](hal_brx_ps_mac_entry *e) { return drop(e); });
    hash_table_free(ifp->ps_mac_ht);
    ifp->ps_mac_ht = nullptr;
}

int hal_brx_port_security_static_mac_del(hal_brx_backend *backend, uint32_t port)
{
    hal_brx_if_t *ifp = port_ifp(backend, port);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "ifp not found for port id %d", port);
        return 1;
    }
    // The table is created here even with port security off, so static MACs can be loaded first;
    // hal_brx_port_security_settings_apply creates one only if none exists.
    if (!ifp->ps_mac_ht) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "%s", k_no_table);
        ifp->ps_mac_ht = mac_table_new();
    }
    walk_entries(ifp->ps_mac_ht, [&](hal_brx_ps_mac_entry *e) {
        if (e->type != HAL_BRX_PS_MAC_STATIC)
            return HASH_TABLE_WALK_CONTINUE;
        // Nothing was learned for this MAC, so without its static role it has no reason to take up
        // room.
        if (!e->installed)
            return drop(e);
        // Learned right now: it stays as a learned MAC.
        if (ifp->ps_sticky_mac) {
            e->type = HAL_BRX_PS_MAC_STICKY;
            hal_brx::dropped(hal_brx_sync_sticky_macs(backend, &ifp->hal_if.key, e), hal_brx::why::logged);
        } else {
            e->type = HAL_BRX_PS_MAC_DYNAMIC;
        }
        return HASH_TABLE_WALK_CONTINUE;
    });
    return 0;
}

// The text replaces the port's whole set of static MACs. A null node means there is no setting to
// read, and the existing set is left alone.
int hal_brx_port_security_static_mac_init(hal_brx_backend *backend, uint32_t port, zof_out *node)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "%s port %d ", __func__, port);
    if (!port_ifp(backend, port)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "ifp not found for port id %d", port);
        return 1;
    }
    if (!node)
        return 0;
    // The old set is dissolved before the new one is read, so a MAC missing from the new text does
    // not stay static. One that is learned and still listed is first demoted, then turned static
    // again by the duplicate case of the add.
    if (hal_brx_port_security_static_mac_del(backend, port))
        return 1;
    const char *text = zof_get(node);
    if (!text)
        return 1;
    const hal_if_key key = port_key(port);
    std::string_view rest(text);
    while (true) {
        // Any white space parts the MACs: a tab or a final newline is no
        // part of a MAC.
        const size_t sp = rest.find_first_of(" \t\r\n\v\f");
        const std::string_view token = rest.substr(0, sp);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Processing %.*s for port %d ", static_cast<int>(token.size()),
                       token.data(), port);
        uint8_t mac[k_mac_len];
        // Short tokens are skipped without a warning, among them the empty ones between two
        // separators in a row.
        if (token.size() > k_static_token_min) {
            if (parse_mac(token, mac)) {
                // The result is not needed: a duplicate or a full table frees the entry and must
                // not stop the rest of the list.
                hal_brx_port_security_add_mac_to_ifp(
                    backend, hal_brx_create_portsec_struct(backend, mac, &key, HAL_BRX_PS_MAC_STATIC), &key);
            } else {
                // The logged token is cut to k_word_max characters, so an overlong word cannot
                // flood the log.
                HAL_BRX_WARN("WARN Port-security: port %u: static MAC \"%.*s\" is not a MAC address, skipped", port,
                             static_cast<int>(token.size() > k_word_max ? k_word_max : token.size()), token.data());
            }
        }
        if (sp == std::string_view::npos)
            break;
        // Drops the token and its one separator: for "a b" sp is 1, two characters go and "b"
        // remains. A separator at the very end leaves an empty rest, which ends the loop on the
        // next round.
        rest.remove_prefix(sp + 1);
    }
    return 0;
}

// With all false the static MACs survive, as a lowered limit needs; with all true the table is
// emptied, as switching off needs. Returns -1 when there is no record or no table.
int hal_brx_port_security_flush_macs(hal_brx_backend *backend, uint32_t port, bool all)
{
    hal_brx_if_t *ifp = port_ifp(backend, port);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Not able to get hal_brx_if_t pointer");
        return -1;
    }
    if (!ifp->ps_mac_ht) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "%s", k_no_table);
        return -1;
    }
    walk_entries(ifp->ps_mac_ht, [all](hal_brx_ps_mac_entry *e) {
        return all || e->type != HAL_BRX_PS_MAC_STATIC ? drop(e) : HASH_TABLE_WALK_CONTINUE;
    });
    return 0;
}

// Unlike a flush, this keeps sticky entries as well as static ones and only marks them as not
// installed. It returns 1 on every path, so the result says nothing about success.
int hal_brx_clear_mac_local(hal_brx_backend *backend, uint32_t port)
{
    hal_brx_if_t *ifp = port_ifp(backend, port);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "ifp not found for port id %d", port);
        return 1;
    }
    if (!ifp->ps_mac_ht) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "%s", k_no_table);
        return 1;
    }
    walk_entries(ifp->ps_mac_ht, [](hal_brx_ps_mac_entry *e) {
        if (e->type == HAL_BRX_PS_MAC_DYNAMIC)
            return drop(e);
        e->installed = 0;
        return HASH_TABLE_WALK_CONTINUE;
    });
    return 1;
}

uint8_t hal_brx_src_miss_protect(hal_brx_backend *backend, uint32_t port, uint8_t enable)
{
    return src_miss_protect_lid(hal_brx_hal2lid(backend, port), enable);
}

// Only an enabled record of a port itself switches the chip's protection off; a sub-interface or
// another type of interface just loses its flag and its table.
void hal_brx_port_security_release(hal_brx_backend *, hal_brx_if_t *ifp)
{
    if (!ifp)
        return;
    const hal_if_key &key = ifp->hal_if.key;
    // A refusal is only logged: the record goes all the same, and the port's
    // de-initialisation that follows a release takes the protection with it.
    // The record's own lid: at the module's end the port table may be gone.
    if (ifp->ps_enabled && key.type == HAL_IF_TYPE_PORT && key.ext_vlan == 0 && !src_miss_protect_lid(ifp->lid, 0))
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port %u : Failed to set SRC protect mode off as its record goes", key.id);
    ifp->ps_enabled = 0;
    hal_brx_port_security_mac_table_free(ifp);
}

// The steps compare the wanted settings with the old values still in ifp, so each field must be
// stored only after the last step that reads its old value. Moving the final assignments up would
// hide the changes the steps look for.
void hal_brx_port_security_settings_apply(hal_brx_backend *backend, uint32_t port, hal_brx_if_t *ifp,
                                          const char *name, const hal_brx_ps_settings *s)
{
    if (!ifp || !s)
        return;
    if (!name)
        name = "";
    const hal_brx_ps_settings &want = *s;
    // 1. A lower limit forgets what was learned; static MACs stay.
    if (want.mac_limit < ifp->ps_mac_limit && ifp->ps_enabled && want.enabled && !is_issu_in_progress() &&
        ifp->ps_mac_ht) {
        char text[256];
        HAL_BRX_INFO("Flushing port-sec macs on %s", hal_if_key_to_str(&ifp->hal_if.key, text));
        if (hal_brx_port_security_flush_macs(backend, port, false) == -1)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : failed to flush MAC table", name);
    }
    // 2.
    ifp->ps_mac_limit = want.mac_limit;
    // 3. Switching off ends any violation (a protodown stays the daemon's).
    // Port security counts as off only once the chip learns on its own
    // again: a refused switch leaves it on, MACs, violation and all, so the
    // next settings try again.
    bool off_refused = false;
    if (ifp->ps_enabled == 1 && !want.enabled) {
        if (!hal_brx_src_miss_protect(backend, port, 0)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : Failed to set SRC protect mode on interface %d", name, port);
            off_refused = true;
        } else {
            ifp->ps_violation_active = 0;
            ifp->ps_violation_count = 0;
        }
    }
    // 4.
    if (!want.enabled && !off_refused) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : Port security disabled therefore flush all macs", name);
        // This also runs when port security was already off, so a table made for static MACs is
        // released too.
        if (ifp->ps_mac_ht) {
            if (hal_brx_port_security_flush_macs(backend, port, true) == -1)
                HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : failed to flush MAC table", name);
            hal_brx_port_security_mac_table_free(ifp);
        }
        // ps_enabled still holds the old value here, so the sticky file is removed only on the
        // change from on to off.
        if (ifp->ps_enabled == 1 && ifp->ps_sticky_mac &&
            hal_brx_port_security_remove_sticky_file(backend, port) != 0)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "hal_brx_port_security_remove_sticky_file failed");
    }
    // Port security counts as on only once the chip stopped learning on its
    // own: a refused switch leaves it off, so the next settings try again.
    uint32_t enabled = off_refused ? 1 : want.enabled;
    // The table is made before the flag is set, since hal_brx_port_security_check_mac admits
    // without limit when it finds none. One already filled with static MACs is kept.
    if (want.enabled && ifp->ps_enabled == 0) {
        if (!ifp->ps_mac_ht)
            ifp->ps_mac_ht = mac_table_new();
        if (!hal_brx_src_miss_protect(backend, port, 1)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : Failed to set SRC protect mode on interface %d", name, port);
            enabled = 0;
        }
    }
    // 5.
    ifp->ps_enabled = enabled;
    // 6. and 7. Sticky mode waits for port security to be on: the retry
    // then copies and loads the MACs.
    uint32_t sticky = want.sticky_mac;
    if (ifp->ps_sticky_mac == 0 && want.sticky_mac == 1) {
        // Differs after either refusal: wanted 1 but still 0, or wanted 0 but still 1. Storing
        // sticky as 0 makes the next call see the change from 0 to 1 again.
        if (enabled != want.enabled) {
            sticky = 0;
        } else {
            // The copy goes before the load so that the file being loaded already holds the port's
            // dynamic MACs. A failure of either is logged and sticky mode is still switched on.
            if (hal_brx_port_security_copy_dynamic_macs_to_file(backend, port) == -1)
                HAL_BRX_ERR("ERR Failed to copy dynamic MACs to file");
            if (hal_brx_port_security_load_sticky_mac_address(backend, port) == -1)
                HAL_BRX_ERR("ERR Failed to load sticky MACs from file");
        }
    }
    // Sticky mode stays on while sticky entries could not be flushed (their
    // file could not be deleted): they keep ageing, and the next settings
    // flush them again, instead of counting against the limit for good.
    if (ifp->ps_sticky_mac == 1 && want.sticky_mac == 0 && hal_brx_port_security_flush_sticky_macs(backend, port) == -1) {
        HAL_BRX_ERR("ERR Failed hal_brx_port_security_flush_sticky_macs");
        // Without a table there are no sticky entries left to age, so sticky mode can go off
        // despite the failure.
        if (ifp->ps_mac_ht)
            sticky = 1;
    }
    // 8. A running restrict violation becomes a shutdown one.
    if (want.violation_mode != ifp->ps_violation_mode && want.violation_mode == HAL_BRX_PS_VIOLATION_SHUTDOWN &&
        ifp->ps_violation_active) {
        if (hal_set_link_protodown_on_off(port_ifindex(port), 1, HAL_BRX_PS_PROTODOWN_REASON) == 1)
            HAL_BRX_WARN("WARN Port-security: Port %s is PROTODOWN due to active violation", name);
        hal_brx_clear_mac_local(backend, port);
        // This is still the old timeout, as the new one is stored in step 9: with 120 before and
        // 600 wanted, the violation runs for 2 timer calls. ps_violation_count is not raised,
        // because it is the same violation going on.
        ifp->ps_violation_active = ifp->ps_violation_timeout / 60;
        hal_port_security_sync_port(port);
        if (ifp->ps_violation_active == 0)
            ifp->ps_violation_active = 1;
    }
    // A shutdown violation running when the mode leaves shutdown: the port
    // is in protodown, which only a shutdown violation's end lifts. It is
    // lifted now; when that is refused the mode stays shutdown, so the
    // violation's end tries again.
    uint32_t mode = want.violation_mode;
    if (ifp->ps_violation_mode == HAL_BRX_PS_VIOLATION_SHUTDOWN && mode != HAL_BRX_PS_VIOLATION_SHUTDOWN &&
        ifp->ps_violation_active) {
        if (hal_set_link_protodown_on_off(port_ifindex(port), 0, HAL_BRX_PS_PROTODOWN_REASON) == 1) {
            // ps_violation_active is left running, so the remaining timer calls pass as a
            // violation of the new mode.
            HAL_BRX_INFO("Port-security: PROTODOWN violation cleared on %s", name);
        } else {
            HAL_BRX_ERR("ERR Bringing up port %s from protodown failed\n", name);
            mode = HAL_BRX_PS_VIOLATION_SHUTDOWN;
        }
    }
    // 9.
    ifp->ps_violation_mode = mode;
    ifp->ps_sticky_mac = sticky;
    ifp->ps_violation_timeout = want.violation_timeout;
    ifp->ps_sticky_age_limit = want.sticky_age_limit;
    ifp->ps_sticky_aging = want.sticky_aging;
}

// One call is one tick for every port, so the ps_violation_active values set elsewhere are numbers
// of calls to this method.
int hal_brx_port_security_check_violation_timer(hal_brx_backend *backend)
{
    const uint32_t count = hal_get_port_count();
    for (uint32_t i = 0; i < count; ++i) {
        hal_brx_if_t *ifp = port_ifp(backend, i);
        if (!ifp)
            continue;
        char name[HAL_BRX_PORT_NAME_LEN] = {};
        // Here a missing name costs only the log text; the countdown goes on, since the protodown
        // must still be lifted.
        if (!hal_brx_port_name_get(backend, i, name))
            HAL_BRX_ERR("%s", k_name_err);
        if (!ifp->ps_enabled || !ifp->ps_violation_active)
            continue;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Violation active port %d - %s violation active %d", i, name,
                       ifp->ps_violation_active);
        // The check above rules out 0, so the decrement cannot wrap. A value of 3 is lowered to 2
        // and 1 on the first two calls, and the third ends the violation.
        if (--ifp->ps_violation_active != 0)
            continue;
        if (ifp->ps_violation_mode == HAL_BRX_PS_VIOLATION_SHUTDOWN) {
            // Not retried: a port left in protodown is the operator's.
            if (hal_set_link_protodown_on_off(port_ifindex(i), 0, HAL_BRX_PS_PROTODOWN_REASON) == 1)
                HAL_BRX_INFO("Port-security: PROTODOWN violation cleared on %s", name);
            else
                HAL_BRX_ERR("ERR Bringing up port %s from protodown failed\n", name);
        } else {
            // Ending a restrict violation needs no step on the link, because this mode never took
            // it down.
            HAL_BRX_INFO("Port-security: RESTRICT violation cleared on %s", name);
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "Inside hal_brx_port_security_check_violation_timer");
    // Sticky ageing shares this tick and runs once per call, whether or not any port had a
    // violation.
    hal_brx_port_security_sticky_mac_age(backend);
    return 0;
}

// Protodown alone is not enough: without an active violation the answer is false, since something
// other than port security may have taken the link down.
bool hal_brx_port_security_check_port_protodown(hal_brx_backend *backend, uint32_t port)
{
    hal_brx_if_t *ifp = port_ifp(backend, port);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC, "port_security_check_port_protodown: ifp not found for port id %d", port);
        return false;
    }
    if (!ifp->ps_violation_active)
        return false;
    return hal_get_link_protodown(port_ifindex(port)) != 0;
}

uint8_t hal_brx_mac_move_block_mac(hal_brx_backend *, void *)
{
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_security_static_mac_init);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_security_check_violation_timer);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_security_check_port_protodown);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_mac_move_block_mac);
