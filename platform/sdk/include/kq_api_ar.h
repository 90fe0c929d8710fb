/*
 * kq_api_ar.h - per-port adaptive-routing settings of the SDK: the link
 * utilisation threshold of a logical port.
 */
#ifndef KQ_API_AR_H
#define KQ_API_AR_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* cmd SET (15) stores *threshold (bits per second) for log_port; UNSET (16)
 * puts the port back to the chip's default (no threshold; the value is not
 * read).  PARAM_NULL without a threshold, CMD_UNSUPPORTED for other
 * commands. */
kq_status_t kq_api_ar_link_utilization_threshold_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                     uint32_t log_port, const uint32_t *threshold);
/* The port's threshold; ENTRY_NOT_FOUND when none is set. */
kq_status_t kq_api_ar_link_utilization_threshold_get(kq_api_handle_t handle, uint32_t log_port,
                                                     uint32_t *threshold);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_AR_H */
