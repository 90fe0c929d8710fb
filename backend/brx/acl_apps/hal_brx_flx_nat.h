// Flex NAT ACLs: the SNAT ACL (router-interface egress) and the DNAT ACL
// (router-interface ingress) the NAT instance owns, each with one SDK region
// holding a slot per NAT rule (dynamic rules first, then config rules) and a
// packet flow counter per slot; the NAT id allocator; the binding of both
// ACLs into the ACL core's groups as owner "dynamic-nat".
#pragma once

#include <cstdint>

#include <kq_api_acl.h>
#include <kq_api_counter.h>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_status.h"

// Rule kinds: they select the id bitmap and the region view.
#define HAL_BRX_FLX_NAT_KIND_RULE 0u
#define HAL_BRX_FLX_NAT_KIND_CONFIG_RULE 1u

extern "C" {

struct hal_brx_backend;

// The flex part's copy of the NAT sizes ("nat-flx-config").
struct hal_brx_flx_nat_config {
    uint32_t rules_max;
    uint32_t config_rules_max;
};

// The L4 port ranges whose checker references a key list holds (a source
// and a destination range at most); given back with the list.
struct hal_brx_flx_nat_l4_ranges {
    uint8_t count;
    hal_brx_acl_l4_range_t range[2];
};

// The slots of a region or view ("nat_flx_rules"): one SDK rule descriptor,
// one flow counter id and the range references of its key list per slot.
// The whole region owns the arrays; a view points into them.
struct hal_brx_flx_nat_rules {
    uint32_t n_flx_rules;
    kq_flex_acl_rule_t *flx_rules;
    kq_flow_counter_id_t *counter_ids;
    hal_brx_flx_nat_l4_ranges *l4_ranges;
};

// A region or a view of it ("nat-flx-acl-region").
struct hal_brx_flx_nat_region {
    uint32_t start_offset;                // first slot of the view in the SDK region
    kq_acl_region_group_t region_group;   // region id HAL_BRX_ACL_ID_NONE: none
    uint32_t size;
    hal_brx_flx_nat_rules nat_flx_rules;
};

// A growable list of SDK flex key ids.
struct hal_brx_flx_nat_key_list {
    uint64_t count;
    uint64_t capacity;
    uint32_t *keys;
};

// One NAT ACL ("nat-flx-acl").
struct hal_brx_flx_nat_acl {
    hal_brx_acl_id_list nat_acl_id_list;  // one id while the ACL exists; bound by pointer
    uint32_t direction;                   // HAL_BRX_ACL_DIR_RIF_EGRESS (SNAT) or _RIF_INGRESS (DNAT)
    uint32_t acl_key_type;                // SDK key handle; HAL_BRX_ACL_ID_NONE: none
    uint32_t key_width;
    hal_brx_flx_nat_key_list key_list;
    hal_brx_flx_nat_region region;              // the whole region; owns the slot arrays
    hal_brx_flx_nat_region rule_region;         // view of dynamic rules
    hal_brx_flx_nat_region config_rule_region;  // view of config rules
};

struct hal_brx_flx_nat_data {
    hal_brx_flx_nat_acl snat;
    hal_brx_flx_nat_acl dnat;
};

// Free NAT ids per kind: a set bit is a free id.
struct hal_brx_flx_nat_id_db {
    hal_brx_acl_bitmap rule_ids;
    hal_brx_acl_bitmap config_rule_ids;
};

// The flex part of the NAT instance ("nat-flx-entry").
struct hal_brx_flx_nat_entry {
    hal_brx_flx_nat_config config;
    hal_brx_flx_nat_data data;
    hal_brx_flx_nat_id_db id_db;
};

// Builds both ACLs, the id database and the bindings from the filled
// configuration; 1, or 0 with everything built torn down.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_init(hal_brx_backend *backend, hal_brx_flx_nat_entry *entry);
// Unbinds and removes both ACLs, frees the id database; safe on a partly
// built entry.  1; 0 when an unbind was refused (both ACLs are bound again
// and the entry stays whole) or the chip kept an object (handed to the
// leftovers below, the entry torn down all the same).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_deinit(hal_brx_backend *backend, hal_brx_flx_nat_entry *entry);
// Destroys again what NAT tear-downs left in the chip (the ACL engine's
// leftovers and the slot counters kept here); 1 when nothing is left.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_leftovers_release(void);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_acl_group_bind(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_acl_group_unbind(hal_brx_backend *backend);

// The flow counter of a slot of the SNAT or DNAT ACL (kind as above); an id
// beyond the view is a broken invariant.
kq_flow_counter_id_t hal_brx_flx_snat_counter_id_get(hal_brx_backend *backend, uint8_t kind, int32_t nat_id);
kq_flow_counter_id_t hal_brx_flx_dnat_counter_id_get(hal_brx_backend *backend, uint8_t kind, int32_t nat_id);

// NAT ids of a kind: the lowest free id (cleared), or -1; free; in use.
HAL_BRX_NODISCARD int32_t hal_brx_flx_nat_id_alloc(hal_brx_backend *backend, uint8_t kind);
void hal_brx_flx_nat_id_free(hal_brx_backend *backend, uint8_t kind, int32_t id);
uint8_t hal_brx_flx_nat_id_in_use(hal_brx_backend *backend, uint8_t kind, int32_t id);

// The rule region (kind 0) or config rule region (kind 1) view of an ACL.
hal_brx_flx_nat_region *hal_brx_flx_snat_region_get(hal_brx_backend *backend, uint8_t kind);
hal_brx_flx_nat_region *hal_brx_flx_dnat_region_get(hal_brx_backend *backend, uint8_t kind);

// Internal steps, each with its own failure texts.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_data_init(hal_brx_backend *backend, hal_brx_flx_nat_entry *entry);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_data_deinit(hal_brx_backend *backend, hal_brx_flx_nat_entry *entry);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_snat_acl_init(hal_brx_backend *backend, const hal_brx_flx_nat_config *config,
                                  hal_brx_flx_nat_acl *acl);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_snat_acl_deinit(hal_brx_backend *backend, hal_brx_flx_nat_acl *acl);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_dnat_acl_init(hal_brx_backend *backend, const hal_brx_flx_nat_config *config,
                                  hal_brx_flx_nat_acl *acl);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_dnat_acl_deinit(hal_brx_backend *backend, hal_brx_flx_nat_acl *acl);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_region_init(hal_brx_backend *backend, const hal_brx_flx_nat_config *config,
                                    uint32_t key_handle, hal_brx_flx_nat_region *region);
// Gives back the slots' counters and lists and destroys the region; 0 when
// the chip kept the region (handed to the ACL engine's leftovers with its
// key), 1 otherwise.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_region_deinit(hal_brx_backend *backend, uint32_t key_handle, hal_brx_flx_nat_region *region);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_rules_init(hal_brx_backend *backend, hal_brx_flx_nat_region *region);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_nat_id_db_init(hal_brx_backend *backend, hal_brx_flx_nat_entry *entry);

} // extern "C"
