// The corvane2 family's validators on templates a forwarding profile could
// carry: each refusal names its rule, and nothing of the last good commit
// moves.  Broken invariants stop the daemon, with a debug dump first where
// the chip takes one.
#include "rm_fixture.h"
#include "backend/brx/core/hal_brx_kvd_memory.h"
#include "backend/brx/core/hal_brx_kvd_profile.h"

#include <functional>

namespace rmtest {
namespace {

// Spoils one template row per case and checks that the corvane2 family's validators refuse it
// while the earlier commit stays whole, then breaks internal invariants and expects the process to
// die. A Mutation holds the row to spoil, the change and the log lines it must cause. The
// parameterised test commits profile 2, applies the change to row 1 or 5 and configures that row.
// The death tests call the callbacks directly and look for the dump file afterwards.
struct Mutation {
    const char *what;
    uint32_t type;
    std::function<void(hal_brx_kvd_profile_data &)> change;
    const char *line;   // a logged line starts with this
    const char *also;   // and this one is logged whole (may be NULL)
};

void PrintTo(const Mutation &m, std::ostream *os) { *os << m.what; }

const Mutation kMutations[] = {
    {"shares over 100 percent", 1, [](auto &c) { c.fdb_macs.kvd_percent += 1; },
     "ERR KVD: cumulative percentage 10", "ERR KVD: Profile validator failed"},
    {"half share over 100", 1, [](auto &c) { c.ipv6_half_routes.kvd_percent = 100.5f; },
     "ERR KVD: cumulative ipv6 half share 100.500000 greater than 100percent", "ERR KVD: Profile validator failed"},
    {"full share over 100", 1, [](auto &c) { c.ipv6_full_routes.kvd_percent = 101; },
     "ERR KVD: cumulative ipv6 full share 101.000000 greater than 100percent", "ERR KVD: Profile validator failed"},
    // Half and full routes leaving part of the IPv6 block out wrap the
    // overlap, which the hash partition's rules then refuse.
    {"ipv6 block not covered", 5,
     [](auto &c) {
         // In a block of 100 entries, half routes take 50 and full routes 40, so the overlap is 40
         // - (100 - 50) = -10. The expected text stops at the minus sign because the size itself
         // depends on the KVD total.
         c.ipv6_half_routes.kvd_percent = 50;
         c.ipv6_full_routes.kvd_percent = 40;
     },
     "ERR KVD: overlapping size -", "ERR KVD: hash memory validator failed"},
};

class Corvane2ValidatorTest : public RmFixture, public testing::WithParamInterface<Mutation> {
protected:
    void TearDown() override
    {
        // The row sits in a table that outlives the fixture, so a spoiled row left there would
        // reach later tests in the same process. saved_ is empty when the test stopped before
        // spoiling anything.
        if (saved_)
            kCorvane2Family[0].templates()[GetParam().type] = *saved_;
        RmFixture::TearDown();
    }
    std::optional<hal_brx_kvd_profile_template> saved_;
};

INSTANTIATE_TEST_SUITE_P(Mutations, Corvane2ValidatorTest, testing::ValuesIn(kMutations),
                         [](const testing::TestParamInfo<Mutation> &info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "half share over 100" becomes half_share_over_100. Two texts that
                             // differ only in punctuation would clash.
                             std::string name = info.param.what;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST_P(Corvane2ValidatorTest, RefusedAndTheLastCommitStays)
{
    const Mutation &m = GetParam();
    bring_up(kCorvane2Family[0]);
    // The mutations touch rows 1 and 5, so a committed type of 2 at the end can only come from
    // this first configure.
    kestd_settings_set_forwarding_profile(2);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    const ref::Limits good = limits_of(limits());
    const uint64_t hash_committed = memory()->kvd_memory_data[0].kvd_memory_committed_size;

    hal_brx_kvd_profile_template &row = kCorvane2Family[0].templates()[m.type];
    saved_ = row;
    m.change(row.configured);
    kestd_log_clear();
    kestd_settings_set_forwarding_profile(m.type);
    EXPECT_EQ(hal_brx_kvd_profile_config(backend()), 0);

    bool found = false;
    for (size_t i = 0; i < kestd_log_count(); i++) {
        kestd_log_line line;
        ASSERT_EQ(kestd_log_get(i, &line), 0);
        // A prefix match, because some lines end in computed numbers: "cumulative percentage 10"
        // accepts 101.000000 without fixing what the row adds up to.
        found = found || std::string(line.text).starts_with(m.line);
    }
    EXPECT_TRUE(found) << m.line;
    EXPECT_TRUE(logged(m.also));
    EXPECT_EQ(limits_of(limits()), good);
    EXPECT_EQ(profile()->kvd_profile_type_committed, 2u);
    EXPECT_EQ(memory()->kvd_profile_type, 2u);
    EXPECT_EQ(memory()->kvd_memory_data[0].kvd_memory_committed_size, hash_committed);
}

// ---- broken invariants ----------------------------------------------------------

class Corvane2InvariantDeathTest : public RmFixture, public testing::WithParamInterface<Chip> {
protected:
    // EXPECT_DEATH runs its statement in a child process. The dump file that the child writes
    // stays visible here, while its changes to memory do not.
    bool dumped() const { return kestd_file_exists("/var/log/hal_debug_dump.txt") == 1; }
    bool dumps_structural() const
    {
        return std::string(GetParam().name) == "corvane2" || std::string(GetParam().name) == "corvane3";
    }
};

INSTANTIATE_TEST_SUITE_P(Chips, Corvane2InvariantDeathTest, testing::ValuesIn(kCorvane2Family), chip_name);

TEST_P(Corvane2InvariantDeathTest, ProfileTypeOutOfRangeDumpsOnCorvane2AndCorvane3Only)
{
    bring_up(GetParam());
    hal_brx_kvd_profile_ops *ops = hal_brx_kvd_profile_ops_get(backend());
    EXPECT_DEATH(ops->config_cb(backend(), 20, profile()), "");
    EXPECT_EQ(dumped(), dumps_structural());
}

TEST_P(Corvane2InvariantDeathTest, PartitionOfTheWrongTypeDumpsOnCorvane2AndCorvane3Only)
{
    bring_up(GetParam());
    // Sized by a good profile, so that validation reaches the hash partition.
    kestd_settings_set_forwarding_profile(1);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    // Set in the parent so that the child starts with the wrong type, and put back afterwards
    // because the parent lives on into TearDown.
    memory()->kvd_memory_data[0].kvd_memory_type = HAL_BRX_CORVANE2_KVD_MEMORY_TYPE_ATCAM_HASH;
    hal_brx_kvd_memory_ops *ops = hal_brx_kvd_memory_ops_get(backend());
    EXPECT_DEATH(ops->validator_cb(backend(), memory()), "");
    memory()->kvd_memory_data[0].kvd_memory_type = HAL_BRX_CORVANE2_KVD_MEMORY_TYPE_HASH;
    EXPECT_EQ(dumped(), dumps_structural());
}

TEST_P(Corvane2InvariantDeathTest, PercentageOutOfRangeAlwaysDumps)
{
    bring_up(GetParam());
    // Works on a copy, so the chip's table needs no restoring. Passing it straight to the memory
    // model skips the profile validator, which would turn an excessive share into an ordinary
    // refusal.
    hal_brx_kvd_profile_template t = GetParam().templates()[1];
    t.configured.ecmp.kvd_percent = 150;
    EXPECT_DEATH(hal_brx_kvd_memory_configure(backend(), &t), "");
    EXPECT_TRUE(dumped());
}

} // namespace
} // namespace rmtest
