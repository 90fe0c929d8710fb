// Per-trap group and action (kq_api_host_ifc_trap_id_ext_set).
#include <kq_api_host_ifc_trap.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// What was last set for one trap id. kq_api_host_ifc_trap_id_ext_set() stores and removes these,
// kq_sim_trap_id_get() reads them back, and trap_counters_of() takes a trap's group from here. A
// trap that was never set has no entry, which is different from group 0 with action 0.
struct TrapSetting {
    uint32_t group;
    uint32_t action;
};

// Keyed by trap id alone, with no swid, so a setting holds for the trap on all of them. Built on
// first use, as the initializers below may run before other statics.
std::unordered_map<uint32_t, TrapSetting> &traps()
{
    static auto *t = new std::unordered_map<uint32_t, TrapSetting>;
    return *t;
}

[[maybe_unused]] const bool kReset = on_reset([] { traps().clear(); });
// Each trap's group and action, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("trap", [](std::vector<std::string> &out) {
    for (const auto &[trap, t] : traps())
        out.push_back(std::to_string(trap) + " group " + std::to_string(t.group) + " action " +
                      std::to_string(t.action));
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_host_ifc_trap_id_ext_set"});

} // namespace

// Sets or removes one trap's group and action. Unsetting doesn't read attr, yet a null attr is
// still refused because the pointer check comes first.
kq_status_t kq_api_host_ifc_trap_id_ext_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                            const kq_host_ifc_trap_key_t *key, const kq_host_ifc_trap_attr_t *attr)
{
    Call c(__func__);
    c.args("handle=%lu cmd=%d type=%u trap=%u group=%u action=%u", handle, static_cast<int>(cmd),
           key ? key->type : 0u, key ? key->trap_id : 0u, attr ? attr->trap_group : 0u,
           attr ? attr->trap_action : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !attr)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_SET && cmd != KQ_ACCESS_CMD_UNSET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (key->type != KQ_HOST_IFC_TRAP_KEY_TRAP_ID || key->trap_id > KQ_TRAP_ID_MAX)
            return KQ_STATUS_PARAM_ERROR;
        // erase() returns how many entries it removed, so unsetting a trap that has no setting is
        // reported as not found.
        if (cmd == KQ_ACCESS_CMD_UNSET)
            return traps().erase(key->trap_id) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
        // Both fields are replaced together; setting a trap again overwrites the earlier group and
        // action.
        traps()[key->trap_id] = TrapSetting{attr->trap_group, attr->trap_action};
        return KQ_STATUS_SUCCESS;
    });
}

// Returns 0 and fills whichever outputs aren't null, or returns -1 and leaves them untouched when
// the trap has no setting. With both null it just tests for existence.
int kq_sim_trap_id_get(uint32_t trap_id, uint32_t *trap_group, uint32_t *trap_action)
{
    std::lock_guard lk(kqsim::model_mutex());
    auto it = traps().find(trap_id);
    if (it == traps().end())
        return -1;
    if (trap_group)
        *trap_group = it->second.group;
    if (trap_action)
        *trap_action = it->second.action;
    return 0;
}

// ---- trap groups, user keys and host-interface counters --------------------

namespace {

// State behind trap groups, user-defined keys and counters, kept together so that one assignment
// resets it all. Counters change only through the kq_sim setters and a read with clear; the other
// maps follow the API calls.
struct GroupModel {
    // (swid << 8 | group) -> attributes of the groups the library made.
    std::map<uint32_t, kq_host_ifc_trap_group_attributes_t> groups;
    // (swid << 32 | trap id) -> user keys.
    std::map<uint64_t, kq_host_ifc_user_defined_attributes_t> user_keys;
    // Value-initialized, so the global counters read as zero until they are set.
    kq_host_ifc_global_counters_t global{};
    std::map<uint32_t, kq_host_ifc_trap_group_counters_t> group_counters;
    std::map<uint32_t, kq_host_ifc_trap_id_counters_t> trap_counters;
};

GroupModel &gm()
{
    static auto *m = new GroupModel;
    return *m;
}

[[maybe_unused]] const bool kGroupReset = on_reset([] { gm() = GroupModel{}; });
// The trap groups the library made, in the chip's picture.
[[maybe_unused]] const bool kGroupPicture = registry::add_setting("trap_group", [](std::vector<std::string> &out) {
    // Undoes group_key(): key 261 is swid 1, group 5, and is listed as "1/5". The map is ordered,
    // so the lines come out by swid and then by group.
    for (const auto &[group, a] : gm().groups)
        out.push_back(std::to_string(group >> 8) + "/" + std::to_string(group & 0xff) + " priority " +
                      std::to_string(a.priority));
});
[[maybe_unused]] const bool kGroupCalls = calls({"kq_api_host_ifc_trap_group_ext_set",
                                                 "kq_api_host_ifc_user_defined_trap_id_set",
                                                 "kq_api_host_ifc_counters_get"});

// Leaves eight bits for the group, and the picture masks with 0xff to match. A wider group number
// would run into the swid bits, so the layout and the mask have to change together.
uint32_t group_key(uint8_t swid, uint32_t group) { return uint32_t{swid} << 8 | group; }

// The count is checked before the loop because it bounds the indexing of keys. A count of zero is
// valid, and entries past the count aren't looked at.
bool valid_user_keys(const kq_host_ifc_user_defined_attributes_t &a)
{
    if (a.key_count > KQ_HOST_IFC_USER_KEYS)
        return false;
    for (uint32_t i = 0; i < a.key_count; ++i)
        if (a.keys[i].type > KQ_HOST_IFC_USER_KEY_NVE_DECAP_ETHERTYPE)
            return false;
    return true;
}

// A group whose counters were never set, or were cleared, still gets an answer: zeros with its id
// filled in. The lookup doesn't insert that answer into the map.
kq_host_ifc_trap_group_counters_t group_counters_of(uint32_t group)
{
    auto it = gm().group_counters.find(group);
    if (it != gm().group_counters.end())
        return it->second;
    kq_host_ifc_trap_group_counters_t c{};
    c.trap_group = group;
    return c;
}

// Like group_counters_of(), but a trap without stored counters also reports the group it is
// currently set to, or 0 if it has no setting. Stored counters are returned as they were given,
// including their own trap_group.
kq_host_ifc_trap_id_counters_t trap_counters_of(uint32_t trap_id)
{
    auto it = gm().trap_counters.find(trap_id);
    if (it != gm().trap_counters.end())
        return it->second;
    kq_host_ifc_trap_id_counters_t c{};
    c.trap_id = trap_id;
    auto t = traps().find(trap_id);
    if (t != traps().end())
        c.trap_group = t->second.group;
    return c;
}

// The ids a filter asks for, or false when it is malformed.
bool asked_ids(const kq_host_ifc_counters_filter_t &f, std::vector<uint32_t> &groups, std::vector<uint32_t> &ids)
{
    // Expands an inclusive range. The order test comes first because the unsigned subtraction
    // would wrap if first were larger. First 5 and last 8 differ by 3, which needs a room of at
    // least 4, and produce 5, 6, 7 and 8.
    auto range = [&](std::vector<uint32_t> &out, uint32_t room) {
        if (f.u.range.first > f.u.range.last || f.u.range.last - f.u.range.first >= room)
            return false;
        for (uint32_t i = f.u.range.first; i <= f.u.range.last; ++i)
            out.push_back(i);
        return true;
    };
    // The type says which member of the union is valid. Each case fills only one of the two
    // vectors; the other stays empty, which later makes its count in the result zero.
    switch (f.type) {
    case KQ_HOST_IFC_COUNTERS_GROUP_LIST:
        if (f.u.groups.count > KQ_HOST_IFC_COUNTERS_GROUPS)
            return false;
        // The count has been checked against the limit by now. Order and duplicates are kept, so
        // an id listed twice is reported twice.
        groups.assign(f.u.groups.ids, f.u.groups.ids + f.u.groups.count);
        return true;
    case KQ_HOST_IFC_COUNTERS_TRAP_LIST:
        if (f.u.traps.count > KQ_HOST_IFC_COUNTERS_TRAPS)
            return false;
        ids.assign(f.u.traps.ids, f.u.traps.ids + f.u.traps.count);
        return true;
    case KQ_HOST_IFC_COUNTERS_GROUP_RANGE:
        return range(groups, KQ_HOST_IFC_COUNTERS_GROUPS);
    case KQ_HOST_IFC_COUNTERS_TRAP_RANGE:
        return range(ids, KQ_HOST_IFC_COUNTERS_TRAPS);
    default:
        return false;
    }
}

} // namespace

// Stores or removes the attributes of one group of a swid. As with the trap call, attr must not be
// null even for an unset.
kq_status_t kq_api_host_ifc_trap_group_ext_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                               uint32_t trap_group, const kq_host_ifc_trap_group_attributes_t *attr)
{
    Call c(__func__);
    c.args("handle=%lu cmd=%d swid=%u group=%u prio=%u timestamp=%u", handle, static_cast<int>(cmd), swid,
           trap_group, attr ? attr->priority : 0u, attr ? attr->add_timestamp : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_SET && cmd != KQ_ACCESS_CMD_UNSET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (swid >= 8)
            return KQ_STATUS_INVALID_SWID;
        if (trap_group > KQ_TRAP_GROUP_MAX)
            return KQ_STATUS_PARAM_ERROR;
        if (cmd == KQ_ACCESS_CMD_UNSET)
            return gm().groups.erase(group_key(swid, trap_group)) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
        // The whole structure is copied, so a second set replaces every attribute instead of
        // merging them.
        gm().groups[group_key(swid, trap_group)] = *attr;
        return KQ_STATUS_SUCCESS;
    });
}

// Adds or deletes the key list behind a user-defined trap id. The list is validated only when
// adding; a delete needs a non-null attr but ignores what it holds.
kq_status_t kq_api_host_ifc_user_defined_trap_id_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                                     uint32_t trap_id,
                                                     const kq_host_ifc_user_defined_attributes_t *attr)
{
    Call c(__func__);
    c.args("handle=%lu cmd=%d swid=%u trap=%u keys=%u", handle, static_cast<int>(cmd), swid, trap_id,
           attr ? attr->key_count : 0u);
    if (attr)
        c.record(attr, sizeof *attr);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        if (swid >= 8)
            return KQ_STATUS_INVALID_SWID;
        const uint64_t key = uint64_t{swid} << 32 | trap_id;
        if (cmd == KQ_ACCESS_CMD_DELETE)
            return gm().user_keys.erase(key) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
        if (cmd != KQ_ACCESS_CMD_ADD)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!valid_user_keys(*attr))
            return KQ_STATUS_PARAM_ERROR;
        // Adding an id that already exists replaces its keys and succeeds.
        gm().user_keys[key] = *attr;
        return KQ_STATUS_SUCCESS;
    });
}

// Fills counters for the ids the filter names. The group and trap counts are read as the caller's
// room and written back as the number of entries filled, so they have to be set before each call.
kq_status_t kq_api_host_ifc_counters_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                         const kq_host_ifc_counters_filter_t *filter, kq_host_ifc_counters_t *counters)
{
    Call c(__func__);
    c.args("handle=%lu cmd=%d type=%u", handle, static_cast<int>(cmd), filter ? filter->type : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!filter || !counters)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_READ && cmd != KQ_ACCESS_CMD_READ_CLEAR)
            return KQ_STATUS_CMD_UNSUPPORTED;
        std::vector<uint32_t> groups, ids;
        // Checking the caller's counts here, before anything is written, means a malformed request
        // leaves the result structure unchanged.
        if (!asked_ids(*filter, groups, ids) || counters->group_count > KQ_HOST_IFC_COUNTERS_GROUPS ||
            counters->trap_count > KQ_HOST_IFC_COUNTERS_TRAPS)
            return KQ_STATUS_PARAM_ERROR;
        counters->global = gm().global;
        // The smaller of room and request wins: with room for 2 and three ids asked, the first two
        // are returned; with room for 3 and two asked, the count drops to 2.
        counters->group_count = std::min<uint32_t>(counters->group_count, static_cast<uint32_t>(groups.size()));
        for (uint32_t i = 0; i < counters->group_count; ++i)
            counters->groups[i] = group_counters_of(groups[i]);
        counters->trap_count = std::min<uint32_t>(counters->trap_count, static_cast<uint32_t>(ids.size()));
        for (uint32_t i = 0; i < counters->trap_count; ++i)
            counters->traps[i] = trap_counters_of(ids[i]);
        // Has to follow the copies above, so the caller gets the values from before the clear.
        // Afterwards the removed entries read as zeros through the two lookup helpers.
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR) {
            gm().global = {};
            gm().group_counters.clear();
            gm().trap_counters.clear();
        }
        return KQ_STATUS_SUCCESS;
    });
}

// The names are string literals, so the returned pointer stays valid and must not be freed. An id
// missing from the table, such as 7, gives "UNKNOWN" and never null.
const char *kq_host_ifc_trap_id_str(uint32_t trap_id)
{
    // Built once, on the first call. Ids 16 and 17 share a name, so a name can't be turned back
    // into a single id.
    static const std::map<uint32_t, const char *> kNames = {
        {6, "ETH_L2_STP"},          {8, "PUDE"},                {9, "PMPE"},
        {16, "ETH_L2_LACP"},        {17, "ETH_L2_LACP"},        {19, "ETH_L2_LLDP"},
        {48, "ETH_L2_IGMP_TYPE_QUERY"}, {56, "ETH_L2_PACKET_SAMPLING"}, {80, "ARP_REQUEST"},
        {81, "ARP_RESPONSE"},       {82, "ETH_L3_MTU_ERROR"},   {83, "ETH_L3_TTL_ERROR"},
        {95, "IP2ME"},              {136, "IPV4_BGP"},          {137, "IPV6_BGP"},
        {143, "IPV4_DHCP"},         {208, "IPV4_BFD"},          {209, "IPV6_BFD"},
        {210, "IPV4_SSH"},          {211, "IPV6_SSH"},          {1030, "FDB"},
        {1035, "ROUTER_ASYNC_DONE"}, {1042, "SDK_HEALTH_EVENT"}, {1044, "BULK_COUNTER_DONE"},
    };
    auto it = kNames.find(trap_id);
    return it == kNames.end() ? "UNKNOWN" : it->second;
}

// Returns 0 if the group exists and -1 if not; attr may be null to ask only that.
int kq_sim_trap_group_get(uint8_t swid, uint32_t trap_group, kq_host_ifc_trap_group_attributes_t *attr)
{
    std::lock_guard lk(kqsim::model_mutex());
    // Groups from KQ_TRAP_GROUP_SDK_FIRST up to the maximum count as present on each of the eight
    // swids without having been set. They are answered here with zeroed attributes, before the map
    // is consulted.
    if (swid < 8 && trap_group >= KQ_TRAP_GROUP_SDK_FIRST && trap_group <= KQ_TRAP_GROUP_MAX) {
        if (attr)
            *attr = kq_host_ifc_trap_group_attributes_t{};
        return 0;
    }
    auto it = gm().groups.find(group_key(swid, trap_group));
    if (it == gm().groups.end())
        return -1;
    if (attr)
        *attr = it->second;
    return 0;
}

// Reads back what kq_api_host_ifc_user_defined_trap_id_set() stored. The key has to be composed
// exactly as it is there, with the swid in the upper 32 bits.
int kq_sim_user_defined_trap_get(uint8_t swid, uint32_t trap_id, kq_host_ifc_user_defined_attributes_t *attr)
{
    std::lock_guard lk(kqsim::model_mutex());
    auto it = gm().user_keys.find(uint64_t{swid} << 32 | trap_id);
    if (it == gm().user_keys.end())
        return -1;
    if (attr)
        *attr = it->second;
    return 0;
}

// Passing null puts the global counters back to zero.
void kq_sim_host_ifc_global_counters_set(const kq_host_ifc_global_counters_t *global)
{
    std::lock_guard lk(kqsim::model_mutex());
    gm().global = global ? *global : kq_host_ifc_global_counters_t{};
}

// The group id is taken from the structure itself, and a later call for the same group replaces
// all its counters. Null is ignored here rather than treated as a reset.
void kq_sim_host_ifc_group_counters_set(const kq_host_ifc_trap_group_counters_t *group)
{
    std::lock_guard lk(kqsim::model_mutex());
    if (group)
        gm().group_counters[group->trap_group] = *group;
}

// Stores the counters under their own trap_id. From then on trap_counters_of() returns this copy,
// so the group it reports no longer follows the trap's setting.
void kq_sim_host_ifc_trap_counters_set(const kq_host_ifc_trap_id_counters_t *trap)
{
    std::lock_guard lk(kqsim::model_mutex());
    if (trap)
        gm().trap_counters[trap->trap_id] = *trap;
}
