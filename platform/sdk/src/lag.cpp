// LAG model: port groups with their members, collector and distributor per
// member, redirects between LAGs and the switch partitions.
#include <kq_api_lag.h>

#include <algorithm>
#include <map>
#include <vector>

#include "l2_model.h"
#include "object_table.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Answers the LAG calls from one State: a map of LAGs by logical port id, a pool of indexes and
// the list of switch partitions. Public calls open a Call and run their work in a lambda under
// api_call, where lag() and member() turn ids into rows. A LAG has to be created or planted before
// ports can join, and a port has to join before its collector and distributor can be set.
// Destroying one first asks the registry whether it is in use, then clears what other models keep
// under its id. The kq_sim functions read or set the same State directly, without a Call.
constexpr uint32_t kLagType = 1u << 28;
// A LAG id is bit 28 plus an index in the low 10 bits, so index 5 gives 0x10000005 and the highest
// index is 1023.
constexpr uint32_t kLagIndexMask = 0x3ffu;

// A port that joins through the public call starts with both directions disabled and stays so
// until member_mode_set changes them.
struct Member {
    uint32_t port = 0;
    uint32_t collector = KQ_LAG_MEMBER_DISABLE;
    uint32_t distributor = KQ_LAG_MEMBER_DISABLE;
};

struct Lag {
    kq_swid_t swid = 0;
    // Kept in joining order, which is also the order the port reads return.
    std::vector<Member> members;
    bool redirected = false;
    // Id of the LAG redirected to; 0 while redirected is false.
    uint32_t target = 0;
    kq_lag_fine_grain_params_t fine_grain{};
    std::vector<kq_lag_fine_grain_member_t> fine_grain_members;
};

struct State {
    // Ordered by id, which the paging in the iterator relies on. Map nodes do not move, so a Lag
    // pointer survives the adding or removing of other LAGs.
    std::map<uint32_t, Lag> lags;
    // Index 0 is left out, matching is_lag_lid, which refuses an id with index 0. Planted LAGs do
    // not go through this pool.
    IdPool index{1, kLagIndexMask};
    // Starts with partition 0 alone until kq_sim_swid_list_set replaces the list.
    std::vector<kq_swid_t> swids{0};
};

State &st()
{
    static auto *s = new State;
    return *s;
}

// Assigns a fresh State, so the LAGs go, the index pool starts over and the partition list is back
// to its default.
[[maybe_unused]] const bool kReset = on_reset([] { st() = State{}; });

// A LAG (its logical port id); vports made over it name it.
[[maybe_unused]] const bool kKind = registry::add_kind({
    "lag",
    [] { return static_cast<uint32_t>(st().lags.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && st().lags.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        for (const auto &[lid, l] : st().lags)
            if (fn(lid))
                return;
    },
    nullptr,
    0,
    [](uint64_t id) {
        // Members sorted: the model keeps them in the order they joined,
        // which a retry may change.
        const Lag &l = st().lags.at(static_cast<uint32_t>(id));
        std::vector<std::string> members;
        for (const Member &m : l.members)
            members.push_back(registry::port_text(m.port) + " c" + std::to_string(m.collector) + " d" +
                              std::to_string(m.distributor));
        // Sorting the finished texts is enough: the order only has to be the same for the same set
        // of members, not numeric by port.
        std::sort(members.begin(), members.end());
        std::string out = "swid " + std::to_string(l.swid) + " fine grain " + registry::raw(l.fine_grain);
        if (l.redirected)
            out += " redirected to " + registry::port_text(l.target);
        for (const kq_lag_fine_grain_member_t &m : l.fine_grain_members)
            out += " weight " + registry::port_text(m.log_port) + " " + std::to_string(m.weight);
        for (const std::string &m : members)
            out += " [" + m + "]";
        return out;
    },
});
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_lag_port_group_set", "kq_api_lag_port_group_get", "kq_api_lag_port_group_iter_get",
           "kq_api_lag_port_collector_set", "kq_api_lag_port_distributor_set", "kq_api_lag_redirect_set",
           "kq_api_lag_redirect_get", "kq_api_port_swid_list_get", "kq_api_lag_port_collector_get",
           "kq_api_lag_port_distributor_get", "kq_api_lag_redirected_lags_get", "kq_api_lag_distributer_list_get"});

// Declared early because member_mode_get uses lag() and member() ahead of their definitions.
Lag *lag(uint32_t lid);
struct Member;
Member *member(Lag &l, uint32_t port);

// The count-first read of a list the model builds on the spot.
template <class T>
kq_status_t list_answer(const char *function, const std::vector<T> &src, T *dst, uint32_t *count)
{
    // Without a destination this is a size query and the count must be 0 on entry. count itself is
    // read unchecked, so callers test it for null first. With three items, a query returns 3, and
    // a read with room for two copies the first two and sets the count to 2.
    if (!dst) {
        if (*count != 0)
            return KQ_STATUS_PARAM_NULL;
        *count = static_cast<uint32_t>(src.size());
        return KQ_STATUS_SUCCESS;
    }
    // The copy is bounded by both the caller's room and the list size, and the count then reports
    // what was really written.
    const uint32_t n = std::min<uint32_t>(list_count_lowered(function, *count), static_cast<uint32_t>(src.size()));
    std::copy(src.begin(), src.begin() + n, dst);
    *count = n;
    return KQ_STATUS_SUCCESS;
}

// The pointer to member picks collector or distributor, so both getters share one lookup and one
// set of checks.
kq_status_t member_mode_get(const char *name, kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t *mode,
                            uint32_t Member::*field)
{
    Call c(name);
    c.args("lag=0x%x port=0x%x", lag_lid, port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!mode)
            return KQ_STATUS_PARAM_NULL;
        // An unknown LAG and a port that is not in it end in the same status, and mode is left
        // untouched.
        Lag *l = lag(lag_lid);
        const Member *m = l ? member(*l, port) : nullptr;
        if (!m)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *mode = m->*field;
        return KQ_STATUS_SUCCESS;
    });
}

// 0x10000005 passes; 0x10000000 fails for its zero index, and 0x00000005 fails because its top
// four bits are not 1.
bool is_lag_lid(uint32_t lid) { return (lid >> 28) == 1u && (lid & kLagIndexMask) != 0; }

// The pointer holds until this LAG is destroyed or the State is reset.
Lag *lag(uint32_t lid)
{
    auto it = st().lags.find(lid);
    return it == st().lags.end() ? nullptr : &it->second;
}

// Points into the member vector, so adding or deleting ports in this LAG can make it invalid. Use
// it before the next change.
Member *member(Lag &l, uint32_t port)
{
    auto it = std::find_if(l.members.begin(), l.members.end(), [&](const Member &m) { return m.port == port; });
    return it == l.members.end() ? nullptr : &*it;
}

// The LAG other than own that holds port, or nullptr.
const Lag *holder(uint32_t port, const Lag *own)
{
    // Compares LAGs by address, so own must be the row in the map and not a copy.
    for (auto &[lid, l] : st().lags)
        if (&l != own && std::any_of(l.members.begin(), l.members.end(), [&](const Member &m) { return m.port == port; }))
            return &l;
    return nullptr;
}

kq_status_t group_create(kq_swid_t swid, uint32_t *lag_lid)
{
    uint32_t index = 0;
    // Plants may have taken indexes the pool still offers.
    do {
        // If index 1 comes up while 0x10000001 is planted, the loop asks for another one. The
        // skipped index stays allocated until group_destroy releases it. When the pool is empty,
        // the caller's lag_lid is left unchanged.
        if (!st().index.alloc(index))
            return KQ_STATUS_NO_RESOURCES;
    } while (st().lags.count(kLagType | index));
    *lag_lid = kLagType | index;
    // operator[] creates the row here; the loop has made sure that the id is free, so no existing
    // LAG is overwritten.
    st().lags[*lag_lid].swid = swid;
    return KQ_STATUS_SUCCESS;
}

kq_status_t group_destroy(uint32_t lid)
{
    if (!lag(lid))
        return KQ_STATUS_ENTRY_NOT_FOUND;
    // Must come before the erase, so that a LAG still named elsewhere, such as by a vport, is
    // refused and stays whole.
    if (const kq_status_t used = registry::in_use({registry::kind("lag"), lid}); used != KQ_STATUS_SUCCESS)
        return used;
    st().lags.erase(lid);
    // From here the index can be handed out again. The calls below therefore drop what is kept
    // under this id, or a later LAG with the same index would inherit it.
    st().index.release(lid & kLagIndexMask);
    l2_port_forget(lid);
    port_storm_controls_drop(lid);
    lag_port_hash_drop(lid);
    return KQ_STATUS_SUCCESS;
}

kq_status_t ports_add(Lag &l, const uint32_t *ports, uint32_t count)
{
    // Checks the whole list before adding anything, so one port held by another LAG refuses the
    // call without a partial join.
    for (uint32_t i = 0; i < count; ++i)
        if (holder(ports[i], &l))
            return KQ_STATUS_PARAM_ERROR;
    // Ports already in this LAG are skipped and keep their modes. The test runs again for each
    // port, so a port listed twice joins once.
    for (uint32_t i = 0; i < count; ++i)
        if (!member(l, ports[i]))
            l.members.push_back(Member{ports[i]});
    return KQ_STATUS_SUCCESS;
}

kq_status_t ports_delete(Lag &l, const uint32_t *ports, uint32_t count)
{
    // As in ports_add, the whole list is checked first, so an unknown port leaves the members as
    // they were.
    for (uint32_t i = 0; i < count; ++i)
        if (!member(l, ports[i]))
            return KQ_STATUS_ENTRY_NOT_FOUND;
    // A port listed twice passes the check above, and its second round simply finds nothing to
    // erase.
    for (uint32_t i = 0; i < count; ++i)
        std::erase_if(l.members, [&](const Member &m) { return m.port == ports[i]; });
    return KQ_STATUS_SUCCESS;
}

kq_status_t member_mode_set(const char *fn, kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t mode,
                            uint32_t Member::*field)
{
    Call c(fn);
    c.args("lag=0x%x lid=0x%x mode=%u", lag_lid, port, mode);
    return api_call(c, handle, [&]() -> kq_status_t {
        // KQ_LAG_MEMBER_DISABLE is the highest mode accepted. The test precedes the lookup, so a
        // bad mode gives a parameter error even for an unknown LAG.
        if (mode > KQ_LAG_MEMBER_DISABLE)
            return KQ_STATUS_PARAM_ERROR;
        Lag *l = lag(lag_lid);
        Member *m = l ? member(*l, port) : nullptr;
        if (!m)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        m->*field = mode;
        return KQ_STATUS_SUCCESS;
    });
}

} // namespace

extern "C" {

kq_status_t kq_api_lag_port_group_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, uint32_t *lag_lid,
                                      const uint32_t *ports, uint32_t port_count)
{
    Call c(__func__);
    // Records only the first port and the count, and tests both pointers because the null checks
    // come later.
    if (c.recording())
        c.args("cmd=%d swid=%u lag=0x%x count=%u port=0x%x", static_cast<int>(cmd), swid, lag_lid ? *lag_lid : 0u,
               port_count, ports && port_count ? ports[0] : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!lag_lid)
            return KQ_STATUS_PARAM_NULL;
        // CREATE and DESTROY return before the port list is looked at, so they work with a null
        // list. swid takes effect only in CREATE; the other commands find the LAG by id alone.
        if (cmd == KQ_ACCESS_CMD_CREATE)
            return group_create(swid, lag_lid);
        if (cmd == KQ_ACCESS_CMD_DESTROY)
            return group_destroy(*lag_lid);
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_DELETE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (port_count && !ports)
            return KQ_STATUS_PARAM_NULL;
        Lag *l = lag(*lag_lid);
        if (!l)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        return cmd == KQ_ACCESS_CMD_ADD ? ports_add(*l, ports, port_count) : ports_delete(*l, ports, port_count);
    });
}

kq_status_t kq_api_lag_port_group_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t lag_lid, uint32_t *ports,
                                      uint32_t *count)
{
    Call c(__func__);
    c.args("swid=%u lag=0x%x", swid, lag_lid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        const Lag *l = lag(lag_lid);
        if (!l)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        const auto n = static_cast<uint32_t>(l->members.size());
        // A null list asks for the size, whatever count holds. Otherwise count is lowered to what
        // fits: with 4 members and room for 2, the first two are written and count becomes 2.
        if (!ports) {
            *count = n;
            return KQ_STATUS_SUCCESS;
        }
        *count = std::min(*count, n);
        for (uint32_t i = 0; i < *count; ++i)
            ports[i] = l->members[i].port;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_lag_port_group_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                           uint32_t key, const void *, uint32_t *lags, uint32_t *count)
{
    Call c(__func__);
    c.args("cmd=%d swid=%u key=0x%x", static_cast<int>(cmd), swid, key);
    return api_call(c, handle, [&]() -> kq_status_t {
        // A null list is allowed only with a count of 0, and that returns 0 rather than the number
        // of LAGs.
        if (!count || (*count && !lags))
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_GET_FIRST && cmd != KQ_ACCESS_CMD_GET_NEXT)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // GET_NEXT starts at the first id above key, so a walk can go on even if the LAG named by
        // key has since been destroyed.
        auto it = cmd == KQ_ACCESS_CMD_GET_FIRST ? st().lags.begin() : st().lags.upper_bound(key);
        uint32_t n = 0;
        // LAGs of other partitions are passed over without using up room. With 0x10000001,
        // 0x10000002 and 0x10000005 in one swid and a count of 2, GET_FIRST returns the first two,
        // and GET_NEXT from 0x10000002 returns the last with count 1.
        for (; it != st().lags.end() && n < *count; ++it)
            if (it->second.swid == swid)
                lags[n++] = it->first;
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_lag_port_collector_set(kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t mode)
{
    // __func__ is taken here, so the call is recorded under its public name and not under that of
    // the shared helper.
    return member_mode_set(__func__, handle, lag_lid, port, mode, &Member::collector);
}

kq_status_t kq_api_lag_port_distributor_set(kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t mode)
{
    return member_mode_set(__func__, handle, lag_lid, port, mode, &Member::distributor);
}

kq_status_t kq_api_lag_redirect_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t lag_lid, uint32_t target)
{
    Call c(__func__);
    c.args("cmd=%d lag=0x%x target=0x%x", static_cast<int>(cmd), lag_lid, target);
    return api_call(c, handle, [&]() -> kq_status_t {
        Lag *l = lag(lag_lid);
        if (cmd == KQ_ACCESS_CMD_CREATE) {
            // A missing source, a missing target and a LAG redirected to itself share one status.
            if (!l || !lag(target) || target == lag_lid)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // An existing redirect is not replaced; it has to be destroyed before a new target can
            // be set.
            if (l->redirected)
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            l->redirected = true;
            l->target = target;
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_DESTROY) {
            if (!l || !l->redirected)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            l->redirected = false;
            // Cleared because kq_api_lag_redirect_get returns target even when there is no
            // redirect.
            l->target = 0;
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_lag_redirect_get(kq_api_handle_t handle, uint32_t lag_lid, uint8_t *redirected, uint32_t *target)
{
    Call c(__func__);
    c.args("lag=0x%x", lag_lid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!redirected || !target)
            return KQ_STATUS_PARAM_NULL;
        const Lag *l = lag(lag_lid);
        if (!l)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *redirected = l->redirected ? 1 : 0;
        *target = l->target;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_swid_list_get(kq_api_handle_t handle, kq_swid_t *swids, uint32_t *count)
{
    Call c(__func__);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        const auto n = static_cast<uint32_t>(st().swids.size());
        // Follows the same size query and lowered count as kq_api_lag_port_group_get.
        if (!swids) {
            *count = n;
            return KQ_STATUS_SUCCESS;
        }
        *count = std::min(*count, n);
        std::copy_n(st().swids.begin(), *count, swids);
        return KQ_STATUS_SUCCESS;
    });
}

// Returns the full member count, or -1 for an unknown LAG, so the result can exceed what was
// written. A null ports pointer just asks for the count.
int kq_sim_lag_ports(uint32_t lag_lid, uint32_t *ports, uint32_t max)
{
    const Lag *l = lag(lag_lid);
    if (!l)
        return -1;
    uint32_t n = 0;
    for (const Member &m : l->members)
        if (n < max && ports)
            ports[n++] = m.port;
    return static_cast<int>(l->members.size());
}

int kq_sim_lag_member_modes(uint32_t lag_lid, uint32_t port, uint32_t *collector, uint32_t *distributor)
{
    Lag *l = lag(lag_lid);
    const Member *m = l ? member(*l, port) : nullptr;
    if (!m)
        return -1;
    // Either output may be null when the caller wants only the other.
    if (collector)
        *collector = m->collector;
    if (distributor)
        *distributor = m->distributor;
    return 0;
}

int kq_sim_lag_plant(uint32_t lag_lid, kq_swid_t swid, const uint32_t *ports, uint32_t count)
{
    // Refuses an id that is already present, so planting cannot alter a live LAG.
    if (!is_lag_lid(lag_lid) || lag(lag_lid))
        return -1;
    Lag &l = st().lags[lag_lid];
    l.swid = swid;
    // Planted members start with collector and distributor enabled, unlike ports added through the
    // public call.
    for (uint32_t i = 0; i < count; ++i)
        l.members.push_back(Member{ports[i], KQ_LAG_MEMBER_ENABLE, KQ_LAG_MEMBER_ENABLE});
    return 0;
}

void kq_sim_swid_list_set(const kq_swid_t *swids, uint32_t count)
{
    // Copies the ids and replaces the whole list; a count of 0 leaves it empty.
    st().swids.assign(swids, swids + count);
}


kq_status_t kq_api_lag_port_collector_get(kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t *mode)
{
    return member_mode_get(__func__, handle, lag_lid, port, mode, &Member::collector);
}

kq_status_t kq_api_lag_port_distributor_get(kq_api_handle_t handle, uint32_t lag_lid, uint32_t port, uint32_t *mode)
{
    return member_mode_get(__func__, handle, lag_lid, port, mode, &Member::distributor);
}

kq_status_t kq_api_lag_redirected_lags_get(kq_api_handle_t handle, uint32_t lag_lid, uint32_t *lags, uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("lag=0x%x count=%u list=%d", lag_lid, count ? *count : 0u, lags ? 1 : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        if (!lag(lag_lid))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Found by scanning the LAGs on each call, since a redirect is stored only at its source.
        // The result is in id order.
        std::vector<uint32_t> found;
        for (const auto &[lid, l] : st().lags)
            if (l.redirected && l.target == lag_lid)
                found.push_back(lid);
        // The name is spelled out because __func__ inside the lambda would name the lambda's own
        // operator.
        return list_answer("kq_api_lag_redirected_lags_get", found, lags, count);
    });
}

kq_status_t kq_api_lag_distributer_list_get(kq_api_handle_t handle, uint32_t lag_lid,
                                            kq_lag_fine_grain_params_t *params, kq_lag_fine_grain_member_t *members,
                                            uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("lag=0x%x count=%u list=%d", lag_lid, count ? *count : 0u, members ? 1 : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        // params is required even for a size query, and it is filled before the list is answered.
        if (!count || !params)
            return KQ_STATUS_PARAM_NULL;
        const Lag *l = lag(lag_lid);
        if (!l)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *params = l->fine_grain;
        return list_answer("kq_api_lag_distributer_list_get", l->fine_grain_members, members, count);
    });
}

int kq_sim_lag_fine_grain_set(uint32_t lag_lid, const kq_lag_fine_grain_params_t *params,
                              const kq_lag_fine_grain_member_t *members, uint32_t count)
{
    Lag *l = lag(lag_lid);
    if (!l)
        return -1;
    // A null params or a count of 0 puts the parameters back to zero.
    l->fine_grain = params && count ? *params : kq_lag_fine_grain_params_t{};
    // A null members pointer gives an empty range whatever count says, so the old list is cleared
    // and nothing is read through the pointer.
    l->fine_grain_members.assign(members, members + (members ? count : 0));
    return 0;
}

} // extern "C"
