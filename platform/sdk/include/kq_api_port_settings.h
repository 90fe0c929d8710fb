/* The SDK's per-port switch settings kept by the port model: the MTU, the
 * port's physical (MAC) address and the FDB's source-miss protection.
 *
 * The MTU starts at KQ_PORT_MTU_DEFAULT; a set above KQ_PORT_MTU_MAX or
 * below KQ_PORT_MTU_MIN is PARAM_ERROR.  Every network port has a physical
 * address from the chip (KQ_PORT_PHYS_ADDR_BASE with the port's lid in the
 * last three bytes) until a test gives it another.  Source-miss protection
 * starts off.  A lid that is no network port is INVALID_PORT. */
#ifndef KQ_API_PORT_SETTINGS_H
#define KQ_API_PORT_SETTINGS_H

#include <stdint.h>

#include "kq_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_PORT_MTU_MIN 64u
#define KQ_PORT_MTU_MAX 10240u
#define KQ_PORT_MTU_DEFAULT 1522u

KQ_NODISCARD kq_status_t kq_api_port_mtu_set(kq_api_handle_t handle, uint32_t log_port, uint16_t mtu);
/* The largest MTU the port takes and the one it runs with. */
KQ_NODISCARD kq_status_t kq_api_port_mtu_get(kq_api_handle_t handle, uint32_t log_port, uint16_t *max_mtu, uint16_t *oper_mtu);
KQ_NODISCARD kq_status_t kq_api_port_phys_addr_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *mac);
/* Drops frames from unknown source MACs of the port when enable is 1
 * (they are not learned then), passes them when 0. */
KQ_NODISCARD kq_status_t kq_api_fdb_src_miss_protect_set(kq_api_handle_t handle, uint32_t log_port, uint8_t enable);
KQ_NODISCARD kq_status_t kq_api_fdb_src_miss_protect_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *enable);

/* ---- test control -------------------------------------------------------- */

/* First three bytes of the chip's physical port addresses. */
#define KQ_PORT_PHYS_ADDR_BASE 0x0c42a1u
/* Gives a port another physical address. */
void kq_sim_port_phys_addr_set(uint32_t log_port, const uint8_t *mac);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_PORT_SETTINGS_H */
