// The router dump read back from the chip: virtual routers, RIFs with their
// parameters, state, MACs and neighbours, and how each failed read shows.
#include "backend/brx/show/hal_brx_hw_router_print.h"
#include "l3dump_fixture.h"

namespace l3dump {
namespace {

// Builds router objects straight in the simulated chip, has the dump code print them, and checks
// the text, its line order and the chip calls behind it. world() creates a virtual router with two
// RIFs and leaves the ids in the fixture's fields, so it must run before a test uses them. A test
// then prints the whole node through show() or one piece through print_of(), and narrows the
// result with rif_text() or neigh_reads(). Faults are armed after world(), so they hit the dump's
// reads and not the setup. The value printers at the end need no switch and are called directly.
class router_dump : public l3dump_switch {
protected:
    // A virtual router with a VLAN RIF holding two IPv4 neighbours (the
    // second active) and one IPv6 neighbour, and a vport RIF.
    void world()
    {
        // ASSERT macros need a function returning void, which is why the helper hands its results
        // over in fields.
        ASSERT_TRUE(up());
        vr_ = chip_vr();
        kq_router_interface_param_t p{};
        p.type = KQ_ROUTER_IF_TYPE_VLAN;
        p.ifc.vlan.vlan = 20;
        vlan_rif_ = chip_rif(vr_, p);
        // The last argument becomes the last MAC byte, so the three neighbours differ in MAC as
        // well as in address.
        neigh(vlan_rif_, v4("10.0.0.1"), 1);
        neigh(vlan_rif_, v4("10.0.0.2"), 2);
        neigh(vlan_rif_, v6("2001:db8::1"), 3);
        // Marking just the second neighbour gives no, yes, no in the dump, so a flag carried over
        // from one neighbour to the next would show.
        const kq_ip_addr_t active = v4("10.0.0.2");
        ASSERT_EQ(kq_sim_router_neigh_activity_set(vlan_rif_, &active), 0);
        uint32_t vport = 0;
        // The id of the new vport comes back through the last argument, and the second RIF is
        // built on it.
        ASSERT_EQ(kq_api_port_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, port_lid(), 30, &vport), KQ_STATUS_SUCCESS);
        kq_router_interface_param_t vp{};
        vp.type = KQ_ROUTER_IF_TYPE_VPORT;
        vp.ifc.vport.vport = vport;
        vport_rif_ = chip_rif(vr_, vp);
        vport_ = vport;
    }
    // A logical port id of the chip's (vports need no real port here).
    static uint32_t port_lid() { return 0x10001; }
    // Cuts one RIF's section out of a dump, from its header up to the next RIF's header or the end
    // of the text. An unknown RIF gives an empty string, which satisfies a count of zero but fails
    // an in_order() check.
    std::string rif_text(const std::string &dump, kq_router_interface_t rif)
    {
        // The closing colon and newline keep RIF 1 from matching the header of RIF 12.
        const std::string head = "     hw-router-interface-entry " + std::to_string(rif) + ":\n";
        const size_t at = dump.find(head);
        if (at == std::string::npos)
            return "";
        // The search starts behind the RIF's own header. Started at that header it would find it
        // again and return an empty section.
        const size_t end = dump.find("     hw-router-interface-entry ", at + head.size());
        return dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    std::vector<std::string> neigh_reads(kq_router_interface_t rif, const char *func = "kq_api_router_neigh_get")
    {
        std::vector<std::string> out;
        for (const kq_sim_call_t &c : calls_of(func))
            if (call_arg_num(c, "rif") == rif)
                out.push_back("cmd=" + *call_arg(c, "cmd") + " ip=" + *call_arg(c, "ip"));
        return out;
    }
    // The ids are zero until world() has run. Expected lines are built from them, so the tests
    // don't depend on which numbers the chip hands out.
    kq_router_id_t vr_ = 0;
    kq_router_interface_t vlan_rif_ = 0, vport_rif_ = 0;
    uint32_t vport_ = 0;
};

// Checks the router section, then each RIF's section, and last the reads that the neighbour walk
// issued.
TEST_F(router_dump, routers_and_interfaces_with_their_neighbours)
{
    isolated([&] {
        world();
        const size_t from = kq_sim_call_count();
        const std::string dump = show("router");
        const std::string vr = "     hw-router-vrid-entry " + std::to_string(vr_) + ":";
        // in_order() compares whole lines, so the repeated state lines are told apart by the
        // headings between them. chip_vr() turns on IPv4 and IPv6 and leaves the other fields
        // zero, hence enable, disable, enable; its multicast action 3 prints as "mirror | trap and
        // forward". The entries of three, one and no blanks are lines of the dump too.
        EXPECT_TRUE(in_order(dump, {" hw-router-virtual-router-ids:", vr, "       ipv4-unicast:",
                                    "         router-state : enable", "       ipv4-multicast:",
                                    "         router-state : disable", "       ipv6-unicast:",
                                    "         router-state : enable", "       ipv6-multicast:",
                                    "       unicast-default-rule-action:", "         router-action : drop",
                                    "       multicast-default-rule-action:",
                                    "         router-action : mirror | trap and forward",
                                    "       unicast-default-rule-counter : 0", "   ", " ", "", " hw-router-interfaces:"}))
            << dump;

        const std::string vlan = rif_text(dump, vlan_rif_);
        // No MAC was added to this RIF, so the list heading must be absent and not merely empty.
        // The order check below proves that the section itself was found.
        EXPECT_EQ(count_of(vlan, "router-interface-mac-list:"), 0u);
        // The MTU 1500 and the QoS mode 1, printed as priority-from-dscp, come from chip_rif().
        EXPECT_TRUE(in_order(vlan, {"       vrid : " + std::to_string(vr_), "       hw-router-interface-param:",
                                    "         interface-type : vlan", "         vlan : 20",
                                    "       hw-router-interface-attributes:", "         mtu : 1500",
                                    "         router-qos-mode : priority-from-dscp", "       hw-router-interface-state:",
                                    "       hw-router-interface-neighbor-entry ipv4 " + std::to_string(vlan_rif_) + ":",
                                    "         ipv4-neighbors:", "           hw-router-neighbor-entry:",
                                    "             ip-addr : 10.0.0.1", "           neighbor-active : no",
                                    "             ip-addr : 10.0.0.2", "           neighbor-active : yes",
                                    "       hw-router-interface-neighbor-entry ipv6 " + std::to_string(vlan_rif_) + ":",
                                    "         ipv6-neighbors:", "             ip-addr : 2001:db8::1",
                                    "           neighbor-active : no"}))
            << vlan;
        const std::string vport = rif_text(dump, vport_rif_);
        char vport_line[64];
        // The dump prints the vport in hexadecimal. The longest line takes 27 characters and the
        // terminator, well within the buffer.
        std::snprintf(vport_line, sizeof vport_line, "         vport : 0x%x", vport_);
        // This RIF has no neighbours, yet the headings of both address families must still appear.
        EXPECT_TRUE(in_order(vport, {"         interface-type : vport", vport_line, "         ipv4-neighbors:",
                                     "         ipv6-neighbors:"}))
            << vport;

        // The walk: first with a zero key, then after the last address until
        // the chip has no more; one activity read (31) per neighbour.
        EXPECT_EQ(neigh_reads(vlan_rif_),
                  (std::vector<std::string>{"cmd=27 ip=0.0.0.0", "cmd=18 ip=10.0.0.1", "cmd=18 ip=10.0.0.2",
                                            "cmd=27 ip=::", "cmd=18 ip=2001:db8::1"}));
        // The activity reads follow the order in which the walk returned the neighbours, IPv4
        // before IPv6.
        EXPECT_EQ(neigh_reads(vlan_rif_, "kq_api_router_neigh_activity_get"),
                  (std::vector<std::string>{"cmd=31 ip=10.0.0.1", "cmd=31 ip=10.0.0.2", "cmd=31 ip=2001:db8::1"}));
        (void)from;
    });
}

// A RIF with router MACs lists them; the list is read count first.
TEST_F(router_dump, router_macs_of_a_rif)
{
    isolated([&] {
        world();
        const uint8_t macs[2][6] = {{0, 2, 0, 0, 0, 0xa}, {0, 2, 0, 0, 0, 0xb}};
        // Each MAC is added by its own call with a count of 1, so the list of two must come from
        // both calls adding up.
        for (const auto &m : macs)
            ASSERT_EQ(kq_api_router_interface_mac_set(brx_handle, KQ_ACCESS_CMD_ADD, vport_rif_, m, 1), 0);
        // One RIF printed directly at indent 0 stands four columns further left than in the full
        // dump: its state heading has 3 leading blanks here and 7 there.
        const std::string text =
            print_of([&](FILE *o) { hal_brx_hw_router_interface_print(vport_rif_, o, 0); });
        EXPECT_TRUE(in_order(text, {"   hw-router-interface-state:", "   router-interface-mac-list:",
                                    "     mac[00] : 00:02:00:00:00:0a", "     mac[01] : 00:02:00:00:00:0b",
                                    "   hw-router-interface-neighbor-entry ipv4 " + std::to_string(vport_rif_) + ":"}))
            << text;
    });
}

// Each failure shows where it happened and costs only what it must.
TEST_F(router_dump, failed_reads_end_only_their_object)
{
    isolated([&] {
        world();
        // The first RIF's read fails: its header and error line, then the next RIF.
        kq_sim_fault_set("kq_api_router_interface_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        std::string text = print_of([&](FILE *o) { hal_brx_hw_router_interfaces_print(o, 0); });
        // The vrid line after the second header shows that the second RIF was really read, since
        // the fault was spent on the first.
        EXPECT_TRUE(in_order(text, {"     hw-router-interface-entry " + std::to_string(vlan_rif_) + ":",
                                    "       ERROR_kq_api_router_interface_get : " +
                                        std::string(kq_status_str(KQ_STATUS_ERROR)),
                                    "     hw-router-interface-entry " + std::to_string(vport_rif_) + ":",
                                    "       vrid : " + std::to_string(vr_)}))
            << text;

        // A neighbour read answering 21 ends the family quietly, with one trace
        // (the refused call left the count as it was given).
        kestd_log_clear();
        kq_sim_fault_set("kq_api_router_neigh_get", KQ_STATUS_ENTRY_NOT_FOUND, KQ_SIM_FAULT_ONCE, 0);
        text = print_of([&](FILE *o) { hal_brx_hw_router_interface_neighbor_print(vlan_rif_, true, o, 0); });
        // The text is compared whole, so an error line after the heading would fail the test.
        // Entry-not-found is thus kept apart from other failures, which do print one.
        EXPECT_EQ(text, " hw-router-interface-neighbor-entry ipv4 " + std::to_string(vlan_rif_) +
                            ":\n   ipv4-neighbors:\n");
        // The trace is in hexadecimal: 0x1b is command 27, the first read of the walk, and 0x15 is
        // status 21. The log was cleared before the fault, so exactly one such line may be there.
        EXPECT_EQ(log_count("rif = 0x" + [&] {
                      char b[16];
                      std::snprintf(b, sizeof b, "%x", vlan_rif_);
                      return std::string(b);
                  }() + " , cmd = 0x1b , count = 1 rc = 0x15"),
                  1u);

        // A failed activity read shows "no", not the previous neighbour's value.
        const kq_ip_addr_t first = v4("10.0.0.1");
        // The second neighbour is active since world(), so now both are. A "no" for the second can
        // then come only from its failed read.
        ASSERT_EQ(kq_sim_router_neigh_activity_set(vlan_rif_, &first), 0);
        kq_sim_fault_set("kq_api_router_neigh_activity_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2);
        text = print_of([&](FILE *o) { hal_brx_hw_router_interface_neighbor_print(vlan_rif_, true, o, 0); });
        EXPECT_TRUE(in_order(text, {"       ip-addr : 10.0.0.1", "     neighbor-active : yes",
                                    "       ip-addr : 10.0.0.2", "   ERROR_kq_api_router_neigh_activity_get : " +
                                                                     std::string(kq_status_str(KQ_STATUS_ERROR)),
                                    "     neighbor-active : no"}))
            << text;
    });
}

// Feeds the printers values with and without a word, and compares the complete output.
TEST(router_value_printers, enumerations_print_their_word_or_invalid)
{
    // The four printers share one signature, so a single loop can run them all.
    struct row {
        void (*print)(uint32_t, zof_out *, uint32_t);
        uint32_t value;
        const char *line;
    };
    // Some rows sit on both sides of a limit: interface type 7 still has a word and 8 prints
    // invalid, just as router state 2 does and 3 does not.
    const row rows[] = {
        {hal_brx_hw_router_action_print, 3, " router-action : mirror | trap and forward\n"},
        {hal_brx_hw_router_action_print, 5, " router-action : invalid\n"},
        {hal_brx_hw_router_interface_type_print, 7, " interface-type : adaptive-routing\n"},
        {hal_brx_hw_router_interface_type_print, 8, " interface-type : invalid\n"},
        {hal_brx_hw_router_qos_mode_print, 2, " router-qos-mode : preserve-priority\n"},
        {hal_brx_hw_router_enable_state_print, 2, " router-state : forwarding-disable\n"},
        {hal_brx_hw_router_enable_state_print, 3, " router-state : invalid\n"},
    };
    for (const row &r : rows)
        EXPECT_EQ(print_of([&](FILE *o) { r.print(r.value, o, 0); }), r.line);
    // Everything but the type stays zero, and an IP-in-IP interface prints "n/a" for its RIF.
    kq_router_vinterface_t vif{};
    vif.type = KQ_ROUTER_VINTERFACE_TYPE_IPINIP;
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_hw_router_vinterface_print(&vif, o, 0); }),
              " hw-router-vinterface:\n   vif-type : ip-in-ip\n   rif : n/a\n");
    // With an unknown type the output ends after the type line. The exact comparison shows that no
    // RIF line follows.
    vif.type = 9;
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_hw_router_vinterface_print(&vif, o, 0); }),
              " hw-router-vinterface:\n   vif-type : invalid\n");
}

} // namespace
} // namespace l3dump
