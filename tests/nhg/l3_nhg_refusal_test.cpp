// Layer-3 next-hop groups and their routes when the chip refuses a route
// re-program or removal halfway: a group's move to another container, a
// route's move between groups, a route added again over another group after
// its removal was refused, a group's rewrite in place past a neighbour the
// daemon holds.  Each ends, after the daemon's retry, with every container
// and route released.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <kestd_test.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "tests/nhg/nhg_fixture.h"

namespace nhg {
namespace {

class l3_nhg_refusal : public nhg_switch {
protected:
    static size_t route_users(const hal_l3_nhg *g)
    {
        const auto *info = static_cast<const hal_brx_l3_nhg_backend_info *>(g->backend);
        return info ? static_cast<size_t>(hash_table_count(info->l3_nhg_user_ht)) : 0;
    }
    static size_t users_of(hal_brx_backend *h, uint32_t sdk_id)
    {
        hal_brx_ecmp_id id{};
        id.sdk_id = sdk_id;
        const hal_brx_ecmp *e = hal_brx_ecmp_find_by_sdk_id(h, id);
        return e ? static_cast<size_t>(hash_table_count(e->ecmp_users_ht)) : 0;
    }
    // The container the chip forwards the route through (0: not in the chip).
    uint32_t chip_ecmp(const hal_route &r)
    {
        kq_uc_route_data_t d{};
        return in_chip(r, &d) ? d.uc_route_param.ecmp_id : 0;
    }
    // The switch with groups 7 and 8 on containers of their own: the chip's
    // picture before the groups.
    std::vector<std::string> two_groups()
    {
        up_svis();
        std::vector<std::string> bare = kq_sim_picture();
        EXPECT_EQ(1, nhg_add(group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")})));
        EXPECT_EQ(1, nhg_add(group(8, {member(10, "10.1.0.3"), member(20, "10.2.0.3")})));
        return bare;
    }
    static void refuse_next_route_set()
    {
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    }
};

// A group moving to a new container whose route re-program the chip refuses
// answers 0 and keeps the old container, the route on it: the retry moves
// the route and lets the old container go.  Update sharing off (group 8
// shares group 7's container, so the update makes a new one) and on (group
// 8 holds the new next hops, which group 7 joins).
TEST_F(l3_nhg_refusal, AMoveWhoseRouteStaysBehindAnswersFailureUntilTheRetryMovesIt)
{
    struct row {
        const char *name;
        bool sharing;
    };
    for (const row c : {row{"a new container", false}, row{"update sharing", true}}) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            up_svis();
            const std::vector<std::string> bare = kq_sim_picture();
            const std::vector<hal_next_hop> before{member(10, "10.1.0.2"), member(20, "10.2.0.2")};
            const std::vector<hal_next_hop> after{member(10, "10.1.0.3"), member(20, "10.2.0.3")};
            hal_l3_nhg *g = group(7, before);
            ASSERT_EQ(1, nhg_add(g));
            hal_l3_nhg *other = group(8, c.sharing ? after : before);
            ASSERT_EQ(1, nhg_add(other));
            nhg_update_ecmp_sharing_enable = c.sharing ? 1 : 0;
            hal_route &r = route_over("20.1.0.0", 7);
            ASSERT_EQ(1, add(r));
            const uint32_t old_id = sdk_id_of(g);
            ASSERT_EQ(old_id, chip_ecmp(r));

            group(7, after);
            refuse_next_route_set();
            EXPECT_EQ(0, nhg_update(g));
            EXPECT_EQ(old_id, chip_ecmp(r));
            EXPECT_EQ(old_id, entry(r)->param);
            EXPECT_EQ(c.sharing ? 1u : 2u, users_of(handle_, old_id)) << "group 7 keeps the old container";

            ASSERT_EQ(1, nhg_update(g)) << log_text();
            const uint32_t new_id = sdk_id_of(g);
            EXPECT_NE(old_id, new_id);
            EXPECT_EQ(new_id, chip_ecmp(r));
            EXPECT_EQ(new_id, entry(r)->param);
            EXPECT_EQ(c.sharing ? 0u : 1u, users_of(handle_, old_id)) << "group 7 let the old container go";

            ASSERT_EQ(1, remove(r));
            EXPECT_EQ(1, nhg_delete(g));
            EXPECT_EQ(1, nhg_delete(other));
            EXPECT_EQ(nullptr, g->backend);
            EXPECT_EQ(nullptr, other->backend);
            EXPECT_EQ(bare, kq_sim_picture());
        });
    }
}

// A move of two routes whose second re-program the chip refuses: the retry
// re-programs only the route left behind (the first is where it belongs),
// and everything goes as a fault-free run leaves it.  A new container and
// update sharing.
TEST_F(l3_nhg_refusal, AMoveResumedByTheRetryLeavesTheRoutesItMovedAlone)
{
    for (const bool sharing : {false, true}) {
        SCOPED_TRACE(sharing ? "update sharing" : "a new container");
        isolated([&] {
            up_svis();
            const std::vector<std::string> bare = kq_sim_picture();
            const std::vector<hal_next_hop> before{member(10, "10.1.0.2"), member(20, "10.2.0.2")};
            const std::vector<hal_next_hop> after{member(10, "10.1.0.3"), member(20, "10.2.0.3")};
            hal_l3_nhg *g = group(7, before);
            ASSERT_EQ(1, nhg_add(g));
            hal_l3_nhg *other = group(8, sharing ? after : before);
            ASSERT_EQ(1, nhg_add(other));
            nhg_update_ecmp_sharing_enable = sharing ? 1 : 0;
            hal_route &r1 = route_over("20.1.0.0", 7);
            hal_route &r2 = route_over("20.2.0.0", 7);
            ASSERT_EQ(1, add(r1));
            ASSERT_EQ(1, add(r2));
            const uint32_t old_id = sdk_id_of(g);

            group(7, after);
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
            EXPECT_EQ(0, nhg_update(g));
            kq_sim_fault_clear(nullptr);
            const uint32_t new_id = sdk_id_of(g);
            ASSERT_NE(old_id, new_id);
            const size_t moved = (chip_ecmp(r1) == new_id) + (chip_ecmp(r2) == new_id);
            ASSERT_EQ(1u, moved) << "one route moved, one left behind";

            const size_t from = kq_sim_call_count();
            ASSERT_EQ(1, nhg_update(g)) << log_text();
            EXPECT_EQ(1u, route_calls(from).size()) << "only the route left behind is re-programmed";
            EXPECT_EQ(new_id, chip_ecmp(r1));
            EXPECT_EQ(new_id, chip_ecmp(r2));

            ASSERT_EQ(1, remove(r1));
            ASSERT_EQ(1, remove(r2));
            EXPECT_EQ(1, nhg_delete(g));
            EXPECT_EQ(1, nhg_delete(other));
            EXPECT_EQ(bare, kq_sim_picture());
        });
    }
}

// With update sharing, a group joining another's container whose old one
// the chip refuses to destroy answers 0 and keeps it as its own; the retry
// destroys it.
TEST_F(l3_nhg_refusal, AMoveWhoseOldContainerStaysAnswersFailureUntilTheRetryDestroysIt)
{
    isolated([&] {
        const std::vector<std::string> bare = two_groups();
        hal_l3_nhg *g7 = hal_l3_nhg_table_find(7), *g8 = hal_l3_nhg_table_find(8);
        nhg_update_ecmp_sharing_enable = 1;
        hal_route &r = route_over("20.1.0.0", 7);
        ASSERT_EQ(1, add(r));
        const uint32_t old_id = sdk_id_of(g7);

        group(7, {member(10, "10.1.0.3"), member(20, "10.2.0.3")});
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_ecmp_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, nhg_update(g7));
        EXPECT_EQ(sdk_id_of(g8), chip_ecmp(r));
        EXPECT_EQ(1u, users_of(handle_, old_id)) << "group 7 keeps the container the chip kept";
        EXPECT_EQ(2u, kq_sim_object_count("ecmp"));

        ASSERT_EQ(1, nhg_update(g7)) << log_text();
        EXPECT_EQ(0u, users_of(handle_, old_id));
        EXPECT_EQ(1u, kq_sim_object_count("ecmp"));
        ASSERT_EQ(1, remove(r));
        EXPECT_EQ(1, nhg_delete(g7));
        EXPECT_EQ(1, nhg_delete(g8));
        EXPECT_EQ(bare, kq_sim_picture());
    });
}

// A route whose move from group 7 to group 8 the chip refuses stays group
// 7's user: group 7's delete waits for it, and the retry's move releases it.
TEST_F(l3_nhg_refusal, ARefusedMoveBetweenGroupsKeepsTheOldGroupsUser)
{
    isolated([&] {
        const std::vector<std::string> bare = two_groups();
        hal_l3_nhg *g7 = hal_l3_nhg_table_find(7), *g8 = hal_l3_nhg_table_find(8);
        hal_route &r7 = route_over("20.1.0.0", 7);
        ASSERT_EQ(1, add(r7));
        hal_route &r8 = route("20.1.0.0", 24);
        r8.nhg = 1;
        r8.nhg_id = 8;

        refuse_next_route_set();
        EXPECT_EQ(0, update(r8, r7));
        EXPECT_EQ(sdk_id_of(g7), chip_ecmp(r7));
        EXPECT_EQ(1u, route_users(g7));
        EXPECT_EQ(0u, route_users(g8));
        EXPECT_EQ(1, nhg_delete(g7));
        EXPECT_TRUE(g7->flags & HAL_L3_NHG_FLAG_DELETE_DEFERRED) << "the route still goes over group 7";

        ASSERT_EQ(1, update(r8, r7));
        EXPECT_EQ(sdk_id_of(g8), chip_ecmp(r8));
        EXPECT_EQ(0u, route_users(g7));
        EXPECT_EQ(1u, route_users(g8));
        EXPECT_EQ(1, nhg_delete(g7));
        EXPECT_EQ(nullptr, g7->backend);
        ASSERT_EQ(1, remove(r8));
        EXPECT_EQ(1, nhg_delete(g8));
        EXPECT_EQ(bare, kq_sim_picture());
    });
}

// A route over one group whose removal the chip refused, added again over
// the other: the take-over releases the group it went over (found whichever
// group comes first), so that group's delete completes.  A refused take-over
// keeps the old group's user and takes none of the new one's.
TEST_F(l3_nhg_refusal, ARouteAddedAgainOverAnotherGroupReleasesTheOldGroup)
{
    struct row {
        uint32_t from, to;
    };
    for (const row c : {row{7, 8}, row{8, 7}}) {
        SCOPED_TRACE("from group " + std::to_string(c.from));
        isolated([&] {
            const std::vector<std::string> bare = two_groups();
            hal_l3_nhg *was = hal_l3_nhg_table_find(c.from), *now = hal_l3_nhg_table_find(c.to);
            hal_route &first = route_over("20.1.0.0", c.from);
            ASSERT_EQ(1, add(first));
            refuse_next_route_set();
            ASSERT_EQ(0, remove(first));

            // The daemon's route again, now over the other group.
            hal_route &again = route("20.1.0.0", 24);
            again.nhg = 1;
            again.nhg_id = c.to;
            ASSERT_EQ(1, hash_table_replace(hal_routes, &again, HAL_ROUTE_KEY_LEN, &again));
            refuse_next_route_set();
            EXPECT_EQ(0, add(again));
            EXPECT_EQ(sdk_id_of(was), chip_ecmp(again));
            EXPECT_EQ(1u, route_users(was));
            EXPECT_EQ(0u, route_users(now));

            ASSERT_EQ(1, add(again));
            EXPECT_EQ(sdk_id_of(now), chip_ecmp(again));
            EXPECT_EQ(0u, route_users(was));
            EXPECT_EQ(1u, route_users(now));
            ASSERT_EQ(1, remove(again));
            EXPECT_EQ(1, nhg_delete(was));
            EXPECT_EQ(nullptr, was->backend) << "not deferred";
            EXPECT_EQ(1, nhg_delete(now));
            EXPECT_EQ(bare, kq_sim_picture());
        });
    }
}

// A refused in-place update leaves the chip's neighbours as they were: a
// member it drops goes back to the neighbour behind it without
// re-programming it, so a neighbour the daemon gave another MAC keeps that
// MAC, then and after the retry.
TEST_F(l3_nhg_refusal, ARefusedInPlaceUpdateKeepsTheDaemonsNeighbour)
{
    isolated([&] {
        up_svis();
        hal_l3_nhg *g = group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(g));
        hal_route &host = route("10.1.0.2", 32, 0, HAL_ROUTE_FLAG_HOST);
        via_svi(host, "10.1.0.2");
        static constexpr uint8_t kMac[6] = {0x00, 0x02, 0x00, 0x00, 0x01, 0x01};
        std::memcpy(host.next_hops[0].mac, kMac, sizeof kMac);
        ASSERT_EQ(1, add(host));
        auto neighbours = [] {
            std::vector<std::string> out;
            for (const std::string &line : kq_sim_picture())
                if (line.starts_with("rif_neigh"))
                    out.push_back(line);
            return out;
        };
        const std::vector<std::string> before = neighbours();
        const auto daemons = std::find_if(before.begin(), before.end(), [](const std::string &line) {
            return line.find(" mac 000200000101 ") != std::string::npos;
        });
        ASSERT_NE(before.end(), daemons);

        group(7, {member(10, "10.1.0.3"), member(20, "10.2.0.2")});
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_ecmp_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, nhg_update(g));
        EXPECT_EQ(before, neighbours());

        ASSERT_EQ(1, nhg_update(g)) << log_text();
        const std::vector<std::string> after = neighbours();
        EXPECT_NE(after.end(), std::find(after.begin(), after.end(), *daemons)) << "the daemon's neighbour stands";
        ASSERT_EQ(1, remove(host));
        EXPECT_EQ(1, nhg_delete(g));
    });
}

// An in-place update sent through (nothing refused) gives a neighbour it
// adds as a member the member's MAC, where the neighbour already stands for
// another group with an older one.
TEST_F(l3_nhg_refusal, AnInPlaceUpdateGivesANeighbourItAddsTheMembersMac)
{
    isolated([&] {
        up_svis();
        hal_l3_nhg *other = group(8, {member(10, "10.1.0.3"), member(20, "10.2.0.3")});
        ASSERT_EQ(1, nhg_add(other));
        hal_l3_nhg *g = group(7, {member(10, "10.1.0.2"), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_add(g));
        const auto neighbour_with = [](const char *mac) {
            const std::vector<std::string> picture = kq_sim_picture();
            return std::count_if(picture.begin(), picture.end(), [&](const std::string &line) {
                return line.starts_with("rif_neigh") && line.find(mac) != std::string::npos;
            });
        };
        ASSERT_EQ(0, neighbour_with(" mac 001122334405 "));
        group(7, {member(10, "10.1.0.3", 1, 5), member(20, "10.2.0.2")});
        ASSERT_EQ(1, nhg_update(g)) << log_text();
        EXPECT_EQ(1, neighbour_with(" mac 001122334405 "));
    });
}

} // namespace
} // namespace nhg
