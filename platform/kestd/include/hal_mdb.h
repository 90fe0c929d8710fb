/* The daemon's multicast database (MDB) as the backend sees it. */
#ifndef KESTD_HAL_MDB_H
#define KESTD_HAL_MDB_H

#include <stdint.h>

#include <hal_if.h>
#include <hash_table.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The multicast database of one bridge VLAN: its snooped groups and its
 * multicast router ports.  The daemon owns the records; the backend reads
 * them. */
#define HAL_MDB_VLAN_FLAG_RPORT_PER_VLAN 0x2u /* each router port names its VLANs */
#define HAL_MDB_VLAN_FLAG_UNREG_PRUNE 0x4u    /* unregistered multicast goes to router ports only */

struct hal_mdb_vlan {
    uint32_t bridge_id;
    uint16_t vlan;            /* 0: the bridge's own VLAN (bridge without VLAN awareness) */
    uint32_t flags;           /* HAL_MDB_VLAN_FLAG_* */
    hash_table_t *groups;     /* struct hal_mdb_grp */
    hash_table_t *rports;     /* struct hal_mdb_rport */
};

/* One group: IPv4 (family 2) in the first 4 address bytes, network order,
 * or a 16-byte IPv6 address (any other family). */
struct hal_mdb_grp {
    uint8_t addr[16];
    uint8_t family;
    uint8_t reserved[3];
    hash_table_t *ports;      /* member ports; each element begins with a struct hal_if_key */
};

/* One router port and, with HAL_MDB_VLAN_FLAG_RPORT_PER_VLAN, the VLANs it
 * is a router port on (VLAN v is bit v%64 of word v/64). */
struct hal_mdb_rport {
    struct hal_if_key key;
    uint64_t vlans[64];
};

/* Set to 1 by the backend when a VLAN's forwarding domain is made or
 * destroyed: the daemon then reprograms its MDB entries.  The backend never
 * clears it.  Starts at 0; tests read and reset it. */
extern int hal_mdb_dirty_from_vlan_update;

/* 1 when pruning of unregistered multicast is on for IPv4 or IPv6. */
uint8_t hal_mdb_unreg_mc_prune_enabled(void);
/* Tests set it (starts at 0). */
void kestd_mdb_unreg_mc_prune_set(uint8_t on);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_MDB_H */
