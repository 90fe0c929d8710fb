// The /run/stats show nodes and their tables against the simulated switch:
// what every node prints with its kind off, the counter-pool numbers, and
// the layer-2, layer-3, tunnel, resource and bond tables.
#include <sstream>
#include <string>
#include <vector>

#include <kestd_test.h>
#include <kq_api_port_counter.h>
#include <kq_api_rm_thresholds.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/overlay/hal_brx_gre.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/nexthop/hal_brx_nexthop.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/stats/hal_brx_stat_counters.h"
#include "backend/brx/stats/hal_brx_stat_port_zof.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "backend/brx/show/hal_brx_stats_l2_print.h"
#include "tests/stats/stats_fixture.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace stats {
namespace {

using show_nodes = stats_switch;

// The 78-dash rule that closes the tables checked here, and opens many of them. The route table
// uses 84 dashes at its head and this one at its foot.
const std::string k_rule(78, '-');

// The lines of a node's text.
std::vector<std::string> lines(const std::string &text)
{
    // Blank lines are kept as empty strings, since the tests index lines by position. Text after
    // the last newline is dropped: "a\n\nb" gives "a" and "".
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
        out.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return out;
}

// Reads the nodes with their switches off and expects a single line from each and no chip access.
// It then checks the counter pool nodes, which have no switch.
TEST_F(show_nodes, every_kind_off_prints_its_header_only_and_pools_print_numbers)
{
    isolated([&] {
        ASSERT_TRUE(up());
        // The switches are plain global bytes, so they are set through pointers here instead of
        // through their enable nodes.
        for (uint8_t *sw : {&hal_brx_stats_bond_enabled, &hal_brx_stats_vlan_enabled, &hal_brx_stats_bridge_enabled,
                            &hal_brx_stats_vport_enabled, &hal_brx_stats_router_enabled, &hal_brx_stats_route_enabled,
                            &hal_brx_stats_ecmp_enabled, &hal_brx_stats_tunnel_enabled, &hal_brx_stats_rm_enabled})
            *sw = 0;
        struct row {
            const char *path;
            const char *text;
        };
        // The texts are compared exactly, and their wording is uneven: some say dump and some
        // dumps, and the ipv4 errors node names errors while the ipv6 and mpls ones do not.
        const row rows[] = {
            {"/run/stats/bond/all", "Bond statistics dump is disabled\n"},
            {"/run/stats/bond/errors", "Bond error statistics dump is disabled\n"},
            {"/run/stats/bridge/all", "Bridge statistics dumps is disabled\n"},
            {"/run/stats/vport/all", "VPort statistics dumps is disabled\n"},
            {"/run/stats/router/enhanced/ipv4/all", "Router interface ipv4 statistics dumps is disabled\n"},
            {"/run/stats/router/enhanced/ipv4/errors", "Router interface ipv4 errors statistics dumps is disabled\n"},
            {"/run/stats/router/enhanced/ipv6/all", "Router interface ipv6 statistics dumps is disabled\n"},
            {"/run/stats/router/enhanced/ipv6/errors", "Router interface ipv6 statistics dumps is disabled\n"},
            {"/run/stats/router/enhanced/mpls/all", "Router interface mpls statistics dumps is disabled\n"},
            {"/run/stats/router/enhanced/mpls/errors", "Router interface mpls statistics dumps is disabled\n"},
            {"/run/stats/router/basic/all", "Router interface basic statistics dumps is disabled\n"},
            {"/run/stats/router/basic/errors", "Router interface basic statistics dumps is disabled\n"},
            {"/run/stats/route/all", "Route statistics dumps is disabled\n"},
            {"/run/stats/ecmp/all", "ECMP statistics dumps is disabled\n"},
            {"/run/stats/gre/all", "GRE statistics dumps is disabled\n"},
            {"/run/stats/rm/sw", "RM software statistics dumps is disabled\n"},
            {"/run/stats/rm/hw", "RM hardware statistics dumps is disabled\n"},
            {"/run/stats/rm/all", "RM statistics dumps is disabled\n"},
            {"/run/stats/port/discard-reasons", "Port discard reasons dump is disabled\n"},
        };
        kq_sim_calls_clear();
        for (const row &r : rows)
            EXPECT_EQ(r.text, kestd::zof_read(r.path)) << r.path;
        // The log was emptied before the loop, so this covers every node in the table at once.
        EXPECT_TRUE(calls().empty());

        // counter pools: used and max of the three resource types, whatever
        // the switches; the refused-allocation counts; 0 for a failed query
        uint32_t flow[2], basic[2], enh[2];
        // Each query fills a pair, the used count first and the maximum second. The same numbers
        // are then expected from the nodes, so the test does not depend on the pool sizes.
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_fetch_counters_val(flow, 41));
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_fetch_counters_val(basic, 38));
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_fetch_counters_val(enh, 40));
        // A failed query prints 0 as well, so a maximum above zero is needed for the comparison
        // below to mean something.
        ASSERT_GT(flow[1], 0u);
        // Element 1 belongs to the basic router interface pool. The flow pool's errors node must
        // go on showing 0, which proves that the two are kept apart.
        hal_brx_counters_total_err[1] = 3;
        const row pools[] = {
            {"/run/stats/counters/flow/used", nullptr},  {"/run/stats/counters/flow/max", nullptr},
            {"/run/stats/counters/rif_basic/used", nullptr}, {"/run/stats/counters/rif_basic/max", nullptr},
            {"/run/stats/counters/rif_enh/used", nullptr}, {"/run/stats/counters/rif_enh/max", nullptr},
        };
        // Same order as the paths above, since the loop pairs the two arrays by index.
        const uint32_t values[] = {flow[0], flow[1], basic[0], basic[1], enh[0], enh[1]};
        for (size_t i = 0; i < std::size(pools); ++i)
            EXPECT_EQ(std::to_string(values[i]) + "\n", kestd::zof_read(pools[i].path)) << pools[i].path;
        EXPECT_EQ("0\n", kestd::zof_read("/run/stats/counters/flow/errors"));
        EXPECT_EQ("3\n", kestd::zof_read("/run/stats/counters/rif_basic/errors"));
        // The fault stays armed over both reads below and has to be cleared by hand afterwards.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_rm_sdk_table_utilization_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
        EXPECT_EQ("0\n", kestd::zof_read("/run/stats/counters/flow/used"));
        EXPECT_EQ("0\n", kestd::zof_read("/run/stats/counters/rif_enh/max"));
        kq_sim_fault_clear("kq_api_rm_sdk_table_utilization_get");
    });
}

// Vports made by hand on a port, a bond and an unknown lid, with counters
// bound through the statistics module.
class l2_tables : public stats_switch {
protected:
    // Adds a vport record, binds a counter to it through the statistics module, and optionally
    // puts traffic on that counter. A bridge of 0 stands for a vport outside the bridges these
    // tests create.
    hal_brx_if_vport_entry *vport(uint32_t vport_lid, uint32_t lid, uint16_t vlan, uint16_t vfid, uint32_t bridge,
                                  uint64_t packets)
    {
        // The memory is zeroed, so fields not set below read as 0 or null.
        auto *v = static_cast<hal_brx_if_vport_entry *>(std::calloc(1, sizeof(hal_brx_if_vport_entry)));
        v->vport_lid = vport_lid;
        v->lid = lid;
        v->vlan = vlan;
        v->programmed_vfid = vfid;
        v->bridge_id = bridge;
        hal_brx::vport_table_add(v);
        // The interface key is made up from the low byte of the vport's lid and its VLAN: lid
        // 0x20010001 with VLAN 10 gives id 1 and VLAN 10.
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = vport_lid & 0xff;
        key.ext_vlan = vlan;
        EXPECT_EQ(1, hal_brx_stats_vport_set(handle_, &key, vport_lid, bridge));
        const hal_brx_stats_counter_entry *e = hal_brx_stats_vport_entry_find(handle_, vport_lid);
        EXPECT_NE(nullptr, e);
        // A count of 0 leaves the counter untouched. Otherwise each packet is given 100 bytes, so
        // 5 packets make 500 bytes.
        if (e && packets) {
            EXPECT_EQ(0, kq_sim_flow_counter_hit(e->counter_id, packets, packets * 100));
        }
        return v;
    }
    // A bond made through slot 108 (named name) joining bridge 1 through
    // slot 122, which gives it a vport; its bond id.
    uint32_t bond_in_bridge(const char *name, int32_t ifindex)
    {
        // The bridge is made only when it is not there yet, so the helper can be called for more
        // than one bond.
        if (!hal_brx_bridge_get_by_bridge_id(handle_, 1)) {
            EXPECT_EQ(1, hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0,
                                                                          0, nullptr, 0, 0, 300, nullptr));
        }
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0b, 0};
        uint32_t bond = 0;
        // The name is tied to the interface index before the bond is created from that index. The
        // listing is later expected to show this name.
        kestd_ifname_set(ifindex, name);
        EXPECT_EQ(1, hal_brx::backend_slot<slot::bond_create>(handle_)(handle_, &bond, ifindex, 9000, mac, false, 0));
        // The key names the bond by its id. The vport that results sits on the bond's LAG, which
        // is a different number.
        hal_if_key key{};
        key.type = HAL_IF_TYPE_BOND;
        key.id = bond;
        uint32_t error = 0;
        EXPECT_EQ(1, hal_brx::backend_slot<slot::vlan_if_membership_config>(handle_)(
                         handle_, &key, 0x30, mac, 1, static_cast<int32_t>(bond), 9000, 3, nullptr, nullptr, 0x8100, 0,
                         static_cast<int32_t>(bond), 0, 0, nullptr, &error));
        return bond;
    }
    uint32_t first_port_lid(std::string *name)
    {
        // Returns the lid of the port whose name is smallest and stores that name for the caller,
        // or gives 0 and an empty name when there are no ports.
        hal_brx_port_info_entry *p = nullptr;
        hash_table_foreach(
            hal_brx_port_module_data_get(handle_)->linux_intf_ht,
            [](void *v, void *arg) {
                // The argument is the address of the outer pointer, so the callback can replace
                // the best record found so far.
                auto **out = static_cast<hal_brx_port_info_entry **>(arg);
                auto *rec = static_cast<hal_brx_port_info_entry *>(v);
                // The first record is taken as it comes and a later one only if its name compares
                // lower. This is a plain string order, in which swp10 would come before swp2.
                if (!*out || std::string(rec->linux_intf) < (*out)->linux_intf)
                    *out = rec;
                return HASH_TABLE_WALK_CONTINUE;
            },
            &p);
        *name = p ? p->linux_intf : "";
        return p ? p->lid : 0;
    }
};

// Places four vports by hand and checks the two tables built from them: one sums packets per VLAN,
// the other lists each vport.
TEST_F(l2_tables, vlan_and_vport_tables)
{
    four_ports();
    isolated([&] {
        ASSERT_TRUE(up());
        std::string port;
        const uint32_t lid = first_port_lid(&port);
        ASSERT_NE(0u, lid);
        ASSERT_EQ(1, write("/ctrl/hal/brx/stats/vport/enable", "1") == 0 ? 1 : 0);
        // This vport and the next share VLAN 10, so the VLAN table must add them up: 5 + 7 = 12.
        // The second has no vFID, which the vport table prints as n/a.
        vport(0x20010001, lid, 10, 4097, 0, 5);
        vport(0x20010002, lid, 10, HAL_BRX_VFID_NONE, 0, 7);
        vport(0x20010003, 0x7777, 20, 4098, 0, 0);  // no port has this lid
        // The lambda turns a failed creation into -1, so the id and the result can be checked as a
        // single value.
        const int bond = [&] {
            uint32_t id = 0;
            kestd_ifname_set(150, "bond3");
            return hal_brx::backend_slot<slot::bond_create>(handle_)(handle_, &id, 150, 9000, nullptr, false, 0) == 1
                       ? static_cast<int>(id)
                       : -1;
        }();
        ASSERT_GE(bond, 0);
        // On the bond's LAG, as the chip makes a bond's vports.
        const hal_brx_bond_info_entry *lag = hal_brx_bond_info_find_by_bond_id(handle_, static_cast<uint32_t>(bond));
        ASSERT_NE(nullptr, lag);
        // The vport's own lid is built from the bond id, but its lid field holds the LAG. The bond
        // name in the table must be found through the LAG.
        vport(0x30010000u | static_cast<uint32_t>(bond), lag->lag_id, 30, 4099, 0, 2);

        // The VLAN table is taken straight from its printer, so no status line comes before the
        // first rule.
        const std::string vlan_text = testsupport::printed_by(hal_brx_stats_vlans_print);
        char row10[64], row30[64];
        std::snprintf(row10, sizeof row10, "%-8d %-12lu", 10, 12ul);
        std::snprintf(row30, sizeof row30, "%-8d %-12lu", 30, 2ul);
        char title[64];
        std::snprintf(title, sizeof title, "%-8s %-12s", "Vlan", "Packets");
        // There is a blank line between the titles and the second rule. VLAN 20, whose only vport
        // counted no packets, has no row.
        EXPECT_EQ((std::vector<std::string>{k_rule, title, "", k_rule, row10, row30, k_rule}), lines(vlan_text));

        const std::vector<std::string> vp = lines(kestd::zof_read("/run/stats/vport/all"));
        // Nine lines: the status line, three lines of heading, four rows and the closing rule.
        ASSERT_EQ(9u, vp.size());
        EXPECT_EQ("VPort statistics dumps is enabled", vp[0]);
        // One expected line per vport. The port column holds the interface name, the bond's name,
        // or "invalid" for a lid that nothing owns.
        char expect[4][96];
        std::snprintf(expect[0], sizeof expect[0], "%-15s %-8d 0x%-12x %-8d %-12lu", port.c_str(), 10, 0x20010001u,
                      4097, 5ul);
        std::snprintf(expect[1], sizeof expect[1], "%-15s %-8d 0x%-12x %-8s %-12lu", port.c_str(), 10, 0x20010002u,
                      "n/a", 7ul);
        std::snprintf(expect[2], sizeof expect[2], "%-15s %-8d 0x%-12x %-8d %-12lu", "invalid", 20, 0x20010003u,
                      4098, 0ul);
        std::snprintf(expect[3], sizeof expect[3], "%-15s %-8d 0x%-12x %-8d %-12lu", "bond3", 30,
                      0x30010000u | static_cast<uint32_t>(bond), 4099, 2ul);
        // The rows are looked up one by one because their order follows a hash table. Four
        // different lines found among exactly four rows still leaves no room for an unexpected
        // one.
        const std::vector<std::string> rows(vp.begin() + 4, vp.end() - 1);
        for (const char *e : expect)
            EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), std::string(e))) << e;
        EXPECT_EQ(k_rule, vp.back());
    });
}

// A bond made through the bond slots joins a bridge: its vport is listed
// with the bond's name, found through the LAG the vport is on.
TEST_F(l2_tables, a_vport_on_a_bond_is_listed_with_the_bond_name)
{
    four_ports();
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/vport/enable", "1"));
        // A first bond takes the first bond id, so the member bond's id and
        // its LAG's index differ.
        kestd_ifname_set(149, "bond2");
        // This bond is not used again. It exists so that a bond id mistaken for a LAG index would
        // give a wrong result instead of matching by chance.
        uint32_t spare = 0;
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0b, 0};
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_create>(handle_)(handle_, &spare, 149, 9000, mac, false, 0));
        const uint32_t bond = bond_in_bridge("bond3", 150);
        const hal_brx_bond_info_entry *info = hal_brx_bond_info_find_by_bond_id(handle_, bond);
        ASSERT_NE(nullptr, info);
        ASSERT_NE(0u, info->lag_id);

        const std::vector<std::string> vp = lines(kestd::zof_read("/run/stats/vport/all"));
        // Four lines of heading, one row and the closing rule, so exactly one vport was made and
        // bound.
        ASSERT_EQ(6u, vp.size()) << kestd::zof_read("/run/stats/vport/all");
        // The walk overwrites the pointer at each entry and so ends with the last one. As the
        // listing has a single row, that is the vport just made.
        const hal_brx_stats_counter_entry *e = nullptr;
        hash_table_foreach(
            sd()->vport_ht,
            [](void *v, void *arg) {
                *static_cast<const hal_brx_stats_counter_entry **>(arg) = static_cast<hal_brx_stats_counter_entry *>(v);
                return HASH_TABLE_WALK_CONTINUE;
            },
            &e);
        ASSERT_NE(nullptr, e);
        // The statistics entry is keyed by the vport's lid, which leads back to the vport record.
        const hal_brx_if_vport_entry *v = hal_brx_vport_find_by_vport_lid(handle_, e->key);
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(info->lag_id, v->lid);
        // Compares the low ten bits of the vport's lid with the bond id. They must differ, so code
        // that took those bits for a bond id would find the wrong bond or none.
        EXPECT_NE(bond, v->vport_lid & 0x3ffu) << "the vport carries the LAG's index, not the bond id";
        // Searching backwards from position 0 tests for a prefix. The space after the name keeps a
        // longer name such as bond30 from matching.
        EXPECT_EQ(0, vp[4].rfind("bond3 ", 0)) << vp[4];
    });
}

// Vport counters follow the vlan and vport switches: switched on through
// either node, every vport with an interface key is bound (one without is
// passed over); the VLAN switch going off while vport statistics are on
// keeps them; both off releases them.
TEST_F(l2_tables, vport_counters_follow_the_vlan_and_vport_nodes)
{
    four_ports();
    isolated([&] {
        ASSERT_TRUE(up());
        // Both switches go off first, so the vports added next start without counters.
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/vlan/enable", "0"));
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/vport/enable", "0"));
        std::string port;
        auto *plain = static_cast<hal_brx_if_vport_entry *>(std::calloc(1, sizeof(hal_brx_if_vport_entry)));
        plain->vport_lid = 0x20011111;
        plain->lid = first_port_lid(&port);
        plain->vlan = 10;
        hal_brx::vport_table_add(plain);
        // The second vport has a lid that no interface owns, so no interface key can be formed for
        // it. It must be skipped without stopping the pass over the others.
        auto *keyless = static_cast<hal_brx_if_vport_entry *>(std::calloc(1, sizeof(hal_brx_if_vport_entry)));
        keyless->vport_lid = 0x20017777;
        keyless->lid = 0x7777;  // no port or LAG has it
        keyless->vlan = 20;
        hal_brx::vport_table_add(keyless);
        // A baseline, because the switch may already hold flow counters for other purposes.
        const size_t flows = kq_sim_object_count("flow_counter");
        auto bound = [&] { return hash_table_count(sd()->vport_ht); };
        ASSERT_EQ(0, bound());

        struct step {
            const char *node;
            const char *value;
            int bound;
        };
        // The second step turns on a switch while the counter is already bound, and the count must
        // stay at 1, not rise to 2. The last two steps show that the VLAN switch alone both binds
        // and releases.
        const step steps[] = {
            {"/ctrl/hal/brx/stats/vport/enable", "1", 1}, {"/ctrl/hal/brx/stats/vlan/enable", "1", 1},
            {"/ctrl/hal/brx/stats/vlan/enable", "0", 1},  {"/ctrl/hal/brx/stats/vport/enable", "0", 0},
            {"/ctrl/hal/brx/stats/vlan/enable", "1", 1},  {"/ctrl/hal/brx/stats/vlan/enable", "0", 0},
        };
        for (const step &st : steps) {
            SCOPED_TRACE(std::string(st.node) + "=" + st.value);
            ASSERT_EQ(0, write(st.node, st.value));
            EXPECT_EQ(st.bound, bound());
            EXPECT_EQ(st.bound != 0, hal_brx_stats_vport_entry_find(handle_, plain->vport_lid) != nullptr);
            // The vport without a key must stay unbound at each step, whichever switch was
            // changed.
            EXPECT_EQ(nullptr, hal_brx_stats_vport_entry_find(handle_, keyless->vport_lid));
            // Counts the objects on the switch as well as the entries in the table, so a counter
            // that was unbound but never destroyed would show here.
            EXPECT_EQ(flows + static_cast<size_t>(st.bound), kq_sim_object_count("flow_counter"));
        }
        EXPECT_TRUE(logged_containing("ERR Failed to get interface key for vport 0x20017777 lid 0x7777"));
    });
}

// Puts two vports on one VLAN of a bridge and a third on a bridge that does not exist, then checks
// the sums, the complaint and the number of rows.
TEST_F(l2_tables, bridge_table_through_vports_shows_every_vfid_and_the_same_on_a_second_read)
{
    four_ports();
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(5, 3000));
        std::string port;
        const uint32_t lid = first_port_lid(&port);
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/vport/enable", "1"));
        // The vFID is assigned when the VLAN joins the bridge, so it is looked up and not assumed.
        const uint32_t vfid = hal_brx_vid_vfid_get(handle_, 5, 3000);
        ASSERT_NE(HAL_BRX_VID_VFID_NONE, vfid);
        // This vport and the next share a bridge, VLAN and vFID, so their 4 and 6 packets must
        // meet in one row of 10.
        vport(0x20020001, lid, 3000, static_cast<uint16_t>(vfid), 5, 4);
        vport(0x20020002, lid, 3000, static_cast<uint16_t>(vfid), 5, 6);
        vport(0x20020003, lid, 10, HAL_BRX_VFID_NONE, 99, 1);  // no bridge 99
        const std::string first = kestd::zof_read("/run/stats/bridge/all");
        // The sums are kept on the bridge between reads. If they were not reset each time, the
        // second read would show 20 where the first showed 10.
        EXPECT_EQ(first, kestd::zof_read("/run/stats/bridge/all"));
        char row[64];
        std::snprintf(row, sizeof row, "%-8d %-8d %-8d %-12lu\n", 3000, 5, vfid, 10ul);
        EXPECT_NE(std::string::npos, first.find(row)) << first;
        // A vport whose bridge is missing gets a line of its own, and the rest of the table still
        // prints.
        EXPECT_NE(std::string::npos, first.find("Failed to find bridge associated with vport lid 0x20020003\n"));
        // every VLAN of bridge 5 with a vFID has a row, zero included
        size_t rows = 0;
        // The VLAN column is 8 wide plus a space, so the bridge id starts at offset 9 and fills 8
        // characters. The length test keeps compare() from starting beyond the end of a blank
        // line.
        for (const std::string &l : lines(first))
            if (l.size() > 18 && l.compare(9, 8, std::string("5       ")) == 0)
                ++rows;
        // The number of rows is checked against a separate count made through the lookup function
        // over the VLAN ids 0 to 4095.
        size_t vfids = 0;
        for (uint32_t v = 0; v < 4096; ++v)
            if (hal_brx_vid_vfid_get(handle_, 5, static_cast<uint16_t>(v)) != HAL_BRX_VID_VFID_NONE)
                ++vfids;
        EXPECT_EQ(vfids, rows);
        // switching bridge statistics off (refused while vport statistics are
        // on) frees the bridge's sums
        ASSERT_NE(nullptr, hal_brx_bridge_get_by_bridge_id(handle_, 5)->vlan_stats);
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/bridge/enable", "1"));
        EXPECT_EQ(nullptr, hal_brx_bridge_get_by_bridge_id(handle_, 5)->vlan_stats);
    });
}

using l3_tables = stats_switch;

// Loads a basic and an enhanced router counter with numbered words, then checks which words each
// view prints and which interfaces it lists.
TEST_F(l3_tables, router_interface_tables_by_kind)
{
    isolated([&] {
        up_with_svi();
        const kq_router_interface_t basic_rif = svi_rif();
        // The kind is chosen when a router interface gets its counter. The one from up_with_svi()
        // came before this switch and stays basic, and the one added next is enhanced.
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/router/enhanced", "1"));
        ASSERT_EQ(1, svi_add(kBridge, 11));
        const kq_router_interface_t enh_rif = svi(kBridge, 11)->l3_intf_id;
        ASSERT_NE(0u, rif_counter(basic_rif));
        ASSERT_NE(0u, rif_counter(enh_rif));
        // Each word holds 1000 plus its own index, so a printed number tells which word was read:
        // 1014 is word 14.
        uint64_t words[60];
        for (uint32_t i = 0; i < 60; ++i)
            words[i] = 1000 + i;
        ASSERT_EQ(0, kq_sim_router_counter_words_set(rif_counter(basic_rif), words, 60));
        ASSERT_EQ(0, kq_sim_router_counter_words_set(rif_counter(enh_rif), words, 60));
        const uint32_t vrid = svi(kBridge, kVlan)->l3_intf_id ? hal_brx_l3_intf_param_find(handle_, basic_rif)->key.vrid : 0;
        // Builds the expected row from six words, taken in the order 0, 4, 1, 5, 8, 14. The base
        // selects a block of the counters: 0 for basic and ipv4, 20 for ipv6 and 40 for mpls, so
        // the first ipv6 figure is 1020.
        auto row = [&](kq_router_interface_t rif, uint16_t vlan, uint32_t base) {
            char t[160];
            std::snprintf(t, sizeof t, "%-5d %-8d %-5d %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu", vrid, rif, vlan,
                          1000ul + base, 1004ul + base, 1001ul + base, 1005ul + base, 1008ul + base, 1014ul + base);
            return std::string(t);
        };
        // Discards are words 10 and 16 of a block, so the mpls view shows 1050 and 1056. The
        // trailing space is part of the printed line and must match.
        auto discard_row = [&](kq_router_interface_t rif, uint16_t vlan, uint32_t base) {
            char t[96];
            std::snprintf(t, sizeof t, "%-5d %-8d %-5d %-12lu %-12lu ", vrid, rif, vlan, 1010ul + base, 1016ul + base);
            return std::string(t);
        };
        const uint16_t v1 = hal_brx_l3_intf_param_find(handle_, basic_rif)->vlan;
        const uint16_t v2 = hal_brx_l3_intf_param_find(handle_, enh_rif)->vlan;

        const std::vector<std::string> ipv6 = lines(kestd::zof_read("/run/stats/router/enhanced/ipv6/all"));
        // Six lines leave room for a single row, so the basic interface is absent from the
        // enhanced view.
        ASSERT_EQ(6u, ipv6.size());
        EXPECT_EQ(row(enh_rif, v2, 20), ipv6[4]);
        const std::vector<std::string> errs = lines(kestd::zof_read("/run/stats/router/enhanced/ipv4/errors"));
        ASSERT_EQ(6u, errs.size());
        char title[96];
        std::snprintf(title, sizeof title, "%-5s %-8s %-5s %-12s %-12s ", "VRid", "RIF", "Vlan", "DiscardsRx",
                      "DiscardsTx");
        // The error views end their title line with a space too, and the mpls view must use the
        // same titles.
        EXPECT_EQ(title, errs[2]);
        EXPECT_EQ(discard_row(enh_rif, v2, 0), errs[4]);
        // MPLS reads the third block of the enhanced counters
        const std::vector<std::string> mpls = lines(kestd::zof_read("/run/stats/router/enhanced/mpls/all"));
        ASSERT_EQ(6u, mpls.size());
        EXPECT_EQ(row(enh_rif, v2, 40), mpls[4]);
        const std::vector<std::string> mpls_errs = lines(kestd::zof_read("/run/stats/router/enhanced/mpls/errors"));
        ASSERT_EQ(6u, mpls_errs.size());
        EXPECT_EQ(title, mpls_errs[2]);
        EXPECT_EQ(discard_row(enh_rif, v2, 40), mpls_errs[4]);
        const std::vector<std::string> basic = lines(kestd::zof_read("/run/stats/router/basic/all"));
        // One line more than the enhanced views, because the basic view lists both interfaces.
        ASSERT_EQ(7u, basic.size());
        const std::vector<std::string> rows(basic.begin() + 4, basic.end() - 1);
        // The order of the two rows is not fixed, so each is searched for. The enhanced interface
        // appears with its first block, as base 0 shows.
        EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), row(basic_rif, v1, 0)));
        EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), row(enh_rif, v2, 0)));
    });
}

// A GRE tunnel's overlay loopback RIF has a router counter bound like any
// RIF's; the basic view lists it (default router, no VLAN) instead of
// failing to find it among the layer-3 RIFs.
TEST_F(l3_tables, the_gre_overlay_rif_is_listed_with_its_counters)
{
    isolated([&] {
        up_with_svi();
        hal_tunnel gre{};
        gre.key.type = HAL_IF_TYPE_TUNNEL;
        gre.key.tunnel_type = HAL_TUNNEL_TYPE_GRE;
        gre.key.local_ip = htonl(0x0a000001u);
        gre.key.remote_ip = htonl(0x0a000301u);
        // The overlay record is found again by this interface index further down.
        gre.ifindex = 300;
        gre.ttl = 64;
        gre.mtu = 1476;
        ASSERT_TRUE(hal_brx::backend_slot<slot::tunnel_set>(handle_)(handle_, &gre, 1));
        const hal_brx_gre_tunnel_overlay_info_entry *o = hal_brx_find_overlay_rif_by_ifindex(handle_, 300);
        ASSERT_NE(nullptr, o);
        // Guards the premise of the test. If the interface were also among the layer-3 ones, the
        // table would find it there and the GRE lookup would go untested.
        ASSERT_EQ(nullptr, hal_brx_l3_intf_param_find(handle_, o->rif)) << "kept by the GRE module only";
        ASSERT_NE(0u, rif_counter(o->rif));
        uint64_t words[60];
        // Words start at 2000 here and print in the same order as for other interfaces, so 2014 in
        // the last column is word 14.
        for (uint32_t i = 0; i < 60; ++i)
            words[i] = 2000 + i;
        ASSERT_EQ(0, kq_sim_router_counter_words_set(rif_counter(o->rif), words, 60));

        const std::string text = kestd::zof_read("/run/stats/router/basic/all");
        // The table reports an interface it cannot place with this text, so its absence matters as
        // much as the row that follows.
        EXPECT_EQ(std::string::npos, text.find("Failed to find rif entry")) << text;
        char row[160];
        std::snprintf(row, sizeof row, "%-5d %-8d %-5d %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu\n", o->router_id,
                      o->rif, 0, 2000ul, 2004ul, 2001ul, 2005ul, 2008ul, 2014ul);
        EXPECT_NE(std::string::npos, text.find(row)) << text;
        // Words 10 and 16 again, with the space that the error views print before the newline.
        char errors[96];
        std::snprintf(errors, sizeof errors, "%-5d %-8d %-5d %-12lu %-12lu \n", o->router_id, o->rif, 0, 2010ul,
                      2016ul);
        EXPECT_NE(std::string::npos, kestd::zof_read("/run/stats/router/basic/errors").find(errors));
    });
}

// Checks the rules around the route table, then builds a three-way ECMP by hand in which one next
// hop has lost its counter.
TEST_F(l3_tables, route_table_rules_and_ecmp_rows_keep_to_their_next_hop)
{
    isolated([&] {
        up_with_svi();
        // Route statistics are turned on before the default route is added.
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/route/enable", "1"));
        hal_route &dflt = route("0.0.0.0", 0);
        via_svi(dflt, "10.0.0.1");
        ASSERT_EQ(1, add(dflt));
        const std::vector<std::string> routes = lines(kestd::zof_read("/run/stats/route/all"));
        // Makes sure that the fixed positions checked next exist. The number of routes is left
        // open.
        ASSERT_GE(routes.size(), 6u);
        // The heading is the status line, a rule of 84, the titles, a blank line and a second rule
        // of 84. The closing rule is the shorter 78.
        EXPECT_EQ(std::string(84, '-'), routes[1]);
        EXPECT_EQ("", routes[3]);
        EXPECT_EQ(std::string(84, '-'), routes[4]);
        EXPECT_EQ(k_rule, routes.back());

        // three IP next hops, the second without a counter
        std::vector<hal_brx_ecmp_nh_key> keys(3);
        std::vector<hal_brx_ecmp_nh_data> data(3);
        for (uint16_t i = 0; i < 3; ++i) {
            keys[i].hw_key.type = 1;
            keys[i].hw_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_IPV4;
            keys[i].hw_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = 0x0a000001u + i;
            keys[i].hw_key.next_hop_key_entry.ip.rif = svi_rif();
            keys[i].hw_weight = 1;
            data[i].nh_data.weight = 1;
            data[i].nh_data.action = KQ_ROUTER_ACTION_FORWARD;
        }
        hal_brx_ecmp ecmp{};
        ecmp.ecmp_id.hal_id = 9;
        ecmp.ecmp_type = KQ_ECMP_TYPE_STATIC;
        ecmp.ecmp_data.container_type = KQ_ECMP_CONTAINER_TYPE_IP;
        ecmp.ecmp_data.num_next_hops = 3;
        // The ECMP holds bare pointers into the two vectors, so they must not be resized and must
        // outlive it.
        ecmp.ecmp_data.nh_key = keys.data();
        ecmp.ecmp_data.nh_data = data.data();
        ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_hw_ecmp_set(handle_, KQ_ACCESS_CMD_CREATE, &ecmp));
        // The create call fills in the counter ids, and without one there would be nothing to put
        // traffic on.
        ASSERT_NE(0u, data[0].nh_data.counter_id);
        ASSERT_EQ(0, kq_sim_flow_counter_hit(data[0].nh_data.counter_id, 9, 900));
        // The id is kept aside and zeroed in the record only. The counter itself still exists on
        // the switch.
        const uint32_t second = data[1].nh_data.counter_id;
        data[1].nh_data.counter_id = 0;
        hash_table_t *by_id = hal_brx_nexthop_module_data_get(handle_)->ecmp_sdk_id_ht;
        // A private table holding only this ECMP takes the place of the module's for one read, so
        // the rows printed are known exactly.
        hash_table_t *mine = hash_table_alloc(4);
        hash_table_add(mine, &ecmp.ecmp_id.sdk_id, sizeof ecmp.ecmp_id.sdk_id, &ecmp);
        hal_brx_nexthop_module_data_get(handle_)->ecmp_sdk_id_ht = mine;
        const std::vector<std::string> rows = lines(kestd::zof_read("/run/stats/ecmp/all"));
        // The original table goes back before the next assertion, because a failed one would leave
        // the lambda with the private table still installed.
        hal_brx_nexthop_module_data_get(handle_)->ecmp_sdk_id_ht = by_id;
        // Four lines of heading, three rows and the closing rule.
        ASSERT_EQ(8u, rows.size());
        char r0[160], r1[160];
        std::snprintf(r0, sizeof r0, "%-8d %-8d %-8d %-8d %-40s %-12lu %-12lu", ecmp.ecmp_id.sdk_id, 0, 1, svi_rif(),
                      "10.0.0.1", 9ul, 900ul);
        // Rows after the first show a dash in place of the ECMP id. The next hop without a counter
        // must print zeros, not repeat the 9 and 900 of the row above.
        std::snprintf(r1, sizeof r1, "%-8s %-8d %-8d %-8d %-40s %-12lu %-12lu", "    -", 1, 1, svi_rif(), "10.0.0.2",
                      0ul, 0ul);
        EXPECT_EQ(r0, rows[4]);
        EXPECT_EQ(r1, rows[5]);
        EXPECT_EQ(0u, rows[6].find("    -    2 ")) << rows[6];
        // The counter id is put back before the destroy call, which then gets the ECMP as it was
        // created.
        data[1].nh_data.counter_id = second;
        hash_table_free(mine);
        hal_brx_hw_ecmp_set(handle_, KQ_ACCESS_CMD_DESTROY, &ecmp);
    });
}

using other_tables = stats_switch;

// Covers the GRE node with no tunnel present, and then the resource tables with reads made to fail
// in different ways.
TEST_F(other_tables, gre_without_tunnel_and_resource_tables)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/vxlan/enable", "1"));
        // With the vxlan switch on, the GRE node reports itself enabled and says that there is no
        // tunnel of its type.
        EXPECT_EQ("GRE statistics dumps is enabled\nTunnel type 1 not present\n", kestd::zof_read("/run/stats/gre/all"));

        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/rm/enable", "1"));
        // A disabled module on the second hardware read must not end the table: the nine hardware
        // rows are still expected below, KvdHash included. The second fault hits the first
        // free-entries read, which is UnicastMac.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_rm_hw_utilization_get", KQ_STATUS_MODULE_DISABLED, KQ_SIM_FAULT_NTH, 2));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_rm_free_entries_by_type_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
        const std::vector<std::string> all = lines(kestd::zof_read("/run/stats/rm/all"));
        // header, then the software table (rule, titles, rule, error line, 18 rows, rule), then the
        // hardware table (rule, titles, rule, 9 rows, rule)
        ASSERT_EQ(1u + 3 + 1 + 18 + 1 + 3 + 9 + 1, all.size());
        // The failure message is printed where it occurs, just before the row it belongs to, and
        // moves the software rows down by one line.
        EXPECT_EQ(std::string("Failed to get free entries for resource UnicastMac rv=") + kq_status_str(KQ_STATUS_ERROR),
                  all[4]);
        // The eighteen software resources in the order they are printed. The loops below pair them
        // with lines by position.
        const char *sw[] = {"UnicastMac",     "MulticastMac",        "FibIPv4Unicast",       "FibIPv6Unicast",
                            "FibIPv4Multicast", "IPv4Neighbor",      "IPv6Neighbor",         "Adjacency",
                            "Vlan",           "VPorts",              "Fid",                  "Acl",
                            "AclRulesTwoKeyBlock", "AclRulesFourKeyBlock", "AclRulesSixKeyBlock", "RIFCounterBasic",
                            "RIFCounterEnhanced", "FlowCounter"};
        for (size_t i = 0; i < 18; ++i)
            EXPECT_EQ(0u, all[5 + i].find(std::string(sw[i]) + " ")) << all[5 + i];
        // the failed free-entries read shows 0 in its row's Free column
        std::istringstream fields(all[5]);
        // Reading by whitespace splits the row into columns whatever their widths, and the fourth
        // is the number of free entries.
        std::string name, used, allocated, free_entries;
        fields >> name >> used >> allocated >> free_entries;
        EXPECT_EQ("0", free_entries) << all[5];
        const char *hw[] = {"TCam", "KvdHash", "KvdLinear", "AclGroupTable", "PortGroup", "FlowCounter",
                            "AclRegionsTable", "AclsInGroupsTable", "Generic"};
        // Hardware rows start at 1 + 3 + 1 + 18 + 1 + 3 = 27.
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ(0u, all[27 + i].find(std::string(hw[i]) + " ")) << all[27 + i];
        EXPECT_EQ(k_rule, all.back());

        // the software node: its own header and the software table alone,
        // the same rows as in the whole
        const std::vector<std::string> sw_only = lines(kestd::zof_read("/run/stats/rm/sw"));
        ASSERT_EQ(1u + 3 + 18 + 1, sw_only.size());
        EXPECT_EQ("RM software statistics dumps is enabled", sw_only[0]);
        // The rule, titles and second rule must be identical in both nodes, while the status lines
        // above them differ.
        EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.begin() + 4),
                  std::vector<std::string>(sw_only.begin() + 1, sw_only.begin() + 4));
        for (size_t i = 0; i < 18; ++i)
            EXPECT_EQ(0u, sw_only[4 + i].find(std::string(sw[i]) + " ")) << sw_only[4 + i];
        EXPECT_EQ(k_rule, sw_only.back());

        // a failed hardware read ends its table; the software table still prints
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_rm_hw_utilization_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 3));
        const std::string hw_text = kestd::zof_read("/run/stats/rm/hw");
        // The third resource is KvdLinear. Unlike the disabled module above, a general error is
        // followed by the closing rule and a final failure line, so the later resources have no
        // rows.
        EXPECT_NE(std::string::npos, hw_text.find(std::string("Failed to get hw utilisation for resource KvdLinear rv=") +
                                                  kq_status_str(KQ_STATUS_ERROR) + "\n" + k_rule + "\noperation failed\n"))
            << hw_text;
    });
}

// Gives one bond known counter words, checks both bond views, then a failed read and the clear of
// every bond.
TEST_F(other_tables, bond_tables_and_clear)
{
    isolated([&] {
        ASSERT_TRUE(up());
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/bond/enable", "1"));
        uint32_t id = 0;
        kestd_ifname_set(150, "bond1");
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_create>(handle_)(handle_, &id, 150, 9000, nullptr, false, 0));
        hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_bond_id(handle_, id);
        ASSERT_NE(nullptr, bond);
        bond->lag_id = 0x20000100;  // as if its LAG existed
        // Seventeen words, each 1000 plus its index, so each expected number below names the word
        // that its column must come from.
        uint64_t words[17];
        for (uint32_t i = 0; i < 17; ++i)
            words[i] = 1000 + i;
        // The words are written over the whole CLI record of the LAG. Bond counters are read with
        // the LAG's id, as if it were a port.
        ASSERT_EQ(0, kq_sim_port_counter_record_set(KQ_SIM_CNTR_CLI, bond->lag_id, 0, words, sizeof words));
        char errors[128], traffic[256];
        // The error columns are words 6, 7, 9 and 16.
        std::snprintf(errors, sizeof errors, "%-12s %-12lu %-12lu %-12lu %-12lu", bond->name, 1006ul, 1007ul, 1009ul,
                      1016ul);
        // The traffic columns come in pairs ten words apart: 1 and 11, 3 and 13, 4 and 14, 5 and
        // 15, 2 and 12.
        std::snprintf(traffic, sizeof traffic, "%-12s %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu",
                      bond->name, 1001ul, 1011ul, 1003ul, 1013ul, 1004ul, 1014ul, 1005ul, 1015ul, 1002ul, 1012ul);
        const std::vector<std::string> e = lines(kestd::zof_read("/run/stats/bond/errors"));
        ASSERT_EQ(6u, e.size());
        EXPECT_EQ("Bond error statistics dump is enabled", e[0]);
        EXPECT_EQ(errors, e[4]);
        const std::vector<std::string> t = lines(kestd::zof_read("/run/stats/bond/all"));
        ASSERT_EQ(6u, t.size());
        EXPECT_EQ(traffic, t[4]);

        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_cli_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        const std::vector<std::string> failed = lines(kestd::zof_read("/run/stats/bond/all"));
        ASSERT_EQ(6u, failed.size());
        // The error line takes the place of the bond's row, so the table keeps its six lines and
        // its closing rule.
        EXPECT_EQ(std::string("ERROR: Failed to get bond counters for bond ") + bond->name + " (0x20000100)", failed[4]);

        kq_sim_calls_clear();
        ASSERT_EQ(0, write("/ctrl/hal/brx/stats/bond/clear", "1"));
        // One bond gives exactly one call, on the LAG's id.
        EXPECT_EQ(std::vector<std::string>{"cmd=32 lid=0x20000100"}, call_args_of("kq_api_port_counter_cli_get"));
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_counter_cli_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        // The function is called directly here because its result, 0 for a failed clear, is what
        // is being checked.
        EXPECT_EQ(0, hal_brx_stats_bond_clear_all(handle_));
        EXPECT_TRUE(logged(std::string("ERR Failed to clear cli counters for bond ") + bond->name + ", status - " +
                           kq_status_str(KQ_STATUS_ERROR)));
    });
}

} // namespace
} // namespace stats
