// What hal_brx_port_conf.cpp offers the rest of the library.
#pragma once

#include <stdint.h>

#include "hal_brx_port.h"
#include "core/hal_brx_status.h"

extern "C" {

uint8_t hal_brx_port_info_init(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_porttab_read(void);
HAL_BRX_NODISCARD uint8_t hal_brx_ports_conf_read(void);
HAL_BRX_NODISCARD uint8_t hal_brx_ports_width_read(void);
/* The layout file (ports.conf, ports_width.conf or a candidate of either)
 * whose last read refused it (not a regular file, past a bound), or nullptr:
 * the tables then do not hold what the file says, so no layout is valid. */
const char *hal_brx_ports_conf_refused(void);
/* The port index of the first valid lane cache entry of a slot and label
 * port, in constant time.  An entry is found once it has been filled, marked
 * valid and indexed (hal_brx_port_lane_cache_indexed); an entry marked
 * invalid afterwards is no longer found. */
uint8_t hal_brx_port_lane_cache_find(uint8_t slot, uint8_t label, uint32_t *index);
uint8_t hal_brx_port_lane_cache_exists(uint8_t slot, uint8_t label);
/* Makes the valid lane cache entry of port index i findable by its slot and
 * label port; the first entry by port index wins. */
void hal_brx_port_lane_cache_indexed(uint32_t index);
uint8_t hal_brx_ports_conf_enabled(int32_t index);
hal_brx_porttab_entry *hal_brx_porttab_find_by_sdk_intf(const char *sdk_name, uint32_t unit);
hal_brx_porttab_entry *hal_brx_porttab_find_by_linux_intf(const char *linux_name);

} // extern "C"
