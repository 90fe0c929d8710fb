// The ACL core's side of reflexive ACLs: a mangle chain's router-interface
// region made rules-max larger and handed over (install, slot 136), the
// re-install after its rules are removed (cleanup, slot 138), and the
// chain's own entries indexed from the reserve on by the interface update and
// the rule show.
#include <cstdio>
#include <memory>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/acl/hal_brx_flx_acl_private.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "tests/acl/flx_fixture.h"
#include "tests/rflx/rflx_fixture.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace rflx {
namespace {

using acl::flx_container;
using acl::if_key;

class reserve : public rflx_switch {};

TEST_F(reserve, MangleRifRegionHostsTheReflexiveSlotsAndReinstallsThem)
{
    isolated([&] {
        ASSERT_TRUE(up_rflx());
        ASSERT_EQ(1, init());
        const hal_if_key svi = if_key(HAL_IF_TYPE_SVI_BR, 10, 5);
        hal_brx_if_t *ifp = hal_brx_ifp_create(handle_, &svi);
        ifp->l3_intf_id = 12;
        ASSERT_TRUE(hash_table_add(hal_brx_if_module_data_get(handle_)->if_ht, &ifp->hal_if.key, sizeof svi, ifp));
        {
            flx_container box(handle_);
            hal_acl_rule &r = box.rule(1, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_PREROUTING);
            box.ifs(r, true, {svi});
            hal_acl_rule &out = box.rule(1, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_POSTROUTING);
            box.ifs(out, false, {svi});
            hal_acl_table *c = box.classified();
            ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, c, nullptr));
            hal_brx_flx_rule_be *rbe = flx_container::rbe(r);
            ASSERT_NE(nullptr, rbe);
            const hal_brx_flx_chain_desc *desc = rbe->chain_be->desc[HAL_BRX_ACL_DIR_RIF_INGRESS];
            const hal_brx_flx_region_desc *rd = desc->region_desc;
            EXPECT_EQ(1u, rd->size);
            EXPECT_EQ(1025u, rd->allocated_size);
            EXPECT_EQ(1024u, rbe->desc[HAL_BRX_ACL_DIR_RIF_INGRESS]->first_offset);
            kq_sim_acl_region_t region{};
            ASSERT_TRUE(kq_sim_object_get("acl_region", rd->region_group.region_id, region));
            EXPECT_EQ(1u, region.rules);
            EXPECT_EQ(1025u, region.size);
            kq_sim_acl_rule_t own{};
            EXPECT_TRUE(read(rd->region_group.region_id, 1024, own)) << "the chain's rule after the reserve";
            const hal_brx_flx_region_desc *erd =
                flx_container::rbe(out)->chain_be->desc[HAL_BRX_ACL_DIR_RIF_EGRESS]->region_desc;
            EXPECT_EQ(1025u, erd->allocated_size);
            for (uint8_t which : {0, 1}) {
                EXPECT_EQ(rd->region_group.region_id,
                          hal_brx_flx_irflx_region_get(handle_, which)->region_group.region_id);
                EXPECT_EQ(erd->region_group.region_id,
                          hal_brx_flx_erflx_region_get(handle_, which)->region_group.region_id);
            }

            // A flow lands at offset 0 of the same region; the rule show
            // names the chain's offset.
            hal_rflx_rule f = tcp_flow(1, HAL_RFLX_DIR_INGRESS);
            ASSERT_EQ(1, add(f));
            kq_sim_acl_rule_t slot0{};
            EXPECT_TRUE(read(rd->region_group.region_id, 0, slot0));
            const std::string shown = testsupport::printed_by(
                [&](FILE *out) { hal_brx::backend_slot<slot::acl_rule_show>(handle_)(handle_, &r, out, 0); });
            EXPECT_NE(std::string::npos, shown.find("@offset 1024"));

            // Removing the chain's rules writes the reflexive slots again.
            kestd_log_clear();
            ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, c));
            EXPECT_TRUE(logged("Installed 1 ingress rflx rules"));
            EXPECT_TRUE(logged("Installed 0 egress rflx rules")) << "the flow's egress half is written invalid";
        }
    });
}

// A non-atomic install that makes the router-interface regions afresh (the
// incremental install off, or given up after a refused port bind) has taken
// the old container's regions down before: the flow the old ones held is
// written into the new ones, as an install that keeps the regions keeps it.
TEST_F(reserve, NonAtomicInstallMadeAfreshCarriesTheFlowsOver)
{
    struct row {
        const char *what;
        const char *incremental;
        const char *refused; // refused once during the replacing install
    };
    const row rows[] = {
        {"made afresh outright", "0", nullptr},
        {"incremental given up after a refused port bind", "1", "kq_api_acl_port_bind_set"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        isolated([&] {
            ASSERT_TRUE(up_rflx());
            ASSERT_EQ(1, init());
            ASSERT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", c.incremental, nullptr));
            kestd_acl_non_atomic_set(1);
            const hal_if_key svi = if_key(HAL_IF_TYPE_SVI_BR, 10, 5);
            hal_brx_if_t *ifp = hal_brx_ifp_create(handle_, &svi);
            ifp->l3_intf_id = 12;
            ASSERT_TRUE(hash_table_add(hal_brx_if_module_data_get(handle_)->if_ht, &ifp->hal_if.key, sizeof svi, ifp));
            // The container: the SVI's pre- and post-routing rules, and with
            // `port` a drop on a port's ingress, whose group binds to ports.
            auto fill = [&](flx_container &box, bool port) -> hal_acl_rule & {
                hal_acl_rule &in = box.rule(1, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_PREROUTING);
                box.ifs(in, true, {svi});
                box.ifs(box.rule(1, HAL_ACL_FAMILY_IP, HAL_ACL_CHAIN_POSTROUTING), false, {svi});
                if (port) {
                    hal_acl_rule &drop = box.rule();
                    drop.action_flags = HAL_ACL_ACTION_DROP;
                    box.ifs(drop, true, {if_key(HAL_IF_TYPE_PORT, hp(0))});
                }
                return in;
            };
            auto install = [&](flx_container &box, hal_acl_table *old) {
                return hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, box.classified(), old);
            };
            flx_container first(handle_);
            fill(first, false);
            ASSERT_EQ(1, install(first, nullptr));
            hal_rflx_rule f = tcp_flow(1, HAL_RFLX_DIR_INGRESS);
            ASSERT_EQ(1, add(f));

            auto next = std::make_unique<flx_container>(handle_);
            hal_acl_rule *in = &fill(*next, true);
            if (c.refused) {
                ASSERT_EQ(0, kq_sim_fault_set(c.refused, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            }
            if (install(*next, first.tables()) != 1) {
                // The daemon lets go of the refused container and sends it again.
                kq_sim_fault_clear(nullptr);
                next = std::make_unique<flx_container>(handle_);
                in = &fill(*next, true);
                ASSERT_EQ(1, install(*next, first.tables()));
            }
            if (c.refused) {
                EXPECT_EQ(0u, kq_sim_faults_unfired());
            }
            const uint32_t region =
                flx_container::rbe(*in)->chain_be->desc[HAL_BRX_ACL_DIR_RIF_INGRESS]->region_desc->region_group.region_id;
            kq_sim_acl_rule_t slot0{};
            EXPECT_TRUE(read(region, 0, slot0)) << "the flow in the region the SVI's ingress group now holds";
            EXPECT_EQ(region, hal_brx_flx_irflx_region_get(handle_, 1)->region_group.region_id);
            kq_sim_fault_clear(nullptr);
        });
    }
}

// A reserve of 16 before a region's own entries: the interface cache user
// registered at offset 16 updates entry 0, and the rule show finds its
// range checkers there.
TEST_F(reserve, InterfaceUpdateAndRuleShowIndexEntriesPastTheReserve)
{
    isolated([&] {
        ASSERT_TRUE(up(9));
        const hal_if_key swp9 = if_key(HAL_IF_TYPE_PORT, hp(8));
        const uint32_t lid9 = hal_brx_hal2lid(handle_, hp(8));
        kestd_ifindex_add("swp9", 0, nullptr);  // the daemon does not know swp9 yet
        flx_container box(handle_);
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_DROP;
        box.ifs(r, true, {if_key(HAL_IF_TYPE_UNKNOWN, 0)}, "swp9");
        box.classify(r);
        hal_brx_flx_rule_be *b = flx_container::rbe(r);
        hal_brx_flx_region_desc *rd = flx_container::region(b->chain_be, 0, 1);
        rd->allocated_size = 17;
        rd->next_offset = 16;
        ASSERT_EQ(1, hal_brx_flx_acl_rule_desc_set(handle_, &r, b->desc[0]));
        ASSERT_EQ(1u, rd->rule_entries.n);
        EXPECT_EQ(16u, rd->offsets.a[0]);
        hal_brx_flx_ifinfo_cache_entry *ce =
            hal_brx_flx_ifinfo_cache_find(handle_, "swp9", hal_brx_flx_container_backend_get(box.tables()));
        ASSERT_NE(nullptr, ce);
        kestd_ifindex_add("swp9", 90, &swp9);
        EXPECT_EQ(1, hal_brx_flx_ifinfo_rule_user_update(handle_, ce));
        const kq_flex_acl_rule_t &e = rd->rule_entries.a[0];
        EXPECT_EQ(1, e.valid);
        EXPECT_EQ(lid9, acl::key_value<uint32_t>(acl::key_of(e, 1506)));

        b->desc[0]->first_offset = 16;
        b->l4_range_src_id = 5;
        const std::string shown =
            testsupport::printed_by([&](FILE *out) { hal_brx::backend_slot<slot::acl_rule_show>(handle_)(handle_, &r, out, 0); });
        EXPECT_NE(std::string::npos, shown.find("@offset 16")) << shown;
        EXPECT_NE(std::string::npos, shown.find("range IDs: 5 ")) << shown;
        b->l4_range_src_id = HAL_BRX_ACL_RANGE_NONE;
    });
}

} // namespace
} // namespace rflx
