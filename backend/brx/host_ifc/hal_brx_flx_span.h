// SPAN sessions of ACL mirror rules: a fixed pool of SDK sessions shared by
// every rule that mirrors to the same destination (local ports, an ERSPAN
// collector or the CPU sampler), committed after an install's rules, kept
// per table in session bitmaps, and re-pointed on route and bond changes.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"
#include <cstdio>

#include <hal_acl.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_span.h>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_module.h"

extern "C" {

// The ACL-driven mirroring (SPAN) module (HAL_BRX_MODULE_SPAN).
struct hal_brx_span_module_data;
HAL_BRX_MODULE_DECLARE(span, span, hal_brx_module_chip_ops, hal_brx_span_module_data);

// Session types.
#define HAL_BRX_FLX_SESSION_NONE 0u
#define HAL_BRX_FLX_SESSION_SPAN 1u
#define HAL_BRX_FLX_SESSION_ERSPAN 3u
// Session flags.
#define HAL_BRX_FLX_SESSION_PENDING 0x1u
#define HAL_BRX_FLX_SESSION_ENABLED 0x2u
// The CPU sampler's logical port, the analyzer of psample sessions.
#define HAL_BRX_SPAN_SAMPLER_LID 0x40010000u
// The psample trap id until the SDK reports a session's own.
#define HAL_BRX_SPAN_PSAMPLE_TRAP_ID 1089u

// What makes sessions shareable: hashed and compared as 88 raw bytes.
struct hal_brx_flx_span_session_key {
    uint32_t type;  // HAL_BRX_FLX_SESSION_*
    uint8_t flow_based;
    uint8_t reserved[3];
    union {
        hal_if_key ifkey;             // SPAN: the destination
        hal_acl_erspan_info erspan;   // ERSPAN: the collector, CPU key, MACs zeroed
        uint8_t raw[80];
    } u;
};
static_assert(sizeof(hal_brx_flx_span_session_key) == 88);

// A mirror source of a port-based session, keyed by its first 8 bytes.
struct hal_brx_flx_span_source {
    uint32_t lid;
    uint32_t direction;  // 1 ingress, 2 egress
    uint8_t programmed;
};

struct hal_brx_flx_span_session {
    hal_brx_flx_span_session_key key;
    uint8_t be_session_id;   // index in the pool, fixed
    uint8_t sdk_session_id;
    kq_span_session_params_t params;
    kq_span_analyzer_port_params_t analyzer_params;
    uint32_t dest_lid;       // the analyzer, 0 none
    uint8_t flags;           // HAL_BRX_FLX_SESSION_*
    hal_nh_path nh;          // ERSPAN: the route toward the collector
    hash_table_t *source_ht; // port-based: hal_brx_flx_span_source
    uint8_t psample;
};

struct hal_brx_span_module_data {
    hal_brx_flx_span_session *sessions;  // count records
    hash_table_t *free_ht;               // "Backend Span Session Table", by backend id
    hash_table_t *pending_ht;            // "Backend Span Session Pending Table", by key
    hash_table_t *running_ht;            // "Backend Running Span Session Table", by key
    uint32_t count;
};

extern uint8_t hal_brx_span_uses_pbs;
extern uint8_t hal_brx_span_always_flow_based;
// SDK id of the enabled session whose analyzer is the CPU sampler, -1 none.
extern int32_t hal_brx_mirror_sampler_session_id;

// The SDK session id of a rule backend's session.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_session_sdk_id(const void *session);

// ---- calls of the flex ACL engine ------------------------------------------

void hal_brx_flx_span_classify(hal_brx_backend *backend, hal_acl_table *table, hal_acl_rule *rule);
// The rule's sessions (or PBS entry), their bits set in bmp; false with the
// ACL error text written.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_update(hal_brx_backend *backend, hal_acl_table *table, hal_acl_rule *rule,
                                hal_brx_acl_bitmap *bmp);
// Programs the pending sessions and makes them running; a failure puts the
// running port-based sessions back.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_commit(hal_brx_backend *backend);
// Destroys every session whose bit is set.
void hal_brx_flx_span_cleanup(hal_brx_backend *backend, uint32_t bits, uint8_t *bytes);
hal_brx_acl_bitmap hal_brx_flx_span_session_bmp_alloc(hal_brx_backend *backend);
void hal_brx_flx_span_session_bmp_or(hal_brx_acl_bitmap *dst, const hal_brx_acl_bitmap *src);
uint32_t hal_brx_flx_span_session_bmp_count(const hal_brx_acl_bitmap *bmp);
void hal_brx_flx_span_session_bmp_free(hal_brx_backend *backend, uint32_t bits, uint8_t *bytes);
// Clears in bytes every session bit set in other_bytes.
void hal_brx_flx_span_session_bmp_unset_used(hal_brx_backend *backend, uint32_t bits, uint8_t *bytes,
                                             uint32_t other_bits, const uint8_t *other_bytes);
// Enables again the running port-based sessions whose bit is set (the
// commit disabled them) for an install that keeps them.
void hal_brx_flx_span_sessions_resume(hal_brx_backend *backend, const hal_brx_acl_bitmap *bmp);
// ERSPAN sessions follow their collector's route; false when one could not.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_route_event(hal_brx_backend *backend, hal_acl_table *table);
void hal_brx_flx_span_bond_member_event(hal_brx_backend *backend, const hal_if_key *bond, const hal_if_key *member,
                                        uint8_t added);
void hal_brx_flx_span_session_dump_all(hal_brx_backend *backend, hal_acl_table *table, std::FILE *out);

// ---- sessions ----------------------------------------------------------------

hal_brx_flx_span_session *hal_brx_flx_span_session_find_create(hal_brx_backend *backend, uint32_t type,
                                                               const hal_if_key *ifkey,
                                                               const hal_acl_erspan_info *erspan,
                                                               uint8_t flow_based, uint8_t psample);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_session_control(hal_brx_backend *backend, hal_brx_flx_span_session *session,
                                         uint8_t enable);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_span_session_dest_port_update(hal_brx_backend *backend, hal_brx_flx_span_session *session,
                                                  const hal_if_key *ifkey);
void hal_brx_flx_span_session_destroy(hal_brx_backend *backend, hal_brx_flx_span_session *session);

void hal_brx_flx_span_bond_member_event(hal_brx_backend *backend, const hal_if_key *bond, const hal_if_key *member,
                                        uint8_t added);

} // extern "C"
