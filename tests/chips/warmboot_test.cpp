// Warm-boot start and end (slots 303 and 304) on a brought-up switch.
#include "chips_fixture.h"
#include "core/hal_brx_backend_slots_backend.h"
#include "port/hal_brx_port.h"
#include "core/hal_brx_start_mode.h"

#include <kq_api_chip.h>

namespace slot = hal_brx::slot;

namespace chips {
namespace {

using hal_brx::backend_slot;

// Order matters: detection goes off before the SDK phase starts and, in the list below, comes back
// on only after it ended. Tests compare the whole list of recorded calls, so an additional SDK
// call fails them as well.
const std::vector<std::string> kStartCalls{"kq_api_dbg_fatal_failure_detection_set", "kq_api_issu_start_set"};
const std::vector<std::string> kEndCalls{"kq_api_issu_end_set", "kq_api_dbg_fatal_failure_detection_set"};

class warmboot : public rooted_test {};

// The plain successful start, on a switch without bond members.
TEST_F(warmboot, start_saves_bonds_stops_health_detection_then_tells_the_sdk)
{
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        // An older file must not survive a start with nothing to save, or the next boot could
        // restore bonds that no longer exist.
        file(HAL_BRX_ISSU_LAG_STATE, "stale");
        // Bring-up makes SDK calls of its own; they are dropped so that the list holds only those
        // of the start.
        kq_sim_calls_clear();
        EXPECT_EQ(backend_slot<slot::warmboot_start_set>(handle)(handle), 1);
        EXPECT_EQ(call_names(), kStartCalls);
        // Command 11 switches detection off, command 10 switches it on, as the simulator's state
        // in these tests shows.
        EXPECT_EQ(call_args_of("kq_api_dbg_fatal_failure_detection_set")[0], "cmd=11");
        EXPECT_EQ(kq_sim_fatal_failure_detection_get(), 0);
        EXPECT_TRUE(logged("ISSU: Saving LAG Ports."));
        EXPECT_FALSE(exists(HAL_BRX_ISSU_LAG_STATE)) << "no bond members: nothing saved";
        // A successful start does not set issu_start; the start-mode decision sets it when the
        // switch comes up warm.
        EXPECT_EQ(issu_start, 0);
    });
}

// Three failures in the order the start meets them: an unfinished earlier warm boot, detection
// that cannot be switched off, and the SDK refusing.
TEST_F(warmboot, start_failures_stop_where_they_happen)
{
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);

        // Stands for a warm boot whose end has not come. The start must give up before saving
        // bonds or calling the SDK.
        issu_start = 1;
        kq_sim_calls_clear();
        EXPECT_EQ(backend_slot<slot::warmboot_start_set>(handle)(handle), 0);
        EXPECT_TRUE(logged("ERR ISSU: Incomplete, reboot will not be hitless"));
        EXPECT_TRUE(call_names().empty());
        EXPECT_FALSE(logged("ISSU: Saving LAG Ports."));
        EXPECT_EQ(issu_start, 1);
        // Cleared by hand because the refused start leaves it at 1, which would stop the next two
        // cases at the same check.
        issu_start = 0;

        kq_sim_calls_clear();
        // Fails a single call and is then used up, so the next start gets past detection and
        // reaches the SDK's own refusal.
        kq_sim_fault_set("kq_api_dbg_fatal_failure_detection_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(backend_slot<slot::warmboot_start_set>(handle)(handle), 0);
        EXPECT_TRUE(logged("ERR failure in hal_brx_fatal_failure_detection_set"));
        EXPECT_EQ(call_names(), std::vector<std::string>{"kq_api_dbg_fatal_failure_detection_set"});

        kq_sim_fault_set("kq_api_issu_start_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(backend_slot<slot::warmboot_start_set>(handle)(handle), 0);
        EXPECT_TRUE(logged_containing("ERR ISSU: Failed to run kq_api_issu_start_set "));
        EXPECT_TRUE(logged_containing(": 5"));
        EXPECT_EQ(issu_start, 0);
    });
}

// A refused upgrade start leaves the switch running as before: detection of
// fatal failures is back on, and a warm-boot end (which returns at once, no
// upgrade having started) is not needed for it.
TEST_F(warmboot, a_refused_sdk_start_switches_detection_back_on)
{
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        kq_sim_fault_set("kq_api_issu_start_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        kq_sim_calls_clear();
        EXPECT_EQ(backend_slot<slot::warmboot_start_set>(handle)(handle), 0);
        // First off for the attempt, then on again after the refusal.
        EXPECT_EQ(call_args_of("kq_api_dbg_fatal_failure_detection_set"), (std::vector<std::string>{"cmd=11", "cmd=10"}));
        EXPECT_EQ(kq_sim_fatal_failure_detection_get(), 1);
        EXPECT_EQ(issu_start, 0);

        // Switching it back on refused too: the start still fails, and says so.
        kq_sim_fault_set("kq_api_issu_start_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        // Counted over calls: the first one, switching detection off, succeeds and the second,
        // switching it back on, fails.
        kq_sim_fault_set("kq_api_dbg_fatal_failure_detection_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2);
        kestd_log_clear();
        EXPECT_EQ(backend_slot<slot::warmboot_start_set>(handle)(handle), 0);
        // The capital F marks the path that switches detection on; failing to switch it off logs
        // "failure" in lower case.
        EXPECT_TRUE(logged("ERR Failure in hal_brx_fatal_failure_detection_set"));
    });
}

// A start repeated while an upgrade runs (a start succeeded, no end came)
// with the SDK refusing it leaves detection off as the upgrade needs it;
// once the end came, a refused start switches it back on again.
TEST_F(warmboot, a_refused_repeated_start_leaves_a_running_upgrade_undetected)
{
    isolated([&] {
        hal_brx_backend *handle = bring_up();
        ASSERT_NE(handle, nullptr);
        // This start succeeds, so from here on an upgrade counts as running.
        ASSERT_EQ(backend_slot<slot::warmboot_start_set>(handle)(handle), 1);
        // Twice, because the first refusal must not make the switch forget the running upgrade. If
        // it did, the second would send command 10 and turn detection on in the middle of it.
        for (int repeated = 0; repeated < 2; ++repeated) {
            kq_sim_fault_set("kq_api_issu_start_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
            kq_sim_calls_clear();
            EXPECT_EQ(backend_slot<slot::warmboot_start_set>(handle)(handle), 0);
            EXPECT_EQ(call_args_of("kq_api_dbg_fatal_failure_detection_set"), std::vector<std::string>{"cmd=11"});
            EXPECT_EQ(kq_sim_fatal_failure_detection_get(), 0);
        }

        // issu_start is 0 here, as a start does not set it, yet the end must still make the switch
        // forget the running upgrade. The refused start after it shows this by bringing detection
        // back to 1.
        EXPECT_EQ(backend_slot<slot::warmboot_end_set>(handle)(handle), 1);
        kq_sim_fault_set("kq_api_issu_start_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(backend_slot<slot::warmboot_start_set>(handle)(handle), 0);
        EXPECT_EQ(kq_sim_fatal_failure_detection_get(), 1);
    });
}

// A warm start whose ports came up flagged.
class warmboot_end : public rooted_test {
protected:
    // Flags the first `flagged` port records; `flagged_` tells how many there
    // were to flag (none while device bring-up creates no port records).
    hal_brx_backend *flagged_switch(uint32_t flagged)
    {
        // Returns null when bring-up fails, so callers have to check before using the handle.
        hal_brx_backend *handle = bring_up();
        if (!handle)
            return nullptr;
        flagged_ = 0;
        // Stops at the wanted number or when the ports run out, and passes over indexes without a
        // record. Fewer ports than asked may be flagged, so tests compare with flagged_, not with
        // the argument.
        for (uint32_t p = 0; flagged_ < flagged && p < hal_brx_port_count_get(handle); ++p)
            if (hal_brx_port_info_entry *port = hal_brx_port_get(handle, p)) {
                port->issu = 1;
                ++flagged_;
            }
        // Set by hand in place of a real warm start, since the end does its work only while this
        // is set. Calls and log are cleared last, leaving just what the end itself does.
        issu_start = 1;
        kq_sim_calls_clear();
        kestd_log_clear();
        return handle;
    }

    // Adds up the flags, which flagged_switch sets to 1, so the sum is the number of ports still
    // flagged.
    static uint32_t flagged_ports(hal_brx_backend *handle)
    {
        uint32_t n = 0;
        for (uint32_t p = 0; p < hal_brx_port_count_get(handle); ++p)
            if (hal_brx_port_info_entry *port = hal_brx_port_get(handle, p))
                n += port->issu;
        return n;
    }

    uint32_t flagged_ = 0;
};

TEST_F(warmboot_end, ends_the_sdk_phase_then_restores_detection_and_clears_the_flags)
{
    isolated([&] {
        hal_brx_backend *handle = flagged_switch(3);
        ASSERT_NE(handle, nullptr);
        // More ports than get flagged, so the loop cannot be cut short by the port count.
        ASSERT_GT(hal_brx_port_count_get(handle), 3u);
        EXPECT_EQ(backend_slot<slot::warmboot_end_set>(handle)(handle), 1);
        EXPECT_EQ(call_names(), kEndCalls);
        EXPECT_EQ(call_args_of("kq_api_dbg_fatal_failure_detection_set")[0], "cmd=10");
        EXPECT_EQ(issu_start, 0);
        EXPECT_EQ(flagged_ports(handle), 0u);
        // One reset line for each port that was flagged; ports without the flag must not log any.
        EXPECT_EQ(kestd_log_find(-1, KESTD_LOG_INFO, "ISSU: resetting issu flag for port "), flagged_);
    });
}

TEST_F(warmboot_end, without_a_warm_start_it_does_nothing)
{
    isolated([&] {
        hal_brx_backend *handle = flagged_switch(1);
        ASSERT_NE(handle, nullptr);
        // Overrides what flagged_switch set. The end then reports success but touches neither the
        // SDK nor the port flags.
        issu_start = 0;
        EXPECT_EQ(backend_slot<slot::warmboot_end_set>(handle)(handle), 1);
        EXPECT_TRUE(call_names().empty());
        EXPECT_EQ(flagged_ports(handle), flagged_);
    });
}

// The end returns 0 but does not stop at the error: stopping would leave detection off and
// issu_start at 1, and a later start would be refused as incomplete.
TEST_F(warmboot_end, a_failing_sdk_end_still_restores_detection_and_clears_the_flags)
{
    isolated([&] {
        hal_brx_backend *handle = flagged_switch(2);
        ASSERT_NE(handle, nullptr);
        kq_sim_fault_set("kq_api_issu_end_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(backend_slot<slot::warmboot_end_set>(handle)(handle), 0);
        EXPECT_TRUE(logged_containing("ERR ISSU: Failed kq_api_issu_end_set ("));
        EXPECT_EQ(call_names(), kEndCalls);
        EXPECT_EQ(kq_sim_fatal_failure_detection_get(), 1);
        EXPECT_EQ(issu_start, 0);
        EXPECT_EQ(flagged_ports(handle), 0u);
    });
}

// Here the SDK phase ends well and only switching detection on fails. That alone makes the result
// 0, while issu_start is cleared all the same.
TEST_F(warmboot_end, a_failing_detection_switch_fails_the_end)
{
    isolated([&] {
        hal_brx_backend *handle = flagged_switch(1);
        ASSERT_NE(handle, nullptr);
        kq_sim_fault_set("kq_api_dbg_fatal_failure_detection_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(backend_slot<slot::warmboot_end_set>(handle)(handle), 0);
        EXPECT_TRUE(logged("ERR Failure in hal_brx_fatal_failure_detection_set"));
        EXPECT_EQ(issu_start, 0);
    });
}

} // namespace
} // namespace chips
