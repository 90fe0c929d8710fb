// The start-mode decision over files under a scratch root, the boot marker's
// safety, rate-limited debug collection, SDK dumps and the small operations.
#include <sys/stat.h>

#include <cstring>

#include "chips_fixture.h"
#include "core/hal_brx_backend_slots_backend.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_start_mode.h"

namespace slot = hal_brx::slot;

namespace chips {
namespace {

// State of the boot marker before the decision runs. With present the start counts as a restart;
// with uncreatable the marker's directory is missing, so writing it fails.
enum class marker { none, present, uncreatable };

// One row of the decision table: requested to lag_state describe the files and the request, the
// rest is the expected outcome. Rows are positional, so a new member needs a value in each of
// them.
struct start_case {
    const char *name;
    // The low bits choose the mode: 1 cold, 2 fast, 4 warm. The bits 0x100 and 0x200 mostly pass
    // through to the result, as when 0x204 falls back to 0x202; the exception is the row whose
    // bond state is not restored, where 0x104 becomes plain 0x2.
    int32_t requested;
    marker boot;
    const char *fast_boot;  // nullptr: no parameter file
    bool prewarm;
    const char *lag_state;  // nullptr: no saved bond state
    // The modes 3 and 5 come with a divisor of 2, the modes 1 and 2 with 1.
    uint32_t sdk_mode, div_by;
    int issu_start;
    int32_t returned;
    const char *line;  // a line the decision logs
};

// A warm request reaches mode 5 only if every condition holds: no boot marker, a fast-boot
// parameter that is accepted, no pre-warm marker, and bond state that is either absent or
// complete. Complete means it ends in a "!" line; "002\n1 2\n" without it falls to mode 3. A
// request of 0 takes the same path as warm and returns 0.
const start_case kStartRows[] = {
    {"cold requested", 0x101, marker::none, "1", false, nullptr, 1, 1, 0, 0x101,
     "ISSU: Kestd service cold started with NORMAL_E"},
    {"boot marker cannot be created", 0x204, marker::uncreatable, "1", false, nullptr, 1, 1, 0, 0x202,
     "ERR Failed to create kestd state file /tmp/.kestd_boot_start (No such file or directory)"},
    {"fast requested, restart", 0x102, marker::present, nullptr, false, nullptr, 1, 1, 0, 0x102,
     "ISSU: Kestd service restarted while in fast mode - NORMAL_E"},
    {"fast requested, first start", 0x202, marker::none, nullptr, false, nullptr, 2, 1, 0, 0x202,
     "ISSU: Kestd service fast started with FAST_E"},
    {"warm requested, restart", 0x204, marker::present, "1", false, nullptr, 3, 2, 0, 0x202,
     "ISSU: Kestd service restarted while in warm mode"},
    {"warm requested, fast-boot parameter 0", 0x104, marker::none, "0\n", false, nullptr, 3, 2, 0, 0x102,
     "ISSU: SDK mode is not fast"},
    {"warm requested, fast-boot parameter unreadable", 0x4, marker::none, nullptr, false, nullptr, 3, 2, 0, 0x2,
     "ERR ISSU: Unknown SDK startup mode No such file or directory"},
    {"warm requested, pre-warm marker present", 0x204, marker::none, "1\n", true, nullptr, 3, 2, 0, 0x202,
     "ISSU: Requested warm but previous boot was not warm - starting in pre-warm mode"},
    {"warm requested, bond state not restored", 0x104, marker::none, "1", false, "002\n1 2\n", 3, 2, 0, 0x2,
     "ERR Failed to read saved LAG state. Starting in pre-warm mode"},
    {"warm requested, bond state restored", 0x204, marker::none, "1", false, "002\n1 2\n!\n", 5, 2, 1, 0x204,
     "ISSU: KestD starting in warm mode"},
    {"no mode requested, no saved bonds", 0x0, marker::none, "12", false, nullptr, 5, 2, 1, 0x0,
     "ISSU: KestD starting in warm mode"},
};

class start_mode : public rooted_test {
protected:
    // Expects a fresh scratch root, since it only adds what the row names; a nullptr or false
    // member means the file stays absent.
    void arrange(const start_case &c)
    {
        if (c.boot == marker::present)
            file(HAL_BRX_BOOT_MARKER, "kestd running");
        // Taking the directory away makes creation fail with "No such file or directory" for root
        // as well, whom permission bits would not stop.
        if (c.boot == marker::uncreatable)
            std::filesystem::remove_all(full("/tmp"));
        if (c.fast_boot)
            file(HAL_BRX_FAST_BOOT_PARAM, c.fast_boot);
        // Left empty because its presence alone decides.
        if (c.prewarm)
            file(HAL_BRX_PREWARM_MARKER, "");
        if (c.lag_state)
            file(HAL_BRX_ISSU_LAG_STATE, c.lag_state);
    }
};

// Runs all rows in one test, rebuilding the fixture between them.
TEST_F(start_mode, every_outcome_row)
{
    for (const start_case &c : kStartRows) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp once, so tearing down first keeps the calls
        // paired; the TearDown after the test then closes the last row. Without this, markers and
        // log lines would leak into the next row.
        TearDown();
        SetUp();
        arrange(c);
        // Neither 0 nor 1, so a row expecting 0 also shows that the decision assigned it.
        issu_start = 7;
        EXPECT_EQ(hal_set_start_mode(c.requested), c.returned);
        EXPECT_EQ(sdk_mode, c.sdk_mode);
        EXPECT_EQ(div_by, c.div_by);
        EXPECT_EQ(issu_start, c.issu_start);
        EXPECT_TRUE(logged(c.line)) << c.line;
        // The decision consumes the pre-warm marker and the saved bond state
        // on a first warm start, and leaves them otherwise.
        if (c.sdk_mode >= 3 && c.boot == marker::none) {
            EXPECT_FALSE(exists(HAL_BRX_PREWARM_MARKER));
            EXPECT_FALSE(exists(HAL_BRX_ISSU_LAG_STATE));
        }
        // Only rows that began without a marker can tell whether the decision wrote one; the
        // others had it placed beforehand or cannot have it at all.
        if (c.boot == marker::none) {
            if (c.requested & 0x1)
                EXPECT_FALSE(exists(HAL_BRX_BOOT_MARKER)) << "a cold start leaves the marker alone";
            else
                EXPECT_EQ(read(HAL_BRX_BOOT_MARKER), "kestd running");
        }
    }
}

// Two lines come from a single decision here, while a table row has room to check only one.
TEST_F(start_mode, unreadable_fast_boot_parameter_falls_to_pre_warm_with_both_lines)
{
    hal_set_start_mode(0x4);
    EXPECT_TRUE(logged("ERR ISSU: Unknown SDK startup mode No such file or directory", KESTD_LOG_ERR));
    EXPECT_TRUE(logged("ISSU: SDK mode is not fast", KESTD_LOG_INFO));
    EXPECT_EQ(sdk_mode, 3u);
}

// No reset between the two calls: the first leaves the boot marker that the second finds. The
// returned mode stays 0x2, and only sdk_mode tells them apart, 2 for a first start and 1 for a
// restart.
TEST_F(start_mode, a_second_start_of_the_boot_is_a_restart)
{
    EXPECT_EQ(hal_set_start_mode(0x2), 0x2);
    EXPECT_EQ(sdk_mode, 2u);
    EXPECT_EQ(hal_set_start_mode(0x2), 0x2);
    EXPECT_EQ(sdk_mode, 1u);
}

TEST_F(start_mode, a_linked_boot_marker_is_replaced_and_its_target_untouched)
{
    file("/etc/target", "precious");
    std::filesystem::create_symlink(full("/etc/target"), full(HAL_BRX_BOOT_MARKER));
    // Needed to reach mode 5. Without the parameter a first warm start would end in mode 3, the
    // same as a restart, and the check below could not tell them apart.
    file(HAL_BRX_FAST_BOOT_PARAM, "1");

    // A planted link must not make a first warm start look like a restart.
    EXPECT_EQ(hal_set_start_mode(0x4), 0x4);
    EXPECT_EQ(sdk_mode, 5u);
    EXPECT_EQ(read("/etc/target"), "precious");
    // Reading the marker would follow a link, so the text alone does not show that a regular file
    // took its place.
    EXPECT_FALSE(std::filesystem::is_symlink(full(HAL_BRX_BOOT_MARKER)));
    EXPECT_EQ(read(HAL_BRX_BOOT_MARKER), "kestd running");
}

TEST_F(start_mode, a_linked_bond_state_is_not_read_and_the_start_falls_to_pre_warm)
{
    // Followed, the link would read the target (and log its last line) and,
    // with an end line in it, start warm on bonds nobody saved.
    file("/etc/target", "secret-line\n!\n");
    std::filesystem::create_symlink(full("/etc/target"), full(HAL_BRX_ISSU_LAG_STATE));
    // With the parameter accepted and no pre-warm marker, the bond state is the only thing left
    // that can prevent mode 5.
    file(HAL_BRX_FAST_BOOT_PARAM, "1");

    EXPECT_EQ(hal_set_start_mode(0x104), 0x2);
    EXPECT_EQ(sdk_mode, 3u);
    EXPECT_EQ(issu_start, 0);
    EXPECT_TRUE(logged("ERR Failed to read saved LAG state. Starting in pre-warm mode"));
    // Searches for part of a line, so the target's text is caught inside a longer message too.
    EXPECT_FALSE(logged_containing("secret-line"));
    EXPECT_FALSE(exists(HAL_BRX_ISSU_LAG_STATE)) << "the link itself is removed";
    EXPECT_EQ(read("/etc/target"), "secret-line\n!\n");
}

// The marker counts for a restart only if it belongs to the right user; this one is replaced and
// the start is treated as the first.
TEST_F(start_mode, a_boot_marker_of_another_user_is_not_trusted)
{
    // Only root may give a file to another user, so without it the case cannot be set up.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the marker to another user";
    file(HAL_BRX_BOOT_MARKER, "kestd running");
    ASSERT_EQ(chown(full(HAL_BRX_BOOT_MARKER).c_str(), 4321, 4321), 0);
    file(HAL_BRX_FAST_BOOT_PARAM, "1");

    EXPECT_EQ(hal_set_start_mode(0x4), 0x4);
    EXPECT_EQ(sdk_mode, 5u) << "taken for a restart, this would have been pre-warm";
    // The content would look the same before and after; the owner shows that the file was made
    // anew by this process.
    struct stat st{};
    ASSERT_EQ(stat(full(HAL_BRX_BOOT_MARKER).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

class debug_collect : public rooted_test {};

TEST_F(debug_collect, one_capture_per_day_per_time_record)
{
    kestd_clock_set_manual(1000000);
    // A record of 0 stands for no capture yet, so the first call with each record goes through and
    // stamps it.
    time_t mine = 0;
    time_t theirs = 0;
    hal_brx_debug_collect(&mine, "lag", "ERR-less text");
    EXPECT_EQ(kestd_debug_capture_count(), 1u);
    EXPECT_TRUE(logged("ERR ERR-less text", KESTD_LOG_ERR));
    EXPECT_NE(mine, 0);

    // 86400 seconds in microseconds. The limit is exclusive: more than a day must have passed, not
    // exactly one.
    kestd_clock_advance_us(86400ull * 1000000);
    hal_brx_debug_collect(&mine, "lag", nullptr);
    EXPECT_EQ(kestd_debug_capture_count(), 1u) << "exactly one day later is still within the day";
    hal_brx_debug_collect(&theirs, "route", nullptr);
    EXPECT_EQ(kestd_debug_capture_count(), 2u) << "another caller's record";

    // One second more, 86401 in all since the first capture. That this is enough also shows that
    // the refused call left the record alone; had it stamped it, the next capture would be a day
    // away.
    kestd_clock_advance_us(1000000);
    hal_brx_debug_collect(&mine, "lag", nullptr);
    EXPECT_EQ(kestd_debug_capture_count(), 3u);

    const std::string path = kestd_debug_capture_path(0);
    // rfind with position 0 can match only at the start, which makes this a prefix test that
    // ignores the variable rest of the name.
    EXPECT_EQ(path.rfind("/var/log/hal_debug_lag_", 0), 0u) << path;

    hal_brx_debug_collect(nullptr, "lag", nullptr);
    hal_brx_debug_collect(&theirs, nullptr, nullptr);
    EXPECT_EQ(kestd_debug_capture_count(), 3u);
}

// The full prefix "hal_debug_" plus name plus "_" has 52 characters, so the cut at 49 drops "on_"
// and whatever would follow it.
TEST_F(debug_collect, the_dump_name_is_cut_to_49_characters)
{
    kestd_clock_set_manual(1000000);
    time_t last = 0;
    hal_brx_debug_collect(&last, "a_rather_long_subsystem_name_that_goes_on", nullptr);
    ASSERT_EQ(kestd_debug_capture_count(), 1u);
    const std::string path = kestd_debug_capture_path(0);
    const std::string name = path.substr(std::strlen("/var/log/"));
    // If there were no ".txt", rfind would return npos and substr would keep the whole name, so
    // the comparison holds with or without the suffix.
    EXPECT_EQ(name.substr(0, name.rfind(".txt")), std::string("hal_debug_a_rather_long_subsystem_name_that_goes_on_").substr(0, 49));
}

class sdk_dumps : public rooted_test {};

TEST_F(sdk_dumps, unnamed_dumps_count_up_and_land_under_the_root)
{
    // The counter is global and survives from test to test; the names below rely on it starting at
    // 0.
    hal_brx_sdk_dump_count = 0;
    hal_brx_debug_capture(nullptr, nullptr);
    hal_brx_debug_capture(nullptr, nullptr);
    hal_brx_debug_capture(nullptr, "/var/log");
    EXPECT_TRUE(exists("/tmp/sdkdump-0"));
    EXPECT_TRUE(exists("/tmp/sdkdump-1"));
    EXPECT_TRUE(exists("/var/log/sdkdump"));
    const std::vector<kq_sim_call_t> dumps = calls_of("kq_api_dbg_generate_dump");
    ASSERT_EQ(dumps.size(), 3u);
    // The SDK has to be given the path already placed under the scratch root, not the bare one.
    EXPECT_EQ(call_arg(dumps[0], "path"), full("/tmp/sdkdump-0")) << dumps[0].args;
    EXPECT_EQ(call_arg(dumps[1], "path"), full("/tmp/sdkdump-1")) << dumps[1].args;
    EXPECT_EQ(call_arg(dumps[2], "path"), full("/var/log/sdkdump")) << dumps[2].args;
}

// What a planted file, link, FIFO or directory at the dump path does is in
// tests/files.

class small_operations : public rooted_test {};

TEST_F(small_operations, system_info_names_the_chip_cut_to_the_buffer)
{
    // The board must be chosen before bring-up, which settles the chip whose name is expected
    // below.
    ASSERT_EQ(kq_sim_board_select("corvane5"), 0);
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        auto info = hal_brx::backend_slot<slot::system_info_get>(handle);
        char buf[128];
        // The uneven spaces are part of the expected text, as the comparison is exact.
        const std::string want = std::string("{\"unit\" : 0, \"chip\" : \"") +
                                 hal_brx_platform_chip_get(handle)->name + "\" }";
        EXPECT_EQ(info(handle, buf, sizeof buf), static_cast<int32_t>(want.size()));
        EXPECT_EQ(buf, want);
        char small[10];
        std::memset(small, 'x', sizeof small);
        // Ten bytes hold nine characters and the terminator. The return value is the length
        // actually stored, not the length the full text would have had, and the 'x' filling would
        // expose a missing terminator.
        EXPECT_EQ(info(handle, small, sizeof small), 9);
        EXPECT_STREQ(small, "{\"unit\" :");
    });
}

TEST_F(small_operations, temperature_restart_and_called_lines)
{
    // Non-zero at first, so the zeros below must have been written. Null output pointers between
    // them are skipped.
    uint32_t a = 5, b = 6;
    EXPECT_EQ(hal_brx_get_temperature_info(nullptr, &a, nullptr, &b), 1);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);

    // Of the two codes tried, 1 logs nothing and 2 logs the parity line.
    hal_brx_handle_restart(nullptr, 1);
    EXPECT_FALSE(logged("HAL_ERROR_PARITY"));
    hal_brx_handle_restart(nullptr, 2);
    EXPECT_TRUE(logged("HAL_ERROR_PARITY", KESTD_LOG_INFO));

    hal_brx_knet_dump_all(nullptr);
    hal_brx_test_restart(nullptr, 1, 2);
    EXPECT_EQ(kestd_log_find_exact(-1, KESTD_LOG_DBG, "called"), 2u);
    kestd_log_clear();
    // Bit 0x4000 gates the "called" lines. The ull suffix makes the complement 64 bits wide, so no
    // higher bit is cleared along with it.
    hal_brx_logging &= ~0x4000ull;
    hal_brx_knet_dump_all(nullptr);
    EXPECT_EQ(kestd_log_find_exact(-1, -1, "called"), 0u);
}

TEST_F(small_operations, the_slots_hold_the_backend_level_operations)
{
    // Typed by each slot's row: a function of another type would not compile.
    EXPECT_EQ(hal_brx::backend_slot<slot::knet_dump_all>(hal_brx_backend_ops), &hal_brx_knet_dump_all);
    EXPECT_EQ(hal_brx::backend_slot<slot::handle_restart>(hal_brx_backend_ops), &hal_brx_handle_restart);
    EXPECT_EQ(hal_brx::backend_slot<slot::test_restart>(hal_brx_backend_ops), &hal_brx_test_restart);
    EXPECT_EQ(hal_brx::backend_slot<slot::system_info_get>(hal_brx_backend_ops), &hal_brx_system_info_get);
    EXPECT_EQ(hal_brx::backend_slot<slot::get_temperature_info>(hal_brx_backend_ops), &hal_brx_get_temperature_info);
    EXPECT_EQ(hal_brx::backend_slot<slot::debug_capture>(hal_brx_backend_ops), &hal_brx_debug_capture);
    EXPECT_EQ(hal_brx::backend_slot<slot::warmboot_start_set>(hal_brx_backend_ops), &hal_brx_warmboot_start_set);
    EXPECT_EQ(hal_brx::backend_slot<slot::warmboot_end_set>(hal_brx_backend_ops), &hal_brx_warmboot_end_set);
}

} // namespace
} // namespace chips
