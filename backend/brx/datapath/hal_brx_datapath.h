// Datapath QoS and buffers (DATAPATH) module (HAL_BRX_MODULE_DATAPATH): the
// record through which the daemon reaches every QoS, buffer and hashing
// function of this backend.  Its operations block holds the chip hooks, the
// 51-slot datapath operations table the daemon calls through backend slot 189
// and the platform's half of the shared datapath layer (hal_sh_backend_ops).
//
// Every datapath operation takes the backend handle first and, unless it
// says otherwise, answers the daemon's datapath codes (HAL_SH_DP_*: 0
// success, 1 failure, 2 not supported, 3 unknown port or invalid
// configuration, 4 datapath data missing).  Ports are hal ports, -1 the CPU
// port.  Arguments typed void * are the daemon's records, passed through.
#pragma once

#include "core/hal_brx_module.h"
#include "hal_sh_datapath.h"
#include "core/hal_brx_status.h"

#define HAL_BRX_DATAPATH_OPS_COUNT 51
#define HAL_BRX_SH_BACKEND_OPS_COUNT 14
// Datapath table slot that no function fills.
#define HAL_BRX_DATAPATH_EMPTY_SLOT 4

extern "C" {

// The datapath operations table behind backend slot 189, slot by slot.
struct hal_brx_datapath_ops {
    // 0: writes a platform config node: calls the node's write function
    // with (backend, node, 0); 0.
    uint32_t (*config_node_write)(hal_brx_backend *backend, hal_sh_config_node *node);
    // 1: loads datapath.conf ("dos/" keys) below "/config/traffic/"; 0 always
    // (a file that does not load is logged).
    uint32_t (*file_read)(hal_brx_backend *backend);
    // 2: (re)reads qos_infra.conf into the shared state; 0.
    uint32_t (*qos_config_file_read)(hal_brx_backend *backend);
    // 3: loads the "interface/" fast-link-up keys of the daemon's file; 0 always.
    uint32_t (*fast_linkup_config_file_read)(hal_brx_backend *backend);
    // 4: empty.
    hal_brx_ops_fn unused4;
    // 5: programs the port's switch-priority-to-queue map; the platform's code.
    uint32_t (*cos_map_set)(hal_brx_backend *backend, int32_t port);
    // 6: the port's unicast queue of CoS index (0..39); 0 with an error line
    // for an index or port out of range.
    int32_t (*cos_map_uc_queue_get)(hal_brx_backend *backend, int32_t port, int32_t index);
    // 7: appends the "uc_queue", "mc_queue" and "cpu_queue" fragments of CoS
    // index to out; 0 (nothing printed, an error line, for an index or port out of range).
    uint32_t (*cos_map_show)(hal_brx_backend *backend, zof_out *out, int32_t port, int32_t index);
    // 8: 2 when flag is non-zero, else 0.
    uint32_t (*flag_mode_get)(hal_brx_backend *backend, uint8_t flag);
    // 9: 2.
    uint32_t (*fixed_two_get)(hal_brx_backend *backend);
    // 10: 1 when the chip answers the support query (its datapath
    // description), else 0.
    uint8_t (*support_not_corvane5)(hal_brx_backend *backend);
    // 11: the port's scheduler (sched: the daemon's configuration); sets the
    // default weight 1; the platform's code.
    uint32_t (*scheduler_set)(hal_brx_backend *backend, int32_t port, void *sched);
    // 12: packet buffer initialisation; the platform's code.
    uint32_t (*packet_buffer_init)(hal_brx_backend *backend, void *arg);
    // 13: commits the buffer configuration into the daemon's kept copy.
    void (*packet_buffers_config)(hal_brx_backend *backend);
    // 14: 1 when the buffers, the CoS-to-queue map or the groups differ from
    // the kept copy, or the force flag is set; else 0.
    uint32_t (*is_packet_buffers_modified)(hal_brx_backend *backend);
    // 15: while flag is non-zero every modified-check answers 1.
    void (*packet_buffers_force_modify)(hal_brx_backend *backend, uint8_t flag);
    // 16: commits the CoS-to-egress-queue map.
    void (*cos_q_map_config)(hal_brx_backend *backend);
    // 17: 1 when the map differs from the kept copy or the force flag is set.
    uint32_t (*is_cos_q_map_modified)(hal_brx_backend *backend);
    // 18: commits a deep copy of the priority groups.
    void (*priority_group_config)(hal_brx_backend *backend);
    // 19: 1 when the force flag is set, the group count differs, or a CoS
    // of a kept group is in no current group of the same id; else 0.
    uint32_t (*is_priority_group_config_modified)(hal_brx_backend *backend);
    // 20: port priority-group map; 0 for the CPU port without a platform call.
    uint32_t (*priority_group_map_set)(hal_brx_backend *backend, int32_t port, void *arg);
    // 21: PFC-watchdog buffer action; the platform's code.
    uint32_t (*fc_wd_eport_tc_buffer_set)(hal_brx_backend *backend, int32_t port, void *ptr, uint32_t a,
                                          uint32_t b, uint8_t flag);
    // 22: port buffers; 0 for the CPU port without a platform call.
    uint32_t (*packet_buffer_set)(hal_brx_backend *backend, int32_t port, void *arg);
    // 23: port PFC; 2 for the CPU port (logged).
    uint32_t (*pfc_set)(hal_brx_backend *backend, int32_t port, uint8_t a, uint8_t b, void *list);
    // 24: 0.
    uint32_t (*noop)(hal_brx_backend *backend);
    // 25..39: resilient hashing, hash fields, priority profiles, hash seed.
    uint32_t (*resilient_hash_set)(hal_brx_backend *backend, void *ecmp_settings);
    uint8_t (*resilient_hash_enabled_get)(hal_brx_backend *backend);  // 26: a flag
    uint32_t (*ecmp_hash_config_apply)(hal_brx_backend *backend);
    uint32_t (*lag_hash_config_apply)(hal_brx_backend *backend);
    uint32_t (*ecmp_weight_normalisation_apply)(hal_brx_backend *backend);
    uint32_t (*route_ecmp_max_paths_set)(hal_brx_backend *backend, const void *ecmp_settings, uint32_t *out);
    uint32_t (*priority_profile_create)(hal_brx_backend *backend, void *ignored, uint32_t field, const void *map,
                                        void *profile_object);
    uint32_t (*priority_profile_copy)(hal_brx_backend *backend, void *dst_object, const void *src_object);
    uint32_t (*priority_profile_free)(hal_brx_backend *backend, void *object);
    uint32_t (*tc_mcaware_set)(hal_brx_backend *backend, int32_t port, uint8_t mode);
    uint8_t (*priority_profile_differs)(hal_brx_backend *backend, const void *a, const void *b);  // 35: a flag
    uint32_t (*priority_profile_destroy)(hal_brx_backend *backend, void *object);
    uint32_t (*packet_2_switch)(hal_brx_backend *backend, uint32_t field, int32_t port, void *profile_object);
    uint32_t (*switch_2_packet)(hal_brx_backend *backend, uint32_t field, int32_t port, void *profile_object);
    uint32_t (*ecmp_hash_seed_set)(hal_brx_backend *backend, const void *hash_settings);
    // 40: port ECN/RED; the platform's code.
    uint32_t (*ecn_red_set)(hal_brx_backend *backend, int32_t port, void *cfg);
    // 41..45: MPLS enable, shapers, scheduler removal.
    uint32_t (*mpls_enable_set)(hal_brx_backend *backend, uint8_t enable);
    uint32_t (*eq_shaper_set)(hal_brx_backend *backend, int32_t port, uint8_t tc, void *cfg);
    uint32_t (*port_shaper_set)(hal_brx_backend *backend, int32_t port, void *cfg);
    uint32_t (*port_ptp_shaper_set)(hal_brx_backend *backend, int32_t port, uint8_t enable);
    uint32_t (*ets_destroy)(hal_brx_backend *backend, int32_t port);
    // 46: stores value in roce_config.mode; 0.
    uint32_t (*roce_mode_set)(hal_brx_backend *backend, uint32_t value);
    // 47: stores 1 (flag non-zero) or 0 in roce_config.enabled; 0.
    uint32_t (*roce_enable_set)(hal_brx_backend *backend, int32_t flag);
    // 48: 1.
    uint8_t (*true_get)(hal_brx_backend *backend);
    // 49: 1 when the chip has storm control (its datapath description), else 0.
    uint8_t (*storm_control_support)(hal_brx_backend *backend);
    // 50: PFC headroom calculation of a port's flow-control record.
    uint32_t (*dynamic_fc_attr_calculate)(hal_brx_backend *backend, int32_t port, void *fc_record);
};
static_assert(sizeof(hal_brx_datapath_ops) == HAL_BRX_DATAPATH_OPS_COUNT * sizeof(void *));
static_assert(offsetof(hal_brx_datapath_ops, unused4) == 4 * sizeof(void *));
static_assert(offsetof(hal_brx_datapath_ops, noop) == 24 * sizeof(void *));
static_assert(offsetof(hal_brx_datapath_ops, ecn_red_set) == 40 * sizeof(void *));
static_assert(offsetof(hal_brx_datapath_ops, dynamic_fc_attr_calculate) == 50 * sizeof(void *));

// Chip hooks (slots 0..4), the datapath table (slots 5..55), the platform's
// shared operations (slots 56..69).
struct hal_brx_datapath_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_datapath_ops datapath_ops;
    hal_sh_backend_ops sh_backend_ops;
};
static_assert(offsetof(hal_brx_datapath_module_ops, datapath_ops) == 5 * sizeof(void *));
static_assert(offsetof(hal_brx_datapath_module_ops, sh_backend_ops) == 56 * sizeof(void *));
static_assert(sizeof(hal_brx_datapath_module_ops) == 70 * sizeof(void *));

// Resilient ECMP settings (datapath slot 25 sets them; until it runs the
// ECMP code reads these starting values).
struct hal_brx_resilient_hash {
    uint8_t enabled = 0;
    uint32_t group_size = 64;
    uint32_t active_timer = 120000;
    uint32_t max_unbalanced_timer = 0xFFFFFFFFu;
};

// The packet fields of the ECMP hash (1 = the field takes part), seed last.
struct hal_brx_ecmp_hash_config {
    uint8_t enable;
    uint8_t ip_prot;
    uint8_t sip;
    uint8_t dip;
    uint8_t sport;
    uint8_t dport;
    uint8_t ip6_label;
    uint8_t ing_intf;
    uint8_t inner_ip_prot;
    uint8_t inner_sip;
    uint8_t inner_dip;
    uint8_t inner_sport;
    uint8_t inner_dport;
    uint8_t inner_ip6_label;
    uint8_t gtp_teid;
    uint32_t seed;
};
static_assert(sizeof(hal_brx_ecmp_hash_config) == 20);

// The packet fields of the LAG hash, seed last.
struct hal_brx_lag_hash_config {
    uint8_t enable;
    uint8_t ip_prot;
    uint8_t sip;
    uint8_t dip;
    uint8_t sport;
    uint8_t dport;
    uint8_t smac;
    uint8_t dmac;
    uint8_t ether_type;
    uint8_t vlan_id;
    uint8_t gtp_teid;
    uint32_t seed;
};
static_assert(sizeof(hal_brx_lag_hash_config) == 16);

struct hal_brx_weight_normalisation {
    uint8_t enabled;
    uint32_t max_hw_weight;
};

// The module data: hashing settings, the SDK's buffer pools and the chip's
// packet-buffer limits (written by name by the chip bring-up).
struct hal_brx_datapath_module_data {
    hal_brx_resilient_hash resilient_hash;
    hal_brx_ecmp_hash_config ecmp_hash_config;
    hal_brx_lag_hash_config lag_hash_config;
    hal_brx_weight_normalisation weight_normalisation;
    uint32_t hash_seed;
    uint32_t sdk_mc_pool_id;
    uint32_t sdk_ingress_mgmt_pool_id;
    uint32_t sdk_egress_mgmt_pool_id;
    int32_t shared_data_cells;
    int32_t shared_descriptor_count;
    uint32_t unlimited_egress_port_count[HAL_SH_COS_COUNT];  // per switch priority
    uint32_t sdk_ingress_data_pool_id;
    uint32_t sdk_ingress_desc_pool_id;
    uint32_t sdk_egress_desc_pool_id;
    uint32_t cell_size;           // bytes
    uint32_t buffer_size;         // bytes of the whole packet buffer
    uint32_t max_headroom_cells;  // a port's total headroom, cells
    uint32_t descriptor_count;    // packet descriptors
    uint8_t packet_buffer_initialised;
};

// RoCE settings the daemon gives (slots 46 and 47); nothing here reads them.
struct hal_brx_roce_config {
    uint32_t enabled;
    uint32_t mode;
};
extern hal_brx_roce_config roce_config;

HAL_BRX_MODULE_DECLARE(datapath, datapath, hal_brx_datapath_module_ops, hal_brx_datapath_module_data);

// Fills both tables of the record (slot 4 of the datapath table stays empty).
void hal_brx_datapath_ops_init(hal_brx_module *engine);

// The shared layer's part of the first pass 1: hands it the platform's
// operations (ops), then creates its state (hal_sh_datapath_init).  1, or 0
// with the failing step logged.
HAL_BRX_NODISCARD uint8_t hal_brx_datapath_shared_init(hal_brx_backend *backend, hal_sh_backend_ops *ops);

// The constant and small operations of the datapath table.
uint32_t hal_brx_datapath_flag_mode_get(hal_brx_backend *backend, uint8_t flag);
uint32_t hal_brx_datapath_fixed_two_get(hal_brx_backend *backend);
uint8_t hal_brx_datapath_support_not_corvane5(hal_brx_backend *backend);
uint32_t hal_brx_datapath_noop(hal_brx_backend *backend);
uint32_t hal_brx_roce_mode_set(hal_brx_backend *backend, uint32_t value);
uint32_t hal_brx_roce_enable_set(hal_brx_backend *backend, int32_t flag);
uint8_t hal_brx_datapath_true_get(hal_brx_backend *backend);
// Also asked by the port code's storm-control get and set.
uint8_t hal_brx_storm_control_support(hal_brx_backend *backend);

// The platform's small shared operations.
uint32_t _hal_brx_datapath_platform_init(hal_brx_backend *backend);
const char *hal_brx_datapath_file_get(hal_brx_backend *backend);
const char *hal_brx_datapath_qos_file_get(hal_brx_backend *backend);
uint32_t hal_brx_port_q_count_get(hal_brx_backend *backend, int32_t port, int32_t *uc_count, int32_t *mc_count);

// Backend slot 299: reads the LAG and ECMP hash field sets and applies them
// to every port; a failure is logged only.
void hal_brx_hash_config_reload(hal_brx_backend *backend);
// The maximum bridge domains (max_vlans of the SDK initialisation
// parameters), 0 before they are read.
uint32_t hal_brx_datapath_get_max_bridge_domains(void);

} // extern "C"
