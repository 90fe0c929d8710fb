// Datapath QoS and buffers (DATAPATH) module (HAL_BRX_MODULE_DATAPATH).
#pragma once

#include "hal_brx_later_chip_sdk.h"
#include "hal_brx_module.h"

#define HAL_BRX_DATAPATH_OPS_COUNT 51
#define HAL_BRX_SH_BACKEND_OPS_COUNT 14

extern "C" {

// Chip hooks, then the datapath operations table behind backend slot 189
// (slots 5..55), then the operations of the layer shared by all backends
// (slots 56..69).
struct hal_brx_datapath_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_ops_fn datapath_ops[HAL_BRX_DATAPATH_OPS_COUNT];
    hal_brx_ops_fn sh_backend_ops[HAL_BRX_SH_BACKEND_OPS_COUNT];
};
static_assert(offsetof(hal_brx_datapath_module_ops, datapath_ops) == 5 * sizeof(void *));
static_assert(offsetof(hal_brx_datapath_module_ops, sh_backend_ops) == 56 * sizeof(void *));

// Packet-buffer limits written by the chip's SDK bring-up.
struct hal_brx_datapath_module_data {
    hal_brx_datapath_buffer_limits buffer_limits;
};

HAL_BRX_MODULE_DECLARE(datapath, datapath, hal_brx_datapath_module_ops, hal_brx_datapath_module_data);

// Resilient hashing as the daemon configured it.
struct hal_brx_resilient_hash_info {
    uint8_t enabled;
    uint32_t group_size;
    uint32_t active_timer;          // default 120000
    uint32_t max_unbalanced_timer;  // default 0xFFFFFFFF
};
// The resilient-hash information, or null without datapath data.
hal_brx_resilient_hash_info *hal_brx_datapath_resilient_hash_info(struct hal_brx_backend *backend);

} // extern "C"
