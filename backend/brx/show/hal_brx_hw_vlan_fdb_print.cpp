// Printers of VLAN and FDB values and records (the bridge and FDB dumps of
// hal_brx_hw_bridge_print.cpp and the port dumps call them).
#include "hal_brx_hw_vlan_fdb_print.h"

#include <algorithm>
#include <cstring>

#include "l2/hal_brx_l2.h"
#include "l3/hal_brx_l3.h"
#include "hal_brx_hw_nexthop_print.h"
#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_value_text.h"

namespace {

using hal_brx::hw::print_value;
using hal_brx::hw::value_names;

// Turns raw VLAN and FDB numbers and records into indented text lines. Each printer of a single
// value hands one of the constant tables to print_value, which writes the label and the matching
// name, or "invalid" for a number the table does not list. The record printers return without
// output on a null pointer; otherwise they write a heading at indent and their fields at indent +
// 2, going through the single-value printers for enumerated fields. Nothing is kept between calls,
// so the printers can be called in any order.
constexpr value_names kQinqMode{"hw-vlan-qinq-mode : ", "invalid", {{0, "802.1q"}, {1, "qinq"}, {2, "802.1ad"}}};
// Numbering starts at 1 here, so a zeroed state prints "untagged-packets-sent-as : invalid" rather
// than a default name.
constexpr value_names kUntaggedPrio{"untagged-packets-sent-as : ", "invalid",
                                    {{1, "untagged"}, {2, "priority-tagged"}}};
// Only 0 has a name; a function of 1 or more prints "invalid".
constexpr value_names kEthertypeFunction{"vlan-ethertype-function : ", "invalid", {{0, "outer"}}};
constexpr value_names kLearnMode{"fdb-learn-mode : ", "invalid",
                                 {{0, "dont-learn"}, {1, "auto-learn"}, {2, "control-learn"}}};
constexpr value_names kLearnSvlMode{"fdb-learn-svl-mode : ", "invalid",
                                    {{0, "shared-vlan-learning"}, {1, "independent-vlan-learning"}}};
// Shares "dont-learn" for 0 with kLearnMode but stops at 1: a mode of 2 is "control-learn" there
// and "invalid" here.
constexpr value_names kLearnRoamMode{"fdb-learn-roam-mode : ", "invalid", {{0, "dont-learn"}, {1, "learn"}}};
// Lookup compares the stored value, not the position in the list, so gaps are allowed: 3 prints
// "ageable", while 2 and 4 print "invalid".
constexpr value_names kUcMacEntryType{"fdb-uc-mac-entry-type : ",
                                      "invalid",
                                      {{0, "static"}, {1, "remote"}, {3, "ageable"}, {5, "aged"}, {6, "non-aged"}}};
// 4 to 14 are unlisted and print "invalid"; 15 is matched by value although it is the fifth entry.
// A table holds at most value_names::kMax entries, and because it is constexpr, a longer list
// fails to compile instead of writing past the array.
constexpr value_names kFdbAction{
    "fdb-action : ",
    "invalid",
    {{0, "forward"}, {1, "mirror-to-cpu"}, {2, "trap"}, {3, "forward-to-router"}, {15, "discard"}}};
constexpr value_names kUcMacDestType{"fdb-uc-mac-dest-type : ", "invalid", {{0, "logical-port"}, {1, "next-hop"}}};
constexpr value_names kIgmpv3State{"fdb-igmv3-state : ", "invalid", {{0, "disable"}, {1, "enable"}}};
constexpr value_names kUnregFloodMode{"fdb-unreg-flood-mode : ", "invalid", {{1, "flood"}, {2, "prune"}}};
constexpr value_names kEgressTransmission{"egress-transmission : ", "invalid", {{0, "tagged"}, {1, "untagged"}}};

// These two numbers must agree with kUcMacDestType: the table names the destination type, and
// these constants choose which destination details are printed below it.
constexpr uint32_t kDestLogicalPort = 0;
constexpr uint32_t kDestNextHop = 1;

} // namespace

extern "C" {

void hal_brx_hw_vlan_qinq_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kQinqMode, mode);
}

void hal_brx_hw_untagged_prio_state_print(uint32_t state, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kUntaggedPrio, state);
}

void hal_brx_hw_vlan_ethertype_function_print(uint32_t function, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kEthertypeFunction, function);
}

void hal_brx_hw_bridge_fdb_learn_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kLearnMode, mode);
}

void hal_brx_hw_bridge_fdb_learn_svl_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kLearnSvlMode, mode);
}

void hal_brx_hw_bridge_fdb_learn_roam_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kLearnRoamMode, mode);
}

void hal_brx_hw_bridge_fdb_uc_mac_entry_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kUcMacEntryType, type);
}

// Shared by the multicast action, multicast MAC data and unicast MAC printers, so a change to its
// label or names shows in all three dumps.
void hal_brx_hw_bridge_fdb_action_print(uint32_t action, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kFdbAction, action);
}

void hal_brx_hw_bridge_fdb_uc_mac_dest_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kUcMacDestType, type);
}

void hal_brx_hw_bridge_fdb_igmpv3_state_print(uint32_t state, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kIgmpv3State, state);
}

void hal_brx_hw_bridge_fdb_unreg_flood_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kUnregFloodMode, mode);
}

// Adds 2 to the indent itself, unlike the other single-value printers here: called with indent 4,
// it writes its line at 6. Callers should not add that step again.
void hal_brx_hw_egress_transmission_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent + 2, kEgressTransmission, mode);
}

// The three flags are tested independently, so the heading is followed by zero to three lines.
// With allow_untagged and allow_tagged set and allow_priotagged clear, two lines appear; with none
// set, the heading stands alone.
void hal_brx_hw_vlan_frame_types_print(const kq_vlan_frame_types_t *types, zof_out *out, uint32_t indent)
{
    if (!types)
        return;
    hal_brx_print_line(out, indent, "hw-vlan-frame-types:\n");
    if (types->allow_untagged)
        hal_brx_print_line(out, indent + 2, "frame-type : allow-untagged\n");
    if (types->allow_priotagged)
        hal_brx_print_line(out, indent + 2, "frame-type : allow-priority-tagged\n");
    if (types->allow_tagged)
        hal_brx_print_line(out, indent + 2, "frame-type : allow-tagged\n");
}

void hal_brx_hw_vlan_ethertype_print(const kq_vlan_ethertype_info_t *ethertype, zof_out *out, uint32_t indent)
{
    if (!ethertype)
        return;
    hal_brx_print_line(out, indent, "hw-vlan-ethertype:\n");
    hal_brx_print_line(out, indent + 2, "ether-type : 0x%x\n", ethertype->ethertype);
    hal_brx_hw_vlan_ethertype_function_print(ethertype->function, out, indent + 2);
}

void hal_brx_hw_bridge_fdb_mc_ip_key_print(const kq_fdb_mc_ip_key_t *key, zof_out *out, uint32_t indent)
{
    if (!key)
        return;
    // The conversion calls receive no length, so this buffer has to be large enough for the
    // longest address text they write.
    char text[128] = {};
    hal_brx_print_line(out, indent, "hw-bridge-fdb-mcast-ip-key:\n");
    hal_brx_print_line(out, indent + 2, "fid/bridge-id : %d\n", key->bridge_id);
    hw_ip_prefix_to_str(&key->source_addr, text);
    hal_brx_print_line(out, indent + 2, "source-ip : %s\n", text);
    // Reuses the buffer that held the source address, so the source line has to be printed before
    // this call; otherwise both lines would show the destination.
    hw_ip_prefix_to_str(&key->dest_addr, text);
    hal_brx_print_line(out, indent + 2, "destination-ip : %s\n", text);
}

// Prints the container id and trap priority whatever the action is, so their presence in the dump
// does not mean that the action uses them.
void hal_brx_hw_bridge_fdb_mc_action_print(const kq_fdb_mc_action_t *action, zof_out *out, uint32_t indent)
{
    if (!action)
        return;
    hal_brx_print_line(out, indent, "hw-bridge-fdb-mcast-action:\n");
    hal_brx_hw_bridge_fdb_action_print(action->action, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "multicast-container-id : 0x%x\n", action->container_id);
    hal_brx_print_line(out, indent + 2, "trap-priority : %d\n", action->trap_prio);
}

// l2_learning_mode is named through the shared/independent VLAN table, not through kLearnMode: a 1
// here prints "independent-vlan-learning", not "auto-learn".
void hal_brx_hw_bridge_fdb_learn_control_print(const kq_fdb_learn_ctrl_t *ctrl, zof_out *out, uint32_t indent)
{
    if (!ctrl)
        return;
    hal_brx_print_line(out, indent, "hw-bridge-fdb-learn-control:\n");
    hal_brx_hw_bridge_fdb_learn_svl_mode_print(ctrl->l2_learning_mode, out, indent + 2);
    hal_brx_hw_bridge_fdb_learn_roam_mode_print(ctrl->roam_learn_mode, out, indent + 2);
}

// The interval is printed as the raw number of units held in the record, with no conversion to a
// time.
void hal_brx_hw_bridge_fdb_notify_params_print(const kq_fdb_notify_params_t *params, zof_out *out, uint32_t indent)
{
    if (!params)
        return;
    hal_brx_print_line(out, indent, "hw-bridge-fdb-notify-params:\n");
    hal_brx_print_line(out, indent + 2, "interval-units : %d\n", params->interval);
    hal_brx_print_line(out, indent + 2, "size-threshold : %d\n", params->threshold);
}

// Each line gives packets first and bytes second, as its label says. Both use the same format, so
// the compiler's format check would not reveal swapped arguments.
void hal_brx_hw_bridge_fdb_flood_counters_print(const kq_fdb_flood_counters_t *counters, zof_out *out,
                                                uint32_t indent)
{
    if (!counters)
        return;
    hal_brx_print_line(out, indent, "hw-bridge-fdb-flood-counters:\n");
    hal_brx_print_line(out, indent + 2, "broadcast pkts/bytes : %lu / %lu\n", counters->bc_packets,
                       counters->bc_bytes);
    hal_brx_print_line(out, indent + 2, "unicast pkts/bytes : %lu / %lu\n", counters->uc_packets, counters->uc_bytes);
    hal_brx_print_line(out, indent + 2, "multicast pkts/bytes : %lu / %lu\n", counters->mc_packets,
                       counters->mc_bytes);
}

void hal_brx_hw_bridge_fdb_mc_mac_key_print(const kq_fdb_mc_mac_key_t *key, zof_out *out, uint32_t indent)
{
    if (!key)
        return;
    char mac[32] = {};
    hw_mac_addr_to_str(key->mac, mac);
    hal_brx_print_line(out, indent, "hw-bridge-fdb-multicast-mac-key:\n");
    hal_brx_print_line(out, indent + 2, "vlan-id/bridge-id : %d\n", key->fid);
    hal_brx_print_line(out, indent + 2, "mac-address : %s\n", mac);
}

// Takes the multicast MAC data record; unlike the multicast action printer, it has no trap
// priority to show.
void hal_brx_hw_bridge_fdb_mac_data_print(const kq_fdb_mc_mac_data_t *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    hal_brx_print_line(out, indent, "hw-bridge-fdb-mac-data:\n");
    hal_brx_hw_bridge_fdb_action_print(data->action, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "multicast-container-id : 0x%x\n", data->container_id);
}

// The heading repeats the MAC address and fid_vid, so an entry can be identified from that line
// alone. The common fields follow, then details chosen by dest_type: 0 prints the logical port, 1
// the next hop.
void hal_brx_hw_bridge_fdb_uc_mac_address_params_print(const kq_fdb_uc_mac_addr_params_t *entry, zof_out *out,
                                                       uint32_t indent)
{
    if (!entry)
        return;
    char mac[32] = {};
    hw_mac_addr_to_str(entry->mac_addr, mac);
    hal_brx_print_line(out, indent, "hw-bridge-fdb-uc-mac-address-params %s %d:\n", mac, entry->fid_vid);
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, in, "bridge-id : %d\n", entry->fid_vid);
    hal_brx_print_line(out, in, "mac-address : %s\n", mac);
    hal_brx_hw_bridge_fdb_uc_mac_entry_type_print(entry->entry_type, out, in);
    hal_brx_hw_bridge_fdb_action_print(entry->action, out, in);
    hal_brx_hw_bridge_fdb_uc_mac_dest_type_print(entry->dest_type, out, in);
    // Written before dest_type is tested, so an unlisted type such as 7 gives
    // "fdb-uc-mac-dest-type : invalid" and then this heading with nothing under it. With indent 0,
    // this heading sits at 2 and the details are requested at 4.
    hal_brx_print_line(out, in, "hw-logical-dst-logical-properties:\n");
    if (entry->dest_type == kDestLogicalPort) {
        hal_brx_hw_port_logical_print(entry->log_port, out, in + 2);
    } else if (entry->dest_type == kDestNextHop) {
        // The entry's destination place is smaller than a whole next hop:
        // print it from a cleared copy so nothing past the entry is read.
        kq_next_hop_t nh{};
        // Taking the smaller size bounds both the read from dest and the write to nh, and sizeof
        // follows either type if its layout changes. If dest were 40 bytes and nh 64, 40 would be
        // copied and the last 24 would stay zero.
        std::memcpy(&nh, &entry->dest, std::min(sizeof(nh), sizeof(entry->dest)));
        hal_brx_hw_nexthop_print(&nh, out, in + 2);
    }
}

} // extern "C"
