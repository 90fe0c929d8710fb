// The shared ACL resources: L4 port range checkers, policers, flow counters,
// PBS port lists, user tokens and marks, each reference counted in the ACL
// engine's tables so rules naming the same object share one SDK object, made
// by its first user and destroyed with its last; and the ACL layer's names
// and conversions.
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

// Fills the caller's record from the same three values that name a range in the set and unset
// calls; no backend is passed, so the engine's tables are not involved.
void hal_brx_acl_l4_range_t_init(uint16_t min, uint16_t max, uint32_t direction, hal_brx_acl_l4_range_t *out);
// No handle comes back: the range is known by min, max and direction together, so the caller must
// keep all three for the release. Two rules that both set 1000 to 2000 in one direction share one
// object, and it takes two unsets to destroy it.
HAL_BRX_NODISCARD uint8_t hal_brx_acl_l4_range_set(hal_brx_backend *backend, uint16_t min, uint16_t max, uint32_t direction);
void hal_brx_acl_l4_range_unset(hal_brx_backend *backend, uint16_t min, uint16_t max, uint32_t direction);
void hal_brx_acl_l4_range_dump_all(hal_brx_backend *backend, std::FILE *out);

uint32_t hal_acl_meter_to_brx_meter(uint32_t meter);
// The meter, rates and sizes are all plain uint32_t and pir comes before cir, so swapped arguments
// still compile.
HAL_BRX_NODISCARD uint8_t hal_brx_acl_policer_attrib_t_init(uint32_t meter, uint8_t color_mode, uint32_t pir, uint32_t cir,
                                          uint32_t cbs, uint32_t ebs, kq_policer_attributes_t *out);
// Works from a whole rule instead of separate values; the attributes it fills have the type that
// hal_brx_acl_policer_set takes.
HAL_BRX_NODISCARD uint8_t hal_brx_acl_rule_policer_attrib_get(hal_brx_backend *backend, const hal_acl_rule *rule,
                                            kq_policer_attributes_t *out);
// Unlike a port range, a policer is handed back as a 64-bit id. Keep it, because unset, find and
// the drop counter read all take the id, not the attributes.
uint64_t hal_brx_acl_policer_set(hal_brx_backend *backend, const kq_policer_attributes_t *attr);
void hal_brx_acl_policer_unset(hal_brx_backend *backend, uint64_t policer_id);
hal_brx_acl_policer_entry *hal_brx_acl_policer_find_by_id(hal_brx_backend *backend, uint64_t policer_id);
// The drop count travels through the pointer and the outcome through the return value, so a count
// of 0 is distinct from a failed read.
HAL_BRX_NODISCARD uint8_t hal_brx_acl_policer_counter_get(hal_brx_backend *backend, uint64_t policer_id, uint64_t *drops);
void hal_brx_acl_policer_dump_all(hal_brx_backend *backend, std::FILE *out);

// Returns an SDK status, while the counter get and clear calls return a uint8_t, so the two kinds
// of result must not be tested alike.
HAL_BRX_NODISCARD kq_status_t hal_brx_acl_counter_set(hal_brx_backend *backend, kq_flow_counter_id_t *id, uint8_t *reported);
HAL_BRX_NODISCARD kq_status_t hal_brx_acl_packet_counter_set(hal_brx_backend *backend, kq_flow_counter_id_t *id, uint8_t *reported);
void hal_brx_acl_counter_unset(hal_brx_backend *backend, kq_flow_counter_id_t id);
// Reports a status the caller must handle, whereas hal_brx_acl_counter_unset returns nothing. Both
// take the same id type, so the compiler cannot tell which kind of counter an id belongs to.
HAL_BRX_NODISCARD kq_status_t hal_brx_acl_packet_counter_unset(hal_brx_backend *backend, kq_flow_counter_id_t id);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_counter_get(hal_brx_backend *backend, kq_flow_counter_id_t id, kq_flow_counter_set_t *out);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_counter_clear(hal_brx_backend *backend, kq_flow_counter_id_t id);

// Reads keys as an array of count pointers, so count must match the array's length.
hal_brx_acl_pbs_key *hal_brx_acl_pbs_key_alloc(hal_brx_backend *backend, uint32_t count, hal_if_key *const *keys);
void hal_brx_acl_pbs_key_free(hal_brx_backend *backend, hal_brx_acl_pbs_key *key);
hal_brx_acl_pbs_entry *hal_brx_acl_pbs_entry_find_by_key(hal_brx_backend *backend, const hal_brx_acl_pbs_key *key);
hal_brx_acl_pbs_entry *hal_brx_acl_pbs_entry_alloc(hal_brx_backend *backend, hal_brx_acl_pbs_key *key);
// Takes a further reference on an existing entry; balance each hold with one
// hal_brx_acl_pbs_entry_put.
hal_brx_acl_pbs_entry *hal_brx_acl_pbs_entry_hold(hal_brx_backend *backend, hal_brx_acl_pbs_entry *entry);
void hal_brx_acl_pbs_entry_put(hal_brx_backend *backend, hal_brx_acl_pbs_entry *entry);
void hal_brx_acl_pbs_entry_free(hal_brx_backend *backend, hal_brx_acl_pbs_entry *entry);
// VLAN membership of an interface changed (change 0 added, 1 removed): the
// PBS entries that list it follow; false when any update failed.
HAL_BRX_NODISCARD uint8_t hal_brx_acl_pbs_scan_update(hal_brx_backend *backend, const hal_if_key *key, uint8_t change);

// The hint is passed by value, so the token in use is the returned one, and that is the one to
// free.
uint32_t hal_brx_acl_user_token_alloc(hal_brx_backend *backend, uint32_t hint);
void hal_brx_acl_user_token_free(hal_brx_backend *backend, uint32_t token);
hal_brx_acl_mark_token_entry *hal_brx_acl_mark_find(hal_brx_backend *backend, uint32_t mark);
hal_brx_acl_mark_token_entry *hal_brx_acl_mark_get(hal_brx_backend *backend, uint32_t mark);
hal_brx_acl_mark_token_entry *hal_brx_acl_mark_alloc(hal_brx_backend *backend, uint32_t mark);
hal_brx_acl_mark_token_entry *hal_brx_acl_mark_hold(hal_brx_backend *backend, hal_brx_acl_mark_token_entry *entry);
// Gives back one reference, such as one taken by hal_brx_acl_mark_hold; do not use the entry
// through that reference afterwards.
void hal_brx_acl_mark_put(hal_brx_backend *backend, hal_brx_acl_mark_token_entry *entry);
void hal_brx_acl_mark_free(hal_brx_backend *backend, hal_brx_acl_mark_token_entry *entry);

uint32_t hal_acl_chain_index_to_brx_hook(uint32_t chain_index);
uint32_t hal_acl_table_type_to_brx_table_type(uint32_t kind, uint32_t family);
const char *hal_brx_dir_name_get(uint32_t dir);
const char *hal_brx_table_name_get(uint32_t index);
const char *hal_brx_table_type_name_get(uint32_t index);
const char *hal_brx_hook_name_get(uint32_t index);
const char *hal_brx_mirror_dir_name_get(uint32_t index);
const char *hal_brx_flx_acl_owner_to_string(uint32_t owner);

} // extern "C"
