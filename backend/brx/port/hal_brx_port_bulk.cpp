// Bulk port counters: slot 9 starts one asynchronous SDK read of every
// counter group of the listed ports; when the trap dispatcher sees it done,
// the population below copies each port's records into the daemon's
// counter block of that port.
#include "hal_brx_port_bulk.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <hal_swport.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_port.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "hal_brx_port_ids.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "stats/hal_brx_stat.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

// State shared by the polling, completion and shutdown paths. Zero at load, so the port row has
// null arrays until hal_brx_bulk_port_transaction_init runs, and the code below checks for that
// before it touches them.
hal_brx_bulk_cntr_buffer bulk_cntr_buffer = {};

namespace {

// One slot means one port transaction in flight at a time; a poll that gets no slot is counted as
// busy and skipped. The timeout is in milliseconds, 15 seconds here. kClasses is the number of
// priorities, traffic classes and priority groups read per port, numbered 0 to 7.
constexpr uint16_t kPortSlots = 1;
constexpr uint64_t kPortTimeoutMs = 15000;
constexpr uint32_t kClasses = 8;

hal_brx_bulk_transaction &port_row()
{
    return bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT];
}

// Frees host memory only; buffers the chip still holds must be ended first, as their handles are
// lost with row.buffers. A row never set up may be passed, since free accepts null, and clearing
// the row makes a second release harmless. The ring positions get the NONE mark because 0 is a
// real entry.
void row_release(hal_brx_bulk_transaction &row)
{
    std::free(row.buffers);
    std::free(row.start_times);
    std::free(row.states);
    std::free(row.done_times);
    std::free(row.collision_ring);
    std::free(row.busy_ring);
    row = hal_brx_bulk_transaction{};
    row.collision_idx = HAL_BRX_BULK_RING_NONE;
    row.busy_idx = HAL_BRX_BULK_RING_NONE;
}

HAL_BRX_NODISCARD kq_status_t buffer_destroy(kq_bulk_cntr_buffer_t *buffer)
{
    const kq_status_t st = kq_api_bulk_counter_buffer_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, buffer);
    HAL_BRX_SDK_TRACE(bulk_counter_buffer_set, KQ_ACCESS_CMD_DESTROY, st);
    return st;
}

// Buffers whose destroy the chip refused, kept so that none is left named by
// nothing: the next poll destroys them again.
std::vector<kq_bulk_cntr_buffer_t> kept_buffers;
// Forgets the kept handles without an SDK call, so the buffers they name are not destroyed here.
HAL_BRX_RESET(bulk_kept_buffers)
{
    kept_buffers.clear();
}

void kept_buffers_destroy()
{
    // A buffer the chip no longer has is gone as well.
    std::erase_if(kept_buffers, [](kq_bulk_cntr_buffer_t &b) {
        // Returning true drops the entry and false keeps it for the next pass. An entry dropped
        // too early would leave a buffer on the chip with no handle left to destroy it.
        const kq_status_t st = buffer_destroy(&b);
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND) {
            HAL_BRX_ERR("ERR kq_api_bulk_counter_buffer_set(destroy) of kept bulk buffer %llu failed: %s",
                        static_cast<unsigned long long>(b.buffer_id), kq_status_str(st));
            return false;
        }
        return true;
    });
}

// The row is busy only while one of its transactions is in flight: a poll
// that started none (its reclaimed slot left without a new transaction)
// leaves the ACL engine's reads free.
void row_busy_update(const hal_brx_bulk_transaction &row)
{
    // One pending slot is enough to leave the busy bit as it is. A row without a states array
    // skips the loop and has the bit cleared.
    for (uint16_t i = 0; row.states && i < row.slots; ++i)
        if (row.states[i] == HAL_BRX_BULK_SLOT_PENDING)
            return;
    bulk_cntr_buffer.busy_mask &= ~static_cast<uint64_t>(HAL_BRX_BULK_ROW_PORT);
}

// ---- population -------------------------------------------------------------

enum block_slot : uint32_t {
    // Positions in the daemon's block of 64-bit counters, so changing a number files that counter
    // under another meaning. The Base names start runs: four values per priority fill 24 to 55,
    // three per priority group fill 130 to 153, right up to kMcNoBuffer at 154. Positions 7 to 9,
    // 18 and 56 to 63 are not written here.
    kInOctets = 0, kInUcast = 1, kInBcast = 2, kInMcast = 3, kInDiscardSum = 4, kInErrors = 5, kInPolicy = 6,
    kInDiscards = 10, kLengthErrors = 11, kOutOctets = 12, kOutUcast = 13, kOutBcast = 14, kOutMcast = 15,
    kOutDiscardSum = 16, kOutErrors = 17, kNoBufferSum = 19, kOutDiscardSum2 = 20, kFcsErrors = 21,
    kPauseRx = 22, kPauseTx = 23, kPrioBase = 24, kWredSum = 64, kWredBase = 65, kNoBufBase = 75,
    kTxFramesBase = 85, kTxOctetsBase = 95, kAlignment = 105, kSymbol = 106, kOversize = 107, kFragments = 108,
    kJabbers = 109, kRxBinsBase = 110, kRxBigBin = 118, kTxBinsBase = 119, kTxBigBin = 127, kEcnMarked = 128,
    kRxOctets = 129, kPgBase = 130, kMcNoBuffer = 154, kTxWait = 155, kTcNinthBase = 156,
};
// Each per-class run has room for ten classes: kWredBase 65 + 10 = 75, where kNoBufBase starts.
// populate_port fills the first eight of each run.
constexpr uint32_t kTcSlots = 10;

// Reads one port's records out of a finished buffer. It borrows the buffer and the name, so both
// must outlive it; the population builds one for the length of a single call.
struct reader {
    const kq_bulk_cntr_buffer_t *buffer;
    const char *name;
    uint32_t lid;

    kq_status_t read(uint32_t grp, uint32_t idx, kq_bulk_cntr_data_t *data) const
    {
        // The key starts zeroed and idx is set just for the groups with one record per class, so
        // groups with one record per port ignore the idx argument and callers pass 0.
        kq_bulk_cntr_read_key_t key{};
        key.key_type = KQ_BULK_CNTR_KEY_TYPE_PORT;
        key.grp = grp;
        key.log_port = lid;
        if (grp == KQ_BULK_CNTR_PORT_GRP_PRIO)
            key.idx.prio = static_cast<uint8_t>(idx);
        else if (grp == KQ_BULK_CNTR_PORT_GRP_TC || grp == KQ_BULK_CNTR_PORT_GRP_BUFF)
            key.idx.tc = idx;
        *data = kq_bulk_cntr_data_t{};
        // The null test below looks at rfc_2863 whatever group was read. That covers the other
        // groups only as long as the record pointers in kq_bulk_cntr_data_t share the same
        // storage.
        const kq_status_t st = kq_api_bulk_counter_transaction_get(brx_handle, &key, buffer, data);
        // a success without a record is no record
        return st == KQ_STATUS_SUCCESS && !data->rfc_2863 ? KQ_STATUS_ERROR : st;
    }
    void failed(const char *what, kq_status_t st) const
    {
        HAL_BRX_ERR("ERR kq_api_bulk_counter_transaction_get intf name %s lid 0x%x %s failed: %s", name, lid, what,
                    kq_status_str(st));
    }
    void failed_idx(const char *what, uint32_t idx, kq_status_t st) const
    {
        HAL_BRX_ERR("ERR kq_api_bulk_counter_transaction_get intf name %s lid 0x%x %s %d failed: %s", name, lid, what,
                    static_cast<int>(idx), kq_status_str(st));
    }
};

// Copies the groups one by one. A group that cannot be read is logged and its plain slots keep the
// values of the last good poll, while the others are still refreshed. The order matters in two
// places: the sums are zeroed before the class loop and the PERF group add to them, and RFC 2819
// follows RFC 3635 because both write kAlignment.
void populate_port(const reader &r, uint64_t *b)
{
    kq_bulk_cntr_data_t d;
    kq_status_t st;

    if ((st = r.read(KQ_BULK_CNTR_PORT_GRP_RFC_2863, 0, &d)) == KQ_STATUS_SUCCESS) {
        const auto &c = *d.rfc_2863;
        b[kInOctets] = c.in_octets;
        b[kInUcast] = c.in_ucast;
        b[kInBcast] = c.in_broadcast;
        b[kInMcast] = c.in_multicast;
        b[kInErrors] = c.in_errors;
        b[kInDiscards] = c.in_discards;
        b[kOutOctets] = c.out_octets;
        b[kOutUcast] = c.out_ucast;
        b[kOutBcast] = c.out_broadcast;
        b[kOutMcast] = c.out_multicast;
        b[kOutErrors] = c.out_errors;
    } else {
        r.failed("rfc_2863", st);
    }

    if ((st = r.read(KQ_BULK_CNTR_PORT_GRP_IEEE_802_DOT_3, 0, &d)) == KQ_STATUS_SUCCESS) {
        const auto &c = *d.ieee_802_dot_3;
        b[kLengthErrors] = c.in_range_length_errors + c.out_of_range_length_field;
        b[kPauseRx] = c.pause_rx;
        b[kPauseTx] = c.pause_tx;
    } else {
        r.failed("ieee_802_dot_3", st);
    }

    if ((st = r.read(KQ_BULK_CNTR_PORT_GRP_DISCARD, 0, &d)) == KQ_STATUS_SUCCESS) {
        const auto &c = *d.discard;
        // The policy drops are part of this sum and also stand alone in kInPolicy, so adding the
        // two slots together would count them twice.
        b[kInDiscardSum] =
            c.ingress_general + c.ingress_policy_engine + c.ingress_vlan_membership + c.ingress_tag_frame_type;
        b[kInPolicy] = c.ingress_policy_engine;
        // One egress total goes into two slots of the block, 16 and 20, and they must stay equal.
        const uint64_t out = c.egress_general + c.egress_vlan_membership + c.egress_link_down + c.port_isolation +
                             c.egress_policy_engine + c.egress_hoq;
        b[kOutDiscardSum] = out;
        b[kOutDiscardSum2] = out;
    } else {
        r.failed("discards", st);
    }

    // The block keeps its contents between polls, so sums built with += must restart from zero or
    // they would grow with each poll. With unicast drops of 5 and 7 in two classes and 2 multicast
    // drops from PERF, kNoBufferSum ends at 14.
    b[kNoBufferSum] = 0;
    b[kWredSum] = 0;
    for (uint32_t tc = 0; tc < kClasses; ++tc) {
        if ((st = r.read(KQ_BULK_CNTR_PORT_GRP_TC, tc, &d)) == KQ_STATUS_SUCCESS) {
            b[kNoBufferSum] += d.tc->no_buffer_discard_uc;
            // Besides the slots of this class, the helper adds the class's WRED drops to kWredSum,
            // which is why that sum is cleared ahead of the loop.
            hal_brx_port_update_tc_stats(b, tc, d.tc);
        } else {
            r.failed_idx("TC", tc, st);
        }
    }

    if ((st = r.read(KQ_BULK_CNTR_PORT_GRP_PERF, 0, &d)) == KQ_STATUS_SUCCESS) {
        const auto &c = *d.perf;
        // Listed in slot order: index 2, the 128 to 255 byte bin, lands in slot 119 + 2 = 121. The
        // two largest sizes share kTxBigBin, the slot right after the eight.
        const uint64_t bins[] = {c.tx_64, c.tx_65_127, c.tx_128_255, c.tx_256_511,
                                 c.tx_512_1023, c.tx_1024_1518, c.tx_1519_2047, c.tx_2048_4095};
        for (uint32_t i = 0; i < 8; ++i)
            b[kTxBinsBase + i] = bins[i];
        b[kTxBigBin] = c.tx_4096_8191 + c.tx_8192_10239;
        b[kEcnMarked] = c.ecn_marked;
        b[kMcNoBuffer] = c.no_buffer_discard_mc;
        b[kTxWait] = c.tx_wait;
        // Completes the sum started by the class loop. If the PERF read fails, the sum holds the
        // unicast drops alone.
        b[kNoBufferSum] += c.no_buffer_discard_mc;
    } else {
        r.failed("discards", st);
    }

    for (uint32_t p = 0; p < kClasses; ++p) {
        if ((st = r.read(KQ_BULK_CNTR_PORT_GRP_PRIO, p, &d)) == KQ_STATUS_SUCCESS)
            hal_brx_port_update_prio_stats(b, p, d.prio);
        else
            r.failed_idx("SP", p, st);
    }

    for (uint32_t g = 0; g < kClasses; ++g) {
        if ((st = r.read(KQ_BULK_CNTR_PORT_GRP_BUFF, g, &d)) == KQ_STATUS_SUCCESS)
            hal_brx_port_update_buff_stats(b, g, d.buff);
        else
            r.failed_idx("PG", g, st);
    }

    if ((st = r.read(KQ_BULK_CNTR_PORT_GRP_RFC_3635, 0, &d)) == KQ_STATUS_SUCCESS) {
        const auto &c = *d.rfc_3635;
        b[kFcsErrors] = c.fcs_errors;
        b[kAlignment] = c.alignment_errors;
        b[kSymbol] = c.symbol_errors;
    } else {
        r.failed("rfc3635", st);
    }

    if ((st = r.read(KQ_BULK_CNTR_PORT_GRP_RFC_2819, 0, &d)) == KQ_STATUS_SUCCESS) {
        const auto &c = *d.rfc_2819;
        // Replaces the alignment count just taken from RFC 3635; that one remains only if this
        // group cannot be read.
        b[kAlignment] = c.crc_align_errors;
        b[kOversize] = c.oversize;
        b[kFragments] = c.fragments;
        b[kJabbers] = c.jabbers;
        // Same layout as the transmit bins: eight sizes in slots 110 to 117, then the two largest
        // added together in kRxBigBin, 118.
        const uint64_t bins[] = {c.pkts_64, c.pkts_65_127, c.pkts_128_255, c.pkts_256_511,
                                 c.pkts_512_1023, c.pkts_1024_1518, c.pkts_1519_2047, c.pkts_2048_4095};
        for (uint32_t i = 0; i < 8; ++i)
            b[kRxBinsBase + i] = bins[i];
        b[kRxBigBin] = c.pkts_4096_8191 + c.pkts_8192_10239;
        b[kRxOctets] = c.octets;
    } else {
        r.failed("rfc2819", st);
    }
}

} // namespace

// The arrays are freed before the whole structure is overwritten, since their pointers would be
// lost otherwise. No SDK call is made, so transactions on the chip are not ended by this.
HAL_BRX_RESET(bulk_cntr_buffer)
{
    for (hal_brx_bulk_transaction &row : bulk_cntr_buffer.rows)
        row_release(row);
    // as at load: zero, rows never set up included
    bulk_cntr_buffer = hal_brx_bulk_cntr_buffer{};
}

extern "C" {

// Releasing first lets a repeated init replace the arrays without leaking them, and it also puts
// both ring positions at NONE. The per-slot arrays have kPortSlots entries, the two rings
// HAL_BRX_BULK_RING.
void hal_brx_bulk_port_transaction_init(void)
{
    hal_brx_bulk_transaction &row = port_row();
    row_release(row);
    row.slots = kPortSlots;
    row.timeout = kPortTimeoutMs;
    row.buffers = HAL_BRX_CALLOC_OF(kq_bulk_cntr_buffer_t, kPortSlots);
    row.start_times = HAL_BRX_CALLOC_OF(timespec, kPortSlots);
    row.done_times = HAL_BRX_CALLOC_OF(timespec, kPortSlots);
    row.states = HAL_BRX_CALLOC_OF(uint32_t, kPortSlots);
    row.collision_ring = HAL_BRX_CALLOC_OF(timespec, HAL_BRX_BULK_RING);
    row.busy_ring = HAL_BRX_CALLOC_OF(timespec, HAL_BRX_BULK_RING);
}

// Call hal_brx_bulk_port_transactions_end before this: it finds the transactions in flight through
// the states and buffers arrays that are freed here.
void hal_brx_bulk_port_transaction_release(void)
{
    row_release(port_row());
}

// Cancels what is in flight, destroys its buffers and returns 1 if no buffer is left kept, 0
// otherwise. Later calls try the kept ones again. Before init the arrays are null and the loop is
// skipped.
uint8_t hal_brx_bulk_port_transactions_end(void)
{
    // first what earlier passes kept: one refused now waits for the next
    kept_buffers_destroy();
    hal_brx_bulk_transaction &row = port_row();
    for (uint16_t i = 0; row.states && row.buffers && i < row.slots; ++i) {
        if (row.states[i] != HAL_BRX_BULK_SLOT_PENDING)
            continue;
        kq_bulk_cntr_buffer_t *buffer = &row.buffers[i];
        // No one is left to copy what it reads.  A transaction the chip
        // already finished cannot be cancelled: its buffer goes all the same.
        const kq_status_t cancel =
            kq_api_bulk_counter_transaction_set(brx_handle, KQ_ACCESS_CMD_DISABLE, buffer);
        HAL_BRX_SDK_TRACE(bulk_counter_transaction_set, KQ_ACCESS_CMD_DISABLE, cancel);
        if (cancel != KQ_STATUS_SUCCESS)
            HAL_BRX_DBG("bulk transaction of buffer %llu not cancelled at the end: %s",
                        static_cast<unsigned long long>(buffer->buffer_id), kq_status_str(cancel));
        // On refusal the handle is copied to kept_buffers, so the slot can be marked done either
        // way. That mark keeps a second call from cancelling and destroying the same buffer again.
        const kq_status_t st = hal_brx_bulk_buffer_destroy(buffer);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR kq_api_bulk_counter_buffer_set(destroy) for port bulk counters failed: %s",
                        kq_status_str(st));
        row.states[i] = HAL_BRX_BULK_SLOT_DONE;
    }
    // No slot is pending after the loop, so the bit can be cleared without looking at the states
    // again.
    bulk_cntr_buffer.busy_mask &= ~static_cast<uint64_t>(HAL_BRX_BULK_ROW_PORT);
    if (kept_buffers.empty())
        return 1;
    HAL_BRX_ERR("ERR %zu bulk counter buffers the chip would not destroy are kept", kept_buffers.size());
    return 0;
}

void hal_brx_bulk_stats_init(hal_brx_port_info_entry *port)
{
    if (!port)
        return;
    // Frees an earlier history, so the port may be set up again. bulk_stats_count is a ring
    // position, not a fill count: it starts one past the last index, and the population advances
    // it before storing.
    std::free(port->bulk_stats);
    port->bulk_stats = HAL_BRX_CALLOC_OF(hal_brx_bulk_stats_entry, HAL_BRX_PORT_BULK_STATS_SLOTS);
    port->bulk_stats_count = HAL_BRX_PORT_BULK_STATS_SLOTS;
}

void hal_brx_port_stats_release(hal_brx_port_info_entry *port)
{
    if (!port)
        return;
    // The pointers are nulled so that a second release does nothing and the population, which
    // tests bulk_stats, stops recording for this port. The fc_wd block goes in the same step.
    std::free(port->bulk_stats);
    port->bulk_stats = nullptr;
    port->bulk_stats_count = 0;
    std::free(port->fc_wd);
    port->fc_wd = nullptr;
}

// Builds the key from the usable ports and creates the buffer. Returns 1 only when the chip has
// created it, so on 0 the caller has nothing to destroy. Ports that are unknown or have no switch
// port are left out without failing the rest.
uint8_t hal_brx_bulk_counter_port_buff_set(hal_brx_backend *backend, const int32_t *hal_ports, uint32_t count,
                                           kq_bulk_cntr_buffer_t *buffer)
{
    if (!buffer)
        return 0;
    kq_bulk_cntr_buffer_key_t key{};
    for (uint32_t i = 0; hal_ports && i < count; ++i) {
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_ports[i]));
        if (!port) {
            HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", hal_ports[i]);
            continue;
        }
        // Without a switch port there is no counter block to copy into, so the port would take up
        // a place in the key for nothing.
        if (!tap_to_sw_port(port->linux_intf))
            continue;
        // The key holds as many lids as the chip reads in one transaction.
        if (key.port_count == KQ_BULK_CNTR_PORTS_MAX) {
            HAL_BRX_WARN("WARN Port bulk counters read at most %d ports: ports from list entry %u on left out",
                         KQ_BULK_CNTR_PORTS_MAX, i);
            break;
        }
        // Only accepted ports take a place: a list of five with one unknown port and one without a
        // switch port gives port_count 3. The limit above therefore counts accepted ports, not
        // list entries.
        key.log_ports[key.port_count++] = hal_brx_hal2lid(backend, static_cast<uint32_t>(hal_ports[i]));
    }
    if (key.port_count == 0)
        return 0;
    key.key_type = KQ_BULK_CNTR_KEY_TYPE_PORT;
    key.grp_mask = KQ_BULK_CNTR_PORT_GRP_ALL;
    // Asks for classes 0 to 7 of each kind, the same range populate_port reads back. The two must
    // change together, or the population would look for records that were not requested.
    for (uint32_t i = 0; i < kClasses; ++i) {
        key.prios[i] = static_cast<uint8_t>(i);
        key.tcs[i] = i;
        key.pgs[i] = i;
    }
    key.prio_count = key.tc_count = key.pg_count = kClasses;
    const kq_status_t st = kq_api_bulk_counter_buffer_set(brx_handle, KQ_ACCESS_CMD_CREATE, &key, buffer);
    HAL_BRX_SDK_TRACE(bulk_counter_buffer_set, KQ_ACCESS_CMD_CREATE, st);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR kq_api_bulk_counter_buffer_set(create) for port bulk counters failed: %s", kq_status_str(st));
        return 0;
    }
    return 1;
}

// A refused buffer is copied by value into kept_buffers, so the caller may reuse its own structure
// at once. A buffer the chip no longer knows is kept as well, and the next pass drops it.
kq_status_t hal_brx_bulk_buffer_destroy(kq_bulk_cntr_buffer_t *buffer)
{
    const kq_status_t st = buffer_destroy(buffer);
    if (st != KQ_STATUS_SUCCESS)
        kept_buffers.push_back(*buffer);
    return st;
}

// Only starts the read; hal_brx_bulk_port_stats_populate copies the counters once the chip has
// finished. Every way out that starts no transaction leaves no unused buffer without a handle.
void hal_brx_bulk_port_stats_get(hal_brx_backend *backend, const int32_t *hal_ports, uint32_t count)
{
    hal_brx_bulk_transaction &row = port_row();
    // What earlier passes kept goes first: a buffer this poll's reclaim
    // cannot destroy waits for the next.
    if (row.buffers)
        kept_buffers_destroy();
    const int32_t slot = hal_brx_bulk_transaction_idx_get(&row, row.slots);
    // No slot to use: the poll is dropped, not queued. The ring position is advanced before the
    // time is stored, so busy_idx names the newest entry. Before init there is no ring and just
    // the count goes up.
    if (slot < 0) {
        row.busy_idx = hal_brx::bulk_ring_next(row.busy_idx);
        if (row.busy_ring)
            row.busy_ring[row.busy_idx] = hal_brx::bulk_realtime_now();
        row.busy_count++;
        return;
    }
    kq_bulk_cntr_buffer_t *buffer = &row.buffers[slot];
    // The slot still holds the handle of its previous buffer, so it is cleared before a new one is
    // created in it. The cookie carries the slot number from bit 8 up: slot 0 adds nothing, slot 1
    // would add 0x100.
    std::memset(buffer, 0, sizeof(*buffer));
    buffer->cookie = HAL_BRX_BULK_PORT_COOKIE | (static_cast<uint32_t>(slot) << 8);
    // On failure no buffer was created, so there is nothing to destroy. The busy bit is worked out
    // again because the slot just taken may have been the one that kept it set.
    if (!hal_brx_bulk_counter_port_buff_set(backend, hal_ports, count, buffer)) {
        row_busy_update(row);
        return;
    }
    // The busy bit is set only after the transaction has started, as that is what it stands for.
    if (hal_brx_bulk_transaction_set(&row, static_cast<uint16_t>(slot))) {
        bulk_cntr_buffer.busy_mask |= HAL_BRX_BULK_ROW_PORT;
        return;
    }
    HAL_BRX_DBG("Failed to set the bulk transaction for collecting port-stats. Skip port bulk stats");
    // The buffer exists but no transaction will fill it, so it must be given up here: the next
    // poll clears this slot and would lose the handle.
    const kq_status_t st = hal_brx_bulk_buffer_destroy(buffer);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR kq_api_bulk_counter_buffer_set(destroy) for port bulk counters failed: %s",
                    kq_status_str(st));
    row_busy_update(row);
}

// Class 3 fills slots 68, 78, 88, 98 and 159. The WRED drops are summed before the range check, so
// a class of 10 or more still counts in kWredSum though it has no slots of its own. The caller
// must zero that sum before the first class.
void hal_brx_port_update_tc_stats(uint64_t *block, uint32_t tc, const kq_bulk_port_cntr_tc_t *rec)
{
    if (!block || !rec)
        return;
    block[kWredSum] += rec->wred_discard;
    if (tc >= kTcSlots)
        return;
    block[kWredBase + tc] = rec->wred_discard;
    block[kNoBufBase + tc] = rec->no_buffer_discard_uc;
    block[kTxFramesBase + tc] = rec->tx_frames;
    block[kTxOctetsBase + tc] = rec->tx_octets;
    block[kTcNinthBase + tc] = rec->tc_ninth;
}

void hal_brx_port_update_prio_stats(uint64_t *block, uint32_t prio, const kq_bulk_port_cntr_prio_t *rec)
{
    if (!block || !rec || prio >= kClasses)
        return;
    // Four slots per priority: priority 2 starts at 24 + 4 * 2 = 32 and fills 32 to 35. Receive
    // values come first, then transmit.
    uint64_t *p = block + kPrioBase + 4 * prio;
    p[0] = rec->rx_pause;
    p[1] = rec->rx_pause_duration;
    p[2] = rec->tx_pause;
    p[3] = rec->tx_pause_duration;
}

void hal_brx_port_update_buff_stats(uint64_t *block, uint32_t pg, const kq_bulk_port_cntr_buff_t *rec)
{
    if (!block || !rec || pg >= kClasses)
        return;
    // Three slots per group: group 7 starts at 130 + 3 * 7 = 151 and ends at 153. A group of 8
    // would run into kMcNoBuffer at 154, which the check above prevents.
    uint64_t *p = block + kPgBase + 3 * pg;
    p[0] = rec->rx_frames;
    p[1] = rec->buffer_discard;
    p[2] = rec->shared_buffer_discard;
}

// Copies a finished buffer into the counter block of each listed port. A lid or port that can no
// longer be resolved is skipped and the rest go on. The buffer must still exist on the chip side
// of the SDK during this call, since each record is fetched through it.
void hal_brx_bulk_port_stats_populate(const kq_bulk_cntr_buffer_t *buffer, const uint32_t *lids, uint32_t count,
                                      timespec start, timespec done)
{
    if (!buffer || !lids)
        return;
    // The lid list comes from the SDK's copy of the key: never past its array.
    if (count > KQ_BULK_CNTR_PORTS_MAX) {
        HAL_BRX_ERR("ERR Bulk port counters: lid count %u above %d", count, KQ_BULK_CNTR_PORTS_MAX);
        count = KQ_BULK_CNTR_PORTS_MAX;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t lid = lids[i];
        // the lid table answers through the hal port it writes
        constexpr uint32_t kNone = UINT32_MAX;
        uint32_t hal_port = kNone;
        hal_brx_backend *backend = hal_brx_lid2hal(lid, &hal_port);
        if (hal_port == kNone) {
            HAL_BRX_ERR("ERR Unable to get the hal_port for the lid 0x%x", lid);
            continue;
        }
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
        if (!port) {
            HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", static_cast<int>(hal_port));
            continue;
        }
        // Looked up again here because the read is asynchronous: the port may have lost its switch
        // port since the poll listed it.
        hal_sw_port *sw = tap_to_sw_port(port->linux_intf);
        if (!sw)
            continue;
        if (port->bulk_stats) {
            // Advanced first, then stored, so the position names the newest start and done pair
            // and older ones are overwritten as the ring turns.
            port->bulk_stats_count = hal_brx::bulk_ring_next(port->bulk_stats_count);
            static_cast<hal_brx_bulk_stats_entry *>(port->bulk_stats)[port->bulk_stats_count] = {start, done};
        }
        // The counters are dated with the start of the read, not its end, so a slow transaction
        // does not make them look newer.
        sw->ts_sec = start.tv_sec;
        sw->ts_nsec = start.tv_nsec;
        populate_port(reader{buffer, port->linux_intf, lid}, sw->counters);
    }
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_bulk_port_stats_get);
