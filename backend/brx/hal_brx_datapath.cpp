// DATAPATH module.  Its operations tables are filled by the datapath change;
// for now pass 1 hands the shared layer its operations block.
#include "hal_brx_datapath.h"

#include "../shared/hal_sh_backend.h"

namespace {
struct datapath_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_DATAPATH;
    static constexpr const char *word = "datapath";
    using ops = hal_brx_datapath_module_ops;
    using data = hal_brx_datapath_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        auto *mops = hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>(ctx->module);
        return hal_sh_backend_init(ctx->backend, mops->sh_backend_ops);
    }
};
} // namespace

HAL_BRX_MODULE_DEFINE(datapath, datapath, datapath_module);
