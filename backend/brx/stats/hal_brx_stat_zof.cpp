// Statistics switches and clear actions under /ctrl/hal/brx/stats/: the
// switch bytes, their nodes and write callbacks, the clear-all routines of
// VLANs, tunnels and VNIs, the VLAN and VXLAN shows of operations 86 and 87,
// and the loading of stats.conf.
#include <cstdio>
#include "core/hal_brx_status.h"
#include <cstring>

#include <hal_core.h>
#include <hal_stat.h>

#include "core/hal_brx_backend.h"
#include "overlay/hal_brx_gre.h"
#include "core/hal_brx_log.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "overlay/hal_brx_vpn_dump.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_stat.h"
#include "hal_brx_stat_port_zof.h"
#include "hal_brx_stat_counters.h"
#include "hal_brx_stat_zof.h"
#include "overlay/hal_brx_vpn.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_counter_wrap.h"
#include "sdkwrapper/hal_brx_sdk_tunnel_wrap.h"
#include "show/hal_brx_stats_l2_print.h"
#include "show/hal_brx_stats_l3_print.h"
#include "show/hal_brx_stats_port_print.h"
#include "show/hal_brx_stats_rm_print.h"
#include "show/hal_brx_stats_tunnel_print.h"
#include "show/hal_brx_if_record_print.h"
#include "show/hal_brx_l2_record_print.h"
#include "show/hal_brx_l3_record_print.h"
#include "core/hal_brx_status.h"

// Start values: VLAN, router-interface and ECMP statistics are on.
uint8_t hal_brx_stats_port_enabled = 0;
uint8_t hal_brx_stats_bond_enabled = 0;
// VLAN and vport statistics count with the same vport counters, which both enable callbacks bind
// through hal_brx_stats_vport_set_all. The counters stay bound as long as either of the two
// switches is on.
uint8_t hal_brx_stats_vlan_enabled = 1;
// Excludes the VLAN and vport switches: each enable callback puts its own byte back to 0 when it
// finds the other side on. With VLAN starting at 1, bridge has to start at 0.
uint8_t hal_brx_stats_bridge_enabled = 0;
uint8_t hal_brx_stats_vport_enabled = 0;
uint8_t hal_brx_stats_router_enabled = 1;
uint8_t hal_brx_stats_router_enhanced = 0;
uint8_t hal_brx_stats_route_enabled = 0;
uint8_t hal_brx_stats_ecmp_enabled = 1;
uint8_t hal_brx_stats_tunnel_enabled = 0;
uint8_t hal_brx_stats_rm_enabled = 0;
uint8_t hal_brx_stats_vni_enabled = 0;
// One line for each of the twelve switches above; a switch added there needs its own line here.
HAL_BRX_RESET_TO_START(hal_brx_stats_port_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_bond_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_vlan_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_bridge_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_vport_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_router_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_router_enhanced);
HAL_BRX_RESET_TO_START(hal_brx_stats_route_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_ecmp_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_tunnel_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_rm_enabled);
HAL_BRX_RESET_TO_START(hal_brx_stats_vni_enabled);

namespace {

// The ECMP next-hop heavy forwarding profile has no counters to spare.
constexpr uint32_t k_ecmp_heavy_profile = 19;

// The enable callbacks call this after the new value has reached the switch byte, so the word
// names the change being made: 1 gives "Enabling", 0 gives "Disabling".
const char *verb(uint8_t on)
{
    return on ? "Enabling" : "Disabling";
}

const char *state_word(bool on)
{
    return on ? "enabled" : "disabled";
}

// Ties a node to its switch byte by address, so the byte must outlive the node. The default goes
// into the descriptor only and the byte is not written here: the route switch holds 0 at start
// while its descriptor carries 1.
zof_node_desc bool_node(const char *help, uint8_t *value, int64_t dflt, uint32_t flag = 0)
{
    zof_node_desc d = hal_brx::zof::boolean(help, 0644, value, flag);
    d.dflt = dflt;
    return d;
}

// An action node has no value pointer, so its whole effect lies in the write callback. The clear
// callbacks ignore what was written and look only at the switch of their kind.
zof_node_desc action_node(const char *help)
{
    zof_node_desc d = hal_brx::zof::desc(ZOF_TYPE_ACTION, help, 0644);
    d.dflt = 1;
    return d;
}

// Fetched at the time of each call, since the nodes here are added with a null context or with a
// table row and so carry no backend for their callbacks.
hal_brx_backend *backend()
{
    return hal_brx_backend_get();
}

// ---- enable write callbacks ----------------------------------------------------

int bond_enable_cb(const char *, zof_out *, void *)
{
    // Nothing is bound or unbound here: the byte has already changed, and bond_on and
    // bond_clear_cb read it on their next call.
    HAL_BRX_INFO("%s bond statistics support", verb(hal_brx_stats_bond_enabled));
    return 0;
}

// A statistics switch whose counters the chip refused (the walk takes back
// every binding it made) fails the write: the operator's write sent again
// counts every object, rather than one that answered success with nothing
// counted.
HAL_BRX_NODISCARD int write_result(uint8_t counted)
{
    // The two conventions are opposite: the counter routines return 1 for success, while a write
    // callback returns 0 for success. A count result of 1 becomes 0, and any other value becomes
    // 1.
    return counted == 1 ? 0 : 1;
}

// The callback receives no value and works from the switch byte, which already holds the new one.
// It first settles the conflict with bridge statistics, then binds or unbinds the shared vport
// counters, but only if the vport switch is not holding them.
int vlan_enable_cb(const char *, zof_out *, void *)
{
    if (hal_brx_stats_bridge_enabled) {
        HAL_BRX_INFO("Bridge statistics is enabled. Cannot enable Vlan statistics");
        // Takes the written 1 back, so that the byte again says what is counted. The code then
        // goes on to the unset branch below, so hal_brx_stats_vport_unset_all also gets called
        // with nothing bound; the write itself answers 0.
        hal_brx_stats_vlan_enabled = 0;
    } else {
        HAL_BRX_INFO("%s vlan statistics support", verb(hal_brx_stats_vlan_enabled));
    }
    // With vport statistics on, the counters are bound already, and binding them again for the
    // VLAN switch is skipped. Example: vlan 1 and vport 0 binds every vport; vlan 1 and vport 1
    // does nothing.
    if (hal_brx_stats_vlan_enabled && !hal_brx_stats_vport_enabled)
        return write_result(hal_brx_stats_vport_set_all(backend()));
    // Unbinds only when the last user goes. With vlan 0 and vport 1 the counters stay, because
    // vport statistics still read them.
    if (!hal_brx_stats_vlan_enabled && !hal_brx_stats_vport_enabled)
        hal_brx_stats_vport_unset_all(backend());
    return 0;
}

// Bridge counters are bound only while both the VLAN and vport switches are off. As the VLAN
// switch starts at 1, a write of 1 here is turned back until 0 has been written to vlan/enable.
int bridge_enable_cb(const char *, zof_out *, void *)
{
    if (hal_brx_stats_vport_enabled || hal_brx_stats_vlan_enabled) {
        HAL_BRX_INFO("VPort/Vlan stats is enabled. Cannot enable bridge statistics");
        // Resetting the byte sends a refused enable through the same branch as a disable: the
        // unset and the buffer release run and the write answers 0.
        hal_brx_stats_bridge_enabled = 0;
    } else {
        HAL_BRX_INFO("%s bridge statistics support", verb(hal_brx_stats_bridge_enabled));
    }
    if (hal_brx_stats_bridge_enabled) {
        // Returns at once with the result of the walk, so a chip that refuses a counter makes the
        // operator's write fail.
        return write_result(hal_brx_stats_bridge_vfid_set_all(backend()));
    } else {
        hal_brx_stats_bridge_vfid_unset_all(backend());
        // Comes after the unset, so the per-VLAN buffers are given up only once the walk that
        // unbinds the counters has finished.
        hal_brx_stats_bridge_vlan_buffers_free(backend());
    }
    return 0;
}

// The mirror of vlan_enable_cb, with the same conflict check against bridge statistics and the
// same shared counters, seen from the vport switch.
int vport_enable_cb(const char *, zof_out *, void *)
{
    if (hal_brx_stats_bridge_enabled) {
        HAL_BRX_INFO("Bridge statistics is enabled. Cannot enable VPort statistics");
        hal_brx_stats_vport_enabled = 0;
    } else {
        HAL_BRX_INFO("%s vport statistics support", verb(hal_brx_stats_vport_enabled));
    }
    // While VLAN statistics are on they own the binding, so neither value of the vport switch
    // changes it. With vlan 0, vport 1 binds all vports and vport 0 unbinds them.
    if (!hal_brx_stats_vlan_enabled) {
        if (hal_brx_stats_vport_enabled)
            return write_result(hal_brx_stats_vport_set_all(backend()));
        hal_brx_stats_vport_unset_all(backend());
    }
    return 0;
}

// Applies the switch to the router interfaces that exist now. Only the enabling walk can fail the
// write; disabling answers 0 whatever happens, as the unset result is not looked at.
int router_enable_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("%s router interface statistics support", verb(hal_brx_stats_router_enabled));
    if (hal_brx_stats_router_enabled)
        return write_result(hal_brx_stats_router_interface_set_all(backend()));
    hal_brx_stats_router_interface_unset_all(backend());
    return 0;
}

// Leaves counters already bound as they are and only logs the change; the byte itself carries the
// new setting.
int router_enhanced_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("%s RIF enhanced counter per SVI support", verb(hal_brx_stats_router_enhanced));
    return 0;
}

// Enabling walks the routes and binds a counter to each, and a refusal fails the write through
// write_result. Disabling takes the bindings off again and answers 0.
int route_enable_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("%s route statistics support", verb(hal_brx_stats_route_enabled));
    if (hal_brx_stats_route_enabled)
        return write_result(hal_brx_stats_route_set_all(backend()));
    hal_brx_stats_route_unset_all(backend());
    return 0;
}

// Follows the same pattern as route_enable_cb. A write of 1 reaches the binding walk even under
// the profile for which ecmp_group turned the switch off, so there it is the chip's answer that
// decides the write.
int ecmp_enable_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("%s ecmp statistics support", verb(hal_brx_stats_ecmp_enabled));
    if (hal_brx_stats_ecmp_enabled)
        return write_result(hal_brx_stats_ecmp_set_all(backend()));
    hal_brx_stats_ecmp_unset_all(backend());
    return 0;
}

// Changes no counters. The byte gates the GRE show, the VXLAN show and the tunnel part of the
// vxlan/clear action.
int tunnel_enable_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("%s tunnel statistics support", verb(hal_brx_stats_tunnel_enabled));
    return 0;
}

int rm_enable_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("%s rm statistics support", verb(hal_brx_stats_rm_enabled));
    return 0;
}

// VNI statistics depend on a poller as well as on the byte: it is started on 1 and stopped on 0,
// so the two must change together. Code that sets the byte without this callback would leave the
// poller in its former state.
int vni_enable_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("%s vni statistics support", verb(hal_brx_stats_vni_enabled));
    if (hal_brx_stats_vni_enabled)
        hal_vxlan_vni_stat_poll_start();
    else
        hal_vxlan_vni_stat_poll_stop();
    return 0;
}

// ---- clear write callbacks ---------------------------------------------------------

int bond_clear_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("Bond statistics clear operation is %s", state_word(hal_brx_stats_bond_enabled));
    if (hal_brx_stats_bond_enabled)
        hal_brx::dropped(hal_brx_stats_bond_clear_all(backend()), hal_brx::why::logged);
    return 0;
}

int bridge_clear_cb(const char *, zof_out *, void *)
{
    // Vport statistics count here too, since the bridge table shows their figures when bridge
    // statistics are off; bridge_on uses the same condition.
    const bool on = hal_brx_stats_bridge_enabled || hal_brx_stats_vport_enabled;
    HAL_BRX_INFO("Bridge statistics clear operation is %s", state_word(on));
    // The vport switch doubles as the selector of what is cleared: 0 when bridge statistics are
    // on, 1 when vport statistics are. The enable callbacks keep the two from being on together,
    // so one value is enough.
    if (on)
        hal_brx::dropped(hal_brx_stats_bridge_vfid_clear_all(hal_brx_stats_vport_enabled, backend()), hal_brx::why::logged);
    return 0;
}

// Looks at the vport switch alone. With only VLAN statistics on, this does nothing and the
// counters are cleared through vlan/clear instead.
int vport_clear_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("VPort statistics clear operation is %s", state_word(hal_brx_stats_vport_enabled));
    if (hal_brx_stats_vport_enabled)
        hal_brx::dropped(hal_brx_stats_vport_clear_all(backend()), hal_brx::why::logged);
    return 0;
}

int router_clear_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("Router interface statistics clear operation is %s", state_word(hal_brx_stats_router_enabled));
    if (hal_brx_stats_router_enabled)
        hal_brx::dropped(hal_brx_stats_router_interface_clear_all(backend()), hal_brx::why::logged);
    return 0;
}

int route_clear_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("Route statistics clear operation is %s", state_word(hal_brx_stats_route_enabled));
    if (hal_brx_stats_route_enabled)
        hal_brx::dropped(hal_brx_stats_route_clear_all(backend()), hal_brx::why::logged);
    return 0;
}

int ecmp_clear_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("ECMP statistics clear operation is %s", state_word(hal_brx_stats_ecmp_enabled));
    if (hal_brx_stats_ecmp_enabled)
        hal_brx::dropped(hal_brx_stats_ecmp_clear_all(backend()), hal_brx::why::logged);
    return 0;
}

// Called by the vni/clear node and also at the end of the tunnel clear callback, so a write to
// vxlan/clear reaches the VNI counters as well.
int vni_clear_cb(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("VNI statistics clear operation is %s", state_word(hal_brx_stats_vni_enabled));
    if (hal_brx_stats_vni_enabled)
        hal_brx_stats_vni_clear_all(backend());
    return 0;
}

// ---- show nodes ----------------------------------------------------------------------

// A show node of a statistics kind: its header says whether the kind is on,
// and only then its table follows.
struct show_node {
    const char *path;
    const char *help;
    // Used as the format string of zof_printf with one string argument, so it must hold exactly
    // one %s and no other conversion.
    const char *header;
    // A function rather than a pointer to a byte, because bridge_on combines two switches.
    bool (*on)();
    void (*print)(zof_out *);
};

// The one read callback behind all show_node rows; ctx is the row that add_show registered. The
// switch is read once, so the header and the choice to print the table agree even if a write comes
// in between.
HAL_BRX_NODISCARD int show_read(const char *, zof_out *out, void *ctx)
{
    // Declared first so that it lasts until the return and covers the switch test as well as the
    // table print.
    hal_brx::zof::read_scope scope;
    const auto *n = static_cast<const show_node *>(ctx);
    const bool on = n->on();
    zof_printf(out, n->header, state_word(on));
    if (on)
        n->print(out);
    return 0;
}

bool bond_on() { return hal_brx_stats_bond_enabled; }
// On for either switch, because the bridge table has something to show in both cases; the print
// function of bridge_show then picks which.
bool bridge_on() { return hal_brx_stats_bridge_enabled || hal_brx_stats_vport_enabled; }
bool vport_on() { return hal_brx_stats_vport_enabled; }
bool router_on() { return hal_brx_stats_router_enabled; }
bool route_on() { return hal_brx_stats_route_enabled; }
bool ecmp_on() { return hal_brx_stats_ecmp_enabled; }
bool tunnel_on() { return hal_brx_stats_tunnel_enabled; }
bool rm_on() { return hal_brx_stats_rm_enabled; }

// Bakes the kind number into a function of its own, so that it fits the print pointer of
// show_node, which takes no kind. In the table below, even kinds are the full tables and odd ones
// the errors: 2 is IPv6 all, 3 is IPv6 errors.
template <uint32_t Kind>
void router_print(zof_out *out)
{
    hal_brx_stats_router_interfaces_print(Kind, out);
}

// GRE tunnels have no switch of their own and follow the tunnel switch. The argument 1 selects
// them; hal_brx_stats_vxlan_zof_read_callback passes 0 to the same printer.
const show_node gre_show = {"/run/stats/gre/all", "Show gre statistics", "GRE statistics dumps is %s\n", tunnel_on,
                            [](zof_out *o) { hal_brx_stats_tunnels_print(1, o); }};
const show_node route_show = {"/run/stats/route/all", "Show all route statistics", "Route statistics dumps is %s\n",
                              route_on, hal_brx_stats_routes_print};
const show_node ecmp_show = {"/run/stats/ecmp/all", "Show all ecmp statistics", "ECMP statistics dumps is %s\n",
                             ecmp_on, hal_brx_stats_ecmp_print};
// All eight rows depend on the router switch alone. The enhanced rows do not test
// hal_brx_stats_router_enhanced, so they print their tables with it off too.
const show_node router_shows[] = {
    {"/run/stats/router/enhanced/ipv4/all", "Show router interface ipv4 statistics",
     "Router interface ipv4 statistics dumps is %s\n", router_on, router_print<0>},
    {"/run/stats/router/enhanced/ipv4/errors", "Show router interface ipv4 errors statistics",
     "Router interface ipv4 errors statistics dumps is %s\n", router_on, router_print<1>},
    {"/run/stats/router/enhanced/ipv6/all", "Show router interface ipv6 statistics",
     "Router interface ipv6 statistics dumps is %s\n", router_on, router_print<2>},
    {"/run/stats/router/enhanced/ipv6/errors", "Show router interface ipv6 errors statistics",
     "Router interface ipv6 statistics dumps is %s\n", router_on, router_print<3>},
    {"/run/stats/router/enhanced/mpls/all", "Show router interface mpls statistics",
     "Router interface mpls statistics dumps is %s\n", router_on, router_print<4>},
    {"/run/stats/router/enhanced/mpls/errors", "Show router interface mpls errors statistics",
     "Router interface mpls statistics dumps is %s\n", router_on, router_print<5>},
    {"/run/stats/router/basic/all", "Show router interface basic statistics",
     "Router interface basic statistics dumps is %s\n", router_on, router_print<6>},
    {"/run/stats/router/basic/errors", "Show router interface basic errors statistics",
     "Router interface basic statistics dumps is %s\n", router_on, router_print<7>},
};
const show_node bridge_show = {"/run/stats/bridge/all", "Show all bridge statistics",
                               "Bridge statistics dumps is %s\n", bridge_on, [](zof_out *o) {
                                   // Reached only when bridge_on is true, so a bridge switch of 0
                                   // means that vport statistics are on. Example: bridge 1 passes
                                   // 0; bridge 0 with vport 1 passes 1.
                                   hal_brx_stats_bridge_vfids_print(hal_brx_stats_bridge_enabled ? 0 : 1, o);
                               }};
const show_node vport_show = {"/run/stats/vport/all", "Show all vport statistics", "VPort statistics dumps is %s\n",
                              vport_on, hal_brx_stats_vports_print};
const show_node bond_shows[] = {
    {"/run/stats/bond/all", "Show all bond statistics", "Bond statistics dump is %s\n", bond_on,
     [](zof_out *o) { hal_brx_stats_bonds_print(0, o); }},
    {"/run/stats/bond/errors", "Show all bond error statistics", "Bond error statistics dump is %s\n", bond_on,
     [](zof_out *o) { hal_brx_stats_bonds_print(1, o); }},
};
// The lambdas fetch the backend on each read, since the print pointer of show_node has room for
// the output only.
const show_node rm_shows[] = {
    {"/run/stats/rm/sw", "Show rm software statistics", "RM software statistics dumps is %s\n", rm_on,
     [](zof_out *o) { hal_brx_stats_rm_sw_print(backend(), o); }},
    {"/run/stats/rm/hw", "Show rm hardware statistics", "RM hardware statistics dumps is %s\n", rm_on,
     [](zof_out *o) { hal_brx_stats_rm_hw_print(backend(), o); }},
    {"/run/stats/rm/all", "Show all rm statistics", "RM statistics dumps is %s\n", rm_on,
     [](zof_out *o) { hal_brx_stats_rm_print(backend(), o); }},
};

// The node is registered with the address of its row as context, so rows must have static storage.
// The cast only satisfies the void pointer parameter; show_read turns it back into a pointer to
// const.
HAL_BRX_NODISCARD uint8_t add_show(const show_node &n)
{
    return hal_brx::zof::add(n.path, hal_brx::zof::show(n.help), show_read, nullptr,
                             const_cast<show_node *>(&n));
}

// Takes the array by reference so that its length comes from the type, and a row added to a table
// is registered without a count to update. Rows added before a refusal stay registered.
template <size_t N>
HAL_BRX_NODISCARD uint8_t add_shows(const show_node (&nodes)[N])
{
    for (const show_node &n : nodes)
        if (const uint8_t rv = add_show(n); rv != 1)
            return rv;
    return 1;
}

// Counter pools: a number each, whatever the switches.
struct pool_node {
    const char *path;
    const char *help;
    // Ignored on errors nodes, whose rows put 0 here.
    uint32_t resource; // used and max nodes
    int index;         // errors nodes: index into the refused-allocation counts; -1 otherwise
    // Chooses between the two figures of one fetch: false prints vals[0], true prints vals[1]. It
    // has no effect on errors nodes.
    bool max;
};

// One callback for two sources, chosen by the row's index: 0 or more reads the software count of
// refused allocations, and -1 asks the SDK about the row's resource.
HAL_BRX_NODISCARD int pool_read(const char *, zof_out *out, void *ctx)
{
    const auto *n = static_cast<const pool_node *>(ctx);
    // Room enough for the longest line: a 64-bit count has at most 20 digits, which makes 22 bytes
    // with the newline and the terminator.
    char text[32];
    if (n->index >= 0) {
        std::snprintf(text, sizeof(text), "%lu\n", static_cast<unsigned long>(hal_brx_counters_total_err[n->index]));
    } else {
        // Zeroed first because the result of the fetch is dropped: if it fails without filling the
        // array, the node prints 0 instead of stack contents.
        uint32_t vals[2] = {0, 0};
        hal_brx::dropped(hal_brx_sdk_fetch_counters_val(vals, n->resource), hal_brx::why::read_changes_nothing);
        std::snprintf(text, sizeof(text), "%u\n", n->max ? vals[1] : vals[0]);
    }
    zof_put(out, text, std::strlen(text));
    return 0;
}

// Used and max rows of a pool share one resource number, and errors rows carry indexes 0, 1 and 2
// in the order flow, RIF basic, RIF enhanced. An index must stay within
// hal_brx_counters_total_err, as pool_read does not check it.
const pool_node pool_nodes[] = {
    {"/run/stats/counters/flow/used", "Show kestd flow counter used statistics", 41, -1, false},
    {"/run/stats/counters/flow/max", "Show kestd flow counter max statistics", 41, -1, true},
    {"/run/stats/counters/flow/errors", "Show kestd flow counter transient errorsstatistics", 0, 0, false},
    {"/run/stats/counters/rif_basic/used", "Show kestd RIF basic counter used statistics", 38, -1, false},
    {"/run/stats/counters/rif_basic/max", "Show kestd RIF basic counter max statistics", 38, -1, true},
    {"/run/stats/counters/rif_basic/errors", "Show kestd RIF basic counter transient errorstatistics", 0, 1, false},
    {"/run/stats/counters/rif_enh/used", "Show kestd RIF enhanced counter used statistics", 40, -1, false},
    {"/run/stats/counters/rif_enh/max", "Show kestd RIF enhanced counter max statistics", 40, -1, true},
    {"/run/stats/counters/rif_enh/errors", "Show kestd RIF enhanced counter transient errorsstatistics", 0, 2, false},
};

// Registers the pool rows directly instead of through add_show, because they have their own read
// callback and depend on no switch. The context points into pool_nodes, which lives as long as the
// program.
HAL_BRX_NODISCARD uint8_t counters_group()
{
    for (const pool_node &n : pool_nodes) {
        zof_node_desc d = hal_brx::zof::show(n.help);
        if (n.index >= 0)
            d.mode = 0644;
        if (const uint8_t rv = hal_brx::zof::add(n.path, d, pool_read, nullptr, const_cast<pool_node *>(&n)); rv != 1)
            return rv;
    }
    return 1;
}

// ---- registration ----------------------------------------------------------------------

struct node {
    const char *path;
    zof_node_desc desc;
    zof_cb write_cb;
};

// Adds the group's nodes in order, stopping at the first refusal.
HAL_BRX_NODISCARD uint8_t add_group(std::initializer_list<node> nodes)
{
    for (const node &n : nodes) {
        // Neither a read callback nor a context is given: a switch is tied to its byte through the
        // descriptor, and the write callbacks find their state in the file's switch bytes.
        const uint8_t rv = hal_brx::zof::add(n.path, n.desc, nullptr, n.write_cb, nullptr);
        if (rv != 1)
            return rv;
    }
    return 1;
}

// The only group that needs the backend. It passes 1 where hal_brx_stats_zof_reinit passes 0 to
// the same function.
HAL_BRX_NODISCARD uint8_t port_group(hal_brx_backend *b)
{
    return hal_brx_stats_port_zof_init(b, 1);
}

HAL_BRX_NODISCARD uint8_t tunnel_group()
{
    const uint8_t rv = add_group({
        {"/ctrl/hal/brx/stats/vxlan/enable",
         bool_node("Enable/Disable tunnel statistics", &hal_brx_stats_tunnel_enabled, 1), tunnel_enable_cb},
        {"/ctrl/hal/brx/stats/vxlan/clear", action_node("Clear all tunnel statistics"),
         hal_brx_stats_tunnel_clear_zof_write_callback},
    });
    // The show node is added only after the control nodes were accepted; otherwise their result
    // goes back unchanged. The other groups with shows do the same.
    return rv != 1 ? rv : add_show(gre_show);
}

HAL_BRX_NODISCARD uint8_t route_group()
{
    const uint8_t rv = add_group({
        {"/ctrl/hal/brx/stats/route/enable",
         bool_node("Enable/Disable route statistics", &hal_brx_stats_route_enabled, 1), route_enable_cb},
        {"/ctrl/hal/brx/stats/route/clear", action_node("Clear all route statistics"), route_clear_cb},
    });
    return rv != 1 ? rv : add_show(route_show);
}

// Must settle the switch before it builds the nodes, because the enable node takes its default
// from the byte. Under profile 19 both the switch and the default are 0; otherwise both keep the
// current value, 1 at start.
HAL_BRX_NODISCARD uint8_t ecmp_group()
{
    if (hal_datapath_forwarding_profile_get() == k_ecmp_heavy_profile)
        hal_brx_stats_ecmp_enabled = 0;
    const uint8_t rv = add_group({
        {"/ctrl/hal/brx/stats/ecmp/enable",
         bool_node("Enable/Disable ecmp statistics", &hal_brx_stats_ecmp_enabled, hal_brx_stats_ecmp_enabled),
         ecmp_enable_cb},
        {"/ctrl/hal/brx/stats/ecmp/clear", action_node("Clear all ecmp statistics"), ecmp_clear_cb},
    });
    return rv != 1 ? rv : add_show(ecmp_show);
}

// The only group with two switches. Turning the enhanced one does not rebind anything, while
// router/enable walks the interfaces.
HAL_BRX_NODISCARD uint8_t router_group()
{
    const uint8_t rv = add_group({
        {"/ctrl/hal/brx/stats/router/enable",
         bool_node("Enable/Disable router interface statistics", &hal_brx_stats_router_enabled, 1), router_enable_cb},
        {"/ctrl/hal/brx/stats/router/enhanced",
         bool_node("Enable/Disable RIF Enhanced counters", &hal_brx_stats_router_enhanced, 0, 1), router_enhanced_cb},
        {"/ctrl/hal/brx/stats/router/clear", action_node("Clear all router interface statistics"), router_clear_cb},
    });
    return rv != 1 ? rv : add_shows(router_shows);
}

// The default of 0 goes with the default of 1 on vlan/enable, as the two kinds cannot be on
// together.
HAL_BRX_NODISCARD uint8_t bridge_group()
{
    const uint8_t rv = add_group({
        {"/ctrl/hal/brx/stats/bridge/enable",
         bool_node("Enable/Disable bridge statistics", &hal_brx_stats_bridge_enabled, 0), bridge_enable_cb},
        {"/ctrl/hal/brx/stats/bridge/clear", action_node("Clear all bridge statistics"), bridge_clear_cb},
    });
    return rv != 1 ? rv : add_show(bridge_show);
}

// Adds no show node under /run; the VLAN table is printed by hal_brx_stats_vlan_zof_read_callback.
HAL_BRX_NODISCARD uint8_t vlan_group()
{
    return add_group({
        {"/ctrl/hal/brx/stats/vlan/enable", bool_node("Enable/Disable vlan statistics", &hal_brx_stats_vlan_enabled, 1),
         vlan_enable_cb},
        {"/ctrl/hal/brx/stats/vlan/clear", action_node("Clear all vlan statistics"),
         hal_brx_stats_vlan_clear_zof_write_callback},
    });
}

HAL_BRX_NODISCARD uint8_t vport_group()
{
    const uint8_t rv = add_group({
        {"/ctrl/hal/brx/stats/vport/enable",
         bool_node("Enable/Disable vport statistics", &hal_brx_stats_vport_enabled, 0), vport_enable_cb},
        {"/ctrl/hal/brx/stats/vport/clear", action_node("Clear all vport statistics"), vport_clear_cb},
    });
    return rv != 1 ? rv : add_show(vport_show);
}

HAL_BRX_NODISCARD uint8_t bond_group()
{
    const uint8_t rv = add_group({
        {"/ctrl/hal/brx/stats/bond/enable", bool_node("Enable/Disable bond statistics", &hal_brx_stats_bond_enabled, 1),
         bond_enable_cb},
        {"/ctrl/hal/brx/stats/bond/clear", action_node("Clear all bond statistics"), bond_clear_cb},
    });
    return rv != 1 ? rv : add_shows(bond_shows);
}

HAL_BRX_NODISCARD uint8_t rm_group()
{
    const uint8_t rv = add_group({
        {"/ctrl/hal/brx/stats/rm/enable", bool_node("Enable/Disable rm statistics", &hal_brx_stats_rm_enabled, 0),
         rm_enable_cb},
    });
    return rv != 1 ? rv : add_shows(rm_shows);
}

HAL_BRX_NODISCARD uint8_t vni_group()
{
    return add_group({
        {"/ctrl/hal/brx/stats/vni/enable", bool_node("Enable/Disable vni statistics", &hal_brx_stats_vni_enabled, 0),
         vni_enable_cb},
        {"/ctrl/hal/brx/stats/vni/clear", action_node("Clear all vni statistics"), vni_clear_cb},
    });
}

// Shared by both tunnel walks. The walk gives no result of its own, so a failure is passed out by
// setting *result to 0, and stopping there leaves the remaining tunnels uncleared. The caller must
// set *result to 1 beforehand, as success does not write it.
int tunnel_counters_clear(uint32_t tunnel_id, uint8_t *result)
{
    const kq_status_t st = hal_brx_sdk_tunnel_counter_clear(brx_handle, tunnel_id);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to clear counters for tunnel id %d, status - %s", tunnel_id, kq_status_str(st));
        *result = 0;
        return HASH_TABLE_WALK_STOP;
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// The table must hold hal_brx_vpn_tunnel_entry values, and arg must be the uint8_t result of the
// caller: both casts are unchecked.
int tunnel_clear_walk(void *value, void *arg)
{
    return tunnel_counters_clear(static_cast<const hal_brx_vpn_tunnel_entry *>(value)->tunnel_id,
                                 static_cast<uint8_t *>(arg));
}

// An entry without its SDK tunnel (its unset stopped after destroying it)
// has no counters to clear.
int gre_tunnel_clear_walk(void *value, void *arg)
{
    const uint32_t id = static_cast<const hal_brx_gre_tunnel_entry *>(value)->tunnel_id;
    // An id of 0 marks the missing SDK tunnel. Going on with the walk keeps one such entry from
    // ending the clear for the tunnels after it.
    return id ? tunnel_counters_clear(id, static_cast<uint8_t *>(arg)) : HASH_TABLE_WALK_CONTINUE;
}

} // namespace

extern "C" {

HAL_BRX_NODISCARD int hal_brx_stats_port_enable_zof_write_callback(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("%s port statistics support", verb(hal_brx_stats_port_enabled));
    return 0;
}

// Answers the operator through out, where the other clear callbacks write to the log. ctx is
// handed on as it came and decides between one port and all of them.
HAL_BRX_NODISCARD int hal_brx_stats_port_clear_zof_write_callback(const char *, zof_out *out, void *ctx)
{
    zof_printf(out, "Port statistics clear operation is %s\n", state_word(hal_brx_stats_port_enabled));
    if (hal_brx_stats_port_enabled)
        hal_brx::dropped(hal_brx_stats_port_clear(backend(), ctx), hal_brx::why::logged);
    return 0;
}

bool hal_brx_stats_is_vni_enabled(void)
{
    return hal_brx_stats_vni_enabled == 1;
}

// Runs the groups in table order and ends at the first that does not return 1, logging that
// group's message and returning its value. Nodes of earlier groups are not removed on that path,
// and stats.conf is not loaded.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_zof_init(hal_brx_backend *b)
{
    struct step {
        // A plain function pointer, which lambdas without captures convert to; they adapt the
        // groups that take no backend.
        uint8_t (*run)(hal_brx_backend *);
        const char *error;
    };
    static const step steps[] = {
        {port_group, "ERR Port stats zof init failed"},
        {[](hal_brx_backend *) { return tunnel_group(); }, "ERR Tunnel stats zof init failed"},
        {[](hal_brx_backend *) { return route_group(); }, "ERR Route stats zof init failed"},
        {[](hal_brx_backend *) { return ecmp_group(); }, "ERR ECMP stats zof init failed"},
        {[](hal_brx_backend *) { return router_group(); }, "ERR Router interface stats zof init failed"},
        {[](hal_brx_backend *) { return bridge_group(); }, "ERR Bridge vfid stats zof init failed"},
        {[](hal_brx_backend *) { return vlan_group(); }, "ERR Vlan stats zof init failed"},
        {[](hal_brx_backend *) { return vport_group(); }, "ERR VPort stats zof init failed"},
        {[](hal_brx_backend *) { return bond_group(); }, "ERR Bond stats zof init failed"},
        {[](hal_brx_backend *) { return rm_group(); }, "ERR RM stats zof init failed"},
        {[](hal_brx_backend *) { return counters_group(); }, "ERR Counters stats zof init failed"},
        {[](hal_brx_backend *) { return vni_group(); }, "ERR VNI stats zof init failed"},
    };
    for (const step &s : steps) {
        const uint8_t rv = s.run(b);
        if (rv != 1) {
            HAL_BRX_ERR("%s", s.error);
            return rv;
        }
    }
    // Values loaded here are writes: their callbacks run as for an operator's.
    zof_config_load("/etc/brx/datapath/stats.conf", "/ctrl/", "hal/brx/stats");
    return 1;
}

// Goes through the port nodes only. The other groups keep the nodes and switch values they have,
// and stats.conf is not read again.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_zof_reinit(hal_brx_backend *b)
{
    const uint8_t rv = hal_brx_stats_port_zof_init(b, 0);
    if (rv != 1)
        HAL_BRX_ERR("ERR Port stats zof init failed");
    return rv;
}

// Deletes by parent path instead of node by node: /run/stats/gre stands for /run/stats/gre/all.
// The switch bytes are not changed and no counter is unbound here.
void hal_brx_stats_zof_deinit(void)
{
    for (const char *path : {"/ctrl/hal/brx/stats", "/run/stats/port", "/ctrl/hal/brx/stats/bond", "/run/stats/vport",
                             "/run/stats/vlan", "/run/stats/bridge", "/run/stats/router", "/run/stats/route",
                             "/run/stats/ecmp", "/run/stats/rm", "/run/stats/gre"})
        zof_del(path);
}

// VLAN statistics have no counters of their own, so this clears the shared vport counters, and the
// vport figures start again from zero with them.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_vlan_clear_all(hal_brx_backend *b)
{
    return hal_brx_stats_vport_clear_all(b);
}

// Two walks share one result. Example: if the second of three tunnels in the first table is
// refused, the result becomes 0, the third is not tried, the GRE walk is skipped and 0 is
// returned. A module or table that is absent counts as nothing to clear, so with neither present
// the result is 1.
HAL_BRX_NODISCARD uint8_t hal_brx_stats_tunnel_clear_all(hal_brx_backend *b)
{
    uint8_t result = 1;
    hal_brx_vpn_module_data *vpn = hal_brx_vpn_module_data_get(b);
    if (vpn && vpn->tunnel_key_ht)
        hash_table_foreach(vpn->tunnel_key_ht, tunnel_clear_walk, &result);
    // The GRE tunnels, one per tunnel interface, are the GRE module's.
    hal_brx_gre_module_data *gre = hal_brx_gre_module_data_get(b);
    // Testing result first matters: the GRE walk would otherwise go on clearing after a failure
    // the caller is told ended the clear.
    if (result && gre && gre->tables[HAL_BRX_GRE_TUNNEL_KEY_HT])
        hash_table_foreach(gre->tables[HAL_BRX_GRE_TUNNEL_KEY_HT], gre_tunnel_clear_walk, &result);
    return result;
}

// Returns 1 in every case, as the logical VPN routine it calls gives back no result here.
uint8_t hal_brx_stats_vni_clear_all(hal_brx_backend *b)
{
    HAL_BRX_INFO("Clear all VNI stats");
    hal_brx_logical_vpn_clear_stats(b);
    return 1;
}

HAL_BRX_NODISCARD int hal_brx_stats_vlan_clear_zof_write_callback(const char *, zof_out *, void *)
{
    HAL_BRX_INFO("Vlan statistics clear operation is %s", state_word(hal_brx_stats_vlan_enabled));
    if (hal_brx_stats_vlan_enabled)
        hal_brx::dropped(hal_brx_stats_vlan_clear_all(backend()), hal_brx::why::logged);
    return 0;
}

// Does two clears, each under its own switch. With tunnel statistics off and VNI statistics on,
// the tunnels are left alone and the VNI counters are still cleared. The returned value is that of
// vni_clear_cb, which is 0.
HAL_BRX_NODISCARD int hal_brx_stats_tunnel_clear_zof_write_callback(const char *path, zof_out *out, void *ctx)
{
    HAL_BRX_INFO("Tunnel statistics clear operation is %s", state_word(hal_brx_stats_tunnel_enabled));
    if (hal_brx_stats_tunnel_enabled)
        hal_brx::dropped(hal_brx_stats_tunnel_clear_all(backend()), hal_brx::why::logged);
    return vni_clear_cb(path, out, ctx);
}

HAL_BRX_NODISCARD int hal_brx_stats_vlan_zof_read_callback(const char *, zof_out *out, void *)
{
    zof_printf(out, "Vlan statistics dumps is %s\n", state_word(hal_brx_stats_vlan_enabled));
    if (hal_brx_stats_vlan_enabled)
        hal_brx_stats_vlans_print(out);
    return 0;
}

// Prints the state line in every case and the table only with the tunnel switch on. The 0 selects
// the VXLAN tunnels, where gre_show passes 1.
HAL_BRX_NODISCARD int hal_brx_stats_vxlan_zof_read_callback(const char *, zof_out *out, void *)
{
    zof_printf(out, "Vxlan statistics dumps is %s\n", state_word(hal_brx_stats_tunnel_enabled));
    if (hal_brx_stats_tunnel_enabled)
        hal_brx_stats_tunnels_print(0, out);
    return 0;
}

// Adapts the entry printer to the callback form of a counter table: print_entry takes the untyped
// value, the output and the total, and the lambda supplies the printer's last argument, 0. Key and
// table are not used. The vport and router-interface callbacks below work the same way with their
// own printers.
void hal_brx_stats_bridge_vfid_entry_zof_print_callback(const void *, void *, void *value, zof_out *out,
                                                        uint64_t *total)
{
    hal_brx::zof::print_entry<hal_brx_stats_counter_entry>(
        value, out, total,
        [](const hal_brx_stats_counter_entry &e, zof_out *o) { hal_brx_stats_bridge_vfid_entry_zof_print(&e, o, 0); });
}

void hal_brx_stats_vport_entry_zof_print_callback(const void *, void *, void *value, zof_out *out, uint64_t *total)
{
    hal_brx::zof::print_entry<hal_brx_stats_counter_entry>(
        value, out, total,
        [](const hal_brx_stats_counter_entry &e, zof_out *o) { hal_brx_stats_vport_entry_zof_print(&e, o, 0); });
}

void hal_brx_stats_rif_entry_zof_print_callback(const void *, void *, void *value, zof_out *out, uint64_t *total)
{
    hal_brx::zof::print_entry<hal_brx_stats_counter_entry>(
        value, out, total,
        [](const hal_brx_stats_counter_entry &e, zof_out *o) { hal_brx_stats_rif_entry_zof_print(&e, o, 0); });
}

// Differs from the three above in its entry type and in its lambda, which captures total because
// the route printer has a parameter for it.
void hal_brx_stats_route_entry_zof_print_callback(const void *, void *, void *value, zof_out *out, uint64_t *total)
{
    // the binding's size is counted here; the printer is handed the total
    // and adds nothing of its own
    hal_brx::zof::print_entry<hal_brx_stats_route_entry>(
        value, out, total,
        [total](const hal_brx_stats_route_entry &e, zof_out *o) { hal_brx_stats_route_entry_zof_print(&e, o, 0, total); });
}

} // extern "C"
