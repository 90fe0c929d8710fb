/*
 * Keeps the shared operations' pointer, not a copy, in the handle.
 */
#include "hal_sh_backend.h"

#include "core/hal_brx_backend.h"

extern "C" uint8_t hal_sh_backend_init(hal_brx_backend *handle, void *ops)
{
    handle->sh_backend_ops = ops;
    return 1;
}
