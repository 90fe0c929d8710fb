// Port security: which source MACs a front-panel port may learn, what a
// port does when it would learn more than its limit (restrict: drop the
// excess; shutdown: protodown the port for the violation timeout), static
// MACs, sticky MACs kept in a file per port across restarts and aged by the
// violation timer, and the dumps of all this.
//
// All state lives in the port's interface record (key {port type, id = hal
// port}): its ps_* fields and its MAC table ps_mac_ht (key: the 6-byte MAC,
// value: hal_brx_ps_mac_entry, owned by the table).  Everything runs on the
// daemon's event loop.
#pragma once

#include <cstdint>

#include <hal_brmac.h>
#include <hal_if.h>
#include <zof.h>

#include "interface/hal_brx_if.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// Entry types.
#define HAL_BRX_PS_MAC_STATIC 0u
#define HAL_BRX_PS_MAC_DYNAMIC 1u
#define HAL_BRX_PS_MAC_STICKY 2u
// ps_violation_mode
#define HAL_BRX_PS_VIOLATION_SHUTDOWN 0u
#define HAL_BRX_PS_VIOLATION_RESTRICT 1u
// ps_mac_limit of a new interface record.
#define HAL_BRX_PS_MAC_LIMIT_DEFAULT 512u
// Buckets of a port's MAC table.
#define HAL_BRX_PS_MAC_HT_BUCKETS 1024u
// Reason the daemon records for a protodown set by port security.
#define HAL_BRX_PS_PROTODOWN_REASON 3u

// One admitted or configured MAC of a port.
typedef struct hal_brx_ps_mac_entry {
    uint8_t mac[6];            // also the table key
    struct hal_if_key if_key;  // learned: the MAC's own key; static and loaded: the record's key
    uint32_t type;             // HAL_BRX_PS_MAC_*
    uint32_t installed;        // 1 while the MAC is learned on the port
    uint8_t active;            // activity flag of the last learn
    uint32_t sticky_age;       // violation-timer ticks (sticky entries)
} hal_brx_ps_mac_entry;

// The seven port-security settings of the daemon's host port record.
struct hal_brx_ps_settings {
    uint32_t enabled;
    uint32_t sticky_mac;
    uint32_t mac_limit;
    uint32_t violation_mode;
    uint32_t violation_timeout; // seconds
    uint32_t sticky_age_limit;  // ticks
    uint32_t sticky_aging;
};

// ---- admission and MAC delete (the layer-2 FDB code) -----------------------

// Admission of a learned MAC: 1 admit, 0 reject.  ifp is the record the
// caller found for the MAC's key (may be NULL); a MAC on a VLAN
// sub-interface always counts against its parent port.
uint8_t hal_brx_port_security_check_mac(struct hal_brx_backend *backend, const hal_brmac *mac, hal_brx_if_t *ifp);
// A MAC deleted from hardware: a dynamic entry goes, a static or sticky one
// is no longer installed.  Callers ignore the result.
uint8_t hal_port_security_clear_mac(struct hal_brx_backend *backend, const hal_brmac *mac);

// ---- entries -----------------------------------------------------------------

// Copies the record's MAC into key (6 bytes); 0 without key.
uint8_t hal_brx_gen_key_for_mac(struct hal_brx_backend *backend, const struct hal_if_key *if_key,
                                const hal_brmac *mac, uint8_t *key);
// A new entry (in no table) for the record of key, or NULL when there is no
// record.
hal_brx_ps_mac_entry *hal_brx_create_portsec_struct(struct hal_brx_backend *backend, const uint8_t *mac,
                                                    const struct hal_if_key *key, uint32_t type);
// Adds entry to the table of key's record, taking it over (freed when not
// added).  A MAC already there keeps its entry (turned static when entry
// is static); a full table adds nothing.  1 added, 0 not.
uint8_t hal_brx_port_security_add_mac_to_ifp(struct hal_brx_backend *backend, hal_brx_ps_mac_entry *entry,
                                             const struct hal_if_key *key);
// Frees a record's MAC table and its entries (interface records going).
void hal_brx_port_security_mac_table_free(hal_brx_if_t *ifp);

// ---- operations on a port ------------------------------------------------------

// Backend slot 217: replaces the port's static MACs with the list written
// to node ("aa:bb:cc:dd:ee:01 aa:bb:..."; read with zof_get).  0 done or no
// node, 1 no record or no text.
HAL_BRX_NODISCARD int hal_brx_port_security_static_mac_init(struct hal_brx_backend *backend, uint32_t port, zof_out *node);
// Drops the static entries (installed ones stay as learned MACs); creates
// the table when there is none.  0, 1 no record.
HAL_BRX_NODISCARD int hal_brx_port_security_static_mac_del(struct hal_brx_backend *backend, uint32_t port);
// Removes the dynamic and sticky entries, or every entry with all.  0, -1
// no record or no table.  The sticky file is not touched.
HAL_BRX_NODISCARD int hal_brx_port_security_flush_macs(struct hal_brx_backend *backend, uint32_t port, bool all);
// Forgets the port's learned MACs (protodown): dynamic entries go, the
// others are no longer installed.  Always 1.
int hal_brx_clear_mac_local(struct hal_brx_backend *backend, uint32_t port);
// Source-miss protection of the port in the SDK.  1 done, 0 refused.
HAL_BRX_NODISCARD uint8_t hal_brx_src_miss_protect(struct hal_brx_backend *backend, uint32_t port, uint8_t enable);
// A port's interface record going (its removal, the port's release, the
// module's end): port security ends with it in the chip as well, since a
// record made again starts with it off; the MAC table goes.
void hal_brx_port_security_release(struct hal_brx_backend *backend, hal_brx_if_t *ifp);
// Applies the daemon's settings to the port's record (the last step of
// backend slot 18); name is the port's name for messages.
void hal_brx_port_security_settings_apply(struct hal_brx_backend *backend, uint32_t port, hal_brx_if_t *ifp,
                                          const char *name, const struct hal_brx_ps_settings *settings);

// ---- the violation timer ---------------------------------------------------------

// Backend slot 222, one call a minute: counts active violations down (a
// shutdown violation ends with protodown off), then ages sticky MACs.  0.
int hal_brx_port_security_check_violation_timer(struct hal_brx_backend *backend);
// Backend slot 223: while a violation is active, whether the daemon has the
// port in protodown; else false.
bool hal_brx_port_security_check_port_protodown(struct hal_brx_backend *backend, uint32_t port);
// Backend slot 234: nothing to do here.  1.
HAL_BRX_NODISCARD uint8_t hal_brx_mac_move_block_mac(struct hal_brx_backend *backend, void *arg);

// ---- sticky files ("/etc/velorin/portsec/port_sec_<name>_sticky_mac_table") ------

// ---- dumps -------------------------------------------------------------------------

} // extern "C"
