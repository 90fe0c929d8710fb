/* Test view of the vport model. */
#ifndef KQ_SIM_VPORT_H
#define KQ_SIM_VPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Vports are the kind "vport" of kq_sim_objects.h: id the vport, record
 * kq_sim_vport_t. */
typedef struct kq_sim_vport {
    uint32_t parent; /* the port or LAG it is made over */
    uint16_t vid;
} kq_sim_vport_t;

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_VPORT_H */
