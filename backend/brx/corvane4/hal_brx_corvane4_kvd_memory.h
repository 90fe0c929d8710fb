// KVD memory model of corvane4: a hash and an atcam-hash partition.
#pragma once

#include "../hal_brx_kvd.h"

extern "C" {

// Names the two KVD partitions of corvane4 and declares the functions that work on them. The type
// values run from 0 without gaps and MAX is one past the last, so a new partition belongs before
// it with MAX raised. The RM init hook takes the cost-template getter and the ops setter as
// template arguments.
enum hal_brx_corvane4_kvd_memory_type {
    HAL_BRX_CORVANE4_KVD_MEMORY_TYPE_HASH = 0,
    HAL_BRX_CORVANE4_KVD_MEMORY_TYPE_ATCAM_HASH = 1,
    HAL_BRX_CORVANE4_KVD_MEMORY_TYPE_MAX = 2,
};

void hal_brx_corvane4_kvd_memory_ops_set(hal_brx_kvd_memory_ops *ops);
const hal_brx_kvd_memory_cost_template *hal_brx_corvane4_kvd_memory_cost_template_get(void);
// Returns a pointer to non-const, so the caller can update the partition's data through it.
hal_brx_kvd_memory_data *hal_brx_corvane4_kvd_memory_data_hash_get(hal_brx_kvd_memory *kvd_mem);
hal_brx_kvd_memory_data *hal_brx_corvane4_kvd_memory_data_atcam_hash_get(hal_brx_kvd_memory *kvd_mem);

uint8_t hal_brx_corvane4_kvd_memory_init_callback(struct hal_brx_backend *backend,
                                                  hal_brx_kvd_memory *kvd_mem);
// Config and commit take a profile template, while init and the validator work from the memory
// object alone.
uint8_t hal_brx_corvane4_kvd_memory_config_callback(struct hal_brx_backend *backend,
                                                    hal_brx_kvd_memory *kvd_mem,
                                                    hal_brx_kvd_profile_template *tmpl);
uint8_t hal_brx_corvane4_kvd_memory_commit_callback(struct hal_brx_backend *backend,
                                                    hal_brx_kvd_memory *kvd_mem,
                                                    hal_brx_kvd_profile_template *tmpl);
uint8_t hal_brx_corvane4_kvd_memory_validator_callback(struct hal_brx_backend *backend,
                                                       hal_brx_kvd_memory *kvd_mem);

} // extern "C"
