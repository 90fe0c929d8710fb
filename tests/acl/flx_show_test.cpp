// The ACL show texts: a container's plan per direction (slot 144), a rule's
// hardware status and backend lines (slot 142).
#include <sstream>

#include "acl/hal_brx_backend_slots_acl.h"
#include "acl/hal_brx_acl_res.h"
#include "tests/acl/acl_fixture.h"
#include "tests/acl/flx_fixture.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace acl {
namespace {

// Checks the text that the two ACL show slots print, against state the tests set up themselves. A
// test brings the switch up inside isolated, builds a container with flx_container, classifies it,
// and usually installs it through the backend slots before it prints. The show slots write to a
// FILE, which printed_by turns into a string. The tests compare that string whole or cut into
// lines, so the position of a line is as much part of the expected result as its words.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class show : public acl_switch {
protected:
    // The handle is used twice: it picks the slot's function, and it is the first argument of the
    // function picked.
    std::string table_show(hal_acl_table *c)
    {
        return testsupport::printed_by([&](FILE *out) { hal_brx::backend_slot<slot::acl_table_show>(handle_)(handle_, c, out); });
    }
    // verbose chooses between two texts: 1 gives the single hwstatus line without a newline, 0
    // gives the indented backend lines.
    std::string rule_show(hal_acl_rule *r, uint32_t verbose)
    {
        return testsupport::printed_by(
            [&](FILE *out) { hal_brx::backend_slot<slot::acl_rule_show>(handle_)(handle_, r, out, verbose); });
    }
};

// Shows the same container before and after its install, so that one chain line changes from the
// empty form to real ids.
TEST_F(show, ThePlanOfEachDirectionListsAll63Chains)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        box.rule().action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_table *c = box.classified();
        // Classified, not installed: every chain empty (the filter chain
        // counts its entry but has no region yet).
        std::vector<std::string> lines = lines_of(table_show(c));
        // A direction takes 66 lines: its heading, 63 chain lines, the group id and a blank one.
        // Four directions make 264, and the loop below indexes into them.
        ASSERT_GE(lines.size(), 4u * 66u);
        for (uint32_t d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            const size_t at = d * 66;
            EXPECT_EQ(std::string("  Direction: ") + hal_brx_dir_name_get(d), lines[at]);
            EXPECT_EQ("    iptables_mangle chain input: size 0 width 0 region_ID 0xffffffff ACL ID 0xffffffff, "
                      "installed: no",
                      lines[at + 1]);
            char group[64];
            std::snprintf(group, sizeof group, "    ACL Group ID: 0x%x", this->group(d));
            EXPECT_EQ(group, lines[at + 64]);
            EXPECT_EQ("", lines[at + 65]);
        }
        // Index 264 is the first line after the four direction blocks.
        EXPECT_EQ("Number of range checkers: 0", lines[4 * 66]) << "the range and policer dumps follow";

        ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, c, nullptr));
        // The backend's own record supplies the expected width, region and ACL id, since the
        // install decides these values. It has to be read after the install.
        hal_brx_flx_chain_be *chain =
            hal_brx_flx_table_backend_get(&box.table(0))->chains[HAL_BRX_IPTABLES_FILTER][HAL_BRX_HOOK_FORWARD];
        char want[160];
        std::snprintf(want, sizeof want,
                      "    iptables_filter chain forward: size 1 width %u region_ID 0x%x ACL ID 0x%x, installed: yes",
                      chain->key_width, chain->desc[0]->region_desc->region_group.region_id, chain->desc[0]->acl_id);
        lines = lines_of(table_show(c));
        // hook 3 (forward), xxtables 3 (iptables filter): line 1 + 3 * 9 + 3
        EXPECT_EQ(want, lines[1 + 3 * 9 + 3]);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, c));

        // Tables without a table backend print nothing.
        flx_container empty(handle_);
        // tables() hands over the container without classifying it, so no direction block comes
        // first and the range checker line moves to index 0.
        EXPECT_EQ("Number of range checkers: 0", lines_of(table_show(empty.tables())).at(0));
    });
}

// Edits the installed rule's backend record by hand to reach route states without setting up
// routes; the chip is not involved in these changes.
TEST_F(show, PolicyRouteStatusAndBackendLines)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_DROP;
        hal_acl_table *c = box.classified();
        ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, c, nullptr));
        hal_brx_flx_rule_be *rbe = flx_container::rbe(r);
        // The rows below overwrite this route record, so a copy is kept to put back before the
        // cleanup.
        const hal_brx_pbr_info kept = rbe->pbr;

        EXPECT_EQ("hwstatus: unit: 0, installed: yes, action: noop,", rule_show(&r, 1)) << "not a policy route";
        // The route fields are printed once this action bit is set; the line before shows the same
        // installed rule without them.
        r.action_flags |= HAL_ACL_ACTION_POLICY_ROUTE;
        struct row {
            const char *what;
            uint8_t flags;
            uint32_t type, ecmp;
            uint16_t rif;
            const char *status, *backend;  // after "hwstatus: unit: 0, installed: yes," / "PBR:"
        };
        // An ECMP id is printed in hex (1010 gives 0x3f2) and a router interface in decimal (12).
        // Without a route, the backend line leaves out nh-type while the status line keeps it.
        const row rows[] = {
            {"no route", HAL_BRX_PBR_NO_ROUTE, 0, 0, 0,
             " route-present: no, resolved: yes, nh-valid: no, nh-type: nh, action: noop,",
             " route-present: no, resolved: yes, nh-valid: no, action: noop,"},
            {"an ECMP next hop", HAL_BRX_PBR_NH_VALID | HAL_BRX_PBR_ACTION_WRITTEN, 0, 1010, 0,
             " route-present: yes, resolved: yes, nh-valid: yes, nh-type: nh, ecmp/rif: 0x3f2, action: route,",
             " route-present: yes, resolved: yes, nh-valid: yes, nh-type: nh, ecmp/rif: 0x3f2, action: route,"},
            {"a local route", HAL_BRX_PBR_NH_VALID | HAL_BRX_PBR_NO_HW_ROUTE, 1, 0, 12,
             " route-present: yes, resolved: no, nh-valid: yes, nh-type: local, ecmp/rif: 12, action: noop,",
             " route-present: yes, resolved: no, nh-valid: yes, nh-type: local, ecmp/rif: 12, action: noop,"},
            {"an unknown route type", HAL_BRX_PBR_NH_VALID, 7, 0, 0,
             " route-present: yes, resolved: yes, nh-valid: yes, nh-type: unkn, ecmp/rif: -, action: noop,",
             " route-present: yes, resolved: yes, nh-valid: yes, nh-type: unkn, ecmp/rif: -, action: noop,"},
        };
        for (const row &c2 : rows) {
            SCOPED_TRACE(c2.what);
            rbe->pbr.flags = c2.flags;
            rbe->pbr.route_type = c2.type;
            rbe->pbr.ecmp_id = c2.ecmp;
            rbe->pbr.rif = c2.rif;
            EXPECT_EQ(std::string("hwstatus: unit: 0, installed: yes,") + c2.status, rule_show(&r, 1));
            const std::vector<std::string> lines = lines_of(rule_show(&r, 0));
            // Two lines describe the chain and the counters, so the PBR line is the third, at
            // index 2.
            ASSERT_EQ(3u, lines.size());
            EXPECT_EQ(std::string("           PBR:") + c2.backend, lines[2]);
        }
        rbe->pbr = kept;
        r.action_flags = HAL_ACL_ACTION_DROP;

        // Plain backend lines: no counter, no policer; one range checker.
        const kq_flow_counter_id_t counter = rbe->counter_id;
        char first[160];
        std::snprintf(first, sizeof first,
                      "  Backend: iptables_filter chain forward direction ingress HW rule count 1 @offset 0, "
                      "installed: yes\n           counter ID: %d policer ID: -1 \n",
                      static_cast<int>(counter));
        EXPECT_EQ(first, rule_show(&r, 0));
        // A counter id of 0 means no counter and is printed as -1. The range part appears once a
        // source range id is set.
        rbe->counter_id = 0;
        rbe->l4_range_src_id = 5;
        EXPECT_EQ("  Backend: iptables_filter chain forward direction ingress HW rule count 1 @offset 0, "
                  "installed: yes\n           counter ID: -1 policer ID: -1 range IDs: 5 \n",
                  rule_show(&r, 0));
        // Both fields go back to what the install left before the cleanup works on this record.
        rbe->counter_id = counter;
        rbe->l4_range_src_id = HAL_BRX_ACL_RANGE_NONE;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, c));

        // After the cleanup both forms drop the chain, counter and action details.
        EXPECT_EQ("  Backend: Not Installed\n", rule_show(&r, 0));
        EXPECT_EQ("hwstatus: unit: 0, installed: no", rule_show(&r, 1));
    });
}

// Rules classify refuses (chain index, family) have nothing in hardware.
TEST_F(show, RefusedRulesShowAsNotInstalled)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &chain = box.rule(0, HAL_ACL_FAMILY_IP, 2);
        chain.action_flags = HAL_ACL_ACTION_DROP;
        box.classify(chain);
        // A refused rule still has a backend record, so the texts below come from that record's
        // state and not from a missing record.
        ASSERT_NE(nullptr, flx_container::rbe(chain));
        EXPECT_EQ("  Backend: Not Installed\n", rule_show(&chain, 0));
        EXPECT_EQ("hwstatus: unit: 0, installed: no", rule_show(&chain, 1));
    });
}

} // namespace
} // namespace acl
