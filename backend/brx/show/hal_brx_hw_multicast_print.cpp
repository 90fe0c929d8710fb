// The multicast dump.  A failed route or activity read ends that virtual
// router's list; a failed container read ends only the container, and the
// route's activity is still read.
#include "hal_brx_hw_multicast_print.h"

#include <memory>

#include <kq_api_fdb_mc_ip.h>

#include "l3/hal_brx_l3.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_hw_readback.h"
#include "hal_brx_hw_router_print.h"
#include "hal_brx_hw_vlan_fdb_print.h"
#include "hal_brx_object_print.h"

namespace {

// Local forwarder that gives the registration below a function of this file. The exported entry
// point is declared in the header, so it can be called before its definition.
void multicast_objects_print(zof_out *out, uint32_t indent)
{
    hal_brx_hw_multicast_object_print(out, indent);
}

} // namespace

HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_MULTICAST, multicast_objects_print);

extern "C" {

void hal_brx_hw_multicast_object_print(zof_out *out, uint32_t w)
{
    hal_brx_hw_mcast_routes_print(out, w);
}

// Walks the virtual routers with the shared iterate helper: the first lambda fetches the router
// after the key, the second prints its routes at the indent the helper hands it. The route printer
// returns nothing, so an error inside one router does not stop the walk over the others.
void hal_brx_hw_mcast_routes_print(zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-multicast-routes -\n");
    hal_brx::hw::iterate<kq_router_id_t>(
        out, w + 2, "kq_api_router_vrid_iter_get",
        [](kq_access_cmd_t cmd, const kq_router_id_t *key, kq_router_id_t *got, uint32_t *count) {
            return kq_api_router_vrid_iter_get(brx_handle, cmd, key, nullptr, got, count);
        },
        [&](kq_router_id_t vrid, uint32_t at) { hal_brx_hw_vrid_mcast_routes_print(vrid, out, at); });
}

// Walks one router's routes with a first/next cursor. For each route it prints the entry, then the
// container the entry names, then the activity from a separate read.
void hal_brx_hw_vrid_mcast_routes_print(uint16_t vrid, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-multicast-routes - %d\n", vrid);
    kq_mc_route_key_t key{};
    // Value-initialised and passed unchanged on each step, so the whole walk runs under one
    // selection.
    const kq_mc_route_filter_t filter{};
    // The entry carries the whole egress RIF array: kept off the stack.
    auto entry = std::make_unique<kq_mc_route_get_entry_t>();
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    // Starts at 1 so that the loop is entered. The SDK replaces it with the number of routes
    // returned, and 0 ends the walk.
    uint32_t count = 1;
    while (count) {
        *entry = kq_mc_route_get_entry_t{};
        // The entry is cleared before each read, so a field the SDK leaves alone shows as zero and
        // not as the previous route's value.
        const kq_status_t st = kq_api_router_mc_route_get(brx_handle, cmd, vrid, &key, &filter, entry.get(), &count);
        if (hal_brx::hw::failed(out, w + 2, "kq_api_router_mc_route_get", st) || st != KQ_STATUS_SUCCESS)
            return;
        if (count) {
            hal_brx_hw_mc_route_entry_print(entry.get(), out, w + 4);
            hal_brx_hw_mcast_container_print(entry->data.egress_container_id, out, w + 4);
            // The activity call takes a pointer to a key that is not const. Giving it a copy keeps
            // entry->key intact, which is needed below as the cursor for the next step.
            kq_mc_route_key_t route = entry->key;
            uint32_t activity = 0;
            const kq_status_t ast =
                kq_api_router_mc_route_activity_get(brx_handle, KQ_ACCESS_CMD_READ, vrid, &route, &activity);
            // Only an error ends the list. Another status that is not a success leaves the
            // activity at 0, and the route prints as not active.
            if (hal_brx::hw::failed(out, w + 2, "kq_api_router_mc_route_activity_get", ast))
                return;
            hal_brx_print_line(out, w + 2, "is-active %s\n", activity ? "yes" : "no");
        }
        // The key just read becomes the cursor. Leaving the command at first would return the same
        // route again and the loop would not end.
        cmd = KQ_ACCESS_CMD_GET_NEXT;
        key = entry->key;
    }
}

// Prints the three parts of a route entry two columns under its heading. The entry must not be
// null, since its parts are addressed without a test.
void hal_brx_hw_mc_route_entry_print(const kq_mc_route_get_entry_t *e, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-multicast-route-entry -\n");
    hal_brx_hw_mc_route_key_print(&e->key, out, w + 2);
    hal_brx_hw_mc_route_attributes_print(&e->attributes, out, w + 2);
    hal_brx_hw_mc_route_data_print(&e->data, out, w + 2);
}

void hal_brx_hw_mc_route_key_print(const kq_mc_route_key_t *k, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-multicast-route-key -\n");
    // One buffer serves both addresses, so the source must be printed before the group is
    // converted into it.
    char text[128] = {};
    hw_ip_prefix_to_str(&k->source_addr, text);
    hal_brx_print_line(out, w + 2, "source-ip %s\n", text);
    hw_ip_prefix_to_str(&k->mc_group_addr, text);
    hal_brx_print_line(out, w + 2, "group-address %s\n", text);
    hal_brx_print_line(out, w + 2, "ingress-rif 0x%x\n", k->ingress_rif);
}

void hal_brx_hw_mc_route_attributes_print(const kq_mc_route_attributes_t *a, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-multicast-route-attributes -\n");
    hal_brx_hw_mc_rpf_action_print(a->rpf_action, out, w + 2);
    // 1 is dec and 2 is set; 0 and anything above 2 print as invalid. The value on the next line
    // is printed whichever command applies.
    hal_brx_print_line(out, w + 2, "ttl-cmd %s\n", a->ttl_cmd == 1 ? "dec" : a->ttl_cmd == 2 ? "set" : "invalid");
    hal_brx_print_line(out, w + 2, "ttl-value %d\n", static_cast<int>(a->ttl_val));
    hal_brx_print_line(out, w + 2, "router-prio -\n");
    // Only a manual priority has a number to show. For lpm, type 2, the prio field is left out of
    // the dump.
    if (a->prio_type == 1) {
        hal_brx_print_line(out, w + 4, "prio-type manual\n");
        hal_brx_print_line(out, w + 4, "prio %d\n", a->prio);
    } else if (a->prio_type == 2) {
        hal_brx_print_line(out, w + 4, "prio-type lpm\n");
    } else {
        hal_brx_print_line(out, w + 4, "prio-type invalid\n");
    }
    hal_brx_print_line(out, w + 2, "rpf-group-id %d\n", static_cast<int>(a->rpf_group_id));
}

void hal_brx_hw_mc_route_data_print(const kq_mc_route_data_t *d, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-multicast-route-data -\n");
    hal_brx_hw_router_action_print(d->action, out, w + 2);
    hal_brx_print_line(out, w + 2, "ingress-rif 0x%x\n", d->ingress_rif);
    hal_brx_print_line(out, w + 2, "egress-rif-list -\n");
    // Never past the record's array, whatever count the SDK reports.
    const uint32_t n =
        d->egress_rif_count < KQ_MC_ROUTE_EGRESS_RIFS_MAX ? d->egress_rif_count : KQ_MC_ROUTE_EGRESS_RIFS_MAX;
    for (uint32_t i = 0; i < n; ++i)
        hal_brx_print_line(out, w + 4, "egress-rif[%d] %d\n", static_cast<int>(i), d->egress_rif_list[i]);
    // The container id is only a number here. The route walk prints the container's contents after
    // the entry, from this same field.
    hal_brx_print_line(out, w + 2, "egress-mc-container-id %d\n", static_cast<int>(d->egress_container_id));
    hal_brx_print_line(out, w + 2, "trap-prio %d\n", static_cast<int>(d->trap_prio));
}

void hal_brx_hw_mc_rpf_action_print(uint32_t action, zof_out *out, uint32_t w)
{
    static constexpr const char *kText[] = {"disabled", "drop", "trap", "directional", "drop list", "trap list"};
    // The bound is the length of the table and must grow with it: action 5 prints trap list, 6
    // prints invalid. The parameter is unsigned, so no negative index can get past the test.
    hal_brx_print_line(out, w, "rpf-action %s\n", action < 6 ? kText[action] : "invalid");
}

// Reads a container in two calls: the first, with a null list, asks for the number of next hops,
// and the second fills an array of that size. Errors return to the route walk, which goes on to
// read the activity.
void hal_brx_hw_mcast_container_print(uint32_t id, zof_out *out, uint32_t w)
{
    kq_mc_container_attributes_t attrs{};
    uint32_t count = 0;
    kq_status_t st = kq_api_mc_container_get(brx_handle, KQ_ACCESS_CMD_GET, id, nullptr, &count, &attrs);
    if (hal_brx::hw::failed(out, w, "kq_api_mc_container_get", st))
        return;
    // A container without next hops prints nothing, not even its heading, and no empty array is
    // allocated.
    if (st != KQ_STATUS_SUCCESS || count == 0)
        return;
    hal_brx_print_line(out, w, "hw-multicast-container -\n");
    hal_brx::hw::sdk_list<kq_mc_next_hop_t> list;
    list.items = HAL_BRX_CALLOC_OF(kq_mc_next_hop_t, count);
    // The second call overwrites count with its own answer, so the size of the allocation is kept
    // apart.
    const uint32_t given = count;
    st = kq_api_mc_container_get(brx_handle, KQ_ACCESS_CMD_GET, id, list.items, &count, &attrs);
    // Any other passing status answers no next hops (the container went
    // between the two reads): the zeroed list holds none the chip has.
    if (hal_brx::hw::failed(out, w + 2, "kq_api_mc_container_get", st) || st != KQ_STATUS_SUCCESS)
        return;
    // The container can change between the two calls. With room for 4, an answer of 3 prints 3
    // next hops, and an answer of 6 prints 4, so the loop stays inside the array.
    list.count = count < given ? count : given;
    // The second call filled attrs again, so the attributes and the next hops shown come from the
    // same read.
    hal_brx_hw_mc_container_attributes_print(&attrs, out, w + 4);
    hal_brx_print_line(out, w + 2, "multicast-nexthops %d\n", static_cast<int>(list.count));
    for (const kq_mc_next_hop_t &nh : list)
        hal_brx_hw_mc_nexthop_print(&nh, out, w + 4, nullptr);
}

void hal_brx_hw_mc_container_attributes_print(const kq_mc_container_attributes_t *a, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-multicast-container-attributes -\n");
    hal_brx_hw_mc_container_type_print(a->type, out, w + 2);
    hal_brx_print_line(out, w + 2, "min-mtu %d\n", static_cast<int>(a->min_mtu));
    hal_brx_print_line(out, w + 2, "fid %d\n", a->fid);
}

void hal_brx_hw_mc_container_type_print(uint32_t type, zof_out *out, uint32_t w)
{
    // Type 0 has the name invalid itself, so it prints the same line as a type beyond the table.
    static constexpr const char *kText[] = {"invalid", "erif", "nve flood", "bridge mc", "port", "vlan-unaware"};
    hal_brx_print_line(out, w, "mc-container-type %s\n", type < 6 ? kText[type] : "invalid");
}

void hal_brx_hw_mc_nexthop_print(const kq_mc_next_hop_t *nh, zof_out *out, uint32_t w, uint64_t *total)
{
    // Added before the type is looked at, so a next hop of an unknown type counts as well. The
    // container dump passes null and keeps no total.
    if (total)
        *total += sizeof(kq_mc_next_hop_t);
    hal_brx_print_line(out, w, "hw-multicast-next-hop -\n");
    // The type decides which member of data holds the next hop. A member must not be read under
    // another type.
    switch (nh->type) {
    case KQ_MC_NEXT_HOP_TYPE_VIF:
        hal_brx_print_line(out, w + 2, "nh-type vif\n");
        hal_brx_hw_router_vinterface_print(&nh->data.vif, out, w + 2);
        break;
    case KQ_MC_NEXT_HOP_TYPE_LOG_PORT:
        hal_brx_print_line(out, w + 2, "nh-type logical port\n");
        // Shown in decimal and in hex with its prefix: 65536 prints as 65536(0x10000).
        hal_brx_print_line(out, w + 2, "logical-port-id %d(%#x)\n", static_cast<int>(nh->data.log_port),
                           nh->data.log_port);
        break;
    case KQ_MC_NEXT_HOP_TYPE_ECMP:
        hal_brx_print_line(out, w + 2, "nh-type ecmp\n");
        hal_brx_print_line(out, w + 2, "ecmp-id %d\n", static_cast<int>(nh->data.ecmp_id));
        break;
    case KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP: {
        char ip[64] = {};
        hw_ip_addr_to_str(&nh->data.tunnel_encap_ip.underlay_dip, ip);
        hal_brx_print_line(out, w + 2, "nh-type tunnel encap ip %s tunnel-id 0x%x\n", ip,
                           nh->data.tunnel_encap_ip.tunnel_id);
        break;
    }
    default:
        hal_brx_print_line(out, w + 2, "nh-type invalid\n");
        break;
    }
}

// The heading comes before the null test, so a null key or a failed read still leaves a heading.
// The key is printed only once the group was read, so a key without a group is not shown as if the
// chip held it.
void hal_brx_hw_mcast_ip_entry_print(const kq_fdb_mc_ip_key_t *key, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-multicast-ip-entry -\n");
    if (!key)
        return;
    kq_fdb_mc_action_t action{};
    const kq_status_t st = kq_api_fdb_mc_ip_addr_group_get(brx_handle, key, &action);
    // A missing group is no error, but there is nothing of it to show.
    if (hal_brx::hw::failed(out, w + 2, "kq_api_fdb_mc_ip_addr_group_get", st) || st != KQ_STATUS_SUCCESS)
        return;
    hal_brx_hw_bridge_fdb_mc_ip_key_print(key, out, w + 2);
    hal_brx_hw_bridge_fdb_mc_action_print(&action, out, w + 2);
    // Only an error hides the activity: a passing status leaves it unset,
    // which reads as inactive.
    uint32_t activity = 0;
    const kq_status_t ast = kq_api_fdb_mc_ip_addr_group_activity_get(brx_handle, KQ_ACCESS_CMD_READ, key, &activity);
    if (hal_brx::hw::failed(out, w + 2, "kq_api_fdb_mc_ip_addr_group_activity_get", ast))
        return;
    hal_brx_print_line(out, w + 2, "is-active %s\n", activity ? "yes" : "no");
}

// Writes nothing for a caller that asks for all containers. In this dump they appear under the
// routes that use them, through hal_brx_hw_mcast_container_print.
void hal_brx_hw_mcast_containers_print(zof_out *, uint32_t) {}

} // extern "C"
