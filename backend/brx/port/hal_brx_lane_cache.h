/*
 * hal_brx_lane_cache.h - how the front-panel ports sit on the chip's modules:
 * the lane cache of every port (read from the chip's registers, or from the
 * saved cache file on a warm start), the split layouts every front-panel
 * module supports, and the breakout of the enabled ports.
 */
#ifndef HAL_BRX_LANE_CACHE_H
#define HAL_BRX_LANE_CACHE_H

#include <stdint.h>

#include "hal_brx_port_info.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_device;
struct hal_brx_device_config;

/* One combination of split factor and width of a module: whether it is
 * possible and the local port of each sub-port (the first <split>). */
struct hal_brx_port_split_entry {
    uint8_t valid;
    int32_t local_ports[HAL_BRX_PORT_MAX_LANES];
};
static_assert(sizeof(hal_brx_port_split_entry) == 36);

/* The split layouts of one label port, by split index and width index
 * (0 for 1, 1 for 2, 2 for 4, 3 for 8). */
struct hal_brx_port_split_block {
    hal_brx_port_split_entry entry[4][4];
};

/* The layout of one label port: count ports at these local ports. */
struct hal_brx_fp_split_map_entry {
    uint32_t count;
    uint32_t split_ports[HAL_BRX_PORT_MAX_LANES];
};
static_assert(sizeof(hal_brx_fp_split_map_entry) == 36);

/* Split layouts by label port (hal_num_ports_max blocks). */
extern hal_brx_port_split_block *hal_brx_port_split_info;
/* Layouts at the maximum split, by label port - 1 (hal_num_ports_max records),
 * built once per process at the first validation. */
extern hal_brx_fp_split_map_entry *fp_max_split_map;
extern uint8_t fp_max_split_map_valid;
/* "/etc/brx/dev_port_cache" */
extern const char *const dev_port_cache_path;

/* Allocates the split information and the max-split map (zeroed). */
void hal_brx_split_tables_alloc(void);
/* Label ports 1 .. hal_brx_split_tables_len() - 1 have a block and a map
 * record; 0 before the tables exist. */
uint32_t hal_brx_split_tables_len(void);

/* Fills the lane cache of the device's ports, then re-reads ports.conf and
 * ports_width.conf.  0 when a refused driver read left the cache unfilled
 * (the maximum-port query, a port's speed or lane mapping): the device
 * cannot lay out its ports, and a bring-up sent again reads the cache
 * afresh. */
HAL_BRX_NODISCARD uint8_t hal_brx_device_ports_init_cache(struct hal_brx_device *device, struct hal_brx_device_config *row);
/* Replaces the lane cache file in one rename; 0 (the failed path logged)
 * when it could not be written. */
HAL_BRX_NODISCARD uint8_t hal_brx_ports_write_port_cache(struct hal_brx_device *device);
/* Reads the lane cache file back.  A line that does not parse completely is
 * refused with the file and line; 0 when the file cannot be read or yields
 * no usable entry, so a warm start never comes up without ports. */
HAL_BRX_NODISCARD uint8_t hal_brx_ports_read_port_cache(struct hal_brx_device *device);
HAL_BRX_NODISCARD uint8_t hal_brx_cache_split_info(struct hal_brx_device *device);
uint8_t hal_brx_port_split_info_get(const hal_brx_port_lane_cache_entry *entry, uint32_t split,
                                    uint32_t width, uint32_t *local_ports);
void hal_brx_device_ports_split(struct hal_brx_device *device, struct hal_brx_device_config *row);

}  // extern "C"

#endif /* HAL_BRX_LANE_CACHE_H */
