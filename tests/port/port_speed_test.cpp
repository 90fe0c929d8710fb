// Speed capability read from the chip and the speed change inside its link
// flap, against the simulated chip.
#include "port_fixture.h"

#include <kq_api_port_link.h>

#include "backend/brx/sdkwrapper/hal_brx_sdk_port_wrap.h"

namespace {

using port_test::PortWorld;
using testsupport::call_arg;
using testsupport::call_has;
using testsupport::calls;
using testsupport::calls_of;
using testsupport::log_count;
using testsupport::logged_containing;

// Bit 31 of init_speed says which bitmap the lower bits are. With it set they are extended
// capabilities and go out through kq_api_port_rate_set; with it clear they are legacy capabilities
// and go out through kq_api_port_speed_admin_set. An extended capability of 0x10 is therefore held
// as 0x80000010, a legacy one of 0x40 as plain 0x40.
constexpr uint32_t SPEED_EXT = 0x80000000u;

// What reached the model, as "func(args)" lines, for the calls that matter
// to a speed change.
std::vector<std::string> speed_trace()
{
    // Other calls are dropped, so an exact comparison fixes the order of these five and nothing
    // else. States appear as numbers: 1 up, 2 down, 3 up once. A missing argument becomes "?",
    // which fails the comparison readably.
    std::vector<std::string> out;
    for (const kq_sim_call_t &c : calls()) {
        const std::string f = c.func;
        if (f == "kq_api_port_state_get")
            out.push_back("state_get");
        else if (f == "kq_api_port_state_set")
            out.push_back("state_set state=" + call_arg(c, "state").value_or("?"));
        else if (f == "kq_api_port_rate_set")
            out.push_back("rate_set");
        else if (f == "kq_api_port_speed_admin_set")
            out.push_back("speed_admin_set");
        else if (f == "kqd_dpt_set_access_control")
            out.push_back("access access=" + call_arg(c, "access").value_or("?"));
    }
    return out;
}

// Gives each test one port, port_, and two helpers around the change. Tests set the administrative
// state, put a bitmap in init_speed, run the change, compare speed_trace() and then read back what
// the simulated chip holds.
class PortSpeed : public PortWorld {
protected:
    void SetUp() override
    {
        PortWorld::SetUp();
        port_ = dev_port(16);
        // 0x10011, the port number that the refused rate set must print in its log line.
        port_->lid = (1u << 16) | 17;
        port_->swid = 0;
        std::strcpy(port_->linux_intf, "swp5");
    }

    void admin_set(kq_port_admin_state_t state)
    {
        // Clearing the recorder afterwards keeps this preparing state set out of the trace that
        // the test compares.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, port_->lid, state));
        kq_sim_calls_clear();
    }

    // Reads through the same SDK call that the change uses, so the read is itself recorded and
    // would use up a one-shot fault set on it. Call it after speed_trace() has been compared, and
    // clear the calls before the next change.
    kq_port_admin_state_t admin_get()
    {
        kq_port_oper_state_t oper{};
        kq_port_admin_state_t admin{};
        kq_port_module_state_t module{};
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_get(brx_handle, port_->lid, &oper, &admin, &module));
        return admin;
    }

    hal_brx_port_info_entry *port_ = nullptr;
};

TEST_F(PortSpeed, AdminUpPortIsFlappedAroundTheRateSet)
{
    admin_set(KQ_PORT_ADMIN_STATUS_UP);
    // The value is 0x80000100. Bit 8 stands for two rates, 50GX and 50G_1X, and both must be on in
    // the read-back below.
    port_->init_speed = SPEED_EXT | 1u << 8;
    EXPECT_EQ(1, hal_brx_port_speed_change(dev_, port_));
    // The state is read first because it decides whether there is a flap at all; the rate is set
    // only while the port is down, and the up comes last.
    EXPECT_EQ((std::vector<std::string>{"state_get", "state_set state=2", "rate_set", "state_set state=1"}),
              speed_trace());
    // 1 after a change through the rate call; the legacy change further down leaves 0.
    EXPECT_EQ(1u, port_->rate_mode);
    kq_port_rate_bitmask_t rate{};
    kq_port_rate_bitmask_t capability{};
    kq_port_rate_type_t type{};
    // The trace shows only that a rate set happened, so its content is checked by reading it back
    // from the chip.
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_rate_capability_get(brx_handle, port_->lid, &rate, &capability, &type));
    EXPECT_TRUE(rate.flag[KQ_PORT_RATE_50GX]);
    EXPECT_TRUE(rate.flag[KQ_PORT_RATE_50G_1X]);
    EXPECT_EQ(KQ_PORT_ADMIN_STATUS_UP, admin_get());
}

TEST_F(PortSpeed, WarmStartOpensAccessControlAroundTheSets)
{
    admin_set(KQ_PORT_ADMIN_STATUS_UP);
    issu_start = 1;
    port_->init_speed = SPEED_EXT | 1u << 9;
    EXPECT_EQ(1, hal_brx_port_speed_change(dev_, port_));
    // The down and the rate set each get their own bracket, access=1 before and access=2 after,
    // closed before the next one opens. The final up is sent outside any bracket.
    EXPECT_EQ((std::vector<std::string>{"state_get", "access access=1", "state_set state=2", "access access=2",
                                        "access access=1", "rate_set", "access access=2", "state_set state=1"}),
              speed_trace());
    for (const auto &c : calls_of("kqd_dpt_set_access_control"))
        EXPECT_TRUE(call_has(c, "dev=1")) << c.args;
}

TEST_F(PortSpeed, AdminDownPortStaysDownAndLegacyBitmapUsesSpeedAdmin)
{
    admin_set(KQ_PORT_ADMIN_STATUS_DOWN);
    // The value is 0x10200000: bit 31 is clear, so the bits are read as legacy ones.
    port_->init_speed = 1u << 21 | 1u << 28;  // legacy 100G SR4, 25G KR
    EXPECT_EQ(1, hal_brx_port_speed_change(dev_, port_));
    // No state set in either direction: a port found down needs no flap and must not be brought up
    // by a speed change.
    EXPECT_EQ((std::vector<std::string>{"state_get", "speed_admin_set"}), speed_trace());
    EXPECT_EQ(0u, port_->rate_mode);
    kq_port_speed_capability_t cap{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_speed_admin_get(brx_handle, port_->lid, &cap));
    EXPECT_TRUE(cap.flag[KQ_PORT_SPEED_100GB_SR4]);
    EXPECT_TRUE(cap.flag[KQ_PORT_SPEED_25GB_KR]);
    EXPECT_EQ(KQ_PORT_ADMIN_STATUS_DOWN, admin_get());
}

TEST_F(PortSpeed, UnreadableStateLeavesTheAdministrativeStateAlone)
{
    admin_set(KQ_PORT_ADMIN_STATUS_DOWN);
    // The fault fires once, so the first change meets it and the repeated change below reads the
    // state normally.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_state_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    port_->init_speed = SPEED_EXT | 1u << 6;
    // without the state the flap cannot bring back what it takes down: the
    // change waits for the call sent again
    EXPECT_EQ(0, hal_brx_port_speed_change(dev_, port_));
    EXPECT_EQ((std::vector<std::string>{"state_get"}), speed_trace());
    EXPECT_EQ(1u, log_count("ERR Port - swp5, port state get failed during link flap: "));
    EXPECT_EQ(KQ_PORT_ADMIN_STATUS_DOWN, admin_get());
    kq_sim_calls_clear();
    EXPECT_EQ(1, hal_brx_port_speed_change(dev_, port_));
    // The repeated change now knows that the port is down, so it sets the rate without any state
    // set.
    EXPECT_EQ((std::vector<std::string>{"state_get", "rate_set"}), speed_trace());
    EXPECT_EQ(KQ_PORT_ADMIN_STATUS_DOWN, admin_get());
}

// A flap step the chip refuses fails the change; an up it refused is owed to
// the port, and the change sent again brings the port back up.
TEST_F(PortSpeed, RefusedFlapStepsFailTheChangeAndTheChangeSentAgainBringsThePortUp)
{
    struct Case {
        const char *what;
        uint32_t nth;  // the state set refused: 1 the down, 2 the up
        std::vector<std::string> first;
        std::vector<std::string> again;
    };
    // After a refused down the port is still up, so the repeat runs the whole flap. After a
    // refused up the chip reports down, so the repeat sends no down; only the owed up tells this
    // port from one that was put down on purpose, and makes the repeat end with state=1.
    const Case cases[] = {
        {"down refused", 1, {"state_get", "state_set state=2"},
         {"state_get", "state_set state=2", "rate_set", "state_set state=1"}},
        {"up refused", 2, {"state_get", "state_set state=2", "rate_set", "state_set state=1"},
         {"state_get", "rate_set", "state_set state=1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        admin_set(KQ_PORT_ADMIN_STATUS_UP);
        kq_sim_calls_clear();
        kestd_log_clear();
        // Set after admin_set, whose own state set has to succeed.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_state_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth));
        port_->init_speed = SPEED_EXT | 1u << 4;
        EXPECT_EQ(0, hal_brx_port_speed_change(dev_, port_));
        EXPECT_EQ(c.first, speed_trace());
        // A refused step leaves the chip where it was: up when the down was refused, down when the
        // up was.
        EXPECT_EQ(c.nth == 1 ? KQ_PORT_ADMIN_STATUS_UP : KQ_PORT_ADMIN_STATUS_DOWN, admin_get());
        EXPECT_TRUE(logged_containing(c.nth == 1 ? "ERR Port - swp5, port admin down failed during link flap: "
                                                 : "ERR Port - swp5, port admin up failed during link flap: "));
        kq_sim_fault_clear(nullptr);
        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_port_speed_change(dev_, port_));
        EXPECT_EQ(c.again, speed_trace());
        EXPECT_EQ(KQ_PORT_ADMIN_STATUS_UP, admin_get());
        // The debt has to be gone once the up is accepted, or a later deliberate down could be
        // taken for a refused up.
        EXPECT_EQ(0u, port_->flap_up_owed);
    }
}

TEST_F(PortSpeed, ExtendedBitmapWithoutRateProgramsNothing)
{
    admin_set(KQ_PORT_ADMIN_STATUS_UP);
    // The bare marker, then 0x80004004, whose bits 2 and 14 give no rate. Neither may fall back to
    // the legacy call.
    for (uint32_t bitmap : {SPEED_EXT, SPEED_EXT | 1u << 2 | 1u << 14}) {
        SCOPED_TRACE(bitmap);
        kq_sim_calls_clear();
        kestd_log_clear();
        port_->init_speed = bitmap;
        EXPECT_EQ(0, hal_brx_port_speed_change(dev_, port_));
        // Not even the state is read: the bitmap is rejected before the flap begins, so a working
        // link is not disturbed.
        EXPECT_TRUE(speed_trace().empty());
        EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_ERR, "ERR Port - swp5, no speed to program"));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_port_speed_admin_set"));
    }
    EXPECT_EQ(KQ_PORT_ADMIN_STATUS_UP, admin_get());
}

TEST_F(PortSpeed, RefusedSetIsReportedAndTheLinkComesBack)
{
    admin_set(KQ_PORT_ADMIN_STATUS_UP);
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_rate_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE, 0));
    port_->init_speed = SPEED_EXT | 1u << 4;
    EXPECT_EQ(0, hal_brx_port_speed_change(dev_, port_));
    char want[128];
    std::snprintf(want, sizeof(want), "ERR Port - swp5, Failed to set port 0x%x speed: %s", port_->lid,
                  kq_status_str(KQ_STATUS_PARAM_ERROR));
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, want));
    // The rate set failed between the down and the up, yet the up was still sent; the failure
    // shows in the return value and the log only.
    EXPECT_EQ(KQ_PORT_ADMIN_STATUS_UP, admin_get());
}

TEST_F(PortSpeed, PortStateWrapperBracketsOnlyDownDuringWarmStart)
{
    // Only a down during warm start is bracketed. Both kinds of up go out bare even then, and so
    // does a down in normal running.
    struct {
        int issu;
        kq_port_admin_state_t state;
        std::vector<std::string> trace;
    } const cases[] = {
        {1, KQ_PORT_ADMIN_STATUS_DOWN, {"access access=1", "state_set state=2", "access access=2"}},
        {1, KQ_PORT_ADMIN_STATUS_UP, {"state_set state=1"}},
        {1, KQ_PORT_ADMIN_STATUS_UP_ONCE, {"state_set state=3"}},
        {0, KQ_PORT_ADMIN_STATUS_DOWN, {"state_set state=2"}},
    };
    for (const auto &c : cases) {
        kq_sim_calls_clear();
        issu_start = c.issu;
        EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_port_state_set(brx_handle, port_->lid, c.state));
        EXPECT_EQ(c.trace, speed_trace());
    }
}

TEST_F(PortSpeed, CapabilityReadFromPtys)
{
    // The extended capability wins when both are present: 0x10 with 0x40 gives 0x80000010. Legacy
    // bits are stored without the marker, and two zeros give 0, not a bare marker.
    struct {
        uint32_t ext;
        uint32_t legacy;
        uint32_t init_speed;
    } const cases[] = {
        {0x10, 0x40, 0x80000010},
        {0, 0x40, 0x40},
        {0, 0, 0},
    };
    for (const auto &c : cases) {
        kqd_reg_ptys_t ptys{};
        ptys.local_port = 17;
        ptys.proto_mask = 4;
        ptys.ext_eth_proto_capability = c.ext;
        ptys.eth_proto_capability = c.legacy;
        ASSERT_EQ(0, kq_sim_reg_write(1, "ptys", 17, &ptys, sizeof(ptys)));
        // A value that no case expects, so the all-zero case passes only if the read really stored
        // 0.
        port_->init_speed = 0x1234;
        hal_brx_port_proto_capability_get(port_);
        EXPECT_EQ(c.init_speed, port_->init_speed);
    }
    // A refused read keeps the speed the port had rather than a zeroed one.
    ASSERT_EQ(0, kq_sim_fault_set("kqd_access_reg_ptys", KQD_STATUS_TIMEOUT, KQ_SIM_FAULT_ONCE, 0));
    port_->init_speed = 0x1234;
    EXPECT_EQ(0, hal_brx_port_proto_capability_get(port_));
    EXPECT_EQ(0x1234u, port_->init_speed);
    EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_WARN,
                                 "WARN Failed in PTYS get (PORT SPEED and CAPABILITY), error: TIMEOUT, "
                                 "local_port = 17"));
    auto reads = calls_of("kqd_access_reg_ptys");
    ASSERT_FALSE(reads.empty());
    EXPECT_TRUE(call_has(reads.back(), "cmd=3 dev=1 swid=0 index=17")) << reads.back().args;
}

}  // namespace
