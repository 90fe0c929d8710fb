// ACL objects the chip refused to destroy, destroyed again by the next
// operation that could make new ones.
#include "hal_brx_acl_leftover.h"

#include <vector>

#include "hal_brx_acl.h"
#include "hal_brx_flx_acl_counters.h"

#include "core/hal_brx_log.h"
#include "core/hal_brx_sdk_handle.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "core/hal_brx_status.h"

namespace {

// Holds by value the arguments the destroy call needs, the region group included, so nothing
// depends on the record the teardown resets.
struct kept_acl {
    uint32_t acl_type, direction;
    kq_acl_region_group_t region_group;
    uint32_t acl_id;
};
// The delete call takes the key list as well as the handle, so both are kept.
struct kept_key {
    std::vector<uint32_t> keys;
    uint32_t handle;
};
// The region carries its key along, so that the key's delete can follow the region's.
struct kept_region {
    kept_key key;
    uint32_t size, region_id;
};

struct kept {
    std::vector<kq_span_session_id_t> sessions;
    std::vector<kept_acl> acls;
    std::vector<kept_region> regions;
    std::vector<kept_key> keys;
};

kept &store()
{
    static kept k;
    return k;
}

// Done with: destroyed now, or the chip has no such object.
bool gone(kq_status_t rc)
{
    // An object the chip does not know counts as done; otherwise it would be kept and tried again
    // at every release.
    return rc == KQ_STATUS_SUCCESS || rc == KQ_STATUS_ENTRY_NOT_FOUND;
}

HAL_BRX_NODISCARD bool key_delete(kept_key &k)
{
    // The call takes a pointer to the handle, so it gets a copy, and the kept handle stays as it
    // was for the log and the next try.
    uint32_t handle = k.handle;
    const kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_DELETE, k.keys.data(),
                                                   static_cast<uint32_t>(k.keys.size()), &handle);
    HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_DELETE, rc);
    if (!gone(rc))
        HAL_BRX_ERR("ERR acl key handle %#x left in the chip: delete failed again: %s", k.handle, kq_status_str(rc));
    return gone(rc);
}

// Calls destroy once per object and keeps, in order, those it answers false for. The callback may
// move parts out of an object only when it answers true, and it must not add to the vector being
// walked.
template <class T, class F>
void sweep(std::vector<T> &v, F &&destroy)
{
    std::vector<T> left;
    for (T &o : v)
        if (!destroy(o))
            left.push_back(std::move(o));
    v.swap(left);
}

} // namespace

extern "C" {

void hal_brx_acl_leftover_acl(uint32_t acl_type, uint32_t direction, const kq_acl_region_group_t *region_group,
                              uint32_t acl_id)
{
    store().acls.push_back({acl_type, direction, *region_group, acl_id});
}

void hal_brx_acl_leftover_region(uint32_t key_handle, const uint32_t *key_list, uint32_t key_count, uint32_t size,
                                 uint32_t region_id)
{
    // The key list is copied, so the caller may free its own array afterwards.
    store().regions.push_back({{std::vector<uint32_t>(key_list, key_list + key_count), key_handle}, size, region_id});
}

void hal_brx_acl_leftover_key(const uint32_t *key_list, uint32_t key_count, uint32_t key_handle)
{
    store().keys.push_back({std::vector<uint32_t>(key_list, key_list + key_count), key_handle});
}

void hal_brx_acl_leftover_span_session(kq_span_session_id_t session_id)
{
    store().sessions.push_back(session_id);
}

// The order matters: ACLs go before the regions their groups name, and regions before keys,
// because a key delete is answered "in use" while a region stands on it.
void hal_brx_acl_leftovers_release(void)
{
    hal_brx_bulk_counter_leftovers_release();
    kept &k = store();
    sweep(k.sessions, [](kq_span_session_id_t &id) {
        kq_span_session_id_t sid = id;
        const kq_status_t rc = kq_api_span_session_set(brx_handle, KQ_ACCESS_CMD_DESTROY, nullptr, &sid);
        HAL_BRX_SDK_TRACE(span_session_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (!gone(rc))
            HAL_BRX_ERR("ERR span session %u left in the chip: destroy failed again: %s", static_cast<unsigned>(id),
                        kq_status_str(rc));
        return gone(rc);
    });
    sweep(k.acls, [](kept_acl &a) {
        uint32_t id = a.acl_id;
        const kq_status_t rc =
            kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_DESTROY, a.acl_type, a.direction, &a.region_group, &id);
        HAL_BRX_SDK_TRACE(acl_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (!gone(rc))
            HAL_BRX_ERR("ERR acl %#x left in the chip: destroy failed again: %s", a.acl_id, kq_status_str(rc));
        return gone(rc);
    });
    // Keys are gathered until all regions were tried. With two kept regions over the same handle,
    // both regions go first, the first delete then removes the key, and the second is answered
    // "not found", which also counts as gone.
    std::vector<kept_key> freed_keys;
    sweep(k.regions, [&](kept_region &r) {
        uint32_t id = r.region_id;
        const kq_status_t rc = kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_DESTROY, r.key.handle, 0, r.size, &id);
        HAL_BRX_SDK_TRACE(acl_region_set, KQ_ACCESS_CMD_DESTROY, rc);
        if (!gone(rc)) {
            HAL_BRX_ERR("ERR acl region %#x left in the chip: destroy failed again: %s", r.region_id,
                        kq_status_str(rc));
            return false;
        }
        freed_keys.push_back(std::move(r.key));
        return true;
    });
    // A region's key may still serve another region of its owner: "in use"
    // leaves it to that owner's own delete.
    for (kept_key &key : freed_keys) {
        uint32_t handle = key.handle;
        const kq_status_t rc = kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_DELETE, key.keys.data(),
                                                       static_cast<uint32_t>(key.keys.size()), &handle);
        HAL_BRX_SDK_TRACE(acl_flex_key_set, KQ_ACCESS_CMD_DELETE, rc);
        // A key refused for another reason joins the kept keys, so the sweep below tries it once
        // more in this same release.
        if (!gone(rc) && rc != KQ_STATUS_RESOURCE_IN_USE)
            k.keys.push_back(std::move(key));
    }
    sweep(k.keys, key_delete);
}

size_t hal_brx_acl_leftover_count(void)
{
    const kept &k = store();
    // Counter batches are kept elsewhere but are included, so 0 means that nothing waits for a
    // release.
    return k.sessions.size() + k.acls.size() + k.regions.size() + k.keys.size() +
           hal_brx_bulk_counter_leftover_count();
}

} // extern "C"
