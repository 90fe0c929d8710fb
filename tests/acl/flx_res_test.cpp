// The ACL resource report's TCAM accounting and SDK table utilisation, and
// the mirror CoPP policer.
#include <array>

#include <kq_api_host_ifc_policer.h>
#include <kq_sim_objects.h>
#include <kq_sim_acl.h>
#include <kq_sim_router.h>

#include "acl/hal_brx_backend_slots_acl.h"
#include "tests/acl/acl_fixture.h"
#include "tests/acl/flx_fixture.h"

namespace slot = hal_brx::slot;

namespace acl {
namespace {

using accounting = acl_switch;

// Copies the four bytes out instead of casting the pointer, so the offset needs no alignment, and
// the value is read in host byte order. There is no bounds check: at + 4 must not exceed the
// report's size.
uint32_t u32_at(const std::vector<uint8_t> &report, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, report.data() + at, 4);
    return v;
}

TEST_F(accounting, RegionSizesAreCountedByOwnerKindStageFamilyAndWidth)
{
    isolated([&] {
        ASSERT_TRUE(up());
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_DROP;
        box.classify(r);
        hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&box.table(0));
        hal_brx_flx_chain_be *filter = tbe->chains[HAL_BRX_IPTABLES_FILTER][HAL_BRX_HOOK_FORWARD];
        // The five sizes set here (10, 4, 5, 3 and 7) all differ, so a count that lands in the
        // wrong place can be traced back to its region.
        filter->desc[0]->region_desc->size = 10;
        filter->desc[1]->region_desc->size = 4;
        filter->key_width = 18;
        // Chains that are never counted: NAT, ebtables mangle, the input hook.
        tbe->chains[HAL_BRX_IPTABLES_NAT][HAL_BRX_HOOK_FORWARD]->desc[0]->region_desc->size = 5;
        tbe->chains[HAL_BRX_EBTABLES_MANGLE][HAL_BRX_HOOK_FORWARD]->desc[0]->region_desc->size = 3;
        tbe->chains[HAL_BRX_IPTABLES_FILTER][HAL_BRX_HOOK_INPUT]->desc[0]->region_desc->size = 7;
        kestd_acl_table_set(box.tables(), nullptr);

        // The query gets a bare pointer with no length, so this buffer has to be large enough for
        // the whole report.
        std::vector<uint8_t> report(6600);
        // The second pass expects the same numbers as the first: a query that added to its earlier
        // totals would report 20 instead of 10.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            hal_brx::backend_slot<slot::acl_resource_query>(handle_)(handle_, report.data());
            EXPECT_EQ(10u, u32_at(report, 4));
            EXPECT_EQ(4u, u32_at(report, 48));
            // The same two regions show up again in the detailed block: 10 at byte 356 and 4 at
            // byte 620, one 264-byte step further on.
            EXPECT_EQ(10u, u32_at(report, 88 + 264 + 4));
            EXPECT_EQ(4u, u32_at(report, 88 + 528 + 4));
            EXPECT_EQ(10u, u32_at(report, 4872 + 96 + 8));
            EXPECT_EQ(4u, u32_at(report, 4872 + 192 + 8));
            uint64_t total = 0;
            // Sums the 1188 counters between bytes 88 and 4840. The filter chain gives 10 + 4 =
            // 14; counting the NAT region too, for example, would make it 19.
            for (size_t at = 88; at < 4840; at += 4)
                total += u32_at(report, at);
            EXPECT_EQ(14u, total) << "nothing else counted";
        }

        // The policy-routing container alone: its part, and totals that do
        // not grow from one query to the next.
        hal_brx_flx_acl_clear_res_info(0);
        // The same container moves from the first argument to the second, so its regions must now
        // be reported in the other part.
        kestd_acl_table_set(nullptr, box.tables());
        std::strcpy(box.table(0).name, "iprule");
        for (int round = 0; round < 2; ++round) {
            hal_brx::backend_slot<slot::acl_resource_query>(handle_)(handle_, report.data());
            EXPECT_EQ(10u, u32_at(report, 4));
            // The inner offset, 264 + 4, is unchanged but shifted by 2376, half of the 4752-byte
            // block summed above.
            EXPECT_EQ(10u, u32_at(report, 88 + 2376 + 264 + 4));
            // The buffer still held 10 here from the earlier rounds, so a zero shows that the
            // query overwrites old contents.
            EXPECT_EQ(0u, u32_at(report, 88 + 264 + 4));
        }
        // Unregisters the container while box is still alive, because box is destroyed when the
        // lambda ends.
        kestd_acl_table_set(nullptr, nullptr);
    });
}

TEST_F(accounting, AFailedUtilisationReadKeepsTheUsedCount)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(0, kq_sim_rm_table_use_set(35, 10, 50));
        hal_brx_flx_acl_update_var_info();
        // Points into the live global rather than a copy, so the same used and total pair can be
        // read again after the second update.
        const uint8_t *pair = acl_brx_res_info.raw + 4840 + 8;
        uint32_t used = 0, total = 0;
        std::memcpy(&used, pair, 4);
        std::memcpy(&total, pair + 4, 4);
        EXPECT_EQ(10u, used);
        EXPECT_EQ(50u, total);

        ASSERT_EQ(0, kq_sim_rm_table_use_set(35, 20, 70));
        // The fault hits the second utilisation read of the pass, which the logged error shows is
        // the one for table 35. Changing the order in which tables are read would move the failure
        // to another table.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_rm_sdk_table_utilization_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        hal_brx_flx_acl_update_var_info();
        std::memcpy(&used, pair, 4);
        std::memcpy(&total, pair + 4, 4);
        EXPECT_EQ(10u, used) << "the old used count";
        // The simulator now has 70 - 20 = 50 free, and the kept used count is 10, giving 60. A
        // successful read would have given 20 and 70.
        EXPECT_EQ(60u, total) << "old used plus the new free count";
        EXPECT_TRUE(logged(std::string("ERR kq_api_rm_sdk_table_utilization_get Failed | 35 | Error : ") +
                           kq_status_str(KQ_STATUS_ERROR)));
    });
}

TEST_F(accounting, MirrorCoppPolicerSetsTheSpanGroupsPacketRate)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // Drops the calls recorded during bring-up, so the count of one below covers the slot call
        // alone.
        kq_sim_calls_clear();
        EXPECT_EQ(0, hal_brx::backend_slot<slot::acl_mirror_copp_pol_config>(handle_)(handle_, 500));
        const auto created = calls_of("kq_api_policer_set");
        ASSERT_EQ(1u, created.size());
        EXPECT_EQ(2u, call_arg_num(created[0], "cmd")) << "the group's own policer, edited";
        EXPECT_EQ(0u, call_arg_num(created[0], "meter")) << "packets";
        EXPECT_EQ(1u, call_arg_num(created[0], "rate_type")) << "single rate";
        EXPECT_EQ(500u, call_arg_num(created[0], "cir"));
        EXPECT_EQ(0u, call_arg_num(created[0], "eir"));
        kq_policer_id_t bound = 0;
        ASSERT_TRUE(kq_sim_object_get("host_ifc_policer_binding", 31, bound)) << "the span-to-CPU group";
        kq_policer_attributes_t attr{};
        ASSERT_TRUE(kq_sim_object_get("policer", bound, attr));
        EXPECT_EQ(1u, attr.is_host_ifc_policer);
        EXPECT_TRUE(logged("Updated Mirror CoPP Policer to rate : 500 PPS successfully !!!"));

        // A new rate edits the group's policer; a refused edit is the daemon's error.
        EXPECT_EQ(0, hal_brx::backend_slot<slot::acl_mirror_copp_pol_config>(handle_)(handle_, 800));
        // Looks up the id found before the rate change. Had the slot made a new policer instead,
        // this one would still read 500.
        ASSERT_TRUE(kq_sim_object_get("policer", bound, attr));
        EXPECT_EQ(800u, attr.cir);
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_policer_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_mirror_copp_pol_config>(handle_)(handle_, 600));
        EXPECT_STREQ("Unable to update SPAN Trap Group Policer", hal_acl_get_hal_acl_err_str());
        ASSERT_TRUE(kq_sim_object_get("policer", bound, attr));
        EXPECT_EQ(800u, attr.cir) << "the policer keeps its rate";
    });
}

} // namespace
} // namespace acl
