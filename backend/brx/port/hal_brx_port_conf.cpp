/*
 * Per-local-port tables and the three files that lay out the front panel:
 * the porttab (SDK name -> kernel name), ports.conf (enabled / breakout per
 * front-panel label) and ports_width.conf (lanes per subport).
 */
#include "hal_brx_port.h"
#include "hal_brx_port_conf.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <set>
#include <string_view>
#include <unordered_map>

#include <hal_core.h>
#include <kestd_env.h>

extern "C" {
hal_brx_port_lane_cache_entry *port_lane_cache;
uint8_t *ports_conf_tab;
uint8_t *ports_width_tab;
hal_brx_porttab_entry *porttab;
uint32_t num_porttab;
const char *const porttab_path = "/var/lib/velorin/porttab";
}

namespace {

/* Entries the tables were allocated with; every index is checked against it
 * so a later change of hal_num_ports_max cannot reach past the tables. */
uint32_t port_tables_len;

constexpr const char *k_ports_conf = "/etc/velorin/ports.conf";
constexpr const char *k_ports_conf_tmp = "/tmp/validate_ports.conf";
constexpr const char *k_ports_width = "/etc/velorin/ports_width.conf";
constexpr const char *k_ports_width_tmp = "/tmp/validate_ports_width.conf";

/* Port index of the first valid lane cache entry by slot and label port
 * (slot << 8 | label): ports.conf lines and the register walk look a module
 * up once per port, which a scan of the whole cache would make quadratic. */
std::unordered_map<uint16_t, uint32_t> &lane_cache_index()
{
    static auto *m = new std::unordered_map<uint16_t, uint32_t>;
    return *m;
}

uint16_t lane_cache_key(uint8_t slot, uint8_t label)
{
    return (uint16_t)(slot << 8 | label);
}

uint32_t tab_len()
{
    return port_tables_len < hal_num_ports_max ? port_tables_len : hal_num_ports_max;
}

/* The candidate under /tmp sits in a world-writable directory: take it only
 * when it is a regular file owned by root, opened without following a
 * symbolic link or waiting on a FIFO. */
constexpr const char *k_candidate_warning = "WARN ignoring %s: not a regular file owned by root";

/* Parses a whole decimal number; false for anything else. */
bool parse_num(std::string_view text, long &out)
{
    if (text.empty() || text.size() > 9) {
        return false;
    }
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* The text without the blanks around it. */
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

/* The number at the start of a value, up to the first 'x' ("4x25G" 4,
 * "100G" 100, "disabled" 0); blanks around it do not count ("5= 4x25G" is
 * 4, not a disabled port).  False when the value is empty or negative. */
bool parse_value(std::string_view text, long &out)
{
    text = trimmed(text);
    if (text.empty() || text.front() == '-') {
        return false;
    }
    size_t x = text.find('x');
    std::string_view num = text.substr(0, x);
    size_t digits = 0;
    while (digits < num.size() && num[digits] >= '0' && num[digits] <= '9') {
        digits++;
    }
    if (digits == 0) {
        out = 0;
        return true;
    }
    return parse_num(num.substr(0, digits), out);
}

/* The digits a value starts with, and what follows them. */
std::string_view split_digits(std::string_view text, std::string_view &rest)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        digits++;
    }
    rest = text.substr(digits);
    return text.substr(0, digits);
}

/* A speed as ports.conf writes it: digits and a G ("25G", "100G"). */
bool speed_word(std::string_view text)
{
    std::string_view unit;
    return !split_digits(text, unit).empty() && unit == "G";
}

/* ports.conf: "disabled", a split of 1 to 8 ("2", "4x", "4x25G") or one
 * speed ("100G").  Anything else is read other than written: a value without
 * a number (a typo, a NUL) disables the port, a split past 8 ("16x", "9")
 * leaves it unsplit and text after the value ("1x junk") is passed over, so
 * each is told. */
bool ports_conf_value_ok(std::string_view text, long value)
{
    text = trimmed(text);
    if (text == "disabled") {
        return true;
    }
    std::string_view rest;
    if (split_digits(text, rest).empty()) {
        return false;
    }
    if (rest.empty()) {
        return value <= 8;
    }
    if (rest.front() == 'x') {
        rest.remove_prefix(1);
        return value >= 1 && value <= 8 && (rest.empty() || speed_word(rest));
    }
    return speed_word(text);
}

/* ports_width.conf: a width is a number of lanes from 1 to 8, written alone;
 * anything else falls back to the default width or is read as its leading
 * number, which is told. */
bool ports_width_value_ok(std::string_view text, long value)
{
    std::string_view rest;
    return !split_digits(trimmed(text), rest).empty() && rest.empty() && value >= 1 && value <= 8;
}

/* What a ports.conf value was read as, for the warning. */
std::string ports_conf_used(uint8_t stored)
{
    switch (stored) {
    case 0:
        return "read as 0, port disabled";
    case 1:
        return "read as 1, port not broken out";
    default:
        return "read as " + std::to_string(stored);
    }
}

/* What a ports_width.conf value was read as, for the warning. */
std::string ports_width_used(uint8_t stored)
{
    return stored == 0 ? "default width used" : "read as " + std::to_string(stored);
}

/* Bring-up reads both files more than once (the lane cache, the device
 * ports, a candidate's validation): a line is told once per bring-up, not at
 * every read.  The lines told since the port tables were allocated, by file,
 * line number and text. */
std::set<std::string> &told_lines()
{
    static auto *told = new std::set<std::string>;
    return *told;
}

bool first_told(const char *file, uint32_t lineno, std::string_view text)
{
    std::string key = std::string(file) + ':' + std::to_string(lineno) + ':';
    key.append(text);
    return told_lines().insert(std::move(key)).second;
}

/* The file the last read of each layout file refused (not a regular file,
 * past a bound), or nullptr: a refused file is not read as empty, the
 * layout it would give is refused by the validation. */
const char *ports_conf_refused;
const char *ports_width_refused;

struct conf_file {
    const char **refused;
    const char *tmp_path;
    const char *path;
    const char *reading_fmt;   /* debug line naming the configured path */
    bool slot_keys;            /* keys may be m<slot>p<label> */
    /* stores the value at the index and answers what it stored */
    uint8_t (*store)(uint32_t index, long slot, long label, long value);
    /* false for a value the store takes in a way the operator did not
     * write (it disables the port, it gives the default width) */
    bool (*value_ok)(std::string_view text, long value);
    std::string (*value_used)(uint8_t stored);   /* for the warning */
};

uint8_t store_ports_conf(uint32_t i, long slot, long label, long value)
{
    if (value == 0) {
        ports_conf_tab[i] = 0;
    } else if (value >= 1 && value <= 8 && label < (long)hal_num_ports_max) {
        ports_conf_tab[i] = (uint8_t)value;
    } else {
        ports_conf_tab[i] = 1;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "ports.conf slot %d label port = %d split = %d", (int)slot, (int)label, (int)value);
    return ports_conf_tab[i];
}

uint8_t store_ports_width(uint32_t i, long slot, long label, long value)
{
    ports_width_tab[i] = (value > 8 || label >= (long)hal_num_ports_max) ? 0 : (uint8_t)value;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [swp%d] : ports_width.conf slot %d width = %d", (int)label, (int)slot,
             (int)value);
    return ports_width_tab[i];
}

/* Splits a key into slot and label; false for a malformed key. */
bool parse_key(std::string_view key, bool slot_keys, long &slot, long &label)
{
    slot = 0;
    key = trimmed(key);
    if (slot_keys && !key.empty() && key.front() == 'm') {
        size_t p = key.find('p');
        if (p == std::string_view::npos) {
            return false;
        }
        return parse_num(key.substr(1, p - 1), slot) && parse_num(key.substr(p + 1), label);
    }
    return parse_num(key, label);
}

uint8_t read_conf(const conf_file &cf)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, cf.reading_fmt, cf.path);
    *cf.refused = nullptr;
    if (port_tables_len == 0) {
        HAL_BRX_ERR("ERR port tables not allocated, %s not read", cf.path);
        return 0;
    }
    /* Bring-up reads the files more than once: what is wrong with one is
     * told at the first read of a bring-up only. */
    hal_brx::read_limits limits;
    limits.quiet = true;
    const char *opened = cf.tmp_path;
    hal_brx::text_file file;
    hal_brx::shared_file candidate = hal_brx::open_shared(cf.tmp_path, hal_brx::file_owner::root, k_candidate_warning);
    if (candidate.status == hal_brx::shared_status::opened) {
        file = hal_brx::read_lines_from(candidate.fd.get(), cf.tmp_path, limits);
    } else {
        opened = cf.path;
        file = hal_brx::read_lines(cf.path, limits);
    }
    if (!file.refusal.empty()) {
        *cf.refused = opened;
        if (first_told(opened, 0, file.refusal)) {
            HAL_BRX_ERR("%s", file.refusal.c_str());
        }
    } else if (file.status == hal_brx::read_status::missing && first_told(opened, 0, "missing")) {
        HAL_BRX_WARN("WARN unable to open %s (%d): %s", opened, file.err, strerror(file.err));
    }
    if (!file.ok()) {
        return 0;
    }
    HAL_BRX_INFO(" open %s for read", opened);

    long stored = 0;
    uint32_t lineno = 0;
    /* The line that set each slot and label port, to tell a repeat. */
    std::unordered_map<uint16_t, uint32_t> set_by;
    for (std::string_view text : file.lines) {
        lineno++;
        if (text.empty() || text.front() == ' ' || text.front() == '#' || text.front() == '\0') {
            continue;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "line %.*s", (int)text.size(), text.data());
        size_t eq = text.find('=');
        long slot = 0, label = 0, value = 0;
        if (eq == std::string_view::npos || !parse_key(text.substr(0, eq), cf.slot_keys, slot, label) ||
            !parse_value(text.substr(eq + 1), value)) {
            if (first_told(opened, lineno, text)) {
                HAL_BRX_WARN("WARN %s:%u: bad line skipped", opened, lineno);
            }
            continue;
        }
        uint32_t i = 0;
        if (slot > 255 || label > 255 ||
            !hal_brx_port_lane_cache_find((uint8_t)slot, (uint8_t)label, &i)) {
            if (first_told(opened, lineno, text)) {
                HAL_BRX_WARN("WARN could not extract local port for slot %d label port = %d", (int)slot,
                             (int)label);
            }
            continue;
        }
        const auto [first, added] = set_by.try_emplace(lane_cache_key((uint8_t)slot, (uint8_t)label), lineno);
        if (!added) {
            if (first_told(opened, lineno, "set again " + std::string(text))) {
                HAL_BRX_WARN("WARN %s:%u: slot %d label port %d set again (line %u), the last value used", opened,
                             lineno, (int)slot, (int)label, first->second);
            }
            first->second = lineno;
        }
        const std::string_view value_text = text.substr(eq + 1);
        const uint8_t used = cf.store(i, slot, label, value);
        if (!cf.value_ok(value_text, value) && first_told(opened, lineno, text)) {
            HAL_BRX_WARN("WARN %s:%u: bad value \"%s\", %s", opened, lineno,
                         hal_brx::printable(trimmed(value_text)).c_str(), cf.value_used(used).c_str());
        }
        if (++stored > (long)hal_num_ports_max) {
            HAL_BRX_WARN("WARN too many entries %d", (int)stored);
        }
    }
    return 1;
}

/* A string_view of a fixed name field, up to its NUL. */
std::string_view name_of(const char (&field)[HAL_BRX_PORT_NAME_LEN])
{
    return {field, strnlen(field, HAL_BRX_PORT_NAME_LEN)};
}

}  // namespace

extern "C" {

uint8_t hal_brx_port_info_init(hal_brx_backend *)
{
    free(port_lane_cache);
    free(ports_conf_tab);
    free(ports_width_tab);
    free(porttab);
    const uint32_t n = hal_num_ports_max;
    port_lane_cache = static_cast<hal_brx_port_lane_cache_entry *>(
        hal_brx_port_calloc(n, sizeof(hal_brx_port_lane_cache_entry), __FILE__, __LINE__));
    ports_conf_tab = static_cast<uint8_t *>(hal_brx_port_calloc(n, 1, __FILE__, __LINE__));
    ports_width_tab = static_cast<uint8_t *>(hal_brx_port_calloc(n, 1, __FILE__, __LINE__));
    porttab = static_cast<hal_brx_porttab_entry *>(
        hal_brx_port_calloc(n, sizeof(hal_brx_porttab_entry), __FILE__, __LINE__));
    num_porttab = 0;
    port_tables_len = n;
    lane_cache_index().clear();
    told_lines().clear();
    return 1;
}

}  // extern "C"

HAL_BRX_RESET(port_tables)
{
    free(port_lane_cache);
    free(ports_conf_tab);
    free(ports_width_tab);
    free(porttab);
    port_lane_cache = nullptr;
    ports_conf_tab = nullptr;
    ports_width_tab = nullptr;
    porttab = nullptr;
    num_porttab = 0;
    port_tables_len = 0;
    ports_conf_refused = nullptr;
    ports_width_refused = nullptr;
}

extern "C" {

uint8_t hal_brx_porttab_read(void)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "reading porttab: %s", porttab_path);
    const hal_brx::text_file file = hal_brx::read_lines(porttab_path);
    if (file.status == hal_brx::read_status::missing) {
        HAL_BRX_WARN("WARN unable to open %s (%d): %s", porttab_path, file.err, strerror(file.err));
    }
    if (!file.ok()) {
        return 0;
    }
    const uint32_t max_rows = porttab ? tab_len() : 0;
    num_porttab = 0;
    bool full_reported = false;
    uint32_t lineno = 0;
    for (std::string_view text : file.lines) {
        lineno++;
        const std::string line(text);
        char linux_name[HAL_BRX_PORT_NAME_LEN] = {};
        char sdk_name[HAL_BRX_PORT_NAME_LEN] = {};
        unsigned unit = 0;
        const int n = sscanf(line.c_str(), "%15s %15s %u", linux_name, sdk_name, &unit);
        if (n != 3 || linux_name[0] == '#' || sdk_name[0] == '#') {
            /* blank lines and comments are expected; anything else is not */
            const size_t p = text.find_first_not_of(" \t\r");
            if (p != std::string_view::npos && text[p] != '#' && sdk_name[0] != '#') {
                HAL_BRX_WARN("WARN %s:%u: bad line skipped", porttab_path, lineno);
            }
            continue;
        }
        if (num_porttab >= max_rows) {
            if (!full_reported) {
                HAL_BRX_WARN("WARN %s:%u: more than %u entries, further lines skipped", porttab_path,
                          lineno, max_rows);
                full_reported = true;
            }
            continue;
        }
        hal_brx_porttab_entry &row = porttab[num_porttab];
        memcpy(row.linux_intf, linux_name, sizeof(row.linux_intf));
        memcpy(row.sdk_intf, sdk_name, sizeof(row.sdk_intf));
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : porttab entry sdk:%s unit: %u", row.linux_intf, row.sdk_intf, unit);
        row.row = num_porttab;
        row.unit = unit;
        num_porttab++;
    }
    return 1;
}

uint8_t hal_brx_ports_conf_read(void)
{
    static constexpr conf_file cf{&ports_conf_refused, k_ports_conf_tmp, k_ports_conf, "reading ports conf: %s", true,
                                  store_ports_conf, ports_conf_value_ok, ports_conf_used};
    return read_conf(cf);
}

uint8_t hal_brx_ports_width_read(void)
{
    static constexpr conf_file cf{&ports_width_refused, k_ports_width_tmp, k_ports_width, "reading ports_width conf: %s",
                                  false, store_ports_width, ports_width_value_ok, ports_width_used};
    return read_conf(cf);
}

const char *hal_brx_ports_conf_refused(void)
{
    return ports_conf_refused ? ports_conf_refused : ports_width_refused;
}

uint8_t hal_brx_port_lane_cache_find(uint8_t slot, uint8_t label, uint32_t *index)
{
    const uint32_t n = port_lane_cache ? tab_len() : 0;
    auto &idx = lane_cache_index();
    const auto it = idx.find(lane_cache_key(slot, label));
    if (it == idx.end()) {
        return 0;
    }
    uint32_t found = it->second;
    auto matches = [&](uint32_t i) {
        const hal_brx_port_lane_cache_entry &e = port_lane_cache[i];
        return e.valid && e.slot == slot && e.label_port == label;
    };
    if (found >= n || !matches(found)) {
        /* the entry was marked invalid since: the next indexed one of the
         * module, if any, takes its place (rare, so a scan is fine) */
        found = n;
        for (uint32_t i = 0; i < n && found == n; i++) {
            if (matches(i)) {
                found = i;
            }
        }
        if (found == n) {
            idx.erase(it);
            return 0;
        }
        it->second = found;
    }
    if (index) {
        *index = found;
    }
    return 1;
}

void hal_brx_port_lane_cache_indexed(uint32_t index)
{
    if (!port_lane_cache || index >= tab_len() || !port_lane_cache[index].valid) {
        return;
    }
    const hal_brx_port_lane_cache_entry &e = port_lane_cache[index];
    auto [it, added] = lane_cache_index().try_emplace(lane_cache_key(e.slot, e.label_port), index);
    if (added || it->second == index) {
        return;
    }
    /* keep an earlier entry that still stands for the module */
    const hal_brx_port_lane_cache_entry &cur = port_lane_cache[it->second];
    const bool earlier_stands = it->second < index && it->second < tab_len() && cur.valid &&
                                cur.slot == e.slot && cur.label_port == e.label_port;
    if (!earlier_stands) {
        it->second = index;
    }
}

uint8_t hal_brx_port_lane_cache_exists(uint8_t slot, uint8_t label)
{
    return hal_brx_port_lane_cache_find(slot, label, nullptr);
}

uint8_t hal_brx_ports_conf_enabled(int32_t index)
{
    if (index < 0 || ports_conf_tab == nullptr || (uint32_t)index >= tab_len()) {
        return 0;
    }
    return ports_conf_tab[index];
}

hal_brx_porttab_entry *hal_brx_porttab_find_by_sdk_intf(const char *sdk_name, uint32_t unit)
{
    if (!sdk_name || !porttab) {
        return nullptr;
    }
    std::string_view want(sdk_name, strnlen(sdk_name, HAL_BRX_PORT_NAME_LEN));
    for (uint32_t i = 0; i < num_porttab; i++) {
        if (porttab[i].unit == unit && name_of(porttab[i].sdk_intf) == want) {
            return &porttab[i];
        }
    }
    return nullptr;
}

hal_brx_porttab_entry *hal_brx_porttab_find_by_linux_intf(const char *linux_name)
{
    if (!linux_name || !porttab) {
        return nullptr;
    }
    std::string_view want(linux_name, strnlen(linux_name, HAL_BRX_PORT_NAME_LEN));
    for (uint32_t i = 0; i < num_porttab; i++) {
        if (name_of(porttab[i].linux_intf) == want) {
            return &porttab[i];
        }
    }
    return nullptr;
}

/* Length of the per-local-port tables, for the lane cache and breakout. */
uint32_t hal_brx_port_tables_len(void)
{
    return port_lane_cache ? tab_len() : 0;
}

}  // extern "C"
