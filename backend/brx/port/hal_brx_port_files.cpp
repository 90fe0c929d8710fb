/*
 * The port description files: porttab, phytab, sfptab, ethtool.json and
 * mac.json.  One walk over a device's ports feeds every writer; each writer
 * formats its rows into memory and the file is replaced in one rename.
 */
#include "hal_brx_port_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include <hal_core.h>
#include <kestd_env.h>
#include <kq_api_mgmt.h>

#include "core/hal_brx_device.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform_kqd.h"
#include "hal_brx_port.h"
#include "hal_brx_port_int.h"
#include "hal_brx_port_speed.h"
#include "hal_brx_port_speed_conv.h"
#include "utils/hal_brx_file.h"

extern "C" {

const char *const phytab_path = "/var/lib/velorin/phytab";
const char *const sfptab_path = "/var/lib/velorin/sfptab";
const char *const ethjson_path = "/var/lib/dovrel/policy.d/ethtool.json";
const char *const ethmacjson_path = "/var/lib/dovrel/policy.d/mac.json";

}  // extern "C"

namespace {

// ---- speed classes -------------------------------------------------------

constexpr uint32_t bits(std::initializer_list<int> list)
{
    uint32_t m = 0;
    for (int b : list)
        m |= 1u << b;
    return m;
}

struct speed_class {
    uint32_t mask;
    const char *type;
    std::array<const char *, 4> speed;   // split 1, 2, 4, 8; nullptr: none
};

constexpr std::array<speed_class, 9> kRateClasses{{
    {bits({19}), "osfp", {"800000", "400000", "200000", "100000"}},
    {bits({15, 16}), "qsfpdd", {"400000", "200000", "100000", "50000"}},
    {bits({12, 13}), "qsfp56", {"100000", "100000", "50000", nullptr}},
    {bits({9, 10, 11}), "qsfp28", {"100000", "50000", "25000", nullptr}},
    {bits({7, 8}), "qsfp28", {"50000", "25000", nullptr, nullptr}},
    {bits({5}), "qsfp+", {"40000", nullptr, "10000", nullptr}},
    {bits({6}), "sfp28", {"25000", "25000", "25000", "25000"}},
    {bits({4}), "sfp+", {"10000", "10000", "10000", "10000"}},
    {bits({0, 1}), "sfp", {"1000", "1000", "1000", "1000"}},
}};
// Classes whose speed is the same whatever the split.
constexpr uint32_t kAnySplitMask = bits({6, 4, 0, 1});

struct legacy_class {
    uint32_t mask;
    const char *type;
    const char *speed;
};

constexpr std::array<legacy_class, 6> kLegacyClasses{{
    {bits({20, 21, 22, 23}), "qsfp28", "100000"},
    {bits({18, 30, 31}), "qsfp28", "50000"},
    {bits({6, 7, 15, 16}), "qsfp+", "40000"},
    {bits({27, 28, 29}), "sfp28", "25000"},
    {bits({2, 3, 4, 12, 13}), "sfp+", "10000"},
    {bits({0, 1, 25}), "sfp", "1000"},
}};
// A bitmap of none of these bits.
constexpr legacy_class kLegacyDefault{0, "sfp", "1000"};

bool rate_form(uint32_t bitmap)
{
    uint32_t is_ext = 0;
    kq_port_rate_bitmask_t rate{};
    return hal_brx_port_rate_convert_bitmap(bitmap, &is_ext, &rate) == 0 && is_ext == 1;
}

template <class Table>
const typename Table::value_type *classify(const Table &table, uint32_t bitmap)
{
    for (const auto &c : table)
        if (c.mask & bitmap)
            return &c;
    return nullptr;
}

const legacy_class &classify_legacy(uint32_t bitmap)
{
    const legacy_class *c = classify(kLegacyClasses, bitmap);
    return c ? *c : kLegacyDefault;
}

int split_column(uint32_t split)
{
    switch (split) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
    }
}

// ---- files ---------------------------------------------------------------

// ctime's text of the current time (ends with a newline).
std::string ctime_text()
{
    const time_t now = kestd_time(nullptr);
    char buf[64] = "";
    if (!ctime_r(&now, buf))
        return "\n";
    return buf;
}

template <class... A>
std::string format(const char *fmt, A... args)
{
    char buf[512];
    const int n = std::snprintf(buf, sizeof(buf), fmt, args...);
    return std::string(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof(buf) - 1));
}

// ---- the port walk -------------------------------------------------------

enum class writer { porttab, phytab, sfptab, ethtool, ethmac };

// One interface of the walk.
struct port_row {
    const hal_brx_port_lane_cache_entry *entry;
    uint32_t index;        // port index
    uint32_t split;
    const char *name;      // "swp%d" or "swp%ds%d"
    bool subport;
    uint32_t local_port;   // of this interface
    uint32_t first_local_port;   // of subport 0
};

// Width of the port's subports: max width / split, or the ports_width.conf
// value when it fits.
uint32_t port_width(writer w, uint32_t i, const hal_brx_port_lane_cache_entry &e, uint32_t split)
{
    uint32_t width = e.def_width / split;
    const uint32_t conf = ports_width_tab[i];
    if (conf == 0) {
        char label[16];
        std::snprintf(label, sizeof(label), "swp%d", e.label_port);
        if (w == writer::phytab)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : User set width for is default", label);
        else
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : User set width is default", label);
    } else if (conf * split > e.def_width) {
        HAL_BRX_ERR("ERR Total configured lanes(width x split): %d exceeds max port width %d for swp%d",
                    static_cast<int>(conf * split), e.def_width, e.label_port);
    } else if (conf == 1 || conf == 2 || conf == 4 || conf == 8) {
        width = conf;
    } else {
        HAL_BRX_ERR("ERR Invalid port width: %d configured for swp%d", static_cast<int>(conf), e.label_port);
    }
    return width;
}

// The module of the entry holds no pluggable transceiver: no SFP row.
bool sfp_skip(const hal_brx_port_lane_cache_entry &e, int *status)
{
    const kq_mgmt_module_id_t id{e.slot, e.module};
    kq_mgmt_phy_module_info_t info{};
    *status = kq_mgmt_phy_module_info_get(brx_handle, &id, 1, &info);
    if (*status != KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "module_info_get failed for mod %d", e.module);
        return false;
    }
    return info.module_type == KQ_MGMT_PHY_MODULE_TYPE_BACKPLANE;
}

void log_split_failed(writer w, const char *name, const hal_brx_port_lane_cache_entry &e, uint32_t split,
                      uint32_t width, int module_status)
{
    switch (w) {
    case writer::sfptab:
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT,
                       "port [%s] :  split_info failed split = %d width = %d slot = %d mod = %d status = %d", name,
                       static_cast<int>(split), static_cast<int>(width), e.slot, e.module, module_status);
        break;
    case writer::phytab:
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] :  split_info  get failed", name);
        break;
    default:
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] :  split_info failed ", name);
        break;
    }
}

void log_split_found(writer w, const char *name, const hal_brx_port_lane_cache_entry &e, uint32_t split,
                     uint32_t width)
{
    const int s = static_cast<int>(split), wd = static_cast<int>(width);
    if (w == writer::sfptab) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] :  split_info success split = %d slot = %d module_port %d width %d\n",
                       name, s, e.slot, e.module, wd);
        if (split > 1)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] :  split_info success port = %d dump split = %d\n", name,
                           static_cast<int>(e.cached_local_port), s);
        return;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT,
                   "port [%s] :  split_info success port split = %d slot = %d module_port %d width %d\n", name, s,
                   e.slot, e.module, wd);
    if (split > 1 && (w == writer::ethtool || w == writer::ethmac))
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] :  split_info success dump split = %d\n", name, s);
}

// Calls row(port_row) for every interface of the device's ports that the
// lane cache knows and ports.conf enables, in port order; with keep, only
// for the interfaces whose SDK local ports it accepts.
template <class Row>
void ports_walk(hal_brx_device *device, writer w, Row row, const std::function<bool(uint32_t)> &keep = {})
{
    const uint32_t n = std::min(hal_brx_device_port_count_get(device), hal_brx_port_tables_len());
    for (uint32_t i = 0; i < n; ++i) {
        const hal_brx_port_info_entry *port = hal_brx_device_port_get(device, i);
        if (!port)
            continue;
        const hal_brx_port_lane_cache_entry &e = port_lane_cache[i];
        if (e.valid != 1)
            continue;
        const uint32_t split = ports_conf_tab[i];
        if (split == 0)
            continue;
        int module_status = KQ_STATUS_SUCCESS;
        if (w == writer::sfptab && sfp_skip(e, &module_status))
            continue;
        const uint32_t width = port_width(w, i, e, split);
        uint32_t local_ports[HAL_BRX_PORT_MAX_LANES] = {};
        // a split beyond eight sub-ports is refused by the query itself
        if (hal_brx_port_split_info_get(&e, split, width, local_ports) != 1) {
            log_split_failed(w, port->linux_intf, e, split, width, module_status);
            continue;
        }
        log_split_found(w, port->linux_intf, e, split, width);
        for (uint32_t j = 0; j < split; ++j) {
            char name[HAL_BRX_PORT_NAME_LEN];
            if (split == 1)
                std::snprintf(name, sizeof(name), "swp%d", e.label_port);
            else
                std::snprintf(name, sizeof(name), "swp%ds%d", e.label_port, static_cast<int>(j));
            if (split > 1 && (w == writer::sfptab || w == writer::phytab))
                HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] :  j = %d log port = %d ", port->linux_intf,
                               static_cast<int>(j), static_cast<int>(local_ports[j]));
            if (keep && !keep(local_ports[j]))
                continue;
            row(port_row{&e, i, split, name, split > 1, local_ports[j], local_ports[0]});
        }
    }
}

// Lets body build the content and writes it beside the path, renamed into
// place; false (the failed path named) when the file could not be written,
// and the old file stays.
template <class Body>
bool write_port_file(const char *path, const char *writer_name, bool sfp, Body body)
{
    std::string content;
    body(content);
    const hal_brx::write_result written = hal_brx::write_atomic(path, content);
    if (!written) {
        const int err = written.err;
        if (sfp)
            HAL_BRX_WARN("WARN sfptab file creation failure, returning\n");
        // The temporary file written beside it is named when that one failed.
        const bool beside = written.failed_path != path;
        HAL_BRX_WARN("WARN Failed to create %s (%d): %s%s%s", path, err, strerror(err), beside ? ", writing " : "",
                     beside ? written.failed_path.c_str() : "");
        return false;
    }
    HAL_BRX_INFO("%s: file creation success", writer_name);
    return true;
}

// The two policies share their frame: a README line, an opening, one row per
// interface, the last row's ",\n" taken back, and the closing.
template <class Rows>
bool write_policy(const char *path, const char *writer_name, const char *readme_fmt, const char *opening, Rows rows)
{
    return write_port_file(path, writer_name, false, [&](std::string &out) {
        std::string now = ctime_text();
        if (!now.empty() && now.back() == '\n')
            now.pop_back();
        out += format(readme_fmt, now.c_str());
        out += opening;
        rows(out);
        out.resize(out.size() - 2);   // the opening alone is longer than that
        out += "\n";
        out += "         }\n     }\n}";
    });
}

std::string ethtool_row(const char *name, bool subport, const char *speed)
{
    const std::string pad(subport ? 23 : 21, ' ');
    std::string s = format(" \"%s\": { \n", name);
    s += pad + "\"link-autoneg\": \"on\", \n";
    s += pad + "\"link-duplex\": \"full\", \n";
    s += pad + "\"link-fec\": \"auto\", \n";
    s += pad + format("\"link-speed\": \"%s\" \n", speed);
    s += pad + "},\n";
    return s;
}

std::string mac_text(uint64_t mac)
{
    return format("%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>((mac >> 40) & 0xFF),
                  static_cast<unsigned>((mac >> 32) & 0xFF), static_cast<unsigned>((mac >> 24) & 0xFF),
                  static_cast<unsigned>((mac >> 16) & 0xFF), static_cast<unsigned>((mac >> 8) & 0xFF),
                  static_cast<unsigned>(mac & 0xFF));
}

bool create_sfptab(hal_brx_device *device, const std::function<bool(uint32_t)> &keep)
{
    return write_port_file(sfptab_path, "hal_brx_ports_create_sfptab", true, [&](std::string &out) {
        out += "# sfptab file auto created by kestd " + ctime_text();
        ports_walk(
            device, writer::sfptab,
            [&](const port_row &r) {
                char type[8] = "";
                hal_brx_port_module_type_get(r.entry->init_speed, type);
                out += format("%-15s %-8s sdk      %5d", r.name, type, static_cast<int>(r.first_local_port)) + "\n";
            },
            keep);
    });
}

}  // namespace

extern "C" {

void hal_brx_port_get_def_speed_str(const hal_brx_port_lane_cache_entry *entry, uint32_t split, char *out)
{
    const uint32_t bitmap = entry->init_speed;
    const char *speed = nullptr;
    if (rate_form(bitmap)) {
        const speed_class *c = classify(kRateClasses, bitmap);
        const int col = split_column(split);
        if (c && (c->mask & kAnySplitMask))
            speed = c->speed[0];
        else if (c && col >= 0)
            speed = c->speed[col];
    } else {
        speed = classify_legacy(bitmap).speed;
    }
    if (speed)
        std::snprintf(out, 7, "%s", speed);
}

void hal_brx_port_module_type_get(uint32_t speed, char *out)
{
    const char *type = nullptr;
    if (rate_form(speed)) {
        const speed_class *c = classify(kRateClasses, speed);
        type = c ? c->type : "sfp";
    } else {
        type = classify_legacy(speed).type;
    }
    std::snprintf(out, 7, "%s", type);
}

uint8_t hal_brx_ports_create_porttab(hal_brx_device *device)
{
    return write_port_file(porttab_path, __func__, false, [&](std::string &out) {
        out += "# porttab file auto created by kestd " + ctime_text();
        ports_walk(device, writer::porttab, [&](const port_row &r) {
            const std::string sdk = format("xe%d", static_cast<int>(r.local_port));
            out += format("%-9s %-9s 0      0      -1      1      0", r.name, sdk.c_str()) + "\n";
        });
    });
}

uint8_t hal_brx_ports_create_phytab(hal_brx_device *device)
{
    return write_port_file(phytab_path, __func__, false, [&](std::string &out) {
        out += "# phytab file auto created by kestd " + ctime_text();
        ports_walk(device, writer::phytab, [&](const port_row &r) {
            const std::string sdk = format("xe%d", static_cast<int>(r.local_port));
            const uint32_t conf = ports_width_tab[r.index];
            const std::string width = conf ? format("%dx", static_cast<int>(conf)) : std::string("default");
            out += format(" 0x%x\t%-9s\t%-9s\t%dx\t%-9s", r.entry->label_port - 1, r.name, sdk.c_str(),
                          static_cast<int>(r.split), width.c_str()) +
                   "\n";
        });
    });
}

uint8_t hal_brx_ports_create_sfptab(hal_brx_device *device)
{
    return create_sfptab(device, {});
}

uint8_t hal_brx_ports_create_ethtool_json(hal_brx_device *device)
{
    return write_policy(ethjson_path, __func__,
                 "{\n\t\"README\": \"Do not edit this file. ethtool json file auto created by kestd %s.\",\n",
                 "\t\"ethtool\": {\n \t\t\"defaults\": {}, \n \t\t\"iface_defaults\": { \n ", [&](std::string &out) {
                     ports_walk(device, writer::ethtool, [&](const port_row &r) {
                         // a split without a listed speed leaves the field empty
                         char speed[8] = "";
                         hal_brx_port_get_def_speed_str(r.entry, r.split, speed);
                         out += "\t\t" + ethtool_row(r.name, r.subport, speed);
                     });
                 });
}

uint8_t hal_brx_ports_create_ethmac_json(hal_brx_device *device)
{
    return write_policy(ethmacjson_path, __func__,
                 "{\n\t\"README\": \"Do not edit this file. eth mac json file auto created by kestd %s.\",\n",
                 "\t\"address\": {\n \t\t\"iface_defaults\": { \n ", [&](std::string &out) {
                     ports_walk(device, writer::ethmac, [&](const port_row &r) {
                         const std::string mac = mac_text(g_mac_base + r.local_port - 1);
                         out += "\t\t\t" + format("\"%s\": { \"hwaddress\": \"%s\"},\n", r.name, mac.c_str());
                     });
                 });
}

}  // extern "C"

uint8_t hal_brx_ports_create_sfptab(hal_brx_device *device, const std::function<bool(uint32_t)> &in_service)
{
    return create_sfptab(device, in_service);
}
