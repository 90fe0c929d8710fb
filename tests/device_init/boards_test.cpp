// Every built-in board brought up with its whole front panel enabled: the
// firmware's port count agrees with the chip's, so the porttab has a row for
// every front-panel module and none for the chip's internal ports.
#include "device_init_fixture.h"

#include <map>

namespace devinit {
namespace {

class board_bring_up : public device_world, public ::testing::WithParamInterface<const char *> {};

// The porttab rows: kernel name -> SDK name.
std::map<std::string, std::string> porttab_rows(const std::string &text)
{
    std::map<std::string, std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string linux_name, sdk_name;
        if (row >> linux_name >> sdk_name && linux_name[0] != '#')
            rows[linux_name] = sdk_name;
    }
    return rows;
}

TEST_P(board_bring_up, porttab_lists_every_front_panel_port)
{
    ASSERT_EQ(kq_sim_board_select(GetParam()), 0);
    kq_sim_device_info_t dev{};
    ASSERT_EQ(kq_sim_device_info_get(0, &dev), 0);
    std::string conf;
    for (uint32_t label = 1; label <= dev.modules; ++label)
        conf += std::to_string(label) + "=1x\n";
    file("/etc/velorin/ports.conf", conf);
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(hal_num_ports_max, dev.num_ports) << "the chip's port count is the firmware's";
        EXPECT_FALSE(logged_containing("rsrc_info max_ports"));
        ASSERT_NE(device(), nullptr);
        EXPECT_EQ(device()->num_ports, dev.num_ports);
    });
    const auto rows = porttab_rows(read("/var/lib/velorin/porttab"));
    EXPECT_EQ(rows.size(), dev.modules);
    for (uint32_t label = 1; label <= dev.modules; ++label) {
        const auto it = rows.find("swp" + std::to_string(label));
        ASSERT_NE(it, rows.end()) << "swp" << label;
        EXPECT_EQ(it->second, "xe" + std::to_string((label - 1) * dev.lanes_per_module + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(built_in, board_bring_up,
                         ::testing::Values("corvane", "corvane_a1", "corvane2", "corvane3", "corvane4", "corvane5"),
                         [](const auto &i) { return std::string(i.param); });

} // namespace
} // namespace devinit
