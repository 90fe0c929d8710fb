// Placeholders of the flex ACL engine for services that come with later
// work (see hal_brx_chip_placeholders.h for the rule), each doing the least
// its caller needs.
#include <cstdlib>
#include <cstring>

#include <kq_rm.h>

#include "hal_brx_flx_acl_private.h"
#include "hal_brx_log.h"
#include "hal_brx_reset.h"
#include "hal_brx_sdk_handle.h"
#include "hal_brx_sdk_resource_tables.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(ACL SPAN and events): mirror rules stay port-based;
// no rule gets a flow-based session yet.
void hal_brx_flx_span_classify(hal_brx_backend *, hal_acl_table *, hal_acl_rule *) {}

// HAL_BRX_PLACEHOLDER(ACL SPAN and events): no SPAN session can be made yet,
// so a container with port-based mirror rules does not install.
uint8_t hal_brx_flx_span_update(hal_brx_backend *, hal_acl_table *, hal_acl_rule *, hal_brx_acl_bitmap *)
{
    hal_brx_acl_errlog("SPAN sessions not supported yet");
    return 0;
}

// HAL_BRX_PLACEHOLDER(ACL SPAN and events): no session is ever pending.
uint8_t hal_brx_flx_span_commit(hal_brx_backend *)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(ACL SPAN and events): no session to destroy.
void hal_brx_flx_span_cleanup(hal_brx_backend *, uint32_t, uint8_t *) {}

// HAL_BRX_PLACEHOLDER(ACL SPAN and events): session bitmaps as the sessions
// will use them, over a pool that never hands a session out.
hal_brx_acl_bitmap hal_brx_flx_span_session_bmp_alloc(hal_brx_backend *)
{
    const uint32_t bits = rm_resources_u32_get(&rm_resource_global_default, HAL_BRX_RM_SPAN_SESSION_MAX) + 1;
    return {bits, static_cast<uint8_t *>(HAL_BRX_CALLOC((bits + 7) / 8, 1))};
}

void hal_brx_flx_span_session_bmp_or(hal_brx_acl_bitmap *dst, const hal_brx_acl_bitmap *src)
{
    if (!dst || !src || !dst->bytes || !src->bytes)
        return;
    const uint32_t bits = dst->bits < src->bits ? dst->bits : src->bits;
    for (uint32_t i = 0; i < bits; ++i)
        if (src->bytes[i / 8] & (1u << (i % 8)))
            dst->bytes[i / 8] = static_cast<uint8_t>(dst->bytes[i / 8] | (1u << (i % 8)));
}

uint32_t hal_brx_flx_span_session_bmp_count(const hal_brx_acl_bitmap *bmp)
{
    uint32_t n = 0;
    for (uint32_t i = 0; bmp && bmp->bytes && i < bmp->bits; ++i)
        n += (bmp->bytes[i / 8] >> (i % 8)) & 1u;
    return n;
}

void hal_brx_flx_span_session_bmp_free(hal_brx_backend *, uint32_t, uint8_t *bytes)
{
    std::free(bytes);
}

void hal_brx_flx_span_session_bmp_unset_used(hal_brx_backend *, uint32_t bits, uint8_t *bytes, uint32_t other_bits,
                                             const uint8_t *other_bytes)
{
    if (!bytes || !other_bytes)
        return;
    const uint32_t n = bits < other_bits ? bits : other_bits;
    for (uint32_t i = 0; i < n; ++i)
        if (other_bytes[i / 8] & (1u << (i % 8)))
            bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] & ~(1u << (i % 8)));
}

// HAL_BRX_PLACEHOLDER(ACL SPAN and events): no session records to print.
void hal_brx_flx_span_session_dump_all(hal_brx_backend *, hal_acl_table *, std::FILE *) {}

// HAL_BRX_PLACEHOLDER(ACL SPAN and events): the incremental install is not
// built; it changes nothing and fails, so the full non-atomic install runs.
uint8_t hal_brx_flx_acl_inc_non_atomic_install(hal_brx_backend *, hal_acl_table *, hal_acl_table *)
{
    return 0;
}

} // extern "C"
