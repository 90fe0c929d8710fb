// The resource manager in a whole simulated switch: slot 0 brings the chip
// up, and the chip's SDK initialisation applies the daemon's forwarding
// profile through the resource manager.
#include "rm_fixture.h"
#include "backend/brx/core/hal_brx_kvd_memory.h"
#include "backend/brx/core/hal_brx_kvd_profile.h"
#include "tests/spine/spine_fixture.h"

namespace rmtest {
namespace {

// Runs the whole bring-up of a simulated switch and checks what the forwarding profile setting
// leaves in the resource manager. Each test body runs inside spine::isolated, where the board, the
// profile and, for profile 15, the traffic file are set before the backend comes up, since
// bring-up itself applies the profile. Good profiles are judged by the committed type and the
// limits, unusable ones by a failed init, a log line and untouched limits.
class RmBringUpTest : public spine::switch_test {
protected:
    // The six fixed shares add up to 80, so "15" gives 95 and commits. The ACL share is text
    // placed in the file as it stands, which lets a case pass "101".
    void flex_shares(const char *acl_share)
    {
        file("/etc/velorin/datapath/traffic.conf",
             std::string("forwarding_table/flex/mac/mac_route_share = 20\n"
                         "forwarding_table/flex/route/ipv4_route_share = 20\n"
                         "forwarding_table/flex/route/ipv6_route_share = 10\n"
                         "forwarding_table/flex/neighbor/ipv4_neighbor_share = 10\n"
                         "forwarding_table/flex/neighbor/ipv6_neighbor_share = 10\n"
                         "forwarding_table/flex/adjacency/adjacency_share = 10\n"
                         "forwarding_table/flex/acl/acl_share = ") +
                 acl_share + "\n");
    }
};

TEST_F(RmBringUpTest, Corvane2DefaultProfileCommitsTemplateOne)
{
    spine::isolated([&] {
        board("corvane2");
        kestd_settings_set_forwarding_profile(0);
        // Read before bring-up because the limits follow from the reservation the memory model saw
        // at that time. The default argument of corvane2_limits would read the resource again
        // afterwards, when it may differ.
        const uint64_t rpf_at_start = ref::rpf();
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        hal_brx_kvd_profile *prof = hal_brx_kvd_profile_get(h);
        EXPECT_EQ(prof->kvd_profile_type_committed, 1u);
        const hal_brx_rm_limit *l = hal_brx_rm_limits_get(h);
        EXPECT_EQ(limits_of(l), ref::corvane2_limits(prof->kvd_profile_data[1], rpf_at_start));
        // These eleven indices match the eleven limits that ref::corvane2_limits fills in.
        // Together with the five below they cover 0 to 15 once each, so a limit that turns valid
        // or invalid by mistake shows up with its index.
        for (int index : {0, 2, 3, 4, 5, 7, 8, 9, 10, 11, 15})
            EXPECT_EQ(l[index].valid, 1) << index;
        for (int index : {1, 6, 12, 13, 14})
            EXPECT_EQ(l[index].valid, 0) << index;
        EXPECT_TRUE(spine::logged_containing("sw: fdb "));
        EXPECT_TRUE(spine::logged_containing("hw: kvd linear "));
        for (hash_table_t *ht : {hal_brx_kvd_memory_ht, hal_brx_kvd_profile_ht}) {
            ASSERT_NE(ht, nullptr);
            EXPECT_NE(kestd::zof_read(hal_hash_table_zof_path(ht)).find(": 1 entries"), std::string::npos);
        }
        // The same figure that ref::corvane2_max takes off the KVD, so the two have to change
        // together.
        EXPECT_EQ(hal_brx_rm_ecmp_reserved_size_get(h), 8704u);
    });
}

TEST_F(RmBringUpTest, FlexibleProfileFromTheTrafficFile)
{
    spine::isolated([&] {
        board("corvane2");
        flex_shares("15");
        kestd_settings_set_forwarding_profile(15);
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        hal_brx_kvd_profile *prof = hal_brx_kvd_profile_get(h);
        EXPECT_EQ(prof->kvd_profile_type_committed, 15u);
        EXPECT_FLOAT_EQ(prof->kvd_profile_data[15].configured.acls.kvd_percent, 15.0f);
        // The traffic file has no key for half routes; this 100 is set when the flexible row is
        // filled in.
        EXPECT_FLOAT_EQ(prof->kvd_profile_data[15].configured.ipv6_half_routes.kvd_percent, 100.0f);
    });
}

// Profiles that cannot be applied fail the SDK initialisation, and with it
// slot 0, with a clear line; the daemon is not stopped.
TEST_F(RmBringUpTest, UnusableProfilesFailBringUpWithoutStopping)
{
    struct Case {
        const char *what;
        uint32_t profile;
        const char *acl_share;
        const char *line;
    };
    // The first two and the last case come with a usable traffic file, so the profile number alone
    // causes the failure. A null acl_share means that the file is written without the ACL key. The
    // last line stops at "(0 to " and so does not depend on the number of templates.
    const Case cases[] = {
        {"lpm-test", 11, "15", "ERR Forwarding profile lpm-test is not supported on this platform"},
        {"ecmp-nh-heavy", 19, "15", "ERR Forwarding profile ecmp-nh-heavy is not supported on this platform"},
        {"share over 100", 15, "101", "ERR Failed to read flex profile configuration"},
        {"missing share", 15, nullptr, "ERR Failed to read acl config"},
        // A kestd.conf value with no template ends bring-up instead of aborting.
        {"beyond the templates", 255, "15", "ERR kestd/forwarding_profile 255 is not a profile of this chip (0 to "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        spine::isolated([&] {
            board("corvane2");
            if (c.acl_share)
                flex_shares(c.acl_share);
            else
                file("/etc/velorin/datapath/traffic.conf", "forwarding_table/flex/mac/mac_route_share = 20\n"
                                                           "forwarding_table/flex/route/ipv4_route_share = 20\n"
                                                           "forwarding_table/flex/route/ipv6_route_share = 10\n"
                                                           "forwarding_table/flex/neighbor/ipv4_neighbor_share = 10\n"
                                                           "forwarding_table/flex/neighbor/ipv6_neighbor_share = 10\n"
                                                           "forwarding_table/flex/adjacency/adjacency_share = 10\n");
            kestd_settings_set_forwarding_profile(c.profile);
            // Enumerates and initialises by hand, because the handle is needed after the init has
            // failed. The caller owns the ports array and frees it; the handle stays in use.
            spine::enumeration e = spine::enumerate();
            ASSERT_EQ(e.found, 1);
            std::free(e.ports);
            EXPECT_EQ(hal_brx_backend_init(e.handle, 0), 0);
            EXPECT_TRUE(spine::logged_containing(c.line));
            hal_brx_kvd_profile *prof = hal_brx_kvd_profile_get(e.handle);
            // 0 means that nothing was committed: even the default setting 0 is recorded as type 1
            // on this chip after a good bring-up.
            EXPECT_EQ(prof->kvd_profile_type_committed, 0u);
            for (int i = 0; i < HAL_BRX_RM_LIMIT_MAX; i++)
                EXPECT_EQ(hal_brx_rm_limits_get(e.handle)[i].valid, 0) << i;
        });
    }
}

TEST_F(RmBringUpTest, CorvaneBringUpLeavesEveryLimitInvalid)
{
    spine::isolated([&] {
        board("corvane");
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        // Bring-up succeeds here although no limit becomes valid, so on corvane invalid limits
        // alone are no sign of failure.
        for (int i = 0; i < HAL_BRX_RM_LIMIT_MAX; i++)
            EXPECT_EQ(hal_brx_rm_limits_get(h)[i].valid, 0) << i;
        EXPECT_EQ(hal_brx_rm_ecmp_reserved_size_get(h), 4480u);
        EXPECT_EQ(hal_brx_kvd_memory_get(h)->kvd_memory_types, 3u);
    });
}

} // namespace
} // namespace rmtest
