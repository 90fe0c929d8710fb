/* The SDK's MPLS module: its initialisation, the ILM tables, the incoming
 * label entries (in-segments) and the MPLS attribute of router interfaces.
 * Conventions as in kq_api.h. */
#ifndef KQ_API_MPLS_H
#define KQ_API_MPLS_H

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* General parameters (nine words): the label range, the top of the
 * reserved labels, then words the model keeps as given. */
typedef struct kq_mpls_general_params {
    uint32_t label_id_range_min;
    uint32_t label_id_range_max;
    uint32_t reserved_label_max;
    uint32_t param[6];
} kq_mpls_general_params_t;

typedef uint16_t kq_mpls_ilm_table_t;

/* The module on: ALREADY_INITIALIZED (31) while it is on.  Off:
 * NOT_INITIALIZED (3) while it is off; its ILM tables and in-segments go. */
KQ_NODISCARD kq_status_t kq_api_mpls_init_set(kq_api_handle_t handle, const kq_mpls_general_params_t *params);
KQ_NODISCARD kq_status_t kq_api_mpls_deinit_set(kq_api_handle_t handle);

/* cmd CREATE (1 as the library passes it, or 12): makes ILM table (22 when
 * it exists; NOT_INITIALIZED while the module is off).  DESTROY (13):
 * removes it (21 when missing, RESOURCE_IN_USE while it holds in-segments). */
KQ_NODISCARD kq_status_t kq_api_mpls_ilm_init_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_mpls_ilm_table_t table);

/* An in-segment's key (16 bytes). */
typedef struct kq_mpls_in_segment_key {
    kq_mpls_ilm_table_t ilm_table;
    uint16_t reserved0;
    uint32_t in_label;
    uint32_t reserved1;
    uint8_t label_space; /* 1 */
    uint8_t reserved2[3];
} kq_mpls_in_segment_key_t;

enum kq_mpls_nhlfe_type {
    KQ_MPLS_NHLFE_TYPE_NEXT_HOP = 1,
    KQ_MPLS_NHLFE_TYPE_ECMP = 2
};

/* An in-segment's data (40 bytes). */
typedef struct kq_mpls_in_segment_data {
    uint32_t action;        /* kq_router_action */
    uint32_t trap_prio;
    uint8_t num_labels_to_pop;
    uint8_t reserved0[3];
    uint32_t nhlfe_type;    /* kq_mpls_nhlfe_type */
    kq_ecmp_id_t ecmp_id;   /* with nhlfe_type ECMP */
    uint8_t reserved1[20];
} kq_mpls_in_segment_data_t;

/* cmd CREATE (12; 22 when present), EDIT (2; 21 when missing), DESTROY (13;
 * 21 when missing).  The key's ILM table must exist (21 otherwise); an ECMP
 * next hop names an existing ECMP container (PARAM_ERROR otherwise), which
 * stays in use while the in-segment names it. */
KQ_NODISCARD kq_status_t kq_api_mpls_in_segment_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                       const kq_mpls_in_segment_key_t *key, const kq_mpls_in_segment_data_t *data);
/* The data of the in-segment of key (21 when missing). */
KQ_NODISCARD kq_status_t kq_api_mpls_in_segment_get(kq_api_handle_t handle, const kq_mpls_in_segment_key_t *key,
                                       kq_mpls_in_segment_data_t *data);

typedef struct kq_mpls_router_interface_attributes {
    uint32_t mpls_enable;
    uint32_t reserved;
} kq_mpls_router_interface_attributes_t;

/* The RIF's MPLS attributes (21 without the RIF). */
KQ_NODISCARD kq_status_t kq_api_mpls_router_interface_attributes_set(kq_api_handle_t handle, kq_router_interface_t rif,
                                                        const kq_mpls_router_interface_attributes_t *attrs);

/* ---- simulator controls (kq_sim_reset forgets them) --------------------- */

/* 1 while the module is on. */
int kq_sim_mpls_initialised(void);
/* ILM tables are the kind "mpls_ilm_table" of kq_sim_objects.h (named by
 * their in-segments); the MPLS attributes last set on a RIF are
 * "mpls_rif_attributes" (id: the RIF), read back as the SDK's record. */

#ifdef __cplusplus
}

static_assert(sizeof(kq_mpls_general_params_t) == 36);
static_assert(sizeof(kq_mpls_in_segment_key_t) == 16 && offsetof(kq_mpls_in_segment_key_t, in_label) == 4 &&
              offsetof(kq_mpls_in_segment_key_t, label_space) == 12);
static_assert(sizeof(kq_mpls_in_segment_data_t) == 40 && offsetof(kq_mpls_in_segment_data_t, num_labels_to_pop) == 8 &&
              offsetof(kq_mpls_in_segment_data_t, nhlfe_type) == 12 &&
              offsetof(kq_mpls_in_segment_data_t, ecmp_id) == 16);
#endif

#endif /* KQ_API_MPLS_H */
