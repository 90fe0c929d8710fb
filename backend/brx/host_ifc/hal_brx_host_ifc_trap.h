// The trap table and what host-interface start makes of it: every row is
// programmed into the SDK on the switch partitions its swid type selects, the
// first row of each (partition, trap group) creates the group and opens its
// channel, and the channels are watched on the daemon's main loop or on the
// receive thread.  Also the SDK notification channels, the run-time action
// switch of trap rows and the span-to-cpu mirror traps.
#pragma once

#include "hal_brx_host_ifc.h"
#include "core/hal_brx_status.h"

#include <cstdint>
#include <pthread.h>
#include <hash_table.h>
#include <kestd_poll.h>
#include <kq_api.h>
#include <kq_api_host_ifc_trap.h>
#include <kq_lib_host_ifc.h>

extern "C" {

// Host-interface start (pass 1): the trap table into the SDK per partition,
// the trap groups and their channels, the receive thread, the notification
// channels, the run-time trap switch and the CPU policers.  1 or 0.
HAL_BRX_NODISCARD uint8_t hal_brx_host_ifc_init(hal_brx_backend *backend);
hal_brx_host_ifc_thread *hal_brx_host_ifc_thread_create(hal_brx_backend *backend, void *(*body)(void *));
void *hal_brx_host_ifc_thread_main(void *arg);
// Stops and joins the receive thread and ends its loop (nothing when there is
// none); its channels are read no more.
void hal_brx_host_ifc_thread_stop(void);
// The receive buffer of a kind: 0 the main loop's (shared), 1 a thread's own.
uint8_t *hal_brx_host_ifc_rxbuf_alloc(uint32_t kind);
HAL_BRX_NODISCARD uint8_t hal_brx_register_sdk_notification_channel(hal_brx_backend *backend, kq_user_channel_t *channel,
                                                  uint32_t trap_id);
HAL_BRX_NODISCARD uint8_t hal_brx_register_health_notify(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_register_async_route_notify(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_register_bulk_done_notify(hal_brx_backend *backend);

hal_brx_trap_info_entry *hal_brx_trap_info_find_by_trap_id(uint32_t trap_id);
HAL_BRX_NODISCARD uint8_t hal_brx_trap_info_action_update(hal_brx_trap_info_entry *row, uint32_t action);
HAL_BRX_NODISCARD uint8_t hal_brx_trap_action_update(const hal_brx_trap_action *list, uint32_t count);
HAL_BRX_NODISCARD uint8_t hal_brx_trap_action_revert(const hal_brx_trap_action *list, uint32_t count);
HAL_BRX_NODISCARD uint8_t hal_brx_mirror_trap_register(uint32_t trap_id);
HAL_BRX_NODISCARD uint8_t hal_brx_mirror_trap_deregister(uint32_t trap_id);

} // extern "C"
