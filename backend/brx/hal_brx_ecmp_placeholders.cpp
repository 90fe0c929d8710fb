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
// HAL_BRX_PLACEHOLDER(layer-3 dumps): the container tables print nothing yet.
void hal_brx_ecmp_set_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}
void hal_brx_ecmp_zof_print_callback(const void *, void *, void *, zof_out *, uint64_t *) {}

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
