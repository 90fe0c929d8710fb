// The datapath layer shared by every backend: the state it keeps for the
// daemon (buffers, priority groups, CoS-to-queue maps), the reader of the QoS
// buffer file that fills it, and the operations that route the daemon's
// datapath calls to the platform through hal_sh_backend_ops.
//
// Results are the daemon's datapath codes: 0 success, 1 failure, 2 not
// supported, 3 unknown port or invalid configuration, 4 datapath data
// missing.  Ports are hal ports; -1 is the CPU port.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hal_datapath_infra.h>
#include <zof.h>
#include "core/hal_brx_status.h"

#define HAL_SH_QOS_INFRA_CONF "/etc/brx/datapath/qos/qos_infra.conf"
#define HAL_SH_DATAPATH_CONF "/etc/brx/datapath/datapath.conf"
#define HAL_SH_PACKET_BUFFERS_NODE "/run/datapath_info/packet_buffers"

#define HAL_SH_DP_OK 0u
#define HAL_SH_DP_FAIL 1u
#define HAL_SH_DP_NOT_SUPPORTED 2u
#define HAL_SH_DP_INVALID 3u
#define HAL_SH_DP_NO_DATA 4u

#define HAL_SH_COS_COUNT 16          // CoS values of the CoS-to-egress-queue map
#define HAL_SH_QUEUE_MAP_SIZE 40     // switch priorities of a port's queue map
#define HAL_SH_POOL_COUNT 16
#define HAL_SH_PG_MAX 8
#define HAL_SH_PG_COS_MAX 16
#define HAL_SH_INTERNAL_COS_COUNT 8  // CoS values every priority-group mapping must cover
#define HAL_SH_ALPHA_INVALID (-1)
#define HAL_SH_ALPHA_INFINITY 255

extern "C" {

struct hal_brx_backend;

struct hal_sh_cos_egr_queue {
    int32_t uc_queue;
    int32_t cpu_queue;
};

// Index: switch priority (CoS); value: egress queue (traffic class).
struct hal_sh_port_queue_map {
    int32_t uc_queue[HAL_SH_QUEUE_MAP_SIZE];
    int32_t mc_queue[HAL_SH_QUEUE_MAP_SIZE];
};

struct hal_sh_service_pool {
    int32_t pool_id;          // the pool's index, written by the reader
    int32_t hw_pool_id;       // the ASIC pool; -1 unused (written by the platform)
    int32_t desc_hw_pool_id;  // the ASIC descriptor pool (written by the platform)
    float percent;
    uint8_t infinite;
    int32_t mode;             // 0 static, 1 dynamic
};

struct hal_sh_buffer_attr {
    int32_t service_pool;
    int32_t lossy_headroom;  // ingress side only
    uint64_t reserved;       // bytes
    uint64_t shared_size;    // bytes
};

struct hal_sh_buffer_entry {
    hal_sh_buffer_attr ingress;
    hal_sh_buffer_attr egress_uc;
    hal_sh_buffer_attr egress_mc;
    int32_t ingress_alpha;    // alpha codes: -1 invalid, 0..14, 255 infinity
    int32_t egress_uc_alpha;
    int32_t egress_mc_alpha;
    uint8_t unlimited_egress;
};

struct hal_sh_qos_buffer_config {
    hal_sh_service_pool ingress_pools[HAL_SH_POOL_COUNT];
    hal_sh_service_pool egress_pools[HAL_SH_POOL_COUNT];
    hal_sh_buffer_entry pg_buffers[HAL_SH_PG_MAX];        // in the order of the group list
    hal_sh_buffer_entry sp_mc_buffers[HAL_SH_COS_COUNT];  // multicast egress per switch priority
    hal_sh_buffer_entry port_pool_buffers[HAL_SH_POOL_COUNT];
    hal_sh_buffer_entry port_mc_buffer;
    hal_sh_buffer_entry port_mgmt_buffer;
    hal_sh_buffer_entry lossless_buffer;
    hal_sh_buffer_entry mgmt_buffer;
    hal_sh_buffer_entry egr_queue_buffers[HAL_SH_COS_COUNT];
};

struct hal_sh_priority_group_config {
    hal_int_list cos_list;  // at most 16 items (more after the bulk group takes unmapped ones)
    int32_t id;             // the number the configuration gives the group
};

struct hal_sh_priority_group_info {
    hal_str_list pg_names;  // only during a read of the QoS file
    int32_t pg_count;
    hal_sh_priority_group_config *pgs;  // pg_count groups; position = index in pg_buffers
};

// What the platform's scheduler receives beside the port's configuration.
struct hal_sh_scheduler_info {
    uint32_t scheduling_algorithm;      // 0 "dwrr"
    uint32_t scheduler_default_weight;  // 1 once a scheduler was set
};

struct hal_sh_datapath_state {
    hal_sh_cos_egr_queue cos_egr_queue[HAL_SH_COS_COUNT];
    hal_sh_port_queue_map *port_queue_map;  // hal_num_ports_max entries
    hal_sh_port_queue_map *cpu_queue_map;
    hal_sh_qos_buffer_config buffer_config;
    hal_sh_priority_group_info priority_groups;
    hal_sh_scheduler_info scheduler;
};

// A platform setting shown as a state-tree node.
struct hal_sh_config_node;
typedef uint32_t (*hal_sh_config_node_write_fn)(hal_brx_backend *backend, hal_sh_config_node *node, int arg);
struct hal_sh_config_node {
    const char *path;
    zof_node_desc desc;
    hal_sh_config_node_write_fn write;
};

// The platform's half of the shared operations.  The arguments the daemon
// passes through opaque (void *) are interpreted by the platform only.
struct hal_sh_backend_ops {
    uint32_t (*datapath_init)(hal_brx_backend *backend);
    const char *(*datapath_file_get)(hal_brx_backend *backend);
    const char *(*qos_file_get)(hal_brx_backend *backend);
    uint32_t (*port_q_count_get)(hal_brx_backend *backend, int32_t port, int32_t *uc_count, int32_t *mc_count);
    uint32_t (*cos_map_set)(hal_brx_backend *backend, int32_t port, hal_sh_port_queue_map *map);
    uint32_t (*pfc_set)(hal_brx_backend *backend, int32_t port, uint8_t a, uint8_t b, void *list,
                        hal_sh_port_queue_map *map);
    uint32_t (*ecn_red_set)(hal_brx_backend *backend, int32_t port, void *cfg, hal_sh_port_queue_map *map);
    uint32_t (*packet_buffer_init)(hal_brx_backend *backend, void *arg, hal_sh_priority_group_info *pgs,
                                   hal_sh_qos_buffer_config *buffers, hal_sh_port_queue_map *port_maps);
    uint32_t (*priority_group_map_set)(hal_brx_backend *backend, int32_t port, void *arg,
                                       hal_sh_priority_group_info *pgs);
    uint32_t (*fc_wd_eport_tc_buffer_set)(hal_brx_backend *backend, int32_t port, void *ptr, uint32_t a,
                                          uint32_t b, hal_sh_qos_buffer_config *buffers, uint8_t flag);
    uint32_t (*packet_buffer_set)(hal_brx_backend *backend, int32_t port, void *arg,
                                  hal_sh_priority_group_info *pgs, hal_sh_qos_buffer_config *buffers,
                                  hal_sh_port_queue_map *map);
    uint32_t (*scheduler_set)(hal_brx_backend *backend, int32_t port, void *sched, const int32_t *cos_to_pg,
                              hal_sh_scheduler_info *info, hal_sh_priority_group_info *pgs,
                              hal_sh_port_queue_map *map);
    uint32_t config_node_count;
    hal_sh_config_node *config_nodes;
};
static_assert(sizeof(hal_sh_backend_ops) == 14 * sizeof(void *));
static_assert(offsetof(hal_sh_backend_ops, config_node_count) == 12 * sizeof(void *));

// ---- initialisation (once, from the DATAPATH module's first pass 1) ----------

// Creates the state block, lets the platform initialise (datapath_init) and
// registers the block with the daemon's infra class; adds the buffer dump
// node.  0, or the platform's code (the rest is done all the same).
HAL_BRX_NODISCARD uint32_t hal_sh_datapath_init(hal_brx_backend *backend);
// The state block of the backend (NULL before hal_sh_datapath_init).
hal_sh_datapath_state *hal_sh_datapath_state_get(hal_brx_backend *backend);
// The platform's operations stored by hal_sh_backend_init (NULL before).
hal_sh_backend_ops *hal_sh_backend_ops_get(hal_brx_backend *backend);

// ---- datapath operations (slots of the datapath table) -----------------------

uint32_t hal_sh_datapath_config_node_write(hal_brx_backend *backend, hal_sh_config_node *node);
uint32_t hal_sh_datapath_file_read(hal_brx_backend *backend);
uint32_t hal_sh_fast_linkup_config_file_read(hal_brx_backend *backend);
uint32_t hal_sh_datapath_cos_map_set(hal_brx_backend *backend, int32_t port);
int32_t hal_sh_datapath_cos_map_uc_queue_get(hal_brx_backend *backend, int32_t port, int32_t index);
uint32_t hal_sh_datapath_cos_map_show(hal_brx_backend *backend, zof_out *out, int32_t port, int32_t index);
uint32_t hal_sh_datapath_scheduler_set(hal_brx_backend *backend, int32_t port, void *sched);
uint32_t hal_sh_datapath_packet_buffer_init(hal_brx_backend *backend, void *arg);
void hal_sh_datapath_packet_buffers_config(hal_brx_backend *backend);
uint32_t hal_sh_datapath_is_packet_buffers_modified(hal_brx_backend *backend);
void hal_sh_datapath_packet_buffers_force_modify(hal_brx_backend *backend, uint8_t flag);
void hal_sh_datapath_cos_q_map_config(hal_brx_backend *backend);
uint32_t hal_sh_datapath_is_cos_q_map_modified(hal_brx_backend *backend);
void hal_sh_datapath_priority_group_config(hal_brx_backend *backend);
uint32_t hal_sh_datapath_is_priority_group_config_modified(hal_brx_backend *backend);
uint32_t hal_sh_datapath_priority_group_map_set(hal_brx_backend *backend, int32_t port, void *arg);
uint32_t hal_sh_datapath_fc_wd_eport_tc_buffer_set(hal_brx_backend *backend, int32_t port, void *ptr, uint32_t a,
                                                   uint32_t b, uint8_t flag);
uint32_t hal_sh_datapath_packet_buffer_set(hal_brx_backend *backend, int32_t port, void *arg);
uint32_t hal_sh_datapath_pfc_set(hal_brx_backend *backend, int32_t port, uint8_t a, uint8_t b, void *list);
uint32_t hal_sh_datapath_ecn_red_set(hal_brx_backend *backend, int32_t port, void *cfg);

// ---- helpers ------------------------------------------------------------------

const char *hal_sh_pool_mode_str(int32_t mode);
// The daemon's text of a datapath code ("unknown error" beyond its table).
const char *hal_sh_error_text(uint32_t code);
// Shows the buffer configuration (the node's print callback).
HAL_BRX_NODISCARD int hal_sh_datapath_packet_buffers_zof_print_callback(const char *path, zof_out *out, void *ctx);

// The infra object the state block is registered with, and the force flag.
extern hal_infra_class hal_sh_datapath_infra;
extern uint8_t hal_sh_datapath_force_modified;

} // extern "C"
