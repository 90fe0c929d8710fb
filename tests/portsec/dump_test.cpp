// Port-security dumps (slots 218, 219, 224, 227) as golden text.
#include "portsec_fixture.h"
#include "backend/brx/l2/hal_brx_port_security_dump.h"

namespace portsec_test {
namespace {

// Builds one fixed state of three ports and compares what the port-security dumps print with
// golden strings, spacing and tabs included. SetUp lowers the port count to three after the base
// has made four ports, so walks over all ports end at swp3. Each test starts from three_ports, may
// change settings or the porttab, then captures a dump. The return codes differ: a complete walk
// gives 1 from the MAC dump but 0 from the status dump.
class Dumps : public PortSecWorld {
protected:
    void SetUp() override
    {
        PortSecWorld::SetUp();
        kestd_port_count_set(3);
    }
    // Port 0 off; port 1 on with an empty table; port 2 with a static, a
    // dynamic and a sticky entry.
    void three_ports()
    {
        apply(1, on(8));
        apply(2, on(8));
        ASSERT_EQ(0, static_list(2, mac_text(1).c_str()));
        ASSERT_EQ(1, learn(2, 2));
        hal_if_key k = key(2);
        // The port is not in sticky mode, so learning could not make this entry. It is added
        // directly as type 2, sticky, and without a learn it stays not installed. The last byte 1f
        // also shows that the dumps print hex letters in upper case.
        hal_brx_port_security_add_mac_to_ifp(nullptr, hal_brx_create_portsec_struct(nullptr, mac(0x1f).b, &k, 2), &k);
        entry(2, 0x1f)->sticky_age = 4;
    }
};

const std::string kEq78(78, '=');
const std::string kEq80(80, '=');
const std::string kMinus80(80, '-');
const std::string kHeading = "MAC Address \t \t TYPE \t \t STATUS \t sticky_age \n";

TEST_F(Dumps, MacTablesOfAllPorts)
{
    three_ports();
    capture out;
    EXPECT_EQ(1, hal_brx_port_security_dump_mac_api(nullptr, out.out()));
    // swp1 has no MAC table, so its block stops after the heading. swp2 has an empty table and
    // still gets the closing rule. Only the sticky row shows an age; the others print -1.
    const std::string want = "Interface swp1\n" + kEq78 + "\n" + kHeading +                         //
                             "Interface swp2\n" + kEq78 + "\n" + kHeading + kEq78 + "\n" +           //
                             "Interface swp3\n" + kEq78 + "\n" + kHeading +                          //
                             "AA:BB:CC:DD:EE:01 \t Static \t Not Installed \t -1 \n" +               //
                             "AA:BB:CC:DD:EE:02 \t Dynamic \t Installed \t -1 \n" +                  //
                             "AA:BB:CC:DD:EE:1F \t Sticky \t Not Installed \t 4 \n" + kEq78 + "\n";
    EXPECT_EQ(want, out.text());
    EXPECT_TRUE(logged("AA:BB:CC:DD:EE:1F \t Sticky \t Not Installed \t 4"));

    capture statics;
    EXPECT_EQ(1, hal_brx_port_security_dump_static_mac_api(nullptr, 2, statics.out()));
    EXPECT_EQ("AA:BB:CC:DD:EE:01 \n", statics.text());
    // Port 0 has no table and port 9 no interface record. Both calls return 1 and must leave the
    // text already captured from port 2 as it was.
    EXPECT_EQ(1, hal_brx_port_security_dump_static_mac_api(nullptr, 0, statics.out()));
    EXPECT_EQ(1, hal_brx_port_security_dump_static_mac_api(nullptr, 9, statics.out()));
    EXPECT_EQ("AA:BB:CC:DD:EE:01 \n", statics.text());

    capture discard;
    EXPECT_EQ(1, hal_brx_port_security_dump_discard_mac_api(nullptr, discard.out()));
    EXPECT_EQ("", discard.text());
}

TEST_F(Dumps, StatusOfAllPorts)
{
    three_ports();
    // port 1 shut down by a violation, port 2 restricted
    apply(1, on(0, HAL_BRX_PS_VIOLATION_SHUTDOWN, 300));
    // A limit of 0 admits nothing, so the first MAC is already a violation.
    ASSERT_EQ(0, learn(1, 9));
    apply(2, on(1, HAL_BRX_PS_VIOLATION_RESTRICT, 120));
    // Lowering the limit from 8 to 1 flushed the dynamic and sticky entries but kept the static
    // one, which fills the only place.
    ASSERT_EQ(0, learn(2, 9));
    capture out;
    EXPECT_EQ(0, hal_brx_port_security_dump_port_status(nullptr, out.out()));
    // The timeouts are set in seconds and shown in minutes: 300 gives 5 and 120 gives 2. Only the
    // shutdown violation shows PRDN; the restricted port stays UP.
    const std::string want = kEq80 + "\n" + "Interface  Status     Violation active(mins)    Violation count\n" + kEq80 +
                             "\n" +                                                                  //
                             "swp1       NA              0                         0         \n" + kMinus80 + "\n" +
                             "swp2       PRDN            5                         1         \n" + kMinus80 + "\n" +
                             "swp3       UP              2                         1         \n" + kMinus80 + "\n";
    EXPECT_EQ(want, out.text());
}

TEST_F(Dumps, NoOutputAndMissingNames)
{
    three_ports();
    kestd_log_clear();
    EXPECT_EQ(1, hal_brx_port_security_dump_mac_api(nullptr, nullptr));
    EXPECT_EQ(0, hal_brx_port_security_dump_port_status(nullptr, nullptr));
    EXPECT_FALSE(logged_containing("failed to get linux_intf name"));

    // the second port has no porttab row: the dumps stop there
    porttab("# porttab\nswp1 xe0 0\n");
    capture macs;
    EXPECT_EQ(0, hal_brx_port_security_dump_mac_api(nullptr, macs.out()));
    EXPECT_EQ("Interface swp1\n" + kEq78 + "\n" + kHeading, macs.text());
    capture status;
    EXPECT_EQ(1, hal_brx_port_security_dump_port_status(nullptr, status.out()));
    // One error for each dump. Ports 1 and 2 both lack a row, so dumps that carried on past the
    // first failed name would log four.
    EXPECT_EQ(2u, log_count("ERR hal_brx_port_name_get() failed to get linux_intf name"));
    EXPECT_NE(std::string::npos, status.text().find("swp1       NA"));
    EXPECT_EQ(std::string::npos, status.text().find("swp2"));
}

} // namespace
} // namespace portsec_test
