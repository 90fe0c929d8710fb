// Slot 9 on a switch brought up as the daemon brings it up: every port in
// service polled, the read finished by the chip and copied as the trap
// dispatcher copies it.
#include <vector>

#include <string>

#include <hal_core.h>
#include <hal_swport.h>
#include <kestd_poll.h>
#include <kq_api_bulk_counter.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/host_ifc/hal_brx_host_ifc.h"
#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_bulk.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace counters_test {
namespace {

class BulkSwitch : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports(true);
    }
};

TEST_F(BulkSwitch, a_poll_of_every_port_in_service_fills_their_blocks)
{
    testsupport::isolated([] {
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        std::vector<int32_t> ports;
        std::vector<hal_sw_port *> blocks;
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
            hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(h, hp) : nullptr;
            if (!port)
                continue;
            ports.push_back(static_cast<int32_t>(hp));
            blocks.push_back(kestd_sw_port_add(port->linux_intf));
            const uint64_t octets = 1000 + hp;
            ASSERT_EQ(0, kq_sim_bulk_counter_set(port->lid, KQ_BULK_CNTR_PORT_GRP_RFC_2863, 0, &octets, 1));
        }
        ASSERT_EQ(4u, ports.size());
        kestd_clock_set_manual(7000000);
        auto poll = hal_brx::backend_slot<slot::bulk_port_stats_get>(h);
        ASSERT_NE(nullptr, poll);
        poll(h, ports.data(), static_cast<uint32_t>(ports.size()));
        ASSERT_EQ(1u, bulk_cntr_buffer.busy_mask);
        hal_brx_bulk_transaction &row = bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT];
        kq_bulk_cntr_buffer_t *buffer = &row.buffers[0];
        EXPECT_EQ(ports.size(), buffer->key.port_count);
        ASSERT_EQ(0, kq_sim_bulk_transaction_complete(buffer->buffer_id));
        hal_brx_bulk_port_stats_populate(buffer, buffer->key.log_ports, buffer->key.port_count, row.start_times[0],
                                         hal_brx::bulk_monotonic_now());
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(7, blocks[i]->ts_sec) << i;
            EXPECT_EQ(1000u + static_cast<uint32_t>(ports[i]), blocks[i]->counters[0]) << i;
        }
        EXPECT_FALSE(testsupport::logged_containing("ERR "));
        kestd_clock_set_real();

        // ports taken out of service keep none of their counter memory
        // (the isolated run's leak check)
        hal_brx::backend_slot<slot::fc_wd_stats_init>(h)(h, static_cast<uint32_t>(ports[0]));
        ASSERT_NE(nullptr, hal_brx_port_get(h, static_cast<uint32_t>(ports[0]))->fc_wd);
        for (int32_t hp : ports)
            kestd_port_state_set(static_cast<uint32_t>(hp), HAL_PORT_STATE_RELEASING);
        EXPECT_EQ(1, hal_brx_backend_deinit(h));
    });
}

// The daemon's poll over every port in service and the chip's side of it:
// the read finished, its completion delivered on the bulk-counter channel
// and handled on the main loop, as the trap dispatcher handles it.
struct Poller {
    hal_brx_backend *h;
    std::vector<int32_t> ports;

    explicit Poller(hal_brx_backend *handle) : h(handle)
    {
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
            hal_brx_port_info_entry *port = hal_port_mapped(hp) ? hal_brx_port_get(h, hp) : nullptr;
            if (!port)
                continue;
            ports.push_back(static_cast<int32_t>(hp));
            kestd_sw_port_add(port->linux_intf);
        }
    }
    void poll() const
    {
        hal_brx::backend_slot<slot::bulk_port_stats_get>(h)(h, ports.data(), static_cast<uint32_t>(ports.size()));
    }
    static uint64_t buffer_id() { return bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT].buffers[0].buffer_id; }
    // The chip finishes the read of the slot's buffer and says so, naming
    // the buffer `named` (0: the slot's own).
    static void done(uint64_t named = 0)
    {
        const uint64_t id = buffer_id();
        ASSERT_EQ(0, kq_sim_bulk_transaction_complete(id));
        const kq_bulk_cntr_done_event_t ev{0, 0, named ? named : id, HAL_BRX_BULK_PORT_COOKIE, 0};
        kq_sim_event_t sim{};
        sim.event = &ev;
        sim.event_len = sizeof ev;
        ASSERT_EQ(0, kq_sim_channel_inject(&bulk_cntr.fd, HAL_BRX_TRAP_BULK_DONE, &sim));
        while (poll_step(poll_main()) > 0) {
        }
    }
    // A completion that never comes: the next poll finds the slot stale.
    static void lost() { kestd_clock_advance_us(16ull * 1000 * 1000); }
};

// A poll whose completion is lost, names another buffer, or whose reclaim
// the chip refuses a new buffer: once the poll sent again is read, the chip
// holds what a poll never disturbed leaves (no buffer), and the row is free
// for the ACL engine's reads.
TEST_F(BulkSwitch, polls_whose_completion_goes_astray_leave_the_chip_as_a_clean_poll_does)
{
    testsupport::isolated([] {
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        kestd_clock_set_manual(7000000);
        const Poller p(h);
        ASSERT_FALSE(p.ports.empty());
        p.poll();
        Poller::done();
        const std::vector<std::string> fault_free = kq_sim_picture();
        ASSERT_EQ(0u, kq_sim_object_count("bulk_counter_buffer"));

        struct Case {
            const char *what;
            void (*astray)(const Poller &);
        };
        const Case cases[] = {
            {"a completion lost, its slot reclaimed", [](const Poller &q) {
                 q.poll();
                 Poller::lost();
                 q.poll();
                 EXPECT_TRUE(testsupport::logged_containing("ERR Cancel the oldest transaction with idx 0"));
             }},
            {"a completion naming another buffer", [](const Poller &q) {
                 q.poll();
                 Poller::done(Poller::buffer_id() + 1000);
                 EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask);
             }},
            {"the reclaim's new buffer refused", [](const Poller &q) {
                 q.poll();
                 Poller::lost();
                 // the reclaimed buffer's destroy, then the new buffer's create
                 ASSERT_EQ(0, kq_sim_fault_set("kq_api_bulk_counter_buffer_set", KQ_STATUS_NO_RESOURCES,
                                               KQ_SIM_FAULT_NTH, 2));
                 q.poll();
                 EXPECT_EQ(0u, kq_sim_faults_unfired());
                 kq_sim_fault_clear(nullptr);
                 EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask) << "nothing in flight holds the ACL reads off";
             }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            kestd_log_clear();
            c.astray(p);
            kestd_log_clear();
            p.poll();  // the daemon's next poll
            EXPECT_FALSE(testsupport::logged_containing("ERR Cancel")) << "a fresh slot";
            Poller::done();
            EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask);
            EXPECT_EQ(fault_free, kq_sim_picture());
        }
    });
}

// An end (slot 2, then slot 4) with a read in flight cancels it and destroys
// its buffer; one whose destroy the chip refuses at slot 2 goes at slot 4.
TEST_F(BulkSwitch, an_end_leaves_no_buffer_of_a_read_in_flight)
{
    testsupport::isolated([] {
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        kestd_clock_set_manual(7000000);
        const Poller p(h);
        ASSERT_FALSE(p.ports.empty());
        // the fault-free end: the poll read before the end
        p.poll();
        Poller::done();
        ASSERT_EQ(1, hal_brx_backend_deinit(h));
        const std::vector<std::string> fault_free = kq_sim_picture();

        ASSERT_EQ(1, hal_brx_backend_init(h, 0));
        p.poll();
        const uint64_t in_flight = Poller::buffer_id();
        ASSERT_EQ(1u, bulk_cntr_buffer.busy_mask);
        EXPECT_EQ(1, hal_brx_backend_deinit(h));
        EXPECT_FALSE(kq_sim_object_exists("bulk_counter_buffer", in_flight));
        EXPECT_EQ(0u, bulk_cntr_buffer.busy_mask);
        EXPECT_EQ(fault_free, kq_sim_picture());

        ASSERT_EQ(1, hal_brx_backend_init(h, 0));
        p.poll();
        const uint64_t refused = Poller::buffer_id();
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bulk_counter_buffer_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        kestd_log_clear();
        hal_brx_backend_deinit(h);
        EXPECT_TRUE(testsupport::logged_containing(
            "ERR kq_api_bulk_counter_buffer_set(destroy) for port bulk counters failed: "));
        EXPECT_TRUE(kq_sim_object_exists("bulk_counter_buffer", refused)) << "kept for the next pass";
        hal_brx_backend_fini(h);
        EXPECT_EQ(0u, kq_sim_object_count("bulk_counter_buffer"));
    });
}

} // namespace
} // namespace counters_test
