// What the multicast model's files ask of one another.
#ifndef KQSDK_MC_MODEL_H
#define KQSDK_MC_MODEL_H

#include <cstdint>

namespace kqsdk {

// mc_container.cpp: the container exists.
bool mc_container_exists(uint32_t id);

}  // namespace kqsdk

#endif  // KQSDK_MC_MODEL_H
