/* The daemon's link settings record of a port, exchanged with the backend's
 * link settings query and request (and read for the speed by the
 * adaptive-routing speed report).  Only the byte offsets the backend relies
 * on are fixed; the rest of the record is the daemon's.  The link-mode sets
 * are 128-bit bitmaps numbered as the Linux ethtool link-mode bits. */
#ifndef KESTD_HAL_LINK_SETTINGS_H
#define KESTD_HAL_LINK_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_LINK_MODE_WORDS 4
#define HAL_LINK_MODE_BITS (HAL_LINK_MODE_WORDS * 32)

/* Port connector (ethtool port type). */
#define HAL_LINK_PORT_TP 0x00
#define HAL_LINK_PORT_AUI 0x01
#define HAL_LINK_PORT_BNC 0x02
#define HAL_LINK_PORT_MII 0x03
#define HAL_LINK_PORT_FIBRE 0x04
#define HAL_LINK_PORT_DA 0x05
#define HAL_LINK_PORT_NONE 0xef
#define HAL_LINK_PORT_OTHER 0xff

typedef struct hal_link_settings {
    uint32_t reserved0;
    int32_t speed;       /* byte 4: Mb/s; -1 none (a request: keep the speed) */
    uint8_t duplex;      /* byte 8: 1 full, 255 not available */
    uint8_t port;        /* byte 9: connector (HAL_LINK_PORT_*), 255 unfilled */
    uint8_t reserved1;
    uint8_t autoneg;     /* byte 11: 1 on */
    uint8_t reserved2;
    uint8_t transceiver; /* byte 13 */
    uint8_t reserved3[34];
    uint32_t supported[HAL_LINK_MODE_WORDS];      /* byte 48 */
    uint32_t advertising[HAL_LINK_MODE_WORDS];    /* byte 64 */
    uint32_t lp_advertising[HAL_LINK_MODE_WORDS]; /* byte 80 */
    uint32_t lanes;                               /* byte 96 */
} hal_link_settings;

#ifdef __cplusplus
}
static_assert(offsetof(hal_link_settings, speed) == 4 && offsetof(hal_link_settings, duplex) == 8 &&
                  offsetof(hal_link_settings, port) == 9 && offsetof(hal_link_settings, autoneg) == 11 &&
                  offsetof(hal_link_settings, transceiver) == 13 && offsetof(hal_link_settings, supported) == 48 &&
                  offsetof(hal_link_settings, advertising) == 64 &&
                  offsetof(hal_link_settings, lp_advertising) == 80 && offsetof(hal_link_settings, lanes) == 96,
              "link settings record offsets");
#endif

#endif /* KESTD_HAL_LINK_SETTINGS_H */
