// A whole switch as the stand-in daemon's sample scenario leaves it, on four
// ports in service (brought up with the daemon's default port set-up, host
// argument 1): bridge br0 with the first port and bond0 (the second and
// third ports) as members, bond1 of the fourth port routed, br0's SVI with a
// connected route and a route over two gateways, an ACL container of two
// drop rules on bond0 and br0's first port, VXLAN VNI 100 on br0 with one
// remote VTEP, port security and storm control on the first port, the BGP
// trap group's own CPU policer rate and the catch-all's rate.  And the
// bring-up again the daemon makes of it: the ports released, slot 2, then
// slot 0 with host argument 1, every object of the daemon kept.
//
// Each step answers whether the library took it; the record keeps the
// daemon's objects for as long as it lives, as the daemon keeps them.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <hal_acl.h>
#include <hal_core.h>
#include <hal_if.h>
#include <hal_ln.h>
#include <hal_route.h>
#include <hal_swp_port.h>
#include <kestd_test.h>
#include <zof.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_backend_slots.h"
#include "tests/acl/flx_fixture.h"

namespace testsupport {

// The ports the daemon holds mapped, in order.
inline std::vector<uint32_t> mapped_ports()
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < hal_num_ports_max; ++i)
        if (hal_port_mapped(i))
            out.push_back(i);
    return out;
}

struct whole_switch {
    static constexpr uint32_t k_br0 = 1;
    static constexpr uint32_t k_learning = 0x10, k_flood = 0x20, k_forwarding = 3;

    hal_brx_backend *h = nullptr;
    std::vector<uint32_t> ports;
    uint32_t bond0 = 0, bond1 = 0;

    // The daemon's objects, kept as long as it runs.
    std::unique_ptr<::acl::flx_container> acl;
    hal_route routes[2] = {};
    hal_next_hop paths[3] = {};

    template <size_t N>
    auto slot() const
    {
        return hal_brx::backend_slot<N>(h);
    }

    bool join_bridge(const hal_if_key &key, const uint8_t *mac, int32_t bond) const
    {
        uint32_t error = 0;
        return slot<hal_brx::slot::vlan_if_membership_config>()(h, &key, k_learning | k_flood, mac, k_br0, bond, 9216,
                                                                 k_forwarding, nullptr, nullptr, 0x8100, 0, bond, 0,
                                                                 0, nullptr, &error) == 1;
    }

    bool bond_of(int32_t ifindex, const char *name, const uint8_t *mac, std::initializer_list<uint32_t> members,
                 uint32_t &bond) const
    {
        kestd_ifname_set(ifindex, name);
        if (slot<hal_brx::slot::bond_create>()(h, &bond, ifindex, 9216, mac, false, 0) != 1)
            return false;
        for (uint32_t port : members) {
            // The daemon has the port's own record in place before it
            // enslaves it.
            hal_swp_port rec{};
            rec.mtu = 9216;
            rec.admin_up = 1;
            rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD | HAL_SWP_PORT_FLAG_IPV6_FWD;
            slot<hal_brx::slot::sw_port_set>()(h, port, &rec);
            if (slot<hal_brx::slot::bond_member_add>()(h, bond, nullptr, port, 1, 0, nullptr, nullptr, nullptr) != 1)
                return false;
        }
        return true;
    }

    // The first port's record: routed, up, port security (at most 2 MACs)
    // and a broadcast storm rate.
    bool first_port_record() const
    {
        hal_swp_port rec{};
        rec.mtu = 9216;
        rec.admin_up = 1;
        rec.flags = HAL_SWP_PORT_FLAG_IPV4_FWD | HAL_SWP_PORT_FLAG_IPV6_FWD;
        rec.ps_enabled = 1;
        rec.ps_mac_limit = 2;
        rec.ps_violation_mode = 1;
        rec.ps_violation_timeout = 120;
        rec.storm_pps[0] = 1000;
        slot<hal_brx::slot::sw_port_set>()(h, ports[0], &rec);
        return true;
    }

    bool bridges_and_bonds()
    {
        if (slot<hal_brx::slot::bridge_set>()(h, "br0", k_br0, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                              nullptr) != 1)
            return false;
        hal_if_key p0{};
        p0.type = HAL_IF_TYPE_PORT;
        p0.id = ports[0];
        const uint8_t p0_mac[6] = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(ports[0] + 1)};
        if (!join_bridge(p0, p0_mac, -1))
            return false;
        const uint8_t bond0_mac[6] = {0x02, 0, 0, 0, 0x0b, 0x00};
        if (!bond_of(50, "bond0", bond0_mac, {ports[1], ports[2]}, bond0))
            return false;
        hal_if_key b0{};
        b0.type = HAL_IF_TYPE_BOND;
        b0.id = bond0;
        if (!join_bridge(b0, bond0_mac, static_cast<int32_t>(bond0)))
            return false;
        // bond1 stays in no bridge: a routed bond with its own RIF.
        const uint8_t bond1_mac[6] = {0x02, 0, 0, 0, 0x0b, 0x01};
        return bond_of(51, "bond1", bond1_mac, {ports[3]}, bond1);
    }

    // br0's SVI, its connected subnet 10.0.1.0/24 and 198.51.100.0/24 over
    // two gateways on it.
    bool svi_and_routes()
    {
        hal_if_key svi{};
        svi.type = HAL_IF_TYPE_SVI;
        svi.id = k_br0;
        const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x01};
        if (slot<hal_brx::slot::svi_add_update>()(h, &svi, k_br0, k_forwarding, 0, 9216, mac, 0x6000, 0) != 1)
            return false;
        for (hal_next_hop &nh : paths) {
            nh = hal_next_hop{};
            nh.ifkey = svi;
            nh.family = HAL_AF_INET;
        }
        inet_pton(AF_INET, "10.0.1.2", paths[1].gw);
        inet_pton(AF_INET, "10.0.1.3", paths[2].gw);
        for (hal_route &r : routes) {
            r = hal_route{};
            r.dst.family = HAL_AF_INET;
            r.dst.prefixlen = 24;
        }
        inet_pton(AF_INET, "10.0.1.0", routes[0].dst.addr);
        routes[0].flags = HAL_ROUTE_FLAG_CONNECTED;
        routes[0].num_next_hops = 1;
        routes[0].next_hops = &paths[0];
        inet_pton(AF_INET, "198.51.100.0", routes[1].dst.addr);
        routes[1].num_next_hops = 2;
        routes[1].next_hops = &paths[1];
        for (hal_route &r : routes)
            if (slot<hal_brx::slot::route_add>()(h, &r) != 1)
                return false;
        return true;
    }

    // Two drop rules: in on bond0, out on br0's first port.
    bool acl_container()
    {
        acl = std::make_unique<::acl::flx_container>(h);
        hal_acl_rule &in = acl->rule();
        in.action_flags = HAL_ACL_ACTION_DROP;
        acl->ifs(in, true, {::acl::if_key(HAL_IF_TYPE_BOND, bond0)});
        hal_acl_rule &out = acl->rule();
        out.action_flags = HAL_ACL_ACTION_DROP;
        acl->ifs(out, false, {::acl::if_key(HAL_IF_TYPE_PORT, ports[0])});
        hal_acl_rule &routed = acl->rule();
        routed.action_flags = HAL_ACL_ACTION_DROP;
        acl->ifs(routed, true, {::acl::if_key(HAL_IF_TYPE_SVI, k_br0)});
        return slot<hal_brx::slot::acl_install>()(h, acl->classified(), nullptr) == 1;
    }

    // VNI 100 on br0 from 10.0.0.1 and its remote VTEP 10.0.0.9.
    bool vni() const
    {
        hal_logical_network ln{};
        ln.ln_type = HAL_LN_TYPE_VXLAN;
        ln.ln_key = 100;
        ln.bridge_id = k_br0;
        ln.af = 2;
        const uint32_t local = inet_addr("10.0.0.1");
        std::memcpy(ln.local_ip, &local, sizeof local);
        ln.learn_en = ln.oper = 1;
        ln.ttl = 64;
        ln.vlan_proto = 0x8100;
        uint32_t status = 0;
        if (!slot<hal_brx::slot::logical_network_set>()(h, &ln, &status))
            return false;
        hal_tunnel t{};
        t.key.type = HAL_IF_TYPE_TUNNEL;
        t.key.tunnel_type = HAL_TUNNEL_TYPE_VXLAN;
        t.key.key = 100;
        t.key.local_ip = local;
        t.key.remote_ip = inet_addr("10.0.0.9");
        t.ttl = 64;
        return slot<hal_brx::slot::tunnel_set>()(h, &t, 0);
    }

    // The BGP trap group's own policer and the catch-all's rate.
    static bool copp_rate()
    {
        for (const char *path : {"/config/copp/bgp/rate", "/config/copp/catch_all/rate"}) {
            char *reply = nullptr;
            const int rc = kestd_zof_write(path, std::strstr(path, "bgp") ? "2000" : "1500", &reply);
            std::free(reply);
            if (rc != 0)
                return false;
        }
        return true;
    }

    // Everything above, on the switch brought up with four ports in service;
    // `failed` names the step the library refused.
    bool build(hal_brx_backend *handle)
    {
        h = handle;
        ports = mapped_ports();
        failed = ports.size() < 4            ? "four ports in service"
                 : !first_port_record()      ? "the first port's record"
                 : !bridges_and_bonds()      ? "bridges and bonds"
                 : !svi_and_routes()         ? "the SVI and routes"
                 : !acl_container()          ? "the ACL container"
                 : !vni()                    ? "the VNI"
                 : !copp_rate()              ? "the CPU policer rates"
                                             : nullptr;
        return failed == nullptr;
    }
    const char *failed = nullptr;

    // The daemon releases every port it holds, ends the bring-up (slot 2)
    // and brings the switch up again (slot 0, host argument 1).
    static void release_ports()
    {
        for (uint32_t i = 0; i < hal_num_ports_max; ++i)
            if (hal_port_mapped(i))
                kestd_port_state_set(i, HAL_PORT_STATE_RELEASING);
    }
    uint8_t end() const { return slot<hal_brx::slot::backend_deinit>()(h); }
    uint8_t again() const { return hal_brx_backend_init(h, 1); }
};

} // namespace testsupport
