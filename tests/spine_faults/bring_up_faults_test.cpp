// Bring-up faults that the simulated board cannot produce by itself: a
// driver that lists no device, and a module record that cannot be created.
// This program stands in front of the driver library and the library's own
// PTP record creation (its definitions win over the shared libraries'),
// answering as the test asks and passing on otherwise.
#include <dlfcn.h>

#include "hal_brx_platform_kqd.h"
#include "hal_brx_platform_module.h"
#include "hal_brx_device_config_parser.h"
#include "tests/spine/spine_fixture.h"

namespace {
bool no_devices;
bool no_ptp_record;

template <class F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int kqd_get_dev_list(char **dev_names, uint32_t *count)
{
    if (no_devices) {
        *count = 0;
        return 0;
    }
    return next<int (*)(char **, uint32_t *)>("kqd_get_dev_list")(dev_names, count);
}

// The PTP record (row 7 of every list).
extern "C" hal_brx_module *hal_brx_ptp_module_new(hal_brx_module_new_ctx *ctx)
{
    if (no_ptp_record)
        return nullptr;
    return next<hal_brx_module *(*)(hal_brx_module_new_ctx *)>("hal_brx_ptp_module_new")(ctx);
}

namespace spine {
namespace {

class bring_up_faults : public switch_test {};

// No device found: the error is logged and enumeration fails; nothing aborts.
TEST_F(bring_up_faults, driver_without_devices_fails_enumeration)
{
    isolated([&] {
        no_devices = true;
        enumeration e = enumerate();
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.found, 0);
        EXPECT_TRUE(logged("ERR KQ device [1] not found", KESTD_LOG_ERR));
        EXPECT_TRUE(logged("ERR Failed to preinit platform kqd"));
        EXPECT_TRUE(logged("ERR KQD pre-initialisation failed"));
        EXPECT_EQ(kq_sim_call_count_of("kqd_open_device"), 0u);
        EXPECT_EQ(brx_handle, 0u);
        std::free(e.ports);
    });
}

// A record that cannot be made: the created ones are unregistered, the SDK
// and its log are closed, the document is released, and a second
// enumeration comes up from nothing.
TEST_F(bring_up_faults, failed_module_creation_leaves_nothing_behind)
{
    isolated([&] {
        no_ptp_record = true;
        enumeration e = enumerate();
        EXPECT_EQ(e.found, 0);
        EXPECT_EQ(e.handle, nullptr);
        EXPECT_TRUE(logged("ERR Failed to allocate module (PTP) 7/7"));
        EXPECT_TRUE(logged("ERR Failed to instantiate platform modules"));
        for (uint32_t type = 0; type < HAL_BRX_MODULE_TYPE_COUNT; ++type)
            EXPECT_FALSE(hal_brx_module_is_registered(type)) << type;
        EXPECT_EQ(brx_handle, 0u);
        EXPECT_EQ(kq_sim_call_count_of("kq_api_close"), 1u);
        EXPECT_EQ(kq_sim_call_count_of("kq_log_close"), 1u);
        EXPECT_EQ(cfg_tree_p, nullptr);
        std::free(e.ports);

        no_ptp_record = false;
        kq_sim_reset();
        enumeration again = enumerate();
        EXPECT_EQ(again.found, 1);
        ASSERT_NE(again.handle, nullptr);
        EXPECT_EQ(hal_brx_backend_init(again.handle, 0), 1);
        EXPECT_EQ(hal_brx_module_get(HAL_BRX_MODULE_MC_CONTAINER)->state, 1);
        std::free(again.ports);
    });
}

} // namespace
} // namespace spine
