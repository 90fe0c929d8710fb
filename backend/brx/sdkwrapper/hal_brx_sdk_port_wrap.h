/*
 * hal_brx_sdk_port_wrap.h - SDK port calls as the backend makes them: the
 * per-port counter groups (read, read of every class, clear, clear of every
 * class), the chip's discard reasons and the port administrative state.
 *
 * Every function returns the SDK status (0 success) and logs its own error
 * line; none retries.  A clear reads the group with read-and-clear into a
 * scratch record and throws the counts away.
 */
#ifndef HAL_BRX_SDK_PORT_WRAP_H
#define HAL_BRX_SDK_PORT_WRAP_H

#include <stdint.h>

#include <kq_api.h>
#include <kq_api_counter.h>
#include <kq_api_port.h>
#include <kq_api_port_counter.h>
#include "core/hal_brx_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- counter groups without classes ------------------------------------ */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_ieee_802_dot_3_get(kq_api_handle_t handle, uint32_t port,
                                                         kq_port_cntr_ieee_802_dot_3_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_ieee_802_dot_3_clear(kq_api_handle_t handle, uint32_t port);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_rfc_2863_get(kq_api_handle_t handle, uint32_t port,
                                                   kq_port_cntr_rfc_2863_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_rfc_2863_clear(kq_api_handle_t handle, uint32_t port);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_rfc_3635_get(kq_api_handle_t handle, uint32_t port,
                                                   kq_port_cntr_rfc_3635_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_rfc_3635_clear(kq_api_handle_t handle, uint32_t port);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_cli_get(kq_api_handle_t handle, uint32_t port, kq_port_cntr_cli_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_cli_clear(kq_api_handle_t handle, uint32_t port);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_discard_get(kq_api_handle_t handle, uint32_t port,
                                                  kq_port_cntr_discard_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_discard_clear(kq_api_handle_t handle, uint32_t port);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_phy_layer_get(kq_api_handle_t handle, uint32_t port,
                                                    kq_port_cntr_phy_layer_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_phy_layer_clear(kq_api_handle_t handle, uint32_t port);

/* ---- counter groups with classes 0..7 ----------------------------------
 * The read-all forms fill out[0..7] in class order and stop at the first
 * failure (the classes before it are filled); the clear-all forms clear
 * classes 0..7 and stop likewise. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_priority_get(kq_api_handle_t handle, uint32_t port, uint8_t priority,
                                                   kq_port_cntr_prio_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_priority_getall(kq_api_handle_t handle, uint32_t port,
                                                      kq_port_cntr_prio_t out[8]);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_priority_clear(kq_api_handle_t handle, uint32_t port, uint8_t priority);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_priority_clearall(kq_api_handle_t handle, uint32_t port);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_tc_get(kq_api_handle_t handle, uint32_t port, uint32_t tc,
                                             kq_port_cntr_tc_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_tc_getall(kq_api_handle_t handle, uint32_t port, kq_port_cntr_tc_t out[8]);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_tc_clear(kq_api_handle_t handle, uint32_t port, uint32_t tc);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_tc_clearall(kq_api_handle_t handle, uint32_t port);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_buffer_get(kq_api_handle_t handle, uint32_t port, uint32_t buffer,
                                                 kq_port_cntr_buff_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_buffer_getall(kq_api_handle_t handle, uint32_t port,
                                                    kq_port_cntr_buff_t out[8]);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_buffer_clear(kq_api_handle_t handle, uint32_t port, uint32_t buffer);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_buffer_clearall(kq_api_handle_t handle, uint32_t port);

/* Performance counters: the read-all reads priorities 0..6 into the one
 * record (what stays is priority 6's); the clear takes the priority before
 * the port; the clear-all clears priority 0 only. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_perf_get(kq_api_handle_t handle, uint32_t port, uint32_t priority,
                                               kq_port_cntr_perf_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_perf_getall(kq_api_handle_t handle, uint32_t port, kq_port_cntr_perf_t *out);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_perf_clear(kq_api_handle_t handle, uint32_t priority, uint32_t port);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_counters_perf_clearall(kq_api_handle_t handle, uint32_t port);

/* ---- discard reasons (no port) ------------------------------------------- */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_discard_reason_get(kq_api_handle_t handle, kq_port_discard_reason_t *reasons,
                                                uint32_t count);
/* Clears the ip, ethernet, tunnel and mpls groups, in that order. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_discard_reason_clear(kq_api_handle_t handle);

/* ---- vport flow counters ------------------------------------------------
 * A vport's counter is a flow counter bound to it; counter id 0 stands for
 * none.  Clear, get and unset take the caller's id when given and not 0,
 * else the one bound to the vport (none: status 1). */
/* The counter bound to the vport; no output: 12. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_vport_counter_id_get(kq_api_handle_t handle, uint32_t vport, kq_flow_counter_id_t *counter_id);
/* Allocates a flow counter of counter_type and binds it; *counter_id (may be
 * NULL) gets its id, 0 after any failure (nothing is left allocated). */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_vport_counter_set(kq_api_handle_t handle, uint32_t vport, uint32_t counter_type,
                                          kq_flow_counter_id_t *counter_id);
/* Unbinds and frees the counter; the free is tried even when the unbind
 * fails.  0 once it is freed or none was found, else the free's status (the
 * counter is still there). */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_vport_counter_unset(kq_api_handle_t handle, uint32_t vport, uint32_t counter_type,
                                            const kq_flow_counter_id_t *counter_id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_vport_counter_clear(kq_api_handle_t handle, uint32_t vport,
                                            const kq_flow_counter_id_t *counter_id);
/* Reads the counts into *set; no set: 12. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_vport_counter_get(kq_api_handle_t handle, uint32_t vport,
                                          const kq_flow_counter_id_t *counter_id, kq_flow_counter_set_t *set);
/* Counters of every vport at once: nothing to do, 0. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_vports_counter_set(void);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_vports_counter_clear(void);
void hal_brx_sdk_vports_counter_unset(void);

/* Sets a port's administrative state (1 up, 2 down).  While a warm start is
 * in progress a state other than up (1 or 3) may touch hardware that was
 * preserved across the restart, so the driver's access control is opened
 * around it. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_port_state_set(kq_api_handle_t handle, uint32_t log_port,
                                       kq_port_admin_state_t state);

#ifdef __cplusplus
}
#endif

#endif /* HAL_BRX_SDK_PORT_WRAP_H */
