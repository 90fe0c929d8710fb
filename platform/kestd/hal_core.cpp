// The daemon's HAL core: globals, port states, health checker, debug
// capture, typed configuration readers, settings and allocation wrappers.
#include "hal_core.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "hal_qos.h"
#include "kestd_env.h"
#include "kestd_internal.h"
#include "kestd_test.h"

// These globals are restored one by one in core_reset, which repeats the initial values. A change
// to a default here must be made there as well.
int issu_start = 0;
uint8_t issu_bond_handled = 0;
uint32_t my_mode = KESTD_MODE_COLD;
hal_ar_config_t ar_config = {};
uint32_t hal_num_ports_max = 256;
uint32_t hal_num_lags_max = 128;
uint32_t hal_num_ports_per_lag_max = 64;
int hal_ipmc_enable = 1;
int hal_vxlan_flood_ctrl = 0;
int brx_pemsa = 0;
uint16_t res_warn_msg_int = 60;
uint8_t wecmp_wt_normalisation_enabled = 0;
uint32_t wecmp_max_cum_wt = 0;

namespace {

// One port's life as the daemon sees it. hal_port_conf moves an idle port to alloc, and
// hal_port_map moves it on to active. Once kestd_port_state_set has put it in releasing,
// hal_port_unmap returns it to idle. The mapped flag follows the backend whatever the state is.
struct PortRec {
    int state = HAL_PORT_STATE_IDLE;
    bool mapped = false;
    bool configured = false;
};

struct Settings {
    uint32_t forwarding_profile = 0;
    uint8_t symmetric_hash = 0;
    uint8_t ptp = 0;
    uint8_t evpn_mh = 0;
    uint8_t mc_snoop = 0;
    uint8_t unreg_v4_prune = 0;
    uint8_t unreg_v6_prune = 0;
    uint8_t use_tuntap = 0;
    // Stored as busy, the opposite of what portconfig_idle reports, so that zeroed settings mean
    // idle.
    uint8_t portconfig_busy = 0;
    uint8_t evpn_mh_bum_sph_filter = 0;
    uint8_t evpn_mh_flp = 0;
};

// Not recursive, so code holding it must not call a helper that locks it, such as setting_get or
// port_rec.
std::mutex g_mu; // guards everything below
std::unordered_map<uint32_t, PortRec> g_ports;
std::vector<kestd_port_note> g_port_notes;
std::vector<int> g_health;
std::vector<std::string> g_captures;
std::unordered_map<int32_t, std::string> g_ifnames; // Linux names by ifindex (tests set them)
Settings g_settings;
void *g_backend = nullptr; // the enumerated backend handle
// Atomic rather than locked, so the allocation wrappers never need g_mu. Zero means that no fault
// is armed.
std::atomic<unsigned> g_alloc_fail_nth{0};

// Takes a pointer to member, so one locked accessor serves settings of different types. The value
// is returned as a copy.
template <typename T>
T setting_get(T Settings::*field)
{
    std::lock_guard lk(g_mu);
    return g_settings.*field;
}

template <typename T>
void setting_set(T Settings::*field, T value)
{
    std::lock_guard lk(g_mu);
    g_settings.*field = value;
}

// Folds any nonzero value to 1, so getters return exactly 0 or 1 even if a caller passes 5.
uint8_t flag(uint8_t on)
{
    return on ? 1 : 0;
}

// Returns a copy, so the caller can read it after the lock is gone. An unknown port yields the
// defaults, idle and unmapped, without adding a map entry.
PortRec port_rec(uint32_t port)
{
    std::lock_guard lk(g_mu);
    auto it = g_ports.find(port);
    return it == g_ports.end() ? PortRec{} : it->second;
}

// A port at or above hal_num_ports_max is in no state at all: with the default of 256, port 256 is
// neither idle nor active, while an untouched port 255 is idle.
uint8_t port_in_state(uint32_t port, int state)
{
    return port < hal_num_ports_max && port_rec(port).state == state ? 1 : 0;
}

// The daemon's side of a port's life: a port the backend maps while the
// daemon allocates it becomes active; one it unmaps while the daemon
// releases it goes back to idle.
void port_note(uint32_t port, bool mapped)
{
    std::lock_guard lk(g_mu);
    PortRec &rec = g_ports[port];
    rec.mapped = mapped;
    if (mapped && rec.state == HAL_PORT_STATE_ALLOC)
        rec.state = HAL_PORT_STATE_ACTIVE;
    else if (!mapped && rec.state == HAL_PORT_STATE_RELEASING)
        rec.state = HAL_PORT_STATE_IDLE;
    // Noted on each call, even when the state did not change or the port was already mapped that
    // way.
    g_port_notes.push_back({port, mapped ? 1 : 0});
}

// True when the armed allocation fault fires on this call.
bool alloc_fault()
{
    // Counts down to the failing call. Armed with 3, two calls return false and leave 2 and then
    // 1; the third takes it to 0 and returns true. After that the fault is disarmed.
    unsigned n = g_alloc_fail_nth.load();
    // A failed exchange reloads n, so concurrent callers each consume a separate count and only
    // one of them sees the 1.
    while (n && !g_alloc_fail_nth.compare_exchange_weak(n, n - 1)) {
    }
    return n == 1;
}

// Logs where the allocation was made and aborts. Because it does not return, the wrappers below
// never hand a null pointer to their callers.
[[noreturn]] void out_of_memory(const char *what, const char *file, int line)
{
    _log_log(KESTD_LOG_CRIT, "%s %s:%d CRIT %s returned NULL at %s:%d", _log_datestamp(), file,
             line, what, file, line);
    std::abort();
}

// A key the file has but whose value does not parse: the operator meant
// something, so the reader says what it passed over rather than quietly
// taking the default.
void bad_value(const char *file, const char *key, const std::string &value)
{
    _log_log(KESTD_LOG_WARN, "WARN %s: bad value \"%s\" for %s, ignored", file,
             kestd_internal::escaped(value).c_str(), key);
}

// Converts a value of a configuration file; false when it does not parse.
template <typename T> bool parse_number(const std::string &v, T *dest)
{
    if constexpr (std::is_floating_point_v<T>) {
        char *end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so a stale value
        // would reject a good number.
        errno = 0;
        double d = std::strtod(v.c_str(), &end);
        // the whole value, a NUL in it included, must be the number
        if (v.empty() || end != v.c_str() + v.size() || errno)
            return false;
        *dest = static_cast<T>(d);
        return true;
    } else {
        T x{};
        const char *b = v.data(), *e = v.data() + v.size();
        int base = 10;
        // from_chars does not take a 0x prefix, so it is skipped here: "0x10" gives 16. A bare
        // "0x" is too short for this branch and then fails as decimal, because parsing stops at
        // the x.
        if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))
            b += 2, base = 16;
        auto [p, ec] = std::from_chars(b, e, x, base);
        // The whole text must be consumed and fit the type. "12k", "+5", and "-1" for an unsigned
        // type all fail.
        if (ec != std::errc() || p != e || b == e)
            return false;
        *dest = x;
        return true;
    }
}

// Returns 1 only when the value came from the file. A missing key or a bad value stores the
// default and returns 0, and a bad value is also logged. With a null dest nothing is read.
template <typename T> int read_config(const char *file, const char *key, T *dest, T dflt)
{
    if (!dest)
        return 0;
    std::string v;
    if (kestd_internal::conf_lookup(file, key, &v)) {
        if (parse_number(v, dest))
            return 1;
        bad_value(file, key, v);
    }
    *dest = dflt;
    return 0;
}

} // namespace

namespace kestd_internal {

// Restores the globals to their initial values and empties the records. Globals and the fault
// counter are written before g_mu is taken; the lock covers only the guarded state that follows.
void core_reset()
{
    issu_start = 0;
    issu_bond_handled = 0;
    my_mode = KESTD_MODE_COLD;
    ar_config = {};
    hal_num_ports_max = 256;
    hal_num_lags_max = 128;
    hal_num_ports_per_lag_max = 64;
    hal_ipmc_enable = 1;
    hal_vxlan_flood_ctrl = 0;
    brx_pemsa = 0;
    res_warn_msg_int = 60;
    wecmp_wt_normalisation_enabled = 0;
    wecmp_max_cum_wt = 0;
    g_alloc_fail_nth.store(0);
    std::lock_guard lk(g_mu);
    g_ports.clear();
    g_port_notes.clear();
    g_health.clear();
    g_captures.clear();
    g_ifnames.clear();
    g_settings = {};
    g_backend = nullptr;
}

} // namespace kestd_internal

extern "C" {

uint8_t hal_port_idle(uint32_t port) { return port_in_state(port, HAL_PORT_STATE_IDLE); }
uint8_t hal_port_alloc(uint32_t port) { return port_in_state(port, HAL_PORT_STATE_ALLOC); }
uint8_t hal_port_active(uint32_t port) { return port_in_state(port, HAL_PORT_STATE_ACTIVE); }
uint8_t hal_port_releasing(uint32_t port) { return port_in_state(port, HAL_PORT_STATE_RELEASING); }

uint8_t hal_port_mapped(uint32_t port)
{
    return port < hal_num_ports_max && port_rec(port).mapped ? 1 : 0;
}

// Returns -1 for a port out of range, whereas the four state tests above return 0 for it.
int hal_port_state(uint32_t port)
{
    return port < hal_num_ports_max ? port_rec(port).state : -1;
}

// The names are indexed by state value, so their order must match the HAL_PORT_STATE constants and
// the bound of 4 must match their number.
const char *hal_port_state_str(int state)
{
    static constexpr const char *names[] = {"idle", "alloc", "active", "releasing"};
    return state >= 0 && state < 4 ? names[state] : "unknown";
}

void hal_port_map(uint32_t port) { port_note(port, true); }
void hal_port_unmap(uint32_t port) { port_note(port, false); }

void hal_port_conf(uint32_t port)
{
    std::lock_guard lk(g_mu);
    PortRec &rec = g_ports[port];
    rec.configured = true;
    // a configured front-panel port is one the daemon wants: it allocates it
    if (rec.state == HAL_PORT_STATE_IDLE)
        rec.state = HAL_PORT_STATE_ALLOC;
}

// Only records the weight; tests read it back by index.
void hal_health_chk_need_update(int weight)
{
    std::lock_guard lk(g_mu);
    g_health.push_back(weight);
}

// Writes the log tail and the state tree to a text file below the configured root. A directory
// "/tmp/d" with no name gives "/tmp/d/hal_debug_dump.txt"; an empty directory means /var/log/.
void hal_debug_capture(const char *dir, const char *name)
{
    std::string d = dir && *dir ? dir : "/var/log/";
    if (d.back() != '/')
        d += '/';
    std::string path = d + (name && *name ? name : "hal_debug_dump") + ".txt";
    {
        // The path is recorded before the file is opened, so a capture counts even if writing it
        // fails. The lock ends with this block and is not held during file access or while the log
        // and state tree are gathered.
        std::lock_guard lk(g_mu);
        g_captures.push_back(path);
    }
    kestd_mkdirs(d.c_str(), 0755);
    FILE *f = kestd_fopen(path.c_str(), "w");
    if (!f)
        return;
    std::fprintf(f, "debug capture %s at %s\n\nlast log lines:\n%s\nstate tree:\n%s",
                 name ? name : "", _log_datestamp(), kestd_internal::log_tail(200).c_str(),
                 kestd_internal::zof_paths().c_str());
    std::fclose(f);
}

void kestd_process_exit(int status)
{
    _log_log(KESTD_LOG_INFO, "process exit %d", status);
    // _exit does not flush stdio buffers, so without this call buffered output would be lost.
    std::fflush(nullptr);
    _exit(status);
}

void kestd_fatal_assert_fail(const char *expr, const char *file, int line, const char *func)
{
    // The capture comes first, so its log tail shows what led up to the failure; the assertion
    // line itself is logged afterwards.
    hal_debug_capture("/var/log/", "hal_debug_dump");
    _log_log(KESTD_LOG_CRIT, "%s %s:%d CRIT assertion failed: %s in %s", _log_datestamp(),
             file ? file : "?", line, expr ? expr : "?", func ? func : "?");
    std::abort();
}

int hal_datapath_read_int_config_value(const char *file, const char *key, int *dest, int dflt)
{
    return read_config(file, key, dest, dflt);
}

int hal_datapath_read_uint32_config_value(const char *file, const char *key, uint32_t *dest,
                                          uint32_t dflt)
{
    return read_config(file, key, dest, dflt);
}

int hal_datapath_read_uint64_config_value(const char *file, const char *key, uint64_t *dest,
                                          uint64_t dflt)
{
    return read_config(file, key, dest, dflt);
}

int hal_datapath_read_float_config_value(const char *file, const char *key, float *dest,
                                         float dflt)
{
    return read_config(file, key, dest, dflt);
}

// Accepts 1, true, yes, on and their opposites in any letter case. Other text is logged as bad and
// gives the default.
int hal_datapath_read_bool_config_value(const char *file, const char *key, uint8_t *dest,
                                        uint8_t dflt)
{
    if (!dest)
        return 0;
    std::string text;
    if (kestd_internal::conf_lookup(file, key, &text)) {
        // Lowercasing works on a copy, so the warning can quote the value as it was written.
        std::string v = text;
        for (char &c : v)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (v == "1" || v == "true" || v == "yes" || v == "on")
            return *dest = 1, 1;
        if (v == "0" || v == "false" || v == "no" || v == "off")
            return *dest = 0, 1;
        bad_value(file, key, text);
    }
    *dest = dflt;
    return 0;
}

// Stores a fresh copy in dest, whether it came from the file or from dflt, and the caller frees
// it. A missing key with a null default stores null. The old pointer in dest is not freed. An
// empty value in the file counts as found.
int hal_datapath_read_str_config_value(const char *file, const char *key, char **dest,
                                       const char *dflt)
{
    if (!dest)
        return 0;
    std::string v;
    bool found = kestd_internal::conf_lookup(file, key, &v);
    const char *src = found ? v.c_str() : dflt;
    *dest = src ? strdup(src) : nullptr;
    if (src && !*dest)
        out_of_memory("malloc", __FILE__, __LINE__);
    return found ? 1 : 0;
}

uint32_t hal_datapath_forwarding_profile_get(void) { return setting_get(&Settings::forwarding_profile); }
uint8_t hal_datapath_symmetric_hash_get(void) { return setting_get(&Settings::symmetric_hash); }
uint8_t hal_ptp_enable_get(void) { return setting_get(&Settings::ptp); }
uint8_t hal_evpn_multihoming_config_enabled(void) { return setting_get(&Settings::evpn_mh); }
uint8_t hal_mc_snoop_is_enabled(void) { return setting_get(&Settings::mc_snoop); }
uint8_t hal_evpn_multihoming_bum_sph_filter_enabled(void) { return setting_get(&Settings::evpn_mh_bum_sph_filter); }
uint8_t hal_evpn_multihoming_fast_local_protect_enabled(void) { return setting_get(&Settings::evpn_mh_flp); }
uint8_t hal_unreg_v4_mc_prune_zof_enabled(void) { return setting_get(&Settings::unreg_v4_prune); }
uint8_t hal_unreg_v6_mc_prune_zof_enabled(void) { return setting_get(&Settings::unreg_v6_prune); }

void kestd_settings_set_forwarding_profile(uint32_t profile)
{
    setting_set(&Settings::forwarding_profile, profile);
}
void kestd_settings_set_symmetric_hash(uint8_t on) { setting_set(&Settings::symmetric_hash, flag(on)); }
void kestd_settings_set_ptp_enable(uint8_t on) { setting_set(&Settings::ptp, flag(on)); }
void kestd_settings_set_evpn_multihoming(uint8_t on) { setting_set(&Settings::evpn_mh, flag(on)); }
void kestd_settings_set_mc_snoop(uint8_t on) { setting_set(&Settings::mc_snoop, flag(on)); }
void kestd_settings_set_evpn_mh_bum_sph_filter(uint8_t on)
{
    setting_set(&Settings::evpn_mh_bum_sph_filter, flag(on));
}
void kestd_settings_set_evpn_mh_fast_local_protect(uint8_t on) { setting_set(&Settings::evpn_mh_flp, flag(on)); }
void kestd_settings_set_unreg_v4_mc_prune(uint8_t on) { setting_set(&Settings::unreg_v4_prune, flag(on)); }
void kestd_settings_set_unreg_v6_mc_prune(uint8_t on) { setting_set(&Settings::unreg_v6_prune, flag(on)); }

uint8_t hal_get_use_tuntap(void) { return setting_get(&Settings::use_tuntap); }
void kestd_settings_set_use_tuntap(uint8_t on) { setting_set(&Settings::use_tuntap, flag(on)); }
uint8_t portconfig_idle(void) { return setting_get(&Settings::portconfig_busy) ? 0 : 1; }
void kestd_settings_set_portconfig_idle(uint8_t idle) { setting_set(&Settings::portconfig_busy, flag(!idle)); }

// Reads the tag of a frame whose bytes 12 and 13 are 0x81 0x00; anything else, or fewer than 18
// bytes, returns 0 with the outputs untouched. Either output may be null.
uint8_t hal_packet_hdr_parse(const uint8_t *data, uint32_t len, uint32_t, uint16_t *tci, uint16_t *ethertype)
{
    constexpr uint32_t kTagged = 18; // two addresses, the tag, the inner ethertype
    if (!data || len < kTagged || data[12] != 0x81 || data[13] != 0x00)
        return 0;
    if (tci)
        *tci = static_cast<uint16_t>(data[14] << 8 | data[15]);
    if (ethertype)
        *ethertype = static_cast<uint16_t>(data[16] << 8 | data[17]);
    return 1;
}

// Applies the settings present in the file and returns how many, or -1 when the file cannot be
// read. A key that is missing or does not parse keeps its current setting and is not counted, so 0
// is a valid result.
int kestd_settings_load(const char *file)
{
    std::vector<std::string> lines;
    // The lines are not used further; this read only tells an unreadable file from one without any
    // known key.
    if (!file || !kestd_internal::conf_read_lines(file, &lines))
        return -1;
    int applied = 0;
    uint32_t number = 0;
    if (hal_datapath_read_uint32_config_value(file, "kestd/forwarding_profile", &number, 0) == 1) {
        kestd_settings_set_forwarding_profile(number);
        ++applied;
    }
    struct BoolKey {
        const char *key;
        void (*apply)(uint8_t);
    };
    static const BoolKey kBoolKeys[] = {
        {"kestd/symmetric_hash", kestd_settings_set_symmetric_hash},
        {"kestd/ptp_enable", kestd_settings_set_ptp_enable},
        {"kestd/evpn_multihoming", kestd_settings_set_evpn_multihoming},
        {"kestd/ipmc_enable", [](uint8_t on) { hal_ipmc_enable = on; }},
        {"kestd/pemsa", [](uint8_t on) { brx_pemsa = on; }},
        {"kestd/use_tuntap", kestd_settings_set_use_tuntap},
    };
    for (const BoolKey &k : kBoolKeys) {
        uint8_t on = 0;
        // The result must be 1 before applying, because on 0 the variable holds the default passed
        // here, not a value from the file.
        if (hal_datapath_read_bool_config_value(file, k.key, &on, 0) == 1) {
            k.apply(on);
            ++applied;
        }
    }
    return applied;
}

void kestd_backend_set(void *backend)
{
    std::lock_guard lk(g_mu);
    g_backend = backend;
}

namespace {

// The backend's port operations table behind slot 190, and its operation n.
using port_tuning_fn = int (*)(void *backend, uint32_t hal_port, uint8_t enable);
constexpr size_t kPortOpsSlot = 190;
constexpr uintptr_t kSlotUnset = 0xdeadfeedu;

// Calls operation op from the backend's port table and returns its result. The handle's first word
// points to the slot array. Returns -1 when there is no backend, the slot is null or still
// kSlotUnset, or the operation is null.
int port_tuning_call(size_t op, uint32_t hal_port, uint8_t enable)
{
    void *backend;
    {
        // Only the handle is copied under the lock. The operation runs unlocked, so it may call
        // functions here that take g_mu without deadlocking.
        std::lock_guard lk(g_mu);
        backend = g_backend;
    }
    if (!backend)
        return -1;
    void **slots = *static_cast<void ***>(backend);
    void *table = slots ? slots[kPortOpsSlot] : nullptr;
    if (!table || reinterpret_cast<uintptr_t>(table) == kSlotUnset)
        return -1;
    auto fn = reinterpret_cast<port_tuning_fn>(static_cast<void **>(table)[op]);
    return fn ? fn(backend, hal_port, enable) : -1;
}

} // namespace

int hal_port_enable_media_depended_linkup_flow(uint32_t hal_port, uint8_t enable)
{
    return port_tuning_call(10, hal_port, enable);
}

int hal_port_enable_short_tuning(uint32_t hal_port, uint8_t enable)
{
    return port_tuning_call(11, hal_port, enable);
}

void config_change_log(const char *path, zof_out *out, void *)
{
    const char *v = zof_get(out);
    _log_log(KESTD_LOG_INFO, "config change %s = %s", path ? path : "?", v ? v : "");
}

// Allocates or aborts, naming the caller's file and line. An armed fault skips the real allocation
// and takes the same fatal path.
void *kestd_calloc(size_t nmemb, size_t size, const char *file, int line)
{
    void *p = alloc_fault() ? nullptr : std::calloc(nmemb, size);
    if (!p)
        out_of_memory("calloc", file, line);
    return p;
}

void *kestd_malloc(size_t size, const char *file, int line)
{
    void *p = alloc_fault() ? nullptr : std::malloc(size);
    if (!p)
        out_of_memory("malloc", file, line);
    return p;
}

// As in the other wrappers, a null result is fatal, so the caller never has to keep the old
// pointer for recovery.
void *kestd_realloc(void *ptr, size_t size, const char *file, int line)
{
    void *p = alloc_fault() ? nullptr : std::realloc(ptr, size);
    if (!p)
        out_of_memory("realloc", file, line);
    return p;
}

// ---- test records ----

size_t kestd_port_note_count(void)
{
    std::lock_guard lk(g_mu);
    return g_port_notes.size();
}

int kestd_port_note_get(size_t i, kestd_port_note *note)
{
    std::lock_guard lk(g_mu);
    if (i >= g_port_notes.size() || !note)
        return -1;
    *note = g_port_notes[i];
    return 0;
}

// Forces a state without going through the transitions and without adding a port note.
void kestd_port_state_set(uint32_t port, int state)
{
    std::lock_guard lk(g_mu);
    g_ports[port].state = state;
}

void kestd_port_mapped_set(uint32_t port, int mapped)
{
    std::lock_guard lk(g_mu);
    g_ports[port].mapped = mapped != 0;
}

uint8_t kestd_port_configured(uint32_t port)
{
    return port_rec(port).configured ? 1 : 0;
}

size_t kestd_health_update_count(void)
{
    std::lock_guard lk(g_mu);
    return g_health.size();
}

// Returns -1 past the end. A recorded weight can also be -1, so use kestd_health_update_count for
// the bound.
int kestd_health_update_arg(size_t i)
{
    std::lock_guard lk(g_mu);
    return i < g_health.size() ? g_health[i] : -1;
}

size_t kestd_debug_capture_count(void)
{
    std::lock_guard lk(g_mu);
    return g_captures.size();
}

const char *kestd_debug_capture_path(size_t i)
{
    std::lock_guard lk(g_mu);
    return i < g_captures.size() ? g_captures[i].c_str() : nullptr;
}

// Arms the fault for the nth allocation from now, counted across the three wrappers together. 1
// fails the next call and 0 disarms it.
void kestd_alloc_fail_nth(unsigned n)
{
    g_alloc_fail_nth.store(n);
}

// The buffer must hold KESTD_IFNAMSIZ bytes; a longer name is cut to fit and still terminated.
char *get_ifname(int32_t ifindex, char *name)
{
    if (!name)
        return nullptr;
    std::lock_guard lk(g_mu);
    auto it = g_ifnames.find(ifindex);
    if (it == g_ifnames.end()) {
        // As the kernel's lookup: an unknown index has no name.
        name[0] = '\0';
        return nullptr;
    }
    std::snprintf(name, KESTD_IFNAMSIZ, "%s", it->second.c_str());
    return name;
}

// A null name removes the entry, after which get_ifname treats the index as unknown.
void kestd_ifname_set(int32_t ifindex, const char *name)
{
    std::lock_guard lk(g_mu);
    if (name)
        g_ifnames[ifindex] = name;
    else
        g_ifnames.erase(ifindex);
}

// Returns the modules to their starting state between tests. Each reset does its own locking and
// no lock spans the sequence, so another thread running meanwhile could see some parts reset and
// others not.
void kestd_test_reset(void)
{
    kestd_internal::poll_reset();
    kestd_internal::zof_reset();
    kestd_internal::env_reset();
    kestd_internal::core_reset();
    kestd_internal::hash_reset();
    kestd_internal::carrier_reset();
    kestd_internal::bridge_reset();
    kestd_internal::swport_reset();
    kestd_internal::datapath_info_reset();
    kestd_internal::portsec_reset();
    kestd_internal::brmac_reset();
    kestd_internal::route_reset();
    kestd_internal::nexthop_reset();
    kestd_internal::l2_nexthop_reset();
    kestd_internal::acl_reset();
    kestd_internal::rflx_reset();
    kestd_internal::mroute_reset();
    kestd_internal::mpls_reset();
    kestd_internal::netif_reset();
    kestd_internal::ln_reset();
    kestd_internal::datapath_port_reset();
    kestd_internal::stat_reset();
    kestd_internal::log_reset();
}

} // extern "C"
