// The stand-in daemon with its ports in service: the logical-id table lists
// every front-panel port, --fini takes them out again, and a failed port
// initialisation leaves the port unmapped.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace {

using testsupport::kestd_sim_path;
using testsupport::run_kestd_sim;
using testsupport::sim_run;

constexpr const char *kLidsNode = "/run/hal/tables/Backend_Port_Logical_Ids_Table";

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(kestd_sim_ports, lids_table_lists_every_front_panel_port_and_fini_unmaps)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    sim_run r = run_kestd_sim({"--board", "corvane2", "--show", kLidsNode, "--fini"});
    EXPECT_EQ(0, r.status) << r.out;
    // corvane2: 32 front-panel modules, each one port (counted in the
    // node's own text: the sample scenario shows the table's first line too)
    const size_t shown = r.out.rfind(std::string(kLidsNode) + ":\n");
    ASSERT_NE(std::string::npos, shown) << r.out;
    EXPECT_EQ(32u, count_of(r.out.substr(shown), " | logical-id 0x1")) << r.out;
    for (int local = 1; local <= 125; local += 4) {
        char line[64];
        std::snprintf(line, sizeof line, " swp %08d | logical-id 0x1%04x\n", local - 1, local);
        EXPECT_NE(std::string::npos, r.out.find(line)) << line << r.out;
    }
    EXPECT_EQ(std::string::npos, r.out.find("ERR ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("kestd-sim: 32 ports mapped")) << r.out;
}

TEST(kestd_sim_ports, failed_port_init_maps_no_port)
{
    const std::string sim = kestd_sim_path();
    if (sim.empty())
        GTEST_SKIP() << "kestd-sim is not built in this tree";
    sim_run r = run_kestd_sim({"--board", "corvane2", "--fail", "kq_api_port_init_set=13", "--show", kLidsNode});
    // every port refused: none is mapped, and the bring-up says it failed
    EXPECT_NE(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("ERR port_init dev 1 port lid 0x10001 failed: ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("ERR port_init dev 1 port lid 0x1007d failed: ")) << r.out;
    EXPECT_EQ(0u, count_of(r.out, " | logical-id 0x1")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("kestd-sim: bring-up of corvane2 failed")) << r.out;
}

}  // namespace
