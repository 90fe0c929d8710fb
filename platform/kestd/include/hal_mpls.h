/* The daemon's MPLS label routes: label routes are hal_route records of
 * family HAL_AF_MPLS (28) whose destination's first u32 is the incoming
 * label; the daemon counts the labels in use. */
#ifndef KESTD_HAL_MPLS_H
#define KESTD_HAL_MPLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Labels in use (starts at 0). */
extern uint32_t hal_mpls_label_cnt;

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_MPLS_H */
