// Internal ACL framework: the registry of applications ("Backend IACL
// Table"), the life cycle of each application's SDK objects (flex key, one
// region, one ACL), their binding into the SDK group of their direction
// through the ACL core's owner lists, and the region's growth.
#include "hal_brx_flx_iacl.h"
#include "hal_brx_flx_iacl_qinq.h"
#include "hal_brx_flx_iacl_rules.h"
#include "show/hal_brx_table_print.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hash_table.h>
#include <kq_api.h>

#include "acl/hal_brx_acl_bind.h"
#include "acl/hal_brx_acl_leftover.h"
#include "acl/hal_brx_acl_res.h"
#include "core/hal_brx_backend.h"
#include "acl/hal_brx_backend_slots_acl.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_module.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "core/hal_brx_status.h"

namespace {

// Keeps one record per registered application in a hash table keyed by application type, owner and
// bind kind, and takes it through register, init, bind, unbind, deinit and deregister. Init
// creates the flex key, the rule slots, the region and the ACL; bind enters the ACL id in the id
// list of its owner and direction and hands that list to the ACL core. Two flags in the record,
// initialised and iacl_bound, guard this order. Objects the chip refuses to destroy pass to the
// leftovers, so a record can be reset even after a failed teardown. app_create and app_destroy
// wrap these steps with cleanup on failure.
constexpr uint32_t kNone = HAL_BRX_ACL_ID_NONE;
constexpr uint32_t kRegionTypeAgnostic = 0;

// The array is indexed by the type's number, so a type added to the enum needs its name at the
// same position here. Numbers past the end read as "invalid".
const char *app_type_name(uint32_t t)
{
    static constexpr std::array<const char *, HAL_BRX_FLX_IACL_APP_TYPE_COUNT> names{
        "evpn-mh-non-df", "evpn-mh-sph", "l2-qinq-ingress", "l2-qinq-egress", "l2-qinq-vni-match", "ar-packet-hash"};
    return t < names.size() ? names[t] : "invalid";
}

// Index 0 is "invalid" and the four bind kinds follow in enum order, so the position of each name
// matters.
const char *bind_name(uint32_t b)
{
    static constexpr std::array<const char *, 5> names{"invalid", "ingress-all", "ingress-rif-all", "egress-all",
                                                       "egress-rif-all"};
    return b < names.size() ? names[b] : "invalid";
}

// A range test, so it relies on the four bind kinds being consecutive numbers. Registration uses
// it to keep out kinds that would be fatal in hal_brx_flx_iacl_bind_to_dir.
bool bind_valid(uint32_t b)
{
    return b >= HAL_BRX_FLX_IACL_BIND_INGRESS_ALL && b <= HAL_BRX_FLX_IACL_BIND_EGRESS_RIF_ALL;
}

// Shorthand for log lines. The text lives in one static buffer, so two results cannot be used in
// the same line.
const char *app_text(const hal_brx_flx_iacl_app &app)
{
    return hal_brx_flx_iacl_app_to_string(&app);
}

// Clears the size with the pointer, so a second call frees null and does no harm.
void rule_ids_free(hal_brx_acl_bitmap &bm)
{
    std::free(bm.bytes);
    bm = {};
}

// Rebuilds an id list from its per-type ids, in app-type order.
void id_list_rebuild(hal_brx_flx_iacl_id_list &l)
{
    // The list is emptied in place and its memory kept for the pushes below. The count drops
    // first, so that it indexes the last id still in the list.
    while (l.list.count) {
        --l.list.count;
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "popped acl_id 0x%x", l.list.ids[l.list.count]);
    }
    // Slots without a bound ACL are skipped, so the list stays dense: slots holding 5, none, 9
    // give the list 5, 9.
    for (uint32_t id : l.iacl_id)
        if (id != kNone)
            hal_brx_acl_id_list_push(&l.list, id);
}

// Releases what data_init made, each object only if it exists.
HAL_BRX_NODISCARD bool data_deinit(hal_brx_backend *backend, hal_brx_flx_iacl_entry &e)
{
    // A refused step does not stop the teardown: later steps still run, the record is always
    // emptied, and the result only tells whether each SDK call succeeded.
    bool ok = true;
    kq_acl_region_group_t &rg = e.data.region.iacl_region_group;
    // The ACL goes before the region it was created over, and the region before the key type it
    // was created with.
    if (e.data.acl_id != kNone) {
        const kq_status_t rc =
            kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_DESTROY, rg.acl_type, e.data.direction, &rg, &e.data.acl_id);
        HAL_BRX_SDK_TRACE(acl_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to unbind acl region 0x%x rv=%s", rg.region_id,
                          kq_status_str(rc));
            ok = false;
            // What the chip kept goes to the leftovers: the next start or end
            // of an application destroys it again.
            if (rc != KQ_STATUS_ENTRY_NOT_FOUND)
                hal_brx_acl_leftover_acl(rg.acl_type, e.data.direction, &rg, e.data.acl_id);
        }
        // Forgotten even when the destroy failed, since the leftovers hold the id by then and a
        // later init must start from an empty record.
        e.data.acl_id = kNone;
    }
    // The rules are released while the record still holds its region id and size; both are cleared
    // only further down.
    hal_brx_flx_iacl_rules_deinit(backend, &e);
    bool region_left = false;
    // No region exists when key creation, the key attribute query or region creation failed, and
    // the destroy is then skipped.
    if (rg.region_id != kNone) {
        const kq_status_t rc =
            kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_DESTROY, e.data.acl_key_type, kRegionTypeAgnostic,
                                  e.data.region.region_size, &rg.region_id);
        HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (rc != KQ_STATUS_SUCCESS) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to destroy iacl region of size %d rv=%s",
                          static_cast<int>(e.data.region.region_size), kq_status_str(rc));
            // Any failure counts in the result, but a region the chip says it does not have leaves
            // nothing to retry, so only the other failures go to the leftovers.
            ok = false;
            // Kept with its key, which it still uses.
            region_left = rc != KQ_STATUS_ENTRY_NOT_FOUND;
            if (region_left)
                hal_brx_acl_leftover_region(e.data.acl_key_type, e.key_list.ids,
                                            static_cast<uint32_t>(e.key_list.count), e.data.region.region_size,
                                            rg.region_id);
        }
    }
    // Cleared only now, because the destroy call and the leftovers entry above need the size the
    // region was created or last resized with.
    e.data.region.region_size = 0;
    e.data.region.region_offset = 0;
    rg.region_id = kNone;
    if (e.key_list.count) {
        // A key list whose key creation failed has no handle to delete.
        if (e.data.acl_key_type != kNone) {
            const kq_status_t rc =
                kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_DELETE, e.key_list.ids,
                                        static_cast<uint32_t>(e.key_list.count), &e.data.acl_key_type);
            HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_DELETE, rc);
            if (rc != KQ_STATUS_SUCCESS) {
                HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to delete iacl key type %d rv=%s",
                              static_cast<int>(e.data.acl_key_type), kq_status_str(rc));
                ok = false;
                // A region left over was recorded together with this key, so recording the key
                // here as well would enter it twice.
                if (!region_left && rc != KQ_STATUS_ENTRY_NOT_FOUND)
                    hal_brx_acl_leftover_key(e.key_list.ids, static_cast<uint32_t>(e.key_list.count),
                                             e.data.acl_key_type);
            }
        }
    }
    e.data.acl_key_type = kNone;
    // The ids are freed last because the key's delete call and both leftovers calls above read
    // them.
    std::free(e.key_list.ids);
    e.key_list = {};
    e.data.key_width = 0;
    rule_ids_free(e.rule_ids);
    return ok;
}

// Sets up the rule slots, then creates a region of iacl_rules_max entries with the key type
// data_init has just made. On failure it undoes nothing itself; data_deinit, run by the caller of
// data_init, does that.
HAL_BRX_NODISCARD bool region_init(hal_brx_backend *backend, hal_brx_flx_iacl_entry &e)
{
    if (!hal_brx_flx_iacl_rules_init(backend, &e)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to init iacl rules");
        return false;
    }
    e.data.region.region_offset = 0;
    // Marked as none before the create call, so that a failed create leaves nothing for
    // data_deinit to destroy.
    e.data.region.iacl_region_group = {0, kNone};
    e.data.region.region_size = e.config.iacl_rules_max;
    uint32_t region_id = kNone;
    const kq_status_t rc = kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, e.data.acl_key_type,
                                                 kRegionTypeAgnostic, e.data.region.region_size, &region_id);
    HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to allocate iacl region of size %d rv=%s",
                      static_cast<int>(e.data.region.region_size), kq_status_str(rc));
        return false;
    }
    e.data.region.iacl_region_group.region_id = region_id;
    return true;
}

// Builds the application's objects in order of dependence and stores each handle only once its SDK
// call succeeded. A failure returns at once with the record half filled; hal_brx_flx_iacl_init
// then calls data_deinit, which goes by the stored handles.
HAL_BRX_NODISCARD bool data_init(hal_brx_backend *backend, hal_brx_flx_iacl_entry &e)
{
    // hal_brx_flx_iacl_init has already refused a size of zero with an error, so zero here means a
    // broken caller.
    const uint32_t n = e.config.iacl_rules_max;
    HAL_BRX_MODULE_FATAL_IF(n == 0);
    e.rule_ids.bits = n;
    // One bit per rule id, rounded up to whole bytes, and all n bits start set. For n = 10 this
    // takes (10 + 7) / 8 = 2 bytes, which become 0xFF and 0x03; the six spare bits stay clear.
    e.rule_ids.bytes = HAL_BRX_CALLOC_OF(uint8_t, (n + 7) / 8);
    for (uint32_t i = 0; i < n; ++i)
        e.rule_ids.bytes[i / 8] |= static_cast<uint8_t>(1u << (i % 8));

    e.data.direction = hal_brx_flx_iacl_bind_to_dir(e.config.app.bind);
    // All handles are reset before the first step that can fail, since data_deinit takes any other
    // value for a live object.
    e.data.acl_id = kNone;
    e.data.acl_key_type = kNone;
    e.data.region.iacl_region_group = {0, kNone};
    e.key_list = {};
    HAL_BRX_MODULE_FATAL_IF(!e.config.iacl_ops.iacl_key_list_get_cb);
    // The array the callback returns belongs to the record from here on and is freed by
    // data_deinit or entry_free.
    e.key_list = e.config.iacl_ops.iacl_key_list_get_cb(backend);

    uint32_t handle = kNone;
    kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, e.key_list.ids,
                                             static_cast<uint32_t>(e.key_list.count), &handle);
    HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to create iacl key type rv=%s", kq_status_str(rc));
        return false;
    }
    e.data.acl_key_type = handle;
    kq_acl_key_attr_t attr{};
    rc = kq_api_acl_flex_key_attr_get(brx_handle, handle, &attr);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to get key attribute for acl_type %d rv=%s",
                      static_cast<int>(handle), kq_status_str(rc));
        return false;
    }
    // The width comes from the SDK, which derives it from the set of keys, so it is known only
    // after the key type exists.
    e.data.key_width = attr.key_width;
    if (!region_init(backend, e)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to init iacl region");
        return false;
    }
    uint32_t acl_id = kNone;
    rc = kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_CREATE, e.data.region.iacl_region_group.acl_type, e.data.direction,
                        &e.data.region.iacl_region_group, &acl_id);
    HAL_BRX_SDK_TRACE(acl_set, KQ_ACCESS_CMD_CREATE, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to bind acl region 0x%x rv=%s",
                      e.data.region.iacl_region_group.region_id, kq_status_str(rc));
        return false;
    }
    // Stored last: an ACL id other than none means that the key, the rules and the region are all
    // in place, and bind checks for it.
    e.data.acl_id = acl_id;
    return true;
}

// Frees the arrays inside each rule slot before the slot array, and that before the record. No
// ACL, region or key is destroyed on the chip here; that is data_deinit's work.
void entry_free(hal_brx_backend *backend, hal_brx_flx_iacl_entry *e)
{
    // Memory only: the slots' counters are the SDK's and stay as they are.
    for (uint64_t i = 0; i < e->data.region.iacl_rule_list.count; ++i) {
        hal_brx_flx_iacl_rule &r = e->data.region.iacl_rule_list.rules[i];
        std::free(r.rule.key_desc_list);
        std::free(r.rule.action_list);
        std::free(r.held_marks.keys);
    }
    (void)backend;
    std::free(e->data.region.iacl_rule_list.rules);
    std::free(e->key_list.ids);
    rule_ids_free(e->rule_ids);
    std::free(e);
}

// Frees every value of a table of plain records, then the table.
void plain_table_free(hash_table_t *&ht)
{
    if (!ht)
        return;
    hash_table_foreach(
        ht,
        [](void *value, void *) {
            std::free(value);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hash_table_free(ht);
    ht = nullptr;
}

} // namespace

namespace hal_brx::iacl {

// Null when the ACL module data does not exist; callers that want this logged use app_mdata.
hal_brx_flx_iacl_mdata *mdata(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_module_data_get(backend);
    return data ? &data->iacl : nullptr;
}

hal_brx_flx_iacl_mdata *app_mdata(hal_brx_backend *backend)
{
    hal_brx_flx_iacl_mdata *m = mdata(backend);
    if (!m)
        HAL_BRX_TRACE(tp_acl, err, "ERR invalid acl module data");
    return m;
}

// Unbinds, then deinitialises. Returns false when either step reported a failure; an application
// that was never registered counts as done, since both steps answer 1 for it.
bool app_destroy(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup &app_rows, const app_texts &t)
{
    bool ok = true;
    if (!hal_brx_flx_iacl_unbind(backend, &app_rows)) {
        HAL_BRX_TRACE(tp_acl, err, "%s", t.unbind_failed);
        // Still in its group: the ACL, its region and key stay whole for
        // the retry, rather than be destroyed under the group that names them.
        const hal_brx_flx_iacl_entry *e = hal_brx_flx_iacl_entry_get(backend, &app_rows.app);
        // Unbind also fails for a record that is uninitialised or not bound, and there the
        // teardown may go on. Only a refused group write leaves iacl_bound set.
        if (e && e->iacl_bound)
            return false;
        ok = false;
    }
    if (!hal_brx_flx_iacl_deinit(backend, &app_rows)) {
        HAL_BRX_TRACE(tp_acl, err, "%s", t.deinit_failed);
        ok = false;
    }
    return ok;
}

// Safe to repeat: init and bind both answer 1 when already done, and ref is filled again. On
// failure ref is left untouched.
bool app_create(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup &setup, const app_texts &t,
                hal_brx_flx_iacl_ref &ref)
{
    if (hal_brx_flx_iacl_init(backend, &setup)) {
        if (hal_brx_flx_iacl_bind(backend, &setup)) {
            ref = {setup.app, setup.iacl_flags};
            return true;
        }
        HAL_BRX_TRACE(tp_acl, err, "%s", t.bind_failed);
    }
    // Runs after a failed init as well as a failed bind, so that no initialised but unbound
    // application stays behind.
    hal_brx::dropped(app_destroy(backend, setup, t), hal_brx::why::best_effort_cleanup);
    return false;
}

// Wraps a single rule in a request and adds it.
bool rule_add(hal_brx_backend *backend, const hal_brx_flx_iacl_app &app, hal_brx_flx_iacl_rule_setup &rule)
{
    hal_brx_flx_iacl_rule_req req;
    hal_brx_flx_iacl_rule_req_init(&req, &app, &rule);
    const uint8_t ok = hal_brx_flx_iacl_rule_add(backend, &req);
    // Copied back before the request is freed, so the caller gets whatever the add filled in.
    // After a failure the caller's rule is not written here.
    if (ok)
        rule = req.rules.items[0];
    hal_brx_flx_iacl_rule_req_free(&req);
    return ok;
}

// The same one-rule request for a delete; the rule is const, so nothing is copied back.
bool rule_delete(hal_brx_backend *backend, const hal_brx_flx_iacl_app &app, const hal_brx_flx_iacl_rule_setup &rule)
{
    hal_brx_flx_iacl_rule_req req;
    hal_brx_flx_iacl_rule_req_init(&req, &app, &rule);
    const uint8_t ok = hal_brx_flx_iacl_rule_delete(backend, &req);
    hal_brx_flx_iacl_rule_req_free(&req);
    return ok;
}

} // namespace hal_brx::iacl

extern "C" {

// Builds "type|owner|bind" in a static buffer of 64 bytes, cutting longer text short. The result
// holds until the next call, which overwrites it; a null application gives the constant "invalid".
const char *hal_brx_flx_iacl_app_to_string(const hal_brx_flx_iacl_app *app)
{
    static char buf[64];
    if (!app)
        return "invalid";
    std::snprintf(buf, sizeof buf, "%s|%s|%s", app_type_name(app->app_type),
                  hal_brx_flx_acl_owner_to_string(app->owner), bind_name(app->bind));
    return buf;
}

// Each bind kind has its own direction, so two applications that differ only in bind kind never
// share an id list. Any other value is fatal, which is why registration checks the kind first.
uint32_t hal_brx_flx_iacl_bind_to_dir(uint32_t bind)
{
    switch (bind) {
    case HAL_BRX_FLX_IACL_BIND_INGRESS_ALL:
        return HAL_BRX_ACL_DIR_INGRESS;
    case HAL_BRX_FLX_IACL_BIND_INGRESS_RIF_ALL:
        return HAL_BRX_ACL_DIR_RIF_INGRESS;
    case HAL_BRX_FLX_IACL_BIND_EGRESS_ALL:
        return HAL_BRX_ACL_DIR_EGRESS;
    case HAL_BRX_FLX_IACL_BIND_EGRESS_RIF_ALL:
        return HAL_BRX_ACL_DIR_RIF_EGRESS;
    default:
        hal_brx_module_fatal("iacl bind kind", __FILE__, __LINE__);
    }
}

// Points into the module data, so the caller must not free it. Null without module data or when
// the owner or direction is out of range.
hal_brx_flx_iacl_id_list *hal_brx_flx_iacl_id_list_get(hal_brx_backend *backend, uint32_t owner, uint32_t dir)
{
    hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    if (!m || owner >= HAL_BRX_ACL_OWNER_COUNT || dir >= HAL_BRX_ACL_DIR_COUNT)
        return nullptr;
    return &m->id_lists[owner][dir];
}

// The whole key structure is compared, so type, owner and bind kind must all match. Answers null
// without logging when the module data, the table, the key or the entry is missing; callers log it
// in their own words.
hal_brx_flx_iacl_entry *hal_brx_flx_iacl_entry_get(hal_brx_backend *backend, const hal_brx_flx_iacl_app *app)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    void *found = nullptr;
    if (!data || !data->iacl.table || !app || !hash_table_find(data->iacl.table, app, sizeof *app, &found))
        return nullptr;
    return static_cast<hal_brx_flx_iacl_entry *>(found);
}

uint8_t hal_brx_flx_iacl_db_init(hal_brx_backend *backend)
{
    hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    if (!m)
        return 0;
    // An existing table is kept with its registered applications, so a repeated call resets only
    // the id lists.
    if (!m->table) {
        m->table = hal_hash_table_zof_alloc("Backend IACL Table", 64, hal_brx_flx_iacl_entry_zof_print_callback,
                                            nullptr, nullptr, 1);
        if (!m->table) {
            HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to allocate memory");
            return 0;
        }
    }
    for (auto &per_owner : m->id_lists)
        for (hal_brx_flx_iacl_id_list &l : per_owner) {
            // A slot must read as none before its application binds, because bind treats any other
            // value as fatal.
            for (uint32_t &id : l.iacl_id)
                id = kNone;
            // Only the count is reset; the list's memory stays for reuse and is released in
            // hal_brx_flx_iacl_mdata_free.
            l.list.count = 0;
        }
    HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "IACL: database initialised successfully");
    return 1;
}

// Frees the records and the table without any SDK call, and leaves the id lists alone. Answers 0
// when there is no table, so a second call in a row answers 0.
uint8_t hal_brx_flx_iacl_db_deinit(hal_brx_backend *backend)
{
    hal_brx_acl_module_data *data = hal_brx_acl_data(backend);
    if (!data || !data->iacl.table)
        return 0;
    hash_table_foreach(
        data->iacl.table,
        [](void *value, void *arg) {
            entry_free(static_cast<hal_brx_backend *>(arg), static_cast<hal_brx_flx_iacl_entry *>(value));
            return HASH_TABLE_WALK_REMOVE;
        },
        backend);
    hal_hash_table_zof_free(data->iacl.table);
    data->iacl.table = nullptr;
    return 1;
}

// Final release of everything the module data owns for internal ACLs, including the
// per-application tables. It works from the data pointer alone, without a backend, and passes null
// to entry_free, which does not use it.
void hal_brx_flx_iacl_mdata_free(hal_brx_acl_module_data *data)
{
    if (!data)
        return;
    hal_brx_flx_iacl_mdata &m = data->iacl;
    if (m.table) {
        hash_table_foreach(
            m.table,
            [](void *value, void *) {
                entry_free(nullptr, static_cast<hal_brx_flx_iacl_entry *>(value));
                return HASH_TABLE_WALK_REMOVE;
            },
            nullptr);
        hal_hash_table_zof_free(m.table);
        m.table = nullptr;
    }
    for (auto &per_owner : m.id_lists)
        for (hal_brx_flx_iacl_id_list &l : per_owner)
            hal_brx_acl_id_list_free(&l.list);
    plain_table_free(m.non_df_marker.users);
    // Each entry here owns a table of users, which must go first: plain_table_free below frees
    // only the entries. The walk therefore continues without removing anything.
    if (m.sph_marker.ht)
        hash_table_foreach(
            m.sph_marker.ht,
            [](void *value, void *) {
                plain_table_free(static_cast<hal_brx_evpn_mh_sph_marker_entry *>(value)->users);
                return HASH_TABLE_WALK_CONTINUE;
            },
            nullptr);
    plain_table_free(m.sph_marker.ht);
    plain_table_free(m.bum_match.ht);
    plain_table_free(m.es_peer_match.ht);
    plain_table_free(m.qinq_match.ht);
    plain_table_free(m.qinq_vni.ht);
}

// Adds a record with no SDK objects; these come with init. Answers 1 for an application that is
// already registered and keeps the first registration, its callback and name included.
uint8_t hal_brx_flx_iacl_register(hal_brx_backend *backend, const hal_brx_flx_iacl_config *config)
{
    hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    if (!config || !m || !m->table) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: acl module mdata null");
        return 0;
    }
    const hal_brx_flx_iacl_app &app = config->app;
    if (hal_brx_flx_iacl_entry_get(backend, &app)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is already registered", app_text(app));
        return 1;
    }
    if (!config->iacl_ops.iacl_key_list_get_cb) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s with null ops cannot be registered", app_text(app));
        hal_brx::dropped(hal_brx_flx_iacl_deregister(backend, &app), hal_brx::why::best_effort_cleanup);
        return 0;
    }
    // The key indexes the id lists: a key outside them is refused here
    // rather than trusted later.
    if (app.app_type >= HAL_BRX_FLX_IACL_APP_TYPE_COUNT || app.owner >= HAL_BRX_ACL_OWNER_COUNT ||
        !bind_valid(app.bind)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is invalid", app_text(app));
        return 0;
    }
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_flx_iacl_entry, 1);
    // Only the pointer is stored, so the name must outlive the record.
    e->config.name = config->name;
    e->config.app = app;
    e->config.iacl_ops = config->iacl_ops;
    e->data.acl_id = kNone;
    e->data.acl_key_type = kNone;
    e->data.region.iacl_region_group = {0, kNone};
    // The key passed is the copy inside the record, so it lives as long as the value. The lookup
    // above found no such application, which makes a refused add fatal.
    if (!hash_table_add(m->table, &e->config.app, sizeof e->config.app, e)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: duplicate iacl app [%s] exists in db", app_text(app));
        hal_brx_module_fatal("iacl registry add", __FILE__, __LINE__);
    }
    return 1;
}

// Removes the record, first releasing its SDK objects if it is initialised. An unknown application
// is logged and answers 1, as there is nothing to remove.
uint8_t hal_brx_flx_iacl_deregister(hal_brx_backend *backend, const hal_brx_flx_iacl_app *app)
{
    hal_brx_flx_iacl_entry *e = hal_brx_flx_iacl_entry_get(backend, app);
    if (!e) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is not registered", hal_brx_flx_iacl_app_to_string(app));
        return 1;
    }
    if (e->initialised) {
        const hal_brx_flx_iacl_init_setup setup{*app, 0, 0};
        hal_brx::dropped(hal_brx_flx_iacl_deinit(backend, &setup), hal_brx::why::best_effort_cleanup);
    }
    hal_brx_flx_iacl_mdata *m = hal_brx::iacl::mdata(backend);
    void *removed = nullptr;
    if (!hash_table_delete(m->table, app, sizeof *app, &removed)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to find iacl app [%s] in db", hal_brx_flx_iacl_app_to_string(app));
        return 1;
    }
    // The table must give back the very record looked up above, as that is the one freed next.
    HAL_BRX_MODULE_FATAL_IF(removed != e);
    entry_free(backend, e);
    return 1;
}

// Creates the application's SDK objects with room for iacl_rules_max rules. An application that is
// already initialised answers 1 and keeps its size: a first init with 64 rules and a second with
// 128 leave it at 64.
uint8_t hal_brx_flx_iacl_init(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup *setup)
{
    // Done first, so that whatever earlier teardowns left on the chip gets another chance to go
    // before new objects are requested.
    hal_brx_acl_leftovers_release();
    hal_brx_flx_iacl_entry *e = setup ? hal_brx_flx_iacl_entry_get(backend, &setup->app) : nullptr;
    if (!e) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is not registered",
                      hal_brx_flx_iacl_app_to_string(setup ? &setup->app : nullptr));
    } else if (e->initialised) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is already initialised", app_text(setup->app));
        return 1;
    } else if (setup->iacl_rules_max == 0) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: cannot init with %d rules", static_cast<int>(setup->iacl_rules_max));
    } else {
        // Stored before data_init, which takes the region size and the rule count from the record.
        e->config.iacl_flags = setup->iacl_flags;
        e->config.iacl_rules_max = setup->iacl_rules_max;
        if (data_init(backend, *e)) {
            e->initialised = 1;
            return 1;
        }
        HAL_BRX_TRACE(tp_acl, err, "ERR Failed to initialise iacl for app %s", app_text(setup->app));
        hal_brx::dropped(data_deinit(backend, *e), hal_brx::why::best_effort_cleanup);
        // Back to the state after registration, so that a later init can try again with another
        // size.
        e->config.iacl_flags = 0;
        e->config.iacl_rules_max = 0;
    }
    if (setup && !hal_brx_flx_iacl_deinit(backend, setup))
        HAL_BRX_TRACE_ON(HAL_BRX_LOG_ACL, tp_acl, dbg, "iacl deinit failure");
    return 0;
}

// Answers 1 even when the chip refused to destroy something: the refused objects are with the
// leftovers, and the record is empty and ready for a new init.
uint8_t hal_brx_flx_iacl_deinit(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup *setup)
{
    hal_brx_flx_iacl_entry *e = setup ? hal_brx_flx_iacl_entry_get(backend, &setup->app) : nullptr;
    if (!e) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is not registered",
                      hal_brx_flx_iacl_app_to_string(setup ? &setup->app : nullptr));
        return 1;
    }
    if (!e->initialised) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is already deinitialised", app_text(setup->app));
        return 1;
    }
    hal_brx_acl_leftovers_release();
    if (!data_deinit(backend, *e))
        HAL_BRX_TRACE(tp_acl, err, "ERR Failed to deinitialise iacl for app %s", app_text(setup->app));
    e->initialised = 0;
    e->config.iacl_flags = 0;
    e->config.iacl_rules_max = 0;
    return 1;
}

// Puts the application's ACL into the group of its owner and direction. The ACL core receives the
// whole list, so the other applications' ACLs in that list are written along with the new one.
uint8_t hal_brx_flx_iacl_bind(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup *setup)
{
    hal_brx_flx_iacl_entry *e = setup ? hal_brx_flx_iacl_entry_get(backend, &setup->app) : nullptr;
    if (!e) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is not registered",
                      hal_brx_flx_iacl_app_to_string(setup ? &setup->app : nullptr));
        return 1;
    }
    const hal_brx_flx_iacl_app &app = e->config.app;
    if (!e->initialised) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is not initialised", app_text(app));
        e->iacl_bound = 0;
        return 0;
    }
    if (e->data.acl_id == kNone) {
        // An ACL cannot be bound without an id, so a set flag here means the record is corrupt.
        HAL_BRX_MODULE_FATAL_IF(e->iacl_bound);
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: acl id is invalid for application %s", app_text(app));
        e->iacl_bound = 0;
        return 0;
    }
    if (e->iacl_bound) {
        HAL_BRX_TRACE(tp_acl, info, "IACL: acl id %d is already bound for application %s",
                      static_cast<int>(e->data.acl_id), app_text(app));
        return 1;
    }
    const uint32_t dir = hal_brx_flx_iacl_bind_to_dir(app.bind);
    hal_brx_flx_iacl_id_list *l = hal_brx_flx_iacl_id_list_get(backend, app.owner, dir);
    HAL_BRX_MODULE_FATAL_IF(!l);
    // The slot is given by owner, direction and type, which together are the registry key, so an
    // unbound application must find it empty.
    HAL_BRX_MODULE_FATAL_IF(l->iacl_id[app.app_type] != kNone);
    // Slot and flag are set before the group write because the list handed over is rebuilt from
    // the slots; both are taken back if the write fails.
    l->iacl_id[app.app_type] = e->data.acl_id;
    e->iacl_bound = 1;
    id_list_rebuild(*l);
    if (hal_brx_acl_group_binding_set(backend, dir, app.owner, &l->list))
        return 1;
    HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to bind acl for application %s", app_text(app));
    e->iacl_bound = 0;
    l->iacl_id[app.app_type] = kNone;
    // The core keeps pointing at the list: it must not name the ACL that
    // did not make it into the group.
    id_list_rebuild(*l);
    return 0;
}

// Takes the ACL out of its group. Unlike bind, which answers 1 when already bound, this answers 0
// when the application is not bound or not initialised, so callers look at iacl_bound to tell a
// refused write from nothing to do.
uint8_t hal_brx_flx_iacl_unbind(hal_brx_backend *backend, const hal_brx_flx_iacl_init_setup *setup)
{
    hal_brx_flx_iacl_entry *e = setup ? hal_brx_flx_iacl_entry_get(backend, &setup->app) : nullptr;
    if (!e) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is not registered",
                      hal_brx_flx_iacl_app_to_string(setup ? &setup->app : nullptr));
        return 1;
    }
    const hal_brx_flx_iacl_app &app = e->config.app;
    const uint32_t dir = hal_brx_flx_iacl_bind_to_dir(app.bind);
    hal_brx_flx_iacl_id_list *l = hal_brx_flx_iacl_id_list_get(backend, app.owner, dir);
    HAL_BRX_MODULE_FATAL_IF(!l);
    if (!e->initialised) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: application %s is not initialised", app_text(app));
        return 0;
    }
    if (e->data.acl_id == kNone) {
        HAL_BRX_MODULE_FATAL_IF(e->iacl_bound);
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: acl id is invalid for application %s", app_text(app));
        return 0;
    }
    if (!e->iacl_bound) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: acl id %d is not bound for application %s",
                      static_cast<int>(e->data.acl_id), app_text(app));
        return 0;
    }
    // The slot is cleared before the rebuild so that the new list leaves this ACL out.
    l->iacl_id[app.app_type] = kNone;
    e->iacl_bound = 0;
    id_list_rebuild(*l);
    // An emptied list is passed as null. With 5 and 9 bound, removing 5 hands over the list 9;
    // removing 9 after that hands over null.
    if (hal_brx_acl_group_binding_set(backend, dir, app.owner, l->list.count ? &l->list : nullptr))
        return 1;
    HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to unbind acl for application %s", app_text(app));
    // The group the chip kept still holds the ACL: so does the record, and
    // the ACL core, handed no list for an emptied one, is pointed at it
    // again, or the group's next write would drop the ACL still bound here.
    l->iacl_id[app.app_type] = e->data.acl_id;
    // The flag tells app_destroy that the ACL is still in its group and must not be destroyed yet.
    e->iacl_bound = 1;
    id_list_rebuild(*l);
    hal_brx_acl_group_binding_keep(backend, dir, app.owner, &l->list);
    return 0;
}

// Resizes the region in place to the record's iacl_rules_max, which the caller must have set
// beforehand. The ACL and its binding are not touched here.
uint8_t hal_brx_flx_iacl_region_reinit(hal_brx_backend *backend, hal_brx_flx_iacl_entry *e)
{
    // The rule slots are adapted before the region, and a failure here leaves the region on the
    // chip as it was.
    if (!hal_brx_flx_iacl_rules_reinit(backend, e)) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to reinit iacl rules");
        return 0;
    }
    HAL_BRX_MODULE_FATAL_IF(e->data.region.iacl_region_group.region_id == kNone || e->config.iacl_rules_max == 0);
    const uint32_t size = e->config.iacl_rules_max;
    uint32_t region_id = e->data.region.iacl_region_group.region_id;
    const kq_status_t rc = kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_EDIT, e->data.acl_key_type,
                                                 kRegionTypeAgnostic, size, &region_id);
    HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_EDIT, rc);
    if (rc != KQ_STATUS_SUCCESS) {
        HAL_BRX_TRACE(tp_acl, err, "ERR IACL: failed to reallocate iacl region of size %d rv=%s",
                      static_cast<int>(size), kq_status_str(rc));
        return 0;
    }
    // Updated only after the chip accepted the edit, so region_size keeps naming the real size,
    // which the later destroy call passes.
    e->data.region.region_size = size;
    // The SDK takes the id by pointer, so the value it holds after the call is the one kept.
    e->data.region.iacl_region_group.region_id = region_id;
    return 1;
}

// The QinQ code does the counting and its result is passed on unchanged.
int hal_brx_dump_iacl_resource_count(hal_brx_backend *backend, zof_out *out)
{
    return hal_brx_l2_qinq_dump_rsrc_count(backend, out);
}

} // extern "C"

// Puts the function into its slot of the backend's operations, through which it is reached.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_dump_iacl_resource_count);
