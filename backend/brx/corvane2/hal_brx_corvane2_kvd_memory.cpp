// KVD memory model of corvane2: the corvane2 family's model; corvane2
// takes a debug dump before a broken structural invariant.
#include "hal_brx_corvane2.h"

#include "core/hal_brx_kvd_chips.h"

namespace {
constexpr hal_brx_kvd::MemoryModel kModel = hal_brx_kvd::corvane2_family_memory_model(true);
}

HAL_BRX_KVD_MEMORY_EXPORTS(corvane2, kModel)

HAL_BRX_LATER_CHIP_KVD_DATA_EXPORTS(corvane2, CORVANE2);
