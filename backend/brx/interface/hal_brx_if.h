// Interfaces (INTERFACE) module (HAL_BRX_MODULE_INTERFACE): the backend's
// interface record, the vport records hanging off it, and the
// programmed-VLAN bitmap that the SDK membership wrappers keep in step with
// what the SDK holds.
#pragma once

#include <cstdint>

#include <hal_if.h>
#include <hash_table.h>
#include <zof.h>

#include "core/hal_brx_module.h"
#include "hal_brx_vlan_util.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_if;

// Operations block of the INTERFACE module: the chip hooks, then two slots a
// chip may fill to replace the default backup-next-hop MAC handling (empty
// except on corvane_a1).
struct hal_brx_if_module_ops {
    hal_brx_module_chip_ops chip; // slots 0..4
    // Slot 5: moves (set 1) or returns (set 0) the interface's MACs to/from
    // the backup layer-2 next-hop group; 1 done.
    uint8_t (*bkup_nh_mac_process)(struct hal_brx_backend *backend, struct hal_brx_if *ifp, uint32_t l2_nhg_id,
                                   uint8_t set);
    // Slot 6: clears the interface's MACs from the backup group; 1 done.
    uint8_t (*bkup_nh_mac_clear)(struct hal_brx_backend *backend, struct hal_brx_if *ifp, uint32_t l2_nhg_id);
};

// One port's slot of e2i_tbl[external VLAN], or one slot of an inner table:
// the internal VLAN and the interface.
struct hal_brx_e2i_slot {
    uint32_t int_vlan; // HAL_BRX_VLAN_NONE: none
    uint32_t unused;
    struct hal_brx_if *ifp;
};
// One port's entry of e2i_tbl[external VLAN]: the interface without inner
// VLAN (def), and the QinQ interfaces of (port, external VLAN) by inner VLAN.
struct hal_brx_e2i_entry {
    struct hal_brx_e2i_slot def;
    struct hal_brx_e2i_slot *inner_tbl; // HAL_BRX_VLAN_SLOTS slots, or NULL
};
// One port's slot of i2e_tbl[internal VLAN].
struct hal_brx_i2e_entry {
    uint32_t ext_vlan;   // HAL_BRX_VLAN_NONE: none
    uint32_t inner_vlan; // HAL_BRX_VLAN_NONE: none
    struct hal_brx_if *ifp;
};

// Data block of the INTERFACE module ("if_mdata"), made in pass 1.  Both VLAN
// tables have HAL_BRX_VLAN_SLOTS pointers, each NULL or an array of num_ports
// slots made on first use; arrays and inner tables stay until the module goes.
struct hal_brx_if_mdata {
    struct hal_brx_e2i_entry **e2i_tbl;
    struct hal_brx_i2e_entry **i2e_tbl;
    hash_table_t *if_ht;            // "Backend Interface Table": records by 24-byte key (owns them)
    hash_table_t *vport_ht;         // "Backend VPort Table": vports by vport lid
    hash_table_t *vport_pending_ht; // "Backend VPort Pending Table"
    hash_table_t *if_pending_ht;    // "Backend Interface Pending Table"
    uint32_t num_ports;             // slots of every per-VLAN array (the port count at pass 1)
};

HAL_BRX_MODULE_DECLARE(if, if, hal_brx_if_module_ops, hal_brx_if_mdata);

// Largest VLAN number the programmed-VLAN bitmap holds (the dummy VLANs end
// there).
#define HAL_BRX_IF_PGM_VID_BMP_BITS 8999

// No vFID bound (programmed_vfid).
#define HAL_BRX_VFID_NONE 0xffffu
// Vport ids of the SDK carry this bit.
#define HAL_BRX_VPORT_LID_BIT 0x20000000u
// pending_flags: the vport's bridge unbind could not be done yet.
#define HAL_BRX_VPORT_PENDING_BRIDGE_UNBIND 0x1u

// One SDK vport of an interface: the SDK's logical port for one (port or
// LAG, VLAN) pair.
struct hal_brx_if_vport_entry {
    uint32_t vport_lid;       // SDK vport id; 0 while the vport is not in the SDK
    uint32_t lid;             // lid of the interface's port or LAG
    uint16_t vlan;            // VLAN the SDK vport is made for (external VLAN on the wire)
    uint32_t egress_tag_mode; // SDK member tag mode, 0 tagged
    uint16_t int_vid;         // VLAN by which the interface finds the vport
    uint16_t programmed_vfid; // vFID the vport is bound to, HAL_BRX_VFID_NONE for none
    uint32_t bridge_id;       // the interface's bridge when the vport was made
    uint8_t adopted;          // found already in the SDK on the port's PVID: never unset, counted or given counters
    uint16_t pending_flags;   // HAL_BRX_VPORT_PENDING_*
};

// ifp_flags
#define HAL_BRX_IFP_FLAG_DT_INTF 0x1u // decapsulation interface set up
#define HAL_BRX_IFP_FLAG_AR_RIF 0x2u  // the adaptive-routing (vport-based) router interface was made
#define HAL_BRX_IFP_FLAG_MOVE_UNFINISHED 0x4u  // the last membership call failed: the chip may lag the record
#define HAL_BRX_IFP_FLAG_STATE_OWED 0x8u  // the chip refused the last forwarding state of the membership

// The backend's record of one interface of the daemon ("ifp").
struct hal_brx_if {
    struct hal_if hal_if;                  // the daemon's interface, kept current by membership programming
    hash_table_t *ext_vlan_vport_ht;       // vports for VLANs outside the internal and dummy ranges, by int_vid
    struct hal_brx_if_vport_entry *default_vport; // the vport for an internal, dummy or reserved routed-port VLAN
    uint32_t lid;                          // SDK lid of the port or of the bond's LAG; 0 none
    uint16_t l3_vlan;                      // internal VLAN used for routing, 0 none
    uint16_t bridge_vlan;                  // the interface's (internal) VLAN in its bridge, 0 none
    uint16_t l3_intf_id;                   // SDK router interface id; the invalid id when none
    struct {
        uint16_t int_vid;                  // internal VLAN last programmed
        uint16_t pvid;                     // PVID last programmed
        struct hal_brx_bmp vid_bmp;        // VLANs programmed on the interface, made on demand
    } pgm;
    hash_table_t *isolate_ports;
    uint8_t swid;
    // Port security of a port's record (hal_brx_port_security.h).
    hash_table_t *ps_mac_ht;               // MACs admitted or configured, by MAC; NULL none
    uint32_t ps_mac_limit;                 // most entries in ps_mac_ht; 512 at creation
    uint32_t ps_enabled;
    uint32_t ps_sticky_mac;                // learned MACs kept in the port's sticky file
    uint32_t ps_violation_mode;            // 0 shutdown, 1 restrict, other: no action
    uint32_t ps_violation_timeout;         // seconds
    uint32_t ps_violation_active;          // minutes left of a violation, 0 none
    uint32_t ps_sticky_age_limit;          // violation-timer ticks
    uint32_t ps_sticky_aging;
    uint32_t ps_violation_count;           // since port security was last switched off
    uint32_t mac_user_db_state;
    hash_table_t *mac_user_db;
    uint8_t ar_enabled;
    uint32_t ar_link_util_thresh;
    uint32_t prev_bridge_id;
    uint32_t ifp_flags;                    // HAL_BRX_IFP_FLAG_*
    uint32_t ecmp_pruned_count;
};
typedef struct hal_brx_if hal_brx_if_t;

// Programmed-VLAN bitmap.  The bitmap is made by need_create; until then get
// answers false and set/unset do nothing.  VLANs go up to
// HAL_BRX_IF_PGM_VID_BMP_BITS; a larger one is ignored (get: false).
uint8_t *hal_brx_ifp_pgm_vid_bmp_need_create(struct hal_brx_backend *backend, hal_brx_if_t *ifp);
void hal_brx_ifp_pgm_vid_bmp_need_destroy(struct hal_brx_backend *backend, hal_brx_if_t *ifp);
bool hal_brx_ifp_pgm_vid_bmp_get(const hal_brx_if_t *ifp, uint32_t vlan);
void hal_brx_ifp_pgm_vid_bmp_set(hal_brx_if_t *ifp, uint32_t vlan);
void hal_brx_ifp_pgm_vid_bmp_unset(hal_brx_if_t *ifp, uint32_t vlan);
bool hal_brx_ifp_pgm_vid_bmp_exists(const hal_brx_if_t *ifp);

// Text of the interface key for log lines (buf: 256 bytes); returns buf.
char *hal_brx_if_key_to_str(const struct hal_if_key *key, char *buf, uint32_t len);
// External (outer) VLAN of a port or bond key, 0 for other keys.
uint32_t hal_brx_if_key_ext_vlan(struct hal_brx_backend *backend, const struct hal_if_key *key);

// Vports of an interface.
// Internal and dummy VLANs have their vport in the interface's default slot;
// every other VLAN in its external-VLAN table.
inline bool hal_brx_ifp_vport_in_default_slot(uint32_t vlan)
{
    return hal_brx_vlan_is_internal(vlan) || hal_brx_vlan_is_dummy(vlan);
}
// The interface's vport for a VLAN, from where it is filed; only when the
// vport's internal VLAN is the VLAN asked for.
struct hal_brx_if_vport_entry *hal_brx_ifp_vport_find_by_vid(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                                             uint16_t vlan);
// The vport's SDK id, 0 without a vport.
uint32_t hal_brx_ifp_vport_oper_lid_get(struct hal_brx_backend *backend, hal_brx_if_t *ifp,
                                        struct hal_brx_if_vport_entry *vport, uint16_t vlan);
// The vport with that SDK id, NULL when none.
struct hal_brx_if_vport_entry *hal_brx_vport_find_by_vport_lid(struct hal_brx_backend *backend, uint32_t vport_lid);
// Marks the vport's bridge unbind pending; the vport or NULL.
struct hal_brx_if_vport_entry *hal_brx_vport_bridge_unbind_pending(struct hal_brx_backend *backend,
                                                                   uint32_t vport_lid);

// Fills a RIF description for the interface: vrid of its table; with a
// vport kind 7 (AR byte set) or 2 and the vport's SDK id; without one, for a
// port or dummy l3 VLAN, kind 1 on the interface's lid.  0 otherwise (logged
// when the table has no vrid).
struct hal_brx_l3_intf_t;

// ---- records and the VLAN tables ----------------------------------------

// Walk callback: (record, context) -> 0 go on, 1 have the walk remove the
// record from the table (the callback takes it over), 2 stop.
typedef int (*hal_brx_ifp_walk_fn)(hal_brx_if_t *ifp, void *ctx);

// External VLAN and inner VLAN of an internal VLAN on an interface.
struct hal_brx_vlan_pair {
    uint32_t ext_vlan;   // HAL_BRX_VLAN_NONE: none
    uint32_t inner_vlan; // HAL_BRX_VLAN_NONE: none
};

} // extern "C"

namespace hal_brx {

// Vports by SDK id ("Backend VPort Table"): a vport with a non-zero SDK id is
// entered when the SDK vport is made and removed when it is deleted.
void vport_table_add(hal_brx_if_vport_entry *vport);
// Makes the table with its bucket count when missing (the module's pass 1).
hash_table_t *vport_table_create(uint32_t buckets);
void vport_table_del(hal_brx_if_vport_entry *vport);

} // namespace hal_brx
