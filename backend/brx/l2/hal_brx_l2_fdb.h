// The MAC table (FDB): the daemon's MAC records and the SDK's unicast MAC
// records and the conversions between them, the bounded MAC collector, the
// walk over the SDK's FDB, programming the daemon's MACs, learning from FDB
// notifications, read-back and flushes, learned layer-3 MACs on routed VLANs
// and the FDB configuration nodes.
#pragma once

#include <cstdint>

#include <hal_brmac.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_fdb.h>
#include <zof.h>

#include "interface/hal_brx_if.h"
#include "hal_brx_l2.h"
#include "hal_brx_l2_pool.h"
#include "hal_brx_bridge_vlan_db.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// ---- records --------------------------------------------------------------

// Why a record is built (sync type).
#define HAL_BRX_BRMAC_SYNC_ADD 2u
#define HAL_BRX_BRMAC_SYNC_DEL 3u

// Next-hop object keys of a MAC destination (key type 9): word 1 the kind.
#define HAL_BRX_IF_TYPE_NH_OBJ 9u
#define HAL_BRX_NH_OBJ_L2_NHG 1u
#define HAL_BRX_NH_OBJ_DVNI 2u
// Logical-network (VXLAN) keys: key type 3, low byte of word 1 the network
// type (1 VXLAN), word 2 the VNI, word 4 the remote VTEP (word 3 for a
// downstream-VNI MAC).
#define HAL_BRX_IF_TYPE_LN 3u
#define HAL_BRX_LN_TYPE_VXLAN 1u

// An SDK record with the partition it belongs to.
struct hal_brx_hw_mac_addr {
    uint8_t swid;
    kq_fdb_uc_mac_addr_params_t mac;
};

// A growable list: of pointers to the daemon's MAC records (slots 61, 62),
// or of SDK records (hal_brx_brmac_list_hw_set).  Lists made here start with
// room for 32 and double.
struct hal_brx_brmac_list {
    uint64_t count;
    uint64_t capacity;
    hal_brmac **items;
};
struct hal_brx_hw_mac_list {
    uint64_t count;
    uint64_t capacity;
    kq_fdb_uc_mac_addr_params_t *items;
};
void hal_brx_hw_mac_list_append(struct hal_brx_hw_mac_list *list, const kq_fdb_uc_mac_addr_params_t *rec);
void hal_brx_hw_mac_list_free(struct hal_brx_hw_mac_list *list);

// Daemon MAC (VLAN already resolved) to an SDK record; 1 built.  A record
// built with action forward-to-router or discard is not to be programmed.
HAL_BRX_NODISCARD uint8_t hal_brmac_to_brx_l2_addr(struct hal_brx_backend *backend, hal_brmac *mac, uint32_t vlan,
                                 struct hal_brx_hw_mac_addr *out, uint32_t sync_type);
uint8_t hal_brmac_to_brx_mac_l2_ecmp(struct hal_brx_backend *backend, hal_brmac *mac, struct hal_brx_hw_mac_addr *out,
                                     uint32_t l2_nhg_id, uint32_t sync_type);
HAL_BRX_NODISCARD uint8_t hal_brx_l2_mac_nhg_to_hw_addr_set(struct hal_brx_backend *backend, uint32_t l2_nhg_id,
                                          struct hal_brx_hw_mac_addr *out, uint32_t sync_type);
// SDK record read from the hardware to a daemon MAC; 1 converted.
uint8_t brx_mac_to_hal_brmac(struct hal_brx_backend *backend, uint8_t swid, const kq_fdb_uc_mac_addr_params_t *rec,
                             hal_brmac *out);
uint8_t brx_mac_to_hal_brmac_l2_ecmp(struct hal_brx_backend *backend, const kq_fdb_uc_mac_addr_params_t *rec,
                                     hal_brmac *mac);
// Raised for good once a MAC pointing to a layer-2 next-hop group is added.
extern uint8_t l2_mac_flush_per_vlan;
// Microseconds spent by brx_mac_to_hal_brmac: [1] resolving the interface,
// [2] resolving the VLAN; zeroed by each read-back.
extern uint64_t mac_sync_profile[3];

// Walks every Ethernet partition's FDB, 64 records per SDK read: callback
// (partition, record, user) for each record the selector and filter pass.
typedef int (*hal_brx_fdb_walk_fn)(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *rec, void *user);
void brx_l2_addr_traverse(struct hal_brx_backend *backend, uint32_t selector, const kq_fdb_uc_key_filter_t *filter,
                          hal_brx_fdb_walk_fn fn, void *user);

// A bounded batch of SDK records: an add to a full collector flushes it
// first; a flush hands the records to the callback and empties it.
typedef void (*hal_brx_brmac_collector_cb)(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count,
                                           void *user);
struct hal_brx_brmac_collector;
// Capacity 0 or above 1368 becomes 1368.
struct hal_brx_brmac_collector *hal_brx_brmac_collector_new(uint8_t swid, uint32_t capacity,
                                                            hal_brx_brmac_collector_cb cb, void *user);
void hal_brx_brmac_collector_add(struct hal_brx_brmac_collector *c, const kq_fdb_uc_mac_addr_params_t *rec);
void hal_brx_brmac_collector_flush(struct hal_brx_brmac_collector *c);
// Frees without flushing; NULL is ignored.
void hal_brx_brmac_collector_free(struct hal_brx_brmac_collector *c);
#define HAL_BRX_BRMAC_COLLECTOR_MAX 1368u

// ---- host to hardware -----------------------------------------------------

// FDB batch size (32..4096, the batch_size node), and the count of MACs
// programmed by hal_brx_brmac_list_hw_set for the health checker.
extern uint16_t fdb_batch_size;
extern uint32_t brmac_hw_set_count;

uint32_t hal_brx_brmac_age_additive_get(struct hal_brx_backend *backend);
void hal_brx_brmac_cb_register(struct hal_brx_backend *backend, hal_brx_brmac_cb_fn cb);
uint8_t hal_brx_batching_enabled(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_add_brmac(struct hal_brx_backend *backend, hal_brmac *mac);
HAL_BRX_NODISCARD uint8_t hal_brx_del_brmac(struct hal_brx_backend *backend, hal_brmac *mac);
HAL_BRX_NODISCARD uint8_t hal_brx_update_brmac(struct hal_brx_backend *backend, hal_brmac *mac);
uint32_t hal_brx_add_brmac_batch(struct hal_brx_backend *backend, struct hal_brx_brmac_list list);
uint32_t hal_brx_del_brmac_batch(struct hal_brx_backend *backend, struct hal_brx_brmac_list list);
HAL_BRX_NODISCARD uint8_t hal_brx_brmac_age_timer_set(struct hal_brx_backend *backend, int32_t seconds);

// The body of slots 61 (operation 1) and 62 (operation 3): SDK entries
// programmed.
uint32_t hal_brx_process_brmac(struct hal_brx_backend *backend, uint32_t op, struct hal_brx_brmac_list *list);
// Programs SDK records in chunks of fdb_batch_size; the number the SDK
// accepted (a chunk answered "no such entry" counts whole).
uint32_t hal_brx_brmac_list_hw_set(struct hal_brx_backend *backend, uint32_t cmd, struct hal_brx_hw_mac_list *list);
// How many records hal_brx_brmac_list_hw_set has seen the SDK refuse: a
// caller that must know whether its own write reached the chip (an entry
// skipped on purpose is no refusal) reads it before and after.
uint32_t hal_brx_brmac_hw_refused_count(void);
uint16_t hal_brx_brmac_hw_batch_size_get(struct hal_brx_backend *backend);
uint32_t hal_brx_brmac_max_get(struct hal_brx_backend *backend);
// 1 with the SDK's count of used unicast MAC entries.
HAL_BRX_NODISCARD uint8_t hal_brx_get_hw_mac_count(uint32_t *count);

// ---- learning -------------------------------------------------------------

// ---- read-back, flushes ---------------------------------------------------

// ---- learned layer-3 MACs -------------------------------------------------

struct hal_brx_vlan_learned_l3mac_entry {
    uint8_t mac[6];
    uint16_t vlan;
    uint32_t bridge_id;
    uint32_t lid;
    uint64_t stamp_us;
};

// ---- configuration nodes --------------------------------------------------

extern uint16_t fdb_notify_interval;
extern uint16_t fdb_notify_threshold;
extern uint16_t fdb_poll_interval;
HAL_BRX_NODISCARD uint8_t hal_brx_brmac_zof_nodes_init(void);
int hal_brx_l2_fdb_notify_params_zof_cbk(const char *path, zof_out *out, void *ctx);
int hal_brx_l2_fdb_poll_interval_zof_cbk(const char *path, zof_out *out, void *ctx);
int hal_brx_l2_fdb_poll_trigger_zof_cbk(const char *path, zof_out *out, void *ctx);

// ---- multihoming MAC table entries ------------------------------------------

// The SDK record of a multihoming MAC table entry towards its own interface
// (a port or bond key): entry type static for static MACs, else ageable;
// FID of the interface's bridge and the entry's VLAN; 1 built.
struct hal_brx_l2_mac_table_entry;
HAL_BRX_NODISCARD uint8_t hal_brx_l2_mac_to_hw_addr_set(struct hal_brx_backend *backend, struct hal_brx_l2_mac_table_entry *entry,
                                      struct hal_brx_hw_mac_addr *out);

// ---- what the MAC table asks of parts built elsewhere ---------------------

} // extern "C"
