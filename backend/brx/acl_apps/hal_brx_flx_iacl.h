// Internal ACLs: ACLs the backend programs for its own features.  Each
// feature is an application registered by the chip (key {app type, owner,
// bind}); a registered application gets its SDK flex key, one region and one
// ACL on init, its ACL enters the SDK group of its direction on bind (ACLs
// of one owner and direction in app-type order), and its rules are written
// from rule descriptions at offsets handed out by a per-application id
// allocator, the region growing by one rule when full.  The applications
// built on it: the EVPN multihoming markers and filters, the QinQ
// translation of double-tagged bridge members, and the adaptive-routing
// packet hash.
//
// Results are one-byte booleans, 1 done; failures are logged in the ACL
// trace category.  Everything runs on the daemon's event loop.
#pragma once

#include <cstdint>
#include <cstdio>

#include <kq_api_acl.h>

#include "acl/hal_brx_acl.h"

extern "C" {

struct hal_brx_if;

// One rule slot of an application; index = rule id = offset in the region.
struct hal_brx_flx_iacl_rule {
    uint8_t programmed;
    uint32_t rule_id;
    kq_flex_acl_rule_t rule;  // the slot owns its key and action lists
    uint32_t counter_id;      // 0 none
    uint32_t priority;        // always 0
    struct {
        uint64_t count;
        uint64_t capacity;
        uint16_t *keys;       // marks this rule holds a reference on
    } held_marks;
    // L4 range checkers the programmed rule holds a reference on (they are
    // shared with the host ACLs, so they go back with the rule).
    struct {
        uint16_t min;
        uint16_t max;
        uint32_t direction;
    } ranges[2];
    uint8_t range_count;
};

// An application's region and its rule slots.
struct hal_brx_flx_iacl_region {
    uint32_t region_offset;
    kq_acl_region_group_t iacl_region_group;  // region id 0xFFFFFFFF none
    uint32_t region_size;
    struct {
        uint64_t count;
        uint64_t capacity;
        hal_brx_flx_iacl_rule *rules;
    } iacl_rule_list;
};

// An application's ACL in the SDK.
struct hal_brx_flx_iacl_data {
    uint32_t acl_id;        // 0xFFFFFFFF none
    uint32_t acl_key_type;  // SDK key handle, 0xFFFFFFFF none
    uint32_t direction;
    uint32_t key_width;
    hal_brx_flx_iacl_region region;
};

// A registered application, the value of "Backend IACL Table".
struct hal_brx_flx_iacl_entry {
    uint8_t initialised;
    uint8_t iacl_bound;
    hal_brx_flx_iacl_config config;
    hal_brx_flx_iacl_data data;
    hal_brx_flx_iacl_key_list key_list;
    hal_brx_acl_bitmap rule_ids;  // bit set: id free
};

// ---- framework ---------------------------------------------------------------

// Frees the registry and every entry in it (no SDK object is touched); 0
// when there is none.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_db_deinit(hal_brx_backend *backend);
// Registers an application (a duplicate key keeps the first entry and
// answers 1; no key-list callback answers 0 and registers nothing).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_register(hal_brx_backend *backend, const hal_brx_flx_iacl_config *config);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_deregister(hal_brx_backend *backend, const hal_brx_flx_iacl_app *app);
// Creates the flex key, a region of rules max rules and the ACL; a failure
// leaves no SDK object behind and the application registered.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_init(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup *setup);
// Destroys what init made; does not unbind (callers unbind first).
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_deinit(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup *setup);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_bind(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup *setup);
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_unbind(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup *setup);
// "%s|%s|%s" of app type, owner and bind, in one static buffer that the
// next call overwrites.
const char *hal_brx_flx_iacl_app_to_string(const hal_brx_flx_iacl_app *app);
// The registered application of the key, or NULL.
hal_brx_flx_iacl_entry *hal_brx_flx_iacl_entry_get(hal_brx_backend *backend, const hal_brx_flx_iacl_app *app);
// The ACL direction of a bind kind (a wrong kind is a broken invariant).
uint32_t hal_brx_flx_iacl_bind_to_dir(uint32_t bind);
// The id list of an owner and ACL direction, NULL out of range.
hal_brx_flx_iacl_id_list *hal_brx_flx_iacl_id_list_get(hal_brx_backend *backend, uint32_t owner, uint32_t dir);
// Grows the region to the entry's rules max (slots first): 1 done.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_region_reinit(hal_brx_backend *backend, hal_brx_flx_iacl_entry *entry);
// Backend operations slot 95: the QinQ resource count.
int hal_brx_dump_iacl_resource_count(hal_brx_backend *backend, zof_out *out);

// ---- rules -------------------------------------------------------------------

// ---- EVPN multihoming ------------------------------------------------------------

// ---- QinQ ------------------------------------------------------------------------

// ---- adaptive routing ------------------------------------------------------------

} // extern "C"

#include <cstdlib>
#include <cstring>

#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace hal_brx::iacl {

// Makes room for one more element in a growable {count, capacity, array}
// of the internal ACLs (capacity 32 at first, doubled when full); the new
// element is zeroed and returned.
template <class T>
T *grow_one(uint64_t &count, uint64_t &capacity, T *&array)
{
    if (count == capacity) {
        const uint64_t next = capacity ? capacity * 2 : 32;
        T *a = HAL_BRX_CALLOC_OF(T, next);
        if (count)
            std::memcpy(static_cast<void *>(a), static_cast<const void *>(array), sizeof(T) * count);
        std::free(array);
        array = a;
        capacity = next;
    }
    T *slot = &array[count++];
    std::memset(static_cast<void *>(slot), 0, sizeof(T));
    return slot;
}

// The internal ACLs' records in the ACL module data, or NULL (logged "ERR
// NULL acl engine").
hal_brx_flx_iacl_mdata *mdata(hal_brx_backend *backend);

// What the applications share.  Their error texts of set-up and tear-down:
struct app_texts {
    const char *bind_failed;
    const char *unbind_failed;
    const char *deinit_failed;
};
// The internal ACLs' records, or NULL (logged "ERR invalid acl module data").
hal_brx_flx_iacl_mdata *app_mdata(hal_brx_backend *backend);
// Unbinds and de-initialises an application, each failure logged; true
// when both worked.
HAL_BRX_NODISCARD bool app_destroy(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup &setup, const app_texts &t);
// Initialises and binds an application and names it in ref; on a failure
// what was made is undone and false returned.
HAL_BRX_NODISCARD bool app_create(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup &setup, const app_texts &t,
                hal_brx_flx_iacl_ref &ref);
// Writes one rule; its description comes back with its rule id.
HAL_BRX_NODISCARD bool rule_add(hal_brx_backend *backend, const hal_brx_flx_iacl_app &app, hal_brx_flx_iacl_rule_setup &rule);
// Removes one rule.
HAL_BRX_NODISCARD bool rule_delete(hal_brx_backend *backend, const hal_brx_flx_iacl_app &app, const hal_brx_flx_iacl_rule_setup &rule);

} // namespace hal_brx::iacl

extern "C" {

// Internal-ACL table of the ACL applications; its result decides start-up.
HAL_BRX_NODISCARD uint8_t hal_brx_flx_iacl_db_init(hal_brx_backend *backend);
// Frees the internal ACLs' memory in the module data (no SDK object is
// touched): the module's own teardown.
void hal_brx_flx_iacl_mdata_free(hal_brx_acl_module_data *data);

} // extern "C"
