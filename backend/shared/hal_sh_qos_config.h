// The reader of the QoS buffer file qos_infra.conf: scheduling algorithm,
// priority groups, service pools, buffers and the CoS-to-queue maps of every
// port.  A missing or malformed key takes its default; nothing read from the
// file indexes outside its array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <hal_datapath_infra.h>
#include <zof.h>

extern "C" {

uint32_t hal_sh_qos_config_file_read(hal_brx_backend *backend);

// Alpha code of a quota word (case-insensitive); -2 when no row matches.
int32_t hal_sh_alpha_from_word(const char *word);
const char *hal_sh_alpha_str(int32_t alpha);

} // extern "C"

namespace hal_sh {

// Forgets what the QoS file reader keeps between reads.
void reader_reset();

} // namespace hal_sh
