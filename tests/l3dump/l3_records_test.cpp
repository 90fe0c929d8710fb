// The layer-3 module's own records as their tables print them: the route
// cache with its asynchronous state, the neighbour cache, counter
// bindings, RIF attributes, DVNI entries, and /run/route_info/async_info.
#include <cstdlib>
#include <ctime>

#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/core/hal_brx_kestd_conf.h"
#include "backend/brx/l3/hal_brx_l3_internal.h"
#include "backend/brx/l3/hal_brx_l3_route_async.h"
#include "backend/brx/show/hal_brx_l3_record_print.h"
#include "l3dump_fixture.h"

namespace slot = hal_brx::slot;

namespace l3dump {
namespace {

// Checks the text of the layer-3 module's records in two ways. The route tests bring the switch
// up, add routes and read the table or the async_info node, while the neighbour, counter, RIF
// attribute and DVNI tests fill a record by hand and pass it to its printer. For asynchronous
// routes up_async() must run before add(), and ack() then completes a request by its cookie. A
// text read earlier does not change, so the table has to be read again after an acknowledgement.
class l3_records : public l3dump_switch {
protected:
    // Brings the switch up with asynchronous routes. The configuration file is written first, and
    // the closing check makes sure that the mode took, so a wrong text later is not a matter of
    // setup.
    void up_async()
    {
        file(HAL_BRX_KESTD_CONF, "hal/brx/async/enable = 1\nhal/brx/async/route/enable = 1\n");
        up_with_svi();
        // The slot is looked up for the handle, and the function it yields is then called with the
        // same handle.
        ASSERT_TRUE(hal_brx::backend_slot<slot::l3_async_route_mode_enabled>(handle_)(handle_));
    }
    // Acknowledges one request: the simulated chip completes the cookie first, then the completion
    // callback is called directly. The other way round the callback would run before there was a
    // completion to collect.
    void ack(uint64_t cookie)
    {
        kq_sim_uc_route_complete(cookie);
        hal_brx_async_rt_completion_info_get_cb(nullptr);
    }
    static std::string route_table() { return kestd::zof_read("/run/hal/tables/Backend_Route_Table"); }
};

// Synchronous mode shows no cookie lines; a next-hop route names its ECMP,
// any other route its RIF.
TEST_F(l3_records, route_cache_in_synchronous_mode)
{
    isolated([&] {
        up_with_svi();
        // One connected route and one with two next hops cover both forms of the entry's last
        // line, the RIF and the ECMP id.
        hal_route &local = connected("10.3.0.0", 16);
        hal_route &nh = route("10.9.0.0", 16);
        via_svi(nh, "10.3.0.1");
        via_svi(nh, "10.3.0.2");
        ASSERT_EQ(1, add(local));
        ASSERT_EQ(1, add(nh));
        const std::string text = route_table();
        // Two matches mean one mode line for each of the two routes.
        EXPECT_EQ(count_of(text, "   mode sync\n"), 2u) << text;
        EXPECT_EQ(count_of(text, "cookie"), 0u) << text;
        // The two routes are checked by separate searches, so it does not matter which of them the
        // table lists first.
        EXPECT_TRUE(in_order(text, {" route-entry -", "   mode sync", "   vrid 0", "   ip 10.3.0.0/16",
                                    "   route-type 1", "   route-flavor 0", "   action 2", "   attr-prio 0",
                                    "   rif " + std::to_string(svi_rif())}));
        // The expected ECMP id is read from the route's cache entry, because the test does not
        // choose it.
        EXPECT_TRUE(in_order(text, {"   ip 10.9.0.0/16", "   route-type 0",
                                    "   ecmp-id " + std::to_string(entry(nh)->param)}));
    });
}

// Reads the same route before and after the acknowledgement; hw-installed must go from no to yes.
TEST_F(l3_records, route_cache_shows_when_the_chip_acknowledged_a_route)
{
    isolated([&] {
        up_async();
        hal_route &r = connected("10.3.0.0", 16);
        // The add already answers 1 here, although the chip has not acknowledged the route yet.
        ASSERT_EQ(1, add(r));
        const std::vector<std::string> head = {" route-entry -", "   mode async", "   last-op-mode async"};
        std::string text = route_table();
        // The create cookie is 0x1, the number that ack() is given below. The update cookie stays
        // 0 because the route was only created.
        EXPECT_TRUE(in_order(text, {" route-entry -", "   mode async", "   last-op-mode async", "   hw-installed no",
                                    "   update-pending no", "   create-cookie 0x1", "   create-ver 0x0",
                                    "   update-cookie 0x0", "   update-ver 0x0", "   vrid 0"}));
        ack(1);
        text = route_table();
        EXPECT_TRUE(in_order(text, {"   hw-installed yes", "   update-pending no"})) << text;
    });
}

// Prints one hand-made entry with no user table, an empty one and a filled one, and the filled one
// both with and without detail.
TEST_F(l3_records, neighbour_cache_entry_lists_its_ecmp_users_by_detail)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // Zeroing the entry leaves its user table null, which is the first case below.
        hal_brx_host_cache_entry e{};
        e.key.ip = v4("10.0.0.7");
        e.key.rif = 12;
        e.neigh.ip_addr = e.key.ip;
        e.neigh.neigh_data.action = KQ_ROUTER_ACTION_FORWARD;
        e.neigh.vrid = 3;
        e.neigh.flags = HAL_BRX_L3_NEIGH_SUPPRESSED;
        e.neigh.rif = 12;
        e.neigh_user = 1;
        hash_table_t *users = hash_table_alloc(0);
        uint64_t ids[2] = {41, 42};
        // The loop variable is a reference, so the pointers passed lead into ids, which lives to
        // the end of the test body, and not to a loop copy.
        for (uint64_t &id : ids)
            ASSERT_EQ(hash_table_add(users, &id, sizeof id, &id), 1);

        // Without the table: no users line; empty: the count 0 even with detail.
        std::string none = print_of([&](FILE *o) { hal_brx_host_entry_zof_print(&e, 1, o, 0, nullptr); });
        EXPECT_EQ(count_of(none, "ecmp-users"), 0u);
        EXPECT_TRUE(in_order(none, {" host-entry -", "   key -", "     rif/vrid 12", "     ip 10.0.0.7",
                                    "   nh-data -", "   neigh-data -", "     vrid 3", "     suppressed yes",
                                    "     netdev-rif 12", "     hw-router-neighbor-entry:",
                                    "       ip-addr : 10.0.0.7", "   host-entry-users -", "     neigh-user yes"}))
            << none;

        // The copy gets a table of its own, so the original entry still has none at this point.
        hal_brx_host_cache_entry empty = e;
        empty.ecmp_users_ht = hash_table_alloc(0);
        EXPECT_TRUE(in_order(print_of([&](FILE *o) { hal_brx_host_entry_zof_print(&empty, 1, o, 0, nullptr); }),
                             {"     ecmp-users 0"}));
        // The test allocated the table and frees it itself; printing does not take it over.
        hash_table_free(empty.ecmp_users_ht);

        e.ecmp_users_ht = users;
        uint64_t total = 0;
        const std::string detail = print_of([&](FILE *o) { hal_brx_host_entry_zof_print(&e, 1, o, 0, &total); });
        EXPECT_TRUE(in_order(detail, {"     ecmp-users [2] -", "       ecmp-id 41", "       ecmp-id 42"}));
        // The total grows by the entry and by 8 bytes for each listed user, here 16 bytes on top
        // of the entry.
        EXPECT_EQ(total, sizeof e + 2 * sizeof(uint64_t));
        // Without detail the line carries the bare count, with no brackets and no ids below it.
        EXPECT_TRUE(in_order(print_of([&](FILE *o) { hal_brx_host_entry_zof_print(&e, 0, o, 0, nullptr); }),
                             {"     ecmp-users 2"}));
        hash_table_free(users);
    });
}

// RIF and route bindings name the same type number differently: 0 and 1 have a word only for a
// RIF, 7 only for a route, and 2 for neither.
TEST(l3_record_printers, counter_bindings_name_their_type)
{
    struct row {
        uint32_t type;
        const char *rif_word;
        const char *route_word;
    };
    const row rows[] = {{0, "basic", "invalid"}, {1, "enhanced", "invalid"}, {2, "invalid", "invalid"},
                        {7, "invalid", "packets"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.type);
        // The values are set by position: RIF, counter type, counter id. A change in the order of
        // the fields must be followed here.
        hal_brx_stats_counter_entry rif{17, r.type, 0x2a};
        EXPECT_EQ(print_of([&](FILE *o) { hal_brx_stats_rif_entry_zof_print(&rif, o, 0); }),
                  std::string(" rif-stat-entry 17 -\n   rif 17\n   counter-type ") + r.rif_word +
                      "\n   counter-id 0x2a\n");
        hal_brx_stats_route_entry route{};
        route.key.vrid = 1;
        route.key.prefix = v4_prefix("10.1.0.0", 16);
        route.counter_type = r.type;
        route.counter_id = 5;
        EXPECT_EQ(print_of([&](FILE *o) { hal_brx_stats_route_entry_zof_print(&route, o, 0, nullptr); }),
                  std::string(" route-stat-entry -\n   key -\n     vrid 1\n     prefix 10.1.0.0/16\n   counter-type ") +
                      r.route_word + "\n   counter-id 0x5\n");
    }
}

// Called from the inline RIF entry at indent 2, the header is at 2 and the
// fields at 4; each record counts its own size.
TEST(l3_record_printers, rif_attribute_and_dvni_records)
{
    // The numeric fields differ from one another, so two lines that swapped their values would be
    // noticed.
    hal_brx_l3_intf_attr_entry attr{};
    attr.attr.mtu = 9000;
    attr.attr.qos_mode = 2;
    attr.attr.multicast_ttl_threshold = 4;
    attr.attr.loopback_enable = 1;
    attr.attr.mac_addr[5] = 0x11;
    attr.ref_count = 3;
    uint64_t total = 0;
    // Lines start one column after their indent: the header at indent 2 has 3 blanks and the
    // fields at indent 4 have 5.
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_rif_entry_attribute_print(&attr, o, 2, &total); }),
              "   rif-entry-attribute -\n     mtu 9000\n     qos-mode 2\n     mcast-ttl 4\n     lpbk-enable 1\n"
              "     mac 00:00:00:00:00:11\n     ref-count 3\n");
    EXPECT_EQ(total, sizeof attr);
    hal_brx_dvni_pending_entry dvni{};
    dvni.vfid = 4000;
    dvni.rif = 9;
    dvni.vrid = 2;
    // The null total shows that the size count is optional. The MAC was never set and prints as
    // zeros.
    EXPECT_EQ(print_of([&](FILE *o) { hal_brx_dvni_pending_entry_print(&dvni, o, 0, nullptr); }),
              " dvni-pending-entry -\n   rif 9\n   vfid 4000\n   vrid 2\n   mac 00:00:00:00:00:00\n");
}

// The text is compared whole, so a cookie, time or counter line printed in synchronous mode would
// fail it.
TEST_F(l3_records, async_info_without_the_mode_is_three_lines)
{
    isolated([&] {
        up_with_svi();
        EXPECT_EQ(kestd::zof_read("/run/route_info/async_info"),
                  " ASYNC ROUTER INFO:\n ==================\n   async-mode-enabled : no\n");
    });
}

TEST_F(l3_records, async_info_shows_cookies_times_and_counters)
{
    isolated([&] {
        // The expected times are written in UTC, so the zone is fixed; tzset() makes the C library
        // take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        up_async();
        hal_route &r = connected("10.3.0.0", 16);
        ASSERT_EQ(1, add(r));
        // 2024-03-01 12:30:05.123456789 UTC; the last three digits are dropped.
        data()->async.issue_time = {1709296205, 123456789};
        // 999 nanoseconds is less than a microsecond, so the fraction prints as .000000 and is not
        // rounded up.
        data()->async.ack_time = {1709296206, 999};
        const std::string text = kestd::zof_read("/run/route_info/async_info");
        // The request cookie is 1 from the add above, while the acknowledged cookie stays 0
        // because ack() is never called here.
        EXPECT_EQ(text, " ASYNC ROUTER INFO:\n ==================\n   async-mode-enabled : yes\n"
                        "   req-ts       : 2024-03-01 12:30:05.123456\n   req-cookie   : 0x1\n"
                        "   req-ver      : 0x0\n   ack-ts       : 2024-03-01 12:30:06.000000\n"
                        "   ack-cookie   : 0x0\n   ack-ver      : 0x0\n   last-op-mode : async\n"
                        "   num-sync-ops : 0x" +
                            [&] {
                                char b[32];
                                // This counter and the next are formatted from the live record, so
                                // the test checks how they are printed without fixing their
                                // values.
                                std::snprintf(b, sizeof b, "%lx", static_cast<unsigned long>(data()->async.sync_completions));
                                return std::string(b);
                            }() +
                            "\n   num-trans    : 0x" +
                            [&] {
                                char b[32];
                                std::snprintf(b, sizeof b, "%x", data()->async.mode_transitions);
                                return std::string(b);
                            }() +
                            "\n");
    });
}

} // namespace
} // namespace l3dump
