/* Test view of the vport model. */
#ifndef KQ_SIM_VPORT_H
#define KQ_SIM_VPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of vports the model holds. */
uint32_t kq_sim_vport_count(void);
/* 1 when the vport exists. */
int kq_sim_vport_exists(uint32_t vport);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_VPORT_H */
