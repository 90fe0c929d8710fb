// Flex ACL counters: each region's flow counters in batches of 64
// consecutive ids, each batch with its own SDK bulk buffer; a statistics
// pull reads every batch with one bulk transaction and waits (at most about
// 3 seconds) for its done event on the bulk-counter channel, then credits
// the daemon's rules with the difference since the last pull.  Also the
// small ACL operations around statistics and display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <hal_acl.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>

extern "C" {

void hal_brx_flx_acl_rule_show(hal_brx_backend *backend, hal_acl_rule *rule, std::FILE *out, uint32_t verbose);
void hal_brx_flx_acl_table_show(hal_brx_backend *backend, hal_acl_table *container, std::FILE *out);
void hal_brx_flx_acl_info_show(hal_brx_backend *backend, std::FILE *out);
void hal_brx_flx_acl_pull_stats(hal_brx_backend *backend, hal_acl_table *container);
uint64_t hal_brx_flx_acl_get_features(hal_brx_backend *backend);
uint8_t hal_brx_flx_acl_get_acl_heavy_tcam_status(hal_brx_backend *backend);

// Counter batches whose release the chip refused are kept and released
// again by the next install or cleanup (through hal_brx_acl_leftovers_release).
void hal_brx_bulk_counter_leftovers_release(void);
size_t hal_brx_bulk_counter_leftover_count(void);

} // extern "C"
