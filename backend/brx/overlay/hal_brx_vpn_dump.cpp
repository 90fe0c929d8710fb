// The logical-network dump (slots 96 and 98) and the VNI statistics: the
// daemon's periodic poll (slot 99) and the clear the statistics code asks
// for.  Both read the VNI map counters; nothing is cached between calls.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <hal_ln.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_res.h"
#include "l2/hal_brx_l2.h"
#include "l2/hal_brx_bridge_vlan_db.h"
#include "l3/hal_brx_l3.h"
#include "hal_brx_logical_vpn.h"
#include "hal_brx_vpn_dump.h"
#include "port/hal_brx_port_parsing.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_vpn.h"
#include "hal_brx_vpn_map.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "sdkwrapper/hal_brx_sdk_tunnel_wrap.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_mc_container.h"

namespace {

// Checks that the VPN engine exists before fetching its data. A null result means there is no VPN
// module, and the public functions below then return without doing anything.
hal_brx_vpn_module_data *vpn_data(hal_brx_backend *backend)
{
    return hal_brx_vpn_engine_get(backend) ? hal_brx_vpn_module_data_get(backend) : nullptr;
}

void addr_text(uint8_t af, const uint8_t *addr, char *buf, size_t len)
{
    // Family 2 is read as IPv4 from the first 4 bytes of the 16-byte field. Every other value is
    // read as IPv6 from all 16. The callers pass 64-byte buffers, enough for the longest IPv6
    // text.
    inet_ntop(af == 2 ? AF_INET : AF_INET6, addr, buf, static_cast<socklen_t>(len));
}

// Lets a capturing lambda or a plain function serve as a C table callback. The captureless wrapper
// converts to a function pointer, and the address of fn travels as the context argument. The walk
// always continues and removes no element, so a return inside fn skips just that element.
template <class Fn>
void each(hash_table_t *t, Fn fn)
{
    // A null table counts as empty.
    if (!t)
        return;
    hash_table_foreach(
        t,
        [](void *v, void *arg) -> int {
            (*static_cast<Fn *>(arg))(v);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &fn);
}

// The VNI's created VXLAN map with statistics and a known daemon record, or
// NULL (the reason is a debug line).  skipped_text names the statistics check.
const hal_brx_vpn_map_entry *counted_map(hal_brx_logical_vpn *lvpn, const char *stats_off_text, uint32_t *ifindex)
{
    // Maps are keyed by the operational VLAN, not the admin one, together with the bridge. The
    // reserved half-word is set to 0 so the whole key has defined content.
    hal_brx_vpn_map_key key{lvpn->oper_vid, 0, lvpn->bridge_id};
    const hal_brx_vpn_map_entry *map = lvpn->tunnel ? hal_brx_vpn_map_find(lvpn->tunnel, &key) : nullptr;
    // A VNI without a tunnel ends here too, since its map stays null. An entry can also exist
    // without the created flag, and it is passed over before its counter ids are used.
    if (!map || !(map->flags & HAL_BRX_VPN_MAP_CREATED)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "map entry not created ");
        return nullptr;
    }
    if (map->map.type != KQ_TUNNEL_TYPE_NVE_VXLAN) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "tunnel type not vxlan - %d", static_cast<int>(map->map.type));
        return nullptr;
    }
    // The caller's text is used as the format string, so it may take at most two integers,
    // bridge_id and then vpn_id. A text without conversions is fine, because printf-style
    // formatting ignores surplus arguments.
    if (!(lvpn->flags & HAL_BRX_LVPN_VNI_STATS)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN_VERBOSE, stats_off_text, static_cast<int>(lvpn->bridge_id),
                       static_cast<int>(lvpn->vpn_id));
        return nullptr;
    }
    // The daemon's record supplies the interface index under which the poll reports. The clear
    // goes through the same check, so a VNI unknown to the daemon is neither reported nor cleared.
    const hal_logical_network *ln = hal_logical_network_find(lvpn->key.ln_type, lvpn->key.ln_key);
    if (!ln) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "failed to fetch stats for tunnel type - %d, tunnel key - %d. tunnel not found",
                       static_cast<int>(lvpn->key.ln_type), static_cast<int>(lvpn->key.ln_key));
        return nullptr;
    }
    // Index 0 is treated as no interface. The output argument is written only once every check has
    // passed, so callers may use it only with a non-null map.
    if (!ln->ifindex) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN, "failed to fetch stats for tunnel type - %d, tunnel key - %d. ifindex invalid",
                       static_cast<int>(lvpn->key.ln_type), static_cast<int>(lvpn->key.ln_key));
        return nullptr;
    }
    *ifindex = ln->ifindex;
    return map;
}

// Prints one block per logical VPN from the ID table. Both addresses are formatted with the VPN's
// single address_family, so local_ip and anycast_ip are taken to be of the same family.
void dump_logical_vpns(hal_brx_vpn_module_data *d, FILE *out)
{
    zof_printf(out, "\nLogical networks:\n=================\n");
    each(d->logical_vpn_id_ht, [out](void *v) {
        const auto *l = static_cast<hal_brx_logical_vpn *>(v);
        char local[64], anycast[64];
        addr_text(l->address_family, l->local_ip, local, sizeof local);
        addr_text(l->address_family, l->anycast_ip, anycast, sizeof anycast);
        zof_printf(out, "vpn_id: 0x%08x\n", l->vpn_id);
        zof_printf(out, "    ln_type: %s  ln_key: %u  local_ip: %s  anycast_ip: %s\n",
                   hal_brx_hal_ln_type_name_get(l->key.ln_type), l->key.ln_key, local, anycast);
        zof_printf(out, "    oper_up: %s  learn_enabled: %s  pevra_dual_link: %s  arp_suppress: %s\n",
                   hal_brx_yes_no_get(l->flags & HAL_BRX_LVPN_OPER), hal_brx_yes_no_get(l->flags & HAL_BRX_LVPN_LEARN),
                   hal_brx_yes_no_get(l->flags & HAL_BRX_LVPN_PEVRA_DUAL),
                   hal_brx_yes_no_get(l->flags & HAL_BRX_LVPN_ARP_SUPPRESS));
        // A VPN without a flood container prints container 0.
        zof_printf(out, "    admin_vid: %u  oper_vid: %u  ttl: %u  flood_group_mapped: %s  L3MC_container: %u\n",
                   l->admin_vid, l->oper_vid, l->ttl, hal_brx_yes_no_get(l->flags & HAL_BRX_LVPN_FLOOD_MAPPED),
                   l->flood_container ? l->flood_container->container_id : 0);
    });
}

// Prints one created map. The VLAN is not stored in the SDK map entry but looked up from its
// bridge_id, which is also printed as the vfid. Packet counts follow only if the logical VPN is
// found and has statistics switched on.
void dump_map(hal_brx_backend *backend, const hal_brx_vpn_map_entry *map, FILE *out)
{
    zof_printf(out, "type: %s", hal_brx_tunnel_type_name_get(map->map.type));
    if (map->map.type != KQ_TUNNEL_TYPE_NVE_VXLAN)
        return;
    zof_printf(out, "  direction: %s  vni: %u  vlan: %u  vfid: %u\n", hal_brx_tunnel_map_dir_name_get(map->map.direction),
               map->map.vni, hal_brx_vfid_vid_get(backend, map->map.bridge_id), map->map.bridge_id);
    const hal_brx_logical_vpn *l = hal_brx_logical_vpn_get_by_key(backend, 1, map->ln_key);
    if (!l || !(l->flags & HAL_BRX_LVPN_VNI_STATS))
        return;
    // The three reads share this buffer, so a value is printed only after its own read succeeded.
    // Otherwise a refused read would show the previous counter's number under the wrong label.
    kq_flow_counter_set_t c{};
    if (hal_brx_sdk_flow_counter_get(brx_handle, map->decap_counter_id, &c, 0) == KQ_STATUS_SUCCESS)
        zof_printf(out, "    decap packets: %lu", static_cast<unsigned long>(c.flow_counter_packets));
    if (hal_brx_sdk_flow_counter_get(brx_handle, map->encap_uc_counter_id, &c, 0) == KQ_STATUS_SUCCESS)
        zof_printf(out, "    encap unicast packets: %lu", static_cast<unsigned long>(c.flow_counter_packets));
    if (hal_brx_sdk_flow_counter_get(brx_handle, map->encap_mc_counter_id, &c, 0) == KQ_STATUS_SUCCESS)
        zof_printf(out, "    encap multicast packets: %lu\n", static_cast<unsigned long>(c.flow_counter_packets));
}

// Walks the tunnels and, inside each one, its own map table, so the map heading and the parsing
// depth are repeated for every tunnel. The nested walks are over different tables from the outer
// one.
void dump_tunnels(hal_brx_backend *backend, hal_brx_vpn_module_data *d, FILE *out)
{
    zof_printf(out, "\nHW tunnels:\n===========\n");
    each(d->tunnel_key_ht, [backend, out](void *v) {
        const auto *t = static_cast<hal_brx_vpn_tunnel_entry *>(v);
        char sip[64];
        hw_ip_addr_to_str(&t->underlay_sip, sip);
        zof_printf(out, "tunnel id: 0x%08x\n", t->tunnel_id);
        zof_printf(out, "    type: %s  direction: %s  vrid: %u\n", hal_brx_tunnel_type_name_get(t->key.type),
                   hal_brx_tunnel_dir_name_get(t->key.direction), t->key.router_id);
        zof_printf(out, "    underlay_sip: %s  ttl: %u  NVE_port: 0x%08x\n", sip, t->ttl,
                   t->vpn_port ? t->vpn_port->port_logical_id : 0);
        // A refused counter read leaves out this line only; the rest of the tunnel is still
        // printed.
        kq_tunnel_counter_t c{};
        if (hal_brx_sdk_tunnel_counter_get(brx_handle, t->tunnel_id, &c) == KQ_STATUS_SUCCESS)
            zof_printf(out, "    encap_packets: %lu  decap_packets: %lu  decap_errors: %lu  decap_discards: %lu\n",
                       static_cast<unsigned long>(c.encap_packets), static_cast<unsigned long>(c.decap_packets),
                       static_cast<unsigned long>(c.decap_errors), static_cast<unsigned long>(c.decap_discards));
        // The isolation table is made on first use, so a tunnel that never needed one prints no
        // heading. Its elements are pointers to 32-bit port ids.
        if (t->isolate_ht) {
            zof_printf(out, "    Isolate ports:");
            each(t->isolate_ht, [out](void *lid) { zof_printf(out, " 0x%x", *static_cast<uint32_t *>(lid)); });
            zof_printf(out, "\n");
        }
        zof_printf(out, "\nHW tunnel maps:\n===============\n");
        // The depth is read from the port code, not from the configuration variable, and 0 is
        // shown as the default.
        const uint16_t depth = hal_brx_port_parsing_depth_get(backend);
        if (!depth)
            zof_printf(out, "parsing depth: default\n");
        else
            zof_printf(out, "parsing depth: %u\n", depth);
        each(t->map_ht, [backend, out](void *m) {
            const auto *map = static_cast<hal_brx_vpn_map_entry *>(m);
            if (map->flags & HAL_BRX_VPN_MAP_CREATED)
                dump_map(backend, map, out);
        });
    });
}

// Prints each rule with its traffic. A rule made in relaxed mode has a zeroed underlay_sip,
// because its key matches the local address alone.
void dump_decap_rules(hal_brx_backend *backend, hal_brx_vpn_module_data *d, FILE *out)
{
    zof_printf(out, "\nHW decap rules:\n===============\n");
    each(d->decap_ht, [backend, out](void *v) {
        const auto *r = static_cast<hal_brx_vpn_decap_entry *>(v);
        char dip[64], sip[64];
        hw_ip_addr_to_str(&r->key.underlay_dip, dip);
        hw_ip_addr_to_str(&r->key.underlay_sip, sip);
        zof_printf(out, "type: %s  key: %s  underlay_vrid: %u  underlay_dip: %s  underlay_sip: %s\n",
                   hal_brx_tunnel_type_name_get(r->key.tunnel_type),
                   hal_brx_decap_field_type_name_get(r->key.key_fields_type), r->key.underlay_vrid, dip, sip);
        // Starts at zero because a rule may have no counter: when the chip runs out of them, the
        // rule is made with counter_id 0. Such a rule skips the read and prints 0 packets and 0
        // bytes.
        kq_flow_counter_set_t c{};
        if (r->data.counter_id)
            hal_brx::dropped(hal_brx_acl_counter_get(backend, r->data.counter_id, &c), hal_brx::why::read_changes_nothing);
        zof_printf(out, "      tunnel_id: 0x%08x  action: %s  counter_id: %u  packets: %lu  bytes: %lu\n",
                   r->data.tunnel_id, kq_router_action_str(static_cast<int>(r->data.action)), r->data.counter_id,
                   static_cast<unsigned long>(c.flow_counter_packets), static_cast<unsigned long>(c.flow_counter_bytes));
    });
}

// One logical VPN of the clear: its decapsulation counter, then its
// encapsulated-unicast one; a failed decapsulation clear leaves the other.
void hal_brx_logical_vpn_clear_cb(void *v)
{
    auto *l = static_cast<hal_brx_logical_vpn *>(v);
    uint32_t ifindex = 0;
    // This caller needs only the map; the interface index is fetched because the shared check
    // demands it.
    const hal_brx_vpn_map_entry *map = counted_map(l, "vni stats not enabled", &ifindex);
    if (!map)
        return;
    // Id 0 means no counter was assigned, so there is nothing to clear. The two counters handled
    // here are the same two the poll reports.
    if (map->decap_counter_id) {
        const kq_status_t st = hal_brx_sdk_flow_counter_clear(brx_handle, map->decap_counter_id);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN decap stats clear failed for tunnel type - %d, tunnel key - %d, Error - %s",
                         static_cast<int>(l->key.ln_type), static_cast<int>(l->key.ln_key), kq_status_str(st));
            return;
        }
    }
    if (map->encap_uc_counter_id) {
        // A failure here is only logged, and the decapsulation counter cleared just before stays
        // cleared.
        const kq_status_t st = hal_brx_sdk_flow_counter_clear(brx_handle, map->encap_uc_counter_id);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_WARN("WARN encap stats clear failed for tunnel type - %d, tunnel key - %d, Error - %s",
                         static_cast<int>(l->key.ln_type), static_cast<int>(l->key.ln_key), kq_status_str(st));
    }
}

} // namespace

extern "C" {

// Writes the sections in a fixed order: logical VPNs, tunnels with their maps, decapsulation
// rules, then the multicast containers. Without a VPN module or an output stream it prints
// nothing.
void hal_brx_logical_vpn_info_dump(hal_brx_backend *backend, FILE *out)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d || !out)
        return;
    dump_logical_vpns(d, out);
    dump_tunnels(backend, d, out);
    dump_decap_rules(backend, d, out);
    hal_brx_mc_container_info_dump(backend, out, 5);
}

// Collects one record per countable VNI and hands them to the daemon in a single call. The values
// are the counters as read, not differences since the last poll.
void hal_brx_logical_vpn_poll_stats(hal_brx_backend *backend)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d || !d->logical_vpn_id_ht || !hash_table_count(d->logical_vpn_id_ht))
        return;
    // The table size is the upper bound for the records, since VNIs may be skipped. With 5 VNIs, 2
    // without statistics and 1 whose read fails, n is 5 and filled ends at 2.
    const uint32_t n = static_cast<uint32_t>(hash_table_count(d->logical_vpn_id_ht));
    auto *records = HAL_BRX_CALLOC_OF(hal_tunnel_stats, n);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_VPN_VERBOSE, "polling stats for all vni");
    uint32_t filled = 0;
    each(d->logical_vpn_id_ht, [&](void *v) {
        auto *l = static_cast<hal_brx_logical_vpn *>(v);
        uint32_t ifindex = 0;
        const hal_brx_vpn_map_entry *map = counted_map(
            l, "stats collection skipped, vni stats not enabled for vpd bridge-id - %d, vpn-id - %d", &ifindex);
        // The second test keeps the writes inside the array, whose size was fixed before the walk.
        if (!map || filled >= n)
            return;
        kq_flow_counter_set_t decap{}, encap{};
        kq_status_t st = hal_brx_sdk_flow_counter_get(brx_handle, map->decap_counter_id, &decap, 0);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN decap stats fetch failed for tunnel type - %d, tunnel key - %d, Error - %s",
                         static_cast<int>(l->key.ln_type), static_cast<int>(l->key.ln_key), kq_status_str(st));
            return;
        }
        st = hal_brx_sdk_flow_counter_get(brx_handle, map->encap_uc_counter_id, &encap, 0);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_WARN("WARN encap stats fetch failed for tunnel type - %d, tunnel key - %d, Error - %s",
                         static_cast<int>(l->key.ln_type), static_cast<int>(l->key.ln_key), kq_status_str(st));
            return;
        }
        // A slot is taken only after both reads succeeded, so no half-filled record is sent and
        // the used records lie together at the front.
        hal_tunnel_stats &r = records[filled++];
        r.ifindex = ifindex;
        r.vni = l->key.ln_key;
        r.decap_bytes = decap.flow_counter_bytes;
        r.decap_packets = decap.flow_counter_packets;
        r.encap_bytes = encap.flow_counter_bytes;
        r.encap_packets = encap.flow_counter_packets;
    });
    // The daemon is not called when no VNI gave a record. The array stays owned by this function
    // and is freed below whether or not it was sent.
    if (filled)
        hal_tunnel_set_stats(records, filled);
    std::free(records);
}

// Applies the clear to every logical VPN. A failure on one VNI is logged and does not stop the
// walk, and the caller gets no result.
void hal_brx_logical_vpn_clear_stats(hal_brx_backend *backend)
{
    hal_brx_vpn_module_data *d = vpn_data(backend);
    if (!d || !d->logical_vpn_id_ht || !hash_table_count(d->logical_vpn_id_ht))
        return;
    each(d->logical_vpn_id_ht, hal_brx_logical_vpn_clear_cb);
}

} // extern "C"
