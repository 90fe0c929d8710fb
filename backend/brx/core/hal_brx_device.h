/*
 * hal_brx_device.h - the switch devices (ASICs) of the platform and their
 * front-panel port tables.
 *
 * One record per configured device, element <unit> of the platform module's
 * device array.  The device of unit 0 is the representative device: it holds
 * the CPU port record the rest of the backend uses.
 */
#ifndef HAL_BRX_DEVICE_H
#define HAL_BRX_DEVICE_H

#include <stdint.h>

#include <hash_table.h>

#include "hal_brx_backend.h"
#include "hal_brx_log.h"
#include "port/hal_brx_port_info.h"
#include "port/hal_brx_lane_cache.h"
#include "hal_brx_status.h"

/* Debug lines of the devices and their ports: the information class and the
 * verbose class of hal_brx_logging. */
#define HAL_BRX_DEV_LOG_INFO 0x2ull
#define HAL_BRX_DEV_LOG_VERBOSE 0x4ull
/* The SDK registration holds at most this many entries: the ports and the
 * NVE port. */
#define HAL_BRX_DEVICE_SDK_PORTS_MAX 517

extern "C" {

struct hal_brx_device {
    uint8_t dev_id;
    uint32_t node_type;
    uint32_t unit;
    uint8_t base_mac[6];
    uint64_t mac_mask;
    hal_brx_port_info_entry *ports;     /* num_ports records, by port index */
    uint32_t num_ports;
    hal_brx_port_info_entry cpu_port;   /* its lid is the CPU port's */
    hash_table_t *module_ht;            /* module number (u32) -> first port record */
    uint32_t nve_port_lid;
};
typedef struct hal_brx_device hal_brx_device;

/* One port's entry of a device row's port list in the switch configuration
 * (hal_num_ports_max per row, by port index). */
struct hal_brx_device_port_config {
    char sdk_intf[16];
    uint32_t local_port;
    uint32_t mapping_mode;
    uint32_t label_port;
    uint32_t width;
    uint32_t use_rx_tx;
    uint8_t lane[8];
    uint8_t rx_lane[8];
    uint8_t lane_module[8];
    uint32_t module;
    uint32_t lane_bmap;
    uint32_t mode;
    uint32_t speed;
    uint32_t swid;
    uint32_t autoneg;
};
typedef struct hal_brx_device_port_config hal_brx_device_port_config;
static_assert(sizeof(hal_brx_device_port_config) == 16 + 5 * 4 + 24 + 6 * 4);

uint16_t hal_brx_device_count_get(hal_brx_backend *backend);
uint16_t hal_brx_device_chip_port_count_get(hal_brx_backend *backend);
hal_brx_device *hal_brx_device_get(hal_brx_backend *backend, uint8_t dev_id);
hal_brx_device *hal_brx_device_get_by_unit(hal_brx_backend *backend, uint32_t unit);
hal_brx_device *hal_brx_repr_device_get(hal_brx_backend *backend);
uint32_t hal_brx_device_nve_port_lid_get(hal_brx_backend *backend);
uint32_t hal_brx_device_port_count_get(hal_brx_device *device);
hal_brx_port_info_entry *hal_brx_device_port_get(hal_brx_device *device, uint32_t index);
HAL_BRX_NODISCARD uint8_t hal_brx_device_id_get(hal_brx_device *device);
uint8_t *hal_brx_device_base_mac_get(hal_brx_device *device);

/* ---- interface MAC addresses from the system base MAC -------------------- */

/* The system base MAC as a 48-bit number (first octet in bits 40..47) and as
 * six octets, read from the system EEPROM tool at every port initialisation. */
extern uint64_t g_mac_base;
extern uint8_t g_base_mac_addr[6];

void hal_brx_get_base_mac(void);
/* 1 when the interface already has a non-zero hardware address. */
HAL_BRX_NODISCARD uint8_t hal_brx_check_if_mac_addr_assigned(const char *ifname);
/* Gives an interface the base MAC + index unless it has one; 0 or the
 * command's status. */
HAL_BRX_NODISCARD int hal_brx_port_set_mac(const char *ifname, uint32_t index);
/* Backend operations slot 26: the base MAC itself, the interface taken down
 * and up around the change; the status of the last command. */
HAL_BRX_NODISCARD int hal_brx_port_set_base_mac(hal_brx_backend *backend, const char *ifname);

/* An interface name the daemon may hand us: 1 to 15 characters of letters,
 * digits, '.', '-' and '_'. */
uint8_t hal_brx_ifname_valid(const char *ifname);

/* ---- ports into and out of service ------------------------------------- */

struct hal_brx_device_config;

}  // extern "C"

#endif /* HAL_BRX_DEVICE_H */
