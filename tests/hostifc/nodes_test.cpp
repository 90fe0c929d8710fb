// The host interface's nodes: the counters node (off until enabled), the
// run-time switch of the MTU-error trap and the two slots that do nothing.
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "host_ifc/hal_brx_backend_slots_host_ifc.h"
#include "host_ifc/hal_brx_host_ifc_trap.h"
#include "tests/hostifc/host_ifc_fixture.h"

namespace slot = hal_brx::slot;

namespace hostifc_test {
namespace {

using testsupport::isolated;
using testsupport::logged;
using testsupport::log_count;
using testsupport::logged_containing;

// Adds nothing to the base: its SetUp puts four ports in service and empties the record of daemon
// callbacks before each test.
class Nodes : public host_ifc {};

std::string read_node(const char *path)
{
    // The returned text is the caller's to free. A null answer becomes an empty string, so a
    // failed read shows up as a mismatch in the test instead of a crash, and freeing null is
    // harmless.
    char *text = kestd_zof_read(path);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// The counters node prints nothing of the chip until enabled; then the
// global, trap-id and trap-group blocks from the chip's counters.
TEST_F(Nodes, counters_node_prints_the_chip_counters_once_enabled)
{
    isolated([&] {
        ASSERT_NE(nullptr, up());
        EXPECT_EQ("Host trap counters read is disabled\n", read_node("/run/stats/hostifc"));
        // Has to be checked before the node is enabled below, since the enabled read does ask the
        // SDK for counters.
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_host_ifc_counters_get"));

        kq_host_ifc_global_counters_t g{};
        g.event_counter = 17;
        g.tocpu_packets = 1234;
        kq_sim_host_ifc_global_counters_set(&g);
        // These values come back in the row checked below: 82 and 6 in the two columns after the
        // name, then 5/500 as the pair.
        const kq_host_ifc_trap_id_counters_t mtu{82, 6, KQ_HOST_IFC_TRAP_COUNTER_PACKET, 5, 500};
        kq_sim_host_ifc_trap_counters_set(&mtu);
        const kq_host_ifc_trap_id_counters_t pude{8, 33, KQ_HOST_IFC_TRAP_COUNTER_EVENT, 3, 0};
        kq_sim_host_ifc_trap_counters_set(&pude);
        // Expected back as group 1 with 2 beside it, 40/4000 as the pair and 7 in the last column.
        const kq_host_ifc_trap_group_counters_t fdb{1, 2, 40, 4000, 0, 7};
        kq_sim_host_ifc_group_counters_set(&fdb);

        ASSERT_EQ(0, kestd_zof_write("/run/stats/hostifc", "1", nullptr));
        EXPECT_TRUE(logged("Enabling host trap counters read"));
        const std::string text = read_node("/run/stats/hostifc");
        // The bytes in 1234/0 are zero because g was zero-initialised and only its packet count
        // was set.
        for (const char *part : {"GLOBAL COUNTERS:\n", "   Event Counter                 : 17\n",
                                 "   ToCPU Packets/Bytes           : 1234/0\n", " Number of Trap Counters: 1079 \n",
                                 "               PACKET TRAP ID COUNTERS\n", "               Event TRAP ID COUNTERS\n",
                                 "   TrapID                        : 8\n", "   TrapType                      : Event\n",
                                 "       TRAP GROUP COUNTERS (63)        \n"})
            EXPECT_NE(std::string::npos, text.find(part)) << part << "\n" << text;
        // The rows are compared with their padding and newline, so a changed column width in the
        // node must be repeated in these formats. The longer one is 122 characters when no value
        // overflows its column, which fits the buffer.
        char row[160];
        std::snprintf(row, sizeof row, "%-35s %-10d %-10d  %10lu/%-10lu\n", "ETH_L3_MTU_ERROR", 82, 6, 5ul, 500ul);
        EXPECT_NE(std::string::npos, text.find(row)) << text;
        std::snprintf(row, sizeof row, "%-35s %-5d %-10lu %-10s %5u/%2u/%-5u %5lu/%-15lu %-20lu\n",
                      "HAL_BRX_FDB_EVENT_TRAP_GROUP", 1, 2ul, "NA", 0u, 0u, 0u, 40ul, 4000ul, 7ul);
        EXPECT_NE(std::string::npos, text.find(row)) << "a group without a policer shows NA\n" << text;

        // The node is still enabled, so the next read asks the SDK again and its first request,
        // type 3, is refused. That costs the global block, while the groups come from a separate
        // request and still print.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_counters_get", 5, KQ_SIM_FAULT_NTH, 1));
        const std::string failed = read_node("/run/stats/hostifc");
        EXPECT_EQ(std::string::npos, failed.find("GLOBAL COUNTERS:"));
        EXPECT_NE(std::string::npos, failed.find("TRAP GROUP COUNTERS")) << "the group read still prints";
        EXPECT_TRUE(logged_containing("ERR type 3 failed: "));
    });
}

// The counter requests: each type asks for what its answer can hold.
TEST_F(Nodes, counter_requests_stay_within_their_answer)
{
    struct want {
        uint32_t type;
        uint32_t groups;
        uint32_t traps;
    };
    // Types 0 and 2 bring 63 groups and no traps, types 1 and 3 bring 1079 traps and no groups;
    // these are the same totals the counters node prints.
    const want table[] = {{0, 63, 0}, {1, 0, 1079}, {2, 63, 0}, {3, 0, 1079}};
    isolated([&] {
        ASSERT_NE(nullptr, up());
        for (const want &w : table) {
            // The record belongs to the caller and is released with free.
            hal_brx_trap_counters *rec = hal_brx_trap_counters_create(w.type);
            ASSERT_NE(nullptr, rec) << w.type;
            EXPECT_EQ(1, hal_brx_trap_counters_get(rec)) << w.type;
            EXPECT_EQ(w.groups, rec->counters.group_count) << w.type;
            EXPECT_EQ(w.traps, rec->counters.trap_count) << w.type;
            std::free(rec);
        }
        // One past the last type in the table: creation answers null and logs, so there is nothing
        // to free.
        EXPECT_EQ(nullptr, hal_brx_trap_counters_create(4));
        EXPECT_TRUE(logged("ERR unsupported type 4"));
    });
}

// The MTU-error trap is switched at run time: discarded when disabled,
// trapped when enabled, without touching the row's action in force; a
// refusal answers the SDK's status.  trap.conf switches it at start.
TEST_F(Nodes, mtu_error_trap_switch)
{
    isolated([&] {
        ASSERT_NE(nullptr, up());
        const char *node = "/config/trap/l3-mtu-err/enable";
        EXPECT_EQ("trap - enable/disable", std::string(kestd_zof_help(node)));
        ASSERT_EQ(0, kestd_zof_write(node, "0", nullptr));
        // Group 6 is kept and only the action moves, from 1 to 3. The row's oper_action still
        // reads 1 afterwards, so it does not tell whether the trap is switched off.
        EXPECT_EQ((trap_setting{6, 3}), sdk_trap(82));
        EXPECT_EQ(1u, hal_brx_trap_info_find_by_trap_id(82)->oper_action);
        ASSERT_EQ(0, kestd_zof_write(node, "1", nullptr));
        EXPECT_EQ((trap_setting{6, 1}), sdk_trap(82));

        // The trap was just enabled, so a refused disable must leave action 1 in the SDK. The
        // write answers 5, the very status injected here.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_host_ifc_trap_id_ext_set", 5, KQ_SIM_FAULT_NTH, 1));
        EXPECT_EQ(5, kestd_zof_write(node, "0", nullptr));
        EXPECT_TRUE(logged_containing("ERR failed to set trap 82 group 6 action 3 error: "));
        EXPECT_EQ((trap_setting{6, 1}), sdk_trap(82));
    });
    // Written before the switch comes up, because the file is applied at start. Nothing writes the
    // node in this second run, so action 3 can only come from the file.
    file("/etc/velorin/kestd.d/trap.conf", "trap/l3-mtu-err/enable = 0\n");
    isolated([&] {
        ASSERT_NE(nullptr, up());
        EXPECT_EQ((trap_setting{6, 3}), sdk_trap(82));
    });
}

// A trap.conf that cannot be loaded is named with the reason it was refused,
// once, beside the reader's own line; the traps keep their defaults.
TEST_F(Nodes, an_unloadable_trap_conf_is_named_with_its_reason)
{
    const std::string conf = "/etc/velorin/kestd.d/trap.conf";
    // Stops just before the reason: counting head plus reason checks the wording, and counting
    // head alone would also catch a second line giving another reason.
    const std::string head = "ERR Failed to load the trap config file, err: " + conf + " ";
    struct Case {
        const char *name;
        std::function<void()> make;
        const char *reason;
    };
    // The long-line case puts a valid disable line after a comment of 10242 characters; the trap
    // must still end at action 1, so nothing of a refused file is applied. The large case is 2 MiB
    // without a newline, so it is an overlong line too, yet only its size may be reported.
    const Case cases[] = {
        {"missing", [&] { std::filesystem::remove(full(conf)); }, "is missing"},
        {"directory", [&] { std::filesystem::create_directory(full(conf)); }, "is a directory, not a regular file"},
        {"fifo", [&] { ASSERT_EQ(0, mkfifo(full(conf).c_str(), 0600)); }, "is not a regular file"},
        {"long line",
         [&] { file(conf, "# " + std::string(10240, 'x') + "\ntrap/l3-mtu-err/enable = 0\n"); },
         "has a line longer than a configuration line may be"},
        {"large", [&] { file(conf, std::string(2u << 20, '#')); }, "is larger than a configuration file may be"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left at the path. A leftover directory would make mkfifo
        // fail, and opening a leftover fifo for writing could block.
        std::filesystem::remove_all(full(conf));
        c.make();
        isolated([&] {
            ASSERT_NE(nullptr, up());
            EXPECT_EQ(1u, log_count(head + c.reason)) << c.reason;
            EXPECT_EQ(1u, log_count(head)) << "one reason, given once";
            EXPECT_EQ((trap_setting{6, 1}), sdk_trap(82));
        });
    }
}

// Slot 182 reports no CPU queues; slot 73 asks nothing of the chip.
TEST_F(Nodes, slots_that_do_nothing)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        // Taken after the switch is up, so that SDK calls made while starting do not count against
        // the two slots.
        const size_t calls = kq_sim_call_count();
        hal_brx::backend_slot<slot::set_storm_control_rate>(h)(h, 1, 2, 3);
        EXPECT_EQ(0, hal_brx::backend_slot<slot::cpu_queues_get>(h)(h, nullptr));
        EXPECT_EQ(calls, kq_sim_call_count());
    });
}

} // namespace
} // namespace hostifc_test
