// The debug mask, the SDK log callback and the LOGGER module's nodes.
#include "hal_brx_logging.h"
#include "hal_brx_reset.h"
#include "hal_brx_zof.h"

#include <array>
#include <atomic>

#include <kestd_env.h>
#include <kq_log.h>
#include <kq_net.h>

#include "hal_brx_platform_kqd.h"

// Keeps the debug mask that gates the backend's trace lines, and turns writes to configuration
// nodes into mask bits or SDK verbosity calls. Two static tables hold, per row, a node's
// description, its current value and what that value acts on; the description points at the row's
// own value, and the write callback gets the row as its context. SDK messages travel the other
// way, through hal_brx_log_cb, which filters them by SDK verbosity and by the daemon's level.
// Start-up adds the nodes and applies the logging rows first, then hands the callback to the SDK.
// The SDK calls take brx_handle, which has to be in place before then.
uint64_t hal_brx_logging = ~0ull;
HAL_BRX_RESET_TO_START(hal_brx_logging);
// At the start value 1 hal_brx_log_cb passes only severity 1; a severity 3 message needs at least
// 2. The same value is the last argument of each SDK verbosity call below.
uint32_t hal_brx_api_verb_level_dflt = 1;
HAL_BRX_RESET_TO_START(hal_brx_api_verb_level_dflt);

namespace {

// The closing entry is recognised by its null name, not its value, because 0 is also the real
// value "off".
constexpr zof_enum_value kLogLevelNames[] = {{0, "off"}, {1, "on"}, {2, "verbose"}, {0, nullptr}};
constexpr zof_enum_value kSdkLevelNames[] = {{0, "none"},  {1, "error"}, {2, "warning"}, {3, "notice"}, {4, "info"},
                                             {5, "debug"}, {6, "funcs"}, {7, "frames"},  {0, nullptr}};

// Walks a table up to its null name. A null result means the value has no name, and both write
// callbacks then return without acting on it.
constexpr const char *level_name(const zof_enum_value *names, int32_t value)
{
    for (; names->name; ++names)
        if (names->value == value)
            return names->name;
    return nullptr;
}

// Severities the SDK hands to the log callback that are written, with the
// daemon's level and the SDK API verbosity each needs.
struct SdkSeverity {
    uint32_t severity;
    int level;
    uint32_t min_verbosity;
};
// A severity that is not listed here is dropped by hal_brx_log_cb. Each severity appears once, so
// the callback can stop at the first match.
constexpr std::array<SdkSeverity, 4> kSdkSeverities{{
    {1, KESTD_LOG_ERR, 1},
    {3, KESTD_LOG_WARN, 2},
    {15, KESTD_LOG_INFO, 4},
    {31, KESTD_LOG_DBG, 5},
}};

} // namespace

// The argument t is both the module type and the row's index, and the description takes the
// address of that indexed row's value. A row moved without its number would tie its node to
// another module's value.
#define LOG_ROW(t, word, info, verbose)                                                                           \
    {t, HAL_BRX_LOG_LEVEL_ON, info, verbose,                                                                     \
     {ZOF_TYPE_ENUM, "Logging level for " word " module", 0644, 0, &hal_brx_log_level_table[t].value, 1, 0, 0,     \
      nullptr, kLogLevelNames},                                                                                  \
     "/config/hal/brx/logging/" word}
// Keeps the index equal to the module type where a module has no node; the null path makes
// hal_brx_log_level_zof_init skip the row.
#define NO_LOG_ROW(t) {t, HAL_BRX_LOG_LEVEL_ON, 0, 0, {}, nullptr}

hal_brx_log_level_entry hal_brx_log_level_table[HAL_BRX_LOG_ROW_COUNT] = {
    NO_LOG_ROW(0),
    NO_LOG_ROW(1),
    LOG_ROW(2, "platform", HAL_BRX_LOG_PLATFORM, 0),
    NO_LOG_ROW(3),
    NO_LOG_ROW(4),
    LOG_ROW(5, "port", HAL_BRX_LOG_PORT, HAL_BRX_LOG_PORT_VERBOSE),
    LOG_ROW(6, "sfp", HAL_BRX_LOG_SFP, 0),
    NO_LOG_ROW(7),
    LOG_ROW(8, "bond", HAL_BRX_LOG_BOND, HAL_BRX_LOG_BOND_VERBOSE),
    LOG_ROW(9, "datapath", HAL_BRX_LOG_DATAPATH, HAL_BRX_LOG_DATAPATH_VERBOSE),
    LOG_ROW(10, "vlan_if", HAL_BRX_LOG_VLAN_IF, HAL_BRX_LOG_VLAN_IF_VERBOSE),
    LOG_ROW(11, "l2", HAL_BRX_LOG_L2, HAL_BRX_LOG_L2_VERBOSE),
    LOG_ROW(12, "l2mc", HAL_BRX_LOG_L2MC, 0),
    LOG_ROW(13, "l3", HAL_BRX_LOG_L3, HAL_BRX_LOG_L3_VERBOSE),
    LOG_ROW(14, "l3mc", HAL_BRX_LOG_L3MC, HAL_BRX_LOG_L3MC_VERBOSE),
    LOG_ROW(15, "ecmp", HAL_BRX_LOG_ECMP, HAL_BRX_LOG_ECMP_VERBOSE),
    LOG_ROW(16, "vpn", HAL_BRX_LOG_VPN, HAL_BRX_LOG_VPN_VERBOSE),
    LOG_ROW(17, "acl", HAL_BRX_LOG_ACL, HAL_BRX_LOG_ACL_VERBOSE),
    LOG_ROW(18, "span", HAL_BRX_LOG_SPAN, HAL_BRX_LOG_SPAN_VERBOSE),
    LOG_ROW(19, "logical_network", HAL_BRX_LOG_LN, HAL_BRX_LOG_LN_VERBOSE),
    LOG_ROW(20, "stat", HAL_BRX_LOG_STAT, 0),
    LOG_ROW(21, "mpls", HAL_BRX_LOG_MPLS, HAL_BRX_LOG_MPLS_VERBOSE),
    LOG_ROW(22, "gre", HAL_BRX_LOG_GRE, HAL_BRX_LOG_GRE_VERBOSE),
    NO_LOG_ROW(23),
    LOG_ROW(24, "mc_container", HAL_BRX_LOG_MC_CONTAINER, HAL_BRX_LOG_MC_CONTAINER_VERBOSE),
};
HAL_BRX_RESET_TO_START(hal_brx_log_level_table);
#undef LOG_ROW
#undef NO_LOG_ROW

// The name m is pasted into the SDK setter's name and also forms the help text and the path, so it
// must be spelled as in the SDK function. The index i must equal the row's position, since the
// description points at that row's level.
#define SDK_ROW(i, m)                                                                                            \
    {i, KQ_VERBOSITY_LEVEL_ERROR, kq_api_##m##_log_verbosity_level_set,                                          \
     {ZOF_TYPE_ENUM, "Verbosity level for SDK " #m " module", 0644, 0, &hal_brx_sdk_verbosity_table[i].level, 1, 0, \
      0, nullptr, kSdkLevelNames},                                                                               \
     "/config/hal/brx/sdk_verbosity/" #m}

hal_brx_sdk_verbosity_entry hal_brx_sdk_verbosity_table[HAL_BRX_SDK_VERBOSITY_ROW_COUNT] = {
    SDK_ROW(0, port),     SDK_ROW(1, span),          SDK_ROW(2, lag),       SDK_ROW(3, acl),
    SDK_ROW(4, router),   SDK_ROW(5, vlan),          SDK_ROW(6, bridge),    SDK_ROW(7, fdb),
    SDK_ROW(8, mstp),     SDK_ROW(9, policer),       SDK_ROW(10, flow_counter), SDK_ROW(11, cos),
    SDK_ROW(12, host_ifc), SDK_ROW(13, tunnel),      SDK_ROW(14, topo),     SDK_ROW(15, mc_container),
    SDK_ROW(16, mpls),
};
HAL_BRX_RESET_TO_START(hal_brx_sdk_verbosity_table);
#undef SDK_ROW

namespace {
// The level each SDK module was last given: what its node reads again when
// the SDK refuses a new one.
std::array<int32_t, HAL_BRX_SDK_VERBOSITY_ROW_COUNT> sdk_levels_in_force{};
HAL_BRX_RESET_TO_START(sdk_levels_in_force);
} // namespace

extern "C" {

void hal_brx_log_cb(uint32_t severity, const char *module_name, const char *msg)
{
    // Called from the SDK's and the driver's own threads: read the two
    // settings once, write through the daemon's thread-safe logger.
    const uint32_t verbosity = std::atomic_ref<uint32_t>(hal_brx_api_verb_level_dflt).load(std::memory_order_relaxed);
    const int min_level = std::atomic_ref<int>(_min_log_level).load(std::memory_order_relaxed);
    for (const SdkSeverity &row : kSdkSeverities) {
        if (row.severity != severity)
            continue;
        // Both limits must allow the line: severity 15 needs SDK verbosity 4 or more and a daemon
        // level that reaches KESTD_LOG_INFO. Null strings are replaced because %s must not be
        // given a null pointer.
        if (verbosity >= row.min_verbosity && min_level >= row.level)
            _log_log(row.level, "%s %s:%d [%-20s]: %s", _log_datestamp(), "hal_brx_log", __LINE__,
                     module_name ? module_name : "", msg ? msg : "");
        return;
    }
}

// The new value is already in row->value when this runs, so the callback only carries it over to
// the mask. It is also called directly at start-up, with a null zof_out.
int hal_brx_log_node_wr(const char *, zof_out *, void *ctx)
{
    auto *row = static_cast<hal_brx_log_level_entry *>(ctx);
    if (!row)
        return 0;
    const char *name = level_name(kLogLevelNames, row->value);
    if (!name)
        return 0;
    // This line is not gated on the mask, so it is written even for a module that is being
    // switched off.
    HAL_BRX_INFO("setting %s to %s", row->desc.help, name);
    switch (row->value) {
    case HAL_BRX_LOG_LEVEL_OFF:
        // For the port row this clears 0x4 and 0x10000000 and leaves the other modules' bits
        // alone.
        hal_brx_logging &= ~(row->info_bit | row->verbose_bit);
        break;
    case HAL_BRX_LOG_LEVEL_ON:
        // Clearing the verbose bit is what brings a module back from verbose to on. In a row whose
        // verbose_bit is 0 nothing is cleared, and on and verbose give the same mask.
        hal_brx_logging = (hal_brx_logging & ~row->verbose_bit) | row->info_bit;
        break;
    case HAL_BRX_LOG_LEVEL_VERBOSE:
        hal_brx_logging |= row->info_bit | row->verbose_bit;
        break;
    }
    return 0;
}

// Passes the level already stored in the row on to the SDK module's setter, and keeps the row in
// step with what the SDK accepted.
int hal_brx_sdk_verbosity_node_wr(const char *, zof_out *, void *ctx)
{
    auto *row = static_cast<hal_brx_sdk_verbosity_entry *>(ctx);
    if (!row || !row->setter)
        return 0;
    const char *name = level_name(kSdkLevelNames, row->level);
    if (!name)
        return 0;
    HAL_BRX_INFO("setting %s to %s", row->desc.help, name);
    // The index comes from the row's position, so ctx must point into hal_brx_sdk_verbosity_table.
    int32_t &in_force = sdk_levels_in_force[static_cast<size_t>(row - hal_brx_sdk_verbosity_table)];
    const kq_status_t st =
        row->setter(brx_handle, KQ_LOG_VERBOSITY_TARGET_MODULE, static_cast<kq_verbosity_level_t>(row->level),
                    static_cast<kq_verbosity_level_t>(hal_brx_api_verb_level_dflt));
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR %s: level %s refused: %s", row->path, name, kq_status_str(st));
        // The row already holds the refused level, so it is put back. With 1 in force and 4
        // refused, the node reads 1 again and the in-force entry stays 1.
        row->level = in_force;
        return 1;
    }
    in_force = row->level;
    return 0;
}

// Serves as both callbacks of the dump node, and makes a dump only when zof_get accepts the
// output.
int hal_brx_sdk_debug_dump_node_cb(const char *, zof_out *out, void *)
{
    if (!zof_get(out))
        return 0;
    char path[4096];
    if (!kestd_path(HAL_BRX_SDK_DEBUG_DUMP_FILE, path, sizeof(path)))
        return 0;
    // A dump the SDK refuses was not made: the operator is told, and asks
    // again.
    if (const kq_status_t st = kq_api_dbg_generate_dump(brx_handle, path); st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR SDK debug dump to %s failed: %s", path, kq_status_str(st));
        return 1;
    }
    return 0;
}

// A refused node is logged and the rest are still added: the row's level
// still applies, only the operator's switch for it is missing.
uint8_t hal_brx_log_level_zof_init(void)
{
    namespace zof = hal_brx::zof;
    // The result starts from the dump node's outcome and can only drop to 0 afterwards, so 1 means
    // that every node was added.
    uint8_t all = zof::add_logged(HAL_BRX_SDK_DEBUG_DUMP_NODE,
                                  zof::desc(ZOF_TYPE_ACTION, "SDK debug dump", 0600, nullptr, 1),
                                  hal_brx_sdk_debug_dump_node_cb, hal_brx_sdk_debug_dump_node_cb) == 1;
    for (hal_brx_log_level_entry &row : hal_brx_log_level_table) {
        if (!row.path)
            continue;
        if (zof::add_logged(row.path, row.desc, nullptr, hal_brx_log_node_wr, &row) != 1)
            all = 0;
        // Applies the row's stored value even if its node was refused. The mask starts with all
        // bits set, so a port row at "on" keeps 0x4 and loses 0x10000000 here; without this call
        // the verbose lines would stay on until someone wrote the node.
        hal_brx::dropped(hal_brx_log_node_wr(row.path, nullptr, &row), hal_brx::why::logged);
    }
    return all;
}

// Only adds the nodes; no setter is called here. A row without a setter gets a warning but does
// not lower the result.
uint8_t hal_brx_sdk_verbosity_zof_init(void)
{
    uint8_t all = 1;
    for (uint32_t i = 0; i < HAL_BRX_SDK_VERBOSITY_ROW_COUNT; ++i) {
        hal_brx_sdk_verbosity_entry &row = hal_brx_sdk_verbosity_table[i];
        // Recorded before the node is added, so that a first write the SDK refuses has a level to
        // fall back to.
        sdk_levels_in_force[i] = row.level;
        if (!row.setter)
            HAL_BRX_WARN("WARN verbosity level for SDK module %u not present", i);
        else if (hal_brx::zof::add_logged(row.path, row.desc, nullptr, hal_brx_sdk_verbosity_node_wr, &row) != 1)
            all = 0;
    }
    return all;
}

// Only the last step, the system-wide verbosity, decides the result; failures of the two steps
// before it are logged and passed over.
uint8_t hal_brx_sdk_log_init(kq_api_handle_t handle)
{
    // Without the SDK's log and kernel-network set-up the daemon still runs,
    // but an operator must be able to see why SDK lines or netdevs are missing.
    if (const kq_status_t st = kq_log_init(1, 0, hal_brx_log_cb); st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to init SDK log, error: %s", kq_status_str(st));
    // A bring-up after an end (slot 2) finds the kernel-network set-up of the
    // first one still in place.
    if (const kq_status_t st = kq_net_init(hal_brx_log_cb, 1, 1);
        st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ALREADY_INITIALIZED)
        HAL_BRX_ERR("ERR Failed to init SDK net, error: %s", kq_status_str(st));
    const kq_status_t status =
        kq_api_system_log_verbosity_level_set(handle, KQ_LOG_VERBOSITY_TARGET_BOTH, KQ_VERBOSITY_LEVEL_ERROR,
                                              static_cast<kq_verbosity_level_t>(hal_brx_api_verb_level_dflt));
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to set SDK VERBOSITY level, error: %s", kq_status_str(status));
        return 0;
    }
    return 1;
}

// Returns 0 only when hal_brx_sdk_log_init does.
uint8_t hal_brx_logging_init(void)
{
    // A missing node was logged where it was refused; logging itself works
    // without it, so the module goes on.
    hal_brx::dropped(hal_brx_log_level_zof_init(), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_sdk_verbosity_zof_init(), hal_brx::why::logged);
    if (!hal_brx_sdk_log_init(brx_handle)) {
        HAL_BRX_ERR("ERR Failed to initialise log module");
        return 0;
    }
    return 1;
}

} // extern "C"

// The LOGGER module record; its own pass-1 initialisation is hal_brx_logging_init.
namespace {
// Describes the module to HAL_BRX_MODULE_DEFINE. The ops and data types repeat those given to
// HAL_BRX_MODULE_DECLARE in the header, so a change to one has to be made in both.
struct log_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_LOGGER;
    static constexpr const char *word = "log";
    using ops = hal_brx_module_chip_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
    static void missing() { HAL_BRX_ERR("ERR invalid log engine"); }
    static uint8_t own_init(hal_brx_module_init_ctx *) { return hal_brx_logging_init(); }
};
} // namespace

HAL_BRX_MODULE_DEFINE(log, log, log_module);
