// IP multicast FDB groups: one table keyed by (bridge, source, group), each
// group holding its FDB action record and an activity bit tests set.  A group
// names its bridge, which must exist, and its container (when not 0), which
// is then in use.
#include <kq_api_fdb_mc_ip.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "object_table.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// The key as the chip compares it: reserved bytes and the bytes an IPv4
// prefix leaves unused are zeroed, so two keys naming the same group match
// whatever the caller left there.
struct GroupKey {
    // Starts out zeroed because equality and hash both run over its raw bytes. Build it through
    // key_of, which fills in only what identifies a group; a caller's record copied in whole would
    // bring its unused bytes into the comparison.
    kq_fdb_mc_ip_key_t key{};
    bool operator==(const GroupKey &o) const { return std::memcmp(&key, &o.key, sizeof key) == 0; }
};

// Hashes the same bytes operator== compares, so that equal keys land in the same bucket.
struct GroupKeyHash {
    size_t operator()(const GroupKey &k) const
    {
        uint64_t h = 1469598103934665603ull;
        const auto *p = reinterpret_cast<const uint8_t *>(&k.key);
        // Xor, then multiply, one byte at a time in the manner of FNV-1a. The product wraps modulo
        // 2^64, which unsigned arithmetic allows.
        for (size_t i = 0; i < sizeof k.key; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

struct Group {
    kq_fdb_mc_action_t action{};
    // 0 for a new group, 1 once a test marks it, and 0 again after a READ_CLEAR.
    uint32_t activity = 0;
};

struct State {
    ObjectTable<GroupKey, Group, GroupKeyHash> groups; // scope: the bridge
};

State &st()
{
    // Lives until the process ends, so the reset hook and the registry callbacks can use it at
    // start-up and exit alike.
    static State *s = new State;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] { st().groups.clear(); });

const registry::Kind kGroup = registry::kind("fdb_mc_ip_group");
const registry::Kind kBridge = registry::kind("bridge");
const registry::Kind kContainer = registry::kind("mc_container");

// A group needs its bridge to exist, and holds its container (when not 0),
// which is then in use.  Its key is no number: the kind is counted, not named.
[[maybe_unused]] const bool kNames = registry::add_names({
    {"fdb_mc_ip_group", "bridge", KQ_STATUS_ENTRY_NOT_FOUND},
    {"fdb_mc_ip_group", "mc_container", KQ_STATUS_PARAM_ERROR},
});
[[maybe_unused]] const bool kKind =
    registry::add_kind({"fdb_mc_ip_group", [] { return static_cast<uint32_t>(st().groups.size()); }});
[[maybe_unused]] const bool kCalls = calls({"kq_api_fdb_mc_ip_addr_group_set", "kq_api_fdb_mc_ip_addr_group_get",
                                             "kq_api_fdb_mc_ip_addr_group_activity_get"});

bool known_version(const kq_ip_prefix_t &p)
{
    return p.version == KQ_IP_VERSION_IPV4 || p.version == KQ_IP_VERSION_IPV6;
}

kq_ip_prefix_t prefix_of(const kq_ip_prefix_t &p)
{
    kq_ip_prefix_t out{};
    out.version = p.version;
    // An IPv4 prefix copies its own member onto the zeroed record, so the rest of the prefix stays
    // zero. Other versions copy the whole prefix.
    if (p.version == KQ_IP_VERSION_IPV4)
        out.prefix.ipv4 = p.prefix.ipv4;
    else
        out.prefix = p.prefix;
    return out;
}

GroupKey key_of(const kq_fdb_mc_ip_key_t &k)
{
    GroupKey g;
    g.key.bridge_id = k.bridge_id;
    g.key.source_addr = prefix_of(k.source_addr);
    g.key.dest_addr = prefix_of(k.dest_addr);
    return g;
}

// The action is used by ADD alone; DELETE works with a null one.
kq_status_t group_set(kq_access_cmd_t cmd, const kq_fdb_mc_ip_key_t &key, const kq_fdb_mc_action_t *action)
{
    const GroupKey k = key_of(key);
    const Group *g = st().groups.find(k);
    switch (cmd) {
    case KQ_ACCESS_CMD_ADD:
        if (!action)
            return KQ_STATUS_PARAM_NULL;
        // DELETE needs no such test: a key of unknown version is never stored, so its lookup finds
        // nothing.
        if (!known_version(key.source_addr) || !known_version(key.dest_addr))
            return KQ_STATUS_PARAM_ERROR;
        // The bridge is only checked here, whereas the container below is held until the group is
        // deleted.
        if (const kq_status_t status = registry::check(kGroup, {{kBridge, key.bridge_id}}); status)
            return status;
        // Tested before the hold is taken, so that a duplicate ADD leaves no extra hold on the
        // container.
        if (g)
            return KQ_STATUS_ENTRY_ALREADY_EXISTS;
        if (action->container_id) {
            if (const kq_status_t status = registry::hold(kGroup, {{kContainer, action->container_id}}); status)
                return status;
        }
        // The bridge is the scope the group is filed under, and the activity starts at 0.
        return st().groups.add(key.bridge_id, k, Group{*action, 0});
    case KQ_ACCESS_CMD_DELETE:
        if (!g)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Releases the hold ADD took. The stored action does not change after ADD, so this is the
        // same container. It must come before the erase, because g points into the table.
        if (g->action.container_id)
            registry::drop({{kContainer, g->action.container_id}});
        st().groups.erase(k);
        return KQ_STATUS_SUCCESS;
    default:
        return KQ_STATUS_CMD_UNSUPPORTED;
    }
}

// "bridge=5 source=10.0.0.5/32 group=239.1.1.1/32" for the call log (IPv4;
// an IPv6 key shows its family only).
void key_args(Call &c, const kq_fdb_mc_ip_key_t &k, const char *more)
{
    auto text = [](const kq_ip_prefix_t &p, char *buf, size_t n) {
        if (p.version != KQ_IP_VERSION_IPV4) {
            std::snprintf(buf, n, "%s", p.version == KQ_IP_VERSION_IPV6 ? "ipv6" : "none");
            return;
        }
        // The model keeps IPv4 addresses in host order while inet_ntop expects network order:
        // 0x0a000005 becomes 10.0.0.5.
        const in_addr a = {htonl(p.prefix.ipv4.addr.s_addr)};
        char addr[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &a, addr, sizeof addr);
        // The prefix length is the number of set mask bits, so 0xffffff00 prints as 24.
        std::snprintf(buf, n, "%s/%d", addr, __builtin_popcount(p.prefix.ipv4.mask.s_addr));
    };
    char src[40], grp[40];
    text(k.source_addr, src, sizeof src);
    text(k.dest_addr, grp, sizeof grp);
    c.args("bridge=%u source=%s group=%s%s", k.bridge_id, src, grp, more);
}

} // namespace

extern "C" {

kq_status_t kq_api_fdb_mc_ip_addr_group_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                            const kq_fdb_mc_ip_key_t *key, const kq_fdb_mc_action_t *action)
{
    Call c(__func__);
    // Logging runs ahead of the null test inside api_call's lambda, so it has to test the key
    // itself. A null key is logged without arguments.
    if (c.recording() && key) {
        char more[64];
        // The text starts with a space because key_args appends it straight after the group. An
        // absent action is logged as zeros.
        std::snprintf(more, sizeof more, " cmd=%d action=%u container=%u", static_cast<int>(cmd),
                      action ? action->action : 0u, action ? action->container_id : 0u);
        key_args(c, *key, more);
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key)
            return KQ_STATUS_PARAM_NULL;
        return group_set(cmd, *key, action);
    });
}

kq_status_t kq_api_fdb_mc_ip_addr_group_get(kq_api_handle_t handle, const kq_fdb_mc_ip_key_t *key,
                                            kq_fdb_mc_action_t *action)
{
    Call c(__func__);
    if (c.recording() && key)
        key_args(c, *key, "");
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !action)
            return KQ_STATUS_PARAM_NULL;
        // The lookup goes through key_of as ADD did, so stray bytes in the caller's key do not
        // hide the group.
        const Group *g = st().groups.find(key_of(*key));
        if (!g)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *action = g->action;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_mc_ip_addr_group_activity_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                     const kq_fdb_mc_ip_key_t *key, uint32_t *activity)
{
    Call c(__func__);
    if (c.recording() && key) {
        char more[16];
        std::snprintf(more, sizeof more, " cmd=%d", static_cast<int>(cmd));
        key_args(c, *key, more);
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !activity)
            return KQ_STATUS_PARAM_NULL;
        // An unsupported command is refused before the lookup, even for a group that does not
        // exist.
        if (cmd != KQ_ACCESS_CMD_READ && cmd != KQ_ACCESS_CMD_READ_CLEAR)
            return KQ_STATUS_CMD_UNSUPPORTED;
        Group *g = st().groups.find(key_of(*key));
        if (!g)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *activity = g->activity;
        // Cleared only after the value was copied out: the caller still sees 1, and the next read
        // gives 0 unless a test marks the group again.
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
            g->activity = 0;
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_fdb_mc_ip_group_activity_set(const kq_fdb_mc_ip_key_t *key)
{
    // A null key and an unknown group end alike, in -1 with nothing marked.
    Group *g = key ? st().groups.find(key_of(*key)) : nullptr;
    if (!g)
        return -1;
    g->activity = 1;
    return 0;
}

} // extern "C"
