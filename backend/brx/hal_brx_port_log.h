/*
 * hal_brx_port_log.h - log lines of the port module.
 *
 * Errors, warnings and information go out at their level; debug lines are
 * also gated by the module's bit of hal_brx_logging: PORT_DBG by the port
 * module's information bit, PLAT_DBG by the platform module's.
 */
#ifndef HAL_BRX_PORT_LOG_H
#define HAL_BRX_PORT_LOG_H

#include <stdint.h>

#include <kestd_log.h>

#include "hal_brx_log.h"


#define HAL_BRX_LOG_PLATFORM_INFO HAL_BRX_LOG_PLATFORM
#define HAL_BRX_LOG_PORT_INFO HAL_BRX_LOG_PORT
#define HAL_BRX_LOG_PORT_VERBOSE 0x10000000ull

#define PORT_CRIT(fmt, ...) KESTD_TRACE(pd, crit, "CRIT " fmt, ##__VA_ARGS__)
#define PORT_ERR(fmt, ...) KESTD_TRACE(pd, err, "ERR " fmt, ##__VA_ARGS__)
#define PORT_WARN(fmt, ...) KESTD_TRACE(pd, warn, "WARN " fmt, ##__VA_ARGS__)
#define PORT_INFO(fmt, ...) KESTD_TRACE(pd, info, fmt, ##__VA_ARGS__)
#define HAL_BRX_PORT_DBG_GATED_(bit, fmt, ...)            \
    do {                                                  \
        if (hal_brx_logging & (bit))                      \
            KESTD_TRACE(pd, dbg, fmt, ##__VA_ARGS__);     \
    } while (0)
#define PORT_DBG(fmt, ...) HAL_BRX_PORT_DBG_GATED_(HAL_BRX_LOG_PORT_INFO, fmt, ##__VA_ARGS__)
#define PLAT_DBG(fmt, ...) HAL_BRX_PORT_DBG_GATED_(HAL_BRX_LOG_PLATFORM_INFO, fmt, ##__VA_ARGS__)

#endif /* HAL_BRX_PORT_LOG_H */
