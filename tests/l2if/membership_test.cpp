// VLAN memberships of port interfaces against the simulated chip: joining
// and leaving a bridge's internal VLAN, the PVID, the spanning-tree state,
// accepted frame types, the container clear and the VLAN slots 92 and 131.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_fwd_state.h>
#include <kestd_test.h>
#include <kq_api_l2.h>
#include <kq_api_vlan_frame_types.h>
#include <kq_sim.h>
#include <kq_sim_vport.h>
#include <kq_sim_objects.h>

#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2_member.h"
#include "backend/brx/l2/hal_brx_l2_stg.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "l2if_fixture.h"
#include "tests/support/call_log.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace l2if {
namespace {

using testsupport::call_arg_num;
using testsupport::calls_of;
using testsupport::isolated;
using testsupport::log_count;
using testsupport::logged;

// Nonzero on purpose: 0 in an interface's bridge_id means no bridge, as leave() uses it. Bridge 10
// (kBridge + 1) is never created here, so it can stand for a bridge without a spanning-tree group.
constexpr uint32_t kBridge = 9;

// Counts the notify calls and remembers the vport each was given.
struct notify_log {
    int post_add = 0;
    int pre_del = 0;
    // The vport of the latest call of either callback, borrowed and never freed here. After a
    // pre-delete call the entry is on its way out, so compare the pointer but do not follow it.
    hal_brx_if_vport_entry *vport = nullptr;
};
// One record shared by all tests of this file, since the callbacks are plain functions and ignore
// their last pointer argument. start() resets it, and rows that expect exact counts reset it again
// themselves.
notify_log notes;

void note_post_add(hal_brx_backend *, hal_brx_if_t *, hal_brx_if_vport_entry *vport, uint32_t, void *)
{
    ++notes.post_add;
    notes.vport = vport;
}

// The VLAN number comes before the vport here but after it in the add callback, so the two
// functions cannot be swapped in the table below.
bool note_pre_del(hal_brx_backend *, hal_brx_if_t *, uint32_t, hal_brx_if_vport_entry *vport, uint32_t, void *)
{
    ++notes.pre_del;
    notes.vport = vport;
    return true;
}

hal_brx_vlan_member_notify test_notify{note_pre_del, note_post_add, nullptr};

// Fixture for the tests that need a bridge. A test first calls start(), which fills b_ and ivlan_,
// then makes interfaces with member(), and only then joins or leaves; the other helpers rely on
// both fields being set. Expected results are checked in three places: the daemon's records, the
// log of simulated SDK calls and the state read back from the simulated chip.
class memberships : public port_switch {
protected:
    hal_brx_backend *b_ = nullptr;
    uint32_t ivlan_ = 0; // the bridge's internal VLAN

    // The switch with bridge kBridge (slot 74, no VLAN named).
    bool start()
    {
        notes = notify_log{};
        b_ = up();
        if (!b_)
            return false;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br9", kBridge, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0,
                                                    300, nullptr));
        // The bridge was set without naming a VLAN, so the internal VLAN the backend picked has to
        // be read back from the bridge's own entry.
        hal_brx_bridge_info_entry *br = hal_brx_bridge_get_by_bridge_id(b_, kBridge);
        EXPECT_NE(nullptr, br);
        ivlan_ = br ? br->bridge_vlan : 0;
        // 0 means the bridge or its internal VLAN is missing. The callers wrap this in
        // ASSERT_TRUE, so no test goes on with VLAN 0, which the membership calls accept without
        // doing anything.
        return ivlan_ != 0;
    }

    // A port interface (external VLAN ext) in the bridge's internal VLAN.
    hal_brx_if_t *member(uint32_t port, uint32_t ext = 0)
    {
        hal_if_key k;
        hal_brx_port_if_key_init(port, ext, 0, &k);
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(b_, &k, static_cast<uint16_t>(ivlan_), 0);
        EXPECT_NE(nullptr, ifp);
        // The membership update receives the old bridge as an argument but not the new one, so the
        // interface itself must carry the new bridge before join() runs.
        if (ifp)
            ifp->hal_if.bridge_id = kBridge;
        return ifp;
    }

    // Passes 0 for the old bridge and the old VLAN and ivlan_ as the new VLAN, which makes the
    // update a pure join. The result is 1 on success and 0 when the chip refuses.
    uint8_t join(hal_brx_if_t *ifp, uint32_t pvid, uint32_t tag = HAL_BRX_VLAN_UNTAGGED)
    {
        return hal_brx_vlan_membership_update(b_, ifp, 0, 0, ivlan_, pvid, tag, 0, 0, &test_notify);
    }
    // Leaves the bridge: the interface is in no bridge any more.
    uint8_t leave(hal_brx_if_t *ifp)
    {
        // Must come before the update, which then finds kBridge only as the old bridge. The mirror
        // image of join(): the old VLAN is ivlan_ and the new one 0.
        ifp->hal_if.bridge_id = 0;
        return hal_brx_vlan_membership_update(b_, ifp, kBridge, ivlan_, 0, 0, 0, 0, 0, &test_notify);
    }

    // Looks the group up anew at each call, so the answer follows joins and leaves. It can be null
    // when the VLAN has no group; callers that use the result directly do so after a successful
    // join.
    hal_brx_vlan_stg_mapping_entry *stg() { return hal_brx_stg_get_by_vlan(b_, kBridge, ivlan_, 0); }
    bool in_stg(const hal_brx_if_t *ifp)
    {
        hal_brx_vlan_stg_mapping_entry *s = stg();
        // The group's port table is keyed by the raw bytes of the lid, so key and size must both
        // come from ifp->lid. A missing group counts as not being a member.
        return s && hash_table_find(s->ports, &ifp->lid, sizeof(ifp->lid), nullptr) == 1;
    }
    static size_t count(const char *fn, const char *key = nullptr, unsigned long long value = 0)
    {
        size_t n = 0;
        // Without a key each logged call of fn counts; with one, only calls whose argument of that
        // name equals value. For example, count(fn, "cmd", KQ_ACCESS_CMD_ADD) leaves the deletes
        // of the same function out.
        for (const auto &c : calls_of(fn))
            n += !key || call_arg_num(c, key) == value;
        return n;
    }
    // Reads the PVID from the chip rather than from ifp->pgm.pvid, so a test can tell whether the
    // record and the hardware agree.
    static kq_vlan_id_t chip_pvid(uint32_t lid)
    {
        kq_vlan_id_t pvid = 0;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_pvid_get(brx_handle, lid, &pvid));
        return pvid;
    }
    static bool chip_vlan_has(uint32_t vlan, uint32_t lid)
    {
        kq_vlan_ports_t ports[16];
        // Goes in as the capacity of the array and comes back as the number of entries filled,
        // which bounds the loop below.
        uint32_t n = 16;
        // A failed read, such as for a VLAN the chip does not know, is reported as the port not
        // being in the VLAN.
        if (kq_api_vlan_ports_get(brx_handle, 0, static_cast<kq_vlan_id_t>(vlan), ports, &n) != KQ_STATUS_SUCCESS)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (ports[i].log_port == lid)
                return true;
        return false;
    }
};

TEST(forwarding_states, daemon_to_sdk_and_back)
{
    // Only 2 and 3 pass through both conversions unchanged. Any other input here, the unknown 99
    // included, becomes 1 for the spanning tree and 4 for the interface record, so an unexpected
    // state ends up not forwarding.
    const struct {
        uint32_t daemon, mstp, kept;
    } rows[] = {{0, 1, 4}, {1, 1, 4}, {2, 2, 2}, {3, 3, 3}, {4, 1, 4}, {99, 1, 4}};
    for (const auto &r : rows) {
        EXPECT_EQ(r.mstp, hal_brx_fwd_state_to_mstp_state(r.daemon)) << r.daemon;
        EXPECT_EQ(r.kept, hal_brx_fwd_state_to_if_fwd_state(r.daemon)) << r.daemon;
    }
    EXPECT_STREQ("forwarding", hal_fwd_state_to_str(3));
}

TEST_F(memberships, vlans_that_are_not_usable_make_no_member)
{
    isolated([&] {
        // The ASSERT macros return from this lambda only, not from the test body, so nothing that
        // depends on them may follow the isolated() call.
        ASSERT_TRUE(start());
        hal_brx_if_t *ifp = member(1);
        ASSERT_NE(nullptr, ifp);
        // start() and member() have programmed the chip already; without this clear the count of
        // zero calls below could not hold.
        kq_sim_calls_clear();
        // All of these lie outside 1..4095, from 0 and the first value above the range, 4096, up
        // to 9000.
        for (uint32_t v : {0u, 4096u, 4099u, 4617u, 4999u, 9000u}) {
            SCOPED_TRACE(v);
            // The result is 1 although nothing is done: an unusable VLAN is skipped, not reported
            // as a failure. That is why the test also checks that there were no chip calls and no
            // notification.
            EXPECT_EQ(1, hal_brx_vlan_membership_add(b_, ifp, 0, 0, v, 100, 1, 0, 0, &test_notify));
            EXPECT_EQ(1, hal_brx_vlan_membership_update(b_, ifp, 0, 0, v, 100, 1, 0, 0, &test_notify));
        }
        EXPECT_EQ(0u, kq_sim_call_count());
        EXPECT_EQ(0, notes.post_add);
    });
}

TEST_F(memberships, a_port_joins_the_internal_vlan_of_its_bridge)
{
    isolated([&] {
        ASSERT_TRUE(start());
        // The PVID is programmed only untagged, 1..4095, and when it differs
        // from the one programmed.
        const struct {
            const char *what;
            // Each row has a port of its own, so a PVID programmed by one row cannot hide or cause
            // a write in the next.
            uint32_t port;
            uint32_t pvid;
            uint32_t tag;
            size_t pvid_sets;
        } rows[] = {
            {"untagged PVID", 0, 100, HAL_BRX_VLAN_UNTAGGED, 1},
            {"tagged", 1, 100, HAL_BRX_VLAN_TAGGED, 0},
            {"no PVID", 2, 0, HAL_BRX_VLAN_UNTAGGED, 0},
            {"PVID out of range", 3, 4096, HAL_BRX_VLAN_UNTAGGED, 0},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            hal_brx_if_t *ifp = member(r.port);
            ASSERT_NE(nullptr, ifp);
            // Cleared after member() and before join(), so the counts below cover the join alone.
            kq_sim_calls_clear();
            notes = notify_log{};
            ASSERT_EQ(1, join(ifp, r.pvid, r.tag));
            hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_by_vid(b_, ifp, static_cast<uint16_t>(ivlan_));
            ASSERT_NE(nullptr, v);
            EXPECT_EQ(1u, count("kq_api_port_vport_set", "cmd", KQ_ACCESS_CMD_ADD));
            EXPECT_EQ(1, kq_sim_object_exists("vport", v->vport_lid));
            EXPECT_EQ(1u, count("kq_api_vlan_ports_set", "cmd", KQ_ACCESS_CMD_ADD));
            EXPECT_TRUE(chip_vlan_has(ivlan_, ifp->lid));
            EXPECT_EQ(1u, count("kq_api_bridge_vport_set", "cmd", KQ_ACCESS_CMD_ADD));
            EXPECT_EQ(hal_brx_vid_vfid_get(b_, kBridge, static_cast<uint16_t>(ivlan_)), v->programmed_vfid);
            const auto states = calls_of("kq_api_port_state_set");
            // Fatal, because the next lines index states[0].
            ASSERT_EQ(1u, states.size());
            // The admin state is set on the vport's lid, not on the port's; the physical port is
            // left as it was.
            EXPECT_EQ(v->vport_lid, call_arg_num(states[0], "lid"));
            EXPECT_EQ(KQ_PORT_ADMIN_STATUS_UP, call_arg_num(states[0], "state"));
            EXPECT_TRUE(in_stg(ifp));
            EXPECT_EQ(ivlan_, ifp->pgm.int_vid);
            EXPECT_EQ(1, notes.post_add);
            EXPECT_EQ(v, notes.vport);
            EXPECT_EQ(r.pvid_sets, count("kq_api_vlan_port_pvid_set"));
            // The record follows what was programmed, not what was asked for: the row with PVID
            // 4096 makes no write and leaves 0 here, while the untagged row leaves 100.
            EXPECT_EQ(r.pvid_sets ? r.pvid : 0u, ifp->pgm.pvid);
            if (r.pvid_sets) {
                EXPECT_EQ(r.pvid, chip_pvid(ifp->lid));
            }
            // Again: the membership is in place; nothing new reaches the chip.
            kq_sim_calls_clear();
            // notes is deliberately not reset before this second join. The callback runs again
            // even when the membership is unchanged, which brings its count to 2.
            ASSERT_EQ(1, join(ifp, r.pvid, r.tag));
            EXPECT_EQ(0u, count("kq_api_vlan_ports_set") + count("kq_api_port_vport_set") +
                              count("kq_api_vlan_port_pvid_set"));
            EXPECT_EQ(2, notes.post_add);
        }
    });
}

TEST_F(memberships, benign_statuses_and_refusals_of_the_chip)
{
    isolated([&] {
        ASSERT_TRUE(start());
        // A port already in the VLAN (22) joins all the same.
        hal_brx_if_t *a = member(0);
        ASSERT_NE(nullptr, a);
        // The fault fires once, on the VLAN port add of the join that follows, and is then used
        // up.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_vlan_ports_set", KQ_STATUS_ENTRY_ALREADY_EXISTS, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1, join(a, 100));
        EXPECT_TRUE(in_stg(a));
        EXPECT_EQ(100u, a->pgm.pvid);
        // Leaving when the chip has already forgotten the port (21): nothing logged.
        kestd_log_clear();
        // The same function serves adds and deletes, so this fault hits the delete made by
        // leave().
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_vlan_ports_set", KQ_STATUS_ENTRY_NOT_FOUND, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1, leave(a));
        EXPECT_EQ(0u, log_count("ERR "));
        EXPECT_FALSE(in_stg(a));
        // Zero unfired faults shows that the join and the leave both reached the chip call.
        // Otherwise the checks above could pass without the statuses ever being returned.
        EXPECT_EQ(0u, kq_sim_faults_unfired());

        // A refused VLAN port add stops the join before the group and the PVID.
        hal_brx_if_t *c = member(1);
        ASSERT_NE(nullptr, c);
        kq_sim_calls_clear();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_vlan_ports_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, join(c, 100));
        // The expected message holds the lid in hexadecimal without padding and the VLAN in
        // decimal, so it is built from the interface's real values.
        EXPECT_TRUE(logged("ERR 0x" + [&] {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%x", c->lid);
            return std::string(buf);
        }() + " int_vlan " + std::to_string(ivlan_) + " failed: " + kq_status_str(KQ_STATUS_NO_RESOURCES)));
        EXPECT_FALSE(in_stg(c));
        EXPECT_EQ(0u, count("kq_api_vlan_port_pvid_set"));
        // int_vid is recorded only for a join that went through, so after the refusal it still
        // reads 0.
        EXPECT_EQ(0u, c->pgm.int_vid);
    });
}

TEST_F(memberships, leaving_takes_state_vport_and_pvid_away_in_order)
{
    isolated([&] {
        ASSERT_TRUE(start());
        // The PVID of the deleted VLAN is reverted in the chip only for an
        // interface without external VLAN; both forget it.
        const struct {
            const char *what;
            uint32_t port;
            uint32_t ext;
            size_t pvid_deletes;
        } rows[] = {{"base port", 0, 0, 1}, {"sub-interface", 1, 200, 0}};
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            hal_brx_if_t *ifp = member(r.port, r.ext);
            ASSERT_NE(nullptr, ifp);
            // Joins with the internal VLAN itself as PVID, so that the VLAN deleted below is also
            // the programmed PVID, the case in which the two rows differ.
            ASSERT_EQ(1, join(ifp, ivlan_));
            ASSERT_EQ(ivlan_, ifp->pgm.pvid);
            hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_by_vid(b_, ifp, static_cast<uint16_t>(ivlan_));
            ASSERT_NE(nullptr, v);
            // Copied now because v no longer refers to a live entry after the delete; the checks
            // below need only the number.
            const uint32_t vport_lid = v->vport_lid;
            kq_sim_calls_clear();
            notes = notify_log{};
            // Still in the bridge: only the membership of this VLAN goes.
            EXPECT_EQ(1, hal_brx_vlan_membership_delete(b_, ifp, kBridge, ivlan_, 0, 0, 0, 0, 0, &test_notify));
            const auto st = calls_of("kq_api_mstp_inst_port_state_set");
            ASSERT_EQ(1u, st.size());
            // State 1 is what the conversion gives for all states but learning and forwarding, so
            // the port stops passing traffic in this VLAN before it is taken out.
            EXPECT_EQ(1u, call_arg_num(st[0], "state"));
            EXPECT_EQ(1, notes.pre_del);
            EXPECT_EQ(1u, count("kq_api_bridge_vport_set", "cmd", KQ_ACCESS_CMD_DELETE));
            EXPECT_EQ(1u, count("kq_api_vlan_ports_set", "cmd", KQ_ACCESS_CMD_DELETE));
            EXPECT_EQ(1u, count("kq_api_port_vport_set", "cmd", KQ_ACCESS_CMD_DELETE));
            EXPECT_EQ(0, kq_sim_object_exists("vport", vport_lid));
            EXPECT_EQ(nullptr, hal_brx_ifp_vport_find_by_vid(b_, ifp, static_cast<uint16_t>(ivlan_)));
            EXPECT_EQ(nullptr, hal_brx_vport_find_by_vport_lid(b_, vport_lid));
            EXPECT_FALSE(in_stg(ifp));
            EXPECT_EQ(0u, ifp->pgm.int_vid);
            EXPECT_EQ(r.pvid_deletes, count("kq_api_vlan_port_pvid_set", "cmd", KQ_ACCESS_CMD_DELETE));
            EXPECT_EQ(0u, ifp->pgm.pvid);
            // The state went before the vport.
            const auto names = testsupport::call_names();
            // names.size() stands for not seen. state_at keeps the first state write and vport_at
            // the last vport call, so the strict comparison fails if the state write is missing or
            // comes after the vport delete.
            size_t state_at = names.size(), vport_at = names.size();
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i] == "kq_api_mstp_inst_port_state_set" && state_at == names.size())
                    state_at = i;
                if (names[i] == "kq_api_port_vport_set")
                    vport_at = i;
            }
            EXPECT_LT(state_at, vport_at);
        }
    });
}

TEST_F(memberships, rejoining_after_the_last_bridge_programs_the_pvid_again)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_brx_if_t *ifp = member(2);
        ASSERT_NE(nullptr, ifp);
        // The log is cleared only here, so the counts below add up over the whole test: one PVID
        // add from each of the two joins gives the 2 expected at the end.
        kq_sim_calls_clear();
        ASSERT_EQ(1, join(ifp, 100));
        ASSERT_EQ(100, chip_pvid(ifp->lid));
        ASSERT_EQ(1, leave(ifp));
        EXPECT_EQ(1u, count("kq_api_vlan_port_pvid_set", "cmd", KQ_ACCESS_CMD_DELETE));
        EXPECT_EQ(0u, ifp->pgm.pvid);
        // The chip must have dropped the value too. If only the record were reset, the second join
        // would look right while the chip had kept the old PVID all along.
        EXPECT_NE(100, chip_pvid(ifp->lid));
        // leave() has set this to 0; without restoring it the second join would run for an
        // interface in no bridge.
        ifp->hal_if.bridge_id = kBridge;
        ASSERT_EQ(1, join(ifp, 100));
        EXPECT_EQ(2u, count("kq_api_vlan_port_pvid_set", "cmd", KQ_ACCESS_CMD_ADD));
        EXPECT_EQ(100, chip_pvid(ifp->lid));
    });
}

// A LAG member port, and a port that was one before a warm restart, keep
// their books without a write of their own reaching the chip; leaving the
// last bridge forgets the PVID all the same.
TEST_F(memberships, lag_members_keep_books_without_chip_writes)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const struct {
            const char *what;
            uint32_t port;
            uint32_t port_flags;
            uint8_t issu_mark;
        } rows[] = {
            {"LAG member", 0, HAL_BRX_IF_LID_FLAG_LAG_MEMBER, 0},
            {"saved LAG member during a warm restart", 1, 0, 1},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            hal_brx_port_info_entry *port = hal_brx_port_get(b_, r.port);
            ASSERT_NE(nullptr, port);
            // The flags and the mark are written straight into the port record, before the
            // interface is made and joined, to put the port in the row's state without a real LAG
            // or restart.
            port->flags = r.port_flags;
            port->issu = r.issu_mark;
            issu_start = r.issu_mark;
            hal_brx_if_t *ifp = member(r.port);
            ASSERT_NE(nullptr, ifp);
            kq_sim_calls_clear();
            EXPECT_EQ(1, join(ifp, 100));
            hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_by_vid(b_, ifp, static_cast<uint16_t>(ivlan_));
            ASSERT_NE(nullptr, v);
            // The vport entry exists in the daemon's books, but lid 0 shows that no vport was
            // created in the chip for it.
            EXPECT_EQ(0u, v->vport_lid);
            EXPECT_EQ(100u, ifp->pgm.pvid);
            EXPECT_EQ(0u, count("kq_api_port_vport_set") + count("kq_api_vlan_ports_set") +
                              count("kq_api_vlan_port_pvid_set") + count("kq_api_port_state_set"));
            // The global flag must not outlast the row, or later updates would still behave as in
            // a restart. It is cleared before the leave, so that step depends on the LAG flag
            // alone.
            issu_start = 0;
            if (r.port_flags) {
                ASSERT_EQ(1, leave(ifp));
                // The log has not been cleared since before the join, so this covers both: neither
                // the join nor the leave wrote a PVID or a spanning-tree state.
                EXPECT_EQ(0u, count("kq_api_vlan_port_pvid_set") + count("kq_api_mstp_inst_port_state_set"));
                EXPECT_EQ(0u, ifp->pgm.pvid);
            }
            port->flags = 0;
            port->issu = 0;
        }
    });
}

TEST_F(memberships, every_128th_update_tells_the_health_checker)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_brx_if_t *ifp = member(0);
        ASSERT_NE(nullptr, ifp);
        std::vector<int> at;
        for (int i = 1; i <= 256; ++i) {
            const size_t before = kestd_health_update_count();
            // With old and new VLAN both 0 the update changes no membership, yet it still counts
            // towards the health notification. This keeps the 256 rounds cheap and needs no
            // callbacks.
            ASSERT_EQ(1, hal_brx_vlan_membership_update(b_, ifp, 0, 0, 0, 0, 0, 0, 0, nullptr));
            if (kestd_health_update_count() != before) {
                at.push_back(i);
                EXPECT_EQ(50, kestd_health_update_arg(kestd_health_update_count() - 1));
            }
        }
        ASSERT_EQ(2u, at.size());
        // The distance is checked and not the positions, because the counter may start anywhere.
        // If it stood at 5 before the loop, the notifications would come at rounds 123 and 251:
        // still two in 256 rounds, 128 apart.
        EXPECT_EQ(128, at[1] - at[0]);
    });
}

TEST_F(memberships, spanning_tree_state_of_a_member)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_brx_if_t *ifp = member(1);
        ASSERT_NE(nullptr, ifp);
        ASSERT_EQ(1, join(ifp, 0));
        // Needs the join above, since stg() is dereferenced without a check. The number is kept to
        // read the state back for the right spanning-tree instance.
        const uint16_t inst = stg()->stg;
        const struct {
            const char *what;
            uint32_t flags;
            int fault;
            uint8_t result;
            // 0 also covers the refused and not-found rows, where a write is attempted but leaves
            // nothing to read back.
            uint32_t chip_state; // 0: no write
        } rows[] = {
            {"forwarding", 0, 0, 1, 3},
            {"learning", 0, 0, 1, 2},
            {"blocking", 0, 0, 1, 1},
            {"LAG member: nothing written", HAL_BRX_IF_LID_FLAG_LAG_MEMBER, 0, 1, 0},
            {"no such entry counts as done", 0, KQ_STATUS_ENTRY_NOT_FOUND, 1, 0},
            {"refused", 0, KQ_STATUS_ERROR, 0, 0},
        };
        // Runs parallel to rows and must keep the same order and length. Daemon state 4, for
        // blocking, reaches the chip as 1; 3 and 2 arrive unchanged.
        const uint32_t daemon_state[] = {3, 2, 4, 3, 3, 3};
        int i = 0;
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            kq_sim_calls_clear();
            kestd_log_clear();
            if (r.fault) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_mstp_inst_port_state_set", r.fault, KQ_SIM_FAULT_ONCE, 0));
            }
            EXPECT_EQ(r.result, hal_brx_vlan_member_fwd_set(b_, ifp, r.flags, kBridge, ivlan_, daemon_state[i++]));
            if (r.chip_state) {
                uint32_t state = 0;
                ASSERT_EQ(KQ_STATUS_SUCCESS,
                          kq_api_mstp_inst_port_state_get(brx_handle, 0, inst, ifp->lid, &state));
                EXPECT_EQ(r.chip_state, state);
            }
            if (r.flags) {
                EXPECT_EQ(0u, count("kq_api_mstp_inst_port_state_set"));
            }
            // Only the refused row has result 0 and must log exactly one error; the
            // entry-not-found row succeeds and stays silent.
            EXPECT_EQ(r.result ? 0u : 1u, log_count("ERR failed for lid"));
        }
        // No group for the VLAN: nothing to do.
        EXPECT_EQ(1, hal_brx_vlan_member_fwd_set(b_, ifp, 0, kBridge + 1, ivlan_, 3));
    });
}

TEST_F(memberships, accepted_frame_types)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_brx_if_t *ifp = member(3);
        ASSERT_NE(nullptr, ifp);
        hal_brx_port_info_entry *port = hal_brx_port_get(b_, 3);
        ASSERT_NE(nullptr, port);
        // The rows build on each other, since the record is not reset in between. Mask bit 1
        // selects untagged, 2 priority-tagged and 4 tagged, and value is given to each selected
        // type. From 1,1,1, mask 3 with value 0 leaves 0,0,1; the refused mask 4 changes nothing;
        // the LAG member row then reaches 0,0,0.
        const struct {
            const char *what;
            uint32_t mask;
            uint8_t value;
            uint32_t port_flags;
            int fault;
            uint8_t result;
            size_t sdk_calls;
            uint32_t untagged, prio, tagged; // the record afterwards
        } rows[] = {
            {"mask 0", 0, 0, 0, 0, 1, 0, 1, 1, 1},
            {"same values", 7, 1, 0, 0, 1, 0, 1, 1, 1},
            {"untagged and priority off", 3, 0, 0, 0, 1, 1, 0, 0, 1},
            {"refused: the record stays", 4, 0, 0, KQ_STATUS_ERROR, 0, 1, 0, 0, 1},
            {"LAG member: the record only", 4, 0, HAL_BRX_IF_LID_FLAG_LAG_MEMBER, 0, 1, 0, 0, 0, 0},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            kq_sim_calls_clear();
            port->flags = r.port_flags;
            if (r.fault) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_vlan_port_accptd_frm_types_set", r.fault, KQ_SIM_FAULT_ONCE, 0));
            }
            EXPECT_EQ(r.result, hal_brx_vlan_allow_type_map_set(b_, ifp, r.mask, r.value));
            // Mask 7 with value 1 asks for what the record already holds, so no call is made; a
            // refused call still counts as one.
            EXPECT_EQ(r.sdk_calls, count("kq_api_vlan_port_accptd_frm_types_set"));
            EXPECT_EQ(r.untagged, port->accept_untagged);
            EXPECT_EQ(r.prio, port->accept_priority_tagged);
            EXPECT_EQ(r.tagged, port->accept_tagged);
        }
        port->flags = 0;
        kq_vlan_frame_types_t chip{};
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_vlan_port_accptd_frm_types_get(brx_handle, ifp->lid, &chip));
        EXPECT_EQ(0u, chip.allow_untagged);
        EXPECT_EQ(0u, chip.allow_priotagged);
        // Still 1 although the record now says 0: the last row cleared the tagged type on a LAG
        // member, which updates the record without touching the chip.
        EXPECT_EQ(1u, chip.allow_tagged);
        // A bond without a record, and a key of another type.
        hal_brx_if_t other{};
        other.hal_if.key.type = HAL_IF_TYPE_BOND;
        EXPECT_EQ(0, hal_brx_vlan_allow_type_map_set(b_, &other, 1, 0));
        other.hal_if.key.type = HAL_IF_TYPE_SVI;
        EXPECT_EQ(0, hal_brx_vlan_allow_type_map_set(b_, &other, 1, 0));
        EXPECT_TRUE(logged("ERR unsupported if_type 2"));
    });
}

TEST_F(memberships, container_clear_of_a_port_about_to_join_a_bond)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_brx_if_t *base = member(0);
        hal_brx_if_t *sub = member(1, 300);
        ASSERT_NE(nullptr, base);
        ASSERT_NE(nullptr, sub);
        // A marker value. Both refusals must leave it alone, which is checked below, while a
        // successful clear overwrites it with 0.
        uint8_t out = 7;
        // Refused: a sub-interface and a port already in a LAG.
        EXPECT_EQ(0, hal_brx_vlan_member_container_clear(b_, sub, &out));
        EXPECT_TRUE(logged("ERR clear vlan member container: expecting vlan_si to be zero, interface " + key_of(sub) +
                           " vlan_si 300 flags 0x0"));
        hal_brx_port_info_entry *port0 = hal_brx_port_get(b_, 0);
        ASSERT_NE(nullptr, port0);
        port0->flags = HAL_BRX_IF_LID_FLAG_LAG_MEMBER;
        EXPECT_EQ(0, hal_brx_vlan_member_container_clear(b_, base, &out));
        EXPECT_TRUE(logged("ERR clear vlan member container: bond flag already set, interface " + key_of(base) +
                           " vlan_si 0 flags 0x1"));
        EXPECT_EQ(7, out);
        port0->flags = 0;

        ASSERT_EQ(1, join(base, 100));
        // Read before the clear, which resets default_vport to null; the number is needed
        // afterwards to ask the simulator whether the vport is gone.
        const uint32_t vport_lid = base->default_vport ? base->default_vport->vport_lid : 0;
        ASSERT_NE(0u, vport_lid);
        EXPECT_EQ(1, hal_brx_vlan_member_container_clear(b_, base, &out));
        EXPECT_EQ(0, out);
        EXPECT_EQ(0u, base->pgm.pvid);
        EXPECT_EQ(0u, base->pgm.int_vid);
        EXPECT_EQ(nullptr, base->default_vport);
        EXPECT_EQ(0, kq_sim_object_exists("vport", vport_lid));
        // The clear undoes the whole join in one call: PVID, internal VLAN, default vport, the
        // chip's vport object and the place in the spanning-tree group.
        EXPECT_FALSE(in_stg(base));
    });
}

TEST_F(memberships, slot_131_rebuilds_port_interfaces_from_the_chip)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_brx_vlan_stg_mapping_entry *s = stg();
        ASSERT_NE(nullptr, s);
        // The chip holds port 3 (at index 0 of the VLAN's list) forwarding;
        // port 0 is not mapped by the daemon, port 3 is.  A lid of no port
        // is left alone.
        const kq_vlan_ports_t in_vlan[] = {{port_lid(3), 1, 0}, {0x10f00, 1, 0}};
        // Written directly through the SDK, without a join, so the daemon knows nothing of this
        // membership until the slot reads it back.
        ASSERT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_vlan_ports_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, static_cast<kq_vlan_id_t>(ivlan_), in_vlan, 2));
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_mstp_inst_port_state_set(brx_handle, 0, s->stg, port_lid(3), 3));
        hal_port_unmap(0);
        hal_port_map(3);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_install_all>(b_)(b_));
        hal_if_key k3;
        hal_brx_port_if_key_init(3, 0, 0, &k3);
        // A lookup and not an add: a result other than null can only come from the slot having
        // created the interface, as no test step called member() for port 3.
        hal_brx_if_t *ifp = hal_brx_vlan_if_get(b_, &k3, ivlan_, 0);
        ASSERT_NE(nullptr, ifp);
        // Taken over from the chip, where state 3 was written above; the daemon was never told of
        // it.
        EXPECT_EQ(3u, ifp->hal_if.fwd_state);
        EXPECT_TRUE(hal_brx_is_bridge_vlan(b_, ivlan_));
    });
}

TEST_F(memberships, slot_92_dumps_the_bridge_vlans_with_their_members)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_brx_if_t *ifp = member(2);
        ASSERT_NE(nullptr, ifp);
        ASSERT_EQ(1, join(ifp, 0));
        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx::backend_slot<slot::vlan_dump_all>(b_)(b_, out);
        const std::string text = cap.text();
        // Position 0 requires the dump to begin with this header, not merely to contain it.
        EXPECT_EQ(0u, text.find("vlan  stg   bridge_id  vfid  vni      type interface\n"
                                "===================================================\n"));
        char line[128];
        // Repeats the column widths of the dump, with the bridge id in hexadecimal, so a change to
        // the row format must be made here as well.
        std::snprintf(line, sizeof line, "%-4u  %-4d  %-8x   %-4u  ", ivlan_, static_cast<int>(stg()->stg), kBridge,
                      hal_brx_vid_vfid_get(b_, kBridge, static_cast<uint16_t>(ivlan_)));
        const size_t at = text.find(line);
        ASSERT_NE(std::string::npos, at) << text;
        // Cuts out the one row of this VLAN, so that the interface is found beside its own VLAN
        // and not somewhere else in the dump.
        const std::string row = text.substr(at, text.find('\n', at) - at);
        // The space after the key keeps a longer interface name with the same beginning from
        // matching.
        EXPECT_NE(std::string::npos, row.find("int  " + key_of(ifp) + " ")) << row;
    });
}

} // namespace
} // namespace l2if
