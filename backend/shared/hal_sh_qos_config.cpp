// The reader of the QoS buffer file qos_infra.conf: scheduling algorithm,
// priority groups, service pools, buffers and the CoS-to-queue maps of every
// port.  A missing or malformed key takes its default; nothing read from the
// file indexes outside its array.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <hal_core.h>

#include "core/hal_brx_log.h"
#include "core/hal_brx_zof.h"
#include "hal_sh_datapath_int.h"
#include "hal_sh_qos_config.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_file.h"
#include "core/hal_brx_status.h"

namespace {

// Taken when the file names no algorithm. It has to stay a word that algorithm_read recognises, or
// the fallback itself would end in the "not recognized" warning.
constexpr const char *kDefaultAlgorithm = "dwrr";
// With no list in the file there is one group, "bulk". Its id also defaults to 0, so
// verify_priority_group_mapping hands it the internal CoS values that no group claims.
constexpr const char *kDefaultGroupList = "bulk";
// The "word not found" answer of hal_sh_alpha_from_word. It lies outside the table's codes (-1, 0
// to 14, 255), so that a configured ALPHA_INVALID, which is -1, is not mistaken for an unknown
// word.
constexpr int32_t kNoAlpha = -2;

struct alpha_row {
    const char *word;
    int32_t code;
};
// Searched in order, ignoring case; the first match wins.
constexpr alpha_row hal_sh_alpha_table[] = {
    {"ALPHA_INVALID", -1}, {"ALPHA_0", 0},    {"ALPHA_1_128", 1}, {"ALPHA_1_64", 2}, {"ALPHA_1_32", 3},
    {"ALPHA_1_16", 4},     {"ALPHA_1_8", 5},  {"ALPHA_1_4", 6},   {"ALPHA_1_2", 7},  {"ALPHA_1", 8},
    {"ALPHA_2", 9},        {"ALPHA_4", 10},   {"ALPHA_8", 11},    {"ALPHA_16", 12},  {"ALPHA_32", 13},
    {"ALPHA_64", 14},      {"ALPHA_INFINITY", 255},
    {"0", 0},  {"1", 1},   {"2", 2},   {"3", 3},   {"4", 4},   {"5", 5},   {"6", 6},   {"7", 7},
    {"8", 8},  {"9", 9},   {"10", 10}, {"11", 11}, {"12", 12}, {"13", 13}, {"14", 14}, {"255", 255},
};
// 17 ALPHA_ words plus 16 plain numbers. A plain number is the code itself and not the ratio: "8"
// gives code 8, which is ALPHA_1, while "ALPHA_8" gives code 11.
static_assert(sizeof(hal_sh_alpha_table) / sizeof(hal_sh_alpha_table[0]) == 33);

// Indexed directly by alpha code, so the order must follow codes 0 to 14 of the table above.
// hal_sh_alpha_str guards the index with the same bounds.
constexpr const char *kAlphaNames[] = {"alpha_0",   "alpha_1_128", "alpha_1_64", "alpha_1_32", "alpha_1_16",
                                       "alpha_1_8", "alpha_1_4",   "alpha_1_2",  "alpha_1",    "alpha_2",
                                       "alpha_4",   "alpha_8",     "alpha_16",   "alpha_32",   "alpha_64"};

// The group names of the last list that parsed: a list that does not parse
// leaves the groups of that read in place, and their buffer keys are read by
// these names.
std::vector<std::string> g_group_names;

// Whether a configuration was taken since start-up: until then a file that
// cannot be read counts as one without keys.
bool g_configured = false;

// Typed reads of one file; every key takes its default when absent.
struct qos_file {
    // Borrowed from the platform's qos_file_get and not freed here. It may be NULL only together
    // with no_keys, which keeps every reader below from passing it on.
    const char *path;
    bool no_keys = false;  // a file that could not be read: every key absent

    int32_t i32(const std::string &key, int32_t dflt) const
    {
        if (no_keys)
            return dflt;
        // Starts at the default, so a reader that leaves the variable untouched still yields the
        // default. The other typed reads do the same.
        int v = dflt;
        hal_datapath_read_int_config_value(path, key.c_str(), &v, dflt);
        return v;
    }
    uint64_t u64(const std::string &key, uint64_t dflt) const
    {
        if (no_keys)
            return dflt;
        uint64_t v = dflt;
        hal_datapath_read_uint64_config_value(path, key.c_str(), &v, dflt);
        return v;
    }
    float f32(const std::string &key, float dflt) const
    {
        if (no_keys)
            return dflt;
        float v = dflt;
        hal_datapath_read_float_config_value(path, key.c_str(), &v, dflt);
        return v;
    }
    uint8_t flag(const std::string &key, uint8_t dflt) const
    {
        if (no_keys)
            return dflt;
        uint8_t v = dflt;
        hal_datapath_read_bool_config_value(path, key.c_str(), &v, dflt);
        return v;
    }
    // A string key without default: NULL when absent; the caller frees it.
    char *text(const std::string &key) const
    {
        // Stays NULL for an absent key, which lets the caller log the missing key before it picks
        // its own fallback.
        char *v = nullptr;
        if (!no_keys)
            hal_datapath_read_str_config_value(path, key.c_str(), &v, nullptr);
        return v;
    }
    // A dynamic quota: the code of the word read, or of the default word
    // (with a warning) when the word is none of the table's.
    int32_t alpha(const std::string &key, const char *dflt, const char *dotted) const
    {
        // The default must itself be a word of the table, since its code is returned without
        // another check. The dotted name serves the warning only and carries no index, so the
        // message does not tell which pool or queue had the bad word.
        char *word = nullptr;
        if (!no_keys)
            hal_datapath_read_str_config_value(path, key.c_str(), &word, dflt);
        const char *w = word ? word : dflt;
        int32_t code = hal_sh_alpha_from_word(w);
        if (code == kNoAlpha) {
            HAL_BRX_WARN("WARN %s: Input alpha_str %s for %s incorrect - use default value instead.",
                         "alphafromstring", w, dotted);
            code = hal_sh_alpha_from_word(dflt);
        }
        // Freed only here because w may point into it up to the warning. When w is the default
        // instead, word is NULL and the literal is left alone.
        std::free(word);
        return code;
    }
};

// Builds an indexed key, for example "cos_egr_queue/cos_%d/uc" with 3 gives
// "cos_egr_queue/cos_3/uc". The format must hold exactly one %d. A result of 128 characters or
// more would be cut and name another key; those built in this reader are far shorter.
std::string key(const char *fmt, int n)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

// For example, group "bulk" and leaf "id" give "priority_group/bulk/id".
std::string group_key(const std::string &name, const char *leaf)
{
    return "priority_group/" + name + "/" + leaf;
}

void algorithm_read(const qos_file &f, hal_sh_datapath_state *st)
{
    char *word = f.text("scheduling/algorithm");
    const char *w = word;
    if (!w) {
        HAL_BRX_CRIT("CRIT No scheduling algorithm defined. Consider default scheduling algorithm as %s",
                     kDefaultAlgorithm);
        w = kDefaultAlgorithm;
    }
    // Unlike the alpha words this comparison respects case. An unrecognised word only warns, and
    // the algorithm stored earlier stays in force.
    if (std::strcmp(w, "dwrr") == 0)
        st->scheduler.scheduling_algorithm = 0;
    else
        HAL_BRX_WARN("WARN %s: scheduling algorithm %s not recognized", "_switch_priority_config_values_get", w);
    std::free(word);
}

// Every internal CoS 0..7 must belong to a group; the unmapped ones go to the
// group of id 0 when there is one.  true when none is left unmapped.
HAL_BRX_NODISCARD bool verify_priority_group_mapping(hal_sh_priority_group_info *info)
{
    // Holds group ids for the duplicate message only. The separate mapped flags are needed because
    // 0 is a valid group id and could not mark "not mapped".
    int32_t mapped_to[HAL_SH_INTERNAL_COS_COUNT] = {};
    bool mapped[HAL_SH_INTERNAL_COS_COUNT] = {};
    for (int32_t g = 0; g < info->pg_count; ++g) {
        const hal_sh_priority_group_config &pg = info->pgs[g];
        for (int32_t i = 0; i < pg.cos_list.count; ++i) {
            const int32_t cos = pg.cos_list.items[i];
            // The range test must come first, as cos indexes both arrays. Values out of range and
            // duplicates are only logged: they stay in their group's list, and for a duplicate the
            // first group in list order counts as the owner.
            if (cos < 0 || cos >= HAL_SH_INTERNAL_COS_COUNT) {
                HAL_BRX_ERR("ERR Internal cos_id %d maped to PG-id %d is out of bound", cos, pg.id);
            } else if (!mapped[cos]) {
                mapped[cos] = true;
                mapped_to[cos] = pg.id;
            } else {
                HAL_BRX_ERR("ERR Internal cos_id %d in PG-id %d already mapped to PG-id %d", cos, pg.id,
                            mapped_to[cos]);
            }
        }
    }
    int32_t unmapped = 0;
    for (int32_t cos = 0; cos < HAL_SH_INTERNAL_COS_COUNT; ++cos) {
        if (!mapped[cos]) {
            HAL_BRX_ERR("ERR Internal cos_id %d not mapped to any PG.", cos);
            ++unmapped;
        }
    }
    if (unmapped == 0)
        return true;
    // Takes the first group with id 0, which includes a group whose id was absent or out of range.
    // If the lists cover only CoS 3 and 4, for example, unmapped is 6 and that group's list grows
    // by 0, 1, 2, 5, 6 and 7.
    for (int32_t g = 0; g < info->pg_count; ++g) {
        hal_sh_priority_group_config &bulk = info->pgs[g];
        if (bulk.id != 0)
            continue;
        hal_int_list &list = bulk.cos_list;
        // Grown once by the exact number of unmapped values. The loop below tests the same mapped
        // flags that were counted, so its appends end exactly at the new size. The block may move,
        // hence the pointer is stored back in the group.
        list.items = static_cast<int32_t *>(
            KESTD_REALLOC(list.items, sizeof(int32_t) * static_cast<size_t>(list.count + unmapped)));
        for (int32_t cos = 0; cos < HAL_SH_INTERNAL_COS_COUNT; ++cos) {
            if (mapped[cos])
                continue;
            list.items[list.count++] = cos;
            HAL_BRX_WARN("WARN Map Internal cos_id %d to PG-bulk by default cos_list_p:%p", cos,
                         static_cast<void *>(&list));
        }
        return true;
    }
    // Reached only when some CoS is unmapped and no group has id 0 to take it.
    return false;
}

void priority_groups_read(const qos_file &f, hal_sh_datapath_state *st)
{
    hal_sh_priority_group_info *info = &st->priority_groups;
    char *text = f.text("traffic/priority_group_list");
    const char *t = text;
    if (!t) {
        HAL_BRX_CRIT("CRIT No priority group list defined. Consider default list as %s", kDefaultGroupList);
        t = kDefaultGroupList;
    }
    // The limit of HAL_SH_PG_MAX matches the size of pg_buffers, whose entries are paired with the
    // groups by position.
    const int count = hal_list_get(t, HAL_LIST_KIND_STR, &info->pg_names, HAL_SH_PG_MAX);
    std::free(text);
    if (count < 0) {
        HAL_BRX_CRIT("CRIT %s: hal_list_get failed on priority_group_list_str", "_priority_group_config_get");
        return;
    }
    // The old groups are released only once the new list has parsed, so the early return above
    // leaves them usable. It must also come before pgs is overwritten, or the old array and its
    // CoS lists would leak.
    hal_sh::groups_free(info);
    info->pg_count = count;
    info->pgs = HAL_BRX_CALLOC_OF(hal_sh_priority_group_config, count);
    // Copied because pg_names is released at the end of the read, while a later read whose list
    // does not parse still needs the names.
    g_group_names.assign(info->pg_names.items, info->pg_names.items + count);
    for (int32_t g = 0; g < count; ++g) {
        const std::string &name = g_group_names[g];
        hal_sh_priority_group_config &pg = info->pgs[g];
        pg.id = f.i32(group_key(name, "id"), 0);
        // The id names one of the port's eight priority groups in the chip's
        // map: any other is refused there for every port, so it is told here
        // and the default taken, as for a value that does not parse.
        if (pg.id < 0 || pg.id >= HAL_SH_PG_MAX) {
            HAL_BRX_WARN("WARN %s: value %d for %s out of range (0 to %d), ignored", f.path, pg.id,
                         group_key(name, "id").c_str(), HAL_SH_PG_MAX - 1);
            pg.id = 0;
        }
        char *cos = f.text(group_key(name, "cos_list"));
        if (!cos)
            HAL_BRX_CRIT("CRIT cos_list needs to be defined - default to no cos mapping for priority_group %s",
                         name.c_str());
        // A missing list becomes an empty text, so the parser and the message below both get a
        // valid string. The group itself is kept in either case, because its position must go on
        // matching its name and its buffer entry.
        const char *c = cos ? cos : "";
        if (hal_list_get(c, HAL_LIST_KIND_INT, &pg.cos_list, HAL_SH_PG_COS_MAX) < 0)
            HAL_BRX_CRIT("CRIT %s: hal_list_get failed on %s", "_priority_group_config_get", c);
        std::free(cos);
    }
    // Runs after the last group is read, since it needs the lists of all groups to tell which CoS
    // is unmapped. A failure is logged and does not fail the read.
    if (!verify_priority_group_mapping(info))
        HAL_BRX_ERR("ERR Unable to map some of the internal cos to any PGs");
}

void pools_read(const qos_file &f, hal_sh_qos_buffer_config *bc)
{
    for (int n = 0; n < HAL_SH_POOL_COUNT; ++n) {
        hal_sh_service_pool &in = bc->ingress_pools[n];
        hal_sh_service_pool &eg = bc->egress_pools[n];
        // Only the index is written here. The two hardware pool ids belong to the platform and
        // must survive a re-read.
        in.pool_id = eg.pool_id = n;
        // Without percent keys, pool 0 gets 100 on both sides and pools 1 to 15 get -1.
        const float dflt = n == 0 ? 100.0f : -1.0f;
        in.percent = f.f32(key("ingress_service_pool/%d/percent", n), dflt);
        eg.percent = f.f32(key("egress_service_pool/%d/percent", n), dflt);
        in.infinite = f.flag(key("ingress_service_pool/%d/infinite_flag", n), 0);
        eg.infinite = f.flag(key("egress_service_pool/%d/infinite_flag", n), 0);
        in.mode = f.i32(key("ingress_service_pool/%d/mode", n), 1);
        eg.mode = f.i32(key("egress_service_pool/%d/mode", n), 1);

        // The per-port share of the same pool number, so n ties the port entry to both service
        // pools. The multicast fields are not read here and keep the zeroes the caller wrote.
        hal_sh_buffer_entry &pp = bc->port_pool_buffers[n];
        pp.ingress.reserved = f.u64(key("port/service_pool/%d/ingress_buffer/reserved", n), 10240);
        pp.ingress.shared_size = f.u64(key("port/service_pool/%d/ingress_buffer/shared_size", n), 5242880);
        pp.ingress_alpha = f.alpha(key("port/service_pool/%d/ingress_buffer/dynamic_quota", n), "ALPHA_8",
                                   "port.service_pool.ingress_buffer.dynamic_quota");
        pp.egress_uc.reserved = f.u64(key("port/service_pool/%d/egress_buffer/uc/reserved", n), 10240);
        pp.egress_uc.shared_size = f.u64(key("port/service_pool/%d/egress_buffer/uc/shared_size", n), 5242880);
        // ALPHA_INVALID is a word of the table, so an absent key yields code -1 without a warning.
        pp.egress_uc_alpha = f.alpha(key("port/service_pool/%d/egress_buffer/uc/dynamic_quota", n), "ALPHA_INVALID",
                                     "port.service_pool.egress_buffer.uc.dynamic_quota");
    }
}

void port_and_management_read(const qos_file &f, hal_sh_qos_buffer_config *bc)
{
    // Only the two multicast sizes are configurable for this entry. Its pool and alpha fields stay
    // 0 from the clearing in hal_sh_qos_config_file_read.
    hal_sh_buffer_entry &mc = bc->port_mc_buffer;
    mc.egress_mc.reserved = f.u64("port/egress_buffer/mc/reserved", 10240);
    mc.egress_mc.shared_size = f.u64("port/egress_buffer/mc/shared_size", 92160);

    hal_sh_buffer_entry &pm = bc->port_mgmt_buffer;
    pm.ingress.reserved = f.u64("port/management/ingress_buffer/reserved", 0);
    pm.ingress.shared_size = f.u64("port/management/ingress_buffer/shared_size", 5242880);
    pm.ingress_alpha = f.alpha("port/management/ingress_buffer/dynamic_quota", "ALPHA_8",
                               "port.management.ingress_buffer.dynamic_quota");
    pm.egress_uc.reserved = f.u64("port/management/egress_buffer/reserved", 0);
    pm.egress_uc.shared_size = f.u64("port/management/egress_buffer/shared_size", 5242880);
    pm.egress_uc_alpha = f.alpha("port/management/egress_buffer/dynamic_quota", "ALPHA_8",
                                 "port.management.egress_buffer.dynamic_quota");

    hal_sh_buffer_entry &ll = bc->lossless_buffer;
    // Absent pool keys give -1 here and for the management buffer below, whereas the groups and
    // the unicast queues default to pool 0. A consumer must therefore check the value before using
    // it as a pool index.
    ll.ingress.service_pool = f.i32("flow_control/ingress_service_pool", -1);
    ll.egress_uc.service_pool = f.i32("flow_control/egress_service_pool", -1);
    ll.ingress.shared_size = f.u64("flow_control/ingress_buffer/shared_size", 2621440);
    ll.ingress_alpha = f.alpha("flow_control/ingress_buffer/dynamic_quota", "ALPHA_1",
                               "flow_control.ingress_buffer.dynamic_quota");
    ll.egress_uc.shared_size = f.u64("flow_control/egress_buffer/shared_size", 5242880);
    ll.egress_uc.reserved = f.u64("flow_control/egress_buffer/reserved", 0);
    // The default word resolves to code 255, so the field is not confined to 0 to 14 and must not
    // index a table of ratios directly.
    ll.egress_uc_alpha = f.alpha("flow_control/egress_buffer/dynamic_quota", "ALPHA_INFINITY",
                                 "flow_control.egress_buffer.dynamic_quota");

    hal_sh_buffer_entry &mg = bc->mgmt_buffer;
    mg.ingress.service_pool = f.i32("management/ingress_service_pool", -1);
    mg.egress_uc.service_pool = f.i32("management/egress_service_pool", -1);
    mg.ingress.lossy_headroom = f.i32("management/ingress_buffer/lossy_headroom", -1);
    mg.ingress.reserved = f.u64("management/ingress_buffer/reserved", 10240);
    mg.ingress.shared_size = f.u64("management/ingress_buffer/shared_size", 5242880);
    mg.ingress_alpha = f.alpha("management/ingress_buffer/dynamic_quota", "ALPHA_8",
                               "management.ingress_buffer.dynamic_quota");
    mg.egress_uc.reserved = f.u64("management/egress_buffer/reserved", 1024);
    mg.egress_uc.shared_size = f.u64("management/egress_buffer/shared_size", 5242880);
    mg.egress_uc_alpha = f.alpha("management/egress_buffer/dynamic_quota", "ALPHA_8",
                                 "management.egress_buffer.dynamic_quota");
}

void switch_priority_mc_read(const qos_file &f, hal_sh_qos_buffer_config *bc)
{
    // The index is the switch priority, and only the multicast egress fields are filled. An absent
    // quota gives ALPHA_1_4, code 6.
    for (int n = 0; n < HAL_SH_COS_COUNT; ++n) {
        hal_sh_buffer_entry &e = bc->sp_mc_buffers[n];
        e.egress_mc.service_pool = f.i32(key("egress_buffer/cos_%d/mc/service_pool", n), 0);
        e.egress_mc.shared_size = f.u64(key("egress_buffer/cos_%d/mc/shared_size", n), 2621440);
        e.egress_mc_alpha = f.alpha(key("egress_buffer/cos_%d/mc/dynamic_quota", n), "ALPHA_1_4",
                                    "egress_buffer.sp.mc.dynamic_quota");
        e.egress_mc.reserved = f.u64(key("egress_buffer/cos_%d/mc/reserved", n), 10240);
    }
}

void group_buffers_read(const qos_file &f, hal_sh_qos_buffer_config *bc)
{
    // Goes by g_group_names and not by the list of this read, so that entry k describes pgs[k]
    // even when the new list did not parse. Entries beyond the last group stay zero from the
    // clearing.
    for (size_t k = 0; k < g_group_names.size() && k < HAL_SH_PG_MAX; ++k) {
        const std::string &name = g_group_names[k];
        hal_sh_buffer_entry &e = bc->pg_buffers[k];
        e.ingress.service_pool = f.i32(group_key(name, "service_pool"), 0);
        // -1 marks an absent key, which keeps it apart from a configured headroom of 0.
        e.ingress.lossy_headroom = f.i32(group_key(name, "ingress_buffer/lossy_headroom"), -1);
        e.ingress.reserved = f.u64(group_key(name, "ingress_buffer/reserved"), 0);
        e.ingress.shared_size = f.u64(group_key(name, "ingress_buffer/shared_size"), 1048576);
        e.ingress_alpha = f.alpha(group_key(name, "ingress_buffer/dynamic_quota"), "ALPHA_8",
                                  "priority_group.ingress_buffer.dynamic_quota");
        e.unlimited_egress = f.flag(group_key(name, "unlimited_egress_buffer"), 0);
    }
}

void egress_queues_read(const qos_file &f, hal_sh_qos_buffer_config *bc)
{
    for (int n = 0; n < HAL_SH_COS_COUNT; ++n) {
        hal_sh_buffer_entry &e = bc->egr_queue_buffers[n];
        e.egress_uc.service_pool = f.i32(key("egress_buffer/egr_queue_%d/uc/service_pool", n), 0);
        // The multicast side defaults to -1 while the unicast side defaults to pool 0, so the two
        // must not be treated alike when no key is given.
        e.egress_mc.service_pool = f.i32(key("egress_buffer/egr_queue_%d/mc/service_pool", n), -1);
        e.egress_uc.shared_size = f.u64(key("egress_buffer/egr_queue_%d/uc/shared_size", n), 2097152);
        // The default is the largest 32-bit value, 2^32 - 1. The field is 64 bits wide, and a copy
        // into a signed 32-bit variable would not hold it.
        e.egress_mc.shared_size = f.u64(key("egress_buffer/egr_queue_%d/mc/shared_size", n), 4294967295ull);
        e.egress_uc_alpha = f.alpha(key("egress_buffer/egr_queue_%d/uc/dynamic_quota", n), "ALPHA_8",
                                    "egress_buffer.egr_queue.uc.dynamic_quota");
        e.egress_mc_alpha = f.alpha(key("egress_buffer/egr_queue_%d/mc/dynamic_quota", n), "ALPHA_INFINITY",
                                    "egress_buffer.egr_queue.mc.dynamic_quota");
        e.egress_uc.reserved = f.u64(key("egress_buffer/egr_queue_%d/uc/reserved", n), 1024);
        e.egress_mc.reserved = f.u64(key("egress_buffer/egr_queue_%d/mc/reserved", n), 0);
    }
}

// A configured queue the port does not have (below 0, or at or beyond its
// queue count) would reach the SDK as an invalid traffic class: queue 0.
int32_t queue_or_zero(int32_t queue, int32_t count)
{
    // With 8 queues, 7 stays 7 while 8 and -1 become 0. A count of 0 would turn every queue into
    // 0, which is why the callers test the count first.
    return queue < 0 || queue >= count ? 0 : queue;
}

// Rebuilds one port's map from cos_egr_queue, which must have been read before. Port -1 selects
// the CPU port's map.
void queue_info_set(hal_brx_backend *backend, hal_sh_backend_ops *ops, hal_sh_datapath_state *st, int32_t port)
{
    hal_sh_port_queue_map *map = hal_sh::queue_map(st, port);
    int32_t uc = 0;
    int32_t mc = 0;
    // The map test comes first, so the platform is not asked about a port without a map. On
    // failure the map is left as it was, and the read goes on with the next port.
    if (!map || !ops->port_q_count_get || ops->port_q_count_get(backend, port, &uc, &mc) != 0) {
        HAL_BRX_WARN("WARN %s: port_q_count_get failed for hal port %d", "_queue_info_set", port);
        return;
    }
    // The fallback spreads the 40 switch priorities over 8 queues, for example priority 13 to
    // queue 5 and 39 to queue 7. It must run before the loop below, which overrides only the first
    // 8 entries.
    for (int32_t i = 0; i < HAL_SH_QUEUE_MAP_SIZE; ++i)
        map->uc_queue[i] = map->mc_queue[i] = i % 8;
    // Only priorities 0 to 7 follow the file; 8 to 39 keep the modulo value. A side whose queue
    // count is 0 keeps the modulo value throughout.
    for (int32_t j = 0; j < 8; ++j) {
        if (uc > 0)
            map->uc_queue[j] = queue_or_zero(st->cos_egr_queue[j].uc_queue, uc);
        // Multicast has no key of its own: ordinary ports reuse the unicast queue and the CPU port
        // uses the cpu queue, each checked against the multicast count. With a configured queue of
        // 5, 8 unicast and 4 multicast queues, an ordinary port gets unicast 5 and multicast 0.
        if (mc > 0)
            map->mc_queue[j] =
                queue_or_zero(port == -1 ? st->cos_egr_queue[j].cpu_queue : st->cos_egr_queue[j].uc_queue, mc);
    }
}

void hal_sh_datapath_config_nodes_register(hal_sh_backend_ops *ops)
{
    // Each node is also the context handed to the write callback, so the platform's config_nodes
    // array must outlive the registration.
    for (uint32_t n = 0; n < ops->config_node_count && ops->config_nodes; ++n) {
        hal_sh_config_node *node = &ops->config_nodes[n];
        char *path = zof_make_path("%s", node->path ? node->path : "");
        // A path that cannot be built ends the registration, and the nodes after it are not added
        // either.
        if (!path)
            return;
        hal_brx::dropped(hal_brx::zof::add_logged(path, node->desc, nullptr, hal_datapath_config_node_write_cb, node), hal_brx::why::logged);
        std::free(path);
    }
}

} // namespace

namespace hal_sh {
// Returns the reader's own memory to its start-up state: the next unreadable file is read as
// defaults again instead of being refused. The state block is not touched.
void reader_reset()
{
    g_group_names.clear();
    g_group_names.shrink_to_fit();
    g_configured = false;
}
} // namespace hal_sh

extern "C" {

// Returns the code, or -2 for NULL and unknown words. Test for -2 and not for a negative value,
// since ALPHA_INVALID legitimately gives -1.
int32_t hal_sh_alpha_from_word(const char *word)
{
    if (!word)
        return kNoAlpha;
    for (const alpha_row &row : hal_sh_alpha_table)
        if (strcasecmp(row.word, word) == 0)
            return row.code;
    return kNoAlpha;
}

const char *hal_sh_alpha_str(int32_t alpha)
{
    // The bounds protect the name array. Every code outside 0 to 14 other than 255, -1 included,
    // is shown as "alpha_invalid".
    if (alpha >= 0 && alpha <= 14)
        return kAlphaNames[alpha];
    return alpha == HAL_SH_ALPHA_INFINITY ? "alpha_infinity" : "alpha_invalid";
}

// Returns 4 without touching anything when the state or the platform's operations are missing, 1
// when an unreadable file is refused, and 0 otherwise. Bad single values are logged and replaced,
// so 0 does not mean that every key was accepted.
uint32_t hal_sh_qos_config_file_read(hal_brx_backend *backend)
{
    hal_sh_datapath_state *st = hal_sh_datapath_state_get(backend);
    hal_sh_backend_ops *ops = hal_sh_backend_ops_get(backend);
    if (!st || !ops || !ops->qos_file_get) {
        HAL_BRX_ERR("ERR hal_sh_qos_config_file_read: shared datapath state not initialised");
        return HAL_SH_DP_NO_DATA;
    }
    const char *path = ops->qos_file_get(backend);
    // The daemon's key readers take a file they cannot read for one without
    // keys.  A file that is there but unreadable (not a regular file, past
    // the readers' limits) is read that way only while no configuration was
    // taken yet (every key its default, never a zero-filled one); later it
    // is refused as a whole and the last good configuration stays.  A
    // missing file is one without keys.
    const hal_brx::text_file whole = path ? hal_brx::read_lines(path) : hal_brx::text_file{};
    // Both conditions are needed for a missing file to count as readable: a "missing" status with
    // an errno other than ENOENT is still treated as unreadable.
    const bool unreadable =
        !path || (!whole.ok() && !(whole.status == hal_brx::read_status::missing && whole.err == ENOENT));
    // This return must stay ahead of the clearing below, because from there on the previous
    // configuration is gone.
    if (unreadable && g_configured) {
        HAL_BRX_ERR("ERR hal_sh_qos_config_file_read: %s not read (%s): the QoS configuration is kept",
                    path ? path : "(no file)", std::strerror(path ? whole.err : EINVAL));
        return HAL_SH_DP_FAIL;
    }
    if (unreadable)
        HAL_BRX_ERR("ERR hal_sh_qos_config_file_read: %s not read (%s): the defaults are taken",
                    path ? path : "(no file)", std::strerror(path ? whole.err : EINVAL));

    // The clearing below uses 8 entries for pg_buffers and HAL_SH_COS_COUNT for the other three
    // arrays. That fits port_pool_buffers only because HAL_SH_POOL_COUNT is also 16; if one of the
    // two changes, the size must be chosen per array.
    hal_sh_qos_buffer_config *bc = &st->buffer_config;
    // The buffer entries are rebuilt; the pools keep their hardware ids.
    for (auto *e : {bc->pg_buffers, bc->sp_mc_buffers, bc->port_pool_buffers, bc->egr_queue_buffers})
        std::memset(e, 0, sizeof(hal_sh_buffer_entry) * (e == bc->pg_buffers ? HAL_SH_PG_MAX : HAL_SH_COS_COUNT));
    // Fields without a key in the file depend on this zeroing, as the readers below write only the
    // fields they have keys for.
    for (auto *e : {&bc->port_mc_buffer, &bc->port_mgmt_buffer, &bc->lossless_buffer, &bc->mgmt_buffer})
        std::memset(e, 0, sizeof(*e));

    const qos_file f{path, unreadable};
    algorithm_read(f, st);
    // Must run before group_buffers_read, which takes its key names from the group names set here.
    priority_groups_read(f, st);
    pools_read(f, bc);
    port_and_management_read(f, bc);
    switch_priority_mc_read(f, bc);
    group_buffers_read(f, bc);
    egress_queues_read(f, bc);
    // Has to be complete before the port loop below, because queue_info_set copies these values
    // into every port's map.
    for (int n = 0; n < HAL_SH_COS_COUNT; ++n) {
        st->cos_egr_queue[n].uc_queue = f.i32(key("cos_egr_queue/cos_%d/uc", n), 0);
        st->cos_egr_queue[n].cpu_queue = f.i32(key("cos_egr_queue/cos_%d/cpu", n), 0);
    }
    const uint32_t ports = hal_sh::port_map_count();
    for (uint32_t p = 0; p < ports; ++p)
        queue_info_set(backend, ops, st, static_cast<int32_t>(p));
    // The CPU port is not among the indexes of the loop above and gets its map separately.
    queue_info_set(backend, ops, st, -1);
    hal_sh_datapath_config_nodes_register(ops);
    hal_str_list_free_no_return(&st->priority_groups.pg_names);
    // Also set when the defaults were taken for an unreadable file, so the next unreadable file is
    // refused and those defaults stay.
    g_configured = true;
    return HAL_SH_DP_OK;
}

} // extern "C"
