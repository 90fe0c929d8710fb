// What the vport model asks of the bridge model.
#ifndef KQSDK_VPORT_MODEL_H
#define KQSDK_VPORT_MODEL_H

#include <cstdint>

namespace kqsdk {

// True while the vport is bound to some bridge (vFID).
bool vport_bound(uint32_t vport);
// True while some vport is made over the port or LAG.
bool vport_parent_in_use(uint32_t parent);

}  // namespace kqsdk

#endif  // KQSDK_VPORT_MODEL_H
