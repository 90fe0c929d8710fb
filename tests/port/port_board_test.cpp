// A front panel brought up the way device bring-up drives the port code:
// lane cache from the chip, ports.conf, initialisation and breakout, the
// porttab, SDK lane mapping, the engine and the kernel network devices.
#include "port_fixture.h"
#include "backend/brx/show/hal_brx_table_print.h"
#include "backend/brx/port/hal_brx_port_conf.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "backend/brx/port/hal_brx_port_lane.h"
#include "backend/brx/port/hal_brx_port_netdev.h"
#include "tests/support/captured.h"

#include <kq_net.h>
#include <netlink/errno.h>

namespace {

using testsupport::log_count;
using port_test::PortWorld;
using testsupport::calls_of;

// Rebuilds a small front panel on the simulated chip and checks what the port code leaves behind:
// port entries, lookup tables, SDK mappings and kernel netdev records. SetUp plants the lanes and
// a ports.conf, bring_up() then runs the start-up steps in order, and added_ keeps the ports that
// reached the engine, in the order they were added. Each test but DeleteAllNetdevs starts from
// bring_up(). Entry i stands for local port i + 1, so local port 17 is dev_port(16).
class PortBoard : public PortWorld {
protected:
    void SetUp() override
    {
        PortWorld::SetUp();
        // label 5 (local port 17) uses separate receive lanes
        kqd_reg_pmlp_t r{};
        // The register is read first so that its other fields go back unchanged. This has to
        // happen before bring_up(), which takes the lanes from the chip.
        ASSERT_EQ(0, kq_sim_reg_read(kDevId, "pmlp", 17, &r, sizeof(r)));
        r.diff_rx_tx = 1;
        // Entries 0 to 3 become 7, 6, 5 and 4, so a breakout that copied the transmit lane, or
        // used the first receive lane for each subport, fails the rx_lane check.
        for (int i = 0; i < 4; ++i)
            r.rx_lane[i] = static_cast<uint8_t>(7 - i);
        ASSERT_EQ(0, kq_sim_reg_write(kDevId, "pmlp", 17, &r, sizeof(r)));
        // One whole port, one split in four and one switched off. No ports_width.conf is written,
        // which is why bring_up() expects 0 from the width reader.
        file("/etc/velorin/ports.conf", "# front panel\n1=100G\n5=4x25G\n6=disabled\n");
    }

    // Device bring-up, port by port.
    void bring_up()
    {
        // A failed ASSERT in this helper returns from bring_up() alone; the calling test goes on,
        // so it has to check the outcome itself.
        for (uint32_t i = 0; i < num_ports_; ++i) {
            kqd_reg_pspa_t pspa{};
            ASSERT_EQ(0, kq_sim_reg_read(kDevId, "pspa", i + 1, &pspa, sizeof(pspa)));
            // With swid 255 the port is flagged as unmapped and gets no lane cache entry from this
            // loop.
            if (pspa.swid == 255) {
                dev_port(i)->unmapped = 1;
                continue;
            }
            ASSERT_EQ(1, hal_brx_port_self_init_cache(dev_port(i), dev_, pspa.swid));
        }
        ASSERT_EQ(1, hal_brx_cache_split_info(dev_));
        // The reader turns label numbers into local ports through the lane cache, so it has to
        // wait until the first loop has filled it.
        ASSERT_EQ(1, hal_brx_ports_conf_read());
        EXPECT_EQ(0, hal_brx_ports_width_read());
        for (uint32_t i = 0; i < num_ports_; ++i)
            ASSERT_EQ(1, hal_brx_port_self_init(dev_port(i)));
        // Sized before data() is handed to the split, which fills the slot at local_port - 1; a
        // later resize could move the storage.
        port_cfg_.resize(hal_num_ports_max);
        // A second pass on purpose: splitting label 5 also fills entries 17 to 19, and in a merged
        // loop their own self_init would run after the split had set them up.
        for (uint32_t i = 0; i < num_ports_; ++i) {
            hal_brx_port_info_entry *p = dev_port(i);
            if (p->def_width && hal_brx_ports_conf_enabled(static_cast<int32_t>(i))) {
                ASSERT_EQ(1, hal_brx_port_self_split(p, dev_, port_cfg_.data()));
            }
        }
        // the porttab the bring-up writes from the layout
        std::string porttab = "# porttab file auto created by kestd\n";
        for (uint32_t i = 0; i < num_ports_; ++i) {
            const hal_brx_port_info_entry *p = dev_port(i);
            // A port without an SDK name was left unconfigured, as label 6 is here, and gets no
            // porttab row.
            if (!p->sdk_intf[0])
                continue;
            const uint8_t split = ports_conf_tab[p->local_port - 1];
            std::string name = "swp" + std::to_string(p->label_port);
            // The suffix is the first lane divided by the width: lane 2 at width 1 gives swp5s2. A
            // width of 0 is replaced by 1 to avoid dividing by zero.
            if (p->width != p->def_width || split > 1)
                name += "s" + std::to_string((p->lane[0]) / (p->width ? p->width : 1));
            porttab += name + " " + p->sdk_intf + " 0\n";
        }
        file(porttab_path, porttab);
        ASSERT_EQ(1, hal_brx_porttab_read());
        // Drops the calls made so far, so that the tests count just the mapping calls of the loop
        // below.
        kq_sim_calls_clear();
        // the SDK's lids, the mapping, then the engine
        for (uint32_t i = 0; i < num_ports_; ++i) {
            hal_brx_port_info_entry *p = dev_port(i);
            if (!p->sdk_intf[0])
                continue;
            // The device id sits above bit 16 and the local port below it. It is set before the
            // mapping call, whose error text names the port by this value.
            p->lid = (uint32_t{kDevId} << 16) | p->local_port;
            ASSERT_EQ(1, hal_brx_port_mapping_set(kDevId, p));
            engine_add(p, i);
            const char *step = nullptr;
            ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_port_engine_names_add(nullptr, p, &step));
            // Added in the same order as the mappings were set, so index i also finds the matching
            // call and netdev record in OneNetdevUpdateAndOneMappingPerPort.
            added_.push_back(p);
        }
    }

    std::vector<hal_brx_device_port_config> port_cfg_;
    std::vector<hal_brx_port_info_entry *> added_;
};

TEST_F(PortBoard, BreakoutAndLookups)
{
    bring_up();
    // One whole port plus four subports. This also stops the test when bring_up() was cut short.
    ASSERT_EQ(5u, added_.size());   // swp1 and swp5s0..swp5s3

    const struct {
        uint32_t index;
        const char *name;
        const char *sdk;
        uint8_t lane;
    } subports[] = {{16, "swp5s0", "xe17", 0}, {17, "swp5s1", "xe18", 1}, {18, "swp5s2", "xe19", 2},
                    {19, "swp5s3", "xe20", 3}};
    for (const auto &s : subports) {
        SCOPED_TRACE(s.name);
        hal_brx_port_info_entry *p = dev_port(s.index);
        EXPECT_STREQ(s.name, p->linux_intf);
        EXPECT_STREQ(s.sdk, p->sdk_intf);
        EXPECT_EQ(1, p->width);
        EXPECT_EQ(s.lane, p->lane[0]);
        // The map has one bit per lane, so a one-lane subport has a single bit set: lane 2 gives
        // 4.
        EXPECT_EQ(1u << s.lane, p->lane_bmap);
        EXPECT_EQ(7 - s.lane, p->rx_lane[0]);   // the parent's receive lane of the subport's own lane
        EXPECT_EQ(1, p->use_rx_tx);
        EXPECT_EQ(p, hal_brx_port_get(nullptr, s.index));
        EXPECT_EQ(p, hal_brx_port_get_by_linux_intf(nullptr, s.name));
        EXPECT_EQ(p, hal_brx_port_get_by_sdk_intf(nullptr, s.sdk, 0));
        uint32_t hal_port = 0;
        EXPECT_NE(nullptr, hal_brx_port_get(nullptr, s.index));
        hal_brx_lid2hal(p->lid, &hal_port);
        EXPECT_EQ(s.index, hal_port);
        EXPECT_EQ(p->local_port, p->sysport);
        // Each subport has its own configuration slot, yet all four carry the speed cached for the
        // parent, entry 16.
        EXPECT_EQ(port_lane_cache[16].init_speed, port_cfg_[p->local_port - 1].speed);
    }
    // the module belongs to the first subport
    EXPECT_EQ(dev_port(16), hal_brx_port_get_by_module(nullptr, 0, 4));
    // Modules count from 0 while labels count from 1: module 0 is label 1, module 4 is label 5.
    EXPECT_EQ(dev_port(0), hal_brx_port_get_by_module(nullptr, 0, 0));
    EXPECT_STREQ("swp1", dev_port(0)->linux_intf);
    EXPECT_EQ(4, dev_port(0)->width);

    // label 6 is disabled: nothing configured on local port 21
    hal_brx_port_info_entry *six = dev_port(20);
    EXPECT_STREQ("", six->sdk_intf);
    EXPECT_STREQ("", six->linux_intf);
    // The entry itself still exists, but neither the index lookup nor the module lookup returns
    // it.
    EXPECT_EQ(nullptr, hal_brx_port_get(nullptr, 20));
    EXPECT_EQ(nullptr, hal_brx_port_get_by_module(nullptr, 0, 5));
    EXPECT_EQ(5u, hal_brx_port_cfg_get(nullptr));
}

// The three lookup tables are readable in the state tree: each added port
// once in the kernel-name and SDK-name tables, its lid in the logical-id
// table, each line as the table's printer gives it.
TEST_F(PortBoard, LookupTablesInTheStateTree)
{
    bring_up();
    const std::string linux_tab = kestd::zof_read("/run/hal/tables/Backend_Port_Info__Linux__Table");
    const std::string sdk_tab = kestd::zof_read("/run/hal/tables/Backend_Port_Info__SDK__Table");
    const std::string lid_tab = kestd::zof_read("/run/hal/tables/Backend_Port_Logical_Ids_Table");
    // Prints a single entry with the table's own callback into a captured stream, so the expected
    // text follows the printer's format and need not be spelled out here. The callback must also
    // add the record's size to the running total.
    auto line_of = [](hash_table_print_cb print, const void *key, void *value, size_t record) {
        testsupport::captured cap;
        FILE *out = cap.out();
        uint64_t total = 0;
        print(key, nullptr, value, out, &total);
        std::string line = cap.text();
        EXPECT_EQ(record, total) << "one record counted per entry";
        return line;
    };
    for (hal_brx_port_info_entry *p : added_) {
        SCOPED_TRACE(p->linux_intf);
        const std::string port_line = line_of(hal_brx_port_info_entry_zof_print_callback, nullptr, p, sizeof *p);
        EXPECT_NE(std::string::npos, linux_tab.find(port_line)) << linux_tab;
        EXPECT_NE(std::string::npos, sdk_tab.find(port_line)) << sdk_tab;
        // The value stored under a lid is rebuilt by hand from the device id and the hal port; the
        // lid itself is the key and is passed separately.
        hal_brx_lid_mapping_entry entry{kDevId, p->hal_port};
        EXPECT_NE(std::string::npos,
                  lid_tab.find(line_of(hal_brx_lid_mapping_entry_zof_print_callback, &p->lid, &entry, sizeof entry)))
            << lid_tab;
    }
    // The searches above show that each port is present; the count in the title shows that nothing
    // else is, here ": 5 entries".
    const std::string count = ": " + std::to_string(added_.size()) + " entries";
    EXPECT_NE(std::string::npos, linux_tab.find("Backend Port Info (Linux) Table" + count));
    EXPECT_NE(std::string::npos, sdk_tab.find("Backend Port Info (SDK) Table" + count));
    EXPECT_NE(std::string::npos, lid_tab.find("Backend Port Logical Ids Table" + count));
}

TEST_F(PortBoard, OneNetdevUpdateAndOneMappingPerPort)
{
    bring_up();
    ASSERT_EQ(added_.size(), kq_netdev_recorder_count());
    const auto maps = calls_of("kq_api_port_mapping_set");
    ASSERT_EQ(added_.size(), maps.size());
    for (size_t i = 0; i < added_.size(); ++i) {
        const hal_brx_port_info_entry *p = added_[i];
        SCOPED_TRACE(p->linux_intf);
        kq_netdev_link_record rec{};
        ASSERT_EQ(0, kq_netdev_recorder_get(i, &rec));
        EXPECT_STREQ(p->linux_intf, rec.name);
        EXPECT_STREQ(KQ_NETDEV_LINK_KIND, rec.kind);
        EXPECT_EQ(p->lid, rec.port);
        EXPECT_EQ(p->swid, rec.unit);
        EXPECT_EQ(1, rec.pipeline);
        // Compared as a whole mask, so an update that set a further attribute would fail as well.
        EXPECT_EQ(KQ_NETDEV_SET_PORT | KQ_NETDEV_SET_UNIT | KQ_NETDEV_SET_PIPELINE, rec.set_mask);
        EXPECT_EQ(0, rec.flags);

        // The length is checked before the copy, since memcpy reads a full kq_port_mapping_t from
        // the recorded bytes.
        ASSERT_EQ(sizeof(kq_port_mapping_t), maps[i].record_len);
        kq_port_mapping_t m{};
        std::memcpy(&m, maps[i].record, sizeof(m));
        EXPECT_EQ(p->local_port, m.local_port);
        EXPECT_EQ(1u, m.mapping_mode);
        EXPECT_EQ(p->module, m.module);
        EXPECT_EQ(p->width, m.width);
        EXPECT_EQ(p->lane_bmap, m.lane_bmap);
        EXPECT_EQ(p->slot, m.slot);
        kq_port_mapping_t back{};
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_mapping_get(brx_handle, &p->lid, &back, 1));
        // Reading the mapping back shows that the chip model holds what was sent, byte for byte;
        // both structures start zeroed.
        EXPECT_EQ(0, std::memcmp(&m, &back, sizeof(m)));
    }
}

TEST_F(PortBoard, MappingDuringWarmStartAndUnmapping)
{
    bring_up();
    hal_brx_port_info_entry *p = dev_port(16);
    kq_sim_calls_clear();
    // With issu set, the mapping call reports success without reaching the SDK.
    p->issu = 1;
    EXPECT_EQ(1, hal_brx_port_mapping_set(kDevId, p));
    EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_port_mapping_set"));

    // A copy taken after issu was set, to show that unmapping leaves the whole entry alone, its
    // width and lane map included. The zeros go into the SDK record only.
    const hal_brx_port_info_entry before = *p;
    EXPECT_EQ(1, hal_brx_port_mapping_unset(kDevId, p));   // the warm-start flag is not consulted
    const auto maps = calls_of("kq_api_port_mapping_set");
    ASSERT_EQ(1u, maps.size());
    kq_port_mapping_t m{};
    std::memcpy(&m, maps[0].record, sizeof(m));
    EXPECT_EQ(0u, m.mapping_mode);
    EXPECT_EQ(0, m.width);
    EXPECT_EQ(0, m.lane_bmap);
    EXPECT_EQ(p->local_port, m.local_port);
    EXPECT_EQ(p->module, m.module);
    EXPECT_EQ(0, std::memcmp(&before, p, sizeof(before)));
}

TEST_F(PortBoard, MappingFailures)
{
    bring_up();
    hal_brx_port_info_entry *p = dev_port(0);
    // The fault stays armed, so the set and the unset below both fail on it.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_mapping_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ALWAYS, 0));
    EXPECT_EQ(0, hal_brx_port_mapping_set(kDevId, p));
    EXPECT_EQ(0, hal_brx_port_mapping_unset(kDevId, p));
    char want[128];
    std::snprintf(want, sizeof(want), "ERR Failed to set port 0x%x swp1 mapping: %s", p->lid,
                  kq_status_str(KQ_STATUS_NO_RESOURCES));
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, want));
    // The unset message leaves out the kernel name, which keeps the two texts apart and lets each
    // be counted once.
    std::snprintf(want, sizeof(want), "ERR Failed to set port 0x%x mapping: %s", p->lid,
                  kq_status_str(KQ_STATUS_NO_RESOURCES));
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, want));
    kq_sim_fault_clear(nullptr);
}

TEST_F(PortBoard, NetdevNamesAndErrors)
{
    bring_up();
    hal_brx_port_info_entry *p = dev_port(0);
    // Empties the recorder, so that record 0 is the update made below and not one from bring_up().
    kq_netdev_recorder_clear();
    // The literal has exactly 16 characters, so its terminator is not copied. The recorded name
    // has to stop after 15.
    std::memcpy(p->linux_intf, "swp1234567890abc", 16);   // no NUL within 16
    hal_brx_port_netdev_set(nullptr, p);
    kq_netdev_link_record rec{};
    ASSERT_EQ(0, kq_netdev_recorder_get(0, &rec));
    EXPECT_STREQ("swp1234567890ab", rec.name);

    std::strcpy(p->linux_intf, "swp1");
    kestd_log_clear();
    // The result applies to later updates too: the direct call at the end gets the same error.
    kq_netdev_recorder_set_result(-NLE_NODEV);
    hal_brx_port_netdev_set(nullptr, p);
    const std::string nl = nl_geterror(-NLE_NODEV);
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, ("ERR Unable to update brx_kq_netdev link - " + nl).c_str()));
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR,
                                       ("ERR unable to update logical port for for swp1: " + nl).c_str()));
    // Placed after the log checks, so that a line it logs cannot disturb their counts of one.
    EXPECT_EQ(-NLE_NODEV, brx_kq_netdev_update_logical_port("swp1", 0, p->lid));
    kq_netdev_recorder_set_result(0);
}

TEST_F(PortBoard, DeleteAllNetdevs)
{
    hal_brx_port_netdev_unset_all(nullptr);
    // Without kq_net_init the call is still made once, and its failure is logged rather than
    // returned.
    EXPECT_EQ(1u, kq_sim_call_count_of("kq_net_interface_set"));
    std::string want = std::string("ERR failed: ") + kq_status_str(KQ_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, want.c_str()));

    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_net_init(nullptr, 1, 1));
    kestd_log_clear();
    hal_brx_port_netdev_unset_all(nullptr);
    EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_ERR, "ERR"));
    kq_net_deinit();
}

}  // namespace
