/* The SDK's per-trap settings: which trap group a trap id belongs to and
 * what the chip does with a trapped packet, and the read-back of trap
 * registrations to the SDK's kernel network devices.
 *
 * The model keeps the group and action last set for each trap id and the
 * registrations of each (partition, trap id, channel type). */
#ifndef KQ_API_HOST_IFC_TRAP_H
#define KQ_API_HOST_IFC_TRAP_H

#include <stdint.h>

#include "kq_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Trap ids run from 0 to KQ_TRAP_ID_MAX. */
#define KQ_TRAP_ID_MAX 1023

/* What a trap key names: key type 0 is a trap id. */
enum kq_host_ifc_trap_key_type {
    KQ_HOST_IFC_TRAP_KEY_TRAP_ID = 0
};

typedef struct kq_host_ifc_trap_key {
    uint32_t type;      /* kq_host_ifc_trap_key_type */
    uint32_t trap_id;
} kq_host_ifc_trap_key_t;

/* Trap actions. */
enum kq_trap_action {
    KQ_TRAP_ACTION_IGNORE = 0,
    KQ_TRAP_ACTION_TRAP_2_CPU = 1
};

typedef struct kq_host_ifc_trap_attr {
    uint32_t trap_group;
    uint32_t trap_action;   /* kq_trap_action */
} kq_host_ifc_trap_attr_t;

/* SET (15) gives the trap id of the key its group and action; UNSET (16)
 * forgets them (ENTRY_NOT_FOUND when none were set).  PARAM_NULL for a NULL
 * key or attributes, PARAM_ERROR for a key type other than 0 or a trap id
 * beyond KQ_TRAP_ID_MAX, CMD_UNSUPPORTED for any other command. */
kq_status_t kq_api_host_ifc_trap_id_ext_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                            const kq_host_ifc_trap_key_t *key,
                                            const kq_host_ifc_trap_attr_t *attr);

/* ---- read-back for tests ----------------------------------------------- */

/* The group and action last set for trap_id: 0, or -1 when none are set
 * (never set, or unset since). */
int kq_sim_trap_id_get(uint32_t trap_id, uint32_t *trap_group, uint32_t *trap_action);

/* 1 when trap_id of partition swid is registered to a channel of the given
 * type other than a descriptor (kernel network devices, sampling), else 0.
 * Descriptor channels are read back through the events they receive. */
int kq_sim_trap_channel_registered(uint8_t swid, uint32_t trap_id, uint32_t channel_type);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_HOST_IFC_TRAP_H */
