// The PORT module record: its generic operations, the passes its own
// initialisation and the chip hook act in, and the broken invariant of an
// empty platform.
#include "port_fixture.h"
#include "backend/brx/port/hal_brx_port_netdev.h"

namespace {

using port_test::PortWorld;

// Calls of the chip hook, counted by pass number 0 to 2. They are globals because the hook is a
// plain function pointer and carries no test object.
int g_hook_calls[3];
uint8_t g_hook_result = 1;

uint8_t counting_hook(hal_brx_module_handler_arg *arg)
{
    // Keeps a pass number above 2 from writing past the array.
    if (arg->handler_type < 3)
        ++g_hook_calls[arg->handler_type];
    return g_hook_result;
}

class PortModule : public PortWorld {
protected:
    // The base set-up comes first because it prepares the module whose operations are changed
    // here. The counters are cleared since globals outlive a test, and the hook goes in last, so
    // passes made by the base set-up are not counted.
    void SetUp() override
    {
        PortWorld::SetUp();
        std::fill(std::begin(g_hook_calls), std::end(g_hook_calls), 0);
        g_hook_result = 1;
        hal_brx_port_module_ops_get(nullptr)->chip.init_hook = counting_hook;
    }

    uint8_t pass(uint32_t type, uint32_t host_arg = 0)
    {
        hal_brx_module_init_ctx ctx{nullptr, port_, host_arg, type};
        return hal_brx_port_module_init(&ctx);
    }
};

TEST_F(PortModule, GenericOperations)
{
    hal_brx_platform_module_ops ops{};
    hal_brx_port_platform_module_ops_set(&ops);
    EXPECT_EQ(&hal_brx_port_module_new, ops.new_cb);
    EXPECT_EQ(&hal_brx_port_module_init, ops.init_cb);
    EXPECT_EQ(&hal_brx_port_module_reinit, ops.reinit_cb);
    EXPECT_EQ(&hal_brx_port_module_deinit, ops.deinit_cb);
    EXPECT_EQ(&hal_brx_port_module_finish, ops.finish_cb);
    EXPECT_EQ(&hal_brx_port_module_print, ops.print_cb);
    EXPECT_EQ(port_, hal_brx_port_engine_get(nullptr));
    EXPECT_EQ(port_->mdata, hal_brx_port_module_data_get(nullptr));
}

TEST_F(PortModule, PassesAndTheChipHook)
{
    // Pass 0 succeeds without calling the chip hook; passes 1 and 2 each call it once.
    EXPECT_EQ(1, pass(0));
    EXPECT_EQ(0, g_hook_calls[0]);

    // an initialised engine keeps its tables on a second pass 1
    hal_brx_port_info_entry *p = dev_port(0);
    std::strcpy(p->sdk_intf, "xe1");
    engine_add(p, 0);
    EXPECT_EQ(1, pass(1));
    EXPECT_EQ(1, g_hook_calls[1]);
    EXPECT_EQ(p, hal_brx_port_get(nullptr, 0));

    EXPECT_EQ(1, pass(2, 1));
    EXPECT_EQ(1, g_hook_calls[2]);

    // A hook that answers 0 fails the whole pass and leaves an error in the log.
    g_hook_result = 0;
    kestd_log_clear();
    EXPECT_EQ(0, pass(2));
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, "ERR Failed to initialise platform port module"));
}

// No pass is run here: the test reads what the fixture's set-up left behind.
TEST_F(PortModule, FirstPassFillsThePortOperations)
{
    hal_brx_port_ops &ops = hal_brx_port_module_ops_get(nullptr)->port_ops;
    EXPECT_EQ(&hal_brx_port_get_linux_intf_by_hal_port, ops.linux_intf_get);
    EXPECT_EQ(&_hal_brx_port_show_all, ops.show_all);
    EXPECT_EQ(&_hal_brx_ports_delete, ops.ports_delete);
    EXPECT_NE(nullptr, ops.enable_media_depended_linkup_flow);
    EXPECT_NE(nullptr, ops.enable_short_tuning);
    EXPECT_EQ(static_cast<uint32_t>(num_ports_), hal_brx_port_max_get(nullptr));
    EXPECT_NE(nullptr, lids_ht);
    EXPECT_STREQ("/run/hal/tables/Backend_Port_Logical_Ids_Table", hal_hash_table_zof_path(lids_ht));
}

using PortModuleDeathTest = PortModule;

TEST_F(PortModuleDeathTest, EmptyPlatformIsABrokenInvariant)
{
    // This style runs the binary afresh for the child process instead of relying on a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Makes the engine look uninitialised; otherwise pass 1 would keep its tables and not reach
    // the check.
    port_->state = 0;
    hal_brx_platform_config_get(nullptr)->total_ports = 0;
    // The message is matched against the child's standard error, so the log is sent there first.
    EXPECT_DEATH(
        {
            kestd_log_set_stream(stderr);
            pass(1);
        },
        "CRIT assertion failed: plat_cfg->total_ports");
    // Only the child died, so this process still has the changed count and must restore it before
    // tear-down.
    hal_brx_platform_config_get(nullptr)->total_ports = static_cast<uint16_t>(num_ports_);
}

}  // namespace
