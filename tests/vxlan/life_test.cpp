// A VXLAN logical network's life through the daemon's slots, in the order
// the SDK sees it, and the keys and lookups other subsystems ask.
#include <hal_mroute.h>
#include <hal_route.h>
#include <kq_sim_l2.h>
#include <kq_sim_objects.h>

#include "tests/vxlan/vxlan_fixture.h"

namespace vxlan {
namespace {

// Each test runs its body inside isolated, brings a switch up with a bridge, acts on it and
// compares the result with what the simulated SDK recorded. Actions go in through the set and
// unset helpers, through writes to config nodes, or straight into the backend functions. Results
// come back as recorded calls with their arguments, simulator objects and port state, the daemon's
// own tables and lookups, and log lines. The tests share the fixture's handle_, and a VNI has to
// be set before its lvpn record or the nve record is used. One-shot faults make a single SDK call
// fail, so the same request sent again shows whether the failure left the state fit for a retry.
class life : public vxlan_switch {};

TEST_F(life, TwoVnisThroughSlotsInSdkOrder)
{
    isolated([&] {
        up_with_bridge();
        const uint32_t nve_lid = hal_brx_device_nve_port_lid_get(handle_);
        ASSERT_NE(0u, nve_lid);
        // Taken after bring-up and before the first VNI, so that the order check further down sees
        // the calls of both VNIs and the remote but none from bring-up.
        const size_t mark = kq_sim_call_count();

        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        const auto inits = calls_of("kq_api_tunnel_init_set");
        ASSERT_EQ(1u, inits.size());
        EXPECT_EQ(80u, call_arg_num(inits[0], "w0"));
        EXPECT_EQ(128u, hal_brx_port_parsing_depth_get(handle_));
        const auto creates = calls_of("kq_api_tunnel_set");
        ASSERT_EQ(1u, creates.size());
        const std::map<std::string, unsigned long long> want = {
            {"cmd", KQ_ACCESS_CMD_CREATE}, {"type", 8}, {"dir", 3}, {"vrid", hal_brx_default_vrid(handle_)},
            {"sip_ver", 1}, {"sip", 0x0a000001}, {"log_port", nve_lid}};
        for (const auto &[key, value] : want)
            EXPECT_EQ(value, call_arg_num(creates[0], key)) << key;
        const auto hash = calls_of("kq_api_tunnel_hash_set");
        ASSERT_EQ(1u, hash.size());
        EXPECT_EQ(1u, call_arg_num(hash[0], "field_type"));
        EXPECT_EQ(2u, call_arg_num(hash[0], "cmd"));
        // Counts only the learn mode calls that name the NVE port, so calls for other ports do not
        // disturb the expected one.
        EXPECT_EQ(1u, with("kq_api_fdb_port_learn_mode_set", "lid", nve_lid));
        // The VLAN exists on the bridge: the VNI is mapped to its vFID.
        const auto maps = calls_of("kq_api_tunnel_map_set");
        ASSERT_EQ(1u, maps.size());
        EXPECT_EQ(KQ_ACCESS_CMD_ADD, call_arg_num(maps[0], "cmd"));
        EXPECT_EQ(8u, call_arg_num(maps[0], "type"));
        EXPECT_EQ(vfid(10), call_arg_num(maps[0], "fid"));
        EXPECT_EQ(100u, call_arg_num(maps[0], "vni"));
        EXPECT_EQ(0u, call_arg_num(maps[0], "dir"));
        // Kept in a local because the nve record is gone after the last unset, while the id is
        // still compared at the end of the test.
        const uint32_t tid = nve()->tunnel_id;
        EXPECT_EQ(tid, hal_brx_nve_tunnel_id);
        EXPECT_EQ(1u, hal_brx_logical_vpn_oper_up_get(handle_, lvpn(100)));

        // Another local address joins the tunnel without moving it.
        ASSERT_TRUE(ln_set(ln(200, "10.0.0.2")));
        EXPECT_EQ(1u, n_calls("kq_api_tunnel_set"));
        EXPECT_EQ(1u, n_calls("kq_api_tunnel_init_set"));
        // The two tables count differently: both VNIs are users of the tunnel, but the source
        // address table stays at one entry after the conflicting 10.0.0.2.
        EXPECT_EQ(2, hash_table_count(nve()->ln_user_ht));
        EXPECT_EQ(1, hash_table_count(nve()->underlay_sip_user_ht));
        EXPECT_TRUE(logged_containing("new local_ip 10.0.0.2 conflicts with existing tunnel sip 10.0.0.1"));

        // A remote VTEP with a higher TTL: the rule, then the TTL.
        hal_tunnel remote = tunnel(100, "10.0.0.1", "10.0.0.9", 128);
        ASSERT_TRUE(tun_set(remote));
        // The set writes the tunnel's id back into the caller's structure, and a remote gets the
        // id of the tunnel the first VNI made, not a new one.
        EXPECT_EQ(tid, remote.hal_id);
        std::vector<std::string> order;
        // The scan starts at the mark, so a TTL call made before the rule is listed too. The
        // expected order is therefore TTL, rule, TTL, and the last value must be the remote's 128.
        for (const auto &c : calls(mark))
            if (std::string_view(c.func).find("kq_api_tunnel_decap") == 0 ||
                std::string_view(c.func) == "kq_api_tunnel_ttl_set")
                order.emplace_back(c.func);
        EXPECT_EQ((std::vector<std::string>{"kq_api_tunnel_ttl_set", "kq_api_tunnel_decap_rules_set",
                                            "kq_api_tunnel_ttl_set"}),
                  order);
        EXPECT_EQ(128u, nums("kq_api_tunnel_ttl_set", "ttl").back());

        // Unset both: the map goes, the last VNI destroys the tunnel and
        // the module; the id stays known.
        ASSERT_TRUE(tun_unset(remote));
        // The rule has to go with its only remote, while both VNIs still hold the tunnel.
        EXPECT_EQ(0u, kq_sim_object_count("tunnel_decap"));
        ASSERT_TRUE(ln_unset(ln(100, "10.0.0.1", 10)));
        // One delete is expected because only VNI 100 was set with a VLAN; VNI 200 has no map to
        // remove.
        EXPECT_EQ(1u, with("kq_api_tunnel_map_set", "cmd", KQ_ACCESS_CMD_DELETE));
        // VNI 200 still uses the tunnel here, so removing the VNI that created it must not destroy
        // it.
        EXPECT_EQ(1u, kq_sim_object_count("tunnel"));
        ASSERT_TRUE(ln_unset(ln(200, "10.0.0.2")));
        EXPECT_EQ(1u, with("kq_api_tunnel_set", "cmd", KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(1u, n_calls("kq_api_tunnel_deinit_set"));
        EXPECT_EQ(0u, kq_sim_object_count("tunnel"));
        EXPECT_EQ(0, kq_sim_tunnel_inited(nullptr));
        EXPECT_EQ(nullptr, nve());
        // The global id outlives the record: nve() is already null, yet the id still equals the
        // one saved at creation.
        EXPECT_EQ(tid, hal_brx_nve_tunnel_id);
        EXPECT_EQ(0u, sdk_tunnel_inited);
    });
}

TEST_F(life, FirstGenerationChipFillsTheTunnelParameters)
{
    isolated([&] {
        board("corvane");
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100)));
        const auto inits = calls_of("kq_api_tunnel_init_set");
        ASSERT_EQ(1u, inits.size());
        // Read from the running configuration, so the test holds with multihoming on or off. The
        // words become 80, 0, 1, 1, 0, 8 when it is off and 80, 1, 1, 1, 1, 8 when it is on.
        const unsigned long long mh = hal_evpn_multihoming_config_enabled() ? 1 : 0;
        const std::vector<unsigned long long> want = {80, mh, 1, 1, mh, 8};
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(want[i], call_arg_num(inits[0], "w" + std::to_string(i))) << i;
    });
}

TEST_F(life, KeysAndLookups)
{
    isolated([&] {
        up_with_bridge();
        hal_brx_logical_vpn_key key;
        EXPECT_TRUE(hal_brx_logical_vpn_key_make(1, 100, &key));
        EXPECT_EQ(1u, key.ln_type);
        EXPECT_EQ(100u, key.ln_key);
        // The id packs the type above the low 28 bits and the key into them: 1 shifted left by 28
        // is 0x10000000, and adding 100, which is 0x64, gives 0x10000064.
        EXPECT_EQ(0x10000064u, hal_brx_vpn_id_make(1, 100));
        // This is the first key that needs a 29th bit and would run into the type. It is refused,
        // and the key that held type 1 and 100 from the call above is reset to zeros.
        EXPECT_FALSE(hal_brx_logical_vpn_key_make(1, 0x10000000, &key));
        EXPECT_EQ(0u, key.ln_type);
        EXPECT_EQ(0u, key.ln_key);
        for (const char *name : {hal_brx_tunnel_type_name_get(5), hal_brx_tunnel_dir_name_get(0),
                                 hal_brx_tunnel_map_dir_name_get(1)})
            EXPECT_STREQ("", name);
        EXPECT_STREQ("NVE_VXLAN", hal_brx_tunnel_type_name_get(8));
        EXPECT_STREQ("DIP_SIP", hal_brx_decap_field_type_name_get(1));

        ASSERT_TRUE(ln_set(ln(100)));
        // A lookup matches type and key together: VNI 100 exists under type 1, so asking for type
        // 2 finds nothing.
        EXPECT_EQ(nullptr, hal_brx_logical_vpn_get_by_key(handle_, 2, 100));
        EXPECT_EQ(lvpn(100), hal_brx_logical_vpn_get_by_id(handle_, 0x10000064));
        EXPECT_EQ(0x10000064u, hal_brx_logical_vpn_id_get_by_key(handle_, 1, 100));
        // Seeded with values that are not the expected answers, so a call that left its outputs
        // untouched for a null VPN would fail the checks. The tunnel id below is seeded with 9 for
        // the same reason.
        uint32_t type = 7, k = 7;
        hal_brx_logical_vpn_type_key_get(handle_, nullptr, &type, &k);
        EXPECT_EQ(0u, type);
        EXPECT_EQ(0xffffffffu, k);
        uint32_t tid = 9;
        EXPECT_EQ(0u, hal_brx_logical_vpn_lid_get(handle_, nullptr, &tid));
        EXPECT_EQ(0u, tid);
        EXPECT_EQ(hal_brx_device_nve_port_lid_get(handle_), hal_brx_logical_vpn_lid_get(handle_, lvpn(100), &tid));
        EXPECT_EQ(nve()->tunnel_id, tid);
        // A second set of the same VNI returns the same record with the new state.
        hal_logical_network down = ln(100);
        down.oper = 0;
        ASSERT_TRUE(ln_set(down));
        EXPECT_EQ(0, lvpn(100)->flags & HAL_BRX_LVPN_OPER);
        EXPECT_EQ(1, hash_table_count(hal_brx_vpn_module_data_get(handle_)->logical_vpn_key_ht));

        // A remote known only by its decapsulation rule: learning in relaxed
        // mode, none in strict mode.
        for (uint8_t relaxed : {1, 0}) {
            // Sets the mode variable directly, so each round runs its rule set, lookups and unset
            // under one mode.
            hal_brx_relaxed_nve_decap_mode = relaxed;
            hal_tunnel remote = tunnel(100, "10.0.0.1", "10.0.0.9");
            // Calls the rule function itself instead of the tunnel slot, which leaves the remote
            // with a rule but no next hop of its own.
            ASSERT_EQ(1u, hal_brx_vpn_decap_set(handle_, lvpn(100), &remote));
            kq_ip_addr_t rip;
            // The lookups take the remote in the SDK's address form, so the daemon's address is
            // converted first.
            hal_brx_vpn_ipv4_addr_to_hw(&remote.key.remote_ip, &rip);
            hal_tunnel out{};
            const uint32_t lid = hal_brx_device_nve_port_lid_get(handle_);
            // The expected return is the mode itself: 1 with the output filled in relaxed mode, 0
            // in strict mode, where the output is not looked at.
            EXPECT_EQ(relaxed, hal_brx_logical_vpn_lid_to_hal_tunnel(handle_, lvpn(100), lid, &rip, &out));
            if (relaxed) {
                EXPECT_EQ(1u, out.learn_en);
                EXPECT_EQ(ipv4("10.0.0.9"), out.key.remote_ip);
                EXPECT_EQ(ipv4("10.0.0.1"), out.key.local_ip);
            }
            hal_if_key key_out{};
            // Unlike the tunnel lookup above, the interface key is found in both modes.
            EXPECT_EQ(1u, hal_brx_logical_vpn_lid_to_if_key_quiet(handle_, lvpn(100), lid, &rip, &key_out));
            // The NVE port's id has its top bit set; with that bit cleared it is another port and
            // the lookup answers 0. The type is checked after both calls, so the 10 must still be
            // there after the refused one.
            EXPECT_EQ(0u, hal_brx_logical_vpn_lid_to_if_key_quiet(handle_, lvpn(100), lid & 0x7fffffffu, &rip, &key_out));
            EXPECT_EQ(10u, key_out.type);
            // Removes the rule before the next round, which has to make its own under the other
            // mode.
            hal_brx_vpn_decap_unset(handle_, lvpn(100), &remote);
        }
        // A remote set through the tunnel slot has a next hop: its user's
        // settings answer in either mode.
        for (uint8_t relaxed : {1, 0}) {
            hal_brx_relaxed_nve_decap_mode = relaxed;
            // A TTL of 77, like the MTU of 1400 below, is there to be recognised in the answer: it
            // shows that the lookup returns this remote's own settings.
            hal_tunnel remote = tunnel(100, "10.0.0.1", "10.0.0.9", 77);
            remote.learn_en = 1;
            remote.mtu = 1400;
            ASSERT_TRUE(tun_set(remote));
            kq_ip_addr_t rip;
            hal_brx_vpn_ipv4_addr_to_hw(&remote.key.remote_ip, &rip);
            hal_tunnel out{};
            ASSERT_EQ(1u, hal_brx_logical_vpn_lid_to_hal_tunnel(handle_, lvpn(100),
                                                                hal_brx_device_nve_port_lid_get(handle_), &rip, &out));
            EXPECT_EQ(1u, out.learn_en);
            EXPECT_EQ(77u, out.ttl);
            EXPECT_EQ(1400u, out.mtu);
            EXPECT_EQ(0u, out.is_repl_node);
            EXPECT_EQ(ipv4("10.0.0.1"), out.key.local_ip);
            ASSERT_TRUE(tun_unset(remote));
        }
        hal_brx_relaxed_nve_decap_mode = 1;
    });
}

TEST_F(life, VxlanSupportOffRefusesEveryKey)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_EQ(0, zof_write("/config/hal/brx/vxlan_support", "0"));
        hal_brx_logical_vpn_key key;
        EXPECT_FALSE(hal_brx_logical_vpn_key_make(1, 100, &key));
        EXPECT_EQ(0u, key.ln_type);
        // A key refused because support is off reads all ones, whereas a key out of range, as in
        // the test above, reads 0.
        EXPECT_EQ(0xffffffffu, key.ln_key);
        hal_brx_vpn_tunnel_key tk;
        hal_brx_vpn_tunnel_key_make(handle_, 1, &tk);
        // With support off the tunnel key takes type 16 instead of 8, the type named NVE_VXLAN.
        EXPECT_EQ(16u, tk.type);
        EXPECT_FALSE(ln_set(ln(100)));
        EXPECT_TRUE(logged("ERR unsupported ln_type 1 or ln_key 100"));
        // Another type is refused before anything is touched.
        hal_logical_network other = ln(100);
        other.ln_type = 2;
        EXPECT_FALSE(ln_set(other));
        // VNI 300 was never set, and its unset answers failure rather than passing as already
        // done.
        EXPECT_FALSE(ln_unset(ln(300)));
    });
}

TEST_F(life, ParsingDepthNodeAcceptsOnly96And128)
{
    isolated([&] {
        up_with_bridge();
        EXPECT_NE(0, zof_write("/config/hal/brx/vxlan_packet_parsing_depth", "100"));
        EXPECT_TRUE(logged("ERR Invalid parse depth"));
        // Only the first three characters are compared, so whatever the node prints after the
        // number does not matter. The refused 100 must leave 128 in place.
        EXPECT_EQ("128", zof_read("/config/hal/brx/vxlan_packet_parsing_depth").substr(0, 3));
        EXPECT_EQ(0, zof_write("/config/hal/brx/vxlan_packet_parsing_depth", "96"));
        EXPECT_EQ(96u, hal_brx_port_parsing_depth_get(handle_));
    });
}

// A depth the chip refuses fails the write: the node keeps reading the depth
// in force (the chip's), and the operator's second write of it sets it.
TEST_F(life, ParsingDepthTheChipRefusesFailsTheWriteAndTheNextWriteSetsIt)
{
    isolated([&] {
        up_with_bridge();
        const uint16_t before = hal_brx_port_parsing_depth_get(handle_);
        ASSERT_EQ(128u, before);
        // The fault fires once: the first write of 96 uses it up and the second reaches the chip
        // normally.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_parser_attr_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_NE(0, zof_write("/config/hal/brx/vxlan_packet_parsing_depth", "96"));
        EXPECT_TRUE(logged_containing("ERR New parse depth 96 failed"));
        EXPECT_EQ("128", zof_read("/config/hal/brx/vxlan_packet_parsing_depth").substr(0, 3));
        EXPECT_EQ(before, hal_brx_port_parsing_depth_get(handle_));
        // The same value is written again on purpose. Had the refused write been remembered as 96,
        // this one could pass for no change and leave the chip at 128.
        EXPECT_EQ(0, zof_write("/config/hal/brx/vxlan_packet_parsing_depth", "96"));
        EXPECT_EQ("96", zof_read("/config/hal/brx/vxlan_packet_parsing_depth").substr(0, 2));
        EXPECT_EQ(96u, hal_brx_port_parsing_depth_get(handle_));
    });
}

// A learning change on the NVE port the chip refuses is answered as a
// failure, not as done; an accepted one as done.
TEST_F(life, ALearningChangeTheChipRefusesFails)
{
    isolated([&] {
        up_with_bridge();
        ASSERT_TRUE(ln_set(ln(100, "10.0.0.1", 10)));
        hal_logical_network off = ln(100, "10.0.0.1", 10);
        off.learn_en = 0;
        const uint32_t nve_lid = hal_brx_device_nve_port_lid_get(handle_);
        const uint32_t learning = kq_sim_l2_port_learn_mode(nve_lid);
        // Armed only after the VNI is set, because that set makes a learn mode call of its own and
        // would use up the one-shot fault.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_port_learn_mode_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_vpn_port_learn_set(handle_, lvpn(100), &off));
        EXPECT_EQ(learning, kq_sim_l2_port_learn_mode(nve_lid));
        // The fault is spent, so the identical request now goes through, answers 1 and changes the
        // port's mode.
        EXPECT_EQ(1, hal_brx_vpn_port_learn_set(handle_, lvpn(100), &off));
        EXPECT_NE(learning, kq_sim_l2_port_learn_mode(nve_lid));
    });
}

// The first VNI makes the NVE tunnel and gives its port the VNI's learn
// setting: refused, the VNI's set answers failure, and the same set sent
// again sets it.
TEST_F(life, AFirstVniWhoseNvePortLearningIsRefusedFailsAndItsRetrySetsIt)
{
    isolated([&] {
        up_with_bridge();
        const uint32_t nve_lid = hal_brx_device_nve_port_lid_get(handle_);
        const uint32_t before = kq_sim_l2_port_learn_mode(nve_lid);
        const hal_logical_network vni = ln(100, "10.0.0.1", 10);
        // Armed before the VNI is set, unlike in the test above, so that the learn call made
        // inside the set is the one refused.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_port_learn_mode_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(ln_set(vni));
        // No fault left unfired shows that the set really reached the learn mode call and did not
        // fail earlier for another reason.
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        EXPECT_EQ(before, kq_sim_l2_port_learn_mode(nve_lid));
        EXPECT_TRUE(ln_set(vni));
        EXPECT_NE(before, kq_sim_l2_port_learn_mode(nve_lid)) << "learning on";
        // The failed attempt and its retry together leave one user entry for the VNI, not two.
        EXPECT_EQ(1u, hash_table_count(nve()->ln_user_ht));
    });
}

// The tunnel printer's second line names the tunnel's route: the underlay
// multicast route of a group tunnel, else the route to the remote VTEP.
TEST_F(life, TheTunnelPrinterEndsWithTheRouteOfItsKind)
{
    isolated([&] {
        up_with_bridge();
        hal_brx_logging |= HAL_BRX_LOG_LN;
        hal_next_hop path{};
        path.family = 2;
        const uint32_t gw = ipv4("10.0.0.254");
        std::memcpy(path.gw, &gw, sizeof gw);
        hal_route r{};
        const uint32_t dst = ipv4("10.0.9.0");
        std::memcpy(r.dst.addr, &dst, sizeof dst);
        r.dst.family = 2;
        r.dst.prefixlen = 24;
        r.num_next_hops = 1;
        // The route holds a pointer to path, and copying the route into the tunnel copies just
        // that pointer, so path has to live until the last print.
        r.next_hops = &path;
        hal_mroute m{};
        const uint32_t group = ipv4("239.1.1.1");
        std::memcpy(m.group, &group, sizeof group);
        m.family = 2;
        m.tableid = 7;
        const struct {
            const char *what;
            uint8_t ul_mcast;
            const char *line;
        } cases[] = {
            {"remote VTEP", 0, "printer route 10.0.9.0/24 table 0 via 10.0.0.254"},
            {"underlay multicast group", 1, "printer route (*, 239.1.1.1) table 7"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            hal_tunnel t = tunnel(100, "10.0.0.1", "10.0.9.1");
            std::memcpy(t.route, &r, sizeof r);
            std::memcpy(t.mroute, &m, sizeof m);
            t.ul_mcast = c.ul_mcast;
            // Clears the log so that the count below covers this case alone; otherwise the second
            // case would also count the first one's line.
            kestd_log_clear();
            hal_brx_tunnel_t_print("printer", &t);
            EXPECT_TRUE(logged(c.line));
            // Exactly one route line means that the route of the other kind, though present in the
            // tunnel, is not printed as well.
            EXPECT_EQ(1u, log_count("printer route"));
        }
    });
}

} // namespace
} // namespace vxlan
