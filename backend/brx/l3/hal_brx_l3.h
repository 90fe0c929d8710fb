// Layer 3 (L3) module (HAL_BRX_MODULE_L3).
#pragma once

#include <ctime>
#include "core/hal_brx_status.h"

#include <dll.h>
#include <hal_core.h>
#include <hal_if.h>
#include <hal_route.h>
#include <hash_table.h>
#include <kq_api_router.h>

#include "core/hal_brx_module.h"

#define HAL_BRX_AR_PROFILE_NAME_LEN 32

extern "C" {

// flags of the L3 module data.
#define HAL_BRX_L3_FLAG_DEFAULT_VRID 0x1u       // the default vrid has been recorded
#define HAL_BRX_L3_FLAG_SVI_VXLAN_SUPPRESS 0x2u // svi_vxlan_bridge_rif_suppress at VRF creation

// Progress of the asynchronous route mode; zero at module init.
struct hal_brx_l3_async_state {
    uint64_t last_route_cookie;      // last cookie issued (0 before the first)
    struct timespec issue_time;
    uint32_t last_route_cookie_ver;  // grows when the cookie wraps
    uint64_t ack_cookie;             // last cookie the SDK acknowledged
    uint32_t ack_version;
    uint32_t last_op_mode;           // 1 SYNC, 0 ASYNC: how the last route call completed
    uint64_t sync_completions;
    uint32_t mode_transitions;
    struct timespec ack_time;
};

struct hal_brx_l3_module_data {
    uint32_t ipv4_route_max;
    uint32_t ipv6_route_max;       // twice the SDK block's
    uint32_t fixed_value;          // always 128
    uint32_t ipv4_neigh_max;
    uint32_t ipv6_neigh_max;
    uint32_t vrf_capacity;         // virtual routers of the SDK block
    hash_table_t *router_mac_ht;   // "Backend Router Mac"
    hash_table_t *host_ht;         // "Backend Host Table"
    hash_table_t *route_ht;        // "Backend Route Table"
    hash_table_t *rif_ht;          // "Backend RIF Table": live RIFs by id
    hash_table_t *rif_del_pending_ht;       // RIFs whose delete the SDK refused as in use
    hash_table_t *rif_param_ht;             // live RIFs by param-key
    hash_table_t *rif_param_del_pending_ht; // pending RIFs by param-key
    hash_table_t *rif_attr_ht;     // shared attribute blocks
    hash_table_t *dvni_pending_ht; // DVNI RIFs waiting for their delete
    dll_list resync_jobs;
    hash_table_t *tableid_ht;      // VRFs by kernel table id (not in the state tree)
    hash_table_t *vrf_ht;          // "Backend VRF Table": VRFs by vrid
    uint8_t flags;                 // HAL_BRX_L3_FLAG_*
    uint32_t num_ll_v6_ip2me;
    uint32_t num_nonll_v6_ip2me;
    uint16_t default_vrid;
    uint32_t dont_care_rif;        // the SDK's invalid RIF id
    hal_brx_l3_async_state async;
    uint8_t ar_capable;            // adaptive routing, set by the chip hook
    const char *ar_profile_name;
    uint8_t ar_cvnx;
    struct poll_periodic *async_poll;  // the completion poll: one for the process
};

HAL_BRX_MODULE_DECLARE(l3, l3, hal_brx_module_chip_ops, hal_brx_l3_module_data);

uint8_t hal_brx_is_chip_ar_capable(void);
uint8_t hal_brx_is_chip_ar_cvnx(void);
// Copies the chip's adaptive-routing profile name (at most 32 characters)
// into name; copies nothing on a chip without one.
void hal_brx_l3_ar_profile_name_get(hal_brx_backend *handle, char *name);

struct hal_if_key;

// A RIF description (72 bytes): what the layer-3 code asks the SDK to make.
struct hal_brx_l3_intf_t {
    kq_router_interface_t id;           // the invalid RIF id until the SDK gives one
    uint16_t reserved0;
    kq_router_interface_param_t param;  // type 0 vlan, 1 port-vlan, 2 vport, 7 adaptive-routing
    uint32_t vrid;                      // only the low 16 bits reach the SDK
    uint32_t bridge_id;
    kq_interface_attributes_t attr;
    uint8_t router_mac[6];
    uint8_t reserved1[2];
};

// Neighbour flags.
#define HAL_BRX_L3_NEIGH_SUPPRESSED 0x1u
#define HAL_BRX_L3_NEIGH_TUNNEL 0x2u  // reached through a GRE overlay RIF: not programmed here

// An SDK neighbour (48 bytes).
struct hal_brx_l3_neigh_t {
    kq_ip_addr_t ip_addr;
    kq_neigh_data_t neigh_data;
    uint32_t vrid;
    uint8_t flags;
    uint8_t reserved;
    kq_router_interface_t rif;  // the RIF the neighbour lives on; the invalid RIF id for none
};

// One SDK virtual router: the first made is the default VRF (table id 0),
// the i-th further one serves kernel table 1000 + i.
struct hal_brx_vrf_entry {
    uint32_t table_id;
    uint16_t vrid;
};

// A RIF the backend created (live or pending delete).
struct hal_brx_l3_intf_attr_entry;
struct hal_brx_rif_param_key {
    kq_router_interface_param_t param;
    uint32_t vrid;
    uint32_t bridge_id;
};
struct hal_brx_rif_entry {
    kq_router_interface_t id;
    hal_brx_rif_param_key key;
    uint16_t vlan;
    struct hal_brx_l3_intf_attr_entry *attr;
    uint8_t rmac[6];
    uint8_t rpending;             // re-creation asked for while pending delete
    struct hal_if_key if_key;     // the interface the RIF serves (or the re-creation's)
    uint32_t new_vrid;            // vrid of the re-creation
    uint32_t bridge_id;           // given with the SDK call that made the RIF
    uint8_t uncounted;            // its statistics counter refused: the next update counts it
};
struct hal_brx_l3_intf_attr_entry {
    kq_interface_attributes_t attr;
    uint32_t ref_count;
};
struct hal_brx_router_mac_entry {
    uint32_t bridge_id;
    uint32_t vlan;
    uint8_t mac[6];
    uint8_t reserved[2];
};
struct hal_brx_dvni_pending_entry {
    uint16_t vfid;
    kq_router_interface_t rif;
    uint32_t vrid;
    uint8_t mac[6];
};

// One programmed neighbour of a host route.
struct hal_brx_host_cache_key {
    kq_ip_addr_t ip;
    kq_router_interface_t rif;    // 0 for the invalid RIF id
    uint16_t reserved;
};
struct hal_brx_host_cache_entry {
    hal_brx_host_cache_key key;
    struct hal_if_key if_key;     // of the route's first next hop
    uint32_t nh_flags;
    uint32_t svi;
    uint32_t bridge_id;
    uint8_t mac[6];
    hal_brx_l3_neigh_t neigh;     // as programmed
    uint8_t neigh_user;           // the host route itself wants the neighbour
    hash_table_t *ecmp_users_ht;  // ECMP users of the neighbour as an on-link next hop
};

// Module access; NULL (logged) without the engine.
hal_brx_l3_module_data *hal_brx_l3_data(hal_brx_backend *backend);

// The engine's tables and job list, empty (pass 1 makes them, in order).
void hal_brx_l3_tables_create(hal_brx_l3_module_data *data);

// VRFs and table ids.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_backend_init(hal_brx_backend *backend);
void hal_brx_add_vrid(hal_brx_backend *backend, uint16_t vrid, uint32_t index);
uint32_t hal_brx_default_tableid(hal_brx_backend *backend);
bool hal_brx_is_pbr_vrid(hal_brx_backend *backend, uint32_t vrid);
bool hal_brx_is_pbr_tableid(hal_brx_backend *backend, uint32_t table_id);
HAL_BRX_NODISCARD bool hal_brx_get_tableid(hal_brx_backend *backend, uint32_t vrid, uint32_t *table_id);
HAL_BRX_NODISCARD uint8_t hal_brx_add_vrf(hal_brx_backend *backend, const struct hal_vrf *vrf);
HAL_BRX_NODISCARD uint8_t hal_brx_del_vrf(hal_brx_backend *backend, const struct hal_vrf *vrf);
uint32_t hal_brx_get_ecmp_count(hal_brx_backend *backend);
uint32_t hal_brx_get_dont_care_rif(hal_brx_backend *backend);

// Address conversions between the daemon's network-order forms and the SDK's.
void hal_ip_addr_to_hw(uint8_t family, const uint8_t *addr, kq_ip_addr_t *out);
void hal_ipv6_addr_to_hw(const uint8_t *addr, uint32_t *words);
void hw_ip_addr_to_hal(uint8_t *family, uint8_t *addr, uint8_t *prefixlen, const kq_ip_addr_t *in);
void hal_ip_prefix_to_hw(uint8_t family, const uint8_t *addr, uint8_t prefixlen, kq_ip_prefix_t *out);
void hal_ipv6_mask_prefix_to_hw(uint8_t prefixlen, uint32_t *words);
void hw_ip_prefix_to_hal(uint8_t *family, uint8_t *addr, uint8_t *prefixlen, const kq_ip_prefix_t *in);
void hal_ipprefix_to_hw(uint8_t family, const struct hal_ipprefix *prefix, kq_ip_prefix_t *out);
void hw_ipprefix_to_hal(const kq_ip_prefix_t *in, uint8_t *family, struct hal_ipprefix *prefix);

// Adaptive routing.
void hal_brx_ar_init_config(void);
void hal_brx_ar_profile_config(hal_ar_config_t *cfg);
void hal_brx_ar_ecmp_attributes_config(hal_ar_config_t *cfg);
void hal_brx_ar_default_classifier_config(hal_ar_config_t *cfg);
void hal_brx_ar_classification_config(hal_ar_config_t *cfg);
void hal_brx_ar_congestion_threshold_config(hal_ar_config_t *cfg);
void hal_brx_ar_shaper_rate_config(hal_ar_config_t *cfg);

// Logs the neighbour: with mask 0 as an error line, else as a debug line
// while that bit of hal_brx_logging is set.
void hal_brx_l3_neigh_t_print(const hal_brx_l3_neigh_t *neigh, uint32_t vrid, uint64_t mask);

// Walk of the live RIFs: (entry, context) -> 0 go on, 2 stop.
typedef int (*hal_brx_l3_intf_walk_fn)(hal_brx_rif_entry *entry, void *ctx);

// Virtual routers.
HAL_BRX_NODISCARD uint8_t hal_brx_get_vrid(hal_brx_backend *backend, uint32_t table_id, uint32_t *vrid);
// hal_brx_get_vrid's answer without its line: -1 where it logs that the
// table is unknown.
int hal_brx_vrid_lookup(const struct hal_brx_l3_module_data *data, uint32_t table_id, uint32_t *vrid);
uint16_t hal_brx_default_vrid(hal_brx_backend *backend);

// Texts of SDK addresses (out: at least 48 bytes; "null" without an address).
void hw_ip_addr_to_str(const kq_ip_addr_t *addr, char *out);
void hw_ip_prefix_to_str(const kq_ip_prefix_t *prefix, char *out);

} // extern "C"

static_assert(sizeof(hal_brx_l3_intf_t) == 72 && offsetof(hal_brx_l3_intf_t, attr) == 28);
static_assert(sizeof(hal_brx_l3_neigh_t) == 48 && offsetof(hal_brx_l3_neigh_t, rif) == 46);

extern "C" {

// Kernel routing table of the default virtual router (0 when unknown).
uint32_t hal_brx_default_tableid(struct hal_brx_backend *backend);

} // extern "C"
