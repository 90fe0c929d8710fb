// Layer-3 next-hop groups: add, update (in place, joining another
// container, or a new one whose routes follow), deferred delete, the group
// as ECMP user type 2, and the routes that use a group.
#include "hal_brx_l3_nhg.h"
#include "core/hal_brx_status.h"
#include "hal_brx_l3_nhg_convert.h"

#include <hal_core.h>
#include <hal_nexthop.h>
#include <hal_route.h>
#include <zof.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_nexthop.h"
#include "hal_brx_ecmp.h"
#include "l3/hal_brx_l3_route_async.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "hal_brx_l3_nexthop.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_start_mode.h"
#include "show/hal_brx_ecmp_print.h"

// Expands to three arguments that match the "(%d, %d, %ld)" used in the log formats here, so one
// ID_ARGS fills three conversions. It evaluates its argument three times, so pass a plain variable
// or field, not a call.
#define ID_ARGS(id)                                                                                                \
    static_cast<int>((id).sdk_id), static_cast<int>((id).clone_id), static_cast<long>((id).hal_id)

namespace {

// Passed to hash_table_alloc for the route-user table of each group, so the memory it costs is
// paid once per group record.
constexpr uint32_t kUserBuckets = 4096;

// One counter for group adds, updates and deletes: every 16th tells the
// health checker.
uint16_t g_nhg_ops = 1;
HAL_BRX_RESET_TO_START(g_nhg_ops);
// Update and delete each hand their own time to hal_brx_debug_collect, so a collection for one
// leaves the other's time untouched.
time_t g_collect_update = 0;
HAL_BRX_RESET_TO_START(g_collect_update);
time_t g_collect_delete = 0;
HAL_BRX_RESET_TO_START(g_collect_delete);

void count_op()
{
    // The counter runs from 1 to 16. Calls 1 to 15 raise it to 16, and the 16th call sees the low
    // four bits at zero, notifies and starts again at 1. Starting at 0 would notify on the very
    // first call.
    if ((g_nhg_ops & 0xF) == 0) {
        g_nhg_ops = 1;
        hal_health_chk_need_update(50);
    } else {
        ++g_nhg_ops;
    }
}

// Holds the printable name of a group for as long as the object lives. A variadic log call applies
// no user-defined conversion, so each use there needs the explicit cast to const char *. A
// temporary lasts until the end of the log statement, which is long enough for its text.
struct nhg_text {
    char buf[64];
    explicit nhg_text(const hal_l3_nhg *nhg) { hal_l3_nhg_to_string(nhg, buf); }
    operator const char *() const { return buf; }
};

// Null means the group has no backend record, either because it was never added with members or
// because the record was freed. Callers test for this before they use the result.
hal_brx_l3_nhg_backend_info *info_of(const hal_l3_nhg *nhg)
{
    return static_cast<hal_brx_l3_nhg_backend_info *>(nhg->backend);
}

void user_key_set(const hal_l3_nhg *nhg, hal_brx_l3_nhg_ecmp_user *key)
{
    // The key is later hashed and compared over its full size, padding included, so it is zeroed
    // before the fields are filled. Stray stack bytes would make the same group look like a
    // different user.
    std::memset(key, 0, sizeof *key);
    key->user_type = HAL_BRX_ECMP_USER_L3_NHG;
    key->family = nhg->family;
    key->id = nhg->id;
}

// The ECMP user of a group: its key and its context (the group), on the
// caller's stack.
struct group_user {
    // `user.key` points at the `key` member of the same object, so use a group_user in place and
    // do not copy it. It needs to live only for the call: hal_brx_l3_nhg_ecmp_user_set stores its
    // own heap copy of the key.
    hal_brx_l3_nhg_ecmp_user key;
    hal_brx_ecmp_user user;
    explicit group_user(hal_l3_nhg *nhg)
    {
        user_key_set(nhg, &key);
        user.key = &key;
        user.context = nhg;
    }
};

// Walk callback that frees each stored user and tells the walk to drop the entry, so the table is
// empty by the time it is freed.
int free_value(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// The record starts zeroed, so `leaving_id` names no container until a move is left unfinished.
// `ecmp_id` is still unset here: group_add must fill it before it reports success, because later
// calls assert that it is valid.
hal_brx_l3_nhg_backend_info *info_new()
{
    auto *info = HAL_BRX_CALLOC_OF(hal_brx_l3_nhg_backend_info, 1);
    info->l3_nhg_user_ht = hash_table_alloc(kUserBuckets);
    return info;
}

void info_free(hal_l3_nhg *nhg)
{
    hal_brx_l3_nhg_backend_info *info = info_of(nhg);
    // The group is detached from its record first, so from here on info_of() reports that there is
    // none. A group without a record is accepted, which lets failure paths call this without
    // checking.
    nhg->backend = nullptr;
    if (!info)
        return;
    if (info->l3_nhg_user_ht) {
        // The table owns its route users, so they must be freed before the table goes. Only host
        // memory is released: no route and no container on the chip is touched.
        hash_table_foreach(info->l3_nhg_user_ht, free_value, nullptr);
        hash_table_free(info->l3_nhg_user_ht);
    }
    std::free(info);
}

// A group too large for one container is refused before anything is made.
bool too_many_members(const hal_l3_nhg *nhg)
{
    // The limit itself is allowed: a group with exactly HAL_BRX_NHG_MEMBERS_MAX members passes,
    // and one more is refused with an error.
    const uint32_t n = hal_l3_nhg_member_table_count(nhg);
    if (n <= HAL_BRX_NHG_MEMBERS_MAX)
        return false;
    HAL_BRX_ERR("ERR NH: l3 nhg %s has %u members, more than %u", static_cast<const char *>(nhg_text(nhg)), n,
                HAL_BRX_NHG_MEMBERS_MAX);
    return true;
}

// Writes up to 128 bytes, so `buf` must be at least that large. It returns `buf`, which lets the
// call sit directly in a log argument list.
const char *route_user_text(const hal_brx_l3_nhg_route_user *u, char *buf)
{
    char prefix[48];
    hw_ip_prefix_to_str(&u->cache_key.prefix, prefix);
    std::snprintf(buf, 128, "route-user: [%d]|%s", static_cast<int>(u->cache_key.vrid), prefix);
    return buf;
}

// A route user keyed by the route's key alone: the virtual router and SDK
// prefix it also records may be read differently by the time the route
// goes, and the user must still be found then. False when the route's
// table has no virtual router (the caller decides whether that is an error).
HAL_BRX_NODISCARD bool route_user_make(hal_brx_backend *backend, const hal_route *route, hal_brx_l3_nhg_route_user *u)
{
    std::memset(u, 0, sizeof *u);
    // The key is the first HAL_ROUTE_KEY_LEN bytes of the route itself.
    // hal_brx_l3_nhg_route_user_holder relies on the same layout when it passes a route pointer
    // straight in as the key.
    std::memcpy(u->route_key, route, HAL_ROUTE_KEY_LEN);
    hal_ip_prefix_to_hw(route->dst.family, route->dst.addr, route->dst.prefixlen, &u->cache_key.prefix);
    uint32_t vrid = 0;
    // On failure the key and prefix are already filled in and the virtual router stays 0 from the
    // memset. The record can therefore still be used for lookup by route key and for log texts.
    if (!hal_brx_get_vrid(backend, route->tableid, &vrid))
        return false;
    u->cache_key.vrid = vrid;
    return true;
}

// Tells whether the group's container may be changed in place. Resilient containers, static ones
// while resilient mode is enabled, and those pending deletion are ruled out; hal_brx_l3_nhg_update
// then gets a new container and moves the routes to it.
bool hal_brx_l3_nhg_ecmp_nh_update_capable(hal_brx_backend *backend, const hal_l3_nhg *nhg, const hal_brx_ecmp *ecmp)
{
    if (ecmp->ecmp_type == KQ_ECMP_TYPE_RESILIENT ||
        (ecmp->ecmp_type == KQ_ECMP_TYPE_STATIC && hal_brx_ecmp_resilient_enabled(backend)) ||
        (ecmp->flags & HAL_BRX_ECMP_PENDING_DELETE))
        return false;
    const uint32_t members = hal_l3_nhg_member_table_count(nhg);
    // With adaptive routing on, the member count decides which container type fits, and an
    // in-place change would keep the old type. A static container with 1 next hop whose group
    // grows to 2 members is refused, and so is an adaptive one whose group shrinks to 1.
    if (ar_config.enabled &&
        ((ecmp->ecmp_type == KQ_ECMP_TYPE_STATIC && ecmp->ecmp_data.num_next_hops <= 1 && members > 1) ||
         (ecmp->ecmp_type == KQ_ECMP_TYPE_ADAPTIVE && members <= 1)))
        return false;
    // A container that a group still holds must have at least one user, so an empty table here is
    // treated as fatal.
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht && hash_table_count(ecmp->ecmp_users_ht));
    // Only a sole user may rewrite the container. With two groups on it, changing the next hops
    // for one would also redirect the routes of the other.
    return hash_table_count(ecmp->ecmp_users_ht) == 1;
}

// Carries the arguments of a migration through the void pointer of the table walk, since a lambda
// without captures is passed as the callback. `from` and `to` point at ids owned by the caller and
// must outlive the walk. `ok` starts true and turns false at the first refused route.
struct migrate_walk {
    hal_brx_backend *backend;
    hal_l3_nhg *nhg;
    const hal_brx_ecmp_id *from;
    const hal_brx_ecmp_id *to;
    bool resumed;
    bool ok;
};

// Moves the group's routes from one container to another.  `resumed`: an
// earlier walk of the same move stopped at a route the chip refused, so
// some routes are already where they belong; only then is each looked up.
HAL_BRX_NODISCARD bool hal_brx_l3_nhg_ecmp_users_migrate(hal_brx_backend *backend, hal_l3_nhg *nhg, const hal_brx_ecmp_id &from,
                                       const hal_brx_ecmp_id &to, bool resumed)
{
    // Without a record there is no list of routes to walk, so the move is reported as failed and
    // not as trivially done.
    hal_brx_l3_nhg_backend_info *info = info_of(nhg);
    if (!info) {
        HAL_BRX_ERR("ERR NH: l3 nhg %s backend doesn't exist", static_cast<const char *>(nhg_text(nhg)));
        return false;
    }
    migrate_walk w{backend, nhg, &from, &to, resumed, true};
    hash_table_foreach(
        info->l3_nhg_user_ht,
        [](void *value, void *arg) {
            auto *w = static_cast<migrate_walk *>(arg);
            const auto *u = static_cast<const hal_brx_l3_nhg_route_user *>(value);
            // The route is programmed again with the sdk id and clone id of the target container.
            // The group id goes along with it, so the route stays tied to the group.
            const uint32_t ids[2] = {w->to->sdk_id, w->to->clone_id};
            char text[128];
            // A route an earlier walk moved is where it belongs.
            if (w->resumed) {
                // Three things must hold for a route to be skipped: it is a next-hop route, it was
                // programmed for a group, and it points at the target sdk id. Say routes A, B and
                // C were moving and B was refused: the retry finds A and C on the target and
                // programs only B again.
                const hal_brx_route_cache_entry *e = hal_brx_hw_route_cache_find(w->backend, &u->cache_key);
                if (e && e->type == KQ_UC_ROUTE_TYPE_NEXT_HOP && e->nhg_user && e->param == w->to->sdk_id)
                    return HASH_TABLE_WALK_CONTINUE;
            }
            if (!hal_brx_hw_route_cache_process(w->backend, u, HAL_BRX_ROUTE_OP_SET, ids, w->nhg->id)) {
                HAL_BRX_ERR("ERR NH: failed to migrate route user %s from ecmp(%d, %d, %ld) -> ecmp(%d, %d, %ld)",
                            route_user_text(u, text), ID_ARGS(*w->from), ID_ARGS(*w->to));
                // A refusal is remembered but does not end the walk, so the remaining routes still
                // get their chance to move and a retry has fewer left to do.
                w->ok = false;
            } else if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_NHG)) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG,
                               "NH: l3_nh_id 0x%x migrated route user %s from ecmp(%d, %d, %ld) -> ecmp(%d, %d, %ld)",
                               w->nhg->id, route_user_text(u, text), ID_ARGS(*w->from), ID_ARGS(*w->to));
            }
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    return w.ok;
}

// The group lets go of the container it moved off.  A container the chip
// will not destroy stays the group's (leaving_id names it) for the retry.
HAL_BRX_NODISCARD bool leaving_put(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *old)
{
    // The id is copied first because a successful put may destroy the container, and the code
    // below must not read it through `old` after that.
    const hal_brx_ecmp_id old_id = old->ecmp_id;
    if (hal_brx_l3_nhg_ecmp_put(backend, nhg, old))
        return true;
    // The container is looked up again by id, and `old` is used only if that same object is still
    // registered. The user record is then put back, because the group still holds the container
    // and the next put must find its user.
    if (hal_brx_ecmp_find_by_sdk_id(backend, old_id) == old) {
        group_user gu(nhg);
        hal_brx::dropped(hal_brx_l3_nhg_ecmp_user_set(backend, old, &gu.user), hal_brx::why::logged);
    }
    // From here leaving_finish() picks the container up again, at the start of the next update or
    // when the group is deleted.
    info_of(nhg)->leaving_id = old_id;
    return false;
}

// Moves the group onto another container holding its new next hops, when
// one exists: true when the update is done; *moved false when a route did
// not follow (the group keeps the old container for the retry).
HAL_BRX_NODISCARD bool hal_brx_l3_nhg_update_ecmp_sharing(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *old, bool *moved)
{
    *moved = true;
    // Joining another container is tried only when the group is the sole user of the old one and
    // could have changed it in place. A return of false means that nothing was changed and the
    // caller should go on with its other ways to update.
    if (!old || !hal_brx_l3_nhg_ecmp_nh_update_capable(backend, nhg, old))
        return false;
    const nhg_text text(nhg);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG UPDATE Sharing: l3 nexthop group %s", static_cast<const char *>(text));
    group_user gu(nhg);
    hal_brx_ecmp *found = nullptr;
    if (!hal_brx_find_ecmp_sharable(backend, &gu.user, &found) || !found) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG Update Sharing : Sharable container not found for l3 nhg %s",
                       static_cast<const char *>(text));
        return false;
    }
    hal_brx_l3_nhg_backend_info *info = info_of(nhg);
    if (!info) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG Update Sharing: l3 nhg %s doesn't exist", static_cast<const char *>(text));
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG Update Sharing : Sharable container not found for l3 nhg %s",
                       static_cast<const char *>(text));
        return false;
    }
    // The search came back with the container the group is already on, so its next hops already
    // fit. The routes need no change and the update counts as done.
    if (hal_brx_ecmp_sdk_id_equal(&found->ecmp_id, &old->ecmp_id)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG Update Sharing: no change in nexthops for l3 nhg %s",
                       static_cast<const char *>(text));
        return true;
    }
    // Kept as a copy because the release further down may destroy `old`, while the later messages
    // still print this id.
    const hal_brx_ecmp_id old_id = old->ecmp_id;
    // The record names the new container before any route moves. If the move stops halfway,
    // `ecmp_id` is the target and `leaving_id` the source, which is just what leaving_finish()
    // needs to go on.
    info->ecmp_id = found->ecmp_id;
    if (!hal_brx_l3_nhg_ecmp_users_migrate(backend, nhg, old_id, found->ecmp_id, false)) {
        HAL_BRX_ERR("ERR NHG Update Sharing: failed to migrate users of l3 nhg %s from old ecmp (%d, %d, %ld) to new "
                    "ecmp (%d, %d, %ld)",
                    static_cast<const char *>(text), ID_ARGS(old_id), ID_ARGS(found->ecmp_id));
        hal_brx_debug_collect(&g_collect_update, "l3nhu", nullptr);
        // The old container is not released here, because the routes that were refused still point
        // at it. True is returned with `moved` false, so the caller fails the update and does not
        // try another way.
        info->leaving_id = old_id;
        *moved = false;
        return true;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG,
                   "NHG Update Sharing:migrate users of l3 nhg %s Done from old ecmp (%d, %d, %ld) to new ecmp (%d, "
                   "%d, %ld)",
                   static_cast<const char *>(text), ID_ARGS(old_id), ID_ARGS(found->ecmp_id));
    // Released only after all routes have moved, since until then the chip may still forward
    // through it. On failure leaving_put() has already recorded the old id for the retry.
    if (!leaving_put(backend, nhg, old)) {
        HAL_BRX_ERR("ERR NHG Update Sharing: failed to release old ecmp (%d, %d, %ld) for l3 nhg %s",
                    ID_ARGS(old_id), static_cast<const char *>(text));
        *moved = false;
        return true;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG Update Sharing: release old ecmp (%d, %d, %ld) for l3 nhg %s Done",
                   ID_ARGS(old_id), static_cast<const char *>(text));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG Update Sharing: Successfully updated ecmp container for l3 nhg %s",
                   static_cast<const char *>(text));
    return true;
}

// Ends a move that a refused route re-program left halfway (`resumed`), or
// makes one the update just began: the routes still on the container the
// group is leaving follow it to its own, and the group lets the old one go.
// False while a route stays behind.
HAL_BRX_NODISCARD bool leaving_finish(hal_brx_backend *backend, hal_l3_nhg *nhg, bool resumed = true)
{
    hal_brx_l3_nhg_backend_info *info = info_of(nhg);
    // The usual case: no move is outstanding, so there is nothing to finish and the caller may go
    // on.
    if (!info || !hal_brx_ecmp_sdk_id_valid(&info->leaving_id))
        return true;
    const nhg_text text(nhg);
    const hal_brx_ecmp_id old_id = info->leaving_id;
    // May be null when the container is already gone. The routes are still walked towards the
    // current container, and only the release is skipped.
    hal_brx_ecmp *old = hal_brx_ecmp_find_by_sdk_id(backend, old_id);
    // When the group has no routes left the walk is empty and succeeds at once. Delete relies on
    // this to release a container that an earlier move left behind.
    if (!hal_brx_l3_nhg_ecmp_users_migrate(backend, nhg, old_id, info->ecmp_id, resumed)) {
        HAL_BRX_ERR("ERR NH: failed to migrate users of l3 nhg %s from old ecmp (%d, %d, %ld) to new ecmp "
                    "(%d, %d, %ld)",
                    static_cast<const char *>(text), ID_ARGS(old_id), ID_ARGS(info->ecmp_id));
        return false;
    }
    if (old && !leaving_put(backend, nhg, old)) {
        HAL_BRX_ERR("ERR NH: failed to release old ecmp (%d, %d, %ld) for l3 nhg %s", ID_ARGS(old_id),
                    static_cast<const char *>(text));
        return false;
    }
    // Cleared only once both the routes and the release are done. Any earlier return keeps the id,
    // so the whole step can be repeated.
    info->leaving_id = {};
    return true;
}

} // namespace

extern "C" {

// ---- next hops and members ------------------------------------------------------

static uint8_t l3_nh_log(const char *what, hal_l3_nh *nh)
{
    // A next hop on its own changes nothing on the chip. The next-hop calls only log and report
    // success; the chip is programmed when a group that holds the next hop is added or updated.
    char text[64];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nexthop %s : l3 nh %s", what, hal_l3_nh_to_string(nh, text));
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nexthop_add(hal_brx_backend *, hal_l3_nh *nh)
{
    return l3_nh_log("add", nh);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nexthop_add);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nexthop_delete(hal_brx_backend *, hal_l3_nh *nh)
{
    char text[64];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nexthop delete: l3 nh %s", hal_l3_nh_to_string(nh, text));
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nexthop_delete);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nexthop_update(hal_brx_backend *, hal_l3_nh *nh)
{
    char text[64];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nexthop update: l3 nh %s", hal_l3_nh_to_string(nh, text));
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nexthop_update);

uint8_t hal_brx_l3_nexthop_compare(hal_brx_backend *, hal_l3_nh *nh)
{
    return l3_nh_log("compare", nh);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nexthop_compare);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_member_add(hal_brx_backend *, hal_l3_nhg *, void *)
{
    // Members are not handled one at a time. Group add and update work from the whole member
    // table, so these member calls leave both the record and the chip alone.
    return 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nhg_member_add);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_member_update(hal_brx_backend *, hal_l3_nhg *, void *)
{
    return 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nhg_member_update);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_member_delete(hal_brx_backend *, hal_l3_nhg *, void *)
{
    return 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nhg_member_delete);

// ---- user type 2 ------------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_init(hal_brx_ecmp_init_args *args)
{
    // The context is the group that group_user stored there, so this must only be reached with a
    // user of the layer-3 group type.
    auto *nhg = static_cast<hal_l3_nhg *>(args->ecmp_user->context);
    KESTD_FATAL_ASSERT(nhg && nhg->has_members);
    const uint32_t n = hal_l3_nhg_member_table_count(nhg);
    // An empty group must have been turned away before this point. group_add and
    // hal_brx_l3_nhg_update both return early when the member count is 0.
    KESTD_FATAL_ASSERT(n);
    // Cleared before anything can fail, so the caller never sees a stale container next to a
    // failure result.
    args->new_ecmp = nullptr;
    if (too_many_members(nhg))
        return 0;
    // The candidate is a software object with room for all `n` members. If the conversion fails it
    // is freed here; on success it is handed to the caller through `new_ecmp`.
    hal_brx_ecmp *cand = hal_brx_ecmp_sw_alloc(args->backend, n);
    if (!hal_l3_nhg_to_ecmp(args->backend, nhg, cand)) {
        HAL_BRX_ERR("ERR NH: failed to convert hal l3nhg %s to ecmp", static_cast<const char *>(nhg_text(nhg)));
        hal_brx_ecmp_sw_free(args->backend, cand);
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "ECMP (%d, %d, %ld) created for NHG (intf-prune-cnt %d)", ID_ARGS(cand->ecmp_id),
                   cand->pruned_intf_ht ? hash_table_count(cand->pruned_intf_ht) : -1);
    args->new_ecmp = cand;
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_user_set(hal_brx_backend *, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht);
    // The flag is set on the container even when the user turns out to exist already, and
    // unsetting a user does not clear it.
    if (hal_brx_l3_async_rt_mode_enabled())
        ecmp->flags |= HAL_BRX_ECMP_USER_ASYNC;
    const auto *key = static_cast<const hal_brx_l3_nhg_ecmp_user *>(user->key);
    const char *fam = key->family == HAL_AF_INET ? "v4" : "v6";
    // Setting the same user twice is harmless and succeeds. leaving_put() and the failed release
    // in delete can therefore restore the record without knowing whether the put had removed it.
    if (hash_table_find(ecmp->ecmp_users_ht, key, sizeof *key, nullptr)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nhg user %s: group id %d already exists for ecmp (%d, %d, %ld)", fam,
                       static_cast<int>(key->id), ID_ARGS(ecmp->ecmp_id));
        return 1;
    }
    // The caller's key usually lives on its stack inside a group_user, so the table gets a heap
    // copy. The copy serves as both key and value, and hal_brx_l3_nhg_ecmp_user_unset frees it.
    auto *copy = HAL_BRX_CALLOC_OF(hal_brx_l3_nhg_ecmp_user, 1);
    *copy = *key;
    KESTD_FATAL_ASSERT(hash_table_add(ecmp->ecmp_users_ht, copy, sizeof *copy, copy));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nhg user %s: group id %d set for ecmp (%d, %d, %ld)", fam,
                   static_cast<int>(key->id), ID_ARGS(ecmp->ecmp_id));
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_user_unset(hal_brx_backend *, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht);
    const auto *key = static_cast<const hal_brx_l3_nhg_ecmp_user *>(user->key);
    void *stored = nullptr;
    // A user that is not on the container is reported as a failure, unlike a repeated set. On
    // success `stored` is the heap copy that the set made, and it now belongs to this function.
    if (!hash_table_delete(ecmp->ecmp_users_ht, key, sizeof *key, &stored))
        return 0;
    std::free(stored);
    // The message reads the caller's key and not the stored copy, which has just been freed.
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nhg user %s: group id %d unset for ecmp (%d, %d, %ld)",
                   key->family == HAL_AF_INET ? "v4" : "v6", static_cast<int>(key->id), ID_ARGS(ecmp->ecmp_id));
    return 1;
}

const char *hal_brx_l3_nhg_ecmp_user_to_string(const void *key)
{
    // One buffer is allocated on first use and shared by all calls. The text is valid only until
    // the next call, and the caller must not free it.
    static char *text = nullptr;
    if (!text)
        text = HAL_BRX_CALLOC_OF(char, 64);
    const auto *k = static_cast<const hal_brx_l3_nhg_ecmp_user *>(key);
    std::snprintf(text, 64, "%s, l3 nhg id %d", k->family == HAL_AF_INET ? "v4" : "v6", static_cast<int>(k->id));
    return text;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_get(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp **out)
{
    const nhg_text text(nhg);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: set l3 nexthop group %s", static_cast<const char *>(text));
    group_user gu(nhg);
    // Success alone does not make the container usable. Both callers in the group code also check
    // that it is non-null, resolved and has a valid sdk id before they point routes at it.
    if (!hal_brx_ecmp_get(backend, &gu.user, out)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: failed to get ecmp container for l3 nhg %s",
                       static_cast<const char *>(text));
        return 0;
    }
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_put(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *ecmp)
{
    group_user gu(nhg);
    if (!hal_brx_ecmp_put(backend, &gu.user, ecmp)) {
        HAL_BRX_ERR("ERR NH: failed releasing ecmp for l3 nhg %s", static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_ecmp_update(hal_brx_backend *backend, hal_l3_nhg *nhg, hal_brx_ecmp *ecmp)
{
    const nhg_text text(nhg);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nexthop group %s", static_cast<const char *>(text));
    group_user gu(nhg);
    // Rewrites the container in place, so the routes on it are not touched. Call it only after
    // hal_brx_l3_nhg_ecmp_nh_update_capable has agreed, because other users of the container would
    // change too.
    if (!hal_brx_ecmp_update(backend, &gu.user, ecmp)) {
        HAL_BRX_ERR("ERR NH: failed to update ecmp container for l3 nhg %s", static_cast<const char *>(text));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: successfully updated ecmp container for l3 nhg %s",
                   static_cast<const char *>(text));
    return 1;
}

// ---- groups -----------------------------------------------------------------------

// The add of slot 282 and of an update that finds no backend record.
HAL_BRX_NODISCARD static uint8_t group_add(hal_brx_backend *backend, hal_l3_nhg *nhg)
{
    const nhg_text text(nhg);
    hal_brx_ecmp *ecmp = nullptr;
    hal_brx_l3_nhg_backend_info *info = nullptr;
    if (!nhg->has_members) {
        HAL_BRX_ERR("ERR NH: hal l3 nexthop group %s has null member list", static_cast<const char *>(text));
        goto fail;
    }
    // An empty group is accepted but gets no record and no container. When members arrive later,
    // the update finds no record and comes back through this function.
    if (!hal_l3_nhg_member_table_count(nhg)) {
        HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG, "NH: hal l3 nexthop group %s has no members", static_cast<const char *>(text));
        return 1;
    }
    // Adding a group that already has a record succeeds and leaves its container as it is. Changed
    // members are not looked at here; that is the work of an update.
    if ((info = info_of(nhg))) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nhg %s already exists", static_cast<const char *>(text));
        KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&info->ecmp_id));
        return 1;
    }
    if (too_many_members(nhg))
        goto fail;
    nhg->backend = info_new();
    if (hal_brx_l3_nhg_ecmp_get(backend, nhg, &ecmp) && ecmp) {
        // A container that is unresolved or has no valid sdk id is given back at once, and the add
        // fails. Keeping it would break the rule that a group record names a valid container.
        if (!hal_brx_ecmp_is_resolved(ecmp) || !hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id)) {
            // Never kept: a group's routes only point at containers the chip has.
            hal_brx::dropped(hal_brx_l3_nhg_ecmp_put(backend, nhg, ecmp), hal_brx::why::logged);
            goto fail;
        }
        info_of(nhg)->ecmp_id = ecmp->ecmp_id;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: created l3 nexthop group %s with ecmp (%d, %d, %ld)",
                       static_cast<const char *>(text), ID_ARGS(ecmp->ecmp_id));
        return 1;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: failed to get ecmp container for l3 nhg %s", static_cast<const char *>(text));
// Every failure ends here, and the record made above is freed. The group is then back to having no
// backend record, so a later add or update starts from the beginning.
fail:
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: failed to create nexthop group %s", static_cast<const char *>(text));
    info_free(nhg);
    return 0;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_add(hal_brx_backend *backend, hal_l3_nhg *nhg)
{
    // Counted here and not in group_add, so an update that turns into an add counts as one
    // operation.
    count_op();
    return group_add(backend, nhg);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nhg_add);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_update(hal_brx_backend *backend, hal_l3_nhg *nhg)
{
    // Tries the cheapest change first. A move left unfinished is completed, then the group may
    // join a container that already holds its next hops, then its own container is changed in
    // place, and last a new one is fetched and the routes follow it.
    count_op();
    const nhg_text text(nhg);
    hal_brx_l3_nhg_backend_info *info = info_of(nhg);
    hal_brx_ecmp *old = nullptr;
    hal_brx_ecmp *fresh = nullptr;
    bool moved = true;
    if (!nhg->has_members) {
        HAL_BRX_ERR("ERR NH: hal l3 nexthop group %s has null member list", static_cast<const char *>(text));
        goto fail;
    }
    // An update to no members succeeds without changing anything: the record, the container and
    // the routes stay as they were before.
    if (!hal_l3_nhg_member_table_count(nhg)) {
        HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG, "NH: hal l3 nexthop group %s has no members", static_cast<const char *>(text));
        return 1;
    }
    if (too_many_members(nhg))
        goto fail;
    if (!info) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nhg %s doesn't exist", static_cast<const char *>(text));
        return group_add(backend, nhg);
    }
    KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&info->ecmp_id));
    // An earlier move must end before a new one begins, since the record has room for only one
    // container being left. Starting another would overwrite `leaving_id` and lose track of the
    // routes still on the older container.
    if (!leaving_finish(backend, nhg))
        goto fail;
    old = hal_brx_ecmp_find_by_sdk_id(backend, info->ecmp_id);
    if (!old) {
        HAL_BRX_ERR("ERR L3-NHG-update: ecmp_id %d for l3-nhg %s not found in HAL",
                    static_cast<int>(info->ecmp_id.sdk_id), static_cast<const char *>(text));
        hal_brx_debug_collect(&g_collect_update, "l3nhu", nullptr);
    }
    // `moved` has a meaning only when the sharing call returns true. False from the call means
    // that no sharing took place, and the update goes on below.
    if (hal_shared_l3_groups_enabled() && nhg_update_ecmp_sharing_enable &&
        hal_brx_l3_nhg_update_ecmp_sharing(backend, nhg, old, &moved)) {
        if (!moved)
            goto fail;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NHG Update Sharing: Found shared ecmp container (%d, %d, %ld)",
                       ID_ARGS(info->ecmp_id));
        return 1;
    }
    if (old && hal_brx_l3_nhg_ecmp_nh_update_capable(backend, nhg, old)) {
        if (!hal_brx_l3_nhg_ecmp_update(backend, nhg, old)) {
            HAL_BRX_ERR("ERR NH: failed to update ecmp (%d, %d, %ld) for l3 nhg %s", ID_ARGS(old->ecmp_id),
                        static_cast<const char *>(text));
            goto fail;
        }
        // The group's routes were programmed with this sdk id and are not programmed again here,
        // so an in-place update must leave the id unchanged.
        KESTD_FATAL_ASSERT(old->ecmp_id.sdk_id == info->ecmp_id.sdk_id);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: inline updated existing ecmp (%d, %d, %ld) for l3 nhg %s",
                       ID_ARGS(old->ecmp_id), static_cast<const char *>(text));
        return 1;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: creating new ecmp for l3 nhg %s", static_cast<const char *>(text));
    if (!hal_brx_l3_nhg_ecmp_get(backend, nhg, &fresh) || !fresh) {
        HAL_BRX_ERR("ERR NH: failed to get new ecmp for l3 nhg %s", static_cast<const char *>(text));
        goto fail;
    }
    // Checked before the record is touched, so on failure the group still names its old container
    // and its routes keep using it.
    if (!hal_brx_ecmp_is_resolved(fresh) || !hal_brx_ecmp_sdk_id_valid(&fresh->ecmp_id)) {
        hal_brx::dropped(hal_brx_l3_nhg_ecmp_put(backend, nhg, fresh), hal_brx::why::logged);
        HAL_BRX_ERR("ERR NH: failed to get new ecmp for l3 nhg %s", static_cast<const char *>(text));
        goto fail;
    }
    // The lookup can hand back the container the group is already on. There is then nothing to
    // move, and releasing the old one would take away the container the routes use.
    if (old && hal_brx_ecmp_sdk_id_equal(&fresh->ecmp_id, &old->ecmp_id)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: no change in nexthops for l3 nhg %s", static_cast<const char *>(text));
        return 1;
    }
    {
        const hal_brx_ecmp_id old_id = info->ecmp_id;
        info->ecmp_id = fresh->ecmp_id;
        if (old) {
            // A route the chip would not move stays on the old container,
            // which the group keeps until the daemon's retry moves the rest.
            info->leaving_id = old_id;
            // Passing false says that no route has moved yet, so each is programmed without first
            // looking it up in the route cache. If one is refused, `leaving_id` stays set and the
            // next update finishes the move with the lookup on.
            if (!leaving_finish(backend, nhg, false))
                goto fail;
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: created new ecmp (%d, %d, %ld) for l3 nhg %s", ID_ARGS(fresh->ecmp_id),
                   static_cast<const char *>(text));
    return 1;
fail:
    HAL_BRX_ERR("ERR NH: failed to update nexthop group %s", static_cast<const char *>(text));
    return 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nhg_update);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_delete(hal_brx_backend *backend, hal_l3_nhg *nhg)
{
    count_op();
    const nhg_text text(nhg);
    hal_brx_l3_nhg_backend_info *info = info_of(nhg);
    // A group that has no record is reported as a failure here, and its flags are left as they
    // are.
    if (!info) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3 nhg %s doesn't exists", static_cast<const char *>(text));
        return 0;
    }
    KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&info->ecmp_id));
    hal_brx_ecmp *ecmp = hal_brx_ecmp_find_by_sdk_id(backend, info->ecmp_id);
    // A missing container is logged and collected but does not stop the delete. The record can
    // still be freed, and the release below is skipped because `ecmp` is null.
    if (!ecmp) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "l3nhg-delete: ecmp %d,%d,%ld for l3nhg %s not found", ID_ARGS(info->ecmp_id),
                      static_cast<const char *>(text));
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "%s", msg);
        hal_brx_debug_collect(&g_collect_delete, "l3nhd", msg);
    }
    // While routes still use the group, only the flag is set and the call succeeds; the record and
    // the container stay, so forwarding goes on. The delete has to be called again once the routes
    // have gone, and that call clears the flag and does the work.
    if (hash_table_count(info->l3_nhg_user_ht)) {
        nhg->flags |= HAL_L3_NHG_FLAG_DELETE_DEFERRED;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH : Users for l3 nhg %s with ecmp (%d, %d, %ld) exists, deletion deferred",
                       static_cast<const char *>(text), ID_ARGS(info->ecmp_id));
        return 1;
    }
    nhg->flags &= ~HAL_L3_NHG_FLAG_DELETE_DEFERRED;
    // No route is left to move: the container a move left behind goes first.
    if (!leaving_finish(backend, nhg)) {
        HAL_BRX_ERR("ERR NH: failed to delete nexthop group %s", static_cast<const char *>(text));
        return 0;
    }
    // The group's current container goes after the one it was leaving. The record is freed only
    // when both releases have worked, because it is the only place here where the group's
    // container ids are kept.
    if (ecmp && !hal_brx_l3_nhg_ecmp_put(backend, nhg, ecmp)) {
        HAL_BRX_ERR("ERR NH: failed to release ecmp (%d, %d, %ld) for l3 nhg %s", ID_ARGS(info->ecmp_id),
                    static_cast<const char *>(text));
        // The container the chip refused to destroy stays the group's, its
        // user record with it: the daemon's retry of the delete (or an update
        // or add meanwhile) finds the group as it was.
        if (hal_brx_ecmp_find_by_sdk_id(backend, info->ecmp_id) == ecmp) {
            group_user gu(nhg);
            hal_brx::dropped(hal_brx_l3_nhg_ecmp_user_set(backend, ecmp, &gu.user), hal_brx::why::logged);
        }
        HAL_BRX_ERR("ERR NH: failed to delete nexthop group %s", static_cast<const char *>(text));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: deleted l3 nexthop group %s with ecmp (%d, %d, %ld)",
                   static_cast<const char *>(text), ID_ARGS(info->ecmp_id));
    info_free(nhg);
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nhg_delete);

// ---- dumps and small slots ------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_dump_backend_info(hal_brx_backend *, std::FILE *out, int indent, hal_l3_nhg *nhg)
{
    // A null group or one without a record prints nothing, and the call still succeeds.
    if (nhg && info_of(nhg))
        hal_brx_l3_nexthop_group_entry_print(info_of(nhg), 1, out, indent);
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nhg_dump_backend_info);

struct ecmp_dump_walk {
    hal_brx_backend *backend;
    std::FILE *out;
    int indent;
};

HAL_BRX_NODISCARD uint8_t hal_brx_l3_ecmp_dump_backend_info(hal_brx_backend *backend, std::FILE *out, int indent)
{
    ecmp_dump_walk w{backend, out, indent};
    hal_l3_nhg_table_foreach(
        [](hal_l3_nhg *nhg, void *arg) {
            auto *w = static_cast<ecmp_dump_walk *>(arg);
            const hal_brx_l3_nhg_backend_info *info = info_of(nhg);
            if (!info || !hal_brx_ecmp_sdk_id_valid(&info->ecmp_id))
                return 0;
            // The walk goes by group and not by container, so a container shared by two groups is
            // printed twice, once under each. A group whose container is not found is skipped.
            if (const hal_brx_ecmp *e = hal_brx_ecmp_find_by_sdk_id(w->backend, info->ecmp_id))
                hal_brx_l3_nexthop_group_ecmp_entry_print(nhg, e, 1, w->out, w->indent);
            return 0;
        },
        &w);
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_ecmp_dump_backend_info);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_post_cleanup(hal_brx_backend *backend)
{
    hal_brx_l3_module_data *l3 = hal_brx_l3_data(backend);
    if (!l3 || !l3->rif_del_pending_ht || !hash_table_count(l3->rif_del_pending_ht))
        return 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "%s: rif_del_pending_ht count %u ", __func__,
                   static_cast<unsigned>(hash_table_count(l3->rif_del_pending_ht)));
    // The retries change the table: the ids first.
    struct ids {
        kq_router_interface_t id[4096];
        uint32_t n;
    };
    // Taken from the heap because the list has room for 4096 ids, which is a lot for a stack
    // frame. It starts zeroed, so `n` is 0 before the walk.
    auto *list = HAL_BRX_CALLOC_OF(ids, 1);
    hash_table_foreach_key(
        l3->rif_del_pending_ht,
        [](const void *key, size_t, void *, void *arg) {
            auto *l = static_cast<ids *>(arg);
            // Ids beyond the array are left out and stay in the pending table for a later pass.
            // With 5000 pending, 4096 are tried now and 904 wait.
            if (l->n < 4096)
                std::memcpy(&l->id[l->n++], key, sizeof(kq_router_interface_t));
            return HASH_TABLE_WALK_CONTINUE;
        },
        list);
    for (uint32_t i = 0; i < list->n; ++i)
        // A RIF still in use stays pending, tried again by the next pass over the pending deletes.
        hal_brx::dropped(hal_brx_l3_intf_del_pending_try_del(backend, list->id[i]), hal_brx::why::best_effort_cleanup);
    std::free(list);
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_nhg_post_cleanup);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_ecmp_get_rsrc_count(hal_brx_backend *, std::FILE *out)
{
    // A fixed 0 is printed: the backend argument is not used and nothing is counted.
    zof_printf(out, "%*s 0\n", 0, "");
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_ecmp_get_rsrc_count);

HAL_BRX_NODISCARD uint8_t hal_brx_l3_ecmp_get_rsrc_max(hal_brx_backend *, std::FILE *out)
{
    zof_printf(out, "%*s 0\n", 0, "");
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_ecmp_get_rsrc_max);

// ---- routes over groups ------------------------------------------------------------------

hal_brx_ecmp *hal_brx_l3_nhg_ecmp_find(hal_brx_backend *backend, uint32_t nhg_id)
{
    // Resolves a group id to its container in steps: group, record, valid id, container. Each
    // missing step logs its own error and gives null, so callers need only the one null check.
    hal_l3_nhg *nhg = hal_l3_nhg_table_find(nhg_id);
    if (!nhg) {
        HAL_BRX_ERR("ERR NH: failed to find l3nhg 0x%x", nhg_id);
        return nullptr;
    }
    const hal_brx_l3_nhg_backend_info *info = info_of(nhg);
    if (!info) {
        HAL_BRX_ERR("ERR NH: l3nhg %s backend info is not populated", static_cast<const char *>(nhg_text(nhg)));
        return nullptr;
    }
    if (!hal_brx_ecmp_sdk_id_valid(&info->ecmp_id)) {
        HAL_BRX_ERR("ERR NH: l3nhg %s invalid ecmp id (%d, %d, %ld)", static_cast<const char *>(nhg_text(nhg)),
                    ID_ARGS(info->ecmp_id));
        return nullptr;
    }
    hal_brx_ecmp *e = hal_brx_ecmp_find_by_sdk_id(backend, info->ecmp_id);
    if (!e)
        HAL_BRX_ERR("ERR NH: l3nhg %s ecmp id (%d, %d, %ld) doesn't exists", static_cast<const char *>(nhg_text(nhg)),
                    ID_ARGS(info->ecmp_id));
    return e;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_route_user_set(hal_brx_backend *backend, hal_route *route)
{
    hal_l3_nhg *nhg = hal_l3_nhg_table_find(route->nhg_id);
    if (!nhg) {
        HAL_BRX_ERR("ERR NH: failed to find l3nhg id 0x%x", route->nhg_id);
        return 0;
    }
    char utext[128] = "";
    hal_brx_l3_nhg_route_user u;
    // An unknown virtual router is an error when a user is added, because migration needs it later
    // to find and program the route. The text in the message then shows router 0.
    if (!route_user_make(backend, route, &u)) {
        HAL_BRX_ERR("ERR NH: failed to add route user %s to l3nhg %s", route_user_text(&u, utext),
                    static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    const bool dbg = HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_NHG);
    if (dbg)
        route_user_text(&u, utext);
    hal_brx_l3_nhg_backend_info *info = info_of(nhg);
    if (!info) {
        HAL_BRX_ERR("ERR NH: null backend info for l3 nhg %s", static_cast<const char *>(nhg_text(nhg)));
        HAL_BRX_ERR("ERR NH: failed to add route user %s to l3nhg %s", route_user_text(&u, utext),
                    static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    // A route that is already recorded keeps its first record, including the virtual router and
    // prefix stored then. The call still succeeds, so programming a route again does not add a
    // second user.
    if (hash_table_find(info->l3_nhg_user_ht, u.route_key, sizeof u.route_key, nullptr)) {
        if (dbg)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: user %s already exists for l3nhg %s", utext,
                           static_cast<const char *>(nhg_text(nhg)));
    } else {
        auto *copy = HAL_BRX_CALLOC_OF(hal_brx_l3_nhg_route_user, 1);
        *copy = u;
        // The key lies inside the stored value, so both live and die together. The table owns the
        // copy until the route is unset or the group's record is freed.
        KESTD_FATAL_ASSERT(hash_table_add(info->l3_nhg_user_ht, copy->route_key, sizeof copy->route_key, copy));
    }
    if (dbg)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: NHG ID 0x%x add route user %s to l3nhg %s", nhg->id, utext,
                       static_cast<const char *>(nhg_text(nhg)));
    return 1;
}

uint8_t hal_brx_l3_nhg_route_user_unset(hal_brx_backend *backend, hal_route *route)
{
    return hal_brx_l3_nhg_route_user_unset_in(backend, route, route->nhg_id);
}

uint8_t hal_brx_l3_nhg_route_user_unset_in(hal_brx_backend *backend, hal_route *route, uint32_t nhg_id)
{
    // The group is named separately from the route, so a route can be removed from a group other
    // than the one its `nhg_id` now holds. All paths return 1, including those for a group, record
    // or user that is not there.
    hal_l3_nhg *nhg = hal_l3_nhg_table_find(nhg_id);
    if (!nhg) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: failed to find l3nhg id 0x%x", nhg_id);
        return 1;
    }
    if (hal_l3_nhg_check_skip_backend(nhg))
        return 1;
    // The user is found by the route's key: a table whose virtual router is
    // gone by now only leaves the texts without their router.
    hal_brx_l3_nhg_route_user u;
    hal_brx::dropped(route_user_make(backend, route, &u), hal_brx::why::read_changes_nothing);
    char utext[128] = "";
    const bool dbg = HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_NHG);
    if (dbg)
        route_user_text(&u, utext);
    hal_brx_l3_nhg_backend_info *info = info_of(nhg);
    if (!info) {
        HAL_BRX_ERR("ERR NH: null backend info for l3 nhg %s", static_cast<const char *>(nhg_text(nhg)));
        HAL_BRX_ERR("ERR NH: failed to remove route user %s from l3nhg %s", route_user_text(&u, utext),
                    static_cast<const char *>(nhg_text(nhg)));
        return 1;
    }
    void *stored = nullptr;
    // Frees only the user record. It does not finish a deferred delete, even when this was the
    // last route of the group.
    if (hash_table_delete(info->l3_nhg_user_ht, u.route_key, sizeof u.route_key, &stored)) {
        std::free(stored);
        if (dbg)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: user %s removed from l3nhg %s", utext,
                           static_cast<const char *>(nhg_text(nhg)));
    } else if (dbg) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: user %s doesn't exists for l3nhg %s", utext,
                       static_cast<const char *>(nhg_text(nhg)));
    }
    if (dbg)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l3_nhg_id 0x%x removed route user %s from l3nhg %s", nhg->id, utext,
                       static_cast<const char *>(nhg_text(nhg)));
    return 1;
}

// Searches all groups for the one that lists this route as a user, whatever `nhg_id` the route
// itself carries. `nhg_id` is written only when a group is found; on a return of 0 it keeps the
// caller's value.
HAL_BRX_NODISCARD uint8_t hal_brx_l3_nhg_route_user_holder(hal_route *route, uint32_t *nhg_id)
{
    struct walk {
        const void *key;
        hal_l3_nhg *found;
    } w{route, nullptr};
    hal_l3_nhg_table_foreach(
        [](hal_l3_nhg *nhg, void *arg) {
            auto *w = static_cast<walk *>(arg);
            const hal_brx_l3_nhg_backend_info *info = info_of(nhg);
            if (!info || !hash_table_find(info->l3_nhg_user_ht, w->key, HAL_ROUTE_KEY_LEN, nullptr))
                return 0;
            w->found = nhg;
            return 1;
        },
        &w);
    if (!w.found)
        return 0;
    *nhg_id = w.found->id;
    return 1;
}

void hal_brx_l3_nhg_records_free(void)
{
    hal_l3_nhg_table_foreach(
        [](hal_l3_nhg *nhg, void *) {
            // Drops the host records of all groups with their route users, and makes no call to
            // release containers or change routes. The callback frees the record and not the
            // group, so the group table stays intact during the walk.
            info_free(nhg);
            return 0;
        },
        nullptr);
}

uint32_t hal_brx_l3_nhg_flags_get(hal_route *route)
{
    // A null route and an unknown group both read as 0, which a caller cannot tell from a group
    // with no flags set.
    const hal_l3_nhg *nhg = route ? hal_l3_nhg_table_find(route->nhg_id) : nullptr;
    return nhg ? nhg->flags : 0;
}

} // extern "C"
