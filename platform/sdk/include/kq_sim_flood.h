/* Inspection of the flood groups of vFIDs (the kq_sim.h counterpart of
 * kq_api_fdb_flood_set).  kq_sim_reset forgets them. */
#ifndef KQ_SIM_FLOOD_H
#define KQ_SIM_FLOOD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of vFIDs with a flood group. */
uint32_t kq_sim_fdb_flood_count(void);
/* The container bound to (swid, fid): 0 when found. */
int kq_sim_fdb_flood_get(uint8_t swid, uint16_t fid, uint32_t *container_id);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_FLOOD_H */
