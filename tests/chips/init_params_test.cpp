// TCAM profile readers, flexible forwarding shares and the broadcast-domain
// limits, over file contents under a scratch root.
#include <cmath>

#include "chips_fixture.h"
#include "datapath/hal_brx_datapath_init_params.h"

namespace chips {
namespace {

// The tests write small configuration files, call the datapath readers on them, and compare
// returned codes, filled structures, log text and exit status. The TCAM getters are called again
// after each rewrite of their file, while the broadcast-domain reader keeps its first answer in
// the global hal_brx_sdk_init_params. That is why a test that wants a second answer empties the
// global first. div_by picks the cold (1) or warm (2) limits and must be set before the read. The
// log is shared as well, so loops that check messages clear it before acting.
class tcam_profile : public rooted_test {};

// A row gives the file text and the five codes expected from it, so a changed default shows up in
// many rows at once. With no key to read the codes are 0, 3, 0, 0, 0.
struct tcam_case {
    const char *name;
    // A null pointer and an empty string are different inputs: the first leaves the path absent,
    // the second creates a file with no keys.
    const char *file;  // contents of tcam_profile.conf; nullptr: no file
    int profile, mode, replication, max_acl, max_ipmc;
};

TEST_F(tcam_profile, every_getter_maps_the_file_contents)
{
    // The codes are not the written numbers. Replication 0, 2, 4, 8 and 16 read as 5, 4, 3, 2 and
    // 1, and an absent key as 0. An unlisted 32 gives 2, the same as 8. An unknown profile gives 0
    // and an unknown mode 3, the same as when the key is absent.
    const tcam_case cases[] = {
        {"no file", nullptr, 0, 3, 0, 0, 0},
        {"empty file", "", 0, 3, 0, 0, 0},
        {"all keys",
         "tcam_resource/profile = acl-heavy\ntcam_resource/mode = static\ntcam_resource/replication = 8\n"
         "tcam_resource/max_acl = 2000\ntcam_resource/max_ipmc = 300\n",
         3, 1, 2, 2000, 300},
        {"dynamic, replication 0", "tcam_resource/mode = dynamic\ntcam_resource/replication = 0\n", 0, 0, 5, 0, 0},
        {"disabled, replication 16", "tcam_resource/profile = disabled\ntcam_resource/mode = disabled\n"
                                     "tcam_resource/replication = 16\n", 1, 2, 1, 0, 0},
        {"replication 2 and 4", "tcam_resource/replication = 2\n", 0, 3, 4, 0, 0},
        {"replication 4", "tcam_resource/replication = 4\n", 0, 3, 3, 0, 0},
        {"unknown replication", "tcam_resource/replication = 32\n", 0, 3, 2, 0, 0},
        {"mode is case-sensitive", "tcam_resource/mode = Dynamic\n", 0, 3, 0, 0, 0},
        {"profile names", "tcam_resource/profile = ipmc-max\n", 5, 3, 0, 0, 0},
        {"profile ip-acl-heavy", "tcam_resource/profile = ip-acl-heavy\n", 6, 3, 0, 0, 0},
        {"profile performant", "tcam_resource/profile = performant\n", 4, 3, 0, 0, 0},
        {"profile ipmc-heavy", "tcam_resource/profile = ipmc-heavy\n", 2, 3, 0, 0, 0},
        {"unknown profile", "tcam_resource/profile = huge\n", 0, 3, 0, 0, 0},
        {"numbers that are not", "tcam_resource/max_acl = abc\ntcam_resource/max_ipmc = 12x\n", 0, 3, 0, 0, 12},
    };
    for (const tcam_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's file has to go first, or the row without a file would read the text
        // its predecessor left.
        std::filesystem::remove(full(HAL_BRX_TCAM_PROFILE_CONF));
        if (c.file)
            file(HAL_BRX_TCAM_PROFILE_CONF, c.file);
        // All five getters run on every row, so a row that sets a single key also proves that the
        // other four keep their defaults.
        EXPECT_EQ(hal_brx_datapath_tcam_resource_attribute_profile_get(), c.profile);
        EXPECT_EQ(hal_brx_datapath_tcam_resource_attribute_mode_get(), c.mode);
        EXPECT_EQ(hal_brx_datapath_tcam_resource_attribute_opt_mode_param_get(), c.replication);
        EXPECT_EQ(hal_brx_datapath_tcam_resource_attribute_max_acl_get(), c.max_acl);
        EXPECT_EQ(hal_brx_datapath_tcam_resource_attribute_max_ipmc_get(), c.max_ipmc);
    }
}

TEST_F(tcam_profile, bad_texts_are_reported_with_file_and_key)
{
    // The expected code and the expected message are separate columns because a reported value can
    // still yield a number: 12x is reported yet gives 12, while abc gives 0. The two large counts
    // bracket the int range: 2147483647 is accepted, and 4294967296 is reported and gives 0.
    struct bad_case {
        const char *line;
        // Plain function pointers let one loop drive getters for different keys, since they share
        // the same signature.
        int (*getter)(void);
        int code;
        const char *error;  // nullptr: a good value, nothing reported
    } cases[] = {
        {"tcam_resource/max_acl = -5", hal_brx_datapath_tcam_resource_attribute_max_acl_get, 0,
         "ERR /etc/brx/datapath/tcam_profile.conf: tcam_resource/max_acl value '-5' is not a count"},
        {"tcam_resource/max_acl = 4294967296", hal_brx_datapath_tcam_resource_attribute_max_acl_get, 0,
         "ERR /etc/brx/datapath/tcam_profile.conf: tcam_resource/max_acl value '4294967296' is not a count"},
        {"tcam_resource/max_ipmc = 12x", hal_brx_datapath_tcam_resource_attribute_max_ipmc_get, 12,
         "ERR /etc/brx/datapath/tcam_profile.conf: tcam_resource/max_ipmc value '12x' is not a count"},
        {"tcam_resource/max_ipmc = abc", hal_brx_datapath_tcam_resource_attribute_max_ipmc_get, 0,
         "ERR /etc/brx/datapath/tcam_profile.conf: tcam_resource/max_ipmc value 'abc' is not a count"},
        {"tcam_resource/max_acl = 2147483647", hal_brx_datapath_tcam_resource_attribute_max_acl_get, 2147483647,
         nullptr},
        {"tcam_resource/mode = Dynamic", hal_brx_datapath_tcam_resource_attribute_mode_get, 3,
         "ERR /etc/brx/datapath/tcam_profile.conf: tcam_resource/mode value 'Dynamic' is not a known setting"},
        {"tcam_resource/replication = 32", hal_brx_datapath_tcam_resource_attribute_opt_mode_param_get, 2,
         "ERR /etc/brx/datapath/tcam_profile.conf: tcam_resource/replication value '32' is not a known setting"},
        {"tcam_resource/replication = 16", hal_brx_datapath_tcam_resource_attribute_opt_mode_param_get, 1, nullptr},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.line);
        file(HAL_BRX_TCAM_PROFILE_CONF, std::string(c.line) + "\n");
        // Without this, an error logged for an earlier row could satisfy the search, or spoil the
        // check of a good row.
        kestd_log_clear();
        EXPECT_EQ(c.getter(), c.code);
        // A good value must leave no ERR line at all, so the other branch searches by prefix and
        // expects a count of zero.
        if (c.error)
            EXPECT_TRUE(logged(c.error, KESTD_LOG_ERR)) << c.error;
        else
            EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_ERR, "ERR "), 0u);
    }
}

TEST_F(tcam_profile, a_missing_key_warns_with_its_path_and_a_read_one_logs_under_platform_debug)
{
    file(HAL_BRX_TCAM_PROFILE_CONF, "tcam_resource/mode = static\n");
    // The returned string belongs to the caller, who has to free it. A null result means the key
    // was not found.
    char *value = hal_brx_datapath_tcam_profile_info_get("tcam_resource/mode");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "static");
    std::free(value);
    EXPECT_TRUE(logged("Read the tcam_info static for tcam_resource/mode"));

    EXPECT_EQ(hal_brx_datapath_tcam_profile_info_get("tcam_resource/max_acl"), nullptr);
    EXPECT_TRUE(logged("WARN zof_config_get failed for tcam_resource/max_acl"));

    // The first read logged the very text that must now be absent, so the log is emptied before
    // the platform bit is switched off.
    kestd_log_clear();
    hal_brx_logging &= ~HAL_BRX_LOG_PLATFORM;
    value = hal_brx_datapath_tcam_profile_info_get("tcam_resource/mode");
    // The second value is not examined, and free accepts null, so no assertion is needed before
    // it.
    std::free(value);
    EXPECT_FALSE(logged_containing("Read the tcam_info"));
}

class flex_profile : public rooted_test {
protected:
    // The six fixed shares add up to 80 (10 + 20 + 5.5 + 15 + 10 + 19.5), so an argument of 20
    // makes 100. The ACL share is the parameter because it is read last, which lets a test see
    // whether the reader got that far.
    static std::string shares(float acl)
    {
        // std::to_string prints a float with six decimals, so 20 is written as 20.000000 and the
        // reader has to accept that form.
        return "forwarding_table/flex/mac/mac_route_share = 10\n"
               "forwarding_table/flex/route/ipv4_route_share = 20\n"
               "forwarding_table/flex/route/ipv6_route_share = 5.5\n"
               "forwarding_table/flex/neighbor/ipv4_neighbor_share = 15\n"
               "forwarding_table/flex/neighbor/ipv6_neighbor_share = 10\n"
               "forwarding_table/flex/adjacency/adjacency_share = 19.5\n"
               "forwarding_table/flex/acl/acl_share = " +
               std::to_string(acl) + "\n";
    }
};

TEST_F(flex_profile, all_seven_shares_land_in_their_fields)
{
    file(HAL_BRX_TRAFFIC_CONF, shares(20));
    // Zeroed fields make a share that was not stored visible, since none of the expected values is
    // 0.
    hal_brx_flex_profile_config profile{};
    // A return of 1 means that all the shares were read; 0 means that one was refused.
    EXPECT_EQ(hal_brx_flex_profile_config_set(nullptr, &profile), 1);
    EXPECT_FLOAT_EQ(profile.mac_table.mac_route_share, 10);
    EXPECT_FLOAT_EQ(profile.route_table.ipv4_route_share, 20);
    EXPECT_FLOAT_EQ(profile.route_table.ipv6_route_share, 5.5);
    EXPECT_FLOAT_EQ(profile.neighbor_table.ipv4_neighbor_share, 15);
    EXPECT_FLOAT_EQ(profile.neighbor_table.ipv6_neighbor_share, 10);
    EXPECT_FLOAT_EQ(profile.adjacency_table.adjacency_share, 19.5);
    EXPECT_FLOAT_EQ(profile.acl_table.acl_share, 20);
}

TEST_F(flex_profile, a_missing_share_or_minus_one_stops_at_that_share)
{
    // The dropped keys come from the start, middle and near end of the reading order. The ACL key
    // is left in the file in these rows, because its field serves as the marker for an early stop.
    struct missing_case {
        const char *drop;   // key line removed from the file
        const char *error;
    } cases[] = {
        {"forwarding_table/flex/mac/mac_route_share", "ERR Failed to read mac route config"},
        {"forwarding_table/flex/route/ipv6_route_share", "ERR Failed to read ipv6 route config"},
        {"forwarding_table/flex/neighbor/ipv4_neighbor_share", "ERR Failed to read ipv4 neighbor config"},
        {"forwarding_table/flex/adjacency/adjacency_share", "ERR Failed to read adjacency config"},
    };
    // Each refusal names the key and the file it is missing from.
    auto refusal = [](const missing_case &c) {
        // The adjacent literal and the path macro are joined at compile time, before the result is
        // appended to the string.
        return std::string(c.error) + ": " + c.drop + " missing or not a number in " HAL_BRX_TRAFFIC_CONF;
    };
    for (const missing_case &c : cases) {
        SCOPED_TRACE(c.drop);
        std::string text = shares(20);
        const size_t at = text.find(c.drop);
        // The erased length runs from the key through its newline, so no blank or half line stays
        // behind. For the first key, at is 0 and the newline is at 46, so 47 characters go.
        text.erase(at, text.find('\n', at) + 1 - at);
        file(HAL_BRX_TRAFFIC_CONF, text);
        kestd_log_clear();
        hal_brx_flex_profile_config profile{};
        // 42 differs from the 20 in the file, so finding it afterwards proves that the reader
        // returned before reaching the ACL share.
        profile.acl_table.acl_share = 42;
        EXPECT_EQ(hal_brx_flex_profile_config_set(nullptr, &profile), 0);
        EXPECT_TRUE(logged(refusal(c))) << refusal(c);
        EXPECT_FLOAT_EQ(profile.acl_table.acl_share, 42) << "fields after the failing one keep their contents";
    }

    // The reader uses -1 as its mark for a failed read, so a share written as -1 is refused with
    // the same message as a missing one.
    file(HAL_BRX_TRAFFIC_CONF, shares(-1));
    hal_brx_flex_profile_config profile{};
    EXPECT_EQ(hal_brx_flex_profile_config_set(nullptr, &profile), 0);
    EXPECT_TRUE(logged("ERR Failed to read acl config: forwarding_table/flex/acl/acl_share missing or not a number in "
                       HAL_BRX_TRAFFIC_CONF));

    // The start value 7 shows that a failed read overwrites the output with -1 instead of leaving
    // it alone.
    float out = 7;
    EXPECT_EQ(hal_brx_flex_profile_config_read("forwarding_table/flex/none", &out), 0);
    EXPECT_FLOAT_EQ(out, -1);
}

// The limits of each chip generation, cold and warm.
struct limits_case {
    const char *chip;
    const hal_brx_sdk_init_param_info *info;
    // The triples hold minimum, maximum and default in that order; expect_range and the [2]
    // lookups for defaults depend on it.
    uint32_t cold_vlans[3], cold_subifs[3], cold_fid;
    uint32_t warm_vlans[3], warm_subifs[3], warm_fid;
    uint32_t ports;
};

// For the first four chips the FID budget equals ports plus the VLAN maximum, for example 258 +
// 15863 = 16121 on corvane4. corvane5 does not follow this: 514 + 4190 is 4704 against 8191. Take
// care to change its numbers separately.
const limits_case kLimits[] = {
    {"corvane1", &corvane1_init_param_info, {4096, 10108, 6143}, {0, 872, 872}, 10236,
     {4096, 4990, 4096}, {0, 372, 372}, 5118, 128},
    {"corvane2", &corvane2_init_param_info, {4096, 15996, 6143}, {0, 3872, 3872}, 16124,
     {4096, 7934, 4096}, {0, 1872, 1872}, 8062, 128},
    {"corvane3", &corvane3_init_param_info, {4096, 15996, 6143}, {0, 3872, 3872}, 16124,
     {4096, 7934, 4096}, {0, 1872, 1872}, 8062, 128},
    {"corvane4", &corvane4_init_param_info, {4096, 15863, 6143}, {0, 7742, 7742}, 16121,
     {4096, 7802, 4096}, {0, 3702, 3702}, 8060, 258},
    {"corvane5", &corvane5_init_param_info, {4096, 4190, 4190}, {0, 3486, 3486}, 8191,
     {1581, 2095, 2095}, {0, 1446, 1446}, 4095, 514},
};

// Taking the array by reference to exactly three elements makes a wrong size a compile error.
// Failures are reported at the lines in here, so callers set a trace naming the chip.
void expect_range(const hal_brx_sdk_param_range &r, const uint32_t (&want)[3])
{
    EXPECT_EQ(r.min, want[0]);
    EXPECT_EQ(r.max, want[1]);
    EXPECT_EQ(r.dflt, want[2]);
}

class broadcast_domains : public rooted_test {};

TEST_F(broadcast_domains, chip_tables_hold_every_range)
{
    for (const limits_case &c : kLimits) {
        SCOPED_TRACE(c.chip);
        // Entry 0 holds the cold limits and entry 1 the warm ones. Both are dereferenced below, so
        // a null must end the test here.
        ASSERT_NE(c.info->entries[0], nullptr);
        ASSERT_NE(c.info->entries[1], nullptr);
        expect_range(c.info->entries[0]->max_vlans, c.cold_vlans);
        expect_range(c.info->entries[0]->max_subinterfaces, c.cold_subifs);
        EXPECT_EQ(c.info->entries[0]->hw_fid.max, c.cold_fid);
        expect_range(c.info->entries[1]->max_vlans, c.warm_vlans);
        expect_range(c.info->entries[1]->max_subinterfaces, c.warm_subifs);
        EXPECT_EQ(c.info->entries[1]->hw_fid.max, c.warm_fid);
        EXPECT_EQ(c.info->port_count, c.ports);
    }
}

TEST_F(broadcast_domains, a_missing_file_takes_the_defaults_on_every_chip_and_start)
{
    for (const limits_case &c : kLimits) {
        for (uint32_t divisor : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.chip) + (divisor == 1 ? " cold" : " warm"));
            // The reader returns the stored answer once one exists, so without this reset every
            // later chip would be compared with the first chip's values.
            hal_brx_sdk_init_params = {};
            div_by = divisor;
            const hal_brx_sdk_init_params_t *p = hal_brx_read_sdk_init_params(c.info);
            ASSERT_NE(p, nullptr);
            // Index 2 is the default. The defaults also have to fit the budget together: corvane5
            // cold needs 514 + 4190 + 3486 = 8190 of 8191.
            EXPECT_EQ(p->max_vlans, divisor == 1 ? c.cold_vlans[2] : c.warm_vlans[2]);
            EXPECT_EQ(p->max_subinterfaces, divisor == 1 ? c.cold_subifs[2] : c.warm_subifs[2]);
            EXPECT_EQ(p->port_count, c.ports);
            EXPECT_EQ(p->read, 1);
        }
    }
}

TEST_F(broadcast_domains, configured_values_are_read_once_per_process)
{
    // Both values lie within the cold corvane2 ranges and the sum fits: 128 + 8000 + 1000 = 9128,
    // below 16124.
    file(HAL_BRX_BROADCAST_DOMAINS_CONF,
         "broadcast_domain/max_vlans = 8000\nbroadcast_domain/max_subinterfaces = 1000\n");
    const hal_brx_sdk_init_params_t *p = hal_brx_read_sdk_init_params(&corvane2_init_param_info);
    EXPECT_EQ(p->max_vlans, 8000u);
    EXPECT_EQ(p->max_subinterfaces, 1000u);
    EXPECT_TRUE(logged("max vlan number 8000"));
    EXPECT_TRUE(logged("max l3 sub interface num 1000 "));

    // Later calls keep the first answer whatever the file or the start mode.
    file(HAL_BRX_BROADCAST_DOMAINS_CONF, "broadcast_domain/max_vlans = 5000\n");
    // File, start mode and chip all change before the second call, so any one of them being
    // consulted again would show. The port count stays 128, not the 514 of corvane5.
    div_by = 2;
    p = hal_brx_read_sdk_init_params(&corvane5_init_param_info);
    EXPECT_EQ(p->max_vlans, 8000u);
    EXPECT_EQ(p->port_count, 128u);
}

TEST_F(broadcast_domains, a_value_that_is_no_number_is_reported_with_file_and_key)
{
    file(HAL_BRX_BROADCAST_DOMAINS_CONF, "broadcast_domain/max_vlans = lots\n");
    const hal_brx_sdk_init_params_t *p = hal_brx_read_sdk_init_params(&corvane2_init_param_info);
    // Text that is not a number falls back to the cold default and the start goes on, unlike a
    // number out of range, which ends the process.
    EXPECT_EQ(p->max_vlans, 6143u);
    EXPECT_TRUE(logged("ERR /etc/brx/datapath/broadcast_domains.conf: broadcast_domain/max_vlans value 'lots' is "
                       "not a number, using 6143"));
}

TEST_F(broadcast_domains, the_budget_edge_passes)
{
    // corvane cold: 128 + 10108 + 0 = 10236, exactly the budget.
    file(HAL_BRX_BROADCAST_DOMAINS_CONF,
         "broadcast_domain/max_vlans = 10108\nbroadcast_domain/max_subinterfaces = 0\n");
    const hal_brx_sdk_init_params_t *p = hal_brx_read_sdk_init_params(&corvane1_init_param_info);
    EXPECT_EQ(p->max_vlans, 10108u);
    EXPECT_EQ(p->max_subinterfaces, 0u);
}

using broadcast_domains_death = broadcast_domains;

// The read with the daemon's log on stderr, where a death test looks.
void read_logged(const hal_brx_sdk_init_param_info *info)
{
    // The stream is switched inside the statement that EXPECT_EXIT runs in the child, so the
    // parent's log stays where it was.
    kestd_log_set_stream(stderr);
    hal_brx_read_sdk_init_params(info);
}

TEST_F(broadcast_domains_death, over_the_budget_exits_with_status_1)
{
    // In this style the child starts the test binary anew and runs the test again up to the death
    // statement, so the file written below is set up there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One subinterface more than the edge case: 128 + 10108 + 1 = 10237 against 10236. The message
    // quotes 10108, which is the budget less the 128 ports.
    file(HAL_BRX_BROADCAST_DOMAINS_CONF,
         "broadcast_domain/max_vlans = 10108\nbroadcast_domain/max_subinterfaces = 1\n");
    EXPECT_EXIT(read_logged(&corvane1_init_param_info), ::testing::ExitedWithCode(1),
                "CRIT kestd exit: invalid configuration, /etc/brx/datapath/broadcast_domains.conf cumulative value of max_vlans:10108 and "
                "max_subinterfaces:1 exceeds 10108, warmboot disabled");
}

TEST_F(broadcast_domains_death, out_of_range_exits_with_status_1_without_a_core_dump)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The values sit one step outside a limit: 1580 under the warm minimum 1581, 3873 over 3872,
    // and 4095 under 4096. The message is a regular expression, hence the escaped parentheses.
    struct range_case {
        const char *text;
        uint32_t divisor;
        const hal_brx_sdk_init_param_info *info;
        const char *message;
    } cases[] = {
        {"broadcast_domain/max_vlans = 1580\n", 2, &corvane5_init_param_info,
         "CRIT kestd abort: invalid configuration, /etc/brx/datapath/broadcast_domains.conf max_vlans configured value 1580 out of range "
         "\\(1581, 2095\\), warmboot enabled"},
        {"broadcast_domain/max_subinterfaces = 3873\n", 1, &corvane2_init_param_info,
         "CRIT kestd abort: invalid configuration, /etc/brx/datapath/broadcast_domains.conf max_subinterfaces configured value 3873 out "
         "of range \\(0, 3872\\), warmboot disabled"},
        {"broadcast_domain/max_vlans = 4095\n", 1, &corvane4_init_param_info, "max_vlans configured value 4095"},
    };
    for (const range_case &c : cases) {
        SCOPED_TRACE(c.text);
        file(HAL_BRX_BROADCAST_DOMAINS_CONF, c.text);
        div_by = c.divisor;
        // The read ends the child, so the parent's stored parameters stay empty and the next row
        // needs no reset.
        EXPECT_EXIT(read_logged(c.info), ::testing::ExitedWithCode(1), c.message);
    }
}

} // namespace
} // namespace chips
