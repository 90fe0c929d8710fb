// Operations-slot rows of dynamic NAT.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_nat_config;
struct hal_nat_config_rule;
struct hal_nat_rule;
}
// Builds the NAT instance (keys, nodes and, with dynamic NAT enabled, the
// SNAT and DNAT ACLs, databases and NAT table); 1 also when already built or
// dynamic NAT is off.  0 on a chip without NAT ("ERR NAT: unsupported
// platform") or when the build failed (nothing left of it).
HAL_BRX_BACKEND_SLOT_ROW(239, nat_hw_init, uint8_t (*)(hal_brx_backend *handle));
// Tears the instance down to uninitialised (the sizes stay); 1, also when
// not built; 0 on a chip without NAT.
HAL_BRX_BACKEND_SLOT_ROW(240, nat_hw_deinit, uint8_t (*)(hal_brx_backend *handle));
// Copies the backend's NAT configuration into the daemon's record; 1, or 0
// on a chip without NAT.
HAL_BRX_BACKEND_SLOT_ROW(241, nat_config_hw_set, uint8_t (*)(hal_brx_backend *handle, hal_nat_config *config));
// Config NAT rules: add (a new NAT id of the config kind, SNAT and DNAT
// entries, a record), update (entries rewritten under the same id), delete.
// 1 done; 0 failed, with no entry left behind by a failed add and any older
// rule of the same software id removed.  Software id 0xFFFFFFFF: 0.
HAL_BRX_BACKEND_SLOT_ROW(242, nat_config_rule_hw_add,
                         uint8_t (*)(hal_brx_backend *handle, hal_nat_config_rule *rule));
HAL_BRX_BACKEND_SLOT_ROW(243, nat_config_rule_hw_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_nat_config_rule *rule));
HAL_BRX_BACKEND_SLOT_ROW(244, nat_config_rule_hw_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_nat_config_rule *rule));
// Dynamic NAT rules: the same for the rule kind; update rewrites only the
// actions and priority (the entries keep their keys, their counts restart).
HAL_BRX_BACKEND_SLOT_ROW(245, nat_rule_hw_add, uint8_t (*)(hal_brx_backend *handle, hal_nat_rule *rule));
HAL_BRX_BACKEND_SLOT_ROW(246, nat_rule_hw_update, uint8_t (*)(hal_brx_backend *handle, hal_nat_rule *rule));
HAL_BRX_BACKEND_SLOT_ROW(247, nat_rule_hw_delete, uint8_t (*)(hal_brx_backend *handle, hal_nat_rule *rule));
// One ageing pass of one dynamic rule: no packet in either direction since
// the last pass reports the aged event (state 5), a packet after an aged
// pass the active event (state 4); 1.  An unknown rule reports the error
// event (state 6) and answers 0.
HAL_BRX_BACKEND_SLOT_ROW(248, nat_rule_hw_age_status_set,
                         uint8_t (*)(hal_brx_backend *handle, hal_nat_rule *rule));
// Sets *supported to 1 on a chip with NAT, leaves it otherwise; 1.
HAL_BRX_BACKEND_SLOT_ROW(249, nat_get_support_state, uint8_t (*)(hal_brx_backend *handle, uint8_t *supported));
