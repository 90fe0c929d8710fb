// The device description of the switch configuration document.
#include "hal_brx_device_config_parser.h"
#include "utils/hal_brx_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kestd_env.h>

#include "hal_brx_log.h"
#include "hal_brx_reset.h"
#include "hal_brx_status.h"

// Handles of the one document that is open at a time. open_configuration_file frees the previous
// set and fills it again, and both parse functions then walk the device elements of the tree.
// After a successful parse the handles stay allocated until the next open, a call of
// hal_brx_device_config_release or the reset at the end. Elements and texts taken from the tree
// must not be used beyond that point.
scew_parser *cfg_parser_p;
scew_reader *cfg_reader_p;
scew_tree *cfg_tree_p;

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A whole unsigned number of the element, at most max: digits of the base
// (0: with a base prefix, "0x" hexadecimal, a leading 0 octal), blanks
// around them allowed, nothing else.  A number with trailing text or beyond
// its field would otherwise be read as some other number.
bool whole_number(const char *text, int base, uint64_t max, uint64_t &out)
{
    // contents_of gives null for an element that is not there, so a missing number is refused like
    // a malformed one.
    if (!text)
        return false;
    while (blank(*text))
        ++text;
    // strtoull would accept a sign and turn -1 into the largest value. Asking for a digit first
    // shuts out signs and empty text.
    if (*text < '0' || *text > '9')
        return false;
    // strtoull sets errno on overflow but does not clear it on success. The return value alone
    // cannot tell, since its overflow result is also a valid number when max is UINT64_MAX.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, base);
    if (errno == ERANGE || v > max)
        return false;
    while (blank(*end))
        ++end;
    // With base 10, "12 " passes and "12x" stops at the x. With base 0, "08" is refused too,
    // because the octal reading ends before the 8.
    if (*end != '\0')
        return false;
    // Written only on success; after a refusal the caller's variable keeps its old value.
    out = v;
    return true;
}

bool hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Six colon-separated octets of one or two hexadecimal digits, blanks around
// the whole allowed, nothing else.
HAL_BRX_NODISCARD bool mac_address(const char *text, uint8_t (&mac)[6])
{
    // The text must not be null; the caller tests that first.
    while (blank(*text))
        ++text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && *text++ != ':')
            return false;
        unsigned v = 0;
        int digits = 0;
        // Takes at most two digits: "a" gives 0x0a and "1f" gives 0x1f. In "1ff" the third digit
        // is left over and fails the colon test of the next octet, or the end test after the last
        // one.
        for (; digits < 2 && hex_digit(*text); ++digits, ++text)
            v = v << 4 | static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*text))
                                                   ? *text - '0'
                                                   : (std::tolower(static_cast<unsigned char>(*text)) - 'a' + 10));
        if (digits == 0)
            return false;
        // A later refusal leaves the octets stored so far in place, so the array counts only when
        // the result is true.
        mac[i] = static_cast<uint8_t>(v);
    }
    while (blank(*text))
        ++text;
    return *text == '\0';
}

// The file being parsed, as the refusals name it.
const char *cfg_file_name = "";

// A null result alone does not say whether the element is missing or has no text; callers that
// care pass child, which is null only when the element is missing.
const char *contents_of(scew_element *parent, const char *name, scew_element **child = nullptr)
{
    scew_element *el = scew_element_by_name(parent, name);
    if (child)
        *child = el;
    return el ? scew_element_contents(el) : nullptr;
}

// A limit of the file is broken: capture the daemon's debug dump and refuse
// the file, so bring-up stops without taking the daemon down.
HAL_BRX_NODISCARD uint8_t limit_broken(const char *what)
{
    // The text names the condition that should have held. The result is always 0, so a caller can
    // refuse with a single return statement.
    hal_debug_capture("/var/log/", "hal_debug_dump");
    HAL_BRX_ERR("ERR Invalid switch configuration: %s", what);
    return 0;
}

struct device_list {
    scew_list *list;
    // Frees the list on every return path of the parse functions. The holder must not be copied,
    // or both copies would free the same list.
    ~device_list() { if (list) scew_list_free(list); }
};

HAL_BRX_NODISCARD bool open_configuration_file(const char *path)
{
    // Keeps the caller's pointer, not a copy, so the path has to stay valid for as long as a
    // refusal may print it.
    cfg_file_name = path ? path : "";
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Opening file %s", path);
    // Frees the handles of an earlier document first; the assignments below would otherwise lose
    // them.
    hal_brx_device_config_release();
    cfg_parser_p = scew_parser_create();
    if (!cfg_parser_p)
        return false;
    scew_parser_ignore_whitespaces(cfg_parser_p, SCEW_TRUE);

    // The parser opens the file by name: a FIFO or device in its place would
    // block it or never end, a directory would read as nothing.
    char full[4096];
    // A path refused by either step leaves resolved null and ends in the same error as a file that
    // cannot be opened.
    const char *resolved = hal_brx::regular_input(path) ? kestd_path(path, full, sizeof(full)) : nullptr;
    cfg_reader_p = resolved ? scew_reader_file_create(resolved) : nullptr;
    if (!cfg_reader_p) {
        HAL_BRX_ERR("ERR Unable to load file %s (file not exists or corrupted )", path);
        return false;
    }
    cfg_tree_p = scew_parser_load(cfg_parser_p, cfg_reader_p);
    if (cfg_tree_p)
        return true;

    scew_error code = scew_error_code();
    HAL_BRX_ERR("ERR Unable to parse file (error #%d: %s)", static_cast<int>(code), scew_error_string(code));
    if (code == scew_error_expat) {
        enum XML_Error expat_code = scew_error_expat_code(cfg_parser_p);
        HAL_BRX_ERR("ERR Expat error #%d (line %d , column %d): %s", static_cast<int>(expat_code),
                    scew_error_expat_line(cfg_parser_p), scew_error_expat_column(cfg_parser_p),
                    scew_error_expat_string(expat_code));
    }
    // Comes last because the Expat details above are still read from the parser.
    hal_brx_device_config_release();
    return false;
}

} // namespace

extern "C" {

void hal_brx_device_config_release(void)
{
    if (cfg_reader_p)
        scew_reader_free(cfg_reader_p);
    if (cfg_parser_p)
        scew_parser_free(cfg_parser_p);
    if (cfg_tree_p)
        scew_tree_free(cfg_tree_p);
    // Null handles make a second call harmless, and the separate tests above allow for a set that
    // was only partly filled.
    cfg_reader_p = nullptr;
    cfg_parser_p = nullptr;
    cfg_tree_p = nullptr;
}

uint8_t parse_device_count_section(scew_element *root, hal_brx_platform_config *plat_config)
{
    uint64_t v = 0;
    const char *text = contents_of(root, "number-of-devices");
    if (!whole_number(text, 10, UINT16_MAX, v)) {
        HAL_BRX_ERR("ERR Error parsing number of devices in %s: %s%s%s", cfg_file_name, text ? "'" : "",
                    text ? text : "no number-of-devices element", text ? "' is not a number from 0 to 65535" : "");
        return 0;
    }
    // The limit given to whole_number makes the narrowing lossless. A count of 0 passes here and
    // is refused by hal_brx_device_config_parse.
    plat_config->num_devices = static_cast<uint16_t>(v);
    return 1;
}

uint8_t parse_sgmii_smac_section(scew_element *root, hal_brx_platform_config *plat_config)
{
    uint64_t v = 0;
    // Base 0 lets the address be written as a 0x number. The element is required: without it the
    // whole file is refused, unlike sgmii-dmac.
    if (!whole_number(contents_of(root, "sgmii-smac"), 0, UINT64_MAX, v))
        return 0;
    plat_config->sgmii_smac = v;
    return 1;
}

uint8_t parse_eth_device_state_section(scew_element *device, hal_brx_device_config *device_cfg)
{
    scew_element *child = nullptr;
    const char *text = contents_of(device, "device-number", &child);
    if (!child) {
        HAL_BRX_ERR("ERR Error parsing dev_number, child_dev_number is NULL");
        return 0;
    }
    uint64_t v = 0;
    // Read with a limit wider than the device range, so that a proper number that is too large
    // reaches limit_broken and its debug capture, while text that is no number is only logged.
    if (!whole_number(text, 10, UINT32_MAX, v)) {
        HAL_BRX_ERR("ERR Error parsing dev_number, invalid content from child_dev");
        return 0;
    }
    if (v >= HAL_BRX_MAX_DEVICES)
        return limit_broken("device_cfg->device_idx < (0xFD)");
    device_cfg->device_idx = static_cast<uint8_t>(v);

    text = contents_of(device, "device-state", &child);
    if (!child) {
        HAL_BRX_ERR("ERR Error parsing dev_state, child_dev_state is null");
        return 0;
    }
    if (!whole_number(text, 10, UINT32_MAX, v)) {
        HAL_BRX_ERR("ERR Error parsing dev_state, invalid value of child_dev_state");
        return 0;
    }
    device_cfg->device_state = static_cast<uint32_t>(v);
    return 1;
}

uint8_t parse_eth_device_i2c_section(scew_element *device, hal_brx_device_config *device_cfg)
{
    // Only the presence of the element counts; its text is not read, and the stored id is 0 for
    // every device.
    if (!scew_element_by_name(device, "i2c-dev-id"))
        return 0;
    device_cfg->i2c_dev_id = 0;
    return 1;
}

uint8_t parse_eth_device_sgmii_dmac_section(scew_element *device, hal_brx_device_config *device_cfg)
{
    device_cfg->sgmii_dmac = 0;
    const char *text = contents_of(device, "sgmii-dmac");
    // A missing element is accepted and keeps the 0 set above. It has to be told apart here,
    // because whole_number answers null and malformed text alike.
    if (!text)
        return 1;
    uint64_t v = 0;
    if (!whole_number(text, 0, UINT64_MAX, v)) {
        HAL_BRX_ERR("ERR Error parsing sgmii_dmac, invalid value of child_sgmii_dmac");
        return 0;
    }
    device_cfg->sgmii_dmac = v;
    return 1;
}

uint8_t parse_device_ports_list_section(scew_element *, hal_brx_device_config *)
{
    // Neither argument is used, which is why hal_brx_device_port_config_parse may pass a null row.
    HAL_BRX_INFO("skipping %s, Returing NOP,  mapping derived from dynamic port programming",
                 "parse_device_ports_list_section");
    return 1;
}

uint8_t parse_eth_device_params_section(scew_element *device, hal_brx_device_config *device_cfg)
{
    uint64_t number = 0;
    // Compares against the index that parse_eth_device_state_section stored, so that section has
    // to run first on the same row.
    if (!whole_number(contents_of(device, "device-number"), 10, UINT32_MAX, number) ||
        number != device_cfg->device_idx)
        return limit_broken("device_cfg->device_idx == dev_id");

    scew_element *child = nullptr;
    const char *text = contents_of(device, "device-mac-address", &child);
    // A missing address is logged but the device is still accepted, with its MAC fields and mask
    // left as they were. An element with unreadable text refuses the file.
    if (!child) {
        HAL_BRX_ERR("ERR Error parsing device MAC address");
    } else {
        // Parsed into a local array so that a half-read address does not reach the row.
        uint8_t mac[6] = {};
        if (!text || !mac_address(text, mac)) {
            HAL_BRX_ERR("ERR Error parsing device mac address");
            return 0;
        }
        // The kept text is rebuilt from the parsed bytes, so it is always a
        // plain MAC.
        std::memcpy(device_cfg->mac_addr, mac, sizeof(device_cfg->mac_addr));
        const uint8_t *b = device_cfg->mac_addr;
        std::snprintf(device_cfg->mac_addr_str, sizeof(device_cfg->mac_addr_str),
                      "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
        // Clears the low ten bits, so 1024 consecutive addresses share one masked value:
        // 0x020000000A01 gives 0x020000000800.
        device_cfg->mac_mask = ~0x3ffull;
    }
    device_cfg->node_type = 3;
    return parse_device_ports_list_section(device, device_cfg);
}

uint8_t hal_brx_device_config_parse(const char *path, hal_brx_platform_config *plat_config)
{
    HAL_BRX_MODULE_FATAL_IF(!plat_config);
    if (!open_configuration_file(path)) {
        HAL_BRX_ERR("ERR Failed to open device config file %s", path);
        return 0;
    }
    // Done only once the file is open, so a failed open leaves the caller's record unchanged. A
    // refusal further down leaves it partly filled.
    std::memset(plat_config, 0, sizeof(*plat_config));
    scew_element *root = scew_tree_root(cfg_tree_p);

    // The result can be dropped because a failed read leaves the count at the 0 from the memset;
    // the check below then catches a bad count, a missing one and a written 0 alike.
    hal_brx::dropped(parse_device_count_section(root, plat_config), hal_brx::why::known_otherwise);
    if (plat_config->num_devices == 0)
        return limit_broken("plat_config->num_devices != 0");

    device_list devices{scew_element_list_by_name(root, "device")};
    if (!parse_sgmii_smac_section(root, plat_config)) {
        HAL_BRX_ERR("ERR Failed to parse SGMII SMAC section");
        return 0;
    }

    // Devices beyond the record's rows are still read and checked, into a
    // scratch row, so the count check below sees them; the caller refuses
    // such a count.
    hal_brx_device_config scratch{};
    uint32_t found = 0;
    // Reading stops at the announced count. With a count of 2 and three device elements the third
    // is not looked at; with a count of 3 and two elements, found ends at 2 and the check after
    // the loop refuses the file.
    for (scew_list *item = devices.list; item && found < plat_config->num_devices; item = scew_list_next(item)) {
        auto *device = static_cast<scew_element *>(scew_list_data(item));
        hal_brx_device_config *row = found < HAL_BRX_MAX_DEVICES ? &plat_config->device_cfg[found] : &scratch;
        // Cleared for each device that uses it, so a device without a MAC address does not show
        // the one before it.
        if (row == &scratch)
            scratch = {};
        if (!parse_eth_device_state_section(device, row)) {
            HAL_BRX_ERR("ERR Failed to parse device state");
            return 0;
        }
        if (!parse_eth_device_i2c_section(device, row)) {
            HAL_BRX_ERR("ERR Failed to parse device i2c_id");
            return 0;
        }
        if (!parse_eth_device_sgmii_dmac_section(device, row))
            return 0;
        if (!parse_eth_device_params_section(device, row)) {
            HAL_BRX_ERR("ERR Failed to parse device parameters");
            return 0;
        }
        ++found;
    }
    if (found != plat_config->num_devices)
        return limit_broken("num_found_devs == plat_config->num_devices");
    return 1;
}

uint8_t hal_brx_device_port_config_parse(const char *path, hal_brx_platform_config *plat_config)
{
    // The record is not cleared here: the loop relies on the num_devices that
    // hal_brx_device_config_parse stored, so that function has to run first. Opening the file
    // again also frees the tree it left behind.
    if (!open_configuration_file(path)) {
        HAL_BRX_ERR("ERR Failed to open device config file %s", path);
        return 0;
    }
    device_list devices{scew_element_list_by_name(scew_tree_root(cfg_tree_p), "device")};
    uint32_t n = 0;
    for (scew_list *item = devices.list; item && n < plat_config->num_devices; item = scew_list_next(item), ++n) {
        hal_brx_device_config *row = n < HAL_BRX_MAX_DEVICES ? &plat_config->device_cfg[n] : nullptr;
        parse_device_ports_list_section(static_cast<scew_element *>(scew_list_data(item)), row);
    }
    // Having fewer device elements than num_devices is no error here; the loop just ends early.
    return 1;
}

} // extern "C"

HAL_BRX_RESET(device_config)
{
    hal_brx_device_config_release();
}
