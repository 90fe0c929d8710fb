/*
 * kq_api_bulk_counter.h - asynchronous bulk counter reads: a buffer created
 * from a key (which ports and which counter groups), a transaction started
 * on it, and, once the transaction is done, reads of one group record of
 * one port out of the buffer.
 *
 * Records cross the SDK boundary with a fixed layout (checked below).
 */
#ifndef KQ_API_BULK_COUNTER_H
#define KQ_API_BULK_COUNTER_H

#include <stdint.h>

#include <kq_api.h>
#include <kq_api_counter.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_BULK_CNTR_KEY_TYPE_PORT 0
#define KQ_BULK_CNTR_KEY_TYPE_FLOW 1
#define KQ_BULK_CNTR_FLOW_MAX 64
#define KQ_BULK_CNTR_PORTS_MAX 1028
#define KQ_BULK_CNTR_TCS_MAX 17

/* Port counter groups (bit values of the key's group mask). */
enum kq_bulk_cntr_port_grp {
    KQ_BULK_CNTR_PORT_GRP_IEEE_802_DOT_3 = 1,
    KQ_BULK_CNTR_PORT_GRP_RFC_2863 = 2,
    KQ_BULK_CNTR_PORT_GRP_RFC_2819 = 4,
    KQ_BULK_CNTR_PORT_GRP_RFC_3635 = 8,
    KQ_BULK_CNTR_PORT_GRP_PRIO = 16,
    KQ_BULK_CNTR_PORT_GRP_TC = 32,
    KQ_BULK_CNTR_PORT_GRP_BUFF = 64,
    KQ_BULK_CNTR_PORT_GRP_PERF = 128,
    KQ_BULK_CNTR_PORT_GRP_DISCARD = 256,
    KQ_BULK_CNTR_PORT_GRP_ALL = 0x1FF
};

/* The creation key of a port-counter buffer (4244 bytes). */
typedef struct kq_bulk_cntr_buffer_key {
    uint32_t key_type;
    uint32_t grp_mask;
    uint32_t log_ports[KQ_BULK_CNTR_PORTS_MAX];
    uint32_t port_count;
    uint8_t prios[8];
    uint32_t prio_count;
    uint32_t tcs[KQ_BULK_CNTR_TCS_MAX];
    uint32_t tc_count;
    uint32_t pgs[8];
    uint32_t pg_count;
} kq_bulk_cntr_buffer_key_t;

/* A key of type 1 (flow counters) begins with this record, the rest of the
 * key zero: num_of_counters (1 to 64) consecutive flow counters from
 * base_counter_id, each of which must exist. */
typedef struct kq_bulk_cntr_flow_key {
    uint32_t key_type;
    uint32_t base_counter_id;
    uint32_t num_of_counters;
} kq_bulk_cntr_flow_key_t;

/* One transaction buffer (4272 bytes): a copy of the creation key, the id
 * the SDK gave it, the SDK's own reference to the data, and the cookie the
 * caller writes before creating it (the done event carries it back). */
typedef struct kq_bulk_cntr_buffer {
    kq_bulk_cntr_buffer_key_t key;
    uint32_t reserved0;
    uint64_t buffer_id;
    uint64_t data_ref;
    uint32_t cookie;
    uint32_t reserved1;
} kq_bulk_cntr_buffer_t;

/* Read key of one group record of one port in a done buffer. */
typedef struct kq_bulk_cntr_read_key {
    uint32_t key_type;
    uint32_t counter_id;  /* key type 1: the flow counter read */
    uint32_t grp;
    uint32_t log_port;
    union {
        uint8_t prio;     /* group 16 */
        uint32_t tc;      /* group 32 */
        uint32_t pg;      /* group 64 */
    } idx;
} kq_bulk_cntr_read_key_t;

/* ---- group records (64-bit counters, in the SDK's order) --------------- */

typedef struct kq_bulk_port_cntr_rfc_2863 {
    uint64_t in_octets, in_ucast, in_discards, in_errors, in_unknown_protos;
    uint64_t out_octets, out_ucast, out_discards, out_errors;
    uint64_t in_multicast, in_broadcast, out_multicast, out_broadcast;
} kq_bulk_port_cntr_rfc_2863_t;

typedef struct kq_bulk_port_cntr_ieee_802_dot_3 {
    uint64_t frames_tx, frames_rx, fcs_errors, alignment_errors, octets_tx, octets_rx;
    uint64_t multicast_tx, broadcast_tx, multicast_rx, broadcast_rx;
    uint64_t in_range_length_errors, out_of_range_length_field, frame_too_long, symbol_errors;
    uint64_t mac_control_tx, mac_control_rx, unsupported_opcodes, pause_rx, pause_tx;
} kq_bulk_port_cntr_ieee_802_dot_3_t;

typedef struct kq_bulk_port_cntr_rfc_2819 {
    uint64_t drop_events, octets, pkts, broadcast, multicast, crc_align_errors;
    uint64_t undersize, oversize, fragments, jabbers, collisions;
    uint64_t pkts_64, pkts_65_127, pkts_128_255, pkts_256_511, pkts_512_1023, pkts_1024_1518;
    uint64_t pkts_1519_2047, pkts_2048_4095, pkts_4096_8191, pkts_8192_10239;
} kq_bulk_port_cntr_rfc_2819_t;

typedef struct kq_bulk_port_cntr_rfc_3635 {
    uint64_t alignment_errors, fcs_errors, single_collision, multiple_collision, sqe_test_errors;
    uint64_t deferred_tx, late_collisions, excessive_collisions, internal_mac_tx_errors;
    uint64_t carrier_sense_errors, frame_too_long, internal_mac_rx_errors, symbol_errors;
    uint64_t unknown_opcodes, pause_in, pause_out;
} kq_bulk_port_cntr_rfc_3635_t;

typedef struct kq_bulk_port_cntr_prio {
    uint64_t rx_octets, rx_ucast, rx_mcast, rx_bcast, rx_frames;
    uint64_t tx_octets, tx_ucast, tx_mcast, tx_bcast, tx_frames;
    uint64_t rx_pause, rx_pause_duration, tx_pause, tx_pause_duration, rx_pause_transition, rx_discard;
} kq_bulk_port_cntr_prio_t;

typedef struct kq_bulk_port_cntr_tc {
    uint64_t tx_octets, tx_ucast, tx_mcast, tx_bcast, tx_frames;
    uint64_t queue_depth, no_buffer_discard_uc, wred_discard, tc_ninth;
} kq_bulk_port_cntr_tc_t;

typedef struct kq_bulk_port_cntr_buff {
    uint64_t rx_octets, rx_frames, buffer_discard, shared_buffer_discard;
} kq_bulk_port_cntr_buff_t;

typedef struct kq_bulk_port_cntr_perf {
    uint64_t tx_wait, ecn_marked, no_buffer_discard_mc, ebp_rx, ebp_tx, buffer_almost_full, buffer_full;
    uint64_t tx_64, tx_65_127, tx_128_255, tx_256_511, tx_512_1023, tx_1024_1518;
    uint64_t tx_1519_2047, tx_2048_4095, tx_4096_8191, tx_8192_10239;
} kq_bulk_port_cntr_perf_t;

typedef struct kq_bulk_port_cntr_discard {
    uint64_t ingress_general, ingress_policy_engine, ingress_vlan_membership, ingress_tag_frame_type;
    uint64_t egress_vlan_membership, loopback_filter, egress_general, egress_link_down;
    uint64_t egress_hoq, port_isolation, egress_policy_engine, tx_rx_link_down;
    uint64_t egress_stp_filter, hoq_stall, egress_sll;
} kq_bulk_port_cntr_discard_t;

/* The SDK's answer to a read: a reference to the group's record inside the
 * buffer (valid until the buffer is destroyed). */
typedef union kq_bulk_cntr_data {
    const kq_bulk_port_cntr_rfc_2863_t *rfc_2863;
    const kq_bulk_port_cntr_ieee_802_dot_3_t *ieee_802_dot_3;
    const kq_bulk_port_cntr_rfc_2819_t *rfc_2819;
    const kq_bulk_port_cntr_rfc_3635_t *rfc_3635;
    const kq_bulk_port_cntr_prio_t *prio;
    const kq_bulk_port_cntr_tc_t *tc;
    const kq_bulk_port_cntr_buff_t *buff;
    const kq_bulk_port_cntr_perf_t *perf;
    const kq_bulk_port_cntr_discard_t *discard;
    const kq_flow_counter_set_t *flow_counter;  /* key type 1 */
} kq_bulk_cntr_data_t;

/* The done event of a transaction (trap 1044): its status, the buffer id
 * and the cookie the buffer was created with. */
#define KQ_TRAP_ID_BULK_COUNTER_DONE_EVENT 1044u
typedef struct kq_bulk_cntr_done_event {
    uint32_t status;
    uint32_t reserved0;
    uint64_t buffer_id;
    uint32_t cookie;
    uint32_t reserved1;
} kq_bulk_cntr_done_event_t;

/* cmd 12 (create) with the key: copies the key into the buffer, gives it an
 * id (never 0) and keeps it; cmd 13 (destroy) with a NULL key: forgets the
 * buffer of buffer->buffer_id (21 when unknown).  A key with no port, more
 * than 1028 ports, or groups outside 0x1FF answers PARAM_ERROR. */
KQ_NODISCARD kq_status_t kq_api_bulk_counter_buffer_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                           const kq_bulk_cntr_buffer_key_t *key, kq_bulk_cntr_buffer_t *buffer);
/* cmd 31 (read) starts the buffer's transaction (BUSY while it is already
 * running); a flow-counter buffer takes the counters' running totals at
 * once and posts its done event on the channels registered for trap 1044
 * (partition 0), as kq_sim_bulk_done_mode_set says; cmd 11 (disable) cancels a running one (21 when none runs).
 * The done buffer keeps its data until the next start or its destruction. */
KQ_NODISCARD kq_status_t kq_api_bulk_counter_transaction_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                const kq_bulk_cntr_buffer_t *buffer);
/* One group record of one port of a done buffer: 21 for an unknown buffer,
 * a port or index the key did not ask for; NOT_CONFIGURED while the
 * transaction is not done; PARAM_ERROR for a group the key left out. */
KQ_NODISCARD kq_status_t kq_api_bulk_counter_transaction_get(kq_api_handle_t handle, const kq_bulk_cntr_read_key_t *key,
                                                const kq_bulk_cntr_buffer_t *buffer, kq_bulk_cntr_data_t *data);

/* ---- simulator control (tests) ---------------------------------------- */

/* The chip's counters of a port's group record at an index (priority,
 * traffic class or priority group; 0 for the others): count 64-bit values
 * in the record's order (fewer: the rest 0).  -1 for an unknown group. */
int kq_sim_bulk_counter_set(uint32_t log_port, uint32_t grp, uint32_t idx, const uint64_t *values, uint32_t count);
/* Finishes the running transaction of a buffer id: the counters of the
 * key's ports are copied into it.  -1 when no transaction of that id runs. */
int kq_sim_bulk_transaction_complete(uint64_t buffer_id);
/* Buffers the model keeps (also the registry kind "bulk_counter_buffer",
 * id: the buffer id), and whether one of an id has a running transaction
 * (1), a done one (2), none (0), or does not exist (-1). */
uint32_t kq_sim_bulk_buffer_count(void);
int kq_sim_bulk_transaction_state(uint64_t buffer_id);
/* How the done event of a flow-counter read is delivered (until reset):
 * mode 0 posted at once, 1 lost (the transaction stays running until
 * disabled), 2 held until kq_sim_bulk_done_release; status is the event's
 * status and id_delta is added to its buffer id.  -1 for another mode. */
#define KQ_SIM_BULK_DONE_POST 0
#define KQ_SIM_BULK_DONE_LOSE 1
#define KQ_SIM_BULK_DONE_HOLD 2
int kq_sim_bulk_done_mode_set(int mode, uint32_t status, int64_t id_delta);
/* Posts the held done events, oldest first; answers how many. */
int kq_sim_bulk_done_release(void);

#ifdef __cplusplus
}
static_assert(sizeof(kq_bulk_cntr_buffer_key_t) == 4244 && offsetof(kq_bulk_cntr_buffer_key_t, port_count) == 4120 &&
                  offsetof(kq_bulk_cntr_buffer_key_t, prios) == 4124 &&
                  offsetof(kq_bulk_cntr_buffer_key_t, tcs) == 4136 &&
                  offsetof(kq_bulk_cntr_buffer_key_t, pgs) == 4208,
              "bulk counter key layout");
static_assert(sizeof(kq_bulk_cntr_done_event_t) == 24 && sizeof(kq_bulk_cntr_read_key_t) == 20,
              "bulk done event and read key");
static_assert(sizeof(kq_bulk_cntr_buffer_t) == 4272 && offsetof(kq_bulk_cntr_buffer_t, buffer_id) == 4248 &&
                  offsetof(kq_bulk_cntr_buffer_t, cookie) == 4264,
              "bulk counter buffer layout");
static_assert(sizeof(kq_bulk_port_cntr_rfc_2863_t) == 13 * 8 && sizeof(kq_bulk_port_cntr_ieee_802_dot_3_t) == 19 * 8 &&
                  sizeof(kq_bulk_port_cntr_rfc_2819_t) == 21 * 8 && sizeof(kq_bulk_port_cntr_rfc_3635_t) == 16 * 8 &&
                  sizeof(kq_bulk_port_cntr_prio_t) == 16 * 8 && sizeof(kq_bulk_port_cntr_tc_t) == 9 * 8 &&
                  sizeof(kq_bulk_port_cntr_buff_t) == 4 * 8 && sizeof(kq_bulk_port_cntr_perf_t) == 17 * 8 &&
                  sizeof(kq_bulk_port_cntr_discard_t) == 15 * 8,
              "bulk counter group records");
#endif

#endif /* KQ_API_BULK_COUNTER_H */
