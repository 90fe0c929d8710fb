// NAT module (HAL_BRX_MODULE_NAT): the one NAT instance with its
// configuration, its two rule databases and its flex part (the SNAT and DNAT
// ACLs, hal_brx_flx_nat.h); the configuration keys and /run/nat_info nodes;
// the backend operations 239 to 249 (rule operations and ageing in
// hal_brx_nat_rule.cpp).
#pragma once

#include <cstdint>

#include <hash_table.h>
#include <zof.h>

#include "hal_brx_flx_nat.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

#define HAL_BRX_NAT_MARKER 0xABCDu
#define HAL_BRX_NAT_SW_ID_NONE 0xFFFFFFFFu

// Defaults and bounds of "nat/table_size" and "nat/config_table_size".
#define HAL_BRX_NAT_TABLE_SIZE_DEFAULT 1024u
#define HAL_BRX_NAT_TABLE_SIZE_MAX 8192u
#define HAL_BRX_NAT_CONFIG_TABLE_SIZE_DEFAULT 64u
#define HAL_BRX_NAT_CONFIG_TABLE_SIZE_MAX 1024u

extern "C" {

struct hal_nat_config;
struct hal_nat_rule;
struct hal_nat_config_rule;

// The NAT configuration ("nat-config").  The nat mode stays 0: the ACL core
// programs dynamic NAT actions of host ACL rules only in mode 1.
struct hal_brx_nat_config {
    uint32_t nat_mode;
    uint32_t rules_max;
    uint32_t config_rules_max;
};

// The rule databases ("nat-db"): "Backend NAT Rules Table" and "Backend NAT
// Config Rules Table", keyed by the 32-bit software id; NULL while NAT is
// not initialised.
struct hal_brx_nat_db {
    hash_table_t *rule_db;
    hash_table_t *config_rule_db;
};

// The NAT instance ("nat-entry").
struct hal_brx_nat_entry {
    uint32_t marker;  // HAL_BRX_NAT_MARKER once initialised; the NAT table's key
    hal_brx_nat_config config;
    hal_brx_nat_db db;
    hal_brx_flx_nat_entry flx;
};

// Module data ("nat_mdata"): NAT is initialised exactly while hal_brx_nat_ht
// ("Backend NAT Table", holding the instance) exists.
struct hal_brx_nat_module_data {
    hal_brx_nat_entry nat;
    hash_table_t *hal_brx_nat_ht;
    // 1 after a tear-down that left objects the chip would not destroy: the
    // next start or tear-down destroys them again first.
    uint8_t leftovers_pending;
};

// A dynamic NAT rule ("nat-rule-entry"), owned by the rule database.
struct hal_brx_nat_rule_data {
    uint8_t aged;          // 1 while reported aged
    int32_t hw_id;         // NAT id (slot in both ACLs); -1 until programmed
    uint32_t position;     // the daemon's position, the entries' priority
    int64_t snat_cached;   // packet counts seen at the last ageing pass
    int64_t dnat_cached;
};
struct hal_brx_nat_rule {
    uint32_t sw_id;  // key
    hal_brx_nat_rule_data data;
};

// A config NAT rule ("nat-config-rule-entry"), owned by the config rule database.
struct hal_brx_nat_config_rule_data {
    uint32_t position;
    int32_t hw_id;
};
struct hal_brx_nat_config_rule {
    uint32_t sw_id;  // key
    hal_brx_nat_config_rule_data data;
};

HAL_BRX_MODULE_DECLARE(nat, nat, hal_brx_module_chip_ops, hal_brx_nat_module_data);

// Process-wide values of "/config/nat/table_size" and
// "/config/nat/config_table_size"; read by the next NAT initialisation.
extern uint32_t hal_brx_nat_table_size;
extern uint32_t hal_brx_nat_config_table_size;

// ---- backend operations ----------------------------------------------------

// 239: initialises the NAT backend (hal_brx_nat_backend_init); 0 with "ERR
// NAT: unsupported platform" on a chip without the NAT module.
HAL_BRX_NODISCARD uint8_t hal_brx_nat_hw_init(hal_brx_backend *backend);
// 240: tears it down (hal_brx_nat_backend_deinit); 0 likewise.
HAL_BRX_NODISCARD uint8_t hal_brx_nat_hw_deinit(hal_brx_backend *backend);
// 241: copies the stored configuration into the daemon's record; 0 without
// NAT module data.
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_hw_set(hal_brx_backend *backend, hal_nat_config *config);
// 249: sets *supported to 1 on a chip with the NAT module (else leaves it); 1.
uint8_t hal_brx_nat_get_support_state(hal_brx_backend *backend, uint8_t *supported);

// ---- services --------------------------------------------------------------

// The stored configuration; NULL after "ERR invalid nat module data" without
// NAT module data.  The ACL core reads the nat mode (first field) from it.
hal_brx_nat_config *hal_brx_nat_config_get(hal_brx_backend *backend);
// 1 while NAT is initialised; 0 (also after "ERR invalid nat module data").
uint8_t hal_brx_nat_initialised(hal_brx_backend *backend);
// The instance's flex part; a missing instance is a broken invariant.
hal_brx_flx_nat_entry *hal_brx_flx_nat_get(hal_brx_backend *backend);
// Builds the instance: keys and nodes, then (dynamic NAT enabled, not yet
// initialised) the configuration, the flex ACLs, the databases and the NAT
// table.  1 done or nothing to do; 0 with everything built undone.
HAL_BRX_NODISCARD uint8_t hal_brx_nat_backend_init(hal_brx_backend *backend);
// Tears the instance down to uninitialised; 1 (also when not initialised),
// 0 without module data.
HAL_BRX_NODISCARD uint8_t hal_brx_nat_backend_deinit(hal_brx_backend *backend);
// Read callback of every /run/nat_info node: refreshes all eight values; 0.
HAL_BRX_NODISCARD int hal_brx_nat_resource_query(const char *path, zof_out *out, void *ctx);
// Write callback of the two size keys: logs the change; 0.
HAL_BRX_NODISCARD int hal_brx_nat_table_config_change(const char *path, zof_out *out, void *ctx);

// Where the instance keeps its databases, and the instance; NULL after "ERR
// invalid nat module data" without NAT module data.
hash_table_t **hal_brx_nat_rule_db_get(hal_brx_backend *backend);
hash_table_t **hal_brx_nat_config_rule_db_get(hal_brx_backend *backend);
hal_brx_nat_entry *hal_brx_nat_get(hal_brx_backend *backend);

// Database operations; 0 without a database (no message).
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_db_find(hash_table_t *db, uint32_t sw_id, hal_brx_nat_rule **out);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_db_add(hash_table_t *db, hal_brx_nat_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_db_delete(hash_table_t *db, hal_brx_nat_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_rule_db_find(hash_table_t *db, uint32_t sw_id, hal_brx_nat_config_rule **out);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_rule_db_add(hash_table_t *db, hal_brx_nat_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_rule_db_delete(hash_table_t *db, hal_brx_nat_config_rule *rule);

} // extern "C"
