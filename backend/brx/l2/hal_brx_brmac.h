// MACs from the hardware: FDB notifications filtered into learns and
// deletes, the read-back of the whole FDB (slot 55) or of one MAC (63), the
// flushes by port, bridge port, VLAN and lid (64, 65), and the bump.
#pragma once

#include <cstdint>
#include <hal_brmac.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_fdb.h>
#include <zof.h>
#include "core/hal_brx_status.h"

// The SDK's FDB notification block and its records, read as they come.
using hal_brx_fdb_notify_data = kq_fdb_notify_data_t;
using hal_brx_fdb_notify_record = kq_fdb_notify_record_t;

extern "C" {

// 1 when lid is the NVE port's and such a MAC was added: its MACs are then
// flushed VLAN by VLAN over the whole vFID.
uint8_t hal_brx_l2_mac_flush_is_per_vlan(struct hal_brx_backend *backend, uint32_t lid);

// One FDB notification block from the FDB trap.
void hal_brx_brmac_event(const hal_brx_fdb_notify_data *block);
void brmac_collector_learn_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count, void *user);
void brmac_collector_del_cb(uint8_t swid, const kq_fdb_uc_mac_addr_params_t *items, uint32_t count, void *user);
uint8_t hal_brx_skip_on_l3_lag_fdb_new_learn(struct hal_brx_backend *backend, const hal_brx_fdb_notify_record *rec);
// The layer-2 module's learn and delete collectors (made at its pass 1).
void hal_brx_l2_brmac_collectors_create(struct hal_brx_backend *backend);

hash_table_t *hal_brx_brmac_get_all(struct hal_brx_backend *backend, uint8_t reserved, uint8_t age, uint8_t *out);
uint8_t hal_brx_brmac_get_by_mac_and_bridge_id(struct hal_brx_backend *backend, hal_brmac *mac);
HAL_BRX_NODISCARD uint8_t hal_brx_brmac_del_by_port(struct hal_brx_backend *backend, const struct hal_if_key *key);
HAL_BRX_NODISCARD uint8_t hal_brx_brmac_del_by_bridge_port(struct hal_brx_backend *backend, const struct hal_if_key *key,
                                         uint32_t bridge_id, uint8_t skip_walk);
uint8_t hal_brx_brmac_del_by_vlan(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                  uint8_t skip_walk);
uint8_t hal_brx_brmac_del_by_vlan_port(struct hal_brx_backend *backend, const struct hal_if_key *key, uint32_t vlan,
                                       uint8_t skip_walk);
uint8_t hal_brx_brmac_del_by_vlan_lid(struct hal_brx_backend *backend, uint32_t lid, uint32_t bridge_id,
                                      uint32_t vlan, uint8_t skip_walk);
uint8_t hal_brx_brmac_bump(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan, uint32_t count);

} // extern "C"
