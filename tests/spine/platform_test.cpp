// PLATFORM module: switch partitions, default initialisation, the
// configuration keys and the release of the switch configuration.
#include <kq_api.h>

#include "core/hal_brx_device_config_parser.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_kqd.h"
#include "spine_fixture.h"
#include "core/hal_brx_kestd_conf.h"

namespace spine {
namespace {

// Runs the platform part of bring-up on the simulated switch and checks what it accepts, what it
// leaves in the configuration and what it releases. Faults injected into kq_api_port_swid_set show
// which partition errors are tolerated and how a refused one makes hal_brx_backend_init fail.
// Other tests follow the parsed document from enumeration to its release, and the defaults written
// for a new handle. The last ones write the daemon's configuration file before bring-up and then
// query the settings that result, including the pruning of unregistered multicast.
class platform : public switch_test {};

struct swid_case {
    const char *name;
    uint32_t type;
    // The status injected into the first partition call; 0 injects nothing.
    int status;
    uint8_t result;
};

class swid_init : public switch_test, public ::testing::WithParamInterface<swid_case> {};

// Status 13 is accepted only for partitions of type 8.
TEST_P(swid_init, accepts_only_the_expected_statuses)
{
    const swid_case &c = GetParam();
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        hal_brx_swid_entry entries[2] = {{0, c.type, 0}, {1, 2, 0}};
        // The global vector now points at an array on this stack frame, so it is emptied again
        // before the array goes out of scope.
        brx_swid_kvec = {2, 2, entries};
        if (c.status)
            kq_sim_fault_set("kq_api_port_swid_set", c.status, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(hal_brx_platform_swid_init(brx_handle), c.result);
        auto calls = call_args_of("kq_api_port_swid_set");
        // A tolerated error goes on to the second partition and a refused one stops at the first.
        // Type 8 with status 13 gives result 1 and two calls; type 8 with status 5 gives result 0
        // and one call.
        EXPECT_EQ(calls.size(), c.result ? 2u : 1u);
        if (!c.result) {
            EXPECT_TRUE(logged((std::string("ERR swid set failed: ") + kq_status_str(c.status)).c_str()));
        }
        brx_swid_kvec = {};
    });
}

// Status 13 is tried with both types and type 8 with two errors, so neither the type nor the
// status alone can explain acceptance.
INSTANTIATE_TEST_SUITE_P(statuses, swid_init,
                         ::testing::Values(swid_case{"success", 2, 0, 1}, swid_case{"param_error_type8", 8, 13, 1},
                                           swid_case{"param_error_type2", 2, 13, 0},
                                           swid_case{"other_error_type8", 8, 5, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(platform, swid_failure_fails_platform_initialisation)
{
    // The fault is armed before enumeration, which still finds its backend; the failure shows up
    // in hal_brx_backend_init.
    kq_sim_fault_set("kq_api_port_swid_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        EXPECT_EQ(hal_brx_backend_init(e.handle, 0), 0);
        EXPECT_TRUE(logged("ERR Failed to init swids"));
        EXPECT_TRUE(logged("ERR Failed to initialise platform"));
        EXPECT_EQ(cfg_tree_p, nullptr) << "the document is released on failure too";
    });
}

TEST_F(platform, document_is_released_after_platform_initialisation)
{
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        EXPECT_NE(cfg_tree_p, nullptr) << "kept from enumeration for device bring-up";
        EXPECT_EQ(hal_brx_backend_init(e.handle, 0), 1);
        EXPECT_EQ(cfg_tree_p, nullptr);
        EXPECT_EQ(cfg_parser_p, nullptr);
        EXPECT_EQ(cfg_reader_p, nullptr);
        EXPECT_TRUE(logged("Platform successfully initialised"));
        // The configuration keeps what was parsed.
        EXPECT_EQ(hal_brx_platform_config_get(e.handle)->num_devices, 1);
        EXPECT_STREQ(hal_brx_platform_config_get(e.handle)->device_cfg[0].mac_addr_str, "00:02:1c:aa:bb:00");
    });
}

TEST_F(platform, default_init_needs_handle_and_table)
{
    isolated([&] {
        hal_brx_platform_config *cfg = hal_brx_platform_config_get(nullptr);
        // A marker that differs from the default of 2, so a refused call that still wrote the
        // defaults would be noticed.
        cfg->profile_kind = 7;
        EXPECT_EQ(hal_brx_platform_default_init(nullptr, &hal_brx_backend_ops), 0);
        EXPECT_TRUE(logged_containing("ERR Invalid backend "));
        EXPECT_EQ(cfg->profile_kind, 7u) << "nothing changed";
        // Zeroed, so self and backend_ops can be set only by the call under test.
        hal_brx_backend handle{};
        EXPECT_EQ(hal_brx_platform_default_init(&handle, &hal_brx_backend_ops), 1);
        EXPECT_EQ(handle.self, &handle);
        EXPECT_EQ(handle.backend_ops, &hal_brx_backend_ops);
        EXPECT_EQ(cfg->profile_kind, 2u);
        EXPECT_EQ(cfg->dpt_init_arg, 1u);
        EXPECT_EQ(cfg->reg_access_init_arg, 100u);
        // The configuration holds the address of the global handle, not its value, so a later
        // change of the handle is seen through it.
        EXPECT_EQ(cfg->sdk_handle_p, &brx_handle);
    });
}

TEST_F(platform, configuration_keys)
{
    // Written before bring-up, and silent about async mode so that the default can be checked.
    file(HAL_BRX_KESTD_CONF, "bridge/unreg_mcast_init = 1\n");
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        EXPECT_EQ(hal_brx_plat_async_mode_enabled(), 1) << "default when the file does not set it";
        EXPECT_EQ(hal_brx_plat_unreg_mc_is_init(), 1);
        EXPECT_EQ(kestd_zof_help("/config/sdk_pcap_enable"), std::string("Enable/Disable sdk api logger"));
        EXPECT_EQ(kestd::zof_write("/config/hal/brx/async/enable", "0"), ZOF_ERR_PERM) << "read-only";

        // Writing the SDK API logger switch runs the logger change with the value.
        kq_sim_calls_clear();
        EXPECT_EQ(kestd::zof_write("/config/sdk_pcap_enable", "0"), 0);
        auto calls = call_args_of("kq_api_dbg_api_logger_set");
        ASSERT_EQ(calls.size(), 1u);
        // The blanks around the text keep a value such as 110 from matching.
        EXPECT_NE(calls[0].find(" cmd=11 "), std::string::npos) << calls[0];
    });
}

struct prune_case {
    const char *name;
    // The first three are daemon settings changed while the switch is up; unreg_init goes into the
    // configuration file.
    uint8_t snoop, v4, v6, unreg_init;
    uint8_t want_v4, want_v6;
};

class unreg_mc_prune : public switch_test, public ::testing::WithParamInterface<prune_case> {};

// Pruning needs snooping, the daemon's per-family setting and the
// unregistered-multicast module; flood type 1 asks for IPv4, 2 for IPv6.
TEST_P(unreg_mc_prune, needs_snooping_the_family_setting_and_the_module)
{
    const prune_case &c = GetParam();
    file(HAL_BRX_KESTD_CONF, std::string("bridge/unreg_mcast_init = ") + (c.unreg_init ? "1" : "0") + "\n");
    isolated([&] {
        ASSERT_NE(bring_up(), nullptr);
        // These are set after bring-up and the answers follow them, so the queries must not rely
        // on values saved during bring-up.
        kestd_settings_set_mc_snoop(c.snoop);
        kestd_settings_set_unreg_v4_mc_prune(c.v4);
        kestd_settings_set_unreg_v6_mc_prune(c.v6);
        EXPECT_EQ(hal_brx_plat_unreg_v4_mc_prune_enabled(), c.want_v4);
        EXPECT_EQ(hal_brx_plat_unreg_v6_mc_prune_enabled(), c.want_v6);
        EXPECT_EQ(hal_brx_plat_unreg_mc_prune_enabled(1), c.want_v4);
        EXPECT_EQ(hal_brx_plat_unreg_mc_prune_enabled(2), c.want_v6);
        // Any flood type other than 1 and 2 must answer 0 and log an error, even with all settings
        // on.
        EXPECT_EQ(hal_brx_plat_unreg_mc_prune_enabled(3), 0);
        EXPECT_TRUE(logged("ERR Incorrect flood type : 3"));
    });
}

// The first three rows separate the two families. The last two each switch off one shared
// condition, which must turn off both families.
INSTANTIATE_TEST_SUITE_P(settings, unreg_mc_prune,
                         ::testing::Values(prune_case{"all_on", 1, 1, 1, 1, 1, 1},
                                           prune_case{"v4_only", 1, 1, 0, 1, 1, 0},
                                           prune_case{"v6_only", 1, 0, 1, 1, 0, 1},
                                           prune_case{"snooping_off", 0, 1, 1, 1, 0, 0},
                                           prune_case{"module_not_initialised", 1, 1, 1, 0, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace spine
