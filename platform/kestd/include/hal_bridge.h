/* The daemon's record of a bridge as the backend lists it (backend operation
 * 68), and the daemon's MAC event history of a bridge. */
#ifndef KESTD_HAL_BRIDGE_H
#define KESTD_HAL_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#include "hal_if.h"
#include "hash_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* flags */
#define HAL_BRIDGE_FLAG_EXT_VLAN 0x2u /* the bridge VLAN is a VLAN of the wire, not an internal one */

struct hal_bridge {
    uint32_t bridge_id;
    uint32_t bridge_vlan;
    uint32_t fwd_state;
    uint32_t mtu;
    uint8_t router_mac[6];
    uint8_t vlan_aware;
    uint8_t mcast_snooping;
    uint8_t has_access_ports;
    uint32_t vlan_proto;
    uint32_t mac_ageing_time;
    uint32_t ln_type;       /* logical network of the bridge, 0 none */
    uint32_t ln_key;        /* 0xffffffff none */
    uint32_t flags;
    /* struct hal_if records of the members by their 24-byte key: the
     * backend's live records, not owned by the listing. */
    hash_table_t *members;
    /* struct hal_if records of the bridge's VNIs (key type 3) by their key,
     * owned by the listing. */
    hash_table_t *vnis;
};

/* Frees a listing of backend operation 68: the table, every bridge record,
 * its members table (not the members) and its VNI table with its records. */
void hal_bridge_table_free(hash_table_t *bridges);

/* Forgets the MAC events the daemon keeps for (bridge_id, vlan); vlan 0:
 * every VLAN of the bridge. */
void hal_cleanup_brmac_event_history(uint32_t bridge_id, uint32_t vlan);

/* ---- test support ------------------------------------------------------ */

/* hal_cleanup_brmac_event_history calls: count, and the arguments of call i
 * (0 when i is out of range). */
size_t kestd_brmac_history_cleanup_count(void);
int kestd_brmac_history_cleanup_get(size_t i, uint32_t *bridge_id, uint32_t *vlan);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_BRIDGE_H */
