// RM chip hook of corvane2: installs the chip's KVD memory model and
// profile templates in pass 0.
#include "hal_brx_corvane2_rm.h"

#include "../hal_brx_rm.h"
#include "hal_brx_corvane2_kvd_memory.h"
#include "hal_brx_corvane2_kvd_profile.h"

HAL_BRX_RM_CHIP_HOOK_EXPORTS(corvane2)
