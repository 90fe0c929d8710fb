// ACL mirror rules as SPAN sessions on the simulated chip: sharing, commit
// with analyzer, sources and rollback, the pool's limits, ERSPAN following
// its collector's route, the CPU sampler, and the session bitmaps an
// install hands on.
#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <kq_api_span.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include <hal_netif.h>

#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/host_ifc/hal_brx_flx_span.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "tests/acl/acl_fixture.h"
#include "tests/acl/flx_fixture.h"
#include "tests/support/whole_switch.h"

namespace slot = hal_brx::slot;

namespace acl {
namespace {

// Drives ACL mirror rules through the install, cleanup and event slots and compares three views of
// the result: the engine's session records, the objects in the simulated chip, and the recorded
// chip calls. A test fills a container with rules, classifies it and installs it, either alone or
// over the container it replaces. During the install, sessions are looked up by destination and
// kind and then committed to the chip; cleaning up a container gives back the sessions that no
// other container holds. The later fixtures build on the first: one covers incremental installs,
// which take over unchanged chains, and one covers a switch that is ended and brought up again
// between replacements. Several settings are global to the run, so their order relative to
// classifying and installing matters.
kq_sim_span_session_t sdk_session(uint8_t id)
{
    kq_sim_span_session_t v{};
    EXPECT_TRUE(kq_sim_object_get("span_session", id, v)) << "session " << int(id);
    return v;
}

// A negative answer from the simulator becomes an empty list, so an empty result can mean a
// session without sources as well as a failed query.
std::vector<uint32_t> mirror_ports(uint8_t id)
{
    uint32_t lids[16];
    const int n = kq_sim_span_mirror_ports(id, lids, 16);
    return n < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>(lids, lids + n);
}

// Null covers two cases: the rule has no backend record, or its record points at no session. The
// pointer is borrowed from the engine's session pool and must not be freed.
const hal_brx_flx_span_session *session_of(const hal_acl_rule &r)
{
    const hal_brx_flx_rule_be *b = flx_container::rbe(r);
    return b ? static_cast<const hal_brx_flx_span_session *>(b->span_session) : nullptr;
}

class span : public acl_switch {
protected:
    // n is the new container and o the one it replaces, null for a first install. The slot answers
    // 1 on success and 0 on failure.
    uint8_t install_over(hal_acl_table *n, hal_acl_table *o)
    {
        return hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, n, o);
    }
    uint8_t cleanup(hal_acl_table *c) { return hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, c); }
    // The tests pass 0x2 to have ERSPAN sessions follow their routes and 0x4 to have interface
    // names looked up again.
    uint8_t event(hal_acl_table *c, uint32_t flags)
    {
        return hal_brx::backend_slot<slot::acl_event_handler>(handle_)(handle_, c, flags);
    }

    hal_if_key port(size_t i) { return if_key(HAL_IF_TYPE_PORT, hp(i)); }
    uint32_t lid(size_t i) { return hal_brx_hal2lid(handle_, hp(i)); }

    // A flow-based rule (an IP match) mirroring to the given ports.
    hal_acl_rule &span_rule(flx_container &box, std::vector<hal_if_key> dests, uint32_t dst_ip = 0x0a000001)
    {
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_SPAN;
        r.match_flags |= HAL_ACL_MATCH_DST_IP;
        // The address comes in host order and the rule stores network order, hence htonl. The mask
        // of all ones below makes it a match on one host, by default 10.0.0.1.
        const uint32_t a = htonl(dst_ip);
        std::memcpy(r.dst_ip, &a, 4);
        std::memset(r.dst_mask, 0xff, 4);
        // The count must agree with the keys filled in below. An empty list gives 0, which
        // erspan_rule relies on.
        r.action.span.count = static_cast<uint32_t>(dests.size());
        for (size_t i = 0; i < dests.size(); ++i)
            r.action.span.ifkeys[i] = dests[i];
        return r;
    }
    // A bridge rule that names ports only: a port-based session.
    hal_acl_rule &port_rule(flx_container &box, std::vector<hal_if_key> in, std::vector<hal_if_key> out,
                            hal_if_key dest, uint32_t chain = HAL_ACL_CHAIN_FORWARD)
    {
        // The rule has no IP match, so with flow_based_always(false) it is served by a port-based
        // session.
        hal_acl_rule &r = box.rule(0, HAL_ACL_FAMILY_EB, chain);
        r.action_flags = HAL_ACL_ACTION_SPAN;
        // An empty list is skipped, so a direction without ports gets no interface match at all.
        if (!in.empty())
            box.ifs(r, true, in);
        if (!out.empty())
            box.ifs(r, false, out);
        r.action.span.count = 1;
        r.action.span.ifkeys[0] = dest;
        return r;
    }
    // Takes the match part from span_rule and replaces the action. The collector is in host order,
    // so 0x0c000001 is 12.0.0.1.
    hal_acl_rule &erspan_rule(flx_container &box, uint32_t collector, uint32_t dst_ip = 0x0a000001)
    {
        hal_acl_rule &r = span_rule(box, {}, dst_ip);
        r.action_flags = HAL_ACL_ACTION_ERSPAN;
        // Clears what span_rule put into the action, so that fields not set below are zero instead
        // of leftovers.
        std::memset(&r.action, 0, sizeof r.action);
        hal_acl_erspan_info &e = r.action.erspan;
        const uint32_t c = htonl(collector), s = htonl(0x0b000001);
        std::memcpy(e.dst_ip.addr, &c, 4);
        std::memcpy(e.src_ip.addr, &s, 4);
        e.ttl = 64;
        e.dscp = 8;
        return r;
    }
    // Writes the engine's setting. The tests that need port-based sessions turn it off before they
    // classify, because the classified rule already carries its flow-based flag.
    void flow_based_always(bool on)
    {
        ASSERT_EQ(0, kestd_zof_write("/config/hal/brx/span_erspan_always_uses_flow_based_acl", on ? "1" : "0",
                                     nullptr));
    }
    hal_brx_span_module_data *spans() { return hal_brx_span_module_data_get(handle_); }
};

// Three rules end up in two sessions: two flow-based rules with the same destination share one,
// and the port-based rule needs its own although its destination is the same port.
TEST_F(span, RulesShareSessionsPerDestinationAndChoiceAndCommitProgramsThem)
{
    isolated([&] {
        ASSERT_TRUE(up());
        EXPECT_EQ(8u, spans()->count);
        uint32_t version = 0;
        EXPECT_EQ(1, kq_sim_span_initialised(&version));
        EXPECT_EQ(4u, version);
        flow_based_always(false);
        flx_container box(handle_);
        hal_acl_rule &a = span_rule(box, {port(0)});
        hal_acl_rule &b = span_rule(box, {port(0)}, 0x0a000002);
        hal_acl_rule &p = port_rule(box, {port(1)}, {port(2)}, port(0));
        hal_acl_table *n = box.classified();
        // The choice between flow-based and port-based is already visible after classification,
        // before anything is installed.
        EXPECT_FALSE(flx_container::rbe(p)->flags_a & HAL_BRX_FLX_A_FLOW_BASED);
        ASSERT_EQ(1, install_over(n, nullptr)) << hal_acl_get_hal_acl_err_str();

        ASSERT_NE(nullptr, session_of(a));
        EXPECT_EQ(session_of(a), session_of(b)) << "one session for one destination and choice";
        EXPECT_EQ(nullptr, session_of(p)) << "no rule points at a port-based session";
        EXPECT_EQ(2u, kq_sim_object_count("span_session"));
        const hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&n[0]);
        // The table's bitmap holds both sessions. For the port-based one, which has no rule
        // pointing at it, the bitmap is what ties it to the container.
        EXPECT_EQ(2u, hal_brx_flx_span_session_bmp_count(&tbe->span_sessions));
        for (uint32_t i = 0; i < spans()->count; ++i) {
            const hal_brx_flx_span_session &s = spans()->sessions[i];
            // An unused slot of the pool has key type NONE, so the remaining checks run on the two
            // sessions in use.
            if (s.key.type == HAL_BRX_FLX_SESSION_NONE)
                continue;
            SCOPED_TRACE(i);
            const kq_sim_span_session_t v = sdk_session(s.sdk_session_id);
            EXPECT_EQ(lid(0), v.analyzer);
            EXPECT_EQ(1, v.enabled);
            EXPECT_EQ(KQ_SPAN_TYPE_LOCAL_ETH, v.params.span_type);
            EXPECT_EQ(0, s.flags & HAL_BRX_FLX_SESSION_PENDING);
            if (!s.key.flow_based) {
                // Port 1 is the ingress source and port 2 the egress source; the port-based
                // session mirrors both.
                EXPECT_EQ(std::vector<uint32_t>({lid(1), lid(2)}), mirror_ports(s.sdk_session_id));
            }
        }
        // A committed session has moved from the pending table to the running one, and the cleanup
        // below moves it on to the free table.
        EXPECT_EQ(0, hash_table_count(spans()->pending_ht));
        EXPECT_EQ(2, hash_table_count(spans()->running_ht));

        EXPECT_EQ(1, cleanup(n));
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
        EXPECT_EQ(0u, kq_sim_object_count("span_mirror"));
        // The whole pool is free again, so no session was lost on the way.
        EXPECT_EQ(static_cast<int>(spans()->count), hash_table_count(spans()->free_ht));
    });
}

// Two refusals from the chip do not fail the install: a source that already exists counts as
// programmed, and a port that is already an analyzer is left out with a warning.
TEST_F(span, SourcesTheChipAnswersAreProgrammedOrWarned)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flow_based_always(false);
        struct row {
            const char *what;
            kq_status_t status;
            uint8_t programmed;
            const char *warning;
        };
        const row rows[] = {
            {"already a source", KQ_STATUS_ENTRY_ALREADY_EXISTS, 1, nullptr},
            {"the port is an analyzer", KQ_STATUS_RESOURCE_IN_USE, 0, "WARN lid 0x%x cannot be both SPAN source and destination"},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            flx_container box(handle_);
            port_rule(box, {port(1)}, {}, port(0));
            hal_acl_table *n = box.classified();
            // The fault hits the first mirror call, which is the one for the rule's single source
            // port.
            kq_sim_fault_set("kq_api_span_mirror_set", c.status, KQ_SIM_FAULT_NTH, 1);
            ASSERT_EQ(1, install_over(n, nullptr)) << hal_acl_get_hal_acl_err_str();
            const hal_brx_flx_span_session *s = nullptr;
            // The container holds one mirror rule, so the one slot in use is its session.
            for (uint32_t i = 0; i < spans()->count; ++i)
                if (spans()->sessions[i].key.type != HAL_BRX_FLX_SESSION_NONE)
                    s = &spans()->sessions[i];
            ASSERT_NE(nullptr, s);
            // The lookup uses the first 8 bytes of the record as key, beginning with the lid and
            // the direction, so the programmed state of the stored record does not affect the
            // match.
            hal_brx_flx_span_source key{lid(1), KQ_SPAN_DIRECTION_INGRESS, 0};
            void *found = nullptr;
            ASSERT_TRUE(hash_table_find(s->source_ht, &key, 8, &found));
            EXPECT_EQ(c.programmed, static_cast<hal_brx_flx_span_source *>(found)->programmed);
            if (c.warning) {
                char text[128];
                std::snprintf(text, sizeof text, c.warning, lid(1));
                EXPECT_TRUE(logged_containing(text));
            }
            EXPECT_EQ(1, cleanup(n));
            EXPECT_EQ(0u, kq_sim_object_count("span_session"));
        }
    });
}

// Each row builds a container whose install must fail, and a failure must give back the sessions
// taken before it. The rows share one bring-up, so the loop resets what a row may have changed.
TEST_F(span, RulesASessionCannotServeFailTheInstallWithTheirText)
{
    isolated([&] {
        ASSERT_TRUE(up());
        struct row {
            const char *what;
            std::function<void(flx_container &)> build;
            const char *text;
        };
        // A row without text checks just that the install fails; the others also pin the start of
        // the error text.
        const row rows[] = {
            {"a bond as analyzer",
             [&](flx_container &box) {
                 uint32_t bond = 0;
                 const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
                 ASSERT_EQ(1,
                           hal_brx::backend_slot<slot::bond_create>(handle_)(handle_, &bond, 40, 1500, mac, false, 0));
                 span_rule(box, {if_key(HAL_IF_TYPE_BOND, bond)});
             },
             "Bond interface or member not supported as analyzer port"},
            {"a destination without logical port", [&](flx_container &box) { span_rule(box, {port(0)}).action.span.ifkeys[0].id = 9999; },
             nullptr},
            {"psample without mirror agent",
             [&](flx_container &box) {
                 // The agent flag is a global that is read when the container is installed, so it
                 // may be cleared after the rule has been built.
                 span_rule(box, {port(0)}).action_flags |= HAL_ACL_ACTION_PSAMPLE;
                 is_mirror_agent_supported = 0;
             },
             "SPAN psample action unsupported in CVN-1/CVN-A1 platforms"},
            {"a fifth session in atomic mode (half the pool of 8)",
             [&](flx_container &box) {
                 // Five destinations need five sessions. Atomic mode gives one container 8 / 2 =
                 // 4, so the fifth finds none left.
                 for (size_t i = 0; i < 5; ++i)
                     span_rule(box, {port(i)});
             },
             "out of SPAN/ERSPAN sessions"},
            {"a port-based sub-interface source",
             [&](flx_container &box) {
                 // The sub-interface is port 1 with VLAN 100. The setting has to change before the
                 // loop classifies the rule, or the rule would be flow-based and this limit would
                 // not apply.
                 flow_based_always(false);
                 port_rule(box, {if_key(HAL_IF_TYPE_PORT, hp(1), 100)}, {}, port(0));
             },
             "Non flow-based SPAN does not support sub-interface "},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            flx_container box(handle_);
            c.build(box);
            hal_acl_table *n = box.classified();
            EXPECT_EQ(0, install_over(n, nullptr));
            if (c.text) {
                // Just the prefix is compared, because the message may go on with details after
                // it.
                EXPECT_EQ(0, std::strncmp(c.text, hal_acl_get_hal_acl_err_str(), std::strlen(c.text)))
                    << hal_acl_get_hal_acl_err_str();
            }
            EXPECT_EQ(0u, kq_sim_object_count("span_session")) << "a failed install leaves no session";
            EXPECT_EQ(static_cast<int>(spans()->count), hash_table_count(spans()->free_ht));
            // Puts the globals back and clears the engine's session bitmap before the next row.
            // The byte count rounds up: 8 bits take one byte, 9 bits take two.
            is_mirror_agent_supported = 1;
            flow_based_always(true);
            std::memset(data()->span_sessions.bytes, 0, (data()->span_sessions.bits + 7) / 8);
        }
        // Non-atomic mode takes sessions whatever the engine's bitmap says.
        kestd_acl_non_atomic_set(1);
        // Sets bits 0 to 3, so the first byte becomes 0x0f and four sessions count as taken. That
        // equals the atomic limit, yet the install below must still get one.
        for (uint32_t i = 0; i < 4; ++i)
            data()->span_sessions.bytes[0] |= static_cast<uint8_t>(1u << i);
        flx_container box(handle_);
        span_rule(box, {port(0)});
        ASSERT_EQ(1, install_over(box.classified(), nullptr)) << hal_acl_get_hal_acl_err_str();
        EXPECT_EQ(1u, kq_sim_object_count("span_session"));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, box.tables()));
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
    });
}

// A failed replacement must leave the old container working: its port-based session is stopped for
// the commit and has to be running again afterwards.
TEST_F(span, AFailedCommitDisablesThePendingSessionsAndRestartsTheRunningPortBasedOnes)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flow_based_always(false);
        flx_container old_box(handle_);
        port_rule(old_box, {port(1)}, {}, port(0));
        hal_acl_table *o = old_box.classified();
        ASSERT_EQ(1, install_over(o, nullptr));
        ASSERT_EQ(1u, kq_sim_object_count("span_mirror"));

        flx_container box(handle_);
        hal_acl_rule &r = span_rule(box, {port(2)});
        // Port 9999 maps to no logical port, so the new session cannot get its analyzer and the
        // install answers 0.
        r.action.span.ifkeys[0].id = 9999;  // no logical port
        ASSERT_EQ(0, install_over(box.classified(), o));
        EXPECT_EQ(1u, kq_sim_object_count("span_session")) << "the new session is gone, the old one stays";
        EXPECT_EQ(1u, kq_sim_object_count("span_mirror")) << "the old port-based session mirrors again";
        for (uint32_t i = 0; i < spans()->count; ++i)
            if (spans()->sessions[i].key.type != HAL_BRX_FLX_SESSION_NONE) {
                // The slots still in use belong to the old container, and their sessions must be
                // enabled in the chip again.
                EXPECT_EQ(1, sdk_session(spans()->sessions[i].sdk_session_id).enabled);
            }

        // An ERSPAN session whose collector's next hop has no lid is disabled
        // and the commit goes on.
        hal_nh_path path{};
        path.ifkey = if_key(HAL_IF_TYPE_PORT, 9999);
        path.mac[0] = 2;
        kestd_acl_route_add(0x0c000000, 8, &path);
        flx_container box2(handle_);
        erspan_rule(box2, 0x0c000001);
        hal_acl_table *n2 = box2.classified();
        // Unlike a plain SPAN destination without a lid, this does not fail the install.
        EXPECT_EQ(1, install_over(n2, nullptr)) << hal_acl_get_hal_acl_err_str();
        EXPECT_EQ(1, cleanup(n2));
        // The old container goes last, and the session count then shows that neither container
        // left one behind.
        EXPECT_EQ(1, cleanup(o));
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
    });
}

// A source the chip refuses fails the commit: a mirror that is not
// programmed must not pass as one, so the install fails with the source's
// text and leaves no session. An accepted one tells its analyzer by name.
TEST_F(span, ARefusedSourceFailsTheCommitAndLeavesNoSession)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flow_based_always(false);
        // Turns on SPAN logging, which the check for the "now active" message at the end needs.
        hal_brx_logging |= HAL_BRX_LOG_SPAN;
        {
            flx_container box(handle_);
            port_rule(box, {port(1)}, {}, port(0));
            hal_acl_table *n = box.classified();
            // The fault is set for the first mirror call, so it is used up by this install and the
            // second one below runs without it.
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_span_mirror_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
            EXPECT_EQ(0, install_over(n, nullptr));
            char text[96];
            std::snprintf(text, sizeof text, "ingress lid 0x%x add failed: %s", lid(1), kq_status_str(KQ_STATUS_ERROR));
            // The source's text may be wrapped in a longer error message, hence the search instead
            // of an exact comparison.
            EXPECT_NE(nullptr, std::strstr(hal_acl_get_hal_acl_err_str(), text)) << hal_acl_get_hal_acl_err_str();
            EXPECT_EQ(0u, kq_sim_object_count("span_session"));
            // Neither the session nor a mirror source stays in the chip, and the next line checks
            // that the engine's pool is full again.
            EXPECT_EQ(0u, kq_sim_object_count("span_mirror"));
            EXPECT_EQ(static_cast<int>(spans()->count), hash_table_count(spans()->free_ht));
        }
        flx_container box(handle_);
        port_rule(box, {port(1)}, {}, port(0));
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, nullptr)) << hal_acl_get_hal_acl_err_str();
        // The message names the port by its Linux interface, so the expected text is built from
        // the port record.
        EXPECT_TRUE(logged_containing(std::string("now active with dest port ") +
                                      hal_brx_port_get(handle_, hp(0))->linux_intf));
        EXPECT_EQ(1, cleanup(n));
    });
}

// A session's teardown: disabled, its analyzer removed, its psample trap id
// read and released, then the session itself.
TEST_F(span, ASessionGoesAnalyzerFirstThenItsTrapThenItself)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &r = span_rule(box, {port(0)});
        // Adds sampling to the mirror action, so the session has a trap id for the teardown to
        // release.
        r.action_flags |= HAL_ACL_ACTION_PSAMPLE;
        r.psample_group = 5;
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, nullptr)) << hal_acl_get_hal_acl_err_str();
        // Marks the position in the call record, so that the calls made by the install stay out of
        // the order checked below.
        const size_t from = kq_sim_call_count();
        // Empties the log as well, so that the search for errors at the end covers the cleanup
        // alone.
        kestd_log_clear();
        EXPECT_EQ(1, cleanup(n));
        std::vector<std::string> order;
        for (const kq_sim_call_t &c : calls(from)) {
            const std::string f = c.func;
            // The cleanup also makes other chip calls; the two prefixes keep those for SPAN and
            // for trap ids.
            if (f.rfind("kq_api_span_", 0) == 0 || f.rfind("kq_api_host_ifc_trap_id_", 0) == 0)
                order.push_back(f);
        }
        EXPECT_EQ((std::vector<std::string>{"kq_api_span_session_state_set", "kq_api_span_analyzer_set",
                                            "kq_api_span_session_trap_id_get", "kq_api_host_ifc_trap_id_register_set",
                                            "kq_api_host_ifc_trap_id_ext_set", "kq_api_span_session_set"}),
                  order);
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
        EXPECT_FALSE(logged_containing("ERR "));
    });
}

TEST_F(span, ErspanSessionsFollowTheirCollectorsRoute)
{
    // Two ERSPAN rules go through the states of a collector: without a route, with a route but no
    // MAC, and resolved. One of the two stays without a route to the end.
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &first = erspan_rule(box, 0x0c000001);   // never routed here
        hal_acl_rule &second = erspan_rule(box, 0x0d000001);  // routed later
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, nullptr)) << hal_acl_get_hal_acl_err_str();
        ASSERT_NE(session_of(first), session_of(second));
        const hal_brx_flx_span_session *s = session_of(second);
        ASSERT_NE(nullptr, s);
        // A missing route does not fail the install. The session exists with its parameters, but
        // with dest_lid 0 and disabled, until an event finds its route.
        EXPECT_EQ(0u, s->dest_lid) << "committed without analyzer";
        EXPECT_EQ(0, sdk_session(s->sdk_session_id).enabled);
        EXPECT_EQ(KQ_SPAN_TYPE_REMOTE_ETH_L3, sdk_session(s->sdk_session_id).params.span_type);
        EXPECT_EQ(64, sdk_session(s->sdk_session_id).params.ttl);

        // A route whose neighbour has no MAC yet asks the daemon for it.
        hal_nh_path path{};
        // The next hop is port 3 with VLAN 20, and the path starts zeroed, so its MAC is all zero
        // and counts as unresolved.
        path.ifkey = if_key(HAL_IF_TYPE_PORT, hp(3), 20);
        kestd_acl_route_add(0x0d000000, 8, &path);
        const uint32_t arps = kestd_arp_request_count();
        EXPECT_EQ(1, event(n, 0x2));
        // Exactly one request is added, for the collector whose route lacks a MAC. The collector
        // without a route asks for nothing.
        ASSERT_EQ(arps + 1, kestd_arp_request_count());
        uint32_t asked = 0;
        // The count taken before the event is also the index of the new request, as requests are
        // numbered from 0.
        kestd_arp_request_get(arps, &asked);
        EXPECT_EQ(0x0d000001u, asked);
        EXPECT_EQ(0u, s->dest_lid);

        // Resolved: the session is edited, gets its analyzer and runs; the
        // unresolved session before it does not stop the walk.
        path.mac[5] = 0x42;
        kestd_acl_route_add(0x0d000000, 8, &path);
        const size_t from = kq_sim_call_count();
        EXPECT_EQ(1, event(n, 0x2));
        bool edited = false;
        for (const kq_sim_call_t &c : calls(from))
            edited = edited || (std::string(c.func) == "kq_api_span_session_set" && call_arg_num(c, "cmd") == 2u);
        EXPECT_TRUE(edited);
        // The analyzer, the MAC and the VLAN now follow the route: port 3, last MAC byte 0x42 and
        // tag 20.
        const kq_sim_span_session_t v = sdk_session(s->sdk_session_id);
        EXPECT_EQ(lid(3), v.analyzer);
        EXPECT_EQ(1, v.enabled);
        EXPECT_EQ(0x42, v.params.mac_dest[5]);
        EXPECT_EQ(20, v.params.vid);
        EXPECT_EQ(1, v.params.tp);
        EXPECT_EQ(0u, session_of(first)->dest_lid);
        EXPECT_EQ(1, cleanup(n));
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
    });
}

TEST_F(span, ThePsampleSessionReportsItsIdWhileEnabled)
{
    // The node carries the chip's id of the session that samples to the CPU, or -1 while there is
    // none.
    isolated([&] {
        ASSERT_TRUE(up());
        // Reads the node as text. The buffer belongs to the caller and is freed once copied, a
        // missing node reads as an empty string, and trailing newlines and spaces are cut off for
        // the comparison.
        auto node = [] {
            char *v = kestd_zof_read("/run/acl_info/mirror_sampler_session_id");
            std::string s = v ? v : "";
            std::free(v);
            while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
                s.pop_back();
            return s;
        };
        EXPECT_EQ("-1", node());
        flx_container box(handle_);
        hal_acl_rule &r = span_rule(box, {port(0)});
        r.action_flags |= HAL_ACL_ACTION_PSAMPLE;
        r.psample_group = 5;
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, nullptr)) << hal_acl_get_hal_acl_err_str();
        const hal_brx_flx_span_session *s = session_of(r);
        ASSERT_NE(nullptr, s);
        // With sampling on, the session's analyzer is the sampler's lid, although the rule also
        // names port 0 as its destination.
        EXPECT_EQ(HAL_BRX_SPAN_SAMPLER_LID, sdk_session(s->sdk_session_id).analyzer);
        EXPECT_EQ(std::to_string(s->sdk_session_id), node());
        EXPECT_EQ(1, cleanup(n));
        // The cleanup must take the id back, or the node would go on naming a session that no
        // longer exists.
        EXPECT_EQ("-1", node());
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
    });
}

} // namespace
} // namespace acl

namespace acl {
namespace {

// Adds what the incremental tests compare: counts of the chip's ACL objects, and a container with
// one rule for each of two directions plus a mirror rule. Two containers filled the same way
// classify to the same chains, so the second can take over the objects of the first.
class incremental : public span {
protected:
    struct sdk_objects {
        uint32_t keys = 0, regions = 0, acls = 0;
        bool operator==(const sdk_objects &) const = default;
    };
    // The counts cover the whole simulated chip and not one container, so tests compare them with
    // an earlier snapshot.
    static sdk_objects objects()
    {
        sdk_objects o;
        o.keys = kq_sim_object_count("acl_key");
        o.regions = kq_sim_object_count("acl_region");
        o.acls = kq_sim_object_count("acl");
        return o;
    }
    // Drops in directions 0 and 1 of the filter chain and a flow-based mirror rule.
    void fill(flx_container &box, uint32_t out_action = HAL_ACL_ACTION_DROP)
    {
        // The order of the three rules matters, because tests pick them by index: 0 is the ingress
        // drop, 1 the egress one and 2 the mirror rule.
        hal_acl_rule &in = box.rule();
        box.ifs(in, true, {port(0)});
        in.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_rule &out = box.rule();
        box.ifs(out, false, {port(1)});
        out.action_flags = out_action;
        span_rule(box, {port(3)});
    }
    // Valid after an install, when the filter table's forward chain has its descriptors. Comparing
    // the ids of two containers tells whether a descriptor was taken over or built anew.
    static uint32_t acl_of(flx_container &box, uint32_t dir)
    {
        return hal_brx_flx_table_backend_get(&box.table(0))->chains[HAL_BRX_IPTABLES_FILTER][HAL_BRX_HOOK_FORWARD]
            ->desc[dir]
            ->acl_id;
    }
};

// Runs a chain of replacements in which each new container is installed over the one in force: an
// identical one, one with a changed rule, one that fails, and a last one with the incremental mode
// off.
TEST_F(incremental, UnchangedChainsKeepTheirObjectsAndSessions)
{
    isolated([&] {
        ASSERT_TRUE(up());
        kestd_acl_non_atomic_set(1);
        // The baseline before any container, used at the very end to show that the replaced
        // containers left no regions or ACLs.
        const sdk_objects empty = objects();
        flx_container old_box(handle_);
        fill(old_box);
        hal_acl_table *o = old_box.classified();
        ASSERT_EQ(1, install_over(o, nullptr)) << hal_acl_get_hal_acl_err_str();
        const sdk_objects installed = objects();
        ASSERT_EQ(1u, kq_sim_object_count("span_session"));

        // Identical: nothing is written but the group lists, once per direction.
        flx_container box(handle_);
        fill(box);
        hal_acl_table *n = box.classified();
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, install_over(n, o)) << hal_acl_get_hal_acl_err_str();
        EXPECT_TRUE(logged("Attempting incremental non-atomic install for acl"));
        std::map<std::string, int> made;
        for (const kq_sim_call_t &c : calls(from))
            ++made[c.func];
        EXPECT_EQ(0, made["kq_api_acl_region_set"]);
        EXPECT_EQ(0, made["kq_api_acl_set"]);
        EXPECT_EQ(0, made["kq_api_acl_flex_rules_set"]);
        EXPECT_EQ(0, made["kq_api_span_session_set"]);
        EXPECT_EQ(4, made["kq_api_acl_group_set"]) << "one group write per direction, no deny swap";
        EXPECT_EQ(1u, o[0].install_flags[0]);
        // The old container has not been cleaned up, yet the totals are the same: its objects
        // passed to the new one and were not duplicated.
        EXPECT_EQ(installed, objects());
        EXPECT_EQ(1u, kq_sim_object_count("span_session"));
        // Rule 2 is the mirror rule. Its new backend record must point at the session that was
        // running before.
        const hal_brx_flx_span_session *s = session_of(*static_cast<hal_acl_rule *>(n[0].rules.a[2]));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1, sdk_session(s->sdk_session_id).enabled) << "the session handed on keeps running";
        EXPECT_EQ(1u, hal_brx_flx_span_session_bmp_count(&hal_brx_flx_table_backend_get(&n[0])->span_sessions));

        // One rule changed: only its chain descriptor gets a new region.
        flx_container third(handle_);
        // Changes the action of the egress rule alone, so direction 0 must keep its ACL id and
        // direction 1 must get a new one.
        fill(third, HAL_ACL_ACTION_ACCEPT | HAL_ACL_ACTION_MIRROR_COUNT);
        hal_acl_table *t = third.classified();
        const uint32_t in_acl = acl_of(box, 0), out_acl = acl_of(box, 1);
        ASSERT_EQ(1, install_over(t, n)) << hal_acl_get_hal_acl_err_str();
        EXPECT_EQ(in_acl, acl_of(third, 0));
        EXPECT_NE(out_acl, acl_of(third, 1));
        // The rebuilt descriptor's chain gets a key handle of its own; the
        // taken-over one keeps the old.
        const sdk_objects changed = objects();
        EXPECT_EQ(installed.regions, changed.regions) << "the replaced region is gone";
        EXPECT_EQ(installed.acls, changed.acls);
        EXPECT_EQ(installed.keys + 1, changed.keys);

        // A SPAN failure answers 0 at once; the container it failed over keeps
        // everything, and once replaced leaves nothing behind.
        flx_container fourth(handle_);
        fill(fourth);
        // The extra rule asks for sampling, and clearing the agent flag makes its session fail
        // while the rest of the container matches the one installed.
        span_rule(fourth, {port(4)}).action_flags |= HAL_ACL_ACTION_PSAMPLE;
        is_mirror_agent_supported = 0;
        EXPECT_EQ(0, install_over(fourth.classified(), t));
        is_mirror_agent_supported = 1;
        // The missing message shows that a SPAN failure does not lead to a second try as a full
        // non-atomic install.
        EXPECT_FALSE(logged(" Incrmental Non-atomic installation failed.Trying non-atomic install for acl"));
        // Compared with the snapshot taken before the attempt, neither regions, ACLs nor keys have
        // changed.
        EXPECT_EQ(changed, objects());
        EXPECT_EQ(1u, kq_sim_object_count("span_session"));

        // Switches the incremental mode off, so the last replacement takes the full path and must
        // release what the earlier containers handed on.
        ASSERT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", "0", nullptr));
        flx_container last(handle_);
        hal_acl_rule &plain = last.rule();
        plain.action_flags = HAL_ACL_ACTION_DROP;
        ASSERT_EQ(1, install_over(last.classified(), t)) << hal_acl_get_hal_acl_err_str();
        // The last container has no mirror rule, so the session passed from one container to the
        // next ends with this replacement.
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
        const sdk_objects left = objects();
        // One drop rule accounts for one region and one ACL above the baseline.
        EXPECT_EQ(empty.regions + 1, left.regions);
        EXPECT_EQ(empty.acls + 1, left.acls);
        kestd_acl_non_atomic_set(0);
    });
}

// An incremental install that keeps a port-based session of the old
// container: the commit stops the running port-based sessions while it
// programs new ones, and the kept one mirrors again afterwards, also once
// the old container is gone.
TEST_F(incremental, APortBasedSessionKeptByTheNewContainerMirrorsAgain)
{
    // Two containers hold the same port-based session for a while, and it has to outlive the first
    // of them.
    isolated([&] {
        ASSERT_TRUE(up());
        kestd_acl_non_atomic_set(1);
        flow_based_always(false);
        flx_container old_box(handle_);
        port_rule(old_box, {port(1)}, {}, port(0));
        hal_acl_table *o = old_box.classified();
        ASSERT_EQ(1, install_over(o, nullptr)) << hal_acl_get_hal_acl_err_str();
        ASSERT_EQ(1u, kq_sim_object_count("span_session"));
        uint8_t id = 0;
        // The id is noted while there is a single session; after the second install two slots are
        // in use and this loop could pick the wrong one.
        for (uint32_t i = 0; i < spans()->count; ++i)
            if (spans()->sessions[i].key.type != HAL_BRX_FLX_SESSION_NONE)
                id = spans()->sessions[i].sdk_session_id;

        flx_container box(handle_);
        port_rule(box, {port(1)}, {}, port(0));
        span_rule(box, {port(2)});  // a new session for the commit to program
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, o)) << hal_acl_get_hal_acl_err_str();
        EXPECT_TRUE(logged("Attempting incremental non-atomic install for acl"));
        EXPECT_EQ(2u, kq_sim_object_count("span_session"));
        // The kept session has its old chip id, is enabled and has its source back, although the
        // commit stopped it.
        EXPECT_EQ(1, sdk_session(id).enabled);
        EXPECT_EQ(std::vector<uint32_t>({lid(1)}), mirror_ports(id));
        // Dropping the old container must not take the session along, because the new container's
        // bitmap holds it too.
        EXPECT_EQ(1, cleanup(o));
        EXPECT_EQ(1, sdk_session(id).enabled);
        EXPECT_EQ(std::vector<uint32_t>({lid(1)}), mirror_ports(id));
        // The bitmap counts the session that was kept and the one made for the new rule.
        EXPECT_EQ(2u, hal_brx_flx_span_session_bmp_count(&hal_brx_flx_table_backend_get(&n[0])->span_sessions));
        kestd_acl_non_atomic_set(0);
    });
}

// Rules that differ only in their egress flag are not the same rule: the
// chain holding the changed one is rebuilt, not taken over.
TEST_F(incremental, TheEgressFlagIsPartOfARule)
{
    // The run without a change is the control: it shows that the rebuild comes from the egress
    // flag and not from something else in the setup.
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "egress flag differs" : "identical");
        isolated([&] {
            ASSERT_TRUE(up());
            kestd_acl_non_atomic_set(1);
            flx_container old_box(handle_);
            fill(old_box);
            hal_acl_table *o = old_box.classified();
            ASSERT_EQ(1, install_over(o, nullptr)) << hal_acl_get_hal_acl_err_str();
            flx_container box(handle_);
            fill(box);
            hal_acl_table *n = box.classified();
            // The flag is flipped after classification, so the chains keep their shape and the
            // rule comparison alone can notice the difference.
            auto *changed = static_cast<hal_acl_rule *>(n[0].rules.a[1]);
            if (flip)
                changed->egress ^= 1;
            // Rule 0 is untouched in both runs and must compare as equal. The check after it
            // expects the changed rule to be equal exactly when flip is false.
            ASSERT_TRUE(hal_brx_flx_rule_compare(static_cast<hal_acl_rule *>(o[0].rules.a[0]),
                                                 static_cast<hal_acl_rule *>(n[0].rules.a[0])));
            EXPECT_NE(flip, hal_brx_flx_rule_compare(static_cast<hal_acl_rule *>(o[0].rules.a[1]), changed));
            const size_t from = kq_sim_call_count();
            ASSERT_EQ(1, install_over(n, o)) << hal_acl_get_hal_acl_err_str();
            EXPECT_TRUE(logged("Attempting incremental non-atomic install for acl"));
            size_t regions = 0;
            // The comparison adds 1 for each region call and 0 for other calls.
            for (const kq_sim_call_t &c : calls(from))
                regions += std::string(c.func) == "kq_api_acl_region_set";
            if (flip) {
                EXPECT_LT(0u, regions) << "the changed rule's chain is rebuilt";
            } else {
                EXPECT_EQ(0u, regions);
            }
            kestd_acl_non_atomic_set(0);
        });
    }
}

TEST_F(incremental, EventsWithoutKnownFlagsWriteNothing)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        fill(box);
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, nullptr));
        // 0x2 and 0x4 are the flags other tests react to. Without them, the event succeeds and
        // makes no chip call at all.
        for (uint32_t flags : {0u, 0x1u, 0x8u}) {
            const size_t from = kq_sim_call_count();
            EXPECT_EQ(1, event(n, flags));
            EXPECT_TRUE(calls(from).empty()) << flags;
        }
        // A container this engine never installed: the interface refresh has nothing to do.
        flx_container other(handle_);
        // tables() passes a container that was neither classified nor installed, and the event
        // must accept it.
        EXPECT_EQ(1, event(other.tables(), 0x4));
        EXPECT_EQ(1, cleanup(n));
    });
}

// Moves interface names to other interfaces after an install. Rules hold the name as well as the
// key, so the event has to find the new interface, also for chains that came from an earlier
// container.
TEST_F(incremental, InterfaceEventsReachTakenOverChainsAndStopAtAFailingInterface)
{
    isolated([&] {
        ASSERT_TRUE(up());
        kestd_acl_non_atomic_set(1);
        constexpr uint32_t kBridge = 5, kVlan = 10;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br", kBridge, 3000, 1, 0x8100, 3, 0, 0,
                                                                      0, 0, nullptr, 0, 0, 300, nullptr));
        // An SVI key is a VLAN on a bridge: VLANs 10 and 11 on bridge 5. Both exist in hardware,
        // but just the first has a name at the start.
        const hal_if_key vlan10 = if_key(HAL_IF_TYPE_SVI_BR, kVlan, kBridge);
        const hal_if_key vlan11 = if_key(HAL_IF_TYPE_SVI_BR, kVlan + 1, kBridge);
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x10};
        for (const hal_if_key &k : {vlan10, vlan11})
            ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &k, kBridge, 3, 0, 9000, mac,
                                                                              0x6000, 7));
        kestd_ifindex_add("vlan10", 100, &vlan10);
        const hal_if_key swp1 = port(0);
        kestd_ifindex_add("swp1", 90, &swp1);
        // Drops on swp1 and on the SVI named vlan10.
        auto fill_ifs = [&](flx_container &box) {
            hal_acl_rule &on_swp1 = box.rule();
            on_swp1.action_flags = HAL_ACL_ACTION_DROP;
            box.ifs(on_swp1, true, {port(0)}, "swp1");
            hal_acl_rule &on_svi = box.rule();
            on_svi.action_flags = HAL_ACL_ACTION_DROP;
            box.ifs(on_svi, true, {vlan10}, "vlan10");
            // The rule lives in the container, so the pointer stays usable after the lambda
            // returns, for as long as box exists.
            return &on_svi;
        };
        flx_container old_box(handle_);
        fill_ifs(old_box);
        hal_acl_table *o = old_box.classified();
        ASSERT_EQ(1, install_over(o, nullptr)) << hal_acl_get_hal_acl_err_str();
        flx_container box(handle_);
        hal_acl_rule *on_svi = fill_ifs(box);
        hal_acl_table *n = box.classified();
        size_t from = kq_sim_call_count();
        ASSERT_EQ(1, install_over(n, o)) << hal_acl_get_hal_acl_err_str();
        for (const kq_sim_call_t &c : calls(from))
            ASSERT_STRNE("kq_api_acl_region_set", c.func) << "every chain taken over";
        // The old container goes away first, so what follows works on regions that now belong to
        // the new container alone.
        EXPECT_EQ(1, cleanup(o));
        hal_brx_flx_region_desc *rd = nullptr;
        // Finds the region whose first rule is the SVI rule of the new container. That it is found
        // also shows that a region taken over refers to the new rules and no longer to the old
        // ones.
        for (hal_brx_flx_chain_desc *d : flx_container::rbe(*on_svi)->chain_be->desc)
            if (d->region_desc->rules.n && d->region_desc->rules.a[0] == on_svi)
                rd = d->region_desc;
        ASSERT_NE(nullptr, rd);

        // The name moves to the other SVI: the taken-over region is written
        // once with that router interface.
        ASSERT_NE(nullptr, hal_brx_ifp_get(handle_, &vlan11));
        const uint16_t rif = hal_brx_ifp_get(handle_, &vlan11)->l3_intf_id;
        // The entry must hold a different router interface beforehand, or the check after the
        // event would pass without any change.
        ASSERT_NE(rif, key_value<uint16_t>(key_of(rd->rule_entries.a[0], 1526)));
        // The name and the index 100 stay the same while the key now leads to VLAN 11.
        kestd_ifindex_add("vlan10", 100, &vlan11);
        from = kq_sim_call_count();
        EXPECT_EQ(1, event(n, 0x4)) << hal_acl_get_hal_acl_err_str();
        // Reads the same entry again: the event changed it in place without building another
        // region.
        EXPECT_EQ(rif, key_value<uint16_t>(key_of(rd->rule_entries.a[0], 1526)));
        size_t writes = 0;
        for (const kq_sim_call_t &c : calls(from))
            writes += std::string(c.func) == "kq_api_acl_flex_rules_set";
        // The region for swp1 still has the right interface, so it is not written again.
        EXPECT_EQ(1u, writes) << "only the region whose entry changed";

        // swp1's name now leads to another port: the event fails and no
        // region is written.
        const hal_if_key swp2 = port(1);
        // The rule was built for port 0 and the name now leads to port 1. For the SVI the name
        // could move, but for a port this mismatch makes the event answer 0.
        kestd_ifindex_add("swp1", 91, &swp2);
        from = kq_sim_call_count();
        EXPECT_EQ(0, event(n, 0x4));
        EXPECT_TRUE(logged_containing("doesn't match with swp1"));
        // A failed event must not write a part of the regions.
        for (const kq_sim_call_t &c : calls(from))
            EXPECT_STRNE("kq_api_acl_flex_rules_set", c.func);
        kestd_acl_non_atomic_set(0);
    });
}

// With span_uses_policy_based_switching on, a flow-based SPAN rule forwards
// through a PBS entry of the chip instead of a session: rules mirroring to
// the same set of ports (in any order) share one entry, which goes with the
// last rule holding it; an entry the chip refuses fails the install and
// leaves nothing behind (the isolated run also fails on a leaked key).
TEST_F(span, PolicyBasedSwitchingSharesOneEntryPerSetOfPorts)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(0, kestd_zof_write("/config/hal/brx/span_uses_policy_based_switching", "1", nullptr));
        flx_container box(handle_);
        // The first two rules name ports 0 and 1 in opposite order and the third names port 2, so
        // three rules need two entries and no SPAN session.
        hal_acl_rule &a = span_rule(box, {port(0), port(1)});
        hal_acl_rule &b = span_rule(box, {port(1), port(0)}, 0x0a000002);
        hal_acl_rule &c = span_rule(box, {port(2)}, 0x0a000003);
        hal_acl_table *n = box.classified();
        ASSERT_EQ(1, install_over(n, nullptr)) << hal_acl_get_hal_acl_err_str();
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
        EXPECT_EQ(2u, kq_sim_object_count("acl_pbs"));
        const auto *shared = flx_container::rbe(a)->pbs_entry;
        ASSERT_NE(nullptr, shared);
        EXPECT_EQ(shared, flx_container::rbe(b)->pbs_entry);
        EXPECT_NE(shared, flx_container::rbe(c)->pbs_entry);

        // The first rule's record goes: the other still forwards through it.
        hal_brx::backend_slot<slot::acl_free_rule_backend>(handle_)(handle_, &a);
        // Both entries remain, because the second rule still holds the shared one. The cleanup
        // then removes them with their last rules.
        EXPECT_EQ(2u, kq_sim_object_count("acl_pbs"));
        EXPECT_TRUE(kq_sim_object_exists("acl_pbs", flx_container::rbe(b)->pbs_entry->pbs_id));
        EXPECT_EQ(1, cleanup(n));
        EXPECT_EQ(0u, kq_sim_object_count("acl_pbs"));

        // The chip refuses the entry.
        const uint32_t regions = kq_sim_object_count("acl_region");
        flx_container refused(handle_);
        span_rule(refused, {port(3)});
        // The fault applies to one call. Clearing the faults after the install makes sure that
        // none stays set, whether or not it was reached.
        kq_sim_fault_set("kq_api_acl_policy_based_switching_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, install_over(refused.classified(), nullptr));
        kq_sim_fault_clear(nullptr);
        EXPECT_TRUE(logged_containing("create failed for PBS record with 1 port(s)"));
        EXPECT_EQ(0u, kq_sim_object_count("acl_pbs"));
        EXPECT_EQ(regions, kq_sim_object_count("acl_region"));
    });
}

// A whole switch (the sample scenario's objects on four ports) whose ACL
// container also mirrors to its first port, replaced (atomically or not) over
// three rounds.  With `again`, each round first ends the switch and brings
// it up again, and the daemon sends the container it holds again before it
// replaces it; without, the same replacements run on a switch that never
// went through an end.  Each round writes the chip's picture and its mirror
// sessions (analyzer, state, type, sources) into `out`; the last clean-up
// must leave no mirror session in the chip.
class span_again : public span {
protected:
    // The base set-up runs first, then the port layout is changed to four ports for the sample
    // switch.
    void SetUp() override
    {
        span::SetUp();
        four_ports(true);
    }
    void TearDown() override
    {
        // The recorder is stopped and emptied before the base class takes the rest of the set-up
        // down.
        kq_netdev_recorder_stop();
        kq_netdev_recorder_clear();
        span::TearDown();
    }

    // The sample scenario's three drop rules and a mirror of 10.0.0.1.
    void fill(flx_container &box, const testsupport::whole_switch &sw)
    {
        // The rules use the ids the whole switch assigned, so they can be built after sw.build()
        // has succeeded and not earlier.
        hal_acl_rule &in = box.rule();
        in.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(in, true, {if_key(HAL_IF_TYPE_BOND, sw.bond0)});
        hal_acl_rule &out = box.rule();
        out.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(out, false, {if_key(HAL_IF_TYPE_PORT, sw.ports[0])});
        hal_acl_rule &routed = box.rule();
        routed.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(routed, true, {if_key(HAL_IF_TYPE_SVI, testsupport::whole_switch::k_br0)});
        span_rule(box, {if_key(HAL_IF_TYPE_PORT, sw.ports[0])});
    }

    // Index 0 holds round 1. The chip's picture and the sessions are kept apart because the test
    // compares them in different ways.
    struct rounds_seen {
        std::vector<std::string> pictures[3];
        std::vector<std::string> sessions[3];
    };

    // Describes sessions by what they do and leaves out their ids; sorting removes the order of
    // the ids as well. Two runs can therefore compare equal even if the chip handed out other ids.
    static std::vector<std::string> chip_sessions()
    {
        std::vector<std::string> out;
        for (uint64_t id : kq_sim_object_ids("span_session")) {
            const kq_sim_span_session_t v = sdk_session(static_cast<uint8_t>(id));
            std::string line = "analyzer " + std::to_string(v.analyzer) + " enabled " + std::to_string(v.enabled) +
                               " type " + std::to_string(v.params.span_type) + " sources";
            for (uint32_t lid : mirror_ports(static_cast<uint8_t>(id)))
                line += " " + std::to_string(lid);
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void replacements(bool non_atomic, bool again, const std::string &path)
    {
        isolated([&] {
            // Brings the switch up itself instead of through up(), because the sample switch is
            // built on this handle.
            handle_ = testsupport::bring_up(1);
            ASSERT_NE(nullptr, handle_);
            testsupport::whole_switch sw;
            ASSERT_TRUE(sw.build(handle_)) << sw.failed;
            kestd_acl_non_atomic_set(non_atomic ? 1 : 0);
            // Keeps the containers until the end of the run. They are allocated one by one, so a
            // pointer to an old container stays valid when the vector grows.
            std::vector<std::unique_ptr<flx_container>> held;
            held.push_back(std::make_unique<flx_container>(handle_));
            fill(*held.back(), sw);
            // The first mirroring container replaces the sample's own, which is cleaned up before
            // its memory is released.
            ASSERT_EQ(1, install_over(held.back()->classified(), sw.acl->tables())) << hal_acl_get_hal_acl_err_str();
            ASSERT_EQ(1, cleanup(sw.acl->tables()));
            sw.acl.reset();
            // The results leave the isolated run through this file, which the test reads
            // afterwards.
            std::ofstream out(path);
            for (int round = 1; round <= 3; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                // Fetched before the next container is added, when back() is still the one in
                // force.
                hal_acl_table *old = held.back()->tables();
                if (again) {
                    ASSERT_EQ(1, sw.end());
                    ASSERT_EQ(1, sw.again());
                    // Sent without an old container, as the chip was set up afresh, and without
                    // classifying it a second time.
                    ASSERT_EQ(1, install_over(old, nullptr)) << "the container the daemon holds, sent again";
                }
                held.push_back(std::make_unique<flx_container>(handle_));
                fill(*held.back(), sw);
                ASSERT_EQ(1, install_over(held.back()->classified(), old)) << hal_acl_get_hal_acl_err_str();
                ASSERT_EQ(1, cleanup(old));
                // A line starts with its round and kind, as in "2 session analyzer ...", the form
                // read_rounds() takes apart.
                for (const std::string &line : kq_sim_picture())
                    out << round << " picture " << line << '\n';
                for (const std::string &line : chip_sessions())
                    out << round << " session " << line << '\n';
            }
            // The last container has no successor, so its cleanup must release the session that
            // was handed on through the rounds.
            ASSERT_EQ(1, cleanup(held.back()->tables()));
            EXPECT_EQ(0u, kq_sim_object_count("span_session")) << "no session stays without its record";
            EXPECT_EQ(0u, kq_sim_object_count("span_mirror"));
            kestd_acl_non_atomic_set(0);
        });
    }

    // What replacements() wrote, by round.
    static rounds_seen read_rounds(const std::string &path)
    {
        rounds_seen seen;
        std::istringstream in(testsupport::read_file(path));
        for (std::string line; std::getline(in, line);) {
            // For "2 session analyzer 5", round becomes 1, the second space is at position 9, the
            // kind is "session" and the rest is "analyzer 5". Lines without a round from 1 to 3 or
            // without a second space are skipped.
            const int round = line[0] - '1';
            const size_t at = line.find(' ', 2);
            if (round < 0 || round > 2 || at == std::string::npos)
                continue;
            const std::string what = line.substr(2, at - 2), rest = line.substr(at + 1);
            (what == "picture" ? seen.pictures : seen.sessions)[round].push_back(rest);
        }
        return seen;
    }
};

// The session the container uses outlives each end with its record: the
// container sent again after a bring-up again hands it to its replacement,
// which mirrors as on a switch that never ended, and the rounds leave the
// chip as the first one does.
TEST_F(span_again, a_mirroring_container_kept_across_bring_ups_again_keeps_its_session)
{
    for (const bool non_atomic : {true, false}) {
        SCOPED_TRACE(non_atomic ? "non-atomic" : "atomic");
        // Both modes write to the same two paths. A new run overwrites the file, so the results
        // are read before the loop goes on.
        const std::string fresh = full("/rounds-fresh.txt"), again = full("/rounds-again.txt");
        replacements(non_atomic, false, fresh);
        replacements(non_atomic, true, again);
        const rounds_seen never = read_rounds(fresh), ended = read_rounds(again);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round + 1));
            // One mirror rule means one session a round. Its description must be the same whether
            // or not the switch was ended in between.
            ASSERT_EQ(1u, never.sessions[round].size());
            EXPECT_EQ(never.sessions[round], ended.sessions[round]);
            // An atomic replacement makes its session before the old one
            // goes, so the rule's mirror action names one of two ids in turn.
            const int like = non_atomic ? 0 : round % 2;
            // A picture is compared with one from the same run, not with the other run's, so the
            // two runs may differ in the ids they got.
            EXPECT_EQ(ended.pictures[like], ended.pictures[round]);
            EXPECT_EQ(never.pictures[like], never.pictures[round]);
        }
    }
}

} // namespace
} // namespace acl
