// Layer-2 next-hop groups of EVPN multihoming: NVE-flood containers of
// tunnel encapsulations, sharing, updates that move their users, delete.
#include <arpa/inet.h>

#include <vector>

#include <hal_l2_nexthop.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "backend/brx/nexthop/hal_brx_backend_slots_nexthop.h"
#include "backend/brx/l2/hal_brx_l2_fdb.h"
#include "backend/brx/nexthop/hal_brx_l2_nexthop.h"
#include "backend/brx/nexthop/hal_brx_l3_nexthop.h"
#include "tests/nhg/nhg_fixture.h"

namespace slot = hal_brx::slot;

namespace nhg {
namespace {

class l2_nhg : public nhg_switch {
protected:
    hal_l2_nhg *l2_group(uint32_t id, const std::vector<uint32_t> &members, uint32_t flags = 0)
    {
        kestd_l2_nhg_add(id, members.data(), static_cast<uint32_t>(members.size()));
        hal_l2_nhg *g = hal_l2_nhg_find(id);
        g->flags = flags;
        return g;
    }
    uint8_t l2_add(hal_l2_nhg *g) { return hal_brx::backend_slot<slot::l2_nhg_add>(handle_)(handle_, g); }
    uint8_t l2_update(hal_l2_nhg *g) { return hal_brx::backend_slot<slot::l2_nhg_update>(handle_)(handle_, g); }
    uint8_t l2_delete(hal_l2_nhg *g) { return hal_brx::backend_slot<slot::l2_nhg_delete>(handle_)(handle_, g); }
    uint32_t hw_id(const hal_l2_nhg *g)
    {
        return hal_brx::backend_slot<slot::l2_ecmp_get_hw_nhg_id>(handle_)(handle_, g->id);
    }
    hal_brx_ecmp *container(uint32_t sdk_id)
    {
        hal_brx_ecmp_id id{};
        id.sdk_id = sdk_id;
        return hal_brx_ecmp_find_by_sdk_id(handle_, id);
    }
    static uint32_t underlay_of(const hal_brx_ecmp *e, uint32_t i)
    {
        hal_brx_nh_key_tunnel t;
        std::memcpy(&t, e->ecmp_data.nh_key[i].hw_key.next_hop_key_entry.raw, sizeof t);
        return t.underlay_ip.addr.ipv4.s_addr;
    }
    // Remote VTEPs 1 to 4 at 192.0.2.40, .30, .20 and .10, all on tunnel 7.
    void vteps()
    {
        for (uint32_t id = 1; id <= 4; ++id)
            kestd_l2_nexthop_add(id, 0xc0000200u | (50 - 10 * id), 7);
    }
};

// Three members, one naming no next hop: two tunnel encapsulations sorted
// by address in a static NVE-flood container; slot 274 answers its id.
TEST_F(l2_nhg, AddBuildsAnNveFloodContainerOfTheKnownVteps)
{
    isolated([&] {
        up_svis();
        vteps();
        hal_l2_nhg *g = l2_group(1, {1, 99, 3});
        ASSERT_EQ(1, l2_add(g));
        const uint32_t id = hw_id(g);
        ASSERT_NE(0u, id);
        hal_brx_ecmp *e = container(id);
        ASSERT_TRUE(e);
        EXPECT_EQ(2, e->ecmp_data.num_next_hops);
        EXPECT_TRUE(logged_containing(" member l2nh 99 nexthop not found")) << "the member by its name";
        EXPECT_EQ(static_cast<uint32_t>(KQ_ECMP_CONTAINER_TYPE_NVE), e->ecmp_data.container_type);
        EXPECT_EQ(static_cast<uint32_t>(KQ_ECMP_TYPE_STATIC), e->ecmp_type);
        // VTEP 3 is 192.0.2.20, VTEP 1 192.0.2.40 (SDK addresses in host order).
        EXPECT_EQ(0xc0000214u, underlay_of(e, 0));
        EXPECT_EQ(0xc0000228u, underlay_of(e, 1));
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(HAL_BRX_NH_KEY_TUNNEL, e->ecmp_data.nh_key[i].hw_key.type);
            EXPECT_EQ(1u, e->ecmp_data.nh_data[i].nh_data.weight);
        }
        EXPECT_EQ(0u, hal_brx::backend_slot<slot::l2_ecmp_get_hw_nhg_id>(handle_)(handle_, 42));
        EXPECT_TRUE(logged_containing("ERR NH: failed to find l2nhg id 0x2a"));

        // A MAC pointing at the group is built towards its container.
        hal_brx_hw_mac_addr rec{};
        ASSERT_EQ(1, hal_brx_l2_mac_nhg_to_hw_addr_set(handle_, 1, &rec, HAL_BRX_BRMAC_SYNC_ADD));
        EXPECT_EQ(id, rec.mac.dest.ecmp_id);
        EXPECT_EQ(static_cast<uint32_t>(KQ_FDB_DEST_ECMP), rec.mac.dest_type);

        // No next hop resolves: nothing is programmed, no record is left.
        hal_l2_nhg *none = l2_group(2, {98, 99});
        EXPECT_EQ(0, l2_add(none));
        EXPECT_EQ(nullptr, none->backend);
        hal_l2_nhg *empty = l2_group(3, {});
        EXPECT_EQ(1, l2_add(empty));
        EXPECT_EQ(nullptr, empty->backend);
    });
}

// A group holds up to 64 members: 64 make one container of 64 tunnel
// encapsulations, a 65th member is refused before anything is made.
TEST_F(l2_nhg, SixtyFourMembersAtMost)
{
    struct Case {
        uint32_t members;
        uint8_t added;
    };
    for (const Case &c : {Case{64, 1}, Case{65, 0}}) {
        SCOPED_TRACE(c.members);
        isolated([&] {
            up_svis();
            std::vector<uint32_t> ids;
            for (uint32_t id = 1; id <= c.members; ++id) {
                kestd_l2_nexthop_add(id, 0x0a000000u | id, 7);
                ids.push_back(id);
            }
            const uint32_t containers = kq_sim_object_count("ecmp");
            hal_l2_nhg *g = l2_group(1, ids);
            EXPECT_EQ(c.added, l2_add(g));
            if (c.added) {
                hal_brx_ecmp *e = container(hw_id(g));
                ASSERT_TRUE(e);
                EXPECT_EQ(64, e->ecmp_data.num_next_hops);
            } else {
                EXPECT_TRUE(logged_containing("has 65 members, more than 64"));
                EXPECT_EQ(nullptr, g->backend);
                EXPECT_EQ(containers, kq_sim_object_count("ecmp"));
            }
        });
    }
}

// Shareable groups with the same VTEPs share a container; flag 0x10 keeps
// a group apart.
TEST_F(l2_nhg, ShareableGroupsShareOneContainer)
{
    isolated([&] {
        up_svis();
        vteps();
        hal_l2_nhg *a = l2_group(1, {1, 2});
        hal_l2_nhg *b = l2_group(2, {2, 1});
        hal_l2_nhg *apart = l2_group(3, {1, 2}, HAL_L2_NHG_FLAG_NOT_SHARED);
        ASSERT_EQ(1, l2_add(a));
        ASSERT_EQ(1, l2_add(b));
        ASSERT_EQ(1, l2_add(apart));
        EXPECT_EQ(hw_id(a), hw_id(b));
        EXPECT_NE(hw_id(a), hw_id(apart));
        EXPECT_EQ(2, hash_table_count(container(hw_id(a))->ecmp_users_ht));
        ASSERT_EQ(1, l2_delete(a));
        ASSERT_TRUE(container(hw_id(b)));
        EXPECT_EQ(1, hash_table_count(container(hw_id(b))->ecmp_users_ht));
    });
}

// Update: in place for the only user; with a second user another
// container, whose interface users follow; delete flushes the users and
// releases the container.
TEST_F(l2_nhg, UpdateAndDeleteMoveAndFlushTheUsers)
{
    isolated([&] {
        up_svis();
        vteps();
        hal_l2_nhg *g = l2_group(1, {1, 2});
        ASSERT_EQ(1, l2_add(g));
        const hal_if_key bond = svi_key(kBridge, 10);
        ASSERT_EQ(1, hal_brx_l2_nhg_if_user_set(handle_, 1, bond));
        ASSERT_EQ(1, hal_brx_l2_nhg_if_user_set(handle_, 1, bond));
        EXPECT_EQ(1u, hal_brx_l2_nhg_user_count(g));
        EXPECT_EQ(0, hal_brx_l2_nhg_if_user_set(handle_, 42, bond));
        EXPECT_EQ(1, hal_brx_l2_nhg_if_user_unset(handle_, 42, bond));
        const uint32_t first = hw_id(g);

        l2_group(1, {1, 3});
        size_t before = kq_sim_call_count();
        ASSERT_EQ(1, l2_update(g));
        EXPECT_EQ(first, hw_id(g));
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_SET, before));

        hal_l2_nhg *twin = l2_group(2, {1, 3});
        ASSERT_EQ(1, l2_add(twin));
        ASSERT_EQ(first, hw_id(twin));
        l2_group(1, {2, 4});
        ASSERT_EQ(1, l2_update(g));
        EXPECT_NE(first, hw_id(g));
        // The SVI is no segment bond: its migration needs nothing.
        EXPECT_FALSE(logged_containing("failed to migrate"));
        EXPECT_EQ(1, hash_table_count(container(first)->ecmp_users_ht));  // the twin's

        const uint32_t second = hw_id(g);
        before = kq_sim_call_count();
        ASSERT_EQ(1, l2_delete(g));
        EXPECT_EQ(1u, ecmp_calls(KQ_ACCESS_CMD_DESTROY, before));
        EXPECT_EQ(nullptr, container(second));
        EXPECT_EQ(nullptr, g->backend);
        // The interface user was handed to the flush, which finds no active
        // backup on it.
        EXPECT_TRUE(logged_containing("unset backup nh at index 0 total 1 nhg active 0"));
        EXPECT_EQ(1, l2_delete(g));  // unknown now: nothing to do
    });
}

// What cannot be a group container is refused without ending the daemon.
TEST_F(l2_nhg, UnbuildableRequestsAreRefused)
{
    isolated([&] {
        up_svis();
        vteps();
        std::vector<uint32_t> many(65, 1);
        hal_l2_nhg *big = l2_group(1, many);
        EXPECT_EQ(0, l2_add(big));
        EXPECT_TRUE(logged_containing("ERR NH: l2 nhg l2nhg 1 members 65 flags 0x0 has 65 members, more than 64"));
        EXPECT_EQ(nullptr, big->backend);

        // An IP container's id is no group container.
        hal_l3_nhg *ip = group(5, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(ip));
        hal_if_key out{};
        EXPECT_EQ(0, hal_brx_l2_ecmp_tunnel_if_key_get(handle_, 10, kBridge, sdk_id_of(ip), &out));
        EXPECT_TRUE(logged_containing("is not a group container"));
        EXPECT_EQ(0, hal_brx_l2_ecmp_tunnel_if_key_get(handle_, 10, kBridge, 0, &out));
        for (int slot_rc : {hal_brx::backend_slot<slot::l2_nhg_member_add>(handle_)(handle_, big, nullptr),
                            hal_brx::backend_slot<slot::l2_nhg_member_update>(handle_)(handle_, big, nullptr),
                            hal_brx::backend_slot<slot::l2_nhg_member_delete>(handle_)(handle_, big, nullptr)})
            EXPECT_EQ(0, slot_rc);
    });
}


// Slot 4 frees the backend records of the daemon's groups, layer 3 and
// layer 2, and leaves none of the daemon's groups naming a freed one: a
// backend started again in the same process makes them afresh.
TEST_F(l2_nhg, TheFinishLeavesNoGroupNamingAFreedRecord)
{
    isolated([&] {
        up_svis();
        vteps();
        hal_l2_nhg *l2 = l2_group(1, {1, 3});
        ASSERT_EQ(1, l2_add(l2));
        hal_l3_nhg *l3 = group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(l3));
        ASSERT_NE(nullptr, l2->backend);
        ASSERT_NE(nullptr, l3->backend);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::backend_deinit>(handle_)(handle_));
        hal_brx::backend_slot<slot::backend_fini>(handle_)(handle_);
        EXPECT_EQ(nullptr, l2->backend);
        EXPECT_EQ(nullptr, l3->backend);
    });
}

} // namespace
} // namespace nhg
