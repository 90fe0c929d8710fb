// The flexible forwarding profile: shares from the traffic file.
#include "rm_fixture.h"
#include "backend/brx/core/hal_brx_kvd_profile.h"

#include <cstring>
#include <sstream>

namespace rmtest {
namespace {

// Writes a traffic.conf with seven shares, brings up one corvane2-family chip with the resource
// manager alone, selects forwarding profile 15 and checks what hal_brx_kvd_profile_config commits
// or refuses. The default shares add up to 95, so a test that leaves them alone commits. The
// refusal tests commit a good profile first and then compare the limits with that snapshot.
// Template rows live in the chip's own table, outside the fixture, and a good read stores the
// file's shares in row 15.
struct Shares {
    float mac = 20, ipv4_route = 20, ipv6_route = 10, ipv4_neighbor = 10, ipv6_neighbor = 10,
          adjacency = 10, acl = 15;
};

class FlexProfileTest : public RmFixture {
protected:

    void write_traffic(const std::string &text) { file("/etc/velorin/datapath/traffic.conf", text); }

    void write_shares(const Shares &s)
    {
        std::ostringstream o;
        o << "forwarding_table/flex/mac/mac_route_share = " << s.mac << "\n"
          << "forwarding_table/flex/route/ipv4_route_share = " << s.ipv4_route << "\n"
          << "forwarding_table/flex/route/ipv6_route_share = " << s.ipv6_route << "\n"
          << "forwarding_table/flex/neighbor/ipv4_neighbor_share = " << s.ipv4_neighbor << "\n"
          << "forwarding_table/flex/neighbor/ipv6_neighbor_share = " << s.ipv6_neighbor << "\n"
          << "forwarding_table/flex/adjacency/adjacency_share = " << s.adjacency << "\n"
          << "forwarding_table/flex/acl/acl_share = " << s.acl << "\n";
        write_traffic(o.str());
    }

    // A reference into the table of the first chip, corvane2, so a read after a configure sees the
    // new shares. A test on another chip must index that chip's table.
    hal_brx_kvd_profile_template &flex_row() { return kCorvane2Family[0].templates()[15]; }

    // Commits the default profile, then asks for the flexible one.
    uint8_t flexible_after_default()
    {
        kestd_settings_set_forwarding_profile(1);
        EXPECT_EQ(hal_brx_kvd_profile_config(backend()), 1);
        // Taken between the two configures, so it holds the limits of profile 1. Clearing the log
        // next leaves just the lines of the flexible attempt for the later checks.
        good_ = limits_of(limits());
        kestd_log_clear();
        kestd_settings_set_forwarding_profile(15);
        return hal_brx_kvd_profile_config(backend());
    }

    // Fits refusals made while the shares are read, since it looks for the read failure line. Call
    // flexible_after_default first: it fills good_, which otherwise holds no limits at all.
    void expect_refused()
    {
        EXPECT_TRUE(logged("ERR Failed to read flex profile configuration"));
        EXPECT_EQ(profile()->kvd_profile_type_committed, 1u);
        EXPECT_EQ(limits_of(limits()), good_);
    }

    ref::Limits good_;
};

TEST_F(FlexProfileTest, CommitsWithTheFilesShares)
{
    Shares s;
    write_shares(s);
    bring_up(kCorvane2Family[0]);
    kestd_settings_set_forwarding_profile(15);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    EXPECT_EQ(profile()->kvd_profile_type_committed, 15u);

    const hal_brx_kvd_profile_data &c = flex_row().configured;
    // Half and full routes have no key in the file, yet both are expected at 100, as shares of the
    // IPv6 route block and not of the whole KVD. In ref::corvane2_limits a half share of 100 makes
    // r6 - half zero, so the whole block counts as overlap.
    const std::pair<const hal_brx_kvd_unit *, float> expect[] = {
        {&c.fdb_macs, s.mac},           {&c.ipv4_routes, s.ipv4_route},       {&c.ipv6_routes, s.ipv6_route},
        {&c.ipv4_neighbors, s.ipv4_neighbor}, {&c.ipv6_neighbors, s.ipv6_neighbor}, {&c.ecmp, s.adjacency},
        {&c.acls, s.acl},               {&c.ipv6_half_routes, 100.0f},        {&c.ipv6_full_routes, 100.0f},
    };
    for (const auto &[unit, share] : expect) {
        EXPECT_EQ(unit->type, HAL_BRX_KVD_UNIT_TYPE_PERCENT);
        EXPECT_FLOAT_EQ(unit->kvd_percent, share);
    }
    // The kinds the flexible row has no share for are sized with none.
    EXPECT_EQ(c.ipv4_multicast_routes.type, HAL_BRX_KVD_UNIT_TYPE_NONE);
    EXPECT_EQ(c.mpls_labels.type, HAL_BRX_KVD_UNIT_TYPE_NONE);
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES].value, 0u);
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_MPLS_LABELS].value, 0u);
    EXPECT_EQ(limits_of(limits()), ref::corvane2_limits(flex_row()));
}

TEST_F(FlexProfileTest, AnAclShareOfZeroCommitsNoAcls)
{
    Shares s;
    s.acl = 0;
    write_shares(s);
    bring_up(kCorvane2Family[1]);
    kestd_settings_set_forwarding_profile(15);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    // Nothing asked of the atcam-hash partition: it keeps its minimum size
    // and commits no ACL entries.
    EXPECT_EQ(memory()->kvd_memory_data[1].kvd_memory_user_size, 0u);
    // The reference takes max(0, 16384) aligned down to 16384, which is 16384, while its rescale
    // returns 0 for a zero denominator. So the ACL limit is valid with value 0, which is not the
    // same as an unset limit.
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_KVD_ATCAM_HASH].value, 16384u);
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_ACLS].valid, 1);
    EXPECT_EQ(limits()[HAL_BRX_RM_LIMIT_ACLS].value, 0u);
}

TEST_F(FlexProfileTest, SharesAddingUpToMoreThanTheKvdAreRefused)
{
    Shares s;
    // The other defaults add up to 75, so 50 here makes 125. Each share alone is within 0 to 100,
    // so the profile validator refuses the sum after the read, and expect_refused, which wants a
    // read failure, does not fit.
    s.mac = 50;
    write_shares(s);
    bring_up(kCorvane2Family[0]);
    EXPECT_EQ(flexible_after_default(), 0);
    EXPECT_TRUE(logged("ERR KVD: cumulative percentage 125.000000 greater than 100"));
    EXPECT_TRUE(logged("ERR KVD: Profile validator failed"));
    EXPECT_EQ(profile()->kvd_profile_type_committed, 1u);
    EXPECT_EQ(limits_of(limits()), good_);
}

TEST_F(FlexProfileTest, AShareOutsideZeroToHundredIsRefused)
{
    Shares s;
    s.adjacency = 101;
    write_shares(s);
    bring_up(kCorvane2Family[0]);
    const hal_brx_kvd_profile_template before = flex_row();
    EXPECT_EQ(flexible_after_default(), 0);
    EXPECT_TRUE(logged("ERR KVD: flexible profile share forwarding_table/flex/adjacency/adjacency_share "
                             "101.000000 outside 0 to 100"));
    expect_refused();
    // The row keeps what it had.
    EXPECT_EQ(flex_row().configured.ecmp.type, before.configured.ecmp.type);
}

// A share outside 0 to 100 is refused before the row is touched: the row
// keeps the shares of the last good read, which stay committed.
TEST_F(FlexProfileTest, ABadShareLeavesTheLastGoodSharesCommitted)
{
    struct Case {
        const char *what;
        void (*spoil)(Shares &);
        const char *line;
    };
    const Case cases[] = {
        {"negative", [](Shares &s) { s.ipv4_neighbor = -5; },
         "ERR KVD: flexible profile share forwarding_table/flex/neighbor/ipv4_neighbor_share -5.000000 outside 0 "
         "to 100"},
        {"just over 100", [](Shares &s) { s.mac = 100.5f; },
         "ERR KVD: flexible profile share forwarding_table/flex/mac/mac_route_share 100.500000 outside 0 to 100"},
    };
    bring_up(kCorvane2Family[2]);
    Shares good;
    write_shares(good);
    kestd_settings_set_forwarding_profile(15);
    ASSERT_EQ(hal_brx_kvd_profile_config(backend()), 1);
    // A copy by value, so the byte comparison in the loop catches a change even in a field that
    // moves no limit.
    const hal_brx_kvd_profile_data committed = kCorvane2Family[2].templates()[15].configured;
    const ref::Limits limits_before = limits_of(limits());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from the good shares, so in the second case ipv4_neighbor is back at
        // 10 and mac is the one bad value.
        Shares bad = good;
        c.spoil(bad);
        write_shares(bad);
        kestd_log_clear();
        EXPECT_EQ(hal_brx_kvd_profile_config(backend()), 0);
        EXPECT_TRUE(logged(c.line));
        EXPECT_TRUE(logged("ERR Failed to read flex profile configuration"));
        EXPECT_EQ(std::memcmp(&kCorvane2Family[2].templates()[15].configured, &committed, sizeof(committed)), 0);
        EXPECT_EQ(profile()->kvd_profile_type_committed, 15u);
        EXPECT_EQ(limits_of(limits()), limits_before);
    }
}

TEST_F(FlexProfileTest, AMissingKeyIsRefused)
{
    // Six keys are absent; the message expected below names the IPv4 route share, the first of
    // them in write_shares order.
    write_traffic("forwarding_table/flex/mac/mac_route_share = 20\n");
    bring_up(kCorvane2Family[0]);
    EXPECT_EQ(flexible_after_default(), 0);
    EXPECT_TRUE(logged("ERR Failed to read ipv4 route config: forwarding_table/flex/route/ipv4_route_share missing or "
                       "not a number in /etc/velorin/datapath/traffic.conf"));
    expect_refused();
}

} // namespace
} // namespace rmtest
