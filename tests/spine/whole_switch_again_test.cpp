// A whole switch (the objects of the stand-in daemon's sample scenario)
// brought up again three times: the ports released or still held, slot 2,
// then slot 0 with host argument 1, every object of the daemon kept.  Each
// round must leave the chip as the first one does, with no ERR line: every
// port in service and every bond bound to the ACL port groups the record
// says bound, and the CPU policers as the state tree says them.
#include <algorithm>
#include <string>
#include <vector>

#include <kq_sim_acl.h>
#include <kq_sim_objects.h>
#include <zof.h>

#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc_policer.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/l3/hal_brx_l3_intf.h"
#include "backend/brx/port/hal_brx_port.h"
#include "spine_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/whole_switch.h"

namespace spine {
namespace {

struct whole_case {
    const char *board;
    bool held;  // slot 2 while the daemon still holds its ports
};
void PrintTo(const whole_case &c, std::ostream *os) { *os << c.board << (c.held ? " held" : " released"); }

class whole_switch_again : public switch_with_ports, public ::testing::WithParamInterface<whole_case> {
protected:
    // The whole switch up on the case's board with its ports released and
    // the log cleared; body(h, sw) then runs in the same process of its own.
    template <typename Body>
    void released_switch(Body body)
    {
        board(GetParam().board);
        isolated([&] {
            hal_brx_backend *h = bring_up(1);
            ASSERT_NE(h, nullptr);
            testsupport::whole_switch sw;
            ASSERT_TRUE(sw.build(h)) << sw.failed;
            sw.release_ports();
            kestd_log_clear();
            body(h, sw);
        });
    }

    // The ERR lines since the log was last cleared, each a failure.
    static void expect_no_error_line()
    {
        for (size_t i = 0; i < kestd_log_count(); ++i) {
            kestd_log_line line;
            kestd_log_get(i, &line);
            if (line.level <= KESTD_LOG_ERR)
                ADD_FAILURE() << "logged: " << line.text;
        }
    }

    // The whole switch up, then `rounds` bring-ups again, each checked by
    // `check` (the round's number, from 1).
    template <class Check>
    void rounds(int count, Check check)
    {
        const whole_case &c = GetParam();
        board(c.board);
        isolated([&] {
            hal_brx_backend *h = bring_up(1);
            ASSERT_NE(h, nullptr);
            testsupport::whole_switch sw;
            ASSERT_TRUE(sw.build(h)) << sw.failed;
            for (int round = 1; round <= count; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                kestd_log_clear();
                if (!c.held)
                    sw.release_ports();
                ASSERT_EQ(sw.end(), 1);
                ASSERT_EQ(sw.again(), 1);
                expect_no_error_line();
                check(h, sw, round);
            }
            sw.acl.reset();
            sw.release_ports();
            EXPECT_EQ(sw.end(), 1);
            hal_brx::backend_slot<hal_brx::slot::backend_fini>(h)(h);
        });
    }
};

// The port groups' bindings the chip holds, as "<group>:<lid>" texts.
std::vector<std::string> chip_port_bindings()
{
    std::vector<std::string> out;
    for (uint64_t id : kq_sim_object_ids("acl_port_binding"))
        out.push_back(std::to_string(id));
    std::sort(out.begin(), out.end());
    return out;
}

// The port groups' bindings the record says: each port group marked bound is
// bound to every port in service that is no bond member and to every bond.
std::vector<std::string> recorded_port_bindings(hal_brx_backend *h, const testsupport::whole_switch &sw)
{
    std::vector<std::string> out;
    const hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(h);
    for (uint32_t d = HAL_BRX_ACL_DIR_INGRESS; data && d <= HAL_BRX_ACL_DIR_EGRESS; ++d) {
        const hal_brx_acl_group_binding &b = data->binding[d];
        if (!(b.flags & HAL_BRX_ACL_BINDING_BOUND))
            continue;
        for (uint32_t i = 0; i < hal_brx_port_max_get(h); ++i) {
            const hal_brx_port_info_entry *port = hal_port_mapped(i) ? hal_brx_port_get(h, i) : nullptr;
            if (port && !(port->flags & HAL_BRX_PORT_FLAG_BOND_MEMBER))
                out.push_back(std::to_string(kq_sim_acl_binding_id(port->lid, b.group_id)));
        }
        for (uint32_t bond : {sw.bond0, sw.bond1})
            if (const hal_brx_if_t *ifp = hal_brx_bond_ifp_get(h, bond, 0); ifp && ifp->lid)
                out.push_back(std::to_string(kq_sim_acl_binding_id(ifp->lid, b.group_id)));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The RIF groups' bindings, as the chip holds them and as the record says
// them (each RIF group marked bound is bound to every router interface).
std::vector<uint64_t> chip_rif_bindings()
{
    std::vector<uint64_t> out = kq_sim_object_ids("acl_rif_binding");
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint64_t> recorded_rif_bindings(hal_brx_backend *h)
{
    struct walk {
        uint32_t group;
        std::vector<uint64_t> out;
    } w{};
    const hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(h);
    for (uint32_t d = HAL_BRX_ACL_DIR_RIF_INGRESS; data && d <= HAL_BRX_ACL_DIR_RIF_EGRESS; ++d) {
        if (!(data->binding[d].flags & HAL_BRX_ACL_BINDING_BOUND))
            continue;
        w.group = data->binding[d].group_id;
        hal_brx_l3_intf_foreach(
            h,
            [](hal_brx_rif_entry *e, void *arg) {
                auto *w = static_cast<walk *>(arg);
                w->out.push_back(kq_sim_acl_binding_id(e->id, w->group));
                return 0;
            },
            &w);
    }
    std::sort(w.out.begin(), w.out.end());
    return w.out;
}

// Every port in service (the former bond members among them, ports of their
// own now) and every bond is bound to both port groups after each round, as
// the groups' record says, and a later end finds them bound: no "Entry not
// bound" and no failed ACL de-initialisation.
TEST_P(whole_switch_again, every_port_in_service_is_bound_to_the_port_groups)
{
    rounds(3, [](hal_brx_backend *h, const testsupport::whole_switch &sw, int) {
        const hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(h);
        ASSERT_NE(data, nullptr);
        for (uint32_t d = HAL_BRX_ACL_DIR_INGRESS; d <= HAL_BRX_ACL_DIR_EGRESS; ++d)
            EXPECT_EQ(data->binding[d].flags & (HAL_BRX_ACL_BINDING_BOUND | HAL_BRX_ACL_BINDING_BONDS_UNBOUND),
                      HAL_BRX_ACL_BINDING_BOUND)
                << "direction " << d;
        const std::vector<std::string> recorded = recorded_port_bindings(h, sw);
        EXPECT_EQ(recorded.size(), 2u * (4 + 2))
            << "four ports of their own, bond0 and the routed bond1 (which outlives the end), in both directions";
        EXPECT_EQ(chip_port_bindings(), recorded);
    });
}

// The BGP trap group keeps the policer of its own its rate node gave it, at
// that rate, the catch-all its written rate, and every round leaves the
// chip as the first.
TEST_P(whole_switch_again, the_bgp_trap_group_keeps_its_own_policer)
{
    constexpr uint32_t k_bgp = 16;
    std::vector<std::string> first;
    rounds(3, [&](hal_brx_backend *, const testsupport::whole_switch &, int round) {
        kq_policer_id_t bgp = HAL_BRX_POLICER_ID_NONE;
        ASSERT_TRUE(kq_sim_object_get("host_ifc_policer_binding", k_bgp, bgp));
        EXPECT_NE(bgp, catch_all_policer.id);
        kq_policer_attributes_t attr{};
        ASSERT_TRUE(kq_sim_object_get("policer", bgp, attr));
        EXPECT_EQ(attr.cir, 2000u);
        EXPECT_EQ(kestd::zof_read("/config/copp/bgp/rate"), "2000\n");
        // And the catch-all the rate its node was written to.
        ASSERT_TRUE(kq_sim_object_get("policer", catch_all_policer.id, attr));
        EXPECT_EQ(attr.cir, 1500u);
        EXPECT_EQ(kestd::zof_read("/config/copp/catch_all/rate"), "1500\n");
        const std::vector<std::string> picture = kq_sim_picture();
        if (round == 1)
            first = picture;
        else
            EXPECT_EQ(picture, first);
    });
}

// A router interface the bring-up again makes whose bind to the RIF group
// the chip refuses: a released port's set-up fails with it, slot 0 answers
// failure and slot 0 sent again binds every RIF; a held port's, taken over,
// is bound by the bring-up's last pass and slot 0 answers 1.  Either way no
// failed unbind of one never bound.  Refused every time, slot 0 answers
// failure until the chip takes the binds.
TEST_P(whole_switch_again, a_refused_rif_bind_is_bound_by_the_last_pass)
{
    const bool held = GetParam().held;
    for (uint32_t nth = 1; nth <= (held ? 2u : 3u); ++nth) {
        SCOPED_TRACE("refused bind " + std::to_string(nth));
        board(GetParam().board);
        isolated([&] {
            hal_brx_backend *h = bring_up(1);
            ASSERT_NE(h, nullptr);
            testsupport::whole_switch sw;
            ASSERT_TRUE(sw.build(h)) << sw.failed;
            ASSERT_FALSE(recorded_rif_bindings(h).empty()) << "br0's SVI rule binds the RIF group";
            if (!held)
                sw.release_ports();
            ASSERT_EQ(sw.end(), 1);
            kestd_log_clear();
            kq_sim_fault_set("kq_api_acl_rif_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth);
            const uint8_t first = sw.again();
            EXPECT_EQ(first, held ? 1 : 0);
            kq_sim_fault_clear(nullptr);
            if (!first) {
                EXPECT_EQ(sw.again(), 1);
            }
            EXPECT_EQ(chip_rif_bindings(), recorded_rif_bindings(h));
            EXPECT_EQ(testsupport::log_count("Entry not bound"), 0u);
            sw.acl.reset();
        });
    }
    board(GetParam().board);
    isolated([&] {
        hal_brx_backend *h = bring_up(1);
        ASSERT_NE(h, nullptr);
        testsupport::whole_switch sw;
        ASSERT_TRUE(sw.build(h)) << sw.failed;
        if (!held)
            sw.release_ports();
        ASSERT_EQ(sw.end(), 1);
        kq_sim_fault_set("kq_api_acl_rif_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_EQ(sw.again(), 0);
        EXPECT_EQ(sw.again(), 0);
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(sw.again(), 1);
        EXPECT_EQ(chip_rif_bindings(), recorded_rif_bindings(h));
        sw.acl.reset();
    });
}

// The end (slot 2) of the whole switch, its ports released, with one ACL
// call refused: a group count that cannot be read still unbinds the port
// and the end succeeds; an unbind the chip refuses fails the ACL module's
// de-initialisation, and slot 2 says so (the other modules still end).
TEST_P(whole_switch_again, an_end_answers_what_its_modules_answered)
{
    if (GetParam().held)
        GTEST_SKIP() << "the released ports' end";
    const struct {
        const char *call;
        uint8_t answer;
        size_t bindings_left;
    } cases[] = {{"kq_api_acl_group_get", 1, 0}, {"kq_api_acl_port_bind_set", 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        released_switch([&](hal_brx_backend *h, testsupport::whole_switch &sw) {
            kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            EXPECT_EQ(sw.end(), c.answer);
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(kq_sim_object_count("acl_port_binding"), c.bindings_left);
            EXPECT_EQ(logged("ERR Module deinit failed"), c.answer == 0);
            EXPECT_EQ(logged("ERR Failed to deinitialise module (ACL) 17/17"), c.answer == 0);
            // The next bring-up binds every port in service again.
            ASSERT_EQ(sw.again(), 1);
            EXPECT_EQ(chip_port_bindings(), recorded_port_bindings(h, sw));
            sw.acl.reset();
            sw.release_ports();
            EXPECT_EQ(sw.end(), 1);
            hal_brx::backend_slot<hal_brx::slot::backend_fini>(h)(h);
        });
    }
}

// The whole switch up and brought up again once without a fault: the chip
// as a round leaves it.  The ports are then ended again (released unless
// held) for the round the caller refuses a call in.
std::vector<std::string> first_round_then_end(hal_brx_backend *h, testsupport::whole_switch &sw, bool held)
{
    EXPECT_TRUE(sw.build(h)) << sw.failed;
    if (!held)
        sw.release_ports();
    EXPECT_EQ(sw.end(), 1);
    EXPECT_EQ(sw.again(), 1);
    std::vector<std::string> first = kq_sim_picture();
    if (!held)
        sw.release_ports();
    EXPECT_EQ(sw.end(), 1);
    return first;
}

// A step of a port's default set-up the chip refuses during a bring-up
// again (learning, the routed membership's vport, VLAN port or PVID, the
// router interface) fails that port, its membership taken back: slot 0
// answers failure instead of success with a port short of it, and sent
// again leaves the chip as a round without a fault does.  A refused RIF
// counter is bound by the set-up itself: slot 0 answers success with it.
TEST_P(whole_switch_again, a_refused_default_port_step_fails_the_bring_up_until_sent_again)
{
    if (GetParam().held)
        GTEST_SKIP() << "the released ports' set-up: held ports are taken over, not set up afresh";
    const struct {
        const char *call;
        uint8_t answer;
    } cases[] = {{"kq_api_fdb_port_learn_mode_set", 0},         {"kq_api_port_vport_set", 0},
                 {"kq_api_vlan_ports_set", 0},                  {"kq_api_vlan_port_pvid_set", 0},
                 {"kq_api_router_interface_set", 0},            {"kq_api_router_counter_extended_set", 1},
                 {"kq_api_router_interface_counter_bind_set", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        board(GetParam().board);
        isolated([&] {
            hal_brx_backend *h = bring_up(1);
            ASSERT_NE(h, nullptr);
            testsupport::whole_switch sw;
            const std::vector<std::string> first = first_round_then_end(h, sw, false);
            kestd_log_clear();
            kq_sim_fault_set(c.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            EXPECT_EQ(sw.again(), c.answer);
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(logged("ERR Port default init failed"), c.answer == 0);
            if (c.answer == 0) {
                EXPECT_EQ(sw.again(), 1);
            }
            EXPECT_EQ(kq_sim_picture(), first);
            sw.acl.reset();
        });
    }
}

// A released bond member whose LAG delete the chip refuses stays a member,
// with its own record: the end answers failure (not what the ports after
// it answered), and the end sent again takes it out, so that the bring-up
// leaves the chip as the next round without a fault does.
TEST_P(whole_switch_again, a_bond_member_its_lag_keeps_fails_the_end_until_sent_again)
{
    if (GetParam().held)
        GTEST_SKIP() << "the released ports' end";
    // bond0's first member (a bridge's bond) and bond1's only one (a routed
    // bond), the last port the end takes out; only the first end has bond
    // members to take out
    for (uint32_t nth : {1u, 3u}) {
        SCOPED_TRACE("refused LAG delete " + std::to_string(nth));
        released_switch([&](hal_brx_backend *, testsupport::whole_switch &sw) {
            kq_sim_fault_set("kq_api_lag_port_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth);
            EXPECT_EQ(sw.end(), 0);
            kq_sim_fault_clear(nullptr);
            EXPECT_TRUE(logged("ERR Failed to deinit default port"));
            EXPECT_EQ(sw.end(), 1);
            ASSERT_EQ(sw.again(), 1);
            const std::vector<std::string> recovered = kq_sim_picture();
            sw.release_ports();
            ASSERT_EQ(sw.end(), 1);
            ASSERT_EQ(sw.again(), 1);
            EXPECT_EQ(kq_sim_picture(), recovered);
            sw.acl.reset();
        });
    }
}

// The ACL groups the first bring-up makes, one per direction, with one
// creation refused (or every one): slot 0 answers failure rather than a
// switch whose record names a group the chip never made, and slot 0 sent
// again makes the groups, so that the whole switch built on it and brought
// up again three times leaves the chip as a fault-free run does, with no ERR
// line and a clean end.
TEST_P(whole_switch_again, a_refused_acl_group_fails_the_bring_up_until_sent_again)
{
    const std::string b = GetParam().board;
    if (GetParam().held || (b != "corvane" && b != "corvane2"))
        GTEST_SKIP() << "the groups are made by the first bring-up, alike on every board: one of each generation";
    // The pictures of a fault-free run: after the build and after each round.
    const auto run = [&](uint32_t nth, uint32_t mode) {
        std::vector<std::string> pictures;
        hal_brx_backend *h = nullptr;
        enumeration e = enumerate();
        std::free(e.ports);
        EXPECT_EQ(e.found, 1);
        h = e.handle;
        if (nth) {
            kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, mode, nth);
            EXPECT_EQ(hal_brx_backend_init(h, 1), 0);
            EXPECT_TRUE(logged_containing("creation failed: "));
            if (mode == KQ_SIM_FAULT_ALWAYS) {
                EXPECT_EQ(hal_brx_backend_init(h, 1), 0) << "refused again";
            }
            kq_sim_fault_clear(nullptr);
        }
        EXPECT_EQ(hal_brx_backend_init(h, 1), 1);
        testsupport::whole_switch sw;
        EXPECT_TRUE(sw.build(h)) << sw.failed;
        pictures.push_back(testsupport::picture_text());
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            kestd_log_clear();
            sw.release_ports();
            EXPECT_EQ(sw.end(), 1);
            EXPECT_EQ(sw.again(), 1);
            expect_no_error_line();
            EXPECT_EQ(chip_port_bindings(), recorded_port_bindings(h, sw));
            pictures.push_back(testsupport::picture_text());
        }
        sw.acl.reset();
        sw.release_ports();
        EXPECT_EQ(sw.end(), 1);
        expect_no_error_line();
        hal_brx::backend_slot<hal_brx::slot::backend_fini>(h)(h);
        return pictures;
    };
    const std::string expected = full("/fault_free");
    board(GetParam().board);
    isolated([&] { testsupport::write_lines(expected, run(0, 0)); });
    const struct {
        uint32_t nth;
        uint32_t mode;
    } cases[] = {{1, KQ_SIM_FAULT_NTH}, {3, KQ_SIM_FAULT_NTH}, {4, KQ_SIM_FAULT_NTH}, {1, KQ_SIM_FAULT_ALWAYS}};
    for (const auto &c : cases) {
        SCOPED_TRACE("refused creation " + std::to_string(c.nth) + (c.mode == KQ_SIM_FAULT_ALWAYS ? " on" : ""));
        board(GetParam().board);
        isolated([&] { EXPECT_EQ(run(c.nth, c.mode), testsupport::read_lines(expected)); });
    }
}

// Held ports brought up again under a layout that no longer lists the
// first one: the port taken over leaves the ACL port groups with its other
// settings, so the chip's bindings are the ones the record says after the
// bring-up, and the end (slot 2, then slot 4) leaves none behind, as an end
// of the same switch under an unchanged layout does.  So too when the chip
// refuses the take-over's unbind once.
TEST_P(whole_switch_again, a_held_port_the_layout_drops_leaves_the_acl_port_groups)
{
    if (!GetParam().held)
        GTEST_SKIP() << "a released port leaves at the end, before the layout changes";
    for (const bool refused : {false, true})
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(std::string(dropped ? "the first port dropped" : "the same layout") +
                     (refused ? ", its unbind refused" : ""));
        board(GetParam().board);
        four_ports();
        isolated([&] {
            hal_brx_backend *h = bring_up(1);
            ASSERT_NE(h, nullptr);
            testsupport::whole_switch sw;
            ASSERT_TRUE(sw.build(h)) << sw.failed;
            ASSERT_EQ(sw.end(), 1);
            if (dropped)
                ports_conf({"1=disabled", "2=1x", "3=1x", "4=1x"});
            kestd_log_clear();
            if (refused)
                kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            const uint8_t first = sw.again();
            kq_sim_fault_clear(nullptr);
            // A refused unbind is logged and owed: the ACL module's
            // re-initialisation later in the same bring-up unbinds it.
            ASSERT_EQ(first, 1);
            EXPECT_EQ(logged_containing("taken over is still bound to an ACL group"), refused);
            if (!refused)
                expect_no_error_line();
            kestd_log_clear();
            EXPECT_EQ(chip_port_bindings(), recorded_port_bindings(h, sw));
            sw.acl.reset();
            sw.release_ports();
            EXPECT_EQ(sw.end(), 1);
            hal_brx::backend_slot<hal_brx::slot::backend_fini>(h)(h);
            expect_no_error_line();
            EXPECT_EQ(kq_sim_object_count("acl_port_binding"), 0u) << testsupport::picture_text();
        });
    }
}

INSTANTIATE_TEST_SUITE_P(boards, whole_switch_again,
                         ::testing::Values(whole_case{"corvane", false}, whole_case{"corvane", true},
                                           whole_case{"corvane_a1", false}, whole_case{"corvane2", false},
                                           whole_case{"corvane2", true}, whole_case{"corvane4", false},
                                           whole_case{"corvane4", true}),
                         [](const ::testing::TestParamInfo<whole_case> &i) {
                             return std::string(i.param.board) + (i.param.held ? "_held" : "_released");
                         });

} // namespace
} // namespace spine
