// The reader of qos_infra.conf: defaults of an empty file, quota words,
// priority groups and their checks, malformed values, and the queue maps
// of every port.
#include <filesystem>
#include <functional>

#include "datapath_fixture.h"

namespace datapath {
namespace {

// The captured lines containing needle, in order.
std::vector<std::string> lines_with(const std::string &needle)
{
    std::vector<std::string> out;
    // Walks the log by index from the start, which keeps the lines in the order they were written;
    // the order checks below rely on that.
    for (size_t i = 0; i < kestd_log_count(); ++i) {
        kestd_log_line l{};
        // Zero means the line was fetched; any other answer skips the entry.
        if (kestd_log_get(i, &l) == 0 && std::string(l.text).find(needle) != std::string::npos)
            out.emplace_back(l.text);
    }
    return out;
}

// With no key at all, every value read back must come from a default. The checks cover the
// scheduler, the single default group, the order of the messages and the buffer tables.
TEST_F(datapath_test, an_empty_file_gives_the_defaults)
{
    up();
    // Set before the read, so that a reader which cleared the whole pool entry would be noticed at
    // the end of the test.
    st()->buffer_config.ingress_pools[3].hw_pool_id = 12;  // the platform's; a read keeps it
    read_qos("");
    hal_sh_datapath_state &s = *st();
    EXPECT_EQ(s.scheduler.scheduling_algorithm, 0u);
    EXPECT_TRUE(logged("CRIT No scheduling algorithm defined. Consider default scheduling algorithm as dwrr",
                       KESTD_LOG_CRIT));
    EXPECT_TRUE(logged("CRIT No priority group list defined. Consider default list as bulk", KESTD_LOG_CRIT));

    ASSERT_EQ(s.priority_groups.pg_count, 1);
    EXPECT_EQ(s.priority_groups.pgs[0].id, 0);
    EXPECT_EQ(cos_of(0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s.priority_groups.pg_names.count, 0) << "the names are released after the read";
    // Eight errors, then eight warnings, in CoS order.
    std::vector<std::string> want;
    // Only the errors are listed here. The warnings carry a tail that is not compared, so they are
    // checked by prefix.
    for (int c = 0; c < 8; ++c)
        want.push_back("ERR Internal cos_id " + std::to_string(c) + " not mapped to any PG.");
    const std::vector<std::string> warns = lines_with("to PG-bulk by default");
    ASSERT_EQ(warns.size(), 8u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(warns[c].rfind("WARN Map Internal cos_id " + std::to_string(c) + " to PG-bulk by default cos_list_p:", 0), 0u);
    // The needle matches both kinds of line, 8 + 8 = 16. Finding all errors in the first eight
    // shows that every CoS is examined before the first one is given a default.
    std::vector<std::string> order = lines_with("Internal cos_id");
    ASSERT_EQ(order.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 8), want);
    // Nothing stays unmapped because the default group has id 0, the group that takes leftover
    // CoS.
    EXPECT_FALSE(logged("ERR Unable to map some of the internal cos to any PGs"));

    const hal_sh_qos_buffer_config &bc = s.buffer_config;
    for (int n = 0; n < HAL_SH_POOL_COUNT; ++n) {
        // Pool 0 gets everything and the other pools -1, for ingress and egress alike.
        const float pct = n == 0 ? 100.0f : -1.0f;
        for (const hal_sh_service_pool *p : {&bc.ingress_pools[n], &bc.egress_pools[n]}) {
            EXPECT_EQ(p->pool_id, n);
            EXPECT_EQ(p->percent, pct) << n;
            EXPECT_EQ(p->mode, 1) << n;
            EXPECT_EQ(p->infinite, 0) << n;
        }
        EXPECT_EQ(bc.port_pool_buffers[n].ingress.reserved, 10240u);
        EXPECT_EQ(bc.port_pool_buffers[n].ingress_alpha, 11);
        EXPECT_EQ(bc.port_pool_buffers[n].egress_uc_alpha, -1);
        // The largest unsigned 32-bit value, 2^32 - 1, next to an alpha code of 255 and no service
        // pool (-1).
        EXPECT_EQ(bc.egr_queue_buffers[n].egress_mc.shared_size, 4294967295u);
        EXPECT_EQ(bc.egr_queue_buffers[n].egress_mc_alpha, 255);
        EXPECT_EQ(bc.egr_queue_buffers[n].egress_mc.service_pool, -1);
        EXPECT_EQ(bc.egr_queue_buffers[n].egress_uc.reserved, 1024u);
        EXPECT_EQ(bc.sp_mc_buffers[n].egress_mc_alpha, 6);
        // 2560 * 1024, whereas the port-wide multicast default checked below is 90 * 1024 = 92160.
        EXPECT_EQ(bc.sp_mc_buffers[n].egress_mc.shared_size, 2621440u);
    }
    EXPECT_EQ(bc.ingress_pools[3].hw_pool_id, 12);
    EXPECT_EQ(bc.port_mc_buffer.egress_mc.shared_size, 92160u);
    EXPECT_EQ(bc.lossless_buffer.ingress.service_pool, -1);
    EXPECT_EQ(bc.lossless_buffer.ingress_alpha, 8);
    EXPECT_EQ(bc.lossless_buffer.egress_uc_alpha, 255);
    EXPECT_EQ(bc.lossless_buffer.ingress.reserved, 0u) << "no key sets it";
    EXPECT_EQ(bc.mgmt_buffer.ingress.lossy_headroom, -1);
    EXPECT_EQ(bc.mgmt_buffer.egress_uc.reserved, 1024u);
    // Only position 0 holds a group here, so it alone receives the 1024 * 1024 default.
    EXPECT_EQ(bc.pg_buffers[0].ingress.shared_size, 1048576u);
    EXPECT_EQ(bc.pg_buffers[0].ingress.lossy_headroom, -1);
    EXPECT_EQ(bc.pg_buffers[1].ingress.shared_size, 0u) << "a position without a group stays zero";
}

// Each word must give its code, and a warning must appear exactly when the word is refused. The
// refused ones fall back to the default of the key they were given for.
TEST_F(datapath_test, quota_words)
{
    up();
    struct quota_case {
        const char *word;
        int32_t code;
        bool warned;
    };
    // Words match in any letter case. Those for a ratio fit 8 + log2(alpha): 1/4 gives 8 - 2 = 6
    // and 1/128 gives 8 - 7 = 1. Numbers are taken as codes, but 14 and 255 pass while 15 is
    // refused. ALPHA_INVALID is an accepted word that yields -1 without a warning, unlike bogus,
    // which yields the default 11.
    const std::vector<quota_case> cases = {
        {"alpha_1_4", 6, false}, {"ALPHA_1_128", 1, false}, {"255", 255, false}, {"14", 14, false},
        {"Alpha_Infinity", 255, false}, {"ALPHA_INVALID", -1, false}, {"bogus", 11, true}, {"15", 11, true},
    };
    for (const quota_case &c : cases) {
        // The counts below must cover one read only, so the lines of the previous word have to go.
        kestd_log_clear();
        read_qos(std::string("port/service_pool/2/ingress_buffer/dynamic_quota = ") + c.word + "\n");
        EXPECT_EQ(st()->buffer_config.port_pool_buffers[2].ingress_alpha, c.code) << c.word;
        // The message names the key with dots and without the pool number: port/service_pool/2
        // appears as port.service_pool.
        EXPECT_EQ(logged(std::string("WARN alphafromstring: Input alpha_str ") + c.word +
                             " for port.service_pool.ingress_buffer.dynamic_quota incorrect - use default value instead.",
                         KESTD_LOG_WARN),
                  c.warned)
            << c.word;
        // The other quota keys are absent from the file, and an absent key takes its default
        // silently; a second line would mean one of them had warned.
        EXPECT_EQ(log_count("alphafromstring"), c.warned ? 1u : 0u) << c.word;
    }
    // The fallback is the default word's code of each key.
    read_qos("egress_buffer/egr_queue_4/mc/dynamic_quota = x\nflow_control/ingress_buffer/dynamic_quota = y\n");
    // These two keys fall back to 255 and 8, not to the 11 of the port pool key, so the default
    // cannot be one shared constant.
    EXPECT_EQ(st()->buffer_config.egr_queue_buffers[4].egress_mc_alpha, 255);
    EXPECT_EQ(st()->buffer_config.lossless_buffer.ingress_alpha, 8);
    EXPECT_TRUE(logged_containing("alpha_str x for egress_buffer.egr_queue.mc.dynamic_quota incorrect"));
    EXPECT_TRUE(logged_containing("alpha_str y for flow_control.ingress_buffer.dynamic_quota incorrect"));
}

TEST_F(datapath_test, scheduling_algorithm_words)
{
    up();
    // A value that differs from the default 0, so that leaving it alone can be told from resetting
    // it.
    st()->scheduler.scheduling_algorithm = 5;
    // Upper case is not recognised here, unlike in the quota words. An unknown word also differs
    // from an absent key, which sets the default.
    read_qos("scheduling/algorithm = DWRR\n");
    EXPECT_EQ(st()->scheduler.scheduling_algorithm, 5u) << "an unknown word leaves the algorithm";
    EXPECT_TRUE(logged("WARN _switch_priority_config_values_get: scheduling algorithm DWRR not recognized",
                       KESTD_LOG_WARN));
    read_qos("scheduling/algorithm = dwrr\n");
    EXPECT_EQ(st()->scheduler.scheduling_algorithm, 0u);
    // The log was not cleared between the two reads, so this holds for the unknown word as well:
    // the key was present both times.
    EXPECT_FALSE(logged_containing("No scheduling algorithm defined"));
}

// Five CoS in bulk and three in lossless cover 0 to 7 exactly once, so no mapping message is
// expected. The ids 0 and 3 differ from the list positions 0 and 1, which shows up code that mixes
// the two.
constexpr const char *kTwoGroups = "traffic/priority_group_list = [bulk, lossless]\n"
                                   "priority_group/bulk/id = 0\n"
                                   "priority_group/bulk/cos_list = [0, 1, 2, 4, 5]\n"
                                   "priority_group/lossless/id = 3\n"
                                   "priority_group/lossless/cos_list = [3, 6, 7]\n";

TEST_F(datapath_test, priority_groups_and_their_buffers)
{
    up();
    read_qos(std::string(kTwoGroups) +
             "priority_group/lossless/service_pool = 1\n"
             "priority_group/lossless/ingress_buffer/reserved = 4096\n"
             "priority_group/lossless/ingress_buffer/dynamic_quota = ALPHA_2\n"
             "priority_group/lossless/unlimited_egress_buffer = true\n");
    const hal_sh_priority_group_info &pg = st()->priority_groups;
    ASSERT_EQ(pg.pg_count, 2);
    EXPECT_EQ(pg.pgs[0].id, 0);
    // The array is filled in list order: position 1 holds the group whose id is 3.
    EXPECT_EQ(pg.pgs[1].id, 3);
    EXPECT_EQ(cos_of(0), (std::vector<int32_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(cos_of(1), (std::vector<int32_t>{3, 6, 7}));
    EXPECT_FALSE(logged_containing("not mapped to any PG"));
    // Buffers are also indexed by position, so lossless is entry 1 and not entry 3.
    const hal_sh_buffer_entry &lossless = st()->buffer_config.pg_buffers[1];
    EXPECT_EQ(lossless.ingress.service_pool, 1);
    EXPECT_EQ(lossless.ingress.reserved, 4096u);
    // ALPHA_2 is one step above a ratio of 1: 8 + 1 = 9.
    EXPECT_EQ(lossless.ingress_alpha, 9);
    EXPECT_EQ(lossless.unlimited_egress, 1);
    // The key given for lossless must not spill over into bulk, which keeps its default of 0.
    EXPECT_EQ(st()->buffer_config.pg_buffers[0].ingress.reserved, 0u);
}

TEST_F(datapath_test, priority_group_checks)
{
    up();
    struct check_case {
        const char *what;
        std::string file;
        std::vector<std::string> lines;
        // Whether the closing error about CoS left without a group is expected.
        bool unable;
    };
    // Leftover CoS go to the group with id 0, so the closing error appears only where no such
    // group exists. In the first row the only group has id 2, and 4 to 7 stay unmapped. In the
    // last row the CoS list is unusable and all eight are left over, but a group without an id key
    // gets id 0 and takes them.
    const std::vector<check_case> cases = {
        {"no group of id 0: the CoS stay unmapped",
         "traffic/priority_group_list = a\npriority_group/a/id = 2\npriority_group/a/cos_list = 0,1,2,3\n",
         {"ERR Internal cos_id 4 not mapped to any PG."}, true},
        {"a CoS in two groups keeps the first",
         "traffic/priority_group_list = a b\npriority_group/a/cos_list = 0 1 2 3 4 5 6 7\n"
         "priority_group/b/id = 4\npriority_group/b/cos_list = 3\n",
         {"ERR Internal cos_id 3 in PG-id 4 already mapped to PG-id 0"}, false},
        {"CoS beyond 0..7",
         "traffic/priority_group_list = a\npriority_group/a/cos_list = 0,1,2,3,4,5,6,7,9,-1\n",
         {"ERR Internal cos_id 9 maped to PG-id 0 is out of bound",
          "ERR Internal cos_id -1 maped to PG-id 0 is out of bound"},
         false},
        {"a group without a CoS list",
         "traffic/priority_group_list = a b\npriority_group/a/cos_list = 0,1,2,3,4,5,6,7\n"
         "priority_group/b/id = 1\n",
         {"CRIT cos_list needs to be defined - default to no cos mapping for priority_group b"}, false},
        // a group id names one of the port's eight groups: any other is
        // told and the default taken, as for one that does not parse
        {"a group id below 0",
         "traffic/priority_group_list = a\npriority_group/a/id = -1\npriority_group/a/cos_list = 0,1,2,3,4,5,6,7\n",
         {"WARN /etc/brx/datapath/qos/qos_infra.conf: value -1 for priority_group/a/id out of range (0 to 7), "
          "ignored"},
         false},
        {"a group id past 7",
         "traffic/priority_group_list = a b\npriority_group/a/cos_list = 0,1,2,3,4,5,6\n"
         "priority_group/b/id = 8\npriority_group/b/cos_list = 7\n",
         {"WARN /etc/brx/datapath/qos/qos_infra.conf: value 8 for priority_group/b/id out of range (0 to 7), "
          "ignored"},
         false},
        {"a CoS list that does not parse",
         "traffic/priority_group_list = a\npriority_group/a/cos_list = 1,x\n",
         {"CRIT _priority_group_config_get: hal_list_get failed on 1,x"}, false},
    };
    for (const check_case &c : cases) {
        kestd_log_clear();
        read_qos(c.file);
        for (const std::string &line : c.lines)
            EXPECT_TRUE(logged(line)) << c.what << ": " << line;
        // Compared in both directions: the error must be present when expected and absent
        // otherwise.
        EXPECT_EQ(logged("ERR Unable to map some of the internal cos to any PGs", KESTD_LOG_ERR), c.unable) << c.what;
        const hal_sh_priority_group_info &pg = st()->priority_groups;
        // Whatever the file said, a stored id has to lie within 0 to HAL_SH_PG_MAX - 1. The rows
        // with -1 and 8 would break this if the value were stored before its range check.
        for (int32_t g = 0; g < pg.pg_count; ++g) {
            EXPECT_GE(pg.pgs[g].id, 0) << c.what;
            EXPECT_LT(pg.pgs[g].id, HAL_SH_PG_MAX) << c.what;
        }
    }
}

// A good read is followed by three bad lists and another good one. The bad reads must keep the
// group array while the remaining keys are still applied.
TEST_F(datapath_test, an_unparsable_group_list_keeps_the_groups_of_the_last_good_read)
{
    up();
    read_qos(std::string(kTwoGroups) + "priority_group/lossless/ingress_buffer/reserved = 100\n");
    // Kept to show that the same array survives, not an equal one built afresh.
    hal_sh_priority_group_config *before = st()->priority_groups.pgs;
    struct bad_case {
        const char *list;
    };
    // A bracket that is not closed, an empty name between two commas, and nine names.
    for (const bad_case c : {bad_case{"[bulk, lossless"}, bad_case{"a,,b"}, bad_case{"a b c d e f g h i"}}) {
        kestd_log_clear();
        // Reserved changes from 100 to 200 so that a skipped read of the buffer keys would be
        // visible. No cos_list key is given, so the lists checked below can only be those kept
        // from the first read.
        read_qos(std::string("traffic/priority_group_list = ") + c.list +
                 "\npriority_group/lossless/ingress_buffer/reserved = 200\n");
        // The text ends in the literal priority_group_list_str and not in the list itself, so the
        // same line is expected for all three.
        EXPECT_TRUE(logged("CRIT _priority_group_config_get: hal_list_get failed on priority_group_list_str",
                           KESTD_LOG_CRIT))
            << c.list;
        const hal_sh_priority_group_info &pg = st()->priority_groups;
        ASSERT_EQ(pg.pg_count, 2) << c.list;
        EXPECT_EQ(pg.pgs, before) << "the groups stay";
        EXPECT_EQ(cos_of(1), (std::vector<int32_t>{3, 6, 7}));
        // Their buffer keys are read again by the kept names.
        EXPECT_EQ(st()->buffer_config.pg_buffers[1].ingress.reserved, 200u) << c.list;
        EXPECT_EQ(st()->buffer_config.pg_buffers[0].ingress.shared_size, 1048576u) << c.list;
        // The temporary name list must be released on the failing path too.
        EXPECT_EQ(pg.pg_names.count, 0);
    }
    // A good list replaces them again (the old CoS lists are freed: the leak
    // checker sees it).
    read_qos("traffic/priority_group_list = x\npriority_group/x/cos_list = 0,1,2,3,4,5,6,7\n");
    // The new list has one group where the kept configuration had two, so the replacement is
    // complete and not merged.
    EXPECT_EQ(st()->priority_groups.pg_count, 1);
    EXPECT_EQ(cos_of(0).size(), 8u);
}

// Each case makes the file unreadable in another way. The read must fail, name the cause once and
// leave the configuration from the good read in place.
TEST_F(datapath_test, a_file_that_cannot_be_read_is_refused_and_the_configuration_kept)
{
    up();
    // 777 is not the default of 10240, so a reader that fell back to defaults would be noticed.
    read_qos(std::string(kTwoGroups) + "port/egress_buffer/mc/reserved = 777\n");
    const std::string path = full(HAL_SH_QOS_INFRA_CONF);
    struct bad_case {
        const char *what;
        // Deferred until the loop has cleared the path; run while the table is built, the cases
        // would get in each other's way.
        std::function<void()> make;
        const char *named;  // the reader's own line naming the file
    };
    // The second file is 2^20 + 1 = 1048577 characters on a single line, yet the size is reported
    // and not the line length, so the size limit takes precedence. The third is small, but its
    // first line has 5002 characters, hence the :1: in the message.
    const std::vector<bad_case> cases = {
        {"a directory", [&] { std::filesystem::create_directory(path); }, " is not a regular file"},
        {"more than the readers take", [&] { qos(std::string((1u << 20) + 1, '#')); }, ": larger than"},
        {"a line past the limit", [&] { qos("# " + std::string(5000, 'x') + "\n"); }, ":1: line longer than"},
    };
    for (const bad_case &c : cases) {
        // The previous case may have left a directory, which has to go before a file can be
        // written under the same name.
        std::filesystem::remove_all(path);
        c.make();
        kestd_log_clear();
        // The caller learns of the refusal from the return value, unlike at a first read, where
        // the defaults are taken and the answer is OK.
        EXPECT_EQ(dp().qos_config_file_read(backend()), HAL_SH_DP_FAIL) << c.what;
        EXPECT_TRUE(logged_containing(std::string("ERR ") + HAL_SH_QOS_INFRA_CONF + c.named)) << c.what;
        EXPECT_EQ(log_count(c.named), 1u) << c.what << ": named once, not once per key";
        EXPECT_TRUE(logged_containing(std::string("ERR hal_sh_qos_config_file_read: ") + HAL_SH_QOS_INFRA_CONF +
                                      " not read"))
            << c.what;
        EXPECT_FALSE(logged_containing("No scheduling algorithm defined")) << c.what << ": no key was read";
        EXPECT_EQ(st()->buffer_config.port_mc_buffer.egress_mc.reserved, 777u) << c.what;
        ASSERT_EQ(st()->priority_groups.pg_count, 2) << c.what;
        EXPECT_EQ(cos_of(1), (std::vector<int32_t>{3, 6, 7})) << c.what;
    }
    // A missing file is one without keys: every default.
    std::filesystem::remove_all(path);
    // Absence is not a failure: the read succeeds and replaces even the good configuration, so 777
    // becomes 10240 and the two groups become one.
    EXPECT_EQ(dp().qos_config_file_read(backend()), HAL_SH_DP_OK);
    EXPECT_EQ(st()->buffer_config.port_mc_buffer.egress_mc.reserved, 10240u);
    EXPECT_EQ(st()->priority_groups.pg_count, 1);
}

// Before any configuration was taken, a file that cannot be read is one
// without keys: the defaults, not a zero-filled configuration.
TEST_F(datapath_test, an_unreadable_file_at_the_first_read_gives_the_defaults)
{
    up();
    const std::string path = full(HAL_SH_QOS_INFRA_CONF);
    std::filesystem::remove_all(path);
    // A directory in place of the file, the same obstacle as in the previous test. Only the
    // history differs, as nothing has been read yet.
    std::filesystem::create_directories(path);
    // The answer is OK although the error is logged, because the defaults were taken.
    EXPECT_EQ(dp().qos_config_file_read(backend()), HAL_SH_DP_OK);
    EXPECT_TRUE(logged_containing(std::string("ERR hal_sh_qos_config_file_read: ") + HAL_SH_QOS_INFRA_CONF +
                                  " not read"));
    // A reference into the state, so the check after the second read sees the current values.
    const hal_sh_qos_buffer_config &bc = st()->buffer_config;
    EXPECT_EQ(bc.ingress_pools[0].percent, 100.0f);
    EXPECT_EQ(bc.egress_pools[0].mode, 1);
    EXPECT_EQ(bc.port_mc_buffer.egress_mc.reserved, 10240u);
    EXPECT_EQ(st()->priority_groups.pg_count, 1);
    EXPECT_EQ(cos_of(0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Later the same file is refused and what was taken stays.
    EXPECT_EQ(dp().qos_config_file_read(backend()), HAL_SH_DP_FAIL);
    EXPECT_EQ(bc.port_mc_buffer.egress_mc.reserved, 10240u);
    std::filesystem::remove_all(path);
}

TEST_F(datapath_test, malformed_values_take_their_defaults)
{
    up();
    // Each line breaks in its own way: words where a number or flag is due, a negative size, and
    // 9999999999, which exceeds the 32-bit maximum of 2147483647. The last line is valid and shows
    // that bad neighbours do not stop the parsing.
    read_qos("ingress_service_pool/0/percent = lots\n"
             "egress_service_pool/1/mode = dynamic\n"
             "ingress_service_pool/2/infinite_flag = maybe\n"
             "port/egress_buffer/mc/shared_size = -5\n"
             "management/ingress_service_pool = 9999999999\n"
             "ingress_service_pool/4/percent = 25.5\n");
    const hal_sh_qos_buffer_config &bc = st()->buffer_config;
    EXPECT_EQ(bc.ingress_pools[0].percent, 100.0f);
    EXPECT_EQ(bc.egress_pools[1].mode, 1);
    EXPECT_EQ(bc.ingress_pools[2].infinite, 0);
    EXPECT_EQ(bc.port_mc_buffer.egress_mc.shared_size, 92160u);
    EXPECT_EQ(bc.mgmt_buffer.ingress.service_pool, -1);
    // 25.5 has an exact binary form, so comparing floats for equality is sound.
    EXPECT_EQ(bc.ingress_pools[4].percent, 25.5f);
}

// Checks the configured value and the maps built from it separately, since a value out of range is
// kept in the first and replaced in the second.
TEST_F(datapath_test, queue_maps_of_every_port)
{
    up();
    struct map_case {
        const char *value;
        int32_t queue;
    };
    // A port has 15 queues, so 0 to 14 are valid: 14 is the last one accepted and 15 the first one
    // replaced by 0. The negative and the very large value end the same way.
    for (const map_case c : {map_case{"15", 0}, map_case{"-2", 0}, map_case{"99999", 0}, map_case{"14", 14},
                              map_case{"5", 5}}) {
        read_qos(std::string("cos_egr_queue/cos_3/uc = ") + c.value + "\ncos_egr_queue/cos_3/cpu = 2\n");
        EXPECT_EQ(st()->cos_egr_queue[3].uc_queue, std::atoi(c.value)) << "the map keeps what was configured";
        for (uint32_t p = 0; p < hal_num_ports_max; ++p) {
            const hal_sh_port_queue_map &m = st()->port_queue_map[p];
            // On a front port the uc key drives both sides; only the CPU map takes its multicast
            // queue from the cpu key.
            ASSERT_EQ(m.uc_queue[3], c.queue) << c.value << " port " << p;
            ASSERT_EQ(m.mc_queue[3], c.queue) << c.value << " port " << p;
        }
        EXPECT_EQ(st()->cpu_queue_map->uc_queue[3], c.queue) << c.value;
        EXPECT_EQ(st()->cpu_queue_map->mc_queue[3], 2) << "the CPU's multicast side follows cpu_queue";
    }
    // cos_8 lies past the last CoS, 7, and must have no effect: entry 8 stays 8 mod 8 = 0 and does
    // not become 3.
    read_qos("cos_egr_queue/cos_8/uc = 3\ncos_egr_queue/cos_1/uc = 4\ncos_egr_queue/cos_1/cpu = 6\n");
    // The first port, the last port and the CPU, to catch a loop that stops one short or leaves
    // out the CPU map.
    for (const hal_sh_port_queue_map *m : {&st()->port_queue_map[0], &st()->port_queue_map[hal_num_ports_max - 1],
                                            st()->cpu_queue_map}) {
        // Entries from 8 up follow the plain pattern and do not repeat the configured queues: with
        // cos_1 set to 4, an index of 9 still calls for 1.
        for (int i = 8; i < HAL_SH_QUEUE_MAP_SIZE; ++i) {
            EXPECT_EQ(m->uc_queue[i], i % 8) << i;
            EXPECT_EQ(m->mc_queue[i], i % 8) << i;
        }
        EXPECT_EQ(m->uc_queue[1], 4);
        EXPECT_EQ(m->uc_queue[0], 0);
    }
    EXPECT_EQ(st()->port_queue_map[7].mc_queue[1], 4);
    // The CPU's two sides differ for the same CoS: unicast follows uc (4) and multicast follows
    // cpu (6).
    EXPECT_EQ(st()->cpu_queue_map->mc_queue[1], 6);
}

TEST_F(datapath_test, a_failing_queue_count_leaves_the_map)
{
    up();
    // Gives every port queue 5 while the counts still work, a value that neither the next file nor
    // the modulo pattern would produce.
    read_qos("cos_egr_queue/cos_2/uc = 5\n");
    // Replaces the function in the live table, so the next read calls it. Only port 4 reports
    // failure; for the others the call succeeds without writing the outputs.
    mops()->sh_backend_ops.port_q_count_get = [](hal_brx_backend *, int32_t port, int32_t *, int32_t *) {
        return port == 4 ? 1u : 0u;
    };
    // Counts answered as zero: only the modulo pattern is written.
    read_qos("cos_egr_queue/cos_2/uc = 6\n");
    EXPECT_TRUE(logged("WARN _queue_info_set: port_q_count_get failed for hal port 4", KESTD_LOG_WARN));
    // The port is skipped before its map is touched: neither the new 6 nor the pattern's 2
    // appears.
    EXPECT_EQ(st()->port_queue_map[4].uc_queue[2], 5) << "unchanged";
    // With a count of zero no configured queue is in range, so the 6 is not applied and 2 mod 8 =
    // 2 remains.
    EXPECT_EQ(st()->port_queue_map[5].uc_queue[2], 2) << "no queues: i mod 8";
}

} // namespace
} // namespace datapath
