// Host-interface channels: real descriptors a select() loop can wait on,
// events injected for registered traps, the packet send path.
#include "sim_fixture.h"

#include <kq_lib_host_ifc.h>

#include <fcntl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

// Checks that messages put into a simulated host channel come out through the SDK's receive call,
// and that sends and misuse are answered as expected. SetUp opens one channel and keeps it in
// three forms: fd_ for SDK calls, os_fd_ for select() and fcntl(), and channel_ for trap
// registration. Events reach a channel only after it is registered for their trap and partition,
// while kq_sim_channel_inject puts a message straight on a given channel.
class HostIfcTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_EQ(kq_api_host_ifc_open(handle_, &fd_), KQ_STATUS_SUCCESS);
        ASSERT_EQ(kqd_fd_get(fd_, &os_fd_), KQD_STATUS_SUCCESS);
        ASSERT_GE(os_fd_, 0);
        // Filled in last because it copies fd_, which is valid only after the open.
        channel_ = kq_user_channel_t{KQ_USER_CHANNEL_TYPE_FD, 0, fd_};
    }
    // Reports whether a message is waiting without taking it. A timeout of 0 polls and returns at
    // once; a timeout or a select() error both give false.
    bool readable(int timeout_ms)
    {
        // select() overwrites the set and may change the timeout, so both are built afresh on each
        // call.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(os_fd_, &set);
        timeval tv{0, timeout_ms * 1000};
        return select(os_fd_ + 1, &set, nullptr, nullptr, &tv) == 1;
    }

    kq_fd_t fd_{};
    int os_fd_ = -1;
    kq_user_channel_t channel_{};
};

TEST_F(HostIfcTest, RegisteredTrapArrivesOnTheDescriptor)
{
    ASSERT_EQ(kq_api_host_ifc_trap_id_register_set(handle_, KQ_ACCESS_CMD_REGISTER, 0, 8, &channel_),
              KQ_STATUS_SUCCESS);
    // Registering alone must queue nothing, otherwise the later readable() would prove little.
    EXPECT_FALSE(readable(0));
    const uint32_t event[2] = {0x10005, 1};  // whatever the event's owner puts there
    kq_sim_event_t ev{};
    ev.event = event;
    ev.event_len = sizeof event;
    EXPECT_EQ(kq_sim_event_inject(8, 1, &ev), 0) << "not registered on partition 1";
    // The result tells how the event fared: 0 above, where no channel was registered for that
    // partition, and 1 here for the one that is.
    EXPECT_EQ(kq_sim_event_inject(8, 0, &ev), 1);
    ASSERT_TRUE(readable(1000));

    kq_receive_info_t info;
    std::vector<uint8_t> buf(13312);
    // Goes in as the buffer's capacity and comes back as the packet length: 13312 becomes 0, as
    // the event travels in info and there is no packet data.
    uint32_t size = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(kq_lib_host_ifc_recv(&fd_, buf.data(), &size, &info), KQ_STATUS_SUCCESS);
    EXPECT_EQ(info.trap_id, 8u);
    EXPECT_EQ(info.event_len, sizeof event);
    EXPECT_EQ(std::memcmp(info.event, event, sizeof event), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(readable(0));
}

TEST_F(HostIfcTest, TrappedPacketCarriesItsPort)
{
    const uint8_t frame[64] = {0x01, 0x80, 0xc2};
    kq_sim_event_t ev{};
    ev.source_log_port = 0x10003;
    ev.data = frame;
    ev.data_len = sizeof frame;
    // Needs no registration, and 0 means success here, unlike kq_sim_event_inject, where 0 means
    // that nobody received it.
    ASSERT_EQ(kq_sim_channel_inject(&fd_, 25, &ev), 0);
    kq_receive_info_t info;
    uint8_t buf[128];
    uint32_t size = sizeof buf;
    ASSERT_EQ(kq_lib_host_ifc_recv(&fd_, buf, &size, &info), KQ_STATUS_SUCCESS);
    EXPECT_EQ(info.trap_id, 25u);
    EXPECT_EQ(info.source_log_port, 0x10003u);
    ASSERT_EQ(size, sizeof frame);
    EXPECT_EQ(std::memcmp(buf, frame, sizeof frame), 0);

    // Too small a buffer loses the message with a status.
    ASSERT_EQ(kq_sim_channel_inject(&fd_, 25, &ev), 0);
    // The previous receive left 64 in size, so it is set again, now to less than the 64-byte
    // frame.
    size = 16;
    EXPECT_EQ(kq_lib_host_ifc_recv(&fd_, buf, &size, &info), KQ_STATUS_MSG_TOO_LONG);
}

TEST_F(HostIfcTest, NonBlockingReadOfAnEmptyChannel)
{
    // Adds the flag to those already set. On a blocking descriptor the receive below would wait
    // for a message instead of returning KQ_STATUS_RETRY.
    ASSERT_EQ(fcntl(os_fd_, F_SETFL, fcntl(os_fd_, F_GETFL) | O_NONBLOCK), 0);
    kq_receive_info_t info;
    uint8_t buf[16];
    uint32_t size = sizeof buf;
    EXPECT_EQ(kq_lib_host_ifc_recv(&fd_, buf, &size, &info), KQ_STATUS_RETRY);
}

TEST_F(HostIfcTest, DeregisterStopsDeliveryAndMissingOnesAreNotFound)
{
    ASSERT_EQ(kq_api_host_ifc_trap_id_register_set(handle_, KQ_ACCESS_CMD_REGISTER, 0, 1042, &channel_),
              KQ_STATUS_SUCCESS);
    ASSERT_EQ(kq_api_host_ifc_trap_id_register_set(handle_, KQ_ACCESS_CMD_DEREGISTER, 0, 1042, &channel_),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_api_host_ifc_trap_id_register_set(handle_, KQ_ACCESS_CMD_DEREGISTER, 0, 1042, &channel_),
              KQ_STATUS_ENTRY_NOT_FOUND);
    kq_sim_event_t ev{};
    // The simulator accepts the event, but with the registration gone it has nobody to deliver to.
    EXPECT_EQ(kq_sim_event_inject(1042, 0, &ev), 0);
    EXPECT_FALSE(readable(0));
}

TEST_F(HostIfcTest, SentPacketIsRecorded)
{
    const uint8_t frame[60] = {0xde, 0xad};
    ASSERT_EQ(kq_lib_host_ifc_unicast_ctrl_send(&fd_, frame, sizeof frame, 0, 0x10001, 0), KQ_STATUS_SUCCESS);
    // Read right after the send, before another SDK call can take its place: the frame is kept as
    // the record and the port as text in args.
    kq_sim_call_t c = last_call();
    EXPECT_STREQ(c.func, "kq_lib_host_ifc_unicast_ctrl_send");
    ASSERT_EQ(c.record_len, sizeof frame);
    EXPECT_EQ(std::memcmp(c.record, frame, sizeof frame), 0);
    EXPECT_NE(std::string(c.args).find("port=0x10001"), std::string::npos) << c.args;
}

TEST_F(HostIfcTest, ClosedOrUnknownChannelsAreRefused)
{
    kq_fd_t other{};
    ASSERT_EQ(kq_lib_host_ifc_open(&other), KQ_STATUS_SUCCESS);
    // Taken before the close, which sets other.fd to -1. The copy keeps the old number and so
    // stands for a stale handle.
    kq_fd_t copy = other;
    ASSERT_EQ(kq_lib_host_ifc_close(&other), KQ_STATUS_SUCCESS);
    EXPECT_EQ(other.fd, -1);
    int os = 0;
    EXPECT_EQ(kqd_fd_get(copy, &os), KQD_STATUS_PARAM_ERROR);
    kq_user_channel_t gone{KQ_USER_CHANNEL_TYPE_FD, 0, copy};
    EXPECT_EQ(kq_api_host_ifc_trap_id_register_set(handle_, KQ_ACCESS_CMD_REGISTER, 0, 8, &gone),
              KQ_STATUS_PARAM_ERROR);
    // The first 8 is the partition and the second the trap. The channel is valid, so the partition
    // alone causes the refusal.
    EXPECT_EQ(kq_api_host_ifc_trap_id_register_set(handle_, KQ_ACCESS_CMD_REGISTER, 8, 8, &channel_),
              KQ_STATUS_INVALID_SWID);
    EXPECT_EQ(kq_api_host_ifc_trap_id_register_set(handle_, KQ_ACCESS_CMD_REGISTER, 0, 8, nullptr),
              KQ_STATUS_PARAM_NULL);
    uint8_t buf[8];
    uint32_t size = sizeof buf;
    kq_receive_info_t info;
    EXPECT_EQ(kq_lib_host_ifc_recv(&copy, buf, &size, &info), KQ_STATUS_PARAM_ERROR);
    EXPECT_EQ(kq_lib_host_ifc_recv(&fd_, nullptr, &size, &info), KQ_STATUS_PARAM_NULL);
    EXPECT_EQ(kq_sim_channel_inject(&copy, 1, nullptr), -1);
}

// A child forked from a process with open channels renews them: what the
// parent left queued stays with the parent, the child's descriptor keeps its
// number and its non-blocking mode, and new messages reach the child.
TEST_F(HostIfcTest, RenewedChannelsOfAForkedChildAreItsOwn)
{
    ASSERT_EQ(fcntl(os_fd_, F_SETFL, fcntl(os_fd_, F_GETFL) | O_NONBLOCK), 0);
    const uint8_t frame[8] = {0x01};
    kq_sim_event_t ev{};
    ev.data = frame;
    ev.data_len = sizeof frame;
    ASSERT_EQ(kq_sim_channel_inject(&fd_, 25, &ev), 0);
    // fork() copies unflushed stdio buffers, so they are emptied first to keep pending output from
    // existing twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Must precede the child's first receive, since until then it shares the parent's queue
        // and could take the message meant to stay there.
        kq_sim_channels_renew();
        kq_receive_info_t info;
        uint8_t buf[16];
        uint32_t size = sizeof buf;
        // The exit code is a bit set: 1 if the child still saw a message, 2 if its own new one
        // failed, 3 for both.
        int rc = kq_lib_host_ifc_recv(&fd_, buf, &size, &info) == KQ_STATUS_RETRY ? 0 : 1;
        size = sizeof buf;
        if (kq_sim_channel_inject(&fd_, 26, &ev) != 0 ||
            kq_lib_host_ifc_recv(&fd_, buf, &size, &info) != KQ_STATUS_SUCCESS || info.trap_id != 26)
            rc |= 2;
        // _exit ends the child without running the test framework's remaining code or exit
        // handlers a second time.
        _exit(rc);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    kq_receive_info_t info;
    uint8_t buf[16];
    uint32_t size = sizeof buf;
    // Trap 25 is still queued here, so the child's receives did not consume it.
    ASSERT_EQ(kq_lib_host_ifc_recv(&fd_, buf, &size, &info), KQ_STATUS_SUCCESS);
    EXPECT_EQ(info.trap_id, 25u);
}

}  // namespace
