/*
 * Ports into and out of service, device by device: the lane mapping, the
 * partition binding (or stacking mode) and the SDK initialisation of the
 * ports the daemon allocates, their registration with the port engine and
 * the logical-id table, and the reverse for the ports it releases.
 */
#include "acl/hal_brx_acl_bind.h"
#include "core/hal_brx_device.h"
#include "hal_brx_device_port_map.h"
#include "core/hal_brx_device_init.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_kqd.h"
#include "hal_brx_port.h"
#include "hal_brx_port_lock.h"
#include "hal_brx_port_netdev.h"
#include "hal_brx_port_storm.h"
#include "hal_brx_port_ids.h"
#include "hal_brx_port_bulk.h"
#include "hal_brx_port_default.h"
#include "hal_brx_port_files.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_start_mode.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"
#include "utils/hal_brx_alloc.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <hal_core.h>
#include <kestd_env.h>
#include <hash_table.h>
#include <kq_api_port.h>
#include "core/hal_brx_status.h"

extern "C" {
// Every 10th port the flow map handles tells the health checker the daemon
// is busy, counted across both loops and across calls.
uint32_t hal_brx_port_map_health_tick = 1;
HAL_BRX_RESET_TO_START(hal_brx_port_map_health_tick);
// One unbind-failure debug collection per day.
time_t hal_brx_port_unbind_collect_ts;
HAL_BRX_RESET_TO_START(hal_brx_port_unbind_collect_ts);
}

namespace {

constexpr uint8_t k_swid_stacking = HAL_BRX_PORT_SWID_STACKING;
constexpr uint8_t k_swid_none = HAL_BRX_PORT_SWID_NONE;
constexpr uint8_t k_swid_unbound = 253;

// Ports whose mapping, binding and initialisation all completed in this
// map: only they are registered and reported mapped, so the daemon never
// hears of a port the SDK does not hold.
std::unordered_set<uint64_t> &in_service()
{
    static auto *s = new std::unordered_set<uint64_t>;
    return *s;
}
HAL_BRX_RESET(port_map_in_service)
{
    in_service().clear();
}

// Ports whose unmap completed (down, de-initialised, unbound, lanes
// unmapped) and that are not yet unregistered: only they leave the port
// engine, the logical-id table and the module table, so a port the SDK still
// holds stays known for as long as it does.
std::unordered_set<uint64_t> &out_of_service()
{
    static auto *s = new std::unordered_set<uint64_t>;
    return *s;
}
HAL_BRX_RESET(port_map_out_of_service)
{
    out_of_service().clear();
}

// Ports the daemon held mapped when their device's records were made afresh
// (an end that left them in service, then slot 0 again): the device
// bring-up took their mapping back, and the next map puts them in service
// again as it does the ports the daemon allocates.
std::unordered_set<uint64_t> &taken_over()
{
    static auto *s = new std::unordered_set<uint64_t>;
    return *s;
}
HAL_BRX_RESET(port_map_taken_over)
{
    taken_over().clear();
}

// Set when a device's unmap stopped before every releasing port was out.
bool unmap_stopped = false;
HAL_BRX_RESET_TO_START(unmap_stopped);

// Set when the chip refused a port of this map: that port stayed out of
// service, and the map answers the refusal once the others are in.
bool map_refused = false;
HAL_BRX_RESET_TO_START(map_refused);

// How far the unmap of a releasing port got before a device's unmap stopped:
// the chip keeps a port de-initialised or unbound, and refuses to do either
// again, so the end sent again, or the next bring-up taking the port over,
// goes on from there.
enum class unmap_stage : uint8_t { deinitialised = 1, unbound = 2 };
std::unordered_map<uint64_t, unmap_stage> &unmap_progress()
{
    static auto *m = new std::unordered_map<uint64_t, unmap_stage>;
    return *m;
}
HAL_BRX_RESET(port_unmap_progress)
{
    unmap_progress().clear();
}

bool unmap_reached(uint64_t key, unmap_stage stage)
{
    auto it = unmap_progress().find(key);
    return it != unmap_progress().end() && it->second >= stage;
}

uint64_t service_key(uint32_t dev_id, uint32_t index)
{
    return uint64_t{dev_id} << 32 | index;
}

uint64_t service_key(const hal_brx_device *device, uint32_t index)
{
    return service_key(device->dev_id, index);
}

// A port this map brings into service: one the daemon allocates, or one it
// still holds mapped from before the device's records were made afresh.
bool to_map(const hal_brx_device *device, uint32_t i)
{
    return hal_port_alloc(i) || taken_over().count(service_key(device, i)) != 0;
}

void health_tick()
{
    if (hal_brx_port_map_health_tick % 10 == 0) {
        hal_brx_port_map_health_tick = 1;
        hal_health_chk_need_update(50);
    } else {
        ++hal_brx_port_map_health_tick;
    }
}

// The record of port index i, or NULL (the caller logs in its own words).
hal_brx_port_info_entry *record(hal_brx_device *device, uint32_t i)
{
    return device->ports && i < device->num_ports ? &device->ports[i] : nullptr;
}

void invalid_index(const hal_brx_device *device, uint32_t i, const char *sep)
{
    HAL_BRX_ERR("ERR Invalid device[%d].port%sindex[%d]", device->dev_id, sep, static_cast<int>(i));
}

// Binds the port to its partition, or puts it in stacking mode; false when
// the SDK refused (logged).
bool bind(hal_brx_device *device, hal_brx_port_info_entry *port)
{
    if (port->swid == k_swid_none || port->swid == k_swid_unbound) {
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : binding skipped for dev %d port lid 0x%x",
                       port->linux_intf, device->dev_id, port->lid);
        return true;
    }
    if (port->swid == k_swid_stacking) {
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : setting stack mode on dev %d port lid 0x%x",
                       port->linux_intf, device->dev_id, port->lid);
        const kq_status_t st = kq_api_port_mode_set(brx_handle, port->lid, 1);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR mode set dev %d port lid 0x%x failed: %s", device->dev_id, port->lid, kq_status_str(st));
            return false;
        }
        return true;
    }
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : binding dev %d port lid 0x%x to swid %d", port->linux_intf,
                   device->dev_id, port->lid, port->swid);
    if (issu_start == 1)
        return true;
    const kq_status_t st = kq_api_port_swid_bind_set(brx_handle, port->lid, port->swid);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR binding dev %d port lid 0x%x to swid %d failed: %s", device->dev_id, port->lid, port->swid,
                    kq_status_str(st));
        return false;
    }
    return true;
}

// Initialises the port in the SDK; during a warm start the driver's access
// control is opened around it.
bool init(hal_brx_device *device, hal_brx_port_info_entry *port)
{
    kq_status_t st;
    {
        hal_brx::issu_access_guard guard(device->dev_id);
        st = kq_api_port_init_set(brx_handle, port->lid);
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR port_init dev %d port lid 0x%x failed: %s", device->dev_id, port->lid, kq_status_str(st));
        return false;
    }
    return true;
}

// The port's entry in the logical-id table.
void lid_add(const hal_brx_device *device, uint32_t i, const hal_brx_port_info_entry *port)
{
    auto *entry = static_cast<hal_brx_lid_mapping_entry *>(
        hal_brx::calloc_or_abort(1, sizeof(hal_brx_lid_mapping_entry), __FILE__, __LINE__));
    entry->dev_id = device->dev_id;
    entry->hal_port = port->hal_port;
    void *present = nullptr;
    std::unique_lock lock(hal_brx::lids_lock());
    if (lids_ht && hash_table_find(lids_ht, &port->lid, sizeof(port->lid), &present) &&
        std::memcmp(present, entry, sizeof(*entry)) == 0) {
        // a re-initialisation meets its own entry again
        std::free(entry);
    } else if (!lids_ht || !hash_table_add(lids_ht, &port->lid, sizeof(port->lid), entry)) {
        HAL_BRX_ERR("ERR Conflict detected in lid 0x%0x port %u dev_id %u", port->lid, i, device->dev_id);
        std::free(entry);
    }
}

int register_device(void *value, void *arg)
{
    port_engine_ports_add(static_cast<hal_brx_backend *>(arg), static_cast<hal_brx_device *>(value));
    return HASH_TABLE_WALK_CONTINUE;
}

// Each enabled device row with its device, in configuration order; false
// (logged by the caller's words) at the first row whose device is missing.
template <class F>
bool each_enabled_device(hal_brx_backend *backend, F f)
{
    hal_brx_platform_config *cfg = hal_brx_platform_config_get(backend);
    if (!cfg)
        return true;
    for (uint32_t r = 0; r < cfg->num_devices && r < HAL_BRX_MAX_DEVICES; ++r) {
        hal_brx_device_config &row = cfg->device_cfg[r];
        if (row.device_state == 0)
            continue;
        hal_brx_device *device = hal_brx_device_get(backend, row.device_idx);
        if (!device) {
            HAL_BRX_ERR("ERR Failed to get device %d", row.device_idx);
            return false;
        }
        f(device, row);
    }
    return true;
}

hash_table_t *device_table(hal_brx_backend *backend)
{
    hal_brx_platform_module_data *data = hal_brx_plat_module_data_get(backend);
    return data ? data->device_ht : nullptr;
}

}  // namespace

extern "C" {

void hal_brx_device_port_flow_map(hal_brx_device *device)
{
    if (!device) {
        HAL_BRX_ERR("ERR Invalid device");
        return;
    }
    // What this map did to each port that is not (yet) in service, so that a
    // port the chip refuses, or a stopped sequence, can take it back: no
    // unmap ever reaches a port the daemon never heard of.
    std::vector<uint8_t> mapped(device->num_ports, 0), bound(device->num_ports, 0), left_out(device->num_ports, 0);
    bool any_left_out = false;
    auto take_back = [&](uint32_t i, hal_brx_port_info_entry *port) {
        if (bound[i]) {
            const kq_status_t st = kq_api_port_swid_bind_set(brx_handle, port->lid, KQ_SWID_ID_DONTCARE);
            if (st != KQ_STATUS_SUCCESS)
                HAL_BRX_ERR("ERR unbinding dev %d port lid 0x%x to swid %d failed: %s", device->dev_id, port->lid,
                            port->swid, kq_status_str(st));
        }
        if (mapped[i])
            hal_brx::dropped(hal_brx_port_mapping_unset(device->dev_id, port), hal_brx::why::logged);
        bound[i] = mapped[i] = 0;
    };
    // A port the chip refuses stays out of service; the ports after it
    // still come up, and the map answers the refusal.
    auto refuse = [&](uint32_t i, hal_brx_port_info_entry *port) {
        take_back(i, port);
        left_out[i] = 1;
        any_left_out = map_refused = true;
    };
    // The transceivers of the ports that are up: all of them when every
    // port came up; otherwise those that completed now, and those in
    // service from an earlier map that the daemon is not allocating again.
    // Each is known by its own SDK local port: a split port's sub-ports come
    // up (or not) one by one.
    auto write_sfptab = [&](bool whole) {
        if (whole) {
            // A file that cannot be written is logged where it fails.
            hal_brx::dropped(hal_brx_ports_create_sfptab(device), hal_brx::why::logged);
            return;
        }
        std::unordered_set<uint32_t> up;
        for (uint32_t i = 0; i < device->num_ports; ++i) {
            const hal_brx_port_info_entry *port = record(device, i);
            if (port && (in_service().count(service_key(device, i)) || (!to_map(device, i) && hal_port_mapped(i))))
                up.insert(port->local_port);
        }
        hal_brx::dropped(hal_brx_ports_create_sfptab(device, [&up](uint32_t local_port) { return up.count(local_port) != 0; }),
                         hal_brx::why::logged);
    };
    auto stop = [&] {
        for (uint32_t i = 0; i < device->num_ports; ++i) {
            hal_brx_port_info_entry *port = record(device, i);
            if (port && !in_service().count(service_key(device, i)))
                take_back(i, port);
        }
        write_sfptab(false);
    };
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        if (!to_map(device, i))
            continue;
        health_tick();
        hal_brx_port_info_entry *port = record(device, i);
        if (!port) {
            invalid_index(device, i, "");
            stop();
            return;
        }
        if (issu_start) {
            HAL_BRX_TRACE(pi, dbg, "ISSU: hal_brx_device_port_flow_map: skipping %s", port->linux_intf);
            continue;
        }
        // A port whose module could not tell its lanes (logged then) has no
        // layout to map: it is left out, as one the layout does not list.
        if (port->width == 0) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "port [%s] : no lanes in the port layout, left out", port->linux_intf);
            left_out[i] = any_left_out = true;
            continue;
        }
        if (hal_brx_port_mapping_set(device->dev_id, port) != 1) {
            refuse(i, port);
            continue;
        }
        mapped[i] = 1;
    }
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        if (!to_map(device, i))
            continue;
        health_tick();
        hal_brx_port_info_entry *port = record(device, i);
        if (!port) {
            invalid_index(device, i, "");
            continue;
        }
        if (left_out[i])
            continue;
        if (!bind(device, port)) {
            refuse(i, port);
            continue;
        }
        bound[i] = issu_start != 1 && port->swid != k_swid_none && port->swid != k_swid_unbound &&
                   port->swid != k_swid_stacking;
        if (!init(device, port)) {
            refuse(i, port);
            continue;
        }
        in_service().insert(service_key(device, i));
    }
    if (any_left_out) {
        write_sfptab(false);
        return;
    }
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "Device %d ports map succeeded", device->dev_id);
    write_sfptab(true);
}

void port_engine_ports_add(hal_brx_backend *backend, hal_brx_device *device)
{
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "port index %d state %d", static_cast<int>(i), hal_port_state(i));
        if (!to_map(device, i)) {
            // A port an earlier map of the same records put in service (slot
            // 0 sent again after a refused one) is passed over, and keeps its
            // logical id in the table this bring-up filled afresh.
            hal_brx_port_info_entry *port = record(device, i);
            if (port && hal_port_mapped(i) && !hal_port_releasing(i) && i < hal_brx_port_max_get(backend) &&
                hal_brx_port_get(backend, i) == port)
                lid_add(device, i, port);
            continue;
        }
        hal_brx_port_info_entry *port = record(device, i);
        if (!port) {
            invalid_index(device, i, "_");
            continue;
        }
        // a port whose SDK sequence stopped before it was initialised is not
        // in service: registering it would report a port the chip lacks
        if (!in_service().erase(service_key(device, i)))
            continue;
        taken_over().erase(service_key(device, i));
        port->sysport = hal_brx_lid2sysport(port->lid);
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : lid 0x%0x port swp %u sysport 0x%x", port->linux_intf,
                       port->lid, port->hal_port, port->sysport);
        hal_brx_port_engine_port_add(backend, port, i);
        lid_add(device, i, port);
        hal_brx_port_module_add(backend, port->module, port);
        hal_port_map(i);
    }
}

void hal_brx_port_records_out_of_service(hal_brx_backend *backend, hal_brx_port_info_entry *ports, uint32_t count)
{
    for (uint32_t i = 0; ports && i < count; ++i) {
        hal_brx_port_info_entry *port = &ports[i];
        uint32_t hal_port = 0;
        if (!hal_port_mapped(i) || !hal_brx_lid2hal(port->lid, &hal_port) || hal_port != i)
            continue;
        const uint32_t dev = port->lid >> 16 & 0xFFF;
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : port index %d taken over, out of service dev %u lid 0x%x",
                       port->linux_intf, static_cast<int>(i), dev, port->lid);
        // It leaves the bond and the bridge the daemon put it in, and its
        // base interface record goes, as at an end that released it.
        if (i < hal_brx_port_max_get(backend) && hal_brx_port_get(backend, i) == port)
            hal_brx_default_port_take_over(backend, i, port);
        // It leaves the ACL port groups too: no later end unbinds a port
        // the new layout may not list.  A refused unbind is owed by the ACL
        // module, whose re-initialisation in this bring-up unbinds it
        // first (failing the bring-up when refused again).
        if (hal_brx_acl_group_unbind_port_taken_over(backend, port) != 1)
            HAL_BRX_ERR("ERR port [%s] : lid 0x%x taken over is still bound to an ACL group", port->linux_intf,
                        port->lid);
        // An end that stopped on this port left it part of the way out:
        // what the chip already did is not asked for again.
        const uint64_t key = service_key(dev, i);
        kq_status_t st = hal_brx_sdk_port_state_set(brx_handle, port->lid, KQ_PORT_ADMIN_STATUS_DOWN);
        if (st == KQ_STATUS_SUCCESS) {
            hal_brx_port_storm_ctrl_release(port);
            if (!unmap_reached(key, unmap_stage::deinitialised))
                st = kq_api_port_deinit_set(brx_handle, port->lid);
        }
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR port_deinit dev %u port lid 0x%x failed: %s", dev, port->lid, kq_status_str(st));
            continue;
        }
        if (port->swid != k_swid_none && port->swid != k_swid_unbound && port->swid != k_swid_stacking &&
            !unmap_reached(key, unmap_stage::unbound)) {
            st = kq_api_port_swid_bind_set(brx_handle, port->lid, KQ_SWID_ID_DONTCARE);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR unbinding dev %u port lid 0x%x to swid %d failed: %s", dev, port->lid, port->swid,
                            kq_status_str(st));
                continue;
            }
        }
        if (hal_brx_port_mapping_unset(static_cast<uint8_t>(dev), port) != 1)
            continue;
        unmap_progress().erase(key);
        // A port the daemon released, whose end stopped before it was out,
        // is out now: the daemon hears so, and allocates it again with the
        // rest of the new layout.
        if (hal_port_releasing(i))
            hal_port_unmap(i);
    }
}

void hal_brx_device_ports_take_over(hal_brx_device *device)
{
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        const uint64_t key = service_key(device, i);
        unmap_progress().erase(key);
        taken_over().erase(key);
        if (!hal_port_mapped(i) || hal_port_alloc(i) || hal_port_releasing(i))
            continue;
        // A held port the new layout no longer lists has no lanes to map:
        // the old records took it out of the chip, and it leaves service.
        const hal_brx_port_info_entry *port = record(device, i);
        if (!port || port->width == 0) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "port index %d not in the port layout, out of service",
                           static_cast<int>(i));
            hal_port_unmap(i);
            continue;
        }
        taken_over().insert(key);
    }
}

uint8_t hal_brx_devices_port_map(hal_brx_backend *backend)
{
    in_service().clear();
    map_refused = false;
    if (!each_enabled_device(backend, [](hal_brx_device *device, hal_brx_device_config &) {
            hal_brx_device_port_flow_map(device);
        })) {
        in_service().clear();
        return 0;
    }
    if (hash_table_t *ht = device_table(backend))
        hash_table_foreach(ht, register_device, backend);
    in_service().clear();
    // The ports that came up are registered; a port the chip refused is
    // not, and the bring-up is told.
    if (map_refused)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "Platform port mapped succeeded");
    return 1;
}

void port_engine_ports_delete(hal_brx_backend *backend, hal_brx_device *device)
{
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "port index %d state %d", static_cast<int>(i), hal_port_state(i));
        if (!hal_port_releasing(i))
            continue;
        hal_brx_port_info_entry *port = record(device, i);
        if (!port) {
            invalid_index(device, i, "_");
            continue;
        }
        // a port whose unmap stopped is still in the SDK: it stays registered
        if (!out_of_service().erase(service_key(device, i)))
            continue;
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : delete lid 0x%0x port lid %u sysport 0x%x",
                       port->linux_intf, port->lid, port->hal_port, port->sysport);
        hal_brx_port_module_delete(backend, port->module, port);
        void *removed = nullptr;
        std::unique_lock lock(hal_brx::lids_lock());
        if (lids_ht && hash_table_delete(lids_ht, &port->lid, sizeof(port->lid), &removed)) {
            std::free(removed);
        } else {
            HAL_BRX_ERR("ERR failed to delete lid 0x%0x port index %u dev_id %u", port->lid, i, device->dev_id);
        }
        hal_brx_port_engine_port_delete(backend, port, i);
    }
}

void hal_brx_device_port_flow_unmap(hal_brx_device *device, hal_brx_device_config *row)
{
    if (!device) {
        HAL_BRX_ERR("ERR Invalid device");
        return;
    }
    const uint8_t dev = device->dev_id;
    // 1. administratively down
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        if (!hal_port_releasing(i))
            continue;
        hal_brx_port_info_entry *port = record(device, i);
        if (!port) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "device_port_get failed for dev %d, port index %d", dev,
                           static_cast<int>(i));
            unmap_stopped = true;
            return;
        }
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : port index %d down dev %d port lid 0x%x to swid %d",
                       port->linux_intf, static_cast<int>(i), dev, port->lid, port->swid);
        const kq_status_t st = hal_brx_sdk_port_state_set(brx_handle, port->lid, KQ_PORT_ADMIN_STATUS_DOWN);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR port_deinit dev %d port lid 0x%x failed: %s", dev, port->lid, kq_status_str(st));
            unmap_stopped = true;
            return;
        }
    }
    // 2. de-initialised
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        if (!hal_port_releasing(i))
            continue;
        hal_brx_port_info_entry *port = record(device, i);
        if (!port) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "device_port_get failed for dev %d, port index %d", dev,
                           static_cast<int>(i));
            unmap_stopped = true;
            return;
        }
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : port index %d deinit dev %d port lid  0x%x to swid %d",
                       port->linux_intf, static_cast<int>(i), dev, port->lid, port->swid);
        // its policers go before the port does: the record keeps what the
        // chip still holds whether or not the de-initialisation goes through
        hal_brx_port_storm_ctrl_release(port);
        const uint64_t key = service_key(device, i);
        if (unmap_reached(key, unmap_stage::deinitialised))
            continue;
        const kq_status_t st = kq_api_port_deinit_set(brx_handle, port->lid);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR port_deinit dev %d port lid 0x%x failed: %s", dev, port->lid, kq_status_str(st));
            unmap_stopped = true;
            return;
        }
        unmap_progress()[key] = unmap_stage::deinitialised;
    }
    // 3. unbound
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        if (!hal_port_releasing(i))
            continue;
        hal_brx_port_info_entry *port = record(device, i);
        if (!port) {
            HAL_BRX_ERR("ERR failed to get port for dev %d, port idx %d", dev, static_cast<int>(i));
            continue;
        }
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : port index %d unbinding dev %d port lid 0x%x to swid %d",
                       port->linux_intf, static_cast<int>(i), dev, port->lid, port->swid);
        const uint64_t key = service_key(device, i);
        if (unmap_reached(key, unmap_stage::unbound))
            continue;
        const kq_status_t st = kq_api_port_swid_bind_set(brx_handle, port->lid, KQ_SWID_ID_DONTCARE);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR unbinding dev %d port lid 0x%x to swid %d failed: %s", dev, port->lid, port->swid,
                        kq_status_str(st));
            hal_brx_debug_collect(&hal_brx_port_unbind_collect_ts, "port_unbind", nullptr);
            unmap_stopped = true;
            return;
        }
        unmap_progress()[key] = unmap_stage::unbound;
    }
    // 4. line cards take time to let go of their ports: one settle delay
    //    per device, decided by its first releasing port
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        if (!hal_port_releasing(i))
            continue;
        hal_brx_port_info_entry *port = record(device, i);
        if (!port) {
            invalid_index(device, i, "_");
            continue;
        }
        if (hal_brx_port_slot_get(port) != 0) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "port 0x%x: start Tandrel work around", port->lid);
            kestd_sleep(5);
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "port 0x%x: end Tandrel work around", port->lid);
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "port 0x%x: skip Tandrel work around", port->lid);
        }
        break;
    }
    // 5. unmapped; each port that is out leaves the registration, then its
    //    record goes back to its defaults with its lid kept
    std::vector<uint32_t> out;
    bool stopped = false;
    for (uint32_t i = 0; i < device->num_ports; ++i) {
        if (!hal_port_releasing(i))
            continue;
        hal_brx_port_info_entry *port = record(device, i);
        if (!port) {
            invalid_index(device, i, "_");
            continue;
        }
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : port index %d unmap dev %d port lid 0x%x to swid %d",
                       port->linux_intf, static_cast<int>(i), dev, port->lid, port->swid);
        if (hal_brx_port_mapping_unset(dev, port) != 1) {
            stopped = unmap_stopped = true;
            break;
        }
        unmap_progress().erase(service_key(device, i));
        out_of_service().insert(service_key(device, i));
        out.push_back(i);
    }
    port_engine_ports_delete(hal_brx_backend_get(), device);
    for (const uint32_t i : out) {
        hal_brx_port_info_entry *port = record(device, i);
        const uint32_t lid = port->lid;
        hal_brx_device *owner = port->device;
        // what still names the record as it was (its statistics nodes, its
        // transceiver entries) forgets it before it goes back to its defaults
        hal_brx_port_records_forget(hal_brx_backend_get(), port, 1);
        std::memset(port, 0, sizeof(*port));
        port->device = owner;
        hal_brx_device_port_default_properties(device, i);
        port->lid = lid;
        if (row && row->port_config)
            std::memset(&row->port_config[i], 0, sizeof(row->port_config[i]));
        hal_port_unmap(i);
    }
    if (stopped)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "Device %d ports flow unmap succeed", dev);
}

uint8_t hal_brx_devices_port_unmap(hal_brx_backend *backend)
{
    // Each device's unmap unregisters the ports it took out; a port whose
    // unmap stopped stays registered and the answer is 0.
    unmap_stopped = false;
    if (!each_enabled_device(backend, [](hal_brx_device *device, hal_brx_device_config &row) {
            hal_brx_device_port_flow_unmap(device, &row);
        }))
        return 0;
    if (unmap_stopped)
        return 0;
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "Platform port unmap succeeded");
    return 1;
}

}  // extern "C"
