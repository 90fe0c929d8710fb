// HAL core services, the root directory, the command runner and lists.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dll.h"
#include "hal_core.h"
#include "kestd/fixture.h"

namespace {

using KestdCore = KestdTest;
using KestdCoreDeathTest = KestdTest;

TEST_F(KestdCore, PortStatesAndMapNotifications)
{
    // Nothing has set port 3 since the reset in SetUp, and such a port reads as idle.
    EXPECT_EQ(hal_port_idle(3), 1);
    kestd_port_state_set(3, HAL_PORT_STATE_RELEASING);
    kestd_port_state_set(4, HAL_PORT_STATE_ACTIVE);
    EXPECT_EQ(hal_port_releasing(3), 1);
    EXPECT_EQ(hal_port_idle(3), 0);
    EXPECT_EQ(hal_port_active(4), 1);
    EXPECT_EQ(hal_port_alloc(4), 0);
    EXPECT_EQ(hal_port_state(4), HAL_PORT_STATE_ACTIVE);
    EXPECT_STREQ(hal_port_state_str(hal_port_state(3)), "releasing");
    // hal_num_ports_max is the first number past the valid ports. The state query answers -1
    // there, and the idle query must answer 0 rather than treat the port as an unset one.
    EXPECT_EQ(hal_port_state(hal_num_ports_max), -1);
    EXPECT_EQ(hal_port_idle(hal_num_ports_max), 0);

    hal_port_map(4);
    hal_port_map(5);
    hal_port_unmap(4);
    EXPECT_EQ(hal_port_mapped(4), 0);
    EXPECT_EQ(hal_port_mapped(5), 1);
    // Each map or unmap call leaves one note in call order: map 4, map 5, unmap 4. Index 2 is
    // therefore the unmap, with port 4 and mapped 0.
    ASSERT_EQ(kestd_port_note_count(), 3u);
    kestd_port_note n{};
    ASSERT_EQ(kestd_port_note_get(2, &n), 0);
    EXPECT_EQ(n.port, 4u);
    EXPECT_EQ(n.mapped, 0);
}

TEST_F(KestdCore, HealthUpdatesAndResetRestoresGlobals)
{
    // Two equal requests count as two; they are not merged.
    hal_health_chk_need_update(50);
    hal_health_chk_need_update(50);
    EXPECT_EQ(kestd_health_update_count(), 2u);
    EXPECT_EQ(kestd_health_update_arg(1), 50);
    // The globals are written directly here, so the reset has to restore them itself or their
    // values would leak into the next test.
    issu_start = 1;
    my_mode = KESTD_MODE_WARM;
    hal_num_ports_max = 8;
    kestd_settings_set_forwarding_profile(15);
    kestd_test_reset();
    EXPECT_EQ(kestd_health_update_count(), 0u);
    EXPECT_EQ(issu_start, 0);
    EXPECT_EQ(my_mode, KESTD_MODE_COLD);
    EXPECT_EQ(hal_num_ports_max, 256u);
    EXPECT_EQ(hal_datapath_forwarding_profile_get(), 0u);
}

TEST_F(KestdCore, DebugCaptureWritesUnderTheRoot)
{
    // The error is logged before the capture because the dump is expected to contain it.
    _kestd_tracelog_pd_err(1, "a.cpp", "f", 1, "ERR before the dump");
    hal_debug_capture("/var/log/", "hal_debug_dump");
    ASSERT_EQ(kestd_debug_capture_count(), 1u);
    EXPECT_STREQ(kestd_debug_capture_path(0), "/var/log/hal_debug_dump.txt");
    std::string dump = read_file("/var/log/hal_debug_dump.txt");
    EXPECT_NE(dump.find("ERR before the dump"), std::string::npos) << dump;
}

TEST_F(KestdCoreDeathTest, BrokenInvariantCapturesThenAborts)
{
    // The threadsafe style runs the test binary again for the child, which goes through SetUp once
    // more. The root must therefore be shared before EXPECT_DEATH starts that process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    share_root_with_death_child();
    // EXPECT_DEATH matches its pattern against the child's stderr, so the statement first points
    // the log there.
    EXPECT_DEATH(
        {
            kestd_log_set_stream(stderr);
            KESTD_FATAL_ASSERT(1 + 1 == 3);
        },
        "CRIT assertion failed: 1 \\+ 1 == 3");
    // The child wrote its dump before aborting.
    EXPECT_NE(read_file("/var/log/hal_debug_dump.txt").find("debug capture"), std::string::npos);
}

TEST_F(KestdCoreDeathTest, AllocationFailureLogsAndAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    share_root_with_death_child();
    struct Case {
        const char *what;
        void (*call)();
    };
    // Lambdas without captures convert to the plain function pointer in Case. The allocations sit
    // in this file, whose name the pattern below expects in the message.
    const Case cases[] = {
        {"calloc", [] { (void)KESTD_CALLOC(1, 8); }},
        {"malloc", [] { (void)KESTD_MALLOC(8); }},
        {"realloc", [] { (void)KESTD_REALLOC(nullptr, 8); }},
    };
    for (const Case &c : cases) {
        // The fault is armed inside the death statement, so it exists in the child alone and hits
        // the very next allocation. The parent stays unarmed, which the plain allocation after the
        // loop relies on.
        EXPECT_DEATH(
            {
                kestd_log_set_stream(stderr);
                kestd_alloc_fail_nth(1);
                c.call();
            },
            std::string("CRIT ") + c.what + " returned NULL at .*core_test.cpp:[0-9]+")
            << c.what;
    }
    void *p = KESTD_CALLOC(2, 4); // nothing armed: plain allocation
    EXPECT_NE(p, nullptr);
    std::free(p);
}

TEST_F(KestdCore, TypedConfigReaders)
{
    write_file("/etc/brx/datapath/datapath.conf",
               "int = -12\nhex = 0x20\nu64 = 18446744073709551615\nf = 37.5\n"
               "flag = true\nbadflag = perhaps\nstr = ipmc-heavy\nbadint = 12abc\n");
    const char *file = "/etc/brx/datapath/datapath.conf";
    int i = 0;
    // A result of 1 means the value came from the file, 0 that the default was stored instead. The
    // output is written in both cases: badint replaces the 32 read before it with 5.
    EXPECT_EQ(hal_datapath_read_int_config_value(file, "int", &i, 5), 1);
    EXPECT_EQ(i, -12);
    EXPECT_EQ(hal_datapath_read_int_config_value(file, "hex", &i, 5), 1);
    EXPECT_EQ(i, 32);
    EXPECT_EQ(hal_datapath_read_int_config_value(file, "badint", &i, 5), 0);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(hal_datapath_read_int_config_value(file, "absent", &i, 9), 0);
    EXPECT_EQ(i, 9);
    uint64_t u = 0;
    EXPECT_EQ(hal_datapath_read_uint64_config_value(file, "u64", &u, 1), 1);
    EXPECT_EQ(u, UINT64_MAX);
    uint32_t u32 = 0;
    // The text -12 is a good int but no uint32, so the default 3 is stored instead of the wrapped
    // value 4294967284.
    EXPECT_EQ(hal_datapath_read_uint32_config_value(file, "int", &u32, 3), 0) << "negative u32";
    EXPECT_EQ(u32, 3u);
    float f = 0;
    EXPECT_EQ(hal_datapath_read_float_config_value(file, "f", &f, -1), 1);
    EXPECT_FLOAT_EQ(f, 37.5f);
    // A missing file behaves like a missing key: result 0 and the default stored.
    EXPECT_EQ(hal_datapath_read_float_config_value("/etc/none.conf", "f", &f, -1), 0);
    EXPECT_FLOAT_EQ(f, -1.0f);
    uint8_t b = 7;
    EXPECT_EQ(hal_datapath_read_bool_config_value(file, "flag", &b, 0), 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(hal_datapath_read_bool_config_value(file, "badflag", &b, 0), 0);
    EXPECT_EQ(b, 0);
    char *s = nullptr;
    // The string comes back as a heap copy that the caller has to free.
    EXPECT_EQ(hal_datapath_read_str_config_value(file, "str", &s, nullptr), 1);
    EXPECT_STREQ(s, "ipmc-heavy");
    std::free(s);
    // s still holds the pointer freed above, so the null check passes only if the reader
    // overwrites it.
    EXPECT_EQ(hal_datapath_read_str_config_value(file, "none", &s, nullptr), 0);
    EXPECT_EQ(s, nullptr) << "absence must show as a null string";
}

TEST_F(KestdCore, RootDirectoryConfinesEveryPath)
{
    char buf[512];
    EXPECT_EQ(std::string(kestd_path("/etc/brx/switch_config.xml", buf, sizeof buf)),
              root_ + "/etc/brx/switch_config.xml");
    // The last case is refused although it would resolve to the root itself: a ".." component is
    // enough, wherever the path would end.
    for (const char *bad : {"relative", "/etc/../../x", "/..", "/a/.."})
        EXPECT_EQ(kestd_path(bad, buf, sizeof buf), nullptr) << bad;
    // A path that does not fit the buffer gives null, not a shortened path that could name another
    // file.
    EXPECT_EQ(kestd_path("/etc/x", buf, 4), nullptr) << "overflow accepted";
    EXPECT_EQ(kestd_fopen("/etc/../../../tmp/x", "w"), nullptr);

    ASSERT_EQ(kestd_mkdirs("/var/lib/velorin", 0755), 0);
    FILE *f = kestd_fopen("/var/lib/velorin/porttab", "w");
    ASSERT_NE(f, nullptr);
    fputs("swp1 xe0\n", f);
    fclose(f);
    EXPECT_EQ(read_file("/var/lib/velorin/porttab"), "swp1 xe0\n");
    EXPECT_EQ(kestd_file_exists("/var/lib/velorin/porttab"), 1);
    ASSERT_EQ(kestd_rename("/var/lib/velorin/porttab", "/var/lib/velorin/porttab.old"), 0);
    EXPECT_EQ(kestd_file_exists("/var/lib/velorin/porttab"), 0);
    // The scratch root starts out empty, so /tmp has to be created inside it before a file can be
    // opened there.
    ASSERT_EQ(kestd_mkdirs("/tmp", 01777), 0);
    int fd = kestd_open("/tmp/.kestd_boot_start", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(kestd_unlink("/tmp/.kestd_boot_start"), 0);
}

TEST_F(KestdCore, CommandRunnerRecordsVectorsAndAnswersFromTheScript)
{
    // A script answers each command that begins with its arguments: {"vexrom", "-g"} also serves
    // "vexrom -g -e" below.
    const char *const ifc[] = {"ifconfig", nullptr};
    const char *const eeprom[] = {"vexrom", "-g", nullptr};
    kestd_cmd_script(ifc, 0, "");
    kestd_cmd_script(eeprom, 0, "Base MAC Address 44:38:39:00:00:01\n");
    const char *const rb[] = {"reboot", nullptr};
    kestd_cmd_script(rb, 1, nullptr);

    // The second argument holds shell syntax and spaces on purpose. It must stay one argument,
    // which gives a count of 5 with the whole text at index 1.
    const char *const set_mac[] = {"ifconfig", "swp1; rm -rf /", "hw", "ether",
                                   "44:38:39:00:00:02", nullptr};
    EXPECT_EQ(kestd_run_argv(set_mac), 0);
    char out[64];
    const char *const get[] = {"vexrom", "-g", "-e", nullptr};
    EXPECT_EQ(kestd_run_argv_output(get, out, sizeof out), 0);
    EXPECT_STREQ(out, "Base MAC Address 44:38:39:00:00:01\n");
    EXPECT_EQ(kestd_run_argv(rb), 1);
    // A command with no script succeeds with 0 and is still recorded.
    const char *const other[] = {"true", nullptr};
    EXPECT_EQ(kestd_run_argv(other), 0);
    // An empty vector is refused with -1 and leaves no record, so the count below is 4 after five
    // calls.
    const char *const empty[] = {nullptr};
    EXPECT_EQ(kestd_run_argv(empty), -1);

    ASSERT_EQ(kestd_cmd_count(), 4u);
    EXPECT_STREQ(kestd_cmd_get(0), "ifconfig swp1; rm -rf / hw ether 44:38:39:00:00:02");
    EXPECT_EQ(kestd_cmd_argc(0), 5u);
    EXPECT_STREQ(kestd_cmd_arg(0, 1), "swp1; rm -rf /") << "argument split or interpreted";
    EXPECT_STREQ(kestd_cmd_get(2), "reboot");
}

TEST_F(KestdCore, ListIsFirstInFirstOut)
{
    dll_list l;
    dll_init(&l);
    int v[4] = {0, 1, 2, 3};
    // Dequeuing from an empty list gives null, which is also what ends the draining loop below.
    EXPECT_EQ(dll_dequeue(&l), nullptr);
    dll_enqueue(&l, &v[1]);
    dll_node *n2 = dll_enqueue(&l, &v[2]);
    // A null node means insert at the head, turning 1, 2 into 0, 1, 2. The next call puts 3 behind
    // n2, at the tail.
    dll_insert_after(&l, nullptr, &v[0]);
    dll_insert_after(&l, n2, &v[3]);
    EXPECT_EQ(dll_count(&l), 4u);
    EXPECT_EQ(dll_peek_head(&l), &v[0]);
    EXPECT_EQ(dll_peek_tail(&l), &v[3]);
    // The node is looked up by the data pointer it carries. Removing 2 from the middle must leave
    // 0, 1, 3 linked in order.
    dll_delete(&l, dll_find(&l, &v[2]));
    std::vector<int> order;
    while (void *d = dll_dequeue(&l))
        order.push_back(*static_cast<int *>(d));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
    EXPECT_TRUE(dll_is_empty(&l));
}

} // namespace
