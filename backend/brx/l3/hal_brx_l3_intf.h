// Router interfaces (RIFs): their descriptions, create / update / delete,
// the tables of the RIFs this backend made (live and pending delete, by id
// and by parameters), the shared attribute blocks, the retry of a delete
// the SDK refused while the RIF was in use, forwarding state, router MACs,
// the virtual MACs of an interface, and downstream-VNI RIFs.
#pragma once

#include "hal_brx_l3.h"
#include "core/hal_brx_status.h"

#include <cstdint>
#include <hal_if.h>

extern "C" {

bool hal_brx_l3_intf_del_pending_for_vlan(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);

// The RIF tables of the layer-3 module.
void hal_brx_l3_intf_param_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t cmd,
                               const hal_brx_l3_intf_t *l3_intf, const struct hal_if_key *key);
void hal_brx_l3_intf_param_unset(hal_brx_backend *backend, kq_router_interface_t rif);
void hal_brx_l3_intf_del_pending_set(hal_brx_backend *backend, kq_router_interface_t rif);

// RIF life cycle.
// Zeroes the description and sets the invalid RIF id, the default vrid,
// MTU 1522 and the representative device's base MAC.
void hal_brx_l3_intf_t_init(hal_brx_backend *backend, hal_brx_l3_intf_t *l3_intf);
// Creates the RIF (the description's id is the invalid one) or updates it;
// writes the RIF id into the description.  mtu 0 keeps the stored one.  1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_intf_create_update(hal_brx_backend *backend, uint32_t bridge_id, hal_brx_l3_intf_t *l3_intf,
                                      uint32_t fwd_state, uint32_t mtu, const uint8_t *mac, struct hal_if_key key,
                                      uint32_t if_flags, uint8_t flag);
// Deletes the RIF of the description; 1 also when it is left pending a
// deferred delete.  1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_intf_delete(hal_brx_backend *backend, uint32_t bridge_id, hal_brx_l3_intf_t *l3_intf);
// The chip holds RIF rif, made by this module (a creation that failed past
// the RIF itself, its ACL group bind refused, leaves it standing).
bool hal_brx_l3_intf_stands(hal_brx_backend *backend, kq_router_interface_t rif);
// A RIF waiting for a deferred delete: its entry, or NULL.
hal_brx_rif_entry *hal_brx_l3_intf_del_pending_get(hal_brx_backend *backend, kq_router_interface_t rif);
void hal_brx_l3_intf_foreach(hal_brx_backend *backend, hal_brx_l3_intf_walk_fn fn, void *ctx);
// Shared attribute blocks of RIFs (reference counted; no SDK call).
hal_brx_l3_intf_attr_entry *hal_brx_l3_intf_attr_alloc(const kq_interface_attributes_t *attr);
hal_brx_l3_intf_attr_entry *hal_brx_l3_intf_attr_find(const kq_interface_attributes_t *attr);
void hal_brx_l3_intf_attr_put(hal_brx_l3_intf_attr_entry *entry);
void hal_brx_l3_intf_attr_free(hal_brx_l3_intf_attr_entry *entry);

// Router MACs of a RIF.
// 1 also for the all-zero MAC (nothing installed) and a group MAC (refused
// with an error line); up to six attempts while the SDK's table is full,
// each after evicting learned MACs of the bridge VLAN (evict, doubling).
HAL_BRX_NODISCARD uint8_t hal_brx_router_mac_install(hal_brx_backend *backend, const uint8_t *mac, uint32_t bridge_id, uint16_t vlan,
                                   kq_router_interface_t rif, uint32_t evict, uint8_t skip_if_present);
struct hal_brx_router_mac_entry *hal_brx_router_mac_find(hal_brx_backend *backend, const uint8_t *mac, uint32_t vlan,
                                                         uint32_t bridge_id);
void hal_brx_router_mac_uninstall(hal_brx_backend *backend, const uint8_t *mac, uint32_t bridge_id, uint16_t vlan,
                                  kq_router_interface_t rif);

// A DVNI RIF whose delete the SDK refused, kept for a later retry.
void hal_brx_add_dvni_rif_fid_pending(hal_brx_backend *backend, uint16_t vfid, kq_router_interface_t rif,
                                      uint16_t vrid, const uint8_t *mac);

} // extern "C"
