// Host interface module: the standard module record and functions.  Its own
// initialisation is not built yet.
#include "hal_brx_host_ifc.h"

namespace {
struct host_ifc_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_HOST_IFC;
    static constexpr const char *word = "host_ifc";
    using ops = hal_brx_host_ifc_module_ops;
    using data = void;
    static constexpr unsigned hook_passes = hal_brx::passes(0, 1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(host_ifc, host_ifc, host_ifc_module);
