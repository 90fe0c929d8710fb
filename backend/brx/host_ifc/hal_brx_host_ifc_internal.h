// What the parts of the host interface ask of each other: the trap channels
// and dispatch, the CPU policers and the SDK health check.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"

#include <kq_lib_host_ifc.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_trap_groups.h"

extern "C" {

// True when the channel record of (switch partition index, trap group) was
// created at host-interface start.
uint8_t hal_brx_host_ifc_channel_created(uint32_t swid, uint32_t group);

// The flags of every trap row registered into the channel record of (switch
// partition, trap group): the OR of their flags, 0 for no channel.  A
// channel carrying a row with HAL_BRX_TRAP_FLAG_POLICER_BIND has the group's
// own CPU policer bound at start.
#define HAL_BRX_TRAP_FLAG_POLICER_BIND 0x10u
uint32_t hal_brx_host_ifc_channel_flags(uint32_t swid, uint32_t group);

// Creates, binds and settles the CPU policers of the trap groups and loads
// their configuration: the last step of host-interface start.  0 when a
// policer that must exist at start cannot be created.
HAL_BRX_NODISCARD uint8_t hal_brx_trap_policer_init(void);

// The drop counter of a group's CPU policer into *out (zero without one).
HAL_BRX_NODISCARD uint8_t hal_brx_trap_policer_counter_get(hal_brx_backend *backend, uint32_t group, uint64_t *out);

// Health check: started once the health notification channel is registered
// (channel_opened tells whether it was), stopped at module finish; an SDK
// health event read from that channel is handed to the event handler.
void hal_brx_health_check_start(hal_brx_backend *backend, uint8_t channel_opened);
void hal_brx_health_check_stop(void);
void hal_brx_health_event_rx(hal_brx_backend *backend, const kq_receive_info_t *info);

} // extern "C"
