/* What the model's transceivers report as media capability (tests). */
#ifndef KQ_SIM_MODULE_CAPABILITY_H
#define KQ_SIM_MODULE_CAPABILITY_H

#include <stdint.h>

#include <kq_api_mgmt_module.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What kq_mgmt_phy_module_capability_get answers for a module (default:
 * every flag 0).  0, or -1 for NULL or a module the board does not have. */
int kq_sim_module_capability_set(uint8_t slot_id, uint8_t module_id, const kq_mgmt_phy_module_capability_t *cap);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_MODULE_CAPABILITY_H */
