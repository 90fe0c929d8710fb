// Hardware dumps of devices and ports, and the printers of port values.
// The value printers read nothing from the chip; the dumps read it on the
// spot.
#include "hal_brx_hw_acl_print.h"
#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_value_text.h"

namespace {

using hal_brx::hw::print_value;
using hal_brx::hw::value_names;
using hal_brx::hw::yes_no;

constexpr value_names kPortType{"port-type : ", "invalid",
                                {{0, "network"}, {1, "lag"}, {2, "vport"}, {3, "vport-lag"}, {8, "nve"}}};
constexpr value_names kOperState{"port-oper-state : ", "invalid",
                                 {{0, "none"}, {1, "up"}, {2, "down"}, {4, "down-by-fail"}}};
constexpr value_names kAdminState{"port-admin-state : ", "invalid",
                                  {{0, "none"}, {1, "up"}, {2, "down"}, {3, "up-once"}}};
constexpr value_names kModuleState{
    "port-module-state : ",
    "invalid",
    {{0, "initialising"}, {1, "plugged"}, {2, "unplugged"}, {3, "plugged-with-error"}, {4, "plugged-disabled"}}};
constexpr value_names kFlowControl{"port-flow-control-mode : ",
                                   "invalid",
                                   {{0, "tx-disabled rx-disabled"},
                                    {1, "tx-enabled rx-disabled"},
                                    {2, "tx-disabled rx-enabled"},
                                    {3, "tx-enabled rx-enabled"}}};
constexpr value_names kLoopbackFilter{"port-loopback-filter-mode : ", "invalid", {{1, "disabled"}, {2, "enabled"}}};
constexpr value_names kSwidType{"port-swid-type : ", "unknown/unsupported", {{0, "disabled"}, {2, "ethernet"}}};
constexpr value_names kForwardingMode{"port-forwarding-mode : ", "invalid",
                                      {{0, "cut-through"}, {1, "store-and-forward"}}};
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

constexpr uint32_t kKindShift = 28;
constexpr uint32_t kUpperShift = 16;
constexpr uint32_t kUpperMask = 0xfff; // bits 16..27
constexpr uint32_t kLowerMask = 0x3ff; // bits 0..9

} // namespace

extern "C" {

void hal_brx_hw_port_logical_print(uint32_t lid, zof_out *out, uint32_t indent)
{
    const uint32_t kind = lid >> kKindShift;
    const uint32_t upper = (lid >> kUpperShift) & kUpperMask;
    const uint32_t lower = lid & kLowerMask;
    hal_brx_print_line(out, indent, "hw-logical-port 0x%x:\n", lid);
    hal_brx_hw_port_type_print(kind, out, indent + 2);
    switch (kind) {
    case 0:
        hal_brx_print_line(out, indent + 2, "device-id : %d\n", upper);
        hal_brx_print_line(out, indent + 2, "phy-id : %d\n", lower);
        break;
    case 1:
        hal_brx_print_line(out, indent + 2, "lag-id : %d\n", lower);
        break;
    case 2:
    case 3:
        hal_brx_print_line(out, indent + 2, "vlan-id : %d\n", upper);
        hal_brx_print_line(out, indent + 2, "phy-id/lag-id : %d\n", lower);
        break;
    case 8:
        hal_brx_print_line(out, indent + 2, "device-id : %d\n", upper);
        break;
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
    const struct {
        uint32_t set;
        const char *name;
    } flags[] = {{types->uc, "unicast"},
                 {types->mc, "multicast"},
                 {types->bc, "broadcast"},
                 {types->uuc, "unknown unicast"},
                 {types->umc, "uknown multicast"}};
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
    hal_brx_hw_port_packet_types_print(&params->packet_types, out, indent + 2);
}

void hal_brx_hw_port_storm_control_params_print(const kq_port_storm_control_params_t *params, zof_out *out,
                                                uint32_t indent)
{
    if (!params)
        return;
    hal_brx_print_line(out, indent, "hw-port-storm-control-params:\n");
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

} // extern "C"
