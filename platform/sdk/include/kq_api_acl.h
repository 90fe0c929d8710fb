/*
 * kq_api_acl.h - ACLs of the SDK: ACL groups per direction and their
 * bindings to ports, LAGs and router interfaces; flex keys, regions, ACLs and
 * flex rules; the global ACL attributes; L4 port range checkers; policers
 * and their drop counters; policy-based-switching (PBS) port lists.
 *
 * The model keeps what it is given and answers reads from it.  An object
 * that names a missing one answers ENTRY_NOT_FOUND (21); removing one still
 * used by another answers RESOURCE_IN_USE (29).  Ids are never 0.
 */
#ifndef KQ_API_ACL_H
#define KQ_API_ACL_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>
#include <kq_api_port_feature.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ACL directions: 0 ingress, 1 egress (ports, LAGs), 2 RIF ingress, 3 RIF
 * egress (router interfaces). */
#define KQ_ACL_DIRECTION_MAX 3u

/* ---- groups and bindings ------------------------------------------------ */

/* cmd CREATE (12): a new empty group of direction into *group_id.  cmd SET
 * (15): the group's contents become the count ids (count 0 empties it); 21
 * for a group or an ACL that is not there.  cmd DESTROY (13): 29 while the
 * group is bound or holds ACLs. */
KQ_NODISCARD kq_status_t kq_api_acl_group_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t direction,
                                 const uint32_t *acl_ids, uint32_t count, uint32_t *group_id);
/* The group's direction and ACL ids, count-first (a NULL list answers the
 * count). */
KQ_NODISCARD kq_status_t kq_api_acl_group_get(kq_api_handle_t handle, uint32_t group_id, uint32_t *direction,
                                 uint32_t *acl_ids, uint32_t *count);
/* cmd BIND (25) / UNBIND (26) of a group to a port or LAG logical port (a
 * group of direction 0 or 1).  Binding what is bound answers 29; unbinding
 * what is not bound answers ENTRY_NOT_BOUND (23). */
KQ_NODISCARD kq_status_t kq_api_acl_port_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                     uint32_t group_id);
/* The same for a router interface (a group of direction 2 or 3). */
KQ_NODISCARD kq_status_t kq_api_acl_rif_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint16_t rif,
                                    uint32_t group_id);

/* ---- keys, regions, ACLs, rules ----------------------------------------- */

/* cmd CREATE (12): a key handle of key_count distinct flex keys into
 * *key_handle; its width is the smallest of 9, 18, 36 and 54 bytes that
 * holds the keys' fields (PARAM_RANGE when none does).  cmd DELETE (3):
 * frees *key_handle; 29 while a region uses it. */
KQ_NODISCARD kq_status_t kq_api_acl_flex_key_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const uint32_t *key_list,
                                    uint32_t key_count, uint32_t *key_handle);

typedef struct kq_acl_key_attr {
    uint32_t key_width;  /* bytes: 9, 18, 36 or 54 */
    uint32_t key_count;
} kq_acl_key_attr_t;
/* The attributes of a key handle; 21 for an unknown handle. */
KQ_NODISCARD kq_status_t kq_api_acl_flex_key_attr_get(kq_api_handle_t handle, uint32_t key_handle, kq_acl_key_attr_t *attr);
/* A printable name of a flex key id ("unknown" for ids the model has no
 * name for). */
const char *kq_acl_key_str(uint32_t key_id);

/* cmd CREATE (12): a region of size rules over a key handle into
 * *region_id.  cmd EDIT (2): region *region_id (over the same key handle)
 * takes the new size and keeps its id, ACL and rules; 29 when a rule sits
 * at or past the new size.  cmd DESTROY (13): frees *region_id; 29 while an
 * ACL uses it. */
KQ_NODISCARD kq_status_t kq_api_acl_region_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t key_handle,
                                  uint32_t region_type, uint32_t size, uint32_t *region_id);

typedef struct kq_acl_region_group {
    uint32_t acl_type;  /* 0 packet-type agnostic, 1 sensitive */
    union {
        uint32_t region_id;       /* agnostic: the one region */
        uint32_t region_ids[3];   /* sensitive: non-IP, IPv4, IPv6 */
    };
} kq_acl_region_group_t;

/* cmd CREATE (12): an ACL of direction over a region into *acl_id.  cmd
 * DESTROY (13): frees *acl_id; 29 while a group holds it. */
KQ_NODISCARD kq_status_t kq_api_acl_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t acl_type, uint32_t direction,
                           const kq_acl_region_group_t *region_group, uint32_t *acl_id);

/* One key of a flex rule (80 bytes): the key id and its value and mask,
 * each in the low bytes of its field in host order. */
typedef struct kq_flex_acl_key_desc {
    uint32_t key_id;
    uint8_t key[38];
    uint8_t mask[38];
} kq_flex_acl_key_desc_t;

/* Flex action types (0 to 77). */
#define KQ_FLEX_ACL_ACTION_FORWARD 0u
#define KQ_FLEX_ACL_FLEX_ACTION_TYPE_LAST 78u
/* Forward action values. */
#define KQ_ACL_FORWARD_DISCARD 1u

/* One action of a flex rule (64 bytes): the type and its parameters. */
typedef struct kq_flex_acl_action {
    uint32_t type;
    union {
        struct {
            uint32_t action;  /* KQ_ACL_FORWARD_* */
        } forward;
        uint32_t raw[15];
        uint8_t bytes[60];
    } fields;
} kq_flex_acl_action_t;

/* A flex rule (48 bytes); the priority orders rules that match the same
 * packet (higher first). */
typedef struct kq_flex_acl_rule {
    uint8_t valid;
    uint32_t key_desc_count;
    kq_flex_acl_key_desc_t *key_desc_list;
    uint32_t action_count;
    kq_flex_acl_action_t *action_list;
    uint32_t priority;
    uint8_t reserved[12];
} kq_flex_acl_rule_t;

/* cmd SET (15): writes count rules of the region at their offsets (each
 * below the region's size, else 14); a rule with a key its region's key
 * handle does not hold answers PARAM_ERROR (13) and nothing is written.
 * cmd DELETE (3): clears the offsets.  One call carries at most the
 * flex-rule batch of the resource defaults (rm_resource_global_default, byte
 * 16; 14 beyond it). */
KQ_NODISCARD kq_status_t kq_api_acl_flex_rules_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t region_id,
                                      const uint32_t *offsets, const kq_flex_acl_rule_t *rules, uint32_t count);

/* Moves the priority of rules of a region by change: every rule whose
 * priority after the move lies in min_priority..max_priority (so a caller
 * naming the new priority of one rule as both bounds moves the rules that
 * held its old one).  21 for no region, 14 when min > max. */
KQ_NODISCARD kq_status_t kq_api_acl_flex_rules_priority_set(kq_api_handle_t handle, uint32_t region_id, uint32_t min_priority,
                                               uint32_t max_priority, int32_t change);

/* Global ACL attributes, kept as given (cmd SET, 15). */
typedef struct kq_acl_global_attributes {
    uint32_t enable;
} kq_acl_global_attributes_t;
KQ_NODISCARD kq_status_t kq_api_acl_global_attributes_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                             const kq_acl_global_attributes_t *attributes);

/* ---- L4 port range checkers --------------------------------------------- */

#define KQ_ACL_PORT_RANGE_MAX 16u

/* 16 bytes: minimum and maximum port, direction (0 source, 1 destination, 2
 * both), the rest zero. */
typedef struct kq_acl_port_range {
    uint16_t port_range_min;
    uint16_t port_range_max;
    uint32_t port_range_direction;
    uint8_t reserved[8];
} kq_acl_port_range_t;

/* cmd ADD (1): a checker for the range into *range_id (0 to 15); 5 when all
 * 16 are taken.  cmd DELETE (3): frees *range_id (21 when it is free). */
KQ_NODISCARD kq_status_t kq_api_acl_l4_port_range_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                         const kq_acl_port_range_t *range, uint8_t *range_id);

/* ---- policers ----------------------------------------------------------- */

typedef uint64_t kq_policer_id_t;

/* cmd CREATE (12): a policer into *policer_id.  cmd DESTROY (13): frees
 * *policer_id (21 when it is none). */
KQ_NODISCARD kq_status_t kq_api_policer_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_policer_attributes_t *attributes,
                               kq_policer_id_t *policer_id);
/* Packets the policer dropped so far into *drops. */
KQ_NODISCARD kq_status_t kq_api_policer_counters_get(kq_api_handle_t handle, kq_policer_id_t policer_id, uint64_t *drops);

/* ---- policy-based switching --------------------------------------------- */

/* A port list: entry type (4) and count logical ports. */
typedef struct kq_acl_pbs_entry {
    uint32_t entry_type;
    uint32_t port_num;
    const uint32_t *log_ports;
} kq_acl_pbs_entry_t;

/* cmd ADD (1): a PBS entry of the list into *pbs_id.  ADD_PORTS (23) /
 * DELETE_PORTS (24): the list's ports join / leave entry *pbs_id (a port
 * already there, or not there, answers 13).  DELETE (3): frees *pbs_id. */
KQ_NODISCARD kq_status_t kq_api_acl_policy_based_switching_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                                  const kq_acl_pbs_entry_t *entry, uint32_t *pbs_id);

#ifdef __cplusplus
}
static_assert(sizeof(kq_flex_acl_key_desc_t) == 80, "flex key descriptor");
static_assert(sizeof(kq_flex_acl_action_t) == 64, "flex action");
static_assert(sizeof(kq_flex_acl_rule_t) == 48, "flex rule");
#endif

#endif /* KQ_API_ACL_H */
