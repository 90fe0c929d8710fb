// The RM module: start mode, the passes it acts in, its accessors.
#include "rm_fixture.h"

#include <cstring>

namespace rmtest {
namespace {

// Checks the resource manager module through its life: the text of the start mode, the work done
// in pass 1, the two KVD tables, failing steps and the accessors. Most tests bring up one chip
// with a one-row module list and then compare pointers and table contents, because the KVD records
// sit inside the module's data and the tables point at them. Dropping the modules removes the
// tables, and a later bring-up has to register them again.
TEST(RmModeText, FlagsToText)
{
    struct Case {
        uint32_t flags;
        const char *text;
    };
    // More than one flag can be set. 0x6 holds both fast (0x2) and warm (0x4) and reads as fast.
    // 0x100 and 0x200 add a prefix each, and without a start flag the text ends in Unknown, as
    // 0x100 shows.
    const Case cases[] = {
        {0x1, "cold"},
        {0x2, "fast"},
        {0x4, "warm"},
        {0x6, "fast"},
        {0x204, "Upgrade, warm"},
        {0x301, "Maintenance, Upgrade, cold"},
        {0x100, "Maintenance, Unknown"},
        {0x0, "Unknown"},
    };
    for (const Case &c : cases) {
        char buf[HAL_BRX_RM_MODE_STR_SIZE];
        // Filled with a non-zero byte so that a missing terminator makes the comparison fail
        // instead of passing on a buffer that happened to be zero.
        std::memset(buf, 'x', sizeof(buf));
        EXPECT_STREQ(hal_brx_rm_mode_flags_str(c.flags, buf), c.text) << std::hex << c.flags;
    }
}

class RmModuleTest : public RmFixture {};

TEST_F(RmModuleTest, WarmRequestTurnedFastIsLoggedAndKept)
{
    // Must be set before bring_up, which settles the mode while its passes run and writes the
    // result back to my_mode.
    my_mode = KESTD_MODE_WARM;
    bring_up(kCorvane2Family[0]);
    EXPECT_TRUE(logged("System Mode warm, kestd mode fast"));
    EXPECT_EQ(my_mode, KESTD_MODE_FAST);
}

TEST_F(RmModuleTest, ModeTakenAsRequestedLogsNothing)
{
    my_mode = KESTD_MODE_COLD;
    bring_up(kCorvane2Family[0]);
    EXPECT_FALSE(logged_containing("System Mode"));
    EXPECT_EQ(my_mode, KESTD_MODE_COLD);
}

TEST_F(RmModuleTest, OwnWorkRunsInPassOneOnly)
{
    // Stops after pass 0, so the null tables below prove that the KVD back ends are not set up
    // before pass 1.
    bring_up(kCorvane2Family[1], 0);
    EXPECT_EQ(hal_brx_kvd_memory_ht, nullptr);
    EXPECT_EQ(hal_brx_kvd_profile_ht, nullptr);
    ASSERT_EQ(run_pass(1), 1);
    ASSERT_NE(hal_brx_kvd_memory_ht, nullptr);
    // Kept to detect a second initialisation: a new partition array would change this pointer, and
    // a second registration would raise the entry count above 1.
    hal_brx_kvd_memory_data *partitions = memory()->kvd_memory_data;
    // Pass 2, and pass 1 once more, leave the initialised back ends alone.
    ASSERT_EQ(run_pass(2), 1);
    ASSERT_EQ(run_pass(1), 1);
    EXPECT_EQ(memory()->kvd_memory_data, partitions);
    EXPECT_EQ(hash_table_count(hal_brx_kvd_memory_ht), 1);
    EXPECT_EQ(hal_brx_rm_engine_get(backend())->state, 1);
}

TEST_F(RmModuleTest, BothKvdTablesAreInTheStateTree)
{
    bring_up(kCorvane2Family[0]);
    struct Case {
        hash_table_t *ht;
        const char *name;
        void *record;
    };
    // The list is built after bring_up, so it picks up the tables that pass 1 has just created.
    for (const Case &c : {Case{hal_brx_kvd_memory_ht, "Backend KVD Memory Table", memory()},
                          Case{hal_brx_kvd_profile_ht, "Backend KVD Profile Table", profile()}}) {
        ASSERT_NE(c.ht, nullptr) << c.name;
        const char *path = hal_hash_table_zof_path(c.ht);
        ASSERT_NE(path, nullptr) << c.name;
        std::string text = kestd::zof_read(path);
        EXPECT_NE(text.find(std::string(c.name) + ": 1 entries"), std::string::npos) << text;
        uint32_t handle = HAL_BRX_KVD_HANDLE;
        void *value = nullptr;
        ASSERT_EQ(hash_table_find(c.ht, &handle, sizeof(handle), &value), 1);
        // Pointer equality: the table refers to the record inside the module's data and holds no
        // copy. Both records carry the same handle, so it is the table that tells them apart.
        EXPECT_EQ(value, c.record);
    }
    EXPECT_EQ(memory()->kvd_handle, 0xABCDu);
    EXPECT_EQ(profile()->kvd_handle, 0xABCDu);
}

TEST_F(RmModuleTest, FinishTakesTheTablesAway)
{
    bring_up(kCorvane2Family[0]);
    drop_modules();
    EXPECT_EQ(hal_brx_kvd_memory_ht, nullptr);
    EXPECT_EQ(hal_brx_kvd_profile_ht, nullptr);
    // A backend brought up again registers fresh tables.
    bring_up(kCorvane2Family[0]);
    // One entry, not two, shows that the record of the first bring-up did not survive in the
    // table.
    EXPECT_EQ(hash_table_count(hal_brx_kvd_memory_ht), 1);
}

// A chip hook that refuses reinit, deinit or finish fails the step with its
// line; the engine, its KVD partitions and both tables stay in place.
// A KVD table that cannot be registered stops the resource manager's pass:
// the memory back end first, the profile back end after it.
TEST_F(RmModuleTest, UnregisterableKvdTableFailsThePass)
{
    struct Case {
        unsigned nth;
        const char *line;
    };
    for (const Case &c : {Case{1, "ERR RM: failed to init kvd memory"}, Case{2, "ERR RM: failed to init kvd profile"}}) {
        SCOPED_TRACE(c.line);
        // Pass 0 runs before the fault is armed, so the count begins with pass 1: allocation 1
        // belongs to the memory table and allocation 2 to the profile table.
        bring_up(kCorvane2Family[0], 0);
        kestd_hash_table_zof_alloc_fail_nth(c.nth);
        EXPECT_EQ(run_pass(1), 0);
        EXPECT_TRUE(logged("ERR Failed to allocate memory"));
        EXPECT_TRUE(logged(c.line));
        // 0 disarms the fault before the modules are dropped and the next case starts. The log is
        // cleared too, since both cases expect the same allocation line.
        kestd_hash_table_zof_alloc_fail_nth(0);
        drop_modules();
        kestd_log_clear();
    }
}

TEST_F(RmModuleTest, RefusingChipHooksLeaveTheEngineWhole)
{
    struct Case {
        // A pointer to member selects the hook to replace, so one loop covers three steps; slot
        // and step must name the same stage.
        hal_brx_module_step_hook_fn hal_brx_module_chip_ops::*slot;
        uint8_t (*step)(hal_brx_module_ctx *);
        const char *line;
    };
    const Case cases[] = {
        {&hal_brx_module_chip_ops::reinit_hook, hal_brx_rm_module_reinit,
         "ERR Failed to reinitialise platform rm module"},
        {&hal_brx_module_chip_ops::deinit_hook, hal_brx_rm_module_deinit,
         "ERR Failed to deinitialise platform rm module"},
        {&hal_brx_module_chip_ops::finish_hook, hal_brx_rm_module_finish, "ERR Failed to destroy platform rm module"},
    };
    bring_up(kCorvane2Family[0]);
    hal_brx_module *engine = hal_brx_rm_engine_get(backend());
    hal_brx_kvd_memory_data *partitions = memory()->kvd_memory_data;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        hal_brx_module_chip_ops &chip = hal_brx_rm_module_ops_get(backend())->chip;
        chip.*c.slot = [](hal_brx_module_ctx *) -> uint8_t { return 0; };
        // A fresh context each round, so the later check on ctx.module shows that this very step
        // left the engine in place.
        hal_brx_module_ctx ctx{backend(), engine};
        EXPECT_EQ(c.step(&ctx), 0);
        // Removed at once, so that the next case fails through its own hook and the final calls
        // run with none set.
        chip.*c.slot = nullptr;
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(ctx.module, engine);
        EXPECT_EQ(hal_brx_rm_engine_get(backend()), engine);
        EXPECT_EQ(memory()->kvd_memory_data, partitions);
        ASSERT_NE(hal_brx_kvd_memory_ht, nullptr);
        ASSERT_NE(hal_brx_kvd_profile_ht, nullptr);
        uint32_t handle = HAL_BRX_KVD_HANDLE;
        void *value = nullptr;
        EXPECT_EQ(hash_table_find(hal_brx_kvd_memory_ht, &handle, sizeof(handle), &value), 1);
        EXPECT_EQ(value, memory());
    }
    // Without a hook each step succeeds.
    hal_brx_module_ctx ctx{backend(), engine};
    EXPECT_EQ(hal_brx_rm_module_reinit(&ctx), 1);
    EXPECT_EQ(hal_brx_rm_module_deinit(&ctx), 1);
}

TEST_F(RmModuleTest, UtilisationBlockIsZeroAndStable)
{
    bring_up(kCorvane);
    auto *block = static_cast<uint8_t *>(hal_brx_rm_utilisation_get(backend()));
    // The accessor hands out the block inside the module's data, so callers share one block.
    EXPECT_EQ(block, data()->utilisation);
    for (int i = 0; i < HAL_BRX_RM_UTILISATION_SIZE; i++)
        ASSERT_EQ(block[i], 0) << i;
}

using RmModuleDeathTest = RmModuleTest;

TEST_F(RmModuleDeathTest, AccessorWithoutAnRmEngineIsABrokenInvariant)
{
    // The registry exists, the RM engine is gone.
    bring_up(kCorvane2Family[0]);
    // Leaves backend() usable but without an engine, which is the state the accessor must not
    // accept.
    drop_modules();
    EXPECT_DEATH(hal_brx_rm_limits_get(backend()), "");
    // The child process that died wrote this file, so it is read from disk, under the test's root
    // directory.
    FILE *f = std::fopen((std::string(kestd_root_get()) + "/var/log/hal_debug_dump.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[8192] = {};
    // Reads at most 8191 bytes, so the expected line has to appear within that first part of the
    // dump.
    size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    EXPECT_NE(std::string(buf, n).find("ERR invalid rm engine"), std::string::npos);
}

} // namespace
} // namespace rmtest
