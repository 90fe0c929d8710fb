// KVD partitioning of the first generation (corvane; corvane_a1 uses the
// same RM hook): three partitions, value templates only.
#include "rm_fixture.h"

#include <numeric>

#include "backend/brx/corvane_a1/hal_brx_corvane_a1.h"
#include "backend/brx/core/hal_brx_kvd_memory.h"
#include "backend/brx/core/hal_brx_kvd_profile.h"

namespace rmtest {
namespace {

class CorvaneKvdTest : public RmFixture {
protected:
    // The RPF figures of this chip's SDK resource table: 512 blocks of 8.
    void SetUp() override
    {
        // The base set-up runs first, and the chip's 512 x 8 = 4096 RPF entries are then written
        // over whatever it leaves.
        RmFixture::SetUp();
        rm_resources_u32_set(&rm_resource_global, RM_RESOURCE_KVD_RPF_BLOCKS_OFFSET, 512);
        rm_resources_u32_set(&rm_resource_global, RM_RESOURCE_KVD_RPF_FACTOR_OFFSET, 8);
    }

    // Points into the chip's shared table. A test that alters a row should work on a copy, as the
    // minimum-size test does.
    hal_brx_kvd_profile_template *row(uint32_t type) { return &kCorvane.templates()[type]; }
};

TEST_F(CorvaneKvdTest, CorvaneA1UsesTheCorvaneRmHook)
{
    const hal_brx_platform_module_list *list = hal_brx_corvane_a1_module_list_get();
    // ASSERT, because the next lines read entry 1 of the list.
    ASSERT_GE(list->count, 2u);
    EXPECT_EQ(list->platform_module_list[1].type, uint32_t{HAL_BRX_MODULE_RM});
    // The same function pointer, so the results below for corvane's hook hold for corvane_a1 too.
    EXPECT_EQ(list->platform_module_list[1].chip_ops_set_cb, hal_brx_corvane_rm_module_ops_set);
}

TEST_F(CorvaneKvdTest, DefaultRowSizesThePartitionsAndLimits)
{
    bring_up(kCorvane);
    for (int i = 0; i < HAL_BRX_RM_LIMIT_MAX; i++)
        EXPECT_EQ(limits()[i].valid, 0) << "bring-up applies no profile on this chip: " << i;

    // Calls the memory model directly, without the daemon's setting or the profile validator, so
    // only the sizing is under test.
    ASSERT_EQ(hal_brx_kvd_memory_configure(backend(), row(1)), 1);
    const hal_brx_kvd_memory_data *dh = hal_brx_kvd_memory_data_double_hash_get(memory());
    EXPECT_EQ(dh->kvd_memory_user_size, 32768u);
    EXPECT_EQ(dh->kvd_memory_overlapping_user_size, 57344u);
    EXPECT_EQ(dh->kvd_memory_size, 32768u);
    // The guaranteed part is nine tenths of the size, rounded down: 32768 gives 29491.2, and 29440
    // is expected.
    EXPECT_EQ(dh->kvd_memory_guaranteed_size, 29440u);
    EXPECT_EQ(dh->kvd_memory_overlapping_size, 57344u);
    const hal_brx_kvd_memory_data *sh = hal_brx_kvd_memory_data_single_hash_get(memory());
    EXPECT_EQ(sh->kvd_memory_user_size, 196608u);
    // The single hash partition bears the 4608 reservation itself: 196608 - 4608 = 192000, and
    // nine tenths of that is 172800.
    EXPECT_EQ(sh->kvd_memory_size, 192000u);
    EXPECT_EQ(sh->kvd_memory_guaranteed_size, 172800u);
    EXPECT_EQ(memory()->kvd_memory.kvd_memory_overlapping_size, dh->kvd_memory_overlapping_size);

    struct Limit {
        int index;
        uint64_t value;
    };
    // Limit 11 is the single hash size. Limit 13 is the double hash size plus its overlap, 32768 +
    // 57344 = 90112.
    for (Limit l : {Limit{0, 40000}, Limit{2, 64000}, Limit{4, 32000}, Limit{5, 56000}, Limit{7, 16384},
                    Limit{10, 0}, Limit{11, 192000}, Limit{13, 90112}}) {
        EXPECT_EQ(limits()[l.index].valid, 1) << l.index;
        EXPECT_EQ(limits()[l.index].value, l.value) << l.index;
    }
    // An unset limit differs from a limit of zero: index 10 above is valid with value 0.
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES].valid, 0);
    EXPECT_EQ(memory()->kvd_profile_type, 1u);
}

TEST_F(CorvaneKvdTest, ColdAndWarmSpareBlocks)
{
    // A warm request on a switch not prepared for one falls back to a fast
    // start in pre-warm mode, which keeps the smaller ECMP spare blocks.
    struct Case {
        uint32_t mode;
        uint32_t sdk_mode;
        uint64_t spare;
    };
    uint64_t linear_max[2] = {};
    int i = 0;
    // The order matters, since linear_max[0] has to be the cold figure and linear_max[1] the warm
    // one.
    for (Case c : {Case{KESTD_MODE_COLD, 1, 4480}, Case{KESTD_MODE_WARM, 3, 1408}}) {
        SCOPED_TRACE(c.mode);
        TearDown();
        // Runs this class's override, so the 512 x 8 RPF figures are in place again before each
        // bring-up.
        SetUp();
        file("/tmp/.keep", "");
        // Set before bring-up, which derives sdk_mode from it.
        my_mode = c.mode;
        bring_up(kCorvane);
        EXPECT_EQ(sdk_mode, c.sdk_mode);
        EXPECT_EQ(hal_brx_rm_ecmp_reserved_size_get(backend()), c.spare);
        const hal_brx_kvd_memory_data *lin = hal_brx_kvd_memory_data_linear_get(memory());
        // On this chip the linear partition carries the RPF and ECMP reservations: 4096 + 4480 =
        // 8576 cold, 4096 + 1408 = 5504 warm.
        EXPECT_EQ(lin->reserved_memory.kvd_memory_reserved_size, ref::rpf() + c.spare);
        EXPECT_EQ(memory()->kvd_memory.reserved_memory.kvd_memory_ecmp_reserved_size, c.spare);
        EXPECT_EQ(hal_brx_kvd_memory_data_single_hash_get(memory())->reserved_memory.kvd_memory_reserved_size,
                  4608u);
        linear_max[i++] = lin->kvd_memory_max_size;
    }
    // The spare blocks given up in the warm case go to the linear partition's maximum: 4480 - 1408
    // = 3072.
    EXPECT_EQ(linear_max[1] - linear_max[0], 3072u);
}

// The ECMP spare blocks follow the SDK start mode: the smaller reserve in
// the pre-warm and warm modes (3, 4, 5) only.
TEST_F(CorvaneKvdTest, SpareBlocksBySdkMode)
{
    // sdk_mode is a process-wide global, so its value is kept and put back for the tests that
    // follow.
    const uint32_t saved = sdk_mode;
    // Covers one mode on either side of the 3 to 5 range, so a boundary that is off by one shows
    // up.
    for (uint32_t mode = 0; mode <= 6; mode++) {
        SCOPED_TRACE(mode);
        sdk_mode = mode;
        hal_brx_kvd_memory mem{};
        // The callback is called directly on a local record, with sdk_mode already set, because it
        // reads the mode during the call.
        ASSERT_EQ(hal_brx_corvane_kvd_memory_init_callback(backend(), &mem), 1);
        const uint64_t spare = mode >= 3 && mode <= 5 ? 1408 : 4480;
        EXPECT_EQ(mem.kvd_memory.reserved_memory.kvd_memory_ecmp_reserved_size, spare);
        for (uint32_t i = 0; i < mem.kvd_memory_types; i++)
            EXPECT_EQ(mem.kvd_memory_data[i].reserved_memory.kvd_memory_ecmp_reserved_size, spare) << i;
        EXPECT_EQ(hal_brx_kvd_memory_data_linear_get(&mem)->reserved_memory.kvd_memory_reserved_size,
                  512u * 8u + spare);
        // The callback allocates the partition array and the caller owns it, so each turn of the
        // loop has to release it.
        std::free(mem.kvd_memory_data);
    }
    sdk_mode = saved;
}

TEST_F(CorvaneKvdTest, ValueValidatorOverTheRows)
{
    bring_up(kCorvane);
    // Adds the same seven fields that the validator counts. The refusal message prints this total,
    // so the sum has to match it exactly.
    auto sum = [](const hal_brx_kvd_profile_template &t) {
        const hal_brx_kvd_profile_data &c = t.configured;
        return c.fdb_macs.kvd_value + c.ipv4_routes.kvd_value + c.ipv4_neighbors.kvd_value +
               c.ipv6_routes.kvd_value + c.ipv6_neighbors.kvd_value + c.ecmp.kvd_value + c.mpls_labels.kvd_value;
    };
    for (uint32_t type = 1; type < 20; type++) {
        if (!row(type)->kvd_profile_valid)
            continue;
        SCOPED_TRACE(type);
        kestd_log_clear();
        // Only rows 10 and 18 ask for more than the chip has. Row 19 stays below the maximum, and
        // the other valid rows use all 258048 entries.
        const bool too_big = type == 10 || type == 18;
        EXPECT_EQ(hal_brx_corvane_kvd_profile_value_validator(backend(), row(type)), too_big ? 0 : 1);
        if (too_big) {
            std::string line = "ERR KVD: configured kvd memory " + std::to_string(sum(*row(type))) +
                               " exceeds max available 258048";
            EXPECT_TRUE(logged(line.c_str()));
        } else if (type != 19) {
            EXPECT_EQ(sum(*row(type)), 258048u);
        } else {
            EXPECT_LT(sum(*row(type)), 258048u);
        }
    }
    // The maximum it checks against is the KVD memory record's.
    EXPECT_EQ(memory()->kvd_memory.kvd_memory_max_size, 258048u);
}

TEST_F(CorvaneKvdTest, ProfilesApplyThroughTheProfileRoad)
{
    bring_up(kCorvane);
    kestd_settings_set_forwarding_profile(18);
    EXPECT_EQ(hal_brx_kvd_profile_config(backend()), 0);
    EXPECT_TRUE(logged("ERR KVD: Profile validator failed"));
    // Nothing was committed before, so the refusal leaves type 0 in place.
    EXPECT_EQ(profile()->kvd_profile_type_committed, 0u);

    // The same backend goes on to accept a valid row, so a refusal does not block later profiles.
    kestd_settings_set_forwarding_profile(12);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    EXPECT_EQ(profile()->kvd_profile_type_committed, 12u);
    EXPECT_TRUE(logged_containing("sw: fdb "));
    EXPECT_TRUE(logged_containing("hw: kvd linear "));
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_KVD_LINEAR].valid, 1);
}

TEST_F(CorvaneKvdTest, RowsWithoutATemplateAreRefusedWithoutStopping)
{
    // Written before bring-up. The flexible shares are all given and add up to 90 percent, so the
    // refusal of type 15 is not due to an empty configuration.
    file("/etc/velorin/datapath/traffic.conf",
         "forwarding_table/flex/mac/mac_route_share = 20\n"
         "forwarding_table/flex/route/ipv4_route_share = 20\n"
         "forwarding_table/flex/route/ipv6_route_share = 10\n"
         "forwarding_table/flex/neighbor/ipv4_neighbor_share = 10\n"
         "forwarding_table/flex/neighbor/ipv6_neighbor_share = 10\n"
         "forwarding_table/flex/adjacency/adjacency_share = 10\n"
         "forwarding_table/flex/acl/acl_share = 10\n");
    bring_up(kCorvane);
    // Row 2 and not the default, so a silent return to the default would show in the committed
    // type.
    kestd_settings_set_forwarding_profile(2);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    const ref::Limits good = limits_of(limits());
    struct Case {
        uint32_t type;
        const char *line;
    };
    for (Case c : {Case{11, "ERR Forwarding profile lpm-test is not supported on this platform"},
                   Case{15, "ERR Forwarding profile flexible is not supported on this platform"}}) {
        SCOPED_TRACE(c.type);
        kestd_settings_set_forwarding_profile(c.type);
        EXPECT_EQ(hal_brx_kvd_profile_config(backend()), 0);
        EXPECT_TRUE(logged(c.line));
        // This chip records the asked type before it looks at the row.
        EXPECT_EQ(profile()->kvd_profile_type_configured, c.type);
        EXPECT_EQ(profile()->kvd_profile_type_committed, 2u);
        EXPECT_EQ(limits_of(limits()), good);
    }
}

TEST_F(CorvaneKvdTest, RequestedSizeBelowTheMinimumFailsValidation)
{
    bring_up(kCorvane);
    // A linear partition asked for little more than its reservation keeps
    // less than its minimum once the reservation is taken off.
    hal_brx_kvd_profile_template t = *row(1);
    // Asks for 4096 + 4480 + 1000 = 9576 entries. Taking off the 8576 reserved leaves about 1000,
    // well under the 8320 minimum.
    t.configured.ecmp.kvd_value = ref::rpf() + 4480 + 1000;
    EXPECT_EQ(hal_brx_kvd_memory_configure(backend(), &t), 0);
    const hal_brx_kvd_memory_data *lin = hal_brx_kvd_memory_data_linear_get(memory());
    // The size is read back from the record, so the expected message does not depend on how it was
    // rounded.
    std::string line = "ERR KVD: memory size " + std::to_string(lin->kvd_memory_size) + " less than min size 8320";
    EXPECT_TRUE(logged(line.c_str()));
    // Exact matches are counted, and this one failure has to log the text twice.
    EXPECT_EQ(kestd_log_find_exact(-1, -1, "ERR KVD: linear memory validator failed"), 2u);
    // The working size has changed by now, but the committed size and the profile type must not
    // move when validation fails.
    EXPECT_EQ(lin->kvd_memory_committed_size, 0u);
    EXPECT_EQ(memory()->kvd_profile_type, 0u);
}

} // namespace
} // namespace rmtest
