// The bridge and FDB dumps over the simulated chip: what /run/hw/bridge/all
// and /run/hw/fdb-params/all print, walk and stop on.  The value printers of
// the FDB records belong to the port dumps; these tests read their own lines
// and the calls the walks make.
#include <cstring>
#include <string>
#include <vector>

#include <kq_api_fdb.h>
#include <kq_api_l2mc.h>
#include <kq_api_lag.h>
#include <kq_api_port_vport.h>
#include <kq_sim_fdb.h>

#include "backend/brx/l2/hal_brx_l2_fdb.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/show/hal_brx_hw_bridge_print.h"
#include "dump_fixture.h"
#include "tests/support/call_log.h"

namespace dump {
namespace {

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The lines of text between the first line equal to from and the first
// later line equal to to (both excluded).
std::string between(const std::string &text, const std::string &from, const std::string &to)
{
    const size_t a = text.find(from);
    if (a == std::string::npos)
        return "<no " + from + ">";
    const size_t start = a + from.size();
    const size_t b = text.find(to, start);
    return text.substr(start, b == std::string::npos ? std::string::npos : b - start);
}

kq_fdb_uc_mac_addr_params_t uc_mac(kq_bridge_id_t bridge, uint8_t last, uint32_t kind, uint32_t lid)
{
    kq_fdb_uc_mac_addr_params_t e{};
    e.fid_vid = bridge;
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
    std::memcpy(e.mac_addr, mac, 6);
    e.log_port = lid;
    e.entry_type = kind;
    return e;
}

struct bridge_world {
    kq_bridge_id_t first = 0, second = 0;
    uint32_t lid = 0;
};

// Two bridges, the first with two vports, two unicast MACs (kinds 0 and 3)
// and one multicast MAC with two destination ports.
bridge_world two_bridges(hal_brx_backend *b)
{
    bridge_world w;
    (void)b;
    // The chip's first two ports (lid 0x1<n>00), as device bring-up maps them.
    w.lid = 0x10100;
    const uint32_t lid2 = 0x10200;
    EXPECT_EQ(kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &w.first), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &w.second), KQ_STATUS_SUCCESS);
    for (uint16_t vid : {300, 301}) {
        uint32_t vport = 0;
        EXPECT_EQ(kq_api_port_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, w.lid, vid, &vport), KQ_STATUS_SUCCESS);
        EXPECT_EQ(kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, w.first, vport), KQ_STATUS_SUCCESS);
    }
    kq_fdb_uc_mac_addr_params_t macs[2] = {uc_mac(w.first, 0xa0, KQ_FDB_UC_STATIC, w.lid),
                                           uc_mac(w.first, 0xa3, KQ_FDB_UC_AGEABLE, w.lid)};
    uint32_t count = 2;
    EXPECT_EQ(kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, macs, &count), KQ_STATUS_SUCCESS);
    kq_mac_addr_t mc{{0x01, 0x00, 0x5e, 0x00, 0x00, 0x07}};
    const uint32_t ports[2] = {w.lid, lid2};
    EXPECT_EQ(kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, w.first, mc, nullptr, 0), KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_api_fdb_mc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD_PORTS, 0, w.first, mc, ports, 2),
              KQ_STATUS_SUCCESS);
    EXPECT_EQ(kq_api_fdb_polling_interval_set(brx_handle, 0, 5), KQ_STATUS_SUCCESS);
    return w;
}

std::string bridge_node()
{
    EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", "1"), 0);
    EXPECT_EQ(kestd::zof_write("/ctrl/hw/bridge", "1"), 0);
    return kestd::zof_read("/run/hw/bridge/all");
}

// Which unicast entries each kind's walk returned: (selector, count) of every
// read that answered an entry.
std::vector<std::pair<unsigned long long, unsigned long long>> uc_hits()
{
    std::vector<std::pair<unsigned long long, unsigned long long>> hits;
    for (const kq_sim_call_t &c : testsupport::calls_of("kq_api_fdb_uc_mac_addr_get"))
        if (c.status == KQ_STATUS_SUCCESS)
            hits.emplace_back(*testsupport::call_arg_num(c, "selector"), *testsupport::call_arg_num(c, "fid"));
    return hits;
}

// Each unicast MAC prints under its own kind, line for line: its bridge, MAC,
// kind, action and destination, the destination port decoded below.
TEST_F(dump_test, bridge_node_prints_each_unicast_mac_line_for_line)
{
    isolated([&] {
        hal_brx_backend *b = bring_up();
        ASSERT_NE(b, nullptr);
        const bridge_world w = two_bridges(b);
        const std::string text = bridge_node();
        const std::string fid = std::to_string(w.first);
        const struct {
            const char *kind, *next_kind, *mac;
        } entries[] = {{"static", "remote", "00:11:22:33:44:a0"}, {"ageable", "aged", "00:11:22:33:44:a3"}};
        for (const auto &e : entries) {
            SCOPED_TRACE(e.kind);
            const std::string under = between(text, std::string("hw-bridge-fdb-unicast-") + e.kind + "-entries:\n",
                                              std::string("hw-bridge-fdb-unicast-") + e.next_kind + "-entries:\n");
            const std::string want = "             mac-address:\n"
                                     "               hw-bridge-fdb-uc-mac-address-params " +
                                     std::string(e.mac) + " " + fid +
                                     ":\n"
                                     "                 bridge-id : " +
                                     fid +
                                     "\n"
                                     "                 mac-address : " +
                                     e.mac +
                                     "\n"
                                     "                 fdb-uc-mac-entry-type : " +
                                     e.kind +
                                     "\n"
                                     "                 fdb-action : forward\n"
                                     "                 fdb-uc-mac-dest-type : logical-port\n"
                                     "                 hw-logical-dst-logical-properties:\n"
                                     "                   hw-logical-port 0x10100:\n"
                                     "                     port-type : network\n";
            EXPECT_NE(under.find(want), std::string::npos) << under;
            EXPECT_EQ(count_of(under, "hw-bridge-fdb-uc-mac-address-params "), 1u) << under;
        }
    });
}

TEST_F(dump_test, bridge_node_prints_bridges_vports_and_the_fdb_of_each_kind)
{
    isolated([&] {
        hal_brx_backend *b = bring_up();
        ASSERT_NE(b, nullptr);
        const bridge_world w = two_bridges(b);
        const size_t mark = kq_sim_call_count();
        const std::string text = bridge_node();

        EXPECT_EQ(text.rfind("#Hardware bridge object dumps is enabled\n hw-bridges:\n", 0), 0u) << text;
        const std::string first = "     hw-bridge " + std::to_string(w.first) + ":\n";
        const std::string second = "     hw-bridge " + std::to_string(w.second) + ":\n";
        EXPECT_EQ(between(text, first, second).rfind("       hw-bridge-vports:\n", 0), 0u) << text;
        EXPECT_EQ(between(text, second, " hw-fdb:\n"), "   \n \n") << "nothing under a bridge without vports";
        // The vports are read count first, then listed; the empty bridge
        // only counted.
        std::vector<std::string> reads;
        for (const kq_sim_call_t &c : testsupport::calls_of("kq_api_bridge_vport_get"))
            reads.push_back(std::to_string(*testsupport::call_arg_num(c, "bridge")) + "/" +
                            std::to_string(*testsupport::call_arg_num(c, "count")));
        const std::vector<std::string> want_reads = {std::to_string(w.first) + "/0", std::to_string(w.first) + "/2",
                                                     std::to_string(w.second) + "/0"};
        EXPECT_EQ(reads, want_reads);
        EXPECT_NE(text.find("   fdb-polling-interval : 5 (0.500 secs)\n"), std::string::npos) << text;
        EXPECT_NE(text.find("   fdb-batch-size : 4096\n"), std::string::npos);
        // Five kinds per bridge, each with its count, limit and learn-mode reads.
        const std::string uc = between(text, "       hw-bridge-fdb-unicast " + std::to_string(w.first) + ":\n",
                                       "       hw-bridge-fdb-multicast " + std::to_string(w.first) + ":\n");
        EXPECT_EQ(count_of(uc, "macs-learnt : "), 5u) << uc;
        EXPECT_EQ(count_of(uc, "max-dynamic-mac-learn-limit : "), 5u);
        EXPECT_EQ(count_of(uc, "mac-address:\n"), 5u);
        size_t learn_mode_reads = 0;
        for (const kq_sim_call_t &c : testsupport::calls_of("kq_api_fdb_fid_learn_mode_get"))
            learn_mode_reads += testsupport::call_arg_num(c, "fid") == w.first ? 1 : 0;
        EXPECT_EQ(learn_mode_reads, 5u);
        for (const char *kind : {"static", "remote", "ageable", "aged", "non-aged"})
            EXPECT_NE(uc.find(std::string("hw-bridge-fdb-unicast-") + kind + "-entries:\n"), std::string::npos) << kind;

        // The walk: GET_FIRST with the bridge in the filter, then GET_NEXT
        // from the entry returned; each MAC only under its own kind.
        const auto walks = testsupport::calls_of("kq_api_fdb_uc_mac_addr_get");
        ASSERT_FALSE(walks.empty());
        EXPECT_EQ(*testsupport::call_arg_num(walks[0], "cmd"), 27u);
        EXPECT_EQ(*testsupport::call_arg_num(walks[0], "fid_filter"), 1u);
        EXPECT_EQ(*testsupport::call_arg_num(walks[0], "fid"), w.first);
        EXPECT_EQ(*testsupport::call_arg_num(walks[1], "cmd"), 18u);
        const std::vector<std::pair<unsigned long long, unsigned long long>> want = {{0, w.first}, {3, w.first}};
        EXPECT_EQ(uc_hits(), want);
        // The multicast entry: two destination ports read, its group key the
        // bridge and the entry's MAC; empty flood lists print no header.
        // The chip's bridges are vFIDs from 4096 on: no IGMPv3 block.
        ASSERT_GE(w.first, 4096);
        EXPECT_EQ(text.find("fdb-igmpv3-state:"), std::string::npos);
        EXPECT_EQ(text.find("fdb-control-unicast:"), std::string::npos);
        EXPECT_EQ(text.find("fdb-control-broadcast:"), std::string::npos);
        EXPECT_EQ(count_of(text, "mac-destination-ports:\n"), 1u);
        const auto dest = testsupport::calls_of("kq_api_fdb_mc_mac_addr_get");
        ASSERT_EQ(dest.size(), 2u) << "count, then the two ports";
        EXPECT_EQ(*testsupport::call_arg_num(dest[1], "count"), 2u);
        EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
        EXPECT_GT(kq_sim_call_count(), mark);
    });
}

// The FDB stops on a failed bridge walk, for every later partition too; with
// no partitions both nodes say so; a failing count read costs its kind.
TEST_F(dump_test, fdb_errors_end_what_the_walk_cannot_read)
{
    isolated([&] {
        hal_brx_backend *b = bring_up();
        ASSERT_NE(b, nullptr);
        two_bridges(b);
        const kq_swid_t swids[2] = {0, 1};
        kq_sim_swid_list_set(swids, 2);
        // The bridge list takes one call per bridge and one past the last;
        // the next call is the first partition's walk.
        uint32_t bridges = 0;
        ASSERT_EQ(kq_api_bridge_iter_get(brx_handle, KQ_ACCESS_CMD_GET_FIRST, nullptr, nullptr, nullptr, &bridges),
                  KQ_STATUS_SUCCESS);
        ASSERT_EQ(kq_sim_fault_set("kq_api_bridge_iter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, bridges + 2), 0);
        std::string text = bridge_node();
        EXPECT_EQ(count_of(text, " hw-bridge-fdb-info:\n"), 1u) << text;
        const std::string error = std::string("     ERROR_kq_api_bridge_iter_get : ") + kq_status_str(KQ_STATUS_ERROR) + "\n";
        ASSERT_GE(text.size(), error.size());
        EXPECT_EQ(text.substr(text.size() - error.size()), error) << "nothing follows the error line:\n" << text;
        kq_sim_fault_clear(nullptr);

        kq_sim_swid_list_set(nullptr, 0);
        text = kestd::zof_read("/run/hw/bridge/all");
        EXPECT_NE(text.find("\n hw-fdb:\n   hw-bridge-fdb-src-miss-protect-drop-counter:\n     packets : 0\n"
                            "   ERROR: No swids found\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/fdb-params", "1"), 0);
        EXPECT_EQ(kestd::zof_read("/run/hw/fdb-params/all"),
                  "#FDB Params dumps is enabled\n FDB-PARAMS:\n   ERROR: No swids found\n");

        const kq_swid_t one[1] = {0};
        kq_sim_swid_list_set(one, 1);
        ASSERT_EQ(kq_sim_fault_set("kq_api_fdb_uc_fid_count_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1), 0);
        const size_t mark = kq_sim_call_count();
        text = kestd::zof_read("/run/hw/bridge/all");
        EXPECT_EQ(count_of(text, "ERROR_kq_api_fdb_uc_fid_count_get"), 1u);
        // The first kind of the first bridge read no entries: the static MAC
        // is not walked; the ageable one still is.
        size_t static_reads = 0;
        for (const kq_sim_call_t &c : testsupport::calls(mark))
            if (std::string(c.func) == "kq_api_fdb_uc_mac_addr_get" && *testsupport::call_arg_num(c, "selector") == 0 &&
                c.status == KQ_STATUS_SUCCESS)
                ++static_reads;
        EXPECT_EQ(static_reads, 0u);
    });
}

// The FDB information of a partition, line by line (the learning control
// as the chip keeps it), and the multicast
// bridge limit: no IGMPv3 block above bridge 4095; a zero polling interval.
TEST_F(dump_test, fdb_information_and_the_igmpv3_range)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        ASSERT_EQ(kq_api_fdb_polling_interval_set(brx_handle, 0, 0), KQ_STATUS_SUCCESS);
        ASSERT_EQ(kq_api_fdb_age_time_set(brx_handle, 0, 300), KQ_STATUS_SUCCESS);
        kq_sim_fdb_src_miss_drops_set(12);
        // independent VLAN learning, roaming MACs not learnt: each field
        // shows under its own name
        const kq_fdb_learn_ctrl_t ctrl{1, 0};
        kq_sim_fdb_learn_ctrl_set(0, &ctrl);
        captured c;
        hal_brx_hw_bridge_fdb_src_miss_protect_drop_counters_print(c.out(), 0);
        hal_brx_hw_bridge_fdb_info_print(0, c.out(), 0);
        hal_brx_hw_bridge_fdb_multicast_entry_print(0, 4096, c.out(), 0);
        hal_brx_hw_bridge_fdb_multicast_entry_print(0, 4095, c.out(), 0);
        const std::string text = c.text();
        EXPECT_EQ(text.rfind(" hw-bridge-fdb-src-miss-protect-drop-counter:\n   packets : 12\n"
                             " hw-bridge-fdb-info:\n   fdb-age-time : 300 secs\n"
                             "   fdb-polling-interval : 0 (0.000 secs)\n   fdb-macs-learnt : 0\n"
                             "   fdb-batch-size : 4096\n"
                             "   hw-bridge-fdb-learn-control:\n"
                             "     fdb-learn-svl-mode : independent-vlan-learning\n"
                             "     fdb-learn-roam-mode : dont-learn\n",
                             0),
                  0u)
            << text;
        EXPECT_EQ(count_of(text, "fdb-igmpv3-state:"), 1u) << "only bridge 4095 has one";
        EXPECT_EQ(testsupport::calls_of("kq_api_fdb_igmpv3_state_get").size(), 1u);
    });
}

// A failed vport list read prints its line and no vport: the zeroed list
// names none the chip has.
TEST_F(dump_test, a_failed_vport_list_read_ends_the_bridges_vports)
{
    isolated([&] {
        hal_brx_backend *b = bring_up();
        ASSERT_NE(b, nullptr);
        const bridge_world w = two_bridges(b);
        ASSERT_EQ(kq_sim_fault_set("kq_api_bridge_vport_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2), 0);
        const size_t mark = kq_sim_call_count();
        captured c;
        hal_brx_hw_bridge_vports_print(w.first, c.out(), 0);
        EXPECT_EQ(c.text(), std::string(" hw-bridge-vports:\n ERROR_kq_api_bridge_vport_get : ") +
                                kq_status_str(KQ_STATUS_ERROR) + "\n");
        for (const kq_sim_call_t &call : testsupport::calls(mark))
            EXPECT_STRNE(call.func, "kq_api_port_vport_base_get");
    });
}

} // namespace
} // namespace dump
