// Roads of the ACL family's printers, which read the chip's counters while
// they print: an internal ACL rule and its action setup with a live flow
// counter, and a NAT rule with its SNAT and DNAT counters read through its
// table's node.  The set-up (a cold start, the counters, the NAT rule) is not
// swept.  A run ends failed when a live count is missing from the text; a
// failed read is logged by the printer or the NAT counter read and shown in
// place of the count.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <hal_nat.h>
#include <kestd_test.h>
#include <kq_api_counter.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_res.h"
#include "core/hal_brx_backend.h"
#include "acl_apps/hal_brx_flx_nat.h"
#include "acl_apps/hal_brx_nat_rule.h"
#include "show/hal_brx_sw_acl_print_utils.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/support/captured.h"

namespace sweep {
namespace {

std::string printed(void (*print)(FILE *, const void *), const void *arg)
{
    testsupport::captured cap;
    FILE *out = cap.out();
    print(out, arg);
    return cap.text();
}

bool iacl_rule_counters()
{
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    kq_flow_counter_id_t id = 0;
    uint8_t reported = 0;
    if (hal_brx_acl_counter_set(h, &id, &reported) != KQ_STATUS_SUCCESS || kq_sim_flow_counter_set(id, 7, 700) != 0)
        return false;
    hal_brx_flx_iacl_rule rule{};
    rule.programmed = 1;
    rule.rule_id = 1;
    rule.counter_id = id;
    hal_brx_flx_iacl_action_setup action{};
    action.action_flags = HAL_BRX_FLX_IACL_ACT_COUNTER;
    action.counter_id = id;
    return road_steps([&] {
        const std::string r = printed(
            [](FILE *out, const void *p) {
                hal_brx_flx_iacl_rule_entry_print(static_cast<const hal_brx_flx_iacl_rule *>(p), out, 0, nullptr);
            },
            &rule);
        const std::string a = printed(
            [](FILE *out, const void *p) {
                hal_brx_flx_iacl_rule_action_setup_entry_print(static_cast<const hal_brx_flx_iacl_action_setup *>(p), out,
                                                              0);
            },
            &action);
        return r.find("   action-counter 7/700\n   iacl-rule-priority") != std::string::npos &&
               a.find("   action-counter 7\n") != std::string::npos;
    });
}

bool nat_rule_counters()
{
    kestd_dynamic_nat_set(1);
    hal_brx_backend *h = nullptr;
    if (!cold_bring_up(&h))
        return false;
    hal_nat_rule r{};
    for (hal_nat_tuple *t : {&r.first, &r.second}) {
        t->flags = HAL_NAT_TUPLE_SIP | HAL_NAT_TUPLE_DIP;
        const uint32_t s = htonl(0x0a000001u), d = htonl(0x14000001u);
        std::memcpy(t->src_addr, t == &r.first ? &s : &d, 4);
        std::memcpy(t->dst_addr, t == &r.first ? &d : &s, 4);
        t->family = 2;
    }
    r.position = 1;
    r.nat_data.nat_rule_sw_id = 1;
    r.snat.flags = HAL_NAT_XLATE_SIP;
    r.snat.family = 2;
    r.dnat.flags = HAL_NAT_XLATE_DIP;
    r.dnat.family = 2;
    if (hal_brx_nat_rule_hw_add(h, &r) != 1 ||
        kq_sim_flow_counter_set(hal_brx_flx_snat_counter_id_get(h, HAL_BRX_FLX_NAT_KIND_RULE, 0), 5, 0) != 0 ||
        kq_sim_flow_counter_set(hal_brx_flx_dnat_counter_id_get(h, HAL_BRX_FLX_NAT_KIND_RULE, 0), 9, 0) != 0)
        return false;
    return road_steps([&] {
        const std::string text = kestd::zof_read("/run/hal/tables/Backend_NAT_Rules_Table");
        return text.find("snat-data -\n       counter 5\n") != std::string::npos &&
               text.find("dnat-data -\n       counter 9\n") != std::string::npos;
    });
}

const road kAclPrintRoads[] = {
    {"corvane2_acl_print_iacl_rule_counters", "corvane2", nullptr, iacl_rule_counters, {}},
    {"corvane2_acl_print_nat_rule_counters", "corvane2", nullptr, nat_rule_counters, {}},
};

SWEEP_ROADS(acl_print_roads, acl_print_sweep, ::testing::ValuesIn(kAclPrintRoads));

} // namespace
} // namespace sweep
