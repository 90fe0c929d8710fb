/* The SDK's multicast objects: multicast containers (lists of multicast next
 * hops with their attributes) and the IP multicast routes that egress
 * through them.  Conventions as in kq_api.h. */
#ifndef KQ_API_MC_H
#define KQ_API_MC_H

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- multicast containers ---------------------------------------------- */

typedef uint32_t kq_mc_container_id_t;

#define KQ_MC_CONTAINER_NEXT_HOPS_MAX 4000

enum kq_mc_container_type {
    KQ_MC_CONTAINER_TYPE_INVALID = 0,
    KQ_MC_CONTAINER_TYPE_ERIF = 1,
    KQ_MC_CONTAINER_TYPE_NVE_FLOOD = 2,
    KQ_MC_CONTAINER_TYPE_BRIDGE_MC = 3,
    KQ_MC_CONTAINER_TYPE_PORT = 4,
    KQ_MC_CONTAINER_TYPE_VLAN_UNAWARE = 5,
    KQ_MC_CONTAINER_TYPE_MAX = 5
};

enum kq_mc_next_hop_type {
    KQ_MC_NEXT_HOP_TYPE_VIF = 1,
    KQ_MC_NEXT_HOP_TYPE_LOG_PORT = 2,
    KQ_MC_NEXT_HOP_TYPE_ECMP = 3,
    KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP = 4,
    KQ_MC_NEXT_HOP_TYPE_MAX = 4
};

enum kq_router_vinterface_type {
    KQ_ROUTER_VINTERFACE_TYPE_RIF = 0,
    KQ_ROUTER_VINTERFACE_TYPE_IPINIP = 1,
    KQ_ROUTER_VINTERFACE_TYPE_MPLS = 2,
    KQ_ROUTER_VINTERFACE_TYPE_VXLAN = 3,
    KQ_ROUTER_VINTERFACE_TYPE_MAX = 3
};

/* A virtual interface: a RIF or a tunnel. */
typedef struct kq_router_vinterface {
    uint32_t type; /* kq_router_vinterface_type */
    union {
        kq_router_interface_t rif; /* RIF */
        uint32_t tunnel_id;        /* VXLAN */
    } id;
} kq_router_vinterface_t;

/* One multicast next hop (28 bytes), by type. */
typedef struct kq_mc_next_hop {
    uint32_t type; /* kq_mc_next_hop_type */
    union {
        kq_router_vinterface_t vif;
        uint32_t log_port;
        kq_ecmp_id_t ecmp_id;
        struct {
            kq_ip_addr_t underlay_dip;
            uint32_t tunnel_id;
        } tunnel_encap_ip;
    } data;
} kq_mc_next_hop_t;

/* A container's attributes (12 bytes). */
typedef struct kq_mc_container_attributes {
    uint32_t type; /* kq_mc_container_type */
    uint32_t min_mtu;
    uint16_t fid;
    uint16_t reserved;
} kq_mc_container_attributes_t;

/* cmd CREATE (12): a new container (id written to *id, never 0) holding the
 * count next hops of list (count 0: empty; list may then be NULL); attrs
 * required.  A RIF next hop names an existing RIF (PARAM_ERROR otherwise);
 * more than KQ_MC_CONTAINER_NEXT_HOPS_MAX next hops answer PARAM_RANGE.
 * SET (15): replaces the next hops of *id; DELETE (3): removes the listed
 * next hops from *id (those it does not hold are skipped); both 21 when
 * missing.  DESTROY (13): removes *id (21 when missing, RESOURCE_IN_USE
 * while a multicast route egresses through it or a multicast-MAC group or
 * unregistered-multicast prune mode names it, kq_api_l2mc.h, or an IP
 * multicast FDB group does, kq_api_fdb_mc_ip.h). */
KQ_NODISCARD kq_status_t kq_api_mc_container_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_mc_container_id_t *id,
                                    const kq_mc_next_hop_t *list, uint32_t count,
                                    const kq_mc_container_attributes_t *attrs);

/* cmd GET (17): the next hops of id (count-first) and its attributes (attrs
 * may be NULL); 21 when missing. */
KQ_NODISCARD kq_status_t kq_api_mc_container_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_mc_container_id_t id,
                                    kq_mc_next_hop_t *list, uint32_t *count, kq_mc_container_attributes_t *attrs);

/* "INVALID", "ERIF", "NVE_FLOOD", "BRIDGE_MC", "PORT", "VLAN_UNAWARE";
 * "UNKNOWN" for other numbers. */
const char *kq_mc_container_type_str(int type);
/* "VIF", "LOG_PORT", "ECMP", "TUNNEL_ENCAP_IP"; "UNKNOWN" otherwise. */
const char *kq_mc_next_hop_type_str(int type);
/* "RIF", "IPINIP", "MPLS", "VXLAN"; "UNKNOWN" otherwise. */
const char *kq_router_vinterface_type_str(int type);

/* ---- IP multicast routes ----------------------------------------------- */

#define KQ_MC_ROUTE_EGRESS_RIFS_MAX 4000

/* A route is (virtual router, source, group, ingress RIF); a (*,G) route has
 * a source of mask 0. */
typedef struct kq_mc_route_key {
    kq_ip_prefix_t source_addr;
    kq_ip_prefix_t mc_group_addr;
    kq_router_interface_t ingress_rif;
    uint16_t reserved;
} kq_mc_route_key_t;

enum kq_mc_route_rpf_action {
    KQ_MC_RPF_ACTION_DISABLED = 0,
    KQ_MC_RPF_ACTION_DROP = 1,
    KQ_MC_RPF_ACTION_TRAP = 2,
    KQ_MC_RPF_ACTION_DIRECTIONAL = 3,
    KQ_MC_RPF_ACTION_DROP_LIST = 4,
    KQ_MC_RPF_ACTION_TRAP_LIST = 5
};

typedef struct kq_mc_route_attributes {
    uint32_t rpf_action; /* kq_mc_route_rpf_action */
    uint32_t ttl_cmd;    /* 1 decrement, 2 set */
    uint32_t ttl_val;
    uint32_t prio_type;  /* 1 manual, 2 longest prefix */
    uint8_t prio;
    uint8_t reserved[3];
    uint32_t rpf_group_id;
} kq_mc_route_attributes_t;

typedef struct kq_mc_route_data {
    uint32_t action; /* kq_router_action */
    kq_router_interface_t ingress_rif;
    uint16_t reserved;
    kq_router_interface_t egress_rif_list[KQ_MC_ROUTE_EGRESS_RIFS_MAX];
    uint32_t egress_rif_count;
    kq_mc_container_id_t egress_container_id; /* 0: none */
    uint32_t trap_prio;
} kq_mc_route_data_t;

typedef struct kq_mc_route_get_entry {
    kq_mc_route_key_t key;
    kq_mc_route_attributes_t attributes;
    kq_mc_route_data_t data;
} kq_mc_route_get_entry_t;

/* cmd ADD (1; 22 when present), EDIT (2; 21 when missing), DELETE (3; 21
 * when missing).  ADD and EDIT need attrs and data; a container id that is
 * not 0 names an existing container (PARAM_ERROR otherwise).  A new route's
 * activity bit is clear. */
KQ_NODISCARD kq_status_t kq_api_router_mc_route_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                       const kq_mc_route_key_t *key, const kq_mc_route_attributes_t *attrs,
                                       const kq_mc_route_data_t *data);

/* Multicast route filter: criteria with a zero flag are off. */
typedef struct kq_mc_route_filter {
    uint32_t filter_by_ingress_rif; /* 1: only routes of ingress_rif */
    kq_router_interface_t ingress_rif;
    uint16_t reserved;
} kq_mc_route_filter_t;

/* cmd GET (17): the route of key into *entry, *count 1 (21 when missing).
 * GET_FIRST (27) and GET_NEXT (18, after key): up to *count (at most
 * KQ_API_PAGE_MAX) routes of vrid that pass the filter (may be NULL), in
 * insertion order; *count becomes the number returned; the end answers
 * ENTRY_NOT_FOUND with *count 0.  With entry NULL and *count 0, any command
 * answers the number of such routes. */
KQ_NODISCARD kq_status_t kq_api_router_mc_route_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                       const kq_mc_route_key_t *key, const kq_mc_route_filter_t *filter,
                                       kq_mc_route_get_entry_t *entry, uint32_t *count);

/* cmd READ (31) or READ_CLEAR (32): the route's activity bit (1 when traffic
 * hit it), cleared by READ_CLEAR; 21 when missing. */
KQ_NODISCARD kq_status_t kq_api_router_mc_route_activity_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                                const kq_mc_route_key_t *key, uint32_t *activity);

/* ---- simulator controls (kq_sim_reset forgets them) --------------------- */

/* Containers and routes are counted and read through kq_sim_objects.h:
 * "mc_container" (id; record kq_mc_container_attributes_t) and "mc_route"
 * (counted only). */
/* Traffic hit the route (sets its activity bit); -1 when missing. */
int kq_sim_mc_route_activity_set(kq_router_id_t vrid, const kq_mc_route_key_t *key);

#ifdef __cplusplus
}

static_assert(sizeof(kq_mc_next_hop_t) == 28 && offsetof(kq_mc_next_hop_t, data.vif.id) == 8 &&
              offsetof(kq_mc_next_hop_t, data.tunnel_encap_ip.tunnel_id) == 24);
static_assert(sizeof(kq_mc_container_attributes_t) == 12);
#endif

#endif /* KQ_API_MC_H */
