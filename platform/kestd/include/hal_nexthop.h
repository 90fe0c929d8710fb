/* The daemon's next-hop objects and paths as the backend reads and builds
 * them, and its layer-3 next-hop groups.  A route keeps its own paths, so a
 * route's next-hop object is the route record itself; a group's members
 * become a temporary object of the same shape (paths only). */
#ifndef KESTD_HAL_NEXTHOP_H
#define KESTD_HAL_NEXTHOP_H

#include <stdint.h>
#include <stdio.h>

#include "hal_route.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hal_route hal_nh_obj_t;

/* A route with n zeroed paths (n 0: none); everything else zero. */
void hal_route_init(struct hal_route *route, uint32_t n);
/* Frees the paths; the route keeps its destination. */
void hal_route_uninit(struct hal_route *route);
/* n zeroed paths in place of the old ones; destination, table and flags kept. */
void hal_route_reinit(struct hal_route *route, uint32_t n);
uint32_t hal_route_next_hop_num_next_hops_get(const struct hal_route *route);
/* Path 0, or NULL for a route without paths. */
struct hal_next_hop *hal_route_next_hop_path_get_first(struct hal_route *route);
/* Destination and table id of from (no paths, no flags). */
void hal_route_copy_dest_only(struct hal_route *to, const struct hal_route *from);
/* A copy of from with its own paths, into a route initialised for as many
 * paths (hal_route_init); destination, flags and paths are copied. */
void hal_route_copy(struct hal_route *to, const struct hal_route *from);
/* "<route text> via <gw> [, <gw>...]" on the heap; the caller frees it. */
char *hal_route_to_string(const struct hal_route *route);

/* The next-hop object of a route. */
hal_nh_obj_t *hal_next_hop_get(struct hal_route *route);
uint32_t hal_next_hop_num_paths_get(const hal_nh_obj_t *nh);
/* Path idx, or NULL past the last. */
struct hal_next_hop *hal_next_hop_path_get(hal_nh_obj_t *nh, uint32_t idx);
/* Puts the paths in the daemon's order (address, then interface). */
void hal_next_hop_sort(hal_nh_obj_t *nh);
void hal_next_hop_copy(struct hal_next_hop *to, const struct hal_next_hop *from);
/* Frees a temporary object from hal_l3_nhg_to_hal_nh. */
void hal_next_hop_destroy(hal_nh_obj_t *nh);

/* A layer-3 next hop of the daemon (one path with its id). */
struct hal_l3_nh {
    uint32_t id;
    struct hal_next_hop path;
};
/* "l3nh <id> via <gw>" into buf (64 bytes); returns buf. */
char *hal_l3_nh_to_string(const struct hal_l3_nh *nh, char *buf);

/* Flags of a layer-3 group the backend reads or writes. */
#define HAL_L3_NHG_FLAG_NOT_SHAREABLE 0x2u
#define HAL_L3_NHG_FLAG_DROP 0x20u
#define HAL_L3_NHG_FLAG_NULL_NH 0x100u
#define HAL_L3_NHG_FLAG_DELETE_DEFERRED 0x400u
#define HAL_L3_NHG_FLAG_ADAPTIVE 0x800u

/* A layer-3 next-hop group of the daemon. */
struct hal_l3_nhg {
    uint32_t id;
    uint32_t num_members;
    struct hal_next_hop *members;
    uint32_t family;       /* 2 IPv4, 10 IPv6 */
    uint32_t flags;        /* HAL_L3_NHG_FLAG_* */
    uint8_t has_members;   /* 0: the daemon holds no member table */
    uint8_t skip_backend;  /* 1: route releases skip the backend */
    void *backend;         /* the backend's record of the group */
};

struct hal_l3_nhg *hal_l3_nhg_table_find(uint32_t id);
/* Calls cb for every group in id order until it answers non-zero. */
void hal_l3_nhg_table_foreach(int (*cb)(struct hal_l3_nhg *nhg, void *arg), void *arg);
/* The group's members as a temporary next-hop object; NULL for none. */
hal_nh_obj_t *hal_l3_nhg_to_hal_nh(const struct hal_l3_nhg *nhg);
uint32_t hal_l3_nhg_member_table_count(const struct hal_l3_nhg *nhg);
/* One member of a group as the daemon's group dump shows it:
 * "<indent + 1 spaces>l3-nexthop-group-member gw <addr> weight <w>\n";
 * flags unused (0). */
void hal_l3_nexthop_group_member_entry_print(const struct hal_next_hop *member, FILE *out, int indent, int flags);
/* "nhg <id> (v4|v6) members <n>" into buf (64 bytes); returns buf. */
char *hal_l3_nhg_to_string(const struct hal_l3_nhg *nhg, char *buf);
uint8_t hal_l3_nhg_check_skip_backend(const struct hal_l3_nhg *nhg);
/* 1 when groups with the same next hops may share a container (start 1). */
uint8_t hal_shared_l3_groups_enabled(void);
/* 1 when a group update may join another container (start 0). */
extern uint8_t nhg_update_ecmp_sharing_enable;

/* ---- for tests ----------------------------------------------------------- */

/* Adds (or replaces the members of, by id) a group with copies of n
 * members; a replaced group keeps its family, flags and backend record. */
void kestd_l3_nhg_add(uint32_t id, const struct hal_next_hop *members, uint32_t n);
void kestd_l3_nhg_remove(uint32_t id);
void kestd_l3_nhg_clear(void);
void kestd_shared_l3_groups_set(uint8_t on);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_NEXTHOP_H */
