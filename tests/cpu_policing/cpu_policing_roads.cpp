// Roads of the CPU policers and the SDK health check: the policers' start on
// one partition (a run ends failed when start fails or a policed group is
// left off the policer it should be on), and a severe health event (failed
// when fatal-failure detection is not on, or the event left no extended
// dump or no marker).
#include <gtest/gtest.h>

#include <kestd_env.h>
#include <kq_api.h>
#include <kq_sim_objects.h>
#include <kq_api_chip.h>
#include <kq_api_dbg.h>
#include <kq_api_host_ifc_policer.h>
#include <kq_lib_host_ifc.h>
#include <kq_sim_acl.h>

#include <cstring>

#include "host_ifc/hal_brx_host_ifc.h"
#include "host_ifc/hal_brx_host_ifc_health.h"
#include "host_ifc/hal_brx_host_ifc_internal.h"
#include "host_ifc/hal_brx_host_ifc_policer.h"
#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_sdk_handle.h"
#include "tests/fault_sweep/sweep.h"

namespace sweep {
namespace {

// The SDK handle, one Ethernet partition on the board's first device and
// its trap-group channels (the groups that keep a policer of their own
// carrying a row that binds it) are the roads' own set-up, as bring-up
// would leave them.
bool cpu_policing_sdk_open()
{
    static hal_brx_swid_entry partition{0, 2, 0};
    brx_swid_kvec = {1, 1, &partition};
    brx_dev_id = 255;
    for (const hal_brx_trap_policer_info &row : brx_trap_policer_info_tbl) {
        hal_brx_trap_group_channel &ch = hal_brx_trap_group_channels[0][row.group];
        ch.created = 1;
        ch.flags = row.flags & HAL_BRX_TRAP_POL_OWN ? HAL_BRX_TRAP_FLAG_POLICER_BIND : 0;
    }
    return kq_api_open(nullptr, &brx_handle) == KQ_STATUS_SUCCESS;
}

bool on(uint32_t group, uint64_t policer)
{
    kq_policer_id_t id = HAL_BRX_POLICER_ID_NONE;
    return kq_sim_object_get("host_ifc_policer_binding", group, id) && id == policer;
}

bool policers()
{
    if (!cpu_policing_sdk_open() || !hal_brx_trap_policer_init())
        return false;
    for (const hal_brx_trap_policer_info &row : brx_trap_policer_info_tbl) {
        if (!(row.flags & HAL_BRX_TRAP_POL_CPU_POLICED))
            continue;
        const uint64_t want = row.flags & HAL_BRX_TRAP_POL_OWN ? row.policer_id : catch_all_policer.id;
        if (want == HAL_BRX_POLICER_ID_NONE || !on(row.group, want))
            return false;
    }
    return kq_sim_object_count("policer") == 9;
}

bool health_event()
{
    if (!cpu_policing_sdk_open() || kestd_mkdirs("/var/log/sdk_dbg/health_check", 0755) != 0)
        return false;
    hal_brx_health_check_start(nullptr, 1);
    kq_receive_info_t info{};
    const kq_health_event_t ev{1, KQ_HEALTH_SEVERITY_CRITICAL, KQ_HEALTH_CAUSE_FW_HANG, 0, 0};
    std::memcpy(info.event, &ev, sizeof ev);
    info.event_len = sizeof ev;
    hal_brx_health_event_rx(nullptr, &info);
    hal_brx_health_check_stop();
    return kq_sim_fatal_failure_detection_get() == 1 && kq_sim_dbg_dump_extra_count() == 1 &&
           kestd_file_exists("/var/support/core/FW_fatal_event");
}

const rule kCpuPolicingOpenRule{
    "kq_api_open", times::every, end::failed, 0, false,
    "the road opens the SDK handle itself; enumeration's own failure is swept by the bring-up roads"};

const road kCpuPolicingRoads[] = {
    {"corvane2_cpu_policers", "corvane2", nullptr, policers,
     {
         kCpuPolicingOpenRule,
         {"kq_api_host_ifc_policer_bind_get", times::every, end::succeeded, 0, false,
          "a binding that cannot be read counts as none: the bind that follows is what tells"},
         {"kq_api_policer_set", times::last, end::succeeded, 0, true,
          "the catch-all's edit back to its default rates when the policers settle: it keeps the same rates"},
         {"kqd_access_reg_sw_rate_limiter_set", times::every, end::succeeded, 0, true,
          "the driver's own limiter stays on for that group, which is still policed"},
     },
     nullptr,
     kNoRetryModuleByHand},
    {"corvane2_health_event", "corvane2", nullptr, health_event, {kCpuPolicingOpenRule}, nullptr,
     "a health event is one-shot: the chip reported a fatal failure once, and the dump it asked for is made once"},
};

SWEEP_ROADS(roads, cpu_policing_sweep, ::testing::ValuesIn(kCpuPolicingRoads));

}  // namespace
}  // namespace sweep
