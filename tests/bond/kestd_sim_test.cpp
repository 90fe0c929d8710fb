// The stand-in daemon's scenario makes bond 0 of its third and fourth ports
// and puts it into br0; the bond node shows it.  A refused LAG hash stops
// the bring-up.  The shutdown destroys bond 0's LAG.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace bond {
namespace {

TEST(kestd_sim_scenario, bond0_of_the_third_and_fourth_ports_joins_br0)
{
    const testsupport::sim_run r =
        testsupport::run_kestd_sim({"--board", "corvane2", "--show", "/ctrl/hal/brx/bond/info"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("bonds (slots 108, 110 and 122):\n  bond0 created: bond 0 ok\n"
                                            "  hal port 8 joins bond0: 1\n  hal port 12 joins bond0: 1\n"
                                            "  bond0 joins br0: 1\n"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("name              int_vlan  lag_id      members\n"
                                            "===============================================\n"
                                            "bond 0 vlan 0.0   3726      0x10000001  "
                                            "port 8 vlan 0.0(0x10009) port 12 vlan 0.0(0x1000d) \n"))
        << r.out;
}

TEST(kestd_sim_scenario, a_refused_lag_hash_stops_the_bring_up)
{
    const testsupport::sim_run r =
        testsupport::run_kestd_sim({"--board", "corvane2", "--fail", "kq_api_lag_hash_flow_params_set=13"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.out.find("ERR kq_api_lag_hash_flow_params_set failed: ")) << r.out;
}

// The scenario, then the daemon's de-initialisation and shutdown: bond 0's
// LAG is destroyed (after every vport that named it), and nothing is logged
// as an error.
TEST(kestd_sim_scenario, the_shutdown_destroys_bond0s_lag)
{
    char tpl[] = "/tmp/bond-calls.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tpl));
    const std::filesystem::path dir = tpl;
    const std::string calls = (dir / "calls").string();
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane2", "--fini", "--log", "err", "--calls", calls}, {}, true);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find(" ERR ")) << r.err;
    std::stringstream log;
    log << std::ifstream(calls).rdbuf();
    EXPECT_NE(std::string::npos, log.str().find("kq_api_lag_port_group_set(cmd=13 swid=0 lag=0x10000001 count=0 "
                                                "port=0x0) = 0\n"));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The same end leaves no unicast FDB entry: bond 0's own MAC entry in br0,
// which its members leaving at slot 2 leave to it, goes with the bond at
// slot 4, as the entries of br0's ports go with them.
TEST(kestd_sim_scenario, the_end_deletes_every_unicast_fdb_entry_it_added)
{
    char tpl[] = "/tmp/bond-calls.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tpl));
    const std::filesystem::path dir = tpl;
    const std::string calls = (dir / "calls").string();
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane2", "--fini", "--log", "err", "--calls", calls}, {}, true);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find(" ERR ")) << r.err;
    // entries added and deleted, by the count of each successful call
    unsigned long added = 0, deleted = 0;
    std::ifstream log(calls);
    for (std::string line; std::getline(log, line);) {
        const size_t at = line.find("kq_api_fdb_uc_mac_addr_set(cmd=");
        if (at == std::string::npos || line.size() < 4 || line.compare(line.size() - 4, 4, " = 0") != 0)
            continue;
        const unsigned long cmd = std::stoul(line.substr(at + 31));
        const unsigned long count = std::stoul(line.substr(line.find("count=", at) + 6));
        (cmd == 1 ? added : deleted) += count;
    }
    EXPECT_GT(added, 0u);
    EXPECT_EQ(added, deleted);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
} // namespace bond
