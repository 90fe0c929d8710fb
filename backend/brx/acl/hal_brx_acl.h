// ACL module (HAL_BRX_MODULE_ACL): the engine record, the ACL operations the
// flex engine fills, the group binding per direction and owner with the deny
// swap, and the shared ACL resources (L4 ranges, policers, PBS port lists,
// user tokens and marks, flow counters) with interface resolution.
#pragma once

#include <cstdint>
#include <cstdio>

#include <hal_acl.h>
#include <hal_if.h>
#include <hash_table.h>
#include <kq_api_acl.h>
#include <kq_api_counter.h>

#include "core/hal_brx_module.h"
#include "core/hal_brx_status.h"

extern "C" {

struct hal_brx_backend;
struct hal_brx_port_info_entry;
struct hal_brx_acl_iflist;

// ACL directions, the SDK's, used as an index everywhere in the ACL core.
enum hal_brx_acl_dir : uint32_t {
    HAL_BRX_ACL_DIR_INGRESS = 0,
    HAL_BRX_ACL_DIR_EGRESS = 1,
    HAL_BRX_ACL_DIR_RIF_INGRESS = 2,
    HAL_BRX_ACL_DIR_RIF_EGRESS = 3,
    HAL_BRX_ACL_DIR_COUNT = 4,
};

// Owners of a group's ACL lists, in the order their ids are placed.
enum hal_brx_acl_owner : uint32_t {
    HAL_BRX_ACL_OWNER_IACL_PROLOGUE = 0,
    HAL_BRX_ACL_OWNER_NON_NFT = 1,
    HAL_BRX_ACL_OWNER_DYNAMIC_NAT = 2,
    HAL_BRX_ACL_OWNER_NFT = 3,
    HAL_BRX_ACL_OWNER_PBR = 4,
    HAL_BRX_ACL_OWNER_IACL_EPILOGUE = 5,
    HAL_BRX_ACL_OWNER_REFLEXIVE = 6,
    HAL_BRX_ACL_OWNER_COUNT = 7,
};

// "None" values of the ACL core.
#define HAL_BRX_ACL_ID_NONE 0xFFFFFFFFu      // SDK ACL, region, key handle
#define HAL_BRX_ACL_POLICER_NONE 0xFFFFFFFFu
#define HAL_BRX_ACL_RANGE_NONE 16u
#define HAL_BRX_ACL_USER_TOKENS 4096u

// A growable list of SDK ACL ids; its owner keeps it, the binding only points at it.
struct hal_brx_acl_id_list {
    uint64_t count;
    uint64_t capacity;
    uint32_t *ids;
};

#define HAL_BRX_ACL_BINDING_BOUND 0x1u
#define HAL_BRX_ACL_BINDING_DENY_ACTIVE 0x2u
// The bonds were unbound by a de-initialisation (a second one has nothing to
// unbind); the next re-initialisation clears it.
#define HAL_BRX_ACL_BINDING_BONDS_UNBOUND 0x4u
// The chip's group no longer matches the owners' lists: a write of it, or
// its binding or unbinding everywhere, was refused.  The next install or
// cleanup consolidates it again first (hal_brx_acl_group_binding_resync).
#define HAL_BRX_ACL_BINDING_STALE 0x8u
// The chip made the direction's group: group_id names it.  A bring-up whose
// creation was refused fails, and slot 0 sent again makes only the groups
// still missing.
#define HAL_BRX_ACL_BINDING_MADE 0x10u

struct hal_brx_acl_group_binding {
    uint32_t group_id;
    hal_brx_acl_id_list *owner_lists[HAL_BRX_ACL_OWNER_COUNT];  // NULL: nothing from that owner
    uint8_t flags;                                             // HAL_BRX_ACL_BINDING_*
    // Router interfaces of a bound RIF group whose bind the chip refused:
    // bound by the next bring-up's last pass, passed over by their unbind.
    hal_brx_acl_id_list unbound_rifs;
};

// Bitmap {bit count, bytes}: bit i in byte i / 8 at position i % 8.
struct hal_brx_acl_bitmap {
    uint32_t bits;
    uint8_t *bytes;
};

// The ACL operations the flex engine fills (hal_brx_acl_ops_init), in slot
// order.  Results reported as bool are 1 done, 0 failed with the ACL error
// text written; the host-facing slots hand that text to the daemon.
struct hal_brx_acl_ops {
    // 0: fills the daemon's 6600-byte resource report (NULL: logged, nothing done).
    void (*resource_query)(hal_brx_backend *backend, void *report);
    // 1: route and interface changes that touch an installed container.
    uint8_t (*event_handler)(hal_brx_backend *backend, hal_acl_table *container, uint32_t flags);
    // 2: a bond made (bind 1) or destroyed (0): its LAG joins or leaves the bound port groups.
    // 0 when the chip refused to bind (or unbind) the bond's LAG.
    uint8_t (*bond_event)(hal_brx_backend *backend, const hal_if_key *bond, uint8_t bind);
    // 3: a member joined (1) or left (0) a bond; a member leaving is bound on its own.
    // 0 when the chip refused to unbind (or bind) the member.
    uint8_t (*bond_member_event)(hal_brx_backend *backend, const hal_if_key *bond, const hal_if_key *member,
                                 uint8_t added);
    // 4: one rule of a container into the pending install.
    void (*classify)(hal_brx_backend *backend, hal_acl_table *table, hal_acl_rule *rule);
    // 5: the new container over the old one (or NULL).
    uint8_t (*install)(hal_brx_backend *backend, hal_acl_table *new_container, hal_acl_table *old_container);
    // 6: releases a replaced container's hardware.
    uint8_t (*cleanup)(hal_brx_backend *backend, hal_acl_table *container);
    // 7: frees the flex record hung on a rule.
    void (*free_rule_backend)(hal_brx_backend *backend, hal_acl_rule *rule);
    // 8 to 10: text views of a rule, a container, the engine.
    void (*rule_show)(hal_brx_backend *backend, hal_acl_rule *rule, std::FILE *out, uint32_t verbose);
    void (*table_show)(hal_brx_backend *backend, hal_acl_table *container, std::FILE *out);
    void (*info_show)(hal_brx_backend *backend, std::FILE *out);
    // 11: reads a container's counters into its rules.
    void (*pull_stats)(hal_brx_backend *backend, hal_acl_table *container);
    // 12: the engine's feature bits.
    uint64_t (*get_features)(hal_brx_backend *backend);
    // 13: the mirror CoPP policer's rate: 0 done, -1 failed.
    int (*mirror_copp_pol_config)(hal_brx_backend *backend, uint32_t rate);
    // 14: 1 when the TCAM is partitioned for ACLs.
    uint8_t (*get_acl_heavy_tcam_status)(hal_brx_backend *backend);
};
static_assert(sizeof(hal_brx_acl_ops) == 15 * sizeof(void *));

struct hal_brx_acl_module_ops {
    hal_brx_module_chip_ops chip;
    uint8_t (*atcam_supported_cb)(void);   // slot 5; absent: supported
    hal_brx_acl_ops acl;
};

} // extern "C"

#define HAL_BRX_FLX_IACL_DATA_FROM_ACL_H
#include "acl_apps/hal_brx_flx_iacl_data.h"
#undef HAL_BRX_FLX_IACL_DATA_FROM_ACL_H

extern "C" {

// The engine's data block.
struct hal_brx_acl_module_data {
    void *tcam_placeholder_pool;           // placeholder regions of the flex engine
    int32_t resource_subtractive;          // ACL TCAM entries others take
    uint32_t reprogram_count;
    hal_brx_acl_group_binding binding[HAL_BRX_ACL_DIR_COUNT];
    uint32_t deny_acl_id;
    void *pending_container_be;
    hash_table_t *l4_range_ht;
    hash_table_t *policer_ht;              // "ACL policer Table"
    hash_table_t *pbs_ht;
    hash_table_t *mark_ht;
    hal_brx_acl_bitmap user_tokens;        // bit set: token free
    hal_brx_acl_bitmap span_sessions;      // sessions of the last install
    uint32_t span_session_bits;
    hal_brx_flx_iacl_mdata iacl;           // internal ACLs (hal_brx_flx_iacl.h)
    uint8_t chip_set_up;                   // groups and deny region made (an end keeps them)
    uint8_t resources_set_up;              // placeholder regions of a chip without ATCAM made (kept alike)
};

HAL_BRX_MODULE_DECLARE(acl, policy, hal_brx_acl_module_ops, hal_brx_acl_module_data);

// The last ACL error text, handed to the daemon by the slots that report one.
extern char hal_brx_acl_errlog_msg[256];
extern uint8_t is_atcam_supported;
extern uint8_t flx_acl_bulk_trans_pending;
extern uint8_t brx_inc_na_mode;
extern uint8_t show_input_stats;

// The ACL resource accounting record, laid out as the daemon's report.
struct acl_brx_resource_info {
    uint8_t raw[6600];
};
extern acl_brx_resource_info acl_brx_res_info;

// Writes the ACL error text and logs it ("ERR %s").
void hal_brx_acl_errlog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- module and operations ---------------------------------------------------

void hal_brx_acl_ops_init(hal_brx_acl_module_ops *ops);
uint8_t hal_brx_acl_feature_supported(void);
void hal_brx_acl_resource_subtractive(hal_brx_backend *backend, int32_t n);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_backend_init(hal_brx_backend *backend);
void hal_brx_flx_acl_resource_query(hal_brx_backend *backend, void *report);
void hal_brx_flx_acl_fetch_resources(void *report, uint32_t owner);

// Host-facing slots.
void hal_brx_acl_classify(hal_brx_backend *backend, hal_acl_table *table, hal_acl_rule *rule);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_install(hal_brx_backend *backend, hal_acl_table *new_container, hal_acl_table *old_container);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_switchover(void);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_cleanup(hal_brx_backend *backend, hal_acl_table *container);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_tbl_cleanup(hal_brx_backend *backend, hal_acl_table *container);
uint64_t hal_brx_acl_get_features(hal_brx_backend *backend);
void hal_brx_acl_free_rule_backend(hal_brx_backend *backend, hal_acl_rule *rule);
void hal_brx_acl_rule_show(hal_brx_backend *backend, hal_acl_rule *rule, std::FILE *out, uint32_t verbose);
void hal_brx_evpn_mh_filters_info_show(void);
void hal_brx_acl_table_show(hal_brx_backend *backend, hal_acl_table *container, std::FILE *out);
void hal_brx_acl_info_show(hal_brx_backend *backend, std::FILE *out);
void hal_brx_acl_pull_stats(hal_brx_backend *backend, hal_acl_table *container);
HAL_BRX_NODISCARD uint8_t hal_brx_acl_event_handler(hal_brx_backend *backend, hal_acl_table *container, uint32_t flags);
void hal_brx_acl_resource_query(hal_brx_backend *backend, void *report);
uint8_t hal_brx_acl_get_acl_heavy_tcam_status(hal_brx_backend *backend);
uint8_t hal_brx_acl_need_default_mirror_copp_acls(void);
uint8_t hal_brx_flx_acl_bulk_trans_pending(void);
HAL_BRX_NODISCARD int hal_brx_acl_mirror_copp_pol_config(hal_brx_backend *backend, uint32_t rate);

// Forwarders for the bond module.
// 1 done (or nothing to do), 0 when the chip refused the LAG's bind or
// unbind (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_bond_event(hal_brx_backend *backend, const hal_if_key *bond, uint8_t bind);
// 1 done (or nothing to do), 0 when the chip refused the member's unbind or
// bind (logged).
HAL_BRX_NODISCARD uint8_t hal_brx_acl_bond_member_event(hal_brx_backend *backend, const hal_if_key *bond, const hal_if_key *member,
                                      uint8_t added);

// ---- group binding -------------------------------------------------------------

// ---- shared resources ------------------------------------------------------------

struct hal_brx_acl_l4_range_t {
    uint16_t min;
    uint16_t max;
    uint32_t direction;  // 0 source, 1 destination, 2 both
    uint8_t reserved[8];
};
static_assert(sizeof(hal_brx_acl_l4_range_t) == 16);
struct hal_brx_acl_l4_range_entry {
    hal_brx_acl_l4_range_t attr;
    uint8_t hw_id;
    uint32_t ref_count;
};

struct hal_brx_acl_policer_entry {
    kq_policer_attributes_t attr;
    uint64_t policer_id;
    uint64_t drops;
    uint64_t prev_drops;
    uint32_t ref_count;
};

// A PBS port list's key: its interfaces (distinct, sorted) and their ports.
struct hal_brx_acl_pbs_key_k {
    uint32_t num_if_keys;
    hal_if_key if_keys[];  // hashed with num_if_keys: 4 + 24 x n bytes
};
struct hal_brx_acl_pbs_key {
    uint32_t *lids;        // one per key; 0 = not programmed
    uint32_t entry_type;   // 4
    uint32_t swid;
    hal_brx_acl_pbs_key_k key;
};
struct hal_brx_acl_pbs_entry {
    uint32_t pbs_id;
    uint32_t ref_count;
    hal_brx_acl_pbs_key *key;
};

struct hal_brx_acl_mark_token_entry {
    uint32_t mark;
    uint32_t ref_count;
    uint32_t token;
};

// ---- interfaces ------------------------------------------------------------------

#define HAL_BRX_ACL_IF_PORT 0x01u
#define HAL_BRX_ACL_IF_BOND 0x02u
#define HAL_BRX_ACL_IF_RIF 0x04u
#define HAL_BRX_ACL_IF_UNKNOWN 0x08u
#define HAL_BRX_ACL_IF_L2VLAN 0x10u
#define HAL_BRX_ACL_IF_PVID 0x20u
#define HAL_BRX_ACL_IF_TUNNEL 0x40u

struct hal_brx_acl_ifinfo {
    char ifname[16];
    uint32_t lid;
    uint32_t ext_vlan;
    uint32_t match_vlan;
    uint16_t rif;
    uint8_t flags;  // HAL_BRX_ACL_IF_*
    hal_if_key key;
};
struct hal_brx_acl_iflist {
    uint64_t count;
    uint64_t capacity;
    hal_brx_acl_ifinfo *items;
    uint16_t ports;
    uint16_t bonds;
    uint16_t unknowns;
    uint16_t rifs;
    uint16_t non_rif_matches;
    uint8_t flags;  // bit 0: a VLAN sub-interface was seen
    uint16_t tunnels;
};
// The part of a rule's flex backend the interface resolution reads and writes.
struct hal_brx_flx_rule_be_head {
    uint32_t xxtables_type;
    uint32_t tunnel_vni;
};
typedef void (*hal_brx_acl_ifinfo_cache_cb)(hal_brx_backend *backend, hal_brx_acl_ifinfo *info, uint8_t bond_wildcard,
                                            void *arg);

// ---- mappings and names ----------------------------------------------------------

// ---- services of other modules the ACL core uses ---------------------------------

// The ACL engine's data, or NULL; the second form logs "ERR policy engine
// NULL" when there is none.
hal_brx_acl_module_data *hal_brx_acl_data(hal_brx_backend *backend);
hal_brx_acl_module_data *hal_brx_acl_data_or_log(hal_brx_backend *backend);

// Feature probes of the TCAM set-up.
uint8_t hal_brx_acl_feature_supported(void);

} // extern "C"
