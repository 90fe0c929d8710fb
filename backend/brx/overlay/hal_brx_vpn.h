// Overlay VPN (VPN) module (HAL_BRX_MODULE_VPN): the module record and its
// tables, the records of the VXLAN overlay (logical VPNs, the NVE tunnel,
// VNI maps, decapsulation rules, the NVE port), the keys that turn a logical
// network into table keys, the SDK tunnel module's initialisation shared
// with GRE, the configuration nodes and the enum-to-text functions.
#pragma once

#include <hal_ln.h>
#include "core/hal_brx_status.h"
#include <hash_table.h>
#include <kq_api_tunnel.h>

#include "core/hal_brx_module.h"

// Bits of the VPN flag byte.
#define HAL_BRX_VPN_FLAG_TUNNEL_PARAMS_INIT 0x1
#define HAL_BRX_VPN_FLAG_TTL_COPY 0x2
// The chip refused the tunnel module's shutdown after the last tunnel went:
// the retry of the operation that removed it shuts it down again.
#define HAL_BRX_VPN_FLAG_TUNNEL_DEINIT_OWED 0x4

// The SDK's general tunnel initialisation parameters: 32 bytes of 32-bit
// words, prepared by the tunnel initialisation and completed by the chip.
#define HAL_BRX_SDK_TUNNEL_PARAMS_WORDS 8

// Only VXLAN VNIs below this value are logical VPNs.
#define HAL_BRX_VNI_LIMIT 0x10000000u

// Bits of a logical VPN's flags.
#define HAL_BRX_LVPN_LEARN 0x01
#define HAL_BRX_LVPN_PEVRA_DUAL 0x02
#define HAL_BRX_LVPN_OPER 0x04
#define HAL_BRX_LVPN_ARP_SUPPRESS 0x08
#define HAL_BRX_LVPN_FLOOD_MAPPED 0x10
#define HAL_BRX_LVPN_VNI_STATS 0x20
#define HAL_BRX_LVPN_FLOOD_PENDING 0x40

extern "C" {

struct hal_brx_mc_container;
struct hal_brx_mc_container_nh_list;

// Sets the NVE encapsulation VLAN-tag action (0 or 1) in the chip; 1 done,
// 0 failed (logged).
typedef uint8_t (*hal_brx_vpn_nve_encap_vlan_tag_action_fn)(hal_brx_backend *backend, uint8_t action);
// Fills the chip's words of the SDK tunnel initialisation parameters.
typedef void (*hal_brx_vpn_tunnel_params_init_fn)(hal_brx_backend *backend, uint32_t *params);

// Operations block: the chip hooks, then the two operations a chip hook may
// install in pass 0 (both absent unless it does).
struct hal_brx_vpn_module_ops {
    hal_brx_module_chip_ops chip;
    hal_brx_vpn_nve_encap_vlan_tag_action_fn nve_encap_vlan_tag_action_set;  // slot 5
    hal_brx_vpn_tunnel_params_init_fn tunnel_params_init;                    // slot 6
};
static_assert(offsetof(hal_brx_vpn_module_ops, nve_encap_vlan_tag_action_set) == 5 * sizeof(void *));

struct hal_brx_logical_vpn_key {
    uint32_t ln_type;
    uint32_t ln_key;
};

struct hal_brx_vpn_module_data {
    uint8_t flags;
    // Copy of words 1 to 5 of the SDK tunnel parameters as the chip filled them.
    uint32_t tunnel_params[5];
    // Word 0 of the SDK tunnel parameters as last given.
    uint32_t tunnel_params_word0;
    hash_table_t *logical_vpn_key_ht;  // "Backend Logical VPN Key Table"
    hash_table_t *logical_vpn_id_ht;   // "Backend Logical VPN ID Table"
    hash_table_t *arp_suppress_ht;     // "Backend NVE ARP Suppress Key Table"
    // The last suppressing VNI left while the chip refused to revert the NVE
    // traps, so they still suppress: the retry of that VNI's unset reverts
    // them, and a suppressing VNI that comes first switches them for itself.
    uint8_t arp_suppress_revert_pending;
    hal_brx_logical_vpn_key arp_suppress_revert_key;  // the VNI that left
    // That VNI's unset answered failure for the revert and its retry is owed
    // an answer, also once the revert is done or overtaken meanwhile.
    uint8_t arp_suppress_revert_unset_owed;
    // Objects the chip refused to destroy, in the order refused
    // (hal_brx_vpn_leftover.h).
    struct hal_brx_vpn_leftover *leftovers;
    // Teardowns the chip refused whose objects their record keeps for the
    // retry (a flood group left bound with no next hop): counted, so the
    // operation that met one answers failure.
    uint32_t kept_teardowns;
    // The last VNI whose unset answered failure for what the chip kept: the
    // retry of its unset answers by what is still kept, even when a later
    // operation already destroyed it.
    uint8_t kept_unset_pending;
    hal_brx_logical_vpn_key kept_unset_key;
    hash_table_t *tunnel_key_ht;       // "Backend VPN Tunnel Key Table"
    hash_table_t *tunnel_id_ht;        // "Backend VPN Tunnel ID Table"
    hash_table_t *decap_ht;            // "Backend VPN Decap Table"
    hash_table_t *port_ht;             // "Backend VPN Port Table"
};

HAL_BRX_MODULE_DECLARE(vpn, vpn, hal_brx_vpn_module_ops, hal_brx_vpn_module_data);

// ---- records --------------------------------------------------------------------------

struct hal_brx_vpn_tunnel_key {
    uint32_t type;
    uint32_t direction;
    uint16_t router_id;
    uint16_t reserved;
};
static_assert(sizeof(hal_brx_vpn_tunnel_key) == 12);

// The NVE logical port (key: port_mode, always 4).
struct hal_brx_vpn_port_entry {
    uint32_t port_mode;
    uint32_t port_logical_id;
    uint32_t ref_count;
};

#define HAL_BRX_VPN_TUNNEL_TTL_SET 0x1
// The chip refused the tunnel's last CoS settings: what it holds is not
// what the tunnel remembers, and any settings are sent.
#define HAL_BRX_VPN_TUNNEL_COS_REFUSED 0x2

// The one NVE tunnel shared by every logical VPN.
struct hal_brx_vpn_tunnel_entry {
    hal_brx_vpn_tunnel_key key;
    kq_ip_addr_t underlay_sip;
    uint32_t ln_type;
    uint32_t tunnel_id;
    hal_brx_vpn_port_entry *vpn_port;
    hash_table_t *ln_user_ht;            // key logical VPN key
    hash_table_t *map_ht;                // key hal_brx_vpn_map_key
    hash_table_t *nexthop_ht;            // remote VTEP next hops
    hash_table_t *isolate_ht;            // peer-link lids isolated from the NVE port, made on use
    hash_table_t *underlay_sip_user_ht;  // logical VPNs whose source IP is underlay_sip
    hash_table_t *mdb_ref_ht;            // MDB references, made on use
    uint8_t ttl;
    uint8_t flags;                       // HAL_BRX_VPN_TUNNEL_*
    hal_ln_dscp dscp;
};

// One VXLAN segment (VNI).
struct hal_brx_logical_vpn {
    hal_brx_logical_vpn_key key;
    uint32_t bridge_id;
    uint32_t vpn_id;
    hal_brx_vpn_tunnel_entry *tunnel;
    hal_brx_mc_container *flood_container;
    hal_brx_mc_container_nh_list *nh_list_template;
    uint8_t local_ip[16];
    uint8_t anycast_ip[16];
    uint16_t admin_vid;
    uint16_t oper_vid;
    uint32_t vlan_proto;
    uint8_t flags;  // HAL_BRX_LVPN_*
    uint8_t address_family;
    uint8_t ttl;
    uint8_t swid;
    hal_ln_dscp dscp;
    kq_tunnel_attribute_t tunnel_attr;
};
typedef struct hal_brx_logical_vpn hal_brx_logical_vpn_entry;

struct hal_brx_vpn_map_key {
    uint16_t vid;
    uint16_t reserved;
    uint32_t bridge_id;
};

#define HAL_BRX_VPN_MAP_CREATED 0x1

struct hal_brx_vpn_map_entry {
    hal_brx_vpn_map_key key;
    kq_tunnel_map_entry_t map;
    uint32_t decap_counter_id;
    uint32_t encap_uc_counter_id;
    uint32_t encap_mc_counter_id;
    uint32_t ln_key;
    uint32_t ln_type;
    uint8_t flags;
};

// A user of a decapsulation rule: the VNI, and in relaxed mode the remote
// source IP (zero otherwise); compared whole.
struct hal_brx_vpn_decap_user {
    uint32_t ln_key;
    kq_ip_addr_t sip;
};
static_assert(sizeof(hal_brx_vpn_decap_user) == 24);

#define HAL_BRX_VPN_DECAP_CREATED 0x1

struct hal_brx_vpn_decap_entry {
    kq_tunnel_decap_key_t key;
    kq_tunnel_decap_data_t data;
    hash_table_t *ln_key_ht;
    uint8_t flags;
};

// ---- configuration --------------------------------------------------------------------

// "/config/hal/brx/vxlan_support", "/config/hal/brx/relaxed_nve_decap_mode"
// (both 1 at start) and "/config/hal/brx/vxlan_packet_parsing_depth" (128).
extern uint8_t hal_brx_vxlan_support;
extern uint8_t hal_brx_relaxed_nve_decap_mode;
extern uint16_t hal_brx_vxlan_packet_parsing_depth;
// 1 while the SDK tunnel module is initialised.
extern uint8_t sdk_tunnel_inited;

// The parsing-depth node's write callback: 96 or 128 applied, else refused.
HAL_BRX_NODISCARD int vxlan_parsing_depth_write_cb(const char *path, zof_out *out, void *ctx);

// ---- module services ------------------------------------------------------------------

// The backend's EVPN multihoming configuration, read by the daemon (slot 262).
extern uint8_t hal_brx_backend_multihoming_config;
void hal_brx_set_backend_multihoming_config(uint8_t value);
HAL_BRX_NODISCARD uint8_t hal_brx_get_backend_multihoming_config(hal_brx_backend *handle);

// True when the chip's SDK profile has the NVE feature (bit 0x200) and
// vxlan_support is on; "ERR invalid sdk config" and false without one.
uint8_t hal_brx_vpn_vxlan_feature_supported(void);

bool is_valid_vni(uint32_t vni);
bool is_valid_vlan(uint32_t vid);
HAL_BRX_NODISCARD bool hal_brx_logical_vpn_key_make(uint32_t ln_type, uint32_t ln_key, hal_brx_logical_vpn_key *key);
uint32_t hal_brx_vpn_id_make(uint32_t ln_type, uint32_t ln_key);
void hal_brx_vpn_tunnel_key_make(hal_brx_backend *backend, uint32_t ln_type, hal_brx_vpn_tunnel_key *key);
void hal_brx_vpn_nve_tunnel_key_make(hal_brx_backend *backend, hal_brx_vpn_tunnel_key *key);

// Initialises the SDK tunnel module once for VXLAN and GRE / takes it down
// when no logical VPN and no GRE tunnel is left.
void hal_brx_sdk_tunnel_params_init(hal_brx_backend *backend);
// Shuts the tunnel module down once no VNI and no GRE tunnel is left; 0
// when the chip refused (the module stays initialised and the shutdown owed).
HAL_BRX_NODISCARD uint8_t hal_brx_sdk_tunnel_params_deinit(hal_brx_backend *backend);
// Whether a refused shutdown waits for the retry of its operation.
bool hal_brx_sdk_tunnel_params_deinit_owed(hal_brx_backend *backend);

// The overlay's churn counter: every 64th counted operation tells the
// health checker (weight 50).
void hal_brx_vpn_object_tick(void);

// Element count of a multicast next-hop list (0 for none).
uint32_t hal_brx_vpn_nh_list_count(const hal_brx_mc_container_nh_list *list);

// Texts of the printers ("" outside their tables).
const char *hal_brx_yes_no_get(uint32_t b);
const char *hal_brx_hal_ln_type_name_get(uint32_t t);
const char *hal_brx_tunnel_type_name_get(uint32_t t);
const char *hal_brx_tunnel_dir_name_get(uint32_t d);
const char *hal_brx_decap_field_type_name_get(uint32_t f);
const char *hal_brx_tunnel_map_dir_name_get(uint32_t d);

// The NVE encapsulation VLAN-tag action (low byte of action): the chip's
// operation's result when one is installed, 1 without one, 0 without a VPN
// module ("ERR nve enacap vlan tag set failed, invalid vpn engine").
HAL_BRX_NODISCARD uint8_t hal_brx_nve_encap_vlan_tag_action_set(hal_brx_backend *backend, uint8_t action);

} // extern "C"
