/* The daemon's routes, next hops and downstream VNIs as the backend reads
 * them, the route re-installation requests the backend makes, and the
 * daemon's layer-3 switches. */
#ifndef KESTD_HAL_ROUTE_H
#define KESTD_HAL_ROUTE_H

#include <stdint.h>
#include <stdio.h>

#include "hal_if.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Address families of the daemon's addresses. */
#define HAL_AF_INET 2u
#define HAL_AF_INET6 10u
/* The family of a labelled (MPLS) via or of a label route's prefix. */
#define HAL_AF_MPLS 28u

/* An address: 16 bytes in network byte order (IPv4 in the first four), its
 * family and a prefix length. */
struct hal_ipaddr {
    uint8_t addr[16];
    uint8_t family;
    uint8_t prefixlen;
};

/* An address and its mask, both 16 bytes in network byte order. */
struct hal_ipprefix {
    uint8_t addr[16];
    uint8_t mask[16];
};

/* Route flags the backend reads or writes. */
#define HAL_ROUTE_FLAG_HOST 0x10u        /* a neighbour */
#define HAL_ROUTE_FLAG_CONNECTED 0x40u   /* the subnet of an interface */
#define HAL_ROUTE_FLAG_ONLINK 0x80u      /* a missing interface does not fail it */
#define HAL_ROUTE_FLAG_LEAKED 0x4000u    /* its RIF may belong to another VRF */
#define HAL_ROUTE_FLAG_AR_REFUSED 0x80000u /* the ASIC refused its neighbour under adaptive routing */
#define HAL_ROUTE_FLAG_NO_NHG_REPROGRAM 0x400u /* not re-programmed when its next-hop group changes */
#define HAL_ROUTE_FLAG_PRESYNC_UPDATED 0x80000u /* re-programmed by the backend before a resync */

/* Route debug flags: information lines for this route. */
#define HAL_ROUTE_DEBUG_INFO 0x10u

/* Bytes of a route that key hal_routes. */
#define HAL_ROUTE_KEY_LEN 28

/* Next-hop flags the backend reads. */
#define HAL_NH_FLAG_NEEDS_IF 0x2u
#define HAL_NH_FLAG_UNRESOLVED 0x4u
#define HAL_NH_FLAG_DROP 0x8u
#define HAL_NH_FLAG_NETDEV_FWD 0x40u
#define HAL_NH_FLAG_DVNI 0x20000u

/* Labels a path can carry. */
#define HAL_NH_LABELS_MAX 16

/* One next-hop path of a route. */
struct hal_next_hop {
    struct hal_if_key ifkey;
    uint8_t family;         /* of gw */
    uint8_t gw[16];         /* gateway, network byte order */
    uint32_t tableid;
    uint8_t mac[6];
    uint32_t bridge_vlan;
    uint32_t bridge_id;
    uint32_t vni;
    uint32_t flags;
    uint16_t weight;        /* 0: unset */
    uint8_t via_family;     /* HAL_AF_MPLS for a labelled path, else 0 */
    uint8_t num_labels;
    uint32_t labels[HAL_NH_LABELS_MAX];
    int32_t ifindex;        /* of the interface, for log texts */
};

/* The first HAL_ROUTE_KEY_LEN bytes of a route (destination, origin,
 * table id) are its key in the daemon's route table hal_routes. */
struct hal_route {
    struct hal_ipaddr dst;
    uint8_t origin;        /* 18: 0 as read back from the SDK, 1 for a read-back neighbour */
    uint8_t reserved0;
    uint32_t tableid;      /* 20 */
    uint32_t reserved1;    /* 24: zero, ends the key */
    uint32_t flags;
    uint32_t num_next_hops;
    struct hal_next_hop *next_hops; /* num_next_hops of them; NULL for none */
    uint8_t nh_family;   /* of the paths' addresses; 0: that of dst */
    uint8_t nhg;         /* 1: the paths are those of layer-3 group nhg_id */
    uint32_t nhg_id;
    uint8_t debug_flags;   /* HAL_ROUTE_DEBUG_* */
    void *backend_data;    /* the backend's record of the route (its route cache entry) */
};

/* Text of a route for log lines ("<dst>/<len> table <id>"), into buf
 * (callers pass 128 bytes); returns buf. */
char *hal_route_to_str(const struct hal_route *route, char *buf);

/* Prints a route into a show node's output at indent (the line begins with
 * indent + 1 spaces): "route <dst>/<len> table <id>", then its flags, path
 * count and group at indent + 2.  flags is reserved (pass 0). */
void hal_route_entry_print(const struct hal_route *route, FILE *out, int indent, int flags);

/* A downstream VNI as the daemon keeps it. */
struct hal_dvni {
    uint32_t vni;      /* 0 */
    uint16_t vfid;     /* 4: written by the backend's create */
    uint16_t rif;      /* 6: written by the backend's create */
    uint8_t reserved0;
    uint8_t mac[6];    /* 9 */
    uint8_t reserved1;
    uint16_t tableid;  /* 16 */
    uint16_t reserved2;
};

/* A VRF of the daemon: its kernel table. */
struct hal_vrf {
    uint32_t table_id;
    char name[16];
};

/* The daemon's DVNI of a VNI, or NULL. */
struct hal_dvni *hal_find_dvni(uint32_t vni);

/* Re-installation requests: of one route (the route's address is
 * recorded), and of the routes that use an interface. */
void hal_krib_route_mark_dirty(struct hal_route *route);
void hal_krib_mark_related_route_dirty(struct hal_if *intf);

/* The kernel-table mode the backend asked for (hal_set_table_mode). */
void hal_set_table_mode(int v4_mode, int v6_mode);

/* 1 when the datapath runs MPLS (starts at 0). */
uint8_t hal_datapath_is_mpls_enabled(void);

/* 1 when unknown IP multicast goes to the CPU (starts at 0). */
extern int hal_cfg_unknown_ipmc_enable;
/* 1 when SVIs do no layer-3 multicast (starts at 0). */
extern int hal_ipmc_svi_l3mc_disable;

/* ---- for tests ----------------------------------------------------------- */

/* Adds (or replaces, by VNI) a DVNI the daemon keeps; the daemon's copy is
 * what hal_find_dvni answers.  kestd_dvni_clear forgets them all. */
void kestd_dvni_add(const struct hal_dvni *dvni);
void kestd_dvni_clear(void);
void kestd_mpls_enabled_set(uint8_t on);
/* Requests recorded: route re-installations and related-route requests. */
uint32_t kestd_krib_route_dirty_count(void);
struct hal_route *kestd_krib_route_dirty_last(void);
uint32_t kestd_krib_related_dirty_count(void);
/* The modes of the last hal_set_table_mode; -1 before any. */
int kestd_table_mode_get(int *v4_mode, int *v6_mode);

#ifdef __cplusplus
}

static_assert(offsetof(hal_route, origin) == 18 && offsetof(hal_route, tableid) == 20 &&
              offsetof(hal_route, flags) == HAL_ROUTE_KEY_LEN);
static_assert(offsetof(hal_dvni, vfid) == 4 && offsetof(hal_dvni, rif) == 6 && offsetof(hal_dvni, mac) == 9 &&
              offsetof(hal_dvni, tableid) == 16);
#endif

#endif /* KESTD_HAL_ROUTE_H */
