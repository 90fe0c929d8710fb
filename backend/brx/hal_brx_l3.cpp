// L3 module: the standard module record and functions, and the chip's
// adaptive-routing capability kept in its data.  Its own initialisation is
// not built yet.
#include "hal_brx_l3.h"

#include <cstring>

namespace {
struct l3_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L3;
    static constexpr const char *word = "l3";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_l3_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};

const hal_brx_l3_module_data *l3_data()
{
    return hal_brx::data_of<HAL_BRX_MODULE_L3>();
}
} // namespace

HAL_BRX_MODULE_DEFINE(l3, l3, l3_module);

extern "C" {

uint8_t hal_brx_is_chip_ar_capable(void)
{
    const hal_brx_l3_module_data *data = l3_data();
    return data && data->ar_capable;
}

uint8_t hal_brx_is_chip_ar_cvnx(void)
{
    const hal_brx_l3_module_data *data = l3_data();
    return data && data->ar_cvnx;
}

void hal_brx_l3_ar_profile_name_get(hal_brx_backend *, char *name)
{
    const hal_brx_l3_module_data *data = l3_data();
    if (name && data && data->ar_profile_name)
        std::strncpy(name, data->ar_profile_name, HAL_BRX_AR_PROFILE_NAME_LEN);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_ar_profile_name_get);
