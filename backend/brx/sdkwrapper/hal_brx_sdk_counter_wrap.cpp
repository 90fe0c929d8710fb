/*
 * SDK counter wrappers: every flow and router counter of the backend is
 * allocated and freed here, so one table knows how many of each kind are in
 * use and one place reports running out of them.
 */
#include "hal_brx_sdk_counter_wrap.h"

#include <array>
#include <cstring>
#include <ctime>
#include <string>

#include <hal_core.h>
#include <kestd_env.h>

#include "core/hal_brx_log.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_sdk_call.h"
#include "core/hal_brx_status.h"

extern "C" {
// Indexed by the class that exhaustion_class returns. hal_brx_sdk_counter_post_set adds one per
// refused call, whatever its count, so a refused batch of 64 raises it by 1. The recovery message
// prints this running figure, which a successful allocation does not set back.
uint64_t hal_brx_counters_total_err[HAL_BRX_COUNTER_CLASSES];
}

namespace {

using hal_brx::counter_usage_row;

// Row 12, one past the last real type. It is the index of the total in the usage table and in
// kRowText, so a new counter type must be inserted before HAL_BRX_COUNTER_TYPE_COUNT to keep the
// total last.
constexpr uint32_t kTotalRow = HAL_BRX_COUNTER_TYPE_COUNT;

// The order must follow the values of hal_brx_counter_type, because the print picks the text by
// row number: index 6 is the bridge row and index 12 the total. A type added without its text
// still compiles, but shifts the labels or leaves a null pointer in the last place.
constexpr std::array<const char *, hal_brx::counter_usage_rows> kRowText{
    "ACL FLow Counter Packets and Bytes",
    "ACL Bulk FLow Counter Packets and Bytes",
    "ACL Flow Counter Packets",
    "VPN FLow Counter Packets and Bytes",
    "VPORT FLow Counter Packets and Bytes",
    "ECMP FLow Counter Packets and Bytes",
    "Bridge Flow Counter Packets",
    "UC route Flow Counter Packets",
    "RIF Counter Basic",
    "RIF Counter Enhanced",
    "RIF Counter Default",
    "Counter Other",
    "Total Counters",
};

// Indexed by the same class number as the three exhaustion arrays, so the order here has to match
// the return values of exhaustion_class.
constexpr std::array<const char *, HAL_BRX_COUNTER_CLASSES> kClassName{
    "Flow counter",
    "RIF Basic counter",
    "RIF Enhanced counter",
};

// Process-wide on purpose: the figures describe the process's whole life and
// survive module re-initialisation, so they are not in the reset registry.
counter_usage_row hal_brx_counter_usage[hal_brx::counter_usage_rows];
// 1 from the moment an exhaustion of the class is logged until the next successful allocation in
// that class. While it is 1, further refusals are counted but not logged.
uint8_t hal_brx_counters_exhausted[HAL_BRX_COUNTER_CLASSES];
// Time of the last logged exhaustion. Recovery leaves it alone, so a class that swings between
// full and free is still held to one error line per res_warn_msg_int.
time_t hal_brx_counters_exhausted_time[HAL_BRX_COUNTER_CLASSES];

enum class usage_op { add, del };

// Adds n to the row of the type and to the total row in one pass. A failed attempt counts both as
// an attempt and as a failure: a successful add of 64 followed by a refused one of 64 gives add
// 128, add_failed 64, current 64 and high 64.
void hal_brx_counter_usage_update(uint32_t type, usage_op op, kq_status_t status, uint32_t n)
{
    // Type 12 would pass as the total row and be counted there twice, and anything larger would
    // write past the table, so such types are not accounted.
    if (type >= HAL_BRX_COUNTER_TYPE_COUNT)
        return;
    for (counter_usage_row *row : {&hal_brx_counter_usage[type], &hal_brx_counter_usage[kTotalRow]}) {
        if (op == usage_op::add) {
            row->add += n;
            if (status != KQ_STATUS_SUCCESS) {
                row->add_failed += n;
                // Goes on to the next row instead of returning, because the total row has to
                // record the same failure.
                continue;
            }
            row->current += n;
            // Each row keeps its own peak, so the total's high is the peak of the sum, not the sum
            // of the peaks: if one type reaches 10 and is freed before another reaches 10, the
            // total's high is 10.
            if (row->current > row->high)
                row->high = row->current;
        } else {
            row->del += n;
            // A counter whose free failed is still held in the SDK, so current keeps it and only
            // del and del_failed move.
            if (status != KQ_STATUS_SUCCESS) {
                row->del_failed += n;
                continue;
            }
            // A free the table never saw allocated leaves current alone
            // rather than wrapping it.
            if (row->current >= n)
                row->current -= n;
        }
    }
}

// The exhaustion class of a counter type, or -1 for types without one.
int exhaustion_class(uint32_t type)
{
    // Relies on the enum order: types 0 to 7, bulk included, are the flow counters and share class
    // 0. One exhaustion logged for an ACL counter therefore also silences the line for VPN, ECMP
    // and the other flow types until one of them is allocated again.
    if (type <= HAL_BRX_COUNTER_UC_ROUTE)
        return 0;
    if (type == HAL_BRX_COUNTER_RIF_BASIC)
        return 1;
    if (type == HAL_BRX_COUNTER_RIF_ENHANCED)
        return 2;
    // The default and other router counters end here. hal_brx_sdk_counter_post_set then accounts
    // them but logs nothing, so the caller is the one to report a failure.
    return -1;
}

// The SDK flow counter kind of a single-counter type; 0 for a type the
// single wrappers do not allocate.
kq_flow_counter_type_t flow_kind(uint32_t type)
{
    // Create and destroy both derive the kind from the counter type, so a counter must be freed
    // with the type it was allocated with; otherwise the SDK is given another kind and another
    // usage row is lowered.
    switch (type) {
    case HAL_BRX_COUNTER_ACL:
    case HAL_BRX_COUNTER_VPN:
    case HAL_BRX_COUNTER_VPORT:
    case HAL_BRX_COUNTER_ECMP:
        return KQ_FLOW_COUNTER_TYPE_PACKETS_AND_BYTES;
    case HAL_BRX_COUNTER_ACL_PACKETS:
    case HAL_BRX_COUNTER_BRIDGE:
    case HAL_BRX_COUNTER_UC_ROUTE:
        return KQ_FLOW_COUNTER_TYPE_PACKETS;
    default:
        // Bulk and router types land here. The callers test for 0 before calling the SDK, which
        // works as long as neither of the two SDK kinds has the value 0.
        return 0;
    }
}

// Picks the usage row from the extended type; a null pointer means a counter created without one.
// Set and unset must be given the same extended type, or the add and the delete end up in
// different rows.
uint32_t router_row(const kq_router_counter_type_t *extended_type)
{
    if (!extended_type)
        return HAL_BRX_COUNTER_RIF_DEFAULT;
    switch (*extended_type) {
    case KQ_ROUTER_COUNTER_TYPE_BASIC: return HAL_BRX_COUNTER_RIF_BASIC;
    case KQ_ROUTER_COUNTER_TYPE_ENHANCED: return HAL_BRX_COUNTER_RIF_ENHANCED;
    default: return HAL_BRX_COUNTER_OTHER;
    }
}

// The null test selects between two SDK calls, one with and one without a type argument. Create
// and destroy both pass through here, so they choose in the same way for the same extended_type.
HAL_BRX_NODISCARD kq_status_t router_counter_call(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                const kq_router_counter_type_t *extended_type, kq_router_counter_id_t *id)
{
    return extended_type ? kq_api_router_counter_extended_set(handle, cmd, *extended_type, id)
                         : kq_api_router_counter_set(handle, cmd, id);
}

}  // namespace

namespace hal_brx {

kq_status_t counter_alloc_for_bind(kq_api_handle_t handle, uint32_t counter_type, kq_flow_counter_id_t &id,
                                   uint8_t &reported)
{
    id = 0;
    const kq_status_t st = hal_brx_sdk_flow_counter_set(handle, counter_type, &id, &reported);
    if (st != KQ_STATUS_SUCCESS)
        return st;
    // Id 0 means "no counter" throughout these wrappers: an unset with 0 is refused and
    // counter_bind_undo skips it. A success that hands back 0 is therefore turned into an error
    // before a bind can use it.
    return id != 0 ? KQ_STATUS_SUCCESS : KQ_STATUS_ERROR;
}

void counter_bind_undo(kq_api_handle_t handle, uint32_t counter_type, kq_flow_counter_id_t &id)
{
    // Skipping id 0 lets a caller run the undo after a failed allocation as well as after a failed
    // bind. The status can be dropped because the unset logs its own failure and counts it in
    // del_failed.
    if (id != 0)
        hal_brx::dropped(hal_brx_sdk_flow_counter_unset(handle, counter_type, id), hal_brx::why::logged);
    id = 0;
}

}  // namespace hal_brx

extern "C" {

// Runs in three steps: account the attempt, find the exhaustion class, then log according to the
// status. The status comes back unchanged, so an allocation wrapper can return this call directly.
kq_status_t hal_brx_sdk_counter_post_set(uint32_t counter_type, kq_status_t status, uint32_t count,
                                         uint8_t *reported)
{
    // Accounting comes before the class test, so that types without a class still show up in the
    // usage table.
    hal_brx_counter_usage_update(counter_type, usage_op::add, status, count);
    const int cls = exhaustion_class(counter_type);
    if (cls < 0)
        return status;
    const char *name = kClassName[cls];
    if (status == KQ_STATUS_SUCCESS) {
        // One success of any type in the class ends the exhausted state. The message appears once
        // per recovery because the flag is cleared with it.
        if (hal_brx_counters_exhausted[cls]) {
            HAL_BRX_DBG("%s allocated after %lu previous failures due to resource exahustion", name,
                        static_cast<unsigned long>(hal_brx_counters_total_err[cls]));
            hal_brx_counters_exhausted[cls] = 0;
        }
        return status;
    }
    if (status == KQ_STATUS_NO_RESOURCES) {
        const time_t now = kestd_time(nullptr);
        // Both tests must pass. With an interval of 60, a refusal at time 1000 is logged; if a
        // success at 1010 clears the flag, a refusal at 1020 or 1060 stays silent, as the
        // difference must exceed 60, and one at 1061 is logged. Without that success the flag
        // keeps the class silent however long it lasts.
        if (!hal_brx_counters_exhausted[cls] &&
            difftime(now, hal_brx_counters_exhausted_time[cls]) > static_cast<double>(res_warn_msg_int)) {
            HAL_BRX_ERR("ERR %s exhausted, err: %s", name, kq_status_str(status));
            hal_brx_counters_exhausted[cls] = 1;
            hal_brx_counters_exhausted_time[cls] = now;
            // Only ever raised here, never lowered, so a direct caller must clear *reported first,
            // as the two allocation wrappers below do. It tells the caller that the error was not
            // suppressed this time.
            if (reported)
                *reported = 1;
        }
        // Outside the logging branch on purpose: silent refusals count too, so the recovery
        // message can tell how many there were.
        ++hal_brx_counters_total_err[cls];
        return status;
    }
    // Failures other than lack of resources are logged each time, with no interval, and leave
    // *reported as it was.
    HAL_BRX_ERR("ERR %s alloc failed, err: %s", name, kq_status_str(status));
    return status;
}

kq_status_t hal_brx_sdk_flow_counter_set(kq_api_handle_t handle, uint32_t counter_type,
                                         kq_flow_counter_id_t *counter_id, uint8_t *reported)
{
    if (reported)
        *reported = 0;
    // A null counter_id skips the SDK but still goes through hal_brx_sdk_counter_post_set, so it
    // is logged and shows up as a failed add. An unknown type returns earlier and leaves no mark
    // in the table.
    kq_status_t st = KQ_STATUS_PARAM_NULL;
    if (counter_id) {
        *counter_id = 0;
        const kq_flow_counter_type_t kind = flow_kind(counter_type);
        if (!kind) {
            HAL_BRX_ERR("ERR Unexpected counter type %u", counter_type);
            return KQ_STATUS_ERROR;
        }
        st = kq_api_flow_counter_set(handle, KQ_ACCESS_CMD_CREATE, kind, counter_id);
        HAL_BRX_SDK_TRACE(flow_counter_set, KQ_ACCESS_CMD_CREATE, st);
        // Forces 0 whatever the SDK may have written, since callers take a non-zero id as a
        // counter they own.
        if (st != KQ_STATUS_SUCCESS)
            *counter_id = 0;
    }
    return hal_brx_sdk_counter_post_set(counter_type, st, 1, reported);
}

kq_status_t hal_brx_sdk_flow_counter_unset(kq_api_handle_t handle, uint32_t counter_type,
                                           kq_flow_counter_id_t counter_id)
{
    // This start value is the answer for id 0, which makes no SDK call but still reaches the error
    // line and the accounting below.
    kq_status_t st = KQ_STATUS_PARAM_ERROR;
    if (counter_id != 0) {
        const kq_flow_counter_type_t kind = flow_kind(counter_type);
        if (!kind) {
            HAL_BRX_ERR("ERR Unexpected counter type %u", counter_type);
            return KQ_STATUS_ERROR;
        }
        // The SDK takes a pointer for destroy as well. It points at the by-value parameter, so the
        // caller's own variable still holds the old id afterwards and must be cleared by the
        // caller.
        st = kq_api_flow_counter_set(handle, KQ_ACCESS_CMD_DESTROY, kind, &counter_id);
        HAL_BRX_SDK_TRACE(flow_counter_set, KQ_ACCESS_CMD_DESTROY, st);
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %u dealloc failed: %s", counter_id, kq_status_str(st));
    hal_brx_counter_usage_update(counter_type, usage_op::del, st, 1);
    return st;
}

kq_status_t hal_brx_sdk_flow_counter_clear(kq_api_handle_t handle, kq_flow_counter_id_t counter_id)
{
    if (counter_id == 0)
        return KQ_STATUS_PARAM_ERROR;
    const kq_status_t st = kq_api_flow_counter_clear_set(handle, counter_id);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %u clear failed: %s", counter_id, kq_status_str(st));
    return st;
}

kq_status_t hal_brx_sdk_flow_counter_get(kq_api_handle_t handle, kq_flow_counter_id_t counter_id,
                                         kq_flow_counter_set_t *set, uint8_t clear)
{
    kq_status_t st;
    if (counter_id == 0) {
        st = KQ_STATUS_PARAM_ERROR;
    } else if (!set) {
        st = KQ_STATUS_PARAM_NULL;
    } else {
        // A read that fails after this point leaves zeros rather than the caller's old values,
        // unless the SDK wrote something before failing.
        std::memset(set, 0, sizeof *set);
        st = kq_api_flow_counter_get(handle, KQ_ACCESS_CMD_READ, counter_id, set);
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Counter %u get failed: %s", counter_id, kq_status_str(st));
        return st;
    }
    // The clear is a second SDK call, so a failure returned here can mean that *set holds a good
    // reading and only the clear was refused.
    return clear ? hal_brx_sdk_flow_counter_clear(handle, counter_id) : st;
}

kq_status_t hal_brx_sdk_flow_counter_bulk_set(kq_api_handle_t handle, kq_flow_counter_bulk_attr_t attr,
                                              kq_flow_counter_bulk_t *bulk, uint32_t counter_type)
{
    // Bulk allocations do not go through hal_brx_sdk_counter_post_set: each failure is logged,
    // lack of resources included, and neither the exhaustion flag nor hal_brx_counters_total_err
    // moves.
    const kq_status_t st = kq_api_flow_counter_bulk_set(handle, KQ_ACCESS_CMD_CREATE, attr, bulk);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR  kq_api_flow_counter_bulk_set create failed with: %s", kq_status_str(st));
    // The batch is accounted as a whole: with counter_num 128, a refusal adds 128 to add and 128
    // to add_failed, and current stays.
    hal_brx_counter_usage_update(counter_type, usage_op::add, st, attr.counter_num);
    return st;
}

kq_status_t hal_brx_sdk_flow_counter_bulk_unset(kq_api_handle_t handle, kq_flow_counter_bulk_attr_t attr,
                                                kq_flow_counter_bulk_t *bulk, uint32_t counter_type)
{
    const kq_status_t st = kq_api_flow_counter_bulk_set(handle, KQ_ACCESS_CMD_DESTROY, attr, bulk);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR  kq_api_flow_counter_bulk_set destroy failed with: %s", kq_status_str(st));
    // The caller's attr must carry the same counter_num as at creation. Creating 128 and freeing
    // with 64 would leave 64 in current for counters that are gone.
    hal_brx_counter_usage_update(counter_type, usage_op::del, st, attr.counter_num);
    return st;
}

kq_status_t hal_brx_sdk_flow_counter_bulk_clear(void) { return KQ_STATUS_SUCCESS; }
kq_status_t hal_brx_sdk_flow_counter_bulk_get(void) { return KQ_STATUS_SUCCESS; }

kq_status_t hal_brx_sdk_router_counter_set(kq_api_handle_t handle, const kq_router_counter_type_t *extended_type,
                                           kq_router_counter_id_t *counter_id, uint8_t *reported)
{
    if (reported)
        *reported = 0;
    kq_status_t st = KQ_STATUS_PARAM_NULL;
    if (counter_id) {
        st = router_counter_call(handle, KQ_ACCESS_CMD_CREATE, extended_type, counter_id);
        if (st != KQ_STATUS_SUCCESS)
            *counter_id = 0;
    }
    // A refused counter without an extended type falls in row 10, which has no exhaustion class,
    // so it is counted but not logged here.
    return hal_brx_sdk_counter_post_set(router_row(extended_type), st, 1, reported);
}

kq_status_t hal_brx_sdk_router_counter_unset(kq_api_handle_t handle, const kq_router_counter_type_t *extended_type,
                                             kq_router_counter_id_t counter_id)
{
    // Unlike the flow counter unset, id 0 is not filtered: it goes to the SDK, and its answer
    // decides the log line and the accounting.
    const kq_status_t st = router_counter_call(handle, KQ_ACCESS_CMD_DESTROY, extended_type, &counter_id);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %s %u dealloc failed: %s", extended_type ? "extended" : "", counter_id,
                    kq_status_str(st));
    hal_brx_counter_usage_update(router_row(extended_type), usage_op::del, st, 1);
    return st;
}

kq_status_t hal_brx_sdk_router_counter_clear(kq_api_handle_t handle, kq_router_counter_id_t counter_id, uint8_t all)
{
    const kq_status_t st = kq_api_router_counter_clear_set(handle, counter_id, all);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %s %d clear failed: %s", all ? "all" : "", static_cast<int>(counter_id),
                    kq_status_str(st));
    return st;
}

kq_status_t hal_brx_sdk_router_counter_get(kq_api_handle_t handle, kq_router_counter_id_t counter_id,
                                           kq_router_counter_set_t *set, uint8_t clear)
{
    if (!set)
        return KQ_STATUS_PARAM_NULL;
    // Reading and clearing is one SDK command here, not two calls as for flow counters. The set is
    // not zeroed first, because the SDK needs the type word the caller put in it.
    const kq_status_t st = kq_api_router_counter_extended_get(
        handle, clear ? KQ_ACCESS_CMD_READ_CLEAR : KQ_ACCESS_CMD_READ, counter_id, set);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %u get failed: %s", counter_id, kq_status_str(st));
    return st;
}

void hal_brx_counter_usage_print(zof_out *out)
{
    const std::string rule = std::string(106, '-') + "\n";
    zof_printf(out, "%s", rule.c_str());
    // The column widths must match those of the row format below, or the table loses its
    // alignment.
    zof_printf(out, "%-40s %-10s %-10s %-10s %-12s %-10s %-10s\n", "Counter Type", "Currrent", "High", "Add",
               "Add Failed", "Del", "Del Failed");
    for (uint32_t i = 0; i < hal_brx::counter_usage_rows; ++i) {
        const counter_usage_row &r = hal_brx_counter_usage[i];
        zof_printf(out, "%s", rule.c_str());
        zof_printf(out, "%-40s %-10u %-10u %-10u %-12u %-10u %-10u\n", kRowText[i], r.current, r.high, r.add,
                   r.add_failed, r.del, r.del_failed);
    }
    zof_printf(out, "%s", rule.c_str());
}

kq_status_t hal_brx_sdk_fetch_counters_val(uint32_t vals[2], kq_rm_sdk_table_type_t table_type)
{
    if (!vals)
        return KQ_STATUS_PARAM_NULL;
    vals[0] = vals[1] = 0;
    // One table type is asked for, so count is 1 and there is room for a single utilization
    // record.
    kq_rm_table_utilization_t use{};
    uint32_t count = 1;
    kq_status_t st = kq_api_rm_sdk_table_utilization_get(brx_handle, &table_type, &count, &use);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR kq_api_rm_sdk_table_utilization_get Failed, err %s", kq_status_str(st));
        return st;
    }
    uint32_t free_entries = 0;
    st = kq_api_rm_free_entries_by_type_get(brx_handle, table_type, &free_entries);
    if (st != KQ_STATUS_SUCCESS)
        return st;
    vals[0] = use.table_entries_used;
    // The capacity is derived, not read: 300 entries in use and 700 free give vals of 300 and
    // 1000. Both values are written only after both queries succeeded, so a failure of the second
    // also leaves 0 and 0.
    vals[1] = use.table_entries_used + free_entries;
    return KQ_STATUS_SUCCESS;
}

kq_status_t hal_brx_sdk_bridge_counter_id_get(kq_api_handle_t handle, uint16_t bridge_id,
                                              kq_flow_counter_id_t *counter_id)
{
    const kq_status_t st =
        counter_id ? kq_api_bridge_counter_bind_get(handle, bridge_id, counter_id) : KQ_STATUS_PARAM_NULL;
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter id get for bridge-id %d failed: %s", bridge_id, kq_status_str(st));
    return st;
}

kq_status_t hal_brx_sdk_bridge_counter_set(kq_api_handle_t handle, uint16_t bridge_id, uint32_t counter_type,
                                           kq_flow_counter_id_t *counter_id)
{
    kq_flow_counter_id_t id = 0;
    uint8_t reported = 0;
    kq_status_t st = hal_brx::counter_alloc_for_bind(handle, counter_type, id, reported);
    if (st == KQ_STATUS_SUCCESS) {
        st = kq_api_bridge_counter_bind_set(handle, KQ_ACCESS_CMD_BIND, bridge_id, id);
        HAL_BRX_SDK_TRACE(bridge_counter_bind_set, KQ_ACCESS_CMD_BIND, st);
    }
    if (st != KQ_STATUS_SUCCESS) {
        // Repeated refusals for lack of resources stay quiet here too: the accounting has already
        // logged the exhaustion once, and reported is 1 only for the call that did.
        if (st != KQ_STATUS_NO_RESOURCES || reported)
            HAL_BRX_ERR("ERR Counter alloc/bind for bridge-id %d failed: %s", bridge_id, kq_status_str(st));
        // Frees the counter when the bind failed and does nothing when the allocation failed,
        // since id is 0 then. It must run before *counter_id is written, so that the caller sees
        // 0.
        hal_brx::counter_bind_undo(handle, counter_type, id);
    }
    if (counter_id)
        *counter_id = id;
    return st;
}

kq_status_t hal_brx_sdk_bridge_counter_unset(kq_api_handle_t handle, uint16_t bridge_id, uint32_t counter_type,
                                             const kq_flow_counter_id_t *counter_id)
{
    kq_flow_counter_id_t id = counter_id ? *counter_id : 0;
    kq_status_t st = KQ_STATUS_SUCCESS;
    // The SDK is asked only when the caller brings no id. This lookup logs its own failure, and
    // the line further down then adds the unset's context.
    if (id == 0)
        st = hal_brx_sdk_bridge_counter_id_get(handle, bridge_id, &id);
    if (st == KQ_STATUS_SUCCESS) {
        if (id != 0) {
            st = kq_api_bridge_counter_bind_set(handle, KQ_ACCESS_CMD_UNBIND, bridge_id, id);
            HAL_BRX_SDK_TRACE(bridge_counter_bind_set, KQ_ACCESS_CMD_UNBIND, st);
        } else {
            st = KQ_STATUS_ERROR;
        }
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d dealloc/unbind for bridge-id %d failed: %s", static_cast<int>(id), bridge_id,
                    kq_status_str(st));
    // The unbind status is logged above but not returned. With id 0, whether the lookup failed or
    // found nothing bound, there is nothing to free and the answer is success.
    return id != 0 ? hal_brx_sdk_flow_counter_unset(handle, counter_type, id) : KQ_STATUS_SUCCESS;
}

}  // extern "C"

namespace {

HAL_BRX_NODISCARD kq_status_t bridge_counter_of(kq_api_handle_t handle, uint16_t bridge_id, const kq_flow_counter_id_t *given,
                              kq_flow_counter_id_t &id)
{
    // Fixes the key type and the lookup function for bridges. A caller's non-zero id is taken as
    // it is, without asking the SDK whether it is bound to this bridge.
    return hal_brx::bound_counter_of(hal_brx_sdk_bridge_counter_id_get, handle, bridge_id, given, id);
}

}  // namespace

extern "C" {

kq_status_t hal_brx_sdk_bridge_counter_clear(kq_api_handle_t handle, uint16_t bridge_id,
                                             const kq_flow_counter_id_t *counter_id)
{
    kq_flow_counter_id_t id = 0;
    kq_status_t st = bridge_counter_of(handle, bridge_id, counter_id, id);
    if (st == KQ_STATUS_SUCCESS)
        st = hal_brx_sdk_flow_counter_clear(handle, id);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d clear for bridge-id %d failed: %s", static_cast<int>(id), bridge_id,
                    kq_status_str(st));
    return st;
}

kq_status_t hal_brx_sdk_bridge_counter_get(kq_api_handle_t handle, uint16_t bridge_id,
                                           const kq_flow_counter_id_t *counter_id, kq_flow_counter_set_t *set)
{
    if (!set)
        return KQ_STATUS_PARAM_NULL;
    kq_flow_counter_id_t id = 0;
    kq_status_t st = bridge_counter_of(handle, bridge_id, counter_id, id);
    // The last argument is 0, so a bridge read leaves the counter running;
    // hal_brx_sdk_bridge_counter_clear is the separate call for zeroing it.
    if (st == KQ_STATUS_SUCCESS)
        st = hal_brx_sdk_flow_counter_get(handle, id, set, 0);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d get for bridge-id %d failed: %s", static_cast<int>(id), bridge_id,
                    kq_status_str(st));
    return st;
}

kq_status_t hal_brx_sdk_bridges_counter_set(void) { return KQ_STATUS_SUCCESS; }
kq_status_t hal_brx_sdk_bridges_counter_clear(void) { return KQ_STATUS_SUCCESS; }
void hal_brx_sdk_bridges_counter_unset(void) {}

}  // extern "C"
