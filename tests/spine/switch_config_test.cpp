// The switch configuration document: fields, number forms, every error and
// the limits of the file.
#include <cstring>

#include "core/hal_brx_device_config_parser.h"
#include "core/hal_brx_platform_kqd.h"
#include "spine_fixture.h"

namespace spine {
namespace {

// Writes XML texts to the switch configuration path and checks how they are parsed into a
// hal_brx_platform_config, which messages a bad text gives and when the document is freed.
// device_xml and doc build the texts, with head and good_device as valid parts around the one
// value a case spoils. The field and error tests go through switch_config::parse, which releases
// the document before it returns; tests that call the parser directly must release it themselves.
// Later tests put such files through enumeration and pass 1 to see that they end in a logged
// failure with nothing left loaded.
constexpr const char *path = HAL_BRX_SWITCH_CONFIG_FILE;

std::string device_xml(const std::string &body)
{
    return "<device>" + body + "</device>";
}

std::string doc(const std::string &body)
{
    return "<?xml version=\"1.0\"?>\n<switch>" + body + "</switch>\n";
}

// A device that parses without errors, for cases whose fault lies elsewhere in the document.
const std::string good_device = device_xml(
    "<device-number>1</device-number><device-state>1</device-state><i2c-dev-id>7</i2c-dev-id>"
    "<device-mac-address>00:02:1c:aa:bb:00</device-mac-address>");

// Announces one device, so a case that uses it must add at least one device element; fewer than
// announced breaks a limit of the file.
const std::string head = "<number-of-devices>1</number-of-devices><sgmii-smac>1</sgmii-smac>";

class switch_config : public switch_test {
protected:
    // Writes the text, parses it into cfg_ and returns the parser's result. The release runs on
    // success and failure alike, so the next parse starts with no document loaded. cfg_ can still
    // be read afterwards, its MAC text included.
    uint8_t parse(const std::string &xml)
    {
        file(path, xml);
        // Fills the record with a pattern that is neither zero nor a likely value. A zero seen
        // later was therefore written by the parser, and a field it never touched shows the
        // pattern, such as 0xa5a5 in num_devices.
        std::memset(&cfg_, 0xa5, sizeof(cfg_));
        uint8_t rc = hal_brx_device_config_parse(path, &cfg_);
        hal_brx_device_config_release();
        return rc;
    }
    hal_brx_platform_config cfg_;
};

TEST_F(switch_config, fills_the_configuration)
{
    ASSERT_EQ(parse(doc("<number-of-devices>1</number-of-devices><sgmii-smac>0x00021c000001</sgmii-smac>" +
                        device_xml("<device-number>1</device-number><device-state>5</device-state>"
                                   "<i2c-dev-id/><sgmii-dmac>0x1f</sgmii-dmac>"
                                   "<device-mac-address>0:2:1C:aa:BB:0</device-mac-address>"))),
              1);
    EXPECT_EQ(cfg_.num_devices, 1);
    EXPECT_EQ(cfg_.sgmii_smac, 0x00021c000001ull);
    const hal_brx_device_config &row = cfg_.device_cfg[0];
    EXPECT_EQ(row.device_idx, 1);
    EXPECT_EQ(row.device_state, 5u);
    // An empty i2c-dev-id element reads as 0, while a missing one refuses the file, as the no_i2c
    // case shows.
    EXPECT_EQ(row.i2c_dev_id, 0u);
    EXPECT_EQ(row.sgmii_dmac, 0x1full);
    // The kept text is the canonical form of the parsed address.
    EXPECT_STREQ(row.mac_addr_str, "00:02:1c:aa:bb:00");
    const uint8_t mac[6] = {0x00, 0x02, 0x1c, 0xaa, 0xbb, 0x00};
    EXPECT_EQ(std::memcmp(row.mac_addr, mac, 6), 0);
    // As 64 bits, -1024 is 0xfffffffffffffc00: the low ten bits are clear and the rest are set.
    EXPECT_EQ(row.mac_mask, static_cast<uint64_t>(-1024));
    // Set on a parsed row even when its MAC is missing; a row that was not filled keeps 0, so this
    // tells the two apart.
    EXPECT_EQ(row.node_type, 3u);
    EXPECT_EQ(row.num_ports, 0);
    // Everything else was cleared first.
    EXPECT_EQ(cfg_.device_cfg[1].device_idx, 0);
    EXPECT_EQ(cfg_.total_ports, 0);
    EXPECT_EQ(cfg_.profile_kind, 0u);
    EXPECT_TRUE(logged("skipping parse_device_ports_list_section, Returing NOP,  mapping derived from dynamic port programming"));
}

// The kept text is the canonical form of the address, blanks around it
// allowed: later commands are built from it.
TEST_F(switch_config, mac_text_is_rebuilt_from_the_parsed_address)
{
    ASSERT_EQ(parse(doc(head + device_xml("<device-number>1</device-number><device-state>1</device-state><i2c-dev-id/>"
                                          "<device-mac-address> 0:2:1c:aA:bb:f </device-mac-address>"))),
              1);
    EXPECT_STREQ(cfg_.device_cfg[0].mac_addr_str, "00:02:1c:aa:bb:0f");
}

// The prefix picks the base: 0x or 0X is hexadecimal and a leading 0 is octal, so 012 is 1 * 8 + 2
// = 10, while 12 stays 12. An empty element and a missing one both give 0.
TEST_F(switch_config, number_forms_of_sgmii_dmac)
{
    struct { const char *element; uint64_t value; } cases[] = {
        {"<sgmii-dmac>0x1F</sgmii-dmac>", 31}, {"<sgmii-dmac>0X10</sgmii-dmac>", 16},
        {"<sgmii-dmac>012</sgmii-dmac>", 10},  {"<sgmii-dmac>12</sgmii-dmac>", 12},
        {"<sgmii-dmac/>", 0},                   {"", 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(parse(doc("<number-of-devices>1</number-of-devices><sgmii-smac>1</sgmii-smac>" +
                            device_xml(std::string("<device-number>1</device-number><device-state>1</device-state>"
                                                   "<i2c-dev-id>0</i2c-dev-id>") + c.element))),
                  1)
            << c.element;
        EXPECT_EQ(cfg_.device_cfg[0].sgmii_dmac, c.value) << c.element;
    }
}

// The announced count decides how many rows are filled, not the number of device elements. With a
// count of 1 the second device is dropped without an error and row 1 keeps its cleared zeros.
TEST_F(switch_config, extra_devices_are_ignored)
{
    std::string second = device_xml("<device-number>2</device-number><device-state>1</device-state><i2c-dev-id/>");
    ASSERT_EQ(parse(doc("<number-of-devices>1</number-of-devices><sgmii-smac>1</sgmii-smac>" + good_device + second)), 1);
    EXPECT_EQ(cfg_.device_cfg[0].device_idx, 1);
    EXPECT_EQ(cfg_.device_cfg[1].device_idx, 0);
    EXPECT_EQ(cfg_.device_cfg[1].node_type, 0u);
}

// A missing MAC element is logged, but the parse still returns 1 and leaves the mask at 0. An
// element that is present but empty refuses the file, as the empty_mac case shows. Other tests
// rely on this when they leave the MAC out.
TEST_F(switch_config, missing_mac_is_reported_and_tolerated)
{
    ASSERT_EQ(parse(doc("<number-of-devices>1</number-of-devices><sgmii-smac>1</sgmii-smac>" +
                        device_xml("<device-number>1</device-number><device-state>1</device-state><i2c-dev-id/>"))),
              1);
    EXPECT_TRUE(logged("ERR Error parsing device MAC address"));
    EXPECT_EQ(cfg_.device_cfg[0].mac_mask, 0u);
    EXPECT_STREQ(cfg_.device_cfg[0].mac_addr_str, "");
    EXPECT_EQ(cfg_.device_cfg[0].node_type, 3u);
}

struct error_case {
    const char *name;
    std::string xml;
    // Each of these must be in the log: the line naming the bad field and, where listed, the outer
    // line that follows from it.
    std::vector<std::string> messages;
};

class switch_config_errors : public switch_config, public ::testing::WithParamInterface<error_case> {};

TEST_P(switch_config_errors, are_reported_and_refused)
{
    const error_case &c = GetParam();
    EXPECT_EQ(parse(c.xml), 0);
    for (const auto &m : c.messages)
        EXPECT_TRUE(logged(m.c_str())) << m;
    // Read after the release in parse, so a refused file must leave no document behind.
    EXPECT_EQ(cfg_tree_p, nullptr);
}

// A bad device number and a bad device state share the outer line "Failed to parse device state";
// the inner line tells them apart.
INSTANTIATE_TEST_SUITE_P(
    cases, switch_config_errors,
    ::testing::Values(
        error_case{"no_sgmii_smac", doc("<number-of-devices>1</number-of-devices>" + good_device),
                   {"ERR Failed to parse SGMII SMAC section"}},
        error_case{"empty_sgmii_smac", doc("<number-of-devices>1</number-of-devices><sgmii-smac> </sgmii-smac>" + good_device),
                   {"ERR Failed to parse SGMII SMAC section"}},
        error_case{"empty_mac",
                   doc(head + device_xml("<device-number>1</device-number><device-state>1</device-state><i2c-dev-id/>"
                                         "<device-mac-address></device-mac-address>")),
                   {"ERR Error parsing device mac address", "ERR Failed to parse device parameters"}},
        error_case{"not_a_mac",
                   doc(head + device_xml("<device-number>1</device-number><device-state>1</device-state><i2c-dev-id/>"
                                         "<device-mac-address>zz:02:1c:aa:bb:00</device-mac-address>")),
                   {"ERR Error parsing device mac address", "ERR Failed to parse device parameters"}},
        error_case{"no_device_number", doc(head + device_xml("<device-state>1</device-state><i2c-dev-id/>")),
                   {"ERR Error parsing dev_number, child_dev_number is NULL", "ERR Failed to parse device state"}},
        error_case{"empty_device_number",
                   doc(head + device_xml("<device-number/><device-state>1</device-state><i2c-dev-id/>")),
                   {"ERR Error parsing dev_number, invalid content from child_dev", "ERR Failed to parse device state"}},
        error_case{"no_device_state", doc(head + device_xml("<device-number>1</device-number><i2c-dev-id/>")),
                   {"ERR Error parsing dev_state, child_dev_state is null", "ERR Failed to parse device state"}},
        error_case{"empty_device_state",
                   doc(head + device_xml("<device-number>1</device-number><device-state></device-state><i2c-dev-id/>")),
                   {"ERR Error parsing dev_state, invalid value of child_dev_state", "ERR Failed to parse device state"}},
        error_case{"no_i2c", doc(head + device_xml("<device-number>1</device-number><device-state>1</device-state>")),
                   {"ERR Failed to parse device i2c_id"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(switch_config, missing_file)
{
    // Calls the parser directly because there is no text to write. The release at the end must
    // also cope with a load that failed.
    EXPECT_EQ(hal_brx_device_config_parse("/etc/brx/nothing.xml", &cfg_), 0);
    EXPECT_TRUE(logged("ERR Unable to load file /etc/brx/nothing.xml (file not exists or corrupted )"));
    EXPECT_TRUE(logged("ERR Failed to open device config file /etc/brx/nothing.xml"));
    hal_brx_device_config_release();
}

TEST_F(switch_config, malformed_xml_reports_line_and_column)
{
    EXPECT_EQ(parse("<switch>\n  <number-of-devices>1</number-of-devices>\n  <sgmii-smac>1</oops>\n</switch>\n"), 0);
    EXPECT_TRUE(logged_containing("ERR Unable to parse file (error #4: "));
    EXPECT_TRUE(logged_containing("ERR Expat error #"));
    EXPECT_TRUE(logged_containing("(line 3 , column "));
    EXPECT_TRUE(logged("ERR Failed to open device config file /etc/brx/switch_config.xml"));
    // The fill pattern from parse is still there: the load fails before the record is cleared. A
    // caller must not read the record after such a failure.
    EXPECT_EQ(cfg_.num_devices, 0xa5a5) << "nothing is filled";
}

// Breaking a limit of the file takes a debug dump and refuses the file.
struct limit_case {
    const char *name;
    std::string xml;
};

class switch_config_limits : public switch_config, public ::testing::WithParamInterface<limit_case> {};

TEST_P(switch_config_limits, refuse_the_file_after_a_debug_dump)
{
    EXPECT_EQ(parse(GetParam().xml), 0);
    // Exactly one dump, so the parser must stop at the first broken limit and not report it again
    // on the way out.
    EXPECT_EQ(kestd_debug_capture_count(), 1u);
    EXPECT_STREQ(kestd_debug_capture_path(0), "/var/log/hal_debug_dump.txt");
}

// Has no MAC element, which is tolerated, so the number is the only thing that can get this device
// refused.
std::string numbered_device(const std::string &number)
{
    return device_xml("<device-number>" + number + "</device-number><device-state>1</device-state><i2c-dev-id/>");
}

// Covers a count of zero, a missing count, a device number above 252 and a count higher than the
// devices present. 253 is the first number refused; the next test accepts 252.
INSTANTIATE_TEST_SUITE_P(
    cases, switch_config_limits,
    ::testing::Values(limit_case{"no_devices", doc("<number-of-devices>0</number-of-devices><sgmii-smac>1</sgmii-smac>")},
                      limit_case{"count_missing", doc("<sgmii-smac>1</sgmii-smac>" + good_device)},
                      limit_case{"device_253", doc(head + numbered_device("253"))},
                      limit_case{"device_300", doc(head + numbered_device("300"))},
                      limit_case{"fewer_devices_than_announced",
                                 doc("<number-of-devices>2</number-of-devices><sgmii-smac>1</sgmii-smac>" + good_device)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(switch_config, device_252_is_accepted)
{
    EXPECT_EQ(parse(doc(head + numbered_device("252"))), 1);
    EXPECT_EQ(cfg_.device_cfg[0].device_idx, 252);
    EXPECT_EQ(kestd_debug_capture_count(), 0u);
}

// A number with trailing text, a sign or beyond its field, and an address
// with anything but six hexadecimal octets, is refused with the element's
// message, never read as some other value.
TEST_F(switch_config, bad_values_are_refused)
{
    // Valid required fields, to which the MAC and sgmii-dmac cases add their one bad element.
    const std::string device_head = "<device-number>1</device-number><device-state>1</device-state><i2c-dev-id/>";
    // The oversized numbers are chosen so that a wrapped value would look usable: 65537 cut to 16
    // bits is 1, 4294967297 cut to 32 bits is 1, and 4294967296 cut to 32 bits is 0. The 64-bit
    // case is 2 to the power of 64, one beyond the largest value. A parser that dropped the high
    // bits would accept them in silence.
    struct {
        const char *name;
        std::string xml;
        const char *message;
    } cases[] = {
        // The refusal names the file and the value.
        {"devices_beyond_16_bits", doc("<number-of-devices>65537</number-of-devices><sgmii-smac>1</sgmii-smac>" + good_device),
         "ERR Error parsing number of devices in " HAL_BRX_SWITCH_CONFIG_FILE ": '65537' is not a number from 0 to 65535"},
        {"devices_trailing_text", doc("<number-of-devices>1abc</number-of-devices><sgmii-smac>1</sgmii-smac>" + good_device),
         "ERR Error parsing number of devices in " HAL_BRX_SWITCH_CONFIG_FILE ": '1abc' is not a number from 0 to 65535"},
        {"devices_signed", doc("<number-of-devices>+1</number-of-devices><sgmii-smac>1</sgmii-smac>" + good_device),
         "ERR Error parsing number of devices in " HAL_BRX_SWITCH_CONFIG_FILE ": '+1' is not a number from 0 to 65535"},
        {"devices_missing", doc("<sgmii-smac>1</sgmii-smac>" + good_device),
         "ERR Error parsing number of devices in " HAL_BRX_SWITCH_CONFIG_FILE ": no number-of-devices element"},
        {"smac_trailing_text", doc("<number-of-devices>1</number-of-devices><sgmii-smac>0x1g</sgmii-smac>" + good_device),
         "ERR Failed to parse SGMII SMAC section"},
        {"smac_beyond_64_bits",
         doc("<number-of-devices>1</number-of-devices><sgmii-smac>0x10000000000000000</sgmii-smac>" + good_device),
         "ERR Failed to parse SGMII SMAC section"},
        {"smac_negative", doc("<number-of-devices>1</number-of-devices><sgmii-smac>-1</sgmii-smac>" + good_device),
         "ERR Failed to parse SGMII SMAC section"},
        {"device_number_trailing_text",
         doc(head + device_xml("<device-number>1abc</device-number><device-state>1</device-state><i2c-dev-id/>")),
         "ERR Error parsing dev_number, invalid content from child_dev"},
        {"device_number_beyond_32_bits",
         doc(head + device_xml("<device-number>4294967297</device-number><device-state>1</device-state><i2c-dev-id/>")),
         "ERR Error parsing dev_number, invalid content from child_dev"},
        {"state_beyond_32_bits",
         doc(head + device_xml("<device-number>1</device-number><device-state>4294967296</device-state><i2c-dev-id/>")),
         "ERR Error parsing dev_state, invalid value of child_dev_state"},
        {"state_negative", doc(head + device_xml("<device-number>1</device-number><device-state>-1</device-state><i2c-dev-id/>")),
         "ERR Error parsing dev_state, invalid value of child_dev_state"},
        {"state_trailing_text",
         doc(head + device_xml("<device-number>1</device-number><device-state>12abc</device-state><i2c-dev-id/>")),
         "ERR Error parsing dev_state, invalid value of child_dev_state"},
        {"dmac_trailing_text", doc(head + device_xml(device_head + "<sgmii-dmac>12 34</sgmii-dmac>")),
         "ERR Error parsing sgmii_dmac, invalid value of child_sgmii_dmac"},
        {"mac_trailing_text", doc(head + device_xml(device_head + "<device-mac-address>00:02:1c:aa:bb:0f ; reboot</device-mac-address>")),
         "ERR Error parsing device mac address"},
        {"mac_non_hex_octet", doc(head + device_xml(device_head + "<device-mac-address>00:02:1c:aa:bb:0g</device-mac-address>")),
         "ERR Error parsing device mac address"},
        {"mac_long_octet", doc(head + device_xml(device_head + "<device-mac-address>00:02:1c:aa:bb:001</device-mac-address>")),
         "ERR Error parsing device mac address"},
        {"mac_five_octets", doc(head + device_xml(device_head + "<device-mac-address>00:02:1c:aa:bb</device-mac-address>")),
         "ERR Error parsing device mac address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same message, so a line left from an earlier case would let a
        // later one pass.
        kestd_log_clear();
        EXPECT_EQ(parse(c.xml), 0);
        EXPECT_TRUE(logged(c.message)) << c.message;
    }
}

// Builds a document that announces and contains count devices. The remainder keeps the numbers
// from 0 to 252, so the limit on device numbers is not what stops the parse; with 254 devices the
// last one gets number 0 again.
std::string many_devices(int count)
{
    std::string body = "<number-of-devices>" + std::to_string(count) + "</number-of-devices><sgmii-smac>1</sgmii-smac>";
    for (int i = 0; i < count; ++i)
        body += numbered_device(std::to_string(i % 253));
    return doc(body);
}

// More devices than the record has rows: none beyond the last row is written;
// the count is refused by the bring-up right after the parse.
TEST_F(switch_config, rows_beyond_the_last_are_never_written)
{
    EXPECT_EQ(parse(many_devices(254)), 1);
    // num_devices keeps the announced 254 although the last device has no row. Code that walks the
    // rows must bound itself by the array and not trust this count before bring-up has checked it.
    EXPECT_EQ(cfg_.num_devices, 254);
    EXPECT_EQ(cfg_.device_cfg[252].device_idx, 252);
    EXPECT_EQ(cfg_.device_cfg[252].node_type, 3u);
}

TEST_F(switch_config, too_many_devices_fail_enumeration_cleanly)
{
    file(path, many_devices(254));
    isolated([&] {
        enumeration e = enumerate();
        // Enumeration returns 1 even though the configuration was refused; the failure shows in
        // found being 0.
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.found, 0);
        EXPECT_TRUE(logged("ERR num_devices 254 is invalid"));
        EXPECT_TRUE(logged("ERR *** failed to configure the requested setup ***"));
        EXPECT_EQ(brx_handle, 0u);
        EXPECT_EQ(cfg_tree_p, nullptr);
        std::free(e.ports);
    });
}

// Configurations the chip cannot bring up end enumeration or pass 1 with a
// line naming the cause and a clean failure, never an abort.
struct unusable_case {
    const char *name;
    std::vector<kestd_sim::device_desc> devices;
    // Lets a case make the simulated hardware disagree with the file.
    const char *board;       // board text, or nullptr for the default board
    bool enumerates;         // the failure comes in pass 1, not enumeration
    const char *message;
};

class unusable_configuration : public switch_config, public ::testing::WithParamInterface<unusable_case> {};

TEST_P(unusable_configuration, fails_cleanly_with_the_cause)
{
    const unusable_case &c = GetParam();
    // Builds its own document because number, state and MAC vary by case. The root element is
    // switch-config where doc uses switch; the cases that reach pass 1 show that this root is
    // accepted as well.
    std::string xml = "<?xml version=\"1.0\"?>\n<switch-config><number-of-devices>" + std::to_string(c.devices.size()) +
                      "</number-of-devices><sgmii-smac>1</sgmii-smac><number-of-trees>0</number-of-trees>";
    for (const auto &d : c.devices)
        xml += "<device><device-number>" + std::to_string(d.number) + "</device-number><device-state>" +
               std::to_string(d.state) + "</device-state><i2c-dev-id/><device-mac-address>" + d.mac +
               "</device-mac-address></device>";
    file(path, xml + "</switch-config>\n");
    if (c.board)
        board_text(c.board);
    isolated([&] {
        enumeration e = enumerate();
        std::free(e.ports);
        EXPECT_EQ(e.found, c.enumerates ? 1 : 0);
        // A handle to initialise exists only when enumeration found a backend, so pass 1 is run
        // just for the cases that get that far.
        if (e.found == 1) {
            EXPECT_EQ(hal_brx_backend_init(e.handle, 0), 0);
        }
        // The exact line must appear once at error level, so the cause is neither lost nor
        // repeated by an outer function.
        EXPECT_EQ(kestd_log_find_exact(-1, KESTD_LOG_ERR, c.message), 1u) << c.message;
    });
}

// Numbers run from 1 to 252 and then start again: for i = 252 the remainder is 0 and the number is
// 1. This keeps clear of the device number limit, so 253 devices fail on their count alone.
std::vector<kestd_sim::device_desc> devices(int count, int state = 1)
{
    std::vector<kestd_sim::device_desc> out;
    for (int i = 0; i < count; ++i)
        out.push_back({i % 252 + 1, state, "00:02:1c:aa:bb:00"});
    return out;
}

// 253 devices fit the record and are refused because the chip takes one, a different message from
// the 254 above, which are called invalid. The first three cases end in enumeration; the last two
// pass it and fail in pass 1.
INSTANTIATE_TEST_SUITE_P(
    cases, unusable_configuration,
    ::testing::Values(
        unusable_case{"two_devices", devices(2), nullptr, false, "ERR num_devices 2 is not supported, the chip takes one device"},
        unusable_case{"253_devices", devices(253), nullptr, false,
                      "ERR num_devices 253 is not supported, the chip takes one device"},
        unusable_case{"driver_finds_two", devices(1), "board two\nchip corvane2\ndevice 1 modules 2 lanes 4\ndevice 2 modules 2 lanes 4\n",
                      false, "ERR KQ device count 2 differs from num_devices 1"},
        unusable_case{"not_device_1", {{2, 1, "00:02:1c:aa:bb:00"}}, "board two\nchip corvane2\ndevice 2 modules 32 lanes 4\n", true,
                      "ERR Unsupported device ID (2)"},
        unusable_case{"every_device_disabled", devices(1, 0), nullptr, true,
                      "ERR no device enabled in /etc/brx/switch_config.xml, no ports to bring up"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(switch_config, broken_limit_fails_enumeration_without_abort)
{
    file(path, doc(head + numbered_device("253")));
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 0);
        EXPECT_TRUE(logged("ERR Failed to parse device configuration"));
        // The test never calls the release here, so enumeration itself must free the document,
        // parser and reader when the parse is refused.
        EXPECT_EQ(cfg_tree_p, nullptr);
        EXPECT_EQ(cfg_parser_p, nullptr);
        EXPECT_EQ(cfg_reader_p, nullptr);
        EXPECT_EQ(kestd_debug_capture_count(), 1u);
        std::free(e.ports);
    });
}

TEST_F(switch_config, document_stays_loaded_until_released)
{
    file(path, doc(head + good_device));
    // Bypasses the parse helper, which would release the document before these pointers could be
    // checked.
    ASSERT_EQ(hal_brx_device_config_parse(path, &cfg_), 1);
    EXPECT_NE(cfg_tree_p, nullptr);
    EXPECT_NE(cfg_parser_p, nullptr);
    EXPECT_NE(cfg_reader_p, nullptr);
    hal_brx_device_config_release();
    EXPECT_EQ(cfg_tree_p, nullptr);
    EXPECT_EQ(cfg_parser_p, nullptr);
    EXPECT_EQ(cfg_reader_p, nullptr);
}

TEST_F(switch_config, port_section_parse_changes_nothing)
{
    // Three devices against an announced count of 1, so a port parse that followed the elements
    // and not the count would have more to touch.
    std::string three = good_device + numbered_device("2") + numbered_device("3");
    file(path, doc("<number-of-devices>1</number-of-devices><sgmii-smac>1</sgmii-smac>" + three));
    ASSERT_EQ(hal_brx_device_config_parse(path, &cfg_), 1);
    hal_brx_device_config_release();
    // Copied after a full parse, so the comparison below covers a filled record. The port parse
    // gets the same record and must neither clear nor refill it.
    hal_brx_platform_config before = cfg_;
    // The first parse logs the same skipping line, so without this the count of 1 at the end would
    // be wrong.
    kestd_log_clear();
    EXPECT_EQ(hal_brx_device_port_config_parse(path, &cfg_), 1);
    hal_brx_device_config_release();
    EXPECT_EQ(std::memcmp(&before, &cfg_, sizeof(cfg_)), 0);
    EXPECT_EQ(kestd_log_find(KESTD_CAT_pd, KESTD_LOG_INFO, "skipping parse_device_ports_list_section"), 1u);
}

} // namespace
} // namespace spine
