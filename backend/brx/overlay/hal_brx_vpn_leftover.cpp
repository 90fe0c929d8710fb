// Overlay objects the chip refused to destroy, kept until a later VXLAN
// operation destroys them.
#include "hal_brx_vpn_leftover.h"
#include "core/hal_brx_status.h"

#include <cstdlib>

#include "hal_brx_vpn_flood.h"
#include "acl_apps/hal_brx_flx_iacl.h"
#include "acl_apps/hal_brx_flx_iacl_qinq.h"
#include "l2/hal_brx_l2_vlan.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_mc_container.h"

namespace {

hal_brx_vpn_module_data *vpn_data(hal_brx_backend *backend)
{
    return hal_brx_vpn_engine_get(backend) ? hal_brx_vpn_module_data_get(backend) : nullptr;
}

HAL_BRX_NODISCARD kq_status_t destroy(const hal_brx_vpn_leftover &x)
{
    kq_status_t st = KQ_STATUS_SUCCESS;
    switch (x.kind) {
    case HAL_BRX_VPN_LEFTOVER_MAP:
        st = kq_api_tunnel_map_set(brx_handle, KQ_ACCESS_CMD_DELETE, x.tunnel_id, &x.map, 1);
        HAL_BRX_SDK_TRACE(tunnel_map_set, KQ_ACCESS_CMD_DELETE, st);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR kept tunnel map of tunnel_id 0x%x vfid %u: %s", x.tunnel_id, x.map.bridge_id,
                        kq_status_str(st));
        break;
    case HAL_BRX_VPN_LEFTOVER_DECAP:
        st = kq_api_tunnel_decap_rules_set(brx_handle, KQ_ACCESS_CMD_DESTROY, &x.decap_key, &x.decap_data);
        HAL_BRX_SDK_TRACE(tunnel_decap_rules_set, KQ_ACCESS_CMD_DESTROY, st);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR kept decap rule of tunnel_id 0x%x: %s", x.decap_data.tunnel_id, kq_status_str(st));
        break;
    case HAL_BRX_VPN_LEFTOVER_COUNTER:
        // The wrapper logs a refusal.
        st = hal_brx_sdk_flow_counter_unset(brx_handle, x.counter_type, x.id);
        break;
    case HAL_BRX_VPN_LEFTOVER_COUNTER_BINDING: {
        // Unbound first (one the chip no longer holds bound counts as
        // unbound), then destroyed.
        const kq_bridge_tunnel_counter_attr_t attr{x.counter_kind, x.tunnel_id};
        st = kq_api_bridge_tunnel_counter_bind_set(brx_handle, KQ_ACCESS_CMD_UNBIND, x.map.bridge_id, &attr, x.id);
        HAL_BRX_SDK_TRACE(bridge_tunnel_counter_bind_set, KQ_ACCESS_CMD_UNBIND, st);
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_BOUND) {
            HAL_BRX_ERR("ERR kept vni counter %u of tunnel_id 0x%x vfid %u: %s", x.id, x.tunnel_id, x.map.bridge_id,
                        kq_status_str(st));
            break;
        }
        st = hal_brx_sdk_flow_counter_unset(brx_handle, x.counter_type, x.id);
        break;
    }
    case HAL_BRX_VPN_LEFTOVER_TUNNEL: {
        uint32_t id = x.tunnel_id;
        st = kq_api_tunnel_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, &id);
        HAL_BRX_SDK_TRACE(tunnel_set, KQ_ACCESS_CMD_DESTROY, st);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR kept tunnel_id 0x%x: %s", x.tunnel_id, kq_status_str(st));
        break;
    }
    default:
        break;
    }
    return st;
}

// Flood groups the chip refused to unbind as their last next hop went: the
// record keeps them bound with an empty list (a batched change waits for
// its push instead).  Answers false at the first the chip refuses again.
HAL_BRX_NODISCARD bool unbind_emptied_flood_groups(hal_brx_backend *backend, hal_brx_vpn_module_data *d)
{
    struct ctx {
        hal_brx_backend *backend;
        bool ok;
    } c{backend, true};
    hash_table_foreach(
        d->logical_vpn_key_ht,
        [](void *v, void *arg) -> int {
            auto *c = static_cast<ctx *>(arg);
            auto *lvpn = static_cast<hal_brx_logical_vpn *>(v);
            if (!lvpn->flood_container || !(lvpn->flags & HAL_BRX_LVPN_FLOOD_MAPPED) ||
                (lvpn->flags & HAL_BRX_LVPN_FLOOD_PENDING) || hal_brx_vpn_nh_list_count(lvpn->nh_list_template))
                return HASH_TABLE_WALK_CONTINUE;
            c->ok = __hal_brx_vpn_flood_group_unset(c->backend, lvpn) != 0;
            return c->ok ? HASH_TABLE_WALK_CONTINUE : HASH_TABLE_WALK_STOP;
        },
        &c);
    return c.ok;
}

} // namespace

extern "C" {

void hal_brx_vpn_leftover_keep(hal_brx_backend *backend, const hal_brx_vpn_leftover *what)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d || !what)
        return;
    auto *x = HAL_BRX_CALLOC_OF(hal_brx_vpn_leftover, 1);
    *x = *what;
    x->next = nullptr;
    hal_brx_vpn_leftover **tail = &d->leftovers;
    while (*tail)
        tail = &(*tail)->next;
    *tail = x;
}

HAL_BRX_NODISCARD uint8_t hal_brx_vpn_leftovers_retry(hal_brx_backend *backend)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d)
        return 1;
    if (d->logical_vpn_key_ht && !unbind_emptied_flood_groups(backend, d))
        return 0;
    if (!hal_brx_mc_container_kept_retry(backend))
        return 0;
    // A VNI's own VLAN goes with the VNI: its domain may be kept too.
    if (!hal_brx_vlan_kept_retry(backend))
        return 0;
    // And a VLAN whose vports the chip would not read as it went.
    if (!hal_brx_vlan_free_owed_retry(backend))
        return 0;
    // The QinQ VNI marker's application, kept in its group as the VNI's
    // last marker went.
    if (!hal_brx_l2_qinq_vni_kept_retry(backend))
        return 0;
    while (hal_brx_vpn_leftover *x = d->leftovers) {
        if (destroy(*x) != KQ_STATUS_SUCCESS)
            return 0;
        d->leftovers = x->next;
        std::free(x);
    }
    return 1;
}

uint32_t hal_brx_vpn_leftover_count(hal_brx_backend *backend)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    uint32_t n = hal_brx_mc_container_kept_count() + hal_brx_vlan_kept_count() + hal_brx_vlan_free_owed_count() +
                 hal_brx_l2_qinq_vni_kept_count(backend);
    for (const hal_brx_vpn_leftover *x = d ? d->leftovers : nullptr; x; x = x->next)
        ++n;
    return n;
}

uint32_t hal_brx_vpn_refusal_mark(hal_brx_backend *backend)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    return hal_brx_vpn_leftover_count(backend) + (d ? d->kept_teardowns : 0);
}

void hal_brx_vpn_leftovers_release(hal_brx_vpn_module_data *d)
{
    while (hal_brx_vpn_leftover *x = d->leftovers) {
        d->leftovers = x->next;
        std::free(x);
    }
}

} // extern "C"
