// Group binding: a direction's group is bound everywhere before it holds
// ACLs, holds the owners' lists in owner order, is unbound when empty; the
// deny swap; and the port, bond and RIF events that keep bindings complete.
#include <algorithm>
#include <memory>
#include <kq_sim_objects.h>

#include <hash_table.h>

#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/acl/hal_brx_acl_bind.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/datapath/hal_brx_hash.h"
#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "tests/acl/acl_fixture.h"

namespace slot = hal_brx::slot;

namespace acl {
namespace {

// The RIF tests' switch: a bridge, both RIF groups bound (each holding one
// ACL, its list kept while the test runs) and the SVI of VLAN 100 on it.
struct binding : acl_switch {
    static constexpr uint8_t kSviMac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    std::unique_ptr<id_list> rif_in_, rif_out_;
    hal_if_key svi_ = [] {
        hal_if_key k{};
        k.type = HAL_IF_TYPE_SVI_BR;
        k.id = 100;
        k.ext_vlan = 1;
        return k;
    }();

    void up_with_rif_groups()
    {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br", 1, 10, 1, 0x8100, 3, 0, 0, 0, 0,
                                                                      nullptr, 0, 0, 300, nullptr));
        rif_in_ = std::make_unique<id_list>(std::initializer_list<uint32_t>{make_acl(2)});
        rif_out_ = std::make_unique<id_list>(std::initializer_list<uint32_t>{make_acl(3)});
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 2, HAL_BRX_ACL_OWNER_NON_NFT, rif_in_.get()));
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 3, HAL_BRX_ACL_OWNER_NON_NFT, rif_out_.get()));
    }
    uint8_t svi_add()
    {
        return hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &svi_, 1, 3, 0, 9000, kSviMac, 0x6000, 7);
    }
    uint8_t svi_del() { return hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &svi_, 1); }
};

std::string ids_text(std::initializer_list<uint32_t> ids)
{
    std::string s;
    for (uint32_t id : ids)
        s += (s.empty() ? "" : ",") + std::to_string(id);
    return s.empty() ? "-" : s;
}

TEST_F(binding, FirstListBindsEveryPortBeforeTheGroupIsWritten)
{
    isolated([&] {
        ASSERT_TRUE(up());
        idle_all_ports();
        std::vector<uint32_t> lids = activate_ports(4);
        ASSERT_EQ(4u, lids.size());
        // A LAG member is covered by its LAG's binding.
        ports()[3]->flags |= HAL_BRX_PORT_FLAG_BOND_MEMBER;
        const uint32_t member_lid = ports()[3]->lid;
        lids.erase(std::find(lids.begin(), lids.end(), member_lid));

        const uint32_t a = make_acl(), b = make_acl(), p = make_acl();
        id_list nonnft{a, b}, prologue{p};
        size_t from = kq_sim_call_count();
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &nonnft));
        const auto binds = calls_since(from, "kq_api_acl_port_bind_set");
        ASSERT_EQ(lids.size(), binds.size());
        for (size_t i = 0; i < lids.size(); ++i) {
            EXPECT_EQ(25u, call_arg_num(binds[i], "cmd"));
            EXPECT_EQ(lids[i], call_arg_num(binds[i], "lid"));
            EXPECT_EQ(group(0), call_arg_num(binds[i], "group"));
        }
        EXPECT_FALSE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(member_lid, group(0))));
        auto writes = calls_since(from, "kq_api_acl_group_set");
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ(15u, call_arg_num(writes[0], "cmd"));
        EXPECT_EQ(ids_text({a, b}), call_arg(writes[0], "ids"));
        EXPECT_GT(kq_sim_call_find("kq_api_acl_group_set", from),
                  kq_sim_call_find("kq_api_acl_port_bind_set", from)) << "bound before it filters";
        EXPECT_TRUE(flags(0) & HAL_BRX_ACL_BINDING_BOUND);

        // A second owner only rewrites the group, its ids first.
        from = kq_sim_call_count();
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_IACL_PROLOGUE, &prologue));
        EXPECT_TRUE(calls_since(from, "kq_api_acl_port_bind_set").empty());
        EXPECT_EQ((std::vector<uint32_t>{p, a, b}), group_ids(0));

        // The last list gone: the group is emptied, then unbound everywhere.
        ASSERT_EQ(1, hal_brx_acl_group_binding_unset(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &nonnft));
        EXPECT_EQ((std::vector<uint32_t>{p}), group_ids(0));
        from = kq_sim_call_count();
        ASSERT_EQ(1, hal_brx_acl_group_binding_unset(handle_, 0, HAL_BRX_ACL_OWNER_IACL_PROLOGUE, &prologue));
        writes = calls_since(from, "kq_api_acl_group_set");
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ("-", call_arg(writes[0], "ids"));
        const auto unbinds = calls_since(from, "kq_api_acl_port_bind_set");
        ASSERT_EQ(lids.size(), unbinds.size());
        for (const auto &c : unbinds)
            EXPECT_EQ(26u, call_arg_num(c, "cmd"));
        EXPECT_EQ(0u, kq_sim_object_users("acl_group", group(0)));
        EXPECT_FALSE(flags(0) & HAL_BRX_ACL_BINDING_BOUND);
    });
}

TEST_F(binding, EmptyListsAndForeignListsBindNothing)
{
    isolated([&] {
        ASSERT_TRUE(up());
        activate_ports(2);
        hal_brx_acl_id_list empty{};
        size_t from = kq_sim_call_count();
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 1, HAL_BRX_ACL_OWNER_PBR, &empty));
        EXPECT_TRUE(calls_since(from, "kq_api_acl_port_bind_set").empty());
        ASSERT_EQ(1u, calls_since(from, "kq_api_acl_group_set").size()) << "written empty";
        EXPECT_FALSE(flags(1) & HAL_BRX_ACL_BINDING_BOUND);

        // Unsetting with a list other than the stored one changes nothing.
        hal_brx_acl_id_list other{};
        from = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx_acl_group_binding_unset(handle_, 1, HAL_BRX_ACL_OWNER_PBR, &other));
        EXPECT_EQ(from, kq_sim_call_count());
        EXPECT_EQ(&empty, data()->binding[1].owner_lists[HAL_BRX_ACL_OWNER_PBR]);
    });
}

TEST_F(binding, BadDirectionOrOwnerIsRefused)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_acl_id_list l{};
        struct row {
            uint32_t dir, owner;
        };
        for (const row &r : {row{4, 0}, row{0, 7}, row{0xFFFFFFFF, 1}}) {
            EXPECT_EQ(0, hal_brx_acl_group_binding_set(handle_, r.dir, r.owner, &l));
            EXPECT_EQ(0, hal_brx_acl_group_binding_unset(handle_, r.dir, r.owner, &l));
        }
        EXPECT_TRUE(logged_containing("ERR acl group binding set: invalid values for direction 4 acl owner 0"));
        EXPECT_TRUE(logged_containing("ERR acl group binding unset: invalid values for direction 0 acl owner 7"));
        EXPECT_EQ(0, hal_brx_acl_id_list_consolidate(handle_, 4));
        EXPECT_EQ(0, hal_brx_acl_group_binding_set_all(handle_, 4));
        EXPECT_EQ(0, hal_brx_acl_group_binding_unset_all(handle_, 4));
    });
}

// A port the SDK refuses leaves the group unbound, so the next consolidation
// binds the rest instead of filling a group some ports lack; ports bound
// already answer 29, which counts as bound.
TEST_F(binding, AFailedPortBindIsRetriedByTheNextConsolidation)
{
    isolated([&] {
        ASSERT_TRUE(up());
        idle_all_ports();
        const std::vector<uint32_t> lids = activate_ports(5);
        const uint32_t a = make_acl();
        id_list l{a};
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 3));
        size_t from = kq_sim_call_count();
        EXPECT_EQ(0, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &l));
        EXPECT_EQ(3u, calls_since(from, "kq_api_acl_port_bind_set").size()) << "stops at the failure";
        EXPECT_TRUE(calls_since(from, "kq_api_acl_group_set").empty()) << "never filled half-bound";
        EXPECT_FALSE(flags(0) & HAL_BRX_ACL_BINDING_BOUND);
        char want[128];
        std::snprintf(want, sizeof want, "bind ingress set failed on port 0x%x for %#x: %s", lids[2], group(0),
                      kq_status_str(KQ_STATUS_ERROR));
        EXPECT_STREQ(want, hal_brx_acl_errlog_msg);

        from = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx_acl_id_list_consolidate(handle_, 0));
        const auto binds = calls_since(from, "kq_api_acl_port_bind_set");
        ASSERT_EQ(5u, binds.size());
        EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, binds[0].status);
        EXPECT_EQ(KQ_STATUS_SUCCESS, binds[2].status);
        for (uint32_t lid : lids)
            EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(lid, group(0))));
        EXPECT_EQ((std::vector<uint32_t>{a}), group_ids(0));
    });
}

TEST_F(binding, DenySwapHoldsOnlyTheDenyAclUntilTheNewListIsSet)
{
    isolated([&] {
        ASSERT_TRUE(up());
        activate_ports(2);
        const uint32_t a = make_acl(), n = make_acl();
        id_list old_list{a}, new_list{n};
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &old_list));

        size_t from = kq_sim_call_count();
        hal_brx_acl_group_binding_deny_set(handle_);
        hal_brx_acl_group_binding_deny_set(handle_);
        EXPECT_EQ(1u, calls_since(from, "kq_api_acl_group_set").size()) << "written once";
        EXPECT_EQ((std::vector<uint32_t>{data()->deny_acl_id}), group_ids(0));
        EXPECT_TRUE(flags(0) & HAL_BRX_ACL_BINDING_DENY_ACTIVE);

        from = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx_acl_group_binding_unset(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &old_list));
        EXPECT_EQ(from, kq_sim_call_count()) << "the group keeps the deny ACL";
        EXPECT_TRUE(flags(0) & HAL_BRX_ACL_BINDING_BOUND);

        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &new_list));
        EXPECT_EQ((std::vector<uint32_t>{n}), group_ids(0));
        EXPECT_FALSE(flags(0) & HAL_BRX_ACL_BINDING_DENY_ACTIVE);
        from = kq_sim_call_count();
        hal_brx_acl_group_binding_deny_unset(handle_);
        EXPECT_EQ(from, kq_sim_call_count());

        // A deny swap ended by deny unset puts the owners' lists back.
        hal_brx_acl_group_binding_deny_set(handle_);
        hal_brx_acl_group_binding_deny_unset(handle_);
        EXPECT_EQ((std::vector<uint32_t>{n}), group_ids(0));

        // A refused deny write leaves the group and the flag as they were.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        hal_brx_acl_group_binding_deny_set(handle_);
        EXPECT_FALSE(flags(0) & HAL_BRX_ACL_BINDING_DENY_ACTIVE);
        EXPECT_TRUE(logged_containing("ERR group set failed : "));

        // Without a deny ACL (start-up failed to make it) the swap is skipped.
        data()->deny_acl_id = 0;
        from = kq_sim_call_count();
        hal_brx_acl_group_binding_deny_set(handle_);
        EXPECT_TRUE(calls_since(from, "kq_api_acl_group_set").empty());
        EXPECT_EQ((std::vector<uint32_t>{n}), group_ids(0));
        EXPECT_FALSE(flags(0) & HAL_BRX_ACL_BINDING_DENY_ACTIVE);
        EXPECT_TRUE(logged_containing("ERR acl group deny set skipped: no deny acl"));
    });
}

TEST_F(binding, RifDirectionsBindEveryRouterInterface)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // Two RIFs of SVIs.
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br", 1, 10, 1, 0x8100, 3, 0, 0, 0, 0,
                                                                      nullptr, 0, 0, 300, nullptr));
        static constexpr uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
        auto svi = [&](uint32_t vlan) {
            hal_if_key k{};
            k.type = HAL_IF_TYPE_SVI_BR;
            k.id = vlan;
            k.ext_vlan = 1;
            EXPECT_EQ(1,
                      hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &k, 1, 3, 0, 9000, mac, 0x6000, 7));
            const hal_brx_if_t *ifp = hal_brx_ifp_get(handle_, &k);
            return ifp ? ifp->l3_intf_id : uint16_t{0};
        };
        const uint16_t r1 = svi(100), r2 = svi(200);
        ASSERT_NE(0, r1);
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_acl_rif_bind_set")) << "no group is bound yet";

        const uint32_t a = make_acl(2), e = make_acl(3);
        id_list in{a}, out{e};
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 2, HAL_BRX_ACL_OWNER_NON_NFT, &in));
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 3, HAL_BRX_ACL_OWNER_NON_NFT, &out));
        for (uint16_t r : {r1, r2}) {
            EXPECT_TRUE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(r, group(2))));
            EXPECT_TRUE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(r, group(3))));
        }
        EXPECT_EQ(0u, kq_sim_object_users("acl_group", group(0)));

        // A RIF made or deleted later joins or leaves both groups; the invalid id is ignored.
        const uint16_t r3 = svi(300);
        EXPECT_TRUE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(r3, group(2))));
        EXPECT_TRUE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(r3, group(3))));
        hal_if_key k300{};
        k300.type = HAL_IF_TYPE_SVI_BR;
        k300.id = 300;
        k300.ext_vlan = 1;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &k300, 1));
        EXPECT_FALSE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(r3, group(2))));
        EXPECT_FALSE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(r3, group(3))));
        const size_t from = kq_sim_call_count();
        hal_brx_acl_rif_event(handle_, hal_brx_rif_invalid_id(), 1);
        EXPECT_EQ(from, kq_sim_call_count());

        // An unbind of a RIF that is not bound fails with the SDK's status.
        hal_brx_acl_rif_event(handle_, r3, 0);
        char want[160];
        std::snprintf(want, sizeof want, "bind rif_egress cmd 26 failed on RIF 0x%u for acl-group %#x: %s", r3,
                      group(3), kq_status_str(KQ_STATUS_ENTRY_NOT_BOUND));
        EXPECT_STREQ(want, hal_brx_acl_errlog_msg);

        ASSERT_EQ(1, hal_brx_acl_group_binding_unset(handle_, 2, HAL_BRX_ACL_OWNER_NON_NFT, &in));
        EXPECT_FALSE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(r1, group(2))));
        EXPECT_TRUE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(r1, group(3))));
    });
}

// An SVI made while the RIF groups are bound, its RIF's bind refused (either
// direction): the add answers failure with the RIF made and kept; the add
// sent again binds it, or a delete removes it unbinding only what was bound.
TEST_F(binding, ARefusedRifBindFailsTheSviAndItsRetryBindsIt)
{
    for (const bool retried : {true, false})
        for (uint32_t nth = 1; nth <= 2; ++nth) {
            SCOPED_TRACE(std::string(retried ? "sent again" : "deleted") + ", bind " + std::to_string(nth));
            isolated([&] {
                ASSERT_NO_FATAL_FAILURE(up_with_rif_groups());
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_rif_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
                EXPECT_EQ(0, svi_add());
                kq_sim_fault_clear(nullptr);
                const hal_brx_if_t *ifp = hal_brx_ifp_get(handle_, &svi_);
                ASSERT_NE(ifp, nullptr) << "the record keeps the RIF the chip made";
                const uint16_t rif = ifp->l3_intf_id;
                ASSERT_TRUE(kq_sim_object_exists("rif", rif));
                EXPECT_NE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(rif, group(2))), nth == 1);
                if (retried) {
                    EXPECT_EQ(1, svi_add());
                    EXPECT_EQ(rif, hal_brx_ifp_get(handle_, &svi_)->l3_intf_id);
                    EXPECT_TRUE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(rif, group(2))));
                    EXPECT_TRUE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(rif, group(3))));
                    EXPECT_EQ(1, svi_add()) << "nothing left to bind";
                }
                kestd_log_clear();
                ASSERT_EQ(1, svi_del());
                EXPECT_FALSE(kq_sim_object_exists("rif", rif));
                EXPECT_FALSE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(rif, group(2))));
                EXPECT_FALSE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(rif, group(3))));
                EXPECT_FALSE(logged_containing("ERR ")) << "no unbind of what was never bound";
            });
        }
}

// An SVI add the chip refuses twice, its RIF's counter and then its RIF's
// bind: the add answers failure with the RIF kept; sent again, it binds the
// RIF and counts it, leaving the chip as an add never refused.
TEST_F(binding, AnSviAddRefusedItsCounterAndItsBindCountsTheRifWhenSentAgain)
{
    for (const char *counter : {"kq_api_router_counter_extended_set", "kq_api_router_interface_counter_bind_set"}) {
        SCOPED_TRACE(counter);
        isolated([&] {
            ASSERT_NO_FATAL_FAILURE(up_with_rif_groups());
            ASSERT_EQ(1, svi_add());
            const std::vector<std::string> made = kq_sim_picture();
            ASSERT_EQ(1, svi_del());

            ASSERT_EQ(0, kq_sim_fault_set(counter, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_rif_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(0, svi_add());
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, svi_add());
            EXPECT_EQ(made, kq_sim_picture());
            ASSERT_EQ(1, svi_del());
        });
    }
}

// An SVI delete the chip stops at its RIF's unbind (either direction) or at
// the RIF's delete after both unbinds: the delete answers failure with the
// RIF and what is still bound kept; the delete sent again unbinds only the
// rest and removes the RIF, or an add sent instead binds it whole again.
TEST_F(binding, ARefusedRifUnbindFailsTheSviDeleteAndItsRetryFinishesIt)
{
    struct refusal {
        const char *call;
        uint32_t nth;
        bool ingress_kept, egress_kept;  // still bound after the refused delete
    };
    static constexpr refusal kRefusals[] = {
        {"kq_api_acl_rif_bind_set", 1, true, false},
        {"kq_api_acl_rif_bind_set", 2, false, true},
        {"kq_api_router_interface_set", 1, false, false},
    };
    for (const bool deleted : {true, false})
        for (const refusal &x : kRefusals) {
            SCOPED_TRACE(std::string(deleted ? "deleted again" : "added again") + ", " + x.call + " " +
                         std::to_string(x.nth));
            isolated([&] {
                ASSERT_NO_FATAL_FAILURE(up_with_rif_groups());
                ASSERT_EQ(1, svi_add());
                const uint16_t rif = hal_brx_ifp_get(handle_, &svi_)->l3_intf_id;
                auto bound_to = [&](uint32_t d) {
                    return kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(rif, group(d)));
                };

                ASSERT_EQ(0, kq_sim_fault_set(x.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, x.nth));
                EXPECT_EQ(0, svi_del());
                kq_sim_fault_clear(nullptr);
                ASSERT_NE(hal_brx_ifp_get(handle_, &svi_), nullptr);
                EXPECT_TRUE(kq_sim_object_exists("rif", rif)) << "a RIF still bound is not deleted";
                EXPECT_EQ(x.ingress_kept, bound_to(2));
                EXPECT_EQ(x.egress_kept, bound_to(3));

                kestd_log_clear();
                if (deleted) {
                    EXPECT_EQ(1, svi_del());
                    EXPECT_FALSE(kq_sim_object_exists("rif", rif));
                    EXPECT_FALSE(bound_to(2));
                    EXPECT_FALSE(bound_to(3));
                    EXPECT_FALSE(logged_containing("ERR ")) << "no unbind of what was unbound already";
                    return;
                }
                EXPECT_EQ(1, svi_add());
                EXPECT_EQ(rif, hal_brx_ifp_get(handle_, &svi_)->l3_intf_id);
                EXPECT_TRUE(bound_to(2));
                EXPECT_TRUE(bound_to(3));
                EXPECT_EQ(1, svi_del());
                EXPECT_FALSE(kq_sim_object_exists("rif", rif));
                EXPECT_FALSE(bound_to(2));
                EXPECT_FALSE(bound_to(3));
                EXPECT_FALSE(logged_containing("ERR "));
            });
        }
}

// An SVI add whose forwarding state the chip refuses takes its new RIF back;
// when the chip refuses its unbind too (either direction) the RIF stays, and
// the add sent again binds it whole on that same RIF.
TEST_F(binding, ARefusedUnbindKeepsTheRifAnAddTakesBack)
{
    for (uint32_t nth = 3; nth <= 4; ++nth) {
        SCOPED_TRACE("bind call " + std::to_string(nth));
        isolated([&] {
            ASSERT_NO_FATAL_FAILURE(up_with_rif_groups());
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_interface_state_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_rif_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, nth));
            EXPECT_EQ(0, svi_add());
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            ASSERT_EQ(1u, kq_sim_object_count("rif")) << "a RIF still bound is not deleted";
            EXPECT_EQ(1u, kq_sim_object_count("acl_rif_binding"));

            EXPECT_EQ(1, svi_add());
            const uint16_t rif = hal_brx_ifp_get(handle_, &svi_)->l3_intf_id;
            EXPECT_EQ(1u, kq_sim_object_count("rif"));
            EXPECT_TRUE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(rif, group(2))));
            EXPECT_TRUE(kq_sim_object_exists("acl_rif_binding", kq_sim_acl_binding_id(rif, group(3))));
            kestd_log_clear();
            ASSERT_EQ(1, svi_del());
            EXPECT_EQ(0u, kq_sim_object_count("rif"));
            EXPECT_EQ(0u, kq_sim_object_count("acl_rif_binding"));
            EXPECT_FALSE(logged_containing("ERR "));
        });
    }
}

TEST_F(binding, APortLeavingABondIsBoundOnItsOwn)
{
    isolated([&] {
        ASSERT_TRUE(up());
        idle_all_ports();
        activate_ports(1);
        const uint32_t a = make_acl(0), e = make_acl(1);
        id_list in{a}, out{e};
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &in));

        ASSERT_GT(ports().size(), 5u);
        hal_brx_port_info_entry *member = ports()[5];
        hal_if_key bond{}, port{};
        bond.type = HAL_IF_TYPE_BOND;
        bond.id = 7;
        port.type = HAL_IF_TYPE_PORT;
        port.id = member->hal_port;

        // A member joining gives up its binding of its own to its LAG's; a
        // port the group was never bound to has nothing to give up.
        for (const bool bound_before : {true, false}) {
            if (bound_before) {
                ASSERT_EQ(KQ_STATUS_SUCCESS,
                          kq_api_acl_port_bind_set(brx_handle, KQ_ACCESS_CMD_BIND, member->lid, group(0)));
            }
            hal_brx_acl_errlog_msg[0] = '\0';
            hal_brx_acl_bond_member_event(handle_, &bond, &port, 1);
            EXPECT_FALSE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(member->lid, group(0))));
            EXPECT_STREQ("", hal_brx_acl_errlog_msg);
        }
        hal_brx_acl_bond_member_event(handle_, &bond, &port, 0);
        EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(member->lid, group(0))));
        EXPECT_FALSE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(member->lid, group(1)))) << "the egress group is not bound";
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 1, HAL_BRX_ACL_OWNER_NON_NFT, &out));
        hal_brx_acl_bond_member_event(handle_, &bond, &port, 0);
        EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(member->lid, group(1))));

        // Only a bond key counts.
        const size_t from = kq_sim_call_count();
        hal_brx_acl_bond_member_event(handle_, &port, &port, 0);
        EXPECT_EQ(from, kq_sim_call_count());
    });
}

// Reinit binds each mapped port to the port groups that hold ACLs according
// to the SDK; deinit unbinds the releasing ones.
TEST_F(binding, ReinitAndDeinitMapPortsByTheSdkCount)
{
    isolated([&] {
        ASSERT_TRUE(up());
        idle_all_ports();
        activate_ports(1);
        const uint32_t a = make_acl(0);
        id_list in{a};
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &in));
        ASSERT_GT(ports().size(), 4u);
        hal_brx_port_info_entry *port = ports()[4];
        for (uint32_t hp = 0; hp < hal_brx_port_count_get(handle_); ++hp)
            kestd_port_mapped_set(hp, 0);
        kestd_port_mapped_set(port->hal_port, 1);

        size_t from = kq_sim_call_count();
        ASSERT_EQ(1, hal_brx_acl_port_map(handle_, 1));
        auto binds = calls_since(from, "kq_api_acl_port_bind_set");
        ASSERT_EQ(1u, binds.size());
        EXPECT_EQ(port->lid, call_arg_num(binds[0], "lid"));
        EXPECT_EQ(group(0), call_arg_num(binds[0], "group"));

        kestd_port_state_set(port->hal_port, HAL_PORT_STATE_RELEASING);
        from = kq_sim_call_count();
        ASSERT_EQ(1, hal_brx_acl_port_map(handle_, 0));
        binds = calls_since(from, "kq_api_acl_port_bind_set");
        ASSERT_EQ(1u, binds.size());
        EXPECT_EQ(26u, call_arg_num(binds[0], "cmd"));
        EXPECT_FALSE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(port->lid, group(0))));

        // A second unbind finds nothing bound, which the chip says and the
        // map takes as done.
        from = kq_sim_call_count();
        ASSERT_EQ(1, hal_brx_acl_port_map(handle_, 0));
        EXPECT_EQ(1u, calls_since(from, "kq_api_acl_port_bind_set").size());
        EXPECT_FALSE(logged_containing("ERR bind cmd 26 ingress set failed on port"));
    });
}

// An end unbinds the ports it takes out of service first; a group emptied
// after it (a bond's filter going as its released member leaves the bond)
// still unbinds the ports and bonds left bound, the chip's "not bound" for a
// released port being done.
// A refusal of the port still bound fails the unbinding, logged.
TEST_F(binding, AGroupEmptiedAfterTheEndUnboundAReleasedPortUnbindsTheRest)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the bound port's unbind refused" : "fault-free");
        isolated([&] {
            ASSERT_TRUE(up());
            idle_all_ports();
            activate_ports(2);
            id_list out{make_acl(1)};
            ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 1, HAL_BRX_ACL_OWNER_NON_NFT, &out));
            ASSERT_EQ(2u, kq_sim_object_count("acl_port_binding"));
            kestd_port_state_set(ports()[0]->hal_port, HAL_PORT_STATE_RELEASING);
            ASSERT_EQ(1, hal_brx_acl_port_map(handle_, 0));

            kestd_log_clear();
            if (refused)
                kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2);
            EXPECT_EQ(refused ? 0 : 1, hal_brx_acl_group_binding_unset(handle_, 1, HAL_BRX_ACL_OWNER_NON_NFT, &out));
            EXPECT_EQ(refused ? 1u : 0u, kq_sim_object_count("acl_port_binding"));
            EXPECT_EQ(refused ? 1u : 0u, log_count("ERR bind egress unset failed on port"));
        });
    }
}

// A port bind or unbind the map cannot make, because the group's ACL count
// cannot be read or the chip refuses it, leaves the port as it was and fails
// the map, logged; the next map makes it.  A port leaving service whose
// group's count cannot be read is unbound all the same, logged.
TEST_F(binding, APortTheMapCannotBindOrUnbindFailsTheMap)
{
    struct row {
        const char *name;
        const char *refused;
        uint8_t bind;
        const char *line;
        uint8_t answer;  // the map's, with the call refused
    };
    const row rows[] = {
        {"reinit, group unreadable", "kq_api_acl_group_get", 1, "ERR acl_group_get for ", 0},
        {"reinit, bind refused", "kq_api_acl_port_bind_set", 1, "ERR bind cmd 25 ingress set failed on port", 0},
        {"deinit, group unreadable", "kq_api_acl_group_get", 0, "ERR acl_group_get for ", 1},
        {"deinit, unbind refused", "kq_api_acl_port_bind_set", 0, "ERR bind cmd 26 ingress set failed on port", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            ASSERT_TRUE(up());
            idle_all_ports();
            activate_ports(1);
            hal_brx_port_info_entry *port = ports()[4];
            kestd_port_state_set(port->hal_port, HAL_PORT_STATE_ACTIVE);
            const uint32_t a = make_acl(0);
            id_list in{a};
            ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &in));
            for (uint32_t hp = 0; hp < hal_brx_port_count_get(handle_); ++hp)
                kestd_port_mapped_set(hp, 0);
            kestd_port_mapped_set(port->hal_port, 1);
            const uint64_t binding = kq_sim_acl_binding_id(port->lid, group(0));
            // Bound by the group's binding; unbound first for a reinit.
            ASSERT_TRUE(kq_sim_object_exists("acl_port_binding", binding));
            kestd_port_state_set(port->hal_port, HAL_PORT_STATE_RELEASING);
            if (r.bind) {
                ASSERT_EQ(1, hal_brx_acl_port_map(handle_, 0));
                kestd_port_state_set(port->hal_port, HAL_PORT_STATE_ACTIVE);
            }
            const bool was_bound = kq_sim_object_exists("acl_port_binding", binding);
            ASSERT_EQ(r.bind == 0, was_bound);
            ASSERT_EQ(0, kq_sim_fault_set(r.refused, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_EQ(r.answer, hal_brx_acl_port_map(handle_, r.bind));
            EXPECT_TRUE(logged_containing(r.line));
            if (r.answer == 0)
                EXPECT_EQ(was_bound, kq_sim_object_exists("acl_port_binding", binding)) << "the port is as it was";
            else
                EXPECT_FALSE(kq_sim_object_exists("acl_port_binding", binding)) << "unbound all the same";
            EXPECT_EQ(1, hal_brx_acl_port_map(handle_, r.bind));
            EXPECT_EQ(r.bind == 1, kq_sim_object_exists("acl_port_binding", binding));
        });
    }
}

// Bonds are bound after the ports, each LAG once, and follow the bond's
// destruction and creation.
TEST_F(binding, BondsAreBoundAfterThePorts)
{
    isolated([&] {
        ASSERT_TRUE(up());
        idle_all_ports();
        activate_ports(1);
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0b, 0x03};
        uint32_t id = 0;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_create>(handle_)(handle_, &id, 0, 9000, mac, false, 0));
        hal_brx_if_t *bond = hal_brx_bond_ifp_get(handle_, id, 0);
        ASSERT_NE(nullptr, bond);
        const hal_if_key key = bond->hal_if.key;
        kq_sim_calls_clear();
        const uint32_t a = make_acl();
        id_list l{a};
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &l));
        const auto binds = calls_of("kq_api_acl_port_bind_set");
        ASSERT_EQ(2u, binds.size());
        EXPECT_EQ(bond->lid, call_arg_num(binds[1], "lid"));
        EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(bond->lid, group(0))));

        // Destroying the bond unbinds its LAG; making it again binds it.
        hal_brx_acl_bond_event(handle_, &key, 0);
        EXPECT_FALSE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(bond->lid, group(0))));
        hal_brx_acl_bond_event(handle_, &key, 1);
        EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(bond->lid, group(0))));
    });
}

// A bond whose LAG the bound groups could not take is not made: the daemon
// destroys it (nothing to unbind) and makes it again, bound.  A LAG the chip
// keeps bound stops the destruction, which the daemon sends again.
TEST_F(binding, ABondsLagBindOrUnbindRefusedFailsItsCreationOrDestruction)
{
    isolated([&] {
        ASSERT_TRUE(up());
        idle_all_ports();
        const uint32_t a = make_acl();
        id_list l{a};
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &l));
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0b, 0x05};
        auto create = [&](uint32_t &id) {
            return hal_brx::backend_slot<slot::bond_create>(handle_)(handle_, &id, 0, 9000, mac, false, 0);
        };
        auto destroy = [&](uint32_t id) {
            return hal_brx::backend_slot<slot::bond_destroy>(handle_)(handle_, id, nullptr, nullptr);
        };
        uint32_t id = 0;
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, create(id));
        EXPECT_EQ(0, kq_sim_faults_unfired());
        EXPECT_EQ(1, destroy(id));
        EXPECT_EQ(nullptr, hal_brx_bond_ifp_get(handle_, id, 0));

        ASSERT_EQ(1, create(id));
        const hal_brx_if_t *bond = hal_brx_bond_ifp_get(handle_, id, 0);
        ASSERT_NE(nullptr, bond);
        const uint64_t binding = kq_sim_acl_binding_id(bond->lid, group(0));
        EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", binding));

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, destroy(id));
        EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", binding));
        EXPECT_EQ(1, destroy(id));
        EXPECT_FALSE(kq_sim_object_exists("acl_port_binding", binding));
        EXPECT_EQ(nullptr, hal_brx_bond_ifp_get(handle_, id, 0));
    });
}

// The bonds' bindings go with the ports': a bond the map cannot unbind
// fails it too.
TEST_F(binding, ABondTheMapCannotUnbindFailsTheMap)
{
    isolated([&] {
        ASSERT_TRUE(up());
        idle_all_ports();
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0b, 0x04};
        uint32_t id = 0;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_create>(handle_)(handle_, &id, 0, 9000, mac, false, 0));
        hal_brx_if_t *bond = hal_brx_bond_ifp_get(handle_, id, 0);
        ASSERT_NE(nullptr, bond);
        const uint32_t a = make_acl();
        id_list l{a};
        ASSERT_EQ(1, hal_brx_acl_group_binding_set(handle_, 0, HAL_BRX_ACL_OWNER_NON_NFT, &l));
        const uint64_t binding = kq_sim_acl_binding_id(bond->lid, group(0));
        ASSERT_TRUE(kq_sim_object_exists("acl_port_binding", binding));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_port_bind_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_acl_port_map(handle_, 0));
        EXPECT_TRUE(logged_containing(" failed on bond "));
        EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", binding));
    });
}

} // namespace
} // namespace acl
