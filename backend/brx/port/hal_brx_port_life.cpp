/*
 * The PORT module's part in bring-up and teardown: every mapped port put
 * into a known hardware state (name tables, spanning tree, administrative
 * state, loopback, speed, flow control, counters) and taken out of the name
 * tables again when released; the port configuration re-read on request.
 */
#include "hal_brx_backend_slots_port.h"
#include "hal_brx_port_bulk.h"
#include "core/hal_brx_device_config_parser.h"
#include "core/hal_brx_device_init.h"
#include "core/hal_brx_platform.h"
#include "hal_brx_port.h"
#include "hal_brx_port_life.h"
#include "hal_brx_port_int.h"
#include "hal_brx_port_speed.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_port_wrap.h"

#include <cstdlib>

#include <hal_core.h>
#include <kq_api_port.h>
#include <kq_api_port_counter.h>

namespace {

// The spanning-tree state every port starts in outside MSTP instances.
constexpr uint32_t k_rstp_initial_state = 1;

// One SDK step of a port's set-up: logged, named for the failure line.
struct port_steps {
    hal_brx_port_info_entry *port;
    kq_status_t status = KQ_STATUS_SUCCESS;
    const char *step = "";

    kq_status_t run(const char *name, kq_status_t st)
    {
        step = name;
        status = st;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : rv = %s : %s", port->linux_intf, name, kq_status_str(st));
        return st;
    }
};

// Speed as the chip reads it: a rate set when the port speaks the extended
// protocols, the legacy capability otherwise.  A port whose bitmap gives no
// speed gets none (logged) and its set-up goes on; a capability the driver
// will not read fails the step, and slot 0 sent again programs it.
HAL_BRX_NODISCARD kq_status_t speed_program(hal_brx_port_info_entry *port)
{
    if (!hal_brx_port_proto_capability_get(port))
        return KQ_STATUS_DRIVER_ERROR;
    if (!hal_brx_port_speed_convert(port))
        return KQ_STATUS_SUCCESS;
    return hal_brx_port_speed_set(port);
}

}  // namespace

extern "C" {

uint8_t hal_brx_port_backend_init(hal_brx_backend *backend, uint8_t first)
{
    const uint32_t total = hal_brx_port_max_get(backend);
    port_steps s{nullptr};
    for (uint32_t hp = 0; hp < total && s.status == KQ_STATUS_SUCCESS; ++hp) {
        if (!hal_port_mapped(hp))
            continue;
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, hp);
        if (!port)
            continue;
        s.port = port;
        // a re-initialisation keeps the history it has
        if (!port->bulk_stats)
            hal_brx_bulk_stats_init(port);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "p %d lid 0x%0x init_speed 0x%x", static_cast<int>(hp), port->lid,
                       port->init_speed);
        s.status = hal_brx_port_engine_names_add(backend, port, &s.step);
        if (s.status == KQ_STATUS_SUCCESS) {
            std::free(port->fc_wd);
            port->fc_wd = nullptr;
        }
        if (issu_start != 1) {
            if (first && s.status == KQ_STATUS_SUCCESS &&
                s.run("RSTP state", kq_api_rstp_port_state_set(brx_handle, port->lid, k_rstp_initial_state)) ==
                    KQ_STATUS_SUCCESS)
                s.run("port state", hal_brx_sdk_port_state_set(brx_handle, port->lid, KQ_PORT_ADMIN_STATUS_DOWN));
            if (s.status == KQ_STATUS_SUCCESS)
                s.run("phys loopback", kq_api_port_phys_loopback_set(brx_handle, port->lid, 0));
        }
        if (s.status == KQ_STATUS_SUCCESS)
            s.run("speed", speed_program(port));
        if (s.status == KQ_STATUS_SUCCESS)
            s.run("flow control", kq_api_port_global_fc_enable_set(brx_handle, port->lid, 0));
    }
    if (s.status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Port - %s, %s set failed on port 0x%0x swid %u: %s", s.port->linux_intf, s.step,
                    s.port->lid, s.port->swid, kq_status_str(s.status));
        return 0;
    }
    if (first) {
        const kq_status_t st = kq_api_port_counter_clear_set(brx_handle, 0, 1, KQ_PORT_CNTR_GRP_ALL);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR %s set failed: %s", "counter clear", kq_status_str(st));
            return 0;
        }
    }
    return 1;
}

uint8_t hal_brx_port_backend_deinit(hal_brx_backend *backend)
{
    const uint32_t total = hal_brx_port_max_get(backend);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "port backend deinit: num_ports %d", static_cast<int>(total));
    for (uint32_t hp = 0; hp < total; ++hp) {
        if (!hal_port_releasing(hp))
            continue;
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, hp);
        if (!port) {
            HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", static_cast<int>(hp));
            continue;
        }
        std::free(port->bulk_stats);
        port->bulk_stats = nullptr;
        port->bulk_stats_count = 0;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : swport %d state %d", port->linux_intf, static_cast<int>(hp),
                       hal_port_state(hp));
        // An end that stopped after it had taken the port's names (its
        // unmap refused) left nothing here for the end sent again to take.
        if (hal_brx_port_get_by_linux_intf(backend, port->linux_intf) != port &&
            hal_brx_port_get_by_sdk_intf(backend, port->sdk_intf, port->unit) != port)
            continue;
        const char *step = "";
        const kq_status_t st = hal_brx_port_engine_names_delete(backend, port, &step);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR Port - %s, %s set failed on port 0x%0x swid %u: %s", port->linux_intf, step, port->lid,
                        port->swid, kq_status_str(st));
            return 0;
        }
    }
    return 1;
}

uint8_t hal_brx_portconfig(hal_brx_backend *backend)
{
    uint8_t ok = 0;
    hal_brx_platform_config *cfg = backend ? hal_brx_platform_config_get(backend) : nullptr;
    if (!backend) {
        HAL_BRX_ERR("ERR Invalid backend");
    } else if (!cfg) {
        HAL_BRX_ERR("ERR Invalid platform config");
    } else if (hal_brx_device_port_config_parse(HAL_BRX_SWITCH_CONFIG_FILE, cfg) != 1) {
        HAL_BRX_ERR("ERR Failed to parse ports configuration");
    } else if (hal_brx_devices_reinit(backend) != 1) {
        HAL_BRX_ERR("ERR Failed to initialize devices ports");
    } else {
        ok = 1;
    }
    if (!ok)
        HAL_BRX_ERR("ERR Failed to config ports");
    hal_brx_device_config_release();
    return ok;
}

uint8_t hal_brx_interconnect_init(hal_brx_backend *)
{
    return 1;
}

void hal_brx_interconnect_port_init(hal_brx_backend *)
{
}

}  // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_portconfig);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_interconnect_init);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_interconnect_port_init);
