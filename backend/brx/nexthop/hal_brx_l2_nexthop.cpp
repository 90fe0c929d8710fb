// Layer-2 next-hop groups of EVPN multihoming: a group becomes a static
// NVE-flood container of tunnel encapsulations toward its remote VTEPs; the
// MAC entries and interfaces that use the group follow it to another
// container and are flushed with it.
#include "hal_brx_l2_nexthop.h"
#include "core/hal_brx_status.h"

#include <hal_ln.h>
#include <hal_route.h>
#include <zof.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/hal_brx_backend.h"
#include "hal_brx_backend_slots_nexthop.h"
#include "interface/hal_brx_if_mh.h"
#include "interface/hal_brx_if_vlan.h"
#include "l2/hal_brx_l2_mac_table.h"
#include "hal_brx_ecmp.h"
#include "interface/hal_brx_if_text.h"
#include "l3/hal_brx_l3.h"
#include "hal_brx_l3_nexthop.h"
#include "hal_brx_ecmp_onlink.h"
#include "core/hal_brx_log.h"
#include "overlay/hal_brx_logical_vpn.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_start_mode.h"
#include "show/hal_brx_ecmp_print.h"
#include "utils/hal_brx_alloc.h"

// A group's backend pointer leads to a record with its container's id and a table of its users,
// the MACs and interfaces that point at it. Adding a group makes the record first and then gets a
// container, whose next hops are built from the group's resolved members. An update rewrites the
// container in place when the group is its only user; otherwise it gets another one, stores the
// new id, moves the users and only then releases the old one. Deletion likewise flushes the users
// before it releases the container. The record holds an id and not a pointer, so the container is
// looked up each time it is needed.
#define ID_ARGS(id)                                                                                                \
    static_cast<int>((id).sdk_id), static_cast<int>((id).clone_id), static_cast<long>((id).hal_id)

namespace {

constexpr uint32_t kUserBuckets = 128;
constexpr uint32_t kMaxMembers = 64;
constexpr uint32_t kNoGroup = 0xFFFFFFFFu;

// Update and delete each have their own timestamp, so a dump collected for one does not use up the
// allowance of the other.
time_t g_collect_update = 0;
HAL_BRX_RESET_TO_START(g_collect_update);
time_t g_collect_delete = 0;
HAL_BRX_RESET_TO_START(g_collect_delete);

// Builds the group's text in its own buffer. A temporary lives to the end of the full expression,
// which is long enough for a log argument, but the pointer must not be kept after that. The
// explicit cast at the call sites is needed because a variadic argument does not trigger the
// conversion operator.
struct nhg_text {
    char buf[256];
    explicit nhg_text(const hal_l2_nhg *nhg) { hal_l2_nhg_to_string(nhg, buf); }
    operator const char *() const { return buf; }
};

hal_brx_l2_nhg_backend_info *info_of(const hal_l2_nhg *nhg)
{
    return static_cast<hal_brx_l2_nhg_backend_info *>(nhg->backend);
}

// The ECMP user of a group: key, and a context that holds the group.
struct group_user {
    // The user's pointers lead into this same object, so a copy would still refer to the original.
    // It is meant to live as a local for the length of one container call.
    hal_brx_l2_nhg_ecmp_user key{};
    hal_l2_nhg *nhg;
    hal_brx_ecmp_user user{};
    explicit group_user(hal_l2_nhg *g) : nhg(g)
    {
        key.user_type = HAL_BRX_ECMP_USER_L2_NHG;
        // The family is fixed whatever the members' addresses are. Get, update and put have to
        // present identical key bytes for a group, because the container's user table matches the
        // whole record.
        key.family = HAL_AF_INET;
        key.id = g->id;
        user.key = &key;
        // The context is the address of the group pointer, not the pointer itself;
        // hal_brx_l2_nhg_ecmp_init dereferences it accordingly.
        user.context = &nhg;
    }
};

// Key and value of a user entry are one allocation, so the single free covers both, and the entry
// must leave the table in the same step.
int free_value(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Frees the record and its users but does not release the container, so a container that was
// obtained has to be put before this call. The backend pointer is cleared first, and a group
// without a record is accepted.
void info_free(hal_l2_nhg *nhg)
{
    hal_brx_l2_nhg_backend_info *info = info_of(nhg);
    nhg->backend = nullptr;
    if (!info)
        return;
    if (info->l2_nhg_user_ht) {
        hash_table_foreach(info->l2_nhg_user_ht, free_value, nullptr);
        hash_table_free(info->l2_nhg_user_ht);
    }
    std::free(info);
}

// The key bytes are copied into a typed local, as the raw array need not be aligned for the key
// type. The MAC branch has no length to pass on, so the buffer must be large enough for a MAC key
// text whatever len says.
const char *user_text(const hal_brx_l2_nhg_user *u, char *buf, size_t len)
{
    if (u->kind == HAL_BRX_L2_NHG_USER_IF) {
        hal_if_key key;
        std::memcpy(&key, u->key, sizeof key);
        return hal_brx_if_key_to_str(&key, buf, static_cast<uint32_t>(len));
    }
    hal_brmac_key key;
    std::memcpy(&key, u->key, sizeof key);
    return hal_brmac_key_to_string(&key, buf);
}

// The limit itself is allowed: 64 members pass, 65 are logged and refused.
bool too_many_members(const hal_l2_nhg *nhg)
{
    const uint32_t n = hal_l2_nhg_member_table_count(nhg);
    if (n <= kMaxMembers)
        return false;
    HAL_BRX_ERR("ERR NH: l2 nhg %s has %u members, more than %u", static_cast<const char *>(nhg_text(nhg)), n,
                kMaxMembers);
    return true;
}

// Records one user of the group. The table owns a heap copy that serves as both key and value, and
// adding a known user again succeeds without a second entry. It fails only when the group has no
// backend record, for example after it was added without members.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_user_add(hal_l2_nhg *nhg, const hal_brx_l2_nhg_user &u)
{
    hal_brx_l2_nhg_backend_info *info = info_of(nhg);
    if (!info) {
        HAL_BRX_ERR("ERR NH: null backend info for l2 nhg %s", static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    char text[256];
    // The look-up compares the whole record, so u must have been zeroed before it was filled, as
    // if_user and mac_user do.
    if (hash_table_find(info->l2_nhg_user_ht, &u, sizeof u, nullptr)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: user %s already exists for l2nhg %s", user_text(&u, text, sizeof text),
                       static_cast<const char *>(nhg_text(nhg)));
        return 1;
    }
    auto *copy = HAL_BRX_CALLOC_OF(hal_brx_l2_nhg_user, 1);
    *copy = u;
    // The look-up above found no such user, so a refused add is treated as fatal and not as a
    // duplicate.
    KESTD_FATAL_ASSERT(hash_table_add(info->l2_nhg_user_ht, copy, sizeof *copy, copy));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: user %s added to l2nhg %s", user_text(&u, text, sizeof text),
                   static_cast<const char *>(nhg_text(nhg)));
    return 1;
}

// An unknown user still counts as success, which lets callers remove without checking first; only
// a missing backend record gives 0.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_user_remove(hal_l2_nhg *nhg, const hal_brx_l2_nhg_user &u)
{
    hal_brx_l2_nhg_backend_info *info = info_of(nhg);
    if (!info) {
        HAL_BRX_ERR("ERR NH: null backend info for l2 nhg %s", static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    char text[256];
    void *stored = nullptr;
    // The table hands back the stored copy, which is freed here because the table's entry was its
    // only holder.
    if (hash_table_delete(info->l2_nhg_user_ht, &u, sizeof u, &stored)) {
        std::free(stored);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: user %s removed from l2nhg %s", user_text(&u, text, sizeof text),
                       static_cast<const char *>(nhg_text(nhg)));
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: user %s doesn't exists for l2nhg %s", user_text(&u, text, sizeof text),
                       static_cast<const char *>(nhg_text(nhg)));
    }
    return 1;
}

hal_brx_l2_nhg_user if_user(const hal_if_key &key)
{
    hal_brx_l2_nhg_user u;
    // Clears padding and the tail of the key array. Without it the same interface could give two
    // different records, and a later look-up or removal would miss the stored one.
    std::memset(&u, 0, sizeof u);
    u.kind = HAL_BRX_L2_NHG_USER_IF;
    std::memcpy(u.key, &key, sizeof key);
    return u;
}

// Copies the leading bytes of the MAC record, so its key fields must stay at the start of
// hal_brmac and in the layout of hal_brmac_key.
hal_brx_l2_nhg_user mac_user(const hal_brmac *mac)
{
    hal_brx_l2_nhg_user u;
    std::memset(&u, 0, sizeof u);
    u.kind = HAL_BRX_L2_NHG_USER_MAC;
    std::memcpy(u.key, mac, sizeof(hal_brmac_key));
    return u;
}

// ---- migration and flush -------------------------------------------------------

void if_list_push(hal_brx_l2_nhg_if_list *list, hal_brx_if_t *ifp)
{
    // Full, or still empty: the capacity goes from 0 to 32 and then doubles, so the 33rd interface
    // moves the list to 64 slots. Only pointers are copied; the interfaces are not owned by the
    // list.
    if (list->count == list->capacity) {
        const uint64_t cap = list->capacity ? list->capacity * 2 : 32;
        auto *items = HAL_BRX_CALLOC_OF(hal_brx_if_t *, cap);
        if (list->count)
            std::memcpy(items, list->items, list->count * sizeof(*items));
        std::free(list->items);
        list->items = items;
        list->capacity = cap;
    }
    list->items[list->count++] = ifp;
}

// Carries the settings of one walk and gathers what it finds, so that hardware is programmed in
// batches after the walk and not from inside the table callback. sync_type and flush have to
// agree: DEL with a flush, ADD with a migration.
struct walk_lists {
    hal_brx_backend *backend;
    hal_l2_nhg *nhg;
    uint32_t sync_type;
    bool flush;
    hal_brx_l2_nhg_if_list ifs;
    hal_brx_hw_mac_list macs;
};

// Turns a stored interface key back into the live interface. One that no longer exists is logged
// and left out, and the walk goes on with the other users.
void hal_brx_l2_nhg_if_user_push(walk_lists *w, const hal_brx_l2_nhg_user *u)
{
    hal_if_key key;
    std::memcpy(&key, u->key, sizeof key);
    char text[256];
    hal_brx_if_t *ifp = hal_brx_ifp_get(w->backend, &key);
    if (!ifp) {
        HAL_BRX_ERR("ERR NH: if user %s doesn't exists for l2nhg %s", user_text(u, text, sizeof text),
                    static_cast<const char *>(nhg_text(w->nhg)));
        return;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: found if user %s for l2nhg %s", user_text(u, text, sizeof text),
                   static_cast<const char *>(nhg_text(w->nhg)));
    if_list_push(&w->ifs, ifp);
}

// Builds the hardware record for one MAC and appends it to the batch. The group id is read from
// the MAC entry's own destination, not from the group being walked. False means that nothing was
// appended.
HAL_BRX_NODISCARD bool hal_brx_l2_mac_nhg_list_push(walk_lists *w, hal_brx_l2_mac_table_entry *entry)
{
    const uint32_t id = hal_brx_l2_mac_dest_nhg_id(entry);
    if (id == 0) {
        // An entry naming no group would be programmed towards container 0.
        HAL_BRX_ERR("ERR NH: mac user of l2nhg %s names group id 0; skipped",
                    static_cast<const char *>(nhg_text(w->nhg)));
        return false;
    }
    kq_fdb_uc_mac_addr_params_t rec{};
    if (!hal_brx_l2_mac_nhg_hw_addr_set(w->backend, entry, id, w->sync_type, &rec))
        return false;
    hal_brx_hw_mac_list_append(&w->macs, &rec);
    return true;
}

// Looks the MAC up again by its stored key, since the user record holds no pointer to the entry. A
// MAC that is missing or cannot be converted is left out of the batch without stopping the walk.
void hal_brx_l2_nhg_mac_user_push(walk_lists *w, const hal_brx_l2_nhg_user *u)
{
    hal_brmac_key key;
    std::memcpy(&key, u->key, sizeof key);
    char text[256];
    hal_brx_l2_mac_table_entry *entry = nullptr;
    if (!hal_brx_l2_mac_find(w->backend, &key, &entry) || !entry) {
        HAL_BRX_ERR("ERR NH: mac user %s doesn't exists for l2nhg %s", user_text(u, text, sizeof text),
                    static_cast<const char *>(nhg_text(w->nhg)));
        return;
    }
    if (hal_brx_l2_mac_nhg_list_push(w, entry))
        return;
    // A failed push during a flush is only a debug message, as the user is dropped from the table
    // either way; during a migration it is an error, because the MAC is not re-added towards the
    // new container.
    if (w->flush)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: mac user %s push op failed for l2nhg %s", user_text(u, text, sizeof text),
                       static_cast<const char *>(nhg_text(w->nhg)));
    else
        HAL_BRX_ERR("ERR NH: mac user %s push op failed for l2nhg %s", user_text(u, text, sizeof text),
                    static_cast<const char *>(nhg_text(w->nhg)));
}

// Both push functions read the user record, so a flush may free it only after they return. A
// migration keeps the record, as the group still has the same users afterwards.
int user_push_step(void *value, void *arg)
{
    auto *w = static_cast<walk_lists *>(arg);
    auto *u = static_cast<hal_brx_l2_nhg_user *>(value);
    if (u->kind == HAL_BRX_L2_NHG_USER_IF)
        hal_brx_l2_nhg_if_user_push(w, u);
    else
        hal_brx_l2_nhg_mac_user_push(w, u);
    if (!w->flush)
        return HASH_TABLE_WALK_CONTINUE;
    std::free(u);
    return HASH_TABLE_WALK_REMOVE;
}

// Migration (users kept, MACs re-added) or flush (users dropped, MACs
// deleted): short counts are reported, never a failure.
void users_walk(hal_brx_backend *backend, hal_l2_nhg *nhg, bool flush)
{
    // The callers have already checked that the backend record exists; it is used here without a
    // test.
    hal_brx_l2_nhg_backend_info *info = info_of(nhg);
    const nhg_text text(nhg);
    // A migration without users ends here. A flush goes on with empty lists and passes the check
    // after the walk.
    if (!flush && !hash_table_count(info->l2_nhg_user_ht)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l2nhg %s user list is zero", static_cast<const char *>(text));
        return;
    }
    // Aggregate initialisation: the values follow the member order of walk_lists, so reordering
    // its fields means changing this line too.
    walk_lists w{backend, nhg, flush ? HAL_BRX_BRMAC_SYNC_DEL : HAL_BRX_BRMAC_SYNC_ADD, flush, {}, {}};
    hash_table_foreach(info->l2_nhg_user_ht, user_push_step, &w);
    if (flush)
        KESTD_FATAL_ASSERT(hash_table_count(info->l2_nhg_user_ht) == 0);
    // The MACs go to the hardware in one call, which returns how many it handled; a smaller number
    // than was collected is what gets logged.
    if (w.macs.count) {
        const uint32_t done = hal_brx_brmac_list_hw_set(backend, flush ? KQ_ACCESS_CMD_DELETE : KQ_ACCESS_CMD_ADD,
                                                        &w.macs);
        if (done != w.macs.count)
            HAL_BRX_ERR(flush ? "ERR NH: failed to flush all mac users %d -> %d for l2nhg %s"
                              : "ERR NH: failed to migrate all mac users %d -> %d for l2nhg %s",
                        static_cast<int>(w.macs.count), static_cast<int>(done), static_cast<const char *>(text));
    }
    if (w.ifs.count) {
        if (flush ? !hal_brx_if_l2_nhg_flush(backend, &w.ifs) : !hal_brx_if_l2_nhg_migrate(backend, &w.ifs))
            HAL_BRX_ERR(flush ? "ERR NH: failed to flush all if users for l2nhg %s"
                              : "ERR NH: failed to migrate all if users for l2nhg %s",
                        static_cast<const char *>(text));
    }
    // Both lists own just their arrays. The interfaces behind the pointers belong elsewhere and
    // stay.
    hal_brx_hw_mac_list_free(&w.macs);
    std::free(w.ifs.items);
}

// ---- group to container --------------------------------------------------------

int addr_cmp(const void *a, const void *b)
{
    // Compares 16 raw bytes whatever the address family. The order has no numeric meaning; it only
    // has to be repeatable, so that members listed as B, A give the same next-hop array as A, B.
    return std::memcmp(static_cast<const hal_l2_nexthop *>(a)->addr, static_cast<const hal_l2_nexthop *>(b)->addr,
                       16);
}

HAL_BRX_NODISCARD bool to_ecmp_data(hal_brx_backend *backend, hal_l2_nhg *nhg, hal_brx_ecmp *ecmp)
{
    // n is the member count the container was allocated for, and hal_brx_l2_nhg_ecmp_init has made
    // sure it is not zero.
    const uint32_t n = hal_l2_nhg_member_table_count(nhg);
    auto *copies = HAL_BRX_CALLOC_OF(hal_l2_nexthop, n);
    uint32_t found = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Members are held as ids and resolved at conversion time; one without a next hop is
        // skipped, not an error by itself.
        const hal_l2_nexthop *nh = hal_l2_nexthop_find(nhg->members[i]);
        if (!nh) {
            // Named as the daemon names its layer-2 next hops.
            char member[24];
            std::snprintf(member, sizeof member, "l2nh %u", nhg->members[i]);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "l2nhg %s member %s nexthop not found",
                           static_cast<const char *>(nhg_text(nhg)), member);
            continue;
        }
        copies[found++] = *nh;
    }
    // Copies are sorted, so the group's own member list keeps its order.
    std::qsort(copies, found, sizeof *copies, addr_cmp);
    hal_brx_ecmp_data &d = ecmp->ecmp_data;
    d.action = KQ_ROUTER_ACTION_FORWARD;
    // The container's arrays were sized for n next hops; since found is at most n, the writes
    // below stay within them.
    KESTD_FATAL_ASSERT(d.num_next_hops == n);
    for (uint32_t i = 0; i < found; ++i) {
        kq_next_hop_t rec{};
        // Sets the common defaults first; the type and the tunnel key are then laid over them.
        hal_brx_hw_next_hop_init(backend, &rec);
        rec.next_hop_key.type = HAL_BRX_NH_KEY_TUNNEL;
        hal_brx_nh_key_tunnel t{};
        hal_ip_addr_to_hw(copies[i].family, copies[i].addr, &t.underlay_ip);
        t.tunnel_id = copies[i].tunnel_id;
        // The tunnel key travels as raw bytes inside the generic next-hop key;
        // hal_brx_l2_ecmp_tunnel_if_key_get reads it back the same way.
        std::memcpy(rec.next_hop_key.next_hop_key_entry.raw, &t, sizeof t);
        // Key and data elements are cleared before they are filled, so fields not set here are
        // zero and not left from an earlier use.
        std::memset(&d.nh_key[i], 0, sizeof d.nh_key[i]);
        d.nh_key[i].hw_key = rec.next_hop_key;
        // Each remote VTEP gets the same weight, so none is preferred.
        d.nh_key[i].hw_weight = 1;
        std::memset(&d.nh_data[i], 0, sizeof d.nh_data[i]);
        d.nh_data[i].nh_data = rec.next_hop_data;
    }
    std::free(copies);
    // Conversion fails only when no member resolved at all; a container without next hops would
    // have nowhere to send traffic.
    if (!found) {
        HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG, "NH: unresolved next hops (%d -> %d) for l2 nhg %s", static_cast<int>(n), 0,
                        static_cast<const char *>(nhg_text(nhg)));
        HAL_BRX_ERR("ERR NH: l2 nhg %s contains one or more unresolvable nexthops",
                    static_cast<const char *>(nhg_text(nhg)));
        return false;
    }
    d.container_type = KQ_ECMP_CONTAINER_TYPE_NVE;
    // A partly resolved group is still used. With 4 members of which 3 resolve, elements 0 to 2
    // are filled and the container is cut to 3, so the unfilled element 3 does not count as a next
    // hop.
    if (found < n) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: resolved nexthops %d -> %d", static_cast<int>(n), static_cast<int>(found));
        hal_brx_ecmp_data_reinit(backend, &d, found);
    }
    return true;
}

// A layer-2 group's container is always static: resilient hashing and
// adaptive routing are for routed traffic.
void hal_brx_l2_nhg_ecmp_type_set(hal_brx_ecmp *ecmp) { ecmp->ecmp_type = KQ_ECMP_TYPE_STATIC; }

HAL_BRX_NODISCARD bool to_ecmp(hal_brx_backend *backend, hal_l2_nhg *nhg, hal_brx_ecmp *ecmp)
{
    // Sharing needs both the global setting and a group that does not opt out with
    // HAL_L2_NHG_FLAG_NOT_SHARED.
    if (hal_brx_l2_nhg_global_shareable(backend) && !(nhg->flags & HAL_L2_NHG_FLAG_NOT_SHARED))
        ecmp->flags |= HAL_BRX_ECMP_SHAREABLE;
    if (!to_ecmp_data(backend, nhg, ecmp)) {
        HAL_BRX_ERR("ERR NH: failed to convert l2 nh group %s nexthops to ecmp data",
                    static_cast<const char *>(nhg_text(nhg)));
        HAL_BRX_ERR("ERR NH: failed to convert hal l2nhg %s to ecmp", static_cast<const char *>(nhg_text(nhg)));
        return false;
    }
    hal_brx_l2_nhg_ecmp_type_set(ecmp);
    return true;
}

// Decides whether an update may rewrite the container where it stands. That is allowed only with
// exactly one user: with two groups on it, rewriting for one would change the next hops of the
// other. Resilient containers are ruled out as well.
bool hal_brx_l2_nhg_ecmp_nh_update_capable(const hal_brx_ecmp *ecmp)
{
    if (ecmp->ecmp_type == KQ_ECMP_TYPE_RESILIENT)
        return false;
    // The caller reached this container through a group that uses it, so an empty user table means
    // the bookkeeping is broken.
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht && hash_table_count(ecmp->ecmp_users_ht));
    return hash_table_count(ecmp->ecmp_users_ht) == 1;
}

// Creates the backend record and gets the container. A missing member list is a failure, while an
// empty one succeeds without a record; a later update that brings members then ends up here again.
// After a failure no record remains, so a non-null backend means a valid container id once this
// returns.
HAL_BRX_NODISCARD uint8_t group_add(hal_brx_backend *backend, hal_l2_nhg *nhg)
{
    const nhg_text text(nhg);
    if (!nhg->has_members) {
        HAL_BRX_ERR("ERR NH: hal l2 nexthop group %s has null member list", static_cast<const char *>(text));
        HAL_BRX_ERR("ERR NH: failed to create nexthop group %s", static_cast<const char *>(text));
        return 0;
    }
    if (!hal_l2_nhg_member_table_count(nhg)) {
        HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG, "NH: hal l2 nexthop group %s has no members", static_cast<const char *>(text));
        return 1;
    }
    // Adding a group twice is harmless, but it does not pick up changed members; that is the job
    // of the update.
    if (hal_brx_l2_nhg_backend_info *info = info_of(nhg)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l2 nhg %s already exists", static_cast<const char *>(text));
        KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&info->ecmp_id));
        return 1;
    }
    if (too_many_members(nhg))
        return 0;
    auto *info = HAL_BRX_CALLOC_OF(hal_brx_l2_nhg_backend_info, 1);
    info->l2_nhg_user_ht = hash_table_alloc(kUserBuckets);
    // Must be set before the container is requested, since hal_brx_l2_nhg_ecmp_init asserts that
    // the group has a backend record.
    nhg->backend = info;
    hal_brx_ecmp *ecmp = nullptr;
    if (hal_brx_l2_nhg_ecmp_get(backend, nhg, &ecmp) && ecmp) {
        // A container without a valid SDK id cannot be pointed at by MACs or interfaces, so it is
        // given back below and the add fails.
        if (hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id)) {
            info->ecmp_id = ecmp->ecmp_id;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: created l2 nexthop group %s with ecmp (%d, %d, %ld)",
                           static_cast<const char *>(text), ID_ARGS(ecmp->ecmp_id));
            return 1;
        }
        hal_brx::dropped(hal_brx_l2_nhg_ecmp_put(backend, nhg, ecmp), hal_brx::why::logged);
    }
    HAL_BRX_ERR("ERR NH: failed to create nexthop group %s", static_cast<const char *>(text));
    // Leaves the group as if it had never been added, so the next add starts afresh instead of
    // taking the early exit for an existing group.
    info_free(nhg);
    return 0;
}

} // namespace

extern "C" {

// ---- next hops and members --------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nexthop_add(hal_brx_backend *, hal_l2_nexthop *nh)
{
    // Logs only. A layer-2 next hop is not programmed by itself; to_ecmp_data reads it when a
    // group that names it is converted.
    char text[64];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l2 nexthop add : is_l2 %d, l2 nh %s", hal_l2_nexthop_is_fdb(nh),
                   hal_l2_nexthop_to_string(nh, text));
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nexthop_add);

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nexthop_delete(hal_brx_backend *, hal_l2_nexthop *nh)
{
    // Logs only, and leaves containers built from this next hop as they are. A later conversion of
    // a group that still names it skips the member if the look-up fails.
    char text[64];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l2 nexthop delete: is_l2 %d, l2 nh %s", hal_l2_nexthop_is_fdb(nh),
                   hal_l2_nexthop_to_string(nh, text));
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nexthop_delete);

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nexthop_update(hal_brx_backend *, void *, hal_l2_nexthop *nh)
{
    // Logs only; no group is rebuilt from here. A changed address reaches a container when the
    // group is next converted.
    char text[64];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l2 nexthop update: is_l2 %d, l2 nh %s", hal_l2_nexthop_is_fdb(nh),
                   hal_l2_nexthop_to_string(nh, text));
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nexthop_update);

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_member_add(hal_brx_backend *, hal_l2_nhg *, void *)
{
    // Changes to a single member are not carried out and report 0. hal_brx_l2_nhg_update works
    // from the whole member table instead.
    return 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nhg_member_add);

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_member_update(hal_brx_backend *, hal_l2_nhg *, void *)
{
    return 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nhg_member_update);

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_member_delete(hal_brx_backend *, hal_l2_nhg *, void *)
{
    return 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nhg_member_delete);

uint8_t hal_brx_l2_nhg_global_shareable(hal_brx_backend *backend)
{
    return hal_evpn_multihoming_shared_l2_groups_enabled(backend);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nhg_global_shareable);

// ---- user type 1 ---------------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_init(hal_brx_ecmp_init_args *args)
{
    // Undoes the double pointer that group_user stores as context.
    hal_l2_nhg *nhg = *static_cast<hal_l2_nhg **>(args->ecmp_user->context);
    KESTD_FATAL_ASSERT(nhg && info_of(nhg));
    const uint32_t n = hal_l2_nhg_member_table_count(nhg);
    KESTD_FATAL_ASSERT(n);
    // Cleared before the checks, so new_ecmp is null on the failure returns.
    args->new_ecmp = nullptr;
    if (too_many_members(nhg))
        return 0;
    // Sized for all members, before it is known how many resolve; to_ecmp_data shrinks it when
    // some do not.
    hal_brx_ecmp *cand = hal_brx_ecmp_sw_alloc(args->backend, n);
    if (!to_ecmp(args->backend, nhg, cand)) {
        HAL_BRX_ERR("ERR NH: failed to convert hal l2nhg %s to ecmp", static_cast<const char *>(nhg_text(nhg)));
        hal_brx_ecmp_sw_free(args->backend, cand);
        return 0;
    }
    // Ownership of the candidate passes to the caller here; on the failure path above it was
    // freed.
    args->new_ecmp = cand;
    return 1;
}

// Registers the group as a user of the container. The key is copied because the caller's lives in
// a group_user on the stack. A repeated registration succeeds without raising the user count, on
// which hal_brx_l2_nhg_ecmp_nh_update_capable relies.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_user_set(hal_brx_backend *, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht);
    const auto *key = static_cast<const hal_brx_l2_nhg_ecmp_user *>(user->key);
    if (hash_table_find(ecmp->ecmp_users_ht, key, sizeof *key, nullptr)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l2 nhg user %s: group id %d already exists for ecmp (%d, %d, %ld)",
                       key->family == HAL_AF_INET ? "v4" : "v6", static_cast<int>(key->id), ID_ARGS(ecmp->ecmp_id));
        return 1;
    }
    auto *copy = HAL_BRX_CALLOC_OF(hal_brx_l2_nhg_ecmp_user, 1);
    *copy = *key;
    KESTD_FATAL_ASSERT(hash_table_add(ecmp->ecmp_users_ht, copy, sizeof *copy, copy));
    return 1;
}

// Unlike the removal of a MAC or interface user, a group that is not registered on the container
// is a failure here.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_user_unset(hal_brx_backend *, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht);
    void *stored = nullptr;
    if (!hash_table_delete(ecmp->ecmp_users_ht, user->key, sizeof(hal_brx_l2_nhg_ecmp_user), &stored))
        return 0;
    std::free(stored);
    return 1;
}

// Returns one buffer shared by all calls, allocated on the first one. The next call overwrites the
// text, so two results cannot be used in the same message, and the caller must not free it.
const char *hal_brx_l2_nhg_ecmp_user_to_string(const void *key)
{
    static char *text = nullptr;
    if (!text)
        text = HAL_BRX_CALLOC_OF(char, 64);
    const auto *k = static_cast<const hal_brx_l2_nhg_ecmp_user *>(key);
    std::snprintf(text, 64, "%s, l2 nhg id %d", k->family == HAL_AF_INET ? "v4" : "v6", static_cast<int>(k->id));
    return text;
}

// Makes the group a user of a container and returns that container in *out; put takes the same key
// to end the use. The key is on the stack, so it is valid only during the call.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_get(hal_brx_backend *backend, hal_l2_nhg *nhg, hal_brx_ecmp **out)
{
    group_user gu(nhg);
    if (!hal_brx_ecmp_get(backend, &gu.user, out)) {
        HAL_BRX_ERR("ERR NH: failed to get ecmp container for l2 nhg %s", static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_put(hal_brx_backend *backend, hal_l2_nhg *nhg, hal_brx_ecmp *ecmp)
{
    group_user gu(nhg);
    if (!hal_brx_ecmp_put(backend, &gu.user, ecmp)) {
        HAL_BRX_ERR("ERR NH: failed releasing ecmp for l2 nhg %s", static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    return 1;
}

// Changes the next hops of a container the group already uses. Callers must first make sure that
// no other group shares it.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_ecmp_update(hal_brx_backend *backend, hal_l2_nhg *nhg, hal_brx_ecmp *ecmp)
{
    group_user gu(nhg);
    if (!hal_brx_ecmp_update(backend, &gu.user, ecmp)) {
        HAL_BRX_ERR("ERR NH: failed to update ecmp container for l2 nhg %s",
                    static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    return 1;
}

// ---- groups --------------------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_add(hal_brx_backend *backend, hal_l2_nhg *nhg)
{
    return group_add(backend, nhg);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nhg_add);

// Brings the hardware in line with the group's present members, in place if possible and otherwise
// through a new container. When no new container can be had, the stored id is left alone, so the
// users keep pointing at the old one.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_update(hal_brx_backend *backend, hal_l2_nhg *nhg)
{
    const nhg_text text(nhg);
    hal_brx_l2_nhg_backend_info *info = info_of(nhg);
    // Declared before the first goto, because C++ does not allow a jump past an initialisation
    // into its scope.
    hal_brx_ecmp *cur = nullptr;
    hal_brx_ecmp *fresh = nullptr;
    if (!nhg->has_members) {
        HAL_BRX_ERR("ERR NH: hal l2 nexthop group %s has null member list", static_cast<const char *>(text));
        goto fail;
    }
    // An update to no members succeeds and leaves the present container, its id and the users as
    // they stand.
    if (!hal_l2_nhg_member_table_count(nhg)) {
        HAL_BRX_INFO_ON(HAL_BRX_LOG_NHG, "NH: hal l2 nexthop group %s has no members", static_cast<const char *>(text));
        return 1;
    }
    // A group first added without members has no record yet, so its first update with members is
    // really an add.
    if (!info)
        return group_add(backend, nhg);
    if (too_many_members(nhg))
        goto fail;
    KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&info->ecmp_id));
    cur = hal_brx_ecmp_find_by_sdk_id(backend, info->ecmp_id);
    // A lost container is not the end of the update: the code below still gets a new one for the
    // group.
    if (!cur) {
        HAL_BRX_ERR("ERR L2-NHG-Update: ecmp_id %d for l2-nhg %s not found in HAL",
                    static_cast<int>(info->ecmp_id.sdk_id), static_cast<const char *>(text));
        hal_brx_debug_collect(&g_collect_update, "l2nhu", nullptr);
    }
    if (cur && hal_brx_l2_nhg_ecmp_nh_update_capable(cur)) {
        if (!hal_brx_l2_nhg_ecmp_update(backend, nhg, cur)) {
            HAL_BRX_ERR("ERR NH: failed to update ecmp (%d, %d, %ld) for l2 nhg %s", ID_ARGS(cur->ecmp_id),
                        static_cast<const char *>(text));
            goto fail;
        }
        // The users were programmed with this SDK id and are not touched by an in-place update, so
        // the id must not change.
        KESTD_FATAL_ASSERT(cur->ecmp_id.sdk_id == info->ecmp_id.sdk_id);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: inline updated existing ecmp (%d, %d, %ld) for l2 nhg %s",
                       ID_ARGS(cur->ecmp_id), static_cast<const char *>(text));
        return 1;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: creating new ecmp for l2 nhg %s", static_cast<const char *>(text));
    // The old container is still held at this point, so for a while the group uses both; this
    // keeps the old one alive until its users have moved.
    if (!hal_brx_l2_nhg_ecmp_get(backend, nhg, &fresh) || !fresh) {
        HAL_BRX_ERR("ERR NH: failed to get new ecmp for l2 nhg %s", static_cast<const char *>(text));
        goto fail;
    }
    // Given back at once; info->ecmp_id has not been changed, so the group stays on its old
    // container.
    if (!hal_brx_ecmp_sdk_id_valid(&fresh->ecmp_id)) {
        hal_brx::dropped(hal_brx_l2_nhg_ecmp_put(backend, nhg, fresh), hal_brx::why::logged);
        HAL_BRX_ERR("ERR NH: failed to get new ecmp for l2 nhg %s", static_cast<const char *>(text));
        goto fail;
    }
    // The request can return the container the group already has. Its user entry was not doubled,
    // so a put here would remove the only one; the update just ends.
    if (cur && hal_brx_ecmp_sdk_id_equal(&cur->ecmp_id, &fresh->ecmp_id)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: no change in nexthops for l2 nhg %s", static_cast<const char *>(text));
        return 1;
    }
    {
        // The old id is saved for the message below, as the record is overwritten next. The inner
        // block keeps its initialisation out of the scope that the jumps to fail enter.
        const hal_brx_ecmp_id old_id = info->ecmp_id;
        // Stored before the users are walked, so a look-up of the group's container during the
        // migration, such as hal_brx_l2_ecmp_get_hw_nhg_id, gives the new id.
        info->ecmp_id = fresh->ecmp_id;
        if (cur) {
            // Users move before the old container is released; the other way round, MACs and
            // interfaces could point at a destroyed container.
            users_walk(backend, nhg, false);
            // A failed release is logged but does not fail the update, because the group already
            // works on the new container.
            if (!hal_brx_l2_nhg_ecmp_put(backend, nhg, cur))
                HAL_BRX_ERR("ERR NH: failed to release old ecmp (%d, %d, %ld) for l2 nhg %s", ID_ARGS(old_id),
                            static_cast<const char *>(text));
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: created new ecmp (%d, %d, %ld) for l2 nhg %s", ID_ARGS(fresh->ecmp_id),
                   static_cast<const char *>(text));
    return 1;
fail:
    HAL_BRX_ERR("ERR NH: failed to update nexthop group %s", static_cast<const char *>(text));
    return 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nhg_update);

// Flushes the users, releases the container and frees the record, in that order. A group without a
// record, such as one added without members, counts as deleted.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_delete(hal_brx_backend *backend, hal_l2_nhg *nhg)
{
    const nhg_text text(nhg);
    hal_brx_l2_nhg_backend_info *info = info_of(nhg);
    if (!info) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: l2 nhg %s doesn't exists", static_cast<const char *>(text));
        return 1;
    }
    KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&info->ecmp_id));
    hal_brx_ecmp *ecmp = hal_brx_ecmp_find_by_sdk_id(backend, info->ecmp_id);
    // The delete carries on without the container, so users and record are still cleaned up.
    if (!ecmp) {
        HAL_BRX_ERR("ERR L2-NHG-Delete: ecmp_id %d for l2-nhg %s not found in HAL",
                    static_cast<int>(info->ecmp_id.sdk_id), static_cast<const char *>(text));
        hal_brx_debug_collect(&g_collect_delete, "l2nhd", nullptr);
    }
    // Must come before the put, so that no MAC or interface is left pointing at the container when
    // its last user goes.
    users_walk(backend, nhg, true);
    // The record is kept on failure, with its user table already empty, so a repeated delete can
    // try the release again.
    if (ecmp && !hal_brx_l2_nhg_ecmp_put(backend, nhg, ecmp)) {
        HAL_BRX_ERR("ERR NH: failed to release ecmp (%d, %d, %ld) for l2 nhg %s", ID_ARGS(info->ecmp_id),
                    static_cast<const char *>(text));
        HAL_BRX_ERR("ERR NH: failed to delete nexthop group %s", static_cast<const char *>(text));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: deleted l2 nexthop group %s with ecmp (%d, %d, %ld)",
                   static_cast<const char *>(text), ID_ARGS(info->ecmp_id));
    // Comes after the message, which still reads the id from the record.
    info_free(nhg);
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nhg_delete);

// ---- users -----------------------------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_if_user_set(hal_brx_backend *, uint32_t nhg_id, hal_if_key key)
{
    // Records the interface as a user so that migration and flush can find it; the interface
    // itself is not programmed here. It fails for an unknown group and for one without a backend
    // record.
    hal_l2_nhg *nhg = hal_l2_nhg_find(nhg_id);
    if (!nhg) {
        HAL_BRX_ERR("ERR NH: failed to find l2nhg id 0x%x", nhg_id);
        return 0;
    }
    if (!hal_brx_l2_nhg_user_add(nhg, if_user(key))) {
        char text[128];
        HAL_BRX_ERR("ERR NH: failed to add if user %s to l2nhg %s", hal_brx_if_key_to_str(&key, text, sizeof text),
                    static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    return 1;
}

uint8_t hal_brx_l2_nhg_if_user_unset(hal_brx_backend *, uint32_t nhg_id, hal_if_key key)
{
    // Reports 1 on each path. A group that is gone is not an error, as its deletion has already
    // dropped its user records.
    hal_l2_nhg *nhg = hal_l2_nhg_find(nhg_id);
    if (!nhg) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: failed to find l2nhg id 0x%x", nhg_id);
        return 1;
    }
    if (!hal_brx_l2_nhg_user_remove(nhg, if_user(key))) {
        char text[128];
        HAL_BRX_ERR("ERR NH: failed to remove if user %s from l2nhg %s",
                    hal_brx_if_key_to_str(&key, text, sizeof text), static_cast<const char *>(nhg_text(nhg)));
    }
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_mac_user_set(hal_brx_backend *, hal_brmac *mac, uint32_t nhg_id)
{
    // Bookkeeping only, as for interfaces: the MAC is found again by its key when the group
    // changes container or is deleted.
    hal_l2_nhg *nhg = hal_l2_nhg_find(nhg_id);
    if (!nhg) {
        HAL_BRX_ERR("ERR NH: failed to find l2nhg id 0x%x", nhg_id);
        return 0;
    }
    if (!hal_brx_l2_nhg_user_add(nhg, mac_user(mac))) {
        char text[256];
        HAL_BRX_ERR("ERR NH: failed to add mac user %s to l2nhg %s",
                    hal_brmac_key_to_string(reinterpret_cast<const hal_brmac_key *>(mac), text),
                    static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    return 1;
}

uint8_t hal_brx_l2_nhg_mac_user_unset(hal_brx_backend *, hal_brmac *mac, uint32_t nhg_id)
{
    // Also returns 1 when the group or the user is missing, so MAC removal is not held up by the
    // order in which groups are deleted.
    hal_l2_nhg *nhg = hal_l2_nhg_find(nhg_id);
    if (!nhg) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: failed to find l2nhg id 0x%x", nhg_id);
        return 1;
    }
    if (!hal_brx_l2_nhg_user_remove(nhg, mac_user(mac))) {
        char text[256];
        HAL_BRX_ERR("ERR NH: failed to remove mac user %s from l2nhg %s",
                    hal_brmac_key_to_string(reinterpret_cast<const hal_brmac_key *>(mac), text),
                    static_cast<const char *>(nhg_text(nhg)));
    }
    return 1;
}

uint32_t hal_brx_l2_nhg_user_count(hal_l2_nhg *nhg)
{
    // Accepts a null group and one without a record; both count as 0 users.
    const hal_brx_l2_nhg_backend_info *info = nhg ? info_of(nhg) : nullptr;
    return info ? static_cast<uint32_t>(hash_table_count(info->l2_nhg_user_ht)) : 0;
}

// ---- look-ups and dumps -------------------------------------------------------------------

uint32_t hal_brx_l2_ecmp_get_hw_nhg_id(hal_brx_backend *, uint32_t nhg_id)
{
    // Returns 0 for an unknown group or one without a container. Callers have to treat 0 as no
    // container, as hal_brx_l2_ecmp_tunnel_if_key_get does.
    hal_l2_nhg *nhg = hal_l2_nhg_find(nhg_id);
    if (!nhg) {
        HAL_BRX_ERR("ERR NH: failed to find l2nhg id 0x%x", nhg_id);
        return 0;
    }
    const hal_brx_l2_nhg_backend_info *info = info_of(nhg);
    if (!info) {
        HAL_BRX_ERR("ERR NH: l2nhg %s backend is not initialised", static_cast<const char *>(nhg_text(nhg)));
        return 0;
    }
    return info->ecmp_id.sdk_id;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_ecmp_get_hw_nhg_id);

HAL_BRX_NODISCARD uint8_t hal_brx_l2_nhg_dump_backend_info(hal_brx_backend *, std::FILE *out, int indent, hal_l2_nhg *nhg)
{
    // A group without a record prints nothing and is still a success.
    if (nhg && info_of(nhg))
        hal_brx_l2_nexthop_group_entry_print(info_of(nhg), 1, out, indent);
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_nhg_dump_backend_info);

// Bundles the dump's arguments, since the table walk passes just one pointer to its callback.
struct l2_dump_walk {
    hal_brx_backend *backend;
    std::FILE *out;
    int indent;
};

HAL_BRX_NODISCARD uint8_t hal_brx_l2_ecmp_dump_backend_info(hal_brx_backend *backend, std::FILE *out, int indent)
{
    l2_dump_walk w{backend, out, indent};
    hash_table_foreach(
        hal_l2_nhgs,
        [](void *value, void *arg) {
            auto *w = static_cast<l2_dump_walk *>(arg);
            const auto *nhg = static_cast<const hal_l2_nhg *>(value);
            const hal_brx_l2_nhg_backend_info *info = info_of(nhg);
            // Groups without a container, or whose container is no longer found, are left out of
            // the dump without a message.
            if (info && hal_brx_ecmp_sdk_id_valid(&info->ecmp_id))
                if (const hal_brx_ecmp *e = hal_brx_ecmp_find_by_sdk_id(w->backend, info->ecmp_id))
                    hal_brx_l2_nexthop_group_ecmp_entry_print(nhg, e, 1, w->out, w->indent);
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_ecmp_dump_backend_info);

HAL_BRX_NODISCARD uint8_t hal_brx_l2_ecmp_get_rsrc_count(hal_brx_backend *, std::FILE *out)
{
    // Prints a constant 0: no separate count is kept for layer-2 containers. The width 0 adds no
    // indent, so the line is a space and the digit.
    zof_printf(out, "%*s 0\n", 0, "");
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_ecmp_get_rsrc_count);

HAL_BRX_NODISCARD uint8_t hal_brx_l2_ecmp_get_rsrc_max(hal_brx_backend *, std::FILE *out)
{
    zof_printf(out, "%*s 0\n", 0, "");
    return 1;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l2_ecmp_get_rsrc_max);

// Frees the backend record of each group but keeps the groups in the table, hence the CONTINUE
// after each. Containers are not released and nothing is sent to the hardware.
void hal_brx_l2_nhg_records_free(void)
{
    hash_table_foreach(
        hal_l2_nhgs,
        [](void *value, void *) {
            info_free(static_cast<hal_l2_nhg *>(value));
            return HASH_TABLE_WALK_CONTINUE;
        },
        nullptr);
}

// Goes from a container's SDK id back to the tunnel interface behind it: the first next hop gives
// the tunnel id, this with the VLAN and bridge gives the VPN entry, and that entry gives the
// interface key. *out is zeroed at the start and stays or becomes zero again on failure.
HAL_BRX_NODISCARD uint8_t hal_brx_l2_ecmp_tunnel_if_key_get(hal_brx_backend *backend, uint16_t vlan, uint32_t bridge_id,
                                          uint32_t ecmp_sdk_id, hal_if_key *out)
{
    std::memset(out, 0, sizeof *out);
    if (!ecmp_sdk_id) {
        HAL_BRX_ERR("ERR NH: l2-ecmp sdk id %d is invalid", static_cast<int>(ecmp_sdk_id));
        return 0;
    }
    // Only the SDK id is known here; the other parts of the identity stay zero.
    hal_brx_ecmp_id id{};
    id.sdk_id = ecmp_sdk_id;
    const hal_brx_ecmp *e = hal_brx_ecmp_find_by_sdk_id(backend, id);
    if (!e) {
        HAL_BRX_ERR("ERR NH: failed to find l2-ecmp sdk id %d", static_cast<int>(ecmp_sdk_id));
        return 0;
    }
    // Only a group's container has tunnel encapsulations to read.
    if (e->ecmp_type != KQ_ECMP_TYPE_STATIC || e->ecmp_data.container_type != KQ_ECMP_CONTAINER_TYPE_NVE ||
        !e->ecmp_data.num_next_hops || e->ecmp_data.nh_key[0].hw_key.type != HAL_BRX_NH_KEY_TUNNEL) {
        HAL_BRX_ERR("ERR NH: l2-ecmp sdk id %d is not a group container", static_cast<int>(ecmp_sdk_id));
        return 0;
    }
    // The first next hop stands for the whole group. Since to_ecmp_data sorts by address, it is
    // the one with the lowest address bytes.
    hal_brx_nh_key_tunnel t;
    std::memcpy(&t, e->ecmp_data.nh_key[0].hw_key.next_hop_key_entry.raw, sizeof t);
    hal_brx_logical_vpn *vpn = hal_brx_logical_vpn_get_by_tunnel_vid_bridge_id(backend, t.tunnel_id, vlan, bridge_id);
    if (!vpn) {
        HAL_BRX_ERR("ERR NH: failed to get vpn entry for vlan|tunnel %d|0x%x", static_cast<int>(vlan), t.tunnel_id);
        return 0;
    }
    uint32_t tunnel_id = 0;
    const uint32_t lid = hal_brx_logical_vpn_lid_get(backend, vpn, &tunnel_id);
    if (!hal_brx_logical_vpn_lid_to_if_key_quiet(backend, vpn, lid, &t.underlay_ip, out)) {
        HAL_BRX_ERR("ERR NH: failed to get if_key for vpn entry vlan|tunnel %d|0x%x", static_cast<int>(vlan),
                    t.tunnel_id);
        // Cleared again, because the failed call may have filled part of the key.
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    // The key names the tunnel interface alone, not one pair of endpoints.
    hal_if_tunnel_key tk;
    // The generic key is viewed as a tunnel key through a copy. With both endpoints zeroed, next
    // hops that differ only in their remote address lead to the same interface key.
    std::memcpy(&tk, out, sizeof tk);
    tk.local_ip = 0;
    tk.remote_ip = 0;
    std::memcpy(out, &tk, sizeof tk);
    char text[128];
    HAL_BRX_DBG_ON(HAL_BRX_LOG_NHG, "NH: vlan|tunnel|ecmp %d|0x%x|%d -> if-key %s", static_cast<int>(vlan), t.tunnel_id,
                   static_cast<int>(ecmp_sdk_id), hal_brx_if_key_to_str(out, text, sizeof text));
    return 1;
}

} // extern "C"
