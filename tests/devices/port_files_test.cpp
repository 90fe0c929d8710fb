// The port description files: porttab, phytab, sfptab, ethtool.json and
// mac.json written from a device's lane cache and ports.conf, the default
// speed and transceiver type of a speed bitmap, and the replacement of each
// file in one step.
#include <kq_api_mgmt.h>
#include <kq_sim_topo.h>

#include <algorithm>

#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/port/hal_brx_lane_cache.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_conf.h"
#include "backend/brx/port/hal_brx_port_files.h"
#include "backend/brx/port/hal_brx_port_speed.h"
#include "devices_fixture.h"

namespace {

using testsupport::log_count;
using testsupport::read_file;

constexpr uint32_t kExt = HAL_BRX_PORT_SPEED_EXT_BIT;
constexpr uint32_t bit(int b)
{
    return 1u << b;
}

// One front-panel module of the test device.
struct module_x {
    uint32_t speed;      // the lane cache's speed capability word
    uint8_t split;       // ports.conf
    uint8_t width = 0;   // ports_width.conf
};

// A device of modules with `lanes` lanes each: local port 4m+1 (for four
// lanes) is the first lane of module m, label port m+1.
class PortFiles : public devices_test::DevicesWorld {
protected:
    void SetUp() override
    {
        DevicesWorld::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        kestd_clock_set_manual(0);   // 2026-01-01T00:00:00Z
        ASSERT_TRUE(hal_brx_port_info_init(nullptr));
        saved_mac_ = g_mac_base;
        g_mac_base = 0x1C34DA00FFFEull;
        for (const char *dir : {"/var/lib/velorin", "/var/lib/dovrel/policy.d"})
            std::filesystem::create_directories(full(dir));
    }
    void TearDown() override
    {
        std::free(dev_.ports);
        g_mac_base = saved_mac_;
        DevicesWorld::TearDown();
    }

    void build(const std::vector<module_x> &modules, uint8_t lanes = 4)
    {
        std::free(dev_.ports);
        dev_ = hal_brx_device{};
        dev_.dev_id = 1;
        dev_.num_ports = static_cast<uint32_t>(modules.size()) * lanes;
        dev_.ports = static_cast<hal_brx_port_info_entry *>(std::calloc(dev_.num_ports, sizeof(hal_brx_port_info_entry)));
        for (uint32_t i = 0; i < dev_.num_ports; ++i) {
            dev_.ports[i].local_port = static_cast<uint16_t>(i + 1);
            std::snprintf(dev_.ports[i].linux_intf, HAL_BRX_PORT_NAME_LEN, "swp%u", i / lanes + 1);
        }
        for (size_t m = 0; m < modules.size(); ++m) {
            const uint32_t i = static_cast<uint32_t>(m) * lanes;
            hal_brx_port_lane_cache_entry &e = port_lane_cache[i];
            e = hal_brx_port_lane_cache_entry{};
            e.device = &dev_;
            std::snprintf(e.sdk_intf, sizeof(e.sdk_intf), "xe%u", i + 1);
            e.local_port = static_cast<uint16_t>(i + 1);
            e.cached_local_port = i + 1;
            e.module = static_cast<uint8_t>(m);
            e.label_port = static_cast<uint8_t>(m + 1);
            e.width = e.def_width = lanes;
            e.init_speed = modules[m].speed;
            e.mapping_mode = 1;
            e.valid = 1;
            ports_conf_tab[i] = modules[m].split;
            ports_width_tab[i] = modules[m].width;
        }
        if (lanes != 4) {   // the SDK's split answers follow the board's modules
            kq_api_close(&brx_handle);
            const std::string board = "board t\nchip corvane2\ndevice 1 modules 8 lanes " + std::to_string(lanes) + "\n";
            ASSERT_EQ(0, kq_sim_board_parse(board.c_str()));
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &brx_handle));
        }
        hal_brx_split_tables_alloc();
        ASSERT_EQ(1, hal_brx_cache_split_info(&dev_));
        kestd_log_clear();
        kq_sim_calls_clear();
    }

    hal_brx_device dev_{};
    uint64_t saved_mac_ = 0;
};

// The board of the golden files: eight modules of four lanes, each module a
// different split, speed form and width setting.
const std::vector<module_x> kGoldenBoard{
    {kExt | bit(16), 1},             // swp1: 400G, unsplit
    {kExt | bit(9) | bit(11), 4},    // swp2s0..3: 100G class split 4
    {bit(21), 2},                    // swp3s0..1: legacy 100G
    {kExt | bit(16), 0},             // swp4: disabled
    {bit(6), 1, 4},                  // swp5: legacy 40G, width 4
    {kExt | bit(12), 2, 2},          // swp6s0..1: 200G class split 2, width 2
    {kExt | bit(5), 4},              // swp7s0..3: 40G split 4
    {0, 1},                          // swp8: nothing known: 1G
};

std::filesystem::path golden(const char *name)
{
    return std::filesystem::path(__FILE__).parent_path() / "golden" / name;
}

struct golden_case {
    const char *name;
    uint8_t (*writer)(hal_brx_device *);
    const char *path;
    const char *golden;
};

class PortFilesGolden : public PortFiles, public ::testing::WithParamInterface<golden_case> {};

TEST_P(PortFilesGolden, MatchesTheGoldenFile)
{
    build(kGoldenBoard);
    EXPECT_EQ(1, GetParam().writer(&dev_));
    const std::string want = read_file(golden(GetParam().golden));
    ASSERT_FALSE(want.empty()) << golden(GetParam().golden);
    EXPECT_EQ(want, read(GetParam().path));
    EXPECT_EQ(1u, log_count((std::string(GetParam().name) + ": file creation success").c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PortFilesGolden,
    ::testing::Values(golden_case{"hal_brx_ports_create_porttab", hal_brx_ports_create_porttab,
                                  "/var/lib/velorin/porttab", "porttab"},
                      golden_case{"hal_brx_ports_create_phytab", hal_brx_ports_create_phytab,
                                  "/var/lib/velorin/phytab", "phytab"},
                      golden_case{"hal_brx_ports_create_ethtool_json", hal_brx_ports_create_ethtool_json,
                                  "/var/lib/dovrel/policy.d/ethtool.json", "ethtool.json"},
                      golden_case{"hal_brx_ports_create_ethmac_json", hal_brx_ports_create_ethmac_json,
                                  "/var/lib/dovrel/policy.d/mac.json", "mac.json"}),
    [](const ::testing::TestParamInfo<golden_case> &i) {
        std::string n = i.param.golden;
        std::replace(n.begin(), n.end(), '.', '_');
        return n;
    });

TEST_F(PortFiles, PorttabIsReadBackByThePortModule)
{
    build(kGoldenBoard);
    hal_brx_ports_create_porttab(&dev_);
    ASSERT_EQ(1, hal_brx_porttab_read());
    ASSERT_EQ(15u, num_porttab);
    const hal_brx_porttab_entry *e = hal_brx_porttab_find_by_linux_intf("swp2s3");
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("xe8", e->sdk_intf);
    EXPECT_EQ(0u, e->unit);
}

TEST_F(PortFiles, SfptabRowsCarryTheFirstSubportAndSkipBackplaneModules)
{
    build({{kExt | bit(16), 1}, {kExt | bit(9), 4}, {bit(27), 1}});
    const kq_mgmt_phy_module_info_t backplane{0, KQ_MGMT_PHY_MODULE_TYPE_BACKPLANE, 4, 0, 0};
    ASSERT_EQ(0, kq_sim_module_info_set(0, 2, &backplane));
    hal_brx_ports_create_sfptab(&dev_);
    EXPECT_EQ("# sfptab file auto created by kestd Thu Jan  1 00:00:00 2026\n"
              "swp1            qsfpdd   sdk          1\n"
              "swp2s0          qsfp28   sdk          5\n"
              "swp2s1          qsfp28   sdk          5\n"
              "swp2s2          qsfp28   sdk          5\n"
              "swp2s3          qsfp28   sdk          5\n",
              read("/var/lib/velorin/sfptab"));
    EXPECT_EQ(3u, testsupport::calls_of("kq_mgmt_phy_module_info_get").size());
}

TEST_F(PortFiles, SfptabKeepsAPortWhoseModuleInformationFails)
{
    build({{bit(27), 1}});
    ASSERT_EQ(0, kq_sim_fault_set("kq_mgmt_phy_module_info_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
    hal_brx_ports_create_sfptab(&dev_);
    EXPECT_EQ(1u, log_count("module_info_get failed for mod 0"));
    EXPECT_NE(std::string::npos, read("/var/lib/velorin/sfptab").find("swp1            sfp28    sdk          1\n"));
}

// Default link speed and transceiver type of a speed bitmap and split.
struct speed_case {
    uint32_t bitmap;
    uint32_t split;
    const char *speed;   // "keep": the text is left as it was
    const char *type;
};

class PortSpeedText : public PortFiles, public ::testing::WithParamInterface<speed_case> {};

TEST_P(PortSpeedText, FollowsTheFirstMatchingClass)
{
    const speed_case &c = GetParam();
    hal_brx_port_lane_cache_entry e{};
    e.init_speed = c.bitmap;
    char speed[8] = "keep";
    hal_brx_port_get_def_speed_str(&e, c.split, speed);
    EXPECT_STREQ(c.speed, speed);
    char type[8] = "";
    hal_brx_port_module_type_get(c.bitmap, type);
    EXPECT_STREQ(c.type, type);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, PortSpeedText,
    ::testing::Values(
        speed_case{kExt | bit(19), 1, "800000", "osfp"}, speed_case{kExt | bit(19), 8, "100000", "osfp"},
        speed_case{kExt | bit(16), 2, "200000", "qsfpdd"}, speed_case{kExt | bit(15), 8, "50000", "qsfpdd"},
        // the 200G class gives 100G unsplit, and nothing split 8
        speed_case{kExt | bit(12), 1, "100000", "qsfp56"}, speed_case{kExt | bit(13), 8, "keep", "qsfp56"},
        speed_case{kExt | bit(10), 4, "25000", "qsfp28"}, speed_case{kExt | bit(8), 2, "25000", "qsfp28"},
        speed_case{kExt | bit(7), 4, "keep", "qsfp28"}, speed_case{kExt | bit(5), 2, "keep", "qsfp+"},
        speed_case{kExt | bit(5), 4, "10000", "qsfp+"}, speed_case{kExt | bit(6), 8, "25000", "sfp28"},
        speed_case{kExt | bit(4), 3, "10000", "sfp+"}, speed_case{kExt | bit(1), 2, "1000", "sfp"},
        // the fastest class wins
        speed_case{kExt | bit(4) | bit(16), 1, "400000", "qsfpdd"},
        // legacy form: the split does not matter, the first class wins
        speed_case{bit(4) | bit(21), 4, "100000", "qsfp28"}, speed_case{bit(30), 1, "50000", "qsfp28"},
        speed_case{bit(15), 2, "40000", "qsfp+"}, speed_case{bit(28), 1, "25000", "sfp28"},
        speed_case{bit(12), 1, "10000", "sfp+"}, speed_case{bit(25), 1, "1000", "sfp"},
        speed_case{0, 1, "1000", "sfp"},
        // all ones and bit 31 alone are legacy bitmaps
        speed_case{0xFFFFFFFFu, 1, "100000", "qsfp28"}, speed_case{kExt, 1, "50000", "qsfp28"},
        // bit 31 with only bits the rate form does not know: legacy
        speed_case{kExt | bit(20), 2, "100000", "qsfp28"}));

TEST_F(PortFiles, ARowWithoutAListedSpeedGetsAnEmptySpeed)
{
    // swp1 has a speed; swp2 (200G class split 8) has none and must not
    // inherit swp1's
    build({{kExt | bit(16), 1, 0}, {kExt | bit(12), 8, 0}}, 8);
    hal_brx_ports_create_ethtool_json(&dev_);
    const std::string json = read("/var/lib/dovrel/policy.d/ethtool.json");
    EXPECT_NE(std::string::npos, json.find("\"link-speed\": \"400000\""));
    size_t empty = 0;
    for (size_t p = json.find("\"link-speed\": \"\""); p != std::string::npos; p = json.find("\"link-speed\": \"\"", p + 1))
        ++empty;
    EXPECT_EQ(8u, empty);
}

TEST_F(PortFiles, PoliciesOfADeviceWithoutPortsAreStillValid)
{
    build({{kExt | bit(16), 0}});
    hal_brx_ports_create_ethtool_json(&dev_);
    hal_brx_ports_create_ethmac_json(&dev_);
    EXPECT_EQ("{\n\t\"README\": \"Do not edit this file. ethtool json file auto created by kestd Thu Jan  1 "
              "00:00:00 2026.\",\n"
              "\t\"ethtool\": {\n \t\t\"defaults\": {}, \n \t\t\"iface_defaults\": { \n"
              "         }\n     }\n}",
              read("/var/lib/dovrel/policy.d/ethtool.json"));
    EXPECT_EQ("{\n\t\"README\": \"Do not edit this file. eth mac json file auto created by kestd Thu Jan  1 "
              "00:00:00 2026.\",\n"
              "\t\"address\": {\n \t\t\"iface_defaults\": { \n"
              "         }\n     }\n}",
              read("/var/lib/dovrel/policy.d/mac.json"));
}

TEST_F(PortFiles, MacOfEachInterfaceIsTheBaseMacPlusItsLocalPort)
{
    g_mac_base = 0x0000000000FFull;
    build({{bit(27), 2}}, 2);   // local ports 1 and 2
    hal_brx_ports_create_ethmac_json(&dev_);
    const std::string json = read("/var/lib/dovrel/policy.d/mac.json");
    EXPECT_NE(std::string::npos, json.find("\t\t\t\"swp1s0\": { \"hwaddress\": \"00:00:00:00:00:FF\"},\n"));
    EXPECT_NE(std::string::npos, json.find("\t\t\t\"swp1s1\": { \"hwaddress\": \"00:00:00:00:01:00\"}\n"));
}

// ports_width.conf values the walk refuses: logged, and the port is still
// written with max width / split.
struct width_case {
    uint8_t split;
    uint8_t width;
    const char *message;
    const char *phy_row;
};

class PortFilesWidth : public PortFiles, public ::testing::WithParamInterface<width_case> {};

TEST_P(PortFilesWidth, IsLoggedAndTheDefaultWidthUsed)
{
    const width_case &c = GetParam();
    build({{bit(27), c.split, c.width}});
    hal_brx_ports_create_phytab(&dev_);
    EXPECT_EQ(1u, log_count(c.message)) << c.message;
    EXPECT_NE(std::string::npos, read("/var/lib/velorin/phytab").find(c.phy_row)) << c.phy_row;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortFilesWidth,
    ::testing::Values(width_case{1, 3, "ERR Invalid port width: 3 configured for swp1",
                                 " 0x0\tswp1     \txe1      \t1x\t3x       \n"},
                      width_case{2, 4, "ERR Total configured lanes(width x split): 8 exceeds max port width 4 for swp1",
                                 " 0x0\tswp1s1   \txe3      \t2x\t4x       \n"}));

// A split count beyond eight sub-ports is refused by the split query, which
// says so, and the port is left out; the next port is still written.
TEST_F(PortFiles, ASplitBeyondEightSubportsIsLeftOut)
{
    build({{bit(27), 16}, {bit(27), 1}});
    hal_brx_ports_create_porttab(&dev_);
    EXPECT_EQ(1u, log_count("ERR  split_info Query port : [swp1] dump split = 16/width = 0 invalid"));
    const std::string porttab = read("/var/lib/velorin/porttab");
    EXPECT_EQ(std::string::npos, porttab.find("swp1")) << porttab;
    EXPECT_NE(std::string::npos, porttab.find("swp2      xe5 ")) << porttab;
}

TEST_F(PortFiles, FilesAreReplacedInOneStep)
{
    build(kGoldenBoard);
    file("/var/lib/velorin/porttab", "old table\n");
    // a reader that opened the old file keeps reading all of it
    FILE *reader = std::fopen(full("/var/lib/velorin/porttab").c_str(), "r");
    ASSERT_NE(nullptr, reader);
    hal_brx_ports_create_porttab(&dev_);
    char line[64] = "";
    ASSERT_NE(nullptr, std::fgets(line, sizeof(line), reader));
    std::fclose(reader);
    EXPECT_STREQ("old table\n", line);
    EXPECT_EQ(read_file(golden("porttab")), read("/var/lib/velorin/porttab"));
    // nothing is left beside it
    size_t entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(full("/var/lib/velorin")))
        ++entries;
    EXPECT_EQ(1u, entries);
}

// The message names the path that failed: the temporary file beside the
// porttab when that one could not be created, the porttab itself when the
// rename failed.  The old file stays either way.
TEST_F(PortFiles, AFileThatCannotBeWrittenIsReportedAndTheOthersGoOn)
{
    build(kGoldenBoard);
    std::filesystem::remove_all(full("/var/lib/velorin"));
    EXPECT_EQ(0, hal_brx_ports_create_porttab(&dev_));
    EXPECT_EQ(0, hal_brx_ports_create_sfptab(&dev_));
    EXPECT_EQ(1, hal_brx_ports_create_ethtool_json(&dev_));
    EXPECT_EQ(1u, log_count("WARN Failed to create /var/lib/velorin/porttab (2): No such file or directory, "
                            "writing /var/lib/velorin/.porttab.tmp"));
    EXPECT_EQ(1u, log_count("WARN sfptab file creation failure, returning"));
    EXPECT_EQ(0u, log_count("hal_brx_ports_create_porttab: file creation success"));
    EXPECT_EQ(read_file(golden("ethtool.json")), read("/var/lib/dovrel/policy.d/ethtool.json"));

    std::filesystem::create_directories(full("/var/lib/velorin/porttab"));
    EXPECT_EQ(0, hal_brx_ports_create_porttab(&dev_));
    EXPECT_EQ(1u, log_count("WARN Failed to create /var/lib/velorin/porttab (21): Is a directory"));
    EXPECT_FALSE(std::filesystem::exists(full("/var/lib/velorin/.porttab.tmp")));
}

}  // namespace
