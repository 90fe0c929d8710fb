// The daemon's IPv4 address record for tests: a.b.c.d with its bytes in
// order, as the daemon fills it.
#pragma once

#include <cstdint>

#include <hal_acl.h>

namespace testsupport {

inline hal_ip_addr_t ipv4_addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    hal_ip_addr_t out{};
    out.addr[0] = a;
    out.addr[1] = b;
    out.addr[2] = c;
    out.addr[3] = d;
    return out;
}

} // namespace testsupport
