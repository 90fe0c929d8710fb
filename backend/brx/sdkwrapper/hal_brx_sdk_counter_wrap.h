/*
 * hal_brx_sdk_counter_wrap.h - every SDK counter the backend allocates:
 * flow counters (single and in bulk), router counters, the counters bound
 * to bridges, the usage accounting per counter type and the reporting of
 * counter exhaustion.
 *
 * Results are SDK statuses (0 success).  The allocation, free, clear and
 * read wrappers take the SDK handle first (callers pass brx_handle).
 */
#ifndef HAL_BRX_SDK_COUNTER_WRAP_H
#define HAL_BRX_SDK_COUNTER_WRAP_H

#include <stdint.h>
#include <time.h>

#include <kq_api.h>
#include <kq_api_counter.h>
#include <zof.h>
#include "core/hal_brx_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a counter counts for, one usage-table row each.  The single flow
 * counter wrappers take 0 and 2..7; 1 is the ACL engine's bulk counters;
 * 8..11 are router counters (by their extended type). */
typedef enum hal_brx_counter_type {
    HAL_BRX_COUNTER_ACL = 0,
    HAL_BRX_COUNTER_ACL_BULK = 1,
    HAL_BRX_COUNTER_ACL_PACKETS = 2,
    HAL_BRX_COUNTER_VPN = 3,
    HAL_BRX_COUNTER_VPORT = 4,
    HAL_BRX_COUNTER_ECMP = 5,
    HAL_BRX_COUNTER_BRIDGE = 6,
    HAL_BRX_COUNTER_UC_ROUTE = 7,
    HAL_BRX_COUNTER_RIF_BASIC = 8,
    HAL_BRX_COUNTER_RIF_ENHANCED = 9,
    HAL_BRX_COUNTER_RIF_DEFAULT = 10,
    HAL_BRX_COUNTER_OTHER = 11,
    HAL_BRX_COUNTER_TYPE_COUNT = 12
} hal_brx_counter_type;

/* Resource-exhausted refusals per exhaustion class (0 flow counters, types
 * 0..7; 1 basic router-interface counters; 2 enhanced ones); never reset. */
#define HAL_BRX_COUNTER_CLASSES 3
extern uint64_t hal_brx_counters_total_err[HAL_BRX_COUNTER_CLASSES];

/* ---- flow counters ----------------------------------------------------- */

/* Allocates one flow counter for counter_type into *counter_id (0 on
 * failure).  *reported (may be NULL) is 1 only when this very call logged
 * the class's exhaustion: callers add their own error line on any failure
 * except status 5 with *reported clear.  Type 1 and types above 7: status
 * 1, "ERR Unexpected counter type %u", nothing allocated or counted. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_flow_counter_set(kq_api_handle_t handle, uint32_t counter_type,
                                         kq_flow_counter_id_t *counter_id, uint8_t *reported);
/* Frees a flow counter and accounts the free (id 0 counts as a failed free);
 * the status of the free. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_flow_counter_unset(kq_api_handle_t handle, uint32_t counter_type,
                                           kq_flow_counter_id_t counter_id);
/* Zeroes a flow counter; id 0: 13 without a call. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_flow_counter_clear(kq_api_handle_t handle, kq_flow_counter_id_t counter_id);
/* Reads a flow counter into *set (zeroed first), then clears it when clear
 * is set and the read succeeded.  Id 0: 13; no set: 12. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_flow_counter_get(kq_api_handle_t handle, kq_flow_counter_id_t counter_id,
                                         kq_flow_counter_set_t *set, uint8_t clear);
/* A batch of attr.counter_num flow counters (the ACL engine's bulk
 * counters), accounted as that many adds or deletes under counter_type. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_flow_counter_bulk_set(kq_api_handle_t handle, kq_flow_counter_bulk_attr_t attr,
                                              kq_flow_counter_bulk_t *bulk, uint32_t counter_type);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_flow_counter_bulk_unset(kq_api_handle_t handle, kq_flow_counter_bulk_attr_t attr,
                                                kq_flow_counter_bulk_t *bulk, uint32_t counter_type);
/* Bulk counters are cleared and read by the ACL engine's own transactions. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_flow_counter_bulk_clear(void);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_flow_counter_bulk_get(void);

/* ---- router counters --------------------------------------------------- */

/* Allocates a router counter: extended_type NULL for one without an
 * extended type (usage row 10), else basic 0 (row 8), enhanced 1 (row 9),
 * another value row 11.  *counter_id is 0 on failure; *reported as for
 * flow counters. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_counter_set(kq_api_handle_t handle, const kq_router_counter_type_t *extended_type,
                                           kq_router_counter_id_t *counter_id, uint8_t *reported);
/* Frees a router counter allocated with the same extended type; the status
 * of the free. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_counter_unset(kq_api_handle_t handle, const kq_router_counter_type_t *extended_type,
                                             kq_router_counter_id_t counter_id);
/* Zeroes a router counter, or every one when all is set. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_counter_clear(kq_api_handle_t handle, kq_router_counter_id_t counter_id, uint8_t all);
/* Reads a router counter into *set, whose type word the caller fills; read
 * and clear when clear is set.  No set: 12. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_counter_get(kq_api_handle_t handle, kq_router_counter_id_t counter_id,
                                           kq_router_counter_set_t *set, uint8_t clear);

/* ---- accounting -------------------------------------------------------- */

/* Accounts an allocation of count counters of counter_type that ended with
 * status and reports exhaustion or recovery of its class; returns status. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_counter_post_set(uint32_t counter_type, kq_status_t status, uint32_t count,
                                         uint8_t *reported);
/* The usage table (13 rows: the 12 types and the total) into a state-tree
 * print. */
void hal_brx_counter_usage_print(zof_out *out);
/* vals[0] = entries of an SDK resource table in use, vals[1] = in use plus
 * free (both 0 on failure). */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_fetch_counters_val(uint32_t vals[2], kq_rm_sdk_table_type_t table_type);

/* ---- bridge counters (a flow counter bound to a vFID) ------------------ */

/* The counter bound to the bridge. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_bridge_counter_id_get(kq_api_handle_t handle, uint16_t bridge_id,
                                              kq_flow_counter_id_t *counter_id);
/* Allocates a flow counter of counter_type and binds it; *counter_id (may
 * be NULL) gets its id, 0 after any failure (nothing is left allocated). */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_bridge_counter_set(kq_api_handle_t handle, uint16_t bridge_id, uint32_t counter_type,
                                           kq_flow_counter_id_t *counter_id);
/* Unbinds and frees the bridge's counter: *counter_id when given and not 0,
 * else the one the SDK has bound.  The free is tried even when the unbind
 * fails.  0 once it is freed or none was found, else the free's status (the
 * counter is still there). */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_bridge_counter_unset(kq_api_handle_t handle, uint16_t bridge_id, uint32_t counter_type,
                                             const kq_flow_counter_id_t *counter_id);
/* Clear and read of the bridge's counter (id as for unset; none bound: 1). */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_bridge_counter_clear(kq_api_handle_t handle, uint16_t bridge_id,
                                             const kq_flow_counter_id_t *counter_id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_bridge_counter_get(kq_api_handle_t handle, uint16_t bridge_id,
                                           const kq_flow_counter_id_t *counter_id, kq_flow_counter_set_t *set);
/* Every bridge's counter at once is not programmed this way. */
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_bridges_counter_set(void);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_bridges_counter_clear(void);
void hal_brx_sdk_bridges_counter_unset(void);

#ifdef __cplusplus
}

namespace hal_brx {

// One row of the usage table, as the print shows it.
struct counter_usage_row {
    uint32_t current;
    uint32_t high;
    uint32_t add;
    uint32_t add_failed;
    uint32_t del;
    uint32_t del_failed;
};
inline constexpr uint32_t counter_usage_rows = HAL_BRX_COUNTER_TYPE_COUNT + 1;  // the types and the total

// Objects that bind a flow counter (vports, bridges) share these steps; the
// bind calls themselves stay in each wrapper so their trace names it.
//
// A counter of counter_type for a bind: SUCCESS with a non-zero id, else the
// failing status with id 0 (reported: the accounting logged an exhaustion).
HAL_BRX_NODISCARD kq_status_t counter_alloc_for_bind(kq_api_handle_t handle, uint32_t counter_type, kq_flow_counter_id_t &id,
                                   uint8_t &reported);
// A failed bind never leaves its counter allocated: frees it, id becomes 0.
void counter_bind_undo(kq_api_handle_t handle, uint32_t counter_type, kq_flow_counter_id_t &id);

// The counter of an operation on such an object: the caller's when given and
// not 0, else the one bound to the object (none bound: status 1).
template <typename Key>
HAL_BRX_NODISCARD kq_status_t bound_counter_of(kq_status_t (*bound_id_get)(kq_api_handle_t, Key, kq_flow_counter_id_t *),
                             kq_api_handle_t handle, Key key, const kq_flow_counter_id_t *given,
                             kq_flow_counter_id_t &id)
{
    id = given ? *given : 0;
    if (id != 0)
        return KQ_STATUS_SUCCESS;
    const kq_status_t st = bound_id_get(handle, key, &id);
    if (st != KQ_STATUS_SUCCESS)
        return st;
    return id != 0 ? KQ_STATUS_SUCCESS : KQ_STATUS_ERROR;
}

}  // namespace hal_brx
#endif

#endif /* HAL_BRX_SDK_COUNTER_WRAP_H */
