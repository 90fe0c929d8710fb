// The rule every traced SDK call follows, and the warm-start access guard.
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <hal_core.h>
#include <kestd_log.h>
#include <kestd_test.h>
#include <kq_sim.h>

#include "backend/brx/sdkwrapper/hal_brx_sdk_call.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace {

using hal_brx::sdk_api;

class SdkCall : public testsupport::sim_switch {};

TEST_F(SdkCall, ApiIdsAreFixedAndDistinct)
{
    std::set<uint32_t> ids;
    std::set<std::string_view> names;
    for (const auto &row : hal_brx::sdk_api_table) {
        ids.insert(static_cast<uint32_t>(row.id));
        names.insert(row.function);
    }
    EXPECT_EQ(79u, std::size(hal_brx::sdk_api_table));
    EXPECT_EQ(79u, ids.size());
    EXPECT_EQ(79u, names.size());
    EXPECT_EQ(19u, static_cast<uint32_t>(sdk_api::bridge_set));
    EXPECT_EQ(160u, static_cast<uint32_t>(sdk_api::vlan_ports_set));
    EXPECT_EQ(89u, static_cast<uint32_t>(sdk_api::mstp_inst_port_state_set));
}

// One record for an SDK status with LTTng logging on and the tracepoint
// enabled; nothing otherwise, whatever the log level threshold says.
TEST_F(SdkCall, TraceRule)
{
    struct row {
        int status;
        int lttng;
        int tracepoint;
        int min_level;
        bool traced;
    } rows[] = {
        {0, 1, 1, 0, true},    {21, 1, 1, 0, true}, {101, 1, 1, 0, true}, {102, 1, 1, 0, false},
        {-1, 1, 1, 0, false},  {0, 0, 1, 0, false}, {0, 1, 0, 0, false},  {5, 1, 1, 4, true},
    };
    const int saved_level = _min_log_level;
    for (const row &r : rows) {
        kestd_log_clear();
        lttng_logging = r.lttng;
        kestd_tracelog_sdk_set_api_enable(r.tracepoint);
        _min_log_level = r.min_level;
        HAL_BRX_SDK_TRACE(vlan_port_pvid_set, 1, r.status);
        const std::string text = "sdk api 159 cmd 1 status " + std::to_string(r.status) + " func TestBody";
        EXPECT_EQ(r.traced ? 1u : 0u, kestd_log_find_exact(KESTD_CAT_sdk_api, 4, text.c_str()))
            << "status " << r.status << " lttng " << r.lttng << " tracepoint " << r.tracepoint;
        EXPECT_EQ(r.traced ? 1u : 0u, kestd_log_count());
    }
    _min_log_level = saved_level;
}

// While a warm start is in progress the write is bracketed 1 before, 2
// after; the usual guard reads the flag again at the close, the decided one
// does not; driver failures are logged and the write goes on.
TEST_F(SdkCall, WarmStartGuard)
{
    using testsupport::call_args_of;
    struct row {
        const char *what;
        int before;
        int after;
        bool decided;
        bool applies;
        std::vector<std::string> expect;
    } rows[] = {
        {"cold start", 0, 0, false, false, {}},
        {"warm start", 1, 1, false, false, {"dev=0 access=1", "dev=0 access=2"}},
        {"ends during the call", 1, 0, false, false, {"dev=0 access=1"}},
        {"decided, applies", 0, 0, true, true, {"dev=0 access=1", "dev=0 access=2"}},
        {"decided, does not apply", 1, 1, true, false, {}},
    };
    for (const row &r : rows) {
        kq_sim_calls_clear();
        issu_start = r.before;
        {
            if (r.decided) {
                hal_brx::issu_access_guard guard(hal_brx::issu_access_guard::decided, r.applies, 0);
                issu_start = r.after;
            } else {
                hal_brx::issu_access_guard guard(0);
                issu_start = r.after;
            }
        }
        EXPECT_EQ(r.expect, call_args_of("kqd_dpt_set_access_control")) << r.what;
    }
}

TEST_F(SdkCall, AccessControlFailureIsLoggedOnly)
{
    issu_start = 1;
    ASSERT_EQ(0, kq_sim_fault_set("kqd_dpt_set_access_control", 3, KQ_SIM_FAULT_ALWAYS, 0));
    bool ran = false;
    {
        hal_brx::issu_access_guard guard(7);
        ran = true;
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(2u, kestd_log_find(-1, -1, "ERR failed to set access control in user space DPT, for device 7. error: "));
}

}  // namespace
