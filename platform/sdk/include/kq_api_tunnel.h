/* The SDK's tunnel module: its initialisation, tunnels (NVE and IP-in-IP),
 * their TTL, hash and CoS settings, VNI-to-bridge maps per tunnel,
 * decapsulation rules and the flow counters bound to (bridge, tunnel).
 * Conventions as in kq_api.h. */
#ifndef KQ_API_TUNNEL_H
#define KQ_API_TUNNEL_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t kq_tunnel_id_t;

enum kq_tunnel_type {
    KQ_TUNNEL_TYPE_IPINIP_P2P_IPV4_IN_IPV4 = 0,
    KQ_TUNNEL_TYPE_IPINIP_P2P_IPV4_IN_GRE = 1,
    KQ_TUNNEL_TYPE_NVE_VXLAN = 8,
    KQ_TUNNEL_TYPE_NVE_VXLAN_GPE = 9,
    KQ_TUNNEL_TYPE_NVE_GENEVE = 10,
    KQ_TUNNEL_TYPE_NVE_NVGRE = 11,
};

enum kq_tunnel_direction {
    KQ_TUNNEL_DIRECTION_ENCAP = 1,
    KQ_TUNNEL_DIRECTION_DECAP = 2,
    KQ_TUNNEL_DIRECTION_SYMMETRIC = 3,
};

/* General parameters (32 bytes): the NVE part (six words) and the IP-in-IP
 * part. */
typedef struct kq_tunnel_general_params {
    uint32_t nve[6];
    uint16_t ipinip_a;
    uint16_t reserved;
    uint32_t ipinip_b;
} kq_tunnel_general_params_t;

/* Tunnel attributes (80 bytes). */
typedef struct kq_tunnel_attribute {
    uint32_t type;                 /* kq_tunnel_type */
    uint32_t direction;            /* kq_tunnel_direction */
    uint16_t encap_underlay_vrid;
    uint16_t reserved0;
    kq_ip_addr_t encap_underlay_sip;
    uint16_t encap_underlay_rif;
    uint8_t reserved1[6];
    uint32_t decap_underlay_rif;
    uint32_t decap_vlan_tag_mode;  /* 0 802.1Q, 2 802.1ad */
    uint32_t decap_egress_ethertype_set;
    uint32_t reserved2;
    uint32_t decap_reserved_bits_mode;
    uint32_t reserved3;
    uint64_t decap_reserved_bits_mask;
    uint32_t nve_log_port;
    uint32_t underlay_domain_type;
} kq_tunnel_attribute_t;

/* The same 80 bytes as an IP-in-IP point-to-point tunnel (types 0 and 1)
 * sees them. */
typedef struct kq_tunnel_ipinip_attribute {
    uint32_t type;                 /* kq_tunnel_type */
    uint32_t direction;            /* kq_tunnel_direction */
    uint16_t overlay_rif;
    uint16_t underlay_rif;
    uint16_t encap_underlay_vrid;
    uint16_t reserved0;
    kq_ip_addr_t encap_underlay_sip;
    uint32_t gre_mode;
    uint32_t gre_key;
    uint32_t decap_gre_check_key;
    uint32_t decap_gre_expected_key;
    uint32_t underlay_domain_type;
    uint8_t reserved1[24];
} kq_tunnel_ipinip_attribute_t;

/* Hash settings of a tunnel (16 bytes). */
typedef struct kq_tunnel_hash_data {
    uint32_t hash_field_type;
    uint32_t hash_cmd;
    uint32_t reserved[2];
} kq_tunnel_hash_data_t;

/* TTL settings (12 bytes): cmd 1 set, 2 copy. */
typedef struct kq_tunnel_ttl_data {
    uint32_t direction;
    uint32_t ttl_cmd;
    uint8_t ttl;
    uint8_t reserved[3];
} kq_tunnel_ttl_data_t;

/* CoS settings of one direction (280 bytes): param_type 0 encapsulation, 1
 * decapsulation; ecn holds 4 (encapsulation, 8 bytes each) or 16
 * (decapsulation, 16 bytes each) entries {valid u32, ECN u8}. */
typedef struct kq_tunnel_cos_data {
    uint32_t param_type;
    uint32_t reserved0;
    uint32_t prio_update;
    uint32_t dscp_action;
    uint32_t dscp_rewrite;
    uint32_t dscp_value;
    uint8_t ecn[256];
} kq_tunnel_cos_data_t;

/* One VNI-to-bridge map entry of a tunnel (16 bytes). */
typedef struct kq_tunnel_map_entry {
    uint32_t type;       /* kq_tunnel_type */
    uint16_t bridge_id;  /* vFID */
    uint16_t reserved;
    uint32_t vni;
    uint32_t direction;  /* 0 both */
} kq_tunnel_map_entry_t;

/* Decapsulation key (100 bytes; compared whole). */
typedef struct kq_tunnel_decap_key {
    uint32_t tunnel_type;
    uint32_t key_fields_type;  /* 0 DIP, 1 DIP_SIP */
    uint16_t underlay_vrid;
    uint16_t reserved0;
    kq_ip_addr_t underlay_dip;
    uint8_t reserved1[20];
    kq_ip_addr_t underlay_sip;
    uint8_t reserved2[28];
} kq_tunnel_decap_key_t;

/* Decapsulation data (24 bytes). */
typedef struct kq_tunnel_decap_data {
    kq_tunnel_id_t tunnel_id;
    uint32_t action;       /* 2 forward */
    uint32_t counter_id;
    uint32_t trap_prio;
    uint32_t span_session_id;
    uint32_t reserved;
} kq_tunnel_decap_data_t;

/* The counter kind of a (bridge, tunnel) counter binding. */
typedef struct kq_bridge_tunnel_counter_attr {
    uint32_t type;  /* 0 decap, 1 encap unicast, 2 encap multicast */
    kq_tunnel_id_t tunnel_id;
} kq_bridge_tunnel_counter_attr_t;

#ifdef __cplusplus
static_assert(sizeof(kq_tunnel_general_params_t) == 32, "general params");
static_assert(sizeof(kq_tunnel_attribute_t) == 80, "tunnel attribute");
static_assert(offsetof(kq_tunnel_attribute_t, encap_underlay_sip) == 12, "sip");
static_assert(offsetof(kq_tunnel_attribute_t, encap_underlay_rif) == 32, "encap rif");
static_assert(offsetof(kq_tunnel_attribute_t, decap_underlay_rif) == 40, "decap rif");
static_assert(offsetof(kq_tunnel_attribute_t, decap_reserved_bits_mode) == 56, "rsvd mode");
static_assert(offsetof(kq_tunnel_attribute_t, decap_reserved_bits_mask) == 64, "rsvd mask");
static_assert(offsetof(kq_tunnel_attribute_t, nve_log_port) == 72, "log port");
static_assert(sizeof(kq_tunnel_ipinip_attribute_t) == sizeof(kq_tunnel_attribute_t), "ipinip attribute");
static_assert(offsetof(kq_tunnel_ipinip_attribute_t, encap_underlay_vrid) == 12, "ipinip vrid");
static_assert(offsetof(kq_tunnel_ipinip_attribute_t, encap_underlay_sip) == 16, "ipinip sip");
static_assert(offsetof(kq_tunnel_ipinip_attribute_t, gre_mode) == 36, "gre mode");
static_assert(offsetof(kq_tunnel_ipinip_attribute_t, underlay_domain_type) == 52, "ipinip domain");
static_assert(sizeof(kq_tunnel_hash_data_t) == 16, "hash data");
static_assert(sizeof(kq_tunnel_ttl_data_t) == 12, "ttl data");
static_assert(sizeof(kq_tunnel_cos_data_t) == 280, "cos data");
static_assert(sizeof(kq_tunnel_map_entry_t) == 16, "map entry");
static_assert(sizeof(kq_tunnel_decap_key_t) == 100, "decap key");
static_assert(offsetof(kq_tunnel_decap_key_t, underlay_dip) == 12, "dip");
static_assert(offsetof(kq_tunnel_decap_key_t, underlay_sip) == 52, "sip");
#endif

/* The module on (ALREADY_INITIALIZED while on) / off (NOT_INITIALIZED while
 * off; refused with RESOURCE_IN_USE while tunnels exist). */
KQ_NODISCARD kq_status_t kq_api_tunnel_init_set(kq_api_handle_t handle, const kq_tunnel_general_params_t *params);
KQ_NODISCARD kq_status_t kq_api_tunnel_deinit_set(kq_api_handle_t handle);

/* cmd CREATE (12) writes a new non-zero id; EDIT (2) changes the tunnel's
 * attributes (its type stays); DESTROY (13) removes it (attr may be NULL;
 * RESOURCE_IN_USE while maps, decapsulation rules or counter bindings name
 * it). ENTRY_NOT_FOUND for a missing tunnel, NOT_INITIALIZED while the
 * module is off. */
KQ_NODISCARD kq_status_t kq_api_tunnel_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_tunnel_attribute_t *attr,
                              kq_tunnel_id_t *tunnel_id);
KQ_NODISCARD kq_status_t kq_api_tunnel_hash_set(kq_api_handle_t handle, kq_tunnel_id_t tunnel_id,
                                   const kq_tunnel_hash_data_t *data);
KQ_NODISCARD kq_status_t kq_api_tunnel_ttl_set(kq_api_handle_t handle, kq_tunnel_id_t tunnel_id,
                                  const kq_tunnel_ttl_data_t *data);
KQ_NODISCARD kq_status_t kq_api_tunnel_cos_set(kq_api_handle_t handle, kq_tunnel_id_t tunnel_id,
                                  const kq_tunnel_cos_data_t *data);

/* cmd ADD (1) adds count map entries to the tunnel (22 for a VNI or bridge
 * mapped already), DELETE (3) removes them (21 when missing). */
KQ_NODISCARD kq_status_t kq_api_tunnel_map_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_tunnel_id_t tunnel_id,
                                  const kq_tunnel_map_entry_t *entries, uint32_t count);

/* cmd CREATE (12; 22 when a rule with the whole key exists; the data must
 * name an existing tunnel and a counter that exists or 0), DESTROY (13; 21
 * when missing). */
KQ_NODISCARD kq_status_t kq_api_tunnel_decap_rules_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                          const kq_tunnel_decap_key_t *key, const kq_tunnel_decap_data_t *data);

/* cmd BIND (25) binds flow counter counter_id to (bridge, attr kind, attr
 * tunnel) (the tunnel and the counter must exist; 24 when that kind is bound
 * already); UNBIND (26) releases it (23 when not bound). */
KQ_NODISCARD kq_status_t kq_api_bridge_tunnel_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint16_t bridge_id,
                                                  const kq_bridge_tunnel_counter_attr_t *attr,
                                                  uint32_t counter_id);

/* ---- read-backs ---- */

/* Keyed walk over the tunnels in id order (filter unused, may be NULL):
 * GET_FIRST (27) from the lowest id, GET_NEXT (18) above *key, up to *count
 * ids into list, *count the number written.  Past the last tunnel:
 * ENTRY_NOT_FOUND with *count 0 and list untouched.  NULL list and *count 0:
 * the number of tunnels. */
KQ_NODISCARD kq_status_t kq_api_tunnel_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_tunnel_id_t *key,
                                   const void *filter, kq_tunnel_id_t *list, uint32_t *count);
/* The attributes of a tunnel; ENTRY_NOT_FOUND for a missing one. */
KQ_NODISCARD kq_status_t kq_api_tunnel_get(kq_api_handle_t handle, kq_tunnel_id_t tunnel_id, kq_tunnel_attribute_t *attr);
/* Walk over a tunnel's map entries in VNI order: GET_FIRST (27), GET_NEXT
 * (18) after key's VNI; as kq_api_tunnel_iter_get past the last. */
KQ_NODISCARD kq_status_t kq_api_tunnel_map_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_tunnel_id_t tunnel_id,
                                  kq_tunnel_map_entry_t key, kq_tunnel_map_entry_t *list, uint32_t *count);
/* One setting of a tunnel, chosen by the first field the caller sets
 * (direction, hash field type, CoS parameter type); a setting never given
 * reads as zeroes. */
KQ_NODISCARD kq_status_t kq_api_tunnel_ttl_get(kq_api_handle_t handle, kq_tunnel_id_t tunnel_id, kq_tunnel_ttl_data_t *data);
KQ_NODISCARD kq_status_t kq_api_tunnel_hash_get(kq_api_handle_t handle, kq_tunnel_id_t tunnel_id, kq_tunnel_hash_data_t *data);
KQ_NODISCARD kq_status_t kq_api_tunnel_cos_get(kq_api_handle_t handle, kq_tunnel_id_t tunnel_id, kq_tunnel_cos_data_t *data);
/* The data of the rule with this whole key; ENTRY_NOT_FOUND when none. */
KQ_NODISCARD kq_status_t kq_api_tunnel_decap_rules_get(kq_api_handle_t handle, const kq_tunnel_decap_key_t *key,
                                          kq_tunnel_decap_data_t *data);

/* Texts of the enumerations ("" for values outside them). */
const char *kq_tunnel_type_str(uint32_t type);
const char *kq_tunnel_direction_str(uint32_t direction);
const char *kq_tunnel_underlay_domain_type_str(uint32_t type);
const char *kq_vlan_tag_mode_str(uint32_t mode);
const char *kq_tunnel_nve_reserved_bits_mode_str(uint32_t mode);

/* ---- inspection of the model (tests) ---- */

/* Whether the module is on; the parameters it was given. */
int kq_sim_tunnel_inited(kq_tunnel_general_params_t *params);
/* Tunnels, their VNI maps, decapsulation rules and bridge counter bindings
 * are the kinds "tunnel" (record kq_sim_tunnel_t), "tunnel_map" ((tunnel <<
 * 32) | VNI; record the bridge, uint16_t), "tunnel_decap" and
 * "bridge_tunnel_counter" (counted only) of kq_sim_objects.h. */
typedef struct kq_sim_tunnel {
    kq_tunnel_attribute_t attr;
    uint32_t maps; /* VNIs it maps */
} kq_sim_tunnel_t;
/* The last TTL, hash and CoS settings given to a tunnel (0 when given). */
int kq_sim_tunnel_ttl_get(kq_tunnel_id_t id, kq_tunnel_ttl_data_t *out);
int kq_sim_tunnel_hash_get(kq_tunnel_id_t id, kq_tunnel_hash_data_t *out);
int kq_sim_tunnel_cos_get(kq_tunnel_id_t id, uint32_t param_type, kq_tunnel_cos_data_t *out);
/* The data of the decapsulation rule with this key (0 when found). */
int kq_sim_tunnel_decap_get(const kq_tunnel_decap_key_t *key, kq_tunnel_decap_data_t *out);

#ifdef __cplusplus
}
#endif

#endif /* KQ_API_TUNNEL_H */
