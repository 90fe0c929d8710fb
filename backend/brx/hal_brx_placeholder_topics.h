// The topics a placeholder may name: one per piece of work, as the work is
// called where it is planned.  A placeholder's marker
//
//     // HAL_BRX_PLACEHOLDER(<topic>): <what it does meanwhile>
//
// names exactly one of the topics below, so that the work that builds the
// real function finds every placeholder it owns by its topic.  The list is
// fixed: a marker naming a topic outside it fails the test
// lint.placeholder_topics; new work adds its topic here, in the same change
// that adds its first placeholder.  scripts/placeholders prints the
// placeholders still open, per topic.
//
// One row per line, "{number of the work, "topic"},": the script reads the
// rows as text.
#pragma once

#include <cstdint>

namespace hal_brx {

struct placeholder_topic {
    uint32_t work;     // the number the work is tracked under
    const char *topic; // as markers write it, case and all
};

inline constexpr placeholder_topic placeholder_topics[] = {
    {2, "daemon services stand-in"},
    {3, "simulated ASIC"},
    {4, "spine"},
    {5, "chips"},
    {6, "resource manager and KVD"},
    {7, "port inventory"},
    {8, "devices"},
    {11, "shared foundations"},
    {12, "SDK access layer"},
    {13, "ports in service"},
    {14, "first-generation chips and PTP"},
    {15, "transceivers and link settings"},
    {16, "port counters and hashing"},
    {17, "switch-port settings and port security"},
    {18, "layer-2 records"},
    {19, "membership primitives"},
    {20, "membership operation"},
    {21, "MAC table"},
    {22, "bonds"},
    {23, "layer-3 engine"},
    {24, "ECMP core"},
    {25, "unicast routes"},
    {26, "ACL engine"},
    {27, "flex ACL rules"},
    {28, "ACL install"},
    {29, "multicast and MPLS"},
    {30, "host interface"},
    {31, "DATAPATH module"},
    {32, "bring-up review"},
    {42, "house"},
    {43, "landed-layer faults"},
    {44, "reliability"},
    {45, "routes at internet scale"},
    {46, "multihoming MAC"},
    {47, "layer-2 multicast and VNI"},
    {48, "EVPN multihoming"},
    {49, "next-hop groups"},
    {50, "ACL SPAN and events"},
    {51, "VXLAN logical networks"},
    {52, "internal ACLs"},
    {53, "per-port QoS and hashing"},
    {54, "packet buffers"},
    {55, "overlay flooding and GRE"},
    {56, "NAT"},
    {57, "reflexive ACLs"},
    {58, "statistics core"},
    {59, "dump framework"},
    {60, "statistics views"},
    {61, "device, port, LAG and ECMP dumps"},
    {62, "layer-3 dumps"},
    {63, "layer-2 and overlay dumps"},
    {64, "ACL printers"},
};

} // namespace hal_brx
