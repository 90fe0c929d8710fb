// The route user type of the ECMP core: a daemon route's paths become an
// ECMP candidate (next-hop keys and data for the SDK, the ECMP type), and an
// ECMP's next hops become a daemon route's paths again.
#include "overlay/hal_brx_gre.h"
#include "core/hal_brx_status.h"
#include "hal_brx_l3_nexthop.h"
#include "overlay/hal_brx_gre_tunnel.h"

#include <hal_nexthop.h>
#include <hal_route.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/hal_brx_backend.h"
#include "hal_brx_ecmp.h"
#include "l3/hal_brx_l3_route_async.h"
#include "interface/hal_brx_if.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "hal_brx_ecmp_onlink.h"
#include "hal_brx_ecmp_pending.h"
#include "l3/hal_brx_l3_config_count.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "utils/hal_brx_alloc.h"

#define ECMP_ID_ARGS(e)                                                                            \
    static_cast<int>((e)->ecmp_id.sdk_id), static_cast<int>((e)->ecmp_id.clone_id),                \
        static_cast<long>((e)->ecmp_id.hal_id)

namespace {

constexpr uint32_t kMaxNextHops = HAL_BRX_ECMP_NEXT_HOPS_MAX;
// Paths the conversion never takes (their flag bits), and an unresolved path.
constexpr uint32_t kPathSkipFlags = 0x1E01u;
constexpr uint32_t kPathUnresolved = 0x4u;
// Route flags an ECMP hands back to the routes built from it.
constexpr uint32_t kRouteFlagsKept = 0x20u | 0x10u;
// Neighbour flags of the evaluation.
constexpr uint8_t kNeighSuppressed = 0x1u;
constexpr uint8_t kNeighGre = 0x2u;

// A hash of len bytes continuing from h: the duplicate check's slots and
// the conversion memo's digests.
uint64_t mix_bytes(uint64_t h, const void *data, size_t len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    for (; len >= 8; p += 8, len -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    uint64_t w = 0;
    std::memcpy(&w, p, len);
    h = (h ^ w ^ len) * 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 32);
}

bool forwarding(uint32_t action)
{
    return action != KQ_ROUTER_ACTION_DROP && action != KQ_ROUTER_ACTION_TRAP;
}

// Heap text of a route for one log line.
struct route_text {
    char *text;
    explicit route_text(const hal_route *r) : text(hal_route_to_string(r)) {}
    ~route_text() { std::free(text); }
    route_text(const route_text &) = delete;
    route_text &operator=(const route_text &) = delete;
};

void hal_brx_route_ecmp_user_key_set(const hal_route *route, uint32_t vrid, hal_brx_route_ecmp_user *key)
{
    std::memset(key, 0, sizeof *key);
    key->user_type = HAL_BRX_ECMP_USER_ROUTE;
    key->vrid = vrid;
    hal_ip_prefix_to_hw(route->dst.family, route->dst.addr, route->dst.prefixlen, &key->prefix);
}

// Where a route user's key in a users table begins: its cache key's bytes
// (vrid, prefix), laid out as in a cache entry.
const void *users_key_of(const hal_brx_route_ecmp_user *u)
{
    return reinterpret_cast<const unsigned char *>(u) + offsetof(hal_brx_route_ecmp_user, vrid);
}
void *users_key_of(hal_brx_route_ecmp_user *u)
{
    return reinterpret_cast<unsigned char *>(u) + offsetof(hal_brx_route_ecmp_user, vrid);
}
constexpr size_t kUsersKeyLen = sizeof(hal_brx_route_cache_key);

uint32_t route_vrid(hal_brx_backend *backend, const hal_route *route)
{
    uint32_t vrid = 0;
    // Routes whose table has no virtual router never reach the ECMP core.
    KESTD_FATAL_ASSERT(hal_brx_get_vrid(backend, route->tableid, &vrid));
    return vrid;
}

uint8_t nh_family(const hal_route *route)
{
    return route->nh_family ? route->nh_family : route->dst.family;
}

} // namespace

namespace hal_brx::l3 {

static_assert(ecmp_nh_emitter::kMaxNextHops == HAL_BRX_ECMP_NEXT_HOPS_MAX);
static_assert(sizeof(kq_next_hop_key_t::next_hop_key_entry) <= UINT8_MAX);

HAL_BRX_NODISCARD bool ecmp_nh_emitter::emit(const kq_next_hop_t &rec, size_t key_len, uint16_t key_weight, const hal_next_hop &path,
                           uint32_t hw_weight, uint32_t action)
{
    hal_brx_ecmp_nh_key &k = data_->nh_key[count_];
    std::memset(&k, 0, sizeof k);
    k.hw_key = rec.next_hop_key;
    k.hw_weight = key_weight;
    if (drop_ && !take(count_, key_len))
        return false;
    hal_brx_ecmp_nh_data &d = data_->nh_data[count_];
    std::memset(&d, 0, sizeof d);
    d.if_key = path.ifkey;
    d.flags = path.flags;
    d.bridge_vlan = path.bridge_vlan;
    d.bridge_id = path.bridge_id;
    std::memcpy(d.mac, path.mac, sizeof d.mac);
    d.nh_data = rec.next_hop_data;
    d.nh_data.weight = hw_weight;
    d.nh_data.action = action;
    d.nh_data.counter_id = 0;
    d.nh_data.trap_prio = 0;
    ++count_;
    return true;
}

// Takes key idx (its first len raw bytes) unless an equal key of the same
// length was taken: false for a duplicate.
HAL_BRX_NODISCARD bool ecmp_nh_emitter::take(uint32_t idx, size_t len)
{
    const auto key_of = [this](uint32_t i) { return data_->nh_key[i].hw_key.next_hop_key_entry.raw; };
    const unsigned char *raw = key_of(idx);
    const auto h = static_cast<uint32_t>(mix_bytes(0x9e3779b97f4a7c15ull, raw, len) >> 32);
    for (uint32_t s = h & (kSlots - 1);; s = (s + 1) & (kSlots - 1)) {
        if (!slot_[s]) {
            slot_[s] = static_cast<uint8_t>(idx + 1);
            len_[idx] = static_cast<uint8_t>(len);
            return true;
        }
        const uint32_t other = slot_[s] - 1u;
        if (len_[other] == len && std::memcmp(key_of(other), raw, len) == 0)
            return false;
    }
}

} // namespace hal_brx::l3

namespace {

// The paths of the next-hop object into the candidate's data; false on a
// path that cannot be converted.
// fixed_room: the arrays are the caller's and stay as they are; fewer next
// hops than paths only shorten the count.
// duplicates: set when a path was dropped as a duplicate of another.
HAL_BRX_NODISCARD bool hal_nh_to_ecmp_data(hal_brx_backend *backend, hal_route *route, uint32_t vrid, hal_nh_obj_t *nh,
                     hal_brx_ecmp_data *data, hal_brx::l3::if_facts &facts, bool fixed_room, bool *duplicates)
{
    const uint32_t capacity = data->num_next_hops;
    const uint32_t paths = hal_next_hop_num_paths_get(nh);
    data->action = KQ_ROUTER_ACTION_FORWARD;
    uint32_t count = 0;
    uint32_t kind = KQ_ECMP_CONTAINER_TYPE_IP;
    bool unresolvable = false;
    bool ok = false;
    // Two paths of a route towards the same neighbour (the same key) are one
    // next hop: the later ones are dropped.  A next-hop group's members are
    // written as listed (hal_l3_nhg_to_ecmp_data).
    hal_brx::l3::ecmp_nh_emitter emitter(data, hal_brx::l3::ecmp_nh_emitter::duplicates::drop);
    if (paths > capacity) {
        // Nothing is written past the candidate's arrays.
        HAL_BRX_ERR("ERR ECMP: next hop object has %u paths, more than the %u next hops of the ecmp", paths,
                    capacity);
        goto done;
    }
    for (uint32_t idx = 0; idx < paths; ++idx) {
        hal_next_hop *p = hal_next_hop_path_get(nh, idx);
        if (!p || (p->flags & kPathSkipFlags) || (p->flags & kPathUnresolved))
            continue;
        kq_ip_addr_t ip{};
        hal_ip_addr_to_hw(nh_family(route), p->gw, &ip);
        hal_brx_l3_neigh_t neigh;
        if (!hal_brx::l3::nh_to_hw_neigh(backend, route, vrid, p, &neigh, 0, facts)) {
            HAL_BRX_ERR("ERR ECMP: route_nh_to_hw_neigh failed");
            goto done;
        }
        if (neigh.flags & kNeighSuppressed)
            continue;
        kq_next_hop_t rec{};
        hal_brx_hw_next_hop_init(backend, &rec);
        uint16_t weight = 1;
        kind = (p->via_family == HAL_AF_MPLS || route->dst.family == HAL_AF_MPLS) ? KQ_ECMP_CONTAINER_TYPE_MPLS
                                                                                   : KQ_ECMP_CONTAINER_TYPE_IP;
        size_t cmp_len = sizeof(hal_brx_nh_key_tunnel);
        char ip_text[48] = "";
        if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP))
            hw_ip_addr_to_str(&ip, ip_text);
        if (kind == KQ_ECMP_CONTAINER_TYPE_MPLS) {
            rec.next_hop_key.type = HAL_BRX_NH_KEY_MPLS;
            hal_brx_nh_key_mpls m{};
            m.num_labels = p->num_labels;
            for (uint32_t l = 0; l < p->num_labels && l < HAL_BRX_NH_KEY_LABELS && l < HAL_NH_LABELS_MAX; ++l)
                m.labels[l].label = p->labels[l];
            m.ip = ip;
            m.rif = neigh.rif;
            m.word0 = 1;
            m.word1 = 1;
            std::memcpy(rec.next_hop_key.next_hop_key_entry.raw, &m, sizeof m);
            cmp_len = sizeof m;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: type MPLS, rif %d, ip %s num_labels %d", neigh.rif, ip_text,
                           p->num_labels);
        } else if (neigh.flags & kNeighGre) {
            if (!hal_brx_gre_nh_key_set(backend, &p->ifkey, &rec)) {
                unresolvable = true;
                goto done;
            }
        } else {
            rec.next_hop_key.type = HAL_BRX_NH_KEY_IP;
            rec.next_hop_key.next_hop_key_entry.ip.address = ip;
            rec.next_hop_key.next_hop_key_entry.ip.rif = neigh.rif;
            if (p->weight)
                weight = p->weight;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: type ip, rif %d, ip %s weight %d", neigh.rif, ip_text, weight);
        }
        const uint32_t action = neigh.neigh_data.action;
        if (forwarding(action) && !forwarding(data->action)) {
            HAL_BRX_ERR("ERR ECMP: ecmp action is not forward");
            unresolvable = true;
            goto done;
        }
        if (!forwarding(action) && emitter.count()) {
            HAL_BRX_ERR("ERR ECMP: neighbor (idx:%d) action is not forward", static_cast<int>(idx));
            unresolvable = true;
            goto done;
        }
        data->action = action;
        if (!emitter.emit(rec, cmp_len, weight, *p, weight, action)) {
            *duplicates = true;
            hw_ip_addr_to_str(&ip, ip_text);
            HAL_BRX_INFO("ECMP: duplicate nexthops detected for NH-IP %s RIF:%d", ip_text, neigh.rif);
        }
    }
    count = emitter.count();
    if (!count) {
        HAL_BRX_ERR("ERR ECMP: no resolved next hops out of total %d NHs", static_cast<int>(capacity));
        unresolvable = true;
        goto done;
    }
    if (count < capacity) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: resolved nexthops %d -> %d", static_cast<int>(capacity),
                       static_cast<int>(count));
        if (fixed_room)
            data->num_next_hops = static_cast<uint16_t>(count);
        else
            hal_brx_ecmp_data_reinit(backend, data, count);
    }
    data->container_type = kind;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: converted hal nexthops %d to ecmp, cont %d", static_cast<int>(paths),
                   static_cast<int>(kind));
    ok = true;
done:
    if (!ok) {
        if (unresolvable)
            HAL_BRX_ERR("ERR ECMP: route contains one or more unresolvable nexthops");
        HAL_BRX_ERR("ERR ECMP: failed to convert hal nexthops %d to ecmp, cont %d", static_cast<int>(paths),
                    static_cast<int>(kind));
    }
    return ok;
}

// Static, adaptive when a path leaves through an adaptive-routing interface,
// resilient over everything when resilient hashing is on and there is a
// choice to keep.
void hal_brx_route_ecmp_type_set(hal_brx_backend *backend, hal_nh_obj_t *nh, hal_brx_ecmp *ecmp, hal_brx::l3::if_facts &facts)
{
    ecmp->ecmp_type = KQ_ECMP_TYPE_STATIC;
    const uint32_t paths = hal_next_hop_num_paths_get(nh);
    for (uint32_t i = 0; i < paths; ++i) {
        hal_next_hop *p = hal_next_hop_path_get(nh, i);
        if (!p) {
            HAL_BRX_ERR("ERR nh path not found for index - %d", static_cast<int>(i));
            continue;
        }
        const hal_brx_if_t *ifp = facts.ifp(backend, p->ifkey);
        if (ifp && ifp->ar_enabled) {
            ecmp->ecmp_type = KQ_ECMP_TYPE_ADAPTIVE;
            break;
        }
    }
    if (hal_brx_ecmp_resilient_enabled(backend) && ecmp->ecmp_data.num_next_hops > 1)
        ecmp->ecmp_type = KQ_ECMP_TYPE_RESILIENT;
}

// duplicates: see hal_nh_to_ecmp_data.
HAL_BRX_NODISCARD bool hal_route_to_ecmp(hal_brx_backend *backend, hal_route *route, uint32_t vrid, hal_brx_ecmp *ecmp, bool fixed_room,
                       bool *duplicates)
{
    KESTD_FATAL_ASSERT(ecmp->ecmp_data.nh_key && ecmp->ecmp_data.nh_data && ecmp->ecmp_data.num_next_hops);
    hal_nh_obj_t *temp = nullptr;
    hal_nh_obj_t *nh = nullptr;
    if (route->nhg) {
        const hal_l3_nhg *nhg = hal_l3_nhg_table_find(route->nhg_id);
        if (!nhg) {
            HAL_BRX_TRACE(tp_nh, dbg, "NH: Failed to find L3 NHG for id %d", static_cast<int>(route->nhg_id));
            return false;
        }
        temp = hal_l3_nhg_to_hal_nh(nhg);
        nh = temp;
    } else {
        nh = hal_next_hop_get(route);
    }
    if (nh) {
        ecmp->table_id = route->tableid;
        ecmp->ecmp_flags = route->flags;
        ecmp->flags |= HAL_BRX_ECMP_SHAREABLE;
        hal_brx::l3::if_facts facts;
        if (hal_nh_to_ecmp_data(backend, route, vrid, nh, &ecmp->ecmp_data, facts, fixed_room, duplicates)) {
            hal_brx_route_ecmp_type_set(backend, nh, ecmp, facts);
            if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
                const route_text text(route);
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: converted hal route %s to ecmp", text.text);
            }
            hal_next_hop_destroy(temp);
            return true;
        }
        const route_text text(route);
        HAL_BRX_ERR("ERR ECMP: failed to convert hal nexthop to ecmp data for route %s", text.text);
    }
    const route_text text(route);
    HAL_BRX_ERR("ERR ECMP: failed to convert hal route %s to ecmp", text.text);
    hal_next_hop_destroy(temp);
    return false;
}

// ---- the conversion memo ---------------------------------------------------
//
// A route download sends the same few next-hop sets again and again, and
// their conversion (an interface evaluation per path) gives the same
// candidate as long as nothing it reads has changed.  The memo keeps the
// candidate each next-hop set was converted to, under the route's facts the
// conversion reads and the paths byte for byte, valid while the change
// count (hal_brx_l3_config_count.h) is the one it was made under: a new
// count empties it, and a set not in it is converted as before.  Paths
// through a tunnel or a downstream VNI read tables no writer steps the count
// for, and are always converted.
//
// Release builds use the memo only while none of the conversion's lines
// would be written, so a hit shows the log nothing different.  Builds with
// self-checks (no NDEBUG) use it always and convert every hit afresh too,
// stopping on any difference: a writer that forgot its step fails whatever
// test changes that data before a route.  The fresh conversion writes the
// lines the ordinary path writes, so both builds log alike.

constexpr uint32_t kIfTypeTunnel = 3;
// Bytes the kept candidates take at most (a few thousand sets of a full
// table's width); more sets wait for the next count.
constexpr size_t kMemoBytesMax = size_t{4} << 20;

struct memo_head {
    uint32_t vrid;
    uint32_t table_id;
    uint32_t route_flags;
    uint32_t paths;
    uint8_t dst_family;
    uint8_t nh_family;
    uint8_t resilient;
    uint8_t reserved;
};

// The memo key of a route's conversion: the route's facts and its paths,
// kept in the entry and compared byte for byte; the table is keyed by their
// 8-byte digest (a digest two keys share keeps the first of them only).
class memo_key {
public:
    memo_key(hal_brx_backend *backend, const hal_route *route, uint32_t vrid)
    {
        if (route->nhg || (!hal_brx_l3_config_self_check && !hal_brx_route_ecmp_quiet()))
            return;
        const uint32_t n = hal_route_next_hop_num_next_hops_get(route);
        if (!n || n > kMaxNextHops)
            return;
        for (uint32_t i = 0; i < n; ++i) {
            const hal_next_hop &p = route->next_hops[i];
            if (p.ifkey.type == kIfTypeTunnel || (p.flags & HAL_NH_FLAG_DVNI))
                return;
        }
        head_.vrid = vrid;
        head_.table_id = route->tableid;
        head_.route_flags = route->flags;
        head_.paths = n;
        head_.dst_family = route->dst.family;
        head_.nh_family = route->nh_family;
        head_.resilient = hal_brx_ecmp_resilient_enabled(backend);
        paths_ = route->next_hops;
        // The digest reads each path up to its labels and then only the
        // labels it has; the entry compares the paths whole.
        uint64_t h = mix_bytes(0x9e3779b97f4a7c15ull, &head_, sizeof head_);
        for (uint32_t i = 0; i < n; ++i) {
            const hal_next_hop &p = paths_[i];
            h = mix_bytes(h, &p, offsetof(hal_next_hop, labels));
            h = mix_bytes(h, p.labels, std::min<size_t>(p.num_labels, HAL_NH_LABELS_MAX) * sizeof p.labels[0]);
        }
        digest_ = h;
    }
    bool usable() const { return paths_ != nullptr; }
    const uint64_t *digest() const { return &digest_; }
    const memo_head &head() const { return head_; }
    const hal_next_hop *paths() const { return paths_; }
    size_t paths_len() const { return head_.paths * sizeof(hal_next_hop); }

private:
    memo_head head_{};
    const hal_next_hop *paths_ = nullptr;
    uint64_t digest_ = 0;
};

// The candidate as converted: the record (its array pointers unused), then
// its next hops, then the key's paths; and where the sharing find last found
// the set of those next hops.
struct memo_entry {
    memo_head head;
    hal_brx_ecmp_set_hint hint;
    hal_brx_ecmp ecmp;
    hal_brx_ecmp_nh_key *keys() { return reinterpret_cast<hal_brx_ecmp_nh_key *>(this + 1); }
    hal_brx_ecmp_nh_data *data() { return reinterpret_cast<hal_brx_ecmp_nh_data *>(keys() + ecmp.ecmp_data.num_next_hops); }
    hal_next_hop *paths() { return reinterpret_cast<hal_next_hop *>(data() + ecmp.ecmp_data.num_next_hops); }
    static size_t size(uint32_t count, uint32_t paths)
    {
        return sizeof(memo_entry) + count * (sizeof(hal_brx_ecmp_nh_key) + sizeof(hal_brx_ecmp_nh_data)) +
               paths * sizeof(hal_next_hop);
    }
};
static_assert(sizeof(memo_entry) % alignof(hal_brx_ecmp_nh_key) == 0);
static_assert(sizeof(hal_brx_ecmp_nh_key) % alignof(hal_brx_ecmp_nh_data) == 0);
static_assert(sizeof(hal_brx_ecmp_nh_data) % alignof(hal_next_hop) == 0);

struct conversion_memo {
    hash_table_t *table = nullptr;
    uint64_t count = 0;
    size_t bytes = 0;
};
conversion_memo g_memo;

void memo_clear()
{
    if (!g_memo.table)
        return;
    hash_table_foreach(
        g_memo.table,
        [](void *value, void *) {
            std::free(value);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    g_memo.bytes = 0;
}

HAL_BRX_RESET(route_conversion_memo)
{
    memo_clear();
    if (g_memo.table)
        hash_table_free(g_memo.table);
    g_memo = {};
}

// Containers the chip would not destroy when their last route let go, in
// the order refused: each stays registered without users, and the next
// route operation destroys it again (unless a user took it over since).
std::vector<hal_brx_ecmp_id> g_kept_ecmps;
HAL_BRX_RESET(route_ecmp_kept)
{
    g_kept_ecmps.clear();
}

// The memo's table for the current count (emptied when the count moved).
hash_table_t *memo_table()
{
    const uint64_t now = hal_brx_l3_config_count();
    if (g_memo.count != now) {
        memo_clear();
        g_memo.count = now;
    }
    if (!g_memo.table)
        g_memo.table = hash_table_alloc(0);
    return g_memo.table;
}

memo_entry *memo_find(const memo_key &key)
{
    void *v = nullptr;
    if (!key.usable() || !hash_table_find(memo_table(), key.digest(), sizeof *key.digest(), &v))
        return nullptr;
    auto *m = static_cast<memo_entry *>(v);
    if (std::memcmp(&m->head, &key.head(), sizeof m->head) != 0 ||
        std::memcmp(m->paths(), key.paths(), key.paths_len()) != 0)
        return nullptr;
    return m;
}

memo_entry *memo_keep(const memo_key &key, const hal_brx_ecmp *cand)
{
    if (!key.usable())
        return nullptr;
    hash_table_t *t = memo_table();
    const uint32_t n = cand->ecmp_data.num_next_hops;
    const size_t size = memo_entry::size(n, key.head().paths);
    if (g_memo.bytes + size > kMemoBytesMax)
        return nullptr;
    auto *e = static_cast<memo_entry *>(HAL_BRX_CALLOC(1, size));
    e->head = key.head();
    std::memcpy(static_cast<void *>(&e->ecmp), cand, sizeof e->ecmp);
    e->ecmp.ecmp_data.nh_key = nullptr;
    e->ecmp.ecmp_data.nh_data = nullptr;
    std::memcpy(e->keys(), cand->ecmp_data.nh_key, n * sizeof(hal_brx_ecmp_nh_key));
    std::memcpy(e->data(), cand->ecmp_data.nh_data, n * sizeof(hal_brx_ecmp_nh_data));
    std::memcpy(static_cast<void *>(e->paths()), key.paths(), key.paths_len());
    if (!hash_table_add(t, key.digest(), sizeof *key.digest(), e)) {
        std::free(e);
        return nullptr;
    }
    g_memo.bytes += size;
    return e;
}

// The candidate the conversion would build, from the memo: cand as the
// conversion leaves it (n next hops of room: the scratch's when fixed_room,
// else arrays of exactly n).
void memo_restore(hal_brx_backend *backend, memo_entry *m, hal_brx_ecmp *cand, bool fixed_room)
{
    const uint32_t count = m->ecmp.ecmp_data.num_next_hops;
    if (count < cand->ecmp_data.num_next_hops) {
        if (fixed_room)
            cand->ecmp_data.num_next_hops = static_cast<uint16_t>(count);
        else
            hal_brx_ecmp_data_reinit(backend, &cand->ecmp_data, count);
    }
    hal_brx_ecmp_nh_key *keys = cand->ecmp_data.nh_key;
    hal_brx_ecmp_nh_data *vals = cand->ecmp_data.nh_data;
    std::memcpy(static_cast<void *>(cand), &m->ecmp, sizeof *cand);
    cand->ecmp_data.nh_key = keys;
    cand->ecmp_data.nh_data = vals;
    std::memcpy(keys, m->keys(), count * sizeof *keys);
    std::memcpy(vals, m->data(), count * sizeof *vals);
}

// Two candidates of one route alike, field by field (the next-hop elements
// are written whole by the conversion and compared as bytes, as the sharing
// find compares them).
bool candidates_equal(const hal_brx_ecmp &a, const hal_brx_ecmp &b)
{
    const hal_brx_ecmp_data &x = a.ecmp_data, &y = b.ecmp_data;
    const uint32_t n = x.num_next_hops;
    return std::memcmp(&a.ecmp_id, &b.ecmp_id, sizeof a.ecmp_id) == 0 && a.ecmp_type == b.ecmp_type &&
           a.table_id == b.table_id && a.ecmp_flags == b.ecmp_flags && a.sweep_count == b.sweep_count &&
           a.flags == b.flags && a.ecmp_clone_set_ht == b.ecmp_clone_set_ht && a.ecmp_users_ht == b.ecmp_users_ht &&
           a.ar_ecmp_type == b.ar_ecmp_type && a.pruned_intf_ht == b.pruned_intf_ht && x.action == y.action &&
           x.container_type == y.container_type && n == y.num_next_hops && x.num_pruned == y.num_pruned &&
           std::memcmp(x.nh_key, y.nh_key, n * sizeof *x.nh_key) == 0 &&
           std::memcmp(x.nh_data, y.nh_data, n * sizeof *x.nh_data) == 0;
}

// The self-check of a memo hit: the route converted afresh gives the very
// candidate the memo gave.
void memo_hit_check(hal_brx_backend *backend, hal_route *route, uint32_t vrid, const hal_brx_ecmp &from_memo)
{
    hal_brx_ecmp_scratch room;
    hal_brx_ecmp *fresh = hal_brx_ecmp_scratch_take(&room, hal_route_next_hop_num_next_hops_get(route));
    bool duplicates = false;
    const bool converted = hal_route_to_ecmp(backend, route, vrid, fresh, true, &duplicates);
    KESTD_FATAL_ASSERT(converted && !duplicates);
    KESTD_FATAL_ASSERT(candidates_equal(*fresh, from_memo));
}

// The route's candidate into cand: from the memo, or converted (and kept
// there when the memo takes it).  hint: the memo entry's set hint, NULL
// when the memo has none; it lives until the memo is next looked into.
bool route_candidate(hal_brx_backend *backend, hal_route *route, uint32_t vrid, hal_brx_ecmp *cand, bool fixed_room,
                     hal_brx_ecmp_set_hint **hint)
{
    *hint = nullptr;
    const memo_key key(backend, route, vrid);
    if (memo_entry *m = memo_find(key)) {
        memo_restore(backend, m, cand, fixed_room);
        if (hal_brx_l3_config_self_check)
            memo_hit_check(backend, route, vrid, *cand);
        *hint = &m->hint;
        return true;
    }
    bool duplicates = false;
    if (!hal_route_to_ecmp(backend, route, vrid, cand, fixed_room, &duplicates))
        return false;
    // A conversion that dropped a duplicate wrote a line of its own.
    memo_entry *m = duplicates ? nullptr : memo_keep(key, cand);
    if (m)
        *hint = &m->hint;
    return true;
}

hal_brx_route_ecmp_ctx *ctx_of(hal_brx_ecmp_user *user)
{
    return static_cast<hal_brx_route_ecmp_ctx *>(user->context);
}

} // namespace

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_nh_key_rif_get(const kq_next_hop_key_t *key, kq_router_interface_t *rif)
{
    switch (key->type) {
    case HAL_BRX_NH_KEY_IP:
        *rif = key->next_hop_key_entry.ip.rif;
        return 1;
    case HAL_BRX_NH_KEY_MPLS:
        std::memcpy(rif, key->next_hop_key_entry.raw + offsetof(hal_brx_nh_key_mpls, rif), sizeof *rif);
        return 1;
    default:
        return 0;
    }
}

void hal_brx_route_reinit_with_table_id(hal_route *route, uint32_t n, uint32_t table_id)
{
    hal_route_reinit(route, n);
    route->tableid = table_id;
}

HAL_BRX_NODISCARD uint8_t hal_brx_gre_nh_key_set(hal_brx_backend *backend, const hal_if_key *ifkey, kq_next_hop_t *rec)
{
    hal_brx_logical_gre_key gkey{};
    if (!hal_brx_logical_gre_key_make(backend, ifkey, &gkey)) {
        HAL_BRX_ERR("ERR ECMP: unable to make logical gre key from if_key");
        return 0;
    }
    const hal_brx_gre_tunnel_entry *gre = hal_brx_logical_gre_find_by_key(backend, &gkey);
    if (!gre) {
        HAL_BRX_ERR("ERR ECMP: unable to find gre entry for tunnel");
        return 0;
    }
    rec->next_hop_key.type = HAL_BRX_NH_KEY_TUNNEL;
    hal_brx_nh_key_tunnel t{};
    hal_ip_addr_to_hw(HAL_AF_INET, gre->ulay_remote_ip, &t.underlay_ip);
    t.tunnel_id = gre->tunnel_id;
    std::memcpy(rec->next_hop_key.next_hop_key_entry.raw, &t, sizeof t);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_GRE, "GRE ECMP: tun id = %d, dip = %x", static_cast<int>(t.tunnel_id),
                   t.underlay_ip.addr.ipv4.s_addr);
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_init(hal_brx_ecmp_init_args *args)
{
    hal_brx_backend *backend = args->backend;
    hal_brx_route_ecmp_ctx *ctx = ctx_of(args->ecmp_user);
    KESTD_FATAL_ASSERT(ctx && ctx->route);
    hal_route *route = ctx->route;
    KESTD_FATAL_ASSERT(!(route->flags & HAL_ROUTE_FLAG_CONNECTED));
    const uint32_t n = hal_route_next_hop_num_next_hops_get(route);
    if (!n || n > kMaxNextHops) {
        const route_text text(route);
        HAL_BRX_ERR("ERR ECMP: route %s has %u next hops, an ecmp holds 1 to %u", text.text, n, kMaxNextHops);
        return 0;
    }
    const bool in_scratch = args->scratch != nullptr;
    hal_brx_ecmp *cand =
        in_scratch ? hal_brx_ecmp_scratch_take(args->scratch, n) : hal_brx_ecmp_sw_alloc(backend, n);
    // The user key names the route's virtual router already.
    const auto *user_key = static_cast<const hal_brx_route_ecmp_user *>(args->ecmp_user->key);
    const uint32_t vrid = user_key->vrid;
    if (!route_candidate(backend, route, vrid, cand, in_scratch, &args->set_hint)) {
        const route_text text(route);
        HAL_BRX_ERR("ERR ECMP: failed to convert hal route to ecmp for route %s", text.text);
        if (!in_scratch)
            hal_brx_ecmp_sw_free(backend, cand);
        args->new_ecmp = nullptr;
        return 0;
    }
    ctx->held = nullptr;
    if (ctx->old_route) {
        hal_brx_l3_uc_route_t own;
        hal_brx_l3_uc_route_t &old = ctx->old_hw ? *ctx->old_hw : own;
        const bool found = hal_route_old_hw_route_get(backend, ctx->old_route, &old, 0);
        ctx->old_found = found;
        if (found && old.data.type == KQ_UC_ROUTE_TYPE_NEXT_HOP && old.data.uc_route_param.ecmp_id) {
            KESTD_FATAL_ASSERT(old.ecmp_nh_count);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: found old route in hw with ecmp %d",
                           static_cast<int>(old.data.uc_route_param.ecmp_id));
            hal_brx_ecmp_id id{};
            id.sdk_id = old.data.uc_route_param.ecmp_id;
            hal_brx_ecmp *e = hal_brx_ecmp_find_by_sdk_id(backend, id);
            KESTD_FATAL_ASSERT(e);
            KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&e->ecmp_id));
            KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_equal(&e->ecmp_id, &id));
            args->old_ecmp = e;
            // A route updated in place (same table and prefix) is most
            // likely a user of its old container already.
            if (user_key->user_type == HAL_BRX_ECMP_USER_ROUTE && old.vrid == vrid &&
                std::memcmp(&old.key, &user_key->prefix, sizeof old.key) == 0)
                ctx->held = e;
        }
    }
    args->new_ecmp = cand;
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht);
    if (hal_brx_l3_async_rt_mode_enabled())
        ecmp->flags |= HAL_BRX_ECMP_USER_ASYNC;
    const auto *key = static_cast<const hal_brx_route_ecmp_user *>(user->key);
    const void *table_key = users_key_of(key);
    char prefix[48] = "";
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP))
        hw_ip_prefix_to_str(&key->prefix, prefix);
    // A route updated in place whose container stays the same is listed
    // already: one look-up.  Otherwise one probe: the add itself tells a
    // user already listed.  The table keeps the key where it lives: in the
    // route's next cache entry when a route set gives one (made here when
    // first needed), else in a record of the user's own, the entry's value.
    hal_brx_route_ecmp_ctx *ctx = ctx_of(user);
    bool listed = ctx && ctx->held == ecmp && hash_table_find(ecmp->ecmp_users_ht, table_key, kUsersKeyLen, nullptr);
    if (!listed) {
        hal_brx_route_user_home *home = ctx ? ctx->home : nullptr;
        if (home) {
            if (!home->entry)
                home->entry = hal_brx_route_cache_entry_new();
            std::memcpy(&home->entry->key, table_key, kUsersKeyLen);
            listed = !hash_table_add(ecmp->ecmp_users_ht, &home->entry->key, kUsersKeyLen, nullptr);
            if (!listed)
                home->homed_in = ecmp->ecmp_id.sdk_id;
        } else {
            auto *own = HAL_BRX_CALLOC_OF(hal_brx_route_ecmp_user, 1);
            *own = *key;
            listed = !hash_table_add(ecmp->ecmp_users_ht, users_key_of(own), kUsersKeyLen, own);
            if (listed)
                std::free(own);
        }
    }
    if (listed) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: route user [%d]: %s already exists for ecmp (%d, %d, %ld)",
                       static_cast<int>(key->vrid), prefix, ECMP_ID_ARGS(ecmp));
        return 1;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: route user [%d]: %s set for ecmp (%d, %d, %ld)",
                   static_cast<int>(key->vrid), prefix, ECMP_ID_ARGS(ecmp));
    (void)backend;
    return 1;
}

uint8_t hal_brx_route_ecmp_quiet(void)
{
    return !HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP | HAL_BRX_LOG_L3 | HAL_BRX_LOG_L3_VERBOSE | HAL_BRX_LOG_GRE |
                                HAL_BRX_LOG_GRE_VERBOSE) &&
           !KESTD_TRACE_ON(tp_route, dbg) && !KESTD_TRACE_ON(tp_nh, dbg);
}

uint8_t hal_brx_route_ecmp_unchanged_peek(hal_brx_backend *backend, hal_route *route, uint32_t vrid, uint32_t held,
                                          uint8_t check_hit, hal_brx_ecmp_share *share)
{
    *share = {};
    // The candidate the conversion would give: only a static one here (the
    // other types' finds weigh the old container or pruned interfaces).
    const memo_key key(backend, route, vrid);
    memo_entry *m = memo_find(key);
    if (!m || m->ecmp.ecmp_type != KQ_ECMP_TYPE_STATIC || !(m->ecmp.flags & HAL_BRX_ECMP_SHAREABLE) ||
        !hal_brx_ecmp_is_resolved(&m->ecmp))
        return 0;
    const uint32_t n = m->ecmp.ecmp_data.num_next_hops;
    const hal_brx_ecmp_share found = hal_brx_ecmp_share_peek(backend, m->keys(), n, &m->hint, 1);
    // SDK ids name one container each: the one found is the entry's.
    hal_brx_ecmp *e = found.ecmp;
    if (!e || e->ecmp_id.sdk_id != held || !e->ecmp_users_ht || !(e->flags & HAL_BRX_ECMP_SHAREABLE) ||
        !hal_brx_ecmp_is_resolved(e))
        return 0;
    if (hal_brx_ecmp_resilient_enabled(backend) && e->ecmp_type == KQ_ECMP_TYPE_STATIC &&
        e->ecmp_data.num_next_hops > 1)
        return 0;
    // The route is listed as a user already (else the ordinary path lists it).
    hal_brx_route_ecmp_user user_key;
    hal_brx_route_ecmp_user_key_set(route, vrid, &user_key);
    if (!hash_table_find(e->ecmp_users_ht, users_key_of(&user_key), kUsersKeyLen, nullptr))
        return 0;
    if (hal_brx_l3_config_self_check && check_hit) {
        hal_brx_ecmp cand = m->ecmp;
        cand.ecmp_data.nh_key = m->keys();
        cand.ecmp_data.nh_data = m->data();
        memo_hit_check(backend, route, vrid, cand);
    }
    *share = found;
    return 1;
}

void hal_brx_route_ecmp_unchanged_take(hal_brx_backend *, const hal_brx_ecmp_share *share)
{
    hal_brx_ecmp_share_take(share);
    if (share->ecmp && hal_brx_l3_async_rt_mode_enabled())
        share->ecmp->flags |= HAL_BRX_ECMP_USER_ASYNC;
}

hal_brx_ecmp_share_after hal_brx_route_ecmp_unchanged_after(const hal_brx_ecmp_share *share)
{
    const hal_brx_ecmp *e = share->ecmp;
    const uint8_t pass = share->set->sweep_counter;
    hal_brx_ecmp_share_after after{};
    after.set_pass = share->marks ? pass : static_cast<uint8_t>(pass + 1);
    after.ecmp_mark = share->marks ? pass : e->sweep_count;
    after.ecmp_flags =
        static_cast<uint8_t>(e->flags | (hal_brx_l3_async_rt_mode_enabled() ? HAL_BRX_ECMP_USER_ASYNC : 0));
    return after;
}

uint8_t hal_brx_route_ecmp_unchanged_as(const hal_brx_ecmp_share *share, const hal_brx_ecmp_share_after *after)
{
    return share->set->sweep_counter == after->set_pass && share->ecmp->sweep_count == after->ecmp_mark &&
           share->ecmp->flags == after->ecmp_flags;
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_user_unset(hal_brx_backend *, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user)
{
    if (!ecmp || !user)
        return 0;
    KESTD_FATAL_ASSERT(ecmp->ecmp_users_ht);
    const auto *key = static_cast<const hal_brx_route_ecmp_user *>(user->key);
    void *own = nullptr;
    if (!hash_table_delete(ecmp->ecmp_users_ht, users_key_of(key), kUsersKeyLen, &own))
        return 0;
    std::free(own);
    char prefix[48] = "";
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP))
        hw_ip_prefix_to_str(&key->prefix, prefix);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: route user [%d]: %s unset from ecmp (%d, %d, %ld)",
                   static_cast<int>(key->vrid), prefix, ECMP_ID_ARGS(ecmp));
    return 1;
}

void hal_brx_route_ecmp_user_move(hal_brx_backend *backend, uint32_t ecmp_sdk_id, const hal_brx_route_cache_key *key,
                                  hal_brx_route_cache_entry *to)
{
    hal_brx_ecmp_id id{};
    id.sdk_id = ecmp_sdk_id;
    hal_brx_ecmp *ecmp = hal_brx_ecmp_find_by_sdk_id(backend, id);
    void *own = nullptr;
    if (!ecmp || !ecmp->ecmp_users_ht || !hash_table_find(ecmp->ecmp_users_ht, key, sizeof *key, &own))
        return;
    if (to) {
        // A replace keeps the entry and points it at the key given; the
        // entry was found above, so it cannot fail.
        hal_brx::dropped(hash_table_replace(ecmp->ecmp_users_ht, &to->key, sizeof to->key, nullptr),
                         hal_brx::why::known_otherwise);
        std::free(own);
    } else if (!own) {
        auto *rec = HAL_BRX_CALLOC_OF(hal_brx_route_ecmp_user, 1);
        rec->user_type = HAL_BRX_ECMP_USER_ROUTE;
        std::memcpy(users_key_of(rec), key, sizeof *key);
        hal_brx::dropped(hash_table_replace(ecmp->ecmp_users_ht, users_key_of(rec), sizeof *key, rec),
                         hal_brx::why::known_otherwise);
    }
}

const char *hal_brx_route_ecmp_user_to_string(const void *key)
{
    static char text[128];
    const auto *k = static_cast<const hal_brx_route_ecmp_user *>(key);
    char prefix[48];
    hw_ip_prefix_to_str(&k->prefix, prefix);
    std::snprintf(text, sizeof text, "vrid %d, prefix %s", static_cast<int>(k->vrid), prefix);
    return text;
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_get(hal_brx_backend *backend, hal_route *route, hal_route *old_route, hal_brx_ecmp **out)
{
    return hal_brx_route_ecmp_get_in_vrid(backend, route, old_route, route_vrid(backend, route), out);
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_get_in_vrid(hal_brx_backend *backend, hal_route *route, hal_route *old_route,
                                       uint32_t vrid, hal_brx_ecmp **out)
{
    return hal_brx_route_ecmp_get_reading_old(backend, route, old_route, vrid, out, nullptr, nullptr, nullptr);
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_get_reading_old(hal_brx_backend *backend, hal_route *route, hal_route *old_route,
                                           uint32_t vrid, hal_brx_ecmp **out, hal_brx_l3_uc_route_t *old_hw,
                                           bool *old_found, hal_brx_route_user_home *home)
{
    if (old_found)
        *old_found = false;
    if (HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP)) {
        const route_text nt(route);
        if (old_route) {
            const route_text ot(old_route);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: OLD-route => %s [NEW-route => %s]", ot.text, nt.text);
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: NEW-route => %s", nt.text);
        }
    }
    hal_brx_route_ecmp_user key;
    hal_brx_route_ecmp_user_key_set(route, vrid, &key);
    hal_brx_route_ecmp_ctx ctx{route, old_route};
    ctx.old_hw = old_hw;
    ctx.home = home;
    hal_brx_ecmp_user user{&key, &ctx};
    if (!hal_brx_ecmp_get(backend, &user, out)) {
        const route_text nt(route);
        HAL_BRX_ERR("ERR ECMP: failed to get ecmp container for new route %s", nt.text);
        return 0;
    }
    if (old_found)
        *old_found = old_hw && ctx.old_found;
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_put(hal_brx_backend *backend, hal_route *route, hal_brx_ecmp *ecmp)
{
    hal_brx_route_ecmp_user key;
    hal_brx_route_ecmp_user_key_set(route, route_vrid(backend, route), &key);
    hal_brx_route_ecmp_ctx ctx{route, nullptr};
    hal_brx_ecmp_user user{&key, &ctx};
    if (!hal_brx_ecmp_put(backend, &user, ecmp)) {
        const route_text text(route);
        HAL_BRX_ERR("ERR ECMP: failed releasing ecmp for route %s", text.text);
        const bool unused = ecmp && ecmp->ecmp_users_ht && !hash_table_count(ecmp->ecmp_users_ht);
        if (unused && std::none_of(g_kept_ecmps.begin(), g_kept_ecmps.end(), [&](const hal_brx_ecmp_id &id) {
                return hal_brx_ecmp_hal_id_equal(&id, &ecmp->ecmp_id);
            }))
            g_kept_ecmps.push_back(ecmp->ecmp_id);
        return 0;
    }
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_kept_retry(hal_brx_backend *backend)
{
    size_t left = 0;
    for (const hal_brx_ecmp_id &id : g_kept_ecmps) {
        hal_brx_ecmp *e = hal_brx_ecmp_find_by_sdk_id(backend, id);
        // Gone, taken over by a user, or waiting for its deferred destroy:
        // no longer this list's.
        if (!e || !hal_brx_ecmp_hal_id_equal(&e->ecmp_id, &id) || hash_table_count(e->ecmp_users_ht) ||
            (e->flags & HAL_BRX_ECMP_PENDING_DELETE))
            continue;
        if (!hal_brx_delete_pending_ecmp(backend, e))
            g_kept_ecmps[left++] = id;
    }
    g_kept_ecmps.resize(left);
    return left == 0;
}

uint32_t hal_brx_route_ecmp_kept_count(void)
{
    return static_cast<uint32_t>(g_kept_ecmps.size());
}

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_to_hal_route(hal_brx_backend *, const hal_brx_ecmp *ecmp, uint32_t table_id,
                                        hal_route *route)
{
    const hal_brx_ecmp_data &d = ecmp->ecmp_data;
    KESTD_FATAL_ASSERT(d.num_next_hops && d.nh_key && d.nh_data);
    hal_brx_route_reinit_with_table_id(route, d.num_next_hops, table_id);
    return hal_brx_route_ecmp_paths_fill(ecmp, route);
}

uint8_t hal_brx_route_ecmp_paths_fill(const hal_brx_ecmp *ecmp, hal_route *route)
{
    const hal_brx_ecmp_data &d = ecmp->ecmp_data;
    KESTD_FATAL_ASSERT(d.num_next_hops && d.nh_key && d.nh_data);
    const uint32_t table_id = route->tableid;
    route->flags |= ecmp->ecmp_flags & kRouteFlagsKept;
    uint32_t cursor = 0;
    const uint32_t paths = hal_route_next_hop_num_next_hops_get(route);
    for (uint32_t i = 0; i < paths && cursor < d.num_next_hops; ++i) {
        hal_next_hop *p = hal_next_hop_path_get(route, i);
        if (!p || (p->flags & kPathSkipFlags))
            continue;
        const hal_brx_ecmp_nh_key &k = d.nh_key[cursor];
        const hal_brx_ecmp_nh_data &nd = d.nh_data[cursor];
        kq_ip_addr_t ip = k.hw_key.next_hop_key_entry.ip.address;
        if (d.container_type == KQ_ECMP_CONTAINER_TYPE_MPLS) {
            hal_brx_nh_key_mpls m;
            std::memcpy(&m, k.hw_key.next_hop_key_entry.raw, sizeof m);
            ip = m.ip;
        }
        uint8_t prefixlen = 0;
        hw_ip_addr_to_hal(&p->family, p->gw, &prefixlen, &ip);
        p->ifkey = nd.if_key;
        p->flags = nd.flags;
        p->bridge_vlan = nd.bridge_vlan;
        p->bridge_id = nd.bridge_id;
        std::memcpy(p->mac, nd.mac, sizeof p->mac);
        p->weight = k.hw_weight;
        ++cursor;
    }
    if (paths > 1)
        hal_next_hop_sort(hal_next_hop_get(route));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: converted ecmp to hal nexthops %d", static_cast<int>(cursor));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: table %d rc %d", static_cast<int>(table_id), 1);
    return 1;
}

} // extern "C"
