// LOGGER module (type 0): the per-module debug mask, the SDK log callback,
// and the log macros every backend file uses.
#pragma once

#include <cstdint>

#include <kestd_log.h>

#include "hal_brx_module.h"

// Lines in the backend's own category.  Texts carry their "CRIT "/"ERR "/
// "WARN " prefix themselves.
#define HAL_BRX_CRIT(...) KESTD_TRACE(pd, crit, __VA_ARGS__)
#define HAL_BRX_ERR(...) KESTD_TRACE(pd, err, __VA_ARGS__)
#define HAL_BRX_WARN(...) KESTD_TRACE(pd, warn, __VA_ARGS__)
#define HAL_BRX_INFO(...) KESTD_TRACE(pd, info, __VA_ARGS__)
#define HAL_BRX_DBG(...) KESTD_TRACE(pd, dbg, __VA_ARGS__)
// A debug line gated on a module's bit of hal_brx_logging.
#define HAL_BRX_DBG_ON(bit, ...)                       \
    do {                                               \
        if (hal_brx_logging & (bit))                   \
            KESTD_TRACE(pd, dbg, __VA_ARGS__);         \
    } while (0)

// Information bits of hal_brx_logging.
#define HAL_BRX_LOG_PLATFORM 0x2ull
#define HAL_BRX_LOG_PORT 0x4ull
#define HAL_BRX_LOG_BOND 0x8ull
#define HAL_BRX_LOG_L2 0x10ull
#define HAL_BRX_LOG_L2MC 0x20ull
#define HAL_BRX_LOG_L3 0x40ull
#define HAL_BRX_LOG_SFP 0x80ull
#define HAL_BRX_LOG_ACL 0x100ull
#define HAL_BRX_LOG_SPAN 0x200ull
#define HAL_BRX_LOG_VPN 0x400ull
#define HAL_BRX_LOG_LN 0x800ull
#define HAL_BRX_LOG_STAT 0x1000ull
#define HAL_BRX_LOG_VLAN_IF 0x8000ull
#define HAL_BRX_LOG_DATAPATH 0x10000ull
#define HAL_BRX_LOG_L3MC 0x20000ull
#define HAL_BRX_LOG_ECMP 0x40000ull
#define HAL_BRX_LOG_MPLS 0x100000000ull
#define HAL_BRX_LOG_GRE 0x400000000ull
#define HAL_BRX_LOG_MC_CONTAINER 0x400000000000ull

extern "C" {

// Per-module debug classes; every bit set at start.
extern uint64_t hal_brx_logging;
// SDK API verbosity handed with every SDK verbosity setting.
extern uint32_t hal_brx_api_verb_level_dflt;

// The SDK's and the driver's log callback.
void hal_brx_log_cb(uint32_t severity, const char *module_name, const char *msg);

HAL_BRX_MODULE_DECLARE(log, log, hal_brx_module_chip_ops, void);

} // extern "C"
