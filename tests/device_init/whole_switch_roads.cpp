// The bring-up-again road of a whole switch: the objects of the stand-in
// daemon's sample scenario on four ports in service (bridges with members, a
// bond in br0 and a routed bond, br0's SVI and routes, an ACL container, a
// VNI, port security and storm control, CPU policer rates), then three
// rounds of the daemon's bring-up again (the ports released, slot 2, slot 0
// with host argument 1, every object of the daemon kept).  Every call of
// the rounds is failed in turn; the fault-free run checks that each round
// leaves the chip as the first one does.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kq_sim_objects.h>
#include <rtnl_kq_netdev.h>

#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tests/support/whole_switch.h"

namespace sweep {
namespace {

testsupport::whole_switch g_switch;

// The lines of `now` that `first` lacks and the other way round.
void tell_difference(int round, const std::vector<std::string> &first, const std::vector<std::string> &now)
{
    for (const std::string &line : first)
        if (std::find(now.begin(), now.end(), line) == now.end())
            std::fprintf(stderr, "round %d lacks: %s\n", round, line.c_str());
    for (const std::string &line : now)
        if (std::find(first.begin(), first.end(), line) == first.end())
            std::fprintf(stderr, "round %d has: %s\n", round, line.c_str());
}

bool whole_switch_again()
{
    // the ports' kernel network devices, as the host has them
    kq_netdev_recorder_start();
    if (!default_ports() || !g_switch.build(g_handle)) {
        std::fprintf(stderr, "whole switch: %s refused\n", g_switch.failed ? g_switch.failed : "the bring-up");
        return false;
    }
    static daemon_ops ops;
    static std::vector<std::string> pictures[3];
    return road_steps([&] {
        ops.begin();
        bool ok = true;
        for (int round = 0; round < 3 && ok; ++round) {
            ok = ops([] {
                     testsupport::whole_switch::release_ports();
                     return g_switch.end() == 1;
                 }) &&
                 ops([] { return g_switch.again() == 1; });
            if (ok)
                pictures[round] = kq_sim_picture();
        }
        if (!ok || faulted_run())
            return ok;
        for (int round = 1; round < 3; ++round)
            if (pictures[round] != pictures[0]) {
                tell_difference(round + 1, pictures[0], pictures[round]);
                ok = false;
            }
        return ok;
    });
}

const std::vector<rule> kWholeSwitchRules = with(
    std::vector<rule>{
        {"kq_api_router_interface_state_set", times::last, end::failed, 0, true,
         "the last is a routed port's RIF made by the default set-up of the third bring-up again: refused, it is "
         "taken back and fails that port's set-up and slot 0, which sent again makes it"},
        {"kq_api_acl_group_get", times::every, end::succeeded, 0, true,
         "a port group whose ACL count cannot be read is logged and the port unbound all the same (the chip's "
         "not-bound says there was nothing to undo); the end succeeds"},
        {"kq_api_port_state_get", times::last, end::failed, 0, true,
         "the last oper state is a released member's as it leaves its bond at the third end: one the chip cannot "
         "tell keeps the member, out of the LAG, the end answers 0, and the end sent again finishes the leave"},
        {"kq_api_port_state_get", times::every, end::succeeded, 0, true,
         "a port whose oper state the chip cannot tell is logged and programmed as not forwarding"},
        {"kq_api_rm_sdk_table_utilization_get", times::every, end::succeeded, 0, true,
         "a resource-usage read the chip refuses is logged; it decides nothing of the bring-up"},
        {"kq_api_fdb_src_miss_protect_set", times::every, end::succeeded, 0, false,
         "a refused source-miss protection is logged as debug and leaves port security as it was until the next "
         "settings try again; the bring-up goes on"},
        {"kq_api_mstp_inst_port_state_set", times::last, end::failed, 0, true,
         "the last is a released port's block in its routed VLAN's group at the third end: an end whose member the "
         "chip keeps forwarding answers 0 with the record kept, and the end sent again blocks it"},
        {"kq_api_port_storm_control_set", times::every, end::succeeded, 0, true,
         "the storm control of a port leaving service whose delete the chip refuses is logged; the port's end "
         "goes on"},
    },
    // The ports' default set-up comes before the membership's rules for the
    // same calls, whose later times are a bridge's or bond's own.
    with(kDefaultPortSetupRules, kMembershipRules));

const road kWholeSwitchRoads[] = {
    {"corvane2_whole_switch_again", "corvane2", with_four_ports, whole_switch_again, kWholeSwitchRules},
};

SWEEP_ROADS(whole_switch_roads, whole_switch_fault_sweep, ::testing::ValuesIn(kWholeSwitchRoads));

}  // namespace
} // namespace sweep
