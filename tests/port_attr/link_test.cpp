// Link events to the daemon's callback and carrier changes to kernel and bond.
#include "port_attr_fixture.h"

#include <array>
#include <cstring>

#include <hal_carrier.h>
#include <kq_sim_port.h>

#include "backend/brx/port/hal_brx_port_link.h"

namespace port_attr_test {
namespace {

// One event as the callback received it. The callback is a plain function without access to the
// fixture, so it stores events in the global list below, which SetUp empties for each test.
struct link_call {
    hal_brx_backend *handle;
    uint32_t hal_port;
    uint8_t up;
};
std::vector<link_call> g_link_calls;

void record_link(hal_brx_backend *handle, uint32_t hal_port, uint8_t up)
{
    g_link_calls.push_back({handle, hal_port, up});
}

class Link : public PortAttrWorld {
protected:
    void SetUp() override
    {
        PortAttrWorld::SetUp();
        g_link_calls.clear();
        // The handle refers to itself; the callback must be given this same address.
        self_.self = &self_;
        for (uint32_t i = 0; i < kPorts; ++i)
            kestd_port_state_set(i, HAL_PORT_STATE_ACTIVE);
    }
    // The daemon's interface record of a hal port: the port at byte 24.
    std::array<uint8_t, 64> daemon_ifp(uint32_t hal_port)
    {
        // The array is returned by value, so a test keeps it in a variable for as long as it
        // compares the kernel note's pointer with it.
        std::array<uint8_t, 64> rec{};
        std::memcpy(rec.data() + 24, &hal_port, sizeof(hal_port));
        return rec;
    }
    std::vector<uint8_t> kernel_carriers()
    {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < kestd_carrier_note_count(); ++i) {
            kestd_carrier_note n{};
            kestd_carrier_note_get(i, &n);
            out.push_back(n.carrier);
        }
        return out;
    }
    hal_brx_backend self_{};
};

TEST_F(Link, EventsReachTheCallbackOnlyForActivePortsOnceRegistered)
{
    // An event before registration is dropped, not kept for later: the list ends with two entries,
    // not three.
    hal_brx_port_linkscan_change(&self_, 1, 1);
    EXPECT_TRUE(g_link_calls.empty());
    hal_brx_port_link_change_cb_register(&self_, record_link);
    hal_brx_port_linkscan_change(&self_, 1, 1);
    hal_brx_port_linkscan_change(&self_, 2, 0);
    // Port 3 is idle and 300 is beyond the mapped ports. Both events vanish without an error, as
    // they are not failures.
    kestd_port_state_set(3, HAL_PORT_STATE_IDLE);
    hal_brx_port_linkscan_change(&self_, 3, 1);
    hal_brx_port_linkscan_change(&self_, 300, 1);
    ASSERT_EQ(2u, g_link_calls.size());
    EXPECT_EQ(&self_, g_link_calls[0].handle);
    EXPECT_EQ(1u, g_link_calls[0].hal_port);
    EXPECT_EQ(1, g_link_calls[0].up);
    EXPECT_EQ(2u, g_link_calls[1].hal_port);
    EXPECT_EQ(0, g_link_calls[1].up);
    EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_ERR, ""));
}

TEST_F(Link, CarrierAsATable)
{
    struct Case {
        const char *name;
        uint8_t issu, shutdown;
        int32_t bond_id;
        uint8_t port_issu, carrier;
        std::vector<uint8_t> kernel;
        uint8_t stored; // the record's carrier afterwards (it starts 7)
        bool bond;
    };
    // Outside an upgrade a change reaches the kernel, the record and the bond. During an upgrade a
    // down is stored as 0 but kept from kernel and bond, while an up passes in full. At shutdown
    // only the kernel hears of it, so the record stays 7. A port without a bond (-1) or carried
    // over a warm restart updates kernel and record but skips the bond.
    const Case cases[] = {
        {"up, bond member", 0, 0, 3, 0, 1, {1}, 1, true},
        {"down, bond member", 0, 0, 3, 0, 0, {0}, 0, true},
        {"down during upgrade", 1, 0, 3, 0, 0, {}, 0, false},
        {"up during upgrade", 1, 0, 3, 0, 1, {1}, 1, true},
        {"shutting down", 0, 1, 3, 0, 1, {1}, 7, false},
        {"no bond", 0, 0, -1, 0, 1, {1}, 1, false},
        {"warm-restart survivor", 0, 0, 3, 1, 1, {1}, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the flags are set, so that notes and log lines of the previous case cannot
        // satisfy this one.
        kestd_test_reset();
        hal_brx_logging |= HAL_BRX_LOG_BOND;
        kestd_issu_in_progress_set(c.issu);
        kestd_shutdown_in_progress_set(c.shutdown);
        hal_brx_port_info_entry *p = port(2);
        p->bond_id = c.bond_id;
        p->issu = c.port_issu;
        // Neither 0 nor 1, so an untouched record can be told from a stored carrier.
        p->carrier = 7;
        auto rec = daemon_ifp(2);
        EXPECT_EQ(0, ops_.carrier_change(nullptr, rec.data(), c.carrier));
        EXPECT_EQ(c.kernel, kernel_carriers());
        if (!c.kernel.empty()) {
            kestd_carrier_note n{};
            kestd_carrier_note_get(0, &n);
            // The kernel must be handed the very record that the daemon passed in, not a copy.
            EXPECT_EQ(rec.data(), n.ifp);
            EXPECT_EQ(1, n.notify);
        }
        EXPECT_EQ(c.stored, p->carrier);
        // The bond has no members here, so this log line is the sign that the change got as far as
        // the bond code.
        EXPECT_EQ(c.bond, logged("bond 3 has no members"));
        EXPECT_EQ(c.port_issu != 0, logged("ISSU: hal_brx_port_carrier_event_handler: skipped swp3"));
    }
}

TEST_F(Link, StateQueries)
{
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, lid(1), KQ_PORT_ADMIN_STATUS_UP));
    // Only bit 0 is checked for an up port; after the refused read below the whole value must be
    // 0.
    EXPECT_EQ(1u, hal_brx_port_state_get(nullptr, 1) & 1);
    EXPECT_EQ(1u, hal_brx_port_admin_state_get(nullptr, 1) & 1);
    fail("kq_api_port_state_get", KQ_STATUS_ERROR);
    EXPECT_EQ(0u, hal_brx_port_state_get(nullptr, 1));
    EXPECT_TRUE(logged(std::string("ERR port state failed for port 1: ") + kq_status_str(KQ_STATUS_ERROR)));

}

// A transceiver event reads the connector type again; a chip that cannot
// tell leaves 1 (no connector).
TEST_F(Link, ConnectorTypeOnTransceiverEvents)
{
    struct Case {
        const char *name;
        bool fails;
        uint8_t stored;
    };
    const Case cases[] = {{"read", false, 5}, {"refused", true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kestd_log_clear();
        // The chip holds 5 in both cases, so a stored 1 can only come from the refusal.
        kq_sim_port_connector_type_set(lid(1), 5);
        if (c.fails)
            fail("kq_api_port_connector_type_get", KQ_STATUS_ERROR);
        // Differs from both expected results, so the function has to write the field in either
        // case.
        port(1)->connector_type = 0;
        hal_brx_port_update_connector_type(port(1));
        EXPECT_EQ(c.stored, port(1)->connector_type);
        EXPECT_EQ(c.fails, logged(std::string("ERR swp2 kq_api_port_connector_type_get failed: ") +
                                  kq_status_str(KQ_STATUS_ERROR)));
    }
}

// Backend slots 30 and 31 until transceivers are known: the daemon's record
// and buffer stay as they were; a missing name or record is no crash.
TEST_F(Link, TransceiverSlotsLeaveTheDaemonsRecords)
{
    std::array<uint32_t, 8> info;
    // A fill pattern makes even a partial write show up in the comparison.
    info.fill(0xa5a5a5a5u);
    const auto before = info;
    hal_brx_port_module_info_get(nullptr, 1, "swp2", info.data());
    EXPECT_EQ(before, info);
    std::array<uint8_t, 16> request{}, data{};
    data.fill(0x5a);
    const auto data_before = data;
    hal_brx_port_module_eeprom_get(nullptr, 1, "swp2", request.data(), data.data());
    EXPECT_EQ(data_before, data);
    hal_brx_port_module_info_get(nullptr, 1, nullptr, info.data());
    hal_brx_port_module_info_get(nullptr, 1, "swp2", nullptr);
    hal_brx_port_module_eeprom_get(nullptr, 1, nullptr, request.data(), data.data());
    EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_ERR, ""));
}

TEST_F(Link, MissingPortOnCarrier)
{
    // Only hal ports 0 to 3 exist. The carrier operation still returns 0 for port 33, unlike the
    // CoS setters, which return 1 for a missing port; the log line is the only sign.
    auto rec = daemon_ifp(33);
    EXPECT_EQ(0, ops_.carrier_change(nullptr, rec.data(), 1));
    EXPECT_TRUE(logged("ERR Unable to get the port_info for hal_port 33"));
}

} // namespace
} // namespace port_attr_test
