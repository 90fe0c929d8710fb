// The ECMP records as the next-hop module's tables print them, the users
// through their type's print operation, and the next-hop-group printers.
#include <cstring>

#include "backend/brx/acl/hal_brx_flx_acl_res.h"
#include "backend/brx/l3/hal_brx_mpls.h"
#include "backend/brx/show/hal_brx_ecmp_print.h"
#include "l3dump_fixture.h"

namespace l3dump {
namespace {

using ecmp_print = l3dump_switch;

// A multipath route's container: detail 0 counts its users, detail 1 (the
// next-hop set's table) prints each through its type's operation.
TEST_F(ecmp_print, a_routes_container_in_both_tables)
{
    isolated([&] {
        up_with_svi();
        hal_route &r = route("10.9.0.0", 16);
        // Two next hops through the SVI give the container its nexthop[0] and nexthop[1], while
        // the route itself is one user.
        via_svi(r, "10.3.0.1");
        via_svi(r, "10.3.0.2");
        ASSERT_EQ(1, add(r));
        const std::string ids = kestd::zof_read("/run/hal/tables/Backend_ECMP_SDK_ID_Table");
        // The sdk-id expected here is taken from the param of the route's own entry, which ties
        // the printed container to this route. The users line is a bare count, "ecmp-route-users
        // 1", with no user below it.
        EXPECT_TRUE(in_order(ids, {" ecmp -", "   sdk-id " + std::to_string(entry(r)->param), "   ecmp-data -",
                                   "     nexthops 2 (pruned: 0)", "     nexthop[0] -", "     nexthop[1] -",
                                   "   ecmp-route-users 1"}))
            << ids;
        const std::string sets = kestd::zof_read("/run/hal/tables/Backend_ECMP_Nexthops_Table");
        // Here the container is nested under its next-hop set, so its lines move two columns to
        // the right, and the user count is in brackets because the users follow. The one user
        // prints as the route's prefix and virtual router.
        EXPECT_TRUE(in_order(sets, {" ecmp-set -", "   sweep-counter 1", "   nexthop-key [2] -", "   ecmp -",
                                    "     ecmp-route-users [1] -", "       ecmp-route-user -",
                                    "         ip-prefix 10.9.0.0/16", "         vrid 0"}))
            << sets;
    });
}

// An adaptive container names its adaptive-routing type; pruned interfaces
// sit three columns in; a NULL total changes nothing in the text.
TEST_F(ecmp_print, adaptive_container_with_pruned_interfaces)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_ecmp e{};
        // The order is HAL id, SDK id, clone id, as the expected text shows: hal-id 77, sdk-id 12,
        // clone-id 0.
        e.ecmp_id = {77, 12, 0};
        e.flags = HAL_BRX_ECMP_ADAPTIVE;
        e.ar_ecmp_type = 1;
        e.pruned_intf_ht = hash_table_alloc(0);
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = 3;
        ASSERT_EQ(hash_table_add(e.pruned_intf_ht, &key, sizeof key, &key), 1);
        char key_text[256] = {};
        // The expected line is made with the same formatter as the key, so this test fixes the
        // line's place and indent and leaves the wording of an interface key open.
        hal_if_key_to_str(&key, key_text);
        uint64_t total = 0;
        const std::string text = print_of([&](FILE *o) { hal_brx_ecmp_print(&e, 0, o, 0, &total); });
        EXPECT_TRUE(in_order(text, {" ecmp -", "   sdk-id 12", "   clone-id 0", "   hal-id 77", "   ecmp-adaptive yes",
                                    "   ar-ecmp-type Stateless", "   pruned-interface-list [1] -",
                                    std::string("      ") + key_text, "   ecmp-user-async no", "   ecmp-data -",
                                    "     nexthops 0 (pruned: 0)"}))
            << text;
        // Starting from 0, the total comes to the container, its one pruned interface key and its
        // data section. The hash table's own memory is not counted.
        EXPECT_EQ(total, sizeof e + sizeof(hal_if_key) + sizeof(hal_brx_ecmp_data));
        EXPECT_EQ(print_of([&](FILE *o) { hal_brx_ecmp_print(&e, 0, o, 0, nullptr); }), text);
        e.ar_ecmp_type = 0;
        EXPECT_TRUE(in_order(print_of([&](FILE *o) { hal_brx_ecmp_print(&e, 0, o, 0, nullptr); }),
                             {"   ar-ecmp-type Stateful"}));
        // The type line depends on the adaptive flag and not on the value: ar_ecmp_type 0 still
        // printed "Stateful" a moment ago, and without the flag the line is gone.
        e.flags = 0;
        const std::string plain = print_of([&](FILE *o) { hal_brx_ecmp_print(&e, 0, o, 0, nullptr); });
        EXPECT_EQ(count_of(plain, "ar-ecmp-type"), 0u);
        EXPECT_EQ(count_of(plain, "ecmp-clone-set"), 0u);
        hash_table_free(e.pruned_intf_ht);
    });
}

// Each user type prints its own key; a type without operations is passed over.
TEST_F(ecmp_print, users_print_through_their_type)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // The second field is the address family as Linux numbers it: 2 prints as ipv4 here and 10
        // as ipv6 in the next record.
        hal_brx_l2_nhg_ecmp_user l2{HAL_BRX_ECMP_USER_L2_NHG, 2, {}, 5};
        hal_brx_l3_nhg_ecmp_user l3{HAL_BRX_ECMP_USER_L3_NHG, 10, 6};
        // The table value 0x1ff is 511, but the expected text shows 255, so just its low eight
        // bits are printed.
        hal_brx_mpls_ecmp_user mpls{HAL_BRX_ECMP_USER_MPLS, 0x1ff, 100};
        // A policy-route user keeps the rule's match and action bytes; the
        // route sits 8 bytes into the action.
        hal_brx_pbr_ecmp_user pbr{};
        pbr.user_type = HAL_BRX_ECMP_USER_PBR;
        pbr.rule_number = 42;
        const uint64_t matches = 0x5, actions = 0x10;
        std::memcpy(pbr.match, &matches, sizeof matches);
        std::memcpy(pbr.action, &actions, sizeof actions);
        hal_acl_pbr route{7, HAL_AF_INET, {}};
        ASSERT_EQ(1, inet_pton(AF_INET, "10.1.0.0", route.prefix.addr));
        std::memcpy(pbr.action + 8, &route, sizeof route);
        hal_brx_ecmp e{};
        e.ecmp_users_ht = hash_table_alloc(0);
        // The records are of unrelated types, so they go in as void pointers, and the type value
        // at the front of each tells them apart. The pointer itself is the hash key, which makes
        // four records four entries.
        for (void *u : {static_cast<void *>(&l2), static_cast<void *>(&l3), static_cast<void *>(&mpls),
                        static_cast<void *>(&pbr)})
            ASSERT_EQ(hash_table_add(e.ecmp_users_ht, &u, sizeof u, u), 1);
        uint64_t total = 0;
        const std::string text = print_of([&](FILE *o) { hal_brx_ecmp_print(&e, 1, o, 0, &total); });
        EXPECT_TRUE(in_order(text, {"   ecmp-route-users [4] -", "     ecmp-l2-nhg-user -", "       family ipv4",
                                    "       l2-nexthop-group-id 5", "     ecmp-l3-nhg-user -", "       family ipv6",
                                    "       l3-nexthop-group-id 6", "     ecmp-mpls-user -", "       label 100",
                                    "       ilm table 255", "     ecmp-pbr-user -", "       route table 7 10.1.0.0",
                                    "       rule rule 42 match 0x5 action 0x10"}))
            << text;
        // With detail 1 the total also takes in each user record at the size of its own type.
        EXPECT_EQ(total, sizeof e + sizeof(hal_brx_ecmp_data) + sizeof l2 + sizeof l3 + sizeof mpls + sizeof pbr);
        hash_table_free(e.ecmp_users_ht);
    });
}

// The records are filled in by hand, so no switch is brought up. The layer-2 id prints in hex, and
// without detail the container is left out even though one is passed in.
TEST(ecmp_group_print, layer2_group_without_detail_prints_header_and_members_only)
{
    uint32_t members[2] = {7, 8};
    hal_l2_nhg g{};
    g.id = 0x20;
    g.has_members = 1;
    g.num_members = 2;
    g.members = members;
    hal_brx_ecmp e{};
    e.ecmp_id = {1, 3, 0};
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_l2_nexthop_group_ecmp_entry_print(&g, &e, 0, o, 0); }),
              " l2-nexthop-group-ecmp-entry[0x20] -\n   l2-nexthop-group-members[2] -\n");
    const std::string detail = print_of([&](FILE *o) { hal_brx_l2_nexthop_group_ecmp_entry_print(&g, &e, 1, o, 0); });
    EXPECT_TRUE(in_order(detail, {"     l2-nexthop-group-member 7", "     l2-nexthop-group-member 8", "   ecmp -",
                                  "     sdk-id 3"}))
        << detail;
    hal_l3_nhg g3{};
    g3.id = 9;
    const std::string l3 = print_of([&](FILE *o) { hal_brx_l3_nexthop_group_ecmp_entry_print(&g3, &e, 0, o, 0); });
    // Unlike the layer-2 group, a layer-3 group prints its container even at detail 0.
    EXPECT_TRUE(in_order(l3, {" l3-nexthop-group-ecmp-entry[9] -", "   ecmp -", "     sdk-id 3"})) << l3;

    hal_brx_l3_nhg_backend_info info{};
    info.ecmp_id = {5, 3, 0};
    info.l3_nhg_user_ht = hash_table_alloc(0);
    hal_brx_l3_nhg_route_user u{};
    u.cache_key.vrid = 1;
    u.cache_key.prefix = v4_prefix("10.2.0.0", 16);
    ASSERT_EQ(hash_table_add(info.l3_nhg_user_ht, &u, sizeof u, &u), 1);
    // The whole text is compared, so the order of lines counts: users first, as vrid|prefix, then
    // the SDK, clone and HAL ids, although the record is filled with the HAL id first.
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_l3_nexthop_group_entry_print(&info, 1, o, 0); }),
              " l3-nexthop-group-backend-entry -\n   l3-nexthop-group-users[1] -\n     route-user 1|10.2.0.0/16\n"
              "   ecmp-sdk-id 3\n   ecmp-clone-id 0\n   ecmp-hal-id 5\n");
    hash_table_free(info.l3_nhg_user_ht);
}

} // namespace
} // namespace l3dump
