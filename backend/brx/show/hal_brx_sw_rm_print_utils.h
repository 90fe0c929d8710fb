// Printers of the resource manager's KVD records: the KVD memory record with
// its whole memory, cost template and partitions, and the KVD profile record
// with its valid templates and their configured and derived data.  Each
// takes (record, output, indent, running total or NULL) and adds the bytes
// of its own record that no child printer counts, so every byte is counted
// once.
#pragma once

#include <cstdint>

#include <zof.h>

#include "core/hal_brx_kvd.h"

extern "C" {

void hal_brx_kvd_memory_entry_zof_print(const hal_brx_kvd_memory *entry, zof_out *out, uint32_t indent,
                                        uint64_t *total);
void hal_brx_kvd_memory_data_entry_zof_print(const hal_brx_kvd_memory_data *entry, zof_out *out, uint32_t indent,
                                             uint64_t *total);
void hal_brx_kvd_memory_cost_template_entry_zof_print(const hal_brx_kvd_memory_cost_template *entry, zof_out *out,
                                                      uint32_t indent, uint64_t *total);
void hal_brx_kvd_profile_entry_zof_print(const hal_brx_kvd_profile *entry, zof_out *out, uint32_t indent,
                                         uint64_t *total);
void hal_brx_kvd_profile_template_entry_zof_print(const hal_brx_kvd_profile_template *entry, zof_out *out,
                                                  uint32_t indent, uint64_t *total);
// A unit whose type is not 0, 1 or 2, or a percentage outside 0..100 (or
// not a number), is a broken invariant: a debug dump is captured and the
// daemon stops.
void hal_brx_kvd_profile_data_entry_zof_print(const hal_brx_kvd_profile_data *entry, zof_out *out, uint32_t indent,
                                              uint64_t *total);

} // extern "C"
