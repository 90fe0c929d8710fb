// The receive handler of every host-interface channel and the daemon's
// packet path: one message per event, SDK events handed to their owners,
// trapped packets to the daemon's receive callback; packets the daemon
// sends go out of front-panel ports.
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

// The handler of every polled channel (events: 1 readable, 4 error).
int hal_brx_trap_rx(int fd, uint32_t events, void *ctx);
uint8_t hal_brx_packet_rx(hal_brx_backend *backend, uint8_t *buf, uint32_t len, uint32_t hal_port,
                          const kq_receive_info_t *info);
// Slots 34, 35 and 38.
hal_brx_packet *hal_brx_packet_alloc(hal_brx_backend *backend, uint32_t length);
void hal_brx_packet_free(hal_brx_backend *backend, hal_brx_packet *packet);
HAL_BRX_NODISCARD uint8_t hal_brx_packet_tx(hal_brx_backend *backend, uint32_t hal_port, hal_brx_packet *chain, uint32_t *count);

} // extern "C"
