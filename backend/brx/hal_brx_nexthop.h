// ECMP and next hops (NEXTHOP) module (HAL_BRX_MODULE_NEXTHOP).
#pragma once

#include <kq_api_router.h>

#include "hal_brx_module.h"

extern "C" {

HAL_BRX_MODULE_DECLARE(nexthop, nexthop, hal_brx_module_chip_ops, void);

// A backend ECMP's identity: the daemon's id, the SDK's container (0: none
// in hardware) and, for a clone of a resilient container, the parent's SDK id.
struct hal_brx_ecmp_id {
    int64_t hal_id;
    uint32_t sdk_id;
    uint32_t clone_id;
};

// One next hop's key element: the SDK key, then the hardware weight.
struct hal_brx_ecmp_nh_key {
    kq_next_hop_key_t hw_key;
    uint16_t hw_weight;
    uint16_t reserved;
};

// One next hop's data element; the SDK part goes to the SDK as it stands.
struct hal_brx_ecmp_nh_data {
    kq_next_hop_data_t nh_data;
};

struct hal_brx_ecmp_data {
    uint32_t action;
    uint32_t container_type;  // 0 ip, 1 mpls, 2 nve, 3 nve-multicast
    uint16_t num_next_hops;
    uint16_t num_pruned;
    hal_brx_ecmp_nh_key *nh_key;
    hal_brx_ecmp_nh_data *nh_data;
};

struct hal_brx_ecmp {
    hal_brx_ecmp_id ecmp_id;
    uint32_t ecmp_type;  // 0 static, 1 resilient, 4 adaptive
    hal_brx_ecmp_data ecmp_data;
    uint8_t ar_ecmp_type;  // 0 stateful, else stateless
};

uint8_t hal_brx_ecmp_sdk_id_valid(const hal_brx_ecmp_id *id);
uint8_t hal_brx_ecmp_clone_id_valid(const hal_brx_ecmp_id *id);
// Both SDK ids valid and equal.
uint8_t hal_brx_ecmp_sdk_id_equal(const hal_brx_ecmp_id *a, const hal_brx_ecmp_id *b);
// nve and nve-multicast containers.
uint8_t hal_brx_ecmp_container_is_non_ip(const hal_brx_ecmp *ecmp);

// Keeps the neighbours of the ECMP's on-link next hops programmed while the
// container exists (false: the ECMP is no host route).
uint8_t hal_brx_ecmp_onlink_host_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp);
void hal_brx_ecmp_onlink_host_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp);

// Timers of resilient and MPLS containers (0 when not known).
void hal_brx_ecmp_resilient_timer_get(hal_brx_backend *backend, uint32_t *active, uint32_t *unbalanced);
void hal_brx_ecmp_mpls_timer_get(hal_brx_backend *backend, uint32_t *active, uint32_t *unbalanced);

} // extern "C"
