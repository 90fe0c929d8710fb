// A routed switch with SVIs on several VLANs, builders of the daemon's
// layer-3 next-hop groups, and the group slots at hand.
#pragma once

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include <hal_core.h>
#include <hal_nexthop.h>
#include <hal_qos.h>
#include <hal_route_table.h>

#include "backend/brx/nexthop/hal_brx_backend_slots_nexthop.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "backend/brx/nexthop/hal_brx_l3_nhg.h"
#include "tests/routes/routes_fixture.h"

namespace slot = hal_brx::slot;

namespace nhg {

using namespace testsupport;

class nhg_switch : public routes::routes_switch {
protected:
    // The switch with SVIs on VLANs 10, 20, ... (n of them).
    void up_svis(uint32_t n = 2)
    {
        up_with_svi();
        for (uint32_t i = 2; i <= n; ++i)
            ASSERT_EQ(1, svi_add(kBridge, 10 * i));
    }
    // A member through the SVI of vlan to gw, towards the neighbour whose
    // MAC ends in mac.
    static hal_next_hop member(uint32_t vlan, const char *gw, uint16_t weight = 1, uint8_t mac = 1)
    {
        hal_next_hop nh{};
        nh.ifkey = svi_key(kBridge, vlan);
        nh.family = HAL_AF_INET;
        inet_pton(AF_INET, gw, nh.gw);
        const uint8_t m[6] = {0x00, 0x11, 0x22, 0x33, 0x44, mac};
        std::memcpy(nh.mac, m, 6);
        nh.weight = weight;
        return nh;
    }
    static hal_l3_nhg *group(uint32_t id, const std::vector<hal_next_hop> &members)
    {
        kestd_l3_nhg_add(id, members.data(), static_cast<uint32_t>(members.size()));
        return hal_l3_nhg_table_find(id);
    }
    uint8_t nhg_add(hal_l3_nhg *g) { return hal_brx::backend_slot<slot::l3_nhg_add>(handle_)(handle_, g); }
    uint8_t nhg_update(hal_l3_nhg *g) { return hal_brx::backend_slot<slot::l3_nhg_update>(handle_)(handle_, g); }
    uint8_t nhg_delete(hal_l3_nhg *g) { return hal_brx::backend_slot<slot::l3_nhg_delete>(handle_)(handle_, g); }
    hal_brx_ecmp *container_of(const hal_l3_nhg *g) { return hal_brx_l3_nhg_ecmp_find(handle_, g->id); }
    static uint32_t sdk_id_of(const hal_l3_nhg *g)
    {
        const auto *info = static_cast<const hal_brx_l3_nhg_backend_info *>(g->backend);
        return info ? info->ecmp_id.sdk_id : 0;
    }
    static std::vector<uint32_t> hw_weights(const hal_brx_ecmp *e)
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; e && i < e->ecmp_data.num_next_hops; ++i)
            out.push_back(e->ecmp_data.nh_data[i].nh_data.weight);
        return out;
    }
    // A route over group id, known to the daemon's route table.
    hal_route &route_over(const char *prefix, uint32_t id)
    {
        hal_route &r = route(prefix, 24);
        r.nhg = 1;
        r.nhg_id = id;
        EXPECT_EQ(1, hash_table_add(hal_routes, &r, HAL_ROUTE_KEY_LEN, &r));
        return r;
    }
    static size_t ecmp_calls(uint32_t cmd, size_t from = 0)
    {
        size_t n = 0;
        for (const auto &c : calls(from))
            n += std::strcmp(c.func, "kq_api_router_ecmp_set") == 0 && call_arg_num(c, "cmd") == cmd;
        return n;
    }
    static void weights_mode(bool normalise, uint32_t max_cum)
    {
        wecmp_wt_normalisation_enabled = normalise ? 1 : 0;
        wecmp_max_cum_wt = max_cum;
    }
};

} // namespace nhg
