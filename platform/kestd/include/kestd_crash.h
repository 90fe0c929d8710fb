/* The captured log for a process that is ending abnormally (the stand-in
 * daemon's SIGABRT handler). */
#ifndef KESTD_CRASH_H
#define KESTD_CRASH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* For a crash handler (SIGABRT): writes the text of the captured lines from
 * index from on whose level is at or above level to fd, one a line, with
 * write(2) only.  It never waits: while another thread holds the log, it
 * writes nothing and answers -1; else the number of lines written. */
int kestd_log_write_fd(int fd, int level, size_t from);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_CRASH_H */
