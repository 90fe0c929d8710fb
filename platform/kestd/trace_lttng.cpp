// LTTng-UST side of the trace functions; compiled to no-ops without it.
#include "kestd_internal.h"
#include "kestd_log.h"

#ifdef KESTD_HAVE_LTTNG

#define LTTNG_UST_TRACEPOINT_CREATE_PROBES
#define LTTNG_UST_TRACEPOINT_DEFINE
#include "kestd_tp.h"

namespace kestd_internal {

// (category, level) -> event, as one switch over category * 5 + level.
#define KESTD_TP_CASE_LVL_(c, l, n, ACTION) \
    case KESTD_CAT_##c * 5 + n: ACTION(c##_##l);
// Each category takes five consecutive case numbers, one per level, so a category numbered 2 at
// info (3) is case 2 * 5 + 3 = 13. The level numbers here must match those the callers pass. A
// level outside 0 to 4 would land in another category's range: category 0 with level 5 gives 5,
// the crit case of category 1.
#define KESTD_TP_SWITCH_(c, ACTION) \
    KESTD_TP_CASE_LVL_(c, crit, 0, ACTION) KESTD_TP_CASE_LVL_(c, err, 1, ACTION) \
    KESTD_TP_CASE_LVL_(c, warn, 2, ACTION) KESTD_TP_CASE_LVL_(c, info, 3, ACTION) \
    KESTD_TP_CASE_LVL_(c, dbg, 4, ACTION)

bool lttng_event_enabled(int category, int level)
{
// The return inside the macro ends each case, so none falls through into the next event.
#define KESTD_TP_ENABLED_(ev) return lttng_ust_tracepoint_enabled(velorin_kestd, ev)
#define KESTD_TP_ENABLED_CAT_(c) KESTD_TP_SWITCH_(c, KESTD_TP_ENABLED_)
    switch (category * 5 + level) {
        KESTD_TRACE_CATEGORIES(KESTD_TP_ENABLED_CAT_)
    default:
        return false;
    }
}

void lttng_emit(int category, int level, const char *file, const char *func, int line,
                const char *msg)
{
// The bare return at the end is closed by the semicolon in KESTD_TP_CASE_LVL_; without it one
// message would fire the following events too.
#define KESTD_TP_EMIT_(ev) \
    lttng_ust_tracepoint(velorin_kestd, ev, level, file, func, line, msg); \
    return
#define KESTD_TP_EMIT_CAT_(c) KESTD_TP_SWITCH_(c, KESTD_TP_EMIT_)
    switch (category * 5 + level) {
        KESTD_TRACE_CATEGORIES(KESTD_TP_EMIT_CAT_)
    default:
        return;
    }
}

// Tests the same event that lttng_emit_sdk_api fires.
bool lttng_sdk_api_enabled()
{
    return lttng_ust_tracepoint_enabled(velorin_kestd, tp_sdk_set_api_dbg);
}

void lttng_emit_sdk_api(const char *file, const char *func, int line, uint32_t api_id,
                        uint32_t cmd, int status)
{
    lttng_ust_tracepoint(velorin_kestd, tp_sdk_set_api_dbg, file, func, line, api_id, cmd,
                         status);
}

} // namespace kestd_internal

#else

namespace kestd_internal {
// These keep the signatures of the LTTng versions, so callers need no conditional code of their
// own.
bool lttng_event_enabled(int, int) { return false; }
void lttng_emit(int, int, const char *, const char *, int, const char *) {}
bool lttng_sdk_api_enabled() { return false; }
void lttng_emit_sdk_api(const char *, const char *, int, uint32_t, uint32_t, int) {}
} // namespace kestd_internal

#endif
