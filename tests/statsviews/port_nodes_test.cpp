// The port statistics nodes against the simulated switch: which ports get
// nodes as the daemon maps and releases them, what a node prints with the
// switch off and on, and the per-port, all-port and bond clears.
#include <algorithm>
#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_swport.h>
#include <kestd_test.h>
#include <kq_api_port_counter.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_bulk.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/stats/hal_brx_stat.h"
#include "backend/brx/stats/hal_brx_stat_port_zof.h"
#include "backend/brx/stats/hal_brx_stat_zof.h"
#include "tests/l3/l3_fixture.h"
#include "tests/support/call_log.h"

namespace slot = hal_brx::slot;

namespace {

using namespace testsupport;

// Fixture for the port node tests. A test picks a port record with port(), builds node paths from
// its linux_intf, and drives the nodes with show() and write(), or counts them with nodes_of().
// The tests reach the simulated switch through handle_ after up() has succeeded.
class port_nodes : public l3::l3_switch {
protected:
    // The nodes under the port's clear and show folders.
    static std::vector<std::string> nodes_of(const std::string &port)
    {
        // Both folders go into one list, so its size is the sum of the two: one clear node plus
        // thirteen show nodes gives the 14 that the tests expect for a mapped port.
        std::vector<std::string> found;
        // The callback captures nothing so that it can serve as a plain function pointer, and the
        // list travels through arg instead. Each path is copied into a string of its own.
        auto collect = [](const char *path, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(path); };
        // The slash after the port name ends it, so the path built for swp1 is not a leading part
        // of the one for swp10.
        kestd_zof_walk(("/ctrl/hal/brx/stats/port/" + port + "/").c_str(), collect, &found);
        kestd_zof_walk(("/run/stats/port/" + port + "/").c_str(), collect, &found);
        return found;
    }

    // The i-th port record by interface name (swp1, swp2, ...).
    hal_brx_port_info_entry *port(uint32_t i)
    {
        // The records come out in the hash table's walk order, which says nothing about names, so
        // they are gathered first and sorted afterwards.
        std::vector<hal_brx_port_info_entry *> all;
        hash_table_foreach(
            hal_brx_port_module_data_get(handle_)->linux_intf_ht,
            [](void *v, void *arg) {
                static_cast<std::vector<hal_brx_port_info_entry *> *>(arg)->push_back(
                    static_cast<hal_brx_port_info_entry *>(v));
                return HASH_TABLE_WALK_CONTINUE;
            },
            &all);
        // Shorter names sort first and equal lengths sort alphabetically. This puts swp2 before
        // swp10, where a plain string comparison would put swp10 first.
        std::sort(all.begin(), all.end(), [](const hal_brx_port_info_entry *x, const hal_brx_port_info_entry *y) {
            return std::string(x->linux_intf).size() != std::string(y->linux_intf).size()
                       ? std::string(x->linux_intf).size() < std::string(y->linux_intf).size()
                       : std::string(x->linux_intf) < std::string(y->linux_intf);
        });
        // An index past the last record gives null rather than reading beyond the list, so a test
        // can assert on the result.
        return i < all.size() ? all[i] : nullptr;
    }

    static std::string show(const std::string &path) { return kestd::zof_read(path.c_str()); }
    static std::string write(const std::string &path)
    {
        // A refused write is reported with its path but does not stop the test. The node's answer
        // is returned, because a write can succeed while the text says the operation is disabled.
        std::string reply;
        EXPECT_EQ(0, kestd::zof_write(path.c_str(), "1", &reply)) << path;
        return reply;
    }
};

// Checks registration twice: first a complete pass over four ports in different states, then the
// reinit slot after two of them have changed.
TEST_F(port_nodes, nodes_follow_the_ports_the_daemon_maps_and_releases)
{
    four_ports();
    isolated([&] {
        // An ASSERT returns from the function it stands in, which here is the lambda, so a failure
        // skips only the rest of this body.
        ASSERT_TRUE(up());
        hal_brx_port_info_entry *p[4];
        for (uint32_t i = 0; i < 4; ++i)
            ASSERT_NE(nullptr, p[i] = port(i));
        // The names are copied because the node paths are built from them again after the ports
        // have changed state.
        const std::string name[4] = {p[0]->linux_intf, p[1]->linux_intf, p[2]->linux_intf, p[3]->linux_intf};
        ASSERT_EQ(14u, nodes_of(name[0]).size());

        // the registration pass again, over: mapped, unmapped, mapped while
        // being released, unmapped
        kestd_port_mapped_set(p[1]->hal_port, 0);
        // This port stays mapped and only its state changes, so the check that it gets no nodes
        // shows that the mapped flag alone is not enough.
        kestd_port_state_set(p[2]->hal_port, HAL_PORT_STATE_RELEASING);
        kestd_port_mapped_set(p[3]->hal_port, 0);
        // Both trees are removed so that whatever is found in them afterwards was added by the
        // pass under test and not by up().
        zof_del("/run/stats/port");
        zof_del("/ctrl/hal/brx/stats/port");
        // The registration functions return 1 for success, whereas the node write helper returns 0
        // for success.
        ASSERT_EQ(1, hal_brx_stats_port_zof_init(handle_, 1));
        EXPECT_TRUE(zof_exists("/ctrl/hal/brx/stats/port/enable"));
        EXPECT_TRUE(zof_exists("/run/stats/port/discard-reasons"));
        // This node lies outside the two deleted trees, so it is expected to be present still
        // after registration has run a second time.
        EXPECT_TRUE(zof_exists("/run/stats/bulk-counter/transaction-skipped-ts"));

        struct node {
            const char *last;
            const char *help;
        };
        // Thirteen show nodes with their help texts. The two spellings differ in places, such as
        // pfc_wd against pfc-wd and tc against traffic class, so a help text cannot be derived
        // from the node name.
        const node expected[] = {
            {"cli", "Show port cli statistics"},         {"phy", "Show port phy statistics"},
            {"ieee802dot3", "Show port ieee802dot3 statistics"}, {"rfc2863", "Show port rfc2863 statistics"},
            {"rfc2819", "Show port rfc2819 statistics"}, {"rfc3635", "Show port rfc3635 statistics"},
            {"priority", "Show port priority statistics"}, {"tc", "Show port traffic class statistics"},
            {"buffer", "Show port buffer statistics"},   {"perf", "Show port perf statistics"},
            {"discards", "Show port discards"},          {"pfc_wd", "Show port pfc-wd statistics"},
            {"bulk_stats", "Show port bulk-stats statistics"},
        };
        const std::string clear0 = "/ctrl/hal/brx/stats/port/" + name[0] + "/clear";
        ASSERT_TRUE(zof_exists(clear0.c_str()));
        EXPECT_STREQ("Clear port statistics", kestd_zof_help(clear0.c_str()));
        for (const node &n : expected) {
            const std::string path = "/run/stats/port/" + name[0] + "/" + n.last;
            ASSERT_TRUE(zof_exists(path.c_str())) << path;
            EXPECT_STREQ(n.help, kestd_zof_help(path.c_str())) << path;
        }
        // The loop above would not notice a surplus node. The exact count, thirteen show nodes
        // plus clear, does.
        EXPECT_EQ(14u, nodes_of(name[0]).size());
        for (int i : {1, 2, 3})
            EXPECT_TRUE(nodes_of(name[i]).empty()) << name[i];

        // the daemon maps the fourth port and releases the first: slot 1
        // brings exactly those two up to date
        kestd_port_mapped_set(p[3]->hal_port, 1);
        // One port gains the right to nodes and another loses it before a single reinit call, so
        // that call has to both add and remove.
        kestd_port_state_set(p[0]->hal_port, HAL_PORT_STATE_RELEASING);
        // The first pair of parentheses fetches the slot's function for this handle and the second
        // pair calls it.
        EXPECT_EQ(1, hal_brx::backend_slot<slot::backend_reinit>(handle_)(handle_));
        EXPECT_TRUE(nodes_of(name[0]).empty());
        EXPECT_EQ(14u, nodes_of(name[3]).size());
        EXPECT_TRUE(nodes_of(name[1]).empty());
        EXPECT_TRUE(nodes_of(name[2]).empty());

        // with the switch off a node says so and reads nothing from the chip
        kq_sim_calls_clear();
        // The log was emptied just before, so an empty list afterwards proves that this read made
        // no logged call. The port switch has not been turned on in this test.
        EXPECT_EQ("Port cli statistics dump is disabled\n", show("/run/stats/port/" + name[3] + "/cli"));
        EXPECT_TRUE(calls().empty());
        // The write itself succeeds, as write() checks. Only the reply tells the user that nothing
        // was cleared.
        EXPECT_EQ("Port statistics clear operation is disabled\n",
                  write("/ctrl/hal/brx/stats/port/" + name[3] + "/clear"));
        EXPECT_TRUE(calls().empty());
    });
}

// Seeds two ports alike, clears one through its node, and then checks the calls made, their order
// and the counts left on both ports.
TEST_F(port_nodes, per_port_clear_clears_eleven_groups_of_that_port_only)
{
    four_ports();
    isolated([&] {
        ASSERT_TRUE(up());
        const hal_brx_port_info_entry *a = port(0);
        const hal_brx_port_info_entry *b = port(1);
        ASSERT_TRUE(a && b);
        // Without this switch the clear node answers that clearing is disabled, as the test above
        // shows.
        ASSERT_EQ(0, kestd::zof_write("/ctrl/hal/brx/stats/port/enable", "1"));
        for (const hal_brx_port_info_entry *p : {a, b})
            for (uint32_t kind : {KQ_SIM_CNTR_CLI, KQ_SIM_CNTR_RFC_2819})
                kq_sim_port_counter_add(kind, p->lid, 0, 5);

        kq_sim_calls_clear();
        EXPECT_EQ("Port statistics clear operation is enabled\n",
                  write(std::string("/ctrl/hal/brx/stats/port/") + a->linux_intf + "/clear"));
        // the groups in order, read-and-clear, the indexed ones over their indexes
        std::vector<std::string> seen;
        // Repeats are folded only for the three indexed groups and only when adjacent. A second
        // call for another group, or a return to an earlier one, would still appear in the list
        // and fail the comparison.
        for (const kq_sim_call_t &c : calls()) {
            std::string n = c.func;
            if (n == "kq_api_port_counter_prio_get" || n == "kq_api_port_counter_tc_get" ||
                n == "kq_api_port_counter_buff_get")
                if (!seen.empty() && seen.back() == n)
                    continue;
            seen.push_back(n);
            // Checked on the calls themselves, so a clear that touched the other port would be
            // caught even in a group where that port has no counts.
            EXPECT_NE(call_arg_num(c, "lid"), b->lid) << c.args;
        }
        // Eleven names, in the order the groups are cleared. RFC 2819 is not among them, which is
        // why its count is expected to survive below.
        EXPECT_EQ((std::vector<std::string>{
                      "kq_api_port_counter_ieee_802_dot_3_get", "kq_api_port_counter_rfc_2863_get",
                      "kq_api_port_counter_rfc_3635_get", "kq_api_port_counter_cli_get",
                      "kq_api_port_counter_prio_get", "kq_api_port_counter_tc_get", "kq_api_port_counter_buff_get",
                      "kq_api_port_counter_perf_get", "kq_api_port_counter_discard_get",
                      "kq_api_port_counter_phy_layer_get", "kq_api_port_discard_reason_get"}),
                  seen);
        for (const kq_sim_call_t &c : calls_of("kq_api_port_counter_cli_get"))
            EXPECT_EQ(call_arg_num(c, "cmd"), 32u) << c.args;

        // the port's CLI group reads zeros, the other port and RFC 2819 keep theirs
        kq_port_cntr_cli_t cli{};
        // The check uses a plain read so that looking at the counter does not itself change it.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_counter_cli_get(brx_handle, KQ_ACCESS_CMD_READ, a->lid, &cli));
        EXPECT_EQ(0u, cli.port_rx_frames);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_counter_cli_get(brx_handle, KQ_ACCESS_CMD_READ, b->lid, &cli));
        EXPECT_EQ(5u, cli.port_rx_frames);
        kq_port_cntr_rfc_2819_t rfc{};
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_counter_rfc_2819_get(brx_handle, KQ_ACCESS_CMD_READ, a->lid, &rfc));
        EXPECT_EQ(5u, rfc.ether_stats_octets);
        // The same zero must also be visible through the show node, which is what a user reads.
        const std::string cli_node = show(std::string("/run/stats/port/") + a->linux_intf + "/cli");
        EXPECT_NE(std::string::npos, cli_node.find("     rx-tx : 0 (0)/0 (0)\n")) << cli_node;
    });
}

// A refused node stops the per-port walk where it is: the port walked first
// keeps its fourteen nodes, the one being walked keeps the two added before
// the refused one, the later ports get none, and the registration (and the
// re-registration of slot 1) reports the port statistics failed.
TEST_F(port_nodes, a_refused_node_stops_the_walk_and_the_nodes_added_stay)
{
    // One way of adding the nodes, with the number of nodes it adds before reaching the ports. The
    // refused call is counted from the start of the pass, so that number shifts it.
    struct row {
        const char *what;
        uint8_t (*pass)(hal_brx_backend *);
        unsigned port_wide;  // nodes the pass adds before the walk
    };
    const row rows[] = {
        {"registration", hal_brx_stats_zof_init, 4},
        {"re-registration", hal_brx_stats_zof_reinit, 0},
    };
    four_ports();
    // Each pass gets its own isolated run and its own up(), and the trace names the pass in a
    // failure message.
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        isolated([&] {
            ASSERT_TRUE(up());
            std::vector<std::string> names;
            for (uint32_t i = 0; i < 4; ++i) {
                const hal_brx_port_info_entry *p = port(i);
                ASSERT_NE(nullptr, p);
                names.push_back(p->linux_intf);
                // The port's two folders are removed so that the pass has to add its nodes again.
                // Otherwise the counts below would include nodes left by up().
                zof_del(("/ctrl/hal/brx/stats/port/" + names.back()).c_str());
                zof_del(("/run/stats/port/" + names.back()).c_str());
                ASSERT_TRUE(nodes_of(names.back()).empty());
            }
            kestd_log_clear();
            // the third node of the second port walked
            kestd_zof_add_fail_nth(r.port_wide + 14 + 3);
            // The refused call is number 4 + 14 + 3 = 21 for registration and 0 + 14 + 3 = 17 for
            // re-registration. In both cases the first port is complete and the second has two
            // nodes.
            EXPECT_EQ(0, r.pass(handle_));
            EXPECT_TRUE(logged("ERR Port stats zof init failed"));
            std::vector<size_t> counts;
            for (const std::string &n : names) {
                const std::vector<std::string> got = nodes_of(n);
                counts.push_back(got.size());
                // The port with two nodes is the one being walked when the refusal came. Its two
                // must be clear and cli, which shows the order in which nodes are added.
                if (got.size() == 2) {
                    EXPECT_TRUE(zof_exists(("/ctrl/hal/brx/stats/port/" + n + "/clear").c_str())) << n;
                    EXPECT_TRUE(zof_exists(("/run/stats/port/" + n + "/cli").c_str())) << n;
                }
            }
            // Sorting removes any dependence on which port the walk visits first. Only the set of
            // counts matters: two ports with none, one with two and one with fourteen.
            std::sort(counts.begin(), counts.end());
            EXPECT_EQ((std::vector<size_t>{0, 0, 2, 14}), counts);
            // The nodes that belong to no single port remain although the walk over the ports
            // failed.
            EXPECT_TRUE(zof_exists("/ctrl/hal/brx/stats/port/enable"));
            EXPECT_TRUE(zof_exists("/run/stats/bulk-counter/transaction-skipped-ts"));
        });
    }
}

// A failed group ends the clear: the later groups and the later ports keep
// their counts and the clear answers 0.
TEST_F(port_nodes, a_failed_group_stops_the_clear)
{
    four_ports();
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_port_info_entry *a = port(0);
        ASSERT_NE(nullptr, a);
        // RFC 3635 is the group cleared right after RFC 2863, the one made to fail next.
        kq_sim_port_counter_add(KQ_SIM_CNTR_RFC_3635, a->lid, 0, 3);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_rfc_2863_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        kq_sim_calls_clear();
        EXPECT_EQ(0, hal_brx_stats_port_clear(handle_, a));
        EXPECT_TRUE(logged(std::string("ERR Failed to clear rfc2863 counters for port ") + a->linux_intf +
                           ", status - " + kq_status_str(KQ_STATUS_ERROR)));
        // The first of these is the group right after the failing one and the second is the last
        // of the eleven. Neither was called, so the clear ended there instead of skipping one
        // group.
        EXPECT_TRUE(call_args_of("kq_api_port_counter_rfc_3635_get").empty());
        EXPECT_TRUE(call_args_of("kq_api_port_discard_reason_get").empty());

        // all ports: the walk stops at the failing port
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_ieee_802_dot_3_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        // The earlier clear already called the same functions, so the log must be emptied before
        // calls are counted again.
        kq_sim_calls_clear();
        // A null port means every port. With four ports, a single call for the first group shows
        // that the failure ended the walk over the ports too.
        EXPECT_EQ(0, hal_brx_stats_port_clear(handle_, nullptr));
        EXPECT_EQ(1u, call_args_of("kq_api_port_counter_ieee_802_dot_3_get").size());
        EXPECT_TRUE(call_args_of("kq_api_port_counter_rfc_2863_get").empty());

        // The buffer group is read once per index, so this covers a failure inside an indexed
        // group.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_buff_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_stats_port_clear(handle_, a));
        EXPECT_TRUE(logged(std::string("ERR Failed to clear buffer counters for port ") + a->linux_intf +
                           ", status - " + kq_status_str(KQ_STATUS_ERROR)));
        // The faults were set to fire once and are used up, so the same port now clears
        // completely. A failed clear leaves nothing behind that blocks the next one.
        EXPECT_EQ(1, hal_brx_stats_port_clear(handle_, a));
    });
}

// The skipped-transaction rings print every index whatever their counts, and
// whatever the port switch.
TEST_F(port_nodes, skipped_transactions_print_twenty_indexes_per_ring)
{
    // The node prints local time, so the zone is fixed to make an empty slot read as midnight on
    // the first of January 1970.
    setenv("TZ", "UTC", 1);
    tzset();
    four_ports();
    isolated([&] {
        ASSERT_TRUE(up());
        const std::string text = show("/run/stats/bulk-counter/transaction-skipped-ts");
        // An untouched ring shows index 255. The first skipped transaction moves it to 0, as the
        // collision ring in the next test shows.
        EXPECT_EQ(0u, text.find(" BULK Transaction KEY Type Port:\n"
                                "   Transaction Skipped due to delay in processing bulk_done by kestd:\n"
                                "     Transaction Skipped count: 0\n"
                                "     Current Index: 255\n"
                                "     Idx: 0\n"
                                "       Thu Jan  1 00:00:00 1970 0 nsec\n"))
            << text;
        // The title "Current Index: " does not contain "Idx: ", so only slots are counted: two
        // rings of twenty make 40.
        size_t idx = 0;
        for (size_t at = text.find("Idx: "); at != std::string::npos; at = text.find("Idx: ", at + 1))
            ++idx;
        EXPECT_EQ(40u, idx);
        EXPECT_NE(std::string::npos,
                  text.find("   Transaction Skipped due to transaction_set collision with other applications:\n"));
    });
}

// Each ring prints its own count, index and times: two polls skipped while
// a transaction is pending fill the busy ring, one start refused by the SDK
// the collision ring.
TEST_F(port_nodes, skipped_transactions_print_each_ring_its_own)
{
    setenv("TZ", "UTC", 1);
    tzset();
    four_ports();
    isolated([&] {
        ASSERT_TRUE(up());
        const int32_t ports[] = {static_cast<int32_t>(port(0)->hal_port)};
        // A software port is added for the interface only when it has none yet, before the first
        // poll.
        if (!tap_to_sw_port(port(0)->linux_intf)) {
            ASSERT_NE(nullptr, kestd_sw_port_add(port(0)->linux_intf));
        }
        // Only the first start is refused. Of the four polls that follow, one is a collision, one
        // starts a transaction, and two find it pending.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bulk_counter_transaction_set", KQ_STATUS_BUSY, KQ_SIM_FAULT_ONCE, 0));
        hal_brx_bulk_port_stats_get(handle_, ports, 1);  // refused: a collision
        for (int i = 0; i < 3; ++i)
            hal_brx_bulk_port_stats_get(handle_, ports, 1);  // started, then twice skipped
        const std::string text = show("/run/stats/bulk-counter/transaction-skipped-ts");
        // The busy ring is printed first, so cutting the text at the collision title gives each
        // ring its own part, and a number from one cannot satisfy a check on the other.
        const size_t collision =
            text.find("   Transaction Skipped due to transaction_set collision with other applications:\n");
        ASSERT_NE(std::string::npos, collision) << text;
        const std::string busy = text.substr(0, collision), collided = text.substr(collision);
        const std::string epoch = "Thu Jan  1 00:00:00 1970 0 nsec\n";
        EXPECT_NE(std::string::npos, busy.find("     Transaction Skipped count: 2\n"
                                               "     Current Index: 1\n"
                                               "     Idx: 0\n"))
            << busy;
        EXPECT_NE(std::string::npos, collided.find("     Transaction Skipped count: 1\n"
                                                   "     Current Index: 0\n"
                                                   "     Idx: 0\n"))
            << collided;
        // times stand in the busy ring's first two slots and the collision
        // ring's first; the rest is still empty
        auto epochs = [&](const std::string &part) {
            // Counts the slots that still print the epoch. Twenty slots less two used leaves 18 in
            // the busy ring, and less one leaves 19 in the collision ring.
            size_t n = 0;
            for (size_t at = part.find(epoch); at != std::string::npos; at = part.find(epoch, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(18u, epochs(busy)) << busy;
        EXPECT_EQ(19u, epochs(collided)) << collided;
    });
}

} // namespace
