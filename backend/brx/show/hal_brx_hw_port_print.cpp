// Hardware dumps of devices and ports, and the printers of port values.
// The value printers read nothing from the chip; the dumps read it on the
// spot.
#include "hal_brx_hw_port_print.h"

#include <kq_api_fdb.h>
#include <kq_api_l2.h>
#include <kq_api_lag.h>
#include <kq_api_port_link.h>
#include <kq_api_port_settings.h>
#include <kq_api_vlan_frame_types.h>
#include <kq_api_vlan_qinq.h>

#include "l2/hal_brx_l2.h"
#include "core/hal_brx_platform_kqd.h"
#include "port/hal_brx_port_sflow.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_hw_acl_print.h"
#include "hal_brx_hw_vlan_fdb_print.h"
#include "hal_brx_hw_readback.h"
#include "hal_brx_hw_value_text.h"
#include "hal_brx_hw_port_counters.h"

namespace {

using hal_brx::hw::print_value;
using hal_brx::hw::value_names;
using hal_brx::hw::yes_no;

// Prints what the chip holds for devices and ports, and turns raw port values into labelled text.
// A full dump starts at the device list, crosses it with the partition list, and for each port
// entry calls hal_brx_hw_port_print, which picks a network, LAG, vport or NVE dump from the top
// four bits of the logical port id. Those dumps are sequences of section printers that read
// through brx_handle and write at a deeper indent, and most reads are checked by read_ok, so one
// failure usually costs one property. The value printers look numbers up in the tables that
// follow. Network dumps end with the counter groups, and dumps of network and LAG ports also clear
// the switch's discard reasons as they read them.
constexpr value_names kPortType{"port-type : ", "invalid",
                                {{0, "network"}, {1, "lag"}, {2, "vport"}, {3, "vport-lag"}, {8, "nve"}}};
// The values are not contiguous: 3 has no entry, and down-by-fail is 4.
constexpr value_names kOperState{"port-oper-state : ", "invalid",
                                 {{0, "none"}, {1, "up"}, {2, "down"}, {4, "down-by-fail"}}};
constexpr value_names kAdminState{"port-admin-state : ", "invalid",
                                  {{0, "none"}, {1, "up"}, {2, "down"}, {3, "up-once"}}};
constexpr value_names kModuleState{
    "port-module-state : ",
    "invalid",
    {{0, "initialising"}, {1, "plugged"}, {2, "unplugged"}, {3, "plugged-with-error"}, {4, "plugged-disabled"}}};
// The value works as two bits, 1 for transmit and 2 for receive, so 3 has both enabled. Global and
// per-priority flow control print through this same table.
constexpr value_names kFlowControl{"port-flow-control-mode : ",
                                   "invalid",
                                   {{0, "tx-disabled rx-disabled"},
                                    {1, "tx-enabled rx-disabled"},
                                    {2, "tx-disabled rx-enabled"},
                                    {3, "tx-enabled rx-enabled"}}};
// Numbering starts at 1 here, unlike most tables around it, so a zero does not mean disabled.
constexpr value_names kLoopbackFilter{"port-loopback-filter-mode : ", "invalid", {{1, "disabled"}, {2, "enabled"}}};
constexpr value_names kSwidType{"port-swid-type : ", "unknown/unsupported", {{0, "disabled"}, {2, "ethernet"}}};
constexpr value_names kForwardingMode{"port-forwarding-mode : ", "invalid",
                                      {{0, "cut-through"}, {1, "store-and-forward"}}};
// Bit 1 stands for external and bit 2 for internal loopback, which makes 3 the two together.
constexpr value_names kPhysLoopback{
    "port-physical-loopback : ",
    "invalid",
    {{0, "disabled"}, {1, "external-enabled"}, {2, "internal-enabled"}, {3, "external-and-internal-enabled"}}};
constexpr value_names kPtpRole{"port-ptp-role : ", "invalid", {{0, "disabled"}, {1, "enabled"}}};
constexpr value_names kPtpLowSpeedRxRole{"port-ptp-low-speed-rx-role : ", "invalid",
                                         {{0, "primary"}, {1, "secondary"}, {2, "none"}}};
constexpr value_names kBadCrcIngress{"port-bad-crc-ingress-mode : ", "invalid", {{0, "drop"}, {1, "forward"}}};
constexpr value_names kCrcEgressRecalc{"port-crc-egress-recalc-mode : ", "invalid", {{0, "allow"}, {1, "prevent"}}};
constexpr value_names kMappingMode{"mapping-mode : ", "invalid", {{0, "disable"}, {1, "enable"}}};
// Value 0 is a combined entry that lists the node types together, while 1 to 5 name one type each.
constexpr value_names kDeviceNodeType{"device-node-type : ",
                                      "invalid",
                                      {{0, "leaf-local/spine-local/leaf/spine/hybrid"},
                                       {1, "leaf-local"},
                                       {2, "spine-local"},
                                       {3, "leaf"},
                                       {4, "spine"},
                                       {5, "hybrid"}}};
// Sparse chip type numbers; 7, 10, 12 and 14 have no entry. A new chip needs its number added here
// to be shown by name.
constexpr value_names kDeviceType{
    "device-type : ",
    "unknown",
    {{6, "corvane"}, {8, "corvane-a1"}, {9, "corvane2"}, {11, "corvane3"}, {13, "corvane4"}, {15, "corvane5"}}};
// Used for the port mode in a device's port entries. hal_brx_hw_port_mode_print does not use this
// table and names value 4 alone.
constexpr value_names kEntryPortMode{"port-mode : ",
                                     "invalid",
                                     {{0, "external"}, {1, "stacking"}, {2, "tca-connector"}, {3, "cpu"}, {4, "nve"}}};

// A logical port id keeps its kind in bits 28 to 31. Shifting a 32-bit id by 28 leaves just those
// four bits, so no mask is needed: 0x10000002 gives kind 1, a LAG.
constexpr uint32_t kKindShift = 28;
constexpr uint32_t kUpperShift = 16;
// Applied after the shift by 16, this drops the kind bits: for 0x20640003 the shift gives 0x2064
// and the mask leaves 0x064, which is 100.
constexpr uint32_t kUpperMask = 0xfff; // bits 16..27
// Bits 10 to 15 belong to neither this mask nor the upper one, so the decoded lines do not show
// them. The full id in the heading does.
constexpr uint32_t kLowerMask = 0x3ff; // bits 0..9

constexpr uint32_t kKindNetwork = 0;
constexpr uint32_t kKindLag = 1;
constexpr uint32_t kKindVport = 2;
constexpr uint32_t kKindNve = 8;
// Priorities 0 to 7; a byte because the SDK call is given the loop variable itself.
constexpr uint8_t kPriorities = 8;
// Room for the text of a six-byte address. The conversion call is given no length, so this must
// stay large enough for whatever it writes.
constexpr size_t kMacText = 32;

using hal_brx::hw::failed;

// A read of a property printer: the error line at indent on an error, and
// true only when the value was read (status 0) and is to be printed.
bool read_ok(zof_out *out, uint32_t indent, const char *function, kq_status_t st)
{
    // failed() runs first because it prints the error line. A status that is neither an error nor
    // success then yields false with no output, so the property is simply missing from the dump.
    return !failed(out, indent, function, st) && st == KQ_STATUS_SUCCESS;
}

// The partition whose type a port's properties show: the first of the
// device profile's, the port record carrying none of its own.
uint8_t first_swid()
{
    // Falls back to partition 0 when the list is empty or has no storage, which keeps entries[0]
    // from being read in either case.
    return brx_swid_kvec.count && brx_swid_kvec.entries ? brx_swid_kvec.entries[0].swid : 0;
}

// The heading comes out before the read, so a failure shows the heading and then the error line at
// the same indent; the values alone go two columns deeper.
void mtu_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-port-mtu:\n");
    uint16_t max_mtu = 0, oper_mtu = 0;
    if (read_ok(out, indent, "kq_api_port_mtu_get", kq_api_port_mtu_get(brx_handle, lid, &max_mtu, &oper_mtu)))
        hal_brx_print_line(out, indent + 2, "max/operational : %d/%d\n", max_mtu, oper_mtu);
}

// Three states come from a single read, so they are shown together or not at all. The heading
// waits for the read, unlike the one in mtu_print, and a failed read leaves just the error line.
void state_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    kq_port_oper_state_t oper{};
    kq_port_admin_state_t admin{};
    kq_port_module_state_t module{};
    if (!read_ok(out, indent, "kq_api_port_state_get", kq_api_port_state_get(brx_handle, lid, &oper, &admin, &module)))
        return;
    hal_brx_print_line(out, indent, "port-state:\n");
    hal_brx_hw_port_oper_state_print(oper, out, indent + 2);
    hal_brx_hw_port_admin_state_print(admin, out, indent + 2);
    hal_brx_hw_port_module_state_print(module, out, indent + 2);
}

// Takes no port id: the depth is read for the handle as a whole, so the same value repeats under
// each port that shows it.
void parsing_depth_print(zof_out *out, uint32_t indent)
{
    uint16_t depth = 0;
    if (read_ok(out, indent, "kq_api_port_parsing_depth_get", kq_api_port_parsing_depth_get(brx_handle, &depth)))
        hal_brx_print_line(out, indent, "port-parsing-depth : (%d) bytes\n", depth);
}

void vlan_ethertype_print(zof_out *out, uint32_t indent)
{
    kq_vlan_ethertype_info_t ethertype{};
    // Tells the call that there is room for one record, which matches the single variable passed
    // beside it.
    uint32_t count = 1;
    if (read_ok(out, indent, "kq_api_port_vlan_ethertype_get",
                kq_api_port_vlan_ethertype_get(brx_handle, &ethertype, &count)))
        hal_brx_hw_vlan_ethertype_print(&ethertype, out, indent);
}

// The properties every port kind but vports and NVE ports shows.
void common_properties_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    // The sections below stand alone: a failed read prints its error line and the next property is
    // still tried, so nothing here returns early.
    mtu_print(lid, out, indent);

    uint8_t mac[6] = {};
    if (read_ok(out, indent, "kq_api_port_phys_addr_get", kq_api_port_phys_addr_get(brx_handle, lid, mac))) {
        char text[kMacText] = {};
        hw_mac_addr_to_str(mac, text);
        hal_brx_print_line(out, indent, "port-mac-address : %s\n", text);
    }

    state_print(lid, out, indent);

    uint32_t mode = 0;
    if (read_ok(out, indent, "kq_api_port_global_fc_enable_get", kq_api_port_global_fc_enable_get(brx_handle, lid, &mode)))
        hal_brx_hw_port_flow_control_mode_print(mode, out, indent);

    hal_brx_print_line(out, indent, "port-priority-flow-control-mode:\n");
    // A failed priority is skipped and the loop goes on, where the indexed counter groups stop at
    // their first failure. If priority 2 fails, its error line sits between the blocks of 1 and 3.
    for (uint8_t prio = 0; prio < kPriorities; ++prio) {
        // Declared inside the loop so each priority starts at 0 and cannot carry over the mode of
        // the one before.
        uint32_t pfc = 0;
        if (!read_ok(out, indent, "kq_api_port_pfc_enable_get", kq_api_port_pfc_enable_get(brx_handle, lid, prio, &pfc)))
            continue;
        hal_brx_print_line(out, indent, "port-priority %d:\n", prio);
        hal_brx_hw_port_flow_control_mode_print(pfc, out, indent + 2);
    }

    uint32_t filter = 0;
    if (read_ok(out, indent, "kq_api_port_loopback_filter_get", kq_api_port_loopback_filter_get(brx_handle, lid, &filter)))
        hal_brx_hw_port_loopback_filter_mode_print(filter, out, indent);

    uint32_t swid_type = 0;
    // Asks about a partition, not about this port, so ports of any partition show the type of the
    // first one.
    if (read_ok(out, indent, "kq_api_port_swid_type_get", kq_api_port_swid_type_get(brx_handle, first_swid(), &swid_type)))
        hal_brx_hw_port_swid_type_print(swid_type, out, indent);

    kq_port_forwarding_mode_t forwarding{};
    if (read_ok(out, indent, "kq_api_port_forwarding_mode_get",
                kq_api_port_forwarding_mode_get(brx_handle, lid, &forwarding)))
        hal_brx_hw_port_forwarding_mode_print(&forwarding, out, indent);

    parsing_depth_print(out, indent);
    vlan_ethertype_print(out, indent);

    // Read without a port id, so this limit is the same under every port, while the two hll times
    // below are read per port.
    uint64_t sll = 0;
    if (read_ok(out, indent, "kq_api_port_sll_get", kq_api_port_sll_get(brx_handle, &sll)))
        hal_brx_print_line(out, indent, "port-sll-max-time : 0x%lx\n", sll);

    uint32_t hll_max = 0, hll_stall = 0;
    if (read_ok(out, indent, "kq_api_port_hll_get", kq_api_port_hll_get(brx_handle, lid, &hll_max, &hll_stall)))
        hal_brx_print_line(out, indent, "port-hll-max|stall-time : 0x%x|0x%x\n", hll_max, hll_stall);
}

// The counter groups of a network port, in the order they are shown.
void network_counters_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    using counter_printer = void (*)(uint32_t, zof_out *, uint32_t);
    // The array order is the output order. Entries must share the (lid, out, indent) signature, so
    // a new counter group needs only its printer added here to appear in network port dumps.
    static constexpr counter_printer kGroups[] = {
        hal_brx_hw_port_counters_cli_print,      hal_brx_hw_port_counters_discard_print,
        hal_brx_hw_port_counters_phy_layer_print, hal_brx_hw_port_counters_ieee_802_dot_3_print,
        hal_brx_hw_port_counters_rfc_2863_print, hal_brx_hw_port_counters_rfc_2819_print,
        hal_brx_hw_port_counters_rfc_3635_print, hal_brx_hw_port_counters_prio_print,
        hal_brx_hw_port_counters_tc_print,       hal_brx_hw_port_counters_buff_print,
        hal_brx_hw_port_counters_perf_print,
    };
    // A group that fails prints its own error line and returns nothing, so the later groups still
    // run.
    for (counter_printer print : kGroups)
        print(lid, out, indent);
}

} // namespace

extern "C" {

// Decodes the id by arithmetic alone, without reading the chip, so it also works for ids found in
// other records, such as isolation lists. 0x10005 prints device-id 1 and phy-id 5; 0x20640003
// prints vlan-id 100 and phy-id/lag-id 3.
void hal_brx_hw_port_logical_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t kind = lid >> kKindShift;
    const uint32_t upper = (lid >> kUpperShift) & kUpperMask;
    const uint32_t lower = lid & kLowerMask;
    hal_brx_print_line(out, indent, "hw-logical-port 0x%x:\n", lid);
    // Expects the kind already shifted out of the id, not the id itself.
    hal_brx_hw_port_type_print(kind, out, indent + 2);
    switch (kind) {
    // What the upper and lower fields mean depends on the kind: the upper one is a device for
    // network and NVE ports but a vlan for vports, and for a LAG it is not shown.
    case 0:
        hal_brx_print_line(out, indent + 2, "device-id : %d\n", upper);
        hal_brx_print_line(out, indent + 2, "phy-id : %d\n", lower);
        break;
    case 1:
        hal_brx_print_line(out, indent + 2, "lag-id : %d\n", lower);
        break;
    // Both vport kinds have the same layout, and the lower field is the physical port or the LAG
    // beneath it. That is why the label offers both.
    case 2:
    case 3:
        hal_brx_print_line(out, indent + 2, "vlan-id : %d\n", upper);
        hal_brx_print_line(out, indent + 2, "phy-id/lag-id : %d\n", lower);
        break;
    case 8:
        hal_brx_print_line(out, indent + 2, "device-id : %d\n", upper);
        break;
    // An unlisted kind, such as 5, gets the heading and the type line and no decoded fields.
    default:
        break;
    }
}

void hal_brx_hw_port_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kPortType, type);
}

void hal_brx_hw_port_oper_state_print(uint32_t state, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kOperState, state);
}

void hal_brx_hw_port_admin_state_print(uint32_t state, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kAdminState, state);
}

void hal_brx_hw_port_module_state_print(uint32_t state, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kModuleState, state);
}

void hal_brx_hw_port_flow_control_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kFlowControl, mode);
}

void hal_brx_hw_port_loopback_filter_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kLoopbackFilter, mode);
}

void hal_brx_hw_port_swid_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kSwidType, type);
}

// Takes a pointer to the SDK record where the neighbouring printers take a plain number; null
// prints nothing.
void hal_brx_hw_port_forwarding_mode_print(const kq_port_forwarding_mode_t *mode, zof_out *out, uint32_t indent)
{
    if (mode)
        print_value(out, indent, kForwardingMode, mode->mode);
}

void hal_brx_hw_port_phys_loopback_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kPhysLoopback, mode);
}

void hal_brx_hw_port_ptp_role_print(uint32_t role, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kPtpRole, role);
}

void hal_brx_hw_port_ptp_low_speed_rx_role_print(uint32_t role, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kPtpLowSpeedRxRole, role);
}

void hal_brx_hw_port_bad_crc_ingress_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kBadCrcIngress, mode);
}

void hal_brx_hw_port_crc_egress_recalc_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kCrcEgressRecalc, mode);
}

// Only 4 has a name here. Other values print with their number, so mode 1 gives "unknown (1)".
void hal_brx_hw_port_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    if (mode == 4)
        hal_brx_print_line(out, indent, "port-mode : nve\n");
    else
        hal_brx_print_line(out, indent, "port-mode : unknown (%d)\n", mode);
}

void hal_brx_hw_port_mapping_print(const kq_port_mapping_info_t *mapping, zof_out *out, uint32_t indent)
{
    if (!mapping)
        return;
    // The physical fields sit in an inner record, while hw_configured on the last line belongs to
    // the outer one.
    const kq_port_mapping_t &m = mapping->mapping;
    hal_brx_print_line(out, indent, "hw-port-mapping:\n");
    hal_brx_print_line(out, indent + 2, "local-port : %d\n", m.local_port);
    print_value(out, indent + 2, kMappingMode, m.mapping_mode);
    hal_brx_print_line(out, indent + 2, "port-module : %d\n", m.module);
    hal_brx_print_line(out, indent + 2, "port-width : %d\n", m.width);
    hal_brx_print_line(out, indent + 2, "port-lane-bitmap : 0x%x\n", m.lane_bmap);
    hal_brx_print_line(out, indent + 2, "hw-configure : %s\n", yes_no(mapping->hw_configured));
}

void hal_brx_hw_port_packet_types_print(const kq_port_packet_types_t *types, zof_out *out, uint32_t indent)
{
    if (!types)
        return;
    // Pairs each flag with its text once, so the loop below can print the set ones in this fixed
    // order. The values are copied when the array is built, on each call.
    const struct {
        uint32_t set;
        const char *name;
    } flags[] = {{types->uc, "unicast"},
                 {types->mc, "multicast"},
                 {types->bc, "broadcast"},
                 {types->uuc, "unknown unicast"},
                 {types->umc, "uknown multicast"}};
    // Printed even when no flag is set, so a heading with no lines under it means an empty
    // selection.
    hal_brx_print_line(out, indent, "hw-port-packet-types:\n");
    for (const auto &f : flags)
        if (f.set)
            hal_brx_print_line(out, indent + 2, "packet-type : %s\n", f.name);
}

void hal_brx_hw_port_sflow_params_print(const kq_port_sflow_params_t *params, zof_out *out, uint32_t indent)
{
    if (!params)
        return;
    hal_brx_print_line(out, indent, "hw-port-sflow-params:\n");
    hal_brx_print_line(out, indent + 2, "ratio : %d\n", params->ratio);
    hal_brx_print_line(out, indent + 2, "deviation : %d\n", params->deviation);
    // Nested at indent + 2, so the packet types print their own heading there and the single types
    // at indent + 4.
    hal_brx_hw_port_packet_types_print(&params->packet_types, out, indent + 2);
}

void hal_brx_hw_port_storm_control_params_print(const kq_port_storm_control_params_t *params, zof_out *out,
                                                uint32_t indent)
{
    if (!params)
        return;
    hal_brx_print_line(out, indent, "hw-port-storm-control-params:\n");
    // The packet types say what the limit applies to and the policer attributes say how much; both
    // add their own layout below this heading.
    hal_brx_hw_port_packet_types_print(&params->packet_types, out, indent + 2);
    hal_brx_hw_policer_attributes_print(&params->policer_params, out, indent + 2);
}

void hal_brx_hw_port_crc_params_print(const kq_port_crc_params_t *params, zof_out *out, uint32_t indent)
{
    if (!params)
        return;
    hal_brx_print_line(out, indent, "hw-port-crc-params:\n");
    hal_brx_hw_port_bad_crc_ingress_mode_print(params->ingress_mode, out, indent + 2);
    hal_brx_hw_port_crc_egress_recalc_mode_print(params->egress_mode, out, indent + 2);
}

void hal_brx_hw_port_ptp_params_print(const kq_port_ptp_params_t *params, zof_out *out, uint32_t indent)
{
    if (!params)
        return;
    hal_brx_print_line(out, indent, "hw-port-ptp-params:\n");
    hal_brx_hw_port_ptp_role_print(params->ptp_role, out, indent + 2);
    hal_brx_hw_port_ptp_low_speed_rx_role_print(params->low_speed_rx_role, out, indent + 2);
}

void hal_brx_hw_port_speed_capability_print(const kq_port_speed_capability_t *, zof_out *, uint32_t) {}

void hal_brx_hw_port_oper_speed_print(uint32_t, zof_out *, uint32_t) {}

void hal_brx_hw_port_fec_capability_print(const kq_port_fec_capability_t *, zof_out *, uint32_t) {}


// ---- ports -----------------------------------------------------------------

void hal_brx_hw_port_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    // Picks the dump from the kind bits alone, without asking the chip whether the port exists.
    // 0x10005 shifted by 28 gives 0 and takes the network path.
    switch (lid >> kKindShift) {
    case kKindNetwork:
        hal_brx_hw_port_network_print(lid, out, indent);
        break;
    case kKindLag:
        hal_brx_hw_port_lag_print(lid, out, indent);
        break;
    case kKindVport:
        hal_brx_hw_port_vport_print(lid, out, indent);
        break;
    case kKindNve:
        hal_brx_hw_port_nve_print(lid, out, indent);
        break;
    default:
        hal_brx_print_line(out, indent, "port-type : invalid\n");
        break;
    }
}

// The fullest of the four dumps, and the one with physical properties, capability and all the
// counter groups. Sections return nothing, so a failed one does not hold back those after it. Two
// sections can print nothing at all: sflow when it is not enabled and the isolation list when it
// is empty.
void hal_brx_hw_port_network_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "hw-port-network 0x%x:\n", lid);
    hal_brx_hw_port_logical_print(lid, out, in);
    hal_brx_hw_port_phy_properties_print(lid, out, in);
    hal_brx_hw_port_capability_print(lid, out, in);
    hal_brx_hw_port_properties_print(lid, out, in);
    hal_brx_hw_port_vlan_properties_print(lid, out, in);
    hal_brx_hw_port_fdb_info_print(lid, out, in);
    // The 1 asks for read-and-clear. The reasons belong to the switch and not to this port, so
    // when several ports are dumped in a row, the first shows what had gathered and the later ones
    // show what has come in since.
    hal_brx_hw_port_discard_reason_print(1, out, in);
    hal_brx_hw_port_sflow_print(lid, out, in);
    hal_brx_hw_port_isolate_print(lid, out, in);
    hal_brx_hw_port_vport_list_print(lid, out, in);
    network_counters_print(lid, out, in);
}

// Like the network dump without the physical and capability sections, and with two counter groups,
// cli and discard, in place of the full list.
void hal_brx_hw_port_lag_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "hw-port-lag 0x%x:\n", lid);
    hal_brx_hw_port_logical_print(lid, out, in);
    hal_brx_hw_port_properties_print(lid, out, in);
    hal_brx_hw_port_vlan_properties_print(lid, out, in);
    hal_brx_hw_port_fdb_info_print(lid, out, in);
    // Clears the switch-wide reasons too, so a LAG dump affects what the next port's dump can
    // show.
    hal_brx_hw_port_discard_reason_print(1, out, in);
    hal_brx_hw_port_sflow_print(lid, out, in);
    hal_brx_hw_port_isolate_print(lid, out, in);
    hal_brx_hw_port_vport_list_print(lid, out, in);
    hal_brx_hw_port_counters_cli_print(lid, out, in);
    hal_brx_hw_port_counters_discard_print(lid, out, in);
}

// Keeps to four sections, which shorten themselves for this kind: properties shows state, parsing
// depth and ethertype, and the vlan section is a bare heading.
void hal_brx_hw_port_vport_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "hw-port-vport 0x%x:\n", lid);
    hal_brx_hw_port_logical_print(lid, out, in);
    hal_brx_hw_port_properties_print(lid, out, in);
    hal_brx_hw_port_vlan_properties_print(lid, out, in);
    hal_brx_hw_port_fdb_info_print(lid, out, in);
}

// Adds the isolation list to the sections a vport has. Sflow, vport list, discard reasons and
// counters are left out.
void hal_brx_hw_port_nve_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "hw-port-nve 0x%x:\n", lid);
    hal_brx_hw_port_logical_print(lid, out, in);
    hal_brx_hw_port_properties_print(lid, out, in);
    hal_brx_hw_port_vlan_properties_print(lid, out, in);
    hal_brx_hw_port_fdb_info_print(lid, out, in);
    hal_brx_hw_port_isolate_print(lid, out, in);
}

void hal_brx_hw_port_phy_properties_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-port-phy-properties:\n");
    uint32_t mode = 0;
    if (read_ok(out, indent + 2, "kq_api_port_phys_loopback_get", kq_api_port_phys_loopback_get(brx_handle, lid, &mode)))
        hal_brx_hw_port_phys_loopback_print(mode, out, indent + 2);
}

void hal_brx_hw_port_capability_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "hw-port-capability 0x%x:\n", lid);
    kq_port_speed_capability_t admin{};
    uint32_t oper = 0;
    // The result is deliberately left unused: a failed speed read prints its error line and the
    // dump goes on, whereas a failed capability read just below ends the section.
    failed(out, in, "kq_api_port_speed_get", kq_api_port_speed_get(brx_handle, lid, &admin, &oper));
    kq_port_capability_t capability{};
    if (failed(out, in, "kq_api_port_capability_get", kq_api_port_capability_get(brx_handle, lid, &capability)))
        return;
    hal_brx::hw::sdk_list<kq_port_fec_capability_t> fec;
    // The outcome is not checked, because a list left empty just gives the loop at the end no
    // turns.
    hal_brx::hw::read_list(out, in, "kq_api_port_fec_capability_get", fec,
                           [&](kq_port_fec_capability_t *list, uint32_t *count) {
                               return kq_api_port_fec_capability_get(brx_handle, lid, list, count);
                           });
    hal_brx_hw_port_speed_capability_print(&admin, out, in);
    hal_brx_hw_port_oper_speed_print(oper, out, in);
    hal_brx_print_line(out, in, "port-capability:\n");
    hal_brx_hw_port_speed_capability_print(&admin, out, in + 2);
    for (const kq_port_fec_capability_t &f : fec)
        hal_brx_hw_port_fec_capability_print(&f, out, in + 2);
}

void hal_brx_hw_port_properties_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    const uint32_t kind = lid >> kKindShift;
    hal_brx_print_line(out, indent, "hw-port-properties:\n");
    // These two kinds take a short path and return before the common properties. The vport alone
    // also shows its state.
    if (kind == kKindNve || kind == kKindVport) {
        if (kind == kKindVport)
            state_print(lid, out, in);
        parsing_depth_print(out, in);
        vlan_ethertype_print(out, in);
        return;
    }
    // PTP parameters are read for network ports only; a LAG goes straight to the common
    // properties.
    if (kind == kKindNetwork) {
        kq_port_ptp_params_t ptp{};
        if (read_ok(out, in, "kq_api_port_ptp_params_get",
                    kq_api_port_ptp_params_get(brx_handle, KQ_ACCESS_CMD_GET, lid, &ptp)))
            hal_brx_hw_port_ptp_params_print(&ptp, out, in);
    }
    common_properties_print(lid, out, in);
}

void hal_brx_hw_port_vlan_properties_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    const uint32_t kind = lid >> kKindShift;
    hal_brx_print_line(out, indent, "hw-port-vlan-properties:\n");
    // A vport shows the heading and nothing below it, and no read is made.
    if (kind == kKindVport)
        return;
    // NVE ports skip the priority tagging, default vlan and frame type reads but still reach the
    // QinQ mode at the end, which is shared by all kinds except vports.
    if (kind != kKindNve) {
        uint32_t state = 0;
        if (read_ok(out, in, "kq_api_vlan_port_prio_tagged_get", kq_api_vlan_port_prio_tagged_get(brx_handle, lid, &state)))
            hal_brx_hw_untagged_prio_state_print(state, out, in);
        uint16_t pvid = 0;
        if (read_ok(out, in, "kq_api_vlan_port_pvid_get", kq_api_vlan_port_pvid_get(brx_handle, lid, &pvid)))
            hal_brx_print_line(out, in, "port-default-vlan-id : %d\n", pvid);
        kq_vlan_frame_types_t types{};
        if (read_ok(out, in, "kq_api_vlan_port_accptd_frm_types_get",
                    kq_api_vlan_port_accptd_frm_types_get(brx_handle, lid, &types)))
            hal_brx_hw_vlan_frame_types_print(&types, out, in);
    }
    uint32_t qinq = 0;
    if (read_ok(out, in, "kq_api_vlan_port_qinq_mode_get", kq_api_vlan_port_qinq_mode_get(brx_handle, lid, &qinq)))
        hal_brx_hw_vlan_qinq_mode_print(qinq, out, in);
}

// The learnt count, the limit and the learn mode are read separately, so any of them can be
// missing while the others print.
void hal_brx_hw_port_fdb_info_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    const uint32_t kind = lid >> kKindShift;
    hal_brx_print_line(out, indent, "hw-port-fdb-info:\n");
    uint32_t count = 0;
    if (read_ok(out, in, "kq_api_fdb_uc_port_count_get", kq_api_fdb_uc_port_count_get(brx_handle, lid, &count)))
        hal_brx_print_line(out, in, "macs-learnt : %d\n", count);
    uint32_t limit = 0;
    if (read_ok(out, in, "kq_api_fdb_uc_limit_port_get", kq_api_fdb_uc_limit_port_get(brx_handle, lid, &limit)))
        hal_brx_print_line(out, in, "max-dynamic-mac-learn-limit : %d\n", limit);
    uint32_t mode = 0;
    if (read_ok(out, in, "kq_api_fdb_port_learn_mode_get", kq_api_fdb_port_learn_mode_get(brx_handle, lid, &mode)))
        hal_brx_hw_bridge_fdb_learn_mode_print(mode, out, in);
    // Source miss protection is read only for the other kinds, so it must stay the last property
    // here; anything added after it would vanish for vports and NVE ports.
    if (kind == kKindVport || kind == kKindNve)
        return;
    uint8_t protect = 0;
    if (read_ok(out, in, "kq_api_fdb_src_miss_protect_get", kq_api_fdb_src_miss_protect_get(brx_handle, lid, &protect)))
        hal_brx_print_line(out, in, "src-miss-protect-enabled : %s\n", hal_brx::hw::yes_no(protect));
}

void hal_brx_hw_port_isolate_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    uint32_t count = 0;
    // The first call passes no buffer and a count of 0, to learn how many ports are in the list.
    const kq_status_t st = kq_api_port_isolate_get(brx_handle, lid, nullptr, &count);
    // An empty list prints nothing, not even the heading. Errors are shown at indent here because
    // no heading is out yet; the second read reports at indent + 2, below it.
    if (failed(out, indent, "kq_api_port_isolate_get", st) || st != KQ_STATUS_SUCCESS || count == 0)
        return;
    hal_brx_print_line(out, indent, "hw-port-isolate-list:\n");
    hal_brx::hw::sdk_list<uint32_t> ports;
    ports.items = HAL_BRX_CALLOC_OF(uint32_t, count);
    // Goes in as the room available and comes back as the number delivered, so it starts from the
    // size just allocated.
    uint32_t got = count;
    const kq_status_t st2 = kq_api_port_isolate_get(brx_handle, lid, ports.items, &got);
    if (failed(out, indent + 2, "kq_api_port_isolate_get", st2) || st2 != KQ_STATUS_SUCCESS)
        return;
    // The list may change between the two calls, so the length is capped at the space allocated:
    // with room for 4 and 6 reported, 4 are printed; with 3 reported, 3 are.
    ports.count = got < count ? got : count;
    for (uint32_t port : ports)
        hal_brx_hw_port_logical_print(port, out, indent + 2);
}

// Lists the vlans that have a vport on this port. Anything but a successful read returns before
// the heading, so a port without vports adds no empty section.
void hal_brx_hw_port_vport_list_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    hal_brx::hw::sdk_list<uint16_t> vids;
    if (hal_brx::hw::read_list(out, indent, "kq_api_port_vport_get", vids, [&](uint16_t *list, uint32_t *count) {
            return kq_api_port_vport_get(brx_handle, lid, list, count);
        }) != hal_brx::hw::read::ok)
        return;
    hal_brx_print_line(out, indent, "hw-port-vlan-list:\n");
    // The index is padded to two digits, giving vid[00] and vid[09], so the columns line up for up
    // to 100 entries.
    for (uint32_t i = 0; i < vids.count; ++i)
        hal_brx_print_line(out, indent + 2, "vid[%02d] : %d\n", i, vids.items[i]);
}

void hal_brx_hw_port_vport_base_print(uint32_t vport_lid, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-port-vport-base:\n");
    uint16_t vid = 0;
    uint32_t base = 0;
    // One read gives both the underlying port and the vlan, so a failure leaves the heading and
    // the error line only.
    if (failed(out, indent + 2, "kq_api_port_vport_base_get", kq_api_port_vport_base_get(brx_handle, vport_lid, &vid, &base)))
        return;
    // The base port is decoded from its id in full, and the vlan follows at the same indent.
    hal_brx_hw_port_logical_print(base, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "vlan : %d\n", vid);
}

void hal_brx_hw_port_sflow_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    // The enabled state comes from the port sflow module and is asked first, so a port where it is
    // not exactly 1 costs no chip read and leaves no heading.
    if (hal_brx_port_sflow_enabled_get(lid) != 1)
        return;
    hal_brx_print_line(out, indent, "hw-port-sflow:\n");
    kq_port_sflow_params_t params{};
    if (read_ok(out, indent + 2, "kq_api_port_sflow_get", kq_api_port_sflow_get(brx_handle, lid, &params)))
        hal_brx_hw_port_sflow_params_print(&params, out, indent + 2);
    uint64_t drops = 0;
    // Uses the plain read command, unlike the discard reasons, and runs even if the parameters
    // above could not be read.
    if (read_ok(out, indent + 2, "kq_api_port_sflow_statistics_get",
                kq_api_port_sflow_statistics_get(brx_handle, KQ_ACCESS_CMD_READ, lid, &drops)))
        hal_brx_print_line(out, indent + 2, "sflow-sample-drops : %lu\n", drops);
}

void hal_brx_hw_port_storm_control_print(uint32_t lid, uint32_t storm_control_id, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-port-storm-control : %d\n", storm_control_id);
    kq_port_storm_control_params_t params{};
    // Without parameters the section ends, so the violation counter is never shown for a control
    // whose settings could not be read.
    if (failed(out, indent + 2, "kq_api_port_storm_control_get",
               kq_api_port_storm_control_get(brx_handle, lid, storm_control_id, &params)))
        return;
    hal_brx_hw_port_storm_control_params_print(&params, out, indent + 2);
    uint64_t counter = 0;
    if (!failed(out, indent + 2, "kq_api_port_storm_control_counters_get",
                kq_api_port_storm_control_counters_get(brx_handle, lid, storm_control_id, &counter)))
        hal_brx_print_line(out, indent + 2, "port-storm-control-violation counter : %lu\n", counter);
}

// ---- devices ---------------------------------------------------------------

void hal_brx_hw_port_object_print(zof_out *out, uint32_t indent)
{
    // Entry point registered at the end for the port object. It takes no port id because the dump
    // starts from the device list.
    hal_brx_hw_devices_print(out, indent);
}

// Gathers both lists before printing any device, so a failure or an empty result in either one
// ends the dump with no device lines.
void hal_brx_hw_devices_print(zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "hw-devices:\n");
    hal_brx::hw::sdk_list<kq_device_info_t> devices;
    const auto got_devices = hal_brx::hw::read_list(out, in, "kq_api_port_device_list_get", devices,
                                                    [](kq_device_info_t *list, uint32_t *count) {
                                                        return kq_api_port_device_list_get(brx_handle, list, count);
                                                    });
    if (got_devices != hal_brx::hw::read::ok) {
        // An empty result is kept apart from a failed read: only the first gets this line, because
        // read_list was given the output and the function name to report the second.
        if (got_devices == hal_brx::hw::read::none)
            hal_brx_print_line(out, in, "ERROR: No devices found\n");
        return;
    }
    hal_brx::hw::sdk_list<kq_swid_t> swids;
    const auto got_swids = hal_brx::hw::read_list(out, in, "kq_api_port_swid_list_get", swids,
                                                  [](kq_swid_t *list, uint32_t *count) {
                                                      return kq_api_port_swid_list_get(brx_handle, list, count);
                                                  });
    if (got_swids != hal_brx::hw::read::ok) {
        if (got_swids == hal_brx::hw::read::none)
            hal_brx_print_line(out, in, "ERROR: No swids found\n");
        return;
    }
    for (const kq_device_info_t &device : devices) {
        hal_brx_hw_device_print(&device, out, in);
        // Partitions are not tied to a device in this list, so every pair is walked: 2 devices and
        // 2 partitions give 2 device blocks and 4 port lists.
        for (kq_swid_t swid : swids)
            hal_brx_hw_device_swid_ports_print(device.dev_id, swid, out, in);
    }
}

void hal_brx_hw_device_print(const kq_device_info_t *device, zof_out *out, uint32_t indent)
{
    if (!device)
        return;
    print_value(out, indent, kDeviceNodeType, device->node_type);
    hal_brx_print_line(out, indent, "device-ports : %d\n", device->num_ports);
    // The record holds a raw chip number, and only those listed in kDeviceType come out as a name.
    print_value(out, indent, kDeviceType, device->chip_type);
    uint8_t mac[6] = {};
    const kq_status_t st = kq_api_port_device_base_mac_get(brx_handle, device->dev_id, mac);
    if (failed(out, indent, "kq_api_port_device_base_mac_get", st))
        return;
    // Statuses that failed() lets through are reported here by name instead of being dropped as in
    // read_ok, so a missing address line always has an error line in its place.
    if (st != KQ_STATUS_SUCCESS) {
        hal_brx_print_line(out, indent, "ERROR: kq_api_port_device_base_mac_get status: %s\n", kq_status_str(st));
        return;
    }
    char text[kMacText] = {};
    hw_mac_addr_to_str(mac, text);
    hal_brx_print_line(out, indent, "device-base-mac-address : %s\n", text);
}

// Prints the ports one device has in one partition. The heading carries both numbers, as in "1-0",
// since the caller repeats this for each pair and the lists would otherwise look alike.
void hal_brx_hw_device_swid_ports_print(uint8_t dev_id, uint8_t swid, zof_out *out, uint32_t indent)
{
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "hw-device-ports %d-%d:\n", dev_id, swid);
    hal_brx::hw::sdk_list<kq_port_device_entry_t> entries;
    const auto got = hal_brx::hw::read_list(out, in, "kq_api_port_device_get", entries,
                                            [&](kq_port_device_entry_t *list, uint32_t *count) {
                                                return kq_api_port_device_get(brx_handle, dev_id, swid, list, count);
                                            });
    if (got != hal_brx::hw::read::ok) {
        // A pair with no ports is a normal outcome of walking all combinations, yet it still gets
        // a line of its own so that the heading is not left bare.
        if (got == hal_brx::hw::read::none)
            hal_brx_print_line(out, in, "ERROR: No ports config found\n");
        return;
    }
    for (uint32_t i = 0; i < entries.count; ++i) {
        const kq_port_device_entry_t &e = entries.items[i];
        hal_brx_print_line(out, in, "port-entry: [%02d]\n", i);
        print_value(out, in + 2, kEntryPortMode, e.port_mode);
        hal_brx_hw_port_mapping_print(&e.port_mapping, out, in + 2);
        // The entry's logical id leads into the full dump of that port, so the kind bits decide
        // how much follows. Most of the output and of the chip reads of a device dump come from
        // here.
        hal_brx_hw_port_print(e.log_port, out, in + 2);
        // Ends each entry with an empty line, the last one included, to keep the long port blocks
        // apart.
        hal_brx_print_line(out, in, "\n");
    }
}

} // extern "C"

// Ties the port object to its dump function, which therefore has to keep its (out, indent)
// parameters.
HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_PORT, hal_brx_hw_port_object_print);
