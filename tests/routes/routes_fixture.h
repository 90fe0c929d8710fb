// A simulated switch with an SVI to route through and builders of the
// daemon's routes; the route slots at hand.
#pragma once

#include <arpa/inet.h>

#include <deque>
#include <vector>

#include <hal_route_table.h>
#include <kestd_test.h>
#include <kq_api_uc_route.h>

#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/l3/hal_brx_l3_route.h"
#include "tests/l3/l3_fixture.h"

namespace slot = hal_brx::slot;

namespace routes {

using namespace testsupport;

class routes_switch : public l3::l3_switch {
protected:
    static constexpr uint32_t kBridge = 5;
    static constexpr uint32_t kVlan = 10;

    // The switch with br 5 and its SVI on VLAN 10 (table 0).
    void up_with_svi()
    {
        ASSERT_TRUE(up());
        ASSERT_EQ(1, bridge_set(kBridge, 3000));
        ASSERT_EQ(1, svi_add(kBridge, kVlan));
        ASSERT_NE(nullptr, svi(kBridge, kVlan));
    }
    kq_router_interface_t svi_rif() { return svi(kBridge, kVlan)->l3_intf_id; }

    // A route the test owns; its paths live as long as the fixture.
    hal_route &route(const char *prefix, uint8_t len, uint32_t table = 0, uint32_t flags = 0)
    {
        hal_route &r = routes_.emplace_back();
        r = hal_route{};
        r.dst.family = std::strchr(prefix, ':') ? HAL_AF_INET6 : HAL_AF_INET;
        inet_pton(r.dst.family == HAL_AF_INET6 ? AF_INET6 : AF_INET, prefix, r.dst.addr);
        r.dst.prefixlen = len;
        r.tableid = table;
        r.flags = flags;
        return r;
    }
    // A path through the SVI of vlan to gateway gw (IPv4 text; nullptr: none).
    void via_svi(hal_route &r, const char *gw = nullptr, uint32_t nh_flags = 0, uint32_t vlan = kVlan)
    {
        via_key(r, svi_key(kBridge, vlan), gw, nh_flags);
    }
    void via_key(hal_route &r, const hal_if_key &key, const char *gw, uint32_t nh_flags = 0)
    {
        auto &paths = paths_.emplace_back(r.next_hops, r.next_hops + r.num_next_hops);
        hal_next_hop nh{};
        nh.ifkey = key;
        nh.family = r.dst.family;
        if (gw)
            inet_pton(AF_INET, gw, nh.gw);
        nh.flags = nh_flags;
        paths.push_back(nh);
        r.next_hops = paths.data();
        r.num_next_hops = static_cast<uint32_t>(paths.size());
    }
    // A connected route of the SVI's subnet.
    hal_route &connected(const char *prefix, uint8_t len)
    {
        hal_route &r = route(prefix, len, 0, HAL_ROUTE_FLAG_CONNECTED);
        via_svi(r);
        return r;
    }

    uint8_t add(hal_route &r) { return hal_brx::backend_slot<slot::route_add>(handle_)(handle_, &r); }
    uint8_t remove(hal_route &r) { return hal_brx::backend_slot<slot::route_remove>(handle_)(handle_, &r); }
    uint8_t update(hal_route &n, hal_route &o)
    {
        return hal_brx::backend_slot<slot::route_update>(handle_)(handle_, &n, &o);
    }

    hal_brx_route_cache_entry *entry(const hal_route &r)
    {
        uint32_t vrid = 0;
        if (!hal_brx_get_vrid(handle_, r.tableid, &vrid))
            return nullptr;
        hal_brx_route_cache_key k;
        std::memset(&k, 0, sizeof k);
        k.vrid = vrid;
        hal_ip_prefix_to_hw(r.dst.family, r.dst.addr, r.dst.prefixlen, &k.prefix);
        return hal_brx_hw_route_cache_find(handle_, &k);
    }
    static size_t route_sets() { return kq_sim_call_count_of("kq_api_router_uc_route_set"); }
    // The route sets from call index from on.
    static std::vector<kq_sim_call_t> route_calls(size_t from)
    {
        std::vector<kq_sim_call_t> out;
        for (const kq_sim_call_t &c : calls(from))
            if (std::strcmp(c.func, "kq_api_router_uc_route_set") == 0)
                out.push_back(c);
        return out;
    }
    // The route's data in the simulated chip; false when it holds none.
    bool in_chip(const hal_route &r, kq_uc_route_data_t *out = nullptr)
    {
        uint32_t vrid = 0;
        if (!hal_brx_get_vrid(handle_, r.tableid, &vrid))
            return false;
        kq_ip_prefix_t p;
        hal_ip_prefix_to_hw(r.dst.family, r.dst.addr, r.dst.prefixlen, &p);
        kq_uc_route_get_entry_t e{};
        uint32_t count = 1;
        if (kq_api_router_uc_route_get(brx_handle, KQ_ACCESS_CMD_GET, vrid, &p, nullptr, &e, &count) != 0)
            return false;
        if (out)
            *out = e.route_data;
        return true;
    }

    // Every captured log line (for a failing test's message).
    static std::string log_text()
    {
        std::string out;
        for (size_t i = 0; i < kestd_log_count(); ++i) {
            kestd_log_line l{};
            if (kestd_log_get(i, &l) == 0)
                out += std::string(l.text) + "\n";
        }
        return out;
    }

    std::deque<hal_route> routes_;
    std::deque<std::vector<hal_next_hop>> paths_;
};

} // namespace routes
