// Pause and CoS attributes of front-panel ports.
#include "hal_brx_port_attr.h"

#include <cstring>
#include <optional>

#include <hal_core.h>
#include <kq_api_port_feature.h>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_port.h"
#include "l2/hal_brx_bond.h"
#include "l2/hal_brx_bond_issu.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "sdkwrapper/hal_brx_sdk_call.h"

namespace {

// Daemon trust flags to SDK trust levels and back; 0 and 8 both mean the
// port's default priority, which reads back as 8.
constexpr uint32_t k_trust_default_flags = 8;

// Treats the flags as one value, not as a bit mask: 9 matches no case and gives nullopt, which the
// setter turns into result 3. The cast for 1 to 3 needs the SDK's L2, L3 and BOTH levels to keep
// those same numbers, and trust_flags_of casts them back on the same ground.
std::optional<kq_cos_trust_level_t> trust_level_of(uint32_t flags)
{
    switch (flags) {
    case 0:
    case k_trust_default_flags:
        return KQ_COS_TRUST_LEVEL_PORT;
    case 1:
    case 2:
    case 3:
        return static_cast<kq_cos_trust_level_t>(flags);
    default:
        return std::nullopt;
    }
}

// Inverse of trust_level_of for the getter. A level with no daemon flag gives nullopt instead of a
// made-up value, so the caller can tell it from the port default, which is 8.
std::optional<uint32_t> trust_flags_of(kq_cos_trust_level_t level)
{
    switch (level) {
    case KQ_COS_TRUST_LEVEL_PORT:
        return k_trust_default_flags;
    case KQ_COS_TRUST_LEVEL_L2:
    case KQ_COS_TRUST_LEVEL_L3:
    case KQ_COS_TRUST_LEVEL_BOTH:
        return static_cast<uint32_t>(level);
    default:
        return std::nullopt;
    }
}

// The logical port a port-level CoS setting goes to: the port's own, its
// bond's LAG, or during a warm start the LAG saved for it.
std::optional<uint32_t> cos_target(hal_brx_backend *backend, uint32_t hal_port, const char *what)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", (int)hal_port);
        return std::nullopt;
    }
    // Each later step may replace this target: first the bond's LAG, then the LAG saved for a warm
    // start. A port with neither keeps its own lid.
    uint32_t target = port->lid;
    // A bond_id of -1 means the port is in no bond. For a member the debug line below does not
    // stop the setting: it goes to the LAG, so a request made for one member takes effect on the
    // bond.
    if (port->bond_id != -1) {
        hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_bond_id(backend, (uint32_t)port->bond_id);
        if (!bond) {
            HAL_BRX_ERR("ERR hal_port:%d Unable to find bond info for the hal_port", (int)hal_port);
            return std::nullopt;
        }
        target = bond->lag_id;
        HAL_BRX_DBG("hal_port:%d part of bond %s(0x%x): No support for %s config on bond member port. "
                    "Configure on bond itself",
                    (int)hal_port, bond->name, bond->lag_id, what);
    }
    // The lookup goes by the port's own lid and writes target, so during a warm start the saved
    // LAG takes precedence over the one found through the bond. An answer other than 1 ends the
    // request, because the lid chosen so far may not be the right one.
    if (port->issu && hal_brx_issu_is_saved_lid(port->lid, &target) != 1) {
        HAL_BRX_ERR("ERR ISSU: Unable to fetch the LAG corresponding to the port %s", port->linux_intf);
        return std::nullopt;
    }
    return target;
}

// Runs set on the lid found by cos_target and hands its result back unchanged, so a 3 for
// unsupported trust flags reaches the daemon side. With no target it returns 1 and set is not
// called.
template <class Set>
int cos_set_on_target(hal_brx_backend *backend, uint32_t hal_port, const char *what, Set set)
{
    const std::optional<uint32_t> target = cos_target(backend, hal_port, what);
    return target ? set(*target) : 1;
}

} // namespace

extern "C" {

// Takes a hal port and resolves it first; hal_brx_rewrite_enable_set is the counterpart for
// callers that already hold an SDK lid. The two setters below are paired in the same way.
int _hal_brx_remark_enable_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t flags)
{
    return cos_set_on_target(backend, hal_port, "remark enable",
                             [&](uint32_t lid) { return hal_brx_rewrite_enable_set(backend, lid, flags); });
}

int _hal_brx_default_port_priority_set(hal_brx_backend *backend, uint32_t hal_port, uint8_t prio)
{
    return cos_set_on_target(backend, hal_port, "default-port-switch-priority",
                             [&](uint32_t lid) { return hal_brx_default_prio_set(lid, prio); });
}

int _hal_brx_priority_source_trust_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t flags)
{
    return cos_set_on_target(backend, hal_port, "port-trust",
                             [&](uint32_t lid) { return hal_brx_priority_source_trust_set(backend, lid, flags); });
}

int hal_brx_default_prio_get(uint32_t lid, uint8_t *prio, kq_status_t *status_out)
{
    // The status is copied out before it is checked, so a caller that passed status_out has it on
    // success and on failure alike.
    const kq_status_t status = kq_api_cos_port_default_prio_get(brx_handle, lid, prio);
    if (status_out)
        *status_out = status;
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN kq_api_cos_port_default_prio_get port %d returned %s", (int)lid, kq_status_str(status));
        return 1;
    }
    return 0;
}

int hal_brx_default_prio_set(uint32_t lid, uint8_t prio, kq_status_t *status_out)
{
    kq_status_t status;
    {
        // The inner block ends the guard's life right after the SDK call, so the status copy and
        // the warning below run without it.
        hal_brx::issu_access_guard guard;
        status = kq_api_cos_port_default_prio_set(brx_handle, lid, prio);
    }
    if (status_out)
        *status_out = status;
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN kq_api_cos_port_default_prio_set port %d returned %s", (int)lid, kq_status_str(status));
        return 1;
    }
    return 0;
}

int hal_brx_priority_source_trust_get(hal_brx_backend *, uint32_t lid, uint32_t *flags)
{
    kq_cos_trust_level_t level = KQ_COS_TRUST_LEVEL_PORT;
    // If this read fails, *flags is left untouched. Once it succeeds *flags is cleared, so a level
    // without a daemon flag comes back as 0 together with result 3.
    const kq_status_t status = kq_api_cos_port_trust_get(brx_handle, lid, &level);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN kq_api_cos_port_trust_get port %d returned %s", (int)lid, kq_status_str(status));
        return 1;
    }
    *flags = 0;
    const std::optional<uint32_t> mapped = trust_flags_of(level);
    if (!mapped) {
        HAL_BRX_WARN("WARN trust level %d is not supported", (int)level);
        return 3;
    }
    *flags = *mapped;
    return 0;
}

int hal_brx_priority_source_trust_set(hal_brx_backend *, uint32_t lid, uint32_t flags)
{
    // The flags are checked ahead of the warm-start shortcut below, so an unsupported value is
    // refused with 3 even for a lid whose setting would have been left alone.
    const std::optional<kq_cos_trust_level_t> level = trust_level_of(flags);
    if (!level) {
        HAL_BRX_WARN("WARN %s: priority source flags value 0x%x is not supported", __func__, flags);
        return 3;
    }
    HAL_BRX_DBG("Calling kq_api_cos_port_trust_set for log_port:0x%x trust_level:%d", lid, (int)*level);
    // A member of a LAG that survived the restart keeps the LAG's setting.
    if (issu_start == 1 && hal_brx_issu_is_saved_lid(lid, nullptr) == 1)
        return 0;
    const kq_status_t status = kq_api_cos_port_trust_set(brx_handle, lid, *level);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN kq_api_cos_port_trust_set port %d returned %s", (int)lid, kq_status_str(status));
        return 1;
    }
    return 0;
}

int hal_brx_rewrite_enable_set(hal_brx_backend *, uint32_t lid, uint32_t flags)
{
    // The three enables are written together, so a flag that is not given switches its rewrite
    // off. Flags 0x5 turn PCP and EXP on and DSCP off; a caller wanting to change one must pass
    // the others as well.
    kq_cos_rewrite_enable_t rewrite{};
    rewrite.rewrite_pcp = (flags & HAL_BRX_REMARK_PCP) != 0;
    rewrite.rewrite_dscp = (flags & HAL_BRX_REMARK_DSCP) != 0;
    rewrite.rewrite_exp = (flags & HAL_BRX_REMARK_EXP) != 0;
    const kq_status_t status = kq_api_cos_port_rewrite_enable_set(brx_handle, lid, rewrite);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN kq_api_cos_port_rewrite_enable_set logical port 0x%x returned %s", lid,
                     kq_status_str(status));
        return 1;
    }
    return 0;
}

int hal_brx_rewrite_enable_get(hal_brx_backend *, uint32_t lid, uint32_t *flags)
{
    kq_cos_rewrite_enable_t rewrite{};
    const kq_status_t status = kq_api_cos_port_rewrite_enable_get(brx_handle, lid, &rewrite);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN kq_api_cos_port_rewrite_enable_get logical port 0x%x returned %s", lid,
                     kq_status_str(status));
        return 1;
    }
    // Collected in a local and stored at the end, so *flags changes only when the chip has
    // answered. PCP and DSCP enabled give 0x1 | 0x2 = 0x3.
    uint32_t out = 0;
    if (rewrite.rewrite_pcp == 1)
        out |= HAL_BRX_REMARK_PCP;
    if (rewrite.rewrite_dscp == 1)
        out |= HAL_BRX_REMARK_DSCP;
    if (rewrite.rewrite_exp == 1)
        out |= HAL_BRX_REMARK_EXP;
    *flags = out;
    return 0;
}

void hal_brx_set_port_8021x(hal_brx_backend *, uint32_t, uint32_t) {}

void hal_brx_do_phys_id_state(hal_brx_backend *, uint32_t, void *, uint32_t) {}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_set_port_8021x);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_do_phys_id_state);
