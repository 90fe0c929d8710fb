/* The SDK's router objects beyond unicast routes: router interfaces (RIFs)
 * and their state, neighbours, and ECMP containers with their attributes,
 * clones and iteration.  Conventions as in kq_api.h. */
#ifndef KQ_API_ROUTER_H
#define KQ_API_ROUTER_H

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the router and its virtual routers -------------------------------- */

/* General router switches, in the SDK's order (positions 1 to 11). */
typedef struct kq_router_general_param {
    uint32_t ipv4_enable;           /* 1 */
    uint32_t ipv6_enable;           /* 2 */
    uint32_t ipv4_mc_enable;        /* 3 */
    uint32_t ipv6_mc_enable;        /* 4 */
    uint32_t rpf_enable;            /* 5 */
    uint32_t reserved[3];           /* 6 to 8 */
    uint32_t async_route_enable;    /* 9 */
    uint32_t ack_send_interval;     /* 10: milliseconds */
    uint32_t ack_flush_threshold;   /* 11 */
} kq_router_general_param_t;

/* Router resources (u32 positions 1 to 17). */
typedef struct kq_router_resources_param {
    uint32_t vr_count;              /* 1: virtual routers the router holds */
    uint32_t rif_count;             /* 2 */
    uint32_t ipv4_neigh_min;        /* 3 */
    uint32_t ipv6_neigh_min;        /* 4 */
    uint32_t ipv4_uc_route_min;     /* 5 */
    uint32_t ipv6_uc_route_min;     /* 6 */
    uint32_t reserved0[2];          /* 7, 8 */
    uint32_t ipv4_neigh_max;        /* 9 */
    uint32_t ipv6_neigh_max;        /* 10 */
    uint32_t reserved1[2];          /* 11, 12 */
    uint32_t ipv4_mc_route_max;     /* 13 */
    uint32_t ipv6_mc_route_max;     /* 14 */
    uint32_t reserved2[2];          /* 15, 16 */
    uint32_t router_param;          /* 17 */
} kq_router_resources_param_t;

/* Sets the router up.  A second call keeps the first settings and answers
 * ALREADY_INITIALIZED (31), except the completion settings (async_route_enable,
 * ack_send_interval, ack_flush_threshold), which it takes: route calls
 * complete as the latest SDK initialisation asked. */
KQ_NODISCARD kq_status_t kq_api_router_init_set(kq_api_handle_t handle, const kq_router_general_param_t *general,
                                   const kq_router_resources_param_t *resources);

/* A virtual router's attributes. */
typedef struct kq_router_attributes {
    uint32_t ipv4_enable;
    uint32_t ipv6_enable;
    uint32_t ipv4_mc_enable;
    uint32_t ipv6_mc_enable;
    uint32_t uc_default_action; /* kq_router_action_t */
    uint32_t mc_default_action; /* kq_router_action_t */
    uint32_t uc_default_rule_counter; /* flow counter of the unicast default rule, 0 for none */
} kq_router_attributes_t;

/* cmd ADD: the next virtual router of this router set-up, its id written to
 * *vrid (ids from 0 up; ENTRY_ALREADY_EXISTS (22) with the id when the
 * router already holds that one, NO_RESOURCES past the router's count,
 * NOT_INITIALIZED before kq_api_router_init_set).  EDIT: new attributes of
 * *vrid.  DELETE: removes *vrid.  EDIT and DELETE answer 21 when missing. */
KQ_NODISCARD kq_status_t kq_api_router_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_router_attributes_t *attrs,
                              kq_router_id_t *vrid);
KQ_NODISCARD kq_status_t kq_api_router_get(kq_api_handle_t handle, kq_router_id_t vrid, kq_router_attributes_t *attrs);

/* Iteration over the virtual routers (filter unused, may be NULL): with
 * vrid_list NULL and *count 0 answers the number of virtual routers;
 * GET_FIRST / GET_NEXT (after *key) up to *count ids in id order; the end
 * answers ENTRY_NOT_FOUND with *count 0. */
KQ_NODISCARD kq_status_t kq_api_router_vrid_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_router_id_t *key,
                                        const void *filter, kq_router_id_t *vrid_list, uint32_t *count);

/* Router MACs of a RIF: cmd ADD (21 without the RIF, 22 when present,
 * NO_RESOURCES when the MAC table is full) or DELETE (21 when absent) of
 * count MACs (only 1 is supported). */
KQ_NODISCARD kq_status_t kq_api_router_interface_mac_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_interface_t rif,
                                            const uint8_t *mac, uint32_t count);

#define KQ_ROUTER_INTERFACE_MACS_MAX 64

/* Router MACs of a RIF (6 bytes each, in the order they were added):
 * count-first with macs NULL and *count 0; otherwise up to *count MACs,
 * *count lowered to the number copied; 21 when the RIF is missing. */
KQ_NODISCARD kq_status_t kq_api_router_interface_mac_get(kq_api_handle_t handle, kq_router_interface_t rif, uint8_t *macs,
                                            uint32_t *count);

/* ---- router interfaces ------------------------------------------------- */

enum kq_router_interface_type {
    KQ_ROUTER_IF_TYPE_VLAN = 0,
    KQ_ROUTER_IF_TYPE_PORT_VLAN = 1,
    KQ_ROUTER_IF_TYPE_VPORT = 2,
    KQ_ROUTER_IF_TYPE_PKEY = 3,
    KQ_ROUTER_IF_TYPE_BRIDGE_PORT = 4,
    KQ_ROUTER_IF_TYPE_BRIDGE = 5,
    KQ_ROUTER_IF_TYPE_LOOPBACK = 6,
    KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING = 7,
    KQ_ROUTER_IF_TYPE_MAX = 7
};
/* Passed and stored as a plain integer: any number may arrive. */
typedef uint32_t kq_router_interface_type_t;

/* "VLAN", "PORT_VLAN", "VPORT", "PKEY", "BRIDGE_PORT", "BRIDGE", "LOOPBACK",
 * "ADAPTIVE_ROUTING", "UNKNOWN" for any other number. */
const char *kq_router_interface_type_str(int type);

/* What the interface is made on, by type. */
typedef struct kq_router_interface_param {
    uint32_t type; /* kq_router_interface_type_t */
    union {
        struct {
            uint8_t swid;
            uint8_t reserved;
            uint16_t vlan;
        } vlan;      /* VLAN */
        struct {
            uint8_t swid;
            uint8_t reserved;
            uint16_t bridge; /* the bridge's FID */
        } bridge;    /* BRIDGE */
        struct {
            uint32_t port; /* logical port */
            uint16_t vlan;
            uint16_t reserved;
        } port_vlan; /* PORT_VLAN */
        struct {
            uint32_t vport;
        } vport;     /* VPORT, ADAPTIVE_ROUTING */
        struct {
            uint32_t port; /* logical port */
            uint16_t vlan;
            uint16_t reserved;
            uint32_t egress_mode; /* egress transmission mode */
        } bridge_port; /* BRIDGE_PORT */
        uint8_t raw[12];
    } ifc;
} kq_router_interface_param_t;

typedef struct kq_interface_attributes {
    uint8_t mac_addr[6];
    uint16_t mtu;
    uint32_t qos_mode; /* 0 no-op, 1 priority from DSCP, 2 preserve priority */
    uint8_t multicast_ttl_threshold;
    uint8_t reserved0[3];
    uint32_t loopback_enable;
    uint8_t reserved1[16];
} kq_interface_attributes_t;

typedef struct kq_router_interface_state {
    uint32_t ipv4_enable;
    uint32_t ipv6_enable;
    uint32_t ipv4_mc_enable;
    uint32_t ipv6_mc_enable;
    uint32_t reserved;
} kq_router_interface_state_t;

/* cmd ADD: a new RIF on vrid, its id written to *rif (never 0 nor the
 * resource defaults' invalid RIF id; 21 when the vport it rides on, or the
 * LAG whose VLAN it is made on, is missing).  EDIT: new
 * parameters and attributes of *rif (21 when missing).  DELETE: removes *rif
 * (21 when missing, RESOURCE_IN_USE (29) while a neighbour, a route or an
 * ECMP next hop names it, or while kq_sim_rif_in_use_set holds it). */
KQ_NODISCARD kq_status_t kq_api_router_interface_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                        const kq_router_interface_param_t *params,
                                        const kq_interface_attributes_t *attrs, kq_router_interface_t *rif);

/* What the RIF was given (21 when missing); any output may be NULL. */
KQ_NODISCARD kq_status_t kq_api_router_interface_get(kq_api_handle_t handle, kq_router_interface_t rif, kq_router_id_t *vrid,
                                        kq_router_interface_param_t *params, kq_interface_attributes_t *attrs);

/* Iteration over the RIFs (filter unused, may be NULL): with rif_list NULL
 * and *count 0 answers the number of RIFs; GET_FIRST / GET_NEXT (after
 * *key) up to *count ids in creation order; the end answers
 * ENTRY_NOT_FOUND with *count 0. */
KQ_NODISCARD kq_status_t kq_api_router_interface_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                             const kq_router_interface_t *key, const void *filter,
                                             kq_router_interface_t *rif_list, uint32_t *count);

/* The RIF's forwarding state (21 when the RIF is missing). */
KQ_NODISCARD kq_status_t kq_api_router_interface_state_set(kq_api_handle_t handle, kq_router_interface_t rif,
                                              const kq_router_interface_state_t *state);
KQ_NODISCARD kq_status_t kq_api_router_interface_state_get(kq_api_handle_t handle, kq_router_interface_t rif,
                                              kq_router_interface_state_t *state);

/* ---- neighbours -------------------------------------------------------- */

typedef struct kq_neigh_data {
    uint32_t action; /* kq_router_action_t */
    uint8_t mac_addr[6];
    kq_router_interface_t rif; /* egress RIF */
    uint32_t trap_prio;
    uint32_t sw_only;
} kq_neigh_data_t;

/* A neighbour is (RIF, IP address).  cmd ADD (data required; 22 when
 * present; PARAM_ERROR when the RIF does not exist), DELETE (21 when
 * missing), DELETE_ALL (every neighbour of rif; 21 when it has none; the
 * address may be NULL). */
KQ_NODISCARD kq_status_t kq_api_router_neigh_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_interface_t rif,
                                    const kq_ip_addr_t *ip_addr, const kq_neigh_data_t *data);

/* Neighbour filter (8 bytes): criteria with a zero flag are off. */
typedef struct kq_neigh_filter {
    uint32_t filter_by_rif; /* 1: only neighbours of rif */
    kq_router_interface_t rif;
    uint16_t reserved;
} kq_neigh_filter_t;

/* One neighbour as a read returns it (40 bytes). */
typedef struct kq_neigh_get_entry {
    kq_ip_addr_t ip_addr;
    kq_neigh_data_t neigh_data;
} kq_neigh_get_entry_t;

/* cmd GET: the neighbour (rif, ip_addr), *count 1 (21 when missing).
 * GET_FIRST (27) and GET_NEXT (18, after ip_addr on the same RIF): up to
 * *count (at most KQ_API_PAGE_MAX) neighbours of ip_addr's IP version that
 * pass the filter (may be NULL; without a RIF filter the walk is over rif),
 * in insertion order; *count becomes the number returned; the end answers
 * ENTRY_NOT_FOUND with *count 0.  With entries NULL and *count 0, any
 * command answers the number of such neighbours. */
KQ_NODISCARD kq_status_t kq_api_router_neigh_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_interface_t rif,
                                    const kq_ip_addr_t *ip_addr, const kq_neigh_filter_t *filter,
                                    kq_neigh_get_entry_t *entries, uint32_t *count);

/* cmd READ (31) or READ_CLEAR (32): the neighbour's activity bit (1 when
 * traffic hit it), cleared by READ_CLEAR; 21 when missing. */
KQ_NODISCARD kq_status_t kq_api_router_neigh_activity_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_interface_t rif,
                                             const kq_ip_addr_t *ip_addr, uint32_t *activity);

/* ---- ECMP containers --------------------------------------------------- */

#define KQ_ECMP_NEXT_HOPS_MAX 4096

/* One label of an MPLS next hop's stack. */
typedef struct kq_mpls_label_entry {
    uint32_t label;
} kq_mpls_label_entry_t;
#define KQ_NEXT_HOP_MPLS_LABELS_MAX 15

/* A next hop's key as the SDK takes it (92 bytes). */
typedef struct kq_next_hop_key {
    uint32_t type; /* 1 IP next hop, 2 tunnel, 3 multicast container, 4 MPLS; opaque to the model */
    union {
        struct {
            kq_ip_addr_t address;
            kq_router_interface_t rif;
            uint16_t reserved;
        } ip;
        struct {
            kq_ip_addr_t underlay_dip;
            uint32_t tunnel_id;
        } tunnel;
        struct {
            uint32_t container_id;
        } mc;
        struct {
            kq_mpls_label_entry_t labels[KQ_NEXT_HOP_MPLS_LABELS_MAX];
            uint32_t label_count; /* as given: may exceed the stack's places */
            kq_ip_addr_t address;
            kq_router_interface_t rif;
        } mpls;
        uint8_t raw[88];
    } next_hop_key_entry;
} kq_next_hop_key_t;

typedef struct kq_next_hop_data {
    uint32_t weight;
    uint32_t action;     /* kq_router_action_t */
    uint32_t counter_id; /* flow counter, 0 for none */
    uint32_t trap_prio;
} kq_next_hop_data_t;

typedef struct kq_next_hop {
    kq_next_hop_key_t next_hop_key;
    kq_next_hop_data_t next_hop_data;
} kq_next_hop_t;

enum kq_ecmp_type {
    KQ_ECMP_TYPE_STATIC = 0,
    KQ_ECMP_TYPE_RESILIENT = 1,
    KQ_ECMP_TYPE_CONSISTENT = 2,
    KQ_ECMP_TYPE_DYNAMIC = 3,
    KQ_ECMP_TYPE_ADAPTIVE = 4,
    KQ_ECMP_TYPE_MAX = 4
};

enum kq_ecmp_container_type {
    KQ_ECMP_CONTAINER_TYPE_IP = 0,
    KQ_ECMP_CONTAINER_TYPE_MPLS = 1,
    KQ_ECMP_CONTAINER_TYPE_NVE = 2,
    KQ_ECMP_CONTAINER_TYPE_NVE_MC = 3,
    KQ_ECMP_CONTAINER_TYPE_MAX = 3
};

/* Eight 32-bit words; the model keeps what it is given. */
typedef struct kq_ecmp_attributes {
    uint32_t ecmp_type;
    uint32_t ar_stateless;
    uint32_t container_type;
    uint32_t active_flow_timer;
    uint32_t group_size;
    uint32_t max_unbalanced_time;
    uint32_t reserved[2];
} kq_ecmp_attributes_t;

/* cmd CREATE: a new container (id written to *ecmp_id, never 0) holding the
 * *nh_count next hops of nh_list (the count may be 0).  SET: replaces the
 * next hops of *ecmp_id (21 when missing).  DESTROY: removes *ecmp_id (21
 * when missing; nh_list may be NULL).  GET: the next hops, count-first.
 * More than KQ_ECMP_NEXT_HOPS_MAX next hops answer PARAM_RANGE. */
KQ_NODISCARD kq_status_t kq_api_router_ecmp_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_ecmp_id_t *ecmp_id,
                                   kq_next_hop_t *nh_list, uint32_t *nh_count);

KQ_NODISCARD kq_status_t kq_api_router_ecmp_attributes_set(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id,
                                              const kq_ecmp_attributes_t *attr);
KQ_NODISCARD kq_status_t kq_api_router_ecmp_attributes_get(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id,
                                              kq_ecmp_attributes_t *attr);

/* A new container with the next hops and attributes of old_ecmp_id. */
KQ_NODISCARD kq_status_t kq_api_router_ecmp_clone_set(kq_api_handle_t handle, kq_ecmp_id_t old_ecmp_id,
                                         kq_ecmp_id_t *new_ecmp_id);

/* The container's configured next hops, and the ones the chip uses now
 * (what the chip resolved of the configured ones: the configured list
 * unless a test set another), count first: with nh_list NULL and *count 0
 * the count; else at most *count next hops, *count the number written.
 * ENTRY_NOT_FOUND for an unknown container. */
KQ_NODISCARD kq_status_t kq_api_router_ecmp_get(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id, kq_next_hop_t *nh_list,
                                   uint32_t *nh_count);
KQ_NODISCARD kq_status_t kq_api_router_operational_ecmp_get(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id, kq_next_hop_t *nh_list,
                                               uint32_t *nh_count);
/* Test control: the container's operational next hops become list (count
 * entries) until its next hops are set again; -1 for an unknown container. */
int kq_sim_ecmp_operational_set(kq_ecmp_id_t ecmp_id, const kq_next_hop_t *list, uint32_t count);

/* Iteration over the containers (filter unused, may be NULL): with ecmp_list
 * NULL and *count 0 answers the number of containers; GET_FIRST / GET_NEXT
 * (after *key) up to *count ids in creation order. */
KQ_NODISCARD kq_status_t kq_api_router_ecmp_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_ecmp_id_t *key,
                                        const void *filter, kq_ecmp_id_t *ecmp_list, uint32_t *count);

#ifdef __cplusplus
}

static_assert(sizeof(kq_router_interface_param_t) == 16);
static_assert(sizeof(kq_router_general_param_t) == 44 && sizeof(kq_router_resources_param_t) == 68);
static_assert(sizeof(kq_interface_attributes_t) == 36 && offsetof(kq_interface_attributes_t, loopback_enable) == 16);
static_assert(sizeof(kq_router_interface_state_t) == 20);
static_assert(sizeof(kq_neigh_data_t) == 20 && offsetof(kq_neigh_data_t, rif) == 10);
static_assert(sizeof(kq_ip_addr_t) == 20);
static_assert(sizeof(kq_neigh_filter_t) == 8 && sizeof(kq_neigh_get_entry_t) == 40);
static_assert(sizeof(kq_next_hop_key_t) == 92);
static_assert(offsetof(kq_next_hop_key_t, next_hop_key_entry.mpls.label_count) == 64);
static_assert(sizeof(kq_next_hop_t) == 108 && offsetof(kq_next_hop_t, next_hop_data) == 92);
static_assert(sizeof(kq_ecmp_attributes_t) == 32);
#endif

#endif /* KQ_API_ROUTER_H */
