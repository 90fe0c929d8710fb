/* The SDK's precision time protocol support. */
#ifndef KQ_API_PTP_H
#define KQ_API_PTP_H

#include <stdint.h>

#include "kq_api.h"

#ifdef __cplusplus
extern "C" {
#endif

enum kq_ptp_mode {
    KQ_PTP_MODE_DISABLED = 0,
    KQ_PTP_MODE_EVENTS = 1,
    KQ_PTP_MODE_POLLING = 2
};

typedef struct kq_ptp_params {
    uint32_t ptp_mode;  /* kq_ptp_mode */
} kq_ptp_params_t;

/* Sets the PTP mode: PARAM_NULL for NULL parameters, PARAM_ERROR for a mode
 * beyond KQ_PTP_MODE_POLLING. */
KQ_NODISCARD kq_status_t kq_api_ptp_init_set(kq_api_handle_t handle, const kq_ptp_params_t *params);

/* The mode the last successful kq_api_ptp_init_set gave, or -1 when none. */
int kq_sim_ptp_mode_last(void);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_PTP_H */
