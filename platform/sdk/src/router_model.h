// What the router model's files ask of one another.
#ifndef KQSDK_ROUTER_MODEL_H
#define KQSDK_ROUTER_MODEL_H

#include <kq_api_router.h>

#include <cstdint>
#include <string>

namespace kqsdk {

// router_if.cpp: the RIF exists.
bool rif_exists(uint16_t rif);
// router.cpp: the virtual router as a description names it (its
// attributes: the model numbers routers itself).
std::string vr_text(uint32_t vrid);
// router_ecmp.cpp: a next hop as a description names it (what it leads to
// by content, its weight and action).
std::string next_hop_text(const kq_next_hop_t &nh);
// router.cpp: an object names the RIF (in the registry, or what a test
// marked as using it).
bool rif_in_use_by_others(uint16_t rif);
// router.cpp: a deleted RIF takes its router MACs with it.
void rif_router_macs_forget(uint16_t rif);
// router.cpp: the use a test set for a resource-manager table the model
// does not count; false when none was set.
bool rm_table_use_override(uint32_t type, uint32_t &used, uint32_t &free);

}  // namespace kqsdk

#endif  // KQSDK_ROUTER_MODEL_H
