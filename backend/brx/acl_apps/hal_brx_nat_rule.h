// NAT rule operations: the daemon's config and dynamic NAT rules converted
// into NAT rule descriptions, written into the NAT ACLs, kept in the
// instance's databases, and the ageing of dynamic rules (operations 242 to
// 248).
#pragma once

#include <cstdint>

#include "hal_brx_flx_nat_rule.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_nat_rule;
struct hal_nat_config_rule;

// The daemon's NAT ACL table (its position among the ACL containers' tables
// and its table id), read by the ageing of NAT mode 1.
#define HAL_BRX_NAT_ACL_TABLE 2u

// Operations 242 to 248 (contracts in hal_brx_backend_slots_nat.h).
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_rule_hw_add(hal_brx_backend *backend, hal_nat_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_rule_hw_update(hal_brx_backend *backend, hal_nat_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_rule_hw_delete(hal_brx_backend *backend, hal_nat_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_hw_add(hal_brx_backend *backend, hal_nat_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_hw_update(hal_brx_backend *backend, hal_nat_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_hw_delete(hal_brx_backend *backend, hal_nat_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_hw_age_status_set(hal_brx_backend *backend, hal_nat_rule *rule);

// The steps behind them; 1 done, 0 failed (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_rule_add(hal_brx_backend *backend, hal_nat_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_rule_update(hal_brx_backend *backend, hal_nat_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_config_rule_delete(hal_brx_backend *backend, hal_nat_config_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_add(hal_brx_backend *backend, hal_nat_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_update(hal_brx_backend *backend, hal_nat_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_delete(hal_brx_backend *backend, hal_nat_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_nat_rule_age_status_set(hal_brx_backend *backend, hal_nat_rule *rule);

// The conversions of the daemon's rules (setup zeroed first).
void hal_brx_nat_rule_to_setup(const hal_nat_rule *rule, hal_brx_flx_nat_rule_setup *setup);
void hal_brx_nat_config_rule_to_setup(hal_brx_backend *backend, const hal_nat_config_rule *rule,
                                     hal_brx_flx_nat_rule_setup *setup);

} // extern "C"
