// Admission of learned MACs, violations, the MAC delete and the violation
// timer.
#include "portsec_fixture.h"

namespace portsec_test {
namespace {

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class Admission : public PortSecWorld {};

TEST_F(Admission, RestrictDropsTheExcessUntilTheTimerClearsIt)
{
    // Room for two MACs. The timer counts in ticks of a minute, so 120 seconds become 120 / 60 = 2
    // ticks.
    apply(0, on(2, HAL_BRX_PS_VIOLATION_RESTRICT, 120));
    EXPECT_EQ(1, learn(0, 1));
    EXPECT_EQ(1, learn(0, 2));
    EXPECT_EQ(0, learn(0, 3));
    EXPECT_TRUE(logged("WARN Port-security: Port swp1 is RESTRICTed due to violation by mac AA:BB:CC:DD:EE:03"));
    EXPECT_EQ(1u, ifp(0)->ps_violation_count);
    EXPECT_EQ(2u, ifp(0)->ps_violation_active);
    // Each row gives the last byte of the MAC, the entry type (0 static, 1 learned) and the
    // installed flag. The refused MAC 03 leaves no entry.
    EXPECT_EQ((std::vector<std::string>{"01:1:1", "02:1:1"}), table(0));

    // known MACs still pass; a further new one is dropped without a second count
    EXPECT_EQ(1, learn(0, 1));
    EXPECT_EQ(0, learn(0, 4));
    EXPECT_TRUE(logged("Violation action is already in place"));
    EXPECT_EQ(1u, ifp(0)->ps_violation_count);
    // Restrict only drops the new MACs; the port itself is never taken down.
    EXPECT_EQ(0u, kestd_protodown_note_count());
    EXPECT_FALSE(hal_brx_port_security_check_port_protodown(nullptr, 0));

    // The first tick takes the timer from 2 to 1, and only the step to 0 reports the violation as
    // cleared.
    EXPECT_EQ(0, tick());
    EXPECT_EQ(1u, ifp(0)->ps_violation_active);
    EXPECT_FALSE(logged_containing("RESTRICT violation cleared"));
    EXPECT_EQ(0, tick());
    EXPECT_TRUE(logged("Port-security: RESTRICT violation cleared on swp1"));
    EXPECT_EQ(0u, ifp(0)->ps_violation_active);

    // restrict with room left admits during a violation; under a minute no violation stays
    apply(0, on(3, HAL_BRX_PS_VIOLATION_RESTRICT, 59));
    // The two earlier entries survived the new settings, so MAC 05 fills the limit of 3.
    EXPECT_EQ(1, learn(0, 5));
    EXPECT_EQ(0, learn(0, 6));
    EXPECT_EQ(0, learn(0, 7));
    // 59 / 60 is 0 ticks, so no violation stays active to absorb the next one. MACs 06 and 07 each
    // count, which takes the total from 1 to 3.
    EXPECT_EQ(3u, ifp(0)->ps_violation_count);
    EXPECT_EQ(0u, ifp(0)->ps_violation_active);
}

TEST_F(Admission, ShutdownProtodownsForgetsAndLastsAtLeastOneTick)
{
    apply(0, on(3, HAL_BRX_PS_VIOLATION_SHUTDOWN, 30));
    ASSERT_EQ(0, static_list(0, mac_text(1).c_str()));
    hal_if_key k = key(0);
    // Adds an entry of type 2 directly. With the static and the learned one, the table then holds
    // all three types when the violation comes.
    hal_brx_port_security_add_mac_to_ifp(nullptr, hal_brx_create_portsec_struct(nullptr, mac(2).b, &k, 2), &k);
    // Learning MACs that are already listed takes no extra room; it marks them installed, as the
    // table below shows.
    EXPECT_EQ(1, learn(0, 1));
    EXPECT_EQ(1, learn(0, 2));
    EXPECT_EQ(1, learn(0, 3));
    EXPECT_EQ((std::vector<std::string>{"01:0:1", "02:2:1", "03:1:1"}), table(0));

    EXPECT_EQ(0, learn(0, 4));
    EXPECT_TRUE(logged("WARN Port-security: Port swp1 is PROTODOWN due to violation by mac AA:BB:CC:DD:EE:04"));
    ASSERT_EQ(1u, protodowns().size());
    EXPECT_EQ(KESTD_PORT_IFINDEX_BASE + 0, protodowns()[0].ifindex);
    EXPECT_EQ(1, protodowns()[0].on);
    EXPECT_EQ(3u, protodowns()[0].reason);
    // The shutdown removes the learned entry 03. The entries of type 0 and 2 stay but are no
    // longer installed, so those MACs have to be seen again.
    EXPECT_EQ((std::vector<std::string>{"01:0:0", "02:2:0"}), table(0));
    ASSERT_EQ(1u, kestd_portsec_sync_count());
    EXPECT_EQ(0u, kestd_portsec_sync_port(0));
    EXPECT_EQ(1u, ifp(0)->ps_violation_count);
    EXPECT_EQ(1u, ifp(0)->ps_violation_active) << "30 seconds still last one tick";
    EXPECT_TRUE(hal_brx_port_security_check_port_protodown(nullptr, 0));

    // room is left, but nothing new while shut down; known MACs pass
    EXPECT_EQ(0, learn(0, 5));
    EXPECT_EQ(1, learn(0, 2));
    EXPECT_EQ(1u, protodowns().size());

    EXPECT_EQ(0, tick());
    ASSERT_EQ(2u, protodowns().size());
    // The lift must carry the same reason, 3, as the request that took the port down.
    EXPECT_EQ(0, protodowns()[1].on);
    EXPECT_EQ(3u, protodowns()[1].reason);
    EXPECT_TRUE(logged("Port-security: PROTODOWN violation cleared on swp1"));
    EXPECT_FALSE(hal_brx_port_security_check_port_protodown(nullptr, 0));
    EXPECT_EQ(1, learn(0, 5));
}

TEST_F(Admission, FailedProtodownsLeaveNoViolationActive)
{
    apply(1, on(1, HAL_BRX_PS_VIOLATION_SHUTDOWN, 120));
    ASSERT_EQ(1, learn(1, 1));
    // Makes just one request fail; the next excess MAC below gets through.
    kestd_protodown_fail(1);
    EXPECT_EQ(0, learn(1, 2));
    EXPECT_TRUE(logged("ERR Setting the port to protodown failed"));
    EXPECT_EQ(0u, ifp(1)->ps_violation_active);
    EXPECT_EQ(0u, ifp(1)->ps_violation_count);
    EXPECT_EQ(0u, kestd_portsec_sync_count());
    // MAC 01 is still installed: learned entries are forgotten only once the port has really gone
    // down.
    EXPECT_EQ((std::vector<std::string>{"01:1:1"}), table(1));

    // the next excess MAC tries again; a refused lift at expiry is not retried
    EXPECT_EQ(0, learn(1, 3));
    EXPECT_EQ(2u, ifp(1)->ps_violation_active);
    kestd_protodown_fail(-1);
    tick();
    tick();
    EXPECT_TRUE(logged("ERR Bringing up port swp2 from protodown failed"));
    tick();
    // The three are the failed request, the successful one and the refused lift. The third tick
    // adds none.
    EXPECT_EQ(3u, protodowns().size()) << "the refused lift is not tried again";
}

// Where a learned MAC counts, by its key.
TEST_F(Admission, KeysAndLimits)
{
    struct Case {
        const char *what;
        hal_if_key key;
        uint32_t limit;
        bool enabled;
        uint8_t admitted;
        // Entries expected on port 2 afterwards, counting MAC 8, which is learned first whenever
        // security is on.
        uint32_t entries_on_port2;
        const char *line;
    };
    const Case cases[] = {
        {"VLAN sub-interface counts against its parent", key(2, 100), 1, true, 0, 1,
         "WARN Port-security: Port swp3 is RESTRICTed due to violation by mac AA:BB:CC:DD:EE:09"},
        {"bond key unchecked", key(5, 0, HAL_IF_TYPE_BOND), 1, true, 1, 1, nullptr},
        {"port security off", key(2), 1, false, 1, 0, nullptr},
        {"no record", key(7), 1, true, 1, 1, "WARN Failed to get ifp pointer with key port 7 vlan 0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kestd_log_clear();
        hal_brx_ps_settings s = on(c.limit);
        s.enabled = c.enabled;
        apply(2, s);
        if (c.enabled) {
            // MAC 8 uses up the limit of 1, so MAC 9 is refused exactly when its key counts
            // against this port.
            ASSERT_EQ(1, learn(2, 8));
        }
        const hal_brmac m = brmac(9, c.key);
        EXPECT_EQ(c.admitted, hal_brx_port_security_check_mac(nullptr, &m, nullptr));
        EXPECT_EQ(c.entries_on_port2, table(2).size());
        if (c.line) {
            EXPECT_TRUE(logged(c.line));
        }
        // Switching security off also empties the table, so the next case starts with no entries.
        hal_brx_ps_settings off{};
        apply(2, off);
    }

    // limit 0: every new MAC is a violation, and no static MAC fits
    apply(3, on(0));
    EXPECT_EQ(0, learn(3, 1));
    EXPECT_EQ(1u, ifp(3)->ps_violation_count);
    // The call answers 0 even though the MAC does not fit, so the empty table and the log line are
    // the real checks.
    EXPECT_EQ(0, static_list(3, mac_text(2).c_str()));
    EXPECT_TRUE(table(3).empty());
    EXPECT_TRUE(logged("Should not happen first static mac address are added "));
}

TEST_F(Admission, MacDeleteAndRelearn)
{
    apply(0, on(8));
    ASSERT_EQ(0, static_list(0, mac_text(1).c_str()));
    ASSERT_EQ(1, learn(0, 1));
    ASSERT_EQ(1, learn(0, 2));
    forget(0, 1);
    forget(0, 2);
    forget(0, 3);
    // The static entry survives its delete and only loses the installed flag, the learned 02 is
    // removed, and 03 was never there, which gives the log line below.
    EXPECT_EQ((std::vector<std::string>{"01:0:0"}), table(0));
    EXPECT_TRUE(logged("Unable to find mac address in port security DBhal_port_security_clear_mac"));

    // a known MAC seen again: installed, its activity copied, an active one's age reset
    entry(0, 1)->sticky_age = 7;
    ASSERT_EQ(1, learn(0, 1, 0));
    EXPECT_EQ(1u, entry(0, 1)->installed);
    EXPECT_EQ(0, entry(0, 1)->active);
    EXPECT_EQ(7u, entry(0, 1)->sticky_age);
    ASSERT_EQ(1, learn(0, 1, 1));
    EXPECT_EQ(0u, entry(0, 1)->sticky_age);

    // port security off: the delete answers 0 and changes nothing
    ifp(0)->ps_enabled = 0;
    const hal_brmac m = brmac(1, key(0));
    EXPECT_EQ(0, hal_port_security_clear_mac(nullptr, &m));
    EXPECT_EQ(1u, entry(0, 1)->installed);
}

} // namespace
} // namespace portsec_test
