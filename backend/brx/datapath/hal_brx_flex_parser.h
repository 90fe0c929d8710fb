// Flex parser for GTP-U TEID hashing: teaches the packet parser the GTP-U
// header (UDP port 2152) and loads its TEID into two general-purpose
// registers, which the LAG and ECMP hashes then use.  Configured by the
// first hash feature that enables it, torn down when the last one lets go.
#pragma once

#include <stdint.h>

#include <kq_api.h>
#include <kq_api_flex_parser.h>
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// Flex parser types: 1 is GTP-U TEID (the only one configured).
#define HAL_BRX_FLEX_PARSER_TYPES 2
#define HAL_BRX_FLEX_PARSER_GTP 1
// Features that use a type.
#define HAL_BRX_FLEX_PARSER_FEATURE_ECMP_HASH 1
#define HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH 2

// The general-purpose registers: their ids, and per register the flex
// parser type that holds it (0 free).  Other users of the registers mark
// theirs here.
typedef struct hal_brx_gp_reg_reservation {
    uint8_t ids[KQ_FLEX_PARSER_GP_REGS];
    uint32_t owners[KQ_FLEX_PARSER_GP_REGS];
} hal_brx_gp_reg_reservation;
extern hal_brx_gp_reg_reservation gp_reg_reservation;

// 0 for good once the SDK refused the flex parser (no GTP TEID hashing).
uint8_t hal_brx_is_flex_parser_supported(void);
// Copies up to count register indices of the type into out: only after a
// configuration whose steps all succeeded.  Answers how many were copied (0
// before, never more than the type's register count).
HAL_BRX_NODISCARD uint8_t hal_brx_flex_parser_get_gp_regs(uint32_t type, uint8_t count, uint8_t *out);
// The GTP toggle of a hash feature: enable answers what the configuration
// answers (1 configured now or already on for the feature, 0 refused or
// already configured for another feature: get_gp_regs tells the two
// apart); a step the chip refused is taken again by the next enable.
// Disable acts for a feature that is on, or for a release the chip stopped
// part of the way, and answers 0 while the chip keeps any of it.
HAL_BRX_NODISCARD uint8_t hal_brx_flex_parser_gtp_enable_disable(struct hal_brx_backend *backend, uint32_t feature, uint8_t enable);
// Enable or release for one feature of a type.
HAL_BRX_NODISCARD uint8_t hal_brx_flex_parser_config(kq_api_handle_t handle, uint8_t enable, uint32_t type, uint32_t feature);
HAL_BRX_NODISCARD uint8_t hal_brx_flex_parser_unconfig(kq_api_handle_t handle, uint8_t enable, uint32_t type);
HAL_BRX_NODISCARD kq_status_t hal_brx_flex_parser_config_deinit_by_type(kq_api_handle_t handle, uint8_t enable, uint32_t type);
HAL_BRX_NODISCARD kq_status_t hal_brx_flex_parser_init_extraction_registers(kq_api_handle_t handle, uint8_t enable, uint32_t type);
HAL_BRX_NODISCARD kq_status_t hal_brx_flex_parser_transition(kq_api_handle_t handle, uint8_t enable, uint32_t type);
// Destroys the listed registers the type holds; the first status refused
// (that register stays the type's), 0 when all went.
HAL_BRX_NODISCARD kq_status_t hal_brx_flex_parser_release_gp_reg(kq_api_handle_t handle, uint32_t type, uint8_t count,
                                               const uint8_t *indices, const kq_register_key_t *keys);
// The feature bitmap of a type.
void hal_brx_flex_parser_set_feature_bmp(uint32_t type, uint32_t feature);
void hal_brx_flex_parser_reset_feature_bmp(uint32_t type, uint32_t feature);
HAL_BRX_NODISCARD uint8_t hal_brx_flex_parser_config_done(uint32_t type, uint32_t feature);
uint8_t hal_brx_flex_parser_is_used(uint32_t type);

} // extern "C"
