/*
 * SDK port wrappers: counter groups, discard reasons, vport flow counters,
 * administrative state.
 */
#include "hal_brx_sdk_port_wrap.h"

#include "core/hal_brx_log.h"
#include "hal_brx_sdk_call.h"
#include "hal_brx_sdk_counter_wrap.h"

#include <hal_core.h>
#include <kqd.h>

namespace {

// A group without classes: fn(handle, cmd, port, record).
template <class Rec>
using plain_fn = kq_status_t (*)(kq_api_handle_t, kq_access_cmd_t, uint32_t, Rec *);
// A group with classes: fn(handle, cmd, port, class, record).
template <class Rec, class Cls>
using class_fn = kq_status_t (*)(kq_api_handle_t, kq_access_cmd_t, uint32_t, Cls, Rec *);

// Rec is deduced from both the SDK getter and the output record, so pairing a getter with the
// wrong record type fails to compile. The error line is written here and the SDK status goes back
// unchanged, which is why the port wrappers built on this neither log nor translate anything. out
// is handed to the SDK without a check.
template <class Rec>
HAL_BRX_NODISCARD kq_status_t plain_get(plain_fn<Rec> fn, kq_api_handle_t handle, uint32_t port, Rec *out, const char *group)
{
    const kq_status_t st = fn(handle, KQ_ACCESS_CMD_READ, port, out);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to get %s counter for port 0x%x", group, port);
    return st;
}

// The SDK has no separate clear call in use here: the group's own getter is run with the
// read-and-clear command. Rec can be deduced only from fn, since no record is passed in, and it
// decides the type of the scratch record.
template <class Rec>
HAL_BRX_NODISCARD kq_status_t plain_clear(plain_fn<Rec> fn, kq_api_handle_t handle, uint32_t port, const char *group)
{
    Rec scratch{};
    const kq_status_t st = fn(handle, KQ_ACCESS_CMD_READ_CLEAR, port, &scratch);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to clear %s counter for port 0x%x", group, port);
    return st;
}

// Cls is deduced twice, from the getter's signature and from cls, and the two must agree exactly.
// A wrapper's class parameter therefore has to keep the SDK's own type: uint8_t for priorities,
// uint32_t for traffic classes and buffers. Widening the priority parameter to uint32_t would stop
// the call compiling. The class is not range-checked here.
template <class Rec, class Cls>
HAL_BRX_NODISCARD kq_status_t class_get(class_fn<Rec, Cls> fn, kq_api_handle_t handle, uint32_t port, Cls cls, Rec *out,
                      const char *group)
{
    const kq_status_t st = fn(handle, KQ_ACCESS_CMD_READ, port, cls, out);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to get %s %d counter for port 0x%x", group, static_cast<int>(cls), port);
    return st;
}

// Unlike plain_clear, this takes the scratch record from the caller, so that class_clearall can
// use a single record for all its rounds. The contents after the call are of no use to anybody.
template <class Rec, class Cls>
HAL_BRX_NODISCARD kq_status_t class_clear(class_fn<Rec, Cls> fn, kq_api_handle_t handle, uint32_t port, Cls cls, Rec *scratch,
                        const char *group)
{
    const kq_status_t st = fn(handle, KQ_ACCESS_CMD_READ_CLEAR, port, cls, scratch);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to clear %s %d counter for port 0x%x", group, static_cast<int>(cls), port);
    return st;
}

// This is both the loop bound and the length of the out[8] arrays the read-all callers supply.
// Raising it alone would make class_getall write past the end of those arrays.
constexpr unsigned k_classes = 8;

// Cls can be deduced only from fn here, hence the cast of the loop counter to it. If class 3
// fails, out[0] to out[2] hold fresh counts, classes 4 to 7 are not attempted and their records
// stay as the caller left them.
template <class Rec, class Cls>
HAL_BRX_NODISCARD kq_status_t class_getall(class_fn<Rec, Cls> fn, kq_api_handle_t handle, uint32_t port, Rec *out, const char *group)
{
    for (unsigned c = 0; c < k_classes; ++c) {
        // The declared status is itself the condition, so any nonzero value leaves the loop. This
        // relies on KQ_STATUS_SUCCESS being 0. class_get has already logged the failure with its
        // class number.
        if (const kq_status_t st = class_get(fn, handle, port, static_cast<Cls>(c), &out[c], group))
            return st;
    }
    return KQ_STATUS_SUCCESS;
}

// A failure part way cannot be rolled back: if class 3 fails, the counts of classes 0 to 2 are
// already gone from the hardware, while 4 to 7 still have theirs. Running it again starts from
// class 0.
template <class Rec, class Cls>
HAL_BRX_NODISCARD kq_status_t class_clearall(class_fn<Rec, Cls> fn, kq_api_handle_t handle, uint32_t port, const char *group)
{
    Rec scratch{};
    for (unsigned c = 0; c < k_classes; ++c) {
        if (const kq_status_t st = class_clear(fn, handle, port, static_cast<Cls>(c), &scratch, group))
            return st;
    }
    return KQ_STATUS_SUCCESS;
}

// These labels appear only in log lines, ahead of the class number: a failed read of priority 3 on
// port 0x10 gives "ERR Failed to get priority 3 counter for port 0x10".
constexpr const char *k_prio = "priority";
constexpr const char *k_tc = "traffic class";
constexpr const char *k_buff = "buffer";

}  // namespace

extern "C" {

kq_status_t hal_brx_sdk_port_counters_ieee_802_dot_3_get(kq_api_handle_t handle, uint32_t port,
                                                         kq_port_cntr_ieee_802_dot_3_t *out)
{
    return plain_get(kq_api_port_counter_ieee_802_dot_3_get, handle, port, out, "ieee802dot3");
}

// Passes the same SDK getter as the read above; only the helper, and with it the access command,
// differs. The other get and clear pairs follow this pattern, so a pair must keep naming the same
// getter and label.
kq_status_t hal_brx_sdk_port_counters_ieee_802_dot_3_clear(kq_api_handle_t handle, uint32_t port)
{
    return plain_clear(kq_api_port_counter_ieee_802_dot_3_get, handle, port, "ieee802dot3");
}

kq_status_t hal_brx_sdk_port_counters_rfc_2863_get(kq_api_handle_t handle, uint32_t port,
                                                   kq_port_cntr_rfc_2863_t *out)
{
    return plain_get(kq_api_port_counter_rfc_2863_get, handle, port, out, "rfc2863");
}

kq_status_t hal_brx_sdk_port_counters_rfc_2863_clear(kq_api_handle_t handle, uint32_t port)
{
    return plain_clear(kq_api_port_counter_rfc_2863_get, handle, port, "rfc2863");
}

kq_status_t hal_brx_sdk_port_counters_rfc_3635_get(kq_api_handle_t handle, uint32_t port,
                                                   kq_port_cntr_rfc_3635_t *out)
{
    return plain_get(kq_api_port_counter_rfc_3635_get, handle, port, out, "rfc3635");
}

kq_status_t hal_brx_sdk_port_counters_rfc_3635_clear(kq_api_handle_t handle, uint32_t port)
{
    return plain_clear(kq_api_port_counter_rfc_3635_get, handle, port, "rfc3635");
}

kq_status_t hal_brx_sdk_port_counters_cli_get(kq_api_handle_t handle, uint32_t port, kq_port_cntr_cli_t *out)
{
    return plain_get(kq_api_port_counter_cli_get, handle, port, out, "cli");
}

kq_status_t hal_brx_sdk_port_counters_cli_clear(kq_api_handle_t handle, uint32_t port)
{
    return plain_clear(kq_api_port_counter_cli_get, handle, port, "cli");
}

kq_status_t hal_brx_sdk_port_counters_discard_get(kq_api_handle_t handle, uint32_t port,
                                                  kq_port_cntr_discard_t *out)
{
    return plain_get(kq_api_port_counter_discard_get, handle, port, out, "discards");
}

kq_status_t hal_brx_sdk_port_counters_discard_clear(kq_api_handle_t handle, uint32_t port)
{
    return plain_clear(kq_api_port_counter_discard_get, handle, port, "discards");
}

kq_status_t hal_brx_sdk_port_counters_phy_layer_get(kq_api_handle_t handle, uint32_t port,
                                                    kq_port_cntr_phy_layer_t *out)
{
    return plain_get(kq_api_port_counter_phy_layer_get, handle, port, out, "phy layer");
}

kq_status_t hal_brx_sdk_port_counters_phy_layer_clear(kq_api_handle_t handle, uint32_t port)
{
    return plain_clear(kq_api_port_counter_phy_layer_get, handle, port, "phy layer");
}

kq_status_t hal_brx_sdk_port_counters_priority_get(kq_api_handle_t handle, uint32_t port, uint8_t priority,
                                                   kq_port_cntr_prio_t *out)
{
    return class_get(kq_api_port_counter_prio_get, handle, port, priority, out, k_prio);
}

// The [8] in the parameter documents the size but is not enforced, because an array parameter is
// just a pointer. The caller must really provide eight records.
kq_status_t hal_brx_sdk_port_counters_priority_getall(kq_api_handle_t handle, uint32_t port,
                                                      kq_port_cntr_prio_t out[8])
{
    return class_getall(kq_api_port_counter_prio_get, handle, port, out, k_prio);
}

// The scratch record is created here because class_clear expects one from its caller.
kq_status_t hal_brx_sdk_port_counters_priority_clear(kq_api_handle_t handle, uint32_t port, uint8_t priority)
{
    kq_port_cntr_prio_t scratch{};
    return class_clear(kq_api_port_counter_prio_get, handle, port, priority, &scratch, k_prio);
}

kq_status_t hal_brx_sdk_port_counters_priority_clearall(kq_api_handle_t handle, uint32_t port)
{
    return class_clearall(kq_api_port_counter_prio_get, handle, port, k_prio);
}

kq_status_t hal_brx_sdk_port_counters_tc_get(kq_api_handle_t handle, uint32_t port, uint32_t tc,
                                             kq_port_cntr_tc_t *out)
{
    return class_get(kq_api_port_counter_tc_get, handle, port, tc, out, k_tc);
}

kq_status_t hal_brx_sdk_port_counters_tc_getall(kq_api_handle_t handle, uint32_t port, kq_port_cntr_tc_t out[8])
{
    return class_getall(kq_api_port_counter_tc_get, handle, port, out, k_tc);
}

kq_status_t hal_brx_sdk_port_counters_tc_clear(kq_api_handle_t handle, uint32_t port, uint32_t tc)
{
    kq_port_cntr_tc_t scratch{};
    return class_clear(kq_api_port_counter_tc_get, handle, port, tc, &scratch, k_tc);
}

kq_status_t hal_brx_sdk_port_counters_tc_clearall(kq_api_handle_t handle, uint32_t port)
{
    return class_clearall(kq_api_port_counter_tc_get, handle, port, k_tc);
}

kq_status_t hal_brx_sdk_port_counters_buffer_get(kq_api_handle_t handle, uint32_t port, uint32_t buffer,
                                                 kq_port_cntr_buff_t *out)
{
    return class_get(kq_api_port_counter_buff_get, handle, port, buffer, out, k_buff);
}

kq_status_t hal_brx_sdk_port_counters_buffer_getall(kq_api_handle_t handle, uint32_t port,
                                                    kq_port_cntr_buff_t out[8])
{
    return class_getall(kq_api_port_counter_buff_get, handle, port, out, k_buff);
}

kq_status_t hal_brx_sdk_port_counters_buffer_clear(kq_api_handle_t handle, uint32_t port, uint32_t buffer)
{
    kq_port_cntr_buff_t scratch{};
    return class_clear(kq_api_port_counter_buff_get, handle, port, buffer, &scratch, k_buff);
}

kq_status_t hal_brx_sdk_port_counters_buffer_clearall(kq_api_handle_t handle, uint32_t port)
{
    return class_clearall(kq_api_port_counter_buff_get, handle, port, k_buff);
}

// Calls the SDK directly instead of going through class_get, as its log line has a different
// shape, with the priority after the port.
kq_status_t hal_brx_sdk_port_counters_perf_get(kq_api_handle_t handle, uint32_t port, uint32_t priority,
                                               kq_port_cntr_perf_t *out)
{
    const kq_status_t st = kq_api_port_counter_perf_get(handle, KQ_ACCESS_CMD_READ, port, priority, out);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to get perf counter for port 0x%x prio %d", port, static_cast<int>(priority));
    return st;
}

// class_getall would not fit here: it writes eight separate records, out[0] to out[7], while this
// caller supplies just one.
kq_status_t hal_brx_sdk_port_counters_perf_getall(kq_api_handle_t handle, uint32_t port, kq_port_cntr_perf_t *out)
{
    // Priorities 0 to 6 are read in turn into the one record, so it ends
    // holding priority 6's counters; a failed read stops the walk.
    for (uint32_t prio = 0; prio < 7; ++prio) {
        if (const kq_status_t st = hal_brx_sdk_port_counters_perf_get(handle, port, prio, out))
            return st;
    }
    return KQ_STATUS_SUCCESS;
}

// Priority and port are both uint32_t, so the compiler will not notice swapped arguments. The
// order here is priority then port, but the SDK call below and the matching get take port first.
kq_status_t hal_brx_sdk_port_counters_perf_clear(kq_api_handle_t handle, uint32_t priority, uint32_t port)
{
    kq_port_cntr_perf_t scratch{};
    const kq_status_t st = kq_api_port_counter_perf_get(handle, KQ_ACCESS_CMD_READ_CLEAR, port, priority, &scratch);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to clear perf counter for port 0x%x", port);
    return st;
}

kq_status_t hal_brx_sdk_port_counters_perf_clearall(kq_api_handle_t handle, uint32_t port)
{
    // The 0 is the priority, not the port, following the parameter order of the function above.
    return hal_brx_sdk_port_counters_perf_clear(handle, 0, port);
}

// count must not exceed the number of entries in reasons. The entries are passed on untouched, so
// the caller sets each reason_group beforehand, as the clear below does for its own array.
kq_status_t hal_brx_sdk_port_discard_reason_get(kq_api_handle_t handle, kq_port_discard_reason_t *reasons,
                                                uint32_t count)
{
    const kq_status_t st = kq_api_port_discard_reason_get(handle, KQ_ACCESS_CMD_READ, reasons, count);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to get port discard reason");
    return st;
}

// Each entry names the group it stands for before the call, and the rest of each record starts
// zeroed. The array size and the count of 4 passed to the SDK have to change together if a group
// is added.
kq_status_t hal_brx_sdk_port_discard_reason_clear(kq_api_handle_t handle)
{
    kq_port_discard_reason_t reasons[4]{};
    reasons[0].reason_group = KQ_PORT_DISCARD_REASON_IP;
    reasons[1].reason_group = KQ_PORT_DISCARD_REASON_ETHERNET;
    reasons[2].reason_group = KQ_PORT_DISCARD_REASON_TUNNEL;
    reasons[3].reason_group = KQ_PORT_DISCARD_REASON_MPLS;
    const kq_status_t st = kq_api_port_discard_reason_get(handle, KQ_ACCESS_CMD_READ_CLEAR, reasons, 4);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to clear port discard reason");
    return st;
}

kq_status_t hal_brx_sdk_port_state_set(kq_api_handle_t handle, uint32_t log_port,
                                       kq_port_admin_state_t state)
{
    // Decided once, before the call: the close must match the open.
    const bool bracket = issu_start && state != KQ_PORT_ADMIN_STATUS_UP &&
                         state != KQ_PORT_ADMIN_STATUS_UP_ONCE;
    // The guard must be a named local: it then lives until the function returns, so it still
    // covers the SDK call in the return statement. An unnamed temporary would end on this very
    // line. With issu_start set, state 2 (down) gives bracket true, while 1 and 3 give false.
    hal_brx::issu_access_guard guard(hal_brx::issu_access_guard::decided, bracket);
    return kq_api_port_state_set(handle, log_port, state);
}

}  // extern "C"

namespace {

// Gives unset, clear and get one shared rule for picking the counter, with the vport lookup below
// plugged in as the fallback. Callers start id at 0 so that their error lines print a defined
// value when nothing is found.
HAL_BRX_NODISCARD kq_status_t vport_counter_of(kq_api_handle_t handle, uint32_t vport, const kq_flow_counter_id_t *given,
                             kq_flow_counter_id_t &id)
{
    return hal_brx::bound_counter_of(hal_brx_sdk_vport_counter_id_get, handle, vport, given, id);
}

}  // namespace

extern "C" {

// A null output never reaches the SDK; it becomes a parameter error and takes the same logging
// path as an SDK failure. This function also serves as the lookup behind vport_counter_of, so a
// failed lookup there can log here and again in the caller.
kq_status_t hal_brx_sdk_vport_counter_id_get(kq_api_handle_t handle, uint32_t vport, kq_flow_counter_id_t *counter_id)
{
    const kq_status_t st =
        counter_id ? kq_api_port_vport_counter_bind_get(handle, vport, counter_id) : KQ_STATUS_PARAM_NULL;
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter id get for vport-id 0x%x failed: %s", vport, kq_status_str(st));
    return st;
}

// Works in two steps, allocate then bind, and a failure in either one ends in the same undo. The
// id starts at 0, meaning none, so the failure path can tell how far it got.
kq_status_t hal_brx_sdk_vport_counter_set(kq_api_handle_t handle, uint32_t vport, uint32_t counter_type,
                                          kq_flow_counter_id_t *counter_id)
{
    kq_flow_counter_id_t id = 0;
    uint8_t reported = 0;
    kq_status_t st = hal_brx::counter_alloc_for_bind(handle, counter_type, id, reported);
    if (st == KQ_STATUS_SUCCESS) {
        // The bind is tried only with a counter that was allocated; after a failed allocation
        // there is no valid id to bind.
        st = kq_api_port_vport_counter_bind_set(handle, KQ_ACCESS_CMD_BIND, vport, id);
        HAL_BRX_SDK_TRACE(port_vport_counter_bind_set, KQ_ACCESS_CMD_BIND, st);
    }
    if (st != KQ_STATUS_SUCCESS) {
        // An exhaustion the counter accounting reported already is not
        // reported twice.
        if (st != KQ_STATUS_NO_RESOURCES || reported) {
            // The id tells the two failures apart: nonzero means a counter was allocated and the
            // bind failed, 0 means the allocation itself failed.
            if (id != 0)
                HAL_BRX_ERR("ERR Counter %d bind for vport-id 0x%x failed: %s", static_cast<int>(id), vport,
                            kq_status_str(st));
            else
                HAL_BRX_ERR("ERR Counter alloc for vport-id 0x%x failed: %s", vport, kq_status_str(st));
        }
        // This has to follow the log lines, which still need the id. The header promises the
        // caller 0 after a failure, so id must no longer name the counter by the time it is copied
        // out below.
        hal_brx::counter_bind_undo(handle, counter_type, id);
    }
    // Written on success and on failure alike, so a caller that passes a pointer never keeps a
    // stale id.
    if (counter_id)
        *counter_id = id;
    return st;
}

// The lookup or unbind status is only logged; the returned value comes from the free alone. With
// id 7 and a failed unbind, the error is logged, counter 7 is still freed and the result is that
// of the free. If no id was found, there is nothing to free and the result is success.
kq_status_t hal_brx_sdk_vport_counter_unset(kq_api_handle_t handle, uint32_t vport, uint32_t counter_type,
                                            const kq_flow_counter_id_t *counter_id)
{
    kq_flow_counter_id_t id = 0;
    kq_status_t st = vport_counter_of(handle, vport, counter_id, id);
    if (st == KQ_STATUS_SUCCESS) {
        // The unbind comes before the free so that the vport does not keep pointing at a counter
        // that is being released.
        st = kq_api_port_vport_counter_bind_set(handle, KQ_ACCESS_CMD_UNBIND, vport, id);
        HAL_BRX_SDK_TRACE(port_vport_counter_bind_set, KQ_ACCESS_CMD_UNBIND, st);
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d dealloc/unbind for vport-id 0x%x failed: %s", static_cast<int>(id), vport,
                    kq_status_str(st));
    // Freed whatever the unbind did: the vport is going away.
    return id != 0 ? hal_brx_sdk_flow_counter_unset(handle, counter_type, id) : KQ_STATUS_SUCCESS;
}

// The flow counter is cleared by id, so when the caller supplies a nonzero id, that counter is
// cleared without checking here that it is bound to this vport.
kq_status_t hal_brx_sdk_vport_counter_clear(kq_api_handle_t handle, uint32_t vport,
                                            const kq_flow_counter_id_t *counter_id)
{
    kq_flow_counter_id_t id = 0;
    kq_status_t st = vport_counter_of(handle, vport, counter_id, id);
    if (st == KQ_STATUS_SUCCESS)
        st = hal_brx_sdk_flow_counter_clear(handle, id);
    // The vport is printed in decimal here, while the other vport messages use hex: vport 0x10
    // shows as 16. Keep that in mind when searching logs.
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d clear for vport-id %d failed: %s", static_cast<int>(id), static_cast<int>(vport),
                    kq_status_str(st));
    return st;
}

kq_status_t hal_brx_sdk_vport_counter_get(kq_api_handle_t handle, uint32_t vport,
                                          const kq_flow_counter_id_t *counter_id, kq_flow_counter_set_t *set)
{
    kq_flow_counter_id_t id = 0;
    // Starts as the null-parameter error, which stands if set is null. In that case neither the
    // lookup nor the read runs, and the line logged below shows counter 0.
    kq_status_t st = KQ_STATUS_PARAM_NULL;
    if (set) {
        st = vport_counter_of(handle, vport, counter_id, id);
        if (st == KQ_STATUS_SUCCESS)
            st = hal_brx_sdk_flow_counter_get(handle, id, set, 0);
    }
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d get for vport-id 0x%x failed: %s", static_cast<int>(id), vport,
                    kq_status_str(st));
    return st;
}

// Success here does not mean that any counter was allocated or bound; a vport gets its counter
// only through the per-vport set above.
kq_status_t hal_brx_sdk_vports_counter_set(void) { return KQ_STATUS_SUCCESS; }
kq_status_t hal_brx_sdk_vports_counter_clear(void) { return KQ_STATUS_SUCCESS; }
void hal_brx_sdk_vports_counter_unset(void) {}

}  // extern "C"
