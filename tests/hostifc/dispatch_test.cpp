// What the chip sends to the CPU, as the receive handler hands it on: port
// and module events to the ports, FDB and route completions to their
// owners, bulk-counter completions to the transactions, trapped packets to
// the daemon; and the daemon's packets sent out of a port.
#include <hal_swport.h>
#include <kestd_test.h>
#include <kq_api_bulk_counter.h>
#include <kq_api_fdb.h>
#include <kq_sim_objects.h>

#include "backend/brx/host_ifc/hal_brx_backend_slots_host_ifc.h"
#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/l3/hal_brx_l3.h"
#include "backend/brx/port/hal_brx_port_bulk.h"
#include "tests/hostifc/host_ifc_fixture.h"

namespace slot = hal_brx::slot;

namespace hostifc_test {
namespace {

using testsupport::isolated;
using testsupport::logged;
using testsupport::logged_containing;

class Dispatch : public host_ifc {};

// Port state and module events on the main loop, as a table of messages.
TEST_F(Dispatch, port_events_reach_the_ports)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        const hal_brx_port_info_entry *p = port(h, "swp1");
        ASSERT_NE(nullptr, p);
        kestd_port_state_set(p->hal_port, HAL_PORT_STATE_ACTIVE);
        struct want {
            kq_port_state_event_t ev;
            bool idle;
            std::vector<std::pair<uint32_t, uint8_t>> links;
            const char *err;
        };
        const want table[] = {
            {{p->lid, KQ_PORT_OPER_STATUS_UP}, true, {{p->hal_port, 1}}, nullptr},
            {{p->lid, KQ_PORT_OPER_STATUS_DOWN_BY_FAIL}, true, {{p->hal_port, 0}}, nullptr},
            {{0x7777, KQ_PORT_OPER_STATUS_UP}, true, {}, "ERR unrecognized PUDE lid 0x7777 state up"},
            {{0x7777, KQ_PORT_OPER_STATUS_UP}, false, {}, nullptr},
        };
        for (const want &w : table) {
            seen().links.clear();
            kestd_log_clear();
            kestd_settings_set_portconfig_idle(w.idle ? 1 : 0);
            ASSERT_EQ(1, inject(HAL_BRX_TRAP_PORT_STATE, &w.ev, sizeof w.ev));
            drain();
            EXPECT_EQ(w.links, seen().links) << std::hex << w.ev.log_port;
            EXPECT_EQ(w.err != nullptr, logged_containing("ERR ")) << std::hex << w.ev.log_port;
            if (w.err) {
                EXPECT_TRUE(logged(w.err));
            }
        }

        // A module event names at most eight ports: more is an error, and
        // the first eight are handled.
        kestd_log_clear();
        kq_port_module_event_t mod{};
        mod.count = 12;
        for (uint32_t i = 0; i < KQ_MODULE_EVENT_PORTS; ++i)
            mod.log_port[i] = i == 0 ? p->lid : 0x7700 + i;
        mod.module_state = KQ_PORT_MODULE_STATUS_UNPLUGGED;
        ASSERT_EQ(1, inject(HAL_BRX_TRAP_MODULE_STATE, &mod, sizeof mod));
        drain();
        EXPECT_TRUE(logged("ERR PMPE event with 12 ports, only 8 handled"));
        EXPECT_EQ(7u, testsupport::log_count("ERR unrecognized PMPE lid 0x77"));
        EXPECT_TRUE(logged("port [" + std::to_string(p->hal_port) + "] module state has changed to [unplugged]"));
    });
}

// FDB notifications stamp the time of the last one; asynchronous route
// completions of type 1 acknowledge their cookie, others are ignored.
TEST_F(Dispatch, fdb_and_route_completions_reach_their_owners)
{
    isolated([&] {
        ASSERT_NE(nullptr, up());
        kestd_clock_set_manual(5000000);
        ASSERT_EQ(1, inject(HAL_BRX_TRAP_FDB, nullptr, 0, "\0\0\0\0\0\0\0\0", 8));
        drain();
        EXPECT_EQ(5000000u, brx_fdb_last_event_us);
        // A message shorter than its record count says is refused, never
        // read on from what earlier messages left in the buffer.
        kestd_clock_set_manual(6000000);
        const uint8_t short_msg[8] = {0, 0, 0, 0, 2, 0, 0, 0};
        ASSERT_EQ(1, inject(HAL_BRX_TRAP_FDB, nullptr, 0, reinterpret_cast<const char *>(short_msg), 8));
        drain();
        EXPECT_EQ(5000000u, brx_fdb_last_event_us);
        char line[128];
        std::snprintf(line, sizeof line, "ERR trap %u: FDB notification of 2 records needs %zu bytes, received 8",
                      static_cast<unsigned>(HAL_BRX_TRAP_FDB), 8 + 2 * sizeof(kq_fdb_notify_record_t));
        EXPECT_TRUE(logged(line)) << line;
        kestd_clock_set_real();

        hal_brx_l3_module_data *l3 = hal_brx::data_of<HAL_BRX_MODULE_L3>();
        ASSERT_NE(nullptr, l3);
        struct {
            uint32_t type;
            uint32_t pad;
            uint64_t cookie;
        } rec{2, 0, 0x66};
        kq_sim_event_t ev{};
        ev.data = &rec;
        ev.data_len = sizeof rec;
        ASSERT_EQ(0, kq_sim_channel_inject(&hal_brx_async_route_notify_channel.fd, HAL_BRX_TRAP_ASYNC_ROUTE, &ev));
        drain();
        EXPECT_EQ(0u, l3->async.ack_cookie);
        rec.type = 1;
        ASSERT_EQ(0, kq_sim_channel_inject(&hal_brx_async_route_notify_channel.fd, HAL_BRX_TRAP_ASYNC_ROUTE, &ev));
        drain();
        EXPECT_EQ(0x66u, l3->async.ack_cookie);
    });
}

// Bulk-counter completions: the port transaction's own cookie finishes it;
// cookies of other users and cookies outside the transactions change
// nothing.
TEST_F(Dispatch, bulk_completions_finish_their_transaction_only)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        std::vector<int32_t> ports;
        std::vector<hal_sw_port *> blocks;
        for (const char *name : {"swp1", "swp2"}) {
            hal_brx_port_info_entry *p = port(h, name);
            ASSERT_NE(nullptr, p);
            ports.push_back(static_cast<int32_t>(p->hal_port));
            blocks.push_back(kestd_sw_port_add(p->linux_intf));
            const uint64_t octets = 4000 + p->hal_port;
            ASSERT_EQ(0, kq_sim_bulk_counter_set(p->lid, KQ_BULK_CNTR_PORT_GRP_RFC_2863, 0, &octets, 1));
        }
        hal_brx::backend_slot<slot::bulk_port_stats_get>(h)(h, ports.data(), static_cast<uint32_t>(ports.size()));
        hal_brx_bulk_transaction &row = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT];
        const uint64_t id = row.buffers[0].buffer_id;
        ASSERT_EQ(0, kq_sim_bulk_transaction_complete(id));
        const uint32_t buffers = kq_sim_bulk_buffer_count();

        struct msg {
            uint32_t status;
            uint64_t buffer_id;
            uint32_t cookie;
            const char *err;
        };
        const msg others[] = {
            {0, id, 0xA0000101u, nullptr},
            {0, id, 0xF0000001u, nullptr},
            {0, id, 0x101u, "ERR bulk counter cookie 0x101 outside the transactions (key 1 index 1)"},
            {0, id, 0x1Fu, "ERR bulk counter cookie 0x1f outside the transactions (key 31 index 0)"},
            {3, id, 0x10000001u, nullptr},
        };
        for (const msg &m : others) {
            kestd_log_clear();
            const kq_bulk_cntr_done_event_t ev{m.status, 0, m.buffer_id, m.cookie, 0};
            ASSERT_EQ(0, inject_on(bulk_cntr, HAL_BRX_TRAP_BULK_DONE, &ev, sizeof ev));
            drain();
            EXPECT_EQ(buffers, kq_sim_bulk_buffer_count()) << std::hex << m.cookie;
            EXPECT_EQ(uint32_t{HAL_BRX_BULK_SLOT_PENDING}, row.states[0]) << std::hex << m.cookie;
            EXPECT_EQ(m.err != nullptr, logged_containing("ERR ")) << std::hex << m.cookie;
            if (m.err) {
                EXPECT_TRUE(logged(m.err));
            }
        }

        const kq_bulk_cntr_done_event_t done{0, 0, id, HAL_BRX_BULK_PORT_COOKIE, 0};
        ASSERT_EQ(0, inject_on(bulk_cntr, HAL_BRX_TRAP_BULK_DONE, &done, sizeof done));
        drain();
        EXPECT_EQ(buffers - 1, kq_sim_bulk_buffer_count()) << "the finished buffer is released";
        EXPECT_EQ(uint32_t{HAL_BRX_BULK_SLOT_DONE}, row.states[0]);
        EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask);
        for (size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(4000u + static_cast<uint32_t>(ports[i]), blocks[i]->counters[0]) << i;
    });
}

// A completion that failed (status 1 or 2) finishes its transaction and
// releases its buffer without filling the counters, with an error; one
// naming another buffer finishes the transaction without filling the
// counters or touching the buffer it names, and releases the slot's own.
TEST_F(Dispatch, failed_and_foreign_bulk_completions)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        hal_brx_port_info_entry *p = port(h, "swp1");
        ASSERT_NE(nullptr, p);
        int32_t hp = static_cast<int32_t>(p->hal_port);
        hal_sw_port *block = kestd_sw_port_add(p->linux_intf);
        const uint64_t octets = 4321;
        ASSERT_EQ(0, kq_sim_bulk_counter_set(p->lid, KQ_BULK_CNTR_PORT_GRP_RFC_2863, 0, &octets, 1));
        struct row {
            uint32_t status;
            bool own_buffer, filled, released, err;
        };
        const row rows[] = {
            {0, true, true, true, false},
            {1, true, false, true, true},
            {2, true, false, true, true},
            {0, false, false, true, false},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.status);
            SCOPED_TRACE(r.own_buffer);
            block->counters[0] = 0;
            hal_brx::backend_slot<slot::bulk_port_stats_get>(h)(h, &hp, 1);
            hal_brx_bulk_transaction &t = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT];
            const uint64_t id = t.buffers[0].buffer_id;
            ASSERT_EQ(0, kq_sim_bulk_transaction_complete(id));
            const uint32_t buffers = kq_sim_bulk_buffer_count();
            kestd_log_clear();
            const kq_bulk_cntr_done_event_t ev{r.status, 0, r.own_buffer ? id : id + 1000, HAL_BRX_BULK_PORT_COOKIE, 0};
            ASSERT_EQ(0, inject_on(bulk_cntr, HAL_BRX_TRAP_BULK_DONE, &ev, sizeof ev));
            drain();
            EXPECT_EQ(r.filled ? octets : 0u, block->counters[0]);
            EXPECT_EQ(r.released ? buffers - 1 : buffers, kq_sim_bulk_buffer_count());
            EXPECT_EQ(uint32_t{HAL_BRX_BULK_SLOT_DONE}, t.states[0]);
            EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask);
            EXPECT_EQ(r.err, logged_containing("ERR Getting BULK_TRANS_DONE for cookie: "));
        }
    });
}

// A completion for a slot no longer in flight (the chip's second word on a
// read already handled) copies and destroys nothing: its buffer is gone.
TEST_F(Dispatch, a_completion_for_a_finished_slot_is_passed_by)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        hal_brx_port_info_entry *p = port(h, "swp1");
        ASSERT_NE(nullptr, p);
        int32_t hp = static_cast<int32_t>(p->hal_port);
        hal_sw_port *block = kestd_sw_port_add(p->linux_intf);
        const uint64_t octets = 777;
        ASSERT_EQ(0, kq_sim_bulk_counter_set(p->lid, KQ_BULK_CNTR_PORT_GRP_RFC_2863, 0, &octets, 1));
        hal_brx::backend_slot<slot::bulk_port_stats_get>(h)(h, &hp, 1);
        const uint64_t id = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT].buffers[0].buffer_id;
        ASSERT_EQ(0, kq_sim_bulk_transaction_complete(id));
        const kq_bulk_cntr_done_event_t ev{0, 0, id, HAL_BRX_BULK_PORT_COOKIE, 0};
        ASSERT_EQ(0, inject_on(bulk_cntr, HAL_BRX_TRAP_BULK_DONE, &ev, sizeof ev));
        drain();
        ASSERT_EQ(octets, block->counters[0]);
        ASSERT_FALSE(kq_sim_object_exists("bulk_counter_buffer", id));

        block->counters[0] = 0;
        kestd_log_clear();
        kq_sim_calls_clear();
        ASSERT_EQ(0, inject_on(bulk_cntr, HAL_BRX_TRAP_BULK_DONE, &ev, sizeof ev));
        drain();
        EXPECT_EQ(0u, block->counters[0]);
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_bulk_counter_transaction_get")) << "nothing read";
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_bulk_counter_buffer_set")) << "nothing destroyed";
        EXPECT_FALSE(logged_containing("ERR "));
        EXPECT_EQ(uint32_t{HAL_BRX_BULK_SLOT_DONE}, bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT].states[0]);
        EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask);
    });
}

// A finished buffer whose destroy the chip refused is kept, and the next
// poll destroys it again.
TEST_F(Dispatch, a_finished_buffer_the_chip_would_not_destroy_goes_at_the_next_poll)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        hal_brx_port_info_entry *p = port(h, "swp1");
        ASSERT_NE(nullptr, p);
        int32_t hp = static_cast<int32_t>(p->hal_port);
        kestd_sw_port_add(p->linux_intf);
        hal_brx_bulk_transaction &t = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT];
        const uint32_t before = kq_sim_object_count("bulk_counter_buffer");
        uint64_t kept = 0;
        for (int round = 0; round < 2; ++round) {
            hal_brx::backend_slot<slot::bulk_port_stats_get>(h)(h, &hp, 1);
            const uint64_t id = t.buffers[0].buffer_id;
            ASSERT_EQ(0, kq_sim_bulk_transaction_complete(id));
            if (round == 0) {
                kept = id;
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_bulk_counter_buffer_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            }
            const kq_bulk_cntr_done_event_t ev{0, 0, id, HAL_BRX_BULK_PORT_COOKIE, 0};
            ASSERT_EQ(0, inject_on(bulk_cntr, HAL_BRX_TRAP_BULK_DONE, &ev, sizeof ev));
            drain();
            EXPECT_EQ(round == 0, kq_sim_object_exists("bulk_counter_buffer", kept)) << round;
            EXPECT_EQ(uint32_t{HAL_BRX_BULK_SLOT_DONE}, t.states[0]);
        }
        EXPECT_TRUE(logged("ERR kq_api_bulk_counter_buffer_set(destroy) for bulk counters failed: Internal error"));
        EXPECT_EQ(before, kq_sim_object_count("bulk_counter_buffer"));
    });
}

// Trapped packets reach the daemon from the receive thread: a tagged frame
// with its tag apart and the addresses moved up to it, an untagged one
// whole; a packet of no known port is dropped, silently when it came in on
// a LAG without a port.
TEST_F(Dispatch, trapped_packets_reach_the_daemon)
{
    isolated([&] {
        kestd_settings_set_use_tuntap(1);
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        const hal_brx_port_info_entry *p = port(h, "swp3");
        ASSERT_NE(nullptr, p);

        const auto tagged = frame(80, 0x2064);
        const auto untagged = frame(70);
        ASSERT_EQ(1, inject(16, nullptr, 0, tagged.data(), tagged.size(), p->lid));
        ASSERT_EQ(1, inject(16, nullptr, 0, untagged.data(), untagged.size(), p->lid));
        ASSERT_TRUE(wait_packets(2));
        {
            std::lock_guard lk(seen().mu);
            const daemon_seen::packet &t = seen().packets[0];
            EXPECT_EQ(p->hal_port, t.port);
            EXPECT_EQ((std::vector<uint8_t>{0x81, 0x00, 0x20, 0x64}), t.tag);
            ASSERT_EQ(tagged.size() - 4, t.data.size());
            EXPECT_TRUE(std::equal(tagged.begin(), tagged.begin() + 12, t.data.begin())) << "addresses first";
            EXPECT_TRUE(std::equal(tagged.begin() + 16, tagged.end(), t.data.begin() + 12)) << "then the payload";
            const daemon_seen::packet &u = seen().packets[1];
            EXPECT_TRUE(u.tag.empty());
            EXPECT_EQ(untagged, u.data);
        }

        ASSERT_EQ(1, inject(16, nullptr, 0, untagged.data(), untagged.size(), 0, 1));
        ASSERT_EQ(1, inject(16, nullptr, 0, untagged.data(), untagged.size(), 0, 0));
        for (int i = 0; i < 2000 && !logged_containing("ERR unrecognized source_log_port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(logged("ERR unrecognized source_log_port 0x0 trap 16 is_lag 0 LAG ID 0x0"));
        EXPECT_EQ(1u, testsupport::log_count("ERR unrecognized source_log_port"));
        EXPECT_EQ(2u, seen().packet_count.load());
    });
}

// After the module's finish the handler still reads its channels but hands
// nothing on: the records of the event owners are gone.
TEST_F(Dispatch, after_finish_messages_are_read_and_dropped)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        const hal_brx_port_info_entry *p = port(h, "swp1");
        const kq_port_state_event_t ev{p->lid, KQ_PORT_OPER_STATUS_UP};
        hal_brx_backend_fini(h);
        EXPECT_TRUE(testsupport::call_arg_num(testsupport::calls_of("kq_api_dbg_fatal_failure_detection_set").back(),
                                              "cmd") == 11u);
        ASSERT_EQ(1, inject(HAL_BRX_TRAP_PORT_STATE, &ev, sizeof ev));
        drain();
        EXPECT_TRUE(seen().links.empty());
        kestd_settings_set_portconfig_idle(1);
        EXPECT_FALSE(logged_containing("ERR unrecognized PUDE"));
        kq_receive_info_t info{};
        uint8_t buf[64];
        uint32_t size = sizeof buf;
        EXPECT_EQ(KQ_STATUS_RETRY,
                  kq_lib_host_ifc_recv(&hal_brx_trap_group_channels[0][33].channel.fd, buf, &size, &info))
            << "the message was read";
    });
}

class PacketTx : public host_ifc {};

std::vector<uint8_t> sent_bytes(const kq_sim_call_t &c)
{
    const auto *b = static_cast<const uint8_t *>(c.record);
    return std::vector<uint8_t>(b, b + c.record_len);
}

// The daemon's packets go out of the port's logical port on the partition's
// group-3 channel; a short frame is padded to 60 bytes with zeros.
TEST_F(PacketTx, frames_go_out_padded_and_handed_back)
{
    isolated([&] {
        kestd_settings_set_use_tuntap(1);
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        const hal_brx_port_info_entry *p = port(h, "swp2");
        auto alloc = hal_brx::backend_slot<slot::packet_alloc>(h);
        auto send = hal_brx::backend_slot<slot::packet_tx>(h);
        hal_brx_packet *pkt = alloc(h, 42);
        ASSERT_NE(nullptr, pkt);
        EXPECT_EQ(42u, pkt->length);
        EXPECT_EQ(nullptr, pkt->next);
        std::memset(pkt->data, 0xAB, 42);
        uint32_t count = 99;
        EXPECT_EQ(1, send(h, p->hal_port, pkt, &count));
        EXPECT_EQ(1u, count);
        ASSERT_EQ(1u, seen().tx_done.size());
        EXPECT_EQ(pkt, seen().tx_done[0]);
        const auto sends = testsupport::calls_of("kq_lib_host_ifc_unicast_ctrl_send");
        ASSERT_EQ(1u, sends.size());
        EXPECT_EQ(p->lid, testsupport::call_arg_num(sends[0], "port"));
        std::vector<uint8_t> want(60, 0);
        std::fill(want.begin(), want.begin() + 42, 0xAB);
        EXPECT_EQ(want, sent_bytes(sends[0]));
        hal_brx::backend_slot<slot::packet_free>(h)(h, pkt);
        hal_brx::backend_slot<slot::packet_free>(h)(h, nullptr);
    });
}

// A chain stops at the first refused packet: those before it are handed
// back and counted, the rest stay the daemon's.
TEST_F(PacketTx, a_refused_packet_stops_the_chain)
{
    isolated([&] {
        kestd_settings_set_use_tuntap(1);
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        const hal_brx_port_info_entry *p = port(h, "swp1");
        std::vector<uint8_t> bytes[3] = {frame(64), frame(64), frame(64)};
        hal_brx_packet chain[3]{};
        for (int i = 0; i < 3; ++i) {
            chain[i].data = bytes[i].data();
            chain[i].length = 64;
            chain[i].next = i < 2 ? &chain[i + 1] : nullptr;
        }
        ASSERT_EQ(0, kq_sim_fault_set("kq_lib_host_ifc_unicast_ctrl_send", 5, KQ_SIM_FAULT_NTH, 2));
        uint32_t count = 99;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::packet_tx>(h)(h, p->hal_port, chain, &count));
        EXPECT_EQ(1u, count);
        EXPECT_EQ((std::vector<hal_brx_packet *>{&chain[0]}), seen().tx_done);
        EXPECT_TRUE(logged_containing("ERR packet send failed for port " + std::to_string(p->hal_port) + ": "));
        EXPECT_EQ(2u, kq_sim_call_count_of("kq_lib_host_ifc_unicast_ctrl_send"));
    });
}

// Nothing is sent without a port, or without an open send channel (the
// packet traps then go to the kernel devices and no channel is opened).
TEST_F(PacketTx, no_port_or_no_channel_sends_nothing)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(nullptr, h);
        auto f = frame(64);
        hal_brx_packet pkt{};
        pkt.data = f.data();
        pkt.length = 64;
        uint32_t count = 99;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::packet_tx>(h)(h, 999, &pkt, &count));
        EXPECT_TRUE(logged_containing("ERR packet send failed for port 999 "));
        EXPECT_EQ(99u, count);
        const hal_brx_port_info_entry *p = port(h, "swp1");
        EXPECT_EQ(0, hal_brx::backend_slot<slot::packet_tx>(h)(h, p->hal_port, &pkt, &count));
        EXPECT_TRUE(logged("ERR packet send failed for port " + std::to_string(p->hal_port) + ": no open channel"));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_lib_host_ifc_unicast_ctrl_send"));
        EXPECT_TRUE(seen().tx_done.empty());
    });
}

} // namespace
} // namespace hostifc_test
