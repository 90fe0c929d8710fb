// SDK bring-up of the first-generation chip (corvane, and its revision
// corvane_a1): the resource tables, the profiles, the TCAM partition from
// the named TCAM profile, the KVD partition sizes and forwarding maxima from
// the chip's own table per forwarding profile, the hash and buffer limits.
// The default-config and port-default steps are the later chips' own.
#include "hal_brx_corvane.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kq_api_chip.h>
#include <kq_rm.h>

#include "core/hal_brx.h"
#include "host_ifc/hal_brx_host_ifc_health.h"
#include "datapath/hal_brx_datapath.h"
#include "datapath/hal_brx_datapath_init_params.h"
#include "core/hal_brx_later_chip_sdk.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_sdk_resource_tables.h"

namespace {

using hal_brx::profile_put;

// ---- the resource tables ----------------------------------------------------

// Offsets of this chip's table fields that the bring-up reads back.
constexpr size_t kRmChipPortCount = 280;
// The table holds 258048 here. The forwarding step subtracts the linear partition from it to size
// the single-hash partition.
constexpr size_t kRmKvdTotal = 508;

// One write into the resource table. Widths 1, 2 and 4 take value; width 8 takes the bits of real
// and ignores value, which is why those rows pass 0 for it.
struct Field {
    uint16_t offset;
    uint8_t width;  // bytes: 1, 2, 4 or 8 (8: a double)
    uint32_t value;
    double real = 0.0;
};

// The chip's fields that the library reads back or that repeat other
// constants of the bring-up; the other limits of the SDK's tables stay 0.
constexpr std::array kRmFields{
    Field{0, 4, 95},        Field{4, 4, 31},       Field{16, 4, 20},      Field{44, 4, 255},
    Field{96, 4, 1000},     Field{100, 4, 1001},   Field{140, 4, 255},    Field{148, 4, 64},
    Field{152, 4, 4096},    Field{168, 4, 258048}, Field{176, 4, 512},    Field{180, 4, 8},
    Field{280, 4, 64},      Field{304, 4, 64},     Field{328, 4, 64},     Field{332, 4, 32},
    Field{340, 4, 2},       Field{344, 4, 32},     Field{348, 4, 4088},   Field{356, 4, 19454},
    Field{416, 8, 0, 63.703125}, Field{424, 8, 0, 127.828125}, Field{508, 4, 258048},
    Field{528, 8, 0, 0.9},  Field{584, 4, 14024704}, Field{588, 4, 81920}, Field{608, 4, 14024704},
    Field{612, 4, 14024704}, Field{616, 4, 14024704}, Field{628, 4, 81920}, Field{632, 4, 81920},
    Field{1760, 4, 96},     Field{4184, 4, 16384},
};

using Image = std::array<uint8_t, RM_RESOURCES_SIZE>;

// Runs at compile time, so a row whose offset lies outside the image stops the build instead of
// corrupting memory during bring-up.
consteval Image rm_image()
{
    Image image{};
    for (const Field &f : kRmFields) {
        // The cast turns a double into its 64 raw bits, so the byte loop below handles both kinds
        // of field alike.
        const uint64_t v = f.width == 8 ? std::bit_cast<uint64_t>(f.real) : f.value;
        // Stores the low byte first: 258048 is 0x3F000, so offset 168 receives 00, F0, 03, 00.
        for (uint8_t i = 0; i < f.width; ++i)
            image[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    return image;
}

constexpr Image kRmImage = rm_image();
// A row of kRmFields that puts a nonzero value into this byte breaks the build here.
static_assert(kRmImage[HAL_BRX_RM_DIVIDED_BYTE] == 0, "byte 468 stays unwritten");

// The memset also clears whatever the structure has beyond the image, so nothing from an earlier
// fill survives.
void rm_table_fill(rm_resources_t *table)
{
    std::memset(table, 0, sizeof(*table));
    std::memcpy(table->bytes, kRmImage.data(), RM_RESOURCES_SIZE);
}

// Reads the default copy, not rm_resource_global, so later changes to the current table do not
// show here. hal_brx_corvane_init must have filled the table first.
uint32_t rm_default(size_t offset)
{
    return rm_resources_u32_get(&rm_resource_global_default, offset);
}

// ---- the profiles -----------------------------------------------------------

// One Ethernet partition with 37 receive queues, the management queue 33
// apart.
constexpr hal_brx_pci_profile corvane_pci_profile()
{
    // Value initialisation zeroes the profile, so each byte not set below is 0.
    hal_brx_pci_profile p{};
    p.bytes[0] = 3;
    constexpr uint8_t kHead[] = {2, 1, 2, 2, 2, 3, 2, 4, 2, 5, 1, 6, 1, 6, 1};
    for (size_t i = 0; i < sizeof kHead; ++i)
        p.bytes[5 + i] = kHead[i];
    p.bytes[280] = 2;
    p.bytes[322] = 37;  // receive queues of partition 0
    // The 35 bytes from 331 to 365 receive queue numbers 1 to 36 without 33: byte 362 holds 32 and
    // byte 363 already holds 34, because the loop steps over the management queue.
    uint8_t rdq = 1;
    for (size_t off = 331; off <= 365; ++off, ++rdq) {
        if (rdq == 33)
            ++rdq;
        p.bytes[off] = rdq;
    }
    p.bytes[786] = 33;  // management receive queue
    // Each queue has an 8-byte record, so queue 0 starts at 788 and queue 36 at 1076. Queue 33
    // gets the same settings as the others, and the last two bytes of a record stay 0.
    for (size_t r = 0; r < 37; ++r) {
        const size_t off = 788 + 8 * r;
        profile_put(p.bytes, off, 2, 1024);      // entries
        profile_put(p.bytes, off + 2, 2, 10240); // entry size
        profile_put(p.bytes, off + 4, 2, 10);    // weight
    }
    p.bytes[1244] = 2;
    p.bytes[1245] = 1;
    return p;
}

// The single-partition Ethernet device profile; corvane_a1 reports the
// corvane chip type in it too.
constexpr hal_brx_device_profile corvane_device_profile()
{
    hal_brx_device_profile p{};
    p.bytes[42] = 4;
    p.bytes[66] = 1;
    p.bytes[70] = 2;
    p.bytes[73] = 0xC0;
    p.bytes[76] = 1;
    p.bytes[80] = 2;  // partition 0: Ethernet
    // The offsets advance by 12 from 88 to 160 and then jump to 184; byte 172 stays 0.
    for (size_t off : {88, 100, 112, 124, 136, 148, 160, 184})
        p.bytes[off] = 1;
    p.bytes[280] = KQ_CHIP_TYPE_CORVANE;
    return p;
}

// Both profiles are built at compile time, so the setup steps only copy finished bytes.
constexpr hal_brx_pci_profile kPciProfile = corvane_pci_profile();
constexpr hal_brx_device_profile kDeviceProfile = corvane_device_profile();

// ---- constants of the SDK block ---------------------------------------------

constexpr uint32_t kFeatureMaskProfile = 1839;
// Each size is a power of two and is its own bit, so the mask is the plain sum: 64 + 512 + 1024 +
// 2048 + 4096 = 7744.
constexpr uint32_t kResilientEcmpSizeMask = 7744;  // 64, 512, 1024, 2048, 4096
constexpr uint32_t kKvdSpareBlocks = 4480;
constexpr uint32_t kSimulatorKvdSingle = 229376;
constexpr uint32_t kVlanEntries = 4096;
constexpr double kKvdHashFill = 0.8925;  // usable share of a hash partition
// 96, 14024704 and 81920 also stand in kRmFields, at offsets 1760, 584 and 588. They are not read
// from there, so a change in one place does not reach the other.
constexpr hal_brx_datapath_buffer_limits kBuffer{96, 14024704, 5141, 81920};

// Callers name T explicitly because the offset does not carry the field's width; a bare literal 0
// would otherwise be written as an int.
template <class T>
void put(hal_brx_platform_sdk_config *cfg, size_t offset, T value)
{
    hal_brx::sdk_cfg_set<T>(cfg, offset, value);
}

// A TCAM profile number the datapath's reader cannot give: debug capture,
// then abort.
[[noreturn]] void broken_tcam_profile()
{
    // The capture has to come first, since abort ends the process and nothing after it runs.
    hal_debug_capture("/var/log/", "hal_debug_dump");
    HAL_BRX_CRIT("CRIT assertion failed: tcam profile <= 6 at %s:%d", __FILE__, __LINE__);
    std::abort();
}

// ---- TCAM profiles ----------------------------------------------------------

struct TcamRow {
    // The first two maxima apply while IP multicast is on, the third while it is off. Profile 3
    // gives ACL 1750 and multicast 450 when on, and ACL 2000 and multicast 0 when off.
    int32_t acl_ipmc_on, ipmc_on, acl_ipmc_off, param;
};

// By TCAM profile number (0 none, 1 disabled, 2 ipmc-heavy, 3 acl-heavy,
// 4 performant, 5 ipmc-max, 6 ip-acl-heavy); the IP multicast maximum is 0
// whenever IP multicast is off.
constexpr std::array<TcamRow, 7> kTcamRows{{
    {500, 1000, 500, 3},
    {500, 1000, 500, 3},
    {750, 8500, 2000, 4},
    {1750, 450, 2000, 4},
    {450, 450, 900, 2},
    {1000, 13000, 4500, 5},
    {4500, 200, 4500, 5},
}};

// ---- forwarding profiles ----------------------------------------------------

struct FwdRow {
    // The number is matched by value, not by position, so the rows may have gaps: 1, 11 and 15 to
    // 17 are absent and fall back to the default row.
    uint32_t profile;
    uint32_t v4_routes, v6_routes, v4_neigh, v6_neigh, mac, kvd_linear, mpls;
};

// The default row first; profile numbers not listed take it.
constexpr std::array kFwdRows{
    FwdRow{0, 65536, 22528, 32768, 8192, 40960, 16384, 0},
    FwdRow{2, 8192, 8192, 49152, 18432, 90112, 16384, 0},       // l2-heavy
    FwdRow{3, 4096, 2048, 4096, 2048, 180224, 16384, 0},        // l2-heavy-1
    FwdRow{4, 8192, 4096, 88064, 4096, 88064, 16384, 0},        // l2-heavy-2
    FwdRow{5, 25600, 14336, 87040, 76800, 112640, 16384, 0},    // l2-heavy-3
    FwdRow{6, 81920, 16384, 8192, 16384, 8192, 16384, 0},       // v4-lpm-heavy
    FwdRow{7, 180224, 2048, 6144, 2048, 6144, 16384, 0},        // v4-lpm-heavy-1
    FwdRow{8, 8192, 32768, 8192, 36864, 27648, 16384, 0},       // v6-lpm-heavy
    FwdRow{9, 107520, 143360, 4096, 4096, 5120, 16384, 0},      // v6-lpm-heavy-1
    FwdRow{10, 90112, 2048, 8192, 2048, 8192, 106496, 0},       // tesk-v4-lpm-heavy
    FwdRow{12, 61440, 61440, 4096, 3072, 6144, 16384, 0},       // lpm-balanced
    FwdRow{13, 8192, 1024, 8192, 1024, 20480, 192512, 0},       // tesk-custom1
    FwdRow{14, 65536, 16384, 16384, 8192, 2048, 112640, 0},     // tesk-custom2
    FwdRow{18, 65536, 16384, 8192, 8192, 8192, 106496, 4096},   // mpls
    FwdRow{19, 53248, 4096, 32768, 4096, 20480, 102400, 0},     // ecmp-nh-heavy
};

// The fallback is index 0, so the default row must stay first. The reference points into a
// constant table and stays valid for the whole run.
const FwdRow &fwd_row(uint32_t profile)
{
    for (const FwdRow &row : kFwdRows)
        if (row.profile == profile && profile != 0)
            return row;
    return kFwdRows[0];
}

// Profiles whose IPv4 neighbours have no minimum reserved in the SDK.
bool skips_v4_neigh_min(uint32_t profile)
{
    // This only decides whether a skip flag is set; the minimum itself is written for these
    // profiles too.
    return profile == 8 || profile == 12;
}

// IPv6 entries count double, and the result is raised for the fill share and rounded up to a
// multiple of 128. Default row: (22528 + 8192) * 2 = 61440, divided by 0.8925 gives 68840, rounded
// up to 68864. Profile 7 needs only 9178 and gets the floor of 32768, itself a multiple of 128.
uint32_t kvd_double_size(const FwdRow &row)
{
    const uint32_t entries = (row.v6_routes + row.v6_neigh) * 2;
    uint32_t size = static_cast<uint32_t>(static_cast<double>(entries) / kKvdHashFill);
    if (size <= 32767)
        return 32768;
    if (size % 128)
        size += 128 - size % 128;
    return size;
}

} // namespace

extern "C" {

uint64_t hal_brx_kqd_reserved_kvd_size_get(void)
{
    // Widening one factor before the multiplication keeps the product from wrapping at 32 bits. An
    // RPF product of 4096 plus the 4480 spare blocks gives 8576.
    const uint64_t rpf = static_cast<uint64_t>(rm_resources_u32_get(&rm_resource_global, RM_RESOURCE_KVD_RPF_BLOCKS_OFFSET)) *
                         rm_resources_u32_get(&rm_resource_global, RM_RESOURCE_KVD_RPF_FACTOR_OFFSET);
    const uint64_t spare = kKvdSpareBlocks;
    HAL_BRX_INFO("KVD reserved sizes rpf %zu, spare blocks %zu", static_cast<size_t>(rpf), static_cast<size_t>(spare));
    return rpf + spare;
}

uint8_t hal_brx_corvane_sdk_default_chip_config(hal_brx_backend *handle)
{
    hal_brx_platform_config *plat = hal_brx_platform_config_get(handle);
    if (!plat)
        return 0;
    // Takes 64 from the default table, so the table must be filled before this step.
    plat->chip_port_count = static_cast<uint16_t>(rm_default(kRmChipPortCount));
    return 1;
}

uint8_t hal_brx_corvane_sdk_pci_profile_setup(hal_brx_backend *handle)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_BOOT_MODE, sdk_mode);
    // The mask stays 0 until the profile has been copied in; the last put then gives it its real
    // value.
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_FEATURE_MASK, 0);
    hal_brx::sdk_require_one_ethernet_device(handle, true);
    // Replaces the whole profile area, so code that adjusts single profile bytes has to run after
    // this step.
    std::memcpy(cfg->bytes + HAL_BRX_SDK_CFG_PCI_PROFILE, kPciProfile.bytes, HAL_BRX_PCI_PROFILE_SIZE);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_FEATURE_MASK, kFeatureMaskProfile);
    return 1;
}

uint8_t hal_brx_corvane_sdk_device_profile_setup(hal_brx_backend *handle)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    hal_brx::sdk_require_one_ethernet_device(handle, true);
    std::memcpy(cfg->bytes + HAL_BRX_SDK_CFG_DEVICE_PROFILE, kDeviceProfile.bytes, HAL_BRX_DEVICE_PROFILE_SIZE);
    return 1;
}

// Nothing is rolled back: if the device step fails, the PCI profile and the feature mask are
// already written.
uint8_t hal_brx_corvane_sdk_profiles_setup(hal_brx_backend *handle)
{
    if (!hal_brx_corvane_sdk_pci_profile_setup(handle)) {
        HAL_BRX_ERR("ERR Failed to setup corvane PCI profile");
        return 0;
    }
    if (!hal_brx_corvane_sdk_device_profile_setup(handle)) {
        HAL_BRX_ERR("ERR Failed to setup corvane device profile");
        return 0;
    }
    return 1;
}

uint8_t hal_brx_corvane_sdk_default_tcam_config(hal_brx_backend *handle)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    hal_brx::sdk_tcam_common_set(cfg);

    const int profile = hal_brx_datapath_tcam_resource_attribute_profile_get();
    HAL_BRX_INFO("TCAM PROFILE : %d", profile);
    // Checks both ends before the number is used as an index. The handler does not return, so no
    // failure value is needed here.
    if (profile < 0 || static_cast<size_t>(profile) >= kTcamRows.size())
        broken_tcam_profile();
    const TcamRow &row = kTcamRows[static_cast<size_t>(profile)];
    const bool ipmc = hal_ipmc_enable != 0;
    int32_t acl_max = ipmc ? row.acl_ipmc_on : row.acl_ipmc_off;
    int32_t ipmc_max = ipmc ? row.ipmc_on : 0;
    int32_t opt_mode = HAL_BRX_TCAM_MODE_STATIC;
    int32_t opt_param = row.param;

    // Only a disabled profile leaves the partition to the file's own keys.
    if (profile == HAL_BRX_TCAM_PROFILE_DISABLED) {
        const int mode = hal_brx_datapath_tcam_resource_attribute_mode_get();
        // An absent mode key keeps the static mode chosen above.
        if (mode != HAL_BRX_TCAM_MODE_ABSENT)
            opt_mode = mode;
        opt_param = hal_brx_datapath_tcam_resource_attribute_opt_mode_param_get();
        // A configured 0 counts as not set and keeps the maximum from the row; the multicast key
        // below works the same way.
        if (const int configured = hal_brx_datapath_tcam_resource_attribute_max_acl_get())
            acl_max = configured;
        if (const int configured = hal_brx_datapath_tcam_resource_attribute_max_ipmc_get())
            ipmc_max = configured;
    }
    // Only the multicast maximum is scaled, by integer division: 1000 with a div_by of 4 becomes
    // 250, while the ACL maximum stays as it is. div_by must not be 0.
    ipmc_max /= static_cast<int32_t>(div_by);
    // Comes after the profile and the configured keys so that warm mode overrides both. The two
    // maxima are still passed on.
    if (hal_brx::sdk_warm_mode()) {
        opt_mode = HAL_BRX_TCAM_MODE_DISABLED;
        opt_param = 0;
    }
    hal_brx::sdk_tcam_partition_set(cfg, opt_mode, opt_param, acl_max, ipmc_max);
    return 1;
}

// Picks the profile's row, derives the three KVD partition sizes from it, then writes the table
// limits scaled by div_by. The partition sizes themselves are not scaled.
uint8_t hal_brx_corvane_sdk_forwarding_profile_config(hal_brx_backend *handle)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_RESILIENT_ECMP_SIZES, kResilientEcmpSizeMask);

    const uint32_t profile = hal_datapath_forwarding_profile_get();
    const FwdRow &row = fwd_row(profile);
    if (profile == 13)
        HAL_BRX_INFO("Custom profile1 configured v4(%d, %d), v6(%d, %d), mac %d kvd %d", row.v4_routes, row.v4_neigh,
                     row.v6_routes, row.v6_neigh, row.mac, row.kvd_linear);
    else if (profile == 14)
        HAL_BRX_INFO("Custom profile2 configured v4(%d, %d), v6(%d, %d), mac %d kvd %d", row.v4_routes, row.v4_neigh,
                     row.v6_routes, row.v6_neigh, row.mac, row.kvd_linear);

    const uint32_t total = rm_default(kRmKvdTotal);
    const uint32_t kvd_double = kvd_double_size(row);
    // Every current row has at least 16384, so this floor matters only for a smaller row added
    // later.
    const uint32_t kvd_linear = row.kvd_linear <= 8319 ? 8320 : row.kvd_linear;
    // Default row: 258048 - 16384 = 241664. Profile 13 leaves 258048 - 192512 = 65536, exactly the
    // floor. The subtraction is unsigned, so a row's linear size must stay below the total.
    uint32_t kvd_single = total - kvd_linear;
    if (kvd_single <= 65535)
        kvd_single = 65536;
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_KVD_DOUBLE, kvd_double);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_KVD_LINEAR, kvd_linear);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_KVD_SINGLE, kvd_single);
    HAL_BRX_INFO("Total KVD %d KVD SIZE DOUBLE %d, LINEAR %d, SINGLE %d", total, kvd_double, kvd_linear, kvd_single);

    // Checks whether the single-hash users fit at the usable fill; a shortfall only warns. Default
    // row: 143360 entries need about 160627 of 241664. Profile 5: 229376 entries need about
    // 257004, which is more than 241664, so it warns.
    const uint32_t single_entries = row.v4_routes + row.v4_neigh + row.mac + kVlanEntries;
    if (static_cast<double>(single_entries) / kKvdHashFill > static_cast<double>(kvd_single))
        HAL_BRX_WARN("WARN KVD single size %d: IPv4 route %d + IPv4 neigh %d + MAC %d = %d + vlan_max = %d", kvd_single,
                     row.v4_routes, row.v4_neigh, row.mac, kVlanEntries, single_entries);
    // The simulator has a fixed single-hash partition.
    if (brx_pemsa) {
        // Overwrites the size stored above, so the log and the warning before it still speak of
        // the computed size.
        kvd_single = kSimulatorKvdSingle;
        put<uint32_t>(cfg, HAL_BRX_SDK_CFG_KVD_SINGLE, kvd_single);
    }

    // Linear space left after the reserved entries: with 8576 reserved, the default row leaves
    // 16384 - 8576 = 7808. The reserved size must not exceed the row's linear size, or the
    // unsigned result wraps.
    const uint32_t ecmp = static_cast<uint32_t>(row.kvd_linear - hal_brx_kqd_reserved_kvd_size_get());
    // Minimum and maximum receive the same number, for IPv4 and IPv6 alike.
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV4_NEIGH_MIN, row.v4_neigh / div_by);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV4_NEIGH_MAX, row.v4_neigh / div_by);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV6_NEIGH_MIN, row.v6_neigh / div_by);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV6_NEIGH_MAX, row.v6_neigh / div_by);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX, row.v4_routes / div_by);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX, row.v6_routes / div_by);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_ECMP_MAX, ecmp / div_by);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_FDB_MAX, row.mac / div_by);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_MPLS_ENTRIES, row.mpls / div_by);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1792, 0);
    // The flag is only ever set here, not cleared, while the IPv6 flag below is set for every
    // profile.
    if (skips_v4_neigh_min(profile))
        put<uint8_t>(cfg, HAL_BRX_SDK_CFG_SKIP_V4_NEIGH_MIN, 1);
    put<uint8_t>(cfg, HAL_BRX_SDK_CFG_SKIP_V6_NEIGH_MIN, 1);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_2324, hal_brx::sdk_warm_mode() ? 1024u : 4096u);
    // Prints the limits before division by div_by, so with a div_by of 2 the configuration holds
    // half of what the log shows.
    HAL_BRX_INFO("PROFILE: V4RouteMax %d, V6RouteMax %d, V4NeighMax %d, V6NeighMax %d, MacMax %d, EcmpMax %d "
                 "skip_sdk_v4_min %d, skip_sdk_v6_min %d",
                 row.v4_routes, row.v6_routes, row.v4_neigh, row.v6_neigh, row.mac, ecmp,
                 cfg->bytes[HAL_BRX_SDK_CFG_SKIP_V4_NEIGH_MIN], cfg->bytes[HAL_BRX_SDK_CFG_SKIP_V6_NEIGH_MIN]);
    return 1;
}

uint8_t hal_brx_corvane_sdk_hash_config(hal_brx_backend *handle)
{
    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    hal_brx::sdk_hash_set(cfg);
    return 1;
}

// Has no result: without the datapath module data it logs, leaves the limits untouched, and
// bring-up carries on.
void hal_brx_corvane_sdk_buffer_limits_init(hal_brx_backend *handle)
{
    hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(handle);
    if (!data) {
        HAL_BRX_ERR("ERR buffer limits init datapath module data NULL");
        return;
    }
    data->cell_size = kBuffer.cell_size;
    data->buffer_size = kBuffer.total_buffer_size;
    data->descriptor_count = kBuffer.total_descriptors;
    data->max_headroom_cells = kBuffer.max_port_headroom;
}

// Runs the bring-up steps in a fixed order on one shared SDK configuration. A step that returns 0
// ends the sequence, and what earlier steps wrote stays in place.
uint8_t hal_brx_corvane_init(hal_brx_backend *handle)
{
    // Both tables come first because later steps read them: the port count and KVD total from the
    // default copy, the reserved KVD size from the current one.
    rm_table_fill(&rm_resource_global);
    rm_table_fill(&rm_resource_global_default);

    hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
    if (!cfg)
        return 0;
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_UNCREATED_VRS, 1);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_ASYNC_MODE, hal_brx_plat_async_mode_enabled() ? 1u : 0u);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_2016, 37);
    put<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_2020, 0);
    put<uint8_t>(cfg, HAL_BRX_SDK_CFG_UNREG_MC_INIT, hal_brx_plat_unreg_mc_is_init());

    if (!hal_brx_corvane_sdk_default_chip_config(handle)) {
        HAL_BRX_ERR("ERR Failed to setup default chip config for corvane");
        return 0;
    }
    if (!hal_brx_corvane_sdk_profiles_setup(handle)) {
        HAL_BRX_ERR("ERR Failed to setup profiles for corvane");
        return 0;
    }
    // Follows the profile setup, whose copies would overwrite anything written earlier to the
    // profile areas of cfg.
    hal_brx_host_ifc_rdq_init(handle, cfg);
    const struct hal_brx_sdk_init_params *params = hal_brx_read_sdk_init_params(&corvane1_init_param_info);
    // A failure here is logged and bring-up goes on, unlike the steps around it, which return 0.
    if (hal_brx_corvane_sdk_default_config(handle, params) != 1)
        HAL_BRX_ERR("ERR Failed to setup default SDK config for corvane");
    if (!hal_brx_corvane_sdk_default_tcam_config(handle)) {
        HAL_BRX_ERR("ERR Failed to setup tcam default config");
        return 0;
    }
    if (!hal_brx_corvane_sdk_default_port_config(handle)) {
        HAL_BRX_ERR("ERR Failed to setup default SDK port config for corvane");
        return 0;
    }
    if (!hal_brx_corvane_sdk_forwarding_profile_config(handle)) {
        HAL_BRX_ERR("ERR Failed to setup forwarding profile for corvane");
        return 0;
    }
    if (!hal_brx_corvane_sdk_hash_config(handle)) {
        HAL_BRX_ERR("ERR Failed to setup hash config for corvane");
        return 0;
    }
    hal_brx_corvane_sdk_buffer_limits_init(handle);
    return 1;
}

} // extern "C"
