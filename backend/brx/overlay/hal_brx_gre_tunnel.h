// GRE tunnels through the daemon's tunnel slots: a tunnel is an SDK IP-in-IP
// tunnel, the overlay loopback RIF of its ifindex and a decapsulation rule,
// entered in four indexes (logical key, SDK id, underlay address pair, and
// the rule by logical key).  One address pair belongs to one ifindex, also
// while that tunnel's deletion is pending; an unset whose addresses no
// longer match its ifindex's tunnel belongs to an older set and is skipped.
#pragma once

#include "hal_brx_gre.h"
#include "core/hal_brx_status.h"
#include "nexthop/hal_brx_l3_nexthop.h"

#include <cstdio>
#include <hal_if.h>
#include <hal_ln.h>
#include <hash_table.h>
#include <kq_api_router.h>
#include <kq_api_tunnel.h>

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_gre_tunnel_set(hal_brx_backend *backend, const hal_tunnel *tunnel, uint8_t update_hw);
HAL_BRX_NODISCARD uint8_t hal_brx_tunnel_gre_unset(hal_brx_backend *backend, const hal_tunnel *tunnel, uint8_t update_hw);
HAL_BRX_NODISCARD uint8_t hal_brx_logical_gre_key_from_tunnel(hal_brx_backend *backend, const hal_tunnel *tunnel,
                                            hal_brx_logical_gre_key *out);
HAL_BRX_NODISCARD uint8_t hal_brx_olay_ulay_key_from_if_key(hal_brx_backend *backend, const hal_tunnel *tunnel,
                                          hal_brx_gre_olay_ulay_key *out);
void hal_brx_olay_ulay_key_from_logical_gre(const hal_brx_gre_tunnel_entry *entry, hal_brx_gre_olay_ulay_key *out);
hal_brx_gre_tunnel_entry *hal_brx_logical_gre_find_by_id(hal_brx_backend *backend, uint32_t tunnel_id);
hal_brx_gre_tunnel_entry *hal_brx_logical_gre_find_by_olay_ulay(hal_brx_backend *backend,
                                                                const hal_brx_gre_olay_ulay_key *key);
hal_brx_gre_tunnel_entry *hal_brx_logical_gre_entry_find(hal_brx_backend *backend,
                                                         const hal_brx_logical_gre_key *key);
uint8_t hal_brx_check_if_key_and_gre_tunnel_ip(hal_brx_backend *backend, const hal_tunnel *tunnel,
                                               const hal_brx_gre_tunnel_entry *entry);
hal_brx_gre_tunnel_entry *hal_brx_logical_gre_alloc(hal_brx_backend *backend, const hal_tunnel *tunnel,
                                                    const hal_brx_logical_gre_key *key);
hal_brx_gre_tunnel_entry *hal_brx_logical_gre_update(hal_brx_backend *backend, const hal_tunnel *tunnel,
                                                     hal_brx_gre_tunnel_entry *entry,
                                                     const hal_brx_logical_gre_key *key);
HAL_BRX_NODISCARD uint8_t hal_brx_logical_gre_free(hal_brx_backend *backend, hal_brx_gre_tunnel_entry *entry);
HAL_BRX_NODISCARD uint32_t hal_brx_gre_tunnel_hw_create(hal_brx_gre_tunnel_entry *entry);
HAL_BRX_NODISCARD uint8_t hal_brx_gre_tunnel_hw_update(hal_brx_gre_tunnel_entry *entry);
HAL_BRX_NODISCARD uint8_t hal_brx_gre_tunnel_destroy(hal_brx_gre_tunnel_entry *entry);
HAL_BRX_NODISCARD uint8_t hal_brx_gre_hw_tunnel_ttl_set(hal_brx_backend *backend, hal_brx_gre_tunnel_entry *entry, uint8_t ttl);

// The key of a GRE overlay interface (its ifindex rides in the key's tail).
HAL_BRX_NODISCARD uint8_t hal_brx_logical_gre_key_make(hal_brx_backend *backend, const struct hal_if_key *if_key,
                                     struct hal_brx_logical_gre_key *out);
struct hal_brx_gre_tunnel_entry *hal_brx_logical_gre_find_by_key(hal_brx_backend *backend,
                                                                 const struct hal_brx_logical_gre_key *key);

} // extern "C"
