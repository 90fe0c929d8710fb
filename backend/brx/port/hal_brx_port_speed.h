/*
 * hal_brx_port_speed.h - a port's speed bitmap and its two SDK forms (legacy
 * speed capability and rate set), the chip capability read and the link flap
 * that brackets every PHY change.
 */
#ifndef HAL_BRX_PORT_SPEED_H
#define HAL_BRX_PORT_SPEED_H

#include <stdint.h>

#include <kq_api_port.h>
#include "core/hal_brx_status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct hal_brx_port_info_entry;
struct hal_brx_device;

/* Bit 31 of a speed bitmap: the other bits are extended protocol bits. */
#define HAL_BRX_PORT_SPEED_EXT_BIT   0x80000000u
/* All ones: auto in the legacy form. */
#define HAL_BRX_PORT_SPEED_AUTO      0xFFFFFFFFu
/* Status of the rate conversion when an output is missing. */
#define HAL_BRX_PORT_SPEED_ST_PARAM_NULL 12u

/* Refreshes the port's init_speed from its PTYS register; 0 (warned, the
 * speed left as it was) when the driver refuses the read. */
uint8_t hal_brx_port_proto_capability_get(struct hal_brx_port_info_entry *port);
/* The link flap around a PHY change.  Down: *was_up says whether the port is
 * to come up again (administratively up now, or an up an earlier flap still
 * owes it); 0 (logged, nothing changed) when the chip refuses the state
 * query or the down, and the change must not go on.  Up: brings a port that
 * was up back; 0 (logged) when the chip refuses, the up then owed to the
 * port's next flap. */
HAL_BRX_NODISCARD uint8_t hal_brx_port_flap_link_down(struct hal_brx_port_info_entry *port, uint8_t *was_up);
HAL_BRX_NODISCARD uint8_t hal_brx_port_flap_link_up(struct hal_brx_port_info_entry *port, uint8_t was_up);
/* Converts the port's speed bitmap into the SDK set of its path: rate_mode
 * and rate_admin, or speed_admin for the legacy path.  0, with an error line
 * naming the port, when an extended-form bitmap maps to no rate: it is never
 * read as a legacy bitmap, and nothing is to be programmed. */
uint8_t hal_brx_port_speed_convert(struct hal_brx_port_info_entry *port);
/* Programs the set hal_brx_port_speed_convert chose; the SDK status. */
HAL_BRX_NODISCARD kq_status_t hal_brx_port_speed_set(const struct hal_brx_port_info_entry *port);
HAL_BRX_NODISCARD uint8_t hal_brx_port_speed_change(struct hal_brx_device *device,
                                  struct hal_brx_port_info_entry *port);

#ifdef __cplusplus
}
#endif

#endif /* HAL_BRX_PORT_SPEED_H */
