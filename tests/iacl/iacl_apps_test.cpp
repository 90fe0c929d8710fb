// The applications of the internal ACLs: EVPN multihoming markers and
// filters, QinQ translation and the adaptive-routing packet hash, as the
// bond, interface and port code call them.
#include <arpa/inet.h>

#include <algorithm>
#include <memory>

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/acl/hal_brx_acl_res.h"
#include "backend/brx/acl_apps/hal_brx_flx_iacl_ar.h"
#include "backend/brx/acl_apps/hal_brx_flx_iacl_evpn_mh.h"
#include "backend/brx/acl_apps/hal_brx_flx_iacl_qinq.h"
#include "backend/brx/port/hal_brx_ptp.h"
#include "tests/iacl/iacl_fixture.h"
#include "tests/support/captured.h"

namespace iacl_test {
namespace {

// Fixture shared by the tests below: helpers that build the records a caller would pass in, and
// helpers that read back what an application left behind. Each scenario brings its switch up
// inside isolated(), then adds and removes users and compares the driver's tables with the
// simulated chip. An ASSERT that fails in such a lambda leaves only that lambda, so the next case
// of a loop still runs.
class apps : public iacl_switch {
protected:
    // A bond member's interface record (only its key is read).
    std::unique_ptr<hal_brx_if_t> member(size_t port)
    {
        auto m = std::make_unique<hal_brx_if_t>();
        // The key has the same slots that qinq() fills with an outer and an inner tag; a bond
        // member leaves both tags 0, so type and port alone tell two members apart. make_unique
        // has already zeroed the rest of the record.
        m->hal_if.key = {HAL_IF_TYPE_PORT, hp(port), 0, 0, {}};
        return m;
    }
    // Builds one member of a bridge. Port and both tags together form its key, so the same port
    // with another tag pair is another member. A vni of 0 means the bridge has no VNI: the add
    // then makes the ingress and egress rules but no VNI marker, which tests use to keep the
    // number of rule writes and ACLs at two.
    static hal_brx_l2_qinq_user qinq(uint32_t hal_port, uint32_t outer, uint32_t inner, uint32_t vni,
                                     uint32_t bridge_vlan, uint16_t vfid)
    {
        hal_brx_l2_qinq_user u{};
        u.key = {HAL_IF_TYPE_PORT, hal_port, outer, inner, {}};
        u.vni = vni;
        u.bridge_vlan = bridge_vlan;
        u.vfid = vfid;
        return u;
    }
    // Returns the resource dump as text for an exact comparison, so the spaces before the newlines
    // count. The per-direction lines appear only when the total is not 0: without a VNI marker the
    // RIF ingress line still prints with 0, but with no ACL at all only the total line remains.
    std::string rsrc()
    {
        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx_dump_iacl_resource_count(handle_, out);
        return cap.text();
    }
    // True only when the application is both created and bound to its group. A false answer does
    // not say which half is absent, so tear-down checks look at the initialised flag directly
    // instead of negating this.
    bool live(hal_brx_flx_iacl_app app)
    {
        hal_brx_flx_iacl_entry *e = entry(app);
        return e && e->initialised && e->iacl_bound;
    }
};

// ---- EVPN multihoming ------------------------------------------------------

TEST_F(apps, BumMatchMembersShareTheMarker)
{
    // The flood setting decides where the traffic is selected. With 1 the marker rule picks out
    // multicast destinations and the match rule needs only port and mark; with 0 the marker is
    // broad and the match rule carries the extra key 21.
    for (int flood : {0, 1}) {
        SCOPED_TRACE(flood);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            // Set before the first add, because both rules are built under it. The same value is
            // handed to the removals further down, so a user is taken away under the setting it
            // was added with.
            hal_vxlan_flood_ctrl = flood;
            auto a = member(0), b = member(1);
            ASSERT_EQ(1, hal_brx_evpn_mh_bum_match_user_add(handle_, a.get()));
            ASSERT_TRUE(live(kBumMatch));
            ASSERT_TRUE(live(kNonDfMarker));
            EXPECT_EQ(1, rules_in(kNonDfMarker));
            const sdk_rule marker = rule_of(kNonDfMarker, 0);
            const sdk_rule match = rule_of(kBumMatch, 0);
            // The action word packs the mark in its low 16 bits and the mask above it. With token
            // 1, for example, the mark is 2048 + 1 = 0x801 and the word reads 0x0FFF0801.
            const uint32_t token = static_cast<uint32_t>(marker.actions.at(0).fields.raw[0] & 0xFFFF);
            EXPECT_EQ(2048u, token & 2048u) << "every mark carries the non-DF mark";
            EXPECT_EQ(0xFFFu, marker.actions[0].fields.raw[0] >> 16);
            // This equality is what ties the two applications together: the marker writes the mark
            // on the way in and the egress rule looks for it under key 1531. Were the values to
            // differ, marked packets would pass the match rule unnoticed.
            EXPECT_EQ(token, match.value(1531, 2));
            EXPECT_EQ(0xFFFu, match.mask(1531, 2));
            EXPECT_EQ(std::vector<uint32_t>{0}, match.action_types());
            EXPECT_EQ(ports()[0]->lid, match.value(1505, 4));
            if (flood == 1) {
                EXPECT_EQ(std::vector<uint32_t>({1515, 500, 1539}), marker.key_ids());
                EXPECT_EQ((uint64_t{0xE0000000} << 32) | 1u, marker.value(500, 8));
                EXPECT_EQ((uint64_t{0xF0000000} << 32) | 1u, marker.mask(500, 8));
                EXPECT_EQ(std::vector<uint32_t>({1505, 1531}), match.key_ids()) << "no BUM key (E)";
            } else {
                EXPECT_EQ(std::vector<uint32_t>{1539}, marker.key_ids());
                EXPECT_EQ(8u, marker.value(1539, 4));
                EXPECT_EQ(std::vector<uint32_t>({1505, 1531, 21}), match.key_ids()) << "BUM only (D)";
            }
            // The same member again changes nothing; a second one adds its rule only.
            EXPECT_EQ(1, hal_brx_evpn_mh_bum_match_user_add(handle_, a.get()));
            // The second member takes a share of the existing marker, so the marker region stays
            // at one rule while the match region grows to two, one for each port.
            ASSERT_EQ(1, hal_brx_evpn_mh_bum_match_user_add(handle_, b.get()));
            EXPECT_EQ(1, rules_in(kNonDfMarker));
            EXPECT_EQ(2, rules_in(kBumMatch));

            // Position in the call log before the removals. The adds also set groups in order to
            // bind, so searching the whole log would find kq_api_acl_group_set even if nothing had
            // been unbound.
            const auto before = calls().size();
            EXPECT_EQ(1, hal_brx_evpn_mh_bum_match_user_remove(handle_, a.get(), flood));
            EXPECT_TRUE(live(kNonDfMarker));
            // The marker lives as long as it has users. Removing the first member leaves it in
            // place for the second; this removal takes the last user, so both applications go and
            // the chip is back to the one key, region and ACL that the engine itself holds.
            EXPECT_EQ(1, hal_brx_evpn_mh_bum_match_user_remove(handle_, b.get(), flood));
            EXPECT_FALSE(entry(kBumMatch)->initialised);
            EXPECT_FALSE(entry(kNonDfMarker)->initialised);
            EXPECT_EQ(std::vector<uint32_t>({1u, 1u, 1u}), counts());
            EXPECT_TRUE(group_ids(HAL_BRX_ACL_DIR_EGRESS).empty());
            const auto names = call_names(before);
            EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "kq_api_acl_group_set")) << "unbound";
            // The value looked up is the whole mark, 2048 bit included, as the action carried it.
            // Finding nothing shows that the mark's record went along with the rule.
            EXPECT_EQ(nullptr, hal_brx_acl_mark_find(handle_, token));
            EXPECT_EQ(nullptr, data()->iacl.bum_match.ht);
            EXPECT_EQ(nullptr, data()->iacl.non_df_marker.users);
            // Removing what was never added succeeds.
            EXPECT_EQ(1, hal_brx_evpn_mh_bum_match_user_remove(handle_, a.get(), flood));
        });
    }
}

TEST_F(apps, EsPeerMembersShareTheSplitHorizonMarker)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        auto a = member(0), b = member(1);
        // The peer address is passed in network byte order, yet the rule is expected to hold
        // 0x0A000002 as a host value. On a little-endian host htonl yields 0x0200000A, so a
        // missing conversion in the driver would show up in the key comparison below.
        const uint32_t peer = htonl(0x0A000002);
        ASSERT_EQ(1, hal_brx_evpn_mh_es_peer_match_user_add(handle_, a.get(), &peer));
        ASSERT_EQ(1, hal_brx_evpn_mh_es_peer_match_user_add(handle_, b.get(), &peer));
        EXPECT_EQ(1, hal_brx_evpn_mh_es_peer_match_user_add(handle_, b.get(), &peer)) << "again: nothing new";
        // Both members name the same peer, and the marker depends on the peer, not on the port:
        // one marker rule serves both, while each member has its own egress rule.
        EXPECT_EQ(1, rules_in(kSphMarker));
        EXPECT_EQ(2, rules_in(kEsPeerMatch));
        const sdk_rule c = rule_of(kSphMarker, 0);
        EXPECT_EQ(std::vector<uint32_t>({1515, 501, 1539}), c.key_ids());
        EXPECT_EQ((uint64_t{0x0A000002} << 32) | 1u, c.value(501, 8));
        const uint32_t mark = c.actions.at(0).fields.raw[0] & 0xFFFF;
        EXPECT_EQ(2048u, mark & 2048u);
        // Rule 1 is the second member's. Checking its mark against the marker rule, and not rule
        // 0's, shows that the later member was given the shared mark and not one of its own.
        const sdk_rule f = rule_of(kEsPeerMatch, 1);
        EXPECT_EQ(std::vector<uint32_t>({1505, 1531}), f.key_ids()) << "all traffic without the BUM-only setting";
        EXPECT_EQ(mark, f.value(1531, 2));
        // The marker and group order: SPH marker on rif_ingress, ES-peer on egress.
        EXPECT_EQ(std::vector<uint32_t>{entry(kSphMarker)->data.acl_id}, group_ids(HAL_BRX_ACL_DIR_RIF_INGRESS));
        // Strips the 2048 bit to get back the token the allocator handed out: mark 2049 & 0x7FF is
        // token 1. It is taken here because the removals below delete the rule it was read from.
        const uint32_t token = mark & 0x7FF;

        EXPECT_EQ(1, hal_brx_evpn_mh_es_peer_match_user_remove(handle_, a.get(), &peer));
        EXPECT_EQ(1, rules_in(kSphMarker)) << "still used by the second member";
        EXPECT_EQ(1, hal_brx_evpn_mh_es_peer_match_user_remove(handle_, b.get(), &peer));
        EXPECT_FALSE(entry(kSphMarker)->initialised);
        EXPECT_FALSE(entry(kEsPeerMatch)->initialised);
        // The token went back: the next allocation may have it again.
        EXPECT_EQ(token, hal_brx_acl_user_token_alloc(handle_, token));
    });
}

TEST_F(apps, EsPeerMatchesBumOnlyWithTheSetting)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        // Switched on before the member is added, since the key list of its rule is chosen during
        // the add. The result has the extra key 21, as the BUM match rule has with flood control
        // 0.
        kestd_settings_set_evpn_mh_bum_sph_filter(1);
        auto a = member(0);
        const uint32_t peer = htonl(0x0A000002);
        ASSERT_EQ(1, hal_brx_evpn_mh_es_peer_match_user_add(handle_, a.get(), &peer));
        EXPECT_EQ(std::vector<uint32_t>({1505, 1531, 21}), rule_of(kEsPeerMatch, 0).key_ids());
    });
}

// An add that fails part way must give back everything it took: rules, ACLs, regions, keys, the
// user table and the token. The cases stop the add at different stages, and each then repeats the
// add to show that no leftover blocks it.
TEST_F(apps, FailedMarkerAddUndoesItsCall)
{
    struct Case {
        const char *name;
        const char *fault;
        uint32_t nth;
    };
    // Call 1 of the rule writes is the marker rule, 2 the member's match rule.
    for (const Case &c : {Case{"marker rule", "kq_api_acl_flex_rules_set", 1},
                          Case{"match rule", "kq_api_acl_flex_rules_set", 2},
                          Case{"match ACL", "kq_api_acl_set", 1}}) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            auto a = member(0);
            const auto before = counts();
            // Armed after the bring-up, so nth counts only the calls made by the add. The fault
            // hits that one call, which is why the retry below succeeds without clearing it.
            ASSERT_EQ(0, kq_sim_fault_set(c.fault, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth));
            EXPECT_EQ(0, hal_brx_evpn_mh_bum_match_user_add(handle_, a.get()));
            EXPECT_EQ(before, counts()) << "no ACL, region or key of the call stays";
            EXPECT_EQ(nullptr, data()->iacl.bum_match.ht);
            // Token 0 means that no marker is held. A stale number here would suggest to a later
            // add that a marker already exists.
            EXPECT_EQ(0u, data()->iacl.non_df_marker.ingr_repl.token);
            // Token 1 is free again: the marker's token went back.
            const uint32_t t = hal_brx_acl_user_token_alloc(handle_, 0xFFFFFFFF);
            EXPECT_EQ(1u, t);
            // The probe's own token has to go back too, or the retry would start with token 1
            // taken, a state the failed add did not leave.
            hal_brx_acl_user_token_free(handle_, t);
            EXPECT_EQ(1, hal_brx_evpn_mh_bum_match_user_add(handle_, a.get())) << "and a retry works";
        });
    }
}

TEST_F(apps, MarkerTokensCarryingTheMarkAreRefused)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        // Every token below 2048 taken: the next one would alias its mark.
        for (uint32_t t = 1; t < 2048; ++t) {
            // Each hint must come back unchanged, which shows that the token was free and is now
            // held. Token 2048 is left out of the loop because the non-DF reservation made at
            // start already holds it, so the next free one is 2049.
            ASSERT_EQ(t, hal_brx_acl_user_token_alloc(handle_, t));
        }
        auto a = member(0);
        // Token 2049 is 0x801, which already contains the 2048 bit. Adding that bit changes
        // nothing, so its mark would equal that of token 1 and two markers could not be told
        // apart. The add has to refuse such a token and also return it.
        EXPECT_EQ(0, hal_brx_evpn_mh_bum_match_user_add(handle_, a.get()));
        EXPECT_TRUE(logged("ERR failed to allocate marker for (ingr_rep) non-df marker"));
        EXPECT_EQ(2049u, hal_brx_acl_user_token_alloc(handle_, 0xFFFFFFFF)) << "2049 was given back";
    });
}

// ---- QinQ ------------------------------------------------------------------

TEST_F(apps, QinqMembersAndVniMarkers)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        const hal_brx_l2_qinq_user m1 = qinq(hp(0), 100, 200, 10100, 20, 5020);
        ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m1));
        ASSERT_TRUE(live(kQinqIngress));
        ASSERT_TRUE(live(kQinqEgress));
        const sdk_rule in = rule_of(kQinqIngress, 0);
        EXPECT_EQ(std::vector<uint32_t>({1506, 1504, 6, 1532, 20}), in.key_ids());
        EXPECT_EQ(std::vector<uint32_t>({22, 15, 7, 7, 7}), in.action_types());
        EXPECT_EQ(100u, in.value(6, 2));
        EXPECT_EQ(200u, in.value(20, 2));
        // The ingress rule turns the tag pair 100/200 on this port into the bridge: action 1
        // carries the vfid 5020 in its low 16 bits, and the last action carries the bridge VLAN
        // 20.
        EXPECT_EQ(5020u, in.actions[1].fields.raw[0] & 0xFFFF);
        EXPECT_EQ((std::vector<uint32_t>{0, 20}), (std::vector<uint32_t>{in.actions[4].fields.raw[0],
                                                                         in.actions[4].fields.raw[1]}));
        const sdk_rule out = rule_of(kQinqEgress, 0);
        EXPECT_EQ(std::vector<uint32_t>({1505, 1531}), out.key_ids());
        EXPECT_EQ(std::vector<uint32_t>({7, 7, 7}), out.action_types());
        // Tags are pushed from the inside out: 200 first, then 100 in front of it, so the frame
        // leaves with outer 100 and inner 200, just as it came in. Swapping the two actions would
        // swap the tags on the wire.
        EXPECT_EQ(200u, out.actions[1].fields.raw[1]) << "inner tag pushed first";
        EXPECT_EQ(100u, out.actions[2].fields.raw[1]);
        // The VNI marker {10100, 20}.
        ASSERT_TRUE(live(kQinqVni));
        // The marker maps VNI 10100 to bridge VLAN 20. It depends on that pair and not on a port,
        // which is why it is counted apart from the member rules and outlives them.
        const sdk_rule vni = rule_of(kQinqVni, 0);
        EXPECT_EQ(10100u, vni.value(1302, 4));
        EXPECT_EQ(20u, vni.actions.at(0).fields.raw[0] & 0xFFFF);
        EXPECT_EQ("\n Total internal ACLs used for QinQ: 3 \n  Ingress ACL count: 1 \n  Egress ACL count: 1 \n"
                  "  RIF Ingress ACL count: 1 \n",
                  rsrc());

        EXPECT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m1)) << "again: nothing new";
        // This member has no VNI, so only the two member applications grow and the marker keeps
        // its single rule.
        const hal_brx_l2_qinq_user m2 = qinq(hp(1), 101, 201, 0, 30, 5030);
        ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m2));
        EXPECT_EQ(2u, region_size(kQinqIngress));
        EXPECT_EQ(2u, region_size(kQinqEgress));

        EXPECT_EQ(1, hal_brx_l2_qinq_user_remove(handle_, &m1));
        EXPECT_EQ(1, hal_brx_l2_qinq_user_remove(handle_, &m2));
        EXPECT_FALSE(entry(kQinqIngress)->initialised);
        EXPECT_FALSE(entry(kQinqEgress)->initialised);
        EXPECT_TRUE(live(kQinqVni)) << "the marker stays until the VNI is unmapped";
        // Only the VNI and the bridge VLAN are filled in. The marker is found by these two alone,
        // so the zeroed member key does not matter.
        hal_brx_l2_qinq_user unmap{};
        unmap.vni = 10100;
        unmap.bridge_vlan = 20;
        EXPECT_EQ(1, hal_brx_l2_qinq_vni_marker_user_remove(handle_, &unmap));
        EXPECT_FALSE(entry(kQinqVni)->initialised);
        EXPECT_EQ("\n Total internal ACLs used for QinQ: 0 \n", rsrc());
        EXPECT_EQ(std::vector<uint32_t>({1u, 1u, 1u}), counts());
    });
}

// The last member's removal unbinds the two applications from their groups:
// a refused unbind keeps the application whole (still bound, as the chip
// keeps it in its group) and answers failure; the removal sent again takes
// both away.
TEST_F(apps, RefusedUnbindOfTheLastQinqMemberKeepsItsApplicationForTheRetry)
{
    // Asks the simulated chip, not the driver's record, whether a group still holds the ACL. Only
    // the first count entries of a group are in use, so the search stops there.
    auto grouped = [](uint32_t acl) {
        for (uint32_t g : kq_sim_object_ids("acl_group")) {
            const auto rec = kq_sim_object_record<kq_sim_acl_group_t>("acl_group", g);
            if (std::find(rec.acls, rec.acls + rec.count, acl) != rec.acls + rec.count)
                return true;
        }
        return false;
    };
    struct refusal {
        uint32_t nth;  // the ingress application's unbind, or the egress one's
        hal_brx_flx_iacl_app kept;
    };
    for (const refusal c : {refusal{1, kQinqIngress}, refusal{2, kQinqEgress}}) {
        SCOPED_TRACE(c.nth);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            const std::vector<uint32_t> before = counts();
            const hal_brx_l2_qinq_user m = qinq(hp(0), 100, 200, 0, 20, 5020);
            ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
            // Read while the application is known to be whole. The checks after the final removal
            // still need the id, when the entry can no longer be relied on for it.
            const uint32_t acl = entry(c.kept)->data.acl_id;
            ASSERT_EQ(kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth), 0);
            EXPECT_EQ(0, hal_brx_l2_qinq_user_remove(handle_, &m));
            EXPECT_TRUE(live(c.kept));
            EXPECT_TRUE(grouped(acl));
            EXPECT_TRUE(kq_sim_object_exists("acl", acl));
            // The ingress application is taken down first. If its unbind is refused, the removal
            // stops with both ACLs in the chip, hence 2; if the egress unbind is refused, the
            // ingress ACL has already gone, hence 1.
            EXPECT_EQ(before[2] + (c.nth == 1 ? 2u : 1u), counts()[2]);

            // Refused again, the removal sent again answers failure again.
            ASSERT_EQ(kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1), 0);
            EXPECT_EQ(0, hal_brx_l2_qinq_user_remove(handle_, &m));
            EXPECT_TRUE(live(c.kept));
            EXPECT_TRUE(grouped(acl));

            EXPECT_EQ(1, hal_brx_l2_qinq_user_remove(handle_, &m));
            EXPECT_FALSE(entry(kQinqIngress)->initialised);
            EXPECT_FALSE(entry(kQinqEgress)->initialised);
            EXPECT_FALSE(grouped(acl));
            EXPECT_EQ(before, counts());
            EXPECT_EQ(nullptr, data()->iacl.qinq_match.ht);
            EXPECT_EQ("\n Total internal ACLs used for QinQ: 0 \n", rsrc());

            // A member added while the refused removal is pending makes the
            // applications afresh.
            ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
            ASSERT_EQ(kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1), 0);
            EXPECT_EQ(0, hal_brx_l2_qinq_user_remove(handle_, &m));
            // The refused removal has left an application in the chip without a member. The add
            // must end with exactly one rule and both applications bound, not a second rule beside
            // an old one, and the removal after it must still bring the counts back to the start.
            ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
            EXPECT_TRUE(live(kQinqIngress));
            EXPECT_TRUE(live(kQinqEgress));
            EXPECT_EQ(1, rules_in(kQinqIngress));
            EXPECT_EQ(1, hal_brx_l2_qinq_user_remove(handle_, &m));
            EXPECT_EQ(before, counts());
        });
    }
}

// A member's removal deletes its ingress and egress rules; a delete the
// chip refuses keeps that rule the member's and answers failure, and the
// removal sent again deletes it, leaving the chip as a removal it took.
TEST_F(apps, ARefusedQinqRuleDeleteFailsTheRemovalAndItsRetryDeletesIt)
{
    for (uint32_t nth : {1u, 2u}) {  // the ingress rule's delete, the egress one's
        SCOPED_TRACE(nth);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            // A second member on another port keeps both applications in use. Without it the
            // removal of m would be the last one and would tear the applications down, a different
            // path from deleting single rules.
            const hal_brx_l2_qinq_user stays = qinq(hp(1), 100, 300, 0, 20, 5020);
            ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &stays));
            const hal_brx_l2_qinq_user m = qinq(hp(0), 100, 200, 0, 20, 5020);
            // What a removal the chip takes leaves.
            ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
            ASSERT_EQ(1, hal_brx_l2_qinq_user_remove(handle_, &m));
            // The reference is taken after a full add and remove, not before the add, so any
            // lasting effect of an accepted round is part of it and the retried removal is
            // compared like with like.
            const std::vector<std::string> picture = kq_sim_picture();
            ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
            ASSERT_EQ(2, rules_in(kQinqIngress));
            ASSERT_EQ(2, rules_in(kQinqEgress));
            ASSERT_EQ(kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth), 0);
            EXPECT_EQ(0, hal_brx_l2_qinq_user_remove(handle_, &m));
            // Shows that the refused call was really reached. Without this check, a removal that
            // failed for another reason would pass as well.
            EXPECT_EQ(0, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, hal_brx_l2_qinq_user_remove(handle_, &m)) << "sent again";
            EXPECT_EQ(1, rules_in(kQinqIngress));
            EXPECT_EQ(1, rules_in(kQinqEgress));
            EXPECT_EQ(picture, kq_sim_picture());
        });
    }
}

// The last member's removal frees the QinQ table and destroys the
// applications; an ACL the chip will not destroy is kept and the removal
// answers failure.  Sent again with the table already gone, the removal
// destroys what is kept: refused again it answers failure again, and it
// answers success once the chip took the destroy.
TEST_F(apps, RefusedAclDestroyOfTheLastQinqMemberFailsEachRemovalUntilItGoes)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        const std::vector<uint32_t> before = counts();
        const size_t acls = kq_sim_object_count("acl");
        const hal_brx_l2_qinq_user m = qinq(hp(0), 100, 200, 0, 20, 5020);
        ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
        ASSERT_EQ(acls + 2, kq_sim_object_count("acl"));
        // Unlike the one-off faults elsewhere, this refuses every kq_api_acl_set until it is
        // cleared, so both the ingress and the egress ACL stay in the chip through the two
        // removals below.
        ASSERT_EQ(kq_sim_fault_set("kq_api_acl_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), 0);
        EXPECT_EQ(0, hal_brx_l2_qinq_user_remove(handle_, &m));
        EXPECT_EQ(nullptr, data()->iacl.qinq_match.ht) << "the table went with its last member";
        EXPECT_EQ(acls + 2, kq_sim_object_count("acl"));

        // The member can no longer be found, and removing an unknown member normally answers 1.
        // Here it has to answer 0, because success would tell the caller to stop retrying while
        // two ACLs are still in the chip.
        EXPECT_EQ(0, hal_brx_l2_qinq_user_remove(handle_, &m)) << "refused again";
        EXPECT_EQ(acls + 2, kq_sim_object_count("acl"));
        kq_sim_fault_clear(nullptr);

        EXPECT_EQ(1, hal_brx_l2_qinq_user_remove(handle_, &m));
        EXPECT_EQ(acls, kq_sim_object_count("acl"));
        EXPECT_EQ(before, counts());
    });
}

// A member whose interface does not resolve gets no rule: left without its
// port key, its ingress rule would translate that tag pair on every port and
// its egress rule re-tag on every port, other members' too.
TEST_F(apps, QinqMemberWhosePortDoesNotResolveIsRefused)
{
    struct Case {
        const char *name;
        hal_if_key key;
        bool first; // the refused member is the first of the bridge
    };
    const Case cases[] = {
        {"port without an SDK port, beside a member", {HAL_IF_TYPE_PORT, 4000, 101, 201, {}}, false},
        {"bond the backend does not know, beside a member", {HAL_IF_TYPE_BOND, 77, 101, 201, {}}, false},
        {"port without an SDK port, as the first member", {HAL_IF_TYPE_PORT, 4000, 101, 201, {}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            const hal_brx_l2_qinq_user m1 = qinq(hp(0), 100, 200, 0, 20, 5020);
            if (!c.first) {
                ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m1));
            }
            const std::vector<uint32_t> before = counts();
            // The arguments for port and tags are only placeholders. The whole key is replaced on
            // the next line, since the helper can build port keys but not bond keys.
            hal_brx_l2_qinq_user bad = qinq(0, 0, 0, 0, 30, 5030);
            bad.key = c.key;
            EXPECT_EQ(0, hal_brx_l2_qinq_user_add(handle_, &bad));
            EXPECT_TRUE(logged("ERR failed to add l2 qinq ingress rule"));
            EXPECT_EQ(before, counts()) << "no key, region or ACL of the refused member";
            if (c.first) {
                EXPECT_EQ(nullptr, data()->iacl.qinq_match.ht);
                // Leaves only the lambda of this case. The checks below need the first member's
                // rules, and here there is no such member.
                return;
            }
            // The refused member must not disturb its neighbour: each application still has one
            // rule, and that rule still names the first member's port.
            EXPECT_EQ(1, rules_in(kQinqIngress));
            EXPECT_EQ(1, rules_in(kQinqEgress));
            EXPECT_EQ(ports()[0]->lid, rule_of(kQinqIngress, 0).value(1506, 4)) << "the first member's rules stay";
            EXPECT_EQ(ports()[0]->lid, rule_of(kQinqEgress, 0).value(1505, 4));
            EXPECT_EQ("\n Total internal ACLs used for QinQ: 2 \n  Ingress ACL count: 1 \n  Egress ACL count: 1 \n"
                      "  RIF Ingress ACL count: 0 \n",
                      rsrc());
        });
    }
}

// A refused member of a bridge mapped to a VNI: its VNI marker is made
// first and stays, as it stays when a member goes. It belongs to the VNI
// mapping: a retry of the member shares it, and the unmapping takes it and
// its application away, leaving nothing in the chip.
TEST_F(apps, ARefusedQinqMemberLeavesItsMarkerToTheVniMapping)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        const std::vector<uint32_t> before = counts();
        // The port does not resolve, but the VNI is set, so the marker for 10100 and VLAN 20 is
        // already made when the ingress rule fails.
        hal_brx_l2_qinq_user bad = qinq(0, 0, 0, 10100, 20, 5020);
        bad.key = {HAL_IF_TYPE_PORT, 4000, 100, 200, {}};
        EXPECT_EQ(0, hal_brx_l2_qinq_user_add(handle_, &bad));
        EXPECT_TRUE(logged("ERR failed to add l2 qinq ingress rule"));
        EXPECT_EQ(nullptr, data()->iacl.qinq_match.ht) << "no member";
        ASSERT_TRUE(live(kQinqVni));
        EXPECT_EQ(1, rules_in(kQinqVni));

        const hal_brx_l2_qinq_user good = qinq(hp(0), 100, 200, 10100, 20, 5020);
        // Has the same VNI and VLAN as the refused member, so it must find the marker left behind.
        // A second marker rule would survive the single unmapping below and the counts would not
        // return to their start.
        ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &good));
        EXPECT_EQ(1, rules_in(kQinqVni)) << "the retry shares the marker";
        EXPECT_EQ(1, hal_brx_l2_qinq_user_remove(handle_, &good));
        hal_brx_l2_qinq_user unmap{};
        unmap.vni = 10100;
        unmap.bridge_vlan = 20;
        EXPECT_EQ(1, hal_brx_l2_qinq_vni_marker_user_remove(handle_, &unmap));
        EXPECT_FALSE(entry(kQinqVni)->initialised);
        EXPECT_EQ(before, counts());
        EXPECT_EQ("\n Total internal ACLs used for QinQ: 0 \n", rsrc());
    });
}

// The debug line of a member added again needs the ACL debug class and its
// verbose bit together.
TEST_F(apps, QinqMemberAgainIsLoggedWithBothAclDebugBits)
{
    struct Case {
        uint64_t bits;
        bool logs;
    };
    for (const Case &c : {Case{HAL_BRX_LOG_ACL | HAL_BRX_LOG_ACL_VERBOSE, true}, Case{HAL_BRX_LOG_ACL_VERBOSE, false},
                          Case{HAL_BRX_LOG_ACL, false}}) {
        SCOPED_TRACE(c.bits);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            const hal_brx_l2_qinq_user m = qinq(hp(0), 100, 200, 0, 20, 5020);
            ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
            // Both bits are cleared before the case's own are set, so a bit left on by the
            // bring-up cannot decide the result; other log classes keep their state. This happens
            // after the first add, so only the repeated add runs under the chosen bits.
            hal_brx_logging = (hal_brx_logging & ~(HAL_BRX_LOG_ACL | HAL_BRX_LOG_ACL_VERBOSE)) | c.bits;
            EXPECT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
            EXPECT_EQ(c.logs, logged("qinq user entry already exist"));
        });
    }
}

TEST_F(apps, QinqVniMappingNeedsAMemberOfTheVlan)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        hal_brx_l2_qinq_user map{};
        map.vni = 10200;
        map.bridge_vlan = 30;
        // Having no member on VLAN 30 is not an error: the call answers 1 and makes nothing, since
        // a marker without a member would serve no one.
        EXPECT_EQ(1, hal_brx_l2_qinq_vni_check_and_add(handle_, &map));
        EXPECT_EQ(nullptr, data()->iacl.qinq_vni.ht) << "no member: no marker";
        // Added with VNI 0, so the member makes no marker itself. The one entry counted at the end
        // can only come from the mapping call that follows.
        const hal_brx_l2_qinq_user m = qinq(hp(0), 100, 200, 0, 30, 5030);
        ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
        EXPECT_EQ(1, hal_brx_l2_qinq_vni_check_and_add(handle_, &map));
        EXPECT_EQ(1, hash_table_count(data()->iacl.qinq_vni.ht));
    });
}

TEST_F(apps, QinqFailedCreationIsRetried)
{
    struct Case {
        const char *name;
        const char *fault;
        uint32_t nth;
    };
    for (const Case &c : {Case{"ingress ACL", "kq_api_acl_set", 1}, Case{"egress ACL", "kq_api_acl_set", 2},
                          Case{"egress rule", "kq_api_acl_flex_rules_set", 2}}) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            const hal_brx_l2_qinq_user m = qinq(hp(0), 100, 200, 0, 20, 5020);
            ASSERT_EQ(0, kq_sim_fault_set(c.fault, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth));
            EXPECT_EQ(0, hal_brx_l2_qinq_user_add(handle_, &m));
            // The comparison asks only whether the count is above zero, so a region that does not
            // exist passes just as an empty one does.
            EXPECT_EQ(0, rules_in(kQinqIngress) > 0 ? 1 : 0) << "no rule of the failed member stays";
            ASSERT_EQ(1, hal_brx_l2_qinq_user_add(handle_, &m));
            EXPECT_EQ(1, rules_in(kQinqIngress));
            EXPECT_EQ(1, rules_in(kQinqEgress));
        });
    }
}

// A first member or marker whose rule the chip refuses leaves no ACL of it
// bound, no key, region or binding in the chip and nothing counted, and the
// same add made again builds everything afresh.
TEST_F(apps, QinqFailedFirstRuleLeavesNothing)
{
    struct Case {
        const char *name;
        uint32_t nth;  // the refused kq_api_acl_flex_rules_set
        bool marker;   // the VNI marker alone, as a VNI mapping adds it
    };
    for (const Case &c : {Case{"member's ingress rule", 1, false}, Case{"member's egress rule", 2, false},
                          Case{"marker's rule", 1, true}}) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            // The member cases leave the VNI at 0. With a VNI the marker rule would be written
            // first, and writes 1 and 2 would no longer be the ingress and the egress rule.
            const hal_brx_l2_qinq_user m = qinq(hp(0), 100, 200, c.marker ? 10100 : 0, 20, 5020);
            auto add = [&] {
                return c.marker ? hal_brx_l2_qinq_vni_marker_user_add(handle_, &m)
                                : hal_brx_l2_qinq_user_add(handle_, &m);
            };
            const std::vector<uint32_t> before = counts();
            // Bindings are counted separately because counts() covers only keys, regions and ACLs;
            // a binding left behind would otherwise go unnoticed.
            const uint32_t bindings = kq_sim_object_count("acl_binding");
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, c.nth));
            EXPECT_EQ(0, add());
            EXPECT_EQ(before, counts()) << "no key, region or ACL of the failed add";
            EXPECT_EQ(bindings, kq_sim_object_count("acl_binding"));
            for (hal_brx_flx_iacl_app app : {kQinqIngress, kQinqEgress, kQinqVni})
                EXPECT_FALSE(entry(app)->initialised || entry(app)->iacl_bound) << app.app_type;
            EXPECT_EQ(nullptr, data()->iacl.qinq_match.ht);
            EXPECT_EQ(nullptr, data()->iacl.qinq_vni.ht);
            EXPECT_EQ("\n Total internal ACLs used for QinQ: 0 \n", rsrc());

            ASSERT_EQ(1, add()) << "made again from nothing";
            EXPECT_EQ(1, rules_in(c.marker ? kQinqVni : kQinqIngress));
        });
    }
}

TEST_F(apps, WithoutAclModuleData)
{
    isolated([&] {
        // Registers a module list without the ACL module, so every entry point below has to cope
        // with finding no ACL data. The answers differ by call and callers see them: member adds
        // answer 0, removals answer 1 because nothing is there to remove, and the two VNI calls
        // answer 1 and 0.
        modules({{"PTP", HAL_BRX_MODULE_PTP, nullptr, hal_brx_ptp_platform_module_ops_set}});
        const hal_brx_l2_qinq_user m = qinq(0, 100, 200, 10100, 20, 5020);
        EXPECT_EQ(0, hal_brx_l2_qinq_user_add(backend(), &m));
        EXPECT_EQ(1, hal_brx_l2_qinq_user_remove(backend(), &m));
        EXPECT_EQ(1, hal_brx_l2_qinq_vni_marker_user_add(backend(), &m));
        EXPECT_EQ(0, hal_brx_l2_qinq_vni_check_and_add(backend(), &m));
        uint8_t cls = 1;
        EXPECT_EQ(0, hal_brx_flx_acl_ar_packet_hash_add(backend(), &cls));
        EXPECT_TRUE(logged("ERR invalid iacl entry"));
        auto a = std::make_unique<hal_brx_if_t>();
        EXPECT_EQ(0, hal_brx_evpn_mh_bum_match_user_add(backend(), a.get()));
        EXPECT_EQ(1, hal_brx_evpn_mh_bum_match_user_remove(backend(), a.get(), 0));
    });
}

// ---- adaptive routing --------------------------------------------------------

TEST_F(apps, ArPacketHashOnChipsWithAr)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane4"));
        uint8_t cls = 1;
        ASSERT_EQ(1, hal_brx_flx_acl_ar_packet_hash_add(handle_, &cls));
        EXPECT_TRUE(logged("AR-packet-hash internal-ACL created"));
        ASSERT_TRUE(live(kArHash));
        EXPECT_EQ(std::vector<uint32_t>{entry(kArHash)->data.acl_id}, group_ids(HAL_BRX_ACL_DIR_INGRESS));
        const sdk_rule r = rule_of(kArHash, 0);
        EXPECT_EQ(std::vector<uint32_t>{1586}, r.key_ids());
        EXPECT_EQ(1u, r.value(1586, 1));
        ASSERT_EQ(std::vector<uint32_t>{52}, r.action_types());
        EXPECT_EQ(3u, r.actions[0].fields.raw[0]);
        EXPECT_EQ(1u, r.actions[0].fields.raw[1]);
        // The repeated add must return before reaching the SDK at all. An equal call count is
        // stricter than an equal rule count, which rewriting the same rule would also satisfy.
        const size_t from = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx_flx_acl_ar_packet_hash_add(handle_, &cls)) << "the rule is there";
        EXPECT_EQ(from, kq_sim_call_count());

        EXPECT_EQ(1, hal_brx_flx_acl_ar_packet_hash_remove(handle_));
        EXPECT_TRUE(logged("AR-packet-hash internal-ACL removed"));
        EXPECT_FALSE(entry(kArHash)->initialised);
        EXPECT_EQ(std::vector<uint32_t>({1u, 1u, 1u}), counts());
    });
}

TEST_F(apps, ArPacketHashWhereTheChipHasNone)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        uint8_t cls = 1;
        const auto before = counts();
        // This chip registers no adaptive-routing application, so the add has no entry to build on
        // and fails before anything is created.
        EXPECT_EQ(0, hal_brx_flx_acl_ar_packet_hash_add(handle_, &cls));
        EXPECT_EQ(before, counts());
        EXPECT_FALSE(logged("AR-packet-hash internal-ACL created"));
    });
}

TEST_F(apps, ArRuleFailureKeepsTheBoundAcl)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane4"));
        uint8_t cls = 1;
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_flx_acl_ar_packet_hash_add(handle_, &cls));
        EXPECT_TRUE(logged("ERR failed to add AR-packet-hash internal-ACL rule"));
        // This differs from QinQ, where a refused first rule takes the applications down again:
        // here the ACL stays created and bound, and valid stays 0 to record that it has no rule.
        EXPECT_TRUE(live(kArHash));
        EXPECT_EQ(0, data()->iacl.ar_packet_hash.valid);
        // The removal must not depend on valid. If it returned early for a missing rule, the bound
        // ACL would stay in the chip.
        EXPECT_EQ(1, hal_brx_flx_acl_ar_packet_hash_remove(handle_));
        EXPECT_FALSE(entry(kArHash)->initialised);
    });
}

} // namespace
} // namespace iacl_test
