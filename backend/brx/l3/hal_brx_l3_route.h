// Unicast routes and the route cache, the asynchronous route mode, route and
// neighbour read-back and the pre-sync of the layer-3 module.
#pragma once

#include <cstddef>
#include "core/hal_brx_status.h"
#include <cstdint>
#include <cstring>

#include <hal_if.h>
#include <hal_route.h>
#include <hal_route_table.h>
#include <hash_table.h>
#include <kq_api.h>
#include <kq_api_router.h>

#include "hal_brx_l3.h"

struct hal_brx_ecmp;
struct hal_brx_ecmp_id;

extern "C" {

// Route operations.
#define HAL_BRX_ROUTE_OP_SET 0u
#define HAL_BRX_ROUTE_OP_UNSET 1u

// Flags of an SDK route under construction.
#define HAL_BRX_L3_UC_ROUTE_SUPPRESSED 0x1u  // nothing to program

// Last completion modes of the asynchronous route mode.
#define HAL_BRX_L3_ASYNC_MODE_ASYNC 0u
#define HAL_BRX_L3_ASYNC_MODE_SYNC 1u

// One SDK unicast route under construction or read back: the SDK's route
// entry (prefix, then route data) followed by what the backend keeps of it.
typedef struct hal_brx_l3_uc_route {
    kq_ip_prefix_t key;
    kq_uc_route_data_t data;
    uint32_t vrid;
    uint8_t flags;             // HAL_BRX_L3_UC_ROUTE_*
    uint32_t ecmp_nh_count;    // next hops of the resolved ECMP the route points to
    uint32_t cookie_ver;       // version of data.cookie
} hal_brx_l3_uc_route_t;

// The 40-byte key of the route cache (zero-filled: compared as raw bytes).
struct hal_brx_route_cache_key {
    uint32_t vrid;
    kq_ip_prefix_t prefix;
};

// What the backend programmed (or accepted) for one route: the truth about
// the hardware for later updates and removals.  One per route, so it is kept
// small: the record packs into 56 bytes (a 64-byte heap block).  Its key is
// the route's one copy of its key: the route table points at it, and so does
// the users table of the ECMP container the route uses.  In the asynchronous
// route mode the entry is made with its cookies behind it
// (hal_brx::l3::cookies_of).
struct hal_brx_route_cache_entry {
    hal_brx_route_cache_key key;
    uint32_t action;
    uint32_t priority;
    uint32_t param;            // ECMP SDK id (type 0, forwarding) or egress RIF (type 1)
    uint16_t nh_count;         // next hops of the route's ECMP
    uint8_t type;              // 0 next hop or ECMP, 1 local, 2 IP2ME
    uint8_t last_op_mode : 1;  // HAL_BRX_L3_ASYNC_MODE_*
    uint8_t nhg_user : 1;      // 1: the daemon route uses a layer-3 next-hop group
    uint8_t suppressed : 1;
    uint8_t has_cookies : 1;   // made in the asynchronous mode: the cookies follow
};

// The cookies of a cache entry made in the asynchronous route mode, kept
// right behind it (and across its replacement).
struct hal_brx_route_cookies {
    uint64_t create_cookie;
    uint64_t update_cookie;    // 0 until re-programmed
    uint32_t create_ver;
    uint32_t update_ver;
};

// Where a route set may make the route's next cache entry early: the ECMP
// container's users table points at the entry's key when the route becomes
// one of its users.
struct hal_brx_route_user_home {
    hal_brx_route_cache_entry *entry;  // made when first needed, else NULL
    uint32_t homed_in;                 // SDK id of the container pointing at entry's key, or 0
    uint8_t in_cache;                  // entry is in the route cache already (an add's own look-up)
};

// The route user of a layer-3 next-hop group: the daemon route's key, then
// the route cache key.
struct hal_brx_l3_nhg_route_user {
    uint8_t route_key[HAL_ROUTE_KEY_LEN];
    hal_brx_route_cache_key cache_key;
};

// ---- the route cache and programming -------------------------------------------

void hal_brx_l3_uc_route_t_init(hal_brx_backend *backend, hal_brx_l3_uc_route_t *route);
// The SDK route programmed now for the daemon route, from the route cache;
// for the unset operation a route without entry gives true with only vrid
// and key.
HAL_BRX_NODISCARD bool hal_route_old_hw_route_get(hal_brx_backend *backend, struct hal_route *route, hal_brx_l3_uc_route_t *out,
                                uint32_t route_op);
// A zero-filled cache entry, with room for its cookies in the asynchronous
// route mode.
hal_brx_route_cache_entry *hal_brx_route_cache_entry_new(void);
hal_brx_route_cache_entry *hal_brx_hw_route_cache_find(hal_brx_backend *backend, const hal_brx_route_cache_key *key);
// Re-programs (set, with the group's new ECMP SDK id) or removes one route
// of a layer-3 next-hop group.  1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_hw_route_cache_process(hal_brx_backend *backend, const hal_brx_l3_nhg_route_user *user,
                                       uint32_t route_op, const uint32_t *ecmp_sdk_id, uint32_t nhg_id);
uint32_t hal_brx_route_num_ll_v6_ip2me_get(hal_brx_backend *backend);
uint32_t hal_brx_route_num_nonll_v6_ip2me_get(hal_brx_backend *backend);
// Sets the daemon route in the SDK over the old one (or NULL).  1/0.
HAL_BRX_NODISCARD uint8_t hal_brx_hw_route_set(hal_brx_backend *backend, struct hal_route *new_route, struct hal_route *old_route);
HAL_BRX_NODISCARD uint8_t hal_brx_hw_route_unset(hal_brx_backend *backend, struct hal_route *route);
// Logs the SDK route: class 0 at error level, else at debug level while that
// bit of hal_brx_logging is set.
void hal_brx_l3_uc_route_t_print(const hal_brx_l3_uc_route_t *route, uint32_t vrid, uint64_t log_class);

// Slots.
void hal_brx_route_max_get(hal_brx_backend *backend, struct hal_route_limits *limits);
HAL_BRX_NODISCARD uint8_t hal_brx_route_add(hal_brx_backend *backend, struct hal_route *route);
HAL_BRX_NODISCARD uint8_t hal_brx_route_remove(hal_brx_backend *backend, struct hal_route *route);
HAL_BRX_NODISCARD uint8_t hal_brx_route_update(hal_brx_backend *backend, struct hal_route *new_route, struct hal_route *old_route);

// ---- read-back and the pre-sync -------------------------------------------------------

typedef int (*hal_brx_l3_id_walk_fn)(uint32_t id, void *ctx);
// Neighbour walk of one IP version over the RIF table.
typedef void (*hal_brx_l3_neigh_walk_fn)(uint16_t rif, const kq_neigh_get_entry_t *entry, void *ctx);

} // extern "C"

static_assert(sizeof(hal_brx_route_cache_key) == 40);
static_assert(sizeof(hal_brx_route_cache_entry) == 56);
static_assert(offsetof(hal_brx_route_cache_entry, key) == 0);
static_assert(sizeof(hal_brx_route_cookies) == 24);

namespace hal_brx::l3 {

// The cookies of an entry made in the asynchronous route mode, else NULL
// (an entry made in the synchronous mode has none: all zero).
inline hal_brx_route_cookies *cookies_of(hal_brx_route_cache_entry *e)
{
    return e->has_cookies ? reinterpret_cast<hal_brx_route_cookies *>(e + 1) : nullptr;
}
inline const hal_brx_route_cookies *cookies_of(const hal_brx_route_cache_entry *e)
{
    return e->has_cookies ? reinterpret_cast<const hal_brx_route_cookies *>(e + 1) : nullptr;
}

// Whether a prefix is set in the SDK: multicast prefixes (224.0.0.0/4,
// ff00::/8) are kept in the route cache only.  SDK address words are in host
// byte order.
inline bool prefix_programmable(const kq_ip_prefix_t &p)
{
    if (p.version == KQ_IP_VERSION_IPV4)
        return (p.prefix.ipv4.addr.s_addr & 0xf0000000u) != 0xe0000000u;
    if (p.version == KQ_IP_VERSION_IPV6) {
        uint32_t w0 = 0;
        std::memcpy(&w0, &p.prefix.ipv6.addr, sizeof w0);
        return (w0 >> 24) != 0xffu;
    }
    return true;
}

// "RT DBG:  <route> <step>", an information line, for a route the daemon
// marks for tracing (debug flag HAL_ROUTE_DEBUG_INFO); nothing for another.
void route_dbg(const hal_route *route, const char *step);
// The route-key trace of one step of programming a route: the route
// tracepoint and, at debug log level only, the step's route_dbg line.
void route_step_trace(const hal_route *route, const char *step);

} // namespace hal_brx::l3
