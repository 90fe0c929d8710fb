// A simulated switch whose host interface has started its CPU policers and
// its health check, and readers of what the chip was given for them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <kestd_env.h>
#include <kq_api_acl.h>
#include <kq_sim_objects.h>
#include <kq_api_host_ifc_policer.h>
#include <kq_sim_acl.h>

#include "backend/brx/core/hal_brx_platform_kqd.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc_health.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc_internal.h"
#include "backend/brx/host_ifc/hal_brx_host_ifc_policer.h"
#include "backend/brx/host_ifc/hal_brx_trap_groups.h"
#include "tests/support/sim_switch.h"

namespace policing {

using namespace testsupport;

// Groups that keep a policer of their own from start, and groups that are
// never policed.
inline const std::vector<uint32_t> kOwnGroups{6, 9, 10, 12, 18, 24, 25, 31};
inline const std::vector<uint32_t> kUnpolicedGroups{1, 14, 20, 26, 32, 33};

class policing_switch : public sim_switch {
protected:
    // Dump names carry the local time: read in UTC here.
    void SetUp() override
    {
        sim_switch::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // The switch up with its CPU policers and health check started, as the
    // host-interface start leaves them.
    hal_brx_backend *bring_up_with_policers()
    {
        return bring_up();
    }

    // The policer bound to a group on partition 0 (HAL_BRX_POLICER_ID_NONE
    // for none).
    static uint64_t bound(uint32_t group, uint8_t swid = 0)
    {
        kq_policer_id_t id = HAL_BRX_POLICER_ID_NONE;
        return kq_sim_object_get("host_ifc_policer_binding", uint64_t{swid} << 32 | group, id) ? id : HAL_BRX_POLICER_ID_NONE;
    }

    // What the chip holds for a policer (all zero when it holds none).
    static kq_policer_attributes_t policer(uint64_t id)
    {
        kq_policer_attributes_t a{};
        kq_sim_object_get("policer", id, a);
        return a;
    }

    static hal_brx_trap_policer_info &row(uint32_t group) { return brx_trap_policer_info_tbl[group]; }

    // A second partition, as a two-partition profile lists it.
    static bool two_partitions()
    {
        auto *grown = static_cast<hal_brx_swid_entry *>(
            std::realloc(brx_swid_kvec.entries, 2 * sizeof(hal_brx_swid_entry)));
        if (!grown)
            return false;
        grown[1] = grown[0];
        grown[1].swid = 1;
        brx_swid_kvec = {2, 2, grown};
        return true;
    }

    static size_t sdk_calls(const char *func) { return kq_sim_call_count_of(func); }
};

} // namespace policing
