// Layer 2 (L2) module: the standard module record and functions, its own
// start (tables, pools, the chip's switch-wide layer-2 settings), the internal
// VLAN range and the module data's accessor.
#include "hal_brx_l2.h"

#include <cstdlib>
#include <cstring>

#include <hal_brmac.h>
#include <kestd_env.h>
#include <kq_api.h>
#include <kq_api_switch.h>

#include "hal_brx_brmac.h"
#include "interface/hal_brx_if_membership.h"
#include "hal_brx_l2_fdb.h"
#include "hal_brx_l2_vlan.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_handle.h"
#include "show/hal_brx_table_print.h"
#include "hal_brx_l2_bridge.h"
#include "hal_brx_l2_pool.h"
#include "core/hal_brx_platform_module.h"
#include "core/hal_brx_module.h"
#include "interface/hal_brx_if.h"
#include "core/hal_brx_reset.h"
#include "interface/hal_brx_vlan_util.h"
#include "core/hal_brx_zof.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

constexpr uint32_t k_stg_shared_buckets = 256;
constexpr uint32_t k_learned_l3mac_buckets = 512;
constexpr uint32_t k_l2_mac_buckets = 4096;
constexpr uint32_t k_fdb_age_time = 33;
constexpr uint32_t k_learn_control = 2;
constexpr uint32_t k_l3mac_age_limit = 300;

uint8_t l2_own_init(hal_brx_backend *backend, hal_brx_module *module);

struct l2_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L2;
    static constexpr const char *word = "l2";
    using ops = hal_brx_l2_module_ops;
    using data = hal_brx_l2_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    static uint8_t own_init(hal_brx_module_init_ctx *ctx) { return l2_own_init(ctx->backend, ctx->module); }
    // The MAC learn and delete collectors come after the chip hook, so they
    // take what it set up (a failed hook leaves none).
    static uint8_t own_init_after(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_l2_brmac_collectors_create(ctx->backend);
        return 1;
    }
};
} // namespace

HAL_BRX_MODULE_DEFINE(l2, l2, l2_module);

uint16_t vlan_int_min = 3725;
HAL_BRX_RESET_TO_START(vlan_int_min);
uint16_t vlan_int_max = 3999;
HAL_BRX_RESET_TO_START(vlan_int_max);
uint32_t hal_brx_l3_port_reserved_vlan = 0xffff;
HAL_BRX_RESET_TO_START(hal_brx_l3_port_reserved_vlan);

namespace {

// The module's own start: its tables and pools, the chip's switch-wide layer-2
// settings, the MAC table's nodes.
uint8_t l2_own_init(hal_brx_backend *backend, hal_brx_module *module)
{
    hal_brx_l2_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_L2>(module);
    hal_brx_bridge_vlan_database_init();
    if (hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(backend))
        d->max_macs = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_FDB_MAX);
    hal_brx::vfid_maps_create();
    if (!d->learned_l3mac_ht)
        d->learned_l3mac_ht = hal_hash_table_zof_alloc("Backend Global Vlan Learned L3MAC Table",
                                                       k_learned_l3mac_buckets,
                                                       hal_brx_global_vlan_learned_l3mac_entry_zof_print_callback,
                                                       nullptr, nullptr, 1);
    if (!d->l2_mac_ht)
        d->l2_mac_ht = hal_hash_table_zof_alloc("Backend L2 MAC Table", k_l2_mac_buckets,
                                                hal_brx_l2_mac_table_entry_zof_print_callback, nullptr, nullptr, 0);

    d->max_stgs = HAL_BRX_MAX_STGS;
    if (!d->stg_pool.bits)
        d->stg_pool = hal_brx::pool_make(HAL_BRX_MAX_STGS, 0, HAL_BRX_MAX_STGS - 1);
    if (!d->stg_shared_ht)
        d->stg_shared_ht = hal_hash_table_zof_alloc("Backend STG Shared Table", k_stg_shared_buckets,
                                                    hal_brx_shared_stg_vlan_mapping_entry_zof_print_callback,
                                                    nullptr, nullptr, 1);
    if (!d->stg_by_id)
        d->stg_by_id = HAL_BRX_CALLOC_OF(hal_brx_vlan_stg_mapping_entry *, HAL_BRX_MAX_STGS);

    d->max_bridges = static_cast<uint32_t>(vlan_int_max) - vlan_int_min + 1;
    if (!d->bridge_ht)
        d->bridge_ht = hal_hash_table_zof_alloc("Backend Bridge Info Table", d->max_bridges,
                                                hal_brx_bridge_info_entry_zof_print_callback, nullptr, nullptr, 1);

    if (!d->non_bridge_vlans.bits)
        d->non_bridge_vlans = hal_brx::pool_make(HAL_BRX_NON_BRIDGE_VLAN_BITS, 0, HAL_BRX_NON_BRIDGE_VLAN_BITS - 1);
    if (!d->int_vlan_pool.bits)
        d->int_vlan_pool = hal_brx::pool_make(HAL_BRX_INT_VLAN_POOL_BITS, vlan_int_min, vlan_int_max);
    if (!d->dummy_vlan_pool.bits)
        d->dummy_vlan_pool = hal_brx::pool_make(HAL_BRX_DUMMY_VLAN_POOL_BITS, 0, HAL_BRX_DUMMY_VLAN_POOL_BITS - 1);

    hal_brx_l3_port_reserved_vlan = hal_brx_get_l3_port_reserved_vlan(backend);
    // A refused age time is logged; the chip keeps its default.
    hal_brx::dropped(hal_brx_brmac_age_timer_set(backend, k_fdb_age_time), hal_brx::why::logged);
    d->learn_mode = k_learn_control;
    d->l3mac_age_limit = k_l3mac_age_limit;
    d->l3mac_last_collect_us = kestd_now_us();

    // The switch-wide settings. A refused one fails the start rather than
    // leave the chip learning, tagging or isolating otherwise than the rest
    // of the library assumes; the daemon's next slot 0 runs this again and
    // sets all three (each a plain overwrite).
    const auto refused = [](const char *call, kq_status_t st) {
        if (st == KQ_STATUS_SUCCESS)
            return false;
        HAL_BRX_ERR("ERR %s failed: %s", call, kq_status_str(st));
        return true;
    };
    if (refused("kq_api_fdb_learn_mode_set", kq_api_fdb_learn_mode_set(brx_handle, 0, d->learn_mode)))
        return 0;
    const kq_vlan_ethertype_t ethertype{static_cast<uint16_t>(HAL_BRX_VLAN_PROTO_8021AD), 0};
    if (refused("kq_api_port_vlan_ethertype_set",
                kq_api_port_vlan_ethertype_set(brx_handle, KQ_ACCESS_CMD_ADD, &ethertype, 1)))
        return 0;
    const kq_port_isolate_params_t isolate{1};
    if (refused("kq_api_port_isolate_mode_set", kq_api_port_isolate_mode_set(brx_handle, &isolate)))
        return 0;

    // The nodes are added through the logging add.
    hal_brx::dropped(hal_brx_brmac_zof_nodes_init(), hal_brx::why::logged);
    return 1;
}

} // namespace

hal_brx_l2_module_data *hal_brx::l2_data()
{
    // Lookups made before any bring-up (no registry yet) find no module.
    if (!hal_brx_module_ht_get())
        return nullptr;
    return hal_brx::data_of<HAL_BRX_MODULE_L2>();
}

extern "C" void hw_mac_addr_to_str(const uint8_t *mac, char *buf)
{
    uint8_t copy[6];
    std::memcpy(copy, mac, sizeof copy);
    hal_mac_to_string(copy, buf);
}
