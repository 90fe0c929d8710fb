/*
 * kq_api_lag.h - link aggregation groups (LAGs): the port groups with their
 * member ports, each member's collector and distributor, the redirect of a
 * LAG to another LAG, and the switch partitions (swids) the LAGs live in.
 *
 * A LAG's logical port id has 1 in bits 28..31 and its index in bits 0..9.
 */
#ifndef KQ_API_LAG_H
#define KQ_API_LAG_H

#include <stdint.h>

#include <kq_api.h>
#include <kq_api_l2.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Collector and distributor modes of a LAG member. */
#define KQ_LAG_MEMBER_ENABLE 0u
#define KQ_LAG_MEMBER_DISABLE 1u

/* cmd 12 (create): a new LAG in swid, its lid written to *lag_lid (ports are
 * not read); NO_RESOURCES when every LAG is taken.
 * cmd 13 (destroy): ENTRY_NOT_FOUND for an unknown LAG, RESOURCE_IN_USE
 * while vports of the LAG or a router interface on one of its VLANs exist;
 * its ports leave it.
 * cmd 1 (add) / 3 (delete): ports join or leave the LAG; ENTRY_NOT_FOUND
 * for an unknown LAG (or, on delete, a port not in it), PARAM_ERROR for a
 * port that is in another LAG.  A joining port starts with collector and
 * distributor disabled. */
KQ_NODISCARD kq_status_t kq_api_lag_port_group_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, uint32_t *lag_lid,
                                      const uint32_t *ports, uint32_t port_count);
/* The LAG's ports by the count-first rule (NULL list: the count only; else
 * at most *count ports, *count the number written). */
KQ_NODISCARD kq_status_t kq_api_lag_port_group_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t lag_lid, uint32_t *ports,
                                      uint32_t *count);
/* cmd 27 (get first) or 18 (get next after key): at most *count LAG lids of
 * swid in lid order into lags; *count the number written (0 at the end).
 * The filter is not used. */
KQ_NODISCARD kq_status_t kq_api_lag_port_group_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                           uint32_t key, const void *filter, uint32_t *lags, uint32_t *count);
/* Mode KQ_LAG_MEMBER_ENABLE or _DISABLE of a member port;
 * ENTRY_NOT_FOUND when the port is not in the LAG. */
KQ_NODISCARD kq_status_t kq_api_lag_port_collector_set(kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t mode);
KQ_NODISCARD kq_status_t kq_api_lag_port_distributor_set(kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t mode);
/* cmd 12 (create): lag_lid's traffic goes to target; ENTRY_ALREADY_EXISTS
 * when it is redirected already, ENTRY_NOT_FOUND for an unknown LAG.
 * cmd 13 (destroy): the redirect goes; ENTRY_NOT_FOUND when there is none. */
KQ_NODISCARD kq_status_t kq_api_lag_redirect_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t lag_lid, uint32_t target);
/* *redirected 1 and *target when lag_lid is redirected, else 0 and 0;
 * ENTRY_NOT_FOUND for an unknown LAG. */
KQ_NODISCARD kq_status_t kq_api_lag_redirect_get(kq_api_handle_t handle, uint32_t lag_lid, uint8_t *redirected,
                                    uint32_t *target);
/* The mode of a member port; ENTRY_NOT_FOUND when the port is not in the
 * LAG (or the LAG is unknown). */
KQ_NODISCARD kq_status_t kq_api_lag_port_collector_get(kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t *mode);
KQ_NODISCARD kq_status_t kq_api_lag_port_distributor_get(kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t *mode);
/* The LAGs redirected to lag_lid, count first; ENTRY_NOT_FOUND for an
 * unknown LAG. */
KQ_NODISCARD kq_status_t kq_api_lag_redirected_lags_get(kq_api_handle_t handle, uint32_t lag_lid, uint32_t *lags, uint32_t *count);

/* Fine-grain distribution of a LAG: its resolution, then the SDK's own
 * fields; and the weighted member ports. */
typedef struct kq_lag_fine_grain_params {
    uint32_t resolution;
    uint32_t reserved[3];
} kq_lag_fine_grain_params_t;
typedef struct kq_lag_fine_grain_member {
    uint32_t log_port;
    uint32_t weight;
} kq_lag_fine_grain_member_t;
/* The parameters (always filled) and the members, count first (members
 * NULL and *count 0: the count); ENTRY_NOT_FOUND for an unknown LAG.  A LAG
 * without fine-grain distribution has none. */
KQ_NODISCARD kq_status_t kq_api_lag_distributer_list_get(kq_api_handle_t handle, uint32_t lag_lid,
                                            kq_lag_fine_grain_params_t *params, kq_lag_fine_grain_member_t *members,
                                            uint32_t *count);

/* The switch partitions by the count-first rule. */
KQ_NODISCARD kq_status_t kq_api_port_swid_list_get(kq_api_handle_t handle, kq_swid_t *swids, uint32_t *count);

/* ---- simulator control (tests) ---------------------------------------- */

/* LAGs are the kind "lag" of kq_sim_objects.h (id: the LAG's logical port). */
/* The LAG's ports in join order (at most max); -1 for an unknown LAG. */
int kq_sim_lag_ports(uint32_t lag_lid, uint32_t *ports, uint32_t max);
/* Collector and distributor mode of a member; -1 when not a member. */
int kq_sim_lag_member_modes(uint32_t lag_lid, uint32_t port, uint32_t *collector, uint32_t *distributor);
/* Makes a LAG as an earlier run left it (a warm start): lid given, swid,
 * ports.  0, or -1 when the lid is not a LAG lid or is taken. */
int kq_sim_lag_plant(uint32_t lag_lid, kq_swid_t swid, const uint32_t *ports, uint32_t count);
/* Gives a LAG fine-grain distribution (count 0 removes it); -1 for an
 * unknown LAG. */
int kq_sim_lag_fine_grain_set(uint32_t lag_lid, const kq_lag_fine_grain_params_t *params,
                              const kq_lag_fine_grain_member_t *members, uint32_t count);
/* The partitions kq_api_port_swid_list_get answers ({0} at start). */
void kq_sim_swid_list_set(const kq_swid_t *swids, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_LAG_H */
