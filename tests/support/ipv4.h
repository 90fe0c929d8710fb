// IPv4 address texts for tests: "10.0.0.1" as the 32-bit word the library's
// records keep (network byte order, as inet_pton writes it).  A text that is
// no address reads as 0.0.0.0.
#pragma once

#include <arpa/inet.h>

#include <cstdint>

namespace testsupport {

inline uint32_t ipv4(const char *text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// The same address in host byte order, as the SDK's address words keep it.
inline uint32_t ipv4_host(const char *text)
{
    return ntohl(ipv4(text));
}

} // namespace testsupport
