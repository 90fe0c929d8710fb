// Interface resolution for flex keys: the daemon's interface keys of a rule
// turned into logical ports, VLANs and router interfaces; interface names to
// keys; the router interface of a key; the first next hop of an IPv4 address;
// and a rule's ethertype.
#pragma once

#include "hal_brx_acl.h"
#include "core/hal_brx_status.h"

#include <cstdint>
#include <cstdio>
#include <hal_acl.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_acl_ifinfo_get(hal_brx_backend *backend, const hal_acl_rule *rule, const hal_if_key *key,
                               hal_brx_acl_ifinfo *out);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_iflist_get(hal_brx_backend *backend, const hal_acl_rule *rule, const char *ifname,
                               const hal_acl_if_list *list, hal_brx_acl_iflist *out, hal_brx_acl_ifinfo_cache_cb cb,
                               void *arg);
void hal_brx_acl_iflist_free(hal_brx_acl_iflist *list);
void hal_brx_ifname_to_if_key(const char *ifname, hal_if_key *out);
uint16_t hal_brx_acl_if_key_to_l3_interface(hal_brx_backend *backend, const hal_if_key *key);
void hal_brx_acl_ipv4_resolve(hal_brx_backend *backend, const uint8_t *addr, hal_nh_path *out);
HAL_BRX_NODISCARD uint8_t hal_brx_rule_ethertype_get(const hal_acl_rule *rule, uint16_t *out);

} // extern "C"
