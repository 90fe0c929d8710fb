/*
 * hal_brx_port_info.h - the per-port record and the per-local-port tables.
 *
 * One hal_brx_port_info_entry per front-panel port of every device (owned by
 * the device's port table) plus one CPU port record inside each device.  The
 * run of fields from local_port to slot is the SDK's kq_port_mapping_t byte
 * for byte; speed_admin and rate_admin are the SDK's own blocks.
 */
#ifndef HAL_BRX_PORT_INFO_H
#define HAL_BRX_PORT_INFO_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api_port.h>

#ifndef __cplusplus
#include <stdalign.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct hal_brx_device;

#define HAL_BRX_PORT_NAME_LEN   16
#define HAL_BRX_PORT_MAX_LANES  8
#define HAL_BRX_PORT_STORM_CTRL_TYPES 3
#define HAL_BRX_PORT_SWID_NONE  255
#define HAL_BRX_PORT_SWID_STACKING 254
#define HAL_BRX_PORT_SLOT_UNKNOWN 255
#define HAL_BRX_PORT_CPU        0xFFFFFFFFu
#define HAL_BRX_PORT_BULK_STATS_SLOTS 20
/* flags: the port is a bond member */
#define HAL_BRX_PORT_FLAG_BOND_MEMBER 0x1u

/* Storm-control setting of one traffic type (broadcast, multicast, unknown
 * unicast). */
typedef struct hal_brx_storm_ctrl_attr {
    uint32_t pps;     /* rate in packets per second; 0 = off */
    uint8_t flags;    /* bit 0: programmed in the SDK */
} hal_brx_storm_ctrl_attr;

typedef struct hal_brx_port_info_entry {
    struct hal_brx_device *device;
    char linux_intf[HAL_BRX_PORT_NAME_LEN];
    char sdk_intf[HAL_BRX_PORT_NAME_LEN];
    uint32_t unit;
    uint32_t hal_port;
    int32_t bond_id;
    uint32_t fec;
    uint32_t ifmode;
    uint32_t lid;
    uint32_t mode;
    uint8_t def_width;
    /* --- kq_port_mapping_t --- */
    alignas(4) uint16_t local_port;
    uint32_t mapping_mode;
    uint8_t module;
    uint8_t width;
    uint8_t lane_bmap;
    uint8_t slot;
    /* ------------------------- */
    uint32_t init_speed;
    uint8_t use_rx_tx;
    uint8_t lane_module[HAL_BRX_PORT_MAX_LANES];
    uint8_t lane[HAL_BRX_PORT_MAX_LANES];
    uint8_t rx_lane[HAL_BRX_PORT_MAX_LANES];
    uint32_t flags;
    hal_brx_storm_ctrl_attr storm_ctrl[HAL_BRX_PORT_STORM_CTRL_TYPES];
    uint32_t accept_untagged;
    uint32_t accept_priority_tagged;
    uint32_t accept_tagged;
    uint16_t sysport;
    uint8_t swid;
    uint8_t label_port;
    uint32_t speed;
    uint32_t lanes;
    uint8_t duplex;
    uint8_t autoneg;
    uint8_t sfp_instance;
    uint8_t unmapped;
    /* the priority profiles last programmed on the port (not owned) */
    void *pcp_prio_profile;
    void *dscp_prio_profile;
    void *pcp_rewrite_profile;
    void *dscp_rewrite_profile;
    kq_port_speed_capability_t speed_admin;
    uint32_t rate_mode;
    kq_port_rate_bitmask_t rate_admin;
    uint8_t carrier;
    uint8_t ar_enabled;
    uint32_t ar_link_util_threshold;
    uint8_t issu;
    uint8_t connector_type;
    void *fc_wd;
    uint8_t bulk_stats_count;
    void *bulk_stats;
    /* 1 while a link flap owes the port its administrative up: the chip
     * refused it, and the next flap (or the same request sent again) brings
     * the port up rather than leaving it down for good. */
    uint8_t flap_up_owed;
} hal_brx_port_info_entry;

#ifdef __cplusplus
#define HAL_BRX_PORT_MAP_OFF(f) \
    (offsetof(hal_brx_port_info_entry, f) - offsetof(hal_brx_port_info_entry, local_port))
static_assert(offsetof(hal_brx_port_info_entry, local_port) % 4 == 0, "mapping block alignment");
static_assert(HAL_BRX_PORT_MAP_OFF(mapping_mode) == offsetof(kq_port_mapping_t, mapping_mode));
static_assert(HAL_BRX_PORT_MAP_OFF(module) == offsetof(kq_port_mapping_t, module));
static_assert(HAL_BRX_PORT_MAP_OFF(width) == offsetof(kq_port_mapping_t, width));
static_assert(HAL_BRX_PORT_MAP_OFF(lane_bmap) == offsetof(kq_port_mapping_t, lane_bmap));
static_assert(HAL_BRX_PORT_MAP_OFF(slot) == offsetof(kq_port_mapping_t, slot));
static_assert(HAL_BRX_PORT_MAP_OFF(slot) + 1 == sizeof(kq_port_mapping_t));
static_assert(offsetof(hal_brx_port_info_entry, linux_intf) == sizeof(void *));
static_assert(offsetof(hal_brx_port_info_entry, accept_tagged) -
                  offsetof(hal_brx_port_info_entry, accept_untagged) == 8);
#undef HAL_BRX_PORT_MAP_OFF
#endif

/* Lane layout of one local port as read from the chip. */
typedef struct hal_brx_port_lane_cache_entry {
    struct hal_brx_device *device;
    char sdk_intf[HAL_BRX_PORT_NAME_LEN];
    uint32_t unit;
    uint32_t mode;
    /* --- kq_port_mapping_t --- */
    alignas(4) uint16_t local_port;
    uint32_t mapping_mode;
    uint8_t module;
    uint8_t width;
    uint8_t lane_bmap;
    uint8_t slot;
    /* ------------------------- */
    uint32_t init_speed;
    uint8_t use_rx_tx;
    uint8_t lane_module[HAL_BRX_PORT_MAX_LANES];
    uint8_t lane[HAL_BRX_PORT_MAX_LANES];
    uint8_t rx_lane[HAL_BRX_PORT_MAX_LANES];
    uint8_t swid;
    uint8_t label_port;
    uint8_t def_width;
    uint32_t cached_local_port;
    uint8_t valid;
} hal_brx_port_lane_cache_entry;

/* One line of the porttab file. */
typedef struct hal_brx_porttab_entry {
    uint32_t row;
    uint32_t unit;
    char linux_intf[HAL_BRX_PORT_NAME_LEN];
    char sdk_intf[HAL_BRX_PORT_NAME_LEN];
} hal_brx_porttab_entry;

#ifdef __cplusplus
static_assert(sizeof(hal_brx_porttab_entry) == 40);
#endif

#ifdef __cplusplus
}
#endif

#endif /* HAL_BRX_PORT_INFO_H */
