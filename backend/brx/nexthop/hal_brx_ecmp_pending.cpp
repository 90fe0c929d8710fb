// Deferred destruction of containers in asynchronous route mode: while the
// SDK may still be installing routes that point at a container whose last
// user left, the container stays (skipped by sharing) and a job destroys it
// once the routes queued before it are acknowledged.
#include <cstdlib>
#include "core/hal_brx_status.h"
#include <ctime>
#include <vector>

#include "core/hal_brx_backend.h"
#include "hal_brx_ecmp.h"
#include "l3/hal_brx_l3.h"
#include "l3/hal_brx_l3_internal.h"
#include "l3/hal_brx_l3_route.h"
#include "l3/hal_brx_l3_route_async.h"
#include "hal_brx_ecmp_pending.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_start_mode.h"
#include "sdkwrapper/hal_brx_sdk_l2_wrap.h"
#include "sdkwrapper/hal_brx_sdk_l3_wrap.h"
#include "sdkwrapper/hal_brx_sdk_nexthop_wrap.h"
#include "utils/hal_brx_alloc.h"

// Route cookies order the work here: a job records the cookie last issued when it was queued, and
// the poll takes jobs from the head until it meets one whose routes are not installed. A job holds
// a copy of the container's id, not a pointer, so the poll looks the container up again and
// destroys it only while HAL_BRX_ECMP_PENDING_DELETE is set. Destruction goes from hardware to
// registered state to memory, and a refusal by the hardware keeps the job for another poll. When
// at least one job completes, the waiting RIF and D-VNI deletions are retried too.
#define ECMP_ID_FMT "(%d, %d, %ld)"
#define ECMP_ID_ARGS(e)                                                                            \
    static_cast<int>((e)->ecmp_id.sdk_id), static_cast<int>((e)->ecmp_id.clone_id),                \
        static_cast<long>((e)->ecmp_id.hal_id)

namespace {

// The cookie pair marks the last route issued before queueing; the id is a copy, so the job stays
// valid if the container goes away first.
struct hal_brx_ecmp_pending_del_job {
    uint64_t cookie;
    uint32_t cookie_ver;
    hal_brx_ecmp_id ecmp_id;
};

// At most one debug dump per day for refused deferred destroys.
time_t last_collect = 0;

// Null when the module is not there; the module is asked for first, so callers only need to test
// the pointer.
hal_brx_nexthop_module_data *nh_data()
{
    return hal_brx_module_get(HAL_BRX_MODULE_NEXTHOP) ? hal_brx::data_of<HAL_BRX_MODULE_NEXTHOP>() : nullptr;
}

hal_brx_l3_module_data *l3_data()
{
    return hal_brx_module_get(HAL_BRX_MODULE_L3) ? hal_brx::data_of<HAL_BRX_MODULE_L3>() : nullptr;
}

// Deletes the RIF, then the FID. KQ_STATUS_ENTRY_NOT_FOUND counts as done, so a retry whose RIF is
// already gone still goes on to the FID. With vfid 0 the RIF's status alone decides.
int dvni_retry(void *value, void *arg)
{
    auto *e = static_cast<hal_brx_dvni_pending_entry *>(value);
    kq_status_t st = hal_brx_rif_delete(static_cast<hal_brx_backend *>(arg), e->vfid, e->rif,
                                        static_cast<uint16_t>(e->vrid), e->mac);
    if ((st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ENTRY_NOT_FOUND) && e->vfid)
        st = hal_brx_fid_dealloc(static_cast<hal_brx_backend *>(arg), e->vfid);
    // Another status keeps the entry in the table for a later poll.
    if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_ENTRY_NOT_FOUND)
        return HASH_TABLE_WALK_CONTINUE;
    std::free(e);
    return HASH_TABLE_WALK_REMOVE;
}

int rif_id_collect(const void *key, size_t, void *, void *arg)
{
    static_cast<std::vector<kq_router_interface_t> *>(arg)->push_back(
        *static_cast<const kq_router_interface_t *>(key));
    return HASH_TABLE_WALK_CONTINUE;
}

} // namespace

extern "C" {

// Cookie and version must both match: cookie 7 version 2 against acknowledged 7 version 1 still
// counts as pending. Without the L3 module the answer is 0.
uint8_t hal_brx_is_any_route_pending_completion(hal_brx_backend *backend)
{
    if (!l3_data())
        return 0;
    uint64_t cookie = 0, ack = 0;
    uint32_t ver = 0, ack_ver = 0;
    hal_brx_l3_async_rt_get_cookie(backend, &cookie, &ver, &ack, &ack_ver);
    return cookie != ack || ver != ack_ver;
}

// Peeks without dequeuing, and leaves *id untouched when it returns false.
bool hal_brx_ecmp_pending_del_head_id(hal_brx_backend *, hal_brx_ecmp_id *id)
{
    hal_brx_nexthop_module_data *data = nh_data();
    const auto *job = data ? static_cast<const hal_brx_ecmp_pending_del_job *>(dll_peek_head(&data->pending_del_list)) : nullptr;
    if (!job)
        return false;
    *id = job->ecmp_id;
    return true;
}

// A return of 0 means nothing was queued and the flag was not set, so the container is still the
// caller's to deal with.
HAL_BRX_NODISCARD uint8_t hal_brx_ecmp_del_pending_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp)
{
    hal_brx_nexthop_module_data *data = nh_data();
    if (!data || !l3_data() || !hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id))
        return 0;
    uint64_t ack = 0;
    uint32_t ack_ver = 0;
    auto *job = HAL_BRX_CALLOC_OF(hal_brx_ecmp_pending_del_job, 1);
    // Only the issued pair is kept; the acknowledged pair is read because the call returns both.
    hal_brx_l3_async_rt_get_cookie(backend, &job->cookie, &job->cookie_ver, &ack, &ack_ver);
    job->ecmp_id = ecmp->ecmp_id;
    dll_enqueue(&data->pending_del_list, job);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP,
                   "ECMP " ECMP_ID_FMT " scheduled for deletion on async completion: route cookie 0x%lx cookie ver %u",
                   ECMP_ID_ARGS(ecmp), static_cast<unsigned long>(job->cookie), job->cookie_ver);
    // The poll destroys only containers with this flag; clearing it turns the queued job into a
    // no-op.
    ecmp->flags |= HAL_BRX_ECMP_PENDING_DELETE;
    return 1;
}

// On success the container is freed and must not be touched again; on 0 its software state is
// intact, so the call can be repeated. A container without a valid SDK id skips the hardware step.
HAL_BRX_NODISCARD uint8_t hal_brx_delete_pending_ecmp(hal_brx_backend *backend, hal_brx_ecmp *ecmp)
{
    if (hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id)) {
        const kq_status_t st = hal_brx_hw_ecmp_set(backend, KQ_ACCESS_CMD_DESTROY, ecmp);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR ECMP: failed to release ecmp %d from hw status %s",
                        static_cast<int>(ecmp->ecmp_id.sdk_id), kq_status_str(st));
            hal_brx_debug_collect(&last_collect, "ecmp", nullptr);
            return 0;
        }
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: successfully destroyed ecmp " ECMP_ID_FMT " in hw", ECMP_ID_ARGS(ecmp));
    }
    hal_brx::dropped(hal_brx_ecmp_state_unset(backend, ecmp), hal_brx::why::logged);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: backend released ecmp " ECMP_ID_FMT, ECMP_ID_ARGS(ecmp));
    // Freed last, because the message above still reads its id.
    hal_brx_ecmp_sw_free(backend, ecmp);
    return 1;
}

void hal_brx_ecmp_poll_pending_del_job(void *)
{
    hal_brx_backend *backend = hal_brx_backend_get();
    hal_brx_nexthop_module_data *data = nh_data();
    hal_brx_l3_module_data *l3 = l3_data();
    if (!data || !l3 || !dll_peek_head(&data->pending_del_list))
        return;
    // Failed jobs are set aside here: put straight back on the pending list, they would be peeked
    // again in the same loop, which might then never end.
    dll_list retry;
    dll_init(&retry);
    uint32_t completed = 0;
    while (auto *job = static_cast<hal_brx_ecmp_pending_del_job *>(dll_peek_head(&data->pending_del_list))) {
        // Later jobs were queued later: they wait too.
        if (!hal_brx_l3_async_rt_hw_installed(backend, &job->cookie, &job->cookie_ver))
            break;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "Pending job with cookie 0x%lx ver %uinstalled",
                       static_cast<unsigned long>(job->cookie), job->cookie_ver);
        bool done = true;
        // A container that is gone, or no longer flagged, completes the job without a destroy.
        hal_brx_ecmp *e = hal_brx_ecmp_find_by_sdk_id(backend, job->ecmp_id);
        if (e && (e->flags & HAL_BRX_ECMP_PENDING_DELETE) && !hal_brx_delete_pending_ecmp(backend, e)) {
            HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ecmp-pending: delete failed ecmp-id %d",
                           static_cast<int>(job->ecmp_id.sdk_id));
            done = false;
        }
        (void)dll_dequeue(&data->pending_del_list);
        if (done) {
            std::free(job);
            ++completed;
        } else {
            dll_enqueue(&retry, job);
        }
    }
    // Failed jobs return to the tail, behind those still waiting for their cookie.
    while (void *job = dll_dequeue(&retry))
        dll_enqueue(&data->pending_del_list, job);
    if (!completed)
        return;
    // Counted before the retries, so the closing message shows what was waiting, not what is left.
    const int rifs = hash_table_count(l3->rif_del_pending_ht);
    const int dvnis = hash_table_count(l3->dvni_pending_ht);
    if (dvnis)
        hash_table_foreach(l3->dvni_pending_ht, dvni_retry, backend);
    if (rifs) {
        // A retry that succeeds frees its entry: walk a copy of the ids.
        std::vector<kq_router_interface_t> ids;
        hash_table_foreach_key(l3->rif_del_pending_ht, rif_id_collect, &ids);
        for (kq_router_interface_t id : ids)
            // A RIF still in use stays pending, tried again by the next pass over the pending deletes.
            hal_brx::dropped(hal_brx_l3_intf_del_pending_try_del(backend, id), hal_brx::why::best_effort_cleanup);
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "%s: rif_del_pending_ht count %u dvni_pending_ht count %u", __func__,
                   static_cast<unsigned>(rifs), static_cast<unsigned>(dvnis));
}

// Frees the job records alone; the containers they name are not touched.
void hal_brx_ecmp_pending_del_list_free(hal_brx_nexthop_module_data *data)
{
    if (!data->pending_del_list.head.next)
        return;  // never started: the mode was off
    while (void *job = dll_dequeue(&data->pending_del_list))
        std::free(job);
}

} // extern "C"
