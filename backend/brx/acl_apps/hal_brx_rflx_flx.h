// The hardware frame of the reflexive ACLs: the ingress (router-interface
// ingress) and egress (router-interface egress) reflexive ACLs, each with its
// flex key type, its slot array with one packet counter per slot, and the
// bitmaps that hand out slot numbers; the region views the ACL core fills
// when it reserves the first rules-max entries of a mangle chain's
// router-interface region; re-install of every valid slot; the CPU policer
// node of the trap group that reflexive rules trap into.
//
// Slot i of a direction is rule entry i of that direction's array, counter i,
// and offset start + i of the region named by the view's region group.  One
// reflexive flow uses the same slot in both directions.
#pragma once

#include <cstdint>

#include <kq_api_acl.h>
#include <kq_api_counter.h>
#include <zof.h>

#include "acl/hal_brx_acl.h"
#include "core/hal_brx_status.h"

struct hal_brx_backend;

extern "C" {

#define HAL_BRX_RFLX_REGION_NONE 0xffffffffu
#define HAL_BRX_RFLX_KEY_HANDLE_NONE 0xffffffffu
// The trap group whose CPU policer reflexive trapped packets pass, and the
// trap id reflexive rules trap with.
#define HAL_BRX_RFLX_TRAP_GROUP 12u
#define HAL_BRX_RFLX_TRAP_ID 469u

// Sizes of the feature: rules max (flow slots per direction, also the reserve
// at the start of a region that hosts them) and config rules max.
struct hal_brx_rflx_config {
    uint32_t rules_max;
    uint32_t config_rules_max;
};

// A view of a direction's slot storage: the flow-rule view (size rules max)
// or the config-rule view (size config rules max); both start at slot 0 of
// the same array.  The ACL core writes region_group when it hands a region
// over (region id HAL_BRX_RFLX_REGION_NONE until then).
struct hal_brx_flx_rflx_rule_region {
    uint32_t start_offset;
    kq_acl_region_group_t region_group;
    uint32_t size;
    uint32_t size_again;
    kq_flex_acl_rule_t *rules;          // the entry at the start offset
    kq_flow_counter_id_t *counter_ids;  // the counter id at the start offset
};

// The owner of a direction's slot storage: count entries, each owning its key
// and action lists while valid, and one packet counter per slot.
struct hal_brx_flx_rflx_region {
    uint32_t start_offset;
    kq_acl_region_group_t region_group;
    uint32_t size;
    struct {
        uint32_t count;
        kq_flex_acl_rule_t *rules;
        kq_flow_counter_id_t *counter_ids;
    } rules;
};

struct hal_brx_flx_rflx_acl {
    hal_brx_acl_id_list acl_ids;  // what the group binding works on; nothing here adds to it
    uint32_t direction;           // 2 rif-ingress, 3 rif-egress
    uint32_t key_handle;          // HAL_BRX_RFLX_KEY_HANDLE_NONE when none
    uint32_t key_width;
    struct {
        uint64_t count;
        uint64_t capacity;
        uint32_t *keys;
    } keys;
    hal_brx_flx_rflx_region region;
    hal_brx_flx_rflx_rule_region rule_region;
    hal_brx_flx_rflx_rule_region config_rule_region;
};

// A set bit is a free slot.
struct hal_brx_flx_rflx_bitmap {
    uint32_t bits;
    uint8_t *bytes;
};

struct hal_brx_flx_rflx_id_db {
    hal_brx_flx_rflx_bitmap rules;
    hal_brx_flx_rflx_bitmap config_rules;
};

struct hal_brx_flx_rflx_data {
    hal_brx_flx_rflx_acl irflx;
    hal_brx_flx_rflx_acl erflx;
};

struct hal_brx_flx_rflx_entry {
    hal_brx_rflx_config config;
    hal_brx_flx_rflx_data data;
    hal_brx_flx_rflx_id_db id_db;
};

// Builds both ACLs (key types, slot arrays, counters, views) and the slot
// bitmaps from entry->config; on failure everything is undone and 0 answered.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_rflx_init(hal_brx_backend *backend, hal_brx_flx_rflx_entry *entry);
// Unbinds, tears both ACLs down and frees the bitmaps; 1, or 0 when the chip
// kept a slot counter (kept here for hal_brx_flx_rflx_leftovers_release).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_rflx_deinit(hal_brx_backend *backend, hal_brx_flx_rflx_entry *entry);
// Destroys again the slot counters a tear-down left in the chip; 1 when none
// is left.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_rflx_leftovers_release(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_rflx_acl_group_unbind(hal_brx_backend *backend, hal_brx_flx_rflx_entry *entry);
void hal_brx_flx_irflx_acl_deinit(hal_brx_backend *backend, hal_brx_flx_rflx_acl *acl);
void hal_brx_flx_erflx_acl_deinit(hal_brx_backend *backend, hal_brx_flx_rflx_acl *acl);

// The config-rule view of a direction when config is non-zero, else its
// flow-rule view.  The ACL core writes a new region's group into both.
hal_brx_flx_rflx_rule_region *hal_brx_flx_irflx_region_get(hal_brx_backend *backend, uint8_t config);
hal_brx_flx_rflx_rule_region *hal_brx_flx_erflx_region_get(hal_brx_backend *backend, uint8_t config);
// Writes every valid slot of the direction into the region recorded now.
void hal_brx_flx_irflx_rules_reinstall(hal_brx_backend *backend);
void hal_brx_flx_erflx_rules_reinstall(hal_brx_backend *backend);

// Slot numbers from the flow-slot bitmap (config 0) or the config-slot bitmap.
// alloc: the lowest free slot, -1 when none; free ignores -1 and numbers out
// of range; in_use: the number lies in range and its slot is taken.
HAL_BRX_NODISCARD int32_t hal_brx_flx_rflx_id_alloc(hal_brx_backend *backend, uint8_t config);
void hal_brx_flx_rflx_id_free(hal_brx_backend *backend, uint8_t config, int32_t slot);
uint8_t hal_brx_flx_rflx_id_in_use(hal_brx_backend *backend, uint8_t config, int32_t slot);

// "/config/rflx/trapgroup_pol_rate": registered by the trap-group policers'
// start; a write sets the CPU policer of trap group 12.
void hal_brx_rflx_policer_zof_init(void);
HAL_BRX_NODISCARD int hal_brx_rflx_tg_pol_rate_change(const char *path, zof_out *out, void *ctx);

} // extern "C"
