// The daemon's address, prefix, protocol and next-hop texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hal_acl.h"
#include "hal_if.h"
#include "hal_route.h"
#include "tests/support/captured.h"

namespace {

// Compares the daemon's text helpers with exact strings. Addresses and masks are built with
// inet_pton, then formatted into a buffer the caller owns, while the protocol names come back
// directly. The next-hop test prints to a captured stream instead, so its indents and line ends
// are checked too.
TEST(KestdText, AddressesPrefixesAndProtocols)
{
    char buf[64];
    // Both families use a 16-byte array; an IPv4 address fills just the first four bytes.
    uint8_t v4[16] = {};
    inet_pton(AF_INET, "192.0.2.7", v4);
    EXPECT_STREQ(hal_ip_to_string(0, v4, buf), "192.0.2.7");
    uint8_t v6[16] = {};
    inet_pton(AF_INET6, "2001:db8::1", v6);
    EXPECT_STREQ(hal_ip_to_string(1, v6, buf), "2001:db8::1");

    struct case_ {
        int v6;
        const char *addr;
        const char *mask;
        const char *want;
    };
    const case_ cases[] = {
        {0, "10.1.0.0", "255.255.0.0", "10.1.0.0/16"},
        {0, "0.0.0.0", "0.0.0.0", "0.0.0.0/0"},
        {1, "2001:db8::", "ffff:ffff::", "2001:db8::/32"},
    };
    for (const case_ &c : cases) {
        hal_ipprefix p{};
        inet_pton(c.v6 ? AF_INET6 : AF_INET, c.addr, p.addr);
        inet_pton(c.v6 ? AF_INET6 : AF_INET, c.mask, p.mask);
        EXPECT_STREQ(hal_ip_prefix_to_string(c.v6, buf, &p), c.want) << c.addr;
    }
    EXPECT_STREQ(nfct_l4protocol_to_string(6), "tcp");
    EXPECT_STREQ(nfct_l4protocol_to_string(17), "udp");
    EXPECT_STREQ(nfct_l4protocol_to_string(58), "icmpv6");
    EXPECT_STREQ(nfct_l4protocol_to_string(200), "unknown");
}

TEST(KestdText, NextHopPrintsAtTheIndentGiven)
{
    hal_nh_path nh{};
    nh.ifkey.type = HAL_IF_TYPE_PORT;
    nh.ifkey.id = 2;
    nh.vlan = 10;
    nh.family = HAL_AF_INET;
    inet_pton(AF_INET, "10.0.0.2", nh.gw);
    const uint8_t mac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(nh.mac, mac, 6);
    testsupport::captured cap;
    FILE *out = cap.out();
    ASSERT_NE(out, nullptr);
    // Indent 2 puts three blanks before the heading and five before each field.
    hal_next_hop_entry_print(&nh, 0, out, 2, 0);
    char key[256];
    // The interface text is taken from the daemon's own formatter, so this test does not fix its
    // spelling.
    hal_if_key_to_str(&nh.ifkey, key);
    EXPECT_EQ(cap.text(), std::string("   next-hop -\n     if-key ") + key +
                                          "\n     vlan 10\n     gateway 10.0.0.2\n     mac 00:11:22:33:44:55\n");
}

} // namespace
