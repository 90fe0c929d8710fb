// KVD memory model of corvane3: the corvane2 family's model; corvane3
// takes a debug dump before a broken structural invariant.
#include "hal_brx_corvane3_kvd_memory.h"

#include "../hal_brx_kvd_chips.h"

namespace {
constexpr hal_brx_kvd::MemoryModel kModel = hal_brx_kvd::corvane2_family_memory_model(true);
}

HAL_BRX_KVD_MEMORY_EXPORTS(corvane3, kModel)

extern "C" {

hal_brx_kvd_memory_data *hal_brx_corvane3_kvd_memory_data_hash_get(hal_brx_kvd_memory *kvd_mem)
{
    return &kvd_mem->kvd_memory_data[HAL_BRX_CORVANE3_KVD_MEMORY_TYPE_HASH];
}

hal_brx_kvd_memory_data *hal_brx_corvane3_kvd_memory_data_atcam_hash_get(hal_brx_kvd_memory *kvd_mem)
{
    return &kvd_mem->kvd_memory_data[HAL_BRX_CORVANE3_KVD_MEMORY_TYPE_ATCAM_HASH];
}

} // extern "C"
