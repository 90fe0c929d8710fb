// SDK bring-up around the driver's: hardware check first, then (pass 1) the
// chip's configuration of the SDK block and the SDK initialisation itself.
#include "hal_brx_platform_sdk.h"
#include "hal_brx_reset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <hal_core.h>
#include <kestd_env.h>

#include "hal_brx_log.h"
#include "hal_brx_platform_kqd.h"
#include "utils/hal_brx_file.h"

// Brings the SDK up in two steps that share the hardware record, the SDK handle and the
// configuration block. The basic step queries the hardware, checks the device count and runs the
// KQD pre-initialisation. The second step lets the chip fill the block, runs the KQD
// post-initialisation and hands the finished bytes to the SDK. Each function returns 1 on success
// and 0 after logging a failure, and a failed part ends its step at once.
kq_device_hw_info_t dev_hw_info;
HAL_BRX_RESET_TO_START(dev_hw_info);

namespace {

hal_brx_platform_config *plat_config()
{
    return hal_brx_platform_config_get(nullptr);
}

} // namespace

extern "C" {

// Besides filling dev_hw_info, this keeps the boot failure file in line with the last result:
// success removes it and a firmware failure writes it. The record is cleared first so that values
// from an earlier query do not linger.
uint8_t hal_brx_platform_hw_info_get(hal_brx_backend *)
{
    dev_hw_info = {};
    kq_status_t st = kq_api_device_hw_info_get(brx_handle, &dev_hw_info);
    if (st == KQ_STATUS_SUCCESS) {
        HAL_BRX_INFO("Hardware information returns %s", kq_chip_types_str(static_cast<int>(dev_hw_info.chip_type)));
        // ENOENT is the ordinary case of no earlier failure. A file that cannot be removed is
        // logged but does not fail the hardware check.
        if (kestd_unlink(HAL_BRX_FW_BOOT_FAILURE_FILE) == 0)
            HAL_BRX_INFO("Successfully removed prior FW boot failure state file");
        else if (errno == ENOENT)
            HAL_BRX_DBG("No FW boot failure status file to clear");
        else
            HAL_BRX_ERR("ERR Failed to remove FW boot failure status file after successful boot (%d): %s", errno,
                        std::strerror(errno));
        return 1;
    }
    // Only these two statuses write the file; other errors are logged and leave an existing file
    // as it was.
    if (st == KQ_STATUS_FW_INIT_FAILURE || st == KQ_STATUS_FW_BOOT_FAILURE) {
        HAL_BRX_CRIT("CRIT Firmware boot failure returned from the SDK (%s)", kq_status_str(st));
        const std::string text = std::string(kq_status_str(st)) + "\n";
        const hal_brx::write_result written = hal_brx::write_atomic(HAL_BRX_FW_BOOT_FAILURE_FILE, text);
        if (!written)
            HAL_BRX_ERR("ERR Failed to open FW boot failure status file (%d): %s, %s", written.err,
                        std::strerror(written.err), written.failed_path.c_str());
        return 0;
    }
    HAL_BRX_ERR("ERR Failed to detect hardware info from SDK (%s)", kq_status_str(st));
    return 0;
}

uint8_t hal_brx_platform_sdk_basic_init(hal_brx_backend *handle)
{
    if (!hal_brx_platform_hw_info_get(handle))
        return 0;
    // The switch configuration is outside input: a count the chip cannot
    // take ends bring-up with a message, not an abort.
    if (plat_config()->num_devices != 1) {
        HAL_BRX_ERR("ERR num_devices %u is not supported, the chip takes one device",
                    static_cast<unsigned>(plat_config()->num_devices));
        return 0;
    }
    if (!hal_brx_platform_kqd_preinit(handle)) {
        HAL_BRX_ERR("ERR KQD pre-initialisation failed");
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "*** Successfully pre initialised SDK ***");
    return 1;
}

// An unknown chip type or a missing chip hook is a broken invariant, whereas a hook that answers
// anything but 1 is an ordinary failure returned to the caller.
uint8_t hal_brx_platform_chip_config(hal_brx_backend *handle)
{
    hal_brx_plat_module_ops *mops = hal_brx_plat_module_ops_get(handle);
    HAL_BRX_MODULE_FATAL_IF(brx_chip_type == HAL_BRX_CHIP_TYPE_UNKNOWN);
    HAL_BRX_MODULE_FATAL_IF(!mops->chip_init_cb);
    const char *name = hal_brx_platform_chip_get(handle)->name;
    if (mops->chip_init_cb(handle) != 1) {
        HAL_BRX_ERR("ERR Failed to configure chip %s", name);
        return 0;
    }
    HAL_BRX_INFO("CHIP [%s] initialised successfully", name);
    return 1;
}

uint8_t hal_brx_platform_sdk_init(hal_brx_backend *handle)
{
    // The basic step already refuses other counts with a message, so a different value here is a
    // broken invariant.
    HAL_BRX_MODULE_FATAL_IF(plat_config()->num_devices != 1);
    if (!hal_brx_platform_chip_config(handle)) {
        HAL_BRX_ERR("ERR Failed to configure chip");
        return 0;
    }
    hal_brx_platform_sdk_config *block = hal_brx_platform_sdk_config_get(handle);
    // Written after the chip's configuration, so the id holds whatever that put in this byte.
    hal_brx::sdk_cfg_set<uint8_t>(block, HAL_BRX_SDK_CFG_PCI_PROFILE_DEV_ID, brx_dev_id);
    if (!hal_brx_platform_kqd_postinit(handle)) {
        HAL_BRX_ERR("ERR KQD post-initialisation failed");
        return 0;
    }
    HAL_BRX_DBG("SDK Boot mode = %d\n", static_cast<int>(hal_brx::sdk_cfg_get<uint32_t>(block, HAL_BRX_SDK_CFG_BOOT_MODE)));
    // The template type sets how many bytes are written: four at 1984 and four at 1988, so the two
    // flags sit side by side without overlapping. Without issu_start both keep what the block
    // already holds.
    if (issu_start) {
        HAL_BRX_INFO("ISSU: warm warm");
        hal_brx::sdk_cfg_set<uint32_t>(block, HAL_BRX_SDK_CFG_ISSU_FLAG_A, 1);
        hal_brx::sdk_cfg_set<uint32_t>(block, HAL_BRX_SDK_CFG_ISSU_FLAG_B, 1);
    }
    // Stored again after post-initialisation, so the block carries the value brx_dev_id has just
    // before the SDK call.
    hal_brx::sdk_cfg_set<uint8_t>(block, HAL_BRX_SDK_CFG_PCI_PROFILE_DEV_ID, brx_dev_id);
    // The SDK receives the raw bytes, so every change to the block has to come before this call.
    kq_status_t st = kq_api_sdk_init_set(brx_handle, block->bytes);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to initialize SDK (%s)", kq_status_str(st));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "*** Successfully post initialised SDK ***");
    return 1;
}

} // extern "C"
