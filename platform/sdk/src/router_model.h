// What the router model's files ask of one another.
#ifndef KQSDK_ROUTER_MODEL_H
#define KQSDK_ROUTER_MODEL_H

#include <cstdint>

namespace kqsdk {

// router_if.cpp: the RIF exists.
bool rif_exists(uint16_t rif);
// router_uc.cpp: a local route egresses through the RIF.
bool uc_route_names_rif(uint16_t rif);
// router_uc.cpp: a unicast route forwards through the ECMP container.
bool uc_route_names_ecmp(uint32_t ecmp_id);
// router_ecmp.cpp: an ECMP container's IP next hop is on the RIF.
bool ecmp_next_hop_names_rif(uint16_t rif);
// router_if.cpp: a VPORT RIF is made over the vport.
bool rif_names_vport(uint32_t vport);
// router.cpp: an object names the RIF (a route, an ECMP next hop, or what a
// test marked as using it).
bool rif_in_use_by_others(uint16_t rif);
// router.cpp: a deleted RIF takes its router MACs with it.
void rif_router_macs_forget(uint16_t rif);
// router.cpp: the use a test set for a resource-manager table the model
// does not count; false when none was set.
bool rm_table_use_override(uint32_t type, uint32_t &used, uint32_t &free);

}  // namespace kqsdk

#endif  // KQSDK_ROUTER_MODEL_H
