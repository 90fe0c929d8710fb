// Module registry: records by module type.  The daemon's table keeps the
// registry visible in the state tree ("Backend Module Table"); lookups go
// through a direct array indexed by type, which the table mirrors.
#include "hal_brx_module.h"
#include "utils/hal_brx_alloc.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include <hal_core.h>
#include <hash_table.h>

#include "hal_brx_log.h"
#include "hal_brx_platform_module.h"
#include "show/hal_brx_table_print.h"
#include "hal_brx_reset.h"
#include "hal_brx_status.h"

namespace {

hash_table_t *module_ht;
std::array<hal_brx_module *, HAL_BRX_MODULE_TYPE_COUNT> module_by_type{};
// The records themselves belong to their modules and are freed by their
// finish step; the registry forgets them.
HAL_BRX_RESET(module_registry)
{
    if (module_ht)
        hal_hash_table_zof_free(module_ht);
    module_ht = nullptr;
    module_by_type = {};
}

void registry_required(const char *func)
{
    if (!module_ht)
        hal_brx_module_fatal(func, __FILE__, __LINE__);
}

} // namespace

extern "C" {

hash_table_t *hal_brx_module_ht_get(void)
{
    return module_ht;
}

uint8_t hal_brx_module_ht_create(void)
{
    if (module_ht)
        return 1;
    module_ht = hal_hash_table_zof_alloc("Backend Module Table", 64,
                                         hal_brx_platform_module_entry_zof_print_callback, nullptr,
                                         nullptr, 1);
    return module_ht != nullptr;
}

hal_brx_module *hal_brx_module_get(uint32_t type)
{
    if (!module_ht) [[unlikely]]
        registry_required("hal_brx_module_ht != NULL");
    return type < module_by_type.size() ? module_by_type[type] : nullptr;
}

void *hal_brx_module_ops_get(uint32_t type)
{
    hal_brx_module *module = hal_brx_module_get(type);
    return module ? module->module_ops : nullptr;
}

void *hal_brx_module_data_get(uint32_t type)
{
    hal_brx_module *module = hal_brx_module_get(type);
    return module ? module->mdata : nullptr;
}

uint8_t hal_brx_module_is_registered(uint32_t type)
{
    return hal_brx_module_get(type) != nullptr;
}

uint8_t hal_brx_module_set(hal_brx_module *module)
{
    registry_required("hal_brx_module_ht != NULL");
    // Types beyond the known ones cannot be registered: the lookup array
    // would not find them.
    if (module->type >= module_by_type.size())
        return 0;
    if (!hash_table_add(module_ht, &module->type, sizeof(module->type), module))
        return 0;
    module_by_type[module->type] = module;
    return 1;
}

uint8_t hal_brx_module_unset(hal_brx_module *module)
{
    registry_required("hal_brx_module_ht != NULL");
    if (!hash_table_delete(module_ht, &module->type, sizeof(module->type), nullptr))
        return 0;
    if (module->type < module_by_type.size())
        module_by_type[module->type] = nullptr;
    return 1;
}

// Dispatchers straight to a record's chip hooks.
uint8_t hal_brx_module_init(hal_brx_module_handler_arg *arg)
{
    auto *chip = hal_brx::chip_ops_of(arg->module);
    return chip && chip->init_hook ? chip->init_hook(arg) : 1;
}

HAL_BRX_NODISCARD static uint8_t step_dispatch(hal_brx_module_ctx *ctx, hal_brx_module_step_hook_fn hal_brx_module_chip_ops::*slot)
{
    auto *chip = hal_brx::chip_ops_of(ctx->module);
    return chip && chip->*slot ? (chip->*slot)(ctx) : 1;
}

uint8_t hal_brx_module_reinit(hal_brx_module_ctx *ctx)
{
    return step_dispatch(ctx, &hal_brx_module_chip_ops::reinit_hook);
}

uint8_t hal_brx_module_deinit(hal_brx_module_ctx *ctx)
{
    return step_dispatch(ctx, &hal_brx_module_chip_ops::deinit_hook);
}

uint8_t hal_brx_module_finish(hal_brx_module_ctx *ctx)
{
    return step_dispatch(ctx, &hal_brx_module_chip_ops::finish_hook);
}

void *hal_brx_module_calloc(size_t size, const char *file, int line)
{
    return hal_brx::calloc_or_abort(1, size, file, line);
}

void hal_brx_module_fatal(const char *what, const char *file, int line)
{
    kestd_fatal_assert_fail(what, file, line, "hal_brx_module");
}

} // extern "C"
