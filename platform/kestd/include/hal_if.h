/* The daemon's interface key and interface structure, as the backend sees
 * them: every interface table of the backend hashes the 24 key bytes, and the
 * backend's interface record begins with a copy of the daemon's interface. */
#ifndef KESTD_HAL_IF_H
#define KESTD_HAL_IF_H

#include <stddef.h>
#include <stdint.h>

#include "hash_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Key types. */
#define HAL_IF_TYPE_PORT 0u    /* port or port sub-interface */
#define HAL_IF_TYPE_BOND 1u    /* bond or bond sub-interface */
#define HAL_IF_TYPE_SVI 2u
#define HAL_IF_TYPE_SVI_BR 4u  /* SVI of a VLAN in a bridge: id VLAN, ext_vlan bridge id */
#define HAL_IF_TYPE_L3_ONLY 5u /* interface with layer 3 only (dummy) */
#define HAL_IF_TYPE_CPU 6u     /* the switch's own CPU port */

/* 24 bytes; every key built by the backend zeroes rest. */
struct hal_if_key {
    uint32_t type;
    uint32_t id;         /* port number, bond id or VLAN (type 4) */
    uint32_t ext_vlan;   /* outer VLAN of a sub-interface; bridge id for type 4 */
    uint32_t inner_vlan; /* inner VLAN of a QinQ sub-interface */
    uint8_t rest[8];
};

/* PVID and VLAN sets of a bridge port (4096-bit sets: VLAN v is bit v%64 of
 * word v/64). */
struct hal_bridge_vlan_info {
    uint16_t pvid;
    uint64_t vlans[64];
    uint64_t untagged[64];
};

/* Flags of an interface the backend reads or writes. */
#define HAL_IF_FLAG_BOND_MEMBER 0x2u
#define HAL_IF_FLAG_LEARNING 0x10u
#define HAL_IF_FLAG_BOND_SLAVE_ACTIVE 0x400u
#define HAL_IF_FLAG_IPV4_FWD 0x2000u
#define HAL_IF_FLAG_IPV6_FWD 0x4000u
#define HAL_IF_FLAG_NO_LEARN_FLUSH 0x10000u /* learning off keeps the MACs learned so far */

/* Ethernet-segment peers a bond keeps split-horizon filters for. */
#define HAL_IF_SPH_PEERS 10

struct hal_if {
    struct hal_if_key key;
    uint32_t tableid;
    uint32_t bridge_id;  /* 0: in no bridge */
    uint32_t svi_parent;
    int32_t bond_id;     /* -1: in no bond */
    uint32_t vlan_proto;
    uint32_t fwd_state;
    uint32_t mtu;
    uint8_t mac[6];
    hash_table_t *vmacs;
    uint32_t flags;
    struct hal_bridge_vlan_info br_vlan_info;
    int32_t ifindex;
    uint32_t ttl;
    uint8_t *vlan_state; /* one nibble per VLAN (PVRST), NULL until made */
    uint32_t backup_nhid;  /* EVPN multihoming backup next-hop group of a bond, 0 none */
    uint32_t sph_peers[HAL_IF_SPH_PEERS]; /* split-horizon peers (IPv4, network order), 0 unused */
};

/* Text of a key for log lines, written into buf (callers pass 256 bytes);
 * returns buf. */
char *hal_if_key_to_str(const struct hal_if_key *key, char *buf);

/* The key of the CPU port: destination of the switch's own MACs. */
extern const struct hal_if_key HAL_CPU_IF_KEY;

/* The base interface of a port or bond key (its external and inner VLANs
 * cleared) into base; 0 for other keys (base untouched). */
uint8_t hal_if_key_to_base_if_key(const struct hal_if_key *key, struct hal_if_key *base);

/* 1 when the daemon routes on the interface without a tag: a port or bond
 * base interface in no bridge. */
uint8_t hal_is_l3if_untagged(const struct hal_if *hal_if);

/* Dotted quad of an IPv4 address in network order, written into buf (callers
 * pass 16 bytes); returns buf. */
char *hal_ipv4_to_string(uint32_t addr, char *buf);

/* An address of 16 bytes in network order (IPv4 in the first four unless
 * is_ipv6) as text into buf (callers pass at least 48 bytes); returns buf. */
char *hal_ip_to_string(int is_ipv6, const uint8_t *addr, char *buf);

/* A prefix (address and mask, 16 bytes each) as "address/length" into buf
 * (at least 64 bytes); the length counts the mask's set bits of the
 * family's width.  Returns buf. */
struct hal_ipprefix;
char *hal_ip_prefix_to_string(int is_ipv6, char *buf, const struct hal_ipprefix *prefix);

/* The name of an IP protocol number ("tcp", "udp", ...; "unknown" for a
 * number without one); a constant text. */
const char *nfct_l4protocol_to_string(uint8_t protocol);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_IF_H */
