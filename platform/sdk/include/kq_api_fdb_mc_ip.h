/* The SDK's IP multicast FDB groups: a (bridge, source, group) of a bridge
 * bound to an FDB action and a multicast container, with the activity bit
 * traffic sets.  Key and action records: kq_api_fdb_records.h.  Conventions
 * as in kq_api.h. */
#ifndef KQ_API_FDB_MC_IP_H
#define KQ_API_FDB_MC_IP_H

#include <kq_api.h>
#include <kq_api_fdb_records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* cmd ADD (1): a new group (22 when present, 21 when the key's bridge is no
 * bridge; PARAM_ERROR when an address is neither IPv4 nor IPv6, or when a
 * container id that is not 0 names no container); DELETE (3): removes the
 * group (21 when missing).  A container named by a group is in use.  A new
 * group's activity bit is clear.  The key's reserved word and the bytes an
 * IPv4 prefix leaves unused do not count. */
KQ_NODISCARD kq_status_t kq_api_fdb_mc_ip_addr_group_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                            const kq_fdb_mc_ip_key_t *key, const kq_fdb_mc_action_t *action);
/* The group's action; 21 when missing. */
KQ_NODISCARD kq_status_t kq_api_fdb_mc_ip_addr_group_get(kq_api_handle_t handle, const kq_fdb_mc_ip_key_t *key,
                                            kq_fdb_mc_action_t *action);
/* cmd READ (31) or READ_CLEAR (32): the group's activity bit (1 when traffic
 * hit it), cleared by READ_CLEAR; 21 when missing. */
KQ_NODISCARD kq_status_t kq_api_fdb_mc_ip_addr_group_activity_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                     const kq_fdb_mc_ip_key_t *key, uint32_t *activity);

/* ---- simulator controls (kq_sim_reset forgets them) --------------------- */

/* The groups are the kind "fdb_mc_ip_group" of kq_sim_objects.h (counted). */
/* Traffic hit the group (sets its activity bit); -1 when missing. */
int kq_sim_fdb_mc_ip_group_activity_set(const kq_fdb_mc_ip_key_t *key);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_FDB_MC_IP_H */
