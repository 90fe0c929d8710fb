// Bulk port counters: the transaction state shared with the statistics
// core, the trap dispatcher and the ACL engine (bulk_cntr_buffer), backend
// slot 9 which starts one asynchronous read of every counter group of the
// listed ports, and the population of the daemon's counter blocks when the
// read is done.  Also the PFC watchdog (backend slots 10 to 14), which
// samples the pause counters those blocks hold.
#pragma once

#include <stdint.h>
#include <time.h>

#include <kestd_env.h>
#include <kq_api_bulk_counter.h>
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_port_info_entry;

#define HAL_BRX_BULK_ROWS 32
#define HAL_BRX_BULK_ROW_PORT 1
#define HAL_BRX_BULK_RING 20
#define HAL_BRX_BULK_RING_NONE 255
#define HAL_BRX_BULK_PORT_COOKIE 0x10000001u
#define HAL_BRX_BULK_ACL_COOKIE 0x20000000u

enum hal_brx_bulk_slot_state {
    HAL_BRX_BULK_SLOT_UNUSED = 0,
    HAL_BRX_BULK_SLOT_PENDING = 1,
    HAL_BRX_BULK_SLOT_DONE = 2,  // also: a cancel that failed
};

// One row of transactions (one per kind of bulk read).
typedef struct hal_brx_bulk_transaction {
    kq_bulk_cntr_buffer_t *buffers;      // one SDK buffer per slot
    struct timespec *start_times;        // monotonic, when a slot's transaction started
    uint32_t *states;                    // hal_brx_bulk_slot_state per slot
    uint16_t slots;
    uint64_t timeout;                    // ms after which a pending slot may be cancelled
    struct timespec *done_times;         // monotonic, when a slot's done event came
    uint8_t collision_idx;               // last written collision ring entry; 255 none
    uint64_t collision_count;            // starts the SDK refused
    struct timespec *collision_ring;     // real time of each refused start
    uint8_t busy_idx;                    // last written busy ring entry; 255 none
    uint64_t busy_count;                 // polls skipped without a free slot
    struct timespec *busy_ring;          // real time of each skipped poll
} hal_brx_bulk_transaction;

typedef struct hal_brx_bulk_cntr_buffer {
    // Row numbers of the rows with asynchronous transactions in flight,
    // OR-ed in as values; the ACL engine's synchronous reads wait for 0.
    uint64_t busy_mask;
    hal_brx_bulk_transaction rows[HAL_BRX_BULK_ROWS];
} hal_brx_bulk_cntr_buffer;

extern hal_brx_bulk_cntr_buffer bulk_cntr_buffer;

// One entry of a port's bulk history.
typedef struct hal_brx_bulk_stats_entry {
    struct timespec start;
    struct timespec done;
} hal_brx_bulk_stats_entry;

// Row 1 (port counters): one slot, 15 s timeout, its buffers and rings;
// released at PORT module finish (and before a new set-up).
void hal_brx_bulk_port_transaction_init(void);
void hal_brx_bulk_port_transaction_release(void);
// The port counters' part of an end (de-initialisation and finish): a
// transaction still in flight is cancelled and its buffer destroyed, and so
// are the buffers kept from refused destroys.  A buffer the chip still will
// not destroy stays kept for the next pass (the finish after a
// de-initialisation, or the next poll); 1 when none is kept.
HAL_BRX_NODISCARD uint8_t hal_brx_bulk_port_transactions_end(void);
// A port's bulk history: 20 zeroed entries, bulk_stats_count 20.
void hal_brx_bulk_stats_init(struct hal_brx_port_info_entry *port);
// Frees what the counters keep in a port record (bulk history, PFC
// watchdog samples) before the record is reset.
void hal_brx_port_stats_release(struct hal_brx_port_info_entry *port);

// Backend slot 9: starts one bulk read of the listed hal ports' counters.
void hal_brx_bulk_port_stats_get(struct hal_brx_backend *backend, const int32_t *hal_ports, uint32_t count);
// Builds the key of the listed ports (at most 1028 lids; further ports are
// left out with one warning) and creates the SDK buffer: 1 when created.
HAL_BRX_NODISCARD uint8_t hal_brx_bulk_counter_port_buff_set(struct hal_brx_backend *backend, const int32_t *hal_ports,
                                           uint32_t count, kq_bulk_cntr_buffer_t *buffer);
// Destroys a transaction's buffer; one the chip refuses to destroy is kept
// (and the refusal answered), and destroyed again by the next poll before it
// makes its own, or by the module's end.
HAL_BRX_NODISCARD kq_status_t hal_brx_bulk_buffer_destroy(kq_bulk_cntr_buffer_t *buffer);
// Copies a done port transaction into the daemon's counter blocks.
void hal_brx_bulk_port_stats_populate(const kq_bulk_cntr_buffer_t *buffer, const uint32_t *lids, uint32_t count,
                                      struct timespec start, struct timespec done);
// One record into a counter block (64-bit slots from byte 32 of the
// daemon's switch-port record).
void hal_brx_port_update_tc_stats(uint64_t *block, uint32_t tc, const kq_bulk_port_cntr_tc_t *rec);
void hal_brx_port_update_prio_stats(uint64_t *block, uint32_t prio, const kq_bulk_port_cntr_prio_t *rec);
void hal_brx_port_update_buff_stats(uint64_t *block, uint32_t pg, const kq_bulk_port_cntr_buff_t *rec);

// ---- PFC watchdog ---------------------------------------------------------

#define HAL_BRX_FC_WD_SAMPLES 10

// One sample: rx pause duration of priorities 0 to 7, rx pause frames of
// priorities 0 to 7, link-level PAUSE frames received, the counters'
// timestamp (seconds, nanoseconds).
typedef struct hal_brx_fc_wd_sample {
    uint64_t pause_duration[8];
    uint64_t pause_frames[8];
    uint64_t link_pause;
    uint64_t ts_sec;
    uint64_t ts_nsec;
} hal_brx_fc_wd_sample;

} // extern "C"

namespace hal_brx {

// The clocks of the bulk transactions: the monotonic clock for start and
// done times, the real-time clock for the rings (both the daemon's, so
// tests drive them).
inline timespec bulk_monotonic_now()
{
    const uint64_t us = kestd_now_us();
    return timespec{static_cast<time_t>(us / 1000000u), static_cast<long>((us % 1000000u) * 1000u)};
}
inline timespec bulk_realtime_now()
{
    timespec ts{};
    kestd_realtime(&ts);
    return ts;
}
// Advances a ring index: below 19 -> + 1, else 0 (255, none yet, gives 0).
inline uint8_t bulk_ring_next(uint8_t idx)
{
    return idx < HAL_BRX_BULK_RING - 1 ? static_cast<uint8_t>(idx + 1) : 0;
}

} // namespace hal_brx

static_assert(sizeof(hal_brx_fc_wd_sample) == 19 * 8);
static_assert(sizeof(hal_brx_bulk_stats_entry) == 32);
