// Policer rate and burst units of the packet meter.
#include "hal_brx_policer_units.h"
#include "core/hal_brx_status.h"

#include "core/hal_brx_log.h"

extern "C" {

// The 50 / 10^6 term keeps the burst from falling below 50 microseconds of traffic at the
// committed rate. A burst of 1500 at cir 1000 has floor 0, so the loop stops at e = 11 (2048); at
// cir 100000000 the floor is 5000 and e becomes 13.
uint32_t hal_brx_policer_pkt_burst_exp_get(uint64_t burst, uint64_t cir)
{
    const uint64_t floor = cir * 50 / 1000000;
    const uint64_t need = burst > floor ? burst : floor;
    uint32_t e = 4;
    while (e < 24 && (uint64_t{1} << e) < need)
        ++e;
    return e;
}

uint32_t hal_brx_policer_bytes_burst_exp_get(uint64_t burst, uint64_t cir, uint32_t rate_units)
{
    const uint64_t k = rate_units == 1 ? 1000 : 1000000;
    const uint64_t by_rate = cir * k * 50 / 1000000;
    // The shift divides by 512. A burst of 100 in units of 1000 with a low rate gives 100000 >> 9
    // = 195, and the loop below then counts 7 because 128 <= 195 < 256. Unlike the packet
    // exponent, this one rounds down.
    const uint64_t m = (burst * k > by_rate ? burst * k : by_rate) >> 9;
    uint32_t n = 0;
    for (uint64_t v = 2; n < 26 && v <= m; v <<= 1)
        ++n;
    // m of 0 or 1 leaves n at 0, so small and zero bursts come out as 4.
    return n < 4 ? 4 : n;
}

int hal_brx_policer_cat_units_get(uint32_t category, uint8_t, uint64_t eir, uint64_t cir, uint64_t cbs, uint64_t ebs,
                                  kq_policer_attributes_t *attrs)
{
    if (category >= HAL_BRX_POLICER_CAT_MAX || cir == 0) {
        HAL_BRX_ERR("ERR policer category %u rate %lu refused", category, (unsigned long)cir);
        attrs->eir = 0;
        attrs->cir = 0;
        attrs->cbs = 0;
        attrs->ebs = 0;
        return 0;
    }
    // The default must be filled in before the conversion: cir 1000 gives 1500 and so exponent 11,
    // while a raw 0 would end at the minimum of 4.
    if (cbs == 0)
        cbs = cir + cir / 2;
    if (ebs == 0)
        ebs = cir + cir / 2;
    const uint32_t cbs_exp = hal_brx_policer_pkt_burst_exp_get(cbs, cir);
    const uint32_t ebs_exp = hal_brx_policer_pkt_burst_exp_get(ebs, cir);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_HOST_IFC_VERBOSE, "fast policer pir %lucir %lucbs %luebs %lu", (unsigned long)eir,
                   (unsigned long)cir, (unsigned long)cbs_exp, (unsigned long)ebs_exp);
    attrs->eir = static_cast<uint32_t>(eir);
    attrs->cir = static_cast<uint32_t>(cir);
    attrs->cbs = cbs_exp;
    attrs->ebs = ebs_exp;
    return 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_policer_units_get(uint32_t meter, uint64_t eir, uint64_t cir, uint64_t cbs, uint64_t ebs,
                                  kq_policer_attributes_t *attrs)
{
    switch (meter) {
    case 0:
        hal_brx_policer_cat_units_get(0, 0, eir, cir, cbs, ebs, attrs);
        // The call above returns 0 in both cases, so success is read from cir, the only thing that
        // can make category 0 refused.
        return cir != 0;
    case 1:
        attrs->eir = static_cast<uint32_t>(eir);
        attrs->cir = static_cast<uint32_t>(cir);
        // ir_units is an input here: the caller must set it in attrs before the call.
        attrs->cbs = hal_brx_policer_bytes_burst_exp_get(cbs, cir, attrs->ir_units);
        attrs->ebs = hal_brx_policer_bytes_burst_exp_get(ebs, cir, attrs->ir_units);
        return 1;
    default:
        attrs->eir = attrs->cir = attrs->cbs = attrs->ebs = 0;
        HAL_BRX_ERR("ERR unknown meter_type %u", meter);
        return 0;
    }
}

} // extern "C"
