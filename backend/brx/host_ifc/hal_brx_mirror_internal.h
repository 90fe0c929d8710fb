// Shared by the mirroring source files: the log lines of the mirror category
// and the SDK calls with their trace.
#pragma once

#include <kq_api.h>
#include "core/hal_brx_status.h"

#include "core/hal_brx_backend.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_log.h"
#include "hal_brx_mirror.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

// Debug lines of the mirror category, gated on the SPAN information bit.

namespace hal_brx {

HAL_BRX_NODISCARD kq_status_t mirror_sdk_session_set(kq_access_cmd_t cmd, const struct kq_span_session_params *params,
                                   uint8_t *sdk_id);
HAL_BRX_NODISCARD kq_status_t mirror_sdk_port_set(kq_access_cmd_t cmd, uint32_t lid, uint32_t direction, uint8_t sdk_id);
HAL_BRX_NODISCARD kq_status_t mirror_sdk_analyzer_set(kq_access_cmd_t cmd, uint32_t lid, uint8_t sdk_id);
// Index of a logical port among the session's sources, or -1.
int32_t mirror_source_index(const hal_brx_mirror_session *s, uint32_t lid);
// Texts for log and dump lines: an SDK status or the library's own
// failure; an IPv4 address of the daemon (buf: 48 bytes); a MAC (18 bytes).
const char *mirror_status_text(uint32_t status);
char *mirror_ip_text(const hal_ip_addr_t *ip, char *buf);
char *mirror_mac_text(const uint8_t *mac, char *buf);

} // namespace hal_brx
