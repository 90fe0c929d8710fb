/* The daemon's layer-2 next hops (remote tunnel endpoints) and layer-2
 * next-hop groups of EVPN multihoming, as the backend reads them.  Lookups
 * by id are in hal_brmac.h (hal_l2_nhg_find and kin). */
#ifndef KESTD_HAL_L2_NEXTHOP_H
#define KESTD_HAL_L2_NEXTHOP_H

#include <stdint.h>
#include <stdio.h>

#include "hal_brmac.h"
#include "hash_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A remote tunnel endpoint. */
struct hal_l2_nexthop {
    uint32_t id;
    uint8_t addr[16];  /* underlay address, network byte order */
    uint8_t family;    /* 2 or 10 */
    uint32_t tunnel_id;
    uint8_t is_fdb;
};

/* Flags of a layer-2 group the backend reads. */
#define HAL_L2_NHG_FLAG_NOT_SHARED 0x10u

struct hal_l2_nhg {
    uint32_t id;
    uint32_t flags;
    uint8_t has_members;  /* 0: the daemon holds no member table */
    uint32_t num_members;
    uint32_t *members;    /* next-hop ids */
    void *backend;        /* the backend's record of the group */
};

/* Every group by its u32 id (value: the group). */
extern hash_table_t *hal_l2_nhgs;

struct hal_l2_nexthop *hal_l2_nexthop_find(uint32_t id);
uint8_t hal_l2_nexthop_is_fdb(const struct hal_l2_nexthop *nh);
/* "l2nh <id> <addr> tunnel <id>" into buf (64 bytes); returns buf. */
char *hal_l2_nexthop_to_string(const struct hal_l2_nexthop *nh, char *buf);
/* 1 when multihoming groups with the same next hops may share (start 1). */
uint8_t hal_evpn_multihoming_shared_l2_groups_enabled(void *backend);

/* ---- for tests ----------------------------------------------------------- */

/* Adds (or replaces) a next hop; an IPv4 address in host order. */
void kestd_l2_nexthop_add(uint32_t id, uint32_t ipv4, uint32_t tunnel_id);
void kestd_l2_nexthop_remove(uint32_t id);
/* Adds a group, or replaces the members of one (flags and backend record
 * stay). */
/* One member (a next-hop id) of a group as the daemon's group dump shows
 * it: "<indent + 1 spaces>l2-nexthop-group-member <id>\n"; flags unused (0). */
void hal_l2_nexthop_group_member_entry_print(const uint32_t *member, FILE *out, int indent, int flags);

void kestd_l2_nhg_add(uint32_t id, const uint32_t *members, uint32_t n);
void kestd_l2_nhg_remove(uint32_t id);
void kestd_shared_l2_groups_set(uint8_t on);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_L2_NEXTHOP_H */
