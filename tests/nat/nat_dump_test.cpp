// The NAT instance's dump as the state tree shows it, pinned whole: every
// header, indent and field, the ACLs' direction and key-width lines among
// them.
#include <cstdio>
#include <string>

#include <kestd_test.h>

#include "tests/nat/nat_fixture.h"

namespace nat {
namespace {

using dump = nat_switch;

// Prints lower case without padding, as the dump shows its ids: 26 gives "0x1a" and 0 gives "0x0".
std::string hex(uint32_t v)
{
    // The longest result, "0xffffffff", needs ten characters and a terminator, so 16 bytes never
    // cut it short.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// One NAT ACL as the dump shows it at indent 8; its ids are the chip's.
std::string acl_text(const hal_brx_flx_nat_acl &acl, const char *direction)
{
    // One chip region backs all three region blocks of the text, so they share this id and differ
    // only in offset and size: rules take 0 to 1023, config rules 1024 to 1087, and 1024 + 64
    // gives the 1088 of the whole.
    const std::string region = hex(acl.region.region_group.region_id);
    return "         nat-flx-acl -\n"
           "           acl-id " + hex(acl.nat_acl_id_list.ids[0]) + "\n"
           "           acl-direction " + direction + "\n"
           "           acl-key-type " + hex(acl.acl_key_type) + "\n"
           "           acl-region-width width18 (18)\n"
           "           nat-flx-acl-region -\n"
           "             region-start-offset 0\n"
           "             region-size 1088\n"
           "             region-id " + region + "\n"
           "           nat-flx-rule-region -\n"
           "             nat-flx-acl-region -\n"
           "               region-start-offset 0\n"
           "               region-size 1024\n"
           "               region-id " + region + "\n"
           "           nat-flx-config-rule-region -\n"
           "             nat-flx-acl-region -\n"
           "               region-start-offset 1024\n"
           "               region-size 64\n"
           "               region-id " + region + "\n";
}

// Only the ids that the chip hands out and the ACL key types are read from the instance; the rest
// of the expected text is literal, so a change to a single space or field in the dump fails here
// and has to be made in both places.
TEST_F(dump, the_instance_with_a_rule_a_config_rule_and_both_acls)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        // The software ids 1 and 3 and the fixture's positions 10 and 5 differ from each other, so
        // a dump that mixed up the two rule tables would not match.
        hal_nat_rule r = rule(1);
        hal_nat_config_rule c = config_rule(3);
        ASSERT_EQ(add(r), 1);
        ASSERT_EQ(add(c), 1);
        // acl_text reads ids[0] of each list, which means something only once the list is known to
        // hold an id; these checks therefore come before the text is built.
        ASSERT_EQ(snat().nat_acl_id_list.count, 1u);
        ASSERT_EQ(dnat().nat_acl_id_list.count, 1u);
        // Read after both adds, so that each table header shows one entry.
        const std::string text = kestd::zof_read("/run/hal/tables/Backend_NAT_Table");
        EXPECT_EQ(text, " nat-entry [initialiased] - \n"
                        "   nat-config -\n"
                        "     nat-mode 0\n"
                        "     nat-rules-max 1024\n"
                        "     nat-config-rules-max 64\n"
                        "   nat-db -\n"
                        "     nat-rule-db -\n"
                        "       nat-rules-table [1] -\n"
                        "         nat-rule-entry -\n"
                        "           nat-rule-sw-id 1\n"
                        "           nat-rule-data -\n"
                        "             nat-rule-aged no\n"
                        "             nat-rule-position 10\n"
                        "             nat-rule-hw-id 0\n"
                        "             snat-data -\n"
                        "               counter 0\n"
                        "               cached-counter 0\n"
                        "             dnat-data -\n"
                        "               counter 0\n"
                        "               cached-counter 0\n"
                        "     nat-config-rule-db -\n"
                        "       nat-config-rules-table [1] -\n"
                        "         nat-config-rule-entry -\n"
                        "           nat-rule-sw-id 3\n"
                        "           nat-config-rule-data -\n"
                        "             nat-rule-position 5\n"
                        "             nat-rule-hw-id 0\n"
                        "               snat-counter 0\n"
                        "               dnat-counter 0\n"
                        "   nat-flx-entry -\n"
                        "     nat-flx-config -\n"
                        "       nat-rules-max 1024\n"
                        "       nat-config-rules-max 64\n"
                        "     nat-flx-data -\n"
                        "       nat-flx-snat-data -\n" +
                            acl_text(snat(), "rif-egress") + "       nat-flx-dnat-data -\n" +
                            acl_text(dnat(), "rif-ingress") + " \nBackend NAT Table: 1 entries, 588 bytes\n");
    });
}

} // namespace
} // namespace nat
