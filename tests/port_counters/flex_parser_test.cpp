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

// Switches the GTP flex parser on and off through its two hash features and compares three views
// after it: the SDK calls made, the simulated chip's state and the registers reported to callers.
// The step lists kConfigure and kTeardown serve twice, as the expected calls and as the places
// where refuse() makes the chip say no. Feature bits and register owners are kept outside the
// simulator, so a test that loops over cases ends each round with a release as well as starting it
// with a simulator reset.
constexpr uint32_t kEcmp = HAL_BRX_FLEX_PARSER_FEATURE_ECMP_HASH;
constexpr uint32_t kLag = HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH;

class FlexParser : public CountersWorld {
protected:
    // Answers 1 when the request is met or there was nothing to do, and 0 when a step was refused.
    // A second feature joining a standing configuration also gets 0, so a 0 alone does not mean
    // failure.
    static uint8_t toggle(uint32_t feature, uint8_t enable)
    {
        return hal_brx_flex_parser_gtp_enable_disable(nullptr, feature, enable);
    }
    // The flex parser's SDK calls, "function(args)" without the kq_api_ prefix.
    static std::vector<std::string> parser_calls()
    {
        std::vector<std::string> out;
        // The prefix is seven characters long: "kq_api_register_set(cmd=12 reg=0)" becomes
        // "register_set(cmd=12 reg=0)", the form the step lists use.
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
        // Filled with a value no test expects as a register, so an entry counted in n but never
        // written shows up in the comparison.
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

// Undoes kConfigure with users before what they use: extraction points and the transition go
// before the FPP they name, and the registers go last. The depth returns from 160 to 96. The order
// of the first two entries matters to the transition case further down, which takes them as a
// slice.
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

// Follows one configuration through its whole life, clearing the call record between stages so
// that each count covers one stage.
TEST_F(FlexParser, the_first_feature_configures_and_the_second_shares)
{
    EXPECT_EQ(0u, regs().size()) << "no register before a configuration";
    EXPECT_EQ(1, toggle(kLag, 1));
    EXPECT_EQ(kConfigure, parser_calls());
    EXPECT_EQ((std::vector<uint8_t>{0, 1}), regs());
    EXPECT_EQ(160, chip().parse_depth);
    EXPECT_EQ(4u, chip().ext_points);

    kq_sim_calls_clear();
    // The second feature makes no SDK call and is answered 0, yet its bit is recorded, as
    // config_done shows next.
    EXPECT_EQ(0, toggle(kEcmp, 1)) << "already configured for the LAG hash";
    EXPECT_EQ(1, hal_brx_flex_parser_config_done(HAL_BRX_FLEX_PARSER_GTP, kEcmp));
    EXPECT_EQ(1, toggle(kLag, 1)) << "the same feature twice";
    EXPECT_EQ(0u, kq_sim_call_count());

    // one of two features goes: only its bit
    EXPECT_EQ(1, toggle(kEcmp, 0));
    // With the ECMP bit gone the LAG bit still holds the configuration, so is_used stays 1 and the
    // chip is not touched.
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
    // The counts are unsigned, so a zero sum means each of them is zero.
    EXPECT_EQ(0u, s.fexps + s.fpps + s.registers + s.ext_points + s.transitions);
    EXPECT_EQ(KQ_PORT_PARSE_DEPTH_DEFAULT, s.parse_depth);
    EXPECT_EQ(0, hal_brx_flex_parser_is_used(HAL_BRX_FLEX_PARSER_GTP));
    EXPECT_EQ(0u, regs().size());
    // An owner of 0 marks a free register; without this the next configuration would have to pass
    // over registers 0 and 1.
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
    // Registers 0 to 2 get a foreign owner, so the search for two free ones ends at 3 and 4.
    for (int i = 0; i < 3; ++i)
        gp_reg_reservation.owners[i] = 7;
    EXPECT_EQ(1, toggle(kLag, 1));
    EXPECT_EQ((std::vector<uint8_t>{3, 4}), regs());
    EXPECT_EQ(1, toggle(kLag, 0));
    // The release clears the parser's own reservations and leaves the other owner's 7 in place.
    EXPECT_EQ(0u, gp_reg_reservation.owners[3]);
    EXPECT_EQ(7u, gp_reg_reservation.owners[2]);
}

TEST_F(FlexParser, fexp_refused_as_unsupported_ends_the_flex_parser_for_good)
{
    // The ":12" narrows the fault to the create command, the cmd=12 of the step list, so the
    // clean-up calls are not refused.
    fail("kq_api_flex_parser_fexp_set:12", KQ_STATUS_UNSUPPORTED);
    EXPECT_EQ(1, hal_brx_is_flex_parser_supported());
    EXPECT_EQ(0, toggle(kLag, 1));
    EXPECT_EQ(0, hal_brx_is_flex_parser_supported());
    EXPECT_TRUE(logged(std::string("ERR gtp-teid based hashing not supported: [") +
                       kq_status_str(KQ_STATUS_UNSUPPORTED) + "]"));
    // Nobody switched the feature off here: on this status the enable itself undoes the init and
    // the parse depth it had already set.
    const kq_sim_flex_parser_state_t s = chip();
    EXPECT_EQ(0, s.initialised) << "the SDK flex parser de-initialised";
    EXPECT_EQ(KQ_PORT_PARSE_DEPTH_DEFAULT, s.parse_depth) << "the attributes restored";
    EXPECT_EQ(0u, regs().size());
    EXPECT_EQ(0, hal_brx_is_flex_parser_supported());
}

// The last feature's release after a configuration the chip stopped part of
// the way undoes what the chip holds, and nothing it never made.
TEST_F(FlexParser, a_failed_step_is_undone_by_the_release_of_what_stands)
{
    // The fault is a single one, so it hits the first call of the target function, and teardown
    // lists what the release must then send.
    struct Case {
        const char *what;
        const char *target;
        std::vector<std::string> teardown;
    };
    // Both steps come before the FEXP in kConfigure, so they have to be undone in every case
    // below.
    const std::vector<std::string> attrs_back = {"port_parser_attr_set(mode=1 depth=96 sub=0)",
                                                 "flex_parser_deinit_set()"};
    const std::vector<std::string> regs_back = {"register_set(cmd=13 reg=0)", "register_set(cmd=13 reg=1)"};
    auto cat = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The later the refused step, the more there is to undo. An FPP refused at its create leaves
    // the FEXP and no register, so no register destroy is expected. At the first extraction point
    // both registers exist but hold no point. At the transition both registers have their points,
    // so the first two teardown steps are added, but no transition is removed.
    const Case cases[] = {
        {"FPP create", "kq_api_flex_parser_fpp_set", cat({{"flex_parser_fexp_set(cmd=13 id=1)"}, attrs_back})},
        {"extraction point", "kq_api_flex_parser_reg_ext_point_set",
         cat({{"flex_parser_fpp_set(cmd=13 id=2 type=1 b20=8 w24=1 w28=1)", "flex_parser_fexp_set(cmd=13 id=1)"},
              attrs_back, regs_back})},
        {"transition", "kq_api_flex_parser_transition_set",
         cat({std::vector<std::string>(kTeardown.begin(), kTeardown.begin() + 2),
              {"flex_parser_fpp_set(cmd=13 id=2 type=1 b20=8 w24=1 w28=1)", "flex_parser_fexp_set(cmd=13 id=1)"},
              attrs_back, regs_back})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The reset starts the simulator over, so the handle is opened again before the parser
        // uses it.
        kq_sim_reset();
        kq_api_open(nullptr, &brx_handle);
        kestd_log_clear();
        fail(c.target, KQ_STATUS_NO_RESOURCES);
        EXPECT_EQ(0, toggle(kLag, 1));
        EXPECT_TRUE(logged_containing("ERR fx_parser"));
        EXPECT_EQ(0u, regs().size()) << "no register of a configuration that failed";
        kestd_log_clear();
        kq_sim_calls_clear();
        // The feature bit was set although the enable failed, which is what lets this release
        // reach the objects left on the chip.
        EXPECT_EQ(1, toggle(kLag, 0));
        EXPECT_EQ(c.teardown, parser_calls());
        EXPECT_EQ(0u, log_count("ERR "));
        const kq_sim_flex_parser_state_t s = chip();
        EXPECT_EQ(0, s.initialised);
        EXPECT_EQ(0u, s.fexps + s.fpps + s.registers + s.ext_points + s.transitions);
        EXPECT_EQ(KQ_PORT_PARSE_DEPTH_DEFAULT, s.parse_depth);
        EXPECT_EQ(0, hal_brx_flex_parser_is_used(HAL_BRX_FLEX_PARSER_GTP));
        // A lack of resources does not mark the parser unsupported, unlike the refusal in the test
        // above.
        EXPECT_EQ(1, hal_brx_is_flex_parser_supported());
    }
}

// Refuses the call a step list names, by its place among the calls of its
// own function.
void refuse(const std::vector<std::string> &steps, size_t i)
{
    // Cuts the step at its bracket: "register_set(cmd=12 reg=1)" gives "kq_api_register_set".
    const std::string fn = "kq_api_" + steps[i].substr(0, steps[i].find('('));
    uint32_t nth = 0;
    // Counts the steps up to and including i that call the same function; the bracket in the
    // pattern makes the whole name match. For kConfigure[7], the create of register 1, the steps
    // at 6 and 7 match and nth is 2. The simulator counts from the moment the fault is set, so set
    // it right before the calls the list describes.
    for (size_t k = 0; k <= i; ++k)
        nth += steps[k].rfind(fn.substr(7) + "(", 0) == 0 ? 1 : 0;
    ASSERT_EQ(0, kq_sim_fault_set(fn.c_str(), KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, nth));
}

// Each step of the configuration refused in turn: the enable answers 0 and
// reports no register, and sent again it makes exactly what is missing (a
// register whose create was refused included), ending as a configuration
// never refused.
TEST_F(FlexParser, an_enable_sent_again_after_a_refused_step_makes_what_is_missing)
{
    for (size_t i = 0; i < kConfigure.size(); ++i) {
        SCOPED_TRACE(kConfigure[i]);
        kq_sim_reset();
        kq_api_open(nullptr, &brx_handle);
        kestd_log_clear();
        refuse(kConfigure, i);
        EXPECT_EQ(0, toggle(kLag, 1));
        EXPECT_TRUE(logged_containing("ERR ")) << "a refusal says why";
        EXPECT_EQ(0u, regs().size());
        // The feature counts as on even though its configuration is incomplete, so callers must
        // look at the registers to know whether hashing can use it.
        EXPECT_EQ(1, hal_brx_flex_parser_config_done(HAL_BRX_FLEX_PARSER_GTP, kLag));
        kq_sim_calls_clear();
        EXPECT_EQ(1, toggle(kLag, 1));
        // Steps before i are not repeated and the refused one is sent again. With i = 6, the
        // create of register 0, five calls are expected, from that create to the transition.
        EXPECT_EQ(std::vector<std::string>(kConfigure.begin() + static_cast<long>(i), kConfigure.end()),
                  parser_calls());
        EXPECT_EQ((std::vector<uint8_t>{0, 1}), regs());
        // The retry must keep the pair reserved the first time; reserving anew would leave
        // registers 2 and 3 owned as well.
        for (uint32_t r = 0; r < KQ_FLEX_PARSER_GP_REGS; ++r)
            EXPECT_EQ(r < 2 ? uint32_t{HAL_BRX_FLEX_PARSER_GTP} : 0u, gp_reg_reservation.owners[r]) << r;
        const kq_sim_flex_parser_state_t st = chip();
        EXPECT_EQ(1, st.initialised);
        EXPECT_EQ(160, st.parse_depth);
        // Four extraction points are two for each of the two registers.
        EXPECT_EQ((std::vector<uint32_t>{1, 1, 2, 4, 1}),
                  (std::vector<uint32_t>{st.fexps, st.fpps, st.registers, st.ext_points, st.transitions}));
        kq_sim_calls_clear();
        EXPECT_EQ(1, toggle(kLag, 1)) << "configured: nothing left to make";
        EXPECT_EQ(0u, kq_sim_call_count());
        // Clears the feature bit and the reservations, which would otherwise carry over into the
        // next round.
        EXPECT_EQ(1, toggle(kLag, 0));
    }
}

// Each step of the release refused in turn: the release answers 0 with
// what the chip kept still the type's, and sent again (the feature already
// off) it undoes the rest; an enable instead makes the configuration whole.
TEST_F(FlexParser, a_release_the_chip_stops_goes_on_when_sent_again)
{
    for (size_t i = 0; i < kTeardown.size(); ++i) {
        // Each refused step is played twice from a fresh configuration, once for each way of going
        // on.
        for (const bool enable_instead : {false, true}) {
            SCOPED_TRACE(kTeardown[i] + (enable_instead ? " then enabled" : " then released"));
            kq_sim_reset();
            kq_api_open(nullptr, &brx_handle);
                kestd_log_clear();
            ASSERT_EQ(1, toggle(kLag, 1));
            kq_sim_calls_clear();
            // Set after the enable, so the configuration's own calls do not use up the count: the
            // depth restore is the first port_parser_attr_set from here, though the enable already
            // sent one.
            refuse(kTeardown, i);
            EXPECT_EQ(0, toggle(kLag, 0));
            EXPECT_TRUE(logged_containing("ERR "));
            // The feature bit goes even when the chip refuses, so is_used says 0 while objects are
            // still on the chip.
            EXPECT_EQ(0, hal_brx_flex_parser_is_used(HAL_BRX_FLEX_PARSER_GTP));
            EXPECT_EQ(0u, regs().size());
            if (enable_instead) {
                // Whatever the stopped release had already undone is made again and the rest is
                // kept, so the totals must equal those of an undisturbed enable, with nothing
                // doubled.
                EXPECT_EQ(1, toggle(kLag, 1));
                EXPECT_EQ((std::vector<uint8_t>{0, 1}), regs());
                const kq_sim_flex_parser_state_t st = chip();
                EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 2, 4, 1, 160}),
                          (std::vector<uint32_t>{st.initialised, st.fexps, st.fpps, st.registers, st.ext_points,
                                                 st.transitions, st.parse_depth}));
                EXPECT_EQ(1, toggle(kLag, 0));
            } else {
                EXPECT_EQ(1, toggle(kLag, 0)) << "the feature is off: the release goes on all the same";
            }
            const kq_sim_flex_parser_state_t st = chip();
            EXPECT_EQ(0, st.initialised);
            EXPECT_EQ(0u, st.fexps + st.fpps + st.registers + st.ext_points + st.transitions);
            EXPECT_EQ(KQ_PORT_PARSE_DEPTH_DEFAULT, st.parse_depth);
            EXPECT_EQ(0u, gp_reg_reservation.owners[0] + gp_reg_reservation.owners[1]);
            kq_sim_calls_clear();
            // A further release finds nothing recorded and must stay silent towards the SDK.
            EXPECT_EQ(1, toggle(kLag, 0));
            EXPECT_EQ(0u, kq_sim_call_count()) << "nothing left";
        }
    }
}

TEST_F(FlexParser, gp_regs_never_copies_past_the_registers)
{
    EXPECT_EQ(0, hal_brx_flex_parser_get_gp_regs(HAL_BRX_FLEX_PARSER_GTP, 2, nullptr));
    ASSERT_EQ(1, toggle(kLag, 1));
    uint8_t out[10] = {};
    // The count is the smaller of the room offered and the registers held: room for 10 gives 2,
    // room for 1 gives 1.
    EXPECT_EQ(2, hal_brx_flex_parser_get_gp_regs(HAL_BRX_FLEX_PARSER_GTP, 10, out));
    EXPECT_EQ(1, hal_brx_flex_parser_get_gp_regs(HAL_BRX_FLEX_PARSER_GTP, 1, out));
    // Type 0 is also the owner value of a free register, so it must not be answered with the free
    // ones; type 9 has no configuration.
    EXPECT_EQ(0, hal_brx_flex_parser_get_gp_regs(0, 2, out));
    EXPECT_EQ(0, hal_brx_flex_parser_get_gp_regs(9, 2, out));
}

} // namespace
} // namespace counters_test
