/* The daemon's network-interface services the backend asks about a
 * neighbour it needs: the MAC address of a local interface, and a request
 * to resolve a neighbour's address (ARP) on one. */
#ifndef KESTD_HAL_NETIF_H
#define KESTD_HAL_NETIF_H

#include <stdint.h>

#include "hal_if.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The MAC address of the interface with this ifindex into mac (6 bytes):
 * 0 done, -1 when the interface is unknown (mac untouched). */
int hal_get_interface_mac(int ifindex, uint8_t *mac);
/* Asks the daemon to resolve the neighbour dst_ip (IPv4, 4 bytes in network
 * order) on the interface with this ifindex; the answer arrives later as a
 * neighbour update. */
void arp_by_dstip(int ifindex, const uint8_t *dst_ip);

/* The ifindex of an interface key, 0 when it names no interface the daemon
 * knows. */
int hal_if_key2ifindex(const struct hal_if_key *key);

/* ---- for tests ----------------------------------------------------------- */

/* Gives an interface its MAC (all-zero forgets it). */
void kestd_interface_mac_set(int ifindex, const uint8_t *mac);
/* The resolution requests so far, in order: their count, and request i:
 * its ifindex (the answer; -1 past the last) and address (host order). */
uint32_t kestd_arp_request_count(void);
int kestd_arp_request_get(uint32_t i, uint32_t *dst_ip);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_NETIF_H */
