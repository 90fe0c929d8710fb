// The datapath's hash settings: the field sets read from the traffic files,
// resilient ECMP, the next-hop limit per route, the hash seed and MPLS.
#include <gtest/gtest.h>

#include <kq_api_ecmp.h>
#include <kq_api_hash.h>

#include "backend/brx/l3/hal_brx_mpls.h"
#include "backend/brx/nexthop/hal_brx_nexthop.h"
#include "backend/brx/port/hal_brx_port.h"
#include "tests/qos/qos_fixture.h"

namespace qos {
namespace {

using hash_settings = qos_switch;

constexpr const char *kTraffic = "/etc/velorin/datapath/traffic.conf";
// When this file exists it is read in place of traffic.conf, even if it holds none of the keys.
constexpr const char *kPlimo = "/etc/velorin/datapath/plimo_traffic.conf";

// Lays the switches out in a fixed order so that a whole set compares as one list. The expected
// lists in the tests depend on it: index 0 is enable, 1 to 6 the outer fields up to the IPv6
// label, 14 the GTP TEID. The seed is left out and checked on its own.
std::vector<uint8_t> flags(const hal_brx_ecmp_hash_config &h)
{
    return {h.enable, h.ip_prot, h.sip, h.dip, h.sport, h.dport, h.ip6_label, h.ing_intf, h.inner_ip_prot,
            h.inner_sip, h.inner_dip, h.inner_sport, h.inner_dport, h.inner_ip6_label, h.gtp_teid};
}

// The LAG set has its own order and 11 entries: smac is index 6 and the GTP TEID index 10.
std::vector<uint8_t> flags(const hal_brx_lag_hash_config &h)
{
    return {h.enable, h.ip_prot, h.sip, h.dip, h.sport, h.dport, h.smac, h.dmac, h.ether_type, h.vlan_id, h.gtp_teid};
}

// The enable key picks between a custom and a default set; it does not switch hashing off. Custom
// without field keys gives a set with every field off, while a disabled custom set falls back to
// the defaults.
TEST_F(hash_settings, field_sets_follow_the_traffic_file)
{
    file(kTraffic, "hash_config/enable = true\nlag_hash_config/enable = false\n");
    isolated([&] {
        ASSERT_TRUE(start());
        // Planted before the apply to show that reading a field set replaces the fields and leaves
        // the seed alone.
        data()->ecmp_hash_config.seed = 77;
        EXPECT_EQ(0u, dp().ecmp_hash_config_apply(b_));
        EXPECT_EQ(std::vector<uint8_t>({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                  flags(data()->ecmp_hash_config));
        EXPECT_EQ(77u, data()->ecmp_hash_config.seed);
        EXPECT_EQ(0u, dp().lag_hash_config_apply(b_));
        // The first entry is 1 although the file says enable = false, because the default set is
        // itself enabled. Its last entry, the GTP TEID, is off.
        EXPECT_EQ(std::vector<uint8_t>({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}), flags(data()->lag_hash_config));
        EXPECT_TRUE(logged("Custom Lag hash config is disabled"));
        EXPECT_TRUE(logged("Ecmp hash config file /etc/velorin/datapath/traffic.conf custom config enable: true"));
    });
    // plimo_traffic.conf wins even without the keys: the default set.
    file(kPlimo, "# nothing\n");
    isolated([&] {
        ASSERT_TRUE(start());
        EXPECT_EQ(0u, dp().ecmp_hash_config_apply(b_));
        // The default set has the outer fields up to the IPv6 label on, and the incoming
        // interface, the inner fields and the GTP TEID off.
        EXPECT_EQ(std::vector<uint8_t>({1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}),
                  flags(data()->ecmp_hash_config));
        EXPECT_TRUE(logged("Ecmp hash config file /etc/velorin/datapath/plimo_traffic.conf custom config enable: "
                           "false"));
        // The directory in the search text matters: "traffic.conf custom" alone would also match
        // the plimo_traffic.conf line.
        EXPECT_EQ(0u, log_count("datapath/traffic.conf custom"));
    });
}

TEST_F(hash_settings, a_custom_set_reads_each_key_and_normalisation_follows_its_mode)
{
    file(kTraffic, "lag_hash_config/enable = true\nlag_hash_config/smac = true\nlag_hash_config/gtp_teid = true\n"
                   "ecmp_weight_normalisation/mode = disabled\n");
    isolated([&] {
        ASSERT_TRUE(start());
        EXPECT_EQ(0u, dp().lag_hash_config_apply(b_));
        // Only the two keys given are on, at index 6 and 10. Fields the default set would have
        // switched on, such as sip, stay off in a custom set.
        EXPECT_EQ(std::vector<uint8_t>({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}), flags(data()->lag_hash_config));
        EXPECT_EQ(0u, dp().ecmp_weight_normalisation_apply(b_));
        EXPECT_EQ(0, wecmp_wt_normalisation_enabled);
        // The weight limit is 32 when the file does not give one, here with normalisation off.
        EXPECT_EQ(32u, wecmp_max_cum_wt);
    });
    file(kTraffic, "ecmp_weight_normalisation/max_hw_weight = 64\n");
    isolated([&] {
        ASSERT_TRUE(start());
        EXPECT_EQ(0u, dp().ecmp_weight_normalisation_apply(b_));
        // This file has no mode key, and normalisation is then on.
        EXPECT_EQ(1, wecmp_wt_normalisation_enabled);
        EXPECT_EQ(64u, wecmp_max_cum_wt);
    });
}

// One request: the chip, the group size asked for, and the size expected to be used instead.
struct size_case {
    const char *board;
    uint32_t asked, kept;
};

TEST_F(hash_settings, resilient_group_sizes_per_chip)
{
    // An unsupported size becomes 64 and not the nearest supported one: on corvane 576 gives 64,
    // although 512 is accepted as it is. The same 128 that corvane replaces is kept on corvane2.
    const size_case cases[] = {{"corvane", 100, 64}, {"corvane", 128, 64}, {"corvane", 576, 64},
                               {"corvane", 512, 512}, {"corvane", 0, 64},  {"corvane2", 128, 128}};
    for (const size_case &c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + std::to_string(c.asked));
        board(c.board);
        isolated([&] {
            ASSERT_TRUE(start());
            hal_ecmp_settings s{1, c.asked, 0};
            EXPECT_EQ(0u, dp().resilient_hash_set(b_, &s));
            // The slot writes the size it settled on back into the caller's settings, so the
            // caller learns of the change.
            EXPECT_EQ(c.kept, s.group_size);
            const hal_brx_resilient_hash *r = hal_brx_datapath_resilient_hash_info(b_);
            EXPECT_EQ(1, r->enabled);
            EXPECT_EQ(c.kept, r->group_size);
            // The timers used when datapath.conf gives none; the second is the largest 32-bit
            // value.
            EXPECT_EQ(120000u, r->active_timer);
            EXPECT_EQ(4294967295u, r->max_unbalanced_timer);
            EXPECT_EQ(1, dp().resilient_hash_enabled_get(b_));
            // Compares two truth values: the message must appear when the size was changed and
            // must be absent when it was kept.
            EXPECT_EQ(c.kept != c.asked, logged_containing("Unsupported group size"));
        });
    }
}

TEST_F(hash_settings, resilient_off_and_timers_from_datapath_conf)
{
    file("/etc/brx/datapath/datapath.conf", "resilient_hash_active_timer = 500\n"
                                            "resilient_hash_max_unbalanced_timer = 900\n");
    isolated([&] {
        ASSERT_TRUE(start());
        hal_ecmp_settings s{1, 64, 0};
        EXPECT_EQ(0u, dp().resilient_hash_set(b_, &s));
        const hal_brx_resilient_hash *r = hal_brx_datapath_resilient_hash_info(b_);
        EXPECT_EQ(500u, r->active_timer);
        EXPECT_EQ(900u, r->max_unbalanced_timer);
        s.resilient_enabled = 0;
        EXPECT_EQ(0u, dp().resilient_hash_set(b_, &s));
        // The pointer fetched earlier is read again without a new call, so it must refer to the
        // live settings. Switching off clears the enabled mark and the size but keeps the timer
        // from the file.
        EXPECT_EQ(0, r->enabled);
        EXPECT_EQ(0u, r->group_size);
        EXPECT_EQ(500u, r->active_timer);
        EXPECT_EQ(0, dp().resilient_hash_enabled_get(b_));
    });
}

TEST_F(hash_settings, next_hops_per_route_on_corvane)
{
    board("corvane");
    isolated([&] {
        ASSERT_TRUE(start());
        hal_brx_port_module_data_get(b_)->num_switch_ports = 48;
        // A stored limit of 16 that differs from the port count, so the 48 below shows which of
        // the two was used.
        hal_brx_ecmp_nhs_per_route_set(b_, 16);
        hal_ecmp_settings s{0, 0, 0};
        uint32_t out = 0;
        EXPECT_EQ(0u, dp().route_ecmp_max_paths_set(b_, &s, &out));
        // With no path count asked for, the answer is the 48 switch ports, and it replaces the
        // stored 16.
        EXPECT_EQ(48u, out);
        EXPECT_EQ(48u, hal_brx_ecmp_nhs_per_route_get(b_));
        EXPECT_EQ(512u, hal_brx_ucmp_nhs_per_route_get(b_));
        s.max_nh_paths = 128;
        EXPECT_EQ(0u, dp().route_ecmp_max_paths_set(b_, &s, &out));
        // 128 paths are more than this chip gives a route without resilient hashing, so the answer
        // is 64.
        EXPECT_EQ(64u, out);
        hal_ecmp_settings res{1, 256, 0};
        EXPECT_EQ(0u, dp().route_ecmp_max_paths_set(b_, &res, &out));
        // With resilient hashing on, the limit is the group size, 256, and the weighted limit
        // drops from 512 to the same value.
        EXPECT_EQ(256u, out);
        EXPECT_EQ(256u, hal_brx_ucmp_nhs_per_route_get(b_));
    });
}

TEST_F(hash_settings, the_seed_reaches_both_sets_and_the_chip)
{
    isolated([&] {
        ASSERT_TRUE(start());
        hal_hash_settings h{1234};
        // This status on the ECMP read is tolerated: the slot still answers 0 and goes on to the
        // LAG hash.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_ecmp_hash_params_get", KQ_STATUS_ALREADY_INITIALIZED,
                                      KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0u, dp().ecmp_hash_seed_set(b_, &h));
        EXPECT_EQ(1234u, brx_hash_config_default.seed);
        EXPECT_EQ(1234u, brx_lag_hash_default_config.seed);
        EXPECT_EQ(1234u, hal_brx_datapath_hash_seed_info(b_));
        kq_lag_hash_flow_params_t lag{};
        ASSERT_EQ(0, kq_sim_lag_hash_flow_params_get(&lag));
        EXPECT_EQ(1234u, lag.seed);

        hal_hash_settings h2{99};
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_hash_flow_params_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        // The seed is stored in both the default set and the module before the LAG read is
        // refused. The slot therefore answers 1 with 99 kept in software, while the chip's LAG
        // hash still has 1234.
        EXPECT_EQ(1u, dp().ecmp_hash_seed_set(b_, &h2));
        EXPECT_TRUE(logged_containing("ERR hash params get failed: "));
        EXPECT_EQ(99u, brx_hash_config_default.seed);
        EXPECT_EQ(99u, hal_brx_datapath_hash_seed_info(b_));
        ASSERT_EQ(0, kq_sim_lag_hash_flow_params_get(&lag));
        EXPECT_EQ(1234u, lag.seed);
    });
}

TEST_F(hash_settings, mpls_enable_through_the_mpls_module)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_NE(nullptr, hal_brx_mpls_engine_get(b_));
        EXPECT_EQ(0u, dp().mpls_enable_set(b_, 0));
        // Asking for MPLS off succeeds without touching the chip; the init call comes with the
        // switch to on.
        EXPECT_TRUE(testsupport::call_names().empty());
        EXPECT_EQ(0u, dp().mpls_enable_set(b_, 1));
        EXPECT_EQ(1u, count_of("kq_api_mpls_init_set"));
        EXPECT_EQ(1, hal_brx_mpls_module_data_get(b_)->mpls_enable);
        EXPECT_TRUE(logged("mpls engine mpls_enable set to true"));
    });
}

// Without the MPLS module (the DATAPATH module alone).
class datapath_alone : public testsupport::sim_switch {};

TEST_F(datapath_alone, mpls_enable_without_the_mpls_module_fails)
{
    isolated([&] {
        // A module table with a single entry, so no MPLS engine exists and the slot has to answer
        // 1 instead of using a null engine.
        modules({{"DATAPATH", HAL_BRX_MODULE_DATAPATH, nullptr, hal_brx_datapath_platform_module_ops_set}});
        ASSERT_EQ(1, run_pass(1));
        hal_brx_datapath_ops &dp = hal_brx::ops_of<HAL_BRX_MODULE_DATAPATH>()->datapath_ops;
        EXPECT_EQ(1u, dp.mpls_enable_set(backend(), 1));
        EXPECT_TRUE(logged("ERR mpls_engine is set to NULL, Unable to fetch mpls_engine"));
        // Without the other modules the ECMP limits answer their own errors.
        hal_ecmp_settings s{1, 64, 0};
        EXPECT_EQ(0u, dp.resilient_hash_set(backend(), &s));
        EXPECT_EQ(64u, s.group_size);
    });
}

} // namespace
} // namespace qos
