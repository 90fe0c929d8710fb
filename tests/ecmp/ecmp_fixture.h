// A simulated switch brought up whole inside an isolated child, with a
// stand-in ECMP user type whose next hops each test describes.
#pragma once

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <kq_api_router.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/datapath/hal_brx_datapath_hash.h"
#include "backend/brx/datapath/hal_brx_datapath.h"
#include "backend/brx/nexthop/hal_brx_ecmp.h"
#include "backend/brx/nexthop/hal_brx_nexthop.h"
#include "backend/brx/sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace ecmp {

using namespace testsupport;

// One IP next hop: the last byte of 10.0.0.x, its RIF and weight.
struct hop {
    uint8_t host;
    uint16_t rif;
    uint16_t weight = 1;
};

// What the stand-in user asks for.
struct want {
    std::vector<hop> hops;
    uint32_t type = KQ_ECMP_TYPE_STATIC;
    uint32_t action = KQ_ROUTER_ACTION_FORWARD;
    hal_brx_ecmp *old = nullptr;
    // Changes the last next hop's key after it is built (nullptr: none).
    void (*tweak_last)(hal_brx_ecmp_nh_key &key) = nullptr;
};

struct user_key {
    uint32_t user_type;
    uint32_t id;
    uint32_t pad;
};

inline hal_brx_ecmp_nh_key ip_key(const hop &h)
{
    hal_brx_ecmp_nh_key k{};
    k.hw_key.type = 1;
    k.hw_key.next_hop_key_entry.ip.address.version = KQ_IP_VERSION_IPV4;
    k.hw_key.next_hop_key_entry.ip.address.addr.ipv4.s_addr = htonl(0x0a000000u | h.host);
    k.hw_key.next_hop_key_entry.ip.rif = h.rif;
    k.hw_weight = h.weight;
    return k;
}

// The stand-in user type: builds its candidate from the want in its
// context; keeps its key in the container's users table.
inline uint8_t test_init(hal_brx_ecmp_init_args *args)
{
    const want *w = static_cast<const want *>(args->ecmp_user->context);
    hal_brx_ecmp *e = hal_brx_ecmp_sw_alloc(args->backend, static_cast<uint32_t>(w->hops.size()));
    for (size_t i = 0; i < w->hops.size(); ++i) {
        e->ecmp_data.nh_key[i] = ip_key(w->hops[i]);
        e->ecmp_data.nh_data[i].nh_data.weight = w->hops[i].weight;
        e->ecmp_data.nh_data[i].nh_data.action = w->action;
    }
    if (w->tweak_last && !w->hops.empty())
        w->tweak_last(e->ecmp_data.nh_key[w->hops.size() - 1]);
    e->ecmp_data.action = w->action;
    e->ecmp_type = w->type;
    e->flags = HAL_BRX_ECMP_SHAREABLE;
    args->new_ecmp = e;
    args->old_ecmp = w->old;
    return 1;
}

inline uint8_t test_user_set(hal_brx_backend *, hal_brx_ecmp *e, hal_brx_ecmp_user *u)
{
    if (hash_table_find(e->ecmp_users_ht, u->key, sizeof(user_key), nullptr))
        return 1;
    auto *copy = static_cast<user_key *>(std::malloc(sizeof(user_key)));
    std::memcpy(copy, u->key, sizeof(user_key));
    return hash_table_add(e->ecmp_users_ht, copy, sizeof(user_key), copy) ? 1 : 0;
}

inline uint8_t test_user_unset(hal_brx_backend *, hal_brx_ecmp *e, hal_brx_ecmp_user *u)
{
    void *v = nullptr;
    if (!hash_table_delete(e->ecmp_users_ht, u->key, sizeof(user_key), &v))
        return 0;
    std::free(v);
    return 1;
}

inline const char *test_to_string(const void *)
{
    return "test user";
}

class ecmp_switch : public sim_switch {
protected:
    static constexpr uint32_t kType = HAL_BRX_ECMP_USER_L2_NHG;

    hal_brx_backend *up()
    {
        handle_ = bring_up();
        EXPECT_NE(handle_, nullptr);
        if (handle_)
            *hal_brx_ecmp_ops_get(handle_, kType) = {test_init, test_user_set, test_user_unset, test_to_string,
                                                    nullptr};
        return handle_;
    }
    hal_brx_nexthop_module_data *data() { return hal_brx_nexthop_module_data_get(handle_); }

    // One user (by id) and what it asks for.
    struct user {
        user_key key{};
        want w;
        hal_brx_ecmp_user handle{};
        user(uint32_t id, want wanted) : w(std::move(wanted))
        {
            key.user_type = kType;
            key.id = id;
            handle.key = &key;
            handle.context = &w;
        }
    };

    hal_brx_ecmp *get(user &u)
    {
        hal_brx_ecmp *e = nullptr;
        EXPECT_EQ(1, hal_brx_ecmp_get(handle_, &u.handle, &e));
        return e;
    }
    uint8_t put(user &u, hal_brx_ecmp *e) { return hal_brx_ecmp_put(handle_, &u.handle, e); }

    static int users(const hal_brx_ecmp *e) { return hash_table_count(e->ecmp_users_ht); }
    static size_t ecmp_calls(uint32_t cmd) { return calls_with("kq_api_router_ecmp_set", "cmd", cmd); }
    static size_t sdk_containers()
    {
        uint32_t count = 0;
        (void)hal_brx_sdk_ecmp_count_get(&count);
        return count;
    }
    void resilient(bool on) { hal_brx_datapath_resilient_hash_info(handle_)->enabled = on; }

    hal_brx_backend *handle_ = nullptr;
};

} // namespace ecmp
