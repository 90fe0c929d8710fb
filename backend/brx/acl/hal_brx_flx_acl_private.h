// The flex ACL engine's records: what it hangs on the daemon's containers,
// tables and rules while a container is classified and installed, the
// interface-info cache, the TCAM placeholder pool and the rule under
// construction.
#pragma once

#include <cstdint>
#include <cstdio>

#include <sys/select.h>

#include <hal_acl.h>
#include <hash_table.h>
#include <kq_api.h>
#include <kq_api_acl.h>
#include <kq_api_bulk_counter.h>
#include <kq_api_counter.h>

#include "hal_brx_acl.h"
#include "hal_brx_flx_acl.h"
#include "host_ifc/hal_brx_flx_span.h"

extern "C" {

#define HAL_BRX_XXTABLES_TYPE_MAX 9u
#define HAL_BRX_CHAIN_HOOK_MAX 7u
#define HAL_BRX_FLX_PE_CLASS_MAX 8u
#define HAL_BRX_FLX_KEY_MAX 2032u
#define HAL_BRX_FLX_RULE_KEYS_MAX 30u
#define HAL_BRX_FLX_RULE_ACTIONS_MAX 20u
#define HAL_BRX_FLX_PORT_RANGES_MAX 16u

enum hal_brx_flx_hook : uint8_t {
    HAL_BRX_HOOK_INPUT = 0,
    HAL_BRX_HOOK_FORWARD_SPAN = 1,
    HAL_BRX_HOOK_INNER_SPAN = 2,
    HAL_BRX_HOOK_FORWARD = 3,
    HAL_BRX_HOOK_PREROUTING = 4,
    HAL_BRX_HOOK_POSTROUTING = 5,
    HAL_BRX_HOOK_FORWARD_DOT1X = 6,
};

enum hal_brx_flx_xxtables : uint8_t {
    HAL_BRX_IPTABLES_MANGLE = 0,
    HAL_BRX_IP6TABLES_MANGLE = 1,
    HAL_BRX_EBTABLES_MANGLE = 2,
    HAL_BRX_IPTABLES_FILTER = 3,
    HAL_BRX_IP6TABLES_FILTER = 4,
    HAL_BRX_EBTABLES_FILTER = 5,
    HAL_BRX_IPTABLES_NAT = 6,
    HAL_BRX_IP6TABLES_NAT = 7,
    HAL_BRX_EBTABLES_NAT = 8,
};

// pe-classes: where a rule is matched.
#define HAL_BRX_FLX_PE_PORT_INGRESS 0u
#define HAL_BRX_FLX_PE_RIF_INGRESS 2u
#define HAL_BRX_FLX_PE_PORT_EGRESS 4u
#define HAL_BRX_FLX_PE_RIF_EGRESS 6u

// Flag byte A of a rule backend.
#define HAL_BRX_FLX_A_SPAN 0x01u
#define HAL_BRX_FLX_A_ERSPAN 0x02u
#define HAL_BRX_FLX_A_MIRROR 0x04u
#define HAL_BRX_FLX_A_FLOW_BASED 0x08u
#define HAL_BRX_FLX_A_USE_PBS 0x10u
#define HAL_BRX_FLX_A_IP6TABLES 0x20u
#define HAL_BRX_FLX_A_IPV6 0x40u
#define HAL_BRX_FLX_A_IPTABLES 0x80u
// Flag byte B.
#define HAL_BRX_FLX_B_IPV4 0x01u
#define HAL_BRX_FLX_B_TCP 0x02u
#define HAL_BRX_FLX_B_UDP 0x04u
#define HAL_BRX_FLX_B_FAILED 0x08u
#define HAL_BRX_FLX_B_KEY_ERROR 0x10u
#define HAL_BRX_FLX_B_ACTION_ERROR 0x20u
#define HAL_BRX_FLX_B_TOO_MANY_KEYS 0x40u
#define HAL_BRX_FLX_B_TOO_MANY_ACTIONS 0x80u
// Flag byte C.
#define HAL_BRX_FLX_C_COLLAPSE 0x02u
#define HAL_BRX_FLX_C_SNAT 0x04u
#define HAL_BRX_FLX_C_DNAT 0x08u
#define HAL_BRX_FLX_C_MIRROR_CPU 0x10u
#define HAL_BRX_FLX_C_COPIED 0x20u
#define HAL_BRX_FLX_C_UNRESOLVED_IF 0x40u
#define HAL_BRX_FLX_C_PSAMPLE 0x80u

// Region descriptor flags.
#define HAL_BRX_FLX_REGION_INSTALLED 0x1u
#define HAL_BRX_FLX_REGION_REINSTALL 0x2u
#define HAL_BRX_FLX_REGION_TAKEN_OVER 0x4u

// Table backend flags.
#define HAL_BRX_FLX_TABLE_PARTIAL_MARK 0x1u
#define HAL_BRX_FLX_TABLE_MARK_ERR_LOGGED 0x2u

// Policy-route flags.
#define HAL_BRX_PBR_NH_VALID 0x01u
#define HAL_BRX_PBR_NO_ROUTE 0x02u
#define HAL_BRX_PBR_NO_HW_ROUTE 0x04u
#define HAL_BRX_PBR_CHANGED 0x08u
#define HAL_BRX_PBR_ACTION_WRITTEN 0x10u

// Bitmap of flex key ids or action types: {bit count, bytes}.
typedef hal_brx_acl_bitmap hal_brx_flx_key_bmp;
typedef hal_brx_acl_bitmap hal_brx_flx_action_bmp;

struct hal_brx_flx_u32_list {
    uint64_t n;
    uint64_t capacity;
    uint32_t *a;
};

struct hal_brx_flx_table_be;
struct hal_brx_flx_chain_be;
struct hal_brx_flx_chain_desc;
struct hal_brx_flx_rule_be;

struct hal_brx_flx_container_be {
    void *resource;  // the TCAM placeholder held (chips without ATCAM)
    hal_brx_acl_id_list acl_ids[HAL_BRX_ACL_DIR_COUNT];
    hash_table_t *ifinfo_cache_ht;  // by 16-byte interface name
    uint8_t key_widths;             // bit 0: 9-byte keys, 1: 18, 2: 36, 3: 54
};

struct hal_brx_flx_table_be {
    const char *name;
    uint32_t table_id;
    hal_brx_flx_container_be *container_be;
    hal_brx_flx_chain_be *chains[HAL_BRX_XXTABLES_TYPE_MAX][HAL_BRX_CHAIN_HOOK_MAX];
    uint8_t flags;  // HAL_BRX_FLX_TABLE_*
    hal_brx_acl_bitmap span_sessions;
};

struct hal_brx_flx_chain_be {
    const char *xxtables_name;
    const char *hook_name;
    hal_brx_flx_table_be *table_be;
    uint32_t pe_class_bmp;
    uint8_t xxtables;
    uint8_t hook;
    hal_brx_flx_u32_list keys;  // the key set in insertion order
    hal_brx_flx_key_bmp *key_bmp;
    uint32_t key_handle;
    uint32_t key_width;
    hal_brx_flx_chain_desc *desc[HAL_BRX_ACL_DIR_COUNT];
};

// Flow counters of a region, in batches of 64 consecutive ids, each batch
// read with one bulk transaction of its own buffer; all zero until made.
struct hal_brx_flx_region_counters {
    uint32_t batches;
    kq_flow_counter_id_t *bases;  // first id of each batch
    uint32_t count;               // counters handed out to rules so far
    kq_bulk_cntr_buffer_t *buffers;
    kq_bulk_cntr_data_t *results;  // one per entry of the region; NULL: no counters
    uint16_t *skips;               // reads of a batch skipped in a row
};

struct hal_brx_flx_region_desc {
    hal_brx_flx_chain_desc *chain_desc;
    kq_acl_region_group_t region_group;
    uint32_t size;
    uint32_t allocated_size;
    uint32_t next_offset;
    struct {
        uint64_t n;
        uint64_t capacity;
        kq_flex_acl_rule_t *a;  // owns each rule's key and action arrays
    } rule_entries;
    hal_brx_flx_u32_list offsets;
    struct {
        uint64_t n;
        uint64_t capacity;
        hal_acl_rule **a;
    } rules;
    hal_brx_acl_bitmap span_sessions;
    uint8_t flags;  // HAL_BRX_FLX_REGION_*
    hal_brx_flx_region_counters counters;
};

struct hal_brx_flx_chain_desc {
    hal_brx_flx_chain_be *chain_be;
    uint32_t direction;
    uint32_t entry_count;
    uint32_t acl_id;
    hal_brx_flx_u32_list keys;
    uint32_t key_handle;
    hal_brx_flx_region_desc *region_desc;
};

struct hal_brx_flx_rule_desc {
    hal_brx_flx_rule_be *rule_be;
    uint32_t direction;
    uint32_t entry_count;
    uint32_t first_offset;
    uint32_t offset;
};

// The policy-route part of a rule backend: what the last next-hop resolution
// found, with the daemon rule as it was then (the PBR user key is built from
// that copy, so a get and its put always agree).
struct hal_brx_pbr_info {
    // Numbered at the first resolution to a next hop and carried by the
    // part's copies: the rule's user of an ECMP container is its own, even
    // when another container (the one an atomic install replaces) holds a
    // rule with the same bytes. 0: not numbered yet.
    uint32_t user_id;
    uint32_t route_type;    // 0 next hop or ECMP, 1 local
    uint32_t ecmp_id;       // route type 0
    uint16_t rif;           // route type 1
    uint32_t route_action;  // of the hardware route
    uint8_t flags;          // HAL_BRX_PBR_*
    uint32_t action_index;  // of the route or default-forward action, 0xFFFFFFFF none
    hal_acl_rule rule;
    struct hal_route *route;
};

struct hal_brx_flx_rule_be {
    hal_brx_flx_rule_be_head head;  // first: the interface resolution reads it
    hal_brx_flx_chain_be *chain_be;
    uint32_t pe_class_bmp;
    hal_brx_flx_rule_desc *desc[HAL_BRX_ACL_DIR_COUNT];
    hal_brx_acl_iflist in;
    hal_brx_acl_iflist out;
    kq_flow_counter_id_t counter_id;
    uint64_t policer_id;
    uint8_t l4_range_src_id;
    uint8_t l4_range_dst_id;
    uint8_t l4_range_both_id;
    uint32_t i2e_collapse_token;
    uint8_t flags_a;  // HAL_BRX_FLX_A_*
    uint8_t flags_b;  // HAL_BRX_FLX_B_*
    uint8_t flags_c;  // HAL_BRX_FLX_C_*
    hal_brx_acl_pbs_entry *pbs_entry;
    void *span_session;  // starts with its u32 SDK session id
    hal_brx_acl_mark_token_entry *match_mark;
    hal_brx_acl_mark_token_entry *set_mark;
    hal_brx_pbr_info pbr;
    // Earlier resolutions of the policy route, each still holding its ECMP
    // user: given back once every region with an entry of the rule is
    // written with the present one (a refused write keeps them).
    struct {
        uint64_t n;
        uint64_t capacity;
        hal_brx_pbr_info *a;
    } pbr_held;
};

struct hal_brx_flx_ifinfo_cache_entry {
    hal_brx_acl_ifinfo info;  // its first 16 bytes, the name, are the key
    hash_table_t *users;      // hal_brx_flx_ifinfo_user, all of it the key
    uint8_t flags;            // bit 0: from a bond-wildcard list
};

struct hal_brx_flx_ifinfo_user {
    hal_brx_flx_region_desc *region_desc;
    uint32_t key_idx;
    uint32_t offset;
};
static_assert(sizeof(hal_brx_flx_ifinfo_user) == 16);

struct hal_brx_flx_tcam_resource {
    hal_brx_flx_tcam_resource *next;
    uint32_t region_id;
    uint32_t key_handle;
    uint32_t region_type;
    uint32_t size;
    uint32_t index;
};

// A rule being built: the SDK rule and its growing key and action lists.
struct hal_brx_flx_acl_rule_t {
    struct {
        kq_flex_acl_rule_t flx_rule;
    } r;
    uint8_t key1503;
    hal_brx_flx_key_bmp *key_bmp;
    struct {
        uint64_t n;
        uint64_t capacity;
        kq_flex_acl_key_desc_t *a;
    } key_desc_list;
    struct {
        uint64_t n;
        uint64_t capacity;
        kq_flex_acl_action_t *a;
    } action_list;
};

// ---- records -------------------------------------------------------------------

hal_brx_flx_container_be *hal_brx_flx_container_backend_alloc(void);
void hal_brx_flx_container_backend_free(hal_brx_flx_container_be *cbe);
hal_brx_acl_id_list *hal_brx_flx_container_backend_acl_id_list_get(hal_brx_flx_container_be *cbe, uint32_t dir);
hal_brx_flx_container_be *hal_brx_flx_container_backend_get(hal_acl_table *container);
hal_brx_flx_table_be *hal_brx_flx_table_backend_get(const hal_acl_table *table);
hal_brx_flx_table_be *hal_brx_flx_table_backend_set(hal_acl_table *table, hal_brx_flx_container_be *cbe);
void hal_brx_flx_table_backend_unset(hal_acl_table *table);
hal_brx_flx_chain_be *hal_brx_flx_chain_backend_alloc(hal_brx_flx_table_be *tbe, uint32_t xxtables, uint32_t hook);
hal_brx_flx_chain_be *hal_brx_flx_chain_backend_get(hal_brx_flx_table_be *tbe, uint32_t xxtables, uint32_t hook);
hal_brx_flx_chain_desc *hal_brx_flx_chain_desc_alloc(hal_brx_flx_chain_be *cbe, uint32_t dir);
hal_brx_flx_chain_desc *hal_brx_flx_chain_desc_get(hal_brx_flx_chain_be *cbe, uint32_t dir);
void hal_brx_flx_chain_desc_free(hal_brx_flx_chain_desc *desc);
void hal_brx_flx_region_desc_free(hal_brx_flx_region_desc *region);
hal_brx_flx_rule_be *hal_brx_flx_rule_backend_get(const hal_acl_rule *rule);
hal_brx_flx_rule_be *hal_brx_flx_rule_backend_set(hal_brx_backend *backend, hal_brx_flx_table_be *tbe,
                                                  hal_acl_table *table, hal_acl_rule *rule);
void hal_brx_flx_rule_backend_unset(hal_brx_backend *backend, hal_acl_rule *rule);
void hal_brx_flx_rule_backend_free(hal_brx_backend *backend, hal_brx_flx_rule_be *rbe);
hal_brx_flx_rule_desc *hal_brx_flx_rule_desc_alloc(hal_brx_flx_rule_be *rbe, uint32_t dir);
hal_brx_flx_rule_desc *hal_brx_flx_rule_desc_get(hal_brx_flx_rule_be *rbe, uint32_t dir);
// The container backend a chain belongs to.
hal_brx_flx_container_be *hal_brx_flx_chain_container_be(const hal_brx_flx_chain_be *cbe);

void hal_brx_flx_acl_rule_t_init(hal_brx_flx_acl_rule_t *rule);
void hal_brx_flx_acl_rule_t_destroy(hal_brx_flx_acl_rule_t *rule);
void hal_brx_flx_acl_rule_t_copy(hal_brx_flx_acl_rule_t *dst, const hal_brx_flx_acl_rule_t *src);
void hal_brx_flx_acl_rule_t_normalize(hal_brx_flx_acl_rule_t *rule);

// ---- interface-info cache ------------------------------------------------------

void hal_brx_flx_ifinfo_cache_set(hal_brx_backend *backend, hal_brx_acl_ifinfo *info, uint8_t flag, void *cbe);
hal_brx_flx_ifinfo_cache_entry *hal_brx_flx_ifinfo_cache_find(hal_brx_backend *backend, const char *name,
                                                              hal_brx_flx_container_be *cbe);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_ifinfo_cache_enqueue(hal_brx_flx_container_be *cbe, hal_brx_flx_ifinfo_cache_entry *entry);
void hal_brx_flx_ifinfo_cache_dequeue(hal_brx_flx_container_be *cbe, const char *name);
void hal_brx_flx_ifinfo_cache_free(hal_brx_flx_ifinfo_cache_entry *entry);
// Empties the cache, freeing every entry and user.
void hal_brx_flx_ifinfo_cache_flush(hal_brx_flx_container_be *cbe);
void hal_brx_flx_ifinfo_region_users_drop(hal_brx_flx_container_be *cbe, const hal_brx_flx_region_desc *region);
hal_brx_flx_ifinfo_user *hal_brx_flx_ifinfo_rule_user_add(hal_brx_backend *backend, const char *name,
                                                          hal_brx_flx_region_desc *region, uint32_t offset,
                                                          uint32_t key_idx);
// Rewrites the key slots of an entry's users from its interface as it is
// now; false when nothing could be rewritten or a slot was left disabled.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_ifinfo_rule_user_update(hal_brx_backend *backend, hal_brx_flx_ifinfo_cache_entry *entry);

// ---- TCAM placeholder pool -------------------------------------------------------

hal_brx_flx_tcam_resource *hal_brx_flx_acl_resource_obtain(hal_brx_backend *backend);
void hal_brx_flx_acl_resource_release(hal_brx_backend *backend, hal_brx_flx_tcam_resource *res);
// Makes the placeholder's region again and puts it back in the pool; a
// region the chip refuses leaves the record with its holder (0).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_resource_reserve(hal_brx_backend *backend, hal_brx_flx_tcam_resource *res);
// Frees the pool's records with the engine (their regions go with the SDK).
void hal_brx_flx_acl_resource_fini(hal_brx_acl_module_data *data);

// ---- bitmaps, allowed actions, names ---------------------------------------------

hal_brx_flx_key_bmp *hal_brx_flx_key_bmp_alloc(void);
void hal_brx_flx_key_bmp_free(hal_brx_flx_key_bmp *bmp);
void hal_brx_flx_key_bmp_set(hal_brx_flx_key_bmp *bmp, uint32_t key);
bool hal_brx_flx_key_bmp_get(const hal_brx_flx_key_bmp *bmp, uint32_t key);
hal_brx_flx_action_bmp *hal_brx_flx_action_bmp_alloc(void);
void hal_brx_flx_action_bmp_free(hal_brx_flx_action_bmp *bmp);
void hal_brx_flx_allowed_action_fini(void);
bool hal_brx_flx_allowed_action_test(uint32_t action, uint32_t dir);
const char *hal_brx_flx_action_name_get(uint32_t action);
void hal_brx_flx_pe_class_bmp_set(uint32_t *bmp, uint32_t pe_class);
bool hal_brx_flx_pe_class_bmp_test(uint32_t bmp, uint32_t pe_class);
bool hal_brx_flx_pe_class_has_ingress(uint32_t bmp);
bool hal_brx_flx_pe_class_has_egress(uint32_t bmp);
bool hal_brx_flx_vlan_valid(uint32_t vlan);
uint32_t hal_brx_flx_ntohl(const uint8_t *p);
void hal_brx_flx_u32_list_push(hal_brx_flx_u32_list *list, uint32_t v);
void hal_brx_flx_u32_list_free(hal_brx_flx_u32_list *list);

// ---- keys (classification, building, placement) ------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_rule_classify(hal_brx_backend *backend, hal_acl_rule *rule);
void hal_brx_flx_chain_key_add(hal_brx_flx_chain_be *cbe, uint32_t key);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_rule_desc_set(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_desc *desc);
kq_flex_acl_key_desc_t *hal_brx_flx_acl_rule_next_key_get(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr,
                                                          uint32_t key);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_chain_be_key_handle_set(hal_brx_backend *backend, hal_brx_flx_chain_be *cbe);
void hal_brx_flx_chain_be_key_handle_unset(hal_brx_flx_chain_be *cbe);
void hal_brx_flx_chain_desc_key_handle_unset(hal_brx_flx_chain_desc *desc);
// Adds the reflexive rules' keys to a chain's key set.
void hal_brx_flx_rflx_key_handle_set(hal_brx_flx_chain_be *chain);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_chain_be_acl_rule_add(hal_brx_flx_chain_be *cbe, uint32_t dir, hal_brx_flx_acl_rule_t *fr,
                                          hal_acl_rule *rule);
kq_flex_acl_rule_t *hal_brx_flx_chain_be_rule_at(hal_brx_flx_chain_be *cbe, uint32_t dir, uint32_t index);
// The index in rule_entries of a region offset (UINT32_MAX for an offset in
// the reflexive reserve).
uint32_t hal_brx_flx_region_entry_index(const hal_brx_flx_region_desc *region, uint32_t offset);
hal_brx_flx_region_desc *hal_brx_flx_acl_get_region_desc(hal_brx_flx_rule_desc *desc);
void hal_brx_flx_rule_port_range_alloc(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_desc *desc);
void hal_brx_flx_rule_port_range_release(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_desc *desc);
// Writes the ACL error text as "table <xxtables> chain <hook> ...".
void hal_brx_flx_chain_errlog(const hal_brx_flx_chain_be *cbe, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// ---- actions, policy routes, release ------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_rule_desc_action_set(hal_brx_backend *backend, hal_acl_rule *rule,
                                             hal_brx_flx_rule_desc *desc, hal_brx_flx_acl_rule_t *fr);
kq_flex_acl_action_t *hal_brx_flx_acl_rule_next_action_get(hal_acl_rule *rule, hal_brx_flx_acl_rule_t *fr);
HAL_BRX_NODISCARD bool eval_take_action(uint32_t action, hal_brx_flx_rule_desc *desc);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_pbr_nh_resolve(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_be *rbe);
void hal_brx_flx_rule_desc_resources_release(hal_brx_backend *backend, hal_acl_rule *rule,
                                             hal_brx_flx_rule_desc *desc);

// ---- accounting, mirror marking, PBR users ------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_flx_rule_be_mirror_flags_set(const hal_acl_rule *rule, hal_brx_flx_rule_be *rbe, uint8_t *inner);
void hal_brx_flx_table_mirror_counters_update(hal_acl_table *table, const hal_acl_rule *rule);
void hal_brx_flx_acl_clear_res_info(uint32_t owner);
void hal_brx_flx_acl_update_var_info(void);
void hal_brx_flx_acl_misc_info_update(uint32_t id, uint8_t flag, uint32_t value);
void hal_brx_flx_acl_update_rule_info(hal_acl_table *container, uint32_t owner);
void hal_brx_update_rule_width_count(uint32_t owner, uint32_t dir, uint32_t family, uint32_t kind,
                                     hal_brx_flx_chain_be *cbe);
uint32_t hal_brx_get_acl_stage(uint32_t dir);
HAL_BRX_NODISCARD uint8_t hal_brx_pbr_ecmp_get(hal_brx_backend *backend, hal_brx_pbr_info *pbr, struct hal_brx_ecmp **out);
HAL_BRX_NODISCARD uint8_t hal_brx_pbr_ecmp_put(hal_brx_backend *backend, hal_brx_pbr_info *pbr);
// Whether a resolution holds a user of an ECMP container: a usable next hop
// (route action neither 0 nor 1) of route type 0.
bool hal_brx_pbr_holds_ecmp(const hal_brx_pbr_info *pbr);
// Gives back the ECMP users of a rule's earlier resolutions (all but one the
// rule's present resolution holds again) and empties the list.
void hal_brx_pbr_held_release(hal_brx_backend *backend, hal_brx_flx_rule_be *rbe);

// ---- install and commit --------------------------------------------------------------

// An incremental install is running (set by it, cleared by every install).
extern uint8_t inc_install;
// Chips without ATCAM: the TCAM placeholder taken for the container being built.
extern hal_brx_flx_tcam_resource *gl_resource;

// 4 (policy routing) for a container named "iprule...", else 1.
uint32_t hal_brx_flx_acl_owner_get(const hal_acl_table *container);
bool hal_brx_flx_acl_owner_is_pbr(uint32_t owner);
void hal_brx_flx_acl_scratch(hal_brx_backend *backend, hal_acl_table *container);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_plan_install(hal_brx_backend *backend, hal_acl_table *container);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_plan_post_install(hal_acl_table *container);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_plan_commit(hal_brx_backend *backend, hal_acl_table *container);
void hal_brx_flx_acl_plan_uncommit(hal_brx_backend *backend, hal_acl_table *container);
// Sets the ACL lists of old_cbe again in every direction whose owner slot
// holds the lists of new_cbe (a commit of new_cbe that failed part-way).
void hal_brx_flx_acl_lists_restore(hal_brx_backend *backend, uint32_t owner, hal_brx_flx_container_be *new_cbe,
                                   hal_brx_flx_container_be *old_cbe);
void hal_brx_flx_acl_plan_pre_del(hal_brx_backend *backend, hal_acl_table *container);
void hal_brx_flx_acl_plan_del(hal_brx_backend *backend, hal_acl_table *container);
void hal_brx_flx_undo_chain_desc(hal_brx_backend *backend, hal_acl_table *container);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_chain_desc_install(hal_brx_backend *backend, hal_brx_flx_chain_desc *desc);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_chain_desc_post_install(hal_brx_flx_chain_desc *desc);
void hal_brx_flx_chain_desc_pre_del(hal_brx_backend *backend, hal_brx_flx_chain_desc *desc);
void hal_brx_flx_chain_desc_del(hal_brx_backend *backend, hal_brx_flx_chain_desc *desc);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_region_desc_reinstall(hal_brx_flx_region_desc *region);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_rule_install(hal_brx_backend *backend, hal_acl_rule *rule);
void hal_brx_flx_acl_rule_plan_del(hal_brx_backend *backend, hal_acl_rule *rule);
void hal_brx_flx_container_backend_destroy(hal_brx_backend *backend, hal_brx_flx_container_be *cbe);

// ---- incremental install ------------------------------------------------------------

// Replaces the old container by the new one keeping the SDK objects of
// every unchanged chain descriptor; false (everything handed back) when the
// full install must run.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_inc_non_atomic_install(hal_brx_backend *backend, hal_acl_table *new_container,
                                               hal_acl_table *old_container);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_compare_copy_backends(hal_brx_backend *backend, hal_acl_table *new_container,
                                              hal_acl_table *old_container);
bool hal_brx_flx_rule_compare(const hal_acl_rule *old_rule, const hal_acl_rule *new_rule);
HAL_BRX_NODISCARD uint8_t hal_brx_copy_rule_backends(hal_acl_rule *new_rule, hal_acl_rule *old_rule);
// Takes the old descriptor's region over; with NULL hands a taken-over region back.
uint8_t hal_brx_copy_chain_desc(hal_brx_backend *backend, hal_brx_flx_chain_desc *desc,
                                hal_brx_flx_chain_desc *old_desc);
void hal_brx_flx_acl_inc_marks_clear(hal_acl_table *container);

// ---- interface and route events -------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_pbr_route_event(hal_brx_backend *backend, hal_acl_table *container);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_acl_if_event(hal_brx_backend *backend, hal_acl_table *container);
// Cache walk of the interface refresh: context {backend, uint8_t *result}.
int ifinfo_users_update_cb(void *value, void *arg);

// ---- counters ------------------------------------------------------------------------

HAL_BRX_NODISCARD kq_status_t hal_brx_region_desc_bulk_counter_init(hal_brx_backend *backend, hal_brx_flx_region_desc *region);
HAL_BRX_NODISCARD kq_status_t hal_brx_region_desc_bulk_counter_deinit(hal_brx_backend *backend, hal_brx_flx_region_desc *region);
HAL_BRX_NODISCARD kq_status_t hal_brx_bulk_counter_free(hal_brx_flx_region_counters *counters, uint32_t batches);
HAL_BRX_NODISCARD bool hal_brx_bulk_counter_read_and_wait(kq_bulk_cntr_buffer_t *buffer, uint16_t *skips);
HAL_BRX_NODISCARD bool hal_brx_flx_region_pull_bulk_counters(hal_brx_backend *backend, hal_brx_flx_region_desc *region);
void hal_brx_flx_pull_bulk_counters(hal_brx_backend *backend, hal_acl_table *container);
void hal_brx_flx_acl_rule_pull_policer_counters(hal_brx_backend *backend, hal_acl_rule *rule);
// The wait of a bulk read selects through this (tests replace it).
typedef int (*hal_brx_flx_select_fn)(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                                      struct timeval *timeout);
extern hal_brx_flx_select_fn hal_brx_flx_bulk_select;

// ---- show texts ------------------------------------------------------------------------

void hal_brx_flx_acl_plan_dump_all(hal_brx_backend *backend, hal_acl_table *table, uint32_t dir, std::FILE *out);
HAL_BRX_NODISCARD int hal_brx_flx_iprule_show(hal_brx_backend *backend, hal_acl_rule *rule, hal_brx_flx_rule_be *rbe, std::FILE *out);
void hal_brx_flx_rule_desc_show(hal_acl_rule *rule, hal_brx_flx_rule_desc *desc, std::FILE *out);

// ---- bulk counters ----------------------------------------------------------------------

// The channel of bulk-counter done events (trap 1044) the host interface
// opened at start; NULL (with its error line) when it is not open.
const kq_user_channel_t *hal_brx_bulk_cntr_channel(void);

void hal_brx_flx_acl_rule_pull_flow_counters(hal_brx_backend *backend, hal_acl_rule *rule);

} // extern "C"

#include <cstdlib>
#include <cstring>

#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace hal_brx::flx {

// Appends a zeroed slot to one of the records' growable arrays ({a, n,
// capacity}, doubling from 32) and returns it.
template <class Vec>
auto *vec_push_slot(Vec &v)
{
    if (v.n == v.capacity) {
        v.capacity = v.capacity ? v.capacity * 2 : 32;
        auto *a = static_cast<decltype(v.a)>(HAL_BRX_CALLOC(v.capacity, sizeof *v.a));
        if (v.n)
            std::memcpy(a, v.a, sizeof *v.a * v.n);
        std::free(v.a);
        v.a = a;
    }
    auto *slot = &v.a[v.n++];
    std::memset(static_cast<void *>(slot), 0, sizeof *slot);
    return slot;
}

} // namespace hal_brx::flx
