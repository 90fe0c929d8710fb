// Group binding: one SDK ACL group per direction, bound to every port and
// bond (ingress, egress) or router interface (RIF directions) before it
// holds ACLs, filled with the owners' ACL lists in owner order; the deny swap
// of the ingress group; and the port, bond and RIF events that keep every
// interface bound.
#pragma once

#include "hal_brx_acl.h"
#include "core/hal_brx_status.h"

#include <cstdint>
#include <cstdio>
#include <hal_acl.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>

extern "C" {

// Appends an id (capacity 32 at first, doubled when full).
void hal_brx_acl_id_list_push(hal_brx_acl_id_list *list, uint32_t id);
void hal_brx_acl_id_list_free(hal_brx_acl_id_list *list);

HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_bond_event(hal_brx_backend *backend, const hal_if_key *bond, uint8_t bind);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_bond_member_event(hal_brx_backend *backend, const hal_if_key *bond, const hal_if_key *member,
                                          uint8_t added);

HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_binding_set(hal_brx_backend *backend, uint32_t direction, uint32_t owner,
                                      hal_brx_acl_id_list *list);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_binding_unset(hal_brx_backend *backend, uint32_t direction, uint32_t owner,
                                        hal_brx_acl_id_list *list);
// Points the direction's owner at list again without writing the group: an
// owner whose emptying write the chip refused still has its ACLs there, and
// the group's next write keeps them.
void hal_brx_acl_group_binding_keep(hal_brx_backend *backend, uint32_t direction, uint32_t owner,
                                    hal_brx_acl_id_list *list);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_binding_set_all(hal_brx_backend *backend, uint32_t direction);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_binding_unset_all(hal_brx_backend *backend, uint32_t direction);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_id_list_consolidate(hal_brx_backend *backend, uint32_t direction);
// Consolidates again every direction whose group write, binding or
// unbinding the chip refused; 0 when it refuses one again (it stays
// marked).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_binding_resync(hal_brx_backend *backend);
// 1 while a direction waits for such a write.
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_binding_stale(hal_brx_backend *backend);
void hal_brx_acl_group_binding_deny_set(hal_brx_backend *backend);
void hal_brx_acl_group_binding_deny_unset(hal_brx_backend *backend);
// 0 when the chip refused a direction's bind or unbind of the bond's LAG.
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_binding_bond(hal_brx_backend *backend, const hal_if_key *bond, uint8_t bind);
// 0 when the chip refused a direction's unbind (joining) or bind (leaving).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_binding_bond_member(hal_brx_backend *backend, const hal_if_key *bond,
                                              const hal_if_key *member, uint8_t added);
// Binds (1) or unbinds (0) a router interface to the bound RIF groups, each
// direction tried; 0 when the chip refused one (logged; a refused bind stays
// to bind, by hal_brx_acl_rif_bind_refused_retry or the bring-up's last pass).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_rif_event(hal_brx_backend *backend, uint16_t rif, uint8_t bind);
// Records a router interface that stands unbound from the bound RIF groups
// (its delete refused after the unbind, or never bound): a delete sent again
// does not unbind it again, an add sent instead binds it.
void hal_brx_acl_rif_unbound_note(hal_brx_backend *backend, uint16_t rif);
// Binds (1) or unbinds (0) the port to the port groups that hold ACLs (an
// unbind is tried also where a group's count cannot be read); 0 when the
// count of a group to bind cannot be read or the chip refuses a bind or
// unbind (logged; the other direction is still done).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_bind_port(hal_brx_backend *backend, hal_brx_port_info_entry *port, uint8_t bind);
// Unbinds what earlier take-overs owe; 0 when the chip refuses one again
// (it stays owed).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_owed_unbinds_retry(void);
// Unbinds a port a bring-up takes out of service from the port groups the
// record says bound, as its release at an end would; 0 when the chip
// refuses an unbind (logged; the other direction is still done, and the
// refused one is owed: the next take-over, or the ACL module's next
// re-initialisation or end, unbinds it first).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_unbind_port_taken_over(hal_brx_backend *backend,
                                                                  const hal_brx_port_info_entry *port);
// Re-initialisation (1) binds every mapped port, de-initialisation (0)
// unbinds every releasing one, then the bonds; 0 when any of them could not
// be bound or unbound (the others still are).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_port_map(hal_brx_backend *backend, uint8_t bind);
void hal_brx_acl_group_binding_init(hal_brx_backend *backend);
// A bring-up again: the ports it put in service and the bonds are bound to
// every port group the record says bound, as they were before the end; 0
// when the chip refused one (logged; the retried bring-up binds the rest).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_group_binding_restore(hal_brx_backend *backend);
// Binds the router interfaces whose bind to a bound RIF group the chip
// refused; 0 when it refuses one again (logged; it stays to bind).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_rif_bind_refused_retry(hal_brx_backend *backend);
// The same for one router interface (nothing to do: 1, no call).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_rif_bind_refused_retry_one(hal_brx_backend *backend, uint16_t rif);

} // extern "C"
