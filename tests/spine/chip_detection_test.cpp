// Chip detection from the MGIR register, chip limits and the firmware boot
// failure marker.
#include <csignal>
#include <filesystem>

#include <kq_api.h>

#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_platform_module.h"
#include "corvane/hal_brx_corvane.h"
#include "corvane2/hal_brx_corvane2.h"
#include "corvane3/hal_brx_corvane3.h"
#include "corvane4/hal_brx_corvane4.h"
#include "corvane5/hal_brx_corvane5.h"
#include "corvane_a1/hal_brx_corvane_a1.h"
#include "spine_fixture.h"

namespace spine {
namespace {

// One simulated board and the outcome expected from it. The chip, device id and revision are
// inputs written into the board text; the remaining fields are compared after enumeration.
struct detection_case {
    const char *name;
    const char *chip;      // generation of the simulated board
    unsigned device_id;    // 0: the generation's own
    unsigned revision;
    uint32_t chip_type;    // 0: detection fails
    // Both rows where detection fails expect 256 here, so the port limit holds a usable value even
    // without a chip.
    uint32_t ports_max;    // after detection
    const hal_brx_chip_datapath *(*datapath)();  // the description installed; none when detection fails
};

class chip_detection : public switch_test, public ::testing::WithParamInterface<detection_case> {};

// Builds a board description from the row, enumerates, and checks either the installed chip state
// or that none was left behind.
TEST_P(chip_detection, maps_device_id_and_revision)
{
    const detection_case &c = GetParam();
    std::string text = std::string("board t\nchip ") + c.chip + "\n";
    // A zero id writes no line at all, which leaves the simulator to supply the generation's own
    // id.
    if (c.device_id)
        text += "mgir_device_id " + std::to_string(c.device_id) + "\n";
    // The revision is written in decimal, so 0xA0 becomes "hw_revision 160". Tests that give the
    // board text directly use the hexadecimal form.
    text += "hw_revision " + std::to_string(c.revision) + "\n";
    board_text(text);
    isolated([&] {
        enumeration e = enumerate();
        // The result is 1 even when no chip is recognised; the found count is what tells success
        // from failure.
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(brx_chip_type, c.chip_type);
        EXPECT_EQ(hal_num_ports_max, c.ports_max);
        // The LAG limits are the same for every row, including those where detection fails.
        EXPECT_EQ(hal_num_lags_max, 64u);
        EXPECT_EQ(hal_num_ports_per_lag_max, 32u);
        // The port array is expected in both outcomes, so it has to be freed in both.
        ASSERT_NE(e.ports, nullptr);
        if (c.chip_type) {
            EXPECT_EQ(e.found, 1);
            EXPECT_NE(hal_brx_platform_module_list_get(), nullptr);
            // Compares addresses, so the chip must install its own description and not one with
            // equal contents.
            EXPECT_EQ(hal_brx_chip_datapath_get(), c.datapath());
        } else {
            EXPECT_EQ(e.found, 0);
            // A failed detection must leave neither a backend nor a module list, and each layer
            // that gives up logs its own line.
            EXPECT_EQ(hal_brx_backend_get(), nullptr);
            EXPECT_EQ(hal_brx_platform_module_list_get(), nullptr);
            EXPECT_TRUE(logged("ERR Unknown chip type 0"));
            EXPECT_TRUE(logged("ERR Failed to determine platform chip type"));
            EXPECT_TRUE(logged("ERR Failed to initialise platform chip"));
            EXPECT_EQ(brx_handle, 0u) << "a failed basic initialisation closes the SDK";
        }
        std::free(e.ports);
    });
}

// Corvane's revisions A0 and A1 map to different chip types, 6 and 8, with separate descriptions,
// while corvane3's A0 and A1 both map to 11. Revision A2 of corvane3 is reported as an unknown
// chip and does not abort, unlike the revisions in impossible_revisions_abort.
INSTANTIATE_TEST_SUITE_P(
    mgir, chip_detection,
    ::testing::Values(detection_case{"corvane_A0", "corvane", 0, 0xA0, 6, 64, hal_brx_corvane_datapath_get},
                      detection_case{"corvane_A1", "corvane", 0, 0xA1, 8, 64, hal_brx_corvane_a1_datapath_get},
                      detection_case{"corvane2_A0", "corvane2", 0, 0xA0, 9, 128, hal_brx_corvane2_datapath_get},
                      detection_case{"corvane3_A0", "corvane3", 0, 0xA0, 11, 128, hal_brx_corvane3_datapath_get},
                      detection_case{"corvane3_A1", "corvane3", 0, 0xA1, 11, 128, hal_brx_corvane3_datapath_get},
                      detection_case{"corvane3_A2", "corvane3", 0, 0xA2, 0, 256, nullptr},
                      detection_case{"corvane4_B7", "corvane4", 0, 0xB7, 13, 258, hal_brx_corvane4_datapath_get},
                      detection_case{"corvane5_A0", "corvane5", 0, 0xA0, 15, 516, hal_brx_corvane5_datapath_get},
                      detection_case{"unknown_device_id", "corvane2", 0x1234, 0xA0, 0, 256, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

class chip_detection_errors : public switch_test {};

TEST_F(chip_detection_errors, unknown_device_id_is_named)
{
    board_text("board t\nchip corvane2\nmgir_device_id 0x1234\n");
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 0);
        // The id is logged in hexadecimal, in the form the board text gave it.
        EXPECT_TRUE(logged("ERR CHIP: unknown mgir device_id: 0x1234"));
        std::free(e.ports);
    });
}

TEST_F(chip_detection_errors, mgir_read_failure_gives_no_chip)
{
    // The fault is set to occur always, so a repeated register read would fail too and could not
    // hide the error.
    kq_sim_fault_set("kqd_access_reg_mgir", KQD_STATUS_TIMEOUT, KQ_SIM_FAULT_ALWAYS, 0);
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 0);
        EXPECT_TRUE(logged("ERR CHIP: failed in get mgir for dev_id 255, error: 12"));
        EXPECT_TRUE(logged("ERR Failed to determine platform chip type"));
        std::free(e.ports);
    });
}

// A revision the generation never had is a broken invariant.
TEST_F(chip_detection_errors, impossible_revisions_abort)
{
    for (const char *text : {"board t\nchip corvane\nhw_revision 0xA2\n", "board t\nchip corvane2\nhw_revision 0xA1\n"}) {
        board_text(text);
        // EXPECT_EXIT runs the call in a child process, so the abort does not end the test program
        // and the loop can go on to the second board. An ordinary exit would not pass; the child
        // has to die from SIGABRT.
        EXPECT_EXIT(enumerate(), ::testing::KilledBySignal(SIGABRT), "") << text;
    }
}

TEST_F(chip_detection_errors, driver_status_texts)
{
    // Checks both ends of the range: 19 still has its own text, while 20, 25 and -1 share the
    // fallback. The lookup therefore has to handle negative values as well as large ones.
    EXPECT_STREQ(hal_brx_kqd_status_str(0), "SUCCESS");
    EXPECT_STREQ(hal_brx_kqd_status_str(14), "No valid path to reach the device");
    EXPECT_STREQ(hal_brx_kqd_status_str(19), "Already Initialized");
    EXPECT_STREQ(hal_brx_kqd_status_str(20), "Unknown return code");
    EXPECT_STREQ(hal_brx_kqd_status_str(25), "Unknown return code");
    EXPECT_STREQ(hal_brx_kqd_status_str(-1), "Unknown return code");
}

class firmware_boot : public switch_test {};

TEST_F(firmware_boot, failure_is_kept_until_the_next_good_start)
{
    // Both statuses count as firmware boot failures and must leave the marker file, in contrast to
    // status 8 further down.
    for (int status : {100, 101}) {
        board_text("board t\nchip corvane2\nfw_status " + std::to_string(status) + "\n");
        // Both starts share one isolated body, because the second has to find the marker that the
        // first one wrote.
        isolated([&] {
            enumeration e = enumerate();
            EXPECT_EQ(e.found, 0);
            EXPECT_TRUE(logged((std::string("CRIT Firmware boot failure returned from the SDK (") + kq_status_str(status) + ")").c_str()));
            // The marker holds the status text followed by a newline and nothing else.
            EXPECT_EQ(read("/var/support/fw_boot_failure"), std::string(kq_status_str(status)) + "\n");
            std::free(e.ports);

            // The next start on a board whose firmware booted clears it.
            kestd_log_clear();
            // The log was emptied just before, so the removal message found below can only come
            // from the second start.
            ASSERT_EQ(kq_sim_board_select("corvane2"), 0);
            enumeration good = enumerate();
            EXPECT_EQ(good.found, 1);
            EXPECT_FALSE(exists("/var/support/fw_boot_failure"));
            EXPECT_TRUE(logged("Successfully removed prior FW boot failure state file"));
            std::free(good.ports);
        });
    }
}

// The status file cannot be written (a directory stands where it goes): the
// line begins with its fixed words, then names the file.
TEST_F(firmware_boot, a_status_file_that_cannot_be_written_is_reported)
{
    board_text("board t\nchip corvane2\nfw_status 101\n");
    // Creating a child directory makes the marker path itself a non-empty directory, so it cannot
    // be opened for writing as a file.
    std::filesystem::create_directories(full("/var/support/fw_boot_failure/inside"));
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 0);
        bool seen = false;
        for (size_t i = 0; i < kestd_log_count(); ++i) {
            kestd_log_line line;
            kestd_log_get(i, &line);
            const std::string text = line.text;
            // Searching backwards from position 0 can only match at the start, which makes this a
            // prefix test.
            if (text.rfind("ERR Failed to open FW boot failure status file (", 0) == 0) {
                seen = true;
                // The level is stored apart from the text, so it is checked in addition to the ERR
                // prefix.
                EXPECT_EQ(line.level, KESTD_LOG_ERR);
                EXPECT_NE(text.find("/var/support/fw_boot_failure"), std::string::npos) << text;
            }
        }
        // Without this check the test would pass when the line is missing, since the loop would
        // then compare nothing.
        EXPECT_TRUE(seen);
        std::free(e.ports);
    });
}

TEST_F(firmware_boot, other_statuses_leave_no_marker)
{
    // Any start that fails with status 8 is still an error, but it is logged as ERR instead of
    // CRIT and writes no marker.
    board_text("board t\nchip corvane2\nfw_status 8\n");
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 0);
        EXPECT_TRUE(logged((std::string("ERR Failed to detect hardware info from SDK (") + kq_status_str(8) + ")").c_str()));
        EXPECT_FALSE(exists("/var/support/fw_boot_failure"));
        std::free(e.ports);
    });
}

TEST_F(firmware_boot, good_start_without_marker_says_so)
{
    // Relies on no marker being present beforehand; with one left over, the start would log its
    // removal instead.
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 1);
        EXPECT_TRUE(logged("No FW boot failure status file to clear"));
        std::free(e.ports);
    });
}

} // namespace
} // namespace spine
