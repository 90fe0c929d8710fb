// Slot 9 on a switch brought up as the daemon brings it up: every port in
// service polled, the read finished by the chip and copied as the trap
// dispatcher copies it.
#include <vector>

#include <hal_core.h>
#include <hal_swport.h>
#include <kq_api_bulk_counter.h>
#include <rtnl_kq_netdev.h>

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
    void TearDown() override
    {
        kq_netdev_recorder_stop();
        kq_netdev_recorder_clear();
        sim_switch::TearDown();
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

} // namespace
} // namespace counters_test
