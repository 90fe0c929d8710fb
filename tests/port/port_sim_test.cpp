// The simulated chip's port calls: what they accept and what reads back.
#include <gtest/gtest.h>

#include <cstring>

#include <kq_api.h>
#include <kq_api_port.h>
#include <kq_api_port_link.h>
#include <kq_sim.h>

namespace {

// Drives the simulated chip through its public port API and checks the status codes and the values
// read back. Each test starts from a reset simulator with a freshly opened handle in h_, which
// teardown closes, so nothing set by one test should show up in the next. Within a test the calls
// build on each other: a set is followed by a get on the same port, and later expectations rely on
// the state left by earlier steps.
class PortSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        kq_sim_reset();
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &h_));
    }
    void TearDown() override { kq_api_close(&h_); }
    kq_api_handle_t h_ = 0;
};

TEST_F(PortSim, MappingChecks)
{
    // The rejected rows each break one rule. Width 9 fails even though its mask 0xFF names only
    // eight lanes, and mask 0x03 has two bits set against a width of 1.
    struct {
        const char *name;
        uint32_t lid;
        kq_port_mapping_t m;
        kq_status_t status;
    } const cases[] = {
        {"4 lanes", 0x10011, {17, 1, 4, 4, 0x0F, 0}, KQ_STATUS_SUCCESS},
        {"unmap", 0x10011, {17, 0, 4, 0, 0, 0}, KQ_STATUS_SUCCESS},
        {"width 9", 0x10011, {17, 1, 4, 9, 0xFF, 0}, KQ_STATUS_PARAM_ERROR},
        {"more lanes than width", 0x10011, {17, 1, 4, 1, 0x03, 0}, KQ_STATUS_PARAM_ERROR},
        {"lag", 0x10000100, {17, 1, 4, 1, 0x01, 0}, KQ_STATUS_INVALID_PORT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, kq_api_port_mapping_set(h_, &c.lid, &c.m, 1));
        if (c.status != KQ_STATUS_SUCCESS)
            continue;
        kq_port_mapping_t back{};
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_mapping_get(h_, &c.lid, &back, 1));
        // Compares the whole struct, so a field added to the mapping is covered without a change
        // here.
        EXPECT_EQ(0, std::memcmp(&c.m, &back, sizeof(back)));
    }
    const uint32_t lid = 0x10011;
    EXPECT_EQ(KQ_STATUS_PARAM_NULL, kq_api_port_mapping_set(h_, &lid, nullptr, 1));
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_port_mapping_set(h_, &lid, &cases[0].m, 0));
    // Unlike 0x10011, which still reads back after being unmapped, this port has had no mapping
    // set since the reset, so the get finds no entry.
    const uint32_t never = 0x10012;
    kq_port_mapping_t back{};
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_port_mapping_get(h_, &never, &back, 1));
    EXPECT_EQ(KQ_STATUS_INVALID_HANDLE, kq_api_port_mapping_set(h_ + 1, &lid, &cases[0].m, 1));
}

TEST_F(PortSim, StatesAndSpeeds)
{
    kq_port_oper_state_t oper{};
    kq_port_admin_state_t admin{};
    kq_port_module_state_t module{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_get(h_, 0x10011, &oper, &admin, &module));
    EXPECT_EQ(KQ_PORT_ADMIN_STATUS_DOWN, admin);
    EXPECT_EQ(KQ_PORT_OPER_STATUS_DOWN, oper);
    // Only the admin state is set; the simulator brings the oper state up with it, with no
    // separate link event.
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(h_, 0x10011, KQ_PORT_ADMIN_STATUS_UP));
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_get(h_, 0x10011, &oper, &admin, &module));
    EXPECT_EQ(KQ_PORT_ADMIN_STATUS_UP, admin);
    EXPECT_EQ(KQ_PORT_OPER_STATUS_UP, oper);

    // a rate set reads back with the capability; nothing set reads all clear
    kq_port_rate_bitmask_t rate{};
    kq_port_rate_bitmask_t rate_back{};
    kq_port_rate_bitmask_t capability{};
    kq_port_rate_type_t type{};
    const kq_port_rate_bitmask_t none{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_rate_capability_get(h_, 0x10011, &rate_back, &capability, &type));
    EXPECT_EQ(0, std::memcmp(&none, &rate_back, sizeof none));
    rate.flag[KQ_PORT_RATE_100GX] = 1;
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_rate_set(h_, 0x10011, &rate));
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_rate_capability_get(h_, 0x10011, &rate_back, &capability, &type));
    EXPECT_EQ(1u, rate_back.flag[KQ_PORT_RATE_100GX]);

    kq_port_speed_capability_t cap{};
    cap.flag[KQ_PORT_SPEED_25GB_CR] = 1;
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_speed_admin_set(h_, 0x10011, &cap));
    kq_port_speed_capability_t cap_back{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_speed_admin_get(h_, 0x10011, &cap_back));
    EXPECT_EQ(1u, cap_back.flag[KQ_PORT_SPEED_25GB_CR]);

    kq_sim_reset();
    // The reset comes mid-test, so a new handle is opened into h_; the gets below and TearDown use
    // this one.
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &h_));
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_rate_capability_get(h_, 0x10011, &rate_back, &capability, &type));
    EXPECT_EQ(0, std::memcmp(&none, &rate_back, sizeof none));
}

TEST_F(PortSim, SwitchPartitions)
{
    // Order matters here: the second add fails only because the first succeeded, and the second
    // delete because the first removed the entry.
    EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_swid_set(h_, KQ_ACCESS_CMD_ADD, 0));
    EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_EXISTS, kq_api_port_swid_set(h_, KQ_ACCESS_CMD_ADD, 0));
    EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_swid_set(h_, KQ_ACCESS_CMD_DELETE, 0));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_port_swid_set(h_, KQ_ACCESS_CMD_DELETE, 0));
    EXPECT_EQ(KQ_STATUS_PARAM_ERROR, kq_api_port_swid_set(h_, KQ_ACCESS_CMD_ADD, 255));
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, kq_api_port_swid_set(h_, KQ_ACCESS_CMD_EDIT, 1));
}

}  // namespace
