// Validation of the port layout files against the modules' split layouts and
// the lanes neighbouring label ports share; at device bring-up, at
// re-initialisation and on the daemon's request (slot 312).
#include "device_init_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "port/hal_brx_backend_slots_port.h"
#include "port/hal_brx_port_conf.h"

namespace slot = hal_brx::slot;

namespace devinit {
namespace {

class validate_test : public device_world {};

// Label port 1 sits at port index 0 (local ports 1..8), label port 2 at
// index 8 (local ports 9..16).
constexpr uint32_t kLabel1 = 0;
constexpr uint32_t kLabel2 = 8;

// Makes label 1's maximum split reach into label 2's first local port, as
// modules sharing lanes do.
void odd_max_split_reaches_the_even_port()
{
    hal_brx_port_split_entry &max = hal_brx_port_split_info[1].entry[3][0];
    ASSERT_EQ(max.valid, 1);
    max.local_ports[7] = 9;
    fp_max_split_map_valid = 0;
}

struct layout_case {
    const char *name;
    uint8_t split1, width1, split2;
    bool shared_lanes;
    uint8_t valid;
    std::vector<const char *> messages;
};

class layout : public device_world, public ::testing::WithParamInterface<layout_case> {};

TEST_P(layout, validates)
{
    const layout_case &c = GetParam();
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        if (c.shared_lanes)
            odd_max_split_reaches_the_even_port();
        ports_conf_tab[kLabel1] = c.split1;
        ports_width_tab[kLabel1] = c.width1;
        ports_conf_tab[kLabel2] = c.split2;
        kestd_log_clear();
        EXPECT_EQ(hal_brx_validate_ports_conf(device()), c.valid);
        for (const char *m : c.messages)
            EXPECT_TRUE(logged_containing(m)) << m;
        EXPECT_EQ(logged_containing(" fp split info no overlap validation passed"), c.valid == 1);
    });
}

INSTANTIATE_TEST_SUITE_P(
    cases, layout,
    ::testing::Values(
        layout_case{"unsplit", 1, 0, 1, false, 1, {}},
        layout_case{"all_splits_of_eight_lanes", 8, 0, 2, false, 1, {}},
        layout_case{"lane_total",
                    4,
                    4,
                    1,
                    false,
                    0,
                    {"ERR Total configured lanes(width x split): 16 exceeds max port width 8 for swp1"}},
        layout_case{"width_3", 2, 3, 1, false, 0, {"ERR Invalid port width: 3 configured for swp1"}},
        layout_case{"neighbours_overlap",
                    8,
                    0,
                    1,
                    true,
                    0,
                    {"ERR split_info overlap in label ports [swp1] [swp2]",
                     "ERR Need to either disable one of these ports or change split factor for one of these label "
                     "ports"}},
        layout_case{"neighbours_apart_as_configured", 4, 2, 1, true, 1, {}},
        layout_case{"odd_disabled_even_at_max_split",
                    0,
                    0,
                    8,
                    true,
                    0,
                    {"ERR Need to disable even port 2 and do max split on odd port 1"}},
        layout_case{"odd_disabled_even_unsplit", 0, 0, 1, true, 1, {}}),
    [](const auto &i) { return std::string(i.param.name); });

// The walk over neighbouring pairs and the overlap comparisons are debug
// lines of the information class: silent while that class is off, whatever
// the log level.
TEST_F(validate_test, pair_checks_are_debug_lines_of_the_information_class)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        odd_max_split_reaches_the_even_port();   // so configured layouts are compared
        ports_conf_tab[kLabel1] = 1;
        ports_conf_tab[kLabel2] = 1;
        _min_log_level = 4;
        for (bool on : {false, true}) {
            hal_brx_logging = on ? ~0ull : ~HAL_BRX_DEV_LOG_INFO;
            kestd_log_clear();
            EXPECT_EQ(hal_brx_validate_ports_conf(device()), 1);
            for (const char *m :
                 {"Checking pairs  0, 1 split = 1, 1", " fp split info checking overlap in fp ports 0 1",
                  " port1->split_ports[i] = 1 port2->split_ports[j]  = 9", " no overlap in local ports 2 3 at max split"})
                EXPECT_EQ(logged_containing(m), on) << m << (on ? ": information class on" : ": information class off");
        }
    });
}

// The chip breaks a module out into 2, 4 or 8 ports only: any other count
// read from ports.conf is refused, naming the port and the count.
TEST_F(validate_test, splits_the_chip_cannot_make_are_refused)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        const std::pair<const char *, const char *> cases[] = {
            {"1=3x25G\n", "ERR Invalid port split: 3 configured for swp1"},
            {"2=5x10G\n", "ERR Invalid port split: 5 configured for swp2"},
            {"1=6x10G\n", "ERR Invalid port split: 6 configured for swp1"},
            {"2=7x\n", "ERR Invalid port split: 7 configured for swp2"},
        };
        for (const auto &[conf, message] : cases) {
            SCOPED_TRACE(conf);
            file("/etc/velorin/ports.conf", conf);
            std::fill(ports_conf_tab, ports_conf_tab + kPorts, 0);
            ASSERT_EQ(hal_brx_ports_conf_read(), 1);
            kestd_log_clear();
            EXPECT_EQ(hal_brx_validate_ports_conf(device()), 0);
            EXPECT_EQ(kestd_log_find_exact(-1, KESTD_LOG_ERR, message), 1u) << message;
        }
    });
}

TEST_F(validate_test, invalid_layout_at_bring_up_exits_3)
{
    file("/etc/velorin/ports.conf", "1=4x25G\n");
    file("/etc/velorin/ports_width.conf", "1=4\n");
    EXPECT_EXIT(bring_up(), ::testing::ExitedWithCode(3), "");
}

// A layout file that cannot be read (an over-long line, even in a comment;
// a directory) is named once and refuses the bring-up as an invalid layout
// does, rather than bringing the switch up with no port; at
// re-initialisation it refuses the new layout.
TEST_F(validate_test, an_unreadable_layout_file_refuses_the_bring_up)
{
    const std::string long_comment = "# " + std::string(10240, 'x') + "\n";
    struct Case {
        const char *name;
        const char *path;
        std::function<void()> make;
        const char *told;
    };
    const Case cases[] = {
        {"ports.conf long line", "/etc/velorin/ports.conf",
         [&] { file("/etc/velorin/ports.conf", long_comment + "1=1\n"); },
         "ERR /etc/velorin/ports.conf:1: line longer than 4096 bytes, file not read"},
        {"ports.conf directory", "/etc/velorin/ports.conf",
         [&] { std::filesystem::create_directory(root_ + "/etc/velorin/ports.conf"); },
         "ERR /etc/velorin/ports.conf is not a regular file"},
        {"ports_width.conf long line", "/etc/velorin/ports_width.conf",
         [&] { file("/etc/velorin/ports_width.conf", "1=1\n" + long_comment); },
         "ERR /etc/velorin/ports_width.conf:2: line longer than 4096 bytes, file not read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root_ + "/etc/velorin/ports.conf");
        std::filesystem::remove_all(root_ + "/etc/velorin/ports_width.conf");
        file("/etc/velorin/ports.conf", "1=100G\n");
        // at bring-up
        std::filesystem::remove_all(root_ + c.path);
        c.make();
        EXPECT_EXIT(
            {
                std::atexit([] {
                    const size_t told = kestd_log_find(-1, KESTD_LOG_ERR, "line longer") +
                                        kestd_log_find(-1, KESTD_LOG_ERR, "not a regular file");
                    const char *refused = hal_brx_ports_conf_refused();
                    std::fprintf(stderr, "refusals told: %zu\nrefused: %s\n", told, refused ? refused : "none");
                });
                bring_up();
            },
            ::testing::ExitedWithCode(3), std::string("refusals told: 1\nrefused: ") + c.path + "\n");
        // at re-initialisation
        std::filesystem::remove_all(root_ + c.path);
        file(c.path, "1=100G\n");
        isolated([&] {
            hal_brx_backend *h = bring_up();
            ASSERT_NE(h, nullptr);
            std::filesystem::remove_all(root_ + c.path);
            c.make();
            kestd_log_clear();
            EXPECT_EQ(hal_brx_devices_reinit(h), 0);
            EXPECT_EQ(kestd_log_find_exact(-1, KESTD_LOG_ERR, c.told), 1u) << c.told;
            const std::string named = std::string("ERR ") + c.path + " could not be read, port layout refused";
            EXPECT_EQ(kestd_log_find_exact(-1, KESTD_LOG_ERR, named.c_str()), 1u) << named;
            EXPECT_TRUE(logged_containing("ERR ports.conf settings invalid, bailing out .. "));
        });
    }
}

// The daemon's request checks the candidate under /tmp and leaves the tables
// the ports run with as they were.
TEST_F(validate_test, external_request_checks_the_candidate_and_keeps_the_live_tables)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the candidate is taken only when root owns it";
    file("/etc/velorin/ports.conf", "1=2x100G\n2=100G\n");
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        auto fn = hal_brx::backend_slot<slot::validate_portsconf_ext>(h);
        ASSERT_EQ(fn, &hal_brx_validate_portsconf_ext);
        const std::vector<uint8_t> conf(ports_conf_tab, ports_conf_tab + kPorts);
        const std::vector<uint8_t> width(ports_width_tab, ports_width_tab + kPorts);
        ASSERT_EQ(conf[kLabel1], 2);

        file("/tmp/validate_ports.conf", "1=2\n2=4x25G\n");
        file("/tmp/validate_ports_width.conf", "1=3\n");
        kestd_log_clear();
        EXPECT_EQ(fn(h), 0);
        EXPECT_TRUE(logged_containing(" open /tmp/validate_ports.conf for read"));
        EXPECT_TRUE(logged_containing("ERR Invalid port width: 3 configured for swp1"));
        EXPECT_EQ(std::vector<uint8_t>(ports_conf_tab, ports_conf_tab + kPorts), conf);
        EXPECT_EQ(std::vector<uint8_t>(ports_width_tab, ports_width_tab + kPorts), width);

        std::filesystem::remove(root_ + "/tmp/validate_ports_width.conf");
        EXPECT_EQ(fn(h), 1);
        EXPECT_EQ(std::vector<uint8_t>(ports_conf_tab, ports_conf_tab + kPorts), conf);
    });
}

// Re-initialisation lays the ports out again from the files and keeps the
// lids; an invalid layout is reported, not fatal.
TEST_F(validate_test, reinit_follows_the_files_and_keeps_the_lids)
{
    file("/etc/velorin/ports.conf", "1=100G\n");
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        std::vector<uint32_t> lids;
        for (uint32_t i = 0; i < kPorts; ++i)
            lids.push_back(device()->ports[i].lid);

        file("/etc/velorin/ports.conf", "1=2x100G\n");
        EXPECT_EQ(hal_brx_devices_reinit(h), 1);
        const std::string porttab = read("/var/lib/velorin/porttab");
        EXPECT_NE(porttab.find("swp1s1"), std::string::npos) << porttab;
        for (uint32_t i = 0; i < kPorts; ++i)
            EXPECT_EQ(device()->ports[i].lid, lids[i]) << i;
        EXPECT_EQ(kq_sim_call_count_of("kq_api_port_device_set"), 1u);

        file("/etc/velorin/ports_width.conf", "1=3\n");
        EXPECT_EQ(hal_brx_devices_reinit(h), 0);
        EXPECT_TRUE(logged_containing("ERR ports.conf settings invalid, bailing out .. "));
    });
}

} // namespace
} // namespace devinit
