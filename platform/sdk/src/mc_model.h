// What the multicast model's files ask of one another.
#ifndef KQSDK_MC_MODEL_H
#define KQSDK_MC_MODEL_H

#include <cstdint>

namespace kqsdk {

// mc_container.cpp: the container exists.
bool mc_container_exists(uint32_t id);
// mc_route.cpp: a multicast route egresses through the container.
bool mc_route_names_container(uint32_t id);
// fdb_flood.cpp: a vFID's flood group names the container.
bool flood_names_container(uint32_t id);
// l2_mc.cpp: a multicast-MAC group or an unregistered-multicast prune mode
// names the container.
bool l2mc_names_container(uint32_t id);
// fdb_mc_ip.cpp: an IP multicast FDB group names the container.
bool l2mc_ip_names_container(uint32_t id);

}  // namespace kqsdk

#endif  // KQSDK_MC_MODEL_H
