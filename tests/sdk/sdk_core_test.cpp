// Handle, version, hardware information, logger, verbosity, the SDK's log
// and kernel-network layers.
#include "sim_fixture.h"

#include <kq_log.h>
#include <kq_net.h>

#include <cstring>

namespace {

// Checks how the SDK answers good and bad input by running it against a simulated board. SimTest
// opens handle_ and clears the call record before a test starts, so last_call() sees just what the
// test body did, and the simulator is reset afterwards. The log and trace checks look at what
// reached the callback or the ring instead, and the kernel-network test brings its own init and
// deinit around its calls.
class SdkCoreTest : public SimTest {};

TEST_F(SdkCoreTest, HandleLifecycle)
{
    // Close a copy: the close zeroes the variable it is given, and handle_ must keep the old
    // number for the stale-handle checks.
    kq_api_handle_t h = handle_;
    ASSERT_EQ(kq_api_close(&h), KQ_STATUS_SUCCESS);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(kq_api_issu_start_set(handle_), KQ_STATUS_INVALID_HANDLE);
    h = handle_;
    EXPECT_EQ(kq_api_close(&h), KQ_STATUS_INVALID_HANDLE);
    EXPECT_EQ(kq_api_close(nullptr), KQ_STATUS_PARAM_NULL);
    EXPECT_EQ(kq_api_open(nullptr, nullptr), KQ_STATUS_PARAM_NULL);
    ASSERT_EQ(kq_api_open(nullptr, &h), KQ_STATUS_SUCCESS);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(kq_api_issu_start_set(h), KQ_STATUS_SUCCESS);
}

TEST_F(SdkCoreTest, VersionAndHardwareInformation)
{
    kq_api_sdk_version_t v;
    // Fill with a non-zero byte, so the lengths below depend on terminators the call itself wrote.
    std::memset(&v, 'x', sizeof v);
    ASSERT_EQ(kq_api_kq_sdk_version_get(handle_, &v), KQ_STATUS_SUCCESS);
    for (const char *text : {v.kq_sdk, v.kq_api, v.kq_kqd}) {
        EXPECT_GT(std::strlen(text), 0u);
        EXPECT_LT(std::strlen(text), 64u);
    }
    EXPECT_EQ(kq_api_kq_sdk_version_get(handle_, nullptr), KQ_STATUS_PARAM_NULL);
    EXPECT_EQ(kq_api_device_hw_info_get(handle_, nullptr), KQ_STATUS_PARAM_NULL);
    // The fault fires once, so the first read returns it and the second fills hw for the chip
    // check.
    ASSERT_EQ(kq_sim_fault_set("kq_api_device_hw_info_get", KQ_STATUS_FW_BOOT_FAILURE, KQ_SIM_FAULT_ONCE, 0), 0);
    kq_device_hw_info_t hw{};
    EXPECT_EQ(kq_api_device_hw_info_get(handle_, &hw), KQ_STATUS_FW_BOOT_FAILURE);
    EXPECT_EQ(kq_api_device_hw_info_get(handle_, &hw), KQ_STATUS_SUCCESS);
    EXPECT_STREQ(kq_chip_types_str(static_cast<int>(hw.chip_type)), "CORVANE2");
}

TEST_F(SdkCoreTest, LoggerAndVerbosityRefuseBadInput)
{
    kq_dbg_api_logger_params_t p{};
    p.mode = KQ_DBG_API_LOGGER_MODE_PCAP;
    std::strcpy(p.log_dir, "/var/log/sdk_dbg");
    EXPECT_EQ(kq_api_dbg_api_logger_set(handle_, KQ_ACCESS_CMD_ENABLE, &p), KQ_STATUS_SUCCESS);
    EXPECT_NE(std::string(last_call().args).find("dir=/var/log/sdk_dbg"), std::string::npos);
    EXPECT_EQ(kq_api_dbg_api_logger_set(handle_, KQ_ACCESS_CMD_ADD, &p), KQ_STATUS_CMD_UNSUPPORTED);
    EXPECT_EQ(kq_api_dbg_api_logger_set(handle_, KQ_ACCESS_CMD_DISABLE, nullptr), KQ_STATUS_PARAM_NULL);
    EXPECT_EQ(kq_api_fdb_log_verbosity_level_set(handle_, KQ_LOG_VERBOSITY_TARGET_MODULE, KQ_VERBOSITY_LEVEL_FRAMES,
                                                 KQ_VERBOSITY_LEVEL_ERROR),
              KQ_STATUS_SUCCESS);
    // Read the record before another SDK call adds to it. FRAMES is recorded as 7 and ERROR as 1.
    EXPECT_STREQ(last_call().func, "kq_api_fdb_log_verbosity_level_set");
    EXPECT_STREQ(last_call().args, ("handle=" + std::to_string(handle_) + " target=1 module=7 api=1").c_str());
    // 8 is one above the 7 recorded for FRAMES.
    EXPECT_EQ(kq_api_system_log_verbosity_level_set(handle_, KQ_LOG_VERBOSITY_TARGET_BOTH,
                                                    static_cast<kq_verbosity_level_t>(8), KQ_VERBOSITY_LEVEL_ERROR),
              KQ_STATUS_PARAM_ERROR);
    EXPECT_EQ(kq_api_dbg_generate_dump(handle_, nullptr), KQ_STATUS_PARAM_NULL);
    EXPECT_EQ(kq_api_dbg_generate_dump(handle_, "/var/log/sdk_debug_dump.log"), KQ_STATUS_SUCCESS);
}

// Global because the callback is a plain function with no context argument; the test empties it
// first.
std::vector<std::string> g_lines;
void collect(uint32_t severity, const char *module, const char *msg)
{
    g_lines.push_back(std::to_string(severity) + " " + module + " " + msg);
}

TEST_F(SdkCoreTest, LogLinesReachTheCallbackUntilClosed)
{
    g_lines.clear();
    // Sent before the init, so it must not show up; the same holds for the line sent after the
    // close.
    kq_log(1, "HAL_BRX", "before %d", 0);
    ASSERT_EQ(kq_log_init(1, 0, collect), KQ_STATUS_SUCCESS);
    kq_log(31, "HAL_BRX", "%s[%d]- %s", "f.c", 12, "entered");
    kq_log_close();
    kq_log(1, "HAL_BRX", "after");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"31 HAL_BRX f.c[12]- entered"}));

    for (int i = 0; i < KQ_TRACE_CBUFF_LINES + 3; ++i)
        kq_trace_cbuff_log("[%s] line %d", "DEBUG  ", i);
    ASSERT_EQ(kq_sim_trace_cbuff_count(), size_t{KQ_TRACE_CBUFF_LINES});
    EXPECT_STREQ(kq_sim_trace_cbuff_line(0), "[DEBUG  ] line 3");
    EXPECT_EQ(kq_sim_trace_cbuff_line(KQ_TRACE_CBUFF_LINES), nullptr);
}

TEST_F(SdkCoreTest, KernelNetworkInterfaces)
{
    kq_net_interface_t i{};
    std::strcpy(i.name, "swp1");
    EXPECT_EQ(kq_net_interface_set(KQ_ACCESS_CMD_ADD, &i), KQ_STATUS_NOT_INITIALIZED);
    ASSERT_EQ(kq_net_init(nullptr, 1, 1), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_net_init(nullptr, 1, 1), KQ_STATUS_ALREADY_INITIALIZED);
    EXPECT_EQ(kq_net_interface_set(KQ_ACCESS_CMD_ADD, &i), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_net_interface_set(KQ_ACCESS_CMD_ADD, &i), KQ_STATUS_ENTRY_ALREADY_EXISTS);
    // Needs no interface and removes swp1, which is why the single delete after it finds nothing.
    EXPECT_EQ(kq_net_interface_set(KQ_ACCESS_CMD_DELETE_ALL, nullptr), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_net_interface_set(KQ_ACCESS_CMD_DELETE, &i), KQ_STATUS_ENTRY_NOT_FOUND);
    std::memset(i.name, 'a', sizeof i.name);  // no terminator
    // A name that fills the whole array is refused, since no zero byte ends it.
    EXPECT_EQ(kq_net_interface_set(KQ_ACCESS_CMD_ADD, &i), KQ_STATUS_PARAM_ERROR);
    EXPECT_EQ(kq_net_deinit(), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_net_deinit(), KQ_STATUS_NOT_INITIALIZED);
}

}  // namespace
