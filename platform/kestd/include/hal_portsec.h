/* The daemon's link and port-security services the backend's port security
 * calls: protodown of a kernel link, the ifindex of an interface key, the
 * port-security sync notification and the number of hal ports. */
#ifndef KESTD_HAL_PORTSEC_H
#define KESTD_HAL_PORTSEC_H

#include <stddef.h>
#include <stdint.h>

#include "hal_if.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the kernel link ifindex into protodown (on 1) or out of it (on 0)
 * for reason; 1 done, 0 refused (an unknown ifindex, or a fault). */
int hal_set_link_protodown_on_off(int ifindex, uint8_t on, uint32_t reason);
/* 1 while the link is in protodown for any reason. */
uint8_t hal_get_link_protodown(int ifindex);
/* The kernel ifindex of an interface key; 0 when the daemon knows none.
 * An interface added with kestd_ifindex_add (hal_acl.h) answers its own
 * ifindex; otherwise a port key without VLANs is a front-panel link,
 * KESTD_PORT_IFINDEX_BASE + hal port. */
#define KESTD_PORT_IFINDEX_BASE 1000
int hal_if_key_to_ifindex(const struct hal_if_key *key);
/* The backend tells the daemon a port's port-security state changed
 * (recorded). */
void hal_port_security_sync_port(uint32_t port);
/* Number of hal ports (0 .. count - 1) the daemon holds: one past the
 * highest mapped port, unless a test set it. */
uint32_t hal_get_port_count(void);

/* ---- test control -------------------------------------------------------- */

/* Makes the next n protodown changes answer 0 (n < 0: all of them). */
void kestd_protodown_fail(int n);
/* Protodown changes asked for since the last reset, refused ones included. */
typedef struct kestd_protodown_note {
    int ifindex;
    uint8_t on;
    uint32_t reason;
    int result;
} kestd_protodown_note;
size_t kestd_protodown_note_count(void);
int kestd_protodown_note_get(size_t i, kestd_protodown_note *note);
/* hal_port_security_sync_port calls: count and the port of call i. */
size_t kestd_portsec_sync_count(void);
uint32_t kestd_portsec_sync_port(size_t i);
/* Fixes hal_get_port_count's answer; a negative count goes back to the
 * mapped ports. */
void kestd_port_count_set(int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_PORTSEC_H */
