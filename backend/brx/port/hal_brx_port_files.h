/*
 * hal_brx_port_files.h - the files that describe the front-panel ports to the
 * rest of the system: the port table, PHY table and SFP table, and the
 * ethtool and MAC policies of the interface configuration tool.
 *
 * Each writer rewrites its whole file from the ports of one device that are
 * valid in the lane cache and enabled in ports.conf, one row per interface
 * ("swp<label>" or "swp<label>s<subport>").  A file is written beside its
 * path and renamed into place, so a reader sees the old file or the new one.
 */
#ifndef HAL_BRX_PORT_FILES_H
#define HAL_BRX_PORT_FILES_H

#include <stdint.h>

#include <functional>

#include "hal_brx_port_info.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_device;

/* porttab_path is the port module's (hal_brx_port.h). */
extern const char *const phytab_path;
extern const char *const sfptab_path;
extern const char *const ethjson_path;
extern const char *const ethmacjson_path;

/* The system base MAC (first octet in bits 40..47); set at device bring-up. */
extern uint64_t g_mac_base;

/* Each returns 1 when its file was replaced, 0 when it could not be written
 * (a warning names the path that failed; the old file stays). */
HAL_BRX_NODISCARD uint8_t hal_brx_ports_create_porttab(struct hal_brx_device *device);
HAL_BRX_NODISCARD uint8_t hal_brx_ports_create_phytab(struct hal_brx_device *device);
HAL_BRX_NODISCARD uint8_t hal_brx_ports_create_sfptab(struct hal_brx_device *device);
HAL_BRX_NODISCARD uint8_t hal_brx_ports_create_ethtool_json(struct hal_brx_device *device);
HAL_BRX_NODISCARD uint8_t hal_brx_ports_create_ethmac_json(struct hal_brx_device *device);

/* Default link speed in Mb/s of a port of the entry split `split` ways, as
 * text (out: at least 7 bytes); out is left as it was when the port's speed
 * class has no speed for that split. */
void hal_brx_port_get_def_speed_str(const hal_brx_port_lane_cache_entry *entry, uint32_t split, char *out);
/* Transceiver type text of a speed capability word (out: at least 7 bytes). */
void hal_brx_port_module_type_get(uint32_t speed, char *out);

}  // extern "C"

/* The SFP table of only the interfaces whose SDK local ports in_service
 * accepts: a map that stopped partway lists the ports that came up, and no
 * port the port module never registered (the SFP module refuses a table
 * naming one). */
HAL_BRX_NODISCARD uint8_t hal_brx_ports_create_sfptab(struct hal_brx_device *device,
                                    const std::function<bool(uint32_t local_port)> &in_service);

#endif /* HAL_BRX_PORT_FILES_H */
