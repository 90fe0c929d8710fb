// The SDK log callback's thresholds and format, and the logging and SDK
// verbosity nodes.
#include <thread>

#include "chips_fixture.h"
#include "core/hal_brx_logging.h"
#include <kq_log.h>

#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_kestd_conf.h"

namespace chips {
namespace {

// The tests cover SDK logging at three depths: the callback called directly, the logging nodes
// registered without a switch, and the same nodes on a simulated switch that has been brought up.
// A node write goes through a table row to either the hal_brx_logging mask or one SDK setter, and
// the tests check the mask, the recorded SDK calls and the log line. Mask, tables, thresholds, log
// and call list are globals. Tests therefore clear the records just before the action they measure
// and put altered rows back.
class sdk_log_callback : public rooted_test {};

TEST_F(sdk_log_callback, writes_only_the_four_severities_within_the_api_verbosity)
{
    // A line has to pass two gates. The API verbosity must be high enough for the severity: 1
    // needs 1, 3 needs 2, 15 needs 4 and 31 needs 5. The daemon's minimum level must then admit
    // the mapped level, so severity 3 is written at 2 and dropped at 1. Severities 0, 2, 7 and 63
    // are dropped even at verbosity 7.
    struct cb_case {
        uint32_t severity;
        uint32_t verbosity;
        int min_level;
        int written_level;  // -1: dropped
    } cases[] = {
        {1, 1, 4, KESTD_LOG_ERR},   {1, 0, 4, -1},             {1, 1, 0, -1},
        {3, 1, 4, -1},              {3, 2, 2, KESTD_LOG_WARN}, {3, 2, 1, -1},
        {15, 3, 4, -1},             {15, 4, 3, KESTD_LOG_INFO}, {31, 4, 4, -1},
        {31, 5, 4, KESTD_LOG_DBG},  {31, 5, 3, -1},            {7, 7, 4, -1},
        {2, 7, 4, -1},              {0, 7, 4, -1},             {63, 7, 4, -1},
    };
    for (const cb_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "severity " << c.severity << " verbosity " << c.verbosity
                                        << " min level " << c.min_level);
        kestd_log_clear();
        hal_brx_api_verb_level_dflt = c.verbosity;
        _min_log_level = c.min_level;
        hal_brx_log_cb(c.severity, "PORT", "link is up");
        // The level goes back to 4 before any check, because an ASSERT that fails below leaves the
        // test at once and would otherwise leave the daemon's log restricted.
        _min_log_level = 4;
        if (c.written_level < 0) {
            // A dropped line must leave nothing behind, and there is then no line to fetch, so the
            // row ends here.
            EXPECT_EQ(kestd_log_count(), 0u);
            continue;
        }
        ASSERT_EQ(kestd_log_count(), 1u);
        kestd_log_line line;
        ASSERT_EQ(kestd_log_get(0, &line), 0);
        EXPECT_EQ(line.level, c.written_level);
        const std::string text = line.text;
        EXPECT_NE(text.find(" hal_brx_log:"), std::string::npos) << text;
        // The module name is padded to a fixed width inside the brackets, so the spaces are part
        // of the format under test.
        EXPECT_NE(text.find(" [PORT                ]: link is up"), std::string::npos) << text;
    }
}

TEST_F(sdk_log_callback, is_safe_from_many_threads)
{
    // Verbosity 5 is the lowest that admits severity 31, so both severities used by the threads
    // get through. The count below also relies on the minimum level being 4, which debug lines
    // need.
    hal_brx_api_verb_level_dflt = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                hal_brx_log_cb(i % 2 ? 1 : 31, "FDB", "aged");
        });
    // The threads must have finished before the count, or lines still being written would be
    // missed. Four threads of 200 calls give 800 lines, half errors and half debug.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(kestd_log_find(-1, -1, "[FDB                 ]: aged"), 800u);
}

// Node set-up without a switch: the LOGGER's node registration alone.
class logging_nodes : public rooted_test {
protected:
    void SetUp() override
    {
        rooted_test::SetUp();
        // The table is global and keeps what earlier writes stored, so the rows are set to on
        // before registration applies them to the mask.
        for (hal_brx_log_level_entry &row : hal_brx_log_level_table)
            row.value = HAL_BRX_LOG_LEVEL_ON;
        // Both registrations return 1 on success. A failure here ends the set-up, since the tests
        // below need the nodes.
        ASSERT_EQ(hal_brx_log_level_zof_init(), 1);
        ASSERT_EQ(hal_brx_sdk_verbosity_zof_init(), 1);
    }
};

// All bits owned by some row, used to show that bits outside it stay set. A new row has to be
// added here, in kRows and in the node count, and in kVerboseBits if it has a verbose bit.
constexpr uint64_t kRowBits = 0x2 | 0x4 | 0x10000000 | 0x80 | 0x8 | 0x8000000 | 0x10000 | 0x800000 | 0x8000 |
                              0x40000000 | 0x10 | 0x80000000 | 0x20 | 0x40 | 0x4000000 | 0x20000 | 0x400000 |
                              0x40000 | 0x80000 | 0x400 | 0x100000 | 0x100 | 0x2000000 | 0x200 | 0x1000000 |
                              0x800 | 0x200000 | 0x1000 | 0x100000000 | 0x200000000 | 0x400000000 | 0x800000000 |
                              0x400000000000 | 0x800000000000;
// The subset of kRowBits that verbose adds on top of on. Rows without such a bit, like platform
// and stat, have nothing here.
constexpr uint64_t kVerboseBits = 0x10000000 | 0x8000000 | 0x800000 | 0x40000000 | 0x80000000 | 0x4000000 |
                                  0x400000 | 0x80000 | 0x100000 | 0x2000000 | 0x1000000 | 0x200000 |
                                  0x200000000 | 0x800000000 | 0x800000000000;

TEST_F(logging_nodes, set_up_switches_every_row_on)
{
    // On sets a row's basic bit and clears its verbose bit, so after set-up the verbose bits are
    // the ones missing from an otherwise full mask. Bit 0x4000 has no row and stays set, while
    // 0x10000000, the verbose bit of port, is clear.
    EXPECT_EQ(hal_brx_logging, ~kVerboseBits);
    EXPECT_EQ(hal_brx_logging & 0x4000, 0x4000u);
    EXPECT_EQ(hal_brx_logging & 0x10000000, 0u);
    EXPECT_TRUE(logged("setting Logging level for port module to on", KESTD_LOG_INFO));
    EXPECT_EQ(kestd::zof_read("/config/hal/brx/logging/l3"), "on\n");
    EXPECT_STREQ(kestd_zof_help("/config/hal/brx/sdk_verbosity/fdb"), "Verbosity level for SDK fdb module");
    EXPECT_STREQ(kestd_zof_help("/config/hal/brx/logging/mc_container"), "Logging level for mc_container module");
    EXPECT_TRUE(zof_exists(HAL_BRX_SDK_DEBUG_DUMP_NODE));
    size_t nodes = 0;
    // The walk passes the counter through its untyped argument. The 19 nodes match the rows of
    // kRows.
    kestd_zof_walk("/config/hal/brx/logging", [](const char *, void *n) { ++*static_cast<size_t *>(n); }, &nodes);
    EXPECT_EQ(nodes, 19u);
}

TEST_F(logging_nodes, writes_change_exactly_the_rows_bits)
{
    // The rows build on one another: each starts from the mask the previous one left, which is why
    // l3 goes through verbose, off and on in that order.
    struct write_case {
        const char *node;
        const char *value;
        uint64_t set, clear;
    } cases[] = {
        {"/config/hal/brx/logging/l3", "verbose", 0x40 | 0x4000000, 0},
        {"/config/hal/brx/logging/l3", "off", 0, 0x40 | 0x4000000},
        {"/config/hal/brx/logging/l3", "on", 0x40, 0x4000000},
        {"/config/hal/brx/logging/platform", "off", 0, 0x2},
        {"/config/hal/brx/logging/platform", "verbose", 0x2, 0},
        {"/config/hal/brx/logging/mpls", "verbose", 0x100000000 | 0x200000000, 0},
        {"/config/hal/brx/logging/mc_container", "off", 0, 0x400000000000 | 0x800000000000},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(std::string(c.node) + " = " + c.value);
        const uint64_t before = hal_brx_logging;
        ASSERT_EQ(kestd::zof_write(c.node, c.value), 0);
        // Bits outside the two masks must equal their state before the write. Going from off to
        // on, l3 gains 0x40 and keeps 0x4000000 clear.
        EXPECT_EQ(hal_brx_logging, (before | c.set) & ~c.clear);
    }
}

// Every row with a node: its path, help text and the bits it owns.
struct row_bits {
    const char *word;
    // A verbose value of 0 marks a row with a single bit, for which verbose and on have the same
    // effect.
    uint64_t info, verbose;
};
constexpr row_bits kRows[] = {
    {"platform", 0x2, 0},
    {"port", 0x4, 0x10000000},
    {"sfp", 0x80, 0},
    {"bond", 0x8, 0x8000000},
    {"datapath", 0x10000, 0x800000},
    {"vlan_if", 0x8000, 0x40000000},
    {"l2", 0x10, 0x80000000},
    {"l2mc", 0x20, 0},
    {"l3", 0x40, 0x4000000},
    {"l3mc", 0x20000, 0x400000},
    {"ecmp", 0x40000, 0x80000},
    {"vpn", 0x400, 0x100000},
    {"acl", 0x100, 0x2000000},
    {"span", 0x200, 0x1000000},
    {"logical_network", 0x800, 0x200000},
    {"stat", 0x1000, 0},
    {"mpls", 0x100000000, 0x200000000},
    {"gre", 0x400000000, 0x800000000},
    {"mc_container", 0x400000000000, 0x800000000000},
};

TEST_F(logging_nodes, each_row_switches_only_its_own_bits)
{
    for (const row_bits &r : kRows) {
        const std::string node = std::string("/config/hal/brx/logging/") + r.word;
        const std::string help = std::string("Logging level for ") + r.word + " module";
        SCOPED_TRACE(node);
        EXPECT_STREQ(kestd_zof_help(node.c_str()), help.c_str());
        // Both extremes are needed: from all ones a write that wrongly clears a foreign bit shows,
        // from all zeros one that wrongly sets it.
        for (uint64_t start : {~0ull, 0ull}) {
            struct step {
                const char *value;
                uint64_t set, clear;
            } steps[] = {{"verbose", r.info | r.verbose, 0}, {"off", 0, r.info | r.verbose}, {"on", r.info, r.verbose}};
            hal_brx_logging = start;
            for (const step &s : steps) {
                SCOPED_TRACE(s.value);
                kestd_log_clear();
                ASSERT_EQ(kestd::zof_write(node.c_str(), s.value), 0);
                // The expected mask is carried from step to step through start. For port from
                // zero, verbose gives 0x10000004, off gives 0 and on gives 0x4.
                EXPECT_EQ(hal_brx_logging, (start | s.set) & ~s.clear);
                start = hal_brx_logging;
                EXPECT_TRUE(logged(("setting " + help + " to " + s.value).c_str(), KESTD_LOG_INFO));
            }
        }
    }
}

TEST_F(logging_nodes, a_level_outside_the_sdk_table_calls_no_setter)
{
    // The handler is called directly with a number placed in the row, which bypasses the
    // translation of text to a level. Row 7 is fdb in the order of kSdkModules.
    hal_brx_sdk_verbosity_entry &row = hal_brx_sdk_verbosity_table[7];
    kq_sim_calls_clear();
    kestd_log_clear();
    // Levels run from 0 to 7, so 8 is the first one past the table and -1 the last one before it.
    // The handler answers 0 and does nothing.
    for (int32_t bad : {8, -1, 100}) {
        row.level = bad;
        EXPECT_EQ(hal_brx_sdk_verbosity_node_wr(row.path, nullptr, &row), 0);
    }
    // The row belongs to a global table, so a usable level is put back for whatever runs next.
    row.level = KQ_VERBOSITY_LEVEL_ERROR;
    EXPECT_EQ(kq_sim_call_count(), 0u);
    EXPECT_EQ(kestd_log_count(), 0u);
}

TEST_F(logging_nodes, a_value_outside_the_table_changes_nothing)
{
    hal_brx_log_level_entry &row = hal_brx_log_level_table[13];
    const uint64_t before = hal_brx_logging;
    kestd_log_clear();
    // 3 is the first number past off, on and verbose. As with the SDK levels, the handler returns
    // 0 without touching the mask or the log.
    for (int32_t bad : {3, -1, 100}) {
        row.value = bad;
        EXPECT_EQ(hal_brx_log_node_wr(row.path, nullptr, &row), 0);
    }
    EXPECT_EQ(hal_brx_logging, before);
    EXPECT_EQ(kestd_log_count(), 0u);
    row.value = HAL_BRX_LOG_LEVEL_ON;
    // Through the node itself an unknown word is refused with an error, so a bad number does not
    // reach the handler by that way.
    EXPECT_NE(kestd::zof_write("/config/hal/brx/logging/l3", "loud"), 0);
}

class logging_on_switch : public rooted_test {};

TEST_F(logging_on_switch, slot_0_leaves_rows_on_and_unowned_bits_set)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        EXPECT_EQ(hal_brx_logging, ~kVerboseBits);
        // The inverted mask holds the cleared bits; removing those owned by rows leaves the ones
        // cleared without a row, which must be none.
        EXPECT_EQ(~hal_brx_logging & ~kRowBits, 0u) << "no bit without a row is cleared";
        // Bring-up sets the system-wide verbosity exactly once, with target=2, whereas the
        // per-module setters checked further down are called with target=1.
        const std::vector<kq_sim_call_t> sys = calls_of("kq_api_system_log_verbosity_level_set");
        ASSERT_EQ(sys.size(), 1u);
        EXPECT_TRUE(call_has(sys[0], "target=2 module=1 api=1")) << sys[0].args;
        EXPECT_EQ(call_args_of("kq_log_init"), std::vector<std::string>{"use_cb=1 to_file=0 cb=set"});
        EXPECT_EQ(call_args_of("kq_net_init"), std::vector<std::string>{"cb=set netdevs=1 partitions=1"});
        // An SDK line after the set-up reaches the daemon's log.
        kq_log(1, "ACL", "rule %d refused", 7);
        EXPECT_TRUE(logged_containing("[ACL                 ]: rule 7 refused"));
    });
}

TEST_F(logging_on_switch, the_daemons_configuration_reaches_the_nodes_after_slot_0)
{
    // The file has to exist before bring-up, which applies it. Its keys are the node paths without
    // the leading /config/.
    file(HAL_BRX_KESTD_CONF, "hal/brx/logging/l3 = verbose\nhal/brx/sdk_verbosity/acl = debug\n");
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        EXPECT_EQ(hal_brx_logging & (0x40 | 0x4000000), 0x40u | 0x4000000u);
        EXPECT_EQ(kestd::zof_read("/config/hal/brx/logging/l3"), "verbose\n");
        const std::vector<kq_sim_call_t> acl = calls_of("kq_api_acl_log_verbosity_level_set");
        // One call with module=5, the number of debug, shows that the configured level reaches the
        // SDK and is not preceded by a call for a default.
        ASSERT_EQ(acl.size(), 1u);
        EXPECT_TRUE(call_has(acl[0], "target=1 module=5 api=1")) << acl[0].args;
    });
}

TEST_F(logging_on_switch, sdk_verbosity_nodes_call_their_setter)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        // The level word becomes its number in the module argument: none 0, notice 3, debug 5 and
        // frames 7. The api argument stays 1 throughout.
        struct verbosity_case {
            const char *node;
            const char *value;
            const char *setter;
            const char *args;
        } cases[] = {
            {"/config/hal/brx/sdk_verbosity/fdb", "frames", "kq_api_fdb_log_verbosity_level_set",
             "target=1 module=7 api=1"},
            {"/config/hal/brx/sdk_verbosity/port", "none", "kq_api_port_log_verbosity_level_set",
             "target=1 module=0 api=1"},
            {"/config/hal/brx/sdk_verbosity/mc_container", "notice", "kq_api_mc_container_log_verbosity_level_set",
             "target=1 module=3 api=1"},
            {"/config/hal/brx/sdk_verbosity/mpls", "debug", "kq_api_mpls_log_verbosity_level_set",
             "target=1 module=5 api=1"},
        };
        for (const verbosity_case &c : cases) {
            SCOPED_TRACE(c.node);
            // Bring-up makes SDK calls of its own, so the list is emptied to let the count of 1
            // below cover just this write.
            kq_sim_calls_clear();
            ASSERT_EQ(kestd::zof_write(c.node, c.value), 0);
            const std::vector<kq_sim_call_t> setter = calls_of(c.setter);
            ASSERT_EQ(setter.size(), 1u);
            EXPECT_TRUE(call_has(setter[0], c.args)) << setter[0].args;
            EXPECT_EQ(kq_sim_call_count(), 1u) << "no other SDK call";
        }

        // A level the SDK refuses fails the write; the node reads the level in force.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_log_verbosity_level_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        // The fault applies to a single call. The node must then still read frames, the level set
        // by the first case, and not the refused debug.
        EXPECT_NE(kestd::zof_write("/config/hal/brx/sdk_verbosity/fdb", "debug"), 0);
        EXPECT_EQ(kestd::zof_read("/config/hal/brx/sdk_verbosity/fdb"), "frames\n");
        EXPECT_TRUE(logged_containing("ERR /config/hal/brx/sdk_verbosity/fdb: level debug refused: "));
    });
}

// The SDK modules in index order: node word and setter word.
constexpr const char *kSdkModules[HAL_BRX_SDK_VERBOSITY_ROW_COUNT] = {
    "port",    "span",         "lag", "acl",      "router", "vlan", "bridge",       "fdb",  "mstp",
    "policer", "flow_counter", "cos", "host_ifc", "tunnel", "topo", "mc_container", "mpls",
};

TEST_F(logging_on_switch, every_sdk_verbosity_node_reaches_its_own_setter_only_when_written)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        // Checked before any write, because afterwards a setter call could no longer be told from
        // one made by registration.
        for (const char *m : kSdkModules)
            EXPECT_TRUE(call_args_of((std::string("kq_api_") + m + "_log_verbosity_level_set").c_str()).empty())
                << m << ": registering a node does not apply its level";
        // A word's position is its SDK level number, so the same index serves for the text written
        // and the argument expected.
        const char *levels[] = {"none", "error", "warning", "notice", "info", "debug", "funcs", "frames"};
        for (uint32_t i = 0; i < HAL_BRX_SDK_VERBOSITY_ROW_COUNT; ++i) {
            const std::string node = std::string("/config/hal/brx/sdk_verbosity/") + kSdkModules[i];
            const std::string help = std::string("Verbosity level for SDK ") + kSdkModules[i] + " module";
            // The level shifts with the row, so a handler using the wrong row's level fails. Row 0
            // gets 3 (notice), row 5 wraps to 0 (none), and the 17 rows cover all eight levels.
            const uint32_t level = (i + 3) % 8;
            SCOPED_TRACE(node);
            EXPECT_STREQ(kestd_zof_help(node.c_str()), help.c_str());
            kq_sim_calls_clear();
            kestd_log_clear();
            ASSERT_EQ(kestd::zof_write(node.c_str(), levels[level]), 0);
            ASSERT_EQ(kq_sim_call_count(), 1u);
            kq_sim_call_t call;
            // The one recorded call is fetched by position, not by name, so a node wired to
            // another module's setter fails on the name comparison.
            ASSERT_EQ(kq_sim_call_get(0, &call), 0);
            EXPECT_EQ(std::string(call.func), std::string("kq_api_") + kSdkModules[i] + "_log_verbosity_level_set");
            EXPECT_TRUE(call_has(call, "target=1 module=" + std::to_string(level) + " api=1")) << call.args;
            EXPECT_TRUE(logged(("setting " + help + " to " + levels[level]).c_str(), KESTD_LOG_INFO));
        }
    });
}

TEST_F(logging_on_switch, the_dump_node_writes_the_sdk_debug_dump)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        kq_sim_calls_clear();
        ASSERT_EQ(kestd::zof_write(HAL_BRX_SDK_DEBUG_DUMP_NODE, "1"), 0);
        const std::vector<kq_sim_call_t> dumps = calls_of("kq_api_dbg_generate_dump");
        ASSERT_EQ(dumps.size(), 1u);
        // The recorded path is compared with the scratch-root form of the log path, which shows
        // that the dump is not directed at the real /var/log.
        EXPECT_EQ(call_arg(dumps[0], "path"), full("/var/log/sdk_debug_dump.log")) << dumps[0].args;
    });
}

// A dump the SDK refuses was not made: the write answers the failure with
// an ERR line, and the operator's second write makes it.
TEST_F(logging_on_switch, a_refused_sdk_debug_dump_fails_the_write_and_the_next_write_makes_it)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        kq_sim_calls_clear();
        // The fault is spent on the first write, so the second one meets a working SDK without any
        // clearing in between.
        kq_sim_fault_set("kq_api_dbg_generate_dump", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_NE(kestd::zof_write(HAL_BRX_SDK_DEBUG_DUMP_NODE, "1"), 0);
        EXPECT_TRUE(logged_containing("ERR SDK debug dump to "));
        EXPECT_EQ(kestd::zof_write(HAL_BRX_SDK_DEBUG_DUMP_NODE, "1"), 0);
        // The refused call is recorded too, so two calls mean that the second write really asked
        // again.
        EXPECT_EQ(calls_of("kq_api_dbg_generate_dump").size(), 2u);
    });
}

TEST_F(logging_on_switch, a_failing_system_verbosity_call_fails_slot_0_in_pass_1)
{
    isolated([&] {
        enumeration e = enumerate();
        // Freed before the assertion, since a failing ASSERT returns early and would leak the
        // array.
        std::free(e.ports);
        ASSERT_EQ(e.found, 1);
        hal_brx_backend *handle = e.handle;
        // The fault is set after enumeration and before init, so it hits the verbosity call made
        // during slot 0.
        kq_sim_fault_set("kq_api_system_log_verbosity_level_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(hal_brx_backend_init(handle, 0), 0);
        // The failure is reported at three levels, from the SDK call through the log module to the
        // handler, and init answers 0.
        EXPECT_TRUE(logged_containing("ERR Failed to set SDK VERBOSITY level, error: "));
        EXPECT_TRUE(logged("ERR Failed to initialise log module"));
        EXPECT_TRUE(logged("ERR Module init failed for handler type 1"));
    });
}

// The SDK's log and kernel-network set-up failing does not stop the
// daemon, but each failure is logged with its status.
TEST_F(logging_on_switch, failing_sdk_log_and_net_set_up_is_logged)
{
    // These two calls are the counterpart of the system verbosity call: their failure is logged,
    // but init still answers 1.
    const std::pair<const char *, const char *> cases[] = {
        {"kq_log_init", "ERR Failed to init SDK log, error: "},
        {"kq_net_init", "ERR Failed to init SDK net, error: "},
    };
    for (const auto &[call, message] : cases) {
        SCOPED_TRACE(call);
        isolated([&] {
            // The start value -1 cannot pass for a count, so the check for 1 proves that
            // enumeration filled it in.
            int32_t found = -1;
            hal_brx_backend *handle = nullptr;
            void *ports = nullptr;
            hal_brx_enum_backends(&found, &handle, 0, 0, &ports);
            std::free(ports);
            ASSERT_EQ(found, 1);
            // Each pass arms a fault for one call, so the message found can be tied to that call
            // alone.
            kq_sim_fault_set(call, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
            EXPECT_EQ(hal_brx_backend_init(handle, 0), 1);
            EXPECT_TRUE(logged_containing(message)) << message;
        });
    }
}

} // namespace
} // namespace chips
