// GRE tunnels (GRE) module: the standard module record and functions and its
// data block; the tables come with the GRE tunnels.
#include "hal_brx_gre.h"

namespace {
struct gre_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_GRE;
    static constexpr const char *word = "gre";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_gre_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};
} // namespace

HAL_BRX_MODULE_DEFINE(gre, gre, gre_module);

extern "C" uint32_t hal_brx_gre_tunnel_count(hal_brx_backend *backend)
{
    const hal_brx_gre_module_data *d = hal_brx_gre_module_data_get(backend);
    if (!d || !d->tables[HAL_BRX_GRE_TUNNEL_ID_HT])
        return 0;
    return static_cast<uint32_t>(hash_table_count(d->tables[HAL_BRX_GRE_TUNNEL_ID_HT]));
}
