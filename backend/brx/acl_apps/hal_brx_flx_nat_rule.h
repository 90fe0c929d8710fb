// Flex NAT rule programming: a NAT rule description becomes the SNAT entry
// and the DNAT entry at the rule's NAT id in the two NAT ACLs, with their
// flow counters cleared; entries are removed again and their counts read.
#pragma once

#include <cstdint>

#include "hal_brx_flx_nat.h"
#include "core/hal_brx_status.h"

// Key flags of a key description.
#define HAL_BRX_FLX_NAT_KEY_SIP 0x02u
#define HAL_BRX_FLX_NAT_KEY_DIP 0x04u
#define HAL_BRX_FLX_NAT_KEY_PROTO 0x08u
#define HAL_BRX_FLX_NAT_KEY_SPORT 0x10u
#define HAL_BRX_FLX_NAT_KEY_DPORT 0x20u
#define HAL_BRX_FLX_NAT_KEY_IN_RIF 0x40u
#define HAL_BRX_FLX_NAT_KEY_OUT_RIF 0x80u

// Action flags of an action description.
#define HAL_BRX_FLX_NAT_ACT_SIP 0x02u
#define HAL_BRX_FLX_NAT_ACT_DIP 0x04u
#define HAL_BRX_FLX_NAT_ACT_SPORT 0x08u
#define HAL_BRX_FLX_NAT_ACT_DPORT 0x10u
#define HAL_BRX_FLX_NAT_ACT_COUNT 0x20u
#define HAL_BRX_FLX_NAT_ACT_TRAP 0x40u

// The trap of NAT entries (trap group 12, policer "nat").
#define HAL_BRX_FLX_NAT_TRAP_ID 465u

extern "C" {

struct hal_brx_backend;

// What one entry matches; addresses and masks in network byte order (IPv4 in
// the first 4 bytes); family 2 IPv4, 0 handled as 2, 10 IPv6 (no keys).
struct hal_brx_flx_nat_key_setup {
    uint32_t flags;
    uint8_t family;
    uint8_t src_addr[16];
    uint8_t src_mask[16];
    uint8_t dst_addr[16];
    uint8_t dst_mask[16];
    uint8_t proto;
    uint16_t sport_min;
    uint16_t sport_max;
    uint16_t dport_min;
    uint16_t dport_max;
    uint16_t in_rif;
    uint16_t out_rif;
};

// What one entry does; addresses in the daemon's form.
struct hal_brx_flx_nat_action_setup {
    uint32_t flags;
    uint8_t family;
    uint8_t new_src_addr[16];
    uint8_t new_dst_addr[16];
    uint16_t new_sport;
    uint16_t new_dport;
    uint32_t counter_id;  // filled with the slot's flow counter
};

struct hal_brx_flx_nat_acl_setup {
    hal_brx_flx_nat_key_setup key;
    hal_brx_flx_nat_action_setup action;
    uint32_t priority;
};

// A NAT rule to write: kind (HAL_BRX_FLX_NAT_KIND_*), NAT id (-1: take a new
// one; the id used is written back), the SNAT and the DNAT entry.
struct hal_brx_flx_nat_rule_setup {
    uint8_t kind;
    int32_t nat_id;
    hal_brx_flx_nat_acl_setup snat;
    hal_brx_flx_nat_acl_setup dnat;
};

// Writes a new rule: 1, or 0 ("ERR NAT: failed to add nat rule") with no
// entry left in either ACL and a new id freed.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rule_add(hal_brx_backend *backend, hal_brx_flx_nat_rule_setup *nat_rule);
// Rewrites the entries of a rule in use (keys kept when the key
// description has no flags); 1 or 0.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rule_update(hal_brx_backend *backend, hal_brx_flx_nat_rule_setup *nat_rule);
// Clears both entries and frees the id; 0 for an id not in use (nothing touched).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rule_delete(hal_brx_backend *backend, uint8_t kind, int32_t nat_id);

// Packet counts of both entries of a dynamic rule / a config rule; an output
// whose counter cannot be found is left, one whose read fails is set to 0.
void hal_brx_flx_nat_rule_counter_get(hal_brx_backend *backend, int32_t nat_id, int64_t *snat, int64_t *dnat);
void hal_brx_flx_nat_config_rule_counter_get(hal_brx_backend *backend, int32_t nat_id, int64_t *snat,
                                             int64_t *dnat);
void hal_brx_flx_nat_counter_get_internal(hal_brx_backend *backend, uint8_t kind, int32_t nat_id, int64_t *snat,
                                          int64_t *dnat);

// Gives back what a slot holds (lists and range references) without an SDK
// call: the region tear-down, whose entries go with the SDK region.
void hal_brx_flx_nat_slot_release(hal_brx_backend *backend, kq_flex_acl_rule_t *slot,
                                  hal_brx_flx_nat_l4_ranges *ranges);

} // extern "C"
