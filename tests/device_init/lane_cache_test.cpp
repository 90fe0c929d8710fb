// The lane cache file read back, the split layouts cached from the SDK and
// their queries.
#include "device_init_fixture.h"
#include "backend/brx/port/hal_brx_port_conf.h"

namespace devinit {
namespace {

class lane_cache_test : public device_world {};

const std::string kLanes8 = " 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0\n";

TEST_F(lane_cache_test, cache_file_lines_outside_the_tables_are_ignored)
{
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        file("/etc/brx/dev_port_cache",
             "1 0 0 0 4 0 xe0 0 0 4:15:1:0:0 0" + kLanes8 +                  // local port 0
                 "1 65 0 0 4 0 xe65 0 0 4:15:1:0:0 0" + kLanes8 +            // beyond the 64 ports
                 "0 5 0 0 4 0 xe5 0 0 4:15:1:0:0 0" + kLanes8 +              // label port 0
                 "64 6 0 0 4 0 xe6 0 0 4:15:1:0:0 0" + kLanes8 +             // label port past the tables
                 "2 9 1 0 4 77 xe123456789012 3 0 4:15:1:1:0 0" + kLanes8 +  // longest name
                 "3 17 0 0 4 0 xe17 0 0 4:15:1:2:0 1 2:0:1 2:1:0 0:0:0 0:0:0 0:0:0 0:0:0 0:0:0 0:0:0\n");
        std::fill(port_lane_cache, port_lane_cache + kPorts, hal_brx_port_lane_cache_entry{});
        ASSERT_EQ(hal_brx_ports_read_port_cache(device()), 1);
        for (uint32_t i = 0; i < kPorts; ++i)
            EXPECT_EQ(port_lane_cache[i].valid, i == 8 || i == 16 ? 1 : 0) << i;

        const hal_brx_port_lane_cache_entry &e = port_lane_cache[8];
        EXPECT_EQ(std::string(e.sdk_intf, strnlen(e.sdk_intf, sizeof(e.sdk_intf))), "xe123456789012");
        EXPECT_EQ(e.label_port, 2);
        EXPECT_EQ(e.swid, 1);
        EXPECT_EQ(e.init_speed, 77u);
        EXPECT_EQ(e.unit, 3u);
        EXPECT_EQ(e.local_port, 0) << "the mapping block's local port is not saved";
        EXPECT_EQ(e.cached_local_port, 9u);
        EXPECT_EQ(e.device, device());

        const hal_brx_port_lane_cache_entry &f = port_lane_cache[16];
        EXPECT_EQ(f.use_rx_tx, 1);
        EXPECT_EQ(f.lane_module[0], 2);
        EXPECT_EQ(f.rx_lane[0], 1);
        EXPECT_EQ(f.lane[1], 1);
        EXPECT_EQ(f.lane[2], 0);

        std::filesystem::remove(root_ + "/etc/brx/dev_port_cache");
        EXPECT_EQ(hal_brx_ports_read_port_cache(device()), 0);
        EXPECT_TRUE(logged_containing("ERR Failed to open file /etc/brx/dev_port_cache"));
    });
}

// A line that does not parse completely is refused with the file and line,
// and the lines around it are still taken.
TEST_F(lane_cache_test, a_line_that_does_not_parse_completely_is_refused)
{
    const std::string good = "2 9 0 0 4 0 xe9 0 0 4:15:1:1:0 0" + kLanes8;
    const char *bad[] = {
        "3 17 0 0 4 0 xe17 0 0 4:15:1:2:0 1 2:0:1 2:1:0\n",                    // lanes missing
        "3 17 0 0 4 0 xe17 0 0\n",                                             // fields missing
        "3 17 0 0 4 0 xe1234567890123456 0 0 4:15:1:2:0 0 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0\n",
        "3 17x 0 0 4 0 xe17 0 0 4:15:1:2:0 0 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0\n",  // trailing text
        "256 17 0 0 4 0 xe17 0 0 4:15:1:2:0 0 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0\n", // past a byte
        "3 17 0 0 4 0 xe17 0 0 4:15:1:2 0 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0\n",    // slot missing
        "3 17 0 0 4 0 xe17 0 0 4:15:1:2:0 0 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:-1\n", // negative lane
        "3 17 0 0 4 0 xe17 0 0 4:15:1:2:0 0 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0 9\n", // extra field
        "3  17 0 0 4 0 xe17 0 0 4:15:1:2:0 0 0:0:0 0:1:0 0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0\n",  // double blank
        "\n",
    };
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        for (const char *line : bad) {
            kestd_log_clear();
            file("/etc/brx/dev_port_cache", good + line + good);
            std::fill(port_lane_cache, port_lane_cache + kPorts, hal_brx_port_lane_cache_entry{});
            EXPECT_EQ(hal_brx_ports_read_port_cache(device()), 1) << line;
            EXPECT_TRUE(logged_containing("ERR /etc/brx/dev_port_cache:2: malformed lane cache line refused")) << line;
            EXPECT_EQ(port_lane_cache[16].valid, 0) << line;
            EXPECT_EQ(port_lane_cache[8].valid, 1) << line;
        }
    });
}

// A warm start whose cache yields no usable entry fails as a missing cache
// does, instead of coming up with no ports.
struct unusable_cache {
    const char *name;
    const char *text;
};

// At exit, the captured lines go to standard error, where a death test
// looks for the reason.
void print_log_at_exit()
{
    std::atexit([] {
        kestd_log_line line{};
        for (size_t i = 0; kestd_log_get(i, &line) == 0; ++i)
            std::fprintf(stderr, "%s\n", line.text);
    });
}

class lane_cache_unusable : public device_world, public ::testing::WithParamInterface<unusable_cache> {};

TEST_P(lane_cache_unusable, warm_start_exits_1)
{
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        file("/etc/brx/dev_port_cache", GetParam().text);
        EXPECT_EXIT(
            {
                print_log_at_exit();
                issu_start = 1;
                hal_brx_device_ports_init_cache(device(), &hal_brx_platform_config_get(h)->device_cfg[0]);
            },
            ::testing::ExitedWithCode(1),
            "ERR /etc/brx/dev_port_cache: no usable lane cache entry(.|\n)*ERR Retrieving port lane cache info failed, exiting");
    });
}

INSTANTIATE_TEST_SUITE_P(
    cases, lane_cache_unusable,
    ::testing::Values(unusable_cache{"empty", ""},
                      unusable_cache{"only_malformed", "2 9 0 0 4 0 xe9\n"},
                      unusable_cache{"only_outside_the_tables", "1 65 0 0 4 0 xe65 0 0 4:15:1:0:0 0 0:0:0 0:1:0 "
                                                                 "0:2:0 0:3:0 0:0:0 0:0:0 0:0:0 0:0:0\n"}),
    [](const auto &i) { return std::string(i.param.name); });


// On the register path a module can give a label port the split tables
// have no room for (module 63 on this 64-port chip: label port 64): the
// entry is cached but gets no split layout, and nothing is written past
// the tables.
TEST_F(lane_cache_test, register_label_port_at_hal_num_ports_max_has_no_split_layout)
{
    isolated([&] {
        kqd_reg_pmlp_t r{};
        ASSERT_EQ(kq_sim_reg_read(1, "pmlp", 57, &r, sizeof(r)), 0);
        ASSERT_EQ(r.width, kLanes);
        for (uint32_t l = 0; l < kLanes; ++l)
            r.module[l] = 63;
        ASSERT_EQ(kq_sim_reg_write(1, "pmlp", 57, &r, sizeof(r)), 0);
        ASSERT_NE(bring_up(), nullptr);
        ASSERT_EQ(hal_num_ports_max, kPorts);
        const hal_brx_port_lane_cache_entry &e = port_lane_cache[56];
        EXPECT_EQ(e.valid, 1);
        EXPECT_EQ(e.label_port, hal_num_ports_max);
        uint32_t index = 0;
        ASSERT_EQ(hal_brx_port_lane_cache_find(0, 64, &index), 1);
        EXPECT_EQ(index, 56u);
        uint32_t lp[8] = {};
        for (uint32_t split : {1u, 2u, 4u, 8u})
            EXPECT_EQ(hal_brx_port_split_info_get(&e, split, kLanes / split, lp), 0) << split;
        // the module before it keeps its own layouts
        EXPECT_EQ(hal_brx_port_split_info_get(&port_lane_cache[48], 1, kLanes, lp), 1);
        EXPECT_EQ(lp[0], 49u);
    });
}

struct split_case {
    uint32_t split, width;
    uint8_t valid;
    std::vector<uint32_t> local_ports;   // the eight outputs
};

// Label port 2: local ports 9..16 on an eight-lane module.
TEST_F(lane_cache_test, split_layouts_of_an_eight_lane_module)
{
    const split_case cases[] = {
        {1, 8, 1, {9, 0, 0, 0, 0, 0, 0, 0}},
        {2, 4, 1, {9, 13, 0, 0, 0, 0, 0, 0}},
        {4, 1, 1, {9, 10, 11, 12, 0, 0, 0, 0}},
        {8, 1, 1, {9, 10, 11, 12, 13, 14, 15, 16}},
        {8, 2, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {4, 4, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {3, 1, 1, {9, 0, 0, 0, 0, 0, 0, 0}},   // 3 reads the row of 1
    };
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        const hal_brx_port_lane_cache_entry &e = port_lane_cache[8];
        ASSERT_EQ(e.def_width, 8);
        for (const split_case &c : cases) {
            std::vector<uint32_t> out(8, 0xEE);
            EXPECT_EQ(hal_brx_port_split_info_get(&e, c.split, c.width, out.data()), c.valid)
                << c.split << "x" << c.width;
            EXPECT_EQ(out, c.local_ports) << c.split << "x" << c.width;
        }
        std::vector<uint32_t> out(8, 0);
        EXPECT_EQ(hal_brx_port_split_info_get(&e, 9, 1, out.data()), 0);
        EXPECT_TRUE(logged_containing("ERR  split_info Query port : [swp2] dump split = 9/width = 1 invalid"));
    });
}

// An SDK that reports more sub-ports than a split can have is read no further
// than the eight ports a result holds.
TEST_F(lane_cache_test, split_count_from_the_sdk_is_bounded)
{
    isolated([&] {
        kq_sim_module_split_count_force(12);
        ASSERT_NE(bring_up(), nullptr);
        kq_mgmt_module_id_t id{0, 1};
        kq_mgmt_phy_module_split_params_t params{2, 1};
        kq_mgmt_phy_module_split_info_t info{};
        ASSERT_EQ(kq_mgmt_phy_module_split_get(brx_handle, &id, &params, &info), KQ_STATUS_SUCCESS);
        ASSERT_EQ(params.split_cnt, 12u) << "the SDK answered more sub-ports than asked";
        const hal_brx_port_split_block &b = hal_brx_port_split_info[2];
        EXPECT_EQ(b.entry[1][0].valid, 1);
        EXPECT_EQ(b.entry[1][0].local_ports[0], 9);
        EXPECT_EQ(b.entry[1][0].local_ports[1], 10);
        EXPECT_EQ(b.entry[1][0].local_ports[2], 0);
        EXPECT_EQ(b.entry[1][1].local_ports[1], 11);
    });
}

} // namespace
} // namespace devinit
