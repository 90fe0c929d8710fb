/* Unicast FDB of the SDK: reading entries back, per-port counts and flushes,
 * the age time, the learn notifications and their parameters, and polling.
 * The entry record and the batched set call are in kq_api_l2.h. */
#ifndef KQ_API_FDB_H
#define KQ_API_FDB_H

#include <stddef.h>
#include <stdint.h>

#include "kq_api.h"
#include "kq_api_l2.h"

#ifdef __cplusplus
extern "C" {
#endif

/* entry_type of kq_fdb_uc_mac_addr_params_t. */
#define KQ_FDB_UC_STATIC 0u
#define KQ_FDB_UC_REMOTE 1u
#define KQ_FDB_UC_AGEABLE 3u
#define KQ_FDB_UC_AGED 5u
#define KQ_FDB_UC_NONAGEABLE 6u

/* action. */
#define KQ_FDB_ACTION_FORWARD 0u
#define KQ_FDB_ACTION_MIRROR_TO_CPU 1u
#define KQ_FDB_ACTION_TRAP 2u
#define KQ_FDB_ACTION_FORWARD_TO_ROUTER 3u
#define KQ_FDB_ACTION_DISCARD 15u

/* dest_type. */
#define KQ_FDB_DEST_LOG_PORT 0u
#define KQ_FDB_DEST_NEXT_HOP 1u
#define KQ_FDB_DEST_ECMP 2u

/* next_hop.type of a next-hop destination: a tunnel encapsulation. */
#define KQ_FDB_NEXT_HOP_TUNNEL_ENCAP 2u

/* Which entries a read returns. */
#define KQ_FDB_UC_SELECT_STATIC 0u
#define KQ_FDB_UC_SELECT_REMOTE 1u
#define KQ_FDB_UC_SELECT_AGEABLE 3u /* ageable and aged entries */
#define KQ_FDB_UC_SELECT_ALL 4u
#define KQ_FDB_UC_SELECT_AGED 5u        /* aged entries only */
#define KQ_FDB_UC_SELECT_NONAGEABLE 6u  /* non-ageable entries only */

/* Filter of a read (zeroed: everything). */
typedef struct kq_fdb_uc_key_filter {
    uint32_t filter_by_fid; /* 1: only entries of fid */
    kq_fid_t fid;
    uint32_t filter_by_mac; /* 1: only entries of mac */
    uint8_t mac_addr[6];
    uint32_t filter_by_log_port; /* 1: only entries of log_port */
    uint32_t log_port;
} kq_fdb_uc_key_filter_t;

/* Reads entries of one partition.  GET (17): the entry of key_entry's (fid,
 * MAC), *count 1.  GET_FIRST (27) / GET_NEXT (18, after key_entry): up to
 * *count (at most KQ_API_PAGE_MAX) entries that pass the selector and the
 * filter, in the order they were added; *count the number returned; none:
 * ENTRY_NOT_FOUND with *count 0. */
KQ_NODISCARD kq_status_t kq_api_fdb_uc_mac_addr_get(kq_api_handle_t handle, kq_swid_t swid, kq_access_cmd_t cmd,
                                       uint32_t selector, const kq_fdb_uc_mac_addr_params_t *key_entry,
                                       const kq_fdb_uc_key_filter_t *filter, kq_fdb_uc_mac_addr_params_t *entries,
                                       uint32_t *count);
/* Number of unicast entries on a logical port (all partitions). */
KQ_NODISCARD kq_status_t kq_api_fdb_uc_port_count_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *count);
/* Removes the non-static entries of a logical port (all partitions). */
KQ_NODISCARD kq_status_t kq_api_fdb_uc_flush_port_set(kq_api_handle_t handle, uint32_t log_port);

/* Age time of a partition's dynamic entries, in seconds. */
KQ_NODISCARD kq_status_t kq_api_fdb_age_time_set(kq_api_handle_t handle, kq_swid_t swid, uint32_t age_time);

/* How the SDK batches learn notifications of a partition. */
typedef struct kq_fdb_notify_params {
    uint32_t interval;
    uint32_t threshold;
} kq_fdb_notify_params_t;
KQ_NODISCARD kq_status_t kq_api_fdb_notify_params_set(kq_api_handle_t handle, kq_swid_t swid,
                                         const kq_fdb_notify_params_t *params);
/* Seconds between two polls of the hardware FDB, and one poll now. */
KQ_NODISCARD kq_status_t kq_api_fdb_polling_interval_set(kq_api_handle_t handle, kq_swid_t swid, uint32_t interval);
KQ_NODISCARD kq_status_t kq_api_fdb_poll_set(kq_api_handle_t handle, kq_swid_t swid);

/* ---- read-backs of a partition's FDB ---------------------------------- */

/* Settings as last given (0 / zeroed when never set). */
KQ_NODISCARD kq_status_t kq_api_fdb_age_time_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t *age_time);
KQ_NODISCARD kq_status_t kq_api_fdb_polling_interval_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t *interval);
KQ_NODISCARD kq_status_t kq_api_fdb_notify_params_get(kq_api_handle_t handle, kq_swid_t swid, kq_fdb_notify_params_t *params);
/* Learned (non-static) unicast entries of the partition. */
KQ_NODISCARD kq_status_t kq_api_fdb_uc_count_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t *count);

/* Learning control of a partition: shared-VLAN learning mode (0 shared, 1
 * independent) and roaming learn mode (0 don't learn, 1 learn). */
typedef struct kq_fdb_learn_ctrl {
    uint32_t l2_learning_mode;
    uint32_t roam_learn_mode;
} kq_fdb_learn_ctrl_t;
KQ_NODISCARD kq_status_t kq_api_fdb_global_params_get(kq_api_handle_t handle, kq_swid_t swid, kq_fdb_learn_ctrl_t *params);
/* Learn mode of a partition (0 don't learn, 1 auto, 2 control; 1 when never
 * set). */
KQ_NODISCARD kq_status_t kq_api_fdb_learn_mode_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t *mode);
/* The switch's source-miss protection drop counter: cmd READ (31) / GET (17)
 * reads, READ_CLEAR (32) reads and zeroes. */
KQ_NODISCARD kq_status_t kq_api_fdb_src_miss_protect_drop_cntr_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint64_t *packets);
/* IGMPv3 state of a bridge (0 disabled, 1 enabled), cmd GET (17);
 * PARAM_RANGE for a bridge id above 4095. */
KQ_NODISCARD kq_status_t kq_api_fdb_igmpv3_state_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_fid_t fid, uint32_t *state);

/* ---- learn notifications ---------------------------------------------- */

#define KQ_FDB_NOTIFY_LEARNED 1u
#define KQ_FDB_NOTIFY_NEW_MAC_LAG 2u
#define KQ_FDB_NOTIFY_AGED 3u
#define KQ_FDB_NOTIFY_FLUSH_ALL 4u
#define KQ_FDB_NOTIFY_FLUSH_TUNNEL 16u

/* One notification record (152 bytes). */
typedef struct kq_fdb_notify_record {
    uint32_t type; /* KQ_FDB_NOTIFY_* */
    kq_fid_t fid;
    uint8_t mac_addr[6];
    uint32_t log_port; /* top bit: tunnel port */
    struct {
        uint32_t type;
        kq_ip_addr_t ip; /* the remote tunnel end */
        uint32_t tunnel_id;
        uint8_t reserved[80];
    } next_hop;
    uint8_t reserved[28];
} kq_fdb_notify_record_t;

/* A notification block as the FDB trap delivers it. */
#define KQ_FDB_NOTIFY_RECORDS_MAX 128u
typedef struct kq_fdb_notify_data {
    uint32_t reserved;
    uint32_t records_num;
    kq_fdb_notify_record_t records[KQ_FDB_NOTIFY_RECORDS_MAX];
} kq_fdb_notify_data_t;

/* Text of a notification type ("unknown" for others). */
const char *kq_fdb_notify_type_str(uint32_t type);

#ifdef __cplusplus
}
static_assert(sizeof(kq_fdb_notify_record_t) == 152, "notification record");
static_assert(offsetof(kq_fdb_notify_record_t, next_hop) == 16, "notification next hop");
static_assert(offsetof(kq_fdb_notify_data_t, records) == 8, "notification block");
#endif

#endif /* KQ_API_FDB_H */
