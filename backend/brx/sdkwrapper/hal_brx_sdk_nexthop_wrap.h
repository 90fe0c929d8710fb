// ECMP containers in the SDK: the one place that writes a backend ECMP
// record into hardware (static, resilient, adaptive and MPLS shapes), the
// small SDK ECMP wrappers, and the counters of ECMP next hops.  Results are
// SDK statuses.
#pragma once

#include <cstdint>

#include <kq_api_counter.h>
#include <kq_api_router.h>

#include "nexthop/hal_brx_nexthop.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// cmd 12 create, 13 destroy, 15 set (new next-hop list of the container).
// A failed create leaves no container and the record's sdk_id 0.
HAL_BRX_NODISCARD kq_status_t hal_brx_hw_ecmp_set(hal_brx_backend *backend, uint32_t cmd, hal_brx_ecmp *ecmp);
// Resilient attributes of an existing resilient IP container; a timer of 0
// takes the configured one.
HAL_BRX_NODISCARD kq_status_t hal_brx_hw_ecmp_resilient_timer_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, uint32_t active_timer,
                                                uint32_t max_unbalanced_timer);

HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_ecmp_set(kq_api_handle_t handle, uint32_t cmd, kq_ecmp_id_t *ecmp_id,
                                        kq_next_hop_t *nh_list, uint32_t *nh_count);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_ecmp_attributes_set(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id,
                                                   const kq_ecmp_attributes_t *attr);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_router_ecmp_clone_set(kq_api_handle_t handle, kq_ecmp_id_t parent_id, kq_ecmp_id_t *new_id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_ecmp_counter_unbind(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id);

// Next-hop flow counters (counter id 0: none).
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_ecmp_next_hop_counter_set(kq_api_handle_t handle, uint32_t counter_type,
                                                  kq_flow_counter_id_t *id);
void hal_brx_sdk_ecmp_next_hop_counter_unset(kq_api_handle_t handle, uint32_t counter_type, kq_flow_counter_id_t id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_ecmp_next_hop_counter_clear(kq_api_handle_t handle, kq_flow_counter_id_t id);
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_ecmp_next_hop_counter_get(kq_api_handle_t handle, kq_flow_counter_id_t id,
                                                  kq_flow_counter_set_t *value);

// The SDK's container count into *count (left as it was when the SDK
// fails); always 0.
HAL_BRX_NODISCARD kq_status_t hal_brx_sdk_ecmp_count_get(uint32_t *count);

} // extern "C"
