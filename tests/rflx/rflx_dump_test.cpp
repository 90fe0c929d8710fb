// The reflexive instance's dump as the state tree shows it, pinned whole,
// and the reflexive flex ACL printer with its direction and key-width lines.
#include <cstdio>
#include <string>

#include <kestd_test.h>

#include "backend/brx/show/hal_brx_nat_print.h"
#include "tests/rflx/rflx_fixture.h"
#include "tests/support/captured.h"

namespace rflx {
namespace {

using dump = rflx_switch;

// Formats a number as the printer's lines show key handles and region ids: lower-case hex after
// 0x, without leading zeros. A full 32-bit value needs 11 bytes with the terminator, so 16 are
// enough.
std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// One flow and one config rule are enough to make both tables print an entry. The text is compared
// as a single string, so a changed order, indent, blank line or total fails the test.
TEST_F(dump, the_instance_with_a_flow_and_a_config_rule)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        // The regions must come after init, which leaves the views without one, and before the
        // first add, whose entries are written into them.
        hand_over();
        hal_rflx_rule f = tcp_flow(7);
        ASSERT_EQ(1, add(f));
        hal_rflx_config_rule c{};
        // No more than the software id is set, so the dump's position 0 for this rule is the
        // zeroed record showing through.
        c.sw_id = 500;
        ASSERT_EQ(1, config_add(c));
        // Position 107 is the flow's priority, 100 + 7 from tcp_flow. Both rules show hardware id
        // 0 because flows and config rules take their slots from separate bitmaps, each handing
        // out its lowest free one. The counters read 0 since no traffic or age check came before
        // the dump.
        EXPECT_EQ(kestd::zof_read("/run/hal/tables/Backend_RFLX_Table"),
                  " rflx-entry [initialiased] - \n"
                  "   rflx-config -\n"
                  "     rflx-rules-max 1024\n"
                  "     rflx-config-rules-max 10\n"
                  "   rflx-db -\n"
                  "     rflx-rule-db -\n"
                  "       rflx-rules-table [1] -\n"
                  "         rflx-rule-entry -\n"
                  "           rflx-rule-sw-id 7\n"
                  "           rflx-rule-data -\n"
                  "             rflx-rule-aged no\n"
                  "             rflx-rule-position 107\n"
                  "             rflx-rule-hw-id 0\n"
                  "             irflx-data -\n"
                  "               counter 0\n"
                  "               cached-counter 0\n"
                  "             erflx-data -\n"
                  "               counter 0\n"
                  "               cached-counter 0\n"
                  "     rflx-config-rule-db -\n"
                  "       rflx-config-rules-table [1] -\n"
                  "         rflx-config-rule-entry -\n"
                  "           rflx-rule-sw-id 500\n"
                  "           rflx-config-rule-data -\n"
                  "             rflx-rule-position 0\n"
                  "             rflx-rule-hw-id 0\n"
                  "               irflx-counter 0\n"
                  "               erflx-counter 0\n"
                  "   rflx-flx-entry -\n"
                  "     rflx-flx-config -\n"
                  "       rflx-rules-max 1024\n"
                  "       rflx-config-rules-max 10\n"
                  "     rflx-flx-data -\n"
                  " \n"
                  "Backend RFLX Table: 1 entries, 40 bytes\n");
    });
}

// The flex ACL printer, which no dump calls today, prints its twin's lines:
// each direction's ACL with its own direction, key type and width.
TEST_F(dump, each_direction_acl_whole)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        hand_over();
        // Holds a reference, so the printer gets the live ACL inside g_rflx as init and hand_over
        // left it, not a copy.
        struct Case {
            const hal_brx_flx_rflx_acl &acl;
            const char *direction;
            uint32_t region;
        };
        // The cases are built after hand_over, since iregion_ and eregion_ are 0 until it has
        // stored the regions it created.
        for (const Case &c : {Case{irflx(), "rif-ingress", iregion_}, Case{erflx(), "rif-egress", eregion_}}) {
            SCOPED_TRACE(c.direction);
            // Made anew in each pass, so the ingress text cannot end up in the egress comparison.
            testsupport::captured cap;
            hal_brx_flx_rflx_acl_print(&c.acl, cap.out(), 0);
            // The ACL's own region still prints 0xffffffff because hand_over fills in just the two
            // rule views. Those views share one region per direction and differ in size, 1024 flow
            // slots against 10 config slots. Key handle and region id are handed out by the
            // simulated chip at run time, so they are formatted from the live values instead of
            // being spelled out.
            EXPECT_EQ(cap.text(), " rflx-flx-acl -\n"
                                  "   acl-id 0xffffffff\n"
                                  "   acl-direction " + std::string(c.direction) + "\n"
                                  "   acl-key-type " + hex(c.acl.key_handle) + "\n"
                                  "   acl-region-width width36 (36)\n"
                                  "   rflx-flx-acl-region -\n"
                                  "     region-start-offset 0\n"
                                  "     region-size 1024\n"
                                  "     region-id 0xffffffff\n"
                                  "   rflx-flx-rule-region -\n"
                                  "     rflx-flx-acl-region -\n"
                                  "       region-start-offset 0\n"
                                  "       region-size 1024\n"
                                  "       region-id " + hex(c.region) + "\n"
                                  "   rflx-flx-config-rule-region -\n"
                                  "     rflx-flx-acl-region -\n"
                                  "       region-start-offset 0\n"
                                  "       region-size 10\n"
                                  "       region-id " + hex(c.region) + "\n");
        }
    });
}

} // namespace
} // namespace rflx
