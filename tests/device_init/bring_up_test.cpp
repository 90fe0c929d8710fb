// Device bring-up in pass 1 of a simulated switch: the partition MAC command,
// the SDK registration with its lids, the lane cache file, the ports left
// unmapped, and the failures that stop bring-up.
#include "device_init_fixture.h"
#include "backend/brx/port/hal_brx_port_ids.h"

#include <kq_api_port.h>

#include <map>
#include <optional>

namespace devinit {
namespace {

class bring_up_test : public device_world {};

// Whether the porttab text has a row for this kernel and SDK name.
bool porttab_has(const std::string &text, const std::string &linux_name, const std::string &sdk_name)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string a, b;
        if (row >> a >> b && a == linux_name && b == sdk_name)
            return true;
    }
    return false;
}

// The cache file line of module m as the board reports it: unsplit, swid 0,
// eight lanes, the chip's extended speed capability.
std::string cache_line(uint32_t m)
{
    const uint32_t lp = m * kLanes + 1;
    kqd_reg_ptys_t ptys{};
    EXPECT_EQ(kq_sim_reg_read(1, "ptys", lp, &ptys, sizeof(ptys)), 0);
    const unsigned speed = ptys.ext_eth_proto_capability | 0x80000000u;
    char buf[256];
    int n = std::snprintf(buf, sizeof(buf), "%u %u 0 0 8 %u xe%u 0 0 8:255:1:%u:0 0", m + 1, lp, speed, lp, m);
    for (unsigned l = 0; l < 8; ++l)
        n += std::snprintf(buf + n, sizeof(buf) - static_cast<size_t>(n), " %u:%u:0", m, l);
    std::snprintf(buf + n, sizeof(buf) - static_cast<size_t>(n), "\n");
    return buf;
}

// Unmap requests (mapping mode 0) after the device registration, by lid.
std::map<uint32_t, int> unmaps_after_registration()
{
    std::map<uint32_t, int> out;
    const long reg = kq_sim_call_find("kq_api_port_device_set", 0);
    EXPECT_GE(reg, 0);
    for (size_t i = static_cast<size_t>(reg < 0 ? 0 : reg); i < kq_sim_call_count(); ++i) {
        kq_sim_call_t call{};
        if (kq_sim_call_get(i, &call) != 0 || std::strcmp(call.func, "kq_api_port_mapping_set") != 0)
            continue;
        const std::optional<unsigned long long> lid = testsupport::call_arg_num(call, "lid");
        if (!lid || testsupport::call_arg_num(call, "count") != 1u || call.record_len != sizeof(kq_port_mapping_t))
            continue;
        kq_port_mapping_t m{};
        std::memcpy(&m, call.record, sizeof(m));
        if (m.mapping_mode == 0)
            ++out[static_cast<uint32_t>(*lid)];
    }
    return out;
}

TEST_F(bring_up_test, registers_the_device_writes_the_cache_and_leaves_the_ports_unmapped)
{
    file("/etc/velorin/ports.conf", "1=100G\n2=2x50G\n3=4x25G\n4=disabled\n");
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);

        // the partition's network device gets the device MAC, without a shell
        ASSERT_GE(kestd_cmd_count(), 1u);
        EXPECT_EQ(commands()[0], "ifconfig swid0_eth hw ether 00:02:1c:aa:bb:00");
        EXPECT_EQ(kestd_cmd_argc(0), 5u);

        // the chip's ports and the NVE port, each with the lid the SDK gave
        hal_brx_device *dev = device();
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->num_ports, kPorts);
        std::vector<kq_port_attributes_t> reg(kPorts + 1);
        uint8_t mac[6] = {};
        ASSERT_EQ(kq_sim_port_device_get(1, mac, reg.data(), reg.size()), static_cast<int>(kPorts + 1));
        EXPECT_EQ(std::memcmp(mac, dev->base_mac, 6), 0);
        EXPECT_EQ(reg[kPorts].port_mode, static_cast<uint32_t>(KQ_PORT_MODE_NVE));
        for (uint32_t i = 0; i < kPorts; ++i) {
            EXPECT_EQ(reg[i].port_mapping.local_port, i + 1) << i;
            EXPECT_EQ(dev->ports[i].lid, reg[i].log_port) << i;
            EXPECT_NE(dev->ports[i].lid, 0u) << i;
        }
        EXPECT_EQ(dev->nve_port_lid, reg[kPorts].log_port);
        EXPECT_EQ(hal_brx_device_nve_port_lid_get(h), reg[kPorts].log_port);
        EXPECT_STREQ(hal_brx_lid_type_str(dev->nve_port_lid), "nve");
        EXPECT_EQ(dev->cpu_port.lid, 0x10000u);
        EXPECT_EQ(hal_brx_platform_config_get(h)->total_ports, kPorts);
        EXPECT_EQ(brx_dev_id, 1);

        // registration maps the ports given with a mapping; bring-up unmaps
        // every port the chip has mapped, once, and leaves the others alone:
        // the port module then maps the ports the daemon allocated
        const std::map<uint32_t, int> unmaps = unmaps_after_registration();
        uint32_t registered_mapped = 0, chip_unmapped = 0;
        for (uint32_t i = 0; i < kPorts; ++i) {
            SCOPED_TRACE(i);
            const hal_brx_port_info_entry &p = dev->ports[i];
            const auto it = unmaps.find(p.lid);
            EXPECT_EQ(it == unmaps.end() ? 0 : it->second, p.unmapped ? 0 : 1);
            chip_unmapped += p.unmapped;
            if (reg[i].port_mapping.mapping_mode == 1) {
                ++registered_mapped;
                kq_port_mapping_t m{};
                ASSERT_EQ(kq_api_port_mapping_get(brx_handle, &p.lid, &m, 1), KQ_STATUS_SUCCESS);
                const bool in_service = hal_port_mapped(i) == 1;
                EXPECT_EQ(m.mapping_mode, in_service ? 1u : 0u);
                EXPECT_EQ(m.width, in_service ? p.width : 0u);
            }
        }
        EXPECT_GT(registered_mapped, 0u);
        EXPECT_GT(chip_unmapped, 0u) << "some ports are not mapped on the chip";
        EXPECT_EQ(unmaps.size(), kPorts - chip_unmapped) << "no other port is unmapped";
    });
    std::string want;
    for (uint32_t m = 0; m < 8; ++m)
        want += cache_line(m);
    EXPECT_EQ(read("/etc/brx/dev_port_cache"), want);
    const std::string porttab = read("/var/lib/velorin/porttab");
    EXPECT_TRUE(porttab_has(porttab, "swp1", "xe1")) << porttab;
    EXPECT_TRUE(porttab_has(porttab, "swp2s1", "xe13")) << porttab;
    EXPECT_TRUE(porttab_has(porttab, "swp3s3", "xe23")) << porttab;
    EXPECT_FALSE(porttab_has(porttab, "swp4", "xe25")) << "disabled";
}

// The port description files as pass 1 writes them for the board: unsplit,
// split two, four (with a configured width) and eight ways, and a disabled
// port, under a fixed clock and a base MAC from the EEPROM tool.
std::string golden(const char *name)
{
    return testsupport::read_file(std::filesystem::path(__FILE__).parent_path() / "golden" / name);
}

TEST_F(bring_up_test, port_description_files_of_pass_one_match_the_golden_files)
{
    file("/etc/velorin/ports.conf", "1=100G\n2=2x50G\n3=4x25G\n4=disabled\n5=8x10G\n");
    file("/etc/velorin/ports_width.conf", "3=2\n");
    isolated([&] {
        setenv("TZ", "UTC", 1);
        tzset();
        kestd_clock_set_manual(0);   // 2026-01-01T00:00:00Z
        const char *eeprom[] = {"/usr/velorin/bin/vexrom", "-a", nullptr};
        kestd_cmd_script(eeprom, 0, "1c:34:da:00:00:fe\n");
        ASSERT_NE(bring_up(), nullptr);
    });
    for (const char *path : {"/var/lib/velorin/porttab", "/var/lib/velorin/phytab",
                             "/var/lib/dovrel/policy.d/ethtool.json", "/var/lib/dovrel/policy.d/mac.json"}) {
        const std::string name = std::filesystem::path(path).filename();
        const std::string want = golden(name.c_str());
        ASSERT_FALSE(want.empty()) << name;
        EXPECT_EQ(read(path), want) << name;
    }
}

// The device registration, the topology and the port table stop bring-up when
// they fail, instead of the ports running with lids of 0 (or under an older
// port table than the layout just split).
struct failure_case {
    const char *name;
    const char *fault;              // SDK call made to fail, or nullptr
    bool no_tree_count;             // switch configuration without the topology
    const char *missing_dir;        // directory removed from the root, or nullptr
    const char *planted_dir;        // directory made in the root, or nullptr
    const char *message;
    const char *also = nullptr;     // a second line expected, or nullptr
};

class bring_up_failure : public device_world, public ::testing::WithParamInterface<failure_case> {};

TEST_P(bring_up_failure, fails_pass_one)
{
    const failure_case &c = GetParam();
    if (c.no_tree_count) {
        std::string xml = kestd_sim::switch_config_xml();
        xml.erase(xml.find("  <number-of-trees>"), std::string("  <number-of-trees>0</number-of-trees>\n").size());
        file("/etc/brx/switch_config.xml", xml);
    }
    if (c.missing_dir)
        std::filesystem::remove_all(root_ + c.missing_dir);
    if (c.planted_dir) {
        file("/var/lib/velorin/porttab", "swp9 xe9 0\n");   // an older table that must not be used
        std::filesystem::create_directories(root_ + c.planted_dir);
    }
    isolated([&] {
        if (c.fault)
            kq_sim_fault_set(c.fault, KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ALWAYS, 0);
        EXPECT_EQ(bring_up(), nullptr);
        EXPECT_TRUE(logged_containing(c.message)) << c.message;
        if (c.also) {
            EXPECT_TRUE(logged_containing(c.also)) << c.also;
        }
        EXPECT_TRUE(logged_containing("ERR Failed to initialise device 1"));
        EXPECT_TRUE(logged_containing("CRIT Failed to initialize devices"));
        EXPECT_EQ(hal_brx_platform_config_get(nullptr)->total_ports, 0);
    });
}

INSTANTIATE_TEST_SUITE_P(
    steps, bring_up_failure,
    ::testing::Values(failure_case{"registration", "kq_api_port_device_set", false, nullptr, nullptr,
                                   "ERR port_device_set has failed for device 1 mac 00:02:1c:aa:bb:00, ("},
                      failure_case{"topology", nullptr, true, nullptr, nullptr, "ERR Failed to initialise device topology"},
                      // the port table cannot be written: its folder is gone
                      failure_case{"porttab", nullptr, false, "/var/lib/velorin", nullptr,
                                   "ERR Failed writing port table /var/lib/velorin/porttab",
                                   "WARN Failed to create /var/lib/velorin/porttab (2): No such file or directory, "
                                   "writing /var/lib/velorin/.porttab.tmp"},
                      // a directory at the temporary path: the older table is not read back
                      failure_case{"porttab_temporary", nullptr, false, nullptr, "/var/lib/velorin/.porttab.tmp",
                                   "ERR Failed writing port table /var/lib/velorin/porttab",
                                   "WARN Failed to create /var/lib/velorin/porttab (17): File exists, "
                                   "writing /var/lib/velorin/.porttab.tmp"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(bring_up_test, a_chip_port_count_beyond_the_port_tables_is_refused)
{
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        hal_brx_platform_config *cfg = hal_brx_platform_config_get(h);
        uint8_t *conf_before = ports_conf_tab;
        cfg->chip_port_count = static_cast<uint16_t>(hal_num_ports_max + 1);
        EXPECT_EQ(hal_brx_devices_init(h), 0);
        EXPECT_TRUE(logged_containing("ERR chip port count 65 exceeds hal_num_ports_max 64"));
        EXPECT_EQ(ports_conf_tab, conf_before) << "no table was touched";
    });
}

// A warm start, or the kernel command line's marker, takes the lane cache
// from the saved file and not from the chip.
TEST_F(bring_up_test, marked_start_reads_the_saved_cache_instead_of_the_registers)
{
    file("/proc/cmdline", "console=ttyS0 zorvex_pld quiet\n");
    file("/etc/brx/dev_port_cache", cache_line(2));
    file("/etc/velorin/ports.conf", "3=100G\n");
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        EXPECT_TRUE(logged_containing("Retrieving port lane cache info from saved file"));
        EXPECT_EQ(kq_sim_call_count_of("kqd_access_reg_pspa"), 0u);
        for (uint32_t i = 0; i < kPorts; ++i)
            EXPECT_EQ(port_lane_cache[i].valid, i == 16 ? 1 : 0) << i;
        EXPECT_EQ(port_lane_cache[16].cached_local_port, 17u);
        EXPECT_EQ(port_lane_cache[16].device, device());
    });
    const std::string porttab = read("/var/lib/velorin/porttab");
    EXPECT_FALSE(porttab_has(porttab, "swp1", "xe1")) << porttab;
    EXPECT_TRUE(porttab_has(porttab, "swp3", "xe17")) << porttab;
}

// A warm start as the start-mode decision takes it: the saved cache, no
// register reads, and the ports are not unmapped again.  The port layout is
// the one the cache was saved with: a warm start keeps the chip's ports.
TEST_F(bring_up_test, warm_start_reads_the_saved_cache_and_leaves_the_mapping_alone)
{
    file("/sys/module/kq_core/parameters/fast_boot", "1\n");
    file("/etc/brx/dev_port_cache", cache_line(0) + cache_line(1));
    file("/etc/velorin/ports.conf", "1=100G\n2=100G\n");
    isolated([&] {
        my_mode = KESTD_MODE_WARM;
        ASSERT_NE(bring_up(), nullptr);
        ASSERT_EQ(issu_start, 1);
        EXPECT_TRUE(logged_containing("Retrieving port lane cache info from saved file"));
        EXPECT_EQ(kq_sim_call_count_of("kqd_access_reg_pspa"), 0u);
        EXPECT_EQ(port_lane_cache[0].valid, 1);
        EXPECT_EQ(port_lane_cache[8].valid, 1);
        EXPECT_EQ(port_lane_cache[16].valid, 0);
        const long reg = kq_sim_call_find("kq_api_port_device_set", 0);
        ASSERT_GE(reg, 0);
        EXPECT_EQ(kq_sim_call_find("kq_api_port_mapping_set", static_cast<size_t>(reg)), -1);
        EXPECT_NE(device()->ports[8].lid, 0u);
        // what the registration mapped stays mapped
        kq_port_mapping_t m{};
        ASSERT_EQ(kq_api_port_mapping_get(brx_handle, &device()->ports[8].lid, &m, 1), KQ_STATUS_SUCCESS);
        EXPECT_EQ(m.mapping_mode, 1u);
    });
    EXPECT_EQ(read("/etc/brx/dev_port_cache"), cache_line(0) + cache_line(1)) << "read, not rewritten";
}

TEST_F(bring_up_test, missing_cache_file_on_a_marked_start_exits_1)
{
    file("/proc/cmdline", "zorvex_pld\n");
    EXPECT_EXIT(bring_up(), ::testing::ExitedWithCode(1), "");
}

TEST_F(bring_up_test, missing_cache_file_on_a_warm_start_exits_1)
{
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        std::filesystem::remove(root_ + "/etc/brx/dev_port_cache");
        EXPECT_EXIT(
            {
                issu_start = 1;
                hal_brx_device_ports_init_cache(device(), &hal_brx_platform_config_get(h)->device_cfg[0]);
            },
            ::testing::ExitedWithCode(1), "");
    });
}

TEST_F(bring_up_test, cache_file_that_cannot_be_written_is_an_error)
{
    // a directory where the file goes: the rename fails, whoever runs the test
    std::filesystem::create_directories(root_ + "/etc/brx/dev_port_cache");
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        EXPECT_TRUE(logged_containing("ERR Failed to write /etc/brx/dev_port_cache (21): Is a directory"));
        EXPECT_FALSE(std::filesystem::exists(root_ + "/etc/brx/.dev_port_cache.tmp"));
    });
}

} // namespace
} // namespace devinit
