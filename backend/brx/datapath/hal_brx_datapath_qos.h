// Priority maps and logical-port QoS of the DATAPATH module: the backend
// form of the daemon's priority profiles, their programming on a port (or,
// for a bond member, on its bond's LAG port), and the copy of a member
// port's whole QoS setting onto its bond's LAG when it joins.
//
// Results are the daemon's datapath codes (HAL_SH_DP_*).
#pragma once

#include <cstdint>

#include "hal_brx_datapath.h"

struct hal_brx_port_info_entry;

#define HAL_BRX_PRIO_PROFILE_MAX 192

extern "C" {

// The priority fields a map is for.
enum hal_brx_priority_field : uint32_t {
    HAL_BRX_PRIORITY_FIELD_PCP_DEI = 1,
    HAL_BRX_PRIORITY_FIELD_DSCP = 2,
};

// A backend priority profile: count packed entries; entry i is the pair
// {PCP, DEI} at pair position i (or one DSCP byte at byte i) and the pair
// {switch priority, color} at pair position i.
struct hal_brx_priority_profile {
    uint32_t count;
    uint8_t values[2 * HAL_BRX_PRIO_PROFILE_MAX];
    uint8_t priorities[2 * HAL_BRX_PRIO_PROFILE_MAX];
};
static_assert(sizeof(hal_brx_priority_profile) == 772);

// The logical port a port's QoS setting is programmed on: the port's own
// lid, its bond's LAG lid for a bond member (debug line naming feature;
// none when feature is null: the traffic-class map goes quietly), or
// the saved LAG lid of an issu_lag_member port during an in-service
// upgrade.  0 with *lid set; 1 with the error logged when the bond record
// or the saved LAG is missing.  Shared by every per-port QoS and buffer
// operation.
uint32_t hal_brx_datapath_target_lid(hal_brx_backend *backend, const hal_brx_port_info_entry *port,
                                     const char *feature, uint32_t *lid);

// Datapath slots 31 to 33 and 35 to 38.
// 31: a new backend profile from the daemon's map (hal_qos_prio_map) for
// field into the profile object's second word (not freed there); 0.
uint32_t _hal_brx_priority_profile_create(hal_brx_backend *backend, void *ignored, uint32_t field, const void *map,
                                          void *profile_object);
// 32: the destination gets a fresh copy of the source's profile (none when
// the source has none); the old pointer is overwritten; 0.
uint32_t _hal_brx_priority_profile_copy(hal_brx_backend *backend, void *dst_object, const void *src_object);
// 33: frees the object's profile, clears the object's pointer and every
// port's reference to it; 0.
uint32_t _hal_brx_priority_profile_free(hal_brx_backend *backend, void *object);
// 35: 1 when exactly one object or profile is missing, or both profiles
// differ; else 0.
uint8_t _hal_brx_priority_profile_differs(hal_brx_backend *backend, const void *a, const void *b);
// 36: nothing; 0.
uint32_t _hal_brx_priority_profile_destroy(hal_brx_backend *backend, void *object);
// 37: the port's PCP/DEI (field 1) or DSCP (field 2) to switch-priority
// map; the port keeps the profile on success.  3 for an unknown port or
// another field.
uint32_t _hal_brx_packet_2_switch(hal_brx_backend *backend, uint32_t field, int32_t port, void *profile_object);
// 38: the port's switch-priority to PCP/DEI or DSCP rewrite; 1 for an
// unknown port, 3 for another field.
uint32_t _hal_brx_switch_2_packet(hal_brx_backend *backend, uint32_t field, int32_t port, void *profile_object);

// A member port's QoS onto its bond's LAG lid, every step whatever the
// previous one did; 0.
uint32_t hal_brx_datapath_logical_port_init(hal_brx_backend *backend, uint32_t hal_port, uint32_t lag_id);
// The LAG's RED/ECN bindings and profiles removed before the LAG goes; 0.
uint32_t hal_brx_datapath_logical_port_deinit(hal_brx_backend *backend, uint32_t lag_id);

} // extern "C"
