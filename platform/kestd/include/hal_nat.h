/* The daemon's NAT records as the backend reads them: the NAT configuration,
 * the dynamic NAT rule (two connection tuples and their translations) and the
 * config NAT rule (two matches and an action word per direction), the rule
 * state the daemon keeps and the backend reports into, and their texts. */
#ifndef KESTD_HAL_NAT_H
#define KESTD_HAL_NAT_H

#include <stddef.h>
#include <stdint.h>

#include "hal_if.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The daemon's NAT configuration (operation 241 copies the backend's into it). */
struct hal_nat_config {
    uint32_t mode;
    uint32_t rules_max;
    uint32_t config_rules_max;
};

#define HAL_NAT_SW_ID_INVALID 0xFFFFFFFFu

/* Flags of a connection tuple. */
#define HAL_NAT_TUPLE_SIP 0x08u
#define HAL_NAT_TUPLE_DIP 0x10u
#define HAL_NAT_TUPLE_SPORT 0x20u
#define HAL_NAT_TUPLE_DPORT 0x40u

/* One direction of a connection: addresses 16 bytes each, network order
 * (IPv4 in the first four); family 2 (IPv4) or 10 (IPv6). */
struct hal_nat_tuple {
    uint32_t flags;
    uint8_t src_addr[16];
    uint8_t dst_addr[16];
    uint8_t family;
    uint8_t proto;
    uint16_t sport;
    uint16_t dport;
};

/* Flags of a translation. */
#define HAL_NAT_XLATE_SIP 0x01u
#define HAL_NAT_XLATE_DIP 0x02u
#define HAL_NAT_XLATE_SPORT 0x04u
#define HAL_NAT_XLATE_DPORT 0x08u
#define HAL_NAT_XLATE_TRAP 0x10u

struct hal_nat_translation {
    uint32_t flags;
    uint8_t family;
    uint8_t addr[16];
    uint16_t port;
};

/* Rule states and the events that move them. */
#define HAL_NAT_RULE_STATE_NEW 0u
#define HAL_NAT_RULE_STATE_INSTALLED 1u
#define HAL_NAT_RULE_STATE_ACTIVE 4u
#define HAL_NAT_RULE_STATE_AGED 5u
#define HAL_NAT_RULE_STATE_ERROR 6u

#define HAL_NAT_RULE_EVENT_AGED 0x8000000u
#define HAL_NAT_RULE_EVENT_ACTIVE 0x10000000u
#define HAL_NAT_RULE_EVENT_ERROR 0x20000000u

struct hal_nat_data {
    uint32_t nat_rule_sw_id;   /* HAL_NAT_SW_ID_INVALID: none */
    uint32_t snat_acl_rule_id; /* rules of the daemon's NAT ACL table behind this rule */
    uint32_t dnat_acl_rule_id;
    uint32_t swap;             /* non-zero: the first tuple is the DNAT side */
    uint32_t nat_rule_state;   /* HAL_NAT_RULE_STATE_*; changed by hal_nat_rule_state_update only */
};

/* A dynamic NAT rule. */
struct hal_nat_rule {
    struct hal_nat_tuple first;
    struct hal_nat_tuple second;
    uint32_t position;
    struct hal_nat_data nat_data;
    struct hal_nat_translation snat; /* applied by the SNAT side */
    struct hal_nat_translation dnat; /* applied by the DNAT side */
};

/* Flags of a config rule's match. */
#define HAL_NAT_MATCH_PROTO 0x04u
#define HAL_NAT_MATCH_SIP 0x08u
#define HAL_NAT_MATCH_DIP 0x10u
#define HAL_NAT_MATCH_SPORT 0x20u
#define HAL_NAT_MATCH_DPORT 0x40u
#define HAL_NAT_MATCH_IIF 0x80u
#define HAL_NAT_MATCH_OIF 0x100u

struct hal_nat_prefix {
    uint8_t addr[16];
    uint8_t mask[16];
};

struct hal_nat_config_match {
    uint32_t flags;
    struct hal_if_key if_key; /* the input or output interface (HAL_NAT_MATCH_IIF / _OIF) */
    struct hal_nat_prefix src;
    struct hal_nat_prefix dst;
    uint8_t proto;
    uint16_t sport_min;
    uint16_t sport_max;
    uint16_t dport_min;
    uint16_t dport_max;
};

/* Action word flag of a config rule. */
#define HAL_NAT_CONFIG_ACTION_TRAP 0x10u

/* A config (static) NAT rule. */
struct hal_nat_config_rule {
    struct hal_nat_config_match first;
    struct hal_nat_config_match second;
    uint32_t position;
    uint32_t nat_rule_sw_id;
    uint32_t swap;
    uint32_t snat_action;
    uint32_t dnat_action;
};

/* Moves the rule's state on an event: aged 5, active 4, error 6; any other
 * event leaves it. */
void hal_nat_rule_state_update(uint32_t event, struct hal_nat_rule *rule);
/* Printable texts of the rules, into buf of size bytes, always terminated;
 * return buf. */
char *hal_nat_rule_to_string(const struct hal_nat_rule *rule, char *buf, int size);
char *hal_nat_config_rule_to_string(const struct hal_nat_config_rule *rule, char *buf, int size);
/* The IPv4 mask of a prefix length (0 to 32), in network byte order. */
uint32_t hal_ipprefix_to_mask(int prefixlen);  /* defined with the reflexive ACLs' helpers */

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_NAT_H */
