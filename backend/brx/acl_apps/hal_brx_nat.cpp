// NAT module: the module record with the NAT instance, the configuration
// keys and /run/nat_info nodes, the databases, the NAT backend's bring-up and
// tear-down, and the backend operations 239, 240, 241 and 249.
#include "hal_brx_nat.h"
#include "show/hal_brx_table_print.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include <hal_acl.h>
#include <hal_nat.h>

#include "acl/hal_brx_acl_bind.h"
#include "hal_brx_backend_slots_nat.h"
#include "core/hal_brx_kestd_conf.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_zof.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

// Brings the NAT instance up and down and keeps its two rule databases. The module hook own_init
// and the operation hal_brx_nat_hw_init both lead to hal_brx_nat_backend_init, which adds the
// nodes, then builds the flex ACLs, the databases and last the NAT table hal_brx_nat_ht, whose
// presence marks the instance as initialised. hal_brx_nat_backend_deinit undoes this through the
// chip, while own_free gives back memory alone. The two sizes here are shared state: the
// configuration keys write them, the next bring-up copies them into the instance, and the info
// nodes show them as maxima.
uint32_t hal_brx_nat_table_size = HAL_BRX_NAT_TABLE_SIZE_DEFAULT;
uint32_t hal_brx_nat_config_table_size = HAL_BRX_NAT_CONFIG_TABLE_SIZE_DEFAULT;
HAL_BRX_RESET_TO_START(hal_brx_nat_table_size);
HAL_BRX_RESET_TO_START(hal_brx_nat_config_table_size);

namespace {

// The values the /run/nat_info nodes show, refreshed together on every read.
struct nat_info {
    uint32_t config_snat_count = 0;
    uint32_t config_snat_max = 0;
    uint32_t config_dnat_count = 0;
    uint32_t config_dnat_max = 0;
    uint32_t snat_count = 0;
    uint32_t snat_max = 0;
    uint32_t dnat_count = 0;
    uint32_t dnat_max = 0;
};
// Must have static storage: the info nodes are registered with the addresses of its fields, and
// hal_brx_nat_resource_query rewrites those fields in place.
nat_info info;
HAL_BRX_RESET_TO_START(info);

struct info_node {
    const char *suffix;
    const char *help;
    // A pointer to member, so one constant table can name the field for each node; nodes_add turns
    // it into a real address with info.*n.value.
    uint32_t nat_info::*value;
};
constexpr info_node kInfoNodes[] = {
    {"/config_rule/snat_count", "Config SNAT rules in use", &nat_info::config_snat_count},
    {"/config_rule/snat_max", "Config SNAT maximum rules available", &nat_info::config_snat_max},
    {"/config_rule/dnat_count", "Config DNAT rules in use", &nat_info::config_dnat_count},
    {"/config_rule/dnat_max", "Config DNAT maximum rules available", &nat_info::config_dnat_max},
    {"/dynamic/snat_count", "Dynamic SNAT rules in use", &nat_info::snat_count},
    {"/dynamic/snat_max", "Dynamic SNAT maximum rules available", &nat_info::snat_max},
    {"/dynamic/dnat_count", "Dynamic DNAT rules in use", &nat_info::dnat_count},
    {"/dynamic/dnat_max", "Dynamic DNAT maximum rules available", &nat_info::dnat_max},
};

struct size_key {
    const char *key;
    const char *help;
    uint32_t *value;
    // Used twice by nodes_add, as the default and as the lower bound, so a key can raise a size
    // above its default but not go below it: nat/table_size accepts 1024 to 8192,
    // nat/config_table_size 64 to 1024.
    uint32_t dflt;
    uint32_t max;
};
const size_key kSizeKeys[] = {
    {"nat/table_size", "Dynamic NAT Rule Table Limits", &hal_brx_nat_table_size, HAL_BRX_NAT_TABLE_SIZE_DEFAULT,
     HAL_BRX_NAT_TABLE_SIZE_MAX},
    {"nat/config_table_size", "Dynamic NAT Config Rule Table Limits", &hal_brx_nat_config_table_size,
     HAL_BRX_NAT_CONFIG_TABLE_SIZE_DEFAULT, HAL_BRX_NAT_CONFIG_TABLE_SIZE_MAX},
};

// Runs on each bring-up that finds module data, before the check for dynamic NAT, so the keys and
// info nodes are added even when that feature is off.
void nodes_add()
{
    // The file gives a size only to a node it creates: on a later bring-up
    // the node holds what the operator may have written since, which the
    // file must not overwrite.
    bool first[std::size(kSizeKeys)] = {};
    for (size_t i = 0; i < std::size(kSizeKeys); ++i) {
        const size_key &k = kSizeKeys[i];
        zof_node_desc d = hal_brx::zof::desc(ZOF_TYPE_U32, k.help, 0644, k.value);
        d.dflt = k.dflt;
        d.min = k.dflt;
        d.max = k.max;
        // The longest path built here, /config/nat/config_table_size, takes 29 characters and the
        // terminator; a longer key name has to stay within the 64 bytes or it is cut short.
        char path[64];
        std::snprintf(path, sizeof path, "/config/%s", k.key);
        // Has to be asked before the add below, since afterwards the node would exist in either
        // case and the file load could no longer be limited to new nodes.
        first[i] = !zof_exists(path);
        hal_brx::dropped(hal_brx::zof::add_logged(path, d, nullptr, hal_brx_nat_table_config_change), hal_brx::why::logged);
    }
    // A second pass, so both size nodes are in place before a value is loaded into either.
    for (size_t i = 0; i < std::size(kSizeKeys); ++i)
        if (first[i])
            zof_config_load(HAL_BRX_KESTD_CONF, "/config/", kSizeKeys[i].key);
    for (const info_node &n : kInfoNodes) {
        // The path is a heap string that this loop frees after the add; if it cannot be built,
        // that one node is left out and the others are still added.
        char *path = zof_make_path("/run/nat_info%s", n.suffix);
        if (!path)
            continue;
        hal_brx::dropped(hal_brx::zof::add_logged(path, hal_brx::zof::desc(ZOF_TYPE_U32, n.help, 0444, &(info.*n.value)),
                                       hal_brx_nat_resource_query), hal_brx::why::logged);
        std::free(path);
    }
}

// Looks the data up without a backend, which is why the accessors below ignore their backend
// argument. It stays quiet on a miss, for callers that have their own message or treat the miss as
// normal.
hal_brx_nat_module_data *mdata()
{
    return hal_brx_nat_module_data_get(nullptr);
}

// The module data, or NULL after "ERR invalid nat module data".
hal_brx_nat_module_data *mdata_logged()
{
    hal_brx_nat_module_data *d = mdata();
    if (!d)
        HAL_BRX_ERR("ERR invalid nat module data");
    return d;
}

// Releases records with std::free, so a rule put into either database must come from malloc or a
// relative, not from new.
HAL_BRX_NODISCARD int free_walk(void *value, void *)
{
    std::free(value);
    return 1;
}

// Frees the records first, as the table is the way to reach them, then the table. The reference
// parameter lets it null the owner's pointer, so a second call does nothing and the database
// operations see no database.
void db_free(hash_table_t *&db)
{
    if (!db)
        return;
    hash_table_foreach(db, free_walk, nullptr);
    hal_hash_table_zof_free(db);
    db = nullptr;
}

// On failure of the second table the first one stays allocated; the caller has to free it, which
// the undo step in hal_brx_nat_backend_init does.
HAL_BRX_NODISCARD uint8_t db_init(hal_brx_nat_entry &nat)
{
    nat.db.rule_db = hal_hash_table_zof_alloc("Backend NAT Rules Table", 1024,
                                              hal_brx_nat_rule_entry_zof_print_callback, nullptr, nullptr, 1);
    if (!nat.db.rule_db) {
        HAL_BRX_ERR("ERR NAT: failed to allocate memory");
        HAL_BRX_ERR("ERR NAT: failed to init nat rule db");
        return 0;
    }
    nat.db.config_rule_db = hal_hash_table_zof_alloc(
        "Backend NAT Config Rules Table", 256, hal_brx_nat_config_rule_entry_zof_print_callback, nullptr, nullptr, 1);
    if (!nat.db.config_rule_db) {
        HAL_BRX_ERR("ERR NAT: failed to allocate memory");
        HAL_BRX_ERR("ERR NAT: failed to init nat rule config db");
        return 0;
    }
    return 1;
}

bool supported()
{
    return hal_brx_module_is_registered(HAL_BRX_MODULE_NAT) != 0;
}

// The generic find, add and delete of both databases (their records begin
// with the 32-bit software id).
template <class Record>
HAL_BRX_NODISCARD uint8_t db_find(hash_table_t *db, uint32_t sw_id, Record **out, const char *what, const char *fn)
{
    // Without a database *out is not written, unlike a plain miss, which sets it to null. Callers
    // should go by the return value before using *out.
    if (!db)
        return 0;
    void *value = nullptr;
    // An entry stored with a null value counts as not found, so a result of 1 comes with a usable
    // record.
    const bool found = hash_table_find(db, &sw_id, sizeof sw_id, &value) != 0 && value;
    // Ids are unsigned but logged as signed: HAL_BRX_NAT_SW_ID_NONE, 0xFFFFFFFF, appears as -1.
    HAL_BRX_TRACE(pi_nat, dbg, "NAT : %s NAT: %s %d %s", fn, what, static_cast<int>(sw_id),
                  found ? "found" : "not found");
    if (out)
        *out = found ? static_cast<Record *>(value) : nullptr;
    return found ? 1 : 0;
}

template <class Record>
HAL_BRX_NODISCARD uint8_t db_add(hash_table_t *db, Record *rec, const char *what, const char *fn)
{
    if (!db || !rec)
        return 0;
    void *value = nullptr;
    // Refuses a duplicate id and keeps the record already stored: adding id 7 twice logs that 7
    // already exists and returns 0. The refused record is not freed here, so it remains the
    // caller's to release.
    if (hash_table_find(db, &rec->sw_id, sizeof rec->sw_id, &value)) {
        HAL_BRX_ERR("ERR NAT: %s %d already exists", what, static_cast<int>(rec->sw_id));
        return 0;
    }
    if (!hash_table_add(db, &rec->sw_id, sizeof rec->sw_id, rec))
        return 0;
    HAL_BRX_TRACE(pi_nat, dbg, "NAT : %s NAT: successfully added %s %d to db", fn, what, static_cast<int>(rec->sw_id));
    return 1;
}

template <class Record>
HAL_BRX_NODISCARD uint8_t db_delete(hash_table_t *db, Record *rec, const char *what, const char *fn)
{
    if (!db || !rec)
        return 0;
    void *value = nullptr;
    // Removes by the id in rec and does not free the record; once this returns 1, db_free no
    // longer reaches it, so the caller must release it.
    if (!hash_table_delete(db, &rec->sw_id, sizeof rec->sw_id, &value)) {
        HAL_BRX_ERR("ERR NAT: %s %d doesn't exist", what, static_cast<int>(rec->sw_id));
        return 0;
    }
    HAL_BRX_TRACE(pi_nat, dbg, "NAT : %s NAT: successfully deleted %s %d from db", fn, what,
                  static_cast<int>(rec->sw_id));
    return 1;
}

// What the instance holds, given back without SDK calls: the record goes
// with the switch, and the chip's objects with it.
void instance_memory_free(hal_brx_nat_module_data &d)
{
    // Nulls or resets what it frees, so the module data holds no stale pointers afterwards.
    hal_brx_nat_entry &nat = d.nat;
    db_free(nat.db.rule_db);
    db_free(nat.db.config_rule_db);
    for (hal_brx_flx_nat_acl *acl : {&nat.flx.data.snat, &nat.flx.data.dnat}) {
        hal_brx_flx_nat_rules &r = acl->region.nat_flx_rules;
        // The lists hang off the individual slots, so they go before the slot array itself. The
        // test of flx_rules covers an ACL whose array was not allocated, whatever its count says.
        for (uint32_t i = 0; r.flx_rules && i < r.n_flx_rules; ++i) {
            std::free(r.flx_rules[i].key_desc_list);
            std::free(r.flx_rules[i].action_list);
        }
        std::free(r.flx_rules);
        std::free(r.counter_ids);
        std::free(r.l4_ranges);
        hal_brx_acl_id_list_free(&acl->nat_acl_id_list);
        std::free(acl->key_list.keys);
        *acl = {};
    }
    std::free(nat.flx.id_db.rule_ids.bytes);
    std::free(nat.flx.id_db.config_rule_ids.bytes);
    nat.flx.id_db = {};
    // The table is freed without walking its values: its one value is the instance embedded in the
    // module data, not a heap block, and std::free on it would corrupt the heap.
    if (d.hal_brx_nat_ht) {
        hal_hash_table_zof_free(d.hal_brx_nat_ht);
        d.hal_brx_nat_ht = nullptr;
    }
}

struct nat_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_NAT;
    static constexpr const char *word = "nat";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_nat_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        // The backend also answers 1 when dynamic NAT is disabled, so the module still comes up in
        // that case, with no NAT table and hal_brx_nat_initialised returning 0.
        if (hal_brx_nat_backend_init(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Failed to initialise nat backend");
            return 0;
        }
        return 1;
    }
    static void own_free(hal_brx_module_ctx *ctx)
    {
        // Clears memory alone and sends nothing to the chip; an orderly removal of the ACLs is the
        // work of hal_brx_nat_backend_deinit.
        instance_memory_free(*hal_brx::data_of<HAL_BRX_MODULE_NAT>(ctx->module));
    }
    static void missing() { HAL_BRX_ERR("ERR invalid nat engine"); }
};

} // namespace

HAL_BRX_MODULE_DEFINE(nat, nat, nat_module);

extern "C" {

hal_brx_nat_config *hal_brx_nat_config_get(hal_brx_backend *)
{
    hal_brx_nat_module_data *d = mdata_logged();
    return d ? &d->nat.config : nullptr;
}

uint8_t hal_brx_nat_initialised(hal_brx_backend *)
{
    hal_brx_nat_module_data *d = mdata_logged();
    return d && d->hal_brx_nat_ht ? 1 : 0;
}

hal_brx_nat_entry *hal_brx_nat_get(hal_brx_backend *)
{
    hal_brx_nat_module_data *d = mdata_logged();
    return d ? &d->nat : nullptr;
}

// Returns the address of the pointer, not the table. A non-null result therefore does not mean a
// database exists: before initialisation and after tear-down the pointer it leads to is null.
hash_table_t **hal_brx_nat_rule_db_get(hal_brx_backend *backend)
{
    hal_brx_nat_entry *nat = hal_brx_nat_get(backend);
    return nat ? &nat->db.rule_db : nullptr;
}

hash_table_t **hal_brx_nat_config_rule_db_get(hal_brx_backend *backend)
{
    hal_brx_nat_entry *nat = hal_brx_nat_get(backend);
    return nat ? &nat->db.config_rule_db : nullptr;
}

hal_brx_flx_nat_entry *hal_brx_flx_nat_get(hal_brx_backend *)
{
    hal_brx_nat_module_data *d = mdata();
    if (!d)
        HAL_BRX_ERR("ERR invalid nat module");
    // Callers get a reference into the module data and need no null check, because a missing
    // instance is handled as fatal here instead of being returned.
    HAL_BRX_MODULE_FATAL_IF(!d);
    return &d->nat.flx;
}

uint8_t hal_brx_nat_rule_db_find(hash_table_t *db, uint32_t sw_id, hal_brx_nat_rule **out)
{
    // Passing __func__ from the wrapper makes the trace name this function rather than the shared
    // template.
    return db_find(db, sw_id, out, "nat rule", __func__);
}

uint8_t hal_brx_nat_rule_db_add(hash_table_t *db, hal_brx_nat_rule *rule)
{
    return db_add(db, rule, "nat rule", __func__);
}

uint8_t hal_brx_nat_rule_db_delete(hash_table_t *db, hal_brx_nat_rule *rule)
{
    return db_delete(db, rule, "nat rule", __func__);
}

uint8_t hal_brx_nat_config_rule_db_find(hash_table_t *db, uint32_t sw_id, hal_brx_nat_config_rule **out)
{
    return db_find(db, sw_id, out, "nat config rule", __func__);
}

uint8_t hal_brx_nat_config_rule_db_add(hash_table_t *db, hal_brx_nat_config_rule *rule)
{
    return db_add(db, rule, "nat config rule", __func__);
}

uint8_t hal_brx_nat_config_rule_db_delete(hash_table_t *db, hal_brx_nat_config_rule *rule)
{
    return db_delete(db, rule, "nat config rule", __func__);
}

uint8_t hal_brx_nat_backend_init(hal_brx_backend *backend)
{
    hal_brx_nat_module_data *d = mdata();
    if (!d) {
        HAL_BRX_DBG("invalid nat instance");
        return 1;
    }
    hal_brx_nat_entry &nat = d->nat;
    nodes_add();
    if (!hal_is_dynamic_nat_enabled()) {
        HAL_BRX_INFO("NAT: dynamic nat is not enabled");
        return 1;
    }
    // A repeated bring-up must stop here: going on would overwrite the pointers to the live
    // databases and the NAT table.
    if (d->hal_brx_nat_ht) {
        HAL_BRX_DBG("NAT: already initialised");
        return 1;
    }
    // Objects left by an earlier tear-down are destroyed before new ACLs are built. If some still
    // remain, the flag stays 1 and the bring-up goes on.
    if (d->leftovers_pending)
        d->leftovers_pending = hal_brx_flx_nat_leftovers_release() ? 0 : 1;
    // Takes a snapshot of the sizes, by default {0, 1024, 64}. A later write to the keys does not
    // change the running instance; it counts from the next initialisation.
    nat.config = {0, hal_brx_nat_table_size, hal_brx_nat_config_table_size};
    if (nat.config.nat_mode == 0) {
        nat.flx.config = {nat.config.rules_max, nat.config.config_rules_max};
        if (!hal_brx_flx_nat_init(backend, &nat.flx)) {
            HAL_BRX_ERR("ERR NAT: failed to init nat flex module");
            hal_brx::dropped(hal_brx_nat_backend_deinit(backend), hal_brx::why::best_effort_cleanup);
            return 0;
        }
    }
    // Serves a failure at any step after the flex part is up: db_free accepts a null database, so
    // it does not matter how far db_init came. The lambda returns 0 so that callers can return its
    // result directly.
    auto undo = [&] {
        // Not initialised yet, so the tear-down below would skip: undo here.
        hal_brx::dropped(hal_brx_flx_nat_deinit(backend, &nat.flx), hal_brx::why::best_effort_cleanup);
        db_free(nat.db.rule_db);
        db_free(nat.db.config_rule_db);
        return uint8_t{0};
    };
    if (!db_init(nat)) {
        HAL_BRX_ERR("ERR NAT: failed to init nat db");
        return undo();
    }
    // Set before the add below, which uses this field as the key of the instance in the NAT table.
    nat.marker = HAL_BRX_NAT_MARKER;
    // Created last on purpose: this pointer is the sign of being initialised, so a half-built
    // instance is not taken for a finished one.
    d->hal_brx_nat_ht =
        hal_hash_table_zof_alloc("Backend NAT Table", 1, hal_brx_nat_entry_zof_print_callback, nullptr, nullptr, 1);
    if (!d->hal_brx_nat_ht) {
        HAL_BRX_ERR("ERR NAT: failed to allocate memory");
        return undo();
    }
    HAL_BRX_MODULE_FATAL_IF(!hash_table_add(d->hal_brx_nat_ht, &nat.marker, sizeof nat.marker, &nat));
    return 1;
}

uint8_t hal_brx_nat_backend_deinit(hal_brx_backend *backend)
{
    hal_brx_nat_module_data *d = mdata();
    if (!d) {
        HAL_BRX_ERR("ERR invalid nat meta data");
        return 0;
    }
    // A tear-down sent again after one that left objects in the chip
    // destroys them again, and answers whether any is still left.
    if (!d->hal_brx_nat_ht) {
        // With the flag at 1, a successful release sets it to 0 and the call answers 1; a failed
        // one keeps it and answers 0, so the caller can try again.
        if (d->leftovers_pending)
            d->leftovers_pending = hal_brx_flx_nat_leftovers_release() ? 0 : 1;
        return d->leftovers_pending ? 0 : 1;
    }
    // The table must hold exactly the one instance added at bring-up; another count means the
    // state is broken.
    HAL_BRX_MODULE_FATAL_IF(hash_table_count(d->hal_brx_nat_ht) != 1);
    // An ACL its group keeps stays bound, with the whole instance, for the
    // tear-down sent again.
    if (!hal_brx_flx_nat_acl_group_unbind(backend)) {
        // The unbind may have taken out one ACL before failing on another, so both are bound
        // again. Returning with hal_brx_nat_ht still set keeps the instance initialised, and the
        // next tear-down starts from the beginning.
        hal_brx::dropped(hal_brx_flx_nat_acl_group_bind(backend), hal_brx::why::best_effort_cleanup);
        HAL_BRX_ERR("ERR NAT: failed to deinit nat flex module");
        return 0;
    }
    if (!hal_brx_flx_nat_deinit(backend, &d->nat.flx)) {
        HAL_BRX_ERR("ERR NAT: failed to deinit nat flex module");
        // From here a failure no longer stops the tear-down: the databases and the table still go,
        // and the flag carries the remaining work to the next tear-down or bring-up.
        d->leftovers_pending = 1;
    }
    db_free(d->nat.db.rule_db);
    db_free(d->nat.db.config_rule_db);
    hal_hash_table_zof_free(d->hal_brx_nat_ht);
    d->hal_brx_nat_ht = nullptr;
    return d->leftovers_pending ? 0 : 1;
}

int hal_brx_nat_resource_query(const char *, zof_out *, void *)
{
    // Cleared first so that a disabled feature or a missing database shows 0 instead of the counts
    // of an earlier read.
    info.config_snat_count = info.config_dnat_count = info.snat_count = info.dnat_count = 0;
    if (hal_is_dynamic_nat_enabled()) {
        // Without module data or databases the counts stay 0, quietly.
        if (hal_brx_nat_module_data *d = mdata()) {
            if (d->nat.db.config_rule_db)
                info.config_snat_count = info.config_dnat_count =
                    static_cast<uint32_t>(hash_table_count(d->nat.db.config_rule_db));
            if (d->nat.db.rule_db)
                info.snat_count = info.dnat_count = static_cast<uint32_t>(hash_table_count(d->nat.db.rule_db));
        }
    }
    // The maxima come from the size keys, not from the configuration stored in the instance. SNAT
    // and DNAT figures are equal because a rule takes one entry in each of the two ACLs.
    info.config_snat_max = info.config_dnat_max = hal_brx_nat_config_table_size;
    info.snat_max = info.dnat_max = hal_brx_nat_table_size;
    return 0;
}

int hal_brx_nat_table_config_change(const char *path, zof_out *out, void *)
{
    const char *value = zof_get(out);
    // Only logs; the new size has no effect until the next initialisation reads it. A missing
    // value is logged as 0 entries.
    HAL_BRX_INFO("%s changed to %d entries", path ? path : "", value ? std::atoi(value) : 0);
    return 0;
}

uint8_t hal_brx_nat_hw_init(hal_brx_backend *backend)
{
    if (!supported()) {
        HAL_BRX_ERR("ERR NAT: unsupported platform");
        return 0;
    }
    return hal_brx_nat_backend_init(backend);
}

uint8_t hal_brx_nat_hw_deinit(hal_brx_backend *backend)
{
    if (!supported()) {
        HAL_BRX_ERR("ERR NAT: unsupported platform");
        return 0;
    }
    return hal_brx_nat_backend_deinit(backend);
}

uint8_t hal_brx_nat_config_hw_set(hal_brx_backend *backend, hal_nat_config *config)
{
    // Needs module data but not an initialised NAT, so it can answer before the bring-up has
    // filled in the sizes.
    const hal_brx_nat_config *c = hal_brx_nat_config_get(backend);
    if (!c || !config)
        return 0;
    *config = {c->nat_mode, c->rules_max, c->config_rules_max};
    return 1;
}

uint8_t hal_brx_nat_get_support_state(hal_brx_backend *, uint8_t *supported_out)
{
    // Support is told through *supported_out alone, as the result is 1 either way. The caller must
    // preset it to 0, since an unsupported chip leaves it as it was.
    if (supported() && supported_out)
        *supported_out = 1;
    return 1;
}

} // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_hw_init);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_hw_deinit);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_config_hw_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_get_support_state);
