// What the layer-2 model offers the other model files.
#ifndef KQSDK_L2_MODEL_H
#define KQSDK_L2_MODEL_H

#include <cstdint>

namespace kqsdk {

// l2.cpp: a LAG is destroyed (or the last NVE tunnel of an NVE port): its
// PVID, ingress filter, learning, spanning-tree states and VLAN memberships
// go with it, as on the chip (a LAG made later with the same id starts
// without them).
void l2_port_forget(uint32_t log_port);

}  // namespace kqsdk

#endif  // KQSDK_L2_MODEL_H
