// Schedulers, PFC, ECN/RED and shapers of the DATAPATH module (see
// hal_brx_datapath_sched.h).
#include "hal_brx_datapath_sched.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include <hal_qos.h>
#include <kq_api_cos.h>
#include <kq_api_cos_ets.h>
#include <kq_api_cos_redecn.h>

#include "l2/hal_brx_bond.h"
#include "hal_brx_chip_datapath.h"
#include "hal_brx_datapath_qos.h"
#include "core/hal_brx_log.h"
#include "port/hal_brx_port.h"
#include "port/hal_brx_port_info.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "core/hal_brx_status.h"

namespace {

// Room for one port's ETS list. The elements hierarchy_complete may add come to 1 port, 15
// subgroups and 16 queues, 32 in all, so a rebuild from an empty list fits.
constexpr uint32_t kSchedulerRoom = 64;
// Room for the list the two shaper functions read. They clamp the returned count to it before
// searching.
constexpr uint32_t kShaperRoom = 46;
constexpr uint32_t kEtsSetCmd = KQ_ACCESS_CMD_EDIT;
constexpr uint32_t kQueueMinShaperRate = 200000;  // kbit/s, queues 8 to 15
// First queue index outside the rebuilt set: hierarchy_complete adds queues 0 to 15, and
// scheduler_element_adjust drops a queue 16 that was read back.
constexpr uint8_t kQueueNeverWritten = 16;
// First subgroup index outside the rebuilt set. Subgroup 15 is not added or written by a rebuild,
// and tc_element refuses to shape it.
constexpr uint8_t kSubgroupNeverWritten = 15;
// Upper limit for the sum of the class weights, and also for a single weight to be counted in that
// sum.
constexpr int32_t kMaxWeightSum = 100;
// Caps the length of the class list before its entries are looked at. A list that passes the later
// checks is much shorter, since each class may appear once only.
constexpr uint32_t kMaxTcList = 64;

using ets_element = kq_cos_ets_element_config_t;

// RED/ECN general parameters go to the chip once per process.
int32_t redecn_general_pending = 1;
HAL_BRX_RESET_TO_START(redecn_general_pending);

// On a chip that schedules its top traffic classes, 5 to 7, strictly only,
// they take no ETS weight and no minimum shaper.
constexpr int kStrictOnlyTcFirst = 5, kStrictOnlyTcLast = 7;

bool strict_only_tc(int tc)
{
    // The chip flag and the class range must both hold: class 4 is never strict only, while class
    // 6 is so only on a chip with the flag set. The scheduler then refuses a nonzero weight and
    // the shaper a nonzero minimum rate.
    return hal_brx_chip_datapath_get()->strict_only_top_tcs && tc >= kStrictOnlyTcFirst && tc <= kStrictOnlyTcLast;
}

// The port's Linux name, or null when it has none (messages have a form
// without it).
const char *name_of(const hal_brx_port_info_entry *port)
{
    // Accepts a null port, which _hal_brx_port_ptp_shaper_set relies on: it may print the name
    // before it has checked the port.
    return port && port->linux_intf[0] ? port->linux_intf : nullptr;
}

// The one path for ETS writes, so each is traced. A DESTROY with a null list and count 0 takes
// down the port's whole hierarchy; a call with elements acts on those.
HAL_BRX_NODISCARD kq_status_t ets_set(kq_access_cmd_t cmd, uint32_t lid, const ets_element *elements, uint32_t count)
{
    const kq_status_t st = kq_api_cos_port_ets_element_set(brx_handle, cmd, lid, elements, count);
    HAL_BRX_SDK_TRACE(cos_port_ets_element_set, cmd, st);
    return st;
}

// The count is the room on entry and the number of elements on return. Callers clamp it to their
// room before they walk the list.
HAL_BRX_NODISCARD kq_status_t ets_get(uint32_t lid, ets_element *elements, uint32_t *count)
{
    return kq_api_cos_port_ets_element_get(brx_handle, lid, elements, count);
}

// The id is an output for ADD and an input for DELETE, where attr may be null.
HAL_BRX_NODISCARD kq_status_t profile_set(kq_access_cmd_t cmd, const kq_cos_redecn_profile_attr_t *attr, uint32_t *id)
{
    const kq_status_t st = kq_api_cos_redecn_profile_set(brx_handle, cmd, attr, id);
    HAL_BRX_SDK_TRACE(cos_redecn_profile_set, cmd, st);
    return st;
}

// RED/ECN profiles whose deletion the chip refused once no binding named
// them any more: a clear finds a profile only through its bindings, so every
// clear tries these again.
std::vector<uint32_t> redecn_unbound_profiles;
HAL_BRX_RESET(redecn_unbound_profiles)
{
    redecn_unbound_profiles.clear();
}

void unbound_profile_forget(uint32_t id)
{
    auto &kept = redecn_unbound_profiles;
    // Removes the id wherever it stands in the list; an id that was not kept changes nothing.
    kept.erase(std::remove(kept.begin(), kept.end(), id), kept.end());
}

// Deletes a profile its clear has unbound.  One the chip refuses while a
// binding still names it (a flow whose unbind failed, or a LAG's copy) is
// found again through that binding; one refused otherwise is kept for the
// next clear.
HAL_BRX_NODISCARD kq_status_t unbound_profile_delete(uint32_t id)
{
    // The SDK call takes the id by pointer, so a local copy is passed and the original stays
    // available for the bookkeeping below.
    uint32_t pid = id;
    const kq_status_t st = profile_set(KQ_ACCESS_CMD_DELETE, nullptr, &pid);
    // Success also drops an id kept from an earlier refusal; otherwise a later retry could delete
    // a newer profile that the chip gave the same id. A refusal is kept once only, hence the
    // search before the push.
    if (st == KQ_STATUS_SUCCESS)
        unbound_profile_forget(id);
    else if (st != KQ_STATUS_RESOURCE_IN_USE &&
             std::find(redecn_unbound_profiles.begin(), redecn_unbound_profiles.end(), id) ==
                 redecn_unbound_profiles.end())
        redecn_unbound_profiles.push_back(id);
    return st;
}

// The profiles a clear could not delete before, tried again; one the chip
// no longer has is forgotten.
void unbound_profiles_retry()
{
    // Called at the start of a port clear and of a LAG replication or unset, which gives a
    // leftover profile another chance whichever port it came from.
    auto &kept = redecn_unbound_profiles;
    // The iterator advances only when the entry stays: erase already returns the next one, so a
    // further step would skip an entry.
    for (auto it = kept.begin(); it != kept.end();) {
        uint32_t pid = *it;
        const kq_status_t st = profile_set(KQ_ACCESS_CMD_DELETE, nullptr, &pid);
        // Logged before the erase, because the message reads the id through the iterator.
        HAL_BRX_DBG("redecn profile %d left unbound, delete again: %s", static_cast<int>(*it), kq_status_str(st));
        if (st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ENTRY_NOT_FOUND)
            it = kept.erase(it);
        else
            ++it;
    }
}

// The profile bound to a flow of a class: 1 bound (id set), 0 none, -1 the
// chip cannot tell, which a caller counts as bound (warned).
HAL_BRX_NODISCARD int redecn_binding(uint32_t lid, uint8_t tc, uint32_t flow, uint32_t *id)
{
    // The id is meaningful only when the result is 1. Callers set it to 0 beforehand and test the
    // result before they use it.
    const kq_status_t st = kq_api_cos_redecn_profile_tc_bind_get(brx_handle, lid, tc, flow, id);
    if (st == KQ_STATUS_SUCCESS)
        return 1;
    if (st == KQ_STATUS_ENTRY_NOT_FOUND)
        return 0;
    HAL_BRX_WARN("WARN get redecn profile bound to traffic class tc %d flow %d of port 0x%x returned %s",
                 static_cast<int>(tc), static_cast<int>(flow), lid, kq_status_str(st));
    return -1;
}

// Binds or unbinds one flow type of one class, passing the class as a list of length 1. The traced
// flag lets port_redecn_clear unbind without a trace line, while the other callers ask for one.
HAL_BRX_NODISCARD kq_status_t bind_set(uint32_t lid, kq_access_cmd_t cmd, uint8_t tc, uint32_t flow, uint32_t profile, bool traced)
{
    const kq_status_t st = kq_api_cos_redecn_profile_tc_bind_set(brx_handle, lid, cmd, &tc, 1, flow, profile);
    if (traced)
        HAL_BRX_SDK_TRACE(cos_redecn_profile_tc_bind_set, cmd, st);
    return st;
}

// Sets the general parameters the first time any RED/ECN is programmed;
// refused, they stay pending, so the daemon's retry of the RED/ECN set that
// failed sends them again.
kq_status_t general_params_once()
{
    // A port's RED/ECN set and a LAG's replication or unset all come through here; whichever runs
    // first sends the parameters and the others find the flag cleared.
    if (!redecn_general_pending)
        return KQ_STATUS_SUCCESS;
    const kq_cos_redecn_global_t general{1, 1000, 0};
    const kq_status_t st = kq_api_cos_redecn_general_param_set(brx_handle, &general);
    if (st == KQ_STATUS_SUCCESS)
        redecn_general_pending = 0;
    return st;
}

// Adjusts one element of a rebuilt hierarchy; false when it is not written.
HAL_BRX_NODISCARD bool scheduler_element_adjust(ets_element &e, const hal_qos_sched_config *cfg, uint32_t default_weight,
                              const hal_brx_port_info_entry *port, int32_t hal_port)
{
    // The weight selects the scheduling written at the end: 0 gives strict (dwrr 0), 1 to 100
    // gives DWRR with that weight, and -1 gives DWRR with weight 0. So 40 becomes dwrr 1, weight
    // 40, and -1 becomes dwrr 1, weight 0.
    int32_t weight = 0;
    switch (e.element_hierarchy) {
    case KQ_COS_ETS_LEVEL_QUEUE:
        if (e.element_index == kQueueNeverWritten)
            return false;
        // Queues 8 to 15 hang under the same parents as 0 to 7. Queue 3 and queue 11 both go to
        // subgroup 3 (11 % 8 = 3), but only queue 11 gets the minimum shaper.
        e.next_element_index = e.element_index % 8;
        weight = 0;
        // Written for both halves, so a minimum shaper read back on queues 0 to 7 is switched off.
        e.min_shaper_enable = e.element_index >= 8 ? 1 : 0;
        if (e.element_index >= 8)
            e.min_shaper_rate = kQueueMinShaperRate;
        break;
    case KQ_COS_ETS_LEVEL_SUBGROUP: {
        const uint8_t tc = e.element_index;
        // The configuration weighs 16 subgroups; one the chip answers past
        // them has no weight to be given.
        if (tc == kSubgroupNeverWritten || tc >= std::size(cfg->weight))
            return false;
        // Read only after the bound check above, since the subgroup index comes from the chip's
        // list.
        weight = cfg->weight[tc];
        // Accepts -1 besides 0 to 100, as it has its own meaning at the end of the function.
        if (weight < -1 || weight > 100) {
            if (const char *name = name_of(port))
                HAL_BRX_ERR("ERR %s: hal-port - %d, Incorrect weight %d configured for hal port %d TC %d. Should be "
                            "within the range 0-100",
                            name, hal_port, weight, hal_port, tc);
            else
                HAL_BRX_ERR("ERR hal-port - %d, Incorrect weight %d configured for hal port %d TC %d. Should be "
                            "within the range 0-100",
                            hal_port, weight, hal_port, tc);
            // Only this subgroup is left out; the caller goes on with the other elements.
            return false;
        }
        // Weight 0 is the one value that means strict, so both a positive weight and -1 are
        // refused on such a class.
        if (strict_only_tc(tc) && weight != 0) {
            if (const char *name = name_of(port))
                HAL_BRX_ERR("ERR %s: hal-port - %d, We only support strict ETS on TC %d for corvane5 asic", name,
                            hal_port, tc);
            else
                HAL_BRX_ERR("ERR hal-port - %d, We only support strict ETS on TC %d for corvane5 asic", hal_port, tc);
            return false;
        }
        // The subgroups share one parent, index 0.
        e.next_element_index = 0;
        break;
    }
    // Group elements are not written in a rebuild, nor does hierarchy_complete add any.
    case KQ_COS_ETS_LEVEL_GROUP:
        return false;
    case KQ_COS_ETS_LEVEL_PORT:
        e.next_element_index = 0;
        weight = 0;
        break;
    // An element at a level not named above, if the list read back has one, takes the scheduler's
    // default weight.
    default:
        e.next_element_index = 0;
        weight = static_cast<int32_t>(default_weight);
        break;
    }
    // The port element keeps the dwrr_enable it was read with; the other elements written have it
    // set, strict ones included, and differ in dwrr.
    if (e.element_hierarchy != KQ_COS_ETS_LEVEL_PORT)
        e.dwrr_enable = 1;
    // Must be worked out before -1 is turned into 0 below. The other way round, a weight of -1
    // would look like 0 and the element would become strict.
    e.dwrr = weight == 0 ? 0 : 1;
    if (weight == -1)
        weight = 0;
    e.dwrr_weight = static_cast<uint8_t>(weight);
    return true;
}

// The rebuild destroys the port's whole list before it writes the elements
// again, so an element whose write was refused is gone from the chip: the
// elements the rebuild writes (the port's, each weighed subgroup and queue)
// are added to the list read back when missing, so that the next scheduler
// set makes them again.  Returns the new count.
uint32_t hierarchy_complete(ets_element *list, uint32_t count)
{
    // Looks for an element by level and index and appends it only when missing, so elements read
    // from the chip keep their other settings, such as shaper rates.
    auto add = [&](uint8_t level, uint8_t index) {
        for (uint32_t i = 0; i < count; ++i)
            if (list[i].element_hierarchy == level && list[i].element_index == index)
                return;
        // A full list takes no more, which keeps the write below inside the caller's array of
        // kSchedulerRoom elements.
        if (count == kSchedulerRoom)
            return;
        // The slot is reset first so that an added element starts from zeros and carries only its
        // level and index; scheduler_element_adjust fills in its parent and weight later.
        list[count] = ets_element{};
        list[count].element_hierarchy = level;
        list[count].element_index = index;
        ++count;
    };
    // For an empty list this gives the port, subgroups 0 to 14 and queues 0 to 15 in that order.
    // The rebuild walks the list from the end, so it then writes the queues first and the port
    // last.
    add(KQ_COS_ETS_LEVEL_PORT, 0);
    for (uint8_t sg = 0; sg < kSubgroupNeverWritten; ++sg)
        add(KQ_COS_ETS_LEVEL_SUBGROUP, sg);
    for (uint8_t q = 0; q < kQueueNeverWritten; ++q)
        add(KQ_COS_ETS_LEVEL_QUEUE, q);
    return count;
}

// Whether RED or ECN is switched on for a class of the port; a state the
// chip cannot report counts as on, so the clear switches it off all the same.
bool redecn_class_on(uint32_t lid, uint8_t tc)
{
    kq_cos_redecn_enable_params_t en{};
    if (kq_api_cos_redecn_tc_enable_get(brx_handle, lid, tc, &en) != KQ_STATUS_SUCCESS)
        return true;
    // Either feature alone makes the class count as on.
    return en.red_enable || en.ecn_enable;
}

// Removes every RED/ECN binding of traffic classes 0 to 7 of the port,
// deleting the profile found last per class, and switches off every class
// that had a binding or is switched on without one (a set whose profile the
// chip refused leaves its class so).  A binding the chip cannot report
// counts as one, and fails the clear.
uint32_t port_redecn_clear(int32_t hal_port, uint32_t lid)
{
    // Done first so that a profile left by an earlier clear is tried again even when this port has
    // no bindings now.
    unbound_profiles_retry();
    // An unbind failure is remembered and not returned at once, so the remaining flows and classes
    // are still worked through.
    bool unbind_failed = false;
    for (uint8_t tc = 0; tc < KQ_COS_REDECN_TC_COUNT; ++tc) {
        // Two facts are kept apart: had says a binding exists or may exist, found says its profile
        // id is known. Only found allows a delete, while had alone is enough to switch the class
        // off.
        bool had = false;
        bool found = false;
        uint32_t last = 0;
        for (uint32_t flow = 0; flow < KQ_COS_REDECN_FLOW_TYPES; ++flow) {
            uint32_t id = 0;
            const int bound = redecn_binding(lid, tc, flow, &id);
            if (bound == 0)
                continue;
            // A binding the chip cannot report may still be there: the clear
            // fails, so that a later one removes it, and the class goes off.
            had = true;
            if (bound < 0) {
                unbind_failed = true;
                continue;
            }
            HAL_BRX_DBG("hal_port:%d ecn bind profile %d already bound to egress queue %d with flow: %d - unbind first",
                        hal_port, static_cast<int>(id), tc, static_cast<int>(flow));
            // The SDK takes the profile id together with the flow to unbind, which is why the
            // binding is read first.
            const kq_status_t st = bind_set(lid, KQ_ACCESS_CMD_UNBIND, tc, flow, id, false);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_WARN("WARN unbind_tc redecn profile to traffic class for hal_port:%d returned %s for flow %d",
                             hal_port, kq_status_str(st), static_cast<int>(flow));
                unbind_failed = true;
            }
            // Set even after a refused unbind. The delete below is then still tried, and the chip
            // refuses it while that flow names the profile.
            found = true;
            // One id per class is enough for what _hal_brx_ecn_red_set makes, as it binds a single
            // profile to the flow types of a class.
            last = id;
        }
        if (found) {
            // Has to wait until the class's flows have been unbound, because a profile that is
            // still bound cannot be deleted.
            const kq_status_t st = unbound_profile_delete(last);
            HAL_BRX_DBG("hal_port:%d kq_api_cos_redecn_profile_set(delete) for profile:%d rv:%s", hal_port,
                        static_cast<int>(last), kq_status_str(st));
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_WARN("WARN delete redecn profile returned %s for profile %d", kq_status_str(st),
                             static_cast<int>(last));
                // Ends the clear here: this class is not switched off and later classes are not
                // visited. The caller gets the failure and programs nothing new.
                return HAL_SH_DP_FAIL;
            }
        } else if (!had && !redecn_class_on(lid, tc)) {
            // Skips the write for a class with no binding and both features off. A class whose
            // bindings could not be read does not come this way and is switched off below.
            continue;
        }
        // A zeroed struct has both red_enable and ecn_enable off.
        const kq_cos_redecn_enable_params_t off{};
        const kq_status_t st = kq_api_cos_redecn_tc_enable_set(brx_handle, lid, &tc, 1, &off);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN RED/ECN TC (disable) returned %s", kq_status_str(st));
            return HAL_SH_DP_FAIL;
        }
    }
    return unbind_failed ? HAL_SH_DP_FAIL : HAL_SH_DP_OK;
}

// The shaper element of traffic class tc, searched from the end of the
// list; null when there is none.
ets_element *tc_element(ets_element *list, uint32_t count, uint8_t tc)
{
    if (tc == kSubgroupNeverWritten)
        return nullptr;
    // Counts down with an unsigned index: the test runs before the decrement takes effect in the
    // body, so a count of 3 visits 2, 1, 0 and a count of 0 visits nothing. The pointer returned
    // lies in the caller's list, so edits made through it are what gets written back.
    for (uint32_t i = count; i-- > 0;)
        if (list[i].element_hierarchy == KQ_COS_ETS_LEVEL_SUBGROUP && list[i].element_index == tc)
            return &list[i];
    return nullptr;
}

} // namespace

extern "C" {

// Checks the configuration, reads the current hierarchy, adds missing elements, destroys it on the
// chip and writes it back one element at a time. Everything that can be refused as a whole is
// refused before the destroy, since nothing restores the old hierarchy afterwards.
uint32_t _hal_brx_scheduler_set(hal_brx_backend *backend, int32_t hal_port, void *sched, const int32_t *,
                                hal_sh_scheduler_info *info, hal_sh_priority_group_info *, hal_sh_port_queue_map *)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d", hal_port);
        return HAL_SH_DP_INVALID;
    }
    // Comes after the lookup, so -1 counts as success only when the lookup finds a record for it.
    if (hal_port == -1)
        return HAL_SH_DP_OK;
    const auto *cfg = static_cast<const hal_qos_sched_config *>(sched);
    if (!cfg) {
        HAL_BRX_ERR("ERR hal-port - %d, no scheduler configuration", hal_port);
        return HAL_SH_DP_INVALID;
    }
    uint32_t lid = 0;
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, "scheduler", &lid); rv != HAL_SH_DP_OK)
        return rv;
    // A weight above 100 is refused on its own element below and takes no
    // share here: it is no allocation the other classes must leave room for.
    int32_t sum = 0;
    // Weights of -1 and 0 take no share. Weights 40, 60, -1 and 0 add up to 100 and pass; 40 and
    // 61 add up to 101 and are refused.
    for (uint32_t tc = 0; tc < HAL_QOS_TC_COUNT; ++tc)
        if (cfg->weight[tc] > 0 && cfg->weight[tc] <= kMaxWeightSum)
            sum += cfg->weight[tc];
    // Decided before the chip is read or written, so a refused configuration leaves the port's
    // scheduling as it was.
    if (sum > kMaxWeightSum) {
        if (const char *name = name_of(port))
            HAL_BRX_ERR("ERR %s: hal-port - %d, Total scheduler weight allocation exceeds 100 for hal port %d. Kindly "
                        "fix the scheduler weight allocation.",
                        name, hal_port, hal_port);
        else
            HAL_BRX_ERR("ERR hal-port - %d, Total scheduler weight allocation exceeds 100 for hal port %d. Kindly fix "
                        "the scheduler weight allocation.",
                        hal_port, hal_port);
        return HAL_SH_DP_FAIL;
    }
    ets_element list[kSchedulerRoom]{};
    uint32_t count = kSchedulerRoom;
    // The read must come before the destroy: the elements supply the levels, the indexes and the
    // settings that the rebuild carries over unchanged.
    kq_status_t st = ets_get(lid, list, &count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get ets elements for hal port %d returned %s", hal_port, kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    if (count > kSchedulerRoom)
        count = kSchedulerRoom;
    // Comes after the clamp, as it starts appending at list[count].
    count = hierarchy_complete(list, count);
    bool failed = false;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH, "ets destroy: hal_port %d lid 0x%x", hal_port, lid);
    st = ets_set(KQ_ACCESS_CMD_DESTROY, lid, nullptr, 0);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Egress Scheduler (destroy) hal port %d returned %s", hal_port, kq_status_str(st));
        // A refused destroy does not stop the rebuild. The elements are still written and the
        // failure is returned at the end.
        failed = true;
    }
    // Without scheduler info, 1 stands in for the default weight.
    const uint32_t default_weight = info ? info->scheduler_default_weight : 1;
    // Walks from the end to the start, with the test placed so that an unsigned index stops after
    // element 0.
    for (uint32_t i = count; i-- > 0;) {
        ets_element &e = list[i];
        // Edits the list entry in place, so the entry written below already has its new parent and
        // weight.
        if (!scheduler_element_adjust(e, cfg, default_weight, port, hal_port))
            continue;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH, "ets set: level %d index %d parent %d dwrr_enable %d dwrr %d dwrr_weight %d",
                       e.element_hierarchy, e.element_index, e.next_element_index, static_cast<int>(e.dwrr_enable),
                       static_cast<int>(e.dwrr), e.dwrr_weight);
        // One element per call, so a refusal costs that element alone and the message can name it.
        st = ets_set(static_cast<kq_access_cmd_t>(kEtsSetCmd), lid, &e, 1);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN Egress Scheduler (edit) hal port %d level %d index %d returned %s", hal_port,
                         e.element_hierarchy, e.element_index, kq_status_str(st));
            failed = true;
        }
    }
    return failed ? HAL_SH_DP_FAIL : HAL_SH_DP_OK;
}

// Removes the whole hierarchy from the port, or from the LAG of a bond member. Afterwards the port
// shaper may find no port element to work on; the next _hal_brx_scheduler_set makes the elements
// again through hierarchy_complete.
uint32_t _hal_brx_ets_destroy(hal_brx_backend *backend, int32_t hal_port)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d", hal_port);
        return HAL_SH_DP_INVALID;
    }
    if (hal_port == -1)
        return HAL_SH_DP_OK;
    uint32_t lid = 0;
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, "scheduler", &lid); rv != HAL_SH_DP_OK)
        return rv;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH, "ets destroy: hal_port %d lid 0x%x", hal_port, lid);
    const kq_status_t st = ets_set(KQ_ACCESS_CMD_DESTROY, lid, nullptr, 0);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Egress Scheduler (destroy) hal port %d returned %s", hal_port, kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    return HAL_SH_DP_OK;
}

// Sets one PFC mode for each priority in the list. Unlike the scheduler and shapers it writes to
// the port's own lid, so a bond member's setting stays on the member.
uint32_t _hal_brx_pfc_set(hal_brx_backend *backend, int32_t hal_port, uint8_t a, uint8_t b, void *list,
                          hal_sh_port_queue_map *)
{
    const auto *prios = static_cast<const hal_int_list *>(list);
    // A missing list is success with nothing to do, and is tested before the port, so an unknown
    // port is not reported in that case.
    if (!prios)
        return HAL_SH_DP_OK;
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR Unable to fetch port_info for hal_port %d", hal_port);
        return HAL_SH_DP_FAIL;
    }
    // Both flags give 3, a alone 1, b alone 2 and neither 0. The combined case must be tested
    // first, or a would hide b.
    const uint32_t mode = a && b ? 3 : a ? 1 : b ? 2 : 0;
    bool failed = false;
    // A null items pointer ends the loop at once, whatever the count says.
    for (int32_t i = 0; i < prios->count && prios->items; ++i) {
        const int32_t prio = prios->items[i];
        HAL_BRX_DBG_ON(HAL_BRX_LOG_DATAPATH, "Configure pfc on hal_port %d for switch prio %d mode %d", hal_port,
                       prio, static_cast<int>(mode));
        // A priority no byte can carry is refused as the chip refuses one
        // out of its range, rather than cut to another priority.
        const kq_status_t st = prio < 0 || prio > 255
                                   ? KQ_STATUS_PARAM_ERROR
                                   : kq_api_port_pfc_enable_set(brx_handle, port->lid, static_cast<uint8_t>(prio), mode);
        // A refused priority is noted and the rest of the list is still programmed.
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN set pfc for hal port %d returned %s", hal_port, kq_status_str(st));
            failed = true;
        }
    }
    return failed ? HAL_SH_DP_FAIL : HAL_SH_DP_OK;
}

// Replaces the port's whole RED/ECN setting: it checks the class list, clears the old bindings,
// then for each class writes the enable flags, creates a profile and binds it to the flow types.
// The list checks come before the first chip write, so a bad list leaves the old setting alone.
uint32_t _hal_brx_ecn_red_set(hal_brx_backend *backend, int32_t hal_port, void *cfg_arg, hal_sh_port_queue_map *)
{
    const hal_brx_datapath_module_data *data = hal_brx_datapath_module_data_get(backend);
    if (!data)
        return HAL_SH_DP_NO_DATA;
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR Unable to fetch port_info for hal_port %d", hal_port);
        return HAL_SH_DP_FAIL;
    }
    auto *cfg = static_cast<hal_qos_ecn_red_config *>(cfg_arg);
    if (!cfg) {
        HAL_BRX_ERR("ERR hal-port - %d, no ECN configuration", hal_port);
        return HAL_SH_DP_INVALID;
    }
    uint32_t lid = 0;
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, "ECN", &lid); rv != HAL_SH_DP_OK)
        return rv;
    const hal_int_list empty{};
    // A missing class list is treated as an empty one, which further down means clearing the port
    // and setting nothing.
    const hal_int_list &tcs = cfg->tc_list ? *cfg->tc_list : empty;
    const int32_t count = tcs.items ? tcs.count : 0;
    if (count > static_cast<int32_t>(kMaxTcList)) {
        if (const char *name = name_of(port))
            HAL_BRX_ERR("ERR %s: hal-port - %d, cos list length %d is longer than maximum value %d", name, hal_port,
                        count, static_cast<int>(kMaxTcList));
        else
            HAL_BRX_ERR("ERR hal-port - %d, cos list length %d is longer than maximum value %d", hal_port, count,
                        static_cast<int>(kMaxTcList));
        return HAL_SH_DP_INVALID;
    }
    // The per-class arrays have eight entries: a class outside them is
    // refused before anything is written, and so is a class listed twice,
    // whose second profile the chip (its flows already bound) never binds.
    uint32_t listed = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (tcs.items[i] < 0 || tcs.items[i] >= static_cast<int32_t>(HAL_QOS_TC_COUNT)) {
            HAL_BRX_ERR("ERR hal-port - %d, traffic class %d is outside 0-%d", hal_port, tcs.items[i],
                        static_cast<int>(HAL_QOS_TC_COUNT - 1));
            return HAL_SH_DP_INVALID;
        }
        // One bit per class records what was seen. For the list 3, 5, 3 the mask goes to 0x08,
        // then 0x28, and the third entry finds its bit already set. The range check above keeps
        // the shift within eight bits.
        const uint32_t bit = 1u << tcs.items[i];
        if (listed & bit) {
            HAL_BRX_ERR("ERR hal-port - %d, traffic class %d is listed twice", hal_port, tcs.items[i]);
            return HAL_SH_DP_INVALID;
        }
        listed |= bit;
    }
    // The thresholds are divided by the cell size below, so 0 has to be refused here. An empty
    // list needs no division and may go on to the clear.
    if (count && !data->cell_size) {
        HAL_BRX_ERR("ERR hal-port - %d, buffer cell size unknown: ECN not configured", hal_port);
        return HAL_SH_DP_FAIL;
    }
    if (const kq_status_t st = general_params_once(); st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN set redecn general param returned %s", kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    // Old bindings have to go first, since a flow that is already bound does not take a second
    // profile. If the clear fails, nothing new is written.
    if (port_redecn_clear(hal_port, lid) != HAL_SH_DP_OK)
        return HAL_SH_DP_FAIL;
    // Tested after the clear, not before it: an empty list is how RED/ECN is removed from the
    // port.
    if (count == 0) {
        HAL_BRX_DBG("No traffic class to configure ECN on hal port %d", hal_port);
        return HAL_SH_DP_OK;
    }
    bool failed = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t tc = static_cast<uint8_t>(tcs.items[i]);
        // The limits are written into the caller's configuration, so the caller sees the adjusted
        // values afterwards. A minimum below one cell would divide to 0 cells: with a cell of 200
        // bytes, 150 is raised to 200 and becomes 1 cell.
        if (cfg->min_threshold[tc] < data->cell_size) {
            HAL_BRX_WARN("WARN hal_brx_ecn_red_set HAL port %d tc %d min_threshold_bytes %d is less than minimum size, "
                         "using %d bytes",
                         hal_port, tc, static_cast<int>(cfg->min_threshold[tc]), static_cast<int>(data->cell_size));
            cfg->min_threshold[tc] = data->cell_size;
        }
        // A maximum above the chip's buffer is cut to the buffer size, again in the caller's
        // configuration.
        if (cfg->max_threshold[tc] > data->buffer_size) {
            HAL_BRX_WARN("WARN hal_brx_ecn_red_set HAL port %d tc %d max_threshold_bytes %d is greater than maximum "
                         "size, using %d bytes",
                         hal_port, tc, static_cast<int>(cfg->max_threshold[tc]), static_cast<int>(data->buffer_size));
            cfg->max_threshold[tc] = data->buffer_size;
        }
        const kq_cos_redecn_enable_params_t en{0, cfg->red_enable[tc], cfg->ecn_enable[tc], 0};
        // Written even when both flags are off. Such a class needs no profile and stops at the
        // test below.
        kq_status_t st = kq_api_cos_redecn_tc_enable_set(brx_handle, lid, &tc, 1, &en);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN hal_port %d RED/ECN set for tc %d returned %s", hal_port, tc, kq_status_str(st));
            failed = true;
            // The failure is kept for the result, and the next class is still tried.
            continue;
        }
        if (cfg->ecn_enable[tc] != 1 && cfg->red_enable[tc] != 1)
            continue;
        kq_cos_redecn_profile_attr_t attr{};
        attr.drop_probability = static_cast<uint8_t>(cfg->probability[tc] & 0xff);
        // Bytes become cells, rounded down: with a cell of 200 bytes, 1000 gives 5 and 1100 gives
        // 5 as well.
        attr.min_threshold = cfg->min_threshold[tc] / data->cell_size;
        attr.max_threshold = cfg->max_threshold[tc] / data->cell_size;
        uint32_t id = 0;
        // Each class gets a profile of its own, even when two classes have equal thresholds, so
        // clearing one class does not depend on another.
        st = profile_set(KQ_ACCESS_CMD_ADD, &attr, &id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN create redcn profile for hal_port %d tc %d returned %s", hal_port, tc, kq_status_str(st));
            failed = true;
            continue;
        }
        HAL_BRX_DBG("hal_port:%d, tc %d Bind redecn_profile:%d to all the ecn flows", hal_port, tc,
                    static_cast<int>(id));
        // Tells whether at least one flow took the profile. One binding is enough for the next
        // clear to find and delete it, so partly bound profiles are left in place.
        bool bound = false;
        for (uint32_t flow = 0; flow < KQ_COS_REDECN_FLOW_TYPES; ++flow) {
            st = bind_set(lid, KQ_ACCESS_CMD_BIND, tc, flow, id, true);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_WARN("WARN RED/ECN Profile bind for hal port %d tc %d flow type %d returned %s", hal_port, tc,
                             static_cast<int>(flow), kq_status_str(st));
                failed = true;
            } else {
                bound = true;
            }
        }
        // The next clear finds a profile only through its bindings.
        if (!bound) {
            // If the delete is refused too, unbound_profile_delete keeps the id for a later retry,
            // so the profile is not lost.
            st = unbound_profile_delete(id);
            if (st != KQ_STATUS_SUCCESS)
                HAL_BRX_WARN("WARN delete redecn profile returned %s for profile %d", kq_status_str(st),
                             static_cast<int>(id));
        }
    }
    return failed ? HAL_SH_DP_FAIL : HAL_SH_DP_OK;
}

// Works in three passes over the classes: remove the LAG's bindings, copy the member's enable
// flags, then bind the member's profiles. A nonzero unset ends after the first pass, and hal_port
// is then not used. The LAG gets no profiles of its own; its bindings name the same ids as the
// member's.
uint32_t _logical_ecn_red_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t lag, uint8_t unset)
{
    if (const kq_status_t st = general_params_once(); st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get redecn general param config returned %s", kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    // As in port_redecn_clear, leftovers are tried again before new bindings are looked at.
    unbound_profiles_retry();
    bool failed = false;
    for (uint8_t tc = 0; tc < KQ_COS_REDECN_TC_COUNT; ++tc) {
        bool had = false;
        uint32_t last = 0;
        for (uint32_t flow = 0; flow < KQ_COS_REDECN_FLOW_TYPES; ++flow) {
            uint32_t id = 0;
            const int bound = redecn_binding(lag, tc, flow, &id);
            if (bound == 0)
                continue;
            // A binding the chip cannot report may still be there.
            if (bound < 0) {
                // The flow is skipped because there is no id to unbind with, and the whole call is
                // marked as failed.
                failed = true;
                continue;
            }
            HAL_BRX_DBG("log_port:0x%x ecn bind profile %d already bound to egress queue %d with flow: %d - unbind "
                        "first",
                        lag, static_cast<int>(id), tc, static_cast<int>(flow));
            const kq_status_t st = bind_set(lag, KQ_ACCESS_CMD_UNBIND, tc, flow, id, true);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_WARN("WARN unbind redecn profile from traffic class for log_port:0x%x returned %s for flow %d "
                             "tc %d",
                             lag, kq_status_str(st), static_cast<int>(flow), tc);
                failed = true;
            }
            // Set whether or not the unbind worked, so the delete is tried either way.
            had = true;
            last = id;
        }
        if (!had)
            continue;
        const kq_status_t st = unbound_profile_delete(last);
        HAL_BRX_DBG("log_port:0x%x kq_api_cos_redecn_profile_set(delete) for profile:%d rv:%s", lag,
                    static_cast<int>(last), kq_status_str(st));
        // A replicated binding names the member's own profile, which the
        // member keeps using: a replication done again (a join retried)
        // is rid of the LAG's bindings all the same and binds them anew.
        if (st != KQ_STATUS_SUCCESS && (unset || st != KQ_STATUS_RESOURCE_IN_USE)) {
            HAL_BRX_WARN("WARN delete redecn profile %d for log_port:0x%x returned %s", static_cast<int>(last), lag,
                         kq_status_str(st));
            failed = true;
        }
    }
    // New bindings are added only on a LAG whose old ones are gone; a flow still bound would
    // refuse the member's profile.
    if (failed)
        return HAL_SH_DP_FAIL;
    if (unset)
        return HAL_SH_DP_OK;
    // Looked up only now because the removal needs no member: _logical_ecn_red_unset passes port 0
    // as a filler.
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        HAL_BRX_ERR("ERR phy_port_info is NULL for hal_port %d", static_cast<int>(hal_port));
        return HAL_SH_DP_INVALID;
    }
    // Copies the enable flags of each class that has RED or ECN on at the member, exactly as they
    // were read.
    for (uint8_t tc = 0; tc < KQ_COS_REDECN_TC_COUNT; ++tc) {
        kq_cos_redecn_enable_params_t en{};
        kq_status_t st = kq_api_cos_redecn_tc_enable_get(brx_handle, port->lid, tc, &en);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN get redecn config for traffic class tc:%d log_port:0x%x returned %s", tc, port->lid,
                         kq_status_str(st));
            // Ends the call at once, with the classes copied so far left enabled on the LAG and no
            // profile bound yet.
            return HAL_SH_DP_FAIL;
        }
        if (!en.red_enable && !en.ecn_enable)
            continue;
        HAL_BRX_INFO("log_port: 0x%x ecn_enable:%d red_enable:%d TC:%d", lag, static_cast<int>(en.ecn_enable),
                     static_cast<int>(en.red_enable), tc);
        st = kq_api_cos_redecn_tc_enable_set(brx_handle, lag, &tc, 1, &en);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN tc:%d log_port:0x%x RED/ECN enable set returned %s", tc, lag, kq_status_str(st));
            return HAL_SH_DP_FAIL;
        }
    }
    for (uint8_t tc = 0; tc < KQ_COS_REDECN_TC_COUNT; ++tc) {
        for (uint32_t flow = 0; flow < KQ_COS_REDECN_FLOW_TYPES; ++flow) {
            uint32_t id = 0;
            const int bound = redecn_binding(port->lid, tc, flow, &id);
            if (bound == 0)
                continue;
            // The member's binding may be there, and the LAG lacks it.
            if (bound < 0) {
                failed = true;
                continue;
            }
            HAL_BRX_DBG("hal_port:%d ecn bind profile %d bound to egress queue %d with flow: %d - bind it to logical "
                        "port 0x%x",
                        static_cast<int>(hal_port), static_cast<int>(id), tc, static_cast<int>(flow), lag);
            // From here the member and the LAG share the profile. When the member is cleared while
            // the LAG still holds its binding, the chip answers that the profile is in use, and
            // the LAG's own clear finds it again through this binding.
            const kq_status_t st = bind_set(lag, KQ_ACCESS_CMD_BIND, tc, flow, id, true);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_WARN("WARN bind redecn profile to traffic class log_port:0x%x returned %s for flow %d tc %d",
                             lag, kq_status_str(st), static_cast<int>(flow), tc);
                failed = true;
            }
        }
    }
    return failed ? HAL_SH_DP_FAIL : HAL_SH_DP_OK;
}

// Reuses the first pass of _logical_ecn_red_set. Its result is dropped and success returned, so a
// failed unbind shows only in the log.
uint32_t _logical_ecn_red_unset(hal_brx_backend *backend, uint32_t lag)
{
    _logical_ecn_red_set(backend, 0, lag, 1);
    return HAL_SH_DP_OK;
}

// Makes the LAG's hierarchy equal to the member's: both lists are read, the LAG's is destroyed,
// and the member's elements are written in its place.
uint32_t _logical_scheduler_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t lag)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port) {
        HAL_BRX_ERR("ERR phy_port_info is NULL for hal_port %d", static_cast<int>(hal_port));
        return HAL_SH_DP_INVALID;
    }
    ets_element lag_list[kSchedulerRoom]{};
    uint32_t lag_count = kSchedulerRoom;
    // Only the status of this read counts: a LAG whose hierarchy cannot be read is refused before
    // anything changes.
    kq_status_t st = ets_get(lag, lag_list, &lag_count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN get ets element list for logical port 0x%x returned %s", lag, kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    // The member's list is read before the LAG's hierarchy goes: a failed
    // read leaves the LAG scheduling as it was.
    ets_element list[kSchedulerRoom]{};
    uint32_t count = kSchedulerRoom;
    st = ets_get(port->lid, list, &count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Egress Scheduler (get) hal port %d returned %s", static_cast<int>(hal_port),
                     kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    if (count > kSchedulerRoom)
        count = kSchedulerRoom;
    // The point of no return: from here on a failure leaves the LAG with part of a hierarchy or
    // none.
    st = ets_set(KQ_ACCESS_CMD_DESTROY, lag, nullptr, 0);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Egress Scheduler (destroy) logical port 0x%x returned %s", lag, kq_status_str(st));
        return static_cast<uint32_t>(st);
    }
    // Elements go over unchanged and in the order the chip listed them, without the adjustments
    // _hal_brx_scheduler_set makes, because the member already carries its final weights and
    // parents.
    for (uint32_t i = 0; i < count; ++i) {
        st = ets_set(KQ_ACCESS_CMD_EDIT, lag, &list[i], 1);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN Egress scheduler (edit) logical port 0x%x level %d index %d returned %s", lag,
                         list[i].element_hierarchy, list[i].element_index, kq_status_str(st));
            // Stops at the first refusal. Elements already written stay on the LAG.
            return HAL_SH_DP_FAIL;
        }
    }
    return HAL_SH_DP_OK;
}

// Sets the rates of one traffic class by reading the port's list, changing the class's subgroup
// element and writing that single element back.
uint32_t _hal_brx_eq_shaper_set(hal_brx_backend *backend, int32_t hal_port, uint8_t tc, void *cfg_arg)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_WARN("WARN Unable to fetch port_info for hal_port %d", hal_port);
        return HAL_SH_DP_FAIL;
    }
    const auto *cfg = static_cast<const hal_qos_shaper_config *>(cfg_arg);
    if (!cfg) {
        HAL_BRX_ERR("ERR hal-port - %d, no shaper configuration", hal_port);
        return HAL_SH_DP_INVALID;
    }
    uint32_t lid = 0;
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, "shaper", &lid); rv != HAL_SH_DP_OK)
        return rv;
    const uint32_t min = cfg->min_rate, max = cfg->max_rate;
    // Refused before the chip is read. A maximum rate alone is still accepted for such a class.
    if (strict_only_tc(tc) && min) {
        HAL_BRX_ERR("ERR We do not support min-shapers on TC %d on port %s for corvane5 asic", tc, port->linux_intf);
        return HAL_SH_DP_INVALID;
    }
    ets_element list[kShaperRoom]{};
    uint32_t count = kShaperRoom;
    kq_status_t st = ets_get(lid, list, &count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Failed to read current shaper config for port %d %s", hal_port, kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    if (count > kShaperRoom)
        count = kShaperRoom;
    // Compared only when both rates are set, as 0 means no shaper on that side. Minimum 500 with
    // maximum 400 is refused, while minimum 500 with maximum 0 passes.
    if (min && max && max < min) {
        if (const char *name = name_of(port))
            HAL_BRX_ERR("ERR %s: hal-port - %d, Invalid config on port %d tc %d min-kbps %d max-kbps %d", name,
                        hal_port, hal_port, tc, static_cast<int>(min), static_cast<int>(max));
        else
            HAL_BRX_ERR("ERR hal-port - %d, Invalid config on port %d tc %d min-kbps %d max-kbps %d", hal_port,
                        hal_port, tc, static_cast<int>(min), static_cast<int>(max));
        return HAL_SH_DP_INVALID;
    }
    // Null when the hierarchy has no subgroup for the class, for example after
    // _hal_brx_ets_destroy, and also for class 15.
    ets_element *e = tc_element(list, count, tc);
    if (!e) {
        if (const char *name = name_of(port))
            HAL_BRX_ERR("ERR %s: hal-port - %d, Unable to find ETS element corresponding to TC %d in hierarchy level 2",
                        name, hal_port, tc);
        else
            HAL_BRX_ERR("ERR hal-port - %d, Unable to find ETS element corresponding to TC %d in hierarchy level 2",
                        hal_port, tc);
        return HAL_SH_DP_FAIL;
    }
    // Only the rates and their two enable flags change. The parent and the weight go back as they
    // were read, so shaping a class does not disturb its scheduling.
    e->min_shaper_rate = min;
    e->max_shaper_rate = max;
    // A rate of 0 switches that side off, so setting both rates to 0 removes the class's shapers.
    e->min_shaper_enable = min ? 1 : 0;
    e->max_shaper_enable = max ? 1 : 0;
    st = ets_set(KQ_ACCESS_CMD_EDIT, lid, e, 1);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Failed to enable shapers on port %d tc %d min-kbps %d max-kbps %d %s\n", hal_port, tc,
                     static_cast<int>(min), static_cast<int>(max), kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    HAL_BRX_DBG("enabled/disabled shapers on port %d tc %d min-kbps %d max-kbps %d \n", hal_port, tc,
                static_cast<int>(min), static_cast<int>(max));
    return HAL_SH_DP_OK;
}

// Limits the whole port through its port-level element. Only the maximum rate of the configuration
// is used; a minimum on this element is always cleared.
uint32_t _hal_brx_port_shaper_set(hal_brx_backend *backend, int32_t hal_port, void *cfg_arg)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    if (!port) {
        HAL_BRX_ERR("ERR port_info NULL for hal_port %d", hal_port);
        return HAL_SH_DP_INVALID;
    }
    const auto *cfg = static_cast<const hal_qos_shaper_config *>(cfg_arg);
    if (!cfg) {
        HAL_BRX_ERR("ERR hal-port - %d, no shaper configuration", hal_port);
        return HAL_SH_DP_INVALID;
    }
    uint32_t lid = 0;
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, "port shaper", &lid); rv != HAL_SH_DP_OK)
        return rv;
    ets_element list[kShaperRoom]{};
    uint32_t count = kShaperRoom;
    kq_status_t st = ets_get(lid, list, &count);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Failed to read current shaper config for port %d %s", hal_port, kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    if (count > kShaperRoom)
        count = kShaperRoom;
    // The port's own element, wherever the list puts it: shaping whatever
    // comes first would shape a queue or a subgroup instead.
    ets_element *port_element = std::find_if(list, list + count, [](const ets_element &x) {
        return x.element_hierarchy == KQ_COS_ETS_LEVEL_PORT;
    });
    // std::find_if returns the end of the range when nothing matches, so this must be tested
    // before the element is dereferenced.
    if (port_element == list + count) {
        // A removed hierarchy has no port element to shape.
        HAL_BRX_WARN("WARN Failed to read current shaper config for port %d %s", hal_port,
                     kq_status_str(KQ_STATUS_ENTRY_NOT_FOUND));
        return HAL_SH_DP_FAIL;
    }
    ets_element &e = *port_element;
    const uint32_t max = cfg->max_rate;
    // A maximum of 0 while a shaper is on means switch it off, and this case resets both flags and
    // both rates together.
    if (e.max_shaper_enable && max == 0) {
        e.min_shaper_enable = e.max_shaper_enable = 0;
        e.min_shaper_rate = e.max_shaper_rate = 0;
        st = ets_set(KQ_ACCESS_CMD_EDIT, lid, &e, 1);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN Failed to disable shapers on port %d %s", hal_port, kq_status_str(st));
            return HAL_SH_DP_FAIL;
        }
        return HAL_SH_DP_OK;
    }
    // Reached with a nonzero maximum, or with 0 when the maximum shaper is already off. In the
    // second case the enable flag stays 0 and only the rates and the minimum flag are cleared.
    e.min_shaper_enable = 0;
    e.min_shaper_rate = 0;
    e.max_shaper_rate = max;
    if (max)
        e.max_shaper_enable = 1;
    st = ets_set(KQ_ACCESS_CMD_EDIT, lid, &e, 1);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Failed to enable shapers on port %d max-kbps %d %s", hal_port, static_cast<int>(max),
                     kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    HAL_BRX_DBG("enabled shapers on port %d max-kbps %d %s", hal_port, static_cast<int>(max), kq_status_str(st));
    return HAL_SH_DP_OK;
}

// Switches the PTP element of a port on or off. A bond member is refused instead of being
// redirected to its LAG, which sets this apart from the other shapers.
uint32_t _hal_brx_port_ptp_shaper_set(hal_brx_backend *backend, int32_t hal_port, uint8_t enable)
{
    const hal_brx_port_info_entry *port = hal_brx_port_get(backend, static_cast<uint32_t>(hal_port));
    // Tested before the port is checked, so an unsupported chip gives the same answer for an
    // unknown port; only name_of touches the port here, and it accepts null.
    if (!hal_brx_chip_datapath_get()->ptp_shaper) {
        if (const char *name = name_of(port))
            HAL_BRX_ERR("ERR %s: hal-port - %d, ptp shaper only for CORVANE 1/A_1, not set on port: %d", name, hal_port,
                        hal_port);
        else
            HAL_BRX_ERR("ERR hal-port - %d, ptp shaper only for CORVANE 1/A_1, not set on port: %d", hal_port,
                        hal_port);
        return HAL_SH_DP_NOT_SUPPORTED;
    }
    if (!port) {
        HAL_BRX_ERR("ERR hal-port - %d, port_info NULL for hal_port %d", hal_port, hal_port);
        return HAL_SH_DP_INVALID;
    }
    if (port->bond_id != -1) {
        // A bond member's PTP shaper is not moved to its LAG.
        const hal_brx_bond_info_entry *bond =
            hal_brx_bond_info_find_by_bond_id(backend, static_cast<uint32_t>(port->bond_id));
        // The lookup only chooses the message. Whether the bond is found or not, the member is
        // refused below.
        if (!bond)
            HAL_BRX_ERR("ERR hal_port:%d Unable to find bond info for the hal_port", hal_port);
        else
            HAL_BRX_DBG("hal_port:%d part of bond %s(0x%x): No support for %s config on bond member port. Configure "
                        "on bond itself",
                        hal_port, bond->name, bond->lag_id, "port shaper");
        return HAL_SH_DP_FAIL;
    }
    uint32_t lid = 0;
    // With bond members gone, this gives either the port's own lid or, during an in-service
    // upgrade, the saved LAG lid.
    if (const uint32_t rv = hal_brx_datapath_target_lid(backend, port, "port shaper", &lid); rv != HAL_SH_DP_OK)
        return rv;
    // Built from zeros and not read from the chip: apart from its level, the element carries no
    // settings.
    ets_element e{};
    e.element_hierarchy = KQ_COS_ETS_LEVEL_PTP;
    // The DESTROY here is sent with one element, so it concerns the PTP element, unlike the call
    // with a null list that takes down the whole hierarchy.
    const kq_access_cmd_t cmd = enable ? KQ_ACCESS_CMD_EDIT : KQ_ACCESS_CMD_DESTROY;
    const kq_status_t st = ets_set(cmd, lid, &e, 1);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_WARN("WARN Failed to %s PTP shapers on port: %s(%d) %s", enable ? "enable" : "disable",
                     port->linux_intf, hal_port, kq_status_str(st));
        return HAL_SH_DP_FAIL;
    }
    HAL_BRX_DBG("%s PTP shaper on port: %s(%d) %s", enable ? "enabled" : "disabled", port->linux_intf, hal_port,
                kq_status_str(st));
    return HAL_SH_DP_OK;
}

} // extern "C"
