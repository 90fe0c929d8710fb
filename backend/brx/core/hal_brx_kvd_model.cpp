// The chips' KVD memory models and profile rules, driven by per-chip data.
#include "hal_brx_kvd_model.h"
#include "utils/hal_brx_alloc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <sys/types.h>

#include <hal_core.h>
#include <kestd_log.h>
#include <kq_rm.h>

namespace hal_brx_kvd {

namespace {

constexpr std::array<hal_brx_kvd_unit hal_brx_kvd_profile_data::*, unit_count> kUnitMembers{
    &hal_brx_kvd_profile_data::fdb_macs,
    &hal_brx_kvd_profile_data::ipv4_routes,
    &hal_brx_kvd_profile_data::ipv4_neighbors,
    &hal_brx_kvd_profile_data::ipv6_routes,
    &hal_brx_kvd_profile_data::ipv6_half_routes,
    &hal_brx_kvd_profile_data::ipv6_full_routes,
    &hal_brx_kvd_profile_data::ipv6_neighbors,
    &hal_brx_kvd_profile_data::ecmp,
    &hal_brx_kvd_profile_data::acls,
    &hal_brx_kvd_profile_data::fdb_multicast_macs,
    &hal_brx_kvd_profile_data::fdb_multicast_flood_groups,
    &hal_brx_kvd_profile_data::ipv4_multicast_routes,
    &hal_brx_kvd_profile_data::ipv4_multicast_groups,
    &hal_brx_kvd_profile_data::ipv6_multicast_routes,
    &hal_brx_kvd_profile_data::ipv6_multicast_groups,
    &hal_brx_kvd_profile_data::mpls_labels,
};

constexpr std::array<const char *, HAL_DATAPATH_FORWARDING_PROFILE_MAX> kRowNames{
    "kvd-profile-none",         "kvd-profile-default",           "kvd-profile-l2-heavy",
    "kvd-profile-l2-heavy-1",   "kvd-profile-l2-heavy-2",        "kvd-profile-l2-heavy-3",
    "kvd-profile-v4-lpm-heavy", "kvd-profile-v4-lpm-heavy-1",    "kvd-profile-v6-lpm-heavy",
    "kvd-profile-v6-lpm-heavy-1", "kvd-profile-tesk-v4-lpm-heavy", "kvd-profile-lpm-test",
    "kvd-profile-lpm-balanced", "kvd-profile-tesk-custom1",      "kvd-profile-tesk-custom2",
    "kvd-profile-flexible",     "kvd-profile-ipmc-max",          "kvd-profile-ipmc-heavy",
    "kvd-profile-mpls",         "kvd-profile-ecmp-nh-heavy",
};
// The daemon's name of a profile is the row name without this prefix.
constexpr std::string_view kRowNamePrefix = "kvd-profile-";

// Units a profile validator adds up; the IPv6 half and full routes are parts
// of ipv6_routes and never counted.
constexpr std::array kCumulativeUnits{
    fdb_macs,           ipv4_routes,           ipv4_neighbors,        ipv6_routes,
    ipv6_neighbors,     ecmp,                  fdb_multicast_macs,    fdb_multicast_flood_groups,
    ipv4_multicast_routes, ipv4_multicast_groups, ipv6_multicast_routes, ipv6_multicast_groups,
    acls,
};

// %zd prints a size as the signed number it is on the wire; a wrapped
// overlap shows as negative.
ssize_t zd(uint64_t v) { return static_cast<ssize_t>(v); }

void limit_set(hal_brx_rm_limit *limits, int index, uint64_t value)
{
    limits[index].valid = 1;
    limits[index].value = value;
}

uint64_t reserve_of(const Reserve &r, float capacity, uint64_t align, uint64_t rpf,
                    uint64_t spare)
{
    return (r.rpf ? rpf : 0) + (r.spare ? spare : 0) + r.fixed +
           (r.guarantee ? guarantee_reserve(r.guarantee, capacity, align) : 0);
}

void data_reset(hal_brx_kvd_memory_data *d, const char *name, uint32_t type, uint64_t min,
                uint64_t max, uint64_t align, float capacity, uint64_t reserved, uint64_t spare)
{
    *d = hal_brx_kvd_memory_data{};
    d->kvd_memory_name = name;
    d->kvd_memory_type = type;
    d->kvd_memory_min_size = min;
    d->kvd_memory_max_size = max;
    d->kvd_memory_align_size = align;
    d->kvd_memory_guaranteed_capacity = capacity;
    d->reserved_memory.kvd_memory_reserved_size = reserved;
    d->reserved_memory.kvd_memory_ecmp_reserved_size = spare;
}

void hal_brx_kvd_memory_data_commit(hal_brx_kvd_memory_data *d)
{
    d->kvd_memory_committed_size = d->kvd_memory_size;
    d->kvd_memory_committed_overlapping_size = d->kvd_memory_overlapping_size;
    d->kvd_memory_committed_guaranteed_size = d->kvd_memory_guaranteed_size;
}

// The count a template asks for in one unit: a VALUE unit's count in a value
// template, or its share of `base` in a percent template.  A unit of the
// other type, or a percentage outside 0 to 100, is a broken invariant; in a
// percent template a unit left unset (as the flexible profile leaves the
// kinds it has no share for) counts as 0 percent.
uint64_t template_count(const hal_brx_kvd_profile_template *tmpl, Unit u, uint64_t base)
{
    const hal_brx_kvd_unit &unit_ref = unit(tmpl->configured, u);
    if (tmpl->kvd_profile_template_type == HAL_BRX_KVD_UNIT_TYPE_PERCENT) {
        if (unit_ref.type == HAL_BRX_KVD_UNIT_TYPE_NONE)
            return 0;
        HAL_BRX_KVD_ASSERT(unit_ref.type == HAL_BRX_KVD_UNIT_TYPE_PERCENT, true);
        HAL_BRX_KVD_ASSERT(unit_ref.kvd_percent >= 0.0f && unit_ref.kvd_percent <= 100.0f, true);
        return share(base, unit_ref.kvd_percent);
    }
    HAL_BRX_KVD_ASSERT(unit_ref.type == HAL_BRX_KVD_UNIT_TYPE_VALUE, true);
    return unit_ref.kvd_value;
}

void partition_config(const PartitionModel &p, hal_brx_kvd_memory_data *rec,
                      hal_brx_kvd_profile_template *tmpl, uint64_t whole_max, bool dump)
{
    auto take = [&](Unit u, uint64_t base) {
        uint64_t n = template_count(tmpl, u, base);
        unit(tmpl->derived, u) = value_unit(n);
        return n;
    };

    uint64_t user = 0;
    uint64_t overlap = 0;
    for (Unit u : p.counted)
        user += take(u, whole_max);
    if (p.ipv6 != Ipv6Routes::none) {
        uint64_t r6 = take(ipv6_routes, whole_max);
        uint64_t half = take(ipv6_half_routes, r6);
        if (p.ipv6 == Ipv6Routes::block) {
            uint64_t full = take(ipv6_full_routes, r6);
            user += r6 - half;
            overlap = full - (r6 - half); // wraps when half and full leave routes out
        } else {
            user += half;
        }
    }
    rec->kvd_memory_user_size = user;
    rec->kvd_memory_overlapping_user_size = overlap;

    uint64_t s = std::max(user, rec->kvd_memory_min_size);
    HAL_BRX_KVD_ASSERT(s > rec->reserved_memory.kvd_memory_reserved_size, dump);
    s = align_down(s - rec->reserved_memory.kvd_memory_reserved_size, p.align);
    rec->kvd_memory_size = s;
    rec->kvd_memory_guaranteed_size = guaranteed(s, p.guaranteed_capacity, p.align);
    rec->kvd_memory_overlapping_size = align_down(overlap, p.align);

    if (p.ipv6 == Ipv6Routes::block)
        HAL_BRX_INFO("%s kvd sizes - %zd, %zd, %zd, %zd, %zd", p.label, zd(user),
                    zd(overlap), zd(s), zd(rec->kvd_memory_guaranteed_size),
                    zd(rec->kvd_memory_overlapping_size));
    else
        HAL_BRX_INFO("%s kvd sizes - %zd, %zd, %zd, %zd", p.label, zd(user), zd(s),
                    zd(rec->kvd_memory_guaranteed_size), zd(rec->kvd_memory_overlapping_size));
}

void partition_commit(const MemoryModel &model, const PartitionModel &p,
                      hal_brx_kvd_memory_data *rec, hal_brx_kvd_profile_template *tmpl,
                      hal_brx_rm_limit *limits)
{
    hal_brx_kvd_memory_data_commit(rec);
    uint64_t den = rec->kvd_memory_user_size + rec->kvd_memory_overlapping_user_size;
    uint64_t num = rec->kvd_memory_size + rec->kvd_memory_overlapping_size;
    for (const CommitRule &rule : p.commit) {
        hal_brx_kvd_unit &u = unit(tmpl->derived, rule.unit);
        HAL_BRX_KVD_ASSERT(u.type == HAL_BRX_KVD_UNIT_TYPE_VALUE, true);
        uint64_t v = rescale(u.kvd_value, num, den);
        if (rule.cost != nullptr)
            v = divide_by_cost(v, model.costs->*rule.cost);
        u = value_unit(v);
        if (rule.limit >= 0)
            limit_set(limits, rule.limit, v);
    }
    if (p.size_limit >= 0)
        limit_set(limits, p.size_limit, num);
}

bool is_warm_sdk_mode(uint32_t sdk_mode) { return sdk_mode >= 3 && sdk_mode <= 5; }

} // namespace

hal_brx_kvd_unit &unit(hal_brx_kvd_profile_data &data, Unit u) { return data.*kUnitMembers[u]; }

const hal_brx_kvd_unit &unit(const hal_brx_kvd_profile_data &data, Unit u)
{
    return data.*kUnitMembers[u];
}

hal_brx_kvd_unit value_unit(uint64_t count)
{
    hal_brx_kvd_unit u{};
    u.type = HAL_BRX_KVD_UNIT_TYPE_VALUE;
    u.kvd_value = count;
    return u;
}

hal_brx_kvd_unit percent_unit(float percent)
{
    hal_brx_kvd_unit u{};
    u.type = HAL_BRX_KVD_UNIT_TYPE_PERCENT;
    u.kvd_percent = percent;
    return u;
}

// ---- arithmetic ------------------------------------------------------------

uint64_t share(uint64_t size, float percent)
{
    float product = static_cast<float>(size) * percent / 100.0f;
    return static_cast<uint64_t>(std::rint(static_cast<double>(product)));
}

uint64_t guaranteed(uint64_t size, float capacity, uint64_t align)
{
    float product = static_cast<float>(size) * capacity;
    return align_down(static_cast<uint64_t>(std::rint(static_cast<double>(product) / 100.0)), align);
}

uint64_t guarantee_reserve(uint64_t entries, float capacity, uint64_t align)
{
    double x = std::rint(static_cast<double>(static_cast<float>(entries)) * 100.0 /
                         static_cast<double>(capacity));
    return align_down(static_cast<uint64_t>(x) + align - 1, align);
}

uint64_t rescale(uint64_t value, uint64_t num, uint64_t den)
{
    if (den == 0)
        return 0;
    float quotient = static_cast<float>(value) / static_cast<float>(den);
    return static_cast<uint64_t>(static_cast<float>(num) * quotient);
}

uint64_t divide_by_cost(uint64_t value, int32_t cost)
{
    return value / static_cast<uint64_t>(static_cast<int64_t>(cost));
}

void invariant_failed(const char *expr, bool dump, const char *file, int line, const char *func)
{
    if (dump)
        kestd_fatal_assert_fail(expr, file, line, func);
    _log_log(KESTD_LOG_CRIT, "CRIT assertion failed: %s at %s:%d", expr, file, line);
    std::abort();
}

// ---- memory model ----------------------------------------------------------

uint8_t memory_init(const MemoryModel &model, hal_brx_kvd_memory *kvd_mem, uint32_t sdk_mode)
{
    HAL_BRX_KVD_ASSERT(kvd_mem != nullptr, model.dump);
    const size_t n = model.partitions.size();
    // A bring-up after an end brings the model up again: the partitions of
    // the last one are replaced, not kept beside the new ones.
    std::free(kvd_mem->kvd_memory_data);
    kvd_mem->kvd_memory_data = nullptr;
    auto *data = static_cast<hal_brx_kvd_memory_data *>(HAL_BRX_CALLOC(n, sizeof(hal_brx_kvd_memory_data)));
    kvd_mem->kvd_memory_types = static_cast<uint32_t>(n);
    kvd_mem->kvd_memory_data = data;
    kvd_mem->kvd_profile_type = 0;

    uint64_t rpf =
        static_cast<uint64_t>(rm_resources_u32_get(&rm_resource_global, RM_RESOURCE_KVD_RPF_BLOCKS_OFFSET)) *
        rm_resources_u32_get(&rm_resource_global, RM_RESOURCE_KVD_RPF_FACTOR_OFFSET);
    uint64_t spare = is_warm_sdk_mode(sdk_mode) ? model.spare_blocks_warm : model.spare_blocks;
    HAL_BRX_INFO("KVD reserved sizes rpf %zu, spare blocks %zu", static_cast<size_t>(rpf),
                static_cast<size_t>(spare));

    // What the reservations leave of the KVD, never less than nothing: an
    // SDK reservation as large as the KVD leaves no room for any profile.
    auto left = [](uint64_t size, uint64_t reserved) { return size > reserved ? size - reserved : 0; };
    uint64_t whole_reserved = reserve_of(model.whole_reserve, model.whole_guaranteed_capacity,
                                         model.whole_align, rpf, spare);
    uint64_t whole_max = left(model.kvd_size, whole_reserved);
    data_reset(&kvd_mem->kvd_memory, "kvd-memory", static_cast<uint32_t>(n), model.whole_min_size,
               whole_max, model.whole_align, model.whole_guaranteed_capacity, whole_reserved, spare);
    for (uint8_t i : model.order) {
        const PartitionModel &p = model.partitions[i];
        uint64_t reserved = reserve_of(p.reserve, p.guaranteed_capacity, p.align, rpf, spare);
        data_reset(&data[i], p.name, p.type, p.min_size, left(whole_max, reserved), p.align,
                   p.guaranteed_capacity, reserved, spare);
    }
    return 1;
}

uint8_t memory_config(const MemoryModel &model, hal_brx_kvd_memory *kvd_mem,
                      hal_brx_kvd_profile_template *tmpl)
{
    hal_brx_kvd_memory_data &whole = kvd_mem->kvd_memory;
    for (uint8_t i : model.order)
        partition_config(model.partitions[i], &kvd_mem->kvd_memory_data[i], tmpl,
                         whole.kvd_memory_max_size, model.dump);

    uint64_t size = 0, overlap = 0, guaranteed_size = 0;
    for (uint32_t i = 0; i < kvd_mem->kvd_memory_types; i++) {
        size += kvd_mem->kvd_memory_data[i].kvd_memory_size;
        overlap += kvd_mem->kvd_memory_data[i].kvd_memory_overlapping_size;
        guaranteed_size += kvd_mem->kvd_memory_data[i].kvd_memory_guaranteed_size;
    }
    if (size < model.whole_size_floor) {
        size = guaranteed_size = model.whole_size_floor;
        overlap = 0;
    }
    const hal_brx_kvd_memory_data &from = kvd_mem->kvd_memory_data[model.whole_user_from];
    whole.kvd_memory_user_size = from.kvd_memory_user_size;
    whole.kvd_memory_overlapping_user_size = from.kvd_memory_overlapping_user_size;
    whole.kvd_memory_size = size;
    whole.kvd_memory_overlapping_size = overlap;
    whole.kvd_memory_guaranteed_size = guaranteed_size;
    HAL_BRX_INFO("kvd sizes - %zd, %zd, %zd, %zd, %zd", zd(whole.kvd_memory_user_size),
                zd(whole.kvd_memory_overlapping_user_size), zd(size), zd(guaranteed_size),
                zd(overlap));
    return 1;
}

uint8_t hal_brx_kvd_memory_common_validator(const MemoryModel &model, const hal_brx_kvd_memory_data *d)
{
    const uint64_t min = d->kvd_memory_min_size;
    const uint64_t max = d->kvd_memory_max_size;
    const uint64_t align = d->kvd_memory_align_size;
    HAL_BRX_KVD_ASSERT(min <= max, model.dump);
    HAL_BRX_KVD_ASSERT(min >= align, model.dump);
    HAL_BRX_KVD_ASSERT(min % align == 0, model.dump);

    const uint64_t size = d->kvd_memory_size;
    const uint64_t g = d->kvd_memory_guaranteed_size;
    const uint64_t ovl = d->kvd_memory_overlapping_size;
    if (size < min) {
        HAL_BRX_ERR("ERR KVD: memory size %zd less than min size %zd", zd(size), zd(min));
        return 0;
    }
    if (size > max) {
        HAL_BRX_ERR("ERR KVD: memory size %zd greater than max size %zd", zd(size), zd(max));
        return 0;
    }
    if (g > size) {
        HAL_BRX_ERR("ERR KVD: guranteed size %zd greater than memory size %zd", zd(g),
                    zd(size));
        return 0;
    }
    if (model.overlap_rule == OverlapRule::within_max_size && ovl > max) {
        HAL_BRX_ERR("ERR KVD: overlapping size %zd greater than max memory size %zd",
                    zd(ovl), zd(max));
        return 0;
    }
    if (model.overlap_rule == OverlapRule::within_size && ovl > size) {
        HAL_BRX_ERR("ERR KVD: overlapping size %zd greater than memory size %zd", zd(ovl),
                    zd(size - d->reserved_memory.kvd_memory_reserved_size));
        return 0;
    }
    if (size % align != 0) {
        HAL_BRX_ERR("ERR KVD: size 0x%zx misaligned (0x%zx)", static_cast<size_t>(size),
                    static_cast<size_t>(align));
        return 0;
    }
    if (g % align != 0) {
        HAL_BRX_ERR("ERR KVD: guranteed size 0x%zx misaligned (0x%zx)",
                    static_cast<size_t>(g), static_cast<size_t>(align));
        return 0;
    }
    return 1;
}

uint8_t memory_validate(const MemoryModel &model, hal_brx_kvd_memory *kvd_mem)
{
    auto failed = [&](const char *label) {
        for (int i = model.repeat_validator_error ? 2 : 1; i > 0; i--) {
            if (label != nullptr)
                HAL_BRX_ERR("ERR KVD: %s memory validator failed", label);
            else
                HAL_BRX_ERR("ERR KVD: memory validator failed");
        }
        return static_cast<uint8_t>(0);
    };

    for (uint8_t i : model.order) {
        const PartitionModel &p = model.partitions[i];
        const hal_brx_kvd_memory_data *rec = &kvd_mem->kvd_memory_data[i];
        HAL_BRX_KVD_ASSERT(rec->kvd_memory_type == p.type, model.dump);
        if (!hal_brx_kvd_memory_common_validator(model, rec))
            return failed(p.label);
    }
    const hal_brx_kvd_memory_data &whole = kvd_mem->kvd_memory;
    HAL_BRX_KVD_ASSERT(whole.kvd_memory_type == model.partitions.size(), model.dump);
    if (!hal_brx_kvd_memory_common_validator(model, &whole))
        return failed(nullptr);

    uint64_t plain = 0, shared = 0;
    for (size_t i = 0; i < model.partitions.size(); i++)
        (model.partitions[i].in_guaranteed_total ? shared : plain) +=
            kvd_mem->kvd_memory_data[i].kvd_memory_size;
    float g = static_cast<float>(shared) * whole.kvd_memory_guaranteed_capacity / 100.0f;
    uint64_t total = plain + align_down(static_cast<uint64_t>(std::rint(static_cast<double>(g))),
                                        whole.kvd_memory_align_size);
    if (total > whole.kvd_memory_size) {
        HAL_BRX_ERR("ERR KVD: kvd size %zd greater than supported %zd", zd(total),
                    zd(whole.kvd_memory_size));
        return 0;
    }
    return 1;
}

uint8_t memory_commit(const MemoryModel &model, hal_brx_kvd_memory *kvd_mem,
                      hal_brx_kvd_profile_template *tmpl, hal_brx_rm_limit *limits)
{
    for (uint8_t i : model.order)
        partition_commit(model, model.partitions[i], &kvd_mem->kvd_memory_data[i], tmpl, limits);
    hal_brx_kvd_memory_data_commit(&kvd_mem->kvd_memory);
    return 1;
}

// ---- profile rules ---------------------------------------------------------

const char *profile_name(uint32_t type)
{
    return type < kRowNames.size() ? kRowNames[type] + kRowNamePrefix.size() : "unknown";
}

const char *row_name(uint32_t type) { return kRowNames[type]; }

uint8_t profile_init(const ProfileModel &model, hal_brx_kvd_profile *kvd_prof,
                     hal_brx_kvd_profile_template *table)
{
    HAL_BRX_KVD_ASSERT(kvd_prof != nullptr, model.dump);
    kvd_prof->kvd_profile_data = table;
    HAL_BRX_KVD_ASSERT(kvd_prof->kvd_profile_data != nullptr, model.dump);
    kvd_prof->kvd_profile_types = HAL_DATAPATH_FORWARDING_PROFILE_MAX;
    return 1;
}

const hal_brx_kvd_profile_template *hal_brx_kvd_profile_template_get(const ProfileModel &model,
                                                                     const hal_brx_kvd_profile *kvd_prof,
                                                                     uint32_t type)
{
    HAL_BRX_KVD_ASSERT(type < kvd_prof->kvd_profile_types, model.dump);
    return &kvd_prof->kvd_profile_data[type];
}

uint8_t profile_config(const ProfileModel &model, uint32_t type, hal_brx_kvd_profile *kvd_prof)
{
    const hal_brx_kvd_profile_template *row = hal_brx_kvd_profile_template_get(model, kvd_prof, type);
    if (model.store_type_before_check)
        kvd_prof->kvd_profile_type_configured = type;
    // A profile the daemon can name but this chip has no template for is
    // refused; the switch keeps the partition it has.
    if (!row->kvd_profile_valid) {
        HAL_BRX_ERR("ERR Forwarding profile %s is not supported on this platform",
                    profile_name(type));
        return 0;
    }
    kvd_prof->kvd_profile_type_configured = type;
    return 1;
}

uint8_t profile_commit(hal_brx_kvd_profile *kvd_prof)
{
    kvd_prof->kvd_profile_type_committed = kvd_prof->kvd_profile_type_configured;
    return 1;
}

void hal_brx_kvd_profile_cumulative_get(const ProfileModel &model, const hal_brx_kvd_profile_template *tmpl,
                                        bool configured, hal_brx_kvd_unit *cumulative)
{
    const hal_brx_kvd_profile_data &data = configured ? tmpl->configured : tmpl->derived;
    auto add = [&](Unit u) {
        const hal_brx_kvd_unit &x = unit(data, u);
        if (x.type == HAL_BRX_KVD_UNIT_TYPE_NONE)
            return;
        if (cumulative->type == HAL_BRX_KVD_UNIT_TYPE_VALUE)
            cumulative->kvd_value += x.kvd_value;
        else
            cumulative->kvd_percent += x.kvd_percent;
    };
    for (Unit u : kCumulativeUnits)
        add(u);
    if (model.sum_mpls_labels)
        add(mpls_labels);
}

uint8_t profile_value_validator(const ProfileModel &model, const hal_brx_kvd_profile_template *tmpl,
                                uint64_t max_size)
{
    hal_brx_kvd_unit cumulative = value_unit(0);
    hal_brx_kvd_profile_cumulative_get(model, tmpl, true, &cumulative);
    if (cumulative.kvd_value > max_size) {
        HAL_BRX_ERR("ERR KVD: configured kvd memory %zd exceeds max available %zd",
                    zd(cumulative.kvd_value), zd(max_size));
        return 0;
    }
    const hal_brx_kvd_unit &r6 = tmpl->configured.ipv6_routes;
    const hal_brx_kvd_unit &half = tmpl->configured.ipv6_half_routes;
    const hal_brx_kvd_unit &full = tmpl->configured.ipv6_full_routes;
    HAL_BRX_KVD_ASSERT(half.type == HAL_BRX_KVD_UNIT_TYPE_VALUE, true);
    HAL_BRX_KVD_ASSERT(full.type == HAL_BRX_KVD_UNIT_TYPE_VALUE, true);
    HAL_BRX_KVD_ASSERT(r6.type == HAL_BRX_KVD_UNIT_TYPE_VALUE, true);
    if (model.ipv6_value_rule == Ipv6ValueRule::each_within_block) {
        if (half.kvd_value > r6.kvd_value) {
            HAL_BRX_ERR(
                        "ERR KVD: ipv6 half routes share %zd cannot exceed total configured ipv6 block %zd",
                        zd(half.kvd_value), zd(r6.kvd_value));
            return 0;
        }
        if (full.kvd_value > r6.kvd_value) {
            HAL_BRX_ERR(
                        "ERR KVD: ipv6 full routes share %zd cannot exceed total configured ipv6 block %zd",
                        zd(full.kvd_value), zd(r6.kvd_value));
            return 0;
        }
        return 1;
    }
    uint64_t both = half.kvd_value + full.kvd_value;
    if (r6.kvd_value < both) {
        HAL_BRX_ERR(
                    "ERR KVD: ipv6 half and full routes share %zd cannot exceed total configured ipv6 block %zd",
                    zd(both), zd(r6.kvd_value));
        return 0;
    }
    return 1;
}

uint8_t profile_percent_validator(const ProfileModel &model,
                                  const hal_brx_kvd_profile_template *tmpl)
{
    hal_brx_kvd_unit cumulative = percent_unit(0.0f);
    hal_brx_kvd_profile_cumulative_get(model, tmpl, true, &cumulative);
    HAL_BRX_KVD_ASSERT(cumulative.kvd_percent >= 0.0f, true);
    if (cumulative.kvd_percent > 100.0f) {
        HAL_BRX_ERR("ERR KVD: cumulative percentage %f greater than 100",
                    static_cast<double>(cumulative.kvd_percent));
        return 0;
    }
    const hal_brx_kvd_unit &half = tmpl->configured.ipv6_half_routes;
    HAL_BRX_KVD_ASSERT(half.type == HAL_BRX_KVD_UNIT_TYPE_PERCENT && half.kvd_percent >= 0.0f, true);
    if (half.kvd_percent > 100.0f) {
        HAL_BRX_ERR("ERR KVD: cumulative ipv6 half share %f greater than 100percent",
                    static_cast<double>(half.kvd_percent));
        return 0;
    }
    const hal_brx_kvd_unit &full = tmpl->configured.ipv6_full_routes;
    HAL_BRX_KVD_ASSERT(full.type == HAL_BRX_KVD_UNIT_TYPE_PERCENT && full.kvd_percent >= 0.0f, true);
    if (full.kvd_percent > 100.0f) {
        HAL_BRX_ERR("ERR KVD: cumulative ipv6 full share %f greater than 100percent",
                    static_cast<double>(full.kvd_percent));
        return 0;
    }
    return 1;
}

uint8_t profile_validate(const ProfileModel &model, hal_brx_kvd_profile *kvd_prof,
                         uint64_t max_size)
{
    const hal_brx_kvd_profile_template *tmpl =
        hal_brx_kvd_profile_template_get(model, kvd_prof, kvd_prof->kvd_profile_type_configured);
    HAL_BRX_KVD_ASSERT(tmpl->kvd_profile_valid, model.dump);
    uint8_t ok = 0;
    switch (tmpl->kvd_profile_template_type) {
    case HAL_BRX_KVD_UNIT_TYPE_VALUE:
        ok = profile_value_validator(model, tmpl, max_size);
        break;
    case HAL_BRX_KVD_UNIT_TYPE_PERCENT:
        ok = profile_percent_validator(model, tmpl);
        break;
    default:
        HAL_BRX_KVD_ASSERT(!"template type is neither value nor percent", model.dump);
    }
    if (!ok) {
        HAL_BRX_ERR("ERR KVD: Profile validator failed");
        return 0;
    }
    return 1;
}

// ---- template tables -------------------------------------------------------

hal_brx_kvd_profile_template empty_row(uint32_t type, bool valid, uint32_t template_type)
{
    hal_brx_kvd_profile_template row{};
    row.kvd_profile_valid = valid ? 1 : 0;
    row.kvd_profile_name = row_name(type);
    row.kvd_profile_type = type;
    row.kvd_profile_template_type = template_type;
    return row;
}

hal_brx_kvd_profile_template percent_row(uint32_t type, std::span<const Unit> columns,
                                         std::span<const float> figures)
{
    hal_brx_kvd_profile_template row = empty_row(type, true, HAL_BRX_KVD_UNIT_TYPE_PERCENT);
    for (size_t i = 0; i < columns.size() && i < figures.size(); i++)
        unit(row.configured, columns[i]) = percent_unit(figures[i]);
    return row;
}

hal_brx_kvd_profile_template value_row(uint32_t type, std::span<const Unit> columns,
                                       std::span<const uint64_t> figures)
{
    hal_brx_kvd_profile_template row = empty_row(type, true, HAL_BRX_KVD_UNIT_TYPE_VALUE);
    for (size_t i = 0; i < columns.size() && i < figures.size(); i++)
        unit(row.configured, columns[i]) = value_unit(figures[i]);
    return row;
}

} // namespace hal_brx_kvd
