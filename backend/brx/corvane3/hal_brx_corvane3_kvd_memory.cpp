// KVD memory model of corvane3: the corvane2 family's model; corvane3
// takes a debug dump before a broken structural invariant.
#include "hal_brx_corvane3.h"

#include "core/hal_brx_kvd_chips.h"

namespace {
constexpr hal_brx_kvd::MemoryModel kModel = hal_brx_kvd::corvane2_family_memory_model(true);
}

HAL_BRX_KVD_MEMORY_EXPORTS(corvane3, kModel)

HAL_BRX_LATER_CHIP_KVD_DATA_EXPORTS(corvane3, CORVANE3);
