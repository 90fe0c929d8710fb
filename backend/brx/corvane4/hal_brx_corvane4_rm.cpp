// RM chip hook of corvane4: installs the chip's KVD memory model and
// profile templates in pass 0.
#include "hal_brx_corvane4_rm.h"

#include "../hal_brx_rm.h"
#include "hal_brx_corvane4_kvd_memory.h"
#include "hal_brx_corvane4_kvd_profile.h"

extern "C" {

uint8_t hal_brx_corvane4_rm_module_init(hal_brx_module_handler_arg *arg)
{
    return hal_brx::rm_chip_init_hook<hal_brx_corvane4_kvd_memory_cost_template_get,
                                      hal_brx_corvane4_kvd_memory_ops_set,
                                      hal_brx_corvane4_kvd_profile_ops_set>(arg);
}

void hal_brx_corvane4_rm_module_ops_set(hal_brx_module_chip_ops *mops)
{
    hal_brx::rm_chip_ops_set(mops, hal_brx_corvane4_rm_module_init);
}

} // extern "C"
