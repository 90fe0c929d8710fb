// The call log: SDK and driver calls in one sequence with their arguments,
// statuses and records, as the bring-up road makes them.
#include "sim_fixture.h"

#include <cerrno>
#include <cstring>

namespace {

// The simulator records SDK and driver calls in one shared log, and these tests check its order,
// argument text, statuses and copied records. Most of them call bring_up first, which plays a
// fixed start-up sequence, and then compare the log with tables written for that sequence, so a
// change to one needs a change to the other. The remaining tests make a few calls of their own to
// cover failures, searching, clearing and switching the log off. The device handle and the SDK
// init block are kept in the fixture for later steps and comparisons.
class CallLogTest : public SimTest {
protected:
    // The driver half of a bring-up: device list, open, path table, register
    // access, chip register, kernel path table, SDK initialisation.
    void bring_up()
    {
        kq_device_hw_info_t hw{};
        ASSERT_EQ(kq_api_device_hw_info_get(handle_, &hw), KQ_STATUS_SUCCESS);
        char buf[KQD_DEV_LIST_MAX][KQD_DEV_NAME_LEN];
        char *names[KQD_DEV_LIST_MAX];
        // The driver takes an array of pointers, so each one is aimed at its own row of buf before
        // the call.
        for (int i = 0; i < KQD_DEV_LIST_MAX; ++i)
            names[i] = buf[i];
        // Passed in as the number of name buffers available.
        uint32_t count = KQD_DEV_LIST_MAX;
        ASSERT_EQ(kqd_get_dev_list(names, &count), 0);
        // Fills dev_, which every later ioctl() needs, so this has to come before them.
        ASSERT_EQ(kqd_open_device(names[0], &dev_), 0);
        ASSERT_EQ(kqd_dpt_init(1, nullptr, 1), 0);
        ASSERT_EQ(kqd_access_reg_init(100, nullptr, 1), KQD_STATUS_SUCCESS);
        kqd_reg_mgir_t mgir{};
        kqd_reg_meta_t meta{KQD_REG_ACCESS_GET, 255, 0, {}};
        ASSERT_EQ(kqd_access_reg_mgir(&mgir, &meta, 1, nullptr, nullptr), KQD_STATUS_SUCCESS);
        ASSERT_EQ(kqd_dpt_set_access_control(1, KQD_ACCESS_CONTROL_READ_WRITE), KQD_STATUS_SUCCESS);
        kqd_dev_path_t path{};
        path.dev_id = 1;
        path.path_kind = KQD_PATH_KIND_PCI_PROBE;
        path.pci_location = 0x420248;
        ASSERT_EQ(ioctl(KQD_CMD_ADD_DEV_PATH, &path), 0);
        // The same record is sent again with only the kind and the local flag changed; the log
        // must therefore hold a copy taken at each call, not the pointer.
        path.path_kind = KQD_PATH_KIND_PCI;
        path.is_local = 1;
        ASSERT_EQ(ioctl(KQD_CMD_ADD_DEV_PATH, &path), 0);
        ASSERT_EQ(ioctl(KQD_CMD_SET_CMD_IFC_PATH, &path), 0);
        kqd_path_select_t sel{};
        sel.dev_id = 1;
        sel.path_kind = KQD_PATH_KIND_PCI;
        // Command 26 thus appears twice in the log: first with the full path record above, then
        // with this one, whose location is zero.
        for (uint32_t cmd : {26u, 27u, 28u, 29u})
            ASSERT_EQ(ioctl(cmd, &sel), 0);
        // The last field carries the device id itself, not the address of a record, so this
        // command bypasses ioctl() and is logged with a record length of 0.
        kqd_ioctl_cmd_t reset{KQD_CMD_RESET, 0, 1};
        ASSERT_EQ(kqd_ioctl(dev_, &reset), 0);
        kqd_partition_record_t part{1, 0, 448};
        ASSERT_EQ(ioctl(KQD_CMD_SET_PARTITION_PORT, &part), 0);
        std::vector<uint8_t> block(KQ_API_SDK_INIT_SIZE);
        // Since 7 is odd, any 256 consecutive bytes all differ, so a shifted or shortened copy
        // shows up. Byte 37 is 259 cut to eight bits, which is 3.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(i * 7);
        ASSERT_EQ(kq_api_sdk_init_set(handle_, block.data()), KQ_STATUS_SUCCESS);
        block_ = block;
    }
    // Packs the record's address into the integer field of the command. The record has to stay
    // alive until the call returns.
    int ioctl(uint32_t cmd, const void *rec)
    {
        kqd_ioctl_cmd_t c{cmd, 0, reinterpret_cast<uintptr_t>(rec)};
        return kqd_ioctl(dev_, &c);
    }
    static kq_sim_call_t call(size_t i)
    {
        kq_sim_call_t c{};
        // EXPECT is used because ASSERT cannot return from a function that yields a value; if the
        // lookup fails, the caller gets a zeroed entry.
        EXPECT_EQ(kq_sim_call_get(i, &c), 0);
        return c;
    }

    kqd_handle_t dev_ = 0;
    std::vector<uint8_t> block_;
};

// The nine kqd_ioctl entries are three path commands, four selections, the reset and the
// partition. Sequence numbers start at 0 and equal the position in the log.
TEST_F(CallLogTest, OneSequenceAcrossSdkAndDriver)
{
    bring_up();
    const std::vector<std::string> want = {
        "kq_api_device_hw_info_get", "kqd_get_dev_list", "kqd_open_device", "kqd_dpt_init",
        "kqd_access_reg_init", "kqd_access_reg_mgir", "kqd_dpt_set_access_control", "kqd_ioctl",
        "kqd_ioctl", "kqd_ioctl", "kqd_ioctl", "kqd_ioctl", "kqd_ioctl", "kqd_ioctl", "kqd_ioctl", "kqd_ioctl",
        "kq_api_sdk_init_set"};
    EXPECT_EQ(call_names(), want);
    for (size_t i = 0; i < kq_sim_call_count(); ++i)
        EXPECT_EQ(call(i).seq, i);
}

TEST_F(CallLogTest, ArgumentsAndRecordsOfDriverCommands)
{
    bring_up();
    // The table below is matched against consecutive entries from here, which works because
    // bring_up makes no other call between its ioctls.
    long i = kq_sim_call_find("kqd_ioctl", 0);
    ASSERT_GE(i, 0);
    struct Want {
        const char *args;
        size_t record_len;
    };
    const Want want[] = {
        {"cmd=23 dev=1 kind=1 pci=0x420248 local=0", 32}, {"cmd=23 dev=1 kind=3 pci=0x420248 local=1", 32},
        {"cmd=26 dev=1 kind=3 pci=0x420248 local=1", 32}, {"cmd=26 dev=1 kind=3 pci=0x0 local=0", 32},
        {"cmd=27 dev=1 kind=3 pci=0x0 local=0", 32},      {"cmd=28 dev=1 kind=3 pci=0x0 local=0", 32},
        {"cmd=29 dev=1 kind=3 pci=0x0 local=0", 32},      {"cmd=10 dev=1", 0},
        {"cmd=13 dev=1 swid=0 port=448", 4},
    };
    for (const Want &w : want) {
        kq_sim_call_t c = call(static_cast<size_t>(i++));
        EXPECT_STREQ(c.args, w.args);
        EXPECT_EQ(c.record_len, w.record_len) << w.args;
        EXPECT_EQ(c.status, 0) << w.args;
    }
    kq_sim_call_t path = call(static_cast<size_t>(kq_sim_call_find("kqd_ioctl", 0)));
    kqd_dev_path_t rec;
    ASSERT_EQ(path.record_len, sizeof rec);
    // Copied into a typed variable instead of cast, so the alignment of the logged bytes does not
    // matter.
    std::memcpy(&rec, path.record, sizeof rec);
    EXPECT_EQ(rec.pci_location, 0x420248u);
}

TEST_F(CallLogTest, SdkInitBlockIsKeptWhole)
{
    bring_up();
    // Sixteen spare bytes filled with 0xee reveal a copy that runs past the block.
    std::vector<uint8_t> got(KQ_API_SDK_INIT_SIZE + 16, 0xee);
    ASSERT_EQ(kq_sim_sdk_init_block(got.data(), got.size()), size_t{KQ_API_SDK_INIT_SIZE});
    EXPECT_TRUE(std::equal(block_.begin(), block_.end(), got.begin()));
    EXPECT_EQ(got[KQ_API_SDK_INIT_SIZE], 0xee) << "nothing past the block";
    // The log entry must carry the whole block too, apart from the copy the simulator hands out.
    kq_sim_call_t c = call(static_cast<size_t>(kq_sim_call_find("kq_api_sdk_init_set", 0)));
    ASSERT_EQ(c.record_len, size_t{KQ_API_SDK_INIT_SIZE});
    EXPECT_EQ(std::memcmp(c.record, block_.data(), block_.size()), 0);
    kq_sim_reset();
    // A reset discards the stored block, and the size returned is then 0.
    EXPECT_EQ(kq_sim_sdk_init_block(got.data(), got.size()), 0u);
}

TEST_F(CallLogTest, AccessControlSitsBetweenSdkCalls)
{
    // A warm start brackets SDK calls with access-control changes; the log
    // must show which calls ran inside the bracket.
    ASSERT_EQ(kqd_dpt_set_access_control(1, KQD_ACCESS_CONTROL_READ_ONLY), KQD_STATUS_SUCCESS);
    ASSERT_EQ(kq_api_issu_start_set(handle_), KQ_STATUS_SUCCESS);
    ASSERT_EQ(kqd_dpt_set_access_control(1, KQD_ACCESS_CONTROL_READ_WRITE), KQD_STATUS_SUCCESS);
    EXPECT_EQ(call_names(), (std::vector<std::string>{"kqd_dpt_set_access_control", "kq_api_issu_start_set",
                                                      "kqd_dpt_set_access_control"}));
    // The log prints the access level as a number: 1 for read only, 2 for read and write.
    EXPECT_STREQ(call(0).args, "dev=1 access=1");
    EXPECT_STREQ(call(2).args, "dev=1 access=2");
}

// A refused call is still logged, with the status its caller received. Device 9 and handle 0 are
// the bad arguments.
TEST_F(CallLogTest, FailedCallsKeepTheirStatus)
{
    EXPECT_EQ(kqd_dpt_set_access_control(9, KQD_ACCESS_CONTROL_READ_WRITE), KQD_STATUS_PARAM_ERROR);
    EXPECT_EQ(kq_api_issu_end_set(0), KQ_STATUS_INVALID_HANDLE);
    EXPECT_EQ(call(0).status, KQD_STATUS_PARAM_ERROR);
    EXPECT_EQ(call(1).status, KQ_STATUS_INVALID_HANDLE);
}

// The three starts take positions 0 to 2 and the end takes 3. A search begins at the given
// position, so starting at 4 finds nothing and returns -1.
TEST_F(CallLogTest, FindCountClearAndSwitchOff)
{
    for (int i = 0; i < 3; ++i)
        kq_api_issu_start_set(handle_);
    kq_api_issu_end_set(handle_);
    EXPECT_EQ(kq_sim_call_count_of("kq_api_issu_start_set"), 3u);
    EXPECT_EQ(kq_sim_call_find("kq_api_issu_end_set", 0), 3);
    EXPECT_EQ(kq_sim_call_find("kq_api_issu_end_set", 4), -1);
    kq_sim_call_log_enable(0);
    kq_api_issu_start_set(handle_);
    kq_sim_call_log_enable(1);
    // The call made while the log was off left no entry, so the count stays at 4.
    EXPECT_EQ(kq_sim_call_count(), 4u);
    kq_sim_calls_clear();
    EXPECT_EQ(kq_sim_call_count(), 0u);
    kq_api_issu_end_set(handle_);
    // Clearing also restarts the numbering, so the next call is number 0 again.
    EXPECT_EQ(call(0).seq, 0u);
}

}  // namespace
