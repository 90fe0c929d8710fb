// The daemon's bridges (backend operations 67, 68, 74, 75, 76, 91, 298), the
// VLAN number pools and the bridge VLAN database that gives each (bridge id,
// VLAN) in use an SDK forwarding domain (operations 123, 134, 226).
#pragma once

#include <cstdint>

#include <hal_bridge.h>
#include <hal_if.h>
#include <hash_table.h>
#include <zof.h>

#include "hal_brx_l2.h"
#include "hal_brx_bridge_vlan_db.h"
#include "interface/hal_brx_vlan_util.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_logical_vpn;

// Bridge record flags.
#define HAL_BRX_BRIDGE_FLAG_VLAN_MAPPED 0x1u // the bridge VLAN itself is mapped to a VNI
#define HAL_BRX_BRIDGE_FLAG_VLAN_AWARE 0x2u

#define HAL_BRX_BRIDGE_NAME_LEN 16

// One daemon bridge ("binfo"), owned by the bridge table, key the bridge id.
// Per-VLAN packet and byte sums of a bridge, filled while its statistics
// are printed through its vports.
struct hal_brx_stats_vlan_count {
    uint64_t packets;
    uint64_t bytes;
};
#define HAL_BRX_STATS_VLANS 4096

struct hal_brx_bridge_info_entry {
    char name[HAL_BRX_BRIDGE_NAME_LEN + 1];
    hash_table_t *vpn_ht;      // VPN ids mapped into the bridge, made on first use
    uint32_t bridge_id;
    uint32_t mtu;
    uint32_t vni;              // VNI of the first VPN mapped, 0 none
    uint32_t vpn_id;           // its VPN id, 0 none
    uint32_t bridge_vlan;
    uint32_t vlan_proto;
    uint8_t flags;             // HAL_BRX_BRIDGE_FLAG_*
    uint32_t fwd_state;
    uint8_t router_mac[6];
    uint8_t swid;
    uint8_t mcast_snooping;
    uint8_t has_access_ports;
    int32_t fid_count;         // vFIDs mapped for the bridge while the record exists
    uint32_t mac_ageing_time;
    // HAL_BRX_STATS_VLANS sums, zero between reads; NULL until the first
    // read through vports needs them; freed with the record or when bridge
    // statistics are switched off.
    struct hal_brx_stats_vlan_count *vlan_stats;
};

// ---- VLAN number spaces --------------------------------------------------

#define HAL_BRX_VLAN_INT_MIN_DEFAULT 3725u
#define HAL_BRX_VLAN_INT_MAX_DEFAULT 3999u
#define HAL_BRX_PORT_VLAN_BASE 4100u
#define HAL_BRX_DUMMY_VLAN_BASE 5000u
#define HAL_BRX_VLAN_INT_ALL_MAX 8999u
#define HAL_BRX_L3_PORT_RESERVED_VLAN_NONE 0xffffu

// Pool and set sizes.
#define HAL_BRX_INT_VLAN_POOL_BITS 4097
#define HAL_BRX_DUMMY_VLAN_POOL_BITS 4000
#define HAL_BRX_NON_BRIDGE_VLAN_BITS 9000
#define HAL_BRX_MAX_STGS 1025

// Status flags of the caller (slot 74, hal_brx_vlan_alloc): the SDK could
// not create a VLAN's forwarding domain (a transient failure).
#define HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED 0x1u

// ---- layer-2 module ------------------------------------------------------

// PVRST spanning-tree mode (set by backend operation 126).
extern uint8_t hal_brx_pvrst_mode_enabled;
uint8_t hal_brx_is_pvrst_enabled(void);

// ---- bridges -------------------------------------------------------------

// Slot 67: the bridge limit taken at initialisation.
uint32_t hal_brx_bridge_max_get(struct hal_brx_backend *backend);
// Slot 68: a new table of struct hal_bridge by bridge id (freed by the
// daemon with hal_bridge_table_free).
hash_table_t *hal_brx_bridge_get_all(struct hal_brx_backend *backend);
// Slot 74: creates or refreshes a bridge; 1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_bridge_set(struct hal_brx_backend *backend, const char *name, uint32_t bridge_id,
                           uint32_t bridge_vlan, uint8_t vlan_aware, uint32_t vlan_proto, uint32_t fwd_state,
                           uint32_t unused1, uint32_t unused2, uint32_t ln_type, uint32_t ln_key,
                           uint32_t *mbr_if_type, uint8_t mcast_snooping, uint8_t has_access_ports,
                           uint32_t mac_ageing_time, uint32_t *status_flags);
// Slot 75: deletes a bridge; 1 deleted or unknown, 0 kept (retry later).
HAL_BRX_NODISCARD uint8_t hal_brx_bridge_unset(struct hal_brx_backend *backend, uint32_t bridge_id);
// Slot 76: updates an existing bridge; 1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_bridge_update(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t bridge_vlan,
                              uint8_t vlan_aware, uint32_t vlan_proto, uint32_t fwd_state, uint32_t ln_type,
                              uint32_t ln_key, uint8_t mcast_snooping, uint8_t has_access_ports,
                              uint32_t mac_ageing_time);
// Slot 91: one line per bridge.
void hal_brx_bridge_dump_all(struct hal_brx_backend *backend, zof_out *out);
// Slot 298: 1.
HAL_BRX_NODISCARD uint8_t hal_brx_enable_dhcp_snoop(void);

HAL_BRX_NODISCARD uint8_t __hal_brx_bridge_set(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id, uint32_t bridge_vlan,
                             uint32_t vlan_proto, uint8_t vlan_aware, uint8_t mcast_snooping,
                             struct hal_brx_logical_vpn *vpn, uint8_t has_access_ports, uint32_t mac_ageing_time,
                             uint32_t *status_flags);
HAL_BRX_NODISCARD uint8_t __hal_brx_bridge_update(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t bridge_vlan,
                                uint8_t vlan_aware, uint32_t vlan_proto, uint8_t mcast_snooping,
                                struct hal_brx_logical_vpn *vpn, uint8_t has_access_ports, uint32_t mac_ageing_time);
HAL_BRX_NODISCARD uint8_t __hal_brx_bridge_unset(struct hal_brx_backend *backend, uint32_t bridge_id);

struct hal_brx_bridge_info_entry *hal_brx_bridge_get_by_bridge_id(struct hal_brx_backend *backend,
                                                                  uint32_t bridge_id);
// The bridge VLAN (0 for an unknown bridge); *swid filled when given.
uint32_t hal_brx_bridge_id_to_vlan(struct hal_brx_backend *backend, uint32_t bridge_id, uint8_t *swid);
// The bridge id of the (bridge id, VLAN) entry; 0 outside 1..4095 or none.
uint32_t hal_brx_bridge_vlan_to_id(struct hal_brx_backend *backend, uint32_t bridge_id, uint32_t vlan,
                                   uint8_t *swid);
uint8_t hal_brx_is_bridge_vlan(struct hal_brx_backend *backend, uint32_t vlan);
uint8_t hal_brx_is_bridge_port(struct hal_brx_backend *backend, uint32_t port);
// 1 when the SDK forwarding domain of (bridge id, VLAN) has vports; 0 with
// *refused set (when given) when the chip refused to read them.
uint8_t hal_brx_bridge_vports_exists(struct hal_brx_backend *backend, uint8_t swid, uint32_t bridge_id,
                                     uint16_t vlan, uint8_t *refused);

// ---- VLAN database -------------------------------------------------------

// True when the VLAN is an internal VLAN of a VLAN-aware bridge.
bool hal_brx_vlan_aware_int_vlan(struct hal_brx_backend *backend, uint32_t bridge_id, uint16_t vlan);
// The same answer from the VLAN's bridge record when the caller holds it
// already (NULL: no record).
bool hal_brx_vlan_aware_int_vlan_of(struct hal_brx_backend *backend, const hal_brx_bridge_vlan_info *entry,
                                    uint16_t vlan);

// Bridge records count the vFIDs mapped while they exist.
void hal_brx_increment_vlan_fid_count(struct hal_brx_backend *backend, uint32_t bridge_id);
void hal_brx_decrement_vlan_fid_count(struct hal_brx_backend *backend, uint32_t bridge_id);

} // extern "C"

namespace hal_brx {

// A pool of nbits with bits first..last set.
hal_brx_bmp pool_make(int32_t nbits, uint32_t first, uint32_t last);

} // namespace hal_brx
