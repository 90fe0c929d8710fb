// The resource manager (module type 1, "RM"): start mode, the two KVD back
// ends and the chip's resource limits, which the KVD memory commit derives
// from the applied forwarding profile and the later chips' SDK
// initialisation reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hal_brx_kvd.h"
#include "hal_brx_module.h"
#include "hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

enum hal_brx_rm_limit_index {
    HAL_BRX_RM_LIMIT_FDB = 0,
    HAL_BRX_RM_LIMIT_IPV4_ROUTES = 2,
    HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES = 3,
    HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS = 4,
    HAL_BRX_RM_LIMIT_IPV6_ROUTES = 5,
    HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS = 7,
    HAL_BRX_RM_LIMIT_ECMP = 8,
    HAL_BRX_RM_LIMIT_ACLS = 9,
    HAL_BRX_RM_LIMIT_MPLS_LABELS = 10,
    HAL_BRX_RM_LIMIT_KVD_HASH = 11,
    HAL_BRX_RM_LIMIT_KVD_LINEAR = 12,
    HAL_BRX_RM_LIMIT_KVD_DOUBLE_HASH = 13,
    HAL_BRX_RM_LIMIT_KVD_ATCAM_HASH = 15,
    HAL_BRX_RM_LIMIT_MAX = 16,
};

// One limit; a reader takes an entry whose valid flag is 0 as 0.
struct hal_brx_rm_limit {
    uint8_t valid;
    uint64_t value;
};
typedef struct hal_brx_rm_limit hal_brx_rm_limit;
static_assert(sizeof(hal_brx_rm_limit) == 16);

typedef hal_brx_rm_limit hal_brx_rm_limits[HAL_BRX_RM_LIMIT_MAX];

#define HAL_BRX_RM_UTILISATION_SIZE 240
#define HAL_BRX_RM_MODE_STR_SIZE 256

// The RM module data.
struct hal_brx_rm_data {
    hal_brx_kvd_memory kvd_memory;
    hal_brx_kvd_profile kvd_profile;
    hal_brx_rm_limits limits;
    uint8_t utilisation[HAL_BRX_RM_UTILISATION_SIZE];

    // Runs only when the engine itself is freed, after the chip's finish
    // hook agreed: the two KVD state-tree tables hold this data's records,
    // so they go with it, and so does the partition array.
    ~hal_brx_rm_data();
};
typedef struct hal_brx_rm_data hal_brx_rm_data;

// The RM operations block: the chip hooks, then the chip's KVD callbacks,
// which its init hook installs in pass 0.
struct hal_brx_rm_module_ops {
    hal_brx_module_chip_ops chip;             // slots 0..4
    hal_brx_kvd_memory_ops kvd_memory_ops;    // slots 5..8
    hal_brx_kvd_profile_ops kvd_profile_ops;  // slots 9..12
};
typedef struct hal_brx_rm_module_ops hal_brx_rm_module_ops;
static_assert(sizeof(hal_brx_rm_module_ops) == 13 * sizeof(void *));
static_assert(offsetof(hal_brx_rm_module_ops, kvd_memory_ops) == 5 * sizeof(void *));
static_assert(offsetof(hal_brx_rm_module_ops, kvd_profile_ops) == 9 * sizeof(void *));

// hal_brx_rm_module_new .. _print, hal_brx_rm_engine_get,
// hal_brx_rm_module_ops_get, hal_brx_rm_module_data_get (a missing engine is
// a broken invariant) and hal_brx_rm_platform_module_ops_set.
HAL_BRX_MODULE_DECLARE(rm, rm, hal_brx_rm_module_ops, hal_brx_rm_data);

// The limits block of the RM module data.
hal_brx_rm_limit *hal_brx_rm_limits_get(struct hal_brx_backend *backend);
uint64_t hal_brx_rm_ecmp_reserved_size_get(struct hal_brx_backend *backend);
void *hal_brx_rm_utilisation_get(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_rm_init(struct hal_brx_backend *backend);
// Writes the text of start-mode flags into buf (HAL_BRX_RM_MODE_STR_SIZE bytes).
const char *hal_brx_rm_mode_flags_str(uint32_t flags, char *buf);

} // extern "C"

namespace hal_brx {

// The chip RM hook: in pass 0 it stores the chip's cost template in the KVD
// memory record and installs the chip's KVD memory and profile callbacks.
template <const hal_brx_kvd_memory_cost_template *(*cost_template_get)(void),
          void (*memory_ops_set)(hal_brx_kvd_memory_ops *),
          void (*profile_ops_set)(hal_brx_kvd_profile_ops *)>
HAL_BRX_NODISCARD uint8_t rm_chip_init_hook(hal_brx_module_handler_arg *arg)
{
    if (arg->handler_type != 0)
        return 1;
    auto *ops = hal_brx::ops_of<HAL_BRX_MODULE_RM>(arg->module);
    auto *data = hal_brx::data_of<HAL_BRX_MODULE_RM>(arg->module);
    data->kvd_memory.kvd_memory_cost_template = cost_template_get();
    memory_ops_set(&ops->kvd_memory_ops);
    profile_ops_set(&ops->kvd_profile_ops);
    return 1;
}

// The chip RM hook setter: the init hook, no reinit, deinit or finish hook;
// the print hook stays as the module made it.
inline void rm_chip_ops_set(hal_brx_module_chip_ops *mops, hal_brx_module_init_hook_fn init_hook)
{
    mops->init_hook = init_hook;
    mops->reinit_hook = nullptr;
    mops->deinit_hook = nullptr;
    mops->finish_hook = nullptr;
}

} // namespace hal_brx

// A chip's RM hook and hook setter, declared (use inside extern "C").
#define HAL_BRX_RM_CHIP_HOOK_DECLARE(chip)                                      \
    void hal_brx_##chip##_rm_module_ops_set(hal_brx_module_chip_ops *mops);     \
    uint8_t hal_brx_##chip##_rm_module_init(hal_brx_module_handler_arg *arg)

// A chip's RM hook and hook setter under the chip's names
// (hal_brx_<chip>_rm_module_init, hal_brx_<chip>_rm_module_ops_set), over
// the chip's exported KVD functions.
#define HAL_BRX_RM_CHIP_HOOK_EXPORTS(chip)                                                 \
    extern "C" {                                                                           \
    uint8_t hal_brx_##chip##_rm_module_init(hal_brx_module_handler_arg *arg)               \
    {                                                                                      \
        return hal_brx::rm_chip_init_hook<hal_brx_##chip##_kvd_memory_cost_template_get,   \
                                          hal_brx_##chip##_kvd_memory_ops_set,             \
                                          hal_brx_##chip##_kvd_profile_ops_set>(arg);      \
    }                                                                                      \
    void hal_brx_##chip##_rm_module_ops_set(hal_brx_module_chip_ops *mops)                 \
    {                                                                                      \
        hal_brx::rm_chip_ops_set(mops, hal_brx_##chip##_rm_module_init);                   \
    }                                                                                      \
    }
