/* Devices of the SDK: registration of a switch device with its ports (the
 * SDK hands out each port's logical port id), and the split layouts a
 * front-panel module supports. */
#ifndef KQ_API_DEVICE_H
#define KQ_API_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>
#include <kq_api_mgmt.h>
#include <kq_api_port.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kind of a registered port. */
enum kq_port_mode {
    KQ_PORT_MODE_EXTERNAL = 0,   /* a front-panel (network) port */
    KQ_PORT_MODE_STACKING = 1,
    KQ_PORT_MODE_NVE = 4         /* the device's tunnel (NVE) port */
};

/* One port of a device registration: the caller fills the mode and the
 * mapping, the SDK writes the logical port id. */
typedef struct kq_port_attributes {
    uint32_t port_mode;          /* enum kq_port_mode */
    kq_port_mapping_t port_mapping;
    uint32_t log_port;
} kq_port_attributes_t;

/* Logical port ids the SDK hands out: the device id in bits 16..27, the
 * local port in bits 0..9; type bits 28..31 are 0 for network ports and 8
 * for the NVE port. */
#define KQ_LOG_PORT_TYPE_NVE 8u

/* cmd ADD registers device dev_id with count ports and writes every entry's
 * log_port (ENTRY_ALREADY_EXISTS for a device already registered); a network
 * port whose port_mapping has mapping_mode 1 is mapped with it, as
 * kq_api_port_mapping_set would map it.  DELETE with a list removes the
 * listed ports (by log_port) from the device, which stays registered, and
 * forgets their mappings (ENTRY_NOT_FOUND, and nothing removed, when a listed
 * port is not on the device); without a list (count 0) it removes the device
 * and forgets all its ports' mappings (ENTRY_NOT_FOUND when the device is
 * missing).  For ADD: PARAM_NULL without a MAC or
 * list, PARAM_ERROR for a count of 0, a device the board does not have, a
 * mode other than the three above or a second NVE port, CMD_UNSUPPORTED for
 * other commands. */
KQ_NODISCARD kq_status_t kq_api_port_device_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t dev_id,
                                   const uint8_t *base_mac, kq_port_attributes_t *ports,
                                   uint32_t count);

/* A registered device as the device list reads it back. */
typedef struct kq_device_info {
    uint8_t dev_id;
    uint8_t reserved[3];
    uint32_t node_type; /* 0 in the model */
    uint32_t num_ports; /* ports of the registration */
    uint32_t chip_type; /* the board's SDK chip type */
} kq_device_info_t;

/* The registered devices in device-id order, count first: with list NULL
 * and *count 0 answers the number of devices; otherwise fills up to *count
 * records and sets *count to the number filled (a test may lower it, see
 * kq_sim_list_count_lower).  PARAM_NULL without count. */
KQ_NODISCARD kq_status_t kq_api_port_device_list_get(kq_api_handle_t handle, kq_device_info_t *list, uint32_t *count);

/* A split request: into split_cnt ports of port_width lanes each. */
typedef struct kq_mgmt_phy_module_split_params {
    uint32_t split_cnt;
    uint32_t port_width;
} kq_mgmt_phy_module_split_params_t;

/* The ports a module gets for a split: log_ports[0 .. split_cnt - 1]. */
typedef struct kq_mgmt_phy_module_split_info {
    uint32_t split_cnt;
    uint32_t log_ports[8];
} kq_mgmt_phy_module_split_info_t;

/* The logical ports of module id split as params asks.  The SDK may lower
 * params->split_cnt to what it filled.  PARAM_NULL without records,
 * PARAM_ERROR for a module the board does not have, ENTRY_NOT_FOUND for a
 * split or width that is not 1, 2, 4 or 8 or whose lanes exceed the
 * module's. */
KQ_NODISCARD kq_status_t kq_mgmt_phy_module_split_get(kq_api_handle_t handle, const kq_mgmt_module_id_t *id,
                                         kq_mgmt_phy_module_split_params_t *params,
                                         kq_mgmt_phy_module_split_info_t *info);

/* ---- simulator read-back ---------------------------------------------- */

/* Copies up to max entries of device dev_id's registration (as filled by the
 * SDK) into ports; answers the device's entry count, or -1 for a device not
 * registered. */
int kq_sim_port_device_get(uint8_t dev_id, uint8_t base_mac[6], kq_port_attributes_t *ports, size_t max);

/* Makes kq_mgmt_phy_module_split_get answer this split count for every
 * request (as a faulty SDK might); 0 restores the normal answer. */
void kq_sim_module_split_count_force(uint32_t split_cnt);

#ifdef __cplusplus
}

static_assert(sizeof(kq_port_attributes_t) == 20 && offsetof(kq_port_attributes_t, log_port) == 16);
static_assert(sizeof(kq_mgmt_phy_module_split_info_t) == 36);
#endif

#endif /* KQ_API_DEVICE_H */
