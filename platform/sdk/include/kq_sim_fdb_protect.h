/* Simulator view of the FDB's fast local protection rules: every rule the
 * chip accepted, in call order.  The redirects they leave in force are the
 * kind "fdb_protect" of kq_sim_objects.h (counted), each holding the ECMP
 * container it names.  kq_sim_reset forgets them. */
#ifndef KQ_SIM_FDB_PROTECT_H
#define KQ_SIM_FDB_PROTECT_H

#include <stdint.h>

#include "kq_api_l2.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t kq_sim_fdb_local_protect_count(void);
/* Copies rule index (0 first): 0, or -1 past the last. */
int kq_sim_fdb_local_protect_get(uint32_t index, kq_fdb_uc_local_protect_key_t *key,
                                 kq_fdb_uc_local_protect_data_t *data);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(kq_fdb_uc_local_protect_key_t) == 124, "local protection key");
static_assert(sizeof(kq_fdb_uc_local_protect_data_t) == 120, "local protection data");
#endif

#endif /* KQ_SIM_FDB_PROTECT_H */
