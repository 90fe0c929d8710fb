/*
 * hal_brx_portsconf_validate.h - the check of the port layout files
 * (ports.conf: split factor per label port; ports_width.conf: lanes per
 * sub-port) against the front-panel modules and against the lanes that
 * neighbouring label ports share.
 */
#ifndef HAL_BRX_PORTSCONF_VALIDATE_H
#define HAL_BRX_PORTSCONF_VALIDATE_H

#include <stdint.h>

#include "hal_brx_lane_cache.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_device;

/* 1 when the ports.conf and ports_width.conf tables as read last are valid
 * for the device. */
HAL_BRX_NODISCARD uint8_t hal_brx_validate_ports_conf(struct hal_brx_device *device);
/* Backend operations slot 312: validates the layout files (a candidate under
 * /tmp when there is one) for every enabled device; the tables the ports
 * run with are left as they were. */
HAL_BRX_NODISCARD uint8_t hal_brx_validate_portsconf_ext(struct hal_brx_backend *backend);

/* Whether two layouts share a local port (at maximum split, and as
 * configured). */
bool check_port_overlap_max_split(const hal_brx_fp_split_map_entry *a, const hal_brx_fp_split_map_entry *b);
bool check_port_overlap(const hal_brx_fp_split_map_entry *a, const hal_brx_fp_split_map_entry *b);

}  // extern "C"

#endif /* HAL_BRX_PORTSCONF_VALIDATE_H */
