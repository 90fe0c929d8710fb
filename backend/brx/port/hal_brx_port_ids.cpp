/*
 * Port numbering: hal port, local port, logical port id (lid), system port,
 * port VLAN and line-card slot, and the conversions between them.
 */
#include "hal_brx_backend_slots_port.h"
#include "core/hal_brx_device.h"
#include "core/hal_brx_platform.h"
#include "hal_brx_port.h"
#include "hal_brx_port_lock.h"
#include "hal_brx_port_conf.h"
#include "hal_brx_port_ids.h"
#include "hal_brx_port_int.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"

#include <cstring>

#include <hash_table.h>

extern "C" {
// Base of the per-port VLANs: hal_brx_port_vlan_get adds the low ten bits of a lid to it, so
// physical port 5 gets VLAN 4105. The base lies above the 12-bit range of 802.1Q VLAN IDs.
uint32_t port_vlan_base = 4100;
HAL_BRX_RESET_TO_START(port_vlan_base);
uint32_t port_vlan_max = 4616;
HAL_BRX_RESET_TO_START(port_vlan_max);
}

namespace {

/* Where the SDK initialisation block keeps the two bit counts of system port
 * numbers: the physical-port bits (A) and the per-port bits (B). */

constexpr uint32_t k_lid_phy_mask = 0x3FF;

}  // namespace

extern "C" {

// The CPU port number is a sentinel, not an index, so it is answered before the port lookup. An
// unknown port gives 0, which has the same form as a network lid of device 0.
uint32_t hal_brx_hal2lid(hal_brx_backend *backend, uint32_t hal_port)
{
    if (hal_port == HAL_BRX_PORT_CPU) {
        return hal_brx_port_hw_cpu_get(backend);
    }
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    return port ? port->lid : 0;
}

// The shared lock is held until hal_port has been read, because the value found points at a
// mapping entry of the table. On a miss *hal_port is left as it was, so test the returned backend
// first.
hal_brx_backend *hal_brx_lid2hal(uint32_t lid, uint32_t *hal_port)
{
    void *value = nullptr;
    std::shared_lock lock(hal_brx::lids_lock());
    if (!lids_ht || !hash_table_find(lids_ht, &lid, sizeof(lid), &value)) {
        return nullptr;
    }
    *hal_port = static_cast<hal_brx_lid_mapping_entry *>(value)->hal_port;
    return hal_brx_backend_get();
}

void hal_brx_port2hal(const hal_brx_port_info_entry *port, uint32_t *hal_port)
{
    *hal_port = port->hal_port;
}

// Hal ports count from 0 and local ports from 1. The CPU sentinel 0xFFFFFFFF wraps to local port
// 0, and hal_brx_local_port2hal(0) wraps back to it.
uint32_t hal_brx_hal2local_port(uint32_t hal_port)
{
    return hal_port + 1;
}

uint32_t hal_brx_local_port2hal(uint32_t local_port)
{
    return local_port - 1;
}

// Device id from bit 16 up, physical port in the low ten bits: device 1, port 5 gives 0x10005. A
// device id below 4096 leaves the type bits 28 to 31 zero, which reads as "network".
uint32_t hal_brx_phy2lid(struct hal_brx_device *device, uint32_t phy_port)
{
    return ((uint32_t)hal_brx_device_id_get(device) << 16) | (phy_port & k_lid_phy_mask);
}

uint16_t hal_brx_lid2sysport(uint32_t lid)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(hal_brx_backend_get());
    if (!cfg) {
        HAL_BRX_ERR("ERR invalid brx sdk config instance");
        return 0;
    }
    // With a = 6 and b = 2, lid 0x10005 gives device part 1 << 8 = 0x100 and port part (5 - 1) <<
    // 2 = 0x10, so system port 0x110.
    const uint8_t a = hal_brx::sdk_cfg_get<uint8_t>(cfg, HAL_BRX_SDK_CFG_PHY_PORT_BITS);
    const uint8_t b = hal_brx::sdk_cfg_get<uint8_t>(cfg, HAL_BRX_SDK_CFG_PER_PORT_BITS);
    const uint8_t s = (uint8_t)(a + b);
    /* shifts of 32 or more would be undefined; those bits are gone anyway */
    auto shl = [](uint32_t v, unsigned n) -> uint32_t { return n < 32 ? v << n : 0; };
    const uint32_t dev_part = shl((lid >> 16) & 0xFFF, s);
    const uint32_t phy = lid & k_lid_phy_mask;
    // Ports are counted from zero here unless the two widths fill all 16 bits; then the physical
    // number is used unchanged, and the final cast drops the device part.
    const uint32_t port_part = ((16 - (int)s) % 32 == 0) ? shl(phy, b) : shl(phy - 1, b);
    return (uint16_t)(dev_part | port_part);
}

uint32_t hal_brx_lid_phy_get(uint32_t lid)
{
    return lid & k_lid_phy_mask;
}

uint16_t hal_brx_port_vlan_get(uint32_t lid)
{
    return (uint16_t)(port_vlan_base + (lid & k_lid_phy_mask));
}

const char *hal_brx_lid_type_str(uint32_t lid)
{
    switch (lid >> 28) {
    case 0: return "network";
    case 1: return "lag";
    case 2: return "vport";
    case 3: return "vport-lag";
    case 8: return "nve";
    default: return "invalid";
    }
}

// The slot comes from the lane cache while the port table file has no rows, otherwise from the
// interface name in the matching row. HAL_BRX_PORT_SLOT_UNKNOWN is returned when neither source
// yields one.
uint8_t hal_brx_port_slot_get(const hal_brx_port_info_entry *port)
{
    uint8_t slot = HAL_BRX_PORT_SLOT_UNKNOWN;
    const char *row_name = "";
    if (num_porttab == 0) {
        const uint32_t i = (uint32_t)port->local_port - 1;
        // Local port 0 would wrap the index, so both bounds are tested before the cache is read.
        if (port->local_port >= 1 && i < hal_brx_port_tables_len() && port_lane_cache[i].valid) {
            slot = port_lane_cache[i].slot;
        } else {
            HAL_BRX_WARN("WARN num_porttab: 0");
        }
    } else {
        const uint32_t unit = port->device ? port->device->unit : port->unit;
        const hal_brx_porttab_entry *row = hal_brx_porttab_find_by_sdk_intf(port->sdk_intf, unit);
        if (!row) {
            HAL_BRX_ERR("ERR no porttab entry for %s unit %u", port->sdk_intf, unit);
        } else {
            row_name = row->linux_intf;
            /* "sw<slot>p<n>": the character after "sw" */
            const char c = strnlen(row->linux_intf, HAL_BRX_PORT_NAME_LEN) > 2 ? row->linux_intf[2]
                                                                               : '\0';
            // "swp3" has no slot digit and means slot 0, while "sw2p3" gives slot 2.
            if (c == 'p') {
                slot = 0;
            } else if (c >= '0' && c <= '9') {
                slot = (uint8_t)(c - '0');
                if (c == '0' || slot > 8) {
                    HAL_BRX_WARN("WARN bad slot %d for %s", slot, row->linux_intf);
                }
            } else {
                slot = HAL_BRX_PORT_SLOT_UNKNOWN;
                HAL_BRX_WARN("WARN bad slot %d for %s", slot, row->linux_intf);
            }
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : slot %d for %s", port->linux_intf, slot, row_name);
    return slot;
}

uint8_t hal_brx_port_num_from_zero(hal_brx_backend *)
{
    return 1;
}

}  // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_num_from_zero);
