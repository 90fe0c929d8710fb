// Bring-up faults made by the stand-ins: a driver that lists no device (a
// board without devices), the module table that cannot be made (the daemon's
// table allocation failing) and a module record that cannot be allocated
// (the daemon's allocation wrapper failing).
#include <cerrno>
#include <csignal>

#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_platform_module.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_device_config_parser.h"
#include "tests/spine/spine_fixture.h"

namespace spine {
namespace {

class bring_up_faults : public switch_test {};

// No device found: the error is logged and enumeration fails; nothing aborts.
TEST_F(bring_up_faults, driver_without_devices_fails_enumeration)
{
    board_text("board empty\nchip corvane2\ndevices none\n");
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.found, 0);
        EXPECT_TRUE(logged("ERR KQ device [1] not found", KESTD_LOG_ERR));
        EXPECT_TRUE(logged("ERR Failed to preinit platform kqd"));
        EXPECT_TRUE(logged("ERR KQD pre-initialisation failed"));
        EXPECT_EQ(kq_sim_call_count_of("kqd_get_dev_list"), 1u);
        EXPECT_EQ(kq_sim_call_count_of("kqd_open_device"), 0u);
        EXPECT_EQ(brx_handle, 0u);
        std::free(e.ports);
    });
}

// The driver's pre-initialisation opens the device, then initialises the
// user-space DPT and register access, each once with the daemon's log
// callback; a refusal of any step fails enumeration with its own line,
// before the chip is asked what it is.
TEST_F(bring_up_faults, driver_pre_initialisation_steps)
{
    isolated([&] {
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 1);
        const std::vector<kq_sim_call_t> dpt = testsupport::calls_of("kqd_dpt_init");
        ASSERT_EQ(dpt.size(), 1u);
        EXPECT_TRUE(testsupport::call_has(dpt[0], "cb=set"));
        EXPECT_LT(kq_sim_call_find("kqd_open_device", 0), kq_sim_call_find("kqd_dpt_init", 0));
        EXPECT_LT(kq_sim_call_find("kqd_dpt_init", 0), kq_sim_call_find("kqd_access_reg_init", 0));
        std::free(e.ports);
    });
    const struct {
        const char *call;
        int status;
        const char *told;
    } cases[] = {
        {"kqd_open_device", ENODEV, "ERR kqd_open_device error: No such device"},
        {"kqd_dpt_init", 5, "ERR failed to init user space DPT , error: 5"},
        {"kqd_access_reg_init", 3, "ERR Failed to init register access, error: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        isolated([&] {
            ASSERT_EQ(kq_sim_fault_set(c.call, c.status, KQ_SIM_FAULT_ALWAYS, 0), 0);
            enumeration e = enumerate();
            EXPECT_EQ(e.found, 0);
            EXPECT_TRUE(logged_containing(c.told)) << c.told;
            EXPECT_TRUE(logged("ERR Failed to preinit platform kqd"));
            EXPECT_EQ(kq_sim_call_count_of("kqd_access_reg_mgir"), 0u) << "no chip detection follows";
            EXPECT_EQ(brx_handle, 0u);
            std::free(e.ports);
        });
    }
}

// No module table: nothing is registered, the SDK and its log are closed,
// the document is released, and a second enumeration comes up from nothing.
TEST_F(bring_up_faults, failed_module_table_leaves_nothing_behind)
{
    isolated([&] {
        kestd_hash_table_zof_alloc_fail_nth(1);  // the module table is the first of the bring-up
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 0);
        EXPECT_EQ(e.handle, nullptr);
        EXPECT_TRUE(logged("ERR Failed to allocate module hash table"));
        EXPECT_TRUE(logged("ERR Failed to instantiate platform modules"));
        EXPECT_EQ(hal_brx_module_ht_get(), nullptr);
        EXPECT_EQ(brx_handle, 0u);
        EXPECT_EQ(kq_sim_call_count_of("kq_api_close"), 1u);
        EXPECT_EQ(kq_sim_call_count_of("kq_log_close"), 1u);
        EXPECT_EQ(cfg_tree_p, nullptr);
        std::free(e.ports);

        kq_sim_reset();
        enumeration again = enumerate();
        EXPECT_EQ(again.found, 1);
        ASSERT_NE(again.handle, nullptr);
        EXPECT_EQ(hal_brx_backend_init(again.handle, 0), 1);
        EXPECT_EQ(hal_brx_module_get(HAL_BRX_MODULE_MC_CONTAINER)->state, 1);
        std::free(again.ports);
    });
}

// A module record that cannot be allocated is out of memory: the process
// stops with the daemon's line instead of running with part of its modules.
// Enumeration allocates nothing else through the wrapper but the port
// counters' transaction row (six arrays, made before the PORT record of row
// 5), so the fourteenth allocation is row 7's record (PTP).
TEST_F(bring_up_faults, failed_module_record_allocation_aborts)
{
    EXPECT_EXIT(
        {
            kestd_log_set_stream(stderr);
            kestd_alloc_fail_nth(14);
            enumerate();
        },
        ::testing::KilledBySignal(SIGABRT), "CRIT calloc returned NULL at .*hal_brx_module");
}

} // namespace
} // namespace spine
