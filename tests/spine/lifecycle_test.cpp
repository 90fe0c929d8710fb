// The lifecycle slots: three initialisation passes, re-initialisation,
// de-initialisation, shut-down, and the host callback registrations.
#include <csignal>

#include <kq_api.h>

#include "core/hal_brx_backend_module.h"
#include "core/hal_brx_backend_slots_backend.h"
#include "datapath/hal_brx_datapath.h"
#include "core/hal_brx_logging.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_platform_module.h"
#include "port/hal_brx_port.h"
#include "overlay/hal_brx_vpn.h"
#include "spine_fixture.h"
#include "core/hal_brx_kestd_conf.h"

namespace slot = hal_brx::slot;

namespace spine {
namespace {

using hal_brx::backend_slot;

// Drives a backend through its life by way of the numbered slots and checks each step by the log,
// the module states and the operation tables. Enumeration yields the handle and the module
// records; slot 0 then runs the initialisation passes and points the datapath and port slots at
// tables inside those records. De-initialisation keeps the records, so re-initialisation can
// follow, while the final shut-down removes them and the slots become unset again. The tests share
// the log and the probe node's counters, so a test that checks one step clears the log before it.
template <int N>
bool slot_is_mark()
{
    return hal_brx::backend_table_unset<N>(hal_brx_backend_ops);
}

// Returns the module names from the log lines that report the given verb, in log order. "MOD:
// [PORT] initialised" has 23 characters, of which 6 are prefix and 13 are suffix, leaving the 4 of
// "PORT". The suffix starts with "] ", so asking for "initialised" does not pick up
// "reinitialised" or "deinitialised".
std::vector<std::string> module_lines(const char *verb)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < kestd_log_count(); ++i) {
        kestd_log_line line;
        kestd_log_get(i, &line);
        std::string text = line.text;
        std::string suffix = std::string("] ") + verb;
        // The size check has to come before compare: the subtraction is unsigned and would wrap
        // for a line shorter than the suffix.
        if (text.rfind("MOD: [", 0) == 0 && text.size() > suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(text.substr(6, text.size() - 6 - suffix.size()));
    }
    return names;
}

// The expected order for module_lines: list order for initialisation and re-initialisation,
// reversed for de-initialisation, which walks the list from its end.
std::vector<std::string> row_names(bool reverse = false)
{
    std::vector<std::string> names;
    const hal_brx_platform_module_list *list = hal_brx_platform_module_list_get();
    for (uint32_t i = 0; i < list->count; ++i)
        names.emplace_back(list->platform_module_list[i].name);
    if (reverse)
        std::reverse(names.begin(), names.end());
    return names;
}

// A state-tree node under "hal/brx/" that a test adds itself, to see when
// the daemon's configuration file is applied.
int probe_writes;
// Counts the writes and leaves the value alone; the value itself arrives in probe_value through
// the node's descriptor.
int probe_write(const char *, zof_out *, void *)
{
    ++probe_writes;
    return 0;
}
uint32_t probe_value;
void add_probe_node()
{
    zof_node_desc desc{};
    desc.type = ZOF_TYPE_U32;
    desc.help = "probe";
    desc.mode = 0644;
    desc.value = &probe_value;
    ASSERT_EQ(zof_add("/config/hal/brx/spine_probe", &desc, nullptr, probe_write, nullptr), 1);
}

class lifecycle : public switch_test {};

TEST_F(lifecycle, slot0_runs_three_passes_and_fills_the_run_time_slots)
{
    file(HAL_BRX_KESTD_CONF, "hal/brx/spine_probe = 7\n");
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        // Both slots start unset. This is the baseline for the pointer checks after slot 0, which
        // would prove little if the tables were already in place.
        EXPECT_TRUE(slot_is_mark<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>());
        EXPECT_TRUE(slot_is_mark<HAL_BRX_BACKEND_OPS_PORT_SLOT>());
        add_probe_node();

        EXPECT_EQ(backend_slot<slot::backend_init>(e.handle)(e.handle, 0), 1);

        EXPECT_TRUE(logged("Initialising [25] modules"));
        EXPECT_EQ(module_lines("initialised"), row_names());
        const hal_brx_platform_module_list *list = hal_brx_platform_module_list_get();
        for (uint32_t i = 0; i < list->count; ++i)
            EXPECT_EQ(hal_brx_module_get(list->platform_module_list[i].type)->state, 1) << list->platform_module_list[i].name;

        auto *dp = hal_brx_datapath_module_ops_get(e.handle);
        auto *port = hal_brx_port_module_ops_get(e.handle);
        ASSERT_NE(dp, nullptr);
        ASSERT_NE(port, nullptr);
        // Comparing addresses shows that the slot refers to the table inside the module's
        // operations block and not to a copy, so its lifetime is that of the module record.
        EXPECT_EQ(hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(hal_brx_backend_ops), &dp->datapath_ops);
        EXPECT_EQ(hal_brx::backend_table<HAL_BRX_BACKEND_OPS_PORT_SLOT>(hal_brx_backend_ops), &port->port_ops);
        EXPECT_EQ(e.handle->sh_backend_ops, static_cast<void *>(&dp->sh_backend_ops));

        // The file's keys reach nodes made after enumeration: loaded once more
        // after pass 2.
        EXPECT_EQ(probe_writes, 1);
        EXPECT_EQ(probe_value, 7u);
        // Hooks of pass 0 ran (the VPN hook of corvane2 sets the multihoming
        // configuration) and the hardware dump nodes exist.
        EXPECT_EQ(hal_brx_backend_multihoming_config, 1);
        EXPECT_TRUE(zof_exists("/ctrl/hw/enable"));
        EXPECT_TRUE(zof_exists("/run/hw/port/all"));
        EXPECT_EQ(kestd::zof_read("/config/hal/brx/async/enable"), "1\n");
    });
}

// A chip hook in front of the one a module has, recording the passes (handler
// types) it is called for.
struct pass_recorder {
    // The hook that was installed before, or null if the module had none.
    hal_brx_module_init_hook_fn chip_hook = nullptr;
    std::vector<uint32_t> passes;
};
pass_recorder platform_passes, port_passes;

// The recorder is a template argument because a hook is a plain function pointer and cannot
// capture state; each recorder gets a function of its own. The former hook's answer is passed on,
// and 1 stands in for a missing hook, so recording does not change the outcome of a pass.
template <pass_recorder &R>
uint8_t recording_hook(hal_brx_module_handler_arg *arg)
{
    R.passes.push_back(arg->handler_type);
    return R.chip_hook ? R.chip_hook(arg) : 1;
}

// Call this after enumeration, when the module records exist, and before slot 0. Use each recorder
// once: a second call would save recording_hook as its own predecessor, and the hook would then
// call itself without end.
template <pass_recorder &R>
void record_passes(uint32_t module_type)
{
    hal_brx_module *m = hal_brx_module_get(module_type);
    ASSERT_NE(m, nullptr);
    hal_brx_module_chip_ops *chip = hal_brx::chip_ops_of(m);
    R.chip_hook = chip->init_hook;
    chip->init_hook = recording_hook<R>;
}

TEST_F(lifecycle, slot0_runs_each_pass_once_for_the_hooks_that_take_it)
{
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        record_passes<platform_passes>(HAL_BRX_MODULE_PLATFORM);
        record_passes<port_passes>(HAL_BRX_MODULE_PORT);
        ASSERT_EQ(hal_brx_backend_init(e.handle, 0), 1);
        EXPECT_EQ(platform_passes.passes, (std::vector<uint32_t>{0, 1, 2}));
        // PORT does not forward pass 0 to its chip hook, while PLATFORM forwards all three passes.
        // A pass that ran twice would show as a repeated number.
        EXPECT_EQ(port_passes.passes, (std::vector<uint32_t>{1, 2}));
    });
}

TEST_F(lifecycle, pass1_failure_stops_before_pass2)
{
    // The SDK call is made by PLATFORM in pass 1, so the failure falls in the middle of that pass:
    // LOGGER and RM keep state 1, PLATFORM and BACKEND stay at 0, and pass 2 with its reload of
    // the configuration is not reached.
    kq_sim_fault_set("kq_api_sdk_init_set", KQ_STATUS_PARAM_ERROR, KQ_SIM_FAULT_ALWAYS, 0);
    file(HAL_BRX_KESTD_CONF, "hal/brx/spine_probe = 7\n");
    isolated([&] {
        enumeration e = enumerate();
        ASSERT_EQ(e.found, 1);
        std::free(e.ports);
        add_probe_node();
        EXPECT_EQ(hal_brx_backend_init(e.handle, 0), 0);
        EXPECT_TRUE(logged("ERR Failed to initialise module (PLATFORM) 2/2", KESTD_LOG_ERR));
        EXPECT_TRUE(logged("ERR Module init failed for handler type 1", KESTD_LOG_ERR));
        EXPECT_FALSE(logged("ERR Module init failed for handler type 2"));
        EXPECT_EQ(hal_brx_module_get(HAL_BRX_MODULE_LOGGER)->state, 1);
        EXPECT_EQ(hal_brx_module_get(HAL_BRX_MODULE_RM)->state, 1);
        EXPECT_EQ(hal_brx_module_get(HAL_BRX_MODULE_PLATFORM)->state, 0);
        EXPECT_EQ(hal_brx_module_get(HAL_BRX_MODULE_BACKEND)->state, 0);
        EXPECT_EQ(probe_writes, 0) << "the configuration is not loaded again";
        EXPECT_TRUE(slot_is_mark<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>());
        EXPECT_EQ(hal_brx_plat_module_data_get(e.handle)->devices, nullptr) << "device tables released";
    });
}

TEST_F(lifecycle, deinit_reinit_and_fini)
{
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);

        // Cleared before each step, since module_lines reads the whole log and would otherwise mix
        // in lines from the step before.
        kestd_log_clear();
        EXPECT_EQ(backend_slot<slot::backend_deinit>(h)(h), 1);
        EXPECT_TRUE(logged("Deinitialising [25] modules"));
        EXPECT_EQ(module_lines("deinitialised"), row_names(true));
        EXPECT_EQ(hal_brx_module_get(HAL_BRX_MODULE_PORT)->state, 0);

        kestd_log_clear();
        EXPECT_EQ(backend_slot<slot::backend_reinit>(h)(h), 1);
        EXPECT_TRUE(logged("Reinitialising [25] modules"));
        EXPECT_EQ(module_lines("reinitialised"), row_names());
        EXPECT_EQ(hal_brx_module_get(HAL_BRX_MODULE_PORT)->state, 1);

        kestd_log_clear();
        // Saved before the shut-down so that the check below can tell an untouched SDK handle from
        // one that was closed and opened anew.
        const kq_api_handle_t sdk = brx_handle;
        backend_slot<slot::backend_fini>(h)(h);
        EXPECT_TRUE(logged("Destroying [25] modules"));
        EXPECT_EQ(module_lines("deinitialised"), row_names(true));
        for (uint32_t type = 0; type < HAL_BRX_MODULE_TYPE_COUNT; ++type)
            EXPECT_EQ(hal_brx_module_get(type), nullptr) << type;
        EXPECT_EQ(brx_handle, sdk) << "the SDK stays open";
        EXPECT_NE(brx_handle, 0u);
        EXPECT_EQ(kq_sim_call_count_of("kq_api_close"), 0u);
        // The call log is not cleared between the steps, so this count covers the earlier
        // de-initialisation as well as the shut-down.
        EXPECT_EQ(kq_sim_call_count_of("kq_net_deinit"), 1u);
        EXPECT_EQ(hal_brx_backend_get(), h);
        // The datapath and port tables went with their records.
        EXPECT_TRUE(slot_is_mark<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>());
        EXPECT_TRUE(slot_is_mark<HAL_BRX_BACKEND_OPS_PORT_SLOT>());
        EXPECT_EQ(hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(hal_brx_backend_ops), nullptr);

        // Accessors without their record: LOGGER reports it, PLATFORM's
        // absence is a broken invariant.
        kestd_log_clear();
        EXPECT_EQ(hal_brx_log_module_ops_get(h), nullptr);
        EXPECT_TRUE(logged("ERR invalid log engine"));
        // The death test runs the statement in a child process, so the abort does not end this
        // test.
        EXPECT_EXIT(hal_brx_platform_sdk_config_get(h), ::testing::KilledBySignal(SIGABRT), "");
    });
}

void rx_a() {}
void rx_b() {}
void tx_done() {}
void restart() {}

TEST_F(lifecycle, callback_registrations_land_in_the_backend_module)
{
    isolated([&] {
        hal_brx_backend *h = bring_up();
        ASSERT_NE(h, nullptr);
        backend_slot<slot::rx_cb_register>(h)(h, rx_a);
        backend_slot<slot::rx_cb_register>(h)(h, rx_b);
        backend_slot<slot::tx_done_cb_register>(h)(h, tx_done);
        backend_slot<slot::restart_cb_register>(h)(h, restart);
        auto *mops = hal_brx_backend_module_ops_get(h);
        ASSERT_NE(mops, nullptr);
        EXPECT_EQ(mops->rx_cb, rx_b) << "the second registration wins";
        EXPECT_EQ(mops->tx_done_cb, tx_done);
        EXPECT_EQ(mops->restart_cb, restart);
        // The same slots by number: operations block slots 5, 6 and 7.
        auto *words = reinterpret_cast<hal_brx_host_cb_fn *>(mops);
        EXPECT_EQ(words[5], rx_b);
        EXPECT_EQ(words[6], tx_done);
        EXPECT_EQ(words[7], restart);

        // Without the BACKEND record a registration is ignored.
        backend_slot<slot::backend_fini>(h)(h);
        // The handle outlives the module records, so this call must cope with a missing BACKEND
        // record instead of writing through a null pointer.
        backend_slot<slot::rx_cb_register>(h)(h, rx_a);
        EXPECT_EQ(hal_brx_backend_module_ops_get(h), nullptr);
    });
}

} // namespace
} // namespace spine
