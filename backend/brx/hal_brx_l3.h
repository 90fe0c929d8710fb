// Layer 3 (L3) module (HAL_BRX_MODULE_L3).
#pragma once

#include <hal_if.h>
#include <kq_api_router.h>

#include "hal_brx_module.h"

#define HAL_BRX_AR_PROFILE_NAME_LEN 32

extern "C" {

struct hal_brx_l3_module_data {
    uint8_t ar_capable;            // adaptive routing, set by the chip hook
    const char *ar_profile_name;
    uint8_t ar_cvnx;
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

// The SDK's RIF id that stands for no RIF (from the resource defaults).
kq_router_interface_t hal_brx_rif_invalid_id(void);

// The RIF tables of the layer-3 module.
void hal_brx_l3_intf_param_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t cmd,
                               const hal_brx_l3_intf_t *l3_intf, const struct hal_if_key *key);
void hal_brx_l3_intf_param_unset(hal_brx_backend *backend, kq_router_interface_t rif);
void hal_brx_l3_intf_del_pending_set(hal_brx_backend *backend, kq_router_interface_t rif);

// Logs the neighbour: with mask 0 as an error line, else as a debug line
// while that bit of hal_brx_logging is set.
void hal_brx_l3_neigh_t_print(const hal_brx_l3_neigh_t *neigh, uint32_t vrid, uint64_t mask);

// RIF life cycle.
// Zeroes the description and sets the invalid RIF id, the default vrid,
// MTU 1522 and the representative device's base MAC.
void hal_brx_l3_intf_t_init(hal_brx_backend *backend, hal_brx_l3_intf_t *l3_intf);
// Creates the RIF (the description's id is the invalid one) or updates it;
// writes the RIF id into the description.  mtu 0 keeps the stored one.  1/0.
uint8_t hal_brx_l3_intf_create_update(hal_brx_backend *backend, uint32_t bridge_id, hal_brx_l3_intf_t *l3_intf,
                                      uint32_t fwd_state, uint32_t mtu, const uint8_t *mac, struct hal_if_key key,
                                      uint32_t if_flags, uint8_t flag);
// Deletes the RIF of the description; 1 also when it is left pending a
// deferred delete.  1/0.
uint8_t hal_brx_l3_intf_delete(hal_brx_backend *backend, uint32_t bridge_id, hal_brx_l3_intf_t *l3_intf);
// A RIF waiting for a deferred delete: its entry, or NULL.
struct hal_brx_l3_intf_pending;
struct hal_brx_l3_intf_pending *hal_brx_l3_intf_del_pending_get(hal_brx_backend *backend, kq_router_interface_t rif);
// Processes the RIFs waiting for a deferred delete before a route resync.
void hal_brx_routes_pre_sync(hal_brx_backend *backend);

// Virtual routers.
uint8_t hal_brx_get_vrid(hal_brx_backend *backend, uint32_t table_id, uint16_t *vrid);
uint16_t hal_brx_default_vrid(hal_brx_backend *backend);

// Router MACs of a RIF.
void hal_brx_router_mac_install(hal_brx_backend *backend, const uint8_t *mac, uint32_t bridge_id, uint16_t vlan,
                                kq_router_interface_t rif, uint8_t flag1, uint8_t flag2);
void hal_brx_router_mac_uninstall(hal_brx_backend *backend, const uint8_t *mac, uint32_t bridge_id, uint16_t vlan,
                                  kq_router_interface_t rif);

// A DVNI RIF whose delete the SDK refused, kept for a later retry.
void hal_brx_add_dvni_rif_fid_pending(hal_brx_backend *backend, uint16_t vfid, kq_router_interface_t rif,
                                      uint16_t vrid, const uint8_t *mac);

// Texts of SDK addresses (out: at least 48 bytes; "null" without an address).
void hw_ip_addr_to_str(const kq_ip_addr_t *addr, char *out);
void hw_ip_prefix_to_str(const kq_ip_prefix_t *prefix, char *out);

} // extern "C"

static_assert(sizeof(hal_brx_l3_intf_t) == 72 && offsetof(hal_brx_l3_intf_t, attr) == 28);
static_assert(sizeof(hal_brx_l3_neigh_t) == 48 && offsetof(hal_brx_l3_neigh_t, rif) == 46);
