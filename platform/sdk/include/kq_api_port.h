/*
 * kq_api_port.h - port calls of the SDK: lane mapping, administrative and
 * operational state, legacy speed capability and rate programming.
 *
 * The blocks below cross the SDK boundary by value or by pointer and keep a
 * fixed layout.  The flag blocks are arrays of 32-bit booleans indexed by the
 * KQ_PORT_SPEED_* and KQ_PORT_RATE_* numbers.
 */
#ifndef KQ_API_PORT_H
#define KQ_API_PORT_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lane mapping of one local port. */
typedef struct kq_port_mapping {
    uint16_t local_port;
    uint32_t mapping_mode;   /* 1 mapped, 0 unmapped */
    uint8_t  module;
    uint8_t  width;
    uint8_t  lane_bmap;
    uint8_t  slot;
} kq_port_mapping_t;

#ifdef __cplusplus
static_assert(sizeof(kq_port_mapping_t) == 12, "kq_port_mapping_t layout");
static_assert(offsetof(kq_port_mapping_t, mapping_mode) == 4, "kq_port_mapping_t layout");
static_assert(offsetof(kq_port_mapping_t, slot) == 11, "kq_port_mapping_t layout");
#endif

/* Legacy speed capability: one flag per legacy Ethernet protocol. */
enum kq_port_speed_flag {
    KQ_PORT_SPEED_1GB_CX_SGMII = 0,
    KQ_PORT_SPEED_1GB_KX       = 1,
    KQ_PORT_SPEED_10GB_CX4     = 2,
    KQ_PORT_SPEED_10GB_KX4     = 3,
    KQ_PORT_SPEED_10GB_KR      = 4,
    KQ_PORT_SPEED_20GB_KR2     = 5,
    KQ_PORT_SPEED_40GB_CR4     = 6,
    KQ_PORT_SPEED_40GB_KR4     = 7,
    KQ_PORT_SPEED_56GB_KR4     = 8,
    KQ_PORT_SPEED_56GB_KX4     = 9,
    KQ_PORT_SPEED_10GB_CR      = 10,
    KQ_PORT_SPEED_10GB_SR      = 11,
    KQ_PORT_SPEED_10GB_ER_LR   = 12,
    KQ_PORT_SPEED_40GB_SR4     = 13,
    KQ_PORT_SPEED_40GB_LR4_ER4 = 14,
    KQ_PORT_SPEED_100GB_CR4    = 15,
    KQ_PORT_SPEED_100GB_SR4    = 16,
    KQ_PORT_SPEED_100GB_KR4    = 17,
    KQ_PORT_SPEED_100GB_LR4_ER4 = 18,
    KQ_PORT_SPEED_25GB_CR      = 19,
    KQ_PORT_SPEED_25GB_KR      = 20,
    KQ_PORT_SPEED_25GB_SR      = 21,
    KQ_PORT_SPEED_50GB_CR2     = 22,
    KQ_PORT_SPEED_50GB_KR2     = 23,
    KQ_PORT_SPEED_50GB_SR2     = 24,
    KQ_PORT_SPEED_AUTO         = 25,
    KQ_PORT_SPEED_FORCE        = 26,
    KQ_PORT_SPEED_10MB_T       = 27,
    KQ_PORT_SPEED_100MB_TX     = 28,
    KQ_PORT_SPEED_1000MB_T     = 29,
    KQ_PORT_SPEED_NUM          = 30
};

typedef struct kq_port_speed_capability {
    uint32_t flag[KQ_PORT_SPEED_NUM];
} kq_port_speed_capability_t;

/* Rate set: one flag per rate and lane count; the last one turns
 * autonegotiation off. */
enum kq_port_rate_flag {
    KQ_PORT_RATE_100M    = 0,
    KQ_PORT_RATE_1G      = 1,
    KQ_PORT_RATE_10G     = 2,
    KQ_PORT_RATE_25G     = 3,
    KQ_PORT_RATE_40G     = 4,
    KQ_PORT_RATE_50GX    = 5,
    KQ_PORT_RATE_50G_1X  = 6,
    KQ_PORT_RATE_50G_2X  = 7,
    KQ_PORT_RATE_100GX   = 8,
    KQ_PORT_RATE_100G_1X = 9,
    KQ_PORT_RATE_100G_2X = 10,
    KQ_PORT_RATE_100G_4X = 11,
    KQ_PORT_RATE_200GX   = 12,
    KQ_PORT_RATE_200G_2X = 13,
    KQ_PORT_RATE_200G_4X = 14,
    KQ_PORT_RATE_400GX   = 15,
    KQ_PORT_RATE_400G_4X = 16,
    KQ_PORT_RATE_400G_8X = 17,
    KQ_PORT_RATE_800GX   = 18,
    KQ_PORT_RATE_800G_8X = 19,
    KQ_PORT_RATE_RSVD    = 20,
    KQ_PORT_RATE_FORCE   = 21,
    KQ_PORT_RATE_NUM     = 22
};

typedef struct kq_port_rate_bitmask {
    uint32_t flag[KQ_PORT_RATE_NUM];
} kq_port_rate_bitmask_t;

#ifdef __cplusplus
static_assert(sizeof(kq_port_speed_capability_t) == 30 * 4, "speed capability layout");
static_assert(sizeof(kq_port_rate_bitmask_t) == 22 * 4, "rate set layout");
#endif

/* Port states: bit 0 of the operational and administrative values tells up. */
typedef enum kq_port_oper_state {
    KQ_PORT_OPER_STATUS_UP   = 1,
    KQ_PORT_OPER_STATUS_DOWN = 2,
    KQ_PORT_OPER_STATUS_DOWN_BY_FAIL = 4
} kq_port_oper_state_t;

typedef enum kq_port_admin_state {
    KQ_PORT_ADMIN_STATUS_UP   = 1,
    KQ_PORT_ADMIN_STATUS_DOWN = 2,
    KQ_PORT_ADMIN_STATUS_UP_ONCE = 3
} kq_port_admin_state_t;

typedef enum kq_port_module_state {
    KQ_PORT_MODULE_STATUS_INITIALIZING = 0,
    KQ_PORT_MODULE_STATUS_PLUGGED      = 1,
    KQ_PORT_MODULE_STATUS_UNPLUGGED    = 2
} kq_port_module_state_t;


/* Texts of the operational and module states ("up", "down", "down by
 * failure"; "initializing", "plugged", "unplugged"); "unknown" otherwise. */
const char *kq_port_oper_state_str(int state);
const char *kq_port_module_state_str(int state);

/* ---- calls ------------------------------------------------------------- */

/* Switch partitions: cmd ADD creates partition swid (ENTRY_ALREADY_EXISTS
 * when it exists), DELETE removes it (ENTRY_NOT_FOUND when missing);
 * PARAM_ERROR for swid 255, CMD_UNSUPPORTED for other commands. */
KQ_NODISCARD kq_status_t kq_api_port_swid_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid);

/* Programs the lane mapping of count ports: log_ports[i] gets mappings[i].
 * PARAM_NULL without lists, PARAM_ERROR for a count of 0, a width above 8 or
 * a lane bitmap with more lanes than the width; INVALID_PORT for a lid that is
 * not a network port.  A mapping mode of 0 unmaps the port. */
KQ_NODISCARD kq_status_t kq_api_port_mapping_set(kq_api_handle_t handle, const uint32_t *log_ports,
                                    const kq_port_mapping_t *mappings, uint32_t count);
/* Reads back count mappings; ENTRY_NOT_FOUND for a port never mapped. */
KQ_NODISCARD kq_status_t kq_api_port_mapping_get(kq_api_handle_t handle, const uint32_t *log_ports,
                                    kq_port_mapping_t *mappings, uint32_t count);

/* Administrative state: 1 up, 2 down, 3 up once; PARAM_ERROR otherwise. */
KQ_NODISCARD kq_status_t kq_api_port_state_set(kq_api_handle_t handle, uint32_t log_port,
                                  kq_port_admin_state_t admin_state);
/* Operational, administrative and module state; a port never set is down,
 * down and initialising. */
KQ_NODISCARD kq_status_t kq_api_port_state_get(kq_api_handle_t handle, uint32_t log_port,
                                  kq_port_oper_state_t *oper_state,
                                  kq_port_admin_state_t *admin_state,
                                  kq_port_module_state_t *module_state);

/* Legacy speed capability to advertise. */
KQ_NODISCARD kq_status_t kq_api_port_speed_admin_set(kq_api_handle_t handle, uint32_t log_port,
                                        const kq_port_speed_capability_t *admin_speed);
KQ_NODISCARD kq_status_t kq_api_port_speed_admin_get(kq_api_handle_t handle, uint32_t log_port,
                                        kq_port_speed_capability_t *admin_speed);

/* Rates to advertise.  What was set, the port's capability and its
 * operational rate are read back with the calls of kq_api_port_link.h. */
KQ_NODISCARD kq_status_t kq_api_port_rate_set(kq_api_handle_t handle, uint32_t log_port,
                                 const kq_port_rate_bitmask_t *rate);

/* ---- partition binding, mode, initialisation --------------------------- */

/* The swid that unbinds a port from its partition. */
#define KQ_SWID_ID_DONTCARE 255

/* Binds a port to partition swid (INVALID_SWID when the partition does not
 * exist); swid 255 unbinds it (a port bound to nothing stays unbound). */
KQ_NODISCARD kq_status_t kq_api_port_swid_bind_set(kq_api_handle_t handle, uint32_t log_port, uint8_t swid);
/* The port's partition, 255 when unbound. */
KQ_NODISCARD kq_status_t kq_api_port_swid_bind_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *swid);
/* Port mode (enum kq_port_mode of kq_api_device.h): 0 external, 1 stacking. */
KQ_NODISCARD kq_status_t kq_api_port_mode_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode);
KQ_NODISCARD kq_status_t kq_api_port_mode_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode);
/* Initialises a mapped port (BAD_STATE when it has no lane mapping); a port
 * initialised twice stays initialised.  While a port is initialised its
 * lane mapping cannot be removed (RESOURCE_IN_USE). */
KQ_NODISCARD kq_status_t kq_api_port_init_set(kq_api_handle_t handle, uint32_t log_port);
/* De-initialises a port; BAD_STATE when it is not initialised. */
KQ_NODISCARD kq_status_t kq_api_port_deinit_set(kq_api_handle_t handle, uint32_t log_port);
/* 1 when the port is initialised. */
KQ_NODISCARD kq_status_t kq_api_port_init_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *initialised);

/* ---- loopback, flow control, connector ---------------------------------- */

/* Physical loopback: 0 none, 1 internal, 2 external; PARAM_ERROR otherwise. */
KQ_NODISCARD kq_status_t kq_api_port_phys_loopback_set(kq_api_handle_t handle, uint32_t log_port, uint32_t loopback);
KQ_NODISCARD kq_status_t kq_api_port_phys_loopback_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *loopback);
/* Global (802.3x) flow control, the pause mode: 0 off, 1 transmit, 2
 * receive, 3 both; PARAM_ERROR above 3. */
KQ_NODISCARD kq_status_t kq_api_port_global_fc_enable_set(kq_api_handle_t handle, uint32_t log_port, uint32_t enable);
KQ_NODISCARD kq_status_t kq_api_port_global_fc_enable_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *enable);
/* The transceiver's connector type (0 until a transceiver tells one). */
KQ_NODISCARD kq_status_t kq_api_port_connector_type_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *type);

/* ---- spanning tree -------------------------------------------------------- */

/* A port's spanning-tree state outside MSTP instances: 1 discarding,
 * 2 learning, 3 forwarding; PARAM_ERROR otherwise. */
KQ_NODISCARD kq_status_t kq_api_rstp_port_state_set(kq_api_handle_t handle, uint32_t log_port, uint32_t state);
KQ_NODISCARD kq_status_t kq_api_rstp_port_state_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *state);
/* Spanning-tree mode of a partition: 0 none, 1 MSTP, 2 RSTP; INVALID_SWID
 * when the partition does not exist. */
KQ_NODISCARD kq_status_t kq_api_mstp_mode_set(kq_api_handle_t handle, uint8_t swid, uint32_t mode);
KQ_NODISCARD kq_status_t kq_api_mstp_mode_get(kq_api_handle_t handle, uint8_t swid, uint32_t *mode);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_PORT_H */
