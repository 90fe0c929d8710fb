// KVD memory model of corvane (and corvane_a1).
#include "hal_brx_corvane.h"

#include "core/hal_brx_kvd_chips.h"

namespace {
// Binds the shared corvane memory model to this chip's exported KVD functions and picks single
// partitions out of a kvd_memory by type.
constexpr hal_brx_kvd::MemoryModel kModel = hal_brx_kvd::corvane_memory_model();
}

HAL_BRX_KVD_MEMORY_EXPORTS(corvane, kModel)

extern "C" {

// Returns the slot itself, not a copy: writes through the pointer change kvd_mem's data. kvd_mem
// must not be null.
hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_linear_get(hal_brx_kvd_memory *kvd_mem)
{
    return &kvd_mem->kvd_memory_data[HAL_BRX_CORVANE_KVD_MEMORY_TYPE_LINEAR];
}

hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_double_hash_get(hal_brx_kvd_memory *kvd_mem)
{
    return &kvd_mem->kvd_memory_data[HAL_BRX_CORVANE_KVD_MEMORY_TYPE_DOUBLE_HASH];
}

hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_single_hash_get(hal_brx_kvd_memory *kvd_mem)
{
    return &kvd_mem->kvd_memory_data[HAL_BRX_CORVANE_KVD_MEMORY_TYPE_SINGLE_HASH];
}

} // extern "C"
