/* The daemon's datapath layer's per-port QoS state, as the backend's port
 * dump reads it: configuration flags, pause and PFC settings, ECN and RED,
 * scheduler and shapers, priority maps and the PFC watchdog queue states.
 * The daemon owns it; datapath_info is NULL until the daemon sets it up. */
#ifndef KESTD_HAL_DATAPATH_INFO_H
#define KESTD_HAL_DATAPATH_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_DATAPATH_TC_COUNT 8
#define HAL_DATAPATH_MAP_MAX 64

/* Configuration flags of a port. */
#define HAL_DATAPATH_PORT_PFC 0x1u
#define HAL_DATAPATH_PORT_LINK_PAUSE 0x2u
#define HAL_DATAPATH_PORT_ECN 0x4u
#define HAL_DATAPATH_PORT_INGRESS_MAP 0x10u
#define HAL_DATAPATH_PORT_EGRESS_REMAP 0x20u
#define HAL_DATAPATH_PORT_SHAPERS 0x40u
#define HAL_DATAPATH_PORT_SCHEDULER 0x80u
#define HAL_DATAPATH_PORT_PFC_WD 0x200u

/* A PCP or DSCP map: count entries of {key, switch priority}. */
typedef struct hal_datapath_prio_map {
    uint32_t count;
    struct {
        uint8_t key;
        uint8_t switch_priority;
    } entries[HAL_DATAPATH_MAP_MAX];
} hal_datapath_prio_map;

/* A list of priorities or traffic classes. */
typedef struct hal_datapath_list {
    uint32_t count;
    uint32_t *values;
} hal_datapath_list;

typedef struct hal_datapath_tc_info {
    uint8_t ecn_enable;
    uint8_t red_enable;
    uint32_t min_threshold;
    uint32_t max_threshold;
    uint32_t probability;
    uint32_t weight;
    uint32_t shaper_min_kbps;
    uint32_t shaper_max_kbps;
    uint32_t wd_queue_state; /* PFC watchdog queue state */
} hal_datapath_tc_info;

/* Per direction: ingress trust flags and mapping flags, or egress rewrite
 * flags and remapping flags (bit 0 PCP, bit 1 DSCP); maps may be NULL. */
typedef struct hal_datapath_dir_info {
    uint32_t trust_flags;
    uint32_t map_flags;
    hal_datapath_prio_map *pcp_map;
    hal_datapath_prio_map *dscp_map;
} hal_datapath_dir_info;

typedef struct hal_datapath_port_info {
    uint32_t flags; /* HAL_DATAPATH_PORT_* */
    uint32_t xon_threshold;
    uint32_t xoff_threshold;
    uint32_t reserved_bytes;
    uint8_t tx_pause;
    uint8_t rx_pause;
    uint8_t unlimited_egress;
    hal_datapath_tc_info tc[HAL_DATAPATH_TC_COUNT];
    uint32_t port_shaper_min_kbps;
    uint32_t port_shaper_max_kbps;
    uint8_t scheduler_override;
    uint32_t cable_length;
    uint8_t fc_attr_overwrite;
    uint8_t fc_attr_modified;
    uint32_t default_port_priority;
    hal_datapath_dir_info ingress;
    hal_datapath_dir_info egress;
    hal_datapath_list pfc_priorities;
    hal_datapath_list unlimited_egress_priorities;
    hal_datapath_list *ecn_tcs;      /* may be NULL */
    hal_datapath_list *wd_priorities; /* storm-deadlock priorities; may be NULL */
} hal_datapath_port_info;

/* The per-port array, indexed by the daemon's port number. */
typedef struct hal_datapath_info {
    uint32_t port_count;
    hal_datapath_port_info *ports;
} hal_datapath_info;

extern hal_datapath_info *datapath_info;

/* Text of a PFC watchdog queue state: "Operational" (0), "Stormed" (1),
 * "Disabled" (2), "Unknown" for any other value. */
const char *hal_datapath_fc_wd_queue_state_str(uint32_t state);

/* ---- stand-in controls (tests, kestd-sim) ----------------------------- */

/* Makes (or returns) the zeroed per-port entry of a port number, growing
 * the array; datapath_info is set up on first use. NULL for a number above
 * 4095. */
hal_datapath_port_info *kestd_datapath_port_info(uint32_t hal_port);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_DATAPATH_INFO_H */
