// The change count of what route conversions read (hal_brx_l3_config_count.h).
#include "hal_brx_l3_config_count.h"

namespace {

uint64_t config_count = 1;

} // namespace

extern "C" {

uint64_t hal_brx_l3_config_count(void)
{
    return __atomic_load_n(&config_count, __ATOMIC_ACQUIRE);
}

void hal_brx_l3_config_changed(void)
{
    __atomic_fetch_add(&config_count, 1, __ATOMIC_RELEASE);
}

} // extern "C"
