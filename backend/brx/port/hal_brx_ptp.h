// Precision time protocol (PTP) module (HAL_BRX_MODULE_PTP): hands the PTP
// packet traps to the SDK and switches the SDK's PTP support on when the
// daemon has PTP enabled, and lets the daemon do both at run time (slot
// 215).  corvane and corvane_a1 use it as it is; the later chips' PTP rows
// run on the same record and functions and bring their own initialisation
// (two traps instead of four), built once below over per-chip data.
#pragma once

#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

extern "C" {

// The data area of the record: nothing reads or writes it.
struct hal_brx_ptp_module_data {
    uint8_t reserved;
};

HAL_BRX_MODULE_DECLARE(ptp, ptp, hal_brx_module_chip_ops, hal_brx_ptp_module_data);

// Slot 215: registers (enable 1) or unregisters (0) the four PTP traps, then
// sets the SDK's PTP mode (always mode 1).  1 when both succeeded; a failed
// trap step skips the mode.
HAL_BRX_NODISCARD uint8_t hal_brx_ptp_init(hal_brx_backend *backend, uint8_t enable);
// Registers (reg 1) or unregisters (0) the PTP traps 40, 41, 46 and 45
// (without 45 when all_traps is 0), stopping at the first failure.  1 when
// the last SDK call made succeeded.
HAL_BRX_NODISCARD uint8_t hal_brx_register_ptp_traps(uint32_t all_traps, uint8_t reg);

} // extern "C"

namespace hal_brx {

// What a later chip's PTP copy differs in.
struct chip_ptp {
    const char *init_name;          // "hal_brx_tq3_ptp_init", for the two failure texts
    bool selector_limits_traps;     // selector 0 leaves trap 41 out
    bool spaced_texts;              // the corvane2 wording of the two failure texts
};

HAL_BRX_NODISCARD uint8_t chip_ptp_register_traps(const chip_ptp &chip, uint32_t selector, uint8_t reg);
HAL_BRX_NODISCARD uint8_t chip_ptp_init(const chip_ptp &chip, hal_brx_backend *backend, uint8_t enable);
HAL_BRX_NODISCARD uint8_t chip_ptp_module_init(const chip_ptp &chip, hal_brx_module_init_ctx *ctx);

// The generic operations of a chip PTP row: the common module's, with the
// chip's init.
template <uint8_t (*Init)(hal_brx_module_init_ctx *)>
void chip_ptp_platform_module_ops_set(hal_brx_platform_module_ops *ops)
{
    hal_brx_ptp_platform_module_ops_set(ops);
    ops->init_cb = Init;
}

} // namespace hal_brx

// A later chip's PTP row, declared (use inside extern "C").
#define HAL_BRX_CHIP_PTP_DECLARE(tq)                                                   \
    uint8_t hal_brx_##tq##_ptp_module_init(hal_brx_module_init_ctx *ctx);              \
    uint8_t hal_brx_##tq##_ptp_init(hal_brx_backend *backend, uint8_t enable);         \
    uint8_t hal_brx_##tq##_register_ptp_traps(uint32_t selector, uint8_t reg);         \
    void hal_brx_##tq##_ptp_platform_module_ops_set(hal_brx_platform_module_ops *ops)

// Its definitions over the chip's descriptor (namespace scope).
#define HAL_BRX_CHIP_PTP_DEFINE(tq, desc)                                                          \
    extern "C" {                                                                                   \
    uint8_t hal_brx_##tq##_register_ptp_traps(uint32_t selector, uint8_t reg)                      \
    {                                                                                              \
        return hal_brx::chip_ptp_register_traps(desc, selector, reg);                              \
    }                                                                                              \
    uint8_t hal_brx_##tq##_ptp_init(hal_brx_backend *backend, uint8_t enable)                      \
    {                                                                                              \
        return hal_brx::chip_ptp_init(desc, backend, enable);                                      \
    }                                                                                              \
    uint8_t hal_brx_##tq##_ptp_module_init(hal_brx_module_init_ctx *ctx)                           \
    {                                                                                              \
        return hal_brx::chip_ptp_module_init(desc, ctx);                                           \
    }                                                                                              \
    void hal_brx_##tq##_ptp_platform_module_ops_set(hal_brx_platform_module_ops *ops)              \
    {                                                                                              \
        hal_brx::chip_ptp_platform_module_ops_set<hal_brx_##tq##_ptp_module_init>(ops);             \
    }                                                                                              \
    }                                                                                              \
    static_assert(true, "")
