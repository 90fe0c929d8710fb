// GTP TEID hashing through the datapath's hash slots on a switch with ports
// and a bond: a flex parser step or register the chip refuses fails the
// slot, and the slot sent again leaves the chip as a run never refused
// does; so does a release of the parser the chip stops part of the way.
#include <gtest/gtest.h>

#include <kq_api_flex_parser.h>
#include <kq_api_hash.h>
#include <kq_sim_objects.h>

#include "tests/qos/qos_fixture.h"

namespace qos {
namespace {

using gtp_hashing = qos_switch;

constexpr const char *kGtpTraffic = "/etc/velorin/datapath/traffic.conf";

std::string traffic(bool gtp)
{
    const std::string on = gtp ? "true" : "false";
    return "hash_config/enable = true\nhash_config/sip = true\nhash_config/gtp_teid = " + on +
           "\nlag_hash_config/enable = true\nlag_hash_config/smac = true\nlag_hash_config/gtp_teid = " + on + "\n";
}

// A refused call: its function and which of its calls (1-based) in the step.
struct refusal {
    const char *call;
    uint32_t nth;
};

// The flex parser's calls of switching GTP on, then of switching it off.
const refusal kOn[] = {
    {"kq_api_flex_parser_init_set", 1}, {"kq_api_port_parser_attr_get", 1},
    {"kq_api_port_parser_attr_set", 1}, {"kq_api_flex_parser_fexp_set", 1},
    {"kq_api_flex_parser_fpp_set", 1},  {"kq_api_flex_parser_fpp_set", 2},
    {"kq_api_register_set", 1},         {"kq_api_register_set", 2},
    {"kq_api_flex_parser_reg_ext_point_set", 1}, {"kq_api_flex_parser_reg_ext_point_set", 2},
    {"kq_api_flex_parser_transition_set", 1},
};
const refusal kOff[] = {
    {"kq_api_flex_parser_reg_ext_point_set", 1}, {"kq_api_flex_parser_reg_ext_point_set", 2},
    {"kq_api_flex_parser_transition_set", 1},    {"kq_api_flex_parser_fpp_set", 1},
    {"kq_api_flex_parser_fexp_set", 1},          {"kq_api_port_parser_attr_set", 1},
    {"kq_api_flex_parser_deinit_set", 1},        {"kq_api_register_set", 1},
    {"kq_api_register_set", 2},
};

class gtp_switch : public gtp_hashing {
protected:
    // What the chip holds of the hashing: its picture (the flex parser's
    // objects and registers among it), the parser's state, and the ECMP and
    // LAG hash lists of every port and of the bond's LAG.
    std::vector<std::string> look(uint32_t bond_lag)
    {
        std::vector<std::string> out = kq_sim_picture();
        kq_sim_flex_parser_state_t s{};
        kq_sim_flex_parser_state_get(&s);
        out.push_back("parser " + std::to_string(s.initialised) + " depth " + std::to_string(s.parse_depth));
        std::vector<uint32_t> lids{bond_lag};
        for (uint32_t p : {kP0, kP1, kP2, bond::kP3, bond::kP4})
            lids.push_back(lid(p));
        for (uint32_t l : lids)
            for (int kind : {KQ_SIM_PORT_HASH_ECMP, KQ_SIM_PORT_HASH_LAG}) {
                uint32_t ne = 0, nf = 0;
                std::string line = "hash " + std::to_string(kind) + " lid " + std::to_string(l) + ":";
                if (kq_sim_port_hash_get(kind, l, nullptr, nullptr, &ne, nullptr, &nf) == 0) {
                    std::vector<uint32_t> e(ne), f(nf);
                    kq_sim_port_hash_get(kind, l, nullptr, e.data(), &ne, f.data(), &nf);
                    for (uint32_t v : e)
                        line += " e" + std::to_string(v);
                    for (uint32_t v : f)
                        line += " f" + std::to_string(v);
                }
                out.push_back(line);
            }
        return out;
    }

    // The two hash slots as the daemon sends them: a slot that answers
    // failure is sent again with the fault gone.  Answers whether any
    // answered failure.
    bool apply(bool gtp)
    {
        file(kGtpTraffic, traffic(gtp));
        bool failed = false;
        for (auto slot : {dp().ecmp_hash_config_apply, dp().lag_hash_config_apply}) {
            if (slot(b_) == 0)
                continue;
            failed = true;
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(0u, slot(b_)) << "sent again";
        }
        EXPECT_EQ(0u, kq_sim_faults_unfired()) << "the refusal was made";
        kq_sim_fault_clear(nullptr);
        return failed;
    }
};

TEST_F(gtp_switch, a_refused_parser_step_fails_the_hash_slot_and_is_made_when_sent_again)
{
    for (const bool on_step : {true, false}) {
        for (const refusal &r : on_step ? std::vector<refusal>(std::begin(kOn), std::end(kOn))
                                        : std::vector<refusal>(std::begin(kOff), std::end(kOff))) {
            SCOPED_TRACE(std::string(on_step ? "on: " : "off: ") + r.call + " #" + std::to_string(r.nth));
            isolated([&] {
                ASSERT_TRUE(start());
                const int id = bond_of(kP2);
                settle();
                const uint32_t l = lag(static_cast<uint32_t>(id));
                // Never refused: GTP on, then off.
                ASSERT_FALSE(apply(true));
                const std::vector<std::string> on = look(l);
                ASSERT_FALSE(apply(false));
                const std::vector<std::string> off = look(l);
                ASSERT_NE(on, off);

                if (on_step) {
                    ASSERT_EQ(0, kq_sim_fault_set(r.call, KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, r.nth));
                }
                kestd_log_clear();
                EXPECT_EQ(on_step, apply(true)) << "the refusal fails its slot";
                EXPECT_EQ(on, look(l));
                if (!on_step) {
                    ASSERT_EQ(0, kq_sim_fault_set(r.call, KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, r.nth));
                }
                EXPECT_EQ(!on_step, apply(false)) << "the refusal fails its slot";
                EXPECT_EQ(off, look(l));
                EXPECT_TRUE(logged_containing("ERR ")) << "the failure says why";
            });
        }
    }
}

} // namespace
} // namespace qos
