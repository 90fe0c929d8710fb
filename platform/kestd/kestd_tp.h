/* Tracepoint provider velorin_kestd: one event per trace category and level
 * ("velorin_kestd:pd_err", ...) and the SDK-API event
 * ("velorin_kestd:tp_sdk_set_api_dbg"). */
#undef LTTNG_UST_TRACEPOINT_PROVIDER
/* The provider name has to be defined before lttng/tracepoint.h is included, and it must stay the
   same word as the first argument of the event macros below. */
#define LTTNG_UST_TRACEPOINT_PROVIDER velorin_kestd

#undef LTTNG_UST_TRACEPOINT_INCLUDE
/* LTTng's tracepoint-event.h includes this header again by the name given here, with its macros
   redefined on each pass. The name must therefore resolve on the include path and follow any
   rename of the file. The include guard lets those extra passes through by testing
   LTTNG_UST_TRACEPOINT_HEADER_MULTI_READ. */
#define LTTNG_UST_TRACEPOINT_INCLUDE "kestd_tp.h"

#if !defined(KESTD_TP_H) || defined(LTTNG_UST_TRACEPOINT_HEADER_MULTI_READ)
#define KESTD_TP_H

#include <lttng/tracepoint.h>

#include "kestd_log.h"

/* One field layout serves all the category and level events, so each instance below has to repeat
   this argument list with the same types in the same order. The level is an ordinary argument,
   separate from the event name: category pd with suffix err only pastes together the name pd_err. */
LTTNG_UST_TRACEPOINT_EVENT_CLASS(
    velorin_kestd, line,
    LTTNG_UST_TP_ARGS(int, level, const char *, file, const char *, func, int, line,
                      const char *, msg),
    LTTNG_UST_TP_FIELDS(lttng_ust_field_integer(int, level, level)
                            lttng_ust_field_string(file, file)
                                lttng_ust_field_string(func, func)
                                    lttng_ust_field_integer(int, line, line)
                                        lttng_ust_field_string(msg, msg)))

#define KESTD_TP_INSTANCE_LVL_(c, l, n) \
    LTTNG_UST_TRACEPOINT_EVENT_INSTANCE( \
        velorin_kestd, line, velorin_kestd, c##_##l, \
        LTTNG_UST_TP_ARGS(int, level, const char *, file, const char *, func, int, line, \
                          const char *, msg))
#define KESTD_TP_INSTANCE_(c) \
    KESTD_TP_INSTANCE_LVL_(c, crit, 0) KESTD_TP_INSTANCE_LVL_(c, err, 1) \
    KESTD_TP_INSTANCE_LVL_(c, warn, 2) KESTD_TP_INSTANCE_LVL_(c, info, 3) \
    KESTD_TP_INSTANCE_LVL_(c, dbg, 4)
KESTD_TRACE_CATEGORIES(KESTD_TP_INSTANCE_)

LTTNG_UST_TRACEPOINT_EVENT(
    velorin_kestd, tp_sdk_set_api_dbg,
    LTTNG_UST_TP_ARGS(const char *, file, const char *, func, int, line, unsigned int, api_id,
                      unsigned int, cmd, int, status),
    LTTNG_UST_TP_FIELDS(lttng_ust_field_string(file, file)
                            lttng_ust_field_string(func, func)
                                lttng_ust_field_integer(int, line, line)
                                    lttng_ust_field_integer(unsigned int, api_id, api_id)
                                        lttng_ust_field_integer(unsigned int, cmd, cmd)
                                            lttng_ust_field_integer(int, status, status)))

#endif /* KESTD_TP_H */

#include <lttng/tracepoint-event.h>
