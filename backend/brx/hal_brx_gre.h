// GRE tunnels (GRE) module (HAL_BRX_MODULE_GRE).
#pragma once

#include <hash_table.h>

#include "hal_brx_module.h"

// Bit of the GRE flags word: the SDK tunnel parameters are initialised.
#define HAL_BRX_GRE_FLAG_TUNNEL_PARAMS_INIT 0x1u

// The five GRE tables in their order; NULL until the GRE tunnels make them.
enum hal_brx_gre_table : uint32_t {
    HAL_BRX_GRE_TUNNEL_KEY_HT = 0,
    HAL_BRX_GRE_TUNNEL_ID_HT = 1,
    HAL_BRX_GRE_DECAP_HT = 2,
    HAL_BRX_GRE_OLAY_ULAY_HT = 3,
    HAL_BRX_GRE_OVERLAY_HT = 4,
    HAL_BRX_GRE_TABLE_COUNT = 5,
};

extern "C" {

struct hal_brx_gre_module_data {
    uint32_t flags;
    // The IP-in-IP part of the SDK tunnel parameters as last given.
    uint32_t ipinip[2];
    hash_table_t *tables[HAL_BRX_GRE_TABLE_COUNT];
};

HAL_BRX_MODULE_DECLARE(gre, gre, hal_brx_module_chip_ops, hal_brx_gre_module_data);

// Number of GRE tunnels in the GRE Tunnel ID Table (0 while it is not made).
uint32_t hal_brx_gre_tunnel_count(hal_brx_backend *backend);

} // extern "C"
