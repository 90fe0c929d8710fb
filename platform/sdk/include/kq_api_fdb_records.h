/*
 * kq_api_fdb_records.h - records the SDK reports about the FDB beyond its
 * entries: the key and action of an IP multicast FDB group, a partition's
 * learn control and the flood counters of a vFID.
 */
#ifndef KQ_API_FDB_RECORDS_H
#define KQ_API_FDB_RECORDS_H

#include <stdint.h>

#include <kq_api.h>
#include <kq_api_fdb.h>
#include <kq_api_l2.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Key of an IP multicast FDB group: its bridge, source and group. */
typedef struct kq_fdb_mc_ip_key {
    kq_bridge_id_t bridge_id;
    uint16_t reserved;
    kq_ip_prefix_t source_addr;
    kq_ip_prefix_t dest_addr;
} kq_fdb_mc_ip_key_t;

/* What an FDB multicast group does: the FDB action, its container and the
 * priority of trapped copies. */
typedef struct kq_fdb_mc_action {
    uint32_t action;
    uint32_t container_id;
    uint32_t trap_prio;
} kq_fdb_mc_action_t;

/* Learning control of a partition: kq_fdb_learn_ctrl_t (kq_api_fdb.h). */

/* Flooded packets and bytes of a vFID. */
typedef struct kq_fdb_flood_counters {
    uint64_t uc_packets;
    uint64_t uc_bytes;
    uint64_t bc_packets;
    uint64_t bc_bytes;
    uint64_t mc_packets;
    uint64_t mc_bytes;
} kq_fdb_flood_counters_t;

#ifdef __cplusplus
}
static_assert(sizeof(kq_fdb_flood_counters_t) == 48, "flood counters");
#endif

#endif /* KQ_API_FDB_RECORDS_H */
