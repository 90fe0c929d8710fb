/* Simulator controls of the ACL model (the kq_sim.h counterpart of
 * kq_api_acl.h).  kq_sim_reset forgets every ACL object. */
#ifndef KQ_SIM_ACL_H
#define KQ_SIM_ACL_H

#include <stdint.h>

#include <kq_api_acl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The group's ACL ids (at most max into ids); the count, -1 for no group. */
int kq_sim_acl_group_ids(uint32_t group_id, uint32_t *ids, uint32_t max);
/* 1 when the group is bound to the logical port / router interface. */
int kq_sim_acl_port_bound(uint32_t log_port, uint32_t group_id);
int kq_sim_acl_rif_bound(uint16_t rif, uint32_t group_id);
/* Ports and LAGs, and router interfaces, the group is bound to. */
uint32_t kq_sim_acl_bind_count(uint32_t group_id);
/* Width of a key handle (0 for none). */
uint32_t kq_sim_acl_key_width(uint32_t key_handle);
/* The rule at a region's offset: its action count and first action (when
 * action is not NULL); -1 when the offset holds no rule. */
int kq_sim_acl_rule_get(uint32_t region_id, uint32_t offset, kq_flex_acl_action_t *action);
/* A rule as the model keeps it: its keys, actions and priority. */
#define KQ_SIM_ACL_RULE_KEYS_MAX 32u
#define KQ_SIM_ACL_RULE_ACTIONS_MAX 16u
typedef struct kq_sim_acl_rule {
    uint32_t key_count;
    kq_flex_acl_key_desc_t keys[KQ_SIM_ACL_RULE_KEYS_MAX];
    uint32_t action_count;
    kq_flex_acl_action_t actions[KQ_SIM_ACL_RULE_ACTIONS_MAX];
    uint32_t priority;
} kq_sim_acl_rule_t;
/* The rule at a region's offset into *out: 0, or -1 when the offset holds no
 * rule (a region id of none, 0xffffffff, is never a region). */
int kq_sim_acl_rule_read(uint32_t region_id, uint32_t offset, kq_sim_acl_rule_t *out);
/* The region an ACL was created over (0 for no ACL). */
uint32_t kq_sim_acl_region_of(uint32_t acl_id);
/* The flex key ids of a key handle in creation order (at most max); the
 * count, -1 for no handle. */
int kq_sim_acl_key_ids(uint32_t key_handle, uint32_t *ids, uint32_t max);
/* Rules a region holds (its size into *size when not NULL); -1 for no region. */
int kq_sim_acl_region_rules(uint32_t region_id, uint32_t *size);
/* Key handles, regions and ACLs the model holds. */
void kq_sim_acl_object_counts(uint32_t *keys, uint32_t *regions, uint32_t *acls);
/* The global attributes last set; -1 before any. */
int kq_sim_acl_global_attributes_get(kq_acl_global_attributes_t *attributes);
/* Range checkers taken. */
uint32_t kq_sim_acl_range_count(void);
/* Policers held; the drops a policer's counter read answers from now on. */
uint32_t kq_sim_policer_count(void);
void kq_sim_policer_drops_set(kq_policer_id_t policer_id, uint64_t drops);
/* The attributes a policer was created or last edited with: 0, or -1 when
 * there is no such policer. */
int kq_sim_policer_get(kq_policer_id_t policer_id, kq_policer_attributes_t *attributes);
/* PBS entries held; an entry's ports in order (at most max), -1 for none. */
uint32_t kq_sim_acl_pbs_count(void);
int kq_sim_acl_pbs_ports(uint32_t pbs_id, uint32_t *ports, uint32_t max);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_ACL_H */
