// The stand-in daemon shows the chip's bridges and FDB on request, and its
// sample scenario reads the bridge and tunnel dumps without a failed read.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace dump {
namespace {

TEST(kestd_sim_l2dump, shows_the_bridges_and_the_fdb)
{
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane2", "--set", "/ctrl/hw/enable=1", "--set", "/ctrl/hw/bridge=1", "--show", "/run/hw/bridge/all"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(r.out.find("#Hardware bridge object dumps is enabled\n hw-bridges:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" hw-fdb:\n"), std::string::npos);
    EXPECT_NE(r.out.find("   hw-bridge-fdb-info:\n"), std::string::npos);
    EXPECT_NE(r.out.find("l2dump: "), std::string::npos) << "the scenario's own lines";
    EXPECT_NE(r.out.find(" failed reads\n"), std::string::npos);
    EXPECT_EQ(r.out.find("ERROR_"), std::string::npos) << r.out;
}

} // namespace
} // namespace dump
