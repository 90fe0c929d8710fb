// RM chip hook of corvane5: installs the chip's KVD memory model and
// profile templates in pass 0.
#include "hal_brx_corvane5.h"

#include "core/hal_brx_rm.h"

HAL_BRX_RM_CHIP_HOOK_EXPORTS(corvane5)
