// SDK vports of interface records: creation (with adoption of a vport the
// SDK already has), deletion, and the deletions the SDK refused while the
// vport was still in use, parked until they can be retried.
#pragma once

#include <cstdint>

#include <kq_api.h>

#include "hal_brx_if.h"
#include "core/hal_brx_status.h"

extern "C" {

// pending_flags bit 1: the SDK vport of a parked deletion is deleted.
#define HAL_BRX_VPORT_PENDING_SDK_DELETED 0x2u

// The interfaces of one lid with parked vport deletions ("Backend Interface
// Pending Table", by lid).
struct hal_brx_if_pending_entry {
    hash_table_t *pending_vports; // hal_brx_if_vport_pending_entry by vport lid
    uint32_t lid;                 // the interface's port or LAG lid
    uint8_t swid;
};

// One parked vport deletion ("Backend VPort Pending Table", by vport lid,
// and in its owner's pending_vports).
struct hal_brx_if_vport_pending_entry {
    struct hal_brx_if_pending_entry *owner;
    uint32_t vport_lid;
    uint16_t int_vid;
    uint16_t ext_vid;
    uint32_t bridge_id;
    uint16_t pending_vfid;
    uint16_t pending_flags; // HAL_BRX_VPORT_PENDING_*
    hal_if_key if_key;      // the interface that parked it, for its log lines
};

// How a parked deletion is finished.
#define HAL_BRX_VPORT_PENDING_DONE_RETRY 0u    // deleted by a retry
#define HAL_BRX_VPORT_PENDING_DONE_TAKEOVER 1u // the vport is in use again
#define HAL_BRX_VPORT_PENDING_DONE_PRESYNC 2u  // deleted by the pre-sync walk (which removes the entry)

// Vport table of a record (vports of VLANs outside the internal and dummy
// ranges): made when missing; freed only when empty.
void hal_brx_ifp_ext_vlan_vport_ht_need_create(struct hal_brx_backend *backend, hal_brx_if_t *ifp);
void hal_brx_ifp_ext_vlan_vport_ht_need_destroy(struct hal_brx_backend *backend, hal_brx_if_t *ifp);

// The interface's vport for internal VLAN int_vid, made (and put in the SDK
// unless the VLAN is a port or dummy VLAN, or the port is a LAG member) when
// missing; vlan 0 means int_vid.  NULL when the SDK refuses it.
struct hal_brx_if_vport_entry *hal_brx_ifp_vport_find_create(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                             uint16_t int_vid, uint16_t vlan, uint32_t tag_mode,
                                                             uint32_t lid_flags);
// Puts the vport in the SDK (nothing for a LAG member or a vport already
// there); the SDK status, 0 also when nothing was to do.
HAL_BRX_NODISCARD kq_status_t __hal_brx_ifp_vport_set(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                    struct hal_brx_if_vport_entry *vport, uint32_t lid_flags);
// Deletes the vport from the SDK; a deletion refused as still in use is parked.
void __hal_brx_ifp_vport_unset(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t bridge_id,
                               struct hal_brx_if_vport_entry *vport);

// Parked deletions.
struct hal_brx_if_vport_pending_entry *hal_brx_ifp_vport_del_pending_find(struct hal_brx_backend *backend,
                                                                          uint32_t vport_lid);
struct hal_brx_if_vport_pending_entry *hal_brx_ifp_vport_del_pending_find_create(struct hal_brx_backend *backend,
                                                                                 hal_brx_if_t *ifp,
                                                                                 struct hal_brx_if_vport_entry *vport);
void hal_brx_ifp_vport_del_pending_destroy(struct hal_brx_backend *backend,
                                           struct hal_brx_if_vport_pending_entry *pending, uint32_t mode);
// The pending interface entry of a lid, NULL when it has no parked deletion.
struct hal_brx_if_pending_entry *hal_brx_ifp_del_pending_for_vports(struct hal_brx_backend *backend, uint32_t lid);
// Retries one parked deletion (after the router interface that held it went).
void hal_brx_ifp_vport_del_pending_try_del(struct hal_brx_backend *backend, uint32_t vport_lid);
// True while a parked deletion of the bridge whose internal or external VLAN
// is vlan still waits for its SDK delete: the VLAN must stay allocated.
bool hal_brx_ifp_vport_del_pending_for_vlan(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
// Retries every parked deletion; true when none is left.
HAL_BRX_NODISCARD bool hal_brx_bridges_pre_sync(struct hal_brx_backend *backend);

// Unprograms the vport, takes it off the interface and frees it.
void hal_brx_ifp_vport_destroy(struct hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t bridge_id,
                               struct hal_brx_if_vport_entry *vport, uint8_t keep_in_table);

} // extern "C"
