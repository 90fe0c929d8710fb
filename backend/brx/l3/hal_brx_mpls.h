// MPLS module (HAL_BRX_MODULE_MPLS): the daemon's label routes as SDK ILM
// in-segments over ECMP containers shared through the ECMP core (user type
// 4), the SDK's MPLS module switch, the MPLS attribute of router interfaces
// and the label maximum and usage nodes.
#pragma once

#include <hal_route.h>
#include "core/hal_brx_status.h"
#include <kq_api_mpls.h>
#include <zof.h>

#include "core/hal_brx_module.h"
#include "hal_brx_l3_route.h"
#include "nexthop/hal_brx_nexthop.h"

extern "C" {

// Backend flag of an installed label route.
#define HAL_BRX_MPLS_HW_INSTALLED 0x2u

struct hal_brx_mpls_backend_data {
    uint32_t flags;
    hal_brx_ecmp_id ecmp_id;  // the ECMP its in-segment uses (sdk_id 0: none)
};

// The ECMP user key of a label route (12 bytes, compared raw).
struct hal_brx_mpls_ecmp_user {
    uint32_t user_type;  // HAL_BRX_ECMP_USER_MPLS
    uint32_t ilm_table;  // the default vrid
    uint32_t label;
};

// One SDK in-segment call; the ECMP stays here.
struct hal_brx_mpls_ilm {
    kq_mpls_in_segment_key_t key;
    kq_mpls_in_segment_data_t data;
    hal_brx_ecmp_id ecmp_id;
};

typedef uint8_t (*hal_brx_mpls_global_configuration_fn)(hal_brx_backend *backend, uint8_t enable);

struct hal_brx_mpls_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_mpls_global_configuration_fn global_configuration;  // slot 5
};
static_assert(offsetof(hal_brx_mpls_module_ops, global_configuration) == 5 * sizeof(void *));

struct hal_brx_mpls_module_data {
    uint8_t mpls_enable;  // the datapath enabled MPLS
    uint32_t max_labels;
};

HAL_BRX_MODULE_DECLARE(mpls, mpls, hal_brx_mpls_module_ops, hal_brx_mpls_module_data);

// True while the SDK's MPLS module is initialised; the label maximum.
extern uint8_t sdk_mpls_module_initialised;
extern uint32_t hal_brx_mpls_max_labels;

// Slots.
HAL_BRX_NODISCARD bool hal_brx_add_mpls_switch(hal_brx_backend *handle, struct hal_route *route);
HAL_BRX_NODISCARD bool hal_brx_del_mpls_switch(hal_brx_backend *handle, struct hal_route *route);
HAL_BRX_NODISCARD bool hal_brx_update_mpls_switch(hal_brx_backend *handle, struct hal_route *route, struct hal_route *prev_route);
HAL_BRX_NODISCARD uint8_t hal_brx_walk_mpls_switch(hal_brx_backend *handle, zof_out *out);
void hal_brx_mpls_route_dump(hal_brx_backend *handle, zof_out *out, struct hal_route *route);

// Module operation slot 5: switches the SDK's MPLS module on (enable 1) or
// off; 1 when the last SDK call succeeded (or none was needed).
HAL_BRX_NODISCARD uint8_t hal_brx_mpls_global_configuration(hal_brx_backend *backend, uint8_t enable);
uint8_t hal_brx_mpls_feature_supported(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_mpls_backend_init(void);
// The route's ECMP (a new user of it), or NULL.
hal_brx_ecmp *hal_brx_get_ecmp_entry_mpls(hal_brx_backend *backend, struct hal_route *route);
HAL_BRX_NODISCARD bool hal_brx_mpls_switch_do_hw_install(hal_brx_backend *backend, struct hal_route *route);
uint32_t hal_brx_mpls_label_max_get(hal_brx_backend *backend);

// ECMP user type 4.
HAL_BRX_NODISCARD uint8_t hal_brx_mpls_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
HAL_BRX_NODISCARD uint8_t hal_brx_mpls_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_mpls_ecmp_user_to_string(const void *key);

HAL_BRX_NODISCARD uint8_t hal_brx_mpls_interface_set(hal_brx_backend *backend, kq_router_interface_t rif, uint8_t is_default_vrid,
                                   uint32_t fwd_state);
HAL_BRX_NODISCARD uint8_t hal_brx_mpls_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
HAL_BRX_NODISCARD uint8_t hal_brx_mpls_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_mpls_ecmp_user_to_string(const void *key);
// The MPLS label limit the module read at start (0 without the module).
uint32_t hal_brx_mpls_label_max_get(hal_brx_backend *backend);

} // extern "C"
