// Policy routes: the next hop a policy-route rule resolves to (an ECMP
// container held as a PBR user, a router interface, or the default forward)
// and the users' life on the container.
#include <memory>
#include <set>

#include <kq_sim.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_backend_slots_acl.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "backend/brx/l3/hal_brx_l3_route_async.h"
#include "backend/brx/core/hal_brx_kestd_conf.h"
#include "backend/brx/nexthop/hal_brx_l3_nexthop.h"
#include "backend/brx/acl/hal_brx_flx_acl_res.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "tests/acl/flx_fixture.h"
#include "tests/routes/routes_fixture.h"

namespace slot = hal_brx::slot;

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
                // Route users are kept as keys alone (no value).
                if (value && *static_cast<uint32_t *>(value) == HAL_BRX_ECMP_USER_PBR)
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
    // A policy-route rule on packets entering either SVI: one entry per
    // interface once installed.
    hal_acl_rule &routed_from_svis(flx_container &box, const char *dst)
    {
        hal_acl_rule &r = box.rule();
        r.action_flags = HAL_ACL_ACTION_POLICY_ROUTE;
        r.action.pbr.table_id = policy_;
        r.action.pbr.family = HAL_AF_INET;
        inet_pton(AF_INET, dst, r.action.pbr.prefix.addr);
        std::memset(r.action.pbr.prefix.mask, 0xFF, 4);
        box.ifs(r, true, {svi_key(kBridge, kVlan), svi_key(kBridge, kVlanB)});
        return r;
    }
    // The installed entries of a rule, in region order.
    static std::vector<const kq_flex_acl_rule_t *> entries_of(const hal_acl_rule &r)
    {
        std::vector<const kq_flex_acl_rule_t *> out;
        for (const hal_brx_flx_chain_desc *d : flx_container::rbe(r)->chain_be->desc) {
            const hal_brx_flx_region_desc *rd = d->region_desc;
            for (uint64_t k = 0; k < rd->rule_entries.n && k < rd->rules.n; ++k)
                if (rd->rules.a[k] == &r)
                    out.push_back(&rd->rule_entries.a[k]);
        }
        return out;
    }
    // The route action of each entry: {action type, first field, second field}.
    static std::vector<std::array<uint32_t, 3>> route_actions(const hal_acl_rule &r)
    {
        std::vector<std::array<uint32_t, 3>> out;
        const uint32_t at = flx_container::rbe(r)->pbr.action_index;
        for (const kq_flex_acl_rule_t *e : entries_of(r)) {
            const kq_flex_acl_action_t &a = e->action_list[at];
            out.push_back({a.type, a.fields.raw[0], a.fields.raw[1]});
        }
        return out;
    }
    // The policy route moved to other gateways (another ECMP container).
    hal_route &moved(hal_route &old, const char *gw_a, const char *gw_b)
    {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, old.dst.addr, text, sizeof text);
        hal_route &r = route(text, old.dst.prefixlen, policy_);
        via_svi(r, gw_a);
        via_svi(r, gw_b, 0, kVlanB);
        EXPECT_EQ(1, update(r, old));
        kestd_pbr_route_clear();
        kestd_pbr_route_add(&r);
        return r;
    }
    uint8_t install(flx_container &box)
    {
        return hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, box.classified(), nullptr);
    }
    // The switch up with both SVIs, the policy route 20.1.0.0/24 over two
    // paths, and the policy-routing container iprule installed with a rule
    // routing 20.1.0.9 from either SVI.
    struct policy_setup {
        hal_route *route;
        uint32_t sdk_id;  // the route's ECMP container
        std::unique_ptr<flx_container> iprule;
        hal_acl_rule *rule;
    };
    policy_setup installed_policy_rule()
    {
        four_ports();
        up_two_svis();
        hal_route &a = policy_route("20.1.0.0", false);
        auto box = std::make_unique<flx_container>(handle_, "iprule");
        hal_acl_rule &r = routed_from_svis(*box, "20.1.0.9");
        EXPECT_EQ(1, install(*box)) << hal_acl_get_hal_acl_err_str();
        return {&a, entry(a)->param, std::move(box), &r};
    }
    uint8_t event(flx_container &box, uint32_t flags)
    {
        return hal_brx::backend_slot<slot::acl_event_handler>(handle_)(handle_, box.tables(), flags);
    }
    // Position of the first call of func after from (SIZE_MAX: none).
    static size_t first_call(size_t from, const char *func, const char *key = nullptr, unsigned long long value = 0)
    {
        const std::vector<kq_sim_call_t> all = calls(from);
        for (size_t i = 0; i < all.size(); ++i)
            if (std::strcmp(all[i].func, func) == 0 && (!key || call_arg_num(all[i], key) == value))
                return i;
        return SIZE_MAX;
    }

    uint32_t first_port()
    {
        for (uint32_t hp = 0; hp < hal_brx_port_count_get(handle_); ++hp)
            if (hal_brx_port_get(handle_, hp) && hal_brx_hal2lid(handle_, hp))
                return hp;
        return 0;
    }

    uint8_t describe(hal_acl_rule &r)
    {
        return hal_brx_flx_acl_rule_desc_set(handle_, &r, flx_container::rbe(r)->desc[0]);
    }

    // The ECMP containers the chip's rules route to (UC_ROUTE actions of
    // route type 0), each once.
    static std::set<uint32_t> chip_routed_ecmps()
    {
        std::set<uint32_t> out;
        for (uint64_t id : kq_sim_object_ids("acl_rule")) {
            const auto rule = kq_sim_object_record<kq_sim_acl_rule_t>("acl_rule", id);
            for (uint32_t a = 0; a < rule.action_count && a < KQ_SIM_ACL_RULE_ACTIONS_MAX; ++a)
                if (rule.actions[a].type == 30 && rule.actions[a].fields.raw[0] == 0)
                    out.insert(rule.actions[a].fields.raw[1]);
        }
        return out;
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

TEST_F(pbr, RouteEventsRewriteEveryEntryOfTheRulesWhoseRouteMoved)
{
    isolated([&] {
        const policy_setup set = installed_policy_rule();
        ASSERT_FALSE(HasFailure());
        flx_container &iprule = *set.iprule;
        hal_route &a = *set.route;
        const uint32_t sdk_a = set.sdk_id;
        hal_acl_rule &r = *set.rule;
        ASSERT_EQ(2u, entries_of(r).size()) << "one entry per input interface";
        using actions = std::vector<std::array<uint32_t, 3>>;
        EXPECT_EQ((actions{{30, 0, sdk_a}, {30, 0, sdk_a}}), route_actions(r));

        // Nothing moved: nothing is written.
        size_t from = kq_sim_call_count();
        EXPECT_EQ(1, event(iprule, 0x2));
        EXPECT_EQ(SIZE_MAX, first_call(from, "kq_api_acl_flex_rules_set"));

        // From one multipath route to another: both entries name the new
        // container, and the old one (whose last user the rule was) goes only
        // after the region names the new one.
        hal_route &b = moved(a, "10.1.0.6", "10.2.0.6");
        const uint32_t sdk_b = entry(b)->param;
        ASSERT_NE(sdk_a, sdk_b);
        ASSERT_NE(nullptr, container(sdk_a)) << "the rule still holds it";
        from = kq_sim_call_count();
        EXPECT_EQ(1, event(iprule, 0x2)) << hal_acl_get_hal_acl_err_str();
        EXPECT_EQ((actions{{30, 0, sdk_b}, {30, 0, sdk_b}}), route_actions(r));
        const size_t written = first_call(from, "kq_api_acl_flex_rules_set");
        const size_t destroyed = first_call(from, "kq_api_router_ecmp_set", "ecmp", sdk_a);
        ASSERT_NE(SIZE_MAX, written);
        ASSERT_NE(SIZE_MAX, destroyed);
        EXPECT_LT(written, destroyed);
        EXPECT_EQ(nullptr, container(sdk_a));

        // The ordinary container's rules follow no route: only the sessions
        // do (its collector is not routed yet, so nothing is edited).
        flx_container plain(handle_);
        hal_acl_rule &p = routed_from_svis(plain, "20.1.0.9");
        hal_acl_rule &mirror = plain.rule();
        mirror.action_flags = HAL_ACL_ACTION_ERSPAN;
        mirror.match_flags |= HAL_ACL_MATCH_DST_IP;
        inet_pton(AF_INET, "20.1.0.1", mirror.dst_ip);
        std::memset(mirror.dst_mask, 0xFF, 4);
        inet_pton(AF_INET, "30.0.0.1", mirror.action.erspan.dst_ip.addr);
        inet_pton(AF_INET, "11.0.0.1", mirror.action.erspan.src_ip.addr);
        mirror.action.erspan.ttl = 64;
        ASSERT_EQ(1, install(plain)) << hal_acl_get_hal_acl_err_str();
        hal_route &c = moved(b, "10.1.0.7", "10.2.0.7");
        const uint32_t sdk_c = entry(c)->param;
        from = kq_sim_call_count();
        EXPECT_EQ(1, event(plain, 0x2));
        EXPECT_EQ(SIZE_MAX, first_call(from, "kq_api_acl_flex_rules_set"));
        EXPECT_EQ(SIZE_MAX, first_call(from, "kq_api_span_session_set"));
        EXPECT_EQ((actions{{30, 0, sdk_b}, {30, 0, sdk_b}}), route_actions(p));

        // The collector routed, the chip refusing the session edit: the policy
        // container's event fails, though its rewrite still ran.
        hal_nh_path path{};
        path.ifkey.type = HAL_IF_TYPE_PORT;
        path.ifkey.id = first_port();
        path.mac[5] = 0x42;
        kestd_acl_route_add(0x1e000000, 8, &path);
        kq_sim_fault_set("kq_api_span_session_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_EQ(0, event(iprule, 0x2));
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ((actions{{30, 0, sdk_c}, {30, 0, sdk_c}}), route_actions(r)) << "rewritten all the same";

        // The next hop gone: the default forward, and the rule's user of the
        // old container is given back.
        ASSERT_EQ(1, remove(c));
        kestd_pbr_route_clear();
        hal_brx_ecmp *held = container(sdk_c);
        const uint32_t users = held ? static_cast<uint32_t>(hash_table_count(held->ecmp_users_ht)) : 0;
        EXPECT_EQ(1, event(iprule, 0x2)) << hal_acl_get_hal_acl_err_str();
        EXPECT_EQ((actions{{0, 3, 0}, {0, 3, 0}}), route_actions(r));
        held = container(sdk_c);
        EXPECT_EQ(users - 1, held ? static_cast<uint32_t>(hash_table_count(held->ecmp_users_ht)) : 0);
        EXPECT_FALSE(flx_container::rbe(r)->pbr.flags & HAL_BRX_PBR_NH_VALID);
    });
}

// A route event that moves the policy route from two paths onto a local
// router interface: every entry routes to the interface, and the container
// the rule held goes once the region names the interface.
TEST_F(pbr, RouteMovedOntoALocalRouterInterface)
{
    isolated([&] {
        const policy_setup set = installed_policy_rule();
        ASSERT_FALSE(HasFailure());
        flx_container &iprule = *set.iprule;
        hal_route &a = *set.route;
        const uint32_t sdk_a = set.sdk_id;
        hal_acl_rule &r = *set.rule;
        using actions = std::vector<std::array<uint32_t, 3>>;
        ASSERT_EQ((actions{{30, 0, sdk_a}, {30, 0, sdk_a}}), route_actions(r));

        hal_route &local = route("20.1.0.0", 24, policy_, HAL_ROUTE_FLAG_CONNECTED);
        via_svi(local);
        ASSERT_EQ(1, update(local, a));
        kestd_pbr_route_clear();
        kestd_pbr_route_add(&local);
        hal_brx_route_cache_entry *e = entry(local);
        ASSERT_NE(nullptr, e);
        ASSERT_EQ(1u, e->type) << "a local route";
        const uint32_t rif = e->param & 0xFFFF;

        const size_t from = kq_sim_call_count();
        EXPECT_EQ(1, event(iprule, 0x2)) << hal_acl_get_hal_acl_err_str();
        const std::vector<std::array<uint32_t, 3>> got = route_actions(r);
        ASSERT_EQ(2u, got.size());
        for (const auto &action : got) {
            EXPECT_EQ(30u, action[0]);
            EXPECT_EQ(1u, action[1]) << "a router interface";
            EXPECT_EQ(rif, action[2] & 0xFFFF);
        }
        EXPECT_EQ(1u, flx_container::rbe(r)->pbr.route_type);
        const size_t written = first_call(from, "kq_api_acl_flex_rules_set");
        const size_t destroyed = first_call(from, "kq_api_router_ecmp_set", "ecmp", sdk_a);
        ASSERT_NE(SIZE_MAX, written);
        ASSERT_NE(SIZE_MAX, destroyed);
        EXPECT_LT(written, destroyed);
        EXPECT_EQ(nullptr, container(sdk_a)) << "the rule was the container's last user";
    });
}

// The chip refusing the region write of a route event: the entries in the
// chip still route to the old container, so it stays (in the chip and as the
// rule's user) until an event writes the region; then it goes.
TEST_F(pbr, ARefusedRegionWriteKeepsTheOldContainerUntilARetryWritesTheRegion)
{
    isolated([&] {
        const policy_setup set = installed_policy_rule();
        ASSERT_FALSE(HasFailure());
        flx_container &iprule = *set.iprule;
        hal_route &a = *set.route;
        const uint32_t sdk_a = set.sdk_id;
        ASSERT_EQ((std::set<uint32_t>{sdk_a}), chip_routed_ecmps());

        hal_route &b = moved(a, "10.1.0.6", "10.2.0.6");
        const uint32_t sdk_b = entry(b)->param;
        ASSERT_NE(sdk_a, sdk_b);
        kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_EQ(0, event(iprule, 0x2));
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ((std::set<uint32_t>{sdk_a}), chip_routed_ecmps()) << "the chip was not written";
        EXPECT_TRUE(kq_sim_object_exists("ecmp", sdk_a)) << "the chip still routes to it";
        EXPECT_NE(nullptr, container(sdk_a));

        // The retry: nothing resolves differently, yet the region is written,
        // and only then does the old container go.
        const size_t from = kq_sim_call_count();
        EXPECT_EQ(1, event(iprule, 0x2)) << hal_acl_get_hal_acl_err_str();
        EXPECT_EQ((std::set<uint32_t>{sdk_b}), chip_routed_ecmps());
        const size_t written = first_call(from, "kq_api_acl_flex_rules_set");
        const size_t destroyed = first_call(from, "kq_api_router_ecmp_set", "ecmp", sdk_a);
        ASSERT_NE(SIZE_MAX, written);
        ASSERT_NE(SIZE_MAX, destroyed) << "the old container goes with the retry";
        EXPECT_LT(written, destroyed);
        EXPECT_EQ(nullptr, container(sdk_a));
        EXPECT_FALSE(kq_sim_object_exists("ecmp", sdk_a));

        // Nothing is left to write or to give back.
        const size_t after = kq_sim_call_count();
        EXPECT_EQ(1, event(iprule, 0x2));
        EXPECT_EQ(SIZE_MAX, first_call(after, "kq_api_acl_flex_rules_set"));
        EXPECT_EQ(SIZE_MAX, first_call(after, "kq_api_router_ecmp_set"));
    });
}

// A route that moves away while the region write is refused and back before
// the retry: the rule holds its first container again, and the retry gives
// back only the one it held in between.
TEST_F(pbr, ARouteMovedAwayAndBackBeforeTheRetryKeepsItsContainer)
{
    isolated([&] {
        const policy_setup set = installed_policy_rule();
        ASSERT_FALSE(HasFailure());
        flx_container &iprule = *set.iprule;
        hal_route &a = *set.route;
        const uint32_t sdk_a = set.sdk_id;
        hal_acl_rule &r = *set.rule;

        // Another route keeps the first gateways' container alive.
        hal_route &other = route("20.2.0.0", 24, policy_);
        via_svi(other, "10.1.0.5");
        via_svi(other, "10.2.0.5", 0, kVlanB);
        ASSERT_EQ(1, add(other));
        ASSERT_EQ(sdk_a, entry(other)->param);
        hal_brx_ecmp *first = container(sdk_a);
        ASSERT_NE(nullptr, first);
        const size_t users = hash_table_count(first->ecmp_users_ht);

        hal_route &b = moved(a, "10.1.0.6", "10.2.0.6");
        const uint32_t sdk_b = entry(b)->param;
        kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_EQ(0, event(iprule, 0x2));
        moved(b, "10.1.0.5", "10.2.0.5");
        EXPECT_EQ(0, event(iprule, 0x2));
        kq_sim_fault_clear(nullptr);
        using actions = std::vector<std::array<uint32_t, 3>>;
        EXPECT_EQ((actions{{30, 0, sdk_a}, {30, 0, sdk_a}}), route_actions(r));

        EXPECT_EQ(1, event(iprule, 0x2)) << hal_acl_get_hal_acl_err_str();
        EXPECT_EQ((std::set<uint32_t>{sdk_a}), chip_routed_ecmps());
        ASSERT_EQ(first, container(sdk_a));
        EXPECT_EQ(users, hash_table_count(first->ecmp_users_ht)) << "the rule is still its user";
        EXPECT_EQ(nullptr, container(sdk_b));
    });
}

// The container torn down while a refused region write still holds the old
// container: that user goes with the rule's own.
TEST_F(pbr, ACleanupAfterARefusedWriteGivesBackTheHeldContainer)
{
    isolated([&] {
        const policy_setup set = installed_policy_rule();
        ASSERT_FALSE(HasFailure());
        flx_container &iprule = *set.iprule;
        hal_route &a = *set.route;
        const uint32_t sdk_a = set.sdk_id;
        const uint32_t rules = kq_sim_object_count("acl_rule") - 2;  // the rule's two entries
        hal_route &b = moved(a, "10.1.0.6", "10.2.0.6");
        hal_brx_ecmp *now = container(entry(b)->param);
        ASSERT_NE(nullptr, now);
        kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_EQ(0, event(iprule, 0x2));
        kq_sim_fault_clear(nullptr);
        ASSERT_NE(nullptr, container(sdk_a));

        EXPECT_EQ(1, hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, iprule.tables()));
        EXPECT_EQ(nullptr, container(sdk_a));
        EXPECT_FALSE(kq_sim_object_exists("ecmp", sdk_a));
        EXPECT_EQ(1, hash_table_count(now->ecmp_users_ht)) << "only the route";
        EXPECT_EQ(rules, kq_sim_object_count("acl_rule"));
    });
}

// An atomic install of the policy-routing container that keeps a rule as it
// was: the new container's rule is a user of its own, so the old container's
// cleanup leaves the ECMP container held, and a later move of the route
// destroys it only once the new container's entries name the new one.
TEST_F(pbr, AnUnchangedRuleOfAReinstalledContainerHoldsItsOwnUser)
{
    isolated([&] {
        const policy_setup set = installed_policy_rule();
        ASSERT_FALSE(HasFailure());
        const uint32_t sdk_a = set.sdk_id;
        hal_brx_ecmp *held = container(sdk_a);
        ASSERT_NE(nullptr, held);
        ASSERT_EQ(2, hash_table_count(held->ecmp_users_ht)) << "the route and the rule";

        auto next = std::make_unique<flx_container>(handle_, "iprule");
        hal_acl_rule &r = routed_from_svis(*next, "20.1.0.9");
        ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, next->classified(),
                                                                        set.iprule->tables()))
            << hal_acl_get_hal_acl_err_str();
        EXPECT_EQ(3, hash_table_count(held->ecmp_users_ht)) << "each container's rule";
        ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_cleanup>(handle_)(handle_, set.iprule->tables()));
        ASSERT_EQ(held, container(sdk_a));
        EXPECT_EQ(2, hash_table_count(held->ecmp_users_ht)) << "the new container's rule is still a user";
        EXPECT_EQ((std::set<uint32_t>{sdk_a}), chip_routed_ecmps());

        // The route moves: its container stays for the entries that name it.
        hal_route &b = moved(*set.route, "10.1.0.6", "10.2.0.6");
        const uint32_t sdk_b = entry(b)->param;
        ASSERT_NE(sdk_a, sdk_b);
        EXPECT_TRUE(kq_sim_object_exists("ecmp", sdk_a)) << "the chip still routes to it";
        EXPECT_EQ(held, container(sdk_a));
        EXPECT_EQ(1, event(*next, 0x2)) << hal_acl_get_hal_acl_err_str();
        using actions = std::vector<std::array<uint32_t, 3>>;
        EXPECT_EQ((actions{{30, 0, sdk_b}, {30, 0, sdk_b}}), route_actions(r));
        EXPECT_EQ((std::set<uint32_t>{sdk_b}), chip_routed_ecmps());
        EXPECT_EQ(nullptr, container(sdk_a));
        EXPECT_FALSE(kq_sim_object_exists("ecmp", sdk_a));

        // The new container goes too: nothing but the route holds the new one.
        next.reset();
        hal_brx_ecmp *now = container(sdk_b);
        ASSERT_NE(nullptr, now);
        EXPECT_EQ(1, hash_table_count(now->ecmp_users_ht)) << "only the route";
    });
}

// An incremental install over a policy-routing container whose region write
// was refused: the rule is not taken over (the region in the chip still
// routes to the old container), its chain is built anew, and the old
// container goes with the old records once nothing in the chip names it.
TEST_F(pbr, AnIncrementalInstallDoesNotTakeOverARuleWaitingForItsRegionWrite)
{
    isolated([&] {
        const policy_setup set = installed_policy_rule();
        ASSERT_FALSE(HasFailure());
        const uint32_t sdk_a = set.sdk_id;
        hal_route &b = moved(*set.route, "10.1.0.6", "10.2.0.6");
        const uint32_t sdk_b = entry(b)->param;
        kq_sim_fault_set("kq_api_acl_flex_rules_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_EQ(0, event(*set.iprule, 0x2));
        kq_sim_fault_clear(nullptr);

        ASSERT_EQ(0, kestd_zof_write("/config/brx_inc_na_mode", "1", nullptr));
        kestd_acl_non_atomic_set(1);
        flx_container next(handle_, "iprule");
        routed_from_svis(next, "20.1.0.9");
        const size_t from = kq_sim_call_count();
        ASSERT_EQ(1, hal_brx::backend_slot<slot::acl_install>(handle_)(handle_, next.classified(), set.iprule->tables()))
            << hal_acl_get_hal_acl_err_str();
        EXPECT_NE(SIZE_MAX, first_call(from, "kq_api_acl_region_set", "cmd", KQ_ACCESS_CMD_CREATE))
            << "the chain is built anew";
        EXPECT_EQ((std::set<uint32_t>{sdk_b}), chip_routed_ecmps());
        EXPECT_EQ(nullptr, container(sdk_a));
        EXPECT_FALSE(kq_sim_object_exists("ecmp", sdk_a));
        kestd_acl_non_atomic_set(0);
    });
}

} // namespace
} // namespace acl
