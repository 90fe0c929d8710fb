// The census's tables and the world's check of what it sends (census.h).
#include "census.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace rd::census {

namespace {

// The nodes kind::node_write writes (daemon_world.cpp's kNodePaths), and the
// datapath table's entry its resilient-hashing setting goes through.
const std::vector<std::string> kNodeWrites = {
    "node /config/hal/brx/relaxed_nve_decap_mode",
    "node /ctrl/hal/brx/stats/vlan/enable",
    "node /ctrl/hal/brx/stats/router/enable",
    "node /config/copp/bgp/rate",
    "node /ctrl/hal/brx/test_rhash_active_flow_timer",
    "node /ctrl/hal/brx/test_rhash_max_unbalanced_timer",
    "datapath resilient_hash_set",
};

}  // namespace

// Maps an operation kind to the keys it may send; sent() looks a key up here under the kind now
// running. Keys compare as whole strings, so "slot 4" would not match "slot 47". An empty list, as
// for nhg_sharing, permits nothing beyond every_run(), and a kind without a row is treated the
// same way. A kind that starts to use another slot needs that key added to its row, or the run
// aborts.
const std::vector<row> &drawn()
{
    static const std::vector<row> rows = {
        {kind::port_set, {"slot 18"}},
        {kind::bridge_add, {"slot 74"}},
        {kind::bridge_del, {"slot 75"}},
        {kind::join, {"slot 122"}},
        {kind::leave, {"slot 122"}},
        {kind::mac_add, {"slot 61"}},
        {kind::mac_del, {"slot 62"}},
        {kind::svi_add, {"slot 69"}},
        {kind::svi_del, {"slot 71"}},
        {kind::route_add, {"slot 47"}},
        {kind::route_update, {"slot 49"}},
        {kind::route_del, {"slot 48"}},
        {kind::nhg_add, {"slot 282"}},
        {kind::nhg_update, {"slot 283"}},
        {kind::nhg_del, {"slot 284"}},
        // The daemon's own switch between group updates: no slot.
        {kind::nhg_sharing, {}},
        {kind::vni_set, {"slot 152"}},
        {kind::vni_unset, {"slot 153"}},
        {kind::vni_oper, {"slot 155"}},
        {kind::remote_set, {"slot 158"}},
        {kind::remote_unset, {"slot 160"}},
        {kind::nat_add, {"slot 245"}},
        {kind::nat_del, {"slot 247"}},
        {kind::neigh_add, {"slot 47"}},
        {kind::neigh_update, {"slot 49"}},
        {kind::neigh_del, {"slot 48"}},
        {kind::sub_add, {"slot 122"}},
        {kind::sub_del, {"slot 123"}},
        {kind::node_write, kNodeWrites},
        // A bond whose making fails is destroyed again.
        {kind::bond_add, {"slot 108", "slot 109"}},
        {kind::bond_del, {"slot 109"}},
        {kind::enslave, {"slot 110"}},
        {kind::release, {"slot 111"}},
        {kind::l2nhg_add, {"slot 266"}},
        {kind::l2nhg_del, {"slot 268"}},
        {kind::backup_set, {"slot 122"}},
        {kind::backup_unset, {"slot 122"}},
        {kind::backup_clear, {"slot 122"}},
        {kind::flood_push, {"slot 157"}},
        {kind::arp_suppress, {"slot 155"}},
        // Each rule classified, the container installed, the old one's rule
        // records let go of and the old one cleaned up.
        {kind::acl_install, {"slot 135", "slot 136", "slot 138", "slot 141"}},
        {kind::acl_cleanup, {"slot 135", "slot 136", "slot 138", "slot 141"}},
        {kind::qinq_join, {"slot 122"}},
        {kind::qinq_leave, {"slot 123"}},
        {kind::mh_set, {"slot 122"}},
        {kind::rflx_init, {"slot 250"}},
        {kind::rflx_deinit, {"slot 251"}},
        // Sent again after a bring-up again, a flow the library holds is
        // updated in place.
        {kind::rflx_add, {"slot 256", "slot 257"}},
        {kind::rflx_del, {"slot 258"}},
        // The end and the bring-up; the objects sent again go as their own
        // kinds.
        {kind::again, {"slot 2", "slot 0"}},
        {kind::remote_update, {"slot 158"}},
        {kind::vni_drop, {"slot 153"}},
        {kind::flood_set, {"slot 166"}},
        {kind::flood_unset, {"slot 168"}},
        {kind::vni_move, {"slot 154"}},
        {kind::vni_source, {"slot 156", "slot 158", "slot 160", "slot 168"}},
        {kind::gre_set, {"slot 158"}},
        {kind::gre_update, {"slot 158"}},
        {kind::gre_unset, {"slot 160"}},
        {kind::gre_bounce, {"slot 158", "slot 160", "node /ctrl/hal/brx/stats/vxlan/clear"}},
        {kind::stats_write,
         {"node /ctrl/hal/brx/stats/vni/enable", "node /ctrl/hal/brx/stats/vni/clear",
          "node /ctrl/hal/brx/stats/vxlan/enable", "node /ctrl/hal/brx/stats/vxlan/clear"}},
        // A read: it changes nothing the census counts.
        {kind::stats_read, {}},
        // The chip's acknowledgements (the event, or the completion poll's
        // read), the daemon's resync jobs queued and polled back.
        {kind::route_ack, {"event route completion"}},
        {kind::resync_insert, {"slot 309"}},
        {kind::resync_poll, {"slot 310"}},
        {kind::acl_event, {"slot 147"}},
        {kind::link_set, {"slot 29"}},
        {kind::fec_set, {"slot 23"}},
        {kind::bulk_poll, {"slot 9", "event bulk counter completion"}},
        {kind::bridge_update, {"slot 76"}},
        {kind::member_del, {"slot 123"}},
        {kind::hash_set, {"datapath ecmp_hash_config_apply", "datapath lag_hash_config_apply"}},
        {kind::l2nhg_update, {"slot 267"}},
        {kind::vrf_bind, {"slot 132"}},
        {kind::mirror_add, {"slot 228"}},
        {kind::mirror_del, {"slot 229"}},
        {kind::erspan_sync, {"slot 233"}},
        {kind::brmac_add, {"slot 58"}},
        {kind::brmac_del, {"slot 59"}},
        {kind::brmac_update, {"slot 60"}},
        {kind::flush_port, {"slot 64"}},
        {kind::flush_bridge_port, {"slot 65"}},
        {kind::age_set, {"slot 66"}},
        {kind::l2mc_add, {"slot 171"}},
        {kind::l2mc_del, {"slot 172"}},
        {kind::l2mc_rport, {"slot 173"}},
        {kind::l2mc_flood, {"slot 174"}},
    };
    return rows;
}

// Keys accepted whatever operation is running, and also when none is: sent() tests them before it
// looks at the stack of kinds. Adding a key here therefore lifts the check on it for the whole
// run.
const std::vector<std::string> &every_run()
{
    static const std::vector<std::string> keys = {"slot 0", "slot 2", "slot 45", "slot 291"};
    return keys;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new reason without a text. The "?" after it answers for a value outside the enumeration.
const char *text(reason r)
{
    switch (r) {
    case reason::read: return "a read or query: answers from the chip or the records and changes neither";
    case reason::dump: return "a dump or show into the caller's output";
    case reason::nothing: return "does nothing on this chip family: a constant answer or a log line";
    case reason::frame: return "a packet buffer or a frame: no object of the chip, no record";
    case reason::log_level: return "what is logged or traced, not the chip or the records";
    case reason::unused: return "an empty slot";
    case reason::not_drawn_yet: return "changes the chip or the records: not drawn yet";
    }
    return "?";
}

// The completion events for routes and bulk counters also stand in the rows of route_ack and
// bulk_poll in drawn(), so their spelling has to be the same in both places.
const std::vector<std::string> &events()
{
    static const std::vector<std::string> keys = {
        "event link change",        "event transceiver plug",    "event FDB learned", "event FDB aged",
        "event FDB moved",          "event route completion",    "event bulk counter completion",
        "event trapped packet",     "event health",
    };
    return keys;
}

const std::vector<not_drawn> &never_sent()
{
    // Short names put in scope for the rows pulled in below. That text lands inside the
    // initializer's braces, so it must consist of comma-separated not_drawn initializers and
    // nothing else.
    constexpr reason kRead = reason::read, kDump = reason::dump, kNothing = reason::nothing,
                     kFrame = reason::frame, kLogLevel = reason::log_level, kUnused = reason::unused,
                     kNotDrawnYet = reason::not_drawn_yet;
    static const std::vector<not_drawn> rows = {
#include "census_never_sent.inc"
    };
    return rows;
}

namespace {

// The kinds now being sent, used as a stack with the innermost last. It has no lock, so pushing,
// popping and sent() must not overlap across threads.
std::vector<kind> g_sending;

bool names(const std::vector<std::string> &keys, const std::string &key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// A scope guard: the kind counts as running from construction until the destructor pops it. Guards
// nest and must end in reverse order. With a route_add guard inside an again guard, "slot 47" is
// checked against route_add's row, and once the inner guard ends, keys are checked against again's
// row.
sending::sending(kind k) { g_sending.push_back(k); }
sending::~sending() { g_sending.pop_back(); }

void sent(const std::string &key)
{
    if (names(every_run(), key))
        return;
    // back() needs a non-empty stack. With no operation running, a key that is not in every_run()
    // falls through to the abort.
    if (!g_sending.empty()) {
        // The innermost kind alone decides; a key that just an outer kind's row names is not
        // accepted.
        for (const row &r : drawn())
            if (r.k == g_sending.back() && names(r.keys, key))
                return;
    }
    std::fprintf(stderr, "random daemon census: %s sent by %s, whose row in census.cpp does not name it\n",
                 key.c_str(), g_sending.empty() ? "no operation" : text(op{g_sending.back()}).c_str());
    // Ends the process at the first undeclared key, so the table cannot fall behind what the
    // operations send without a run stopping on it.
    std::abort();
}

}  // namespace rd::census
