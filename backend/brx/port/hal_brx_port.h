/*
 * hal_brx_port.h - the PORT module (module type 5): the port engine, the port
 * operations table behind backend operations slot 190, the accessors every
 * subsystem reaches a port through, the port numbering conversions, the port
 * configuration files, the lane cache and breakout, port registration with
 * its kernel network device and SDK lane mapping, and the port speed forms.
 */
#ifndef HAL_BRX_PORT_H
#define HAL_BRX_PORT_H

#include <stdint.h>
#include <stdio.h>

#include <zof.h>

#include "core/hal_brx_module.h"
#include "hal_brx_port_info.h"
#include "hal_brx_port_speed.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hash_table;
struct hal_brx_device;

/* The port operations table: integer codes 0 success, 1 failure, 3 not
 * supported, 4 not enabled. */
struct hal_brx_port_ops {
    int (*linux_intf_get)(hal_brx_backend *backend, uint32_t hal_port, char **name_out);
    int (*show_all)(hal_brx_backend *backend, void *out);
    int (*pause_get)(hal_brx_backend *backend, uint32_t hal_port, uint8_t *tx, uint8_t *rx);
    int (*pause_set)(hal_brx_backend *backend, uint32_t hal_port, uint8_t tx, uint8_t rx);
    int (*remark_enable_set)(hal_brx_backend *backend, uint32_t hal_port, uint32_t flags);
    int (*default_port_priority_set)(hal_brx_backend *backend, uint32_t hal_port, uint8_t prio);
    int (*priority_source_trust_set)(hal_brx_backend *backend, uint32_t hal_port, uint32_t flags);
    int (*samp_rate_set)(hal_brx_backend *backend, uint32_t hal_port, uint32_t ingress,
                         uint32_t egress);
    int (*samp_rate_get)(hal_brx_backend *backend, uint32_t hal_port, uint32_t *ingress,
                         int32_t *egress);
    int (*samp_drop_get)(hal_brx_backend *backend, uint32_t hal_port, uint64_t *dropped);
    int (*enable_media_depended_linkup_flow)(hal_brx_backend *backend, uint32_t hal_port,
                                             uint8_t enable);
    int (*enable_short_tuning)(hal_brx_backend *backend, uint32_t hal_port, uint8_t enable);
    int (*carrier_change)(hal_brx_backend *backend, void *ifp, uint8_t carrier);
    int (*ports_delete)(hal_brx_backend *backend);
};
static_assert(sizeof(hal_brx_port_ops) == 14 * sizeof(void *));

typedef void (*hal_brx_port_link_change_cb_fn)(void);

/* Operations block of the engine: the chip hooks, then the port operations
 * table, then the daemon's link-change callback. */
struct hal_brx_port_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_port_ops port_ops;
    hal_brx_port_link_change_cb_fn link_change_cb;
};
static_assert(offsetof(hal_brx_port_module_ops, port_ops) == 5 * sizeof(void *));

struct hal_brx_port_module_data {
    uint32_t total_ports;
    uint32_t num_switch_ports;
    hal_brx_port_info_entry **ports;
    struct hash_table *linux_intf_ht;
    struct hash_table *sdk_intf_ht;
    uint16_t default_parsing_depth;
    uint16_t parsing_depth;
    ~hal_brx_port_module_data();
};

/* Entry of the logical-id table: where a lid lives. */
typedef struct hal_brx_lid_mapping_entry {
    uint8_t dev_id;
    uint32_t hal_port;
} hal_brx_lid_mapping_entry;

/* Key of the SDK-name table: the 16 name bytes, then the unit. */
struct hal_brx_port_sdk_key {
    char sdk_intf[HAL_BRX_PORT_NAME_LEN];
    uint32_t unit;
};
static_assert(sizeof(hal_brx_port_sdk_key) == 20);

HAL_BRX_MODULE_DECLARE(port, port, hal_brx_port_module_ops, hal_brx_port_module_data);

/* ---- globals ---------------------------------------------------------- */
extern struct hash_table *lids_ht;
extern hal_brx_port_lane_cache_entry *port_lane_cache;
extern uint8_t *ports_conf_tab;
extern uint8_t *ports_width_tab;
extern hal_brx_porttab_entry *porttab;
extern uint32_t num_porttab;
extern const char *const porttab_path;
extern uint32_t port_vlan_base;
extern uint32_t port_vlan_max;

/* ---- engine and records ------------------------------------------------ */
void hal_brx_port_ops_init(hal_brx_module *engine);

/* A device's port records go (a new bring-up makes them afresh, or the
 * library goes back to its start): the name tables, the engine's ports,
 * the transceiver table and the statistics nodes forget each of them, and
 * what a record owns is freed.  A NULL backend (or one without the port
 * module) leaves the engine's tables to their owner. */
void hal_brx_port_records_forget(hal_brx_backend *backend, hal_brx_port_info_entry *ports, uint32_t count);

/* ---- ports in service ------------------------------------------------------ */
uint32_t hal_brx_port_max_get(hal_brx_backend *backend);
uint32_t hal_brx_port_count_get(hal_brx_backend *backend);
uint32_t hal_brx_port_cfg_get(hal_brx_backend *backend);
hal_brx_port_info_entry *hal_brx_port_get(hal_brx_backend *backend, uint32_t hal_port);
hal_brx_port_info_entry *hal_brx_port_get_by_linux_intf(hal_brx_backend *backend,
                                                        const char *name);
hal_brx_port_info_entry *hal_brx_port_get_by_sdk_intf(hal_brx_backend *backend,
                                                      const char *sdk_name, uint32_t unit);
hal_brx_port_info_entry *hal_brx_port_get_by_module(hal_brx_backend *backend, uint32_t unit,
                                                    uint32_t module);
void hal_brx_port_module_add(hal_brx_backend *backend, uint32_t module,
                             hal_brx_port_info_entry *port);
void hal_brx_port_module_delete(hal_brx_backend *backend, uint32_t module,
                                hal_brx_port_info_entry *port);
uint32_t hal_brx_port_hw_cpu_get(hal_brx_backend *backend);
int hal_brx_port_get_linux_intf_by_hal_port(hal_brx_backend *backend, uint32_t hal_port,
                                            char **name_out);
int hal_brx_port_enable_media_depended_linkup_flow_default(hal_brx_backend *backend,
                                                           uint32_t hal_port, uint8_t enable);
int hal_brx_port_enable_short_tuning_default(hal_brx_backend *backend, uint32_t hal_port,
                                             uint8_t enable);

void *hal_brx_port_calloc(size_t count, size_t size, const char *file, int line);
int genl_port_bitmap_set(uint64_t *bitmap, uint32_t bit);
void genl_port_bitmap_zero(uint64_t *bitmap);
void genl_port_bitmap_copy(uint64_t *dst, const uint64_t *src);
uint8_t hal_brx_port_id_valid(int32_t value);
uint8_t hal_brx_port_flag_set(uint32_t value);
const char *hal_brx_port_label_name(int label);
uint8_t hal_brx_port_oper_up(uint32_t state);
uint8_t hal_brx_port_admin_up(uint32_t state);

/* ---- numbering ---------------------------------------------------------- */

/* ---- tables and configuration files ------------------------------------ */

/* ---- lane cache, self-initialisation and breakout ------------------------ */

/* ---- registration, netdevs, SDK mapping, listing ------------------------- */

} /* extern "C" */

#endif /* HAL_BRX_PORT_H */
