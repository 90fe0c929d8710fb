// EVPN multihoming filters on the member ports of Ethernet-segment bonds,
// built from four internal ACLs in pairs: markers on the ingress router
// interfaces stamp a user token on packets from the VXLAN overlay (the
// non-DF marker on every decapsulated or underlay-multicast packet, the
// split-horizon marker on packets from one ES peer), and matches on egress
// drop stamped packets leaving a member (the BUM match for a non-DF member,
// the ES-peer match for a member and peer).  Every token written or matched
// carries the non-DF mark (2048) and is compared on all 12 bits.  Each ACL
// lives while its table has users.
#include "hal_brx_flx_iacl.h"
#include "hal_brx_flx_iacl_evpn_mh.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <hal_if.h>
#include <hal_route.h>
#include <hash_table.h>

#include "acl/hal_brx_acl_leftover.h"
#include "acl/hal_brx_acl_res.h"
#include "interface/hal_brx_if.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

namespace {

using hal_brx::iacl::app_create;
using hal_brx::iacl::app_destroy;
using hal_brx::iacl::app_mdata;
using hal_brx::iacl::app_texts;
using hal_brx::iacl::rule_add;
using hal_brx::iacl::rule_delete;

// All four applications share this owner, so their registry keys differ only in app type and bind
// kind. The two markers bind to all ingress router interfaces and the two matches to all egress.
constexpr uint32_t kOwner = HAL_BRX_ACL_OWNER_IACL_PROLOGUE;
// Each region starts with room for one rule and, with the grow flag, gains one more whenever it is
// full. The split-horizon marker needs a rule per peer, the BUM match one per member, and the
// ES-peer match one per member and peer, so a fixed size would run out.
constexpr hal_brx_flx_iacl_init_setup kNonDf{
    {HAL_BRX_FLX_IACL_APP_EVPN_MH_NON_DF, kOwner, HAL_BRX_FLX_IACL_BIND_INGRESS_RIF_ALL}, HAL_BRX_FLX_IACL_F_GROW, 1};
constexpr hal_brx_flx_iacl_init_setup kSph{
    {HAL_BRX_FLX_IACL_APP_EVPN_MH_SPH, kOwner, HAL_BRX_FLX_IACL_BIND_INGRESS_RIF_ALL}, HAL_BRX_FLX_IACL_F_GROW, 1};
// Same app type as kNonDf, and kEsPeer likewise repeats that of kSph: the bind kind alone tells
// marker from match in the registry. Passing the wrong one of a pair to rule_add or rule_delete
// would address the other half's ACL.
constexpr hal_brx_flx_iacl_init_setup kBum{
    {HAL_BRX_FLX_IACL_APP_EVPN_MH_NON_DF, kOwner, HAL_BRX_FLX_IACL_BIND_EGRESS_ALL}, HAL_BRX_FLX_IACL_F_GROW, 1};
constexpr hal_brx_flx_iacl_init_setup kEsPeer{
    {HAL_BRX_FLX_IACL_APP_EVPN_MH_SPH, kOwner, HAL_BRX_FLX_IACL_BIND_EGRESS_ALL}, HAL_BRX_FLX_IACL_F_GROW, 1};
constexpr uint32_t kBuckets = 16;
constexpr uint32_t kNveVxlan = 8;
// Covers the whole 12-bit token, for writing and for matching. A marker thus replaces every token
// bit, and a match on 0x805 does not hit a packet stamped 0x806.
constexpr uint32_t kTokenMask = 0xFFF;
constexpr uint32_t kAnyToken = 0xFFFFFFFF;
// The one value of hal_vxlan_flood_ctrl, and of the mode arguments below, that selects the
// multicast rules. Any other value is handled as ingress replication.
constexpr int kUnderlayMulticast = 1;

constexpr app_texts kNonDfTexts{"ERR failed to bind non-df marker acl", "ERR failed to unbind non-df marker iacl",
                                "ERR failed to deinit non-df marker iacl"};
constexpr app_texts kSphTexts{"ERR failed to bind sph-marker acl", "ERR failed to unbind sph-marker iacl",
                              "ERR failed to deinit sph-marker iacl"};
constexpr app_texts kBumTexts{"ERR failed to bind bum-match acl", "ERR failed to unbind bum match iacl",
                              "ERR failed to deinit bum-match iacl"};
constexpr app_texts kEsPeerTexts{"ERR failed to bind es-peer-match acl", "ERR failed to unbind es-peer-match iacl",
                                 "ERR failed to deinit es-peer-match iacl"};

// Texts of a member's key and of a peer, for messages.
struct member_text {
    // The text lives inside the object, so the pointer from str() is good only as long as the
    // object is. A temporary used within one log call is fine; keeping its pointer beyond that
    // statement is not.
    char buf[256];
    explicit member_text(const hal_brx_if *m) { hal_brx_if_key_to_str(&m->hal_if.key, buf, sizeof buf); }
    const char *str() const { return buf; }
};
struct peer_text {
    // Sized exactly for the longest dotted quad: 15 characters plus the terminating zero.
    char buf[16];
    explicit peer_text(uint32_t peer) { hal_ipv4_to_string(peer, buf); }
    const char *str() const { return buf; }
};

// A marker's own token: tokens from 2048 on already carry the non-DF mark,
// so their mark would be that of the token 2048 below; they are refused.
uint32_t marker_token(hal_brx_backend *backend, uint32_t non_df_mark)
{
    const uint32_t token = hal_brx_acl_user_token_alloc(backend, kAnyToken);
    // With the mark 2048, token 5 gives 5 | 2048 = 2053 (0x805), and token 2053 would give 2053 as
    // well, so two markers would stamp the same value. Returning 0 serves both this refusal and a
    // failed allocation; callers treat 0 as no token.
    if (token && (token & non_df_mark)) {
        hal_brx_acl_user_token_free(backend, token);
        return 0;
    }
    return token;
}

// The part common to all marker rules: match VXLAN tunnel packets and write the mark over the
// whole token. As it stands this is the ingress-replication marker; the multicast and
// split-horizon markers narrow it with an address key of their own.
hal_brx_flx_iacl_rule_setup marker_setup(uint32_t mark)
{
    hal_brx_flx_iacl_rule_setup s{};
    // No rule exists yet; rule_add writes the real id into the description, which is why callers
    // store their copy only after the add.
    s.rule_id = HAL_BRX_FLX_IACL_RULE_NONE;
    s.key.key_flags = HAL_BRX_FLX_IACL_KEY_TUNNEL_TYPE;
    s.key.tunnel_type = kNveVxlan;
    s.action.action_flags = HAL_BRX_FLX_IACL_ACT_USER_TOKEN;
    s.action.user_token = static_cast<uint16_t>(mark);
    s.action.user_token_mask = kTokenMask;
    return s;
}

// Builds a drop rule for packets that leave through this member and carry exactly this mark. With
// bum set the rule is narrowed to BUM packets, so stamped known unicast still goes out; without it
// every stamped packet is dropped.
hal_brx_flx_iacl_rule_setup match_setup(const hal_if_key &member, uint32_t mark, bool bum)
{
    hal_brx_flx_iacl_rule_setup s{};
    s.rule_id = HAL_BRX_FLX_IACL_RULE_NONE;
    s.key.key_flags = HAL_BRX_FLX_IACL_KEY_OIF | HAL_BRX_FLX_IACL_KEY_USER_TOKEN;
    // The member is matched as a port, not as its bond: the filter applies to each member link
    // separately, hence one rule per member in both match tables.
    s.key.oif = {HAL_BRX_FLX_IACL_IF_EGRESS_PORT, member};
    s.key.user_token = static_cast<uint16_t>(mark);
    s.key.user_token_mask = kTokenMask;
    if (bum) {
        s.key.key_flags |= HAL_BRX_FLX_IACL_KEY_BUM;
        s.key.bum = 1;
    }
    s.action.action_flags = HAL_BRX_FLX_IACL_ACT_DROP;
    return s;
}

// ---- non-DF marker rules A (ingress replication) and B (underlay multicast) ----

HAL_BRX_NODISCARD bool non_df_marker_rule_add(hal_brx_backend *backend, hal_brx_evpn_mh_non_df_marker &nd, bool ul_mcast)
{
    // Only the slot of the current flood mode is filled. It is written at the very end, after the
    // chip took the rule, so a failure leaves the slot as it was and needs no undoing beyond
    // freeing the token.
    hal_brx_evpn_mh_marker_rule &r = ul_mcast ? nd.ul_mcast : nd.ingr_repl;
    const uint32_t token = marker_token(backend, nd.non_df_mark);
    if (!token) {
        HAL_BRX_TRACE(tp_acl, err, ul_mcast ? "ERR failed to allocate marker for (ul_mcast) non-df marker"
                                            : "ERR failed to allocate marker for (ingr_rep) non-df marker");
        return false;
    }
    // Token 5 becomes 5 | 2048 = 0x805. The bare token is kept next to the mark because the
    // allocator must get back the value it handed out, not the combined one.
    const uint32_t mark = token | nd.non_df_mark;
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "non-df mark 0x%x", mark);
    hal_brx_flx_iacl_rule_setup acl_rule = marker_setup(mark);
    if (ul_mcast) {
        const uint32_t group = htonl(0xE0000000u), mask = htonl(0xF0000000u);
        acl_rule.key.key_flags |= HAL_BRX_FLX_IACL_KEY_L3 | HAL_BRX_FLX_IACL_KEY_DIP;
        acl_rule.key.family = HAL_AF_INET;
        std::memcpy(acl_rule.key.dip, &group, 4);
        std::memcpy(acl_rule.key.dip_mask, &mask, 4);
    }
    if (!rule_add(backend, kNonDf.app, acl_rule)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to add non-df marker rule");
        hal_brx_acl_user_token_free(backend, token);
        return false;
    }
    r.token = token;
    r.mark = mark;
    // Copied after rule_add so that it includes the rule id written back; marker_rule_remove hands
    // this very record to rule_delete.
    r.acl_rule = acl_rule;
    r.valid = 1;
    return true;
}

HAL_BRX_NODISCARD bool marker_rule_remove(hal_brx_backend *backend, hal_brx_evpn_mh_marker_rule &r)
{
    // A slot without a rule counts as removed, so this may follow a failed add or a removal that
    // has already been done.
    if (!r.valid)
        return true;
    const bool ok = rule_delete(backend, kNonDf.app, r.acl_rule);
    if (!ok)
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to delete non-df marker rule");
    hal_brx_acl_user_token_free(backend, r.token);
    // This zeroes the mark too, and a zero mark is how bum_match_rule_add recognises that no
    // marker rule of that mode is in place.
    r = {};
    return ok;
}

// ---- SPH marker rule C ------------------------------------------------------------

HAL_BRX_NODISCARD bool sph_marker_rule_add(hal_brx_backend *backend, const hal_brx_evpn_mh_non_df_marker &nd,
                         hal_brx_evpn_mh_sph_marker_entry &e)
{
    // Each peer gets a token of its own, drawn from the same allocator as the non-DF markers, so
    // the marks of two peers, or of a peer and a non-DF marker, never coincide while both are
    // held.
    const uint32_t token = marker_token(backend, nd.non_df_mark);
    if (!token) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to allocate marker for sph marker");
        return false;
    }
    const uint32_t mark = token | nd.non_df_mark;
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "sph-mark 0x%x 0x%x|0x%x", static_cast<uint16_t>(mark),
                     nd.non_df_mark, token);
    hal_brx_flx_iacl_rule_setup acl_rule = marker_setup(mark);
    // All ones restricts the rule to the single peer address; the value reads the same in either
    // byte order, so it needs no htonl. The peer is already in network byte order and is copied as
    // it is.
    const uint32_t host_mask = 0xFFFFFFFFu;
    acl_rule.key.key_flags |= HAL_BRX_FLX_IACL_KEY_L3 | HAL_BRX_FLX_IACL_KEY_SIP;
    acl_rule.key.family = HAL_AF_INET;
    std::memcpy(acl_rule.key.sip, &e.peer, 4);
    std::memcpy(acl_rule.key.sip_mask, &host_mask, 4);
    if (!rule_add(backend, kSph.app, acl_rule)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to add sph marker rule");
        hal_brx_acl_user_token_free(backend, token);
        return false;
    }
    // The entry keeps only the token. es_peer_match_rule_add combines it with the non-DF mark
    // again, so both places must build the mark the same way or the match would never hit.
    e.token = token;
    e.acl_rule = acl_rule;
    e.valid = 1;
    return true;
}

// A rule the chip refuses to delete stays its entry's, token and all: the
// removal answers failure, and sent again deletes it.
HAL_BRX_NODISCARD bool sph_marker_rule_remove(hal_brx_backend *backend, hal_brx_evpn_mh_sph_marker_entry &e)
{
    if (!e.valid)
        return true;
    if (!rule_delete(backend, kSph.app, e.acl_rule)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to delete sph marker rule");
        return false;
    }
    // The token goes back only once the rule is gone. Freed earlier, it could be given to another
    // marker while this rule still stamps packets with it, and the matches could no longer tell
    // the two apart.
    hal_brx_acl_user_token_free(backend, e.token);
    e.token = 0;
    e.valid = 0;
    e.acl_rule = {};
    return true;
}

// ---- match rules D, E (BUM match) and F (ES-peer match) ------------------------

HAL_BRX_NODISCARD bool bum_match_rule_add(hal_brx_backend *backend, const hal_brx_evpn_mh_non_df_marker &nd,
                        hal_brx_evpn_mh_bum_match_entry &e, bool ul_mcast)
{
    // The marker rule of the same mode must be in place first, since its mark is what this rule
    // looks for; hal_brx_evpn_mh_bum_match_user_add sees to that order. A mark that was set cannot
    // be 0, because token 0 is refused.
    const uint32_t mark = ul_mcast ? nd.ul_mcast.mark : nd.ingr_repl.mark;
    if (!mark) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid non-df mark/mask");
        return false;
    }
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "bum-match mark 0x%x/0x%x", mark, kTokenMask);
    // The multicast marker stamps only packets sent to a multicast group, so its match needs no
    // further key. The ingress-replication marker stamps every VXLAN packet, known unicast
    // included, so there the match itself has to select BUM.
    hal_brx_flx_iacl_rule_setup acl_rule = match_setup(e.key, mark, !ul_mcast);
    if (!rule_add(backend, kBum.app, acl_rule)) {
        HAL_BRX_TRACE(tp_acl, err, ul_mcast ? "ERR failed to add/update bum match rule for ul_mcast"
                                            : "ERR failed to add/update bum match rule");
        return false;
    }
    (ul_mcast ? e.ul_mcast : e.ingr_repl) = acl_rule;
    (ul_mcast ? e.ul_mcast_valid : e.ingr_repl_valid) = 1;
    return true;
}

HAL_BRX_NODISCARD bool bum_match_rule_remove(hal_brx_backend *backend, hal_brx_evpn_mh_bum_match_entry &e, bool ul_mcast)
{
    // The two modes have separate slots in an entry, and only the one asked for is touched. A
    // refused delete leaves both the flag and the rule record in place, so the same call can be
    // repeated.
    uint8_t &valid = ul_mcast ? e.ul_mcast_valid : e.ingr_repl_valid;
    hal_brx_flx_iacl_rule_setup &acl_rule = ul_mcast ? e.ul_mcast : e.ingr_repl;
    if (!valid)
        return true;
    if (!rule_delete(backend, kBum.app, acl_rule)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to delete bum match rule");
        return false;
    }
    valid = 0;
    acl_rule = {};
    return true;
}

HAL_BRX_NODISCARD bool es_peer_match_rule_add(hal_brx_backend *backend, hal_brx_flx_iacl_mdata &m,
                            hal_brx_evpn_mh_es_peer_match_entry &e)
{
    void *found = nullptr;
    // The peer's marker entry has to exist before the match can be built, because its token is
    // known only there. The lookup key is the 4 raw bytes of the address.
    if (!m.sph_marker.ht || !hash_table_find(m.sph_marker.ht, &e.key.peer, sizeof e.key.peer, &found)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to find the sph marker %s", peer_text(e.key.peer).str());
        return false;
    }
    const uint32_t mark = static_cast<hal_brx_evpn_mh_sph_marker_entry *>(found)->token | m.non_df_marker.non_df_mark;
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "es_peer mark 0x%x/0x%x", mark, kTokenMask);
    // With the BUM split-horizon filter enabled only BUM traffic from the peer is dropped on this
    // member; otherwise everything from the peer is. The setting is read once, when the rule is
    // built, so a later change does not reach rules already written.
    hal_brx_flx_iacl_rule_setup acl_rule =
        match_setup(e.key.key, mark, hal_evpn_multihoming_bum_sph_filter_enabled() != 0);
    if (!rule_add(backend, kEsPeer.app, acl_rule)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to add all traffic match rule");
        return false;
    }
    e.acl_rule = acl_rule;
    e.valid = 1;
    return true;
}

HAL_BRX_NODISCARD bool es_peer_match_rule_remove(hal_brx_backend *backend, hal_brx_evpn_mh_es_peer_match_entry &e)
{
    // Lets the failure path of the add call this on an entry whose rule was never written.
    if (!e.valid)
        return true;
    if (!rule_delete(backend, kEsPeer.app, e.acl_rule)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to delete all traffic match rule");
        return false;
    }
    e.valid = 0;
    e.acl_rule = {};
    return true;
}

// ---- users of the markers --------------------------------------------------------

// An application's ACL the chip keeps in its group after a refused
// destruction: its (empty) users' table stays, so that the removal sent
// again, or the next add, destroys it first.
bool iacl_kept(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup &acl)
{
    // An application that is no longer registered has no entry and counts as not kept.
    const hal_brx_flx_iacl_entry *e = hal_brx_flx_iacl_entry_get(backend, &acl.app);
    return e && e->iacl_bound;
}

// Whether an application's destruction left nothing in the chip: a key,
// region or ACL the chip would not destroy goes to the ACL engine's
// leftovers, and the removal that destroyed the application answers
// failure, so that the removal sent again (which destroys the leftovers
// first) leaves the chip as one never refused.
bool nothing_left(size_t leftovers_before)
{
    // The caller must take the earlier count right before app_destroy, so that only what this
    // destruction left behind is blamed on it. With 0 before and one refused region after, 1 <= 0
    // is false and the removal answers failure.
    return hal_brx_acl_leftover_count() <= leftovers_before;
}

// The match table of an application emptied by its last user (or by a
// failed first add) goes with its ACL.  An ACL the chip keeps in its group
// keeps the empty table too: false, and the next removal (or add) finds it.
// An ACL gone whose key or region the chip kept answers false too.
HAL_BRX_NODISCARD bool match_table_drop_if_empty(hal_brx_backend *backend, hal_brx_flx_iacl_table &t,
                               const hal_brx_flx_iacl_init_setup &acl, const app_texts &texts, const char *failed,
                               const char *a, const char *b)
{
    // Remaining entries still need the ACL, so there is nothing to do and that is a success. The
    // table itself must exist; callers check for null first.
    if (hash_table_count(t.ht))
        return true;
    const size_t leftovers = hal_brx_acl_leftover_count();
    if (!app_destroy(backend, acl, texts)) {
        // The message passed in must have exactly two string places; callers with less to say pass
        // empty strings.
        HAL_BRX_TRACE(tp_acl, err, failed, a, b);
        if (iacl_kept(backend, acl))
            return false;
    }
    hash_table_free(t.ht);
    // A null table is what makes the next add create the application again, so it must be reset
    // together with the ACL's destruction.
    t.ht = nullptr;
    return nothing_left(leftovers);
}

// Frees the records before the table, as the table holds only pointers to them. The pointer is
// taken by reference so that the caller's field becomes null, which the callers read as no
// application.
void users_free(hash_table_t *&ht)
{
    hash_table_foreach(
        ht,
        [](void *value, void *) {
            std::free(value);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hash_table_free(ht);
    ht = nullptr;
}

// Takes one member off the shared non-DF marker; the last one out also removes the marker rule and
// its ACL. The mode selects which of the two rule slots is emptied. It answers 1 when there was
// nothing to remove and 0 when something stayed in the chip.
HAL_BRX_NODISCARD uint8_t non_df_marker_user_remove(hal_brx_backend *backend, const hal_brx_if *member, int mode)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid ndf marker");
        return 1;
    }
    hal_brx_evpn_mh_non_df_marker &nd = m->non_df_marker;
    if (!nd.users) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "non-df user table is null");
        return 1;
    }
    const member_text mt(member);
    void *removed = nullptr;
    // An unknown member is no error and does not end the call: the table may be an empty one left
    // by a refused destruction, which is then tried again below.
    if (hash_table_delete(nd.users, &member->hal_if.key, sizeof member->hal_if.key, &removed)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "non-df marker exists for user %s", mt.str());
        std::free(removed);
    }
    if (hash_table_count(nd.users))
        return 1;
    // The rule goes before the ACL that holds it. The answer of this function comes from the
    // destruction of the ACL that follows.
    if (mode == kUnderlayMulticast) {
        if (!marker_rule_remove(backend, nd.ul_mcast))
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to remove non-df iacl rule (ul_mcast)for user %s", mt.str());
    } else if (!marker_rule_remove(backend, nd.ingr_repl)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to remove non-df iacl rule (ingr_rep)for user %s", mt.str());
    }
    const size_t leftovers = hal_brx_acl_leftover_count();
    if (!app_destroy(backend, kNonDf, kNonDfTexts)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to destroy non-df marker iacl for user %s", mt.str());
        // The users' table is left allocated but empty on purpose: that state marks a kept ACL,
        // and both this function and non_df_marker_user_add retry the destruction when they meet
        // it.
        if (iacl_kept(backend, kNonDf))
            return 0;
    }
    users_free(nd.users);
    return nothing_left(leftovers) ? 1 : 0;
}

HAL_BRX_NODISCARD uint8_t non_df_marker_user_add(hal_brx_backend *backend, const hal_brx_if *member)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid ndf marker");
        return 0;
    }
    hal_brx_evpn_mh_non_df_marker &nd = m->non_df_marker;
    const member_text mt(member);
    const hal_if_key &key = member->hal_if.key;
    // An existing table without users means an ACL the chip would not let go. It has to be
    // destroyed before a new one is made under the same registry key; if the chip still refuses,
    // the add fails and the state stays as it was.
    if (nd.users && !hash_table_count(nd.users)) {
        if (!app_destroy(backend, kNonDf, kNonDfTexts) && iacl_kept(backend, kNonDf))
            return 0;
        users_free(nd.users);
    }
    // Only the first member creates the ACL and its one marker rule, chosen by the flood mode at
    // that moment. Later members share both and are merely recorded as users.
    if (!nd.users) {
        nd.users = hash_table_alloc(kBuckets);
        if (!nd.users) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to allocate memory");
            return 0;
        }
        bool ok = app_create(backend, kNonDf, kNonDfTexts, nd.iacl);
        if (!ok) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to create non-df marker iacl for user %s", mt.str());
        } else if (hal_vxlan_flood_ctrl == kUnderlayMulticast) {
            if (!(ok = non_df_marker_rule_add(backend, nd, true)))
                HAL_BRX_TRACE(tp_acl, err, "ERR failed to add non-df iacl rule (ul_mcast) for user %s", mt.str());
        } else if (!(ok = non_df_marker_rule_add(backend, nd, false))) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to add non-df iacl rule (ingr_rep) for user %s ", mt.str());
        }
        if (!ok) {
            // The member is not in the table yet, so the removal finds zero users and tears down
            // whatever was built, skipping a rule that was never written.
            hal_brx::dropped(non_df_marker_user_remove(backend, member, hal_vxlan_flood_ctrl), hal_brx::why::best_effort_cleanup);
            return 0;
        }
    }
    // Each member is counted once: a repeated add succeeds without a second record, so a single
    // removal is enough to release it.
    if (hash_table_find(nd.users, &key, sizeof key, nullptr)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "non-df marker already exists for user %s", mt.str());
        return 1;
    }
    auto *u = HAL_BRX_CALLOC_OF(hal_brx_evpn_mh_non_df_user, 1);
    u->key = key;
    if (!hash_table_add(nd.users, &u->key, sizeof u->key, u))
        hal_brx_module_fatal("non-df user add", __FILE__, __LINE__);
    return 1;
}

// Works on two levels: the member leaves the peer's users, the peer's rule and entry go with its
// last user, and the ACL goes with the last peer.
HAL_BRX_NODISCARD uint8_t sph_marker_user_remove(hal_brx_backend *backend, const hal_brx_if *member, uint32_t peer)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid sph");
        return 1;
    }
    hal_brx_flx_iacl_table &t = m->sph_marker;
    if (!t.ht) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "sph marker table is null");
        return 1;
    }
    const member_text mt(member);
    const peer_text pt(peer);
    void *found = nullptr;
    // An unknown peer still runs on to the end, because an empty table kept after a refused
    // destruction is dropped there.
    if (!hash_table_find(t.ht, &peer, sizeof peer, &found)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "sph marker doesn't exists");
    } else {
        auto *e = static_cast<hal_brx_evpn_mh_sph_marker_entry *>(found);
        void *removed = nullptr;
        // The member is not a user but others are, so the peer's rule must stay and nothing
        // changes.
        if (hash_table_delete(e->users, &member->hal_if.key, sizeof member->hal_if.key, &removed)) {
            std::free(removed);
        } else if (hash_table_count(e->users)) {
            HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "sph marker user doesn't exists");
            return 1;
        }
        // A peer whose add failed has no users either: it goes the same way.
        if (hash_table_count(e->users) == 0) {
            // On refusal the entry stays in the table with no users but with its rule and token. A
            // repeated removal finds it, sees zero users again and retries the delete.
            if (!sph_marker_rule_remove(backend, *e)) {
                HAL_BRX_TRACE(tp_acl, err, "ERR failed to remove sph marker iacl for %s", pt.str());
                return 0;
            }
            // The entry leaves the table before it is freed, so the table never points to released
            // memory.
            if (!hash_table_delete(t.ht, &peer, sizeof peer, nullptr))
                hal_brx_module_fatal("sph marker delete", __FILE__, __LINE__);
            users_free(e->users);
            std::free(e);
        }
    }
    return match_table_drop_if_empty(backend, t, kSph, kSphTexts, "ERR failed to remove sph marker iacl %s%s", "", "");
}

HAL_BRX_NODISCARD uint8_t sph_marker_user_add(hal_brx_backend *backend, const hal_brx_if *member, uint32_t peer)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    const member_text mt(member);
    const peer_text pt(peer);
    bool ok = m != nullptr;
    if (!m) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid sph");
        return 0;
    }
    hal_brx_flx_iacl_table &t = m->sph_marker;
    // As in non_df_marker_user_add, an empty table stands for a kept ACL, which has to go before a
    // new one is created.
    if (t.ht && !hash_table_count(t.ht)) {
        if (!app_destroy(backend, kSph, kSphTexts) && iacl_kept(backend, kSph))
            return 0;
        hash_table_free(t.ht);
        t.ht = nullptr;
    }
    if (!t.ht) {
        t.ht = hash_table_alloc(kBuckets);
        if (!t.ht) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to allocate memory");
            return 0;
        }
        if (!(ok = app_create(backend, kSph, kSphTexts, t.iacl)))
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to create sph marker iacl for [%s] : %s", pt.str(), mt.str());
    }
    hal_brx_evpn_mh_sph_marker_entry *e = nullptr;
    if (ok) {
        void *found = nullptr;
        if (hash_table_find(t.ht, &peer, sizeof peer, &found)) {
            // This may also be an entry without users whose rule the chip refused to delete. Its
            // rule and token are still valid, so it simply gains a user again and no new rule is
            // written.
            e = static_cast<hal_brx_evpn_mh_sph_marker_entry *>(found);
        } else {
            e = HAL_BRX_CALLOC_OF(hal_brx_evpn_mh_sph_marker_entry, 1);
            e->users = hash_table_alloc(kBuckets);
            e->peer = peer;
            // The entry goes into the table before its rule is written, so that on failure
            // sph_marker_user_remove can find it, see that it has no users and release it.
            if (!hash_table_add(t.ht, &e->peer, sizeof e->peer, e))
                hal_brx_module_fatal("sph marker add", __FILE__, __LINE__);
            if (!(ok = sph_marker_rule_add(backend, m->non_df_marker, *e)))
                HAL_BRX_TRACE(tp_acl, err, "ERR failed to add sph marker iacl rule for [%s]", pt.str());
        }
    }
    if (!ok) {
        // Undoes just this peer when others are present: their entries keep the table, and with it
        // the ACL, alive.
        hal_brx::dropped(sph_marker_user_remove(backend, member, peer), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    const hal_if_key &key = member->hal_if.key;
    if (hash_table_find(e->users, &key, sizeof key, nullptr)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL_VERBOSE, tp_acl, dbg, "sph user already exists for [%s]: %s", pt.str(),
                         mt.str());
        return 1;
    }
    auto *u = HAL_BRX_CALLOC_OF(hal_brx_evpn_mh_sph_user, 1);
    u->key = key;
    if (!hash_table_add(e->users, &u->key, sizeof u->key, u))
        hal_brx_module_fatal("sph user add", __FILE__, __LINE__);
    return 1;
}

} // namespace

extern "C" {

// Removes a member from the non-DF filter on both halves, marker and match. The mode must be the
// one the member was added under, since only that mode's rule is deleted before the entry is
// freed.
uint8_t hal_brx_evpn_mh_bum_match_user_remove(hal_brx_backend *backend, hal_brx_if *member, int mode)
{
    // What an earlier removal's refused destruction left goes first.
    hal_brx_acl_leftovers_release();
    hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    if (!m || !member) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "bum matcher is null");
        return 1;
    }
    hal_brx_flx_iacl_table &t = m->bum_match;
    if (!t.ht) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "bum-match table is null");
        // A marker ACL kept by a refused destruction goes now.
        return non_df_marker_user_remove(backend, member, mode);
    }
    const member_text mt(member);
    // A failure here is remembered instead of returned, so the match side is still cleaned up; the
    // final answer is success only if both halves are gone.
    const bool marker_gone = non_df_marker_user_remove(backend, member, mode) != 0;
    if (!marker_gone)
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to remove non-df user %s", mt.str());
    const hal_if_key &key = member->hal_if.key;
    void *found = nullptr;
    if (!hash_table_find(t.ht, &key, sizeof key, &found)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL_VERBOSE, tp_acl, dbg, "bum-match doesn't exists for  %s", mt.str());
        // The drop stands first in the condition so that it runs even when the marker failed; with
        // the operands swapped, a false marker_gone would skip it.
        return match_table_drop_if_empty(backend, t, kBum, kBumTexts,
                                         "ERR failed to destroy bum-match iacl for user %s%s", mt.str(), "") &&
               marker_gone;
    }
    auto *e = static_cast<hal_brx_evpn_mh_bum_match_entry *>(found);
    // A rule the chip refuses to delete stays the entry's: the removal
    // answers failure, and sent again deletes it.
    if (!bum_match_rule_remove(backend, *e, mode == kUnderlayMulticast)) {
        HAL_BRX_TRACE(tp_acl, err,
                      mode == kUnderlayMulticast ? "ERR failed to remove bum-match iacl rule (ul mcast) for user %s"
                                                 : "ERR failed to remove bum-match iacl rule (ingr_rep) for user %s",
                      mt.str());
        // The marker user may already be gone at this point. That does no harm when the removal is
        // sent again: taking off an absent user is accepted, and the entry kept here is found once
        // more.
        return 0;
    }
    void *removed = nullptr;
    hash_table_delete(t.ht, &key, sizeof key, &removed);
    HAL_BRX_MODULE_FATAL_IF(removed != e);
    std::free(e);
    return match_table_drop_if_empty(backend, t, kBum, kBumTexts, "ERR failed to destroy bum-match iacl for user %s%s",
                                     mt.str(), "") &&
           marker_gone;
}

uint8_t hal_brx_evpn_mh_bum_match_user_add(hal_brx_backend *backend, hal_brx_if *member)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m || !member) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid bum matcher");
        return 0;
    }
    const member_text mt(member);
    hal_brx_flx_iacl_table &t = m->bum_match;
    const hal_if_key &key = member->hal_if.key;
    const bool ul_mcast = hal_vxlan_flood_ctrl == kUnderlayMulticast;
    hal_brx_evpn_mh_bum_match_entry *e = nullptr;
    bool ok = true;
    if (!t.ht) {
        t.ht = hash_table_alloc(kBuckets);
        if (!t.ht) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to allocate memory");
            return 0;
        }
        if (!(ok = app_create(backend, kBum, kBumTexts, t.iacl)))
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to create bum-match iacl for user %s", mt.str());
    } else if (hash_table_find(t.ht, &key, sizeof key, nullptr)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL_VERBOSE, tp_acl, dbg, "bum-match already exists for %s", mt.str());
        return 1;
    }
    // The marker comes before the match, because bum_match_rule_add takes its mark from the marker
    // rule.
    if (ok && !(ok = non_df_marker_user_add(backend, member)))
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to add non-df user %s", mt.str());
    if (ok) {
        e = HAL_BRX_CALLOC_OF(hal_brx_evpn_mh_bum_match_entry, 1);
        e->key = key;
        // Here the rule is written before the entry enters the table, the reverse of the
        // split-horizon marker, so a failed insertion leaves a rule that only this local entry
        // knows.
        if (!(ok = bum_match_rule_add(backend, m->non_df_marker, *e, ul_mcast)))
            HAL_BRX_TRACE(tp_acl, err,
                          ul_mcast ? "ERR failed to add bum-match iacl rule (ul_mcast) user %s"
                                   : "ERR failed to add bum-match iacl rule (ingr_rep) user %s",
                          mt.str());
        else if (!(ok = hash_table_add(t.ht, &e->key, sizeof e->key, e)))
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to add bum match entry");
    }
    if (ok)
        return 1;
    if (e) {
        // Not in the table: its rule would be nobody's.
        hal_brx::dropped(bum_match_rule_remove(backend, *e, ul_mcast), hal_brx::why::logged);
        std::free(e);
    }
    // The entry is not in the table, so this releases the member's marker use and drops the match
    // table if no other member needs it. It passes the same flood mode the add used.
    hal_brx::dropped(hal_brx_evpn_mh_bum_match_user_remove(backend, member, hal_vxlan_flood_ctrl), hal_brx::why::best_effort_cleanup);
    return 0;
}

uint8_t hal_brx_evpn_mh_es_peer_match_user_remove(hal_brx_backend *backend, hal_brx_if *member, const uint32_t *peer)
{
    hal_brx_acl_leftovers_release();
    hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    if (!m || !member || !peer) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid es_peer_match");
        return 1;
    }
    hal_brx_flx_iacl_table &t = m->es_peer_match;
    if (!t.ht) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "es peer traffic match table is null");
        // Without a match table a marker from an earlier refused removal may still exist, so the
        // marker side is processed all the same.
        return sph_marker_user_remove(backend, member, *peer);
    }
    const member_text mt(member);
    const peer_text pt(*peer);
    const bool marker_gone = sph_marker_user_remove(backend, member, *peer) != 0;
    if (!marker_gone)
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to remove sph user [%s]: %s", pt.str(), mt.str());
    // The interface key followed by the peer, 28 bytes in all: a member with three peers has three
    // entries, each removed on its own.
    const hal_brx_evpn_mh_es_peer_match_key key{member->hal_if.key, *peer};
    void *found = nullptr;
    if (!hash_table_find(t.ht, &key, sizeof key, &found)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL_VERBOSE, tp_acl, dbg,
                         "all-traffic match entry from es-peer [%s] doesn't exits for %s", pt.str(), mt.str());
        return match_table_drop_if_empty(backend, t, kEsPeer, kEsPeerTexts,
                                         "ERR failed to destroy all-traffic-match iacl for user [%s] : %s", pt.str(),
                                         mt.str()) &&
               marker_gone;
    }
    auto *e = static_cast<hal_brx_evpn_mh_es_peer_match_entry *>(found);
    // The marker user was taken off above, but the entry and its rule stay, so the same request
    // can be sent again to finish the job.
    if (!es_peer_match_rule_remove(backend, *e)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to remove all-traffic match iacl rule for es-peer[%s]: %s", pt.str(),
                      mt.str());
        return 0;
    }
    hash_table_delete(t.ht, &key, sizeof key, nullptr);
    std::free(e);
    // The drop is evaluated first, so the table and ACL are handled whatever became of the marker.
    return match_table_drop_if_empty(backend, t, kEsPeer, kEsPeerTexts,
                                     "ERR failed to destroy all-traffic-match iacl for user [%s] : %s", pt.str(),
                                     mt.str()) &&
           marker_gone;
}

uint8_t hal_brx_evpn_mh_es_peer_match_user_add(hal_brx_backend *backend, hal_brx_if *member, const uint32_t *peer)
{
    hal_brx_flx_iacl_mdata *m = app_mdata(backend);
    if (!m || !member || !peer) {
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid es_peer_match");
        return 0;
    }
    const member_text mt(member);
    const peer_text pt(*peer);
    hal_brx_flx_iacl_table &t = m->es_peer_match;
    const hal_brx_evpn_mh_es_peer_match_key key{member->hal_if.key, *peer};
    hal_brx_evpn_mh_es_peer_match_entry *e = nullptr;
    bool ok = true;
    if (!t.ht) {
        t.ht = hash_table_alloc(kBuckets);
        if (!t.ht) {
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to allocate memory");
            return 0;
        }
        if (!(ok = app_create(backend, kEsPeer, kEsPeerTexts, t.iacl)))
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to create all traffic match iacl from es-peer %s user %s", pt.str(),
                          mt.str());
    } else if (hash_table_find(t.ht, &key, sizeof key, nullptr)) {
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL_VERBOSE, tp_acl, dbg,
                         "all traffic match iacl from es peer already exists for es-peer %s user %s", pt.str(), mt.str());
        return 1;
    }
    // The marker must come first: es_peer_match_rule_add looks up the peer's entry in the marker
    // table for the token to match.
    if (ok && !(ok = sph_marker_user_add(backend, member, *peer)))
        HAL_BRX_TRACE(tp_acl, err, "ERR failed to add sph user [%s]: %s", pt.str(), mt.str());
    if (ok) {
        e = HAL_BRX_CALLOC_OF(hal_brx_evpn_mh_es_peer_match_entry, 1);
        e->key = key;
        if (!(ok = es_peer_match_rule_add(backend, *m, *e)))
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to add all-traffic-match iacl rule for es-peer %s user %s", pt.str(),
                          mt.str());
        else if (!(ok = hash_table_add(t.ht, &e->key, sizeof e->key, e)))
            HAL_BRX_TRACE(tp_acl, err, "ERR failed to add all-traffic-match user%s to es-peer %s ", mt.str(), pt.str());
    }
    if (ok)
        return 1;
    // The entry never made it into the table, so its rule has to be deleted here before the memory
    // is released; if no rule was written the call does nothing.
    if (e) {
        hal_brx::dropped(es_peer_match_rule_remove(backend, *e), hal_brx::why::logged);
        std::free(e);
    }
    hal_brx::dropped(sph_marker_user_remove(backend, member, *peer), hal_brx::why::best_effort_cleanup);
    // This goes through the marker removal a second time, which accepts an absent peer or user,
    // and then drops the match table if it is empty.
    hal_brx::dropped(hal_brx_evpn_mh_es_peer_match_user_remove(backend, member, peer), hal_brx::why::best_effort_cleanup);
    return 0;
}

} // extern "C"
