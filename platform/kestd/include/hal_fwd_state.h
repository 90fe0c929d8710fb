/* The daemon's spanning-tree forwarding states of an interface. */
#ifndef KESTD_HAL_FWD_STATE_H
#define KESTD_HAL_FWD_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Name of a forwarding state (2 learning, 3 forwarding, 4 blocking, ...);
 * "unknown" outside the daemon's codes. */
const char *hal_fwd_state_to_str(uint32_t state);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_FWD_STATE_H */
