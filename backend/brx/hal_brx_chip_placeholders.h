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

} // extern "C"

