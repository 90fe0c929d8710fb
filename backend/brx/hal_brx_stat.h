// Statistics (STATISTICS) module (HAL_BRX_MODULE_STATISTICS): the counter
// bindings of bridges (vFIDs), vports, router interfaces, default routes and
// ECMP next hops; the statistics devices the daemon shows as interfaces with
// counters, refreshed by the periodic poll; the statistics switches and
// clear actions under /ctrl/hal/brx/stats/; bulk-counter transaction slots.
#pragma once

#include <cstdint>
#include <map>

#include <dll.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api.h>
#include <kq_api_counter.h>
#include <kq_api_router.h>
#include <zof.h>

#include "hal_brx_module.h"

extern "C" {

// ---- records ----------------------------------------------------------------

// The four counters of one statistics device, in the order the daemon reads
// them (operation 15) and the poll fills them.
struct hal_brx_stats_counter_set {
    uint64_t rx_bytes;
    uint64_t rx_packets;
    uint64_t tx_bytes;
    uint64_t tx_packets;
};

// One statistics device: an interface whose counters the daemon shows,
// keyed by its kernel ifindex.
#define HAL_BRX_STATS_DEV_KIND_RIF 0u
#define HAL_BRX_STATS_DEV_KIND_VPORT 1u
#define HAL_BRX_STATS_DEV_REGISTERED 0x1u
struct hal_brx_stats_dev_entry {
    int32_t ifindex;
    struct hal_if_key if_key;
    uint32_t kind;
    uint32_t flags;
    uint64_t rx_packets;
    uint64_t rx_bytes;
    uint64_t tx_packets;
    uint64_t tx_bytes;
};

// One interface the poll reads.  Types: 0 RIF, 1 VFID, 2 ROUTE, 3 VPORT (only
// 0 and 3 are listed).
#define HAL_BRX_STATS_INTF_RIF 0u
#define HAL_BRX_STATS_INTF_VFID 1u
#define HAL_BRX_STATS_INTF_ROUTE 2u
#define HAL_BRX_STATS_INTF_VPORT 3u
struct hal_brx_stats_intf_key {
    uint32_t type;
    uint32_t id;
};
struct hal_brx_stats_intf_entry {
    uint32_t type;
    uint32_t id;
    int32_t ifindex;
    dll_node *link;  // its node in the interface list
};

// A counter binding of a bridge (key: the 2-byte vFID), a vport (the 4-byte
// vport lid) or a RIF (the 2-byte RIF id).  counter_id is never 0.
struct hal_brx_stats_counter_entry {
    uint32_t key;
    uint32_t counter_type;  // 6 bridge, 4 vport; 0 basic / 1 enhanced for a RIF
    uint32_t counter_id;
};

// A route binding; the table key is {vrid, prefix} (the first 40 bytes).
struct hal_brx_stats_route_key {
    uint32_t vrid;
    kq_ip_prefix_t prefix;
};
struct hal_brx_stats_route_entry {
    hal_brx_stats_route_key key;
    uint32_t counter_type;  // 7
    uint32_t counter_id;
};

struct hal_brx_stat_module_data {
    hash_table_t *dev_ht;          // hal_brx_stats_dev_entry by ifindex (not in the state tree)
    dll_list intf_list;            // hal_brx_stats_intf_entry, ascending (type, id)
    hal_brx_stats_intf_key resume; // where a walk in progress goes on; {0, 0}: from the first
    uint32_t poll_count;
    uint32_t poll_period;
    uint32_t poll_flags;           // HAL_BRX_STATS_POLL_WALKING
    hash_table_t *bridge_ht;       // "Backend Bridge Counter Table"
    hash_table_t *vport_ht;        // "Backend VPort Counter Table"
    hash_table_t *rif_ht;          // "Backend Router Interface Counter Table"
    hash_table_t *route_ht;        // "Backend Route Counter Table"
    // The list's ordered index: a walk resumes and an insert finds its place
    // by key, never by walking the list from its head.
    std::map<uint64_t, hal_brx_stats_intf_entry *> intf_index;
};
#define HAL_BRX_STATS_POLL_WALKING 0x1u
#define HAL_BRX_STATS_POLL_PERIOD 100u
// Interfaces read by one poll call at most.
#define HAL_BRX_STATS_POLL_BATCH 101u

HAL_BRX_MODULE_DECLARE(stat, stat, hal_brx_module_chip_ops, hal_brx_stat_module_data);

// ---- statistics switches (one byte each, 1 on) -------------------------------

extern uint8_t hal_brx_stats_port_enabled;
extern uint8_t hal_brx_stats_bond_enabled;
extern uint8_t hal_brx_stats_vlan_enabled;
extern uint8_t hal_brx_stats_bridge_enabled;
extern uint8_t hal_brx_stats_vport_enabled;
extern uint8_t hal_brx_stats_router_enabled;
extern uint8_t hal_brx_stats_router_enhanced;
extern uint8_t hal_brx_stats_route_enabled;
extern uint8_t hal_brx_stats_ecmp_enabled;
extern uint8_t hal_brx_stats_tunnel_enabled;
extern uint8_t hal_brx_stats_rm_enabled;
extern uint8_t hal_brx_stats_vni_enabled;

// The VNI switch, for logical VPNs made from now on.
bool hal_brx_stats_is_vni_enabled(void);

// ---- devices, interface list and poll ------------------------------------------

// Lists the interface (its ifindex from its key) and registers its device;
// the result of hal_brx_stats_reg.
uint8_t hal_brx_stats_intf_add(hal_brx_module *engine, uint32_t type, uint32_t id, const struct hal_if_key *key,
                               uint32_t kind);
// Takes the interface off the list and removes its device, when listed.
void hal_brx_stats_intf_del(hal_brx_module *engine, uint32_t type, uint32_t id);
// 1 registered, already registered or nothing to register (ifindex 0); 0 without a key.
uint8_t hal_brx_stats_reg(hal_brx_module *engine, const struct hal_if_key *key, int32_t ifindex, uint32_t kind);
// Removes the device of ifindex, unregistering it with the daemon.
void hal_brx_stats_unreg(hal_brx_module *engine, int32_t ifindex);
hal_brx_stats_intf_entry *hal_brx_stats_intf_list_find(hal_brx_module *engine, uint32_t type, uint32_t id);
// 1 linked in; 0 when (type, id) was listed (that entry takes the new ifindex).
uint8_t hal_brx_stats_intf_list_insert(hal_brx_module *engine, hal_brx_stats_intf_entry *entry);
// The entry a walk resumes at: the first for {0, 0}, else the first with a
// greater key, else the last; NULL for an empty list.
hal_brx_stats_intf_entry *hal_brx_stats_intf_list_resume(hal_brx_module *engine, hal_brx_stats_intf_key key);
void hal_brx_stats_intf_poll_cb(hal_brx_module *engine, struct hal_brx_backend *backend,
                                hal_brx_stats_intf_entry *entry);
void hal_brx_stats_dev_counters_update(hal_brx_module *engine, const hal_brx_stats_intf_entry *entry,
                                       const hal_brx_stats_counter_set *set);
void hal_brx_stats_intf_list_dump(struct hal_brx_backend *backend, zof_out *out);
void hal_brx_stats_intf_list_entry_print(const hal_brx_stats_intf_entry *entry, zof_out *out);

// Backend operations 15, 77 to 90 and 105.
int32_t hal_brx_virt_port_stats_get(struct hal_brx_backend *backend, int32_t ifindex,
                                    hal_brx_stats_counter_set *set);
void hal_brx_stat_bridge_sync_done(struct hal_brx_backend *backend);
void hal_brx_stat_l3if_sync_start(struct hal_brx_backend *backend);
void hal_brx_stat_l3if_sync_done(struct hal_brx_backend *backend);
void hal_brx_stat_l3if_sync_update(struct hal_brx_backend *backend, uint32_t arg, void *ptr);
void hal_brx_stat_poll(struct hal_brx_backend *backend);
void hal_brx_stat_poll_intv_change(struct hal_brx_backend *backend);
void hal_brx_stat_virt_dev_hw_poll_intv_change(struct hal_brx_backend *backend, uint32_t interval);
void hal_brx_stat_dump(struct hal_brx_backend *backend, void *arg);
void hal_brx_stat_vlan_fill(struct hal_brx_backend *backend, uint32_t arg, void *ptr);
void hal_brx_stat_vlan_show(struct hal_brx_backend *backend, zof_out *out);
void hal_brx_stat_vxlan_show(struct hal_brx_backend *backend, zof_out *out);
void hal_brx_stat_vlan_clear(struct hal_brx_backend *backend, zof_out *out);
void hal_brx_stat_vxlan_clear(struct hal_brx_backend *backend, zof_out *out);
void hal_brx_stat_info_dump(struct hal_brx_backend *backend, zof_out *out);

// ---- bridge (vFID) and vport counters --------------------------------------------

hal_brx_stats_counter_entry *hal_brx_stats_bridge_vfid_entry_find(struct hal_brx_backend *backend, uint16_t vfid);
uint8_t hal_brx_stats_bridge_vfid_set(struct hal_brx_backend *backend, uint16_t vfid);
void hal_brx_stats_bridge_vfid_unset(struct hal_brx_backend *backend, uint16_t vfid);
uint8_t hal_brx_stats_bridge_vfid_clear(struct hal_brx_backend *backend, uint16_t vfid);
uint8_t hal_brx_stats_bridge_vfid_get(struct hal_brx_backend *backend, uint16_t vfid, kq_flow_counter_set_t *set);
uint8_t hal_brx_stats_bridge_vfid_set_all(struct hal_brx_backend *backend);
void hal_brx_stats_bridge_vfid_unset_all(struct hal_brx_backend *backend);
// vport_mode not 0: the vport counters of vports whose (bridge, VLAN) has a vFID.
uint8_t hal_brx_stats_bridge_vfid_clear_all(uint8_t vport_mode, struct hal_brx_backend *backend);
// True when bridge_id is not 0 and names a bridge that is not VLAN-aware.
bool hal_brx_stats_bridge_is_vlan_unaware(struct hal_brx_backend *backend, uint32_t bridge_id);

hal_brx_stats_counter_entry *hal_brx_stats_vport_entry_find(struct hal_brx_backend *backend, uint32_t vport_lid);
uint8_t hal_brx_stats_vport_set(struct hal_brx_backend *backend, const struct hal_if_key *key, uint32_t vport_lid,
                                uint32_t bridge_id);
// Releases an existing binding whatever the switches and the bridge's kind.
void hal_brx_stats_vport_unset(struct hal_brx_backend *backend, uint32_t vport_lid, uint32_t bridge_id);
uint8_t hal_brx_stats_vport_clear(struct hal_brx_backend *backend, uint32_t vport_lid);
// Fills received bytes and packets only.
uint8_t hal_brx_stats_vport_get(struct hal_brx_backend *backend, uint32_t vport_lid, hal_brx_stats_counter_set *set);
uint8_t hal_brx_stats_vport_set_all(struct hal_brx_backend *backend);
void hal_brx_stats_vport_unset_all(struct hal_brx_backend *backend);
uint8_t hal_brx_stats_vport_clear_all(struct hal_brx_backend *backend);

// ---- router-interface and route counters ------------------------------------------

hal_brx_stats_counter_entry *hal_brx_stats_router_interface_entry_find(struct hal_brx_backend *backend,
                                                                       kq_router_interface_t rif);
uint8_t hal_brx_stats_router_interface_set(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                           kq_router_interface_t rif);
void hal_brx_stats_router_interface_unset(struct hal_brx_backend *backend, kq_router_interface_t rif);
uint8_t hal_brx_stats_router_interface_clear(struct hal_brx_backend *backend, kq_router_interface_t rif);
uint8_t hal_brx_stats_router_interface_get(struct hal_brx_backend *backend, kq_router_interface_t rif,
                                           hal_brx_stats_counter_set *set);
uint8_t hal_brx_stats_router_interface_set_all(struct hal_brx_backend *backend);
void hal_brx_stats_router_interface_unset_all(struct hal_brx_backend *backend);
uint8_t hal_brx_stats_router_interface_clear_all(struct hal_brx_backend *backend);

hal_brx_stats_route_entry *hal_brx_stats_route_entry_find(struct hal_brx_backend *backend, uint32_t vrid,
                                                          const kq_ip_prefix_t *prefix);
uint8_t hal_brx_stats_route_set(struct hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix);
void hal_brx_stats_route_unset(struct hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix);
uint8_t hal_brx_stats_route_clear(struct hal_brx_backend *backend, uint32_t vrid, const kq_ip_prefix_t *prefix);
uint8_t hal_brx_stats_route_get(struct hal_brx_backend *backend, uint32_t vrid, kq_flow_counter_set_t *set,
                                const kq_ip_prefix_t *prefix);
uint8_t hal_brx_stats_route_set_all(struct hal_brx_backend *backend);
void hal_brx_stats_route_unset_all(struct hal_brx_backend *backend);
uint8_t hal_brx_stats_route_clear_all(struct hal_brx_backend *backend);

// ---- ECMP next-hop counters and GRE tunnels ------------------------------------------

struct hal_brx_ecmp;

// With ECMP statistics on, gives every next hop of a container that is
// neither adaptive nor an nve flood container a counter (its id into the
// next hop's data); false at the first failure (status 5 included).
bool hal_brx_stats_ecmp_set(struct hal_brx_backend *backend, struct hal_brx_ecmp *ecmp);
// Unbinds the container's counters (when it has an SDK id) and frees every
// next hop's counter, whatever the ECMP switch.
void hal_brx_stats_ecmp_unset(struct hal_brx_backend *backend, struct hal_brx_ecmp *ecmp);
uint8_t hal_brx_stats_ecmp_clear(struct hal_brx_backend *backend, struct hal_brx_ecmp *ecmp);
uint8_t hal_brx_stats_ecmp_set_all(struct hal_brx_backend *backend);
void hal_brx_stats_ecmp_unset_all(struct hal_brx_backend *backend);
uint8_t hal_brx_stats_ecmp_clear_all(struct hal_brx_backend *backend);

// The overlay RIF of a GRE tunnel, counted as the tunnel's interface.
uint8_t hal_brx_gre_stats_set(struct hal_brx_backend *backend, kq_router_interface_t rif, int32_t tunnel_ifindex);
void hal_brx_gre_stats_unset(struct hal_brx_backend *backend, kq_router_interface_t rif, int32_t tunnel_ifindex);

// ---- state-tree nodes and clear routines -------------------------------------------

uint8_t hal_brx_stats_zof_init(struct hal_brx_backend *backend);
uint8_t hal_brx_stats_zof_reinit(struct hal_brx_backend *backend);
void hal_brx_stats_zof_deinit(void);
uint8_t hal_brx_stats_vlan_clear_all(struct hal_brx_backend *backend);
uint8_t hal_brx_stats_tunnel_clear_all(struct hal_brx_backend *backend);
uint8_t hal_brx_stats_vni_clear_all(struct hal_brx_backend *backend);
int hal_brx_stats_vlan_zof_read_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_stats_vxlan_zof_read_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_stats_vlan_clear_zof_write_callback(const char *path, zof_out *out, void *ctx);
int hal_brx_stats_tunnel_clear_zof_write_callback(const char *path, zof_out *out, void *ctx);

int hal_brx_stats_port_enable_zof_write_callback(const char *path, zof_out *out, void *ctx);
// Clears every port (ctx NULL) or the port record ctx, with the port switch on.
int hal_brx_stats_port_clear_zof_write_callback(const char *path, zof_out *out, void *ctx);

// Port statistics nodes (hal_brx_stat_port_zof.cpp).  initial 1 adds the
// port-wide nodes first; every pass adds the nodes of ports mapped and
// removes those of ports being released.  1, else the first refused add.
uint8_t hal_brx_stats_port_zof_init(struct hal_brx_backend *backend, uint8_t initial);
int hal_brx_stats_port_init_cb(void *port, void *pass);
// Clears the counter groups of one port record, or of every port when port is
// NULL: 1, or 0 after the first failure (logged; later groups and ports keep
// their counts).
uint8_t hal_brx_stats_port_clear(struct hal_brx_backend *backend, void *port);
int hal_brx_stats_port_clear_cb(void *port, void *result);
// Clears the CLI group of every bond's LAG: 1, or 0 at the first failure.
uint8_t hal_brx_stats_bond_clear_all(struct hal_brx_backend *backend);
int hal_brx_stats_bond_clear_cb(void *bond, void *result);

// Print callbacks of the four counter tables.
void hal_brx_stats_bridge_vfid_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                        uint64_t *total);
void hal_brx_stats_vport_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                  uint64_t *total);
void hal_brx_stats_rif_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                uint64_t *total);
void hal_brx_stats_route_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                  uint64_t *total);

} // extern "C"

// ---- bulk-counter transaction rows ------------------------------------------

struct hal_brx_bulk_transaction;

extern "C" {

// A slot of the row for a new transaction: the first one not pending; when
// all of the first `slots` are pending, the one started longest ago once it
// is older than the row's timeout (it is cancelled in the SDK first), else
// -1.
int32_t hal_brx_bulk_transaction_idx_get(struct hal_brx_bulk_transaction *row, uint16_t slots);
// Starts the slot's transaction: 1 started (start time, pending), 0 refused
// (counted in the collision ring).
uint8_t hal_brx_bulk_transaction_set(struct hal_brx_bulk_transaction *row, uint16_t slot);

} // extern "C"
