// State-tree node registration: a node the daemon refuses is reported (a
// logged line and the registering function's result), never dropped, and
// the nodes that could be added still are.
#include "core/hal_brx_logging.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_module.h"
#include "spine_fixture.h"
#include "core/hal_brx_kestd_conf.h"

namespace spine {
namespace {

// Checks what registration does when one add to the state tree is refused: the failure is logged
// with the node's path, and the nodes after it are still added. A test arms the refusal with
// `kestd_zof_add_fail_nth`, which counts adds, so the expected node depends on the order in which
// the code registers them. The bodies run under `isolated`, so that neither the armed count nor
// the nodes of one case reach the next.
class zof_nodes : public switch_test {};

TEST_F(zof_nodes, a_refused_logging_node_is_logged_and_reported)
{
    // `fail_nth` and `refused` must agree with the registration order:
    // `hal_brx_log_level_zof_init` adds the debug dump node first and the platform row second, so
    // 2 refuses `/config/hal/brx/logging/platform`. Reordering those adds means changing this
    // table.
    struct node_case {
        const char *name;
        uint8_t (*registration)(void);
        unsigned fail_nth;        // 0: nothing fails
        const char *refused;      // the node that is refused, or nullptr
        const char *still_added;  // a node of the same registration that is added anyway
    } cases[] = {
        {"all added", hal_brx_log_level_zof_init, 0, nullptr, "/config/hal/brx/logging/platform"},
        {"debug dump node", hal_brx_log_level_zof_init, 1, HAL_BRX_SDK_DEBUG_DUMP_NODE,
         "/config/hal/brx/logging/platform"},
        {"first logging row", hal_brx_log_level_zof_init, 2, "/config/hal/brx/logging/platform",
         HAL_BRX_SDK_DEBUG_DUMP_NODE},
        {"first SDK verbosity row", hal_brx_sdk_verbosity_zof_init, 1, "/config/hal/brx/sdk_verbosity/port",
         "/config/hal/brx/sdk_verbosity/span"},
    };
    for (const node_case &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            kestd_zof_add_fail_nth(c.fail_nth);
            EXPECT_EQ(c.registration(), c.refused ? 0 : 1);
            EXPECT_TRUE(zof_exists(c.still_added));
            if (c.refused) {
                EXPECT_FALSE(zof_exists(c.refused));
                EXPECT_TRUE(logged((std::string("ERR zof_add: ") + c.refused + " failed").c_str(), KESTD_LOG_ERR));
            } else {
                // Searched by prefix alone, so a refusal of any node fails the fault-free case.
                EXPECT_EQ(kestd_log_find(-1, -1, "ERR zof_add:"), 0u);
            }
        });
    }
}

TEST_F(zof_nodes, logging_rows_still_apply_when_their_node_is_refused)
{
    isolated([&] {
        // Cleared first, so that the platform bit found below can only come from the registration.
        hal_brx_logging = 0;
        kestd_zof_add_fail_nth(2);
        EXPECT_EQ(hal_brx_log_level_zof_init(), 0);
        EXPECT_NE(hal_brx_logging & HAL_BRX_LOG_PLATFORM, 0u) << "the platform row is on without its node";
    });
}

TEST_F(zof_nodes, a_refused_platform_key_is_logged_and_not_loaded)
{
    // The file's 0 differs from the start value of 1, which is how the check at the end tells a
    // key that was not loaded.
    file(HAL_BRX_KESTD_CONF, "hal/brx/async/enable = 0\nbridge/unreg_mcast_init = 1\n");
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        hal_brx_module_init_ctx pass0{e.handle, nullptr, 0, 0};
        ASSERT_EQ(hal_brx_platform_module_init(&pass0), 1);
        // Pass 1 up to PLATFORM, whose first node is refused.
        const hal_brx_platform_module_list *list = hal_brx_platform_module_list_get();
        hal_brx_platform_module_ops ops{};
        // The modules listed ahead of PLATFORM are initialised first, in list order, with `ops`
        // refilled for each.
        for (uint32_t i = 0; i < 2; ++i) {
            list->platform_module_list[i].platform_module_ops_set_cb(&ops);
            hal_brx_module_init_ctx ctx{e.handle, hal_brx_module_get(list->platform_module_list[i].type), 0, 1};
            ASSERT_EQ(ops.init_cb(&ctx), 1) << i;
        }
        // Stops the test if the list order changes, before the refusal is armed for another
        // module.
        ASSERT_EQ(list->platform_module_list[2].type, static_cast<uint32_t>(HAL_BRX_MODULE_PLATFORM));
        // Armed only now, so that adds made by the earlier modules cannot use up the count.
        kestd_zof_add_fail_nth(1);
        list->platform_module_list[2].platform_module_ops_set_cb(&ops);
        hal_brx_module_init_ctx ctx{e.handle, hal_brx_module_get(HAL_BRX_MODULE_PLATFORM), 0, 1};
        EXPECT_EQ(ops.init_cb(&ctx), 1) << "the platform comes up without the key";
        EXPECT_TRUE(logged("ERR zof_add: /config/hal/brx/async/enable failed", KESTD_LOG_ERR));
        EXPECT_FALSE(zof_exists("/config/hal/brx/async/enable"));
        EXPECT_EQ(hal_brx_plat_async_mode_enabled(), 1) << "the refused key keeps its start value";
        EXPECT_EQ(hal_brx_plat_unreg_mc_is_init(), 1) << "the next key is added and loaded";
    });
}

} // namespace
} // namespace spine
