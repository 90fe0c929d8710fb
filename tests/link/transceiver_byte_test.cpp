// The link settings query of a switch that came up with transceivers: the
// transceiver byte of the port's transceiver-table entry reaches byte 13 of
// the daemon's record only while the module is present.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hal_link_settings.h>
#include <kq_sim_module.h>

#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_sfp.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace {

using testsupport::isolated;

class TransceiverByte : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports();
    }
};

TEST_F(TransceiverByte, ComesFromThePresentModulesEntry)
{
    isolated([&] {
        // a QSFP28 in the first cage, the second one empty
        std::vector<uint8_t> qsfp28(640, 0);
        qsfp28[0] = 0x11;
        qsfp28[1] = 0x07;
        ASSERT_EQ(0, kq_sim_module_eeprom_load(1, 0, 0, qsfp28.data(), qsfp28.size()));
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        hal_brx_port_info_entry *swp1 = hal_brx_port_get_by_linux_intf(h, "swp1");
        hal_brx_port_info_entry *swp2 = hal_brx_port_get_by_linux_intf(h, "swp2");
        ASSERT_NE(nullptr, swp1);
        ASSERT_NE(nullptr, swp2);
        hal_brx_sfptab_entry *e = hal_brx_sfptab_entry_find(h, swp1);
        ASSERT_NE(nullptr, e);
        e->transceiver = 0x21;

        auto query = hal_brx::backend_slot<slot::port_settings_get>(h);
        ASSERT_NE(nullptr, query);
        hal_link_settings s{};
        query(h, swp1->hal_port, &s);
        EXPECT_EQ(0x21, s.transceiver);
        query(h, swp2->hal_port, &s);
        EXPECT_EQ(0, s.transceiver) << "an empty cage";
        hal_brx_sfptab_entry_unset(h, swp1);
        query(h, swp1->hal_port, &s);
        EXPECT_EQ(0, s.transceiver) << "the module was pulled";
    });
}

} // namespace
