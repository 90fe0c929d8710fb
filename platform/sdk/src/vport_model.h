// What the vport model asks of the bridge model.
#ifndef KQSDK_VPORT_MODEL_H
#define KQSDK_VPORT_MODEL_H

#include <cstdint>

namespace kqsdk {

// True while the vport is bound to some bridge (vFID).
bool vport_bound(uint32_t vport);

}  // namespace kqsdk

#endif  // KQSDK_VPORT_MODEL_H
