// KVD partitioning of corvane2 to corvane5: every chip applies the
// daemon's forwarding profiles through its own copy of the model, and the
// limits it publishes match the model's formulas.
#include "rm_fixture.h"

#include <cstring>

#include "backend/brx/core/hal_brx_kvd_chips.h"
#include "backend/brx/core/hal_brx_kvd_profile.h"

namespace rmtest {
namespace {

// Each test body runs once per chip. GetParam() hands over that chip's tables and setters, so a
// body names no chip itself.
class Corvane2FamilyTest : public RmFixture, public testing::WithParamInterface<Chip> {};

// The chip's name becomes the test suffix, which lets a failure be traced to one chip.
INSTANTIATE_TEST_SUITE_P(Chips, Corvane2FamilyTest, testing::ValuesIn(kCorvane2Family), chip_name);

TEST_P(Corvane2FamilyTest, PassZeroInstallsTheChipsKvdOperations)
{
    // The second argument stops bring-up at pass 0, where operations are installed but no
    // partition is described yet.
    bring_up(GetParam(), 0);
    EXPECT_EQ(hal_brx_rm_ecmp_reserved_size_get(backend()), 0u) << "nothing is reserved before the partitions exist";
    // Zeroed before the setters run, so a callback that a setter leaves alone compares as null
    // instead of as stack garbage.
    hal_brx_kvd_memory_ops mem{};
    hal_brx_kvd_profile_ops prof{};
    GetParam().memory_ops_set(&mem);
    GetParam().profile_ops_set(&prof);
    hal_brx_rm_module_ops *ops = hal_brx_rm_module_ops_get(backend());
    EXPECT_EQ(ops->kvd_memory_ops.init_cb, mem.init_cb);
    EXPECT_EQ(ops->kvd_memory_ops.config_cb, mem.config_cb);
    EXPECT_EQ(ops->kvd_memory_ops.commit_cb, mem.commit_cb);
    EXPECT_EQ(ops->kvd_memory_ops.validator_cb, mem.validator_cb);
    EXPECT_EQ(ops->kvd_profile_ops.init_cb, prof.init_cb);
    EXPECT_EQ(ops->kvd_profile_ops.validator_cb, prof.validator_cb);
    // Pointer identity, not equal contents: the record has to refer to this chip's own cost table.
    EXPECT_EQ(memory()->kvd_memory_cost_template, GetParam().costs());
    EXPECT_EQ(ops->chip.reinit_hook, nullptr);
    // Pass 0 does none of the RM's own work.
    EXPECT_EQ(memory()->kvd_handle, 0u);
    // This global is shared by the whole process, so it also shows whether pass 0 created anything
    // outside the backend.
    EXPECT_EQ(hal_brx_kvd_memory_ht, nullptr);
}

TEST_P(Corvane2FamilyTest, PassOneDescribesThePartitions)
{
    bring_up(GetParam());
    // The RPF part depends on the SDK resources. With 512 x 32 = 16384 RPF entries the sum is
    // 37888, which leaves 435200 - 37888 = 397312 entries for the partitions.
    const uint64_t reserved = 4608 + ref::rpf() + 8704 + 8192;
    const hal_brx_kvd_memory_data &whole = memory()->kvd_memory;
    EXPECT_STREQ(whole.kvd_memory_name, "kvd-memory");
    EXPECT_EQ(whole.kvd_memory_type, 2u);
    EXPECT_EQ(whole.reserved_memory.kvd_memory_reserved_size, reserved);
    EXPECT_EQ(whole.kvd_memory_max_size, 435200 - reserved);
    ASSERT_EQ(memory()->kvd_memory_types, 2u);
    struct Expect {
        const char *name;
        uint64_t align;
    };
    // The array order matters: the index is also the partition's type, and later tests read the
    // hash partition at 0 and the ACL one at 1.
    const Expect expect[] = {{"kvd-hash-memory", 128}, {"kvd-atcam-hash-memory", 16384}};
    for (uint32_t i = 0; i < 2; i++) {
        const hal_brx_kvd_memory_data &p = memory()->kvd_memory_data[i];
        EXPECT_STREQ(p.kvd_memory_name, expect[i].name);
        EXPECT_EQ(p.kvd_memory_type, i);
        EXPECT_EQ(p.kvd_memory_min_size, 16384u);
        // Each partition may grow to the whole usable KVD. Only the profile's shares divide it up.
        EXPECT_EQ(p.kvd_memory_max_size, whole.kvd_memory_max_size);
        EXPECT_EQ(p.kvd_memory_align_size, expect[i].align);
        // The reservation is taken once, from the whole KVD, so the partitions carry none of their
        // own, though they still record the ECMP part.
        EXPECT_EQ(p.reserved_memory.kvd_memory_reserved_size, 0u);
        EXPECT_EQ(p.reserved_memory.kvd_memory_ecmp_reserved_size, 8704u);
        // Sizes stay zero until a profile is applied; pass 1 sets only the bounds.
        EXPECT_EQ(p.kvd_memory_size, 0u);
    }
    EXPECT_EQ(hal_brx_rm_ecmp_reserved_size_get(backend()), 8704u);
    EXPECT_EQ(profile()->kvd_profile_types, 20u);
    EXPECT_EQ(profile()->kvd_profile_data, GetParam().templates());
    EXPECT_EQ(profile()->kvd_profile_type_committed, 0u);
    // A valid limit at this point would be published before any profile had been committed.
    for (int i = 0; i < HAL_BRX_RM_LIMIT_MAX; i++)
        EXPECT_EQ(limits()[i].valid, 0) << i;
}

TEST_P(Corvane2FamilyTest, DefaultProfileCommitsTemplateOneWithTheModelsLimits)
{
    bring_up(GetParam());
    // Setting 0 is the daemon's default, and the code resolves it to template 1. The checks below
    // therefore expect type 1, not 0.
    kestd_settings_set_forwarding_profile(0);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    EXPECT_EQ(profile()->kvd_profile_type_configured, 1u);
    EXPECT_EQ(profile()->kvd_profile_type_committed, 1u);
    EXPECT_EQ(memory()->kvd_profile_type, 1u);
    // The getter returns the row inside the chip's table, not a copy, so a write through the table
    // is visible to the code that reads the profile.
    EXPECT_EQ(hal_brx_kvd_committed_profile_get(backend()), &GetParam().templates()[1]);
    // The two agree only after a successful apply. A refusal by the validator leaves them apart,
    // as the refusal tests show.
    EXPECT_EQ(hal_brx_kvd_configured_profile_get(backend()), hal_brx_kvd_committed_profile_get(backend()));

    EXPECT_EQ(limits_of(limits()), ref::corvane2_limits(GetParam().templates()[1]));
    // These limit indexes stay invalid on this family. The first-generation chip does publish
    // index 13.
    for (int unused : {1, 6, 12, 13, 14})
        EXPECT_EQ(limits()[unused].valid, 0) << unused;
    // The expected log text is built from the published limits, so the log line and the limits
    // have to agree with each other.
    auto v = [this](int i) { return std::to_string(limits()[i].value); };
    EXPECT_TRUE(logged(("sw: fdb " + v(0) + ", routes " + v(2) + "/" + v(5) + ", neigh " + v(4) + "/" + v(7) +
                              ", nhs " + v(8) + " ipv4 mc " + v(3))
                                 .c_str()));
    EXPECT_TRUE(logged(("hw: kvd linear 0, hash " + v(11) + " hash-double 0").c_str()));
    // Committed sizes are what the commit published.
    const hal_brx_kvd_memory_data &hash = memory()->kvd_memory_data[0];
    // The hash limit counts both the partition's own committed size and the part it overlaps with
    // the other partition.
    EXPECT_EQ(hash.kvd_memory_committed_size + hash.kvd_memory_committed_overlapping_size,
              limits()[HAL_BRX_RM_LIMIT_KVD_HASH].value);
}

TEST_P(Corvane2FamilyTest, RowNineGivesItsStatedLimits)
{
    bring_up(GetParam());
    kestd_settings_set_forwarding_profile(9);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    // Literal numbers, not the reference formulas, so an error shared by the model and the
    // reference would still show up here.
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_IPV6_ROUTES].value, 117759u);
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_ACLS].value, 2730u);
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_FDB].value, 5120u);
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_IPV4_ROUTES].value, 90112u);
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS].value, 4096u);
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_MPLS_LABELS].value, 0u);
    // The ACL share is below the minimum: the partition gets the minimum.
    const hal_brx_kvd_memory_data &atcam = memory()->kvd_memory_data[1];
    // The row asks for 2048 entries, the minimum is 16384, and the size is raised to that. The
    // user size keeps the original request.
    EXPECT_EQ(atcam.kvd_memory_user_size, 2048u);
    EXPECT_EQ(atcam.kvd_memory_size, 16384u);
    EXPECT_EQ(atcam.kvd_memory_guaranteed_size, 0u);
    EXPECT_EQ(memory()->kvd_memory_data[0].kvd_memory_overlapping_user_size, 0u);
}

TEST_P(Corvane2FamilyTest, TemplateTablesAreTheSameOnEveryChip)
{
    const hal_brx_kvd_profile_template *mine = GetParam().templates();
    const hal_brx_kvd_profile_template *first = kCorvane2Family[0].templates();
    // Twenty rows, matching kvd_profile_types. The type is used as the index, so the rows' order
    // is part of the contract.
    for (uint32_t type = 0; type < 20; type++) {
        SCOPED_TRACE(type);
        EXPECT_EQ(mine[type].kvd_profile_valid, first[type].kvd_profile_valid);
        EXPECT_EQ(mine[type].kvd_profile_type, first[type].kvd_profile_type);
        EXPECT_EQ(mine[type].kvd_profile_template_type, first[type].kvd_profile_template_type);
        // The flexible row's configured data is left out of the byte comparison; its valid flag
        // and types are still compared above.
        if (type != HAL_BRX_KVD_PROFILE_FLEXIBLE) {
            EXPECT_EQ(std::memcmp(&mine[type].configured, &first[type].configured, sizeof(hal_brx_kvd_profile_data)),
                      0);
        }
    }
    EXPECT_STREQ(mine[1].kvd_profile_name, "kvd-profile-default");
    EXPECT_EQ(mine[19].kvd_profile_name, nullptr);
    EXPECT_EQ(mine[19].kvd_profile_valid, 0);
    EXPECT_EQ(mine[15].kvd_profile_valid, 1);
    // The first chip would be compared with itself, so the separate-table check is skipped for it.
    // Separate tables let a test change one chip's row without touching another's.
    if (std::string(GetParam().name) != kCorvane2Family[0].name) {
        EXPECT_NE(mine, first) << "each chip has a table of its own";
    }
}

// Every template a chip can apply commits, on every chip, with the limits
// the formulas give.
struct RowCase {
    Chip chip;
    uint32_t type;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in RowCase's namespace.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const RowCase &c, std::ostream *os) { *os << c.chip.name << " row " << c.type; }

// A suite of its own because the parameter is a chip and row pair. Each row gets a new fixture, so
// no commit can lean on an earlier one.
class Corvane2RowTest : public RmFixture, public testing::WithParamInterface<RowCase> {};

// Sixteen types per chip. Types 11 and 19 are left out because they are refused, 15 because it is
// the flexible row, and 0 because it stands for the default.
std::vector<RowCase> row_cases()
{
    std::vector<RowCase> cases;
    for (const Chip &chip : kCorvane2Family)
        for (uint32_t type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 16, 17, 18})
            cases.push_back({chip, type});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, Corvane2RowTest, testing::ValuesIn(row_cases()),
                         [](const testing::TestParamInfo<RowCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a name
                             // and requires it to be unique, hence chip name plus row number.
                             return std::string(info.param.chip.name) + "_row" +
                                    std::to_string(info.param.type);
                         });

TEST_P(Corvane2RowTest, CommitsWithTheFormulasLimits)
{
    bring_up(GetParam().chip);
    kestd_settings_set_forwarding_profile(GetParam().type);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    EXPECT_EQ(profile()->kvd_profile_type_committed, GetParam().type);
    EXPECT_EQ(limits_of(limits()), ref::corvane2_limits(GetParam().chip.templates()[GetParam().type]));
    // A row could commit and still log an error on the way, so the log is checked as well as the
    // result.
    EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_ERR, "ERR"), 0u);
}

// ---- refusals: the switch keeps its last good partition -----------------------

class Corvane2RefusalTest : public RmFixture {
protected:
    // Applies `type` after the default profile; returns its result and
    // checks nothing of the default commit moved.
    uint8_t apply_after_default(uint32_t type)
    {
        // Uses type 1 directly, so that there is a known good commit to fall back on.
        kestd_settings_set_forwarding_profile(1);
        // EXPECT, not ASSERT: the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_EQ(hal_brx_kvd_profile_config(backend()), 1);
        good_ = limits_of(limits());
        const hal_brx_kvd_memory_data &hash = memory()->kvd_memory_data[0];
        good_hash_committed_ = hash.kvd_memory_committed_size;
        // Drops the lines of the default commit. Log checks made after this helper then see only
        // the second apply.
        kestd_log_clear();
        kestd_settings_set_forwarding_profile(type);
        uint8_t rc = hal_brx_kvd_profile_config(backend());
        // Compared whether the second apply succeeds or not, so the helper suits only profiles
        // that are expected to be refused.
        EXPECT_EQ(limits_of(limits()), good_);
        EXPECT_EQ(profile()->kvd_profile_type_committed, 1u);
        EXPECT_EQ(memory()->kvd_profile_type, 1u);
        EXPECT_EQ(hash.kvd_memory_committed_size, good_hash_committed_);
        return rc;
    }

    // The limits published by the default commit, taken before the second apply.
    ref::Limits good_;
    uint64_t good_hash_committed_ = 0;
};

TEST_F(Corvane2RefusalTest, RpfReservationTooLargeForRowNine)
{
    // 512 x 128 RPF entries leave the KVD 348160 entries; row 9 counts 377856.
    rm_resources_u32_set(&rm_resource_global, RM_RESOURCE_KVD_RPF_FACTOR_OFFSET, 128);
    // The resource has to be set before bring-up, which works out the KVD maximum from it: 435200
    // - 21504 - 65536 = 348160.
    bring_up(kCorvane2Family[0]);
    EXPECT_EQ(apply_after_default(9), 0);
    EXPECT_TRUE(logged("ERR KVD: configured kvd memory 377856 exceeds max available 348160"));
    EXPECT_TRUE(logged("ERR KVD: Profile validator failed"));
    // The asked type is recorded before validation, so it reads 9 while the committed type is
    // still 1.
    EXPECT_EQ(profile()->kvd_profile_type_configured, 9u);
}

// Row 9 counts 377856 entries: it fits while the SDK's RPF reservation
// leaves the KVD at least that much, the chips' own figures among them; a
// reservation beyond that, up to one larger than the whole KVD, is refused
// and nothing is committed.
TEST_F(Corvane2RefusalTest, RowNineAgainstTheRpfReservation)
{
    struct Case {
        uint32_t blocks, factor;
        const char *refusal;  // nullptr: commits
    };
    // Without RPF 413696 entries are left. 512 x 70 = 35840 brings that to exactly 377856, and one
    // more factor step takes 512 more. In the last case a 32-bit product would wrap to 1 and let
    // the row through, so the product has to be wide and the subtraction has to stop at 0.
    const Case cases[] = {
        {512, 32, nullptr},
        {512, 64, nullptr},
        {512, 70, nullptr},  // leaves exactly 377856
        {512, 71, "ERR KVD: configured kvd memory 377856 exceeds max available 377344"},
        {512, 1000, "ERR KVD: configured kvd memory 377856 exceeds max available 0"},
        {0xffffffffu, 0xffffffffu, "ERR KVD: configured kvd memory 377856 exceeds max available 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " x " + std::to_string(c.factor));
        // The fixture is rebuilt by hand for each case. The calls stay balanced, because
        // GoogleTest ran SetUp before the body and runs TearDown after it.
        TearDown();
        SetUp();
        rm_resources_u32_set(&rm_resource_global, RM_RESOURCE_KVD_RPF_BLOCKS_OFFSET, c.blocks);
        rm_resources_u32_set(&rm_resource_global, RM_RESOURCE_KVD_RPF_FACTOR_OFFSET, c.factor);
        bring_up(kCorvane2Family[0]);
        kestd_settings_set_forwarding_profile(9);
        const uint8_t rc = hal_brx_kvd_profile_config(backend());
        if (c.refusal == nullptr) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_IPV6_ROUTES].value, 117759u);
            EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_ACLS].value, 2730u);
            continue;
        }
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(logged(c.refusal));
        // No default was applied first, so a refused case leaves type 0 and no valid limit.
        EXPECT_EQ(profile()->kvd_profile_type_committed, 0u);
        for (int i = 0; i < HAL_BRX_RM_LIMIT_MAX; i++)
            EXPECT_EQ(limits()[i].valid, 0) << i;
    }
}

// In the order the validator adds them up, in single precision, the shares
// of every percent row come to 100 at most (row 5 to 99.99, row 18, whose
// MPLS share is not counted, to 94), and row 9's counts to 377856.
TEST(Corvane2Templates, CumulativeSumsOfTheRows)
{
    struct Case {
        uint32_t type;
        float percent;
    };
    const Case cases[] = {{1, 100},  {2, 100},  {3, 100},  {4, 100},  {5, 99.99f}, {6, 100},
                          {7, 100},  {8, 100},  {10, 100}, {12, 100}, {13, 100},   {14, 100},
                          {16, 100}, {17, 100}, {18, 94}};
    for (const Chip &chip : kCorvane2Family) {
        const hal_brx_kvd_profile_template *rows = chip.templates();
        const hal_brx_kvd::ProfileModel model = hal_brx_kvd::corvane2_family_profile_model(true);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(chip.name) + " row " + std::to_string(c.type));
            hal_brx_kvd_unit sum{};
            // The caller picks the unit before the call, and the result is read from the matching
            // member: kvd_percent here, kvd_value for row 9.
            sum.type = HAL_BRX_KVD_UNIT_TYPE_PERCENT;
            hal_brx_kvd::hal_brx_kvd_profile_cumulative_get(model, &rows[c.type], true, &sum);
            EXPECT_FLOAT_EQ(sum.kvd_percent, c.percent);
            // Not covered by the line above: EXPECT_FLOAT_EQ tolerates a few units in the last
            // place, so a sum just over 100 would pass there and fail here.
            EXPECT_LE(sum.kvd_percent, 100.0f);
            EXPECT_EQ(hal_brx_kvd::profile_percent_validator(model, &rows[c.type]), 1);
        }
        hal_brx_kvd_unit count{};
        count.type = HAL_BRX_KVD_UNIT_TYPE_VALUE;
        hal_brx_kvd::hal_brx_kvd_profile_cumulative_get(model, &rows[9], true, &count);
        EXPECT_EQ(count.kvd_value, 377856u) << chip.name;
    }
}

TEST_F(Corvane2RefusalTest, PartitionLargerThanTheKvdIsRefusedByTheMemoryModel)
{
    // With 512 x 100 RPF entries row 5 (shares adding up to 99.99 percent)
    // passes its profile check but its partitions outgrow the KVD.
    rm_resources_u32_set(&rm_resource_global, RM_RESOURCE_KVD_RPF_FACTOR_OFFSET, 100);
    // 51200 RPF entries leave 413696 - 51200 = 362496 for the partitions.
    bring_up(kCorvane2Family[2]);
    EXPECT_EQ(apply_after_default(5), 0);
    EXPECT_TRUE(logged_containing("ERR KVD: memory size "));
    // The four messages follow the failure outwards, from the memory validator to the profile code
    // that called it.
    EXPECT_TRUE(logged("ERR KVD: memory validator failed"));
    EXPECT_TRUE(logged("ERR Failed to configure kvd memory for profile"));
    EXPECT_TRUE(logged("ERR Failed to configure kvd profile rm"));
    // The limits summary belongs to a successful commit. The default's own summary was cleared by
    // the helper.
    EXPECT_FALSE(logged_containing("sw: fdb"));
}

TEST_F(Corvane2RefusalTest, ProfilesWithoutATemplateAreRefusedWithoutStopping)
{
    bring_up(kCorvane2Family[0]);
    struct Case {
        uint32_t type;
        const char *line;
    };
    for (const Case &c : {Case{19, "ERR Forwarding profile ecmp-nh-heavy is not supported on this platform"},
                          Case{11, "ERR Forwarding profile lpm-test is not supported on this platform"}}) {
        EXPECT_EQ(apply_after_default(c.type), 0) << c.type;
        EXPECT_TRUE(logged(c.line)) << c.type;
        // A type without a template is turned away before it is recorded, unlike a row that fails
        // validation, so the configured type is still the default's.
        EXPECT_EQ(profile()->kvd_profile_type_configured, 1u) << c.type;
    }
}

TEST_F(Corvane2RefusalTest, ValueRowWhoseHalfAndFullRoutesExceedItsBlock)
{
    bring_up(kCorvane2Family[1]);
    // A reference into the chip's live table, because the apply path reads the row from there.
    // Changing a copy would have no effect.
    hal_brx_kvd_profile_template &row9 = kCorvane2Family[1].templates()[9];
    const hal_brx_kvd_profile_template saved = row9;
    // The row's half and full routes fill the 266240 block exactly, so a single extra entry is
    // enough to be refused.
    row9.configured.ipv6_half_routes.kvd_value += 1;
    EXPECT_EQ(apply_after_default(9), 0);
    // The table outlives this test, so the row is put back before anything else can read it.
    row9 = saved;
    EXPECT_TRUE(logged(
        "ERR KVD: ipv6 half and full routes share 266241 cannot exceed total configured ipv6 block 266240"));
}

TEST_F(Corvane2RefusalTest, ValueValidatorChecksAgainstTheBackendsKvd)
{
    bring_up(kCorvane2Family[3]);
    // A copy is enough here, because the validator is called directly with the row.
    hal_brx_kvd_profile_template row = kCorvane2Family[3].templates()[9];
    EXPECT_EQ(kCorvane2Family[3].value_validator(backend(), &row), 1);
    // Brings the total to one entry above the maximum: 377856 + (max - 377856 + 1) = max + 1.
    row.configured.fdb_macs.kvd_value += ref::corvane2_max() - 377856 + 1;
    EXPECT_EQ(kCorvane2Family[3].value_validator(backend(), &row), 0);
}

} // namespace
} // namespace rmtest
