// Statistics switches and clear actions under /ctrl/hal/brx/stats/: the
// switch bytes, their nodes and write callbacks, the clear-all routines of
// VLANs, tunnels and VNIs, the VLAN and VXLAN shows of operations 86 and 87,
// and the loading of stats.conf.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"
#include <map>
#include <dll.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api.h>
#include <kq_api_counter.h>
#include <kq_api_router.h>
#include <zof.h>

#include "hal_brx_stat.h"

extern "C" {

// The VNI switch, for logical VPNs made from now on.
bool hal_brx_stats_is_vni_enabled(void);

HAL_BRX_NODISCARD uint8_t hal_brx_stats_zof_init(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_zof_reinit(struct hal_brx_backend *backend);
void hal_brx_stats_zof_deinit(void);
HAL_BRX_NODISCARD uint8_t hal_brx_stats_vlan_clear_all(struct hal_brx_backend *backend);
// The VXLAN tunnel's counters, then every GRE tunnel's; 0 at the first the
// chip refuses, which ends the clear.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_tunnel_clear_all(struct hal_brx_backend *backend);
uint8_t hal_brx_stats_vni_clear_all(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD int hal_brx_stats_vlan_zof_read_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_stats_vxlan_zof_read_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_stats_vlan_clear_zof_write_callback(const char *path, zof_out *out, void *ctx);
HAL_BRX_NODISCARD int hal_brx_stats_tunnel_clear_zof_write_callback(const char *path, zof_out *out, void *ctx);

HAL_BRX_NODISCARD int hal_brx_stats_port_enable_zof_write_callback(const char *path, zof_out *out, void *ctx);
// Clears every port (ctx NULL) or the port record ctx, with the port switch on.
HAL_BRX_NODISCARD int hal_brx_stats_port_clear_zof_write_callback(const char *path, zof_out *out, void *ctx);

// Print callbacks of the four counter tables.
void hal_brx_stats_bridge_vfid_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                        uint64_t *total);
void hal_brx_stats_vport_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                  uint64_t *total);
void hal_brx_stats_rif_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                uint64_t *total);
void hal_brx_stats_route_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                  uint64_t *total);

} // extern "C"
