// The stand-in daemon keeps a datapath record for every port, so the port
// info tables print each port's datapath block, with the scheduler the
// sample scenario configured.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace dump {
namespace {

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(kestd_sim_port_info, every_port_prints_its_datapath_block)
{
    const testsupport::sim_run r = testsupport::run_kestd_sim(
        {"--board", "corvane2", "--show", "/run/hal/tables/Backend_Port_Info__Linux__Table"});
    ASSERT_EQ(0, r.status) << r.out;
    const size_t node = r.out.find("/run/hal/tables/Backend_Port_Info__Linux__Table:\n");
    ASSERT_NE(std::string::npos, node) << r.out;
    const std::string shown = r.out.substr(node);
    const size_t ports = occurrences(shown, " port-info ");
    ASSERT_GT(ports, 1u) << shown;
    EXPECT_EQ(ports, occurrences(shown, "   datapath-info:\n     attribute type: 0x"));
    EXPECT_EQ(ports, occurrences(shown, "     PFC Watchdog:\n"));
    EXPECT_EQ(ports, occurrences(shown, "       TC-7 State: Operational(0) Pause-Storm-Deadlock-Count: 0\n"));
    EXPECT_EQ(1u, occurrences(shown, "     Egress Scheduler:\n       TC-0 weight: 50\n       TC-1 weight: 30\n"
                                     "       TC-2 weight: 20\n"))
        << shown;
}

} // namespace
} // namespace dump
