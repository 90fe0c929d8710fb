/* The daemon's ACL layer as the backend reads it: ACL containers (tables),
 * the members of an ACL rule the backend resolves, the ACL error string, the
 * interface-name and ifindex services, and the route look-ups the ACL core
 * uses to resolve a mirror destination. */
#ifndef KESTD_HAL_ACL_H
#define KESTD_HAL_ACL_H

#include <stddef.h>
#include <stdio.h>
#include <stdint.h>

#include "hal_if.h"
#include "hal_route.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A growable vector of the daemon's ACL objects: {count, capacity, items}. */
struct hal_acl_vec {
    uint64_t n;
    uint64_t capacity;
    void **a;
};

struct hal_acl_rule;

/* One table of an ACL container.  A container is an array of three tables
 * indexed by table id (0 filter, 1 mangle, 2 nat) and is named by the name
 * of its first table ("iprule..." for the policy-routing container). */
struct hal_acl_table {
    char name[32];
    uint32_t table_id;
    struct hal_acl_vec rules;         /* struct hal_acl_rule * */
    struct hal_acl_vec backend_info;  /* at most one: the flex engine's table record */
    uint32_t mirror_counters[4];      /* counted by the backend's classify */
    uint32_t install_flags[2];        /* first table of a container only */
};
#define HAL_ACL_TABLES_PER_CONTAINER 3u

/* Rule families. */
#define HAL_ACL_FAMILY_EB 0u
#define HAL_ACL_FAMILY_IP 2u
#define HAL_ACL_FAMILY_IP6 3u

/* Key type of a name without an interface yet, of a VRF device, of a tunnel. */
#define HAL_IF_TYPE_TUNNEL 3u
#define HAL_IF_TYPE_VRF 6u
#define HAL_IF_TYPE_UNKNOWN 10u

/* Chain indexes. */
#define HAL_ACL_CHAIN_INPUT 0u
#define HAL_ACL_CHAIN_FORWARD 1u
#define HAL_ACL_CHAIN_PREROUTING 3u
#define HAL_ACL_CHAIN_POSTROUTING 4u

/* Match flags (match_flags). */
#define HAL_ACL_MATCH_IN_IF (1ull << 0)
#define HAL_ACL_MATCH_OUT_IF (1ull << 1)
#define HAL_ACL_MATCH_L2_HDR_A (1ull << 3)
#define HAL_ACL_MATCH_L2_HDR_B (1ull << 4)
#define HAL_ACL_MATCH_IP_HDR (1ull << 6)
#define HAL_ACL_MATCH_MARK (1ull << 10)
#define HAL_ACL_MATCH_NAME (1ull << 21)
#define HAL_ACL_MATCH_DMAC (1ull << 23)
#define HAL_ACL_MATCH_SMAC (1ull << 24)
#define HAL_ACL_MATCH_ETHERTYPE (1ull << 25)
#define HAL_ACL_MATCH_VLAN_ID (1ull << 26)
#define HAL_ACL_MATCH_VLAN_PRIO (1ull << 27)
#define HAL_ACL_MATCH_VLAN_PROTO (1ull << 28)
#define HAL_ACL_MATCH_KEY1503 (1ull << 29)
#define HAL_ACL_MATCH_TOS (1ull << 42)
#define HAL_ACL_MATCH_DSCP (1ull << 43)
#define HAL_ACL_MATCH_ECN (1ull << 44)
#define HAL_ACL_MATCH_FRAG (1ull << 46)
#define HAL_ACL_MATCH_TTL (1ull << 47)
#define HAL_ACL_MATCH_PROTO (1ull << 48)
#define HAL_ACL_MATCH_SRC_IP (1ull << 49)
#define HAL_ACL_MATCH_DST_IP (1ull << 50)
#define HAL_ACL_MATCH_TCP (1ull << 53)
#define HAL_ACL_MATCH_UDP (1ull << 54)
#define HAL_ACL_MATCH_MARK_VLAN (1ull << 55)
#define HAL_ACL_MATCH_INNER_PROTO (1ull << 56)
#define HAL_ACL_MATCH_INNER_SRC_IP (1ull << 57)
#define HAL_ACL_MATCH_INNER_DST_IP (1ull << 58)
#define HAL_ACL_MATCH_SPORT (1ull << 60)
#define HAL_ACL_MATCH_DPORT (1ull << 61)
#define HAL_ACL_MATCH_TCP_FLAGS (1ull << 63)
/* Match flags 2 (match_flags2). */
#define HAL_ACL_MATCH2_ICMP_TYPE (1ull << 2)
#define HAL_ACL_MATCH2_ICMP_CODE (1ull << 3)
#define HAL_ACL_MATCH2_KEY1003_HI (1ull << 4)
#define HAL_ACL_MATCH2_KEY1003_LO (1ull << 5)
#define HAL_ACL_MATCH2_INNER_SPORT (1ull << 6)
#define HAL_ACL_MATCH2_INNER_DPORT (1ull << 7)

/* Action flags (action_flags); the value 1 alone is the plain accept. */
#define HAL_ACL_ACTION_ACCEPT (1ull << 0)
#define HAL_ACL_ACTION_DROP (1ull << 1)
#define HAL_ACL_ACTION_SPAN (1ull << 2)
#define HAL_ACL_ACTION_TRAP (1ull << 3)
#define HAL_ACL_ACTION_ERSPAN (1ull << 4)
#define HAL_ACL_ACTION_MIRROR_COUNT (1ull << 5)
#define HAL_ACL_ACTION_SET_PRIO (1ull << 6)
#define HAL_ACL_ACTION_POLICE (1ull << 7)
#define HAL_ACL_ACTION_SET_PCP (1ull << 8)
#define HAL_ACL_ACTION_SET_DSCP (1ull << 9)
#define HAL_ACL_ACTION_POLICE_TRTCM (1ull << 16)
#define HAL_ACL_ACTION_SET_MARK (1ull << 21)
#define HAL_ACL_ACTION_TRAP_A (1ull << 22)
#define HAL_ACL_ACTION_POLICY_ROUTE (1ull << 23)
#define HAL_ACL_ACTION_SNAT_DYNAMIC (1ull << 26)
#define HAL_ACL_ACTION_SNAT_STATIC (1ull << 27)
#define HAL_ACL_ACTION_DNAT_DYNAMIC (1ull << 28)
#define HAL_ACL_ACTION_DNAT_STATIC (1ull << 29)
#define HAL_ACL_ACTION_MIRROR_CPU (1ull << 30)
#define HAL_ACL_ACTION_TRAP_B (1ull << 31)
#define HAL_ACL_ACTION_PSAMPLE (1ull << 32)
#define HAL_ACL_ACTION_SET_SMAC (1ull << 33)
#define HAL_ACL_ACTION_SET_DMAC (1ull << 34)
#define HAL_ACL_ACTION_NAT                                                                     \
    (HAL_ACL_ACTION_SNAT_DYNAMIC | HAL_ACL_ACTION_SNAT_STATIC | HAL_ACL_ACTION_DNAT_DYNAMIC |  \
     HAL_ACL_ACTION_DNAT_STATIC)
#define HAL_ACL_ACTION_ROUTING (HAL_ACL_ACTION_POLICY_ROUTE | HAL_ACL_ACTION_NAT)

/* NAT record flags. */
#define HAL_ACL_NAT_RANGE 0x1u
#define HAL_ACL_NAT_STATIC 0x10u

/* An address of the daemon: 16 bytes, network order, IPv4 in the first 4. */
typedef struct hal_ip_addr {
    uint8_t addr[16];
} hal_ip_addr_t;

/* Police parameters: single rate (rate, burst) or two-rate three-colour
 * (cir, pir, cbs, ebs); bursts in bytes.  cbs of a single-rate police is
 * its police class (3: police and trap). */
struct hal_acl_police {
    uint8_t color_mode;
    uint8_t meter_mode;
    uint32_t rate;  /* or committed rate */
    uint32_t burst; /* or peak rate */
    uint32_t cbs;
    uint32_t ebs;
};

/* Policy-route data: the PBR table, the family and the destination prefix. */
struct hal_acl_pbr {
    uint32_t table_id;
    uint32_t family;    /* HAL_AF_*; its low byte is the prefix family */
    struct hal_ipprefix prefix;
};

struct hal_acl_snat {
    uint64_t flags;     /* HAL_ACL_NAT_* */
    uint32_t nat_action_id; /* rules of the NAT table: the NAT action behind them (0xFFFFFFFF: none) */
    hal_ip_addr_t src_ip_min;
    hal_ip_addr_t src_ip_max;
    uint16_t src_port_min;
    uint16_t src_port_max;
};
struct hal_acl_dnat {
    uint64_t flags;
    hal_ip_addr_t dst_ip_min;
    hal_ip_addr_t dst_ip_max;
    uint16_t dst_port_min;
    uint16_t dst_port_max;
};

/* The collector of an ERSPAN mirror action (80 bytes). */
struct hal_acl_erspan_info {
    hal_ip_addr_t src_ip;
    hal_ip_addr_t dst_ip;       /* 16: IPv4 in the first 4 bytes */
    uint8_t src_mac[6];         /* 32 */
    uint8_t dst_mac[6];
    struct hal_if_key ifkey;    /* 44 */
    uint8_t ttl;                /* 68 */
    uint8_t tos;
    uint8_t version;
    uint8_t dscp;
    uint8_t ecn;                /* 72 */
    uint8_t reserved0;
    uint16_t ether_type;        /* 74 */
    uint8_t pcp;                /* 76 */
    uint8_t dei;
    uint8_t reserved1[2];
};

/* The destinations of a SPAN mirror action. */
#define HAL_ACL_SPAN_DEST_MAX 4u
struct hal_acl_span_dests {
    uint32_t count;
    struct hal_if_key ifkeys[HAL_ACL_SPAN_DEST_MAX];
};

/* An interface list of a rule side (32 bytes). */
struct hal_acl_if_list {
    uint8_t skip;
    uint8_t bond_wildcard;
    uint8_t flag3;
    uint64_t count;
    struct hal_if_key **keys;
    uint64_t reserved;
};

/* The daemon's ACL rule, laid out as the daemon keeps it. */
struct hal_acl_rule {
    uint32_t chain_index;             /* 0: HAL_ACL_CHAIN_* */
    uint32_t reserved0;
    uint64_t match_flags;             /* 8: HAL_ACL_MATCH_* */
    uint64_t match_flags2;            /* 16: HAL_ACL_MATCH2_* */
    char in_ifname[32];               /* 24 */
    char out_ifname[32];              /* 56 */
    uint8_t reserved1[4];
    uint32_t mark;                    /* 92 */
    uint32_t mark_mask;               /* 96 */
    uint8_t dmac[6];                  /* 100 */
    uint8_t dmac_mask[6];
    uint8_t smac[6];                  /* 112 */
    uint8_t smac_mask[6];
    uint16_t ethertype;               /* 124 */
    uint8_t reserved2[2];
    uint16_t vlan_id;                 /* 128 */
    uint8_t vlan_prio;                /* 130 */
    uint8_t reserved3;
    uint32_t vlan_proto;              /* 132 */
    uint8_t reserved4[108];
    uint8_t src_ip[16];               /* 244 */
    uint8_t src_mask[16];
    uint8_t dst_ip[16];               /* 276 */
    uint8_t dst_mask[16];
    uint16_t protocol;                /* 308 */
    uint8_t reserved5[2];
    uint32_t frag_flags;              /* 312 */
    uint8_t ttl;                      /* 316 */
    uint8_t tos;
    uint8_t tos_mask;
    uint8_t reserved6[9];
    uint32_t dscp;                    /* 328 */
    uint32_t ecn;                     /* 332 */
    uint8_t reserved7[8];
    uint32_t sport_min;               /* 344 */
    uint32_t sport_max;
    uint32_t dport_min;
    uint32_t dport_max;
    uint8_t tcp_flags;                /* 360 */
    uint8_t tcp_flags_mask;
    uint8_t reserved8[6];
    uint8_t icmp_type;                /* 368 */
    uint8_t icmp_code;
    uint8_t reserved9[6];
    uint32_t psample_group;           /* 376 */
    char name[256];                   /* 380 */
    uint8_t reserved10[4];
    uint64_t action_flags;            /* 640: HAL_ACL_ACTION_* */
    union {                           /* 648 */
        struct hal_acl_police police;
        struct hal_acl_pbr pbr;
        struct {
            uint8_t src[6];
            uint8_t dst[6];
        } mac;
        struct {
            uint8_t reserved[8];
            struct hal_acl_snat snat;     /* 656 */
            struct hal_acl_dnat dnat;     /* 704 */
        } nat;
        struct hal_acl_span_dests span;       /* SPAN to local ports */
        struct hal_acl_erspan_info erspan;    /* ERSPAN */
        uint8_t raw[104];
    } action;
    uint32_t set_pcp;                 /* 752 */
    uint32_t set_dscp;
    uint32_t set_prio;
    uint32_t set_mark;
    uint32_t rule_number;             /* 768 */
    uint8_t reserved11[20];
    uint32_t kernel_index;            /* 792 */
    uint8_t reserved12[4];
    uint32_t family;                  /* 800: HAL_ACL_FAMILY_* */
    uint8_t reserved13[20];
    struct hal_acl_if_list in_ifs;    /* 824 */
    struct hal_acl_if_list out_ifs;   /* 856 */
    uint32_t egress;                  /* 888: written by the backend's classify */
    uint8_t reserved14[4];
    uint64_t packets;                 /* 896 */
    uint64_t bytes;
    uint64_t last_packets;
    uint64_t last_bytes;
    uint64_t policer_drops;           /* 928: the last drop count read */
    uint64_t policer_drop_base;
    uint64_t policer_drop_total;
    uint64_t policer_reserved;        /* cleared by every policer read */
    uint8_t reserved15[64];
    struct hal_acl_vec backend_info;  /* 1024: at most one: the flex engine's rule record */
};

/* 1 when containers are installed non-atomically. */
int hal_acl_non_atomic_update_mode(void);
/* 1 when reflexive ACLs are enabled. */
int hal_is_reflexive_acls_enabled(void);
/* 1 when dynamic NAT is enabled. */
int hal_is_dynamic_nat_enabled(void);
/* The VLAN a mark carries: 0 and *vlan for a mark with HAL_ACL_MARK_VLAN
 * set (the VLAN in its low 12 bits), -1 for any other mark. */
#define HAL_ACL_MARK_VLAN 0x80000000u
int hal_acl_get_mark_match_vlan(uint32_t mark, uint16_t *vlan);
/* Printable texts of a policy route's data and of a policy rule (rule
 * number, action part from byte 640, match part from byte 8); into buf of
 * size bytes, always terminated; return buf. */
char *hal_pbr_route_to_string(const void *pbr, char *buf, int size);
char *hal_pbr_rule_to_string(uint32_t rule_number, const void *action, const void *match, char *buf, int size);

/* A next-hop path: 200 bytes, the interface key first (type 10 when
 * unresolved), then the VLAN the neighbour is reached in (0 when the key
 * says it) and, once the neighbour is resolved, its MAC (all zero before). */
struct hal_nh_path {
    struct hal_if_key ifkey;
    uint32_t vlan;
    uint8_t family;
    uint8_t gw[16];
    uint8_t mac[6];
    uint8_t rest[149];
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

/* The longest-prefix route of an address (16 bytes, network order) of a
 * family in a table: 1 and *route when found, else 0 and NULL. */
int hal_route_lpm_lookup(const uint8_t *addr, uint32_t family, uint32_t tableid, struct hal_route **route);
/* 1 when the route's first next hop drops (a blackhole route). */
int hal_route_next_hop_is_blackhole(const struct hal_route *route);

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
/* Prints a next-hop path as the daemon's tables show it: "next-hop -" at
 * indent, then its interface, VLAN, gateway and MAC two columns deeper; every
 * line starts with indent + 1 spaces.  flags and detail are not read. */
void hal_next_hop_entry_print(const struct hal_nh_path *nh, uint32_t flags, FILE *out, uint32_t indent,
                              uint32_t detail);
void hal_route_uninit(struct hal_route *route);

/* ---- for tests ----------------------------------------------------------- */

void kestd_acl_table_set(struct hal_acl_table *acl, struct hal_acl_table *iprule);
void kestd_acl_non_atomic_set(int on);
void kestd_dynamic_nat_set(int on);
void kestd_reflexive_acls_set(int on);
/* A route of any family and table (the daemon's own record: its address is
 * what the look-ups answer); NULL path list for a blackhole. */
void kestd_pbr_route_add(struct hal_route *route);
void kestd_pbr_route_clear(void);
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
static_assert(sizeof(hal_acl_erspan_info) == 80 && offsetof(hal_acl_erspan_info, ifkey) == 44 &&
                  offsetof(hal_acl_erspan_info, ttl) == 68 && offsetof(hal_acl_erspan_info, pcp) == 76,
              "ERSPAN info layout");
static_assert(sizeof(hal_acl_span_dests) <= 104, "SPAN destinations fit the action block");
static_assert(sizeof(hal_acl_if_list) == 32, "interface list layout");
static_assert(offsetof(hal_acl_rule, mark) == 92 && offsetof(hal_acl_rule, vlan_proto) == 132 &&
                  offsetof(hal_acl_rule, src_ip) == 244 && offsetof(hal_acl_rule, protocol) == 308 &&
                  offsetof(hal_acl_rule, dscp) == 328 && offsetof(hal_acl_rule, sport_min) == 344 &&
                  offsetof(hal_acl_rule, icmp_type) == 368 && offsetof(hal_acl_rule, name) == 380 &&
                  offsetof(hal_acl_rule, action_flags) == 640 && offsetof(hal_acl_rule, action.nat.snat) == 656 &&
                  offsetof(hal_acl_rule, action.nat.dnat) == 704 && offsetof(hal_acl_rule, set_pcp) == 752 &&
                  offsetof(hal_acl_rule, rule_number) == 768 && offsetof(hal_acl_rule, kernel_index) == 792 &&
                  offsetof(hal_acl_rule, family) == 800 && offsetof(hal_acl_rule, in_ifs) == 824 &&
                  offsetof(hal_acl_rule, out_ifs) == 856 && offsetof(hal_acl_rule, egress) == 888 &&
                  offsetof(hal_acl_rule, packets) == 896 && offsetof(hal_acl_rule, backend_info) == 1024,
              "rule layout");
static_assert(offsetof(hal_acl_snat, src_ip_min) == 12 && offsetof(hal_acl_snat, src_port_min) == 44 &&
                  offsetof(hal_acl_dnat, dst_ip_min) == 8 && offsetof(hal_acl_dnat, dst_port_min) == 40,
              "NAT record layout");
#endif

#endif /* KESTD_HAL_ACL_H */
