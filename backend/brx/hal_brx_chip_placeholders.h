// Placeholders: functions that something built now calls but whose own
// code is not built yet.  There is one way to write one:
// - A plain definition, never a weak symbol: a second definition then fails
//   the link instead of silently winning or losing.
// - A marker comment on it, so `grep -rn HAL_BRX_PLACEHOLDER backend/`
//   lists every one:
//       // HAL_BRX_PLACEHOLDER(<what builds the real one>): <what it does meanwhile>
//   with a topic of hal_brx_placeholder_topics.h, and it does nothing, or the
//   least its caller needs.
// - Where it lives: a service of another module that is not built yet (the
//   ones start mode, warm boot and the chip SDK bring-up call, the
//   table-dump printers the KVD tables are registered with) lives in
//   hal_brx_chip_placeholders.cpp, declared here or in the owning module's
//   header when that exists already; a chip's own hook lives in the chip's
//   file, where the real one will replace it.
// - The change that builds the real function replaces the placeholder.
#pragma once

#include <cstdint>

extern "C" {

struct hal_brx_backend;
struct hal_brx_platform_sdk_config;

// Bond state kept across a warm restart ("/var/tmp/.issu_lag_state").
uint8_t hal_brx_issu_bond_save_state(void);
uint8_t hal_brx_issu_bond_restore_state(void);
void hal_brx_issu_dump_saved_ports(void);

// Feature probes of the TCAM set-up.
uint8_t hal_brx_acl_feature_supported(void);
uint8_t hal_brx_l3mc_feature_supported(void);


} // extern "C"

