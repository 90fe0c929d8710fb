/* The daemon's MAC record ("brmac"): one MAC of a bridge as the daemon keeps
 * it and hands it to the backend for learn, age and delete.  The layout is
 * the daemon's (96 bytes); the backend reads and writes only these offsets. */
#ifndef KESTD_HAL_BRMAC_H
#define KESTD_HAL_BRMAC_H

#include <stddef.h>
#include <stdint.h>

#include "hal_if.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of a MAC record (type). */
#define HAL_BRMAC_TYPE_STATIC 1u
#define HAL_BRMAC_TYPE_DYNAMIC 2u /* learned */

typedef struct hal_brmac {
    uint8_t mac[6];
    uint8_t zero[2];
    uint32_t bridge_id;
    uint32_t vlan;           /* bridge VLAN; 0 the bridge's own */
    struct hal_if_key key;   /* byte 16: the interface the MAC is on */
    uint8_t daemon0[24];
    uint32_t type;           /* byte 64: HAL_BRMAC_TYPE_* */
    uint32_t l2_nhg_id;
    uint32_t flags;
    uint8_t daemon1[8];
    uint8_t active;          /* byte 84: 0 when the hardware reports it aged */
    uint8_t pad[3];
    uint64_t swid;           /* byte 88 */
} hal_brmac;

#ifdef __cplusplus
}
static_assert(sizeof(hal_brmac) == 96 && offsetof(hal_brmac, key) == 16 && offsetof(hal_brmac, type) == 64 &&
                  offsetof(hal_brmac, active) == 84 && offsetof(hal_brmac, swid) == 88,
              "daemon MAC record layout");
#endif

#endif /* KESTD_HAL_BRMAC_H */
