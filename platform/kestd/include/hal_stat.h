/* The daemon's statistics-device service: interfaces whose counters the
 * backend keeps (router interfaces, vports) are registered by ifindex, and
 * the backend signals each refresh of their counters.  Also the daemon's own
 * periodic VNI statistics poll, which the backend starts and stops. */
#ifndef KESTD_HAL_STAT_H
#define KESTD_HAL_STAT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers / unregisters the statistics device of a kernel interface. */
void hal_stat_dev_reg(int ifindex);
void hal_stat_dev_unreg(int ifindex);
/* New counters of the device are ready (flags: always 0 from the backend). */
void hal_stat_port_set(int ifindex, uint32_t flags);

/* Starts / stops the daemon's periodic VNI statistics poll. */
void hal_vxlan_vni_stat_poll_start(void);
void hal_vxlan_vni_stat_poll_stop(void);

/* ---- test control -------------------------------------------------------- */

/* The calls above since the last reset, one line each: "reg <ifindex>",
 * "unreg <ifindex>", "port_set <ifindex> <flags>", "vni_poll_start",
 * "vni_poll_stop". */
size_t kestd_stat_call_count(void);
const char *kestd_stat_call_get(size_t i);
void kestd_stat_calls_clear(void);
/* 1 while ifindex is registered (registered and not unregistered since). */
int kestd_stat_dev_registered(int ifindex);
/* Number of registered devices. */
size_t kestd_stat_dev_count(void);
/* 1 while the VNI poll runs. */
int kestd_vni_stat_poll_running(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_STAT_H */
