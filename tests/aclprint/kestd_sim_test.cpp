// The stand-in daemon shows the ACL module's entry in the module table, and
// its sample scenario reads the ACL family's tables.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kestd_sim_run.h"

namespace aclprint {
namespace {

TEST(kestd_sim_acl_print, the_module_table_shows_the_acl_module_entry)
{
    const testsupport::sim_run r =
        testsupport::run_kestd_sim({"--board", "corvane3", "--show", "/run/hal/tables/Backend_Module_Table"});
    ASSERT_EQ(0, r.status) << r.out;
    const size_t node = r.out.find("/run/hal/tables/Backend_Module_Table:\n");
    ASSERT_NE(std::string::npos, node) << r.out;
    const std::string shown = r.out.substr(node);
    EXPECT_NE(std::string::npos, shown.find("\n acl-module-entry -\n   non-df-mark 0x")) << shown;
    EXPECT_NE(std::string::npos, shown.find("\n   ar-packet-hash\n")) << shown;
    EXPECT_NE(std::string::npos, r.out.find("acl tables: Backend Trap ID Table: ")) << r.out;
}

} // namespace
} // namespace aclprint
