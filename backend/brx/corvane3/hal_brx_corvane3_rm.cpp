// RM chip hook of corvane3: installs the chip's KVD memory model and
// profile templates in pass 0.
#include "hal_brx_corvane3.h"

#include "core/hal_brx_rm.h"

HAL_BRX_RM_CHIP_HOOK_EXPORTS(corvane3)
