// Flood groups of vFIDs: one multicast container per (partition, vFID).  A
// container stays in use while a flood group names it.
#include <kq_api_l2.h>
#include <kq_sim_flood.h>

#include "mc_model.h"
#include "object_table.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

struct FloodState {
    ObjectTable<uint32_t, uint32_t> groups;  // (swid << 16 | fid) -> container
    std::unordered_map<uint32_t, uint32_t> users;  // container -> flood groups naming it
};

FloodState &state()
{
    static FloodState *s = new FloodState;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] {
    state().groups.clear();
    state().users.clear();
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_fdb_flood_set", "kq_api_fdb_flood_get"});

uint32_t key_of(kq_swid_t swid, kq_fid_t fid)
{
    return static_cast<uint32_t>(swid) << 16 | fid;
}

void use(uint32_t container, int delta)
{
    auto &users = state().users;
    users[container] += static_cast<uint32_t>(delta);
    if (users[container] == 0)
        users.erase(container);
}

kq_status_t bind(kq_access_cmd_t cmd, uint32_t key, uint32_t container)
{
    if (!mc_container_exists(container))
        return KQ_STATUS_PARAM_ERROR;
    uint32_t *bound = state().groups.find(key);
    if (bound && cmd == KQ_ACCESS_CMD_ADD)
        return KQ_STATUS_ENTRY_ALREADY_EXISTS;
    if (bound) {
        use(*bound, -1);
        *bound = container;
    } else {
        state().groups.add(0, key, container);
    }
    use(container, 1);
    return KQ_STATUS_SUCCESS;
}

kq_status_t unbind(uint32_t key)
{
    const uint32_t *bound = state().groups.find(key);
    if (!bound)
        return KQ_STATUS_ENTRY_NOT_FOUND;
    use(*bound, -1);
    return state().groups.erase(key);
}

}  // namespace

bool kqsdk::flood_names_container(uint32_t id)
{
    return state().users.count(id) != 0;
}

extern "C" {

kq_status_t kq_api_fdb_flood_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid,
                                 uint32_t container_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d swid=%u fid=%u container=%u", static_cast<int>(cmd), swid, fid, container_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        const uint32_t key = key_of(swid, fid);
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD:
        case KQ_ACCESS_CMD_SET:
            return bind(cmd, key, container_id);
        case KQ_ACCESS_CMD_DELETE:
            return unbind(key);
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_fdb_flood_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *flood_vector)
{
    Call c(__func__);
    c.args("swid=%u fid=%u", swid, fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!flood_vector)
            return KQ_STATUS_PARAM_NULL;
        const uint32_t *bound = state().groups.find(key_of(swid, fid));
        *flood_vector = bound ? *bound : 0u;
        return KQ_STATUS_SUCCESS;
    });
}

uint32_t kq_sim_fdb_flood_count(void)
{
    return static_cast<uint32_t>(state().groups.size());
}

int kq_sim_fdb_flood_get(uint8_t swid, uint16_t fid, uint32_t *container_id)
{
    const uint32_t *bound = state().groups.find(key_of(swid, fid));
    if (!bound)
        return -1;
    if (container_id)
        *container_id = *bound;
    return 0;
}

}  // extern "C"
