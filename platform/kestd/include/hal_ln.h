/* The daemon's logical networks (VXLAN segments) and tunnels (remote VTEPs)
 * as the backend reads and fills them. */
#ifndef KESTD_HAL_LN_H
#define KESTD_HAL_LN_H

#include <stddef.h>
#include <stdint.h>

#include "hal_if.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_LN_TYPE_VXLAN 1u
#define HAL_TUNNEL_TYPE_VXLAN 1u
#define HAL_TUNNEL_TYPE_GRE 3u
#define HAL_IF_TYPE_TUNNEL 3u

/* DSCP handling of a logical network's tunnel: actions 0 PRESERVE, 1 COPY,
 * 2 SET, 3 UNIFORM-like; value with SET. */
struct hal_ln_dscp {
    uint32_t encap_action;
    uint32_t decap_action;
    uint8_t dscp;
    uint8_t dscp_ext;
    uint8_t reserved[2];
};

/* A logical network (120 bytes). Addresses in network order; family 2 IPv4,
 * otherwise IPv6. */
struct hal_logical_network {
    uint32_t ln_type;
    uint32_t ln_key;       /* the VNI */
    uint32_t bridge_id;
    uint32_t af;
    uint8_t local_ip[16];
    uint32_t hal_id;
    uint8_t learn_en;
    uint8_t pevra_dual;
    uint8_t oper;
    uint8_t arp_suppress;
    uint32_t flags;
    uint32_t ifindex;
    uint32_t ttl;
    uint8_t anycast_ip[16];
    uint32_t vlan;
    uint32_t vlan_proto;
    struct hal_ln_dscp dscp;
    uint8_t reserved[32];
};

/* The key of a logical network: its type and key (the VNI). */
struct hal_ln_key {
    uint32_t ln_type;
    uint32_t ln_key;
};

/* The key of a tunnel interface (24 bytes, an interface key of type 3). */
struct hal_if_tunnel_key {
    uint32_t type;         /* 3 */
    uint8_t tunnel_type;   /* 1 VXLAN, 3 GRE */
    uint8_t reserved0[3];
    uint32_t key;          /* the VNI */
    uint32_t local_ip;     /* IPv4, network order */
    uint32_t remote_ip;
    uint32_t reserved1;
};

/* A tunnel (296 bytes): one remote end of one logical network. */
struct hal_tunnel {
    struct hal_if_tunnel_key key;
    uint8_t route[104];    /* the route towards the remote end */
    uint32_t hal_id;
    uint8_t is_repl_node;
    uint8_t reserved0[3];
    uint32_t repl_tunnel_id;
    uint8_t learn_en;
    uint8_t ttl;
    uint8_t reserved1[2];
    uint32_t mtu;
    uint8_t ul_mcast;      /* an underlay multicast group rather than a VTEP */
    uint8_t reserved2[3];
    uint8_t mroute[128];   /* the underlay multicast route */
    uint32_t flags;
    uint32_t ifindex;      /* of the tunnel's interface (GRE) */
    uint8_t reserved3[8];
};

#ifdef __cplusplus
static_assert(sizeof(struct hal_logical_network) == 120, "logical network record");
static_assert(sizeof(struct hal_if_tunnel_key) == sizeof(struct hal_if_key), "tunnel key");
static_assert(sizeof(struct hal_tunnel) == 296, "tunnel record");
#endif

/* Traffic of one VNI as the backend reports it (40 bytes). */
struct hal_tunnel_stats {
    uint32_t ifindex;      /* of the daemon's logical network */
    uint32_t vni;
    uint64_t decap_bytes;
    uint64_t decap_packets;
    uint64_t encap_bytes;   /* unicast */
    uint64_t encap_packets; /* unicast */
};
#ifdef __cplusplus
static_assert(sizeof(struct hal_tunnel_stats) == 40, "tunnel statistics record");
#endif

/* The daemon's logical network (ln_type, ln_key), or NULL. */
struct hal_logical_network *hal_logical_network_find(uint32_t ln_type, uint32_t ln_key);
/* 1 when the daemon's logical network (ln_type, ln_key) exists and is
 * operationally up. */
uint8_t hal_logical_network_is_oper_up(uint32_t ln_type, uint32_t ln_key);
/* Hands one poll's records to the daemon, which copies them. */
void hal_tunnel_set_stats(const struct hal_tunnel_stats *stats, uint32_t count);
/* 1 when the daemon has a usable route to the tunnel's remote end (an active
 * path), else 0. */
int hal_tunnel_route_is_resolved(const struct hal_tunnel *tunnel);
/* Head-end replication pushes made during an in-service upgrade. */
extern uint32_t hal_wb_hrep_cnt;

/* ---- for tests ---------------------------------------------------------- */

/* Adds (or replaces, by type and key) a logical network the daemon keeps. */
void kestd_logical_network_add(const struct hal_logical_network *ln);
/* Calls of hal_tunnel_set_stats, and a copy of the records of the last one
 * (at most max; the count it was given). */
uint32_t kestd_tunnel_stats_calls(void);
uint32_t kestd_tunnel_stats_last(struct hal_tunnel_stats *out, uint32_t max);

/* The daemon's setting of the VXLAN header's reserved fields (0 drop, 1
 * ignore). */
extern uint8_t enable_vxlan_reserved_fields_ignore;

/* True when ifindex is a single VXLAN device carrying many VNIs (tests set
 * it; false at start). */
uint8_t hal_is_ifindex_svd(uint32_t ifindex);
void kestd_svd_ifindex_set(uint32_t ifindex);

/* Set by the backend when a VNI map was set; tests read and reset it. */
extern uint8_t hal_mdb_dirty_from_vpn_map_set;

/* Takes back an MDB group's reference on a tunnel's container (the 44-byte
 * reference record and its part from byte 8); tests count the calls. */
void hal_mdb_grp_del_from_tunnel_unset(void *ref, void *ref_data);
uint32_t kestd_mdb_tunnel_unset_count(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_LN_H */
