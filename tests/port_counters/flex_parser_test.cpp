// The flex parser for GTP-U TEID hashing, switched by the hash features:
// the configuration's SDK objects, their sharing by the two features, the
// teardown, and the SDK's refusals.
#include <string>
#include <vector>

#include <kq_api_flex_parser.h>

#include "backend/brx/datapath/hal_brx_flex_parser.h"
#include "counters_fixture.h"

namespace counters_test {
namespace {

constexpr uint32_t kEcmp = HAL_BRX_FLEX_PARSER_FEATURE_ECMP_HASH;
constexpr uint32_t kLag = HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH;

class FlexParser : public CountersWorld {
protected:
    static uint8_t toggle(uint32_t feature, uint8_t enable)
    {
        return hal_brx_flex_parser_gtp_enable_disable(nullptr, feature, enable);
    }
    // The flex parser's SDK calls, "function(args)" without the kq_api_ prefix.
    static std::vector<std::string> parser_calls()
    {
        std::vector<std::string> out;
        for (const std::string &t : testsupport::call_texts("kq_api_"))
            out.push_back(t.substr(7));
        return out;
    }
    static kq_sim_flex_parser_state_t chip()
    {
        kq_sim_flex_parser_state_t s{};
        kq_sim_flex_parser_state_get(&s);
        return s;
    }
    static std::vector<uint8_t> regs()
    {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const uint8_t n = hal_brx_flex_parser_get_gp_regs(HAL_BRX_FLEX_PARSER_GTP, 4, out);
        return std::vector<uint8_t>(out, out + n);
    }
};

// The model gives ids in creation order: the FEXP 1, the FPP 2.
const std::vector<std::string> kConfigure = {
    "flex_parser_init_set()",
    "port_parser_attr_get()",
    "port_parser_attr_set(mode=1 depth=160 sub=0)",
    "flex_parser_fexp_set(cmd=12 id=0)",
    "flex_parser_fpp_set(cmd=12 id=0 type=1 b20=0 w24=0 w28=0)",
    "flex_parser_fpp_set(cmd=15 id=2 type=1 b20=8 w24=1 w28=1)",
    "register_set(cmd=12 reg=0)",
    "register_set(cmd=12 reg=1)",
    "flex_parser_reg_ext_point_set(cmd=15 reg=0 count=2 points=51@4/1,50@4/1)",
    "flex_parser_reg_ext_point_set(cmd=15 reg=1 count=2 points=51@6/1,50@6/1)",
    "flex_parser_transition_set(cmd=15 from=3 fpp=2 value=2152)",
};

const std::vector<std::string> kTeardown = {
    "flex_parser_reg_ext_point_set(cmd=16 reg=0 count=2 points=51@4/1,50@4/1)",
    "flex_parser_reg_ext_point_set(cmd=16 reg=1 count=2 points=51@6/1,50@6/1)",
    "flex_parser_transition_set(cmd=16 from=3 fpp=2 value=2152)",
    "flex_parser_fpp_set(cmd=13 id=2 type=1 b20=8 w24=1 w28=1)",
    "flex_parser_fexp_set(cmd=13 id=1)",
    "port_parser_attr_set(mode=1 depth=96 sub=0)",
    "flex_parser_deinit_set()",
    "register_set(cmd=13 reg=0)",
    "register_set(cmd=13 reg=1)",
};

TEST_F(FlexParser, the_first_feature_configures_and_the_second_shares)
{
    EXPECT_EQ(0u, regs().size()) << "no register before a configuration";
    EXPECT_EQ(1, toggle(kLag, 1));
    EXPECT_EQ(kConfigure, parser_calls());
    EXPECT_EQ((std::vector<uint8_t>{0, 1}), regs());
    EXPECT_EQ(160, chip().parse_depth);
    EXPECT_EQ(4u, chip().ext_points);

    kq_sim_calls_clear();
    EXPECT_EQ(0, toggle(kEcmp, 1)) << "already configured for the LAG hash";
    EXPECT_EQ(1, hal_brx_flex_parser_config_done(HAL_BRX_FLEX_PARSER_GTP, kEcmp));
    EXPECT_EQ(1, toggle(kLag, 1)) << "the same feature twice";
    EXPECT_EQ(0u, kq_sim_call_count());

    // one of two features goes: only its bit
    EXPECT_EQ(1, toggle(kEcmp, 0));
    EXPECT_EQ(0, hal_brx_flex_parser_config_done(HAL_BRX_FLEX_PARSER_GTP, kEcmp));
    EXPECT_EQ(1, hal_brx_flex_parser_is_used(HAL_BRX_FLEX_PARSER_GTP));
    EXPECT_EQ(0u, kq_sim_call_count());
    // a feature that is not on: nothing
    EXPECT_EQ(1, toggle(kEcmp, 0));
    EXPECT_EQ(0u, kq_sim_call_count());

    // the last one tears down in order and frees the registers
    EXPECT_EQ(1, toggle(kLag, 0));
    EXPECT_EQ(kTeardown, parser_calls());
    const kq_sim_flex_parser_state_t s = chip();
    EXPECT_EQ(0, s.initialised);
    EXPECT_EQ(0u, s.fexps + s.fpps + s.registers + s.ext_points + s.transitions);
    EXPECT_EQ(KQ_PORT_PARSE_DEPTH_DEFAULT, s.parse_depth);
    EXPECT_EQ(0, hal_brx_flex_parser_is_used(HAL_BRX_FLEX_PARSER_GTP));
    EXPECT_EQ(0u, regs().size());
    EXPECT_EQ(0u, gp_reg_reservation.owners[0]);
    EXPECT_EQ(0u, gp_reg_reservation.owners[1]);

    // a second configuration reserves the first free registers again
    kq_sim_calls_clear();
    EXPECT_EQ(1, toggle(kEcmp, 1));
    EXPECT_EQ((std::vector<uint8_t>{0, 1}), regs());
    EXPECT_EQ((std::vector<unsigned long long>{0, 1}), testsupport::call_arg_nums_of("kq_api_register_set", "reg"));
}

TEST_F(FlexParser, registers_held_by_another_user_are_passed_over)
{
    for (int i = 0; i < 3; ++i)
        gp_reg_reservation.owners[i] = 7;
    EXPECT_EQ(1, toggle(kLag, 1));
    EXPECT_EQ((std::vector<uint8_t>{3, 4}), regs());
    EXPECT_EQ(1, toggle(kLag, 0));
    EXPECT_EQ(0u, gp_reg_reservation.owners[3]);
    EXPECT_EQ(7u, gp_reg_reservation.owners[2]);
}

TEST_F(FlexParser, fexp_refused_as_unsupported_ends_the_flex_parser_for_good)
{
    fail("kq_api_flex_parser_fexp_set:12", KQ_STATUS_UNSUPPORTED);
    EXPECT_EQ(1, hal_brx_is_flex_parser_supported());
    EXPECT_EQ(0, toggle(kLag, 1));
    EXPECT_EQ(0, hal_brx_is_flex_parser_supported());
    EXPECT_TRUE(logged(std::string("ERR gtp-teid based hashing not supported: [") +
                       kq_status_str(KQ_STATUS_UNSUPPORTED) + "]"));
    const kq_sim_flex_parser_state_t s = chip();
    EXPECT_EQ(0, s.initialised) << "the SDK flex parser de-initialised";
    EXPECT_EQ(KQ_PORT_PARSE_DEPTH_DEFAULT, s.parse_depth) << "the attributes restored";
    EXPECT_EQ(0u, regs().size());
    EXPECT_EQ(0, hal_brx_is_flex_parser_supported());
}

TEST_F(FlexParser, a_failed_step_keeps_the_type_configured_for_its_teardown)
{
    struct Case {
        const char *what;
        const char *target;
        std::vector<const char *> teardown_errors;
    };
    const Case cases[] = {
        {"FPP create", "kq_api_flex_parser_fpp_set",
         {"ERR kq_api_flex_parser_transition_set failed: [", "ERR kq_api_flex_parser_fpp_set failed: ["}},
        {"extraction point", "kq_api_flex_parser_reg_ext_point_set",
         {"ERR kq_api_flex_parser_reg_ext_point_set 0 failed: [", "ERR kq_api_flex_parser_reg_ext_point_set 1 failed: [",
          "ERR kq_api_flex_parser_transition_set failed: ["}},
        {"transition", "kq_api_flex_parser_transition_set", {"ERR kq_api_flex_parser_transition_set failed: ["}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kq_sim_reset();
        kq_api_open(nullptr, &brx_handle);
        kestd_log_clear();
        fail(c.target, KQ_STATUS_NO_RESOURCES);
        EXPECT_EQ(0, toggle(kLag, 1));
        EXPECT_TRUE(logged_containing("ERR fx_parser"));
        EXPECT_EQ(0u, regs().size()) << "no register of a configuration that failed";
        kestd_log_clear();
        EXPECT_EQ(1, toggle(kLag, 0));
        for (const char *e : c.teardown_errors)
            EXPECT_TRUE(logged_containing(e)) << e;
        const kq_sim_flex_parser_state_t s = chip();
        EXPECT_EQ(0, s.initialised);
        EXPECT_EQ(0u, s.fexps + s.fpps + s.registers + s.ext_points + s.transitions);
        EXPECT_EQ(0, hal_brx_flex_parser_is_used(HAL_BRX_FLEX_PARSER_GTP));
        EXPECT_EQ(1, hal_brx_is_flex_parser_supported());
    }
}

TEST_F(FlexParser, gp_regs_never_copies_past_the_registers)
{
    EXPECT_EQ(0, hal_brx_flex_parser_get_gp_regs(HAL_BRX_FLEX_PARSER_GTP, 2, nullptr));
    ASSERT_EQ(1, toggle(kLag, 1));
    uint8_t out[10] = {};
    EXPECT_EQ(2, hal_brx_flex_parser_get_gp_regs(HAL_BRX_FLEX_PARSER_GTP, 10, out));
    EXPECT_EQ(1, hal_brx_flex_parser_get_gp_regs(HAL_BRX_FLEX_PARSER_GTP, 1, out));
    EXPECT_EQ(0, hal_brx_flex_parser_get_gp_regs(0, 2, out));
    EXPECT_EQ(0, hal_brx_flex_parser_get_gp_regs(9, 2, out));
}

} // namespace
} // namespace counters_test
