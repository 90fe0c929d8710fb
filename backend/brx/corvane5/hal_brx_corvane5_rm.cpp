// RM chip hook of corvane5: installs the chip's KVD memory model and
// profile templates in pass 0.
#include "hal_brx_corvane5_rm.h"

#include "../hal_brx_rm.h"
#include "hal_brx_corvane5_kvd_memory.h"
#include "hal_brx_corvane5_kvd_profile.h"

HAL_BRX_RM_CHIP_HOOK_EXPORTS(corvane5)
