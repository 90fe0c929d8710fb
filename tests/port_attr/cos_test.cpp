// Default priority, trust and remark through port operations 4 to 6 and the
// exported CoS functions.
#include "port_attr_fixture.h"

#include "backend/brx/port/hal_brx_port_attr.h"

namespace port_attr_test {
namespace {

// Setters are called through ops_ with a hal port, as the daemon would, while the getters are
// called directly with the logical port. The tests compare what reached the SDK with what reads
// back, then check that a refusal at any stage is logged and changes no output.
class Cos : public PortAttrWorld {};

TEST_F(Cos, TrustFlagsAsATable)
{
    struct Case {
        uint32_t flags;
        int result;
        int written;   // trust level sent, -1 none
        uint32_t read; // flags read back
    };
    // Flags 0 and 8 both send level 0, which reads back as 8, so 0 does not survive a round trip.
    // Flags 1 to 3 are sent unchanged. Bit 2 is refused in any combination here, and so is 9,
    // which joins 8 with 1; the result is then 3, unlike the 1 of an SDK failure.
    const Case cases[] = {
        {0, 0, 0, 8}, {8, 0, 0, 8}, {1, 0, 1, 1}, {2, 0, 2, 2}, {3, 0, 3, 3},
        {4, 3, -1, 0}, {5, 3, -1, 0}, {6, 3, -1, 0}, {7, 3, -1, 0}, {9, 3, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        kq_sim_calls_clear();
        kestd_log_clear();
        EXPECT_EQ(c.result, ops_.priority_source_trust_set(nullptr, 0, c.flags));
        const std::vector<unsigned long long> sent =
            testsupport::call_arg_nums_of("kq_api_cos_port_trust_set", "trust");
        if (c.written < 0) {
            EXPECT_TRUE(sent.empty());
            char text[96];
            std::snprintf(text, sizeof(text),
                          "WARN hal_brx_priority_source_trust_set: priority source flags value 0x%x is not supported",
                          c.flags);
            EXPECT_TRUE(logged(text));
            continue;
        }
        EXPECT_EQ((std::vector<unsigned long long>{static_cast<unsigned long long>(c.written)}), sent);
        // A value outside the table, so a getter that stores nothing cannot pass.
        uint32_t back = 77;
        EXPECT_EQ(0, hal_brx_priority_source_trust_get(nullptr, lid(0), &back));
        EXPECT_EQ(c.read, back);
    }
}

TEST_F(Cos, RemarkFlagsAsATable)
{
    struct Case {
        uint32_t flags;
        const char *sent;
        uint32_t read;
    };
    // Bit 0 is pcp, bit 1 dscp and bit 2 exp, so 5 turns on pcp and exp. Higher bits are ignored
    // rather than refused as for trust: 0xff turns on all three and reads back as 7.
    const Case cases[] = {
        {0, "pcp=0 dscp=0 exp=0", 0},
        {5, "pcp=1 dscp=0 exp=1", 5},
        {2, "pcp=0 dscp=1 exp=0", 2},
        {0xff, "pcp=1 dscp=1 exp=1", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        kq_sim_calls_clear();
        EXPECT_EQ(0, ops_.remark_enable_set(nullptr, 1, c.flags));
        // Must stop the test on a wrong count, since the next line indexes the first entry.
        ASSERT_EQ(1u, call_args_of("kq_api_cos_port_rewrite_enable_set").size());
        EXPECT_NE(std::string::npos, call_args_of("kq_api_cos_port_rewrite_enable_set")[0].find(c.sent));
        uint32_t back = 99;
        EXPECT_EQ(0, hal_brx_rewrite_enable_get(nullptr, lid(1), &back));
        EXPECT_EQ(c.read, back);
    }
}

TEST_F(Cos, DefaultPriorityRoundTripAndWarmStartBracket)
{
    EXPECT_EQ(0, ops_.default_port_priority_set(nullptr, 2, 5));
    uint8_t prio = 0;
    EXPECT_EQ(0, hal_brx_default_prio_get(lid(2), &prio));
    EXPECT_EQ(5, prio);
    EXPECT_EQ(0u, count("kqd_dpt_set_access_control"));

    // In warm start the same set must be enclosed by two access control calls, where the normal
    // run above made none.
    issu_start = 1;
    kq_sim_calls_clear();
    EXPECT_EQ(0, ops_.default_port_priority_set(nullptr, 2, 6));
    EXPECT_EQ((std::vector<std::string>{"kqd_dpt_set_access_control", "kq_api_cos_port_default_prio_set",
                                        "kqd_dpt_set_access_control"}),
              testsupport::call_names());
    issu_start = 0;
}

TEST_F(Cos, SdkRefusalsAreReportedAndLeaveOutputs)
{
    // Each fault fires once, so it is set again right before the call that is to meet it.
    fail("kq_api_cos_port_default_prio_set", KQ_STATUS_ERROR);
    EXPECT_EQ(1, ops_.default_port_priority_set(nullptr, 0, 3));
    EXPECT_TRUE(logged("WARN kq_api_cos_port_default_prio_set port " + std::to_string(lid(0)) + " returned " +
                       kq_status_str(KQ_STATUS_ERROR)));
    fail("kq_api_cos_port_trust_set", KQ_STATUS_ERROR);
    EXPECT_EQ(1, ops_.priority_source_trust_set(nullptr, 0, 2));
    fail("kq_api_cos_port_rewrite_enable_set", KQ_STATUS_ERROR);
    EXPECT_EQ(1, ops_.remark_enable_set(nullptr, 0, 1));
    EXPECT_TRUE(logged("WARN kq_api_cos_port_rewrite_enable_set logical port 0x" + hex(lid(0)) + " returned " +
                       kq_status_str(KQ_STATUS_ERROR)));

    // Both flag getters share this variable, so one check after the second covers both; 55 is no
    // value that they could have read here.
    uint32_t flags = 55;
    uint8_t prio = 55;
    fail("kq_api_cos_port_trust_get", KQ_STATUS_ERROR);
    EXPECT_EQ(1, hal_brx_priority_source_trust_get(nullptr, lid(0), &flags));
    fail("kq_api_cos_port_rewrite_enable_get", KQ_STATUS_ERROR);
    EXPECT_EQ(1, hal_brx_rewrite_enable_get(nullptr, lid(0), &flags));
    EXPECT_EQ(55u, flags);
    fail("kq_api_cos_port_default_prio_get", KQ_STATUS_ERROR);
    EXPECT_EQ(1, hal_brx_default_prio_get(lid(0), &prio));
    EXPECT_EQ(55, prio);
}

TEST_F(Cos, BondMemberWithoutItsBondRecordIsRefused)
{
    // The port claims membership of bond 7, for which no record exists. Each setter looks up the
    // bond before it calls the SDK, so all three fail with one log line each and no SDK call.
    port(3)->bond_id = 7;
    EXPECT_EQ(1, ops_.default_port_priority_set(nullptr, 3, 2));
    EXPECT_EQ(1, ops_.priority_source_trust_set(nullptr, 3, 2));
    EXPECT_EQ(1, ops_.remark_enable_set(nullptr, 3, 2));
    EXPECT_EQ(3u, log_count("ERR hal_port:3 Unable to find bond info for the hal_port"));
    EXPECT_EQ(0u, kq_sim_call_count());
    // a missing port
    EXPECT_EQ(1, ops_.default_port_priority_set(nullptr, 9, 2));
    EXPECT_TRUE(logged("ERR Unable to get the port_info for hal_port 9"));
}

TEST_F(Cos, WarmRestartSurvivorWithoutItsSavedLagIsRefused)
{
    // Marks the port as carried over a warm restart. Its LAG then has to be found first, and
    // without one the trust level is not sent.
    port(1)->issu = 1;
    EXPECT_EQ(1, ops_.priority_source_trust_set(nullptr, 1, 2));
    EXPECT_TRUE(logged("ERR ISSU: Unable to fetch the LAG corresponding to the port swp2"));
    EXPECT_EQ(0u, count("kq_api_cos_port_trust_set"));
}

TEST_F(Cos, EmptySlotsDoNothing)
{
    using namespace hal_brx;
    // Null arguments are passed on purpose: these functions must neither use them nor reach the
    // SDK.
    hal_brx_set_port_8021x(nullptr, 1, 2);
    hal_brx_do_phys_id_state(nullptr, 1, nullptr, 2);
    EXPECT_EQ(0u, kq_sim_call_count());
}

} // namespace
} // namespace port_attr_test
