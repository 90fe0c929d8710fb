// Asynchronous route mode: every SDK route call carries a cookie of one
// growing sequence; the SDK acknowledges cookies later.  From the last
// cookie issued and the last acknowledged the backend answers whether a
// route, a queued resync job or a deferred ECMP deletion is in hardware.
#include <cstdlib>
#include "core/hal_brx_status.h"
#include <cstring>

#include <hal_core.h>
#include <kestd_env.h>
#include <kq_api_uc_route.h>

#include "hal_brx_backend_slots_l3.h"
#include "overlay/hal_brx_gre.h"
#include "nexthop/hal_brx_ecmp.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "hal_brx_l3_internal.h"
#include "nexthop/hal_brx_l3_nexthop.h"
#include "overlay/hal_brx_gre_tunnel.h"
#include "hal_brx_l3_route.h"
#include "hal_brx_l3_route_async.h"
#include "nexthop/hal_brx_ecmp_pending.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "utils/hal_brx_alloc.h"

namespace {

// Tracks how far the hardware has caught up with the route calls handed to the SDK. New cookies
// come from one counter, the status handler notes whether the SDK finished a call at once or
// merely accepted it, and the completion poll feeds acknowledged cookies back in. All of this sits
// in the async state of the layer-3 module data, and the route and resync queries compare a stored
// cookie and version with the acknowledged pair. The functions at the end answer a related
// question: whether interfaces or ECMP groups are still in use or waiting for deletion.
constexpr uint32_t kIfTypeTunnel = 3;
constexpr uint8_t kTunnelGre = 3;
constexpr uint32_t kNhKeyTunnel = 2;

// A daemon job that waits until the routes programmed before it are in
// hardware.
struct resync_job {
    // Cookie and version are copied from the last issued pair when the job is queued, so the job
    // becomes due once that pair is acknowledged.
    uint64_t cookie;
    uint32_t version;
    void *payload;  // the job's until handed back
};

// Null while the module has no data, so callers test the result before touching the async state.
hal_brx_l3_module_data *l3()
{
    return hal_brx::data_of<HAL_BRX_MODULE_L3>();
}

// Orders pairs by version first and cookie second, because cookies restart at 1 after a wrap. With
// version 2 and cookie 10 acknowledged, (1, 5000) and (2, 10) are installed, while (2, 11) and (3,
// 1) are not.
bool installed(const hal_brx_l3_async_state &s, uint64_t cookie, uint32_t version)
{
    return version < s.ack_version || (version == s.ack_version && cookie <= s.ack_cookie);
}

const char *mode_name(uint32_t mode)
{
    return mode == HAL_BRX_L3_ASYNC_MODE_SYNC ? "SYNC" : "ASYNC";
}

// The bond resync request: the payload the daemon reads as "resynchronise
// bonds".
struct bond_resync_payload {
    uint32_t kind;  // 2
    uint32_t reserved;
};

} // namespace

extern "C" {

// Needs both the platform's support and the route switch; either one being off turns the mode off.
uint8_t hal_brx_l3_async_rt_mode_enabled(void)
{
    return hal_brx_plat_async_mode_enabled() && hal_brx_async_route_enable ? 1 : 0;
}

bool hal_brx_l3_async_route_mode_enabled(hal_brx_backend *)
{
    return hal_brx_l3_async_rt_mode_enabled() != 0;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_async_route_mode_enabled);

// Leaves both outputs untouched when the mode is off or the module has no data, so a caller must
// initialise them beforehand.
void hal_brx_l3_async_rt_new_cookie(hal_brx_backend *, uint64_t *cookie, uint32_t *version)
{
    hal_brx_l3_module_data *data = l3();
    if (!data || !hal_brx_l3_async_rt_mode_enabled())
        return;
    hal_brx_l3_async_state &s = data->async;
    // The wrap goes to 1 and skips 0, because a zero cookie means "none" to
    // hal_brx_l3_route_hw_installed and to the completion poll. After (UINT64_MAX, version 0)
    // comes (1, version 1), which still compares as later.
    if (s.last_route_cookie == UINT64_MAX) {
        s.last_route_cookie = 1;
        ++s.last_route_cookie_ver;
    } else {
        ++s.last_route_cookie;
    }
    kestd_realtime(&s.issue_time);
    if (cookie)
        *cookie = s.last_route_cookie;
    if (version)
        *version = s.last_route_cookie_ver;
}

// Folds ACCEPTED into SUCCESS so that callers see one success code in either mode, and records
// which of the two it was. Errors pass through unchanged and leave the state alone, as does any
// status while the mode is off.
HAL_BRX_NODISCARD kq_status_t hal_brx_l3_async_rt_handle_status(hal_brx_backend *, kq_status_t status)
{
    hal_brx_l3_module_data *data = l3();
    if (!data || !hal_brx_l3_async_rt_mode_enabled() ||
        (status != KQ_STATUS_SUCCESS && status != KQ_STATUS_ACCEPTED))
        return status;
    hal_brx_l3_async_state &s = data->async;
    const uint32_t mode = status == KQ_STATUS_ACCEPTED ? HAL_BRX_L3_ASYNC_MODE_ASYNC : HAL_BRX_L3_ASYNC_MODE_SYNC;
    // A transition is counted when the mode differs from that of the previous successful call, so
    // a run of calls in one mode adds nothing.
    if (mode != s.last_op_mode) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Moving from %s ------> %s", mode_name(s.last_op_mode), mode_name(mode));
        s.last_op_mode = mode;
        ++s.mode_transitions;
    }
    if (mode == HAL_BRX_L3_ASYNC_MODE_SYNC)
        ++s.sync_completions;
    return KQ_STATUS_SUCCESS;
}

// The acknowledgement carries a cookie without a version, so the version is worked out here from
// the direction in which the cookie moves. A repeated cookie is accepted and just renews the time.
void hal_brx_l3_async_rt_set_ack_cookie(hal_brx_backend *, uint64_t cookie)
{
    hal_brx_l3_module_data *data = l3();
    if (!data)
        return;
    hal_brx_l3_async_state &s = data->async;
    // Example: (UINT64_MAX, version 0) is acknowledged and (3, version 1) was issued last. An
    // acknowledgement of 2 is lower, the issuer is exactly one version ahead, and the pair becomes
    // (2, version 1). Had the issuer still been at version 0, the value would be dropped as stale.
    if (cookie < s.ack_cookie) {
        // Backwards: only the issuer's wrap explains it.
        if (s.ack_version + 1 != s.last_route_cookie_ver)
            return;
        ++s.ack_version;
    }
    s.ack_cookie = cookie;
    kestd_realtime(&s.ack_time);
}

// A cookie and version of 0 count as installed whatever has been acknowledged, since no
// acknowledged pair is lower. A missing pointer or missing module data counts as not installed.
bool hal_brx_l3_async_rt_hw_installed(hal_brx_backend *, const uint64_t *cookie, const uint32_t *version)
{
    const hal_brx_l3_module_data *data = l3();
    if (!data || !cookie || !version)
        return false;
    return installed(data->async, *cookie, *version);
}

// Each output is optional. Without module data none of them is written.
void hal_brx_l3_async_rt_get_cookie(hal_brx_backend *, uint64_t *cookie, uint32_t *version, uint64_t *ack_cookie,
                                    uint32_t *ack_version)
{
    const hal_brx_l3_module_data *data = l3();
    if (!data)
        return;
    if (cookie)
        *cookie = data->async.last_route_cookie;
    if (version)
        *version = data->async.last_route_cookie_ver;
    if (ack_cookie)
        *ack_cookie = data->async.ack_cookie;
    if (ack_version)
        *ack_version = data->async.ack_version;
}

void hal_brx_l3_async_rt_get_cookie_ts(hal_brx_backend *, timespec *issue_time, timespec *ack_time)
{
    const hal_brx_l3_module_data *data = l3();
    if (!data)
        return;
    if (issue_time)
        *issue_time = data->async.issue_time;
    if (ack_time)
        *ack_time = data->async.ack_time;
}

// Reports SYNC without module data, the mode in which nothing is outstanding.
uint32_t hal_brx_l3_async_rt_get_last_op_mode(hal_brx_backend *)
{
    const hal_brx_l3_module_data *data = l3();
    return data ? data->async.last_op_mode : HAL_BRX_L3_ASYNC_MODE_SYNC;
}

void hal_brx_l3_async_rt_get_sync_stats(hal_brx_backend *, uint64_t *sync_completions, uint32_t *mode_transitions)
{
    const hal_brx_l3_module_data *data = l3();
    if (!data)
        return;
    if (sync_completions)
        *sync_completions = data->async.sync_completions;
    if (mode_transitions)
        *mode_transitions = data->async.mode_transitions;
}

// Asks the SDK for its latest completed cookie and passes it to
// hal_brx_l3_async_rt_set_ack_cookie. A failed query is logged and leaves the acknowledged pair as
// it was, so the next poll tries again.
void hal_brx_async_rt_completion_info_get_cb(void *)
{
    hal_brx_l3_module_data *data = l3();
    if (!data)
        return;
    const hal_brx_l3_async_state &s = data->async;
    // Skips the SDK call when the last operation completed synchronously, or when the last pair
    // issued is already acknowledged and nothing more can arrive.
    if (s.last_op_mode != HAL_BRX_L3_ASYNC_MODE_ASYNC ||
        (s.last_route_cookie == s.ack_cookie && s.last_route_cookie_ver == s.ack_version))
        return;
    uint64_t cookie = 0;
    const kq_status_t st = kq_api_router_req_completion_info_get(brx_handle, &cookie);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to get perodic completion info %s", kq_status_str(st));
        return;
    }
    // Zero is not a cookie the issuer hands out, so it is not recorded as an acknowledgement.
    if (cookie) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Setting last seen ack cookie to 0x%lx", static_cast<unsigned long>(cookie));
        // The setter ignores its backend argument and finds the state through the module data, so
        // null will do here.
        hal_brx_l3_async_rt_set_ack_cookie(nullptr, cookie);
    }
}

// The layer-3 module registers the poll under this name.
void hal_brx_l3_async_completion_poll(void *ctx)
{
    hal_brx_async_rt_completion_info_get_cb(ctx);
}

// Finds the cache entry of the route, through the pointer kept in the route or by table and
// prefix, and compares its cookies with the acknowledged pair. A route without a cache entry is
// reported as not installed.
bool hal_brx_l3_route_hw_installed(hal_brx_backend *backend, hal_route *route)
{
    if (!l3()) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "l3 engine null");
        return false;
    }
    if (!route)
        return false;
    auto *e = static_cast<hal_brx_route_cache_entry *>(route->backend_data);
    if (!e) {
        uint32_t vrid = 0;
        if (!hal_brx_get_vrid(backend, route->tableid, &vrid)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Failed to get vrid for table %u", route->tableid);
            return false;
        }
        hal_brx_route_cache_key key;
        // Clears the whole key, padding included, so that no stray stack bytes end up in the
        // lookup key.
        std::memset(&key, 0, sizeof key);
        key.vrid = vrid;
        hal_ip_prefix_to_hw(route->dst.family, route->dst.addr, route->dst.prefixlen, &key.prefix);
        e = hal_brx_hw_route_cache_find(backend, &key);
        if (!e) {
            char text[128];
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "cache entry null for %s", hal_route_to_str(route, text));
            return false;
        }
        // Remembered so that the next query skips the lookup. The pointer must be renewed when the
        // route is programmed again, as route_update does after the pre-sync.
        route->backend_data = e;
    }
    // An entry made in the synchronous mode has no cookies: all zero.
    const hal_brx_route_cookies *c = hal_brx::l3::cookies_of(e);
    // With the zero cookies the comparison succeeds, so an entry without cookies is reported as
    // installed.
    const hal_brx_route_cookies none{};
    if (!c)
        c = &none;
    // A non-zero update cookie belongs to a later call than the creation, so it decides alone; the
    // create cookie counts for an entry that has not been updated.
    if (c->update_cookie)
        return hal_brx_l3_async_rt_hw_installed(backend, &c->update_cookie, &c->update_ver);
    return hal_brx_l3_async_rt_hw_installed(backend, &c->create_cookie, &c->create_ver);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_route_hw_installed);

// Takes ownership of the payload in every case: it is freed at once when the layer-3 tables are
// absent, and otherwise stays with the job until polled. The payload must therefore come from the
// malloc family.
void hal_brx_l3_insert_pending_resync_job(hal_brx_backend *, void *payload)
{
    hal_brx_l3_module_data *data = l3();
    if (!data || !data->tableid_ht) {
        std::free(payload);
        return;
    }
    auto *job = HAL_BRX_CALLOC_OF(resync_job, 1);
    job->cookie = data->async.last_route_cookie;
    job->version = data->async.last_route_cookie_ver;
    job->payload = payload;
    dll_enqueue(&data->resync_jobs, job);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Scheduling resync job or last_route_cookie 0x%lx last_route_cookie_ver %u ",
                   static_cast<unsigned long>(job->cookie), job->version);
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_insert_pending_resync_job);

// Hands out at most one job per call, and ownership of its payload passes to the caller. When the
// result is false, *payload is not written.
bool hal_brx_l3_poll_pending_resync_job(hal_brx_backend *, void **payload)
{
    if (!payload) {
        HAL_BRX_INFO("resync job NULL");
        return false;
    }
    hal_brx_l3_module_data *data = l3();
    if (!data || !data->tableid_ht)
        return false;
    auto *job = static_cast<resync_job *>(dll_peek_head(&data->resync_jobs));
    // Looking at the head is enough. Jobs are queued with pairs that do not decrease, so if the
    // head still waits, those behind it have nothing earlier to wait for.
    if (!job || !installed(data->async, job->cookie, job->version))
        return false;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "Pending job with cookie 0x%lx ver %u installed",
                   static_cast<unsigned long>(job->cookie), job->version);
    dll_dequeue(&data->resync_jobs);
    *payload = job->payload;
    // Frees the wrapper alone, as the payload now belongs to the caller.
    std::free(job);
    return true;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_poll_pending_resync_job);

// For jobs that were not handed out by the poll; a polled job has already been freed there.
void hal_brx_l3_resync_job_free(void *job)
{
    if (!job)
        return;
    std::free(static_cast<resync_job *>(job)->payload);
    std::free(job);
}

// Queued behind the last cookie issued, so the daemon receives it after the routes programmed so
// far are acknowledged.
void hal_brx_l3_bond_resync_request(hal_brx_backend *backend)
{
    auto *payload = HAL_BRX_CALLOC_OF(bond_resync_payload, 1);
    payload->kind = 2;
    hal_brx_l3_insert_pending_resync_job(backend, payload);
}

// Checks router interfaces first, then ECMP groups; one waiting entry of either sort is enough for
// true.
bool hal_brx_l3_is_any_cleaup_pending(hal_brx_backend *backend)
{
    hal_brx_l3_module_data *data = l3();
    if (!data)
        return false;
    const int pending = hash_table_count(data->rif_del_pending_ht);
    if (pending) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "L3 RIF pending delete count %d, delay consume port config", pending);
        return true;
    }
    hal_brx_nexthop_module_data *nh = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    if (nh && !dll_is_empty(&nh->pending_del_list)) {
        hal_brx_ecmp_id id{};
        // The id serves the log line alone: the list is not empty, so the answer is true even if
        // the head has no id to print.
        if (hal_brx_ecmp_pending_del_head_id(backend, &id))
            HAL_BRX_DBG_ON(HAL_BRX_LOG_L3, "%s: ECMP(%d, %d, %ld) cleanup still pending", __func__,
                           static_cast<int>(id.sdk_id), static_cast<int>(id.clone_id), static_cast<long>(id.hal_id));
        return true;
    }
    return false;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_l3_is_any_cleaup_pending);

// Resolves the interface to a router interface id, a GRE tunnel id or both, then walks the ECMP
// groups for a next hop that uses either. An interface that resolves to neither has no users.
bool hal_brx_ecmp_users_exists(hal_brx_backend *backend, const hal_if_key *key)
{
    if (!key)
        return false;
    bool have_tunnel = false;
    uint32_t tunnel_id = 0;
    // A tunnel interface key: its type, then the tunnel kind in the byte after it.
    if (key->type == kIfTypeTunnel && reinterpret_cast<const uint8_t *>(key)[4] == kTunnelGre) {
        hal_brx_logical_gre_key gre_key{};
        if (hal_brx_logical_gre_key_make(backend, key, &gre_key)) {
            if (const hal_brx_gre_tunnel_entry *gre = hal_brx_logical_gre_find_by_key(backend, &gre_key)) {
                have_tunnel = true;
                tunnel_id = gre->tunnel_id;
            }
        }
    }
    bool have_rif = false;
    kq_router_interface_t rif = 0;
    // An interface record may exist without a router interface; the invalid id marks that case and
    // must not be matched against next hops.
    if (const hal_brx_if_t *ifp = hal_brx_ifp_get(backend, key); ifp && ifp->l3_intf_id != hal_brx_rif_invalid_id()) {
        have_rif = true;
        rif = ifp->l3_intf_id;
    }
    if (!have_rif && !have_tunnel)
        return false;
    hal_brx_nexthop_module_data *nh = hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>();
    if (!nh || !nh->ecmp_sdk_id_ht)
        return false;
    // Carries the search values and the result through the single context pointer, because a
    // lambda passed as a plain callback cannot capture.
    struct walk {
        bool have_rif, have_tunnel;
        kq_router_interface_t rif;
        uint32_t tunnel_id;
        bool found;
    } w{have_rif, have_tunnel, rif, tunnel_id, false};
    hash_table_foreach(
        nh->ecmp_sdk_id_ht,
        [](void *value, void *arg) {
            auto *w = static_cast<walk *>(arg);
            const auto *ecmp = static_cast<const hal_brx_ecmp *>(value);
            for (uint32_t i = 0; i < ecmp->ecmp_data.num_next_hops; ++i) {
                const kq_next_hop_key_t &k = ecmp->ecmp_data.nh_key[i].hw_key;
                uint32_t tid = 0;
                if (k.type == kNhKeyTunnel) {
                    // In a tunnel key the tunnel id follows the IP address in the raw bytes. It is
                    // copied out with memcpy because that position need not be aligned for a
                    // direct read.
                    std::memcpy(&tid, k.next_hop_key_entry.raw + sizeof(kq_ip_addr_t), sizeof tid);
                    if (w->have_tunnel && tid == w->tunnel_id)
                        w->found = true;
                } else if (w->have_rif) {
                    kq_router_interface_t nh_rif = 0;
                    // Tunnel hops take the other branch and are compared by tunnel id alone, so
                    // this test sees the remaining key types.
                    w->found = hal_brx_nh_key_rif_get(&k, &nh_rif) && nh_rif == w->rif;
                }
                // Must follow each hop directly: the next hop would assign found anew and could
                // lose a match.
                if (w->found)
                    return HASH_TABLE_WALK_STOP;
            }
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    return w.found;
}
HAL_BRX_BACKEND_OPS_SLOT(hal_brx_ecmp_users_exists);

} // extern "C"
