// Policy routes: the next hop a policy-route rule resolves to (an ECMP
// container held as a PBR user, a router interface, or the default forward)
// and the users' life on the container.
#include "backend/brx/hal_brx_ecmp.h"
#include "backend/brx/hal_brx_kestd_conf.h"
#include "backend/brx/hal_brx_l3_nexthop.h"
#include "tests/acl/flx_fixture.h"
#include "tests/routes/routes_fixture.h"

namespace acl {
namespace {

using namespace testsupport;

class pbr : public routes::routes_switch {
protected:
    static constexpr uint32_t kVlanB = 11;

    void up_two_svis()
    {
        up_with_svi();
        ASSERT_EQ(1, svi_add(kBridge, kVlanB));
        policy_ = 1001 + data()->vrf_capacity;
    }
    // A policy route of the policy table: two paths (ECMP) or connected.
    hal_route &policy_route(const char *prefix, bool connected)
    {
        hal_route &r = route(prefix, 24, policy_, connected ? HAL_ROUTE_FLAG_CONNECTED : 0);
        if (connected) {
            via_svi(r);
        } else {
            via_svi(r, "10.1.0.5");
            via_svi(r, "10.2.0.5", 0, kVlanB);
        }
        EXPECT_EQ(1, add(r));
        kestd_pbr_route_add(&r);
        return r;
    }
    // A filter rule routing packets to dst in the policy table.
    hal_acl_rule &pbr_rule(flx_container &box, const char *dst, uint16_t dport = 0)
    {
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_POLICY_ROUTE;
        r.action.pbr.table_id = policy_;
        r.action.pbr.family = HAL_AF_INET;
        inet_pton(AF_INET, dst, r.action.pbr.prefix.addr);
        std::memset(r.action.pbr.prefix.mask, 0xFF, 4);
        if (dport) {
            r.match_flags |= HAL_ACL_MATCH_IP_HDR | HAL_ACL_MATCH_PROTO | HAL_ACL_MATCH_DPORT;
            r.protocol = 6;
            r.dport_min = r.dport_max = dport;
        }
        box.classify(r);
        flx_container::region(flx_container::rbe(r)->chain_be, 0, 4);
        return r;
    }
    // The actions the rule's last entry got.
    static const kq_flex_acl_rule_t &written(hal_acl_rule &r)
    {
        hal_brx_flx_region_desc *rd = flx_container::rbe(r)->chain_be->desc[0]->region_desc;
        return rd->rule_entries.a[rd->rule_entries.n - 1];
    }
    hal_brx_ecmp *container(uint32_t sdk_id)
    {
        hal_brx_ecmp_id id{};
        id.sdk_id = sdk_id;
        return hal_brx_ecmp_find_by_sdk_id(handle_, id);
    }
    // A PBR user key stored on the container.
    static const void *pbr_user_key(hal_brx_ecmp *ecmp)
    {
        const void *found = nullptr;
        hash_table_foreach(
            ecmp->ecmp_users_ht,
            [](void *value, void *arg) {
                if (*static_cast<uint32_t *>(value) == HAL_BRX_ECMP_USER_PBR)
                    *static_cast<const void **>(arg) = value;
                return HASH_TABLE_WALK_CONTINUE;
            },
            &found);
        return found;
    }
    static std::vector<kq_sim_call_t> calls_since(size_t from, const char *func)
    {
        std::vector<kq_sim_call_t> out;
        for (const kq_sim_call_t &c : calls(from))
            if (std::strcmp(c.func, func) == 0)
                out.push_back(c);
        return out;
    }
    uint8_t describe(hal_acl_rule &r)
    {
        return hal_brx_flx_acl_rule_desc_set(handle_, &r, flx_container::rbe(r)->desc[0]);
    }

    uint32_t policy_ = 0;
};

TEST_F(pbr, EcmpRoutesAreHeldAsUsersOfTheirContainer)
{
    isolated([&] {
        up_two_svis();
        hal_route &route = policy_route("20.1.0.0", false);
        hal_brx_route_cache_entry *e = entry(route);
        ASSERT_NE(nullptr, e);
        const uint32_t sdk_id = e->param;
        hal_brx_ecmp *ecmp = container(sdk_id);
        ASSERT_NE(nullptr, ecmp);
        ASSERT_EQ(1, hash_table_count(ecmp->ecmp_users_ht)) << "the route";

        flx_container box(handle_);
        hal_acl_rule &r1 = pbr_rule(box, "20.1.0.9", 80);
        ASSERT_EQ(1, describe(r1)) << hal_brx_acl_errlog_msg;
        const kq_flex_acl_rule_t &w1 = written(r1);
        ASSERT_EQ((std::vector<uint32_t>{30}), action_types(w1));
        EXPECT_EQ(0u, w1.action_list[0].fields.raw[0]);
        EXPECT_EQ(sdk_id, w1.action_list[0].fields.raw[1]);
        hal_brx_flx_rule_be *b1 = flx_container::rbe(r1);
        EXPECT_TRUE(b1->pbr.flags & HAL_BRX_PBR_NH_VALID);
        EXPECT_EQ(0u, b1->pbr.action_index);
        EXPECT_EQ(2, hash_table_count(ecmp->ecmp_users_ht));
        EXPECT_EQ(0, ecmp->flags & HAL_BRX_ECMP_USER_ASYNC);

        // Described again: the same key is the same user.
        EXPECT_EQ(0, hal_brx_flx_pbr_nh_resolve(handle_, &r1, b1)) << "nothing changed";
        EXPECT_EQ(2, hash_table_count(ecmp->ecmp_users_ht));

        // A rule differing in one match field is a user of its own.
        hal_acl_rule &r2 = pbr_rule(box, "20.1.0.9", 81);
        ASSERT_EQ(1, describe(r2));
        EXPECT_EQ(3, hash_table_count(ecmp->ecmp_users_ht));
        const size_t from = kq_sim_call_count();
        hal_brx_flx_rule_desc_resources_release(handle_, &r1, b1->desc[0]);
        EXPECT_EQ(ecmp, container(sdk_id)) << "the container survives the first put";
        EXPECT_EQ(2, hash_table_count(ecmp->ecmp_users_ht));
        EXPECT_EQ(0u, calls_since(from, "kq_api_router_ecmp_set").size());
        EXPECT_NE(nullptr, std::strstr(hal_brx_pbr_ecmp_user_to_string(pbr_user_key(ecmp)), "route: table "));

        // A put whose container is gone finds nothing and asks the core nothing.
        hal_brx_pbr_info stale = flx_container::rbe(r2)->pbr;
        stale.ecmp_id = sdk_id + 1000;
        EXPECT_EQ(0, hal_brx_pbr_ecmp_put(handle_, &stale));
        EXPECT_EQ(0u, calls_since(from, "kq_api_router_ecmp_set").size());
    });
}

TEST_F(pbr, LocalRoutesAndMissingRoutes)
{
    isolated([&] {
        up_two_svis();
        hal_route &local = policy_route("30.1.0.0", true);
        hal_brx_route_cache_entry *e = entry(local);
        ASSERT_NE(nullptr, e);
        ASSERT_EQ(1u, e->type) << "a local route";

        flx_container box(handle_);
        hal_acl_rule &to_rif = pbr_rule(box, "30.1.0.7");
        ASSERT_EQ(1, describe(to_rif));
        const kq_flex_acl_rule_t &w = written(to_rif);
        ASSERT_EQ((std::vector<uint32_t>{30}), action_types(w));
        EXPECT_EQ(1u, w.action_list[0].fields.raw[0]);
        EXPECT_EQ(e->param, w.action_list[0].fields.raw[1] & 0xFFFF);

        hal_acl_rule &nowhere = pbr_rule(box, "99.1.0.7");
        ASSERT_EQ(1, describe(nowhere));
        const kq_flex_acl_rule_t &d = written(nowhere);
        ASSERT_EQ((std::vector<uint32_t>{0}), action_types(d));
        EXPECT_EQ(3u, d.action_list[0].fields.raw[0]) << "the default forward";
        EXPECT_TRUE(flx_container::rbe(nowhere)->pbr.flags & HAL_BRX_PBR_NO_ROUTE);
        EXPECT_FALSE(flx_container::rbe(nowhere)->pbr.flags & HAL_BRX_PBR_NH_VALID);
        EXPECT_TRUE(logged("PBR: no route info"));
    });
}

TEST_F(pbr, UsersInAsynchronousModeMarkTheirContainer)
{
    file(HAL_BRX_KESTD_CONF, "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n");
    isolated([&] {
        up_two_svis();
        ASSERT_TRUE(hal_brx_l3_async_rt_mode_enabled());
        hal_route &route = policy_route("20.1.0.0", false);
        hal_brx_ecmp *ecmp = container(entry(route)->param);
        ASSERT_NE(nullptr, ecmp);
        ecmp->flags &= ~HAL_BRX_ECMP_USER_ASYNC;
        flx_container box(handle_);
        hal_acl_rule &r = pbr_rule(box, "20.1.0.9");
        ASSERT_EQ(1, describe(r));
        EXPECT_TRUE(ecmp->flags & HAL_BRX_ECMP_USER_ASYNC);
    });
}

} // namespace
} // namespace acl
