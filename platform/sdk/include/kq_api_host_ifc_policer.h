/* CPU policers of the trap groups: a policer (kq_api_policer_set) bound to
 * a trap group of a switch partition limits the packets that group carries
 * to the CPU.
 *
 * The model keeps one binding per (partition, trap group); a policer bound
 * anywhere cannot be destroyed (RESOURCE_IN_USE). */
#ifndef KQ_API_HOST_IFC_POLICER_H
#define KQ_API_HOST_IFC_POLICER_H

#include <stdint.h>

#include "kq_api.h"
#include "kq_api_acl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Partitions and trap groups a binding may name. */
#define KQ_HOST_IFC_POLICER_SWID_MAX 7
#define KQ_HOST_IFC_POLICER_GROUP_MAX 63

/* BIND (25) binds the policer to the group: ENTRY_NOT_FOUND for a policer
 * that does not exist, ENTRY_ALREADY_BOUND when another policer is bound
 * there (binding the same one again succeeds).  UNBIND (26) removes the
 * binding of that policer: ENTRY_NOT_BOUND when it is not the one bound.
 * PARAM_ERROR for a partition or group out of range, CMD_UNSUPPORTED for
 * any other command. */
KQ_NODISCARD kq_status_t kq_api_host_ifc_policer_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                             uint32_t trap_group, kq_policer_id_t policer_id);

/* The policer bound to the group into *policer_id; ENTRY_NOT_FOUND when
 * none is. */
KQ_NODISCARD kq_status_t kq_api_host_ifc_policer_bind_get(kq_api_handle_t handle, uint8_t swid, uint32_t trap_group,
                                             kq_policer_id_t *policer_id);

/* Tests read the bindings as the "host_ifc_policer_binding" objects of
 * kq_sim_objects.h: id (swid << 32) | trap group, record the policer id. */

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_HOST_IFC_POLICER_H */
