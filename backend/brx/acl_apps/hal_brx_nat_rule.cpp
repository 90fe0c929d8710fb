// NAT rule operations: conversion of the daemon's config and dynamic NAT
// rules, their add, update and delete with the databases, and the ageing
// of dynamic rules.
#include "hal_brx_nat_rule.h"

#include <cstdlib>
#include <cstring>

#include <hal_acl.h>
#include <hal_nat.h>
#include <hal_route.h>

#include "acl/hal_brx_acl.h"
#include "acl/hal_brx_acl_intf.h"
#include "hal_brx_backend_slots_nat.h"
#include "acl/hal_brx_flx_acl_private.h"
#include "l3/hal_brx_l3.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "core/hal_brx_log.h"
#include "hal_brx_nat.h"
#include "utils/hal_brx_alloc.h"
#include "core/hal_brx_status.h"

namespace {

// Turns the daemon's NAT rules into setup descriptions with an SNAT and a DNAT half, writes them
// to the hardware and keeps a record per rule in a database keyed by software id. The hw functions
// test their arguments and pass on to the plain add, update, delete and ageing steps. Add stores
// the NAT id it got from the hardware in the record, and the later steps find the rule through
// that id, so a rule has to be added before they can work on it. Ageing compares packet counts
// with those cached in the record and moves the daemon's rule between its aged and active states.
constexpr uint32_t kNone = HAL_BRX_NAT_SW_ID_NONE;

// A software id the daemon never hands out as a rule's.
bool sw_id_valid(uint32_t sw_id)
{
    // The one reserved value is refused with a log line; 0 and all other ids pass.
    if (sw_id != kNone)
        return true;
    HAL_BRX_ERR("ERR NAT: invalid nat rule sw id 0x%x", sw_id);
    return false;
}

// Builds the key of a dynamic rule, which stands for one exact flow: host masks and single ports.
// Flags are OR-ed in, so the caller must hand over a zeroed key, as hal_brx_nat_rule_to_setup does
// by clearing the whole setup first.
void tuple_to_key(const hal_nat_tuple &t, hal_brx_flx_nat_key_setup &k)
{
    k.family = t.family;
    if (t.family == HAL_AF_INET) {
        // A prefix length of 32 gives a full host mask, held in the first 4 of the 16 mask bytes.
        // The masks are filled even when the tuple has no address; only the SIP and DIP flags
        // below say that an address is part of the key.
        const uint32_t mask = hal_ipprefix_to_mask(32);
        std::memcpy(k.src_mask, &mask, 4);
        std::memcpy(k.dst_mask, &mask, 4);
    }
    if (t.flags & HAL_NAT_TUPLE_SIP) {
        std::memcpy(k.src_addr, t.src_addr, 16);
        k.flags |= HAL_BRX_FLX_NAT_KEY_SIP;
    }
    if (t.flags & HAL_NAT_TUPLE_DIP) {
        std::memcpy(k.dst_addr, t.dst_addr, 16);
        k.flags |= HAL_BRX_FLX_NAT_KEY_DIP;
    }
    // The protocol goes in without a test, as a tuple has no flag consulted for it here. In
    // match_to_key it is optional.
    k.proto = t.proto;
    k.flags |= HAL_BRX_FLX_NAT_KEY_PROTO;
    if (t.flags & HAL_NAT_TUPLE_SPORT) {
        // The key holds port ranges, so one port becomes a range of one: port 443 gives min 443
        // and max 443.
        k.sport_min = k.sport_max = t.sport;
        k.flags |= HAL_BRX_FLX_NAT_KEY_SPORT;
    }
    if (t.flags & HAL_NAT_TUPLE_DPORT) {
        k.dport_min = k.dport_max = t.dport;
        k.flags |= HAL_BRX_FLX_NAT_KEY_DPORT;
    }
}

// Fills one half's action from one translation. The source argument picks which flags count: for
// the SNAT half only the source address and port are looked at, for the DNAT half only the
// destination ones, so a destination flag in an SNAT translation has no effect.
void translation_to_action(const hal_nat_translation &x, bool source, hal_brx_flx_nat_action_setup &a)
{
    // Trap excludes rewriting. The flags are assigned rather than OR-ed and the function returns,
    // so a translation flagged with both trap and a new source address yields the trap flag alone,
    // with family and address left as they were.
    if (x.flags & HAL_NAT_XLATE_TRAP) {
        a.flags = HAL_BRX_FLX_NAT_ACT_TRAP;
        return;
    }
    a.family = x.family;
    if (source) {
        if (x.flags & HAL_NAT_XLATE_SIP) {
            std::memcpy(a.new_src_addr, x.addr, 16);
            a.flags |= HAL_BRX_FLX_NAT_ACT_SIP;
        }
        if (x.flags & HAL_NAT_XLATE_SPORT) {
            a.new_sport = x.port;
            a.flags |= HAL_BRX_FLX_NAT_ACT_SPORT;
        }
    } else {
        if (x.flags & HAL_NAT_XLATE_DIP) {
            std::memcpy(a.new_dst_addr, x.addr, 16);
            a.flags |= HAL_BRX_FLX_NAT_ACT_DIP;
        }
        if (x.flags & HAL_NAT_XLATE_DPORT) {
            a.new_dport = x.port;
            a.flags |= HAL_BRX_FLX_NAT_ACT_DPORT;
        }
    }
}

// Shared by add and update, so that both derive the actions the same way. The rule's swap setting
// plays no part here: it exchanges the match keys only, while snat always feeds the SNAT half and
// dnat the DNAT half.
void dynamic_actions(const hal_nat_rule &r, hal_brx_flx_nat_rule_setup &setup)
{
    translation_to_action(r.snat, true, setup.snat.action);
    translation_to_action(r.dnat, false, setup.dnat.action);
}

// Builds the key of a config rule, which may be far wider than a dynamic one: masks and port
// ranges are taken from the match as they are, and a field whose flag is missing stays out of the
// key. As in tuple_to_key, the key must come in zeroed.
void match_to_key(hal_brx_backend *backend, const hal_nat_config_match &m, hal_brx_flx_nat_key_setup &k)
{
    if (m.flags & HAL_NAT_MATCH_SIP) {
        std::memcpy(k.src_addr, m.src.addr, 16);
        std::memcpy(k.src_mask, m.src.mask, 16);
        k.flags |= HAL_BRX_FLX_NAT_KEY_SIP;
    }
    if (m.flags & HAL_NAT_MATCH_DIP) {
        std::memcpy(k.dst_addr, m.dst.addr, 16);
        std::memcpy(k.dst_mask, m.dst.mask, 16);
        k.flags |= HAL_BRX_FLX_NAT_KEY_DIP;
    }
    if (m.flags & HAL_NAT_MATCH_PROTO) {
        k.proto = m.proto;
        k.flags |= HAL_BRX_FLX_NAT_KEY_PROTO;
    }
    if (m.flags & HAL_NAT_MATCH_SPORT) {
        // The range is copied without checking that min is not above max, so the order is up to
        // the caller.
        k.sport_min = m.sport_min;
        k.sport_max = m.sport_max;
        k.flags |= HAL_BRX_FLX_NAT_KEY_SPORT;
    }
    if (m.flags & HAL_NAT_MATCH_DPORT) {
        k.dport_min = m.dport_min;
        k.dport_max = m.dport_max;
        k.flags |= HAL_BRX_FLX_NAT_KEY_DPORT;
    }
    // A match has a single interface key that serves both directions. It is resolved once, and a
    // match flagged with both IIF and OIF gets the same router interface as its input and its
    // output.
    if (m.flags & (HAL_NAT_MATCH_IIF | HAL_NAT_MATCH_OIF)) {
        // An interface without a router interface adds no interface key.
        const uint16_t rif = hal_brx_acl_if_key_to_l3_interface(backend, &m.if_key);
        if (rif != hal_brx_rif_invalid_id()) {
            if (m.flags & HAL_NAT_MATCH_IIF) {
                k.in_rif = rif;
                k.flags |= HAL_BRX_FLX_NAT_KEY_IN_RIF;
            }
            if (m.flags & HAL_NAT_MATCH_OIF) {
                k.out_rif = rif;
                k.flags |= HAL_BRX_FLX_NAT_KEY_OUT_RIF;
            }
        }
    }
}

// A config rule passes only its trap flags on as actions; no address or port to translate to is
// set. The flags are OR-ed into a setup that both callers have zeroed.
void config_actions(const hal_nat_config_rule &r, hal_brx_flx_nat_rule_setup &setup)
{
    if (r.snat_action & HAL_NAT_CONFIG_ACTION_TRAP)
        setup.snat.action.flags |= HAL_BRX_FLX_NAT_ACT_TRAP;
    if (r.dnat_action & HAL_NAT_CONFIG_ACTION_TRAP)
        setup.dnat.action.flags |= HAL_BRX_FLX_NAT_ACT_TRAP;
}

// Gives null both when there is no database slot to be had and when the slot holds no table. The
// add functions test for this before they touch the hardware.
hash_table_t *rule_db(hal_brx_backend *backend)
{
    hash_table_t **db = hal_brx_nat_rule_db_get(backend);
    return db ? *db : nullptr;
}

hash_table_t *config_rule_db(hal_brx_backend *backend)
{
    hash_table_t **db = hal_brx_nat_config_rule_db_get(backend);
    return db ? *db : nullptr;
}

// A daemon rule must be in the state an event moves it to: a contract with
// the daemon, so anything else is a broken invariant.
void require_state(const hal_nat_rule *rule, uint32_t state)
{
    // A mismatch is fatal rather than an error return. age_status_set_acl is milder for the aged
    // and active states: there it sends the rule to the error state through age_error.
    HAL_BRX_MODULE_FATAL_IF(rule->nat_data.nat_rule_state != state);
}

// Common failure exit of the ageing functions: moves the daemon's rule to its error state and
// returns 0, so a caller can end with a single return statement.
HAL_BRX_NODISCARD uint8_t age_error(hal_nat_rule *rule)
{
    hal_nat_rule_state_update(HAL_NAT_RULE_EVENT_ERROR, rule);
    require_state(rule, HAL_NAT_RULE_STATE_ERROR);
    return 0;
}

// Ageing from the two rules of the daemon's NAT ACL table behind the rule.
HAL_BRX_NODISCARD uint8_t age_status_set_acl(hal_brx_backend *backend, hal_nat_rule *rule)
{
    const uint32_t sw_id = rule->nat_data.nat_rule_sw_id;
    const uint32_t snat_id = rule->nat_data.snat_acl_rule_id;
    const uint32_t dnat_id = rule->nat_data.dnat_acl_rule_id;
    hal_acl_table *tables = hal_acl_table_get();
    // The table is found by position, and its own id must agree with that position: entry 2 must
    // carry table id 2. If it does not, the rule ids below would index some other table, so this
    // is fatal.
    HAL_BRX_MODULE_FATAL_IF(!tables || tables[HAL_BRX_NAT_ACL_TABLE].table_id != HAL_BRX_NAT_ACL_TABLE);
    hal_acl_table &table = tables[HAL_BRX_NAT_ACL_TABLE];
    // Both halves need an ACL rule, since ageing compares a pair of counts. An unset id is caught
    // before the range checks so that it gets its own message.
    if (snat_id == kNone || dnat_id == kNone) {
        HAL_BRX_ERR("ERR NAT: invalid acl rule id %d/%d for nat rule id %d", static_cast<int>(snat_id),
                    static_cast<int>(dnat_id), static_cast<int>(sw_id));
        return age_error(rule);
    }
    // The ACL rule id is used directly as an index into the table's rule array, so it has to be
    // below n: with n at 8, ids 0 to 7 are accepted and 8 is refused.
    if (snat_id >= table.rules.n) {
        HAL_BRX_ERR("ERR NAT: failed to find acl snat rule id %d for nat rule id %d", static_cast<int>(snat_id),
                    static_cast<int>(sw_id));
        return age_error(rule);
    }
    if (dnat_id >= table.rules.n) {
        HAL_BRX_ERR("ERR NAT: failed to find acl dnat rule id %d for nat rule id %d", static_cast<int>(dnat_id),
                    static_cast<int>(sw_id));
        return age_error(rule);
    }
    // The record holds the counts of the previous poll and the aged mark; without it there is
    // nothing to compare with.
    hal_brx_nat_rule *rec = nullptr;
    if (!hal_brx_nat_rule_db_find(rule_db(backend), sw_id, &rec)) {
        HAL_BRX_ERR("ERR NAT: failed to find nat rule id %d in nat rule db", static_cast<int>(sw_id));
        return age_error(rule);
    }
    auto *snat = static_cast<hal_acl_rule *>(table.rules.a[snat_id]);
    auto *dnat = static_cast<hal_acl_rule *>(table.rules.a[dnat_id]);
    // An id within range whose place is empty means that the daemon's table and its NAT rule
    // disagree. That is treated as a broken invariant, unlike the bad ids above, which only put
    // the rule in the error state.
    HAL_BRX_MODULE_FATAL_IF(!snat || !dnat);
    HAL_BRX_MODULE_FATAL_IF(snat->action.nat.snat.nat_action_id == kNone ||
                            dnat->action.nat.snat.nat_action_id == kNone);
    // The counters are pulled into the ACL rules first, because last_packets is read from those
    // rules just below.
    hal_brx_flx_acl_rule_pull_flow_counters(backend, snat);
    hal_brx_flx_acl_rule_pull_flow_counters(backend, dnat);
    const auto snat_now = static_cast<int64_t>(snat->last_packets);
    const auto dnat_now = static_cast<int64_t>(dnat->last_packets);
    // Idle means that neither direction has changed since the last poll. The test is for equality,
    // so a count that went down, for instance after a restart, also counts as activity. Traffic in
    // one direction is enough to keep the rule from ageing.
    if (snat_now == rec->data.snat_cached && dnat_now == rec->data.dnat_cached) {
        rec->data.aged = 1;
        hal_nat_rule_state_update(HAL_NAT_RULE_EVENT_AGED, rule);
        if (rule->nat_data.nat_rule_state != HAL_NAT_RULE_STATE_AGED) {
            HAL_BRX_ERR("ERR NAT: age status set: nat rule %d acl %d/%d not aged", static_cast<int>(sw_id),
                        static_cast<int>(snat_id), static_cast<int>(dnat_id));
            return age_error(rule);
        }
        HAL_BRX_DBG("NAT: nat rule %d acl %d/%d aged", static_cast<int>(sw_id), static_cast<int>(snat_id),
                    static_cast<int>(dnat_id));
    } else if (rec->data.aged) {
        rec->data.aged = 0;
        hal_nat_rule_state_update(HAL_NAT_RULE_EVENT_ACTIVE, rule);
        if (rule->nat_data.nat_rule_state != HAL_NAT_RULE_STATE_ACTIVE)
            return age_error(rule);
    }
    // Today's counts become the reference for the next poll. This is the step that makes ageing
    // measure the time between two calls rather than the life of the rule.
    rec->data.snat_cached = snat_now;
    rec->data.dnat_cached = dnat_now;
    return 1;
}

} // namespace

extern "C" {

void hal_brx_nat_rule_to_setup(const hal_nat_rule *rule, hal_brx_flx_nat_rule_setup *setup)
{
    *setup = {};
    // The kind tells the shared flex functions that this is a dynamic rule, not a config rule. The
    // id of -1 means none assigned yet; hal_brx_nat_rule_add replaces it with the held id for a
    // rule already installed, and otherwise expects the hardware add to fill it in.
    setup->kind = HAL_BRX_FLX_NAT_KIND_RULE;
    setup->nat_id = -1;
    setup->snat.priority = setup->dnat.priority = rule->position;
    // By default the first tuple keys the SNAT half and the second the DNAT half. With swap set,
    // the second tuple goes to SNAT and the first to DNAT, while the actions stay where they are.
    const bool swap = rule->nat_data.swap != 0;
    tuple_to_key(swap ? rule->second : rule->first, setup->snat.key);
    tuple_to_key(swap ? rule->first : rule->second, setup->dnat.key);
    dynamic_actions(*rule, *setup);
}

void hal_brx_nat_config_rule_to_setup(hal_brx_backend *backend, const hal_nat_config_rule *rule,
                                     hal_brx_flx_nat_rule_setup *setup)
{
    *setup = {};
    setup->kind = HAL_BRX_FLX_NAT_KIND_CONFIG_RULE;
    setup->nat_id = -1;
    setup->snat.priority = setup->dnat.priority = rule->position;
    // Swap exchanges the two matches between the halves just as for dynamic rules; the trap
    // actions set afterwards are not exchanged.
    const bool swap = rule->swap != 0;
    match_to_key(backend, swap ? rule->second : rule->first, setup->snat.key);
    match_to_key(backend, swap ? rule->first : rule->second, setup->dnat.key);
    config_actions(*rule, *setup);
}

uint8_t hal_brx_nat_rule_add(hal_brx_backend *backend, hal_nat_rule *rule)
{
    // The software id is the database key and ties the daemon's rule to its record. Whether it is
    // already present decides between writing the rule again in place and creating a new one.
    const uint32_t sw_id = rule->nat_data.nat_rule_sw_id;
    if (hal_brx_nat_rule *held = nullptr; hal_brx_nat_rule_db_find(rule_db(backend), sw_id, &held)) {
        // The daemon's add sent again for an installed rule (its retry after
        // a timeout): the rule is written again in place and keeps its
        // record and NAT id; its counts restart as with any add.
        hal_brx_flx_nat_rule_setup fields;
        hal_brx_nat_rule_to_setup(rule, &fields);
        // The conversion leaves -1 here. The held id has to be put in so that the update reaches
        // the entries already in the chip.
        fields.nat_id = held->data.hw_id;
        held->data.position = rule->position;
        if (hal_brx_flx_nat_rule_update(backend, &fields)) {
            held->data.aged = 0;
            // The reference counts go back to 0 along with the aged mark, so the next ageing poll
            // compares with 0 as it would after a first add.
            held->data.snat_cached = held->data.dnat_cached = 0;
            return 1;
        }
        char text[512];
        HAL_BRX_ERR("ERR NAT: nat rule add failed [%s]", hal_nat_rule_to_string(rule, text, sizeof text));
        return 0;
    }
    auto *rec = HAL_BRX_CALLOC_OF(hal_brx_nat_rule, 1);
    *rec = {sw_id, {0, -1, rule->position, 0, 0}};
    hal_brx_flx_nat_rule_setup setup;
    hal_brx_nat_rule_to_setup(rule, &setup);
    bool ok = false;
    // Without an initialised instance nothing reaches the hardware.
    if (!rule_db(backend) || !hal_brx_flx_nat_rule_add(backend, &setup)) {
        HAL_BRX_ERR("ERR NAT: failed to add rule %d to hw", static_cast<int>(sw_id));
    } else if (setup.nat_id == -1) {
        HAL_BRX_ERR("ERR NAT: nat rule %d add failed, invalid nat id", static_cast<int>(sw_id));
    } else {
        // The id must be in the record before the record is stored: update, delete and ageing have
        // no other way to reach the hardware entries.
        rec->data.hw_id = setup.nat_id;
        ok = hal_brx_nat_rule_db_add(rule_db(backend), rec);
        if (!ok) {
            HAL_BRX_ERR("ERR NAT: failed to add nat rule %d to db", static_cast<int>(sw_id));
            // The new entries have no record to be removed by: they go now.
            hal_brx::dropped(hal_brx_flx_nat_rule_delete(backend, HAL_BRX_FLX_NAT_KIND_RULE, setup.nat_id), hal_brx::why::best_effort_cleanup);
        }
    }
    // From here on the database holds the record, and hal_brx_nat_rule_delete is what frees it.
    if (ok)
        return 1;
    char text[512];
    HAL_BRX_ERR("ERR NAT: nat rule add failed [%s]", hal_nat_rule_to_string(rule, text, sizeof text));
    hal_brx::dropped(hal_brx_nat_rule_delete(backend, rule), hal_brx::why::best_effort_cleanup);
    // On this path the record was not taken by the database, so it still belongs to this function.
    std::free(rec);
    return 0;
}

uint8_t hal_brx_nat_config_rule_add(hal_brx_backend *backend, hal_nat_config_rule *rule)
{
    const uint32_t sw_id = rule->nat_rule_sw_id;
    // Works like the dynamic add, but a config record has no ageing data, so writing the rule
    // again has no counts or aged mark to restore.
    if (hal_brx_nat_config_rule *held = nullptr; hal_brx_nat_config_rule_db_find(config_rule_db(backend), sw_id, &held)) {
        // An add sent again for an installed rule: written again in place.
        hal_brx_flx_nat_rule_setup fields;
        hal_brx_nat_config_rule_to_setup(backend, rule, &fields);
        fields.nat_id = held->data.hw_id;
        held->data.position = rule->position;
        if (hal_brx_flx_nat_rule_update(backend, &fields))
            return 1;
        char text[512];
        HAL_BRX_ERR("ERR NAT: nat config rule add failed [%s]",
                    hal_nat_config_rule_to_string(rule, text, sizeof text));
        return 0;
    }
    auto *rec = HAL_BRX_CALLOC_OF(hal_brx_nat_config_rule, 1);
    *rec = {sw_id, {rule->position, -1}};
    hal_brx_flx_nat_rule_setup setup;
    hal_brx_nat_config_rule_to_setup(backend, rule, &setup);
    bool ok = false;
    if (!config_rule_db(backend) || !hal_brx_flx_nat_rule_add(backend, &setup)) {
        HAL_BRX_ERR("ERR NAT: failed to add config rule %d to hw", static_cast<int>(sw_id));
    } else if (setup.nat_id == -1) {
        HAL_BRX_ERR("ERR NAT: config rule %d add failed, invalid nat id", static_cast<int>(sw_id));
    } else {
        // Stored ahead of the database add for the same reason as in the dynamic case: the record
        // is the only link from software id to hardware id.
        rec->data.hw_id = setup.nat_id;
        ok = hal_brx_nat_config_rule_db_add(config_rule_db(backend), rec);
        if (!ok) {
            HAL_BRX_ERR("ERR NAT: failed to add nat config rule %d to db", static_cast<int>(sw_id));
            hal_brx::dropped(hal_brx_flx_nat_rule_delete(backend, HAL_BRX_FLX_NAT_KIND_CONFIG_RULE, setup.nat_id), hal_brx::why::best_effort_cleanup);
        }
    }
    if (ok)
        return 1;
    char text[512];
    HAL_BRX_ERR("ERR NAT: nat config rule add failed [%s]", hal_nat_config_rule_to_string(rule, text, sizeof text));
    std::free(rec);
    hal_brx::dropped(hal_brx_nat_config_rule_delete(backend, rule), hal_brx::why::best_effort_cleanup);
    return 0;
}

uint8_t hal_brx_nat_rule_update(hal_brx_backend *backend, hal_nat_rule *rule)
{
    const uint32_t sw_id = rule->nat_data.nat_rule_sw_id;
    hal_brx_nat_rule *rec = nullptr;
    bool ok = false;
    if (!hal_brx_nat_rule_db_find(rule_db(backend), sw_id, &rec)) {
        HAL_BRX_ERR("ERR NAT: failed to find nat rule %d", static_cast<int>(sw_id));
    } else {
        // The record takes the new position before the hardware is written, so it shows the
        // daemon's latest value even if that write fails.
        rec->data.position = rule->position;
        // Only kind, id, priorities and actions are filled; the keys stay zeroed with no flag set.
        // An update therefore carries no new match. A changed match reaches the hardware through
        // hal_brx_nat_rule_add, which converts the tuples as well.
        hal_brx_flx_nat_rule_setup setup{};
        setup.kind = HAL_BRX_FLX_NAT_KIND_RULE;
        setup.nat_id = rec->data.hw_id;
        setup.snat.priority = setup.dnat.priority = rule->position;
        dynamic_actions(*rule, setup);
        ok = hal_brx_flx_nat_rule_update(backend, &setup);
        if (!ok)
            HAL_BRX_ERR("ERR NAT: failed to update rule %d to hw %d", static_cast<int>(sw_id),
                        static_cast<int>(rec->data.hw_id));
    }
    if (ok)
        return 1;
    char text[512];
    HAL_BRX_ERR("ERR NAT: nat rule update failed [%s]", hal_nat_rule_to_string(rule, text, sizeof text));
    return 0;
}

uint8_t hal_brx_nat_config_rule_update(hal_brx_backend *backend, hal_nat_config_rule *rule)
{
    const uint32_t sw_id = rule->nat_rule_sw_id;
    hal_brx_nat_config_rule *rec = nullptr;
    bool ok = false;
    if (!hal_brx_nat_config_rule_db_find(config_rule_db(backend), sw_id, &rec)) {
        HAL_BRX_ERR("ERR NAT: failed to find nat config rule %d", static_cast<int>(sw_id));
    } else {
        // Same scheme as hal_brx_nat_rule_update: position, priorities and trap actions are passed
        // on, the matches are not.
        rec->data.position = rule->position;
        hal_brx_flx_nat_rule_setup setup{};
        setup.kind = HAL_BRX_FLX_NAT_KIND_CONFIG_RULE;
        setup.nat_id = rec->data.hw_id;
        setup.snat.priority = setup.dnat.priority = rule->position;
        config_actions(*rule, setup);
        ok = hal_brx_flx_nat_rule_update(backend, &setup);
        if (!ok)
            HAL_BRX_ERR("ERR NAT: failed to update config rule %d to hw %d", static_cast<int>(sw_id),
                        static_cast<int>(rec->data.hw_id));
    }
    if (ok)
        return 1;
    char text[512];
    HAL_BRX_ERR("ERR NAT: nat config rule update failed [%s]",
                hal_nat_config_rule_to_string(rule, text, sizeof text));
    return 0;
}

uint8_t hal_brx_nat_rule_delete(hal_brx_backend *backend, hal_nat_rule *rule)
{
    const uint32_t sw_id = rule->nat_data.nat_rule_sw_id;
    hal_brx_nat_rule *rec = nullptr;
    // An unknown id is a failure and not a silent success, so a second delete of the same rule
    // returns 0.
    if (!hal_brx_nat_rule_db_find(rule_db(backend), sw_id, &rec)) {
        HAL_BRX_ERR("ERR NAT: failed to find nat rule %d", static_cast<int>(sw_id));
        char text[512];
        HAL_BRX_ERR("ERR NAT: nat rule delete failed [%s]", hal_nat_rule_to_string(rule, text, sizeof text));
        return 0;
    }
    // An entry the chip kept goes on rewriting traffic: the record stays, so
    // the daemon's retry of the delete finds the rule and removes it.
    if (!hal_brx_flx_nat_rule_delete(backend, HAL_BRX_FLX_NAT_KIND_RULE, rec->data.hw_id)) {
        HAL_BRX_ERR("ERR NAT: failed to delete rule %d from hw %d", static_cast<int>(sw_id),
                    static_cast<int>(rec->data.hw_id));
        return 0;
    }
    if (!hal_brx_nat_rule_db_delete(rule_db(backend), rec))
        HAL_BRX_ERR("ERR NAT: failed to delete nat rule %d to db", static_cast<int>(sw_id));
    // The record goes last, since its hardware id is needed for the chip and for the log above.
    // Pointers to it obtained from a database lookup are invalid afterwards.
    std::free(rec);
    return 1;
}

uint8_t hal_brx_nat_config_rule_delete(hal_brx_backend *backend, hal_nat_config_rule *rule)
{
    const uint32_t sw_id = rule->nat_rule_sw_id;
    hal_brx_nat_config_rule *rec = nullptr;
    if (!hal_brx_nat_config_rule_db_find(config_rule_db(backend), sw_id, &rec)) {
        HAL_BRX_ERR("ERR NAT: failed to find nat config rule %d", static_cast<int>(sw_id));
        char text[512];
        HAL_BRX_ERR("ERR NAT: nat config rule delete failed [%s]",
                    hal_nat_config_rule_to_string(rule, text, sizeof text));
        return 0;
    }
    // As with dynamic rules, a failed hardware delete keeps the record, so the same call can be
    // repeated.
    if (!hal_brx_flx_nat_rule_delete(backend, HAL_BRX_FLX_NAT_KIND_CONFIG_RULE, rec->data.hw_id)) {
        HAL_BRX_ERR("ERR NAT: failed to delete config rule %d from hw %d", static_cast<int>(sw_id),
                    static_cast<int>(rec->data.hw_id));
        return 0;
    }
    if (!hal_brx_nat_config_rule_db_delete(config_rule_db(backend), rec))
        HAL_BRX_ERR("ERR NAT: failed to delete nat config rule %d from db", static_cast<int>(sw_id));
    std::free(rec);
    return 1;
}

uint8_t hal_brx_nat_rule_age_status_set(hal_brx_backend *backend, hal_nat_rule *rule)
{
    // The configuration is read only once NAT is initialised. Mode 1 with dynamic NAT enabled
    // takes its counts from the daemon's ACL rules; in all other cases, including NAT not being
    // initialised, the code below uses the counters of the NAT entry itself.
    const hal_brx_nat_config *cfg = hal_brx_nat_initialised(backend) ? hal_brx_nat_config_get(backend) : nullptr;
    if (cfg && cfg->nat_mode == 1 && hal_is_dynamic_nat_enabled())
        return age_status_set_acl(backend, rule);
    const uint32_t sw_id = rule->nat_data.nat_rule_sw_id;
    hal_brx_nat_rule *rec = nullptr;
    if (!hal_brx_nat_rule_db_find(rule_db(backend), sw_id, &rec)) {
        HAL_BRX_ERR("ERR NAT: failed to find nat rule id %d in nat rule db", static_cast<int>(sw_id));
        return age_error(rule);
    }
    int64_t snat = 0, dnat = 0;
    hal_brx_flx_nat_rule_counter_get(backend, rec->data.hw_id, &snat, &dnat);
    // Traced from a fresh record with 0/0 cached: a poll reading 5/0 differs and stores 5/0; the
    // next reading 5/0 is equal, so the rule ages; a later 9/0 differs again and makes it active.
    // A rule that has seen no packet by its first poll ages at once.
    if (snat == rec->data.snat_cached && dnat == rec->data.dnat_cached) {
        rec->data.aged = 1;
        hal_nat_rule_state_update(HAL_NAT_RULE_EVENT_AGED, rule);
        require_state(rule, HAL_NAT_RULE_STATE_AGED);
        HAL_BRX_DBG("NAT: nat rule %d acl %d/%d aged", static_cast<int>(sw_id),
                    static_cast<int>(rule->nat_data.snat_acl_rule_id), static_cast<int>(rule->nat_data.dnat_acl_rule_id));
    } else if (rec->data.aged) {
        rec->data.aged = 0;
        hal_nat_rule_state_update(HAL_NAT_RULE_EVENT_ACTIVE, rule);
        require_state(rule, HAL_NAT_RULE_STATE_ACTIVE);
    }
    rec->data.snat_cached = snat;
    rec->data.dnat_cached = dnat;
    return 1;
}

// ---- operations 242 to 248 ---------------------------------------------------

uint8_t hal_brx_nat_config_rule_hw_add(hal_brx_backend *backend, hal_nat_config_rule *rule)
{
    // The conditional binds last, so both tests must hold before the step runs. The null test
    // comes first because the id is read from the rule.
    return rule && sw_id_valid(rule->nat_rule_sw_id) ? hal_brx_nat_config_rule_add(backend, rule) : 0;
}

uint8_t hal_brx_nat_config_rule_hw_update(hal_brx_backend *backend, hal_nat_config_rule *rule)
{
    return rule ? hal_brx_nat_config_rule_update(backend, rule) : 0;
}

uint8_t hal_brx_nat_config_rule_hw_delete(hal_brx_backend *backend, hal_nat_config_rule *rule)
{
    return rule && sw_id_valid(rule->nat_rule_sw_id) ? hal_brx_nat_config_rule_delete(backend, rule) : 0;
}

uint8_t hal_brx_nat_rule_hw_add(hal_brx_backend *backend, hal_nat_rule *rule)
{
    return rule && sw_id_valid(rule->nat_data.nat_rule_sw_id) ? hal_brx_nat_rule_add(backend, rule) : 0;
}

uint8_t hal_brx_nat_rule_hw_update(hal_brx_backend *backend, hal_nat_rule *rule)
{
    return rule && sw_id_valid(rule->nat_data.nat_rule_sw_id) ? hal_brx_nat_rule_update(backend, rule) : 0;
}

uint8_t hal_brx_nat_rule_hw_delete(hal_brx_backend *backend, hal_nat_rule *rule)
{
    return rule && sw_id_valid(rule->nat_data.nat_rule_sw_id) ? hal_brx_nat_rule_delete(backend, rule) : 0;
}

uint8_t hal_brx_nat_rule_hw_age_status_set(hal_brx_backend *backend, hal_nat_rule *rule)
{
    // A null rule or a reserved id returns 0 without a state change; only failures inside the
    // ageing step move the rule to its error state.
    return rule && sw_id_valid(rule->nat_data.nat_rule_sw_id) ? hal_brx_nat_rule_age_status_set(backend, rule) : 0;
}

} // extern "C"

// Only the hw functions are listed, so a call through a slot passes the null test before it
// reaches the steps.
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_config_rule_hw_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_config_rule_hw_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_config_rule_hw_delete);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_rule_hw_add);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_rule_hw_update);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_rule_hw_delete);
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_nat_rule_hw_age_status_set);
