// What the policer table (acl.cpp) and the trap-group policer bindings
// (host_ifc_policer.cpp) ask of each other: a binding must name a policer
// that exists, and a policer still bound to a trap group cannot be destroyed.
#ifndef KQSDK_POLICER_MODEL_H
#define KQSDK_POLICER_MODEL_H

#include <cstdint>

namespace kqsdk {

bool policer_exists(uint64_t policer_id);
// Trap groups (over all partitions) the policer is bound to.
uint32_t policer_bind_count(uint64_t policer_id);

}  // namespace kqsdk

#endif  // KQSDK_POLICER_MODEL_H
