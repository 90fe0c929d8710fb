/* The event loop: file-descriptor watches, periodic timers and hand-over of
 * work to another loop's thread.
 *
 * Every thread has a current loop: the main loop for any thread that has
 * not called poll_init(), its own after poll_init().  poll_add_fd and
 * poll_add_periodic register on the calling thread's current loop.  Timers
 * run on kestd_now_us(), so the test clock drives them (kestd_test.h). */
#ifndef KESTD_POLL_H
#define KESTD_POLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Event bits of a watch: 1 readable, 2 writable, 4 error or hang-up. */
#define POLL_EV_READ 0x1u
#define POLL_EV_WRITE 0x2u
#define POLL_EV_ERROR 0x4u

typedef void (*poll_fd_cb)(int fd, void *ctx);
typedef void (*poll_timer_cb)(void *ctx);
typedef void (*poll_thunk_cb)(void *arg);

/* A loop context; embed it zeroed in the record of the thread that runs it. */
typedef struct poll_ctx {
    void *impl;          /* owned by the service */
    volatile int ready;  /* set by poll_init() */
} poll_ctx;

typedef struct poll_periodic poll_periodic;

/* The main loop (the daemon's event-loop thread). */
poll_ctx *poll_main(void);

/* Makes ctx a loop and the calling thread's current loop. */
void poll_init(poll_ctx *ctx);
/* Waits (really, not on the test clock) until another thread has called
 * poll_init(ctx). */
void poll_init_wait(poll_ctx *ctx);
/* Runs ctx until poll_stop(ctx): fd watches, timers and thunks. */
void poll_run(poll_ctx *ctx);
/* Makes poll_run(ctx) return; callable from any thread. */
void poll_stop(poll_ctx *ctx);
/* Frees the loop's watches, timers and queued thunks, and its wake pipe: once
 * poll_run has returned and no thread can still call poll_stop or
 * poll_thunk_to_thread on ctx (the owner ends the loop after the join). */
void poll_fini(poll_ctx *ctx);

/* Watches fd on the current loop; cb(fd, ctx) runs when one of the event
 * bits is ready.  A second watch of the same fd replaces the first.
 * 0 on success, -1 on bad arguments. */
int poll_add_fd(int fd, uint32_t events, poll_fd_cb cb, void *ctx);
/* Removes the watch of fd from the current loop; 0, or -1 when none. */
int poll_del_fd(int fd);

/* Runs cb(ctx) on the current loop first after first_delay_us microseconds,
 * then every interval_us (0: only once).  Returns the timer, NULL on bad
 * arguments. */
poll_periodic *poll_add_periodic(uint64_t interval_us, uint64_t first_delay_us,
                                 poll_timer_cb cb, void *ctx);
/* Removes a timer (also from inside its own callback). */
void poll_del_periodic(poll_periodic *timer);

/* Queues cb(arg) to run on the thread that runs ctx (thread-safe); 0 on
 * success. */
int poll_thunk_to_thread(poll_ctx *ctx, poll_thunk_cb cb, void *arg);

/* One pass of ctx's loop without waiting: runs queued thunks, the callbacks
 * of ready descriptors and the due timers.  Returns the number of callbacks
 * run.  poll_run() is this in a loop with waiting. */
int poll_step(poll_ctx *ctx);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_POLL_H */
