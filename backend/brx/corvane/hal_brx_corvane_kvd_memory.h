// KVD memory model of corvane (and corvane_a1): a linear, a double-hash and
// a single-hash partition.
#pragma once

#include "../hal_brx_kvd.h"

extern "C" {

// Numbers the three KVD partitions and declares the functions that work on them. The enum values
// double as indexes into a kvd_memory's data array, which is how the three partition getters find
// their slot, so the numbering and the order of that array have to change together.
enum hal_brx_corvane_kvd_memory_type {
    HAL_BRX_CORVANE_KVD_MEMORY_TYPE_LINEAR = 0,
    HAL_BRX_CORVANE_KVD_MEMORY_TYPE_DOUBLE_HASH = 1,
    HAL_BRX_CORVANE_KVD_MEMORY_TYPE_SINGLE_HASH = 2,
    // One past the last partition, so it serves as a count or loop bound and is not a valid index.
    HAL_BRX_CORVANE_KVD_MEMORY_TYPE_MAX = 3,
};

void hal_brx_corvane_kvd_memory_ops_set(hal_brx_kvd_memory_ops *ops);
const hal_brx_kvd_memory_cost_template *hal_brx_corvane_kvd_memory_cost_template_get(void);
hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_linear_get(hal_brx_kvd_memory *kvd_mem);
hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_double_hash_get(hal_brx_kvd_memory *kvd_mem);
hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_single_hash_get(hal_brx_kvd_memory *kvd_mem);

// The four callbacks share the backend and kvd_mem arguments; config and commit also take the
// profile template they work from.
uint8_t hal_brx_corvane_kvd_memory_init_callback(struct hal_brx_backend *backend,
                                                 hal_brx_kvd_memory *kvd_mem);
uint8_t hal_brx_corvane_kvd_memory_config_callback(struct hal_brx_backend *backend,
                                                   hal_brx_kvd_memory *kvd_mem,
                                                   hal_brx_kvd_profile_template *tmpl);
uint8_t hal_brx_corvane_kvd_memory_commit_callback(struct hal_brx_backend *backend,
                                                   hal_brx_kvd_memory *kvd_mem,
                                                   hal_brx_kvd_profile_template *tmpl);
uint8_t hal_brx_corvane_kvd_memory_validator_callback(struct hal_brx_backend *backend,
                                                      hal_brx_kvd_memory *kvd_mem);

} // extern "C"
