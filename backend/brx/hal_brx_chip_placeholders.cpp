// Placeholders for functions of modules that are not built yet; the header
// gives the rule.
#include "hal_brx_chip_placeholders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <hal_core.h>
#include <kestd_env.h>
#include <kq_api_chip.h>

#include "hal_brx_datapath.h"
#include "hal_brx_if.h"
#include "hal_brx_kvd.h"
#include "hal_brx_l2.h"
#include "hal_brx_l3.h"
#include "hal_brx_log.h"
#include "hal_brx_nexthop.h"
#include "hal_brx_platform.h"
#include "hal_brx_platform_kqd.h"
#include "hal_brx_reset.h"
#include "hal_brx_start_mode.h"
#include "utils/hal_brx_file.h"

namespace {
// Profile feature bit the VXLAN probe tests in the SDK initialisation block.
constexpr uint32_t kVxlanFeatureBit = 0x200;
} // namespace

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-2 bond module): with no bonds there is no
// member to save, so the saved state is removed.
uint8_t hal_brx_issu_bond_save_state(void)
{
    HAL_BRX_INFO("ISSU: Bond No Entries");
    kestd_unlink(HAL_BRX_ISSU_LAG_STATE);
    return 1;
}

// HAL_BRX_PLACEHOLDER(layer-2 bond module): accepts a missing file or one
// that reads through to its end line; the members are not kept.
// The file sits in world-writable /var/tmp: only the daemon's own regular
// file is read; a link, FIFO, device or directory planted there fails the
// restore without being followed or waited on.
uint8_t hal_brx_issu_bond_restore_state(void)
{
    hal_brx::shared_file file = hal_brx::open_shared(
        HAL_BRX_ISSU_LAG_STATE, hal_brx::file_owner::root_or_daemon,
        "WARN ISSU: ignoring saved LAG state %s: not a regular file owned by the daemon");
    if (file.status == hal_brx::shared_status::missing) {
        HAL_BRX_INFO("ISSU: No saved Bonds");
        return 1;
    }
    if (file.status != hal_brx::shared_status::opened) {
        HAL_BRX_ERR("ERR ISSU: Unable to open file %s to restore LAGs (%s)", HAL_BRX_ISSU_LAG_STATE,
                    std::strerror(file.err));
        return 0;
    }
    const hal_brx::text_file text = hal_brx::read_lines_from(file.fd.get(), HAL_BRX_ISSU_LAG_STATE);
    if (!text.ok())
        return 0;
    std::string_view last;
    for (std::string_view line : text.lines) {
        last = line;
        if (!line.empty() && line.front() == '!')
            return 1;
    }
    HAL_BRX_ERR("ERR ISSU: Bond error parsing file. Last line: %.*s", static_cast<int>(last.size()), last.data());
    return 0;
}

// HAL_BRX_PLACEHOLDER(layer-2 bond module): no member is kept.
void hal_brx_issu_dump_saved_ports(void)
{
    HAL_BRX_INFO("ISSU: Bond No saved bond members num %d", 0);
}

// HAL_BRX_PLACEHOLDER(host-interface health check): the daemon's switch
// that turns the hardware health check off is not read yet, so an enable
// request always enables.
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

// HAL_BRX_PLACEHOLDER(host-interface trap groups): the receive queues keep
// the sizes of the chip's PCI profile.
void hal_brx_host_ifc_rdq_init(struct hal_brx_backend *, struct hal_brx_platform_sdk_config *)
{
}

// HAL_BRX_PLACEHOLDER(layer-3 multicast module): the daemon's IP multicast
// switch decides.
uint8_t hal_brx_l3mc_feature_supported(void)
{
    return hal_ipmc_enable ? 1 : 0;
}

// HAL_BRX_PLACEHOLDER(VPN module): its "Enable VXLAN support" setting is
// taken at its default (on).
uint8_t hal_brx_vpn_vxlan_feature_supported(void)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(hal_brx_backend_get());
    if (!cfg) {
        HAL_BRX_ERR("ERR invalid sdk config");
        return 0;
    }
    return (hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_FEATURE_MASK) & kVxlanFeatureBit) ? 1 : 0;
}

// HAL_BRX_PLACEHOLDER(KVD table-dump printers): the KVD memory and profile
// tables are registered with their print callbacks, which print nothing yet.
void hal_brx_kvd_memory_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *)
{
}

// HAL_BRX_PLACEHOLDER(KVD table-dump printers): see the memory table above.
void hal_brx_kvd_profile_entry_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *)
{
}

} // extern "C"

// HAL_BRX_PLACEHOLDER(mirror sessions): no mirror session exists yet, so there
// is nothing to re-program.
uint8_t hal_brx_mirror_reinit(hal_brx_backend *)
{
    return 1;
}

// ---- services the layer-3 and ECMP SDK wrappers call --------------------

namespace {

// HAL_BRX_PLACEHOLDER(datapath resilient hashing): the daemon's resilient
// hashing at its defaults (off) until the datapath settings fill it; tests
// write it through the returned pointer.
hal_brx_resilient_hash_info resilient_hash_info = {0, 64, 120000, 0xFFFFFFFFu};
HAL_BRX_RESET_TO_START(resilient_hash_info);

} // namespace

extern "C" {

// HAL_BRX_PLACEHOLDER(datapath resilient hashing): see resilient_hash_info.
hal_brx_resilient_hash_info *hal_brx_datapath_resilient_hash_info(hal_brx_backend *)
{
    return &resilient_hash_info;
}

// HAL_BRX_PLACEHOLDER(ECMP on-link next hops): no host cache yet, so no
// neighbour to keep; an IP next hop without an IPv4 or IPv6 address makes
// no host route, as in the real one.
uint8_t hal_brx_ecmp_onlink_host_set(hal_brx_backend *, hal_brx_ecmp *ecmp)
{
    if (hal_brx_ecmp_container_is_non_ip(ecmp)) {
        HAL_BRX_DBG("ECMP: skipping for non ip containers");
        return 1;
    }
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
        const kq_next_hop_key_t &key = ecmp->ecmp_data.nh_key[i].hw_key;
        const uint32_t version = key.next_hop_key_entry.ip.address.version;
        if (key.type == 1 && version != KQ_IP_VERSION_IPV4 && version != KQ_IP_VERSION_IPV6) {
            HAL_BRX_ERR("ERR ECMP: failed to convert ecmp to onlink host");
            HAL_BRX_ERR("ERR ECMP: failed to set ecmp onlink host");
            return 0;
        }
    }
    HAL_BRX_DBG("ECMP: onlink host set for ecmp %ld", static_cast<long>(ecmp->ecmp_id.hal_id));
    return 1;
}

// HAL_BRX_PLACEHOLDER(ECMP on-link next hops): see the set above.
void hal_brx_ecmp_onlink_host_unset(hal_brx_backend *, hal_brx_ecmp *ecmp)
{
    HAL_BRX_DBG("ECMP: onlink host unset for ecmp %ld", static_cast<long>(ecmp->ecmp_id.hal_id));
}

// HAL_BRX_PLACEHOLDER(ECMP control nodes): the configured timers; the test
// values of the control nodes come with those nodes.
void hal_brx_ecmp_resilient_timer_get(hal_brx_backend *backend, uint32_t *active, uint32_t *unbalanced)
{
    *active = 0;
    *unbalanced = 0;
    const hal_brx_resilient_hash_info *info = hal_brx_datapath_resilient_hash_info(backend);
    if (!info) {
        HAL_BRX_ERR("ERR ECMP: failed to get rhash_info");
        return;
    }
    if (!info->enabled) {
        HAL_BRX_ERR("ERR ECMP: Resilient hash is not enabled");
        return;
    }
    *active = info->active_timer;
    *unbalanced = info->max_unbalanced_timer;
}

// HAL_BRX_PLACEHOLDER(ECMP control nodes): as the resilient timers, without
// the enabled check.
void hal_brx_ecmp_mpls_timer_get(hal_brx_backend *backend, uint32_t *active, uint32_t *unbalanced)
{
    *active = 0;
    *unbalanced = 0;
    const hal_brx_resilient_hash_info *info = hal_brx_datapath_resilient_hash_info(backend);
    if (!info) {
        HAL_BRX_ERR("ERR ECMP: failed to get rhash_info");
        return;
    }
    *active = info->active_timer;
    *unbalanced = info->max_unbalanced_timer;
}

} // extern "C"
