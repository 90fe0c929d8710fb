// What the port-security sources share; not used outside them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <hash_table.h>

#include "core/hal_brx_log.h"
#include "hal_brx_port_security.h"

namespace hal_brx::portsec {

constexpr size_t k_mac_len = 6;
// Longest word or line of a MAC read from the files or the static list.
constexpr size_t k_word_max = 31;
// Static-list tokens this short are no MAC and are passed over.
constexpr size_t k_static_token_min = 10;
constexpr const char k_name_err[] = "ERR hal_brx_port_name_get() failed to get linux_intf name";

hal_if_key port_key(uint32_t port);
// The interface record of a hal port, or NULL.
hal_brx_if_t *port_ifp(hal_brx_backend *backend, uint32_t port);
// The daemon's ifindex of the port's own interface.
int port_ifindex(uint32_t port);
// Six colon-separated hexadecimal fields making up the whole text (at most
// k_word_max characters), the low 8 bits of each giving a byte.
bool parse_mac(std::string_view text, uint8_t *mac);
hash_table_t *mac_table_new();
// The sticky file of a port: false when the port has no Linux name or its
// name is not safe to put into a path.
bool sticky_path(hal_brx_backend *backend, uint32_t port, std::string *path);

// Walks a MAC table, fn(entry) answering a hash-table walk code.
template <class Fn>
void walk_entries(hash_table_t *ht, Fn fn)
{
    hash_table_foreach(
        ht, [](void *value, void *arg) { return (*static_cast<Fn *>(arg))(static_cast<hal_brx_ps_mac_entry *>(value)); },
        &fn);
}
// Frees an entry and has the walk drop it.
inline int drop(hal_brx_ps_mac_entry *entry)
{
    std::free(entry);
    return HASH_TABLE_WALK_REMOVE;
}

} // namespace hal_brx::portsec
