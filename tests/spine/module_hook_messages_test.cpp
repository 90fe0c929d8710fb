// The standard module functions of the real modules report a failing chip
// hook with their own text, and a failing finish keeps the record.
#include "acl/hal_brx_acl.h"
#include "core/hal_brx_backend_module.h"
#include "core/hal_brx_logging.h"
#include "core/hal_brx_platform.h"
#include "spine_fixture.h"

namespace spine {
namespace {

uint8_t fail_init(hal_brx_module_handler_arg *)
{
    return 0;
}
uint8_t fail_step(hal_brx_module_ctx *)
{
    return 0;
}

struct hook_case {
    uint32_t type;
    // Completes the expected log lines, so it must match the spelling the module itself logs.
    const char *word;
    hal_brx_platform_module_ops_set_fn ops_set;
};

class module_hook_messages : public switch_test {};

TEST_F(module_hook_messages, name_the_module_and_keep_a_record_that_did_not_finish)
{
    const hook_case cases[] = {
        {HAL_BRX_MODULE_LOGGER, "log", hal_brx_log_platform_module_ops_set},
        {HAL_BRX_MODULE_PLATFORM, "platform", hal_brx_plat_platform_module_ops_set},
        {HAL_BRX_MODULE_BACKEND, "backend", hal_brx_backend_platform_module_ops_set},
        {HAL_BRX_MODULE_ACL, "acl", hal_brx_acl_platform_module_ops_set},
    };
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        hal_brx_platform_module_data *platform = hal_brx_plat_module_data_get(h);
        ASSERT_NE(platform->devices, nullptr);
        ASSERT_NE(platform->device_ht, nullptr);
        for (const hook_case &c : cases) {
            SCOPED_TRACE(c.word);
            hal_brx_module *module = hal_brx_module_get(c.type);
            ASSERT_NE(module, nullptr);
            auto *chip = hal_brx::chip_ops_of(module);
            // A copy by value, since the assignment below overwrites the live table and the end of
            // the round puts this copy back. Its print_hook is carried over, so just the four
            // tested hooks fail.
            const hal_brx_module_chip_ops saved = *chip;
            *chip = {fail_init, fail_step, fail_step, fail_step, saved.print_hook};
            hal_brx_platform_module_ops ops{};
            c.ops_set(&ops);
            const std::string word = c.word;

            // In state 1 pass 1 skips the module's own work but still asks the hook.
            module->state = 1;
            hal_brx_module_init_ctx init{h, module, 0, 1};
            EXPECT_EQ(ops.init_cb(&init), 0);
            EXPECT_TRUE(logged(("ERR Failed to initialise platform " + word + " module").c_str(), KESTD_LOG_ERR));

            // One context serves reinit, deinit and finish. After the failed finish its module
            // pointer must be unchanged, and the lookup by type must still give the same record.
            hal_brx_module_ctx ctx{h, module};
            EXPECT_EQ(ops.reinit_cb(&ctx), 0);
            EXPECT_TRUE(logged(("ERR Failed to reinitialise platform " + word + " module").c_str(), KESTD_LOG_ERR));
            EXPECT_EQ(ops.deinit_cb(&ctx), 0);
            EXPECT_TRUE(logged(("ERR Failed to deinitialise platform " + word + " module").c_str(), KESTD_LOG_ERR));
            EXPECT_EQ(ops.finish_cb(&ctx), 0);
            EXPECT_TRUE(logged(("ERR Failed to destroy platform " + word + " module").c_str(), KESTD_LOG_ERR));
            EXPECT_EQ(ctx.module, module);
            EXPECT_EQ(hal_brx_module_get(c.type), module);
            // A record that was not freed keeps what its data holds.
            EXPECT_NE(platform->devices, nullptr);
            EXPECT_NE(platform->device_ht, nullptr);

            *chip = saved;
            module->state = 0;
        }
    });
}

// On corvane the multicast-container manager stands in row 23 with type 24:
// the failure names both, and the pass stops there.
TEST_F(module_hook_messages, failing_last_row_of_corvane_names_row_and_type)
{
    board("corvane");
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        hal_brx_module *mc = hal_brx_module_get(HAL_BRX_MODULE_MC_CONTAINER);
        ASSERT_NE(mc, nullptr);
        EXPECT_EQ(mc->index, 23);
        // Set after enumeration, which has registered the module, and before the pass that calls
        // the hook.
        hal_brx::chip_ops_of(mc)->init_hook = fail_init;

        EXPECT_EQ(hal_brx_backend_init(e.handle, 0), 0);
        EXPECT_TRUE(logged("ERR Failed to initialise platform mc_container module", KESTD_LOG_ERR));
        EXPECT_TRUE(logged("ERR Failed to initialise module (MC_CONTAINER) 23/24", KESTD_LOG_ERR));
        EXPECT_TRUE(logged("ERR Module init failed for handler type 1", KESTD_LOG_ERR));
        EXPECT_EQ(mc->state, 0);
        // GRE keeps state 1: the failure in row 23 does not roll back a module that had already
        // come up.
        EXPECT_EQ(hal_brx_module_get(HAL_BRX_MODULE_GRE)->state, 1);
    });
}

} // namespace
} // namespace spine
