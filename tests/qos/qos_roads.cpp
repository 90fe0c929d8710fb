// Roads of per-port QoS and hashing: a member with a DSCP map, ECN and a
// scheduler joining a bond (its QoS replicated onto the LAG), a scheduler
// set on a port, and the hash settings read from the traffic files and
// applied, with the seed.  Each starts from a cold start with four ports in
// service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_qos.h>
#include <kestd_env.h>

#include "core/hal_brx_backend.h"
#include "l2/hal_brx_backend_slots_bond.h"
#include "datapath/hal_brx_datapath.h"
#include "port/hal_brx_port.h"
#include "tests/fault_sweep/sweep.h"
#include "tests/fault_sweep/switch_roads.h"
#include "tools/kestd-sim/sim_root.h"

namespace slot = hal_brx::slot;

namespace sweep {
namespace {

// Each road hands its address to road_default_ports, which has to succeed before any step runs.
// The step lambdas then read it again at the start of every run instead of keeping a copy from an
// earlier one.
hal_brx_backend *g_qos_handle;

// Looks the datapath slots up in the handle's backend_ops table. The result may be null, so each
// road tests it before its first slot call and fails when it is missing.
hal_brx_datapath_ops *qos_datapath(hal_brx_backend *h)
{
    return hal_brx::backend_table<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT>(*h->backend_ops);
}

// The first two ports in service.
std::vector<uint32_t> two_ports(hal_brx_backend *h)
{
    // Fewer than two ports, or none, is a possible result, so callers loop over the list or test
    // it for empty. The mapping test comes first, so hal_brx_port_get is asked only about mapped
    // ports, and the scan stops as soon as two are found.
    std::vector<uint32_t> ports;
    for (uint32_t hp = 0; hp < hal_num_ports_max && ports.size() < 2; ++hp)
        if (hal_port_mapped(hp) && hal_brx_port_get(h, hp))
            ports.push_back(hp);
    return ports;
}

// Static storage, so the pointer sched() returns stays valid after it returns. All callers share
// this one record, and each call of sched() rewrites it.
hal_qos_sched_config g_sched;

// DWRR 60/40 on classes 0 and 1, the others strict.
hal_qos_sched_config *sched()
{
    // Clearing first leaves every class but 0 and 1 at weight 0, which stands for strict, whatever
    // an earlier call left in the record.
    std::memset(&g_sched, 0, sizeof g_sched);
    g_sched.weight[0] = 60;
    g_sched.weight[1] = 40;
    return &g_sched;
}

// Gives the first port in service a DSCP map, a scheduler and ECN, then makes a bond and adds the
// port to it. The add is the step that copies the port's QoS onto the LAG, so everything to be
// copied has to be on the port by then.
bool lag_replication()
{
    if (!road_default_ports(&g_qos_handle))
        return false;
    // The sender, the bond id, the profile and its flag live outside the step lambda, so a
    // repeated run finds what the earlier one left. In particular the member add can use a bond id
    // that an earlier run wrote.
    daemon_ops send;
    uint32_t bond = 0;
    // The daemon keeps the profile while the port uses it: a retry goes on
    // with the profile the first attempt made, which is freed once the
    // steps have gone through (freeing it clears the port's reference, and
    // the join would replicate no map).
    hal_qos_prio_profile_object profile{};
    // True while profile holds a created backend profile. It keeps a retry from creating a second
    // one over the first, and it lets the free at the end happen once.
    bool made = false;
    return road_steps([&] {
        send.begin();
        hal_brx_backend *h = g_qos_handle;
        hal_brx_datapath_ops *dp = qos_datapath(h);
        const std::vector<uint32_t> ports = two_ports(h);
        // A missing slot table fails the road, while a switch with no port in service ends the run
        // as done, since there is no member to join.
        if (!dp || ports.empty())
            return !dp ? false : true;
        const int32_t member = static_cast<int32_t>(ports[0]);

        // The priority map is laid out by hand as 32-bit words: the count, then four words for
        // each entry (value, dei, priority, color), 1 + 4 * 64 = 257 in all. Entry d starts at
        // word 1 + 4 * d and its priority is two words further on. DSCP 10, for example, puts 10
        // in word 41 and 10 / 8 = 1 in word 43. The dei and color words keep the zero the vector
        // gave them.
        std::vector<int32_t> map(1 + 4 * 64);
        map[0] = 64;
        for (int32_t d = 0; d < 64; ++d) {
            map[1 + 4 * d] = d;
            map[3 + 4 * d] = d / 8;
        }
        // A refused creation leaves the flag false, so the next run tries again. After a success
        // the same profile is bound on every retry.
        if (!made)
            made = dp->priority_profile_create(h, nullptr, 2, map.data(), &profile) == 0;
        // From here on each step runs only if the ones before it went through, so a refused map,
        // scheduler or ECN keeps the bond from being made and the member from joining without its
        // QoS.
        bool ok = send([&] { return dp->packet_2_switch(h, 2, member, &profile) == 0; });
        ok = ok && send([&] { return dp->scheduler_set(h, member, sched()) == 0; });
        // The per-class arrays are indexed by traffic class, so only entry 1 is filled, to match
        // the single class in the list. The list points at the local tc, which has to stay alive
        // until ecn_red_set returns; both belong to the same run.
        hal_qos_ecn_red_config ecn{};
        int32_t tc = 1;
        hal_int_list tcs{&tc, 1};
        ecn.tc_list = &tcs;
        ecn.ecn_enable[1] = 1;
        ecn.min_threshold[1] = 20000;
        ecn.max_threshold[1] = 80000;
        ok = ok && send([&] { return dp->ecn_red_set(h, member, &ecn) == 0; });

        // The first octet 0x02 marks a locally administered unicast address, so it cannot clash
        // with a vendor-assigned one.
        static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x53};
        // A bond the switch refused is destroyed by the daemon, which makes
        // it again when it retries.
        ok = ok && send([&] {
                 // The bond slots answer 1 for success, whereas the datapath slots above answer 0,
                 // so the two kinds of call are compared with different values.
                 if (hal_brx::backend_slot<slot::bond_create>(h)(h, &bond, 41, 1500, mac, false, 0) == 1)
                     return true;
                 hal_brx::backend_slot<slot::bond_destroy>(h)(h, bond, nullptr, nullptr);
                 return false;
             });
        // The replication onto the LAG runs inside this add. A copy the chip refuses there is only
        // warned about, so the add can still answer 1 with part of the member's QoS absent from
        // the LAG; the rules that end in success after a refusal describe those cases.
        ok = ok && send([&] {
                 return hal_brx::backend_slot<slot::bond_member_add>(h)(h, bond, nullptr, static_cast<uint32_t>(member),
                                                                        1, 0, nullptr, nullptr, nullptr) == 1;
             });
        // Reached with ok true only when the join has gone through, so the map has already been
        // copied when the free clears the port's reference to it. Clearing the flag makes a later
        // run create a new profile.
        if (ok && made) {
            dp->priority_profile_free(h, &profile);
            made = false;
        }
        return ok;
    });
}

// Sets the same weights on up to two ports and stops at the first refusal. A repeated run starts
// again from the first port, so a port that was already set gets the same configuration once more.
bool scheduler()
{
    if (!road_default_ports(&g_qos_handle))
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_qos_handle;
        hal_brx_datapath_ops *dp = qos_datapath(h);
        const std::vector<uint32_t> ports = two_ports(h);
        if (!dp)
            return false;
        for (uint32_t hp : ports)
            if (dp->scheduler_set(h, static_cast<int32_t>(hp), sched()) != 0)
                return false;
        return true;
    });
}

// Preparation for the hash settings road: the usual four ports plus a traffic file, written before
// the road runs because the apply slots take their settings from it. The port preparation's own
// result is passed on when the file is written; a failed write turns it into prepare_failed.
int hash_files()
{
    const int four = road_four_ports();
    const std::string root = kestd_root_get();
    // The three key groups match the three apply slots the road calls: ECMP hashing on source and
    // destination IP, LAG hashing switched off, and ECMP weight normalisation enabled.
    const bool ok = kestd_sim::write_file(root, "/etc/velorin/datapath/traffic.conf",
                                          "hash_config/enable = true\nhash_config/sip = true\n"
                                          "hash_config/dip = true\nlag_hash_config/enable = false\n"
                                          "ecmp_weight_normalisation/mode = enabled\n");
    return ok ? four : prepare_failed;
}

// Applies the file written by hash_files in a fixed order, ECMP hash, LAG hash, weight
// normalisation and seed. The first refusal ends the run, and a repeated run begins again with the
// ECMP hash.
bool hash_settings()
{
    if (!road_default_ports(&g_qos_handle))
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_qos_handle;
        hal_brx_datapath_ops *dp = qos_datapath(h);
        if (!dp)
            return false;
        // The seed does not come from the traffic file; it is handed straight to its own slot.
        const hal_hash_settings seed{4242};
        return dp->ecmp_hash_config_apply(h) == 0 && dp->lag_hash_config_apply(h) == 0 &&
               dp->ecmp_weight_normalisation_apply(h) == 0 && dp->ecmp_hash_seed_set(h, &seed) == 0;
    });
}

// GTP TEID hashing switched on, off and on again through both hash slots:
// the flex parser's configuration and its release, on four ports.
bool gtp_hashing()
{
    if (!road_default_ports(&g_qos_handle))
        return false;
    return road_steps([&] {
        hal_brx_backend *h = g_qos_handle;
        hal_brx_datapath_ops *dp = qos_datapath(h);
        if (!dp)
            return false;
        // The off round makes the parser give its configuration back, and the second on round
        // shows that it can be configured again after that release. A refusal in any round ends
        // the run, and a retry starts over with the first on round.
        for (const char *gtp : {"true", "false", "true"}) {
            // Both groups get the same gtp_teid value, so the ECMP and LAG slots agree within a
            // round. The other keys stay the same, which leaves GTP as the only thing that changes
            // between rounds.
            const std::string text = std::string("hash_config/enable = true\nhash_config/sip = true\n"
                                                 "hash_config/gtp_teid = ") +
                                     gtp + "\nlag_hash_config/enable = true\nlag_hash_config/smac = true\n"
                                           "lag_hash_config/gtp_teid = " + gtp + "\n";
            // The file has to be written before the two apply calls, since they read it; otherwise
            // they would apply the previous round's text. The short circuit also skips them when
            // the write fails.
            if (!kestd_sim::write_file(kestd_root_get(), "/etc/velorin/datapath/traffic.conf", text) ||
                dp->ecmp_hash_config_apply(h) != 0 || dp->lag_hash_config_apply(h) != 0)
                return false;
        }
        return true;
    });
}

// What a refused step of the member's RED/ECN replication leaves: the join
// goes on by design, and the replication keeps no record to send again.
constexpr const char *kLagWithoutEcn =
    "the LAG lacks the member's RED/ECN the chip refused (a new bond had none): the replication warns and goes on, "
    "and the next member's join replicates the member's RED/ECN onto the LAG again";

// The road's own QoS set-up on the member before it joins: each refusal is
// warned and fails the road.
const std::vector<rule> kMemberQosRules = {
    {"kq_api_cos_port_dscp_to_prio_set", times::first, end::failed, 0, false,
     "the member's DSCP map is refused: slot 37 warns, reads the map back and answers 1"},
    differing({"kq_api_cos_port_dscp_to_prio_set", times::after_first, end::succeeded, 0, false,
               "the second is the LAG replication's copy of the map, which warns and goes on"},
              kLagWithoutMemberQos),
    differing({"kq_api_cos_redecn_tc_enable_set", times::after_first, end::succeeded, 0, false,
               "the second is the LAG replication's copy of the enables, which warns and goes on"},
              kLagWithoutEcn),
    differing({"kq_api_cos_redecn_tc_enable_get", times::last, end::succeeded, 0, false,
               "the last is the LAG replication's read of the member's enables, which warns and goes on"},
              kLagWithoutEcn),
    differing({"kq_api_cos_port_ets_element_set", times::last, end::succeeded, 0, false,
               "the last is the LAG replication's last element, which warns and goes on"},
              kLagWithoutMemberQos),
    differing({"kq_api_cos_redecn_profile_tc_bind_set", times::last, end::succeeded, 0, false,
               "the last is the LAG replication's last binding, which warns and goes on"},
              kLagWithoutEcn),
    // The member leaves its routed state as it joins the bond.
    {"kq_api_router_neigh_set", times::every, end::succeeded, 0, true,
     "the joining member's router interface goes; its neighbour flush is logged when refused and the join goes on"},
    {"kq_api_vlan_port_qinq_mode_set", times::every, end::succeeded, 0, true,
     "a refused QinQ mode is logged and does not change the join's result"},
    {"kq_api_vlan_ports_set", times::last, end::failed, 0, true,
     "the last VLAN port call is the joining member's leave of its routed VLAN: refused, the member stays out of "
     "the LAG, slot 110 answers 0, and the add sent again takes it out"},
    {"kq_api_vlan_port_pvid_set", times::last, end::failed, 0, true,
     "the last PVID is the joining member's take-over of the LAG's: refused, the member stays out of the LAG, "
     "slot 110 answers 0, and the add sent again sets it"},
    {"kq_api_mstp_inst_vlan_list_set", times::after_first, end::failed, 0, true,
     "the new bond's routed VLAN cannot join its group: slot 108 refuses the bond"},
    {"kq_api_bridge_set", times::after_first, end::failed, 0, false,
     "the new bond's own forwarding domain is refused: slot 108 refuses the bond; no error line of its own says so"},
    {"kq_api_port_vport_set", times::last, end::succeeded, 0, false,
     "the last vport call is the joining member's, which the join does not look at (no error line)"},
    {"kq_api_port_state_set", times::last, end::succeeded, 0, false,
     "the last port state is the joining member's, which the join does not look at (no error line)"},
    {"kq_api_cos_port_ets_element_get", times::first, end::failed, 0, false,
     "the member's element list cannot be read: the scheduler warns and answers 1"},
    {"kq_api_cos_port_ets_element_set", times::first, end::failed, 0, false,
     "the member's hierarchy cannot be removed: the scheduler warns, writes every element and answers 1"},
    {"kq_api_cos_port_ets_element_set", times::after_first, end::failed, 0, false,
     "the second call is an element of the member's rebuild (the LAG's come after the last of them), "
     "which warns and answers 1"},
    {"kq_api_cos_redecn_general_param_set", times::first, end::failed, 0, false,
     "the RED/ECN general parameters are refused: the member's ECN warns and answers 1"},
    {"kq_api_cos_redecn_profile_tc_bind_get", times::last, end::succeeded, 0, false,
     "the last is the LAG replication's copy of the member's bindings, which warns and goes on"},
    {"kq_api_cos_redecn_profile_tc_bind_get", times::every, end::failed, 0, false,
     "a binding of the member the chip cannot report counts as there: its clear warns and ECN answers 1"},
    {"kq_api_cos_redecn_tc_enable_set", times::first, end::failed, 0, false,
     "the member's class enables are refused: ECN warns and answers 1"},
    {"kq_api_cos_redecn_profile_set", times::first, end::failed, 0, false,
     "the member's RED/ECN profile is refused: ECN warns and answers 1"},
    {"kq_api_cos_redecn_profile_tc_bind_set", times::first, end::failed, 0, false,
     "the profile cannot be bound to a flow of the member: ECN warns and answers 1"},
    {"kq_api_cos_redecn_profile_tc_bind_set", times::after_first, end::failed, 0, false,
     "a later flow of the member cannot be bound: ECN warns and answers 1 (the LAG's binds come after)"},
};

// Every refusal counts as a failure here, whichever call it hits, because the road makes no bond:
// each element call belongs to a port's own scheduler_set. In the replication road the last
// element set belongs to the LAG's copy and is tolerated, so that road needs separate rows for
// first and later calls.
const std::vector<rule> kSchedulerRules = {
    {"kq_api_cos_port_ets_element_get", times::every, end::failed, 0, false,
     "a port's element list cannot be read: the scheduler warns and answers 1"},
    {"kq_api_cos_port_ets_element_set", times::every, end::failed, 0, false,
     "a removal or an element the chip refuses: the scheduler warns, writes the rest and answers 1"},
};

// The new bond's RIF is the last made: a refused forwarding state fails it.
const std::vector<rule> kNewBondRifRules = {
    {"kq_api_router_interface_state_set", times::last, end::failed, 0, true,
     "the last forwarding state is the new bond's RIF's: the RIF goes again and slot 108 refuses the bond, which "
     "the daemon destroys and makes again"},
};

// Built when the tests are registered, after every file's rows exist (the
// bring-up roads' rows live in another file).
const std::vector<road> &qos_roads()
{
    // Built once, on the first call, and shared by later ones. Each row gives a name, the chip,
    // the preparation, the road and the rules for refused calls. A road that needs a file on disk
    // must name a preparation that writes it, as the hash settings row does with hash_files; the
    // GTP road writes its own file in each round.
    static const std::vector<road> r = {
        {"corvane2_lag_replication", "corvane2", road_four_ports, lag_replication,
         with(with(kMemberQosRules, kNewBondRifRules),
              with(with(kRoutedPortJoinRules, road_bond_join_rules()), road_default_port_rules())),},
        {"corvane2_scheduler_set", "corvane2", road_four_ports, scheduler,
         with(kSchedulerRules, road_default_port_rules())},
        {"corvane2_hash_settings", "corvane2", hash_files, hash_settings, road_default_port_rules()},
        {"corvane2_gtp_hashing", "corvane2", road_four_ports, gtp_hashing,
         with(
             {
                 {"kq_api_port_parser_attr_get", times::after_first, end::failed, 0, true,
                  "the ports' attributes the flex parser must give back, unread, fail the hash configuration"},
                 {"kq_api_port_parser_attr_set", times::after_first, end::failed, 0, true,
                  "the flex parser's parse depth, or the depth it gives back, refused fails the hash configuration"},
             },
             road_default_port_rules())},
    };
    return r;
}

// Each row of the table becomes one parameter value, so a road added to qos_roads() is swept
// without any change here.
SWEEP_ROADS(roads, qos_sweep, ::testing::ValuesIn(qos_roads()));

} // namespace
} // namespace sweep
