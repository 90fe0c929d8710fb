// The random daemon's side of the switch: the daemon's own objects (its
// routes, next-hop groups, MAC records) and the sending of each operation
// through the library's slots, as the daemon sends it.
#include "daemon_world.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <utility>

#include <hal_acl.h>
#include <hal_brmac.h>
#include <hal_core.h>
#include <hal_if.h>
#include <hal_link_settings.h>
#include <hal_netif.h>
#include <hal_portsec.h>
#include <hal_swport.h>
#include <kestd_env.h>
#include <kestd_poll.h>
#include <kq_api_bulk_counter.h>
#include <hal_l2_nexthop.h>
#include <hal_ln.h>
#include <hal_mdb.h>
#include <hal_nat.h>
#include <hal_nexthop.h>
#include <hal_qos.h>
#include <hal_route.h>
#include <hal_rflx.h>
#include <hal_route_table.h>
#include <hal_swp_port.h>
#include <kestd_test.h>
#include <kestd_env.h>
#include <kestd_poll.h>
#include <kq_api_uc_route.h>
#include <kq_api_port_counter.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>
#include <zof.h>
#include <hash_table.h>

#include "acl/hal_brx_backend_slots_acl.h"
#include "acl_apps/hal_brx_backend_slots_nat.h"
#include "acl_apps/hal_brx_nat.h"
#include "core/hal_brx_backend.h"
#include "datapath/hal_brx_datapath.h"
#include "host_ifc/hal_brx_backend_slots_span.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "l2/hal_brx_l2_bridge.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_bulk.h"
#include "port/hal_brx_port_fec.h"
#include "port/hal_brx_port_speed_conv.h"
#include "core/hal_brx_backend_slots_backend.h"
#include "interface/hal_brx_backend_slots_interface.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_vlan_util.h"
#include "l2/hal_brx_backend_slots_bond.h"
#include "l2/hal_brx_backend_slots_l2.h"
#include "l2/hal_brx_backend_slots_l2mc.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l3/hal_brx_backend_slots_l3.h"
#include "nexthop/hal_brx_backend_slots_nexthop.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "overlay/hal_brx_vpn.h"
#include "port/hal_brx_backend_slots_port.h"
#include "tests/support/hal_ip.h"
#include "tests/support/rflx_match.h"
#include "tools/kestd-sim/sim_root.h"

#include "census.h"

namespace slot = hal_brx::slot;

namespace rd {

namespace {

constexpr uint32_t kLearn = 0x10, kFlood = 0x20, kForwarding = 3, kIpv4Ipv6 = 0x6000;
// A bond on an Ethernet segment (its interface flag), a forwarding state
// that does not forward, and the bonds' backup group with its one peer.
constexpr uint32_t kEthernetSegment = 0x80000, kNotForwarding = 4, kBackupGroup = 0x50;
const uint32_t kBackupPeer = 1;
// The segment's second peer, in the group while the daemon has learnt it.
const uint32_t kBackupPeers[2] = {kBackupPeer, 2};
// The chip tunnel the backup peer's next hop names: one no tunnel of a
// sequence takes (the simulated chip numbers its tunnels from 1), so a run
// whose refusals made more or fewer tunnels names the same missing one.
constexpr uint32_t kBackupPeerTunnel = 0xfff000;
// A multihomed bond's membership flags: BUM traffic blocked, split-horizon
// peers given.
constexpr uint32_t kBlockBum = 0x100000, kSplitHorizon = 0x200000;
// Bit 0 of a bridge's status flags and of a membership's error word: the
// chip would not make a VLAN's forwarding domain.
constexpr uint32_t kVlanCreateFailed = 0x1;
// The payload kind of the library's own resync job: resynchronise the bonds.
constexpr uint32_t kResyncBonds = 2;

// Split-horizon peer set c (kPeerSets): none, {A}, {A, B}, {B, C}.
void peer_set(uint32_t c, uint32_t peers[HAL_IF_SPH_PEERS])
{
    const uint32_t a = inet_addr("10.0.0.21"), b = inet_addr("10.0.0.22"), d = inet_addr("10.0.0.23");
    if (c == 1) {
        peers[0] = a;
    } else if (c == 2) {
        peers[0] = a;
        peers[1] = b;
    } else if (c == 3) {
        peers[0] = b;
        peers[1] = d;
    }
}

hal_if_key svi_key(uint32_t s)
{
    hal_if_key k{};
    if (kSvis[s].vlan) {
        k.type = HAL_IF_TYPE_SVI_BR;
        k.id = kSvis[s].vlan;
        k.ext_vlan = kSvis[s].bridge;
    } else {
        k.type = HAL_IF_TYPE_SVI;
        k.id = kSvis[s].bridge;
    }
    return k;
}

// A member's VLANs in a VLAN-aware bridge: 10 untagged (the PVID) and 20.
hal_bridge_vlan_info member_vlans()
{
    hal_bridge_vlan_info bv{};
    bv.pvid = 10;
    for (uint32_t v : {10u, 20u})
        bv.vlans[v / 64] |= uint64_t{1} << (v % 64);
    bv.untagged[10 / 64] |= uint64_t{1} << (10 % 64);
    return bv;
}

void mac_of(uint8_t out[6], uint8_t kind, uint32_t n)
{
    const uint8_t mac[6] = {0x02, 0, 0, 0, kind, static_cast<uint8_t>(n + 1)};
    std::memcpy(out, mac, 6);
}

// The local address of a VNI and its remotes: 10.0.0.1, or 10.0.0.7 once
// moved.
uint32_t vni_local(bool moved)
{
    return inet_addr(moved ? "10.0.0.7" : "10.0.0.1");
}

// VNI v as the daemon describes it: on a VLAN of a bridge (its own ones
// unless it moved), learning, the NVE source 10.0.0.1 (or the other).
hal_logical_network vni(uint32_t v, uint32_t oper, bool arp_suppress, std::pair<uint32_t, uint32_t> at,
                        bool source_moved)
{
    hal_logical_network ln{};
    ln.ln_type = HAL_LN_TYPE_VXLAN;
    ln.ln_key = 100 * (v + 1);
    ln.bridge_id = at.first;
    ln.af = 2;
    const uint32_t local = vni_local(source_moved);
    std::memcpy(ln.local_ip, &local, sizeof local);
    ln.learn_en = 1;
    ln.oper = static_cast<uint8_t>(oper);
    ln.arp_suppress = arp_suppress ? 1 : 0;
    ln.ttl = 64;
    ln.vlan = at.second;
    ln.vlan_proto = 0x8100;
    return ln;
}

// NAT connection n: 10.0.0.1:1000+n to 20.0.0.1:80 and back, translated
// at both ends, at position n + 1.
hal_nat_rule connection(uint32_t n)
{
    hal_nat_rule r{};
    for (hal_nat_tuple *t : {&r.first, &r.second}) {
        t->flags = HAL_NAT_TUPLE_SIP | HAL_NAT_TUPLE_DIP | HAL_NAT_TUPLE_SPORT | HAL_NAT_TUPLE_DPORT;
        const uint32_t src = htonl(0x0a000001u), dst = htonl(0x14000001u);
        std::memcpy(t->src_addr, t == &r.first ? &src : &dst, 4);
        std::memcpy(t->dst_addr, t == &r.first ? &dst : &src, 4);
        t->family = 2;
        t->proto = 6;
        const uint16_t port = static_cast<uint16_t>(1000 + n);
        t->sport = t == &r.first ? port : 80;
        t->dport = t == &r.first ? 80 : port;
    }
    r.position = n + 1;
    r.nat_data.nat_rule_sw_id = n + 1;
    r.snat.flags = HAL_NAT_XLATE_SIP;
    r.snat.family = 2;
    r.dnat.flags = HAL_NAT_XLATE_DIP;
    r.dnat.family = 2;
    return r;
}

// The daemon's multicast table of one bridge VLAN, as the model holds it,
// for the length of one call: the library keeps nothing of it.
class mdb_table {
public:
    mdb_table(uint32_t bridge, uint32_t rport_mask, const std::vector<std::pair<uint32_t, uint32_t>> &groups,
              const std::function<hal_if_key(uint32_t)> &key_of)
    {
        v_.bridge_id = bridge;
        v_.vlan = static_cast<uint16_t>(vlan_aware(bridge) ? 10 : 0);
        v_.groups = hash_table_alloc(16);
        v_.rports = hash_table_alloc(16);
        for (uint32_t i = 0; i < kInterfaces; ++i)
            if (rport_mask >> i & 1) {
                rports_.push_back(hal_mdb_rport{});
                rports_.back().key = key_of(i);
                hash_table_add(v_.rports, &rports_.back().key, sizeof(hal_if_key), &rports_.back());
            }
        for (const auto &[g, mask] : groups)
            list(group(g, mask, key_of));
    }
    ~mdb_table()
    {
        for (hal_mdb_grp &g : groups_)
            hash_table_free(g.ports);
        hash_table_free(v_.groups);
        hash_table_free(v_.rports);
    }
    mdb_table(const mdb_table &) = delete;
    mdb_table &operator=(const mdb_table &) = delete;

    hal_mdb_vlan *vlan() { return &v_; }
    void list(hal_mdb_grp *x) { hash_table_add(v_.groups, x->addr, sizeof x->addr, x); }
    // Group g with the member ports of the mask (not listed in the VLAN).
    hal_mdb_grp *group(uint32_t g, uint32_t mask, const std::function<hal_if_key(uint32_t)> &key_of)
    {
        groups_.push_back(hal_mdb_grp{});
        hal_mdb_grp &x = groups_.back();
        static const char *const addrs[kMdbGroups] = {"239.1.1.1", "239.129.1.1", "ff0e::db8:1"};
        const bool v4 = g < 2;
        inet_pton(v4 ? AF_INET : AF_INET6, addrs[g], x.addr);
        x.family = static_cast<uint8_t>(v4 ? AF_INET : AF_INET6);
        x.ports = hash_table_alloc(16);
        for (uint32_t i = 0; i < kInterfaces; ++i)
            if (mask >> i & 1) {
                keys_.push_back(key_of(i));
                hash_table_add(x.ports, &keys_.back(), sizeof(hal_if_key), &keys_.back());
            }
        return &x;
    }

private:
    hal_mdb_vlan v_{};
    std::deque<hal_mdb_grp> groups_;
    std::deque<hal_if_key> keys_;
    std::deque<hal_mdb_rport> rports_;
};

} // namespace

const char *kept_at_end(const std::string &picture_line)
{
    static const struct {
        const char *prefix;
        const char *why;
    } kKept[] = {
        {"redecn: general ",
         "the RED/ECN general parameters are set once per process by the first RED/ECN programming (a bond's "
         "destruction clears its LAG's RED/ECN through it) and stay for every later one"},
        {"driver_reg: tngcr ",
         "the tunnel encapsulation's VLAN-tag action is switch-wide: each bridge, member or VNI that carries "
         "tunnel traffic writes the action it needs before use, and the last one written stays"},
    };
    for (const auto &k : kKept)
        if (picture_line.starts_with(k.prefix))
            return k.why;
    return nullptr;
}

// One route as the daemon keeps it: the route and its paths, at a fixed
// address for as long as the route is installed.
struct world::route_obj {
    hal_route r{};
    std::vector<hal_next_hop> paths;
};

// The nodes of kind::node_write: a state-tree path, or nullptr for a
// setting of the daemon's own (fast local protection, ACL update mode,
// resilient hashing), each off at start.
constexpr const char *kNodePaths[kNodes] = {
    "/config/hal/brx/relaxed_nve_decap_mode",
    "/ctrl/hal/brx/stats/vlan/enable",
    "/ctrl/hal/brx/stats/router/enable",
    "/config/copp/bgp/rate",
    "/ctrl/hal/brx/test_rhash_active_flow_timer",
    "/ctrl/hal/brx/test_rhash_max_unbalanced_timer",
    nullptr,
    nullptr,
    nullptr,
};

// The daemon's own setting `node` turned on or off; the answer.
uint32_t daemon_setting(hal_brx_backend *h, uint32_t node, bool on)
{
    switch (node) {
    case kFastLocalProtection: kestd_settings_set_evpn_mh_fast_local_protect(on ? 1 : 0); return 1;
    case kAclUpdateMode: kestd_acl_non_atomic_set(on ? 1 : 0); return 1;
    case kResilientHashing: {
        hal_ecmp_settings s{static_cast<uint8_t>(on ? 1 : 0), 64, 0};
        // Through slot 189's datapath table, as the daemon applies its ECMP
        // settings.
        hal_brx_datapath_ops *dp = hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(*h->backend_ops);
        census::sent("datapath resilient_hash_set");
        return dp && dp->resilient_hash_set(h, &s) == 0 ? 1 : 0;
    }
    default: return 0;
    }
}

const char *kept_after_write(const op &o)
{
    // The trap group's CPU rate: any write of it gives the group a policer
    // of its own (at the written rate, so at the start rate once written
    // back), which it keeps for the life of the process, slot 2 included, so
    // that a bring-up again binds it as before.
    if (o.k == kind::node_write && o.a < kNodes && kNodePaths[o.a] &&
        std::string(kNodePaths[o.a]).starts_with("/config/copp/"))
        return "a trap group whose CPU rate was written keeps a policer of its own for the process";
    return nullptr;
}

// The tunnel and VNI statistics nodes of kind::stats_write (kStats*), and
// the tunnel statistics a read shows.
constexpr const char *kStatsPaths[kStatsNodes] = {
    "/ctrl/hal/brx/stats/vni/enable",
    "/ctrl/hal/brx/stats/vni/clear",
    "/ctrl/hal/brx/stats/vxlan/enable",
    "/ctrl/hal/brx/stats/vxlan/clear",
};
constexpr const char *kTunnelStatsShow = "/run/stats/gre/all";

std::string node_value(const char *path)
{
    char *v = kestd_zof_read(path);
    std::string value = v ? v : "";
    std::free(v);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.pop_back();
    return value;
}

world::world(hal_brx_backend *h) : h_(h)
{
    for (const char *path : kStatsPaths)
        stats_start_.push_back(node_value(path));
    for (const char *path : kNodePaths) {
        if (!path) {
            node_start_.emplace_back();
            continue;
        }
        node_start_.push_back(node_value(path));
    }
    for (uint32_t hp = 0; hp < hal_num_ports_max && ports_.size() < kPorts; ++hp)
        if (hal_port_mapped(hp))
            ports_.push_back(hp);
}

// An ACL container as the daemon keeps it: its three tables and the rules
// they list, each at a fixed address for as long as the container is held.
struct world::acl_box {
    hal_acl_table tables[HAL_ACL_TABLES_PER_CONTAINER] = {};
    std::deque<hal_acl_rule> rules;
    std::deque<hal_if_key> keys;
    std::deque<hal_if_key *> key_ptrs;
    std::vector<void *> listed[HAL_ACL_TABLES_PER_CONTAINER];
};

// A reflexive flow as the daemon keeps it while it is installed.
struct world::flow {
    hal_rflx_rule rule{};
};

world::~world()
{
    // A run stopped by a problem may leave its container and flows
    // installed: the library still points into them, so they stay
    // (reachable) for the rest of the process rather than being reported as
    // the library's leak.
    static std::vector<std::unique_ptr<acl_box>> installed_at_exit;
    static std::vector<std::unique_ptr<flow>> flows_at_exit;
    if (acl_)
        installed_at_exit.push_back(std::move(acl_));
    for (auto &[f, x] : flows_)
        flows_at_exit.push_back(std::move(x));
}

bool world::ready() const
{
    return ports_.size() == kPorts;
}

std::unique_ptr<world::route_obj> world::make_route(const op &o) const
{
    auto x = std::make_unique<route_obj>();
    hal_route &r = x->r;
    if (o.a >= kRoutes) {
        const uint32_t s = o.a - kRoutes;
        r.dst.family = HAL_AF_INET;
        r.dst.prefixlen = 24;
        r.dst.addr[0] = 10;
        r.dst.addr[1] = static_cast<uint8_t>(s + 1);
        r.flags = HAL_ROUTE_FLAG_CONNECTED;
        hal_next_hop nh{};
        nh.ifkey = l3_key(s);
        nh.family = HAL_AF_INET;
        x->paths.push_back(nh);
    } else if (o.a % 2) {
        r.dst.family = HAL_AF_INET6;
        r.dst.prefixlen = 64;
        r.dst.addr[0] = 0x20;
        r.dst.addr[1] = 0x01;
        r.dst.addr[7] = static_cast<uint8_t>(o.a + 1);
    } else {
        r.dst.family = HAL_AF_INET;
        r.dst.prefixlen = 24;
        r.dst.addr[0] = 20;
        r.dst.addr[1] = static_cast<uint8_t>(o.a + 1);
    }
    if (o.a < kRoutes && o.b) {
        r.nhg = 1;
        r.nhg_id = o.b;
    } else if (o.a < kRoutes) {
        for (const path &p : o.paths)
            x->paths.push_back(next_hop(p, o.a % 2 != 0));
    }
    r.num_next_hops = static_cast<uint32_t>(x->paths.size());
    r.next_hops = x->paths.empty() ? nullptr : x->paths.data();
    return x;
}

void world::table_put(route_obj *x)
{
    void *old = nullptr;
    hash_table_delete(hal_routes, &x->r, HAL_ROUTE_KEY_LEN, &old);
    hash_table_add(hal_routes, &x->r, HAL_ROUTE_KEY_LEN, &x->r);
}

void world::table_drop(route_obj *x)
{
    void *old = nullptr;
    hash_table_delete(hal_routes, &x->r, HAL_ROUTE_KEY_LEN, &old);
}

// Gateway p over its layer-3 interface: 10.<rif + 1>.0.<host + 2>, or
// fd00:0:0:<rif + 1>::<host + 2>.
hal_next_hop world::next_hop(const path &p, bool v6) const
{
    hal_next_hop nh{};
    nh.ifkey = l3_key(p.rif);
    nh.weight = 1;
    if (v6) {
        nh.family = HAL_AF_INET6;
        nh.gw[0] = 0xfd;
        nh.gw[7] = static_cast<uint8_t>(p.rif + 1);
        nh.gw[15] = static_cast<uint8_t>(p.host + 2);
    } else {
        nh.family = HAL_AF_INET;
        nh.gw[0] = 10;
        nh.gw[1] = static_cast<uint8_t>(p.rif + 1);
        nh.gw[3] = static_cast<uint8_t>(p.host + 2);
    }
    return nh;
}

// The neighbour at gateway (a, b) as a host route with its MAC.
std::unique_ptr<world::route_obj> world::make_neighbour(const op &o) const
{
    auto x = std::make_unique<route_obj>();
    hal_next_hop nh = next_hop(path{static_cast<uint8_t>(o.a), static_cast<uint8_t>(o.b)}, o.d != 0);
    mac_of(nh.mac, 0x0e, o.c);
    x->r.dst.family = nh.family;
    x->r.dst.prefixlen = o.d ? 128 : 32;
    std::memcpy(x->r.dst.addr, nh.gw, sizeof nh.gw);
    x->r.flags = HAL_ROUTE_FLAG_HOST;
    x->paths.push_back(nh);
    x->r.num_next_hops = 1;
    x->r.next_hops = x->paths.data();
    return x;
}

// Layer-3 interface rif's key: an SVI's, a port's or bond's, or a
// sub-interface's (its port's key with its VLAN).
hal_if_key world::l3_key(uint32_t rif) const
{
    if (rif < kL3Ports)
        return svi_key(rif);
    if (rif < kL3Subs)
        return if_key(rif - kL3Ports);
    hal_if_key key;
    hal_brx_port_if_key_init(ports_[kSubPort0 + rif - kL3Subs], kSubVlan, 0, &key);
    return key;
}

// Port i's name, as the daemon's interface table knows it (put there).
std::string world::port_name(uint32_t i) const
{
    const hal_if_key key = if_key(i);
    const hal_brx_port_info_entry *port = hal_brx_port_get(h_, ports_[i]);
    const std::string name = port ? port->linux_intf : "swp" + std::to_string(i + 1);
    kestd_ifindex_add(name.c_str(), KESTD_PORT_IFINDEX_BASE + static_cast<int>(ports_[i]), &key);
    kestd_sw_port_add(name.c_str());
    return name;
}

// Port i's key, or bond i - kPorts's.
// A tunnel's underlay route (kUnderlay*) in *nh, as the daemon puts it in the
// tunnel record: over next hop A (port 0) or B (port 1), or to the CPU.
void world::underlay(hal_tunnel &t, uint32_t route, hal_next_hop *nh) const
{
    if (route == kUnderlayNone)
        return;
    *nh = hal_next_hop{};
    nh->family = 2;
    if (route == kUnderlayCpu) {
        nh->ifkey = HAL_CPU_IF_KEY;
    } else {
        hal_brx_port_if_key_init(ports_[route == kUnderlayA ? 0 : 1], 0, 0, &nh->ifkey);
        const uint32_t gw = inet_addr(route == kUnderlayA ? "10.1.0.2" : "10.1.1.2");
        std::memcpy(nh->gw, &gw, sizeof gw);
    }
    hal_route r{};
    r.num_next_hops = 1;
    r.next_hops = nh;
    std::memcpy(t.route, &r, sizeof r);
}

// Remote r of VNI v as the daemon describes it, from the VNI's local address.
hal_tunnel world::remote(uint32_t v, uint32_t r, uint32_t replicating, uint32_t route, hal_next_hop *nh) const
{
    hal_tunnel t{};
    t.key.type = HAL_IF_TYPE_TUNNEL;
    t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
    t.key.key = 100 * (v + 1);
    t.key.local_ip = vni_local(model_ && model_->source_moved);
    t.key.remote_ip = htonl(0x0a000009u + r);
    t.ttl = 64;
    t.is_repl_node = static_cast<uint8_t>(replicating);
    underlay(t, route, nh);
    return t;
}

// GRE tunnel g: interface 300 + g from 10.0.0.1 to 10.0.3.1 + g.
hal_tunnel world::gre(uint32_t g, const model::gre_tunnel &x, hal_next_hop *nh) const
{
    hal_tunnel t{};
    t.key.type = HAL_IF_TYPE_TUNNEL;
    t.key.tunnel_type = HAL_TUNNEL_TYPE_GRE;
    t.key.local_ip = inet_addr("10.0.0.1");
    t.key.remote_ip = htonl(0x0a000301u + g);
    t.ifindex = 300 + g;
    t.ttl = x.ttl ? 32 : 64;
    t.mtu = x.mtu ? 1400 : 1476;
    underlay(t, x.route, nh);
    return t;
}

// A statistics node written: a switch at its start value or the other one,
// a clear; the answer.  The clear's write answers success whatever it
// cleared, so the operator looks: every tunnel the chip has carried traffic
// before it, and with the tunnel statistics on, the table then shows each
// tunnel's counters at zero.
uint32_t world::stats_send(uint32_t n, bool changed)
{
    const std::string &start = stats_start_[n];
    const std::string value = stats_clear(n) ? "1" : !changed ? start : start == "1" ? "0" : "1";
    if (n == kStatsTunnelClear)
        tunnel_traffic();
    census::sent(std::string("node ") + kStatsPaths[n]);
    char *reply = nullptr;
    const int rc = kestd_zof_write(kStatsPaths[n], value.c_str(), &reply);
    std::free(reply);
    if (rc != 0)
        return 0;
    if (n == kStatsTunnelClear && node_value(kStatsPaths[kStatsTunnelEnable]) == "1")
        return stats_show(true) ? 1 : 0;
    return 1;
}

// Traffic through every tunnel the chip has (the world's, as a link's state).
void world::tunnel_traffic() const
{
    kq_tunnel_counter_t c{};
    c.encap_packets = 5;
    c.decap_packets = 3;
    for (uint32_t id : kq_sim_object_ids("tunnel"))
        kq_sim_tunnel_counter_set(id, &c);
}

// The operator reads the tunnel statistics: a row the library could not
// read (it names a tunnel the chip lacks, or the read was refused) fails the
// read, and so does a counter not at zero when `cleared`.
bool world::stats_show(bool cleared) const
{
    char *v = kestd_zof_read(kTunnelStatsShow);
    if (!v)
        return false;
    const std::string table = v;
    std::free(v);
    if (table.find("ERROR") != std::string::npos)
        return false;
    if (!cleared)
        return true;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        unsigned id = 0;
        unsigned long c[4] = {};
        if (line.rfind("0x", 0) == 0 && std::sscanf(line.c_str(), "%x %lu %lu %lu %lu", &id, &c[0], &c[1], &c[2], &c[3]) == 5 &&
            (c[0] || c[1] || c[2] || c[3]))
            return false;
    }
    return true;
}

hal_if_key world::if_key(uint32_t i) const
{
    hal_if_key key;
    if (is_bond(i))
        hal_brx_bond_if_key_make(bond_ids_.at(i - kPorts), 0, 0, &key);
    else
        hal_brx_port_if_key_init(ports_[i], 0, 0, &key);
    return key;
}

// The container of an acl_install (none of its rules for acl_cleanup), each
// rule classified (slot 135) in its table and listed.
std::unique_ptr<world::acl_box> world::make_acl(const op &o) const
{
    auto c = std::make_unique<acl_box>();
    std::snprintf(c->tables[0].name, sizeof c->tables[0].name, "acl");
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        c->tables[t].table_id = t;
    const uint32_t rules = o.k == kind::acl_install ? o.a : 0;
    auto add = [&](uint32_t table, uint32_t chain, uint64_t action, bool input, const hal_if_key *key,
                   const std::string &name) -> hal_acl_rule & {
        hal_acl_rule &r = c->rules.emplace_back();
        r.family = HAL_ACL_FAMILY_IP;
        r.chain_index = chain;
        r.action_flags = action;
        if (key) {
            hal_if_key *&ptr = c->key_ptrs.emplace_back(&c->keys.emplace_back(*key));
            hal_acl_if_list &l = input ? r.in_ifs : r.out_ifs;
            l.count = 1;
            l.keys = &ptr;
            std::snprintf(input ? r.in_ifname : r.out_ifname, sizeof r.in_ifname, "%s", name.c_str());
            r.match_flags |= input ? HAL_ACL_MATCH_IN_IF : HAL_ACL_MATCH_OUT_IF;
        }
        c->listed[table].push_back(&r);
        return r;
    };
    const hal_if_key port = if_key(o.b), svi = svi_key(o.c);
    const std::string port_name = "swp" + std::to_string(o.b + 1), svi_name = l3_text(o.c);
    if (rules & kAclPortIn) {
        hal_acl_rule &r = add(0, HAL_ACL_CHAIN_FORWARD, HAL_ACL_ACTION_DROP, true, &port, port_name);
        r.match_flags |= HAL_ACL_MATCH_DST_IP;
        r.dst_ip[0] = 30;
        r.dst_ip[2] = static_cast<uint8_t>(o.d);
        std::memset(r.dst_mask, 0xff, 3);
    }
    if (rules & kAclPortOut)
        add(0, HAL_ACL_CHAIN_FORWARD, HAL_ACL_ACTION_DROP, false, &port, port_name);
    if (rules & kAclSviIn)
        add(1, HAL_ACL_CHAIN_PREROUTING, HAL_ACL_ACTION_ACCEPT, true, &svi, svi_name);
    if (rules & kAclSviOut)
        add(1, HAL_ACL_CHAIN_POSTROUTING, HAL_ACL_ACTION_ACCEPT, false, &svi, svi_name);
    if (rules & kAclAny) {
        hal_acl_rule &r = add(0, HAL_ACL_CHAIN_FORWARD, HAL_ACL_ACTION_DROP, true, nullptr, "");
        r.match_flags |= HAL_ACL_MATCH_PROTO;
        r.protocol = 17;
    }
    if (rules & kAclSpan) {
        hal_acl_rule &r = add(0, HAL_ACL_CHAIN_FORWARD, HAL_ACL_ACTION_SPAN, true, nullptr, "");
        r.match_flags |= HAL_ACL_MATCH_DST_IP;
        r.dst_ip[0] = 40;
        r.dst_ip[3] = 1;
        std::memset(r.dst_mask, 0xff, 4);
        r.action.span.count = 1;
        r.action.span.ifkeys[0] = if_key((o.b + 1) % kPorts);
    }
    if (rules & kAclNamed) {
        names_update();
        hal_if_key unresolved{};
        unresolved.type = HAL_IF_TYPE_UNKNOWN;
        hal_acl_rule &r = add(0, HAL_ACL_CHAIN_FORWARD, HAL_ACL_ACTION_DROP, true, &unresolved, sub_name(o.d));
        hal_if_key *&ptr = c->key_ptrs.emplace_back(&c->keys.emplace_back(unresolved));
        r.out_ifs.count = 1;
        r.out_ifs.keys = &ptr;
        std::snprintf(r.out_ifname, sizeof r.out_ifname, "%s", sub_name(1 - o.d).c_str());
        r.match_flags |= HAL_ACL_MATCH_OUT_IF;
    }
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        for (void *r : c->listed[t])
            census::slot<slot::acl_classify>(h_)(h_, &c->tables[t], static_cast<hal_acl_rule *>(r));
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        std::vector<void *> &v = c->listed[t];
        c->tables[t].rules = hal_acl_vec{v.size(), v.size(), v.empty() ? nullptr : v.data()};
    }
    return c;
}

// The daemon lets go of a container's rule records (slot 141).
void world::acl_free(acl_box &c) const
{
    for (hal_acl_rule &r : c.rules)
        census::slot<slot::acl_free_rule_backend>(h_)(h_, &r);
}

// A sub-interface of port p (key) made in bridge (0: routed) with its
// flags (slot 122), or deleted with its record (slot 123).
uint32_t world::sub_send(const hal_if_key &key, uint32_t p, bool add, uint32_t flags, uint32_t bridge)
{
    hal_brx_backend *h = h_;
    uint8_t mac[6];
    mac_of(mac, 0x0a, p);
    if (add) {
        uint32_t error = 0;
        const uint8_t rc = census::slot<slot::vlan_if_membership_config>(h)(
            h, &key, flags, mac, bridge, -1, 1500, kForwarding, nullptr, nullptr, 0x8100, 0, -1, 0, 0, nullptr,
            &error);
        return error & kVlanCreateFailed ? 0 : rc;
    }
    hal_brx_if_t *ifp = hal_brx_ifp_get(h, &key);
    if (!ifp)
        return 1;
    hal_if daemon_if = ifp->hal_if;
    return census::slot<slot::vlan_port_del>(h)(h, &daemon_if, mac, bridge, -1);
}

void world::port_records()
{
    for (uint32_t p = 0; p < kPorts; ++p)
        send(op{kind::port_set, p, 0, 1, 0, 0});
}

// Bridged bond b's membership sent again, as the daemon sends a change of
// its segment flag, backup group, forwarding state or split-horizon peers.
uint32_t world::bond_membership(uint32_t b, uint32_t flags, uint32_t fwd, uint32_t backup_group, uint32_t *peers)
{
    hal_brx_backend *h = h_;
    const uint32_t i = kPorts + b;
    const hal_if_key key = if_key(i);
    const int32_t bond = static_cast<int32_t>(bond_ids_.at(b));
    uint8_t mac[6];
    mac_of(mac, 0x0d, i);
    const uint32_t bridge = bridged_.at(i);
    const hal_bridge_vlan_info bv = member_vlans();
    uint32_t error = 0;
    const uint8_t rc = census::slot<slot::vlan_if_membership_config>(h)(
        h, &key, flags, mac, bridge, bond, 1500, fwd, vlan_aware(bridge) ? &bv : nullptr, nullptr, 0x8100, bridge, bond,
        0, backup_group, peers, &error);
    return error & kVlanCreateFailed ? 0 : rc;
}

uint32_t world::send(const op &o)
{
    const census::sending sending(o.k);
    hal_brx_backend *h = h_;
    switch (o.k) {
    case kind::port_set: {
        const uint32_t hp = ports_[o.a];
        hal_swp_port rec{};
        mac_of(rec.mac, 0x0a, o.a);
        rec.mtu = mtu_of(o.b);
        rec.admin_up = static_cast<uint8_t>(o.c);
        // A bridge or bond member is no routed port.
        rec.flags = bridged_.contains(o.a) || enslaved_.contains(o.a)
                        ? 0
                        : HAL_SWP_PORT_FLAG_IPV4_FWD | HAL_SWP_PORT_FLAG_IPV6_FWD;
        rec.ps_enabled = o.d;
        rec.ps_mac_limit = o.d ? 4 : 512;
        rec.ps_violation_mode = 1;
        rec.ps_violation_timeout = 120;
        rec.storm_pps[0] = storm_of(o.e);
        census::slot<slot::sw_port_set>(h)(h, hp, &rec);
        return 1;  // the slot answers nothing
    }
    case kind::bridge_add: {
        const std::string name = "br" + std::to_string(o.a);
        uint32_t status = 0;
        const uint8_t rc = census::slot<slot::bridge_set>(h)(
            h, name.c_str(), o.a, 0, vlan_aware(o.a) ? 1 : 0, 0x8100, kForwarding, 0, 0, 0, 0, nullptr, 0, 0, 300,
            &status);
        return status & kVlanCreateFailed ? 0 : rc;
    }
    case kind::bridge_del: return census::slot<slot::bridge_unset>(h)(h, o.a);
    case kind::join:
    case kind::leave: {
        const hal_if_key key = if_key(o.a);
        const int32_t bond = is_bond(o.a) ? static_cast<int32_t>(bond_ids_.at(o.a - kPorts)) : -1;
        uint8_t mac[6];
        mac_of(mac, is_bond(o.a) ? 0x0d : 0x0a, o.a);
        const uint32_t bridge = o.k == kind::join ? o.b : 0;
        const uint32_t old = o.k == kind::join ? 0 : bridged_[o.a];
        const hal_bridge_vlan_info bv = member_vlans();
        const bool aware = vlan_aware(o.k == kind::join ? o.b : old);
        uint32_t error = 0;
        // A port out of every bridge is routed again: the daemon's flags of
        // it carry IPv4 and IPv6 forwarding, as its port record does.
        const uint32_t flags = kLearn | kFlood | (o.k == kind::leave ? kIpv4Ipv6 : 0);
        const uint8_t rc = census::slot<slot::vlan_if_membership_config>(h)(
            h, &key, flags, mac, bridge, bond, 1500, kForwarding, aware && o.k == kind::join ? &bv : nullptr,
            nullptr, 0x8100, old, bond, 0, 0, nullptr, &error);
        // A VLAN the chip would not make is told in the error word; the
        // daemon sends the membership again.
        if (error & kVlanCreateFailed)
            return 0;
        if (rc == 1) {
            if (o.k == kind::join)
                bridged_[o.a] = o.b;
            else
                bridged_.erase(o.a);
        }
        return rc;
    }
    case kind::mac_add:
    case kind::mac_del: {
        hal_brmac m{};
        mac_of(m.mac, 0x0c, o.a);
        const uint32_t port = o.k == kind::mac_add ? o.b : mac_port_[o.a];
        m.bridge_id = bridged_[port];
        m.vlan = vlan_aware(m.bridge_id) ? 10 : 0;
        m.key = if_key(port);
        m.type = HAL_BRMAC_TYPE_STATIC;
        hal_brmac *items[1] = {&m};
        const uint32_t n = o.k == kind::mac_add
                               ? census::slot<slot::add_brmac_batch>(h)(h, hal_brx_brmac_list{1, 1, items})
                               : census::slot<slot::del_brmac_batch>(h)(h, hal_brx_brmac_list{1, 1, items});
        if (n == 1 && o.k == kind::mac_add)
            mac_port_[o.a] = o.b;
        return n;
    }
    case kind::svi_add: {
        const hal_if_key k = svi_key(o.a);
        uint8_t mac[6];
        mac_of(mac, 0x0b, o.a);
        return census::slot<slot::svi_add_update>(h)(h, &k, kSvis[o.a].bridge, kForwarding, 0, 1500, mac,
                                                              kIpv4Ipv6, 100 + o.a);
    }
    case kind::svi_del: {
        const hal_if_key k = svi_key(o.a);
        return census::slot<slot::svi_del>(h)(h, &k, kSvis[o.a].bridge);
    }
    case kind::route_add: {
        std::unique_ptr<route_obj> x = make_route(o);
        table_put(x.get());
        const uint8_t rc = census::slot<slot::route_add>(h)(h, &x->r);
        if (rc == 1)
            routes_[o.a] = std::move(x);
        else
            table_drop(x.get());
        return rc;
    }
    case kind::route_update: {
        std::unique_ptr<route_obj> x = make_route(o);
        route_obj *old = routes_[o.a].get();
        table_put(x.get());
        const uint8_t rc = census::slot<slot::route_update>(h)(h, &x->r, &old->r);
        if (rc == 1)
            routes_[o.a] = std::move(x);
        else
            table_put(old);
        return rc;
    }
    case kind::route_del: {
        route_obj *x = routes_[o.a].get();
        const uint8_t rc = census::slot<slot::route_remove>(h)(h, &x->r);
        if (rc == 1) {
            table_drop(x);
            routes_.erase(o.a);
        }
        return rc;
    }
    case kind::nhg_add:
    case kind::nhg_update: {
        std::vector<hal_next_hop> members;
        for (const path &p : o.paths)
            members.push_back(next_hop(p, false));
        kestd_l3_nhg_add(o.a, members.data(), static_cast<uint32_t>(members.size()));
        hal_l3_nhg *g = hal_l3_nhg_table_find(o.a);
        return o.k == kind::nhg_add ? census::slot<slot::l3_nhg_add>(h)(h, g)
                                    : census::slot<slot::l3_nhg_update>(h)(h, g);
    }
    case kind::nhg_del: {
        hal_l3_nhg *g = hal_l3_nhg_table_find(o.a);
        const uint8_t rc = census::slot<slot::l3_nhg_delete>(h)(h, g);
        if (rc == 1)
            kestd_l3_nhg_remove(o.a);
        return rc;
    }
    case kind::nhg_sharing: nhg_update_ecmp_sharing_enable = static_cast<uint8_t>(o.a); return 1;
    case kind::vni_set:
    case kind::vni_unset:
    case kind::vni_oper:
    case kind::arp_suppress: {
        // The daemon's record of the VNI: its state and ARP suppression as
        // last taken, with the one change the operation makes.
        // A VNI set again after a bring-up again carries the ARP
        // suppression the daemon holds; a new one has none.
        const bool arp = o.k == kind::arp_suppress ? o.b != 0 : arp_suppressed_.contains(o.a);
        const uint32_t oper = o.k == kind::vni_oper       ? o.b
                              : o.k == kind::arp_suppress ? vni_oper_[o.a]
                                                          : 1;
        hal_logical_network ln = vni(o.a, oper, arp, model_ ? model_->vni_at(o.a) : std::pair{vni_bridge(o.a), vni_vlan(o.a)},
                                     model_ && model_->source_moved);
        bool ok = false;
        if (o.k == kind::vni_set) {
            uint32_t status = 0;
            ok = census::slot<slot::logical_network_set>(h)(h, &ln, &status);
        } else if (o.k == kind::vni_unset) {
            ok = census::slot<slot::logical_network_unset>(h)(h, &ln);
        } else {
            ok = census::slot<slot::logical_network_state_update>(h)(h, &ln);
        }
        if (ok) {
            vni_oper_[o.a] = oper;
            if (arp && o.k != kind::vni_unset)
                arp_suppressed_.insert(o.a);
            else
                arp_suppressed_.erase(o.a);
        }
        return ok ? 1 : 0;
    }
    case kind::flood_push: {
        const hal_ln_key key{HAL_LN_TYPE_VXLAN, 100 * (o.a + 1)};
        return census::slot<slot::logical_network_flood_group_update>(h)(h, &key);
    }
    case kind::remote_set:
    case kind::remote_update:
    case kind::remote_unset:
    case kind::flood_set:
    case kind::flood_unset: {
        // The daemon's record of the remote: a set carries the replication
        // and route it sends, the others those it holds.
        const bool sets = o.k == kind::remote_set || o.k == kind::remote_update;
        const std::pair<uint32_t, uint32_t> held = model_ ? model_->remote_of(o.a, o.b) : std::pair<uint32_t, uint32_t>{};
        hal_next_hop nh{};
        hal_tunnel t = remote(o.a, o.b, sets ? o.d : held.first, sets ? o.e : held.second, &nh);
        const uint8_t now = static_cast<uint8_t>(o.c);
        switch (o.k) {
        case kind::flood_set: return census::slot<slot::tunnel_flood_group_set>(h)(h, &t, 1) ? 1 : 0;
        case kind::flood_unset: return census::slot<slot::tunnel_flood_group_unset>(h)(h, &t, 1);
        case kind::remote_unset: return census::slot<slot::tunnel_unset>(h)(h, &t, now) ? 1 : 0;
        default: return census::slot<slot::tunnel_set>(h)(h, &t, now) ? 1 : 0;
        }
    }
    case kind::vni_drop: {
        hal_logical_network ln = vni(o.a, vni_oper_[o.a], arp_suppressed_.contains(o.a), model_->vni_at(o.a),
                                     model_->source_moved);
        if (!census::slot<slot::logical_network_unset>(h)(h, &ln))
            return 0;
        arp_suppressed_.erase(o.a);
        return 1;
    }
    case kind::vni_move: {
        hal_logical_network ln =
            vni(o.a, vni_oper_[o.a], arp_suppressed_.contains(o.a), std::pair{o.b, o.c}, model_->source_moved);
        return census::slot<slot::logical_network_bridge_update>(h)(h, &ln) ? 1 : 0;
    }
    case kind::vni_source: {
        // The switch has one VTEP address: every VNI moves to it, and each
        // remote's record, whose key holds the address, goes and comes back
        // from it.
        for (const auto &[v, up] : model_->vnis) {
            hal_logical_network ln = vni(v, vni_oper_[v], arp_suppressed_.contains(v), model_->vni_at(v), o.b != 0);
            if (!census::slot<slot::logical_network_localip_update>(h)(h, &ln))
                return 0;
        }
        for (const auto &[v, r] : model_->remotes) {
            const auto [replicating, route] = model_->remote_of(v, r);
            hal_next_hop nh{};
            hal_tunnel t = remote(v, r, replicating, route, &nh);
            t.key.local_ip = vni_local(o.b == 0);
            (void)census::slot<slot::tunnel_unset>(h)(h, &t, 1);
            t.key.local_ip = vni_local(o.b != 0);
            if (!census::slot<slot::tunnel_set>(h)(h, &t, 1))
                return 0;
            if (model_->flood_off.contains({v, r}) && !census::slot<slot::tunnel_flood_group_unset>(h)(h, &t, 1))
                return 0;
        }
        return 1;
    }
    case kind::gre_set:
    case kind::gre_update:
    case kind::gre_unset:
    case kind::gre_bounce: {
        model::gre_tunnel x{o.b, o.c, o.d};
        if (o.k == kind::gre_unset || o.k == kind::gre_bounce)
            x = model_->gres.at(o.a);
        hal_next_hop nh{};
        hal_tunnel t = gre(o.a, x, &nh);
        if (o.k == kind::gre_unset)
            return census::slot<slot::tunnel_unset>(h)(h, &t, 1) ? 1 : 0;
        if (o.k == kind::gre_bounce) {
            // The unset goes once: the tunnel is back before the daemon
            // would send a failed one again, and its set follows whatever
            // the unset answered.
            if (!bouncing_.contains(o.a)) {
                bouncing_.insert(o.a);
                (void)census::slot<slot::tunnel_unset>(h)(h, &t, 1);
            }
            if (o.b && (stats_send(kStatsTunnelClear, false) != 1 || !stats_show()))
                return 0;
        }
        if (!census::slot<slot::tunnel_set>(h)(h, &t, 1))
            return 0;
        bouncing_.erase(o.a);
        return 1;
    }
    case kind::stats_write: return stats_send(o.a, o.b != 0);
    case kind::stats_read: return stats_show() ? 1 : 0;
    case kind::nat_add:
    case kind::nat_del: {
        hal_nat_rule r = connection(o.a);
        return o.k == kind::nat_add ? census::slot<slot::nat_rule_hw_add>(h)(h, &r)
                                    : census::slot<slot::nat_rule_hw_delete>(h)(h, &r);
    }
    case kind::neigh_add: {
        std::unique_ptr<route_obj> x = make_neighbour(o);
        table_put(x.get());
        const uint8_t rc = census::slot<slot::route_add>(h)(h, &x->r);
        if (rc == 1)
            neighbours_[{o.a, o.b, o.d}] = std::move(x);
        else
            table_drop(x.get());
        return rc;
    }
    case kind::neigh_update: {
        std::unique_ptr<route_obj> x = make_neighbour(o);
        route_obj *old = neighbours_.at({o.a, o.b, o.d}).get();
        table_put(x.get());
        const uint8_t rc = census::slot<slot::route_update>(h)(h, &x->r, &old->r);
        if (rc == 1)
            neighbours_[{o.a, o.b, o.d}] = std::move(x);
        else
            table_put(old);
        return rc;
    }
    case kind::neigh_del: {
        route_obj *x = neighbours_.at({o.a, o.b, o.d}).get();
        const uint8_t rc = census::slot<slot::route_remove>(h)(h, &x->r);
        if (rc == 1) {
            table_drop(x);
            neighbours_.erase({o.a, o.b, o.d});
        }
        return rc;
    }
    case kind::sub_add:
    case kind::sub_del: {
        const hal_if_key key = l3_key(kL3Subs + o.a);
        return sub_send(key, kSubPort0 + o.a, o.k == kind::sub_add, 0, 0);
    }
    case kind::node_write: {
        if (!kNodePaths[o.a])
            return daemon_setting(h, o.a, o.b != 0);
        // The other value: a switch turned the other way, another rate or
        // timer.
        const std::string &start = node_start_[o.a];
        const bool timer = std::strstr(kNodePaths[o.a], "test_rhash") != nullptr;
        const std::string other = timer ? (start == "0" ? "700" : "0")
                                  : start == "0" ? "1"
                                  : start == "1" ? "0"
                                  : start == "2000" ? "1500"
                                                    : "2000";
        char *reply = nullptr;
        census::sent(std::string("node ") + kNodePaths[o.a]);
        const int rc = kestd_zof_write(kNodePaths[o.a], (o.b ? other : start).c_str(), &reply);
        std::free(reply);
        return rc == 0 ? 1 : 0;
    }
    case kind::bond_add: {
        const int32_t ifindex = 60 + static_cast<int32_t>(o.a);
        kestd_ifname_set(ifindex, ("bond" + std::to_string(o.a)).c_str());
        uint8_t mac[6];
        mac_of(mac, 0x0d, kPorts + o.a);
        uint32_t id = 0;
        if (census::slot<slot::bond_create>(h)(h, &id, ifindex, 1500, mac, false, 0) == 1) {
            bond_ids_[o.a] = id;
            return 1;
        }
        // A failed creation keeps the bond id: the daemon destroys the bond
        // before it creates it again.
        census::slot<slot::bond_destroy>(h)(h, id, nullptr, nullptr);
        return 0;
    }
    case kind::bond_del: {
        const uint8_t rc = census::slot<slot::bond_destroy>(h)(h, bond_ids_.at(o.a), nullptr, nullptr);
        if (rc == 1) {
            bond_ids_.erase(o.a);
            std::erase_if(enslaved_, [&](const auto &m) { return m.second == o.a; });
        }
        return rc;
    }
    case kind::enslave: {
        const uint8_t rc = census::slot<slot::bond_member_add>(h)(h, bond_ids_.at(o.b), nullptr, ports_[o.a],
                                                                           1, 0, nullptr, nullptr, nullptr);
        if (rc == 1)
            enslaved_[o.a] = o.b;
        return rc;
    }
    case kind::l2nhg_add: {
        // One remote VTEP, as the daemon learns the segment's peer.
        kestd_l2_nexthop_add(kBackupPeer, 0xc0000201u, kBackupPeerTunnel);
        kestd_l2_nhg_add(kBackupGroup, &kBackupPeer, 1);
        return census::slot<slot::l2_nhg_add>(h)(h, hal_l2_nhg_find(kBackupGroup));
    }
    case kind::l2nhg_del: {
        const uint8_t rc = census::slot<slot::l2_nhg_delete>(h)(h, hal_l2_nhg_find(kBackupGroup));
        if (rc == 1) {
            kestd_l2_nhg_remove(kBackupGroup);
            kestd_l2_nexthop_remove(kBackupPeer);
            kestd_l2_nexthop_remove(kBackupPeers[1]);
        }
        return rc;
    }
    case kind::l2nhg_update: {
        // The daemon's group with its peers as it now has them, then the
        // update; a failed one is sent again as it stands.
        if (o.a == 2)
            kestd_l2_nexthop_add(kBackupPeers[1], 0xc0000202u, kBackupPeerTunnel + 1);
        kestd_l2_nhg_add(kBackupGroup, kBackupPeers, o.a);
        const uint8_t rc = census::slot<slot::l2_nhg_update>(h)(h, hal_l2_nhg_find(kBackupGroup));
        if (rc == 1 && o.a == 1)
            kestd_l2_nexthop_remove(kBackupPeers[1]);
        return rc;
    }
    // A source port named as in the daemon's interface table; a SPAN
    // session mirrors to port kMirrorPort, an ERSPAN one from 10.0.0.1 to
    // the collector 20.0.0.9 (remembered while no route reaches it).
    case kind::mirror_add: {
        const std::string name = port_name(o.b);
        (void)port_name(kMirrorPort);
        const hal_if_key analyzer = if_key(kMirrorPort);
        const hal_ip_addr_t src = testsupport::ipv4_addr(10, 0, 0, 1), dst = testsupport::ipv4_addr(20, 0, 0, 9);
        const bool span = o.d == kMirrorSpan;
        return census::slot<slot::port_mirror_add>(h)(h, o.d, name.c_str(), span ? &analyzer : nullptr,
                                                     span ? nullptr : &src, span ? nullptr : &dst, o.c, o.a, 0, 0) == 0
                   ? 1
                   : 0;
    }
    case kind::mirror_del: {
        uint32_t type = kMirrorSpan, direction = 1;
        if (model_)
            if (const auto x = model_->mirrors.find(o.a); x != model_->mirrors.end()) {
                type = x->second.type;
                direction = x->second.direction;
            }
        return census::slot<slot::port_mirror_del>(h)(h, type, o.a, "", nullptr, nullptr, direction) == 0 ? 1 : 0;
    }
    // The collector's route (the daemon's table) over next hop A or B of
    // port kMirrorPort, then the daemon's re-sync of its ERSPAN sessions.
    case kind::erspan_sync: {
        (void)port_name(kMirrorPort);
        hal_nh_path path{};
        path.ifkey = if_key(kMirrorPort);
        const uint8_t mac[6] = {0x0a, 0, 0, 0, 0x20, static_cast<uint8_t>(o.a)}, own[6] = {0x02, 0, 0, 0, 0x20, 0};
        std::memcpy(path.mac, mac, 6);
        kestd_acl_route_add(0x14000000, 24, &path);
        kestd_interface_mac_set(KESTD_PORT_IFINDEX_BASE + static_cast<int>(ports_[kMirrorPort]), own);
        return census::slot<slot::sync_erspan_mirror_sessions>(h)(h);
    }
    // The interface's router interface moved into the VRF's table or back.
    case kind::vrf_bind: {
        const hal_if_key key = l3_key(o.a);
        return census::slot<slot::set_table_id>(h)(h, &key, o.b ? kVrfTable : 0);
    }
    case kind::backup_set:
    case kind::backup_unset:
    case kind::backup_clear: {
        // The bond's membership sent again with its segment flag, its backup
        // group and its forwarding state: not forwarding sends its MACs to
        // the group, forwarding back to the bond; without a backup the
        // redirect is cleared.
        const bool segment = o.k != kind::backup_clear;
        return bond_membership(o.a, kLearn | kFlood | (segment ? kEthernetSegment : 0),
                               o.k == kind::backup_set ? kNotForwarding : kForwarding, segment ? kBackupGroup : 0,
                               nullptr);
    }
    case kind::release: {
        const uint8_t rc = census::slot<slot::bond_member_del>(h)(
            h, bond_ids_.at(enslaved_.at(o.a)), nullptr, ports_[o.a], nullptr, nullptr, nullptr);
        if (rc == 1)
            enslaved_.erase(o.a);
        return rc;
    }
    // A container replaces the one before it (slot 136): the daemon then
    // lets go of the old one's rule records and cleans it up (slot 138).  A
    // failed install leaves the old one current; the daemon sends its
    // container again.  Clean-up is the install of a container without
    // rules.
    case kind::acl_install:
    case kind::acl_cleanup: {
        std::unique_ptr<acl_box> c = make_acl(o);
        hal_acl_table *old = acl_ ? acl_->tables : nullptr;
        if (census::slot<slot::acl_install>(h)(h, c->tables, old) != 1) {
            acl_free(*c);
            return 0;
        }
        kestd_acl_table_set(c->tables, nullptr);
        uint8_t rc = 1;
        if (acl_) {
            acl_free(*acl_);
            rc = census::slot<slot::acl_cleanup>(h)(h, old);
        }
        acl_ = std::move(c);
        return rc;
    }
    // A QinQ sub-interface joins bridge 1 as its own member (slot 122) and
    // goes with its record (slot 123).
    case kind::qinq_join:
    case kind::qinq_leave: {
        hal_if_key key;
        hal_brx_port_if_key_init(ports_[o.a], kQinqOuter, kQinqInner + o.a, &key);
        return sub_send(key, o.a, o.k == kind::qinq_join, kLearn | kFlood, 1);
    }
    // A bridged bond's multihoming: its membership sent again with the
    // block-BUM and split-horizon flags and peers.
    case kind::mh_set: {
        uint32_t peers[HAL_IF_SPH_PEERS] = {};
        peer_set(o.c, peers);
        return bond_membership(o.a, kLearn | kFlood | (o.b ? kBlockBum : 0) | (o.c ? kSplitHorizon : 0),
                               kForwarding, 0, peers);
    }
    case kind::rflx_init:
        kestd_reflexive_acls_set(1);
        return census::slot<slot::rflx_hw_init>(h)(h, nullptr);
    case kind::rflx_deinit: {
        const uint8_t rc = census::slot<slot::rflx_hw_deinit>(h)(h);
        if (rc == 1)
            kestd_reflexive_acls_set(0);
        return rc;
    }
    // Flow f: TCP 192.0.2.10:40000+f to 198.51.100.20:443 leaving through
    // the SVI (the egress half), its return traffic coming in on it (the
    // ingress half).
    case kind::rflx_add: {
        auto f = std::make_unique<flow>();
        hal_rflx_rule &r = f->rule;
        r.sw_id = o.a + 1;
        r.priority = 10;
        r.direction = HAL_RFLX_DIR_BOTH;
        const uint16_t port = static_cast<uint16_t>(40000 + o.a);
        testsupport::rflx_tcp_match(r.match_a, "198.51.100.20", "192.0.2.10", 443, port);
        r.match_a.flags |= HAL_RFLX_MATCH_IIF;
        r.match_a.ifkey = svi_key(o.b);
        testsupport::rflx_tcp_match(r.match_b, "192.0.2.10", "198.51.100.20", port, 443);
        r.match_b.flags |= HAL_RFLX_MATCH_OIF;
        r.match_b.ifkey = svi_key(o.b);
        const uint8_t rc = census::slot<slot::rflx_rule_hw_add>(h)(h, &r);
        if (rc == 1)
            flows_[o.a] = std::move(f);
        return rc;
    }
    case kind::rflx_del: {
        const uint8_t rc = census::slot<slot::rflx_rule_hw_delete>(h)(h, &flows_.at(o.a)->rule, 0);
        if (rc == 1)
            flows_.erase(o.a);
        return rc;
    }
    case kind::again: return again(o);
    case kind::route_ack: return route_ack(o);
    // An event the installed container answers: one whose key lost its
    // interface answers failure, and the daemon's next event takes the copy
    // out of the chip.
    case kind::acl_event: {
        names_update();
        const uint32_t flags = o.a == 0 ? 0x4 : o.a == 1 ? 0x2 : 0x6;
        if (!acl_)
            return 0;
        if (census::slot<slot::acl_event_handler>(h)(h, acl_->tables, flags) == 1)
            return 1;
        return census::slot<slot::acl_event_handler>(h)(h, acl_->tables, flags);
    }
    // A job the daemon queues behind the routes it sent (its payload the
    // library's until handed back), and polled back in queue order.
    case kind::resync_insert: {
        void *job = std::malloc(16);
        census::slot<slot::l3_insert_pending_resync_job>(h)(h, job);
        jobs_.push_back(job);
        return 1;
    }
    // The library queues jobs of its own among the daemon's (a request to
    // resynchronise the bonds, once a router interface that waited for its
    // deletion has gone): the daemon takes each as it comes and polls on.
    case kind::resync_poll:
        for (;;) {
            void *job = nullptr;
            if (!census::slot<slot::l3_poll_pending_resync_job>(h)(h, &job))
                return 0;
            if (!jobs_.empty() && job == jobs_.front()) {
                std::free(job);
                jobs_.pop_front();
                return 1;
            }
            if (std::find(jobs_.begin(), jobs_.end(), job) != jobs_.end())
                return 0;  // one of the daemon's, out of its order
            uint32_t request[2] = {};
            std::memcpy(request, job, sizeof request);
            std::free(job);
            if (request[0] != kResyncBonds || request[1] != 0)
                return 0;
        }
    // A port's link settings: forced at the speed it runs, or negotiated
    // (slot 29); its FEC (slot 23).  A port that is up flaps for either.
    case kind::link_set: {
        const uint32_t hp = ports_[o.a];
        hal_brx_port_info_entry *port = hal_brx_port_get(h, hp);
        if (!port)
            return 0;
        hal_link_settings req{};
        req.speed = o.b ? hal_brx_port_speed_get(port) : -1;
        req.duplex = 1;
        req.autoneg = o.b ? 0 : 1;
        return census::slot<slot::port_settings_set>(h)(h, hp, 0, &req) == 0 ? 1 : 0;
    }
    case kind::fec_set: {
        static const uint32_t modes[kFecs] = {HAL_BRX_FEC_AUTO, HAL_BRX_FEC_RS, HAL_BRX_FEC_BASER};
        return census::slot<slot::port_fec_set>(h)(h, ports_[o.a], modes[o.b]) == 0 ? 1 : 0;
    }
    case kind::bulk_poll: return bulk_poll(o.a);
    // The operator's traffic file with GTP TEID among the ECMP and LAG hash
    // fields or not, and the daemon applying both (datapath table).
    case kind::hash_set: {
        const std::string on = o.a ? "true" : "false";
        const std::string text = "hash_config/enable = true\nhash_config/sip = true\nhash_config/gtp_teid = " + on +
                                 "\nlag_hash_config/enable = true\nlag_hash_config/smac = true\n"
                                 "lag_hash_config/gtp_teid = " + on + "\n";
        if (!kestd_sim::write_file(kestd_root_get(), "/etc/velorin/datapath/traffic.conf", text))
            return 0;
        hal_brx_datapath_ops *dp = hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(*h->backend_ops);
        census::sent("datapath ecmp_hash_config_apply");
        if (!dp || dp->ecmp_hash_config_apply(h) != 0)
            return 0;
        census::sent("datapath lag_hash_config_apply");
        return dp->lag_hash_config_apply(h) == 0 ? 1 : 0;
    }
    case kind::bridge_update: {
        hal_brx_bridge_info_entry *b = hal_brx_bridge_get_by_bridge_id(h, o.a);
        if (!b)
            return 0;
        return census::slot<slot::bridge_update>(h)(h, o.a, b->bridge_vlan, static_cast<uint8_t>(o.b),
                                                    o.c ? 0x88a8 : 0x8100, kForwarding, 0, 0, 0,
                                                    static_cast<uint8_t>(o.c), 300);
    }
    // A port's record deleted while it is in a VLAN-aware bridge (slot 123),
    // as when its interface goes: a bring-up again makes it again.
    case kind::member_del: {
        const hal_if_key key = if_key(o.a);
        hal_brx_if_t *ifp = hal_brx_ifp_get(h, &key);
        if (!ifp)
            return 1;
        uint8_t mac[6];
        mac_of(mac, 0x0a, o.a);
        hal_if daemon_if = ifp->hal_if;
        const uint8_t rc = census::slot<slot::vlan_port_del>(h)(h, &daemon_if, mac, bridged_.at(o.a), -1);
        if (rc == 1)
            bridged_.erase(o.a);
        return rc;
    }
    // One MAC as the batch sends it, through the single slots.
    case kind::brmac_add:
    case kind::brmac_del:
    case kind::brmac_update: {
        hal_brmac m{};
        mac_of(m.mac, 0x0c, o.a);
        const uint32_t port = o.k == kind::brmac_del ? mac_port_[o.a] : o.b;
        m.bridge_id = bridged_[port];
        m.vlan = vlan_aware(m.bridge_id) ? 10 : 0;
        m.key = if_key(port);
        m.type = HAL_BRMAC_TYPE_STATIC;
        const uint8_t rc = o.k == kind::brmac_add    ? census::slot<slot::add_brmac>(h)(h, &m)
                           : o.k == kind::brmac_del ? census::slot<slot::del_brmac>(h)(h, &m)
                                                    : census::slot<slot::update_brmac>(h)(h, &m);
        if (rc == 1 && o.k != kind::brmac_del)
            mac_port_[o.a] = o.b;
        return rc;
    }
    case kind::flush_port: {
        const hal_if_key key = if_key(o.a);
        return census::slot<slot::brmac_del_by_port>(h)(h, &key);
    }
    case kind::flush_bridge_port: {
        const hal_if_key key = if_key(o.a);
        return census::slot<slot::brmac_del_by_bridge_port>(h)(h, &key, bridged_[o.a], static_cast<uint8_t>(o.b));
    }
    case kind::age_set: return census::slot<slot::brmac_age_timer_set>(h)(h, kAges[o.a]);
    // The bridge VLAN's table as the daemon holds it with the group as sent
    // (a group deleted is out of it, and sent with no ports), or with the
    // router ports as sent.
    case kind::l2mc_add:
    case kind::l2mc_del:
    case kind::l2mc_rport: {
        const auto key_of = [this](uint32_t i) { return if_key(i); };
        const auto r = model_->rports.find(o.a);
        std::vector<std::pair<uint32_t, uint32_t>> groups;
        for (const auto &[g, mask] : model_->mdb)
            if (g.first == o.a && (o.k == kind::l2mc_rport || g.second != o.b))
                groups.emplace_back(g.second, mask);
        mdb_table t(o.a, o.k == kind::l2mc_rport ? o.b : r == model_->rports.end() ? 0 : r->second, groups, key_of);
        if (o.k == kind::l2mc_rport)
            return census::slot<slot::l2mc_update_rport>(h)(h, t.vlan()) ? 1 : 0;
        hal_mdb_grp *g = t.group(o.b, o.k == kind::l2mc_add ? o.c : 0, key_of);
        if (o.k == kind::l2mc_add)
            t.list(g);
        return (o.k == kind::l2mc_add ? census::slot<slot::l2mc_group_add>(h)(h, t.vlan(), g)
                                      : census::slot<slot::l2mc_group_del>(h)(h, t.vlan(), g))
                   ? 1
                   : 0;
    }
    case kind::l2mc_flood: return census::slot<slot::l2mc_update_flood_mode>(h)(h, static_cast<uint8_t>(o.a));
    }
    return 0;
}

// Sub-interface k's name, as the daemon's interface table knows it.
std::string world::sub_name(uint32_t k)
{
    return "swp" + std::to_string(kSubPort0 + k + 1) + "." + std::to_string(kSubVlan);
}

// The daemon's interface table as the interfaces stand: a front port's name
// always resolves to its port, an SVI's or a sub-interface's to its key while
// it exists.  A rule names its interfaces so, and an interface event reads
// them back through the table.
void world::names_update() const
{
    for (uint32_t p = 0; p < kPorts; ++p) {
        const hal_if_key key = if_key(p);
        // A front port's ifindex is the one the daemon gives its key.
        kestd_ifindex_add(("swp" + std::to_string(p + 1)).c_str(),
                          KESTD_PORT_IFINDEX_BASE + static_cast<int>(ports_[p]), &key);
    }
    for (uint32_t s = 0; s < kL3Ports; ++s) {
        const bool stands = model_ && model_->svis.contains(s);
        const hal_if_key key = svi_key(s);
        kestd_ifindex_add(l3_text(s).c_str(), stands ? static_cast<int>(1500 + s) : 0, stands ? &key : nullptr);
    }
    for (uint32_t k = 0; k < kSubs; ++k) {
        const bool stands = model_ && model_->subs.contains(k);
        const hal_if_key key = l3_key(kL3Subs + k);
        kestd_ifindex_add(sub_name(k).c_str(), stands ? static_cast<int>(2000 + k) : 0, stands ? &key : nullptr);
    }
}

// The chip acknowledges the route calls it took, every one or a batch short
// of the last two, by the route completion event or to the completion poll;
// then time passes, so the poll and the deferred deletions' job run.  Once
// everything is acknowledged nothing waits: every route the daemon holds
// reads back as in hardware and no clean-up is pending.
uint32_t world::route_ack(const op &o)
{
    hal_brx_backend *h = h_;
    const uint64_t taken = kq_sim_uc_route_taken_cookie();
    const uint64_t upto = o.a ? (taken > 2 ? taken - 2 : 0) : taken;
    if (upto > acked_) {
        acked_ = upto;
        kq_sim_uc_route_complete(upto);
        if (!o.b) {
            struct {
                uint32_t type;
                uint32_t pad;
                uint64_t cookie;
            } rec{1, 0, upto};
            kq_sim_event_t ev{};
            ev.data = &rec;
            ev.data_len = sizeof rec;
            census::sent("event route completion");
            (void)kq_sim_event_inject(HAL_BRX_TRAP_ASYNC_ROUTE, 0, &ev);
            while (poll_step(poll_main()) > 0) {
            }
        }
    }
    kestd_poll_advance_us(7000000);
    if (o.a)
        return 1;
    if (hal_brx::backend_slot<slot::l3_is_any_cleaup_pending>(h)(h))
        return 0;
    for (auto &[r, x] : routes_)
        if (!hal_brx::backend_slot<slot::l3_route_hw_installed>(h)(h, &x->r))
            return 0;
    return 1;
}

// The daemon's poll of every port's counters (slot 9) and the chip's
// completion of the read, delivered on the bulk-counter channel and handled
// on the main loop as the trap dispatcher handles it: on time, never (the
// clock then runs past the read's limit, so the next poll finds it stale),
// naming another buffer, or late (before the next poll).  The clock is the
// test clock from the first poll on, so both runs of a sequence see the
// same times.
uint32_t world::bulk_poll(uint32_t way)
{
    hal_brx_backend *h = h_;
    if (!manual_clock_) {
        kestd_clock_set_manual(kestd_now_us());
        manual_clock_ = true;
    }
    std::vector<int32_t> ports;
    for (uint32_t hp : ports_)
        if (hal_brx_port_info_entry *port = hal_brx_port_get(h, hp)) {
            kestd_sw_port_add(port->linux_intf);
            ports.push_back(static_cast<int32_t>(hp));
        }
    const hal_brx_bulk_transaction &row = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT];
    // The chip finishes the read in flight and says so, naming its buffer
    // or another.
    const auto done = [&](bool foreign) {
        if (!(bulk_cntr_buffer.busy_mask & HAL_BRX_BULK_ROW_PORT))
            return;
        const uint64_t id = row.buffers[0].buffer_id;
        kq_sim_bulk_transaction_complete(id);
        census::sent("event bulk counter completion");
        const kq_bulk_cntr_done_event_t ev{0, 0, foreign ? id + 1000 : id, HAL_BRX_BULK_PORT_COOKIE, 0};
        kq_sim_event_t sim{};
        sim.event = &ev;
        sim.event_len = sizeof ev;
        kq_sim_channel_inject(&bulk_cntr.fd, HAL_BRX_TRAP_BULK_DONE, &sim);
        while (poll_step(poll_main()) > 0) {
        }
    };
    if (std::exchange(bulk_late_, false))
        done(false);
    census::slot<slot::bulk_port_stats_get>(h)(h, ports.data(), static_cast<uint32_t>(ports.size()));
    switch (way) {
    case kBulkOnTime: done(false); break;
    case kBulkForeign: done(true); break;
    case kBulkLate: bulk_late_ = true; break;
    default: kestd_clock_advance_us(16ull * 1000 * 1000); break;
    }
    return 1;  // the slot answers nothing
}

uint32_t world::again(const op &o)
{
    hal_brx_backend *h = h_;
    const std::vector<op> objects = model_->rebuild();
    for (; again_next_ < objects.size() + 2; ++again_next_) {
        if (again_next_ == 0) {
            if (o.a)
                for (uint32_t hp : ports_)
                    if (hal_port_mapped(hp))
                        kestd_port_state_set(hp, HAL_PORT_STATE_RELEASING);
            if (census::slot<slot::backend_deinit>(h)(h) != 1)
                return 0;
        } else if (again_next_ == 1) {
            // The daemon's configuration may have changed the route mode
            // since the last bring-up read it.
            if (o.b && !kestd_sim::write_file(kestd_root_get(), HAL_BRX_KESTD_CONF,
                                              o.b == 2 ? "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n"
                                                       : ""))
                return 0;
            if (census::slot<slot::backend_init>(h)(h, 1) != 1)
                return 0;
            // The bring-up again puts the same eight ports in service.
            for (uint32_t hp : ports_)
                if (!hal_port_mapped(hp))
                    return 0;
        } else {
            const op &x = objects[again_next_ - 2];
            if (!supports(x))
                continue;
            const size_t unfired = kq_sim_faults_unfired();
            const uint32_t got = resend(x);
            if (answers_nothing(x) && kq_sim_faults_unfired() < unfired)
                owed_.push_back(x);
            if (got != model::answer(x))
                return 0;
        }
    }
    again_next_ = 0;
    return 1;
}

uint32_t world::resend(const op &o)
{
    const census::sending sending(o.k);
    hal_brx_backend *h = h_;
    switch (o.k) {
    case kind::bond_add:
        // The library keeps a bond across an end, and the daemon its id.
        return bond_ids_.contains(o.a) ? 1 : send(o);
    case kind::route_add:
        if (const auto r = routes_.find(o.a); r != routes_.end())
            return census::slot<slot::route_add>(h)(h, &r->second->r);
        return send(o);
    case kind::neigh_add:
        if (const auto n = neighbours_.find({o.a, o.b, o.d}); n != neighbours_.end())
            return census::slot<slot::route_add>(h)(h, &n->second->r);
        return send(o);
    case kind::nhg_add:
        if (hal_l3_nhg *g = hal_l3_nhg_table_find(o.a))
            return census::slot<slot::l3_nhg_add>(h)(h, g);
        return send(o);
    case kind::l2nhg_add:
        if (hal_l2_nhg *g = hal_l2_nhg_find(kBackupGroup))
            return census::slot<slot::l2_nhg_add>(h)(h, g);
        return send(o);
    case kind::join: {
        // A bond's membership goes whole: its segment and backup (the
        // group and whether the bond forwards) and its multihoming.
        if (!is_bond(o.a) || !bridged_.contains(o.a))
            return send(o);
        const uint32_t b = o.a - kPorts;
        const auto backup = model_->backups.find(b);
        const auto mh = model_->mh.find(b);
        if (backup == model_->backups.end() && mh == model_->mh.end())
            return send(o);
        uint32_t flags = kLearn | kFlood, peers[HAL_IF_SPH_PEERS] = {};
        if (backup != model_->backups.end())
            flags |= kEthernetSegment;
        if (mh != model_->mh.end()) {
            flags |= (mh->second.first ? kBlockBum : 0) | (mh->second.second ? kSplitHorizon : 0);
            peer_set(mh->second.second, peers);
        }
        const bool forwards = backup == model_->backups.end() || !backup->second;
        return bond_membership(b, flags, forwards ? kForwarding : kNotForwarding,
                               backup != model_->backups.end() ? kBackupGroup : 0, peers);
    }
    // The container the daemon holds, installed into a switch that has none.
    case kind::acl_install:
        if (acl_)
            return census::slot<slot::acl_install>(h)(h, acl_->tables, nullptr) == 1 ? 1 : 0;
        return send(o);
    // A flow the library marked installed is still in the chip (the end
    // keeps reflexive ACLs on with their flows): the daemon updates it, as
    // an add of a flow the library holds would take the flow out.
    case kind::rflx_add:
        if (const auto f = flows_.find(o.a); f != flows_.end())
            return f->second->rule.installed
                       ? census::slot<slot::rflx_rule_hw_update>(h)(h, &f->second->rule)
                       : census::slot<slot::rflx_rule_hw_add>(h)(h, &f->second->rule);
        return send(o);
    default: return send(o);
    }
}

void world::send_owed()
{
    for (const op &o : std::exchange(owed_, {}))
        send(o);
}

bool world::supports(const op &o) const
{


    if (o.k == kind::nat_add || o.k == kind::nat_del)
        return hal_brx_nat_initialised(h_) == 1;
    if (o.k == kind::mh_set)
        return hal_brx_backend_multihoming_config != 0;
    return true;
}

bool world::answers_nothing(const op &o)
{
    // Time passing answers nothing either: a refused call in a job the
    // main loop ran is the job's to finish on its next run.
    return o.k == kind::port_set || o.k == kind::nhg_sharing || o.k == kind::route_ack ||
           o.k == kind::bulk_poll;
}

} // namespace rd
