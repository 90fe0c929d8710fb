// The shared operations with a recording platform: what each passes, the CPU
// port's special cases, the platform's codes, the file loads; the
// warm-restart checks and commits; the buffer dump.
#include <filesystem>

#include "datapath_fixture.h"
#include "tests/support/kestd_sim_run.h"
#include "backend/brx/core/hal_brx_zof.h"
#include "tests/support/captured.h"

namespace datapath {
namespace {

// Drives the shared datapath operations through the table that dp() returns and compares what
// reaches a recording platform with the live state behind st(). An operation either leaves an
// entry in g_rec.calls or is answered before the platform is reached, so the tests check both the
// entries and their absence. Configuration comes in as text through read_qos, and the warm-restart
// test commits it and then compares later loads with that commit. The buffer dump is compared
// twice, in process with a golden file and in the output of a separate simulator run.
constexpr const char *kGroups = "traffic/priority_group_list = [bulk, lossless, control]\n"
                                "priority_group/bulk/id = 0\n"
                                "priority_group/bulk/cos_list = [0, 1, 2, 3, 4, 5]\n"
                                "priority_group/lossless/id = 3\n"
                                "priority_group/lossless/cos_list = [3, 6]\n"
                                "priority_group/control/id = 7\n"
                                "priority_group/control/cos_list = [7]\n";

class shared_ops : public datapath_test {
protected:
    void SetUp() override
    {
        datapath_test::SetUp();
        up();
        record_platform();
        read_qos(kGroups);
        // Drops whatever the set-up recorded, so that a test body can count calls from zero and
        // take calls[0] as its own first call.
        g_rec.calls.clear();
    }
    hal_brx_backend *b() { return backend(); }
};

TEST_F(shared_ops, cpu_port_cases)
{
    int list = 0;
    // Port -1 is the CPU port. PFC is the one operation here that answers an error for it (2); the
    // priority group map and the packet buffer answer 0 without doing platform work.
    EXPECT_EQ(dp().pfc_set(b(), -1, 1, 0, &list), 2u);
    EXPECT_TRUE(logged("ERR hal_sh_datapath_pfc_set: PFC configuration not supported on the CPU port", KESTD_LOG_ERR));
    EXPECT_EQ(dp().priority_group_map_set(b(), -1, &list), 0u);
    EXPECT_EQ(dp().packet_buffer_set(b(), -1, &list), 0u);
    EXPECT_TRUE(g_rec.calls.empty()) << "no platform call for the CPU port";

    // The CPU port's own map for the map-taking operations.
    EXPECT_EQ(dp().cos_map_set(b(), -1), 0u);
    EXPECT_EQ(dp().ecn_red_set(b(), -1, &list), 0u);
    ASSERT_EQ(g_rec.calls.size(), 2u);
    // cpu_queue_map is itself a pointer, so it is compared directly, while a front-panel port's
    // map is the address of an element of port_queue_map.
    EXPECT_EQ(g_rec.calls[0].map, st()->cpu_queue_map);
    EXPECT_EQ(g_rec.calls[1].map, st()->cpu_queue_map);
    EXPECT_EQ(g_rec.calls[1].arg, &list);
}

TEST_F(shared_ops, each_operation_passes_its_pieces_of_the_state)
{
    // Only the address of arg matters: the operations must hand the caller's pointer on unchanged,
    // which the loop at the end checks.
    int arg = 0;
    hal_sh_datapath_state *s = st();
    // Each call uses a different port, 4 to 9, so an operation that picks the wrong map shows up
    // as a different element address: port 4 must give &port_queue_map[4].
    EXPECT_EQ(dp().cos_map_set(b(), 4), 0u);
    EXPECT_EQ(dp().pfc_set(b(), 5, 1, 2, &arg), 0u);
    EXPECT_EQ(dp().ecn_red_set(b(), 6, &arg), 0u);
    EXPECT_EQ(dp().packet_buffer_init(b(), &arg), 0u);
    EXPECT_EQ(dp().priority_group_map_set(b(), 7, &arg), 0u);
    EXPECT_EQ(dp().fc_wd_eport_tc_buffer_set(b(), 8, &arg, 3, 4, 1), 0u);
    EXPECT_EQ(dp().packet_buffer_set(b(), 9, &arg), 0u);
    // Fatal on purpose: the lines below index the vector up to 6 and would read past its end if a
    // call were absent.
    ASSERT_EQ(g_rec.calls.size(), 7u);
    const auto &c = g_rec.calls;
    EXPECT_EQ(c[0].op, "cos_map_set");
    EXPECT_EQ(c[0].map, &s->port_queue_map[4]);
    EXPECT_EQ(c[1].op, "pfc_set");
    EXPECT_EQ(c[1].map, &s->port_queue_map[5]);
    EXPECT_EQ(c[1].a, 1u);
    EXPECT_EQ(c[1].b, 2u);
    EXPECT_EQ(c[2].map, &s->port_queue_map[6]);
    EXPECT_EQ(c[3].op, "packet_buffer_init");
    EXPECT_EQ(c[3].pgs, &s->priority_groups);
    EXPECT_EQ(c[3].buffers, &s->buffer_config);
    // The initialisation takes no port, so it passes the start of the whole map array and not one
    // element.
    EXPECT_EQ(c[3].port_maps, s->port_queue_map);
    EXPECT_EQ(c[4].pgs, &s->priority_groups);
    EXPECT_EQ(c[4].port, 7);
    EXPECT_EQ(c[5].buffers, &s->buffer_config);
    EXPECT_EQ(c[5].a, 3u);
    EXPECT_EQ(c[5].b, 4u);
    EXPECT_EQ(c[5].flag, 1);
    EXPECT_EQ(c[6].map, &s->port_queue_map[9]);
    EXPECT_EQ(c[6].buffers, &s->buffer_config);
    for (const platform_call &call : c) {
        // cos_map_set has no caller argument, so its record holds no pointer to compare.
        if (call.op != "cos_map_set") {
            EXPECT_EQ(call.arg, &arg) << call.op;
        }
    }
}

TEST_F(shared_ops, scheduler_gets_the_cos_to_group_array_and_the_default_weight)
{
    // Zeroed first, so that the 1 read back below can only have been filled in by scheduler_set.
    st()->scheduler.scheduler_default_weight = 0;
    int sched = 0;
    EXPECT_EQ(dp().scheduler_set(b(), 2, &sched), 0u);
    ASSERT_EQ(g_rec.calls.size(), 1u);
    const platform_call &c = g_rec.calls[0];
    // CoS 3 is in bulk (0) and lossless (1): the later group; 8..15 in none.
    const std::vector<int32_t> want = {0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    // The entries are positions in priority_group_list, not group ids: CoS 6 gives 1 although
    // lossless has id 3, and CoS 7 gives 2 although control has id 7. A CoS in no group reads 0,
    // the same as one in bulk.
    EXPECT_EQ(c.cos_to_pg, want);
    EXPECT_EQ(c.sched_info, &st()->scheduler);
    EXPECT_EQ(st()->scheduler.scheduler_default_weight, 1u);
    EXPECT_EQ(c.map, &st()->port_queue_map[2]);
    EXPECT_EQ(c.arg, &sched);
}

TEST_F(shared_ops, platform_codes_are_returned_and_three_operations_log_them)
{
    int arg = 0;
    // Makes the platform answer 3. The range check answers 3 too, but port 1 is inside the maps,
    // so here the code comes from the platform.
    g_rec.answer = 3;
    struct code_case {
        const char *name;
        uint32_t got;
        bool logs;
    };
    // The operations run while this list is built, so all their log lines exist before the loop
    // looks for the first one.
    const std::vector<code_case> cases = {
        {"hal_sh_datapath_priority_group_map_set", dp().priority_group_map_set(b(), 1, &arg), true},
        {"hal_sh_datapath_fc_wd_eport_tc_buffer_set", dp().fc_wd_eport_tc_buffer_set(b(), 1, &arg, 0, 0, 0), true},
        {"hal_sh_datapath_packet_buffer_set", dp().packet_buffer_set(b(), 1, &arg), true},
        {"hal_sh_datapath_pfc_set", dp().pfc_set(b(), 1, 0, 0, &arg), false},
        {"hal_sh_datapath_scheduler_set", dp().scheduler_set(b(), 1, &arg), false},
        {"hal_sh_datapath_cos_map_set", dp().cos_map_set(b(), 1), false},
    };
    for (const code_case &c : cases) {
        EXPECT_EQ(c.got, 3u) << c.name;
        // Compared with c.logs in both directions: a false row fails if the operation does log the
        // platform's code in this form.
        EXPECT_EQ(logged(std::string("WARN ") + c.name + ": " + hal_asic_error_msg[3], KESTD_LOG_WARN), c.logs)
            << c.name;
    }
}

TEST_F(shared_ops, ports_and_cos_indexes_outside_the_maps_are_refused)
{
    int arg = 0;
    const int32_t beyond = static_cast<int32_t>(hal_num_ports_max);
    // The two nearest bad values: the first index past the last port, and -2, just below the CPU
    // port's -1.
    for (int32_t port : {beyond, -2}) {
        EXPECT_EQ(dp().cos_map_set(b(), port), 3u) << port;
        EXPECT_EQ(dp().pfc_set(b(), port, 0, 0, &arg), 3u) << port;
        EXPECT_EQ(dp().packet_buffer_set(b(), port, &arg), 3u) << port;
        EXPECT_EQ(dp().scheduler_set(b(), port, &arg), 3u) << port;
        EXPECT_EQ(dp().ecn_red_set(b(), port, &arg), 3u) << port;
        // This getter returns a queue and not a code, so its refusal is 0, which is also a valid
        // queue number; only the log tells them apart.
        EXPECT_EQ(dp().cos_map_uc_queue_get(b(), port, 1), 0) << port;
        EXPECT_TRUE(logged("ERR hal_sh_datapath_cos_map_set: invalid hal port " + std::to_string(port))) << port;
    }
    EXPECT_TRUE(g_rec.calls.empty());

    // Gives CoS 1 a non-zero queue, so that a value really read from the map differs from the 0 of
    // a refusal.
    read_qos("cos_egr_queue/cos_1/uc = 4\ncos_egr_queue/cos_1/cpu = 6\n");
    struct index_case {
        int32_t index;
        bool ok;
    };
    // 39 is the last index accepted and 40 the first refused; -1 means the CPU port only as a
    // port, never as a CoS index.
    for (const index_case c : {index_case{1, true}, index_case{39, true}, index_case{40, false},
                               index_case{-1, false}, index_case{1000000, false}}) {
        // Cleared for each row because the count of 2 below covers this row's getter and show
        // calls together.
        kestd_log_clear();
        // The map is indexed only for accepted rows; evaluating it for 40 or -1 would make the
        // test itself read outside the array.
        EXPECT_EQ(dp().cos_map_uc_queue_get(b(), 3, c.index), c.ok ? st()->port_queue_map[3].uc_queue[c.index] : 0)
            << c.index;
        testsupport::captured cap;
        FILE *out = cap.out();
        ASSERT_NE(out, nullptr);
        // The show answers 0 for a refused index as well, so the empty output and the log are what
        // reveal the refusal.
        EXPECT_EQ(dp().cos_map_show(b(), out, 3, c.index), 0u);
        const std::string shown = cap.text();
        if (c.ok) {
            const hal_sh_port_queue_map &m = st()->port_queue_map[3];
            EXPECT_EQ(shown, "\"uc_queue\": " + std::to_string(m.uc_queue[c.index]) + ", \"mc_queue\": " +
                                 std::to_string(m.mc_queue[c.index]) + ", \"cpu_queue\": " +
                                 std::to_string(st()->cpu_queue_map->mc_queue[c.index]) + ", ");
        } else {
            EXPECT_EQ(shown, "") << c.index;
            EXPECT_EQ(log_count("out of range"), 2u) << c.index;
        }
    }
    EXPECT_EQ(dp().cos_map_uc_queue_get(b(), 3, 1), 4);
    // The CPU port is accepted here, unlike -2, and the single uc line loaded above gives it queue
    // 4 as well.
    EXPECT_EQ(dp().cos_map_uc_queue_get(b(), -1, 1), 4);
}

TEST_F(shared_ops, config_files_load_into_the_state_tree)
{
    // No datapath.conf under the root.
    EXPECT_EQ(dp().file_read(b()), 0u);
    // An absent file is not an error to the caller, who gets 0; the critical log line is the only
    // sign.
    EXPECT_TRUE(logged("CRIT hal_sh_datapath_file_read: could not load config file /etc/brx/datapath/datapath.conf",
                       KESTD_LOG_CRIT));
    // A node below the root and key prefix takes the file's value.
    uint32_t probe = 0;
    // The node is bound to the local variable's address, so loading the file writes straight into
    // probe.
    const zof_node_desc probe_desc = hal_brx::zof::desc(ZOF_TYPE_U32, "probe", 0644, &probe);
    ASSERT_EQ(zof_add("/config/traffic/dos/probe", &probe_desc, nullptr, nullptr, nullptr), 1);
    // Keys of this file land under /config/traffic, so dos/probe reaches the node added above. The
    // test adds no node for other/key, and the load must still answer 0.
    file(HAL_SH_DATAPATH_CONF, "dos/probe = 9\nother/key = 1\n");
    // Needed because the first load's message contains the very text that must be absent after the
    // second.
    kestd_log_clear();
    EXPECT_EQ(dp().file_read(b()), 0u);
    EXPECT_EQ(probe, 9u);
    EXPECT_FALSE(logged_containing("could not load"));

    uint32_t fast = 0;
    const zof_node_desc fast_desc = hal_brx::zof::desc(ZOF_TYPE_U32, "fast", 0644, &fast);
    ASSERT_EQ(zof_add("/config/interface/fast_linkup", &fast_desc, nullptr, nullptr, nullptr), 1);
    // This file's keys hang directly below /config, not below /config/traffic:
    // interface/fast_linkup reaches /config/interface/fast_linkup.
    file("/etc/velorin/kestd.conf", "interface/fast_linkup = 3\n");
    EXPECT_EQ(dp().fast_linkup_config_file_read(b()), 0u);
    EXPECT_EQ(fast, 3u);
}

TEST_F(shared_ops, warm_restart_checks_and_commits)
{
    hal_brx_datapath_ops &t = dp();
    // Runs the three checks afresh on each call; the order buffers, CoS map, priority groups is
    // the column order of every expected vector below.
    auto checks = [&] {
        return std::vector<uint32_t>{t.is_packet_buffers_modified(b()), t.is_cos_q_map_modified(b()),
                                     t.is_priority_group_config_modified(b())};
    };
    const std::vector<uint32_t> none = {0, 0, 0};
    const std::vector<uint32_t> all = {1, 1, 1};
    EXPECT_EQ(checks(), (std::vector<uint32_t>{1, 0, 1}))
        << "the file's buffers and groups differ from the registered block; its CoS map is all 0 like it";
    auto commit = [&] {
        t.packet_buffers_config(b());
        t.cos_q_map_config(b());
        t.priority_group_config(b());
    };
    commit();
    EXPECT_EQ(checks(), none);
    EXPECT_EQ(kept()->priority_groups.pg_count, 3);
    EXPECT_NE(kept()->priority_groups.pgs, st()->priority_groups.pgs) << "a deep copy";

    // Table of changes to the file and the checks they trip.
    struct change_case {
        // Not only a label: the loop compares it to choose the replacement text, so a row renamed
        // here alone would silently load kGroups instead.
        const char *what;
        std::string extra;
        std::vector<uint32_t> want;
    };
    // The buffer check covers more than buffer values: a changed CoS queue or group trips it too,
    // hence {1, 1, 0} and {1, 0, 1}. CoS 9 trips nothing.
    const std::vector<change_case> cases = {
        {"a buffer value", "egress_buffer/egr_queue_2/uc/reserved = 2048\n", {1, 0, 0}},
        {"a CoS queue", "cos_egr_queue/cos_5/uc = 2\n", {1, 1, 0}},
        {"CoS 3 moved to another group", "", {1, 0, 1}},
        {"CoS 9 added to a group", "", {0, 0, 0}},
        {"a group less", "", {1, 0, 1}},
    };
    for (const change_case &c : cases) {
        std::string text = kGroups;
        // Wrapped in a string_view because comparing two const char pointers with == would compare
        // addresses, not text.
        if (std::string_view(c.what) == "CoS 3 moved to another group")
            text = "traffic/priority_group_list = [bulk, lossless, control]\npriority_group/bulk/cos_list = 0,1,2,4,5\n"
                   "priority_group/lossless/id = 3\npriority_group/lossless/cos_list = 6\n"
                   "priority_group/control/id = 7\npriority_group/control/cos_list = 3,7\n";
        else if (std::string_view(c.what) == "CoS 9 added to a group")
            text = "traffic/priority_group_list = [bulk, lossless, control]\npriority_group/bulk/cos_list = 0,1,2,3,4,5,9\n"
                   "priority_group/lossless/id = 3\npriority_group/lossless/cos_list = 3,6\n"
                   "priority_group/control/id = 7\npriority_group/control/cos_list = 7\n";
        else if (std::string_view(c.what) == "a group less")
            text = "traffic/priority_group_list = [bulk, lossless]\npriority_group/bulk/cos_list = 0,1,2,3,4,5,7\n"
                   "priority_group/lossless/id = 3\npriority_group/lossless/cos_list = 3,6\n";
        read_qos(text + c.extra);
        EXPECT_EQ(checks(), c.want) << c.what;
        // Reloaded without a commit, which shows that the checks compare with the committed copy
        // and do not latch, and gives the next row the same starting point.
        read_qos(kGroups);
        EXPECT_EQ(checks(), none) << c.what << ": back to the committed file";
    }

    // Forced: every check answers 1 right after a commit, until it is undone.
    t.packet_buffers_force_modify(b(), 1);
    // Committing again would normally bring all three checks to 0; with the force set they must
    // stay at 1, for the CoS map and the groups as well as the buffers.
    commit();
    EXPECT_EQ(checks(), all);
    t.packet_buffers_force_modify(b(), 0);
    EXPECT_EQ(checks(), none);
    EXPECT_TRUE(logged("Packet buffer config modified: 0 force_flag: 0", KESTD_LOG_DBG));
}

std::filesystem::path golden(const char *name)
{
    // Found relative to this source file's path as compiled, so the source tree must be reachable
    // from where the test runs.
    return std::filesystem::path(__FILE__).parent_path() / "golden" / name;
}

TEST_F(shared_ops, buffer_dump_as_golden_text)
{
    // The quotas are given in upper case, in lower case and as a plain 0, so the golden text
    // covers each spelling.
    read_qos(std::string(kGroups) +
             "ingress_service_pool/1/percent = 40\n"
             "ingress_service_pool/1/infinite_flag = 1\n"
             "egress_service_pool/2/mode = 0\n"
             "egress_service_pool/3/mode = 7\n"
             "port/service_pool/1/ingress_buffer/dynamic_quota = ALPHA_1_16\n"
             "port/service_pool/2/egress_buffer/uc/dynamic_quota = alpha_64\n"
             "priority_group/lossless/service_pool = 1\n"
             "priority_group/lossless/ingress_buffer/lossy_headroom = 300\n"
             "management/ingress_service_pool = 4\n"
             "flow_control/egress_service_pool = 2\n"
             "egress_buffer/egr_queue_7/mc/dynamic_quota = 0\n"
             "port/egress_buffer/mc/reserved = 777\n");
    // The platform marks the pools it does not use.
    hal_sh_qos_buffer_config &bc = st()->buffer_config;
    // Every pool starts as unused (-1); the lines below then put two ingress and two egress pools
    // into use.
    for (int n = 0; n < HAL_SH_POOL_COUNT; ++n)
        bc.ingress_pools[n].hw_pool_id = bc.egress_pools[n].hw_pool_id = -1;
    // Replaces the whole of pool 0, while the next three lines set only the hardware id and keep
    // what the file loaded, such as pool 1's 40 percent.
    bc.ingress_pools[0] = {0, 10, 11, 60.0f, 0, 1};
    bc.ingress_pools[1].hw_pool_id = 12;
    bc.egress_pools[2].hw_pool_id = 20;
    bc.egress_pools[3].hw_pool_id = 21;
    char *text = kestd_zof_read(HAL_SH_PACKET_BUFFERS_NODE);
    // Must stop the test here, since building a std::string from a null pointer is undefined. The
    // returned text belongs to the caller and is freed once copied.
    ASSERT_NE(text, nullptr);
    const std::string shown = text;
    std::free(text);
    EXPECT_EQ(shown, testsupport::read_file(golden("packet_buffers.txt")));
}

TEST(kestd_sim, shows_the_packet_buffers_after_bring_up)
{
    // The dump on standard output; the log lines go apart.
    const testsupport::sim_run r =
        testsupport::run_kestd_sim({"--board", "corvane2", "--show", HAL_SH_PACKET_BUFFERS_NODE}, {}, true);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string &out = r.out;
    size_t at = 0;
    for (const char *block : {"/run/datapath_info/packet_buffers:\n Ingress Pools:\n", " iPort.Pool:\n",
                              " Egress Pools:\n", " ePort.Pool:\n", " iPort.PG:\n   PG Id: 0, Service Pool: 0",
                              " iPort.PG[management]:\n", " iPort.PG[lossless]:\n", " ePort.TC[UC]:\n",
                              " ePort.TC[MC]:\n", " ePort.TC[management]:\n", " ePort.TC[lossless]:\n",
                              " ePort.MC:\n   Reserved: 10240, Shared Bytes: 92160\n"}) {
        // Each search starts where the previous block was found, so the blocks must appear in this
        // order and not merely be present.
        const size_t found = out.find(block, at);
        ASSERT_NE(found, std::string::npos) << block << "\n" << out;
        at = found;
    }
}

} // namespace
} // namespace datapath
