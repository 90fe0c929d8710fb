// Logging set-up of the LOGGER module: the per-module debug nodes that
// switch bits of hal_brx_logging, the SDK verbosity nodes, the SDK debug
// dump node, and the SDK's own log and kernel-network layers.
#pragma once

#include <cstdint>

#include <kq_api.h>
#include <zof.h>

#include "hal_brx_log.h"
#include "hal_brx_module.h"
#include "hal_brx_status.h"

#define HAL_BRX_LOG_ROW_COUNT 25
#define HAL_BRX_SDK_VERBOSITY_ROW_COUNT 17
#define HAL_BRX_SDK_DEBUG_DUMP_NODE "/ctrl/hal/brx/sdk_debug_dump"
#define HAL_BRX_SDK_DEBUG_DUMP_FILE "/var/log/sdk_debug_dump.log"

extern "C" {

// The LOGGER module (type 0).
HAL_BRX_MODULE_DECLARE(log, log, hal_brx_module_chip_ops, void);


// Node values of a logging row.
enum hal_brx_log_level {
    HAL_BRX_LOG_LEVEL_OFF = 0,
    HAL_BRX_LOG_LEVEL_ON = 1,
    HAL_BRX_LOG_LEVEL_VERBOSE = 2,
};

// One module's logging node (no node when path is NULL).
struct hal_brx_log_level_entry {
    uint32_t type;         // module type
    int32_t value;         // the node's value, enum hal_brx_log_level
    uint64_t info_bit;     // bit of hal_brx_logging for the module's lines
    uint64_t verbose_bit;  // bit for its verbose lines; 0 without
    zof_node_desc desc;
    const char *path;
};

typedef kq_status_t (*hal_brx_sdk_verbosity_set_fn)(kq_api_handle_t, kq_log_verbosity_target_t,
                                                     kq_verbosity_level_t, kq_verbosity_level_t);

// One SDK module's verbosity node.
struct hal_brx_sdk_verbosity_entry {
    uint32_t module;                     // SDK module index
    int32_t level;                       // the node's value, kq_verbosity_level_t
    hal_brx_sdk_verbosity_set_fn setter;
    zof_node_desc desc;
    const char *path;
};

// Indexed by module type and by SDK module index.
extern hal_brx_log_level_entry hal_brx_log_level_table[HAL_BRX_LOG_ROW_COUNT];
extern hal_brx_sdk_verbosity_entry hal_brx_sdk_verbosity_table[HAL_BRX_SDK_VERBOSITY_ROW_COUNT];

HAL_BRX_NODISCARD uint8_t hal_brx_log_level_zof_init(void);
HAL_BRX_NODISCARD uint8_t hal_brx_sdk_verbosity_zof_init(void);
HAL_BRX_NODISCARD uint8_t hal_brx_sdk_log_init(kq_api_handle_t handle);

// Node callbacks; the context is the row.
HAL_BRX_NODISCARD int hal_brx_log_node_wr(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_sdk_verbosity_node_wr(const char *path, zof_out *out, void *ctx);
int hal_brx_sdk_debug_dump_node_cb(const char *path, zof_out *out, void *ctx);

// The SDK's and the driver's log callback.
void hal_brx_log_cb(uint32_t severity, const char *module_name, const char *msg);

// The LOGGER module's own pass-1 initialisation: nodes, SDK log set-up.
HAL_BRX_NODISCARD uint8_t hal_brx_logging_init(void);

} // extern "C"
