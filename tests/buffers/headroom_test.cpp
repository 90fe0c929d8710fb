// PFC headroom (datapath slot 50) and the lossy defaults that share its
// constants.
#include <hal_link_settings.h>
#include <kq_api_port_settings.h>

#include "backend/brx/port/hal_brx_port_settings.h"
#include "backend/brx/port/hal_brx_port_speed.h"
#include "backend/brx/port/hal_brx_port_speed_conv.h"
#include "buffers_fixture.h"

namespace buffers {
namespace {

// calc reads its input from two places: link sets up the port's speed, state and MTU, and record
// supplies the cable length and TX flag. The record is a local one, not the daemon's, and calc
// writes its results back into it.
class headroom : public buffer_switch {
protected:
    // The first port up at speed (Mbps) with operational MTU mtu.
    void link(uint32_t speed, uint16_t mtu = 9216)
    {
        // The speed goes into the backend's port entry, while the operational state and the MTU go
        // to the simulated chip. Both sides are needed for a computation, and start must have
        // filled ports_ first.
        hal_brx_port_info_entry *p = port(ports_[0]);
        p->autoneg = 0;
        p->speed = speed;
        kq_sim_port_oper_state_set(p->lid, KQ_PORT_OPER_STATUS_UP);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_mtu_set(brx_handle, p->lid, mtu));
    }
    hal_datapath_port_fc record(int32_t cable, uint8_t tx = 1)
    {
        // Zeroing the record matters to the callers: a threshold still 0 after calc shows that
        // nothing was written to it.
        hal_datapath_port_fc r{};
        r.tx_enable = tx;
        r.cable_len = cable;
        return r;
    }
    uint32_t calc(hal_datapath_port_fc &r) { return dp().dynamic_fc_attr_calculate(b_, static_cast<int32_t>(ports_[0]), &r); }
};

TEST_F(headroom, values_per_chip_speed_and_cable)
{
    // The ar column is copied to ar_config.enabled before the calculation.
    struct row {
        const char *chip;
        uint32_t speed;
        int32_t cable;
        bool ar;
        int32_t xon, xoff, res;  // res -1: not checked
    };
    // This comes to 9194, using the default MTU of link. Rows that add it expect xoff above xon by
    // that much: 38912 + 9194 = 48106, the figure written out for corvane5 at 800000, and 19456 +
    // 9194 = 28650 for corvane2 at 400000.
    const int32_t m = 9216 - 22;
    // Neither chip nor speed decides alone: corvane2 and corvane3 get the extra xoff at 400000,
    // corvane4 gets it at 800000 but not at 400000. At speeds 10 and 100 both thresholds are 0.
    // With adaptive routing on, corvane5 at 100000 expects 29696, which is 10240 more than
    // corvane2 in the row below it.
    const std::vector<row> rows = {
        {"corvane", 100000, 10, false, 19456, 19456, 81425},
        {"corvane5", 800000, 3, false, 38912, 48106, 258084},
        // corvane4 adds the same per-speed delay term as corvane5
        {"corvane4", 800000, 5, false, 38912, 38912 + m, 264145},
        {"corvane3", 400000, 3, false, 38912, 38912 + m, -1},
        {"corvane2", 400000, 3, false, 19456, 19456 + m, -1},
        {"corvane4", 400000, 3, false, 19456, 19456, 235539},
        {"corvane", 400000, 3, false, 19456, 19456, -1},
        {"corvane2", 10, 3, false, 0, 0, -1},
        {"corvane2", 100, 3, false, 0, 0, -1},
        {"corvane5", 100000, 3, true, 29696, 29696, -1},
        {"corvane2", 100000, 3, true, 19456, 19456, -1},  // not the extended adaptive-routing chip
    };
    for (const row &c : rows) {
        SCOPED_TRACE(std::string(c.chip) + " " + std::to_string(c.speed));
        testsupport::isolated([&] {
            start(c.chip, {"1=1x"});
            // A global that is set after start, so bringing up the board cannot overwrite it, and
            // before calc.
            ar_config.enabled = c.ar ? 1 : 0;
            link(c.speed);
            hal_datapath_port_fc r = record(c.cable);
            EXPECT_EQ(0u, calc(r));
            EXPECT_EQ(c.xon, r.xon_th);
            EXPECT_EQ(c.xoff, r.xoff_th);
            if (c.res >= 0) {
                EXPECT_EQ(c.res, r.res_bytes);
            }
            // Holds for all rows, including the ones with res -1 and the slow speeds whose
            // thresholds are 0: headroom is still reserved there.
            EXPECT_GT(r.res_bytes, 0);
        });
    }
}

// A port the daemon enabled runs at a speed of its own: the headroom is
// computed for that speed, as the port's settings report it, not for 0.
TEST_F(headroom, an_enabled_port_reports_the_speed_it_runs_at)
{
    struct row {
        const char *chip;
        int32_t speed, xon;
    };
    const std::vector<row> rows = {{"corvane", 100000, 19456}, {"corvane2", 200000, 19456},
                                   {"corvane5", 800000, 38912}};
    for (const row &c : rows) {
        SCOPED_TRACE(c.chip);
        testsupport::isolated([&] {
            // link is deliberately not used here. The speed must come from the port once it is
            // enabled, not from a value the test wrote into the port entry.
            start(c.chip);
            hal_brx_port_info_entry *p = port(ports_[0]);
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, p->lid, KQ_PORT_ADMIN_STATUS_UP));
            hal_link_settings s{};
            hal_brx_port_settings_get(b_, ports_[0], &s);
            EXPECT_EQ(c.speed, s.speed);
            hal_datapath_port_fc r = record(3);
            EXPECT_EQ(0u, calc(r));
            EXPECT_EQ(c.xon, r.xon_th);
            EXPECT_GT(r.res_bytes, 0);
            // The line shows what the calculation worked from: a link that is up, the speed the
            // settings reported, and the cable length given to record.
            EXPECT_TRUE(logged_containing("Port state: 1, speed: " + std::to_string(c.speed) + " cable_len:3"));

            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, p->lid, KQ_PORT_ADMIN_STATUS_DOWN));
            // s still holds the speed read above, so the -1 has to be written by this call and
            // cannot be a leftover.
            hal_brx_port_settings_get(b_, ports_[0], &s);
            EXPECT_EQ(-1, s.speed) << "a link that is down runs at no speed";
        });
    }
}

TEST_F(headroom, nothing_computed_without_tx_link_or_cable_and_user_values_validated)
{
    isolated([&] {
        start("corvane2", {"1=1x"});
        link(100000);
        // Each row starts from the marker values 5, xoff and 9, and none of them may change. The
        // rows differ in what holds the computation back and in whether the values then pass the
        // check.
        struct row {
            const char *what;
            uint8_t tx;
            bool up;
            int32_t cable;
            uint8_t overwrite;
            int32_t xoff;
            uint32_t rc;
            bool error;
        };
        // A negative xoff answers 3 either way, but only a user's value, with overwrite 1, also
        // leaves the error line. The computed-record row has TX off on purpose: with TX on, the
        // link up and a cable of 5 the -7 would be replaced by a computed threshold before it
        // could be refused.
        const std::vector<row> rows = {
            {"TX off", 0, true, 5, 0, 7, 0, false},
            {"port down", 1, false, 5, 0, 7, 0, false},
            {"cable 0", 1, true, 0, 0, 7, 0, false},
            {"user values", 1, true, 5, 1, 7, 0, false},
            {"negative, computed record", 0, true, 5, 0, -7, 3, false},
            {"negative user value", 1, true, 5, 1, -7, 3, true},
        };
        for (const row &c : rows) {
            SCOPED_TRACE(c.what);
            // link ran once before the loop, so the state is set again for each row; otherwise the
            // row with the port down would carry over into the next.
            kq_sim_port_oper_state_set(lid(ports_[0]), c.up ? KQ_PORT_OPER_STATUS_UP : KQ_PORT_OPER_STATUS_DOWN);
            kestd_log_clear();
            hal_datapath_port_fc r = record(c.cable, c.tx);
            r.fc_attr_overwrite = c.overwrite;
            r.xon_th = 5;
            r.xoff_th = c.xoff;
            r.res_bytes = 9;
            EXPECT_EQ(c.rc, calc(r));
            EXPECT_EQ(5, r.xon_th);
            EXPECT_EQ(c.xoff, r.xoff_th);
            EXPECT_EQ(9, r.res_bytes);
            EXPECT_EQ(c.error, logged_containing("Invalid xon/xoff/hr configured"));
            EXPECT_EQ(c.cable == 0, logged_containing("Invalid cable length configured: 0"));
        }
    });
}

TEST_F(headroom, a_failed_mtu_read_computes_nothing)
{
    isolated([&] {
        start("corvane2", {"1=1x"});
        link(100000);
        // Armed after link so that the fault meets the read made by calc. That calculation still
        // answers 0: the failure shows only in the log and in thresholds left at 0.
        fail("kq_api_port_mtu_get", KQ_STATUS_ERROR, 1);
        hal_datapath_port_fc r = record(5);
        EXPECT_EQ(0u, calc(r));
        EXPECT_EQ(0, r.xon_th);
        EXPECT_TRUE(logged_containing("MTU get failed"));
    });
}

TEST_F(headroom, lossy_defaults_by_width_speed_and_group)
{
    isolated([&] {
        start("corvane3", {"1=1x"});
        hal_brx_port_info_entry *p = port(ports_[0]);
        const int32_t hp = static_cast<int32_t>(ports_[0]);
        // From two lanes up the result is 24 a lane: 2 gives 48, 4 gives 96 and 8 gives 192. One
        // lane gets 48 as well, not 24.
        for (const auto &[width, want] : std::vector<std::pair<uint8_t, uint32_t>>{{1, 48}, {2, 48}, {4, 96}, {8, 192}}) {
            p->width = width;
            EXPECT_EQ(want, _lossy_ePort_pool_res_packets_get(b_, hp)) << int(width);
        }
        // Hal port 9999 has no port entry, so the split port's figure is returned and logged as
        // the fallback.
        EXPECT_EQ(48u, _lossy_ePort_pool_res_packets_get(b_, 9999));
        EXPECT_TRUE(logged_containing("returning DESCRIPTOR_RESERVED_EPORT_POOL_LOSSY_SPLIT(48)"));
        // Fatal because the next two figures rest on this speed. They are double the base values:
        // 20480 for a last argument of 1 and 38912 for 0. The unknown port after them gets the
        // plain 19456, with no doubling.
        ASSERT_EQ(400000, hal_brx_port_speed_get(p)) << "corvane3's unsplit port";
        EXPECT_EQ(2 * 10240, _lossy_pg_hr_get(b_, hp, 1));
        EXPECT_EQ(2 * 19456, _lossy_pg_hr_get(b_, hp, 0));
        EXPECT_EQ(19456, _lossy_pg_hr_get(b_, 9999, 0));
        EXPECT_TRUE(logged_containing("returning BRX_HEADROOM_DEFAULT(19456.000000)"));
    });
}

} // namespace
} // namespace buffers
