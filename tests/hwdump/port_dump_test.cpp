// The port object dump over a simulated corvane2: devices, partitions and
// port entries, the dispatcher by port kind, the property groups of a
// modelled port and the reads whose failure ends only their own block.
#include <gtest/gtest.h>

#include <kestd_test.h>
#include <kq_api_device.h>
#include <kq_api_fdb.h>
#include <kq_api_l2.h>
#include <kq_api_lag.h>
#include <kq_api_port_feature.h>
#include <kq_api_port_readback.h>
#include <kq_api_port_settings.h>
#include <kq_api_port_vport.h>
#include <kq_sim.h>

#include "backend/brx/port/hal_brx_port_sflow.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/show/hal_brx_hw_port_print.h"
#include "hwdump_fixture.h"
#include "tests/support/call_log.h"

namespace hwdump {
namespace {

using testsupport::calls_of;

// /run/hw/port/all with both switches on.
std::string port_dump()
{
    EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", "1"), 0);
    EXPECT_EQ(kestd::zof_write("/ctrl/hw/port", "1"), 0);
    return kestd::zof_read("/run/hw/port/all");
}

// The first registered device and its first network port.
struct first_port {
    kq_device_info_t device{};
    uint32_t lid = 0;
};
// Finds the port that the tests below work on, so it needs a device already registered by
// bring_up(). Without an external port in partition 0 the lid stays 0.
first_port first_network_port()
{
    first_port f;
    // The count goes in as the room in the list and comes back as the number filled in: 1 asks for
    // a single device, and 256 below matches the size of the entries array.
    uint32_t count = 1;
    EXPECT_EQ(kq_api_port_device_list_get(brx_handle, &f.device, &count), KQ_STATUS_SUCCESS);
    kq_port_device_entry_t entries[256]{};
    count = 256;
    EXPECT_EQ(kq_api_port_device_get(brx_handle, f.device.dev_id, 0, entries, &count), KQ_STATUS_SUCCESS);
    // A non-zero lid ends the loop, so the first external port wins and 0 can stand for "none
    // found yet".
    for (uint32_t i = 0; i < count && !f.lid; ++i)
        if (entries[i].port_mode == KQ_PORT_MODE_EXTERNAL)
            f.lid = entries[i].log_port;
    return f;
}

// Follows the nesting of the dump: devices at the top, then a heading per device and partition,
// the numbered port entries, and inside each entry the dump of the port itself.
TEST_F(hwdump_test, port_dump_lists_devices_then_each_partitions_ports)
{
    four_ports();
    isolated([&] {
        ASSERT_NE(bring_up(1), nullptr);
        const first_port f = first_network_port();
        const std::string text = port_dump();
        EXPECT_EQ(text.rfind("#Hardware port object dumps is enabled\n hw-devices:\n", 0), 0u) << text.substr(0, 200);
        EXPECT_TRUE(has(text, line(2, "device-node-type : leaf-local/spine-local/leaf/spine/hybrid") +
                                  line(2, "device-ports : " + std::to_string(f.device.num_ports)) +
                                  line(2, "device-type : corvane2") + at(2, "device-base-mac-address : ")));
        char entry[64];
        // The second number is the partition, here 0. Device 1 would give "hw-device-ports 1-0:".
        std::snprintf(entry, sizeof entry, "hw-device-ports %d-0:", f.device.dev_id);
        char header[64];
        std::snprintf(header, sizeof header, "hw-port-network 0x%x:", f.lid);
        EXPECT_TRUE(has(text, line(2, entry) + line(4, "port-entry: [00]") + line(6, "port-mode : external") +
                                  line(6, "hw-port-mapping:")));

        // The port's own dump starts at indent 6 right after the mapping's last line, so its
        // properties belong to this entry and not to the device.
        EXPECT_TRUE(has(text, line(8, "hw-configure : yes") + line(6, header) + at(8, "hw-logical-port")));
        // every registered network port of partition 0 is dumped once
        uint32_t entries = 0;
        // With no list and a count of 0 the call only reports how many entries there are, which is
        // the number the dump is held against.
        ASSERT_EQ(kq_api_port_device_get(brx_handle, f.device.dev_id, 0, nullptr, &entries), KQ_STATUS_SUCCESS);
        size_t dumped = 0;
        // Counts the entry headings, moving one character past each hit so that none is found
        // twice. Inside the loop the name "at" is the position and hides the line helper of that
        // name.
        for (size_t at = text.find("port-entry: ["); at != std::string::npos; at = text.find("port-entry: [", at + 1))
            ++dumped;
        EXPECT_EQ(dumped, entries);
        EXPECT_EQ(text.find("ERROR"), std::string::npos);
    });
}

// Takes away one thing at a time: first the partitions, then the base address read, last the
// device itself. Each step shows which parts of the dump depend on it.
TEST_F(hwdump_test, port_dump_without_devices_partitions_or_base_mac)
{
    four_ports();
    isolated([&] {
        ASSERT_NE(bring_up(1), nullptr);
        // Read while everything is still in place, since the lookup needs partition 0. The device
        // id is used for the delete at the end.
        const first_port f = first_network_port();

        kq_sim_swid_list_set(nullptr, 0);
        std::string text = port_dump();
        EXPECT_TRUE(has(text, line(0, "hw-devices:") + line(2, "ERROR: No swids found")));
        // Without partitions the dump stops under its first heading, before any device is
        // described, although the device is still registered.
        EXPECT_FALSE(has(text, "device-ports"));

        const kq_swid_t swid = 0;
        // Partition 0 has to come back first, or the dump would stop at the missing partitions and
        // never reach the base address read.
        kq_sim_swid_list_set(&swid, 1);
        ASSERT_EQ(kq_sim_fault_set("kq_api_port_device_base_mac_get", KQ_STATUS_ENTRY_NOT_FOUND, KQ_SIM_FAULT_ONCE, 0), 0);
        text = port_dump();
        // This line has a form of its own, "ERROR: name status: text", unlike the "ERROR_name :
        // text" of the port reads further down.
        EXPECT_TRUE(has(text, line(2, "ERROR: kq_api_port_device_base_mac_get status: " +
                                          std::string(kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND)))));
        EXPECT_FALSE(has(text, "device-base-mac-address"));
        EXPECT_TRUE(has(text, "hw-device-ports")) << "the partitions still follow";

        ASSERT_EQ(kq_api_port_device_set(brx_handle, KQ_ACCESS_CMD_DELETE, f.device.dev_id, nullptr, nullptr, 0),
                  KQ_STATUS_SUCCESS);
        // The whole text is compared, so nothing may follow the line about missing devices, even
        // though a partition is present.
        EXPECT_EQ(port_dump(), "#Hardware port object dumps is enabled\n" + line(0, "hw-devices:") +
                                   line(2, "ERROR: No devices found"));
    });
}

// Kinds 0, 1, 2 and 8 reach their printers; 3 to 7 print one line and read
// nothing from the chip.
TEST_F(hwdump_test, dispatcher_by_port_kind)
{
    four_ports();
    isolated([&] {
        ASSERT_NE(bring_up(1), nullptr);
        struct kind_case {
            uint32_t lid;
            const char *header;
        };
        // The kind is the top four bits of the port id: 0x10000002 >> 28 is 1, a LAG, 0x200a0001
        // gives 2, a vport, and 0x80010001 gives 8, an NVE port.
        const kind_case cases[] = {
            {0x00010001, "hw-port-network 0x10001:"},
            {0x10000002, "hw-port-lag 0x10000002:"},
            {0x200a0001, "hw-port-vport 0x200a0001:"},
            {0x80010001, "hw-port-nve 0x80010001:"},
        };
        for (const kind_case &c : cases) {
            const std::string text = printed([&](FILE *f) { hal_brx_hw_port_print(c.lid, f, 0); });
            // Checks just the heading and the start of the next line, which is enough to tell
            // which printer was reached.
            EXPECT_EQ(text.rfind(line(0, c.header) + at(2, "hw-logical-port"), 0), 0u) << text.substr(0, 80);
        }
        for (uint32_t kind = 3; kind <= 7; ++kind) {
            kq_sim_calls_clear();
            // Builds an id from the kind alone, for example 3 gives 0x30000001. Printing at indent
            // 2 also shows that the dispatcher hands the caller's indent on to this line.
            EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_port_print(kind << 28 | 1, f, 2); }),
                      line(2, "port-type : invalid"))
                << kind;
            EXPECT_TRUE(testsupport::calls().empty()) << kind;
        }
    });
}

// Sets values through the SDK calls and looks for the same values in the dump. Sampling is the
// exception: the dump shows it only once the backend has it switched on too.
TEST_F(hwdump_test, a_modelled_network_port_shows_what_the_chip_holds)
{
    four_ports();
    isolated([&] {
        hal_brx_backend *backend = bring_up(1);
        ASSERT_NE(backend, nullptr);
        const uint32_t lid = first_network_port().lid;
        ASSERT_EQ(kq_api_port_mtu_set(brx_handle, lid, 1500), KQ_STATUS_SUCCESS);
        ASSERT_EQ(kq_api_vlan_port_pvid_set(brx_handle, KQ_ACCESS_CMD_ADD, lid, 10), KQ_STATUS_SUCCESS);
        ASSERT_EQ(kq_api_fdb_src_miss_protect_set(brx_handle, lid, 1), KQ_STATUS_SUCCESS);
        kq_bridge_id_t fid = 0;
        ASSERT_EQ(kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &fid), KQ_STATUS_SUCCESS);
        kq_fdb_uc_mac_addr_params_t macs[3]{};
        // Three entries with addresses ending in 1, 2 and 3, all on this port and in the new
        // bridge. They must differ to count as three, the number macs-learnt shows below.
        for (uint8_t i = 0; i < 3; ++i) {
            macs[i].fid_vid = fid;
            macs[i].mac_addr[5] = static_cast<uint8_t>(i + 1);
            macs[i].log_port = lid;
        }
        uint32_t count = 3;
        ASSERT_EQ(kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, macs, &count), KQ_STATUS_SUCCESS);
        // sampling in the chip, but not switched on for the port in the backend
        kq_port_sflow_params_t sflow{};
        sflow.ratio = 100;
        ASSERT_EQ(kq_api_port_sflow_set(brx_handle, KQ_ACCESS_CMD_ADD, lid, &sflow), KQ_STATUS_SUCCESS);

        const std::string text = printed([&](FILE *f) { hal_brx_hw_port_network_print(lid, f, 0); });
        EXPECT_TRUE(has(text, line(2, "hw-port-properties:") + line(4, "hw-port-ptp-params:")));
        // Only the second number is the 1500 set above; the first is the port's maximum.
        EXPECT_TRUE(has(text, line(4, "hw-port-mtu:") + line(6, "max/operational : 10240/1500")));
        EXPECT_TRUE(has(text, line(4, "port-default-vlan-id : 10")));
        EXPECT_TRUE(has(text, line(4, "macs-learnt : 3")));
        EXPECT_TRUE(has(text, line(4, "src-miss-protect-enabled : yes")));
        EXPECT_TRUE(has(text, line(4, "port-swid-type : ethernet")));
        // Each priority line stands at the same indent as its heading, and only the mode below it
        // goes deeper.
        EXPECT_TRUE(has(text, line(4, "port-priority-flow-control-mode:") + line(4, "port-priority 0:") +
                                  line(6, "port-flow-control-mode : tx-disabled rx-disabled")));
        EXPECT_FALSE(has(text, "hw-port-sflow")) << "sFlow is off for the port in the backend";
        EXPECT_FALSE(has(text, "ERROR"));

        // sampling switched on through the backend: the chip's parameters and drops
        ASSERT_EQ(kq_api_port_sflow_set(brx_handle, KQ_ACCESS_CMD_DELETE, lid, nullptr), KQ_STATUS_SUCCESS);
        // The chip's earlier setting was deleted just before, so the ratio of 4000 found below can
        // only come from this call, not from the 100 set by hand.
        ASSERT_EQ(_port_samp_rate_set(backend, lid, 4000), 0);
        ASSERT_EQ(kq_sim_port_sflow_drops_add(lid, 5), 0);
        EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_port_sflow_print(lid, f, 0); }).rfind(
                      line(0, "hw-port-sflow:") + line(2, "hw-port-sflow-params:") + line(4, "ratio : 4000"), 0),
                  0u);
        // The block is printed a second time and still shows 5, so printing it does not clear the
        // drop counter.
        EXPECT_TRUE(has(printed([&](FILE *f) { hal_brx_hw_port_sflow_print(lid, f, 0); }),
                        line(2, "sflow-sample-drops : 5")));
    });
}

// Ports of these kinds have a shorter list of properties than network ports. The start of each
// text is compared because it shows which reads are left out: the MTU for a vport, the port state
// for an NVE port.
TEST_F(hwdump_test, vport_and_nve_ports_show_their_few_properties)
{
    four_ports();
    isolated([&] {
        ASSERT_NE(bring_up(1), nullptr);
        const uint32_t lid = first_network_port().lid;
        uint32_t vport = 0;
        // Creates the vport for VLAN 20 on the port and gets its id back. The list and the base
        // printed below are two views of this one link, from the port and from the vport.
        ASSERT_EQ(kq_api_port_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, lid, 20, &vport), KQ_STATUS_SUCCESS);
        const std::string text = printed([&](FILE *f) { hal_brx_hw_port_properties_print(vport, f, 0); });
        EXPECT_EQ(text.rfind(line(0, "hw-port-properties:") + line(2, "port-state:"), 0), 0u) << text;
        EXPECT_TRUE(has(text, line(2, "port-parsing-depth : (96) bytes") + line(2, "hw-vlan-ethertype:")));
        EXPECT_FALSE(has(text, "hw-port-mtu:"));
        const std::string nve = printed([&](FILE *f) { hal_brx_hw_port_properties_print(0x80010001, f, 0); });
        // The parsing depth comes straight after the heading here, where the vport has its
        // port-state block first.
        EXPECT_EQ(nve.rfind(line(0, "hw-port-properties:") + line(2, "port-parsing-depth : (96) bytes"), 0), 0u);
        EXPECT_FALSE(has(nve, "port-state:"));

        // the vport list of its port, and its base
        const std::string list = printed([&](FILE *f) { hal_brx_hw_port_vport_list_print(lid, f, 0); });
        EXPECT_EQ(list.rfind(line(0, "hw-port-vlan-list:") + line(2, "vid[00] : 20"), 0), 0u) << list;
        const std::string base = printed([&](FILE *f) { hal_brx_hw_port_vport_base_print(vport, f, 0); });
        EXPECT_TRUE(has(base, line(0, "hw-port-vport-base:") + at(2, "hw-logical-port")));
        EXPECT_TRUE(has(base, line(2, "vlan : 20")));
        // a vport whose base read answers 21 shows zeros, not stack contents
        const std::string gone = printed([&](FILE *f) { hal_brx_hw_port_vport_base_print(0x20ff0001, f, 0); });
        EXPECT_TRUE(has(gone, line(2, "hw-logical-port 0x0:")) && has(gone, line(2, "vlan : 0")));
    });
}

// A failed read prints its line where it happened; only the reads that end
// their block stop what follows.
TEST_F(hwdump_test, failed_reads_end_only_their_block)
{
    four_ports();
    isolated([&] {
        ASSERT_NE(bring_up(1), nullptr);
        const uint32_t lid = first_network_port().lid;
        // The line for one failed priority, at the indent it has inside the dump of a network port
        // printed at 0.
        const std::string pfc_error = line(4, std::string("ERROR_kq_api_port_pfc_enable_get : ") +
                                                  kq_status_str(KQ_STATUS_ERROR));
        // The fault has to last, as the flow control read is made once per priority; a one-time
        // fault would spoil only the first of the eight.
        ASSERT_EQ(kq_sim_fault_set("kq_api_port_pfc_enable_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), 0);
        ASSERT_EQ(kq_sim_fault_set("kq_api_port_capability_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), 0);
        const std::string text = printed([&](FILE *f) { hal_brx_hw_port_network_print(lid, f, 0); });
        std::string eight;
        for (int i = 0; i < 8; ++i)
            eight += pfc_error;
        // Eight error lines in a row and then the loopback filter: a failure for one priority
        // stops neither the other priorities nor the properties after them.
        EXPECT_TRUE(has(text, line(4, "port-priority-flow-control-mode:") + eight + at(4, "port-loopback-filter-mode")));
        char capability[64];
        std::snprintf(capability, sizeof capability, "hw-port-capability 0x%x:", lid);
        // Here the failure does end its block: the properties heading follows the error line
        // directly, and the FEC capability is never read, as the call log confirms below.
        EXPECT_TRUE(has(text, line(2, capability) + line(4, std::string("ERROR_kq_api_port_capability_get : ") +
                                                               kq_status_str(KQ_STATUS_ERROR)) +
                                  line(2, "hw-port-properties:")));
        EXPECT_FALSE(has(text, "port-capability:"));
        EXPECT_TRUE(calls_of("kq_api_port_fec_capability_get").empty());
        // Lasting faults stay until they are cleared, so both are removed before the isolation
        // checks.
        kq_sim_fault_clear("kq_api_port_pfc_enable_get");
        kq_sim_fault_clear("kq_api_port_capability_get");

        // the isolation list: header, then the failed second read and no port
        const uint32_t other = lid + 1;
        ASSERT_EQ(kq_api_port_isolate_set(brx_handle, KQ_ACCESS_CMD_ADD, lid, &other, 1), KQ_STATUS_SUCCESS);
        // The expected numbers are worked out from the id: bits 16 to 27 are the device and the
        // low ten bits the phy. If other is 0x10002, that is device 1 and phy 2.
        EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_port_isolate_print(lid, f, 0); }),
                  line(0, "hw-port-isolate-list:") + line(2, "hw-logical-port 0x" + [&] {
                      char b[16];
                      std::snprintf(b, sizeof b, "%x:", other);
                      return std::string(b);
                  }()) + line(4, "port-type : network") + line(4, "device-id : " + std::to_string((other >> 16) & 0xfff)) +
                      line(4, "phy-id : " + std::to_string(other & 0x3ff)));
        // The list is read twice, and only the second read fails. The heading is already out by
        // then, so the error line takes the place of the ports.
        ASSERT_EQ(kq_sim_fault_set("kq_api_port_isolate_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2), 0);
        EXPECT_EQ(printed([&](FILE *f) { hal_brx_hw_port_isolate_print(lid, f, 0); }),
                  line(0, "hw-port-isolate-list:") +
                      line(2, std::string("ERROR_kq_api_port_isolate_get : ") + kq_status_str(KQ_STATUS_ERROR)));
    });
}

// Prints one storm control entry by its id, first one that was set up and then one that was not,
// to show that a missing entry gives zeros instead of an error.
TEST_F(hwdump_test, storm_control_shows_its_policer_and_violations)
{
    four_ports();
    isolated([&] {
        ASSERT_NE(bring_up(1), nullptr);
        const uint32_t lid = first_network_port().lid;
        kq_port_storm_control_params_t p{};
        // Only broadcast is chosen, so the line after it must already be the policer heading, with
        // no second packet type in between.
        p.packet_types.bc = 1;
        p.policer_params.cir = 1000;
        p.policer_params.cbs = 8;
        p.policer_params.ebs = 8;
        ASSERT_EQ(kq_api_port_storm_control_set(brx_handle, KQ_ACCESS_CMD_ADD, lid, 3, &p), KQ_STATUS_SUCCESS);
        // The violations are counted up in the simulator for the same port and id 3; the printer
        // has to ask with both to find the 42.
        ASSERT_EQ(kq_sim_port_storm_control_violations_add(lid, 3, 42), 0);
        const std::string text = printed([&](FILE *f) { hal_brx_hw_port_storm_control_print(lid, 3, f, 0); });
        EXPECT_EQ(text.rfind(line(0, "hw-port-storm-control : 3") + line(2, "hw-port-storm-control-params:") +
                                 line(4, "hw-port-packet-types:") + line(6, "packet-type : broadcast") +
                                 line(4, "hw-policer-attributes -"),
                             0),
                  0u)
            << text;
        EXPECT_TRUE(has(text, line(2, "port-storm-control-violation counter : 42")));
        // a missing policer: the reads pass with 21 and show cleared records
        const std::string missing = printed([&](FILE *f) { hal_brx_hw_port_storm_control_print(lid, 4, f, 0); });
        // Id 4 was never set. Its burst size is 0 and not the 8 given to id 3, so nothing is
        // carried over from the entry printed before.
        EXPECT_TRUE(has(missing, line(4, "committed-burst-size (cbs) 0")));
        EXPECT_TRUE(has(missing, line(2, "port-storm-control-violation counter : 0")));
    });
}

} // namespace
} // namespace hwdump
