// Shared buffer pools and packet-buffer initialisation of the DATAPATH
// module: what the ports, priority groups, traffic classes, management
// traffic and multicast reserve is added up, the rest of the chip's buffer
// becomes the shareable budget, and the configured pools are created (or
// edited) as percentages of it.
//
// Sizes in the configuration are bytes; the chip counts data in cells and
// descriptors in packets.  Results are the datapath codes (HAL_SH_DP_*).
#pragma once

#include <cstdint>

#include <hal_datapath_port.h>

#include "hal_brx_datapath.h"
#include "core/hal_brx_status.h"

#define HAL_BRX_MC_SP_HAL_PORT (-2)
#define HAL_BRX_POOL_LIST_MAX 39
#define HAL_BRX_INGRESS_POOLS_USED 10
#define HAL_BRX_EGRESS_POOLS_USED 11
#define HAL_BRX_SWITCH_PRIO_MAX 15

extern "C" {

// The SDK's alpha of an alpha code: codes 0-14 and 255 are themselves,
// every other entry 0.
extern uint32_t hal_brx_alpha[256];
// The alpha of a code, 0 for a code outside the table (ALPHA_INVALID).
uint32_t hal_brx_alpha_of(int32_t code);

// Set by every packet-buffer init: the next port buffer set programs the
// multicast switch-priority region first, then clears it.
extern uint8_t hal_brx_mcsp_pending;

// Shared backend slot 7.  records: the daemon's flow-control records, one
// per hal port (hal_datapath_port_fc[hal_num_ports_max]), or NULL.
uint32_t _hal_brx_packet_buffer_init(hal_brx_backend *backend, void *records, hal_sh_priority_group_info *pgs,
                                     hal_sh_qos_buffer_config *buffers, hal_sh_port_queue_map *port_maps);
// Backend slot 53: buffer utilisation is not computed; 0.
uint32_t hal_brx_compute_buffer_utilizn(hal_brx_backend *backend);

// The steps of the init, also used by the port buffers.
uint32_t _pool_buffer_set(hal_brx_backend *backend, hal_sh_qos_buffer_config *buffers);
uint32_t _pool_buf_limit_set(hal_brx_backend *backend, uint32_t direction, hal_sh_service_pool *pool);
// Count first; at most HAL_BRX_POOL_LIST_MAX ids (3 for more, 1 when the
// SDK refuses).
uint32_t _pool_buffer_list_get(hal_brx_backend *backend, uint32_t *ids, uint32_t *count);
// Learns the SDK default pools' ids into the module data; logs every pool
// when verbose.  0 or the failing code.
uint32_t _pool_buffer_inspect(hal_brx_backend *backend, uint8_t verbose);
// Deletes the buffer configuration of every mapped port whose record says
// its flow-control attributes changed, then of the MC.SP region.
uint32_t _packet_buffer_config_clear(hal_brx_backend *backend, hal_datapath_port_fc *records);
uint32_t _port_buffer_config_clear(int32_t hal_port, uint32_t lid);
uint32_t _port_descriptor_buffer_config_clear(int32_t hal_port, uint32_t lid);
HAL_BRX_NODISCARD uint8_t _packet_buffer_initialised_get(hal_brx_backend *backend);
void _packet_buffer_initialised_set(hal_brx_backend *backend, uint8_t value);

} // extern "C"
