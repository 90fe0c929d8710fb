/*
 * kq_api_port_readback.h - what the SDK reports back about devices and ports
 * beyond their programming calls: each device's base MAC and the port
 * entries of a device in one switch partition, a port's capability and FEC
 * capability, PTP, per-priority flow control, loopback filter, forwarding
 * mode, the switch-wide parsing depth, VLAN ethertypes and SLL, a port's HLL,
 * priority tagging, MAC limit, vports, and the counters of its
 * storm-control policers.
 */
#ifndef KQ_API_PORT_READBACK_H
#define KQ_API_PORT_READBACK_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>
#include <kq_api_port.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- devices ------------------------------------------------------------ */

/* A port's lane mapping as the device read-back reports it: the mapping and
 * whether the hardware is configured with it (1) or not (0). */
typedef struct kq_port_mapping_info {
    kq_port_mapping_t mapping;
    uint32_t hw_configured;
} kq_port_mapping_info_t;

/* One port of a device in one partition (32 bytes). */
typedef struct kq_port_device_entry {
    uint32_t port_mode; /* enum kq_port_mode */
    kq_port_mapping_info_t port_mapping;
    uint32_t reserved0;
    uint32_t log_port;
    uint32_t reserved1;
} kq_port_device_entry_t;

/* The base MAC a device was registered with; ENTRY_NOT_FOUND for a device
 * not registered, PARAM_NULL without a place. */
KQ_NODISCARD kq_status_t kq_api_port_device_base_mac_get(kq_api_handle_t handle, uint8_t dev_id, uint8_t *mac);
/* The ports of device dev_id bound to partition swid, in registration
 * order, count first (NULL list and *count 0: the count).  The device's NVE
 * port, which no partition binds, is listed in every partition.
 * ENTRY_NOT_FOUND for a device not registered. */
KQ_NODISCARD kq_status_t kq_api_port_device_get(kq_api_handle_t handle, uint8_t dev_id, uint8_t swid,
                                   kq_port_device_entry_t *list, uint32_t *count);

/* ---- port capabilities and modes ------------------------------------- */

/* What a port can do (its layout is the SDK's; the dumps print none of it). */
typedef struct kq_port_capability {
    uint32_t autoneg;
    uint32_t rate_capability;
    uint32_t fec_capability;
    uint32_t reserved;
} kq_port_capability_t;

/* The FEC modes one speed of a port supports (28 bytes). */
typedef struct kq_port_fec_capability {
    uint32_t speed;
    uint32_t fec_modes[6];
} kq_port_fec_capability_t;

/* PTP of a port: receive role at low speeds, then whether PTP is on. */
typedef struct kq_port_ptp_params {
    uint32_t low_speed_rx_role; /* 0 primary, 1 secondary, 2 none */
    uint32_t ptp_role;          /* 0 disabled, 1 enabled */
} kq_port_ptp_params_t;

/* CRC handling of a port. */
typedef struct kq_port_crc_params {
    uint32_t ingress_mode; /* 0 drop bad CRC, 1 forward */
    uint32_t egress_mode;  /* 0 allow recalculation, 1 prevent */
} kq_port_crc_params_t;

/* One VLAN ethertype as the read-back reports it, with what the tag is
 * read as (0 outer). */
typedef struct kq_vlan_ethertype_info {
    uint16_t ethertype;
    uint16_t reserved;
    uint32_t function;
} kq_vlan_ethertype_info_t;

/* Forwarding mode of a port: the mode first, then the SDK's extra field. */
typedef struct kq_port_forwarding_mode {
    uint32_t mode; /* 0 cut-through, 1 store-and-forward */
    uint32_t admin_mode;
} kq_port_forwarding_mode_t;

/* A network port never given a capability reads all 0. */
KQ_NODISCARD kq_status_t kq_api_port_capability_get(kq_api_handle_t handle, uint32_t log_port, kq_port_capability_t *capability);
/* The FEC capability of each speed of a port, count first. */
KQ_NODISCARD kq_status_t kq_api_port_fec_capability_get(kq_api_handle_t handle, uint32_t log_port,
                                           kq_port_fec_capability_t *list, uint32_t *count);
/* cmd 17 (get) only. */
KQ_NODISCARD kq_status_t kq_api_port_ptp_params_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                       kq_port_ptp_params_t *params);
/* The PFC mode of one switch priority as kq_api_port_pfc_enable_set left
 * it (0 when never set); PARAM_ERROR for a priority the port does not have. */
KQ_NODISCARD kq_status_t kq_api_port_pfc_enable_get(kq_api_handle_t handle, uint32_t log_port, uint8_t priority, uint32_t *mode);
/* 1 disabled, 2 enabled (the default). */
KQ_NODISCARD kq_status_t kq_api_port_loopback_filter_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode);
KQ_NODISCARD kq_status_t kq_api_port_loopback_filter_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode);
/* Type of a partition: 2 ethernet for one the chip has, 0 disabled otherwise. */
KQ_NODISCARD kq_status_t kq_api_port_swid_type_get(kq_api_handle_t handle, uint8_t swid, uint32_t *type);
KQ_NODISCARD kq_status_t kq_api_port_forwarding_mode_get(kq_api_handle_t handle, uint32_t log_port, kq_port_forwarding_mode_t *mode);
/* Switch-wide parsing depth in bytes. */
KQ_NODISCARD kq_status_t kq_api_port_parsing_depth_get(kq_api_handle_t handle, uint16_t *depth);
/* The VLAN ethertypes the ports recognise, count first as far as the
 * caller's *count goes (each with its function, 0 outer). */
KQ_NODISCARD kq_status_t kq_api_port_vlan_ethertype_get(kq_api_handle_t handle, kq_vlan_ethertype_info_t *ethertypes,
                                           uint32_t *count);
/* Switch lifetime limit of a packet, and a port's head-of-line times. */
KQ_NODISCARD kq_status_t kq_api_port_sll_get(kq_api_handle_t handle, uint64_t *sll);
KQ_NODISCARD kq_status_t kq_api_port_hll_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *hll_max, uint32_t *hll_stall);
/* How a port sends untagged packets: 1 untagged, 2 priority tagged. */
KQ_NODISCARD kq_status_t kq_api_vlan_port_prio_tagged_set(kq_api_handle_t handle, uint32_t log_port, uint32_t state);
KQ_NODISCARD kq_status_t kq_api_vlan_port_prio_tagged_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *state);
/* Dynamic MAC limit of a port (0 for none set). */
KQ_NODISCARD kq_status_t kq_api_fdb_uc_limit_port_set(kq_api_handle_t handle, uint32_t log_port, uint32_t limit);
KQ_NODISCARD kq_status_t kq_api_fdb_uc_limit_port_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *limit);
/* The VLANs of the vports made over a port or LAG, count first. */
KQ_NODISCARD kq_status_t kq_api_port_vport_get(kq_api_handle_t handle, uint32_t log_port, uint16_t *vids, uint32_t *count);
/* The parent port (or LAG) and VLAN of a vport; ENTRY_NOT_FOUND for an
 * unknown vport. */
KQ_NODISCARD kq_status_t kq_api_port_vport_base_get(kq_api_handle_t handle, uint32_t vport, uint16_t *vid, uint32_t *base_port);
/* Violations counted by a storm-control policer; ENTRY_NOT_FOUND when the
 * port has no policer of that id. */
KQ_NODISCARD kq_status_t kq_api_port_storm_control_counters_get(kq_api_handle_t handle, uint32_t log_port,
                                                   uint32_t storm_control_id, uint64_t *counter);

/* ---- simulator control (tests) ---------------------------------------- */

/* The FEC capability list a port answers (count 0 clears it). */
void kq_sim_port_fec_capability_set(uint32_t log_port, const kq_port_fec_capability_t *list, uint32_t count);
void kq_sim_port_ptp_params_set(uint32_t log_port, const kq_port_ptp_params_t *params);
void kq_sim_port_forwarding_mode_set(uint32_t log_port, uint32_t mode);
void kq_sim_port_hll_set(uint32_t log_port, uint32_t hll_max, uint32_t hll_stall);
void kq_sim_parsing_depth_set(uint16_t depth);
void kq_sim_sll_set(uint64_t sll);
/* Adds n violations to a storm-control policer's counter; -1 without it. */
int kq_sim_port_storm_control_violations_add(uint32_t log_port, uint32_t storm_control_id, uint64_t n);

#ifdef __cplusplus
}
static_assert(sizeof(kq_port_mapping_info_t) == 16, "port mapping read-back");
static_assert(sizeof(kq_port_device_entry_t) == 32 && offsetof(kq_port_device_entry_t, port_mapping) == 4 &&
                  offsetof(kq_port_device_entry_t, log_port) == 24,
              "device port entry");
static_assert(sizeof(kq_port_fec_capability_t) == 28, "FEC capability record");
#endif

#endif /* KQ_API_PORT_READBACK_H */
