// Schedulers, PFC, ECN/RED and shapers of a port, through the daemon's
// datapath slots, against the simulated chip's element lists and RED/ECN
// objects.
#include <gtest/gtest.h>
#include <kq_sim_objects.h>

#include "tests/qos/qos_fixture.h"

namespace qos {
namespace {

using schedulers = qos_switch;

// Classes left out weigh 0, which the scheduler reads as DWRR off, not as a default share. The
// class indexes the weight array without a range check, and a class listed twice keeps its last
// weight.
std::unique_ptr<hal_qos_sched_config> weights(std::initializer_list<std::pair<int, int32_t>> w)
{
    auto cfg = std::make_unique<hal_qos_sched_config>();
    std::memset(cfg.get(), 0, sizeof *cfg);
    for (auto [tc, weight] : w)
        cfg->weight[tc] = weight;
    return cfg;
}

// Turns the recorded element set calls, in the order they were made, into strings of
// cmd:level/index. A call with cmd 2, level 3 and index 15 reads "2:3/15"; one that carries no
// level, such as the destroy, reads as the bare cmd "13". One string compare then checks command,
// target and position together.
std::vector<std::string> ets_calls()
{
    std::vector<std::string> out;
    for (const auto &c : calls_of("kq_api_cos_port_ets_element_set")) {
        const auto cmd = call_arg_num(c, "cmd");
        const auto level = call_arg_num(c, "level");
        const auto index = call_arg_num(c, "index");
        out.push_back(std::to_string(cmd.value_or(0)) + (level ? ":" + std::to_string(*level) + "/" +
                                                                      std::to_string(index.value_or(0))
                                                                : std::string()));
    }
    return out;
}

// One call destroys the old list, then 16 queues, 15 subgroups and the port element are written,
// going down from the highest index within a level: 1 + 16 + 15 + 1 = 33 calls. The list read back
// holds the 32 elements, without the destroy.
TEST_F(schedulers, a_scheduler_rebuilds_the_hierarchy_in_reverse_with_its_weights)
{
    isolated([&] {
        ASSERT_TRUE(start());
        auto cfg = weights({{0, 60}, {1, 40}, {3, -1}});
        EXPECT_EQ(0u, dp().scheduler_set(b_, kP0, cfg.get()));
        const std::vector<std::string> seq = ets_calls();
        ASSERT_EQ(33u, seq.size());
        EXPECT_EQ("13", seq[0]);
        // Positions follow from that order: queue q sits at 16 - q, subgroup s at 31 - s, and the
        // port element closes the sequence at 32.
        EXPECT_EQ("2:3/15", seq[1]);
        EXPECT_EQ("2:3/0", seq[16]);
        EXPECT_EQ("2:2/14", seq[17]);
        EXPECT_EQ("2:2/0", seq[31]);
        EXPECT_EQ("2:0/0", seq[32]);

        const auto l = ets(lid(kP0));
        EXPECT_EQ(32u, l.size());
        EXPECT_EQ(nullptr, element(l, 3, 16));
        EXPECT_EQ(nullptr, element(l, 2, 15));
        EXPECT_EQ(nullptr, element(l, 1, 0));
        for (uint8_t q = 0; q < 16; ++q) {
            const auto *e = element(l, 3, q);
            ASSERT_NE(nullptr, e);
            // Queues q and q + 8 lead to the same subgroup: 3 and 11 both point at subgroup 3. The
            // upper eight carry a minimum shaper of 200000, the lower eight none.
            EXPECT_EQ(q % 8, e->next_element_index);
            EXPECT_EQ(q >= 8 ? 1u : 0u, e->min_shaper_enable) << int(q);
            if (q >= 8) {
                EXPECT_EQ(200000u, e->min_shaper_rate);
            }
            EXPECT_EQ(0u, e->dwrr);
        }
        const auto *sg0 = element(l, 2, 0), *sg1 = element(l, 2, 1), *sg2 = element(l, 2, 2), *sg3 = element(l, 2, 3);
        // Three readings of a weight show here: a positive one gives DWRR with that weight, 0
        // turns DWRR off for the subgroup, and -1 keeps DWRR on with a weight of 0.
        EXPECT_EQ(60, sg0->dwrr_weight);
        EXPECT_EQ(1u, sg0->dwrr);
        EXPECT_EQ(40, sg1->dwrr_weight);
        EXPECT_EQ(0u, sg2->dwrr);
        EXPECT_EQ(1u, sg3->dwrr);
        EXPECT_EQ(0, sg3->dwrr_weight);
        EXPECT_EQ(1u, sg3->dwrr_enable);
        EXPECT_EQ(0u, element(l, 0, 0)->dwrr_weight);
    });
}

// Two checks with different outcomes: a sum over 100 refuses the whole set with 1 before the chip
// is read or written, while a single weight out of range drops that class's subgroup and the set
// still answers 0.
TEST_F(schedulers, weight_checks_refuse_the_sum_and_skip_single_elements)
{
    isolated([&] {
        ASSERT_TRUE(start());
        auto over = weights({{0, 60}, {1, 41}});
        EXPECT_EQ(1u, dp().scheduler_set(b_, kP0, over.get()));
        EXPECT_TRUE(logged_containing("Total scheduler weight allocation exceeds 100 for hal port 0"));
        EXPECT_EQ(0u, calls_of("kq_api_cos_port_ets_element_set").size());
        EXPECT_EQ(0u, calls_of("kq_api_cos_port_ets_element_get").size());

        // 50 + 101 would be 151, yet the sum check lets this through: a weight outside the range
        // is not counted in the sum but reported for its own class.
        auto bad = weights({{0, 50}, {2, 101}});
        EXPECT_EQ(0u, dp().scheduler_set(b_, kP0, bad.get()));
        EXPECT_TRUE(logged_containing("Incorrect weight 101 configured for hal port 0 TC 2"));
        // The rebuild destroyed the old list, so a subgroup that is not written again is absent
        // rather than left with its former settings. Subgroup 3 shows that the writing went on
        // past it.
        const auto l = ets(lid(kP0));
        EXPECT_EQ(nullptr, element(l, 2, 2));
        EXPECT_NE(nullptr, element(l, 2, 1));
        EXPECT_NE(nullptr, element(l, 2, 3));

        settle();
        auto none = weights({});
        // Port -1 is taken as a port with nothing to do: both calls answer 0 and send no element
        // write.
        EXPECT_EQ(0u, dp().scheduler_set(b_, -1, none.get()));
        EXPECT_EQ(0u, dp().ets_destroy(b_, -1));
        EXPECT_TRUE(ets_calls().empty());

        // A refused edit: every element is still written, the result is 1.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_cos_port_ets_element_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 3));
        // The destroy is set call 1, queue 15 is 2 and queue 14 is 3, hence level 3 index 14 in
        // the warning. kP1 is hal port 4 there.
        EXPECT_EQ(1u, dp().scheduler_set(b_, kP1, none.get()));
        EXPECT_EQ(33u, ets_calls().size());
        EXPECT_TRUE(logged_containing("WARN Egress Scheduler (edit) hal port 4 level 3 index 14 returned"));

        EXPECT_EQ(0u, dp().ets_destroy(b_, kP1));
        EXPECT_TRUE(ets(lid(kP1)).empty());
    });
}

// The rebuild destroys the whole list first: an element whose write the chip
// refused is gone, and the daemon's second scheduler set must make it again
// (the port element, a subgroup, a queue), leaving the hierarchy a set that
// was never refused leaves.
TEST_F(schedulers, a_scheduler_set_again_makes_the_elements_a_refused_one_lost)
{
    struct row {
        const char *what;
        uint32_t nth;  // the set call refused: 1 is the destroy, then queues 15 to 0, subgroups 14 to 0, the port
    };
    // By the call order queue q is call 17 - q and subgroup s is call 32 - s, so subgroup 12 is
    // call 20. The rows take the first and last queue written, a subgroup from the middle, the
    // last subgroup and the port element.
    const row rows[] = {{"queue 15", 2},     {"queue 0", 17},          {"subgroup 12", 20},
                        {"subgroup 0", 32}, {"the port element", 33}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        isolated([&] {
            ASSERT_TRUE(start());
            auto cfg = weights({{0, 60}, {1, 40}});
            // kP1 gets the same weights without a refusal and serves as the reference. It is set
            // before the fault is armed, so the count of calls starts at kP0's destroy.
            EXPECT_EQ(0u, dp().scheduler_set(b_, kP1, cfg.get()));
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_cos_port_ets_element_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, r.nth));
            EXPECT_EQ(1u, dp().scheduler_set(b_, kP0, cfg.get()));
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(0u, dp().scheduler_set(b_, kP0, cfg.get()));
            const auto want = ets(lid(kP1)), got = ets(lid(kP0));
            // The loop indexes both lists by the size of the first, so the sizes have to agree
            // before it runs. An element that was not made again would show here as a shorter
            // list.
            ASSERT_EQ(want.size(), got.size());
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_EQ(0, std::memcmp(&want[i], &got[i], sizeof want[i]))
                    << "level " << int(want[i].element_hierarchy) << " index " << int(want[i].element_index);
        });
    }
}

// A weight on class 5 or 7 is logged and its subgroup is not written, though the set as a whole
// still answers 0. Class 6 with weight 0 asks for strict priority already and class 4 may be
// weighted, so both keep their subgroups.
TEST_F(schedulers, corvane5_keeps_classes_5_to_7_strict)
{
    board("corvane5");
    isolated([&] {
        ASSERT_TRUE(start());
        auto cfg = weights({{4, 10}, {5, 10}, {6, 0}, {7, 20}});
        EXPECT_EQ(0u, dp().scheduler_set(b_, kP0, cfg.get()));
        EXPECT_TRUE(logged_containing("We only support strict ETS on TC 5 for corvane5 asic"));
        EXPECT_TRUE(logged_containing("We only support strict ETS on TC 7 for corvane5 asic"));
        const auto l = ets(lid(kP0));
        EXPECT_NE(nullptr, element(l, 2, 4));
        EXPECT_EQ(nullptr, element(l, 2, 5));
        EXPECT_NE(nullptr, element(l, 2, 6));
        EXPECT_EQ(nullptr, element(l, 2, 7));
    });
}

// The two flags passed combine into the chip's mode as first + 2 * second: (1, 0) gives 1, (0, 1)
// gives 2, (1, 1) gives 3 and (0, 0) gives 0.
TEST_F(schedulers, pfc_modes_and_a_refused_priority)
{
    struct row {
        uint8_t a, b;
        int mode;
    };
    const row rows[] = {{1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {0, 0, 0}};
    isolated([&] {
        ASSERT_TRUE(start());
        int32_t items[] = {3, 4};
        hal_int_list list{items, 2};
        // The rows run on one port without a reset in between, so a mode has to replace the one
        // before it. The closing (0, 0) shows that switching off is written, not skipped.
        for (const row &r : rows) {
            EXPECT_EQ(0u, dp().pfc_set(b_, kP0, r.a, r.b, &list));
            EXPECT_EQ(r.mode, kq_sim_port_pfc_get(lid(kP0), 3));
            EXPECT_EQ(r.mode, kq_sim_port_pfc_get(lid(kP0), 4));
        }
        EXPECT_EQ(-1, kq_sim_port_pfc_get(lid(kP0), 5));
        hal_int_list empty{};
        settle();
        EXPECT_EQ(0u, dp().pfc_set(b_, kP1, 1, 1, &empty));
        EXPECT_EQ(0u, calls_of("kq_api_port_pfc_enable_set").size());
        // Refuses one call, the one for priority 3, which comes first in the list. Priority 4 is
        // still set, so a refusal turns the answer into 1 but does not stop the loop; priority 3
        // keeps the -1 of a priority that was not set.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_pfc_enable_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1u, dp().pfc_set(b_, kP1, 1, 1, &list));
        EXPECT_TRUE(logged_containing("WARN set pfc for hal port 4 returned"));
        EXPECT_EQ(-1, kq_sim_port_pfc_get(lid(kP1), 3));
        EXPECT_EQ(3, kq_sim_port_pfc_get(lid(kP1), 4));
    });
}

// Holds a RED/ECN configuration together with the arrays it points to: cfg.tc_list points at list,
// and list at items. Those pointers lead into this very object, so it has to stay where it was
// built and outlive the ecn_red_set() call; a copy would still point at the original.
struct ecn_cfg {
    hal_qos_ecn_red_config cfg{};
    std::vector<int32_t> items;
    hal_int_list list{};
    explicit ecn_cfg(std::vector<int32_t> tcs) : items(std::move(tcs))
    {
        list = {items.empty() ? nullptr : items.data(), static_cast<int32_t>(items.size())};
        cfg.tc_list = &list;
        // The eight classes are filled in whether listed or not, so a class handled without being
        // in the list would show up in the object counts.
        for (int tc = 0; tc < 8; ++tc) {
            cfg.ecn_enable[tc] = 1;
            cfg.min_threshold[tc] = 100000;
            cfg.max_threshold[tc] = 200000;
            cfg.probability[tc] = 0x150 + tc;  // the low byte is the probability
        }
    }
};

// A set first clears what the port had, then makes a profile for the listed class and binds it for
// six flows. Class 1 goes in first and class 3 second, so the second call shows both halves: class
// 1 taken down, class 3 built.
TEST_F(schedulers, ecn_clears_the_port_then_makes_one_profile_per_class)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t cell = data()->cell_size;
        // The expected maximum further down is divided by the cell size, so a zero has to stop the
        // test here.
        ASSERT_GT(cell, 0u);
        ecn_cfg first({1});
        EXPECT_EQ(0u, dp().ecn_red_set(b_, kP0, &first.cfg));
        kq_cos_redecn_global_t g{};
        ASSERT_EQ(0, kq_sim_redecn_general_get(&g));
        EXPECT_EQ(1000u, g.weight);
        EXPECT_EQ(6u, kq_sim_object_count("redecn_binding"));

        settle();
        ecn_cfg second({3});
        second.cfg.min_threshold[3] = 0;
        EXPECT_EQ(0u, dp().ecn_red_set(b_, kP0, &second.cfg));
        std::vector<std::string> seq;
        // Keeps the RED/ECN writes: rfind(prefix, 0) == 0 is a starts-with test, and the two reads
        // are left out, so how often the daemon looks does not matter. A general parameter call
        // would match too, so the comparison also shows that the second set sends none.
        for (const std::string &n : testsupport::call_names())
            if (n.rfind("kq_api_cos_redecn", 0) == 0 && n != "kq_api_cos_redecn_profile_tc_bind_get" &&
                n != "kq_api_cos_redecn_tc_enable_get")
                seq.push_back(n);
        // Sixteen writes: six unbind class 1's flows, one deletes its profile, two switch classes,
        // one makes the new profile and six bind it to class 3. The old profile is unbound first
        // and deleted after that.
        const std::vector<std::string> want = {
            "kq_api_cos_redecn_profile_tc_bind_set", "kq_api_cos_redecn_profile_tc_bind_set",
            "kq_api_cos_redecn_profile_tc_bind_set", "kq_api_cos_redecn_profile_tc_bind_set",
            "kq_api_cos_redecn_profile_tc_bind_set", "kq_api_cos_redecn_profile_tc_bind_set",
            "kq_api_cos_redecn_profile_set",         "kq_api_cos_redecn_tc_enable_set",
            "kq_api_cos_redecn_tc_enable_set",       "kq_api_cos_redecn_profile_set",
            "kq_api_cos_redecn_profile_tc_bind_set", "kq_api_cos_redecn_profile_tc_bind_set",
            "kq_api_cos_redecn_profile_tc_bind_set", "kq_api_cos_redecn_profile_tc_bind_set",
            "kq_api_cos_redecn_profile_tc_bind_set", "kq_api_cos_redecn_profile_tc_bind_set"};
        EXPECT_EQ(want, seq);
        // The raised minimum is written back into the caller's configuration: 0 became one cell in
        // bytes, which the profile below holds as 1, since thresholds reach the chip counted in
        // cells.
        EXPECT_EQ(cell, second.cfg.min_threshold[3]);
        EXPECT_EQ(1u, kq_sim_object_count("redecn_profile"));
        uint32_t id = 0;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_redecn_profile_tc_bind_get(brx_handle, lid(kP0), 3, 5, &id));
        kq_cos_redecn_profile_attr_t attr{};
        ASSERT_TRUE(kq_sim_object_get("redecn_profile", id, attr));
        EXPECT_EQ(1u, attr.min_threshold);
        EXPECT_EQ(200000u / cell, attr.max_threshold);
        // Class 3's value is 0x150 + 3 = 0x153, and its low byte is 0x53, which is 83.
        EXPECT_EQ(0x53, attr.drop_probability);
        kq_cos_redecn_enable_params_t en{};
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_redecn_tc_enable_get(brx_handle, lid(kP0), 1, &en));
        EXPECT_EQ(0u, en.ecn_enable);

        // An empty list clears the port.
        ecn_cfg none({});
        EXPECT_EQ(0u, dp().ecn_red_set(b_, kP0, &none.cfg));
        EXPECT_EQ(0u, kq_sim_object_count("redecn_binding"));
        EXPECT_EQ(0u, kq_sim_object_count("redecn_profile"));

        // A class outside 0..7: refused before anything is written.
        settle();
        // Class 2 is valid and comes first, so an empty call record shows that the whole list is
        // checked ahead of the first write.
        ecn_cfg nine({2, 9});
        EXPECT_EQ(3u, dp().ecn_red_set(b_, kP0, &nine.cfg));
        EXPECT_TRUE(testsupport::call_names().empty());
    });
}

// The general parameters go with the first RED/ECN set; refused, that set
// answers 1 and the daemon's second sends them again.
TEST_F(schedulers, refused_general_parameters_are_sent_again_by_the_next_set)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ecn_cfg first({1});
        // The fault covers a single call, so the second set below goes through without clearing
        // it.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_cos_redecn_general_param_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1u, dp().ecn_red_set(b_, kP0, &first.cfg));
        kq_cos_redecn_global_t g{};
        EXPECT_NE(0, kq_sim_redecn_general_get(&g));
        EXPECT_EQ(0u, dp().ecn_red_set(b_, kP0, &first.cfg));
        ASSERT_EQ(0, kq_sim_redecn_general_get(&g));
        EXPECT_EQ(1000u, g.weight);
        settle();
        EXPECT_EQ(0u, dp().ecn_red_set(b_, kP0, &first.cfg));
        EXPECT_EQ(0u, calls_of("kq_api_cos_redecn_general_param_set").size()) << "sent once taken";
    });
}

// A set that goes wrong, then an empty list: the port ends with no
// profile, no binding and every class switched off.
TEST_F(schedulers, ecn_leaves_nothing_behind_a_failed_set)
{
    // A set that has to fail with the given answer: 3 for a list refused on its own terms, 1 when
    // the chip refuses a call. The last field stays null unless the clear that follows is to run
    // with one of its reads refused.
    struct row {
        const char *name;
        std::vector<int32_t> tcs;
        const char *refused;  // the call refused throughout the set, if any
        uint32_t answer;
        const char *unreadable = nullptr;  // refused throughout the clear
    };
    const row rows[] = {
        {"a class listed twice", {1, 3, 1}, nullptr, 3},
        {"the profile is refused", {1}, "kq_api_cos_redecn_profile_set", 1},
        {"every flow's binding is refused", {1}, "kq_api_cos_redecn_profile_tc_bind_set", 1},
        {"the profile is refused, the class state unreadable", {1}, "kq_api_cos_redecn_profile_set", 1,
         "kq_api_cos_redecn_tc_enable_get"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            ASSERT_TRUE(start());
            ecn_cfg bad(r.tcs);
            // Three failures in a row on one port: a profile left behind by each would add up in
            // the count.
            for (int round = 0; round < 3; ++round) {
                settle();
                if (r.refused) {
                    // The refusal lasts for the whole set, so in the binding row none of the six
                    // flows is bound. The profile call still works in that row, which lets the
                    // daemon delete the profile it has just made.
                    ASSERT_EQ(0, kq_sim_fault_set(r.refused, KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ALWAYS, 0));
                }
                EXPECT_EQ(r.answer, dp().ecn_red_set(b_, kP0, &bad.cfg)) << round;
                kq_sim_fault_clear(nullptr);
                if (!r.refused) {
                    EXPECT_TRUE(testsupport::call_names().empty()) << "refused before anything is written";
                }
                EXPECT_EQ(0u, kq_sim_object_count("redecn_profile")) << "a profile nothing binds is deleted";
                EXPECT_FALSE(logged_containing("WARN delete redecn profile"));
            }
            ecn_cfg none({});
            // With the class state unreadable the clear cannot tell which classes are on. It still
            // has to answer 0 and leave them off, so a failed read must not be taken to mean that
            // a class is off already.
            if (r.unreadable) {
                ASSERT_EQ(0, kq_sim_fault_set(r.unreadable, KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
            }
            EXPECT_EQ(0u, dp().ecn_red_set(b_, kP0, &none.cfg));
            // Lifted before the checks, since they read the class state through the very call that
            // may be refused here.
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(0u, kq_sim_object_count("redecn_binding"));
            EXPECT_EQ(0u, kq_sim_object_count("redecn_profile"));
            for (uint8_t tc = 0; tc < 8; ++tc) {
                kq_cos_redecn_enable_params_t en{};
                ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_redecn_tc_enable_get(brx_handle, lid(kP0), tc, &en));
                EXPECT_EQ(0u, en.ecn_enable + en.red_enable) << int{tc};
            }
            // The port takes a valid list again, its first and last class.
            ecn_cfg edges({0, 7});
            EXPECT_EQ(0u, dp().ecn_red_set(b_, kP0, &edges.cfg));
            EXPECT_EQ(2u, kq_sim_object_count("redecn_profile"));
        });
    }
}

// A clear the chip answers badly fails and leaves nothing a later clear
// cannot find: a profile whose delete is refused once its bindings are gone
// is deleted by the next clear, and a binding the chip cannot report counts
// as there.
TEST_F(schedulers, ecn_clear_the_chip_answers_badly_is_finished_by_the_next)
{
    struct row {
        const char *name;
        const char *refused;  // refused during the clear
        kq_sim_fault_mode_t mode;
        size_t profiles, bindings;  // what the failed clear leaves
        bool class_off;             // and whether it switched class 1 off
        const char *warns;
    };
    // The rows stop at different places. With the delete refused, the six bindings are gone
    // already, but the profile stays and class 1 is still on. With the bindings unreadable,
    // bindings and profile both stay, though class 1 is off.
    const row rows[] = {
        {"the profile's delete is refused", "kq_api_cos_redecn_profile_set", KQ_SIM_FAULT_ONCE, 1, 0, false,
         "WARN delete redecn profile returned "},
        {"no binding can be read", "kq_api_cos_redecn_profile_tc_bind_get", KQ_SIM_FAULT_ALWAYS, 1, 6, true,
         "WARN get redecn profile bound to traffic class tc 1 flow 5 of port "},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            ASSERT_TRUE(start());
            ecn_cfg one({1});
            ASSERT_EQ(0u, dp().ecn_red_set(b_, kP0, &one.cfg));
            ASSERT_EQ(1u, kq_sim_object_count("redecn_profile"));
            ASSERT_EQ(6u, kq_sim_object_count("redecn_binding"));

            ecn_cfg none({});
            ASSERT_EQ(0, kq_sim_fault_set(r.refused, KQ_STATUS_ERROR, r.mode, 0));
            EXPECT_EQ(1u, dp().ecn_red_set(b_, kP0, &none.cfg));
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged_containing(r.warns));
            EXPECT_EQ(r.profiles, kq_sim_object_count("redecn_profile"));
            EXPECT_EQ(r.bindings, kq_sim_object_count("redecn_binding"));
            kq_cos_redecn_enable_params_t en{};
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_redecn_tc_enable_get(brx_handle, lid(kP0), 1, &en));
            EXPECT_EQ(r.class_off, en.ecn_enable + en.red_enable == 0);

            // The same empty list without a fault has to finish from either state. In the first
            // row the profile no longer has a binding that leads to it, and it must be deleted all
            // the same.
            EXPECT_EQ(0u, dp().ecn_red_set(b_, kP0, &none.cfg));
            EXPECT_EQ(0u, kq_sim_object_count("redecn_profile"));
            EXPECT_EQ(0u, kq_sim_object_count("redecn_binding"));
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_cos_redecn_tc_enable_get(brx_handle, lid(kP0), 1, &en));
            EXPECT_EQ(0u, en.ecn_enable + en.red_enable);
            // Nothing is left to try again.
            settle();
            EXPECT_EQ(0u, dp().ecn_red_set(b_, kP0, &none.cfg));
            EXPECT_EQ(0u, count_of("kq_api_cos_redecn_profile_set"));
        });
    }
}

// A class shaper edits the subgroup of the same index at level 2, a port shaper the element at
// level 0. The answers tell the causes apart: 1 for a class without a subgroup, 2 for a chip
// without that shaper, 3 for a minimum above the maximum.
TEST_F(schedulers, traffic_class_and_port_shapers)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_qos_shaper_config s{};
        s.min_rate = 1000;
        s.max_rate = 5000;
        EXPECT_EQ(0u, dp().eq_shaper_set(b_, kP0, 2, &s));
        auto l = ets(lid(kP0));
        const auto *e = element(l, 2, 2);
        EXPECT_EQ(1u, e->min_shaper_enable);
        EXPECT_EQ(5000u, e->max_shaper_rate);
        s = {};
        EXPECT_EQ(0u, dp().eq_shaper_set(b_, kP0, 2, &s));
        l = ets(lid(kP0));
        // The list was just read afresh, so the element has to be looked up again; the old pointer
        // belonged to the former contents.
        e = element(l, 2, 2);
        EXPECT_EQ(0u, e->min_shaper_enable);
        EXPECT_EQ(0u, e->max_shaper_enable);
        s.min_rate = 5000;
        s.max_rate = 1000;
        EXPECT_EQ(3u, dp().eq_shaper_set(b_, kP0, 2, &s));
        // With the minimum back at 0 the rates fit together, so the refusal that follows comes
        // from class 15, which has no subgroup.
        s.min_rate = 0;
        EXPECT_EQ(1u, dp().eq_shaper_set(b_, kP0, 15, &s));
        EXPECT_TRUE(logged_containing("Unable to find ETS element corresponding to TC 15 in hierarchy level 2"));

        // Maximum 0 with the shaper off still writes the zeroed port element.
        settle();
        hal_qos_shaper_config off{};
        EXPECT_EQ(0u, dp().port_shaper_set(b_, kP0, &off));
        const auto sets = calls_of("kq_api_cos_port_ets_element_set");
        ASSERT_EQ(1u, sets.size());
        // value_or(9) makes an argument that is absent from the call fail the comparison instead
        // of passing for 0.
        EXPECT_EQ(0u, call_arg_num(sets[0], "level").value_or(9));
        EXPECT_EQ(0u, call_arg_num(sets[0], "max_enable").value_or(9));
        EXPECT_EQ(0u, call_arg_num(sets[0], "max_rate").value_or(9));
        hal_qos_shaper_config max{};
        max.max_rate = 40000000;
        EXPECT_EQ(0u, dp().port_shaper_set(b_, kP0, &max));
        EXPECT_EQ(1u, element(ets(lid(kP0)), 0, 0)->max_shaper_enable);
        EXPECT_EQ(0u, dp().port_shaper_set(b_, kP0, &off));
        EXPECT_EQ(0u, element(ets(lid(kP0)), 0, 0)->max_shaper_enable);

        // The PTP shaper is the first generation's only.
        EXPECT_EQ(2u, dp().port_ptp_shaper_set(b_, kP0, 1));
        EXPECT_TRUE(logged_containing("ptp shaper only for CORVANE 1/A_1, not set on port: 0"));
    });
}

// A scheduler set writes the hierarchy back from its last element to its
// first; the shapers that follow still shape their own element and leave
// every other one as the scheduler left it.
TEST_F(schedulers, shapers_after_a_scheduler_set_shape_their_own_element)
{
    struct Case {
        const char *name;
        bool port;       // the port shaper, else traffic class 3's
        uint32_t first;  // maximum rate set first (0: none)
        uint32_t min, max;
        uint8_t level, index;
    };
    // The "off" rows set a maximum first, 40000000 or 5000, so there is a shaper to take away; the
    // "on" rows start from what the scheduler left.
    const Case cases[] = {
        {"port shaper on", true, 0, 0, 40000000, KQ_COS_ETS_LEVEL_PORT, 0},
        {"port shaper off", true, 40000000, 0, 0, KQ_COS_ETS_LEVEL_PORT, 0},
        {"class shaper on", false, 0, 1000, 5000, KQ_COS_ETS_LEVEL_SUBGROUP, 3},
        {"class shaper off", false, 5000, 0, 0, KQ_COS_ETS_LEVEL_SUBGROUP, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            ASSERT_TRUE(start());
            auto cfg = weights({{0, 60}, {1, 40}});
            ASSERT_EQ(0u, dp().scheduler_set(b_, kP0, cfg.get()));
            auto shape = [&](uint32_t min, uint32_t max) {
                hal_qos_shaper_config s{};
                s.min_rate = min;
                s.max_rate = max;
                return c.port ? dp().port_shaper_set(b_, kP0, &s) : dp().eq_shaper_set(b_, kP0, c.index, &s);
            };
            if (c.first) {
                ASSERT_EQ(0u, shape(0, c.first));
            }
            // Read after that first rate, so the comparison below covers just the shaping under
            // test.
            const auto scheduled = ets(lid(kP0));
            EXPECT_EQ(0u, shape(c.min, c.max));
            const auto l = ets(lid(kP0));
            ASSERT_EQ(scheduled.size(), l.size());
            const auto *e = element(l, c.level, c.index);
            ASSERT_NE(nullptr, e);
            EXPECT_EQ(c.max ? 1u : 0u, e->max_shaper_enable);
            EXPECT_EQ(c.max, e->max_shaper_rate);
            EXPECT_EQ(c.min ? 1u : 0u, e->min_shaper_enable);
            EXPECT_EQ(c.min, e->min_shaper_rate);
            for (const auto &was : scheduled) {
                if (was.element_hierarchy == c.level && was.element_index == c.index)
                    continue;
                const auto *now = element(l, was.element_hierarchy, was.element_index);
                ASSERT_NE(nullptr, now);
                EXPECT_EQ(0, std::memcmp(&was, now, sizeof was))
                    << "level " << int(was.element_hierarchy) << " index " << int(was.element_index);
            }
            // Queue 15 is the first element the scheduler writes after the destroy. Its minimum
            // shaper is held against the fixed 200000, which the before-and-after comparison alone
            // would not do.
            const auto *q15 = element(l, KQ_COS_ETS_LEVEL_QUEUE, 15);
            ASSERT_NE(nullptr, q15);
            EXPECT_EQ(1u, q15->min_shaper_enable);
            EXPECT_EQ(200000u, q15->min_shaper_rate);
        });
    }
}

// The port shaper shapes the port's own element wherever the chip's answer
// puts it: first in hierarchy order, last in an answer the other way round.
// Nothing else of the list changes.
TEST_F(schedulers, the_port_shaper_shapes_the_port_element_in_any_answer_order)
{
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "answered backwards" : "answered in hierarchy order");
        isolated([&] {
            ASSERT_TRUE(start());
            // Read before the answer is reversed, while the second list is read once the order is
            // restored, so the two line up index by index.
            const auto before = ets(lid(kP0));
            kq_sim_cos_ets_answer_reversed(reversed ? 1 : 0);
            hal_qos_shaper_config s{};
            s.max_rate = 40000000;
            kq_sim_calls_clear();
            EXPECT_EQ(0u, dp().port_shaper_set(b_, kP0, &s));
            const auto written = calls_of("kq_api_cos_port_ets_element_set");
            ASSERT_EQ(1u, written.size());
            EXPECT_TRUE(testsupport::call_has(written[0], "level=0 index=0 max_enable=1 max_rate=40000000"))
                << written[0].args;
            kq_sim_cos_ets_answer_reversed(0);
            const auto after = ets(lid(kP0));
            ASSERT_EQ(before.size(), after.size());
            for (size_t i = 0; i < after.size(); ++i) {
                if (after[i].element_hierarchy == KQ_COS_ETS_LEVEL_PORT) {
                    EXPECT_EQ(1u, after[i].max_shaper_enable);
                    EXPECT_EQ(40000000u, after[i].max_shaper_rate);
                    continue;
                }
                EXPECT_EQ(0, std::memcmp(&before[i], &after[i], sizeof before[i]))
                    << "level " << int(after[i].element_hierarchy) << " index " << int(after[i].element_index);
            }
        });
    }
}

// An element list answered by the chip keeps its hierarchy, whatever order
// the elements were written in; a subgroup past the sixteen the
// configuration weighs is never written, the first one past them (16) as
// much as any further one.
TEST_F(schedulers, the_hierarchy_reads_back_in_order_and_unknown_subgroups_stay)
{
    // The weights cover indexes 0 to 15. Index 16 catches a bound that is off by one, which 20
    // alone might not.
    for (const uint8_t index : {16, 20}) {
        SCOPED_TRACE("subgroup " + std::to_string(index));
        isolated([&] {
            ASSERT_TRUE(start());
            kq_cos_ets_element_config_t wide{};
            wide.element_hierarchy = KQ_COS_ETS_LEVEL_SUBGROUP;
            wide.element_index = index;
            wide.dwrr_weight = 7;
            // Puts the subgroup into the chip's list directly, so the daemon first meets it when
            // it reads the hierarchy back.
            kq_sim_cos_ets_element_plant(lid(kP0), &wide);
            auto cfg = weights({{0, 60}});
            EXPECT_EQ(0u, dp().scheduler_set(b_, kP0, cfg.get()));
            const std::string planted = "level=2 index=" + std::to_string(index);
            for (const auto &c : calls_of("kq_api_cos_port_ets_element_set"))
                EXPECT_FALSE(testsupport::call_has(c, planted)) << c.args;
            // nor weighed with whatever lies past the sixteen weights
            EXPECT_FALSE(logged_containing("Incorrect weight"));
            const auto l = ets(lid(kP0));
            ASSERT_FALSE(l.empty());
            EXPECT_EQ(KQ_COS_ETS_LEVEL_PORT, l.front().element_hierarchy);
            // Strictly ascending by level, then by index, which also rules out an element listed
            // twice. The scheduler wrote from the highest down, so the order read back is not the
            // order of the writes.
            for (size_t i = 1; i < l.size(); ++i)
                EXPECT_TRUE(l[i - 1].element_hierarchy < l[i].element_hierarchy ||
                            (l[i - 1].element_hierarchy == l[i].element_hierarchy &&
                             l[i - 1].element_index < l[i].element_index))
                    << i;
        });
    }
}

// The same minimum of 1000 is refused with 3 on class 5 and taken on class 4. The maximum stays 0
// here, and class 4 shows that a maximum of 0 does not count as lying below the minimum.
TEST_F(schedulers, corvane5_refuses_minimum_shapers_on_classes_5_to_7)
{
    board("corvane5");
    isolated([&] {
        ASSERT_TRUE(start());
        hal_qos_shaper_config s{};
        s.min_rate = 1000;
        EXPECT_EQ(3u, dp().eq_shaper_set(b_, kP0, 5, &s));
        EXPECT_TRUE(logged_containing("We do not support min-shapers on TC 5 on port"));
        EXPECT_EQ(0u, dp().eq_shaper_set(b_, kP0, 4, &s));
    });
}

// Switching the PTP shaper on adds an element at a level of its own, and switching it off removes
// that element again rather than leaving it there disabled.
TEST_F(schedulers, the_ptp_shaper_on_corvane_and_corvane_a1)
{
    for (const char *chip : {"corvane", "corvane_a1"}) {
        SCOPED_TRACE(chip);
        board(chip);
        isolated([&] {
            ASSERT_TRUE(start());
            EXPECT_EQ(0u, dp().port_ptp_shaper_set(b_, kP0, 1));
            EXPECT_NE(nullptr, element(ets(lid(kP0)), KQ_COS_ETS_LEVEL_PTP, 0));
            EXPECT_EQ(0u, dp().port_ptp_shaper_set(b_, kP0, 0));
            EXPECT_EQ(nullptr, element(ets(lid(kP0)), KQ_COS_ETS_LEVEL_PTP, 0));
            bond_of(kP1);
            settle();
            // After bond_of(kP1) the request that worked on kP0 answers 1, and it is turned down
            // before an element write is sent.
            EXPECT_EQ(1u, dp().port_ptp_shaper_set(b_, kP1, 1));
            EXPECT_EQ(0u, calls_of("kq_api_cos_port_ets_element_set").size());
        });
    }
}

} // namespace
} // namespace qos
