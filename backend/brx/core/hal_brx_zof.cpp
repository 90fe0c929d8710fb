// State-tree node registration of the library.
#include "hal_brx_zof.h"

#include "hal_brx_log.h"

namespace hal_brx::zof {

uint8_t add(const char *path, const zof_node_desc &desc, zof_cb read_cb, zof_cb write_cb, void *ctx)
{
    return zof_add(path, &desc, read_cb, write_cb, ctx);
}

uint8_t add_logged(const char *path, const zof_node_desc &desc, zof_cb read_cb, zof_cb write_cb, void *ctx)
{
    const uint8_t rc = add(path, desc, read_cb, write_cb, ctx);
    // Logging does not absorb the refusal; the caller still gets rc unchanged.
    if (rc != 1)
        HAL_BRX_ERR("ERR zof_add: %s failed", path);
    return rc;
}

namespace {
// A depth rather than a flag, so that closing an inner scope keeps the outer one in force: two
// opens and one close leave 1, and in_read() stays true.
thread_local unsigned read_depth;
} // namespace

read_scope::read_scope()
{
    ++read_depth;
}

read_scope::~read_scope()
{
    --read_depth;
}

bool in_read()
{
    return read_depth != 0;
}

} // namespace hal_brx::zof
