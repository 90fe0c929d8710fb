// VNI maps (down VNIs, takeovers, refusals, counters) and the shared
// decapsulation rules in relaxed and strict mode.
#include <kq_sim_fdb.h>
#include <kq_sim_objects.h>

#include "backend/brx/l2/hal_brx_l2_fdb.h"

#include "tests/vxlan/vxlan_fixture.h"

namespace vxlan {
namespace {

class maps : public vxlan_switch {};

TEST_F(maps, DownVniWaitsTakeoverAndRefusals)
{
    isolated([&] {
        up_with_bridge();
        hal_logical_network down = ln(100);
        down.oper = 0;
        ASSERT_TRUE(ln_set(down));
        hal_brx_logical_vpn *v100 = lvpn(100);
        EXPECT_EQ(1, hal_brx_vpn_map_set(handle_, v100, kBridge, 10));
        EXPECT_EQ(10u, v100->admin_vid);
        EXPECT_EQ(0u, v100->oper_vid);
        EXPECT_EQ(0u, n_calls("kq_api_tunnel_map_set"));
        // Going up maps the VLAN asked for.
        ASSERT_TRUE(ln_state(ln(100)));
        EXPECT_EQ(10u, v100->oper_vid);
        EXPECT_EQ(1, kq_sim_object_exists("tunnel_map", uint64_t{nve()->tunnel_id} << 32 | 100));
        // Another VLAN while mapped: nothing changes.
        EXPECT_EQ(1, hal_brx_vpn_map_set(handle_, v100, kBridge, 20));
        EXPECT_EQ(10u, v100->oper_vid);
        EXPECT_EQ(1u, n_calls("kq_api_tunnel_map_set"));
        // VNI 200 takes VLAN 10 over.
        ASSERT_TRUE(ln_set(ln(200)));
        hal_brx_logical_vpn *v200 = lvpn(200);
        EXPECT_EQ(1, hal_brx_vpn_map_set(handle_, v200, kBridge, 10));
        EXPECT_EQ(0u, v100->admin_vid);
        EXPECT_EQ(0u, v100->oper_vid);
        EXPECT_EQ(10u, v200->oper_vid);
        uint16_t fid = 0;
        EXPECT_TRUE(kq_sim_object_get("tunnel_map", uint64_t{nve()->tunnel_id} << 32 | 200, fid));
        EXPECT_EQ(vfid(10), fid);
        EXPECT_EQ(0, kq_sim_object_exists("tunnel_map", uint64_t{nve()->tunnel_id} << 32 | 100));
        // Going down unmaps but keeps the VLAN asked for.
        hal_logical_network d200 = ln(200);
        d200.oper = 0;
        ASSERT_TRUE(ln_state(d200));
        EXPECT_EQ(10u, v200->admin_vid);
        EXPECT_EQ(0u, v200->oper_vid);
        EXPECT_EQ(0u, kq_sim_object_count("tunnel_map"));
        // A NULL VPN or a bad VLAN answers 1 with an error.
        EXPECT_EQ(1, hal_brx_vpn_map_set(handle_, nullptr, kBridge, 10));
        EXPECT_EQ(1, hal_brx_vpn_map_set(handle_, v100, kBridge, 4096));
        EXPECT_TRUE(logged("ERR invalid VPN or vlan 4096"));
    });
}

// A state update taking the VNI down while the chip refuses to delete its
// map answers failure; its retry destroys the kept map, and the VNI maps
// its VLAN again when it comes up.
TEST_F(maps, AStateUpdateLeavingAMapAnswersFailure)
{
    isolated([&] {
        up_with_bridge();
        hal_logical_network n = ln(100, "10.0.0.1", 10);
        ASSERT_TRUE(ln_set(n));
        ASSERT_EQ(1u, kq_sim_object_count("tunnel_map"));
        n.oper = 0;
        kq_sim_fault_set("kq_api_tunnel_map_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(ln_state(n));
        EXPECT_EQ(1u, kq_sim_object_count("tunnel_map"));
        EXPECT_TRUE(ln_state(n));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel_map"));
        n.oper = 1;
        EXPECT_TRUE(ln_state(n));
        EXPECT_EQ(1u, kq_sim_object_count("tunnel_map"));
        EXPECT_EQ(10u, lvpn(100)->oper_vid);
    });
}

TEST_F(maps, SdkRefusalsAndMissingForwardingDomain)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100)));
        hal_brx_logical_vpn *v = lvpn(100);
        const size_t errs = log_count("ERR");
        kq_sim_fault_set("kq_api_tunnel_map_set", KQ_STATUS_ENTRY_ALREADY_EXISTS, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(1, hal_brx_vpn_map_set(handle_, v, kBridge, 1));
        EXPECT_EQ(0u, v->oper_vid);
        EXPECT_EQ(errs, log_count("ERR"));
        hal_brx_vpn_map_unset(handle_, v, 1);
        kq_sim_fault_set("kq_api_tunnel_map_set", KQ_STATUS_ENTRY_ALREADY_EXISTS, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(0, hal_brx_vpn_map_set(handle_, v, kBridge, 20));
        EXPECT_TRUE(logged("ERR failed: " + std::string(kq_status_str(KQ_STATUS_ENTRY_ALREADY_EXISTS))));
        hal_brx_vpn_map_unset(handle_, v, 20);
        // A VLAN without forwarding domain (0xffff) is refused like one out of range.
        const size_t before = n_calls("kq_api_tunnel_map_set");
        EXPECT_EQ(0, hal_brx_vpn_map_set(handle_, v, kBridge, 30));
        EXPECT_TRUE(logged("ERR vfid not available for vlan 30"));
        EXPECT_EQ(before, n_calls("kq_api_tunnel_map_set"));
        EXPECT_EQ(0u, hash_table_count(nve()->map_ht));
    });
}

TEST_F(maps, VniStatisticsBindThreeCountersThatGoWithTheTunnel)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100)));
        hal_brx_logical_vpn *v = lvpn(100);
        v->flags |= HAL_BRX_LVPN_VNI_STATS;
        ASSERT_EQ(1, hal_brx_vpn_map_set(handle_, v, kBridge, 10));
        EXPECT_EQ((std::vector<unsigned long long>{0, 1, 2}),
                  nums("kq_api_bridge_tunnel_counter_bind_set", "kind"));
        EXPECT_EQ(3u, kq_sim_object_count("bridge_tunnel_counter"));
        // The last VNI leaves with its map still in place and without its
        // statistics flag: the tunnel still frees the map's counters first.
        v->flags &= static_cast<uint8_t>(~HAL_BRX_LVPN_VNI_STATS);
        hal_brx_logical_vpn_unset(handle_, v);
        EXPECT_EQ(0u, kq_sim_object_count("bridge_tunnel_counter"));
        EXPECT_EQ(3u, with("kq_api_bridge_tunnel_counter_bind_set", "cmd", KQ_ACCESS_CMD_UNBIND));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        EXPECT_FALSE(logged_containing("deletion failed"));
    });
}

class decap : public vxlan_switch {};

TEST_F(decap, RelaxedRuleIsSharedByEveryVniAndRemote)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100)));
        ASSERT_TRUE(ln_set(ln(200)));
        std::vector<hal_tunnel> remotes;
        for (uint32_t vni : {100u, 200u})
            for (const char *r : {"10.0.0.8", "10.0.0.9"})
                remotes.push_back(tunnel(vni, "10.0.0.1", r));
        for (hal_tunnel &t : remotes)
            ASSERT_TRUE(tun_set(t));
        const auto creates = calls_of("kq_api_tunnel_decap_rules_set");
        ASSERT_EQ(1u, creates.size());
        EXPECT_EQ(0u, call_arg_num(creates[0], "fields"));
        EXPECT_EQ(0u, call_arg_num(creates[0], "sip_ver"));
        EXPECT_EQ(0x0a000001u, call_arg_num(creates[0], "dip"));
        const unsigned long long counter = *call_arg_num(creates[0], "counter");
        EXPECT_NE(0u, counter);
        EXPECT_EQ(1u, kq_sim_object_users("flow_counter", counter));
        auto *rule = static_cast<hal_brx_vpn_decap_entry *>(nullptr);
        hash_table_foreach(
            hal_brx_vpn_module_data_get(handle_)->decap_ht,
            [](void *v, void *arg) {
                *static_cast<hal_brx_vpn_decap_entry **>(arg) = static_cast<hal_brx_vpn_decap_entry *>(v);
                return 0;
            },
            &rule);
        ASSERT_NE(nullptr, rule);
        EXPECT_EQ(4, hash_table_count(rule->ln_key_ht));
        ASSERT_TRUE(tun_set(remotes[0]));  // again: no new user
        EXPECT_EQ(4, hash_table_count(rule->ln_key_ht));
        for (size_t i = 0; i + 1 < remotes.size(); ++i)
            ASSERT_TRUE(tun_unset(remotes[i]));
        EXPECT_EQ(0u, with("kq_api_tunnel_decap_rules_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        ASSERT_TRUE(tun_unset(remotes.back()));
        EXPECT_EQ(1u, with("kq_api_tunnel_decap_rules_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(0, kq_sim_object_exists("flow_counter", counter));
    });
}

TEST_F(decap, StrictRulesCarryTheRemoteAndFailedCreateLeavesNothing)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_EQ(0, zof_write("/config/hal/brx/relaxed_nve_decap_mode", "0"));
        ASSERT_TRUE(ln_set(ln(100)));
        hal_tunnel any = tunnel(100, "10.0.0.1", "0.0.0.0");
        hal_tunnel x = tunnel(100, "10.0.0.1", "10.0.0.9");
        ASSERT_TRUE(tun_set(any));
        ASSERT_TRUE(tun_set(x));
        const auto creates = calls_of("kq_api_tunnel_decap_rules_set");
        ASSERT_EQ(2u, creates.size());
        EXPECT_EQ(0u, call_arg_num(creates[0], "fields"));
        EXPECT_EQ(1u, call_arg_num(creates[0], "sip_ver"));
        EXPECT_EQ(0u, call_arg_num(creates[0], "sip"));
        EXPECT_EQ(1u, call_arg_num(creates[1], "fields"));
        EXPECT_EQ(0x0a000009u, call_arg_num(creates[1], "sip"));

        // A refused create: 0, no TTL, the counter given back.
        const size_t ttl_before = n_calls("kq_api_tunnel_ttl_set");
        const size_t counters_before = n_calls("kq_api_flow_counter_set");
        hal_tunnel y = tunnel(100, "10.0.0.1", "10.0.0.10", 200);
        kq_sim_fault_set("kq_api_tunnel_decap_rules_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_FALSE(tun_set(y));
        EXPECT_EQ(ttl_before, n_calls("kq_api_tunnel_ttl_set"));
        EXPECT_EQ(counters_before + 2, n_calls("kq_api_flow_counter_set"));
        EXPECT_EQ(2u, kq_sim_object_count("tunnel_decap"));
        EXPECT_TRUE(logged("ERR failed: " + std::string(kq_status_str(KQ_STATUS_NO_RESOURCES))));
        ASSERT_TRUE(tun_unset(any));
        ASSERT_TRUE(tun_unset(x));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel_decap"));
    });
}

// The decapsulation mode written between a remote's set and its unset: the
// unset finds the rule made under the old mode, and a set sent again under
// the new one (a rule of each mode) is undone whole by the one unset.
TEST_F(decap, AModeWrittenBetweenSetAndUnsetOrphansNoRule)
{
    for (const char *from : {"1", "0"}) {
        for (const bool set_again : {false, true}) {
            SCOPED_TRACE(std::string("from ") + from + (set_again ? ", set again" : ""));
            isolated([&] {
                up_with_bridge();
                ASSERT_EQ(0, zof_write("/config/hal/brx/relaxed_nve_decap_mode", from));
                ASSERT_TRUE(ln_set(ln(100)));
                hal_tunnel x = tunnel(100, "10.0.0.1", "10.0.0.9");
                ASSERT_TRUE(tun_set(x));
                ASSERT_EQ(0, zof_write("/config/hal/brx/relaxed_nve_decap_mode", *from == '1' ? "0" : "1"));
                if (set_again) {
                    ASSERT_TRUE(tun_set(x));
                    EXPECT_EQ(2u, kq_sim_object_count("tunnel_decap"));
                }
                EXPECT_TRUE(tun_unset(x));
                EXPECT_EQ(0u, kq_sim_object_count("tunnel_decap"));
                EXPECT_EQ(0, hash_table_count(hal_brx_vpn_module_data_get(handle_)->decap_ht));
                EXPECT_EQ(0u, kq_sim_object_count("flow_counter"));
            });
        }
    }
}

// Turning a VNI's learning off while it is up flushes what the NVE port
// learned in the mapped VLAN, once; when the same update takes the VNI down
// only the unmap flushes, and turning it off while down flushes nothing; an
// update that keeps learning on flushes nothing either.
TEST_F(maps, LearningOffFlushesTheMappedVlanOnlyWhileUp)
{
    const struct {
        const char *what;
        bool down_first;  // the VNI goes down (learning on) before the update
        uint8_t oper;     // of the update
        uint8_t learn_en; // of the update
        size_t flushes;   // NVE port flushes of VLAN 10's vFID by that update
    } cases[] = {
        {"up", false, 1, 0, 1},
        {"going down at once", false, 0, 0, 1},
        {"down", true, 0, 0, 0},
        {"learning kept on while up", false, 1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            up_with_bridge();
            ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
            const uint32_t nve_lid = hal_brx_device_nve_port_lid_get(handle_);
            const uint16_t fid = static_cast<uint16_t>(vfid(10));
            // A MAC the NVE port learned in VLAN 10.
            kq_fdb_uc_mac_addr_params_t learned{};
            learned.fid_vid = fid;
            const uint8_t mac[6] = {0x02, 0, 0, 0, 0x10, 0x01};
            std::memcpy(learned.mac_addr, mac, sizeof mac);
            learned.log_port = nve_lid;
            learned.entry_type = KQ_FDB_UC_AGEABLE;
            hal_brx_hw_mac_list list{};
            hal_brx_hw_mac_list_append(&list, &learned);
            ASSERT_EQ(1u, hal_brx_brmac_list_hw_set(handle_, KQ_ACCESS_CMD_ADD, &list));
            hal_brx_hw_mac_list_free(&list);
            if (c.down_first) {
                hal_logical_network down = ln(100, "10.0.0.1", 10);
                down.oper = 0;
                ASSERT_TRUE(ln_state(down));
            }
            auto flushes = [&] {
                size_t n = 0;
                for (const auto &call : calls_of("kq_api_fdb_uc_flush_port_fid_set"))
                    n += call_arg_num(call, "lid") == nve_lid && call_arg_num(call, "fid") == fid;
                return n;
            };
            const size_t before = flushes();
            hal_logical_network off = ln(100, "10.0.0.1", 10);
            off.learn_en = c.learn_en;
            off.oper = c.oper;
            ASSERT_TRUE(ln_state(off));
            EXPECT_EQ(c.flushes, flushes() - before);
            kq_fdb_uc_mac_addr_params_t e{};
            if (c.flushes) {
                EXPECT_NE(0, kq_sim_fdb_entry_get(0, fid, mac, &e)) << "the learned MAC is gone";
            } else if (c.learn_en) {
                EXPECT_EQ(0, kq_sim_fdb_entry_get(0, fid, mac, &e)) << "the learned MAC stays";
            }
        });
    }
}

} // namespace
} // namespace vxlan
