/*
 * kq_api_port_counter.h - the SDK's per-port counter groups, the discard
 * reasons, the clear of all port counters and the tunnel counters.
 *
 * Every group is read with command 31 (read) or 32 (read and clear: the
 * counts are returned, then zeroed).  Groups with classes (priority, traffic
 * class, buffer, performance) take a class index below 8.  The records keep
 * the SDK's layout: the read-all forms of the backend step through arrays of
 * them.
 */
#ifndef KQ_API_PORT_COUNTER_H
#define KQ_API_PORT_COUNTER_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kq_port_cntr_ieee_802_dot_3 {
    uint64_t frames_transmitted_ok;
    uint64_t frames_received_ok;
    uint64_t frame_check_sequence_errors;
    uint64_t alignment_errors;
    uint64_t octets_transmitted_ok;
    uint64_t octets_received_ok;
    uint64_t multicast_frames_xmitted_ok;
    uint64_t broadcast_frames_xmitted_ok;
    uint64_t multicast_frames_received_ok;
    uint64_t broadcast_frames_received_ok;
    uint64_t in_range_length_errors;
    uint64_t out_of_range_length_field;
    uint64_t frame_too_long_errors;
    uint64_t symbol_error_during_carrier;
    uint64_t mac_control_frames_transmitted;
    uint64_t mac_control_frames_received;
    uint64_t unsupported_opcodes_received;
    uint64_t pause_mac_ctrl_frames_received;
    uint64_t pause_mac_ctrl_frames_transmitted;
} kq_port_cntr_ieee_802_dot_3_t;

typedef struct kq_port_cntr_rfc_2863 {
    uint64_t if_in_octets;
    uint64_t if_in_ucast_pkts;
    uint64_t if_in_discards;
    uint64_t if_in_errors;
    uint64_t if_in_unknown_protos;
    uint64_t if_out_octets;
    uint64_t if_out_ucast_pkts;
    uint64_t if_out_discards;
    uint64_t if_out_errors;
    uint64_t if_in_multicast_pkts;
    uint64_t if_in_broadcast_pkts;
    uint64_t if_out_multicast_pkts;
    uint64_t if_out_broadcast_pkts;
} kq_port_cntr_rfc_2863_t;

/* 16 words. */
typedef struct kq_port_cntr_rfc_3635 {
    uint64_t dot3stats_alignment_errors;
    uint64_t dot3stats_fcs_errors;
    uint64_t dot3stats_single_collision_frames;
    uint64_t dot3stats_multiple_collision_frames;
    uint64_t dot3stats_sqe_test_errors;
    uint64_t dot3stats_deferred_transmissions;
    uint64_t dot3stats_late_collisions;
    uint64_t dot3stats_excessive_collisions;
    uint64_t dot3stats_internal_mac_transmit_errors;
    uint64_t dot3stats_carrier_sense_errors;
    uint64_t dot3stats_frame_too_longs;
    uint64_t dot3stats_internal_mac_receive_errors;
    uint64_t dot3stats_symbol_errors;
    uint64_t dot3control_in_unknown_opcodes;
    uint64_t dot3in_pause_frames;
    uint64_t dot3out_pause_frames;
} kq_port_cntr_rfc_3635_t;

/* 21 words. */
typedef struct kq_port_cntr_rfc_2819 {
    uint64_t ether_stats_drop_events;
    uint64_t ether_stats_octets;
    uint64_t ether_stats_pkts;
    uint64_t ether_stats_broadcast_pkts;
    uint64_t ether_stats_multicast_pkts;
    uint64_t ether_stats_crc_align_errors;
    uint64_t ether_stats_undersize_pkts;
    uint64_t ether_stats_oversize_pkts;
    uint64_t ether_stats_fragments;
    uint64_t ether_stats_jabbers;
    uint64_t ether_stats_collisions;
    uint64_t ether_stats_pkts64octets;
    uint64_t ether_stats_pkts65to127octets;
    uint64_t ether_stats_pkts128to255octets;
    uint64_t ether_stats_pkts256to511octets;
    uint64_t ether_stats_pkts512to1023octets;
    uint64_t ether_stats_pkts1024to1518octets;
    uint64_t ether_stats_pkts1519to2047octets;
    uint64_t ether_stats_pkts2048to4095octets;
    uint64_t ether_stats_pkts4096to8191octets;
    uint64_t ether_stats_pkts8192to10239octets;
} kq_port_cntr_rfc_2819_t;

/* 17 words: the received side, then the transmitted side. */
typedef struct kq_port_cntr_cli {
    uint64_t port_rx_octets;
    uint64_t port_rx_frames;
    uint64_t port_rx_jumbo;
    uint64_t port_rx_unicast;
    uint64_t port_rx_multicast;
    uint64_t port_rx_broadcast;
    uint64_t port_rx_no_buffer;
    uint64_t port_rx_fcs_errors;
    uint64_t port_rx_runt;
    uint64_t port_rx_other_errors;
    uint64_t port_tx_octets;
    uint64_t port_tx_frames;
    uint64_t port_tx_jumbo;
    uint64_t port_tx_unicast;
    uint64_t port_tx_multicast;
    uint64_t port_tx_broadcast;
    uint64_t port_tx_errors;
} kq_port_cntr_cli_t;

/* 128 bytes: the priority read-all array steps by it. */
typedef struct kq_port_cntr_prio {
    uint64_t rx_octets;
    uint64_t rx_frames;
    uint64_t rx_pause;
    uint64_t rx_pause_duration;
    uint64_t tx_octets;
    uint64_t tx_frames;
    uint64_t tx_pause;
    uint64_t tx_pause_duration;
    uint64_t rx_pause_transition;
    uint64_t rx_discard;
    uint64_t rx_buffer_discard;
    uint64_t rx_shared_buffer_discard;
    uint64_t tx_discard;
    uint64_t reserved[3];
} kq_port_cntr_prio_t;

/* 72 bytes. */
typedef struct kq_port_cntr_tc {
    uint64_t tx_octets;
    uint64_t tx_frames;
    uint64_t tx_queue;
    uint64_t tx_no_buffer_discard_uc;
    uint64_t tx_wred_discard;
    uint64_t tx_ecn_marked_tc;
    uint64_t tx_queue_watermark;
    uint64_t tx_uc_frames;
    uint64_t tx_mc_frames;
} kq_port_cntr_tc_t;

/* 32 bytes. */
typedef struct kq_port_cntr_buff {
    uint64_t rx_octets;
    uint64_t rx_frames;
    uint64_t rx_buffer_discard;
    uint64_t rx_shared_buffer_discard;
} kq_port_cntr_buff_t;

/* 17 words. */
typedef struct kq_port_cntr_perf {
    uint64_t tx_wait;
    uint64_t ecn_marked;
    uint64_t no_buffer_discard_mc;
    uint64_t rx_ebp;
    uint64_t tx_ebp;
    uint64_t rx_buffer_almost_full;
    uint64_t rx_buffer_full;
    uint64_t tx_size_histogram[10];
} kq_port_cntr_perf_t;

/* 15 words. */
typedef struct kq_port_cntr_discard {
    uint64_t ingress_general;
    uint64_t ingress_policy_engine;
    uint64_t ingress_vlan_membership;
    uint64_t ingress_tag_frame_type;
    uint64_t egress_vlan_membership;
    uint64_t loopback_filter;
    uint64_t egress_general;
    uint64_t egress_link_down;
    uint64_t egress_hoq;
    uint64_t port_isolation;
    uint64_t egress_policy_engine;
    uint64_t ingress_tx_link_down;
    uint64_t egress_stp_filter;
    uint64_t egress_hoq_stall;
    uint64_t egress_sll;
} kq_port_cntr_discard_t;

/* 232 bytes: 28 words, then two 32-bit event counts. */
typedef struct kq_port_cntr_phy_layer {
    uint64_t time_since_last_clear;
    uint64_t symbol_errors;
    uint64_t sync_headers_errors;
    uint64_t edpl_bip_errors_lane[4];
    uint64_t fc_fec_corrected_blocks_lane[4];
    uint64_t fc_fec_uncorrectable_blocks_lane[4];
    uint64_t rs_fec_corrected_blocks;
    uint64_t rs_fec_uncorrectable_blocks;
    uint64_t rs_fec_no_errors_blocks;
    uint64_t rs_fec_single_error_blocks;
    uint64_t rs_fec_corrected_symbols_total;
    uint64_t rs_fec_corrected_symbols_lane[4];
    uint64_t reserved[4];
    uint32_t link_down_events;
    uint32_t successful_recovery_events;
} kq_port_cntr_phy_layer_t;

/* Discard-reason groups. */
enum kq_port_discard_reason_group {
    KQ_PORT_DISCARD_REASON_ETHERNET = 3,
    KQ_PORT_DISCARD_REASON_IP = 4,
    KQ_PORT_DISCARD_REASON_TUNNEL = 5,
    KQ_PORT_DISCARD_REASON_MPLS = 6
};

/* 116 bytes: the group word, then 28 32-bit counter words. */
typedef struct kq_port_discard_reason {
    uint32_t reason_group;
    uint32_t counters[28];
} kq_port_discard_reason_t;

/* Counter groups of kq_api_port_counter_clear_set: one bit each, 63 all. */
#define KQ_PORT_CNTR_GRP_ALL 63u

typedef struct kq_tunnel_counter {
    uint32_t type; /* the tunnel's type (kq_tunnel_attribute_t.type): which counters it has */
    uint64_t encap_packets;
    uint64_t encap_discards;
    uint64_t decap_packets;
    uint64_t decap_discards;
    uint64_t decap_errors;
} kq_tunnel_counter_t;

#ifdef __cplusplus
static_assert(sizeof(kq_port_cntr_prio_t) == 128, "kq_port_cntr_prio_t layout");
static_assert(sizeof(kq_port_cntr_tc_t) == 72, "kq_port_cntr_tc_t layout");
static_assert(sizeof(kq_port_cntr_buff_t) == 32, "kq_port_cntr_buff_t layout");
static_assert(sizeof(kq_port_discard_reason_t) == 116, "kq_port_discard_reason_t layout");
static_assert(sizeof(kq_port_cntr_cli_t) == 17 * 8, "kq_port_cntr_cli_t layout");
static_assert(sizeof(kq_port_cntr_rfc_2819_t) == 21 * 8, "kq_port_cntr_rfc_2819_t layout");
static_assert(sizeof(kq_port_cntr_rfc_3635_t) == 16 * 8, "kq_port_cntr_rfc_3635_t layout");
static_assert(sizeof(kq_port_cntr_perf_t) == 17 * 8, "kq_port_cntr_perf_t layout");
static_assert(sizeof(kq_port_cntr_discard_t) == 15 * 8, "kq_port_cntr_discard_t layout");
static_assert(offsetof(kq_port_cntr_phy_layer_t, link_down_events) == 224, "kq_port_cntr_phy_layer_t layout");
static_assert(sizeof(kq_port_cntr_phy_layer_t) == 232, "kq_port_cntr_phy_layer_t layout");
#endif

/* Group reads: PARAM_NULL without a record, PARAM_ERROR for a class of 8 or
 * more, CMD_UNSUPPORTED for a command other than 31 and 32. */
KQ_NODISCARD kq_status_t kq_api_port_counter_ieee_802_dot_3_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                                   kq_port_cntr_ieee_802_dot_3_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_rfc_2863_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                             kq_port_cntr_rfc_2863_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_rfc_2819_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                             kq_port_cntr_rfc_2819_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_rfc_3635_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                             kq_port_cntr_rfc_3635_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_cli_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                        kq_port_cntr_cli_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_prio_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port, uint8_t prio,
                                         kq_port_cntr_prio_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_tc_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port, uint32_t tc,
                                       kq_port_cntr_tc_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_buff_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                         uint32_t buff, kq_port_cntr_buff_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_perf_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                         uint32_t prio, kq_port_cntr_perf_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_discard_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                            kq_port_cntr_discard_t *out);
KQ_NODISCARD kq_status_t kq_api_port_counter_phy_layer_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                              kq_port_cntr_phy_layer_t *out);
/* Discard reasons of the whole chip: each record names its group on the way
 * in; PARAM_ERROR for a count of 0 or an unknown group. */
KQ_NODISCARD kq_status_t kq_api_port_discard_reason_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                           kq_port_discard_reason_t *reasons, uint32_t count);
/* Zeroes the groups of grp_bitmap of one port, or of every port when
 * all_ports is 1. */
KQ_NODISCARD kq_status_t kq_api_port_counter_clear_set(kq_api_handle_t handle, uint32_t log_port, uint8_t all_ports,
                                          uint32_t grp_bitmap);

/* Counters of a tunnel, with its type; ENTRY_NOT_FOUND for a tunnel the chip
 * does not have.  A read-and-clear keeps the type. */
KQ_NODISCARD kq_status_t kq_api_tunnel_counter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t tunnel_id,
                                      kq_tunnel_counter_t *out);

/* ---- simulation: the counts traffic leaves -------------------------------- */

/* Counter kinds of kq_sim_port_counter_add. */
enum kq_sim_port_cntr_kind {
    KQ_SIM_CNTR_IEEE_802_DOT_3 = 0,
    KQ_SIM_CNTR_RFC_2863,
    KQ_SIM_CNTR_RFC_3635,
    KQ_SIM_CNTR_CLI,
    KQ_SIM_CNTR_PRIO,
    KQ_SIM_CNTR_TC,
    KQ_SIM_CNTR_BUFF,
    KQ_SIM_CNTR_PERF,
    KQ_SIM_CNTR_DISCARD,
    KQ_SIM_CNTR_PHY_LAYER,
    KQ_SIM_CNTR_RFC_2819,
    KQ_SIM_CNTR_KINDS
};
/* Adds n to every 64-bit count of a port's group record (class as the read
 * takes it; 0 for groups without classes). */
void kq_sim_port_counter_add(uint32_t kind, uint32_t log_port, uint32_t cls, uint64_t n);
/* Sets a port's group record (class as for kq_sim_port_counter_add) to the
 * bytes given: size at most the group's record, the rest zero.  0 when
 * taken, -1 for an unknown kind, a class of 8 or more, or too many bytes. */
int kq_sim_port_counter_record_set(uint32_t kind, uint32_t log_port, uint32_t cls, const void *record, size_t size);
/* Adds n to every counter word of a discard-reason group. */
void kq_sim_port_discard_reason_add(uint32_t group, uint32_t n);
/* Adds n to a tunnel's encapsulated and decapsulated packets (counters of
 * type 0 for an id the tunnel model never created) / the chip loses the
 * tunnel's counters. */
void kq_sim_tunnel_counter_add(uint32_t tunnel_id, uint64_t n);
/* Sets every counter of tunnel tunnel_id to the record given. */
void kq_sim_tunnel_counter_set(uint32_t tunnel_id, const kq_tunnel_counter_t *record);
void kq_sim_tunnel_forget(uint32_t tunnel_id);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_PORT_COUNTER_H */
