/* The SDK's log facility: the callback its lines go to, the module function
 * trace switch, and the trace ring buffer. */
#ifndef KQ_LOG_H
#define KQ_LOG_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero: modules trace their entry and exit through kq_log. */
extern uint32_t g_kq_log_module_func_enable;

/* Starts the SDK log: lines go to log_cb when use_cb is non-zero; to_file is
 * kept for the record (the model writes no file).  Answers 0. */
KQ_NODISCARD kq_status_t kq_log_init(uint8_t use_cb, uint8_t to_file, kq_log_cb_t log_cb);
/* Stops the SDK log; later kq_log lines are dropped. */
void kq_log_close(void);

/* Formats a line and hands it to the log callback with the severity and
 * module name (dropped when the log is not started). */
void kq_log(uint32_t severity, const char *module_name, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* Appends a formatted line to the trace ring buffer (the last
 * KQ_TRACE_CBUFF_LINES lines are kept; read back with kq_sim.h). */
#define KQ_TRACE_CBUFF_LINES 1024
void kq_trace_cbuff_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif /* KQ_LOG_H */
