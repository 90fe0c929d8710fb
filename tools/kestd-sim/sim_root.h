// The scratch root directory a simulated switch runs under: the files the
// library expects to find there (switch configuration, the daemon's
// configuration file) and the directories it writes into.  Shared by
// kestd-sim and the tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include "hal_brx_kestd_conf.h"

namespace kestd_sim {

struct device_desc {
    int number = 1;
    int state = 1;
    std::string mac = "00:02:1c:aa:bb:00";
};

// A switch configuration document with the given devices.
inline std::string switch_config_xml(std::initializer_list<device_desc> devices = {device_desc{}},
                                     std::string_view sgmii_smac = "0x00021c000001")
{
    std::string xml = "<?xml version=\"1.0\"?>\n<switch-config>\n";
    xml += "  <number-of-devices>" + std::to_string(devices.size()) + "</number-of-devices>\n";
    xml += "  <sgmii-smac>" + std::string(sgmii_smac) + "</sgmii-smac>\n";
    xml += "  <number-of-trees>0</number-of-trees>\n";
    for (const auto &d : devices) {
        xml += "  <device>\n";
        xml += "    <device-number>" + std::to_string(d.number) + "</device-number>\n";
        xml += "    <device-state>" + std::to_string(d.state) + "</device-state>\n";
        xml += "    <i2c-dev-id>0</i2c-dev-id>\n";
        xml += "    <sgmii-dmac>0x00021c000002</sgmii-dmac>\n";
        xml += "    <device-mac-address>" + d.mac + "</device-mac-address>\n";
        xml += "    <node-type>3</node-type>\n";
        xml += "  </device>\n";
    }
    xml += "</switch-config>\n";
    return xml;
}

// Writes root + path, creating the parent directories.
inline bool write_file(const std::string &root, const std::string &path, std::string_view text)
{
    std::filesystem::path full = std::filesystem::path(root) / std::filesystem::path(path).relative_path();
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A fresh, empty directory under the system's temporary directory.
inline std::string make_temp_root(const char *tag = "kestd-sim")
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string pattern = (base / (std::string(tag) + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// The directories the library writes into.
inline void seed_dirs(const std::string &root)
{
    std::error_code ec;
    for (const char *dir : {"etc/brx", "etc/velorin", "var/support", "var/log", "var/lib/velorin", "var/lib/dovrel/policy.d",
                            "var/tmp", "tmp"})
        std::filesystem::create_directories(std::filesystem::path(root) / dir, ec);
}

// The directories the library writes into and the files it reads at bring-up.
inline bool seed_root(const std::string &root, std::string_view kestd_conf = "",
                      const std::string &switch_config = switch_config_xml())
{
    seed_dirs(root);
    return write_file(root, "/etc/brx/switch_config.xml", switch_config) &&
           write_file(root, HAL_BRX_KESTD_CONF, kestd_conf) &&
           write_file(root, "/proc/cmdline", "console=ttyS0,115200n8 root=/dev/sda2 ro quiet\n") &&
           write_file(root, "/etc/velorin/control-plane/policers.conf", "# CPU policing per trap group\n") &&
           write_file(root, "/etc/velorin/kestd.d/trap.conf", "# run-time trap switches\n");
}

} // namespace kestd_sim
