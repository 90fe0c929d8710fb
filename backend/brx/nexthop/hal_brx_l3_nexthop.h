// The ECMP user types: their operations as the next-hop module registers
// them; the route user type with the conversions between a daemon route and
// an ECMP candidate.
#pragma once

#include <cstddef>
#include "core/hal_brx_status.h"
#include <cstdint>

#include <kq_api.h>

#include "l3/hal_brx_l3_route.h"
#include "hal_brx_nexthop.h"

struct hal_route;
struct hal_next_hop;
struct hal_brx_ecmp_data;

extern "C" {

// A route user as the ECMP core is given it.  A container's users table
// keys it by its last 40 bytes, the route's cache key (vrid, prefix), and
// points at that key where it lives: in the route's cache entry, or in the
// user's own record (the entry's value) for a user that has no cache entry.
struct hal_brx_route_ecmp_user {
    uint32_t user_type;  // HAL_BRX_ECMP_USER_ROUTE
    uint32_t vrid;
    kq_ip_prefix_t prefix;
};

// The context of a route user: the route being programmed and the one it
// replaces (NULL on a plain add and on a put).
struct hal_brx_route_ecmp_ctx {
    struct hal_route *route;
    struct hal_route *old_route;
    // Set by the init op: the container the route's cache entry names under
    // the same key (the user is likely listed there already), else NULL.
    hal_brx_ecmp *held = nullptr;
    // Where the init op keeps the old route's SDK route it reads from the
    // route cache (NULL: nowhere), and whether it found one there.
    hal_brx_l3_uc_route_t *old_hw = nullptr;
    bool old_found = false;
    // Where a route set lets the user's key live (NULL: in a record of the
    // user's own).
    hal_brx_route_user_home *home = nullptr;
};

// The layouts of the SDK next-hop key after its type word.
struct hal_brx_nh_key_tunnel {
    kq_ip_addr_t underlay_ip;
    uint32_t tunnel_id;
};
#define HAL_BRX_NH_KEY_LABELS 6
struct hal_brx_nh_key_mpls {
    uint32_t reserved0;
    struct {
        uint32_t label;
        uint32_t reserved;
    } labels[HAL_BRX_NH_KEY_LABELS];
    uint32_t num_labels;
    kq_ip_addr_t ip;
    kq_router_interface_t rif;
    uint16_t reserved1;
    uint32_t word0;  // 1
    uint32_t word1;  // 1
};

// SDK next-hop key types.
#define HAL_BRX_NH_KEY_IP 1u
#define HAL_BRX_NH_KEY_TUNNEL 2u
#define HAL_BRX_NH_KEY_MC 3u
#define HAL_BRX_NH_KEY_MPLS 4u

// The RIF a next hop leaves through, read where its key type keeps it: 1
// with it for an IP key and for an MPLS key (behind the label stack), 0 for
// a key that names no RIF (a tunnel's id or a container's id lies where an
// IP key has its RIF).
HAL_BRX_NODISCARD uint8_t hal_brx_nh_key_rif_get(const kq_next_hop_key_t *key, kq_router_interface_t *rif);

// The ECMP container of a multipath route (old: the route it replaces, or
// NULL).  The answer may be an unresolved candidate (hal_brx_ecmp_is_resolved)
// the caller releases with hal_brx_route_ecmp_put.
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_get(hal_brx_backend *backend, struct hal_route *route, struct hal_route *old_route,
                               hal_brx_ecmp **out);
// The same for a caller that has the route's virtual router at hand.
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_get_in_vrid(hal_brx_backend *backend, struct hal_route *route, struct hal_route *old_route,
                                       uint32_t vrid, hal_brx_ecmp **out);
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_put(hal_brx_backend *backend, struct hal_route *route, hal_brx_ecmp *ecmp);
// A container whose destroy the chip refused at a route's put stays
// registered without users and is kept here: the retry destroys the kept
// ones again (1: none is left); the count says how many are kept.
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_kept_retry(hal_brx_backend *backend);
uint32_t hal_brx_route_ecmp_kept_count(void);
// Rewrites the route's paths from the ECMP's next hops, in the given table.
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_to_hal_route(hal_brx_backend *backend, const hal_brx_ecmp *ecmp, uint32_t table_id,
                                        struct hal_route *route);
// The same into paths the route already has: num_next_hops of them, zeroed,
// at least as many as the ECMP's next hops (the table id is the route's).
uint8_t hal_brx_route_ecmp_paths_fill(const hal_brx_ecmp *ecmp, struct hal_route *route);
// The daemon's route re-initialisation for n paths, then the table id.
void hal_brx_route_reinit_with_table_id(struct hal_route *route, uint32_t n, uint32_t table_id);

// ---- services of other modules -------------------------------------------------

// The SDK form of a unicast route and hal_route_old_hw_route_get: hal_brx_l3_route.h.

// GRE tunnels of the overlay module as the conversion looks them up
// (hal_brx_gre.h has the entry).
struct hal_brx_logical_gre_key {
    uint32_t tunnel_type;  // 1
    uint32_t ifindex;      // of the overlay interface
};
struct hal_brx_gre_tunnel_entry;
// The tunnel key of a next hop through a GRE overlay interface (its tunnel
// and underlay address); 0, logged, when the interface has no GRE tunnel.
HAL_BRX_NODISCARD uint8_t hal_brx_gre_nh_key_set(hal_brx_backend *backend, const struct hal_if_key *ifkey, kq_next_hop_t *rec);

// ---- user-type operations ------------------------------------------------------

HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_init(hal_brx_ecmp_init_args *args);
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_user_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_user_unset(hal_brx_backend *backend, hal_brx_ecmp *ecmp, hal_brx_ecmp_user *user);
const char *hal_brx_route_ecmp_user_to_string(const void *key);

// 1 when no line of a route's conversion, its sharing find or the route set
// around them would be written now.
uint8_t hal_brx_route_ecmp_quiet(void);
// An update of route in place (virtual router vrid) whose route cache entry
// names the container of SDK id held: 1 when taking the route's container
// again would give that one back unchanged, told from the conversion memo
// without converting (share: that container, for
// hal_brx_route_ecmp_unchanged_take); 0 when that cannot be told so (the
// ordinary path decides).  Changes nothing and writes no line but, with
// check_hit in builds with self-checks, those of the route converted afresh
// to check the memo's candidate.
uint8_t hal_brx_route_ecmp_unchanged_peek(hal_brx_backend *backend, struct hal_route *route, uint32_t vrid,
                                          uint32_t held, uint8_t check_hit, struct hal_brx_ecmp_share *share);
// What taking the container again changes, as the ordinary path would: the
// rotation of its next-hop set moves on, and the user's asynchronous mark.
void hal_brx_route_ecmp_unchanged_take(hal_brx_backend *backend, const struct hal_brx_ecmp_share *share);
// The rotation marks and flags hal_brx_route_ecmp_unchanged_take would
// leave, and whether the set and container now hold them: the check that
// the ordinary path left what the early one would have.
struct hal_brx_ecmp_share_after {
    uint8_t set_pass;
    uint8_t ecmp_mark;
    uint8_t ecmp_flags;
};
hal_brx_ecmp_share_after hal_brx_route_ecmp_unchanged_after(const struct hal_brx_ecmp_share *share);
uint8_t hal_brx_route_ecmp_unchanged_as(const struct hal_brx_ecmp_share *share,
                                        const hal_brx_ecmp_share_after *after);

} // extern "C"

namespace hal_brx::l3 {

// Writes the next hops of an ECMP candidate one after the other: each one's
// SDK key (zero-filled first: keys are compared as raw bytes) with the weight
// its path gave, and its data element (the path's interface, flags, bridge
// and MAC; the SDK data with the hardware weight and the neighbour's action,
// no counter and no trap priority yet).  Nothing is allocated: a candidate
// holds at most kMaxNextHops next hops.
class ecmp_nh_emitter {
public:
    static constexpr uint32_t kMaxNextHops = 64;
    // Whether a next hop whose key equals one written before is dropped or
    // written again.
    enum class duplicates { drop, keep };

    ecmp_nh_emitter(hal_brx_ecmp_data *data, duplicates dup) : data_(data), drop_(dup == duplicates::drop) {}

    // Writes the next hop after those written so far; false when it was
    // dropped as a duplicate (its key stays where the next one goes).
    // key_len: how many raw bytes of the key tell next hops apart.
    bool emit(const kq_next_hop_t &rec, size_t key_len, uint16_t key_weight, const hal_next_hop &path,
              uint32_t hw_weight, uint32_t action);
    uint32_t count() const { return count_; }

private:
    static constexpr uint32_t kSlots = 2 * kMaxNextHops;
    bool take(uint32_t idx, size_t len);

    hal_brx_ecmp_data *data_;
    bool drop_;
    uint32_t count_ = 0;
    // The duplicate filter: an open-addressed index over the keys written,
    // on the stack, so that finding a duplicate costs no allocation.
    uint8_t slot_[kSlots] = {};
    uint8_t len_[kMaxNextHops] = {};
};

} // namespace hal_brx::l3

static_assert(sizeof(hal_brx_route_ecmp_user) == 44 && offsetof(hal_brx_route_ecmp_user, vrid) == 4 &&
              offsetof(hal_brx_route_ecmp_user, prefix) == 4 + offsetof(hal_brx_route_cache_key, prefix) &&
              sizeof(hal_brx_route_ecmp_user) == 4 + sizeof(hal_brx_route_cache_key));
static_assert(sizeof(hal_brx_nh_key_tunnel) == 24);
static_assert(sizeof(hal_brx_nh_key_mpls) == 88 && offsetof(hal_brx_nh_key_mpls, num_labels) == 52 &&
              offsetof(hal_brx_nh_key_mpls, ip) == 56 && offsetof(hal_brx_nh_key_mpls, rif) == 76);

extern "C" {

// Route ECMP users (the ECMP core).
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_get(hal_brx_backend *backend, struct hal_route *route, struct hal_route *old_route,
                               hal_brx_ecmp **out);
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_get_in_vrid(hal_brx_backend *backend, struct hal_route *route, struct hal_route *old_route,
                                       uint32_t vrid, hal_brx_ecmp **out);
// The same, also handing back the old route's SDK route as read from the
// route cache on the way (*old_found false: not found there), so that the
// caller need not read it again.
// home: where the user's key may live (the route's next cache entry), or NULL.
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_get_reading_old(hal_brx_backend *backend, struct hal_route *route,
                                           struct hal_route *old_route, uint32_t vrid, hal_brx_ecmp **out,
                                           hal_brx_l3_uc_route_t *old_hw, bool *old_found,
                                           hal_brx_route_user_home *home);
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_put(hal_brx_backend *backend, struct hal_route *route, hal_brx_ecmp *ecmp);
// The route user with this key in the container of this SDK id (if it is
// listed there) has its key at to->key from now on, or (to NULL) in a record
// of its own; a record it had is freed.
void hal_brx_route_ecmp_user_move(hal_brx_backend *backend, uint32_t ecmp_sdk_id, const hal_brx_route_cache_key *key,
                                  hal_brx_route_cache_entry *to);
HAL_BRX_NODISCARD uint8_t hal_brx_route_ecmp_to_hal_route(hal_brx_backend *backend, const hal_brx_ecmp *ecmp, uint32_t table_id,
                                        struct hal_route *route);
void hal_brx_route_reinit_with_table_id(struct hal_route *route, uint32_t n, uint32_t table_id);

} // extern "C"
