// Configuration the chip bring-up needs before the SDK starts: the TCAM
// resource profile, the flexible forwarding-table shares and the SDK
// initialisation limits for broadcast domains (per chip generation).
#pragma once

#include <cstdint>

#include "core/hal_brx_kvd.h"
#include "core/hal_brx_status.h"

#define HAL_BRX_TCAM_PROFILE_CONF "/etc/brx/datapath/tcam_profile.conf"
#define HAL_BRX_TRAFFIC_CONF "/etc/velorin/datapath/traffic.conf"
#define HAL_BRX_BROADCAST_DOMAINS_CONF "/etc/brx/datapath/broadcast_domains.conf"

extern "C" {

struct hal_brx_backend;

// {minimum, maximum, default}, inclusive.
struct hal_brx_sdk_param_range {
    uint32_t min;
    uint32_t max;
    uint32_t dflt;
};

// The limits of one start kind: bridges, sub-interfaces, and the hardware
// forwarding-domain budget (only its maximum counts).
struct hal_brx_sdk_init_param_entries {
    hal_brx_sdk_param_range max_vlans;
    hal_brx_sdk_param_range max_subinterfaces;
    hal_brx_sdk_param_range hw_fid;
};
static_assert(sizeof(hal_brx_sdk_init_param_entries) == 36);

// One chip generation: [0] cold-start limits, [1] warm-start limits, and the
// ports reserved out of the forwarding-domain budget.
struct hal_brx_sdk_init_param_info {
    const hal_brx_sdk_init_param_entries *entries[2];
    uint32_t port_count;
};

// The values accepted for this process (read once).
struct hal_brx_sdk_init_params {
    uint32_t max_vlans;
    uint32_t max_subinterfaces;
    uint32_t port_count;
    uint8_t read;
};
static_assert(sizeof(hal_brx_sdk_init_params) == 16);
typedef struct hal_brx_sdk_init_params hal_brx_sdk_init_params_t;

extern struct hal_brx_sdk_init_params hal_brx_sdk_init_params;

extern const hal_brx_sdk_init_param_entries coldboot_corvane1_init_param_info_entries;
extern const hal_brx_sdk_init_param_entries warmboot_corvane1_init_param_info_entries;
extern const hal_brx_sdk_init_param_entries coldboot_corvane2_init_param_info_entries;
extern const hal_brx_sdk_init_param_entries warmboot_corvane2_init_param_info_entries;
extern const hal_brx_sdk_init_param_entries coldboot_corvane3_init_param_info_entries;
extern const hal_brx_sdk_init_param_entries warmboot_corvane3_init_param_info_entries;
extern const hal_brx_sdk_init_param_entries coldboot_corvane4_init_param_info_entries;
extern const hal_brx_sdk_init_param_entries warmboot_corvane4_init_param_info_entries;
extern const hal_brx_sdk_init_param_entries coldboot_corvane5_init_param_info_entries;
extern const hal_brx_sdk_init_param_entries warmboot_corvane5_init_param_info_entries;
extern const hal_brx_sdk_init_param_info corvane1_init_param_info;
extern const hal_brx_sdk_init_param_info corvane2_init_param_info;
extern const hal_brx_sdk_init_param_info corvane3_init_param_info;
extern const hal_brx_sdk_init_param_info corvane4_init_param_info;
extern const hal_brx_sdk_init_param_info corvane5_init_param_info;

// ---- TCAM resource profile ----

// The value of key in tcam_profile.conf (malloc'd, the caller frees it), or NULL.
char *hal_brx_datapath_tcam_profile_info_get(const char *key);

enum hal_brx_tcam_profile {
    HAL_BRX_TCAM_PROFILE_NONE = 0,
    HAL_BRX_TCAM_PROFILE_DISABLED = 1,
    HAL_BRX_TCAM_PROFILE_IPMC_HEAVY = 2,
    HAL_BRX_TCAM_PROFILE_ACL_HEAVY = 3,
    HAL_BRX_TCAM_PROFILE_PERFORMANT = 4,
    HAL_BRX_TCAM_PROFILE_IPMC_MAX = 5,
    HAL_BRX_TCAM_PROFILE_IP_ACL_HEAVY = 6,
};
enum hal_brx_tcam_mode {
    HAL_BRX_TCAM_MODE_DYNAMIC = 0,
    HAL_BRX_TCAM_MODE_STATIC = 1,
    HAL_BRX_TCAM_MODE_DISABLED = 2,
    HAL_BRX_TCAM_MODE_ABSENT = 3,
};

int hal_brx_datapath_tcam_resource_attribute_profile_get(void);
int hal_brx_datapath_tcam_resource_attribute_mode_get(void);
int hal_brx_datapath_tcam_resource_attribute_opt_mode_param_get(void);
int hal_brx_datapath_tcam_resource_attribute_max_acl_get(void);
int hal_brx_datapath_tcam_resource_attribute_max_ipmc_get(void);

// ---- flexible forwarding-table profile ----

// Reads one share (percent) of the traffic file into *out; *out is -1 when
// the key is missing.
HAL_BRX_NODISCARD uint8_t hal_brx_flex_profile_config_read(const char *key, float *out);
// 1 when all seven shares were read into profile.
HAL_BRX_NODISCARD uint8_t hal_brx_flex_profile_config_set(struct hal_brx_backend *backend, hal_brx_flex_profile_config *profile);

// ---- SDK initialisation limits ----

// The accepted limits of this process; a value out of its range or a total
// over the forwarding-domain budget ends the process (exit status 1).
struct hal_brx_sdk_init_params *hal_brx_read_sdk_init_params(const hal_brx_sdk_init_param_info *info);
HAL_BRX_NODISCARD uint8_t hal_brx_read_sdk_bridge_init_params(uint32_t *out, uint8_t warm, const hal_brx_sdk_param_range *range);
HAL_BRX_NODISCARD uint8_t hal_brx_read_sdk_router_init_params(uint32_t *out, uint8_t warm, const hal_brx_sdk_param_range *range);
HAL_BRX_NODISCARD uint8_t hal_brx_sdk_param_check_range(const char *name, uint32_t value, uint8_t warm,
                                      const hal_brx_sdk_param_range *range);
uint8_t hal_brx_sdk_param_hwfid_check_range(struct hal_brx_sdk_init_params *params,
                                            const hal_brx_sdk_init_param_info *info, uint32_t warm);

// Reads the flexible profile's shares from the traffic file (datapath module).
HAL_BRX_NODISCARD uint8_t hal_brx_flex_profile_config_set(struct hal_brx_backend *backend,
                                        hal_brx_flex_profile_config *config);

} // extern "C"
