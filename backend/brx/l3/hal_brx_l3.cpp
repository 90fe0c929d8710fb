// L3 module: the layer-3 engine record and its life in the module
// framework, the SDK router and virtual routers made at start, the mapping
// of kernel table ids to virtual routers, the conversions between the
// daemon's and the SDK's address forms, and adaptive routing's one-time
// configuration.
#include "hal_brx_l3.h"
#include "core/hal_brx_status.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <kq_api_ar.h>
#include <kq_api_counter.h>
#include <kq_rm.h>
#include <kestd_poll.h>
#include <zof.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_l3.h"
#include "hal_brx_l3_internal.h"
#include "show/hal_brx_table_print.h"
#include "hal_brx_l3_route_async.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_rm.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "core/hal_brx_zof.h"
#include "show/hal_brx_l3_record_print.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_rm_wrap.h"
#include "utils/hal_brx_alloc.h"

// Configuration keys of the layer-3 module (the state-tree nodes write them).
uint8_t svi_vxlan_bridge_rif_suppress = 1;
uint8_t multiple_neigh_on_diff_intf = 0;
// router_init passes this switch and the two acknowledgement settings below to the SDK, so they
// have to hold their configured values before it runs.
uint8_t hal_brx_async_route_enable = 0;
uint32_t hal_brx_async_route_ack_send_interval = 0;
uint32_t hal_brx_async_route_ack_flush_threshold = 0;
HAL_BRX_RESET_TO_START(svi_vxlan_bridge_rif_suppress);
HAL_BRX_RESET_TO_START(multiple_neigh_on_diff_intf);
HAL_BRX_RESET_TO_START(hal_brx_async_route_enable);
HAL_BRX_RESET_TO_START(hal_brx_async_route_ack_send_interval);
HAL_BRX_RESET_TO_START(hal_brx_async_route_ack_flush_threshold);

namespace {

constexpr const char *kConfFile = "/etc/velorin/kestd.conf";
// The SDK resource table whose use hal_brx_get_ecmp_count reports.
constexpr uint32_t kEcmpTableType = 11;
// Group size hal_brx_ar_init_config falls back to when the configured one is not among the sizes
// the SDK configuration lists.
constexpr uint16_t kArDefaultGroupSize = 64;

// Policy tables are numbered above the kernel's and the VRFs' tables.
bool pbr_table(const hal_brx_l3_module_data *data, uint32_t table_id)
{
    // With a capacity of 64, table 1064 is still in the VRF range and 1065 is the first policy
    // table. vrf_capacity must be set before this is asked, or each table above 1000 counts as a
    // policy table.
    return table_id > 1000 + data->vrf_capacity;
}

uint32_t cfg_u32(hal_brx_platform_sdk_config *cfg, size_t offset)
{
    return hal_brx::sdk_cfg_get<uint32_t>(cfg, offset);
}

// The tables of the engine, with the arguments each is made with.
struct table_row {
    // A pointer to member lets the same rows drive both creation in hal_brx_l3_tables_create and
    // release in own_free.
    hash_table_t *hal_brx_l3_module_data::*member;
    const char *name;
    uint32_t buckets;
    hash_table_print_cb print;
    uint32_t flag;
};

// A row added here is created and freed with the others. Its entries are released with std::free
// unless own_free empties the table beforehand, as it does for entries that need their own release
// or sit in two tables. tableid_ht has no row, because it is a second index over the entries of
// vrf_ht.
const table_row kTables[] = {
    {&hal_brx_l3_module_data::router_mac_ht, "Backend Router Mac", 1024, hal_brx_router_mac_entry_zof_print_callback, 1},
    {&hal_brx_l3_module_data::host_ht, "Backend Host Table", 1024, hal_brx_host_entry_zof_print_callback, 1},
    {&hal_brx_l3_module_data::route_ht, "Backend Route Table", 102400, hal_brx_route_entry_zof_print_callback, 1},
    {&hal_brx_l3_module_data::rif_ht, "Backend RIF Table", 256, hal_brx_rif_entry_zof_print_callback, 1},
    {&hal_brx_l3_module_data::rif_del_pending_ht, "Backend RIF Pending Delete Table", 256,
     hal_brx_rif_entry_zof_print_callback, 1},
    {&hal_brx_l3_module_data::rif_param_ht, "Backend RIF Param Table", 256, hal_brx_rif_entry_zof_print_callback, 0},
    {&hal_brx_l3_module_data::rif_param_del_pending_ht, "Backend RIF Param Pending Delete Table", 256,
     hal_brx_rif_entry_zof_print_callback, 0},
    {&hal_brx_l3_module_data::rif_attr_ht, "Backend RIF Attribute Table", 256,
     hal_brx_rif_entry_attribute_zof_print_callback, 0},
    {&hal_brx_l3_module_data::vrf_ht, "Backend VRF Table", 256, hal_brx_vrf_entry_zof_print_callback, 1},
    {&hal_brx_l3_module_data::dvni_pending_ht, "Backend DVNI pending ht", 256,
     hal_brx_dvni_pending_entry_zof_print_callback, 1},
};

// Walk callback that frees an entry and takes it out of the table in one pass. It suits only
// entries allocated with the malloc family that no other table will free again.
int free_value(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Host entries go through their own release function instead of std::free. own_free calls
// host_entry_spares_free only after this walk is over.
int free_host_entry(void *value, void *)
{
    hal_brx::l3::host_cache_entry_free(static_cast<hal_brx_host_cache_entry *>(value));
    return HASH_TABLE_WALK_REMOVE;
}

// ---- state-tree nodes --------------------------------------------------

HAL_BRX_NODISCARD int router_mac_count_read(const char *, zof_out *out, void *)
{
    hal_brx_l3_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_L3>();
    // The node can be read while there is no engine or no table yet; the count is then 0.
    const uint32_t n = data && data->router_mac_ht ? static_cast<uint32_t>(hash_table_count(data->router_mac_ht)) : 0;
    zof_printf(out, "%u\n", n);
    return 0;
}

HAL_BRX_NODISCARD int ar_fwd_change_count_read(const char *, zof_out *out, void *)
{
    uint64_t count = 0;
    // The SDK is asked only when the chip has adaptive routing and the configuration enables it.
    // Otherwise, and after a failed read, the node prints 0.
    if (hal_brx_is_chip_ar_capable() && ar_config.enabled) {
        kq_ar_counters_t counters{};
        const kq_status_t st = kq_api_ar_counters_get(brx_handle, KQ_ACCESS_CMD_READ, &counters);
        if (st == KQ_STATUS_SUCCESS)
            count = counters.fwd_change;
        else
            HAL_BRX_ERR("ERR Failed to get adaptive-routing counters, rc:%s", kq_status_str(st));
    }
    zof_printf(out, "%lu\n", static_cast<unsigned long>(count));
    return 0;
}

HAL_BRX_NODISCARD int async_info_read(const char *, zof_out *out, void *)
{
    hal_brx_dump_async_route_info(out);
    return 0;
}

// Registers the nodes first and loads the configuration files afterwards, because the loader
// addresses the nodes by path: "/config/" plus "hal/brx/async/route/enable" is the node added
// here. own_init calls this before router_init, which reads the loaded values.
void hal_brx_l3_zof_init()
{
    using hal_brx::zof::add_logged;
    using hal_brx::zof::boolean;
    using hal_brx::zof::show;
    zof_node_desc suppress = boolean("Suppress creation of router interfaces on VXLAN bridges (when ip_forwarding "
                                     "is not set on bridge interfaces)",
                                     0644, &svi_vxlan_bridge_rif_suppress);
    suppress.dflt = 1;
    zof_node_desc multi = boolean("When same neighbor is present on diff outgoing interfacesadd the interface as "
                                  "part of lookup key",
                                  0444, &multiple_neigh_on_diff_intf);
    multi.dflt = 1;
    zof_node_desc async = boolean("Enable or disable async mode for route operations", 0444,
                                  &hal_brx_async_route_enable);
    async.dflt = 1;
    hal_brx::dropped(add_logged("/config/hal/brx/svi_vxlan_bridge_rif_suppress", suppress), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/config/hal/brx/multiple_neigh_on_diff_intf", multi), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/config/hal/brx/async/route/enable", async), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/config/hal/brx/async/route/ack_send_interval",
                     hal_brx::zof::number("Interval in ms at which completion info (ack) should be sent", 0444,
                                          &hal_brx_async_route_ack_send_interval, 1000, 1, 60000)), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/config/hal/brx/async/route/ack_flush_threshold",
                     hal_brx::zof::number("Count of unsent completion info which will trigger ack", 0444,
                                          &hal_brx_async_route_ack_flush_threshold, 1000, 1, 4294967295LL)), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/run/route_info/async_info", show("ASYNC Router info"), async_info_read), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/run/route_info/route/router_mac_count", show("Router mac count for all L3 Intfs"),
                     router_mac_count_read), hal_brx::why::logged);
    hal_brx::dropped(add_logged("/run/route_info/adaptive-routing/ar_fwd_change_count",
                     show("Adaptive-routing change in forwarding count"), ar_fwd_change_count_read), hal_brx::why::logged);
    for (const char *key : {"hal/brx/async/route/enable", "hal/brx/async/route/ack_send_interval",
                            "hal/brx/async/route/ack_flush_threshold", "hal/brx/svi_vxlan_bridge_rif_suppress"})
        zof_config_load(kConfFile, "/config/", key);
    zof_config_load("/etc/velorin/kestd.d/kernel_route_offload_flags.conf", "/config/",
                    "kernel_route_offload_flags");
}

// ---- initialisation ------------------------------------------------------

HAL_BRX_NODISCARD bool router_init(hal_brx_platform_sdk_config *cfg)
{
    // The boot mode decides below whether the SDK is asked for one virtual router fewer.
    const uint32_t sdk_mode = cfg_u32(cfg, HAL_BRX_SDK_CFG_BOOT_MODE);
    const bool skip_v4 = cfg->bytes[HAL_BRX_SDK_CFG_SKIP_V4_NEIGH_MIN] != 0;
    const bool skip_v6 = cfg->bytes[HAL_BRX_SDK_CFG_SKIP_V6_NEIGH_MIN] != 0;
    kq_router_general_param_t general{};
    // A protocol is enabled when its route table has a size above zero. hal_brx_l3_backend_init
    // derives the attributes of each virtual router from the same settings, so a change here must
    // be repeated there.
    general.ipv4_enable = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX) != 0;
    general.ipv6_enable = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX) != 0;
    // IPv4 multicast follows the daemon's switch, while IPv6 multicast follows the size of its
    // route table.
    general.ipv4_mc_enable = static_cast<uint32_t>(hal_ipmc_enable);
    general.ipv6_mc_enable = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_MC_ROUTE_MAX) != 0;
    general.rpf_enable = 1;
    general.async_route_enable = hal_brx_async_route_enable;
    general.ack_send_interval = hal_brx_async_route_ack_send_interval;
    general.ack_flush_threshold = hal_brx_async_route_ack_flush_threshold;

    kq_router_resources_param_t res{};
    res.vr_count = cfg_u32(cfg, HAL_BRX_SDK_CFG_VIRTUAL_ROUTERS);
    // In these three modes a configured count of 64 is handed over as 63.
    if (sdk_mode == 3 || sdk_mode == 4 || sdk_mode == 5)
        --res.vr_count;
    res.rif_count = cfg_u32(cfg, HAL_BRX_SDK_CFG_RIF_MAX_ID);
    // The skip flags clear only the guaranteed minimum of neighbours and routes. The neighbour
    // maximum is passed on unchanged, so entries are still possible but nothing is set aside for
    // them.
    res.ipv4_neigh_min = skip_v4 ? 0 : cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV4_NEIGH_MIN);
    res.ipv6_neigh_min = skip_v6 ? 0 : cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_NEIGH_MIN);
    res.ipv4_uc_route_min = skip_v4 ? 0 : cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX);
    res.ipv6_uc_route_min = skip_v6 ? 0 : cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX);
    res.ipv4_neigh_max = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV4_NEIGH_MAX);
    res.ipv6_neigh_max = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_NEIGH_MAX);
    res.ipv4_mc_route_max = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPMC_MAX);
    res.ipv6_mc_route_max = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_MC_ROUTE_MAX);
    res.router_param = cfg_u32(cfg, HAL_BRX_SDK_CFG_WORD_2324);

    const kq_status_t st = kq_api_router_init_set(brx_handle, &general, &res);
    // An SDK router that is already up counts as success, so that initialisation can run again
    // after an end.
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ALREADY_INITIALIZED) {
        HAL_BRX_ERR("ERR Router init set failed: %s", kq_status_str(st));
        return false;
    }
    return true;
}

// AR bring-up of init and reinit; false only when the SDK refuses AR.
HAL_BRX_NODISCARD bool ar_bring_up(hal_brx_l3_module_data *data, const char *when)
{
    if (!data->ar_capable) {
        // Reinitialisation passes such a chip by without a word.
        if (std::strcmp(when, "init") == 0)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "L3-init: Asic not adaptive-routing capable");
        return true;
    }
    if (!ar_config.enabled) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "AR: adaptive-routing config is not enabled");
        return true;
    }
    // The SDK part runs once, guarded by sdk_init_done; a refused attempt leaves the flag clear,
    // so the next bring-up tries again. The configuration after this block is applied on each
    // bring-up.
    if (!ar_config.sdk_init_done) {
        uint32_t mode = 0;
        if (ar_config.ingress_buffer_mode) {
            mode = 1;
            HAL_BRX_INFO("AR: buffer mode set to ingress during %s", when);
        }
        const kq_status_t st = kq_api_ar_init_set(brx_handle, mode);
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ALREADY_INITIALIZED) {
            HAL_BRX_ERR("ERR AR init set failed: %s", kq_status_str(st));
            return false;
        }
        HAL_BRX_INFO("AR: adaptive-routing sdk init done");
        ar_config.sdk_init_done = 1;
    }
    hal_brx_ar_init_config();
    return true;
}

struct l3_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L3;
    static constexpr const char *word = "l3";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_l3_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_l3_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_L3>(ctx->module);
        // Must come first: it loads the asynchronous route settings that router_init hands to the
        // SDK a few lines below.
        hal_brx_l3_zof_init();
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(ctx->backend);
        if (!router_init(cfg))
            return 0;
        hal_set_table_mode(2, 2);
        data->ipv4_route_max = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX);
        // The record holds twice the configured IPv6 figure, so 1000 becomes 2000 here, while
        // router_init gives the SDK the plain 1000.
        data->ipv6_route_max = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX) * 2;
        data->fixed_value = 128;
        data->ipv4_neigh_max = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV4_NEIGH_MAX);
        data->ipv6_neigh_max = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_NEIGH_MAX);
        // Has to be set before VRFs are added or looked up, since the border between VRF tables
        // and policy tables is computed from it.
        data->vrf_capacity = cfg_u32(cfg, HAL_BRX_SDK_CFG_VIRTUAL_ROUTERS);
        data->dont_care_rif = hal_brx_rif_invalid_id();
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "ip4 route max %d, ip6 route max %d", static_cast<int>(data->ipv4_route_max),
                       static_cast<int>(data->ipv6_route_max));
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "ip4 neigh max %d, ip6 neigh max %d", static_cast<int>(data->ipv4_neigh_max),
                       static_cast<int>(data->ipv6_neigh_max));
        HAL_BRX_INFO("IPv4 max = %d IPv6 max = %d", static_cast<int>(data->ipv4_route_max),
                     static_cast<int>(data->ipv6_route_max));
        // Run again after an end, the tables of the last bring-up stay with
        // what they hold of the chip.
        if (!data->tableid_ht)
            hal_brx_l3_tables_create(data);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Max IPv4 routes %u IPv6 routes %u IPv4 host routes %u IPv6 host routes %u\n",
                       data->ipv4_route_max, data->ipv6_route_max, data->ipv4_neigh_max, data->ipv6_neigh_max);
        // The cookie state is the engine's, zero only in a new record: the
        // route cache, the resync jobs and the deferred ECMP deletions of the
        // last bring-up carry cookies of this sequence, and wait for their
        // acknowledgement after an end as before it.
        if (!hal_brx_l3_backend_init(ctx->backend)) {
            HAL_BRX_ERR("ERR Failed to init L3 backend");
            return 0;
        }
        // The completion poll is added once, by the first bring-up that runs
        // the asynchronous mode (which may be a later one than the first).
        if (!data->async_poll && hal_brx_l3_async_rt_mode_enabled())
            data->async_poll = poll_add_periodic(3000000, 3000000, hal_brx_l3_async_completion_poll, nullptr);
        return 1;
    }

    // Adaptive routing is brought up in this later hook, after own_init has initialised the SDK
    // router. A chip without it, or a configuration that leaves it off, still counts as success.
    static uint8_t own_init_after(hal_brx_module_init_ctx *ctx)
    {
        return ar_bring_up(hal_brx::data_of<HAL_BRX_MODULE_L3>(ctx->module), "init") ? 1 : 0;
    }

    static uint8_t own_reinit_after(hal_brx_module_ctx *ctx)
    {
        return ar_bring_up(hal_brx::data_of<HAL_BRX_MODULE_L3>(ctx->module), "reinit") ? 1 : 0;
    }

    // The engine owns its tables and what they hold; they go with it.
    static void own_free(hal_brx_module_ctx *ctx)
    {
        hal_brx_l3_module_data *data = hal_brx::data_of<HAL_BRX_MODULE_L3>(ctx->module);
        // A record that never ran its initialisation holds nothing.
        const bool initialised = data->tableid_ht != nullptr;
        if (data->host_ht)
            hash_table_foreach(data->host_ht, free_host_entry, nullptr);
        hal_brx::l3::host_entry_spares_free();
        // A RIF entry sits in two tables and shares an attribute block: free
        // each once.
        if (data->rif_ht)
            hash_table_foreach(data->rif_ht, free_value, nullptr);
        if (data->rif_del_pending_ht)
            hash_table_foreach(data->rif_del_pending_ht, free_value, nullptr);
        // The parameter tables point at the RIF entries freed just above, so they are cleared
        // without freeing. If they still held entries, the loop over kTables would free each a
        // second time.
        if (data->rif_param_ht)
            hash_table_clear(data->rif_param_ht);
        if (data->rif_param_del_pending_ht)
            hash_table_clear(data->rif_param_del_pending_ht);
        // These values are the VRF entries of vrf_ht. The index is emptied here and the entries
        // are freed once, through vrf_ht, in the loop below.
        if (data->tableid_ht)
            hash_table_clear(data->tableid_ht);
        for (const table_row &row : kTables) {
            hash_table_t *&t = data->*row.member;
            if (!t)
                continue;
            // For the host and RIF tables emptied above this walk finds nothing. For the others,
            // such as the route, VRF and router MAC tables, it is the one place where the entries
            // are freed.
            hash_table_foreach(t, free_value, nullptr);
            hal_hash_table_zof_free(t);
            t = nullptr;
        }
        if (data->tableid_ht)
            hash_table_free(data->tableid_ht);
        data->tableid_ht = nullptr;
        // A job owns its payload until the poll hands it back.
        while (initialised && !dll_is_empty(&data->resync_jobs))
            hal_brx_l3_resync_job_free(dll_dequeue(&data->resync_jobs));
    }

    static void missing() { HAL_BRX_ERR("ERR Unable to get the l3_engine from backend"); }
};

// Silent lookup for queries in which a missing engine is an ordinary answer. hal_brx_l3_data is
// the variant that logs an error.
hal_brx_l3_module_data *l3_data()
{
    return hal_brx::data_of<HAL_BRX_MODULE_L3>();
}

} // namespace

HAL_BRX_MODULE_DEFINE(l3, l3, l3_module);

extern "C" {

hal_brx_l3_module_data *hal_brx_l3_data(hal_brx_backend *)
{
    hal_brx_l3_module_data *data = l3_data();
    if (!data)
        HAL_BRX_ERR("ERR Unable to get the l3_engine from backend");
    return data;
}

// Also 0 when there is no engine, so callers can use it as their only check before
// adaptive-routing calls.
uint8_t hal_brx_is_chip_ar_capable(void)
{
    const hal_brx_l3_module_data *data = l3_data();
    return data && data->ar_capable;
}

uint8_t hal_brx_is_chip_ar_cvnx(void)
{
    const hal_brx_l3_module_data *data = l3_data();
    return data && data->ar_cvnx;
}

void hal_brx_l3_ar_profile_name_get(hal_brx_backend *, char *name)
{
    const hal_brx_l3_module_data *data = l3_data();
    // strncpy adds no terminator when the name fills the whole length. The zeroed byte the caller
    // provides after it then ends the string.
    if (name && data && data->ar_profile_name)
        std::strncpy(name, data->ar_profile_name, HAL_BRX_AR_PROFILE_NAME_LEN);
}

// Meant for a record without tables: it overwrites the table pointers and starts the job list
// afresh, so a second call would lose what they hold. own_init checks tableid_ht before calling
// it.
void hal_brx_l3_tables_create(hal_brx_l3_module_data *data)
{
    for (const table_row &row : kTables)
        data->*row.member = hal_hash_table_zof_alloc(row.name, row.buckets, row.print, nullptr, nullptr, row.flag);
    // A route cache entry begins with its key: the table points at it rather
    // than keeping a second copy of every route's key (the table was just
    // made, so it takes the setting).
    hal_brx::dropped(hash_table_keys_by_reference(data->route_ht), hal_brx::why::known_otherwise);
    // Second index over the VRF entries, from table id to entry. Its presence is also the mark by
    // which own_init and own_free know that the tables exist.
    data->tableid_ht = hash_table_alloc(256);
    dll_init(&data->resync_jobs);
}

// ---- VRFs ------------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_l3_backend_init(hal_brx_backend *backend)
{
    hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data)
        return 0;
    // The flag is set or cleared on each bring-up, so a setting that changed between two runs
    // takes effect in both directions.
    if (svi_vxlan_bridge_rif_suppress)
        data->flags |= HAL_BRX_L3_FLAG_SVI_VXLAN_SUPPRESS;
    else
        data->flags &= static_cast<uint8_t>(~HAL_BRX_L3_FLAG_SVI_VXLAN_SUPPRESS);
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(backend);
    const uint32_t vr_num = cfg_u32(cfg, HAL_BRX_SDK_CFG_VIRTUAL_ROUTERS);
    // Without a single virtual router not even the default VRF could exist, so this ends in the
    // fatal handler instead of an error return.
    if (vr_num == 0)
        hal_brx_module_fatal("virtual_routers_num", __FILE__, __LINE__);

    kq_router_attributes_t attrs{};
    attrs.ipv4_enable = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX) != 0;
    attrs.ipv6_enable = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX) != 0;
    attrs.ipv4_mc_enable = static_cast<uint32_t>(hal_ipmc_enable);
    attrs.ipv6_mc_enable = cfg_u32(cfg, HAL_BRX_SDK_CFG_IPV6_MC_ROUTE_MAX) != 0;
    attrs.uc_default_action = KQ_ROUTER_ACTION_DROP;
    const bool to_cpu = hal_ipmc_enable && hal_cfg_unknown_ipmc_enable;
    // Unknown multicast goes to the CPU only when IP multicast and the unknown-multicast setting
    // are both on; any other combination drops it.
    attrs.mc_default_action = to_cpu ? KQ_ROUTER_ACTION_TRAP : KQ_ROUTER_ACTION_DROP;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "unknown_ipmc2cpu %d ", to_cpu ? 1 : 0);

    const uint32_t reserved = cfg_u32(cfg, HAL_BRX_SDK_CFG_UNCREATED_VRS);
    // Guards the unsigned subtraction. With 64 routers and 2 held back, 62 are made; with 1 and 2
    // the result is 0 instead of a huge number.
    const uint32_t count = vr_num > reserved ? vr_num - reserved : 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Initialising %d VRFs", static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        kq_router_id_t vrid = 0;
        const kq_status_t st = kq_api_router_set(brx_handle, KQ_ACCESS_CMD_ADD, &attrs, &vrid);
        HAL_BRX_SDK_TRACE(router_set, KQ_ACCESS_CMD_ADD, st);
        // A router that already exists is accepted, because a repeated bring-up meets those of the
        // last one. Any other refusal is fatal, since later lookups rely on the full set.
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_ALREADY_EXISTS) {
            HAL_BRX_ERR("ERR router #%u set failed: %s", i, kq_status_str(st));
            hal_brx_module_fatal("router set", __FILE__, __LINE__);
        }
        // A VRF the last bring-up recorded is kept as it is.
        uint16_t key = vrid;
        if (!hash_table_find(data->vrf_ht, &key, sizeof key, nullptr))
            hal_brx_add_vrid(backend, vrid, i);
    }
    return 1;
}

// Records one virtual router under both its router id and its kernel table id. The two tables
// share one entry, which vrf_ht owns; either both hold it or neither does.
void hal_brx_add_vrid(hal_brx_backend *backend, uint16_t vrid, uint32_t index)
{
    hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data)
        return;
    auto *entry = HAL_BRX_CALLOC_OF(hal_brx_vrf_entry, 1);
    // The first router serves table 0, the main routing context; index 1 gives table 1001 and
    // index 5 gives 1005. The numbers 1 to 1000 are left to the kernel's own tables.
    entry->table_id = index == 0 ? 0 : 1000 + index;
    entry->vrid = vrid;
    if (hash_table_add(data->vrf_ht, &entry->vrid, sizeof entry->vrid, entry) != 1) {
        HAL_BRX_ERR("ERR hash table add error: vrid %d, table_id %d", vrid, static_cast<int>(entry->table_id));
        std::free(entry);
        return;
    }
    if (hash_table_add(data->tableid_ht, &entry->table_id, sizeof entry->table_id, entry) != 1) {
        HAL_BRX_ERR("ERR hash table add error: vrid %d, table_id %d", vrid, static_cast<int>(entry->table_id));
        // Undoes the first insertion before the entry is freed. Otherwise vrf_ht would keep a
        // pointer to released memory.
        hash_table_delete(data->vrf_ht, &entry->vrid, sizeof entry->vrid, nullptr);
        std::free(entry);
        return;
    }
    // The first router recorded becomes the default. A separate flag marks this because 0 may
    // itself be a router id, so default_vrid alone cannot show whether it was set.
    if (!(data->flags & HAL_BRX_L3_FLAG_DEFAULT_VRID)) {
        data->flags |= HAL_BRX_L3_FLAG_DEFAULT_VRID;
        data->default_vrid = vrid;
    }
}

uint16_t hal_brx_default_vrid(hal_brx_backend *backend)
{
    const hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    return data ? data->default_vrid : 0;
}

// Goes from the default router back to its table through vrf_ht. The error result 0 equals the
// table id of the first VRF, so the log line is the only sign of a failure.
uint32_t hal_brx_default_tableid(hal_brx_backend *backend)
{
    const uint16_t vrid = hal_brx_default_vrid(backend);
    uint32_t table_id = 0;
    if (!hal_brx_get_tableid(backend, vrid, &table_id)) {
        HAL_BRX_ERR("ERR Failed to get table_id for vrid %u", vrid);
        return 0;
    }
    return table_id;
}

// Works on router ids, where a policy table uses its own number, which is above 1000 plus the
// capacity. The test relies on the ids of real virtual routers not exceeding the capacity.
bool hal_brx_is_pbr_vrid(hal_brx_backend *backend, uint32_t vrid)
{
    const hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    return data && vrid > data->vrf_capacity;
}

bool hal_brx_is_pbr_tableid(hal_brx_backend *backend, uint32_t table_id)
{
    const hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    return data && pbr_table(data, table_id);
}

// Reverse of hal_brx_get_vrid. *table_id is left untouched when the answer is false.
HAL_BRX_NODISCARD bool hal_brx_get_tableid(hal_brx_backend *backend, uint32_t vrid, uint32_t *table_id)
{
    hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data)
        return false;
    if (hal_brx_is_pbr_vrid(backend, vrid)) {
        *table_id = vrid;
        return true;
    }
    void *value = nullptr;
    const uint16_t key = static_cast<uint16_t>(vrid);
    // The keys of vrf_ht are 16 bits wide. Without the range test, 65536 would be cut to 0 and
    // wrongly find router 0.
    if (vrid > 0xffff || hash_table_find(data->vrf_ht, &key, sizeof key, &value) != 1) {
        HAL_BRX_ERR("ERR Can't find in hashtable vr_id=%d", static_cast<int>(vrid));
        return false;
    }
    *table_id = static_cast<hal_brx_vrf_entry *>(value)->table_id;
    return true;
}

// Logging front of hal_brx_vrid_lookup. A 0 has two meanings: an error, or one of the kernel
// tables 1 to 1000, for which *vrid is still filled with the router of table 0. Callers that
// accept kernel tables need to look at *vrid as well.
HAL_BRX_NODISCARD uint8_t hal_brx_get_vrid(hal_brx_backend *backend, uint32_t table_id, uint32_t *vrid)
{
    hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data)
        return 0;
    const int rc = hal_brx_vrid_lookup(data, table_id, vrid);
    if (rc < 0) {
        const bool kernel_table = table_id >= 1 && table_id <= 1000;
        // A kernel table is reported as 0 because that is the key the lookup searched for.
        HAL_BRX_ERR("ERR Can't find in hashtable table_id=%d", static_cast<int>(kernel_table ? 0 : table_id));
        return 0;
    }
    return static_cast<uint8_t>(rc);
}

// Answers 1 for a table with a router id of its own, 0 for a kernel table served by table 0's
// router, and -1 when nothing is recorded. With a capacity of 64, table 254 is looked up as 0 and
// gives 0, table 1001 gives 1, and table 2000 gives 1 with router id 2000. It logs nothing.
int hal_brx_vrid_lookup(const hal_brx_l3_module_data *data, uint32_t table_id, uint32_t *vrid)
{
    if (pbr_table(data, table_id)) {
        // Policy tables keep their number as their router id (never programmed).
        *vrid = table_id;
        return 1;
    }
    const bool kernel_table = table_id >= 1 && table_id <= 1000;
    const uint32_t key = kernel_table ? 0 : table_id;
    void *value = nullptr;
    if (hash_table_find(data->tableid_ht, &key, sizeof key, &value) != 1) {
        // A failed lookup of a kernel table still stores router id 0. For other tables *vrid keeps
        // what the caller had in it.
        if (kernel_table)
            *vrid = 0;
        return -1;
    }
    *vrid = static_cast<hal_brx_vrf_entry *>(value)->vrid;
    return kernel_table ? 0 : 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_add_vrf(hal_brx_backend *backend, const hal_vrf *vrf)
{
    const hal_brx_l3_module_data *data = hal_brx_l3_data(backend);
    if (!data || !vrf)
        return 0;
    // Computed in 64 bits so that a large capacity cannot wrap the upper bound round to a small
    // number.
    const uint64_t last = 1000ull + data->vrf_capacity;
    if (vrf->table_id >= 1001 && vrf->table_id <= last)
        return 1;
    HAL_BRX_ERR("ERR Invalid table id: must be between %d and %d", 1001, static_cast<int>(last));
    return 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_del_vrf(hal_brx_backend *, const hal_vrf *)
{
    return 1;
}

// Asks for the use of a single table and subtracts what is reserved: 500 used and 120 reserved
// give 380.
uint32_t hal_brx_get_ecmp_count(hal_brx_backend *backend)
{
    const uint32_t types[1] = {kEcmpTableType};
    uint32_t count = 1;
    kq_rm_table_utilization_t record{};
    uint64_t used = 0;
    const kq_status_t st = hal_brx_sdk_rm_sw_table_utilization_get(brx_handle, types, &count, &record);
    // After a failed read used stays 0, which the comparison at the end turns into a result of 0.
    if (st == KQ_STATUS_SUCCESS)
        used = record.table_entries_used;
    else
        HAL_BRX_ERR("ERR Failed to get Resources : %s", kq_status_str(st));
    const uint64_t reserved = hal_brx_rm_ecmp_reserved_size_get(backend);
    // Fewer used entries than the reserved ones (or none known) is none in use.
    return used > reserved ? static_cast<uint32_t>(used - reserved) : 0;
}

uint32_t hal_brx_get_dont_care_rif(hal_brx_backend *backend)
{
    const hal_brx_l3_module_data *data = l3_data();
    if (!data) {
        (void)backend;
        HAL_BRX_ERR("ERR invalid l3 engine");
        return 0;
    }
    return data->dont_care_rif;
}

// ---- adaptive routing ------------------------------------------------------

void hal_brx_ar_init_config(void)
{
    // Repeats the test ar_bring_up has made, because this function is also reachable through its
    // own operations slot.
    if (!hal_brx_is_chip_ar_capable() || !ar_config.enabled)
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s: adaptive-routing config-init start", __func__);
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(hal_brx_backend_get());
    const uint32_t mask = cfg ? cfg_u32(cfg, HAL_BRX_SDK_CFG_RESILIENT_ECMP_SIZES) : 0;
    // The mask holds the supported sizes as bits, and each bit of the configured size must be in
    // it. With a mask of 0x1c0 (64, 128 and 256), size 128 passes and 512 is replaced by 64.
    // Without a configuration the mask is 0, so a nonzero size falls back to the default.
    if ((ar_config.ecmp_group_size & mask) != ar_config.ecmp_group_size) {
        HAL_BRX_INFO("Unsupported group size %d for adaptive-routing ecmp. Setting to default size %d",
                     ar_config.ecmp_group_size, kArDefaultGroupSize);
        ar_config.ecmp_group_size = kArDefaultGroupSize;
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Setting adaptive-routing ecmp group size to %d", ar_config.ecmp_group_size);
    }
    hal_brx_ar_profile_config(&ar_config);
    // Must be set before the next call, which looks at this flag when it chooses the ECMP type.
    ar_config.profile_configured = 1;
    hal_brx_ar_ecmp_attributes_config(&ar_config);
    hal_brx_ar_default_classifier_config(&ar_config);
    hal_brx_ar_classification_config(&ar_config);
    hal_brx_ar_congestion_threshold_config(&ar_config);
    hal_brx_ar_shaper_rate_config(&ar_config);
    HAL_BRX_INFO("%s: adaptive-routing config-init done", __func__);
}

void hal_brx_ar_profile_config(hal_ar_config_t *cfg)
{
    // hal_brx_ar_classification_config binds its classifiers to profile key 1 too; the two numbers
    // have to stay equal.
    const kq_ar_profile_key_t key = 1;
    kq_ar_profile_attr_t attr{};
    attr.mode = cfg->profile_mode;
    // The configuration keeps both steps in wider fields, but only the low 8 bits reach the SDK:
    // 255 is the largest step that arrives unchanged, and 256 would arrive as 0.
    attr.shaper_step = static_cast<uint8_t>(cfg->profile_u16[0]);
    attr.free_step = static_cast<uint8_t>(cfg->profile_u16[1]);
    attr.elephant_enable = cfg->profile_u8[0];
    attr.prob_enable = cfg->profile_u8[1];
    attr.only_elephant = cfg->profile_u8[2];
    attr.busy_threshold = cfg->profile_u32;
    const kq_status_t st = kq_api_ar_profile_set(brx_handle, KQ_ACCESS_CMD_SET, &key, &attr);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to set adaptive-routing profile, rc:%s", kq_status_str(st));
}

void hal_brx_ar_ecmp_attributes_config(hal_ar_config_t *cfg)
{
    // Type 1 is chosen for just one combination: a configured profile with mode 0, shaper step 4,
    // free step 0, and both the probability and the elephant-only switch off. Changing one of them
    // gives type 0. The elephant switch and the busy threshold play no part.
    cfg->ecmp_type = cfg->profile_configured && cfg->profile_mode == 0 && cfg->profile_u16[0] == 4 &&
                             cfg->profile_u16[1] == 0 && !cfg->profile_u8[1] && !cfg->profile_u8[2]
                         ? 1
                         : 0;
}

void hal_brx_ar_default_classifier_config(hal_ar_config_t *)
{
    // Classifier 0 below sets this same action, number 0.
    const kq_ar_classification_action_t action{0};
    const kq_status_t st = kq_api_ar_default_classification_set(brx_handle, KQ_ACCESS_CMD_SET, &action);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to set adaptive-routing default classifier, rc:%s", kq_status_str(st));
}

// Sets two classifiers on profile 1, each from a freshly zeroed record so that nothing carries
// over. If the first is refused, the second is still tried.
void hal_brx_ar_classification_config(hal_ar_config_t *)
{
    const kq_ar_profile_key_t key = 1;
    for (uint32_t id = 0; id < 2; ++id) {
        // The record is large; keep it off the stack.
        auto *attr = HAL_BRX_CALLOC_OF(kq_ar_classifier_attr_t, 1);
        // The id selects both the field and the action: id 0 fills width slot 2 and value slot 0
        // with action 0, id 1 fills width slot 3 and value slot 1 with action 1.
        attr->field_width[2 + id] = 8;
        attr->field_value[id] = 2;
        attr->action = id;
        const kq_status_t st = kq_api_ar_classifier_set(brx_handle, KQ_ACCESS_CMD_SET, id, attr, &key);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR Failed to set adaptive-routing classifier-%u, rc:%s", id, kq_status_str(st));
        std::free(attr);
    }
}

void hal_brx_ar_congestion_threshold_config(hal_ar_config_t *cfg)
{
    const kq_ar_congestion_thresholds_t thresholds{cfg->congestion_threshold[0], cfg->congestion_threshold[1],
                                                   cfg->congestion_threshold[2]};
    const kq_status_t st = kq_api_ar_congestion_threshold_set(brx_handle, KQ_ACCESS_CMD_SET, &thresholds);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to set adaptive-routing congestion threshold, rc:%s", kq_status_str(st));
}

void hal_brx_ar_shaper_rate_config(hal_ar_config_t *cfg)
{
    // The SDK takes 16-bit rates, so a configured value above 65535 loses its upper bits here.
    const kq_ar_shaper_rate_t rate{static_cast<uint16_t>(cfg->shaper_rate[0]),
                                   static_cast<uint16_t>(cfg->shaper_rate[1])};
    const kq_status_t st = kq_api_ar_shaper_rate_set(brx_handle, KQ_ACCESS_CMD_SET, &rate);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to set adaptive-routing shaper-rate attr, rc:%s", kq_status_str(st));
}

// ---- address conversions ----------------------------------------------------

void hal_ipv6_addr_to_hw(const uint8_t *addr, uint32_t *words)
{
    // Turns 16 bytes in network order into four words in host order: 2001:db8::1 becomes
    // 0x20010db8, 0, 0, 1. Copying through w lets addr have any alignment.
    for (int i = 0; i < 4; ++i) {
        uint32_t w;
        std::memcpy(&w, addr + 4 * i, 4);
        words[i] = ntohl(w);
    }
}

void hal_ip_addr_to_hw(uint8_t family, const uint8_t *addr, kq_ip_addr_t *out)
{
    // Clears the whole structure first, because an IPv4 address fills only 4 bytes of a union
    // sized for IPv6.
    std::memset(out, 0, sizeof *out);
    if (family == HAL_AF_INET6) {
        out->version = KQ_IP_VERSION_IPV6;
        hal_ipv6_addr_to_hw(addr, out->addr.ipv6.s6_addr32);
        return;
    }
    out->version = KQ_IP_VERSION_IPV4;
    uint32_t w;
    std::memcpy(&w, addr, 4);
    out->addr.ipv4.s_addr = ntohl(w);
}

// Reverse of hal_ip_addr_to_hw for a single host, hence the full prefix length of 128 or 32. addr
// must have room for 16 bytes even for IPv4, since all of them are cleared.
void hw_ip_addr_to_hal(uint8_t *family, uint8_t *addr, uint8_t *prefixlen, const kq_ip_addr_t *in)
{
    std::memset(addr, 0, 16);
    if (in->version == KQ_IP_VERSION_IPV6) {
        *family = HAL_AF_INET6;
        for (int i = 0; i < 4; ++i) {
            const uint32_t w = htonl(in->addr.ipv6.s6_addr32[i]);
            std::memcpy(addr + 4 * i, &w, 4);
        }
        *prefixlen = 128;
        return;
    }
    *family = HAL_AF_INET;
    const uint32_t w = htonl(in->addr.ipv4.s_addr);
    std::memcpy(addr, &w, 4);
    *prefixlen = 32;
}

void hal_ipv6_mask_prefix_to_hw(uint8_t prefixlen, uint32_t *words)
{
    // Word by word (host order, as the address words): every route key of
    // an IPv6 route passes here.
    const uint32_t len = prefixlen < 128 ? prefixlen : 128;
    for (uint32_t i = 0; i < 4; ++i) {
        // The number of mask bits falling into word i or later. The comparison keeps the unsigned
        // subtraction from wrapping once the prefix has ended.
        const uint32_t bits = len > 32 * i ? len - 32 * i : 0;
        // A /48 leaves 48, 16, 0 and 0 bits for the four words, giving ffffffff, ffff0000, 0 and
        // 0. The cases of 0 and of 32 or more are handled apart because shifting a 32-bit value by
        // 32 is undefined in C++.
        words[i] = bits >= 32 ? ~0u : bits == 0 ? 0u : ~0u << (32 - bits);
    }
}

void hal_ip_prefix_to_hw(uint8_t family, const uint8_t *addr, uint8_t prefixlen, kq_ip_prefix_t *out)
{
    std::memset(out, 0, sizeof *out);
    if (family == HAL_AF_INET6) {
        out->version = KQ_IP_VERSION_IPV6;
        hal_ipv6_addr_to_hw(addr, out->prefix.ipv6.addr.s6_addr32);
        hal_ipv6_mask_prefix_to_hw(prefixlen, out->prefix.ipv6.mask.s6_addr32);
        return;
    }
    out->version = KQ_IP_VERSION_IPV4;
    uint32_t w;
    std::memcpy(&w, addr, 4);
    out->prefix.ipv4.addr.s_addr = ntohl(w);
    // A /24 gives 0xffffff00. Length 0 is handled separately because it would shift by 32, and
    // lengths above 32 count as 32.
    out->prefix.ipv4.mask.s_addr = prefixlen == 0 ? 0 : prefixlen >= 32 ? 0xffffffffu : ~0u << (32 - prefixlen);
}

void hw_ip_prefix_to_hal(uint8_t *family, uint8_t *addr, uint8_t *prefixlen, const kq_ip_prefix_t *in)
{
    hal_ipprefix p{};
    // Clears p in full before filling it, so for IPv4 the unused mask bytes are zero and add
    // nothing to the count below.
    hw_ipprefix_to_hal(in, family, &p);
    std::memcpy(addr, p.addr, 16);
    uint32_t n = 0;
    for (uint8_t b : p.mask)
        n += static_cast<uint32_t>(__builtin_popcount(b));
    *prefixlen = static_cast<uint8_t>(n);
}

// Passes the mask on bit by bit, so a mask with gaps survives, which the length form of
// hal_ip_prefix_to_hw cannot express.
void hal_ipprefix_to_hw(uint8_t family, const hal_ipprefix *prefix, kq_ip_prefix_t *out)
{
    std::memset(out, 0, sizeof *out);
    if (family == HAL_AF_INET6) {
        out->version = KQ_IP_VERSION_IPV6;
        hal_ipv6_addr_to_hw(prefix->addr, out->prefix.ipv6.addr.s6_addr32);
        hal_ipv6_addr_to_hw(prefix->mask, out->prefix.ipv6.mask.s6_addr32);
        return;
    }
    out->version = KQ_IP_VERSION_IPV4;
    uint32_t a, m;
    std::memcpy(&a, prefix->addr, 4);
    std::memcpy(&m, prefix->mask, 4);
    out->prefix.ipv4.addr.s_addr = ntohl(a);
    out->prefix.ipv4.mask.s_addr = ntohl(m);
}

// Exact reverse of hal_ipprefix_to_hw. An IPv4 prefix fills the first 4 bytes of address and mask
// and leaves the rest zero.
void hw_ipprefix_to_hal(const kq_ip_prefix_t *in, uint8_t *family, hal_ipprefix *prefix)
{
    std::memset(prefix, 0, sizeof *prefix);
    if (in->version == KQ_IP_VERSION_IPV6) {
        *family = HAL_AF_INET6;
        for (int i = 0; i < 4; ++i) {
            const uint32_t a = htonl(in->prefix.ipv6.addr.s6_addr32[i]);
            const uint32_t m = htonl(in->prefix.ipv6.mask.s6_addr32[i]);
            std::memcpy(prefix->addr + 4 * i, &a, 4);
            std::memcpy(prefix->mask + 4 * i, &m, 4);
        }
        return;
    }
    *family = HAL_AF_INET;
    const uint32_t a = htonl(in->prefix.ipv4.addr.s_addr);
    const uint32_t m = htonl(in->prefix.ipv4.mask.s_addr);
    std::memcpy(prefix->addr, &a, 4);
    std::memcpy(prefix->mask, &m, 4);
}

} // extern "C"

// These functions serve the rows 313, 42, 43, 260 and 314 of hal_brx_backend_slots_l3.h, whose
// names are the same without the leading hal_brx_.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_ar_profile_name_get);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_add_vrf);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_del_vrf);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_get_ecmp_count);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ar_init_config);

// Texts of the SDK's addresses and the neighbour print line.
#include <arpa/inet.h>

#include <bit>
#include <cstdio>

#include <kq_api.h>

#include "core/hal_brx_log.h"

namespace {

// The SDK's address words are in host byte order.
void addr_text(uint32_t version, const void *addr, char *out, size_t len)
{
    // The address is copied before its bytes are swapped, so the caller's value stays as it is;
    // inet_ntop expects network order. An unknown version gives the text "null".
    if (version == KQ_IP_VERSION_IPV4) {
        in_addr net{};
        std::memcpy(&net.s_addr, addr, 4);
        net.s_addr = htonl(net.s_addr);
        inet_ntop(AF_INET, &net, out, static_cast<socklen_t>(len));
    } else if (version == KQ_IP_VERSION_IPV6) {
        in6_addr net{};
        std::memcpy(&net, addr, 16);
        for (uint32_t &w : net.s6_addr32)
            w = htonl(w);
        inet_ntop(AF_INET6, &net, out, static_cast<socklen_t>(len));
    } else {
        std::snprintf(out, len, "null");
    }
}

uint32_t mask_len(uint32_t version, const void *mask)
{
    // Starting from zero makes the three words an IPv4 mask does not fill count as no bits. Byte
    // order does not matter for counting ones. Any version but IPv4 reads 16 bytes, so callers
    // check the version first.
    uint32_t words[4] = {};
    std::memcpy(words, mask, version == KQ_IP_VERSION_IPV4 ? 4 : 16);
    uint32_t n = 0;
    for (uint32_t w : words)
        n += static_cast<uint32_t>(std::popcount(w));
    return n;
}

} // namespace

extern "C" {

// out must hold 48 bytes. The longest IPv6 text is 45 characters and its terminator, so an address
// always fits.
void hw_ip_addr_to_str(const kq_ip_addr_t *addr, char *out)
{
    if (!addr) {
        std::snprintf(out, 48, "null");
        return;
    }
    addr_text(addr->version, &addr->addr, out, 48);
}

void hw_ip_prefix_to_str(const kq_ip_prefix_t *prefix, char *out)
{
    // The version is checked here because mask_len would read an unknown one as IPv6. Such a
    // prefix prints as "null" without a length.
    if (!prefix || (prefix->version != KQ_IP_VERSION_IPV4 && prefix->version != KQ_IP_VERSION_IPV6)) {
        std::snprintf(out, 48, "null");
        return;
    }
    const bool v4 = prefix->version == KQ_IP_VERSION_IPV4;
    char addr[INET6_ADDRSTRLEN];
    addr_text(prefix->version, v4 ? static_cast<const void *>(&prefix->prefix.ipv4.addr) : &prefix->prefix.ipv6.addr,
              addr, sizeof addr);
    // The longest IPv6 text with its length does not fit the caller's 48
    // bytes: it is cut there, as the SDK's own text is.
    char text[64];
    std::snprintf(text, sizeof text, "%s/%u", addr,
                  mask_len(prefix->version,
                           v4 ? static_cast<const void *>(&prefix->prefix.ipv4.mask) : &prefix->prefix.ipv6.mask));
    // With 45 address characters and "/128" the text has 49 characters; 47 are copied and the
    // terminator takes the last of the 48 bytes.
    const size_t n = std::min<size_t>(std::strlen(text), 47);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// A nonzero mask names the debug category the line is written under; a mask of 0 writes it as an
// error instead. neigh must not be null, as it is read without a test.
void hal_brx_l3_neigh_t_print(const hal_brx_l3_neigh_t *neigh, uint32_t vrid, uint64_t mask)
{
    // Nothing is formatted for a line that would not be written.
    if (mask ? !HAL_BRX_DBG_ENABLED(mask) : !KESTD_TRACE_ON(pd, err))
        return;
    char ip[48];
    hw_ip_addr_to_str(&neigh->ip_addr, ip);
    const uint8_t *m = neigh->neigh_data.mac_addr;
    // Six pairs of digits and five colons are 17 characters, plus the terminator.
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    const char *action = kq_router_action_str(static_cast<int>(neigh->neigh_data.action));
    if (mask)
        HAL_BRX_DBG("host %s vrid %u action %s rif %u trap_prio %u mac %s\n", ip, vrid, action, neigh->rif,
                    neigh->neigh_data.trap_prio, mac);
    else
        HAL_BRX_ERR("ERR host %s vrid %u action %s rif %u trap_prio %u mac %s\n", ip, vrid, action, neigh->rif,
                    neigh->neigh_data.trap_prio, mac);
}

} // extern "C"
