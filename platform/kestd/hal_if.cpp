// Interface key texts of the daemon.
#include "hal_if.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "hal_route.h"

// Formats interface keys, IP addresses, prefixes and protocol numbers as text, and tests or strips
// the VLAN part of port and bond keys. The formatters that take a buffer write into the caller's
// storage and return that same pointer, so a call can sit directly in a print argument; a null
// buffer comes straight back. They are not told the buffer's size: the caller must provide 256
// bytes for a key, 16 for IPv4, 48 for either family and 64 for a prefix.
extern "C" char *hal_if_key_to_str(const struct hal_if_key *key, char *buf)
{
    if (!buf)
        return buf;
    constexpr size_t kLen = 256;
    if (!key) {
        snprintf(buf, kLen, "(null key)");
        return buf;
    }
    switch (key->type) {
    case HAL_IF_TYPE_PORT:
        snprintf(buf, kLen, "port %u vlan %u.%u", key->id, key->ext_vlan, key->inner_vlan);
        break;
    case HAL_IF_TYPE_BOND:
        snprintf(buf, kLen, "bond %u vlan %u.%u", key->id, key->ext_vlan, key->inner_vlan);
        break;
    case HAL_IF_TYPE_SVI:
    case HAL_IF_TYPE_SVI_BR:
        // Both SVI types carry the VLAN in id and the bridge in ext_vlan; the printed type tells
        // them apart.
        snprintf(buf, kLen, "svi %u vlan %u bridge %u", key->type, key->id, key->ext_vlan);
        break;
    case HAL_IF_TYPE_L3_ONLY:
        snprintf(buf, kLen, "l3 %u", key->id);
        break;
    default:
        snprintf(buf, kLen, "type %u id %u vlan %u.%u", key->type, key->id, key->ext_vlan, key->inner_vlan);
        break;
    }
    return buf;
}

extern "C" const struct hal_if_key HAL_CPU_IF_KEY = {HAL_IF_TYPE_CPU, 0, 0, 0, {0}};

extern "C" uint8_t hal_if_key_to_base_if_key(const struct hal_if_key *key, struct hal_if_key *base)
{
    // On a 0 return, base is left unwritten.
    if (!key || !base || (key->type != HAL_IF_TYPE_PORT && key->type != HAL_IF_TYPE_BOND))
        return 0;
    *base = *key;
    base->ext_vlan = 0;
    base->inner_vlan = 0;
    return 1;
}

extern "C" uint8_t hal_is_l3if_untagged(const struct hal_if *hal_if)
{
    if (!hal_if)
        return 0;
    const struct hal_if_key &k = hal_if->key;
    return (k.type == HAL_IF_TYPE_PORT || k.type == HAL_IF_TYPE_BOND) && k.ext_vlan == 0 && hal_if->bridge_id == 0;
}

extern "C" char *hal_ipv4_to_string(uint32_t addr, char *buf)
{
    if (!buf)
        return buf;
    uint8_t b[4];
    std::memcpy(b, &addr, sizeof b);
    snprintf(buf, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buf;
}

extern "C" char *hal_ip_to_string(int is_ipv6, const uint8_t *addr, char *buf)
{
    if (!buf)
        return buf;
    if (!addr) {
        snprintf(buf, 48, "(null)");
        return buf;
    }
    if (!inet_ntop(is_ipv6 ? AF_INET6 : AF_INET, addr, buf, 48))
        snprintf(buf, 48, "invalid");
    return buf;
}

extern "C" char *hal_ip_prefix_to_string(int is_ipv6, char *buf, const struct hal_ipprefix *prefix)
{
    if (!buf)
        return buf;
    if (!prefix) {
        snprintf(buf, 64, "(null)");
        return buf;
    }
    char addr[48];
    hal_ip_to_string(is_ipv6, prefix->addr, addr);
    const int bytes = is_ipv6 ? 16 : 4;
    int len = 0;
    for (int i = 0; i < bytes; ++i)
        len += __builtin_popcount(prefix->mask[i]);
    snprintf(buf, 64, "%s/%d", addr, len);
    return buf;
}

extern "C" const char *nfct_l4protocol_to_string(uint8_t protocol)
{
    // Results are string literals, so callers must not free or modify them.
    switch (protocol) {
    case 1:
        return "icmp";
    case 2:
        return "igmp";
    case 6:
        return "tcp";
    case 17:
        return "udp";
    case 47:
        return "gre";
    case 58:
        return "icmpv6";
    case 132:
        return "sctp";
    case 136:
        return "udplite";
    default:
        return "unknown";
    }
}
