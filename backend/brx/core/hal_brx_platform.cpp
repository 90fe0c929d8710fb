// PLATFORM module and the bring-up sequence around it.
#include "hal_brx_platform.h"
#include "hal_brx_reset.h"
#include "hal_brx_zof.h"

#include <bitset>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kq_api_port.h>
#include <kq_log.h>
#include <zof.h>

#include "hal_brx.h"
#include "hal_brx_start_mode.h"
#include "hal_brx_device.h"
#include "hal_brx_device_config_parser.h"
#include "hal_brx_device_init.h"
#include "hal_brx_kestd_conf.h"
#include "hal_brx_log.h"
#include "hal_brx_logging.h"
#include "hal_brx_platform_kqd.h"
#include "hal_brx_platform_module.h"
#include "hal_brx_module.h"
#include "hal_brx_platform_sdk.h"
#include "utils/hal_brx_alloc.h"
#include "hal_brx_status.h"

namespace {


// Brings the BRX backend up in two stages that share this one configuration and brx_handle.
// Enumeration parses the configuration, opens the KQ-API and creates the module records; the
// PLATFORM module's init pass 1 later builds the device tables and starts SDK, switch partitions
// and devices. The configuration must be parsed before either stage uses it, and its document is
// released at the end of platform initialisation. A failed enumeration closes the API and releases
// the document, after finishing modules already created.
hal_brx_platform_config platform_config;
HAL_BRX_RESET_TO_START(platform_config);

uint8_t async_enable = 1;
HAL_BRX_RESET_TO_START(async_enable);
uint8_t unreg_mcast_init = 0;
HAL_BRX_RESET_TO_START(unreg_mcast_init);
// Basic initialisation tests this before the PLATFORM module registers the configuration keys, so
// the first bring-up of a process goes by the start value of 1.
uint8_t sdk_pcap_enable = 1;
HAL_BRX_RESET_TO_START(sdk_pcap_enable);

// The switch partitions this process has made. The chip keeps them through
// an end (slot 2) and through a bring-up that failed later on, so a bring-up
// after either does not ask for them again (the chip would refuse them as
// existing).
std::bitset<256> swids_made;
HAL_BRX_RESET_TO_START(swids_made);

// Ignores its arguments and applies the variable's current value. It returns 0 even if the logger
// change fails.
HAL_BRX_NODISCARD int sdk_pcap_enable_write(const char *, zof_out *, void *)
{
    hal_brx::dropped(hal_brx_sdk_api_logger_change(sdk_pcap_enable), hal_brx::why::logged);
    return 0;
}

// One boolean setting: its path, the variable that holds it, and its default. The variable is
// bound by address, so it must live as long as the registered node.
struct config_key {
    const char *path;
    const char *help;
    uint32_t mode;
    uint32_t flag;
    uint8_t *value;
    int64_t dflt;
    zof_cb write_cb;
};

// The defaults 1, 0 and 1 repeat the initial values of the variables above; change both together.
const config_key config_keys[] = {
    {"/config/hal/brx/async/enable", "Enable or disable async mode in SDK", 0444, 0, &async_enable, 1, nullptr},
    {"/config/bridge/unreg_mcast_init", "Init unregistered multicast module to control flood/prune", 0444, 0,
     &unreg_mcast_init, 0, nullptr},
    {"/config/sdk_pcap_enable", "Enable/Disable sdk api logger", 0644, 1, &sdk_pcap_enable, 1,
     sdk_pcap_enable_write},
};

// A refused key is logged and not loaded: its variable keeps its start
// value, and the other keys are still registered.
void config_keys_register()
{
    // sizeof counts the terminating zero, so 9 - 1 = 8 characters are skipped:
    // "/config/sdk_pcap_enable" is loaded as "sdk_pcap_enable". Each path in the table has to
    // start with this prefix.
    constexpr size_t config_prefix = sizeof("/config/") - 1;
    for (const auto &key : config_keys) {
        zof_node_desc desc = hal_brx::zof::boolean(key.help, key.mode, key.value, key.flag);
        desc.dflt = key.dflt;
        if (hal_brx::zof::add_logged(key.path, desc, nullptr, key.write_cb) == 1)
            zof_config_load(HAL_BRX_KESTD_CONF, "/config/", key.path + config_prefix);
    }
}

// Can be called repeatedly and on half-built tables, because both pointers are cleared and a
// missing table is skipped. Init uses it before building and after a failure, and own_free when
// the record goes.
void device_tables_release(hal_brx_platform_module_data *data)
{
    std::free(data->devices);
    data->devices = nullptr;
    if (data->device_ht)
        hash_table_free(data->device_ht);
    data->device_ht = nullptr;
}

// Platform initialisation releases the switch configuration document when
// it ends; a bring-up after an end or after a failed one reads the document
// again for the device topology. The settings parsed at enumeration stay.
HAL_BRX_NODISCARD bool switch_config_loaded()
{
    // A document that is still loaded is used as it is; parsing happens only when there is none.
    return cfg_tree_p || hal_brx_device_port_config_parse(HAL_BRX_SWITCH_CONFIG_FILE, &platform_config) == 1;
}

// Runs in pass 1 when the record is not yet in state 1. On failure both device tables are released
// again, so the data block is left without half-built ones.
HAL_BRX_NODISCARD uint8_t platform_own_init(hal_brx_module_init_ctx *ctx)
{
    auto *data = hal_brx::data_of<HAL_BRX_MODULE_PLATFORM>(ctx->module);
    config_keys_register();
    data->plat_config = &platform_config;
    // Basic initialisation has already checked this to be from 1 to HAL_BRX_MAX_DEVICES, so
    // neither table is asked for with a size of 0.
    data->num_devices = platform_config.num_devices;
    // A bring-up after an end (or after a failed one) makes the device
    // tables afresh.
    device_tables_release(data);

    bool ok = false;
    // The chain stops at the first failure. Both tables come before hal_brx_platform_init, which
    // initialises the devices.
    data->devices = static_cast<hal_brx_device *>(HAL_BRX_TRY_CALLOC(data->num_devices, sizeof(hal_brx_device)));
    if (!data->devices) {
        HAL_BRX_ERR("ERR Failed to allocate backend device table");
    } else if (!(data->device_ht = hash_table_alloc(data->num_devices))) {
        HAL_BRX_ERR("ERR Failed to allocate backend device hash table");
    } else if (!switch_config_loaded() || !hal_brx_platform_init(ctx->backend)) {
        HAL_BRX_ERR("ERR Failed to initialise platform");
    } else {
        ok = true;
    }
    if (!ok)
        device_tables_release(data);
    return ok;
}

struct platform_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_PLATFORM;
    static constexpr const char *word = "platform";
    using ops = hal_brx_plat_module_ops;
    using data = hal_brx_platform_module_data;
    // The mask is 7, so the chip hook runs in all three passes, while own_init keeps to pass 1
    // because own_passes is not given.
    static constexpr unsigned hook_passes = hal_brx::passes(0, 1, 2);
    static uint8_t own_init(hal_brx_module_init_ctx *ctx) { return platform_own_init(ctx); }
    // The device tables go with the record, not with a finish that failed.
    static void own_free(hal_brx_module_ctx *ctx)
    {
        // Takes the record from ctx and not from the registry, as the undo of a failed creation
        // unregisters a record before finishing it.
        device_tables_release(hal_brx::data_of<HAL_BRX_MODULE_PLATFORM>(ctx->module));
    }
    // Does not return, so the PLATFORM accessors that look up the record give a valid pointer or
    // abort; the getters below rely on that and do not test for NULL.
    static void missing() { hal_brx_module_fatal("PLATFORM module record present", __FILE__, __LINE__); }
};

// Failure path of basic initialisation: nothing of the attempt stays open.
void basic_init_undo()
{
    HAL_BRX_ERR("ERR *** failed to configure the requested setup ***");
    // The handle is still 0 when parsing or opening failed, and then there is nothing to close.
    // Clearing it afterwards keeps a later undo from closing it twice.
    if (brx_handle) {
        hal_brx::dropped(kq_api_close(&brx_handle), hal_brx::why::best_effort_cleanup);
        brx_handle = 0;
    }
    kq_log_close();
    hal_brx_device_config_release();
}

// Module creation failed half-way: remove what was created, so a later
// enumeration starts from nothing.
void created_modules_undo(hal_brx_backend *handle)
{
    const hal_brx_platform_module_list *list = hal_brx_platform_module_list_get();
    // Counts down without letting the unsigned index go below zero: with 3 rows it visits 2, 1 and
    // 0. Without a list it does nothing.
    for (uint32_t i = list ? list->count : 0; i-- > 0;) {
        const hal_brx_platform_module_entry &row = list->platform_module_list[i];
        // hal_brx_module_get aborts when there is no registry table, and creation may have failed
        // before making it, so the table is tested first.
        hal_brx_module *module = hal_brx_module_ht_get() ? hal_brx_module_get(row.type) : nullptr;
        if (!module)
            continue;
        // Must come before finish_cb: unregistering reads the record's type, and finish frees the
        // record.
        hal_brx::dropped(hal_brx_module_unset(module), hal_brx::why::best_effort_cleanup);
        hal_brx_platform_module_ops ops{};
        row.platform_module_ops_set_cb(&ops);
        hal_brx_module_ctx ctx{handle, module};
        if (ops.finish_cb)
            ops.finish_cb(&ctx);
    }
    // Closed after the loop, so the modules' finish hooks run while the KQ-API is still open.
    if (brx_handle)
        hal_brx::dropped(kq_api_close(&brx_handle), hal_brx::why::best_effort_cleanup);
    brx_handle = 0;
    kq_log_close();
    hal_brx_device_config_release();
}

} // namespace

// The first name gives functions such as hal_brx_plat_module_data_get, the second gives
// hal_brx_platform_engine_get.
HAL_BRX_MODULE_DEFINE(plat, platform, platform_module);

extern "C" {

hal_brx_platform_config *hal_brx_platform_config_get(hal_brx_backend *)
{
    return &platform_config;
}

hal_brx_platform_sdk_config *hal_brx_platform_sdk_config_get(hal_brx_backend *handle)
{
    return &hal_brx_plat_module_data_get(handle)->sdk_config;
}

hal_brx_chip *hal_brx_platform_chip_get(hal_brx_backend *handle)
{
    // The module data points at the one platform configuration from pass 1
    // on; before that the record must still exist.
    hal_brx_platform_module_data *data = hal_brx_plat_module_data_get(handle);
    // plat_config is set by the module's own init; until then the expression falls back to the
    // same static configuration.
    return &(data->plat_config ? data->plat_config : &platform_config)->chip;
}

uint8_t hal_brx_plat_async_mode_enabled(void)
{
    return async_enable;
}

uint8_t hal_brx_plat_unreg_mc_is_init(void)
{
    return unreg_mcast_init;
}

uint8_t hal_brx_plat_unreg_v4_mc_prune_enabled(void)
{
    // All three switches must be on: multicast snooping, pruning for this address family, and the
    // unreg_mcast_init setting.
    return hal_mc_snoop_is_enabled() && hal_unreg_v4_mc_prune_zof_enabled() && hal_brx_plat_unreg_mc_is_init();
}

uint8_t hal_brx_plat_unreg_v6_mc_prune_enabled(void)
{
    return hal_mc_snoop_is_enabled() && hal_unreg_v6_mc_prune_zof_enabled() && hal_brx_plat_unreg_mc_is_init();
}

uint8_t hal_brx_plat_unreg_mc_prune_enabled(uint32_t flood_type)
{
    switch (flood_type) {
    case 1:
        return hal_brx_plat_unreg_v4_mc_prune_enabled();
    case 2:
        return hal_brx_plat_unreg_v6_mc_prune_enabled();
    // An unknown type is logged and answered with 0, the same value as pruning being off.
    default:
        HAL_BRX_ERR("ERR Incorrect flood type : %d", static_cast<int>(flood_type));
        return 0;
    }
}

uint8_t hal_brx_platform_default_init(hal_brx_backend *handle, hal_brx_backend_ops_t *ops)
{
    if (!handle || !ops) {
        HAL_BRX_ERR("ERR Invalid backend %p or backend_ops %p", static_cast<void *>(handle), static_cast<void *>(ops));
        return 0;
    }
    // The handle stores its own address, so a byte copy of the structure would still point to the
    // original.
    handle->self = handle;
    handle->backend_ops = ops;
    platform_config.profile_kind = 2;
    platform_config.dpt_init_arg = 1;
    // Stores the address and not the value, so the configuration follows brx_handle when it is
    // opened after this or closed later.
    platform_config.sdk_handle_p = &brx_handle;
    platform_config.kqd_handle = 0;
    platform_config.reg_access_init_arg = 100;
    return 1;
}

uint8_t hal_brx_platform_basic_init(hal_brx_backend *handle, hal_brx_backend_ops_t *ops)
{
    // Comes before the defaults, so the fields set by hal_brx_platform_default_init replace
    // whatever parsing left in them.
    if (!hal_brx_device_config_parse(HAL_BRX_SWITCH_CONFIG_FILE, &platform_config)) {
        HAL_BRX_ERR("ERR Failed to parse device configuration");
        basic_init_undo();
        return 0;
    }
    hal_brx::dropped(hal_brx_platform_default_init(handle, ops), hal_brx::why::logged);

    if (kq_status_t st = kq_api_open(hal_brx_log_cb, &brx_handle)) {
        HAL_BRX_ERR("ERR Failed to open KQ-API, error: %s", kq_status_str(st));
        basic_init_undo();
        return 0;
    }
    if (sdk_pcap_enable)
        hal_brx::dropped(hal_brx_sdk_api_logger_change(1), hal_brx::why::logged);
    // Both ends of the range are allowed. The count later sizes the device array and its hash
    // table, so it is checked before a module can use it.
    if (platform_config.num_devices < 1 || platform_config.num_devices > HAL_BRX_MAX_DEVICES) {
        HAL_BRX_ERR("ERR num_devices %u is invalid", static_cast<unsigned>(platform_config.num_devices));
        basic_init_undo();
        return 0;
    }
    if (!hal_brx_platform_sdk_basic_init(handle)) {
        HAL_BRX_CRIT("CRIT Failed to initialise SDK, Check syslog/sdk logs for failures");
        basic_init_undo();
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Platform pre init success: brx_handle %lu", brx_handle);
    return 1;
}

uint8_t hal_brx_platform_swid_init(kq_api_handle_t handle)
{
    for (uint64_t i = 0; i < brx_swid_kvec.count; ++i) {
        const hal_brx_swid_entry &entry = brx_swid_kvec.entries[i];
        // The bitset has 256 places, so partition numbers must be from 0 to 255; test throws for a
        // larger one.
        if (swids_made.test(entry.swid))
            continue;
        kq_status_t st = kq_api_port_swid_set(handle, KQ_ACCESS_CMD_ADD, entry.swid);
        if (st == KQ_STATUS_SUCCESS)
            swids_made.set(entry.swid);
        // A parameter error is tolerated for entries of type 8 but not recorded, so such a
        // partition is requested again at the next bring-up. Other errors end the loop; partitions
        // made before that stay recorded and are skipped on a retry.
        if (st == KQ_STATUS_SUCCESS || (st == KQ_STATUS_PARAM_ERROR && entry.type == 8))
            continue;
        HAL_BRX_ERR("ERR swid set failed: %s", kq_status_str(st));
        return 0;
    }
    return 1;
}

// Each step runs only if the one before it succeeded: SDK, partitions, then devices.
uint8_t hal_brx_platform_init(hal_brx_backend *handle)
{
    uint8_t ok = 0;
    if (!hal_brx_platform_sdk_init(handle))
        HAL_BRX_ERR("ERR Failed to initialise SDK");
    else if (!hal_brx_platform_swid_init(brx_handle))
        HAL_BRX_ERR("ERR Failed to init swids");
    else if (!hal_brx_devices_init(handle))
        HAL_BRX_CRIT("CRIT Failed to initialize devices");
    else {
        HAL_BRX_INFO("Platform successfully initialised");
        ok = 1;
    }
    // Reached on success and failure alike, which is why a later bring-up goes through
    // switch_config_loaded first.
    hal_brx_device_config_release();
    return ok;
}

// Returns the new backend with *found at 1, or nullptr with *found at 0. The integer arguments
// without names are not used.
hal_brx_backend *hal_brx_platform_enum_backends(int32_t *found, hal_brx_backend **handle_out, int, uint8_t,
                                                hal_brx_backend_ops_t *ops)
{
    *found = 0;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Creating BRX backend");
    auto *handle = static_cast<hal_brx_backend *>(HAL_BRX_TRY_CALLOC(1, sizeof(hal_brx_backend)));
    if (!handle) {
        HAL_BRX_ERR("ERR Failed to allocate backend memory");
        return nullptr;
    }
    if (handle_out)
        *handle_out = handle;
    // Basic initialisation cleans up after itself when it fails, so just the handle is left to
    // free here.
    if (!hal_brx_platform_basic_init(handle, ops)) {
        HAL_BRX_CRIT("CRIT Platform basic initialisation failed. Contact Customer Support");
        std::free(handle);
        return nullptr;
    }
    hal_brx_module_new_ctx ctx{handle};
    if (!hal_brx_platform_module_new(&ctx)) {
        HAL_BRX_ERR("ERR Failed to instantiate platform modules");
        // Needs the handle for the modules' finish context, so it runs before the handle is freed.
        created_modules_undo(handle);
        std::free(handle);
        return nullptr;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "*** successfully configured %u devices ***",
                   static_cast<unsigned>(platform_config.num_devices));
    *found = 1;
    return handle;
}

} // extern "C"
