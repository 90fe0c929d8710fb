// Four ports in service (hal ports 0 to 3, "swp1" to "swp4") with the
// daemon's switch-port records, on the test clock; the bulk-counter row of
// the port module is set up as the module's creation does.
#pragma once

#include <cstdio>
#include <string>

#include <hal_swport.h>
#include <kestd_test.h>
#include <kq_api_bulk_counter.h>

#include "backend/brx/port/hal_brx_port_bulk.h"
#include "backend/brx/port/hal_brx_port_ids.h"
#include "tests/port/port_fixture.h"

namespace counters_test {

using testsupport::call_arg_num;
using testsupport::call_args_of;
using testsupport::calls_of;
using testsupport::log_count;
using testsupport::logged;
using testsupport::logged_containing;

// Gives each counter test four named ports it can reach by hal number. SetUp fills in a port's lid
// and interface name before handing it to the engine and the daemon, and lid() and sw() go through
// port() to read the same entry back. The manual clock is process-wide, so TearDown puts the real
// one back.
class CountersWorld : public port_test::PortWorld {
protected:
    static constexpr uint32_t kPorts = 4;
    static constexpr uint64_t kStartUs = 1000ull * 1000 * 1000;

    void SetUp() override
    {
        PortWorld::SetUp();
        kestd_clock_set_manual(kStartUs);
        for (uint32_t i = 0; i < kPorts; ++i) {
            hal_brx_port_info_entry *p = dev_port(i);
            p->lid = hal_brx_phy2lid(dev_, p->local_port);
            // Names count from 1 and hal ports from 0: hal port 0 is "swp1". The name must be
            // written before kestd_sw_port_add() below, which files the record under it, and sw()
            // finds it by the same name.
            std::snprintf(p->linux_intf, sizeof(p->linux_intf), "swp%u", i + 1);
            engine_add(p, i);
            ASSERT_NE(nullptr, kestd_sw_port_add(p->linux_intf));
        }
        // Drops the calls and log lines of the set-up itself, so a test's counts start at zero.
        kq_sim_calls_clear();
        kestd_log_clear();
    }

    void TearDown() override
    {
        kestd_clock_set_real();
        PortWorld::TearDown();
    }

    hal_brx_port_info_entry *port(uint32_t hal_port) { return hal_brx_port_get(nullptr, hal_port); }
    uint32_t lid(uint32_t hal_port) { return port(hal_port)->lid; }
    hal_sw_port *sw(uint32_t hal_port) { return tap_to_sw_port(port(hal_port)->linux_intf); }
    static hal_brx_bulk_transaction &row() { return bulk_cntr_buffer.rows[HAL_BRX_BULK_ROW_PORT]; }
    static size_t count(const char *func) { return kq_sim_call_count_of(func); }
    // The last argument stays 0, so a fault that needs a call's place (KQ_SIM_FAULT_NTH) is set
    // directly, not through here.
    static void fail(const char *target, kq_status_t status, kq_sim_fault_mode_t mode = KQ_SIM_FAULT_ONCE)
    {
        ASSERT_EQ(0, kq_sim_fault_set(target, status, mode, 0));
    }
    static std::string hex(uint32_t v)
    {
        char buf[16];
        std::snprintf(buf, sizeof(buf), "%x", v);
        return buf;
    }
};

} // namespace counters_test
