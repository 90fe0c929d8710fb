// The module list of the detected chip and the walks that drive its records.
#include "hal_brx_platform_module.h"
#include "hal_brx_module.h"

#include <span>

#include <hal_core.h>
#include <zof.h>

#include "hal_brx_log.h"
#include "hal_brx_reset.h"

namespace {

// Each walk takes the rows of one registered list and, per row, asks the row for a fresh table of
// generic callbacks, then calls the one for its step. hal_brx_platform_module_new() must run
// before the init, reinit, deinit and finish walks, because it fills the registry in which they
// look up records by type. The caller's context is shared by all rows, and its module field is
// pointed at the current record before each of these callbacks. Creation, initialisation and
// reinitialisation stop at the first failure, while deinitialisation and finish carry on through
// the list.
const hal_brx_platform_module_list *registered_list;
// The pointer is null at load, so a library reset leaves no list registered.
HAL_BRX_RESET_TO_START(registered_list);

#define MODULE_FATAL_IF(cond) HAL_BRX_MODULE_FATAL_IF(cond)

// The rows of the registered list; a missing list or one without rows is a
// broken invariant of every walk.
std::span<const hal_brx_platform_module_entry> rows()
{
    MODULE_FATAL_IF(!registered_list);
    MODULE_FATAL_IF(!registered_list->platform_module_list || registered_list->count == 0);
    return {registered_list->platform_module_list, registered_list->count};
}

// The table starts zeroed, so a slot the row's setter leaves alone reads as null; each walk checks
// the slot it needs before calling it.
hal_brx_platform_module_ops generic_ops(const hal_brx_platform_module_entry &row)
{
    MODULE_FATAL_IF(!row.platform_module_ops_set_cb);
    hal_brx_platform_module_ops ops{};
    row.platform_module_ops_set_cb(&ops);
    return ops;
}

// For walks that need the record to exist; the print walk does its own lookup because it tolerates
// a missing one.
hal_brx_module *record_of(const hal_brx_platform_module_entry &row)
{
    hal_brx_module *module = hal_brx_module_get(row.type);
    MODULE_FATAL_IF(!module);
    return module;
}

} // namespace

extern "C" {

// Only the pointer is kept, so the list must stay alive until it is deregistered or replaced.
const hal_brx_platform_module_list *hal_brx_platform_module_list_register(const hal_brx_platform_module_list *list)
{
    registered_list = list;
    return registered_list;
}

void hal_brx_platform_module_list_deregister(void)
{
    registered_list = nullptr;
}

const hal_brx_platform_module_list *hal_brx_platform_module_list_get(void)
{
    return registered_list;
}

// The hash table comes first because every created record is entered in the registry at the end of
// its row's turn.
uint8_t hal_brx_platform_module_new(hal_brx_module_new_ctx *ctx)
{
    if (!hal_brx_module_ht_create()) {
        HAL_BRX_ERR("ERR Failed to allocate module hash table");
        return 0;
    }
    auto list = rows();
    HAL_BRX_INFO("Instantiating [%d] modules", static_cast<int>(list.size()));
    for (uint16_t i = 0; i < list.size(); ++i) {
        const auto &row = list[i];
        hal_brx_platform_module_ops ops = generic_ops(row);
        MODULE_FATAL_IF(!ops.new_cb);
        hal_brx_module *module = ops.new_cb(ctx);
        if (!module) {
            HAL_BRX_ERR("ERR Failed to allocate module (%s) %d/%d", row.name, i, row.type);
            return 0;
        }
        // These fields are written after new_cb, so they replace whatever it put there; the third
        // row, for example, gets index 2. The type must be in place before registration, since
        // later walks find the record by it.
        module->index = i;
        module->state = 0;
        module->name = row.name;
        module->type = row.type;
        // Chip hooks are optional, but a row that has them needs the operations block that new_cb
        // attached, as the setter writes into it.
        if (row.chip_ops_set_cb) {
            MODULE_FATAL_IF(!module->module_ops);
            row.chip_ops_set_cb(hal_brx::chip_ops_of(module));
        }
        MODULE_FATAL_IF(!hal_brx_module_set(module));
    }
    return 1;
}

// Called once per pass, with handler_type telling the callbacks which pass it is. Only pass 1 logs
// progress and marks a record as initialised; the other passes leave the state alone.
uint8_t hal_brx_platform_module_init(hal_brx_module_init_ctx *ctx)
{
    auto list = rows();
    if (ctx->handler_type == 1)
        HAL_BRX_INFO("Initialising [%d] modules", static_cast<int>(list.size()));
    for (uint16_t i = 0; i < list.size(); ++i) {
        const auto &row = list[i];
        ctx->module = record_of(row);
        hal_brx_platform_module_ops ops = generic_ops(row);
        MODULE_FATAL_IF(!ops.init_cb);
        // Anything but 1 ends the pass here, so the rows after this one are not visited.
        if (ops.init_cb(ctx) != 1) {
            HAL_BRX_ERR("ERR Failed to initialise module (%s) %d/%d", row.name, i, row.type);
            return 0;
        }
        if (ctx->handler_type == 1) {
            HAL_BRX_INFO("MOD: [%s] initialised", ctx->module->name);
            ctx->module->state = 1;
        }
    }
    return 1;
}

// There are no passes here: one successful callback per row is enough to set the state to 1.
uint8_t hal_brx_platform_module_reinit(hal_brx_module_ctx *ctx)
{
    auto list = rows();
    HAL_BRX_INFO("Reinitialising [%d] modules", static_cast<int>(list.size()));
    for (uint16_t i = 0; i < list.size(); ++i) {
        const auto &row = list[i];
        ctx->module = record_of(row);
        hal_brx_platform_module_ops ops = generic_ops(row);
        MODULE_FATAL_IF(!ops.reinit_cb);
        if (ops.reinit_cb(ctx) != 1) {
            HAL_BRX_ERR("ERR Failed to reinitialise module (%s) %d/%d", row.name, i, row.type);
            return 0;
        }
        HAL_BRX_INFO("MOD: [%s] reinitialised", ctx->module->name);
        ctx->module->state = 1;
    }
    return 1;
}

uint8_t hal_brx_platform_module_deinit(hal_brx_module_ctx *ctx)
{
    auto list = rows();
    HAL_BRX_INFO("Deinitialising [%d] modules", static_cast<int>(list.size()));
    // Every module is de-initialised whatever the others answered; the walk
    // answers whether they all were, so the daemon hears an end left undone.
    uint8_t all = 1;
    // Runs backwards so that a module goes down before those initialised ahead of it. The index is
    // tested and then decremented, so three rows give 2, 1, 0 and the unsigned counter never
    // serves as an index after wrapping.
    for (size_t n = list.size(); n-- > 0;) {
        const auto &row = list[n];
        hal_brx_module *module = record_of(row);
        ctx->module = module;
        hal_brx_platform_module_ops ops = generic_ops(row);
        MODULE_FATAL_IF(!ops.deinit_cb);
        if (ops.deinit_cb(ctx) == 1) {
            HAL_BRX_INFO("MOD: [%s] deinitialised", module->name);
        } else {
            HAL_BRX_ERR("ERR Failed to deinitialise module (%s) %d/%d", row.name, static_cast<int>(n), row.type);
            all = 0;
        }
        // Cleared even when the callback failed, so state 0 does not prove a successful
        // deinitialisation.
        module->state = 0;
    }
    return all;
}

// Deinitialises the whole list in reverse first, then destroys the records in list order. Failures
// of either step are logged without stopping the walk, so a return of 1 means that it reached the
// end.
uint8_t hal_brx_platform_module_finish(hal_brx_module_ctx *ctx)
{
    auto list = rows();
    HAL_BRX_INFO("Destroying [%d] modules", static_cast<int>(list.size()));
    // A context of its own keeps the nested walk from changing the caller's module field.
    hal_brx_module_ctx deinit_ctx{ctx->backend, nullptr};
    if (hal_brx_platform_module_deinit(&deinit_ctx) != 1)
        HAL_BRX_ERR("ERR Failed to deinitialise modules");
    for (uint16_t i = 0; i < list.size(); ++i) {
        const auto &row = list[i];
        ctx->module = record_of(row);
        hal_brx_platform_module_ops ops = generic_ops(row);
        MODULE_FATAL_IF(!ops.finish_cb);
        // The registry forgets the record once its finish is done (it is
        // freed by then, so by its type): a module's end still finds its own
        // data, which the destruction of its records goes through.
        hal_brx_module gone{};
        gone.type = ctx->module->type;
        const uint8_t finished = ops.finish_cb(ctx);
        MODULE_FATAL_IF(!hal_brx_module_unset(&gone));
        if (finished != 1)
            HAL_BRX_ERR("ERR Failed to deallocate module (%s) %d/%d", row.name, i, row.type);
    }
    return 1;
}

// Rows without a record or without a print callback are skipped, so a partly created list can be
// printed too.
void hal_brx_platform_module_print(hal_brx_module_print_ctx *ctx)
{
    for (const auto &row : rows()) {
        hal_brx_module *module = hal_brx_module_get(row.type);
        if (!module)
            continue;
        ctx->module = module;
        hal_brx_platform_module_ops ops = generic_ops(row);
        if (ops.print_cb)
            ops.print_cb(ctx);
    }
}

} // extern "C"
