// The memo of next-hop conversions: a route download that repeats its
// next-hop sets reuses their conversion until a configuration call, and the
// switch does exactly what it does when every route is converted afresh.  The
// memo stands aside while the conversion's debug lines are written (as the
// suites write them), so a run with those lines on is the run without it:
// each case runs both ways, in a process of its own, and the two transcripts
// (every SDK call after bring-up, and where each route ended) must be the
// same.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <hal_qos.h>

#include "backend/brx/datapath/hal_brx_datapath_hash.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "backend/brx/nexthop/hal_brx_l3_nexthop.h"
#include "backend/brx/core/hal_brx_log.h"
#include "tests/routes/routes_fixture.h"

namespace slot = hal_brx::slot;

namespace routes {
namespace {

class conversion_memo : public routes_switch {
protected:
    static constexpr uint32_t kVlanB = 11;

    struct change_case {
        const char *name;
        // Runs between the first routes and the second; r is the first
        // two-path route.
        std::function<void(conversion_memo &, hal_route &r)> change;
    };

    hal_route &multipath(const char *prefix, const char *gw_a, const char *gw_b)
    {
        hal_route &r = route(prefix, 24);
        via_svi(r, gw_a);
        via_svi(r, gw_b, 0, kVlanB);
        return r;
    }
    // The same route again (a new record, as the daemon's update passes).
    hal_route &copy_of(const hal_route &r)
    {
        hal_route &c = routes_.emplace_back(r);
        auto &paths = paths_.emplace_back(r.next_hops, r.next_hops + r.num_next_hops);
        c.next_hops = paths.data();
        return c;
    }
    hal_route &neighbour(const char *ip, uint32_t vlan)
    {
        hal_route &n = route(ip, 32, 0, HAL_ROUTE_FLAG_HOST);
        via_svi(n, ip, 0, vlan);
        static constexpr uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x01, 0x01};
        std::memcpy(n.next_hops[0].mac, mac, sizeof mac);
        return n;
    }

    // One run of the download around the change; the transcript goes to out.
    void download(const change_case &c, bool lines_on, std::FILE *out)
    {
        up_with_svi();
        ASSERT_EQ(1, svi_add(kBridge, kVlanB));
        // The suites write every debug line; the memo works only without them.
        _min_log_level = lines_on ? KESTD_LVL_dbg : KESTD_LVL_info;
        const size_t from = kq_sim_call_count();
        hal_route &a = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        hal_route &b = multipath("20.2.0.0", "10.1.0.5", "10.2.0.5");
        hal_route &one = route("20.3.0.0", 24);
        via_svi(one, "10.1.0.6");
        for (hal_route *r : {&a, &b, &one})
            EXPECT_EQ(1, add(*r));
        // Unchanged updates, then one that moves a route to another set.
        hal_route &a1 = copy_of(a);
        EXPECT_EQ(1, update(a1, a));
        hal_route &one1 = copy_of(one);
        EXPECT_EQ(1, update(one1, one));
        hal_route &b1 = multipath("20.2.0.0", "10.1.0.5", "10.2.0.7");
        EXPECT_EQ(1, update(b1, b));
        second_ = &b1;

        c.change(*this, a1);

        // The same sets again: added, updated unchanged, added once more.
        hal_route &d = multipath("20.4.0.0", "10.1.0.5", "10.2.0.5");
        hal_route &e = route("20.5.0.0", 24);
        via_svi(e, "10.1.0.6");
        hal_route &f = multipath("20.6.0.0", "10.1.0.5", "10.2.0.7");
        uint8_t results[8] = {add(d), add(e), add(f), 0, 0, 0, 0, 0};
        hal_route &d1 = copy_of(d);
        results[3] = update(d1, d);
        hal_route &e1 = copy_of(e);
        results[4] = update(e1, e);
        hal_route *last[] = {&a1, &b1, &one1, &d1, &e1, &f};
        for (const hal_route *r : last) {
            const hal_brx_route_cache_entry *ent = entry(*r);
            std::fprintf(out, "route entry type %d param %u nh %u\n", ent ? ent->type : -1, ent ? ent->param : 0,
                         ent ? ent->nh_count : 0);
        }
        for (size_t i = 0; i < 5; ++i)
            std::fprintf(out, "result %u\n", results[i]);
        for (const kq_sim_call_t &call : calls(from))
            std::fprintf(out, "%s %s %d\n", call.func, call.args ? call.args : "", static_cast<int>(call.status));
        for (hal_route *r : last)
            std::fprintf(out, "remove %u\n", remove(*r));
        std::fflush(out);
    }

    static std::vector<change_case> cases()
    {
        return {
            {"nothing", [](conversion_memo &, hal_route &) {}},
            {"a neighbour learnt and lost",
             [](conversion_memo &t, hal_route &) {
                 hal_route &n = t.neighbour("10.1.0.5", kVlan);
                 EXPECT_EQ(1, t.add(n));
                 EXPECT_EQ(1, t.remove(n));
             }},
            {"an SVI made again (a new RIF)",
             [](conversion_memo &t, hal_route &) {
                 const hal_if_key k = svi_key(kBridge, kVlanB);
                 hal_brx::backend_slot<slot::svi_del>(t.handle_)(t.handle_, &k, kBridge);
                 EXPECT_EQ(1, t.svi_add(kBridge, kVlanB + 1));
                 EXPECT_EQ(1, t.svi_add(kBridge, kVlanB));
             }},
            {"an SVI gone, its RIF deleted with the last route",
             [](conversion_memo &t, hal_route &r) {
                 const hal_if_key k = svi_key(kBridge, kVlanB);
                 hal_brx::backend_slot<slot::svi_del>(t.handle_)(t.handle_, &k, kBridge);
                 t.remove(r);
             }},
            {"an SVI made again once its routes are gone (a new RIF)",
             [](conversion_memo &t, hal_route &r) {
                 EXPECT_EQ(1, t.remove(r));
                 EXPECT_EQ(1, t.remove(*t.second_));
                 const hal_if_key k = svi_key(kBridge, kVlanB);
                 EXPECT_EQ(1, hal_brx::backend_slot<slot::svi_del>(t.handle_)(t.handle_, &k, kBridge));
                 EXPECT_EQ(1, t.svi_add(kBridge, kVlanB + 1));
                 EXPECT_EQ(1, t.svi_add(kBridge, kVlanB));
             }},
            {"an SVI that stops forwarding",
             [](conversion_memo &t, hal_route &) { t.svi_add(kBridge, kVlanB, 0, kMac, 0); }},
            {"an SVI's forwarding flags cleared by its state",
             [](conversion_memo &t, hal_route &) {
                 const hal_if_key k = svi_key(kBridge, kVlanB);
                 EXPECT_EQ(1, hal_brx::backend_slot<slot::l3_intf_state_update>(t.handle_)(t.handle_, &k, 3, 0));
             }},
            {"the second SVI moved to another VRF",
             [](conversion_memo &t, hal_route &) {
                 hal_vrf vrf{};
                 vrf.table_id = 1001;
                 EXPECT_EQ(1, hal_brx::backend_slot<slot::add_vrf>(t.handle_)(t.handle_, &vrf));
                 const hal_if_key k = svi_key(kBridge, kVlanB);
                 EXPECT_EQ(1, hal_brx::backend_slot<slot::set_table_id>(t.handle_)(t.handle_, &k, 1001));
             }},
            {"resilient hashing switched on",
             [](conversion_memo &t, hal_route &) {
                 hal_ecmp_settings s{1, 64, 0};
                 EXPECT_EQ(0u, _hal_brx_resilient_hash_set(t.handle_, &s));
             }},
            {"the first route's next hops changed",
             [](conversion_memo &t, hal_route &r) {
                 hal_route &n = t.multipath("20.1.0.0", "10.1.0.9", "10.2.0.5");
                 EXPECT_EQ(1, t.update(n, r));
             }},
        };
    }

    hal_route *second_ = nullptr;  // the second two-path route, through the second SVI too

    // The transcript of one run, made in a process of its own.
    std::string transcript(const change_case &c, bool lines_on)
    {
        std::FILE *out = std::tmpfile();
        EXPECT_NE(nullptr, out);
        if (!out)
            return {};
        isolated([&] { download(c, lines_on, out); });
        std::string text = read_stream(out);
        std::fclose(out);
        return text;
    }
};

TEST_F(conversion_memo, EveryKindOfChangeGivesTheRunOfAFreshConversion)
{
    for (const change_case &c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string with_memo = transcript(c, false);
        const std::string converted = transcript(c, true);
        EXPECT_FALSE(with_memo.empty());
        EXPECT_EQ(converted, with_memo);
    }
}

// A change that alters what the paths convert to reaches the routes added
// after it: once the SVI of one path is gone, a route over the same paths
// fails as a fresh conversion does (no interface for that path), where the
// memo's first conversion had succeeded; the route first added stays as it
// was.
TEST_F(conversion_memo, RoutesAfterAnInterfaceGoesAreConvertedAgain)
{
    isolated([&] {
        up_with_svi();
        ASSERT_EQ(1, svi_add(kBridge, kVlanB));
        _min_log_level = KESTD_LVL_info;
        hal_route &a = multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, add(a));
        ASSERT_EQ(2u, entry(a)->nh_count);
        hal_route &a2 = multipath("20.3.0.0", "10.1.0.5", "10.2.0.5");
        ASSERT_EQ(1, add(a2));
        ASSERT_EQ(entry(a)->param, entry(a2)->param);
        const hal_if_key k = svi_key(kBridge, kVlanB);
        ASSERT_EQ(1, hal_brx::backend_slot<slot::svi_del>(handle_)(handle_, &k, kBridge));

        const size_t from = kq_sim_call_count();
        hal_route &b = multipath("20.2.0.0", "10.1.0.5", "10.2.0.5");
        EXPECT_EQ(0, add(b));
        EXPECT_EQ(nullptr, entry(b));
        EXPECT_TRUE(route_calls(from).empty());
        EXPECT_EQ(2u, entry(a)->nh_count);
    });
}

// An update that gives the route's cache entry again, with the lines off,
// is told before any ECMP work: the early check knows the route's container
// from the memo, no SDK call is made, the route cache entry stays as it was,
// and the container changes only as the ordinary path (taken with the lines
// on) changes it: its set's rotation and, in the asynchronous mode, its
// user mark.  An update to another next-hop set is not told so.
class unchanged_update : public conversion_memo {
protected:
    // Three unchanged updates of a two-path route sharing its container;
    // what each left goes to the returned text.
    std::string updates(bool async, bool lines_on)
    {
        std::FILE *out = std::tmpfile();
        EXPECT_NE(nullptr, out);
        if (!out)
            return {};
        isolated([&] {
            if (async)
                file(HAL_BRX_KESTD_CONF, "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n");
            up_with_svi();
            if (async) {
                ASSERT_TRUE(hal_brx::backend_slot<slot::l3_async_route_mode_enabled>(handle_)(handle_));
            }
            ASSERT_EQ(1, svi_add(kBridge, kVlanB));
            _min_log_level = lines_on ? KESTD_LVL_dbg : KESTD_LVL_info;
            hal_route *r = &multipath("20.1.0.0", "10.1.0.5", "10.2.0.5");
            hal_route &other = multipath("20.2.0.0", "10.1.0.5", "10.2.0.5");
            ASSERT_EQ(1, add(*r));
            ASSERT_EQ(1, add(other));
            const hal_brx_route_cache_entry before = *entry(*r);
            hal_brx_ecmp_id id{};
            id.sdk_id = before.param;
            hal_brx_ecmp *c = hal_brx_ecmp_find_by_sdk_id(handle_, id);
            ASSERT_NE(nullptr, c);
            uint32_t vrid = 0;
            ASSERT_EQ(1, hal_brx_get_vrid(handle_, 0, &vrid));
            const size_t from = kq_sim_call_count();
            for (int i = 0; i < 3; ++i) {
                if (!lines_on) {
                    hal_brx_ecmp_share share;
                    EXPECT_EQ(1, hal_brx_route_ecmp_unchanged_peek(handle_, r, vrid, before.param, 0, &share));
                    EXPECT_EQ(c, share.ecmp);
                }
                hal_route &again = copy_of(*r);
                EXPECT_EQ(1, update(again, *r));
                r = &again;
                const hal_brx_ecmp_share set = hal_brx_ecmp_share_peek(handle_, c->ecmp_data.nh_key,
                                                                       c->ecmp_data.num_next_hops, nullptr, 1);
                std::fprintf(out, "entry same %d users %d mark %u pass %u flags 0x%x\n",
                             std::memcmp(&before, entry(*r), sizeof before) == 0, hash_table_count(c->ecmp_users_ht),
                             c->sweep_count, set.set ? set.set->sweep_counter : 0u, c->flags);
            }
            EXPECT_TRUE(calls(from).empty());
            // Another next-hop set: the early check does not answer for it.
            hal_route &moved = multipath("20.1.0.0", "10.1.0.5", "10.2.0.7");
            hal_brx_ecmp_share share;
            EXPECT_EQ(0, hal_brx_route_ecmp_unchanged_peek(handle_, &moved, vrid, before.param, 0, &share));
            EXPECT_EQ(1, update(moved, *r));
            EXPECT_NE(before.param, entry(moved)->param);
            std::fflush(out);
        });
        std::string text = read_stream(out);
        std::fclose(out);
        return text;
    }
};

TEST_F(unchanged_update, MovesOnlyWhatTheOrdinaryPathMoves)
{
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        const std::string early = updates(async, false);
        const std::string ordinary = updates(async, true);
        EXPECT_NE(std::string::npos, early.find("entry same 1 users 2"));
        EXPECT_EQ(ordinary, early);
    }
}

} // namespace
} // namespace routes
