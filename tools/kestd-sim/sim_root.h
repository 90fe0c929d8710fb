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
#include <vector>
#include "core/hal_brx_kestd_conf.h"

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

// A file of a root and what it holds.
struct root_file {
    std::string path;
    std::string text;
};

// The files the library reads at bring-up, whichever board: the switch
// configuration, the daemon's configuration file, the kernel's command line,
// the CPU policers and the run-time trap switches.
inline std::vector<root_file> bring_up_files(std::string_view kestd_conf = "",
                                             const std::string &switch_config = switch_config_xml())
{
    return {
        {"/etc/brx/switch_config.xml", switch_config},
        {HAL_BRX_KESTD_CONF, std::string(kestd_conf)},
        {"/proc/cmdline", "console=ttyS0,115200n8 root=/dev/sda2 ro quiet\n"},
        {"/etc/velorin/control-plane/policers.conf", "# CPU policing per trap group\n"},
        {"/etc/velorin/kestd.d/trap.conf", "# run-time trap switches\n"},
    };
}

// The directories the library writes into and the files it reads at bring-up.
inline bool seed_root(const std::string &root, std::string_view kestd_conf = "",
                      const std::string &switch_config = switch_config_xml())
{
    seed_dirs(root);
    for (const root_file &f : bring_up_files(kestd_conf, switch_config))
        if (!write_file(root, f.path, f.text))
            return false;
    return true;
}

} // namespace kestd_sim
