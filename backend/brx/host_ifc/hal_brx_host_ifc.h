// Host interface and traps (HOST IFC) module (HAL_BRX_MODULE_HOST_IFC): the
// trap table and the trap groups and channels it makes at start, the one
// receive handler every channel is read by, the daemon's packet path, the
// run-time trap switch and the host-interface counters.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"

#include <pthread.h>

#include <hash_table.h>
#include <kestd_poll.h>
#include <kq_api.h>
#include <kq_api_host_ifc_trap.h>
#include <kq_lib_host_ifc.h>

#include "core/hal_brx_module.h"

extern "C" {

typedef uint8_t (*hal_brx_host_ifc_query_fn)(void);

// Chip capability queries installed by the chip hook in pass 0; an absent
// query counts as supported for the first three and as not supported for
// the invalid-SMAC trap.
struct hal_brx_host_ifc_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_host_ifc_query_fn mirror_agent_supported_cb;        // slot 5
    hal_brx_host_ifc_query_fn cpu_port_analyzer_supported_cb;   // slot 6
    hal_brx_host_ifc_query_fn timestamp_attr_supported_cb;      // slot 7
    hal_brx_host_ifc_query_fn invalid_smac_trap_supported_cb;   // slot 8
};

HAL_BRX_MODULE_DECLARE(host_ifc, host_ifc, hal_brx_host_ifc_module_ops, void);

// ---- the trap table -----------------------------------------------------------

#define HAL_BRX_TRAP_INFO_COUNT 96u
#define HAL_BRX_TRAP_GROUPS_MAX 34u
#define HAL_BRX_HOST_IFC_SWIDS 8u
#define HAL_BRX_HOST_IFC_RXBUF_SIZE 0x3400u

// Row flags.
#define HAL_BRX_TRAP_F_MAIN_LOOP 0x02u   // read on the daemon's main loop
#define HAL_BRX_TRAP_F_USER_DEF 0x04u    // carries user-defined trap keys
#define HAL_BRX_TRAP_F_POLICED 0x10u     // the group's CPU policer is bound where the row is registered
#define HAL_BRX_TRAP_F_NETDEV 0x20u      // delivered to the SDK's kernel devices, never read here

// Swid types of a row: which partitions it is registered on.
#define HAL_BRX_TRAP_SWID_ANY 0u         // every partition
#define HAL_BRX_TRAP_SWID_ETH 2u         // partitions of type 2
#define HAL_BRX_TRAP_SWID_IB 4u          // partitions of type 8

// Trap ids with a role of their own.
enum hal_brx_trap_id : uint32_t {
    HAL_BRX_TRAP_PORT_STATE = 8,
    HAL_BRX_TRAP_MODULE_STATE = 9,
    HAL_BRX_TRAP_SAMPLED = 56,
    HAL_BRX_TRAP_L3_MTU_ERR = 82,
    HAL_BRX_TRAP_SAME_SIP_DIP = 361,
    HAL_BRX_TRAP_SMAC_ZERO = 323,
    HAL_BRX_TRAP_SMAC_ZERO_2 = 404,
    HAL_BRX_TRAP_FDB = 1030,
    HAL_BRX_TRAP_ASYNC_ROUTE = 1035,
    HAL_BRX_TRAP_HEALTH = 1042,
    HAL_BRX_TRAP_BULK_DONE = 1044,
    HAL_BRX_TRAP_GROUP29_ONLY = 1089,
};

typedef struct hal_brx_trap_info_entry {
    uint32_t swid_type;                 // HAL_BRX_TRAP_SWID_*
    uint32_t flags;                     // HAL_BRX_TRAP_F_*
    uint32_t trap_group;
    uint32_t trap_id;
    uint32_t trap_action;               // default action
    uint32_t oper_action;               // the action last programmed
    const kq_host_ifc_user_defined_attributes_t *user_def;
    uint32_t swid_map;                  // bit N: programmed on partition N
} hal_brx_trap_info_entry;

// One element of an action update or revert list.
typedef struct hal_brx_trap_action {
    uint32_t trap_id;
    uint32_t action;
} hal_brx_trap_action;

// One per (partition, trap group): whether it was made, the OR of the flags
// of its rows, and where its traps are delivered.
typedef struct hal_brx_trap_group_channel {
    uint8_t created;
    uint32_t flags;
    kq_user_channel_t channel;
} hal_brx_trap_group_channel;

// One polled descriptor (the receive handler's context).
typedef struct hal_brx_host_ifc_fd_ctx {
    int fd;
    kq_user_channel_t channel;
    uint8_t *rxbuf;
    uint32_t rxbuf_size;
} hal_brx_host_ifc_fd_ctx;

// The receive thread: its own event loop and receive buffer.
typedef struct hal_brx_host_ifc_thread {
    pthread_t thread;
    poll_ctx poll;
    uint8_t *rxbuf;
    uint32_t rxbuf_size;
    volatile int done;                  // set by the thread as it leaves its loop
} hal_brx_host_ifc_thread;

extern hal_brx_trap_info_entry trap_info[HAL_BRX_TRAP_INFO_COUNT];
extern hal_brx_trap_group_channel hal_brx_trap_group_channels[HAL_BRX_HOST_IFC_SWIDS][HAL_BRX_TRAP_GROUPS_MAX];
extern hash_table_t *hal_brx_trap_id_ht;

// The SDK notification channels: health events, asynchronous route
// completions and bulk-counter completions (the ACL engine also waits on the
// descriptor of the last one).
extern kq_user_channel_t hal_brx_health_notify_channel;
extern kq_user_channel_t hal_brx_async_route_notify_channel;
extern kq_user_channel_t bulk_cntr;

// Capabilities read at start; is_mirror_agent_supported is 1 until then.
extern uint8_t is_mirror_agent_supported;
extern uint8_t is_timestamp_attr_supported;
extern uint8_t is_invalid_smac_trap_supported;

// Configuration nodes.
extern uint8_t allow_same_sip_dip;
extern uint8_t disable_hw_health_check;
extern uint8_t disable_catch_all;
// hal_brx_disable_host_ifc is declared in hal_brx_if_membership.h.

// Time (microseconds) of the last FDB notification.
extern uint64_t brx_fdb_last_event_us;

// ---- receive and send ------------------------------------------------------

// The daemon's packet descriptor.
typedef struct hal_brx_packet {
    uint32_t reserved0;
    uint32_t length;
    uint8_t *data;
    uint8_t *vlan_tag;                  // 4 bytes {0x8100, TCI} in network order, NULL when untagged
    uint32_t hal_port;
    uint32_t reserved1;
    uint64_t reserved2[2];
    struct hal_brx_packet *next;
} hal_brx_packet;

typedef void (*hal_brx_rx_cb_fn)(void *ctx, uint32_t hal_port, hal_brx_packet *packet);
typedef void (*hal_brx_tx_done_cb_fn)(void *ctx, hal_brx_packet *packet, uint32_t status);

// ---- module frame, run-time trap switch, counters ----------------------------

void hal_brx_host_ifc_zof_init(void);
void hal_brx_host_ifc_counters_zof_init(void);
void hal_brx_host_ifc_counters_zof_deinit(void);
// "/run/stats/hostifc": a read prints the SDK's global, trap-id and
// trap-group counters while the node is on; a write logs the new setting.
HAL_BRX_NODISCARD int hal_brx_trap_counters_zof_read_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_trap_counters_zof_write_callback(const char *path, zof_out *out, void *ctx);
void hal_brx_dyn_trap_init(void);
int hal_brx_trap_write_cfg_cb(const char *path, zof_out *out, void *ctx);

// The SDK's counter request and answer.
typedef struct hal_brx_trap_counters {
    kq_host_ifc_counters_filter_t filter;
    kq_host_ifc_counters_t counters;
} hal_brx_trap_counters;

hal_brx_trap_counters *hal_brx_trap_counters_create(uint32_t type);
HAL_BRX_NODISCARD uint8_t hal_brx_trap_counters_get(hal_brx_trap_counters *record);
extern uint8_t hal_brx_trap_counters_read_enable;

// Slots 73 and 182.
void hal_brx_set_storm_control_rate(hal_brx_backend *backend, uint32_t hal_port, uint32_t kind, uint32_t rate);
HAL_BRX_NODISCARD uint8_t hal_brx_cpu_queues_get(hal_brx_backend *backend, void *queues);

} // extern "C"
