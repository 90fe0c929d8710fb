/* Simulator controls of the layer-2 model (the kq_sim.h counterpart of
 * kq_api_l2.h).  kq_sim_reset forgets them. */
#ifndef KQ_SIM_L2_H
#define KQ_SIM_L2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The next n bridge creations succeed with vFID 0xffff and make nothing. */
void kq_sim_l2_bridge_create_invalid(uint32_t n);
/* The next MAC batch hands back this count (whatever it did) once. */
void kq_sim_l2_mac_batch_handback(uint32_t count);
/* Bridges are the kind "bridge" of kq_sim_objects.h, their vport bindings
 * "bridge_vport", the unicast MACs of all vFIDs "fdb_uc". */
/* A port's learn mode as last set (0 never set). */
uint32_t kq_sim_l2_port_learn_mode(uint32_t log_port);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_L2_H */
