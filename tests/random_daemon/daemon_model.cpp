// The random daemon's model and its drawing of sequences.
#include "daemon_model.h"

#include <algorithm>
#include <iterator>
#include <functional>
#include <sstream>

namespace rd {

namespace {

std::string paths_text(const std::vector<path> &paths)
{
    std::ostringstream os;
    for (size_t i = 0; i < paths.size(); ++i)
        os << (i ? "," : "") << l3_text(paths[i].rif) << "." << unsigned(paths[i].host + 2);
    return os.str();
}

std::string route_text(uint32_t r)
{
    if (r >= kRoutes)
        return "connected(" + l3_text(r - kRoutes) + ")";
    return (r % 2 ? "v6:" : "v4:") + std::to_string(r);
}

std::string if_text(uint32_t i)
{
    return is_bond(i) ? "bond" + std::to_string(i - kPorts) : "port" + std::to_string(i);
}

bool paths_up(const model &m, const std::vector<path> &paths)
{
    // A route of the main table goes over no interface moved into a VRF.
    for (const path &p : paths)
        if (!m.l3_up(p.rif) || m.in_vrf.contains(p.rif))
            return false;
    return true;
}

} // namespace

std::string l3_text(uint32_t rif)
{
    if (rif < kL3Ports)
        return "svi" + std::to_string(rif);
    if (rif < kL3Subs)
        return if_text(rif - kL3Ports);
    return "port" + std::to_string(kSubPort0 + rif - kL3Subs) + "." + std::to_string(kSubVlan);
}

std::string kind_name(kind k)
{
    const std::string t = text(op{k});
    return t.substr(0, t.find(' '));
}

std::string text(const op &o)
{
    std::ostringstream os;
    switch (o.k) {
    case kind::port_set:
        os << "port_set port" << o.a << " mtu " << mtu_of(o.b) << " admin " << (o.c ? "up" : "down")
           << " port-security " << (o.d ? "on" : "off") << " storm " << storm_of(o.e);
        break;
    case kind::bridge_add: os << "bridge_add br" << o.a << (vlan_aware(o.a) ? " vlan-aware" : ""); break;
    case kind::bridge_del: os << "bridge_del br" << o.a; break;
    case kind::join: os << "join " << if_text(o.a) << " br" << o.b; break;
    case kind::leave: os << "leave " << if_text(o.a); break;
    case kind::mac_add: os << "mac_add mac" << o.a << " " << if_text(o.b); break;
    case kind::mac_del: os << "mac_del mac" << o.a; break;
    case kind::svi_add: os << "svi_add svi" << o.a << " (br" << kSvis[o.a].bridge << " vlan " << kSvis[o.a].vlan << ")"; break;
    case kind::svi_del: os << "svi_del svi" << o.a; break;
    case kind::route_add:
    case kind::route_update:
        os << (o.k == kind::route_add ? "route_add " : "route_update ") << route_text(o.a);
        if (o.b)
            os << " group" << o.b;
        else if (o.a < kRoutes)
            os << " via " << paths_text(o.paths);
        break;
    case kind::route_del: os << "route_del " << route_text(o.a); break;
    case kind::nhg_add: os << "nhg_add group" << o.a << " " << paths_text(o.paths); break;
    case kind::nhg_update: os << "nhg_update group" << o.a << " " << paths_text(o.paths); break;
    case kind::nhg_del: os << "nhg_del group" << o.a; break;
    case kind::nhg_sharing: os << "nhg_sharing " << (o.a ? "on" : "off"); break;
    case kind::vni_set: os << "vni_set vni" << 100 * (o.a + 1) << " br" << vni_bridge(o.a) << " vlan " << vni_vlan(o.a); break;
    case kind::vni_unset: os << "vni_unset vni" << 100 * (o.a + 1); break;
    case kind::vni_oper: os << "vni_oper vni" << 100 * (o.a + 1) << (o.b ? " up" : " down"); break;
    case kind::remote_set:
        os << "remote_set vni" << 100 * (o.a + 1) << " remote" << o.b << (o.c ? " pushed" : "");
        break;
    case kind::remote_unset:
        os << "remote_unset vni" << 100 * (o.a + 1) << " remote" << o.b << (o.c ? " pushed" : "");
        break;
    case kind::nat_add: os << "nat_add connection" << o.a; break;
    case kind::nat_del: os << "nat_del connection" << o.a; break;
    case kind::neigh_add:
    case kind::neigh_update:
        os << (o.k == kind::neigh_add ? "neigh_add " : "neigh_update ") << l3_text(o.a) << (o.d ? " v6" : " v4")
           << " host ." << o.b + 2 << " mac" << o.c;
        break;
    case kind::neigh_del: os << "neigh_del " << l3_text(o.a) << (o.d ? " v6" : " v4") << " host ." << o.b + 2; break;
    case kind::sub_add: os << "sub_add " << l3_text(kL3Subs + o.a); break;
    case kind::node_write: {
        static const char *const names[kNodes] = {"relaxed-decap",    "vlan-stats",      "router-stats",
                                                  "bgp-cpu-rate",     "rhash-active",    "rhash-unbalanced",
                                                  "fast-local-protection", "acl-update-mode", "resilient-hashing"};
        os << "node_write " << (o.a < kNodes ? names[o.a] : "?") << (o.b ? " changed" : " as at start");
        break;
    }
    case kind::sub_del: os << "sub_del " << l3_text(kL3Subs + o.a); break;
    case kind::bond_add: os << "bond_add bond" << o.a; break;
    case kind::bond_del: os << "bond_del bond" << o.a; break;
    case kind::enslave: os << "enslave port" << o.a << " bond" << o.b; break;
    case kind::release: os << "release port" << o.a; break;
    case kind::l2nhg_add: os << "l2nhg_add backup group"; break;
    case kind::l2nhg_del: os << "l2nhg_del backup group"; break;
    case kind::backup_set: os << "backup_set bond" << o.a << " not forwarding"; break;
    case kind::backup_unset: os << "backup_unset bond" << o.a << " forwarding"; break;
    case kind::backup_clear: os << "backup_clear bond" << o.a; break;
    case kind::flood_push: os << "flood_push vni" << 100 * (o.a + 1); break;
    case kind::arp_suppress: os << "arp_suppress vni" << 100 * (o.a + 1) << (o.b ? " on" : " off"); break;
    case kind::acl_install:
        os << "acl_install";
        if (o.a & kAclPortIn)
            os << " drop-in(port" << o.b << " to 30.0." << o.d << ".0/24)";
        if (o.a & kAclPortOut)
            os << " drop-out(port" << o.b << ")";
        if (o.a & kAclSviIn)
            os << " prerouting(svi" << o.c << ")";
        if (o.a & kAclSviOut)
            os << " postrouting(svi" << o.c << ")";
        if (o.a & kAclAny)
            os << " drop-udp";
        if (o.a & kAclSpan)
            os << " mirror(to port" << (o.b + 1) % kPorts << ")";
        if (o.a & kAclNamed)
            os << " drop(in " << l3_text(kL3Subs + o.d) << " out " << l3_text(kL3Subs + 1 - o.d) << " by name)";
        break;
    case kind::acl_cleanup: os << "acl_cleanup"; break;
    case kind::qinq_join: os << "qinq_join port" << o.a << "." << kQinqOuter << "." << kQinqInner + o.a << " br1"; break;
    case kind::qinq_leave: os << "qinq_leave port" << o.a << "." << kQinqOuter << "." << kQinqInner + o.a; break;
    case kind::mh_set:
        os << "mh_set bond" << o.a << (o.b ? " block-bum" : "") << " peers "
           << (o.c == 0 ? "none" : o.c == 1 ? "A" : o.c == 2 ? "A,B" : "B,C");
        break;
    case kind::rflx_init: os << "rflx_init"; break;
    case kind::rflx_deinit: os << "rflx_deinit"; break;
    case kind::rflx_add: os << "rflx_add flow" << o.a << " in on svi" << o.b; break;
    case kind::rflx_del: os << "rflx_del flow" << o.a; break;
    case kind::again:
        os << "again" << (o.a ? " (ports released)" : " (ports held)")
           << (o.b == 1 ? " synchronous routes" : o.b == 2 ? " asynchronous routes" : "");
        break;
    case kind::route_ack:
        os << "route_ack " << (o.a ? "a batch" : "everything taken") << (o.b ? " by the completion poll" : " by event");
        break;
    case kind::resync_insert: os << "resync_insert"; break;
    case kind::resync_poll: os << "resync_poll"; break;
    case kind::acl_event:
        os << "acl_event " << (o.a == 0 ? "interfaces" : o.a == 1 ? "routes" : "interfaces and routes");
        break;
    case kind::remote_update:
        os << "remote_update vni" << 100 * (o.a + 1) << " remote" << o.b << (o.c ? " pushed" : "");
        break;
    case kind::vni_drop: os << "vni_drop vni" << 100 * (o.a + 1) << " with its remotes"; break;
    case kind::flood_set: os << "flood_set vni" << 100 * (o.a + 1) << " remote" << o.b; break;
    case kind::flood_unset: os << "flood_unset vni" << 100 * (o.a + 1) << " remote" << o.b; break;
    case kind::vni_move: os << "vni_move vni" << 100 * (o.a + 1) << " br" << o.b << " vlan " << o.c; break;
    case kind::vni_source: os << "vni_source" << (o.b ? " 10.0.0.7" : " 10.0.0.1"); break;
    case kind::gre_set:
    case kind::gre_update:
        os << (o.k == kind::gre_set ? "gre_set gre" : "gre_update gre") << o.a << " ttl " << (o.b ? 32 : 64) << " mtu "
           << (o.c ? 1400 : 1476);
        break;
    case kind::gre_unset: os << "gre_unset gre" << o.a; break;
    case kind::gre_bounce: os << "gre_bounce gre" << o.a << (o.b ? " statistics cleared and read between" : ""); break;
    case kind::stats_write: {
        static const char *const names[kStatsNodes] = {"vni-enable", "vni-clear", "tunnel-enable", "tunnel-clear"};
        os << "stats_write " << (o.a < kStatsNodes ? names[o.a] : "?") << (o.b ? " changed" : "");
        break;
    }
    case kind::stats_read: os << "stats_read tunnels"; break;
    case kind::link_set: os << "link_set port" << o.a << (o.b ? " forced" : " negotiated"); break;
    case kind::fec_set: {
        static const char *const fecs[kFecs] = {"auto", "rs", "base-r"};
        os << "fec_set port" << o.a << " " << (o.b < kFecs ? fecs[o.b] : "?");
        break;
    }
    case kind::bulk_poll: {
        static const char *const ways[kBulkWays] = {"on time", "never", "naming another buffer", "late"};
        os << "bulk_poll completion " << (o.a < kBulkWays ? ways[o.a] : "?");
        break;
    }
    case kind::bridge_update:
        os << "bridge_update br" << o.a << (o.b ? " vlan-aware" : " traditional") << (o.c ? " 802.1ad access-ports" : "");
        break;
    case kind::member_del: os << "member_del port" << o.a; break;
    case kind::hash_set: os << "hash_set gtp-teid " << (o.a ? "on" : "off"); break;
    case kind::l2nhg_update: os << "l2nhg_update backup group peers " << o.a; break;
    case kind::vrf_bind: os << "vrf_bind " << l3_text(o.a) << " table " << (o.b ? kVrfTable : 0); break;
    case kind::mirror_add:
        os << "mirror_add session" << o.a << (o.d == kMirrorErspan ? " erspan" : " span") << " port" << o.b
           << (o.c == 2 ? " egress" : " ingress");
        break;
    case kind::mirror_del: os << "mirror_del session" << o.a; break;
    case kind::erspan_sync: os << "erspan_sync collector via " << (o.a == 2 ? "B" : "A"); break;
    case kind::brmac_add: os << "brmac_add mac" << o.a << " " << if_text(o.b); break;
    case kind::brmac_del: os << "brmac_del mac" << o.a; break;
    case kind::brmac_update: os << "brmac_update mac" << o.a << " " << if_text(o.b); break;
    case kind::flush_port: os << "flush_port " << if_text(o.a); break;
    case kind::flush_bridge_port: os << "flush_bridge_port " << if_text(o.a) << (o.b ? " skip-walk" : ""); break;
    case kind::age_set: os << "age_set " << (o.a < kAgeChoices ? kAges[o.a] : 0); break;
    case kind::l2mc_add: os << "l2mc_add br" << o.a << " group" << o.b << " ports 0x" << std::hex << o.c << std::dec; break;
    case kind::l2mc_del: os << "l2mc_del br" << o.a << " group" << o.b; break;
    case kind::l2mc_rport: os << "l2mc_rport br" << o.a << " ports 0x" << std::hex << o.b << std::dec; break;
    case kind::l2mc_flood: os << "l2mc_flood" << (o.a ? " force" : ""); break;
    }
    if (o.k == kind::remote_set || o.k == kind::remote_update)
        os << (o.d ? " replicating" : "");
    if (o.k == kind::remote_set || o.k == kind::remote_update || o.k == kind::gre_set || o.k == kind::gre_update) {
        const uint32_t route = o.k == kind::gre_set || o.k == kind::gre_update ? o.d : o.e;
        static const char *const routes[kUnderlays] = {"", " via A", " via B", " to the CPU"};
        os << (route < kUnderlays ? routes[route] : " ?");
    }
    return os.str();
}

bool model::l3_up(uint32_t i) const
{
    if (i < kL3Ports)
        return svis.contains(i);
    if (i >= kL3Subs)
        return subs.contains(i - kL3Subs);
    const uint32_t f = i - kL3Ports;
    if (member_of.contains(f) || gone.contains(f))
        return false;
    return is_bond(f) ? bonds.contains(f - kPorts) : !bond_of.contains(f);
}

bool model::mirrored(uint32_t p) const
{
    return !mirrors.empty() && (p == kMirrorPort || mirror_source(p));
}

bool model::mirror_source(uint32_t p) const
{
    for (const auto &[i, x] : mirrors)
        if (std::find(x.sources.begin(), x.sources.end(), p) != x.sources.end())
            return true;
    return false;
}

bool model::vni_place_taken(uint32_t bridge, uint32_t vlan, uint32_t but) const
{
    for (const auto &[v, up] : vnis)
        if (v != but && vni_at(v) == std::pair<uint32_t, uint32_t>{bridge, vlan})
            return true;
    return false;
}

bool model::l3_in_use(uint32_t i) const
{
    if (routes.contains(kRoutes + i))
        return true;
    for (const auto &[r, x] : routes)
        for (const path &p : x.paths)
            if (p.rif == i)
                return true;
    for (const auto &[g, paths] : groups)
        for (const path &p : paths)
            if (p.rif == i)
                return true;
    for (const auto &[n, mac] : neighbours)
        if (std::get<0>(n) == i)
            return true;
    return false;
}

bool model::allowed(const op &o) const
{
    switch (o.k) {
    case kind::port_set: return o.a < kPorts;
    case kind::bridge_add: return !bridges.contains(o.a);
    case kind::bridge_del: {
        if (!bridges.contains(o.a))
            return false;
        for (const auto &[p, b] : member_of)
            if (b == o.a)
                return false;
        for (uint32_t s : svis)
            if (kSvis[s].bridge == o.a)
                return false;
        for (const auto &[v, up] : vnis)
            if (vni_at(v).first == o.a)
                return false;
        if (o.a == 1 && !qinqs.empty())
            return false;
        return true;
    }
    case kind::join:
        // A bond's member is in the bridge through its bond alone; a routed
        // interface joins once nothing routes over it, a port with a
        // sub-interface not at all.
        if (o.a >= kInterfaces || !l3_up(l3_of(o.a)) || l3_in_use(l3_of(o.a)))
            return false;
        if (o.a >= kSubPort0 && o.a < kPorts && subs.contains(o.a - kSubPort0))
            return false;
        if (qinqs.contains(o.a))
            return false;
        // A VLAN-aware bridge turned traditional takes no members.
        if (vlan_aware(o.b) && !aware_now(o.b))
            return false;
        return bridges.contains(o.b);
    case kind::leave: {
        // A bond's backup is cleared before it leaves its bridge.
        if (!member_of.contains(o.a) || (is_bond(o.a) && backups.contains(o.a - kPorts)) || mdb_holds(o.a))
            return false;
        for (const auto &[mac, p] : mac_on)
            if (p == o.a)
                return false;
        return true;
    }
    case kind::mac_add: return !mac_on.contains(o.a) && member_of.contains(o.b);
    case kind::mac_del: return mac_on.contains(o.a);
    case kind::svi_add:
        return !svis.contains(o.a) && bridges.contains(kSvis[o.a].bridge) &&
               (!kSvis[o.a].vlan || aware_now(kSvis[o.a].bridge));
    case kind::svi_del:
        return svis.contains(o.a) && !l3_in_use(o.a) &&
               !(acl.rules & (kAclSviIn | kAclSviOut) && acl.svi == o.a);
    case kind::route_add:
    case kind::route_update: {
        if (routes.contains(o.a) != (o.k == kind::route_update))
            return false;
        if (o.a >= kRoutes)
            return l3_up(o.a - kRoutes) && !in_vrf.contains(o.a - kRoutes) && o.k == kind::route_add;
        if (o.b)
            return groups.contains(o.b) && o.a % 2 == 0;
        return !o.paths.empty() && paths_up(*this, o.paths);
    }
    case kind::route_del: return routes.contains(o.a);
    case kind::nhg_add: return !groups.contains(o.a) && !o.paths.empty() && paths_up(*this, o.paths);
    case kind::nhg_update: return groups.contains(o.a) && !o.paths.empty() && paths_up(*this, o.paths);
    case kind::nhg_del: {
        if (!groups.contains(o.a))
            return false;
        for (const auto &[r, x] : routes)
            if (x.group == o.a)
                return false;
        return true;
    }
    case kind::nhg_sharing: return sharing != (o.a != 0);
    case kind::vni_set:
        return o.a < kVnis && !vnis.contains(o.a) && bridges.contains(vni_bridge(o.a)) && aware_now(vni_bridge(o.a)) &&
               !vni_place_taken(vni_bridge(o.a), vni_vlan(o.a), o.a);
    case kind::vni_unset: {
        if (!vnis.contains(o.a))
            return false;
        for (const auto &[v, r] : remotes)
            if (v == o.a)
                return false;
        return true;
    }
    case kind::vni_oper: return vnis.contains(o.a) && vnis.at(o.a) != (o.b != 0);
    case kind::remote_set: return vnis.contains(o.a) && !remotes.contains({o.a, o.b}) && o.d < 2 && o.e < kUnderlays;
    case kind::remote_unset: return remotes.contains({o.a, o.b});
    case kind::nat_add: return o.a < kNats && !nats.contains(o.a);
    case kind::nat_del: return nats.contains(o.a);
    case kind::neigh_add:
        return o.a < kL3 && o.b < kHosts && l3_up(o.a) && !in_vrf.contains(o.a) && !neighbours.contains({o.a, o.b, o.d});
    case kind::neigh_update: {
        const auto n = neighbours.find({o.a, o.b, o.d});
        return n != neighbours.end() && n->second != o.c;
    }
    case kind::neigh_del: return neighbours.contains({o.a, o.b, o.d});
    case kind::sub_add: return o.a < kSubs && !subs.contains(o.a) && l3_up(l3_of(kSubPort0 + o.a));
    case kind::sub_del: return subs.contains(o.a) && !l3_in_use(kL3Subs + o.a);
    case kind::node_write:
        if (o.a == kResilientHashing) {
            if (!groups.empty())
                return false;
            for (const auto &[r, x] : routes)
                if (x.group || x.paths.size() > 1)
                    return false;
        }
        return o.a < kNodes && o.b < 2;
    case kind::bond_add: return o.a < kBonds && !bonds.contains(o.a);
    // A bond leaves its bridge before it goes, and nothing routes over it;
    // its members may stay.
    case kind::bond_del:
        return bonds.contains(o.a) && !member_of.contains(kPorts + o.a) && !l3_in_use(l3_of(kPorts + o.a));
    // A bond member cannot be a mirror's analyzer port, nor an analyzer
    // port become a member.
    case kind::enslave:
        return o.a < kPorts && bonds.contains(o.b) && l3_up(l3_of(o.a)) && !l3_in_use(l3_of(o.a)) && !mirrored(o.a) &&
               !(o.a >= kSubPort0 && subs.contains(o.a - kSubPort0)) && !qinqs.contains(o.a) &&
               !((acl.rules & kAclSpan) && o.a == (acl.port + 1) % kPorts);
    case kind::release: return bond_of.contains(o.a);
    case kind::l2nhg_add: return !l2_group;
    // The daemon takes the backup off its bonds before it deletes the group.
    case kind::l2nhg_del: return l2_group && backups.empty();
    case kind::l2nhg_update: return l2_group && (o.a == 1 || o.a == 2) && o.a != l2_peers;
    // A source or analyzer is a port in service in no bond; a session
    // takes more sources of its own type and direction.
    case kind::mirror_add: {
        if (o.a >= kMirrors || o.b >= kMirrorPort || (o.c != 1 && o.c != 2) ||
            (o.d != kMirrorSpan && o.d != kMirrorErspan))
            return false;
        for (const uint32_t p : {o.b, kMirrorPort})
            if (bond_of.contains(p) || gone.contains(p))
                return false;
        // The chip takes a port as the source of one session only, and
        // not as the container's mirror port too.
        if (mirror_source(o.b) || ((acl.rules & kAclSpan) && o.b == (acl.port + 1) % kPorts))
            return false;
        const auto x = mirrors.find(o.a);
        return x == mirrors.end() || (x->second.type == o.d && x->second.direction == o.c);
    }
    case kind::mirror_del: return mirrors.contains(o.a);
    case kind::erspan_sync: return (o.a == 1 || o.a == 2) && o.a != collector;
    // An SVI or a sub-interface moves while nothing routes over it.
    case kind::vrf_bind:
        return (o.a < kL3Ports || (o.a >= kL3Subs && o.a < kL3)) && o.b < 2 && l3_up(o.a) && !l3_in_use(o.a) &&
               in_vrf.contains(o.a) != (o.b != 0);
    case kind::backup_set: {
        const auto b = backups.find(o.a);
        return o.a < kBonds && l2_group && member_of.contains(kPorts + o.a) && (b == backups.end() || !b->second);
    }
    case kind::backup_unset: {
        const auto b = backups.find(o.a);
        return b != backups.end() && b->second;
    }
    case kind::backup_clear: return backups.contains(o.a);
    case kind::flood_push: return vnis.contains(o.a);
    case kind::arp_suppress: return vnis.contains(o.a) && arp_suppressed.contains(o.a) != (o.b != 0);
    // A container's rules name interfaces that stand.
    // While flows stand, the container keeps its mangle rules on their SVI.
    case kind::acl_install:
        return o.a && (o.a & ~kAclRoutingBits) < kAclRuleSets && o.b < kPorts && o.c < kSviCount && o.d < 2 &&
               (!(o.a & (kAclPortIn | kAclPortOut)) || !gone.contains(o.b)) &&
               (!(o.a & (kAclSviIn | kAclSviOut)) || svis.contains(o.c)) &&
               (flows.empty() || ((o.a & kAclSviBoth) == kAclSviBoth && o.c == acl.svi)) &&
               (!(o.a & kAclSpan) || (!bond_of.contains((o.b + 1) % kPorts) && !mirror_source((o.b + 1) % kPorts)));
    case kind::acl_cleanup: return acl.rules != 0 && flows.empty();
    // A QinQ sub-interface of a routed port joins the VLAN-unaware bridge.
    case kind::qinq_join: return o.a < kQinqs && !qinqs.contains(o.a) && bridges.contains(1) && l3_up(l3_of(o.a));
    case kind::qinq_leave: return qinqs.contains(o.a);
    case kind::mh_set: {
        const auto now = mh.find(o.a);
        const std::pair<uint32_t, uint32_t> was = now == mh.end() ? std::pair<uint32_t, uint32_t>{0, 0} : now->second;
        return o.a < kBonds && member_of.contains(kPorts + o.a) && o.b < 2 && o.c < kPeerSets &&
               was != std::pair<uint32_t, uint32_t>{o.b, o.c};
    }
    case kind::rflx_init: return !rflx && acl.rules == 0;
    case kind::rflx_deinit: return rflx && flows.empty() && acl.rules == 0;
    case kind::rflx_add:
        return rflx && o.a < kFlows && !flows.contains(o.a) && (acl.rules & kAclSviBoth) == kAclSviBoth &&
               acl.svi == o.b;
    case kind::rflx_del: return flows.contains(o.a);
    case kind::again: return o.b < 3;
    case kind::route_ack: return o.a < 2 && o.b < 2;
    case kind::resync_insert: return jobs < 4;
    // A job comes back once every route sent before it is in hardware.
    case kind::resync_poll: return jobs > 0 && acked;
    case kind::acl_event: return o.a < 3 && acl.rules != 0;
    case kind::remote_update:
        return remotes.contains({o.a, o.b}) && o.c < 2 && o.d < 2 && o.e < kUnderlays &&
               remote_of(o.a, o.b) != std::pair<uint32_t, uint32_t>{o.d, o.e};
    case kind::vni_drop: {
        if (!vnis.contains(o.a))
            return false;
        for (const auto &[v, r] : remotes)
            if (v == o.a)
                return true;
        return false;
    }
    // Slot 166 is for a replication node only.
    case kind::flood_set: return remotes.contains({o.a, o.b}) && remote_of(o.a, o.b).first == 1;
    case kind::flood_unset: return remotes.contains({o.a, o.b});
    case kind::vni_move:
        return vnis.contains(o.a) && bridges.contains(o.b) && aware_now(o.b) && (o.c == 10 || o.c == 20) &&
               vni_at(o.a) != std::pair<uint32_t, uint32_t>{o.b, o.c} && !vni_place_taken(o.b, o.c, o.a);
    case kind::vni_source: return !vnis.empty() && o.b < 2 && source_moved != (o.b != 0);
    case kind::gre_set: return o.a < kGres && !gres.contains(o.a) && o.b < 2 && o.c < 2 && o.d < kUnderlays;
    case kind::gre_update: {
        const auto g = gres.find(o.a);
        return g != gres.end() && o.b < 2 && o.c < 2 && o.d < kUnderlays && !(g->second == gre_tunnel{o.b, o.c, o.d});
    }
    case kind::gre_unset: return gres.contains(o.a);
    case kind::gre_bounce: return gres.contains(o.a) && o.b < 2;
    case kind::stats_write:
        return o.a < kStatsNodes && (stats_clear(o.a) ? o.b == 0 : stats_changed.contains(o.a) != (o.b != 0));
    case kind::stats_read: return true;
    case kind::link_set: return o.a < kPorts && o.b < 2 && forced.contains(o.a) != (o.b != 0);
    case kind::fec_set: {
        const auto f = fec.find(o.a);
        return o.a < kPorts && o.b < kFecs && (f == fec.end() ? kFecAuto : f->second) != o.b;
    }
    case kind::bulk_poll: return o.a < kBulkWays;
    // Bridge 1 stays VLAN-unaware; a VLAN-aware bridge turns traditional (and
    // back) while nothing is in it, and only a traditional bridge is 802.1ad.
    case kind::bridge_update: {
        if (!bridges.contains(o.a) || o.b > 1 || o.c > 1 || (o.c && o.b) || (o.a == 1 && o.b))
            return false;
        const std::pair<uint32_t, uint32_t> now = mode_of(o.a);
        if (now == std::pair<uint32_t, uint32_t>{o.b, o.c})
            return false;
        if (now.first == o.b)
            return true;
        for (const auto &[i, b] : member_of)
            if (b == o.a)
                return false;
        for (uint32_t sv : svis)
            if (kSvis[sv].bridge == o.a)
                return false;
        for (const auto &[v, up] : vnis)
            if (vni_at(v).first == o.a)
                return false;
        return true;
    }
    case kind::hash_set: return o.a < 2 && gtp != (o.a != 0);
    case kind::brmac_add: return o.a < kMacs && !mac_on.contains(o.a) && member_of.contains(o.b);
    case kind::brmac_del: return mac_on.contains(o.a);
    case kind::brmac_update: {
        const auto m = mac_on.find(o.a);
        const auto to = member_of.find(o.b);
        return m != mac_on.end() && to != member_of.end() && member_of.at(m->second) == to->second;
    }
    case kind::flush_port: return member_of.contains(o.a);
    case kind::flush_bridge_port: {
        const auto b = member_of.find(o.a);
        return b != member_of.end() && b->second == 1 && o.b < 2;
    }
    case kind::age_set: return o.a < kAgeChoices && o.a != age;
    // A group of a bridge VLAN that stands, of ports in it; a VLAN-aware
    // bridge turned traditional has none.
    case kind::l2mc_add:
        return bridges.contains(o.a) && (!vlan_aware(o.a) || aware_now(o.a)) && o.b < kMdbGroups && o.c &&
               all_in(o.a, o.c);
    case kind::l2mc_del: return mdb.contains({o.a, o.b});
    case kind::l2mc_rport: {
        const auto r = rports.find(o.a);
        return bridges.contains(o.a) && (!vlan_aware(o.a) || aware_now(o.a)) && all_in(o.a, o.b) &&
               (r == rports.end() ? 0 : r->second) != o.b;
    }
    case kind::l2mc_flood: return o.a < 2;
    case kind::member_del: {
        const auto b = member_of.find(o.a);
        if (o.a >= kPorts || b == member_of.end() || !aware_now(b->second) || mirrored(o.a) || mdb_holds(o.a))
            return false;
        for (const auto &[mac, p] : mac_on)
            if (p == o.a)
                return false;
        return true;
    }
    }
    return false;
}

bool model::mdb_holds(uint32_t interface) const
{
    const auto b = member_of.find(interface);
    if (b == member_of.end())
        return false;
    const auto r = rports.find(b->second);
    if (r != rports.end() && (r->second >> interface & 1))
        return true;
    for (const auto &[g, ports] : mdb)
        if (g.first == b->second)
            return true;
    return false;
}

bool model::all_in(uint32_t bridge, uint32_t mask) const
{
    if (mask >> kInterfaces)
        return false;
    for (uint32_t i = 0; i < kInterfaces; ++i)
        if (mask >> i & 1) {
            const auto b = member_of.find(i);
            if (b == member_of.end() || b->second != bridge)
                return false;
        }
    return true;
}

void model::apply(const op &o)
{
    switch (o.k) {
    case kind::port_set:
        ports_set.insert(o.a);
        port_records.insert_or_assign(o.a, o);
        break;
    case kind::bridge_add: bridges.insert(o.a); break;
    case kind::bridge_del:
        bridges.erase(o.a);
        bridge_mode.erase(o.a);
        break;
    case kind::join: member_of[o.a] = o.b; break;
    case kind::leave:
        member_of.erase(o.a);
        if (is_bond(o.a))
            mh.erase(o.a - kPorts);
        break;
    case kind::mac_add: mac_on[o.a] = o.b; break;
    case kind::mac_del: mac_on.erase(o.a); break;
    case kind::svi_add: svis.insert(o.a); break;
    case kind::svi_del:
        svis.erase(o.a);
        in_vrf.erase(o.a);
        break;
    case kind::route_add:
    case kind::route_update: routes[o.a] = route{o.b, o.paths}; break;
    case kind::route_del: routes.erase(o.a); break;
    case kind::nhg_add:
    case kind::nhg_update: groups[o.a] = o.paths; break;
    case kind::nhg_del: groups.erase(o.a); break;
    case kind::nhg_sharing: sharing = o.a != 0; break;
    case kind::vni_set: vnis[o.a] = true; break;
    case kind::vni_unset:
    case kind::vni_drop:
        vnis.erase(o.a);
        arp_suppressed.erase(o.a);
        vni_moved.erase(o.a);
        for (uint32_t r = 0; r < kRemotes; ++r) {
            remotes.erase({o.a, r});
            remote_attr.erase({o.a, r});
            flood_off.erase({o.a, r});
        }
        break;
    case kind::vni_oper: vnis[o.a] = o.b != 0; break;
    case kind::remote_set:
    case kind::remote_update:
        // A replication node sent again is in its flood list again.
        remotes.insert({o.a, o.b});
        flood_off.erase({o.a, o.b});
        if (o.d || o.e)
            remote_attr[{o.a, o.b}] = {o.d, o.e};
        else
            remote_attr.erase({o.a, o.b});
        break;
    case kind::remote_unset:
        remotes.erase({o.a, o.b});
        remote_attr.erase({o.a, o.b});
        flood_off.erase({o.a, o.b});
        break;
    case kind::flood_set: flood_off.erase({o.a, o.b}); break;
    case kind::flood_unset: flood_off.insert({o.a, o.b}); break;
    case kind::vni_move:
        if (std::pair<uint32_t, uint32_t>{o.b, o.c} == std::pair<uint32_t, uint32_t>{vni_bridge(o.a), vni_vlan(o.a)})
            vni_moved.erase(o.a);
        else
            vni_moved[o.a] = {o.b, o.c};
        break;
    case kind::vni_source: source_moved = o.b != 0; break;
    case kind::gre_set:
    case kind::gre_update: gres[o.a] = gre_tunnel{o.b, o.c, o.d}; break;
    case kind::gre_unset: gres.erase(o.a); break;
    case kind::gre_bounce: break;
    case kind::stats_write:
        if (stats_clear(o.a))
            break;
        if (o.b)
            stats_changed.insert(o.a);
        else
            stats_changed.erase(o.a);
        break;
    case kind::stats_read: break;
    case kind::link_set:
        if (o.b)
            forced.insert(o.a);
        else
            forced.erase(o.a);
        break;
    case kind::fec_set:
        if (o.b == kFecAuto)
            fec.erase(o.a);
        else
            fec[o.a] = o.b;
        break;
    case kind::bulk_poll: break;
    case kind::bridge_update:
        if (std::pair<uint32_t, uint32_t>{o.b, o.c} == std::pair<uint32_t, uint32_t>{vlan_aware(o.a) ? 1u : 0u, 0u})
            bridge_mode.erase(o.a);
        else
            bridge_mode[o.a] = {o.b, o.c};
        break;
    case kind::member_del:
        member_of.erase(o.a);
        gone.insert(o.a);
        break;
    case kind::hash_set: gtp = o.a != 0; break;
    case kind::brmac_add:
    case kind::brmac_update: mac_on[o.a] = o.b; break;
    case kind::brmac_del: mac_on.erase(o.a); break;
    case kind::flush_port: break;
    case kind::flush_bridge_port:
        if (!o.b)
            std::erase_if(mac_on, [&](const auto &m) { return m.second == o.a; });
        break;
    case kind::age_set: age = o.a; break;
    case kind::l2mc_add: mdb[{o.a, o.b}] = o.c; break;
    case kind::l2mc_del: mdb.erase({o.a, o.b}); break;
    case kind::l2mc_rport:
        if (o.b)
            rports[o.a] = o.b;
        else
            rports.erase(o.a);
        break;
    case kind::l2mc_flood: break;
    case kind::nat_add: nats.insert(o.a); break;
    case kind::nat_del: nats.erase(o.a); break;
    case kind::neigh_add:
    case kind::neigh_update: neighbours[{o.a, o.b, o.d}] = o.c; break;
    case kind::neigh_del: neighbours.erase({o.a, o.b, o.d}); break;
    case kind::sub_add: subs.insert(o.a); break;
    case kind::sub_del:
        subs.erase(o.a);
        in_vrf.erase(kL3Subs + o.a);
        break;
    case kind::node_write:
        if (o.b)
            nodes_changed.insert(o.a);
        else
            nodes_changed.erase(o.a);
        break;
    case kind::bond_add: bonds.insert(o.a); break;
    case kind::bond_del:
        bonds.erase(o.a);
        std::erase_if(bond_of, [&](const auto &m) { return m.second == o.a; });
        break;
    case kind::enslave:
        // A port leaves its bond with its forwarding flags cleared: the
        // daemon sends the port's record again once it is routed again.
        bond_of[o.a] = o.b;
        ports_set.insert(o.a);
        break;
    case kind::release: bond_of.erase(o.a); break;
    case kind::l2nhg_add: l2_group = true; break;
    case kind::l2nhg_del:
        l2_group = false;
        l2_peers = 1;
        break;
    case kind::l2nhg_update: l2_peers = o.a; break;
    case kind::mirror_add: {
        mirror_session &x = mirrors[o.a];
        x.type = o.d;
        x.direction = o.c;
        x.sources.push_back(o.b);
        break;
    }
    case kind::mirror_del: mirrors.erase(o.a); break;
    case kind::erspan_sync: collector = o.a; break;
    case kind::vrf_bind:
        if (o.b)
            in_vrf.insert(o.a);
        else
            in_vrf.erase(o.a);
        break;
    case kind::backup_set: backups[o.a] = true; break;
    case kind::backup_unset: backups[o.a] = false; break;
    case kind::backup_clear: backups.erase(o.a); break;
    case kind::flood_push: break;
    case kind::arp_suppress:
        if (o.b)
            arp_suppressed.insert(o.a);
        else
            arp_suppressed.erase(o.a);
        break;
    case kind::acl_install: acl = acl_container{o.a, o.b, o.c, o.d}; break;
    case kind::acl_cleanup: acl = acl_container{}; break;
    case kind::qinq_join: qinqs.insert(o.a); break;
    case kind::qinq_leave: qinqs.erase(o.a); break;
    case kind::mh_set:
        if (o.b || o.c)
            mh[o.a] = {o.b, o.c};
        else
            mh.erase(o.a);
        break;
    case kind::rflx_init: rflx = true; break;
    case kind::rflx_deinit: rflx = false; break;
    case kind::rflx_add: flows.insert(o.a); break;
    case kind::rflx_del: flows.erase(o.a); break;
    // The daemon keeps what it made; the bring-up makes every port's record
    // again.
    case kind::again:
        gone.clear();
        if (o.b)
            async = o.b == 2;
        ever_async = ever_async || async;
        break;
    case kind::route_ack:
        if (o.a == 0)
            acked = true;
        break;
    case kind::resync_insert: ++jobs; break;
    case kind::resync_poll: --jobs; break;
    case kind::acl_event: break;
    }
    // In the asynchronous mode any operation may send route calls, each with
    // a cookie the chip has not acknowledged yet.
    if (async && o.k != kind::route_ack && o.k != kind::resync_insert && o.k != kind::resync_poll &&
        o.k != kind::acl_event)
        acked = false;
}

model model_at_start(const start_config &c)
{
    model m;
    m.async = m.ever_async = c.async;
    return m;
}

std::vector<op> model::teardown() const
{
    std::vector<op> out;
    // A port whose record was deleted gets it again only from a bring-up:
    // the daemon's end starts with one, its ports held.
    if (!gone.empty())
        out.push_back(op{kind::again, 0});
    for (const auto &[i, x] : mirrors)
        out.push_back(op{kind::mirror_del, i});
    for (const auto &[b, redirected] : backups)
        out.push_back(op{kind::backup_clear, b});
    if (l2_group)
        out.push_back(op{kind::l2nhg_del});
    for (uint32_t f : flows)
        out.push_back(op{kind::rflx_del, f});
    if (acl.rules)
        out.push_back(op{kind::acl_cleanup});
    if (rflx)
        out.push_back(op{kind::rflx_deinit});
    for (uint32_t n : nats)
        out.push_back(op{kind::nat_del, n});
    for (const auto &[g, x] : gres)
        out.push_back(op{kind::gre_unset, g});
    for (const auto &[v, r] : remotes)
        out.push_back(op{kind::remote_unset, v, r});
    for (const auto &[v, up] : vnis)
        out.push_back(op{kind::vni_unset, v});
    for (const auto &[r, x] : routes)
        out.push_back(op{kind::route_del, r});
    for (const auto &[g, paths] : groups)
        out.push_back(op{kind::nhg_del, g});
    for (const auto &[n, mac] : neighbours)
        out.push_back(op{kind::neigh_del, std::get<0>(n), std::get<1>(n), 0, std::get<2>(n)});
    // The daemon removes its interfaces once the routes' removal is in
    // hardware: a router interface a waiting container still uses would
    // hold its bridge.
    if (ever_async)
        out.push_back(op{kind::route_ack});
    for (const auto &[g, ports] : mdb)
        out.push_back(op{kind::l2mc_del, g.first, g.second});
    for (const auto &[b, ports] : rports)
        out.push_back(op{kind::l2mc_rport, b, 0});
    for (const auto &[mac, p] : mac_on)
        out.push_back(op{kind::mac_del, mac});
    for (uint32_t s : svis)
        out.push_back(op{kind::svi_del, s});
    for (uint32_t k : subs)
        out.push_back(op{kind::sub_del, k});
    for (uint32_t q : qinqs)
        out.push_back(op{kind::qinq_leave, q});
    for (const auto &[p, b] : member_of)
        out.push_back(op{kind::leave, p});
    // Bond 0's members leave one by one; bond 1's leave with its
    // destruction.
    for (const auto &[p, b] : bond_of)
        if (b == 0)
            out.push_back(op{kind::release, p});
    for (uint32_t b : bonds)
        out.push_back(op{kind::bond_del, b});
    for (uint32_t b : bridges)
        out.push_back(op{kind::bridge_del, b});
    // The ports' records as the bring-up left them: MTU 1500, up, no port
    // security, no storm control.
    for (uint32_t p : ports_set)
        out.push_back(op{kind::port_set, p, 0, 1, 0, 0});
    // Their link as the bring-up left it: negotiated, FEC as negotiated.
    for (uint32_t p : forced)
        out.push_back(op{kind::link_set, p, 0});
    for (const auto &[p, f] : fec)
        out.push_back(op{kind::fec_set, p, kFecAuto});
    if (gtp)
        out.push_back(op{kind::hash_set, 0});
    if (age)
        out.push_back(op{kind::age_set, 0});
    if (sharing)
        out.push_back(op{kind::nhg_sharing, 0});
    for (uint32_t n : nodes_changed)
        out.push_back(op{kind::node_write, n, 0});
    for (uint32_t n : stats_changed)
        out.push_back(op{kind::stats_write, n, 0});
    // Last, the chip acknowledges everything it took (the removals' deferred
    // container deletions finish) and the daemon polls its jobs back.
    if (ever_async || jobs)
        out.push_back(op{kind::route_ack});
    for (uint32_t j = 0; j < jobs; ++j)
        out.push_back(op{kind::resync_poll});
    return out;
}

std::vector<op> model::rebuild() const
{
    std::vector<op> out;
    for (uint32_t p = 0; p < kPorts; ++p)
        out.push_back(port_records.contains(p) ? port_records.at(p) : op{kind::port_set, p, 0, 1, 0, 0});
    for (uint32_t p : forced)
        out.push_back(op{kind::link_set, p, 1});
    for (const auto &[p, f] : fec)
        out.push_back(op{kind::fec_set, p, f});
    for (uint32_t b : bridges)
        out.push_back(op{kind::bridge_add, b});
    for (const auto &[b, mode] : bridge_mode)
        out.push_back(op{kind::bridge_update, b, mode.first, mode.second});
    if (gtp)
        out.push_back(op{kind::hash_set, 1});
    if (age)
        out.push_back(op{kind::age_set, age});
    for (uint32_t b : bonds)
        out.push_back(op{kind::bond_add, b});
    for (const auto &[p, b] : bond_of)
        out.push_back(op{kind::enslave, p, b});
    // The backup group before the memberships that name it: a bond's
    // membership goes whole, its segment, backup and multihoming with it.
    if (l2_group)
        out.push_back(op{kind::l2nhg_add});
    for (const auto &[i, b] : member_of)
        out.push_back(op{kind::join, i, b});
    for (const auto &[mac, i] : mac_on)
        out.push_back(op{kind::mac_add, mac, i});
    for (const auto &[b, ports] : rports)
        out.push_back(op{kind::l2mc_rport, b, ports});
    for (const auto &[g, ports] : mdb)
        out.push_back(op{kind::l2mc_add, g.first, g.second, ports});
    for (uint32_t s : svis)
        out.push_back(op{kind::svi_add, s});
    for (uint32_t k : subs)
        out.push_back(op{kind::sub_add, k});
    for (uint32_t q : qinqs)
        out.push_back(op{kind::qinq_join, q});
    for (uint32_t i : in_vrf)
        out.push_back(op{kind::vrf_bind, i, 1});
    for (const auto &[n, mac] : neighbours)
        out.push_back(op{kind::neigh_add, std::get<0>(n), std::get<1>(n), mac, std::get<2>(n)});
    for (const auto &[g, paths] : groups)
        out.push_back(op{kind::nhg_add, g, 0, 0, 0, 0, paths});
    for (const auto &[r, x] : routes)
        out.push_back(op{kind::route_add, r, x.group, 0, 0, 0, x.paths});
    // A VNI goes with its ARP suppression.
    for (const auto &[v, up] : vnis) {
        out.push_back(op{kind::vni_set, v});
        if (!up)
            out.push_back(op{kind::vni_oper, v, 0});
    }
    // A VNI goes where it stands, from the local address it has; a remote
    // with its replication and route, out of its flood list after.
    for (const auto &[v, r] : remotes)
        out.push_back(op{kind::remote_set, v, r, 0, remote_of(v, r).first, remote_of(v, r).second});
    for (const auto &[v, r] : flood_off)
        out.push_back(op{kind::flood_unset, v, r});
    for (const auto &[g, x] : gres)
        out.push_back(op{kind::gre_set, g, x.ttl, x.mtu, x.route});
    for (uint32_t n : nats)
        out.push_back(op{kind::nat_add, n});
    // Reflexive ACLs on before the container, whose mangle regions then
    // reserve the reflexive slots; the flows over it last.
    if (rflx)
        out.push_back(op{kind::rflx_init});
    if (acl.rules)
        out.push_back(op{kind::acl_install, acl.rules, acl.port, acl.svi, acl.dst});
    for (uint32_t f : flows)
        out.push_back(op{kind::rflx_add, f, acl.svi});
    // Each mirror session with its sources in the order they came (an
    // ERSPAN session as the collector's route now stands).
    for (const auto &[i, x] : mirrors)
        for (uint32_t p : x.sources)
            out.push_back(op{kind::mirror_add, i, p, x.direction, x.type});
    // The update-sharing switch, the non-atomic mode and the other settings
    // are the daemon's own, and the state tree keeps the nodes written:
    // nothing to send for them.
    return out;
}

namespace {

// A wide sequence's bring-ups again (none, one or two), at places drawn
// apart from its operations, so the operations stay the ones drawn before
// bring-ups again were: each goes in before operation `at`.
void add_agains(uint64_t seed, std::vector<op> &ops)
{
    std::mt19937_64 rng(seed * 0xbf58476d1ce4e5b9ull + 7);
    const uint32_t count = static_cast<uint32_t>(rng() % 4);  // 0, 1, 1, 2
    std::vector<size_t> at;
    for (uint32_t i = 0; i < (count == 3 ? 1u : count); ++i)
        at.push_back(1 + rng() % ops.size());
    std::sort(at.begin(), at.end(), std::greater<>());
    for (size_t i : at)
        ops.insert(ops.begin() + static_cast<long>(i), op{kind::again, static_cast<uint32_t>(rng() % 2)});
}

struct drawer {
    std::mt19937_64 rng;
    bool wide;
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }

    std::vector<path> paths(const model &m, uint32_t most)
    {
        std::vector<uint32_t> up;
        for (uint32_t i = 0; i < (wide ? kL3 : kSviCount); ++i)
            if (m.l3_up(i))
                up.push_back(i);
        std::set<path> out;
        const uint32_t n = 1 + below(most);
        for (uint32_t i = 0; i < n && !up.empty(); ++i)
            out.insert(path{static_cast<uint8_t>(up[below(static_cast<uint32_t>(up.size()))]),
                            static_cast<uint8_t>(below(kHosts))});
        return {out.begin(), out.end()};
    }

    // The families only wide seeds draw, one draw in three.
    op later(const model &m)
    {
        switch (below(22)) {
        case 16: return op{kind::rflx_init};
        case 17:
        case 18:
        case 19:
        case 20: {
            // A flow needs reflexive ACLs on and the container's mangle
            // rules on an SVI: what is missing comes first.
            if (!m.rflx)
                return op{kind::rflx_init};
            if (m.svis.empty()) {
                const uint32_t s = below(kSviCount);
                return m.bridges.contains(kSvis[s].bridge) ? op{kind::svi_add, s}
                                                           : op{kind::bridge_add, kSvis[s].bridge};
            }
            if ((m.acl.rules & kAclSviBoth) != kAclSviBoth)
                return op{kind::acl_install, m.acl.rules | kAclSviBoth, m.acl.port, *m.svis.begin(), m.acl.dst};
            return op{kind::rflx_add, below(kFlows), m.acl.svi};
        }
        case 21: return below(4) ? op{kind::rflx_del, below(kFlows)} : op{kind::rflx_deinit};
        case 0:
        case 1:
        case 2:
        case 3: return op{kind::acl_install, 1 + below(kAclRuleSets - 1), below(kPorts), below(kSviCount), below(2)};
        case 4: return op{kind::acl_cleanup};
        case 5: return op{kind::node_write, kAclUpdateMode, below(2)};
        case 6:
        case 7: return op{kind::qinq_join, below(kQinqs)};
        case 8: return op{kind::qinq_leave, below(kQinqs)};
        // A bond joins a bridge here too, so multihoming finds one.
        case 9:
        case 10:
        case 11: {
            // A bond the model holds joins a bridge it holds, so multihoming
            // finds bridged bonds.
            if (m.bonds.empty() || m.bridges.empty())
                return op{kind::bond_add, below(kBonds)};
            auto bond = m.bonds.begin();
            std::advance(bond, below(static_cast<uint32_t>(m.bonds.size())));
            auto bridge = m.bridges.begin();
            std::advance(bridge, below(static_cast<uint32_t>(m.bridges.size())));
            return op{kind::join, kPorts + *bond, *bridge};
        }
        default: return op{kind::mh_set, below(kBonds), below(2), below(kPeerSets)};
        }
    }

    op one(const model &m)
    {
        if (wide && below(3) == 0)
            return later(m);
        // Weights favour building up over tearing down, so a sequence goes deep.
        const uint32_t interfaces = wide ? kInterfaces : kPorts;
        const uint32_t routes = kRoutes + (wide ? kL3 : kSviCount);
        switch (below(wide ? 58 : 30)) {
        case 0:
        case 1: return op{kind::port_set, below(kPorts), below(2), below(4) != 0, below(2), below(2)};
        case 2: return op{kind::bridge_add, 1 + below(kBridges)};
        case 3: return op{kind::bridge_del, 1 + below(kBridges)};
        case 4:
        case 5: return op{kind::join, below(interfaces), 1 + below(kBridges)};
        case 6: return op{kind::leave, below(interfaces)};
        case 7: return op{kind::mac_add, below(kMacs), below(interfaces)};
        case 8: return op{kind::mac_del, below(kMacs)};
        case 9:
        case 10: return op{kind::svi_add, below(kSviCount)};
        case 11: return op{kind::svi_del, below(kSviCount)};
        case 12:
        case 13: {
            op o{kind::route_add, below(routes)};
            if (o.a < kRoutes && o.a % 2 == 0 && below(3) == 0)
                o.b = 1 + below(kGroups);
            else if (o.a < kRoutes)
                o.paths = paths(m, 3);
            return o;
        }
        case 14: {
            op o{kind::route_update, below(kRoutes)};
            if (o.a % 2 == 0 && below(3) == 0)
                o.b = 1 + below(kGroups);
            else
                o.paths = paths(m, 3);
            return o;
        }
        case 15: return op{kind::route_del, below(routes)};
        case 16: return op{kind::nhg_add, 1 + below(kGroups), 0, 0, 0, 0, paths(m, 3)};
        case 17: return op{kind::nhg_update, 1 + below(kGroups), 0, 0, 0, 0, paths(m, 3)};
        case 18: return op{kind::nhg_del, 1 + below(kGroups)};
        case 20: return op{kind::vni_set, below(kVnis)};
        case 21: return op{kind::vni_unset, below(kVnis)};
        case 22: return op{kind::vni_oper, below(kVnis), below(2)};
        case 23: return op{kind::remote_set, below(kVnis), below(kRemotes)};
        case 24: return op{kind::remote_unset, below(kVnis), below(kRemotes)};
        case 25: return op{kind::nat_add, below(kNats)};
        case 26: return op{kind::nat_del, below(kNats)};
        // The overlay family again: a remote needs a VNI, so it would
        // otherwise be rare.
        case 27:
        case 28: return op{kind::remote_set, below(kVnis), below(kRemotes)};
        case 29: return op{kind::vni_set, below(kVnis)};
        case 30: return op{kind::bond_add, below(kBonds)};
        case 31: return op{kind::bond_del, below(kBonds)};
        case 32:
        case 33: return op{kind::enslave, below(kPorts), below(kBonds)};
        case 34: return op{kind::release, below(kPorts)};
        // A bond joins a bridge more often, so bridged bonds are as usual
        // as routed ones.
        case 35: return op{kind::join, kPorts + below(kBonds), 1 + below(kBridges)};
        case 36:
        case 37: return op{kind::neigh_add, below(kL3), below(kHosts), below(2), below(2)};
        case 38: return op{kind::neigh_update, below(kL3), below(kHosts), below(2), below(2)};
        case 39: return op{kind::neigh_del, below(kL3), below(kHosts), 0, below(2)};
        case 40: return op{kind::sub_add, below(kSubs)};
        case 41: return op{kind::sub_del, below(kSubs)};
        case 42:
        case 43: return op{kind::node_write, below(kNodes), below(2)};
        // MAC backups.
        case 44: return op{kind::l2nhg_add};
        case 45: return op{kind::l2nhg_del};
        case 46:
        case 47:
        case 48: return op{kind::backup_set, below(kBonds)};
        case 49: return op{kind::backup_unset, below(kBonds)};
        case 50: return op{kind::backup_clear, below(kBonds)};
        // A bond's segment needs the bond in a bridge: a bond joins more
        // often.
        case 51: return op{kind::join, kPorts + below(kBonds), 1 + below(kBridges)};
        // Flood pushes and ARP suppression; remotes set and unset with the
        // hardware updated at once.
        case 52:
        case 53: return op{kind::flood_push, below(kVnis)};
        case 54: return op{kind::arp_suppress, below(kVnis), below(2)};
        case 55: return op{kind::remote_set, below(kVnis), below(kRemotes), 1};
        case 56: return op{kind::remote_unset, below(kVnis), below(kRemotes), 1};
        case 57: return op{kind::remote_unset, below(kVnis), below(kRemotes)};
        default: return op{kind::nhg_sharing, below(2)};
        }
    }
};

// The tunnels of a wide sequence, drawn from a generator of their own after
// the operations of the other families, so those stay the ones drawn before
// tunnels were (but where a tunnel operation makes one of them allowed or
// not).
struct tunnel_drawer {
    std::mt19937_64 rng;
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }

    // What a remote of VNI v needs first: the VNI (on a bridge the other
    // families made, so that their draws change little).
    op vni_first(const model &, uint32_t v) { return op{kind::vni_set, v}; }

    op one(const model &m)
    {
        const uint32_t v = below(kVnis), r = below(kRemotes);
        switch (below(30)) {
        case 0:
        case 1:
        case 2:
        case 3:
            // Mostly replication nodes, mostly with a route that resolves.
            if (!m.vnis.contains(v))
                return vni_first(m, v);
            return op{kind::remote_set, v, r, below(2), below(4) != 0, below(kUnderlays)};
        case 4:
        case 5:
        case 6:
        case 7: {
            // The record sent again: its route moves (to the other next hop,
            // the CPU, none) or its replication changes.  A remote set
            // already is picked.
            auto x = m.remotes.begin();
            if (x == m.remotes.end())
                return vni_first(m, v);
            std::advance(x, below(static_cast<uint32_t>(m.remotes.size())));
            const auto [xv, xr] = *x;
            return op{kind::remote_update, xv, xr, below(2), m.remote_of(xv, xr).first ^ (below(3) == 0),
                      below(kUnderlays)};
        }
        case 8: {
            // A remote both VNIs share stops replicating for one of them.
            if (m.remotes.contains({0, r}) && m.remotes.contains({1, r}))
                return op{kind::remote_update, v, r, below(2), 0, m.remote_of(v, r).second};
            return op{kind::remote_set, 1 - v, r, below(2), 1, kUnderlayA + below(2)};
        }
        case 9:
        case 10:
        case 11: return op{kind::vni_drop, v};
        case 12:
        case 13: return op{kind::flood_set, v, r};
        case 14: return op{kind::flood_unset, v, r};
        case 15: return op{kind::vni_move, v, 2 + below(2), 10 + 10 * below(2)};
        case 16: return op{kind::vni_source, 0, below(2)};
        case 17:
        case 18: return op{kind::gre_set, below(kGres), below(2), below(2), below(kUnderlays)};
        case 19: return op{kind::gre_update, below(kGres), below(2), below(2), below(kUnderlays)};
        case 20: return op{kind::gre_unset, below(kGres)};
        case 21:
        case 22: return op{kind::gre_bounce, below(kGres), below(2)};
        case 23: return op{kind::stats_write, below(2) ? kStatsVniEnable : kStatsTunnelEnable, below(2)};
        case 24: return op{kind::stats_write, below(2) ? kStatsVniClear : kStatsTunnelClear, 0};
        case 25: return op{kind::stats_read};
        case 26: return op{kind::remote_unset, v, r, below(2)};
        case 27: return op{kind::flood_push, v};
        case 28: return op{kind::vni_oper, v, below(2)};
        default: return op{kind::vni_unset, v};
        }
    }
};

// The routing area of a sequence of the routing band, drawn
// from a generator of its own after the operations of the other families
// and the tunnels; its first draw is the sequence's start configuration.
struct routing_drawer {
    std::mt19937_64 rng;
    explicit routing_drawer(uint64_t seed) : rng(seed * 0xd6e8feb86659fd93ull + 23) {}
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }

    start_config start() { return start_config{below(2) != 0}; }

    // A route over two or three gateways of the layer-3 interfaces that
    // stand (its container is the one a removal may leave waiting), or what
    // it needs first.
    op multipath(const model &m)
    {
        std::vector<uint32_t> up;
        for (uint32_t i = 0; i < kL3; ++i)
            if (m.l3_up(i))
                up.push_back(i);
        if (up.empty()) {
            const uint32_t s = below(kSviCount);
            return m.bridges.contains(kSvis[s].bridge) ? op{kind::svi_add, s} : op{kind::bridge_add, kSvis[s].bridge};
        }
        std::set<path> paths;
        for (uint32_t i = 0, n = 2 + below(2); i < n; ++i)
            paths.insert(path{static_cast<uint8_t>(up[below(static_cast<uint32_t>(up.size()))]),
                              static_cast<uint8_t>(below(kHosts))});
        const uint32_t r = below(kRoutes);
        return op{m.routes.contains(r) ? kind::route_update : kind::route_add, r, 0, 0, 0, 0, {paths.begin(), paths.end()}};
    }

    op one(const model &m)
    {
        switch (below(24)) {
        case 0:
        case 1:
        case 2:
        case 3: return op{kind::route_ack, below(3) == 0 ? 1u : 0u, below(2)};
        case 4:
        case 5:
        case 6: return op{kind::resync_insert};
        case 7:
        case 8:
        case 9: return m.acked ? op{kind::resync_poll} : op{kind::route_ack, 0, below(2)};
        // A bring-up again whose configuration may switch the mode.
        case 10: return op{kind::again, below(2), 1 + below(2)};
        // A container with a rule mirroring to a SPAN session (kept across
        // a bring-up again), the rules before it kept or drawn afresh.
        case 18:
        case 19:
            return op{kind::acl_install, (below(2) ? m.acl.rules : below(kAclRuleSets)) | kAclSpan,
                      below(2) ? m.acl.port : below(kPorts), m.acl.rules ? m.acl.svi : below(kSviCount), below(2)};
        // Rules naming sub-interfaces that stand or not, and the events
        // that resolve them as they come and go.
        case 20:
            return op{kind::acl_install, (below(2) ? m.acl.rules : below(kAclRuleSets)) | kAclNamed | (below(3) ? 0 : kAclSpan),
                      below(2) ? m.acl.port : below(kPorts), m.acl.rules ? m.acl.svi : below(kSviCount), below(2)};
        case 21:
            if (below(2)) {
                const uint32_t k = below(kSubs);
                return op{m.subs.contains(k) ? kind::sub_del : kind::sub_add, k};
            }
            return op{kind::acl_event, below(3)};
        case 22: return op{kind::acl_event, below(3)};
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16: return multipath(m);
        default: {
            // A route removed (its container left waiting in the
            // asynchronous mode).
            if (m.routes.empty())
                return multipath(m);
            auto x = m.routes.begin();
            std::advance(x, below(static_cast<uint32_t>(m.routes.size())));
            return op{kind::route_del, x->first};
        }
        }
    }
};

// The routing area's later families, from a generator of their own
// inserted after the routing drawer's, so the operations drawn before they
// came stay those (but where one of them makes an operation allowed or not).
struct routing_later {
    std::mt19937_64 rng;
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }

    op one(const model &m)
    {
        switch (below(9)) {
        // A source added to a mirror session (made by the first), mostly
        // one already made; a session deleted; the collector's route moved
        // and the daemon's re-sync.
        case 4:
        case 5:
        case 6: {
            const uint32_t i = below(kMirrors);
            const auto x = m.mirrors.find(i);
            if (x != m.mirrors.end())
                return op{kind::mirror_add, i, below(kMirrorPort), x->second.direction, x->second.type};
            return op{kind::mirror_add, i, below(kMirrorPort), 1 + below(2), below(2) ? kMirrorSpan : kMirrorErspan};
        }
        case 7: return op{kind::mirror_del, below(kMirrors)};
        case 8: return op{kind::erspan_sync, m.collector == 1 ? 2u : 1u};
        case 0:
            // The segment's second peer learnt or lost: the backup group
            // changed in place (made first).
            if (!m.l2_group)
                return op{kind::l2nhg_add};
            return op{kind::l2nhg_update, 3 - m.l2_peers};
        default: {
            // An SVI or a sub-interface into the VRF and back; an interface
            // a route or neighbour uses loses it first.
            std::vector<uint32_t> up;
            for (uint32_t i = 0; i < kL3; ++i)
                if ((i < kL3Ports || i >= kL3Subs) && m.l3_up(i))
                    up.push_back(i);
            if (up.empty()) {
                const uint32_t k = below(kSubs);
                return below(2) ? op{kind::sub_add, k} : op{kind::svi_add, below(kSviCount)};
            }
            const uint32_t i = up[below(static_cast<uint32_t>(up.size()))];
            if (m.l3_in_use(i)) {
                for (const auto &[n, mac] : m.neighbours)
                    if (std::get<0>(n) == i)
                        return op{kind::neigh_del, i, std::get<1>(n), 0, std::get<2>(n)};
                for (const auto &[r, x] : m.routes)
                    for (const path &p : x.paths)
                        if (p.rif == i || r == kRoutes + i)
                            return op{kind::route_del, r};
                if (m.routes.contains(kRoutes + i))
                    return op{kind::route_del, kRoutes + i};
            }
            return op{kind::vrf_bind, i, m.in_vrf.contains(i) ? 0u : 1u};
        }
        }
    }
};

// The ports, layer 2 and hashing of a sequence of the ports band, drawn
// from a generator of their own after the operations of the other families,
// as the tunnels are.
struct port_drawer {
    std::mt19937_64 rng;
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }

    // A random member of the bridge (of any bridge: 0), or an interface
    // that is none when there is no such member.
    uint32_t member(const model &m, uint32_t bridge)
    {
        std::vector<uint32_t> in;
        for (const auto &[i, b] : m.member_of)
            if (!bridge || b == bridge)
                in.push_back(i);
        return in.empty() ? below(kInterfaces) : in[below(static_cast<uint32_t>(in.size()))];
    }
    uint32_t held_mac(const model &m)
    {
        if (m.mac_on.empty())
            return below(kMacs);
        auto x = m.mac_on.begin();
        std::advance(x, below(static_cast<uint32_t>(m.mac_on.size())));
        return x->first;
    }
    uint32_t bridge_of_groups() { return below(2) ? 1 + below(kBridges) : kPortBridge; }
    // A random part of the bridge's members (one at least when `some`).
    uint32_t members(const model &m, uint32_t bridge, bool some)
    {
        uint32_t mask = 0, first = 0;
        for (const auto &[i, b] : m.member_of)
            if (b == bridge) {
                if (!first)
                    first = 1u << i;
                if (below(2))
                    mask |= 1u << i;
            }
        return mask || !some ? mask : first;
    }

    op one(const model &m)
    {
        const uint32_t p = below(kPorts);
        switch (below(32)) {
        case 0:
        case 1:
        case 2:
        case 3: return op{kind::link_set, p, m.forced.contains(p) ? 0u : 1u};
        case 4:
        case 5:
        case 6: return op{kind::fec_set, p, below(kFecs)};
        case 7:
        case 8:
        case 9:
        case 10: return op{kind::bulk_poll, below(kBulkWays)};
        case 11:
        case 12:
        case 13: {
            // Mostly the band's own bridge, which the other families leave
            // empty, so that it turns traditional and back.
            const uint32_t b = below(3) ? kPortBridge : 1;
            if (!m.bridges.contains(b))
                return op{kind::bridge_add, b};
            const std::pair<uint32_t, uint32_t> now = m.mode_of(b);
            if (b == 1)
                return op{kind::bridge_update, b, 0, now.second ^ 1};
            const uint32_t aware = now.first ^ 1;
            return op{kind::bridge_update, b, aware, aware ? 0 : below(2)};
        }
        case 14:
        case 15:
        case 16: return op{kind::link_set, p, m.forced.contains(p) ? 0u : 1u};
        case 17: return op{kind::hash_set, m.gtp ? 0u : 1u};
        // The MAC operations name a MAC the daemon holds and a member of
        // a bridge, so that they are drawn as often as the others.
        case 20: return op{kind::brmac_add, below(kMacs), member(m, 0)};
        case 21: return op{kind::brmac_del, held_mac(m)};
        case 22: {
            const uint32_t mac = held_mac(m);
            const auto on = m.mac_on.find(mac);
            return op{kind::brmac_update, mac, member(m, on == m.mac_on.end() ? 0 : m.member_of.at(on->second))};
        }
        case 23: return op{kind::flush_port, member(m, 0)};
        case 24: return op{kind::flush_bridge_port, member(m, 1), below(2)};
        case 25: return op{kind::age_set, below(kAgeChoices)};
        case 26:
        case 27: {
            const uint32_t b = bridge_of_groups();
            return op{kind::l2mc_add, b, below(kMdbGroups), members(m, b, true)};
        }
        case 28: {
            if (m.mdb.empty())
                return op{kind::l2mc_del, bridge_of_groups(), below(kMdbGroups)};
            auto g = m.mdb.begin();
            std::advance(g, below(static_cast<uint32_t>(m.mdb.size())));
            return op{kind::l2mc_del, g->first.first, g->first.second};
        }
        case 29: {
            const uint32_t b = bridge_of_groups();
            return op{kind::l2mc_rport, b, members(m, b, false)};
        }
        case 30: return op{kind::l2mc_flood, below(2)};
        case 31: {
            const uint32_t b = bridge_of_groups();
            return op{kind::l2mc_add, b, below(kMdbGroups), members(m, b, true)};
        }
        default: {
            // A port in a VLAN-aware bridge goes with its record; one joins
            // first when none is in one.
            for (const auto &[i, b] : m.member_of)
                if (i < kPorts && m.aware_now(b) && below(2))
                    return op{kind::member_del, i};
            return op{kind::join, p, 2 + below(kPortBridge - 1)};
        }
        }
    }
};

} // namespace

start_config start_of(uint64_t seed)
{
    return draws_routing(seed) ? routing_drawer(seed).start() : start_config{};
}

std::vector<op> draw(uint64_t seed, size_t length)
{
    drawer d{std::mt19937_64(seed * 0x9e3779b97f4a7c15ull + 1), seed >= kWideSeeds};
    tunnel_drawer t{std::mt19937_64(seed * 0x94d049bb133111ebull + 11)};
    const bool routing = draws_routing(seed);
    routing_drawer rt(seed);
    const bool ports_area = draws_ports(seed);
    port_drawer pd{std::mt19937_64(seed * 0xd6e8feb86659fd93ull + 17)};
    routing_later rl{std::mt19937_64(seed * 0xd6e8feb86659fd93ull + 29)};
    model m = model_at_start(routing ? rt.start() : start_config{});
    std::vector<op> out;
    // An area's operation after the one drawn: the first of twenty tries of
    // its own generator that the model allows.
    const auto insert = [&](auto &gen) {
        for (int i = 0; i < 20; ++i) {
            const op x = gen.one(m);
            if (m.allowed(x)) {
                m.apply(x);
                out.push_back(x);
                return;
            }
        }
    };
    // A wide sequence's tunnel operations come on top of its `length`: one
    // after about every third operation drawn.
    for (size_t tries = 0, drawn = 0; drawn < length && tries < length * 200; ++tries) {
        op o = d.one(m);
        if (!m.allowed(o))
            continue;
        m.apply(o);
        out.push_back(o);
        ++drawn;
        if (routing && rt.below(2) == 0)
            insert(rt);
        if (routing && rl.below(3) == 0)
            insert(rl);
        if (ports_area && pd.below(2) == 0)
            insert(pd);
        if (d.wide && t.below(3) == 0)
            insert(t);
    }
    if (d.wide && !out.empty())
        add_agains(seed, out);
    return out;
}

} // namespace rd
