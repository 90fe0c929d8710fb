// SPAN sessions through slots 228 and 229: sources by port or bond, the
// analyzer (a port or the CPU), the teardown, the refused requests and what a
// failing add leaves behind.
#include <gtest/gtest.h>
#include <kq_sim_objects.h>

#include "l2/hal_brx_backend_slots_bond.h"
#include "host_ifc/hal_brx_backend_slots_span.h"
#include "tests/mirror/mirror_fixture.h"

namespace slot = hal_brx::slot;

namespace mirror {
namespace {

class span : public mirror_switch {};

std::string s(uint32_t v) { return std::to_string(v); }

// A bond source adds its members one by one after the session is created;
// the analyzer is set and the session enabled last.  Slot 229 takes every
// source down and out, disables the session, drops the analyzer and
// destroys it.  Members joining and leaving the bond follow it.
TEST_F(span, a_bond_source_is_mirrored_member_by_member_and_torn_down_in_order)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t bond0 = bond("bond0", {ports_[0], ports_[1], ports_[2]});
        settle();
        const hal_if_key analyzer = port_key(ports_[4]);
        ASSERT_EQ(0u, span_add("bond0", analyzer, 3, kEgress, 1, 128));

        const uint32_t m0 = lid(ports_[0]), m1 = lid(ports_[1]), m2 = lid(ports_[2]), an = if_lid(analyzer);
        const auto created = calls_of("kq_api_span_session_set");
        ASSERT_EQ(1u, created.size());
        EXPECT_EQ(12u, call_arg_num(created[0], "cmd"));
        EXPECT_EQ(2u, call_arg_num(created[0], "type"));
        EXPECT_EQ(1u, call_arg_num(created[0], "truncate"));
        EXPECT_EQ(128u, call_arg_num(created[0], "size"));
        EXPECT_EQ((std::vector<std::string>{"session_set 12", "mirror_set 1 " + s(m0), "mirror_set 1 " + s(m1),
                                            "mirror_set 1 " + s(m2), "analyzer_set 1 " + s(an), "session_state_set"}),
                  span_calls());
        for (const auto &c : calls_of("kq_api_span_mirror_set"))
            EXPECT_EQ(kEgress, call_arg_num(c, "direction"));

        const hal_brx_mirror_session *rec = session_info[3];
        ASSERT_NE(nullptr, rec);
        const uint8_t id = rec->sdk_id;
        EXPECT_EQ((std::vector<uint32_t>{m0, m1, m2}), chip_sources(id));
        EXPECT_EQ((std::vector<uint32_t>{m0, m1, m2}), record_sources(3));
        EXPECT_EQ(1, rec->bond_cnt);
        EXPECT_EQ(bond0, rec->bond_ids[0]);
        EXPECT_EQ(an, analyzer_of(id));
        EXPECT_EQ(1, enabled(id));
        kq_span_session_params_t params{};
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_span_session_get(brx_handle, id, &params));
        EXPECT_EQ(KQ_SPAN_QOS_MAINTAIN, params.qos_mode);

        // A member leaving the bond leaves the session; joining again adds it.
        settle();
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_member_del>(b_)(b_, bond0, nullptr, ports_[1], nullptr, nullptr,
                                                                      nullptr));
        EXPECT_EQ((std::vector<uint32_t>{m0, m2}), chip_sources(id));
        EXPECT_EQ((std::vector<uint32_t>{m0, m2}), record_sources(3));
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_member_add>(b_)(b_, bond0, nullptr, ports_[1], 1, 0, nullptr,
                                                                      nullptr, nullptr));
        EXPECT_EQ((std::vector<uint32_t>{m0, m2, m1}), chip_sources(id));
        EXPECT_EQ((std::vector<uint32_t>{m0, m2, m1}), record_sources(3));

        settle();
        ASSERT_EQ(0u, del(3, kSpan, kEgress));
        EXPECT_EQ((std::vector<std::string>{"mirror_state_set " + s(m0), "mirror_set 3 " + s(m0),
                                            "mirror_state_set " + s(m2), "mirror_set 3 " + s(m2),
                                            "mirror_state_set " + s(m1), "mirror_set 3 " + s(m1), "session_state_set",
                                            "analyzer_set 3 " + s(an), "session_set 13"}),
                  span_calls());
        EXPECT_EQ(nullptr, session_info[3]);
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
        EXPECT_EQ(0u, kq_sim_object_count("span_mirror"));
        EXPECT_EQ(0u, del(3)) << "an empty slot answers 0";
        EXPECT_TRUE(logged_containing("ERR Session 3 doesn't exist"));
    });
}

// A second port added to the session is only mirrored: the session and its
// analyzer stay; the same port again is skipped.
TEST_F(span, a_second_source_reuses_the_session)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key analyzer = port_key(ports_[4]);
        ASSERT_EQ(0u, span_add(swp(0), analyzer));
        settle();
        ASSERT_EQ(0u, span_add(swp(1), analyzer));
        EXPECT_EQ((std::vector<std::string>{"mirror_set 1 " + s(lid(ports_[1]))}), span_calls());
        settle();
        ASSERT_EQ(0u, span_add(swp(1), analyzer));
        EXPECT_TRUE(span_calls().empty());
        EXPECT_TRUE(logged_containing("already exist. Skipping port add."));
        EXPECT_EQ(2u, kq_sim_object_count("span_mirror"));
    });
}

// The CPU as analyzer: refused where the chip cannot (the session made for
// the add is removed again), the CPU port's lid with bit 30 elsewhere.
TEST_F(span, the_cpu_as_analyzer_follows_the_chip)
{
    struct row {
        const char *board;
        bool supported;
    };
    for (const row &r : {row{"corvane", false}, row{"corvane2", true}}) {
        SCOPED_TRACE(r.board);
        board(r.board); // the root, with its ports.conf, stays
        isolated([&] {
            ASSERT_TRUE(start());
            hal_if_key cpu = port_key(0);
            cpu.id = 0xFFFFFFFFu;
            const uint32_t result = span_add(swp(0), cpu, 5);
            if (!r.supported) {
                EXPECT_EQ(kFailed, result);
                EXPECT_TRUE(logged("ERR CPU port as analyzer not supported"));
                EXPECT_EQ(nullptr, session_info[5]);
                EXPECT_EQ(0u, kq_sim_object_count("span_session"));
                EXPECT_EQ(0u, kq_sim_object_count("span_mirror"));
                return;
            }
            ASSERT_EQ(0u, result);
            const hal_brx_mirror_session *rec = session_info[5];
            ASSERT_NE(nullptr, rec);
            EXPECT_EQ(hal_brx_port_hw_cpu_get(b_) | 0x40000000u, analyzer_of(rec->sdk_id));
            EXPECT_EQ(HAL_BRX_MIRROR_HAL_PORT_NONE, rec->analyzer_hal_port);
        });
    }
}

// Requests the slots refuse answer 0xFFFFFFFF and change nothing, neither in
// the chip nor in the session that holds the slot.
TEST_F(span, refused_requests_change_nothing)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key analyzer = port_key(ports_[4]);
        ASSERT_EQ(0u, span_add(swp(0), analyzer, 2));
        const uint8_t id = session_info[2]->sdk_id;
        const hal_ip_addr_t a = ip(10, 0, 0, 1), b = ip(10, 0, 0, 2);
        struct row {
            const char *what;
            uint32_t (*call)(mirror_switch &t, const hal_if_key &analyzer, const hal_ip_addr_t &a,
                             const hal_ip_addr_t &b);
            const char *line;
        };
        const row rows[] = {
            {"index 28",
             [](mirror_switch &t, const hal_if_key &an, const hal_ip_addr_t &, const hal_ip_addr_t &) {
                 return t.span_add(swp(1), an, 28);
             },
             "ERR Invalid mirror session index 28"},
            {"delete index 28",
             [](mirror_switch &t, const hal_if_key &, const hal_ip_addr_t &, const hal_ip_addr_t &) {
                 return t.del(28);
             },
             "ERR Invalid mirror session index 28"},
            {"type 3",
             [](mirror_switch &t, const hal_if_key &an, const hal_ip_addr_t &, const hal_ip_addr_t &) {
                 return hal_brx::backend_slot<slot::port_mirror_add>(t.b_)(t.b_, 3, "swp2", &an, nullptr, nullptr, 1, 2,
                                                                           0, 0);
             },
             "ERR Unsupported mirror session type 3 for session 2"},
            {"direction 3",
             [](mirror_switch &t, const hal_if_key &an, const hal_ip_addr_t &, const hal_ip_addr_t &) {
                 return t.span_add(swp(1), an, 2, 3);
             },
             "ERR Unsupported direction 3"},
            {"delete direction 3",
             [](mirror_switch &t, const hal_if_key &, const hal_ip_addr_t &, const hal_ip_addr_t &) {
                 return t.del(2, kSpan, 3);
             },
             "ERR Unsupported direction 3"},
            {"other direction",
             [](mirror_switch &t, const hal_if_key &an, const hal_ip_addr_t &, const hal_ip_addr_t &) {
                 return t.span_add(swp(1), an, 2, kEgress);
             },
             "ERR Session 2 is in use by another type 1 or direction 1"},
            {"other type",
             [](mirror_switch &t, const hal_if_key &, const hal_ip_addr_t &x, const hal_ip_addr_t &y) {
                 return t.erspan_add(swp(1), x, y, 2);
             },
             "ERR Session 2 is in use by another type 1 or direction 1"},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            settle();
            EXPECT_EQ(kFailed, r.call(*this, analyzer, a, b));
            EXPECT_TRUE(logged(r.line));
            EXPECT_TRUE(span_calls().empty());
            ASSERT_NE(nullptr, session_info[2]);
            EXPECT_EQ(id, session_info[2]->sdk_id);
            EXPECT_EQ((std::vector<uint32_t>{lid(ports_[0])}), record_sources(2));
            EXPECT_EQ((std::vector<uint32_t>{lid(ports_[0])}), chip_sources(id));
            EXPECT_EQ(1u, kq_sim_object_count("span_session"));
        }
    });
}

// A failing add undoes only what it made: into an existing session it takes
// back the members it added and leaves the session as it was; a new session
// goes with everything it got.
TEST_F(span, a_failing_add_undoes_only_what_it_made)
{
    isolated([&] {
        ASSERT_TRUE(start());
        bond("bond0", {ports_[1], ports_[2], ports_[3]});
        const hal_if_key analyzer = port_key(ports_[4]);
        ASSERT_EQ(0u, span_add(swp(0), analyzer, 1));
        const uint8_t id = session_info[1]->sdk_id;
        settle();
        kq_sim_fault_set("kq_api_span_mirror_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 2);
        EXPECT_NE(0u, span_add("bond0", analyzer, 1));
        EXPECT_TRUE(logged_containing("ERR Bond as source interface handling failed"));
        EXPECT_EQ((std::vector<std::string>{"mirror_set 1 " + s(lid(ports_[1])), "mirror_set 1 " + s(lid(ports_[2])),
                                            "mirror_set 3 " + s(lid(ports_[1]))}),
                  span_calls());
        ASSERT_NE(nullptr, session_info[1]);
        EXPECT_EQ((std::vector<uint32_t>{lid(ports_[0])}), record_sources(1));
        EXPECT_EQ((std::vector<uint32_t>{lid(ports_[0])}), chip_sources(id));
        EXPECT_EQ(0, session_info[1]->bond_cnt);
        EXPECT_EQ(0, session_info[1]->err);
        EXPECT_EQ(1, enabled(id));

        // A new session whose analyzer the chip refuses goes whole.
        kq_sim_fault_set("kq_api_span_analyzer_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 1);
        EXPECT_EQ(kFailed, span_add(swp(1), analyzer, 6));
        EXPECT_TRUE(logged_containing("ERR Analyzer port set failed: "));
        EXPECT_EQ(nullptr, session_info[6]);
        EXPECT_EQ(1u, kq_sim_object_count("span_session"));
        EXPECT_EQ(1u, kq_sim_object_count("span_mirror"));
    });
}

// A delete the chip refuses half-way keeps the record with what is left, so
// that the daemon's retry finishes it.
TEST_F(span, a_failed_delete_keeps_what_is_left_for_the_retry)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const hal_if_key analyzer = port_key(ports_[4]);
        ASSERT_EQ(0u, span_add(swp(0), analyzer));
        ASSERT_EQ(0u, span_add(swp(1), analyzer));
        settle();
        kq_sim_fault_set("kq_api_span_mirror_set", KQ_STATUS_DEVICE_ERROR, KQ_SIM_FAULT_NTH, 2);
        EXPECT_EQ(static_cast<uint32_t>(KQ_STATUS_DEVICE_ERROR), del(0));
        EXPECT_TRUE(logged_containing("ERR session-0: mirror "));
        ASSERT_NE(nullptr, session_info[0]);
        EXPECT_EQ((std::vector<uint32_t>{lid(ports_[1])}), record_sources(0));
        EXPECT_EQ(0u, del(0));
        EXPECT_EQ(nullptr, session_info[0]);
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
    });
}

} // namespace
} // namespace mirror
