// Rows and road pieces the QoS roads share with the bring-up roads: the
// calls a member's QoS replication onto its bond's LAG makes (each step goes
// on whatever the one before did).
#pragma once

#include <vector>

#include "sweep.h"

namespace sweep {

// What a refused step of a member's QoS replication leaves on the LAG: the
// replication runs every step whatever the one before did and answers 0, so
// the join goes on; nothing records the step to send again.
inline constexpr const char *kLagWithoutMemberQos =
    "the LAG lacks (or keeps) what the chip refused of the member's QoS: the replication warns and goes on by "
    "design, and the next member's join replicates the member's QoS onto the LAG again";

// A member joining a bond replicates its QoS onto the LAG: the replication
// logs a refused step with a warning and goes on, and the join succeeds.
inline const std::vector<rule> kLagReplicationRules = shared_rules({
    {"kq_api_cos_port_default_prio_get", times::every, end::succeeded, 0, false,
     "the LAG replication warns about a default priority it cannot read and goes on"},
    {"kq_api_cos_port_default_prio_set", times::every, end::succeeded, 0, false,
     "the LAG replication warns about a default priority the LAG refuses and goes on"},
    {"kq_api_cos_port_tc_prio_map_get", times::every, end::succeeded, 0, false,
     "the LAG replication warns about a traffic-class map it cannot read and goes on"},
    {"kq_api_cos_port_tc_prio_map_set", times::every, end::succeeded, 0, false,
     "the LAG replication warns about a traffic-class map the LAG refuses and goes on"},
    differing({"kq_api_cos_port_ets_element_get", times::every, end::succeeded, 0, false,
               "the LAG replication warns about an element list it cannot read (the LAG keeps its own) and goes on"},
              kLagWithoutMemberQos),
    differing({"kq_api_cos_port_ets_element_set", times::every, end::succeeded, 0, false,
               "the LAG replication warns about a scheduling element the LAG refuses and goes on"},
              kLagWithoutMemberQos),
    differing({"kq_api_cos_redecn_general_param_set", times::every, end::succeeded, 0, false,
               "the LAG replication warns about refused RED/ECN general parameters and goes on"},
              "the chip lacks the general parameters, which stay pending: the next RED/ECN set sends them"),
    {"kq_api_cos_redecn_profile_tc_bind_get", times::every, end::succeeded, 0, false,
     "the LAG replication warns about a binding it cannot read (counted as there) and goes on"},
    {"kq_api_cos_redecn_tc_enable_get", times::every, end::succeeded, 0, false,
     "the LAG replication warns about RED/ECN enables it cannot read and goes on"},
    {"kq_api_cos_port_trust_get", times::every, end::succeeded, 0, false,
     "the LAG replication warns about a trust level it cannot read and goes on"},
    {"kq_api_cos_port_trust_set", times::every, end::succeeded, 0, false,
     "the LAG replication warns about a trust level the LAG refuses and goes on"},
    {"kq_api_cos_port_rewrite_enable_get", times::every, end::succeeded, 0, false,
     "the LAG replication warns about rewrite enables it cannot read and goes on"},
    {"kq_api_cos_port_rewrite_enable_set", times::every, end::succeeded, 0, false,
     "the LAG replication warns about rewrite enables the LAG refuses and goes on"},
    {"kq_api_cos_port_tc_mcaware_get", times::every, end::succeeded, 0, false,
     "the LAG replication warns about a multicast-aware mode it cannot read and goes on"},
    {"kq_api_cos_port_tc_mcaware_set", times::every, end::succeeded, 0, false,
     "the LAG replication warns about a multicast-aware mode the LAG refuses and goes on"},
    {"kq_api_router_ecmp_port_hash_params_set", times::every, end::succeeded, 0, true,
     "the LAG replication's ECMP hash on the LAG is logged when refused; the join goes on"},
});

} // namespace sweep
