// Sticky MACs: the file of a port that keeps its admitted MACs across
// restarts ("/etc/velorin/portsec/port_sec_<name>_sticky_mac_table", one
// "aa:bb:cc:dd:ee:ff" line per MAC), the conversions between dynamic and
// sticky entries, and their ageing.  Each file is opened, used and closed
// within one call.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <hal_portsec.h>
#include <kestd_env.h>

#include "port/hal_brx_port.h"
#include "port/hal_brx_port_netdev.h"
#include "hal_brx_port_security_int.h"
#include "hal_brx_port_security_sticky.h"
#include "utils/hal_brx_file.h"
#include "core/hal_brx_status.h"

namespace hal_brx::portsec {

namespace {

// A port name becomes part of a path only when it is a plain file-name word.
bool safe_name(std::string_view name)
{
    // The size limit leaves room for the terminator in a buffer of HAL_BRX_PORT_NAME_LEN bytes.
    // The names "." and ".." pass the character test below, so they are refused here.
    if (name.empty() || name.size() > HAL_BRX_PORT_NAME_LEN - 1 || name == "." || name == "..")
        return false;
    for (char c : name) {
        // Letters, digits, '.', '-' and '_' pass. A name such as "a/b" fails on the slash, which
        // would otherwise add a directory level to the path.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The sticky file's lines; status missing when there is none.
hal_brx::text_file sticky_lines(const std::string &path)
{
    return hal_brx::read_lines(path.c_str());
}

} // namespace

// Builds the path of the port's sticky file; a port named swp1 gets
// ".../port_sec_swp1_sticky_mac_table". *path is written only on success, so after a false answer
// the caller must not use it.
bool sticky_path(hal_brx_backend *backend, uint32_t port, std::string *path)
{
    char name[HAL_BRX_PORT_NAME_LEN] = {};
    if (!hal_brx_port_name_get(backend, port, name))
        return false;
    // safe_name takes a string_view, whose length comes from the terminator. This line makes sure
    // there is one even when the name fills the whole buffer.
    name[HAL_BRX_PORT_NAME_LEN - 1] = '\0';
    if (!safe_name(name))
        return false;
    *path = std::string("/etc/velorin/portsec/port_sec_") + name + "_sticky_mac_table";
    return true;
}

} // namespace hal_brx::portsec

using namespace hal_brx::portsec;

namespace {

constexpr const char k_no_table[] = "Hash table is not initialized";
constexpr const char k_open_err[] = "ERR Not able to open file";

// The port's record when port security is on and it has a table; logs why
// not (the copy and the write-all share these checks).
hal_brx_if_t *enabled_ifp(hal_brx_backend *backend, uint32_t port)
{
    hal_brx_if_t *ifp = port_ifp(backend, port);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "ifp not found for port id %d", port);
        return nullptr;
    }
    if (!ifp->ps_enabled) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "Port Security is disabled");
        return nullptr;
    }
    if (!ifp->ps_mac_ht) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "%s", k_no_table);
        return nullptr;
    }
    return ifp;
}

} // namespace

extern "C" {

// Reads the whole file on each call and compares the parsed six bytes, not the text. A missing
// file, a failed read and an absent MAC all answer 0, so a caller cannot tell them apart.
int hal_brx_port_security_search_sticky_macs(hal_brx_backend *backend, const hal_if_key *key, const uint8_t *mac)
{
    if (!key || key->type != HAL_IF_TYPE_PORT || !mac)
        return 0;
    std::string path;
    if (!sticky_path(backend, key->id, &path)) {
        HAL_BRX_ERR("%s", k_name_err);
        return 0;
    }
    // Searching never creates the file: a port without one has no sticky MAC.
    const hal_brx::text_file file = sticky_lines(path);
    if (!file.ok()) {
        if (file.err != ENOENT)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "Unable to open file");
        return 0;
    }
    for (const std::string &line : file.lines) {
        for (std::string_view word : hal_brx::words_of(line)) {
            uint8_t have[k_mac_len];
            // The length is tested first, so an overlong word never reaches parse_mac. The compare
            // runs only when parse_mac succeeded, since have is not initialised before that.
            if (word.size() <= k_word_max && parse_mac(word, have) && std::memcmp(have, mac, k_mac_len) == 0)
                return 1;
        }
    }
    return 0;
}

int hal_brx_sync_sticky_macs(hal_brx_backend *backend, const hal_if_key *key, const hal_brx_ps_mac_entry *entry)
{
    if (!key || !entry)
        return 0;
    // Keeps the file free of duplicates, at the price of one full read per MAC. A search that
    // failed also answers 0, so the key type and the path are checked again below.
    if (hal_brx_port_security_search_sticky_macs(backend, key, entry->mac)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "Mac Already present in sticky mac file");
        return 0;
    }
    std::string path;
    if (key->type != HAL_IF_TYPE_PORT || !sticky_path(backend, key->id, &path)) {
        HAL_BRX_ERR("%s", k_name_err);
        return 0;
    }
    const uint8_t *m = entry->mac;
    char line[k_word_max + 1];
    // Two digits per byte give 17 characters, for example "02:00:5e:00:00:0a", followed by the
    // newline that separates it from the next MAC.
    std::snprintf(line, sizeof line, "%02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2], m[3], m[4], m[5]);
    if (!hal_brx::append(path.c_str(), line)) {
        HAL_BRX_ERR("%s", k_open_err);
        return 1;
    }
    return 0;
}

int hal_brx_port_security_copy_dynamic_macs_to_file(hal_brx_backend *backend, uint32_t port)
{
    hal_brx_if_t *ifp = enabled_ifp(backend, port);
    if (!ifp)
        return -1;
    walk_entries(ifp->ps_mac_ht, [&](hal_brx_ps_mac_entry *e) {
        if (e->type == HAL_BRX_PS_MAC_DYNAMIC) {
            // The type changes before the append and does not depend on it. If the append fails,
            // the entry is sticky in the table only, and a later pass of
            // hal_brx_port_security_update_sticky_macs_to_file tries it again.
            e->type = HAL_BRX_PS_MAC_STICKY;
            hal_brx::dropped(hal_brx_sync_sticky_macs(backend, &ifp->hal_if.key, e), hal_brx::why::logged);
        }
        return HASH_TABLE_WALK_CONTINUE;
    });
    return 0;
}

int hal_brx_port_security_load_sticky_mac_address(hal_brx_backend *backend, uint32_t port)
{
    hal_brx_if_t *ifp = port_ifp(backend, port);
    if (!ifp) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "ifp not found for port id %d", port);
        return -1;
    }
    std::string path;
    if (!sticky_path(backend, port, &path)) {
        HAL_BRX_ERR("%s", k_name_err);
        return -1;
    }
    // Loading makes the port's file, so the MACs admitted from now on have one.
    const hal_brx::text_file file = hal_brx::append(path.c_str(), "") ? sticky_lines(path) : hal_brx::text_file{};
    if (!file.ok()) {
        HAL_BRX_ERR("%s", k_open_err);
        return -1;
    }
    const hal_if_key key = ifp->hal_if.key;
    // Lines that are too short, too long or not parseable are skipped one by one, so one bad line
    // does not stop the rest from loading.
    for (const std::string &line : file.lines) {
        // Blank and short lines are no MAC (a line's length counts its end).
        if (line.size() + 1 <= k_static_token_min || line.size() > k_word_max)
            continue;
        uint8_t mac[k_mac_len];
        if (!parse_mac(line, mac))
            continue;
        hal_brx_port_security_add_mac_to_ifp(
            backend, hal_brx_create_portsec_struct(backend, mac, &key, HAL_BRX_PS_MAC_STICKY), &key);
    }
    return 0;
}

int hal_brx_port_security_remove_sticky_file(hal_brx_backend *backend, uint32_t port)
{
    std::string path;
    if (!sticky_path(backend, port, &path)) {
        HAL_BRX_ERR("ERR hal_brx_get_port_name() failed to get linux_intf name");
        return -1;
    }
    if (kestd_unlink(path.c_str()) == 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "Deleted file %s", path.c_str());
        return 0;
    }
    // errno is saved before the debug line and strerror run, because either may change it and the
    // result below depends on it.
    const int err = errno;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "Could not delete file %s: %s", path.c_str(), std::strerror(err));
    // A file that stays would bring back MACs flushed or aged out of the table.
    return err == ENOENT ? 0 : -1;
}

// The file goes first. If it cannot be deleted, the function returns with the table untouched, so
// table and file still agree. A port without a table gets -1 although its file has already been
// deleted.
int hal_brx_port_security_flush_sticky_macs(hal_brx_backend *backend, uint32_t port)
{
    hal_brx_if_t *ifp = port_ifp(backend, port);
    if (!ifp) {
        HAL_BRX_ERR("ERR Not able to get hal_brx_if_t pointer");
        return -1;
    }
    if (hal_brx_port_security_remove_sticky_file(backend, port) != 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "hal_brx_port_security_remove_sticky_file failed");
        return -1;
    }
    if (!ifp->ps_mac_ht) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "%s", k_no_table);
        return -1;
    }
    walk_entries(ifp->ps_mac_ht, [](hal_brx_ps_mac_entry *e) {
        if (e->type != HAL_BRX_PS_MAC_STICKY)
            return HASH_TABLE_WALK_CONTINUE;
        // An installed sticky entry lives on as a dynamic one. An entry that is not installed,
        // such as one read from the file and not seen since, is dropped in the same step.
        e->type = HAL_BRX_PS_MAC_DYNAMIC;
        return e->installed ? HASH_TABLE_WALK_CONTINUE : drop(e);
    });
    return 0;
}

// Adds what is missing and removes nothing, since hal_brx_sync_sticky_macs skips MACs the file
// already holds. To get rid of stale lines the file must be deleted first, as
// hal_brx_port_security_sync_file does.
int hal_brx_port_security_update_sticky_macs_to_file(hal_brx_backend *backend, uint32_t port)
{
    hal_brx_if_t *ifp = enabled_ifp(backend, port);
    if (!ifp)
        return 1;
    walk_entries(ifp->ps_mac_ht, [&](hal_brx_ps_mac_entry *e) {
        if (e->type == HAL_BRX_PS_MAC_STICKY)
            hal_brx::dropped(hal_brx_sync_sticky_macs(backend, &ifp->hal_if.key, e), hal_brx::why::logged);
        return HASH_TABLE_WALK_CONTINUE;
    });
    return 0;
}

int hal_brx_port_security_sync_file(hal_brx_backend *backend, uint32_t port)
{
    if (!port_ifp(backend, port)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "ifp not found for port id %d", port);
        return 1;
    }
    // The deletion has to come before the append pass, which cannot take a line out. If it fails,
    // nothing is written and the old file stays as it was.
    if (hal_brx_port_security_remove_sticky_file(backend, port) != 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "hal_brx_port_security_remove_sticky_file failed");
        return 1;
    }
    hal_brx_port_security_update_sticky_macs_to_file(backend, port);
    return 0;
}

int hal_brx_port_security_sticky_mac_age(hal_brx_backend *backend)
{
    const uint32_t count = hal_get_port_count();
    for (uint32_t i = 0; i < count; ++i) {
        hal_brx_if_t *ifp = port_ifp(backend, i);
        // Ageing needs all three switches on the port: port security, sticky mode and sticky
        // ageing. Entries of other ports keep their age unchanged.
        if (!ifp || !ifp->ps_enabled || !ifp->ps_sticky_mac || !ifp->ps_sticky_aging)
            continue;
        if (!ifp->ps_mac_ht) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT_SEC_FILE, "%s", k_no_table);
            continue;
        }
        bool changed = false;
        const uint32_t limit = ifp->ps_sticky_age_limit;
        walk_entries(ifp->ps_mac_ht, [&](hal_brx_ps_mac_entry *e) {
            if (e->type != HAL_BRX_PS_MAC_STICKY)
                return HASH_TABLE_WALK_CONTINUE;
            // The age rises on each tick for installed entries too, but those are kept whatever
            // their age. With a limit of 3, an entry that is not installed survives ticks 1 to 3
            // and is dropped on the fourth; with a limit of 0 it goes on the first.
            e->sticky_age++;
            if (e->installed || e->sticky_age <= limit)
                return HASH_TABLE_WALK_CONTINUE;
            changed = true;
            return drop(e);
        });
        // The file is rewritten once per port, after the walk, and only if an entry was dropped.
        // Without the rewrite the dropped MACs would return at the next load.
        if (changed)
            hal_brx_port_security_sync_file(backend, i);
    }
    return 0;
}

} // extern "C"
