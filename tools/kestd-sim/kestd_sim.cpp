// kestd-sim: the stand-in daemon.  Loads libhalbrx.so.1 the way the daemon
// does (dlopen, hal_brx_enum_backends, then the operations table), brings a
// simulated switch up and shows what happened.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <hal_acl.h>
#include <hal_brmac.h>
#include <hal_core.h>
#include <hal_datapath_info.h>
#include <hal_datapath_port.h>
#include <hal_if.h>
#include <hal_l2_nexthop.h>
#include <hal_ln.h>
#include <hal_mdb.h>
#include <hal_route.h>
#include <hal_mroute.h>
#include <hal_nexthop.h>
#include <hal_route_table.h>
#include <hal_nat.h>
#include <hal_portsec.h>
#include <hal_rflx.h>
#include <hal_swp_port.h>
#include <hal_swport.h>
#include <kestd_crash.h>
#include <kestd_env.h>
#include <kestd_log.h>
#include <kestd_test.h>
#include <kq_api_counter.h>
#include <kq_api_cos_buffer.h>
#include <kq_api_span.h>
#include <kq_api_l2mc.h>
#include <kq_sim.h>
#include <kq_sim_acl.h>
#include <kq_sim_module.h>
#include <kq_sim_objects.h>
#include <rtnl_kq_netdev.h>
#include <zof.h>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_backend.h"
#include "core/hal_brx_backend_slots.h"
#include "datapath/hal_brx_datapath.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "host_ifc/hal_brx_host_ifc.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l3/hal_brx_l3_route.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_module.h"
#include "acl_apps/hal_brx_rflx_flx.h"
#include "sim_root.h"
#include "core/hal_brx_kestd_conf.h"

namespace slot = hal_brx::slot;

#ifdef __SANITIZE_ADDRESS__
// The library is loaded with dlopen, so its thread-local variables live in
// dynamic TLS blocks.  This toolchain's leak checker guesses such a block's
// bounds from where it sits in its page and, when it happens to sit 16 bytes
// in, reads garbage bounds and crashes at exit whatever the program did.
// No pointer lives only in the library's thread-local variables, so the
// checker loses nothing by not tracking those blocks.
extern "C" const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

constexpr const char *usage_text =
    "usage: kestd-sim [options]\n"
    "  --board NAME|FILE   board to simulate (default corvane2)\n"
    "  --root DIR          root directory of the switch's files, an existing directory; what the board\n"
    "                      needs and DIR lacks is seeded (default: a fresh temporary one)\n"
    "  --conf FILE         the daemon's configuration file (kestd.conf), copied into the root; besides\n"
    "                      the library's keys it sets the daemon's own: kestd/ptp_enable,\n"
    "                      kestd/evpn_multihoming, kestd/ipmc_enable, kestd/pemsa, kestd/symmetric_hash\n"
    "                      (booleans) and kestd/forwarding_profile (a number)\n"
    "  --start MODE        the daemon's start mode: cold (default), fast or warm\n"
    "  --log LEVEL         print log lines at or above LEVEL (crit, err, warn, info, dbg or 0..4) as\n"
    "                      they happen; lines below it are not made\n"
    "  --calls FILE        write the SDK and driver call log to FILE, one call a line\n"
    "  --lttng             turn the daemon's LTTng logging on (velorin_kestd events)\n"
    "  --fail CALL=STATUS[@N]  make CALL answer STATUS, not 0 (on its Nth call only); repeatable\n"
    "  --list              print every state-tree node path\n"
    "  --show PATH         print a state-tree node; repeatable\n"
    "  --set PATH=VALUE    write a state-tree node; repeatable\n"
    "  --fini              de-initialise (slot 2) and shut down (slot 4) before exit\n"
    "  --summary           print the module table and a bring-up log summary\n";

// Bound of the daemon's configuration file: a few hundred keys fit many
// times over, and a file that never ends (a link to /dev/zero) is refused.
constexpr size_t kConfMax = 1 << 20;

struct options {
    std::string board = "corvane2";
    std::string root;
    std::string conf;
    uint32_t start_mode = KESTD_MODE_COLD;
    int log_level = -1;
    std::string calls;
    bool lttng = false;
    struct fault {
        std::string call;
        int status;
        uint32_t nth;
    };
    std::vector<fault> faults;
    bool list = false;
    std::vector<std::string> shows;
    std::vector<std::pair<std::string, std::string>> sets;
    bool fini = false;
    bool summary = false;
};

// A whole decimal number that fits a long, written plainly: digits with an
// optional minus, no sign, blank, base prefix or leading zero (010 is not
// read as 8, nor 0x10 as 16); one past the range is refused rather than taken
// as the nearest bound.
bool parse_int(std::string_view text, long &out)
{
    const std::string_view digits = text.substr(!text.empty() && text.front() == '-' ? 1 : 0);
    if (digits.empty() || (digits.front() == '0' && digits.size() > 1))
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return ec == std::errc() && end == text.data() + text.size();
}

int parse_level(std::string_view text)
{
    static constexpr std::string_view names[] = {"crit", "err", "warn", "info", "dbg"};
    for (int i = 0; i < 5; ++i)
        if (text == names[i])
            return i;
    long n;
    return parse_int(text, n) && n >= 0 && n <= 4 ? static_cast<int>(n) : -1;
}

bool parse_start_mode(std::string_view text, uint32_t &mode)
{
    static constexpr std::pair<std::string_view, uint32_t> modes[] = {
        {"cold", KESTD_MODE_COLD}, {"fast", KESTD_MODE_FAST}, {"warm", KESTD_MODE_WARM}};
    for (const auto &[name, value] : modes)
        if (text == name) {
            mode = value;
            return true;
        }
    return false;
}

// CALL=STATUS[@N]: STATUS an int other than 0, N from 1 to 2^32 - 1 (the simulator
// counts calls in 32 bits); a number past its range is refused, not cut to
// another one.
bool parse_fault(std::string_view text, options::fault &f)
{
    size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return false;
    f.call = std::string(text.substr(0, eq));
    std::string_view rest = text.substr(eq + 1);
    f.nth = 0;
    size_t at = rest.find('@');
    long n;
    if (at != std::string_view::npos) {
        if (!parse_int(rest.substr(at + 1), n) || n < 1 || n > long{std::numeric_limits<uint32_t>::max()})
            return false;
        f.nth = static_cast<uint32_t>(n);
        rest = rest.substr(0, at);
    }
    // 0 is no fault: the call would answer success without doing anything.
    if (!parse_int(rest, n) || n == 0 || n < std::numeric_limits<int>::min() ||
        n > std::numeric_limits<int>::max())
        return false;
    f.status = static_cast<int>(n);
    return true;
}

bool parse_args(int argc, char **argv, options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--board") {
            if (!value(o.board) || o.board.empty())
                return false;
        } else if (arg == "--root") {
            if (!value(o.root) || o.root.empty())
                return false;
        } else if (arg == "--conf") {
            if (!value(o.conf) || o.conf.empty())
                return false;
        } else if (arg == "--start") {
            if (!value(v) || !parse_start_mode(v, o.start_mode))
                return false;
        } else if (arg == "--calls") {
            if (!value(o.calls) || o.calls.empty())
                return false;
        } else if (arg == "--lttng") {
            o.lttng = true;
        } else if (arg == "--log") {
            if (!value(v) || (o.log_level = parse_level(v)) < 0)
                return false;
        } else if (arg == "--fail") {
            options::fault f;
            if (!value(v) || !parse_fault(v, f))
                return false;
            o.faults.push_back(f);
        } else if (arg == "--list") {
            o.list = true;
        } else if (arg == "--show") {
            if (!value(v) || v.empty() || v[0] != '/')
                return false;
            o.shows.push_back(v);
        } else if (arg == "--set") {
            if (!value(v))
                return false;
            size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0 || v[0] != '/')
                return false;
            o.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--fini") {
            o.fini = true;
        } else if (arg == "--summary") {
            o.summary = true;
        } else {
            return false;
        }
    }
    return true;
}

// Reads the configuration file the operator named: a regular file of at most
// kConfMax bytes.  Anything else is refused with a message naming it.
bool read_conf(const std::string &path, std::string &out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "kestd-sim: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st{};
    const char *why = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (static_cast<uint64_t>(st.st_size) > kConfMax)
        why = "larger than 1 MiB";
    out.clear();
    char buf[4096];
    while (!why) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            why = std::strerror(errno);
        } else if (n == 0) {
            break;
        } else {
            out.append(buf, static_cast<size_t>(n));
            if (out.size() > kConfMax)
                why = "larger than 1 MiB";
        }
    }
    close(fd);
    if (why)
        std::fprintf(stderr, "kestd-sim: cannot read %s: %s\n", path.c_str(), why);
    return !why;
}

// The driver calls that answer -1 with an errno take the number as the errno.
bool is_errno_call(std::string_view call)
{
    return call == "kqd_get_dev_list" || call == "kqd_open_device" || call.starts_with("kqd_ioctl");
}

const char *level_names[] = {"CRIT", "ERR", "WARN", "INFO", "DBG"};

// Prints the captured lines whose level is at or above `level`.
// The captured lines at or above level, from line `from` on.
// Captured lines below this index were printed at error level already (an
// abort prints only the ones after).
size_t g_errors_printed_upto = 0;

void print_log(int level, size_t from = 0)
{
    size_t n = kestd_log_count();
    for (size_t i = from; i < n; ++i) {
        kestd_log_line line;
        if (kestd_log_get(i, &line) == 0 && line.level <= level)
            std::fprintf(stderr, "%s\n", line.text);
    }
    if (level >= KESTD_LOG_ERR && from <= g_errors_printed_upto)
        g_errors_printed_upto = n;
}

struct library {
    void *dl = nullptr;
    uint8_t (*enum_backends)(int32_t *, hal_brx_backend **, int, uint8_t, void **) = nullptr;
    const char *(*slot_name)(uint32_t) = nullptr;
    const hal_brx_platform_module_list *(*module_list_get)() = nullptr;
    hal_brx_module *(*module_get)(uint32_t) = nullptr;

    bool load()
    {
        dl = dlopen(HALBRX_LIB_PATH, RTLD_NOW | RTLD_GLOBAL);
        if (!dl)
            dl = dlopen("libhalbrx.so.1", RTLD_NOW | RTLD_GLOBAL);
        if (!dl) {
            std::fprintf(stderr, "kestd-sim: cannot load libhalbrx.so.1: %s\n", dlerror());
            return false;
        }
        return sym(enum_backends, "hal_brx_enum_backends") && sym(slot_name, "hal_brx_backend_ops_slot_name") &&
               sym(module_list_get, "hal_brx_platform_module_list_get") && sym(module_get, "hal_brx_module_get");
    }

    template <class F>
    bool sym(F &f, const char *name)
    {
        f = reinterpret_cast<F>(dlsym(dl, name));
        if (!f)
            std::fprintf(stderr, "kestd-sim: libhalbrx.so.1 has no %s\n", name);
        return f != nullptr;
    }
};

// The function of operations slot N, typed by its row; an empty slot is
// refused with a message.
template <int N>
hal_brx::backend_slot_fn<N> slot_fn(const library &lib, hal_brx_backend *handle)
{
    auto fn = hal_brx::backend_slot<N>(handle);
    if (!fn)
        std::fprintf(stderr, "kestd-sim: operations slot %d (%s) is empty; not calling it\n", N, lib.slot_name(N));
    return fn;
}

void print_node(const std::string &path)
{
    char *text = kestd_zof_read(path.c_str());
    if (!text) {
        std::printf("%s: no such node\n", path.c_str());
        return;
    }
    std::printf("%s:\n%s", path.c_str(), text);
    if (*text && text[std::strlen(text) - 1] != '\n')
        std::printf("\n");
    std::free(text);
}

void print_summary(const library &lib, int capture_level)
{
    kq_sim_board_info_t board{};
    kq_sim_board_info_get(&board);
    std::printf("board %s (chip %s)\n", board.name ? board.name : "?", board.chip ? board.chip : "?");
    const hal_brx_platform_module_list *list = lib.module_list_get();
    if (list) {
        std::printf("\nmodules (%u):\n  %-5s %-16s %-5s %s\n", list->count, "row", "name", "type", "state");
        for (uint32_t i = 0; i < list->count; ++i) {
            const hal_brx_platform_module_entry &row = list->platform_module_list[i];
            hal_brx_module *m = lib.module_get(row.type);
            std::printf("  %-5u %-16s %-5u %s\n", i, row.name, row.type,
                        !m ? "-" : m->state == 1 ? "initialised" : "created");
        }
    }
    // Lines below the capture level were never made: count what was.
    size_t per_level[5] = {};
    size_t n = kestd_log_count();
    int shown = capture_level;
    for (size_t i = 0; i < n; ++i) {
        kestd_log_line line;
        if (kestd_log_get(i, &line) == 0 && line.level >= 0 && line.level <= 4) {
            ++per_level[line.level];
            shown = std::max(shown, line.level);
        }
    }
    std::printf("\nbring-up log: %zu lines captured at or above %s (", n, level_names[capture_level]);
    for (int l = 0; l <= shown; ++l)
        std::printf("%s%s %zu", l ? ", " : "", level_names[l], per_level[l]);
    std::printf(")\n");
    for (size_t i = 0; i < n; ++i) {
        kestd_log_line line;
        if (kestd_log_get(i, &line) != 0)
            continue;
        std::string_view text = line.text;
        bool problem = line.level <= KESTD_LOG_WARN;
        bool milestone = text.starts_with("MOD: ") || text.find("hal_num_ports_max") != text.npos ||
                         text.starts_with("kq_sdk ") || text.starts_with("Hardware information") ||
                         text.starts_with("Platform successfully");
        // Critical, error and warning texts carry their level word already.
        if (problem)
            std::printf("  %s\n", line.text);
        else if (milestone)
            std::printf("  %s %s\n", level_names[line.level], line.text);
    }
}

// The front panel's first cages hold QSFP28 transceivers (identifier 0x11 in
// the first EEPROM byte, revision 7 in the second, a 640-byte paged
// memory); the others stay empty.
constexpr uint32_t kPluggedModules = 4;

void plug_transceivers(const kq_sim_device_info_t &dev)
{
    std::vector<uint8_t> qsfp28(640);
    qsfp28[0] = 0x11;
    qsfp28[1] = 0x07;
    for (uint32_t module = 0; module < std::min(kPluggedModules, dev.modules); ++module)
        kq_sim_module_eeprom_load(dev.dev_id, 0, static_cast<uint8_t>(module), qsfp28.data(), qsfp28.size());
}

// What the host around the daemon provides: kernel links are recorded instead
// of created, the system EEPROM tool answers with a locally administered base
// MAC, and the first cages hold transceivers.
void simulate_host()
{
    kq_netdev_recorder_start();
    const char *eeprom_tool[] = {"/usr/velorin/bin/vexrom", "-a", nullptr};
    kestd_cmd_script(eeprom_tool, 0, "02:00:00:00:10:00\n");
    kq_sim_device_info_t dev{};
    if (kq_sim_device_info_get(0, &dev) != 0)
        return;
    plug_transceivers(dev);
}

// A fresh root brings every front-panel module of the board up unsplit.
std::string front_panel_ports_conf()
{
    std::string text = "# one line per front-panel port: label=split\n";
    kq_sim_device_info_t dev{};
    if (kq_sim_device_info_get(0, &dev) == 0) {
        for (uint32_t label = 1; label <= dev.modules; ++label)
            text += std::to_string(label) + "=1x\n";
    }
    return text;
}

// The SDK kernel module's fast-boot parameter as a host loaded for warm
// starts has it.
constexpr const char *kFastBootParam = "/sys/module/kq_core/parameters/fast_boot";

// Creates root + path with text only when nothing is there (not even a link
// or a directory), and says so.  0 seeded, 1 already there, -1 failed.
int seed_file(const std::string &root, const std::string &path, std::string_view text)
{
    std::filesystem::path full = std::filesystem::path(root) / std::filesystem::path(path).relative_path();
    std::error_code ec;
    if (std::filesystem::symlink_status(full, ec).type() != std::filesystem::file_type::not_found)
        return 1;
    std::filesystem::create_directories(full.parent_path(), ec);
    const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return 1;
        std::fprintf(stderr, "kestd-sim: cannot seed %s: %s\n", full.c_str(), std::strerror(errno));
        return -1;
    }
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int saved = errno;
    close(fd);
    if (!ok) {
        std::fprintf(stderr, "kestd-sim: cannot seed %s: %s\n", full.c_str(), std::strerror(saved));
        return -1;
    }
    std::fprintf(stderr, "kestd-sim: seeded %s\n", full.c_str());
    return 0;
}

// The datapath settings a shipped switch carries: the resilient-hash timers,
// and one lossy priority group holding every internal CoS under DWRR.
constexpr const char *kSampleDatapathConf = "# datapath settings\n"
                                            "resilient_hash_active_timer = 120000\n"
                                            "resilient_hash_max_unbalanced_timer = 4294967295\n";
constexpr const char *kSampleQosInfraConf = "# scheduling and buffers\n"
                                            "scheduling/algorithm = dwrr\n"
                                            "traffic/priority_group_list = [bulk]\n"
                                            "priority_group/bulk/id = 0\n"
                                            "priority_group/bulk/cos_list = [0, 1, 2, 3, 4, 5, 6, 7]\n";

// The flexible forwarding profile takes the KVD's shares from the traffic
// file and refuses to start without them; a shipped switch carries a share
// for each kind of table, here those of the default profile, whose small
// multicast route share goes to the ACLs (the flexible profile has no key
// for it).  The file's hash settings are left to their defaults.
constexpr const char *kSampleTrafficConf = "# forwarding table shares of the flexible profile, in percent\n"
                                           "forwarding_table/flex/mac/mac_route_share = 14\n"
                                           "forwarding_table/flex/route/ipv4_route_share = 20\n"
                                           "forwarding_table/flex/route/ipv6_route_share = 18\n"
                                           "forwarding_table/flex/neighbor/ipv4_neighbor_share = 10\n"
                                           "forwarding_table/flex/neighbor/ipv6_neighbor_share = 10\n"
                                           "forwarding_table/flex/adjacency/adjacency_share = 8\n"
                                           "forwarding_table/flex/acl/acl_share = 20\n";

using kestd_sim::root_file;

// The files a simulated switch starts from besides the ones every bring-up
// reads (kestd_sim::bring_up_files): the front-panel layout (every module
// unsplit, default widths), the front-panel interfaces, which exist without
// an address yet as the kernel's devices do before the daemon assigns one,
// the datapath, traffic and QoS files, and for a warm start the SDK's
// fast-boot mark.
std::vector<root_file> sample_files(uint32_t start_mode)
{
    std::vector<root_file> files = {
        {"/etc/velorin/ports.conf", front_panel_ports_conf()},
        {"/etc/velorin/ports_width.conf", "# one line per front-panel port: label=lanes per sub-port\n"},
        {"/etc/brx/datapath/datapath.conf", kSampleDatapathConf},
        {"/etc/brx/datapath/qos/qos_infra.conf", kSampleQosInfraConf},
        {"/etc/velorin/datapath/traffic.conf", kSampleTrafficConf},
    };
    kq_sim_device_info_t dev{};
    if (kq_sim_device_info_get(0, &dev) == 0)
        for (uint32_t label = 1; label <= dev.modules; ++label)
            files.push_back({"/sys/class/net/swp" + std::to_string(label) + "/address", "00:00:00:00:00:00\n"});
    if (start_mode == KESTD_MODE_WARM)
        files.push_back({kFastBootParam, "1\n"});
    return files;
}

// Seeds what the board and the start mode need and the operator's root
// lacks; existing files are left as they are.  The daemon's configuration
// file is seeded empty unless --conf gives one (it is copied in after).
bool seed_operator_root(const std::string &root, uint32_t start_mode, bool conf_given)
{
    kestd_sim::seed_dirs(root);
    std::vector<root_file> files = kestd_sim::bring_up_files();
    if (conf_given)
        std::erase_if(files, [](const root_file &f) { return f.path == HAL_BRX_KESTD_CONF; });
    for (root_file &f : sample_files(start_mode))
        files.push_back(std::move(f));
    bool ok = true;
    for (const root_file &f : files)
        ok = ok && seed_file(root, f.path, f.text) >= 0;
    return ok;
}

// A fresh root: the files the tests' switches have, and the sample files.
bool seed_fresh_root(const std::string &root, std::string_view conf_text, uint32_t start_mode)
{
    if (!kestd_sim::seed_root(root, conf_text))
        return false;
    for (const root_file &f : sample_files(start_mode))
        if (!kestd_sim::write_file(root, f.path, f.text))
            return false;
    return true;
}

// The operator's --root: an existing directory other than the machine's own
// root, made absolute.  Empty when refused.
std::string operator_root(const std::string &dir)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(dir, ec);
    if (!ec)
        p = std::filesystem::weakly_canonical(p, ec);
    if (ec || !std::filesystem::is_directory(p, ec)) {
        std::fprintf(stderr, "kestd-sim: --root %s is not a directory\n", dir.c_str());
        return {};
    }
    if (p == p.root_path()) {
        std::fprintf(stderr, "kestd-sim: --root %s is the machine's own root\n", dir.c_str());
        return {};
    }
    return p.string();
}

// The daemon's transceiver query (slot 30) of the first front-panel ports:
// the module type and EEPROM length, or none for an empty cage.
void show_transceivers(const library &lib, hal_brx_backend *handle)
{
    auto module_info = slot_fn<slot::port_module_info_get>(lib, handle);
    if (!module_info)
        return;
    std::printf("transceivers (slot 30):\n");
    for (uint32_t label = 1; label <= kPluggedModules + 1; ++label) {
        const std::string name = "swp" + std::to_string(label);
        uint32_t info[8] = {};  // type at byte 4, EEPROM length at 8
        module_info(handle, 0, name.c_str(), info);
        if (info[2])
            std::printf("  %-8s module type %u, EEPROM %u bytes\n", name.c_str(), info[1], info[2]);
        else
            std::printf("  %-8s no module\n", name.c_str());
    }
    std::fflush(stdout);
}

// The daemon's host port records of the first two ports in service pushed
// through slot 18 (routed, up, MTU 9216; port security on the first:
// restrict, at most 2 MACs) and read back through slot 8, then the
// port-security status (slot 224).
bool run_port_scenario(const library &lib, hal_brx_backend *handle)
{
    auto set = slot_fn<slot::sw_port_set>(lib, handle);
    auto get = slot_fn<slot::sw_port_get>(lib, handle);
    auto status = slot_fn<slot::port_security_dump_port_status>(lib, handle);
    if (!set || !get || !status)
        return false;
    std::printf("switch ports (slots 18 and 8):\n");
    int pushed = 0;
    for (uint32_t port = 0; port < hal_num_ports_max && pushed < 2; ++port) {
        if (!hal_port_mapped(port))
            continue;
        hal_swp_port rec{};
        rec.mtu = 9216;
        rec.admin_up = 1;
        rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD | HAL_SWP_PORT_FLAG_IPV6_FWD;
        rec.ps_enabled = pushed == 0;
        rec.ps_mac_limit = pushed == 0 ? 2 : 512;
        rec.ps_violation_mode = 1;
        rec.ps_violation_timeout = 120;
        set(handle, port, &rec);
        hal_swp_port back{};
        get(handle, port, &back);
        std::printf("  hal port %u: mac %02x:%02x:%02x:%02x:%02x:%02x mtu %u admin %u oper %u\n", port, back.mac[0],
                    back.mac[1], back.mac[2], back.mac[3], back.mac[4], back.mac[5], back.mtu, back.admin_up,
                    back.oper_up);
        ++pushed;
    }
    std::printf("port security (slot 224):\n");
    std::fflush(stdout);
    status(handle, stdout);
    std::fflush(stdout);
    return true;
}

// The ports of br0 in the scenario: the first two mapped ports, which join it
// through slot 122 and then carry its static MACs.
std::vector<uint32_t> br0_ports()
{
    std::vector<uint32_t> ports;
    for (uint32_t port = 0; port < hal_num_ports_max && ports.size() < 2; ++port)
        if (hal_port_mapped(port))
            ports.push_back(port);
    return ports;
}

// The first two front-panel ports join bridge br0 (id 1), forwarding and
// learning, through the membership operation (slot 122).
bool run_bridge_member_scenario(const library &lib, hal_brx_backend *handle)
{
    auto membership = slot_fn<slot::vlan_if_membership_config>(lib, handle);
    if (!membership)
        return false;
    constexpr uint32_t k_learning = 0x10, k_flood = 0x20, k_forwarding = 3, k_bridge = 1;
    std::printf("bridge members (slot 122):\n");
    bool ok = true;
    for (const uint32_t port : br0_ports()) {
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = port;
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(port + 1)};
        uint32_t error = 0;
        const uint8_t rc = membership(handle, &key, k_learning | k_flood, mac, k_bridge, -1, 9216, k_forwarding,
                                      nullptr, nullptr, 0x8100, 0, -1, 0, 0, nullptr, &error);
        std::printf("  hal port %u joins br0: %u\n", port, rc);
        ok = ok && rc == 1;
    }
    std::fflush(stdout);
    if (!ok)
        print_log(KESTD_LOG_ERR);
    return ok;
}

// The third and fourth mapped ports: bond 0's members in the scenario.
std::vector<uint32_t> bond0_ports()
{
    std::vector<uint32_t> ports;
    uint32_t seen = 0;
    for (uint32_t port = 0; port < hal_num_ports_max && ports.size() < 2; ++port)
        if (hal_port_mapped(port) && seen++ >= 2)
            ports.push_back(port);
    return ports;
}

// Bond 0 ("bond0") made through slot 108, its two ports added ready through
// slot 110, and the bond joining br0 through slot 122.
bool run_bond_scenario(const library &lib, hal_brx_backend *handle)
{
    auto create = slot_fn<slot::bond_create>(lib, handle);
    auto add = slot_fn<slot::bond_member_add>(lib, handle);
    auto membership = slot_fn<slot::vlan_if_membership_config>(lib, handle);
    auto port_set = slot_fn<slot::sw_port_set>(lib, handle);
    if (!create || !add || !membership || !port_set)
        return false;
    if (issu_start) {
        // A warm start keeps the LAGs saved before it; this run saved none.
        std::printf("bonds (slots 108, 110 and 122): none during a warm start\n");
        std::fflush(stdout);
        return true;
    }
    constexpr int32_t k_ifindex = 50;
    constexpr uint32_t k_learning = 0x10, k_flood = 0x20, k_forwarding = 3, k_bridge = 1;
    kestd_ifname_set(k_ifindex, "bond0");
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x0b, 0x00};
    uint32_t bond = 0;
    std::printf("bonds (slots 108, 110 and 122):\n");
    bool ok = create(handle, &bond, k_ifindex, 9216, mac, false, 0) == 1;
    std::printf("  bond0 created: bond %u %s\n", bond, ok ? "ok" : "failed");
    for (const uint32_t port : bond0_ports()) {
        // The daemon has the port's own record in place before it enslaves it.
        hal_swp_port rec{};
        rec.mtu = 9216;
        rec.admin_up = 1;
        rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD | HAL_SWP_PORT_FLAG_IPV6_FWD;
        port_set(handle, port, &rec);
        const uint8_t rc = add(handle, bond, nullptr, port, 1, 0, nullptr, nullptr, nullptr);
        std::printf("  hal port %u joins bond0: %u\n", port, rc);
        ok = ok && rc == 1;
    }
    hal_if_key key{};
    key.type = HAL_IF_TYPE_BOND;
    key.id = bond;
    uint32_t error = 0;
    const uint8_t rc = membership(handle, &key, k_learning | k_flood, mac, k_bridge, static_cast<int32_t>(bond), 9216,
                                  k_forwarding, nullptr, nullptr, 0x8100, 0, static_cast<int32_t>(bond), 0, 0,
                                  nullptr, &error);
    std::printf("  bond0 joins br0: %u\n", rc);
    std::fflush(stdout);
    ok = ok && rc == 1;
    if (!ok)
        print_log(KESTD_LOG_ERR);
    return ok;
}

// The port listing (port operations slot 1 behind slot 190): the ports in
// service, then the vports of the interfaces, br0's members and bond0 among
// them.
bool run_port_listing_scenario(hal_brx_backend *handle)
{
    hal_brx_port_ops *ops = hal_brx::backend_table<HAL_BRX_BACKEND_OPS_PORT_SLOT>(*handle->backend_ops);
    if (!ops || !ops->show_all) {
        std::fprintf(stderr, "kestd-sim: the port table has no listing; not calling it\n");
        return false;
    }
    std::printf("port listing (port operations slot 1):\n");
    std::fflush(stdout);
    ops->show_all(handle, stdout);
    std::fflush(stdout);
    return true;
}

// Per-port QoS through the datapath table (slot 189): a DSCP map of the 64
// values (DSCP d to switch priority d / 8) made as a profile (slot 31) and
// programmed on br0's first port and on bond0's first member, which the
// chip keeps on the bond's LAG (slot 37); a scheduler of three DWRR classes
// on the same port (slot 11); the profile freed again (slot 33).
bool run_qos_scenario(hal_brx_backend *handle)
{
    hal_brx_datapath_ops *dp = hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(*handle->backend_ops);
    if (!dp || !dp->priority_profile_create || !dp->packet_2_switch || !dp->scheduler_set ||
        !dp->priority_profile_free) {
        std::fprintf(stderr, "kestd-sim: the datapath table has no QoS operations; not calling them\n");
        return false;
    }
    const std::vector<uint32_t> plain = br0_ports(), members = bond0_ports();
    if (plain.empty())
        return true;
    constexpr uint32_t k_dscp = 2;
    std::vector<int32_t> words(1 + 64 * 4);
    words[0] = 64;
    for (int32_t d = 0; d < 64; ++d) {
        int32_t *e = &words[1 + 4 * d];
        e[0] = d;
        e[1] = 0;
        e[2] = d / 8;
        e[3] = 0;
    }
    void *profile[2] = {nullptr, nullptr};  // the daemon's profile object: the backend's profile in word 2
    dp->priority_profile_create(handle, nullptr, k_dscp, words.data(), profile);
    std::printf("QoS (datapath slots 31, 37, 11 and 33):\n");
    bool ok = true;
    uint32_t rc = dp->packet_2_switch(handle, k_dscp, static_cast<int32_t>(plain[0]), profile);
    std::printf("  DSCP map of 64 values on hal port %u: %u\n", plain[0], rc);
    ok = ok && rc == 0;
    if (!members.empty() && !issu_start) {
        rc = dp->packet_2_switch(handle, k_dscp, static_cast<int32_t>(members[0]), profile);
        std::printf("  DSCP map on hal port %u, a bond0 member (programmed on bond0's LAG): %u\n", members[0], rc);
        ok = ok && rc == 0;
    }
    std::vector<int32_t> sched(4608 / 4 + 16, 0);  // the daemon's record: weights per class at byte 4608
    sched[4608 / 4 + 0] = 50;
    sched[4608 / 4 + 1] = 30;
    sched[4608 / 4 + 2] = 20;
    rc = dp->scheduler_set(handle, static_cast<int32_t>(plain[0]), sched.data());
    std::printf("  scheduler on hal port %u (DWRR 50/30/20 on classes 0 to 2, the others strict): %u\n", plain[0], rc);
    ok = ok && rc == 0;
    // The daemon keeps the scheduler it configured in the port's record.
    if (hal_datapath_port_info *d = rc == 0 ? kestd_datapath_port_info(plain[0]) : nullptr) {
        d->flags |= HAL_DATAPATH_PORT_SCHEDULER;
        for (uint32_t tc = 0; tc < HAL_DATAPATH_TC_COUNT; ++tc)
            d->tc[tc].weight = static_cast<uint32_t>(sched[4608 / 4 + tc]);
    }
    dp->priority_profile_free(handle, profile);
    std::fflush(stdout);
    if (!ok)
        print_log(KESTD_LOG_ERR);
    return ok;
}

// Packet buffers (datapath slots 50, 12, 20 and 22): the first port's PFC
// headroom from its speed, MTU and a 3 m cable, the pools sized and created
// from qos_infra.conf, then br0's ports' priority-group maps and buffer
// lists (the multicast switch-priority region first), read back.
bool run_buffer_scenario(hal_brx_backend *handle)
{
    hal_brx_datapath_ops *dp = hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(*handle->backend_ops);
    if (!dp || !dp->packet_buffer_init || !dp->packet_buffer_set || !dp->dynamic_fc_attr_calculate ||
        !dp->priority_group_map_set) {
        std::fprintf(stderr, "kestd-sim: the datapath table has no buffer operations; not calling them\n");
        return false;
    }
    const std::vector<uint32_t> ports = br0_ports();
    if (ports.empty())
        return true;
    std::printf("packet buffers (datapath slots 50, 12, 20 and 22):\n");
    bool ok = true;
    hal_datapath_port_fc *fc = hal_datapath_port_fc_get(ports[0]);
    fc->tx_enable = 1;
    fc->cable_len = 3;
    uint32_t rc = dp->dynamic_fc_attr_calculate(handle, static_cast<int32_t>(ports[0]), fc);
    std::printf("  PFC headroom of hal port %u: %u (xon %d, xoff %d, reserved %d bytes)\n", ports[0], rc, fc->xon_th,
                fc->xoff_th, fc->res_bytes);
    ok = ok && rc == 0;
    fc->tx_enable = 0;  // no lossless pool in the sample file: the port stays lossy
    rc = dp->packet_buffer_init(handle, hal_datapath_port_config.records_get(&hal_datapath_port_config));
    std::printf("  packet buffer init: %u\n", rc);
    ok = ok && rc == 0;
    for (uint32_t port : ports) {
        const int32_t p = static_cast<int32_t>(port);
        rc = dp->priority_group_map_set(handle, p, hal_datapath_port_fc_get(port));
        const uint32_t rc2 = dp->packet_buffer_set(handle, p, hal_datapath_port_fc_get(port));
        std::printf("  hal port %u: priority-group map %u, buffer lists %u\n", port, rc, rc2);
        ok = ok && rc == 0 && rc2 == 0;
    }
    std::printf("  reserved buffer lists on %u logical ports, %u entries in the multicast switch-priority region\n",
                kq_sim_object_count("cos_port_reserved_buffers"),
                kq_sim_object_record<uint32_t>("cos_port_reserved_buffers", KQ_COS_MC_SP_PORT));
    std::fflush(stdout);
    if (!ok)
        print_log(KESTD_LOG_ERR);
    return ok;
}

// Two static MACs of br0 through slot 61, one on each of its ports (bridge
// VLAN 0: br0's own).  A port that did not join br0 has no interface record
// in it, so its MAC is not placed and not counted.
bool run_mac_scenario(const library &lib, hal_brx_backend *handle)
{
    auto add = slot_fn<slot::add_brmac_batch>(lib, handle);
    if (!add)
        return false;
    hal_brmac macs[2] = {};
    hal_brmac *items[2] = {};
    uint32_t n = 0;
    for (const uint32_t port : br0_ports()) {
        hal_brmac &m = macs[n];
        const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x01, static_cast<uint8_t>(n + 1)};
        std::memcpy(m.mac, mac, sizeof(mac));
        m.bridge_id = 1;
        m.key.type = HAL_IF_TYPE_PORT;
        m.key.id = port;
        m.type = HAL_BRMAC_TYPE_STATIC;
        items[n++] = &m;
    }
    const uint32_t done = add(handle, hal_brx_brmac_list{n, n, items});
    std::printf("static MACs of br0 (slot 61): %u of %u programmed\n", done, n);
    std::fflush(stdout);
    return true;
}

// The RIF dump (slot 103) without the rows of the routed front-panel ports'
// vports, which are counted instead: one per port in service.
void show_rifs_but_routed_ports(const library &lib, hal_brx_backend *handle)
{
    auto rif_dump = slot_fn<slot::l3_intf_dump_all>(lib, handle);
    char *text = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&text, &size);
    if (!rif_dump || !mem)
        return;
    rif_dump(handle, mem);
    std::fclose(mem);
    std::istringstream in(text ? text : "");
    std::free(text);
    std::printf("router interfaces (slot 103):\n");
    uint32_t routed_ports = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" vport 0x") != std::string::npos)
            ++routed_ports;
        else
            std::printf("  %s\n", line.c_str());
    }
    std::printf("  (and %u RIFs of routed ports)\n", routed_ports);
    std::fflush(stdout);
}

// br0 becomes routed: its SVI (slot 69, the main table, IPv4 and IPv6
// forwarding) gets a router interface with br0's router MAC.
bool run_svi_scenario(const library &lib, hal_brx_backend *handle)
{
    auto svi_add = slot_fn<slot::svi_add_update>(lib, handle);
    if (!svi_add)
        return false;
    constexpr uint32_t k_forwarding = 3, k_ipv4_ipv6 = 0x6000, k_bridge = 1;
    hal_if_key key{};
    key.type = HAL_IF_TYPE_SVI;
    key.id = k_bridge;
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x01};
    const uint8_t rc = svi_add(handle, &key, k_bridge, k_forwarding, 0, 9216, mac, k_ipv4_ipv6, 0);
    std::printf("SVI of br0 (slot 69): %u\n", rc);
    show_rifs_but_routed_ports(lib, handle);
    if (rc != 1)
        print_log(KESTD_LOG_ERR);
    return rc == 1;
}

// One route of the scenario, as the daemon would keep it, and its line: the
// slot's answer and what the route cache says was programmed.
struct scenario_route {
    hal_route route{};
    std::vector<hal_next_hop> paths;
};

void print_route(const scenario_route &r, uint8_t rc)
{
    char dst[128];
    hal_route_to_str(&r.route, dst);
    std::string via;
    for (const hal_next_hop &nh : r.paths) {
        char gw[INET_ADDRSTRLEN] = "";
        if (inet_ntop(AF_INET, nh.gw, gw, sizeof gw) && std::strcmp(gw, "0.0.0.0") != 0)
            via += std::string(via.empty() ? " via " : ", ") + gw;
    }
    const auto *e = static_cast<const hal_brx_route_cache_entry *>(r.route.backend_data);
    std::string programmed = "not cached";
    if (e && e->type == KQ_UC_ROUTE_TYPE_LOCAL)
        programmed = "local, RIF " + std::to_string(e->param);
    else if (e && e->type == KQ_UC_ROUTE_TYPE_NEXT_HOP && e->param)
        programmed = "ECMP " + std::to_string(e->param) + " of " + std::to_string(e->nh_count) + " next hops";
    else if (e)
        programmed = "type " + std::to_string(e->type) + ", action " + std::to_string(e->action);
    std::printf("  %s%s%s: %u, %s\n", dst, (r.route.flags & HAL_ROUTE_FLAG_CONNECTED) ? " connected on br0" : "",
                via.c_str(), rc, programmed.c_str());
}

// Routes through br0's SVI (slot 47, the main table): its connected subnet
// 10.0.1.0/24, and 198.51.100.0/24 over two gateways of it, which share one
// ECMP container.  The daemon keeps its routes as long as it runs.
bool run_route_scenario(const library &lib, hal_brx_backend *handle)
{
    auto add = slot_fn<slot::route_add>(lib, handle);
    if (!add)
        return false;
    static scenario_route routes[2];
    hal_if_key svi{};
    svi.type = HAL_IF_TYPE_SVI;
    svi.id = 1;
    auto make = [&](scenario_route &r, const char *dst, uint8_t len, uint32_t flags,
                    std::initializer_list<const char *> gws) {
        r.route = hal_route{};
        r.route.dst.family = HAL_AF_INET;
        inet_pton(AF_INET, dst, r.route.dst.addr);
        r.route.dst.prefixlen = len;
        r.route.flags = flags;
        r.paths.clear();
        for (const char *gw : gws) {
            hal_next_hop nh{};
            nh.ifkey = svi;
            nh.family = HAL_AF_INET;
            if (gw)
                inet_pton(AF_INET, gw, nh.gw);
            r.paths.push_back(nh);
        }
        r.route.num_next_hops = static_cast<uint32_t>(r.paths.size());
        r.route.next_hops = r.paths.data();
    };
    make(routes[0], "10.0.1.0", 24, HAL_ROUTE_FLAG_CONNECTED, {nullptr});
    make(routes[1], "198.51.100.0", 24, 0, {"10.0.1.2", "10.0.1.3"});
    std::printf("routes (slot 47):\n");
    bool ok = true;
    for (scenario_route &r : routes) {
        const uint8_t rc = add(handle, &r.route);
        print_route(r, rc);
        ok = ok && rc == 1;
    }
    std::fflush(stdout);
    if (!ok)
        print_log(KESTD_LOG_ERR);
    return ok;
}

// Statistics: the SVI's router counter and the ECMP route's next-hop
// counters were bound as they were made; route statistics are switched on
// through their node, the periodic poll walks the interface list (slot 81)
// and the counter binding tables show their counts.
bool run_stats_scenario(const library &lib, hal_brx_backend *handle)
{
    auto poll = slot_fn<slot::stat_poll>(lib, handle);
    if (!poll)
        return false;
    const int rc = kestd_zof_write("/ctrl/hal/brx/stats/route/enable", "1", nullptr);
    std::printf("route statistics (/ctrl/hal/brx/stats/route/enable = 1): %s\n", rc == 0 ? "on" : "refused");
    poll(handle);
    for (const char *table : {"Backend_Bridge_Counter_Table", "Backend_VPort_Counter_Table",
                              "Backend_Router_Interface_Counter_Table", "Backend_Route_Counter_Table"}) {
        const std::string text = kestd::zof_read((std::string("/run/hal/tables/") + table).c_str());
        const size_t last = text.rfind('\n', text.size() > 1 ? text.size() - 2 : 0);
        std::printf("  %s", text.substr(last == std::string::npos ? 0 : last + 1).c_str());
    }
    std::fflush(stdout);
    if (rc != 0)
        print_log(KESTD_LOG_ERR);
    return rc == 0;
}

// Port statistics switched on, the first port's CLI counters read from its
// node and cleared through its clear node, then the resource-usage tables'
// first lines with rm statistics on.
bool run_statsviews_scenario()
{
    if (kestd::zof_write("/ctrl/hal/brx/stats/port/enable", "1") != 0 ||
        kestd::zof_write("/ctrl/hal/brx/stats/rm/enable", "1") != 0) {
        std::fprintf(stderr, "kestd-sim: the statistics switches refused a write\n");
        print_log(KESTD_LOG_ERR);
        return false;
    }
    const std::string discards = kestd::zof_read("/run/stats/port/discard-reasons");
    std::printf("statistics: %s", discards.substr(0, discards.find('\n') + 1).c_str());
    for (const char *port : {"swp1", "swp1s0"}) {
        const std::string node = std::string("/run/stats/port/") + port + "/cli";
        if (!zof_exists(node.c_str()))
            continue;
        const std::string cli = kestd::zof_read(node.c_str());
        size_t end = 0;
        for (int line = 0; line < 4 && end != std::string::npos; ++line)
            end = cli.find('\n', end + (line ? 1 : 0));
        std::printf("statistics: %s:\n%s\n", node.c_str(), cli.substr(0, end).c_str());
        const std::string clear = std::string("/ctrl/hal/brx/stats/port/") + port + "/clear";
        std::string reply;
        kestd::zof_write(clear.c_str(), "1", &reply);
        std::printf("statistics: %s: %s", clear.c_str(), reply.c_str());
        break;
    }
    const std::string rm = kestd::zof_read("/run/stats/rm/all");
    size_t end = 0;
    for (int line = 0; line < 5 && end != std::string::npos; ++line)
        end = rm.find('\n', end + (line ? 1 : 0));
    std::printf("statistics: /run/stats/rm/all:\n%s\n", rm.substr(0, end).c_str());
    std::fflush(stdout);
    return true;
}

// A layer-3 next-hop group of two gateways of br0's SVI (slot 282), the
// route 203.0.113.0/24 over it (slot 47), then the group's update to
// another gateway (slot 283): the group is its container's only user, so
// the container is rewritten in place and the route keeps it.
bool run_nhg_scenario(const library &lib, hal_brx_backend *handle)
{
    auto nhg_add = slot_fn<slot::l3_nhg_add>(lib, handle);
    auto nhg_update = slot_fn<slot::l3_nhg_update>(lib, handle);
    auto add = slot_fn<slot::route_add>(lib, handle);
    if (!nhg_add || !nhg_update || !add)
        return false;
    auto members = [](std::initializer_list<const char *> gws) {
        std::vector<hal_next_hop> out;
        for (const char *gw : gws) {
            hal_next_hop nh{};
            nh.ifkey.type = HAL_IF_TYPE_SVI;
            nh.ifkey.id = 1;
            nh.family = HAL_AF_INET;
            nh.weight = 1;
            inet_pton(AF_INET, gw, nh.gw);
            out.push_back(nh);
        }
        return out;
    };
    auto first = members({"10.0.1.4", "10.0.1.5"});
    kestd_l3_nhg_add(1, first.data(), static_cast<uint32_t>(first.size()));
    hal_l3_nhg *g = hal_l3_nhg_table_find(1);
    const uint8_t added = nhg_add(handle, g);
    static scenario_route r;
    r.route = hal_route{};
    r.route.dst.family = HAL_AF_INET;
    inet_pton(AF_INET, "203.0.113.0", r.route.dst.addr);
    r.route.dst.prefixlen = 24;
    r.route.nhg = 1;
    r.route.nhg_id = 1;
    hash_table_add(hal_routes, &r.route, HAL_ROUTE_KEY_LEN, &r.route);
    std::printf("next-hop group 1 via 10.0.1.4, 10.0.1.5 (slot 282): %u\n", added);
    std::printf("route over group 1 (slot 47):\n");
    const uint8_t routed = add(handle, &r.route);
    print_route(r, routed);
    auto second = members({"10.0.1.4", "10.0.1.6"});
    kestd_l3_nhg_add(1, second.data(), static_cast<uint32_t>(second.size()));
    const uint8_t updated = nhg_update(handle, g);
    std::printf("next-hop group 1 via 10.0.1.4, 10.0.1.6 (slot 283): %u\n", updated);
    print_route(r, routed);
    std::fflush(stdout);
    const bool ok = added == 1 && routed == 1 && updated == 1;
    if (!ok)
        print_log(KESTD_LOG_ERR);
    return ok;
}

// EVPN multihoming on bond0: a backup group of two remote VTEPs (slot 266),
// bond0 marked an Ethernet-segment bond with that backup while it stops
// forwarding (slot 122, state 4: its MACs are redirected to the group) and
// forwarding again (state 3: back on bond0), as slot 119 reads it.  A
// corvane_a1 sends the MACs straight to the group's one remote VTEP and
// refuses a group of more, so there the group has one.
bool run_evpn_mh_scenario(const library &lib, hal_brx_backend *handle)
{
    auto group_add = slot_fn<slot::l2_nhg_add>(lib, handle);
    auto membership = slot_fn<slot::vlan_if_membership_config>(lib, handle);
    auto active = slot_fn<slot::bond_backup_nexthop_is_active>(lib, handle);
    if (!group_add || !membership || !active)
        return false;
    if (issu_start) {
        std::printf("EVPN multihoming (slots 266, 122, 119): none during a warm start\n");
        std::fflush(stdout);
        return true;
    }
    constexpr uint32_t k_group = 0x50, k_es_bond = 0x80000, k_learning = 0x10, k_flood = 0x20, k_bridge = 1;
    kq_sim_board_info_t board{};
    kq_sim_board_info_get(&board);
    const bool one_vtep = board.chip && std::strcmp(board.chip, "corvane_a1") == 0;
    kestd_l2_nexthop_add(1, 0xc0000201u, 7);
    kestd_l2_nexthop_add(2, 0xc0000202u, 7);
    const uint32_t members[] = {1, 2};
    kestd_l2_nhg_add(k_group, members, one_vtep ? 1 : 2);
    std::printf("EVPN multihoming (slots 266, 122, 119):\n");
    const uint8_t added = group_add(handle, hal_l2_nhg_find(k_group));
    std::printf("  backup group 0x%x via %s: %u\n", k_group, one_vtep ? "192.0.2.1" : "192.0.2.1, 192.0.2.2", added);
    hal_if_key key{};
    key.type = HAL_IF_TYPE_BOND;
    key.id = 0;
    const uint8_t bond_mac[6] = {0x02, 0, 0, 0, 0x0b, 0x00};
    bool ok = added == 1;
    for (const uint32_t state : {4u, 3u}) {
        uint32_t error = 0;
        const uint8_t rc = membership(handle, &key, k_learning | k_flood | k_es_bond, bond_mac, k_bridge, 0, 9216,
                                      state, nullptr, nullptr, 0x8100, k_bridge, 0, 0, k_group, nullptr, &error);
        std::printf("  bond0 forwarding state %u with backup 0x%x: %u, redirected to the backup group: %u\n", state,
                    k_group, rc, active(handle, &key));
        ok = ok && rc == 1;
    }
    std::fflush(stdout);
    if (!ok)
        print_log(KESTD_LOG_ERR);
    return ok;
}

// One (S,G) multicast route from the CPU (flag 0x4) out of br0's SVI (slot
// 192), shown by the route dump (slot 198).
bool run_mroute_scenario(const library &lib, hal_brx_backend *handle)
{
    auto add = slot_fn<slot::l3mc_group_add>(lib, handle);
    auto show = slot_fn<slot::l3mc_dump>(lib, handle);
    if (!add || !show)
        return false;
    hal_if_key svi{};
    svi.type = HAL_IF_TYPE_SVI;
    svi.id = 1;
    hal_mroute *m = kestd_mroute_add("10.0.0.1", "232.1.1.1", 0, &HAL_CPU_IF_KEY);
    if (!m)
        return false;
    m->flags |= HAL_MROUTE_FLAG_CPU_IIF;
    kestd_mroute_oif_add(m, &svi, 0);
    const bool ok = add(handle, m);
    char text[128];
    std::printf("mroute %s out of br0 (slot 192): %d\n", hal_mroute_to_str(m, text), ok ? 1 : 0);
    std::fflush(stdout);
    show(handle, stdout, m);
    std::fflush(stdout);
    if (!ok)
        print_log(KESTD_LOG_ERR);
    return ok;
}

// A SPAN session (slot 228): the first port's ingress traffic copied to the
// second port, both named by the daemon ("swp1", "swp2"), then the sessions'
// dump (slot 230).
bool run_mirror_scenario(const library &lib, hal_brx_backend *handle)
{
    auto add = slot_fn<slot::port_mirror_add>(lib, handle);
    auto dump = slot_fn<slot::port_mirror_dump_sess>(lib, handle);
    const std::vector<uint32_t> ports = br0_ports();
    if (!add || !dump)
        return false;
    if (ports.size() < 2) {
        std::printf("mirror sessions (slots 228 and 230): none without two ports in service\n");
        std::fflush(stdout);
        return true;
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        const std::string name = "swp" + std::to_string(i + 1);
        hal_if_key key{};
        key.type = HAL_IF_TYPE_PORT;
        key.id = ports[i];
        kestd_ifindex_add(name.c_str(), KESTD_PORT_IFINDEX_BASE + static_cast<int>(ports[i]), &key);
        kestd_sw_port_add(name.c_str());
    }
    hal_if_key analyzer{};
    analyzer.type = HAL_IF_TYPE_PORT;
    analyzer.id = ports[1];
    constexpr uint32_t k_span = 1, k_ingress = 1, k_session = 0;
    const uint32_t rc = add(handle, k_span, "swp1", &analyzer, nullptr, nullptr, k_ingress, k_session, 0, 0);
    std::printf("mirror sessions (slots 228 and 230): swp1 ingress to swp2: %u", rc);
    std::fflush(stdout);
    dump(handle, stdout);
    std::printf("\n");
    std::fflush(stdout);
    if (rc != 0)
        print_log(KESTD_LOG_ERR);
    return rc == 0;
}

// The daemon's ACL container of the scenario (kept, as the daemon keeps its
// installed container): a drop rule on br0's first port in and one on its
// second port out, both in the iptables filter chain at forward.
struct scenario_acl {
    hal_acl_table tables[HAL_ACL_TABLES_PER_CONTAINER] = {};
    hal_acl_rule rules[2] = {};
    hal_if_key keys[2] = {};
    hal_if_key *key_ptrs[2] = {};
    void *rule_ptrs[2] = {};
};

// The scenario's ACL container, kept as the daemon keeps its installed one.
scenario_acl sample_acl;

// A printer's text (slots 142 and 144) as lines.
template <class Fn>
std::vector<std::string> printed_lines(Fn fn)
{
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    if (!out)
        return {};
    fn(out);
    std::fclose(out);
    std::vector<std::string> lines;
    std::istringstream in(std::string(text, len));
    std::free(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Classify (slot 135) and install (slot 136) of the container; the plan
// (slot 144) shows the chains that reached the chip, the chip's groups hold
// the ACLs; traffic through the rules' counters is read back by the
// statistics pull (slot 146).
bool run_acl_scenario(const library &lib, hal_brx_backend *handle)
{
    auto classify = slot_fn<slot::acl_classify>(lib, handle);
    auto install = slot_fn<slot::acl_install>(lib, handle);
    auto rule_show = slot_fn<slot::acl_rule_show>(lib, handle);
    auto table_show = slot_fn<slot::acl_table_show>(lib, handle);
    auto pull = slot_fn<slot::acl_pull_stats>(lib, handle);
    const std::vector<uint32_t> ports = br0_ports();
    if (!classify || !install || !rule_show || !table_show || !pull)
        return false;
    if (ports.size() < 2) {
        std::printf("acl container \"acl\": fewer than two ports to filter on, not installed\n");
        return true;
    }
    scenario_acl &acl = sample_acl;
    std::snprintf(acl.tables[0].name, sizeof acl.tables[0].name, "acl");
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        acl.tables[t].table_id = t;
    for (int i = 0; i < 2; ++i) {
        hal_acl_rule &r = acl.rules[i];
        r.family = HAL_ACL_FAMILY_IP;
        r.chain_index = HAL_ACL_CHAIN_FORWARD;
        r.action_flags = HAL_ACL_ACTION_DROP;
        acl.keys[i].type = HAL_IF_TYPE_PORT;
        acl.keys[i].id = ports[static_cast<size_t>(i)];
        acl.key_ptrs[i] = &acl.keys[i];
        hal_acl_if_list &l = i == 0 ? r.in_ifs : r.out_ifs;
        l.count = 1;
        l.keys = &acl.key_ptrs[i];
        r.match_flags = i == 0 ? HAL_ACL_MATCH_IN_IF : HAL_ACL_MATCH_OUT_IF;
        acl.rule_ptrs[i] = &r;
        classify(handle, &acl.tables[0], &r);
    }
    acl.tables[0].rules = hal_acl_vec{2, 2, acl.rule_ptrs};
    const uint8_t rc = install(handle, acl.tables, nullptr);
    std::printf("acl container \"acl\": drop in on hal port %u, drop out on hal port %u (slots 135, 136): %u\n",
                ports[0], ports[1], rc);
    if (rc != 1) {
        std::fflush(stdout);
        print_log(KESTD_LOG_ERR);
        return false;
    }
    // The plan without the empty chains.
    for (const std::string &line : printed_lines([&](FILE *out) { table_show(handle, acl.tables, out); }))
        if (line.find(": size 0 ") == std::string::npos && !line.empty())
            std::printf("%s\n", line.c_str());
    for (int i = 0; i < 2; ++i) {
        std::printf("rule %d (slot 142):\n", i + 1);
        int counter = 0;
        for (const std::string &line : printed_lines([&](FILE *out) { rule_show(handle, &acl.rules[i], out, 0); })) {
            std::printf("%s\n", line.c_str());
            std::sscanf(line.c_str(), " counter ID: %d", &counter);
        }
        // Traffic the rule drops, as the chip counts it.
        if (counter > 0)
            kq_sim_flow_counter_hit(static_cast<kq_flow_counter_id_t>(counter), 10u * (i + 1), 640u * (i + 1));
    }
    pull(handle, acl.tables);
    for (int i = 0; i < 2; ++i)
        std::printf("rule %d statistics (slot 146): %llu packets, %llu bytes\n", i + 1,
                    static_cast<unsigned long long>(acl.rules[i].packets),
                    static_cast<unsigned long long>(acl.rules[i].bytes));
    std::fflush(stdout);
    return true;
}

// Dynamic NAT switched on by the daemon: slot 239 builds the SNAT and DNAT
// ACLs, one connection's rule goes in (slot 245), and an ageing pass
// (slot 248) finds it quiet.
bool run_nat_scenario(const library &lib, hal_brx_backend *handle)
{
    if (!lib.module_get(HAL_BRX_MODULE_NAT))
        return true;  // a chip without NAT
    auto init = slot_fn<slot::nat_hw_init>(lib, handle);
    auto add = slot_fn<slot::nat_rule_hw_add>(lib, handle);
    auto age = slot_fn<slot::nat_rule_hw_age_status_set>(lib, handle);
    if (!init || !add || !age)
        return false;
    kestd_dynamic_nat_set(1);
    if (init(handle) != 1) {
        std::fflush(stdout);
        print_log(KESTD_LOG_ERR);
        return false;
    }
    static hal_nat_rule r{};
    const uint32_t inside = htonl(0x0a000001u), outside = htonl(0xc6336401u), public_ip = htonl(0xcb007101u);
    r.first = {HAL_NAT_TUPLE_SIP | HAL_NAT_TUPLE_DIP | HAL_NAT_TUPLE_SPORT | HAL_NAT_TUPLE_DPORT, {}, {}, 2, 6, 40000, 443};
    std::memcpy(r.first.src_addr, &inside, 4);
    std::memcpy(r.first.dst_addr, &outside, 4);
    r.second = {HAL_NAT_TUPLE_SIP | HAL_NAT_TUPLE_DIP | HAL_NAT_TUPLE_SPORT | HAL_NAT_TUPLE_DPORT, {}, {}, 2, 6, 443, 50000};
    std::memcpy(r.second.src_addr, &outside, 4);
    std::memcpy(r.second.dst_addr, &public_ip, 4);
    r.position = 1;
    r.nat_data.nat_rule_sw_id = 1;
    r.snat = {HAL_NAT_XLATE_SIP | HAL_NAT_XLATE_SPORT, 2, {}, 50000};
    std::memcpy(r.snat.addr, &public_ip, 4);
    r.dnat = {HAL_NAT_XLATE_DIP | HAL_NAT_XLATE_DPORT, 2, {}, 40000};
    std::memcpy(r.dnat.addr, &inside, 4);
    const uint8_t rc = add(handle, &r);
    std::printf("dynamic nat rule 1: 10.0.0.1:40000 -> 198.51.100.1:443 as 203.0.113.1:50000 (slot 245): %u\n", rc);
    if (rc != 1) {
        std::fflush(stdout);
        print_log(KESTD_LOG_ERR);
        return false;
    }
    std::printf("nat rules in use: %s", kestd::zof_read("/run/nat_info/dynamic/snat_count").c_str());
    age(handle, &r);
    std::printf("ageing pass, no packet (slot 248): rule state %u\n", r.nat_data.nat_rule_state);
    std::fflush(stdout);
    return true;
}

// The internal ACLs as the daemon sees them: the applications the chip
// registered, the registered applications' table and the QinQ internal-ACL
// count of slot 95 (the bond, interface and port code make their ACLs as
// their members arrive).
bool run_iacl_scenario(const library &lib, hal_brx_backend *handle)
{
    auto count = slot_fn<slot::dump_iacl_resource_count>(lib, handle);
    if (!count)
        return false;
    // What the chip's ACL hook registered at start, and the non-DF mark it
    // reserved.
    auto acl_data = reinterpret_cast<hal_brx_acl_module_data *(*)(hal_brx_backend *)>(
        dlsym(lib.dl, "hal_brx_acl_module_data_get"));
    if (lib.module_get(HAL_BRX_MODULE_ACL) && acl_data) {
        const hal_brx_acl_module_data *d = acl_data(handle);
        std::vector<std::string> names;
        if (d && d->iacl.table)
            hash_table_foreach(
                d->iacl.table,
                [](void *value, void *arg) {
                    static_cast<std::vector<std::string> *>(arg)->emplace_back(
                        static_cast<hal_brx_flx_iacl_entry *>(value)->config.name);
                    return HASH_TABLE_WALK_CONTINUE;
                },
                &names);
        std::sort(names.begin(), names.end());
        std::string list;
        for (const std::string &n : names)
            list += (list.empty() ? "" : ", ") + n;
        std::printf("internal ACL applications of the chip (%zu): %s; non-DF mark 0x%x|0x%x\n", names.size(),
                    names.empty() ? "none" : list.c_str(), d ? d->iacl.non_df_marker.non_df_mark : 0,
                    d ? d->iacl.non_df_marker.non_df_mark_mask : 0);
    }
    if (zof_exists("/run/hal/tables/Backend_IACL_Table")) {
        const std::string text = kestd::zof_read("/run/hal/tables/Backend_IACL_Table");
        const size_t end = text.find_last_not_of('\n');
        const size_t start = end == std::string::npos ? 0 : text.find_last_of('\n', end);
        std::printf("internal ACLs: %s\n",
                    text.substr(start == std::string::npos ? 0 : start + 1, end == std::string::npos ? 0 : end - start)
                        .c_str());
    }
    for (const std::string &line : printed_lines([&](FILE *out) { count(handle, out); }))
        if (line.find_first_not_of(' ') != std::string::npos)
            std::printf("internal ACLs (slot 95): %s\n", line.substr(line.find_first_not_of(' ')).c_str());
    std::fflush(stdout);
    return true;
}

// CPU policing, once the host interface starts the trap-group policers: the
// BGP group given a rate of its own, as an operator's policers.conf would,
// beside the catch-all every other group shares.
bool run_copp_scenario()
{
    if (!zof_exists("/config/copp/bgp/rate"))
        return true;
    if (kestd::zof_write("/config/copp/bgp/rate", "2000") != 0) {
        std::fprintf(stderr, "kestd-sim: the BGP trap group refused its rate\n");
        print_log(KESTD_LOG_ERR);
        return false;
    }
    std::printf("CPU policers: catch_all rate %s", kestd::zof_read("/config/copp/catch_all/rate").c_str());
    std::printf("CPU policers: bgp rate %s", kestd::zof_read("/config/copp/bgp/rate").c_str());
    std::fflush(stdout);
    return true;
}

// Reflexive ACLs: the daemon switches them on and initialises them (slot
// 250), reloads its ACLs as mangle rules at pre- and post-routing on br0's
// SVI (whose router-interface regions reserve the reflexive slots), then tracks
// one TCP flow through br0 (slot 256), sees it go quiet and come back
// (slot 259), and sets the CPU policer of its trapped packets.
// The container the reflexive ACLs' scenario installs in place of the first.
scenario_acl reflexive_acl;

bool run_rflx_scenario(const library &lib, hal_brx_backend *handle)
{
    auto init = slot_fn<slot::rflx_hw_init>(lib, handle);
    auto classify = slot_fn<slot::acl_classify>(lib, handle);
    auto install = slot_fn<slot::acl_install>(lib, handle);
    auto cleanup = slot_fn<slot::acl_cleanup>(lib, handle);
    auto add = slot_fn<slot::rflx_rule_hw_add>(lib, handle);
    auto age = slot_fn<slot::rflx_rule_hw_age_status_set>(lib, handle);
    if (!init || !classify || !install || !cleanup || !add || !age)
        return false;
    kestd_reflexive_acls_set(1);
    const uint8_t up = init(handle, nullptr);
    std::printf("reflexive ACLs (slot 250): %u, rules max %s", up,
                kestd::zof_read("/run/rflx_info/reflexive/irflx_max").c_str());
    if (up != 1) {
        print_log(KESTD_LOG_ERR);
        return false;
    }
    scenario_acl &mangle = reflexive_acl;
    std::snprintf(mangle.tables[0].name, sizeof mangle.tables[0].name, "acl");
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        mangle.tables[t].table_id = t;
    // Pre-routing in on the SVI (router-interface ingress) and post-routing
    // out of it (router-interface egress): both regions host reflexive slots.
    mangle.keys[0].type = HAL_IF_TYPE_SVI;
    mangle.keys[0].id = 1;
    for (int i = 0; i < 2; ++i) {
        hal_acl_rule &r = mangle.rules[i];
        r.family = HAL_ACL_FAMILY_IP;
        r.chain_index = i == 0 ? HAL_ACL_CHAIN_PREROUTING : HAL_ACL_CHAIN_POSTROUTING;
        r.action_flags = HAL_ACL_ACTION_ACCEPT;
        mangle.key_ptrs[i] = &mangle.keys[0];
        hal_acl_if_list &l = i == 0 ? r.in_ifs : r.out_ifs;
        l.count = 1;
        l.keys = &mangle.key_ptrs[i];
        r.match_flags = i == 0 ? HAL_ACL_MATCH_IN_IF : HAL_ACL_MATCH_OUT_IF;
        mangle.rule_ptrs[i] = &r;
        classify(handle, &mangle.tables[1], &r);
    }
    mangle.tables[1].rules = hal_acl_vec{2, 2, mangle.rule_ptrs};
    hal_acl_table *old = sample_acl.tables[0].rules.n ? sample_acl.tables : nullptr;
    const uint8_t installed = install(handle, mangle.tables, old);
    if (installed == 1 && old)
        cleanup(handle, old);
    std::printf("acl container \"acl\" reloaded: mangle pre- and post-routing rules on br0's SVI (slots 135, 136): %u\n",
                installed);
    if (installed != 1) {
        print_log(KESTD_LOG_ERR);
        return false;
    }
    static hal_rflx_rule flow{};
    flow.sw_id = 1;
    flow.priority = 10;
    flow.direction = HAL_RFLX_DIR_BOTH;
    auto side = [](hal_rflx_match &m, const char *src, const char *dst, uint16_t sport, uint16_t dport) {
        m.flags = HAL_RFLX_MATCH_SIP | HAL_RFLX_MATCH_DIP | HAL_RFLX_MATCH_SPORT | HAL_RFLX_MATCH_DPORT;
        inet_pton(AF_INET, src, m.sip);
        inet_pton(AF_INET, dst, m.dip);
        m.family = 2;
        m.proto = 6;
        m.sport = sport;
        m.dport = dport;
    };
    side(flow.match_a, "192.0.2.10", "198.51.100.20", 40000, 443);
    side(flow.match_b, "198.51.100.20", "192.0.2.10", 443, 40000);
    flow.match_b.flags |= HAL_RFLX_MATCH_IIF;
    flow.match_b.ifkey = mangle.keys[0];
    const uint8_t added = add(handle, &flow);
    std::printf("reflexive flow 1 192.0.2.10:40000 -> 198.51.100.20:443 tcp (slot 256): %u, installed %u, in use %s",
                added, flow.installed, kestd::zof_read("/run/rflx_info/reflexive/irflx_count").c_str());
    if (added != 1) {
        print_log(KESTD_LOG_ERR);
        return false;
    }
    const size_t before = kestd_rflx_state_count();
    age(handle, &flow);
    // Return traffic of the flow, as the chip counts it on the ingress side
    // of its slot.
    using region_get_fn = hal_brx_flx_rflx_rule_region *(*)(hal_brx_backend *, uint8_t);
    if (auto get = reinterpret_cast<region_get_fn>(dlsym(lib.dl, "hal_brx_flx_irflx_region_get")))
        if (hal_brx_flx_rflx_rule_region *view = get(handle, 0); view && view->counter_ids)
            kq_sim_flow_counter_hit(view->counter_ids[0], 5, 0);
    age(handle, &flow);
    for (size_t i = before; i < kestd_rflx_state_count(); ++i) {
        uint32_t state = 0;
        kestd_rflx_state_get(i, &state, nullptr);
        std::printf("reflexive flow 1 age check (slot 259): %s\n",
                    state == HAL_RFLX_STATE_AGED ? "aged" : state == HAL_RFLX_STATE_ACTIVE ? "active" : "unknown");
    }
    if (kestd::zof_write("/config/rflx/trapgroup_pol_rate", "300") != 0) {
        print_log(KESTD_LOG_ERR);
        return false;
    }
    std::printf("reflexive trap group policer rate: %s", kestd::zof_read("/config/rflx/trapgroup_pol_rate").c_str());
    std::fflush(stdout);
    return true;
}

// Mirror rules of the daemon's ACL container become SPAN sessions: the
// container is reloaded (slots 135, 136) with a rule mirroring 203.0.113.0/24
// to br0's second port, which gets a running session with that port as its
// analyzer, and an ERSPAN rule to collector 192.0.2.50, which waits for a
// route; once the collector is routed through that port with a known MAC,
// the route event (slot 147) edits the ERSPAN session and starts it.  The
// daemon reloads in non-atomic mode here: an atomic reload may hold only half
// of the chip's session pool, which is two sessions on the first-generation
// chips.
bool run_acl_span_scenario(const library &lib, hal_brx_backend *handle)
{
    auto classify = slot_fn<slot::acl_classify>(lib, handle);
    auto install = slot_fn<slot::acl_install>(lib, handle);
    auto cleanup = slot_fn<slot::acl_cleanup>(lib, handle);
    auto event = slot_fn<slot::acl_event_handler>(lib, handle);
    const std::vector<uint32_t> ports = br0_ports();
    if (!classify || !install || !cleanup || !event)
        return false;
    if (ports.size() < 2) {
        std::printf("acl mirror rules: none without two ports in service\n");
        return true;
    }
    static scenario_acl mirrors;
    std::snprintf(mirrors.tables[0].name, sizeof mirrors.tables[0].name, "acl");
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t)
        mirrors.tables[t].table_id = t;
    hal_if_key analyzer{};
    analyzer.type = HAL_IF_TYPE_PORT;
    analyzer.id = ports[1];
    for (int i = 0; i < 2; ++i) {
        hal_acl_rule &r = mirrors.rules[i];
        r.family = HAL_ACL_FAMILY_IP;
        r.chain_index = HAL_ACL_CHAIN_FORWARD;
        r.match_flags = HAL_ACL_MATCH_DST_IP;
        inet_pton(AF_INET, i == 0 ? "203.0.113.0" : "203.0.114.0", r.dst_ip);
        std::memset(r.dst_mask, 0xFF, 3);
        if (i == 0) {
            r.action_flags = HAL_ACL_ACTION_SPAN;
            r.action.span.count = 1;
            r.action.span.ifkeys[0] = analyzer;
        } else {
            r.action_flags = HAL_ACL_ACTION_ERSPAN;
            inet_pton(AF_INET, "192.0.2.50", r.action.erspan.dst_ip.addr);
            inet_pton(AF_INET, "10.0.1.1", r.action.erspan.src_ip.addr);
            r.action.erspan.ttl = 64;
        }
        mirrors.rule_ptrs[i] = &r;
        classify(handle, &mirrors.tables[0], &r);
    }
    mirrors.tables[0].rules = hal_acl_vec{2, 2, mirrors.rule_ptrs};
    bool before[32] = {};
    for (uint8_t id = 0; id < 32; ++id)
        before[id] = kq_sim_object_exists("span_session", id) != 0;
    hal_acl_table *old = reflexive_acl.tables[1].rules.n ? reflexive_acl.tables : nullptr;
    kestd_acl_non_atomic_set(1);
    const uint8_t installed = install(handle, mirrors.tables, old);
    if (installed == 1 && old)
        cleanup(handle, old);
    // The sessions this container made, as the chip runs them.
    auto sessions_text = [&] {
        std::string text;
        for (uint8_t id = 0; id < 32; ++id) {
            kq_sim_span_session_t sdk{};
            if (before[id] || !kq_sim_object_get("span_session", id, sdk))
                continue;
            char line[128];
            std::snprintf(line, sizeof line, "  SDK session %u: %s, analyzer 0x%x, %s\n", id,
                          sdk.params.span_type == KQ_SPAN_TYPE_LOCAL_ETH ? "SPAN" : "ERSPAN", sdk.analyzer,
                          sdk.enabled ? "running" : "stopped");
            text += line;
        }
        return text;
    };
    std::printf("acl container \"acl\" reloaded: mirror 203.0.113.0/24 to swp2, ERSPAN 203.0.114.0/24 to 192.0.2.50 "
                "(slots 135, 136): %u\n",
                installed);
    std::printf("%s", sessions_text().c_str());
    if (installed != 1) {
        print_log(KESTD_LOG_ERR);
        return false;
    }
    hal_nh_path path{};
    path.ifkey = analyzer;
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x50};
    std::memcpy(path.mac, mac, sizeof mac);
    kestd_acl_route_add(ntohl(inet_addr("192.0.2.0")), 24, &path);
    const uint8_t followed = event(handle, mirrors.tables, 0x2);
    std::printf("collector 192.0.2.50 routed via swp2, route event (slot 147): %u\n%s", followed,
                sessions_text().c_str());
    std::fflush(stdout);
    if (followed != 1)
        print_log(KESTD_LOG_ERR);
    return followed == 1;
}

// VXLAN logical network: VNI 100 on br0 (slot 152: the SDK tunnel module,
// the NVE tunnel and the VNI map) with one remote VTEP (slot 158: its
// decapsulation rule), then the overlay tables' counts.
bool run_vxlan_scenario(const library &lib, hal_brx_backend *handle)
{
    auto set = slot_fn<slot::logical_network_set>(lib, handle);
    auto remote = slot_fn<slot::tunnel_set>(lib, handle);
    if (!set || !remote)
        return false;
    hal_logical_network ln{};
    ln.ln_type = HAL_LN_TYPE_VXLAN;
    ln.ln_key = 100;
    ln.bridge_id = 1;
    ln.af = 2;
    const uint32_t local = inet_addr("10.0.0.1");
    std::memcpy(ln.local_ip, &local, sizeof local);
    ln.learn_en = ln.oper = 1;
    ln.ttl = 64;
    ln.vlan_proto = 0x8100;
    uint32_t status = 0;
    const bool made = set(handle, &ln, &status);
    hal_tunnel t{};
    t.key.type = HAL_IF_TYPE_TUNNEL;
    t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
    t.key.key = 100;
    t.key.local_ip = local;
    t.key.remote_ip = inet_addr("10.0.0.9");
    t.ttl = 64;
    const bool joined = made && remote(handle, &t, 0);
    std::printf("vxlan VNI 100 on br0 from 10.0.0.1 (slot 152): %d\n", made ? 1 : 0);
    std::printf("remote VTEP 10.0.0.9 of VNI 100 (slot 158): %d, NVE tunnel id %u\n", joined ? 1 : 0, t.hal_id);
    std::fflush(stdout);
    for (const char *table : {"/run/hal/tables/Backend_Logical_VPN_Key_Table", "/run/hal/tables/Backend_VPN_Tunnel_ID_Table",
                              "/run/hal/tables/Backend_VPN_Decap_Table"})
        print_node(table);
    std::fflush(stdout);
    if (!joined)
        print_log(KESTD_LOG_ERR);
    return joined;
}

// Overlay flooding and GRE: VNI 200 on br0 with two remote VTEPs that
// replicate (slot 158, batched) pushed once as the VNI's flood group (slot
// 157), the logical-network dump (slot 96), then a GRE tunnel (slot 158) and
// the GRE dump (slot 101).
bool run_overlay_scenario(const library &lib, hal_brx_backend *handle)
{
    auto set = slot_fn<slot::logical_network_set>(lib, handle);
    auto remote = slot_fn<slot::tunnel_set>(lib, handle);
    auto push = slot_fn<slot::logical_network_flood_group_update>(lib, handle);
    auto dump = slot_fn<slot::logical_network_info_dump_all>(lib, handle);
    auto gre_dump = slot_fn<slot::gre_info_dump_all>(lib, handle);
    if (!set || !remote || !push || !dump || !gre_dump)
        return false;
    hal_logical_network ln{};
    ln.ln_type = HAL_LN_TYPE_VXLAN;
    ln.ln_key = 200;
    ln.bridge_id = 1;
    ln.af = 2;
    const uint32_t local = inet_addr("10.0.0.1");
    std::memcpy(ln.local_ip, &local, sizeof local);
    ln.learn_en = ln.oper = 1;
    ln.ttl = 64;
    ln.vlan_proto = 0x8100;
    uint32_t status = 0;
    bool ok = set(handle, &ln, &status);
    // The underlay routes towards both remotes leave through a front port.
    static hal_next_hop path{};
    path.ifkey.type = HAL_IF_TYPE_PORT;
    hal_route route{};
    route.num_next_hops = 1;
    route.next_hops = &path;
    for (const char *rip : {"10.0.2.1", "10.0.2.2"}) {
        hal_tunnel t{};
        t.key.type = HAL_IF_TYPE_TUNNEL;
        t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
        t.key.key = 200;
        t.key.local_ip = local;
        t.key.remote_ip = inet_addr(rip);
        t.ttl = 64;
        t.is_repl_node = 1;
        std::memcpy(t.route, &route, sizeof route);
        ok = ok && remote(handle, &t, 0);
    }
    const hal_ln_key key{HAL_LN_TYPE_VXLAN, 200};
    ok = ok && push(handle, &key) == 1;
    std::printf("vxlan VNI 200 with remote VTEPs 10.0.2.1 and 10.0.2.2, flood group pushed (slots 158, 157): %d\n",
                ok ? 1 : 0);
    std::fflush(stdout);
    dump(handle, nullptr, stdout, 0, 0);
    hal_tunnel gre{};
    gre.key.type = HAL_IF_TYPE_TUNNEL;
    gre.key.tunnel_type = HAL_TUNNEL_TYPE_GRE;
    gre.key.local_ip = local;
    gre.key.remote_ip = inet_addr("10.0.3.1");
    gre.ifindex = 300;
    gre.ttl = 64;
    gre.mtu = 1476;
    const bool gre_ok = remote(handle, &gre, 1);
    std::printf("GRE tunnel 10.0.0.1 -> 10.0.3.1 on ifindex 300 (slot 158): %d\n", gre_ok ? 1 : 0);
    std::fflush(stdout);
    gre_dump(handle, stdout);
    std::fflush(stdout);
    if (!ok || !gre_ok)
        print_log(KESTD_LOG_ERR);
    return ok && gre_ok;
}

// A snooped group 239.1.1.1 with br0's two ports (slot 171) programmed as a
// multicast FDB entry, the second port made br0's multicast router port
// (slot 173; unregistered multicast stays flooded while the library's
// unregistered-multicast switch is off), then slot 175's dump; and a group
// 239.1.1.2 whose member is VNI 200 (slot 171), whose container the chip
// shows holding the VNI's replicating remote VTEPs.
bool run_l2mc_scenario(const library &lib, hal_brx_backend *handle)
{
    auto add = slot_fn<slot::l2mc_group_add>(lib, handle);
    auto rport = slot_fn<slot::l2mc_update_rport>(lib, handle);
    auto dump = slot_fn<slot::unreg_mc_hw_dump>(lib, handle);
    if (!add || !rport || !dump)
        return false;
    hal_mdb_vlan v{};
    v.bridge_id = 1;
    v.flags = HAL_MDB_VLAN_FLAG_UNREG_PRUNE;
    v.groups = hash_table_alloc(4);
    v.rports = hash_table_alloc(4);
    hal_mdb_grp g{};
    g.family = 2;
    inet_pton(AF_INET, "239.1.1.1", g.addr);
    g.ports = hash_table_alloc(4);
    std::vector<hal_if_key> keys;
    for (const uint32_t port : br0_ports()) {
        hal_if_key k{};
        k.type = HAL_IF_TYPE_PORT;
        k.id = port;
        keys.push_back(k);
    }
    for (hal_if_key &k : keys)
        hash_table_add(g.ports, &k, sizeof k, &k);
    hal_mdb_rport r{};
    if (!keys.empty()) {
        r.key = keys.back();
        hash_table_add(v.rports, &r.key, sizeof r.key, &r);
    }
    const bool added = add(handle, &v, &g);
    const bool routed = rport(handle, &v);
    std::printf("l2mc group 239.1.1.1 on br0 (slot 171): %d\n", added ? 1 : 0);
    std::printf("l2mc router port of br0 (slot 173): %d\n", routed ? 1 : 0);
    std::printf("unregistered multicast (slot 175):\n");
    std::fflush(stdout);
    dump(handle, stdout);
    std::fflush(stdout);
    hal_mdb_grp vg{};
    vg.family = 2;
    inet_pton(AF_INET, "239.1.1.2", vg.addr);
    vg.ports = hash_table_alloc(4);
    hal_if_tunnel_key vni{};
    vni.type = HAL_IF_TYPE_TUNNEL;
    vni.tunnel_type = HAL_LN_TYPE_VXLAN;
    vni.key = 200;
    hal_if_key vni_key{};
    std::memcpy(&vni_key, &vni, sizeof vni_key);
    hash_table_add(vg.ports, &vni_key, sizeof vni_key, &vni_key);
    const bool vxlan_added = add(handle, &v, &vg);
    std::printf("l2mc group 239.1.1.2 on br0 with VNI 200 (slot 171): %d\n", vxlan_added ? 1 : 0);
    for (const uint64_t id : kq_sim_object_ids("l2mc_group")) {
        kq_fdb_mc_mac_data_t data{};
        if (!kq_sim_object_get("l2mc_group", id, data))
            continue;
        kq_mc_next_hop_t nh[16];
        const int n = kq_sim_mc_container_next_hops(data.container_id, nh, 16);
        std::printf("l2mc container %u:", data.container_id);
        for (int i = 0; i < n && i < 16; ++i) {
            const char *sep = i ? "," : "";
            char ip[INET_ADDRSTRLEN] = "";
            const in_addr a{htonl(nh[i].data.tunnel_encap_ip.underlay_dip.addr.ipv4.s_addr)};
            if (nh[i].type == KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP && inet_ntop(AF_INET, &a, ip, sizeof ip))
                std::printf("%s remote VTEP %s (tunnel 0x%x)", sep, ip, nh[i].data.tunnel_encap_ip.tunnel_id);
            else if (nh[i].type == KQ_MC_NEXT_HOP_TYPE_LOG_PORT)
                std::printf("%s port 0x%x", sep, nh[i].data.log_port);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    hash_table_free(vg.ports);
    hash_table_free(g.ports);
    hash_table_free(v.groups);
    hash_table_free(v.rports);
    if (!added || !routed || !vxlan_added)
        print_log(KESTD_LOG_ERR);
    return added && routed && vxlan_added;
}

// The daemon's packet path: with its own tun/tap devices
// ("kestd/use_tuntap = 1") the daemon sends a short frame out of the first
// mapped port (slot 38), padded to 60 bytes by the backend; without them
// the packet traps go to the SDK's kernel devices and the daemon sends
// nothing itself.
bool run_packet_scenario(const library &lib, hal_brx_backend *handle)
{
    if (!hal_get_use_tuntap()) {
        std::printf("packet send (slot 38): not used, packets travel through the SDK's kernel devices\n");
        return true;
    }
    auto alloc = slot_fn<slot::packet_alloc>(lib, handle);
    auto send = slot_fn<slot::packet_tx>(lib, handle);
    auto release = slot_fn<slot::packet_free>(lib, handle);
    uint32_t port = 0;
    while (port < hal_num_ports_max && !hal_port_mapped(port))
        ++port;
    if (!alloc || !send || !release || port == hal_num_ports_max)
        return false;
    hal_brx_packet *pkt = alloc(handle, 42);
    if (!pkt)
        return false;
    std::memset(pkt->data, 0xff, 6);      // broadcast
    std::memset(pkt->data + 6, 0x02, 6);  // from a local address
    std::memset(pkt->data + 12, 0, 30);
    uint32_t sent = 0;
    const uint8_t ok = send(handle, port, pkt, &sent);
    std::printf("packet send (slot 38) out of hal port %u: %d (%u of 1 sent, 42 bytes padded to 60)\n", port, ok,
                sent);
    std::fflush(stdout);
    release(handle, pkt);
    if (!ok)
        print_log(KESTD_LOG_ERR);
    return ok == 1;
}

// The hardware dumps and table dumps: the dump switches turned on as an
// operator would, the port dump's header, and the port, logical-id and KVD
// tables printed through their callbacks (each table's first entry line and
// its count line).
bool run_dump_scenario()
{
    if (kestd::zof_write("/ctrl/hw/enable", "1") != 0 || kestd::zof_write("/ctrl/hw/port", "1") != 0) {
        std::fprintf(stderr, "kestd-sim: the hardware dump switches refused a write\n");
        print_log(KESTD_LOG_ERR);
        return false;
    }
    std::printf("dumps: %s", kestd::zof_read("/ctrl/hw/enable").c_str());
    const std::string port = kestd::zof_read("/run/hw/port/all");
    std::printf("dumps: %s", port.substr(0, port.find('\n') + 1).c_str());
    for (const char *table : {"/run/hal/tables/Backend_Port_Info__Linux__Table",
                              "/run/hal/tables/Backend_Port_Logical_Ids_Table", "/run/hal/tables/Backend_KVD_Memory_Table"}) {
        const std::string text = kestd::zof_read(table);
        const size_t first_end = text.find('\n');
        const size_t last = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
        if (first_end == std::string::npos)
            continue;
        std::printf("dumps: %s\n", text.substr(0, first_end).c_str());
        if (last != std::string::npos && last + 1 > first_end + 1)
            std::printf("dumps: %s", text.substr(last + 1).c_str());
    }
    std::fflush(stdout);
    return true;
}

// How many times needle stands in text.
size_t occurrences(const std::string &text, const char *needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The chip's own view of devices, ports, LAGs and ECMP containers, as an
// operator comparing it with the daemon reads it: each dump's first lines
// and how many objects it listed.
bool run_hwdump_scenario()
{
    for (const char *node : {"/ctrl/hw/enable", "/ctrl/hw/port", "/ctrl/hw/lag", "/ctrl/hw/nexthop"})
        if (kestd::zof_write(node, "1") != 0) {
            std::fprintf(stderr, "kestd-sim: the hardware dump switch %s refused a write\n", node);
            return false;
        }
    struct shown {
        const char *node;
        const char *object; // the line each listed object starts with
    };
    for (const shown s : {shown{"/run/hw/port/all", "port-entry: ["}, shown{"/run/hw/lag/all", "hw-lag-port-group 0x"},
                          shown{"/run/hw/nexthop/all", "hw-router-ecmp : "}}) {
        const std::string text = kestd::zof_read(s.node);
        auto count = [&](const char *what) { return occurrences(text, what); };
        const size_t first = text.find('\n');
        const size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
        std::printf("hw dumps: %s", text.substr(0, second == std::string::npos ? text.size() : second + 1).c_str());
        std::printf("hw dumps: %s lists %zu (%zu read errors)\n", s.node, count(s.object), count(" ERROR_"));
    }
    std::fflush(stdout);
    return true;
}

// The layer-2 and overlay dumps: the chip's bridges and FDB and its tunnels
// read back (how many of each the dumps show, and any read that failed),
// then the backend's bridge and VPN tunnel tables through their print
// callbacks (first line and count).
bool run_l2dump_scenario()
{
    if (kestd::zof_write("/ctrl/hw/bridge", "1") != 0 || kestd::zof_write("/ctrl/hw/tunnel", "1") != 0) {
        std::fprintf(stderr, "kestd-sim: the bridge and tunnel dump switches refused a write\n");
        print_log(KESTD_LOG_ERR);
        return false;
    }
    const std::string bridges = kestd::zof_read("/run/hw/bridge/all");
    std::printf("l2dump: %zu hw bridges, %zu fdb partitions, %zu failed reads\n",
                occurrences(bridges, " hw-bridge-id "), occurrences(bridges, " hw-bridge-fdb-info:"),
                occurrences(bridges, "ERROR"));
    const std::string tunnels = kestd::zof_read("/run/hw/tunnel/all");
    std::printf("l2dump: %zu hw tunnels, %zu decap rules, %zu failed reads\n",
                occurrences(tunnels, " hw-tunnel-entry "), occurrences(tunnels, " hw-tunnel-decap-entry-data:"),
                occurrences(tunnels, "ERROR"));
    for (const char *table : {"/run/hal/tables/Backend_Bridge_Info_Table", "/run/hal/tables/Backend_VPN_Tunnel_Key_Table"}) {
        const std::string text = kestd::zof_read(table);
        const size_t first_end = text.find('\n');
        const size_t last = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
        if (first_end == std::string::npos)
            continue;
        std::printf("l2dump: %s\n", text.substr(0, first_end).c_str());
        if (last != std::string::npos && last + 1 > first_end + 1)
            std::printf("l2dump: %s", text.substr(last + 1).c_str());
    }
    std::fflush(stdout);
    return true;
}

// The layer-3 dumps: the chip's routers, unicast and multicast routes read
// back, and the backend's route table, summed up in a few lines.
bool run_l3dump_scenario()
{
    for (const char *sw : {"/ctrl/hw/enable", "/ctrl/hw/router", "/ctrl/hw/unicast", "/ctrl/hw/multicast"})
        if (kestd::zof_write(sw, "1") != 0) {
            std::fprintf(stderr, "kestd-sim: %s refused a write\n", sw);
            print_log(KESTD_LOG_ERR);
            return false;
        }
    const std::string router = kestd::zof_read("/run/hw/router/all");
    const std::string unicast = kestd::zof_read("/run/hw/unicast/all");
    const std::string multicast = kestd::zof_read("/run/hw/multicast/all");
    std::printf("l3dump: %zu virtual routers, %zu router interfaces, %zu neighbours in the chip\n",
                occurrences(router, "hw-router-vrid-entry"), occurrences(router, "hw-router-interface-entry"),
                occurrences(router, "hw-router-neighbor-entry:"));
    std::printf("l3dump: %zu unicast routes, %zu multicast routes in the chip\n",
                occurrences(unicast, "hw-route-uc-entry"), occurrences(multicast, "hw-multicast-route-entry"));
    const std::string routes = kestd::zof_read("/run/hal/tables/Backend_Route_Table");
    const size_t last = routes.find_last_of('\n', routes.size() >= 2 ? routes.size() - 2 : 0);
    std::printf("l3dump: %s", routes.substr(last == std::string::npos ? 0 : last + 1).c_str());
    const std::string async = kestd::zof_read("/run/route_info/async_info");
    const size_t mode = async.find("async-mode-enabled");
    if (mode != std::string::npos)
        std::printf("l3dump: %s", async.substr(mode, async.find('\n', mode) - mode + 1).c_str());
    std::fflush(stdout);
    return true;
}

// The ACL family's tables as an operator reads them: the ACL module's entry
// with its internal ACL users, the trap table, the internal ACLs and the NAT
// rules with their live counters; for each, its first line, its first
// counter line and its count line.
bool run_acl_print_scenario()
{
    for (const char *table : {"/run/hal/tables/Backend_Module_Table", "/run/hal/tables/Backend_Trap_ID_Table",
                              "/run/hal/tables/Backend_IACL_Table", "/run/hal/tables/Backend_NAT_Rules_Table"}) {
        if (!zof_exists(table))
            continue;
        const std::string text = kestd::zof_read(table);
        std::istringstream in(text);
        std::string first, counter, last;
        for (std::string line; std::getline(in, line);) {
            if (line.find_first_not_of(' ') == std::string::npos)
                continue;
            if (first.empty())
                first = line;
            if (counter.empty() && (line.find(" counter ") != std::string::npos ||
                                    line.find("action-counter") != std::string::npos))
                counter = line;
            last = line;
        }
        if (!first.empty() && first != last)
            std::printf("acl tables: %s\n", first.substr(first.find_first_not_of(' ')).c_str());
        if (!counter.empty())
            std::printf("acl tables: %s\n", counter.substr(counter.find_first_not_of(' ')).c_str());
        if (!last.empty())
            std::printf("acl tables: %s\n", last.c_str());
    }
    std::fflush(stdout);
    return true;
}

// The sample scenario over what the backend builds so far: the transceivers
// of the first ports, bridge 1 "br0" with an internal VLAN (bridge VLAN 0),
// then the bridges' dump (slot 91), then the switch ports, the first two
// ports as members of br0, two static MACs on them, bond 0 of the next two
// ports in br0, a DSCP map and a scheduler on a port and a bond member,
// br0's SVI, two routes through it, a multicast route out of
// it, a SPAN session from the first port to the second, an ACL container on
// br0's ports, the CPU policer of the BGP trap group, reflexive ACLs with one
// tracked flow, the hardware and table dumps, the bridge, FDB and tunnel
// dumps, then a frame sent out of the first port.
bool run_scenario(const library &lib, hal_brx_backend *handle)
{
    show_transceivers(lib, handle);
    auto bridge_set = slot_fn<slot::bridge_set>(lib, handle);
    auto dump = slot_fn<slot::bridge_dump_all>(lib, handle);
    if (!bridge_set || !dump)
        return false;
    uint32_t status_flags = 0;
    if (bridge_set(handle, "br0", 1, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300, &status_flags) != 1) {
        std::fprintf(stderr, "kestd-sim: bridge br0 (id 1) was refused (status flags 0x%x)\n", status_flags);
        print_log(KESTD_LOG_ERR);
        return false;
    }
    std::printf("bridges (slot 91):\n");
    std::fflush(stdout);
    dump(handle, stdout);
    std::fflush(stdout);
    return run_port_scenario(lib, handle) && run_bridge_member_scenario(lib, handle) &&
           run_mac_scenario(lib, handle) && run_bond_scenario(lib, handle) && run_port_listing_scenario(handle) &&
           run_qos_scenario(handle) &&
           run_buffer_scenario(handle) &&
           run_svi_scenario(lib, handle) &&
           run_route_scenario(lib, handle) && run_stats_scenario(lib, handle) && run_statsviews_scenario() &&
           run_nhg_scenario(lib, handle) && run_evpn_mh_scenario(lib, handle) &&
           run_mroute_scenario(lib, handle) && run_mirror_scenario(lib, handle) &&
           run_acl_scenario(lib, handle) && run_iacl_scenario(lib, handle) && run_nat_scenario(lib, handle) &&
           run_copp_scenario() && run_rflx_scenario(lib, handle) && run_acl_span_scenario(lib, handle) &&
           run_vxlan_scenario(lib, handle) && run_overlay_scenario(lib, handle) &&
           run_l2mc_scenario(lib, handle) && run_dump_scenario() && run_hwdump_scenario() &&
           run_l2dump_scenario() && run_l3dump_scenario() && run_acl_print_scenario() &&
           run_packet_scenario(lib, handle);
}

void list_node(const char *path, void *)
{
    std::printf("%s\n", path);
}

// What must happen however the process ends, including the library's own
// exit() in the middle of bring-up: the captured errors are shown when --log
// did not print them already, the call log is flushed, and the scratch root
// kestd-sim made for itself is removed.
struct exit_state {
    bool print_errors = false;  // until bring-up finishes
    FILE *calls = nullptr;
    std::string calls_path;
    std::string temp_root;
};
exit_state g_exit;

// Stops and closes the call log: false, told, when a line of it did not
// reach the file (a full disk, /dev/full), which opens fine and fails only
// as it is written.
bool close_calls()
{
    if (!g_exit.calls)
        return true;
    kq_sim_call_log_stream(nullptr);
    const bool failed = std::ferror(g_exit.calls) != 0;
    const bool closed = std::fclose(g_exit.calls) == 0;
    g_exit.calls = nullptr;
    if (!failed && closed)
        return true;
    std::fprintf(stderr, "kestd-sim: cannot write %s: the call log is incomplete\n", g_exit.calls_path.c_str());
    return false;
}

// An abort (a broken invariant) skips the exit handler: the errors that led
// to it are written from here, with write(2) only, unless --log wrote them
// as they came.
bool g_abort_prints = true;
void on_abort(int)
{
    if (g_abort_prints) {
        std::fflush(stdout);
        kestd_log_write_fd(STDERR_FILENO, KESTD_LOG_ERR, g_errors_printed_upto);
    }
    // The handler was reset on entry: abort goes on and ends the process.
}

void at_exit()
{
    if (g_exit.print_errors)
        print_log(KESTD_LOG_ERR);
    close_calls();
    if (!g_exit.temp_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_exit.temp_root, ec);
    }
}

} // namespace

int main(int argc, char **argv)
{
    options opt;
    if (!parse_args(argc, argv, opt)) {
        std::fputs(usage_text, stderr);
        return 2;
    }

    std::string conf_text;
    if (!opt.conf.empty() && !read_conf(opt.conf, conf_text)) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    bool board_ok = opt.board.find('/') == std::string::npos && opt.board.find('.') == std::string::npos
                        ? kq_sim_board_select(opt.board.c_str()) == 0
                        : kq_sim_board_load(opt.board.c_str()) == 0;
    if (!board_ok) {
        std::fprintf(stderr, "kestd-sim: unknown board %s %s\n", opt.board.c_str(), kq_sim_last_error());
        std::fputs(usage_text, stderr);
        return 2;
    }
    if (!opt.root.empty() && (opt.root = operator_root(opt.root)).empty()) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    std::atexit(at_exit);
    struct sigaction abort_action{};
    abort_action.sa_handler = on_abort;
    abort_action.sa_flags = SA_RESETHAND;
    sigemptyset(&abort_action.sa_mask);
    sigaction(SIGABRT, &abort_action, nullptr);
    if (!opt.calls.empty()) {
        g_exit.calls = std::fopen(opt.calls.c_str(), "we");
        if (!g_exit.calls) {
            std::fprintf(stderr, "kestd-sim: cannot write %s: %s\n", opt.calls.c_str(), std::strerror(errno));
            std::fputs(usage_text, stderr);
            return 2;
        }
        // One write per call, so the log ends where the process did.
        setvbuf(g_exit.calls, nullptr, _IOLBF, 0);
        g_exit.calls_path = opt.calls;
    }

    bool fresh_root = opt.root.empty();
    if (fresh_root) {
        opt.root = g_exit.temp_root = kestd_sim::make_temp_root();
        if (opt.root.empty() || !seed_fresh_root(opt.root, conf_text, opt.start_mode)) {
            std::fprintf(stderr, "kestd-sim: cannot prepare a root directory\n");
            return 1;
        }
    } else {
        if (!seed_operator_root(opt.root, opt.start_mode, !opt.conf.empty()))
            return 1;
        // The file --conf names is the configuration asked for: it replaces
        // the root's.
        if (!opt.conf.empty()) {
            if (!kestd_sim::write_file(opt.root, HAL_BRX_KESTD_CONF, conf_text)) {
                std::fprintf(stderr, "kestd-sim: cannot write kestd.conf under %s\n", opt.root.c_str());
                return 1;
            }
            std::fprintf(stderr, "kestd-sim: copied %s to %s" HAL_BRX_KESTD_CONF "\n", opt.conf.c_str(),
                         opt.root.c_str());
        }
    }
    if (kestd_root_set(opt.root.c_str()) != 0) {
        std::fprintf(stderr, "kestd-sim: root directory name too long\n");
        std::fputs(usage_text, stderr);
        return 2;
    }

    // Lines below the asked level are not made at all; those at or above it
    // are written as they happen, so the last ones show however bring-up
    // ends.  Without --log, the warnings (and the summary's milestones) are
    // kept, and the errors shown if bring-up fails.
    const int capture_level = opt.log_level >= 0 ? opt.log_level : opt.summary ? KESTD_LOG_INFO : KESTD_LOG_WARN;
    _min_log_level = capture_level;
    kestd_log_set_stream(opt.log_level >= 0 ? stderr : nullptr);
    g_exit.print_errors = opt.log_level < 0;
    g_abort_prints = opt.log_level < 0;
    lttng_logging = opt.lttng ? 1 : 0;
    my_mode = opt.start_mode;

    // The daemon's own settings (PTP, EVPN multihoming, forwarding profile,
    // ...) come from its configuration file; read once the log is set up,
    // so a value it passes over is shown.
    kestd_settings_load(HAL_BRX_KESTD_CONF);

    // The call log is kept only where it is asked for.
    kq_sim_call_log_enable(0);
    if (g_exit.calls)
        kq_sim_call_log_stream(g_exit.calls);

    simulate_host();

    library lib;
    if (!lib.load())
        return 1;
    // The library stays loaded to the end: its nodes and records live in it.

    // Armed once the library is loaded: the driver it brings in makes its
    // calls known only then, and no SDK or driver call is made before.
    for (const auto &f : opt.faults) {
        int rc = is_errno_call(f.call)
                     ? kq_sim_fault_errno_set(f.call.c_str(), f.status, f.nth ? KQ_SIM_FAULT_NTH : KQ_SIM_FAULT_ALWAYS, f.nth)
                     : kq_sim_fault_set(f.call.c_str(), f.status, f.nth ? KQ_SIM_FAULT_NTH : KQ_SIM_FAULT_ALWAYS, f.nth);
        if (rc != 0) {
            std::fprintf(stderr, "kestd-sim: bad fault %s\n", f.call.c_str());
            std::fputs(usage_text, stderr);
            g_exit.print_errors = false;
            return 2;
        }
    }

    int32_t found = 0;
    hal_brx_backend *handle = nullptr;
    void *ports = nullptr;
    lib.enum_backends(&found, &handle, 0, 0, &ports);
    std::free(ports);
    kestd_backend_set(found == 1 ? handle : nullptr);

    bool up = false;
    if (found == 1 && handle) {
        auto init = slot_fn<slot::backend_init>(lib, handle);
        up = init && init(handle, 1) == 1;
    }
    if (!up) {
        if (g_exit.print_errors)
            print_log(KESTD_LOG_ERR);
        g_exit.print_errors = false;
        std::fprintf(stderr, "kestd-sim: bring-up of %s failed (%s)\n", opt.board.c_str(),
                     found != 1 ? "no backend enumerated" : "initialisation failed");
        if (opt.summary)
            print_summary(lib, capture_level);
        return 1;
    }
    // A bring-up can go through with errors (a port that failed to come
    // up): they are shown, and how many ports made it into service.
    if (g_exit.print_errors)
        print_log(KESTD_LOG_ERR);
    g_exit.print_errors = false;
    uint32_t mapped = 0;
    for (uint32_t port = 0; port < hal_num_ports_max; ++port)
        mapped += hal_port_mapped(port);
    if (mapped)
        std::fprintf(stderr, "kestd-sim: %u ports mapped\n", mapped);
    else
        std::fprintf(stderr, "kestd-sim: no port mapped\n");

    // The daemon's datapath layer keeps a QoS record for every port, which
    // the port dumps print.
    if (hal_num_ports_max)
        (void)kestd_datapath_port_info(hal_num_ports_max - 1);
    // The daemon loads its datapath files once the backend is up.
    if (hal_brx_datapath_ops *dp = hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(*handle->backend_ops)) {
        for (auto read : {dp->file_read, dp->qos_config_file_read, dp->fast_linkup_config_file_read})
            if (read)
                read(handle);
    }

    for (const auto &[path, value] : opt.sets) {
        char *reply = nullptr;
        const size_t logged_before = kestd_log_count();
        int rc = kestd_zof_write(path.c_str(), value.c_str(), &reply);
        if (rc != 0) {
            std::fprintf(stderr, "kestd-sim: write of %s failed (%d)\n", path.c_str(), rc);
            // Why it failed, unless --log printed it already.
            if (opt.log_level < 0)
                print_log(KESTD_LOG_ERR, logged_before);
        }
        if (reply && *reply)
            std::printf("%s", reply);
        std::free(reply);
    }
    if (!run_scenario(lib, handle))
        return 1;
    if (opt.list)
        kestd_zof_walk("/", list_node, nullptr);
    for (const auto &path : opt.shows)
        print_node(path);
    if (opt.summary)
        print_summary(lib, capture_level);

    if (opt.fini) {
        // The daemon releases its ports before it de-initialises the backend.
        for (uint32_t port = 0; port < hal_num_ports_max; ++port)
            if (hal_port_mapped(port))
                kestd_port_state_set(port, HAL_PORT_STATE_RELEASING);
        if (auto deinit = slot_fn<slot::backend_deinit>(lib, handle))
            deinit(handle);
        if (auto fini = slot_fn<slot::backend_fini>(lib, handle))
            fini(handle);
    }
    // A call log that was asked for and lost is a run that did not do what
    // its arguments said.
    return close_calls() ? 0 : 2;
}
