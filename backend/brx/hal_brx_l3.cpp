// L3 module: the standard module record and functions, and the chip's
// adaptive-routing capability kept in its data.  Its own initialisation is
// not built yet.
#include "hal_brx_l3.h"

#include <algorithm>
#include <cstring>

namespace {
// Registers the L3 module record, answers queries about the chip's adaptive routing from that
// module's data, and turns SDK addresses, prefixes and neighbours into text. The three getters
// read through l3_data and treat absent data as no capability or no name. On the text side, the
// neighbour print uses the address formatter, which shares addr_text with the prefix formatter, so
// the byte-order change is made in one place.
struct l3_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_L3;
    static constexpr const char *word = "l3";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_l3_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);
};

const hal_brx_l3_module_data *l3_data()
{
    return hal_brx::data_of<HAL_BRX_MODULE_L3>();
}
} // namespace

HAL_BRX_MODULE_DEFINE(l3, l3, l3_module);

extern "C" {

uint8_t hal_brx_is_chip_ar_capable(void)
{
    const hal_brx_l3_module_data *data = l3_data();
    return data && data->ar_capable;
}

uint8_t hal_brx_is_chip_ar_cvnx(void)
{
    const hal_brx_l3_module_data *data = l3_data();
    return data && data->ar_cvnx;
}

void hal_brx_l3_ar_profile_name_get(hal_brx_backend *, char *name)
{
    const hal_brx_l3_module_data *data = l3_data();
    // strncpy fills all 32 bytes, padding a shorter name with zeros, so the caller's buffer needs
    // room for 32 even when the name is short.
    if (name && data && data->ar_profile_name)
        std::strncpy(name, data->ar_profile_name, HAL_BRX_AR_PROFILE_NAME_LEN);
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_ar_profile_name_get);

// Texts of the SDK's addresses and the neighbour print line.
#include <arpa/inet.h>

#include <bit>
#include <cstdio>

#include <kq_api.h>

#include "hal_brx_log.h"

namespace {

// The SDK's address words are in host byte order.
void addr_text(uint32_t version, const void *addr, char *out, size_t len)
{
    if (version == KQ_IP_VERSION_IPV4) {
        in_addr net{};
        std::memcpy(&net.s_addr, addr, 4);
        // inet_ntop reads network order: the host word 0x0a000001 has to be swapped to print as
        // 10.0.0.1.
        net.s_addr = htonl(net.s_addr);
        inet_ntop(AF_INET, &net, out, static_cast<socklen_t>(len));
    } else if (version == KQ_IP_VERSION_IPV6) {
        in6_addr net{};
        std::memcpy(&net, addr, 16);
        // Only the bytes inside each 32-bit word are swapped; the words keep their order. Host
        // words 0x20010db8, 0, 0, 1 print as 2001:db8::1.
        for (uint32_t &w : net.s6_addr32)
            w = htonl(w);
        inet_ntop(AF_INET6, &net, out, static_cast<socklen_t>(len));
    } else {
        std::snprintf(out, len, "null");
    }
}

uint32_t mask_len(uint32_t version, const void *mask)
{
    // Zeroed first, so that the three words an IPv4 mask leaves unfilled add nothing. The length
    // is the number of set bits, which byte order does not affect: 0xffffff00 gives 24.
    uint32_t words[4] = {};
    std::memcpy(words, mask, version == KQ_IP_VERSION_IPV4 ? 4 : 16);
    uint32_t n = 0;
    for (uint32_t w : words)
        n += static_cast<uint32_t>(std::popcount(w));
    return n;
}

} // namespace

extern "C" {

void hw_ip_addr_to_str(const kq_ip_addr_t *addr, char *out)
{
    if (!addr) {
        std::snprintf(out, 48, "null");
        return;
    }
    addr_text(addr->version, &addr->addr, out, 48);
}

void hw_ip_prefix_to_str(const kq_ip_prefix_t *prefix, char *out)
{
    // Unknown versions stop here because the code below takes whatever is not IPv4 as IPv6.
    if (!prefix || (prefix->version != KQ_IP_VERSION_IPV4 && prefix->version != KQ_IP_VERSION_IPV6)) {
        std::snprintf(out, 48, "null");
        return;
    }
    const bool v4 = prefix->version == KQ_IP_VERSION_IPV4;
    char addr[INET6_ADDRSTRLEN];
    addr_text(prefix->version, v4 ? static_cast<const void *>(&prefix->prefix.ipv4.addr) : &prefix->prefix.ipv6.addr,
              addr, sizeof addr);
    // The longest IPv6 text with its length does not fit the caller's 48
    // bytes: it is cut there, as the SDK's own text is.
    char text[64];
    std::snprintf(text, sizeof text, "%s/%u", addr,
                  mask_len(prefix->version,
                           v4 ? static_cast<const void *>(&prefix->prefix.ipv4.mask) : &prefix->prefix.ipv6.mask));
    // At most 47 characters are copied, which keeps the 48th byte for the terminator.
    const size_t n = std::min<size_t>(std::strlen(text), 47);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void hal_brx_l3_neigh_t_print(const hal_brx_l3_neigh_t *neigh, uint32_t vrid, uint64_t mask)
{
    // Tested before any formatting, so a debug line that is switched off costs only this check.
    if (mask && !(hal_brx_logging & mask))
        return;
    char ip[48];
    hw_ip_addr_to_str(&neigh->ip_addr, ip);
    const uint8_t *m = neigh->neigh_data.mac_addr;
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    const char *action = kq_router_action_str(static_cast<int>(neigh->neigh_data.action));
    if (mask)
        HAL_BRX_DBG("host %s vrid %u action %s rif %u trap_prio %u mac %s\n", ip, vrid, action, neigh->rif,
                    neigh->neigh_data.trap_prio, mac);
    else
        HAL_BRX_ERR("ERR host %s vrid %u action %s rif %u trap_prio %u mac %s\n", ip, vrid, action, neigh->rif,
                    neigh->neigh_data.trap_prio, mac);
}

} // extern "C"
