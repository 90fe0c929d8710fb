// The random daemon's model: the operations it may send, what it has sent
// (which bridges, members, SVIs, MACs, routes and next-hop groups exist), and
// from that which operation is allowed next and what it must answer.  It knows
// nothing of the switch: a sequence is drawn from a seed with the model alone,
// and the same model, replayed beside the switch, passes over an operation no
// longer allowed (a reduced sequence that dropped what it needed).
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace rd {

// Eight ports in service (index 0..7 of the ports the bring-up mapped).
constexpr uint32_t kPorts = 8;
// Bridge 1 is VLAN-unaware; bridges 2 and 3 are VLAN-aware with VLANs 10
// and 20 (10 untagged, the PVID).
constexpr uint32_t kBridges = 3;
// Bridge 4, VLAN-aware, is the ports band's own: only its operations put
// members in it.
constexpr uint32_t kPortBridge = 4;
inline bool vlan_aware(uint32_t bridge) { return bridge != 1; }
// The SVIs: index -> (bridge, VLAN; 0 for the unaware bridge's own).
struct svi_id {
    uint32_t bridge;
    uint32_t vlan;
};
constexpr svi_id kSvis[] = {{1, 0}, {2, 10}, {2, 20}, {3, 10}, {3, 20}};
constexpr uint32_t kSviCount = sizeof kSvis / sizeof kSvis[0];
// Gateways and neighbours per layer-3 interface (hosts .2 to .5 of its
// subnet).
constexpr uint32_t kHosts = 4;
constexpr uint32_t kGroups = 3;
constexpr uint32_t kMacs = 6;
// VNIs 100 and 200 on VLAN 10 of bridge 2 and VLAN 20 of bridge 3; two
// remote VTEPs each.
constexpr uint32_t kVnis = 2;
constexpr uint32_t kRemotes = 2;
inline uint32_t vni_bridge(uint32_t v) { return 2 + v; }
inline uint32_t vni_vlan(uint32_t v) { return 10 + 10 * v; }
// Dynamic NAT connections.
constexpr uint32_t kNats = 3;
// Bonds 0 and 1 of ports in service.  A bridge member or a MAC's interface
// is an interface index: ports 0..7, then bond b as kPorts + b.  A bond in
// no bridge is routed (its own router interface).
constexpr uint32_t kBonds = 2;
constexpr uint32_t kInterfaces = kPorts + kBonds;
inline bool is_bond(uint32_t i) { return i >= kPorts; }
// Routed sub-interfaces: sub k is VLAN 100 of port kSubPort0 + k.
constexpr uint32_t kSubs = 2;
constexpr uint32_t kSubPort0 = kPorts - kSubs;
constexpr uint32_t kSubVlan = 100;
// Layer-3 interfaces, where gateways and neighbours live: the SVIs, then
// the ports and bonds (routed while in no bridge and, a port, in no bond),
// then the sub-interfaces.
constexpr uint32_t kL3Ports = kSviCount;
constexpr uint32_t kL3Subs = kL3Ports + kInterfaces;
constexpr uint32_t kL3 = kL3Subs + kSubs;
inline uint32_t l3_of(uint32_t interface) { return kL3Ports + interface; }
// State-tree nodes the daemon (or its operator) writes between the
// operations they govern: relaxed decapsulation, VLAN and router statistics,
// the BGP trap group's CPU rate; then the modes: the resilient-hash test
// timers, the daemon's fast local protection and ACL update mode, and
// resilient hashing itself.  Value 0 is the node's value at start.  The
// asynchronous route mode is no node of this list: its key is read once at
// bring-up and its node is read-only after it.
constexpr uint32_t kNodes = 9;
constexpr uint32_t kFastLocalProtection = 6;
constexpr uint32_t kAclUpdateMode = 7;
// Resilient hashing changes the kind of every ECMP container made after it:
// the daemon applies its ECMP settings while no multipath route or group
// stands.
constexpr uint32_t kResilientHashing = 8;
// Routes 0..7 are prefixes over gateways or groups (even IPv4, odd IPv6);
// routes kRoutes + i are layer-3 interface i's connected subnet.
constexpr uint32_t kRoutes = 8;
enum class kind : uint8_t {
    port_set,      // a = port, b = MTU choice, c = admin up, d = port security on, e = storm rate choice
    bridge_add,    // a = bridge
    bridge_del,    // a = bridge
    join,          // a = interface, b = bridge
    leave,         // a = interface
    mac_add,       // a = MAC, b = interface
    mac_del,       // a = MAC
    svi_add,       // a = SVI
    svi_del,       // a = SVI
    route_add,     // a = route, b = group (0: paths), paths
    route_update,  // a = route, b = group (0: paths), paths
    route_del,     // a = route
    nhg_add,       // a = group, paths
    nhg_update,    // a = group, paths
    nhg_del,       // a = group
    nhg_sharing,   // a = on: a group update may move to another group's container
    vni_set,       // a = VNI index (on its bridge's VLAN)
    vni_unset,     // a = VNI index
    vni_oper,      // a = VNI index, b = up
    remote_set,    // a = VNI index, b = remote, c = update hardware at once
    remote_unset,  // a = VNI index, b = remote, c = update hardware at once
    nat_add,       // a = connection (on the chips with NAT)
    nat_del,       // a = connection
    neigh_add,     // a = layer-3 interface, b = host, c = MAC choice, d = IPv6
    neigh_update,  // a = layer-3 interface, b = host, c = MAC choice, d = IPv6
    neigh_del,     // a = layer-3 interface, b = host, d = IPv6
    sub_add,       // a = sub-interface
    sub_del,       // a = sub-interface
    node_write,    // a = node, b = value (0: as at start)
    bond_add,      // a = bond
    bond_del,      // a = bond (its members leave with it)
    enslave,       // a = port, b = bond
    release,       // a = port
    // MAC backups of a bridged bond on an Ethernet segment: its backup
    // group of one remote VTEP made and deleted, the bond's MACs sent to the
    // group while the bond does not forward (set), back to the bond when it
    // forwards again (unset) and the backup taken off the bond (clear).
    l2nhg_add,     // the backup group
    l2nhg_del,
    backup_set,    // a = bond
    backup_unset,  // a = bond
    backup_clear,  // a = bond
    // A VNI's batched flood-list edits pushed (remote sets and unsets whose
    // c, update hardware at once, is 0), and its ARP suppression.
    flood_push,    // a = VNI index
    arp_suppress,  // a = VNI index, b = on
    // ACL containers (wide seeds only).
    acl_install,   // a = rule set (kAcl* bits), b = port, c = SVI, d = destination choice
    acl_cleanup,   // the container replaced by one without rules, the old one cleaned up
    // QinQ members and multihoming (wide seeds only, on the chips with them).
    qinq_join,     // a = QinQ sub-interface (joins the VLAN-unaware bridge 1)
    qinq_leave,    // a = QinQ sub-interface (deleted)
    mh_set,        // a = bond in a bridge, b = block BUM, c = split-horizon peer set (0: none)
    // Reflexive flows (wide seeds only).
    rflx_init,     // reflexive ACLs switched on (no container installed)
    rflx_deinit,   // and off again (no flow left)
    rflx_add,      // a = flow, b = the SVI the container's mangle rules are on
    rflx_del,      // a = flow
    // A bring-up again: slot 2, slot 0 with host argument 1, and the daemon
    // sending its objects again (model::rebuild()).
    again,         // a = the daemon releases its ports before slot 2; b = the route mode it reads: 0 as it stands, 1 synchronous, 2 asynchronous
    // Tunnels (wide seeds only, drawn apart from the families above).  A
    // remote set (remote_set's d and e, 0 for the first families) may be a
    // replication node with an underlay route; remote_update sends the
    // record again changed.
    remote_update, // a = VNI index, b = remote, c = update hardware at once, d = replication node, e = route (kUnderlay*)
    vni_drop,      // a = VNI index: unset while remotes of it are still set (they go with it)
    flood_set,     // a = VNI index, b = remote (a replication node): back in the VNI's flood list
    flood_unset,   // a = VNI index, b = remote: out of the VNI's flood list
    vni_move,      // a = VNI index, b = bridge, c = VLAN (10 or 20)
    vni_source,    // b = the switch's VTEP address moved (0: as at start), sent for every VNI
    gre_set,       // a = GRE tunnel, b = TTL choice, c = MTU choice, d = route (kUnderlay*)
    gre_update,    // as gre_set, of a tunnel set
    gre_unset,     // a = GRE tunnel
    // The tunnel's interface goes and comes back: the daemon's unset, and,
    // without sending a failed unset again, its set; b = the operator clears
    // and reads the tunnel statistics between the two.
    gre_bounce,    // a = GRE tunnel, b = statistics cleared and read between
    stats_write,   // a = statistics node (kStats*), b = value (0: as at start; a clear is always 0)
    stats_read,    // the tunnel statistics read
    // The asynchronous route mode (the routing area's seeds only): the chip
    // acknowledges the route calls it took, a resync job is queued behind
    // the routes sent before it and polled back once they are in hardware.
    route_ack,     // a = 0: every cookie the chip took, 1: a batch short of the last ones; b = 0: by the route completion event, 1: by the completion poll
    resync_insert, // a daemon job queued (slot 309)
    resync_poll,   // the oldest job handed back (slot 310), all it waited for acknowledged
    // The daemon's interface table brought to what stands and its event
    // sent for the installed container (slot 147).
    acl_event,     // a = 0: interfaces, 1: routes, 2: both
    // Ports, layer 2 and hashing (seeds of kPortSeeds' band, drawn apart
    // from the families above).
    link_set,      // a = port, b = forced at its speed (0: negotiated); a port that is up flaps
    fec_set,       // a = port, b = FEC choice (kFec*)
    bulk_poll,     // a = how the read's completion comes (kBulk*)
    bridge_update, // a = bridge, b = VLAN-aware, c = 802.1ad with access ports
    member_del,    // a = port in a VLAN-aware bridge: its record deleted (gone until a bring-up again)
    hash_set,      // a = GTP TEID in the ECMP and LAG hash fields (the traffic file's, applied)
    // The routing area's later families (drawn from a generator of their
    // own): the backup group's peers changed in place, and a layer-3
    // interface moved into a VRF's table and back.
    l2nhg_update,  // a = the backup group's peers (1 or 2)
    vrf_bind,      // a = layer-3 interface (an SVI or a sub-interface), b = 1: into table kVrfTable, 0: the main table
    // Mirror sessions: a source port added (the session made when it is
    // the first), a session deleted with its sources, and the collector's
    // route changed with the daemon's ERSPAN re-sync after it.
    mirror_add,    // a = session, b = source port (below kMirrorPort), c = direction (1 ingress, 2 egress), d = kMirrorSpan or kMirrorErspan
    mirror_del,    // a = session
    erspan_sync,   // a = the collector's route: over next hop MAC A (1) or B (2)
    // One static MAC at a time (the batch's MACs, either way may remove what
    // the other made), the FDB flushes the daemon sends on an interface's
    // events and the FDB age (ports band).
    brmac_add,     // a = MAC, b = interface
    brmac_del,     // a = MAC
    brmac_update,  // a = MAC, b = interface of the same bridge it moves to (its own: sent again unchanged)
    flush_port,    // a = bridged interface: its learned MACs flushed (its static ones stay)
    flush_bridge_port, // a = interface in bridge 1, b = skip the walk (without it, its static MACs go too)
    age_set,       // a = age choice (kAge*; 0: as at start)
    // Layer-2 multicast groups of a bridge's VLAN (bridge 1's own, VLAN 10
    // of a VLAN-aware one), their member ports and the VLAN's router ports
    // (interface bit masks, every interface in the bridge), and the
    // unregistered flood mode refreshed.
    l2mc_add,      // a = bridge, b = group (kMdbGroups), c = member mask: the group made or its ports changed
    l2mc_del,      // a = bridge, b = group
    l2mc_rport,    // a = bridge, b = router-port mask (0: none)
    l2mc_flood,    // a = force
};

// The rules of an ACL container: a drop of traffic coming in on a port
// (to 30.0.<d>.0/24), one going out of it, mangle rules on an SVI's way in
// and out, and a drop bound to no interface.
constexpr uint32_t kAclPortIn = 1, kAclPortOut = 2, kAclSviIn = 4, kAclSviOut = 8, kAclAny = 16;
constexpr uint32_t kAclRuleSets = 32;
// A rule the routing area's seeds add: traffic to 40.0.0.1 mirrored to the
// port after the container's (a SPAN session the container holds).
constexpr uint32_t kAclSpan = 32;
// And a drop "-i <sub d> -o <sub 1 - d>" naming two sub-interfaces by name,
// each resolved while it stands (the daemon's interface table).
constexpr uint32_t kAclNamed = 64;
constexpr uint32_t kAclRoutingBits = kAclSpan | kAclNamed;
// QinQ sub-interfaces: q is outer VLAN kQinqOuter, inner VLAN kQinqInner + q
// of port q.
constexpr uint32_t kQinqs = 2;
constexpr uint32_t kQinqOuter = 200;
constexpr uint32_t kQinqInner = 300;
// Split-horizon peer sets of a multihomed bond: none, {A}, {A, B}, {B, C}.
constexpr uint32_t kPeerSets = 4;
// Reflexive flows: TCP 192.0.2.10:40000+f to 198.51.100.20:443 going out
// of the SVI of the installed container's mangle rules (whose regions
// reserve the reflexive slots) and back in on it.
constexpr uint32_t kFlows = 3;
constexpr uint32_t kAclSviBoth = kAclSviIn | kAclSviOut;

// A tunnel's underlay route towards its remote end: none, over next hop A or
// B of a front port, or to the CPU.
constexpr uint32_t kUnderlayNone = 0, kUnderlayA = 1, kUnderlayB = 2, kUnderlayCpu = 3, kUnderlays = 4;
// GRE tunnels: tunnel g is interface 300 + g from 10.0.0.1 to 10.0.3.1 + g.
constexpr uint32_t kGres = 2;
// The tunnel and VNI statistics nodes: the two switches and their clears.
constexpr uint32_t kStatsVniEnable = 0, kStatsVniClear = 1, kStatsTunnelEnable = 2, kStatsTunnelClear = 3,
                   kStatsNodes = 4;
inline bool stats_clear(uint32_t n) { return n == kStatsVniClear || n == kStatsTunnelClear; }

// A port's FEC: as negotiated (the start), RS, BASE-R.
constexpr uint32_t kFecAuto = 0, kFecRs = 1, kFecBaser = 2, kFecs = 3;
// A bulk counter read's completion: on time, never (the next poll finds the
// read stale), naming another buffer, or late (it comes before the next
// poll, or not at all before an end).
// The FDB age the daemon sets: the start's 33 seconds, 300, 0 (the chip's
// longest) and a negative one (the shortest).
constexpr int32_t kAges[] = {33, 300, 0, -5};
constexpr uint32_t kAgeChoices = sizeof kAges / sizeof kAges[0];
// Multicast groups: 239.1.1.1, 239.129.1.1 (the first one's multicast MAC)
// and ff0e::db8:1.
constexpr uint32_t kMdbGroups = 3;
constexpr uint32_t kBulkOnTime = 0, kBulkNever = 1, kBulkForeign = 2, kBulkLate = 3, kBulkWays = 4;

// The table of the VRF an interface may move into (the bring-up makes the
// VRFs of tables 1001 on; 0 is the main table's).
constexpr uint32_t kVrfTable = 1001;

// Mirror sessions 0 and 1 of the library's; a SPAN session mirrors to port
// kMirrorPort, an ERSPAN session to a collector routed out of it (no route
// at start: the session is remembered until the re-sync finds one).
constexpr uint32_t kMirrors = 2;
constexpr uint32_t kMirrorPort = 5;
constexpr uint32_t kMirrorSpan = 1, kMirrorErspan = 2;

// A path: layer-3 interface rif, host h (gateway .2 + h of its subnet).
struct path {
    uint8_t rif;
    uint8_t host;
    bool operator<(const path &o) const { return rif != o.rif ? rif < o.rif : host < o.host; }
    bool operator==(const path &o) const { return rif == o.rif && host == o.host; }
};

struct op {
    explicit op(kind k_, uint32_t a_ = 0, uint32_t b_ = 0, uint32_t c_ = 0, uint32_t d_ = 0, uint32_t e_ = 0,
                std::vector<path> paths_ = {})
        : k(k_), a(a_), b(b_), c(c_), d(d_), e(e_), paths(std::move(paths_))
    {
    }
    kind k;
    uint32_t a, b, c, d, e;
    std::vector<path> paths;
};

inline uint32_t mtu_of(uint32_t choice) { return choice ? 9216 : 1500; }
inline uint32_t storm_of(uint32_t choice) { return choice * 5000; }

std::string text(const op &o);
// The name of a kind, as text() starts an operation of it ("route_add").
std::string kind_name(kind k);
std::string l3_text(uint32_t rif);

// What the daemon has sent and the switch took.
struct model {
    std::set<uint32_t> bridges;
    std::map<uint32_t, uint32_t> member_of;   // port -> bridge
    std::map<uint32_t, uint32_t> mac_on;      // MAC -> port
    std::set<uint32_t> svis;
    struct route {
        uint32_t group = 0;
        std::vector<path> paths;
    };
    std::map<uint32_t, route> routes;
    std::map<uint32_t, std::vector<path>> groups;
    std::set<uint32_t> ports_set;             // ports whose record the daemon changed
    std::map<uint32_t, op> port_records;      // port -> its last record (port_set)
    bool sharing = false;
    std::map<uint32_t, bool> vnis;                        // VNI -> oper up
    std::set<std::pair<uint32_t, uint32_t>> remotes;      // (VNI, remote)
    std::set<uint32_t> nats;
    std::set<uint32_t> bonds;
    std::map<uint32_t, uint32_t> bond_of;     // port -> bond
    std::set<uint32_t> subs;
    std::set<uint32_t> nodes_changed;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> neighbours;  // (rif, host, IPv6) -> MAC choice
    bool l2_group = false;                    // the backup group stands
    std::map<uint32_t, bool> backups;         // bond on its segment -> its MACs sent to the backup group
    std::set<uint32_t> arp_suppressed;        // VNIs with ARP suppression on
    // The installed ACL container (rules 0: none) and the install mode.
    struct acl_container {
        uint32_t rules = 0, port = 0, svi = 0, dst = 0;
    };
    acl_container acl;
    std::set<uint32_t> qinqs;                                  // QinQ sub-interfaces in bridge 1
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> mh;     // bond -> (block BUM, peer set)
    bool rflx = false;
    std::set<uint32_t> flows;
    // A remote's replication and underlay route (absent: neither).
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> remote_attr;
    std::set<std::pair<uint32_t, uint32_t>> flood_off;  // replication nodes taken out of the flood list
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> vni_moved;  // VNI -> (bridge, VLAN) away from its own
    bool source_moved = false;                         // the VTEP address every VNI has is the other one
    struct gre_tunnel {
        uint32_t ttl = 0, mtu = 0, route = 0;
        bool operator==(const gre_tunnel &) const = default;
    };
    std::map<uint32_t, gre_tunnel> gres;
    std::set<uint32_t> stats_changed;                  // statistics switches away from their start
    // The asynchronous route mode as the last bring-up read it, whether any
    // bring-up had it, whether every cookie issued since was acknowledged,
    // and the resync jobs queued and not handed back.
    bool async = false, ever_async = false, acked = true;
    uint32_t jobs = 0;
    std::set<uint32_t> forced;                         // ports forced at their speed
    std::set<uint32_t> gone;                           // ports whose record was deleted (member_del)
    bool gtp = false;                                  // the hash configuration carries GTP TEID
    uint32_t age = 0;                                  // the FDB age choice (kAges)
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> mdb;  // (bridge, group) -> member interfaces (bit mask)
    std::map<uint32_t, uint32_t> rports;               // bridge -> its router ports (bit mask, not 0)
    // The bridge's multicast groups and router ports leave its interfaces
    // where they are: the chip's group entries hold their ports.
    bool mdb_holds(uint32_t interface) const;
    // Every interface of the mask is in the bridge (and the mask names one
    // of them at most).
    bool all_in(uint32_t bridge, uint32_t mask) const;
    std::map<uint32_t, uint32_t> fec;                  // port -> its FEC when not kFecAuto
    uint32_t l2_peers = 1;                             // the backup group's peers while it stands
    std::set<uint32_t> in_vrf;                         // layer-3 interfaces moved into kVrfTable's VRF
    struct mirror_session {
        uint32_t type = 0, direction = 0;
        std::vector<uint32_t> sources;                 // ports, in the order added
    };
    std::map<uint32_t, mirror_session> mirrors;
    uint32_t collector = 0;                            // the collector's route (erspan_sync's a; 0: none yet)
    // Port p is a mirror session's source or its analyzer's port.
    bool mirrored(uint32_t p) const;
    bool mirror_source(uint32_t p) const;
    // A bridge updated away from how it was made: (VLAN-aware, 802.1ad with
    // access ports).
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> bridge_mode;
    std::pair<uint32_t, uint32_t> mode_of(uint32_t bridge) const
    {
        const auto m = bridge_mode.find(bridge);
        return m == bridge_mode.end() ? std::pair<uint32_t, uint32_t>{vlan_aware(bridge) ? 1 : 0, 0} : m->second;
    }
    // The bridge is VLAN-aware as made (not turned traditional).
    bool aware_now(uint32_t bridge) const { return vlan_aware(bridge) && mode_of(bridge).first == 1; }

    // Where VNI v is: its own bridge and VLAN, or those it moved to.
    std::pair<uint32_t, uint32_t> vni_at(uint32_t v) const
    {
        const auto m = vni_moved.find(v);
        return m == vni_moved.end() ? std::pair<uint32_t, uint32_t>{vni_bridge(v), vni_vlan(v)} : m->second;
    }
    bool vni_place_taken(uint32_t bridge, uint32_t vlan, uint32_t but) const;
    std::pair<uint32_t, uint32_t> remote_of(uint32_t v, uint32_t r) const
    {
        const auto a = remote_attr.find({v, r});
        return a == remote_attr.end() ? std::pair<uint32_t, uint32_t>{0, 0} : a->second;
    }

    bool allowed(const op &o) const;
    void apply(const op &o);
    // What the operation answers when it succeeds (the MAC batch: its count).
    static uint32_t answer(const op &) { return 1; }
    // The operations that remove everything made, in the daemon's order.
    std::vector<op> teardown() const;
    // The operations that make everything the model holds, in the daemon's
    // order: what the daemon sends again after a bring-up again (every
    // port's record first, its last or the one the bring-up left).
    std::vector<op> rebuild() const;
    // Layer-3 interface i routes (its RIF stands) / carries a route, a
    // gateway or a neighbour.
    bool l3_up(uint32_t i) const;
    bool l3_in_use(uint32_t i) const;
};

// Seeds from kWideSeeds on draw every family.  Those below draw the first
// ones only (port records, bridges and their port members, MACs, SVIs,
// routes and groups over SVIs, VNIs and remotes, NAT), each the same
// sequence as before the others came: CI's fixed seeds were chosen with them.
constexpr uint64_t kWideSeeds = 1000000;
// Areas drawn beyond the wide families, each by a band of seeds and from a
// generator of its own inserted after the operations drawn before it, so a
// band's sequences stay those its CI seeds were chosen with as other areas
// come: the routing area (the asynchronous route mode, its acknowledgements
// and resync jobs, SPAN-action and named-interface rules) in [kRouteSeeds,
// kPortSeeds), the ports, layer 2 and hashing in [kPortSeeds,
// kEveryAreaSeeds); seeds from kEveryAreaSeeds draw every area.
constexpr uint64_t kRouteSeeds = 2000000, kPortSeeds = 3000000, kEveryAreaSeeds = 4000000;
inline bool draws_routing(uint64_t seed) { return (seed >= kRouteSeeds && seed < kPortSeeds) || seed >= kEveryAreaSeeds; }
inline bool draws_ports(uint64_t seed) { return seed >= kPortSeeds; }

// What the daemon's configuration gives a sequence's first bring-up (read
// once at bring-up; a bring-up again may read another): the asynchronous
// route mode.
struct start_config {
    bool async = false;
};
start_config start_of(uint64_t seed);
// The model of a sequence before its first operation.
model model_at_start(const start_config &c);

// A sequence of `length` operations, each allowed after the ones before it.
std::vector<op> draw(uint64_t seed, size_t length);

} // namespace rd
