// MPLS: the SDK's MPLS module switch, label routes as in-segments over
// shared MPLS ECMP containers (user type 4), their updates, removals and
// refused calls, the RIF attribute and the dumps.
#include <hal_mpls.h>
#include <kq_sim_objects.h>

#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/l3/hal_brx_backend_slots_mpls.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "tests/mc/mc_fixture.h"

namespace slot = hal_brx::slot;

namespace mc {
namespace {

// Checks how label routes become in-segments that point at shared ECMP containers. A test brings
// up the SVIs and calls enable, then passes routes from label_route to the add, update and delete
// slots. The backend record in backend_data links a route to its container, and the container's
// user table holds one entry for each label that uses it. Results are checked in the record, in
// the backend's tables, and in the simulator's objects and recorded calls.
class mpls : public mc_switch {
protected:
    // The datapath's MPLS enable: module operation 5, then the module's flag.
    bool enable()
    {
        hal_brx_mpls_module_ops *ops = hal_brx_mpls_module_ops_get(handle_);
        // When the operation is missing or fails, the helper stops here and does not set
        // mpls_enable, so a failed enable can be tried again from the same state.
        if (!ops || !ops->global_configuration || !ops->global_configuration(handle_, 1))
            return false;
        hal_brx_mpls_module_data_get(handle_)->mpls_enable = 1;
        return true;
    }
    // A label route whose paths leave through the SVIs of vlans to gateways
    // 10.<vlan-9>.0.<host>, each pushing label 500.
    hal_route &label_route(uint32_t label, std::initializer_list<uint32_t> vlans, uint8_t host = 5)
    {
        // Tests hold several of these references at once and the slots write to the routes behind
        // them, so adding a route must not move the earlier ones.
        hal_route &r = routes_.emplace_back();
        r = hal_route{};
        r.dst.family = HAL_AF_MPLS;
        // The label goes in as a plain integer in host byte order. The prefix length of 20 below
        // is the width of an MPLS label.
        std::memcpy(r.dst.addr, &label, sizeof label);
        r.dst.prefixlen = 20;
        r.nh_family = HAL_AF_INET;
        for (uint32_t vlan : vlans) {
            char gw[32];
            std::snprintf(gw, sizeof gw, "10.%u.0.%u", vlan - 9, host);
            via_svi(r, gw, 0, vlan);
            // via_svi has just appended the path, so the last element is the one to label. A route
            // made with no VLANs skips this loop, and paths a test adds to it later carry no label
            // from here.
            paths_.back().back().via_family = HAL_AF_MPLS;
            paths_.back().back().num_labels = 1;
            paths_.back().back().labels[0] = 500;
        }
        return r;
    }
    bool add(hal_route &r) { return hal_brx::backend_slot<slot::add_mpls_switch>(handle_)(handle_, &r); }
    bool del(hal_route &r) { return hal_brx::backend_slot<slot::del_mpls_switch>(handle_)(handle_, &r); }
    // The daemon hands the updated route with the previous one's backend record.
    bool update(hal_route &r, hal_route &prev)
    {
        r.backend_data = prev.backend_data;
        return hal_brx::backend_slot<slot::update_mpls_switch>(handle_)(handle_, &r, &prev);
    }
    static hal_brx_mpls_backend_data *bd(const hal_route &r)
    {
        return static_cast<hal_brx_mpls_backend_data *>(r.backend_data);
    }
    hal_brx_ecmp *ecmp_of(const hal_route &r)
    {
        // The container is looked up again by its SDK id on each call instead of being kept as a
        // pointer. The result is null for a route without a record, as before an add or after a
        // delete.
        return bd(r) ? hal_brx_ecmp_find_by_sdk_id(handle_, bd(r)->ecmp_id) : nullptr;
    }
    bool has_user(hal_brx_ecmp *e, uint32_t label)
    {
        // The table compares the key as raw bytes over its full size, so type, virtual router and
        // label must all match. A null container answers false, just like a missing user.
        const hal_brx_mpls_ecmp_user key{HAL_BRX_ECMP_USER_MPLS, hal_brx_default_vrid(handle_), label};
        return e && hash_table_find(e->ecmp_users_ht, &key, sizeof key, nullptr);
    }
    static size_t segment_calls(uint32_t cmd) { return calls_with("kq_api_mpls_in_segment_set", "cmd", cmd); }
    static bool chip_has_ecmp(uint32_t id)
    {
        uint32_t n = 0;
        kq_ecmp_id_t e = id;
        // No next-hop array is passed: the status alone tells whether the container exists. This
        // uses the same SDK call that tests count for container changes, so keep it out from
        // between such a count and its check.
        return kq_api_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_GET, &e, nullptr, &n) == KQ_STATUS_SUCCESS;
    }
};

TEST_F(mpls, EnablingTwiceInitialisesTheModuleOnce)
{
    isolated([&] {
        up_with_svis();
        ASSERT_TRUE(enable());
        // The second enable has to succeed too, yet the call counts below must stay at one.
        ASSERT_TRUE(enable());
        const auto inits = calls_of("kq_api_mpls_init_set");
        ASSERT_EQ(1u, inits.size());
        // Labels 0 to 15 are reserved by the MPLS standard, so the usable range starts at 16 and
        // ends at 1048575, the largest 20-bit value.
        EXPECT_EQ("label_min=16 label_max=1048575 reserved_max=15 p3=0 p4=0 p5=2 p6=0 p7=0 p8=0",
                  std::string(inits[0].args));
        const auto ilm = calls_of("kq_api_mpls_ilm_init_set");
        ASSERT_EQ(1u, ilm.size());
        EXPECT_EQ(1u, call_arg_num(ilm[0], "cmd"));
        EXPECT_EQ(hal_brx_default_vrid(handle_), call_arg_num(ilm[0], "table"));
        EXPECT_EQ(1, sdk_mpls_module_initialised);
        // Enable 0 switches the SDK's module off again.
        ASSERT_TRUE(hal_brx_mpls_global_configuration(handle_, 0));
        EXPECT_EQ(0, kq_sim_mpls_initialised());
    });
}

TEST_F(mpls, AFailedIlmInitLeavesTheModuleReadyForTheNextEnable)
{
    isolated([&] {
        up_with_svis();
        // The fault strikes once, so the second enable below runs without it.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mpls_ilm_init_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(enable());
        EXPECT_TRUE(logged_containing("ERR sdk mpls ilm init failed "));
        EXPECT_TRUE(logged_containing("ERR sdk init failed "));
        EXPECT_EQ(0, sdk_mpls_module_initialised);
        // The module init had already gone through when the table init failed, so the backend has
        // to undo it, both in its own flag and in the SDK.
        EXPECT_EQ(0, kq_sim_mpls_initialised());
        ASSERT_TRUE(enable());
        // One init call belongs to each attempt. A flag left set by the failed attempt would have
        // kept the second from starting the module again.
        EXPECT_EQ(2u, kq_sim_call_count_of("kq_api_mpls_init_set"));
        EXPECT_EQ(1, kq_sim_object_exists("mpls_ilm_table", hal_brx_default_vrid(handle_)));
    });
}

TEST_F(mpls, LabelsOverTheSameNextHopsShareOneEcmp)
{
    isolated([&] {
        up_with_svis();
        hal_route &r100 = label_route(100, {11, 12});
        EXPECT_FALSE(add(r100));  // MPLS is not on yet
        // The refusal leaves no record behind, which lets the same route object be added again
        // once MPLS is on.
        EXPECT_EQ(nullptr, r100.backend_data);
        ASSERT_TRUE(enable());

        hal_route &r200 = label_route(200, {11, 12});
        ASSERT_TRUE(add(r100));
        ASSERT_TRUE(add(r200));
        hal_brx_ecmp *shared = ecmp_of(r100);
        ASSERT_NE(nullptr, shared);
        EXPECT_EQ(shared, ecmp_of(r200));
        EXPECT_EQ(KQ_ECMP_CONTAINER_TYPE_MPLS, shared->ecmp_data.container_type);
        EXPECT_EQ(2, hash_table_count(shared->ecmp_users_ht));
        EXPECT_TRUE(has_user(shared, 100));
        EXPECT_TRUE(has_user(shared, 200));
        const auto adds = calls_of("kq_api_mpls_in_segment_set");
        ASSERT_EQ(2u, adds.size());
        for (const auto &c : adds) {
            EXPECT_EQ(KQ_ACCESS_CMD_CREATE, call_arg_num(c, "cmd"));
            EXPECT_EQ(shared->ecmp_id.sdk_id, call_arg_num(c, "ecmp"));
            EXPECT_EQ(hal_brx_default_vrid(handle_), call_arg_num(c, "table"));
            EXPECT_EQ(1u, call_arg_num(c, "label_space"));
            EXPECT_EQ(KQ_MPLS_NHLFE_TYPE_ECMP, call_arg_num(c, "nhlfe"));
        }
        EXPECT_EQ(HAL_BRX_MPLS_HW_INSTALLED, bd(r100)->flags);
        // The id is kept as a number because it is still needed after the last delete, when the
        // container behind the pointer is gone.
        const uint32_t shared_id = shared->ecmp_id.sdk_id;

        // The dumps: the shared container with its two users, and one route.
        captured walk, route;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::walk_mpls_switch>(handle_)(handle_, walk.out()));
        EXPECT_NE(std::string::npos,
                  walk.text().find("ecmp_id: " + std::to_string(shared_id) + " type: MPLS  users: 2  num_nexthop:  2\n"));
        hal_brx::backend_slot<slot::mpls_route_dump>(handle_)(handle_, route.out(), &r100);
        EXPECT_EQ("\t    route-in-hw, hw_flags 0x2, ecmp_id " + std::to_string(shared_id) + "\n", route.text());

        // An update to the same next hops keeps everything.
        hal_route &same = label_route(100, {11, 12});
        // An unchanged count after the update shows that no container was created, edited or
        // destroyed on the chip.
        const size_t ecmp_sets = kq_sim_call_count_of("kq_api_router_ecmp_set");
        // The record passes from r100 to same, so the next update and the delete have to start
        // from the newest route of the chain, not from r100.
        ASSERT_TRUE(update(same, r100));
        EXPECT_EQ(shared_id, bd(same)->ecmp_id.sdk_id);
        EXPECT_EQ(2, hash_table_count(shared->ecmp_users_ht));
        EXPECT_EQ(ecmp_sets, kq_sim_call_count_of("kq_api_router_ecmp_set"));

        // Other next hops: a change (2), the user moves.
        hal_route &moved = label_route(100, {13});
        ASSERT_TRUE(update(moved, same));
        EXPECT_EQ(KQ_ACCESS_CMD_EDIT, call_arg_num(calls_of("kq_api_mpls_in_segment_set").back(), "cmd"));
        EXPECT_NE(shared_id, bd(moved)->ecmp_id.sdk_id);
        EXPECT_FALSE(has_user(shared, 100));
        EXPECT_TRUE(has_user(ecmp_of(moved), 100));
        EXPECT_TRUE(chip_has_ecmp(shared_id));  // label 200 still uses it

        // A refused change keeps the old ECMP and its user; the new one goes.
        hal_route &refused = label_route(200, {13}, 7);
        const size_t containers = kq_sim_call_count_of("kq_api_router_ecmp_set");
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mpls_in_segment_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(update(refused, r200));
        EXPECT_TRUE(logged_containing("ERR mpls_in_segment cmd EDIT failed: "));
        // The record is shared with r200 and must still name the old container, or a later delete
        // would release the wrong one.
        EXPECT_EQ(shared_id, bd(refused)->ecmp_id.sdk_id);
        EXPECT_TRUE(has_user(shared, 200));
        EXPECT_LT(containers, kq_sim_call_count_of("kq_api_router_ecmp_set"));  // made and destroyed
        kq_mpls_in_segment_data_t seg{};
        const kq_mpls_in_segment_key_t key{hal_brx_default_vrid(handle_), 0, 200, 0, 1, {}};
        // The chip's own entry is read back as well, since the record alone would not show a label
        // that forwards to a destroyed container.
        ASSERT_EQ(0, kq_api_mpls_in_segment_get(brx_handle, &key, &seg));
        EXPECT_EQ(shared_id, seg.ecmp_id);

        // Removes release the users; the last takes the container.
        ASSERT_TRUE(del(refused));
        // refused took over the record of r200, so this delete removed label 200, the last user of
        // the shared container. The pointer shared must not be used from here on.
        EXPECT_EQ(nullptr, refused.backend_data);
        EXPECT_EQ(KQ_ACCESS_CMD_DESTROY, call_arg_num(calls_of("kq_api_mpls_in_segment_set").back(), "cmd"));
        EXPECT_FALSE(chip_has_ecmp(shared_id));
        ASSERT_TRUE(del(moved));
        EXPECT_EQ(0u, kq_sim_object_count("mpls_in_segment"));
        // A delete without a record counts as success, so repeating one is harmless.
        EXPECT_TRUE(del(moved));  // not installed
    });
}

TEST_F(mpls, RoutesTheChipCannotCarryAreRefused)
{
    isolated([&] {
        up_with_svis();
        ASSERT_TRUE(enable());
        hal_route &wide = label_route(300, {});
        for (uint32_t i = 0; i < 65; ++i) {
            char gw[32];
            std::snprintf(gw, sizeof gw, "10.2.%u.%u", i / 200, i % 200 + 1);
            via_svi(wide, gw, 0, 11);
        }
        EXPECT_FALSE(add(wide));
        EXPECT_TRUE(logged_containing("ERR too many next hops 65 for route "));
        hal_route &to_cpu = label_route(301, {});
        via_key(to_cpu, HAL_CPU_IF_KEY, "10.2.0.1");
        hal_route &flagged = label_route(302, {});
        via_svi(flagged, "10.2.0.2", 0x200, 11);
        via_svi(flagged, "10.3.0.2", 0x1, 12);
        // wide is tried a second time here: the first refusal must not have left anything that
        // lets it through.
        for (hal_route *r : {&wide, &to_cpu, &flagged}) {
            EXPECT_FALSE(add(*r));
            EXPECT_EQ(nullptr, r->backend_data);
        }
        // The refusals come before the chip is asked for an in-segment, so there is nothing to
        // undo there.
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_mpls_in_segment_set"));

        // A refused add releases the ECMP it had just taken.
        hal_route &r = label_route(303, {11});
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_mpls_in_segment_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(add(r));
        EXPECT_EQ(nullptr, r.backend_data);
        // An empty table shows that no container is left, neither from this add nor from the
        // refused ones above.
        EXPECT_EQ(0, hash_table_count(hal_brx_nexthop_module_data_get(handle_)->ecmp_sdk_id_ht));
        // A label route no longer fit for hardware leaves it on update.
        hal_route &ok = label_route(304, {11});
        ASSERT_TRUE(add(ok));
        hal_route &gone = label_route(304, {});
        via_key(gone, HAL_CPU_IF_KEY, "10.2.0.1");
        // The update answers true although the route ends up outside the hardware: the old
        // in-segment is removed and the record is cleared.
        EXPECT_TRUE(update(gone, ok));
        EXPECT_EQ(nullptr, gone.backend_data);
        EXPECT_EQ(0u, kq_sim_object_count("mpls_in_segment"));
    });
}

TEST_F(mpls, DefaultVrfRifsTakeTheMplsAttribute)
{
    isolated([&] {
        up_with_svi();
        // The daemon's MPLS setting and the backend's enable are both on before the SVIs are made,
        // because the attribute is checked right after each SVI is added.
        kestd_mpls_enabled_set(1);
        ASSERT_TRUE(enable());
        struct rif_case {
            uint32_t vlan;
            uint32_t table;
            uint32_t fwd_state;
            int want;  // -1: no call
        };
        const uint32_t vrf = 1001;
        // In table 0, forwarding state 3 gives an attribute of 1, and state 1 gives an explicit 0.
        // The SVI in table 1001 gets no attribute object, even in state 3.
        for (const rif_case &c : {rif_case{21, 0, 3, 1}, {22, 0, 1, 0}, {23, vrf, 3, -1}}) {
            SCOPED_TRACE(c.vlan);
            const hal_if_key k = svi_key(kBridge, c.vlan);
            ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_add_update>(handle_)(handle_, &k, kBridge, c.fwd_state,
                                                                              c.table, 9000, kMac, 0x6000, 7));
            // Both fields start at 9, a value no case expects, so the checks below show that the
            // values were read from the simulator.
            kq_mpls_router_interface_attributes_t attrs{9, 9};
            const int rc = kq_sim_object_get("mpls_rif_attributes", rif_of(c.vlan), attrs) ? 0 : -1;
            if (c.want < 0) {
                EXPECT_EQ(-1, rc);
                continue;
            }
            ASSERT_EQ(0, rc);
            EXPECT_EQ(static_cast<uint32_t>(c.want), attrs.mpls_enable);
            EXPECT_EQ(0u, attrs.reserved);
        }
        EXPECT_EQ(" 0\n", kestd::zof_read("/run/mpls/count"));
        // Changing the counter directly shows that the file is produced from its current value at
        // each read.
        hal_mpls_label_cnt = 3;
        EXPECT_EQ(" 3\n", kestd::zof_read("/run/mpls/count"));
    });
}

} // namespace
} // namespace mc
