// The TCAM and forwarding-limit steps of the later chips on their own: what
// they leave in the SDK initialisation block over start modes, the feature
// probes, tcam_profile.conf and the limits, and the lines they log (the
// forwarding step replaces the TCAM step's IP multicast maximum, so the
// TCAM line is where the step's own figure shows).
#include <cstring>

#include "chips_fixture.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_rm.h"
#include "corvane2/hal_brx_corvane2.h"

namespace chips {
namespace {

// One row of the TCAM test: members down to file are inputs the test puts in place, the rest is
// what the step must leave behind. Rows are filled by position, and several neighbours share the
// type uint32_t, so a member added or moved here shifts values without a compile error unless
// every row changes too.
struct sdk_tcam_case {
    const char *name;
    // Both are copied into the globals of the same names. The start-mode decision does not run
    // here, so each row has to state a pair by hand.
    uint32_t sdk_mode, div_by;
    // ipmc goes to hal_ipmc_enable, vxlan into one bit of the block's feature mask. In the
    // expected features they show up as 2 and 4, and the value 1 is set in every row: ipmc 0 with
    // vxlan 1 gives 5.
    uint8_t ipmc, vxlan;
    const char *file;  // tcam_profile.conf; nullptr: no file
    uint8_t byte_a, byte_b;
    // mode and param are the numbers behind the two texts in the logged line, and count is the
    // number of bits set in features, as in 7 and 3.
    uint32_t mode, param, acl_max, ipmc_max, features, count;
    const char *line;
};

// Start modes 1 and 2 expect the bytes 95 and 31; modes 3 to 5 expect 100 and 100 and the
// optimisation off, whatever the file asks for. Only the IP multicast maximum is divided by
// div_by: 301 / 2 gives 150 and the default 1000 / 2 gives 500, while max_acl = 1200 stays 1200.
// With IP multicast off the default becomes 0, but a max_ipmc key still wins, hence 301 in the
// fast row.
const sdk_tcam_case kCases[] = {
    {"cold, no file, every probe true", 1, 1, 1, 1, nullptr, 95, 31, 0, 0, 500, 1000, 7, 3,
     "TCAM - MODE DYNAMIC, OPT_PARAM NONE, MAX_ACL 500, MAX_IPMC 1000"},
    {"fast, no IP multicast, no VXLAN, every key set", 2, 1, 0, 0,
     "tcam_resource/mode = disabled\ntcam_resource/replication = 16\ntcam_resource/max_acl = 900\n"
     "tcam_resource/max_ipmc = 301\n",
     95, 31, 2, 1, 900, 301, 1, 1, "TCAM - MODE DISABLED, OPT_PARAM REPLICATION_16, MAX_ACL 900, MAX_IPMC 301"},
    {"cold, unknown texts", 1, 1, 1, 0, "tcam_resource/mode = Dynamic\ntcam_resource/replication = 32\n", 95, 31, 0,
     2, 500, 1000, 3, 2, "TCAM - MODE DYNAMIC, OPT_PARAM REPLICATION_8, MAX_ACL 500, MAX_IPMC 1000"},
    {"pre-warm forces the optimisation off", 3, 2, 1, 1,
     "tcam_resource/mode = static\ntcam_resource/replication = 8\ntcam_resource/max_ipmc = 301\n", 100, 100, 2, 0,
     500, 150, 7, 3, "TCAM - MODE DISABLED, OPT_PARAM NONE, MAX_ACL 500, MAX_IPMC 150"},
    {"mode 4 is taken like a warm start", 4, 2, 0, 1, "tcam_resource/mode = dynamic\ntcam_resource/replication = 0\n",
     100, 100, 2, 0, 500, 0, 5, 2, "TCAM - MODE DISABLED, OPT_PARAM NONE, MAX_ACL 500, MAX_IPMC 0"},
    {"a negative count keeps the default", 1, 1, 1, 1, "tcam_resource/max_acl = -5\n", 95, 31, 0, 0, 500, 1000, 7,
     3, "TCAM - MODE DYNAMIC, OPT_PARAM NONE, MAX_ACL 500, MAX_IPMC 1000"},
    {"warm", 5, 2, 1, 1, "tcam_resource/max_acl = 1200\n", 100, 100, 2, 0, 1200, 500, 7, 3,
     "TCAM - MODE DISABLED, OPT_PARAM NONE, MAX_ACL 1200, MAX_IPMC 500"},
};

// The one bit of the mask the test changes; the others keep what bring-up put there.
constexpr uint32_t kVxlanProfileBit = 0x200;
// Fields the step writes 0 into, whatever they held.
constexpr size_t kZeroed[] = {HAL_BRX_SDK_CFG_ROUTER_INIT_PARAM, HAL_BRX_SDK_CFG_MIN_ACL_RULES,
                               HAL_BRX_SDK_CFG_MAX_ACL_RULES, HAL_BRX_SDK_CFG_WORD_1848};

class sdk_step : public rooted_test {};

// One bring-up serves all rows, so the loop must undo whatever the row before could have left: the
// file, the mask bit, the feature fields and the log.
TEST_F(sdk_step, block_fields_and_line_over_start_modes_probes_and_file)
{
    // ASSERT macros return from the enclosing function, here the lambda, so a failed one skips the
    // remaining rows.
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
        ASSERT_NE(cfg, nullptr);
        for (const sdk_tcam_case &c : kCases) {
            SCOPED_TRACE(c.name);
            // Rows without a file must not read the one an earlier row wrote. Removing a path that
            // does not exist is no error, so the first row passes here too.
            std::filesystem::remove(full(HAL_BRX_TCAM_PROFILE_CONF));
            if (c.file)
                file(HAL_BRX_TCAM_PROFILE_CONF, c.file);
            sdk_mode = c.sdk_mode;
            div_by = c.div_by;
            hal_ipmc_enable = c.ipmc;
            const uint32_t mask = hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_FEATURE_MASK);
            hal_brx::sdk_cfg_set<uint32_t>(cfg, HAL_BRX_SDK_CFG_FEATURE_MASK, c.vxlan ? mask | kVxlanProfileBit
                                                                      : mask & ~kVxlanProfileBit);
            // The features are counted into a fresh block; the rest is overwritten.
            hal_brx::sdk_cfg_set<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURE_COUNT, 0);
            hal_brx::sdk_cfg_set<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURES, 0);
            // All ones beforehand, so that a 0 found afterwards must have been written by the
            // step.
            for (size_t off : kZeroed)
                hal_brx::sdk_cfg_set<uint32_t>(cfg, off, 0xffffffffu);
            hal_brx::sdk_cfg_set<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_WORD, 0xffffffffu);
            // The first and the sixth row expect the same TCAM line, so a line kept from an
            // earlier row could satisfy a later one.
            kestd_log_clear();

            ASSERT_EQ(hal_brx_corvane2_sdk_default_tcam_config(handle), 1);
            EXPECT_EQ(cfg->bytes[HAL_BRX_SDK_CFG_TCAM_BYTE_A], c.byte_a);
            EXPECT_EQ(cfg->bytes[HAL_BRX_SDK_CFG_TCAM_BYTE_B], c.byte_b);
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint16_t>(cfg, HAL_BRX_SDK_CFG_TCAM_WORD), 255);
            // The upper half still holds the ones written before the call; a 32-bit store of 255
            // would have overwritten them.
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint16_t>(cfg, HAL_BRX_SDK_CFG_TCAM_WORD + 2), 0xffff) << "a 16-bit field";
            for (size_t off : kZeroed)
                EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, off), 0u) << "offset " << off;
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_OPT_MODE), c.mode);
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_OPT_PARAM), c.param);
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_ACL_MAX), c.acl_max);
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPMC_MAX), c.ipmc_max);
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURES), c.features);
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_TCAM_FEATURE_COUNT), c.count);
            EXPECT_TRUE(logged(c.line, KESTD_LOG_INFO)) << c.line;
            char features[64];
            // Rebuilt from the row, for example "TCAM(3) features 0x00000007".
            std::snprintf(features, sizeof features, "TCAM(%u) features 0x%08x", c.count, c.features);
            EXPECT_TRUE(logged(features, KESTD_LOG_DBG)) << features;
        }
    });
}

// The forwarding-limits step: each field is its limit divided by div_by (an
// entry the profile leaves without its valid flag counts as 0, whatever stale
// number it holds), and the line shows the undivided figures in its order.
TEST_F(sdk_step, forwarding_limits_are_divided_and_logged_undivided)
{
    // Ties an offset in the block to the index of the limit it is computed from.
    struct field {
        size_t offset;
        uint32_t entry;
    };
    // Ten fields fed by eight limits, because the minimum and maximum of each neighbour table come
    // from the same entry. The ACL limit has no field here and appears only in the logged line;
    // the MPLS limit is the reverse, checked here and not logged.
    constexpr field kFields[] = {
        {HAL_BRX_SDK_CFG_IPV4_NEIGH_MIN, HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS},
        {HAL_BRX_SDK_CFG_IPV4_NEIGH_MAX, HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS},
        {HAL_BRX_SDK_CFG_IPV6_NEIGH_MIN, HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS},
        {HAL_BRX_SDK_CFG_IPV6_NEIGH_MAX, HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS},
        {HAL_BRX_SDK_CFG_IPV4_ROUTE_MAX, HAL_BRX_RM_LIMIT_IPV4_ROUTES},
        {HAL_BRX_SDK_CFG_IPV6_ROUTE_MAX, HAL_BRX_RM_LIMIT_IPV6_ROUTES},
        {HAL_BRX_SDK_CFG_ECMP_MAX, HAL_BRX_RM_LIMIT_ECMP},
        {HAL_BRX_SDK_CFG_FDB_MAX, HAL_BRX_RM_LIMIT_FDB},
        {HAL_BRX_SDK_CFG_IPMC_MAX, HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES},
        {HAL_BRX_SDK_CFG_MPLS_ENTRIES, HAL_BRX_RM_LIMIT_MPLS_LABELS},
    };
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle);
        // Kept for the whole test: the step refreshes this table, and the expected figures are
        // read back through the pointer after each call.
        hal_brx_rm_limit *limits = hal_brx_rm_limits_get(handle);
        ASSERT_NE(limits, nullptr);
        // Every entry stale and flagged invalid: the KVD profile fills again
        // what it knows, anything else must read as 0.
        for (uint32_t i = 0; i < HAL_BRX_RM_LIMIT_MAX; ++i)
            limits[i] = {0, 777777};
        // The second pass runs on the same handle and table, so only the divisor differs on
        // purpose.
        for (uint32_t divisor : {1u, 2u}) {
            SCOPED_TRACE(divisor);
            div_by = divisor;
            // Cleared in each pass, so that the 4096 and 8128 checked below must come from this
            // call and not from the one before.
            hal_brx::sdk_cfg_set<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_2324, 0);
            hal_brx::sdk_cfg_set<uint32_t>(cfg, HAL_BRX_SDK_CFG_RESILIENT_ECMP_SIZES, 0);
            // The line carries undivided figures, so both passes can log the same text; without
            // clearing, the first pass could answer for the second.
            kestd_log_clear();
            ASSERT_EQ(hal_brx_corvane2_sdk_forwarding_profile_config(handle), 1);
            // Reads the table when called, not when defined, and therefore sees what the step
            // filled in. An entry that is still invalid gives 0 instead of its stale 777777.
            auto value = [&](uint32_t entry) -> uint64_t { return limits[entry].valid ? limits[entry].value : 0; };
            for (const field &f : kFields)
                EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, f.offset), static_cast<uint32_t>(value(f.entry) / divisor))
                    << "offset " << f.offset << (limits[f.entry].valid ? "" : " (entry not valid)");
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_1792), 0u);
            // This and the next value are fixed: they are the same for both divisors.
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_WORD_2324), 4096u);
            EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_RESILIENT_ECMP_SIZES), 8128u);
            char line[256];
            // The order must match the step's own line: fdb first, then each IPv4 figure before
            // its IPv6 one. The casts are needed because uint64_t need not be the type %llu
            // expects.
            std::snprintf(line, sizeof line,
                          "fdb %llu, ip routes %llu/%llu ip neighbors %llu/%llu ecmp %llu acls %llu ipv4 mc routes %llu",
                          static_cast<unsigned long long>(value(HAL_BRX_RM_LIMIT_FDB)),
                          static_cast<unsigned long long>(value(HAL_BRX_RM_LIMIT_IPV4_ROUTES)),
                          static_cast<unsigned long long>(value(HAL_BRX_RM_LIMIT_IPV6_ROUTES)),
                          static_cast<unsigned long long>(value(HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS)),
                          static_cast<unsigned long long>(value(HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS)),
                          static_cast<unsigned long long>(value(HAL_BRX_RM_LIMIT_ECMP)),
                          static_cast<unsigned long long>(value(HAL_BRX_RM_LIMIT_ACLS)),
                          static_cast<unsigned long long>(value(HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES)));
            EXPECT_TRUE(logged(line, KESTD_LOG_INFO)) << line;
        }
    });
}

} // namespace
} // namespace chips
