// Flood groups of VNIs and the remote VTEP next hops that fill them, through
// the daemon's tunnel slots (158, 160, 166, 168) and the batch push (157).
#include <kq_api_l2mc.h>
#include <kq_sim_flood.h>
#include <kq_sim_objects.h>

#include <hal_core.h>
#include <hal_nexthop.h>
#include <hal_route_table.h>

#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/l3/hal_brx_l3mc.h"
#include "backend/brx/overlay/hal_brx_vpn_flood.h"
#include "backend/brx/overlay/hal_brx_vpn_nexthop.h"
#include "tests/vxlan/vxlan_fixture.h"

namespace slot = hal_brx::slot;

namespace vxlan {
namespace {

class flood : public vxlan_switch {
protected:
    // Paths the daemon's underlay routes point to: one towards a front
    // port, one to the CPU (the remote is not reachable in hardware).
    hal_next_hop port_path_{};
    hal_next_hop cpu_path_{};

    void SetUp() override
    {
        vxlan_switch::SetUp();
        port_path_.ifkey.type = 1;
        port_path_.family = 2;
        cpu_path_.ifkey = HAL_CPU_IF_KEY;
    }

    hal_tunnel remote(uint32_t vni, const char *rip, bool repl = true, bool to_cpu = false,
                      const char *lip = "10.0.0.1")
    {
        hal_tunnel t = tunnel(vni, lip, rip);
        t.is_repl_node = repl ? 1 : 0;
        t.learn_en = 1;
        t.mtu = 9000;
        hal_route r{};
        r.num_next_hops = 1;
        r.next_hops = to_cpu ? &cpu_path_ : &port_path_;
        std::memcpy(t.route, &r, sizeof r);
        return t;
    }

    // The tunnel the chip's rule decapsulates into, for the backend's one
    // decapsulation rule; 0 when there is not exactly one or the chip lacks it.
    uint32_t only_rule_tunnel()
    {
        hash_table_t *rules = hal_brx_vpn_module_data_get(handle_)->decap_ht;
        const hal_brx_vpn_decap_entry *rule = nullptr;
        if (hash_table_count(rules) != 1)
            return 0;
        hash_table_foreach(
            rules,
            [](void *v, void *arg) {
                *static_cast<const hal_brx_vpn_decap_entry **>(arg) = static_cast<hal_brx_vpn_decap_entry *>(v);
                return HASH_TABLE_WALK_CONTINUE;
            },
            &rule);
        kq_tunnel_decap_data_t data{};
        return kq_sim_tunnel_decap_get(&rule->key, &data) == 0 ? data.tunnel_id : 0;
    }

    // VNI 200 set on local address 10.0.0.1 with one remote, after a VNI
    // that left tunnel `gone`: the chip holds one tunnel, the live one, and
    // the VNI's one decapsulation rule names it.  The VNI is unset again.
    void second_vni_decapsulates_into_a_live_tunnel(uint32_t gone)
    {
        ASSERT_TRUE(ln_set(ln(200, "10.0.0.1", 20)));
        hal_tunnel c = remote(200, "10.0.1.1");
        ASSERT_TRUE(set(c));
        const uint32_t live = nve()->tunnel_id;
        EXPECT_NE(gone, live);
        EXPECT_EQ(1u, kq_sim_object_count("tunnel"));
        EXPECT_EQ(live, only_rule_tunnel());
        EXPECT_TRUE(unset(c));
        ASSERT_TRUE(ln_unset(ln(200, "10.0.0.1", 20)));
    }

    bool set(hal_tunnel &t, uint8_t hw = 1)
    {
        return hal_brx::backend_slot<slot::tunnel_set>(handle_)(handle_, &t, hw);
    }
    bool unset(hal_tunnel &t, uint8_t hw = 1)
    {
        return hal_brx::backend_slot<slot::tunnel_unset>(handle_)(handle_, &t, hw);
    }
    bool flood_set(hal_tunnel &t, uint8_t hw = 1)
    {
        return hal_brx::backend_slot<slot::tunnel_flood_group_set>(handle_)(handle_, &t, hw);
    }
    uint8_t flood_unset(hal_tunnel &t, uint8_t hw = 1)
    {
        return hal_brx::backend_slot<slot::tunnel_flood_group_unset>(handle_)(handle_, &t, hw);
    }
    uint8_t push(uint32_t type, uint32_t vni)
    {
        const hal_ln_key key{type, vni};
        return hal_brx::backend_slot<slot::logical_network_flood_group_update>(handle_)(handle_, &key);
    }

    uint32_t container_of(uint32_t vni)
    {
        const hal_brx_logical_vpn *l = lvpn(vni);
        return l && l->flood_container ? l->flood_container->container_id : 0;
    }
    uint32_t bound(uint32_t vlan)
    {
        uint32_t id = 0;
        return kq_sim_object_get("fdb_flood", vfid(vlan), id) ? id : 0;
    }
    // The VNI n (on VLAN 10) with the remote a set, its flood group bound.
    void bound_on_vlan10(const hal_logical_network &n, hal_tunnel &a)
    {
        up_with_bridge();
        ASSERT_TRUE(ln_set(n));
        ASSERT_TRUE(set(a));
    }
    // VNI 100 on VLAN 10 with remotes a and b added in one batch, not pushed.
    void batch_on_vlan10(hal_tunnel &a, hal_tunnel &b)
    {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        ASSERT_TRUE(set(a, 0));
        ASSERT_TRUE(set(b, 0));
    }
    // The remote VTEPs the chip floods VLAN 'vlan' to.
    int flooded_to(uint32_t vlan)
    {
        kq_mc_next_hop_t nh[8];
        return bound(vlan) ? kq_sim_mc_container_next_hops(bound(vlan), nh, 8) : 0;
    }
    uint32_t template_count(uint32_t vni) { return hal_brx_vpn_nh_list_count(lvpn(vni)->nh_list_template); }
    hal_brx_vpn_tunnel_nexthop_entry *entry(uint32_t vni, const char *rip)
    {
        hal_tunnel t = tunnel(vni, "10.0.0.1", rip);
        hal_brx_mc_container_nh key;
        hal_brx_vpn_tunnel_nexthop_key_make(lvpn(vni), &t, &key);
        void *v = nullptr;
        return hash_table_find(nve()->nexthop_ht, &key, sizeof key, &v) ? static_cast<hal_brx_vpn_tunnel_nexthop_entry *>(v)
                                                                        : nullptr;
    }
    hal_brx_vpn_tunnel_nexthop_user *user(uint32_t vni, const char *rip)
    {
        hal_brx_vpn_tunnel_nexthop_entry *e = entry(vni, rip);
        void *v = nullptr;
        return e && hash_table_find(e->users_ht, &vni, sizeof vni, &v) ? static_cast<hal_brx_vpn_tunnel_nexthop_user *>(v)
                                                                      : nullptr;
    }
    static std::vector<unsigned long long> flood_cmds() { return nums("kq_api_fdb_flood_set", "cmd"); }
};

TEST_F(flood, EqualListsShareOneContainerAndAChangeMovesOnlyThatVni)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        ASSERT_TRUE(ln_set(ln(200, "10.0.0.1", 20)));
        hal_tunnel a100 = remote(100, "10.0.1.1"), a200 = remote(200, "10.0.1.1"), b100 = remote(100, "10.0.1.2");
        ASSERT_TRUE(set(a100));
        ASSERT_TRUE(set(a200));
        const uint32_t shared = container_of(100);
        ASSERT_NE(0u, shared);
        EXPECT_EQ(shared, container_of(200));
        EXPECT_EQ(shared, bound(10));
        EXPECT_EQ(shared, bound(20));
        EXPECT_EQ((std::vector<unsigned long long>{KQ_ACCESS_CMD_ADD, KQ_ACCESS_CMD_ADD}), flood_cmds());
        // One remote, two VNIs: one entry, two users.
        EXPECT_EQ(1, hash_table_count(nve()->nexthop_ht));
        EXPECT_EQ(2, hash_table_count(entry(100, "10.0.1.1")->users_ht));

        // A second remote for VNI 100 only: SET with the new container.
        ASSERT_TRUE(set(b100));
        const uint32_t moved = container_of(100);
        EXPECT_NE(shared, moved);
        EXPECT_EQ(KQ_ACCESS_CMD_SET, flood_cmds().back());
        EXPECT_EQ(moved, bound(10));
        EXPECT_EQ(shared, bound(20));

        // Setting a remote that is already listed yields the bound container:
        // nothing reaches the SDK and no reference is taken.
        const uint32_t refs = lvpn(100)->flood_container->ref_count;
        const size_t sets = n_calls("kq_api_fdb_flood_set");
        ASSERT_TRUE(set(b100));
        EXPECT_EQ(sets, n_calls("kq_api_fdb_flood_set"));
        EXPECT_EQ(refs, lvpn(100)->flood_container->ref_count);

        // Back to the shared list, then empty: DELETE, no container.
        ASSERT_TRUE(unset(b100));
        EXPECT_EQ(shared, container_of(100));
        EXPECT_EQ(1u, template_count(100));
        ASSERT_TRUE(unset(a100));
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, flood_cmds().back());
        EXPECT_EQ(0u, container_of(100));
        EXPECT_EQ(0u, bound(10));
        EXPECT_EQ(shared, bound(20));
        EXPECT_EQ(1, hash_table_count(entry(200, "10.0.1.1")->users_ht));
        // Adding one again binds a container with ADD.
        ASSERT_TRUE(set(a100));
        EXPECT_EQ(KQ_ACCESS_CMD_ADD, flood_cmds().back());
        EXPECT_EQ(container_of(100), bound(10));

        // Removing a VNI walks its next hops; the shared entry keeps its
        // other user, the flood group of the VNI goes.
        ASSERT_TRUE(ln_unset(ln(100, "10.0.0.1", 10)));
        EXPECT_EQ(0u, bound(10));
        ASSERT_NE(nullptr, entry(200, "10.0.1.1"));
        EXPECT_EQ(1, hash_table_count(entry(200, "10.0.1.1")->users_ht));
        ASSERT_TRUE(unset(a200));
        EXPECT_EQ(0, hash_table_count(nve()->nexthop_ht));
        EXPECT_EQ(0u, kq_sim_object_count("fdb_flood"));
    });
}

TEST_F(flood, AVniWithoutVlanHoldsItsContainerUntilTheMapBindsIt)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(300)));
        hal_tunnel a = remote(300, "10.0.1.1");
        ASSERT_TRUE(set(a));
        EXPECT_NE(0u, container_of(300));
        EXPECT_EQ(0u, n_calls("kq_api_fdb_flood_set"));
        EXPECT_FALSE(lvpn(300)->flags & HAL_BRX_LVPN_FLOOD_MAPPED);
        // The VNI gets VLAN 10: the map binds the held container with ADD.
        ASSERT_TRUE(hal_brx::backend_slot<slot::logical_network_bridge_update>(handle_)(handle_, [] {
            static hal_logical_network n = ln(300, "10.0.0.1", 10);
            return &n;
        }()));
        EXPECT_EQ((std::vector<unsigned long long>{KQ_ACCESS_CMD_ADD}), flood_cmds());
        EXPECT_EQ(container_of(300), bound(10));
        // Down and up again: the map is removed (DELETE), the container
        // stays held and is bound again.
        hal_logical_network down = ln(300, "10.0.0.1", 10);
        down.oper = 0;
        ASSERT_TRUE(ln_state(down));
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, flood_cmds().back());
        EXPECT_NE(0u, container_of(300));
        down.oper = 1;
        ASSERT_TRUE(ln_state(down));
        EXPECT_EQ(KQ_ACCESS_CMD_ADD, flood_cmds().back());
        EXPECT_EQ(container_of(300), bound(10));
    });
}

TEST_F(flood, BatchedAdditionsWaitForOnePush)
{
    isolated([&] {
        hal_tunnel a = remote(100, "10.0.1.1"), b = remote(100, "10.0.1.2");
        batch_on_vlan10(a, b);
        EXPECT_TRUE(lvpn(100)->flags & HAL_BRX_LVPN_FLOOD_PENDING);
        EXPECT_EQ(0u, container_of(100));
        EXPECT_EQ(0u, n_calls("kq_api_fdb_flood_set"));

        EXPECT_EQ(1, push(HAL_LN_TYPE_VXLAN, 100));
        EXPECT_EQ((std::vector<unsigned long long>{KQ_ACCESS_CMD_ADD}), flood_cmds());
        EXPECT_EQ(2u, hal_brx_vpn_nh_list_count(lvpn(100)->flood_container->nh_list));
        EXPECT_FALSE(lvpn(100)->flags & HAL_BRX_LVPN_FLOOD_PENDING);
        EXPECT_EQ(1, push(HAL_LN_TYPE_VXLAN, 100));
        EXPECT_EQ(1u, n_calls("kq_api_fdb_flood_set"));

        // A batch of removals only marks the VNI as well: the chip floods to
        // the removed VTEP until the push takes it out.
        ASSERT_TRUE(unset(b, 0));
        EXPECT_TRUE(lvpn(100)->flags & HAL_BRX_LVPN_FLOOD_PENDING);
        EXPECT_EQ(2, flooded_to(10));
        EXPECT_EQ(1, push(HAL_LN_TYPE_VXLAN, 100));
        EXPECT_EQ((std::vector<unsigned long long>{KQ_ACCESS_CMD_ADD, KQ_ACCESS_CMD_SET}), flood_cmds());
        EXPECT_EQ(1, flooded_to(10));
        EXPECT_FALSE(lvpn(100)->flags & HAL_BRX_LVPN_FLOOD_PENDING);

        // Other types succeed without effect; an unknown VNI fails.
        EXPECT_EQ(1, push(HAL_TUNNEL_TYPE_GRE, 100));
        EXPECT_EQ(0, push(HAL_LN_TYPE_VXLAN, 4242));
        EXPECT_EQ(2u, n_calls("kq_api_fdb_flood_set"));
    });
}

// A batched set of a remote that does not replicate leaves the flood list as
// it was: no push is owed, and slot 157 makes nothing (no call, no
// container).  A replicating remote batched after it is pushed once; a push
// the chip refuses is sent again and leaves what the fault-free push does.
TEST_F(flood, ARemoteThatDoesNotReplicateOwesNoPush)
{
    isolated([&] {
        four_ports();
        handle_ = testsupport::bring_up(1);
        ASSERT_NE(nullptr, handle_);
        ASSERT_EQ(1, bridge_set(kBridge, 3000));
        vlan(10);
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_tunnel plain = remote(100, "10.0.1.1", false), repl = remote(100, "10.0.1.2");
        ASSERT_TRUE(set(plain, 0));
        EXPECT_FALSE(lvpn(100)->flags & HAL_BRX_LVPN_FLOOD_PENDING);
        const size_t mark = kq_sim_call_count();
        EXPECT_EQ(1, push(HAL_LN_TYPE_VXLAN, 100));
        EXPECT_EQ(mark, kq_sim_call_count());
        EXPECT_EQ(nullptr, lvpn(100)->flood_container);

        ASSERT_TRUE(set(repl, 0));
        ASSERT_EQ(1, push(HAL_LN_TYPE_VXLAN, 100));
        const std::vector<std::string> pushed = kq_sim_picture();
        EXPECT_EQ(1, flooded_to(10));
        ASSERT_TRUE(unset(repl, 0));
        ASSERT_EQ(1, push(HAL_LN_TYPE_VXLAN, 100));
        EXPECT_EQ(nullptr, lvpn(100)->flood_container);

        ASSERT_TRUE(set(repl, 0));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mc_container_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, push(HAL_LN_TYPE_VXLAN, 100));
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(1, push(HAL_LN_TYPE_VXLAN, 100));
        EXPECT_EQ(pushed, kq_sim_picture());
    });
}

// A push the chip refused stays owed: the daemon's retry of slot 157
// pushes again, and a batch that empties the list takes the group away.
TEST_F(flood, ARefusedBatchPushIsPushedByTheRetry)
{
    isolated([&] {
        hal_tunnel a = remote(100, "10.0.1.1"), b = remote(100, "10.0.1.2");
        batch_on_vlan10(a, b);
        kq_sim_fault_set("kq_api_fdb_flood_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, push(HAL_LN_TYPE_VXLAN, 100));
        EXPECT_EQ(0u, bound(10));
        EXPECT_EQ(1, push(HAL_LN_TYPE_VXLAN, 100));
        ASSERT_NE(0u, container_of(100));
        EXPECT_EQ(container_of(100), bound(10));
        EXPECT_EQ(2, flooded_to(10));

        ASSERT_TRUE(unset(a, 0));
        ASSERT_TRUE(unset(b, 0));
        const uint32_t group = container_of(100);
        kq_sim_fault_set("kq_api_fdb_flood_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, push(HAL_LN_TYPE_VXLAN, 100));
        EXPECT_EQ(group, bound(10));
        EXPECT_EQ(1, push(HAL_LN_TYPE_VXLAN, 100));
        EXPECT_EQ(0u, container_of(100));
        EXPECT_EQ(0u, kq_sim_object_count("fdb_flood"));
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
    });
}

TEST_F(flood, ARemoteReachedOnlyThroughTheCpuStaysOutOfTheFloodList)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_tunnel good = remote(100, "10.0.1.1"), cpu = remote(100, "10.0.1.2", true, true);
        ASSERT_TRUE(set(good));
        ASSERT_TRUE(set(cpu));
        ASSERT_TRUE(flood_set(cpu));
        EXPECT_NE(nullptr, entry(100, "10.0.1.2"));
        EXPECT_EQ(1u, template_count(100));
        EXPECT_EQ(1u, hal_brx_vpn_nh_list_count(lvpn(100)->flood_container->nh_list));
    });
}

TEST_F(flood, ReplicationFlagAndLocalAddressDecideWhatAnUnsetTouches)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_tunnel a = remote(100, "10.0.1.1");
        ASSERT_TRUE(set(a));
        ASSERT_EQ(1u, template_count(100));

        // The remote stops replicating: out of the flood list, entry and
        // user kept with the flag clear.
        hal_tunnel unicast = remote(100, "10.0.1.1", false);
        unicast.repl_tunnel_id = 7;
        ASSERT_TRUE(set(unicast));
        EXPECT_EQ(0u, template_count(100));
        ASSERT_NE(nullptr, user(100, "10.0.1.1"));
        EXPECT_FALSE(user(100, "10.0.1.1")->flags & HAL_BRX_VPN_NH_USER_REPL_NODE);
        EXPECT_EQ(0u, unicast.repl_tunnel_id);

        // Slot 166 for a remote that is no replication node is refused.
        kestd_log_clear();
        EXPECT_FALSE(flood_set(unicast));
        EXPECT_TRUE(logged_containing("not a replication node"));
        // Slot 166 with the flag makes it replicate again; 168 stops it and
        // answers 1.
        ASSERT_TRUE(flood_set(a));
        EXPECT_EQ(1u, template_count(100));
        EXPECT_EQ(1, flood_unset(a));
        EXPECT_EQ(0u, template_count(100));
        ASSERT_TRUE(flood_set(a));

        // An unset carrying another local address changes nothing.
        _min_log_level = 4;
        kestd_log_clear();
        hal_tunnel other = remote(100, "10.0.1.1", true, false, "10.0.0.7");
        ASSERT_TRUE(unset(other));
        EXPECT_TRUE(logged_containing("tunnel local-ip is NOT matching with nh-user-entry!"));
        EXPECT_NE(nullptr, user(100, "10.0.1.1"));
        EXPECT_EQ(1u, template_count(100));
        ASSERT_TRUE(unset(a));
        EXPECT_EQ(0, hash_table_count(nve()->nexthop_ht));
    });
}

TEST_F(flood, AFloodUnsetOnAnEntryWithoutUserCreatesAUserThatDoesNotReplicate)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        ASSERT_TRUE(ln_set(ln(200, "10.0.0.1", 20)));
        hal_tunnel a100 = remote(100, "10.0.1.1"), a200 = remote(200, "10.0.1.1");
        ASSERT_TRUE(set(a100));
        EXPECT_EQ(nullptr, user(200, "10.0.1.1"));
        EXPECT_EQ(1, flood_unset(a200));
        ASSERT_NE(nullptr, user(200, "10.0.1.1"));
        EXPECT_FALSE(user(200, "10.0.1.1")->flags & HAL_BRX_VPN_NH_USER_REPL_NODE);
    });
}

TEST_F(flood, RemovingAVniWritesItsFloodListOnce)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        ASSERT_TRUE(ln_set(ln(200, "10.0.0.1", 20)));
        for (const char *rip : {"10.0.1.1", "10.0.1.2", "10.0.1.3"}) {
            hal_tunnel t = remote(100, rip);
            ASSERT_TRUE(set(t));
        }
        // VNI 200 shares the first remote, so its entry outlives the walk.
        hal_tunnel keep = remote(200, "10.0.1.1");
        ASSERT_TRUE(set(keep));
        const uint32_t fid = vfid(10);
        const uint32_t container = container_of(100);
        const size_t mark = kq_sim_call_count();
        ASSERT_TRUE(ln_unset(ln(100, "10.0.0.1", 10)));
        // The walk removes three next hops but hands the list to the
        // hardware only with the last: no intermediate container is made,
        // the flood group is deleted once and its container destroyed.
        size_t flood_writes = 0, creates = 0, destroys = 0;
        for (const auto &c : calls(mark)) {
            const std::string_view f = c.func;
            if (f == "kq_api_fdb_flood_set" && call_arg_num(c, "fid") == fid)
                ++flood_writes;
            if (f == "kq_api_mc_container_set" && call_arg_num(c, "cmd") == KQ_ACCESS_CMD_CREATE)
                ++creates;
            if (f == "kq_api_mc_container_set" && call_arg_num(c, "cmd") == KQ_ACCESS_CMD_DESTROY &&
                call_arg_num(c, "id") == container)
                ++destroys;
        }
        EXPECT_EQ(1u, flood_writes);
        EXPECT_EQ(0u, creates);
        EXPECT_EQ(1u, destroys);
        EXPECT_EQ(1, hash_table_count(nve()->nexthop_ht));
    });
}

// A VNI going down while the chip refuses to unbind its flood group keeps
// the group and its map, as the chip does, and answers the failure; the
// retry (slot 152 or the state update, slot 155) takes both down, the VNI
// comes up bound again and its teardown leaves the chip empty.
TEST_F(flood, AVniGoingDownKeepsAFloodGroupTheChipWouldNotUnbind)
{
    for (const bool state_update : {false, true}) {
        SCOPED_TRACE(state_update ? "slot 155" : "slot 152");
        const auto send = [&](hal_logical_network n) { return state_update ? ln_state(n) : ln_set(n); };
        isolated([&] {
            hal_logical_network n = ln(100, "10.0.0.1", 10);
            hal_tunnel a = remote(100, "10.0.1.1");
            bound_on_vlan10(n, a);
            const uint32_t group = container_of(100);
            ASSERT_EQ(group, bound(10));

            n.oper = 0;
            kq_sim_fault_set("kq_api_fdb_flood_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
            EXPECT_FALSE(send(n));
            EXPECT_TRUE(lvpn(100)->flags & HAL_BRX_LVPN_FLOOD_MAPPED);
            EXPECT_EQ(10u, lvpn(100)->oper_vid);
            EXPECT_EQ(group, container_of(100));
            EXPECT_EQ(group, bound(10));

            EXPECT_TRUE(send(n));
            EXPECT_FALSE(lvpn(100)->flags & HAL_BRX_LVPN_FLOOD_MAPPED);
            EXPECT_EQ(0u, kq_sim_object_count("fdb_flood"));
            EXPECT_EQ(0u, kq_sim_object_count("tunnel_map"));
            EXPECT_EQ(group, container_of(100));

            n.oper = 1;
            kq_sim_calls_clear();
            EXPECT_TRUE(send(n));
            EXPECT_EQ((std::vector<unsigned long long>{KQ_ACCESS_CMD_ADD}), flood_cmds());
            EXPECT_EQ(group, bound(10));

            EXPECT_TRUE(unset(a));
            EXPECT_TRUE(ln_unset(n));
            EXPECT_EQ(0u, kq_sim_object_count("fdb_flood"));
            EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
        });
    }
}

// A map asked for while the VNI is down and still holds the map the chip
// kept (its flood group's unbind refused) takes that map down first, and
// answers failure while the chip still refuses.
TEST_F(flood, AMapOfADownVniTakesDownWhatTheChipKept)
{
    isolated([&] {
        hal_logical_network n = ln(100, "10.0.0.1", 10);
        hal_tunnel a = remote(100, "10.0.1.1");
        bound_on_vlan10(n, a);
        n.oper = 0;
        kq_sim_fault_set("kq_api_fdb_flood_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        ASSERT_FALSE(ln_state(n));
        kq_sim_fault_set("kq_api_fdb_flood_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, hal_brx_vpn_map_set(handle_, lvpn(100), kBridge, 10));
        EXPECT_EQ(container_of(100), bound(10));
        EXPECT_EQ(1u, kq_sim_object_count("tunnel_map"));
        EXPECT_EQ(1, hal_brx_vpn_map_set(handle_, lvpn(100), kBridge, 10));
        EXPECT_EQ(0u, kq_sim_object_count("fdb_flood"));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel_map"));
        EXPECT_EQ(0u, lvpn(100)->oper_vid);
        EXPECT_EQ(10u, lvpn(100)->admin_vid);
    });
}

TEST_F(flood, AFailedBindingKeepsThePreviousContainer)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_tunnel a = remote(100, "10.0.1.1"), b = remote(100, "10.0.1.2");
        ASSERT_TRUE(set(a));
        const uint32_t first = container_of(100);
        kq_sim_fault_set("kq_api_fdb_flood_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        kestd_log_clear();
        EXPECT_FALSE(set(b));
        EXPECT_TRUE(logged_containing("ERR SET group_id"));
        EXPECT_EQ(first, container_of(100));
        EXPECT_EQ(first, bound(10));
        EXPECT_EQ(2u, template_count(100));
        // The list was kept: the next push binds it.
        EXPECT_TRUE(hal_brx_logical_vpn_flood_group_update(handle_, lvpn(100)));
        EXPECT_NE(first, container_of(100));
        EXPECT_EQ(container_of(100), bound(10));
    });
}

TEST_F(flood, ASourceMoveRefusedForTheLastVniCleansItsNextHopsWithoutStopping)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_tunnel a = remote(100, "10.0.1.1"), b = remote(100, "10.0.1.2");
        ASSERT_TRUE(set(a));
        ASSERT_TRUE(set(b));
        kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(ln_localip(ln(100, "10.0.0.5", 10)));
        ASSERT_EQ(nullptr, lvpn(100)->tunnel);
        EXPECT_EQ(0u, container_of(100));
        EXPECT_EQ(0u, kq_sim_object_count("fdb_flood"));
        // Without the NVE tunnel the VNI's next-hop and flood sets fail and
        // its unsets change nothing.
        const size_t mark = kq_sim_call_count();
        EXPECT_EQ(0u, hal_brx_vpn_tunnel_nexthop_set(handle_, lvpn(100), &a, 1));
        EXPECT_FALSE(flood_set(a));
        EXPECT_EQ(1, flood_unset(a));
        hal_brx_vpn_tunnel_nexthop_unset(handle_, lvpn(100), &a, 1);
        EXPECT_EQ(mark, kq_sim_call_count());
        ASSERT_TRUE(ln_unset(ln(100, "10.0.0.5", 10)));
    });
}

// Slot 162 hands the daemon its logical networks back with one tunnel per
// remote VTEP (the replicating ones also in the replication table).
TEST_F(flood, ListingGivesEachRemoteVtepBackAsATunnel)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_tunnel repl = remote(100, "10.0.1.1"), plain = remote(100, "10.0.1.2", false);
        repl.ttl = 32;
        ASSERT_TRUE(set(repl));
        ASSERT_TRUE(set(plain));
        hash_table_t *tunnels = hash_table_alloc(64);
        hash_table_t *repl_tunnels = hash_table_alloc(64);
        hash_table_t *networks =
            hal_brx::backend_slot<slot::logical_network_get_all>(handle_)(handle_, tunnels, repl_tunnels);
        ASSERT_NE(nullptr, networks);
        EXPECT_EQ(1, hash_table_count(networks));
        ASSERT_EQ(2, hash_table_count(tunnels));
        ASSERT_EQ(1, hash_table_count(repl_tunnels));
        for (const hal_tunnel *sent : {&repl, &plain}) {
            SCOPED_TRACE(sent->key.remote_ip);
            void *v = nullptr;
            ASSERT_TRUE(hash_table_find(tunnels, &sent->key, sizeof sent->key, &v));
            const auto *t = static_cast<const hal_tunnel *>(v);
            EXPECT_EQ(HAL_IF_TYPE_TUNNEL, t->key.type);
            EXPECT_EQ(100u, t->key.key);
            EXPECT_EQ(sent->key.local_ip, t->key.local_ip);
            EXPECT_EQ(sent->is_repl_node, t->is_repl_node);
            EXPECT_EQ(sent->ttl, t->ttl);
            EXPECT_EQ(9000u, t->mtu);
            EXPECT_EQ(1u, t->learn_en);
            EXPECT_EQ(sent->is_repl_node ? 1 : 0,
                      hash_table_find(repl_tunnels, &sent->key, sizeof sent->key, nullptr) ? 1 : 0);
        }
        hash_table_foreach(tunnels, [](void *v, void *) { std::free(v); return HASH_TABLE_WALK_REMOVE; }, nullptr);
        hash_table_foreach(networks, [](void *v, void *) { std::free(v); return HASH_TABLE_WALK_REMOVE; }, nullptr);
        hash_table_free(tunnels);
        hash_table_free(repl_tunnels);
        hash_table_free(networks);
    });
}

// VNIs with different remotes share the NVE tunnel's next hops: each VNI
// lists only the remotes it set, in either decapsulation mode.
TEST_F(flood, ListingGivesEachVniOnlyItsOwnRemotes)
{
    for (const char *relaxed : {"1", "0"}) {
        SCOPED_TRACE(relaxed);
        isolated([&] {
            up_with_bridge();
            ASSERT_EQ(0, zof_write("/config/hal/brx/relaxed_nve_decap_mode", relaxed));
            ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
            ASSERT_TRUE(ln_set(ln(200, "10.0.0.1", 20)));
            hal_tunnel a = remote(100, "10.0.1.1"), b = remote(200, "10.0.2.2");
            ASSERT_TRUE(set(a));
            ASSERT_TRUE(set(b));
            hash_table_t *tunnels = hash_table_alloc(64);
            hash_table_t *networks =
                hal_brx::backend_slot<slot::logical_network_get_all>(handle_)(handle_, tunnels, nullptr);
            ASSERT_NE(nullptr, networks);
            EXPECT_EQ(2, hash_table_count(networks));
            EXPECT_EQ(2, hash_table_count(tunnels));
            for (const hal_tunnel *sent : {&a, &b})
                EXPECT_TRUE(hash_table_find(tunnels, &sent->key, sizeof sent->key, nullptr)) << sent->key.key;
            for (auto *ht : {tunnels, networks}) {
                hash_table_foreach(ht, [](void *v, void *) { std::free(v); return HASH_TABLE_WALK_REMOVE; }, nullptr);
                hash_table_free(ht);
            }
        });
    }
}

// A source-IP move the chip refuses takes the last VNI off the NVE tunnel:
// with the VNI's decapsulation users released the tunnel really goes, the
// daemon's later unsets find nothing left, and a new VNI on the same local
// address gets a rule that names the new tunnel.
TEST_F(flood, ARefusedSourceMoveLeavesNoTunnelOrRuleBehind)
{
    for (const char *relaxed : {"1", "0"}) {
        SCOPED_TRACE(std::string("relaxed decapsulation ") + relaxed);
        isolated([&] {
            up_with_bridge();
            ASSERT_EQ(0, zof_write("/config/hal/brx/relaxed_nve_decap_mode", relaxed));
            ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
            hal_tunnel a = remote(100, "10.0.1.1"), b = remote(100, "10.0.1.2", false);
            ASSERT_TRUE(set(a));
            ASSERT_TRUE(set(b));
            const uint32_t old_id = nve()->tunnel_id;
            ASSERT_NE(0u, kq_sim_object_count("tunnel_decap"));
            kq_sim_fault_set("kq_api_tunnel_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            EXPECT_FALSE(ln_localip(ln(100, "10.0.0.7", 10)));
            EXPECT_FALSE(logged_containing("deletion failed"));
            EXPECT_TRUE(unset(a));
            EXPECT_TRUE(unset(b));
            EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
            EXPECT_EQ(0u, kq_sim_object_count("tunnel_decap"));
            EXPECT_EQ(0, hash_table_count(hal_brx_vpn_module_data_get(handle_)->decap_ht));

            second_vni_decapsulates_into_a_live_tunnel(old_id);
            ASSERT_TRUE(ln_unset(ln(100, "10.0.0.7", 10)));
            EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
            EXPECT_EQ(0u, kq_sim_object_count("tunnel_decap"));
            EXPECT_FALSE(logged_containing("ERR vxlan tunnel_id"));
        });
    }
}

// The daemon unsets a VNI (slot 153) whose remote VTEPs it never unset
// (slot 160): the VNI leaves the NVE tunnel with its decapsulation users, so
// the chip keeps neither the tunnel nor a rule, and a new VNI on the same
// local address gets a rule that names its own, live tunnel.
TEST_F(flood, AVniUnsetWithItsRemotesStillSetLeavesNoTunnelOrRuleBehind)
{
    const struct {
        const char *relaxed;  // /config/hal/brx/relaxed_nve_decap_mode
        uint32_t rules;       // decapsulation rules of the VNI's two remotes
    } modes[] = {
        {"1", 1},  // one rule by local address, shared by both remotes
        {"0", 2},  // one rule per (local, remote) pair
    };
    for (const auto &m : modes) {
        SCOPED_TRACE(std::string("relaxed decapsulation ") + m.relaxed);
        isolated([&] {
            up_with_bridge();
            ASSERT_EQ(0, zof_write("/config/hal/brx/relaxed_nve_decap_mode", m.relaxed));
            ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
            hal_tunnel a = remote(100, "10.0.1.1"), b = remote(100, "10.0.1.2", false);
            ASSERT_TRUE(set(a));
            ASSERT_TRUE(set(b));
            const uint32_t old_id = nve()->tunnel_id;
            ASSERT_EQ(1u, kq_sim_object_count("tunnel"));
            ASSERT_EQ(m.rules, kq_sim_object_count("tunnel_decap"));
            const size_t errs = log_count("ERR");
            ASSERT_TRUE(ln_unset(ln(100, "10.0.0.1", 10)));
            EXPECT_EQ(errs, log_count("ERR"));
            EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
            EXPECT_EQ(0u, kq_sim_object_count("tunnel_decap"));
            EXPECT_EQ(0, hash_table_count(hal_brx_vpn_module_data_get(handle_)->decap_ht));

            second_vni_decapsulates_into_a_live_tunnel(old_id);
            EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
            EXPECT_EQ(0u, kq_sim_object_count("tunnel_decap"));
            EXPECT_EQ(errs, log_count("ERR"));
        });
    }
}

// An underlay multicast group as a VNI's tunnel: no source-IP edit and no
// decapsulation rule, the group in the VNI's flood list and the underlay
// tunnel table, and all of it gone with the unset.
TEST_F(flood, AnUnderlayMulticastTunnelIsProgrammedAndReleased)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_tunnel g = tunnel(100, "10.0.0.1", "239.0.0.10");
        g.ul_mcast = 1;
        g.is_repl_node = 1;
        hash_table_t *ul = hal_brx_l3mc_module_data_get(handle_)->ul_mcast_tid_ht;
        ASSERT_NE(nullptr, ul);
        kq_sim_calls_clear();
        ASSERT_TRUE(set(g));
        EXPECT_EQ(0u, n_calls("kq_api_tunnel_decap_rules_set"));
        EXPECT_EQ(0u, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_EDIT));
        EXPECT_EQ(nve()->tunnel_id, g.hal_id);
        const uint32_t id = container_of(100);
        ASSERT_NE(0u, id);
        EXPECT_EQ(id, bound(10));
        kq_mc_next_hop_t nh[4];
        ASSERT_EQ(1, kq_sim_mc_container_next_hops(id, nh, 4));
        EXPECT_EQ(KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP, nh[0].type);
        EXPECT_EQ(0xef00000au, nh[0].data.tunnel_encap_ip.underlay_dip.addr.ipv4.s_addr);
        EXPECT_EQ(nve()->tunnel_id, nh[0].data.tunnel_encap_ip.tunnel_id);
        ASSERT_EQ(1, hash_table_count(ul));
        const hal_brx_l3mc_ul_mcast_tid_entry *e = nullptr;
        hash_table_foreach(
            ul,
            [](void *v, void *arg) {
                *static_cast<const hal_brx_l3mc_ul_mcast_tid_entry **>(arg) =
                    static_cast<hal_brx_l3mc_ul_mcast_tid_entry *>(v);
                return HASH_TABLE_WALK_CONTINUE;
            },
            &e);
        EXPECT_EQ(nve()->tunnel_id, e->tunnel_id);
        EXPECT_EQ(g.key.remote_ip, e->key[3]);

        ASSERT_TRUE(unset(g));
        EXPECT_EQ(0, hash_table_count(ul));
        EXPECT_EQ(0, hash_table_count(nve()->nexthop_ht));
        EXPECT_EQ(0u, container_of(100));
        EXPECT_EQ(0u, kq_sim_object_count("fdb_flood"));
        ASSERT_TRUE(ln_unset(ln(100, "10.0.0.1", 10)));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
        EXPECT_FALSE(logged_containing("ERR "));
    });
}

// A bound flood group whose VLAN lost its forwarding domain is unbound
// without asking the SDK to delete a binding at vFID 0xffff, as the bind
// refuses that vFID; the group counts as unbound afterwards.
TEST_F(flood, TheUnbindRefusesAVlanWithoutForwardingDomain)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_tunnel a = remote(100, "10.0.1.1");
        ASSERT_TRUE(set(a));
        ASSERT_NE(0u, bound(10));
        ASSERT_NE(0, lvpn(100)->flags & HAL_BRX_LVPN_FLOOD_MAPPED);
        // The VLAN's vFID is gone behind the VNI's back.
        hal_brx_bridge_vlan_vfid_delete(handle_, kBridge, 10);
        ASSERT_EQ(HAL_BRX_VID_VFID_NONE, vfid(10));
        const size_t floods = n_calls("kq_api_fdb_flood_set");
        kestd_log_clear();
        hal_brx_vpn_map_unset(handle_, lvpn(100), 10);
        EXPECT_EQ(floods, n_calls("kq_api_fdb_flood_set"));
        EXPECT_TRUE(logged("ERR vfid not available for vlan 10"));
        EXPECT_EQ(0, lvpn(100)->flags & HAL_BRX_LVPN_FLOOD_MAPPED);
    });
}

} // namespace
} // namespace vxlan
