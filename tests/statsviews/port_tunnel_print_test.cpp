// The port statistics printer's groups without a counter group of their own
// (histories, an unknown group) and the VNI table's choice of rows.
#include <string>
#include <vector>

#include <kestd_test.h>
#include <kq_api_tunnel.h>
#include <kq_sim.h>

#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_bulk.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/overlay/hal_brx_vpn.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "backend/brx/show/hal_brx_stats_port_print.h"
#include "backend/brx/show/hal_brx_stats_tunnel_print.h"
#include "tests/dump/dump_fixture.h"
#include "tests/l3/l3_fixture.h"

namespace {

using dump::captured;
using namespace testsupport;

// Fixture for calling the printers directly, without going through nodes. The tests alter live
// records or add their own to the module tables, so they must put back or remove what they changed
// before their locals go away.
class stats_print : public l3::l3_switch {
protected:
    // The records come in the table's walk order. The test uses any one of them and the total
    // number, so no sorting is needed.
    std::vector<hal_brx_port_info_entry *> ports()
    {
        std::vector<hal_brx_port_info_entry *> all;
        hash_table_foreach(
            hal_brx_port_module_data_get(handle_)->linux_intf_ht,
            [](void *v, void *arg) {
                static_cast<std::vector<hal_brx_port_info_entry *> *>(arg)->push_back(
                    static_cast<hal_brx_port_info_entry *>(v));
                return HASH_TABLE_WALK_CONTINUE;
            },
            &all);
        return all;
    }
    // The search resumes one character after each match, so overlapping matches would count
    // separately.
    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

// Prints groups for a null port, for a real one, and for a record whose name has been changed, and
// compares the text.
TEST_F(stats_print, histories_and_unknown_groups)
{
    four_ports();
    isolated([&] {
        ASSERT_TRUE(up());
        const std::vector<hal_brx_port_info_entry *> all = ports();
        ASSERT_FALSE(all.empty());
        hal_brx_port_info_entry *p = all[0];
        // The poll history is freed and the pointer cleared, so the bulk group has only its title
        // to print and nothing later can reach the freed memory. The watchdog history is only set
        // aside, and is put back further down.
        std::free(p->bulk_stats);
        p->bulk_stats = nullptr;
        void *fc_wd = p->fc_wd;
        p->fc_wd = nullptr;
        struct row {
            hal_brx_port_info_entry *port;
            uint32_t group;
            std::string text;
        };
        const std::string name = p->linux_intf;
        // For a null port these two history groups print nothing. For an unknown group the printer
        // repeats the number it was given.
        const row rows[] = {
            {p, HAL_BRX_STATS_PORT_BULK,
             " Bulk stats polling for port " + name + "\n =====================================\n"},
            {nullptr, HAL_BRX_STATS_PORT_BULK, ""},
            {nullptr, HAL_BRX_STATS_PORT_PFC_WD, ""},
            {p, 14, "Invalid type 14\n"},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.group);
            // A fresh capture per row keeps the text of one group out of the next comparison.
            captured c;
            hal_brx_stats_port_print(r.port, r.group, c.out());
            EXPECT_EQ(r.text, c.text());
        }
        captured every;
        // With a null port an unknown group is handled once per port, unlike the history groups
        // above, so the expected text is one line for each record.
        hal_brx_stats_port_print(nullptr, 14, every.out());
        std::string each_port;
        for (size_t i = 0; i < all.size(); ++i)
            each_port += "Invalid type 14\n";
        EXPECT_EQ(every.text(), each_port);

        // a port the daemon does not know: no poll lines, the samples still
        hal_brx_fc_wd_sample samples[HAL_BRX_FC_WD_SAMPLES] = {};
        // One value in the last of the ten samples, at the last priority. Finding it in the output
        // shows that the printer reaches the end of both.
        samples[9].pause_frames[7] = 77;
        // The record now points at a local array, so the saved pointer must be restored before
        // this function ends.
        p->fc_wd = samples;
        char saved[sizeof p->linux_intf];
        std::memcpy(saved, p->linux_intf, sizeof saved);
        // Only the name inside the record changes. The printer gets the record directly, so no
        // lookup by the old name is needed to reach it.
        std::snprintf(p->linux_intf, sizeof p->linux_intf, "nosuch0");
        captured wd;
        hal_brx_stats_port_print(p, HAL_BRX_STATS_PORT_PFC_WD, wd.out());
        // The name and the history are put back before the checks, so a failed check cannot leave
        // the record altered.
        std::memcpy(p->linux_intf, saved, sizeof saved);
        p->fc_wd = fc_wd;
        const std::string text = wd.text();
        EXPECT_EQ(0u, text.find(" Fetching PFC Watchdog stats for port nosuch0\n"
                                " ===========================================\n"
                                " Idx: 0 \n"))
            << text;
        EXPECT_EQ(std::string::npos, text.find("PFC WD Stats"));
        EXPECT_EQ(10u, count(text, " Idx: "));
        EXPECT_NE(std::string::npos, text.find("   SP[7]: pause_duration: 0, pause_pkts: 77 \n"));
    });
}

// Builds a tunnel with four mappings of which one qualifies for a row, then covers a failed
// counter read and a tunnel with no mappings.
TEST_F(stats_print, vni_rows_only_for_created_vxlan_entries_counting_vni_statistics)
{
    isolated([&] {
        ASSERT_TRUE(up());
        hal_brx_vpn_module_data *vd = hal_brx_vpn_module_data_get(handle_);
        ASSERT_TRUE(vd && vd->logical_vpn_key_ht);
        // Two logical networks that differ in the statistics flag. The module's table is given
        // pointers to these locals, so both entries are deleted at the end of the test.
        hal_brx_logical_vpn counted{}, quiet{};
        counted.key = {1, 100};
        counted.flags = HAL_BRX_LVPN_VNI_STATS;
        quiet.key = {1, 200};
        ASSERT_EQ(1, hash_table_add(vd->logical_vpn_key_ht, &counted.key, sizeof counted.key, &counted));
        ASSERT_EQ(1, hash_table_add(vd->logical_vpn_key_ht, &quiet.key, sizeof quiet.key, &quiet));

        // Makes a mapping with three counters of its own and 3 packets of 300 bytes in total on
        // the unicast encapsulation counter. The other two stay at zero, so a column that read the
        // wrong counter would show.
        auto entry = [&](uint32_t vni, uint32_t ln_key, uint32_t type, uint8_t flags) {
            hal_brx_vpn_map_entry m{};
            m.map.type = type;
            m.map.vni = vni;
            m.ln_key = ln_key;
            m.ln_type = 1;
            m.flags = flags;
            for (uint32_t *id : {&m.decap_counter_id, &m.encap_uc_counter_id, &m.encap_mc_counter_id})
                EXPECT_EQ(KQ_STATUS_SUCCESS, hal_brx_sdk_flow_counter_set(brx_handle, HAL_BRX_COUNTER_ECMP, id, nullptr));
            EXPECT_EQ(0, kq_sim_flow_counter_hit(m.encap_uc_counter_id, 3, 300));
            return m;
        };
        // The first entry qualifies, and each of the others fails a single condition. The last two
        // refer to network 100, which does count, so only the missing flag or the tunnel type can
        // exclude them.
        hal_brx_vpn_map_entry maps[] = {
            entry(100, 100, KQ_TUNNEL_TYPE_NVE_VXLAN, HAL_BRX_VPN_MAP_CREATED),
            entry(200, 200, KQ_TUNNEL_TYPE_NVE_VXLAN, HAL_BRX_VPN_MAP_CREATED),  // statistics off
            entry(101, 100, KQ_TUNNEL_TYPE_NVE_VXLAN, 0),                        // not created
            entry(102, 100, KQ_TUNNEL_TYPE_NVE_VXLAN_GPE, HAL_BRX_VPN_MAP_CREATED),
        };
        hal_brx_vpn_tunnel_entry tunnel{};
        tunnel.map_ht = hash_table_alloc(8);
        // The loop takes references because the table stores the address of each element. A copy
        // per iteration would leave it with dangling pointers.
        for (hal_brx_vpn_map_entry &m : maps)
            hash_table_add(tunnel.map_ht, &m.map.vni, sizeof m.map.vni, &m);
        // The rule is as wide as the titles: two columns of 10, six of 12 and seven spaces make
        // 99.
        const std::string rule(99, '-');
        // The two formats are not the same: a row has two spaces after the VLAN column where the
        // titles have one.
        char titles[160], row[160];
        std::snprintf(titles, sizeof titles, "%-10s %-10s %-12s %-12s %-12s %-12s %-12s %-12s\n", "VNI", "VLAN",
                      "EncapPkts", "EncapBytes", "DecapPkts", "DecapBytes", "EncapMCPkts", "EncapMCBytes");
        // no vFID entry for vFID 0: VLAN 0
        std::snprintf(row, sizeof row, "%-10d %-10d  %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu\n", 100, 0, 3ul, 300ul,
                      0ul, 0ul, 0ul, 0ul);
        const std::string head = "\nPer VNI Statistics\n" + rule + "\n" + titles + rule + "\n";
        captured all;
        hal_brx_stats_vxlan_vni_print(all.out(), &tunnel);
        // Comparing the whole text proves that there is exactly one row and that the three other
        // mappings left no trace.
        EXPECT_EQ(head + row + rule + "\n", all.text());

        // the unicast encapsulation read fails: a warning, no row
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_flow_counter_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        captured failed;
        // The callback is called for a single mapping, so the second counter read is the one for
        // unicast encapsulation. The first read succeeds, yet nothing is printed, because a row
        // comes out whole or not at all.
        hal_brx_stats_tunnel_map_cb(&maps[0], failed.out());
        EXPECT_EQ("", failed.text());
        EXPECT_TRUE(logged(std::string("WARN encap uc stats fetch failed for VNI - 100, Error - ") +
                           kq_status_str(KQ_STATUS_ERROR)));

        // a tunnel without a map table prints the empty table
        hal_brx_vpn_tunnel_entry bare{};
        captured empty;
        // The entry is zero-initialised, so its map table pointer is null, and the printer must
        // cope with that.
        hal_brx_stats_vxlan_vni_print(empty.out(), &bare);
        EXPECT_EQ(head + rule + "\n", empty.text());

        hash_table_free(tunnel.map_ht);
        // The entries point at locals of this function, so they must leave the module's table
        // before it returns.
        hash_table_delete(vd->logical_vpn_key_ht, &counted.key, sizeof counted.key, nullptr);
        hash_table_delete(vd->logical_vpn_key_ht, &quiet.key, sizeof quiet.key, nullptr);
    });
}

} // namespace
