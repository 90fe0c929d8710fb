// A simulated switch with four front-panel ports in the traditional bridge
// br0, the daemon's multicast database records of one bridge VLAN, and the
// layer-2 multicast slots.
#pragma once

#include <arpa/inet.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_if.h>
#include <hal_ln.h>
#include <hal_mdb.h>
#include <hal_route.h>
#include <kestd_test.h>
#include <kq_api_l2mc.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2mc.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/core/hal_brx_kestd_conf.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/l2/hal_brx_l2mc.h"
#include "backend/brx/core/hal_brx_log.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "backend/brx/utils/hal_brx_mc_container.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace l2mc {

using namespace testsupport;

constexpr uint32_t kBr0 = 1;
constexpr uint32_t kP0 = 0, kP1 = 4, kP2 = 8, kP3 = 12; // front-panel ports of corvane2
constexpr uint32_t kFamilyIpv4 = 2, kFamilyIpv6 = 10;

inline hal_if_key port_key(uint32_t port)
{
    hal_if_key k;
    hal_brx_port_if_key_init(port, 0, 0, &k);
    return k;
}

inline hal_if_key vxlan_key(uint32_t vni)
{
    hal_if_tunnel_key t{};
    t.type = HAL_IF_TYPE_TUNNEL;
    t.tunnel_type = HAL_LN_TYPE_VXLAN;
    t.key = vni;
    hal_if_key k{};
    std::memcpy(&k, &t, sizeof k);
    return k;
}

// VXLAN VNI vni on bridge, up and learning, from local.
inline hal_logical_network vxlan_ln(uint32_t vni, uint32_t bridge, const char *local = "10.0.0.1")
{
    hal_logical_network n{};
    n.ln_type = HAL_LN_TYPE_VXLAN;
    n.ln_key = vni;
    n.bridge_id = bridge;
    n.af = 2;
    const uint32_t a = inet_addr(local);
    std::memcpy(n.local_ip, &a, sizeof a);
    n.learn_en = 1;
    n.oper = 1;
    n.ttl = 64;
    n.vlan_proto = 0x8100;
    return n;
}

// A remote VTEP of vni from 10.0.0.1, reached through a front port.
inline hal_tunnel vxlan_remote(uint32_t vni, const char *rip, bool repl)
{
    static hal_next_hop path{};
    path.ifkey.type = HAL_IF_TYPE_PORT;
    path.family = 2;
    hal_route r{};
    r.num_next_hops = 1;
    r.next_hops = &path;
    hal_tunnel t{};
    t.key.type = HAL_IF_TYPE_TUNNEL;
    t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
    t.key.key = vni;
    t.key.local_ip = inet_addr("10.0.0.1");
    t.key.remote_ip = inet_addr(rip);
    t.is_repl_node = repl ? 1 : 0;
    t.ttl = 64;
    std::memcpy(t.route, &r, sizeof r);
    return t;
}

// The daemon's MDB of one bridge VLAN: groups with their member ports and
// router ports, owned here and freed with the record.
class mdb {
public:
    mdb(uint32_t bridge_id, uint16_t vlan, uint32_t flags = 0)
    {
        v_.bridge_id = bridge_id;
        v_.vlan = vlan;
        v_.flags = flags;
        v_.groups = hash_table_alloc(16);
        v_.rports = hash_table_alloc(16);
    }
    ~mdb()
    {
        for (auto &g : groups_)
            hash_table_free(g->ports);
        hash_table_free(v_.groups);
        hash_table_free(v_.rports);
    }
    mdb(const mdb &) = delete;
    mdb &operator=(const mdb &) = delete;

    hal_mdb_vlan *vlan() { return &v_; }

    // A group of the VLAN (listed in its group table unless listed is false).
    hal_mdb_grp *group(const char *addr, std::initializer_list<hal_if_key> ports = {}, bool listed = true)
    {
        auto g = std::make_unique<hal_mdb_grp>();
        *g = hal_mdb_grp{};
        const bool v4 = std::strchr(addr, ':') == nullptr;
        inet_pton(v4 ? AF_INET : AF_INET6, addr, g->addr);
        g->family = static_cast<uint8_t>(v4 ? kFamilyIpv4 : kFamilyIpv6);
        g->ports = hash_table_alloc(16);
        hal_mdb_grp *p = g.get();
        groups_.push_back(std::move(g));
        for (const hal_if_key &k : ports)
            join(p, k);
        if (listed)
            hash_table_add(v_.groups, p->addr, sizeof p->addr, p);
        return p;
    }
    void unlist(hal_mdb_grp *g) { hash_table_delete(v_.groups, g->addr, sizeof g->addr, nullptr); }
    void join(hal_mdb_grp *g, const hal_if_key &k)
    {
        keys_.push_back(k);
        hash_table_add(g->ports, &keys_.back(), sizeof(hal_if_key), &keys_.back());
    }
    void leave(hal_mdb_grp *g, const hal_if_key &k) { hash_table_delete(g->ports, &k, sizeof k, nullptr); }
    // A router port; with vlans (flag 2 records) on those VLANs only.
    void rport(const hal_if_key &k, std::initializer_list<uint32_t> vlans = {})
    {
        hal_mdb_rport r{};
        r.key = k;
        for (uint32_t v : vlans)
            r.vlans[v / 64] |= uint64_t{1} << (v % 64);
        rports_.push_back(r);
        hash_table_add(v_.rports, &rports_.back().key, sizeof(hal_if_key), &rports_.back());
    }
    void rport_del(const hal_if_key &k) { hash_table_delete(v_.rports, &k, sizeof k, nullptr); }

private:
    hal_mdb_vlan v_{};
    std::vector<std::unique_ptr<hal_mdb_grp>> groups_;
    std::deque<hal_if_key> keys_;
    std::deque<hal_mdb_rport> rports_;
};

class l2mc_switch : public sim_switch {
protected:
    hal_brx_backend *b_ = nullptr;

    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports();
    }

    // The switch with br0 holding ports 0..2 (untagged); with prune, the
    // unregistered-multicast switch, snooping and both prune settings on.
    bool start(bool prune = false)
    {
        if (prune) {
            file(HAL_BRX_KESTD_CONF, "bridge/unreg_mcast_init = 1\n");
            kestd_settings_set_mc_snoop(1);
            kestd_settings_set_unreg_v4_mc_prune(1);
            kestd_settings_set_unreg_v6_mc_prune(1);
        }
        b_ = bring_up(1);
        if (!b_)
            return false;
        hal_brx_logging |= HAL_BRX_LOG_L2MC;
        if (hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br0", kBr0, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0,
                                                        300, nullptr) != 1)
            return false;
        for (uint32_t p : {kP0, kP1, kP2})
            if (!join_bridge(p, kBr0))
                return false;
        kq_sim_calls_clear();
        kestd_log_clear();
        return true;
    }
    bool join_bridge(uint32_t port, uint32_t bridge)
    {
        const hal_if_key k = port_key(port);
        uint32_t error = 0;
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x11};
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(
                   b_, &k, 0x30, mac, bridge, -1, 1500, 3, nullptr, nullptr, 0x8100, 0, -1, 0, 0, nullptr, &error) == 1;
    }

    uint16_t br_vlan() { return static_cast<uint16_t>(hal_brx_bridge_id_to_vlan(b_, kBr0, nullptr)); }
    uint16_t br_vfid() { return static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, kBr0, br_vlan())); }
    // The lid a member port has in br0 (its vport there, else its own).
    uint32_t lid(uint32_t port)
    {
        const hal_if_key k = port_key(port);
        hal_brx_if_t *ifp = hal_brx_ifp_get(b_, &k);
        const uint32_t v = ifp ? hal_brx_ifp_vport_oper_lid_get(b_, ifp, hal_brx_ifp_vport_find_by_vid(b_, ifp, br_vlan()),
                                                                br_vlan())
                               : 0;
        return v ? v : hal_brx_port_get(b_, port)->lid;
    }

    bool add(mdb &m, hal_mdb_grp *g) { return hal_brx::backend_slot<slot::l2mc_group_add>(b_)(b_, m.vlan(), g); }
    bool del(mdb &m, hal_mdb_grp *g) { return hal_brx::backend_slot<slot::l2mc_group_del>(b_)(b_, m.vlan(), g); }
    bool rport(mdb &m) { return hal_brx::backend_slot<slot::l2mc_update_rport>(b_)(b_, m.vlan()); }

    // The ports of the FDB entry of mac in vfid (empty when there is none;
    // exists tells which).
    static std::vector<uint32_t> entry(uint16_t vfid, const uint8_t *mac, bool *exists = nullptr)
    {
        uint32_t ports[64];
        const int n = kq_sim_fdb_mc_entry_ports(0, vfid, mac, ports, 64);
        if (exists)
            *exists = n >= 0;
        return n < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>(ports, ports + n);
    }
    // The logical-port lids of a container (none: -1 in the first place).
    static std::vector<uint32_t> container_lids(uint32_t id)
    {
        kq_mc_next_hop_t nh[64];
        const int n = kq_sim_mc_container_next_hops(id, nh, 64);
        if (n < 0)
            return {0xffffffffu};
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i)
            if (nh[i].type == KQ_MC_NEXT_HOP_TYPE_LOG_PORT)
                out.push_back(nh[i].data.log_port);
        return out;
    }
    static kq_fdb_unreg_flood_attr_t flood_mode(uint16_t vfid, uint32_t type)
    {
        kq_fdb_unreg_flood_key_t k{};
        k.fid = vfid;
        k.flood_type = type;
        kq_fdb_unreg_flood_attr_t a{};
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_unreg_mc_flood_mode_ext_get(brx_handle, &k, &a));
        return a;
    }
    // (cmd) of each call of func, in order.
    static std::vector<unsigned long long> cmds(const char *func) { return call_arg_nums_of(func, "cmd"); }
};

} // namespace l2mc
