// Port buffer lists and the PFC watchdog action of the DATAPATH module.
// Every port carries a reserved and a shared list of buffer entries in the
// chip: ingress priority groups with their headroom, the port's share of
// each pool, egress traffic classes (unicast and multicast halves),
// management traffic, multicast, and the descriptor counterparts.  The
// multicast switch-priority region (MC.SP) is programmed the same way.
#pragma once

#include <cstdint>

#include <hal_datapath_port.h>
#include <kq_api_cos_buffer.h>

#include "hal_brx_datapath.h"

#define HAL_BRX_BUFFER_LIST_MAX 100
#define HAL_BRX_MGMT_PG 9
#define HAL_BRX_MGMT_TC 16

extern "C" {

// The working state of one port's build.
struct hal_brx_buffer_build_ctx {
    struct {
        kq_cos_port_buff_attr_t list[HAL_BRX_BUFFER_LIST_MAX];
        uint32_t count;
        uint8_t lossless;
        const hal_datapath_port_fc *fc;
        uint64_t size;            // bytes
        uint32_t lossy_headroom;  // bytes
        uint32_t headroom_total;  // cells
        int64_t headroom_limit;   // cells, -1 unknown
    } reserved;
    struct {
        kq_cos_port_shared_buff_attr_t list[HAL_BRX_BUFFER_LIST_MAX];
        uint32_t count;
        uint64_t size;  // bytes
        int32_t alpha;  // alpha code
    } shared;
    uint32_t lid;
};

// Shared backend slot 10: programs the MC.SP region once after a packet
// buffer init, then the port (record: its hal_datapath_port_fc or NULL).
// The port's result when not 0, else the MC.SP result; a list the chip
// cannot hold (more than 100 entries) is refused with 3, nothing sent.
uint32_t _hal_brx_packet_buffer_set(hal_brx_backend *backend, int32_t hal_port, void *record,
                                    hal_sh_priority_group_info *pgs, hal_sh_qos_buffer_config *buffers,
                                    hal_sh_port_queue_map *map);
// Shared backend slot 9: the PFC watchdog takes traffic class tc out of the
// lossless buffer (flag set: zero buffers in the flow-control egress pool)
// or gives it back (flag clear: its configured unicast buffers).
uint32_t _hal_brx_fc_wd_eport_tc_buffer_set(hal_brx_backend *backend, int32_t hal_port, void *record,
                                            uint32_t prio, uint32_t tc, hal_sh_qos_buffer_config *buffers,
                                            uint8_t flag);

// Builds and programs one port (hal port -2 with sdk_port 0xfffff1f: the
// MC.SP region, no record).
uint32_t _buffer_set(hal_brx_backend *backend, int32_t hal_port, uint32_t sdk_port, const hal_datapath_port_fc *fc,
                     const hal_sh_priority_group_info *pgs, const hal_sh_qos_buffer_config *buffers,
                     const hal_sh_port_queue_map *map);
uint32_t _buffer_populate(hal_brx_backend *backend, hal_brx_buffer_build_ctx *ctx, uint32_t type, int32_t pg,
                          int32_t tc, uint32_t pool);
uint32_t _reserved_buffer_populate(hal_brx_backend *backend, hal_brx_buffer_build_ctx *ctx, uint32_t type,
                                   int32_t pg, int32_t tc, uint32_t pool);
uint32_t _shared_buffer_populate(hal_brx_backend *backend, hal_brx_buffer_build_ctx *ctx, uint32_t type, int32_t pg,
                                 int32_t tc, uint32_t pool);
uint32_t _buffer_list_set(const void *list, uint32_t count, int32_t hal_port, uint32_t lid, uint8_t reserved);
void _buffer_consumption_get(void);
// The port's headroom limit in cells from the chip; -1 when unknown.
int64_t _port_headroom_max_get(uint32_t lid);
void _reserved_buffer_attr_print(const kq_cos_port_buff_attr_t *list, uint32_t count);
void _shared_buffer_attr_print(const kq_cos_port_shared_buff_attr_t *list, uint32_t count);
// Reads both of the lid's lists back from the chip and logs them.
void _buffer_list_print(uint32_t lid);

} // extern "C"
