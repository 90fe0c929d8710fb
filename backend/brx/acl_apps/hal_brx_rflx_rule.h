// One reflexive rule written into its slot: each half of a flow becomes SDK
// flex keys and actions in the slot's entry of its direction, programmed
// into the region the ACL core handed over; removal; the slot's packet
// counters for ageing.
#pragma once

#include <cstdint>

#include <kq_api_acl.h>

#include "hal_brx_rflx_flx.h"
#include "core/hal_brx_status.h"

struct hal_brx_backend;

extern "C" {

// Spec flags.
#define HAL_BRX_RFLX_SPEC_SIP 0x2u
#define HAL_BRX_RFLX_SPEC_DIP 0x4u
#define HAL_BRX_RFLX_SPEC_PROTO 0x8u
#define HAL_BRX_RFLX_SPEC_SPORT 0x10u
#define HAL_BRX_RFLX_SPEC_DPORT 0x20u
#define HAL_BRX_RFLX_SPEC_IRIF 0x40u
#define HAL_BRX_RFLX_SPEC_ERIF 0x80u
// Action flags of a half.
#define HAL_BRX_RFLX_ACTION_COUNT 0x2u
#define HAL_BRX_RFLX_ACTION_CARRIED 0x4u  // carried, no action uses it
#define HAL_BRX_RFLX_ACTION_TRAP 0x8u

#define HAL_BRX_RFLX_AF_INET 2u
#define HAL_BRX_RFLX_AF_INET6 10u

// What one half matches; addresses and masks in network order, an IPv4 one in
// the first 4 bytes.
struct hal_brx_rflx_setup {
    uint32_t flags;
    uint8_t family;
    uint8_t sip[16];
    uint8_t sip_mask[16];
    uint8_t dip[16];
    uint8_t dip_mask[16];
    uint8_t proto;
    uint16_t sport_min;
    uint16_t sport_max;
    uint16_t dport_min;
    uint16_t dport_max;
    uint16_t irif;
    uint16_t erif;
};

struct hal_brx_flx_rflx_acl_rule {
    uint8_t enabled;  // the valid byte of the half's SDK entry
    hal_brx_rflx_setup setup;
    uint32_t action_flags;
    uint32_t counter_id;  // filled from the slot
    uint32_t priority;
};

struct hal_brx_flx_rflx_rule {
    uint8_t config;   // 1 config rule, 0 flow rule
    int32_t hw_id;    // the slot; -1 asks for a new one, written back
    hal_brx_flx_rflx_acl_rule irflx;
    hal_brx_flx_rflx_acl_rule erflx;
};

// Writes both halves of a flow into its slot (a new one for hw_id -1).  1/0;
// a failure leaves no slot this call allocated and no entry written by it.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_rflx_rule_add(hal_brx_backend *backend, hal_brx_flx_rflx_rule *rule);
// Rewrites the halves of a slot in use: enables, actions and priority; the
// slot's keys stay and its counters restart.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_rflx_rule_update(hal_brx_backend *backend, hal_brx_flx_rflx_rule *rule);
// Removes a flow's halves and frees its slot, or frees a config slot.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_rflx_rule_delete(hal_brx_backend *backend, uint8_t config, uint32_t slot);
// Reserves a config slot (no SDK call).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_rflx_config_rule_add(hal_brx_backend *backend, hal_brx_flx_rflx_rule *rule);
// The packet counts of a flow slot; a count that cannot be read is 0; an
// unused slot leaves both untouched.
void hal_brx_flx_rflx_rule_counter_get(hal_brx_backend *backend, uint32_t slot, uint64_t *ingress, uint64_t *egress);
void hal_brx_flx_rflx_config_rule_counter_get(void);
// Install of one half into a view at a slot, scratch the caller's zeroed entry.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_rflx_rule_install(hal_brx_backend *backend, hal_brx_flx_rflx_acl_rule *half, uint32_t slot,
                                      hal_brx_flx_rflx_rule_region *view, kq_flex_acl_rule_t *scratch);
void hal_brx_rflx_print_setup(const hal_brx_rflx_setup *setup);

} // extern "C"
