/* Simulator controls of the FDB model (the kq_sim.h counterpart of
 * kq_api_fdb.h).  kq_sim_reset forgets them. */
#ifndef KQ_SIM_FDB_H
#define KQ_SIM_FDB_H

#include <stdint.h>

#include "kq_api_fdb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Unicast entries in all partitions are the kind "fdb_uc" of
 * kq_sim_objects.h (counted; an entry is read by its key below). */
/* Copies the entry of (swid, fid, mac) to *out: 0, or -1 when there is none. */
int kq_sim_fdb_entry_get(kq_swid_t swid, kq_fid_t fid, const uint8_t mac[6], kq_fdb_uc_mac_addr_params_t *out);
/* The hardware ages the entry (its type becomes aged): 0, or -1 when there
 * is none. */
int kq_sim_fdb_age(kq_swid_t swid, kq_fid_t fid, const uint8_t mac[6]);

/* Appends a record to a notification block: its index, or -1 when full. */
int kq_sim_fdb_notify_add(kq_fdb_notify_data_t *block, uint32_t type, kq_fid_t fid, const uint8_t mac[6],
                          uint32_t log_port);

/* Settings last given for a partition (0 / zeroed when never set) and the
 * number of polls it was asked for. */
uint32_t kq_sim_fdb_age_time(kq_swid_t swid);
kq_fdb_notify_params_t kq_sim_fdb_notify_params(kq_swid_t swid);
uint32_t kq_sim_fdb_poll_interval(kq_swid_t swid);
uint32_t kq_sim_fdb_poll_count(kq_swid_t swid);

/* Settings the read-backs answer that nothing programs: a partition's
 * learning control and learn mode, the source-miss drop counter and a
 * bridge's IGMPv3 state. */
void kq_sim_fdb_learn_ctrl_set(kq_swid_t swid, const kq_fdb_learn_ctrl_t *params);
void kq_sim_fdb_learn_mode_set(kq_swid_t swid, uint32_t mode);
void kq_sim_fdb_src_miss_drops_set(uint64_t packets);
void kq_sim_fdb_igmpv3_state_set(kq_fid_t fid, uint32_t state);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_FDB_H */
