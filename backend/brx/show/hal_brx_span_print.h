// Printers of the flow SPAN sessions of ACL mirror rules: a session with its
// destination (a local interface or an ERSPAN collector), its SDK session,
// flags and next hop, and the ports whose traffic it mirrors.  They take
// (record, output, indent[, running total or NULL]) and write whole lines
// with hal_brx_print_line.
#pragma once

#include <cstdint>

#include <zof.h>

#include "host_ifc/hal_brx_flx_span.h"

extern "C" {

// A session and its sources; adds one session record (and one source
// record per source) to the total when there is one.
void hal_brx_span_session_entry_print(const hal_brx_flx_span_session *session, zof_out *out, uint32_t indent,
                                      uint64_t *total);
// The ERSPAN encapsulation of a session; counted with the session.
void hal_brx_erspan_info_print(const hal_acl_erspan_info *erspan, zof_out *out, uint32_t indent);
// A mirrored source.
void hal_brx_flx_span_mirror_print(const hal_brx_flx_span_source *source, zof_out *out, uint32_t indent,
                                   uint64_t *total);

} // extern "C"
