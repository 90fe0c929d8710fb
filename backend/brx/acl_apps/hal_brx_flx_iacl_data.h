// The internal ACLs' records kept in the ACL module data: the registry
// handle, the id lists per owner and direction, the rule descriptions the
// applications hand to the rule writer, and the records of the EVPN
// multihoming, QinQ and adaptive-routing applications.  All zero when the
// ACL module is made.  Included by hal_brx_acl.h (which defines the id list
// these records embed); include that header, not this one.
#pragma once

#ifndef HAL_BRX_FLX_IACL_DATA_FROM_ACL_H
#error "include hal_brx_acl.h, which includes these records"
#endif

#include <cstdint>

#include <hal_if.h>
#include <hash_table.h>

extern "C" {

struct hal_brx_backend;

// Application types; their ACLs reach a group in this order.
enum hal_brx_flx_iacl_app_type : uint32_t {
    HAL_BRX_FLX_IACL_APP_EVPN_MH_NON_DF = 0,
    HAL_BRX_FLX_IACL_APP_EVPN_MH_SPH = 1,
    HAL_BRX_FLX_IACL_APP_L2_QINQ_INGRESS = 2,
    HAL_BRX_FLX_IACL_APP_L2_QINQ_EGRESS = 3,
    HAL_BRX_FLX_IACL_APP_L2_QINQ_VNI_MATCH = 4,
    HAL_BRX_FLX_IACL_APP_AR_PACKET_HASH = 5,
    HAL_BRX_FLX_IACL_APP_TYPE_COUNT = 6,
};

// Bind kinds: where an application's ACL is bound.
enum hal_brx_flx_iacl_bind : uint32_t {
    HAL_BRX_FLX_IACL_BIND_INGRESS_ALL = 1,      // ACL direction 0
    HAL_BRX_FLX_IACL_BIND_INGRESS_RIF_ALL = 2,  // 2
    HAL_BRX_FLX_IACL_BIND_EGRESS_ALL = 3,       // 1
    HAL_BRX_FLX_IACL_BIND_EGRESS_RIF_ALL = 4,   // 3
};

// iacl flags of an init request.
#define HAL_BRX_FLX_IACL_F_GROW 0x1u      // a full region grows by one rule
#define HAL_BRX_FLX_IACL_F_COUNTERS 0x4u  // every rule slot owns a packet counter

#define HAL_BRX_FLX_IACL_RULE_NONE 0xFFFFFFFFu

// The registry key, compared bytewise.
struct hal_brx_flx_iacl_app {
    uint32_t app_type;
    uint32_t owner;  // hal_brx_acl_owner
    uint32_t bind;   // hal_brx_flx_iacl_bind
};
static_assert(sizeof(hal_brx_flx_iacl_app) == 12);

// SDK flex key ids of an application; the registry entry owns the array.
struct hal_brx_flx_iacl_key_list {
    uint64_t count;
    uint64_t capacity;
    uint32_t *ids;
};
typedef hal_brx_flx_iacl_key_list (*hal_brx_flx_iacl_key_list_get_cb)(hal_brx_backend *backend);

struct hal_brx_flx_iacl_ops {
    hal_brx_flx_iacl_key_list_get_cb iacl_key_list_get_cb;  // must be set
};

// What a chip registers; flags and rules max are written by init.
struct hal_brx_flx_iacl_config {
    const char *name;
    hal_brx_flx_iacl_app app;
    hal_brx_flx_iacl_ops iacl_ops;
    uint32_t iacl_flags;      // HAL_BRX_FLX_IACL_F_*
    uint32_t iacl_rules_max;  // the region's size in rules
};

// An init request; bind, unbind and deinit read only its app.
struct hal_brx_flx_iacl_init_setup {
    hal_brx_flx_iacl_app app;
    uint32_t iacl_flags;
    uint32_t iacl_rules_max;
};

// What an application's owner keeps of the application it made.
struct hal_brx_flx_iacl_ref {
    hal_brx_flx_iacl_app app;
    uint32_t iacl_flags;
};

// The bound ACL of each app type of one owner and direction, and the list
// built from them in app-type order that the ACL core points at.
struct hal_brx_flx_iacl_id_list {
    uint32_t iacl_id[HAL_BRX_FLX_IACL_APP_TYPE_COUNT];  // 0xFFFFFFFF none
    hal_brx_acl_id_list list;
};

// ---- rule descriptions ------------------------------------------------------

// Key flags, added to the SDK key list in this table's order.
#define HAL_BRX_FLX_IACL_KEY_L3 0x1u
#define HAL_BRX_FLX_IACL_KEY_SIP 0x2u          // only with L3
#define HAL_BRX_FLX_IACL_KEY_DIP 0x4u          // only with L3
#define HAL_BRX_FLX_IACL_KEY_IP_PROTO 0x8u
#define HAL_BRX_FLX_IACL_KEY_L4_SPORT 0x10u    // only with IP_PROTO
#define HAL_BRX_FLX_IACL_KEY_L4_DPORT 0x20u    // only with IP_PROTO
#define HAL_BRX_FLX_IACL_KEY_IIF 0x40u
#define HAL_BRX_FLX_IACL_KEY_OIF 0x80u
#define HAL_BRX_FLX_IACL_KEY_USER_TOKEN 0x100u
#define HAL_BRX_FLX_IACL_KEY_VLAN 0x200u
#define HAL_BRX_FLX_IACL_KEY_INNER_VLAN 0x400u
#define HAL_BRX_FLX_IACL_KEY_VNI 0x800u
#define HAL_BRX_FLX_IACL_KEY_BUM 0x1000u
#define HAL_BRX_FLX_IACL_KEY_TUNNEL_TYPE 0x2000u
#define HAL_BRX_FLX_IACL_KEY_AR_CLASS 0x4000u

// Action flags.  Drop wins over trap, trap over the modify actions.
#define HAL_BRX_FLX_IACL_ACT_DROP 0x1u
#define HAL_BRX_FLX_IACL_ACT_COUNTER 0x2u
#define HAL_BRX_FLX_IACL_ACT_USER_TOKEN 0x4u
#define HAL_BRX_FLX_IACL_ACT_SNAT_IP 0x8u
#define HAL_BRX_FLX_IACL_ACT_DNAT_IP 0x10u
#define HAL_BRX_FLX_IACL_ACT_SNAT_PORT 0x20u
#define HAL_BRX_FLX_IACL_ACT_DNAT_PORT 0x40u
#define HAL_BRX_FLX_IACL_ACT_TRAP 0x80u
#define HAL_BRX_FLX_IACL_ACT_MARK 0x100u
#define HAL_BRX_FLX_IACL_ACT_POP_VLAN 0x200u
#define HAL_BRX_FLX_IACL_ACT_POP_INNER_VLAN 0x400u
#define HAL_BRX_FLX_IACL_ACT_PUSH_VLAN 0x800u
#define HAL_BRX_FLX_IACL_ACT_PUSH_INNER_VLAN 0x1000u
#define HAL_BRX_FLX_IACL_ACT_SET_BRIDGE 0x2000u
#define HAL_BRX_FLX_IACL_ACT_HASH 0x4000u

// Interface kinds of an interface key of a rule.
enum hal_brx_flx_iacl_if_kind : uint32_t {
    HAL_BRX_FLX_IACL_IF_INGRESS_PORT = 1,
    HAL_BRX_FLX_IACL_IF_EGRESS_PORT = 2,
    HAL_BRX_FLX_IACL_IF_INGRESS_BOND = 3,
    HAL_BRX_FLX_IACL_IF_EGRESS_BOND = 4,
    HAL_BRX_FLX_IACL_IF_INGRESS_RIF = 5,
    HAL_BRX_FLX_IACL_IF_EGRESS_RIF = 6,
};

struct hal_brx_flx_iacl_if_setup {
    uint32_t kind;  // hal_brx_flx_iacl_if_kind
    hal_if_key key;
};

struct hal_brx_flx_iacl_key_setup {
    uint32_t key_flags;  // HAL_BRX_FLX_IACL_KEY_*
    uint32_t vni;
    uint16_t vlan_id;
    uint16_t inner_vlan_id;
    uint8_t family;  // 2 IPv4, anything else IPv6
    uint8_t sip[16];
    uint8_t sip_mask[16];
    uint8_t dip[16];
    uint8_t dip_mask[16];  // addresses in network byte order
    uint8_t ip_proto;
    uint16_t sport_min;
    uint16_t sport_max;
    uint16_t dport_min;
    uint16_t dport_max;
    hal_brx_flx_iacl_if_setup iif;
    hal_brx_flx_iacl_if_setup oif;
    uint16_t user_token;
    uint16_t user_token_mask;  // 0 means 0xfff
    uint8_t bum;
    uint32_t tunnel_type;
    uint8_t ar_class;
};

struct hal_brx_flx_iacl_action_setup {
    uint32_t action_flags;  // HAL_BRX_FLX_IACL_ACT_*
    uint32_t counter_id;    // written back: 0 none
    uint32_t trap_id;
    uint16_t user_token;    // the token to set, or the key of the mark to take
    uint16_t user_token_mask;  // 0 means 0xfff
    uint16_t token_applied;    // written back
    uint8_t nat_family;        // 10 IPv6, IPv4 otherwise
    uint8_t nat_sip[16];
    uint8_t nat_dip[16];
    uint16_t nat_sport;
    uint16_t nat_dport;
    uint16_t bridge_fid;
    uint32_t push_vlan_id;
    uint32_t push_inner_vlan_id;
    uint32_t hash_cmd;
    uint32_t hash_type;
};

struct hal_brx_flx_iacl_rule_setup {
    uint32_t rule_id;  // written by add; HAL_BRX_FLX_IACL_RULE_NONE none
    hal_brx_flx_iacl_key_setup key;
    hal_brx_flx_iacl_action_setup action;
};

// A request of the rule writer: the application and the rules to write (the
// caller owns the array).
struct hal_brx_flx_iacl_rule_req {
    hal_brx_flx_iacl_app app;
    struct {
        uint64_t count;
        uint64_t capacity;
        hal_brx_flx_iacl_rule_setup *items;
    } rules;
};

// ---- EVPN multihoming ------------------------------------------------------

struct hal_brx_evpn_mh_marker_rule {
    uint32_t token;  // the user token allocated for the rule
    uint32_t mark;   // token | non-DF mark, what the rule writes
    hal_brx_flx_iacl_rule_setup acl_rule;
    uint8_t valid;
};

struct hal_brx_evpn_mh_non_df_marker {
    uint32_t non_df_mark;       // 2048, reserved by the chip at start
    uint32_t non_df_mark_mask;  // 2048
    hal_brx_evpn_mh_marker_rule ingr_repl;
    hal_brx_evpn_mh_marker_rule ul_mcast;
    hash_table_t *users;  // hal_brx_evpn_mh_non_df_user by interface key
    hal_brx_flx_iacl_ref iacl;
};

// A table of an application's entries and the application it made.
struct hal_brx_flx_iacl_table {
    hash_table_t *ht;
    hal_brx_flx_iacl_ref iacl;
};

struct hal_brx_evpn_mh_non_df_user {
    hal_if_key key;
};
typedef hal_brx_evpn_mh_non_df_user hal_brx_evpn_mh_sph_user;

// One per ES peer.
struct hal_brx_evpn_mh_sph_marker_entry {
    uint32_t peer;   // IPv4, network byte order
    uint32_t token;  // the peer's user token
    hash_table_t *users;  // hal_brx_evpn_mh_sph_user by interface key
    uint8_t valid;
    hal_brx_flx_iacl_rule_setup acl_rule;
};

// One per member with the non-DF filter.
struct hal_brx_evpn_mh_bum_match_entry {
    hal_if_key key;
    uint8_t ingr_repl_valid;
    uint8_t ul_mcast_valid;
    hal_brx_flx_iacl_rule_setup ingr_repl;
    hal_brx_flx_iacl_rule_setup ul_mcast;
};

struct hal_brx_evpn_mh_es_peer_match_key {
    hal_if_key key;
    uint32_t peer;
};
static_assert(sizeof(hal_brx_evpn_mh_es_peer_match_key) == 28);

// One per member and peer.
struct hal_brx_evpn_mh_es_peer_match_entry {
    hal_brx_evpn_mh_es_peer_match_key key;
    uint8_t valid;
    hal_brx_flx_iacl_rule_setup acl_rule;
};

// ---- QinQ ------------------------------------------------------------------

// A double-tagged member of a bridge (or, from the bridge layer, only VNI
// and bridge VLAN).
struct hal_brx_l2_qinq_user {
    hal_if_key key;  // ext_vlan the outer tag, inner_vlan the inner one
    uint32_t vni;
    uint32_t bridge_vlan;
    uint16_t vfid;
};

struct hal_brx_l2_qinq_match_key {
    hal_if_key key;
    uint32_t bridge_vlan;
};
static_assert(sizeof(hal_brx_l2_qinq_match_key) == 28);

struct hal_brx_l2_qinq_match_entry {
    hal_brx_l2_qinq_match_key key;
    uint8_t ingress_valid;
    uint8_t egress_valid;
    hal_brx_flx_iacl_rule_setup ingress;
    hal_brx_flx_iacl_rule_setup egress;
};

struct hal_brx_l2_qinq_matcher {
    hash_table_t *ht;  // "l2-qinq-match-table"
    hal_brx_flx_iacl_ref ingress;
    hal_brx_flx_iacl_ref egress;
};

// The VNI markers: {VNI, bridge VLAN} entries and their application.
using hal_brx_l2_qinq_vni_marker = hal_brx_flx_iacl_table;

struct hal_brx_l2_qinq_vni_match_key {
    uint32_t vni;
    uint32_t bridge_vlan;
};

struct hal_brx_l2_qinq_vni_match_entry {
    hal_brx_l2_qinq_vni_match_key key;
    uint8_t valid;
    hal_brx_flx_iacl_rule_setup acl_rule;
};

// ---- adaptive routing --------------------------------------------------------

struct hal_brx_ar_packet_hash {
    uint8_t valid;
    hal_brx_flx_iacl_rule_setup acl_rule;
    hal_brx_flx_iacl_ref iacl;
};

// ---- what the ACL module data holds ----------------------------------------

struct hal_brx_flx_iacl_mdata {
    hash_table_t *table;  // "Backend IACL Table"
    hal_brx_flx_iacl_id_list id_lists[7][4];  // [owner][ACL direction]
    hal_brx_evpn_mh_non_df_marker non_df_marker;
    hal_brx_flx_iacl_table sph_marker;     // hal_brx_evpn_mh_sph_marker_entry by peer
    hal_brx_flx_iacl_table bum_match;      // hal_brx_evpn_mh_bum_match_entry by interface key
    hal_brx_flx_iacl_table es_peer_match;  // hal_brx_evpn_mh_es_peer_match_entry by {key, peer}
    hal_brx_l2_qinq_matcher qinq_match;
    hal_brx_l2_qinq_vni_marker qinq_vni;   // hal_brx_l2_qinq_vni_match_entry by {VNI, VLAN}
    hal_brx_ar_packet_hash ar_packet_hash;
};

} // extern "C"
