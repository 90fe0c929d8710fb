// The LAG dump and the ECMP container dump over the simulated chip, the
// model programmed through its own calls: what each walk prints, and how
// far a failed read reaches.
#include <gtest/gtest.h>

#include <kestd_test.h>
#include <kq_api_hash.h>
#include <kq_api_lag.h>
#include <kq_api_router.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/show/hal_brx_hw_lag_print.h"
#include "backend/brx/show/hal_brx_hw_nexthop_print.h"
#include "hwdump_fixture.h"
#include "tests/support/call_log.h"

namespace hwdump {
namespace {

// Goes the way a user does: switches dumps on as a whole, then for this object, and reads the
// object's "all" node. That text opens with a "#Hardware ... dumps is enabled" line, which the
// printers called directly through printed() do not give. The checks are EXPECT because ASSERT
// needs a function returning void.
std::string node_dump(const char *object)
{
    EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", "1"), 0);
    EXPECT_EQ(kestd::zof_write((std::string("/ctrl/hw/") + object).c_str(), "1"), 0);
    return kestd::zof_read((std::string("/run/hw/") + object + "/all").c_str());
}

// Puts one value into a printf format, so the format must hold exactly one conversion fitting a
// 32-bit integer. The LAG checks pass "0x%x" and the ECMP checks "%d". Text beyond 95 characters
// would be cut off.
std::string hex(const char *format, uint32_t v)
{
    char b[96];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// Builds the whole line a printer leaves for a failed read, newline included. With indent 2 it is
// three spaces, "ERROR_", the call's name, " : " and the status text, so it can be joined to
// line() results and compared exactly.
std::string error_line(unsigned indent, const char *function, int status)
{
    return line(indent, std::string("ERROR_") + function + " : " + kq_status_str(status));
}

// Two LAGs in partition 0: the first without members, the second with two.
struct lags {
    uint32_t empty = 0, full = 0;
    // Each id carries device and port number: 0x10001 is printed as device 1, phy 1, which the
    // failed-read test relies on.
    uint32_t members[2] = {0x10001, 0x10002};
};
// Needs brx_handle open, so call it after bring_up(). The empty LAG is created first because the
// tests expect the walk to meet it before the full one.
lags make_lags()
{
    lags l;
    EXPECT_EQ(kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, &l.empty, nullptr, 0), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, &l.full, nullptr, 0), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &l.full, l.members, 2), KQ_STATUS_SUCCESS);
    // Only the collector of the first member is enabled and its distributor is left alone. The
    // dump must then show "enabled" next to "disabled", which proves that the two modes are read
    // separately.
    EXPECT_EQ(kq_api_lag_port_collector_set(brx_handle, l.full, l.members[0], KQ_LAG_MEMBER_ENABLE), KQ_STATUS_SUCCESS);
    return l;
}

// Checks the complete dump from the hash parameters down to each member. Joined line() strings
// prove that lines follow each other directly, so an extra line between them fails the check too.
TEST_F(hwdump_test, lag_dump_walks_every_port_group)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        // The field mask has bits 0, 9 and 14 set, 0x4201, and the dump must turn it into exactly
        // three lag-hash-field lines. The 7 comes back as the seed 0x7.
        const kq_lag_hash_flow_params_t hash{1, 1u << 0 | 1u << 9 | 1u << 14, 7, 1};
        ASSERT_EQ(kq_api_lag_hash_flow_params_set(brx_handle, &hash), KQ_STATUS_SUCCESS);
        const lags l = make_lags();
        // The check on neighbouring blocks below expects the empty LAG just before the full one,
        // so the ids must rise in the order of creation.
        ASSERT_LT(l.empty, l.full);
        const std::string text = node_dump("lag");
        // rfind with position 0 can match only at the very start, so this is a "begins with" test.
        // It fixes the order of the hash lines and the blank line before lag-port-info.
        EXPECT_EQ(text.rfind("#Hardware lag object dumps is enabled\n" + line(0, "hw-lag-hash-params:") +
                                 line(2, "lag-hash-type : xor") + line(2, "hash-seed : 0x7") +
                                 line(2, "is-lag-hash-symmtric : yes") + line(2, "lag-hash-fields:") +
                                 line(4, "lag-hash-field : ingress-port") + line(4, "lag-hash-field : source-ip") +
                                 line(4, "lag-hash-field : flow-label") + line(0, "") + line(0, "lag-port-info:"),
                             0),
                  0u)
            << text.substr(0, 600);
        // the empty LAG says so and the walk goes on to the next
        EXPECT_TRUE(has(text, line(2, hex("hw-lag-port-group 0x%x:", l.empty)) +
                                  line(4, hex("ERROR: No ports associated to lag_id 0x%x", l.empty)) + line(0, "") +
                                  line(2, hex("hw-lag-port-group 0x%x:", l.full)) + line(4, "port-list:") +
                                  line(6, "hw-logical-port 0x10001:")));
        // The second member's heading comes straight after the first member's distributor line, so
        // nothing else is printed for a member after its two modes.
        EXPECT_TRUE(has(text, line(8, "lag-port-collector-mode : enabled") +
                                  line(8, "lag-port-distrubutor-mode : disabled") + line(6, "hw-logical-port 0x10002:")));
        // With no redirection in place the LAG's own port attributes follow at once, with no list
        // of LAGs redirected to it in between.
        EXPECT_TRUE(has(text, line(4, "lag-redirect:") + line(6, "is-lag-port-redirected : no") +
                                  line(4, hex("hw-port-lag 0x%x:", l.full))));
        // No fine grain distribution was set, and the section is then left out altogether instead
        // of being shown with a count of 0.
        EXPECT_FALSE(has(text, "lag-fine-grain-distribution"));
        // (the chip answers a LAG's MTU and address reads as an invalid port:
        // its port attributes show those error lines, as the chip has it)
        EXPECT_FALSE(has(text, "ERROR_kq_api_lag"));
    });
}

// Covers the optional parts of a group, which the plain walk leaves out: another LAG redirected
// here and weighted members. Both sides of the redirection are printed, since they look quite
// different.
TEST_F(hwdump_test, lag_group_redirection_and_fine_grain)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        const lags l = make_lags();
        uint32_t other = 0;
        ASSERT_EQ(kq_api_lag_port_group_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, &other, nullptr, 0), KQ_STATUS_SUCCESS);
        // The order of the arguments matters: "other" is redirected onto the full LAG. That is why
        // "other" appears in the full LAG's list below and not the reverse.
        ASSERT_EQ(kq_api_lag_redirect_set(brx_handle, KQ_ACCESS_CMD_CREATE, other, l.full), KQ_STATUS_SUCCESS);
        const kq_lag_fine_grain_params_t params{64, {}};
        const kq_lag_fine_grain_member_t fg[2] = {{l.members[0], 3}, {l.members[1], 1}};
        // The distribution is placed straight into the simulator. Its two members give the "(2)"
        // in the heading, and the first one's weight of 3 is looked for below.
        ASSERT_EQ(kq_sim_lag_fine_grain_set(l.full, &params, fg, 2), 0);
        // Printing one group at indent 0 puts its sections at indent 2. In the complete dump the
        // same sections sit at 4, under a group heading at 2.
        const std::string text = printed([&](FILE *f) { hal_brx_hw_lag_port_group_print(l.full, 0, f, 0); });
        EXPECT_TRUE(has(text, line(2, "lag-ports-redirected-to-me:") + line(4, hex("hw-logical-port 0x%x:", other))));
        EXPECT_TRUE(has(text, line(2, "lag-fine-grain-distribution (2):") + line(4, "hw-lag-fine-grain-params:") +
                                  line(6, "resolution : 64") + line(4, "hw-lag-fine-grain-member-port : 0x10001") +
                                  line(6, "weight : 3")));
        EXPECT_TRUE(has(text, line(2, hex("hw-port-lag 0x%x:", l.full))));
        const std::string redirected = printed([&](FILE *f) { hal_brx_hw_lag_port_group_print(other, 0, f, 0); });
        // An exact comparison: a LAG without members stops after its error line, so even its own
        // redirection is not shown.
        EXPECT_EQ(redirected, line(0, hex("hw-lag-port-group 0x%x:", other)) +
                                  line(2, hex("ERROR: No ports associated to lag_id 0x%x", other)));
    });
}

// Shows how far each failure reaches: one line of a member, the whole dump after the hash read, or
// the rest of the walk. Faults are set just before the print they are meant for.
TEST_F(hwdump_test, lag_dump_failed_reads)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        const lags l = make_lags();
        // a member whose collector read passes with 21 shows no collector line
        ASSERT_EQ(kq_sim_fault_set("kq_api_lag_port_collector_get", KQ_STATUS_ENTRY_NOT_FOUND, KQ_SIM_FAULT_ONCE, 0), 0);
        std::string text = printed([&](FILE *f) { hal_brx_hw_lag_port_group_print(l.full, 0, f, 0); });
        // The distributor line follows phy-id directly. The entry-not-found status thus prints no
        // error line and does not keep the next read from being made.
        EXPECT_TRUE(has(text, line(4, "hw-logical-port 0x10001:") + line(6, "port-type : network") +
                                  line(6, "device-id : 1") + line(6, "phy-id : 1") +
                                  line(6, "lag-port-distrubutor-mode : disabled")));

        // a failed hash read: that line and nothing else
        ASSERT_EQ(kq_sim_fault_set("kq_api_lag_hash_flow_params_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
        EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_lag_object_print(f, 0); }),
                  error_line(0, "kq_api_lag_hash_flow_params_get", KQ_STATUS_ERROR));

        // a failed walk ends the whole dump
        ASSERT_EQ(kq_sim_fault_set("kq_api_lag_port_group_iter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2), 0);
        text = printed([&](FILE *f) { hal_brx_hw_lag_object_print(f, 0); });
        // The fault hits the second step of the walk. The first step has already delivered the
        // empty LAG, so that one is printed and the full one is never reached.
        EXPECT_TRUE(has(text, hex("hw-lag-port-group 0x%x:", l.empty)));
        EXPECT_FALSE(has(text, hex("hw-lag-port-group 0x%x:", l.full)));
        // Compares the tail of the text with the error line, so nothing may be printed after it.
        // Indent 0 puts it at the level of the dump's headings, not of a group.
        EXPECT_EQ(text.substr(text.size() - error_line(0, "kq_api_lag_port_group_iter_get", KQ_STATUS_ERROR).size()),
                  error_line(0, "kq_api_lag_port_group_iter_get", KQ_STATUS_ERROR));

        // every partition's walk starts again from the first LAG
        const kq_swid_t swids[2] = {0, 1};
        kq_sim_swid_list_set(swids, 2);
        // Forgets the calls made so far, so that the log holds only the walks of the next dump.
        // Its text is thrown away, as only the calls count here.
        kq_sim_calls_clear();
        printed([&](FILE *f) { hal_brx_hw_lag_object_print(f, 0); });
        std::vector<kq_sim_call_t> firsts;
        for (const kq_sim_call_t &c : testsupport::calls_of("kq_api_lag_port_group_iter_get"))
            if (testsupport::call_has(c, "cmd=27"))
                firsts.push_back(c);
        // Two partitions must give two such calls. ASSERT is needed, as the lines below index the
        // vector.
        ASSERT_EQ(firsts.size(), 2u);
        EXPECT_TRUE(testsupport::call_has(firsts[0], "swid=0 key=0x0")) << firsts[0].args;
        // A key left over from partition 0 would show here as a LAG id instead of 0x0.
        EXPECT_TRUE(testsupport::call_has(firsts[1], "swid=1 key=0x0")) << firsts[1].args;
    });
}

kq_next_hop_t ip_next_hop(uint32_t ip, uint16_t rif, uint32_t weight)
{
    kq_next_hop_t nh{};
    nh.next_hop_key.type = 1;
    nh.next_hop_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_IPV4;
    nh.next_hop_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = ip; // host order
    nh.next_hop_key.next_hop_key_entry.ip.rif = rif;
    nh.next_hop_data.weight = weight;
    return nh;
}

// Two containers: two weighted IP next hops; one MPLS next hop.
std::pair<kq_ecmp_id_t, kq_ecmp_id_t> make_ecmps()
{
    kq_next_hop_t ip[2] = {ip_next_hop(0x0a000001, 5, 3), ip_next_hop(0x0a000002, 6, 1)};
    kq_ecmp_id_t a = 0, b = 0;
    uint32_t n = 2;
    EXPECT_EQ(kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_CREATE, &a, ip, &n), KQ_STATUS_SUCCESS);
    kq_next_hop_t mpls{};
    mpls.next_hop_key.type = 4;
    mpls.next_hop_key.next_hop_key_entry.mpls.label_count = 1;
    mpls.next_hop_key.next_hop_key_entry.mpls.labels[0].label = 100;
    // The count is passed by pointer, so it is set afresh for the single MPLS next hop instead of
    // keeping the 2 of the first container.
    n = 1;
    EXPECT_EQ(kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_CREATE, &b, &mpls, &n), KQ_STATUS_SUCCESS);
    // Only the second container gets attributes: type 1 is printed as resilient and container type
    // 1 as mpls. The first keeps its defaults and shows as static, so the dump must read
    // attributes per container.
    kq_ecmp_attributes_t attr{};
    attr.ecmp_type = 1;
    attr.container_type = 1;
    attr.group_size = 64;
    EXPECT_EQ(kq_api_router_ecmp_attributes_set(brx_handle, b, &attr), KQ_STATUS_SUCCESS);
    return {a, b};
}

TEST_F(hwdump_test, nexthop_dump_prints_every_container_read_count_first)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        kq_sim_calls_clear();
        // Taken before any container exists and compared at the end: an empty walk leaves the
        // heading alone, without an error line.
        const std::string empty = printed([&](FILE *f) { hal_brx_hw_nexthop_object_print(f, 0); });
        const auto [a, b] = make_ecmps();
        // the chip resolved only the first of a's next hops
        const kq_next_hop_t resolved = ip_next_hop(0x0a000001, 5, 3);
        // The operational list now holds one next hop and the configured list two, so a dump that
        // mixed up the two reads would show the wrong count.
        ASSERT_EQ(kq_sim_ecmp_operational_set(a, &resolved, 1), 0);
        kq_sim_calls_clear();
        const std::string text = node_dump("nexthop");
        // Used for both lists, since a next hop looks the same in each. The weight sits at indent
        // 12, four below its nhdata heading.
        const std::string hop1 = line(6, "nexthop-entry:") + line(8, "nh-type-ip : ip 10.0.0.1 rif 5") +
                                 line(8, "nhdata:") + line(12, "weight : 3");
        EXPECT_TRUE(has(text, "#Hardware nexthop object dumps is enabled\n" + line(0, "hw-router-ecmps:") +
                                  line(2, hex("hw-router-ecmp : %d", a)) + line(4, "hw-router-ecmp-attributes:") +
                                  line(6, "router-ecmp-type : static")));
        EXPECT_TRUE(has(text, line(4, "nexthop-list:") + hop1));
        EXPECT_TRUE(has(text, line(8, "nh-type-ip : ip 10.0.0.2 rif 6") + line(8, "nhdata:") + line(12, "weight : 1")));
        EXPECT_TRUE(has(text, line(4, "operational-nexthop-list:") + hop1));
        // The containers are separated by a line with nothing but its three spaces of indent.
        EXPECT_TRUE(has(text, line(2, "") + line(2, hex("hw-router-ecmp : %d", b)) + line(4, "hw-router-ecmp-attributes:") +
                                  line(6, "router-ecmp-type : resilient") + line(6, "router-ecmp-container-type : mpls")));
        EXPECT_TRUE(has(text, line(8, "label count 1") + line(8, "label 0: 100 ")));
        EXPECT_EQ(text.find("ERROR"), std::string::npos);
        // each list read count first, then filled with the count it gave
        const std::vector<kq_sim_call_t> reads = testsupport::calls_of("kq_api_router_ecmp_get");
        const std::vector<kq_sim_call_t> oper = testsupport::calls_of("kq_api_router_operational_ecmp_get");
        ASSERT_GE(reads.size(), 2u);
        ASSERT_GE(oper.size(), 2u);
        // The first container walked is a, so the first two reads are its own: one with count 0
        // and no list, then one with the 2 it was told.
        EXPECT_TRUE(testsupport::call_has(reads[0], "count=0 list=0")) << reads[0].args;
        EXPECT_TRUE(testsupport::call_has(reads[1], "count=2 list=1")) << reads[1].args;
        // The operational read asks for 1, its own count, and not the 2 of the configured list.
        EXPECT_TRUE(testsupport::call_has(oper[1], "count=1 list=1")) << oper[1].args;
        EXPECT_EQ(empty, line(0, "hw-router-ecmps:"));
    });
}

TEST_F(hwdump_test, nexthop_dump_failed_reads)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        const auto [a, b] = make_ecmps();
        // a failed attribute read ends that container only
        ASSERT_EQ(kq_sim_fault_set("kq_api_router_ecmp_attributes_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
        std::string text = printed([&](FILE *f) { hal_brx_hw_nexthop_object_print(f, 0); });
        // The one-time fault falls on a, the first in the walk. The separator and the full block
        // of b still follow its error line.
        EXPECT_TRUE(has(text, line(2, hex("hw-router-ecmp : %d", a)) +
                                  error_line(4, "kq_api_router_ecmp_attributes_get", KQ_STATUS_ERROR) + line(2, "") +
                                  line(2, hex("hw-router-ecmp : %d", b)) + line(4, "hw-router-ecmp-attributes:")));
        // a walk that answers no container (id 0) ends there, quietly
        ASSERT_EQ(kq_sim_fault_set("kq_api_router_ecmp_iter_get", KQ_STATUS_ENTRY_NOT_FOUND, KQ_SIM_FAULT_NTH, 2), 0);
        text = printed([&](FILE *f) { hal_brx_hw_nexthop_object_print(f, 0); });
        EXPECT_TRUE(has(text, hex("hw-router-ecmp : %d", a)));
        EXPECT_FALSE(has(text, hex("hw-router-ecmp : %d", b)));
        EXPECT_FALSE(has(text, "ERROR"));
        // a failed operational read ends its container after the configured list
        ASSERT_EQ(kq_sim_fault_set("kq_api_router_operational_ecmp_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
        text = printed([&](FILE *f) { hal_brx_hw_router_ecmp_print(a, f, 0); });
        EXPECT_TRUE(has(text, line(2, "nexthop-list:")));
        // The error line must be the very last text. It stands at indent 2 because the container
        // is printed alone at indent 0.
        EXPECT_EQ(text.substr(text.size() - error_line(2, "kq_api_router_operational_ecmp_get", KQ_STATUS_ERROR).size()),
                  error_line(2, "kq_api_router_operational_ecmp_get", KQ_STATUS_ERROR));
        // the iteration failing: its line under the heading, and no container
        ASSERT_EQ(kq_sim_fault_set("kq_api_router_ecmp_iter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
        EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_nexthop_object_print(f, 0); }),
                  line(0, "hw-router-ecmps:") + error_line(2, "kq_api_router_ecmp_iter_get", KQ_STATUS_ERROR));
    });
}

} // namespace
} // namespace hwdump
