/* The daemon's multicast database (MDB) as the backend sees it. */
#ifndef KESTD_HAL_MDB_H
#define KESTD_HAL_MDB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
