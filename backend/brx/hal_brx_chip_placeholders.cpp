// Stand-ins for services of modules that are not built yet; see the header.
#include "hal_brx_chip_placeholders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <hal_core.h>
#include <kestd_env.h>
#include <kq_api_chip.h>

#include "hal_brx_log.h"
#include "hal_brx_platform.h"
#include "hal_brx_platform_kqd.h"
#include "hal_brx_start_mode.h"

namespace {
// Profile feature bit the VXLAN probe tests in the SDK initialisation block.
constexpr size_t kFeatureMaskOffset = 1568;
constexpr uint32_t kVxlanFeatureBit = 0x200;
} // namespace

extern "C" {

// Placeholder until the layer-2 bond module lands: with no bonds there is
// no member to save, so the saved state is removed.
uint8_t hal_brx_issu_bond_save_state(void)
{
    HAL_BRX_INFO("ISSU: Bond No Entries");
    kestd_unlink(HAL_BRX_ISSU_LAG_STATE);
    return 1;
}

// Placeholder until the layer-2 bond module lands: accepts a missing file
// or one that reads through to its end line; the members are not kept.
// The file sits in world-writable /var/tmp: it is never read through a link
// planted there (a link counts as present and fails the restore).
uint8_t hal_brx_issu_bond_restore_state(void)
{
    const int fd = kestd_open(HAL_BRX_ISSU_LAG_STATE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        HAL_BRX_INFO("ISSU: No saved Bonds");
        return 1;
    }
    FILE *f = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!f) {
        HAL_BRX_ERR("ERR ISSU: Unable to open file %s to restore LAGs (%s)", HAL_BRX_ISSU_LAG_STATE,
                    std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return 0;
    }
    char line[256] = {};
    bool ended = false;
    while (std::fgets(line, sizeof(line), f)) {
        if (line[0] == '!') {
            ended = true;
            break;
        }
    }
    std::fclose(f);
    if (!ended)
        HAL_BRX_ERR("ERR ISSU: Bond error parsing file. Last line: %s", line);
    return ended ? 1 : 0;
}

// Placeholder until the layer-2 bond module lands: no member is kept.
void hal_brx_issu_dump_saved_ports(void)
{
    HAL_BRX_INFO("ISSU: Bond No saved bond members num %d", 0);
}

// Placeholder until the host-interface health check lands: the daemon's
// switch that turns the hardware health check off is not read yet, so an
// enable request always enables.
uint8_t hal_brx_fatal_failure_detection_set(uint8_t enable)
{
    const kq_access_cmd_t cmd = enable ? KQ_ACCESS_CMD_ENABLE : KQ_ACCESS_CMD_DISABLE;
    const kq_status_t status = kq_api_dbg_fatal_failure_detection_set(brx_handle, cmd);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to %s fatal failure detection, error:%s", enable ? "enable" : "disable",
                    kq_status_str(status));
        return 0;
    }
    return 1;
}

// Placeholder until the host-interface trap groups land: the receive queues
// keep the sizes of the chip's PCI profile.
void hal_brx_host_ifc_rdq_init(struct hal_brx_backend *, struct hal_brx_platform_sdk_config *)
{
}

// Placeholder until the ACL module lands (ACL support is always on).
uint8_t hal_brx_acl_feature_supported(void)
{
    return 1;
}

// Placeholder until the layer-3 multicast module lands.
uint8_t hal_brx_l3mc_feature_supported(void)
{
    return hal_ipmc_enable ? 1 : 0;
}

// Placeholder until the VPN module lands: its "Enable VXLAN support"
// setting is taken at its default (on).
uint8_t hal_brx_vpn_vxlan_feature_supported(void)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(hal_brx_backend_get());
    if (!cfg) {
        HAL_BRX_ERR("ERR invalid sdk config");
        return 0;
    }
    return (hal_brx::sdk_cfg_get<uint32_t>(cfg, kFeatureMaskOffset) & kVxlanFeatureBit) ? 1 : 0;
}

} // extern "C"
