// Snooped groups (slots 170 to 172) against the simulated chip: link-local
// groups, shared multicast MACs, programming by difference, VLAN
// resolution, SDK refusals, and groups with VXLAN members on containers.
#include "l2/hal_brx_backend_slots_l2mc.h"
#include "overlay/hal_brx_backend_slots_ln.h"
#include "tests/l2mc/l2mc_fixture.h"

#include <algorithm>
#include <kq_sim_objects.h>

#include "backend/brx/overlay/hal_brx_vpn_tunnel.h"

namespace slot = hal_brx::slot;

namespace l2mc {
namespace {

class groups : public l2mc_switch {};

const uint8_t kMac0101[6] = {0x01, 0x00, 0x5e, 0x01, 0x01, 0x01};

std::vector<uint32_t> sorted(std::vector<uint32_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(groups, LinkLocalGroupsTouchNothing)
{
    isolated([&] {
        ASSERT_TRUE(start());
        EXPECT_GT(hal_brx::backend_slot<slot::l2mc_max_get>(b_)(b_), 0u);
        for (const char *addr : {"224.0.0.251", "224.128.0.1", "ff02::1", "ff02::1:ff12:3456"}) {
            SCOPED_TRACE(addr);
            mdb m(kBr0, 0);
            hal_mdb_grp *g = m.group(addr, {port_key(kP0)});
            const size_t before = kq_sim_call_count();
            EXPECT_TRUE(add(m, g));
            EXPECT_TRUE(del(m, g));
            EXPECT_EQ(before, kq_sim_call_count());
        }
    });
}

TEST_F(groups, SharedMacHoldsTheUnionAndChangesByDifference)
{
    isolated([&] {
        ASSERT_TRUE(start());
        mdb m(kBr0, 0);
        hal_mdb_grp *a = m.group("239.1.1.1", {port_key(kP0)});
        hal_mdb_grp *b = m.group("239.129.1.1", {port_key(kP1)});
        m.rport(port_key(kP2));
        ASSERT_TRUE(add(m, a));
        // A new entry is created without ports, then given every lid at once.
        EXPECT_EQ((std::vector<unsigned long long>{1, 23}), cmds("kq_api_fdb_mc_mac_addr_set"));
        EXPECT_EQ(sorted({lid(kP0), lid(kP1), lid(kP2)}), sorted(entry(br_vfid(), kMac0101)));

        // The chip holds a stale port and the CPU port (top byte 0, low half
        // 0x4200); the group loses kP0.
        const uint32_t stale = lid(kP3), cpu = 0x00054200u;
        kq_mac_addr_t mac{};
        std::memcpy(mac.ether_addr_octet, kMac0101, 6);
        const uint32_t extra[2] = {stale, cpu};
        ASSERT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD_PORTS, 0, br_vfid(), mac, extra, 2));
        m.leave(a, port_key(kP0));
        kq_sim_calls_clear();
        ASSERT_TRUE(add(m, b));
        const auto sets = calls_of("kq_api_fdb_mc_mac_addr_set");
        ASSERT_EQ(2u, sets.size());
        EXPECT_EQ(24u, call_arg_num(sets[0], "cmd"));
        EXPECT_EQ(2u, call_arg_num(sets[0], "count")); // kP0 and the stale port, not the CPU port
        EXPECT_EQ(23u, call_arg_num(sets[1], "cmd"));
        EXPECT_EQ(2u, call_arg_num(sets[1], "count"));
        EXPECT_EQ(sorted({lid(kP1), lid(kP2), cpu}), sorted(entry(br_vfid(), kMac0101)));

        // Deleting one of two groups on the MAC reprograms the shared entry
        // from the ports the daemon still lists for both.
        m.leave(b, port_key(kP1));
        m.join(a, port_key(kP0));
        kq_sim_calls_clear();
        EXPECT_TRUE(del(m, b));
        EXPECT_EQ((std::vector<unsigned long long>{24, 23}), cmds("kq_api_fdb_mc_mac_addr_set"));
        EXPECT_EQ(sorted({lid(kP0), lid(kP2), cpu}), sorted(entry(br_vfid(), kMac0101)));

        // The last one deletes it; an entry already gone is done too.
        m.unlist(b);
        m.unlist(a);
        EXPECT_TRUE(del(m, b));
        bool exists = true;
        entry(br_vfid(), kMac0101, &exists);
        EXPECT_FALSE(exists);
        kq_sim_calls_clear();
        EXPECT_TRUE(del(m, b));
        ASSERT_EQ(1u, calls_of("kq_api_fdb_mc_mac_addr_set").size());
        EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, calls_of("kq_api_fdb_mc_mac_addr_set")[0].status);
    });
}

TEST_F(groups, NothingToProgramAndVlanResolution)
{
    isolated([&] {
        ASSERT_TRUE(start());
        // No member and no router port: nothing is created.
        {
            mdb m(kBr0, 0);
            EXPECT_TRUE(add(m, m.group("239.2.2.2")));
            EXPECT_EQ(0u, calls_of("kq_api_fdb_mc_mac_addr_set").size());
        }
        struct row {
            uint32_t bridge;
            uint16_t vlan;
            bool ok;
            const char *line;
        };
        for (const row &r : {row{kBr0, 0, true, nullptr},
                             row{kBr0, 4096, false, "ERR invalid bridge_vlan 4096 for bridge_id 1"},
                             row{kBr0, 100, false, nullptr},  // no vFID
                             row{77, 0, false, "ERR invalid bridge_vlan 0 for bridge_id 77"}}) {
            SCOPED_TRACE(r.vlan);
            kestd_log_clear();
            kq_sim_calls_clear();
            mdb m(r.bridge, r.vlan);
            hal_mdb_grp *g = m.group("239.3.3.3", {port_key(kP0)});
            EXPECT_EQ(r.ok, add(m, g));
            EXPECT_EQ(r.ok, del(m, g));
            if (r.line) {
                EXPECT_EQ(2u, log_count(r.line));
            }
            if (!r.ok) {
                EXPECT_EQ(0u, kq_sim_call_count());
            }
        }
    });
}

TEST_F(groups, RefusedPortAddAndReadFailTheSlot)
{
    isolated([&] {
        ASSERT_TRUE(start());
        mdb m(kBr0, 0);
        hal_mdb_grp *g = m.group("239.1.1.1", {port_key(kP0)});
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_mc_mac_addr_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_FALSE(add(m, g));
        EXPECT_TRUE(logged("ERR port add failed for vlan " + std::to_string(br_vlan()) +
                           " mac 01:00:5e:01:01:01: " + kq_status_str(KQ_STATUS_PARAM_ERROR)));
        kq_sim_fault_clear(nullptr);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_mc_mac_addr_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(add(m, g));
        EXPECT_TRUE(logged_containing("ERR new group check failed for vlan"));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_mc_mac_addr_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(del(m, g));
        EXPECT_TRUE(logged_containing("ERR group delete failed for vlan"));
    });
}

// A bridge with a VXLAN logical network: groups with a VXLAN member go to a
// container bound by a multicast-MAC group.
class vxlan_groups : public l2mc_switch {
protected:
    bool ln_up(uint32_t vni)
    {
        hal_logical_network n = vxlan_ln(vni, kBr0);
        uint32_t status = 0;
        return hal_brx::backend_slot<slot::logical_network_set>(b_)(b_, &n, &status);
    }
    bool remote(uint32_t vni, const char *rip, bool repl)
    {
        hal_tunnel t = vxlan_remote(vni, rip, repl);
        return hal_brx::backend_slot<slot::tunnel_set>(b_)(b_, &t, 1);
    }
    // The remote addresses (host order) of a container's tunnel next hops,
    // each checked to name the NVE tunnel.
    static std::vector<uint32_t> container_remotes(uint32_t id)
    {
        kq_mc_next_hop_t nh[64];
        const int n = kq_sim_mc_container_next_hops(id, nh, 64);
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i)
            if (nh[i].type == KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP) {
                EXPECT_EQ(hal_brx_nve_tunnel_id, nh[i].data.tunnel_encap_ip.tunnel_id);
                out.push_back(nh[i].data.tunnel_encap_ip.underlay_dip.addr.ipv4.s_addr);
            }
        return out;
    }
    kq_fdb_mc_mac_data_t group_of(const uint8_t *mac)
    {
        kq_fdb_mc_mac_key_t k{};
        k.fid = br_vfid();
        std::memcpy(k.mac, mac, 6);
        kq_fdb_mc_mac_data_t d{};
        d.container_id = 0;
        if (kq_api_fdb_mc_mac_addr_group_get(brx_handle, &k, &d) != KQ_STATUS_SUCCESS)
            d.container_id = 0;
        return d;
    }
};

TEST_F(vxlan_groups, ContainerMadeThenReplacedAndStaleLidsRemoved)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_TRUE(ln_up(100));
        kq_sim_calls_clear();
        kestd_log_clear();
        mdb m(kBr0, 0);
        hal_mdb_grp *g = m.group("239.1.1.1", {port_key(kP0), port_key(kP1), vxlan_key(100)});
        ASSERT_TRUE(add(m, g));
        EXPECT_TRUE(logged_containing("01:00:5e:01:01:01: VNI part of MDB,but tunnels not yet created"));
        EXPECT_EQ((std::vector<unsigned long long>{12}), cmds("kq_api_mc_container_set"));
        EXPECT_EQ((std::vector<unsigned long long>{1}), cmds("kq_api_fdb_mc_mac_addr_group_set"));
        EXPECT_EQ(0u, calls_of("kq_api_fdb_mc_mac_addr_set").size());
        const uint32_t id = group_of(kMac0101).container_id;
        ASSERT_NE(0u, id);
        EXPECT_EQ(sorted({lid(kP0), lid(kP1)}), sorted(container_lids(id)));

        // kP1 leaves: it is removed from the container (3), then the list is
        // replaced (15) on the same container.
        m.leave(g, port_key(kP1));
        kq_sim_calls_clear();
        ASSERT_TRUE(add(m, g));
        EXPECT_EQ((std::vector<unsigned long long>{3, 15}), cmds("kq_api_mc_container_set"));
        EXPECT_EQ(0u, calls_of("kq_api_fdb_mc_mac_addr_group_set").size());
        EXPECT_EQ(id, group_of(kMac0101).container_id);
        EXPECT_EQ((std::vector<uint32_t>{lid(kP0)}), container_lids(id));

        // Delete: the group, then its container.
        kq_sim_calls_clear();
        m.unlist(g);
        ASSERT_TRUE(del(m, g));
        EXPECT_EQ((std::vector<unsigned long long>{3}), cmds("kq_api_fdb_mc_mac_addr_group_set"));
        EXPECT_EQ((std::vector<unsigned long long>{13}), cmds("kq_api_mc_container_set"));
        EXPECT_EQ(0u, kq_sim_object_count("l2mc_group"));
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
    });
}

TEST_F(vxlan_groups, RefusedBindDestroysTheNewContainer)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_TRUE(ln_up(100));
        mdb m(kBr0, 0);
        hal_mdb_grp *g = m.group("239.1.1.1", {port_key(kP0), vxlan_key(100)});
        const uint32_t before = kq_sim_object_count("mc_container");
        kq_sim_calls_clear();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_mc_mac_addr_group_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ONCE,
                                      0));
        EXPECT_FALSE(add(m, g));
        EXPECT_EQ((std::vector<unsigned long long>{12, 13}), cmds("kq_api_mc_container_set"));
        EXPECT_EQ(before, kq_sim_object_count("mc_container"));
        // A create answered "exists already" fails the add without a bind.
        kq_sim_calls_clear();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mc_container_set", KQ_STATUS_ENTRY_ALREADY_EXISTS, KQ_SIM_FAULT_ONCE,
                                      0));
        EXPECT_FALSE(add(m, g));
        EXPECT_EQ(0u, calls_of("kq_api_fdb_mc_mac_addr_group_set").size());
    });
}

// A delete the chip refuses part of fails and leaves the group bound to its
// container: the daemon's retry (the add, then the delete again) finds it
// and leaves neither behind.
TEST_F(vxlan_groups, ARefusedDeleteLeavesTheGroupForTheRetry)
{
    const struct {
        const char *target;  // refused once, in the delete
    } cases[] = {
        {"kq_api_fdb_mc_mac_addr_group_get"},  // the group cannot be read
        {"kq_api_mc_container_set"},           // its container cannot be destroyed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_TRUE(ln_up(100));
            const std::vector<std::string> bare = kq_sim_picture();
            mdb m(kBr0, 0);
            hal_mdb_grp *g = m.group("239.1.1.1", {port_key(kP0), vxlan_key(100)});
            ASSERT_TRUE(add(m, g));
            m.unlist(g);
            ASSERT_EQ(0, kq_sim_fault_set(c.target, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_FALSE(del(m, g));
            EXPECT_NE(0u, group_of(kMac0101).container_id);
            hash_table_add(m.vlan()->groups, g->addr, sizeof g->addr, g);
            ASSERT_TRUE(add(m, g));
            m.unlist(g);
            ASSERT_TRUE(del(m, g));
            EXPECT_EQ(bare, kq_sim_picture());
        });
    }
}

// A group with a VXLAN member reaches the remote VTEPs that replicate for
// that VNI, and only those; a VNI that lost its tunnel reaches none.
TEST_F(vxlan_groups, TheVnisReplicatingRemoteVtepsJoinTheContainer)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_TRUE(ln_up(100));
        ASSERT_TRUE(ln_up(200));
        ASSERT_TRUE(remote(100, "10.0.1.1", true));
        ASSERT_TRUE(remote(100, "10.0.1.2", false));  // unicast destination only
        ASSERT_TRUE(remote(100, "0.0.0.0", true));    // no address to send to
        ASSERT_TRUE(remote(200, "10.0.1.3", true));   // another VNI's
        kq_sim_calls_clear();
        kestd_log_clear();
        mdb m(kBr0, 0);
        hal_mdb_grp *g = m.group("239.1.1.1", {port_key(kP0), vxlan_key(100)});
        ASSERT_TRUE(add(m, g));
        EXPECT_FALSE(logged_containing("tunnels not yet created"));
        const uint32_t id = group_of(kMac0101).container_id;
        ASSERT_NE(0u, id);
        EXPECT_EQ((std::vector<uint32_t>{0x0a000101u}), container_remotes(id));
        EXPECT_EQ((std::vector<uint32_t>{lid(kP0)}), container_lids(id));
        EXPECT_EQ((std::vector<unsigned long long>{2}), call_arg_nums_of("kq_api_mc_container_set", "count"));

        // VNI 100 loses the NVE tunnel: its groups list no remote.
        hal_logical_network n = vxlan_ln(100, kBr0, "10.0.0.7");
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        ASSERT_FALSE(hal_brx::backend_slot<slot::logical_network_localip_update>(b_)(b_, &n));
        kestd_log_clear();
        hal_mdb_grp *g2 = m.group("239.1.1.2", {port_key(kP0), vxlan_key(100)});
        ASSERT_TRUE(add(m, g2));
        EXPECT_TRUE(logged_containing("VNI part of MDB,but tunnels not yet created"));
        const uint8_t mac0102[6] = {0x01, 0x00, 0x5e, 0x01, 0x01, 0x02};
        EXPECT_EQ(std::vector<uint32_t>{}, container_remotes(group_of(mac0102).container_id));
    });
}

} // namespace
} // namespace l2mc
