// The resource manager (module type 1, "RM").  It stands second in every
// chip's module list, so its pass 1 settles the start mode and brings up the
// KVD back ends before the platform module initialises the SDK.
#include "hal_brx_rm.h"

#include "hal_brx.h"
#include "hal_brx_kvd_memory.h"
#include "hal_brx_kvd_profile.h"
#include "hal_brx_start_mode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <hal_core.h>
#include <kestd_log.h>


namespace {

struct rm_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_RM;
    static constexpr const char *word = "rm";
    using ops = hal_brx_rm_module_ops;
    using data = hal_brx_rm_data;
    static constexpr unsigned hook_passes = hal_brx::passes(0, 1, 2);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        if (hal_brx_rm_init(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Failed to initialise RM module");
            return 0;
        }
        return 1;
    }

    static void missing()
    {
        HAL_BRX_ERR("ERR invalid rm engine");
        kestd_fatal_assert_fail("rm engine", __FILE__, __LINE__, __func__);
    }
};

} // namespace

HAL_BRX_MODULE_DEFINE(rm, rm, rm_module);

// Nothing is left pointing at freed memory, and a backend brought up again
// registers fresh tables.
hal_brx_rm_data::~hal_brx_rm_data()
{
    for (hash_table_t **ht : {&hal_brx_kvd_memory_ht, &hal_brx_kvd_profile_ht}) {
        if (*ht != nullptr)
            hal_hash_table_zof_free(*ht);
        *ht = nullptr;
    }
    std::free(kvd_memory.kvd_memory_data);
    kvd_memory.kvd_memory_data = nullptr;
}

extern "C" {

hal_brx_rm_limit *hal_brx_rm_limits_get(hal_brx_backend *backend)
{
    return hal_brx_rm_module_data_get(backend)->limits;
}

uint64_t hal_brx_rm_ecmp_reserved_size_get(hal_brx_backend *backend)
{
    hal_brx_kvd_memory *kvd_mem = &hal_brx_rm_module_data_get(backend)->kvd_memory;
    // The partitions exist from the resource manager's main pass on; before
    // that nothing is reserved.
    if (!kvd_mem->kvd_memory_data)
        return 0;
    return kvd_mem->kvd_memory_data[0].reserved_memory.kvd_memory_ecmp_reserved_size;
}

void *hal_brx_rm_utilisation_get(hal_brx_backend *backend)
{
    return hal_brx_rm_module_data_get(backend)->utilisation;
}

const char *hal_brx_rm_mode_flags_str(uint32_t flags, char *buf)
{
    size_t pos = 0;
    auto put = [&](std::string_view piece) {
        std::snprintf(buf + pos, HAL_BRX_RM_MODE_STR_SIZE - pos, "%.*s", static_cast<int>(piece.size()),
                      piece.data());
        pos = std::min(pos + piece.size(), static_cast<size_t>(HAL_BRX_RM_MODE_STR_SIZE - 1));
    };
    buf[0] = '\0';
    if (flags & KESTD_MODE_MAINTENANCE)
        put("Maintenance, ");
    if (flags & KESTD_MODE_UPGRADE)
        put("Upgrade, ");
    if (flags & KESTD_MODE_COLD)
        put("cold");
    else if (flags & KESTD_MODE_FAST)
        put("fast");
    else if (flags & KESTD_MODE_WARM)
        put("warm");
    else
        put("Unknown");
    return buf;
}

uint8_t hal_brx_rm_init(hal_brx_backend *backend)
{
    uint32_t flags = static_cast<uint32_t>(hal_set_start_mode(static_cast<int32_t>(my_mode)));
    if (flags != my_mode) {
        if (KESTD_TRACE_ON(pd, info)) {
            char was[HAL_BRX_RM_MODE_STR_SIZE];
            char now[HAL_BRX_RM_MODE_STR_SIZE];
            HAL_BRX_INFO("System Mode %s, kestd mode %s", hal_brx_rm_mode_flags_str(my_mode, was),
                        hal_brx_rm_mode_flags_str(flags, now));
        }
        my_mode = flags;
    }
    if (!hal_brx_kvd_memory_backend_init(backend)) {
        HAL_BRX_ERR("ERR RM: failed to init kvd memory");
        return 0;
    }
    if (!hal_brx_kvd_profile_backend_init(backend)) {
        HAL_BRX_ERR("ERR RM: failed to init kvd profile");
        return 0;
    }
    return 1;
}

} // extern "C"
