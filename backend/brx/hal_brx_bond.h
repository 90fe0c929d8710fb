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

#include "hal_brx_module.h"
#include "hal_brx_port_info.h"
#include "hal_brx_vlan_util.h"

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

struct hal_brx_bond_info_entry;

// One member port of a bond.
typedef struct hal_brx_bond_member_entry {
    struct hal_brx_bond_info_entry *bond;
    hal_brx_port_info_entry *port;
    uint32_t flags; // HAL_BRX_BOND_MEMBER_*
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

// Printers of the module's tables.
void hal_brx_bond_info_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                uint64_t *total);
void hal_brx_bond_ifp_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                               uint64_t *total);

// ---- slots: read-only ------------------------------------------------------------

void hal_brx_bond_max_get(hal_brx_backend *backend, uint32_t *max);           // 106
hash_table_t *hal_brx_bond_get_all(hal_brx_backend *backend);                 // 107
bool hal_brx_bond_is_empty(hal_brx_backend *backend, uint32_t bond_id);       // 113
void hal_brx_bond_dump_all(hal_brx_backend *backend, zof_out *out);           // 114
uint8_t hal_brx_bond_backup_nexthop_is_active(hal_brx_backend *backend, const struct hal_if_key *key); // 119
bool hal_brx_bond_is_port_bond_member(hal_brx_backend *backend, uint32_t hal_port); // 121

// ---- slots: create, destroy, peers --------------------------------------------

uint8_t hal_brx_bond_create(hal_brx_backend *backend, uint32_t *bond_id, int32_t ifindex, uint32_t mtu,
                            const uint8_t *mac, bool with_id, uint32_t member_port); // 108
uint8_t hal_brx_bond_destroy(hal_brx_backend *backend, uint32_t bond_id, void *arg1, void *arg2); // 109
uint8_t hal_brx_bond_peerbond_add(hal_brx_backend *backend, uint32_t bond_id, uint32_t peer_bond_id); // 115
uint8_t hal_brx_bond_peerbond_del(hal_brx_backend *backend, uint32_t bond_id, uint32_t peer_bond_id); // 116
uint8_t hal_brx_bond_single_host_enable(hal_brx_backend *backend, uint32_t bond_id);  // 117
uint8_t hal_brx_bond_single_host_disable(hal_brx_backend *backend, uint32_t bond_id); // 118
// Destroys a LAG; disposition 0 a bond's destruction, 1 the clean-up of a
// left-over LAG.  1 destroyed or acceptably absent.
uint8_t hal_brx_bond_lag_id_destroy(hal_brx_backend *backend, uint8_t swid, uint32_t lag_id, uint32_t disposition);

// ---- slots: members ------------------------------------------------------------

uint8_t hal_brx_bond_member_add(hal_brx_backend *backend, uint32_t bond_id, void *unused, uint32_t hal_port,
                                uint8_t ready, uint8_t individual, void *arg1, void *arg2, void *arg3); // 110
uint8_t hal_brx_bond_member_del(hal_brx_backend *backend, uint32_t bond_id, void *unused, uint32_t hal_port,
                                void *arg1, void *arg2, void *arg3); // 111
uint8_t hal_brx_bond_member_fwd_update(hal_brx_backend *backend, uint32_t bond_id, void *unused, uint32_t hal_port,
                                       uint8_t ready, uint8_t individual, void *arg1, void *arg2, void *arg3); // 112

// ---- member services ------------------------------------------------------------

uint32_t hal_brx_bond_num_members_get(hal_brx_backend *backend, uint32_t bond_id);
// The member entry of a port in the bond of a base interface (*count: the
// bond's member count, 0 without a record), or NULL.
hal_brx_bond_member_entry *hal_brx_bond_member_find(hal_brx_backend *backend, const struct hal_brx_if *bond_ifp,
                                                    const hal_brx_port_info_entry *port, uint32_t *count);
// Calls fn(backend, member port, arg) once per member (no adds or removes
// meanwhile); 0 when the bond has no interface record, else 1.
typedef void (*hal_brx_bond_member_walk_fn)(hal_brx_backend *backend, hal_brx_port_info_entry *member, void *arg);
uint8_t hal_brx_bond_members_walk(hal_brx_backend *backend, uint32_t bond_id, hal_brx_bond_member_walk_fn fn, void *arg);
// Carrier change of a bond member port: 1 handled, 0 not (a port whose
// bond_id is not bond_id is refused).
uint8_t hal_brx_bond_member_carrier_event_handler(hal_brx_backend *backend, int32_t bond_id,
                                                  hal_brx_port_info_entry *port, uint8_t carrier);
uint8_t hal_brx_bond_carrier_event_handler(hal_brx_backend *backend, int32_t bond_id, uint8_t up);
// The bond's storm-control attribute of a type (0 to 2), or NULL.
hal_brx_storm_ctrl_attr *hal_brx_bond_storm_ctrl_attr_get(hal_brx_backend *backend, const struct hal_if_key *key,
                                                          uint32_t type);
// Programs the bond's storm control of a type at the smallest non-zero rate
// its members ask for; 1 with nothing to program.
uint8_t hal_brx_bond_storm_ctrl_set(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t type);

// ---- warm starts ---------------------------------------------------------------

// The members saved for a warm start.
typedef struct hal_brx_issu_bond_member {
    uint32_t port_lid;
    uint32_t lag_lid;
    uint8_t handled;
} hal_brx_issu_bond_member;
extern hal_brx_issu_bond_member *bond_members;
extern uint32_t num_bond_mem_ports;

// Warm start: 1 when lid was a bond member saved before the restart (the
// saved LAG lid in *lag_lid when lag_lid is not NULL), else 0.
uint8_t hal_brx_issu_is_saved_lid(uint32_t lid, uint32_t *lag_lid);
void hal_brx_issu_bond_member_handled(uint32_t port_lid);
void hal_brx_issu_check_all_bond_member_handled(void);
uint32_t hal_brx_issu_get_lag_from_slave(uint32_t port_lid);
void hal_brx_bond_port_list_delete(kq_api_handle_t handle, uint32_t lag_lid, uint8_t swid);

// ---- services of other modules the bond code calls -------------------------------

void hal_brx_mirror_bond_member_update(hal_brx_backend *backend, const struct hal_if_key *bond,
                                       const struct hal_if_key *member, uint8_t joined);

} // extern "C"
