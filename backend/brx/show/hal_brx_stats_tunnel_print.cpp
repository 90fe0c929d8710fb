// Tunnel and VNI statistics tables.
#include "hal_brx_stats_tunnel_print.h"

#include <kq_api_port_counter.h>
#include <kq_api_tunnel.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "overlay/hal_brx_gre.h"
#include "core/hal_brx_log.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "core/hal_brx_sdk_handle.h"
#include "overlay/hal_brx_vpn.h"
#include "overlay/hal_brx_vpn_tunnel.h"
#include "../sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "../sdkwrapper/hal_brx_sdk_tunnel_wrap.h"

namespace {

// Prints tunnel counters in one of two ways: for the VXLAN tunnel a single row followed by a table
// per VNI, for GRE one row per tunnel found by walking the GRE module's table. Both share the same
// heading and row printer, and each caller writes the closing rule. The VNI table walks the
// tunnel's map entries, filters them and reads three flow counters for each remaining one.
constexpr const char *k_rule = "------------------------------------------------------------------------------\n";
constexpr const char *k_vni_rule =
    "---------------------------------------------------------------------------------------------------\n";
// The VXLAN type in tunnel lookups and in logical VPN keys. It differs from the kind argument of
// hal_brx_stats_tunnels_print, where VXLAN is 0 and 1 means GRE.
constexpr uint32_t k_ln_type_vxlan = 1;

void tunnel_table_head(zof_out *out)
{
    zof_printf(out, "%s", k_rule);
    zof_printf(out, "%-10s %-12s %-12s %-12s %-12s\n", "TunnelId", "EncapPackets", "DecapPackets", "DecapErrors",
               "DecapDiscards");
    zof_printf(out, "%s", k_rule);
}

void tunnel_counters_row(zof_out *out, uint32_t tunnel_id)
{
    kq_tunnel_counter_t c{};
    // On failure an error line stands in for the row, so the caller can go on with its table.
    if (hal_brx_sdk_tunnel_counter_get(brx_handle, tunnel_id, &c) != KQ_STATUS_SUCCESS)
        zof_printf(out, "ERROR: Failed to get counters for tunnel %d\n", tunnel_id);
    else
        zof_printf(out, "0x%-8x %-12lu %-12lu %-12lu %-12lu\n", tunnel_id, static_cast<unsigned long>(c.encap_packets),
                   static_cast<unsigned long>(c.decap_packets), static_cast<unsigned long>(c.decap_errors),
                   static_cast<unsigned long>(c.decap_discards));
}

// An entry whose unset destroyed its SDK tunnel (and stopped before its
// overlay RIF went) has no tunnel to count: it gets no row.
int gre_row_cb(void *value, void *arg)
{
    const uint32_t id = static_cast<const hal_brx_gre_tunnel_entry *>(value)->tunnel_id;
    if (id)
        tunnel_counters_row(static_cast<zof_out *>(arg), id);
    return HASH_TABLE_WALK_CONTINUE;
}

// GRE tunnels are the GRE module's, one per tunnel interface (the VPN
// module's tunnel table holds only the VXLAN tunnel): a row for each that
// has its SDK tunnel, which the tunnel id index lists.
void gre_tunnels_print(zof_out *out)
{
    hal_brx_backend *backend = hal_brx_backend_get();
    const hal_brx_gre_module_data *gre = hal_brx_gre_module_data_get(backend);
    // Stays null without GRE module data, which the next test treats like having no tunnels.
    hash_table_t *tunnels = gre ? gre->tables[HAL_BRX_GRE_TUNNEL_KEY_HT] : nullptr;
    // Checked before the heading is written, so that no empty table appears. The 1 in the message
    // is the kind the user asked for.
    if (!tunnels || !hal_brx_gre_tunnel_count(backend)) {
        zof_printf(out, "Tunnel type %d not present\n", 1);
        return;
    }
    tunnel_table_head(out);
    hash_table_foreach(tunnels, gre_row_cb, out);
    zof_printf(out, "%s", k_rule);
}

} // namespace

extern "C" {

// Prints one row, or nothing when the entry is filtered out or a read fails. Each path returns
// continue, so a skipped entry never ends the walk.
int hal_brx_stats_tunnel_map_cb(void *value, void *arg)
{
    auto *out = static_cast<zof_out *>(arg);
    const auto *m = static_cast<const hal_brx_vpn_map_entry *>(value);
    if (!(m->flags & HAL_BRX_VPN_MAP_CREATED) || m->map.type != KQ_TUNNEL_TYPE_NVE_VXLAN)
        return HASH_TABLE_WALK_CONTINUE;
    hal_brx_backend *b = hal_brx_backend_get();
    const uint16_t vlan = hal_brx_vfid_vid_get(b, m->map.bridge_id);
    const hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_key(b, k_ln_type_vxlan, m->ln_key);
    // VNI statistics are enabled per logical VPN; an entry whose VPN is not found or lacks the
    // flag is passed over silently.
    if (!vpn || !(vpn->flags & HAL_BRX_LVPN_VNI_STATS))
        return HASH_TABLE_WALK_CONTINUE;
    // Pairs each counter with its warning. One HAL_BRX_WARN call serves all three, so each text
    // must take the VNI as a number and then the status as a string.
    struct read {
        uint32_t counter_id;
        const char *error;
        kq_flow_counter_set_t set;
    } reads[] = {
        {m->decap_counter_id, "WARN decap stats fetch failed for VNI - %d, Error - %s", {}},
        {m->encap_uc_counter_id, "WARN encap uc stats fetch failed for VNI - %d, Error - %s", {}},
        {m->encap_mc_counter_id, "WARN encap mc stats fetch failed for VNI - %d, Error - %s", {}},
    };
    // All three reads must succeed before anything is printed: one failure logs a warning and
    // drops the whole row, so no partly filled row appears.
    for (read &r : reads) {
        const kq_status_t st = hal_brx_sdk_flow_counter_get(brx_handle, r.counter_id, &r.set, 0);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN(r.error, m->map.vni, kq_status_str(st));
            return HASH_TABLE_WALK_CONTINUE;
        }
    }
    // The column order differs from the read order: encap unicast is reads[1], decap is reads[0]
    // and encap multicast is reads[2].
    zof_printf(out, "%-10d %-10d  %-12lu %-12lu %-12lu %-12lu %-12lu %-12lu\n", m->map.vni, vlan,
               static_cast<unsigned long>(reads[1].set.flow_counter_packets),
               static_cast<unsigned long>(reads[1].set.flow_counter_bytes),
               static_cast<unsigned long>(reads[0].set.flow_counter_packets),
               static_cast<unsigned long>(reads[0].set.flow_counter_bytes),
               static_cast<unsigned long>(reads[2].set.flow_counter_packets),
               static_cast<unsigned long>(reads[2].set.flow_counter_bytes));
    return HASH_TABLE_WALK_CONTINUE;
}

int hal_brx_stats_vxlan_vni_print(zof_out *out, hal_brx_vpn_tunnel_entry *tunnel)
{
    zof_printf(out, "\nPer VNI Statistics\n");
    zof_printf(out, "%s", k_vni_rule);
    zof_printf(out, "%-10s %-10s %-12s %-12s %-12s %-12s %-12s %-12s\n", "VNI", "VLAN", "EncapPkts", "EncapBytes",
               "DecapPkts", "DecapBytes", "EncapMCPkts", "EncapMCBytes");
    zof_printf(out, "%s", k_vni_rule);
    // A null tunnel is accepted as well and gives the empty table.
    if (tunnel && tunnel->map_ht)
        hash_table_foreach(tunnel->map_ht, hal_brx_stats_tunnel_map_cb, out);
    zof_printf(out, "%s", k_vni_rule);
    return 0;
}

void hal_brx_stats_tunnels_print(uint32_t kind, zof_out *out)
{
    // Rejects unknown kinds first, so past the next branch kind can only be 0.
    if (kind > 1) {
        zof_printf(out, "Unsupported/invalid tunnel type %d\n", kind);
        return;
    }
    if (kind == 1) {
        gre_tunnels_print(out);
        return;
    }
    hal_brx_vpn_tunnel_entry *tunnel = hal_brx_vpn_tunnel_find_by_type(hal_brx_backend_get(), k_ln_type_vxlan);
    if (!tunnel) {
        zof_printf(out, "Tunnel type %d not present\n", kind);
        return;
    }
    tunnel_table_head(out);
    // A failed counter read shows up as an error line here, and the VNI table is still printed.
    tunnel_counters_row(out, tunnel->tunnel_id);
    zof_printf(out, "%s", k_rule);
    hal_brx_stats_vxlan_vni_print(out, tunnel);
}

} // extern "C"
