// ECMP containers: records, the canonical next-hop order, sharing with
// rotation, resilient clones, get, put and in-place update.
#include "hal_brx_ecmp.h"
#include "core/hal_brx_status.h"
#include "hal_brx_ecmp_onlink.h"
#include "hal_brx_l3_nexthop.h"
#include "l3/hal_brx_l3_route_async.h"
#include "hal_brx_ecmp_pending.h"
#include "datapath/hal_brx_datapath_hash.h"

#include <cstdlib>
#include <cstring>

#include "core/hal_brx_backend.h"
#include "datapath/hal_brx_datapath.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_config_count.h"
#include "l3/hal_brx_l3_intf.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_reset.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_counters.h"
#include "sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "utils/hal_brx_alloc.h"

// An identity as the lines print it: SDK id, clone id, hal id.
#define ECMP_ID_FMT "(%d, %d, %ld)"
// The argument is expanded three times, so pass a plain pointer expression without side effects.
// The casts pin each field to what "%d, %d, %ld" in ECMP_ID_FMT reads, whatever the field's own
// width; a change to one macro needs the same change in the other.
#define ECMP_ID_ARGS(e)                                                                                                \
    static_cast<int>((e)->ecmp_id.sdk_id), static_cast<int>((e)->ecmp_id.clone_id),                                    \
        static_cast<long>((e)->ecmp_id.hal_id)
namespace {

// One limit with several dependents: it sizes the spare_records table and the byte buffer of
// set_key, and both hal_brx_ecmp_sw_alloc and hal_brx_ecmp_scratch_take assert it.
constexpr uint32_t kMaxNextHops = HAL_BRX_ECMP_NEXT_HOPS_MAX;
// Checked in hal_brx_ecmp_validate for resilient containers alone. The record allocator and the
// set lookup go by kMaxNextHops instead.
constexpr uint32_t kResilientMax = 4096;

// Holds the last id handed out, not the next one. hal_brx_ecmp_hal_id_alloc increments before
// reading, so the first id is 1 and 0 keeps its meaning of "no id".
int64_t hal_id_counter = 0;
HAL_BRX_RESET_TO_START(hal_id_counter);

// One freed record per next-hop count, zero-filled, for the next record of
// that size: every route add builds a candidate that is freed again at once
// when an existing container is shared, and the add should not pay three
// allocations and three frees for it each time.
hal_brx_ecmp *spare_records[kMaxNextHops + 1];

// Runs from the reset hook and from hal_brx_ecmp_tables_free. Each slot is set to null after its
// frees, so a second run finds nothing to free again. A spare owns just its two arrays: everything
// else was released before it was kept.
void spare_records_free()
{
    for (hal_brx_ecmp *&e : spare_records) {
        if (!e)
            continue;
        std::free(e->ecmp_data.nh_key);
        std::free(e->ecmp_data.nh_data);
        std::free(e);
        e = nullptr;
    }
}
HAL_BRX_RESET(ecmp_spare_records)
{
    spare_records_free();
}

// Keeps the record (arrays of n elements, nothing else held) as the spare
// of its size; false when that spare is taken.
HAL_BRX_NODISCARD bool spare_record_keep(hal_brx_ecmp *e)
{
    const uint32_t n = e->ecmp_data.num_next_hops;
    hal_brx_ecmp_nh_key *keys = e->ecmp_data.nh_key;
    hal_brx_ecmp_nh_data *vals = e->ecmp_data.nh_data;
    // Refuses records that cannot serve as a spare: a count of 0 (a pruned copy that lost each
    // next hop, or a candidate whose arrays were moved out by hal_brx_ecmp_update), missing
    // arrays, or a slot already in use. On false the record is untouched and the caller still has
    // to free it.
    if (n == 0 || n > kMaxNextHops || !keys || !vals || spare_records[n])
        return false;
    // hal_brx_ecmp_sw_alloc hands a spare out as it stands, and its callers count on zero-filled
    // memory as from calloc. The array pointers were saved in locals first because the third
    // memset wipes them from the record along with everything else.
    std::memset(keys, 0, n * sizeof *keys);
    std::memset(vals, 0, n * sizeof *vals);
    std::memset(e, 0, sizeof *e);
    e->ecmp_data.num_next_hops = static_cast<uint16_t>(n);
    e->ecmp_data.nh_key = keys;
    e->ecmp_data.nh_data = vals;
    spare_records[n] = e;
    return true;
}

// A record of its own for a candidate built in the scratch: the same
// fields and next hops, in arrays of exactly its size.
hal_brx_ecmp *scratch_keep(hal_brx_backend *backend, const hal_brx_ecmp *cand)
{
    const uint32_t n = cand->ecmp_data.num_next_hops;
    hal_brx_ecmp *e = hal_brx_ecmp_sw_alloc(backend, n);
    hal_brx_ecmp_nh_key *keys = e->ecmp_data.nh_key;
    hal_brx_ecmp_nh_data *vals = e->ecmp_data.nh_data;
    // The struct copy overwrites the new record's own array pointers with the candidate's, so keys
    // and vals were saved beforehand and are put back below. The other pointers, such as
    // pruned_intf_ht, are copied as they are: from here on the new record owns them, and the
    // scratch must not release them too.
    std::memcpy(static_cast<void *>(e), cand, sizeof *e);
    std::memcpy(keys, cand->ecmp_data.nh_key, n * sizeof *keys);
    std::memcpy(vals, cand->ecmp_data.nh_data, n * sizeof *vals);
    e->ecmp_data.nh_key = keys;
    e->ecmp_data.nh_data = vals;
    return e;
}

hal_brx_nexthop_module_data *nh_data()
{
    return hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
}

bool has(const hal_brx_ecmp *e, uint8_t flag)
{
    return (e->flags & flag) != 0;
}

size_t keys_len(uint32_t n)
{
    return static_cast<size_t>(n) * sizeof(hal_brx_ecmp_nh_key);
}

// A next-hop key array as the key of its set in the module's table: per next
// hop its type, weight and reserved word, the number of 8-byte words of its
// key entry up to the last non-zero one, and those words.  Equal arrays give
// equal keys and different arrays different ones, while the table hashes
// and compares some 30 bytes of an IP next hop instead of its 96.
class set_key {
public:
    // Each next hop is written with its word count ahead of its words, so the end of one hop and
    // the start of the next cannot be confused and joined hops stay unambiguous. The order of the
    // hops is part of the key: the same hops in another order give another set, hence the
    // canonical order of hal_brx_ecmp_data_nh_key_sort_cmp.
    set_key(const hal_brx_ecmp_nh_key *keys, uint32_t n)
    {
        KESTD_FATAL_ASSERT(n <= kMaxNextHops);
        for (uint32_t i = 0; i < n; ++i) {
            const hal_brx_ecmp_nh_key &k = keys[i];
            const unsigned char *entry = k.hw_key.next_hop_key_entry.raw;
            uint8_t words = kEntryWords;
            // Walks back from the last 8-byte word until one is non-zero. If the last non-zero
            // byte of an entry sits at offset 17, the loop stops with words at 3, having read
            // offsets 16 to 23, and 24 bytes are stored. An all-zero entry ends with words at 0
            // and stores none. The memcpy avoids an unaligned 64-bit read.
            for (uint64_t w = 0; words; --words) {
                std::memcpy(&w, entry + (words - 1) * 8, 8);
                if (w)
                    break;
            }
            put(&k.hw_key.type, sizeof k.hw_key.type);
            put(&k.hw_weight, sizeof k.hw_weight);
            put(&k.reserved, sizeof k.reserved);
            put(&words, 1);
            put(entry, words * 8u);
        }
        // One zero byte stands for an empty array. It cannot equal the key of a non-empty array,
        // since each next hop puts in its type, weight, reserved word and word count, which is
        // more than one byte.
        if (!n)
            put("", 1);  // the table takes no empty key
    }
    const void *data() const { return bytes_; }
    size_t size() const { return len_; }

private:
    static constexpr uint8_t kEntryWords = sizeof(kq_next_hop_key_t::next_hop_key_entry) / 8;
    // Trimming works in whole words, so a tail shorter than 8 bytes would be left out of the key
    // and two different entries could look equal. The assertion also catches a size too large for
    // the uint8_t count.
    static_assert(sizeof(kq_next_hop_key_t::next_hop_key_entry) == kEntryWords * 8);
    // The most one next hop can take: type, weight and reserved word, the count byte and the
    // untrimmed entry. Whoever adds a field to the constructor has to add its size here as well,
    // because put does not check for room.
    static constexpr size_t kMaxPerHop = sizeof(uint32_t) + 2 * sizeof(uint16_t) + 1 + kEntryWords * 8;

    // Appends without a bounds check. The room is guaranteed by the assertion on n in the
    // constructor together with kMaxPerHop.
    void put(const void *p, size_t n)
    {
        std::memcpy(bytes_ + len_, p, n);
        len_ += n;
    }

    unsigned char bytes_[kMaxNextHops * kMaxPerHop];  // the first len_ are written
    size_t len_ = 0;
};

// Finds the set that holds exactly these next hops in exactly this order. Null covers three cases:
// the table does not exist, n is above the limit, or no set matches. The limit is tested before
// the key is built because set_key asserts it.
hal_brx_ecmp_set *set_find(hal_brx_nexthop_module_data *data, const hal_brx_ecmp_nh_key *keys, uint32_t n)
{
    void *v = nullptr;
    // No record holds more next hops, so no set has more.
    if (!data->ecmp_nh_ht || n > kMaxNextHops)
        return nullptr;
    const set_key key(keys, n);
    if (!hash_table_find(data->ecmp_nh_ht, key.data(), key.size(), &v))
        return nullptr;
    return static_cast<hal_brx_ecmp_set *>(v);
}

// Sets made or freed so far: a set hint taken at another count may name a
// freed set, or miss a new one.  Only grows, across resets too.
uint64_t sets_changes = 1;

hal_brx_ecmp_set *set_find_hinted(hal_brx_nexthop_module_data *data, const hal_brx_ecmp_nh_key *keys, uint32_t n,
                                  hal_brx_ecmp_set_hint *hint)
{
    // A hint carries no next hops of its own, so it may be reused only for the same key array it
    // was filled with. The counter starts at 1, so a zero-filled hint does not match and goes
    // through the real lookup.
    if (hint && hint->sets_changes == sets_changes) {
        // With the self check on, the shortcut is compared with a full lookup, which catches a
        // hint used for other next hops or a set change that forgot to raise sets_changes.
        if (hal_brx_l3_config_self_check)
            KESTD_FATAL_ASSERT(hint->set == set_find(data, keys, n));
        return hint->set;
    }
    hal_brx_ecmp_set *set = set_find(data, keys, n);
    // A null result is remembered too. "No such set" stays a valid answer until some set is made
    // or freed, which saves the second lookup on the path where nothing is shared.
    if (hint)
        *hint = {set, sets_changes};
    return set;
}

// Both a missing user_to_string and a null result become an empty string, so that the "%s" in the
// log lines gets a valid pointer.
const char *user_text(hal_brx_ecmp_user_ops *ops, hal_brx_ecmp_user *user)
{
    const char *t = ops->user_to_string ? ops->user_to_string(user->key) : nullptr;
    return t ? t : "";
}

// Walk callback for tables whose values are plain heap blocks. Asking for removal takes the entry
// out in the same step, so the table keeps no pointer to the freed value.
int free_value(void *value, void *)
{
    std::free(value);
    return HASH_TABLE_WALK_REMOVE;
}

// Called once per interface key of a container's pruned table. An interface that no longer exists
// has no count left to lower and is passed over. The walk goes on in each case, so one odd entry
// does not keep the rest from being given back.
int hal_brx_ecmp_prune_intf_free_cb(const void *key, size_t, void *, void *arg)
{
    auto *ecmp = static_cast<hal_brx_ecmp *>(arg);
    hal_brx_if_t *ifp = hal_brx_ifp_get(hal_brx_backend_get(), static_cast<const hal_if_key *>(key));
    if (!ifp)
        return HASH_TABLE_WALK_CONTINUE;
    char text[128];
    // The count is lowered only from above zero: at 0 the mismatch is logged and the count stays,
    // rather than running below zero.
    if (ifp->ecmp_pruned_count > 0) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: intf-pruned-cnt for %s was %d; dcrmntd",
                       hal_brx_if_key_to_str(static_cast<const hal_if_key *>(key), text, sizeof(text)),
                       static_cast<int>(ifp->ecmp_pruned_count));
        --ifp->ecmp_pruned_count;
    } else {
        HAL_BRX_INFO("ECMP: " ECMP_ID_FMT " has pruned intf but ifp (%s) has pruned_cnt 0", ECMP_ID_ARGS(ecmp),
                     hal_brx_if_key_to_str(static_cast<const hal_if_key *>(key), text, sizeof(text)));
    }
    return HASH_TABLE_WALK_CONTINUE;
}

// Gives back the prune counts of the container's pruned interfaces and
// frees the table.
void pruned_table_release(hal_brx_ecmp *ecmp)
{
    if (!ecmp->pruned_intf_ht)
        return;
    // The order matters. The first walk needs the keys to find the interfaces, the second frees
    // the values and empties the table, and then the table itself can go. Clearing the pointer
    // afterwards makes a second call do nothing.
    hash_table_foreach_key(ecmp->pruned_intf_ht, hal_brx_ecmp_prune_intf_free_cb, ecmp);
    hash_table_foreach(ecmp->pruned_intf_ht, free_value, nullptr);
    hash_table_free(ecmp->pruned_intf_ht);
    ecmp->pruned_intf_ht = nullptr;
}

// ---- sharing lookups -------------------------------------------------------

struct rotation_walk {
    hal_brx_ecmp_set *set;
    // The last container the walk accepted. It stays null when each container of the set is
    // waiting for its delete or is a clone to be skipped.
    hal_brx_ecmp *result;
    // True when the walk stopped at a container not yet used in the current pass. False together
    // with a result means that each acceptable container already carries this pass's mark, which
    // tells hal_brx_ecmp_share_take to begin the next pass.
    bool unmarked_taken;
    bool skip_clones;
};

// The rotation's choice, unmarked: hal_brx_ecmp_share_take marks it.
int rotation_step(void *value, void *arg)
{
    auto *w = static_cast<rotation_walk *>(arg);
    auto *e = static_cast<hal_brx_ecmp *>(value);
    // A container waiting for its delete takes no new user; the one taken
    // so far stays the answer.
    if (has(e, HAL_BRX_ECMP_PENDING_DELETE))
        return HASH_TABLE_WALK_CONTINUE;
    // Nor does a clone for a user that may not share one: passing it over
    // lets an equal container of its own kind take the user (or a new one
    // be made) rather than the rotation landing on the clone and wasting a
    // container each pass.
    if (w->skip_clones && hal_brx_ecmp_clone_id_valid(&e->ecmp_id))
        return HASH_TABLE_WALK_CONTINUE;
    w->result = e;
    // A marked container is remembered as a fallback while the walk looks on for an unmarked one.
    // Without the fallback, a set whose containers are all marked would report no match and a
    // needless new container would be made.
    if (e->sweep_count == w->set->sweep_counter)
        return HASH_TABLE_WALK_CONTINUE;
    w->unmarked_taken = true;
    return HASH_TABLE_WALK_STOP;
}

struct clone_walk {
    // Only clone_id is compared. The caller leaves the other ids at zero.
    hal_brx_ecmp_id clone;
    hal_brx_ecmp *result;
};

// Stops at the first container cloned from the wanted parent. A zero clone_id matches nothing,
// because hal_brx_ecmp_clone_id_equal wants both ids non-zero, so containers that are no clones
// are passed over.
int clone_step(void *value, void *arg)
{
    auto *w = static_cast<clone_walk *>(arg);
    auto *e = static_cast<hal_brx_ecmp *>(value);
    if (!hal_brx_ecmp_clone_id_equal(&e->ecmp_id, &w->clone))
        return HASH_TABLE_WALK_CONTINUE;
    w->result = e;
    return HASH_TABLE_WALK_STOP;
}

bool pruned_sets_equal(const hal_brx_ecmp *a, const hal_brx_ecmp *b)
{
    if (!a->pruned_intf_ht && !b->pruned_intf_ht)
        return true;
    // A missing table equals only another missing one, so a container with an empty table and one
    // with no table count as different.
    if (!a->pruned_intf_ht || !b->pruned_intf_ht)
        return false;
    // Equal counts make the one-way walk below sufficient: keys in a table are unique, so when
    // both hold 3 keys and each of the first 3 is found in the second, the second can hold no
    // others.
    if (hash_table_count(a->pruned_intf_ht) != hash_table_count(b->pruned_intf_ht))
        return false;
    struct walk {
        hash_table_t *other;
        bool equal;
    } w{b->pruned_intf_ht, true};
    hash_table_foreach_key(
        a->pruned_intf_ht,
        [](const void *key, size_t len, void *, void *arg) {
            auto *wk = static_cast<walk *>(arg);
            if (hash_table_find(wk->other, key, len, nullptr))
                return HASH_TABLE_WALK_CONTINUE;
            wk->equal = false;
            return HASH_TABLE_WALK_STOP;
        },
        &w);
    return w.equal;
}

// Static and adaptive finds share their shape; adaptive also needs equal
// pruned interfaces.
bool plain_find(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result, bool adaptive)
{
    hal_brx_ecmp *cand = args->new_ecmp;
    KESTD_FATAL_ASSERT(cand);
    *result = {};
    // Stays null for a candidate that is not shareable, which then gets a container of its own.
    // The lookup is told to skip clones, and the assertions here and in the callers that the
    // answer has no clone id rest on that.
    hal_brx_ecmp *p = nullptr;
    if (has(cand, HAL_BRX_ECMP_SHAREABLE))
        p = hal_brx_ecmp_find_by_nhs_hinted(args->backend, cand->ecmp_data.nh_key, cand->ecmp_data.num_next_hops,
                                            args->set_hint, 1);
    // Only the container the rotation chose is compared. The lookup has already moved the rotation
    // on by this point, so a mismatch here still counts as a turn.
    if (p && adaptive && !pruned_sets_equal(cand, p))
        p = nullptr;
    const char *ar = adaptive ? "AR " : "";
    hal_brx_ecmp *old = args->old_ecmp;
    if (!old) {
        if (p) {
            KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&p->ecmp_id) && hal_brx_ecmp_sdk_id_valid(&p->ecmp_id) &&
                               !hal_brx_ecmp_clone_id_valid(&p->ecmp_id));
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: found existing %secmp " ECMP_ID_FMT "for add operation", ar,
                           ECMP_ID_ARGS(p));
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: couldn't find shareable %secmp container for add operation", ar);
        }
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: old %secmp " ECMP_ID_FMT, ar, ECMP_ID_ARGS(old));
        if (p && hal_brx_ecmp_sdk_id_equal(&p->ecmp_id, &old->ecmp_id))
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: continue using unchanged nexthops of %secmp " ECMP_ID_FMT, ar,
                           ECMP_ID_ARGS(p));
        else if (p)
            KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&p->ecmp_id) && !hal_brx_ecmp_clone_id_valid(&p->ecmp_id));
    }
    if (p && has(p, HAL_BRX_ECMP_SHAREABLE)) {
        *result = {1, p};
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: sharing %secmp " ECMP_ID_FMT, ar, ECMP_ID_ARGS(p));
        return true;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: failed to find any existing %secmp", ar);
    // True is returned for a miss as well. Whether something is shared is told by result->found
    // alone, which the reset at the top left at 0.
    return true;
}

} // namespace

extern "C" {

// Finds a container to share for a resilient candidate. For an add, an equal shareable container
// will do, clones included. For a route that leaves an old container, the answer is limited to the
// old container itself, to certain type pairs, or to a clone already made from the old one. The
// outcome is in result->found; the return value is true either way.
uint8_t hal_brx_ecmp_resilient_find(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result)
{
    hal_brx_ecmp *cand = args->new_ecmp;
    KESTD_FATAL_ASSERT(cand);
    *result = {};
    const uint32_t n = cand->ecmp_data.num_next_hops;
    hal_brx_ecmp *p = nullptr;
    if (has(cand, HAL_BRX_ECMP_SHAREABLE))
        p = hal_brx_ecmp_find_by_nhs_hinted(args->backend, cand->ecmp_data.nh_key, n, args->set_hint, 0);
    hal_brx_ecmp *old = args->old_ecmp;
    if (!old) {
        if (p) {
            KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&p->ecmp_id) && hal_brx_ecmp_sdk_id_valid(&p->ecmp_id));
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: found existing ecmp " ECMP_ID_FMT " for add operation",
                           ECMP_ID_ARGS(p));
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: couldn't find shareable ecmp container for add operation");
        }
    } else {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: old ecmp " ECMP_ID_FMT " ", ECMP_ID_ARGS(old));
        // Nothing found by next hops, for instance because the lookup refused the container or the
        // candidate is not shareable, still leaves the clone lookup to try.
        bool clone_lookup = p == nullptr;
        if (p) {
            KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&p->ecmp_id) && hal_brx_ecmp_sdk_id_valid(&p->ecmp_id));
            const uint32_t on = old->ecmp_data.num_next_hops, pn = p->ecmp_data.num_next_hops;
            const bool old_static = hal_brx_ecmp_type_is_static(old);
            const bool old_res = hal_brx_ecmp_type_is_resilient(old);
            const bool p_static = hal_brx_ecmp_type_is_static(p);
            const bool p_res = hal_brx_ecmp_type_is_resilient(p);
            // Besides the old container itself, only these pairs share.
            // Their hop counts follow from the types only while resilient
            // hashing keeps its setting: switched at run time, it leaves
            // containers of the other setting's kind (a static one of several
            // next hops, a resilient one from before), and such a pair is no
            // more shareable than any other.
            if (hal_brx_ecmp_sdk_id_equal(&p->ecmp_id, &old->ecmp_id)) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: continue using unchanged nexthops of ecmp " ECMP_ID_FMT,
                               ECMP_ID_ARGS(p));
            } else if (old_static && p_static && on == 1 && pn == 1) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: sharing ecmp " ECMP_ID_FMT " - route update static to static",
                               ECMP_ID_ARGS(p));
            } else if (old_static && p_res && on == 1 && pn > 1) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP,
                               "ECMP: sharing ecmp " ECMP_ID_FMT " - route update static to resilient",
                               ECMP_ID_ARGS(p));
            } else if (old_res && p_static && on > 1 && pn == 1) {
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP,
                               "ECMP: sharing ecmp " ECMP_ID_FMT " - route update resilient to static",
                               ECMP_ID_ARGS(p));
            } else {
                // A change between two different resilient containers ends here. With an old one
                // of 4 next hops and a found one of 3, none of the pairs above fits, so the found
                // one is dropped unless the lookup below shows a clone of the old one with these
                // next hops.
                clone_lookup = true;
            }
        }
        if (clone_lookup) {
            // A clone carries its parent's SDK id in clone_id, so asking for clones of the old
            // container means putting the old sdk_id there. If none exists, p becomes null and the
            // get makes a new clone.
            hal_brx_ecmp_id c{};
            c.clone_id = old->ecmp_id.sdk_id;
            p = hal_brx_ecmp_find_by_clone_nhs(args->backend, cand->ecmp_data.nh_key, n, c);
            if (p) {
                // The set was found through the shortened key; this compares the full next-hop
                // arrays once more.
                KESTD_FATAL_ASSERT(hal_brx_ecmp_nh_key_compare(args->backend, p, cand));
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: sharing ecmp " ECMP_ID_FMT " - cloned from " ECMP_ID_FMT,
                               ECMP_ID_ARGS(p), ECMP_ID_ARGS(old));
            }
        }
    }
    // The candidate being shareable is not enough: the container found must still carry the flag
    // itself. Otherwise the result stays at "not found".
    if (p && has(p, HAL_BRX_ECMP_SHAREABLE)) {
        *result = {1, p};
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: sharing ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(p));
        return true;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: failed to find any existing ecmp");
    return true;
}

} // extern "C"

namespace {

// The candidate becomes a container in the SDK.
HAL_BRX_NODISCARD bool create_container(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result, const char *kind)
{
    hal_brx_ecmp *cand = args->new_ecmp;
    // new_identity has set the SDK id to zero, and the create must fill it in, as the assertion
    // after it demands. On failure result is left alone and the candidate still belongs to the
    // caller.
    const kq_status_t st = hal_brx_hw_ecmp_set(args->backend, KQ_ACCESS_CMD_CREATE, cand);
    if (st != KQ_STATUS_SUCCESS) {
        if (std::strcmp(kind, "AR") == 0) {
            HAL_BRX_ERR("ERR ECMP: failed to allocate AR hw ecmp status %s", kq_status_str(st));
            HAL_BRX_ERR("ERR ECMP: error allocating AR ecmp");
        } else {
            HAL_BRX_ERR("ERR ECMP: failed to allocate hw ecmp status %s", kq_status_str(st));
            if (std::strcmp(kind, "static") == 0)
                HAL_BRX_ERR("ERR ECMP: error allocating static ecmp");
        }
        return false;
    }
    KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&cand->ecmp_id) && hal_brx_ecmp_sdk_id_valid(&cand->ecmp_id));
    // The kind only picks the wording of the log lines. What the SDK is asked for comes from the
    // candidate's own fields.
    if (std::strcmp(kind, "AR") == 0)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: allocated new AR ecmp " ECMP_ID_FMT ", intf-pruned-cnt %d",
                       ECMP_ID_ARGS(cand), hash_table_count(cand->pruned_intf_ht));
    else
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: allocated new ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(cand));
    *result = {0, cand};
    return true;
}

// Must run before a clone_id is assigned, since it clears it. The SDK id stays zero until the
// create succeeds, and hal_brx_ecmp_put uses that to skip the hardware destroy for a container
// that was not made. A sweep_count of 0 differs from a new set's counter of 1, so a fresh
// container counts as unused in the first pass.
void new_identity(hal_brx_ecmp *cand)
{
    cand->ecmp_id = {hal_brx_ecmp_hal_id_alloc(), 0, 0};
    cand->sweep_count = 0;
}

} // namespace

// Runs for each clone when its parent goes away. The clones live on as ordinary containers. Left
// in place, the old id would make hal_brx_ecmp_state_unset look for a parent that is no longer
// registered and fail its assertion when the clone itself is released.
extern "C" int hal_brx_ecmp_clone_clear_callback(void *value, void *arg)
{
    auto *child = static_cast<hal_brx_ecmp *>(value);
    auto *parent = static_cast<hal_brx_ecmp *>(arg);
    KESTD_FATAL_ASSERT(child->ecmp_id.clone_id == parent->ecmp_id.sdk_id);
    child->ecmp_id.clone_id = 0;
    return HASH_TABLE_WALK_CONTINUE;
}

namespace {

// Starts small: most containers have few users, and the table grows with
// the popular ones.  Every user's key lives in a record that outlives its
// entry (a route's cache entry, a user's own record), so the table points
// at it rather than keeping a copy.
hash_table_t *users_table_alloc()
{
    hash_table_t *users = hash_table_alloc(0);
    // A table just made is empty: it always takes the setting.
    hal_brx::dropped(hash_table_keys_by_reference(users), hal_brx::why::known_otherwise);
    return users;
}

// ---- in-place update -------------------------------------------------------

// The next hops of one side keyed by their 96 bytes.
hash_table_t *members_of(const hal_brx_ecmp_data &d)
{
    // Maps each next hop to its index in the array. The indices are heap blocks that belong to the
    // table, so whoever empties it has to free them. A repeated next hop keeps its first index:
    // for hops A, A, B the table holds A at 0 and B at 2, and the second A is logged and dropped.
    hash_table_t *t = hash_table_alloc(d.num_next_hops);
    for (uint32_t i = 0; i < d.num_next_hops; ++i) {
        auto *idx = HAL_BRX_CALLOC_OF(uint32_t, 1);
        *idx = i;
        if (!hash_table_add(t, &d.nh_key[i], sizeof(hal_brx_ecmp_nh_key), idx)) {
            HAL_BRX_ERR("ERR Failed to add nh index into old_members ht %d", static_cast<int>(i));
            std::free(idx);
        }
    }
    return t;
}

// Every next-hop key of a container registered or unregistered, under the
// verbose ECMP logging.
void keys_trace(const hal_brx_ecmp *ecmp)
{
    // Tested once up front so that no key is decoded or address formatted when verbose logging is
    // off.
    if (!HAL_BRX_DBG_ENABLED(HAL_BRX_LOG_ECMP_VERBOSE))
        return;
    const uint32_t n = ecmp->ecmp_data.num_next_hops;
    for (uint32_t i = 0; i < n; ++i) {
        const kq_next_hop_key_t &k = ecmp->ecmp_data.nh_key[i].hw_key;
        kq_router_interface_t rif = 0;
        // A next hop without a router interface leaves rif at 0, and the line then prints 0.
        hal_brx::dropped(hal_brx_nh_key_rif_get(&k, &rif), hal_brx::why::read_changes_nothing);
        kq_ip_addr_t addr = k.next_hop_key_entry.ip.address;
        // An MPLS key keeps its address at another offset than an IP key, so the address read
        // above is replaced for that type. The copy goes through the raw bytes of the entry.
        if (k.type == HAL_BRX_NH_KEY_MPLS)
            std::memcpy(&addr, k.next_hop_key_entry.raw + offsetof(hal_brx_nh_key_mpls, ip), sizeof addr);
        char text[64];
        hw_ip_addr_to_str(&addr, text);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP_VERBOSE, "ECMP(%d, %zd): key[%d]: type %d, rif %d, ip %s",
                       static_cast<int>(n), keys_len(n), static_cast<int>(i), static_cast<int>(k.type),
                       static_cast<int>(rif), text);
    }
}

} // namespace

extern "C" {

// ---- records ---------------------------------------------------------------

hal_brx_ecmp *hal_brx_ecmp_sw_alloc(hal_brx_backend *, uint32_t n)
{
    // Hands out a zero-filled record with room for n next hops, owned by the caller until
    // hal_brx_ecmp_sw_free. Zero filling is part of the contract: next-hop keys are compared as
    // raw bytes, so stray bytes in unused fields would make equal next hops look different.
    KESTD_FATAL_ASSERT(n > 0);
    KESTD_FATAL_ASSERT(n <= kMaxNextHops);
    // The slot is emptied before the record leaves, so a record is either the spare or in use, not
    // both. A later request for the same size allocates afresh until a record is given back.
    if (hal_brx_ecmp *spare = spare_records[n]) {
        spare_records[n] = nullptr;
        return spare;
    }
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_ecmp, 1);
    e->ecmp_data.num_next_hops = static_cast<uint16_t>(n);
    e->ecmp_data.nh_key = HAL_BRX_CALLOC_OF(hal_brx_ecmp_nh_key, n);
    e->ecmp_data.nh_data = HAL_BRX_CALLOC_OF(hal_brx_ecmp_nh_data, n);
    return e;
}

// Takes null without complaint, which lets failure paths pass a candidate that was not built. The
// users table and the clone set are not released here: hal_brx_ecmp_state_unset has to run first
// for a container that was registered.
void hal_brx_ecmp_sw_free(hal_brx_backend *, hal_brx_ecmp *ecmp)
{
    if (!ecmp)
        return;
    if (ecmp->pruned_intf_ht)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP " ECMP_ID_FMT " cleanup - pruned_intf-ht count %d", ECMP_ID_ARGS(ecmp),
                       hash_table_count(ecmp->pruned_intf_ht));
    // Has to come before the record is offered as a spare. spare_record_keep zeroes the record
    // without looking at this table, which would lose it along with the prune counts still held on
    // the interfaces.
    pruned_table_release(ecmp);
    if (spare_record_keep(ecmp))
        return;
    std::free(ecmp->ecmp_data.nh_key);
    std::free(ecmp->ecmp_data.nh_data);
    std::free(ecmp);
}

// Changes the number of next hops and keeps those that fit: going from 4 to 2 keeps entries 0 and
// 1, going from 2 to 4 leaves entries 2 and 3 zero. An equal count is a no-op; a real change to 0
// next hops fails the assertion.
void hal_brx_ecmp_data_reinit(hal_brx_backend *, hal_brx_ecmp_data *data, uint32_t n)
{
    KESTD_FATAL_ASSERT(n <= kMaxNextHops);
    if (n == data->num_next_hops)
        return;
    KESTD_FATAL_ASSERT(n && data->nh_key && data->nh_data);
    auto *keys = HAL_BRX_CALLOC_OF(hal_brx_ecmp_nh_key, n);
    auto *vals = HAL_BRX_CALLOC_OF(hal_brx_ecmp_nh_data, n);
    const uint32_t keep = n < data->num_next_hops ? n : data->num_next_hops;
    std::memcpy(keys, data->nh_key, keep * sizeof(*keys));
    std::memcpy(vals, data->nh_data, keep * sizeof(*vals));
    // The old arrays are freed, so the data must own heap arrays. Those lent by
    // hal_brx_ecmp_scratch_take do not qualify. Pointers to the old entries held elsewhere are
    // invalid after this.
    std::free(data->nh_key);
    std::free(data->nh_data);
    data->nh_key = keys;
    data->nh_data = vals;
    data->num_next_hops = static_cast<uint16_t>(n);
}

hal_brx_ecmp *hal_brx_ecmp_sw_pruned_copy(hal_brx_backend *backend, const hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(ecmp);
    KESTD_FATAL_ASSERT(ecmp->ecmp_data.num_next_hops);
    hal_brx_ecmp *copy = hal_brx_ecmp_sw_alloc(backend, ecmp->ecmp_data.num_next_hops);
    // Fields are picked one by one rather than copied as a whole. The users, the clone set and the
    // pruned table stay with the original, so freeing the copy gives back no prune counts. The
    // copy shares the original's identity but is entered in no table.
    copy->ecmp_id = ecmp->ecmp_id;
    copy->ecmp_type = ecmp->ecmp_type;
    copy->table_id = ecmp->table_id;
    copy->ecmp_flags = ecmp->ecmp_flags;
    copy->ecmp_data.action = ecmp->ecmp_data.action;
    copy->ecmp_data.container_type = ecmp->ecmp_data.container_type;
    uint16_t n = 0;
    for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
        const hal_brx_ecmp_nh_key &k = ecmp->ecmp_data.nh_key[i];
        const uint32_t action = ecmp->ecmp_data.nh_data[i].nh_data.action;
        // Drop and trap next hops are kept without asking for their interface, as the action test
        // comes first and ends the check. A next hop is left out only when it has an interface and
        // that interface is waiting for its deletion.
        kq_router_interface_t rif = 0;
        // A tunnel next hop names no RIF: it stays whatever its id.
        if (action != KQ_ROUTER_ACTION_DROP && action != KQ_ROUTER_ACTION_TRAP &&
            hal_brx_nh_key_rif_get(&k.hw_key, &rif) && hal_brx_l3_intf_del_pending_get(backend, rif))
            continue;
        copy->ecmp_data.nh_key[n] = k;
        copy->ecmp_data.nh_data[n] = ecmp->ecmp_data.nh_data[i];
        ++n;
    }
    // With 4 next hops and number 1 left out, entries 0, 2 and 3 move to 0, 1 and 2 and the count
    // becomes 3. The arrays keep their original length. The count may come out as 0, so callers
    // have to check it before using the copy as a container.
    copy->ecmp_data.num_next_hops = n;
    return copy;
}

int64_t hal_brx_ecmp_hal_id_alloc(void)
{
    ++hal_id_counter;
    // Zero means "no id" to hal_brx_ecmp_hal_id_valid, so a counter that comes round to 0 yields 1
    // instead.
    const int64_t id = hal_id_counter ? hal_id_counter : 1;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: allocating hal_id %ld", static_cast<long>(id));
    return id;
}

uint8_t hal_brx_ecmp_hal_id_valid(const hal_brx_ecmp_id *id)
{
    return id->hal_id != 0;
}

uint8_t hal_brx_ecmp_sdk_id_valid(const hal_brx_ecmp_id *id)
{
    return id->sdk_id != 0;
}

uint8_t hal_brx_ecmp_clone_id_valid(const hal_brx_ecmp_id *id)
{
    return id->clone_id != 0;
}

// Two ids that are both unset do not count as equal. Otherwise two candidates not yet made in the
// SDK, both with sdk_id 0, would pass for the same container. The HAL id and clone id comparisons
// follow the same rule.
uint8_t hal_brx_ecmp_sdk_id_equal(const hal_brx_ecmp_id *a, const hal_brx_ecmp_id *b)
{
    return hal_brx_ecmp_sdk_id_valid(a) && hal_brx_ecmp_sdk_id_valid(b) && a->sdk_id == b->sdk_id;
}

// The update asks this to decide whether the container's next hops have on-link neighbours to set
// and unset.
uint8_t hal_brx_ecmp_container_is_non_ip(const hal_brx_ecmp *ecmp)
{
    return ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_NVE ||
           ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_NVE_MC;
}

uint8_t hal_brx_ecmp_hal_id_equal(const hal_brx_ecmp_id *a, const hal_brx_ecmp_id *b)
{
    return a->hal_id && b->hal_id && a->hal_id == b->hal_id;
}

// True for two clones of the same parent, and also for a search value that carries just a
// clone_id, which is how clone_step uses it.
uint8_t hal_brx_ecmp_clone_id_equal(const hal_brx_ecmp_id *a, const hal_brx_ecmp_id *b)
{
    return a->clone_id && b->clone_id && a->clone_id == b->clone_id;
}

uint8_t hal_brx_ecmp_type_is_static(const hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(ecmp);
    return ecmp->ecmp_type == KQ_ECMP_TYPE_STATIC;
}

uint8_t hal_brx_ecmp_type_is_resilient(const hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(ecmp);
    return ecmp->ecmp_type == KQ_ECMP_TYPE_RESILIENT;
}

uint8_t hal_brx_ecmp_type_is_adaptive(const hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(ecmp);
    return ecmp->ecmp_type == KQ_ECMP_TYPE_ADAPTIVE;
}

// Any action other than drop and trap counts as resolved. hal_brx_ecmp_get makes no SDK container
// for an unresolved candidate, and hal_brx_ecmp_update refuses one.
uint8_t hal_brx_ecmp_is_resolved(const hal_brx_ecmp *ecmp)
{
    return ecmp->ecmp_data.action != KQ_ROUTER_ACTION_DROP && ecmp->ecmp_data.action != KQ_ROUTER_ACTION_TRAP;
}

// Without resilient-hash information the feature counts as off. The answer is read anew on each
// call, so it can change between two lookups at run time.
uint8_t hal_brx_ecmp_resilient_enabled(hal_brx_backend *backend)
{
    const hal_brx_resilient_hash *info = hal_brx_datapath_resilient_hash_info(backend);
    return info && info->enabled;
}

HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_validate(const hal_brx_ecmp *ecmp)
{
    // Accepts null, so callers may pass a pointer they have not tested. The checks go from left to
    // right: the record is known to exist before its arrays and count are read.
    if (!ecmp || !ecmp->ecmp_data.nh_key || !ecmp->ecmp_data.nh_data || !ecmp->ecmp_data.num_next_hops) {
        HAL_BRX_ERR("ERR ECMP: invalid ecmp container");
        return 0;
    }
    if (!hal_brx_ecmp_is_resolved(ecmp)) {
        HAL_BRX_ERR("ERR ECMP: invalid ecmp container (action %d)", static_cast<int>(ecmp->ecmp_data.action));
        return 0;
    }
    const uint32_t n = ecmp->ecmp_data.num_next_hops;
    switch (ecmp->ecmp_type) {
    case KQ_ECMP_TYPE_STATIC:
        if (n > kMaxNextHops) {
            HAL_BRX_ERR("ERR ECMP: number of nexthops more than supported for static %d/%d", static_cast<int>(n),
                        static_cast<int>(kMaxNextHops));
            return 0;
        }
        return 1;
    // Two limits apply: MPLS containers are held to the general one, and the rest to the larger or
    // smaller kResilientMax. The MPLS test comes first so that its own message is logged.
    case KQ_ECMP_TYPE_RESILIENT:
        if (ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_MPLS && n > kMaxNextHops) {
            HAL_BRX_ERR("ERR ECMP: number of nexthops more than supported for mpls %d/%d", static_cast<int>(n),
                        static_cast<int>(kMaxNextHops));
            return 0;
        }
        if (n > kResilientMax) {
            HAL_BRX_ERR("ERR ECMP: number of nexthops more than supported for resilient %d/%d", static_cast<int>(n),
                        static_cast<int>(kResilientMax));
            return 0;
        }
        return 1;
    case KQ_ECMP_TYPE_ADAPTIVE:
        // The chip takes more, spread over its adaptive-routing group.
        if (ar_config.ecmp_group_size && ar_config.ecmp_group_size < n)
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP,
                           "ECMP: number of nexthops more than ecmp-group-size for adaptive-routing %d/%d",
                           static_cast<int>(n), static_cast<int>(ar_config.ecmp_group_size));
        return 1;
    // An unknown type is a programming error and stops here. It is not treated as static, unlike
    // in type_find and type_create, where the default branch is the static one.
    default:
        KESTD_FATAL_ASSERT(0);
        return 0;
    }
}

// Only the sdk_id of the argument is read, so callers may pass an otherwise zero-filled id, as the
// parent lookups in state_set and state_unset do. Null is returned both for an unknown id and when
// the module's data or table is absent.
hal_brx_ecmp *hal_brx_ecmp_find_by_sdk_id(hal_brx_backend *, hal_brx_ecmp_id ecmp_id)
{
    hal_brx_nexthop_module_data *data = nh_data();
    if (!data) {
        HAL_BRX_ERR("ERR ECMP: failed to find ecmp sdk id %d", static_cast<int>(ecmp_id.sdk_id));
        return nullptr;
    }
    void *v = nullptr;
    if (!data->ecmp_sdk_id_ht ||
        !hash_table_find(data->ecmp_sdk_id_ht, &ecmp_id.sdk_id, sizeof(ecmp_id.sdk_id), &v)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: failed to find ecmp sdk id %d", static_cast<int>(ecmp_id.sdk_id));
        return nullptr;
    }
    auto *e = static_cast<hal_brx_ecmp *>(v);
    KESTD_FATAL_ASSERT(ecmp_id.sdk_id == e->ecmp_id.sdk_id);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: found sdk id %u", ecmp_id.sdk_id);
    return e;
}

// Compares position by position and as raw bytes, so both arrays have to be in the canonical order
// and have their unused bytes zeroed. The counts are compared first, which keeps the memcmp within
// both arrays.
uint8_t hal_brx_ecmp_nh_key_compare(hal_brx_backend *, const hal_brx_ecmp *a, const hal_brx_ecmp *b)
{
    KESTD_FATAL_ASSERT(a);
    KESTD_FATAL_ASSERT(b);
    return a->ecmp_data.num_next_hops == b->ecmp_data.num_next_hops &&
           std::memcmp(a->ecmp_data.nh_key, b->ecmp_data.nh_key, keys_len(a->ecmp_data.num_next_hops)) == 0;
}

// Puts next hops in one agreed order, so that routes listing the same hops differently reach the
// same set. The sequence is type, then interface and address for type 1 or the raw entry for other
// types, then weight. A type 1 hop on interface 5 sorts ahead of one on interface 9 whatever their
// addresses are.
int hal_brx_ecmp_data_nh_key_sort_cmp(const void *pa, const void *pb)
{
    const auto *a = static_cast<const hal_brx_ecmp_nh_key *>(pa);
    const auto *b = static_cast<const hal_brx_ecmp_nh_key *>(pb);
    if (a->hw_key.type != b->hw_key.type)
        return a->hw_key.type < b->hw_key.type ? -1 : 1;
    int c;
    if (a->hw_key.type == 1) {
        const auto &ia = a->hw_key.next_hop_key_entry.ip, &ib = b->hw_key.next_hop_key_entry.ip;
        if (ia.rif != ib.rif)
            return ia.rif < ib.rif ? -1 : 1;
        // The byte order of an address need not match its numeric order. Sorting only needs the
        // same answer each time, and equal bytes must give 0.
        c = std::memcmp(&ia.address, &ib.address, sizeof(ia.address));
    } else {
        c = std::memcmp(&a->hw_key.next_hop_key_entry, &b->hw_key.next_hop_key_entry,
                        sizeof(a->hw_key) - offsetof(kq_next_hop_key_t, next_hop_key_entry));
    }
    if (c)
        return c;
    if (a->hw_weight != b->hw_weight)
        return a->hw_weight < b->hw_weight ? -1 : 1;
    return 0;
}

// ---- sharing ---------------------------------------------------------------

hal_brx_ecmp_share hal_brx_ecmp_share_peek(hal_brx_backend *, const hal_brx_ecmp_nh_key *keys, uint32_t n,
                                           hal_brx_ecmp_set_hint *hint, uint8_t skip_clones)
{
    // Looks without changing anything, so a caller can inspect the answer first and commit to it
    // with hal_brx_ecmp_share_take. The result carries a bare pointer to the set, so no container
    // may be registered or removed between the two calls.
    hal_brx_nexthop_module_data *data = nh_data();
    hal_brx_ecmp_set *set = data ? set_find_hinted(data, keys, n, hint) : nullptr;
    if (!set)
        return {nullptr, nullptr, false};
    KESTD_FATAL_ASSERT(set->nh_key && set->ecmp_set_ht && set->num_next_hops == n);
    rotation_walk w{set, nullptr, false, skip_clones != 0};
    hash_table_foreach(set->ecmp_set_ht, rotation_step, &w);
    return {w.result, set, w.unmarked_taken};
}

void hal_brx_ecmp_share_take(const hal_brx_ecmp_share *share)
{
    // With no container to take, the pass must not move on, although share->set may well be
    // non-null.
    if (!share->ecmp)
        return;
    // Take a counter of 1 and containers A and B at 0, walked in that order. The first take marks
    // A with 1 and the second marks B. The third walk finds both marked and answers B as the
    // fallback; nothing is marked and the counter becomes 2, so A and B both count as unused
    // again.
    if (share->marks)
        share->ecmp->sweep_count = share->set->sweep_counter;
    else
        ++share->set->sweep_counter;  // every container carries this pass: the next pass begins
}

hal_brx_ecmp *hal_brx_ecmp_find_by_nhs(hal_brx_backend *backend, const hal_brx_ecmp_nh_key *keys, uint32_t n)
{
    return hal_brx_ecmp_find_by_nhs_hinted(backend, keys, n, nullptr, 0);
}

// The lookup with the rotation applied: peek, log, then take. Each successful call changes who is
// next, so it is not a query to repeat freely. hal_brx_ecmp_find_by_nhs is the same without a hint
// and with clones allowed.
hal_brx_ecmp *hal_brx_ecmp_find_by_nhs_hinted(hal_brx_backend *backend, const hal_brx_ecmp_nh_key *keys, uint32_t n,
                                              hal_brx_ecmp_set_hint *hint, uint8_t skip_clones)
{
    const hal_brx_ecmp_share share = hal_brx_ecmp_share_peek(backend, keys, n, hint, skip_clones);
    hal_brx_ecmp *result = share.ecmp;
    hal_brx_ecmp_set *set = share.set;
    if (!set) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: failed to find existing ecmp container");
    } else {
        if (result) {
            // The line shows the answer marked, before a new pass begins.
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: found id " ECMP_ID_FMT " sweep counter(%d, %d)",
                           ECMP_ID_ARGS(result), share.marks ? set->sweep_counter : result->sweep_count,
                           set->sweep_counter);
            hal_brx_ecmp_share_take(&share);
        } else {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: failed to find existing ecmp containerwith valid nh set");
        }
    }
    // While resilient hashing is on, a static container of several next hops, left from when it
    // was off, is reported as no match. Static containers of one next hop are still shared. The
    // rotation has already taken its turn at this point.
    if (result && hal_brx_ecmp_resilient_enabled(backend) && hal_brx_ecmp_type_is_static(result) &&
        result->ecmp_data.num_next_hops > 1)
        result = nullptr;
    return result;
}

// Bypasses the rotation: it marks nothing and does not move the pass on. The first clone of the
// given parent with these next hops is the answer, so repeated calls do not spread users over
// several such clones.
hal_brx_ecmp *hal_brx_ecmp_find_by_clone_nhs(hal_brx_backend *, const hal_brx_ecmp_nh_key *keys, uint32_t n,
                                             hal_brx_ecmp_id clone)
{
    hal_brx_nexthop_module_data *data = nh_data();
    hal_brx_ecmp_set *set = data ? set_find(data, keys, n) : nullptr;
    if (!set) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: failed to find ecmp set");
        return nullptr;
    }
    KESTD_FATAL_ASSERT(set->ecmp_set_ht);
    clone_walk w{clone, nullptr};
    hash_table_foreach(set->ecmp_set_ht, clone_step, &w);
    if (w.result)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: found id (%d, %ld) - clone %d",
                       static_cast<int>(w.result->ecmp_id.sdk_id), static_cast<long>(w.result->ecmp_id.hal_id),
                       static_cast<int>(w.result->ecmp_id.clone_id));
    else
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: failed to find existing ecmp container");
    return w.result;
}

}  // extern "C"

namespace {

// The two halves of a type's get: the sharing lookup (found or not), then,
// when nothing is shared, the candidate made a container.
void type_find(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result)
{
    // Split from the creation so that hal_brx_ecmp_get can run the lookup with the candidate still
    // in its scratch, and move it to a record of its own only when a container has to be made.
    switch (args->new_ecmp->ecmp_type) {
    case KQ_ECMP_TYPE_ADAPTIVE:
        hal_brx_ecmp_adaptive_find(args, result);
        if (result->found) {
            KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&result->ecmp->ecmp_id) &&
                               hal_brx_ecmp_sdk_id_valid(&result->ecmp->ecmp_id) &&
                               !hal_brx_ecmp_clone_id_valid(&result->ecmp->ecmp_id));
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: sharing AR ecmp " ECMP_ID_FMT ", intf-pruned-cnt %d",
                           ECMP_ID_ARGS(result->ecmp), hash_table_count(result->ecmp->pruned_intf_ht));
        }
        return;
    case KQ_ECMP_TYPE_RESILIENT:
        hal_brx_ecmp_resilient_find(args, result);
        if (result->found)
            KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&result->ecmp->ecmp_id) &&
                               hal_brx_ecmp_sdk_id_valid(&result->ecmp->ecmp_id));
        return;
    default:
        hal_brx_ecmp_static_find(args, result);
        if (result->found)
            KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&result->ecmp->ecmp_id) &&
                               hal_brx_ecmp_sdk_id_valid(&result->ecmp->ecmp_id) &&
                               !hal_brx_ecmp_clone_id_valid(&result->ecmp->ecmp_id));
        return;
    }
}

HAL_BRX_NODISCARD bool type_create(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result)
{
    hal_brx_ecmp *cand = args->new_ecmp;
    new_identity(cand);
    switch (cand->ecmp_type) {
    case KQ_ECMP_TYPE_ADAPTIVE:
        return create_container(args, result, "AR");
    case KQ_ECMP_TYPE_RESILIENT:
        // Only a resilient container that replaces a resilient one is tied to its predecessor. The
        // clone_id has to be set after new_identity, which clears it, and hal_brx_ecmp_state_set
        // later uses it to enter the clone in its parent's clone set.
        if (args->old_ecmp && hal_brx_ecmp_type_is_resilient(args->old_ecmp))
            cand->ecmp_id.clone_id = args->old_ecmp->ecmp_id.sdk_id;
        return create_container(args, result, "resilient");
    default:
        return create_container(args, result, "static");
    }
}

}  // namespace

extern "C" {

hal_brx_ecmp *hal_brx_ecmp_scratch_take(hal_brx_ecmp_scratch *scratch, uint32_t n)
{
    KESTD_FATAL_ASSERT(n > 0);
    KESTD_FATAL_ASSERT(n <= kMaxNextHops);
    hal_brx_ecmp *e = &scratch->ecmp;
    // Only the record itself is zeroed. The key and data arrays keep whatever they held, so the
    // builder has to write each of the n entries in full, unused bytes included, because lookups
    // compare raw bytes.
    std::memset(static_cast<void *>(e), 0, sizeof *e);
    e->ecmp_data.num_next_hops = static_cast<uint16_t>(n);
    // The arrays belong to the scratch and live as long as it does. Such a record must not reach
    // hal_brx_ecmp_sw_free, which would free or keep memory that did not come from the heap;
    // scratch_keep makes the copy that may.
    e->ecmp_data.nh_key = scratch->keys;
    e->ecmp_data.nh_data = scratch->data;
    return e;
}

uint8_t hal_brx_ecmp_static_find(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result)
{
    return plain_find(args, result, false);
}

uint8_t hal_brx_ecmp_adaptive_find(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result)
{
    return plain_find(args, result, true);
}

// Finds or creates in one step, whereas type_find and type_create do the two separately. When a
// container is made, result->ecmp is the very candidate passed in, so it must outlive the call.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_type_get(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result)
{
    switch (args->new_ecmp->ecmp_type) {
    case KQ_ECMP_TYPE_ADAPTIVE:
        return hal_brx_ecmp_adaptive_get(args, result);
    case KQ_ECMP_TYPE_RESILIENT:
        return hal_brx_ecmp_resilient_get(args, result);
    default:
        return hal_brx_ecmp_static_get(args, result);
    }
}

// When a container is found the candidate is left unused and the caller still has to free it.
// Otherwise the candidate itself becomes the container, with result->found at 0 and its
// registration through hal_brx_ecmp_state_set still to come.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_static_get(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result)
{
    hal_brx_ecmp_static_find(args, result);
    if (result->found) {
        KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&result->ecmp->ecmp_id) &&
                           hal_brx_ecmp_sdk_id_valid(&result->ecmp->ecmp_id) &&
                           !hal_brx_ecmp_clone_id_valid(&result->ecmp->ecmp_id));
        return 1;
    }
    new_identity(args->new_ecmp);
    return create_container(args, result, "static");
}

HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_adaptive_get(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result)
{
    hal_brx_ecmp_adaptive_find(args, result);
    if (result->found) {
        KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&result->ecmp->ecmp_id) &&
                           hal_brx_ecmp_sdk_id_valid(&result->ecmp->ecmp_id) &&
                           !hal_brx_ecmp_clone_id_valid(&result->ecmp->ecmp_id));
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: sharing AR ecmp " ECMP_ID_FMT ", intf-pruned-cnt %d",
                       ECMP_ID_ARGS(result->ecmp), hash_table_count(result->ecmp->pruned_intf_ht));
        // result->found stays 1, which is how a caller tells a shared container from a freshly
        // made one; both return 1.
        return 1;
    }
    new_identity(args->new_ecmp);
    return create_container(args, result, "AR");
}

HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_resilient_get(hal_brx_ecmp_init_args *args, hal_brx_ecmp_find_result *result)
{
    hal_brx_ecmp_resilient_find(args, result);
    if (result->found) {
        KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&result->ecmp->ecmp_id) &&
                           hal_brx_ecmp_sdk_id_valid(&result->ecmp->ecmp_id));
        return 1;
    }
    hal_brx_ecmp *cand = args->new_ecmp;
    new_identity(cand);
    if (args->old_ecmp && hal_brx_ecmp_type_is_resilient(args->old_ecmp) && hal_brx_ecmp_type_is_resilient(cand))
        cand->ecmp_id.clone_id = args->old_ecmp->ecmp_id.sdk_id;
    return create_container(args, result, "resilient");
}

// Registers a container the SDK has already made: it gets a users table, a place in its parent's
// clone set if it is a clone, an entry by SDK id and one by next hops. The ids must be valid
// beforehand because the tables use sdk_id as their key. hal_brx_ecmp_state_unset undoes all of
// it.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_state_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp)
{
    hal_brx_nexthop_module_data *data = nh_data();
    if (!data) {
        HAL_BRX_ERR("ERR failed to get ng_engine");
        return 0;
    }
    KESTD_FATAL_ASSERT(ecmp);
    KESTD_FATAL_ASSERT(hal_brx_ecmp_hal_id_valid(&ecmp->ecmp_id));
    KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id));
    KESTD_FATAL_ASSERT(ecmp->ecmp_data.num_next_hops);
    ecmp->ecmp_users_ht = users_table_alloc();
    if (hal_brx_ecmp_clone_id_valid(&ecmp->ecmp_id)) {
        hal_brx_ecmp_id pid{};
        pid.sdk_id = ecmp->ecmp_id.clone_id;
        hal_brx_ecmp *parent = hal_brx_ecmp_find_by_sdk_id(backend, pid);
        // A clone can be registered only while its parent still is, so the parent must not be
        // released between the creation of the clone and this point.
        KESTD_FATAL_ASSERT(parent);
        // Made on first need, so containers without clones carry no table.
        // hal_brx_ecmp_state_unset frees it again when the last clone leaves.
        if (!parent->ecmp_clone_set_ht)
            parent->ecmp_clone_set_ht = hash_table_alloc(16);
        if (hash_table_add(parent->ecmp_clone_set_ht, &ecmp->ecmp_id.sdk_id, sizeof(uint32_t), ecmp))
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP,
                           "ECMP: successfully added ecmp sdk id " ECMP_ID_FMT
                           " to ecmp clone set of parent ecmp " ECMP_ID_FMT,
                           ECMP_ID_ARGS(ecmp), ECMP_ID_ARGS(parent));
        else
            HAL_BRX_ERR("ERR ECMP: duplicate ecmp sdk id " ECMP_ID_FMT " inecmp clone set of parent ecmp " ECMP_ID_FMT,
                        ECMP_ID_ARGS(ecmp), ECMP_ID_ARGS(parent));
    }
    if (hash_table_add(data->ecmp_sdk_id_ht, &ecmp->ecmp_id.sdk_id, sizeof(uint32_t), ecmp))
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: added ecmp " ECMP_ID_FMT " to sdk id table", ECMP_ID_ARGS(ecmp));
    else
        HAL_BRX_ERR("ERR ECMP: duplicate ecmp sdk id " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
    keys_trace(ecmp);
    if (!hal_brx_ecmp_nh_set(backend, ecmp)) {
        HAL_BRX_ERR("ERR ECMP: ecmp nh set failed for ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
        return 0;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: added ecmp " ECMP_ID_FMT " to ecmp nh table", ECMP_ID_ARGS(ecmp));
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: state set success for ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
    return 1;
}

// Takes a container out of each table that points at it; the record itself stays for the caller to
// free. It also serves candidates that were not registered: a missing users table, clone id or SDK
// id skips its step.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_state_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp)
{
    if (!ecmp) {
        HAL_BRX_ERR("ERR ECMP: NULL ecmp pointer");
        return 0;
    }
    if (ecmp->ecmp_users_ht) {
        // The users must have been removed beforehand. The table points at keys in the users' own
        // records, and dropping it with entries left would leave users holding a container about
        // to be freed.
        KESTD_FATAL_ASSERT(hash_table_count(ecmp->ecmp_users_ht) == 0);
        hash_table_free(ecmp->ecmp_users_ht);
        ecmp->ecmp_users_ht = nullptr;
    }
    if (hal_brx_ecmp_clone_id_valid(&ecmp->ecmp_id)) {
        hal_brx_ecmp_id pid{};
        pid.sdk_id = ecmp->ecmp_id.clone_id;
        hal_brx_ecmp *parent = hal_brx_ecmp_find_by_sdk_id(backend, pid);
        KESTD_FATAL_ASSERT(parent);
        if (parent->ecmp_clone_set_ht) {
            void *v = nullptr;
            if (hash_table_delete(parent->ecmp_clone_set_ht, &ecmp->ecmp_id.sdk_id, sizeof(uint32_t), &v)) {
                KESTD_FATAL_ASSERT(v == ecmp);
                HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP,
                               "ECMP: successfully removed ecmp sdk id " ECMP_ID_FMT
                               " from ecmp clone set of parent " ECMP_ID_FMT,
                               ECMP_ID_ARGS(ecmp), ECMP_ID_ARGS(parent));
            } else {
                HAL_BRX_ERR("ERR ECMP: ecmp sdk id " ECMP_ID_FMT " already removed from ecmp clone set of parent "
                            ECMP_ID_FMT, ECMP_ID_ARGS(ecmp), ECMP_ID_ARGS(parent));
            }
            // Freeing the table with its last entry keeps the rule that a non-null clone set has
            // at least one clone in it.
            if (hash_table_count(parent->ecmp_clone_set_ht) == 0) {
                hash_table_free(parent->ecmp_clone_set_ht);
                parent->ecmp_clone_set_ht = nullptr;
            }
        } else {
            HAL_BRX_ERR("ERR ECMP: ecmp clone set of parent " ECMP_ID_FMT " is null while removing clone child "
                        ECMP_ID_FMT, ECMP_ID_ARGS(parent), ECMP_ID_ARGS(ecmp));
        }
    }
    // This is the other side of the link: here the container is the parent. Its clones stay
    // registered and merely lose their clone_id, so that they do not refer to an SDK id that is
    // about to disappear.
    if (ecmp->ecmp_clone_set_ht) {
        hash_table_foreach(ecmp->ecmp_clone_set_ht, hal_brx_ecmp_clone_clear_callback, ecmp);
        hash_table_free(ecmp->ecmp_clone_set_ht);
        ecmp->ecmp_clone_set_ht = nullptr;
    }
    // A container without an SDK id was not entered in either table, so there is nothing to remove
    // and no error to log.
    if (hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id)) {
        hal_brx_nexthop_module_data *data = nh_data();
        void *v = nullptr;
        if (data && data->ecmp_sdk_id_ht &&
            hash_table_delete(data->ecmp_sdk_id_ht, &ecmp->ecmp_id.sdk_id, sizeof(uint32_t), &v)) {
            KESTD_FATAL_ASSERT(v == ecmp);
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: removed ecmp " ECMP_ID_FMT " from ecmp sdk id table",
                           ECMP_ID_ARGS(ecmp));
        } else {
            HAL_BRX_ERR("ERR ECMP: ecmp sdk id already removed " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
        }
        KESTD_FATAL_ASSERT(ecmp->ecmp_data.num_next_hops);
        keys_trace(ecmp);
        // The set is found through the container's current next hops, so nh_key must not have
        // changed since the container was registered. hal_brx_ecmp_update therefore unregisters
        // before it swaps the arrays.
        if (hal_brx_ecmp_nh_unset(backend, ecmp))
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: removed ecmp " ECMP_ID_FMT " from ecmp nh table",
                           ECMP_ID_ARGS(ecmp));
        else
            HAL_BRX_ERR("ERR ECMP: ecmp nh unset failed for ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: state unset success for ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
    return 1;
}

// Enters the container in the set of its next hops and makes the set when it is the first. The
// container becomes visible to sharing lookups here.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_nh_set(hal_brx_backend *, hal_brx_ecmp *ecmp)
{
    hal_brx_nexthop_module_data *data = nh_data();
    if (!data) {
        HAL_BRX_ERR("ERR ECMP: failed to get nh_engine");
        return 0;
    }
    KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id));
    const uint32_t n = ecmp->ecmp_data.num_next_hops;
    hal_brx_ecmp_set *set = set_find(data, ecmp->ecmp_data.nh_key, n);
    if (!set) {
        set = HAL_BRX_CALLOC_OF(hal_brx_ecmp_set, 1);
        set->num_next_hops = n;
        set->nh_key = HAL_BRX_CALLOC_OF(hal_brx_ecmp_nh_key, n);
        // The set keeps a copy of the keys because it can outlive the container that caused it:
        // others may join and the first may leave.
        std::memcpy(set->nh_key, ecmp->ecmp_data.nh_key, keys_len(n));
        // Starts at 1 because a new container has sweep_count 0 and must count as not yet used in
        // this pass.
        set->sweep_counter = 1;
        set->ecmp_set_ht = hash_table_alloc(16);
        // Hints that remember "no set" for these next hops are wrong from now on, and raising the
        // counter makes them look again.
        ++sets_changes;
        // This key is a local that ends with the block, so ecmp_nh_ht must be a table that copies
        // its keys, not one set to refer to them as the users tables are.
        const set_key key(set->nh_key, n);
        const int rc = hash_table_add(data->ecmp_nh_ht, key.data(), key.size(), set);
        KESTD_FATAL_ASSERT(rc);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: created nh ecmp set while adding ecmp " ECMP_ID_FMT,
                       ECMP_ID_ARGS(ecmp));
    }
    if (hash_table_add(set->ecmp_set_ht, &ecmp->ecmp_id.sdk_id, sizeof(uint32_t), ecmp))
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: successfully added ecmp sdk id " ECMP_ID_FMT " to nh ecmp_set(%d)",
                       ECMP_ID_ARGS(ecmp), hash_table_count(set->ecmp_set_ht));
    else
        HAL_BRX_ERR("ERR ECMP: duplicate ecmp sdk id " ECMP_ID_FMT " in nh ecmp_set(%d)", ECMP_ID_ARGS(ecmp),
                    hash_table_count(set->ecmp_set_ht));
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_nh_unset(hal_brx_backend *, hal_brx_ecmp *ecmp)
{
    hal_brx_nexthop_module_data *data = nh_data();
    if (!data) {
        HAL_BRX_ERR("ERR failed to get nh_engine for ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
        return 0;
    }
    KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id));
    const uint32_t n = ecmp->ecmp_data.num_next_hops;
    hal_brx_ecmp_set *set = set_find(data, ecmp->ecmp_data.nh_key, n);
    // A missing set counts as success: the container is in no set, which is the state asked for.
    // Only missing module data returns 0.
    if (!set) {
        HAL_BRX_ERR("ERR ECMP: ecmp set already empty while removing ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
        return 1;
    }
    KESTD_FATAL_ASSERT(set->nh_key && set->ecmp_set_ht);
    KESTD_FATAL_ASSERT(set->num_next_hops == n);
    void *v = nullptr;
    if (hash_table_delete(set->ecmp_set_ht, &ecmp->ecmp_id.sdk_id, sizeof(uint32_t), &v)) {
        KESTD_FATAL_ASSERT(v == ecmp);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: ecmp " ECMP_ID_FMT " removed from nh ecmp_set(%d)", ECMP_ID_ARGS(ecmp),
                       hash_table_count(set->ecmp_set_ht));
    } else {
        HAL_BRX_ERR("ERR ECMP: ecmp " ECMP_ID_FMT " already removed from nh ecmp_set(%d)", ECMP_ID_ARGS(ecmp),
                    hash_table_count(set->ecmp_set_ht));
    }
    // An empty set is removed at once, so a set found by a lookup has at least one container, and
    // the table does not fill up with next hops no longer in use.
    if (hash_table_count(set->ecmp_set_ht) == 0) {
        void *rs = nullptr;
        // Built from the set's own copy of the keys and used before that copy is freed below. The
        // assertion then makes sure the entry removed really was this set.
        const set_key key(set->nh_key, n);
        const int rc = hash_table_delete(data->ecmp_nh_ht, key.data(), key.size(), &rs);
        KESTD_FATAL_ASSERT(rc && rs == set);
        // The set's memory is about to be freed, and a hint may still point at it. With the
        // counter raised, set_find_hinted ignores such a hint.
        ++sets_changes;
        hash_table_free(set->ecmp_set_ht);
        std::free(set->nh_key);
        std::free(set);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: removed ecmp set from ecmp nh table");
    }
    return 1;
}

// ---- get, put, update ------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_get(hal_brx_backend *backend, hal_brx_ecmp_user *user, hal_brx_ecmp **out)
{
    // Builds a candidate for the user, shares an equal container or makes the candidate one, and
    // records the user on it. On 1 the caller holds *out and gives it back with hal_brx_ecmp_put;
    // on 0 *out is null and what was taken so far has been put back.
    KESTD_FATAL_ASSERT(backend);
    KESTD_FATAL_ASSERT(user);
    KESTD_FATAL_ASSERT(out);
    *out = nullptr;
    hal_brx_ecmp_init_args args{};
    hal_brx_ecmp_find_result result{};
    // The first four bytes of the key are read as a uint32_t to choose the user's ops, so each
    // kind of user key has to begin with that value.
    hal_brx_ecmp_user_ops *ops = hal_brx_ecmp_ops_get(backend, *static_cast<const uint32_t *>(user->key));
    KESTD_FATAL_ASSERT(ops);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: ecmp get for user %s", user_text(ops, user));
    args.backend = backend;
    args.ecmp_user = user;
    // The candidate is built in this room; it becomes a record of its own
    // only when it is kept (a new container, or the unresolved answer): a
    // route that shares an existing container allocates nothing here.
    hal_brx_ecmp_scratch scratch;
    args.scratch = &scratch;
    // Declared ahead of the first goto, because C++ does not let a jump skip an initialised
    // variable. It stays null until init has succeeded, which the failure path relies on.
    hal_brx_ecmp *cand = nullptr;
    hal_brx_ecmp *e = nullptr;
    // Does nothing when init returned a record from the heap. Otherwise args.new_ecmp has to
    // follow cand, since type_create takes the candidate from there and would otherwise hand the
    // scratch's address to the tables.
    auto keep = [&] {
        if (cand == &scratch.ecmp)
            args.new_ecmp = cand = scratch_keep(backend, cand);
    };
    if (ops->init(&args) != 1) {
        HAL_BRX_ERR("ERR ECMP: failed to initialise ecmp object");
        goto fail;
    }
    cand = args.new_ecmp;
    KESTD_FATAL_ASSERT(cand);
    // An unresolved candidate is returned as it is: no SDK container, no entry in the tables and
    // no user set. Success here therefore does not mean that *out can be used for forwarding.
    if (!hal_brx_ecmp_is_resolved(cand)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: unresolved ecmp");
        keep();
        *out = cand;
        return 1;
    }
    if (!hal_brx_ecmp_validate(cand)) {
        HAL_BRX_ERR("ERR ECMP: ecmp validation failed");
        // The failure path ends in hal_brx_ecmp_sw_free, which needs a heap record, so the
        // candidate has to leave the scratch first.
        keep();
        goto fail;
    }
    type_find(&args, &result);
    if (!result.found) {
        // From the creation on, result.ecmp and the lookup tables keep this pointer, so the move
        // off the stack cannot wait any longer.
        keep();
        if (!type_create(&args, &result)) {
            HAL_BRX_ERR("ERR ECMP: failed to find ecmp container");
            goto fail;
        }
    }
    e = result.ecmp;
    if (result.found) {
        if (cand != &scratch.ecmp)
            hal_brx_ecmp_sw_free(backend, cand);
        // With cand null the failure path puts back just the shared container. Without this it
        // would also release a candidate that has been freed, or that lies on the stack.
        cand = nullptr;
    } else if (!hal_brx_ecmp_state_set(backend, cand)) {
        HAL_BRX_ERR("ERR ECMP: failed to set state for ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(cand));
        goto fail;
    }
    // The user is added last, when the container is complete. If it fails, the put below destroys
    // a container made for this user alone, while a shared one survives through its other users.
    if (ops->user_set(backend, e, user) != 1) {
        HAL_BRX_ERR("ERR ECMP: failed to set user for ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(e));
        goto fail;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: %s ecmp container" ECMP_ID_FMT, result.found ? "found" : "allocated",
                   ECMP_ID_ARGS(e));
    *out = e;
    return 1;
fail:
    HAL_BRX_ERR("ERR ECMP: failed to get ecmp container");
    // At most one of the two puts runs: cand is null once something was found, and result.found is
    // 0 while cand is set. If the SDK create failed, the SDK id is still zero and the put skips
    // the hardware destroy.
    if (cand)
        hal_brx::dropped(hal_brx_ecmp_put(backend, user, cand), hal_brx::why::logged);
    if (result.found)
        hal_brx::dropped(hal_brx_ecmp_put(backend, user, result.ecmp), hal_brx::why::logged);
    return 0;
}

// Drops one user and, when none is left, destroys the container. Returning 1 does not say which
// happened: others may still use it. On 0 after a failed destroy, the container is still
// registered and its record intact.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_put(hal_brx_backend *backend, hal_brx_ecmp_user *user, hal_brx_ecmp *ecmp)
{
    if (!ecmp) {
        HAL_BRX_ERR("ERR ECMP: NULL ecmp pointer");
        return 0;
    }
    KESTD_FATAL_ASSERT(user);
    hal_brx_ecmp_user_ops *ops = hal_brx_ecmp_ops_get(backend, *static_cast<const uint32_t *>(user->key));
    KESTD_FATAL_ASSERT(ops);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: ecmp put " ECMP_ID_FMT " for user %s", ECMP_ID_ARGS(ecmp),
                   user_text(ops, user));
    // A candidate that was not registered has no users table, so there is no user to remove and it
    // goes straight on to release.
    if (ecmp->ecmp_users_ht) {
        (void)ops->user_unset(backend, ecmp, user);
        const int users = hash_table_count(ecmp->ecmp_users_ht);
        if (users) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: ignoring ecmp release " ECMP_ID_FMT " (users count %d)",
                           ECMP_ID_ARGS(ecmp), users);
            return 1;
        }
    }
    // All three conditions are needed: async route mode is on, the container was used by async
    // routes, and some route still awaits its completion. Destroying it then could pull it from
    // under a route still in flight, so it is queued, and rotation_step keeps pending containers
    // from getting new users.
    if (hal_brx_l3_async_rt_mode_enabled() && has(ecmp, HAL_BRX_ECMP_USER_ASYNC) &&
        hal_brx_is_any_route_pending_completion(backend)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: ecmp delayed put " ECMP_ID_FMT " for user %s", ECMP_ID_ARGS(ecmp),
                       user_text(ops, user));
        return hal_brx_ecmp_del_pending_set(backend, ecmp);
    }
    // The hardware goes first. If the destroy is refused, software still knows the container by
    // its id and next hops; with the tables cleared first, it would exist on the chip with no
    // record of it.
    if (hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id)) {
        const kq_status_t st = hal_brx_hw_ecmp_set(backend, KQ_ACCESS_CMD_DESTROY, ecmp);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR ECMP: failed to release ecmp %d from hw, status - %s",
                        static_cast<int>(ecmp->ecmp_id.sdk_id), kq_status_str(st));
            HAL_BRX_ERR("ERR ECMP: failed releasing ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
            return 0;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: successfully destroyed ecmp " ECMP_ID_FMT " in hw", ECMP_ID_ARGS(ecmp));
    }
    hal_brx::dropped(hal_brx_ecmp_state_unset(backend, ecmp), hal_brx::why::logged);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: released ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
    // Last step, since hal_brx_ecmp_state_unset and the log line above still read the record.
    hal_brx_ecmp_sw_free(backend, ecmp);
    return 1;
}

namespace {

// The on-link neighbours of the members old_ecmp has and new_ecmp lacks
// unset, then those of the members only new_ecmp has set (restore: put back
// as they stand, for a refused update's undo).
void onlink_members_swap(hal_brx_ecmp_init_args *args, bool restore)
{
    // The lines name the update's step, whichever way it runs.
    static constexpr const char *kSwapName = "hal_brx_ecmp_compare_and_update";
    KESTD_FATAL_ASSERT(args->new_ecmp);
    KESTD_FATAL_ASSERT(args->old_ecmp);
    const hal_brx_ecmp_data &od = args->old_ecmp->ecmp_data;
    const hal_brx_ecmp_data &nd = args->new_ecmp->ecmp_data;
    KESTD_FATAL_ASSERT(od.num_next_hops);
    KESTD_FATAL_ASSERT(nd.num_next_hops);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "old ecmp count %d , new ecmp count %d", od.num_next_hops, nd.num_next_hops);
    // With old hops A, B, C and new hops B, C, D, old_members starts as A:0, B:1, C:2. The loop
    // removes B and C because both sides have them and puts D in new_members with index 2. What
    // remains is A to unset, by its old index 0, and D to set, by its new index 2.
    hash_table_t *old_members = members_of(od);
    hash_table_t *new_members = hash_table_alloc(nd.num_next_hops);
    for (uint32_t j = 0; j < nd.num_next_hops; ++j) {
        void *v = nullptr;
        if (hash_table_delete(old_members, &nd.nh_key[j], sizeof(hal_brx_ecmp_nh_key), &v)) {
            std::free(v);
            continue;
        }
        auto *idx = HAL_BRX_CALLOC_OF(uint32_t, 1);
        *idx = j;
        if (!hash_table_add(new_members, &nd.nh_key[j], sizeof(hal_brx_ecmp_nh_key), idx)) {
            HAL_BRX_ERR("ERR Failed to add nh index into new_members ht %d", static_cast<int>(j));
            std::free(idx);
        }
    }
    struct step_arg {
        hal_brx_ecmp_init_args *args;
        bool set;
        bool restore;
    };
    // It captures nothing, so it converts to the plain function pointer the walk wants; everything
    // it needs comes through step_arg. The index refers to the old record's array when unsetting
    // and to the new one's when setting.
    auto step = [](void *value, void *arg) {
        auto *a = static_cast<step_arg *>(arg);
        const uint32_t idx = *static_cast<uint32_t *>(value);
        if (a->set && a->restore)
            hal_brx::dropped(hal_brx_ecmp_nh_idx_onlink_host_restore(a->args, idx), hal_brx::why::logged);
        else if (a->set)
            hal_brx::dropped(hal_brx_ecmp_nh_idx_onlink_host_set(a->args, idx), hal_brx::why::logged);
        else
            hal_brx_ecmp_nh_idx_onlink_host_unset(a->args, idx);
        // The index was copied out above, so the block can go. Removing each entry as it is
        // handled leaves both tables empty, as the assertions at the end require.
        std::free(value);
        return HASH_TABLE_WALK_REMOVE;
    };
    if (hash_table_count(old_members)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "%s: old_members count %d ", kSwapName, hash_table_count(old_members));
        step_arg a{args, false, restore};
        hash_table_foreach(old_members, step, &a);
    }
    if (hash_table_count(new_members)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "%s: new_members count %d ", kSwapName, hash_table_count(new_members));
        step_arg a{args, true, restore};
        hash_table_foreach(new_members, step, &a);
    }
    KESTD_FATAL_ASSERT(hash_table_count(old_members) == 0);
    KESTD_FATAL_ASSERT(hash_table_count(new_members) == 0);
    hash_table_free(old_members);
    hash_table_free(new_members);
}

} // namespace

// Must run while both records still hold their own next hops, that is before hal_brx_ecmp_update
// moves the candidate's arrays into the container.
void hal_brx_ecmp_compare_and_update(hal_brx_ecmp_init_args *args)
{
    onlink_members_swap(args, false);
}

// Replaces the next hops of a registered container in place. The record and its SDK id stay the
// same, so its users need no change. A refusal by the SDK puts the previous next hops, set
// membership and neighbours back, and 0 is returned.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_update(hal_brx_backend *backend, hal_brx_ecmp_user *user, hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(backend);
    KESTD_FATAL_ASSERT(user);
    hal_brx_ecmp_user_ops *ops = hal_brx_ecmp_ops_get(backend, *static_cast<const uint32_t *>(user->key));
    KESTD_FATAL_ASSERT(ops);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: " ECMP_ID_FMT " ecmp update for user %s", ECMP_ID_ARGS(ecmp),
                   user_text(ops, user));
    // No scratch is offered here, unlike in a get: the candidate's arrays are moved into the
    // container below and have to be heap blocks that it can own and later free.
    hal_brx_ecmp_init_args args{};
    args.backend = backend;
    args.ecmp_user = user;
    if (ops->init(&args) != 1) {
        HAL_BRX_ERR("ERR ECMP: failed to initialise ecmp object");
        hal_brx_ecmp_sw_free(backend, args.new_ecmp);
        return 0;
    }
    args.old_ecmp = ecmp;
    hal_brx_ecmp *cand = args.new_ecmp;
    KESTD_FATAL_ASSERT(cand);
    if (!hal_brx_ecmp_is_resolved(cand)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: unresolved ecmp");
        hal_brx_ecmp_sw_free(backend, cand);
        return 0;
    }
    // This and the removal from the set come before the swap, while the container still has its
    // previous next hops; the set can only be found through them.
    hal_brx_stats_ecmp_unset(backend, ecmp);
    if (!hal_brx_ecmp_nh_unset(backend, ecmp)) {
        HAL_BRX_ERR("ERR ECMP: failed to unset ecmp " ECMP_ID_FMT " from nh table", ECMP_ID_ARGS(ecmp));
        hal_brx_ecmp_sw_free(backend, cand);
        return 0;
    }
    // Taken once from the container before its data is replaced and used again by the undo, so
    // both directions make the same choice.
    const bool onlink = !hal_brx_ecmp_container_is_non_ip(ecmp);
    if (onlink)
        hal_brx_ecmp_compare_and_update(&args);
    // The previous next hops stay at hand until the SDK took the new ones.
    const hal_brx_ecmp_data previous = ecmp->ecmp_data;
    // These two are moves, not copies: previous now stands for the old arrays, and exactly one
    // record has to receive them at the end, either the container on a refusal or the record
    // called gone on success.
    hash_table_t *previous_pruned = ecmp->pruned_intf_ht;
    ecmp->ecmp_data = cand->ecmp_data;
    // The candidate gives up its arrays and pruned table, so freeing it later cannot free what the
    // container now owns. Its count of 0 also keeps it from becoming a spare.
    cand->ecmp_data = {};
    ecmp->pruned_intf_ht = cand->pruned_intf_ht;
    cand->pruned_intf_ht = nullptr;
    kq_status_t st = KQ_STATUS_SUCCESS;
    // Software registers first. If that fails the SDK is not called at all, and the undo has only
    // software state to restore.
    const bool in_set = hal_brx_ecmp_nh_set(backend, ecmp);
    if (!in_set)
        HAL_BRX_ERR("ERR ECMP: failed to set ecmp " ECMP_ID_FMT " to nh table", ECMP_ID_ARGS(ecmp));
    else
        st = hal_brx_hw_ecmp_set(backend, KQ_ACCESS_CMD_SET, ecmp);
    if (in_set && st == KQ_STATUS_SUCCESS) {
        // An ordinary record to carry the previous arrays and pruned table to their release, so
        // that they take the usual way through hal_brx_ecmp_sw_free, which lowers the old prune
        // counts. Its own one-element arrays are freed first because the assignment below
        // overwrites their pointers.
        hal_brx_ecmp *gone = hal_brx_ecmp_sw_alloc(backend, 1);
        std::free(gone->ecmp_data.nh_key);
        std::free(gone->ecmp_data.nh_data);
        gone->ecmp_data = previous;
        gone->pruned_intf_ht = previous_pruned;
        gone->ecmp_id = ecmp->ecmp_id;
        // The chip took the new next hops with their counters in place of the
        // previous ones: counters a refused unbind kept with those are bound
        // no more and would otherwise go with the record unnamed.
        hal_brx_stats_ecmp_unbound_free(backend, gone);
        hal_brx_ecmp_sw_free(backend, gone);
        hal_brx_ecmp_sw_free(backend, cand);
        return 1;
    }
    if (in_set)
        HAL_BRX_ERR("ERR ECMP: failed to update hw ecmp " ECMP_ID_FMT " - status %s", ECMP_ID_ARGS(ecmp),
                    kq_status_str(st));
    // The hardware still holds the previous next hops: so does software.
    if (in_set)
        hal_brx::dropped(hal_brx_ecmp_nh_unset(backend, ecmp), hal_brx::why::logged);
    // The exchange in reverse, after the container has left the set of the refused next hops,
    // which needed those keys to be found. The candidate then owns the refused arrays and pruned
    // table again, and its release below frees them.
    cand->ecmp_data = ecmp->ecmp_data;
    cand->pruned_intf_ht = ecmp->pruned_intf_ht;
    ecmp->ecmp_data = previous;
    ecmp->pruned_intf_ht = previous_pruned;
    hal_brx::dropped(hal_brx_ecmp_nh_set(backend, ecmp), hal_brx::why::logged);
    if (onlink) {
        // The neighbours were taken and left in the container's name.  The
        // ones left go back as they stand: their unset kept them whole, and
        // one the daemon holds may differ from what the container recorded.
        cand->ecmp_id = ecmp->ecmp_id;
        // The roles are turned round: the refused next hops count as old and the restored ones as
        // new. For an update from A, B, C to B, C, D this unsets D and puts A back.
        hal_brx_ecmp_init_args undo = args;
        undo.old_ecmp = cand;
        undo.new_ecmp = ecmp;
        onlink_members_swap(&undo, true);
    }
    // Counters the refused next hops were given, when the chip refused their
    // release as well: it never took those next hops, so nothing binds them.
    hal_brx_stats_ecmp_unbound_free(backend, cand);
    hal_brx_ecmp_sw_free(backend, cand);
    return 0;
}

// Attaches the user to an existing container but makes none. A return of 1 with *out null means
// nothing equal was found; 1 with *out set means the user now holds that container. *out has a
// meaning only when 1 is returned.
uint8_t hal_brx_find_ecmp_sharable(hal_brx_backend *backend, hal_brx_ecmp_user *user, hal_brx_ecmp **out)
{
    if (!backend || !user)
        return 0;
    *out = nullptr;
    hal_brx_ecmp_init_args args{};
    hal_brx_ecmp_user_ops *ops = hal_brx_ecmp_ops_get(backend, *static_cast<const uint32_t *>(user->key));
    KESTD_FATAL_ASSERT(ops);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP Update Sharing: for user %s", user_text(ops, user));
    args.backend = backend;
    args.ecmp_user = user;
    // As in a get: the candidate only looks the container up, so it lives
    // in stack room; a failure hands a record of its own to the put.
    hal_brx_ecmp_scratch scratch;
    args.scratch = &scratch;
    hal_brx_ecmp *cand = nullptr;
    hal_brx_ecmp *p = nullptr;
    // Used on the paths that return 1. A candidate in the scratch needs no free, and a heap one
    // goes back through the usual release.
    auto release = [&] {
        if (cand != &scratch.ecmp)
            hal_brx_ecmp_sw_free(backend, cand);
    };
    if (ops->init(&args) != 1) {
        HAL_BRX_ERR("ERR ECMP Update Sharing: failed to initialise ecmp object");
        // Unlike in a get, whatever init left behind is picked up for the failure path, which also
        // copes with null.
        cand = args.new_ecmp;
        goto fail;
    }
    cand = args.new_ecmp;
    KESTD_FATAL_ASSERT(cand);
    if (!hal_brx_ecmp_is_resolved(cand)) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP Update Sharing: unresolved ecmp");
        goto fail;
    }
    if (!hal_brx_ecmp_validate(cand)) {
        HAL_BRX_ERR("ERR ECMP Update Sharing: ecmp validation failed");
        goto fail;
    }
    // This lookup passes no hint and does not skip clones, so a clone can be the answer. It also
    // advances the rotation, just as a get does.
    if (has(cand, HAL_BRX_ECMP_SHAREABLE))
        p = hal_brx_ecmp_find_by_nhs(backend, cand->ecmp_data.nh_key, cand->ecmp_data.num_next_hops);
    if (!p) {
        release();
        return 1;
    }
    *out = p;
    if (ops->user_set(backend, p, user) != 1) {
        HAL_BRX_ERR("ERR ECMP Update Sharing: failed to set user for ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(p));
        goto fail;
    }
    release();
    return 1;
fail:
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP Update Sharing:container not found");
    // hal_brx_ecmp_put frees the record it is given, so a candidate still in the scratch is first
    // copied to the heap.
    if (cand == &scratch.ecmp)
        cand = scratch_keep(backend, cand);
    if (cand)
        hal_brx::dropped(hal_brx_ecmp_put(backend, user, cand), hal_brx::why::logged);
    return 0;
}

// Tears down all software state at once without calling the SDK. The pending list goes first,
// while the containers still exist. The SDK id table is taken as the owner of the records; the
// next-hop sets merely point at them. Both table pointers end as null, so a second call skips
// them.
void hal_brx_ecmp_tables_free(hal_brx_nexthop_module_data *data)
{
    hal_brx_ecmp_pending_del_list_free(data);
    spare_records_free();
    if (data->ecmp_sdk_id_ht) {
        hash_table_foreach(
            data->ecmp_sdk_id_ht,
            [](void *value, void *) {
                auto *e = static_cast<hal_brx_ecmp *>(value);
                if (e->ecmp_users_ht) {
                    // The users' values are freed, but not their keys, which the table only refers
                    // to and which lie in the users' own records.
                    hash_table_foreach(e->ecmp_users_ht, free_value, nullptr);
                    hash_table_free(e->ecmp_users_ht);
                }
                // The values in a clone set are containers with their own entry in this walk, so
                // only the table is freed here; freeing the values as well would free them twice.
                if (e->ecmp_clone_set_ht)
                    hash_table_free(e->ecmp_clone_set_ht);
                if (e->pruned_intf_ht) {
                    // Frees the table's values without lowering the interfaces' prune counts,
                    // unlike pruned_table_release. The record is then freed directly rather than
                    // through hal_brx_ecmp_sw_free, which would fill the spares emptied above.
                    hash_table_foreach(e->pruned_intf_ht, free_value, nullptr);
                    hash_table_free(e->pruned_intf_ht);
                }
                std::free(e->ecmp_data.nh_key);
                std::free(e->ecmp_data.nh_data);
                std::free(e);
                return HASH_TABLE_WALK_REMOVE;
            },
            nullptr);
        hal_hash_table_zof_free(data->ecmp_sdk_id_ht);
        data->ecmp_sdk_id_ht = nullptr;
    }
    if (data->ecmp_nh_ht) {
        hash_table_foreach(
            data->ecmp_nh_ht,
            [](void *value, void *) {
                auto *s = static_cast<hal_brx_ecmp_set *>(value);
                // Raised per set so that hints taken before the teardown cannot lead to a freed
                // set if the tables are built again.
                ++sets_changes;
                // The containers listed in the set are already freed by the walk above, so only
                // the table goes and its values are not touched.
                hash_table_free(s->ecmp_set_ht);
                std::free(s->nh_key);
                std::free(s);
                return HASH_TABLE_WALK_REMOVE;
            },
            nullptr);
        hal_hash_table_zof_free(data->ecmp_nh_ht);
        data->ecmp_nh_ht = nullptr;
    }
}

} // extern "C"
