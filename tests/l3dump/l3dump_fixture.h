// The routes fixture with what the layer-3 dump tests add: a stdio stream a
// printer writes into, the hardware dump nodes read as an operator would,
// and builders of the chip's own router objects.
#pragma once

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <kq_api_mc.h>
#include <kq_api_port_vport.h>
#include <zof.h>

#include "backend/brx/show/hal_brx_object_print.h"
#include "tests/routes/routes_fixture.h"
#include "tests/support/captured.h"
#include "tests/support/ipv4.h"

namespace l3dump {

using namespace testsupport;

// What a printer writes into a fresh stream.
template <class Print>
std::string print_of(Print &&print)
{
    captured c;
    print(c.out());
    return c.text();
}

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    return out;
}

// Lines in this order (others may stand between them).
inline ::testing::AssertionResult in_order(const std::string &text, const std::vector<std::string> &want)
{
    const std::vector<std::string> have = lines_of(text);
    size_t at = 0;
    for (const std::string &w : want) {
        while (at < have.size() && have[at] != w)
            ++at;
        if (at == have.size())
            return ::testing::AssertionFailure() << "missing or out of order: \"" << w << "\" in\n" << text;
        ++at;
    }
    return ::testing::AssertionSuccess();
}

inline size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

inline kq_ip_addr_t v4(const char *text)
{
    kq_ip_addr_t a{};
    a.version = KQ_IP_VERSION_IPV4;
    a.addr.ipv4.s_addr = testsupport::ipv4_host(text);
    return a;
}

inline kq_ip_addr_t v6(const char *text)
{
    kq_ip_addr_t a{};
    a.version = KQ_IP_VERSION_IPV6;
    in6_addr net{};
    inet_pton(AF_INET6, text, &net);
    for (int i = 0; i < 4; ++i)
        a.addr.ipv6.s6_addr32[i] = ntohl(net.s6_addr32[i]);
    return a;
}

inline kq_ip_prefix_t v4_prefix(const char *text, unsigned len)
{
    kq_ip_prefix_t p{};
    p.version = KQ_IP_VERSION_IPV4;
    p.prefix.ipv4.addr = v4(text).addr.ipv4;
    p.prefix.ipv4.mask.s_addr = len ? ~0u << (32 - len) : 0;
    return p;
}

class l3dump_switch : public routes::routes_switch {
protected:
    // A show node's text with the global and the object's switch on.
    std::string show(const char *object)
    {
        EXPECT_EQ(kestd::zof_write("/ctrl/hw/enable", "1"), 0);
        EXPECT_EQ(kestd::zof_write((std::string("/ctrl/hw/") + object).c_str(), "1"), 0);
        return kestd::zof_read((std::string("/run/hw/") + object + "/all").c_str());
    }

    // A virtual router of the chip's own, outside the backend's.
    kq_router_id_t chip_vr()
    {
        kq_router_attributes_t a{};
        a.ipv4_enable = 1;
        a.ipv6_enable = 1;
        a.uc_default_action = KQ_ROUTER_ACTION_DROP;
        a.mc_default_action = 3;
        kq_router_id_t vrid = 0;
        EXPECT_EQ(kq_api_router_set(brx_handle, KQ_ACCESS_CMD_ADD, &a, &vrid), KQ_STATUS_SUCCESS);
        return vrid;
    }
    kq_router_interface_t chip_rif(kq_router_id_t vrid, const kq_router_interface_param_t &p, uint16_t mtu = 1500)
    {
        kq_interface_attributes_t a{};
        a.mtu = mtu;
        a.qos_mode = 1;
        kq_router_interface_t rif = 0;
        EXPECT_EQ(kq_api_router_interface_set(brx_handle, KQ_ACCESS_CMD_ADD, vrid, &p, &a, &rif), KQ_STATUS_SUCCESS);
        return rif;
    }
    void neigh(kq_router_interface_t rif, const kq_ip_addr_t &ip, uint8_t last_mac_byte)
    {
        kq_neigh_data_t d{};
        d.action = KQ_ROUTER_ACTION_FORWARD;
        d.rif = rif;
        d.mac_addr[5] = last_mac_byte;
        ASSERT_EQ(kq_api_router_neigh_set(brx_handle, KQ_ACCESS_CMD_ADD, rif, &ip, &d), KQ_STATUS_SUCCESS);
    }
};

} // namespace l3dump
