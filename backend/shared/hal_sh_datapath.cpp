// The shared datapath layer's operations: creation of the state block and its
// registration with the daemon's infra class, the routing of the daemon's
// datapath calls to the platform, the warm-restart checks and commits, and
// the buffer dump.
#include "hal_sh_datapath.h"
#include "hal_sh_qos_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_kestd_conf.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_zof.h"
#include "hal_sh_datapath_int.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

extern "C" {
// Gives access to the daemon's kept copy of the state block, the baseline that the modified checks
// compare the live block with and that the three commit functions bring up to date.
hal_infra_class hal_sh_datapath_infra;
// While this is non-zero, all three modified checks answer 1 whatever the comparison would give.
uint8_t hal_sh_datapath_force_modified;
}
HAL_BRX_RESET_TO_START(hal_sh_datapath_force_modified);

namespace hal_sh {

namespace {
// The block this layer created (the handle points at it too) and the number
// of ports its queue-map array holds.
hal_sh_datapath_state *g_state;
uint32_t g_port_map_count;
} // namespace

uint32_t port_map_count()
{
    return g_port_map_count;
}

hal_sh_port_queue_map *queue_map(hal_sh_datapath_state *st, int32_t port)
{
    if (!st)
        return nullptr;
    // Port -1 is the CPU port; its map is a separate allocation and not an element of the port
    // array.
    if (port == -1)
        return st->cpu_queue_map;
    // With 64 ports, 0 to 63 are answered, while 64 and -2 give NULL. The bound is the count saved
    // when the array was allocated, so it matches the array even if hal_num_ports_max changes
    // later.
    if (port < 0 || static_cast<uint32_t>(port) >= g_port_map_count)
        return nullptr;
    return &st->port_queue_map[port];
}

// Frees the CoS array of each group before the group array that holds their pointers, then clears
// pointer and count so that a second call on the same info does nothing. The names in pg_names are
// left to the caller.
void groups_free(hal_sh_priority_group_info *info)
{
    for (int32_t k = 0; k < info->pg_count && info->pgs; ++k)
        std::free(info->pgs[k].cos_list.items);
    std::free(info->pgs);
    info->pgs = nullptr;
    info->pg_count = 0;
}

namespace {

// Frees what the block owns before the block itself. A NULL block is accepted, which the first
// initialisation relies on. The caller must drop or replace its own pointers afterwards.
void state_free(hal_sh_datapath_state *st)
{
    if (!st)
        return;
    groups_free(&st->priority_groups);
    hal_str_list_free_no_return(&st->priority_groups.pg_names);
    std::free(st->port_queue_map);
    std::free(st->cpu_queue_map);
    std::free(st);
}

// The daemon's kept copy of the block (NULL before registration).
hal_sh_datapath_state *kept()
{
    return static_cast<hal_sh_datapath_state *>(hal_infra_class_get(&hal_sh_datapath_infra));
}

// The kept copy's groups are its own deep copies (slot 18); its maps are the
// live block's and are not freed through it.
void kept_free()
{
    // The groups go first, while the kept copy can still be reached through the infra class.
    if (hal_sh_datapath_state *k = kept())
        groups_free(&k->priority_groups);
    hal_infra_class_fini(&hal_sh_datapath_infra);
}

} // namespace
} // namespace hal_sh

// The kept copy goes before the live block, whose queue maps it shares. Clearing g_state keeps a
// later initialisation from freeing the block twice, and with a zero count queue_map refuses every
// port except -1.
HAL_BRX_RESET(sh_datapath_state)
{
    hal_sh::kept_free();
    hal_sh::state_free(hal_sh::g_state);
    hal_sh::g_state = nullptr;
    hal_sh::g_port_map_count = 0;
    hal_sh::reader_reset();
}

namespace {

using hal_sh::queue_map;

hal_sh_datapath_state *state_of(hal_brx_backend *backend)
{
    return backend ? static_cast<hal_sh_datapath_state *>(backend->sh_datapath_state) : nullptr;
}

// The state block and the platform's operations of a call, or the code to
// answer when either is missing.
struct call_ctx {
    hal_sh_datapath_state *st = nullptr;
    hal_sh_backend_ops *ops = nullptr;
    // Callers test this as a truth value, so the scheme depends on HAL_SH_DP_OK being zero.
    uint32_t missing = HAL_SH_DP_OK;
};

// Looks up both pointers and logs one error line under the caller's name when either is absent.
// The caller must return c.missing before it touches st or ops.
call_ctx ctx_of(hal_brx_backend *backend, const char *fn)
{
    call_ctx c;
    c.st = state_of(backend);
    c.ops = hal_sh_backend_ops_get(backend);
    if (!c.st || !c.ops) {
        HAL_BRX_ERR("ERR %s: shared datapath state not initialised", fn);
        c.missing = HAL_SH_DP_NO_DATA;
    }
    return c;
}

// A port's queue map for a call, or NULL with an error line for a port the
// maps do not cover.
hal_sh_port_queue_map *port_map_or_log(hal_sh_datapath_state *st, int32_t port, const char *fn)
{
    hal_sh_port_queue_map *map = queue_map(st, port);
    if (!map)
        HAL_BRX_ERR("ERR %s: invalid hal port %d", fn, port);
    return map;
}

// A platform call whose operation may be missing on a platform.
template <class Fn, class... A>
uint32_t platform_call(Fn fn, A... args)
{
    // An operation the platform leaves NULL is answered as not supported, and nothing is logged
    // here. Callers that want a log line wrap the result in log_platform_code.
    return fn ? fn(args...) : HAL_SH_DP_NOT_SUPPORTED;
}

// Passes the code through unchanged, so it can wrap a return value. Any code other than OK gives a
// warning, including the not-supported answer of platform_call.
HAL_BRX_NODISCARD uint32_t log_platform_code(const char *fn, uint32_t rc)
{
    if (rc != HAL_SH_DP_OK)
        HAL_BRX_WARN("WARN %s: %s", fn, hal_sh_error_text(rc));
    return rc;
}

bool cos_index_ok(int32_t index, const char *fn)
{
    // The queue arrays of a map are indexed directly with this value, so it has to be checked
    // before each access: 0 to HAL_SH_QUEUE_MAP_SIZE - 1 pass.
    if (index < 0 || index >= HAL_SH_QUEUE_MAP_SIZE) {
        HAL_BRX_ERR("ERR %s: cos index %d out of range", fn, index);
        return false;
    }
    return true;
}

// A file loaded into the state tree; a failure is logged only.
void config_load(const char *fn, const char *path, const char *root, const char *key)
{
    // The path is tested first so that zof_config_load is not called with NULL. The log line then
    // needs the "(none)" text, because %s must be given a string.
    if (!path || zof_config_load(path, root, key) < 0)
        HAL_BRX_CRIT("CRIT %s: could not load config file %s", fn, path ? path : "(none)");
}

} // namespace

extern "C" {

const char *hal_sh_error_text(uint32_t code)
{
    // The code is the index into the message table, and the bound keeps a code the table does not
    // cover from reading past its end. The code is unsigned, so one comparison is enough.
    return code < hal_asic_error_msg_count ? hal_asic_error_msg[code] : "unknown error";
}

hal_sh_datapath_state *hal_sh_datapath_state_get(hal_brx_backend *backend)
{
    return state_of(backend);
}

// The pointer is the one hal_sh_backend_init stored. That call has to come before
// hal_sh_datapath_init, which otherwise finds no operations and skips the platform's own
// initialisation.
hal_sh_backend_ops *hal_sh_backend_ops_get(hal_brx_backend *backend)
{
    return backend ? static_cast<hal_sh_backend_ops *>(backend->sh_backend_ops) : nullptr;
}

// Replaces any earlier block, publishes the new one in the handle, runs the platform's
// initialisation and then registers the block with the daemon. A platform failure does not stop
// the later steps; its code is returned at the end.
uint32_t hal_sh_datapath_init(hal_brx_backend *backend)
{
    // A block of an earlier backend of this process (torn down and
    // enumerated again) is released rather than lost.
    hal_sh::kept_free();
    hal_sh::state_free(hal_sh::g_state);
    hal_sh::reader_reset();

    auto *st = HAL_BRX_CALLOC_OF(hal_sh_datapath_state, 1);
    // The count is taken from the same value as the array size below, since queue_map uses it as
    // the array's bound.
    hal_sh::g_port_map_count = hal_num_ports_max;
    st->port_queue_map = HAL_BRX_CALLOC_OF(hal_sh_port_queue_map, hal_num_ports_max);
    st->cpu_queue_map = HAL_BRX_CALLOC_OF(hal_sh_port_queue_map, 1);
    hal_sh::g_state = st;
    // The handle must hold the block before the platform's datapath_init runs, so that the
    // platform can reach it through hal_sh_datapath_state_get.
    backend->sh_datapath_state = st;

    uint32_t rc = HAL_SH_DP_OK;
    hal_sh_backend_ops *ops = hal_sh_backend_ops_get(backend);
    if (ops && ops->datapath_init)
        rc = ops->datapath_init(backend);
    if (rc != HAL_SH_DP_OK)
        HAL_BRX_ERR("ERR %s: datapath init failed: rv %d: %s", "hal_sh_datapath_init", static_cast<int>(rc),
                    hal_sh_error_text(rc));

    // Registration follows the platform's initialisation, which has by then had its turn to fill
    // the block. A failure here is logged but does not change the returned code.
    if (hal_infra_class_init(&hal_sh_datapath_infra, st, sizeof(*st)) != 0)
        HAL_BRX_ERR("ERR hal_sh_datapath_init: datapath state not registered with the daemon");

    // The backend is registered as the callback's context, and the print callback casts it back to
    // that type; the two must be changed together.
    hal_brx::dropped(hal_brx::zof::add_logged(HAL_SH_PACKET_BUFFERS_NODE, hal_brx::zof::show("Datapath QoS Packet Buffer Info"),
                                   hal_sh_datapath_packet_buffers_zof_print_callback, nullptr, backend), hal_brx::why::logged);
    return rc;
}

// A NULL node, or one without a write function, is skipped and still answered with OK.
uint32_t hal_sh_datapath_config_node_write(hal_brx_backend *backend, hal_sh_config_node *node)
{
    if (node && node->write)
        node->write(backend, node, 0);
    return HAL_SH_DP_OK;
}

uint32_t hal_sh_datapath_file_read(hal_brx_backend *backend)
{
    hal_sh_backend_ops *ops = hal_sh_backend_ops_get(backend);
    // The platform chooses the file. Without operations or without datapath_file_get the path is
    // NULL, which config_load reports as a failed load; the caller gets OK either way.
    const char *path = ops && ops->datapath_file_get ? ops->datapath_file_get(backend) : nullptr;
    config_load("hal_sh_datapath_file_read", path, "/config/traffic/", "dos/");
    return HAL_SH_DP_OK;
}

// Unlike the datapath file, this path is fixed and the backend is not consulted. A failed load
// shows only in the log.
uint32_t hal_sh_fast_linkup_config_file_read(hal_brx_backend *)
{
    config_load("hal_sh_fast_linkup_config_file_read", HAL_BRX_KESTD_CONF, "/config/", "interface/");
    return HAL_SH_DP_OK;
}

// Follows the pattern of the per-port setters: state and operations first, then the port's map,
// then the platform call. Port -1 is accepted and hands the CPU port's map to the platform.
uint32_t hal_sh_datapath_cos_map_set(hal_brx_backend *backend, int32_t port)
{
    call_ctx c = ctx_of(backend, __func__);
    if (c.missing)
        return c.missing;
    hal_sh_port_queue_map *map = port_map_or_log(c.st, port, __func__);
    if (!map)
        return HAL_SH_DP_INVALID;
    return platform_call(c.ops->cos_map_set, backend, port, map);
}

// Answers 0 for a missing state, a bad index or a bad port as well as for queue 0. The bad index
// and the bad port also leave an error line; a missing state does not.
int32_t hal_sh_datapath_cos_map_uc_queue_get(hal_brx_backend *backend, int32_t port, int32_t index)
{
    hal_sh_datapath_state *st = state_of(backend);
    if (!st || !cos_index_ok(index, __func__))
        return 0;
    hal_sh_port_queue_map *map = port_map_or_log(st, port, __func__);
    return map ? map->uc_queue[index] : 0;
}

// Prints a fragment of an object: each pair ends in a comma and a space, and the braces are left
// to the caller. When the state, index or port is unusable it prints nothing and still answers OK.
uint32_t hal_sh_datapath_cos_map_show(hal_brx_backend *backend, zof_out *out, int32_t port, int32_t index)
{
    hal_sh_datapath_state *st = state_of(backend);
    if (!st || !cos_index_ok(index, __func__))
        return HAL_SH_DP_OK;
    hal_sh_port_queue_map *map = port_map_or_log(st, port, __func__);
    if (!map)
        return HAL_SH_DP_OK;
    char buf[256];
    std::snprintf(buf, sizeof buf, "\"uc_queue\": %d, ", map->uc_queue[index]);
    zof_printf(out, "%s", buf);
    std::snprintf(buf, sizeof buf, "\"mc_queue\": %d, ", map->mc_queue[index]);
    zof_printf(out, "%s", buf);
    // This value comes from the CPU port's multicast queues whatever port was asked for, so it is
    // the same for every port at a given index.
    std::snprintf(buf, sizeof buf, "\"cpu_queue\": %d, ", st->cpu_queue_map->mc_queue[index]);
    zof_printf(out, "%s", buf);
    return HAL_SH_DP_OK;
}

// Turns the group list, which maps groups to CoS, into the reverse table the platform takes, and
// passes it on with the scheduler settings, the groups and the port's queue map.
uint32_t hal_sh_datapath_scheduler_set(hal_brx_backend *backend, int32_t port, void *sched)
{
    call_ctx c = ctx_of(backend, __func__);
    if (c.missing)
        return c.missing;
    hal_sh_port_queue_map *map = port_map_or_log(c.st, port, __func__);
    if (!map)
        return HAL_SH_DP_INVALID;
    // The position of the last group listing each CoS; 0 for a CoS in none.
    int32_t cos_to_pg[HAL_SH_COS_COUNT] = {};
    const hal_sh_priority_group_info &info = c.st->priority_groups;
    for (int32_t k = 0; k < info.pg_count && info.pgs; ++k) {
        const hal_int_list &cos = info.pgs[k].cos_list;
        // What is stored is the group's position, not its id. If the group at position 0 lists CoS
        // 0 and 1 and the one at position 1 lists CoS 3, entries 0, 1 and 3 become 0, 0 and 1. The
        // range test keeps a configured CoS outside the table from writing past it.
        for (int32_t i = 0; i < cos.count; ++i)
            if (cos.items[i] >= 0 && cos.items[i] < HAL_SH_COS_COUNT)
                cos_to_pg[cos.items[i]] = k;
    }
    // Set again on each call, before the platform receives the scheduler block, so a value stored
    // there earlier does not last.
    c.st->scheduler.scheduler_default_weight = 1;
    return platform_call(c.ops->scheduler_set, backend, port, sched, static_cast<const int32_t *>(cos_to_pg),
                         &c.st->scheduler, &c.st->priority_groups, map);
}

uint32_t hal_sh_datapath_packet_buffer_init(hal_brx_backend *backend, void *arg)
{
    call_ctx c = ctx_of(backend, __func__);
    if (c.missing)
        return c.missing;
    // Works on the switch as a whole: the platform gets the base of the port map array and not one
    // port's map. The CPU port's map is not part of that array.
    return platform_call(c.ops->packet_buffer_init, backend, arg, &c.st->priority_groups, &c.st->buffer_config,
                         c.st->port_queue_map);
}

// Commits the live buffer configuration as the new baseline. Until this runs,
// is_packet_buffers_modified goes on reporting a difference it has found.
void hal_sh_datapath_packet_buffers_config(hal_brx_backend *backend)
{
    hal_sh_datapath_state *st = state_of(backend);
    if (hal_sh_datapath_state *k = hal_sh::kept(); st && k)
        std::memcpy(&k->buffer_config, &st->buffer_config, sizeof(st->buffer_config));
}

uint32_t hal_sh_datapath_is_packet_buffers_modified(hal_brx_backend *backend)
{
    hal_sh_datapath_state *st = state_of(backend);
    hal_sh_datapath_state *k = hal_sh::kept();
    // This compares raw bytes, padding included, which matches the memcpy of the commit. With no
    // live or no kept block there is nothing to compare and the result counts as equal.
    const int cmp = st && k ? std::memcmp(&k->buffer_config, &st->buffer_config, sizeof(st->buffer_config)) : 0;
    HAL_BRX_DBG("Packet buffer config modified: %d force_flag: %d", cmp, hal_sh_datapath_force_modified);
    if (cmp != 0 || hal_sh_datapath_force_modified)
        return 1;
    // A change of the CoS queue map or of the priority groups also counts as a buffer change, even
    // when the buffer configuration itself is the same.
    return hal_sh_datapath_is_cos_q_map_modified(backend) || hal_sh_datapath_is_priority_group_config_modified(backend)
               ? 1
               : 0;
}

void hal_sh_datapath_packet_buffers_force_modify(hal_brx_backend *, uint8_t flag)
{
    // The flag stays as set: the commit functions do not clear it, so a caller that forces a
    // change has to pass 0 when done.
    hal_sh_datapath_force_modified = flag;
}

void hal_sh_datapath_cos_q_map_config(hal_brx_backend *backend)
{
    hal_sh_datapath_state *st = state_of(backend);
    if (hal_sh_datapath_state *k = hal_sh::kept(); st && k)
        std::memcpy(k->cos_egr_queue, st->cos_egr_queue, sizeof(st->cos_egr_queue));
}

uint32_t hal_sh_datapath_is_cos_q_map_modified(hal_brx_backend *backend)
{
    // Tested before the blocks are looked up, so a forced change is reported even when there is no
    // state to compare.
    if (hal_sh_datapath_force_modified)
        return 1;
    hal_sh_datapath_state *st = state_of(backend);
    hal_sh_datapath_state *k = hal_sh::kept();
    if (!st || !k)
        return 0;
    return std::memcmp(k->cos_egr_queue, st->cos_egr_queue, sizeof(st->cos_egr_queue)) != 0 ? 1 : 0;
}

// Replaces the kept groups with a deep copy of the live ones. Separate arrays are needed because
// kept_free and state_free each free the groups of their own block; shared pointers would be freed
// twice.
void hal_sh_datapath_priority_group_config(hal_brx_backend *backend)
{
    hal_sh_datapath_state *st = state_of(backend);
    hal_sh_datapath_state *k = hal_sh::kept();
    if (!st || !k)
        return;
    // The old copy is released first, since its pointers are overwritten below.
    hal_sh::groups_free(&k->priority_groups);
    const hal_sh_priority_group_info &cur = st->priority_groups;
    k->priority_groups.pg_count = cur.pg_count;
    k->priority_groups.pgs = HAL_BRX_CALLOC_OF(hal_sh_priority_group_config, cur.pg_count);
    for (int32_t g = 0; g < cur.pg_count; ++g) {
        hal_sh_priority_group_config &dst = k->priority_groups.pgs[g];
        const hal_sh_priority_group_config &src = cur.pgs[g];
        dst.id = src.id;
        dst.cos_list.count = src.cos_list.count;
        // An empty group keeps a NULL array, which groups_free can pass to free without effect.
        dst.cos_list.items = nullptr;
        if (src.cos_list.count > 0) {
            dst.cos_list.items = HAL_BRX_CALLOC_OF(int32_t, src.cos_list.count);
            std::memcpy(dst.cos_list.items, src.cos_list.items, sizeof(int32_t) * src.cos_list.count);
        }
    }
}

// Compares the groups by id and content, not by position, so reordering them is no change. If kept
// group 2 lists CoS 3 and 4, a current group 2 with only 3 gives 1, and so does moving 4 to group
// 5.
uint32_t hal_sh_datapath_is_priority_group_config_modified(hal_brx_backend *backend)
{
    if (hal_sh_datapath_force_modified)
        return 1;
    hal_sh_datapath_state *st = state_of(backend);
    hal_sh_datapath_state *k = hal_sh::kept();
    if (!st || !k)
        return 0;
    const hal_sh_priority_group_info &old = k->priority_groups;
    const hal_sh_priority_group_info &cur = st->priority_groups;
    if (old.pg_count != cur.pg_count)
        return 1;
    // Every CoS of a kept group must still be listed by a current group of
    // the same id; CoS added to current groups are not looked for.
    auto listed = [&](int32_t id, int32_t cos) {
        for (int32_t g = 0; g < cur.pg_count; ++g) {
            // The search goes on after a group of the right id that lacks the CoS, so several
            // current groups with the same id are taken together.
            if (cur.pgs[g].id != id)
                continue;
            for (int32_t i = 0; i < cur.pgs[g].cos_list.count; ++i)
                if (cur.pgs[g].cos_list.items[i] == cos)
                    return true;
        }
        return false;
    };
    for (int32_t g = 0; g < old.pg_count; ++g)
        for (int32_t i = 0; i < old.pgs[g].cos_list.count; ++i)
            if (!listed(old.pgs[g].id, old.pgs[g].cos_list.items[i]))
                return 1;
    return 0;
}

uint32_t hal_sh_datapath_priority_group_map_set(hal_brx_backend *backend, int32_t port, void *arg)
{
    // The CPU port is skipped with OK before the state is looked up, so this holds even when the
    // datapath is not initialised.
    if (port == -1)
        return HAL_SH_DP_OK;
    call_ctx c = ctx_of(backend, __func__);
    if (c.missing)
        return c.missing;
    return log_platform_code(__func__,
                             platform_call(c.ops->priority_group_map_set, backend, port, arg, &c.st->priority_groups));
}

// The port is not checked against the queue maps here, because no map is needed; it reaches the
// platform as given, -1 included.
uint32_t hal_sh_datapath_fc_wd_eport_tc_buffer_set(hal_brx_backend *backend, int32_t port, void *ptr, uint32_t a,
                                                   uint32_t b, uint8_t flag)
{
    call_ctx c = ctx_of(backend, __func__);
    if (c.missing)
        return c.missing;
    return log_platform_code(__func__, platform_call(c.ops->fc_wd_eport_tc_buffer_set, backend, port, ptr, a, b,
                                                     &c.st->buffer_config, flag));
}

uint32_t hal_sh_datapath_packet_buffer_set(hal_brx_backend *backend, int32_t port, void *arg)
{
    if (port == -1)
        return HAL_SH_DP_OK;
    call_ctx c = ctx_of(backend, __func__);
    if (c.missing)
        return c.missing;
    // The map is looked up before the platform call, so a port outside the array is answered as
    // invalid and the platform is not called.
    hal_sh_port_queue_map *map = port_map_or_log(c.st, port, __func__);
    if (!map)
        return HAL_SH_DP_INVALID;
    return log_platform_code(__func__, platform_call(c.ops->packet_buffer_set, backend, port, arg,
                                                     &c.st->priority_groups, &c.st->buffer_config, map));
}

uint32_t hal_sh_datapath_pfc_set(hal_brx_backend *backend, int32_t port, uint8_t a, uint8_t b, void *list)
{
    // Here the CPU port is refused with an error, where the group map and packet buffer setters
    // skip it with OK. A caller that walks all ports has to expect this code for -1.
    if (port == -1) {
        HAL_BRX_ERR("ERR %s: PFC configuration not supported on the CPU port", "hal_sh_datapath_pfc_set");
        return HAL_SH_DP_NOT_SUPPORTED;
    }
    call_ctx c = ctx_of(backend, __func__);
    if (c.missing)
        return c.missing;
    hal_sh_port_queue_map *map = port_map_or_log(c.st, port, __func__);
    if (!map)
        return HAL_SH_DP_INVALID;
    return platform_call(c.ops->pfc_set, backend, port, a, b, list, map);
}

// Port -1 is not singled out here: the platform is called with the CPU port's map. Its code is
// returned without a warning line.
uint32_t hal_sh_datapath_ecn_red_set(hal_brx_backend *backend, int32_t port, void *cfg)
{
    call_ctx c = ctx_of(backend, __func__);
    if (c.missing)
        return c.missing;
    hal_sh_port_queue_map *map = port_map_or_log(c.st, port, __func__);
    if (!map)
        return HAL_SH_DP_INVALID;
    return platform_call(c.ops->ecn_red_set, backend, port, cfg, map);
}

const char *hal_sh_pool_mode_str(int32_t mode)
{
    switch (mode) {
    case 0:
        return "static";
    case 1:
        return "dynamic";
    default:
        return "unknown";
    }
}

// Prints the live block, not the kept copy, so it shows settings that may not be committed yet.
// Without a state it prints nothing and still returns 0.
int hal_sh_datapath_packet_buffers_zof_print_callback(const char *, zof_out *out, void *ctx)
{
    hal_sh_datapath_state *st = state_of(static_cast<hal_brx_backend *>(ctx));
    if (!st)
        return 0;
    const hal_sh_qos_buffer_config &bc = st->buffer_config;
    // Both are field widths for the empty string printed through %*s. The format adds a space of
    // its own, so headings are indented by one space and items by three.
    constexpr int head = 0;
    constexpr int item = 2;
    // Prints two sections from one pool list: the pools themselves, then the per-port buffers of
    // the same pools. The ingress flag selects which half of each buffer entry is shown.
    auto pools = [&](const char *pools_title, const char *port_title, const hal_sh_service_pool *list, bool ingress) {
        zof_printf(out, "%*s %s\n", head, "", pools_title);
        for (int n = 0; n < HAL_SH_POOL_COUNT; ++n) {
            const hal_sh_service_pool &p = list[n];
            // A hardware pool id of -1 marks an unused slot. Both loops skip it, so the two
            // sections list the same pools.
            if (p.hw_pool_id == -1)
                continue;
            zof_printf(out,
                       "%*s Service Pool Id: %d, Hw Pool Id: %d, Descriptor Hw Pool Id: %d, Pool Percent: %f, "
                       "Infinite Flag: %d, Mode: %s\n",
                       item, "", p.pool_id, p.hw_pool_id, p.desc_hw_pool_id, static_cast<double>(p.percent),
                       p.infinite, hal_sh_pool_mode_str(p.mode));
        }
        zof_printf(out, "%*s %s\n", head, "", port_title);
        for (int n = 0; n < HAL_SH_POOL_COUNT; ++n) {
            if (list[n].hw_pool_id == -1)
                continue;
            // The buffer entry is found by the slot number n, not by the pool id printed beside
            // it, so the pool lists and port_pool_buffers must keep the same order.
            const hal_sh_buffer_entry &e = bc.port_pool_buffers[n];
            const hal_sh_buffer_attr &a = ingress ? e.ingress : e.egress_uc;
            zof_printf(out, "%*s Service Pool Id: %d, Reserved: %ld, Shared Bytes: %ld, Shared Alpha: %s\n", item, "",
                       list[n].pool_id, static_cast<long>(a.reserved), static_cast<long>(a.shared_size),
                       hal_sh_alpha_str(ingress ? e.ingress_alpha : e.egress_uc_alpha));
        }
    };
    pools("Ingress Pools:", "iPort.Pool:", bc.ingress_pools, true);
    pools("Egress Pools:", "ePort.Pool:", bc.egress_pools, false);

    zof_printf(out, "%*s iPort.PG:\n", head, "");
    const hal_sh_priority_group_info &pg = st->priority_groups;
    // Buffers are matched to groups by position, while the id printed comes from the group. The
    // HAL_SH_PG_MAX bound limits the reads of pg_buffers when more groups are configured.
    for (int32_t k = 0; k < pg.pg_count && k < HAL_SH_PG_MAX && pg.pgs; ++k) {
        const hal_sh_buffer_entry &e = bc.pg_buffers[k];
        zof_printf(out,
                   "%*s PG Id: %d, Service Pool: %d, Headroom:%d, Reserved: %ld, Shared Bytes: %ld, Shared Alpha: "
                   "%s\n",
                   item, "", pg.pgs[k].id, e.ingress.service_pool, e.ingress.lossy_headroom,
                   static_cast<long>(e.ingress.reserved), static_cast<long>(e.ingress.shared_size),
                   hal_sh_alpha_str(e.ingress_alpha));
    }
    zof_printf(out, "%*s iPort.PG[management]:\n", head, "");
    // The group id 9 is fixed text in the format; the figures come from the management buffer and
    // not from the group list.
    zof_printf(out,
               "%*s PG Id: 9, Service Pool: %d, Headroom:%d, Reserved: %ld, Shared Bytes: %ld, Shared Alpha: %s\n",
               item, "", bc.mgmt_buffer.ingress.service_pool, bc.mgmt_buffer.ingress.lossy_headroom,
               static_cast<long>(bc.mgmt_buffer.ingress.reserved), static_cast<long>(bc.mgmt_buffer.ingress.shared_size),
               hal_sh_alpha_str(bc.mgmt_buffer.ingress_alpha));
    zof_printf(out, "%*s iPort.PG[lossless]:\n", head, "");
    zof_printf(out, "%*s Service Pool: %d, Reserved: %ld, Shared Bytes: %ld, Shared Alpha: %s\n", item, "",
               bc.lossless_buffer.ingress.service_pool, static_cast<long>(bc.lossless_buffer.ingress.reserved),
               static_cast<long>(bc.lossless_buffer.ingress.shared_size),
               hal_sh_alpha_str(bc.lossless_buffer.ingress_alpha));

    // Walks the same eight queue entries on each call and shows either their unicast or their
    // multicast half, so a traffic class appears once in both sections.
    auto tcs = [&](const char *title, bool mc) {
        zof_printf(out, "%*s %s\n", head, "", title);
        for (int tc = 0; tc < 8; ++tc) {
            const hal_sh_buffer_entry &e = bc.egr_queue_buffers[tc];
            const hal_sh_buffer_attr &a = mc ? e.egress_mc : e.egress_uc;
            zof_printf(out, "%*s TC Id: %d, Service Pool: %d, Reserved: %ld, Shared Bytes: %ld, Shared Alpha: %s\n",
                       item, "", tc, a.service_pool, static_cast<long>(a.reserved), static_cast<long>(a.shared_size),
                       hal_sh_alpha_str(mc ? e.egress_mc_alpha : e.egress_uc_alpha));
        }
    };
    tcs("ePort.TC[UC]:", false);
    tcs("ePort.TC[MC]:", true);
    zof_printf(out, "%*s ePort.TC[management]:\n", head, "");
    // As with the management group above, the class id 16 is fixed text and is not read from the
    // state.
    zof_printf(out, "%*s TC Id: 16, Service Pool: %d,Reserved: %ld, Shared Bytes: %ld, Shared Alpha: %s\n", item, "",
               bc.mgmt_buffer.egress_uc.service_pool, static_cast<long>(bc.mgmt_buffer.egress_uc.reserved),
               static_cast<long>(bc.mgmt_buffer.egress_uc.shared_size),
               hal_sh_alpha_str(bc.mgmt_buffer.egress_uc_alpha));
    zof_printf(out, "%*s ePort.TC[lossless]:\n", head, "");
    zof_printf(out, "%*s Service Pool: %d, Reserved: %ld, Shared Bytes: %ld, Shared Alpha: %s\n", item, "",
               bc.lossless_buffer.egress_uc.service_pool, static_cast<long>(bc.lossless_buffer.egress_uc.reserved),
               static_cast<long>(bc.lossless_buffer.egress_uc.shared_size),
               hal_sh_alpha_str(bc.lossless_buffer.egress_uc_alpha));
    zof_printf(out, "%*s ePort.MC:\n", head, "");
    zof_printf(out, "%*s Reserved: %ld, Shared Bytes: %ld\n", item, "",
               static_cast<long>(bc.port_mc_buffer.egress_mc.reserved),
               static_cast<long>(bc.port_mc_buffer.egress_mc.shared_size));
    return 0;
}

} // extern "C"
