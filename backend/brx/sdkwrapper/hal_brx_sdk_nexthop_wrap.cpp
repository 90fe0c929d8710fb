// ECMP containers in the SDK.  Each container shape is made by a fixed
// sequence of SDK calls; any failure of a create undoes what the sequence
// made, so a failed create leaves no container behind and the record says
// so (sdk_id 0).
#include "hal_brx_sdk_nexthop_wrap.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <hal_core.h>

#include "datapath/hal_brx_datapath.h"
#include "datapath/hal_brx_datapath_hash.h"
#include "nexthop/hal_brx_ecmp.h"
#include "nexthop/hal_brx_ecmp_onlink.h"
#include "core/hal_brx_log.h"
#include "stats/hal_brx_stat.h"
#include "stats/hal_brx_stat_counters.h"
#include "../utils/hal_brx_alloc.h"
#include "hal_brx_sdk_call.h"
#include "hal_brx_sdk_counter_wrap.h"
#include "core/hal_brx_status.h"

namespace {

// SDK wrapper lines that name the SDK function (no logging node switches it).
constexpr uint64_t kLogSdkWrap = 0x2000;
// The group size every MPLS container gets.
constexpr uint32_t kMplsGroupSize = 512;
// The adaptive group size when the daemon's configuration gives none.
constexpr uint32_t kArDefaultGroupSize = 64;

// These two shorten the log lines below. The command arrives as a plain uint32_t, so it is cast to
// the int that the SDK's name lookup takes.
const char *cmd_str(uint32_t cmd) { return kq_access_cmd_str(static_cast<int>(cmd)); }
const char *st_str(kq_status_t st) { return kq_status_str(st); }

// The converted next-hop array of one call, freed on every way out.
struct nh_array_free {
    // The array is allocated C-style by HAL_BRX_CALLOC_OF, so it has to go back through free; the
    // default delete[] of unique_ptr would not match that allocation.
    void operator()(kq_next_hop_t *p) const { std::free(p); }
};
using nh_array = std::unique_ptr<kq_next_hop_t[], nh_array_free>;

// Stops the process on a null record, on missing key or data arrays, and on a record with no next
// hops. hal_brx_hw_ecmp_set runs it for each command, so even a destroy needs a record that still
// carries its next hops.
void ecmp_preconditions(const hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(ecmp);
    KESTD_FATAL_ASSERT(ecmp->ecmp_data.nh_key && ecmp->ecmp_data.nh_data);
    KESTD_FATAL_ASSERT(ecmp->ecmp_data.num_next_hops);
}

// One SDK next hop per record next hop, in the record's order.
nh_array hal_brx_ecmp_to_kq_next_hop_t(const hal_brx_ecmp *ecmp)
{
    ecmp_preconditions(ecmp);
    // The key and data arrays run in parallel and must both hold at least num_next_hops entries:
    // with 3 next hops, entries 0 to 2 of each are joined pairwise into nh[0] to nh[2]. The result
    // is a copy, so later changes to the record do not reach it.
    const uint32_t n = ecmp->ecmp_data.num_next_hops;
    nh_array nh(HAL_BRX_CALLOC_OF(kq_next_hop_t, n));
    for (uint32_t i = 0; i < n; ++i) {
        nh[i].next_hop_key = ecmp->ecmp_data.nh_key[i].hw_key;
        nh[i].next_hop_data = ecmp->ecmp_data.nh_data[i].nh_data;
    }
    return nh;
}

// Empty create (count 0) and fill (command 15, all next hops).
HAL_BRX_NODISCARD kq_status_t ecmp_empty_create(kq_ecmp_id_t *id, kq_next_hop_t *nh)
{
    // The SDK takes the count by pointer, so a local holds it. The 0 is what makes the container
    // empty, even though the caller passes its full next-hop array.
    uint32_t count = 0;
    return hal_brx_sdk_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_CREATE, id, nh, &count);
}

HAL_BRX_NODISCARD kq_status_t ecmp_fill(kq_ecmp_id_t *id, kq_next_hop_t *nh, uint32_t n)
{
    // The count goes in through a copy, so the caller's n stays as it was for the log lines and
    // for a later undo.
    uint32_t count = n;
    return hal_brx_sdk_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_SET, id, nh, &count);
}

// Destroys by id alone: the next-hop list is null, while the count still carries the record's
// number of next hops. The id is passed by pointer, so callers hand in a local copy and keep the
// record's id out of the SDK's reach.
HAL_BRX_NODISCARD kq_status_t ecmp_destroy(kq_ecmp_id_t *id, uint32_t n)
{
    uint32_t count = n;
    return hal_brx_sdk_router_ecmp_set(brx_handle, KQ_ACCESS_CMD_DESTROY, id, nullptr, &count);
}

// Create and destroy pass for each kind of container. Set passes only where set_allowed is true,
// which is the static and adaptive paths; a set on a resilient or MPLS container ends in the fatal
// assertion.
void check_cmd(uint32_t cmd, bool set_allowed)
{
    KESTD_FATAL_ASSERT(cmd == KQ_ACCESS_CMD_CREATE || cmd == KQ_ACCESS_CMD_DESTROY ||
                       (set_allowed && cmd == KQ_ACCESS_CMD_SET));
}

// A create that failed part-way: the container it made goes again, and the
// record names none (a stale id could later destroy a container the SDK has
// given to someone else).  tag starts the error line ("ECMP:", "ECMP-MPLS:").
void failed_create_undo(hal_brx_ecmp *ecmp, hal_brx_ecmp_id *local, uint32_t n, const char *tag)
{
    // The id is taken from local, not from the record, because the adaptive path writes the record
    // only after its last step. If the very first SDK call failed, local is still
    // zero-initialised, nothing is destroyed, and only the record's id is cleared.
    if (hal_brx_ecmp_sdk_id_valid(local)) {
        const kq_status_t dst = ecmp_destroy(&local->sdk_id, n);
        // A failed clean-up is only logged. The caller goes on to return the status of the step
        // that broke the create, which is the one that explains the failure.
        if (dst != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR %s cmd %s failed: %s, during error handling", tag, cmd_str(KQ_ACCESS_CMD_DESTROY),
                        st_str(dst));
    }
    ecmp->ecmp_id.sdk_id = 0;
}

// The timers of a resilient or MPLS container: a timer given as 0 keeps the
// configured one.  kind names the container in the lines ("resilient").
HAL_BRX_NODISCARD kq_status_t container_timers_set(const hal_brx_ecmp *ecmp, kq_ecmp_attributes_t attr, uint32_t active_timer,
                                 uint32_t max_unbalanced_timer, uint32_t active, uint32_t unbalanced,
                                 const char *kind)
{
    // Each timer falls back on its own. With configured values 10 and 60, a call with active_timer
    // 0 and max_unbalanced_timer 30 sends 10 and 30. A caller therefore cannot ask for a timer of
    // 0. attr was passed by value, so the caller's copy does not change.
    attr.active_flow_timer = active_timer ? active_timer : active;
    attr.max_unbalanced_time = max_unbalanced_timer ? max_unbalanced_timer : unbalanced;
    // The container is addressed through the id in the record, so a create must store the new id
    // there before it comes here.
    const kq_status_t st = hal_brx_sdk_router_ecmp_attributes_set(brx_handle, ecmp->ecmp_id.sdk_id, &attr);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR ECMP: Failed to set %s container attributes for ecmp (%ld, %d)\n", kind,
                    static_cast<long>(ecmp->ecmp_id.hal_id), ecmp->ecmp_id.sdk_id);
    else
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: successfully set %s container attributes for ecmp (%ld, %d)\n", kind,
                       static_cast<long>(ecmp->ecmp_id.hal_id), ecmp->ecmp_id.sdk_id);
    return st;
}

// Registers the on-link neighbours a new container needs before any SDK container call is made.
// Set and destroy pass straight through, so a set registers nothing for next hops it brings in.
HAL_BRX_NODISCARD kq_status_t hal_brx_hw_ecmp_pre_set(hal_brx_backend *backend, uint32_t cmd, hal_brx_ecmp *ecmp)
{
    if (cmd != KQ_ACCESS_CMD_CREATE)
        return KQ_STATUS_SUCCESS;
    if (!hal_brx_ecmp_onlink_host_set(backend, ecmp)) {
        HAL_BRX_ERR("ERR ECMP: onlink host set failed");
        return KQ_STATUS_ERROR;
    }
    return KQ_STATUS_SUCCESS;
}

// Counterpart of hal_brx_hw_ecmp_pre_set: gives up the on-link registrations. It acts only on
// destroy, which is also the command hal_brx_hw_ecmp_set passes to roll back a failed create.
kq_status_t hal_brx_hw_ecmp_post_set(hal_brx_backend *backend, uint32_t cmd, hal_brx_ecmp *ecmp)
{
    if (cmd == KQ_ACCESS_CMD_DESTROY)
        hal_brx_ecmp_onlink_host_unset(backend, ecmp);
    return KQ_STATUS_SUCCESS;
}

// An IP container is made in one SDK call, a non-IP one in three: empty create, attributes, fill.
// Each case leaves its status in st and breaks out to the shared success and failure handling at
// the end, except for a destroy that has nothing to do.
HAL_BRX_NODISCARD kq_status_t hal_brx_hw_ecmp_static_set(hal_brx_backend *backend, uint32_t cmd, hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(ecmp->ecmp_type == KQ_ECMP_TYPE_STATIC);
    check_cmd(cmd, true);
    const uint32_t n = ecmp->ecmp_data.num_next_hops;
    // Holds the SDK id while the command runs. It starts at zero, so the failure code can tell
    // whether a container was made at all.
    hal_brx_ecmp_id local{};
    nh_array nh;
    kq_status_t st = KQ_STATUS_SUCCESS;
    // Next hops without a counter before this create: a counter they have
    // after it was bound by it, and a failed create gives it back.

    switch (cmd) {
    case KQ_ACCESS_CMD_CREATE: {
        // The statistics call comes before the conversion because the array is a snapshot:
        // anything it stores in the record's next-hop data has to be there when the copy is taken.
        // Its status is dropped on purpose, so a container is still created when counters cannot
        // be had.
        hal_brx::dropped(hal_brx_stats_ecmp_set(backend, ecmp), hal_brx::why::logged);
        nh = hal_brx_ecmp_to_kq_next_hop_t(ecmp);
        // Picks the command of the last step. With 4 next hops, an IP container gets one CREATE
        // with count 4; a non-IP one gets CREATE with count 0, then its attributes, then SET with
        // count 4 on the id just made.
        uint32_t fill_cmd = KQ_ACCESS_CMD_CREATE;
        if (hal_brx_ecmp_container_is_non_ip(ecmp)) {
            st = ecmp_empty_create(&local.sdk_id, nh.get());
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR ECMP: cmd %s failed %s: empty ecmp static container of type non-ip\n", cmd_str(cmd),
                            st_str(st));
                break;
            }
            KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&local));
            // The container type has to be set while the container is still empty, before the next
            // hops are filled in. The remaining attributes stay zero.
            kq_ecmp_attributes_t attr{};
            attr.ecmp_type = KQ_ECMP_TYPE_STATIC;
            attr.container_type = ecmp->ecmp_data.container_type;
            st = hal_brx_sdk_router_ecmp_attributes_set(brx_handle, local.sdk_id, &attr);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR ECMP: Failed to set non-ip container attributes for ecmp (%ld, %d)\n",
                            static_cast<long>(ecmp->ecmp_id.hal_id), local.sdk_id);
                break;
            }
            fill_cmd = KQ_ACCESS_CMD_SET;
        }
        uint32_t count = n;
        st = hal_brx_sdk_router_ecmp_set(brx_handle, fill_cmd, &local.sdk_id, nh.get(), &count);
        if (st != KQ_STATUS_SUCCESS)
            break;
        KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&local));
        // The record learns the id only once the container is complete, so the failure path has to
        // work from local.
        ecmp->ecmp_id.sdk_id = local.sdk_id;
        break;
    }
    case KQ_ACCESS_CMD_SET:
        hal_brx::dropped(hal_brx_stats_ecmp_set(backend, ecmp), hal_brx::why::logged);
        // The SDK gets a copy of the id. After a successful fill the assertion compares that copy
        // with the record, because a set must keep the same container: other users refer to it by
        // this id.
        local = ecmp->ecmp_id;
        nh = hal_brx_ecmp_to_kq_next_hop_t(ecmp);
        st = ecmp_fill(&local.sdk_id, nh.get(), n);
        if (st == KQ_STATUS_SUCCESS)
            KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_equal(&local, &ecmp->ecmp_id));
        break;
    default:  // destroy
        // A record without an SDK id, such as one left by a failed create, has nothing to destroy.
        // Returning success here makes a repeated destroy harmless.
        if (!hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id))
            return KQ_STATUS_SUCCESS;
        // The counters are released first, while the container they are bound to still exists and
        // its id can be used for the unbind.
        hal_brx_stats_ecmp_unset(backend, ecmp);
        local = ecmp->ecmp_id;
        st = ecmp_destroy(&local.sdk_id, n);
        // Counters a refused unbind kept were bound to this container alone:
        // gone with it, they are free, and the record goes without naming them.
        if (st == KQ_STATUS_SUCCESS)
            hal_brx_stats_ecmp_unbound_free(backend, ecmp);
        break;
    }

    if (st == KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: cmd %s success for ecmp %d with %d nexthops", cmd_str(cmd),
                       ecmp->ecmp_id.sdk_id, n);
        return st;
    }
    HAL_BRX_ERR("ERR ECMP: cmd %s failed: %s, ecmp-id %d, nexthops %d", cmd_str(cmd), st_str(st), local.sdk_id, n);
    // The statistics release frees every next-hop counter of the record, a
    // failed create's (which has no SDK id to unbind from) included.
    hal_brx_stats_ecmp_unset(backend, ecmp);
    // Only a create clears the id. After a failed set or destroy the record keeps it, so that the
    // container can still be named in a later attempt.
    if (cmd == KQ_ACCESS_CMD_CREATE) {
        if (hal_brx_ecmp_sdk_id_valid(&local)) {
            const kq_status_t dst = ecmp_destroy(&local.sdk_id, n);
            if (dst != KQ_STATUS_SUCCESS)
                HAL_BRX_ERR("ERR ECMP: ecmp %d cmd %s failed: %s, during error handling", local.sdk_id,
                            cmd_str(KQ_ACCESS_CMD_DESTROY), st_str(dst));
        }
        ecmp->ecmp_id.sdk_id = 0;
    }
    return st;
}

// Builds the container either as a clone of an existing one or from an empty create plus
// attributes; both ways then meet in the same fill. Destroy needs only the SDK id.
HAL_BRX_NODISCARD kq_status_t hal_brx_hw_ecmp_resilient_set(hal_brx_backend *backend, uint32_t cmd, hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(ecmp->ecmp_type == KQ_ECMP_TYPE_RESILIENT);
    check_cmd(cmd, false);
    const uint32_t n = ecmp->ecmp_data.num_next_hops;
    hal_brx_ecmp_id local{};
    kq_status_t st = KQ_STATUS_SUCCESS;

    if (cmd == KQ_ACCESS_CMD_CREATE) {
        nh_array nh = hal_brx_ecmp_to_kq_next_hop_t(ecmp);
        // The loop body runs once. It exists so that each failed step can break to the shared
        // error handling below, where the undo takes place.
        do {
            // With a valid clone_id the new container is derived from that parent, and neither the
            // empty create nor the timer step runs. The fill further down still writes this
            // record's own next hops into it.
            if (hal_brx_ecmp_clone_id_valid(&ecmp->ecmp_id)) {
                st = hal_brx_sdk_router_ecmp_clone_set(brx_handle, ecmp->ecmp_id.clone_id, &local.sdk_id);
                if (st != KQ_STATUS_SUCCESS) {
                    HAL_BRX_ERR("ERR ECMP: cmd %s failed %s: cloning from ecmp %d failed\n", cmd_str(cmd), st_str(st),
                                ecmp->ecmp_id.clone_id);
                    break;
                }
                KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&local));
                ecmp->ecmp_id.sdk_id = local.sdk_id;
            } else {
                st = ecmp_empty_create(&local.sdk_id, nh.get());
                if (st != KQ_STATUS_SUCCESS) {
                    HAL_BRX_ERR("ERR ECMP: cmd %s failed %s: empty ecmp resilient container\n", cmd_str(cmd),
                                st_str(st));
                    break;
                }
                KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&local));
                // Stored before the container is finished because the timer call below reads the
                // id from the record. If a later step fails, failed_create_undo sets it back to 0.
                ecmp->ecmp_id.sdk_id = local.sdk_id;
                // The two zeros ask for the configured timers. This step also sets the container
                // type and group size, so it belongs between the empty create and the fill. It
                // fails when resilient hashing is disabled, so a resilient container that is not a
                // clone cannot be created then.
                st = hal_brx_hw_ecmp_resilient_timer_set(backend, ecmp, 0, 0);
                if (st != KQ_STATUS_SUCCESS) {
                    HAL_BRX_ERR("ERR ECMP: resilient container timer set failed %s:", st_str(st));
                    break;
                }
            }
            // Both ways of making the container arrive here with its id in local. For a clone,
            // this is the step that replaces the parent's next hops with those of the record.
            st = ecmp_fill(&local.sdk_id, nh.get(), n);
            if (st != KQ_STATUS_SUCCESS)
                HAL_BRX_ERR("ERR ECMP: cmd %s failed %s: ecmp %d nexthops %d", cmd_str(KQ_ACCESS_CMD_SET), st_str(st),
                            local.sdk_id, n);
        } while (false);
    } else {
        if (!hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id))
            return KQ_STATUS_SUCCESS;
        local = ecmp->ecmp_id;
        st = ecmp_destroy(&local.sdk_id, n);
    }

    if (st == KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: cmd %s success for ecmp (%d, %d) with %d nexthops", cmd_str(cmd),
                       ecmp->ecmp_id.sdk_id, ecmp->ecmp_id.clone_id, n);
        return st;
    }
    HAL_BRX_ERR("ERR ECMP: cmd %s failed: %s, ecmp (%d, %d) with %d nexthops", cmd_str(cmd), st_str(st), local.sdk_id,
                ecmp->ecmp_id.clone_id, n);
    // A failed destroy skips the undo and leaves the id in the record, since the container may
    // still exist in the SDK.
    if (cmd == KQ_ACCESS_CMD_CREATE)
        failed_create_undo(ecmp, &local, n, "ECMP:");
    return st;
}

// A create takes three steps: empty container, adaptive attributes from the global ar_config, then
// the fill. A set only refills, so a later change of ar_config does not reach a container that
// already exists.
HAL_BRX_NODISCARD kq_status_t hal_brx_hw_ecmp_adaptive_set(hal_brx_backend *backend, uint32_t cmd, hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(ecmp->ecmp_type == KQ_ECMP_TYPE_ADAPTIVE);
    check_cmd(cmd, true);
    const uint32_t n = ecmp->ecmp_data.num_next_hops;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: handling AR ECMP cmd %s with %d nexthops", cmd_str(cmd), n);
    hal_brx_ecmp_id local{};
    kq_status_t st = KQ_STATUS_SUCCESS;

    switch (cmd) {
    case KQ_ACCESS_CMD_CREATE: {
        nh_array nh = hal_brx_ecmp_to_kq_next_hop_t(ecmp);
        st = ecmp_empty_create(&local.sdk_id, nh.get());
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR ECMP: cmd %s failed %s: empty ecmp adaptive container\n", cmd_str(cmd), st_str(st));
            break;
        }
        KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&local));
        kq_ecmp_attributes_t attr{};
        attr.ecmp_type = KQ_ECMP_TYPE_ADAPTIVE;
        // Only a configured type of exactly 1 gives a stateless container; each other value gives
        // 0.
        attr.ar_stateless = ar_config.ecmp_type == 1 ? 1 : 0;
        attr.container_type = ecmp->ecmp_data.container_type;
        // A configured size of 0 means not given and becomes 64, while a configured 128 is passed
        // on as 128.
        attr.group_size = ar_config.ecmp_group_size ? ar_config.ecmp_group_size : kArDefaultGroupSize;
        // Keeps in the record which configured type the container was built with, as ar_config may
        // change afterwards.
        ecmp->ar_ecmp_type = static_cast<uint8_t>(ar_config.ecmp_type);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP:set AR attributes for ecmp (%ld, %d) - ar-ecmp-type (%d) ecmp size (%d)\n",
                       static_cast<long>(ecmp->ecmp_id.hal_id), ecmp->ecmp_id.sdk_id, attr.ar_stateless,
                       attr.group_size);
        st = hal_brx_sdk_router_ecmp_attributes_set(brx_handle, local.sdk_id, &attr);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR ECMP: Failed to set adaptive container attributes for ecmp (%ld, %d)\n",
                        static_cast<long>(ecmp->ecmp_id.hal_id), local.sdk_id);
            break;
        }
        st = ecmp_fill(&local.sdk_id, nh.get(), n);
        if (st != KQ_STATUS_SUCCESS) {
            // A parameter error gets its own hint because the SDK status alone does not point to
            // the next-hop mix as the reason. The general error line further down is still written
            // as well.
            if (st == KQ_STATUS_PARAM_ERROR)
                HAL_BRX_ERR("ERR ECMP-AR: adaptive-routing ECMP config parameter-error; mix of AR and non-AR nexthops");
            break;
        }
        KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&local));
        // Unlike the resilient and MPLS paths, the id is stored last. Nothing before this point
        // reads it from the record, because the attributes are set through local.sdk_id.
        ecmp->ecmp_id.sdk_id = local.sdk_id;
        break;
    }
    case KQ_ACCESS_CMD_SET: {
        local = ecmp->ecmp_id;
        nh_array nh = hal_brx_ecmp_to_kq_next_hop_t(ecmp);
        // Refills the existing container with the record's present next hops. The id must come
        // back unchanged, which the assertion checks on success.
        st = ecmp_fill(&local.sdk_id, nh.get(), n);
        if (st == KQ_STATUS_SUCCESS)
            KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_equal(&local, &ecmp->ecmp_id));
        break;
    }
    default:
        if (!hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id))
            return KQ_STATUS_SUCCESS;
        local = ecmp->ecmp_id;
        st = ecmp_destroy(&local.sdk_id, n);
        break;
    }

    if (st == KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: cmd %s success for AR ecmp %d with %d nexthops", cmd_str(cmd),
                       ecmp->ecmp_id.sdk_id, n);
        return st;
    }
    HAL_BRX_ERR("ERR ECMP: AR cmd %s failed: %s, nexthops %d", cmd_str(cmd), st_str(st), n);
    hal_brx_stats_ecmp_unset(backend, ecmp);
    if (cmd == KQ_ACCESS_CMD_CREATE)
        failed_create_undo(ecmp, &local, n, "ECMP: AR");
    return st;
}

// Sends the full attribute set, not just the timers, so type and group size are given again on
// each call. A timer of 0 selects the configured value.
HAL_BRX_NODISCARD kq_status_t hal_brx_hw_ecmp_mpls_timer_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, uint32_t active_timer,
                                           uint32_t max_unbalanced_timer)
{
    KESTD_FATAL_ASSERT(ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_MPLS);
    kq_ecmp_attributes_t attr{};
    // Fixed to static whatever ecmp_type the record holds, because MPLS containers are picked by
    // their container type alone.
    attr.ecmp_type = KQ_ECMP_TYPE_STATIC;
    attr.container_type = ecmp->ecmp_data.container_type;
    attr.group_size = kMplsGroupSize;
    uint32_t active = 0, unbalanced = 0;
    hal_brx_ecmp_mpls_timer_get(backend, &active, &unbalanced);
    return container_timers_set(ecmp, attr, active_timer, max_unbalanced_timer, active, unbalanced, "mpls");
}

// Follows the resilient sequence without the clone branch: empty create, attributes with timers,
// fill. There is no set, so check_cmd stops the process on one.
HAL_BRX_NODISCARD kq_status_t hal_brx_hw_ecmp_mpls_set(hal_brx_backend *backend, uint32_t cmd, hal_brx_ecmp *ecmp)
{
    KESTD_FATAL_ASSERT(ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_MPLS);
    check_cmd(cmd, false);
    const uint32_t n = ecmp->ecmp_data.num_next_hops;
    hal_brx_ecmp_id local{};
    kq_status_t st = KQ_STATUS_SUCCESS;

    if (cmd == KQ_ACCESS_CMD_CREATE) {
        nh_array nh = hal_brx_ecmp_to_kq_next_hop_t(ecmp);
        do {
            st = ecmp_empty_create(&local.sdk_id, nh.get());
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR ECMP: cmd %s failed %s: empty ecmp mpls container\n", cmd_str(cmd), st_str(st));
                break;
            }
            KESTD_FATAL_ASSERT(hal_brx_ecmp_sdk_id_valid(&local));
            // The timer call on the next step finds the container through the record, so the id
            // has to be there already. The undo clears it again if the create fails.
            ecmp->ecmp_id.sdk_id = local.sdk_id;
            st = hal_brx_hw_ecmp_mpls_timer_set(backend, ecmp, 0, 0);
            if (st != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR ECMP: mpls container timer set failed %s:", st_str(st));
                break;
            }
            st = ecmp_fill(&local.sdk_id, nh.get(), n);
            if (st != KQ_STATUS_SUCCESS)
                HAL_BRX_ERR("ERR ECMP: cmd %s failed %s: ecmp %d nexthops %d", cmd_str(KQ_ACCESS_CMD_SET), st_str(st),
                            local.sdk_id, n);
        } while (false);
    } else {
        if (!hal_brx_ecmp_sdk_id_valid(&ecmp->ecmp_id))
            return KQ_STATUS_SUCCESS;
        local = ecmp->ecmp_id;
        // The on-link registrations are not touched here; hal_brx_hw_ecmp_set releases them after
        // this returns success.
        st = ecmp_destroy(&local.sdk_id, n);
    }

    if (st == KQ_STATUS_SUCCESS) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP-MPLS: cmd %s success for ecmp %d with %d nexthops", cmd_str(cmd),
                       ecmp->ecmp_id.sdk_id, n);
        return st;
    }
    HAL_BRX_ERR("ERR ECMP-MPLS: cmd %s failed: %s, nexthops %d", cmd_str(cmd), st_str(st), n);
    if (cmd == KQ_ACCESS_CMD_CREATE)
        failed_create_undo(ecmp, &local, n, "ECMP-MPLS:");
    return st;
}

} // namespace

extern "C" {

// Entry point for all container kinds: registers on-link neighbours, hands over to the function
// for the kind, then releases or rolls back the registrations. The kind-specific functions undo
// their own SDK work, so only the neighbour part is left to this level.
kq_status_t hal_brx_hw_ecmp_set(hal_brx_backend *backend, uint32_t cmd, hal_brx_ecmp *ecmp)
{
    ecmp_preconditions(ecmp);
    // The MPLS test comes before the tests on ecmp_type and wins over them: an MPLS container
    // whose ecmp_type is resilient still takes the MPLS path. For the other containers, ecmp_type
    // must be one of the three handled values.
    const bool mpls = ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_MPLS;
    KESTD_FATAL_ASSERT(mpls || ecmp->ecmp_type == KQ_ECMP_TYPE_STATIC || ecmp->ecmp_type == KQ_ECMP_TYPE_RESILIENT ||
                       ecmp->ecmp_type == KQ_ECMP_TYPE_ADAPTIVE);

    // Must come first, because the next hops of a new container may depend on the on-link
    // neighbours. If it fails, no SDK container call is made, yet the create rollback below still
    // runs, so the unset has to cope with a set that did not complete.
    kq_status_t st = hal_brx_hw_ecmp_pre_set(backend, cmd, ecmp);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR ECMP: cmd %s pre hw processing failed", cmd_str(cmd));
    } else if (mpls) {
        st = hal_brx_hw_ecmp_mpls_set(backend, cmd, ecmp);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR ECMP-MPLS: failed to %s mpls ecmp in hw", cmd_str(cmd));
    } else if (ecmp->ecmp_type == KQ_ECMP_TYPE_STATIC) {
        st = hal_brx_hw_ecmp_static_set(backend, cmd, ecmp);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR ECMP: failed to %s static ecmp in hw", cmd_str(cmd));
    } else if (ecmp->ecmp_type == KQ_ECMP_TYPE_RESILIENT) {
        st = hal_brx_hw_ecmp_resilient_set(backend, cmd, ecmp);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR ECMP: failed to %s resilient ecmp in hw", cmd_str(cmd));
    } else {
        st = hal_brx_hw_ecmp_adaptive_set(backend, cmd, ecmp);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR ECMP: failed to %s adaptive ecmp in hw", cmd_str(cmd));
    }

    if (st == KQ_STATUS_SUCCESS) {
        // On a destroy the neighbours are released only now, after the container that used them is
        // gone. This also happens for a record that had no SDK id, as its destroy counts as
        // success. A failed destroy keeps the registrations.
        hal_brx_hw_ecmp_post_set(backend, cmd, ecmp);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_ECMP, "ECMP: cmd %s success for ecmp(%d, %d, %ld) with %d nexthops\n", cmd_str(cmd),
                       ecmp->ecmp_id.sdk_id, ecmp->ecmp_id.clone_id, static_cast<long>(ecmp->ecmp_id.hal_id),
                       ecmp->ecmp_data.num_next_hops);
        return st;
    }
    HAL_BRX_ERR("ERR ECMP: cmd %s failed: %s, ecmp-id %d nexthops %d", cmd_str(cmd), st_str(st), ecmp->ecmp_id.sdk_id,
                ecmp->ecmp_data.num_next_hops);
    // The on-link neighbour users registered for this create go again.
    if (cmd == KQ_ACCESS_CMD_CREATE)
        hal_brx_hw_ecmp_post_set(backend, KQ_ACCESS_CMD_DESTROY, ecmp);
    return st;
}

// Serves two uses: the create path calls it with two zeros to apply the configured timers, and a
// caller with its own values can change the timers of an existing container. The record must
// already hold the container's SDK id.
kq_status_t hal_brx_hw_ecmp_resilient_timer_set(hal_brx_backend *backend, hal_brx_ecmp *ecmp, uint32_t active_timer,
                                                uint32_t max_unbalanced_timer)
{
    const hal_brx_resilient_hash *info = hal_brx_datapath_resilient_hash_info(backend);
    // The daemon switches resilient hashing off while resilient containers
    // remain: they keep the timers they have.
    if (!info || !info->enabled) {
        HAL_BRX_ERR("ERR ECMP: Resilient hash is not enabled");
        return KQ_STATUS_MODULE_DISABLED;
    }
    // Checked after the test above, so with resilient hashing off the call returns its status
    // before the record is looked at. Only IP containers are accepted here; MPLS ones have their
    // own timer function.
    KESTD_FATAL_ASSERT(ecmp->ecmp_type == KQ_ECMP_TYPE_RESILIENT &&
                       ecmp->ecmp_data.container_type == KQ_ECMP_CONTAINER_TYPE_IP);
    kq_ecmp_attributes_t attr{};
    attr.ecmp_type = ecmp->ecmp_type;
    attr.container_type = ecmp->ecmp_data.container_type;
    // The group size comes from the resilient hash settings, not from the record, and is sent
    // again with each timer change.
    attr.group_size = info->group_size;
    uint32_t active = 0, unbalanced = 0;
    hal_brx_ecmp_resilient_timer_get(backend, &active, &unbalanced);
    return container_timers_set(ecmp, attr, active_timer, max_unbalanced_timer, active, unbalanced, "resilient");
}

kq_status_t hal_brx_sdk_router_ecmp_set(kq_api_handle_t handle, uint32_t cmd, kq_ecmp_id_t *ecmp_id,
                                        kq_next_hop_t *nh_list, uint32_t *nh_count)
{
    // The single path to the SDK for create, set and destroy of containers. ecmp_id is both input
    // and output: a create writes the new id through it, and the debug line reads it after the
    // call, so it shows that new id.
    const kq_status_t st =
        kq_api_router_ecmp_set(handle, static_cast<kq_access_cmd_t>(cmd), ecmp_id, nh_list, nh_count);
    HAL_BRX_SDK_TRACE(router_ecmp_set, cmd, st);
    HAL_BRX_DBG_ON(kLogSdkWrap, "kq_api_router_ecmp_set: cmd %s, ecmp %d, nhcount %d, rv (%s)\n", cmd_str(cmd),
                   ecmp_id ? *ecmp_id : 0, nh_count ? *nh_count : 0, st_str(st));
    return st;
}

kq_status_t hal_brx_sdk_router_ecmp_attributes_set(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id,
                                                   const kq_ecmp_attributes_t *attr)
{
    const kq_status_t st = kq_api_router_ecmp_attributes_set(handle, ecmp_id, attr);
    HAL_BRX_DBG_ON(kLogSdkWrap, "kq_api_router_ecmp_attributes_set: ecmp %d, rv (%s)", ecmp_id, st_str(st));
    return st;
}

kq_status_t hal_brx_sdk_router_ecmp_clone_set(kq_api_handle_t handle, kq_ecmp_id_t parent_id, kq_ecmp_id_t *new_id)
{
    // On success the SDK puts the id of the new container in new_id, while parent_id goes in by
    // value. The debug line allows for a null new_id by printing 0.
    const kq_status_t st = kq_api_router_ecmp_clone_set(handle, parent_id, new_id);
    HAL_BRX_DBG_ON(kLogSdkWrap, "kq_api_router_ecmp_clone_set: old ecmp %d, new ecmp %d, rv (%s)\n", parent_id,
                   new_id ? *new_id : 0, st_str(st));
    return st;
}

kq_status_t hal_brx_sdk_ecmp_counter_unbind(kq_api_handle_t handle, kq_ecmp_id_t ecmp_id)
{
    // Both arrays have a single element, matching the length of 1 passed with them, so the unbind
    // request covers one entry at offset 0.
    const uint32_t offsets[1] = {0};
    const kq_flow_counter_id_t counters[1] = {0xFFFFFFFFu};
    const kq_status_t st =
        kq_api_router_ecmp_counter_bind_set(handle, KQ_ACCESS_CMD_UNBIND, ecmp_id, offsets, counters, 1);
    HAL_BRX_SDK_TRACE(router_ecmp_counter_bind_set, KQ_ACCESS_CMD_UNBIND, st);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter unbind for ecmp id %d failed: %s", ecmp_id, st_str(st));
    return st;
}

// Allocates one flow counter and hands its id out through id, where 0 stands for no counter. After
// a failure id is set to 0, so the caller never keeps a stale number.
kq_status_t hal_brx_sdk_ecmp_next_hop_counter_set(kq_api_handle_t handle, uint32_t counter_type,
                                                  kq_flow_counter_id_t *id)
{
    kq_flow_counter_id_t counter = 0;
    uint8_t reported = 0;
    kq_status_t st = hal_brx_sdk_flow_counter_set(handle, counter_type, &counter, &reported);
    // Success with id 0 is turned into an error, because 0 already means no counter and the caller
    // could not tell the two apart.
    if (st == KQ_STATUS_SUCCESS && counter == 0)
        st = KQ_STATUS_ERROR;
    if (st != KQ_STATUS_SUCCESS) {
        // Running out of counters is logged only when the allocation set reported; other failures
        // are logged each time. This keeps an exhausted counter pool from writing a line for each
        // next hop.
        if (st != KQ_STATUS_NO_RESOURCES || reported)
            HAL_BRX_ERR("ERR Counter alloc for ecmp next hop failed: %s", st_str(st));
        // If the allocation failed but still left an id, that counter is given back, and the id is
        // zeroed so that it is not handed out below.
        if (counter) {
            hal_brx::dropped(hal_brx_sdk_flow_counter_unset(handle, counter_type, counter), hal_brx::why::logged);
            counter = 0;
        }
    }
    if (id)
        *id = counter;
    return st;
}

void hal_brx_sdk_ecmp_next_hop_counter_unset(kq_api_handle_t handle, uint32_t counter_type, kq_flow_counter_id_t id)
{
    // Id 0 is skipped, so the function can be called for next hops that never got a counter.
    if (id)
        hal_brx::dropped(hal_brx_sdk_flow_counter_unset(handle, counter_type, id), hal_brx::why::logged);
}

kq_status_t hal_brx_sdk_ecmp_next_hop_counter_clear(kq_api_handle_t handle, kq_flow_counter_id_t id)
{
    // Id 0 is not filtered out here, unlike in the get and unset functions, so callers should pass
    // only a counter they hold.
    const kq_status_t st = hal_brx_sdk_flow_counter_clear(handle, id);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d clear for ecmp next hop failed: %s", id, st_str(st));
    return st;
}

kq_status_t hal_brx_sdk_ecmp_next_hop_counter_get(kq_api_handle_t handle, kq_flow_counter_id_t id,
                                                  kq_flow_counter_set_t *value)
{
    // With id 0 the SDK is not asked: the call returns KQ_STATUS_PARAM_NULL, logs it for counter 0
    // and leaves value untouched.
    const kq_status_t st = id ? hal_brx_sdk_flow_counter_get(handle, id, value, 0) : KQ_STATUS_PARAM_NULL;
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Counter %d get for ecmp next hop failed: %s", id, st_str(st));
    return st;
}

kq_status_t hal_brx_sdk_ecmp_count_get(uint32_t *count)
{
    const kq_status_t st = kq_api_router_ecmp_iter_get(brx_handle, KQ_ACCESS_CMD_GET, nullptr, nullptr, nullptr, count);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR ECMP: rsrc count get failed: %s", st_str(st));
    return KQ_STATUS_SUCCESS;
}

} // extern "C"
