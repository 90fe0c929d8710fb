// The router dump, read from the chip as it is printed.  Each object is read
// at the moment its lines are written; a failed read prints its error line
// and ends that object only, so one bad RIF never hides the others.
#include "hal_brx_hw_router_print.h"

#include <cstring>

#include "l2/hal_brx_l2.h"
#include "l3/hal_brx_l3.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_hw_readback.h"
#include "hal_brx_hw_nexthop_print.h"
#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_vlan_fdb_print.h"
#include "hal_brx_object_print.h"

namespace {

// Any non-zero value reads as "yes", not just 1.
const char *yes_no(uint32_t v)
{
    return v ? "yes" : "no";
}

// N is deduced from the array, so the bound follows the table when a text is added. With three
// texts, 2 gives the last one and 3 gives "invalid". A negative value converted to uint32_t
// becomes huge and is "invalid" too.
template <size_t N>
const char *text_of(const char *const (&table)[N], uint32_t value)
{
    return value < N ? table[value] : "invalid";
}

// Forwards to the extern "C" printer, so the macro below and direct callers print the same dump.
void router_objects_print(zof_out *out, uint32_t indent)
{
    hal_brx_hw_router_object_print(out, indent);
}

} // namespace

HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_ROUTER, router_objects_print);

extern "C" {

// Virtual routers first, then interfaces. The two walks share no state, and an error that ends the
// first does not stop the second.
void hal_brx_hw_router_object_print(zof_out *out, uint32_t w)
{
    hal_brx_hw_router_vrids_print(out, w);
    hal_brx_print_line(out, w, "\n\n");
    hal_brx_hw_router_interfaces_print(out, w);
}

void hal_brx_hw_router_vrids_print(zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-virtual-router-ids:\n");
    // iterate prints errors and separators at the indent given here and each entry 2 further in.
    // With w = 0, an error line is at 2 and a router entry at 4.
    hal_brx::hw::iterate<kq_router_id_t>(
        out, w + 2, "kq_api_router_vrid_iter_get",
        [](kq_access_cmd_t cmd, const kq_router_id_t *key, kq_router_id_t *got, uint32_t *count) {
            return kq_api_router_vrid_iter_get(brx_handle, cmd, key, nullptr, got, count);
        },
        [&](kq_router_id_t vrid, uint32_t at) { hal_brx_hw_router_vrid_print(vrid, out, at); });
}

// The heading is written before the read, so a failed read leaves its status line under the router
// it belongs to.
void hal_brx_hw_router_vrid_print(uint16_t vrid, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-vrid-entry %d:\n", vrid);
    kq_router_attributes_t a{};
    const kq_status_t st = kq_api_router_get(brx_handle, vrid, &a);
    // unread rather than failed: a router deleted after the walk returned its id answers 21, which
    // failed would let through, and the zeroed attributes would then be printed as real settings.
    if (hal_brx::hw::unread(out, w + 2, "kq_api_router_get", st))
        return;
    // Unicast before multicast within each family, not the record's order.
    hal_brx_print_line(out, w + 2, "ipv4-unicast:\n");
    hal_brx_hw_router_enable_state_print(a.ipv4_enable, out, w + 4);
    hal_brx_print_line(out, w + 2, "ipv4-multicast:\n");
    hal_brx_hw_router_enable_state_print(a.ipv4_mc_enable, out, w + 4);
    hal_brx_print_line(out, w + 2, "ipv6-unicast:\n");
    hal_brx_hw_router_enable_state_print(a.ipv6_enable, out, w + 4);
    hal_brx_print_line(out, w + 2, "ipv6-multicast:\n");
    hal_brx_hw_router_enable_state_print(a.ipv6_mc_enable, out, w + 4);
    hal_brx_print_line(out, w + 2, "unicast-default-rule-action:\n");
    // The default actions go through the same text table as route and neighbour actions, so equal
    // values read the same throughout the dump.
    hal_brx_hw_router_action_print(a.uc_default_action, out, w + 4);
    hal_brx_print_line(out, w + 2, "multicast-default-rule-action:\n");
    hal_brx_hw_router_action_print(a.mc_default_action, out, w + 4);
    hal_brx_print_line(out, w + 2, "unicast-default-rule-counter : %d\n", static_cast<int>(a.uc_default_rule_counter));
}

// Walks the interfaces like iterate does, but with one more stop: an id of 0 also ends it. Each
// interface is printed in full before the walk asks for the next.
void hal_brx_hw_router_interfaces_print(zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-interfaces:\n");
    kq_router_interface_t key = 0;
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t count = 1;
    while (count) {
        // Reset on each round, so a call that returns no interface leaves 0 here and meets the
        // stop below instead of repeating the previous id.
        kq_router_interface_t rif = 0;
        const kq_status_t st = kq_api_router_interface_iter_get(brx_handle, cmd, &key, nullptr, &rif, &count);
        // Comes before the tests of rif and count, since neither means anything unless the status
        // is 0.
        if (hal_brx::hw::failed(out, w + 2, "kq_api_router_interface_iter_get", st) || st != KQ_STATUS_SUCCESS)
            return;
        // The chip never numbers a RIF 0: an id of 0 means the walk is over.
        if (rif == 0)
            return;
        if (!count)
            return;
        hal_brx_hw_router_interface_print(rif, out, w + 4);
        hal_brx_print_line(out, w + 2, "\n");
        cmd = KQ_ACCESS_CMD_GET_NEXT;
        // Reached only with a non-zero id and a non-zero count, so GET_NEXT steps on from an
        // interface that was really returned.
        key = rif;
    }
}

// Prints one interface from separate reads: its parameters and attributes, its state, its MAC list
// and its neighbours. Output appears as each read succeeds, so an error part way keeps the lines
// already written and drops the sections after it.
void hal_brx_hw_router_interface_print(uint16_t rif, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-interface-entry %d:\n", rif);
    kq_router_id_t vrid = 0;
    kq_router_interface_param_t param{};
    kq_interface_attributes_t attrs{};
    kq_status_t st = kq_api_router_interface_get(brx_handle, rif, &vrid, &param, &attrs);
    // On any status but 0 the rest is skipped as well: if the interface itself cannot be read, its
    // state, MACs and neighbours are not asked for.
    if (hal_brx::hw::unread(out, w + 2, "kq_api_router_interface_get", st))
        return;
    hal_brx_print_line(out, w + 2, "vrid : %d\n", vrid);
    hal_brx_hw_router_interface_param_print(&param, out, w + 2);
    hal_brx_hw_router_interface_attributes_print(&attrs, out, w + 2);

    kq_router_interface_state_t state{};
    st = kq_api_router_interface_state_get(brx_handle, rif, &state);
    if (hal_brx::hw::unread(out, w + 2, "kq_api_router_interface_state_get", st))
        return;
    hal_brx_hw_router_interface_state_print(&state, out, w + 2);

    // Read twice, the second time with the count the first answered; a
    // passing status other than 0 answers no MACs, whatever the count says.
    uint8_t macs[KQ_ROUTER_INTERFACE_MACS_MAX][6] = {};
    // count works both ways: it tells the SDK how many addresses macs can hold and comes back as
    // the number answered.
    uint32_t count = KQ_ROUTER_INTERFACE_MACS_MAX;
    // If the first call answers 3, the second asks again with 3. If it answers 0, the loop stops
    // and no list heading is printed.
    for (int read = 0; read < 2 && count; ++read) {
        // The SDK gets the array as one run of bytes, in which address i begins at byte 6 * i.
        st = kq_api_router_interface_mac_get(brx_handle, rif, &macs[0][0], &count);
        // An error returns here, so the neighbours are not printed either. A passing status only
        // empties the MAC list, and the neighbours still follow.
        if (hal_brx::hw::failed(out, w + 2, "kq_api_router_interface_mac_get", st))
            return;
        if (st != KQ_STATUS_SUCCESS)
            count = 0;
        // Clamped inside the loop, so the bound holds both for the capacity passed to the second
        // call and for the print loop that indexes macs.
        if (count > KQ_ROUTER_INTERFACE_MACS_MAX)
            count = KQ_ROUTER_INTERFACE_MACS_MAX;
    }
    if (count) {
        hal_brx_print_line(out, w + 2, "router-interface-mac-list:\n");
        for (uint32_t i = 0; i < count; ++i) {
            // 18 bytes hold six two-digit groups, five separators and the terminator.
            char text[18] = {};
            hw_mac_addr_to_str(macs[i], text);
            hal_brx_print_line(out, w + 4, "mac[%02d] : %s\n", static_cast<int>(i), text);
        }
    }
    // One walk per family, because the neighbour key carries a single IP version. An error in the
    // IPv4 walk does not stop the IPv6 one.
    hal_brx_hw_router_interface_neighbor_print(rif, true, out, w + 2);
    hal_brx_hw_router_interface_neighbor_print(rif, false, out, w + 2);
}

// Walks the neighbours by address, starting from a zero address of the chosen family, and makes a
// second read per neighbour for its activity. An error in the walk ends it, while an error in the
// activity read costs only that one value.
void hal_brx_hw_router_interface_neighbor_print(uint16_t rif, bool ipv4, zof_out *out, uint32_t w)
{
    const char *family = ipv4 ? "ipv4" : "ipv6";
    hal_brx_print_line(out, w, "hw-router-interface-neighbor-entry %s %d:\n", family, rif);
    hal_brx_print_line(out, w + 2, "%s-neighbors:\n", family);
    kq_ip_addr_t key{};
    key.version = ipv4 ? KQ_IP_VERSION_IPV4 : KQ_IP_VERSION_IPV6;
    kq_neigh_filter_t filter{};
    // The interface is given in the filter as well as in the call's rif argument, and both must
    // name the same one.
    filter.filter_by_rif = 1;
    filter.rif = rif;
    uint32_t count = 1;
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    while (count) {
        // A fresh zeroed entry each round, so no field of the previous neighbour can show up in
        // the next.
        kq_neigh_get_entry_t entry{};
        const kq_status_t st = kq_api_router_neigh_get(brx_handle, cmd, rif, &key, &filter, &entry, &count);
        if (hal_brx::hw::failed(out, w + 2, "kq_api_router_neigh_get", st))
            return;
        // The end of the walk goes to the log, not to the dump. cmd is still the command just
        // sent: a first call that answers 21 logs cmd = 0x1b (27, GET_FIRST) and rc = 0x15, while
        // a walk that ends after some neighbours logs cmd = 0x12 (18).
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_INFO(" %s : rif = 0x%x , cmd = 0x%x , count = %d rc = 0x%x", kq_status_str(st), rif,
                         static_cast<unsigned>(cmd), static_cast<int>(count), static_cast<unsigned>(st));
            return;
        }
        cmd = KQ_ACCESS_CMD_GET_NEXT;
        if (!count)
            return;
        hal_brx_hw_router_neighbor_entry_print(&entry, out, w + 4);
        // Set before the activity read, which looks the neighbour up by this address. The same key
        // then carries the walk to the next neighbour.
        key = entry.ip_addr;
        // Cleared before each read, so a failed read shows "no" rather than
        // the previous neighbour's activity.
        uint32_t activity = 0;
        const kq_status_t ast = kq_api_router_neigh_activity_get(brx_handle, KQ_ACCESS_CMD_READ, rif, &key, &activity);
        // Only errors reset the value and print a line. The walk goes on in either case, and the
        // neighbour still gets its "neighbor-active" line.
        if (hal_brx::hw::failed(out, w + 2, "kq_api_router_neigh_activity_get", ast))
            activity = 0;
        hal_brx_print_line(out, w + 4, "neighbor-active : %s\n", yes_no(activity));
    }
}

// Prints the address, then passes the rest of the record to the data printer one level further in.
// It reads nothing from the chip.
void hal_brx_hw_router_neighbor_entry_print(const kq_neigh_get_entry_t *entry, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-neighbor-entry:\n");
    char ip[64] = {};
    hw_ip_addr_to_str(&entry->ip_addr, ip);
    hal_brx_print_line(out, w + 2, "ip-addr : %s\n", ip);
    hal_brx_hw_router_neigh_data_print(&entry->neigh_data, out, w + 2);
}

void hal_brx_hw_router_neigh_data_print(const kq_neigh_data_t *d, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-neighbor-data:\n");
    hal_brx_hw_router_action_print(d->action, out, w + 2);
    // Zeroed, so the string is terminated even if the conversion writes nothing.
    char mac[18] = {};
    hw_mac_addr_to_str(d->mac_addr, mac);
    hal_brx_print_line(out, w + 2, "mac-address : %s\n", mac);
    hal_brx_print_line(out, w + 2, "rif : %d\n", d->rif);
    hal_brx_print_line(out, w + 2, "trap-priority : %d\n", static_cast<int>(d->trap_prio));
    hal_brx_print_line(out, w + 2, "sw-only : %s\n", yes_no(d->sw_only));
}

// type decides which member of ifc holds the interface's values, so the switch must run on the
// same record's type. Reading another member would print bytes that mean something else.
void hal_brx_hw_router_interface_param_print(const kq_router_interface_param_t *p, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-interface-param:\n");
    hal_brx_hw_router_interface_type_print(p->type, out, w + 2);
    switch (p->type) {
    case KQ_ROUTER_IF_TYPE_VLAN:
        hal_brx_print_line(out, w + 2, "swid : %d\n", p->ifc.vlan.swid);
        hal_brx_print_line(out, w + 2, "vlan : %d\n", p->ifc.vlan.vlan);
        break;
    case KQ_ROUTER_IF_TYPE_PORT_VLAN:
        hal_brx_print_line(out, w + 2, "port : 0x%x\n", p->ifc.port_vlan.port);
        hal_brx_print_line(out, w + 2, "vlan : %d\n", p->ifc.port_vlan.vlan);
        break;
    case KQ_ROUTER_IF_TYPE_VPORT:
        hal_brx_print_line(out, w + 2, "vport : 0x%x\n", p->ifc.vport.vport);
        // The vport handle is printed first, then passed to the port printer for the lines on its
        // base.
        hal_brx_hw_port_vport_base_print(p->ifc.vport.vport, out, w + 2);
        break;
    case KQ_ROUTER_IF_TYPE_BRIDGE_PORT:
        hal_brx_print_line(out, w + 2, "port : 0x%x\n", p->ifc.bridge_port.port);
        hal_brx_print_line(out, w + 2, "vlan : %d\n", p->ifc.bridge_port.vlan);
        hal_brx_hw_egress_transmission_mode_print(p->ifc.bridge_port.egress_mode, out, w + 2);
        break;
    case KQ_ROUTER_IF_TYPE_BRIDGE:
        hal_brx_print_line(out, w + 2, "swid : %d\n", p->ifc.bridge.swid);
        hal_brx_print_line(out, w + 2, "bridge-id : %d\n", p->ifc.bridge.bridge);
        break;
    case KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING:
        // This type is read through the same vport member as KQ_ROUTER_IF_TYPE_VPORT; only the
        // label differs.
        hal_brx_print_line(out, w + 2, "adaptive-routing vport : 0x%x\n", p->ifc.vport.vport);
        hal_brx_hw_port_vport_base_print(p->ifc.vport.vport, out, w + 2);
        break;
    default: // pkey, loopback and unknown types carry nothing printed
        break;
    }
}

// Prints a record the caller has already read. It must be called only after a status of 0, since a
// zeroed record would look like a real interface with MTU 0.
void hal_brx_hw_router_interface_attributes_print(const kq_interface_attributes_t *a, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-interface-attributes:\n");
    char mac[18] = {};
    hw_mac_addr_to_str(a->mac_addr, mac);
    hal_brx_print_line(out, w + 2, "mac-address : %s\n", mac);
    hal_brx_print_line(out, w + 2, "mtu : %d\n", a->mtu);
    hal_brx_hw_router_qos_mode_print(a->qos_mode, out, w + 2);
    hal_brx_print_line(out, w + 2, "multicast-ttl-threshold : %d\n", a->multicast_ttl_threshold);
    hal_brx_print_line(out, w + 2, "loopback-enable : %s\n", yes_no(a->loopback_enable));
}

// Same order of families and same state texts as the virtual router entry, so the two can be
// compared line by line.
void hal_brx_hw_router_interface_state_print(const kq_router_interface_state_t *s, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-interface-state:\n");
    hal_brx_print_line(out, w + 2, "ipv4-unicast:\n");
    hal_brx_hw_router_enable_state_print(s->ipv4_enable, out, w + 4);
    hal_brx_print_line(out, w + 2, "ipv4-multicast:\n");
    hal_brx_hw_router_enable_state_print(s->ipv4_mc_enable, out, w + 4);
    hal_brx_print_line(out, w + 2, "ipv6-unicast:\n");
    hal_brx_hw_router_enable_state_print(s->ipv6_enable, out, w + 4);
    hal_brx_print_line(out, w + 2, "ipv6-multicast:\n");
    hal_brx_hw_router_enable_state_print(s->ipv6_mc_enable, out, w + 4);
}

// id.rif is read only for the rif type. IP-in-IP and MPLS print "n/a" in its place, and VXLAN and
// unknown types have no rif line.
void hal_brx_hw_router_vinterface_print(const kq_router_vinterface_t *vif, zof_out *out, uint32_t w)
{
    hal_brx_print_line(out, w, "hw-router-vinterface:\n");
    switch (vif->type) {
    case KQ_ROUTER_VINTERFACE_TYPE_RIF:
        hal_brx_print_line(out, w + 2, "vif-type : rif\n");
        hal_brx_print_line(out, w + 2, "rif : %d\n", vif->id.rif);
        break;
    case KQ_ROUTER_VINTERFACE_TYPE_IPINIP:
        hal_brx_print_line(out, w + 2, "vif-type : ip-in-ip\n");
        hal_brx_print_line(out, w + 2, "rif : n/a\n");
        break;
    case KQ_ROUTER_VINTERFACE_TYPE_MPLS:
        hal_brx_print_line(out, w + 2, "vif-type : mpls\n");
        hal_brx_print_line(out, w + 2, "rif : n/a\n");
        break;
    case KQ_ROUTER_VINTERFACE_TYPE_VXLAN:
        hal_brx_print_line(out, w + 2, "vif-type : vxlan\n");
        break;
    default:
        hal_brx_print_line(out, w + 2, "vif-type : invalid\n");
        break;
    }
}

// The text is picked by position, so the order of the table must follow the numeric type values: 4
// gives "bridge-port", and 8 is past the eight texts and gives "invalid".
void hal_brx_hw_router_interface_type_print(uint32_t type, zof_out *out, uint32_t w)
{
    static constexpr const char *kText[] = {"vlan",        "port-vlan", "vport",    "pkey",
                                            "bridge-port", "bridge",    "loopback", "adaptive-routing"};
    hal_brx_print_line(out, w, "interface-type : %s\n", text_of(kText, type));
}

void hal_brx_hw_router_qos_mode_print(uint32_t mode, zof_out *out, uint32_t w)
{
    // Indexed by the mode value: 1 gives "priority-from-dscp" and 3 or more gives "invalid".
    static constexpr const char *kText[] = {"no-op", "priority-from-dscp", "preserve-priority"};
    hal_brx_print_line(out, w, "router-qos-mode : %s\n", text_of(kText, mode));
}

void hal_brx_hw_router_enable_state_print(uint32_t state, zof_out *out, uint32_t w)
{
    // State has three values, not two: 2 is "forwarding-disable", which is why it is not printed
    // through yes_no.
    static constexpr const char *kText[] = {"disable", "enable", "forwarding-disable"};
    hal_brx_print_line(out, w, "router-state : %s\n", text_of(kText, state));
}

// Shared by the default actions of a virtual router, the neighbours, the unicast routes and the
// decapsulation rules, so a change of text here shows in all of those dumps.
void hal_brx_hw_router_action_print(uint32_t action, zof_out *out, uint32_t w)
{
    // "mirror | trap and forward" is a single text, at index 3. Splitting it would shift "span"
    // away from 4.
    static constexpr const char *kText[] = {"drop", "trap", "forward", "mirror | trap and forward", "span"};
    hal_brx_print_line(out, w, "router-action : %s\n", text_of(kText, action));
}

} // extern "C"
