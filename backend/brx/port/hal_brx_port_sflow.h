// Ingress sFlow sampling of front-panel ports and the sFlow map: the logical
// ports (ports or LAGs) on which this backend turned sampling on, with their
// rates.  A bond member samples on its bond's LAG.
#pragma once

#include <stdint.h>

#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hash_table;

// One entry of the sFlow map, keyed by its lid.  Once created it stays (with
// sflow_enabled 0 after a removal) until hal_brx_port_sflow_enabled_map_del.
typedef struct hal_brx_lid_sflow_entry {
    uint32_t lid;
    uint32_t sflow_enabled;  // 1 sampling programmed, 0 removed
    uint32_t sample_rate;    // the last rate given; 0 after a removal
} hal_brx_lid_sflow_entry;

// The sFlow map (4096 buckets, not in the state tree); NULL until the PORT
// module's pass 1 creates it.
extern struct hash_table *lid_sflow_ht;

// Port operations 7, 8 and 9 (results 0 success, 1 failure, 4 sampling not
// on for the port's own lid; slot 8 may also answer the SDK status of the
// bond's LAG read).  Egress sampling is not supported: a non-zero egress
// rate is ignored with a warning and read back as 0.
HAL_BRX_NODISCARD int _hal_brx_port_samp_rate_set(hal_brx_backend *backend, uint32_t hal_port, uint32_t ingress, uint32_t egress);
HAL_BRX_NODISCARD int _hal_brx_port_samp_rate_get(hal_brx_backend *backend, uint32_t hal_port, uint32_t *ingress, int32_t *egress);
HAL_BRX_NODISCARD int _hal_brx_port_samp_drop_get(hal_brx_backend *backend, uint32_t hal_port, uint64_t *dropped);

// Sets the sampling rate of a lid (0 removes it): 0 done or nothing to
// remove, 1 the SDK refused (the map unchanged).
HAL_BRX_NODISCARD int _port_samp_rate_set(hal_brx_backend *backend, uint32_t lid, uint32_t rate);
// Removes the sampling of a lid (before a port joins a bond).
HAL_BRX_NODISCARD int hal_brx_port_del_samp_rate(hal_brx_backend *backend, uint32_t lid);

// The map: enabled byte (0 without an entry); the rate while enabled, else 0.
uint8_t hal_brx_port_sflow_enabled_get(uint32_t lid);
uint32_t hal_brx_port_sflow_rate_get(uint32_t lid);
// Updates the lid's entry or adds one.
void hal_brx_port_sflow_enabled_set(uint32_t lid, uint32_t enabled, uint32_t rate);
// Removes and frees the lid's entry (after its LAG was destroyed).
void hal_brx_port_sflow_enabled_map_del(uint32_t lid);

// The map's creation and release (see hal_brx_port_feature.h).
HAL_BRX_NODISCARD uint8_t hal_brx_port_sflow_map_create(void);
void hal_brx_port_sflow_map_free(void);

} // extern "C"
