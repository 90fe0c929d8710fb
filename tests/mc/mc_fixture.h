// A simulated switch with a bridge and SVIs to route multicast through,
// builders of the daemon's mroutes and label routes, and the slots at hand.
#pragma once

#include <arpa/inet.h>

#include <cstdio>
#include <string>

#include <hal_mroute.h>
#include <kq_api_mc.h>
#include <kq_api_mpls.h>
#include <kq_sim.h>

#include "backend/brx/l3/hal_brx_backend_slots_l3mc.h"
#include "backend/brx/l3/hal_brx_l3mc.h"
#include "backend/brx/l3/hal_brx_mpls.h"
#include "backend/brx/overlay/hal_brx_vpn.h"
#include "backend/brx/utils/hal_brx_mc_container.h"
#include "tests/routes/routes_fixture.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace mc {

using namespace testsupport;

// Drives the backend's multicast route slots against the simulated chip. A test builds an mroute
// of the daemon with mroute and oif, hands it to a slot through add, del, port_add or port_del,
// then checks the outcome in the route's backend record, in the chip's container or in the
// recorded SDK calls. The SVIs have to be up first, because routes and interfaces are matched by
// SVI key and rif_of dereferences the SVI it looks up without a check.
class mc_switch : public routes::routes_switch {
protected:
    // The switch with SVIs on VLANs 10 (the incoming one) to 13.
    void up_with_svis()
    {
        up_with_svi();
        // A failed ASSERT returns from this helper only; the calling test body runs on unless it
        // checks for fatal failures itself.
        for (uint32_t vlan : {11u, 12u, 13u})
            ASSERT_EQ(1, svi_add(kBridge, vlan));
    }
    kq_router_interface_t rif_of(uint32_t vlan) { return svi(kBridge, vlan)->l3_intf_id; }

    hal_mroute *mroute(const char *source, const char *group, std::initializer_list<uint32_t> oif_vlans = {},
                       uint32_t table = 0)
    {
        const hal_if_key iif = svi_key(kBridge, kVlan);
        // The check below is an EXPECT because ASSERT macros need a function that returns void, so
        // a null m would still reach the loop over the outgoing VLANs.
        hal_mroute *m = kestd_mroute_add(source, group, table, &iif);
        EXPECT_NE(nullptr, m);
        for (uint32_t vlan : oif_vlans)
            oif(m, vlan);
        return m;
    }
    void oif(hal_mroute *m, uint32_t vlan, uint32_t flags = 0)
    {
        const hal_if_key k = svi_key(kBridge, vlan);
        kestd_mroute_oif_add(m, &k, flags);
    }

    bool add(hal_mroute *m) { return hal_brx::backend_slot<slot::l3mc_group_add>(handle_)(handle_, m); }
    bool del(hal_mroute *m) { return hal_brx::backend_slot<slot::l3mc_group_del>(handle_)(handle_, m); }
    bool port_add(hal_mroute *m, uint32_t vlan)
    {
        // The mroute gets its new outgoing interface before the slot runs, so the slot sees the
        // route as it is to become.
        oif(m, vlan);
        const hal_if_key k = svi_key(kBridge, vlan);
        // 9 is neither answer the check looks for, so reading 0 afterwards proves that the slot
        // wrote the flag.
        uint8_t deferred = 9;
        const bool ok = hal_brx::backend_slot<slot::l3mc_update_port_add>(handle_)(handle_, m, &k, nullptr, &deferred);
        EXPECT_EQ(0, deferred);
        return ok;
    }
    bool port_del(hal_mroute *m, uint32_t vlan)
    {
        const hal_if_key k = svi_key(kBridge, vlan);
        // As in port_add, the daemon's mroute changes first: the slot is told of an interface that
        // the route no longer lists.
        kestd_mroute_oif_del(m, &k);
        uint8_t deferred = 9;
        const bool ok = hal_brx::backend_slot<slot::l3mc_update_port_del>(handle_)(handle_, m, &k, 1, &deferred);
        EXPECT_EQ(0, deferred);
        return ok;
    }
    static hal_brx_mroute_backend_data *bd(const hal_mroute *m)
    {
        return static_cast<hal_brx_mroute_backend_data *>(m->backend_data);
    }
    static hal_brx_mc_container *container(const hal_mroute *m) { return bd(m) ? bd(m)->container : nullptr; }
    // The next hops the chip holds for a container.
    static std::vector<kq_mc_next_hop_t> chip_next_hops(uint32_t id)
    {
        std::vector<kq_mc_next_hop_t> out(KQ_MC_CONTAINER_NEXT_HOPS_MAX);
        // n goes in as the room in out and comes back as the number of next hops, to which the
        // vector is then cut. A failed get gives an empty vector, so callers cannot tell it from a
        // container without next hops.
        uint32_t n = KQ_MC_CONTAINER_NEXT_HOPS_MAX;
        if (kq_api_mc_container_get(brx_handle, KQ_ACCESS_CMD_GET, id, out.data(), &n, nullptr) != 0)
            return {};
        out.resize(n);
        return out;
    }
    static size_t route_calls(uint32_t cmd) { return calls_with("kq_api_router_mc_route_set", "cmd", cmd); }
    static size_t container_calls(uint32_t cmd) { return calls_with("kq_api_mc_container_set", "cmd", cmd); }

    // An underlay multicast tunnel of group (IPv4 text), as the overlay code
    // enters it, with the VPN module's tunnel parameters initialised.
    void ul_tunnel(const char *group, uint32_t tunnel_id)
    {
        hal_brx_vpn_module_data_get(handle_)->flags |= HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT;
        // The table keeps this pointer, so the entry must outlive the call. calloc matters as
        // well: the whole key is hashed, and key[2], which is not set below, has to be zero for a
        // lookup to match.
        auto *e = static_cast<hal_brx_l3mc_ul_mcast_tid_entry *>(std::calloc(1, sizeof(hal_brx_l3mc_ul_mcast_tid_entry)));
        e->key[0] = 1;
        e->key[1] = tunnel_id;
        inet_pton(AF_INET, group, &e->key[3]);
        e->tunnel_id = tunnel_id;
        ASSERT_TRUE(hash_table_add(hal_brx_l3mc_module_data_get(handle_)->ul_mcast_tid_ht, e->key, sizeof e->key, e));
    }
};

} // namespace mc
