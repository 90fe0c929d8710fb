/*
 * The lane cache of a device's ports (from the chip's registers on a normal
 * start, from the saved cache file on a warm start), the split layouts of the
 * front-panel modules and the breakout of the enabled ports.
 */
#include "hal_brx_lane_cache.h"
#include "core/hal_brx_device.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_kqd.h"
#include "hal_brx_port.h"
#include "hal_brx_port_lane.h"
#include "hal_brx_port_conf.h"
#include "hal_brx_port_ids.h"
#include "hal_brx_port_int.h"
#include "core/hal_brx_reset.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <hal_core.h>
#include <kestd_env.h>
#include <kq_api_device.h>
#include <kq_api_mgmt.h>
#include <kqd.h>
#include "core/hal_brx_status.h"

extern "C" {
// Filled by hal_brx_cache_split_info and read by hal_brx_port_split_info_get. The index is the
// label port, then factor_index(split), then factor_index(width). The work runs in one order:
// hal_brx_split_tables_alloc makes the tables, hal_brx_device_ports_init_cache fills the lane
// cache from registers or file, hal_brx_cache_split_info asks the SDK for the split layouts of the
// cached ports, and hal_brx_device_ports_split breaks out the ports that are enabled and not yet
// active.
hal_brx_port_split_block *hal_brx_port_split_info;
hal_brx_fp_split_map_entry *fp_max_split_map;
uint8_t fp_max_split_map_valid;
// Written after a start from registers and read back on a warm start, so writer and reader must
// agree on both the path and the line layout.
const char *const dev_port_cache_path = "/etc/brx/dev_port_cache";
}

namespace {

// Element count shared by both split tables. It is kept apart from hal_num_ports_max so that
// bounds checks follow what was really allocated.
uint32_t split_tables_len;

constexpr uint32_t k_rsrc_max_ports = 0x2002;
// Keeps the low ten bits of an SDK log port as the local port: 0x12345 & 0x3FF gives 0x345, which
// is 837.
constexpr uint32_t k_lid_local_port_mask = 0x3FF;
// The order must match factor_index: the split table is filled by position in this array but
// looked up through factor_index, so position 2 has to hold 4.
constexpr uint32_t k_factors[4] = {1, 2, 4, 8};

/* Index of a split factor or width: 2 -> 1, 4 -> 2, 8 -> 3, anything else 0. */
uint32_t factor_index(uint32_t v)
{
    return v == 2 ? 1 : v == 4 ? 2 : v == 8 ? 3 : 0;
}

bool label_in_tables(uint32_t label)
{
    // Slot 0 of the tables stays unused because labels start at 1. With a length of 65 the usable
    // labels are 1 to 64.
    return label >= 1 && label < split_tables_len;
}

/* The lane cache entry of port index i when the tables reach it. */
hal_brx_port_lane_cache_entry *cache_at(uint32_t i)
{
    // The index is zero-based while local ports start at 1, so local port 1 sits in slot 0.
    // Callers must check for null before using the entry.
    return i < hal_brx_port_tables_len() ? &port_lane_cache[i] : nullptr;
}

kqd_reg_meta_t reg_get(uint8_t dev_id)
{
    kqd_reg_meta_t meta{};
    meta.access_cmd = KQD_REG_ACCESS_GET;
    meta.dev_id = dev_id;
    return meta;
}

/* Whether the kernel command line asks for the saved lane cache.  Read once
 * and remembered; an unreadable file is tried again next time. */
std::optional<bool> marked;
HAL_BRX_RESET_TO_START(marked);

bool cmdline_marks_saved_cache()
{
    // An empty optional means the command line has not been read yet, which is different from a
    // remembered false. A failed read leaves it empty, so this call answers false and the next one
    // opens the file again.
    if (!marked) {
        std::string line;
        if (!hal_brx::read_first_line("/proc/cmdline", line)) {
            return false;
        }
        // A plain substring search: the word also counts when it is part of a longer argument.
        marked = line.find("zorvex_pld") != std::string::npos;
    }
    return *marked;
}

/* One whole number of the lane cache file, in the range of T. */
template <class T>
bool cache_number(std::string_view text, T &out)
{
    using wide = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
    // Parsed in the widest type of the same signedness, so the range check comes before the
    // narrowing. For a uint8_t field, "300" is refused here instead of turning into 44.
    wide v = 0;
    const char *end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    // from_chars stops at the first character it cannot use, so p != end is what refuses "12x". It
    // takes no leading blank or plus sign, and no minus for an unsigned type.
    if (text.empty() || ec != std::errc() || p != end || v > (wide)std::numeric_limits<T>::max()) {
        return false;
    }
    // Only signed types can fall below their minimum, so the lower bound is compiled in for them
    // alone.
    if constexpr (std::is_signed_v<T>) {
        if (v < (wide)std::numeric_limits<T>::min()) {
            return false;
        }
    }
    out = (T)v;
    return true;
}

/* Splits text at sep into exactly n parts. */
template <size_t N>
bool split_exact(std::string_view text, char sep, std::array<std::string_view, N> &parts)
{
    for (size_t k = 0; k < N; k++) {
        const size_t at = text.find(sep);
        // A part before the last needs a separator after it, and the last must have none. With N =
        // 3, "1:2" fails at k = 1 for a missing separator and "1:2:3:4" fails at k = 2 for one too
        // many. Empty parts pass here, and cache_number refuses them later.
        if ((k + 1 < N) == (at == std::string_view::npos)) {
            return false;
        }
        // The parts are views into the caller's text, not copies, so that text must outlive them.
        // For the last part at is npos, and substr takes the rest.
        parts[k] = text.substr(0, at);
        text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
    }
    return true;
}

/* One line of the lane cache file (the layout hal_brx_ports_write_port_cache
 * writes), every field present and in its range, nothing after the last:
 * false for anything else. */
bool parse_cache_line(std::string_view line, hal_brx_port_lane_cache_entry &e, int &local_port)
{
    // Eleven fields come first, then one for each of the eight lanes, f[11] to f[18]. Two blanks
    // in a row produce an empty field, which the checks below refuse.
    std::array<std::string_view, 19> f;
    if (!split_exact(line, ' ', f)) {
        return false;
    }
    // The writer prints these words as signed numbers, so they are read as int and cast back
    // afterwards. A stored 0xFFFFFFFF is written as -1 and returns to 0xFFFFFFFF.
    int mode = 0, unit = 0, reserved = 0, lane_bmap = 0, mapping_mode = 0;
    std::array<std::string_view, 5> joined;
    // The interface name must be shorter than its buffer, which leaves a byte for the terminator.
    // The reserved word has to be a valid number but its value is dropped. The local port is only
    // parsed here; the caller checks its range.
    if (!cache_number(f[0], e.label_port) || !cache_number(f[1], local_port) || !cache_number(f[2], e.swid) ||
        !cache_number(f[3], mode) || !cache_number(f[4], e.def_width) || !cache_number(f[5], e.init_speed) ||
        f[6].empty() || f[6].size() >= sizeof(e.sdk_intf) || !cache_number(f[7], unit) ||
        !cache_number(f[8], reserved) || !split_exact(f[9], ':', joined) || !cache_number(joined[0], e.width) ||
        !cache_number(joined[1], lane_bmap) || !cache_number(joined[2], mapping_mode) ||
        !cache_number(joined[3], e.module) || !cache_number(joined[4], e.slot) || !cache_number(f[10], e.use_rx_tx)) {
        return false;
    }
    for (int l = 0; l < HAL_BRX_PORT_MAX_LANES; l++) {
        std::array<std::string_view, 3> lane;
        if (!split_exact(f[11 + l], ':', lane) || !cache_number(lane[0], e.lane_module[l]) ||
            !cache_number(lane[1], e.lane[l]) || !cache_number(lane[2], e.rx_lane[l])) {
            return false;
        }
    }
    // No terminator is copied: the string ends properly only because the caller passes a zeroed
    // entry.
    memcpy(e.sdk_intf, f[6].data(), f[6].size());
    e.mode = (uint32_t)mode;
    e.unit = (uint32_t)unit;
    e.lane_bmap = (uint8_t)lane_bmap;
    e.mapping_mode = (uint32_t)mapping_mode;
    e.cached_local_port = (uint32_t)local_port;
    return true;
}

/* Fills the lane cache from the PSPA register of every port and the port's
 * own registers; false when a port could not be cached. */
bool cache_from_registers(hal_brx_device *device)
{
    for (uint32_t i = 0; i < device->num_ports; i++) {
        hal_brx_port_info_entry *port = hal_brx_device_port_get(device, i);
        if (!port) {
            continue;
        }
        const hal_brx_port_lane_cache_entry *e = cache_at(i);
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] :  port index: %d state %d cache %d",
                       hal_brx_port_label_name(port->label_port), (int)i, hal_port_state(i), e ? e->valid : 0);
        const uint32_t lp = port->local_port;
        kqd_reg_pspa_t pspa{};
        // The register takes the local port in two pieces, the low eight bits here and the next
        // two in lp_msb. Local port 300 (0x12C) becomes 44 and 1.
        pspa.local_port = (uint8_t)(lp & 0xFF);
        pspa.lp_msb = (uint8_t)((lp >> 8) & 0x3);
        kqd_reg_meta_t meta = reg_get(device->dev_id);
        const kqd_status_t st = kqd_access_reg_pspa(&pspa, &meta, 1, nullptr, nullptr);
        // A port passed over for a refused read would lose its layout, and a
        // port the daemon holds would be told unmapped: the cache is not
        // made, for slot 0 sent again to read it whole.
        if (st != KQD_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR Failed in PSPA get error: %s, local_port = %u, lp_msb = %u, i = %d",
                        hal_brx_kqd_status_str(st), lp & 0xFF, (lp >> 8) & 0x3, (int)i);
            return false;
        }
        HAL_BRX_DBG("PSPA read success for local_port = %u, lp_msb = %u, i = %d", lp & 0xFF,
                    (lp >> 8) & 0x3, (int)i);
        // A port without a switch id is a normal case, not a failure: it is marked unmapped,
        // hal_brx_port_self_init_cache is not called for it, and the loop goes on.
        if (pspa.swid == HAL_BRX_PORT_SWID_NONE) {
            port->unmapped = 1;
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "%s : skipping unmapped local_port %d", __func__, (int)lp);
            continue;
        }
        if (!hal_brx_port_self_init_cache(port, device, pspa.swid)) {
            HAL_BRX_ERR("ERR Failed to self init local_port = %u", lp);
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

// May be called again: the old tables are freed first, and free accepts the null pointers of a
// first call. The split layouts held before are lost, so hal_brx_cache_split_info has to run again
// before lookups can succeed.
void hal_brx_split_tables_alloc(void)
{
    free(hal_brx_port_split_info);
    free(fp_max_split_map);
    const uint32_t n = hal_num_ports_max;
    hal_brx_port_split_info = static_cast<hal_brx_port_split_block *>(
        hal_brx_port_calloc(n, sizeof(hal_brx_port_split_block), __FILE__, __LINE__));
    fp_max_split_map = static_cast<hal_brx_fp_split_map_entry *>(
        hal_brx_port_calloc(n, sizeof(hal_brx_fp_split_map_entry), __FILE__, __LINE__));
    /* a new map: it is built at the next validation */
    fp_max_split_map_valid = 0;
    split_tables_len = n;
}

}  // extern "C"

// The pointers are set to null after the free, so a later hal_brx_split_tables_alloc does not free
// the same memory twice. The zero length makes label_in_tables refuse every label until then.
HAL_BRX_RESET(split_tables)
{
    free(hal_brx_port_split_info);
    free(fp_max_split_map);
    hal_brx_port_split_info = nullptr;
    fp_max_split_map = nullptr;
    fp_max_split_map_valid = 0;
    split_tables_len = 0;
}

extern "C" {

// Answers 0 while the split table is absent, so a caller that bounds its index by this value
// touches no slot.
uint32_t hal_brx_split_tables_len(void)
{
    return hal_brx_port_split_info ? split_tables_len : 0;
}

// Answers 0 when a register query or the caching from registers fails. A port count mismatch
// answers 1 early, before either cache source and the two configuration files are read. The
// device's port records must exist already, since the register path walks them.
uint8_t hal_brx_device_ports_init_cache(hal_brx_device *device, hal_brx_device_config *)
{
    kqd_reg_query_rsrc_info_t rsrc{};
    rsrc.rsrc_id = k_rsrc_max_ports;
    kqd_reg_meta_t meta = reg_get(device->dev_id);
    const kqd_status_t st = kqd_access_reg_query_rsrc_info(&rsrc, &meta, 1, nullptr, nullptr);
    if (st != KQD_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed in FW command Query_RSRC error: %s", hal_brx_kqd_status_str(st));
        return 0;
    }
    if (rsrc.value != device->num_ports) {
        // The chip and the board disagree for good: asking again would not
        // help, and the device comes up without a cache.
        HAL_BRX_ERR("ERR device num_ports %d != rsrc_info max_ports %ld", (int)device->num_ports,
                    (long)rsrc.value);
        return 1;
    }

    // The command line is looked at only when issu_start is not 1.
    if (issu_start == 1 || cmdline_marks_saved_cache()) {
        HAL_BRX_INFO("Retrieving port lane cache info from saved file");
        // This fails when the file cannot be read or when no line in it is usable. Either one ends
        // the process here instead of returning 0 to the caller.
        if (!hal_brx_ports_read_port_cache(device)) {
            HAL_BRX_ERR("ERR Retrieving port lane cache info failed, exiting");
            exit(1);
        }
    } else {
        HAL_BRX_INFO("Retrieving port lane cache info from INI");
        if (!cache_from_registers(device)) {
            return 0;
        }
        // A cache or table file that cannot be written or read is logged where it fails.
        hal_brx::dropped(hal_brx_ports_write_port_cache(device), hal_brx::why::logged);
    }
    hal_brx::dropped(hal_brx_ports_conf_read(), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_ports_width_read(), hal_brx::why::logged);
    return 1;
}

// The text is built whole in memory and handed over in a single write. Entries that are not valid
// get no line, so the file may hold fewer lines than the device has ports.
uint8_t hal_brx_ports_write_port_cache(hal_brx_device *device)
{
    std::string content;
    for (uint32_t i = 0; i < device->num_ports; i++) {
        const hal_brx_port_lane_cache_entry *e = cache_at(i);
        if (!e || !e->valid) {
            continue;
        }
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : port index written: %d local %d ",
                       hal_brx_port_label_name(e->label_port), (int)i, (int)e->cached_local_port);
        char line[512];
        /* the reserved word is not used by this backend: always 0 */
        int n = snprintf(line, sizeof(line), "%u %d %u %d %u %u %s %d %d %u:%d:%d:%u:%u %u", e->label_port,
                         (int)e->cached_local_port, e->swid, (int)e->mode, e->def_width, e->init_speed,
                         e->sdk_intf, (int)e->unit, 0, e->width, (int)e->lane_bmap, (int)e->mapping_mode,
                         e->module, e->slot, e->use_rx_tx);
        // snprintf answers a negative number on failure; without the clamp to 0 the cast would
        // turn it into a huge length.
        content.append(line, (size_t)std::max(n, 0));
        for (int l = 0; l < HAL_BRX_PORT_MAX_LANES; l++) {
            // The blank goes before each lane, not after it, so the line has no trailing blank,
            // which the parser would count as an extra field.
            n = snprintf(line, sizeof(line), " %u:%u:%u", e->lane_module[l], e->lane[l], e->rx_lane[l]);
            content.append(line, (size_t)std::max(n, 0));
        }
        content += '\n';
    }
    const hal_brx::write_result written = hal_brx::write_atomic(dev_port_cache_path, content);
    if (!written) {
        HAL_BRX_ERR("ERR Failed to write %s (%d): %s", written.failed_path.c_str(), written.err,
                    strerror(written.err));
        return 0;
    }
    return 1;
}

// A bad line is skipped and the rest is still used; the answer is 0 only when the file cannot be
// read or nothing in it was usable. Cache slots that no line names keep what they held.
uint8_t hal_brx_ports_read_port_cache(hal_brx_device *device)
{
    const hal_brx::text_file file = hal_brx::read_lines(dev_port_cache_path);
    if (!file.ok()) {
        HAL_BRX_ERR("ERR Failed to open file %s", dev_port_cache_path);
        return 0;
    }
    uint32_t lineno = 0, usable = 0;
    for (std::string_view text : file.lines) {
        // Counted before any line is skipped, so the number in the log matches the line in the
        // file.
        lineno++;
        hal_brx_port_lane_cache_entry e{};
        int local_port = 0;
        if (!parse_cache_line(text, e, local_port)) {
            HAL_BRX_ERR("ERR %s:%u: malformed lane cache line refused", dev_port_cache_path, lineno);
            continue;
        }
        // The test for less than 1 comes first, while the value is still signed. The slot is
        // local_port - 1, so a local port equal to the table length is the last one that fits.
        if (local_port < 1 || (uint32_t)local_port > hal_num_ports_max ||
            (uint32_t)local_port > hal_brx_port_tables_len()) {
            continue;
        }
        /* a label port the split tables have no room for cannot be used */
        if (e.label_port == 0 || e.label_port >= hal_num_ports_max) {
            continue;
        }
        // The valid flag and the device pointer are not stored in the file and are set here for
        // the current run.
        e.valid = 1;
        e.device = device;
        // When two lines name the same local port, the later one replaces the earlier.
        port_lane_cache[local_port - 1] = e;
        usable++;
        hal_brx_port_lane_cache_indexed((uint32_t)local_port - 1);
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] :  set local_port to cache for local %d",
                       hal_brx_port_label_name(e.label_port), local_port - 1);
    }
    if (usable == 0) {
        /* coming up with no port at all would hide the broken cache */
        HAL_BRX_ERR("ERR %s: no usable lane cache entry", dev_port_cache_path);
        return 0;
    }
    return 1;
}

// Needs the tables from hal_brx_split_tables_alloc and a filled lane cache; ports without a valid
// entry are passed over. It stops at the first module that cannot be read, so ports handled before
// that keep their new widths and layouts.
uint8_t hal_brx_cache_split_info(hal_brx_device *device)
{
    if (!hal_brx_port_split_info) {
        HAL_BRX_ERR("ERR split information table not allocated");
        return 0;
    }
    for (uint32_t i = 0; i < device->num_ports; i++) {
        hal_brx_port_info_entry *port = hal_brx_device_port_get(device, i);
        hal_brx_port_lane_cache_entry *e = cache_at(i);
        if (!port || !e || !e->valid || !label_in_tables(e->label_port)) {
            continue;
        }
        const char *name = hal_brx_port_label_name(e->label_port);
        const kq_mgmt_module_id_t id{hal_brx_port_slot_get(port), e->module};
        kq_mgmt_phy_module_info_t info{};
        const kq_status_t st = kq_mgmt_phy_module_info_get(brx_handle, &id, 1, &info);
        // A module read as empty would give its port no width, and the port
        // would leave service: the caching fails, for slot 0 sent again.
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR Failed in phy_module_info_get %d, local_port = %u", (int)st,
                        (unsigned)e->cached_local_port);
            return 0;
        }
        const uint32_t w = info.lane_count;
        // The module's lane count replaces the widths in both the cache entry and the port record,
        // including those loaded from the saved file.
        e->def_width = e->width = (uint8_t)w;
        port->def_width = port->width = (uint8_t)w;
        // Sets one bit per lane: 4 lanes give 0x0F, and 8 or more give 0xFF without a shift that
        // could exceed the word. The bits are added, so those already set stay.
        e->lane_bmap |= (uint8_t)(w >= 8 ? 0xFF : (1u << w) - 1);
        port->lane_bmap = e->lane_bmap;

        hal_brx_port_split_block &block = hal_brx_port_split_info[e->label_port];
        for (uint32_t si = 0; si < 4; si++) {
            for (uint32_t vi = 0; vi < 4; vi++) {
                const uint32_t s = k_factors[si], v = k_factors[vi];
                hal_brx_port_split_entry &out = block.entry[si][vi];
                // Cleared before any test, so a combination that does not fit or is refused reads
                // as not valid, even when an earlier run had filled it.
                out = hal_brx_port_split_entry{};
                // The split ports together may not need more lanes than the module has. With 4
                // lanes, 2 ports of 2 pass while 4 ports of 2 need 8 and are left out. A module
                // with no lanes gets no valid entry at all.
                if (s * v > w || s > w || v > w) {
                    continue;
                }
                // Without a split the only port is the module's own, so the SDK is not asked.
                if (s == 1) {
                    out.valid = 1;
                    out.local_ports[0] = (int32_t)e->cached_local_port;
                    continue;
                }
                kq_mgmt_phy_module_split_params_t params{s, v};
                kq_mgmt_phy_module_split_info_t result{};
                const kq_status_t sst = kq_mgmt_phy_module_split_get(brx_handle, &id, &params, &result);
                // A refused split is not an error for the module: its entry stays not valid and
                // the other combinations are still tried.
                if (sst != KQ_STATUS_SUCCESS) {
                    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] :  split_info failed status = %d", name,
                                   (int)sst);
                    continue;
                }
                out.valid = 1;
                HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE,
                               "port [%s] :  split_info success dump for module %d, split = %d, width = %d", name,
                               e->module, (int)s, (int)v);
                /* the SDK's own count, but never past the eight sub-ports */
                const uint32_t n = std::min<uint32_t>(params.split_cnt, HAL_BRX_PORT_MAX_LANES);
                for (uint32_t k = 0; k < n; k++) {
                    out.local_ports[k] = (int32_t)(result.log_ports[k] & k_lid_local_port_mask);
                    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] :  j = %d log port = %d ", name, (int)k,
                                   out.local_ports[k]);
                }
            }
        }
    }
    HAL_BRX_INFO("%s: split info cached successfully", "hal_brx_cache_split_info");
    return 1;
}

// The caller's array must hold eight values. A split or width above 8 returns before the array is
// touched; in the other failing cases it is left zeroed. Split 4 with width 2 reads entry[2][1]
// and copies four local ports.
uint8_t hal_brx_port_split_info_get(const hal_brx_port_lane_cache_entry *entry, uint32_t split,
                                    uint32_t width, uint32_t *local_ports)
{
    const char *name = hal_brx_port_label_name(entry->label_port);
    if (split > 8 || width > 8) {
        HAL_BRX_ERR("ERR  split_info Query port : [%s] dump split = %d/width = %d invalid", name,
                    (int)split, (int)width);
        return 0;
    }
    memset(local_ports, 0, HAL_BRX_PORT_MAX_LANES * sizeof(*local_ports));
    if (!label_in_tables(entry->label_port) || !hal_brx_port_split_info) {
        return 0;
    }
    const hal_brx_port_split_entry &e =
        hal_brx_port_split_info[entry->label_port].entry[factor_index(split)][factor_index(width)];
    if (e.valid) {
        for (uint32_t k = 0; k < split; k++) {
            local_ports[k] = (uint32_t)e.local_ports[k];
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE,
                   "port [%s] :  split_info Query dump split = %d width = %d valid %d log_ports = %d %d %d %d", name,
                   (int)split, (int)width, e.valid, (int)local_ports[0], (int)local_ports[1], (int)local_ports[2],
                   (int)local_ports[3]);
    return e.valid ? 1 : 0;
}

// A port whose split fails is logged and the loop goes on, so one failure does not hold back the
// others, and the caller gets no result.
void hal_brx_device_ports_split(hal_brx_device *device, hal_brx_device_config *row)
{
    for (uint32_t i = 0; i < device->num_ports; i++) {
        hal_brx_port_info_entry *port = hal_brx_device_port_get(device, i);
        if (!port) {
            continue;
        }
        HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "port index: %d state %d", (int)i, hal_port_state(i));
        // hal_brx_cache_split_info sets this width from the module's lane count, so it has to run
        // before this function for the test to reflect the module.
        if (port->def_width == 0) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_INFO, "%s : not a front panel: local_port %u", __func__, port->local_port);
            continue;
        }
        // The configuration is asked by zero-based index, so local port 1 is looked up as 0.
        if (hal_brx_ports_conf_enabled((int32_t)port->local_port - 1) == 0) {
            HAL_BRX_DBG_ON(HAL_BRX_DEV_LOG_VERBOSE, "port [%s] : front panel is disabled: local_port %u",
                           port->linux_intf, port->local_port);
            continue;
        }
        // A port that is already active keeps its present layout and is not split again.
        if (hal_port_active(i)) {
            continue;
        }
        if (!hal_brx_port_self_split(port, device, row->port_config)) {
            HAL_BRX_ERR("ERR port [%s] Failed to self split local_port = %u", port->linux_intf,
                        port->local_port);
        }
    }
}

}  // extern "C"
