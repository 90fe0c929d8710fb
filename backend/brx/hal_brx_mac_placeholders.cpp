// What the MAC table asks of parts of the backend built later: each
// definition does the least its caller needs and says what builds it.
#include <cstring>

#include "hal_brx_l2_fdb.h"

extern "C" {

// HAL_BRX_PLACEHOLDER(multihoming MAC table): no MAC has multihoming users, so none is kept.
uint8_t hal_brx_l2_mac_process(hal_brx_backend *, hal_brmac *, uint8_t)
{
    return 1;
}

// HAL_BRX_PLACEHOLDER(multihoming MAC table): no MAC is kept, so none is found.
uint8_t hal_brx_l2_mac_find(hal_brx_backend *, const hal_brmac_key *, hal_brx_l2_mac **out)
{
    if (out)
        *out = nullptr;
    return 0;
}

// HAL_BRX_PLACEHOLDER(interface MAC user database): no bond is redirected to a backup next hop.
uint8_t hal_brx_if_backup_nexthop_is_active(hal_brx_backend *, hal_brx_if_t *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(interface MAC user database): no bond is redirected to a backup next hop.
uint8_t hal_brx_if_mac_user_db_backup_active(hal_brx_backend *, const hal_if_key *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(bond records): no bond is found by its LAG.
struct hal_brx_bond_info_entry *hal_brx_bond_info_find_by_lag_id(hal_brx_backend *, uint32_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(next hops): the block is cleared and its trailing words set as the next-hop layer sets them.
void *hal_brx_hw_next_hop_init(hal_brx_backend *, void *next_hop)
{
    auto *words = static_cast<uint32_t *>(next_hop);
    constexpr size_t n = sizeof(kq_fdb_uc_mac_addr_params_t::dest) / sizeof(uint32_t);
    std::memset(next_hop, 0, sizeof(kq_fdb_uc_mac_addr_params_t::dest));
    words[n - 3] = 1;
    words[n - 2] = 2;
    words[n - 1] = 0;
    return next_hop;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): the SDK's tunnel support is not set up.
uint8_t sdk_tunnel_inited = 0;
// HAL_BRX_PLACEHOLDER(overlay tunnels): no NVE tunnel exists.
uint32_t hal_brx_nve_tunnel_id = 0;

// HAL_BRX_PLACEHOLDER(overlay tunnels): no VNI is mapped to a VLAN.
uint8_t hal_brx_vpn_map_created(hal_brx_backend *, const hal_if_key *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no logical VPN exists.
hal_brx_logical_vpn *hal_brx_logical_vpn_get_by_tunnel_vid_bridge_id(hal_brx_backend *, uint32_t, uint32_t, uint32_t)
{
    return nullptr;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no logical VPN exists, so none learns.
uint8_t hal_brx_logical_vpn_learn_enable_get(hal_brx_backend *, hal_brx_logical_vpn *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no logical VPN exists, so none is up.
uint8_t hal_brx_logical_vpn_oper_up_get(hal_brx_backend *, hal_brx_logical_vpn *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no logical VPN has a tunnel.
uint32_t hal_brx_logical_vpn_lid_get(hal_brx_backend *, hal_brx_logical_vpn *, uint32_t *tunnel_id)
{
    if (tunnel_id)
        *tunnel_id = 0;
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no logical VPN is mapped to a VLAN.
uint32_t hal_brx_logical_vpn_mapped_vid_get(hal_brx_backend *, hal_brx_logical_vpn *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no remote tunnel end is known.
uint8_t hal_brx_logical_vpn_lid_to_if_key_quiet(hal_brx_backend *, hal_brx_logical_vpn *, uint32_t,
                                                const kq_ip_addr_t *, hal_if_key *)
{
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no remote tunnel end is known.
uint8_t hal_brx_logical_vpn_lid_to_hal_tunnel(hal_brx_backend *, hal_brx_logical_vpn *, uint32_t,
                                              const kq_ip_addr_t *, uint8_t *learning)
{
    if (learning)
        *learning = 0;
    return 0;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): no logical VPN exists: type 0, key none.
void hal_brx_logical_vpn_type_key_get(hal_brx_backend *, hal_brx_logical_vpn *, uint32_t *type, uint32_t *key)
{
    *type = 0;
    *key = 0xffffffffu;
}

// HAL_BRX_PLACEHOLDER(overlay tunnels): an IPv4 address word in the SDK's address form.
void hal_brx_vpn_ipv4_addr_to_hw(const uint32_t *ipv4, kq_ip_addr_t *out)
{
    *out = kq_ip_addr_t{};
    out->version = KQ_IP_VERSION_IPV4;
    std::memcpy(&out->addr.ipv4, ipv4, sizeof(uint32_t));
}

} // extern "C"
