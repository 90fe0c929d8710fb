// The driver: device list, open, command records and their errors.
#include "sim_fixture.h"

#include <cerrno>

namespace {

class DriverTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // The device list call writes each name through a pointer supplied by the caller, so every
        // slot must point at its own buffer before the call.
        for (int i = 0; i < KQD_DEV_LIST_MAX; ++i)
            names_[i] = buf_[i];
    }
    char buf_[KQD_DEV_LIST_MAX][KQD_DEV_NAME_LEN]{};
    char *names_[KQD_DEV_LIST_MAX]{};
};

TEST_F(DriverTest, DeviceListAndOpen)
{
    // Goes in as the room in the list and comes back as the number of devices found.
    uint32_t count = KQD_DEV_LIST_MAX;
    ASSERT_EQ(kqd_get_dev_list(names_, &count), 0);
    ASSERT_EQ(count, 1u);
    kqd_handle_t h = 0;
    ASSERT_EQ(kqd_open_device(names_[0], &h), 0);
    EXPECT_NE(h, 0);
    EXPECT_EQ(kqd_close_device(h), 0);
    // A closed handle is no longer known, so closing it twice fails with EBADF.
    EXPECT_EQ(kqd_close_device(h), -1);
    EXPECT_EQ(errno, EBADF);
    // Clears the EBADF left by the close, so that the ENOENT below can only come from the open.
    errno = 0;
    EXPECT_EQ(kqd_open_device("/dev/kqdev9", &h), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(kqd_open_device(nullptr, &h), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kqd_get_dev_list(nullptr, &count), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(DriverTest, ShortListAnswersTheCountNeeded)
{
    // The device numbers have a gap on purpose: the second name must be /dev/kqdev3, built from
    // the device number and not from its place in the list.
    ASSERT_EQ(kq_sim_board_parse("board two\nchip corvane2\ndevice 1 modules 1 lanes 4\n"
                                 "device 3 modules 1 lanes 4\n"),
              0);
    uint32_t count = 1;
    // Too little room is answered with the positive number needed, 2, and not with -1 and an
    // errno.
    EXPECT_EQ(kqd_get_dev_list(names_, &count), 2);
    count = KQD_DEV_LIST_MAX;
    ASSERT_EQ(kqd_get_dev_list(names_, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(names_[1], "/dev/kqdev3");
}

TEST_F(DriverTest, CommandErrors)
{
    kqd_handle_t h = 0;
    ASSERT_EQ(kqd_open_device("/dev/kqdev1", &h), 0);
    kqd_dev_path_t path{};
    path.dev_id = 1;
    path.path_kind = KQD_PATH_KIND_PCI_PROBE;
    // Each bad record is a copy of the good one with a single field changed, so that field alone
    // explains the error.
    kqd_dev_path_t absent = path;
    absent.dev_id = 2;
    kqd_dev_path_t bad_kind = path;
    bad_kind.path_kind = 7;
    kqd_partition_record_t bad_swid{1, 8, 448};
    std::vector<uint8_t> profile(KQD_PCI_PROFILE_SIZE);
    // This byte is the device number in the profile record; the log check at the end shows it as
    // dev=1.
    profile[KQD_PCI_PROFILE_SIZE - 4] = 1;
    // Command records carry addresses as 64-bit integers, so the pointer goes through uintptr_t
    // first.
    auto ptr = [](const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); };
    struct Case {
        const char *what;
        kqd_handle_t handle;
        kqd_ioctl_cmd_t cmd;
        int err;  // 0: success
    };
    // The reset carries the device number 4 directly in the field where the other commands carry
    // an address.
    const Case cases[] = {
        {"probe of the device", h, {KQD_CMD_ADD_DEV_PATH, 0, ptr(&path)}, 0},
        {"probe of a device not on the board", h, {KQD_CMD_ADD_DEV_PATH, 0, ptr(&absent)}, ENODEV},
        {"unknown path kind", h, {KQD_CMD_ADD_DEV_PATH, 0, ptr(&bad_kind)}, EINVAL},
        {"no record", h, {KQD_CMD_SET_MAD_PATH, 0, 0}, EINVAL},
        {"unknown command", h, {99, 0, 0}, EINVAL},
        {"partition out of range", h, {KQD_CMD_SET_PARTITION_PORT, 0, ptr(&bad_swid)}, EINVAL},
        {"reset of an absent device", h, {KQD_CMD_RESET, 0, 4}, ENODEV},
        {"PCI profile", h, {KQD_CMD_SET_PCI_PROFILE, 0, ptr(profile.data())}, 0},
        {"handle not open", h + 1, {KQD_CMD_ADD_DEV_PATH, 0, ptr(&path)}, EBADF},
    };
    for (const Case &c : cases) {
        // The call takes a pointer to a non-const record, so each constant case is copied first.
        kqd_ioctl_cmd_t cmd = c.cmd;
        errno = 0;
        EXPECT_EQ(kqd_ioctl(c.handle, &cmd), c.err ? -1 : 0) << c.what;
        if (c.err) {
            EXPECT_EQ(errno, c.err) << c.what;
        }
    }
    EXPECT_EQ(kqd_ioctl(h, nullptr), -1);
    kq_sim_call_t prof{};
    // The profile is case 7 counting from 0, and each case logs one call, so it sits 7 entries
    // after the first kqd_ioctl. Adding or moving cases before it means changing this number.
    ASSERT_EQ(kq_sim_call_get(static_cast<size_t>(kq_sim_call_find("kqd_ioctl", 0)) + 7, &prof), 0);
    EXPECT_STREQ(prof.args, "cmd=1 dev=1");
    EXPECT_EQ(prof.record_len, size_t{KQD_PCI_PROFILE_SIZE});
}

TEST_F(DriverTest, AccessControlAndInit)
{
    EXPECT_EQ(kqd_dpt_init(1, nullptr, 1), 0);
    EXPECT_EQ(kqd_access_reg_init(100, nullptr, 1), KQD_STATUS_SUCCESS);
    EXPECT_EQ(kqd_dpt_set_access_control(1, KQD_ACCESS_CONTROL_READ_ONLY), KQD_STATUS_SUCCESS);
    EXPECT_EQ(kqd_dpt_set_access_control(1, KQD_ACCESS_CONTROL_NONE), KQD_STATUS_PARAM_ERROR);
    // Only device 1 was initialised above, so device 2 is refused. The refused call is still
    // logged, with READ_WRITE shown as access=2.
    EXPECT_EQ(kqd_dpt_set_access_control(2, KQD_ACCESS_CONTROL_READ_WRITE), KQD_STATUS_PARAM_ERROR);
    EXPECT_STREQ(last_call().args, "dev=2 access=2");
    // The injected value is returned exactly as given, here a negative number.
    ASSERT_EQ(kq_sim_fault_set("kqd_dpt_init", -5, KQ_SIM_FAULT_ONCE, 0), 0);
    EXPECT_EQ(kqd_dpt_init(1, nullptr, 1), -5);
}

}  // namespace
