/* The daemon's host port record of one front-panel port: the settings it
 * pushes into hardware through backend slot 18 and reads back through slot
 * 8.  The layout is the daemon's (88 bytes); the backend reads and writes
 * only the fields named here. */
#ifndef KESTD_HAL_SWP_PORT_H
#define KESTD_HAL_SWP_PORT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* flags bits */
#define HAL_SWP_PORT_FLAG_IPV4_FWD 0x1u
#define HAL_SWP_PORT_FLAG_IPV6_FWD 0x2u
#define HAL_SWP_PORT_FLAG_BIT2 0x4u

typedef struct hal_swp_port {
    uint8_t mac[6];             /* 0 */
    uint8_t daemon0[2];
    uint32_t mtu;               /* 8 */
    uint8_t daemon1;
    uint8_t admin_up;           /* 13: non-zero up */
    uint8_t oper_up;            /* 14: 1 up */
    uint8_t daemon2[9];
    uint32_t storm_pps[3];      /* 24: broadcast, multicast, unknown unicast */
    uint8_t daemon3[8];
    uint8_t flags;              /* 44: HAL_SWP_PORT_FLAG_* */
    uint8_t daemon4[3];
    uint32_t ps_enabled;        /* 48 */
    uint32_t ps_sticky_mac;     /* 52 */
    uint32_t ps_mac_limit;      /* 56 */
    uint32_t ps_violation_mode; /* 60: 0 shutdown, 1 restrict */
    uint32_t ps_violation_timeout; /* 64: seconds */
    uint32_t ps_sticky_age_limit;  /* 68 */
    uint32_t ps_sticky_aging;      /* 72 */
    uint8_t daemon5[5];
    uint8_t ar_enabled;         /* 81 */
    uint8_t daemon6[2];
    uint32_t ar_link_util_threshold; /* 84: percent of the port speed */
} hal_swp_port;

#ifdef __cplusplus
}
static_assert(sizeof(hal_swp_port) == 88 && offsetof(hal_swp_port, mtu) == 8 &&
                  offsetof(hal_swp_port, admin_up) == 13 && offsetof(hal_swp_port, oper_up) == 14 &&
                  offsetof(hal_swp_port, storm_pps) == 24 && offsetof(hal_swp_port, flags) == 44 &&
                  offsetof(hal_swp_port, ps_enabled) == 48 && offsetof(hal_swp_port, ps_sticky_aging) == 72 &&
                  offsetof(hal_swp_port, ar_enabled) == 81 && offsetof(hal_swp_port, ar_link_util_threshold) == 84,
              "host port record layout");
#endif

#endif /* KESTD_HAL_SWP_PORT_H */
