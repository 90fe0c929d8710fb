/* The daemon's ACL layer as the backend reads it: ACL containers (tables),
 * the members of an ACL rule the backend resolves, the ACL error string, the
 * interface-name and ifindex services, and the route look-ups the ACL core
 * uses to resolve a mirror destination. */
#ifndef KESTD_HAL_ACL_H
#define KESTD_HAL_ACL_H

#include <stdint.h>

#include "hal_if.h"
#include "hal_route.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An ACL container of the daemon; backend is the flex engine's record. */
struct hal_acl_table {
    char name[32];
    void *backend;
};

/* Rule families. */
#define HAL_ACL_FAMILY_EB 0u
#define HAL_ACL_FAMILY_IP 2u
#define HAL_ACL_FAMILY_IP6 3u

/* Key type of a name without an interface yet, of a VRF device, of a tunnel. */
#define HAL_IF_TYPE_TUNNEL 3u
#define HAL_IF_TYPE_VRF 6u
#define HAL_IF_TYPE_UNKNOWN 10u

/* Match flags. */
#define HAL_ACL_MATCH_IN_IF 0x1u
#define HAL_ACL_MATCH_OUT_IF 0x2u
#define HAL_ACL_MATCH_VLAN_ID 0x4u
#define HAL_ACL_MATCH_VLAN_PROTO 0x8u
#define HAL_ACL_MATCH_ETHERTYPE 0x10u

/* Action flags. */
#define HAL_ACL_ACTION_POLICY_ROUTE 0x1u
#define HAL_ACL_ACTION_SNAT 0x2u
#define HAL_ACL_ACTION_SNAT_PORT 0x4u
#define HAL_ACL_ACTION_DNAT 0x8u
#define HAL_ACL_ACTION_DNAT_PORT 0x10u
#define HAL_ACL_ACTION_POLICE 0x20u
#define HAL_ACL_ACTION_POLICE_TRTCM 0x40u
#define HAL_ACL_ACTION_ROUTING                                                                 \
    (HAL_ACL_ACTION_POLICY_ROUTE | HAL_ACL_ACTION_SNAT | HAL_ACL_ACTION_SNAT_PORT |          \
     HAL_ACL_ACTION_DNAT | HAL_ACL_ACTION_DNAT_PORT)

/* Police parameters: single rate (rate, burst) or two-rate three-colour
 * (cir, pir, cbs, ebs); bursts in bytes. */
struct hal_acl_police {
    uint8_t color_mode;
    uint8_t meter_mode;
    uint32_t rate;  /* or committed rate */
    uint32_t burst; /* or peak rate */
    uint32_t cbs;
    uint32_t ebs;
};

/* An interface list of a rule side. */
struct hal_acl_if_list {
    uint8_t skip;
    uint8_t bond_wildcard;
    uint32_t count;
    struct hal_if_key **keys;
};

struct hal_acl_rule {
    uint32_t family;        /* HAL_ACL_FAMILY_* */
    uint32_t match_flags;   /* HAL_ACL_MATCH_* */
    uint16_t vlan_id;
    uint32_t vlan_proto;
    uint16_t ethertype;
    uint32_t action_flags;  /* HAL_ACL_ACTION_* */
    struct hal_acl_police police;
    struct hal_acl_if_list in_ifs;
    struct hal_acl_if_list out_ifs;
    char in_ifname[16];
    char out_ifname[16];
    void *backend;          /* the flex engine's rule record */
};

/* A next-hop path: 200 bytes, the interface key first (type 10 when
 * unresolved). */
struct hal_nh_path {
    struct hal_if_key ifkey;
    uint8_t family;
    uint8_t gw[16];
    uint8_t rest[159];
};

/* The daemon's ACL and policy-routing containers (NULL until made). */
struct hal_acl_table *hal_acl_table_get(void);
struct hal_acl_table *hal_iprule_acl_table_get(void);
/* The daemon's ACL error string (256 bytes). */
char *hal_acl_get_hal_acl_err_str(void);

/* The ifindex of an interface name, 0 when there is none. */
int get_ifindex(const char *ifname);
/* The interface key of an ifindex; 0 done, -1 unknown. */
int ifindex_to_hal_if_key(int ifindex, struct hal_if_key *key);
/* The device name of an ifindex into buf (16 bytes); "" when unknown. */
char *hal_ifindex_to_ifname(int ifindex, char *buf);

/* Route look-ups: the longest-prefix route of an address (16 bytes, network
 * order) in a table; 1 and *route when found.  With no route, the default
 * route, when the daemon has one, is copied into local and returned (the
 * caller releases it with hal_route_uninit); else *route. */
int hal_route_lpm_lookup_with_neigh_ip(const uint8_t *addr, uint32_t family, uint32_t tableid,
                                       struct hal_route **route);
struct hal_route *hal_route_check_and_populate_default_route(struct hal_route **route, struct hal_route *local,
                                                             int unused1, int unused2);
/* The first resolved next-hop path of a route, or NULL. */
struct hal_nh_path *hal_route_next_hop_path_get_first_resolved(struct hal_route *route);
void hal_route_uninit(struct hal_route *route);

/* ---- for tests ----------------------------------------------------------- */

void kestd_acl_table_set(struct hal_acl_table *acl, struct hal_acl_table *iprule);
/* An interface name with its ifindex and key. */
void kestd_ifindex_add(const char *ifname, int ifindex, const struct hal_if_key *key);
/* An IPv4 route (address in host order) of table 0 with one next-hop path;
 * prefixlen 0 is the default route. */
void kestd_acl_route_add(uint32_t addr, uint8_t prefixlen, const struct hal_nh_path *path);
/* Local default-route copies not yet released. */
int kestd_route_local_held(void);

#ifdef __cplusplus
}
static_assert(sizeof(hal_nh_path) == 200, "next-hop path layout");
#endif

#endif /* KESTD_HAL_ACL_H */
