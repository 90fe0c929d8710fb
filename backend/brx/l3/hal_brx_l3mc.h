// Layer-3 multicast (L3MC) module (HAL_BRX_MODULE_L3MC): the daemon's IP
// multicast routes as SDK multicast routes egressing through shared
// multicast containers, the activity poll, the unknown-multicast trap and
// the VXLAN termination routes of underlay tunnels.
#pragma once

#include <hal_if.h>
#include "core/hal_brx_status.h"
#include <hal_mroute.h>
#include <hash_table.h>
#include <kq_api_mc.h>
#include <zof.h>

#include "core/hal_brx_module.h"

extern "C" {

struct hal_brx_mc_container;

// Flags of the backend data of an mroute.
#define HAL_BRX_MROUTE_HW_INSTALLED 0x2u
#define HAL_BRX_MROUTE_NVE 0x4u  // an underlay tunnel next hop went into its container

// Hung on an installed mroute.
struct hal_brx_mroute_backend_data {
    uint32_t flags;
    uint16_t ingress_rif;  // the RIF the route was added with: the key of its delete
    struct hal_brx_mc_container *container;  // the reference the route holds (NULL: none)
};

// One underlay multicast tunnel: four words of the overlay's description
// (the fourth the underlay group, IPv4 in network byte order), then its
// tunnel id.
struct hal_brx_l3mc_ul_mcast_tid_entry {
    uint32_t key[4];
    uint32_t tunnel_id;
};

struct hal_brx_l3mc_module_data {
    uint32_t max_mroutes;
    hash_table_t *ul_mcast_tid_ht;  // "Backend L3MC Underlay mcast tunnel id table"
};

HAL_BRX_MODULE_DECLARE(l3mc, l3mc, hal_brx_module_chip_ops, hal_brx_l3mc_module_data);

// What one SDK multicast route call is made from; the container stays here.
struct hal_brx_l3mc_hw_mroute {
    kq_mc_route_key_t key;
    uint32_t vrid;  // a policy table's number is its router id: never narrowed
    kq_mc_route_attributes_t attr;
    kq_mc_route_data_t data;
    struct hal_brx_mc_container *container;  // a new reference taken by the build, or the held one
};

// Slots.
HAL_BRX_NODISCARD uint8_t hal_brx_l3mc_add_defaults(hal_brx_backend *handle);
HAL_BRX_NODISCARD bool hal_brx_l3mc_group_add(hal_brx_backend *handle, struct hal_mroute *mroute);
HAL_BRX_NODISCARD bool hal_brx_l3mc_group_del(hal_brx_backend *handle, struct hal_mroute *mroute);
HAL_BRX_NODISCARD bool hal_brx_l3mc_group_update(hal_brx_backend *handle, void *unused, struct hal_mroute *mroute,
                               const struct hal_if_key *prev_iif, uint8_t add_allowed, uint8_t *deferred);
HAL_BRX_NODISCARD bool hal_brx_l3mc_update_port_add(hal_brx_backend *handle, struct hal_mroute *mroute, const struct hal_if_key *port,
                                  void *unused, uint8_t *deferred);
HAL_BRX_NODISCARD bool hal_brx_l3mc_update_port_del(hal_brx_backend *handle, struct hal_mroute *mroute, const struct hal_if_key *port,
                                  uint8_t add_allowed, uint8_t *deferred);
void hal_brx_l3mc_br_update(hal_brx_backend *handle);
void hal_brx_l3mc_dump(hal_brx_backend *handle, zof_out *out, struct hal_mroute *mroute);
void hal_brx_mroute_stats_dump(hal_brx_backend *handle);
void hal_brx_l3mc_port_dump(hal_brx_backend *handle, zof_out *out, struct hal_mroute *mroute,
                            const struct hal_if_key *port);
void hal_brx_l3mc_backend_dump(hal_brx_backend *handle, zof_out *out);
uint32_t hal_brx_l3mc_max_get(hal_brx_backend *handle);
void hal_brx_mroute_hit_bits_poll(hal_brx_backend *handle);
void hal_brx_mroute_unknown_ipmc_enable(hal_brx_backend *handle, uint8_t enable, uint32_t table_id);
void hal_brx_ipmc_stats_enable(hal_brx_backend *handle);
uint8_t hal_brx_get_l3mc_processed_underlay_mcast_tunnel_capability(void);
bool hal_brx_l3mc_is_nve(hal_brx_backend *handle, void *unused, struct hal_mroute *mroute);

// For other modules.
uint8_t hal_brx_l3mc_feature_supported(void);
bool hal_brx_l3mc_is_hw_installed(const struct hal_mroute *mroute);
// Whether the route can be forwarded in hardware at all.
HAL_BRX_NODISCARD bool hal_brx_l3mc_do_hw_install(hal_brx_backend *backend, struct hal_mroute *mroute);
// Builds the SDK route for the access command (1 add, 2 change, 3 delete, 17 read).
HAL_BRX_NODISCARD bool hal_mroute_new_hw_mroute_get(hal_brx_backend *backend, struct hal_mroute *mroute, hal_brx_l3mc_hw_mroute *hw,
                                  uint32_t cmd);
// Programs the route with the command and settles its container references.
HAL_BRX_NODISCARD bool hal_brx_l3mc_group_change(hal_brx_backend *backend, struct hal_mroute *mroute, uint32_t cmd,
                               uint16_t *ingress_rif);
// Uninstalls the VXLAN termination mroutes of an underlay tunnel that goes away.
HAL_BRX_NODISCARD bool hal_brx_l3mc_del_from_tunnel_unset(hal_brx_backend *backend, uint32_t tunnel_id);
// The mroute maximum the route limits report.
uint32_t hal_brx_l3mc_route_max_get(hal_brx_backend *backend);
void hal_brx_l3mc_ul_mcast_tid_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                  uint64_t *total);

uint8_t hal_brx_l3mc_feature_supported(void);

uint32_t hal_brx_l3mc_route_max_get(hal_brx_backend *backend);

} // extern "C"
