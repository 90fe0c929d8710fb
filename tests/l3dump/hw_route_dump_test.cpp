// The unicast and multicast route dumps read back from the chip.
#include "backend/brx/show/hal_brx_hw_multicast_print.h"
#include "backend/brx/show/hal_brx_hw_route_print.h"
#include "l3dump_fixture.h"

namespace l3dump {
namespace {

// Puts routes on the simulated chip through the SDK and compares the text that the show printers
// make when they read them back. The helpers build on one another: a virtual router comes first,
// then a VLAN RIF on it, then routes that name both. Multicast routes also need a container, which
// mc_route() creates before the route that refers to it. Failure tests arm a one-time fault in a
// single SDK read and check how much of the dump survives. The value printer test skips the chip
// and hands over filled records.
class route_dump : public l3dump_switch {
protected:
    void uc(kq_router_id_t vr, const kq_ip_prefix_t &p, const kq_uc_route_data_t &d)
    {
        // A fatal assertion leaves just this helper. The test that called it carries on, so a
        // route that was not added shows up again as missing text.
        ASSERT_EQ(kq_api_router_uc_route_set(brx_handle, KQ_ACCESS_CMD_ADD, vr, &p, &d), KQ_STATUS_SUCCESS);
    }
    static kq_uc_route_data_t data(uint32_t type)
    {
        // Zeroing the record leaves the trap priority, next-hop count and route parameter at 0
        // unless the caller sets them. The check that no ecmp-id line appears relies on this.
        kq_uc_route_data_t d{};
        d.action = KQ_ROUTER_ACTION_FORWARD;
        d.type = type;
        return d;
    }
    kq_router_interface_t vlan_rif(kq_router_id_t vr)
    {
        kq_router_interface_param_t p{};
        p.type = KQ_ROUTER_IF_TYPE_VLAN;
        p.ifc.vlan.vlan = 20;
        return chip_rif(vr, p);
    }
    // A (S,G) route on vr egressing through a container of a RIF, a port
    // and a tunnel next hop.
    kq_mc_route_key_t mc_route(kq_router_id_t vr, kq_router_interface_t rif, const char *group)
    {
        // One next hop of each of three kinds, so a single route takes the container printer
        // through its RIF, port and tunnel branches. The 3 passed to the create call below has to
        // match this array.
        kq_mc_next_hop_t nhs[3] = {};
        nhs[0].type = KQ_MC_NEXT_HOP_TYPE_VIF;
        nhs[0].data.vif.type = KQ_ROUTER_VINTERFACE_TYPE_RIF;
        nhs[0].data.vif.id.rif = rif;
        nhs[1].type = KQ_MC_NEXT_HOP_TYPE_LOG_PORT;
        nhs[1].data.log_port = 10;
        nhs[2].type = KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP;
        nhs[2].data.tunnel_encap_ip.underlay_dip = v4("192.0.2.9");
        nhs[2].data.tunnel_encap_ip.tunnel_id = 0x81;
        kq_mc_container_attributes_t attrs{};
        attrs.type = KQ_MC_CONTAINER_TYPE_ERIF;
        attrs.min_mtu = 1500;
        kq_mc_container_id_t id = 0;
        // The function returns a key, and gtest allows fatal assertions only in functions
        // returning void, so failures here are recorded and the code goes on. The container comes
        // first because the route data needs its id.
        EXPECT_EQ(kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_CREATE, &id, nhs, 3, &attrs), KQ_STATUS_SUCCESS);
        kq_mc_route_key_t key{};
        key.source_addr = v4_prefix("10.0.0.5", 32);
        key.mc_group_addr = v4_prefix(group, 32);
        // The same RIF serves as ingress in both key and data, as the one entry of the egress
        // list, and as a next hop in the container.
        key.ingress_rif = rif;
        kq_mc_route_attributes_t a{};
        a.rpf_action = KQ_MC_RPF_ACTION_DROP;
        // In the dump these values read as names: ttl_cmd 1 as "dec" and prio_type 1 as "manual".
        a.ttl_cmd = 1;
        a.prio_type = 1;
        a.prio = 4;
        // make_unique zeroes the record, so the egress list holds nothing beyond the single entry
        // that egress_rif_count announces.
        auto d = std::make_unique<kq_mc_route_data_t>();
        d->action = KQ_ROUTER_ACTION_FORWARD;
        d->ingress_rif = rif;
        d->egress_rif_count = 1;
        d->egress_rif_list[0] = rif;
        d->egress_container_id = id;
        EXPECT_EQ(kq_api_router_mc_route_set(brx_handle, KQ_ACCESS_CMD_ADD, vr, &key, &a, d.get()), KQ_STATUS_SUCCESS);
        return key;
    }
};

// Each route appears only in its family's list of its own type.
TEST_F(route_dump, unicast_routes_by_family_and_type)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const kq_router_id_t vr = chip_vr();
        const kq_router_interface_t rif = vlan_rif(vr);
        kq_uc_route_data_t local = data(KQ_UC_ROUTE_TYPE_LOCAL);
        local.uc_route_param.erif = rif;
        uc(vr, v4_prefix("10.1.0.0", 16), local);
        // This address lies inside the /16 above, but it is a separate route of another type and
        // belongs in the ip2me list.
        uc(vr, v4_prefix("10.1.0.1", 32), data(KQ_UC_ROUTE_TYPE_IP2ME));
        kq_uc_route_data_t multi = data(KQ_UC_ROUTE_TYPE_NEXT_HOP);
        // The count tells how many entries of next_hop_list are valid. Both are printed, numbered
        // with two digits as [00] and [01].
        multi.next_hop_cnt = 2;
        multi.next_hop_list[0] = v4("10.1.0.7");
        multi.next_hop_list[1] = v4("10.1.0.8");
        uc(vr, v4_prefix("10.9.0.0", 16), multi);
        kq_ip_prefix_t six{};
        six.version = KQ_IP_VERSION_IPV6;
        six.prefix.ipv6.addr = v6("2001:db8::").addr.ipv6;
        // Two of the four 32-bit mask words are set to all ones, 2 x 32 = 64 bits, which prints as
        // /64.
        for (int i = 0; i < 2; ++i)
            six.prefix.ipv6.mask.s6_addr32[i] = 0xffffffffu;
        kq_uc_route_data_t local6 = local;
        uc(vr, six, local6);

        const std::string text = print_of([&](FILE *o) {
            // The flag picks the family, true for IPv4 and false for IPv6, so two calls are needed
            // to see all the routes.
            hal_brx_hw_vrid_routes_print(vr, true, o, 0);
            hal_brx_hw_vrid_routes_print(vr, false, o, 0);
        });
        const std::string v = std::to_string(vr);
        // The IPv6 ip2me and nexthop headings are expected although no such route was added, since
        // a list prints its heading even when it is empty.
        EXPECT_TRUE(in_order(text, {" hw-routes-ipv4 - " + v, "   hw-local-routes-ipv4 - " + v,
                                    "       hw-route-uc-entry -", "         ip-address 10.1.0.0/16",
                                    "         hw-route-uc-data -", "           router-action : forward",
                                    "           trap-priority 0", "           route-type local",
                                    "           local-egress-rif " + std::to_string(rif),
                                    "   hw-ip2me-routes-ipv4 - " + v, "         ip-address 10.1.0.1/32",
                                    "           route-type ip2me", "   hw-nexthop-routes-ipv4 - " + v,
                                    "         ip-address 10.9.0.0/16", "           route-type nexthop",
                                    "           nexthops 2", "           ip-address[00] 10.1.0.7",
                                    "           ip-address[01] 10.1.0.8", " hw-routes-ipv6 - " + v,
                                    "   hw-local-routes-ipv6 - " + v, "         ip-address 2001:db8::/64",
                                    "   hw-ip2me-routes-ipv6 - " + v, "   hw-nexthop-routes-ipv6 - " + v}))
            << text;
        // Three IPv4 routes and one IPv6 route make four entries. A route listed under a second
        // type or family would raise the count.
        EXPECT_EQ(count_of(text, "hw-route-uc-entry -"), 4u) << text;
        EXPECT_EQ(count_of(text, "ecmp-id"), 0u) << "an ECMP id of 0 prints no line";
    });
}

TEST_F(route_dump, empty_router_and_a_failed_list)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const kq_router_id_t vr = chip_vr();
        const std::string v = std::to_string(vr);
        const std::string all = show("unicast");
        // The full show nests the router four columns deeper than a direct printer call, and
        // asking for "unicast" still prints the multicast heading at the end.
        EXPECT_TRUE(in_order(all, {" hw-routes -", "     hw-routes-ipv4 - " + v, "       hw-local-routes-ipv4 - " + v,
                                   "       hw-ip2me-routes-ipv4 - " + v, "       hw-nexthop-routes-ipv4 - " + v, "   ",
                                   "     hw-routes-ipv6 - " + v, "       hw-local-routes-ipv6 - " + v,
                                   "       hw-ip2me-routes-ipv6 - " + v, "       hw-nexthop-routes-ipv6 - " + v, "   ",
                                   "     hw-multicast-routes - " + v, "   "}))
            << all;

        // The fault fires once, so it hits the first list read, the one for local routes. The
        // error line takes the place of that list's entries, and the ip2me and nexthop lists are
        // still read and print their headings.
        kq_sim_fault_set("kq_api_router_uc_route_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        const std::string text = print_of([&](FILE *o) { hal_brx_hw_vrid_routes_print(vr, true, o, 0); });
        EXPECT_EQ(text, " hw-routes-ipv4 - " + v + "\n   hw-local-routes-ipv4 - " + v +
                            "\n     ERROR_kq_api_router_uc_route_get : " + kq_status_str(KQ_STATUS_ERROR) +
                            "\n   hw-ip2me-routes-ipv4 - " + v + "\n   hw-nexthop-routes-ipv4 - " + v + "\n");
    });
}

TEST(route_value_printers, route_data_by_type)
{
    kq_uc_route_data_t d{};
    // A type without a name prints as "invalid", and the next-hop count of 1 is ignored because
    // next hops belong to the nexthop type. The zeroed action prints as "drop".
    d.type = 3;
    d.next_hop_cnt = 1;
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_hw_route_uc_data_print(&d, o, 0); }),
              " hw-route-uc-data -\n   router-action : drop\n   trap-priority 0\n   route-type invalid\n");
    d.type = KQ_UC_ROUTE_TYPE_NEXT_HOP;
    // With no next hops listed but an ECMP id set, a nexthop route prints the id alone and no
    // "nexthops" line.
    d.next_hop_cnt = 0;
    d.uc_route_param.ecmp_id = 12;
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_hw_route_uc_data_print(&d, o, 0); }),
              " hw-route-uc-data -\n   router-action : drop\n   trap-priority 0\n   route-type nexthop\n"
              "   ecmp-id 12\n");
    // A count past the record's array prints the array, no further.
    d.next_hop_cnt = KQ_ROUTE_NEXT_HOPS_MAX + 5;
    const std::string text = print_of([&](FILE *o) { hal_brx_hw_route_uc_data_print(&d, o, 0); });
    EXPECT_EQ(count_of(text, "ip-address["), size_t{KQ_ROUTE_NEXT_HOPS_MAX});
}

TEST_F(route_dump, multicast_routes_with_their_containers)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const kq_router_id_t vr = chip_vr();
        const kq_router_interface_t rif = vlan_rif(vr);
        const kq_mc_route_key_t key = mc_route(vr, rif, "239.1.1.1");
        // Marks the route as hit by traffic, which is what turns the last expected line into
        // "is-active yes".
        ASSERT_EQ(kq_sim_mc_route_activity_set(vr, &key), 0);
        const std::string text = print_of([&](FILE *o) { hal_brx_hw_vrid_mcast_routes_print(vr, o, 0); });
        EXPECT_TRUE(in_order(text, {" hw-multicast-routes - " + std::to_string(vr),
                                    "     hw-multicast-route-entry -", "       hw-multicast-route-key -",
                                    "         source-ip 10.0.0.5/32", "         group-address 239.1.1.1/32",
                                    "       hw-multicast-route-attributes -", "         rpf-action drop",
                                    "         ttl-cmd dec", "         router-prio -", "           prio-type manual",
                                    "           prio 4", "       hw-multicast-route-data -",
                                    "           egress-rif[0] " + std::to_string(rif),
                                    "     hw-multicast-container -", "         hw-multicast-container-attributes -",
                                    "           mc-container-type erif", "       multicast-nexthops 3",
                                    "         hw-multicast-next-hop -", "           nh-type vif",
                                    "           hw-router-vinterface:", "             vif-type : rif",
                                    "           nh-type logical port", "           logical-port-id 10(0xa)",
                                    "           nh-type tunnel encap ip 192.0.2.9 tunnel-id 0x81",
                                    "   is-active yes"}))
            << text;
    });
}

// A container without next hops prints nothing; a failed activity read ends
// that router's list and the next router still prints.
TEST_F(route_dump, multicast_failures_and_empty_containers)
{
    isolated([&] {
        ASSERT_TRUE(up());
        kq_mc_container_attributes_t attrs{};
        attrs.type = KQ_MC_CONTAINER_TYPE_ERIF;
        kq_mc_container_id_t empty = 0;
        ASSERT_EQ(kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_CREATE, &empty, nullptr, 0, &attrs), 0);
        EXPECT_EQ(print_of([&](FILE *o) { hal_brx_hw_mcast_container_print(empty, o, 0); }), "");

        // Two routers are needed to tell a list that ended early from a dump that stopped. The
        // first gets two routes, so one is still waiting when the fault strikes.
        const kq_router_id_t a = chip_vr(), b = chip_vr();
        mc_route(a, vlan_rif(a), "239.1.1.1");
        mc_route(a, vlan_rif(a), "239.1.1.2");
        mc_route(b, vlan_rif(b), "239.1.1.3");
        kq_sim_fault_set("kq_api_router_mc_route_activity_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        const std::string text = show("multicast");
        EXPECT_TRUE(in_order(text, {"     hw-multicast-routes - " + std::to_string(a),
                                    "             group-address 239.1.1.1/32",
                                    "       ERROR_kq_api_router_mc_route_activity_get : " +
                                        std::string(kq_status_str(KQ_STATUS_ERROR)),
                                    "     hw-multicast-routes - " + std::to_string(b),
                                    "             group-address 239.1.1.3/32", "       is-active no"}))
            << text;
        EXPECT_EQ(count_of(text, "239.1.1.2"), 0u) << "the failed router's list ended";
    });
}

} // namespace
} // namespace l3dump
