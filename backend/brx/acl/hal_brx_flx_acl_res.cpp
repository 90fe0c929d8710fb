// Beside classify and install: the TCAM accounting of the ACL resource
// report, the mirror marking of rule backends and the mirror counters of
// the daemon's tables, the mirror CoPP policer, and policy routes held as
// users (type 3) of the ECMP containers of the routes they resolve to.
#include <cstdlib>
#include <cstring>

#include <hal_acl.h>
#include <hal_core.h>
#include <kq_rm.h>

#include "nexthop/hal_brx_ecmp.h"
#include "l3/hal_brx_l3_route_async.h"
#include "hal_brx_acl_res.h"
#include "hal_brx_flx_acl.h"
#include "hal_brx_flx_acl_private.h"
#include "hal_brx_flx_acl_res.h"
#include "host_ifc/hal_brx_host_ifc_policer.h"
#include "l3/hal_brx_l3.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_rm_wrap.h"
#include "utils/hal_brx_alloc.h"

namespace {

constexpr size_t kHeaderIngress = 4, kHeaderEgress = 48;
// Entry cells nest as owner, kind, stage, family: 6 cells of 44 bytes make a stage (264), 3 stages
// a kind (792), 3 kinds an owner (2376). A changed stride has to be carried into those above it.
constexpr size_t kEntryCells = 88, kEntryOwner = 2376, kEntryKind = 792, kEntryStage = 264, kEntryCell = 44;
constexpr size_t kUseTable = 4840;
// Two owners of entry cells end at 88 + 2 * 2376 = 4840, where the use table starts; its 4 pairs
// of 8 bytes put the width cells at 4872.
constexpr size_t kWidthCells = 4872, kWidthOwner = 864, kWidthKind = 288, kWidthStage = 96, kWidthCell = 32;
// A type's position picks its pair in the use table, so reordering the list moves the figures in
// the report.
constexpr uint32_t kUseTypes[] = {29, 35, 36, 37};
constexpr uint32_t kSpanTrapGroup = 31;

// No bounds check is made: the offset must be a multiple of 4 inside the raw block, so owner,
// kind, stage and family have to be in range before they are turned into one.
uint32_t *word(size_t offset)
{
    return reinterpret_cast<uint32_t *>(acl_brx_res_info.raw + offset);
}

// Family and table kind of the chains the report counts, by xxtables type.
bool counted(uint32_t xxtables, uint32_t *family, uint32_t *kind)
{
    switch (xxtables) {
    case HAL_BRX_IPTABLES_FILTER: *family = 0; *kind = 0; return true;
    case HAL_BRX_IPTABLES_MANGLE: *family = 0; *kind = 1; return true;
    case HAL_BRX_IP6TABLES_FILTER: *family = 1; *kind = 0; return true;
    case HAL_BRX_IP6TABLES_MANGLE: *family = 1; *kind = 1; return true;
    case HAL_BRX_EBTABLES_FILTER: *family = 2; *kind = 0; return true;
    default: return false;
    }
}

// The two texts of a user; built only when something will print them.
struct user_texts {
    char route[128] = "";
    char rule[256] = "";
    user_texts(const hal_brx_pbr_ecmp_user *key, bool build)
    {
        if (!build)
            return;
        // The action starts at byte 688 of the key and the route text is made from byte 696, 8
        // bytes into the action.
        hal_pbr_route_to_string(key->action + (696 - 688), route, sizeof route);
        hal_pbr_rule_to_string(key->rule_number, key->action, key->match, rule, sizeof rule);
    }
};

bool ecmp_logging()
{
    return HAL_BRX_LOG_BITS_ON(HAL_BRX_LOG_ECMP);
}

} // namespace

extern "C" {

// ---- accounting ---------------------------------------------------------------------

uint32_t hal_brx_get_acl_stage(uint32_t dir)
{
    // The result indexes the stage level of the cells, so stage 0 is not used here. A RIF
    // direction shares the stage of its plain one; an unknown direction is logged and counted as
    // ingress.
    switch (dir) {
    case HAL_BRX_ACL_DIR_INGRESS:
    case HAL_BRX_ACL_DIR_RIF_INGRESS:
        return 1;
    case HAL_BRX_ACL_DIR_EGRESS:
    case HAL_BRX_ACL_DIR_RIF_EGRESS:
        return 2;
    default:
        HAL_BRX_INFO("Unexpected dir type");
        return 1;
    }
}

void hal_brx_flx_acl_clear_res_info(uint32_t owner)
{
    // Owner 2 would start at 88 + 2 * 2376 = 4840, on top of the use table, so the check has to
    // come before the memsets.
    if (owner > 1) {
        HAL_BRX_ERR("ERR Unsupported hal owner %d", static_cast<int>(owner));
        return;
    }
    std::memset(acl_brx_res_info.raw + kEntryCells + kEntryOwner * owner, 0, kEntryOwner);
    std::memset(acl_brx_res_info.raw + kWidthCells + kWidthOwner * owner, 0, kWidthOwner);
    // Both owners add to the two header totals, so they restart with owner 0 alone; clearing them
    // for owner 1 would drop what owner 0 had counted.
    if (owner == 0) {
        *word(kHeaderIngress) = 0;
        *word(kHeaderEgress) = 0;
    }
}

// Stores one half of a used/total pair. A nonzero flag marks value as the used count; with flag 0
// it is the free count and the total becomes used plus free, so the used count has to be stored
// first. With 300 used, 700 free gives a total of 1000.
void hal_brx_flx_acl_misc_info_update(uint32_t id, uint8_t flag, uint32_t value)
{
    for (size_t i = 0; i < sizeof kUseTypes / sizeof kUseTypes[0]; ++i) {
        if (kUseTypes[i] != id)
            continue;
        uint32_t *used = word(kUseTable + 8 * i), *total = word(kUseTable + 8 * i + 4);
        if (flag)
            *used = value;
        else
            *total = *used + value;
        return;
    }
    HAL_BRX_INFO("Unexpected resource id encountered : %d", static_cast<int>(id));
}

void hal_brx_flx_acl_update_var_info(void)
{
    for (uint32_t type : kUseTypes) {
        uint32_t count = 1;
        kq_rm_table_utilization_t use{};
        kq_status_t rc = hal_brx_sdk_rm_sw_table_utilization_get(brx_handle, &type, &count, &use);
        // A failed query is logged and the loop goes on. The figure it would have set keeps its
        // earlier value, as the clear step does not touch the use table.
        if (rc == KQ_STATUS_SUCCESS)
            hal_brx_flx_acl_misc_info_update(type, 1, use.table_entries_used);
        else
            HAL_BRX_ERR("ERR kq_api_rm_sdk_table_utilization_get Failed | %d | Error : %s", static_cast<int>(type),
                        kq_status_str(rc));
        uint32_t free_entries = 0;
        rc = kq_api_rm_free_entries_by_type_get(brx_handle, static_cast<kq_rm_sdk_table_type_t>(type), &free_entries);
        if (rc == KQ_STATUS_SUCCESS)
            hal_brx_flx_acl_misc_info_update(type, 0, free_entries);
        else
            HAL_BRX_ERR("ERR kq_api_rm_free_entries_by_type_get Failed | %d | Error : %s", static_cast<int>(type),
                        kq_status_str(rc));
    }
}

// Adds the size of the chain's region in one direction to the stage total, the entry cell and a
// width bucket. It only adds, so the cells must be cleared before a new pass; chain, descriptor
// and region must exist.
void hal_brx_update_rule_width_count(uint32_t owner, uint32_t dir, uint32_t family, uint32_t kind,
                                     hal_brx_flx_chain_be *cbe)
{
    const uint32_t stage = hal_brx_get_acl_stage(dir);
    const uint32_t n = hal_brx_flx_chain_desc_get(cbe, dir)->region_desc->size;
    *word(stage == 1 ? kHeaderIngress : kHeaderEgress) += n;
    *word(kEntryCells + kEntryOwner * owner + kEntryKind * kind + kEntryStage * stage + kEntryCell * family + 4) += n;
    // Owner 1, kind 1, stage 2, family 1 gives 4872 + 864 + 288 + 192 + 32 = 6248; a key width of
    // 36 then adds to the word at 6264.
    const size_t cell = kWidthCells + kWidthOwner * owner + kWidthKind * kind + kWidthStage * stage + kWidthCell * family;
    // Widths 9 and 18 share a bucket. A width not listed gets no bucket, though its entries are
    // already in the totals.
    switch (cbe->key_width) {
    case 9:
    case 18: *word(cell + 8) += n; break;
    case 36: *word(cell + 16) += n; break;
    case 54: *word(cell + 24) += n; break;
    default: break;
    }
}

void hal_brx_flx_acl_update_rule_info(hal_acl_table *container, uint32_t owner)
{
    for (uint32_t t = 0; t < HAL_ACL_TABLES_PER_CONTAINER; ++t) {
        hal_brx_flx_table_be *tbe = hal_brx_flx_table_backend_get(&container[t]);
        if (!tbe)
            continue;
        for (uint32_t hook = 0; hook < HAL_BRX_CHAIN_HOOK_MAX; ++hook) {
            if (hook == HAL_BRX_HOOK_INPUT)
                continue;
            for (uint32_t x = 0; x < HAL_BRX_XXTABLES_TYPE_MAX; ++x) {
                uint32_t family = 0, kind = 0;
                if (!counted(x, &family, &kind))
                    continue;
                hal_brx_flx_chain_be *cbe = hal_brx_flx_chain_backend_get(tbe, x, hook);
                // Plain and RIF directions fold into the same two stages, so one cell can collect
                // several regions of one chain.
                for (uint32_t d = 0; d < HAL_BRX_ACL_DIR_COUNT; ++d)
                    hal_brx_update_rule_width_count(owner, d, family, kind, cbe);
            }
        }
    }
}

void hal_brx_flx_acl_update_res_info(hal_brx_backend *, hal_acl_table *container)
{
    if (!container) {
        HAL_BRX_TRACE(tp_acl, err, "ERR Invalid Argument | NULL encountered");
        return;
    }
    const uint32_t owner = hal_brx_flx_container_owner(container);
    // Clearing comes first because the rule pass adds to what is there; without it a second report
    // would show the owner's entries twice.
    hal_brx_flx_acl_clear_res_info(owner);
    hal_brx_flx_acl_update_var_info();
    hal_brx_flx_acl_update_rule_info(container, owner);
}

// ---- mirror marking ----------------------------------------------------------------------

uint8_t hal_brx_flx_rule_be_mirror_flags_set(const hal_acl_rule *rule, hal_brx_flx_rule_be *rbe, uint8_t *inner)
{
    // The marks are derived afresh from the action flags, so a backend whose rule lost its mirror
    // action does not keep an old mark.
    rbe->flags_a &= static_cast<uint8_t>(~(HAL_BRX_FLX_A_SPAN | HAL_BRX_FLX_A_ERSPAN | HAL_BRX_FLX_A_MIRROR));
    rbe->flags_c &= static_cast<uint8_t>(~(HAL_BRX_FLX_C_MIRROR_CPU | HAL_BRX_FLX_C_PSAMPLE));
    const uint64_t f = rule->action_flags;
    if (f & (HAL_ACL_ACTION_SPAN | HAL_ACL_ACTION_MIRROR_COUNT | HAL_ACL_ACTION_ERSPAN | HAL_ACL_ACTION_MIRROR_CPU |
             HAL_ACL_ACTION_PSAMPLE)) {
        if (f & HAL_ACL_ACTION_SPAN)
            rbe->flags_a |= HAL_BRX_FLX_A_SPAN | HAL_BRX_FLX_A_MIRROR;
        if (f & HAL_ACL_ACTION_ERSPAN)
            rbe->flags_a |= HAL_BRX_FLX_A_ERSPAN | HAL_BRX_FLX_A_MIRROR;
        if (f & HAL_ACL_ACTION_MIRROR_CPU)
            rbe->flags_c |= HAL_BRX_FLX_C_MIRROR_CPU;
        if (f & HAL_ACL_ACTION_PSAMPLE) {
            rbe->flags_c |= HAL_BRX_FLX_C_PSAMPLE;
            // One inner-header match is enough. The output is raised to 1 here but not lowered, so
            // the caller has to set it to 0 beforehand.
            if ((rule->match_flags & (HAL_ACL_MATCH_INNER_PROTO | HAL_ACL_MATCH_INNER_SRC_IP |
                                      HAL_ACL_MATCH_INNER_DST_IP)) ||
                (rule->match_flags2 & (HAL_ACL_MATCH2_INNER_SPORT | HAL_ACL_MATCH2_INNER_DPORT)))
                *inner = 1;
        }
    }
    // SPAN and ERSPAN raise the common mirror bit. A rule with just MIRROR_CPU or PSAMPLE is
    // marked in flags_c and still returns 0.
    return (rbe->flags_a & HAL_BRX_FLX_A_MIRROR) ? 1 : 0;
}

// Slots 0 to 3 count SPAN, MIRROR_COUNT, ERSPAN and policy-route rules. The call only adds, so a
// rule passed twice is counted twice.
void hal_brx_flx_table_mirror_counters_update(hal_acl_table *table, const hal_acl_rule *rule)
{
    const uint64_t f = rule->action_flags;
    if (f & HAL_ACL_ACTION_SPAN)
        ++table->mirror_counters[0];
    if (f & HAL_ACL_ACTION_MIRROR_COUNT)
        ++table->mirror_counters[1];
    if (f & HAL_ACL_ACTION_ERSPAN)
        ++table->mirror_counters[2];
    if ((f & HAL_ACL_ACTION_SPAN) && (f & HAL_ACL_ACTION_MIRROR_CPU))
        ++table->mirror_counters[0];
    if (f & HAL_ACL_ACTION_POLICY_ROUTE)
        ++table->mirror_counters[3];
}

// ---- mirror CoPP policer -----------------------------------------------------------------

int hal_brx_flx_acl_mirror_copp_pol_config(hal_brx_backend *, uint32_t rate)
{
    HAL_BRX_TRACE(tp_acl, info, "Updating Mirror CoPP Policer to rate : %d PPS", static_cast<int>(rate));
    kq_policer_attributes_t attr{};
    if (!hal_brx_acl_policer_attrib_t_init(1, 1, 0, rate, rate, rate, &attr)) {
        hal_brx_acl_errlog("Unable to get SPAN Trap Group Policer attributes");
        return -1;
    }
    attr.is_host_ifc_policer = 1;
    hal_brx_span_to_cpu_trap_policer_update();
    // The daemon is told when the policer did not take the rate.
    if (!hal_brx_trap_policer_update(kSpanTrapGroup, &attr)) {
        hal_brx_acl_errlog("Unable to update SPAN Trap Group Policer");
        return -1;
    }
    HAL_BRX_TRACE(tp_acl, info, "Updated Mirror CoPP Policer to rate : %d PPS successfully !!!", static_cast<int>(rate));
    return 0;
}

// ---- policy-route ECMP users -------------------------------------------------------------

void hal_brx_pbr_ecmp_user_key_set(hal_brx_backend *backend, hal_brx_ecmp_user *user, const hal_brx_pbr_info *pbr)
{
    // The user is looked up and compared as plain bytes, and the copies below rely on fixed
    // offsets, so the layout is pinned at build time.
    static_assert(sizeof(hal_brx_pbr_ecmp_user) == 816 && offsetof(hal_brx_pbr_ecmp_user, user_id) == 4 &&
                  offsetof(hal_brx_pbr_ecmp_user, vrid) == 8 &&
                  offsetof(hal_brx_pbr_ecmp_user, prefix) == 12 && offsetof(hal_brx_pbr_ecmp_user, rule_number) == 48 &&
                  offsetof(hal_brx_pbr_ecmp_user, match) == 56 && offsetof(hal_brx_pbr_ecmp_user, action) == 688);
    hal_brx_pbr_ecmp_user key;
    // Reserved bytes take part in the compare. Left with stack contents, two keys of the same user
    // would differ and the user would not be found again.
    std::memset(&key, 0, sizeof key);
    key.user_type = HAL_BRX_ECMP_USER_PBR;
    key.user_id = pbr->user_id;
    const hal_acl_rule &rule = pbr->rule;
    uint32_t vrid = 0;
    // The rule's table must have a vrid by now; a failed lookup is fatal rather than filing the
    // user under vrid 0.
    const uint8_t rc = hal_brx_get_vrid(backend, rule.action.pbr.table_id, &vrid);
    KESTD_FATAL_ASSERT(rc);
    key.vrid = vrid;
    hal_ipprefix_to_hw(static_cast<uint8_t>(rule.action.pbr.family & 0xFF), &rule.action.pbr.prefix, &key.prefix);
    key.rule_number = rule.rule_number;
    const auto *bytes = reinterpret_cast<const uint8_t *>(&rule);
    // The copies cover the rule from byte 8 to byte 767 without a gap. Bytes 0 to 7 reach the key
    // at most through rule_number above.
    std::memcpy(key.match, bytes + 8, sizeof key.match);
    std::memcpy(key.action, bytes + 640, sizeof key.action);
    std::memcpy(user->key, &key, sizeof key);
}

// Makes the rule a user of the container for its route. It returns 1 with a null *out when no
// usable container exists, and 0 with *out untouched when the lookup fails, so callers have to
// tell the two apart.
uint8_t hal_brx_pbr_ecmp_get(hal_brx_backend *backend, hal_brx_pbr_info *pbr, hal_brx_ecmp **out)
{
    hal_brx_pbr_ecmp_user key;
    hal_brx_route_ecmp_ctx ctx{pbr->route, nullptr};
    hal_brx_ecmp_user user{&key, &ctx};
    hal_brx_pbr_ecmp_user_key_set(backend, &user, pbr);
    {
        const user_texts t(&key, ecmp_logging());
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: get PBR info %s:%s", t.route, t.rule);
    }
    hal_brx_ecmp *ecmp = nullptr;
    if (!hal_brx_ecmp_get(backend, &user, &ecmp)) {
        const user_texts t(&key, true);
        HAL_BRX_ERR("ERR ECMP: failed to get ecmp container for pbr %s:%s", t.route, t.rule);
        return 0;
    }
    // An unresolved candidate holds no SDK object and no user: nothing keeps
    // it, so it goes now and the rule is written without next hop.
    if (ecmp && !ecmp->ecmp_id.sdk_id) {
        hal_brx::dropped(hal_brx_ecmp_put(backend, &user, ecmp), hal_brx::why::logged);
        ecmp = nullptr;
    }
    *out = ecmp;
    return 1;
}

// Gives back what hal_brx_pbr_ecmp_get took. The key is built again from pbr, so user id, table,
// prefix and rule bytes must be as they were then, or another user is named. An id without a
// container returns 0.
uint8_t hal_brx_pbr_ecmp_put(hal_brx_backend *backend, hal_brx_pbr_info *pbr)
{
    hal_brx_ecmp_id id{};
    id.sdk_id = pbr->ecmp_id;
    hal_brx_ecmp *ecmp = hal_brx_ecmp_find_by_sdk_id(backend, id);
    if (!ecmp)
        return 0;
    hal_brx_pbr_ecmp_user key;
    hal_brx_route_ecmp_ctx ctx{};
    hal_brx_ecmp_user user{&key, &ctx};
    hal_brx_pbr_ecmp_user_key_set(backend, &user, pbr);
    {
        const user_texts t(&key, ecmp_logging());
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ecmp put for ecmp id = %d PBR: %s:%s  kernel-id index:%d",
                       static_cast<int>(pbr->ecmp_id), t.rule, t.route, static_cast<int>(pbr->rule.kernel_index));
    }
    const uint8_t r = hal_brx_ecmp_put(backend, &user, ecmp);
    if (!r) {
        const user_texts t(&key, true);
        HAL_BRX_ERR("ERR ECMP: failed releasing ecmp id %d for PBR: %s:%s kernel-id index:%d",
                    static_cast<int>(pbr->ecmp_id), t.route, t.rule, static_cast<int>(pbr->rule.kernel_index));
    }
    return r;
}

// Tells whether ecmp_id stands for a container that has to be put back: the next hop is valid, the
// route action is neither 0 nor 1, and the route type is 0. A local route (type 1) has a rif
// instead.
bool hal_brx_pbr_holds_ecmp(const hal_brx_pbr_info *pbr)
{
    return (pbr->flags & HAL_BRX_PBR_NH_VALID) && pbr->route_action != 0 && pbr->route_action != 1 &&
           pbr->route_type == 0;
}

// Puts back containers kept from earlier routes of the rule. With held ids 5 and 7 while the rule
// now holds 7, the user in 5 is released and the one in 7 stays.
void hal_brx_pbr_held_release(hal_brx_backend *backend, hal_brx_flx_rule_be *rbe)
{
    const bool holds = hal_brx_pbr_holds_ecmp(&rbe->pbr);
    for (uint64_t i = 0; i < rbe->pbr_held.n; ++i) {
        hal_brx_pbr_info &old = rbe->pbr_held.a[i];
        // A route that moved back names the container the rule holds now:
        // its user is the present one (users are keyed by rule backend, rule
        // and route).
        if (hal_brx_pbr_holds_ecmp(&old) && !(holds && old.ecmp_id == rbe->pbr.ecmp_id))
            hal_brx::dropped(hal_brx_pbr_ecmp_put(backend, &old), hal_brx::why::logged);
    }
    std::free(rbe->pbr_held.a);
    rbe->pbr_held = {};
}

// Registers the user in the container's hash table. A repeated call finds the entry and returns 1
// without adding another, so a single unset undoes several sets.
uint8_t hal_brx_pbr_ecmp_user_set(hal_brx_backend *, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht);
    if (hal_brx_l3_async_rt_mode_enabled())
        ecmp->flags |= HAL_BRX_ECMP_USER_ASYNC;
    const auto *key = static_cast<const hal_brx_pbr_ecmp_user *>(user->key);
    const user_texts t(key, ecmp_logging());
    void *stored = nullptr;
    if (hash_table_find(ecmp->ecmp_users_ht, key, sizeof *key, &stored)) {
        const auto *r_key = static_cast<const hal_brx_pbr_ecmp_user *>(stored);
        KESTD_FATAL_ASSERT(r_key != ((void *)0));
        KESTD_FATAL_ASSERT(!memcmp(key, r_key, sizeof(*r_key)));
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: pbr user %s:%s already exists for ecmp (%d, %d, %ld )", t.route, t.rule,
                       static_cast<int>(ecmp->ecmp_id.sdk_id), static_cast<int>(ecmp->ecmp_id.clone_id),
                       static_cast<long>(ecmp->ecmp_id.hal_id));
        return 1;
    }
    // The caller's key may be a local, as in hal_brx_pbr_ecmp_get, so the table gets a heap copy
    // as key and as value. It lives until hal_brx_pbr_ecmp_user_unset frees it.
    auto *copy = HAL_BRX_CALLOC_OF(hal_brx_pbr_ecmp_user, 1);
    std::memcpy(copy, key, sizeof *key);
    const int rc = hash_table_add(ecmp->ecmp_users_ht, copy, sizeof *copy, copy);
    KESTD_FATAL_ASSERT(rc);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: pbr user %s:%s set for ecmp (%d, %d, %ld)ht_count = %d", t.route, t.rule,
                   static_cast<int>(ecmp->ecmp_id.sdk_id), static_cast<int>(ecmp->ecmp_id.clone_id),
                   static_cast<long>(ecmp->ecmp_id.hal_id), hash_table_count(ecmp->ecmp_users_ht));
    return 1;
}

uint8_t hal_brx_pbr_ecmp_user_unset(hal_brx_backend *, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht);
    const auto *key = static_cast<const hal_brx_pbr_ecmp_user *>(user->key);
    void *stored = nullptr;
    if (!hash_table_delete(ecmp->ecmp_users_ht, key, sizeof *key, &stored))
        return 0;
    const auto *r_key = static_cast<const hal_brx_pbr_ecmp_user *>(stored);
    KESTD_FATAL_ASSERT(r_key != ((void *)0));
    KESTD_FATAL_ASSERT(!memcmp(key, r_key, sizeof(*r_key)));
    // The message below is built from the caller's key, which therefore must not be the stored
    // copy freed here.
    std::free(stored);
    const user_texts t(key, ecmp_logging());
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: pbr user %s:%s unset from ecmp (%d, %d, %ld) ht_count = %d", t.route,
                   t.rule, static_cast<int>(ecmp->ecmp_id.sdk_id), static_cast<int>(ecmp->ecmp_id.clone_id),
                   static_cast<long>(ecmp->ecmp_id.hal_id), hash_table_count(ecmp->ecmp_users_ht));
    return 1;
}

const char *hal_brx_pbr_ecmp_user_to_string(const void *key)
{
    // One static buffer serves all calls: a text lasts until the next call, and threads must not
    // share it unguarded. The longest texts need 7 + 127 + 7 + 255 = 396 characters, while 383
    // fit.
    static char text[384];
    const user_texts t(static_cast<const hal_brx_pbr_ecmp_user *>(key), true);
    // A text longer than the buffer is cut, never written past it.
    const int n = std::snprintf(text, sizeof text, "route: %s rule: %s", t.route, t.rule);
    (void)n;
    return text;
}

} // extern "C"
