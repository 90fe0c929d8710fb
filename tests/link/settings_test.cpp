// Link settings request (slot 29) and query (slot 28) against the simulated
// chip: what reaches the SDK inside the link flap, what the port record
// keeps, and what the daemon's record reads.
#include "link_fixture.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <hal_carrier.h>
#include <kq_api_ar.h>
#include <kq_sim_module.h>
#include <kq_api_port_link.h>
#include <kq_sim_port_link.h>

#include "backend/brx/port/hal_brx_port_settings.h"
#include "backend/brx/port/hal_brx_port_ids.h"

namespace link_test {
namespace {


// Turns a link mode bitmap into the set of its bit numbers. Mode 38, for instance, is bit 6 of
// word 1, since 38 / 32 is 1 and 38 % 32 is 6.
std::set<int> modes_of(const uint32_t (&set)[HAL_LINK_MODE_WORDS])
{
    std::set<int> out;
    for (int b = 0; b < HAL_LINK_MODE_BITS; ++b)
        if (set[b / 32] & (1u << (b % 32)))
            out.insert(b);
    return out;
}

// Serves both the rate set and the legacy speed set, which each hold an array named flag.
// std::size needs that member to be a real array, not a pointer.
template <class Set>
std::set<uint32_t> flags_of(const Set &s)
{
    std::set<uint32_t> out;
    for (uint32_t i = 0; i < std::size(s.flag); ++i)
        if (s.flag[i])
            out.insert(i);
    return out;
}

// The SDK calls of a request, by short name: the flap's state calls and the
// set.
std::vector<std::string> request_trace()
{
    std::vector<std::string> out;
    for (const kq_sim_call_t &c : testsupport::calls()) {
        const std::string f = c.func;
        if (f == "kq_api_port_state_set")
            out.push_back("state_set " + std::to_string(*call_arg_num(c, "state")));
        else if (f == "kq_api_port_rate_set" || f == "kq_api_port_speed_admin_set" || f == "kq_api_port_state_get")
            out.push_back(f.substr(12));
    }
    return out;
}

// Builds requests, sends them, and reads back what the simulated chip holds, so that a test can
// compare the SDK's set with the port record. Query reuses it for its own ports.
class Settings : public LinkWorld {
protected:
    static hal_link_settings request(int32_t speed, uint32_t lanes, uint8_t autoneg, uint8_t duplex = 1)
    {
        hal_link_settings r{};
        r.speed = speed;
        r.lanes = lanes;
        r.autoneg = autoneg;
        r.duplex = duplex;
        return r;
    }
    // The request is taken by value because the setter wants a pointer, and callers pass
    // temporaries.
    static int32_t set(uint32_t hal_port, hal_link_settings r)
    {
        return hal_brx_port_settings_set(nullptr, hal_port, 0, &r);
    }
    // The numbers are indexes into the flag array and are not checked against its size.
    static kq_port_rate_bitmask_t rate_set(std::initializer_list<uint32_t> flags)
    {
        kq_port_rate_bitmask_t s{};
        for (uint32_t f : flags)
            s.flag[f] = 1;
        return s;
    }
    static kq_port_speed_capability_t speed_set(std::initializer_list<uint32_t> flags)
    {
        kq_port_speed_capability_t s{};
        for (uint32_t f : flags)
            s.flag[f] = 1;
        return s;
    }
    // Reads the chip's admin set, not the record's rate_admin. The checks are EXPECT because a
    // function that returns a value cannot use ASSERT; a refused read therefore returns an empty
    // set with the test already marked as failed.
    kq_port_rate_bitmask_t sdk_rate(uint32_t hal_port)
    {
        kq_port_rate_bitmask_t admin{}, cap{};
        kq_port_rate_type_t type{};
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_rate_capability_get(brx_handle, lid(hal_port), &admin, &cap, &type));
        return admin;
    }
    kq_port_speed_capability_t sdk_speed(uint32_t hal_port)
    {
        kq_port_speed_capability_t admin{};
        uint32_t oper = 0;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_speed_get(brx_handle, lid(hal_port), &admin, &oper));
        return admin;
    }
    // Leaves its state_set in the call record, unlike the helper of the FEC tests, so a test that
    // compares traces has to clear the record after calling it.
    void admin_up(uint32_t hal_port)
    {
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, lid(hal_port), KQ_PORT_ADMIN_STATUS_UP));
    }
};

// ---- request ---------------------------------------------------------------

TEST_F(Settings, RequestsAsATable)
{
    // programmed says whether the set call was made, not whether it worked, so it is true for the
    // row where the SDK refuses that very call. before is used by the rate rows only; legacy rows
    // start from an empty set.
    struct Case {
        const char *name;
        bool legacy;
        int32_t speed;
        uint32_t lanes;
        uint8_t autoneg, duplex;
        std::set<uint32_t> before;  // the SDK's set before the request
        const char *fault;          // SDK call refused once
        int32_t rc;
        bool programmed;
        std::set<uint32_t> after;   // the SDK's set after it
        const char *logged;
    };
    const std::set<uint32_t> kNone;
    // The port can do rate flag 11. With autoneg off, flag 21 is programmed beside it, giving {11,
    // 21}. With autoneg on, a chip that already holds {11} needs no set at all, while a forced
    // request is programmed again even when the chip already holds {11, 21}. The legacy 40G row
    // drops flag 7 from the port's {6, 7, 13, 14} and adds 26. Return code -22 marks a request the
    // port cannot meet, and -5 an SDK refusal.
    const Case cases[] = {
        {"rate 100G/4, autoneg off", false, 100000, 4, 0, 1, kNone, nullptr, 0, true, {11, 21}, nullptr},
        {"the same, autoneg on, SDK has the capability", false, 100000, 4, 1, 1, {11}, nullptr, 0, false, {11},
         nullptr},
        {"autoneg off again after a forced set", false, 100000, 4, 0, 1, {11, 21}, nullptr, 0, true, {11, 21},
         "new admin_speed for port 1"},
        {"rate 50G on 4 lanes", false, 50000, 4, 0, 1, kNone, nullptr, -22, false, kNone,
         "port [swp2] : swport 1 does not support speed 50000 duplex 1 autoneg 0, lanes 4"},
        {"rate 50G on 3 lanes", false, 50000, 3, 0, 1, kNone, nullptr, -22, false, kNone,
         "port [swp2] : no supported speeds for swport 1"},
        {"rate path ignores duplex", false, 100000, 4, 0, 0, kNone, nullptr, 0, true, {11, 21}, nullptr},
        {"capability read refused", false, 100000, 4, 0, 1, kNone, "kq_api_port_rate_capability_get", -5, false,
         kNone, "WARN Capability Get failed for port 1: "},
        {"rate set refused", false, 100000, 4, 0, 1, kNone, "kq_api_port_rate_set", -5, true, kNone,
         "WARN speed set failed for port 1: "},
        {"legacy duplex 0", true, 40000, 4, 0, 0, kNone, nullptr, -22, false, kNone, "WARN invalid duplex for port 1"},
        {"legacy 40G/4 never KR4", true, 40000, 4, 0, 1, kNone, nullptr, 0, true, {6, 13, 14, 26}, nullptr},
        {"legacy 40G on 2 lanes", true, 40000, 2, 0, 1, kNone, nullptr, -22, false, kNone, nullptr},
        {"legacy speed read refused", true, 40000, 4, 0, 1, kNone, "kq_api_port_speed_get", -5, false, kNone,
         "WARN speed get failed for port 1: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hal_brx_port_info_entry *p = port(1);
        // Chooses the path: 0 takes the legacy speed flags, 1 the rate flags.
        p->rate_mode = c.legacy ? 0 : 1;
        // the port's capability: 100G on 4 lanes, or 40G in all its legacy forms
        p->rate_admin = rate_set({11});
        p->speed_admin = speed_set({6, 7, 13, 14});
        // Speed 25000 on one lane is asked for by no row, so the checks below can tell a record
        // that was updated from one that was kept.
        p->speed = 25000;
        p->lanes = 1;
        p->autoneg = 1;
        // Adaptive routing has to be on both globally and for the port, with a threshold in
        // percent, for a successful request to write the utilization threshold.
        ar_config.enabled = 1;
        p->ar_enabled = 1;
        p->ar_link_util_threshold = 50;
        // The chip's set is reset for each row, since the row before may have programmed it.
        if (c.legacy) {
            const kq_port_speed_capability_t before = speed_set({});
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_speed_admin_set(brx_handle, p->lid, &before));
        } else {
            kq_port_rate_bitmask_t before{};
            for (uint32_t f : c.before)
                before.flag[f] = 1;
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_rate_set(brx_handle, p->lid, &before));
        }
        admin_up(1);
        // The setup made SDK calls of its own, among them a set call and a state_set, which would
        // otherwise count as part of the request.
        kq_sim_calls_clear();
        kestd_log_clear();
        hal_brx_logging |= HAL_BRX_LOG_PORT;
        // Armed last, because the fault hits only once and the setup's own rate set would use it
        // up.
        if (c.fault)
            fail(c.fault, KQ_STATUS_ERROR);

        EXPECT_EQ(c.rc, set(1, request(c.speed, c.lanes, c.autoneg, c.duplex)));

        const char *set_call = c.legacy ? "speed_admin_set" : "rate_set";
        // The set has to come between down and up. The row where the set is refused expects the
        // same four calls, so the port comes up again after a failure.
        const std::vector<std::string> flap = {"state_get", "state_set 2", set_call, "state_set 1"};
        const auto trace = request_trace();
        if (c.programmed) {
            EXPECT_EQ(flap, trace);
        } else {
            // For a request that programs nothing, only the absence of the set call is fixed;
            // whether the port flapped is left open.
            EXPECT_EQ(0, std::count(trace.begin(), trace.end(), set_call));
        }
        // The chip's set is also compared after a refused set call, where it has to be as it was
        // before.
        if (c.rc == 0 || c.programmed) {
            EXPECT_EQ(c.after, c.legacy ? flags_of(sdk_speed(1)) : flags_of(sdk_rate(1))) << "the SDK's set";
        }
        if (c.logged) {
            EXPECT_TRUE(logged_containing(c.logged)) << c.logged;
        }
        const auto thresholds = calls_of("kq_api_ar_link_utilization_threshold_set");
        if (c.rc == 0) {
            EXPECT_EQ(static_cast<uint32_t>(c.speed), p->speed);
            EXPECT_EQ(c.lanes, p->lanes);
            EXPECT_EQ(c.autoneg, p->autoneg);
            ASSERT_EQ(1u, thresholds.size());
            // Half the speed, from the 50 percent above, is cut down to whole steps of 200 and
            // multiplied by 200000. For 100000 that is 50000, then 250, then 50000000; for 40000
            // it is 20000000. The order of the integer operations matters, since the division by
            // 200 drops the remainder.
            EXPECT_EQ(static_cast<unsigned long long>(c.speed) / 2 / 200 * 200000,
                      call_arg_num(thresholds[0], "threshold"));
        } else {
            // a refused request leaves the record and the threshold as the
            // hardware has them
            EXPECT_EQ(25000u, p->speed);
            EXPECT_EQ(1u, p->lanes);
            EXPECT_EQ(1, p->autoneg);
            EXPECT_TRUE(thresholds.empty());
        }
        // Puts the port down again, so that the next row's sets are prepared on a port that is
        // down.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, p->lid, KQ_PORT_ADMIN_STATUS_DOWN));
    }
}

TEST_F(Settings, RequestWithoutASpeedKeepsTheStoredOne)
{
    hal_brx_port_info_entry *p = port(2);
    p->rate_mode = 1;
    p->rate_admin = rate_set({3});
    p->speed = 25000;
    // Speed -1 with 0 lanes asks for no rate in particular, so the chip gets the port's whole
    // capability, here {3}, and the record keeps 25000. Autoneg is on, so no forced flag is added.
    EXPECT_EQ(0, set(2, request(-1, 0, 1)));
    EXPECT_EQ(25000u, p->speed);
    EXPECT_EQ((std::set<uint32_t>{3}), flags_of(sdk_rate(2)));
}

TEST_F(Settings, RequestEdges)
{
    EXPECT_EQ(-22, set(77, request(1000, 0, 1)));
    EXPECT_TRUE(logged("ERR Unable to get the port_info for hal_port 77"));
    kestd_issu_in_progress_set(1);
    kq_sim_calls_clear();
    // During an ISSU the request is skipped but still answers 0, so the caller cannot tell it from
    // one that was applied; only the log line shows it.
    EXPECT_EQ(0, set(0, request(1000, 0, 0)));
    EXPECT_TRUE(logged("ISSU is in progress, skipping port_setting for hal_port 0"));
    EXPECT_TRUE(testsupport::calls().empty());
    kestd_issu_in_progress_set(0);
}

// ---- query -----------------------------------------------------------------

class Query : public Settings {
protected:
    // Port 0 is set up as a fibre port on the rate path with a module and an operating rate. The
    // tests below change single parts of this.
    void SetUp() override
    {
        Settings::SetUp();
        hal_brx_port_info_entry *p = port(0);
        p->rate_mode = 1;
        p->width = 4;
        p->rate_admin = rate_set({8});
        p->connector_type = 4;
        // 12 is 4 and 8 together, the same value the default FEC getter answers.
        p->fec = 12;
        p->autoneg = 1;
        p->duplex = 1;
        kq_mgmt_phy_module_capability_t cap{};
        cap.flag[7] = cap.flag[3] = 1;
        // The capability is stored by slot and module, so it has to use the numbers the fixture
        // gave this port's record.
        ASSERT_EQ(0, kq_sim_module_capability_set(hal_brx_port_slot_get(p), p->module, &cap));
        kq_sim_port_oper_rate_set(p->lid, KQ_PORT_OPER_RATE_100G_4X);
    }
    hal_link_settings query(uint32_t hal_port)
    {
        hal_link_settings out{};
        // The filler makes a field that the query forgets to write stand out, where a zeroed
        // record would hide it.
        std::memset(&out, 0x5a, sizeof out);
        hal_brx_port_settings_get(nullptr, hal_port, &out);
        return out;
    }
};

TEST_F(Query, FibrePortUpWithAutonegotiation)
{
    admin_up(0);
    const hal_link_settings s = query(0);
    EXPECT_EQ((std::set<int>{38, 37, 10, 13, 6, 49, 50, 51}), modes_of(s.supported));
    // Fibre, bit 10, is supported but not advertised. FEC value 12 advertises all three FEC bits,
    // 49 to 51, while the legacy test below, with value 4, advertises only 50.
    EXPECT_EQ((std::set<int>{38, 37, 6, 13, 49, 50, 51}), modes_of(s.advertising));
    EXPECT_TRUE(modes_of(s.lp_advertising).empty());
    // Speed and lanes come from the simulated operating rate, 100G on four lanes; this test stores
    // neither in the record.
    EXPECT_EQ(100000, s.speed);
    EXPECT_EQ(4u, s.lanes);
    EXPECT_EQ(1, s.duplex);
    EXPECT_EQ(1, s.autoneg);
    EXPECT_EQ(HAL_LINK_PORT_FIBRE, s.port);
    EXPECT_EQ(0, s.transceiver);
}

TEST_F(Query, OperationalValuesFollowTheLink)
{
    struct Case {
        const char *name;
        bool up;
        uint8_t autoneg;
        const char *fault;
        int32_t speed;
        uint8_t duplex;
        uint32_t lanes;
    };
    // With autoneg on, a port that is down reads as unknown: speed -1, duplex 255, no lanes. If
    // the port is up but the rate read is refused, duplex is still 1. With autoneg off, the
    // record's own values are returned even though the port is down.
    const Case cases[] = {
        {"down", false, 1, nullptr, -1, 255, 0},
        {"rate read refused", true, 1, "kq_api_port_rate_get", -1, 1, 0},
        {"autoneg off: what was asked for", false, 0, nullptr, 40000, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hal_brx_port_info_entry *p = port(0);
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_port_state_set(brx_handle, p->lid,
                                                           c.up ? KQ_PORT_ADMIN_STATUS_UP : KQ_PORT_ADMIN_STATUS_DOWN));
        p->autoneg = c.autoneg;
        // These values differ from the operating 100G on four lanes with duplex 1, so each result
        // shows which source it came from.
        p->speed = 40000;
        p->duplex = 0;
        p->lanes = 2;
        if (c.fault)
            fail(c.fault, KQ_STATUS_ERROR);
        const hal_link_settings s = query(0);
        EXPECT_EQ(c.speed, s.speed);
        EXPECT_EQ(c.duplex, s.duplex);
        EXPECT_EQ(c.lanes, s.lanes);
        EXPECT_EQ(c.autoneg, s.autoneg);
    }
}

TEST_F(Query, ConnectorsAsATable)
{
    struct Case {
        uint8_t type;
        uint8_t port;
        bool copper;
        bool error;
    };
    // Type 9 reads as no port and logs an error. Types 0 and 1 read as no port too, but without an
    // error.
    const Case cases[] = {
        {2, HAL_LINK_PORT_TP, true, false},   {3, HAL_LINK_PORT_AUI, false, false},
        {4, HAL_LINK_PORT_FIBRE, false, false}, {5, HAL_LINK_PORT_BNC, false, false},
        {6, HAL_LINK_PORT_MII, false, false}, {7, HAL_LINK_PORT_DA, false, false},
        {8, HAL_LINK_PORT_OTHER, false, false}, {9, HAL_LINK_PORT_NONE, false, true},
        {0, HAL_LINK_PORT_NONE, false, false}, {1, HAL_LINK_PORT_NONE, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        kestd_log_clear();
        port(0)->connector_type = c.type;
        const hal_link_settings s = query(0);
        EXPECT_EQ(c.port, s.port);
        EXPECT_EQ(c.error, logged("ERR swp1 unknown port connector " + std::to_string(c.type)));
        const std::set<int> sup = modes_of(s.supported);
        // Only type 2 counts as copper. The other types report fibre, even those that read as no
        // port or are unknown.
        EXPECT_EQ(c.copper, sup.count(7) == 1) << "TP";
        EXPECT_EQ(!c.copper, sup.count(10) == 1) << "FIBRE";
        EXPECT_EQ(1u, sup.count(49)) << "FEC_NONE";
        EXPECT_EQ(!c.copper, sup.count(50) == 1 && sup.count(51) == 1) << "FEC_RS, FEC_BASER";
    }
}

TEST_F(Query, ModuleCapabilityRefusedLeavesTheResetRecord)
{
    admin_up(0);
    // The port is up and its rate could be read, yet a refused module read leaves speed and duplex
    // at their unknown values. The connector is still filled in, so it does not depend on the
    // module.
    fail("kq_mgmt_phy_module_capability_get", KQ_STATUS_ERROR);
    const hal_link_settings s = query(0);
    EXPECT_TRUE(logged_containing("WARN speed get failed for module "));
    EXPECT_TRUE(modes_of(s.supported).empty());
    EXPECT_EQ(-1, s.speed);
    EXPECT_EQ(255, s.duplex);
    EXPECT_EQ(HAL_LINK_PORT_FIBRE, s.port);
}

TEST_F(Query, LegacyPortReportsItsSpeedFlags)
{
    hal_brx_port_info_entry *p = port(0);
    p->rate_mode = 0;
    // On the legacy path the speed modes come from these flags, which is where 44, 45 and 46 come
    // in beside the modes of the rate test.
    p->speed_admin = speed_set({15, 16, 12});
    p->fec = 4;
    admin_up(0);
    kq_sim_port_oper_speed_set(p->lid, 17);
    const hal_link_settings s = query(0);
    EXPECT_EQ((std::set<int>{38, 37, 44, 45, 46, 10, 13, 6, 49, 50, 51}), modes_of(s.supported));
    EXPECT_EQ((std::set<int>{38, 37, 44, 45, 46, 6, 13, 50}), modes_of(s.advertising));
    EXPECT_EQ(100000, s.speed);
    // The legacy path reads a speed of 100000 from operating flag 17 but reports no lane count, so
    // 0 here does not mean that the link is down.
    EXPECT_EQ(0u, s.lanes);
    EXPECT_EQ(1, s.duplex);
}

TEST_F(Query, NoPortLeavesTheRecordUntouched)
{
    hal_link_settings s{};
    std::memset(&s, 0x5a, sizeof s);
    const hal_link_settings before = s;
    hal_brx_port_settings_get(nullptr, 99, &s);
    // An unknown port leaves the caller's record as it was, byte for byte, rather than resetting
    // it to unknown values as a failed module read does.
    EXPECT_EQ(0, std::memcmp(&before, &s, sizeof s));
    EXPECT_TRUE(logged("ERR Unable to get port with port number 99"));
}

} // namespace
} // namespace link_test
