// The stand-in daemon shows the NAT sizes its configuration file sets, and
// its sample scenario adds and ages one dynamic NAT rule.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace nat {
namespace {

TEST(kestd_sim_nat, TableSizeFromTheConfigurationFileIsShown)
{
    char path[] = "/tmp/nat_kestd_conf_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "nat/table_size = 2048\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane2", "--conf", path, "--show", "/run/nat_info/dynamic/snat_max"});
    std::remove(path);
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("/run/nat_info/dynamic/snat_max:\n2048\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("as 203.0.113.1:50000 (slot 245): 1\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("ageing pass, no packet (slot 248): rule state 5\n")) << r.out;
}

} // namespace
} // namespace nat
