// Policer rate and burst units: what the SDK's policer attributes hold for a
// rate given in packets per second.
#pragma once

#include <stdint.h>
#include "core/hal_brx_status.h"

#include <kq_api_port_feature.h>

extern "C" {

// Policer categories of the packet meter.
#define HAL_BRX_POLICER_CAT_MAX 2u

// Writes committed rate = cir, excess rate = eir and both bursts as the
// exponents the packet meter takes: the smallest e from 4 up with 2^e at
// least max(burst, cir x 50 / 10^6), at most 24; a burst of 0 stands for
// cir + cir / 2.  The other words of attrs keep what the caller put there.
// A category of HAL_BRX_POLICER_CAT_MAX or more, or a cir of 0, has no
// meaning: it is logged and rates and bursts are written 0.  Always 0.
int hal_brx_policer_cat_units_get(uint32_t category, uint8_t unused, uint64_t eir, uint64_t cir, uint64_t cbs,
                                  uint64_t ebs, kq_policer_attributes_t *attrs);

// Burst exponents: of the packet meter (above), and of the traffic meter:
// floor(log2(max(burst x k, cir x k x 50 / 10^6) / 512)) between 4 and 26,
// with k = 1000 for rate units 1 (10^3) and 10^6 otherwise.
uint32_t hal_brx_policer_pkt_burst_exp_get(uint64_t burst, uint64_t cir);
uint32_t hal_brx_policer_bytes_burst_exp_get(uint64_t burst, uint64_t cir, uint32_t rate_units);

// Rates and bursts of attrs in SDK units (the other words keep what the
// caller put there): meter 0 (packets) as the category-0 packet meter above,
// 0 when that has no meaning (cir 0); meter 1 (traffic) keeps the rates and
// turns the bursts into traffic-meter exponents with attrs' rate units.
// Another meter logs "ERR unknown meter_type %u" and answers 0.
HAL_BRX_NODISCARD uint8_t hal_brx_policer_units_get(uint32_t meter, uint64_t eir, uint64_t cir, uint64_t cbs, uint64_t ebs,
                                  kq_policer_attributes_t *attrs);

// Rates and bursts of the attributes in SDK units for meter 0 (packets) or
// 1 (traffic); false for another meter.
HAL_BRX_NODISCARD uint8_t hal_brx_policer_units_get(uint32_t meter, uint64_t pir, uint64_t cir, uint64_t cbs, uint64_t ebs,
                                  kq_policer_attributes_t *attr);

} // extern "C"
