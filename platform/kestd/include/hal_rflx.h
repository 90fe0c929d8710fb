/* The daemon's reflexive-ACL objects as the backend sees them: one tracked
 * flow (two matches, the side they belong to, the direction and actions), a
 * configured reflexive rule, and the sizes record the backend fills; the age
 * state the backend reports for a flow, and the texts the backend prints. */
#ifndef KESTD_HAL_RFLX_H
#define KESTD_HAL_RFLX_H

#include <stddef.h>
#include <stdint.h>

#include "hal_if.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Match flags. */
#define HAL_RFLX_MATCH_SIP 0x8u
#define HAL_RFLX_MATCH_DIP 0x10u
#define HAL_RFLX_MATCH_SPORT 0x20u
#define HAL_RFLX_MATCH_DPORT 0x40u
#define HAL_RFLX_MATCH_IIF 0x80u /* the interface as the ingress router interface */
#define HAL_RFLX_MATCH_OIF 0x100u /* the interface as the egress router interface */

/* One side of a flow: addresses in network order (IPv4 in the first 4
 * bytes), family 2 IPv4 or 10 IPv6. */
struct hal_rflx_match {
    uint32_t flags;
    uint8_t sip[16];
    uint8_t dip[16];
    uint8_t family;
    uint8_t proto;
    uint16_t sport;
    uint16_t dport;
    struct hal_if_key ifkey;
};

/* Directions. */
#define HAL_RFLX_DIR_INGRESS 0u
#define HAL_RFLX_DIR_EGRESS 1u
#define HAL_RFLX_DIR_BOTH 2u
/* Action flags. */
#define HAL_RFLX_ACTION_CARRIED 0x2u
#define HAL_RFLX_ACTION_TRAP 0x4u

/* One tracked flow. swap 0: match A is the ingress side and B the egress
 * side; any other value the reverse.  installed is set by a successful add. */
struct hal_rflx_rule {
    struct hal_rflx_match match_a;
    struct hal_rflx_match match_b;
    uint32_t priority;
    uint32_t sw_id;
    uint8_t installed;
    uint32_t swap;
    uint32_t direction;
    uint32_t action_flags;
};

/* One configured reflexive rule. */
struct hal_rflx_config_rule {
    char name[32];
    uint32_t position;
    uint32_t sw_id;
};

/* The sizes the backend works with (filled by the backend). */
struct hal_rflx_config {
    uint32_t rules_max;
    uint32_t config_rules_max;
};

/* Age states the backend reports for a flow. */
#define HAL_RFLX_STATE_AGED 0x8000000u
#define HAL_RFLX_STATE_ACTIVE 0x10000000u
#define HAL_RFLX_STATE_UNKNOWN 0x20000000u
void hal_rflx_rule_state_update(uint32_t state, struct hal_rflx_rule *rule);

/* Printable texts of a flow and of a configured rule, for error lines: valid
 * until the next call of the same function. */
const char *hal_rflx_rule_to_string(const struct hal_rflx_rule *rule);
const char *hal_rflx_config_rule_to_string(const struct hal_rflx_config_rule *rule);

/* The mask of an IPv4 prefix length (0 to 32) in network order. */
uint32_t hal_ipprefix_to_mask(int prefixlen);
/* "a.b.c.d/len" of an IPv4 address and mask (both network order) into buf
 * (at least 32 bytes); returns buf.  A mask that is no prefix prints as
 * "a.b.c.d/m.m.m.m". */
char *hal_ipv4_prefix_to_string(uint32_t addr, uint32_t mask, char *buf);

/* ---- for tests ----------------------------------------------------------- */

/* The states reported so far, oldest first: count, and the nth (state and
 * software id); -1 past the end. */
size_t kestd_rflx_state_count(void);
int kestd_rflx_state_get(size_t n, uint32_t *state, uint32_t *sw_id);
void kestd_rflx_state_clear(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_RFLX_H */
