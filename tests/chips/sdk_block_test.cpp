// What each later chip hands the SDK at kq_api_sdk_init_set, on cold and
// warm starts, brought up through enumeration and slot 0.
#include <cstring>

#include "chips_fixture.h"
#include "datapath/hal_brx_datapath.h"
#include "core/hal_brx_kvd.h"
#include "core/hal_brx_later_chip_sdk.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_rm.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_sdk_resource_tables.h"
#include "core/hal_brx_start_mode.h"
#include "corvane2/hal_brx_corvane2.h"
#include "corvane3/hal_brx_corvane3.h"
#include "corvane4/hal_brx_corvane4.h"
#include "corvane5/hal_brx_corvane5.h"

namespace chips {
namespace {

// Expected figures for one chip. Several are the inputs of a sum and not the stored value, so read
// them together with the checks in the cold and warm tests.
struct chip_case {
    const char *board;
    uint32_t chip_type;
    // rif and vrs_word are the cold figures; a warm start halves them. The block holds rif - 1 and
    // vrs_word + 1, so corvane2's 4000 and 1999 appear as 3999 and 2000 when cold.
    uint32_t ports_per_lag, l2mc, rif, vrs_word, port_count;
    // The block stores subifs + reserved. On a cold start that sum equals rif in each row, such as
    // 3872 + 128 = 4000 for corvane2 and 3486 + 514 = 4000 for corvane5. The warm sums need not be
    // half of it: corvane4 gives 3702 + 258 = 3960, not 4000. For corvane5 reserved (514) also
    // differs from port_count (516), so neither column can stand in for the other.
    uint32_t cold_vlans, cold_subifs, warm_vlans, warm_subifs, reserved;
    hal_brx_datapath_buffer_limits buffer;
    const char *no_datapath_data_msg;
};

// The row order is part of the contract: the test parameter indexes this array and is also passed
// to hal_brx_sdk_resource_table_fill as the table number.
const chip_case kChips[] = {
    {"corvane2", 9, 64, 51198, 4000, 1999, 128, 6143, 3872, 4096, 1872, 128, {144, 34340864, 9059, 136960},
     "ERR buffer limits init datapath module data NULL"},
    {"corvane3", 11, 64, 51198, 4000, 1999, 128, 6143, 3872, 4096, 1872, 128, {144, 60817408, 6798, 204800},
     "ERR buffer limits init datapath module data NULL"},
    {"corvane4", 13, 128, 64510, 8000, 3999, 258, 6143, 7742, 4096, 3702, 258, {192, 158230118, 6592, 215000},
     "ERR buffer limits init datapath module data NULL"},
    {"corvane5", 15, 128, 33790, 4000, 1999, 516, 4190, 3486, 2095, 1446, 514, {192, 136210022, 5397, 215000},
     "ERR Failed to get mdata during buffer limit init"},
};

// An owned copy of the init block, read by byte offset in host byte order. The readers do no range
// check, so an offset and its width must stay within KQ_API_SDK_INIT_SIZE.
struct block {
    std::vector<uint8_t> bytes;
    uint32_t u32(size_t off) const
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + off, 4);
        return v;
    }
    uint16_t u16(size_t off) const
    {
        uint16_t v;
        std::memcpy(&v, bytes.data() + off, 2);
        return v;
    }
    uint8_t u8(size_t off) const { return bytes[off]; }
};

block sdk_block()
{
    block b;
    b.bytes.resize(KQ_API_SDK_INIT_SIZE);
    // EXPECT is used because a function returning a value cannot contain a fatal ASSERT. On a size
    // mismatch the test is marked failed but the block is still returned, with zeros wherever
    // nothing was copied in.
    EXPECT_EQ(kq_sim_sdk_init_block(b.bytes.data(), b.bytes.size()), size_t{KQ_API_SDK_INIT_SIZE});
    return b;
}

// The limit of an RM entry as the forwarding step reads it.
uint32_t limit(hal_brx_backend *handle, uint32_t index)
{
    // A missing limits array and an entry not marked valid both give 0. Otherwise the value is
    // divided by the current div_by, rounding down, so the same helper yields the full figure on a
    // cold start and half of it on a warm one. div_by must not be 0.
    const hal_brx_rm_limit *limits = hal_brx_rm_limits_get(handle);
    return limits && limits[index].valid ? static_cast<uint32_t>(limits[index].value / div_by) : 0;
}

// Fields every start writes the same way.
void expect_common_fields(const block &b, const chip_case &c)
{
    // In memory the tag's letters run backwards, as a 32-bit word 0x4B545830 is laid out on a
    // little-endian host. The length of 4 keeps the literal's terminator out of the comparison.
    EXPECT_EQ(std::memcmp(b.bytes.data(), "0XTK", 4), 0) << "tag KTX0, big-endian";
    // device profile
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_DEVICE_PROFILE + 42), 4);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_DEVICE_PROFILE + 76), 1u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_DEVICE_PROFILE + 80), 2u);
    // The records are 12 bytes apart, so the words checked sit at offsets 88, 100 and on to 160
    // within the profile.
    for (size_t n = 0; n < 7; ++n)
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_DEVICE_PROFILE + 88 + 12 * n), 1u) << "partition record " << n;
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_DEVICE_PROFILE + 280), c.chip_type);
    // PCI profile
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_PCI_PROFILE), 3u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_PCI_PROFILE + 280), 2u);
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PCI_PROFILE + 322), 56);
    // The list runs from 1 to 55 but leaves out 33, the value expected on its own at offset 786.
    // Entry 31 is 32, entry 32 is already 34, and entry 53 is 55.
    for (size_t i = 0; i < 54; ++i)
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PCI_PROFILE + 331 + i), i < 32 ? i + 1 : i + 2) << "receive queue list entry " << i;
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PCI_PROFILE + 786), 33);
    // Records are 8 bytes each and counted from offset 788, so record 34 starts at 1060 and record
    // 55 at 1228 within the profile. The range begins after 33, the number that the list above
    // skips.
    for (size_t r = 34; r < 56; ++r) {
        const size_t off = HAL_BRX_SDK_CFG_PCI_PROFILE + 788 + 8 * r;
        EXPECT_EQ(b.u16(off), 1024) << "record " << r;
        EXPECT_EQ(b.u16(off + 2), 10240);
        EXPECT_EQ(b.u16(off + 4), 10);
        EXPECT_EQ(b.u8(off + 6), 0);
    }
    // Record 56 spans profile offsets 1236 to 1243 and ends right before the two bytes checked
    // next.
    for (size_t off = HAL_BRX_SDK_CFG_PCI_PROFILE + 788 + 8 * 56; off < HAL_BRX_SDK_CFG_PCI_PROFILE + 1244; ++off)
        EXPECT_EQ(b.u8(off), 0) << "record 56 is empty";
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PCI_PROFILE + 1244), 2);
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PCI_PROFILE + 1245), 1);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_FEATURE_MASK), 1839u);
    // default config, port defaults, switch settings, hash
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_BYTE_1572), 3);
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_BYTE_1576), 253);
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PORT_DEFAULT_A), 6);
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_PHY_PORT_BITS), 16);
    EXPECT_EQ(b.u16(HAL_BRX_SDK_CFG_WORD_1728), 18);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_PORTS_PER_LAG), c.ports_per_lag);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1736), 510u);
    EXPECT_EQ(b.u16(HAL_BRX_SDK_CFG_WORD_1740), 1);
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_BYTE_1742), 0);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1744), 1u);
    // The field is 16 bits wide; the largest count in kChips, corvane4's 64510, still fits below
    // 65536.
    EXPECT_EQ(b.u16(HAL_BRX_SDK_CFG_L2MC_COUNT), c.l2mc);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1760), 0u);
    // The expected value is asked of the platform when the check runs, so this proves agreement
    // with the platform and not a fixed figure. The async mode check below works the same way.
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_UNREG_MC_INIT), hal_brx_plat_unreg_mc_is_init());
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1776), 1u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ROUTER_INIT_PARAM), 0u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1792), 0u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_HASH_A), 0u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_HASH_B), 123u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_HASH_SEED), 0x0FDE1B98u);
    EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_BYTE_1832), 0);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_MIN_ACL_RULES), 0u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_MAX_ACL_RULES), 0u);
    EXPECT_EQ(b.u16(HAL_BRX_SDK_CFG_TCAM_WORD), 255);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1848), 0u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_VLAN_XLATE_EN), 2u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1912), 1u);
    // This only shows that the block agrees with the global. The cold and warm tests pin sdk_mode
    // itself to 1 and 5 before calling this function.
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_BOOT_MODE), sdk_mode);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ASYNC_MODE), hal_brx_plat_async_mode_enabled());
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_2016), 37u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_2020), 0u);
    // The count and the mask move together. With IP multicast disabled, the settings test expects
    // 2 features and mask 5, so multicast is the bit worth 2.
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_FEATURE_COUNT), 3u) << "ACL, IP multicast and VXLAN";
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_FEATURES), 7u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ACL_MAX), 500u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_UNCREATED_VRS), 2u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_RESILIENT_ECMP_SIZES), 8128u);
}

// Must run with the div_by that bring-up left in place, because limit() divides by it at the time
// of the call.
void expect_forwarding_limits(const block &b, hal_brx_backend *handle)
{
    // The minimum and the maximum are both expected to equal the same limit, for IPv4 and IPv6
    // neighbours alike.
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV4_NEIGH_MIN), limit(handle, HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS));
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV4_NEIGH_MAX), limit(handle, HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS));
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV6_NEIGH_MIN), limit(handle, HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS));
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV6_NEIGH_MAX), limit(handle, HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS));
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX), limit(handle, HAL_BRX_RM_LIMIT_IPV4_ROUTES));
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX), limit(handle, HAL_BRX_RM_LIMIT_IPV6_ROUTES));
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ECMP_MAX), limit(handle, HAL_BRX_RM_LIMIT_ECMP));
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_2324), 4096u);
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_FDB_MAX), limit(handle, HAL_BRX_RM_LIMIT_FDB));
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPMC_MAX), limit(handle, HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES));
    EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_MPLS_ENTRIES), limit(handle, HAL_BRX_RM_LIMIT_MPLS_LABELS));
    // Without this, an empty limits array would let the comparisons pass as 0 against 0, since
    // limit() returns 0 for entries that are not there.
    EXPECT_NE(b.u32(HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX), 0u) << "the forwarding profile gives IPv4 routes";
}

void expect_tables_and_chip_data(hal_brx_backend *handle, const chip_case &c, uint32_t table)
{
    EXPECT_EQ(std::memcmp(&rm_resource_global, &rm_resource_global_default, RM_RESOURCES_SIZE), 0);
    // Left uninitialised on purpose of the check: the memcmp can only match if the fill writes all
    // of the first RM_RESOURCES_SIZE bytes.
    rm_resources_t want;
    hal_brx_sdk_resource_table_fill(&want, table);
    EXPECT_EQ(std::memcmp(&rm_resource_global_default, &want, RM_RESOURCES_SIZE), 0);
    EXPECT_EQ(hal_brx_platform_config_get(handle)->chip_port_count, c.port_count);
    const hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(handle);
    // A fatal failure here returns from this helper only; the calling test goes on to its next
    // line.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->cell_size, c.buffer.cell_size);
    EXPECT_EQ(data->buffer_size, c.buffer.total_buffer_size);
    EXPECT_EQ(data->max_headroom_cells, c.buffer.max_port_headroom);
    EXPECT_EQ(data->descriptor_count, c.buffer.total_descriptors);
    // The buffer limits step logs this message when it finds no datapath data, so its absence
    // shows that the data was there when the step ran. The wording differs for corvane5, hence the
    // column in chip_case.
    EXPECT_FALSE(logged(c.no_datapath_data_msg));
}

// The parameter is a row number of kChips, from 0 for corvane2 to 3 for corvane5.
class later_chip : public rooted_test, public ::testing::WithParamInterface<uint32_t> {
protected:
    const chip_case &chip() const { return kChips[GetParam()]; }
    void SetUp() override
    {
        // The base set-up has to be called by hand because this override replaces it. The board is
        // selected afterwards and before any bring-up, so that enumeration meets the right chip.
        rooted_test::SetUp();
        ASSERT_EQ(kq_sim_board_select(chip().board), 0);
    }
};

TEST_P(later_chip, cold_start_block)
{
    const chip_case &c = chip();
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        // Fatal, because the cold columns of chip_case mean nothing if the start was not a cold
        // one.
        ASSERT_EQ(sdk_mode, 1u);
        const block b = sdk_block();
        expect_common_fields(b, c);
        expect_forwarding_limits(b, handle);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_L3_PORT_RIF_MAX), c.cold_subifs + c.reserved);
        // The field is a highest id and not a count, so 4000 interfaces are written as 3999.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_RIF_MAX_ID), c.rif - 1);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_HASH_SYMMETRIC), 0u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_VIRTUAL_ROUTERS), c.vrs_word + 1);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_TCAM_BYTE_A), 95);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_TCAM_BYTE_B), 31);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1880), 16u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_BRIDGE_MAX), c.cold_vlans);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_OPT_MODE), 0u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_OPT_PARAM), 0u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ISSU_FLAG_A), 0u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ISSU_FLAG_B), 0u);
        expect_tables_and_chip_data(handle, c, GetParam());
        EXPECT_TRUE(logged("TCAM - MODE DYNAMIC, OPT_PARAM NONE, MAX_ACL 500, MAX_IPMC 1000"));
    });
}

TEST_P(later_chip, cold_start_with_settings_and_tcam_profile)
{
    const chip_case &c = chip();
    // The file and both settings have to be in place before bring_up, which is where they are
    // taken into the block.
    file(HAL_BRX_TCAM_PROFILE_CONF, "tcam_resource/mode = static\ntcam_resource/replication = 8\n"
                                    "tcam_resource/max_acl = 1200\n");
    kestd_settings_set_symmetric_hash(1);
    hal_ipmc_enable = 0;
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        const block b = sdk_block();
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_HASH_SYMMETRIC), 1u);
        // Static mode is written as 1 and a replication of 8 as parameter 2, against 0 and 0
        // without a profile file. The file's max_acl of 1200 replaces the 500 expected in the cold
        // test.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_OPT_MODE), 1u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_OPT_PARAM), 2u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ACL_MAX), 1200u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_FEATURE_COUNT), 2u) << "ACL and VXLAN";
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_FEATURES), 5u);
        // Turning multicast off changes the feature mask and the logged MAX_IPMC, while this field
        // still follows the RM limit.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_IPMC_MAX), limit(handle, HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES));
        EXPECT_TRUE(logged("TCAM - MODE STATIC, OPT_PARAM REPLICATION_8, MAX_ACL 1200, MAX_IPMC 0"));
        (void)c;
    });
}

TEST_P(later_chip, warm_start_block)
{
    const chip_case &c = chip();
    file(HAL_BRX_FAST_BOOT_PARAM, "1\n");
    // a warm start needs a lane cache with at least one usable port
    file("/etc/brx/dev_port_cache", "1 1 0 0 4 0 xe1 0 0 4:15:1:0:0 0 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0\n");
    // The file asks for the same static mode and replication that the settings test sees honoured,
    // so the values 2 and 0 expected below show that a warm start overrides it.
    file(HAL_BRX_TCAM_PROFILE_CONF, "tcam_resource/mode = static\ntcam_resource/replication = 8\n");
    my_mode = KESTD_MODE_WARM;
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(sdk_mode, 5u);
        // The warm expectations below rest on this divisor, so a different value ends the test
        // here.
        ASSERT_EQ(div_by, 2u);
        const block b = sdk_block();
        expect_common_fields(b, c);
        expect_forwarding_limits(b, handle);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_BOOT_MODE), 5u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_L3_PORT_RIF_MAX), c.warm_subifs + c.reserved);
        // The division comes first: corvane2 gives 4000 / 2 - 1 = 1999, and corvane4 gives 8000 /
        // 2 - 1 = 3999.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_RIF_MAX_ID), c.rif / 2 - 1);
        // Integer division drops the half before 1 is added: 1999 / 2 + 1 = 1000, and 3999 / 2 + 1
        // = 2000.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_VIRTUAL_ROUTERS), c.vrs_word / 2 + 1);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_TCAM_BYTE_A), 100);
        EXPECT_EQ(b.u8(HAL_BRX_SDK_CFG_TCAM_BYTE_B), 100);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_WORD_1880), 8u);
        // Kept as its own column because it is not always half the cold figure: corvane5 goes from
        // 4190 to 2095, but the other chips go from 6143 to 4096.
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_BRIDGE_MAX), c.warm_vlans);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_OPT_MODE), 2u) << "TCAM optimisation off on a warm start whatever the file says";
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_TCAM_OPT_PARAM), 0u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ISSU_FLAG_A), 1u);
        EXPECT_EQ(b.u32(HAL_BRX_SDK_CFG_ISSU_FLAG_B), 1u);
        expect_tables_and_chip_data(handle, c, GetParam());
    });
}

// The values must stay within the rows of kChips. The board name becomes part of the test name, so
// it has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(chips, later_chip, ::testing::Values(0u, 1u, 2u, 3u),
                         [](const auto &info) { return std::string(kChips[info.param].board); });

class later_chip_steps : public rooted_test {};

TEST_F(later_chip_steps, corvane2_cold_and_warm_router_figures)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(hal_brx_backend_get());
        // Sets the divisor by hand and repeats the step on the same config, so the second pass
        // must overwrite the first. The results match corvane2's row: 1999 + 1 = 2000 and 4000 - 1
        // = 3999, then 999 + 1 = 1000 and 2000 - 1 = 1999.
        for (uint32_t divisor : {1u, 2u}) {
            div_by = divisor;
            ASSERT_EQ(hal_brx_corvane_sdk_default_config(hal_brx_backend_get(), nullptr), 1);
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, 1828), divisor == 1 ? 2000u : 1000u);
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, 1808), divisor == 1 ? 3999u : 1999u);
            EXPECT_EQ(hal_brx::sdk_cfg_get<int32_t>(cfg, 1880), divisor == 1 ? 16 : 8);
            // The null second argument takes the path without init parameters, which gives 4096
            // and 0 whatever the divisor; the log line checked after the loop reports the same
            // pair.
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, 1892), 4096u) << "without init parameters";
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, 1800), 0u);
        }
        EXPECT_TRUE(logged("bridge max count: 4096 l3 port rif max count: 0 "));
    });
}

TEST_F(later_chip_steps, port_defaults_already_set_are_kept)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(hal_brx_backend_get());
        // Bring-up has already filled these bytes, so they are changed afterwards and the step is
        // run again. A nonzero byte is kept (9 stays 9), while 0 counts as not set and is replaced
        // by 16.
        cfg->bytes[1577] = 9;
        cfg->bytes[1578] = 0;
        EXPECT_EQ(hal_brx_corvane_sdk_default_port_config(hal_brx_backend_get()), 1);
        EXPECT_EQ(cfg->bytes[1577], 9);
        EXPECT_EQ(cfg->bytes[1578], 16);
    });
}

TEST_F(later_chip_steps, a_failed_kvd_profile_ends_the_bring_up_before_the_hash)
{
    // The flexible forwarding profile without its shares cannot be configured.
    kestd_settings_set_forwarding_profile(HAL_BRX_KVD_PROFILE_FLEXIBLE);
    isolated([&] {
        // Enumeration and slot initialisation are called separately here because
        // hal_brx_backend_init is expected to return 0 and its result has to be checked.
        enumeration e = enumerate();
        // The port array belongs to the caller. It is released before the fatal check so that a
        // failure there does not leak it.
        std::free(e.ports);
        ASSERT_EQ(e.found, 1);
        hal_brx_backend *handle = e.handle;
        EXPECT_EQ(hal_brx_backend_init(handle, 0), 0);
        EXPECT_TRUE(logged("ERR Failed to configure kvd profile"));
        EXPECT_TRUE(logged("ERR Failed to setup forwarding profile for corvane2"));
        EXPECT_EQ(kq_sim_call_count_of("kq_api_sdk_init_set"), 0u);
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
        // Together with the next check this fixes the order of the steps: 2352 is already written
        // when the profile fails, while 1824 still holds 0.
        EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, 2352), 8128u);
        EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, 1824), 0u) << "the hash step did not run";
    });
}

TEST_F(later_chip_steps, without_datapath_data_only_the_buffer_limits_are_skipped)
{
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        // Bring-up needs the datapath module, so it is removed only afterwards and the buffer
        // limit steps are then called directly.
        ASSERT_EQ(hal_brx_module_unset(hal_brx_module_get(HAL_BRX_MODULE_DATAPATH)), 1);
        hal_brx_corvane2_sdk_buffer_limits_init(handle);
        EXPECT_TRUE(logged("ERR buffer limits init datapath module data NULL", KESTD_LOG_ERR));
        hal_brx_corvane5_sdk_buffer_limits_init(handle);
        EXPECT_TRUE(logged("ERR Failed to get mdata during buffer limit init", KESTD_LOG_ERR));
    });
}

TEST_F(later_chip_steps, the_sdk_api_logger_switch)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        // Drops the calls recorded during bring-up, so that records 0 and 1 are the enable and the
        // disable made here.
        kq_sim_calls_clear();
        EXPECT_EQ(hal_brx_sdk_api_logger_change(1), 1);
        EXPECT_EQ(hal_brx_sdk_api_logger_change(0), 1);
        ASSERT_EQ(kq_sim_call_count(), 2u);
        kq_sim_call_t on, off;
        ASSERT_EQ(kq_sim_call_get(0, &on), 0);
        ASSERT_EQ(kq_sim_call_get(1, &off), 0);
        // The length is checked before the copy below, which reads a full parameter structure out
        // of the record.
        ASSERT_EQ(on.record_len, sizeof(kq_dbg_api_logger_params_t));
        kq_dbg_api_logger_params_t p;
        std::memcpy(&p, on.record, sizeof p);
        EXPECT_TRUE(call_has(on, "cmd=10")) << on.args;
        EXPECT_EQ(p.mode, 2u);
        // 314572800 bytes is 300 * 1024 * 1024.
        EXPECT_EQ(p.size_limit, 314572800u);
        EXPECT_EQ(p.file_count, 4);
        EXPECT_STREQ(p.log_dir, "/var/log/sdk_dbg");
        EXPECT_EQ(p.rotate_policy, 2u);
        EXPECT_EQ(p.flush_interval_ms, 1000u);
        EXPECT_STREQ(p.filter_path, "/usr/bin/kq_def_filter");
        EXPECT_TRUE(logged("Starting sdk api logger file : /var/log/sdk_dbg"));

        EXPECT_TRUE(call_has(off, "cmd=11")) << off.args;
        // Disabling is expected to send a parameter record of the same size with each byte 0, so
        // no setting from the earlier enable is carried over.
        const std::vector<uint8_t> zeros(sizeof p, 0);
        ASSERT_EQ(off.record_len, sizeof p);
        EXPECT_EQ(std::memcmp(off.record, zeros.data(), sizeof p), 0);
        EXPECT_TRUE(logged("Disabling sdk api logger"));

        // Set only after the two successful calls have been examined. The fault applies once, so
        // it hits the enable on the next line, which must then return 0.
        kq_sim_fault_set("kq_api_dbg_api_logger_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(hal_brx_sdk_api_logger_change(1), 0);
        EXPECT_TRUE(logged_containing("ERR Failed to enable mode - "));
    });
}

using later_chip_death = later_chip_steps;

TEST_F(later_chip_death, a_platform_that_is_not_one_ethernet_device_aborts)
{
    // A forked child shares this test's root, where the capture lands.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct profile_case {
        const char *board;
        uint8_t (*step)(hal_brx_backend *);
        // Whether the step leaves a debug dump file behind before it aborts; the corvane2 and
        // corvane3 steps do, the corvane4 and corvane5 steps do not.
        bool capture;
    } cases[] = {
        {"corvane2", hal_brx_kqd_corvane2_pci_profile_setup, true},
        {"corvane3", hal_brx_kqd_corvane3_device_profile_setup, true},
        {"corvane4", hal_brx_kqd_corvane4_pci_profile_setup, false},
        {"corvane5", hal_brx_kqd_corvane5_device_profile_setup, false},
    };
    for (const profile_case &c : cases) {
        SCOPED_TRACE(c.board);
        ASSERT_EQ(kq_sim_board_select(c.board), 0);
        // Clears the dump left by the previous case, which would otherwise satisfy or break the
        // exists() check at the end of the loop.
        std::filesystem::remove(full("/var/log/hal_debug_dump.txt"));
        EXPECT_DEATH(
            {
                hal_brx_backend *handle = bring_up();
                if (handle) {
                    // Any value other than 2 trips the assertion. It is changed after bring-up,
                    // which would otherwise be the one to run into it. If bring-up returns null,
                    // the child does not abort and EXPECT_DEATH reports that.
                    hal_brx_platform_config_get(handle)->profile_kind = 1;
                    // EXPECT_DEATH matches its pattern against the child's stderr, so the log has
                    // to be sent there before the step runs.
                    kestd_log_set_stream(stderr);
                    c.step(handle);
                }
            },
            "CRIT assertion failed: profile_kind == 2");
        EXPECT_EQ(exists("/var/log/hal_debug_dump.txt"), c.capture) << "debug capture before the abort";
    }
}

} // namespace
} // namespace chips
