// KVD memory model of corvane4: the corvane2 family's model; corvane4
// asserts on a broken structural invariant without a debug dump.
#include "hal_brx_corvane4.h"

#include "core/hal_brx_kvd_chips.h"

namespace {
constexpr hal_brx_kvd::MemoryModel kModel = hal_brx_kvd::corvane2_family_memory_model(false);
}

HAL_BRX_KVD_MEMORY_EXPORTS(corvane4, kModel)

HAL_BRX_LATER_CHIP_KVD_DATA_EXPORTS(corvane4, CORVANE4);
