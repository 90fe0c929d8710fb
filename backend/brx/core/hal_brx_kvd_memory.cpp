// The KVD memory back end: brings up the chip's KVD memory model in RM pass 1
// and runs its configure, validate and commit callbacks for one template.
#include <cstdlib>

#include <hal_core.h>
#include <hash_table.h>
#include <kestd_log.h>

#include "hal_brx_kvd_chips.h"
#include "hal_brx_kvd_memory.h"
#include "hal_brx_rm.h"
#include "show/hal_brx_table_print.h"

extern "C" {

hash_table_t *hal_brx_kvd_memory_ht;

hal_brx_kvd_memory *hal_brx_kvd_memory_get(hal_brx_backend *backend)
{
    return &hal_brx_rm_module_data_get(backend)->kvd_memory;
}

hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_get(hal_brx_kvd_memory *kvd_mem)
{
    return &kvd_mem->kvd_memory;
}

hal_brx_kvd_memory_ops *hal_brx_kvd_memory_ops_get(hal_brx_backend *backend)
{
    return &hal_brx_rm_module_ops_get(backend)->kvd_memory_ops;
}

uint8_t hal_brx_kvd_memory_backend_init(hal_brx_backend *backend)
{
    hal_brx_kvd_memory *kvd_mem = hal_brx_kvd_memory_get(backend);
    KESTD_FATAL_ASSERT(kvd_mem != nullptr);
    kvd_mem->kvd_handle = HAL_BRX_KVD_HANDLE;
    hal_brx_kvd_memory_ops *ops = hal_brx_kvd_memory_ops_get(backend);
    KESTD_FATAL_ASSERT(ops->init_cb != nullptr);
    KESTD_FATAL_ASSERT(ops->init_cb(backend, kvd_mem) == 1);

    return hal_brx_kvd::backend_register(hal_brx_kvd_memory_ht, "Backend KVD Memory Table",
                                         hal_brx_kvd_memory_entry_zof_print_callback, &kvd_mem->kvd_handle,
                                         kvd_mem);
}

uint8_t hal_brx_kvd_memory_configure(hal_brx_backend *backend, hal_brx_kvd_profile_template *tmpl)
{
    hal_brx_kvd_memory_ops *ops = hal_brx_kvd_memory_ops_get(backend);
    KESTD_FATAL_ASSERT(ops->init_cb != nullptr);
    KESTD_FATAL_ASSERT(tmpl != nullptr && tmpl->kvd_profile_valid);
    KESTD_FATAL_ASSERT(ops->config_cb != nullptr && ops->commit_cb != nullptr &&
                       ops->validator_cb != nullptr);
    hal_brx_kvd_memory *kvd_mem = hal_brx_kvd_memory_get(backend);
    KESTD_FATAL_ASSERT(kvd_mem != nullptr);

    if (ops->config_cb(backend, kvd_mem, tmpl) != 1)
        return 0;
    // A refused partition leaves the sizes config wrote in the records; the
    // committed sizes and the limits stay those of the last good profile.
    if (ops->validator_cb(backend, kvd_mem) != 1)
        return 0;
    KESTD_FATAL_ASSERT(ops->commit_cb(backend, kvd_mem, tmpl) == 1);
    kvd_mem->kvd_profile_type = tmpl->kvd_profile_type;
    return 1;
}

} // extern "C"

namespace hal_brx_kvd {

uint8_t backend_register(hash_table_t *&ht, const char *name, hash_table_print_cb print_cb,
                         uint32_t *handle, void *record)
{
    if (ht == nullptr) {
        ht = hal_hash_table_zof_alloc(name, 1, print_cb, nullptr, nullptr, 1);
        if (ht == nullptr) {
            HAL_BRX_ERR("ERR Failed to allocate memory");
            return 0;
        }
    }
    // A bring-up after an end finds its record still in the table it kept.
    void *held = nullptr;
    if (hash_table_find(ht, handle, sizeof(*handle), &held) == 1 && held == record)
        return 1;
    KESTD_FATAL_ASSERT(hash_table_add(ht, handle, sizeof(*handle), record) == 1);
    return 1;
}

uint64_t hal_brx_kvd_memory_max_size_get(hal_brx_backend *backend)
{
    return hal_brx_kvd_memory_data_get(hal_brx_kvd_memory_get(backend))->kvd_memory_max_size;
}

} // namespace hal_brx_kvd
