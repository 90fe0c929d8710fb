// Services of other modules that start mode, warm boot and the chip SDK
// bring-up call before those modules exist.  Each definition in the .cpp
// says what it stands in for; the module that builds the real one removes
// it from there.
#pragma once

#include <cstdint>

extern "C" {

struct hal_brx_backend;
struct hal_brx_platform_sdk_config;

// Bond state kept across a warm restart ("/var/tmp/.issu_lag_state").
uint8_t hal_brx_issu_bond_save_state(void);
uint8_t hal_brx_issu_bond_restore_state(void);
void hal_brx_issu_dump_saved_ports(void);

// The SDK's fatal-failure (health) detection on (1) or off (0).
uint8_t hal_brx_fatal_failure_detection_set(uint8_t enable);

// Sizes the receive queues of the trap groups inside the PCI profile.
void hal_brx_host_ifc_rdq_init(struct hal_brx_backend *backend, struct hal_brx_platform_sdk_config *sdk_config);

// Feature probes of the TCAM set-up.
uint8_t hal_brx_acl_feature_supported(void);
uint8_t hal_brx_l3mc_feature_supported(void);
uint8_t hal_brx_vpn_vxlan_feature_supported(void);

} // extern "C"
