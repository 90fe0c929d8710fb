// The backend's face towards the daemon: enumeration, the operations table,
// the lifecycle slots, the host callback registrations and the BACKEND module.
#include "hal_brx_backend.h"

#include <cstdlib>
#include <string_view>

#include <hal_core.h>
#include <kq_api.h>
#include <kq_net.h>
#include <zof.h>

#include "hal_brx_backend_module.h"
#include "hal_brx_backend_slots_backend.h"
#include "datapath/hal_brx_datapath.h"
#include "host_ifc/hal_brx_host_ifc_trap.h"
#include "hal_brx_kestd_conf.h"
#include "hal_brx_log.h"
#include "hal_brx_platform.h"
#include "hal_brx_platform_kqd.h"
#include "hal_brx_platform_module.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_netdev.h"
#include "hal_brx_reset.h"
#include "show/hal_brx_object_print.h"
#include "utils/hal_brx_alloc.h"

hal_brx_backend_ops_t hal_brx_backend_ops;

namespace {


hal_brx_backend *process_handle;
// The handle enumeration made; its modules are gone with the backend's
// shut-down (slot 3) before a reset.
HAL_BRX_RESET(process_handle)
{
    std::free(process_handle);
    process_handle = nullptr;
}

void load_backend_keys()
{
    zof_config_load(HAL_BRX_KESTD_CONF, "/config/", "hal/brx/");
}

// Slots 189 and 190 hold a mark until the BACKEND module's pass 1 fills them,
// and again once slot 4 has freed the records their tables live in.
void mark_run_time_slots()
{
    auto mark = reinterpret_cast<hal_brx_ops_fn>(HAL_BRX_BACKEND_OPS_UNSET_MARK);
    hal_brx_backend_ops.slot[HAL_BRX_BACKEND_OPS_DATAPATH_SLOT] = mark;
    hal_brx_backend_ops.slot[HAL_BRX_BACKEND_OPS_PORT_SLOT] = mark;
}

struct run_time_slots_mark {
    run_time_slots_mark() { mark_run_time_slots(); }
} const run_time_slots_marked;

struct backend_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_BACKEND;
    static constexpr const char *word = "backend";
    using ops = hal_brx_backend_module_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_backend_ops_init(ctx->backend);
        if (hal_brx_hw_zof_init() != 1) {
            HAL_BRX_ERR("ERR Failed to initialise hardware zof dumps");
            return 0;
        }
        return 1;
    }

    static uint8_t own_finish(hal_brx_module_ctx *ctx)
    {
        hal_brx_port_netdev_unset_all(ctx->backend);
        hal_brx::dropped(kq_net_deinit(), hal_brx::why::best_effort_cleanup);
        return 1;
    }
};

hal_brx_backend_module_ops *backend_mops()
{
    return hal_brx::ops_of<HAL_BRX_MODULE_BACKEND>();
}

} // namespace

HAL_BRX_MODULE_DEFINE(backend, backend, backend_module);

extern "C" {

const char *hal_brx_backend_ops_slot_name(uint32_t slot)
{
    return slot < HAL_BRX_BACKEND_OPS_COUNT ? hal_brx::backend_ops_slot_names[slot].data() : nullptr;
}

uint32_t hal_brx_backend_ops_slot_fill(const char *name, hal_brx_ops_fn fn)
{
    const std::string_view wanted{name ? name : ""};
    uint32_t filled = 0;
    for (uint32_t i = 0; i < HAL_BRX_BACKEND_OPS_COUNT; ++i) {
        if (!wanted.empty() && hal_brx::backend_ops_slot_names[i] == wanted) {
            hal_brx_backend_ops.slot[i] = fn;
            ++filled;
        }
    }
    return filled;
}

uint8_t hal_brx_enum_backends(int32_t *found, hal_brx_backend **handle, int arg, uint8_t flag, void **ports)
{
    // Without somewhere to write the count and the port array there is no
    // answer to give.
    if (!found || !ports)
        return 0;
    if (!process_handle) {
        load_backend_keys();
        int32_t count = 0;
        process_handle = hal_brx_platform_enum_backends(&count, handle, arg, flag, &hal_brx_backend_ops);
        if (process_handle) {
            HAL_BRX_MODULE_FATAL_IF(count != 1);
            kq_api_sdk_version_t version{};
            hal_brx::dropped(kq_api_kq_sdk_version_get(brx_handle, &version), hal_brx::why::read_changes_nothing);
            // The SDK fills the fields; a text that fills its field has no
            // terminator, so each is printed bounded by its size.
            constexpr int n = static_cast<int>(sizeof(version.kq_sdk));
            static_assert(sizeof(version.kq_api) == n && sizeof(version.kq_kqd) == n);
            HAL_BRX_INFO("kq_sdk %.*s kq_api %.*s kq_kqd %.*s vlan_xlate_en %u", n, version.kq_sdk, n,
                         version.kq_api, n, version.kq_kqd,
                         hal_brx::sdk_cfg_get<uint32_t>(hal_brx_platform_sdk_config_get(process_handle),
                                                        HAL_BRX_SDK_CFG_VLAN_XLATE_EN));
        } else if (handle) {
            // The platform freed the handle it had written here.
            *handle = nullptr;
        }
    }

    // The daemon owns the port array and frees it itself.
    void *array = HAL_BRX_TRY_CALLOC(hal_num_ports_max, HAL_BRX_HOST_PORT_RECORD_SIZE);
    if (!array)
        return 0;
    *ports = array;
    HAL_BRX_DBG("hal_swp_port %p allocated for %d ports", array, static_cast<int>(hal_num_ports_max));
    if (process_handle && handle)
        *handle = process_handle;
    *found = process_handle ? 1 : 0;
    return 1;
}

int hal_brx_num_backends_get(void)
{
    return 1;
}

hal_brx_backend *hal_brx_backend_get(void)
{
    return process_handle;
}

uint8_t hal_brx_backend_init(hal_brx_backend *handle, int32_t host_arg)
{
    for (uint32_t pass = 0; pass <= 2; ++pass) {
        hal_brx_module_init_ctx ctx{handle, nullptr, static_cast<uint32_t>(host_arg), pass};
        if (hal_brx_platform_module_init(&ctx) != 1) {
            HAL_BRX_ERR("ERR Module init failed for handler type %d", static_cast<int>(pass));
            return 0;
        }
    }
    load_backend_keys();
    return 1;
}

uint8_t hal_brx_backend_reinit(hal_brx_backend *handle)
{
    hal_brx_module_ctx ctx{handle, nullptr};
    if (hal_brx_platform_module_reinit(&ctx) != 1) {
        HAL_BRX_ERR("ERR Module reinit failed");
        return 0;
    }
    return 1;
}

uint8_t hal_brx_backend_deinit(hal_brx_backend *handle)
{
    hal_brx_module_ctx ctx{handle, nullptr};
    if (hal_brx_platform_module_deinit(&ctx) != 1) {
        HAL_BRX_ERR("ERR Module deinit failed");
        return 0;
    }
    return 1;
}

void hal_brx_backend_fini(hal_brx_backend *handle)
{
    // The receive thread reads the port table and the daemon's callbacks,
    // which go with the module records: it ends before any of them does.
    hal_brx_host_ifc_thread_stop();
    hal_brx_module_ctx ctx{handle, nullptr};
    if (hal_brx_platform_module_finish(&ctx) != 1)
        HAL_BRX_ERR("ERR Module fini failed");
    // The datapath and port records are freed: their tables must not stay
    // reachable through the table the daemon calls.
    mark_run_time_slots();
}

void hal_brx_rx_cb_register(hal_brx_backend *, hal_brx_host_cb_fn cb)
{
    // The receive thread reads it while the daemon may register another.
    if (hal_brx_backend_module_ops *mops = backend_mops())
        __atomic_store_n(&mops->rx_cb, cb, __ATOMIC_RELEASE);
}

void hal_brx_tx_done_cb_register(hal_brx_backend *, hal_brx_host_cb_fn cb)
{
    if (hal_brx_backend_module_ops *mops = backend_mops())
        __atomic_store_n(&mops->tx_done_cb, cb, __ATOMIC_RELEASE);
}

void hal_brx_restart_cb_register(hal_brx_backend *, hal_brx_host_cb_fn cb)
{
    if (hal_brx_backend_module_ops *mops = backend_mops())
        mops->restart_cb = cb;
}

uint8_t hal_brx_is_dscp_pcp_combination_supported(hal_brx_backend *)
{
    return 1;
}

uint8_t hal_brx_need_per_link_route_cleanup(hal_brx_backend *)
{
    return 1;
}

hal_brx_backend_ops_t *hal_brx_backend_ops_init(hal_brx_backend *handle)
{
    hal_brx_port_module_ops *port_mops = hal_brx_port_module_ops_get(handle);
    HAL_BRX_MODULE_FATAL_IF(!port_mops);
    hal_brx_datapath_module_ops *dp_mops = hal_brx_datapath_module_ops_get(handle);
    HAL_BRX_MODULE_FATAL_IF(!dp_mops);
    hal_brx_backend_ops.slot[HAL_BRX_BACKEND_OPS_DATAPATH_SLOT] = reinterpret_cast<hal_brx_ops_fn>(&dp_mops->datapath_ops);
    hal_brx_backend_ops.slot[HAL_BRX_BACKEND_OPS_PORT_SLOT] = reinterpret_cast<hal_brx_ops_fn>(&port_mops->port_ops);
    return &hal_brx_backend_ops;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_backend_init);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_backend_reinit);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_backend_deinit);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_backend_fini);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rx_cb_register);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_tx_done_cb_register);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_restart_cb_register);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_need_per_link_route_cleanup);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_is_dscp_pcp_combination_supported);
