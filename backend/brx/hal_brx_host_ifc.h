// Host interface and traps (HOST IFC) module (HAL_BRX_MODULE_HOST_IFC).
#pragma once

#include "hal_brx_module.h"

extern "C" {

typedef uint8_t (*hal_brx_host_ifc_query_fn)(void);

// Chip capability queries installed by the chip hook in pass 0; an absent
// query counts as supported for the first three and as not supported for
// the invalid-SMAC trap.
struct hal_brx_host_ifc_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_host_ifc_query_fn mirror_agent_supported_cb;        // slot 5
    hal_brx_host_ifc_query_fn cpu_port_analyzer_supported_cb;   // slot 6
    hal_brx_host_ifc_query_fn timestamp_attr_supported_cb;      // slot 7
    hal_brx_host_ifc_query_fn invalid_smac_trap_supported_cb;   // slot 8
};

HAL_BRX_MODULE_DECLARE(host_ifc, host_ifc, hal_brx_host_ifc_module_ops, void);

} // extern "C"
