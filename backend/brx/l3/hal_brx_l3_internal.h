// What the layer-3 module's files share, and the services of other modules
// they call.
#pragma once

#include <cstdint>
#include "core/hal_brx_status.h"
#include <cstring>

#include <hal_if.h>
#include <hal_route.h>
#include <hash_table.h>
#include <zof.h>

#include "interface/hal_brx_if.h"
#include "acl/hal_brx_acl_bind.h"
#include "interface/hal_brx_if_membership.h"
#include "interface/hal_brx_if_vlan.h"
#include "l2/hal_brx_l2_fdb.h"
#include "hal_brx_l3.h"
#include "hal_brx_l3_intf.h"
#include "hal_brx_l3_route_async.h"

struct hal_brx_ecmp_id;

// The layer-3 configuration keys (hal_brx_l3.cpp).
extern uint8_t svi_vxlan_bridge_rif_suppress;
extern uint8_t multiple_neigh_on_diff_intf;
extern uint8_t hal_brx_async_route_enable;
extern uint32_t hal_brx_async_route_ack_send_interval;
extern uint32_t hal_brx_async_route_ack_flush_threshold;

namespace hal_brx::l3 {

// Frees a host cache entry with its ECMP users.
void host_cache_entry_free(hal_brx_host_cache_entry *entry);
// Frees the spare host cache entries and user records kept for new ones.
void host_entry_spares_free();
// The record of a host cache entry's ECMP user (hal_id, zero SDK and clone
// ids), and its release.
hal_brx_ecmp_id *ecmp_user_record_take(int64_t hal_id);
void ecmp_user_record_free(hal_brx_ecmp_id *id);
// All-zero MAC.
bool mac_is_zero(const uint8_t *mac);
// "aa:bb:cc:dd:ee:ff" (out: 18 bytes).
const char *mac_str(const uint8_t *mac, char *out);
// Deletes every neighbour of a RIF in the SDK and, when that worked, their
// host cache entries.
void intf_delete_prep(hal_brx_backend *backend, kq_router_interface_t rif, uint32_t vrid);

// The last few answers of one look-up, by key compared as raw bytes (as the
// tables behind the look-ups compare them).
template <typename Key, typename Value, unsigned N = 4> class small_memo {
public:
    template <typename LookUp> Value get(const Key &key, LookUp &&look_up)
    {
        for (unsigned i = 0; i < used_; ++i)
            if (std::memcmp(&keys_[i], &key, sizeof key) == 0)
                return values_[i];
        const Value value = look_up();
        const unsigned slot = used_ < N ? used_++ : next_++ % N;
        keys_[slot] = key;
        values_[slot] = value;
        return value;
    }

private:
    Key keys_[N];
    Value values_[N];
    unsigned used_ = 0;
    unsigned next_ = 0;
};

// What the evaluation of a route's next hops reads of interfaces and VLANs,
// looked up once per route: a multipath route evaluates every path, its
// paths mostly leave through the same few interfaces, and the ECMP type
// reads the same interfaces again.  Lives for one slot call, during which
// none of it changes.
class if_facts {
public:
    hal_brx_if_t *ifp(hal_brx_backend *backend, const hal_if_key &key)
    {
        return ifp_.get(key, [&] { return hal_brx_ifp_get(backend, &key); });
    }
    hal_brx_if_t *svi_ifp(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
    uint32_t vpn_map_type(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
    // hal_brx_get_vrid; only a found router id is kept (a failure logs each time).
    HAL_BRX_NODISCARD uint8_t vrid(hal_brx_backend *backend, uint32_t table_id, uint32_t *vrid);
    // Whether the last neighbour evaluation through these facts succeeded
    // reading only what they keep, and could log nothing: the same route
    // evaluated again gives the same neighbour and no line.
    bool last_eval_quiet() const { return quiet_; }
    void eval_noted(bool quiet) { quiet_ = quiet; }

private:
    struct bridge_vlan {
        uint32_t bridge_id;
        uint32_t vlan;
    };
    small_memo<hal_if_key, hal_brx_if_t *> ifp_;
    small_memo<bridge_vlan, hal_brx_if_t *> svi_;
    small_memo<bridge_vlan, uint32_t> vpn_map_;
    uint32_t vrid_table_ = 0;
    uint32_t vrid_ = 0;
    bool vrid_known_ = false;
    bool quiet_ = false;
};

// The neighbour a route's next hop resolves to, reading interfaces through
// the route's facts.
HAL_BRX_NODISCARD bool nh_to_hw_neigh(hal_brx_backend *backend, hal_route *route, uint32_t vrid, hal_next_hop *nh,
                    hal_brx_l3_neigh_t *neigh, uint32_t route_op, if_facts &facts);

// hal_route_hw_neigh_get, hal_brx_hw_host_set and hal_brx_hw_host_unset
// reading interfaces and the router id through facts: an ECMP's on-link
// neighbours share them.
HAL_BRX_NODISCARD bool route_hw_neigh_get(hal_brx_backend *backend, hal_route *route, hal_brx_l3_neigh_t *neigh, uint32_t route_op,
                        if_facts &facts);
// What a caller that looked the new neighbour's cache entry up already knows
// (looked_up: entry is the cache's answer, NULL for none), and, after a
// successful host_set, the entry that holds the neighbour (looked_up false
// when host_set cannot tell).  The caller's evaluation of the route is the
// one host_set makes: same route, same facts.
// evaluated: the neighbour the caller's evaluation gave, when it was quiet
// (if_facts::last_eval_quiet), or NULL for host_set to evaluate.
struct host_entry_hint {
    bool looked_up = false;
    hal_brx_host_cache_entry *entry = nullptr;
    const hal_brx_l3_neigh_t *evaluated = nullptr;
};
HAL_BRX_NODISCARD bool host_set(hal_brx_backend *backend, hal_route *new_route, hal_route *old_route, if_facts &facts,
              host_entry_hint *hint = nullptr);
// known: the route's cache entry as the caller found it (NULL: none), or
// NULL to look it up; evaluated as for host_set.
HAL_BRX_NODISCARD bool host_unset(hal_brx_backend *backend, hal_route *route, if_facts &facts,
                hal_brx_host_cache_entry *const *known = nullptr, const hal_brx_l3_neigh_t *evaluated = nullptr);

} // namespace hal_brx::l3

extern "C" {

// ---- the asynchronous route mode and the route resync -----------------------
uint8_t hal_brx_l3_async_rt_mode_enabled(void);
void hal_brx_l3_async_completion_poll(void *ctx);
void hal_brx_l3_bond_resync_request(hal_brx_backend *backend);

// ---- router interfaces (hal_brx_l3_intf.cpp) --------------------------------
HAL_BRX_NODISCARD uint8_t hal_brx_l3_intf_control(hal_brx_backend *backend, kq_router_interface_t rif, uint32_t fwd_state,
                                uint8_t is_default_vrid, uint32_t if_flags, uint8_t is_svi);
HAL_BRX_NODISCARD uint8_t hal_brx_l3_intf_state_update(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t fwd_state,
                                     uint32_t flags);
uint16_t hal_brx_l3_intf_vlan_get(hal_brx_backend *backend, const hal_brx_l3_intf_t *l3_intf);
hal_brx_rif_entry *hal_brx_l3_intf_param_find(hal_brx_backend *backend, kq_router_interface_t rif);
hal_brx_rif_entry *hal_brx_l3_intf_param_get(hal_brx_backend *backend, hal_brx_l3_intf_t *l3_intf, uint16_t *vlan);
kq_router_interface_t hal_brx_l3_intf_param_get_by_param(hal_brx_backend *backend, const hal_brx_l3_intf_t *l3_intf);
void hal_brx_l3_intf_del_pending_unset(hal_brx_backend *backend, kq_router_interface_t rif, uint8_t restore);
bool hal_brx_l3_intf_del_pending_for_vlan(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
HAL_BRX_NODISCARD bool hal_brx_l3_intf_del_pending_try_del(hal_brx_backend *backend, kq_router_interface_t rif);
HAL_BRX_NODISCARD uint8_t hal_brx_set_table_id(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t table_id);
HAL_BRX_NODISCARD uint8_t hal_brx_add_or_update_vmacs(hal_brx_backend *backend, const struct hal_if_key *key, hash_table_t *add,
                                    hash_table_t *del);
void vmacs_add(hal_brx_backend *backend, hal_brx_if_t *ifp, uint32_t fwd_state, hash_table_t *vmacs);
void vmacs_del(struct hal_brx_backend *backend, hal_brx_if_t *ifp, hash_table_t *vmacs, uint8_t all);
HAL_BRX_NODISCARD uint8_t hal_brx_create_dvni(hal_brx_backend *backend, struct hal_dvni *dvni);
HAL_BRX_NODISCARD uint8_t hal_brx_delete_dvni(hal_brx_backend *backend, struct hal_dvni *dvni);
uint32_t hal_brx_get_l3_intf_state(hal_brx_backend *backend, const struct hal_if_key *key);
void hal_brx_l3_intf_dump_all(hal_brx_backend *backend, zof_out *out);
void hal_brx_router_mac_uninstall_entry(hal_brx_backend *backend, const uint8_t *mac, uint32_t bridge_id,
                                        uint16_t vlan, kq_router_interface_t rif);
bool hal_brx_l3_intf_mac_base_compat(hal_brx_backend *backend, const uint8_t *a, const uint8_t *b);

// ---- SVIs (hal_brx_l3_svi.cpp) ----------------------------------------------
HAL_BRX_NODISCARD uint8_t hal_brx_svi_add_update(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t bridge_id,
                               uint32_t fwd_state, uint32_t table_id, uint32_t mtu, const uint8_t *mac,
                               uint32_t flags, uint32_t ifindex);
HAL_BRX_NODISCARD uint8_t svi_del(hal_brx_backend *backend, const struct hal_if_key *key, uint32_t bridge_id, uint32_t del_op);
hal_brx_if_t *hal_brx_svi_ifp_get(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
uint8_t hal_brx_svi_vlan_control_update(struct hal_brx_backend *backend, hal_brx_if_t *svi);
bool hal_brx_svi_vxlan_bridge_rif_suppress_cfg_get(struct hal_brx_backend *backend, uint32_t bridge_id,
                                                   uint32_t bridge_vlan);
HAL_BRX_NODISCARD bool hal_brx_svi_vxlan_bridge_rif_suppress_set(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);
HAL_BRX_NODISCARD bool hal_brx_svi_vxlan_bridge_rif_suppress_unset(hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan);

// ---- neighbours (hal_brx_l3_neigh.cpp) ---------------------------------------
HAL_BRX_NODISCARD bool hal_brx_hw_host_set(hal_brx_backend *backend, struct hal_route *new_route, struct hal_route *old_route);
HAL_BRX_NODISCARD bool hal_brx_hw_host_unset(hal_brx_backend *backend, struct hal_route *route);
HAL_BRX_NODISCARD bool hal_route_hw_neigh_get(hal_brx_backend *backend, struct hal_route *route, hal_brx_l3_neigh_t *neigh,
                            uint32_t route_op);
HAL_BRX_NODISCARD bool hal_route_nh_to_hw_neigh(hal_brx_backend *backend, struct hal_route *route, struct hal_next_hop *nh,
                              hal_brx_l3_neigh_t *neigh, uint32_t route_op);
// The same for a caller that has the route's virtual router at hand (the
// per-path conversions of one route look it up once).
HAL_BRX_NODISCARD bool hal_route_nh_to_hw_neigh_in_vrid(hal_brx_backend *backend, struct hal_route *route, uint32_t vrid,
                                      struct hal_next_hop *nh, hal_brx_l3_neigh_t *neigh, uint32_t route_op);
HAL_BRX_NODISCARD bool hal_nh_to_hw_neigh(hal_brx_backend *backend, struct hal_next_hop *nh, hal_brx_l3_neigh_t *neigh,
                        uint32_t route_op);
HAL_BRX_NODISCARD bool hw_neigh_data_eval(hal_brx_backend *backend, uint32_t route_flags, struct hal_next_hop *nh,
                        hal_brx_l3_neigh_t *neigh, uint32_t route_op);
bool hal_brx_hw_neigh_data_equal(const hal_brx_l3_neigh_t *a, const hal_brx_l3_neigh_t *b);
hal_brx_host_cache_entry *hal_brx_hw_host_cache_find(hal_brx_backend *backend, const hal_brx_l3_neigh_t *neigh);
HAL_BRX_NODISCARD bool hal_brx_hw_host_cache_set(hal_brx_backend *backend, struct hal_route *route, const hal_brx_l3_neigh_t *neigh,
                               const hal_brx_l3_neigh_t *old_neigh);
void hal_brx_hw_host_cache_unset(hal_brx_backend *backend, struct hal_route *route,
                                 const hal_brx_l3_neigh_t *neigh);
void hal_brx_hw_host_cache_unset_all(hal_brx_backend *backend, kq_router_interface_t rif);
void hal_brx_l3_neigh_t_init(hal_brx_l3_neigh_t *neigh);

} // extern "C"
