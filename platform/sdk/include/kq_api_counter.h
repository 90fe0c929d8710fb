/*
 * kq_api_counter.h - counters of the SDK: flow counters (single and in
 * bulk), router counters, the counter bindings of bridges, unicast routes,
 * router interfaces and ECMP next hops, and the resource manager's table
 * utilisation and free-entry reads.
 *
 * The model keeps every counter it hands out until it is destroyed; ids are
 * never 0.  A counter still bound to an object cannot be destroyed
 * (RESOURCE_IN_USE, 29); a binding that names a missing counter answers
 * ENTRY_NOT_FOUND (21).  Allocation beyond a pool's capacity answers
 * NO_RESOURCES (5).
 */
#ifndef KQ_API_COUNTER_H
#define KQ_API_COUNTER_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- flow counters ----------------------------------------------------- */

typedef uint32_t kq_flow_counter_id_t;

/* What a flow counter counts. */
enum kq_flow_counter_type {
    KQ_FLOW_COUNTER_TYPE_PACKETS = 1,
    KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES = 2,
    KQ_FLOW_COUNTER_TYPE_MAX = 2
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_flow_counter_type_t;

typedef struct kq_flow_counter_set {
    uint64_t flow_counter_packets;
    uint64_t flow_counter_bytes;    /* 0 for a packets-only counter */
} kq_flow_counter_set_t;

/* cmd CREATE (12): a new counter of type, its id into *counter_id; 5 when
 * the type's pool is used up.  cmd DESTROY (13): frees *counter_id (21 when
 * it is no counter, 29 while it is bound, 13 for a member of a bulk). */
KQ_NODISCARD kq_status_t kq_api_flow_counter_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                    kq_flow_counter_type_t type, kq_flow_counter_id_t *counter_id);
/* cmd READ (31) or READ_CLEAR (32): the counts into *set. */
KQ_NODISCARD kq_status_t kq_api_flow_counter_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                    kq_flow_counter_id_t counter_id, kq_flow_counter_set_t *set);
/* Zeroes the counts. */
KQ_NODISCARD kq_status_t kq_api_flow_counter_clear_set(kq_api_handle_t handle, kq_flow_counter_id_t counter_id);

/* Bulk: counter_num counters of counter_type with consecutive ids. */
typedef struct kq_flow_counter_bulk_attr {
    uint32_t counter_type;          /* kq_flow_counter_type_t */
    uint32_t counter_num;
    uint32_t reserved;
} kq_flow_counter_bulk_attr_t;
/* A bulk is named by its first counter id. */
typedef kq_flow_counter_id_t kq_flow_counter_bulk_t;

/* cmd CREATE (12): counter_num (1..65536) counters, the first id into
 * *bulk; 5 when the pool cannot take them all (nothing allocated).  cmd
 * DESTROY (13): frees the bulk starting at *bulk (21 when there is none, 13
 * when attr does not match it, 29 while one of them is bound). */
KQ_NODISCARD kq_status_t kq_api_flow_counter_bulk_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                         kq_flow_counter_bulk_attr_t attr, kq_flow_counter_bulk_t *bulk);

/* ---- router counters --------------------------------------------------- */

typedef uint32_t kq_router_counter_id_t;

enum kq_router_counter_type {
    KQ_ROUTER_COUNTER_TYPE_BASIC = 0,
    KQ_ROUTER_COUNTER_TYPE_ENHANCED = 1,
    KQ_ROUTER_COUNTER_TYPE_MAX = 1
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_router_counter_type_t;

/* The basic counter set of a router counter, by traffic kind.  Every router
 * counter answers it, enhanced ones included. */
typedef struct kq_router_counter_basic {
    uint64_t router_ingress_good_unicast_packets;
    uint64_t router_ingress_good_multicast_packets;
    uint64_t router_ingress_good_broadcast_packets;
    uint64_t router_ingress_discard_packets;
    uint64_t router_ingress_good_unicast_bytes;
    uint64_t router_ingress_good_multicast_bytes;
    uint64_t router_ingress_good_broadcast_bytes;
    uint64_t router_ingress_discard_bytes;
    uint64_t router_egress_good_unicast_packets;
    uint64_t router_egress_good_multicast_packets;
    uint64_t router_egress_good_broadcast_packets;
    uint64_t router_egress_discard_packets;
    uint64_t router_egress_good_unicast_bytes;
    uint64_t router_egress_good_multicast_bytes;
    uint64_t router_egress_good_broadcast_bytes;
    uint64_t router_egress_discard_bytes;
} kq_router_counter_basic_t;

typedef struct kq_router_counter_set {
    uint32_t type;                  /* kq_router_counter_type_t; kept as the caller wrote it */
    uint32_t reserved;
    uint64_t ingress_packets;
    uint64_t ingress_bytes;
    uint64_t egress_packets;
    uint64_t egress_bytes;
    uint64_t ingress_error_packets;
    uint64_t egress_error_packets;
    kq_router_counter_basic_t basic;
    uint64_t more[38];
} kq_router_counter_set_t;
/* Seen as counter blocks: after the leading type word, blocks of 20 64-bit
 * counters, one for a basic counter, three (IPv4, IPv6, MPLS) for an
 * enhanced one. */
#define KQ_ROUTER_COUNTER_BLOCK 20
#define KQ_ROUTER_COUNTER_BLOCKS 3

/* cmd CREATE (12): a counter without an extended type into *counter_id;
 * cmd DESTROY (13): frees *counter_id (21 none, 29 bound). */
KQ_NODISCARD kq_status_t kq_api_router_counter_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                      kq_router_counter_id_t *counter_id);
/* The same for a basic or enhanced counter (PARAM_ERROR for another type;
 * destroying a counter of another type answers PARAM_ERROR). */
KQ_NODISCARD kq_status_t kq_api_router_counter_extended_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                               kq_router_counter_type_t type,
                                               kq_router_counter_id_t *counter_id);
/* Zeroes the counter, or every router counter when all is not 0. */
KQ_NODISCARD kq_status_t kq_api_router_counter_clear_set(kq_api_handle_t handle, kq_router_counter_id_t counter_id,
                                            uint8_t all);
/* cmd READ (31) or READ_CLEAR (32): the counts into *set (its type word is
 * left as the caller filled it). */
KQ_NODISCARD kq_status_t kq_api_router_counter_extended_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                               kq_router_counter_id_t counter_id,
                                               kq_router_counter_set_t *set);

/* ---- counter bindings -------------------------------------------------- */

/* cmd BIND (25) / UNBIND (26) a flow counter to / from a bridge (vFID).
 * Bind: 21 for a missing bridge or counter, 24 when another counter is bound (binding
 * the bound one again is 0).  Unbind: 23 when none is bound, 13 when
 * another one is. */
KQ_NODISCARD kq_status_t kq_api_bridge_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint16_t bridge_id,
                                           kq_flow_counter_id_t counter_id);
/* The counter bound to the bridge; 21 when none is. */
KQ_NODISCARD kq_status_t kq_api_bridge_counter_bind_get(kq_api_handle_t handle, uint16_t bridge_id,
                                           kq_flow_counter_id_t *counter_id);

/* The same for a vport (a logical port id of type 2, bits 28-31; another
 * id: 13). */
KQ_NODISCARD kq_status_t kq_api_port_vport_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t vport,
                                               kq_flow_counter_id_t counter_id);
KQ_NODISCARD kq_status_t kq_api_port_vport_counter_bind_get(kq_api_handle_t handle, uint32_t vport,
                                               kq_flow_counter_id_t *counter_id);

/* The same for a unicast route {vrid, prefix} (the prefix's host bits clear). */
KQ_NODISCARD kq_status_t kq_api_router_uc_route_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                    kq_router_id_t vrid, const kq_ip_prefix_t *network_addr,
                                                    kq_flow_counter_id_t counter_id);
KQ_NODISCARD kq_status_t kq_api_router_uc_route_counter_bind_get(kq_api_handle_t handle, kq_router_id_t vrid,
                                                    const kq_ip_prefix_t *network_addr,
                                                    kq_flow_counter_id_t *counter_id);

/* A router counter to / from a router interface (one counter per
 * interface, one interface per counter). */
KQ_NODISCARD kq_status_t kq_api_router_interface_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                     kq_router_counter_id_t counter_id,
                                                     kq_router_interface_t rif);
/* The interface a router counter is bound to; 23 when it is bound to none. */
KQ_NODISCARD kq_status_t kq_api_router_interface_counter_bind_get(kq_api_handle_t handle, kq_router_counter_id_t counter_id,
                                                     kq_router_interface_t *rif);

/* Next-hop counters of an ECMP container.  BIND (25): counter_ids[i] to the
 * next hop at next_hop_offsets[i], for count entries (all or none).  UNBIND
 * (26): every counter bound to the container's next hops, whatever the
 * lists hold (callers pass one entry {0, 0xFFFFFFFF}); 23 when none is. */
KQ_NODISCARD kq_status_t kq_api_router_ecmp_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_ecmp_id_t ecmp_id,
                                                const uint32_t *next_hop_offsets,
                                                const kq_flow_counter_id_t *counter_ids, uint32_t count);

/* ---- resource manager: table use --------------------------------------- */

/* SDK table types the counters are accounted under. */
enum kq_rm_sdk_table_type {
    KQ_RM_SDK_TABLE_TYPE_UNICAST_MAC = 0,        /* the unicast FDB */
    KQ_RM_SDK_TABLE_TYPE_RIF_COUNTER_BASIC = 38,
    KQ_RM_SDK_TABLE_TYPE_RIF_COUNTER = 39,       /* router counters without an extended type */
    KQ_RM_SDK_TABLE_TYPE_RIF_COUNTER_ENHANCED = 40,
    KQ_RM_SDK_TABLE_TYPE_FLOW_COUNTER = 41,
    KQ_RM_SDK_TABLE_TYPE_MAX = 63
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_rm_sdk_table_type_t;

typedef struct kq_rm_table_utilization {
    uint32_t table_type;            /* kq_rm_sdk_table_type_t */
    uint32_t table_entries_used;
    uint32_t table_entries_size;    /* used + free */
    uint32_t hw_table_type;         /* the hardware table behind it */
    uint16_t hw_utilization;        /* used * 100 / size, 0 for an empty table */
    uint16_t reserved;
} kq_rm_table_utilization_t;

/* One record per type of the list (*count types in, records out); types
 * above KQ_RM_SDK_TABLE_TYPE_MAX answer PARAM_ERROR.  Tables the model does
 * not count answer 0 used, 0 free. */
KQ_NODISCARD kq_status_t kq_api_rm_sdk_table_utilization_get(kq_api_handle_t handle, const kq_rm_sdk_table_type_t *types,
                                                uint32_t *count, kq_rm_table_utilization_t *records);
/* Entries of the table type still free. */
KQ_NODISCARD kq_status_t kq_api_rm_free_entries_by_type_get(kq_api_handle_t handle, kq_rm_sdk_table_type_t type,
                                               uint32_t *free_entries);

/* ---- simulator control --------------------------------------------------- */

/* Pool sizes (kq_sim_reset: 1048576 flow counters of each type, 65536
 * router counters of each of basic, enhanced and no extended type).  Flow
 * counters by kq_flow_counter_type_t; router counters by
 * kq_router_counter_type_t, or 2 for counters without an extended type.
 * Lowering a capacity below the counters held refuses further allocations
 * only.  0, or -1 for an unknown type. */
int kq_sim_flow_counter_capacity_set(uint32_t type, uint32_t capacity);
int kq_sim_router_counter_capacity_set(uint32_t type, uint32_t capacity);
#define KQ_SIM_ROUTER_COUNTER_NO_EXTENDED_TYPE 2u

/* A router counter as the kind "router_counter" of kq_sim_objects.h reads
 * it back (its users: the RIF binding, kind "router_counter_binding", whose
 * id is the RIF). */
typedef struct kq_sim_router_counter {
    uint32_t type; /* kq_router_counter_type_t, or KQ_SIM_ROUTER_COUNTER_NO_EXTENDED_TYPE */
    uint8_t bound;
    uint16_t rif;
    kq_router_counter_set_t counts;
} kq_sim_router_counter_t;

/* Counters held: flow counters of one type (0: of both types; all flow
 * counters are also the kind "flow_counter" of kq_sim_objects.h, whose users
 * are the objects bound to each); router counters of all types are the kind
 * "router_counter". */
size_t kq_sim_flow_counter_count(uint32_t type);
/* Traffic through a counter (a packets-only counter drops the bytes).  0, or
 * -1 for an id that is no counter. */
int kq_sim_flow_counter_hit(kq_flow_counter_id_t id, uint64_t packets, uint64_t bytes);
/* Sets a flow counter's totals as the chip would have counted them (a
 * packets-only counter keeps bytes 0).  0, or -1 for an id that is no
 * counter.  Reads fail through the usual fault injection on
 * kq_api_flow_counter_get. */
int kq_sim_flow_counter_set(kq_flow_counter_id_t id, uint64_t packets, uint64_t bytes);
int kq_sim_router_counter_hit(kq_router_counter_id_t id, uint64_t packets, uint64_t bytes);
/* Sets a router counter's basic set as the chip would have counted it; -1
 * for no such counter. */
/* Sets counter words [0, count) after the leading type word (count at most
 * 60: the three blocks); 0, or -1 for an unknown counter or too many. */
int kq_sim_router_counter_words_set(kq_router_counter_id_t id, const uint64_t *words, uint32_t count);
int kq_sim_router_counter_basic_set(kq_router_counter_id_t id, const kq_router_counter_basic_t *basic);

#ifdef __cplusplus
}

static_assert(sizeof(kq_flow_counter_set_t) == 16);
static_assert(sizeof(kq_flow_counter_bulk_attr_t) == 12 && offsetof(kq_flow_counter_bulk_attr_t, counter_num) == 4);
static_assert(sizeof(kq_rm_table_utilization_t) == 20 && offsetof(kq_rm_table_utilization_t, table_entries_used) == 4);
#endif

#endif /* KQ_API_COUNTER_H */
