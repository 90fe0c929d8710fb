// The unicast route dump.  Each list is its own walk filtered by route type,
// so a failed read ends only that list and the next one still prints.
#include "hal_brx_hw_route_print.h"

#include <memory>

#include "l3/hal_brx_l3.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_hw_multicast_print.h"
#include "hal_brx_hw_readback.h"
#include "hal_brx_hw_router_print.h"
#include "hal_brx_object_print.h"

namespace {

// Text for the %s of the list headings. The value printed always matches the IP version that
// routes_of_type_print puts in its key, since both come from the same flag.
const char *family_text(bool ipv4)
{
    return ipv4 ? "ipv4" : "ipv6";
}

// Forwards to the extern "C" printer, so the macro below and direct callers produce the same dump.
void unicast_objects_print(zof_out *out, uint32_t indent)
{
    hal_brx_hw_unicast_object_print(out, indent);
}

// Every virtual router's id, through each(vrid, indent + 4); the walk's
// error line at indent + 2.
template <class Each>
void vrids_walk(zof_out *out, uint32_t w, Each &&each)
{
    // The walk keeps its key, command and count in locals, so the route walks that each() starts
    // for one router cannot disturb the position in the router list.
    kq_router_id_t key = 0;
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t count = 1;
    while (count) {
        kq_router_id_t vrid = key;
        const kq_status_t st = kq_api_router_vrid_iter_get(brx_handle, cmd, &key, nullptr, &vrid, &count);
        // An error prints its line, while a passing status other than 0 ends the walk silently.
        // Without the second test, a count left at 1 would hand the same router to each() again
        // and again.
        if (hal_brx::hw::failed(out, w + 2, "kq_api_router_vrid_iter_get", st) || st != KQ_STATUS_SUCCESS)
            return;
        if (count)
            each(vrid, w + 4);
        cmd = KQ_ACCESS_CMD_GET_NEXT;
        key = vrid;
    }
}

// Walks one router's routes of one type and family. header is a format string that must take a %s
// for the family and then a %d for the router id, in that order.
void routes_of_type_print(const char *header, uint32_t type, uint16_t vrid, bool ipv4, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, header, family_text(ipv4), vrid);
    // The zeroed prefix is the starting point of GET_FIRST, and its version selects the family.
    // Later rounds replace the whole key with the last prefix read.
    kq_ip_prefix_t key{};
    key.version = ipv4 ? KQ_IP_VERSION_IPV4 : KQ_IP_VERSION_IPV6;
    kq_uc_route_filter_t filter{};
    // The filter goes with each call, so GET_NEXT steps from one route of this type to the next
    // and the loop needs no type test of its own.
    filter.filter_by_type = 1;
    filter.type = type;
    // The entry carries the whole next-hop array: kept off the stack.
    auto entry = std::make_unique<kq_uc_route_get_entry_t>();
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t count = 1;
    while (count) {
        *entry = kq_uc_route_get_entry_t{};
        const kq_status_t st = kq_api_router_uc_route_get(brx_handle, cmd, vrid, &key, &filter, entry.get(), &count);
        if (hal_brx::hw::failed(out, w + 2, "kq_api_router_uc_route_get", st) || st != KQ_STATUS_SUCCESS)
            return;
        if (count)
            hal_brx_hw_route_uc_entry_print(entry.get(), out, w + 4);
        cmd = KQ_ACCESS_CMD_GET_NEXT;
        // The prefix just read is the position for GET_NEXT. When count came back 0 the copy is
        // harmless, because the loop ends before using it.
        key = entry->network_addr;
    }
}

} // namespace

HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_UNICAST, unicast_objects_print);

extern "C" {

// Despite the name, this prints each router's multicast routes as well, through
// hal_brx_hw_routes_all_print.
void hal_brx_hw_unicast_object_print(zof_out *out, uint32_t w)
{
    hal_brx_hw_routes_all_print(out, w);
}

void hal_brx_hw_routes_all_print(zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-routes -\n");
    // The lists are nested by adding to the indent. With w = 0 the router heading is at 4, the
    // local, ip2me and next-hop headings at 6, each entry at 10 and its prefix at 12. The
    // separators stay at w + 2.
    vrids_walk(out, w, [&](uint16_t vrid, uint32_t at) {
        hal_brx_hw_vrid_routes_print(vrid, true, out, at);
        hal_brx_print_line(out, w + 2, "\n");
        hal_brx_hw_vrid_routes_print(vrid, false, out, at);
        hal_brx_print_line(out, w + 2, "\n");
        hal_brx_hw_vrid_mcast_routes_print(vrid, out, at);
        hal_brx_print_line(out, w + 2, "\n");
    });
}

// One family for the virtual routers found, without the multicast routes and separator lines of
// the full dump.
void hal_brx_hw_routes_print(bool ipv4, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-routes-%s\n", family_text(ipv4));
    vrids_walk(out, w, [&](uint16_t vrid, uint32_t at) { hal_brx_hw_vrid_routes_print(vrid, ipv4, out, at); });
}

void hal_brx_hw_vrid_routes_print(uint16_t vrid, bool ipv4, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-routes-%s - %d\n", family_text(ipv4), vrid);
    // Three independent walks: an error in one prints its line inside that list and the next still
    // runs.
    hal_brx_hw_vrid_routes_local_print(vrid, ipv4, out, w + 2);
    hal_brx_hw_vrid_routes_ip2me_print(vrid, ipv4, out, w + 2);
    hal_brx_hw_vrid_routes_nexthop_print(vrid, ipv4, out, w + 2);
}

void hal_brx_hw_vrid_routes_local_print(uint16_t vrid, bool ipv4, zof_out *out, uint32_t w)
{
    routes_of_type_print("hw-local-routes-%s - %d\n", KQ_UC_ROUTE_TYPE_LOCAL, vrid, ipv4, out, w);
}

void hal_brx_hw_vrid_routes_ip2me_print(uint16_t vrid, bool ipv4, zof_out *out, uint32_t w)
{
    routes_of_type_print("hw-ip2me-routes-%s - %d\n", KQ_UC_ROUTE_TYPE_IP2ME, vrid, ipv4, out, w);
}

void hal_brx_hw_vrid_routes_nexthop_print(uint16_t vrid, bool ipv4, zof_out *out, uint32_t w)
{
    routes_of_type_print("hw-nexthop-routes-%s - %d\n", KQ_UC_ROUTE_TYPE_NEXT_HOP, vrid, ipv4, out, w);
}

void hal_brx_hw_route_uc_entry_print(const kq_uc_route_get_entry_t *e, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-route-uc-entry -\n");
    // Zeroed so that the line below has a terminated string even if the conversion writes nothing.
    char prefix[128] = {};
    hw_ip_prefix_to_str(&e->network_addr, prefix);
    hal_brx_print_line(out, w + 2, "ip-address %s\n", prefix);
    hal_brx_hw_route_uc_data_print(&e->route_data, out, w + 2);
}

void hal_brx_hw_route_uc_data_print(const kq_uc_route_data_t *d, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-route-uc-data -\n");
    hal_brx_hw_router_action_print(d->action, out, w + 2);
    hal_brx_print_line(out, w + 2, "trap-priority %d\n", static_cast<int>(d->trap_prio));
    hal_brx_hw_route_type_print(d->type, out, w + 2);
    // uc_route_param is read according to the type: ecmp_id for a next-hop route, erif for a local
    // one. An ip2me route has neither, so its output ends at the type line.
    if (d->type == KQ_UC_ROUTE_TYPE_NEXT_HOP) {
        if (d->next_hop_cnt) {
            // This is the count as reported, while the loop below is bounded by the array, so a
            // count above KQ_ROUTE_NEXT_HOPS_MAX shows a larger number than the addresses listed.
            hal_brx_print_line(out, w + 2, "nexthops %d\n", static_cast<int>(d->next_hop_cnt));
            // Never past the record's array, whatever count the SDK reports.
            const uint32_t n = d->next_hop_cnt < KQ_ROUTE_NEXT_HOPS_MAX ? d->next_hop_cnt : KQ_ROUTE_NEXT_HOPS_MAX;
            for (uint32_t i = 0; i < n; ++i) {
                char ip[64] = {};
                hw_ip_addr_to_str(&d->next_hop_list[i], ip);
                hal_brx_print_line(out, w + 2, "ip-address[%02d] %s\n", static_cast<int>(i), ip);
            }
        }
        // Tested apart from the next-hop count, so a route can show addresses, an ECMP id, both or
        // neither.
        if (d->uc_route_param.ecmp_id)
            hal_brx_print_line(out, w + 2, "ecmp-id %d\n", static_cast<int>(d->uc_route_param.ecmp_id));
    } else if (d->type == KQ_UC_ROUTE_TYPE_LOCAL) {
        hal_brx_print_line(out, w + 2, "local-egress-rif %d\n", d->uc_route_param.erif);
    }
}

void hal_brx_hw_route_type_print(uint32_t type, zof_out *out, uint32_t w)
{
    static constexpr const char *kText[] = {"nexthop", "local", "ip2me"};
    // The type value is the index, so the order of kText matters: 1 gives "local", and 3 or more
    // gives "invalid" without touching the array.
    hal_brx_print_line(out, w, "route-type %s\n", type < 3 ? kText[type] : "invalid");
}

} // extern "C"
