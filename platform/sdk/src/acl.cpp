// ACL objects of the model: groups and their bindings, flex keys, regions,
// ACLs and rules, global attributes, L4 range checkers, policers and PBS
// entries, each kept as it was programmed.
#include <kq_api_acl.h>
#include <kq_rm.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Where the resource defaults keep the flex rules one call may carry.
constexpr size_t kFlexRulesPerCall = 16;

// The direction is fixed when the group is created; a later SET replaces the ACL list only. The
// same value later decides whether the group may be bound to ports or to router interfaces.
struct Group {
    uint32_t direction = 0;
    // Kept in the order the caller gave, because the picture prints them in that order and a
    // reordered list is a different group.
    std::vector<uint32_t> acls;
};
// Both fields are set at creation and do not change afterwards, so a region can rely on its key
// handle for as long as it names it.
struct Key {
    std::vector<uint32_t> keys;
    // One of 9, 18, 36 or 54 bytes, as key_width chose it; a key list that fits none of them is
    // refused, so a stored key does not have width 0.
    uint32_t width = 0;
};
// Owns copies of the descriptors and actions, so the arrays a caller passed in may go away once
// the call returns.
struct Rule {
    std::vector<kq_flex_acl_key_desc_t> keys;
    std::vector<kq_flex_acl_action_t> actions;
    uint32_t priority = 0;
};
// Each key in rules is an offset below size. Writing a rule checks this, and so does a resize,
// which refuses a size that would leave a rule outside.
struct Region {
    uint32_t key_handle = 0;
    uint32_t size = 0;
    // Ordered by offset, which the code depends on twice: the last element is the highest offset
    // in use, and the digest of a region does not depend on the order its rules were written in.
    std::map<uint32_t, Rule> rules;
};
struct Acl {
    uint32_t direction = 0;
    uint32_t region_id = 0;
};
// The attributes can be replaced by EDIT; drops is separate, starts at 0 and keeps its value
// across an EDIT. Only the simulator control at the end of the file changes it.
struct Policer {
    kq_policer_attributes_t attr{};
    uint64_t drops = 0;
};
// The list holds the ports in the order they were added, and the swid is the one given when the
// entry was made; later commands on the entry do not change it.
struct Pbs {
    uint8_t swid = 0;
    std::vector<uint32_t> ports;
};

// Everything the model remembers about ACLs, policers and port ranges. The maps are ordered, so
// walks and pictures come out in ascending id order whatever order the objects were made in.
struct State {
    std::map<uint32_t, Group> groups;
    std::set<std::pair<uint32_t, uint32_t>> port_binds;  // (lid, group)
    std::set<std::pair<uint32_t, uint32_t>> rif_binds;   // (rif, group)
    std::map<uint32_t, Key> keys;
    std::map<uint32_t, Region> regions;
    std::map<uint32_t, Acl> acls;
    // Empty until the attributes are set for the first time, which lets the read-back tell "never
    // set" from "set to zeroes".
    std::optional<kq_acl_global_attributes_t> global;
    // A slot's index is its range id; an empty slot is a free id that the next ADD may hand out
    // again.
    std::array<std::optional<kq_acl_port_range_t>, KQ_ACL_PORT_RANGE_MAX> ranges{};
    std::map<uint64_t, Policer> policers;
    std::map<uint32_t, Pbs> pbs;
    // One counter numbers groups, keys, regions, ACLs and PBS entries together, so their ids do
    // not overlap: a key made first gets 1 and a region made next gets 2. Deleting an object does
    // not give its number back.
    uint32_t next_id = 1;
    // Policers have 64-bit ids and count on their own, so a policer and an ACL object may carry
    // the same number.
    uint64_t next_policer = 1;
};

State &st()
{
    // Built on first use, so it is ready even when a static initialiser of another source file
    // asks for it first. It is not deleted, which keeps it usable for code that runs while the
    // program exits.
    static auto *s = new State;
    return *s;
}

// Text of an id list for the call record: {4, 7} becomes "4,7", and a null or empty list becomes
// "-". The null test matters because callers format their arguments before those arguments are
// validated.
std::string list_text(const uint32_t *v, uint32_t n)
{
    if (!v || n == 0)
        return "-";
    std::string out;
    // Room for a comma, the ten digits of the largest 32-bit number and the terminating zero.
    char buf[16];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%u" : "%u", v[i]);
        out += buf;
    }
    return out;
}

// Bytes a flex key's field takes in a key handle.
uint32_t key_bytes(uint32_t id)
{
    // An id without a row counts as one byte, so a key field that is wider than that needs its own
    // case here or key_width picks too small a width.
    switch (id) {
    case 1: case 2: return 6;                             // MAC addresses
    case 500: case 501: case 509: case 510: return 4;     // IPv4 addresses
    case 507: case 508: case 514: case 515: return 16;    // IPv6 addresses
    case 1302: return 3;                                  // VNI
    case 3: case 6: case 1000: case 1001: case 1004: case 1005: case 1505: case 1506: case 1522: case 1526:
    case 1527: case 1531: return 2;
    default: return 1;
    }
}

// Adds up the bytes of the fields and takes the smallest width that holds them. Two IPv4
// addresses, two L4 ports and the IP protocol need 4+4+2+2+1 = 13 bytes and get 18; four IPv6
// addresses need 64 and get 0, which means too wide. An empty list adds up to 0 bytes and gets 9,
// so the caller has to refuse it separately.
uint32_t key_width(const uint32_t *keys, uint32_t count)
{
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i)
        bytes += key_bytes(keys[i]);
    // The widths must stay in ascending order, since the first one that fits is returned.
    for (uint32_t w : {9u, 18u, 36u, 54u})
        if (bytes <= w)
            return w;
    return 0;
}

// A rule's keys, actions and priority, as the picture shows them.
std::string rule_text(const Rule &r)
{
    // This text is also what the region digest is computed from, so changing its form changes the
    // digests of regions as well as the rule lines.
    std::string out = "prio " + std::to_string(r.priority) + " keys";
    // A router interface key names a RIF the chip numbered: it shows the RIF
    // matched, as every other reference to one does, not its number.
    static const registry::Kind kRif = registry::kind("rif");
    constexpr uint32_t kIngressRif = 1526, kEgressRif = 1527;
    for (const kq_flex_acl_key_desc_t &k : r.keys) {
        // The interface number is taken from the first two bytes of the key field in the host's
        // byte order; memcpy avoids reading them through a pointer of another type.
        uint16_t rif = 0;
        std::memcpy(&rif, k.key, sizeof rif);
        // With a first mask byte of zero the field is not treated as naming an interface, and its
        // bytes are printed as plain hex like those of other keys.
        const bool names_rif = (k.key_id == kIngressRif || k.key_id == kEgressRif) && k.mask[0] != 0;
        const std::string value = names_rif ? registry::text({kRif, rif}) : registry::hex(k.key, sizeof k.key);
        out += " " + std::to_string(k.key_id) + ":" + value + "/" + registry::hex(k.mask, sizeof k.mask);
    }
    out += " actions";
    // A counter action names a flow counter the chip numbered: it shows
    // whether that counter stands, not its number.
    constexpr uint32_t kCounterAction = 2;
    // For a counter action the first raw word is looked up as a flow counter id. Two rules that
    // count on different but existing counters therefore give the same text, while a rule whose
    // counter is gone reads differently.
    for (const kq_flex_acl_action_t &a : r.actions)
        out += " " + std::to_string(a.type) + ":" +
               (a.type != kCounterAction                              ? registry::raw(a.fields.raw)
                : kq_sim_object_exists("flow_counter", a.fields.raw[0]) ? std::string("flow_counter")
                                                                        : std::string("flow_counter missing"));
    return out;
}

// Handles for the kinds that references in this file point to. The strings have to match the names
// used in the add_names and add_kind rows below.
const registry::Kind kGroup = registry::kind("acl_group");
const registry::Kind kBinding = registry::kind("acl_binding");
const registry::Kind kKey = registry::kind("acl_key");
const registry::Kind kRegion = registry::kind("acl_region");
const registry::Kind kAcl = registry::kind("acl");
const registry::Kind kPolicer = registry::kind("policer");

// Hands out the keys in ascending order and stops as soon as fn returns true. The loop runs over
// the live map, so fn must not erase the entry it was called for.
template <class Map>
void walk_ids(const Map &map, const std::function<bool(uint64_t)> &fn)
{
    for (const auto &[id, v] : map)
        if (fn(id))
            return;
}

// Same contract as walk_ids, but for the binding sets: each pair is packed into one 64-bit id, and
// the order is by port or interface first and by group second.
template <class Set>
void walk_binds(const Set &binds, const std::function<bool(uint64_t)> &fn)
{
    for (const auto &[object, group] : binds)
        if (fn(kq_sim_acl_binding_id(object, group)))
            return;
}

template <class Set>
bool bind_exists(const Set &binds, uint64_t id)
{
    // Unpacks the id: the upper half is the port or interface, the lower half the group. For
    // example 0x0001000100000005 stands for port 0x10001 bound to group 5.
    return binds.count({static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)}) != 0;
}

// A group names the ACLs it lists, and is named by each port or RIF it is
// bound to; an ACL names its region, a region its key handle.  None of them
// is destroyed while named, and none is created naming a missing one.
[[maybe_unused]] const bool kNames = registry::add_names({
    {"acl_group", "acl", KQ_STATUS_ENTRY_NOT_FOUND},
    {"acl_binding", "acl_group", KQ_STATUS_ENTRY_NOT_FOUND},
    {"acl", "acl_region", KQ_STATUS_ENTRY_NOT_FOUND},
    {"acl_region", "acl_key", KQ_STATUS_ENTRY_NOT_FOUND},
});
// The row gives, in order, the count, the existence test, the walk, the copy of the record, the
// record's size and the descriptive text. The later rows follow the same order, so a lambda put in
// the wrong place changes its meaning.
[[maybe_unused]] const bool kGroupKind = registry::add_kind({
    "acl_group",
    [] { return static_cast<uint32_t>(st().groups.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && st().groups.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_ids(st().groups, fn); },
    [](uint64_t id, void *out) {
        // Ids arrive as 64 bits while the map is keyed by 32. Without the range test the cast
        // would drop the upper half, and 0x100000005 would be answered as group 5.
        auto g = id <= UINT32_MAX ? st().groups.find(static_cast<uint32_t>(id)) : st().groups.end();
        if (g == st().groups.end())
            return false;
        kq_sim_acl_group_t r{};
        r.direction = g->second.direction;
        // The record has a fixed array, so a longer list is cut to its room; count is the number
        // copied, which can be smaller than the number of ACLs the group lists.
        r.count = static_cast<uint32_t>(std::min<size_t>(g->second.acls.size(), KQ_SIM_ACL_GROUP_ACLS_MAX));
        std::copy_n(g->second.acls.begin(), r.count, r.acls);
        *static_cast<kq_sim_acl_group_t *>(out) = r;
        return true;
    },
    sizeof(kq_sim_acl_group_t),
    [](uint64_t id) {
        // The ACLs in the group's order: it is the order of lookup.
        const Group &g = st().groups.at(static_cast<uint32_t>(id));
        std::string out = "direction " + std::to_string(g.direction);
        for (uint32_t acl : g.acls)
            out += " " + registry::text({kAcl, acl});
        return out;
    },
});
// A binding's id is (port or RIF << 32) | group.
[[maybe_unused]] const bool kPortBindKind = registry::add_kind({
    "acl_port_binding",
    [] { return static_cast<uint32_t>(st().port_binds.size()); },
    [](uint64_t id) { return bind_exists(st().port_binds, id); },
    [](const std::function<bool(uint64_t)> &fn) { walk_binds(st().port_binds, fn); },
    nullptr,
    0,
    [](uint64_t id) {
        // Two bindings of different groups with the same content to one port look alike in the
        // picture, since the group is shown through registry::text and not by its number.
        return registry::port_text(static_cast<uint32_t>(id >> 32)) + " " +
               registry::text({kGroup, static_cast<uint32_t>(id)});
    },
});
[[maybe_unused]] const bool kRifBindKind = registry::add_kind({
    "acl_rif_binding",
    [] { return static_cast<uint32_t>(st().rif_binds.size()); },
    [](uint64_t id) { return bind_exists(st().rif_binds, id); },
    [](const std::function<bool(uint64_t)> &fn) { walk_binds(st().rif_binds, fn); },
    nullptr,
    0,
    [](uint64_t id) {
        static const registry::Kind kRif = registry::kind("rif");
        return registry::text({kRif, id >> 32}) + " " + registry::text({kGroup, static_cast<uint32_t>(id)});
    },
});
// Has only a count, the sum of both sets. It is the kind under which group_bind takes its
// references, so port and interface bindings share one naming rule towards groups; the single
// bindings are listed by the two kinds above.
[[maybe_unused]] const bool kBindingKind = registry::add_kind({
    "acl_binding",
    [] { return static_cast<uint32_t>(st().port_binds.size() + st().rif_binds.size()); },
});
[[maybe_unused]] const bool kKeyKind = registry::add_kind({
    "acl_key",
    [] { return static_cast<uint32_t>(st().keys.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && st().keys.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_ids(st().keys, fn); },
    [](uint64_t id, void *out) {
        auto k = id <= UINT32_MAX ? st().keys.find(static_cast<uint32_t>(id)) : st().keys.end();
        if (k == st().keys.end())
            return false;
        kq_sim_acl_key_t r{};
        r.width = k->second.width;
        // Cut to the room of the record in the same way as a group's ACL list; the width is still
        // that of the full key.
        r.count = static_cast<uint32_t>(std::min<size_t>(k->second.keys.size(), KQ_SIM_ACL_KEY_IDS_MAX));
        std::copy_n(k->second.keys.begin(), r.count, r.ids);
        *static_cast<kq_sim_acl_key_t *>(out) = r;
        return true;
    },
    sizeof(kq_sim_acl_key_t),
    [](uint64_t id) {
        const Key &k = st().keys.at(static_cast<uint32_t>(id));
        std::string out = "width " + std::to_string(k.width);
        for (uint32_t key : k.keys)
            out += " " + std::to_string(key);
        return out;
    },
});
[[maybe_unused]] const bool kRegionKind = registry::add_kind({
    "acl_region",
    [] { return static_cast<uint32_t>(st().regions.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && st().regions.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_ids(st().regions, fn); },
    [](uint64_t id, void *out) {
        auto r = id <= UINT32_MAX ? st().regions.find(static_cast<uint32_t>(id)) : st().regions.end();
        if (r == st().regions.end())
            return false;
        *static_cast<kq_sim_acl_region_t *>(out) =
            kq_sim_acl_region_t{r->second.key_handle, r->second.size, static_cast<uint32_t>(r->second.rules.size())};
        return true;
    },
    sizeof(kq_sim_acl_region_t),
    [](uint64_t id) {
        // A region by its key, its size and a digest of its rules, so what
        // names the region (an ACL, a group, a binding) tells regions with
        // other rules apart; the rules themselves are acl_rule's lines.
        const Region &r = st().regions.at(static_cast<uint32_t>(id));
        // Folds in one byte at a time by xor and multiplication, wrapping at 64 bits, so the order
        // of the bytes matters. A region without rules gives the starting value.
        uint64_t digest = 0xcbf29ce484222325ull;
        auto mix = [&](const void *data, size_t size) {
            for (size_t i = 0; i < size; ++i)
                digest = (digest ^ static_cast<const uint8_t *>(data)[i]) * 0x100000001b3ull;
        };
        // The offset goes in along with the rule's text, so the same rule at offset 3 and at
        // offset 4 gives different digests. The map's ascending order makes two regions with equal
        // rules agree even when they were filled in a different order.
        for (const auto &[offset, rule] : r.rules) {
            mix(&offset, sizeof offset);
            const std::string text = rule_text(rule);
            mix(text.data(), text.size());
        }
        return registry::text({kKey, r.key_handle}) + " size " + std::to_string(r.size) + " rules " +
               std::to_string(r.rules.size()) + " digest " + registry::hex(&digest, sizeof digest);
    },
});
[[maybe_unused]] const bool kAclKind = registry::add_kind({
    "acl",
    [] { return static_cast<uint32_t>(st().acls.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && st().acls.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_ids(st().acls, fn); },
    [](uint64_t id, void *out) {
        auto a = id <= UINT32_MAX ? st().acls.find(static_cast<uint32_t>(id)) : st().acls.end();
        if (a == st().acls.end())
            return false;
        *static_cast<kq_sim_acl_t *>(out) = kq_sim_acl_t{a->second.direction, a->second.region_id};
        return true;
    },
    sizeof(kq_sim_acl_t),
    [](uint64_t id) {
        const Acl &a = st().acls.at(static_cast<uint32_t>(id));
        return "direction " + std::to_string(a.direction) + " " + registry::text({kRegion, a.region_id});
    },
});
[[maybe_unused]] const bool kPolicerKind = registry::add_kind({
    "policer",
    [] { return static_cast<uint32_t>(st().policers.size()); },
    [](uint64_t id) { return st().policers.count(id) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_ids(st().policers, fn); },
    [](uint64_t id, void *out) {
        auto p = st().policers.find(id);
        if (p == st().policers.end())
            return false;
        *static_cast<kq_policer_attributes_t *>(out) = p->second.attr;
        return true;
    },
    sizeof(kq_policer_attributes_t),
    [](uint64_t id) { return registry::raw(st().policers.at(id).attr); },
});

// A rule is numbered (region << 32) | offset and reads back as
// kq_sim_acl_rule_t; a range checker by its index, as the SDK's record; a
// PBS entry as kq_sim_acl_pbs_t.
[[maybe_unused]] const bool kRuleKind = registry::add_kind({
    "acl_rule",
    [] {
        // Rules live inside their regions and have no table of their own, so the count is a sum
        // over the regions.
        size_t n = 0;
        for (const auto &[id, r] : st().regions)
            n += r.rules.size();
        return static_cast<uint32_t>(n);
    },
    [](uint64_t id) {
        // The upper half of the id picks the region and the lower half the offset: 0x700000003 is
        // offset 3 of region 7. Both halves fit 32 bits, so no range test is needed here.
        auto r = st().regions.find(static_cast<uint32_t>(id >> 32));
        return r != st().regions.end() && r->second.rules.count(static_cast<uint32_t>(id)) != 0;
    },
    [](const std::function<bool(uint64_t)> &fn) {
        for (const auto &[id, r] : st().regions)
            for (const auto &[offset, rule] : r.rules)
                if (fn(kq_sim_acl_rule_id(id, offset)))
                    return;
    },
    [](uint64_t id, void *out) {
        auto r = st().regions.find(static_cast<uint32_t>(id >> 32));
        if (r == st().regions.end())
            return false;
        auto rule = r->second.rules.find(static_cast<uint32_t>(id));
        if (rule == r->second.rules.end())
            return false;
        auto *o = static_cast<kq_sim_acl_rule_t *>(out);
        *o = {};
        const Rule &k = rule->second;
        o->key_count = static_cast<uint32_t>(std::min<size_t>(k.keys.size(), KQ_SIM_ACL_RULE_KEYS_MAX));
        std::copy_n(k.keys.begin(), o->key_count, o->keys);
        o->action_count = static_cast<uint32_t>(std::min<size_t>(k.actions.size(), KQ_SIM_ACL_RULE_ACTIONS_MAX));
        std::copy_n(k.actions.begin(), o->action_count, o->actions);
        o->priority = k.priority;
        return true;
    },
    sizeof(kq_sim_acl_rule_t),
    [](uint64_t id) {
        const Region &r = st().regions.at(static_cast<uint32_t>(id >> 32));
        return registry::text({kRegion, id >> 32}) + " offset " + std::to_string(static_cast<uint32_t>(id)) + " " +
               rule_text(r.rules.at(static_cast<uint32_t>(id)));
    },
});
[[maybe_unused]] const bool kRangeKind = registry::add_kind({
    "acl_port_range",
    [] {
        // The array has a fixed number of slots whether used or not, so the filled ones have to be
        // counted; its size would give the capacity.
        return static_cast<uint32_t>(
            std::count_if(st().ranges.begin(), st().ranges.end(), [](const auto &r) { return r.has_value(); }));
    },
    [](uint64_t id) { return id < st().ranges.size() && st().ranges[id].has_value(); },
    [](const std::function<bool(uint64_t)> &fn) {
        for (size_t i = 0; i < st().ranges.size(); ++i)
            if (st().ranges[i] && fn(i))
                return;
    },
    [](uint64_t id, void *out) {
        // The index is tested before the slot is touched, because ids come from the caller and may
        // lie past the array.
        if (id >= st().ranges.size() || !st().ranges[id])
            return false;
        *static_cast<kq_acl_port_range_t *>(out) = *st().ranges[id];
        return true;
    },
    sizeof(kq_acl_port_range_t),
    [](uint64_t id) { return registry::raw(*st().ranges[id]); },
});
[[maybe_unused]] const bool kPbsKind = registry::add_kind({
    "acl_pbs",
    [] { return static_cast<uint32_t>(st().pbs.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && st().pbs.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) { walk_ids(st().pbs, fn); },
    [](uint64_t id, void *out) {
        auto p = id <= UINT32_MAX ? st().pbs.find(static_cast<uint32_t>(id)) : st().pbs.end();
        if (p == st().pbs.end())
            return false;
        kq_sim_acl_pbs_t r{};
        r.swid = p->second.swid;
        r.count = static_cast<uint32_t>(std::min<size_t>(p->second.ports.size(), KQ_SIM_ACL_PBS_PORTS_MAX));
        std::copy_n(p->second.ports.begin(), r.count, r.ports);
        *static_cast<kq_sim_acl_pbs_t *>(out) = r;
        return true;
    },
    sizeof(kq_sim_acl_pbs_t),
    [](uint64_t id) {
        const Pbs &p = st().pbs.at(static_cast<uint32_t>(id));
        std::string out = "swid " + std::to_string(p.swid);
        for (uint32_t port : p.ports)
            out += " " + registry::port_text(port);
        return out;
    },
});

// Shared by the port and the interface call, which pass their own set and say through rif which
// one they are. A binding is an entry in the set plus one reference on the group, and the two have
// to be added and removed together, or the group could not be destroyed later or could vanish
// while bound.
template <class Set>
kq_status_t group_bind(Set &binds, kq_access_cmd_t cmd, uint32_t object, uint32_t group_id, bool rif)
{
    // Must stay ahead of the direction test: the subscript there would insert an empty group if
    // the id were missing.
    if (const kq_status_t status = registry::check(kBinding, {{kGroup, group_id}}); status)
        return status;
    // Directions 0 and 1 belong to ports, those from 2 on to router interfaces. A group of
    // direction 2 is therefore refused for a port and accepted for an interface. UNBIND goes
    // through the same test.
    if ((st().groups[group_id].direction >= 2) != rif)
        return KQ_STATUS_PARAM_ERROR;
    const std::pair<uint32_t, uint32_t> key{object, group_id};
    switch (cmd) {
    case KQ_ACCESS_CMD_BIND:
        // The set refuses a pair it already has, so binding the same group twice to one object
        // fails and takes no second reference.
        if (!binds.insert(key).second)
            return KQ_STATUS_RESOURCE_IN_USE;
        return registry::hold(kBinding, {{kGroup, group_id}});
    case KQ_ACCESS_CMD_UNBIND:
        // The reference is dropped only when the pair was really there, so unbinding twice cannot
        // release a reference that belongs to another binding of the same group.
        if (!binds.erase(key))
            return KQ_STATUS_ENTRY_NOT_BOUND;
        registry::drop({{kGroup, group_id}});
        return KQ_STATUS_SUCCESS;
    default:
        return KQ_STATUS_CMD_UNSUPPORTED;
    }
}

// Replaces the whole state, so the id counters go back to 1 and the first objects made after a
// reset get the same ids as in a fresh process.
[[maybe_unused]] const bool kReset = on_reset([] { st() = State{}; });

// These are the strings the functions below also pass to Call, and the two spellings have to
// agree. kq_acl_key_str is not among them because it makes no Call.
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_acl_group_set", "kq_api_acl_group_get", "kq_api_acl_port_bind_set", "kq_api_acl_rif_bind_set",
           "kq_api_acl_flex_key_set", "kq_api_acl_flex_key_attr_get", "kq_api_acl_region_set", "kq_api_acl_set", "kq_api_acl_flex_rules_set",
           "kq_api_acl_flex_rules_priority_set", "kq_api_acl_global_attributes_set", "kq_api_acl_l4_port_range_set", "kq_api_policer_set",
           "kq_api_policer_counters_get", "kq_api_acl_policy_based_switching_set"});

}  // namespace

extern "C" {

// A group is made empty and gets its ACLs through SET, which replaces the whole list. The
// direction argument is range-checked for each command but stored only by CREATE. To take a group
// down, unbind it, set an empty list and then destroy it.
kq_status_t kq_api_acl_group_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t direction,
                                 const uint32_t *acl_ids, uint32_t count, uint32_t *group_id)
{
    Call c("kq_api_acl_group_set");
    // The list is turned into text only when the call is recorded. For CREATE the id is printed as
    // 0, since *group_id is then an output the caller need not have filled.
    if (c.recording())
        c.args("cmd=%d dir=%u ids=%s count=%u group=%u", cmd, direction, list_text(acl_ids, count).c_str(), count,
               group_id && cmd != KQ_ACCESS_CMD_CREATE ? *group_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!group_id)
            return KQ_STATUS_PARAM_NULL;
        if (direction > KQ_ACL_DIRECTION_MAX)
            return KQ_STATUS_PARAM_ERROR;
        switch (cmd) {
        case KQ_ACCESS_CMD_CREATE:
            *group_id = st().next_id++;
            st().groups[*group_id] = Group{direction, {}};
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_SET: {
            auto g = st().groups.find(*group_id);
            if (g == st().groups.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            if (count && !acl_ids)
                return KQ_STATUS_PARAM_NULL;
            // The full new list is handed over at once, because SET replaces what the group names
            // and does not add to it.
            std::vector<registry::Ref> named;
            for (uint32_t i = 0; i < count; ++i)
                named.push_back({kAcl, acl_ids[i]});
            // The stored list changes only after the registry has accepted all the references. A
            // refused call, for instance one naming an unknown ACL, leaves the old list in place.
            if (const kq_status_t status = registry::name({kGroup, *group_id}, named); status)
                return status;
            g->second.acls.assign(acl_ids, acl_ids + count);
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_DESTROY: {
            auto g = st().groups.find(*group_id);
            if (g == st().groups.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // A group still listing ACLs is in use whether bound or not.
            if (!g->second.acls.empty())
                return KQ_STATUS_RESOURCE_IN_USE;
            // Asks the registry before erasing, so a group that is still bound is refused and
            // stays intact.
            if (const kq_status_t status = registry::remove({kGroup, *group_id}); status)
                return status;
            st().groups.erase(g);
            return KQ_STATUS_SUCCESS;
        }
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

// Can be called twice: first with a null array or a count of 0 to learn the total, then with room
// for the ids. With five ACLs and a count of 3, the first three are copied and the count stays 3,
// so only the first form tells how many there are.
kq_status_t kq_api_acl_group_get(kq_api_handle_t handle, uint32_t group_id, uint32_t *direction, uint32_t *acl_ids,
                                 uint32_t *count)
{
    Call c("kq_api_acl_group_get");
    c.args("group=%u", group_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        auto g = st().groups.find(group_id);
        if (g == st().groups.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        if (direction)
            *direction = g->second.direction;
        const auto n = static_cast<uint32_t>(g->second.acls.size());
        if (!acl_ids || *count == 0) {
            *count = n;
            return KQ_STATUS_SUCCESS;
        }
        *count = std::min(*count, n);
        std::copy_n(g->second.acls.begin(), *count, acl_ids);
        return KQ_STATUS_SUCCESS;
    });
}

// Passing false makes group_bind accept only groups of direction 0 or 1.
kq_status_t kq_api_acl_port_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                     uint32_t group_id)
{
    Call c("kq_api_acl_port_bind_set");
    c.args("cmd=%d lid=0x%x group=%u", cmd, log_port, group_id);
    return api_call(c, handle, [&]() -> kq_status_t { return group_bind(st().port_binds, cmd, log_port, group_id, false); });
}

// Passing true makes group_bind accept only groups of direction 2 and above.
kq_status_t kq_api_acl_rif_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint16_t rif, uint32_t group_id)
{
    Call c("kq_api_acl_rif_bind_set");
    c.args("cmd=%d rif=%u group=%u", cmd, rif, group_id);
    return api_call(c, handle, [&]() -> kq_status_t { return group_bind(st().rif_binds, cmd, rif, group_id, true); });
}

// A key handle is made from a list of distinct field ids and cannot be edited afterwards; another
// set of fields needs a new handle. The order of the ids is kept and shows in the picture.
kq_status_t kq_api_acl_flex_key_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const uint32_t *key_list,
                                    uint32_t key_count, uint32_t *key_handle)
{
    Call c("kq_api_acl_flex_key_set");
    if (c.recording())
        c.args("cmd=%d keys=%s count=%u handle=%u", cmd, list_text(key_list, key_count).c_str(), key_count,
               key_handle && cmd != KQ_ACCESS_CMD_CREATE ? *key_handle : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key_handle)
            return KQ_STATUS_PARAM_NULL;
        switch (cmd) {
        case KQ_ACCESS_CMD_CREATE: {
            if (!key_list)
                return KQ_STATUS_PARAM_NULL;
            const uint32_t width = key_width(key_list, key_count);
            // An empty list needs its own test because key_width answers 9 for it; a width of 0
            // means that the fields together exceed the widest key.
            if (key_count == 0 || width == 0)
                return KQ_STATUS_PARAM_RANGE;
            // Refuses a field listed twice. The width is tested first, so id 500 given twice (8
            // bytes, width 9) ends here with PARAM_ERROR, while id 507 given four times (64 bytes)
            // has already failed with PARAM_RANGE.
            for (uint32_t i = 0; i < key_count; ++i)
                if (std::count(key_list, key_list + key_count, key_list[i]) != 1)
                    return KQ_STATUS_PARAM_ERROR;
            *key_handle = st().next_id++;
            st().keys[*key_handle] = Key{{key_list, key_list + key_count}, width};
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_DELETE: {
            if (!st().keys.count(*key_handle))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Fails while a region still names the key, and the key is then kept; regions have to
            // be destroyed before their key handle.
            if (const kq_status_t status = registry::remove({kKey, *key_handle}); status)
                return status;
            st().keys.erase(*key_handle);
            return KQ_STATUS_SUCCESS;
        }
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_acl_flex_key_attr_get(kq_api_handle_t handle, uint32_t key_handle, kq_acl_key_attr_t *attr)
{
    Call c("kq_api_acl_flex_key_attr_get");
    c.args("handle=%u", key_handle);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        auto k = st().keys.find(key_handle);
        if (k == st().keys.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *attr = kq_acl_key_attr_t{k->second.width, static_cast<uint32_t>(k->second.keys.size())};
        return KQ_STATUS_SUCCESS;
    });
}

// Returns string constants, so the caller neither frees nor changes them. "unknown" only says
// there is no name here, not that the id cannot be used in a key: 1302 has a size in key_bytes but
// no row in this table.
const char *kq_acl_key_str(uint32_t key_id)
{
    switch (key_id) {
    case 1: return "SMAC";
    case 2: return "DMAC";
    case 3: return "ETHERTYPE";
    case 5: return "PCP";
    case 6: return "VLAN_ID";
    case 500: return "DIP";
    case 501: return "SIP";
    case 502: return "DSCP";
    case 503: return "ECN";
    case 505: return "IP_PROTO";
    case 506: return "TTL";
    case 507: return "DIPV6";
    case 508: return "SIPV6";
    case 1000: return "L4_DST_PORT";
    case 1001: return "L4_SRC_PORT";
    case 1002: return "TCP_CONTROL";
    case 1505: return "DST_PORT";
    case 1506: return "SRC_PORT";
    case 1515: return "IP_VERSION";
    case 1522: return "L4_PORT_RANGE";
    case 1526: return "RIF_INGRESS";
    case 1527: return "RIF_EGRESS";
    case 1531: return "USER_TOKEN";
    default: return "unknown";
    }
}

// The usual order is key handle, region, ACL, group, and the reverse for taking them down. The
// region type appears in the call record only and is not stored.
kq_status_t kq_api_acl_region_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t key_handle,
                                  uint32_t region_type, uint32_t size, uint32_t *region_id)
{
    Call c("kq_api_acl_region_set");
    c.args("cmd=%d key=%u type=%u size=%u region=%u", cmd, key_handle, region_type, size,
           region_id && cmd != KQ_ACCESS_CMD_CREATE ? *region_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!region_id)
            return KQ_STATUS_PARAM_NULL;
        switch (cmd) {
        case KQ_ACCESS_CMD_CREATE:
            // Checked before a number is taken, so a refused CREATE uses up no id and leaves
            // *region_id as it was.
            if (const kq_status_t status = registry::check(kRegion, {{kKey, key_handle}}); status)
                return status;
            if (size == 0)
                return KQ_STATUS_PARAM_RANGE;
            *region_id = st().next_id++;
            // Records that the region names its key, which from now on blocks deleting that key
            // handle.
            registry::keep({kRegion, *region_id}, {{kKey, key_handle}});
            st().regions[*region_id] = Region{key_handle, size, {}};
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_EDIT: {
            // A new size for a region that keeps its id, its ACL and its
            // rules; it cannot shrink below a rule it holds.
            auto r = st().regions.find(*region_id);
            if (r == st().regions.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // EDIT changes the size alone; the key handle has to be passed again and must be the
            // one the region was made with.
            if (size == 0 || r->second.key_handle != key_handle)
                return KQ_STATUS_PARAM_ERROR;
            // The last element of the map is the rule with the highest offset. With rules at 0 and
            // 9 a size of 10 is accepted and a size of 9 is refused, since offset 9 would fall
            // outside.
            if (!r->second.rules.empty() && r->second.rules.rbegin()->first >= size)
                return KQ_STATUS_RESOURCE_IN_USE;
            r->second.size = size;
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_DESTROY:
            if (!st().regions.count(*region_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Refused while an ACL names the region. Rules do not hold it back: they are part of
            // the region and go away with the erase below.
            if (const kq_status_t status = registry::remove({kRegion, *region_id}); status)
                return status;
            st().regions.erase(*region_id);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

// An ACL ties a direction to one region and has no EDIT, so either can change only by making a new
// ACL. The type is written to the call record and not kept.
kq_status_t kq_api_acl_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t acl_type, uint32_t direction,
                           const kq_acl_region_group_t *region_group, uint32_t *acl_id)
{
    Call c("kq_api_acl_set");
    c.args("cmd=%d type=%u dir=%u region=%u acl=%u", cmd, acl_type, direction,
           region_group ? region_group->region_id : 0, acl_id && cmd != KQ_ACCESS_CMD_CREATE ? *acl_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!acl_id)
            return KQ_STATUS_PARAM_NULL;
        switch (cmd) {
        case KQ_ACCESS_CMD_CREATE:
            if (!region_group)
                return KQ_STATUS_PARAM_NULL;
            if (direction > KQ_ACL_DIRECTION_MAX)
                return KQ_STATUS_PARAM_ERROR;
            // A missing region is refused here, before a number is taken or anything is stored.
            if (const kq_status_t status = registry::check(kAcl, {{kRegion, region_group->region_id}}); status)
                return status;
            *acl_id = st().next_id++;
            registry::keep({kAcl, *acl_id}, {{kRegion, region_group->region_id}});
            st().acls[*acl_id] = Acl{direction, region_group->region_id};
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_DESTROY:
            if (!st().acls.count(*acl_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Refused while a group lists the ACL; a SET on that group without it has to come
            // first.
            if (const kq_status_t status = registry::remove({kAcl, *acl_id}); status)
                return status;
            st().acls.erase(*acl_id);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

// Writes or deletes rules by offset, where offsets[i] belongs to rules[i]. The checks all come
// before the first change, so a refused call leaves the region as it was. DELETE does not look at
// rules, which may then be null.
kq_status_t kq_api_acl_flex_rules_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t region_id,
                                      const uint32_t *offsets, const kq_flex_acl_rule_t *rules, uint32_t count)
{
    Call c("kq_api_acl_flex_rules_set");
    if (c.recording())
        c.args("cmd=%d region=%u offsets=%s count=%u", cmd, region_id, list_text(offsets, count).c_str(), count);
    return api_call(c, handle, [&]() -> kq_status_t {
        auto r = st().regions.find(region_id);
        if (r == st().regions.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        if (!offsets || (cmd == KQ_ACCESS_CMD_SET && !rules))
            return KQ_STATUS_PARAM_NULL;
        // A region of size 10 takes offsets 0 to 9. Offsets are checked for DELETE as well, and
        // before the command itself is looked at.
        for (uint32_t i = 0; i < count; ++i)
            if (offsets[i] >= r->second.size)
                return KQ_STATUS_PARAM_RANGE;
        // One call writes or deletes at most the resource defaults' batch.
        const uint32_t batch = rm_resources_u32_get(&rm_resource_global_default, kFlexRulesPerCall);
        // A limit of 0 means that no limit applies; otherwise exactly the limit is still accepted.
        if (batch && count > batch)
            return KQ_STATUS_PARAM_RANGE;
        switch (cmd) {
        case KQ_ACCESS_CMD_SET: {
            // A rule can match only on what its region's key handle holds.
            auto k = st().keys.find(r->second.key_handle);
            // A separate pass over the rules before any is stored, so that an unsuitable third
            // rule does not leave the first two written. Entries that are not valid are passed
            // over, because they erase an offset and match on nothing.
            for (uint32_t i = 0; i < count; ++i) {
                const kq_flex_acl_rule_t &rule = rules[i];
                if (!rule.valid || !rule.key_desc_list)
                    continue;
                // If the key handle cannot be found, a rule with any key is refused, while a rule
                // without keys still goes through.
                for (uint32_t j = 0; j < rule.key_desc_count; ++j)
                    if (k == st().keys.end() || std::find(k->second.keys.begin(), k->second.keys.end(),
                                                          rule.key_desc_list[j].key_id) == k->second.keys.end())
                        return KQ_STATUS_PARAM_ERROR;
            }
            // Entries are applied in order, so when one call gives the same offset twice the later
            // entry wins. A rule already at the offset is replaced as a whole, not merged.
            for (uint32_t i = 0; i < count; ++i) {
                const kq_flex_acl_rule_t &rule = rules[i];
                Rule kept;
                // A count without a list is taken as no keys, in step with the pass above, which
                // skips such a rule; actions are handled the same way.
                if (rule.key_desc_count && rule.key_desc_list)
                    kept.keys.assign(rule.key_desc_list, rule.key_desc_list + rule.key_desc_count);
                if (rule.action_count && rule.action_list)
                    kept.actions.assign(rule.action_list, rule.action_list + rule.action_count);
                kept.priority = rule.priority;
                if (rule.valid)
                    r->second.rules[offsets[i]] = kept;
                else
                    r->second.rules.erase(offsets[i]);
            }
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_DELETE:
            // Deleting an offset that holds no rule is not an error, so repeating a DELETE
            // succeeds.
            for (uint32_t i = 0; i < count; ++i)
                r->second.rules.erase(offsets[i]);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_acl_flex_rules_priority_set(kq_api_handle_t handle, uint32_t region_id, uint32_t min_priority,
                                               uint32_t max_priority, int32_t change)
{
    Call c("kq_api_acl_flex_rules_priority_set");
    c.args("region=%u min=%u max=%u change=%d", region_id, min_priority, max_priority, change);
    return api_call(c, handle, [&]() -> kq_status_t {
        auto r = st().regions.find(region_id);
        if (r == st().regions.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        if (min_priority > max_priority)
            return KQ_STATUS_PARAM_RANGE;
        for (auto &[offset, rule] : r->second.rules) {
            // Added in 64 bits so that the sum cannot wrap: priority 5 with a change of -10 gives
            // -5, which is below any minimum, and the rule keeps its 5. In 32-bit unsigned
            // arithmetic it would become a huge number.
            const int64_t moved = static_cast<int64_t>(rule.priority) + change;
            if (moved >= min_priority && moved <= max_priority)
                rule.priority = static_cast<uint32_t>(moved);
        }
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_acl_global_attributes_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                             const kq_acl_global_attributes_t *attributes)
{
    Call c("kq_api_acl_global_attributes_set");
    c.args("cmd=%d enable=%u", cmd, attributes ? attributes->enable : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attributes)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_SET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // The attributes are replaced as a whole. Once set they can be overwritten but not taken
        // back, except by a reset.
        st().global = *attributes;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_acl_l4_port_range_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                         const kq_acl_port_range_t *range, uint8_t *range_id)
{
    Call c("kq_api_acl_l4_port_range_set");
    c.args("cmd=%d min=%u max=%u dir=%u id=%u", cmd, range ? range->port_range_min : 0,
           range ? range->port_range_max : 0, range ? range->port_range_direction : 0,
           range_id && cmd != KQ_ACCESS_CMD_ADD ? *range_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!range_id)
            return KQ_STATUS_PARAM_NULL;
        auto &ranges = st().ranges;
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD:
            if (!range)
                return KQ_STATUS_PARAM_NULL;
            // A range of a single port, with equal minimum and maximum, is allowed; the directions
            // accepted are 0, 1 and 2.
            if (range->port_range_min > range->port_range_max || range->port_range_direction > 2)
                return KQ_STATUS_PARAM_ERROR;
            // Takes the lowest free slot, so ids are reused: after adding 0, 1 and 2 and deleting
            // 1, the next ADD gets 1 again. When no slot is free, *range_id is left alone.
            for (uint8_t i = 0; i < ranges.size(); ++i)
                if (!ranges[i]) {
                    ranges[i] = *range;
                    *range_id = i;
                    return KQ_STATUS_SUCCESS;
                }
            return KQ_STATUS_NO_RESOURCES;
        case KQ_ACCESS_CMD_DELETE:
            if (*range_id >= ranges.size() || !ranges[*range_id])
                return KQ_STATUS_ENTRY_NOT_FOUND;
            ranges[*range_id].reset();
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

// The attributes are stored as given, without any check of the rates. EDIT swaps them under the
// same id, so whoever refers to the policer need not be changed.
kq_status_t kq_api_policer_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_policer_attributes_t *attributes,
                               kq_policer_id_t *policer_id)
{
    Call c("kq_api_policer_set");
    if (attributes)
        c.args("cmd=%d meter=%u cir=%u eir=%u cbs=%u ebs=%u rate_type=%u units=%u id=%lu", cmd,
               attributes->meter_type, attributes->cir, attributes->eir, attributes->cbs, attributes->ebs,
               attributes->rate_type, attributes->ir_units,
               static_cast<unsigned long>(policer_id && cmd != KQ_ACCESS_CMD_CREATE ? *policer_id : 0));
    else
        c.args("cmd=%d id=%lu", cmd, static_cast<unsigned long>(policer_id ? *policer_id : 0));
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!policer_id)
            return KQ_STATUS_PARAM_NULL;
        switch (cmd) {
        case KQ_ACCESS_CMD_CREATE:
            if (!attributes)
                return KQ_STATUS_PARAM_NULL;
            *policer_id = st().next_policer++;
            // The drop count starts at 0 for each new policer.
            st().policers[*policer_id] = Policer{*attributes, 0};
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_EDIT: {
            // New rates for a policer that keeps its id and its bindings.
            if (!attributes)
                return KQ_STATUS_PARAM_NULL;
            auto p = st().policers.find(*policer_id);
            if (p == st().policers.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Only the attributes are replaced; the drop count goes on from where it was.
            p->second.attr = *attributes;
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_DESTROY:
            if (!st().policers.count(*policer_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Refused as long as another object holds a reference to the policer, which then stays
            // with its attributes and drops.
            if (const kq_status_t status = registry::remove({kPolicer, *policer_id}); status)
                return status;
            st().policers.erase(*policer_id);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

// Returns the count last set through kq_sim_policer_drops_set, or 0 when there was none. Reading
// does not clear it.
kq_status_t kq_api_policer_counters_get(kq_api_handle_t handle, kq_policer_id_t policer_id, uint64_t *drops)
{
    Call c("kq_api_policer_counters_get");
    c.args("id=%lu", static_cast<unsigned long>(policer_id));
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!drops)
            return KQ_STATUS_PARAM_NULL;
        auto p = st().policers.find(policer_id);
        if (p == st().policers.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *drops = p->second.drops;
        return KQ_STATUS_SUCCESS;
    });
}

// ADD makes an entry from a port list, the port commands change that list, and DELETE removes the
// entry. The swid is stored by ADD only. PBS entries take no references through the registry, so
// deleting one is not refused for being in use.
kq_status_t kq_api_acl_policy_based_switching_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                                  const kq_acl_pbs_entry_t *entry, uint32_t *pbs_id)
{
    Call c("kq_api_acl_policy_based_switching_set");
    if (c.recording())
        c.args("cmd=%d swid=%u type=%u ports=%s count=%u pbs=%u", cmd, swid, entry ? entry->entry_type : 0,
               entry ? list_text(entry->log_ports, entry->port_num).c_str() : "-", entry ? entry->port_num : 0,
               pbs_id && cmd != KQ_ACCESS_CMD_ADD ? *pbs_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!pbs_id)
            return KQ_STATUS_PARAM_NULL;
        // Everything but DELETE reads the entry, so it must be there, and its port array too
        // unless the number of ports is 0. The code below relies on this and does not test the
        // pointers again.
        if (cmd != KQ_ACCESS_CMD_DELETE && (!entry || (entry->port_num && !entry->log_ports)))
            return KQ_STATUS_PARAM_NULL;
        if (cmd == KQ_ACCESS_CMD_ADD) {
            // Built up in a local first, so a port given twice ends the call before an id is taken
            // or an entry is stored.
            Pbs p{swid, {}};
            for (uint32_t i = 0; i < entry->port_num; ++i) {
                if (std::find(p.ports.begin(), p.ports.end(), entry->log_ports[i]) != p.ports.end())
                    return KQ_STATUS_PARAM_ERROR;
                p.ports.push_back(entry->log_ports[i]);
            }
            *pbs_id = st().next_id++;
            st().pbs[*pbs_id] = std::move(p);
            return KQ_STATUS_SUCCESS;
        }
        auto it = st().pbs.find(*pbs_id);
        if (it == st().pbs.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        std::vector<uint32_t> &ports = it->second.ports;
        switch (cmd) {
        case KQ_ACCESS_CMD_DELETE:
            st().pbs.erase(it);
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_ADD_PORTS:
            // Looks at all the new ports before inserting any, so a port that the entry already
            // has refuses the whole call and leaves the list unchanged.
            for (uint32_t i = 0; i < entry->port_num; ++i)
                if (std::find(ports.begin(), ports.end(), entry->log_ports[i]) != ports.end())
                    return KQ_STATUS_PARAM_ERROR;
            ports.insert(ports.end(), entry->log_ports, entry->log_ports + entry->port_num);
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_DELETE_PORTS:
            for (uint32_t i = 0; i < entry->port_num; ++i)
                if (std::find(ports.begin(), ports.end(), entry->log_ports[i]) == ports.end())
                    return KQ_STATUS_PARAM_ERROR;
            for (uint32_t i = 0; i < entry->port_num; ++i)
                ports.erase(std::find(ports.begin(), ports.end(), entry->log_ports[i]));
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

// ---- simulator controls ----------------------------------------------------

int kq_sim_acl_global_attributes_get(kq_acl_global_attributes_t *attributes)
{
    // Answers -1 until the attributes have been set for the first time. The pointer may be null
    // when a test only wants to know whether they were set.
    if (!st().global)
        return -1;
    if (attributes)
        *attributes = *st().global;
    return 0;
}

void kq_sim_policer_drops_set(kq_policer_id_t policer_id, uint64_t drops)
{
    // An unknown id is ignored without a sign, so a test has to create the policer before it sets
    // the drops.
    auto p = st().policers.find(policer_id);
    if (p != st().policers.end())
        p->second.drops = drops;
}

}  // extern "C"
