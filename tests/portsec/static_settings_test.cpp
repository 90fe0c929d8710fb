// Static MAC lists (slot 217) and the port-security settings of slot 18.
#include "portsec_fixture.h"
#include "backend/brx/l2/hal_brx_port_security_dump.h"

namespace portsec_test {
namespace {

class StaticAndSettings : public PortSecWorld {
protected:
    uint8_t src_miss_protect(uint32_t port)
    {
        uint8_t on = 9;
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_src_miss_protect_get(brx_handle, lid(port), &on));
        return on;
    }
};

TEST_F(StaticAndSettings, StaticListReplacesStaticEntries)
{
    apply(0, on(8));
    const std::string list = mac_text(1) + " " + mac_text(2) + " 0123456789 zz:zz:zz:zz:zz:zz  " +
                             "aa:bb:cc:dd:ee:ff:11 " + mac_text(1);
    EXPECT_EQ(0, static_list(0, list.c_str()));
    EXPECT_EQ((std::vector<std::string>{"01:0:0", "02:0:0"}), table(0));
    EXPECT_TRUE(logged("WARN Port-security: port 0: static MAC \"zz:zz:zz:zz:zz:zz\" is not a MAC address, skipped"));
    EXPECT_TRUE(logged_containing("static MAC \"aa:bb:cc:dd:ee:ff:11\" is not a MAC address"));
    EXPECT_FALSE(logged_containing("\"0123456789\""));

    // a learned MAC named static turns static; a learned static MAC left out stays learned
    ASSERT_EQ(1, learn(0, 1));
    ASSERT_EQ(1, learn(0, 3));
    EXPECT_EQ(0, static_list(0, (mac_text(3) + " " + mac_text(4)).c_str()));
    EXPECT_EQ((std::vector<std::string>{"01:1:1", "03:0:1", "04:0:0"}), table(0));

    // in sticky mode it stays sticky and reaches the file
    apply(0, on(8, HAL_BRX_PS_VIOLATION_RESTRICT, 120, 1));
    EXPECT_EQ(0, static_list(0, mac_text(4).c_str()));
    EXPECT_EQ((std::vector<std::string>{"01:2:1", "03:2:1", "04:0:0"}), table(0));
    EXPECT_EQ(mac_text(1) + "\n" + mac_text(3) + "\n", read(sticky_file(0)));

    // no record: 1; no node: 0 and nothing changes
    EXPECT_EQ(1, hal_brx_port_security_static_mac_init(nullptr, 9, nullptr));
    EXPECT_EQ(0, hal_brx_port_security_static_mac_init(nullptr, 0, nullptr));
    EXPECT_EQ(3u, table(0).size());
}

// A list ending in a newline or parted by tabs keeps every MAC.
TEST_F(StaticAndSettings, StaticListPartedByAnyWhiteSpace)
{
    apply(0, on(8));
    const struct {
        std::string list;
        std::vector<std::string> table;
    } rows[] = {
        {mac_text(1) + " " + mac_text(2) + "\n", {"01:0:0", "02:0:0"}},
        {mac_text(3) + "\t" + mac_text(4), {"03:0:0", "04:0:0"}},
        {mac_text(5) + "\r\n", {"05:0:0"}},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(0, static_list(0, r.list.c_str())) << r.list;
        EXPECT_EQ(r.table, table(0)) << r.list;
    }
}

// Static MACs made while port security is off make the table; the dump of
// statics lists them whatever the state.
TEST_F(StaticAndSettings, StaticListWhilePortSecurityIsOff)
{
    ASSERT_EQ(nullptr, ifp(1)->ps_mac_ht);
    EXPECT_EQ(0, static_list(1, (mac_text(5) + " " + mac_text(6)).c_str()));
    EXPECT_EQ((std::vector<std::string>{"05:0:0", "06:0:0"}), table(1));
    capture out;
    EXPECT_EQ(1, hal_brx_port_security_dump_static_mac_api(nullptr, 1, out.out()));
    EXPECT_EQ("AA:BB:CC:DD:EE:05 \nAA:BB:CC:DD:EE:06 \n", out.text());
}

TEST_F(StaticAndSettings, LimitChangesAndSwitchingOnAndOff)
{
    apply(0, on(8));
    EXPECT_NE(nullptr, ifp(0)->ps_mac_ht);
    EXPECT_EQ(1, src_miss_protect(0));
    ASSERT_EQ(0, static_list(0, mac_text(1).c_str()));
    ASSERT_EQ(1, learn(0, 2));
    hal_if_key k = key(0);
    hal_brx_port_security_add_mac_to_ifp(nullptr, hal_brx_create_portsec_struct(nullptr, mac(3).b, &k, 2), &k);

    // raising flushes nothing; lowering flushes learned and sticky entries, keeps static ones
    apply(0, on(9));
    EXPECT_EQ(3u, table(0).size());
    EXPECT_FALSE(logged_containing("Flushing port-sec macs"));
    apply(0, on(5));
    EXPECT_TRUE(logged("Flushing port-sec macs on port 0 vlan 0.0"));
    EXPECT_EQ((std::vector<std::string>{"01:0:0"}), table(0));
    EXPECT_EQ(5u, ifp(0)->ps_mac_limit);

    // during an in-service upgrade a lower limit flushes nothing
    ASSERT_EQ(1, learn(0, 2));
    kestd_issu_in_progress_set(1);
    apply(0, on(4));
    kestd_issu_in_progress_set(0);
    EXPECT_EQ(2u, table(0).size());

    // off: the table goes, source-miss protection off, the violation forgotten
    ifp(0)->ps_violation_active = 3;
    ifp(0)->ps_violation_count = 2;
    hal_brx_ps_settings off{};
    apply(0, off);
    EXPECT_EQ(nullptr, ifp(0)->ps_mac_ht);
    EXPECT_EQ(0, src_miss_protect(0));
    EXPECT_EQ(0u, ifp(0)->ps_violation_active);
    EXPECT_EQ(0u, ifp(0)->ps_violation_count);
    EXPECT_EQ(0u, ifp(0)->ps_enabled);

    // a refused protection switch is logged and the rest still applies, but
    // port security stays off until the chip takes it
    fail("kq_api_fdb_src_miss_protect_set", KQ_STATUS_ERROR);
    apply(0, on(4));
    EXPECT_TRUE(logged("port [swp1] : Failed to set SRC protect mode on interface 0"));
    EXPECT_NE(nullptr, ifp(0)->ps_mac_ht);
    EXPECT_EQ(0u, ifp(0)->ps_enabled);
    EXPECT_EQ(4u, ifp(0)->ps_mac_limit);
}

// A refused source-miss protection switch is tried again by the next
// settings: the chip must not go on learning on its own while port security
// counts as on. Sticky mode waits for it too, so the retry loads the file.
TEST_F(StaticAndSettings, RefusedProtectionSwitchIsTriedAgain)
{
    file(sticky_file(1), "aa:bb:cc:dd:ee:05\n");
    fail("kq_api_fdb_src_miss_protect_set", KQ_STATUS_ERROR);
    apply(1, on(4, HAL_BRX_PS_VIOLATION_RESTRICT, 120, 1));
    EXPECT_EQ(0, src_miss_protect(1));
    EXPECT_EQ(0u, ifp(1)->ps_enabled);
    EXPECT_EQ(0u, ifp(1)->ps_sticky_mac);

    kq_sim_calls_clear();
    kestd_log_clear();
    apply(1, on(4, HAL_BRX_PS_VIOLATION_RESTRICT, 120, 1));
    EXPECT_EQ(0u, kestd_log_find(-1, KESTD_LOG_ERR, "ERR ")) << "the copy and the load both worked";
    EXPECT_EQ(1u, kq_sim_call_count_of("kq_api_fdb_src_miss_protect_set"));
    EXPECT_EQ(1, src_miss_protect(1));
    EXPECT_EQ(1u, ifp(1)->ps_enabled);
    EXPECT_EQ(1u, ifp(1)->ps_sticky_mac);
    EXPECT_EQ((std::vector<std::string>{"05:2:0"}), table(1)) << "the sticky file loaded on the retry";
}

// Its mirror: a refused switch-off leaves port security on, with its MACs
// and its violation, since the chip still sends every new MAC to the
// admission; the next settings switch it off, and only then does the port
// forget them.
TEST_F(StaticAndSettings, RefusedProtectionSwitchOffIsTriedAgain)
{
    apply(2, on(2));
    ASSERT_EQ(0, static_list(2, mac_text(5).c_str()));
    ASSERT_EQ(1, learn(2, 1));
    ASSERT_EQ(0, learn(2, 2));
    ASSERT_NE(0u, ifp(2)->ps_violation_active);
    const std::vector<std::string> kept = table(2);
    ASSERT_FALSE(kept.empty());
    hal_brx_ps_settings off = on(2);
    off.enabled = 0;

    fail("kq_api_fdb_src_miss_protect_set", KQ_STATUS_ERROR);
    apply(2, off);
    EXPECT_TRUE(logged("port [swp3] : Failed to set SRC protect mode on interface 2"));
    EXPECT_EQ(1, src_miss_protect(2));
    EXPECT_EQ(1u, ifp(2)->ps_enabled);
    EXPECT_EQ(kept, table(2));
    EXPECT_NE(0u, ifp(2)->ps_violation_active);
    EXPECT_EQ(0, learn(2, 3)) << "the chip still protects: the limit still holds";

    kq_sim_fault_clear(nullptr);
    kq_sim_calls_clear();
    apply(2, off);
    EXPECT_EQ(1u, kq_sim_call_count_of("kq_api_fdb_src_miss_protect_set"));
    EXPECT_EQ(0, src_miss_protect(2));
    EXPECT_EQ(0u, ifp(2)->ps_enabled);
    EXPECT_EQ(nullptr, ifp(2)->ps_mac_ht);
    EXPECT_EQ(0u, ifp(2)->ps_violation_active);
    EXPECT_EQ(0u, ifp(2)->ps_violation_count);
}

// A shutdown violation running when the mode changes to restrict: the port
// comes out of protodown then, not never.
TEST_F(StaticAndSettings, ShutdownViolationTurnedRestrictLiftsProtodown)
{
    apply(3, on(1, HAL_BRX_PS_VIOLATION_SHUTDOWN, 180));
    ASSERT_EQ(1, learn(3, 1));
    ASSERT_EQ(0, learn(3, 2));
    ASSERT_TRUE(hal_brx_port_security_check_port_protodown(nullptr, 3));

    apply(3, on(1, HAL_BRX_PS_VIOLATION_RESTRICT, 180));
    ASSERT_EQ(2u, protodowns().size());
    EXPECT_EQ(0, protodowns()[1].on);
    EXPECT_EQ(3u, protodowns()[1].reason);
    EXPECT_TRUE(logged("Port-security: PROTODOWN violation cleared on swp4"));
    EXPECT_FALSE(hal_brx_port_security_check_port_protodown(nullptr, 3));
    EXPECT_EQ(1u, ifp(3)->ps_violation_mode);
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_TRUE(logged("Port-security: RESTRICT violation cleared on swp4"));
    EXPECT_EQ(2u, protodowns().size());

    // the lift refused: the mode stays shutdown, and the violation's end lifts it
    ASSERT_EQ(1, learn(3, 3));
    apply(3, on(1, HAL_BRX_PS_VIOLATION_SHUTDOWN, 180));
    ASSERT_EQ(0, learn(3, 4));
    ASSERT_TRUE(hal_brx_port_security_check_port_protodown(nullptr, 3));
    kestd_protodown_fail(1);
    apply(3, on(1, HAL_BRX_PS_VIOLATION_RESTRICT, 180));
    EXPECT_TRUE(logged("ERR Bringing up port swp4 from protodown failed"));
    EXPECT_EQ(0u, ifp(3)->ps_violation_mode);
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(0, protodowns().back().on);
    EXPECT_EQ(1, protodowns().back().result);
    EXPECT_FALSE(hal_brx_port_security_check_port_protodown(nullptr, 3));
}

// A restrict violation running when the mode changes to shutdown becomes a
// shutdown violation.
TEST_F(StaticAndSettings, RestrictViolationTurnedShutdown)
{
    apply(2, on(1, HAL_BRX_PS_VIOLATION_RESTRICT, 180));
    ASSERT_EQ(1, learn(2, 1));
    ASSERT_EQ(0, learn(2, 2));
    ASSERT_EQ(3u, ifp(2)->ps_violation_active);
    apply(2, on(1, HAL_BRX_PS_VIOLATION_SHUTDOWN, 0));
    EXPECT_TRUE(logged("WARN Port-security: Port swp3 is PROTODOWN due to active violation"));
    ASSERT_EQ(1u, protodowns().size());
    EXPECT_EQ(1, protodowns()[0].on);
    EXPECT_EQ(3u, ifp(2)->ps_violation_active) << "the timeout stored before the change";
    EXPECT_TRUE(table(2).empty());
    EXPECT_EQ(1u, kestd_portsec_sync_count());
    EXPECT_EQ(0u, ifp(2)->ps_violation_mode);
    EXPECT_EQ(0u, ifp(2)->ps_violation_timeout);
}

} // namespace
} // namespace portsec_test
