// Reads that pass without data: a chip answering 21 (or another status that
// is no error) to a walk or a read returns nothing, so the dumps print
// nothing of it: no repeated object, no zeroed record, no made-up count.
#include <arpa/inet.h>

#include <functional>

#include <kq_api_fdb_mc_ip.h>
#include <kq_api_l2.h>
#include <kq_api_l2mc.h>
#include <kq_api_port_counter.h>
#include <kq_api_tunnel.h>

#include "backend/brx/overlay/hal_brx_vpn.h"
#include "backend/brx/show/hal_brx_hw_bridge_print.h"
#include "backend/brx/show/hal_brx_hw_multicast_print.h"
#include "backend/brx/show/hal_brx_hw_nexthop_print.h"
#include "backend/brx/show/hal_brx_hw_router_print.h"
#include "backend/brx/show/hal_brx_hw_tunnel_print.h"
#include "l3dump_fixture.h"

namespace l3dump {
namespace {

class passing_status : public l3dump_switch {
protected:
    // One of each object the table reads: an NVE tunnel with a decapsulation
    // rule the VPN module keeps, a container with one port next hop, a RIF
    // with one router MAC, a layer-2 IP multicast group.
    void world()
    {
        hal_brx_backend *b = up();
        ASSERT_NE(b, nullptr);
        kq_tunnel_general_params_t params{};
        const kq_status_t init = kq_api_tunnel_init_set(brx_handle, &params);
        ASSERT_TRUE(init == KQ_STATUS_SUCCESS || init == KQ_STATUS_ALREADY_INITIALIZED) << init;
        kq_tunnel_attribute_t a{};
        a.type = KQ_TUNNEL_TYPE_NVE_VXLAN;
        a.direction = KQ_TUNNEL_DIRECTION_SYMMETRIC;
        a.encap_underlay_sip = v4("10.0.0.1");
        ASSERT_EQ(kq_api_tunnel_set(brx_handle, KQ_ACCESS_CMD_CREATE, &a, &tunnel_), KQ_STATUS_SUCCESS);
        decap_ = hal_brx_vpn_decap_entry{};
        decap_.key.tunnel_type = KQ_TUNNEL_TYPE_NVE_VXLAN;
        decap_.key.underlay_dip = v4("10.0.0.2");
        kq_tunnel_decap_data_t rule{};
        rule.tunnel_id = tunnel_;
        rule.action = KQ_ROUTER_ACTION_FORWARD;
        ASSERT_EQ(kq_api_tunnel_decap_rules_set(brx_handle, KQ_ACCESS_CMD_CREATE, &decap_.key, &rule),
                  KQ_STATUS_SUCCESS);
        decap_ht_ = hal_brx_vpn_module_data_get(b)->decap_ht;
        ASSERT_NE(decap_ht_, nullptr);
        ASSERT_EQ(hash_table_add(decap_ht_, &decap_.key, sizeof decap_.key, &decap_), 1);

        kq_mc_next_hop_t nh{};
        nh.type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
        nh.data.log_port = 10;
        kq_mc_container_attributes_t attrs{};
        attrs.type = KQ_MC_CONTAINER_TYPE_ERIF;
        ASSERT_EQ(kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_CREATE, &container_, &nh, 1, &attrs),
                  KQ_STATUS_SUCCESS);

        kq_router_interface_param_t p{};
        p.type = KQ_ROUTER_IF_TYPE_VLAN;
        p.ifc.vlan.vlan = 20;
        rif_ = chip_rif(chip_vr(), p);
        const uint8_t mac[6] = {0, 2, 0, 0, 0, 0xa};
        ASSERT_EQ(kq_api_router_interface_mac_set(brx_handle, KQ_ACCESS_CMD_ADD, rif_, mac, 1), KQ_STATUS_SUCCESS);

        kq_bridge_id_t bridge = 0;
        ASSERT_EQ(kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &bridge), KQ_STATUS_SUCCESS);
        group_.bridge_id = bridge;
        group_.source_addr = v4_prefix("10.0.0.5", 32);
        group_.dest_addr = v4_prefix("239.1.1.1", 32);
        const kq_fdb_mc_action_t action{2, container_, 5};
        ASSERT_EQ(kq_api_fdb_mc_ip_addr_group_set(brx_handle, KQ_ACCESS_CMD_ADD, &group_, &action), KQ_STATUS_SUCCESS);
        bridge_ = bridge;

        // A virtual router, an ECMP container of one next hop over the RIF,
        // and a multicast MAC entry of the bridge.
        vrid_ = chip_vr();
        kq_next_hop_t hop{};
        hop.next_hop_key.type = 1;
        hop.next_hop_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_IPV4;
        hop.next_hop_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = 0x0a000009;
        hop.next_hop_key.next_hop_key_entry.ip.rif = rif_;
        uint32_t hops = 1;
        ASSERT_EQ(kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_CREATE, &ecmp_, &hop, &hops), KQ_STATUS_SUCCESS);
        kq_ecmp_attributes_t ea{};
        ea.container_type = 2;
        ASSERT_EQ(kq_api_router_ecmp_attributes_set(brx_handle, ecmp_, &ea), KQ_STATUS_SUCCESS);
        kq_mac_addr_t mc{{0x01, 0x00, 0x5e, 0x00, 0x00, 0x07}};
        ASSERT_EQ(kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, bridge, mc, nullptr, 0),
                  KQ_STATUS_SUCCESS);
    }
    // The rule is the test's: out of the VPN module's table before it goes.
    void forget_decap() { hash_table_delete(decap_ht_, &decap_.key, sizeof decap_.key, nullptr); }

    kq_tunnel_id_t tunnel_ = 0;
    hal_brx_vpn_decap_entry decap_{};
    hash_table_t *decap_ht_ = nullptr;
    kq_mc_container_id_t container_ = 0;
    kq_router_interface_t rif_ = 0;
    kq_fdb_mc_ip_key_t group_{};
    kq_bridge_id_t bridge_ = 0;
    kq_router_id_t vrid_ = 0;
    kq_ecmp_id_t ecmp_ = 0;
};

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// Each walk or read answering 21 on the call named (its nth during the
// print): what the print still shows, and what it must not make up.
TEST_F(passing_status, a_read_that_passes_without_data_prints_none)
{
    isolated([&] {
        world();
        const std::string not_found = kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND);
        struct row {
            const char *call;
            uint32_t nth;
            std::function<void(FILE *)> print;
            std::vector<std::string> want; // lines, in this order
            std::vector<std::string> never; // texts nowhere in the print
            size_t tunnels;                 // "hw-tunnel-entry" lines
        };
        const std::string entry = "   hw-tunnel-entry " + hex(tunnel_) + ":";
        const std::string rules = "   hw-tunnel-decap-rules:";
        const auto one_tunnel = [&](FILE *o) { hal_brx_hw_tunnel_print(tunnel_, o, 0); };
        const auto status_line = [&](const char *call) { return std::string("   ERROR_") + call + " : " + not_found; };
        std::vector<row> rows = {
            // A tunnel's own reads: each prints its status line and ends the
            // tunnel, never a zeroed record in place of the one not read.
            // The tunnel's attributes: no type 0 and no IP-in-IP record; the
            // walk goes on to the rules.
            {"kq_api_tunnel_get", 1, [](FILE *o) { hal_brx_hw_tunnels_print(o, 0); },
             {entry, "     tunnel-id : " + hex(tunnel_), "     ERROR_kq_api_tunnel_get : " + not_found, rules,
              "     hw-tunnel-decap-entry-data:"},
             {"hw-tunnel-attribute-entry", "tunnel-type", "hw-tunnel-ipinip-p2p-attribute-entry",
              "hw-tunnel-counter"},
             1},
            // Its counters: no type 0 read as an unsupported tunnel.
            {"kq_api_tunnel_counter_get", 1, one_tunnel,
             {"     tunnel-type : nve vxlan (8)", status_line("kq_api_tunnel_counter_get")},
             {"hw-tunnel-counter", "unsupported", "hw-tunnel-map-entries"}, 1},
            // The TTL of either direction, the hash and the CoS of either
            // direction: what was read before stays, nothing after.
            {"kq_api_tunnel_ttl_get", 1, one_tunnel,
             {"   hw-tunnel-map-entries:", status_line("kq_api_tunnel_ttl_get")},
             {"hw-tunnel-ttl-data", "ttl-cmd", "hw-tunnel-hash-data"}, 1},
            {"kq_api_tunnel_ttl_get", 2, one_tunnel,
             {"   hw-tunnel-ttl-data:", "     tunnel-direction : encap (1)", status_line("kq_api_tunnel_ttl_get")},
             {"tunnel-direction : decap (2)", "hw-tunnel-hash-data"}, 1},
            {"kq_api_tunnel_hash_get", 1, one_tunnel,
             {"     tunnel-direction : decap (2)", status_line("kq_api_tunnel_hash_get")},
             {"hw-tunnel-hash-data", "tunnel-hash-field-type", "hw-tunnel-cos-data"}, 1},
            {"kq_api_tunnel_cos_get", 1, one_tunnel, {"   hw-tunnel-hash-data:", status_line("kq_api_tunnel_cos_get")},
             {"hw-tunnel-cos-data", "tunnel-cos-param-type"}, 1},
            {"kq_api_tunnel_cos_get", 2, one_tunnel,
             {"     tunnel-cos-param-type : encap", status_line("kq_api_tunnel_cos_get")},
             {"tunnel-cos-param-type : decap", "hw-tunnel-cos-ecn-decap-params-entry"}, 1},
            // The GET_NEXT after the only tunnel: the walk is over, and the
            // rules follow as after the chip's own end of the walk.
            {"kq_api_tunnel_iter_get", 2, [](FILE *o) { hal_brx_hw_tunnels_print(o, 0); },
             {" hw-tunnels:", entry, rules, "     hw-tunnel-decap-entry-data:"}, {}, 1},
            // The rule's read: its status line, no zeroed rule.
            {"kq_api_tunnel_decap_rules_get", 1, [](FILE *o) { hal_brx_hw_tunnels_print(o, 0); },
             {entry, rules, "     ERROR_kq_api_tunnel_decap_rules_get : " + not_found},
             {"hw-tunnel-decap-entry-data", "tunnel-id : 0x0", "router-action : drop"}, 1},
            // The container's list read: no count and no next hop of the
            // first read's.
            {"kq_api_mc_container_get", 2, [&](FILE *o) { hal_brx_hw_mcast_container_print(container_, o, 0); },
             {" hw-multicast-container -"}, {"multicast-nexthops", "hw-multicast-next-hop", "nh-type"}, 0},
            // The RIF's second MAC read: no list; the neighbours still follow.
            {"kq_api_router_interface_mac_get", 2,
             [&](FILE *o) { hal_brx_hw_router_interface_print(rif_, o, 0); },
             {"   hw-router-interface-state:", "   hw-router-interface-neighbor-entry ipv4 " + std::to_string(rif_) + ":"},
             {"router-interface-mac-list", "mac[00]"}, 0},
            // The group's activity: only an error hides it.
            {"kq_api_fdb_mc_ip_addr_group_activity_get", 1,
             [&](FILE *o) { hal_brx_hw_mcast_ip_entry_print(&group_, o, 0); },
             {"   hw-bridge-fdb-mcast-action:", "     trap-priority : 5", "   is-active no"}, {"ERROR"}, 0},
            // Single records of the router, ECMP and FDB dumps: the status
            // line, never a zeroed record in place of the one not read.
            {"kq_api_router_get", 1, [&](FILE *o) { hal_brx_hw_router_vrid_print(vrid_, o, 0); },
             {" hw-router-vrid-entry " + std::to_string(vrid_) + ":", "   ERROR_kq_api_router_get : " + not_found},
             {"ipv4-unicast", "router-state", "default-rule"}, 0},
            {"kq_api_router_interface_get", 1, [&](FILE *o) { hal_brx_hw_router_interface_print(rif_, o, 0); },
             {" hw-router-interface-entry " + std::to_string(rif_) + ":",
              "   ERROR_kq_api_router_interface_get : " + not_found},
             {"vrid :", "interface-type", "mtu :", "hw-router-interface-state", "neighbor"}, 0},
            {"kq_api_router_interface_state_get", 1, [&](FILE *o) { hal_brx_hw_router_interface_print(rif_, o, 0); },
             {"   hw-router-interface-attributes:", "     mtu : 1500",
              "   ERROR_kq_api_router_interface_state_get : " + not_found},
             {"hw-router-interface-state", "router-interface-mac-list", "neighbor"}, 0},
            {"kq_api_router_ecmp_attributes_get", 1, [&](FILE *o) { hal_brx_hw_router_ecmp_print(ecmp_, o, 0); },
             {" hw-router-ecmp : " + std::to_string(ecmp_), "   ERROR_kq_api_router_ecmp_attributes_get : " + not_found},
             {"hw-router-ecmp-attributes", "container-type", "nexthop-list"}, 0},
            {"kq_api_fdb_src_miss_protect_drop_cntr_get", 1,
             [](FILE *o) { hal_brx_hw_bridge_fdb_src_miss_protect_drop_counters_print(o, 0); },
             {" ERROR_kq_api_fdb_src_miss_protect_drop_cntr_get : " + not_found}, {"drop-counter", "packets"}, 0},
            {"kq_api_fdb_age_time_get", 1, [](FILE *o) { hal_brx_hw_bridge_fdb_info_print(0, o, 0); },
             {" hw-bridge-fdb-info:", "   ERROR_kq_api_fdb_age_time_get : " + not_found},
             {"fdb-age-time", "fdb-polling-interval"}, 0},
            {"kq_api_fdb_uc_fid_count_get", 1,
             [&](FILE *o) { hal_brx_hw_bridge_fdb_unicast_entry_print(0, KQ_FDB_UC_STATIC, bridge_, o, 0); },
             {"   bridge-id : " + std::to_string(bridge_), "   ERROR_kq_api_fdb_uc_fid_count_get : " + not_found},
             {"macs-learnt", "mac-address:"}, 0},
            {"kq_api_fdb_igmpv3_state_get", 1,
             [](FILE *o) { hal_brx_hw_bridge_fdb_multicast_entry_print(0, 20, o, 0); },
             {" hw-bridge-fdb-multicast-entry:", "   ERROR_kq_api_fdb_igmpv3_state_get : " + not_found},
             {"fdb-igmpv3-state"}, 0},
            {"kq_api_fdb_flood_get", 1,
             [&](FILE *o) { hal_brx_hw_bridge_fdb_multicast_entry_print(0, bridge_, o, 0); },
             {" hw-bridge-fdb-multicast-entry:", "   ERROR_kq_api_fdb_flood_get : " + not_found},
             {"bridge-fdb-flood-vector", "hw-bridge-fdb-multicast-entries"}, 0},
            // A multicast MAC entry without group data: no zeroed data, and
            // the entry's ports still follow.
            {"kq_api_fdb_mc_mac_addr_group_get", 1,
             [&](FILE *o) { hal_brx_hw_bridge_fdb_multicast_entry_print(0, bridge_, o, 0); },
             {"       mac-address : 01:00:5e:00:00:07", "     mac-destination-ports:"},
             {"hw-bridge-fdb-mac-data", "multicast-container-id", "ERROR"}, 0},
        };
        // The FDB's other single reads, each the record it ends at and the
        // one after it.
        const struct {
            const char *call;
            bool fid; // the unicast entry of the bridge, else the FDB info
            const char *record, *next;
        } singles[] = {
            {"kq_api_fdb_polling_interval_get", false, "fdb-polling-interval", "fdb-macs-learnt"},
            {"kq_api_fdb_uc_count_get", false, "fdb-macs-learnt", "fdb-batch-size"},
            {"kq_api_fdb_global_params_get", false, "hw-bridge-fdb-learn-control", "fdb-learn-mode"},
            {"kq_api_fdb_learn_mode_get", false, "fdb-learn-mode", "hw-bridge-fdb-notify-params"},
            {"kq_api_fdb_notify_params_get", false, "hw-bridge-fdb-notify-params", "interval-units"},
            {"kq_api_fdb_uc_limit_fid_get", true, "max-dynamic-mac-learn-limit", "mac-address:"},
            {"kq_api_fdb_fid_learn_mode_get", true, "fdb-learn-mode", "mac-address:"},
        };
        for (const auto &one : singles) {
            const kq_bridge_id_t bridge = bridge_;
            const bool fid = one.fid;
            rows.push_back({one.call, 1,
                            [bridge, fid](FILE *o) {
                                if (fid)
                                    hal_brx_hw_bridge_fdb_unicast_entry_print(0, KQ_FDB_UC_STATIC, bridge, o, 0);
                                else
                                    hal_brx_hw_bridge_fdb_info_print(0, o, 0);
                            },
                            {std::string("   ERROR_") + one.call + " : " + not_found},
                            {one.record, one.next},
                            0});
        }
        for (const row &r : rows) {
            SCOPED_TRACE(r.call);
            ASSERT_EQ(kq_sim_fault_set(r.call, KQ_STATUS_ENTRY_NOT_FOUND, KQ_SIM_FAULT_NTH, r.nth), 0);
            const std::string text = print_of(r.print);
            EXPECT_EQ(kq_sim_faults_unfired(), 0u) << "the fault fired";
            kq_sim_fault_clear(r.call);
            EXPECT_TRUE(in_order(text, r.want));
            for (const std::string &n : r.never)
                EXPECT_EQ(text.find(n), std::string::npos) << n << " in\n" << text;
            EXPECT_EQ(count_of(text, "hw-tunnel-entry "), r.tunnels) << text;
        }
        forget_decap();
    });
}

// A multicast MAC entry with group data prints it under the entry's key,
// before the entry's ports.
TEST_F(passing_status, a_group_read_that_answers_prints_its_data)
{
    isolated([&] {
        world();
        kq_fdb_mc_mac_key_t group{};
        group.fid = bridge_;
        const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x07};
        std::memcpy(group.mac, mac, sizeof mac);
        kq_fdb_mc_mac_data_t data{};
        data.container_id = container_;
        ASSERT_EQ(kq_api_fdb_mc_mac_addr_group_set(brx_handle, KQ_ACCESS_CMD_ADD, &group, &data), KQ_STATUS_SUCCESS);
        const std::string text =
            print_of([&](FILE *o) { hal_brx_hw_bridge_fdb_multicast_entry_print(0, bridge_, o, 0); });
        forget_decap();
        EXPECT_TRUE(in_order(text, {"       mac-address : 01:00:5e:00:00:07", "     hw-bridge-fdb-mac-data:",
                                    "       multicast-container-id : " + hex(container_),
                                    "     mac-destination-ports:"}));
    });
}

// A decapsulation rule the VPN module keeps but the chip does not hold (an
// entry not programmed yet) shows the chip's answer, not a rule.
TEST_F(passing_status, a_rule_the_chip_does_not_hold_prints_its_status)
{
    isolated([&] {
        world();
        ASSERT_EQ(kq_api_tunnel_decap_rules_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &decap_.key, nullptr),
                  KQ_STATUS_SUCCESS);
        const std::string text = print_of([](FILE *o) { hal_brx_hw_tunnel_decap_rules_print(nullptr, o, 0); }) +
                                 print_of([&](FILE *o) { hal_brx_hw_tunnel_decap_rules_print(decap_ht_, o, 0); });
        forget_decap();
        EXPECT_EQ(text, std::string(" hw-tunnel-decap-rules:\n   ERROR_kq_api_tunnel_decap_rules_get : ") +
                            kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND) + "\n");
    });
}

} // namespace
} // namespace l3dump
