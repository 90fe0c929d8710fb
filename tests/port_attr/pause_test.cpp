// IEEE 802.3x pause through port operations 2 and 3, and on a range of ports.
#include "port_attr_fixture.h"

#include "backend/brx/port/hal_brx_port_attr.h"
#include "backend/brx/port/hal_brx_port_pause.h"
#include "backend/brx/port/hal_brx_port_conf.h"

#include <hal_core.h>
#include <kestd_test.h>

namespace port_attr_test {
namespace {

class Pause : public PortAttrWorld {};

// Each pair of switches is one mode of the chip and reads back as set.
TEST_F(Pause, ModesRoundTrip)
{
    struct Case {
        uint8_t tx, rx;
        uint32_t mode;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        kq_sim_calls_clear();
        EXPECT_EQ(0, ops_.pause_set(nullptr, 2, c.tx, c.rx));
        EXPECT_EQ(std::vector<std::string>{"lid=0x" + hex(lid(2)) + " enable=" + std::to_string(c.mode)},
                  call_args_of("kq_api_port_global_fc_enable_set"));
        uint8_t tx = 9, rx = 9;
        EXPECT_EQ(0, ops_.pause_get(nullptr, 2, &tx, &rx));
        EXPECT_EQ(c.tx, tx);
        EXPECT_EQ(c.rx, rx);
    }
}

TEST_F(Pause, RefusalsAreReportedAndLeaveOutputs)
{
    fail("kq_api_port_global_fc_enable_get", KQ_STATUS_ERROR);
    uint8_t tx = 9, rx = 9;
    EXPECT_EQ(1, ops_.pause_get(nullptr, 1, &tx, &rx));
    EXPECT_EQ(9, tx);
    EXPECT_EQ(9, rx);
    EXPECT_TRUE(logged(std::string("WARN Error retrieving pause info for port 1. Error: ") +
                       kq_status_str(KQ_STATUS_ERROR)));

    fail("kq_api_port_global_fc_enable_set", KQ_STATUS_ERROR);
    EXPECT_EQ(1, ops_.pause_set(nullptr, 1, 1, 1));
    EXPECT_TRUE(logged(std::string("WARN Port - swp2, kq_api_port_global_fc_enable_set hal port 1 returned ") +
                       kq_status_str(KQ_STATUS_ERROR)));

    kq_sim_calls_clear();
    EXPECT_EQ(1, ops_.pause_set(nullptr, 33, 1, 1));
    EXPECT_TRUE(logged("ERR Unable to get the port_info for hal_port 33"));
    EXPECT_EQ(0u, count("kq_api_port_global_fc_enable_set"));
}

// The range runs over porttab rows (their indexes are hal ports), skipping
// ports the daemon holds idle; a last name without a row runs to the end,
// a first name without a row does nothing.
TEST_F(Pause, Range)
{
    for (uint32_t i = 0; i < kPorts; ++i)
        kestd_port_state_set(i, HAL_PORT_STATE_ACTIVE);
    kestd_port_state_set(1, HAL_PORT_STATE_IDLE);
    // the rows of hal ports 0 to 3
    file(porttab_path, "# porttab\nswp1 sw1 0\nswp2 sw2 0\nswp3 sw3 0\nswp4 sw4 0\n");
    ASSERT_EQ(1, hal_brx_porttab_read());
    const std::string first = "swp1", last = "swp3";
    EXPECT_EQ(1, hal_brx_port_pause_config(nullptr, first.c_str(), last.c_str(), 1, 0));
    EXPECT_EQ((std::vector<std::string>{"lid=0x" + hex(lid(0)) + " enable=1", "lid=0x" + hex(lid(2)) + " enable=1"}),
              call_args_of("kq_api_port_global_fc_enable_set"));

    kq_sim_calls_clear();
    EXPECT_EQ(1, hal_brx_port_pause_config(nullptr, "nosuch", last.c_str(), 1, 1));
    EXPECT_EQ(0u, count("kq_api_port_global_fc_enable_set"));

    // from the third on: the fourth too, the idle ports after it skipped
    kq_sim_calls_clear();
    EXPECT_EQ(1, hal_brx_port_pause_config(nullptr, last.c_str(), "nosuch", 0, 1));
    EXPECT_EQ((std::vector<std::string>{"lid=0x" + hex(lid(2)) + " enable=2", "lid=0x" + hex(lid(3)) + " enable=2"}),
              call_args_of("kq_api_port_global_fc_enable_set"));
}

} // namespace
} // namespace port_attr_test
