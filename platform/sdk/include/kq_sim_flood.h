/* Inspection of the flood groups of vFIDs (the kq_sim.h counterpart of
 * kq_api_fdb_flood_set).  kq_sim_reset forgets them. */
#ifndef KQ_SIM_FLOOD_H
#define KQ_SIM_FLOOD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The flood groups are the kind "fdb_flood" of kq_sim_objects.h: id
 * (swid << 16 | fid), record the bound container id (uint32_t). */

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_FLOOD_H */
