// One half of a reflexive flow for tests: an IPv4 TCP match on its source
// and destination addresses and ports.
#pragma once

#include <cstdint>
#include <cstring>

#include <hal_rflx.h>

#include "tests/support/ipv4.h"

namespace testsupport {

inline void rflx_tcp_match(hal_rflx_match &m, const char *src, const char *dst, uint16_t sport, uint16_t dport)
{
    m.flags = HAL_RFLX_MATCH_SIP | HAL_RFLX_MATCH_DIP | HAL_RFLX_MATCH_SPORT | HAL_RFLX_MATCH_DPORT;
    const uint32_t sa = ipv4(src), da = ipv4(dst);
    std::memcpy(m.sip, &sa, 4);
    std::memcpy(m.dip, &da, 4);
    m.family = 2;
    m.proto = 6;
    m.sport = sport;
    m.dport = dport;
}

} // namespace testsupport
