// Bonds (BOND) module (HAL_BRX_MODULE_BOND): the daemon's link aggregations,
// each realised as one SDK LAG.  The module keeps a record per bond, the
// entries of its member ports, the pool of bond ids and three tables (by bond
// id, by LAG lid and by interface key).
#pragma once

#include <cstdint>

#include <hal_if.h>
#include <kq_api_vlan_frame_types.h>
#include <hash_table.h>
#include <zof.h>

#include "core/hal_brx_module.h"
#include "interface/hal_brx_if_membership.h"
#include "port/hal_brx_port_info.h"
#include "interface/hal_brx_vlan_util.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_if;

// Data block of the BOND module, made at its first pass 1.
struct hal_brx_bond_module_data {
    uint32_t max_bonds;        // the SDK's default number of LAGs
    uint32_t max_members;      // the SDK's default number of ports per LAG
    struct hal_brx_bmp id_pool; // bit i set: bond id i is free
    hash_table_t *info_ht;     // "Backend Bond Info Table": bond records by bond id (owns them)
    hash_table_t *lag_ht;      // "Backend Bond Lag Info Table": the same records by LAG lid
    hash_table_t *if_ht;       // "Backend Bond IF Table": bond interface records by key (indexes them)
};

HAL_BRX_MODULE_DECLARE(bond, bond, hal_brx_module_chip_ops, hal_brx_bond_module_data);

// Port record flags the bond code keeps (bit 0 is HAL_BRX_PORT_FLAG_BOND_MEMBER).
#define HAL_BRX_PORT_FLAG_READY 0x2u // collecting and distributing

// Member entry flags.
#define HAL_BRX_BOND_MEMBER_INDIVIDUAL 0x1u // not aggregated in the LAG
// Aggregated, but still bound to the ACL port groups on its own: the chip
// refused the unbind as it joined (the add sent again gives them up).
#define HAL_BRX_BOND_MEMBER_ACL_BOUND 0x2u
// Out of the LAG, but not yet bound to the ACL port groups on its own (nor
// told to the mirror sessions): the chip refused the bind as it left, and
// the leave sent again binds it before it goes on.
#define HAL_BRX_BOND_MEMBER_LEAVING 0x4u

struct hal_brx_bond_info_entry;

// One member port of a bond.
typedef struct hal_brx_bond_member_entry {
    struct hal_brx_bond_info_entry *bond;
    hal_brx_port_info_entry *port;
    uint32_t flags; // HAL_BRX_BOND_MEMBER_*
    // The port's own MAC and MTU when it joined: while a member its interface
    // carries the bond's (each replay of the bond's membership writes them),
    // and a leaving port is a routed port again, with a router interface of
    // its own MAC.
    uint8_t own_mac[6];
    uint32_t own_mtu;
} hal_brx_bond_member_entry;

// One bond (its base interface): the SDK LAG behind it, its members and the
// per-bond settings the port features keep on the LAG.
typedef struct hal_brx_bond_info_entry {
    uint32_t bond_id;
    uint32_t lag_id;                 // SDK lid of the LAG; 0 until it exists
    struct hal_brx_if *ifp;          // the bond's base interface record
    hash_table_t *members;           // member entries by member port lid
    hal_brx_bond_member_entry *rep_member; // first member; NULL without members
    uint8_t is_redirected;
    uint32_t redirect_lag;
    hal_brx_storm_ctrl_attr storm_ctrl[HAL_BRX_PORT_STORM_CTRL_TYPES];
    kq_vlan_frame_types_t accepted_frame_types; // 1: the bond accepts such frames
    char name[20];
} hal_brx_bond_info_entry;

// The record the daemon gets from slot 107 for each bond.
#define HAL_BRX_BOND_HAL_IF_SIZE 1176
typedef struct hal_brx_bond_host_record {
    struct hal_if hal_if;     // copy of the bond interface's
    struct hal_if *members;   // member copies (flags 0x2, and 0x4 when ready)
    uint32_t num_members;     // copies filled
    uint32_t zero;
    char name[17];
    uint8_t pad[7];
} hal_brx_bond_host_record;
static_assert(sizeof(struct hal_if) == HAL_BRX_BOND_HAL_IF_SIZE, "the daemon's interface head");
static_assert(offsetof(hal_brx_bond_host_record, members) == 1176 &&
                  offsetof(hal_brx_bond_host_record, num_members) == 1184 &&
                  offsetof(hal_brx_bond_host_record, name) == 1192 && sizeof(hal_brx_bond_host_record) == 1216,
              "the daemon's bond record");

// ---- records and lookups ----------------------------------------------------

// The bond record of a bond id / LAG lid / bond interface, or NULL.
// Constant time.
hal_brx_bond_info_entry *hal_brx_bond_info_find_by_bond_id(hal_brx_backend *backend, uint32_t bond_id);
hal_brx_bond_info_entry *hal_brx_bond_info_find_by_lag_id(hal_brx_backend *backend, uint32_t lag_id);
hal_brx_bond_info_entry *hal_brx_bond_info_find_by_ifp(hal_brx_backend *backend, const struct hal_brx_if *ifp);
// Indexes the bond of a base interface by the interface's lid (its LAG);
// the record, or NULL (logged) without one.  A record already indexed is a
// broken invariant.
hal_brx_bond_info_entry *hal_brx_bond_info_update_lag_id(hal_brx_backend *backend, struct hal_brx_if *ifp);
// The bond interface record of (bond id, external VLAN) if any, else one
// made when the id is taken in the pool and below the LAG count in force;
// NULL otherwise.
struct hal_brx_if *hal_brx_bond_ifp_find_create(hal_brx_backend *backend, uint32_t bond_id, uint32_t ext_vlan,
                                                uint16_t bridge_vlan, uint16_t l3_vlan);
// Walk over the bond interface records (base_only: bonds only); fn returns
// as a hash-table walk callback does.
typedef int (*hal_brx_bond_ifp_walk_fn)(struct hal_brx_if *ifp, void *ctx);
void hal_brx_bond_ifp_foreach(hal_brx_backend *backend, uint8_t base_only, hal_brx_bond_ifp_walk_fn fn, void *ctx);
// The module's bond interface table, or NULL without the module.
hash_table_t *hal_brx_bond_if_table_get(hal_brx_backend *backend);
// 0 and the LAG lid of hal_port's bond in *lag_lid when the port is a bond
// member whose bond exists; -1 otherwise.
int hal_brx_bond_master_find_by_slave_port(hal_brx_backend *backend, uint32_t hal_port, uint32_t *lag_lid);

// Bond ids: the lowest free one taken (-1 none), one given back.
int32_t hal_brx_bond_id_take(hal_brx_backend *backend);
void hal_brx_bond_id_release(hal_brx_backend *backend, uint32_t bond_id);

// ---- slots: read-only ------------------------------------------------------------

void hal_brx_bond_max_get(hal_brx_backend *backend, uint32_t *max);           // 106
hash_table_t *hal_brx_bond_get_all(hal_brx_backend *backend);                 // 107
bool hal_brx_bond_is_empty(hal_brx_backend *backend, uint32_t bond_id);       // 113
void hal_brx_bond_dump_all(hal_brx_backend *backend, zof_out *out);           // 114
uint8_t hal_brx_bond_backup_nexthop_is_active(hal_brx_backend *backend, const struct hal_if_key *key); // 119
bool hal_brx_bond_is_port_bond_member(hal_brx_backend *backend, uint32_t hal_port); // 121

// ---- slots: create, destroy, peers --------------------------------------------

// ---- slots: members ------------------------------------------------------------

// ---- member services ------------------------------------------------------------

// Calls fn(backend, member port, arg) once per member (no adds or removes
// meanwhile); 0 when the bond has no interface record, else 1.
typedef void (*hal_brx_bond_member_walk_fn)(hal_brx_backend *backend, hal_brx_port_info_entry *member, void *arg);

// ---- warm starts ---------------------------------------------------------------

// The members saved for a warm start.
typedef struct hal_brx_issu_bond_member {
    uint32_t port_lid;
    uint32_t lag_lid;
    uint8_t handled;
} hal_brx_issu_bond_member;
extern hal_brx_issu_bond_member *bond_members;
extern uint32_t num_bond_mem_ports;

// ---- services of other modules the bond code calls -------------------------------

// The bond interface table ("Backend Bond IF Table": bond interface records
// hal_brx_if_t keyed by their hal_if_key), or NULL without a bond module.
struct hash_table *hal_brx_bond_if_table_get(struct hal_brx_backend *backend);
// Services of the bond module the conversions use.
// The bond's interface record for an external VLAN (0: the bond itself), or NULL.
hal_brx_if_t *hal_brx_bond_ifp_get(struct hal_brx_backend *backend, uint32_t bond_id, uint32_t ext_vlan);
// The bond interface key of a LAG lid with an external VLAN; false when no
// bond has the LAG (the plain form logs it).
bool hal_brx_bond_lid_to_if_key(struct hal_brx_backend *backend, uint32_t lid, uint32_t ext_vlan,
                                struct hal_if_key *key);
bool hal_brx_bond_lid_to_if_key_quiet(struct hal_brx_backend *backend, uint32_t lid, uint32_t ext_vlan,
                                      struct hal_if_key *key);
// The bond's name from its bond record, or NULL.
const char *hal_brx_bond_if_key_to_name(struct hal_brx_backend *backend, const hal_brx_if_t *ifp);
// Enters / removes a bond interface record in the bond module's index;
// removal hands the record back (NULL when it was not there).
HAL_BRX_NODISCARD uint8_t hal_brx_bond_ifp_add(struct hal_brx_backend *backend, hal_brx_if_t *ifp);
hal_brx_if_t *hal_brx_bond_ifp_del(struct hal_brx_backend *backend, hal_brx_if_t *ifp);
// Bonds: the bond's sub-interface record, the membership replayed on (or
// removed from) every member port, the bond records of the lag-info table.
hal_brx_if_t *hal_brx_bond_ifp_find_create(struct hal_brx_backend *backend, uint32_t bond_id, uint32_t ext_vlan,
                                           uint16_t bridge_vlan, uint16_t l3_vlan);
void hal_brx_bond_lag_info_walk(struct hal_brx_backend *backend, hal_brx_bond_lag_info_walk_fn fn, void *ctx);
// Bond services the vports use.
bool hal_brx_bond_is_empty(struct hal_brx_backend *backend, uint32_t lag_index);
struct hal_brx_bond_info_entry *hal_brx_bond_info_find_by_lag_id(struct hal_brx_backend *backend, uint32_t lag_id);

} // extern "C"
