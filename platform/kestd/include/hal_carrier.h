/* The daemon's carrier services: the kernel carrier of an interface and the
 * daemon phases that change what a carrier change may do. */
#ifndef KESTD_HAL_CARRIER_H
#define KESTD_HAL_CARRIER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the kernel carrier of the daemon's interface record ifp. */
void nic_set_carrier(void *ifp, uint8_t carrier, int notify);
/* 1 while an in-service software upgrade is in progress. */
uint8_t is_issu_in_progress(void);
/* 1 once the daemon has begun to shut the switch down. */
uint8_t hal_switch_shutdown_in_progress(void);

/* ---- test control -------------------------------------------------------- */

void kestd_issu_in_progress_set(uint8_t on);
void kestd_shutdown_in_progress_set(uint8_t on);
/* The nic_set_carrier calls since the last reset, in order. */
typedef struct kestd_carrier_note {
    void *ifp;
    uint8_t carrier;
    int notify;
} kestd_carrier_note;
size_t kestd_carrier_note_count(void);
int kestd_carrier_note_get(size_t i, kestd_carrier_note *note);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_CARRIER_H */
