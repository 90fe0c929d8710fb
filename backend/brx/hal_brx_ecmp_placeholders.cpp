// Stand-ins for the ECMP user types and services whose work comes later.
#include "hal_brx_ecmp.h"
#include "hal_brx_l3_nexthop.h"
#include "hal_brx_log.h"
#include "hal_brx_reset.h"

#include <cstring>
#include <map>

namespace {

// GRE tunnels by overlay interface index, as tests describe them.
std::map<uint32_t, hal_brx_logical_gre> &gre_tunnels()
{
    static auto *t = new std::map<uint32_t, hal_brx_logical_gre>;
    return *t;
}

HAL_BRX_RESET(ecmp_gre_tunnels)
{
    gre_tunnels().clear();
}

} // namespace

extern "C" {

// HAL_BRX_PLACEHOLDER(layer-3 dumps): the user printers print nothing yet.
void hal_brx_route_ecmp_user_print(const void *, zof_out *, int) {}
void hal_brx_l2_nhg_ecmp_user_print(const void *, zof_out *, int) {}
void hal_brx_l3_nhg_ecmp_user_print(const void *, zof_out *, int) {}
void hal_brx_pbr_ecmp_user_print(const void *, zof_out *, int) {}
void hal_brx_mpls_ecmp_user_print(const void *, zof_out *, int) {}

// HAL_BRX_PLACEHOLDER(next-hop groups): a layer-2 group builds no container
// yet; its users are refused.
uint8_t hal_brx_l2_nhg_ecmp_init(hal_brx_ecmp_init_args *)
{
    return 0;
}
uint8_t hal_brx_l2_nhg_ecmp_user_set(hal_brx_backend *, hal_brx_ecmp *, hal_brx_ecmp_user *)
{
    return 0;
}
uint8_t hal_brx_l2_nhg_ecmp_user_unset(hal_brx_backend *, hal_brx_ecmp *, hal_brx_ecmp_user *)
{
    return 0;
}
const char *hal_brx_l2_nhg_ecmp_user_to_string(const void *)
{
    return "";
}

// HAL_BRX_PLACEHOLDER(next-hop groups): as the layer-2 groups.
uint8_t hal_brx_l3_nhg_ecmp_init(hal_brx_ecmp_init_args *)
{
    return 0;
}
uint8_t hal_brx_l3_nhg_ecmp_user_set(hal_brx_backend *, hal_brx_ecmp *, hal_brx_ecmp_user *)
{
    return 0;
}
uint8_t hal_brx_l3_nhg_ecmp_user_unset(hal_brx_backend *, hal_brx_ecmp *, hal_brx_ecmp_user *)
{
    return 0;
}
const char *hal_brx_l3_nhg_ecmp_user_to_string(const void *)
{
    return "";
}

// HAL_BRX_PLACEHOLDER(overlay flooding and GRE): the key of a GRE overlay
// interface, and its tunnel from the table tests fill.
uint8_t hal_brx_logical_gre_key_make(hal_brx_backend *, const struct hal_if_key *if_key,
                                     struct hal_brx_logical_gre_key *out)
{
    if (!if_key) {
        HAL_BRX_ERR("ERR failed to make logical gre key");
        return 0;
    }
    // The overlay interface's index rides in the key's tail.
    int32_t ifindex = 0;
    std::memcpy(&ifindex, if_key->rest, sizeof ifindex);
    out->tunnel_type = 1;
    out->ifindex = static_cast<uint32_t>(ifindex);
    return 1;
}
struct hal_brx_logical_gre *hal_brx_logical_gre_find_by_key(hal_brx_backend *,
                                                            const struct hal_brx_logical_gre_key *key)
{
    auto it = gre_tunnels().find(key->ifindex);
    return key->tunnel_type == 1 && it != gre_tunnels().end() ? &it->second : nullptr;
}
void hal_brx_ecmp_test_gre_set(uint32_t ifindex, uint32_t tunnel_id, uint32_t dip_v4)
{
    hal_brx_logical_gre g{};
    g.tunnel_id = tunnel_id;
    std::memcpy(g.dip, &dip_v4, sizeof dip_v4);
    gre_tunnels()[ifindex] = g;
}

} // extern "C"
