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

/* Trap ids run from 0 to KQ_TRAP_ID_MAX (the SDK's notification traps sit
 * above 1024). */
#define KQ_TRAP_ID_MAX 1100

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
    KQ_TRAP_ACTION_TRAP_2_CPU = 1,
    KQ_TRAP_ACTION_MIRROR_2_CPU = 2,
    KQ_TRAP_ACTION_DISCARD = 3,
    KQ_TRAP_ACTION_SOFT_DISCARD = 4,
    KQ_TRAP_ACTION_TRAP_SOFT_DISCARD = 5,
    KQ_TRAP_ACTION_EXCEPTION_TRAP = 6
};

typedef struct kq_host_ifc_trap_attr {
    uint32_t trap_group;
    uint32_t trap_action;   /* kq_trap_action */
} kq_host_ifc_trap_attr_t;

/* SET (15) gives the trap id of the key its group and action; UNSET (16)
 * forgets them (ENTRY_NOT_FOUND when none were set).  PARAM_NULL for a NULL
 * key or attributes, PARAM_ERROR for a key type other than 0 or a trap id
 * beyond KQ_TRAP_ID_MAX, CMD_UNSUPPORTED for any other command. */
KQ_NODISCARD kq_status_t kq_api_host_ifc_trap_id_ext_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                            const kq_host_ifc_trap_key_t *key,
                                            const kq_host_ifc_trap_attr_t *attr);

/* ---- trap groups ---------------------------------------------------------- */

/* Trap groups 0 .. KQ_TRAP_GROUP_MAX of each partition; the SDK makes the
 * last two of every partition itself. */
#define KQ_TRAP_GROUP_MAX 33
#define KQ_TRAP_GROUP_SDK_FIRST 32

typedef struct kq_host_ifc_trap_group_attributes {
    uint32_t priority;
    uint32_t truncate_mode;
    uint32_t truncate_size;
    uint32_t add_timestamp;     /* 1: trapped packets carry a time stamp */
    uint32_t reserved[4];
} kq_host_ifc_trap_group_attributes_t;

/* SET (15) creates the group of partition swid or changes its attributes;
 * UNSET (16) removes it (ENTRY_NOT_FOUND when there is none, and for the
 * SDK's own groups).  PARAM_NULL for NULL attributes, INVALID_SWID for a
 * partition of 8 or above, PARAM_ERROR for a group above KQ_TRAP_GROUP_MAX,
 * CMD_UNSUPPORTED for any other command. */
KQ_NODISCARD kq_status_t kq_api_host_ifc_trap_group_ext_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                               uint32_t trap_group,
                                               const kq_host_ifc_trap_group_attributes_t *attr);

/* ---- user-defined trap keys ----------------------------------------------- */

enum kq_host_ifc_user_key_type {
    KQ_HOST_IFC_USER_KEY_PACKET_TYPE = 0,
    KQ_HOST_IFC_USER_KEY_L4_PORT_RANGE = 1,
    KQ_HOST_IFC_USER_KEY_ICMPV6_TYPE = 2,
    KQ_HOST_IFC_USER_KEY_NVE_DECAP_ETHERTYPE = 3
};

/* One key: its type and the type's value (32 bytes in all). */
typedef struct kq_host_ifc_user_key {
    uint32_t type;      /* kq_host_ifc_user_key_type */
    union {
        uint32_t packet_type;           /* 0 udp, 1 tcp, 2 udp or tcp */
        struct {
            uint16_t port_min;
            uint16_t port_max;
            uint32_t direction;         /* 0 source, 1 destination, 2 either */
            uint32_t ip_header;         /* 0 outer, 1 inner, 2 either */
            uint32_t ip_length;
        } l4_port_range;
        uint8_t icmpv6_type;
        uint16_t nve_decap_ethertype;
        uint8_t raw[28];
    } value;
} kq_host_ifc_user_key_t;

#define KQ_HOST_IFC_USER_KEYS 2
typedef struct kq_host_ifc_user_defined_attributes {
    kq_host_ifc_user_key_t keys[KQ_HOST_IFC_USER_KEYS];
    uint32_t key_count;
    uint32_t match_mask;
} kq_host_ifc_user_defined_attributes_t;

/* ADD (1) gives trap_id of partition swid the user keys; DELETE (3)
 * removes them (ENTRY_NOT_FOUND when none).  PARAM_NULL for NULL
 * attributes, PARAM_ERROR for more than two keys or an unknown key type. */
KQ_NODISCARD kq_status_t kq_api_host_ifc_user_defined_trap_id_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                                     uint32_t trap_id,
                                                     const kq_host_ifc_user_defined_attributes_t *attr);

/* ---- host-interface counters ----------------------------------------------- */

#define KQ_HOST_IFC_COUNTERS_GROUPS 63
#define KQ_HOST_IFC_COUNTERS_TRAPS 1079

enum kq_host_ifc_counters_filter_type {
    KQ_HOST_IFC_COUNTERS_GROUP_LIST = 0,
    KQ_HOST_IFC_COUNTERS_TRAP_LIST = 1,
    KQ_HOST_IFC_COUNTERS_GROUP_RANGE = 2,
    KQ_HOST_IFC_COUNTERS_TRAP_RANGE = 3
};

/* What is asked for: a list or a range of trap groups or trap ids. */
typedef struct kq_host_ifc_counters_filter {
    uint32_t type;      /* kq_host_ifc_counters_filter_type */
    union {
        struct {
            uint32_t ids[KQ_HOST_IFC_COUNTERS_GROUPS];
            uint32_t count;
        } groups;
        struct {
            uint32_t ids[KQ_HOST_IFC_COUNTERS_TRAPS];
            uint32_t count;
        } traps;
        struct {
            uint32_t first;
            uint32_t last;
        } range;
    } u;
} kq_host_ifc_counters_filter_t;

typedef struct kq_host_ifc_global_counters {
    uint64_t event_counter;
    uint64_t tocpu_packets;
    uint64_t tocpu_bytes;
    uint64_t tocpu_buffer_drops;
    uint64_t fromcpu_data_packets;
    uint64_t fromcpu_data_bytes;
    uint64_t fromcpu_control_packets;
    uint64_t fromcpu_control_bytes;
} kq_host_ifc_global_counters_t;

typedef struct kq_host_ifc_trap_group_counters {
    uint32_t trap_group;
    uint64_t event_counter;
    uint64_t tocpu_packets;
    uint64_t tocpu_bytes;
    uint64_t reserved;
    uint64_t exceed_rate_drops;
} kq_host_ifc_trap_group_counters_t;

enum kq_host_ifc_trap_counter_kind {
    KQ_HOST_IFC_TRAP_COUNTER_PACKET = 0,
    KQ_HOST_IFC_TRAP_COUNTER_EVENT = 1
};

typedef struct kq_host_ifc_trap_id_counters {
    uint32_t trap_id;
    uint32_t trap_group;
    uint32_t kind;      /* kq_host_ifc_trap_counter_kind */
    uint64_t count;     /* packets, or events */
    uint64_t bytes;
} kq_host_ifc_trap_id_counters_t;

/* The answer: the caller sets the two entry counts to the room it asks for
 * (at most 63 and 1079); the SDK fills that many entries. */
typedef struct kq_host_ifc_counters {
    kq_host_ifc_global_counters_t global;
    kq_host_ifc_trap_group_counters_t groups[KQ_HOST_IFC_COUNTERS_GROUPS];
    uint32_t group_count;
    kq_host_ifc_trap_id_counters_t traps[KQ_HOST_IFC_COUNTERS_TRAPS];
    uint32_t trap_count;
} kq_host_ifc_counters_t;

/* READ (31) or READ_CLEAR (32): the global counters and one entry per
 * asked group or trap id, in the order asked, each from the chip's counters
 * (zero when the chip has counted nothing for it).  PARAM_NULL for NULL
 * records, PARAM_ERROR for an unknown filter type, a count above the
 * room, or a range whose first id lies above its last. */
KQ_NODISCARD kq_status_t kq_api_host_ifc_counters_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                         const kq_host_ifc_counters_filter_t *filter,
                                         kq_host_ifc_counters_t *counters);

/* The SDK's name of a trap id ("UNKNOWN" for an id it has no name for). */
const char *kq_host_ifc_trap_id_str(uint32_t trap_id);

/* ---- read-back for tests ----------------------------------------------- */

/* The group and action last set for trap_id: 0, or -1 when none are set
 * (never set, or unset since). */
int kq_sim_trap_id_get(uint32_t trap_id, uint32_t *trap_group, uint32_t *trap_action);

/* 1 when trap_id of partition swid is registered to a channel of the given
 * type other than a descriptor (kernel network devices, sampling), else 0.
 * Descriptor channels are read back through the events they receive. */
int kq_sim_trap_channel_registered(uint8_t swid, uint32_t trap_id, uint32_t channel_type);

/* The attributes of group trap_group of partition swid: 0, or -1 when the
 * group does not exist (the SDK's own groups exist from the start). */
int kq_sim_trap_group_get(uint8_t swid, uint32_t trap_group, kq_host_ifc_trap_group_attributes_t *attr);
/* The user keys of trap_id on partition swid: 0, or -1 when none. */
int kq_sim_user_defined_trap_get(uint8_t swid, uint32_t trap_id, kq_host_ifc_user_defined_attributes_t *attr);
/* The chip's host-interface counters (test data): the global counters, and
 * the counters of one trap group or trap id (its group and kind are
 * answered as given).  A read answers them until the next reset. */
void kq_sim_host_ifc_global_counters_set(const kq_host_ifc_global_counters_t *global);
void kq_sim_host_ifc_group_counters_set(const kq_host_ifc_trap_group_counters_t *group);
void kq_sim_host_ifc_trap_counters_set(const kq_host_ifc_trap_id_counters_t *trap);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_HOST_IFC_TRAP_H */
