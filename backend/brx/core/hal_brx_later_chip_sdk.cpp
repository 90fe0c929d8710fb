// What the later chips write into the SDK initialisation block, the
// platform configuration and the datapath before the SDK starts.
#include "hal_brx_later_chip_sdk.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <hal_core.h>
#include <kq_api_chip.h>
#include <kq_rm.h>

#include "hal_brx.h"
#include "hal_brx_kvd_profile.h"
#include "l3/hal_brx_l3mc.h"
#include "acl/hal_brx_acl.h"
#include "overlay/hal_brx_vpn.h"
#include "host_ifc/hal_brx_host_ifc_health.h"
#include "datapath/hal_brx_datapath.h"
#include "hal_brx_log.h"
#include "hal_brx_rm.h"
#include "hal_brx_sdk_resource_tables.h"

namespace {

// Bring-up data is written by byte offset into one SDK configuration block, which each step
// fetches again from the backend handle. hal_brx_later_chip_init drives the steps: it selects the
// resource tables, fills profiles and defaults, then TCAM, ports, forwarding limits and hash, and
// finally copies the buffer limits to the datapath. Many values come from the SDK's default
// resource table or from the KVD limits and are divided by the global div_by. Steps share offsets,
// so a later step can replace what an earlier one stored.
constexpr uint32_t kTagKtx0 = 0x4B545830;  // "KTX0"
constexpr uint32_t kFeatureMaskProfile = 1839;
constexpr uint32_t kHashSeedValue = 0x0FDE1B98;
// One bit per allowed size, bits 6 to 12: 8192 - 64 = 8128.
constexpr uint32_t kResilientEcmpSizeMask = 8128;  // 2^6 .. 2^12
constexpr uint32_t kOneEthernetDevice = 2;

// Each feature has its own bit so that they can be ORed together; all three give 7.
enum TcamFeature : uint32_t { kTcamAcl = 1, kTcamIpmc = 2, kTcamVxlan = 4 };

// Callers spell out T, so the type written at an offset is fixed at the call and not deduced from
// the value. Changing T at a call changes the field's width.
template <class T>
void put(hal_brx_platform_sdk_config *cfg, size_t offset, T value)
{
    hal_brx::sdk_cfg_set<T>(cfg, offset, value);
}

// Reads the default table as it stands at the time of the call, so hal_brx_later_chip_init selects
// the chip's tables before any step that uses this.
uint32_t rm_default(size_t offset)
{
    return rm_resources_u32_get(&rm_resource_global_default, offset);
}

bool warm_sdk_mode()
{
    return hal_brx::sdk_warm_mode();
}

void require_one_ethernet_device(hal_brx_backend *handle, const hal_brx_later_chip *chip)
{
    hal_brx::sdk_require_one_ethernet_device(handle, chip->capture_on_broken_profile);
}

} // namespace

namespace hal_brx {

// Both bounds are inclusive: 2 and 6 are not warm. The global is read on each call, so sdk_mode
// has to be settled before the TCAM steps run.
bool sdk_warm_mode()
{
    return sdk_mode >= 3 && sdk_mode <= 5;
}

void sdk_require_one_ethernet_device(hal_brx_backend *handle, bool capture)
{
    const hal_brx_platform_config *plat = hal_brx_platform_config_get(handle);
    // A missing platform configuration is treated like a wrong profile kind, so a normal return
    // guarantees that one exists.
    if (plat && plat->profile_kind == kOneEthernetDevice)
        return;
    // The capture has to come before the abort, which does not return.
    if (capture)
        hal_debug_capture("/var/log/", "hal_debug_dump");
    HAL_BRX_CRIT("CRIT assertion failed: profile_kind == 2 at %s:%d", __FILE__, __LINE__);
    std::abort();
}

// Depends on sdk_mode and on the default resource table, both of which must be set beforehand.
void sdk_tcam_common_set(hal_brx_platform_sdk_config *cfg)
{
    uint32_t features = 0;
    uint32_t count = 0;
    struct Probe {
        uint8_t (*supported)(void);
        uint32_t bit;
    };
    // The count and the mask are built together so that they agree: with ACL and VXLAN supported
    // but not IPMC, the mask is 1 + 4 = 5 and the count is 2.
    for (const Probe &probe : {Probe{hal_brx_acl_feature_supported, kTcamAcl},
                               Probe{hal_brx_l3mc_feature_supported, kTcamIpmc},
                               Probe{hal_brx_vpn_vxlan_feature_supported, kTcamVxlan}}) {
        if (probe.supported()) {
            features |= probe.bit;
            ++count;
        }
    }
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURE_COUNT, count);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURES, features);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "TCAM(%d) features 0x%08x", static_cast<int>(count), features);

    // In warm modes the two bytes do not come from the table. Otherwise only the low eight bits of
    // each table word are kept, so a word must be at most 255 to keep its value. The 16-bit word
    // below comes from the table in either mode.
    if (sdk_warm_mode()) {
        cfg->bytes[HAL_BRX_SDK_CFG_TCAM_BYTE_A] = 100;
        cfg->bytes[HAL_BRX_SDK_CFG_TCAM_BYTE_B] = 100;
    } else {
        cfg->bytes[HAL_BRX_SDK_CFG_TCAM_BYTE_A] = static_cast<uint8_t>(rm_default(HAL_BRX_RM_TCAM_BYTE_A));
        cfg->bytes[HAL_BRX_SDK_CFG_TCAM_BYTE_B] = static_cast<uint8_t>(rm_default(HAL_BRX_RM_TCAM_BYTE_B));
    }
    put<uint16_t>(cfg, HAL_BRX_SDK_CFG_TCAM_WORD, static_cast<uint16_t>(rm_default(HAL_BRX_RM_TCAM_WORD)));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1848, 0);
}

// Values are stored as given, with no clamping or scaling, so the caller must already have divided
// ipmc_max by div_by.
void sdk_tcam_partition_set(hal_brx_platform_sdk_config *cfg, int32_t opt_mode, int32_t opt_param, int32_t acl_max,
                            int32_t ipmc_max)
{
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_MAX_ACL_RULES, 0);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_MIN_ACL_RULES, 0);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_ROUTER_INIT_PARAM, 0);
    put<int32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_OPT_MODE, opt_mode);
    put<int32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_OPT_PARAM, opt_param);
    put<int32_t>(cfg, HAL_BRX_SDK_CFG_IPMC_MAX, ipmc_max);
    put<int32_t>(cfg, HAL_BRX_SDK_CFG_ACL_MAX, acl_max);
    HAL_BRX_INFO("TCAM - MODE %s, OPT_PARAM %s, MAX_ACL %d, MAX_IPMC %d", kq_tcam_opt_mode_str(opt_mode),
                 kq_tcam_opt_mode_param_str(opt_param), acl_max, ipmc_max);
}

void sdk_hash_set(hal_brx_platform_sdk_config *cfg)
{
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_HASH_A, 0);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_HASH_B, 123);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_HASH_SEED, kHashSeedValue);
    // The daemon's setting is sampled here and reduced to 0 or 1; a later change has no effect on
    // the block until this runs again.
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_HASH_SYMMETRIC, hal_datapath_symmetric_hash_get() ? 1u : 0u);
}

} // namespace hal_brx

extern "C" {

// Fills the general defaults and may be called without params. Returns 0 only when the backend has
// no configuration block, in which case nothing has been written.
uint8_t hal_brx_corvane_sdk_default_config(hal_brx_backend *handle, const struct hal_brx_sdk_init_params *params)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    // A signed copy of the divisor keeps the divisions of the signed byte and of 16 in signed
    // arithmetic. They truncate toward zero: with a divisor of 4, a byte of 30 becomes 7 and 16
    // becomes 4.
    const int32_t divisor = static_cast<int32_t>(div_by);
    const int8_t divided_byte =
        static_cast<int8_t>(static_cast<int8_t>(rm_resource_global_default.bytes[HAL_BRX_RM_DIVIDED_BYTE]) / divisor);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_TAG, kTagKtx0);
    put<uint8_t>(cfg, HAL_BRX_SDK_CFG_BYTE_1572, 3);
    put<uint8_t>(cfg, HAL_BRX_SDK_CFG_BYTE_1576, 253);
    put<uint16_t>(cfg, HAL_BRX_SDK_CFG_WORD_1728, 18);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_PORTS_PER_LAG, rm_default(HAL_BRX_RM_PORTS_PER_LAG));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1736, 510);
    put<uint16_t>(cfg, HAL_BRX_SDK_CFG_L2MC_COUNT, static_cast<uint16_t>(rm_default(HAL_BRX_RM_L2MC_GROUPS)));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1760, 0);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1776, 1);
    // The highest id is stored, not the count, hence the minus one: 1000 interfaces and a divisor
    // of 2 give 499. The virtual router field below gets one more than its share: 256 routers give
    // 129.
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_RIF_MAX_ID, rm_default(HAL_BRX_RM_RIF_COUNT) / div_by - 1);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_VIRTUAL_ROUTERS, rm_default(HAL_BRX_RM_VIRTUAL_ROUTERS) / div_by + 1);
    put<int32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1880, 16 / divisor);
    put<int8_t>(cfg, HAL_BRX_SDK_CFG_BYTE_1832, divided_byte);
    put<uint16_t>(cfg, HAL_BRX_SDK_CFG_WORD_1740, 1);
    put<int8_t>(cfg, HAL_BRX_SDK_CFG_BYTE_1742, divided_byte);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_VLAN_XLATE_EN, 2);
    // Without params the bridge maximum falls back to 4096 and the L3 port maximum to 0. With
    // them, every port counts on top of the subinterfaces: 700 subinterfaces and 64 ports give
    // 764.
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_BRIDGE_MAX, params ? params->max_vlans : 4096);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_L3_PORT_RIF_MAX, params ? params->max_subinterfaces + params->port_count : 0);
    // Reads the values back from the block, so the line shows what was really stored.
    HAL_BRX_INFO("bridge max count: %d l3 port rif max count: %d ",
                 static_cast<int>(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_BRIDGE_MAX)),
                 static_cast<int>(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_L3_PORT_RIF_MAX)));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1744, 1);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1912, 1);
    return 1;
}

// Zero counts as unset, so only empty bytes are filled and a value stored by an earlier step
// stays. Running it twice changes nothing more.
uint8_t hal_brx_corvane_sdk_default_port_config(hal_brx_backend *handle)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    if (cfg->bytes[HAL_BRX_SDK_CFG_PORT_DEFAULT_A] == 0)
        cfg->bytes[HAL_BRX_SDK_CFG_PORT_DEFAULT_A] = 6;
    if (cfg->bytes[HAL_BRX_SDK_CFG_PHY_PORT_BITS] == 0)
        cfg->bytes[HAL_BRX_SDK_CFG_PHY_PORT_BITS] = 16;
    return 1;
}

// Copies the port count from the default resource table into the platform configuration, not the
// SDK block. The chip argument is unused here and keeps the signature in line with the other
// steps.
uint8_t hal_brx_later_chip_default_chip_config(hal_brx_backend *handle, const hal_brx_later_chip *)
{
    hal_brx_platform_config *plat = hal_brx_platform_config_get(handle);
    if (!plat)
        return 0;
    plat->chip_port_count = static_cast<uint16_t>(rm_default(HAL_BRX_RM_CHIP_PORT_COUNT));
    return 1;
}

// Fails softly only when the configuration block is missing; a platform that is not set up for one
// Ethernet device aborts the process.
uint8_t hal_brx_later_chip_pci_profile_setup(hal_brx_backend *handle, const hal_brx_later_chip *chip)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_BOOT_MODE, sdk_mode);
    // The mask stays 0 until the profile bytes are in place and is set as the last write of this
    // step.
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_FEATURE_MASK, 0);
    require_one_ethernet_device(handle, chip);
    // Copies the whole fixed-size record, so the block must have HAL_BRX_PCI_PROFILE_SIZE bytes
    // from this offset.
    std::memcpy(cfg->bytes + HAL_BRX_SDK_CFG_PCI_PROFILE, chip->pci_profile->bytes, HAL_BRX_PCI_PROFILE_SIZE);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_FEATURE_MASK, kFeatureMaskProfile);
    return 1;
}

uint8_t hal_brx_later_chip_device_profile_setup(hal_brx_backend *handle, const hal_brx_later_chip *chip)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    require_one_ethernet_device(handle, chip);
    std::memcpy(cfg->bytes + HAL_BRX_SDK_CFG_DEVICE_PROFILE, chip->device_profile->bytes, HAL_BRX_DEVICE_PROFILE_SIZE);
    return 1;
}

// Runs the PCI step before the device step and stops at the first failure. A PCI profile already
// written is not undone when the device step fails.
uint8_t hal_brx_later_chip_profiles_setup(hal_brx_backend *handle, const hal_brx_later_chip *chip)
{
    if (!hal_brx_later_chip_pci_profile_setup(handle, chip)) {
        HAL_BRX_ERR("ERR Failed to setup %s PCI profile", chip->name);
        return 0;
    }
    if (!hal_brx_later_chip_device_profile_setup(handle, chip)) {
        HAL_BRX_ERR("ERR Failed to setup %s device profile", chip->name);
        return 0;
    }
    return 1;
}

// Works out the TCAM settings in layers: built-in defaults, then the datapath's configured values,
// then the warm-mode override. The result is stored by sdk_tcam_partition_set.
uint8_t hal_brx_later_chip_default_tcam_config(hal_brx_backend *handle, const hal_brx_later_chip *)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    hal_brx::sdk_tcam_common_set(cfg);

    int32_t acl_max = 500;
    int32_t ipmc_max = hal_ipmc_enable ? 1000 : 0;
    const int mode = hal_brx_datapath_tcam_resource_attribute_mode_get();
    int32_t opt_param = hal_brx_datapath_tcam_resource_attribute_opt_mode_param_get();
    const int configured_acl = hal_brx_datapath_tcam_resource_attribute_max_acl_get();
    const int configured_ipmc = hal_brx_datapath_tcam_resource_attribute_max_ipmc_get();
    // Only the absent marker selects dynamic mode; any other configured mode is passed on as it
    // is.
    int32_t opt_mode = mode == HAL_BRX_TCAM_MODE_ABSENT ? HAL_BRX_TCAM_MODE_DYNAMIC : mode;
    // Zero means not configured, so a maximum of 0 cannot be requested this way. A configured IPMC
    // maximum wins even when hal_ipmc_enable is off, since that flag only picks the default.
    if (configured_acl)
        acl_max = configured_acl;
    if (configured_ipmc)
        ipmc_max = configured_ipmc;
    // Divided after the override, so defaults and configured values scale alike; the ACL maximum
    // is not scaled. With a divisor of 4, the defaults become 250 IPMC and 500 ACL.
    ipmc_max /= static_cast<int32_t>(div_by);
    // A warm start drops the configured mode and parameter but keeps the two maxima computed
    // above.
    if (warm_sdk_mode()) {
        opt_mode = HAL_BRX_TCAM_MODE_DISABLED;
        opt_param = 0;
    }
    hal_brx::sdk_tcam_partition_set(cfg, opt_mode, opt_param, acl_max, ipmc_max);
    return 1;
}

// Applies the KVD profile and carries its published limits into the SDK block. The KVD profile
// back end must have been initialised, since hal_brx_kvd_profile_config needs its table of rows.
uint8_t hal_brx_later_chip_forwarding_profile_config(hal_brx_backend *handle, const hal_brx_later_chip *)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_RESILIENT_ECMP_SIZES, kResilientEcmpSizeMask);
    // Must come before the limits are read, because configuring the profile is what publishes
    // them. On failure the limit fields below are left unwritten.
    if (hal_brx_kvd_profile_config(handle) != 1) {
        HAL_BRX_ERR("ERR Failed to configure kvd profile");
        return 0;
    }
    const hal_brx_rm_limit *limits = hal_brx_rm_limits_get(handle);
    // A missing table or an invalid entry gives 0, so an unpublished limit ends up as a stored
    // maximum of 0.
    auto limit = [limits](uint32_t index) -> uint64_t {
        return limits && limits[index].valid ? limits[index].value : 0;
    };
    // Divides in 64 bits first and narrows afterwards, so only the quotient has to fit in 32 bits:
    // a limit of 100000 with a divisor of 4 is stored as 25000.
    auto divided = [&limit](uint32_t index) { return static_cast<uint32_t>(limit(index) / div_by); };
    // The neighbour minimum and maximum get the same value, here and for IPv6 below.
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV4_NEIGH_MIN, divided(HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV4_NEIGH_MAX, divided(HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV6_NEIGH_MIN, divided(HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV6_NEIGH_MAX, divided(HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX, divided(HAL_BRX_RM_LIMIT_IPV4_ROUTES));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX, divided(HAL_BRX_RM_LIMIT_IPV6_ROUTES));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1792, 0);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_2324, 4096);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_ECMP_MAX, divided(HAL_BRX_RM_LIMIT_ECMP));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_FDB_MAX, divided(HAL_BRX_RM_LIMIT_FDB));
    // The TCAM step wrote this same offset earlier. In bring-up order this value, taken from the
    // KVD limit, is the one that remains.
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPMC_MAX, divided(HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES));
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_MPLS_ENTRIES, divided(HAL_BRX_RM_LIMIT_MPLS_LABELS));
    // Logs the limits before division, so with a divisor above 1 these figures are larger than
    // those stored in the block.
    HAL_BRX_INFO("fdb %zd, ip routes %zd/%zd ip neighbors %zd/%zd ecmp %zd acls %zd ipv4 mc routes %zd",
                 static_cast<ssize_t>(limit(HAL_BRX_RM_LIMIT_FDB)),
                 static_cast<ssize_t>(limit(HAL_BRX_RM_LIMIT_IPV4_ROUTES)),
                 static_cast<ssize_t>(limit(HAL_BRX_RM_LIMIT_IPV6_ROUTES)),
                 static_cast<ssize_t>(limit(HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS)),
                 static_cast<ssize_t>(limit(HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS)),
                 static_cast<ssize_t>(limit(HAL_BRX_RM_LIMIT_ECMP)),
                 static_cast<ssize_t>(limit(HAL_BRX_RM_LIMIT_ACLS)),
                 static_cast<ssize_t>(limit(HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES)));
    return 1;
}

uint8_t hal_brx_later_chip_hash_config(hal_brx_backend *handle, const hal_brx_later_chip *)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    hal_brx::sdk_hash_set(cfg);
    return 1;
}

// Copies the chip's constants unscaled, without div_by. It returns nothing: with no datapath data
// it logs the chip's own message and leaves, and bring-up still succeeds.
void hal_brx_later_chip_buffer_limits_init(hal_brx_backend *handle, const hal_brx_later_chip *chip)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(handle);
    if (!data) {
        HAL_BRX_ERR("%s", chip->no_datapath_data_msg);
        return;
    }
    data->cell_size = chip->buffer.cell_size;
    data->buffer_size = chip->buffer.total_buffer_size;
    data->descriptor_count = chip->buffer.total_descriptors;
    data->max_headroom_cells = chip->buffer.max_port_headroom;
}

// Runs the steps of one chip in a fixed order. A return of 0 leaves the block partly filled,
// because completed steps are not rolled back.
uint8_t hal_brx_later_chip_init(hal_brx_backend *handle, const hal_brx_later_chip *chip)
{
    // Comes first because later steps read the default resource table. It takes effect even if the
    // configuration block turns out to be missing.
    hal_brx_sdk_resource_tables_set(chip->table);

    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_UNCREATED_VRS, 2);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_ASYNC_MODE, hal_brx_plat_async_mode_enabled() ? 1u : 0u);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_2016, 37);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_2020, 0);
    // Samples the current platform state; the block does not follow later changes.
    put<uint8_t>(cfg, HAL_BRX_SDK_CFG_UNREG_MC_INIT, hal_brx_plat_unreg_mc_is_init());

    if (!hal_brx_later_chip_default_chip_config(handle, chip)) {
        HAL_BRX_ERR("ERR Failed to setup default chip config for %s", chip->name);
        return 0;
    }
    if (!hal_brx_later_chip_profiles_setup(handle, chip)) {
        HAL_BRX_ERR("ERR Failed to setup profiles for %s", chip->name);
        return 0;
    }
    hal_brx_host_ifc_rdq_init(handle, cfg);
    const struct hal_brx_sdk_init_params *params = hal_brx_read_sdk_init_params(chip->init_params);
    // A failure here is logged but does not end bring-up, unlike in the steps around it. The
    // step's only failure is a missing configuration block, which was already checked above for
    // the same handle.
    if (hal_brx_corvane_sdk_default_config(handle, params) != 1)
        HAL_BRX_ERR("ERR Failed to setup default SDK config for %s", chip->name);
    if (!hal_brx_later_chip_default_tcam_config(handle, chip)) {
        HAL_BRX_ERR("ERR Failed to setup tcam default config");
        return 0;
    }
    if (!hal_brx_corvane_sdk_default_port_config(handle)) {
        HAL_BRX_ERR("ERR Failed to setup default SDK port config for %s", chip->name);
        return 0;
    }
    // Has to stay after the TCAM step, since both write the IPMC maximum and the KVD-based value
    // is meant to be last in this order.
    if (!hal_brx_later_chip_forwarding_profile_config(handle, chip)) {
        HAL_BRX_ERR("ERR Failed to setup forwarding profile for %s", chip->name);
        return 0;
    }
    if (!hal_brx_later_chip_hash_config(handle, chip)) {
        HAL_BRX_ERR("ERR Failed to setup hash config for %s", chip->name);
        return 0;
    }
    // Runs only after all checked steps have succeeded, so a failed bring-up leaves the datapath's
    // limits untouched.
    hal_brx_later_chip_buffer_limits_init(handle, chip);
    return 1;
}

} // extern "C"
