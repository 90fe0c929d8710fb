/* Simulator controls of the ACL model (the kq_sim.h counterpart of
 * kq_api_acl.h).  kq_sim_reset forgets every ACL object. */
#ifndef KQ_SIM_ACL_H
#define KQ_SIM_ACL_H

#include <stdint.h>

#include <kq_api_acl.h>

#ifdef __cplusplus
extern "C" {
#endif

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
/* Records of the ACL kinds of kq_sim_objects.h: "acl_group" (its direction
 * and ACLs), "acl_key" (its width and flex key ids in creation order),
 * "acl_region" (its key handle, size and the rules it holds) and "acl" (its
 * direction and region).  "acl_port_binding" and "acl_rif_binding" objects
 * are numbered kq_sim_acl_binding_id(port or RIF, group); a group's users are
 * its bindings.  "policer" reads back as kq_policer_attributes_t. */
#define KQ_SIM_ACL_GROUP_ACLS_MAX 64u
typedef struct kq_sim_acl_group {
    uint32_t direction;
    uint32_t count;
    uint32_t acls[KQ_SIM_ACL_GROUP_ACLS_MAX];
} kq_sim_acl_group_t;
#define KQ_SIM_ACL_KEY_IDS_MAX 32u
typedef struct kq_sim_acl_key {
    uint32_t width;
    uint32_t count;
    uint32_t ids[KQ_SIM_ACL_KEY_IDS_MAX];
} kq_sim_acl_key_t;
typedef struct kq_sim_acl_region {
    uint32_t key_handle;
    uint32_t size;
    uint32_t rules;
} kq_sim_acl_region_t;
typedef struct kq_sim_acl {
    uint32_t direction;
    uint32_t region_id;
} kq_sim_acl_t;
/* "acl_rule" objects are numbered kq_sim_acl_rule_id(region, offset) and read
 * back as kq_sim_acl_rule_t; "acl_port_range" by their index, as
 * kq_acl_port_range_t; "acl_pbs" entries as kq_sim_acl_pbs_t. */
#define KQ_SIM_ACL_PBS_PORTS_MAX 64u
typedef struct kq_sim_acl_pbs {
    uint32_t swid;
    uint32_t count;
    uint32_t ports[KQ_SIM_ACL_PBS_PORTS_MAX];
} kq_sim_acl_pbs_t;
static inline uint64_t kq_sim_acl_rule_id(uint32_t region, uint32_t offset)
{
    return (uint64_t)region << 32 | offset;
}
static inline uint64_t kq_sim_acl_binding_id(uint32_t object, uint32_t group)
{
    return (uint64_t)object << 32 | group;
}

/* The global attributes last set; -1 before any. */
int kq_sim_acl_global_attributes_get(kq_acl_global_attributes_t *attributes);
/* The drops a policer's counter read answers from now on. */
void kq_sim_policer_drops_set(kq_policer_id_t policer_id, uint64_t drops);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_ACL_H */
