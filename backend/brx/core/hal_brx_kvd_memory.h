// The KVD memory back end: brings up the chip's KVD memory model in RM pass 1
// and runs its configure, validate and commit callbacks for one template.
#pragma once

#include "hal_brx_kvd.h"
#include "hal_brx_status.h"

#include <cstddef>
#include <cstdint>
#include <hash_table.h>

extern "C" {

// Back ends (hal_brx_kvd_memory.cpp, hal_brx_kvd_profile.cpp).
hal_brx_kvd_memory *hal_brx_kvd_memory_get(struct hal_brx_backend *backend);
hal_brx_kvd_memory_data *hal_brx_kvd_memory_data_get(hal_brx_kvd_memory *kvd_mem);
hal_brx_kvd_memory_ops *hal_brx_kvd_memory_ops_get(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_kvd_memory_backend_init(struct hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_kvd_memory_configure(struct hal_brx_backend *backend,
                                     hal_brx_kvd_profile_template *tmpl);

} // extern "C"

namespace hal_brx_kvd {

// The whole KVD's maximum of the backend's KVD memory record, which a value
// template must fit; one getter for both chip generations, whose init
// callbacks set it.
uint64_t hal_brx_kvd_memory_max_size_get(struct hal_brx_backend *backend);

// Makes a back end's record, filled by the chip's init callback, the one
// entry of its state-tree table under its handle; creates the table first.
// 0 (logged) when the table cannot be created.
HAL_BRX_NODISCARD uint8_t backend_register(hash_table_t *&ht, const char *name, hash_table_print_cb print_cb,
                         uint32_t *handle, void *record);

} // namespace hal_brx_kvd
