// The ECMP container dump and the next-hop printers.
#include "hal_brx_hw_nexthop_print.h"
#include "core/hal_brx_status.h"

#include <cstdio>

#include "l3/hal_brx_l3.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_hw_readback.h"
#include "hal_brx_hw_value_text.h"

namespace {

using hal_brx::hw::print_value;
using hal_brx::hw::value_names;

constexpr value_names kEcmpType{
    "router-ecmp-type : ",
    "invalid",
    {{0, "static"}, {1, "resilient"}, {2, "consistent"}, {3, "dynamic"}, {4, "adaptive-routing"}}};
constexpr value_names kContainerType{"router-ecmp-container-type : ", "invalid",
                                     {{0, "ip"}, {1, "mpls"}, {2, "nve"}, {3, "nve-multicast"}}};

// These four are the values of a next-hop key's type that the key printer knows. 0 and anything
// above 4 print as nh-type-invalid.
constexpr uint32_t kNhTypeIp = 1;
constexpr uint32_t kNhTypeTunnel = 2;
constexpr uint32_t kNhTypeMcContainer = 3;
constexpr uint32_t kNhTypeMpls = 4;
constexpr size_t kLabelTextSize = 192;
constexpr size_t kAddrTextSize = 64; // the longest IPv6 text and then some

// A count-first next-hop list of a container, printed under its heading.
// False when the read failed (its error line printed), which ends the
// container.
template <class Get>
HAL_BRX_NODISCARD bool next_hop_list_print(uint32_t ecmp_id, const char *function, const char *heading, Get get, zof_out *out,
                         uint32_t indent)
{
    hal_brx::hw::sdk_list<kq_next_hop_t> list;
    // The configured and the operational getter take the same arguments. The lambda binds the
    // handle and the container id, which leaves read_list the list and the count.
    const auto got = hal_brx::hw::read_list(out, indent, function, list, [&](kq_next_hop_t *nhs, uint32_t *count) {
        return get(brx_handle, ecmp_id, nhs, count);
    });
    if (got == hal_brx::hw::read::error)
        return false;
    if (got == hal_brx::hw::read::ok) {
        hal_brx_print_line(out, indent, "%s\n", heading);
        for (const kq_next_hop_t &nh : list)
            hal_brx_hw_nexthop_print(&nh, out, indent + 2);
    }
    // An empty list ends here too: it prints no heading and counts as read, so the caller goes on.
    return true;
}

} // namespace

extern "C" {

void hal_brx_hw_nexthop_object_print(zof_out *out, uint32_t indent)
{
    hal_brx_hw_router_ecmps_print(out, indent);
}

// Walks the containers with a first/next cursor and prints each one followed by a blank line. An
// error inside one container only shortens that container, because its printer returns nothing.
void hal_brx_hw_router_ecmps_print(zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-router-ecmps:\n");
    kq_ecmp_id_t key = 0;
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t count = 1;
    while (count) {
        // Reset on each round, so a call that fills in no id is seen as 0 below and not as the
        // previous container.
        kq_ecmp_id_t got = 0;
        const kq_status_t st = kq_api_router_ecmp_iter_get(brx_handle, cmd, &key, nullptr, &got, &count);
        if (hal_brx::hw::failed(out, indent + 2, "kq_api_router_ecmp_iter_get", st))
            return;
        // Container ids start at 1: an id of 0 is no container, and a
        // passing status without one ends the walk as well.
        if (got == 0 || st != KQ_STATUS_SUCCESS)
            return;
        if (count) {
            hal_brx_hw_router_ecmp_print(got, out, indent + 2);
            hal_brx_print_line(out, indent + 2, "\n");
        }
        // The id just returned becomes the cursor. With containers 1 and 5 the calls are first,
        // which gives 1, next after 1, which gives 5, and next after 5, which ends the walk.
        cmd = KQ_ACCESS_CMD_GET_NEXT;
        key = got;
    }
}

// Prints the attributes, then the configured list, then the operational one. Each read that fails
// ends the container, so a list is not shown without the attributes above it.
void hal_brx_hw_router_ecmp_print(uint32_t ecmp_id, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-router-ecmp : %d\n", ecmp_id);
    kq_ecmp_attributes_t attr{};
    const kq_status_t st = kq_api_router_ecmp_attributes_get(brx_handle, ecmp_id, &attr);
    if (hal_brx::hw::unread(out, indent + 2, "kq_api_router_ecmp_attributes_get", st))
        return;
    hal_brx_hw_router_ecmp_attributes_print(&attr, out, indent + 2);
    if (!next_hop_list_print(ecmp_id, "kq_api_router_ecmp_get", "nexthop-list:", kq_api_router_ecmp_get, out,
                             indent + 2))
        return;
    // The last section, so its result decides nothing and is dropped explicitly. A failure has
    // already printed its own line.
    hal_brx::dropped(next_hop_list_print(ecmp_id, "kq_api_router_operational_ecmp_get", "operational-nexthop-list:",
                        kq_api_router_operational_ecmp_get, out, indent + 2), hal_brx::why::read_changes_nothing);
}

void hal_brx_hw_router_ecmp_attributes_print(const kq_ecmp_attributes_t *attr, zof_out *out, uint32_t indent)
{
    if (!attr)
        return;
    hal_brx_print_line(out, indent, "hw-router-ecmp-attributes:\n");
    hal_brx_hw_ecmp_type_print(attr->ecmp_type, out, indent + 2);
    hal_brx_hw_ecmp_container_type_print(attr->container_type, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "active-flow-timer : %d\n", attr->active_flow_timer);
    hal_brx_print_line(out, indent + 2, "group-size : %d\n", attr->group_size);
    hal_brx_print_line(out, indent + 2, "max-unbalanced-time : %d\n", attr->max_unbalanced_time);
}

void hal_brx_hw_ecmp_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kEcmpType, type);
}

void hal_brx_hw_ecmp_container_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kContainerType, type);
}

// With the dump started at indent 0, the container sits at 2, its list headings at 4, each next
// hop at 6, the key line at 8 and the data fields at 12. A null record prints nothing.
void hal_brx_hw_nexthop_print(const kq_next_hop_t *nh, zof_out *out, uint32_t indent)
{
    if (!nh)
        return;
    hal_brx_print_line(out, indent, "nexthop-entry:\n");
    hal_brx_hw_nexthop_key_print(&nh->next_hop_key, out, indent + 2);
    hal_brx_hw_nexthop_data_print(&nh->next_hop_data, out, indent + 2);
}

void hal_brx_hw_nexthop_key_print(const kq_next_hop_key_t *key, zof_out *out, uint32_t indent)
{
    if (!key)
        return;
    const auto &entry = key->next_hop_key_entry;
    char addr[kAddrTextSize] = {};
    // The type decides which member of the entry is valid, so each case reads only its own.
    switch (key->type) {
    case kNhTypeIp:
        hw_ip_addr_to_str(&entry.ip.address, addr);
        hal_brx_print_line(out, indent, "nh-type-ip : ip %s rif %d\n", addr, entry.ip.rif);
        break;
    case kNhTypeTunnel:
        hw_ip_addr_to_str(&entry.tunnel.underlay_dip, addr);
        hal_brx_print_line(out, indent, "nh-type-encap : underlay-ip %s tunnel-id 0x%x\n", addr,
                           entry.tunnel.tunnel_id);
        break;
    case kNhTypeMcContainer:
        hal_brx_print_line(out, indent, "nh-type-mc-container mc-container-id : %d\n", entry.mc.container_id);
        break;
    case kNhTypeMpls: {
        // The count comes with the record; the stack has only its places,
        // and the text its 192 bytes.
        char labels[kLabelTextSize] = {};
        // Where the next label's text starts. The text "label 0: 100 " takes 13 characters, so
        // label 1 is written from offset 13.
        size_t used = 0;
        const uint32_t n = entry.mpls.label_count;
        // Three limits end the loop: the record's count, the places in its array, and the room in
        // the text. The last also keeps sizeof(labels) - used from wrapping below zero.
        for (uint32_t i = 0; i < n && i < KQ_NEXT_HOP_MPLS_LABELS_MAX && used < sizeof(labels) - 1; ++i) {
            const int w = std::snprintf(labels + used, sizeof(labels) - used, "label %u: %u ", i,
                                        entry.mpls.labels[i].label);
            if (w < 0)
                break;
            // snprintf returns the length it wanted to write, not the length it wrote. When a
            // label is cut short, used passes the limit and the loop stops, and the text is still
            // terminated.
            used += static_cast<size_t>(w);
        }
        hw_ip_addr_to_str(&entry.mpls.address, addr);
        hal_brx_print_line(out, indent, "nh-type-mpls : ip %s rif %d\n", addr, entry.mpls.rif);
        // This is the record's own count, which can be higher than the number of labels listed on
        // the next line.
        hal_brx_print_line(out, indent, "label count %d\n", n);
        if (n)
            hal_brx_print_line(out, indent, "%s\n", labels);
        break;
    }
    default:
        hal_brx_print_line(out, indent, "nh-type : nh-type-invalid\n");
        break;
    }
}

// The action is printed as its number, unlike the multicast route dump, which hands it to the
// router action printer. The fields sit four columns under the heading, not two.
void hal_brx_hw_nexthop_data_print(const kq_next_hop_data_t *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    hal_brx_print_line(out, indent, "nhdata:\n");
    hal_brx_print_line(out, indent + 4, "weight : %d\n", data->weight);
    hal_brx_print_line(out, indent + 4, "action : %d\n", data->action);
    hal_brx_print_line(out, indent + 4, "cid : %d\n", data->counter_id);
    hal_brx_print_line(out, indent + 4, "trap-prio : %d\n", data->trap_prio);
}

} // extern "C"

// Ties the next-hop object kind to its entry point, which dumps the ECMP containers.
HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_NEXTHOP, hal_brx_hw_nexthop_object_print);
