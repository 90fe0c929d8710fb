// Status and enumeration texts of the SDK and the driver.
#include <gtest/gtest.h>

#include <kq_api.h>
#include <kqd.h>

#include <set>
#include <string>

// Compares the texts the driver and the SDK return for status and enumeration numbers, including
// numbers that have none. The cases are mostly plain integers, so a renumbered enumeration shows
// up here as a wrong text. The functions are called directly, with no board, handle or fixture.
TEST(DriverStatusText, EveryStatusHasItsText)
{
    // The index is the status number, from 0 for SUCCESS to 19 for Already Initialized, so the
    // order counts and the loop bound of 20 must follow the table.
    const char *expected[] = {"SUCCESS", "ERROR", "NO RESOURCES", "NO MEMORY", "PARAM ERROR",
                              "NOT INITIALIZED", "DEVICE OPEN ERROR", "DEVICE CLOSE ERROR",
                              "DEVICE GET ERROR", "DEVICE IOCTL ERROR", "HANDLE ERROR",
                              "INVALID ACCESS CMD", "TIMEOUT", "ACCESS COMMAND UNSUPPORTED",
                              "No valid path to reach the device", "FW RETURN VALUE != SUCCESS", "FW BUSY",
                              "FW Resource unavailable", "FW Reached end of PROFILE MEMORY",
                              "Already Initialized"};
    for (int s = 0; s < 20; ++s)
        EXPECT_STREQ(kqd_status_str(s), expected[s]) << "status " << s;
}

TEST(DriverStatusText, OutsideTheTableIsUnknown)
{
    // 20 is the first number past the table and -1 the last one before it.
    for (int s : {-1, 20, 25, 1000})
        EXPECT_STREQ(kqd_status_str(s), "Unknown return code") << "status " << s;
}

TEST(SdkStatusText, DocumentedStatusesHaveDistinctTexts)
{
    std::set<std::string> seen;
    for (int s : {0, 5, 10, 12, 13, 21, 22, 23, 24, 29, 31, 33, 34, 37, 100, 101}) {
        std::string t = kq_status_str(s);
        EXPECT_NE(t, "Unknown status") << "status " << s;
        // insert() gives false in second when an earlier status had the same text.
        EXPECT_TRUE(seen.insert(t).second) << "duplicate text " << t;
    }
    for (int s = 0; s <= 37; ++s)
        EXPECT_STRNE(kq_status_str(s), "Unknown status") << "status " << s;
    EXPECT_STREQ(kq_status_str(21), "Entry not found");
    EXPECT_STREQ(kq_status_str(22), "Entry already exists");
}

TEST(SdkStatusText, NumbersThatAreNoStatus)
{
    // The neighbours of the valid numbers: 38 follows the run 0 to 37, and 99 and 102 enclose 100
    // and 101.
    for (int s : {-1, 38, 99, 102, 1 << 20})
        EXPECT_STREQ(kq_status_str(s), "Unknown status") << "status " << s;
}

TEST(SdkEnumText, AccessCommandsChipTypesActions)
{
    struct Case {
        const char *(*fn)(int);
        int value;
        const char *text;
    };
    // Gaps inside an enumeration count too: chip types 6 and 8 have names while 7 is UNKNOWN.
    const Case cases[] = {
        {kq_access_cmd_str, 1, "ADD"},           {kq_access_cmd_str, 3, "DELETE"},
        {kq_access_cmd_str, 18, "GET_NEXT"},     {kq_access_cmd_str, 27, "GET_FIRST"},
        {kq_access_cmd_str, 32, "READ_CLEAR"},   {kq_access_cmd_str, 5, "UNKNOWN"},
        {kq_access_cmd_str, 33, "UNKNOWN"},      {kq_chip_types_str, 6, "CORVANE"},
        {kq_chip_types_str, 8, "CORVANE_A1"},    {kq_chip_types_str, 15, "CORVANE5"},
        {kq_chip_types_str, 7, "UNKNOWN"},       {kq_chip_types_str, -3, "UNKNOWN"},
        {kq_router_action_str, 2, "FORWARD"},    {kq_router_action_str, 9, "UNKNOWN"},
        {kq_dbg_api_logger_mode_str, 2, "pcap"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.fn(c.value), c.text) << "value " << c.value;
}
