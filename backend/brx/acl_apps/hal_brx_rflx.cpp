// Reflexive ACLs, the host-facing half: the instance, its sizing keys and
// state nodes, the rule and config-rule databases, slots 250 to 259 and the
// conversion of the daemon's flows into flex reflexive rules.
#include "hal_brx_rflx.h"
#include "show/hal_brx_table_print.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include <hal_acl.h>
#include <kq_rm.h>

#include "acl/hal_brx_acl_intf.h"
#include "core/hal_brx_backend.h"
#include "acl/hal_brx_backend_slots_acl.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "core/hal_brx_kestd_conf.h"
#include "l3/hal_brx_l3.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "hal_brx_rflx_rule.h"
#include "core/hal_brx_zof.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

extern "C" {

// Holds the single reflexive ACL instance and carries the daemon's flows and config rules through
// to the flex module, which programs them. Init registers the sizing and state nodes, brings up
// the flex part, then the two databases, and publishes the instance table last; that table being
// non-null is what marks the feature as initialised, and rule operations are refused without it.
// An added rule is converted, written to the hardware and recorded under its software id together
// with the hardware id it got. Update, delete and ageing start from that record, and the state
// nodes count the records.
hal_brx_rflx_entry g_rflx = {};
HAL_BRX_RESET(rflx_instance)
{
    g_rflx = {};
}

} // extern "C"

namespace {

// Bucket counts of the two hash tables, not limits on the number of rules. 20480 is twice 10240,
// the highest figure given for the table_size node, and 40 equals the highest one for
// config_table_size.
constexpr uint32_t kRulesBuckets = 20480;
constexpr uint32_t kConfigRulesBuckets = 40;

// Values of the two sizing nodes; they start at their defaults (the state
// tree never writes a default into its variable).
uint32_t rflx_table_size = 1024;
uint32_t rflx_config_table_size = 10;
HAL_BRX_RESET_TO_START(rflx_table_size);
HAL_BRX_RESET_TO_START(rflx_config_table_size);

// The six state values, one variable each.
struct state_values {
    uint32_t config_count, config_max, irflx_count, irflx_max, erflx_count, erflx_max;
};
// The state nodes keep pointers to these members, so the variable has to outlive them and cannot
// be local to nodes_register.
state_values rflx_state = {};
HAL_BRX_RESET_TO_START(rflx_state);

void nodes_register()
{
    using hal_brx::zof::add_logged;
    // The file gives a size only to a node it creates: on a later bring-up
    // the node holds what the operator may have written since, which the
    // file must not overwrite.
    const bool first[] = {!zof_exists("/config/rflx/table_size"), !zof_exists("/config/rflx/config_table_size")};
    // The two sizing nodes are writable, and a write calls hal_brx_rflx_table_config_change. The
    // state nodes further down are read-only and have a query callback instead.
    hal_brx::dropped(add_logged(
        "/config/rflx/table_size",
        hal_brx::zof::number("Reflexive ACLs Rule Table Limits", 0644, &rflx_table_size, 1024, 1024, 10240, 1), nullptr,
        hal_brx_rflx_table_config_change), hal_brx::why::logged);
    hal_brx::dropped(add_logged(
        "/config/rflx/config_table_size",
        hal_brx::zof::number("Reflexive ACL Config Rule Table Limits", 0644, &rflx_config_table_size, 10, 10, 40, 1),
        nullptr, hal_brx_rflx_table_config_change), hal_brx::why::logged);
    // The order must match that of the first array above, as both are indexed by the same i.
    // Whether a node existed had to be noted before the nodes were added, since after that both
    // exist.
    const char *const keys[] = {"rflx/table_size", "rflx/config_table_size"};
    for (size_t i = 0; i < std::size(keys); ++i)
        if (first[i])
            hal_brx::dropped(zof_config_load(HAL_BRX_KESTD_CONF, "/config/", keys[i]), hal_brx::why::read_changes_nothing);
    // This table is local, but what the nodes keep from it is not: the value pointers lead into
    // rflx_state and the help texts are literals.
    const struct {
        const char *suffix;
        const char *help;
        uint32_t *value;
    } nodes[] = {
        {"/config_rule/rflx_count", "Config reflexive acl rules in use", &rflx_state.config_count},
        {"/config_rule/rflx_max", "Config reflexive acl maximum rules available", &rflx_state.config_max},
        {"/reflexive/irflx_count", "Ingress Reflexive acl rules in use", &rflx_state.irflx_count},
        {"/reflexive/irflx_max", "Ingress Reflexive acl maximum rules available", &rflx_state.irflx_max},
        {"/reflexive/erflx_count", "Egress Reflexive acl rules in use", &rflx_state.erflx_count},
        {"/reflexive/erflx_max", "Egress Reflexive acl maximum rules available", &rflx_state.erflx_max},
    };
    for (const auto &n : nodes) {
        // The path is allocated for each node, for example /run/rflx_info/config_rule/rflx_count,
        // and is freed once the node is added. If one cannot be built, that node is left out and
        // the rest are still registered.
        char *path = zof_make_path("/run/rflx_info%s", n.suffix);
        if (!path)
            continue;
        // The value pointer is passed twice: as the variable behind the node and as the context
        // from which hal_brx_rflx_resource_query knows which of the six values to print.
        hal_brx::dropped(add_logged(path, hal_brx::zof::number(n.help, 0444, n.value), hal_brx_rflx_resource_query, nullptr,
                         n.value), hal_brx::why::logged);
        std::free(path);
    }
}

template <class Record>
void db_free(hash_table_t *&table)
{
    // The table pointer comes in by reference and is nulled at the end, so a table that was never
    // allocated, or has been freed already, is simply passed over. The undo path of init depends
    // on this after a partial db_init.
    if (!table)
        return;
    // The database owns its records, so each is freed here. Returning the remove code lets the
    // walk itself unlink the entry, leaving the table empty before it is freed.
    hash_table_foreach(
        table,
        [](void *value, void *) {
            std::free(static_cast<Record *>(value));
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hal_hash_table_zof_free(table);
    table = nullptr;
}

// Allocates both tables or returns 0. If the second one fails, the first stays allocated for the
// caller to release; hal_brx_rflx_backend_init does so through db_deinit.
HAL_BRX_NODISCARD uint8_t db_init(hal_brx_rflx_db *db)
{
    db->rules = hal_hash_table_zof_alloc("Backend RFLX Rules Table", kRulesBuckets,
                                         hal_brx_rflx_rule_entry_zof_print_callback, nullptr, nullptr, 1);
    if (!db->rules) {
        HAL_BRX_ERR("ERR RFLX: failed to allocate memory");
        HAL_BRX_ERR("ERR RFLX: failed to init rflx rule db");
        return 0;
    }
    db->config_rules = hal_hash_table_zof_alloc("Backend RFLX Config Rules Table", kConfigRulesBuckets,
                                                hal_brx_rflx_config_rule_entry_zof_print_callback, nullptr, nullptr, 1);
    if (!db->config_rules) {
        HAL_BRX_ERR("ERR RFLX: failed to allocate memory");
        HAL_BRX_ERR("ERR RFLX: failed to init rflx rule config db");
        return 0;
    }
    return 1;
}

void db_deinit(hal_brx_rflx_db *db)
{
    db_free<hal_brx_rflx_rule>(db->rules);
    db_free<hal_brx_rflx_config_rule>(db->config_rules);
}

// The router interface of an interface key, or the invalid id: an SVI key
// through its interface record, any other through the ACL core.
uint16_t key_rif(hal_brx_backend *backend, const hal_if_key &key)
{
    // An SVI key without an interface record yields the invalid id, which match_to_setup takes as
    // no interface key.
    if (key.type == HAL_IF_TYPE_SVI_BR) {
        hal_brx_if_t *ifp = hal_brx_ifp_get(backend, &key);
        return ifp ? ifp->l3_intf_id : hal_brx_rif_invalid_id();
    }
    return hal_brx_acl_if_key_to_l3_interface(backend, &key);
}

void match_to_setup(hal_brx_backend *backend, const hal_rflx_match &m, hal_brx_rflx_setup *setup)
{
    // Converts one match into the setup of one half. A flag is set only for a field that was
    // filled, so the flags tell the flex module which fields to use; they start from 0 here
    // whatever the setup held.
    setup->flags = 0;
    setup->family = m.family;
    uint8_t mask[16] = {};
    if (m.family == HAL_BRX_RFLX_AF_INET) {
        // A full /32 mask goes into the first 4 of 16 bytes. One mask is prepared up front because
        // both addresses of a flow are matched exactly.
        const uint32_t m32 = hal_ipprefix_to_mask(32);
        std::memcpy(mask, &m32, 4);
    }
    if (m.flags & HAL_RFLX_MATCH_SIP) {
        std::memcpy(setup->sip, m.sip, 16);
        std::memcpy(setup->sip_mask, mask, 16);
        setup->flags |= HAL_BRX_RFLX_SPEC_SIP;
    }
    if (m.flags & HAL_RFLX_MATCH_DIP) {
        std::memcpy(setup->dip, m.dip, 16);
        std::memcpy(setup->dip_mask, mask, 16);
        setup->flags |= HAL_BRX_RFLX_SPEC_DIP;
    }
    // The protocol is part of each flow's key without a flag being asked for, unlike addresses,
    // ports and interfaces.
    setup->proto = m.proto;
    setup->flags |= HAL_BRX_RFLX_SPEC_PROTO;
    if (m.flags & HAL_RFLX_MATCH_SPORT) {
        // A flow has one port and the setup holds a range, so port 53 becomes 53 to 53.
        setup->sport_min = setup->sport_max = m.sport;
        setup->flags |= HAL_BRX_RFLX_SPEC_SPORT;
    }
    if (m.flags & HAL_RFLX_MATCH_DPORT) {
        setup->dport_min = setup->dport_max = m.dport;
        setup->flags |= HAL_BRX_RFLX_SPEC_DPORT;
    }
    // One interface key covers input and output, so it is resolved once and a match with both
    // flags gets the same id in both places. If there is no router interface, neither flag is set
    // and the rest of the match is still used.
    if (m.flags & (HAL_RFLX_MATCH_IIF | HAL_RFLX_MATCH_OIF)) {
        const uint16_t rif = key_rif(backend, m.ifkey);
        if (rif != hal_brx_rif_invalid_id()) {
            if (m.flags & HAL_RFLX_MATCH_IIF) {
                setup->irif = rif;
                setup->flags |= HAL_BRX_RFLX_SPEC_IRIF;
            }
            if (m.flags & HAL_RFLX_MATCH_OIF) {
                setup->erif = rif;
                setup->flags |= HAL_BRX_RFLX_SPEC_ERIF;
            }
        }
    }
}

// The enables, actions and priorities of both halves.
void halves_from(const hal_rflx_rule &rule, hal_brx_flx_rflx_rule *out)
{
    // A direction of both enables the two halves, ingress or egress just one, and any other value
    // leaves both disabled.
    out->irflx.enabled = rule.direction == HAL_RFLX_DIR_INGRESS || rule.direction == HAL_RFLX_DIR_BOTH;
    out->erflx.enabled = rule.direction == HAL_RFLX_DIR_EGRESS || rule.direction == HAL_RFLX_DIR_BOTH;
    // The rule's actions go to the ingress half alone. The egress half has its flags set to 0,
    // whatever the rule asks for. Only the carried and trap flags are translated; others are
    // dropped.
    out->irflx.action_flags = 0;
    if (rule.action_flags & HAL_RFLX_ACTION_CARRIED)
        out->irflx.action_flags |= HAL_BRX_RFLX_ACTION_CARRIED;
    if (rule.action_flags & HAL_RFLX_ACTION_TRAP)
        out->irflx.action_flags |= HAL_BRX_RFLX_ACTION_TRAP;
    out->erflx.action_flags = 0;
    // Both halves share the daemon's priority, so they rank alike on either side.
    out->irflx.priority = out->erflx.priority = rule.priority;
}

void rule_convert(hal_brx_backend *backend, const hal_rflx_rule &rule, int32_t hw_id, hal_brx_flx_rflx_rule *out)
{
    *out = {};
    // Marks a flow, as opposed to a config rule, which is sent with 1. The same distinction is the
    // second argument of hal_brx_flx_rflx_rule_delete.
    out->config = 0;
    out->hw_id = hw_id;
    // Normally match_a describes the ingress half and match_b the egress half; swap exchanges
    // them. Direction and actions are not exchanged, so with swap set and direction ingress the
    // enabled half is built from match_b.
    const hal_rflx_match &ingress = rule.swap ? rule.match_b : rule.match_a;
    const hal_rflx_match &egress = rule.swap ? rule.match_a : rule.match_b;
    match_to_setup(backend, ingress, &out->irflx.setup);
    match_to_setup(backend, egress, &out->erflx.setup);
    halves_from(rule, out);
}

// Rule and config-rule operations need the databases: while the feature is
// not initialised they are refused without touching anything.
HAL_BRX_NODISCARD bool refuse_uninitialised(const char *what, uint32_t sw_id)
{
    // The table pointer is a sufficient test because init sets it after the flex part and both
    // databases are up, and deinit clears it at its end.
    if (g_rflx.table)
        return false;
    HAL_BRX_ERR("ERR RFLX: reflexive acls not initialised, %s %u refused", what, sw_id);
    return true;
}

// A missing table counts as not found. The record returned still belongs to the database, so a
// caller may change its data but may free it only after taking the entry out.
template <class Record>
Record *db_find(hash_table_t *table, uint32_t sw_id, const char *func, const char *what)
{
    void *value = nullptr;
    if (table && hash_table_find(table, &sw_id, sizeof sw_id, &value)) {
        HAL_BRX_TRACE(pi_acl, dbg, "RFLX : %s RFLX: %s %d found", func, what, static_cast<int>(sw_id));
        return static_cast<Record *>(value);
    }
    HAL_BRX_TRACE(pi_acl, dbg, "RFLX : %s RFLX: %s %d not found", func, what, static_cast<int>(sw_id));
    return nullptr;
}

// The key is the sw_id inside the record, so that field must be set before the call and left alone
// while the record is stored. On success the database holds the record; on failure it stays with
// the caller. A missing table is reported with the same message as a duplicate.
template <class Record>
HAL_BRX_NODISCARD uint8_t db_add(hash_table_t *table, Record *rec, const char *func, const char *what)
{
    if (!table || !hash_table_add(table, &rec->sw_id, sizeof rec->sw_id, rec)) {
        HAL_BRX_ERR("ERR RFLX: %s %d already exists", what, static_cast<int>(rec->sw_id));
        return 0;
    }
    HAL_BRX_TRACE(pi_acl, dbg, "RFLX : %s RFLX: successfully added %s %d to db", func, what,
                  static_cast<int>(rec->sw_id));
    return 1;
}

// Takes out the entry but does not free the record, nor hand it back. A caller therefore has to
// look the record up first and free it afterwards, as the two delete functions do.
HAL_BRX_NODISCARD uint8_t db_delete(hash_table_t *table, uint32_t sw_id, const char *func, const char *what)
{
    if (!table || !hash_table_delete(table, &sw_id, sizeof sw_id, nullptr)) {
        HAL_BRX_ERR("ERR RFLX: %s %d doesn't exist", what, static_cast<int>(sw_id));
        return 0;
    }
    HAL_BRX_TRACE(pi_acl, dbg, "RFLX : %s RFLX: successfully deleted %s %d from db", func, what,
                  static_cast<int>(sw_id));
    return 1;
}

} // namespace

extern "C" {

hal_brx_rflx_entry *hal_brx_rflx_get(hal_brx_backend *)
{
    // There is one instance for the whole process, so the backend argument is not used here or in
    // the accessors below.
    return &g_rflx;
}

hal_brx_flx_rflx_entry *hal_brx_flx_rflx_get(hal_brx_backend *)
{
    return &g_rflx.flx;
}

hal_brx_rflx_config *hal_brx_rflx_config_get(hal_brx_backend *)
{
    return &g_rflx.config;
}

uint8_t hal_brx_rflx_initialised(hal_brx_backend *)
{
    return g_rflx.table != nullptr;
}

// ---- databases ---------------------------------------------------------------------------

hal_brx_rflx_rule *hal_brx_rflx_rule_db_find(hal_brx_backend *, uint32_t sw_id)
{
    return db_find<hal_brx_rflx_rule>(g_rflx.db.rules, sw_id, __func__, "rflx rule");
}

uint8_t hal_brx_rflx_rule_db_add(hal_brx_backend *, hal_brx_rflx_rule *rule)
{
    return db_add(g_rflx.db.rules, rule, __func__, "rflx rule");
}

uint8_t hal_brx_rflx_rule_db_delete(hal_brx_backend *, uint32_t sw_id)
{
    return db_delete(g_rflx.db.rules, sw_id, __func__, "rflx rule");
}

hal_brx_rflx_config_rule *hal_brx_rflx_config_rule_db_find(hal_brx_backend *, uint32_t sw_id)
{
    return db_find<hal_brx_rflx_config_rule>(g_rflx.db.config_rules, sw_id, __func__, "rflx config rule");
}

uint8_t hal_brx_rflx_config_rule_db_add(hal_brx_backend *, hal_brx_rflx_config_rule *rule)
{
    return db_add(g_rflx.db.config_rules, rule, __func__, "rflx config rule");
}

uint8_t hal_brx_rflx_config_rule_db_delete(hal_brx_backend *, uint32_t sw_id)
{
    return db_delete(g_rflx.db.config_rules, sw_id, __func__, "rflx config rule");
}

// ---- lifecycle ---------------------------------------------------------------------------

uint8_t hal_brx_rflx_backend_init(hal_brx_backend *backend)
{
    // Comes before the enabled test, so the nodes exist even when the feature is off, and before
    // the sizes are copied, so values loaded from the configuration file take effect in this init.
    nodes_register();
    // A disabled feature is not an error: init reports success but leaves the table null, and rule
    // operations are then refused.
    if (hal_is_reflexive_acls_enabled() != 1) {
        HAL_BRX_INFO("RFLX: dynamic rflx is not enabled");
        return 1;
    }
    // A second init leaves the running instance, its records and its sizes untouched.
    if (hal_brx_rflx_initialised(backend)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "RFLX: already initialised");
        return 1;
    }
    hal_brx::dropped(hal_brx_flx_rflx_leftovers_release(backend), hal_brx::why::best_effort_cleanup);
    // The sizes are copied at this point, for the instance and for the flex part. A later write to
    // the sizing nodes does not change these copies; it counts at the next init.
    g_rflx.config = {rflx_table_size, rflx_config_table_size};
    g_rflx.flx.config = g_rflx.config;
    // Kept apart from ok, because ok also turns false when a later step fails, and the undo code
    // must know whether there is a flex part to tear down.
    const bool flx_up = hal_brx_flx_rflx_init(backend, &g_rflx.flx) != 0;
    bool ok = flx_up;
    if (!ok)
        HAL_BRX_ERR("ERR RFLX: failed to init rflx flex module");
    if (ok && !db_init(&g_rflx.db)) {
        HAL_BRX_ERR("ERR RFLX: failed to init rflx db");
        ok = false;
    }
    if (ok) {
        // The marker is the key of the instance's only entry, so it has to be set before the entry
        // is added.
        g_rflx.marker = HAL_BRX_RFLX_MARKER;
        hash_table_t *table =
            hal_hash_table_zof_alloc("Backend RFLX Table", 1, hal_brx_rflx_entry_zof_print_callback, nullptr, nullptr, 1);
        // A table with one bucket whose single value is g_rflx itself. The local pointer is copied
        // to the instance only once the entry is in, so a half-built table does not make the
        // feature look initialised.
        if (!table || !hash_table_add(table, &g_rflx.marker, sizeof g_rflx.marker, &g_rflx)) {
            HAL_BRX_ERR("ERR RFLX: failed to allocate memory");
            if (table)
                hal_hash_table_zof_free(table);
            ok = false;
        } else {
            g_rflx.table = table;
        }
    }
    if (ok)
        return 1;
    // Undo everything: the instance is not initialised (no table), so the
    // flex part (a failed one undid itself) and the databases go here.
    if (flx_up)
        hal_brx::dropped(hal_brx_flx_rflx_deinit(backend, &g_rflx.flx), hal_brx::why::best_effort_cleanup);
    // Copes with either database missing, so it fits every failure above: a failed flex init, a
    // partial db_init and a failed instance table.
    db_deinit(&g_rflx.db);
    return 0;
}

uint8_t hal_brx_rflx_backend_deinit(hal_brx_backend *backend)
{
    // Sent again after a tear-down that left counters in the chip: they are
    // destroyed again, and the answer says whether any is still left.
    if (!hal_brx_rflx_initialised(backend))
        return hal_brx_flx_rflx_leftovers_release(backend);
    // The result is kept while the tear-down goes on. Even with counters left behind, the
    // databases and the table are released and 0 is returned; a repeated call then finds no table
    // and takes the branch above.
    const uint8_t whole = hal_brx_flx_rflx_deinit(backend, &g_rflx.flx);
    if (!whole)
        HAL_BRX_ERR("ERR RFLX: failed to deinit rflx flex module");
    db_deinit(&g_rflx.db);
    // The entry is only cleared, not freed, since its value is the static g_rflx. That is why
    // db_free, which frees the values, is not used for this table.
    hash_table_clear(g_rflx.table);
    hal_hash_table_zof_free(g_rflx.table);
    g_rflx.table = nullptr;
    return whole;
}

uint8_t hal_brx_rflx_config_set(hal_brx_backend *, hal_rflx_config *config)
{
    // Data flows towards the caller: the sizes in force are written into the daemon's structure,
    // and nothing is taken from it. A null config is accepted and also gives 1.
    if (config) {
        config->rules_max = g_rflx.config.rules_max;
        config->config_rules_max = g_rflx.config.config_rules_max;
    }
    return 1;
}

int hal_brx_rflx_resource_query(const char *, zof_out *out, void *ctx)
{
    // All six values are refreshed on a query, whichever node was read. With the feature disabled
    // the counts are 0, while the maxima are still shown.
    const bool on = hal_is_reflexive_acls_enabled() == 1;
    // Enabled but not initialised: there are no databases to count.
    const uint32_t rules = on ? static_cast<uint32_t>(hash_table_count(g_rflx.db.rules)) : 0;
    rflx_state.config_count = on ? static_cast<uint32_t>(hash_table_count(g_rflx.db.config_rules)) : 0;
    // There is one record per flow whatever its direction, so the ingress and egress counts are
    // the same number: 12 recorded flows show as 12 in both, even if some enable only one half.
    rflx_state.irflx_count = rflx_state.erflx_count = rules;
    // The maxima come from the sizing variables and not from the copies taken at init, so they can
    // differ from what hal_brx_rflx_config_set reports until the next init.
    rflx_state.config_max = rflx_config_table_size;
    rflx_state.irflx_max = rflx_state.erflx_max = rflx_table_size;
    // Without an output or a context the call only refreshes the values.
    if (out && ctx)
        zof_printf(out, "%u\n", *static_cast<const uint32_t *>(ctx));
    return 0;
}

int hal_brx_rflx_table_config_change(const char *path, zof_out *out, void *)
{
    const char *text = zof_get(out);
    // Only logs the change, with 0 if there is no text; no table is resized here. The number shown
    // is what atoi makes of the text.
    HAL_BRX_INFO("%s changed to %d entries", path, text ? std::atoi(text) : 0);
    return 0;
}

// ---- flows ---------------------------------------------------------------------------------

uint8_t hal_brx_rflx_rule_add(hal_brx_backend *backend, hal_rflx_rule *rule)
{
    if (!rule || refuse_uninitialised("rflx rule", rule ? rule->sw_id : 0))
        return 0;
    auto *rec = static_cast<hal_brx_rflx_rule *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_rflx_rule)));
    // The record starts zeroed, so the cached counters and the aged mark are 0 before the first
    // ageing poll. The hardware id stays -1 until the chip has accepted the rule.
    rec->sw_id = rule->sw_id;
    rec->data.position = rule->priority;
    rec->data.hw_id = -1;
    hal_brx_flx_rflx_rule frule;
    rule_convert(backend, *rule, -1, &frule);
    // The hardware comes first because the record needs the id that this call puts in frule.
    if (!hal_brx_flx_rflx_rule_add(backend, &frule)) {
        HAL_BRX_ERR("ERR RFLX: failed to add rule %d to hw", static_cast<int>(rule->sw_id));
    } else {
        rec->data.hw_id = frule.hw_id;
        if (hal_brx_rflx_rule_db_add(backend, rec)) {
            // Set only when both the hardware and the database have the flow.
            rule->installed = 1;
            return 1;
        }
        HAL_BRX_ERR("ERR RFLX: failed to add rflx rule %d to db", static_cast<int>(rule->sw_id));
        // The slot this add programmed belongs to no record: withdraw it
        // before the record already there is deleted below.
        if (!hal_brx_flx_rflx_rule_delete(backend, 0, static_cast<uint32_t>(frule.hw_id)))
            HAL_BRX_ERR("ERR RFLX: failed to delete rule %d from hw %d", static_cast<int>(rule->sw_id),
                        static_cast<int>(frule.hw_id));
    }
    HAL_BRX_ERR("ERR RFLX: rflx rule add failed [%s]", hal_rflx_rule_to_string(rule));
    // Removes whatever is recorded under this id, so a failed add ends with no such flow. Say id 7
    // is installed in slot 3 and is added again into slot 4: the database refuses the second
    // record, slot 4 is withdrawn above, and this call removes slot 3 with its record. If nothing
    // is recorded, it only logs.
    hal_brx::dropped(hal_brx_rflx_rule_delete(backend, rule), hal_brx::why::best_effort_cleanup);
    // This is the new record, which the database did not take; an older one with the same id was
    // freed by the delete above.
    std::free(rec);
    return 0;
}

uint8_t hal_brx_rflx_rule_update(hal_brx_backend *backend, hal_rflx_rule *rule)
{
    if (!rule || refuse_uninitialised("rflx rule", rule ? rule->sw_id : 0))
        return 0;
    hal_brx_rflx_rule *rec = hal_brx_rflx_rule_db_find(backend, rule->sw_id);
    if (!rec) {
        HAL_BRX_ERR("ERR RFLX: failed to find rflx rule %d", static_cast<int>(rule->sw_id));
    } else {
        rec->data.position = rule->priority;
        // The setups of both halves stay zeroed, so an update carries the enables, actions and
        // priorities but no match. The hardware id tells the flex module which rule is meant.
        hal_brx_flx_rflx_rule frule{};
        frule.config = 0;
        frule.hw_id = rec->data.hw_id;
        halves_from(*rule, &frule);
        if (hal_brx_flx_rflx_rule_update(backend, &frule))
            return 1;
        HAL_BRX_ERR("ERR RFLX: failed to update rule %d to hw %d", static_cast<int>(rule->sw_id),
                    static_cast<int>(rec->data.hw_id));
    }
    HAL_BRX_ERR("ERR RFLX: rflx rule update failed [%s]", hal_rflx_rule_to_string(rule));
    return 0;
}

uint8_t hal_brx_rflx_rule_delete(hal_brx_backend *backend, hal_rflx_rule *rule)
{
    if (!rule || refuse_uninitialised("rflx rule", rule ? rule->sw_id : 0))
        return 0;
    // The record supplies the hardware id, and its pointer is kept for the free at the end,
    // because the database delete does not return it.
    hal_brx_rflx_rule *rec = hal_brx_rflx_rule_db_find(backend, rule->sw_id);
    if (!rec) {
        HAL_BRX_ERR("ERR RFLX: failed to find rflx rule %d", static_cast<int>(rule->sw_id));
        HAL_BRX_ERR("ERR RFLX: rflx rule delete failed [%s]", hal_rflx_rule_to_string(rule));
        return 0;
    }
    // An entry the chip kept goes on matching the flow: the record stays, so
    // the daemon's retry of the delete finds the flow and removes it.
    if (!hal_brx_flx_rflx_rule_delete(backend, 0, static_cast<uint32_t>(rec->data.hw_id))) {
        HAL_BRX_ERR("ERR RFLX: failed to delete rule %d from hw %d", static_cast<int>(rule->sw_id),
                    static_cast<int>(rec->data.hw_id));
        return 0;
    }
    if (!hal_brx_rflx_rule_db_delete(backend, rule->sw_id))
        HAL_BRX_ERR("ERR RFLX: failed to delete rflx rule %d to db", static_cast<int>(rule->sw_id));
    std::free(rec);
    return 1;
}

uint8_t hal_brx_rflx_rule_age_status_set(hal_brx_backend *backend, hal_rflx_rule *rule)
{
    if (!rule)
        return 0;
    // The table is tested here instead of through refuse_uninitialised, since this failure must
    // also put the daemon's rule in the unknown state.
    hal_brx_rflx_rule *rec = g_rflx.table ? hal_brx_rflx_rule_db_find(backend, rule->sw_id) : nullptr;
    if (!rec) {
        if (!g_rflx.table)
            HAL_BRX_ERR("ERR RFLX: reflexive acls not initialised, rflx rule %u refused", rule->sw_id);
        else
            HAL_BRX_ERR("ERR RFLX: failed to find rflx rule id %d in rflx rule db", static_cast<int>(rule->sw_id));
        hal_rflx_rule_state_update(HAL_RFLX_STATE_UNKNOWN, rule);
        return 0;
    }
    uint64_t in = 0, eg = 0;
    hal_brx_flx_rflx_rule_counter_get(backend, static_cast<uint32_t>(rec->data.hw_id), &in, &eg);
    // Idle means both counters are unchanged since the last poll. From a new record at 0/0, a
    // reading of 4/2 is stored without a state change, a second 4/2 marks the flow aged, and 4/3
    // makes it active again. A flow without traffic before its first poll ages at that poll.
    if (in == rec->data.irflx_cached_counter && eg == rec->data.erflx_cached_counter) {
        rec->data.aged = 1;
        hal_rflx_rule_state_update(HAL_RFLX_STATE_AGED, rule);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ACL, "RFLX: rflx rule %d aged", static_cast<int>(rule->sw_id));
    } else if (rec->data.aged) {
        // The state is updated only on the way back from aged, so a flow that stays busy causes no
        // repeated active events.
        rec->data.aged = 0;
        hal_rflx_rule_state_update(HAL_RFLX_STATE_ACTIVE, rule);
    }
    // Stored on every successful poll, so the next one measures only what happened in between.
    rec->data.irflx_cached_counter = in;
    rec->data.erflx_cached_counter = eg;
    return 1;
}

// ---- config rules -----------------------------------------------------------------------

uint8_t hal_brx_rflx_config_rule_add(hal_brx_backend *backend, hal_rflx_config_rule *rule)
{
    if (!rule || refuse_uninitialised("rflx config rule", rule ? rule->sw_id : 0))
        return 0;
    auto *rec = static_cast<hal_brx_rflx_config_rule *>(HAL_BRX_CALLOC(1, sizeof(hal_brx_rflx_config_rule)));
    rec->sw_id = rule->sw_id;
    rec->data.position = rule->position;
    rec->data.hw_id = -1;
    // A config rule goes down without match, action or priority: the flex call gets only the
    // config mark and an id of -1, and returns the slot it reserved. The position is kept in the
    // record alone.
    hal_brx_flx_rflx_rule frule{};
    frule.config = 1;
    frule.hw_id = -1;
    if (!hal_brx_flx_rflx_config_rule_add(backend, &frule)) {
        HAL_BRX_ERR("ERR RFLX: failed to add config rule %d to hw", static_cast<int>(rule->sw_id));
    } else {
        rec->data.hw_id = frule.hw_id;
        // On success the record belongs to the database and is freed by
        // hal_brx_rflx_config_rule_delete.
        if (hal_brx_rflx_config_rule_db_add(backend, rec))
            return 1;
        HAL_BRX_ERR("ERR RFLX: failed to add rflx config rule %d to db", static_cast<int>(rule->sw_id));
        // The config slot this add reserved belongs to no record.
        hal_brx::dropped(hal_brx_flx_rflx_rule_delete(backend, 1, static_cast<uint32_t>(frule.hw_id)), hal_brx::why::best_effort_cleanup);
    }
    HAL_BRX_ERR("ERR RFLX: rflx config rule add failed [%s]", hal_rflx_config_rule_to_string(rule));
    // Like the flow add, a failed add also removes a config rule already recorded under the same
    // id.
    hal_brx::dropped(hal_brx_rflx_config_rule_delete(backend, rule), hal_brx::why::best_effort_cleanup);
    std::free(rec);
    return 0;
}

uint8_t hal_brx_rflx_config_rule_delete(hal_brx_backend *backend, hal_rflx_config_rule *rule)
{
    if (!rule || refuse_uninitialised("rflx config rule", rule ? rule->sw_id : 0))
        return 0;
    hal_brx_rflx_config_rule *rec = hal_brx_rflx_config_rule_db_find(backend, rule->sw_id);
    if (!rec) {
        HAL_BRX_ERR("ERR RFLX: failed to find rflx config rule %d", static_cast<int>(rule->sw_id));
        HAL_BRX_ERR("ERR RFLX: rflx config rule delete failed [%s]", hal_rflx_config_rule_to_string(rule));
        return 0;
    }
    if (!hal_brx_flx_rflx_rule_delete(backend, 1, static_cast<uint32_t>(rec->data.hw_id)))
        HAL_BRX_ERR("ERR RFLX: failed to delete config rule %d from hw %d", static_cast<int>(rule->sw_id),
                    static_cast<int>(rec->data.hw_id));
    if (!hal_brx_rflx_config_rule_db_delete(backend, rule->sw_id))
        HAL_BRX_ERR("ERR RFLX: failed to delete rflx config rule %d from db", static_cast<int>(rule->sw_id));
    // The pointer was fetched before the entry was taken out; after this line no lookup can return
    // it.
    std::free(rec);
    return 1;
}

// ---- backend operations slots -------------------------------------------------------------

uint8_t hal_brx_rflx_hw_init(hal_brx_backend *backend, void *)
{
    const uint8_t rc = hal_brx_rflx_backend_init(backend);
    HAL_BRX_INFO("BRX Reflex ACLs HW initialized");
    return rc;
}

uint8_t hal_brx_rflx_hw_deinit(hal_brx_backend *backend)
{
    return hal_brx_rflx_backend_deinit(backend);
}

uint8_t hal_brx_rflx_config_hw_set(hal_brx_backend *backend, hal_rflx_config *config)
{
    return hal_brx_rflx_config_set(backend, config);
}

uint8_t hal_brx_rflx_config_rule_hw_add(hal_brx_backend *backend, hal_rflx_config_rule *rule)
{
    return hal_brx_rflx_config_rule_add(backend, rule);
}

uint8_t hal_brx_rflx_config_rule_hw_update(hal_brx_backend *, hal_rflx_config_rule *)
{
    // Config rules cannot be changed in place: the call returns 0 without looking at its
    // arguments.
    return 0;
}

uint8_t hal_brx_rflx_config_rule_hw_delete(hal_brx_backend *backend, hal_rflx_config_rule *rule, uint8_t)
{
    // The last argument of the slot is ignored, here and in hal_brx_rflx_rule_hw_delete; the
    // delete is the same whatever it holds.
    return hal_brx_rflx_config_rule_delete(backend, rule);
}

uint8_t hal_brx_rflx_rule_hw_add(hal_brx_backend *backend, hal_rflx_rule *rule)
{
    return hal_brx_rflx_rule_add(backend, rule);
}

uint8_t hal_brx_rflx_rule_hw_update(hal_brx_backend *backend, hal_rflx_rule *rule)
{
    return hal_brx_rflx_rule_update(backend, rule);
}

uint8_t hal_brx_rflx_rule_hw_delete(hal_brx_backend *backend, hal_rflx_rule *rule, uint8_t)
{
    return hal_brx_rflx_rule_delete(backend, rule);
}

uint8_t hal_brx_rflx_rule_hw_age_status_set(hal_brx_backend *backend, hal_rflx_rule *rule)
{
    return hal_brx_rflx_rule_age_status_set(backend, rule);
}

// ---- table printers ----------------------------------------------------------------------

} // extern "C"

// The slots name the thin hw functions, which pass straight on; the null and initialised checks
// are made in the functions they call.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_hw_init);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_hw_deinit);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_config_hw_set);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_config_rule_hw_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_config_rule_hw_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_config_rule_hw_delete);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_rule_hw_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_rule_hw_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_rule_hw_delete);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_rflx_rule_hw_age_status_set);
