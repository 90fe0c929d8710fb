// What the first-generation chips hand the SDK: the KVD partition and
// forwarding maxima per forwarding profile, the resource tables and fixed
// fields, and the TCAM partition per TCAM profile.
#include <cstring>
#include <filesystem>
#include <string>

#include <hal_core.h>
#include <kq_rm.h>

#include "corvane/hal_brx_corvane.h"
#include "firstgen_fixture.h"
#include "core/hal_brx.h"
#include "datapath/hal_brx_datapath.h"
#include "datapath/hal_brx_datapath_init_params.h"
#include "core/hal_brx_platform.h"
#include "port/hal_brx_ptp.h"
#include "core/hal_brx_start_mode.h"

namespace firstgen {
namespace {

// Drives the switch bring-up with one input per row and compares what reached the SDK, byte offset
// by byte offset, with literal figures. Settings, flags and configuration files are put in place
// before the bring-up, because its steps read them; the tests then read the block handed to the
// SDK and the log. The warm and TCAM tests also run a single step again by hand and read the
// backend's own block, which that step rewrites. This row type holds the inputs and results for
// one forwarding profile.
struct fwd_case {
    const char *name;
    uint32_t profile;
    int pemsa;
    // In the table single is the total of 258048 less linear, and ecmp is linear less the reserved
    // 4096 and 4480. For custom1, 258048 - 192512 = 65536 and 192512 - 8576 = 183936. Only the
    // simulator row departs from this, with a smaller single size.
    uint32_t kvd_double, kvd_linear, kvd_single, ecmp;
    // Each neighbour figure is expected as both the minimum and the maximum, so one column serves
    // two fields of the block.
    uint32_t v4_routes, v6_routes, v4_neigh, v6_neigh, mac, mpls;
    // Not derived from the neighbour count: custom1 and v6_lpm_heavy both have 8192 IPv4
    // neighbours, yet only the latter sets the flag.
    uint8_t skip_v4;
    const char *extra_line;  // a line the profile logs besides the usual ones ("" none)
};

// The names become test names, so they must be unique and hold only letters, digits and
// underscores. Profile 11 repeats the figures of profile 0 to pin the fallback. In the row with
// the warning, 25600 + 87040 + 112640 + 4096 = 229376 against a single size of 241664; the default
// row's sum is only 143360 and logs none.
const fwd_case kFwdCases[] = {
    {"default", 0, 0, 68864, 16384, 241664, 7808, 65536, 22528, 32768, 8192, 40960, 0, 0, ""},
    {"unlisted_takes_default", 11, 0, 68864, 16384, 241664, 7808, 65536, 22528, 32768, 8192, 40960, 0, 0, ""},
    {"l2_heavy_3_short_single", 5, 0, 204288, 16384, 241664, 7808, 25600, 14336, 87040, 76800, 112640, 0, 0,
     "WARN KVD single size 241664: IPv4 route 25600 + IPv4 neigh 87040 + MAC 112640 = 4096 + vlan_max = 229376"},
    {"v6_lpm_heavy", 8, 0, 156160, 16384, 241664, 7808, 8192, 32768, 8192, 36864, 27648, 0, 1, ""},
    {"lpm_balanced", 12, 0, 144640, 16384, 241664, 7808, 61440, 61440, 4096, 3072, 6144, 0, 1, ""},
    {"custom1", 13, 0, 32768, 192512, 65536, 183936, 8192, 1024, 8192, 1024, 20480, 0, 0,
     "Custom profile1 configured v4(8192, 8192), v6(1024, 1024), mac 20480 kvd 192512"},
    {"custom2", 14, 0, 55168, 112640, 145408, 104064, 65536, 16384, 16384, 8192, 2048, 0, 0,
     "Custom profile2 configured v4(65536, 16384), v6(16384, 8192), mac 2048 kvd 112640"},
    {"mpls", 18, 0, 55168, 106496, 151552, 97920, 65536, 16384, 8192, 8192, 8192, 4096, 0, ""},
    {"simulator", 0, 1, 68864, 16384, 229376, 7808, 65536, 22528, 32768, 8192, 40960, 0, 0, ""},
};

// The switch fixture is already a test class, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class forwarding_profile : public corvane_switch, public ::testing::WithParamInterface<fwd_case> {};

TEST_P(forwarding_profile, cold_start_block)
{
    const fwd_case &c = GetParam();
    // Profile and simulator flag are set ahead of the bring-up, which works out the sizes from
    // them.
    kestd_settings_set_forwarding_profile(c.profile);
    brx_pemsa = c.pemsa;
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        const block b = sdk_block();
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_KVD_DOUBLE), c.kvd_double);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_KVD_LINEAR), c.kvd_linear);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_KVD_SINGLE), c.kvd_single);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ECMP_MAX), c.ecmp);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX), c.v4_routes);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX), c.v6_routes);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV4_NEIGH_MIN), c.v4_neigh);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV4_NEIGH_MAX), c.v4_neigh);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV6_NEIGH_MIN), c.v6_neigh);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV6_NEIGH_MAX), c.v6_neigh);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_FDB_MAX), c.mac);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_MPLS_ENTRIES), c.mpls);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_SKIP_V4_NEIGH_MIN), c.skip_v4);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_SKIP_V6_NEIGH_MIN), 1);
        // Stays at 7744 in every row, although the ECMP maximum runs from 7808 to 183936, so it
        // has no column.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_RESILIENT_ECMP_SIZES), 7744u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_UNCREATED_VRS), 1u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_2324), 4096u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1792), 0u);
        // The first letter tells the two kinds of extra line apart: only the warning starts with
        // W. The custom profiles' lines start with C and must come without a warning.
        EXPECT_EQ(log_count("WARN KVD single size"), *c.extra_line == 'W' ? 1u : 0u);
        if (*c.extra_line) {
            EXPECT_TRUE(logged(c.extra_line)) << c.extra_line;
        }
        EXPECT_TRUE(logged("KVD reserved sizes rpf 4096, spare blocks 4480"));
        // The simulator row ends with 229376 in the block but logs 241664, so the logged single
        // size can't be taken from the row there.
        const std::string totals = "Total KVD 258048 KVD SIZE DOUBLE " + std::to_string(c.kvd_double) + ", LINEAR " +
                                   std::to_string(c.kvd_linear) + ", SINGLE " +
                                   std::to_string(c.pemsa ? 241664u : c.kvd_single);
        EXPECT_TRUE(logged(totals)) << totals << " (before the simulator's size)";
        // The whole line is matched, so a changed word or separator in the log breaks this too.
        // to_string promotes the 8-bit flag to int and prints a digit, not a character.
        const std::string summary = "PROFILE: V4RouteMax " + std::to_string(c.v4_routes) + ", V6RouteMax " +
                                    std::to_string(c.v6_routes) + ", V4NeighMax " + std::to_string(c.v4_neigh) +
                                    ", V6NeighMax " + std::to_string(c.v6_neigh) + ", MacMax " +
                                    std::to_string(c.mac) + ", EcmpMax " + std::to_string(c.ecmp) +
                                    " skip_sdk_v4_min " + std::to_string(c.skip_v4) + ", skip_sdk_v6_min 1";
        EXPECT_TRUE(logged(summary)) << summary;
    });
}

// Names each case after its row, so a failure shows the profile and not just an index.
INSTANTIATE_TEST_SUITE_P(corvane, forwarding_profile, ::testing::ValuesIn(kFwdCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A real warm start after a cold one: every forwarding maximum and the IP
// multicast TCAM maximum halved, the ACL maximum and the KVD sizes kept, the
// TCAM optimisation off whatever the profile says, 2324 at 1024.
TEST_F(corvane_switch, warm_start_block)
{
    // Both starts read this profile. Its cold figures are 750 ACL and 8500 multicast entries, with
    // optimisation mode 1 and parameter 4.
    file(HAL_BRX_TCAM_PROFILE_CONF, "tcam_resource/profile = ipmc-heavy\n");
    isolated([&] { ASSERT_NE(bring_up(), nullptr); });
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the test.
    std::filesystem::remove(full(HAL_BRX_BOOT_MARKER), ec);
    file(HAL_BRX_FAST_BOOT_PARAM, "1\n");
    my_mode = KESTD_MODE_WARM;
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        // Proves that the warm path was taken; every halved figure below depends on this divisor.
        ASSERT_EQ(div_by, 2u);
        const block b = sdk_block();
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_BOOT_MODE), sdk_mode);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX), 65536u / 2);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX), 22528u / 2);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV4_NEIGH_MIN), 32768u / 2);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV4_NEIGH_MAX), 32768u / 2);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV6_NEIGH_MIN), 8192u / 2);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV6_NEIGH_MAX), 8192u / 2);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_FDB_MAX), 40960u / 2);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ECMP_MAX), 7808u / 2);
        // A fixed warm figure and not a half: the cold value is 4096, and half of that would be
        // 2048.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_2324), 1024u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_KVD_DOUBLE), 68864u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_KVD_LINEAR), 16384u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_KVD_SINGLE), 241664u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ACL_MAX), 750u);
        // 8500 / 2 = 4250, while the 750 ACL entries above stay whole.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPMC_MAX), 8500u / 2);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_OPT_MODE), 2u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_OPT_PARAM), 0u);
        // A cold start gives 95 and 31 for these two bytes.
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_TCAM_BYTE_A), 100);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_TCAM_BYTE_B), 100);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_BRIDGE_MAX), 4096u) << "the first generation's warm-boot default";
        // The total of 500 is half of the cold 872 + 128 = 1000, but the 128 is whole in both, so
        // the other part isn't simply halved: 372, not 436.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_L3_PORT_RIF_MAX), 372u + 128u);
    });
}

// The same figures from the steps alone, on a profile with a skip flag.
TEST_F(corvane_switch, warm_forwarding_maxima_are_halved)
{
    kestd_settings_set_forwarding_profile(18);
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
        // The bring-up was cold, so the block holds whole figures by now. Mode and divisor must
        // change before the step runs again, or it would write the same figures once more.
        sdk_mode = 3;
        div_by = 2;
        ASSERT_EQ(hal_brx_corvane_sdk_forwarding_profile_config(handle), 1);
        auto u32 = [cfg](size_t off) { return hal_brx::sdk_cfg_get<uint32_t>(cfg, off); };
        EXPECT_EQ(u32(HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX), 65536u / 2);
        EXPECT_EQ(u32(HAL_BRX_SDK_CFG_MPLS_ENTRIES), 4096u / 2);
        // 97920 / 2 = 48960. The division comes after the maximum is derived from the linear size,
        // which itself stays at 106496.
        EXPECT_EQ(u32(HAL_BRX_SDK_CFG_ECMP_MAX), 97920u / 2);
        EXPECT_EQ(u32(HAL_BRX_SDK_CFG_WORD_2324), 1024u);
        EXPECT_EQ(u32(HAL_BRX_SDK_CFG_KVD_LINEAR), 106496u);
        EXPECT_TRUE(logged_containing("PROFILE: V4RouteMax 65536, ") && logged_containing("EcmpMax 97920 "))
            << "the summary line gives the undivided figures";
    });
}

// ---- tables and fixed fields, on both chips -----------------------------------

class first_generation : public testsupport::sim_switch, public ::testing::WithParamInterface<const char *> {};

TEST_P(first_generation, tables_profiles_and_fixed_fields)
{
    board(GetParam());
    // Set before the bring-up so that the symmetric hash field checked below has to follow the
    // setting.
    kestd_settings_set_symmetric_hash(1);
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        // The two resource tables hold the same bytes.
        EXPECT_EQ(std::memcmp(&rm_resource_global, &rm_resource_global_default, RM_RESOURCES_SIZE), 0);
        const rm_resources_t &t = rm_resource_global_default;
        EXPECT_EQ(rm_resources_u32_get(&t, 280), 64u);
        // The same 258048 that the forwarding step logs as the total KVD.
        EXPECT_EQ(rm_resources_u32_get(&t, 508), 258048u);
        EXPECT_EQ(rm_resources_u32_get(&t, 168), 258048u);
        EXPECT_EQ(rm_resources_u32_get(&t, 96), 1000u);
        EXPECT_EQ(rm_resources_u32_get(&t, 332), 32u);
        EXPECT_EQ(rm_resources_u32_get(&t, 356), 19454u);
        EXPECT_EQ(t.bytes[468], 0) << "never written";
        // The table is a plain byte array, so each double is copied out instead of read through a
        // cast pointer. Exact comparison works: the first two values are whole multiples of 1/64,
        // and 0.9 rounds to the same bits on both sides.
        for (auto [off, want] : {std::pair{416, 63.703125}, std::pair{424, 127.828125}, std::pair{528, 0.9}}) {
            double v;
            std::memcpy(&v, t.bytes + off, sizeof v);
            EXPECT_EQ(v, want) << "double at " << off;
        }

        const block b = sdk_block();
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_DEVICE_PROFILE + 280), 6) << "the corvane chip type on both chips";
        // Profile bytes 64 to 75 carry the KVD sizes the forwarding step writes.
        for (size_t off : {42u, 76u, 80u, 88u, 184u})
            EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_DEVICE_PROFILE + off), off == 42 ? 4 : off == 80 ? 2 : 1)
                << "device profile byte " << off;
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PCI_PROFILE + 322), 37);
        // Leaving 33 out of 1 to 36 makes 35 queues; the last is 36, and the zero byte after it
        // shows that the list ends here.
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PCI_PROFILE + 365), 36) << "receive queues 1 to 36 but 33";
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PCI_PROFILE + 366), 0);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_FEATURE_MASK), 1839u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_HASH_A), 0u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_HASH_B), 123u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_HASH_SEED), 0x0FDE1B98u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_HASH_SYMMETRIC), 1u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_PORTS_PER_LAG), 32u);
        // Matches the 19454 at offset 356 of the resource table.
        EXPECT_EQ(b.u16(HAL_BRX_SDK_CFG_L2MC_COUNT), 19454);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_VIRTUAL_ROUTERS), 256u);
        // One below the 1000 at offset 96 of the resource table.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_RIF_MAX_ID), 999u);
        EXPECT_EQ(b.u16(HAL_BRX_SDK_CFG_TCAM_WORD), 255);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_TCAM_BYTE_A), 95);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_TCAM_BYTE_B), 31);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_BRIDGE_MAX), 6143u) << "the first generation's cold-boot default";
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_L3_PORT_RIF_MAX), 872u + 128u);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PORT_DEFAULT_A), 6);

        EXPECT_EQ(hal_brx_platform_config_get(handle)->chip_port_count, 64);
        const hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(handle);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->cell_size, 96u);
        // 14024704 bytes are 13696 KiB, which isn't a whole number of 96-byte cells.
        EXPECT_EQ(data->buffer_size, 14024704u);
        EXPECT_EQ(data->max_headroom_cells, 5141u);
        EXPECT_EQ(data->descriptor_count, 81920u);
    });
}

INSTANTIATE_TEST_SUITE_P(chips, first_generation, ::testing::Values("corvane", "corvane_a1"));

// ---- TCAM -------------------------------------------------------------------

struct tcam_case {
    const char *name;
    const char *file;  // tcam_profile.conf
    // Goes into hal_ipmc_enable. With it off the multicast maximum is 0, and ipmc-heavy then gives
    // 2000 ACL entries in place of 750.
    int ipmc;
    // Runs the TCAM step a second time with warm settings after a cold bring-up; it isn't a full
    // warm start.
    bool warm;
    int32_t acl_max, ipmc_max, mode, param;
};

// The first row sets max_acl = 7000 and still gets performant's 900, while disabled_with_keys gets
// its own 1200 and 3000. Without a max_acl key, disabled falls back to 500. The warm row halves
// 8500 to 4250, keeps 750 and turns the optimisation off with mode 2 and parameter 0.
const tcam_case kTcamCases[] = {
    // A named profile decides alone: the explicit keys count only for "disabled".
    {"performant_ipmc_off", "tcam_resource/profile = performant\ntcam_resource/mode = dynamic\n"
                            "tcam_resource/replication = 16\ntcam_resource/max_acl = 7000\n", 0, false, 900, 0, 1, 2},
    {"disabled_without_max_acl", "tcam_resource/profile = disabled\n", 0, false, 500, 0, 1, 0},
    {"disabled_with_keys", "tcam_resource/profile = disabled\ntcam_resource/mode = dynamic\n"
                           "tcam_resource/replication = 8\ntcam_resource/max_acl = 1200\n"
                           "tcam_resource/max_ipmc = 3000\n", 1, false, 1200, 3000, 0, 2},
    {"no_file", "", 1, false, 500, 1000, 1, 3},
    {"ipmc_heavy_ipmc_on", "tcam_resource/profile = ipmc-heavy\n", 1, false, 750, 8500, 1, 4},
    {"ipmc_heavy_ipmc_off", "tcam_resource/profile = ipmc-heavy\n", 0, false, 2000, 0, 1, 4},
    {"ipmc_max_ipmc_on", "tcam_resource/profile = ipmc-max\n", 1, false, 1000, 13000, 1, 5},
    {"ipmc_heavy_warm", "tcam_resource/profile = ipmc-heavy\n", 1, true, 750, 4250, 2, 0},
};

class tcam_profile : public corvane_switch, public ::testing::WithParamInterface<tcam_case> {};

TEST_P(tcam_profile, partition_and_maxima)
{
    const tcam_case &c = GetParam();
    // The no_file row skips the write, so the bring-up finds no profile from this test and the
    // defaults of 500 and 1000 apply.
    if (*c.file)
        file(HAL_BRX_TCAM_PROFILE_CONF, c.file);
    hal_ipmc_enable = c.ipmc;
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
        if (c.warm) {
            // The warm start's figures, on the block of the cold bring-up.
            sdk_mode = 5;
            // The mode is 5 here and 3 in the forwarding test; both expect halved maxima with a
            // divisor of 2.
            div_by = 2;
            ASSERT_EQ(hal_brx_corvane_sdk_default_tcam_config(handle), 1);
            EXPECT_EQ(cfg->bytes[HAL_BRX_SDK_CFG_TCAM_BYTE_A], 100);
            EXPECT_EQ(cfg->bytes[HAL_BRX_SDK_CFG_TCAM_BYTE_B], 100);
        }
        // Reads the backend's own block, which holds the latest run of the step in both the cold
        // and the warm rows.
        auto i32 = [cfg](size_t off) { return hal_brx::sdk_cfg_get<int32_t>(cfg, off); };
        EXPECT_EQ(i32(HAL_BRX_SDK_CFG_ACL_MAX), c.acl_max);
        EXPECT_EQ(i32(HAL_BRX_SDK_CFG_IPMC_MAX), c.ipmc_max);
        EXPECT_EQ(i32(HAL_BRX_SDK_CFG_TCAM_OPT_MODE), c.mode);
        EXPECT_EQ(i32(HAL_BRX_SDK_CFG_TCAM_OPT_PARAM), c.param);
        // Stays 0 in every row, even where the file gives max_acl = 1200; that key shows up in
        // ACL_MAX alone.
        EXPECT_EQ(i32(HAL_BRX_SDK_CFG_MIN_ACL_RULES), 0);
        EXPECT_EQ(i32(HAL_BRX_SDK_CFG_MAX_ACL_RULES), 0);
        EXPECT_EQ(i32(HAL_BRX_SDK_CFG_ROUTER_INIT_PARAM), 0);
        // In the warm row the SDK got its block before the step ran again, so it still holds the
        // cold 8500 and can't match the row.
        if (!c.warm) {
            // What the SDK was given is what the step wrote.
            const block b = sdk_block();
            EXPECT_EQ(b.at<int32_t>(HAL_BRX_SDK_CFG_ACL_MAX), c.acl_max);
            EXPECT_EQ(b.at<int32_t>(HAL_BRX_SDK_CFG_IPMC_MAX), c.ipmc_max);
        }
        EXPECT_TRUE(logged_containing("TCAM PROFILE : "));
        EXPECT_TRUE(logged_containing(", MAX_ACL " + std::to_string(c.acl_max) + ", MAX_IPMC " +
                                      std::to_string(c.ipmc_max)));
    });
}

INSTANTIATE_TEST_SUITE_P(corvane, tcam_profile, ::testing::ValuesIn(kTcamCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A missing datapath record only skips the buffer limits.
TEST_F(corvane_switch, buffer_limits_without_datapath_data_are_skipped)
{
    // Lists PTP as the only module, so no datapath record exists when the step looks for it.
    modules({{"PTP", HAL_BRX_MODULE_PTP, nullptr, hal_brx_ptp_platform_module_ops_set}});
    // Called directly, without a bring-up. The step must log the error and return; a crash here
    // would end the test.
    hal_brx_corvane_sdk_buffer_limits_init(backend());
    EXPECT_TRUE(logged("ERR buffer limits init datapath module data NULL"));
}

} // namespace
} // namespace firstgen

namespace firstgen {
namespace {

using corvane_switch_death = corvane_switch;

// A platform configuration other than one Ethernet device breaks both
// profile steps: debug capture, then abort.
TEST_F(corvane_switch_death, profile_steps_need_one_ethernet_device)
{
    // The fast style forks and runs the statement straight away in the child, without starting the
    // test program again.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (auto step : {hal_brx_corvane_sdk_pci_profile_setup, hal_brx_corvane_sdk_device_profile_setup}) {
        // Cleared for each step, or the dump left by the first would satisfy the check for the
        // second.
        std::filesystem::remove(full("/var/log/hal_debug_dump.txt"));
        // The bring-up and the changed configuration live in the child only, so each step starts
        // from an untouched parent. If the bring-up gives no handle, the child doesn't die and the
        // expectation fails.
        EXPECT_DEATH(
            {
                hal_brx_backend *handle = bring_up();
                if (handle) {
                    // Changed only after the bring-up, so the wrong value meets just the step
                    // called below.
                    hal_brx_platform_config_get(handle)->profile_kind = 1;
                    // EXPECT_DEATH matches its pattern against the child's stderr, so the log has
                    // to go there before the step aborts.
                    kestd_log_set_stream(stderr);
                    step(handle);
                }
            },
            "CRIT assertion failed: profile_kind == 2");
        // Checked in the parent: memory changes die with the child, but the file it wrote remains.
        EXPECT_TRUE(exists("/var/log/hal_debug_dump.txt")) << "debug capture before the abort";
    }
}

} // namespace
} // namespace firstgen
