/* Process environment of the daemon: the root directory every file path is
 * resolved under, the command runner, and the clock.
 *
 * Everything the library opens (/etc, /var, /tmp, /sys, /proc) goes through
 * kestd_path(), so a test or the stand-in daemon can point the whole process
 * at a scratch tree.  Commands are argument vectors, never shell text; they
 * are recorded and answered from a script.  Time and sleep come from here so
 * tests can drive them. */
#ifndef KESTD_ENV_H
#define KESTD_ENV_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- root directory ---------------------------------------------------- */

/* Sets the root directory ("/" by default; NULL or "" restore it).  The
 * directory need not exist yet.  Returns 0, or -1 when the name is too long. */
int kestd_root_set(const char *root);
/* The current root directory, without a trailing slash except for "/"
 * (a per-thread copy, valid until the next call on the thread). */
const char *kestd_root_get(void);

/* Writes root + path into buf (len bytes) and returns buf; NULL when path is
 * NULL, relative, contains a ".." component, or the result does not fit.
 * Paths the library builds from names ("/etc/velorin/portsec/port_sec_%s_...")
 * are therefore never able to leave the root. */
const char *kestd_path(const char *path, char *buf, size_t len);

/* The usual calls, on kestd_path(path).  They fail with errno EINVAL for a
 * path kestd_path() refuses. */
FILE *kestd_fopen(const char *path, const char *mode);
int kestd_open(const char *path, int flags, ...);
int kestd_access(const char *path, int mode);
int kestd_stat(const char *path, struct stat *st);
int kestd_unlink(const char *path);
int kestd_rename(const char *from, const char *to);
int kestd_mkdir(const char *path, mode_t mode);
/* Creates path and its missing parents (like mkdir -p); 0 on success. */
int kestd_mkdirs(const char *path, mode_t mode);
/* 1 when the file exists (an existence test, no read permission needed). */
int kestd_file_exists(const char *path);

/* ---- command runner ---------------------------------------------------- */

/* Runs a command given as a NULL-terminated argument vector (argv[0] is the
 * program name, e.g. "ifconfig").  Nothing is executed: the vector is
 * recorded and the exit status comes from the script (kestd_test.h); a
 * command without a scripted answer exits 0 with no output.  With out/len
 * given, the scripted standard output is copied there (NUL-terminated,
 * truncated to len - 1).  Returns the exit status, -1 for an empty vector. */
int kestd_run_argv(const char *const argv[]);
int kestd_run_argv_output(const char *const argv[], char *out, size_t len);

/* ---- clock ------------------------------------------------------------- */

/* Microseconds on the monotonic clock (or the test clock). */
uint64_t kestd_now_us(void);
/* Wall-clock seconds, like time(2) (the test clock has its own wall time). */
time_t kestd_time(time_t *t);
/* Wall-clock time as struct timespec, like clock_gettime(CLOCK_REALTIME). */
void kestd_realtime(struct timespec *ts);
/* Sleeps; under the test clock it only advances the clock (no real wait). */
void kestd_sleep_us(uint64_t us);
void kestd_sleep(unsigned int seconds);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_ENV_H */
