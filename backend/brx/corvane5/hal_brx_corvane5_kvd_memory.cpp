// KVD memory model of corvane5: the corvane2 family's model; corvane5
// asserts on a broken structural invariant without a debug dump.
#include "hal_brx_corvane5_kvd_memory.h"

#include "../hal_brx_kvd_chips.h"

namespace {
constexpr hal_brx_kvd::MemoryModel kModel = hal_brx_kvd::corvane2_family_memory_model(false);
}

HAL_BRX_KVD_MEMORY_EXPORTS(corvane5, kModel)

extern "C" {

hal_brx_kvd_memory_data *hal_brx_corvane5_kvd_memory_data_hash_get(hal_brx_kvd_memory *kvd_mem)
{
    return &kvd_mem->kvd_memory_data[HAL_BRX_CORVANE5_KVD_MEMORY_TYPE_HASH];
}

hal_brx_kvd_memory_data *hal_brx_corvane5_kvd_memory_data_atcam_hash_get(hal_brx_kvd_memory *kvd_mem)
{
    return &kvd_mem->kvd_memory_data[HAL_BRX_CORVANE5_KVD_MEMORY_TYPE_ATCAM_HASH];
}

} // extern "C"
