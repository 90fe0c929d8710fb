// The stand-in daemon's sample scenario makes bridge br0 and prints the
// bridges' dump; its node list shows the layer-2 and interface tables.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace l2br {
namespace {

using testsupport::run_kestd_sim;

// Runs the daemon once and searches its whole captured output for fixed text, so extra output does
// no harm. A non-zero exit status stops the test first, with that output as the message.
TEST(kestd_sim_scenario, makes_br0_and_lists_the_layer2_and_interface_tables)
{
    const testsupport::sim_run r = run_kestd_sim({"--board", "corvane2", "--list"});
    ASSERT_EQ(0, r.status) << r.out;
    char line[128];
    // The name is padded to 16 columns and the VLAN right-aligned in 8, so 3726 follows four
    // blanks. The row is joined to the header, so br0 must be the first bridge listed.
    std::snprintf(line, sizeof line, "%-16s  %8d  ", "br0", 3726);
    EXPECT_NE(std::string::npos,
              r.out.find(std::string("bridge name       int vlan      vfid  ext vlan         vni\n") + line))
        << r.out;
    // The newline ending each path keeps a longer name from matching.
    for (const char *node :
         {"/run/hal/tables/Backend_Bridge_Info_Table\n", "/run/hal/tables/Backend_bridge_vlan_to_VFID_Table\n",
          "/run/hal/tables/Backend_VFID_to_Bridge_VID_Table\n", "/run/hal/tables/Backend_STG_Shared_Table\n",
          "/run/hal/tables/Backend_Global_Vlan_Learned_L3MAC_Table\n", "/run/hal/tables/Backend_L2_MAC_Table\n",
          "/run/hal/tables/Backend_Interface_Table\n", "/run/hal/tables/Backend_Interface_Pending_Table\n",
          "/run/hal/tables/Backend_VPort_Table\n", "/run/hal/tables/Backend_VPort_Pending_Table\n"})
        EXPECT_NE(std::string::npos, r.out.find(node)) << node;
}

} // namespace
} // namespace l2br
