// The link flap of slots 29 and 23 on a switch brought up as the daemon
// brings it up, its first port administratively up: a flap step the chip
// refuses fails the request, and the request sent again leaves the chip as
// a request never refused leaves it, the port up.
#include <functional>
#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_link_settings.h>
#include <hal_swport.h>
#include <kq_api_port.h>
#include <kq_sim_objects.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/port/hal_brx_backend_slots_port.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_fec.h"
#include "backend/brx/port/hal_brx_port_speed_conv.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace link_test {
namespace {

// Only the board's ports are laid out here. Each test calls bring_up itself, so the layout has to
// be in place before that.
class FlapSwitch : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports(true);
    }
};

// Asks the chip, not the port record. A refused read also answers false, so faults have to be
// cleared before this is used to show that a port is up.
bool admin_up(const hal_brx_port_info_entry *port)
{
    kq_port_oper_state_t oper{};
    kq_port_admin_state_t admin{};
    kq_port_module_state_t module{};
    return kq_api_port_state_get(brx_handle, port->lid, &oper, &admin, &module) == KQ_STATUS_SUCCESS &&
           admin == KQ_PORT_ADMIN_STATUS_UP;
}

TEST_F(FlapSwitch, a_refused_flap_step_fails_the_request_and_the_request_sent_again_brings_the_port_back)
{
    testsupport::isolated([] {
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        // Takes the first HAL port that is both mapped and has a record, so the test does not
        // depend on the board's numbering. If there is none, hp ends at hal_num_ports_max and the
        // ASSERT below stops the test.
        uint32_t hp = 0;
        while (hp < hal_num_ports_max && !(hal_port_mapped(hp) && hal_brx_port_get(h, hp)))
            ++hp;
        ASSERT_LT(hp, hal_num_ports_max);
        hal_brx_port_info_entry *port = hal_brx_port_get(h, hp);
        hal_swp_port rec{};
        rec.mac[0] = 0x02;
        rec.mac[5] = 0x01;
        rec.mtu = 1500;
        rec.admin_up = 1;
        rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD;
        // The port goes up through the daemon's own slot rather than a bare SDK call, so the
        // daemon's wish and the chip agree before the first flap.
        hal_brx::backend_slot<slot::sw_port_set>(h)(h, hp, &rec);
        ASSERT_TRUE(admin_up(port));

        auto settings = hal_brx::backend_slot<slot::port_settings_set>(h);
        auto fec = hal_brx::backend_slot<slot::port_fec_set>(h);
        // Asks for the speed the port already has, read anew on each call, so the request fits
        // whatever port was found.
        auto forced = [&] {
            hal_link_settings req{};
            req.speed = hal_brx_port_speed_get(port);
            req.duplex = 1;
            req.autoneg = 0;
            return settings(h, hp, 0, &req);
        };
        // Speed -1 names no speed, so the stored one stays and a later forced request can ask for
        // it again.
        auto negotiated = [&] {
            hal_link_settings req{};
            req.speed = -1;
            req.duplex = 1;
            req.autoneg = 1;
            return settings(h, hp, 0, &req);
        };
        // undo moves the port to a different setting, so that the next send has something to
        // program and flaps the port again.
        struct Request {
            const char *what;
            std::function<int32_t()> send, undo;
        };
        const Request requests[] = {
            {"slot 29, forced speed", forced, negotiated},
            {"slot 23, RS FEC", [&] { return fec(h, hp, HAL_BRX_FEC_RS); },
             [&] { return fec(h, hp, HAL_BRX_FEC_AUTO); }},
        };
        struct Fault {
            const char *call;
            uint32_t nth;
            const char *err;
        };
        // Within one flap the state is read once and set twice, first down and then up. The count
        // of the state_set call therefore picks the step that is refused.
        const Fault faults[] = {
            {"kq_api_port_state_get", 1, "port state get failed during link flap"},
            {"kq_api_port_state_set", 1, "port admin down failed during link flap"},
            {"kq_api_port_state_set", 2, "port admin up failed during link flap"},
        };
        for (const Request &r : requests) {
            SCOPED_TRACE(r.what);
            ASSERT_EQ(0, r.send());
            // The reference picture comes from a send that met no fault. The undo after it puts
            // the port back, so each fault below starts from the same point.
            const std::vector<std::string> fault_free = kq_sim_picture();
            ASSERT_EQ(0, r.undo());
            for (const Fault &f : faults) {
                SCOPED_TRACE(std::string(f.call) + " #" + std::to_string(f.nth));
                kestd_log_clear();
                // Armed directly before the send, so that the first and second state_set counted
                // are the flap's own.
                ASSERT_EQ(0, kq_sim_fault_set(f.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, f.nth));
                EXPECT_NE(0, r.send()) << "a refused flap step fails the request";
                // Shows that the armed fault was really met, and that the request did not fail for
                // some other reason before reaching that step.
                EXPECT_EQ(0u, kq_sim_faults_unfired());
                EXPECT_TRUE(testsupport::logged_containing(f.err));
                kq_sim_fault_clear(nullptr);
                // After a refused up the chip has the port down, so reading the chip's state alone
                // would leave it there. The request sent again has to bring it up all the same.
                EXPECT_EQ(0, r.send()) << "sent again";
                EXPECT_TRUE(admin_up(port));
                EXPECT_EQ(fault_free, kq_sim_picture());
                ASSERT_EQ(0, r.undo());
                // The undo flaps as well, and the next fault needs a port that is up to start
                // from.
                EXPECT_TRUE(admin_up(port));
            }
        }
    });
}

// The daemon's own state for the port settles what a flap owes it: a port
// the daemon shut after its flap's up was refused stays shut when the
// request is sent again.
TEST_F(FlapSwitch, a_port_the_daemon_shuts_after_a_refused_up_stays_shut)
{
    testsupport::isolated([] {
        hal_brx_backend *h = testsupport::bring_up();
        ASSERT_NE(nullptr, h);
        uint32_t hp = 0;
        while (hp < hal_num_ports_max && !(hal_port_mapped(hp) && hal_brx_port_get(h, hp)))
            ++hp;
        ASSERT_LT(hp, hal_num_ports_max);
        hal_brx_port_info_entry *port = hal_brx_port_get(h, hp);
        auto port_set = hal_brx::backend_slot<slot::sw_port_set>(h);
        // Stands for the daemon's port update. Only admin_up varies, so two pictures cannot differ
        // through the MAC, the MTU or the flags.
        auto daemon_state = [&](bool up) {
            hal_swp_port rec{};
            rec.mac[0] = 0x02;
            rec.mac[5] = 0x01;
            rec.mtu = 1500;
            rec.admin_up = up ? 1 : 0;
            rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD;
            port_set(h, hp, &rec);
        };
        auto settings = hal_brx::backend_slot<slot::port_settings_set>(h);
        // With autoneg 0 this forces the port's present speed; with 1 it names no speed and
        // negotiates. Alternating the two keeps a request from asking for what is already set.
        auto request = [&](uint8_t autoneg) {
            hal_link_settings req{};
            req.speed = autoneg ? -1 : hal_brx_port_speed_get(port);
            req.duplex = 1;
            req.autoneg = autoneg;
            return settings(h, hp, 0, &req);
        };

        // The reference is a port that took the forced request while up and was then shut, with no
        // refusal anywhere.
        daemon_state(true);
        ASSERT_EQ(0, request(0));
        daemon_state(false);
        const std::vector<std::string> fault_free = kq_sim_picture();
        // Back to up and negotiating, so that the forced request below flaps the port afresh.
        daemon_state(true);
        ASSERT_EQ(0, request(1));

        // The second state_set is the flap's up. Refusing it leaves the port down on the chip
        // while the daemon still wants it up.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_port_state_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2));
        EXPECT_NE(0, request(0)) << "the up refused";
        kq_sim_fault_clear(nullptr);
        // The daemon changes its mind before the retry, so the up that the failed flap still owed
        // no longer applies.
        daemon_state(false);
        EXPECT_EQ(0, request(0)) << "sent again";
        EXPECT_FALSE(admin_up(port));
        // Besides staying down, the port must hold the same forced settings as in the run without
        // a refusal.
        EXPECT_EQ(fault_free, kq_sim_picture());
    });
}

} // namespace
} // namespace link_test
