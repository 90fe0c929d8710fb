// ACL objects the chip refused to destroy.  A teardown goes on when a
// destroy is refused (its records are reset as if it had worked), so what
// the chip kept would be named by nothing, and a later install would make
// its objects beside it.  The teardown hands such an object here instead,
// and the next install, cleanup or internal-ACL start or end destroys it
// again first (after the teardown's own group writes, so an ACL a group no
// longer holds can go).  An id kept here is one the chip still holds, so it
// is handed to no other object meanwhile; one the chip answers it does not
// know is forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <kq_api_acl.h>
#include <kq_api_span.h>

extern "C" {

// An ACL whose destroy was refused.
void hal_brx_acl_leftover_acl(uint32_t acl_type, uint32_t direction, const kq_acl_region_group_t *region_group,
                              uint32_t acl_id);
// A region whose destroy was refused, with the key handle it is made over
// (key_count keys of key_list): the key is deleted once the region has gone
// (its own delete was answered "in use" while the region stood).
void hal_brx_acl_leftover_region(uint32_t key_handle, const uint32_t *key_list, uint32_t key_count, uint32_t size,
                                 uint32_t region_id);
// A key handle whose delete was refused.
void hal_brx_acl_leftover_key(const uint32_t *key_list, uint32_t key_count, uint32_t key_handle);
// A mirror session of an ACL rule whose destroy was refused (its record went
// back to the session pool).
void hal_brx_acl_leftover_span_session(kq_span_session_id_t session_id);
// Destroys again what is kept (counter batches and mirror sessions too), ACLs first, then regions and their keys, then
// keys; an object the chip no longer has is forgotten, one refused again is
// kept for the next time.
void hal_brx_acl_leftovers_release(void);
// How many objects are kept.
size_t hal_brx_acl_leftover_count(void);

} // extern "C"
