// Pause and CoS attributes of front-panel ports: IEEE 802.3x pause, default
// switch priority, priority-source trust and remark (rewrite) enables.
// Nothing is kept here: every value lives in the chip and is read back from
// it.  Results: 0 success, 1 failure, 3 value not supported.
#pragma once

#include <stdint.h>

#include <kq_api.h>

#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

extern "C" {

// Daemon's remark flags.
#define HAL_BRX_REMARK_PCP 0x1u
#define HAL_BRX_REMARK_DSCP 0x2u
#define HAL_BRX_REMARK_EXP 0x4u

HAL_BRX_NODISCARD int _hal_brx_remark_enable_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t flags);
HAL_BRX_NODISCARD int _hal_brx_default_port_priority_set(hal_brx_backend *backend, uint32_t hal_port, uint8_t prio);
HAL_BRX_NODISCARD int _hal_brx_priority_source_trust_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t flags);

// The CoS attributes of an SDK logical port (a port or a LAG), also used to
// copy a member's attributes onto its bond.  The default priority's answer
// 0 or 1; with status given, the chip's status is left there too, for a
// caller whose own message names it.
HAL_BRX_NODISCARD int hal_brx_default_prio_get(uint32_t lid, uint8_t *prio, kq_status_t *status = nullptr);
HAL_BRX_NODISCARD int hal_brx_default_prio_set(uint32_t lid, uint8_t prio, kq_status_t *status = nullptr);
// Trust flags: 1, 2, 3, or 8 for the port's default priority (0 is taken
// as 8 when setting); other flags are refused with 3, with no SDK call.
HAL_BRX_NODISCARD int hal_brx_priority_source_trust_get(hal_brx_backend *backend, uint32_t lid, uint32_t *flags);
HAL_BRX_NODISCARD int hal_brx_priority_source_trust_set(hal_brx_backend *backend, uint32_t lid, uint32_t flags);
// Remark flags HAL_BRX_REMARK_*; higher bits are ignored.
HAL_BRX_NODISCARD int hal_brx_rewrite_enable_set(hal_brx_backend *backend, uint32_t lid, uint32_t flags);
HAL_BRX_NODISCARD int hal_brx_rewrite_enable_get(hal_brx_backend *backend, uint32_t lid, uint32_t *flags);

// Backend slots 210 and 211: nothing to do on this chip family.
void hal_brx_set_port_8021x(hal_brx_backend *backend, uint32_t a, uint32_t b);
void hal_brx_do_phys_id_state(hal_brx_backend *backend, uint32_t a, void *p, uint32_t b);

} // extern "C"
