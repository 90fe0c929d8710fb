// Host interface module: its life cycle (the chip hook fills the capability
// queries in pass 0; pass 1 adds the nodes and starts the host interface),
// the knob that switches all traps off, the one trap switchable at run time,
// the host-interface counters node and two operations slots that do nothing.
#include "hal_brx_host_ifc.h"
#include "core/hal_brx_status.h"
#include "hal_brx_host_ifc_trap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <hal_core.h>
#include <zof.h>

#include "acl/hal_brx_acl.h"
#include "hal_brx_backend_slots_host_ifc.h"
#include "hal_brx_host_ifc_health.h"
#include "hal_brx_host_ifc_internal.h"
#include "interface/hal_brx_if_membership.h"
#include "core/hal_brx_kestd_conf.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

extern "C" {
// Ties the host interface to the daemon's life cycle and its node tree. Module start registers the
// nodes and loads their configuration before it calls hal_brx_host_ifc_init; finish raises a flag,
// turns fatal-failure detection off and stops the health timer. A read of the counters node builds
// two request records, has the SDK fill them and prints global, trap and group sections. The
// run-time trap switch shares the trap_en array between its node, which holds the setting, and the
// write callback, which turns that setting into an SDK trap action.
extern uint8_t hal_brx_host_ifc_finished;

// Backs the counters node directly and starts at 0, so a read of that node prints a notice instead
// of counters until the node is set to a nonzero value.
uint8_t hal_brx_trap_counters_read_enable = 0;
HAL_BRX_RESET_TO_START(hal_brx_trap_counters_read_enable);
}

namespace {

// The traps the operator can switch at run time, and their enable values
// indexed by trap id.
struct dyn_trap {
    const char *name;
    uint32_t trap_id;
};
// A new row needs a trap_id below kTrapEnSize, because hal_brx_dyn_trap_init indexes trap_en with
// it unchecked, and a matching row in trap_info, without which the write callback programs
// nothing. The name becomes part of the node path, here /config/trap/l3-mtu-err/enable.
constexpr dyn_trap kDynTraps[] = {{"l3-mtu-err", HAL_BRX_TRAP_L3_MTU_ERR}};
constexpr uint32_t kTrapEnSize = 1080;
// Nonzero means trap to the CPU and 0 means discard. The nodes keep pointers to single bytes of
// this array, so it must stay in static storage.
uint8_t trap_en[kTrapEnSize];
HAL_BRX_RESET_TO_START(trap_en);

constexpr const char *kTrapConf = "/etc/velorin/kestd.d/trap.conf";
constexpr const char *kCountersNode = "/run/stats/hostifc";

// Gives the change logger the signature of a write callback. It reports 0 and does no more than
// log, so a write to the knob does not reprogram traps from here.
int config_changed(const char *path, zof_out *out, void *ctx)
{
    config_change_log(path, out, ctx);
    return 0;
}

struct host_ifc_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_HOST_IFC;
    static constexpr const char *word = "host_ifc";
    using ops = hal_brx_host_ifc_module_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(0, 1);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        // The nodes come first so that the value of the disable knob has been loaded from the
        // configuration file by the time the host interface starts.
        hal_brx_host_ifc_zof_init();
        if (hal_brx_host_ifc_init(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Failed to initialise host ifc");
            return 0;
        }
        return 1;
    }

    // The flag is raised before anything is taken down, and the release store makes earlier writes
    // visible to a thread that reads it with acquire. A failure to turn detection off is logged by
    // the setter and does not keep the timer from being stopped; finish reports success either
    // way.
    static uint8_t own_finish(hal_brx_module_ctx *)
    {
        __atomic_store_n(&hal_brx_host_ifc_finished, 1, __ATOMIC_RELEASE);
        hal_brx::dropped(hal_brx_fatal_failure_detection_set(0), hal_brx::why::logged);
        hal_brx_health_check_stop();
        return 1;
    }
};

// ---- the counters node ------------------------------------------------------

std::string line(char c, size_t n)
{
    return std::string(n, c) + "\n";
}

// The casts to unsigned long make the arguments match the %lu conversions whatever integer type
// the SDK gives the fields.
void print_global(zof_out *out, const kq_host_ifc_counters_t &c)
{
    const kq_host_ifc_global_counters_t &g = c.global;
    zof_printf(out, "%sGLOBAL COUNTERS:\n%s", line('=', 50).c_str(), line('=', 50).c_str());
    zof_printf(out, "   Event Counter                 : %lu\n", static_cast<unsigned long>(g.event_counter));
    zof_printf(out, "   ToCPU Packets/Bytes           : %lu/%lu\n", static_cast<unsigned long>(g.tocpu_packets),
               static_cast<unsigned long>(g.tocpu_bytes));
    zof_printf(out, "   ToCPU Buffer Drops            : %lu\n", static_cast<unsigned long>(g.tocpu_buffer_drops));
    zof_printf(out, "   FromCPU Data Packets/Bytes    : %lu/%lu\n", static_cast<unsigned long>(g.fromcpu_data_packets),
               static_cast<unsigned long>(g.fromcpu_data_bytes));
    zof_printf(out, "   FromCPU Control Packets/Bytes : %lu/%lu\n",
               static_cast<unsigned long>(g.fromcpu_control_packets),
               static_cast<unsigned long>(g.fromcpu_control_bytes));
    zof_printf(out, "\n");
}

// Walks the same array twice, first for packet traps and then for event traps, because the two
// kinds are printed in separate sections with different layouts. The heading shows trap_count,
// which also counts the entries that both loops skip.
void print_traps(zof_out *out, const kq_host_ifc_counters_t &c)
{
    const std::string dash = line('-', 79), eq = line('=', 79);
    zof_printf(out, " Number of Trap Counters: %d \n\n", static_cast<int>(c.trap_count));
    zof_printf(out, "%s               PACKET TRAP ID COUNTERS\n%s", dash.c_str(), eq.c_str());
    zof_printf(out, "%-35s %-7s %-10s %-20s\n", "Trap", "TrapID", "TrapGroup", "ToCPU Packets/Bytes");
    zof_printf(out, "%s", eq.c_str());
    for (uint32_t i = 0; i < c.trap_count; ++i) {
        const kq_host_ifc_trap_id_counters_t &t = c.traps[i];
        // An entry with trap id 0 is treated as unfilled and skipped; the range request made by
        // hal_brx_trap_counters_create starts at id 1 to match.
        if (t.trap_id && t.kind == KQ_HOST_IFC_TRAP_COUNTER_PACKET)
            zof_printf(out, "%-35s %-10d %-10d  %10lu/%-10lu\n", kq_host_ifc_trap_id_str(t.trap_id),
                       static_cast<int>(t.trap_id), static_cast<int>(t.trap_group), static_cast<unsigned long>(t.count),
                       static_cast<unsigned long>(t.bytes));
    }
    zof_printf(out, "%s               Event TRAP ID COUNTERS\n%s\n", dash.c_str(), dash.c_str());
    for (uint32_t i = 0; i < c.trap_count; ++i) {
        const kq_host_ifc_trap_id_counters_t &t = c.traps[i];
        if (!t.trap_id || t.kind != KQ_HOST_IFC_TRAP_COUNTER_EVENT)
            continue;
        zof_printf(out, "   Trap                          : %s\n", kq_host_ifc_trap_id_str(t.trap_id));
        zof_printf(out, "   TrapID                        : %d\n", static_cast<int>(t.trap_id));
        zof_printf(out, "   TrapGroup                     : %d\n", static_cast<int>(t.trap_group));
        zof_printf(out, "   TrapType                      : %s\n", "Event");
        zof_printf(out, "   Event Counter                 : %lu\n\n", static_cast<unsigned long>(t.count));
    }
}

// Joins the SDK's group counters with the policer settings in brx_trap_policer_info_tbl, using the
// group number as the index into that table.
void print_groups(zof_out *out, const kq_host_ifc_counters_t &c)
{
    zof_printf(out, "%s       TRAP GROUP COUNTERS (%d)        \n%s", line('-', 120).c_str(),
               static_cast<int>(c.group_count), line('=', 120).c_str());
    zof_printf(out, "%47s %40s %18s\n", "Event", "ToCPU", "ToCPU");
    zof_printf(out, "%-35s %-5s %-10s %-10s %-15s %-14s %-14s\n", "TrapGroup", "ID", "Counter", "Policer",
               "cir/cbs/ebs", "Packets/Bytes", "Exceed Rate Drop Packets");
    zof_printf(out, "%s", line('=', 120).c_str());
    for (uint32_t i = 0; i < c.group_count; ++i) {
        const kq_host_ifc_trap_group_counters_t &g = c.groups[i];
        // Group 0 is a real group but is accepted at index 0 alone; a 0 further on marks an
        // unfilled entry. With groups 0, 5, 0 in the answer, the first two are printed and the
        // third is skipped.
        if (g.trap_group == 0 && i != 0)
            continue;
        // Groups past the table (the SDK counts up to 62) have no row.
        const hal_brx_trap_policer_info *row =
            g.trap_group < HAL_BRX_TRAP_GROUP_COUNT ? &brx_trap_policer_info_tbl[g.trap_group] : nullptr;
        const char *name = row && row->name ? row->name : "";
        // Without a row the attributes are all zero, so the cir/cbs/ebs column shows zeros rather
        // than stale values.
        const kq_policer_attributes_t attr = row ? row->sdk_attr : kq_policer_attributes_t{};
        // The else branch serves two cases, a group without a row and a row without a policer.
        // Both show "NA" as the policer, but the second still prints its name and its table
        // attributes.
        if (row && row->policer_id != HAL_BRX_POLICER_ID_NONE)
            zof_printf(out, "%-35s %-5d %-10lu %-10lu %5u/%2u/%-5u %5lu/%-15lu %-20lu\n", name,
                       static_cast<int>(g.trap_group), static_cast<unsigned long>(g.event_counter),
                       static_cast<unsigned long>(row->policer_id), static_cast<unsigned>(attr.cir),
                       static_cast<unsigned>(attr.cbs), static_cast<unsigned>(attr.ebs),
                       static_cast<unsigned long>(g.tocpu_packets), static_cast<unsigned long>(g.tocpu_bytes),
                       static_cast<unsigned long>(g.exceed_rate_drops));
        else
            zof_printf(out, "%-35s %-5d %-10lu %-10s %5u/%2u/%-5u %5lu/%-15lu %-20lu\n", name,
                       static_cast<int>(g.trap_group), static_cast<unsigned long>(g.event_counter), "NA",
                       static_cast<unsigned>(attr.cir), static_cast<unsigned>(attr.cbs),
                       static_cast<unsigned>(attr.ebs), static_cast<unsigned long>(g.tocpu_packets),
                       static_cast<unsigned long>(g.tocpu_bytes), static_cast<unsigned long>(g.exceed_rate_drops));
    }
}

} // namespace

extern "C" {

HAL_BRX_NODISCARD int hal_brx_trap_counters_zof_read_callback(const char *, zof_out *out, void *)
{
    if (!hal_brx_trap_counters_read_enable) {
        zof_printf(out, "Host trap counters read is disabled\n");
        HAL_BRX_INFO("Host trap counters read is disabled");
        return 0;
    }
    // Two records are needed because one request yields either trap counters or group counters:
    // hal_brx_trap_counters_get sets the count of the other kind to 0. They are fetched
    // independently, so if one request fails the section of the other is still printed. The global
    // block comes from the trap answer and is missing when that request fails.
    hal_brx_trap_counters *traps = hal_brx_trap_counters_create(KQ_HOST_IFC_COUNTERS_TRAP_RANGE);
    hal_brx_trap_counters *groups = hal_brx_trap_counters_create(KQ_HOST_IFC_COUNTERS_GROUP_LIST);
    if (traps && hal_brx_trap_counters_get(traps)) {
        print_global(out, traps->counters);
        print_traps(out, traps->counters);
    }
    if (groups && hal_brx_trap_counters_get(groups))
        print_groups(out, groups->counters);
    // Both records belong to this function, and freeing a null pointer is allowed, so no check is
    // needed when a creation returned none.
    std::free(traps);
    std::free(groups);
    return 0;
}

HAL_BRX_NODISCARD int hal_brx_trap_counters_zof_write_callback(const char *, zof_out *, void *)
{
    // The message reads the node's variable, so it names the new setting only because the value is
    // stored before this callback runs.
    HAL_BRX_INFO("%s host trap counters read", hal_brx_trap_counters_read_enable ? "Enabling" : "Disabling");
    return 0;
}

} // extern "C"

namespace {

// Why a configuration file could not be loaded, from the errno of the load.
std::string conf_refusal_text(int err)
{
    // Turns the errno into the end of a sentence that follows the file name in the log. Values
    // without a wording of their own fall back to strerror, for example "could not be read:
    // Permission denied" for EACCES.
    switch (err) {
    case ENOENT:
        return "is missing";
    case EISDIR:
        return "is a directory, not a regular file";
    case ENODEV:
        return "is not a regular file";
    case EFBIG:
        return "is larger than a configuration file may be";
    case EMSGSIZE:
        return "has a line longer than a configuration line may be";
    default:
        return std::string("could not be read: ") + std::strerror(err);
    }
}

} // namespace

HAL_BRX_MODULE_DEFINE(host_ifc, host_ifc, host_ifc_module);

extern "C" {

void hal_brx_host_ifc_zof_init(void)
{
    hal_brx::dropped(hal_brx::zof::add_logged("/config/hal/brx/disable_host_ifc",
                                   hal_brx::zof::boolean("Knob to disable all traps in Quillon", 0644,
                                                         &hal_brx_disable_host_ifc),
                                   nullptr, config_changed), hal_brx::why::logged);
    // The load has to follow the registration above, so that the setting in the file has a node to
    // land on.
    hal_brx::dropped(zof_config_load(HAL_BRX_KESTD_CONF, "/config/", "hal/brx/disable_host_ifc"), hal_brx::why::logged);
    hal_brx_host_ifc_counters_zof_init();
}

void hal_brx_host_ifc_counters_zof_init(void)
{
    hal_brx::dropped(hal_brx::zof::add_logged(kCountersNode,
                                   hal_brx::zof::boolean("Show Hash Tables", 0644, &hal_brx_trap_counters_read_enable),
                                   hal_brx_trap_counters_zof_read_callback,
                                   hal_brx_trap_counters_zof_write_callback), hal_brx::why::logged);
}

void hal_brx_host_ifc_counters_zof_deinit(void)
{
    // The check lets this be called when the node was not added or has already been removed.
    if (zof_exists(kCountersNode))
        zof_del(kCountersNode);
}

// Builds a record whose filter asks for everything of the chosen kind; pass it to
// hal_brx_trap_counters_get to fill the counters. The caller owns the record and releases it with
// std::free. An unsupported type gives a null pointer.
hal_brx_trap_counters *hal_brx_trap_counters_create(uint32_t type)
{
    // Treats the trap range as the highest type number, so after this check the default case below
    // stands for that type. A new type numbered above it needs both this bound and the switch
    // extended.
    if (type > KQ_HOST_IFC_COUNTERS_TRAP_RANGE) {
        HAL_BRX_ERR("ERR unsupported type %u", type);
        return nullptr;
    }
    auto *rec = HAL_BRX_CALLOC_OF(hal_brx_trap_counters, 1);
    kq_host_ifc_counters_filter_t &f = rec->filter;
    f.type = type;
    switch (type) {
    case KQ_HOST_IFC_COUNTERS_GROUP_LIST:
        for (uint32_t i = 0; i < KQ_HOST_IFC_COUNTERS_GROUPS; ++i)
            f.u.groups.ids[i] = i;
        f.u.groups.count = KQ_HOST_IFC_COUNTERS_GROUPS;
        break;
    case KQ_HOST_IFC_COUNTERS_TRAP_LIST:
        for (uint32_t i = 0; i < KQ_HOST_IFC_COUNTERS_TRAPS; ++i)
            f.u.traps.ids[i] = i;
        f.u.traps.count = KQ_HOST_IFC_COUNTERS_TRAPS;
        break;
    case KQ_HOST_IFC_COUNTERS_GROUP_RANGE:
        // The answer holds 63 groups: 0 to 62.
        f.u.range = {0, KQ_HOST_IFC_COUNTERS_GROUPS - 1};
        break;
    default:
        // Trap ids count from 1, unlike group numbers, so the last id equals the number of traps
        // and last - first + 1 gives exactly KQ_HOST_IFC_COUNTERS_TRAPS.
        f.u.range = {1, KQ_HOST_IFC_COUNTERS_TRAPS};
        break;
    }
    return rec;
}

// Sets the expected counts from the filter and then lets the SDK fill the counters in the same
// record. A list takes its own count and a range takes last - first + 1, so groups 0 to 62 give
// 63. Returns 0 for a null record, an unsupported type or an SDK error, and the counters must not
// be used then.
HAL_BRX_NODISCARD uint8_t hal_brx_trap_counters_get(hal_brx_trap_counters *rec)
{
    if (!rec)
        return 0;
    const kq_host_ifc_counters_filter_t &f = rec->filter;
    kq_host_ifc_counters_t &c = rec->counters;
    switch (f.type) {
    case KQ_HOST_IFC_COUNTERS_GROUP_LIST:
        c.group_count = f.u.groups.count;
        c.trap_count = 0;
        break;
    case KQ_HOST_IFC_COUNTERS_TRAP_LIST:
        c.group_count = 0;
        c.trap_count = f.u.traps.count;
        break;
    case KQ_HOST_IFC_COUNTERS_GROUP_RANGE:
        c.group_count = f.u.range.last - f.u.range.first + 1;
        c.trap_count = 0;
        break;
    case KQ_HOST_IFC_COUNTERS_TRAP_RANGE:
        c.group_count = 0;
        c.trap_count = f.u.range.last - f.u.range.first + 1;
        break;
    default:
        HAL_BRX_ERR("ERR unsupported type %u", f.type);
        return 0;
    }
    const kq_status_t st = kq_api_host_ifc_counters_get(brx_handle, KQ_ACCESS_CMD_READ, &f, &c);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR type %u failed: %s", f.type, kq_status_str(st));
        return 0;
    }
    return 1;
}

// Applies the current trap_en value of one trap to the SDK. The node stores the new value before
// the callback runs, so nothing is taken from the arguments except the trap id. A trap that has no
// row in trap_info is left alone and 0 is returned.
int hal_brx_trap_write_cfg_cb(const char *, zof_out *, void *ctx)
{
    if (!ctx)
        return 0;
    // The context is the trap id itself stored in a pointer, not an address: trap 82 arrives as
    // the pointer value 82. It must not be dereferenced, and id 0 cannot be told from a missing
    // context.
    const auto trap_id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx));
    uint32_t action = KQ_TRAP_ACTION_DISCARD;
    // The bound is tested before the array is read. An id of 1080 or above has no enable value and
    // is therefore set to discard.
    if (trap_id < kTrapEnSize && trap_en[trap_id]) {
        action = KQ_TRAP_ACTION_TRAP_2_CPU;
        HAL_BRX_DBG("Setting action to TRAP_2_CPU");
    } else {
        HAL_BRX_DBG("Setting action to DISCARD");
    }
    const hal_brx_trap_info_entry *row = nullptr;
    for (const hal_brx_trap_info_entry &r : trap_info)
        if (r.trap_id == trap_id) {
            row = &r;
            break;
        }
    if (!row)
        return 0;
    HAL_BRX_DBG("Trap id %d enabled/disabled %d trap_group %u \n", static_cast<int>(trap_id),
                trap_id < kTrapEnSize ? trap_en[trap_id] : 0, row->trap_group);
    const kq_host_ifc_trap_key_t key{KQ_HOST_IFC_TRAP_KEY_TRAP_ID, trap_id};
    // The SDK call sets group and action together, so the group from the table has to be sent
    // along even though only the action changes.
    const kq_host_ifc_trap_attr_t attr{row->trap_group, action};
    const kq_status_t st = kq_api_host_ifc_trap_id_ext_set(brx_handle, KQ_ACCESS_CMD_SET, &key, &attr);
    HAL_BRX_SDK_TRACE(host_ifc_trap_id_ext_set, KQ_ACCESS_CMD_SET, st);
    if (st != KQ_STATUS_SUCCESS) {
        hal_brx_acl_errlog("failed to set trap %u group %u action %u error: %s", trap_id, row->trap_group, action,
                           kq_status_str(st));
        return static_cast<int>(st);
    }
    return 0;
}

void hal_brx_dyn_trap_init(void)
{
    for (const dyn_trap &t : kDynTraps) {
        // Set before the node exists, so the trap counts as enabled even when no path can be built
        // or the configuration file says nothing about it. The node's default below has to agree
        // with it.
        trap_en[t.trap_id] = 1;
        char *path = zof_make_path("/config/trap/%s/enable", t.name);
        if (!path)
            continue;
        zof_node_desc d = hal_brx::zof::boolean("trap - enable/disable", 0644, &trap_en[t.trap_id]);
        d.dflt = 1;
        hal_brx::dropped(hal_brx::zof::add_logged(path, d, nullptr, hal_brx_trap_write_cfg_cb,
                                       reinterpret_cast<void *>(static_cast<uintptr_t>(t.trap_id))), hal_brx::why::logged);
        HAL_BRX_DBG("%s trap_name %s trap_id %d", path, t.name, static_cast<int>(t.trap_id));
        std::free(path);
    }
    // Runs after the loop so that the nodes exist when the file is applied. A failed load is
    // logged and leaves the defaults set above in place.
    if (zof_config_load(kTrapConf, "/config/", "trap") < 0) {
        // Saved at once, because building the message and logging it may change errno.
        const int err = errno;
        hal_brx_acl_errlog("Failed to load the trap config file, err: %s %s", kTrapConf, conf_refusal_text(err).c_str());
    }
}

void hal_brx_set_storm_control_rate(hal_brx_backend *, uint32_t, uint32_t, uint32_t)
{
    HAL_BRX_DBG("called");
}

// Returns 0 without touching the queues argument, so a caller must not read results from it.
HAL_BRX_NODISCARD uint8_t hal_brx_cpu_queues_get(hal_brx_backend *, void *)
{
    return 0;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_set_storm_control_rate);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_cpu_queues_get);
