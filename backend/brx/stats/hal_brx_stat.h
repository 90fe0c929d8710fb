// Statistics (STATISTICS) module (HAL_BRX_MODULE_STATISTICS): the counter
// bindings of bridges (vFIDs), vports, router interfaces, default routes and
// ECMP next hops; the statistics devices the daemon shows as interfaces with
// counters, refreshed by the periodic poll; the statistics switches and
// clear actions under /ctrl/hal/brx/stats/; bulk-counter transaction slots.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"

#include <dll.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api.h>
#include <kq_api_counter.h>
#include <kq_api_router.h>
#include <zof.h>

#include "core/hal_brx_module.h"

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

// The module data record is in hal_brx_stat_data.h.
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

// ---- devices, interface list and poll ------------------------------------------

// Lists the interface (its ifindex from its key) and registers its device;
// the result of hal_brx_stats_reg.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_intf_add(hal_brx_module *engine, uint32_t type, uint32_t id, const struct hal_if_key *key,
                               uint32_t kind);
// Takes the interface off the list and removes its device, when listed.
void hal_brx_stats_intf_del(hal_brx_module *engine, uint32_t type, uint32_t id);
// 1 registered, already registered or nothing to register (ifindex 0); 0 without a key.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_reg(hal_brx_module *engine, const struct hal_if_key *key, int32_t ifindex, uint32_t kind);
// Removes the device of ifindex, unregistering it with the daemon.
void hal_brx_stats_unreg(hal_brx_module *engine, int32_t ifindex);
hal_brx_stats_intf_entry *hal_brx_stats_intf_list_find(hal_brx_module *engine, uint32_t type, uint32_t id);
// 1 linked in; 0 when (type, id) was listed (that entry takes the new ifindex).
HAL_BRX_NODISCARD uint8_t hal_brx_stats_intf_list_insert(hal_brx_module *engine, hal_brx_stats_intf_entry *entry);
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

// ---- router-interface and route counters ------------------------------------------

// ---- ECMP next-hop counters and GRE tunnels ------------------------------------------

struct hal_brx_ecmp;

// ---- state-tree nodes and clear routines -------------------------------------------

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
HAL_BRX_NODISCARD uint8_t hal_brx_bulk_transaction_set(struct hal_brx_bulk_transaction *row, uint16_t slot);

} // extern "C"
