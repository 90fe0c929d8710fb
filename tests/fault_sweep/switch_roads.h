// What the roads of a switch brought up through the library share: the
// bring-up itself, the switch with four ports in service, and the rules the
// bring-up and the ports in service add to every road that starts with them.
// The rule sets are inline variables, so a road table of any file that
// includes this header is initialised after them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "qos_rules.h"
#include "sweep.h"

extern "C" {
struct hal_brx_backend;
struct hal_brx_ecmp;
struct hal_next_hop;
}

namespace sweep {

// The backend of the last bring-up.
extern hal_brx_backend *g_handle;

// Enumeration and slot 0 in the daemon's start mode `mode`.
bool bring_up(uint32_t mode, int32_t host_arg = 0);
// The retry of a bring-up that answered failure: slot 0 again on the backend
// it enumerated (or the whole bring-up, when the enumeration failed).
bool bring_up_again();
bool cold();
bool warm();
// A cold start with the daemon's default ports (slot 0's host argument 1).
bool default_ports();
// The preparation of the roads that need four ports in service.
int with_four_ports();
// The first n ports in service of the last bring-up (fewer when it left
// fewer).
std::vector<uint32_t> ports_in_service(size_t n);

// A VLAN-aware bridge br5 with the SVIs of its VLANs 10 and 20 and a route
// to 20.0.0.0/24 over a gateway on each: its ECMP container, or nullptr when
// a step is refused or the container is not resolved.
hal_brx_ecmp *two_svi_route_ecmp(hal_brx_backend *h);

// The connected route 10.1.0.0/24 over nh added (slot 47), updated to a drop
// route (slot 49), updated back and removed (slot 48): true when each slot
// answered 1 and the route cache is empty again.
bool local_route_add_update_delete(hal_brx_backend *h, hal_next_hop *nh);

// The same pieces under the names the other road files use.
bool road_default_ports(hal_brx_backend **handle);
int road_four_ports();
// What a cold start with ports in service and their default set-up lets
// fail, and what a bond made over them does.
const std::vector<rule> &road_default_port_rules();
const std::vector<rule> &road_bond_join_rules();

// Calls whose failure a bring-up answers otherwise than by failing.
inline const std::vector<rule> kBringUpRules = shared_rules({
    {"kq_log_init", times::every, end::succeeded, 0, false,
     "the logger's pass sets up the SDK's log facility without checking it"},
    {"kq_api_port_parser_attr_get", times::every, end::succeeded, 0, true,
     "the VPN module applies the VXLAN parsing depth in pass 1: a refused read is logged, the start goes on"},
    {"kq_api_port_parser_attr_set", times::every, end::succeeded, 0, true,
     "the VPN module applies the VXLAN parsing depth in pass 1: a refused depth is logged, the start goes on"},
    {"kq_net_init", times::every, end::succeeded, 0, false,
     "the logger's pass sets up the SDK's network interfaces without checking it"},
    {"kq_api_dbg_api_logger_set", times::every, end::succeeded, 0, true,
     "basic initialisation starts the SDK API logger, a debug aid, and goes on when it fails"},
    {"kq_api_kq_sdk_version_get", times::every, end::succeeded, 0, false,
     "the version record only feeds the information line enumeration ends with"},
    differing({"kqd_ioctl:23", times::first, end::succeeded, 0, true,
     "a failed first path probe means the device is not present: driver post-initialisation ends with success"},
              "the device is not present: nothing is brought up on it"),
    {"kq_mgmt_phy_module_split_get", times::every, end::succeeded, 0, false,
     "a split the SDK cannot report is cached as not valid (a verbose debug line); validation logs only a max split"},
    {"kq_api_port_mapping_set", times::every, end::succeeded, 0, true,
     "device bring-up unmaps each port it registered and does not look at the result (logged); the flow map's "
     "own mappings come last (the rules of ports in service)"},
    {"kqd_access_reg_mcia", times::every, end::succeeded, 0, true,
     "the transceiver table read logs a module it cannot identify, leaves it absent (until a read of its "
     "interface identifies it) and goes on"},
    {"kq_api_fdb_age_time_set", times::every, end::succeeded, 0, true,
     "the layer-2 pass logs a refused FDB age time and goes on; the chip keeps its own"},
    {"kq_api_router_set", times::every, end::aborted, 0, true,
     "a virtual router the layer-3 pass cannot make is a broken invariant: logged, debug dump, abort"},
    // ACL pass 1: the groups and the internal-ACL table decide the ACL
    // start-up (a refused group fails it; slot 0 sent again makes the missing
    // ones), the deny region and global attributes do not.
    differing({"kq_api_acl_flex_key_set", times::every, end::succeeded, 0, true,
     "the deny region's key is refused: logged, the deny region is left unmade, the start-up goes on"},
              "the chip lacks the deny region (key, region, ACL, rule) until the next bring-up makes it; the "
              "non-atomic install goes without the deny swap"),
    differing({"kq_api_acl_region_set", times::every, end::succeeded, 0, true,
     "the deny region is refused: logged, its key is deleted again and the start-up goes on"},
              "the chip lacks the deny region (key, region, ACL, rule) until the next bring-up makes it; the "
              "non-atomic install goes without the deny swap"),
    differing({"kq_api_acl_set", times::every, end::succeeded, 0, true,
     "the deny ACL is refused: logged, its region and key are taken back and the start-up goes on"},
              "the chip lacks the deny region (key, region, ACL, rule) until the next bring-up makes it; the "
              "non-atomic install goes without the deny swap"),
    differing({"kq_api_acl_flex_rules_set", times::every, end::succeeded, 0, true,
     "the deny rule is refused: logged, the start-up goes on"},
              "the deny ACL stays without its rule until the next bring-up"),
    {"kq_api_acl_global_attributes_set", times::every, end::succeeded, 0, true,
     "the global ACL attributes are refused: logged, the start-up goes on"},
    // Host-interface start: only the channels the table's events are read
    // on decide it; a refused trap, group or registration leaves that trap
    // unprogrammed.
    differing({"kq_api_host_ifc_trap_group_ext_set", times::every, end::succeeded, 0, true,
     "a trap group the SDK refuses is logged; its channel is still set up"},
              "the chip lacks the refused group; its traps stay on the channel the group would have fed"),
    differing({"kq_api_host_ifc_trap_id_ext_set", times::every, end::succeeded, 0, true,
     "a trap the SDK refuses is logged and left unprogrammed on that partition"},
              "the refused trap keeps the chip's own handling on that partition until the next bring-up"),
    {"kq_api_host_ifc_user_defined_trap_id_set", times::every, end::succeeded, 0, true,
     "a trap's user keys the SDK refuses are logged; the trap is still set"},
    differing({"kq_api_host_ifc_trap_id_register_set", times::every, end::succeeded, 0, true,
     "a trap registration the SDK refuses is logged and the start goes on"},
              "the refused trap is not delivered to its channel until the next bring-up registers it"),
    differing({"kq_api_host_ifc_open", times::last, end::succeeded, 0, true,
     "the last channel is the bulk-counter notification: its failure is logged and the start goes on"},
              "without the bulk-counter channel its trap is registered nowhere; counters are read by polling"),
    differing({"kqd_fd_get", times::last, end::succeeded, 0, true,
     "the last channel is the bulk-counter notification: its failure is logged and the start goes on"},
              "without the bulk-counter channel its trap is registered nowhere; counters are read by polling"),
    {"kq_lib_host_ifc_fd_attributes_set", times::every, end::succeeded, 0, true,
     "the route-completion channel's attributes are refused: logged, the channel stays"},
    // CPU policers and the health check at the end of host-interface start:
    // only the policers that must exist at start (creates) decide it.
    {"kq_api_dbg_fatal_failure_detection_set", times::every, end::succeeded, 0, true,
     "fatal-failure detection the SDK refuses is logged; the start goes on"},
    {"kq_api_policer_set", times::last, end::succeeded, 0, true,
     "the catch-all's edit back to its default rates when the policers settle: it keeps the same rates"},
    {"kqd_access_reg_sw_rate_limiter_set", times::every, end::succeeded, 0, true,
     "the driver's own limiter stays on for that group, which is still policed"},
    {"kq_api_host_ifc_policer_bind_get", times::every, end::succeeded, 0, false,
     "a binding that cannot be read counts as none: the bind that follows is what tells"},
    differing({"kq_api_host_ifc_policer_bind_set", times::every, end::succeeded, 0, true,
     "a group whose policer cannot be bound is logged and stays on the policer it had; the start goes on"},
              "the group stays on the policer it had (none at a first start) until the next bring-up binds it"),
});

inline std::vector<rule> with(std::vector<rule> rules, std::initializer_list<rule> more)
{
    rules.insert(rules.end(), more);
    return rules;
}

inline std::vector<rule> with(std::vector<rule> rules, const std::vector<rule> &more)
{
    rules.insert(rules.end(), more.begin(), more.end());
    return rules;
}

// With ports in service the last module read is the port files', which go
// on quietly; it comes before the bring-up's rules for the same call.
inline const std::vector<rule> kPortsInServiceRules = shared_rules({
    {"kq_mgmt_phy_module_info_get", times::last, end::succeeded, 0, false,
     "the transceiver table writer takes a module it cannot query as pluggable, with a debug line"},
    {"kq_api_router_interface_state_set", times::every, end::succeeded, 0, true,
     "a routed port's RIF whose forwarding state the SDK refuses is logged and kept (the roads whose ports' "
     "default set-up makes the RIF say first that it fails that port)"},
    {"kq_api_router_interface_mac_set", times::every, end::succeeded, 0, true,
     "a routed port's router MAC the SDK refuses is logged: a RIF it had stands without it, one made for it goes "
     "again, and the port's next record installs both (a new bond's fails the bond: the bond rules come first)"},
});

inline const std::vector<rule> kBridgeRules = kBringUpRules;

// A port the chip refuses while the flow map puts it in service (its lanes,
// its binding, its initialisation) stays out alone and fails the bring-up;
// slot 0 sent again puts every port in service.  They come after the port
// files' rules and before the bring-up's.
inline const std::vector<rule> kPortRefusedRules = shared_rules({
    {"kq_api_port_mapping_set", times::last, end::failed, 0, true,
     "the last mapping is the flow map's last port: refused, that port stays out and the bring-up fails"},
    {"kq_api_port_swid_bind_set", times::every, end::failed, 0, true,
     "a port whose binding is refused stays out and the bring-up fails (an unbind of the take-over comes between "
     "the binds and is not sampled)"},
    {"kq_api_port_init_set", times::every, end::failed, 0, true,
     "a port whose initialisation is refused stays out and the bring-up fails"},
    differing({"kqd_ioctl:23", times::first, end::failed, 0, true,
     "without the device present no port can be bound to its partition: the bring-up fails"},
              "the device stays absent for the process: slot 0 sent again finds no partition to bind a port to"),
});

// The bring-up of ports in service.
inline const std::vector<rule> kInServiceRules = with(kPortsInServiceRules, with(kPortRefusedRules, kBringUpRules));

// The ports' default set-up: a port whose learning, routed membership
// (vport, VLAN port, vport up, group, PVID), router interface or its counter
// the chip refuses has its membership taken back and fails the bring-up,
// the other ports still set up; slot 0 sent again sets it up (no rule: the
// sweep's default).  Only the frame types are set without looking.  The
// roads whose every call is failed, the set-up's among them, take these.
inline const std::vector<rule> kDefaultPortSetupRules = shared_rules(with(
    kInServiceRules,
    {
        {"kq_api_vlan_port_accptd_frm_types_set", times::every, end::succeeded, 0, true,
         "the default set-up does not look at the frame types' result; the refusal is logged"},
    }));

// A port the daemon takes out of a bridge or a bond goes back to its routed
// VLAN (learning, vport, VLAN port, vport up, group, PVID, router
// interface), and the leave does not look at that membership's result: the
// refusal is logged.  The feature roads that start with the default set-up
// (which fails a refused port instead; it comes before their mark) take
// these with its rules.
inline const std::vector<rule> kDefaultPortRules = shared_rules(with(
    kDefaultPortSetupRules,
    {
        {"kq_api_fdb_port_learn_mode_set", times::every, end::succeeded, 0, true,
         "a port back in its routed VLAN has learning switched on without a look at the result; the learn call logs "
         "its failure"},
        {"kq_api_port_vport_set", times::every, end::succeeded, 0, true,
         "the leave does not look at the routed membership's result; the refused vport is logged"},
        {"kq_api_vlan_ports_set", times::every, end::succeeded, 0, true,
         "the leave does not look at the routed membership's result; the refused VLAN port is logged"},
        {"kq_api_port_state_set", times::last, end::succeeded, 0, true,
         "the last port state is a leaving port's vport up, whose refusal the membership logs; the leave goes on"},
        {"kq_api_mstp_inst_set", times::every, end::succeeded, 0, true,
         "the routed ports' group cannot be made: logged, and the leave goes on"},
        {"kq_api_mstp_inst_vlan_list_set", times::every, end::succeeded, 0, true,
         "the routed VLAN cannot join its group: logged, and the leave goes on"},
        {"kq_api_vlan_port_pvid_set", times::every, end::succeeded, 0, true,
         "a bond member's leave sets the routed PVID its membership has just set once more, without looking at "
         "the answer: the port keeps the PVID (a refused membership PVID fails the leave)"},
        {"kq_api_router_interface_set", times::every, end::succeeded, 0, true,
         "a port back in its routed VLAN whose router interface over its vport is refused once gets it from its "
         "placement in the routed VLAN, which tries again; refused there too, the leave answers 0"},
    }));

// A routed port joining a bridge or a bond: its RIF goes, with its
// statistics counter.  The roads' last RIF counter calls are those.
inline const std::vector<rule> kRoutedPortJoinRules = {
    {"kq_api_router_counter_extended_set", times::last, end::succeeded, 0, true,
     "the joining routed port's RIF goes: a counter the chip refuses to destroy is logged, kept and destroyed once "
     "the RIF is gone"},
    {"kq_api_router_interface_counter_bind_set", times::last, end::succeeded, 0, true,
     "the joining routed port's RIF goes: a refused counter unbind is logged, and the counter is kept and "
     "destroyed once the RIF is gone"},
};

// A bond made over ports in service and its members' joins: what a road
// that builds a bond before its own calls lets fail.
inline const std::vector<rule> kBondJoinRules =
    shared_rules(with(kLagReplicationRules,
         {
             {"kq_api_lag_port_hash_flow_params_set", times::after_first, end::succeeded, 0, true,
              "the LAG hash of each member add is logged when refused; the member goes on (a new bond's, the first, "
              "fails slot 108)"},
             {"kq_api_vlan_port_ingr_filter_set", times::last, end::failed, 0, true,
              "slot 108 refuses a bond whose LAG the chip refuses ingress filtering; the daemon destroys it and "
              "makes it again"},
             {"kq_api_fdb_port_learn_mode_get", times::every, end::succeeded, 0, true,
              "a joining member's reset logs a LAG setting it cannot read and leaves the port's own"},
             {"kq_api_vlan_port_pvid_get", times::every, end::failed, 0, true,
              "a joining member that cannot read the LAG's PVID stays out of the LAG: slot 110 answers 0, and the "
              "add sent again gives the member the LAG's PVID"},
             {"kq_api_mstp_inst_port_state_set", times::first, end::failed, 0, true,
              "the first forwarding state is the new routed bond's own, set once its membership made its routed "
              "VLAN's group: slot 108 refuses the bond, which the daemon destroys and makes again"},
             {"kq_api_mstp_inst_port_state_set", times::after_first, end::failed, 0, true,
              "a joining member the chip keeps forwarding in its routed VLAN's group stays out of the LAG: slot 110 "
              "answers 0, and the add sent again blocks it there; a road's last, its bond's destruction, answers 0 "
              "alike"},
             {"kq_api_vlan_port_accptd_frm_types_get", times::every, end::succeeded, 0, true,
              "a joining member's reset logs a LAG setting it cannot read and leaves the port's own"},
             {"kq_api_vlan_port_qinq_mode_get", times::every, end::succeeded, 0, true,
              "a joining member's reset logs a LAG setting it cannot read and leaves the port's own"},
             {"kq_api_port_state_get", times::every, end::succeeded, 0, true,
              "a member whose oper state the chip cannot tell is logged and programmed as not forwarding"},
             {"kq_api_router_interface_mac_set", times::first, end::failed, 0, true,
              "the first router MAC is the new bond's (the ports have none): its RIF goes again and slot 108 "
              "refuses the bond, which the daemon destroys and makes again"},
         }));

// A road whose last calls are a second member's join to its bond: its reset
// to the LAG's settings and its leave of its routed VLAN.
inline const std::vector<rule> kSecondMemberJoinRules = {
    {"kq_api_fdb_port_learn_mode_set", times::last, end::succeeded, 0, true,
     "the last learn mode is the second member's reset to the LAG's: logged, and the member joins"},
    {"kq_api_vlan_ports_set", times::last, end::failed, 0, true,
     "the last VLAN port call is the second member's leave of its routed VLAN: refused, the member stays out of "
     "the LAG, slot 110 answers 0, and the add sent again takes it out"},
    {"kq_api_vlan_port_pvid_set", times::last, end::failed, 0, true,
     "the last PVID is the second member's take-over of the LAG's: refused, the member stays out of the LAG, slot "
     "110 answers 0, and the add sent again sets it"},
    {"kq_api_port_vport_set", times::last, end::succeeded, 0, false,
     "a joining member's vports are all deleted without looking at the answer"},
    {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
     "the joining member's own vport is taken down on its destruction without looking at the answer"},
};

// A road whose last calls are a bond member's leave (its own rules come
// first): the port back in its routed VLAN is the leave's last work, and it
// answers what the chip refused of it.
inline const std::vector<rule> kMemberLeaveRules = {
    {"kq_api_port_vport_set", times::last, end::failed, 0, true,
     "the last vport is the leaving member's routed one: refused, the member stays out of the LAG, slot 111 "
     "answers 0, and the leave sent again makes it"},
    {"kq_api_vlan_ports_set", times::last, end::failed, 0, true,
     "the last VLAN port is the leaving member's in its routed VLAN: refused, the member stays out of the LAG, "
     "slot 111 answers 0, and the leave sent again adds it"},
    {"kq_api_port_state_set", times::last, end::failed, 0, true,
     "the last port state is the leaving member's routed vport up: refused, the member stays out of the LAG, "
     "slot 111 answers 0, and the leave sent again brings it up"},
    {"kq_api_mstp_inst_port_state_set", times::last, end::failed, 0, true,
     "the last forwarding state is the leaving member's in its routed VLAN's group: refused, the member stays out "
     "of the LAG, slot 111 answers 0, and the leave sent again sets it"},
    {"kq_api_port_state_get", times::after_first, end::failed, 0, true,
     "a later oper state is the leaving member's: one the chip cannot tell fails the leave before its routed "
     "membership is programmed, the member out of the LAG, and the leave sent again reads it"},
    {"kq_api_vlan_port_pvid_set", times::last, end::succeeded, 0, false,
     "the leave's last PVID is the routed-port VLAN the leaving member's routed membership set already; a "
     "refusal is a debug line only"},
    differing({"kq_api_router_counter_extended_set", times::last, end::succeeded, 0, true,
               "the leaving member's routed RIF is made without the statistics counter the chip refused: logged, "
               "and the RIF stands"},
              "the leaving member's routed RIF stands without a statistics counter until its next update"),
    differing({"kq_api_router_interface_counter_bind_set", times::last, end::succeeded, 0, true,
               "a refused statistics counter bind of the leaving member's routed RIF is logged; the RIF stands "
               "without it"},
              "the leaving member's routed RIF stands without a statistics counter (the one whose bind was refused "
              "is freed) until its next update"),
};

// What the membership calls of both roads share; they come before the
// default set-up's rules, which cover the same calls' earlier times.
inline const std::vector<rule> kMembershipRules = shared_rules(with(kRoutedPortJoinRules, {
    {"kq_api_router_neigh_set", times::every, end::succeeded, 0, true,
     "a port leaving its routed state deletes its router interface, whose neighbour flush is logged when "
     "refused; the delete goes on"},
    {"kq_api_fdb_port_learn_mode_set", times::last, end::failed, 0, true,
     "slot 122 answers 0 when the chip refuses the learn mode of the interface's VLAN"},
    {"kq_api_mstp_inst_set", times::after_first, end::failed, 0, true,
     "a bridge (slot 74) or bridge VLAN (slot 122) whose spanning-tree group cannot be made is refused"},
    {"kq_api_mstp_inst_vlan_list_set", times::after_first, end::failed, 0, true,
     "a bridge (slot 74) or bridge VLAN (slot 122) that cannot join its spanning-tree group is refused"},
    {"kq_api_mstp_inst_port_state_set", times::every, end::succeeded, 0, true,
     "the forwarding state a bond's making sets is not part of its creation's result, nor a member's of the "
     "bond's replay on its members; the refusal is logged and the next call sets it again (a membership call's "
     "own state is part of its result: the roads' own rules come first)"},
    {"kq_api_bridge_vport_set", times::every, end::succeeded, 0, true,
     "the membership logs a vport the chip refuses to bind or unbind and goes on; unbinds left undone are "
     "parked"},
    {"kq_api_vlan_port_qinq_mode_set", times::every, end::succeeded, 0, true,
     "a refused QinQ mode is logged and does not change the membership's result"},
    {"kq_api_fdb_uc_mac_addr_set", times::every, end::succeeded, 0, true,
     "the interface's own MAC entry is added and removed without looking at the answer; the MAC table logs "
     "the refusal"},
    {"kq_api_fdb_uc_mac_addr_get", times::every, end::succeeded, 0, true,
     "the MAC flush of a leaving member logs a refused read-back and goes on: the membership is not the flush's"},
    {"kq_api_fdb_uc_flush_port_fid_set", times::every, end::succeeded, 0, false,
     "the leaving member's MACs are flushed without looking at the answer; the membership goes on"},
}));

// What the random daemon (tests/random_daemon) lets a refused call of its
// operations do other than fail the operation or converge once it is sent
// again: the rows of the sets above, and those the daemon's operations need
// besides.  Only a row that says why the chip rightly differs (differs)
// changes how it checks a run.
inline constexpr const char *kAclFallback =
    "the incremental non-atomic install stops at the refusal and the full non-atomic install that follows it "
    "succeeds";
inline constexpr const char *kAclFallbackShape =
    "the full install builds each chain under one key handle where the incremental one kept a chain's own: the "
    "same rules in other regions and key handles until the container is replaced";

inline constexpr const char *kAclLeftover =
    "a key handle, region or ACL the chip refuses to destroy is logged and handed to the ACL engine's leftovers; "
    "the clean-up goes on";
inline constexpr const char *kAclLeftoverKept =
    "the chip keeps the object, named by the leftovers, until the next install, clean-up or internal-ACL start or "
    "end destroys it";

// A refusal of target (its calls with args) answered by one of the two ways
// above.
// The daemon's ACL container operations: an NAT, reflexive-flow or internal
// ACL rule write is no install and answers its own refusals.
inline constexpr const char *kAclOperations = "acl_install acl_cleanup";
inline rule acl_fallback(const char *target, const char *args)
{
    return in_operations(
        with_args(differing({target, times::every, end::succeeded, 0, true, kAclFallback}, kAclFallbackShape), args),
        kAclOperations);
}
inline rule acl_leftover(const char *target, const char *args)
{
    return leftover(in_operations(
        with_args(differing({target, times::every, end::succeeded, 0, true, kAclLeftover}, kAclLeftoverKept), args),
        kAclOperations));
}

// The daemon's operations that program memberships, and those that join
// ports to bonds or take them out (their LAG's replication).
inline constexpr const char *kMembershipOperations =
    "join leave sub_add sub_del qinq_join qinq_leave backup_set backup_unset backup_clear mh_set enslave release "
    "bond_add bond_del svi_add svi_del bridge_del";
inline constexpr const char *kBondOperations = "bond_add bond_del enslave release";
// The operations that make, rewrite or release next hops and their
// containers (a neighbour's own add, update and delete answer its only call).
// The chip's route acknowledgements release the containers a removal left
// waiting in the asynchronous route mode, and the RIF deletes waiting on them.
inline constexpr const char *kNextHopOperations = "route_add route_update route_del nhg_add nhg_update nhg_del route_ack";
// The operations that make or delete a router interface or a vport, or
// switch their statistics.
// The operations that empty an ACL group other than the daemon's ACL
// container: an internal ACL, NAT or reflexive ACL going, a bond destroyed,
// a port or RIF leaving what bound it.
inline constexpr const char *kGroupEmptyingOperations =
    "bond_del enslave release port_set join leave sub_del qinq_leave nat_del rflx_deinit";
inline constexpr const char *kInterfaceOperations =
    "join leave sub_add sub_del qinq_join qinq_leave svi_add svi_del bond_add bond_del enslave release node_write "
    "route_ack";

inline const std::vector<rule> kDaemonOperationRules = with(
    with(in_operations(kMembershipRules, kMembershipOperations), in_operations(kBondJoinRules, kBondOperations)),
    shared_rules({
        in_operations(differing({"kq_api_router_neigh_set", times::every, end::succeeded, 0, true,
                   "a neighbour behind a next hop that the chip refuses to add or remove is logged; the container is "
                   "made, rewritten or released without it"},
                  "the host cache holds the neighbour as the chip does (lacking or kept): the next next hop over it "
                  "makes it again, and its RIF's removal flushes it"),
                      // A RIF's removal (a port joining a bridge or bond, a
                      // sub-interface, SVI or routed bond going) flushes its
                      // neighbours with the same call.
                      "route_add route_update route_del nhg_add nhg_update nhg_del join enslave sub_del svi_del "
                      "bond_del route_ack"),
        in_operations(differing({"kq_api_flow_counter_set", times::every, end::succeeded, 0, true,
                   "next-hop and route counters are statistics: a create goes on without one, a destroy without "
                   "freeing one, each failure logged"},
                  "a counter the chip would not destroy is kept by the statistics module for the next user, one it "
                  "would not make is missing: the object counts nothing until it is made again"),
                      // Next hops, routes, RIFs and vports (their statistics
                      // switched), and remote VTEPs' next hops.
                      "route_add route_update route_del nhg_add nhg_update nhg_del join leave sub_add sub_del "
                      "qinq_join qinq_leave node_write remote_set remote_unset route_ack"),
        in_operations(differing({"kq_api_router_ecmp_counter_bind_set", times::every, end::succeeded, 0, true,
                   "a refused next-hop counter bind or unbind is logged; the container is made or released all the "
                   "same"},
                  "the container counts nothing (or its counter is kept for the next user) until it is made again"),
                      kNextHopOperations),
        in_operations(differing({"kq_api_router_counter_extended_set", times::every, end::succeeded, 0, true,
                   "a RIF's statistics counter is logged when refused (made or freed); the RIF stands without it"},
                  "the RIF counts nothing until its next update or until it is made again; a counter the chip would "
                  "not free is kept"),
                      kInterfaceOperations),
        in_operations(differing({"kq_api_router_interface_counter_bind_set", times::every, end::succeeded, 0, true,
                   "a refused statistics counter bind or unbind of a RIF is logged; the RIF stands without it"},
                  "the RIF counts nothing until its next update or until it is made again; a counter the chip would "
                  "not free is kept"),
                      kInterfaceOperations),
        in_operations(differing({"kq_api_port_vport_counter_bind_set", times::every, end::succeeded, 0, true,
                   "a refused statistics counter bind or unbind of a vport (as it is made or goes, or as the VLAN "
                   "switch is written) is logged; the vport, and the switch's write, stand without it"},
                  "the vport counts nothing until it is made again or the switch is written on again; a counter "
                  "the chip would not unbind stays bound, kept until its vport goes or is counted again"),
                      kInterfaceOperations),
        leftover(in_operations(
            with_args(differing({"kq_api_tunnel_map_set", times::every, end::succeeded, 0, true,
                                 "a VNI map the chip refuses to delete as the VNI goes down or away is logged and "
                                 "kept as an overlay leftover; the VNI's record goes"},
                                "the chip keeps the map until a later VXLAN operation destroys the leftover"),
                      "cmd=3"),
            "vni_oper vni_unset")),
        leftover(in_operations(
            with_args(differing({"kq_api_tunnel_decap_rules_set", times::every, end::succeeded, 0, true,
                                 "a decapsulation rule the chip refuses to destroy as its remote goes is logged and "
                                 "kept as an overlay leftover; the remote's record goes"},
                                "the chip keeps the rule until a later VXLAN operation destroys the leftover"),
                      "cmd=13"),
            "remote_unset vni_unset")),
        leftover(in_operations(
            with_args(differing({"kq_api_mc_container_set", times::every, end::succeeded, 0, true,
                             "a flood container the chip refuses to destroy as a VNI's flood list empties is logged "
                             "and kept as an overlay leftover; the VNI goes on without it"},
                            "the chip keeps the container until a later VXLAN operation destroys the leftover"),
                  "cmd=13"),
            "remote_set remote_update remote_unset vni_unset vni_drop flood_set flood_unset flood_push vni_source")),
        in_operations(
            with_args(differing({"kq_api_router_interface_set", times::every, end::succeeded, 0, true,
                             "a GRE tunnel's new MTU that the chip refuses its overlay RIF is logged and the update "
                             "goes on"},
                            "the overlay RIF keeps its MTU until the daemon's next set of the tunnel sends it again"),
                  "cmd=2 type=6"),
            "gre_update"),
        // A new GRE tunnel's overlay RIF is counted as every RIF is.
        in_operations(differing({"kq_api_router_counter_extended_set", times::every, end::succeeded, 0, true,
                                 "a new GRE tunnel's overlay RIF whose statistics counter the chip refuses is "
                                 "logged; the tunnel stands without it"},
                                "the overlay RIF counts nothing until the tunnel is made again"),
                      "gre_set gre_bounce"),
        in_operations(differing({"kq_api_router_interface_counter_bind_set", times::every, end::succeeded, 0, true,
                                 "a new GRE tunnel's overlay RIF whose statistics counter bind the chip refuses is "
                                 "logged; the tunnel stands without it"},
                                "the overlay RIF counts nothing until the tunnel is made again"),
                      "gre_set gre_bounce"),
        in_operations(
            differing({"kq_api_tunnel_ttl_set", times::every, end::succeeded, 0, true,
                   "a refused TTL of a GRE tunnel, new or updated, is logged and the set goes on"},
                  "the tunnel has the chip's TTL until the daemon's next set of it sends its own"),
            "gre_set gre_update gre_bounce"),
        // ACL containers.  An incremental non-atomic install that a refused
        // create (or key query) stops falls back to the full non-atomic
        // install, which rebuilds every chain afresh: the same rules, bound
        // the same way, under other key handles and regions than the kept
        // chains had.
        acl_fallback("kq_api_acl_flex_key_set", "cmd=12"),
        acl_fallback("kq_api_acl_flex_key_attr_get", nullptr),
        acl_fallback("kq_api_acl_region_set", "cmd=12"),
        acl_fallback("kq_api_acl_set", "cmd=12"),
        // A new region's counter batch or its bulk buffer.
        acl_fallback("kq_api_flow_counter_bulk_set", "cmd=12"),
        acl_fallback("kq_api_bulk_counter_buffer_set", "cmd=12 cookie=0x20000000"),
        acl_fallback("kq_api_acl_flex_rules_set", "cmd=15"),
        // So does a refusal in the incremental commit: the group write of a
        // direction, or the bind of the ports (or RIFs) to a group it fills;
        // the full install writes and binds them again.
        acl_fallback("kq_api_acl_group_set", "cmd=15"),
        acl_fallback("kq_api_acl_port_bind_set", "cmd=25"),
        acl_fallback("kq_api_acl_rif_bind_set", "cmd=25"),
        // A destroy refused at a clean-up or teardown goes to the ACL
        // engine's leftovers.
        acl_leftover("kq_api_acl_flex_key_set", "cmd=3"),
        acl_leftover("kq_api_acl_region_set", "cmd=13"),
        acl_leftover("kq_api_acl_set", "cmd=13"),
        in_operations(with_args(differing({"kq_api_acl_port_bind_set", times::every, end::succeeded, 0, true,
                             "an unbind refused as a group empties (an internal ACL, NAT or reflexive ACL going, a "
                             "bond destroyed) is logged and the operation goes on; an ACL install or clean-up "
                             "answers it as failure instead"},
                            "the port stays bound to the emptied group, which filters nothing; when the group's "
                            "emptying met the refusal, the next ACL install or clean-up unbinds what is left"),
                  "cmd=26"),
            kGroupEmptyingOperations),
        in_operations(with_args(differing({"kq_api_acl_rif_bind_set", times::every, end::succeeded, 0, true,
                             "an unbind refused as a group empties (an internal ACL, NAT or reflexive ACL going, a "
                             "bond destroyed) is logged and the operation goes on; an ACL install or clean-up "
                             "answers it as failure instead"},
                            "the RIF stays bound to the emptied group, which filters nothing; when the group's "
                            "emptying met the refusal, the next ACL install or clean-up unbinds what is left"),
                  "cmd=26"),
            kGroupEmptyingOperations),
    }));

// What the random daemon's bring-up again (slot 2, slot 0 with host argument
// 1, then the daemon's objects sent again) lets a refused call do: the rows of
// a bring-up with ports in service and their default set-up, then those of
// the daemon's operations.
inline const std::vector<rule> kDaemonAgainRules =
    in_operations(with(kDefaultPortSetupRules, kDaemonOperationRules), "again");

}  // namespace sweep
