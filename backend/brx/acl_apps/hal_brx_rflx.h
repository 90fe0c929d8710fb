// Reflexive ACLs, the host-facing half: the process-wide instance g_rflx,
// backend slots 250 to 259, the two sizing keys, the "/run/rflx_info" nodes,
// the databases that say which daemon flow owns which slot, the conversion of
// the daemon's flows into flex reflexive rules, and ageing from the slot
// counters.  It never calls the SDK itself.
#pragma once

#include <cstdint>

#include <hal_rflx.h>
#include <hash_table.h>
#include <zof.h>

#include "hal_brx_rflx_flx.h"
#include "core/hal_brx_status.h"

struct hal_brx_backend;

extern "C" {

#define HAL_BRX_RFLX_MARKER 0xABCDu

struct hal_brx_rflx_db {
    hash_table_t *rules;         // "Backend RFLX Rules Table", by software id
    hash_table_t *config_rules;  // "Backend RFLX Config Rules Table", by software id
};

struct hal_brx_rflx_entry {
    uint32_t marker;  // HAL_BRX_RFLX_MARKER once initialised; the key in its table
    hal_brx_rflx_config config;
    hal_brx_rflx_db db;
    hal_brx_flx_rflx_entry flx;
    hash_table_t *table;  // "Backend RFLX Table": non-null exactly while initialised
};

struct hal_brx_rflx_rule_data {
    uint8_t aged;
    int32_t hw_id;  // -1 before it is programmed
    uint32_t position;
    uint64_t irflx_cached_counter;
    uint64_t erflx_cached_counter;
};

struct hal_brx_rflx_rule {
    uint32_t sw_id;  // database key: the first 4 bytes
    hal_brx_rflx_rule_data data;
};

struct hal_brx_rflx_config_rule_data {
    uint32_t position;
    int32_t hw_id;  // -1 before it is programmed
};

struct hal_brx_rflx_config_rule {
    uint32_t sw_id;  // database key: the first 4 bytes
    hal_brx_rflx_config_rule_data data;
};

extern hal_brx_rflx_entry g_rflx;

hal_brx_rflx_entry *hal_brx_rflx_get(hal_brx_backend *backend);
hal_brx_flx_rflx_entry *hal_brx_flx_rflx_get(hal_brx_backend *backend);
// The sizes in force for this initialisation (the ACL core reads rules max
// as the reserve of the regions that host reflexive rules).
hal_brx_rflx_config *hal_brx_rflx_config_get(hal_brx_backend *backend);
uint8_t hal_brx_rflx_initialised(hal_brx_backend *backend);

HAL_BRX_NODISCARD uint8_t hal_brx_rflx_backend_init(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_backend_deinit(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_config_set(hal_brx_backend *backend, hal_rflx_config *config);
// Read callback of the six "/run/rflx_info" nodes: refreshes their values; 0.
HAL_BRX_NODISCARD int hal_brx_rflx_resource_query(const char *path, zof_out *out, void *ctx);
// Change callback of "/config/rflx/table_size" and "/config/rflx/config_table_size".
HAL_BRX_NODISCARD int hal_brx_rflx_table_config_change(const char *path, zof_out *out, void *ctx);

HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_add(hal_brx_backend *backend, hal_rflx_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_update(hal_brx_backend *backend, hal_rflx_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_delete(hal_brx_backend *backend, hal_rflx_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_age_status_set(hal_brx_backend *backend, hal_rflx_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_config_rule_add(hal_brx_backend *backend, hal_rflx_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_config_rule_delete(hal_brx_backend *backend, hal_rflx_config_rule *rule);

hal_brx_rflx_rule *hal_brx_rflx_rule_db_find(hal_brx_backend *backend, uint32_t sw_id);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_db_add(hal_brx_backend *backend, hal_brx_rflx_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_db_delete(hal_brx_backend *backend, uint32_t sw_id);
hal_brx_rflx_config_rule *hal_brx_rflx_config_rule_db_find(hal_brx_backend *backend, uint32_t sw_id);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_config_rule_db_add(hal_brx_backend *backend, hal_brx_rflx_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_config_rule_db_delete(hal_brx_backend *backend, uint32_t sw_id);

// Backend operations slots 250 to 259.
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_hw_init(hal_brx_backend *backend, void *host);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_hw_deinit(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_config_hw_set(hal_brx_backend *backend, hal_rflx_config *config);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_config_rule_hw_add(hal_brx_backend *backend, hal_rflx_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_config_rule_hw_update(hal_brx_backend *backend, hal_rflx_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_config_rule_hw_delete(hal_brx_backend *backend, hal_rflx_config_rule *rule, uint8_t unused);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_hw_add(hal_brx_backend *backend, hal_rflx_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_hw_update(hal_brx_backend *backend, hal_rflx_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_hw_delete(hal_brx_backend *backend, hal_rflx_rule *rule, uint8_t unused);
HAL_BRX_NODISCARD uint8_t hal_brx_rflx_rule_hw_age_status_set(hal_brx_backend *backend, hal_rflx_rule *rule);

} // extern "C"
