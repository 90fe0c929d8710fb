// The one implementation of the chips' KVD memory models and profile rules.
//
// Every chip describes its KVD as data (a MemoryModel: the partitions, which
// template units each holds, the costs, the limits each commit writes) and
// its profile rules as a ProfileModel; the per-chip files only hold that data
// and the exported names.  Where the chip generations really differ, the
// difference is a named field below.
#pragma once

#include <cstdint>
#include <span>

#include "hal_brx_kvd.h"
#include "hal_brx_rm.h"
#include "hal_brx_status.h"

namespace hal_brx_kvd {

// ---- template units ---------------------------------------------------------

enum Unit : uint8_t {
    fdb_macs,
    ipv4_routes,
    ipv4_neighbors,
    ipv6_routes,
    ipv6_half_routes,
    ipv6_full_routes,
    ipv6_neighbors,
    ecmp,
    acls,
    fdb_multicast_macs,
    fdb_multicast_flood_groups,
    ipv4_multicast_routes,
    ipv4_multicast_groups,
    ipv6_multicast_routes,
    ipv6_multicast_groups,
    mpls_labels,
    unit_count,
};

hal_brx_kvd_unit &unit(hal_brx_kvd_profile_data &data, Unit u);
const hal_brx_kvd_unit &unit(const hal_brx_kvd_profile_data &data, Unit u);
hal_brx_kvd_unit value_unit(uint64_t count);
hal_brx_kvd_unit percent_unit(float percent);

// ---- arithmetic ------------------------------------------------------------

constexpr uint64_t align_down(uint64_t x, uint64_t a) { return x & ~(a - 1); }
// rint(X * p / 100), the product formed in single precision.
uint64_t share(uint64_t size, float percent);
// rint(X * c in single precision / 100 in double), aligned down.
uint64_t guaranteed(uint64_t size, float capacity, uint64_t align);
// Entries kept back so that `entries` stay guaranteed at `capacity` percent,
// rounded up to the alignment.
uint64_t guarantee_reserve(uint64_t entries, float capacity, uint64_t align);
// value / old total * new total in single precision, truncated; a partition
// that was asked for nothing (old total 0) gets 0.
uint64_t rescale(uint64_t value, uint64_t num, uint64_t den);
// Count divided by the cost widened with its sign (unsigned division).
uint64_t divide_by_cost(uint64_t value, int32_t cost);

// ---- invariants and log ----------------------------------------------------

// A broken invariant: a debug dump when `dump`, then the assertion.
[[noreturn]] void invariant_failed(const char *expr, bool dump, const char *file, int line,
                                   const char *func);
#define HAL_BRX_KVD_ASSERT(cond, dump) \
    do { \
        if (!(cond)) \
            ::hal_brx_kvd::invariant_failed(#cond, (dump), __FILE__, __LINE__, __func__); \
    } while (0)

// ---- memory model ----------------------------------------------------------

// How a partition holds the IPv6 routes of a template.
enum class Ipv6Routes : uint8_t {
    none,
    // The IPv6 block: routes that are only half-size count in the user size,
    // the full-size share beyond that is the partition's overlap.
    block,
    // Only the half-size routes, as plain entries.
    half_only,
};

// Entries kept back from a record.
struct Reserve {
    bool rpf = false;         // the SDK's RPF reservation
    bool spare = false;       // the ECMP spare blocks
    uint64_t fixed = 0;
    uint64_t guarantee = 0;   // entries to keep guaranteed at the record's capacity
};

// One derived unit a commit rescales, divides by its cost and publishes.
struct CommitRule {
    Unit unit;
    int32_t hal_brx_kvd_memory_cost_template::*cost; // nullptr: rescaled only
    int limit;                                        // -1: no limit
};

struct PartitionModel {
    const char *name;
    uint32_t type;
    const char *label;   // "hash" in "hash kvd sizes - ..." and the error lines
    uint64_t min_size;
    uint64_t align;
    float guaranteed_capacity;
    Reserve reserve;
    std::span<const Unit> counted;   // units counted into the user size as they are
    Ipv6Routes ipv6;
    bool in_guaranteed_total;        // only the guaranteed share counts against the KVD
    std::span<const CommitRule> commit;
    int size_limit;                  // limit set to size plus overlapping size
};

// How the common rules bound a record's overlapping size.
enum class OverlapRule : uint8_t {
    within_max_size,  // overlapping size not above the record's maximum
    within_size,      // overlapping size not above the record's size
};

struct MemoryModel {
    uint64_t kvd_size;            // the whole KVD before reservations
    uint64_t whole_min_size;
    uint64_t whole_align;
    float whole_guaranteed_capacity;
    Reserve whole_reserve;
    uint64_t spare_blocks;        // ECMP spare blocks on cold and fast starts
    uint64_t spare_blocks_warm;   // ... on pre-warm and warm starts (sdk_mode 3, 4, 5)
    std::span<const PartitionModel> partitions;  // in array order
    std::span<const uint8_t> order;              // order of init, config, validate, commit
    uint8_t whole_user_from;                     // partition whose user sizes the whole copies
    uint64_t whole_size_floor;                   // 0: none
    OverlapRule overlap_rule;
    bool repeat_validator_error;                 // the callback logs the failure once more
    bool dump;                                   // debug dump before structural invariants
    const hal_brx_kvd_memory_cost_template *costs;
};

// The four callbacks, on a model.  Init reads the RPF reservation from the
// SDK's resource table and picks the spare blocks by the start mode
// (`sdk_mode`); the commit writes `limits`.
HAL_BRX_NODISCARD uint8_t memory_init(const MemoryModel &model, hal_brx_kvd_memory *kvd_mem, uint32_t sdk_mode);
HAL_BRX_NODISCARD uint8_t memory_config(const MemoryModel &model, hal_brx_kvd_memory *kvd_mem,
                      hal_brx_kvd_profile_template *tmpl);
HAL_BRX_NODISCARD uint8_t memory_validate(const MemoryModel &model, hal_brx_kvd_memory *kvd_mem);
HAL_BRX_NODISCARD uint8_t memory_commit(const MemoryModel &model, hal_brx_kvd_memory *kvd_mem,
                      hal_brx_kvd_profile_template *tmpl, hal_brx_rm_limit *limits);
// The common rules of one record (public for the tests).
HAL_BRX_NODISCARD uint8_t hal_brx_kvd_memory_common_validator(const MemoryModel &model, const hal_brx_kvd_memory_data *data);

// ---- profile rules ---------------------------------------------------------

// How a value template's IPv6 half and full counts are bounded by its block.
enum class Ipv6ValueRule : uint8_t {
    each_within_block,  // half and full each not above ipv6_routes
    sum_within_block,   // half plus full not above ipv6_routes
};

struct ProfileModel {
    bool sum_mpls_labels;            // the cumulative sum counts mpls_labels
    Ipv6ValueRule ipv6_value_rule;
    bool store_type_before_check;    // config records the type before it looks at the row
    bool dump;                       // debug dump before structural invariants
};

// Daemon's name of a forwarding profile type ("default", "ecmp-nh-heavy", ...).
const char *profile_name(uint32_t type);

HAL_BRX_NODISCARD uint8_t profile_init(const ProfileModel &model, hal_brx_kvd_profile *kvd_prof,
                     hal_brx_kvd_profile_template *table);
HAL_BRX_NODISCARD uint8_t profile_config(const ProfileModel &model, uint32_t type, hal_brx_kvd_profile *kvd_prof);
HAL_BRX_NODISCARD uint8_t profile_commit(hal_brx_kvd_profile *kvd_prof);
// max_size: the whole KVD's maximum, which value templates must fit.
HAL_BRX_NODISCARD uint8_t profile_validate(const ProfileModel &model, hal_brx_kvd_profile *kvd_prof,
                         uint64_t max_size);
HAL_BRX_NODISCARD uint8_t profile_value_validator(const ProfileModel &model, const hal_brx_kvd_profile_template *tmpl,
                                uint64_t max_size);
HAL_BRX_NODISCARD uint8_t profile_percent_validator(const ProfileModel &model,
                                  const hal_brx_kvd_profile_template *tmpl);
// Adds the counted units of one data set into `cumulative` (VALUE or PERCENT).
void hal_brx_kvd_profile_cumulative_get(const ProfileModel &model, const hal_brx_kvd_profile_template *tmpl,
                                        bool configured, hal_brx_kvd_unit *cumulative);
// The row of `type`; a type beyond the bound table is a broken invariant.
const hal_brx_kvd_profile_template *hal_brx_kvd_profile_template_get(const ProfileModel &model,
                                                                     const hal_brx_kvd_profile *kvd_prof,
                                                                     uint32_t type);

// ---- back ends -------------------------------------------------------------

// ---- template tables -------------------------------------------------------

// A template row: `figures` are the units named by `columns`, percentages in
// a percent row, entry counts in a value row; the other units stay unset.
hal_brx_kvd_profile_template percent_row(uint32_t type, std::span<const Unit> columns,
                                         std::span<const float> figures);
hal_brx_kvd_profile_template value_row(uint32_t type, std::span<const Unit> columns,
                                       std::span<const uint64_t> figures);
// A named row with no units: valid or not, of the given template type.
hal_brx_kvd_profile_template empty_row(uint32_t type, bool valid, uint32_t template_type);
// "kvd-profile-" followed by the profile name.
const char *row_name(uint32_t type);

} // namespace hal_brx_kvd
