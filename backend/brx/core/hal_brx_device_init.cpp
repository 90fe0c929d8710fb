// Device bring-up: for every enabled device of the switch configuration the
// partitions' network devices get the device MAC, the device record is
// created, its ports learnt, registered with the SDK (which hands out the
// lids), joined to the topology, split and described in the port files, and
// left unmapped for the port module to map.
#include "hal_brx_device_init.h"
#include "hal_brx_reset.h"

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <hal_core.h>
#include <kestd_env.h>
#include <kq_api_device.h>

#include "hal_brx_device.h"
#include "hal_brx_device_config_parser.h"
#include "port/hal_brx_lane_cache.h"
#include "hal_brx_platform.h"
#include "hal_brx_platform_kqd.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_lane.h"
#include "port/hal_brx_port_netdev.h"
#include "port/hal_brx_port_conf.h"
#include "port/hal_brx_device_port_map.h"
#include "port/hal_brx_port_ids.h"
#include "port/hal_brx_port_files.h"
#include "port/hal_brx_port_int.h"
#include "port/hal_brx_portsconf_validate.h"
#include "hal_brx_topology.h"
#include "hal_brx_status.h"
#include "core/hal_brx_status.h"

namespace {

// Order in which the devices of a bring-up are created: a bring-up after an
// end, or after a failed one, numbers its devices from 0 again, since the
// device table it fills is new.
uint32_t device_unit_counter;
HAL_BRX_RESET_TO_START(device_unit_counter);

// The devices this process has registered with the SDK. The chip keeps a
// registration through an end (slot 2) and through a bring-up that failed
// after it; a later bring-up registers such a device afresh (removal, then
// the new registration), so its ports get their lids as on the first one.
std::bitset<256> devices_registered;
HAL_BRX_RESET_TO_START(devices_registered);

// The devices whose topology an earlier bring-up of this process set up:
// the SDK keeps it, and the topology takes a device once per process. A
// device whose topology an earlier bring-up failed to set up is added again.
std::bitset<256> topology_done;
HAL_BRX_RESET_TO_START(topology_done);

// What the device records and configuration rows of the last bring-up own.
// The platform module releases the device table itself at finish and the
// configuration parser refills the rows, so the allocations are kept here
// and released when devices are brought up again.
struct device_allocations {
    std::vector<void *> blocks;
    std::vector<hash_table_t *> tables;
    // The port tables among the blocks, with their record counts: what
    // names a record forgets it before the record goes.
    std::vector<std::pair<hal_brx_port_info_entry *, uint32_t>> port_tables;
};

device_allocations &owned()
{
    static auto *a = new device_allocations;
    return *a;
}

void *owned_calloc(size_t count, size_t size)
{
    void *p = hal_brx_port_calloc(count ? count : 1, size, __FILE__, __LINE__);
    owned().blocks.push_back(p);
    return p;
}

void owned_release(hal_brx_backend *handle)
{
    for (const auto &[ports, count] : owned().port_tables) {
        if (handle)
            hal_brx_port_records_out_of_service(handle, ports, count);
        hal_brx_port_records_forget(handle, ports, count);
    }
    for (void *p : owned().blocks)
        std::free(p);
    for (hash_table_t *t : owned().tables)
        hash_table_free(t);
    owned() = device_allocations{};
}
// The port module's tables go with their own reset: only the records' own
// allocations and the nodes and entries outside the backend are let go here.
HAL_BRX_RESET(device_allocations)
{
    owned_release(nullptr);
}

constexpr uint32_t k_module_table_buckets = 517;
constexpr uint32_t k_swid_type_ethernet = 2;

std::string mac_text(const uint8_t (&mac)[6])
{
    char buf[18];
    snprintf(buf, sizeof(buf), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
             mac[5]);
    return buf;
}

hal_brx_port_info_entry *port_or_log(hal_brx_device *device, uint32_t i)
{
    hal_brx_port_info_entry *port = hal_brx_device_port_get(device, i);
    if (!port)
        HAL_BRX_ERR("ERR Invalid device[%d].port_index[%d]", device->dev_id, static_cast<int>(i));
    return port;
}

// The four port description files, in the order other tools expect them.
// False when the porttab could not be written: reading back an older one
// would bring the ports up under another layout than the one just split.
HAL_BRX_NODISCARD bool port_files_write(hal_brx_device *device)
{
    if (!hal_brx_ports_create_porttab(device)) {
        HAL_BRX_ERR("ERR Failed writing port table %s", porttab_path);
        return false;
    }
    // A file that cannot be written is logged where it fails.
    hal_brx::dropped(hal_brx_ports_create_phytab(device), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_ports_create_ethtool_json(device), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_ports_create_ethmac_json(device), hal_brx::why::logged);
    return true;
}

// A port record set from its configuration record (ports the daemon has
// allocated keep their configuration across re-initialisation).
void port_from_config(hal_brx_device *device, hal_brx_port_info_entry *port, const hal_brx_device_port_config &c)
{
    port->device = device;
    port->unit = device->unit;
    port->local_port = static_cast<uint16_t>(c.local_port);
    std::memcpy(port->sdk_intf, c.sdk_intf, sizeof(port->sdk_intf));
    std::memset(port->linux_intf, 0, sizeof(port->linux_intf));
    port->mapping_mode = c.mapping_mode;
    port->label_port = static_cast<uint8_t>(c.label_port);
    port->width = static_cast<uint8_t>(c.width);
    port->use_rx_tx = static_cast<uint8_t>(c.use_rx_tx);
    if (port->use_rx_tx)
        std::memcpy(port->rx_lane, c.rx_lane, sizeof(port->rx_lane));
    else
        std::memset(port->rx_lane, 0, sizeof(port->rx_lane));
    std::memcpy(port->lane, c.lane, sizeof(port->lane));
    std::memcpy(port->lane_module, c.lane_module, sizeof(port->lane_module));
    port->module = static_cast<uint8_t>(c.module);
    port->slot = hal_brx_port_slot_get(port);
    port->lane_bmap = static_cast<uint8_t>(c.lane_bmap);
    port->mode = c.mode;
    port->init_speed = c.speed;
    port->swid = static_cast<uint8_t>(c.swid);
    port->autoneg = static_cast<uint8_t>(c.autoneg);
}

// Registers the device and its ports with the SDK; attrs receives the lids.
HAL_BRX_NODISCARD bool sdk_register(hal_brx_device *device, const hal_brx_device_config *row, std::vector<kq_port_attributes_t> &attrs)
{
    attrs.assign(HAL_BRX_DEVICE_SDK_PORTS_MAX, kq_port_attributes_t{});
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        const hal_brx_port_info_entry *port = hal_brx_device_port_get(device, i);
        if (!port) {
            HAL_BRX_ERR("ERR port get failed for device : %d", device->dev_id);
            continue;
        }
        attrs[i].port_mode = port->mode;
        std::memcpy(&attrs[i].port_mapping, &port->local_port, sizeof(kq_port_mapping_t));
    }
    attrs[device->num_ports].port_mode = KQ_PORT_MODE_NVE;
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "adding device: %d, mapped ports: %d config ports %d", device->dev_id,
                   static_cast<int>(device->num_ports), row->num_ports);
    if (devices_registered.test(device->dev_id)) {
        const kq_status_t st =
            kq_api_port_device_set(brx_handle, KQ_ACCESS_CMD_DELETE, device->dev_id, nullptr, nullptr, 0);
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
            HAL_BRX_ERR("ERR port_device_set delete has failed for device %u, (%s)", device->dev_id,
                        kq_status_str(st));
            return false;
        }
        devices_registered.reset(device->dev_id);
    }
    const kq_status_t st = kq_api_port_device_set(brx_handle, KQ_ACCESS_CMD_ADD, device->dev_id, device->base_mac,
                                                  attrs.data(), device->num_ports + 1);
    if (st == KQ_STATUS_SUCCESS)
        devices_registered.set(device->dev_id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR port_device_set has failed for device %u mac %s, (%s)", device->dev_id,
                    mac_text(device->base_mac).c_str(), kq_status_str(st));
        return false;
    }
    return true;
}

// The ports' layout from the lane cache and ports.conf.  On a port table
// just made (fresh), every port is self-initialised whatever the daemon's
// state: a port it still allocates after a bring-up that failed, or still
// holds mapped after an end, has a new record as much as an idle one does.
// Otherwise only the ports the daemon has not taken are.
uint8_t ports_self_init(hal_brx_device *device, hal_brx_device_config *row, bool fresh)
{
    // A table file that cannot be read is logged where it fails; the defaults stay.
    hal_brx::dropped(hal_brx_ports_conf_read(), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_ports_width_read(), hal_brx::why::logged);
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        hal_brx_port_info_entry *port = hal_brx_device_port_get(device, i);
        if (!port)
            continue;
        const int valid = i < hal_brx_port_tables_len() ? port_lane_cache[i].valid : 0;
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "hal_brx_device_ports_self_init : port index: %d state %d cache %d",
                       static_cast<int>(i), hal_port_state(i), valid);
        if (!fresh && !hal_port_idle(i))
            continue;
        hal_brx_port_self_init(port);
        row->port_config[i].speed = port->init_speed;
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : setting port index %d cfg speed %X\n", port->linux_intf,
                       static_cast<int>(i), port->init_speed);
    }
    return 1;
}

// The port records from the configuration rows, then the self-initialisation.
// A fresh table's rows were just made (all zero): no record is set from them.
void ports_init(hal_brx_device *device, hal_brx_device_config *row, bool fresh)
{
    hal_brx_get_base_mac();
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        hal_brx_port_info_entry *port = port_or_log(device, i);
        if (!port)
            continue;
        const hal_brx_device_port_config &c = row->port_config[i];
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : port index: %d state %d speed old %d new %d",
                       port->linux_intf, static_cast<int>(i), hal_port_state(i), static_cast<int>(port->init_speed),
                       static_cast<int>(c.speed));
        if (fresh || !hal_port_alloc(i))
            continue;
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [swp%u] : initing...port index: %d", c.label_port,
                       static_cast<int>(i));
        port_from_config(device, port, c);
    }
    ports_self_init(device, row, fresh);
}

} // namespace

extern "C" {

uint8_t hal_brx_device_mac_addresses_set(hal_brx_device_config *row)
{
    // The parsed bytes decide: an empty or unpadded all-zero text is refused
    // as well as "00:00:00:00:00:00".
    static constexpr uint8_t zero[6] = {};
    if (std::memcmp(row->mac_addr, zero, sizeof(zero)) == 0) {
        HAL_BRX_ERR("ERR Error mac cannot be 00:00:00:00:00:00");
        return 0;
    }
    const std::string mac = mac_text(row->mac_addr);
    for (uint64_t k = 0; k < brx_swid_kvec.count && brx_swid_kvec.entries[k].type == k_swid_type_ethernet; ++k) {
        char ifname[16];
        snprintf(ifname, sizeof(ifname), "swid%u_eth", static_cast<unsigned>(brx_swid_kvec.entries[k].swid));
        const char *argv[] = {"ifconfig", ifname, "hw", "ether", mac.c_str(), nullptr};
        if (kestd_run_argv(argv) != 0) {
            HAL_BRX_ERR("ERR Failed running \"%s\".", ("ifconfig " + std::string(ifname) + " hw ether " + mac).c_str());
            return 0;
        }
    }
    return 1;
}

hal_brx_device *hal_brx_device_new(hal_brx_backend *handle, uint8_t dev_id)
{
    hal_brx_platform_module_data *data = hal_brx_plat_module_data_get(handle);
    if (!data || !data->device_ht)
        return nullptr;
    if (static_cast<uint32_t>(hash_table_count(data->device_ht)) >= data->num_devices) {
        HAL_BRX_ERR("ERR more devices encountered than configured %u", data->num_devices);
        return nullptr;
    }
    hal_brx_device *dev = hal_brx_device_get_by_unit(handle, device_unit_counter);
    if (!dev) {
        HAL_BRX_ERR("ERR device handle NULL for device ID %u", dev_id);
        return nullptr;
    }
    dev->unit = device_unit_counter++;
    dev->dev_id = dev_id;
    dev->cpu_port.lid = hal_brx_phy2lid(dev, 0);
    dev->cpu_port.swid = 0;
    dev->cpu_port.bond_id = -1;  // the CPU port is never a bond member
    dev->module_ht = hash_table_alloc(k_module_table_buckets);
    if (dev->module_ht)
        owned().tables.push_back(dev->module_ht);
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "CPU port->0x%x", dev->cpu_port.lid);
    if (!hash_table_add(data->device_ht, &dev->dev_id, 1, dev)) {
        HAL_BRX_ERR("ERR duplicate device ID %u", dev_id);
        return nullptr;
    }
    return dev;
}

void hal_brx_device_port_default_properties(hal_brx_device *device, uint32_t index)
{
    hal_brx_port_info_entry *port = port_or_log(device, index);
    if (!port)
        return;
    port->bond_id = -1;
    port->fec = 0;
    port->ifmode = 0;
    port->mode = 0;
    port->local_port = static_cast<uint16_t>(hal_brx_hal2local_port(index));
    port->mapping_mode = 0;
    port->module = 0;
    port->width = 0;
    port->lane_bmap = 0;
    port->swid = HAL_BRX_PORT_SWID_NONE;
    port->duplex = 1;
    port->autoneg = 1;
    port->unmapped = 0;
}

void hal_brx_device_ports_init_default_properties(hal_brx_device *device)
{
    for (uint32_t i = 0; i < device->num_ports; ++i)
        hal_brx_device_port_default_properties(device, i);
}

uint8_t hal_brx_device_ports_self_init(hal_brx_device *device, hal_brx_device_config *row)
{
    return ports_self_init(device, row, false);
}

void hal_brx_device_ports_init(hal_brx_device *device, hal_brx_device_config *row)
{
    ports_init(device, row, false);
}

uint8_t hal_brx_device_topo_init(hal_brx_device *device)
{
    if (topology_done.test(device->dev_id))
        return 1;
    topo_xml_device_forget(device->dev_id);
    if (topo_xml_device_add(device->dev_id) != 1) {
        HAL_BRX_ERR("ERR Topo initialization failure device - %d", device->dev_id);
        return 0;
    }
    topology_done.set(device->dev_id);
    return 1;
}

hal_brx_device *hal_brx_device_init(hal_brx_backend *handle, hal_brx_device_config *row)
{
    hal_brx_device *dev = hal_brx_device_new(handle, row->device_idx);
    if (!dev) {
        HAL_BRX_ERR("ERR Failed to initialize new device : dev id %d", row->device_idx);
        return nullptr;
    }
    std::memcpy(dev->base_mac, row->mac_addr, sizeof(dev->base_mac));
    dev->mac_mask = row->mac_mask;
    dev->node_type = row->node_type;
    dev->num_ports = hal_brx_device_chip_port_count_get(handle);
    if (dev->num_ports < row->num_ports)
        HAL_BRX_ERR("ERR config ports %d exceeds device max ports %d", row->num_ports, static_cast<int>(dev->num_ports));

    dev->ports = static_cast<hal_brx_port_info_entry *>(owned_calloc(dev->num_ports, sizeof(hal_brx_port_info_entry)));
    owned().port_tables.emplace_back(dev->ports, dev->num_ports);
    hal_brx_device_ports_init_default_properties(dev);
    // Without its lane cache the device would lay out none of its ports, and
    // the take-over below would tell the daemon its held ports are gone: the
    // bring-up stops before it, for slot 0 sent again to read the cache.
    if (!hal_brx_device_ports_init_cache(dev, row))
        return nullptr;
    ports_init(dev, row, true);
    hal_brx_device_ports_take_over(dev);

    // From here on a failure leaves the device created but unusable: its
    // ports would run without lids, so bring-up stops.
    std::vector<kq_port_attributes_t> attrs;
    if (!sdk_register(dev, row, attrs))
        return nullptr;
    if (!hal_brx_device_topo_init(dev)) {
        HAL_BRX_ERR("ERR Failed to initialise device topology");
        return nullptr;
    }
    if (!hal_brx_cache_split_info(dev)) {
        HAL_BRX_ERR("ERR Failed to cache fp->log port mapping ");
        return nullptr;
    }
    if (!hal_brx_validate_ports_conf(dev)) {
        HAL_BRX_ERR("ERR ports.conf settings invalid, kestd bailing out .. ");
        exit(3);
    }
    HAL_BRX_INFO("ports.conf settings valid");
    hal_brx_device_ports_split(dev, row);
    if (!port_files_write(dev))
        return nullptr;
    if (!hal_brx_porttab_read()) {
        HAL_BRX_ERR("ERR Failed reading port table");
        return nullptr;
    }
    for (uint32_t i = 0; i < dev->num_ports; ++i) {
        hal_brx_port_info_entry *port = port_or_log(dev, i);
        if (!port)
            continue;
        port->lid = attrs[i].log_port;
        if (port->unmapped)
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "Skip unmap during device_init for local_port %d", port->local_port);
        else if (issu_start != 1)
            hal_brx::dropped(hal_brx_port_mapping_unset(dev->dev_id, port), hal_brx::why::logged);
    }
    dev->nve_port_lid = attrs[dev->num_ports].log_port;
    return dev;
}

uint8_t hal_brx_devices_init(hal_brx_backend *handle)
{
    hal_brx_platform_config *cfg = hal_brx_platform_config_get(handle);
    // Every port table is indexed by port index up to the chip's count.
    const uint32_t chip_ports = cfg->chip_port_count;
    if (chip_ports > hal_num_ports_max || chip_ports + 1 > HAL_BRX_DEVICE_SDK_PORTS_MAX) {
        HAL_BRX_ERR("ERR chip port count %u exceeds hal_num_ports_max %u", chip_ports,
                    static_cast<unsigned>(hal_num_ports_max));
        return 0;
    }
    owned_release(handle);
    device_unit_counter = 0;
    hal_brx_port_info_init(handle);
    hal_brx_split_tables_alloc();

    uint32_t total = 0;
    for (uint32_t r = 0; r < cfg->num_devices && r < HAL_BRX_MAX_DEVICES; ++r) {
        hal_brx_device_config &row = cfg->device_cfg[r];
        row.port_config = static_cast<hal_brx_device_port_config *>(
            owned_calloc(hal_num_ports_max, sizeof(hal_brx_device_port_config)));
        if (row.device_state == 0)
            continue;
        if (!hal_brx_device_mac_addresses_set(&row)) {
            HAL_BRX_ERR("ERR Failed to set device mac address");
            return 0;
        }
        hal_brx_device *dev = hal_brx_device_init(handle, &row);
        if (!dev) {
            HAL_BRX_ERR("ERR Failed to initialise device %d", row.device_idx);
            return 0;
        }
        brx_dev_id = dev->dev_id;
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "Device %d init succeeded, num_ports: %d", static_cast<int>(r),
                       static_cast<int>(dev->num_ports));
        total += dev->num_ports;
    }
    // The port module needs ports: a configuration whose devices are all
    // disabled leaves none, and bring-up stops here with the cause.
    if (total == 0) {
        HAL_BRX_ERR("ERR no device enabled in %s, no ports to bring up", HAL_BRX_SWITCH_CONFIG_FILE);
        return 0;
    }
    cfg->total_ports = static_cast<uint16_t>(total);
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "Platform init succeeded, total_ports: %d", static_cast<int>(total));
    return 1;
}

uint8_t hal_brx_devices_reinit(hal_brx_backend *handle)
{
    hal_brx_platform_config *cfg = hal_brx_platform_config_get(handle);
    for (uint32_t r = 0; r < cfg->num_devices && r < HAL_BRX_MAX_DEVICES; ++r) {
        hal_brx_device_config &row = cfg->device_cfg[r];
        if (row.device_state == 0)
            continue;
        hal_brx_device *dev = hal_brx_device_get(handle, row.device_idx);
        if (!dev || !row.port_config) {
            HAL_BRX_ERR("ERR Failed to get device %d", row.device_idx);
            return 0;
        }
        hal_brx_device_ports_init(dev, &row);
        if (!hal_brx_validate_ports_conf(dev)) {
            HAL_BRX_ERR("ERR ports.conf settings invalid, bailing out .. ");
            return 0;
        }
        hal_brx_device_ports_split(dev, &row);
        if (!port_files_write(dev))
            return 0;
        if (!hal_brx_porttab_read()) {
            HAL_BRX_ERR("ERR Failed reading port table");
            return 0;
        }
    }
    return 1;
}

uint8_t hal_brx_devices_deinit(hal_brx_backend *)
{
    return 1;
}

} // extern "C"
