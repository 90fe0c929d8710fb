/* Daemon log and trace functions.
 *
 * Levels: 0 critical, 1 error, 2 warning, 3 information, 4 debug.  The
 * library's own texts carry their "CRIT ", "ERR ", "WARN " prefixes; nothing
 * is added here except the date stamp and the source position.
 *
 * Gating belongs to the caller: a line at level L is made only when
 * _min_log_level >= L, or LTTng logging is on and that tracepoint is enabled.
 * KESTD_TRACE() below does exactly that.  A trace function that is called
 * writes "<date> <file>:<line> <text>" to the log sink when its level passes
 * _min_log_level, and emits the velorin_kestd tracepoint of its category and
 * level when LTTng logging is on.  The sink is thread-safe. */
#ifndef KESTD_LOG_H
#define KESTD_LOG_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KESTD_LOG_CRIT 0
#define KESTD_LOG_ERR 1
#define KESTD_LOG_WARN 2
#define KESTD_LOG_INFO 3
#define KESTD_LOG_DBG 4

/* Highest level written to the log (starts at 2, warning). */
extern int _min_log_level;
/* Non-zero when LTTng logging is on (starts at 0). */
extern int lttng_logging;

/* Writes one line to the log sink at the given level, printf-style.  A
 * trailing newline is added when the text has none. */
void _log_log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Date stamp of the current time as "YYYY-MM-DDTHH:MM:SS.uuuuuu+00:00", in a
 * per-thread buffer that the next call overwrites. */
const char *_log_datestamp(void);

/* Where the sink writes (stderr by default; NULL writes nowhere).  Every
 * line is also captured for tests (kestd_test.h). */
void kestd_log_set_stream(FILE *stream);

/* Trace categories, in the order of the tracepoint table. */
#define KESTD_TRACE_CATEGORIES(X) \
    X(pd) X(pi) X(pi_acl) X(pi_nat) X(hal) X(tp_acl) X(tp_mirror) X(tp_span) \
    X(tp_link) X(tp_nh) X(tp_route) X(ipkey) X(sdk_api)
#define KESTD_TRACE_LEVELS(X) X(crit, 0) X(err, 1) X(warn, 2) X(info, 3) X(dbg, 4)

enum kestd_trace_category {
#define KESTD_CAT_ENUM_(c) KESTD_CAT_##c,
    KESTD_TRACE_CATEGORIES(KESTD_CAT_ENUM_)
#undef KESTD_CAT_ENUM_
    KESTD_CAT_COUNT
};

/* _kestd_tracelog_<category>_<level>(level, file, function, line, fmt, ...) */
#define KESTD_TRACE_DECL_LVL_(c, l, n) \
    void _kestd_tracelog_##c##_##l(int level, const char *file, const char *func, int line, \
                                   const char *fmt, ...) __attribute__((format(printf, 5, 6)));
#define KESTD_TRACE_DECL_(c) \
    KESTD_TRACE_DECL_LVL_(c, crit, 0) KESTD_TRACE_DECL_LVL_(c, err, 1) \
    KESTD_TRACE_DECL_LVL_(c, warn, 2) KESTD_TRACE_DECL_LVL_(c, info, 3) \
    KESTD_TRACE_DECL_LVL_(c, dbg, 4)
KESTD_TRACE_CATEGORIES(KESTD_TRACE_DECL_)
#undef KESTD_TRACE_DECL_
#undef KESTD_TRACE_DECL_LVL_

/* The SDK-API trace point: one record per state-changing SDK call. */
void _kestd_tracelog_sdk_api_tp_sdk_set_api_dbg(int level, const char *file, const char *func,
                                                int line, uint32_t api_id, uint32_t cmd,
                                                int status);

/* 1 when the tracepoint of (category, level) is enabled: LTTng logging is on
 * and, with LTTng-UST, a session has the event enabled (without LTTng-UST,
 * the switch set by kestd_tracelog_enable()).  Level is 0..4. */
int kestd_tracelog_enabled(enum kestd_trace_category category, int level);
/* The same for the SDK-API trace point. */
int kestd_tracelog_sdk_set_api_enabled(void);
/* Forces a tracepoint on or off regardless of LTTng sessions (tests, the
 * stand-in daemon); category KESTD_CAT_COUNT means every category. */
void kestd_tracelog_enable(enum kestd_trace_category category, int level, int on);
void kestd_tracelog_sdk_set_api_enable(int on);

/* The gating rule of every library log call, e.g.
 *   KESTD_TRACE(pd, err, "ERR Failed to get device %d", dev);
 * calls _kestd_tracelog_pd_err(1, __FILE__, __func__, __LINE__, ...) only
 * when the level passes _min_log_level or the tracepoint is enabled. */
#define KESTD_LVL_crit 0
#define KESTD_LVL_err 1
#define KESTD_LVL_warn 2
#define KESTD_LVL_info 3
#define KESTD_LVL_dbg 4
#define KESTD_TRACE_ON(cat, lvl) \
    (_min_log_level >= KESTD_LVL_##lvl || \
     (lttng_logging && kestd_tracelog_enabled(KESTD_CAT_##cat, KESTD_LVL_##lvl)))
#define KESTD_TRACE(cat, lvl, ...) \
    do { \
        if (KESTD_TRACE_ON(cat, lvl)) \
            _kestd_tracelog_##cat##_##lvl(KESTD_LVL_##lvl, __FILE__, __func__, __LINE__, \
                                          __VA_ARGS__); \
    } while (0)

#ifdef __cplusplus
}
#endif

#endif /* KESTD_LOG_H */
