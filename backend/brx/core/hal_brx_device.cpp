/*
 * Device records: the accessors through which every subsystem reaches a
 * device and its ports (the devices live in the platform module's data), and
 * the MAC addresses interfaces get from the system base MAC.
 */
#include "port/hal_brx_backend_slots_port.h"
#include "hal_brx_device.h"
#include "hal_brx_platform.h"
#include "hal_brx_reset.h"
#include "utils/hal_brx_file.h"
#include "hal_brx_status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <kestd_env.h>
#include <kestd_log.h>

extern "C" {
// The number serves the address arithmetic of the two MAC setters, the octets the log text.
// hal_brx_get_base_mac fills both together and has to run before the setters, which would
// otherwise work from whatever value is still here.
uint64_t g_mac_base;
HAL_BRX_RESET_TO_START(g_mac_base);
uint8_t g_base_mac_addr[6];
HAL_BRX_RESET_TO_START(g_base_mac_addr);
}

namespace {

hal_brx_platform_module_data *plat_data(hal_brx_backend *backend)
{
    return hal_brx_plat_module_data_get(backend);
}

// Keeps base plus index within six octets: a base of ff:ff:ff:ff:ff:ff plus 1 wraps to 0 instead
// of carrying into bit 48.
constexpr uint64_t k_mac_mask48 = 0xFFFFFFFFFFFFull;
constexpr const char *k_eeprom_tool = "/usr/velorin/bin/vexrom";

/* The octets of a MAC number, most significant first, without leading zeros. */
std::string mac_text_short(uint64_t mac)
{
    char buf[32];
    // 0x020000000A01 becomes 2:0:0:0:a:1. Six octets of at most two digits, five colons and the
    // terminator need 18 bytes, so the buffer cannot truncate.
    snprintf(buf, sizeof(buf), "%x:%x:%x:%x:%x:%x", (unsigned)(mac >> 40) & 0xFF,
             (unsigned)(mac >> 32) & 0xFF, (unsigned)(mac >> 24) & 0xFF, (unsigned)(mac >> 16) & 0xFF,
             (unsigned)(mac >> 8) & 0xFF, (unsigned)mac & 0xFF);
    return buf;
}

/* Six colon-separated hexadecimal octets; octets that do not parse stay 0. */
void mac_parse(const char *text, unsigned (&oct)[6])
{
    for (unsigned &o : oct) {
        // sscanf stops at the first field that does not match and leaves the later ones unwritten,
        // so the zeros have to be in place before it runs.
        o = 0;
    }
    sscanf(text, "%x:%x:%x:%x:%x:%x", &oct[0], &oct[1], &oct[2], &oct[3], &oct[4], &oct[5]);
}

/* The first line of a text, without its line end. */
std::string first_line(const char *text)
{
    std::string_view v(text);
    // Without a line end the search gives npos, and substr then takes the whole text.
    return std::string(v.substr(0, v.find_first_of("\r\n")));
}

/* Runs an ifconfig argument vector; the text is for the log lines. */
HAL_BRX_NODISCARD int run_ifconfig(std::initializer_list<const char *> args, std::string &text)
{
    // Starts all null, so the arguments are followed by a null end mark. That leaves room for
    // seven; the longest call here passes five.
    const char *argv[8] = {};
    size_t n = 0;
    text.clear();
    for (const char *a : args) {
        argv[n++] = a;
        text += (text.empty() ? "" : " ");
        text += a;
    }
    return kestd_run_argv(argv);
}

/* Gives the interface a hardware address; the status of the command. */
HAL_BRX_NODISCARD int set_hw_ether(const char *ifname, const std::string &addr)
{
    std::string cmd;
    const int st = run_ifconfig({"ifconfig", ifname, "hw", "ether", addr.c_str()}, cmd);
    // Both outcomes are logged here, so hal_brx_port_set_base_mac can drop the status without
    // losing the failure.
    if (st != 0) {
        HAL_BRX_TRACE(pi, info, "%s for intf %s to %s failed", cmd.c_str(), ifname, addr.c_str());
    } else {
        HAL_BRX_TRACE(pi, dbg, "%s for intf %s to %s successful", cmd.c_str(), ifname, addr.c_str());
    }
    return st;
}

/* An interface name that is not fit for a command line or a /sys path is
 * refused before it reaches either. */
HAL_BRX_NODISCARD bool ifname_checked(const char *ifname, const char *func)
{
    if (hal_brx_ifname_valid(ifname)) {
        return true;
    }
    // Logs the function that was called but not the refused name, which may be null or hold
    // unprintable characters.
    HAL_BRX_TRACE(pi, err, "ERR %s: invalid interface name refused", func);
    return false;
}

}  // namespace

extern "C" {

uint16_t hal_brx_device_count_get(hal_brx_backend *backend)
{
    hal_brx_platform_config *cfg = hal_brx_platform_config_get(backend);
    // A missing configuration counts as zero devices, so a loop over the count does not run.
    return cfg ? cfg->num_devices : 0;
}

uint16_t hal_brx_device_chip_port_count_get(hal_brx_backend *backend)
{
    hal_brx_platform_config *cfg = hal_brx_platform_config_get(backend);
    return cfg ? cfg->chip_port_count : 0;
}

hal_brx_device *hal_brx_device_get(hal_brx_backend *backend, uint8_t dev_id)
{
    hal_brx_platform_module_data *data = plat_data(backend);
    void *value = nullptr;
    // Finds the device by its id, whereas hal_brx_device_get_by_unit goes by position in the
    // array. An unknown id gives null without a log line.
    if (!data || !data->device_ht || !hash_table_find(data->device_ht, &dev_id, 1, &value)) {
        return nullptr;
    }
    return static_cast<hal_brx_device *>(value);
}

hal_brx_device *hal_brx_device_get_by_unit(hal_brx_backend *backend, uint32_t unit)
{
    hal_brx_platform_module_data *data = plat_data(backend);
    if (!data || !data->devices) {
        return nullptr;
    }
    // The bound is the device count of the platform data, not the configured count that
    // hal_brx_device_count_get returns.
    if (unit >= data->num_devices) {
        HAL_BRX_ERR("ERR invalid unit %u num_devices %u", unit, data->num_devices);
        return nullptr;
    }
    return &data->devices[unit];
}

hal_brx_device *hal_brx_repr_device_get(hal_brx_backend *backend)
{
    return hal_brx_device_get_by_unit(backend, 0);
}

uint32_t hal_brx_device_nve_port_lid_get(hal_brx_backend *backend)
{
    hal_brx_device *dev = hal_brx_repr_device_get(backend);
    return dev ? dev->nve_port_lid : 0;
}

uint32_t hal_brx_device_port_count_get(hal_brx_device *device)
{
    // The device is not checked for null here, so the caller must already hold a valid one.
    return device->num_ports;
}

hal_brx_port_info_entry *hal_brx_device_port_get(hal_brx_device *device, uint32_t index)
{
    // Valid indexes run from 0 to num_ports - 1. A null device and a missing port table end in the
    // same error line, which prints 0 ports for a null device.
    if (!device || !device->ports || index >= device->num_ports) {
        HAL_BRX_ERR("ERR invalid port %u num_ports %u", index, device ? device->num_ports : 0);
        return nullptr;
    }
    return &device->ports[index];
}

uint8_t hal_brx_device_id_get(hal_brx_device *device)
{
    return device->dev_id;
}

uint8_t *hal_brx_device_base_mac_get(hal_brx_device *device)
{
    // Points into the device record: the six bytes live as long as the record, and writing through
    // the pointer changes the device.
    return device->base_mac;
}

uint8_t hal_brx_ifname_valid(const char *ifname)
{
    if (!ifname) {
        return 0;
    }
    // Reads at most 16 bytes, however long the text is. A name of 15 characters gives 15 and
    // passes; anything longer gives 16 and is refused, in line with the Linux limit of 15
    // characters and a terminator.
    const size_t n = strnlen(ifname, 16);
    if (n == 0 || n > 15) {
        return 0;
    }
    for (size_t i = 0; i < n; i++) {
        const char c = ifname[i];
        // Explicit ASCII ranges keep the answer independent of the locale. With '/' left out, the
        // name stays a single component of the /sys path built from it.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) {
            return 0;
        }
    }
    return 1;
}

void hal_brx_get_base_mac(void)
{
    const char *argv[] = {k_eeprom_tool, "-a", nullptr};
    char out[256] = {};
    if (kestd_run_argv_output(argv, out, sizeof(out)) != 0) {
        HAL_BRX_TRACE(pi, err, "ERR %s get base mac failed  ", __func__);
        return;
    }
    const std::string line = first_line(out);
    // An address with two-digit octets has 17 characters, so this stops empty or short output
    // before it is parsed. Both globals then keep their earlier values.
    if (line.size() <= 15) {
        HAL_BRX_TRACE(pi, info, "%s get base mac failed  ", __func__);
        return;
    }
    unsigned oct[6];
    mac_parse(line.c_str(), oct);
    uint64_t mac = 0;
    for (int i = 0; i < 6; i++) {
        g_base_mac_addr[i] = (uint8_t)oct[i];
        // Each step moves the earlier octets up by eight bits, so the first one ends up highest:
        // 02:00:00:00:0a:01 gives 0x020000000A01.
        mac = mac << 8 | (uint8_t)oct[i];
    }
    g_mac_base = mac;
    HAL_BRX_TRACE(pi, dbg, "%s g_base_mac %lX ", __func__, (unsigned long)g_mac_base);
    char text[18];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", g_base_mac_addr[0],
             g_base_mac_addr[1], g_base_mac_addr[2], g_base_mac_addr[3], g_base_mac_addr[4],
             g_base_mac_addr[5]);
    /* level -1: emitted whatever the log level */
    _kestd_tracelog_pi_info(-1, __FILE__, __func__, __LINE__, "syseeprom base-mac-address %s", text);
}

uint8_t hal_brx_check_if_mac_addr_assigned(const char *ifname)
{
    if (!ifname_checked(ifname, __func__)) {
        return 0;
    }
    char path[64];
    snprintf(path, sizeof(path), "/sys/class/net/%s/address", ifname);
    std::string line;
    // Cleared so that a value left by an earlier call cannot decide the ENODATA test below.
    errno = 0;
    if (!hal_brx::read_first_line(path, line, 127) && errno != ENODATA) {
        HAL_BRX_TRACE(pi, err, "ERR %s get base mac failed  ", __func__);
        // An address that cannot be read answers 0, just like an all-zero one, so
        // hal_brx_port_set_mac goes on to set an address.
        return 0;
    }
    line = first_line(line.c_str());
    if (line.size() <= 15) {
        HAL_BRX_TRACE(pi, err, "ERR %s get line base mac failed  ", __func__);
        return 0;
    }
    unsigned oct[6];
    mac_parse(line.c_str(), oct);
    // One non-zero octet is enough; only an address whose octets all parse to zero counts as
    // unassigned.
    for (unsigned o : oct) {
        if (o != 0) {
            HAL_BRX_TRACE(pi, dbg, "%s mac already assigned = %s", ifname, line.c_str());
            return 1;
        }
    }
    return 0;
}

int hal_brx_port_set_mac(const char *ifname, uint32_t index)
{
    if (!ifname_checked(ifname, __func__)) {
        return -1;
    }
    if (hal_brx_check_if_mac_addr_assigned(ifname)) {
        HAL_BRX_TRACE(pi, dbg, "%s mac already assigned returning", ifname);
        return 0;
    }
    // The sum is made on the number, so a carry crosses octets: base 02:00:00:00:0a:ff with index
    // 1 gives 2:0:0:0:b:0.
    return set_hw_ether(ifname, mac_text_short((g_mac_base + index) & k_mac_mask48));
}

int hal_brx_port_set_base_mac(hal_brx_backend *, const char *ifname)
{
    if (!ifname_checked(ifname, __func__)) {
        return -1;
    }
    auto up_down = [&](const char *what) {
        std::string cmd;
        const int st = run_ifconfig({"ifconfig", ifname, what}, cmd);
        if (st != 0) {
            HAL_BRX_TRACE(pi, info, "%s for intf %s failed", cmd.c_str(), ifname);
        } else {
            HAL_BRX_TRACE(pi, dbg, "%s for intf %s successful", cmd.c_str(), ifname);
        }
        return st;
    };
    // The interface goes down first because network drivers may refuse a new address while it is
    // running.
    up_down("down");
    // A failed change must not end the function here, or the interface would stay down. The result
    // is therefore that of the last command, and 0 does not tell whether the address was changed.
    hal_brx::dropped(set_hw_ether(ifname, mac_text_short(g_mac_base & k_mac_mask48)), hal_brx::why::logged);
    return up_down("up");
}

}  // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_set_base_mac);
