// The receive handler of every host-interface channel and the daemon's
// packet path: one message per event, SDK events handed to their owners,
// trapped packets to the daemon's receive callback; packets the daemon
// sends go out of front-panel ports.
#include "hal_brx_host_ifc.h"
#include "core/hal_brx_status.h"
#include "hal_brx_host_ifc_rx.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kestd_env.h>

#include "core/hal_brx_backend_module.h"
#include "hal_brx_backend_slots_host_ifc.h"
#include "hal_brx_host_ifc_internal.h"
#include "l2/hal_brx_l2_fdb.h"
#include "l2/hal_brx_brmac.h"
#include "l3/hal_brx_l3_route.h"
#include "l3/hal_brx_l3_route_async.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_ids.h"
#include "port/hal_brx_port_bulk.h"
#include "port/hal_brx_port_link.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "port/hal_brx_sfp.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

extern "C" {
// Set by the module's finish: the handler then reads and drops messages,
// since the records its owners keep may be gone.
uint8_t hal_brx_host_ifc_finished = 0;
HAL_BRX_RESET_TO_START(hal_brx_host_ifc_finished);
}

namespace {

// The smallest Ethernet frame is 64 bytes with its 4-byte checksum, so 60 bytes is the least the
// send path may hand over; shorter frames are padded up to it.
constexpr uint32_t kMinFrame = 60;
// Sending borrows the channel that the trap table opens for this trap group, so hal_brx_packet_tx
// works on a partition only after bring-up has made that channel there, and only when it is a
// descriptor channel.
constexpr uint32_t kTxGroup = 3;
constexpr uint32_t kAsyncAck = 1;
constexpr uint32_t kBulkCancelled = 3;

// The event record of a message; what a short message leaves out reads as
// zero.
template <class T>
T event_of(const kq_receive_info_t &info)
{
    // Zeroing the record first and copying the smaller of the two sizes covers both directions: a
    // message shorter than T leaves the missing tail at zero, and a longer one cannot write past
    // rec. The memcpy also spares the callers any alignment demand on info.event.
    T rec{};
    const size_t len = info.event_len < sizeof rec ? info.event_len : sizeof rec;
    std::memcpy(&rec, info.event, len);
    return rec;
}

hal_brx_backend_module_ops *backend_ops()
{
    return hal_brx::ops_of<HAL_BRX_MODULE_BACKEND>();
}

// The daemon's callbacks are registered on the main loop and read on the
// receive thread too.
template <class Fn>
Fn callback(hal_brx_host_cb_fn hal_brx_backend_module_ops::*slot)
{
    // The acquire load lets the receive thread see whatever the registering thread stored before a
    // matching release store of the slot. The result is null without a backend module or a
    // registered callback, so callers test it before calling.
    hal_brx_backend_module_ops *ops = backend_ops();
    return ops ? reinterpret_cast<Fn>(__atomic_load_n(&(ops->*slot), __ATOMIC_ACQUIRE)) : nullptr;
}

void *daemon_ctx(hal_brx_backend *backend)
{
    return backend ? backend->self : nullptr;
}

// The backend argument is not used: the owner of the port is found from the logical port in the
// event, which also yields the hal port number.
void port_state_rx(hal_brx_backend *, const kq_receive_info_t &info)
{
    const auto ev = event_of<kq_port_state_event_t>(info);
    uint32_t hal_port = 0;
    hal_brx_backend *backend = hal_brx_lid2hal(ev.log_port, &hal_port);
    if (!backend) {
        // An unknown port is reported only while no port configuration is running; during one, the
        // event is dropped without a log line.
        if (portconfig_idle())
            HAL_BRX_ERR("ERR unrecognized PUDE lid 0x%0x state %s", ev.log_port,
                        kq_port_oper_state_str(static_cast<int>(ev.oper_state)));
        return;
    }
    HAL_BRX_DBG("port [%u] state has changed to [%s]", hal_port,
                kq_port_oper_state_str(static_cast<int>(ev.oper_state)));
    // Only the lowest bit of the state goes on to link handling, as its up or down flag: state 1
    // gives 1, state 2 gives 0.
    hal_brx_port_linkscan_change(backend, hal_port, static_cast<uint8_t>(ev.oper_state & 1));
}

void module_state_rx(const kq_receive_info_t &info)
{
    const auto ev = event_of<kq_port_module_event_t>(info);
    if (ev.count > KQ_MODULE_EVENT_PORTS)
        HAL_BRX_ERR("ERR PMPE event with %u ports, only %u handled", ev.count, KQ_MODULE_EVENT_PORTS);
    // The count is the sender's, while the event has room for KQ_MODULE_EVENT_PORTS ports, so the
    // loop is held to the smaller number and log_port is never read past its end. A port that is
    // unknown or has no record is skipped and the others are still handled.
    const uint32_t count = ev.count < KQ_MODULE_EVENT_PORTS ? ev.count : KQ_MODULE_EVENT_PORTS;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t hal_port = 0;
        hal_brx_backend *backend = hal_brx_lid2hal(ev.log_port[i], &hal_port);
        if (!backend) {
            HAL_BRX_ERR("ERR unrecognized PMPE lid 0x%0x", ev.log_port[i]);
            continue;
        }
        HAL_BRX_INFO("port [%u] module state has changed to [%s]", hal_port,
                     kq_port_module_state_str(static_cast<int>(ev.module_state)));
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
        if (!port)
            continue;
        // Both branches refresh the connector type before touching the SFP table entry. States
        // other than plugged and unplugged are logged above and change nothing.
        if (ev.module_state == KQ_PORT_MODULE_STATUS_PLUGGED) {
            hal_brx_port_update_connector_type(port);
            hal_brx::dropped(hal_brx_sfptab_entry_set(backend, port), hal_brx::why::logged);
        } else if (ev.module_state == KQ_PORT_MODULE_STATUS_UNPLUGGED) {
            hal_brx_port_update_connector_type(port);
            hal_brx_sfptab_entry_unset(backend, port);
        }
    }
}

void async_route_rx(hal_brx_backend *backend, const uint8_t *buf, uint32_t len)
{
    // This mirrors the start of the message: a 32-bit type, 4 bytes of padding and the 64-bit
    // cookie at offset 8, 16 bytes in all. It is filled with memcpy because the receive buffer is
    // plain bytes with no promised alignment.
    struct {
        uint32_t type;
        uint32_t pad;
        uint64_t cookie;
    } rec{};
    if (len < sizeof rec) {
        HAL_BRX_ERR("ERR async route notification of %u bytes ignored", len);
        return;
    }
    std::memcpy(&rec, buf, sizeof rec);
    // Only acknowledgements carry a cookie the route code waits for; records of another type are
    // dropped silently.
    if (rec.type != kAsyncAck)
        return;
    HAL_BRX_DBG("Got the async notification cookie 0x%lx", static_cast<unsigned long>(rec.cookie));
    hal_brx_l3_async_rt_set_ack_cookie(backend, rec.cookie);
}

void bulk_done_rx(const kq_receive_info_t &info)
{
    const auto ev = event_of<kq_bulk_cntr_done_event_t>(info);
    // The cookie packs three values: the owner in the top 4 bits, the slot index in bits 8 to 23
    // and the row key in the low 8 bits. Cookie 0x10000203 gives owner 1, index 2 and key 3.
    // Completions of owners 0xF and 0xA are not for these rows and end here.
    const uint32_t owner = ev.cookie >> 28;
    if (owner == 0xF || owner == 0xA)
        return;
    const uint32_t key = ev.cookie & 0xFF;
    const uint32_t idx = (ev.cookie >> 8) & 0xFFFF;
    // A cancelled transfer and key 0 touch no row. Failed transfers do enter, because their slot
    // must still be finished and its buffer destroyed, or the row would wait for them forever.
    if (ev.status != kBulkCancelled && key != 0) {
        // The cookie comes from the SDK: a key or index the transactions do
        // not have is refused, never used to index them.
        hal_brx_bulk_transaction *row = key < HAL_BRX_BULK_ROWS ? &bulk_cntr_buffer.rows[key] : nullptr;
        if (!row || idx >= row->slots || !row->buffers || !row->states) {
            HAL_BRX_ERR("ERR bulk counter cookie 0x%x outside the transactions (key %u index %u)", ev.cookie, key,
                        idx);
            return;
        }
        // The completion time is stored before the statistics are populated, since that call is
        // given both the start and the done time of the slot.
        if (row->done_times)
            row->done_times[idx] = hal_brx::bulk_monotonic_now();
        kq_bulk_cntr_buffer_t *buffer = &row->buffers[idx];
        // Only a slot in flight holds a buffer: a completion for a slot
        // already finished (or reclaimed) names nothing of the row's.
        const bool in_flight = row->states[idx] == HAL_BRX_BULK_SLOT_PENDING;
        if (in_flight && buffer->buffer_id == ev.buffer_id) {
            // The counters are read out of the buffer here, so this has to come before the destroy
            // below. Only the port row with status 0 is populated; other completions just release
            // the buffer.
            if (key == HAL_BRX_BULK_ROW_PORT && ev.status == 0)
                hal_brx_bulk_port_stats_populate(buffer, buffer->key.log_ports, buffer->key.port_count,
                                                 row->start_times ? row->start_times[idx] : timespec{},
                                                 row->done_times ? row->done_times[idx] : timespec{});
            const kq_status_t st = hal_brx_bulk_buffer_destroy(buffer);
            if (st != KQ_STATUS_SUCCESS)
                HAL_BRX_ERR("ERR kq_api_bulk_counter_buffer_set(destroy) for bulk counters failed: %s",
                            kq_status_str(st));
        } else {
            HAL_BRX_DBG("port-buffer received buffer_id %ld, trans_idx %d expected buffer_id %ld expected cookie %d",
                        static_cast<long>(ev.buffer_id), static_cast<int>(idx), static_cast<long>(buffer->buffer_id),
                        static_cast<int>(buffer->cookie));
            // The slot finishes below: its own buffer goes with it (the one
            // named is not the row's to destroy).
            if (in_flight) {
                const kq_status_t st = hal_brx_bulk_buffer_destroy(buffer);
                if (st != KQ_STATUS_SUCCESS)
                    HAL_BRX_ERR("ERR kq_api_bulk_counter_buffer_set(destroy) for bulk counters failed: %s",
                                kq_status_str(st));
            }
        }
        row->states[idx] = HAL_BRX_BULK_SLOT_DONE;
        // The row counts as finished only when each of its slots is done: with three slots
        // standing at done, pending, done, busy_mask is left alone until the middle one completes.
        bool all_done = true;
        for (uint16_t i = 0; i < row->slots; ++i)
            all_done = all_done && row->states[i] == HAL_BRX_BULK_SLOT_DONE;
        if (all_done)
            bulk_cntr_buffer.busy_mask &= ~static_cast<uint64_t>(key);
    }
    if (ev.status == 1 || ev.status == 2 || key == 0)
        HAL_BRX_ERR("ERR Getting BULK_TRANS_DONE for cookie: %d key_type: %d status: %d buffer_id: %ld",
                    static_cast<int>(ev.cookie), static_cast<int>(key), static_cast<int>(ev.status),
                    static_cast<long>(ev.buffer_id));
}

void packet_rx(hal_brx_backend *, uint8_t *buf, uint32_t len, const kq_receive_info_t &info)
{
    uint32_t hal_port = 0;
    hal_brx_backend *backend = hal_brx_lid2hal(info.source_log_port, &hal_port);
    if (backend) {
        hal_brx_packet_rx(backend, buf, len, hal_port, &info);
        return;
    }
    // A packet from a LAG may come without a source port; it has no front-panel port to be
    // delivered on and is dropped without an error line.
    if (info.source_log_port == 0 && info.is_lag)
        return;
    HAL_BRX_ERR("ERR unrecognized source_log_port 0x%0x trap %u is_lag %u LAG ID 0x%x", info.source_log_port,
                info.trap_id, info.is_lag, info.lag_id);
}

} // namespace

extern "C" {

// Runs on the main loop or on the receive thread, depending on which one polls the channel, and
// takes one message per call. It returns 0 on failures too, so a bad message does not end the
// polling.
int hal_brx_trap_rx(int fd, uint32_t events, void *arg)
{
    if (events & POLL_EV_ERROR)
        HAL_BRX_DBG("fd %d unexpected poll error", fd);
    if (!(events & POLL_EV_READ) || !arg)
        return 0;
    auto *ctx = static_cast<hal_brx_host_ifc_fd_ctx *>(arg);
    const uint64_t now = kestd_now_us();
    kq_receive_info_t info;
    // The clearing stops short of the event payload. How much of that is valid is told by
    // event_len, which is cleared here and which event_of respects.
    std::memset(&info, 0, offsetof(kq_receive_info_t, event));
    // On entry size is the room in the buffer, after the receive it is the length of the message;
    // the branches below must use the latter.
    uint32_t size = ctx->rxbuf_size;
    const kq_status_t st = kq_lib_host_ifc_recv(&ctx->channel.fd, ctx->rxbuf, &size, &info);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed in kq_api_host_ifc_recv, error: %s", kq_status_str(st));
        return 0;
    }
    // The check comes after the receive on purpose: the message has to be taken off the
    // descriptor, otherwise it would stay readable and wake the loop again and again.
    if (__atomic_load_n(&hal_brx_host_ifc_finished, __ATOMIC_ACQUIRE))
        return 0;
    hal_brx_backend *backend = hal_brx_backend_get();
    switch (info.trap_id) {
    case HAL_BRX_TRAP_PORT_STATE:
        port_state_rx(backend, info);
        break;
    case HAL_BRX_TRAP_MODULE_STATE:
        module_state_rx(info);
        break;
    case HAL_BRX_TRAP_FDB: {
        // The record count comes from the message: a short one would be
        // read on from the bytes an earlier message left in the buffer.
        const auto *notify = reinterpret_cast<const hal_brx_fdb_notify_data *>(ctx->rxbuf);
        const size_t head = offsetof(hal_brx_fdb_notify_data, records);
        // records_num is read only when the fixed head arrived in full. A message holding the head
        // and 2 records but claiming 3 gives a need larger than size and is refused below.
        const uint64_t records = size >= head ? notify->records_num : 0;
        const uint64_t need = head + records * sizeof(hal_brx_fdb_notify_record);
        if (size < head || records > KQ_FDB_NOTIFY_RECORDS_MAX || size < need) {
            HAL_BRX_ERR("ERR trap %u: FDB notification of %llu records needs %llu bytes, received %u",
                        info.trap_id, static_cast<unsigned long long>(records),
                        static_cast<unsigned long long>(size < head ? head : need), size);
            break;
        }
        hal_brx_brmac_event(notify);
        brx_fdb_last_event_us = now;
        break;
    }
    case HAL_BRX_TRAP_ASYNC_ROUTE:
        async_route_rx(backend, ctx->rxbuf, size);
        break;
    case HAL_BRX_TRAP_HEALTH:
        hal_brx_health_event_rx(backend, &info);
        break;
    case HAL_BRX_TRAP_BULK_DONE:
        bulk_done_rx(info);
        break;
    default:
        packet_rx(backend, ctx->rxbuf, size, info);
        break;
    }
    return 0;
}

uint8_t hal_brx_packet_rx(hal_brx_backend *backend, uint8_t *buf, uint32_t len, uint32_t hal_port,
                          const kq_receive_info_t *)
{
    const auto rx = callback<hal_brx_rx_cb_fn>(&hal_brx_backend_module_ops::rx_cb);
    // Without a registered callback the packet is dropped, yet the result is 1, the same as for a
    // delivered one.
    if (!rx)
        return 1;
    hal_brx_packet pkt{};
    pkt.length = len;
    pkt.data = buf;
    pkt.hal_port = hal_port;
    uint16_t tci = 0;
    uint16_t inner = 0;
    uint8_t tag[4];
    // A VLAN tag sits in bytes 12 to 15, behind the two MAC addresses. It is rebuilt in network
    // order in tag, then the 12 address bytes slide up over it and the frame starts 4 bytes later:
    // 64 tagged bytes become 60 untagged ones at buf + 4. The ranges overlap, hence memmove.
    if (hal_packet_hdr_parse(buf, len, 0, &tci, &inner)) {
        const uint16_t words[2] = {htons(0x8100), htons(tci)};
        std::memcpy(tag, words, sizeof tag);
        pkt.vlan_tag = tag;
        std::memmove(buf + 4, buf, 12);
        pkt.data = buf + 4;
        pkt.length = len - 4;
    }
    // The packet record and its tag live on this stack frame and the data in the channel's receive
    // buffer, so they hold only until the callback returns; a receiver that wants to keep the
    // packet has to copy it.
    rx(daemon_ctx(backend), hal_port, &pkt);
    return 1;
}

hal_brx_packet *hal_brx_packet_alloc(hal_brx_backend *, uint32_t length)
{
    auto *pkt = static_cast<hal_brx_packet *>(HAL_BRX_TRY_CALLOC(1, sizeof(hal_brx_packet)));
    // A length of 0 still asks for one byte, because malloc(0) may return null and would then look
    // like a failed allocation. The record comes from calloc, so next and vlan_tag start out null.
    uint8_t *data = pkt ? static_cast<uint8_t *>(HAL_BRX_TRY_MALLOC(length ? length : 1)) : nullptr;
    if (!pkt || !data) {
        HAL_BRX_ERR("ERR alloc failed for len %d", static_cast<int>(length));
        std::free(pkt);
        return nullptr;
    }
    pkt->data = data;
    pkt->length = length;
    return pkt;
}

// Frees one packet and its data, not the packets linked behind it; null is accepted.
void hal_brx_packet_free(hal_brx_backend *, hal_brx_packet *packet)
{
    if (!packet)
        return;
    std::free(packet->data);
    std::free(packet);
}

// Sends the chain in order and stops at the first refusal. If the second of three packets fails,
// tx_done has run once, *count is 1 and the result is 0; the failed packet and those behind it get
// no tx_done call and stay with the caller.
HAL_BRX_NODISCARD uint8_t hal_brx_packet_tx(hal_brx_backend *backend, uint32_t hal_port, hal_brx_packet *chain, uint32_t *count)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        HAL_BRX_ERR("ERR packet send failed for port %u ", hal_port);
        return 0;
    }
    // Without the channel the send path rides on there is nothing to send with.
    if (!hal_brx_host_ifc_channel_created(port->swid, kTxGroup) ||
        hal_brx_trap_group_channels[port->swid][kTxGroup].channel.type != KQ_USER_CHANNEL_TYPE_FD ||
        hal_brx_trap_group_channels[port->swid][kTxGroup].channel.fd.fd < 0) {
        HAL_BRX_ERR("ERR packet send failed for port %u: %s", hal_port, "no open channel");
        if (count)
            *count = 0;
        return 0;
    }
    const kq_fd_t *fd = &hal_brx_trap_group_channels[port->swid][kTxGroup].channel.fd;
    const auto tx_done = callback<hal_brx_tx_done_cb_fn>(&hal_brx_backend_module_ops::tx_done_cb);
    uint32_t sent = 0;
    kq_status_t st = KQ_STATUS_SUCCESS;
    for (hal_brx_packet *pkt = chain; pkt;) {
        // A short frame goes out padded with zeros: the daemon's buffer may
        // end with the frame.
        uint8_t padded[kMinFrame];
        const uint8_t *data = pkt->data;
        uint32_t len = pkt->length;
        if (len < kMinFrame) {
            std::memset(padded, 0, sizeof padded);
            if (len && pkt->data)
                std::memcpy(padded, pkt->data, len);
            data = padded;
            len = kMinFrame;
        }
        st = kq_lib_host_ifc_unicast_ctrl_send(fd, data, len, port->swid, port->lid, 0);
        if (st != KQ_STATUS_SUCCESS)
            break;
        // The link is read before tx_done runs, because the callback may free the packet or reuse
        // it.
        hal_brx_packet *next = pkt->next;
        if (tx_done)
            tx_done(daemon_ctx(backend), pkt, 1);
        ++sent;
        pkt = next;
    }
    if (count)
        *count = sent;
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR packet send failed for port %u: %s", hal_port, kq_status_str(st));
        return 0;
    }
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_packet_alloc);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_packet_free);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_packet_tx);
