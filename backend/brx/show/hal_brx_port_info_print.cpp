// Port info printer.
#include "hal_brx_port_info_print.h"

#include <cstdlib>
#include <string>

#include <hal_datapath_info.h>
#include <hal_swport.h>

#include "port/hal_brx_port_sflow.h"
#include "../utils/hal_brx_alloc.h"
#include "hal_brx_object_print.h"

namespace {

// Prints one port's record as an indented text block: identity and link state, sflow, storm
// control, then the daemon's datapath settings. The entry printer writes the first parts from the
// record, looks up the daemon's port by interface name and hands both to datapath_print. These
// bits of the datapath flags decide which sections appear there; for ECN and the scheduler they
// only change the heading. Nothing is modified except the caller's running total.
constexpr uint32_t kPfc = 0x1, kLinkPause = 0x2, kEcn = 0x4, kIngressMap = 0x10, kEgressRemap = 0x20,
                   kShapers = 0x40, kScheduler = 0x80, kPfcWd = 0x200;

// The priority text: the last decimal digit of each value and a comma; at
// most eight values (the text stops once it reaches 16 characters).
std::string priority_text(const hal_datapath_list &list)
{
    std::string text;
    for (uint32_t i = 0; i < list.count && text.size() < 16; ++i) {
        text += static_cast<char>('0' + list.values[i] % 10);
        text += ',';
    }
    return text;
}

const char *yes_no(uint32_t v)
{
    return v ? "yes" : "no";
}

// A null map prints nothing, leaving the caller's heading on its own. The format must hold exactly
// two %d, in the order sp_first selects: key 46 with switch priority 5 prints "DSCP: 46 SP: 5"
// when false and "SP: 5 DSCP: 46" when true.
void map_print(zof_out *out, uint32_t indent, const hal_datapath_prio_map *map, const char *fmt, bool sp_first)
{
    if (!map)
        return;
    // Caps the count at the table's capacity, so a larger count cannot run the loop past the
    // entries.
    const uint32_t n = map->count < HAL_DATAPATH_MAP_MAX ? map->count : HAL_DATAPATH_MAP_MAX;
    for (uint32_t i = 0; i < n; ++i) {
        const int key = map->entries[i].key, sp = map->entries[i].switch_priority;
        hal_brx_print_line(out, indent, fmt, sp_first ? sp : key, sp_first ? key : sp);
    }
}

// Takes the indent of the port's header line, not its own, so sections start at I + 4 and their
// contents at I + 6 or deeper. The sw pointer may be null and is used only for the deadlock counts
// at the end.
void datapath_print(const hal_datapath_port_info &d, const hal_sw_port *sw, zof_out *out, uint32_t I)
{
    hal_brx_print_line(out, I + 4, "attribute type: 0x%x\n", d.flags);
    // Several bits may be set at once and each is tested separately: flags 0x51 prints the ingress
    // mapping (0x10), PFC (0x1) and the shapers (0x40).
    if (d.flags & kIngressMap) {
        hal_brx_print_line(out, I + 4, "Ingress Mapping:\n");
        hal_brx_print_line(out, I + 6, "Default port-priority: %d\n", static_cast<int>(d.default_port_priority));
        hal_brx_print_line(out, I + 6, "Port Trust Enable Flags: 0x%x\n", d.ingress.trust_flags);
        hal_brx_print_line(out, I + 6, "Port Mapping Flags: 0x%x\n", d.ingress.map_flags);
        hal_brx_print_line(out, I + 6, "PCP->SP Mappings:\n");
        // The trust bits gate the rows, not the headings. With trust flags 0x2 both headings
        // appear, but only the DSCP map is listed.
        if (d.ingress.trust_flags & 0x1)
            map_print(out, I + 8, d.ingress.pcp_map, "PCP: %d SP: %d\n", false);
        hal_brx_print_line(out, I + 6, "DSCP->SP Mappings:\n");
        if (d.ingress.trust_flags & 0x2)
            map_print(out, I + 8, d.ingress.dscp_map, "DSCP: %d SP: %d\n", false);
    }
    if (d.flags & kEgressRemap) {
        hal_brx_print_line(out, I + 4, "Egress Remapping:\n");
        hal_brx_print_line(out, I + 6, "Port Rewrite Flags: 0x%x\n", d.egress.trust_flags);
        hal_brx_print_line(out, I + 6, "Port Remapping Flags: 0x%x\n", d.egress.map_flags);
        hal_brx_print_line(out, I + 6, "SP->PCP Remark:\n");
        // Unlike the ingress maps, the egress maps are not gated by the flags printed above; a map
        // is listed whenever its pointer is set.
        map_print(out, I + 8, d.egress.pcp_map, "SP: %d PCP: %d\n", true);
        hal_brx_print_line(out, I + 6, "SP->DSCP Remark:\n");
        map_print(out, I + 8, d.egress.dscp_map, "SP: %d DSCP: %d\n", true);
    }
    if (d.flags & kLinkPause)
        hal_brx_print_line(out, I + 4, "LinkPause:\n");
    if (d.flags & kPfc) {
        hal_brx_print_line(out, I + 4, "PFC:\n");
        if (d.pfc_priorities.values)
            hal_brx_print_line(out, I + 6, "switch-priority: %s\n", priority_text(d.pfc_priorities).c_str());
    }
    // PFC and link pause share one set of buffer values, so these lines are printed once, under
    // whichever heading came last, even when both bits are set.
    if (d.flags & (kPfc | kLinkPause)) {
        hal_brx_print_line(out, I + 6, "xon threshold: %d\n", static_cast<int>(d.xon_threshold));
        hal_brx_print_line(out, I + 6, "xoff threshold: %d\n", static_cast<int>(d.xoff_threshold));
        hal_brx_print_line(out, I + 6, "reserved bytes: %d\n", static_cast<int>(d.reserved_bytes));
        hal_brx_print_line(out, I + 6, "TX Enable: %d\n", d.tx_pause);
        hal_brx_print_line(out, I + 6, "RX Enable: %d\n", d.rx_pause);
        hal_brx_print_line(out, I + 6, "Cable Length: %d\n", static_cast<int>(d.cable_length));
        hal_brx_print_line(out, I + 6, "FC Attribute Overwrite: %d\n", d.fc_attr_overwrite);
        hal_brx_print_line(out, I + 6, "FC Attribute modified: %d\n", d.fc_attr_modified);
    }
    hal_brx_print_line(out, I + 4, "Unlimited Egress Buffer: %d\n", d.unlimited_egress);
    if (d.unlimited_egress_priorities.count > 0 && d.unlimited_egress_priorities.values) {
        // Every value, no eight-value limit: two characters each and the end.
        const hal_datapath_list &l = d.unlimited_egress_priorities;
        // The count is widened before doubling so the size is not computed in 32 bits. Zeroed
        // memory supplies the terminator: three values take 7 bytes, the loop fills bytes 0 to 5
        // and byte 6 stays zero.
        auto *text = static_cast<char *>(HAL_BRX_CALLOC(2 * static_cast<size_t>(l.count) + 1, 1));
        for (uint32_t i = 0; i < l.count; ++i) {
            text[2 * i] = static_cast<char>('0' + l.values[i] % 10);
            text[2 * i + 1] = ',';
        }
        hal_brx_print_line(out, I + 4, "unlimited egress switch-priority: %s\n", text);
        // The line has already been formatted and written by now, so nothing still refers to the
        // buffer.
        std::free(text);
    }
    // The flag only selects the heading; the classes below are listed either way.
    hal_brx_print_line(out, I + 4, (d.flags & kEcn) ? "ECN:\n" : "Default ECN:\n");
    // The list picks which classes are shown and in what order, so a class listed twice is printed
    // twice, and a missing or empty list leaves just the heading.
    if (d.ecn_tcs && d.ecn_tcs->values)
        for (uint32_t i = 0; i < d.ecn_tcs->count; ++i) {
            const uint32_t t = d.ecn_tcs->values[i];
            // Only classes 0..7 have per-class values.
            if (t >= HAL_DATAPATH_TC_COUNT)
                continue;
            const hal_datapath_tc_info &tc = d.tc[t];
            hal_brx_print_line(out, I + 6, "TC-%d:\n", static_cast<int>(t));
            hal_brx_print_line(out, I + 8, "ecn enable: %d\n", tc.ecn_enable);
            hal_brx_print_line(out, I + 8, "red enable: %d\n", tc.red_enable);
            hal_brx_print_line(out, I + 8, "min threshold: %d\n", static_cast<int>(tc.min_threshold));
            hal_brx_print_line(out, I + 8, "max threshold: %d\n", static_cast<int>(tc.max_threshold));
            hal_brx_print_line(out, I + 8, "probability: %d\n", static_cast<int>(tc.probability));
        }
    // As with ECN, only the heading depends on the flag. The weights of all classes follow in both
    // cases.
    hal_brx_print_line(out, I + 4, (d.flags & kScheduler) ? "Egress Scheduler:\n" : "Default Egress Scheduler:\n");
    for (int t = 0; t < HAL_DATAPATH_TC_COUNT; ++t)
        hal_brx_print_line(out, I + 6, "TC-%d weight: %d\n", t, static_cast<int>(d.tc[t].weight));
    if (d.flags & kShapers) {
        hal_brx_print_line(out, I + 4, "Egress Shapers:\n");
        hal_brx_print_line(out, I + 6, "Port Shaper min-kbps: %d\n", static_cast<int>(d.port_shaper_min_kbps));
        hal_brx_print_line(out, I + 6, "Port Shaper max-kbps: %d\n", static_cast<int>(d.port_shaper_max_kbps));
        for (int t = 0; t < HAL_DATAPATH_TC_COUNT; ++t) {
            hal_brx_print_line(out, I + 8, "TC-%d min-kbps: %d\n", t, static_cast<int>(d.tc[t].shaper_min_kbps));
            // The second newline puts a blank line after each class. It belongs to the same write,
            // so it carries no indent.
            hal_brx_print_line(out, I + 8, "TC-%d max-kbps: %d\n\n", t, static_cast<int>(d.tc[t].shaper_max_kbps));
        }
    }
    hal_brx_print_line(out, I + 4, "Egress Scheduler Override: %d\n", d.scheduler_override);
    hal_brx_print_line(out, I + 4, "PFC Watchdog:\n");
    // The pointer test has to precede the two reads through it. When any condition fails only this
    // line is left out; the state of each class is still printed.
    if ((d.flags & kPfcWd) && d.wd_priorities && d.wd_priorities->count > 0 && d.wd_priorities->values)
        hal_brx_print_line(out, I + 6, "switch-priority in storm deadlock: %s\n\n",
                           priority_text(*d.wd_priorities).c_str());
    for (int t = 0; t < HAL_DATAPATH_TC_COUNT; ++t) {
        const uint32_t state = d.tc[t].wd_queue_state;
        // A port with no daemon record, or one without a counter array, shows 0 for every class.
        const uint32_t deadlocks = sw && sw->pfc_storm_deadlock ? sw->pfc_storm_deadlock[t] : 0;
        hal_brx_print_line(out, I + 6, "TC-%d State: %s(%d) Pause-Storm-Deadlock-Count: %d\n", t,
                           hal_datapath_fc_wd_queue_state_str(state), static_cast<int>(state),
                           static_cast<int>(deadlocks));
    }
}

} // namespace

// The entry must not be null, while total may be. The total grows by the size of the entry alone;
// the daemon's port and datapath records read here are not counted.
extern "C" void hal_brx_port_info_entry_print(const hal_brx_port_info_entry *p, zof_out *out, uint32_t I,
                                              uint64_t *total)
{
    if (total)
        *total += sizeof(*p);
    // Only the exact value 1 counts as allowed: 2 prints N, whereas yes_no treats any non-zero
    // value as yes.
    auto yn = [](uint32_t allowed) { return allowed == 1 ? 'Y' : 'N'; };
    // The precision bounds the read, so a name that fills its whole field without a terminating
    // zero still prints correctly.
    hal_brx_print_line(out, I, "port-info %.*s -\n", HAL_BRX_PORT_NAME_LEN, p->linux_intf);
    const uint32_t in = I + 2;
    hal_brx_print_line(out, in, "sdk-interface %.*s/%d\n", HAL_BRX_PORT_NAME_LEN, p->sdk_intf, static_cast<int>(p->unit));
    hal_brx_print_line(out, in, "switch port %d\n", static_cast<int>(p->hal_port));
    hal_brx_print_line(out, in, "bond-id %d\n", p->bond_id);
    hal_brx_print_line(out, in, "lid 0x%x\n", p->lid);
    hal_brx_print_line(out, in, "flags 0x%x\n", p->flags);
    hal_brx_print_line(out, in, "accepted-frame-types U:%c P:%c T:%c\n", yn(p->accept_untagged),
                       yn(p->accept_priority_tagged), yn(p->accept_tagged));
    hal_brx_print_line(out, in, "sysport 0x%x\n", p->sysport);
    hal_brx_print_line(out, in, "label-port 0x%x\n", p->label_port);
    hal_brx_print_line(out, in, "speed %d mbps\n", static_cast<int>(p->speed));
    hal_brx_print_line(out, in, "carrier: %s issu:%d\n", p->carrier ? "up" : "down", p->issu);
    hal_brx_print_line(out, in, "sflow-info:\n");
    // One byte longer than the field and zeroed, so the copy ends in a zero even when the name
    // uses every byte. The lookup below takes the name without a length and relies on that.
    char name[HAL_BRX_PORT_NAME_LEN + 1] = {};
    for (size_t i = 0; i < HAL_BRX_PORT_NAME_LEN && p->linux_intf[i]; ++i)
        name[i] = p->linux_intf[i];
    // May find nothing. Then the config line is skipped and the deadlock counts show 0, while the
    // backend line still appears because it is looked up by lid.
    const hal_sw_port *sw = tap_to_sw_port(name);
    if (sw)
        hal_brx_print_line(out, I + 4, "config: %s, sample-rate-hsflowd: %d,  sample-rate-config: %d\n",
                           sw->sflow_configured ? "enabled" : "disabled", static_cast<int>(sw->sflow_rate_hsflowd),
                           static_cast<int>(sw->sflow_rate_config));
    hal_brx_print_line(out, I + 4, "backend: %s, sample-rate: %d\n",
                       hal_brx_port_sflow_enabled_get(p->lid) ? "enabled" : "disabled",
                       static_cast<int>(hal_brx_port_sflow_rate_get(p->lid)));
    hal_brx_print_line(out, in, "adaptive-routing: enabled: %s link-util-threshold:%d\n", yes_no(p->ar_enabled),
                       static_cast<int>(p->ar_link_util_threshold));
    // The slots are broadcast, multicast and DLF in that order, each shown as rate/low flag bit:
    // pps 1000 with flags 0x3 in slot 0 prints "BC:1000/1".
    hal_brx_print_line(out, in, "storm-control BC:%d/%d MC:%d/%d DLF:%d/%d\n", static_cast<int>(p->storm_ctrl[0].pps),
                       p->storm_ctrl[0].flags & 1, static_cast<int>(p->storm_ctrl[1].pps), p->storm_ctrl[1].flags & 1,
                       static_cast<int>(p->storm_ctrl[2].pps), p->storm_ctrl[2].flags & 1);
    hal_brx_print_line(out, in, "datapath-info:\n");
    // The daemon's datapath state of the port, printed for every port once
    // the daemon has set its datapath layer up; a port it keeps no record
    // for has nothing configured.
    if (!datapath_info)
        return;
    // With all fields zero and pointers null, datapath_print skips the flagged sections and prints
    // the default headings, zero weights and the watchdog states.
    static const hal_datapath_port_info kNothingConfigured{};
    // The port number indexes the daemon's array directly, so it must be below port_count: with a
    // count of 64, port 63 is read from the array and port 64 gets the empty record.
    const bool kept = datapath_info->ports && p->hal_port < datapath_info->port_count;
    datapath_print(kept ? datapath_info->ports[p->hal_port] : kNothingConfigured, sw, out, I);
}
