/* Test support of the daemon stand-in: captured log lines, state reset,
 * the test clock, the command-runner script and the recorded notifications.
 * Used by the tests and by the stand-in daemon program. */
#ifndef KESTD_TEST_H
#define KESTD_TEST_H

#include <stddef.h>
#include <stdint.h>

#include "hal_core.h"
#include "hash_table.h"
#include "kestd_env.h"
#include "kestd_log.h"
#include "kestd_poll.h"
#include "zof.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the whole stand-in back to its start: state tree emptied (registered
 * tables stay usable but lose their nodes), main-loop timers and watches
 * dropped, captured lines and records cleared, port states idle, settings
 * and globals at their start values, root "/", real clock, empty command
 * script, no injected faults.  For tests it also sets _min_log_level to 4
 * so every line is captured, and stops echoing the sink to stderr (set
 * KESTD_LOG_STDERR=1 in the environment to keep it). */
void kestd_test_reset(void);

/* ---- captured log and trace lines -------------------------------------- */

/* Category of lines written through _log_log (not a trace function). */
#define KESTD_CAT_LOG KESTD_CAT_COUNT

typedef struct kestd_log_line {
    int category; /* enum kestd_trace_category, or KESTD_CAT_LOG */
    int level;    /* 0..4 */
    const char *text; /* formatted text, without date stamp and position */
} kestd_log_line;

/* Number of captured lines, and line i (valid until the next clear). */
size_t kestd_log_count(void);
int kestd_log_get(size_t i, kestd_log_line *line);
/* Number of captured lines whose text contains needle; category -1 and
 * level -1 match any. */
size_t kestd_log_find(int category, int level, const char *needle);
/* The same with the whole text equal to text. */
size_t kestd_log_find_exact(int category, int level, const char *text);
void kestd_log_clear(void);
/* Name of a category ("pd", ..., "log"). */
const char *kestd_log_category_name(int category);

/* ---- test clock -------------------------------------------------------- */

/* Switches to the test clock at monotonic time now_us; its wall time is
 * 2026-01-01T00:00:00Z plus the monotonic time.  kestd_sleep_us() only
 * advances it. */
void kestd_clock_set_manual(uint64_t now_us);
/* Back to the real clock. */
void kestd_clock_set_real(void);
/* Advances the test clock (no effect on the real clock). */
void kestd_clock_advance_us(uint64_t us);
/* Advances the test clock in steps to each due timer of the main loop and
 * runs it, up to now + us; returns the callbacks run. */
int kestd_poll_advance_us(uint64_t us);

/* A test process that forks many runs from one switch already up: before
 * its first fork the parent parks the loops that run on threads of their
 * own (each one's poll_run returns; the parent does not run them again),
 * and each child, right after the fork, gives every loop a wake pipe of its
 * own and runs each parked loop again on a thread of its own, which
 * poll_stop joins.  Both answer the number of loops parked or resumed. */
int kestd_test_loops_park(void);
int kestd_test_loops_resume(void);

/* ---- command runner ---------------------------------------------------- */

/* Scripts the answer to commands whose first arguments equal prefix (a
 * NULL-terminated vector, e.g. {"ifconfig", NULL}); the longest matching
 * prefix wins. */
void kestd_cmd_script(const char *const prefix[], int status, const char *output);
/* Number of commands run, and the argument vector of command i joined with
 * single spaces (valid until the next clear / reset). */
size_t kestd_cmd_count(void);
const char *kestd_cmd_get(size_t i);
/* Argument count and argument j of command i; NULL when out of range. */
size_t kestd_cmd_argc(size_t i);
const char *kestd_cmd_arg(size_t i, size_t j);
void kestd_cmd_clear(void);

/* ---- recorded notifications -------------------------------------------- */

/* Port-state notifications (hal_port_map / hal_port_unmap) in call order. */
typedef struct kestd_port_note {
    uint32_t port;
    int mapped; /* 1 map, 0 unmap */
} kestd_port_note;
size_t kestd_port_note_count(void);
int kestd_port_note_get(size_t i, kestd_port_note *note);
/* Sets a port's state (enum hal_port_state_e) and mapped flag. */
void kestd_port_state_set(uint32_t port, int state);
void kestd_port_mapped_set(uint32_t port, int mapped);
/* 1 once the backend called hal_port_conf for the port. */
uint8_t kestd_port_configured(uint32_t port);

/* Names get_ifname answers: ifindex -> name (NULL forgets it). */
void kestd_ifname_set(int32_t ifindex, const char *name);

/* hal_health_chk_need_update calls: count and argument of call i. */
size_t kestd_health_update_count(void);
int kestd_health_update_arg(size_t i);

/* hal_debug_capture calls: count, and the dump file of call i as a path
 * under the root ("/var/log/hal_debug_dump.txt"). */
size_t kestd_debug_capture_count(void);
const char *kestd_debug_capture_path(size_t i);

/* ---- registered tables ------------------------------------------------- */

/* The bucket count a table registered at path ("/run/hal/tables/...") was
 * made with; 0 when no table is registered there. */
uint32_t kestd_table_buckets(const char *path);
/* The flag, print callback and name it was registered with (0 / NULL when
 * no table is registered there).  A read of the node prints every entry
 * through the callback and ends with "<name>: <count> entries, <total>
 * bytes", the total being what the callbacks added. */
uint32_t kestd_table_flag(const char *path);
hash_table_print_cb kestd_table_print_cb(const char *path);
const char *kestd_table_name(const char *path);

/* ---- state-tree output ------------------------------------------------- */

/* Number of zof_printf calls since the last reset (tests tell a line written
 * into a node's output from one written with fprintf). */
size_t kestd_zof_printf_count(void);

/* ---- fault injection --------------------------------------------------- */

/* Makes the nth zof_add from now (1 = the next one) answer 0; 0 disarms. */
void kestd_zof_add_fail_nth(unsigned n);
/* Makes the nth hal_hash_table_zof_alloc from now answer NULL; 0 disarms. */
void kestd_hash_table_zof_alloc_fail_nth(unsigned n);
/* Makes the nth allocation wrapper call from now fail (then it aborts as on
 * real exhaustion); 0 disarms. */
void kestd_alloc_fail_nth(unsigned n);

#ifdef __cplusplus
}

#include <cstdlib>
#include <string>

namespace kestd {
/* Operator read of a node as a string ("" when there is none). */
inline std::string zof_read(const char *path)
{
    char *text = kestd_zof_read(path);
    std::string s = text ? text : "";
    std::free(text);
    return s;
}
/* Operator write; the reply (what the write callback printed) into *reply. */
inline int zof_write(const char *path, const char *value, std::string *reply = nullptr)
{
    char *text = nullptr;
    int rc = kestd_zof_write(path, value, reply ? &text : nullptr);
    if (reply)
        *reply = text ? text : "";
    std::free(text);
    return rc;
}
} // namespace kestd
#endif

#endif /* KESTD_TEST_H */
