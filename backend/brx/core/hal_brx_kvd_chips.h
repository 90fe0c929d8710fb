// The KVD data of the two chip generations and the one definition of every
// chip's exported KVD functions.
//
// corvane (also used by corvane_a1) splits its KVD into a linear, a
// double-hash and a single-hash partition; corvane2 to corvane5 share one
// model with a hash and an atcam-hash partition and one template table, and
// differ only in whether a broken structural invariant takes a debug dump
// first.  Each chip file holds its model constants and expands the macros
// below, which give the chip its exported names.
#pragma once

#include <array>

#include "hal_brx.h"
#include "hal_brx_kvd_model.h"
#include "hal_brx_kvd_memory.h"
#include "hal_brx_reset.h"

namespace hal_brx_kvd {

using Templates = std::array<hal_brx_kvd_profile_template, HAL_DATAPATH_FORWARDING_PROFILE_MAX>;

// corvane, corvane_a1.
extern const hal_brx_kvd_memory_cost_template kCorvaneCosts;
// The element count is part of the type, so adding or removing a partition means changing this
// declaration, the definition and the order list together. A declaration and definition that
// disagree do not compile, but an order list of the wrong length does.
extern const std::array<PartitionModel, 3> kCorvanePartitions;
// Holds indexes into kCorvanePartitions, and each partition must be named exactly once. The
// identity order 0, 1, 2 takes linear first, then double hash, then single hash.
extern const std::array<uint8_t, 3> kCorvaneOrder;
// Store the result in an object that lives as long as the program and is not const: the exported
// templates getter hands out a plain pointer to its first element, and the flexible row and
// derived units are written through the table at run time. A temporary would leave that pointer
// dangling.
Templates corvane_templates();

// corvane2 to corvane5.
extern const hal_brx_kvd_memory_cost_template kCorvane2Costs;
// Shared by four chips, so a change to a size, alignment or commit table here reaches corvane2,
// corvane3, corvane4 and corvane5 at once. A difference for one chip has to go through the model,
// as the dump flag does.
extern const std::array<PartitionModel, 2> kCorvane2Partitions;
// Unlike corvane's, this order is not the array order: index 1, the atcam-hash partition, comes
// before index 0. Code that walks kCorvane2Partitions directly sees them the other way round.
extern const std::array<uint8_t, 2> kCorvane2Order;
// Every call builds a new table, so the four chips that share these figures still do not share
// storage. A flexible row filled for one chip stays out of the others.
Templates corvane2_templates();

// Only the address of kCorvaneCosts is taken, which keeps the function usable in a constant
// expression although the costs are defined in another source file. Reading a cost figure here
// would end that. The export macros paste the model expression into every function they define, so
// a named constant is the natural thing to pass them.
constexpr MemoryModel corvane_memory_model()
{
    // The size is 2016 steps of 128 units. The partition minimums of 8320, 32768 and 65536 add up
    // to 106624, which leaves 151424 units above the minimums; raising a minimum eats into that.
    // The whole-KVD reserve is empty because the linear and single-hash partitions carry the
    // reserves themselves. The warm spare count of 1408 is 3072 below the normal 4480, so the two
    // must not be merged into one figure.
    return MemoryModel{
        .kvd_size = 258048,
        .whole_min_size = 4096,
        .whole_align = 128,
        .whole_guaranteed_capacity = 100.0f,
        .whole_reserve = {},
        .spare_blocks = 4480,
        .spare_blocks_warm = 1408,
        .partitions = kCorvanePartitions,
        .order = kCorvaneOrder,
        .whole_user_from = 2,
        .whole_size_floor = 0,
        .overlap_rule = OverlapRule::within_max_size,
        .repeat_validator_error = true,
        .dump = true,
        .costs = &kCorvaneCosts,
    };
}

// Carries rules only, no template rows: the export macro passes the chip's table to profile_init
// separately. Two chips can therefore use this one model over tables of their own.
constexpr ProfileModel corvane_profile_model()
{
    // The half and full figures are each held against the IPv6 block, not added together. Type 12
    // depends on this: 61440 and 122880 both fit a block of 122880, while their sum of 184320
    // would not. Type 1 likewise sets both equal to its block of 57344. With sum_within_block
    // these built-in rows would break the rule.
    return ProfileModel{
        .sum_mpls_labels = true,
        .ipv6_value_rule = Ipv6ValueRule::each_within_block,
        .store_type_before_check = true,
        .dump = true,
    };
}

// dump: corvane2 and corvane3 take a debug dump before a broken structural
// invariant, corvane4 and corvane5 assert without one.
constexpr MemoryModel corvane2_family_memory_model(bool dump)
{
    // The reserves stand on the whole KVD and both partitions leave theirs empty, so a reserve set
    // on a partition too would be stated in two places. The fixed and guarantee parts come to 8192
    // + 4096 = 12288 units, next to the rpf and spare ones. The built-in type 9 asks for 377856
    // units with its IPv6 block counted once, 57344 below the KVD size. Spare blocks are 8704 in
    // both the normal and the warm field, so here a warm start changes nothing in that figure.
    return MemoryModel{
        .kvd_size = 435200,
        .whole_min_size = 16384,
        .whole_align = 128,
        .whole_guaranteed_capacity = 90.0f,
        .whole_reserve = {.rpf = true, .spare = true, .fixed = 8192, .guarantee = 4096},
        .spare_blocks = 8704,
        .spare_blocks_warm = 8704,
        .partitions = kCorvane2Partitions,
        .order = kCorvane2Order,
        .whole_user_from = 0,
        .whole_size_floor = 16384,
        .overlap_rule = OverlapRule::within_size,
        .repeat_validator_error = false,
        .dump = dump,
        .costs = &kCorvane2Costs,
    };
}

// The dump flag is held separately by the memory and the profile model. A chip should pass the
// same value to both family functions, true for corvane2 and corvane3 and false for corvane4 and
// corvane5, or its two halves would treat a broken invariant differently.
constexpr ProfileModel corvane2_family_profile_model(bool dump)
{
    // Here the half and full figures share the block, so their sum is what must fit: type 9 has
    // 30720 + 235520 = 266240, exactly its block. Corvane's rows do not follow this rule and
    // cannot be copied over unchanged.
    return ProfileModel{
        .sum_mpls_labels = false,
        .ipv6_value_rule = Ipv6ValueRule::sum_within_block,
        .store_type_before_check = false,
        .dump = dump,
    };
}

} // namespace hal_brx_kvd

// The exported KVD memory functions of one chip: its four callbacks, the
// operations setter and the cost template getter.
#define HAL_BRX_KVD_MEMORY_EXPORTS(chip, model)                                                    \
    extern "C" {                                                                                   \
    uint8_t hal_brx_##chip##_kvd_memory_init_callback(struct hal_brx_backend *,                   \
                                                      hal_brx_kvd_memory *kvd_mem)                 \
    {                                                                                              \
        return hal_brx_kvd::memory_init(model, kvd_mem, sdk_mode);                                 \
    }                                                                                              \
    uint8_t hal_brx_##chip##_kvd_memory_config_callback(                                          \
        struct hal_brx_backend *, hal_brx_kvd_memory *kvd_mem, hal_brx_kvd_profile_template *tmpl) \
    {                                                                                              \
        return hal_brx_kvd::memory_config(model, kvd_mem, tmpl);                                   \
    }                                                                                              \
    uint8_t hal_brx_##chip##_kvd_memory_commit_callback(struct hal_brx_backend *backend,          \
                                                        hal_brx_kvd_memory *kvd_mem,               \
                                                        hal_brx_kvd_profile_template *tmpl)        \
    {                                                                                              \
        return hal_brx_kvd::memory_commit(model, kvd_mem, tmpl, hal_brx_rm_limits_get(backend));  \
    }                                                                                              \
    uint8_t hal_brx_##chip##_kvd_memory_validator_callback(struct hal_brx_backend *,              \
                                                           hal_brx_kvd_memory *kvd_mem)            \
    {                                                                                              \
        return hal_brx_kvd::memory_validate(model, kvd_mem);                                       \
    }                                                                                              \
    void hal_brx_##chip##_kvd_memory_ops_set(hal_brx_kvd_memory_ops *ops)                          \
    {                                                                                              \
        ops->init_cb = hal_brx_##chip##_kvd_memory_init_callback;                                  \
        ops->config_cb = hal_brx_##chip##_kvd_memory_config_callback;                              \
        ops->commit_cb = hal_brx_##chip##_kvd_memory_commit_callback;                              \
        ops->validator_cb = hal_brx_##chip##_kvd_memory_validator_callback;                        \
    }                                                                                              \
    const hal_brx_kvd_memory_cost_template *hal_brx_##chip##_kvd_memory_cost_template_get(void)    \
    {                                                                                              \
        return (model).costs;                                                                      \
    }                                                                                              \
    }

// The exported KVD profile functions of one chip over its own writable
// template table `table` (a hal_brx_kvd::Templates).
#define HAL_BRX_KVD_PROFILE_EXPORTS(chip, model, table)                                            \
    extern "C" {                                                                                   \
    hal_brx_kvd_profile_template *hal_brx_##chip##_kvd_profile_templates_get(void)                 \
    {                                                                                              \
        return (table).data();                                                                     \
    }                                                                                              \
    uint8_t hal_brx_##chip##_kvd_profile_init_callback(struct hal_brx_backend *,                  \
                                                       hal_brx_kvd_profile *kvd_prof)              \
    {                                                                                              \
        return hal_brx_kvd::profile_init(model, kvd_prof,                                          \
                                         hal_brx_##chip##_kvd_profile_templates_get());            \
    }                                                                                              \
    uint8_t hal_brx_##chip##_kvd_profile_config_callback(struct hal_brx_backend *, uint32_t type, \
                                                         hal_brx_kvd_profile *kvd_prof)            \
    {                                                                                              \
        return hal_brx_kvd::profile_config(model, type, kvd_prof);                                 \
    }                                                                                              \
    uint8_t hal_brx_##chip##_kvd_profile_commit_callback(struct hal_brx_backend *,                \
                                                         hal_brx_kvd_profile *kvd_prof)            \
    {                                                                                              \
        return hal_brx_kvd::profile_commit(kvd_prof);                                              \
    }                                                                                              \
    uint8_t hal_brx_##chip##_kvd_profile_validator_callback(struct hal_brx_backend *backend,      \
                                                            hal_brx_kvd_profile *kvd_prof)         \
    {                                                                                              \
        return hal_brx_kvd::profile_validate(                                                      \
            model, kvd_prof, hal_brx_kvd::hal_brx_kvd_memory_max_size_get(backend));               \
    }                                                                                              \
    uint8_t hal_brx_##chip##_kvd_profile_value_validator(struct hal_brx_backend *backend,         \
                                                         hal_brx_kvd_profile_template *tmpl)       \
    {                                                                                              \
        return hal_brx_kvd::profile_value_validator(                                               \
            model, tmpl, hal_brx_kvd::hal_brx_kvd_memory_max_size_get(backend));                   \
    }                                                                                              \
    uint8_t hal_brx_##chip##_kvd_profile_percent_validator(struct hal_brx_backend *,              \
                                                           hal_brx_kvd_profile_template *tmpl)     \
    {                                                                                              \
        return hal_brx_kvd::profile_percent_validator(model, tmpl);                                \
    }                                                                                              \
    void hal_brx_##chip##_kvd_profile_ops_set(hal_brx_kvd_profile_ops *ops)                        \
    {                                                                                              \
        ops->init_cb = hal_brx_##chip##_kvd_profile_init_callback;                                 \
        ops->config_cb = hal_brx_##chip##_kvd_profile_config_callback;                             \
        ops->commit_cb = hal_brx_##chip##_kvd_profile_commit_callback;                             \
        ops->validator_cb = hal_brx_##chip##_kvd_profile_validator_callback;                       \
    }                                                                                              \
    }                                                                                              \
    /* the flexible row and the derived units are written at run time */                         \
    HAL_BRX_RESET_TO_START(table);
