// Layer-2 model: bridges (vFIDs) and their vports, VLAN membership, port VLAN
// ids and ingress filters, flood control, the FDB of each vFID,
// unregistered-multicast flooding and MSTP instances.
#include <kq_api_l2.h>
#include <kq_sim_l2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "counter_model.h"
#include "fdb_model.h"
#include "object_table.h"
#include "l2_model.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// vFIDs start just above 4095, the highest vid the VLAN calls accept, so a number from this pool
// cannot be mistaken for a plain VLAN id.
constexpr uint32_t kFirstFid = 4096;
constexpr uint32_t kLastFid = 0xfffe;

// Everything kept for one vFID. It lives inside State::bridges, so destroying the bridge drops its
// lists and settings in one go; what other tables hold about the vFID has to be cleared
// separately.
struct Bridge {
    std::vector<uint32_t> vports; // in binding order
    uint32_t learn_mode = 0;
    // KQ_FDB_UC_NO_LIMIT is the unset value: the limit call's DELETE writes it back instead of
    // keeping a separate "has limit" flag.
    uint32_t uc_limit = KQ_FDB_UC_NO_LIMIT;
    uint32_t unreg_mc_mode = 1;
    std::vector<uint32_t> unreg_mc_ports;
    // A type may map to an empty list, because the set call creates the entry on first touch and
    // leaves it after the last port goes. Readers treat an empty list and a missing type alike.
    std::map<uint32_t, std::vector<uint32_t>> flood_blocked; // flood type -> ports
    // -1 while the bridge is in no instance, otherwise the id of the instance whose set in
    // State::mstp holds this vFID. The two must change together. The swid is not kept here, so
    // this field alone does not give the key of that set.
    int mstp_inst = -1;
};

// A port's spanning-tree state in an instance it was never given one in.
constexpr uint32_t k_port_state_default = 1;

// All tables of the model, reached through st(). Per-port tables hold a port only once it has been
// set; a missing entry means the default, which the getters supply.
struct State {
    IdPool fids{kFirstFid, kLastFid};
    std::unordered_map<uint32_t, Bridge> bridges;
    // Members stay in the order they were added. The set calls drop a VLAN when a delete takes its
    // last member, so a VLAN they have emptied reads the same as one never used.
    std::map<uint64_t, std::vector<kq_vlan_ports_t>> vlan_members; // (swid, vid)
    std::unordered_map<uint32_t, kq_vlan_id_t> pvid;
    std::unordered_map<uint32_t, uint32_t> ingr_filter;
    std::unordered_map<uint32_t, uint32_t> port_learn;
    // An instance exists exactly when its key is present, even with an empty set. A vFID is in at
    // most one of these sets, which the ADD branch of kq_api_mstp_inst_vlan_list_set keeps true.
    std::map<uint64_t, std::set<kq_fid_t>> mstp; // (swid, instance) -> vFIDs
    // Holds only states other than k_port_state_default. The map is ordered so that the ports of
    // one instance lie next to each other and can be erased as a range.
    std::map<uint64_t, uint32_t> port_states;    // (swid, instance, port)
    // How many of the next bridge creations are to hand out KQ_FID_INVALID; each such creation
    // takes one off.
    uint32_t bridge_create_invalid = 0;
};

// Built on first use, so the registrations that run during static initialisation can reach it
// whatever their order. It is never deleted, so it also outlives other statics at exit.
State &st()
{
    static State *s = new State;
    return *s;
}

// Reset rebuilds the object at the same address, so the pointer held inside st() stays good.
// Pointers to a Bridge, and iterators into the tables, do not survive it.
[[maybe_unused]] const bool kReset = on_reset([] {
    State &s = st();
    s.~State();
    new (&s) State;
});
// Each kq_api_ function defined below is listed here under the same name it gives to Call through
// __func__, so adding or renaming one means changing this list as well.
[[maybe_unused]] const bool kCalls = calls({
    "kq_api_bridge_set", "kq_api_bridge_iter_get", "kq_api_bridge_vport_set", "kq_api_bridge_vport_multi_set", "kq_api_bridge_vport_get",
    "kq_api_vlan_ports_set", "kq_api_vlan_ports_get", "kq_api_vlan_port_multi_vlan_set", "kq_api_vlan_port_pvid_set",
    "kq_api_vlan_port_pvid_get", "kq_api_vlan_port_ingr_filter_set", "kq_api_vlan_port_ingr_filter_get",
    "kq_api_fdb_flood_control_set", "kq_api_fdb_flood_control_get", "kq_api_fdb_fid_learn_mode_set",
    "kq_api_fdb_fid_learn_mode_get", "kq_api_fdb_port_learn_mode_set", "kq_api_fdb_port_learn_mode_get",
    "kq_api_fdb_uc_fid_count_get", "kq_api_fdb_uc_limit_fid_set", "kq_api_fdb_uc_limit_fid_get",
    "kq_api_fdb_uc_flush_fid_set", "kq_api_fdb_uc_flush_port_fid_set", "kq_api_fdb_mc_flush_fid_set",
    "kq_api_fdb_uc_local_protect_set", "kq_api_fdb_unreg_mc_flood_mode_set",
    "kq_api_fdb_unreg_mc_flood_mode_get", "kq_api_fdb_unreg_mc_flood_ports_set",
    "kq_api_fdb_unreg_mc_flood_ports_get", "kq_api_mstp_inst_set", "kq_api_mstp_inst_vlan_list_set",
    "kq_api_mstp_inst_vlan_list_get", "kq_api_mstp_inst_port_state_set", "kq_api_mstp_inst_port_state_get",
});

// Returns null for an unknown vFID. The pointer stays good while other bridges come and go, since
// unordered_map does not move its elements on a rehash, but it dies when this bridge is erased.
Bridge *bridge(uint32_t fid)
{
    auto it = st().bridges.find(fid);
    return it == st().bridges.end() ? nullptr : &it->second;
}

// Per-bridge settings: a value above max is refused, a missing bridge is not
// found.
kq_status_t fid_value_set(const char *fn, kq_api_handle_t handle, uint32_t Bridge::*field, kq_swid_t swid,
                          kq_fid_t fid, uint32_t value, uint32_t max)
{
    // fn is the public function's __func__, passed in so that the call is recorded under that name
    // and not under the helper's.
    Call c(fn);
    c.args("swid=%u fid=%u mode=%u", swid, fid, value);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The value is tested before the bridge, so a bad value on a missing bridge gives
        // KQ_STATUS_PARAM_ERROR. The swid is only recorded; the lookup goes by vFID alone.
        if (value > max)
            return KQ_STATUS_PARAM_ERROR;
        Bridge *b = bridge(fid);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The member pointer picks the setting, so one body serves both the learning mode and the
        // unregistered-multicast mode.
        b->*field = value;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t fid_value_get(const char *fn, kq_api_handle_t handle, uint32_t Bridge::*field, kq_swid_t swid,
                          kq_fid_t fid, uint32_t *value)
{
    Call c(fn);
    c.args("swid=%u fid=%u", swid, fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        // On either failure *value is left as the caller had it.
        if (!value)
            return KQ_STATUS_PARAM_NULL;
        Bridge *b = bridge(fid);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *value = b->*field;
        return KQ_STATUS_SUCCESS;
    });
}

// Per-port settings kept by lid: a value above max is refused, and a port
// never set reads as the chip's default.
template <class V>
kq_status_t lid_value_set(const char *fn, kq_api_handle_t handle, std::unordered_map<uint32_t, V> State::*field,
                          uint32_t log_port, uint32_t value, uint32_t max)
{
    Call c(fn);
    c.args("lid=0x%x mode=%u", log_port, value);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The test is made on the full 32-bit value, before the cast to V could shorten it. The
        // port itself is not looked up anywhere: any lid is accepted and gets an entry.
        if (value > max)
            return KQ_STATUS_PARAM_ERROR;
        (st().*field)[log_port] = static_cast<V>(value);
        return KQ_STATUS_SUCCESS;
    });
}

// V is deduced from the table, the output pointer and the default together, so all three must have
// exactly the same type. That is why callers write kq_vlan_id_t{1} or 0u and not a plain 1 or 0.
template <class V>
kq_status_t lid_value_get(const char *fn, kq_api_handle_t handle, std::unordered_map<uint32_t, V> State::*field,
                          uint32_t log_port, V *value, V def)
{
    Call c(fn);
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!value)
            return KQ_STATUS_PARAM_NULL;
        // Looked up with find and not with [], so that reading a port never set does not create an
        // entry that would then show up as a setting.
        const auto &m = st().*field;
        auto it = m.find(log_port);
        *value = it == m.end() ? def : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

// The swid is widened before the shift so its upper bits are kept. Swid 1 with vid 100 gives 65536
// + 100 = 65636; kPicture takes the key apart again with >> 16 and & 0xffff.
uint64_t vlan_key(kq_swid_t swid, kq_vlan_id_t vid) { return uint64_t{swid} << 16 | vid; }
// Same layout as vlan_key, but used in a different map, so equal numbers do not clash.
uint64_t inst_key(kq_swid_t swid, kq_mstp_inst_id_t inst) { return uint64_t{swid} << 16 | inst; }
// Swid in the top 16 bits, instance in the next 16, port in the low 32: swid 1, instance 2, port
// 0x10000 gives 0x0001000200010000. With the port lowest, an instance's ports form one unbroken
// key range, and a cast to uint32_t gives the port back. Deleting an instance and forgetting a
// port both depend on this layout.
uint64_t state_key(kq_swid_t swid, kq_mstp_inst_id_t inst, uint32_t port)
{
    return uint64_t{swid} << 48 | uint64_t{inst} << 32 | port;
}

bool cmd_add_delete(kq_access_cmd_t cmd) { return cmd == KQ_ACCESS_CMD_ADD || cmd == KQ_ACCESS_CMD_DELETE; }

// kKind supplies the bridge kind and kBindingKind the binding kind; the vport kind is only looked
// up by name here, to refer to vports and print them.
const registry::Kind kBridge = registry::kind("bridge");
const registry::Kind kBinding = registry::kind("bridge_vport");
const registry::Kind kVport = registry::kind("vport");

// A vport's binding to a bridge ((vFID << 32) | vport) names both: the
// bridge must exist, the vport is taken as given; neither is removed while
// bound.
[[maybe_unused]] const bool kNames = registry::add_names({
    {"bridge_vport", "bridge", KQ_STATUS_ENTRY_NOT_FOUND},
    {"bridge_vport", "vport", KQ_STATUS_SUCCESS},
});
// Ports as the picture names them, sorted: the chip keeps a set.
std::string ports_text(const std::vector<uint32_t> &ports)
{
    std::vector<std::string> names;
    for (uint32_t p : ports)
        names.push_back(registry::port_text(p));
    // The order is that of the printed names, not of the port numbers.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &n : names)
        out += " " + n;
    return out;
}

// The id must be that of an existing bridge, because the lookup result is dereferenced without a
// test.
std::string bridge_text(uint64_t id)
{
    const Bridge &b = *bridge(static_cast<uint32_t>(id));
    std::vector<std::string> vports;
    for (uint32_t v : b.vports)
        vports.push_back(registry::text({kVport, v}));
    // Sorted so that two bridges with the same vports read the same whatever order the vports were
    // bound in.
    std::sort(vports.begin(), vports.end());
    std::string out = "learn " + std::to_string(b.learn_mode) + " limit " + std::to_string(b.uc_limit) + " unreg mc " +
                      std::to_string(b.unreg_mc_mode) + ports_text(b.unreg_mc_ports) + " mstp " +
                      std::to_string(b.mstp_inst);
    // A list emptied again is no setting: the chip cannot tell it from one
    // never set.
    for (const auto &[type, ports] : b.flood_blocked)
        if (!ports.empty())
            out += " blocked " + std::to_string(type) + ports_text(ports);
    out += " vports";
    for (const std::string &v : vports)
        out += " " + v;
    return out;
}

// The existence test checks for UINT32_MAX before it narrows the id. Otherwise 0x100001000 would
// be cut to 4096 and pass for that bridge. The walk stops as soon as the callback returns true.
[[maybe_unused]] const bool kKind = registry::add_kind({
    "bridge",
    [] { return static_cast<uint32_t>(st().bridges.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && bridge(static_cast<uint32_t>(id)) != nullptr; },
    [](const std::function<bool(uint64_t)> &fn) {
        for (const auto &[fid, b] : st().bridges)
            if (fn(fid))
                return;
    },
    nullptr,
    0,
    bridge_text,
});

// VLAN membership and tagging, each port's PVID, ingress filter and
// learning, the MSTP instances' FIDs and port states, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("l2", [](std::vector<std::string> &out) {
    // Ports the registry reports as gone are left out of every port line, so settings still held
    // for such a port do not appear.
    const State &s = st();
    for (const auto &[key, members] : s.vlan_members)
        for (const kq_vlan_ports_t &m : members)
            if (!registry::port_gone(m.log_port))
                out.push_back("vlan " + std::to_string(key >> 16) + "/" + std::to_string(key & 0xffff) + " " +
                              registry::port_text(m.log_port) + (m.is_untagged ? " untagged" : " tagged"));
    // pvid, ingr_filter and port_learn are hash maps, so their lines are added in no particular
    // order. A value set explicitly is printed even when it equals the getter's default.
    for (const auto &[port, vid] : s.pvid)
        if (!registry::port_gone(port))
            out.push_back("pvid " + registry::port_text(port) + " " + std::to_string(vid));
    for (const auto &[port, on] : s.ingr_filter)
        if (!registry::port_gone(port))
            out.push_back("ingress filter " + registry::port_text(port) + " " + std::to_string(on));
    for (const auto &[port, mode] : s.port_learn)
        if (!registry::port_gone(port))
            out.push_back("learn " + registry::port_text(port) + " " + std::to_string(mode));
    // An instance without vFIDs adds no line here, although it exists and can be given port
    // states.
    for (const auto &[key, fids] : s.mstp)
        for (kq_fid_t fid : fids)
            out.push_back("mstp " + std::to_string(key >> 16) + "/" + std::to_string(key & 0xffff) + " " +
                          registry::fid_text(fid));
    // The low 32 bits of the key are the port, which the plain cast extracts; the shifts by 48 and
    // 32 undo state_key.
    for (const auto &[key, state] : s.port_states)
        if (!registry::port_gone(static_cast<uint32_t>(key)))
            out.push_back("stp " + std::to_string(key >> 48) + "/" + std::to_string((key >> 32) & 0xffff) + " " +
                          registry::port_text(static_cast<uint32_t>(key)) + " " + std::to_string(state));
}, registry::Shown::attribute);

// Bridge 4096 with vport 5 gives 0x100000000005. The fid is widened first, since shifting a 32-bit
// value by 32 is undefined.
uint64_t binding_id(uint32_t fid, uint32_t vport)
{
    return static_cast<uint64_t>(fid) << 32 | vport;
}

// A bridge's vports are in the bridge's own description.
[[maybe_unused]] const bool kBindingPicturedBy = registry::pictured_by("bridge_vport", "bridge");
// Bindings have no table of their own: counting, testing and walking them all read the vports
// lists of the bridges, so those lists are the single record of which bindings exist.
[[maybe_unused]] const bool kBindingKind = registry::add_kind({
    "bridge_vport",
    [] {
        uint32_t n = 0;
        for (const auto &[fid, b] : st().bridges)
            n += static_cast<uint32_t>(b.vports.size());
        return n;
    },
    [](uint64_t id) {
        // The upper half of the id selects the bridge and the cast keeps the lower half, the
        // vport, undoing binding_id.
        const Bridge *b = bridge(static_cast<uint32_t>(id >> 32));
        return b && std::find(b->vports.begin(), b->vports.end(), static_cast<uint32_t>(id)) != b->vports.end();
    },
    [](const std::function<bool(uint64_t)> &fn) {
        for (const auto &[fid, b] : st().bridges)
            for (uint32_t vport : b.vports)
                if (fn(binding_id(fid, vport)))
                    return;
    },
});

// One vport in or out of a bridge.
kq_status_t vport_set(kq_access_cmd_t cmd, uint32_t fid, uint32_t vport)
{
    // Done for both commands before the lookup. It refuses a bridge that does not exist, which is
    // why the pointer below is used without a null test.
    if (const kq_status_t s = registry::check(kBinding, {{kBridge, fid}}); s != KQ_STATUS_SUCCESS)
        return s;
    Bridge *b = bridge(fid);
    auto it = std::find(b->vports.begin(), b->vports.end(), vport);
    if (cmd == KQ_ACCESS_CMD_ADD) {
        if (it != b->vports.end())
            return KQ_STATUS_ENTRY_ALREADY_EXISTS;
        // The binding is registered before the list changes, so if the registry refuses it, the
        // bridge is left as it was.
        if (const kq_status_t s = registry::name({kBinding, binding_id(fid, vport)}, {{kBridge, fid}, {kVport, vport}});
            s != KQ_STATUS_SUCCESS)
            return s;
        b->vports.push_back(vport);
        return KQ_STATUS_SUCCESS;
    }
    if (it == b->vports.end())
        return KQ_STATUS_ENTRY_NOT_FOUND;
    // The registry entry and the list entry have to go together: a binding left in the registry
    // would go on blocking the removal of its bridge and its vport.
    registry::forget({kBinding, binding_id(fid, vport)});
    b->vports.erase(it);
    return KQ_STATUS_SUCCESS;
}

} // namespace

namespace kqsdk {

bool bridge_exists(uint32_t bridge_id) { return bridge(bridge_id) != nullptr; }

// Drops what is held for a port in the per-port tables, the spanning-tree states and the VLAN
// member lists, so that a later port with the same lid does not inherit it.
void l2_port_forget(uint32_t log_port)
{
    State &s = st();
    s.pvid.erase(log_port);
    s.ingr_filter.erase(log_port);
    s.port_learn.erase(log_port);
    // The keys sort by swid and instance first, so one port's entries are scattered over the map
    // and the whole of it has to be walked.
    std::erase_if(s.port_states, [&](const auto &e) { return static_cast<uint32_t>(e.first) == log_port; });
    for (auto &[key, members] : s.vlan_members)
        std::erase_if(members, [&](const kq_vlan_ports_t &m) { return m.log_port == log_port; });
}

// Returns false and leaves *limit alone when the bridge does not exist; with no limit set, it
// returns true and gives KQ_FDB_UC_NO_LIMIT.
bool bridge_uc_limit(uint32_t fid, uint32_t *limit)
{
    const Bridge *b = bridge(fid);
    if (b)
        *limit = b->uc_limit;
    return b != nullptr;
}

}  // namespace kqsdk

extern "C" {

// Sets the count rather than adding to it, so 0 calls off creations still waiting to be made
// invalid.
void kq_sim_l2_bridge_create_invalid(uint32_t n) { st().bridge_create_invalid = n; }

// A port never set reads as 0 here, while kq_api_fdb_port_learn_mode_get gives 1 for it. A port
// set to 0 gives 0 in both.
uint32_t kq_sim_l2_port_learn_mode(uint32_t log_port)
{
    auto it = st().port_learn.find(log_port);
    return it == st().port_learn.end() ? 0 : it->second;
}

kq_status_t kq_api_bridge_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_bridge_id_t *bridge_id)
{
    Call c(__func__);
    // The arguments are written out before the body has checked them, so each pointer is tested
    // for null here too. The recording() test skips that work when nothing is being recorded. The
    // same pattern is used by the other calls below.
    if (c.recording())
        c.args("cmd=%d bridge=%u", static_cast<int>(cmd), bridge_id ? *bridge_id : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!bridge_id)
            return KQ_STATUS_PARAM_NULL;
        State &s = st();
        if (cmd == KQ_ACCESS_CMD_CREATE) {
            // Simulates a creation that reports success but yields no usable id. Nothing is taken
            // from the pool and no bridge is added, so there is nothing to destroy afterwards.
            if (s.bridge_create_invalid) {
                --s.bridge_create_invalid;
                *bridge_id = KQ_FID_INVALID;
                return KQ_STATUS_SUCCESS;
            }
            uint32_t id = 0;
            // The pool has run out of ids; *bridge_id is not written.
            if (!s.fids.alloc(id))
                return KQ_STATUS_NO_RESOURCES;
            s.bridges.emplace(id, Bridge{});
            *bridge_id = static_cast<kq_bridge_id_t>(id);
            return KQ_STATUS_SUCCESS;
        }
        if (cmd != KQ_ACCESS_CMD_DESTROY)
            return KQ_STATUS_CMD_UNSUPPORTED;
        Bridge *b = bridge(*bridge_id);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The registry refuses while something still names the bridge, such as a bound vport. It
        // is asked before anything is cleared, so a refused destroy leaves the bridge whole.
        if (const kq_status_t used = registry::remove({kBridge, *bridge_id}); used != KQ_STATUS_SUCCESS)
            return used;
        // mstp_inst holds no swid, so the vFID is erased from the sets of all instances; erasing
        // it where it is absent does nothing. A leftover entry would keep its instance from being
        // deleted and would pass to the next bridge given this id.
        if (b->mstp_inst >= 0)
            for (auto &[k, fids] : s.mstp)
                fids.erase(*bridge_id);
        // The FDB entries go before the id returns to the pool, because a later creation may hand
        // out the same vFID and would otherwise start with them.
        fdb_flush_fid(*bridge_id, true, 0);
        s.bridges.erase(*bridge_id);
        s.fids.release(*bridge_id);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_bridge_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_bridge_id_t *key,
                                   const void *, kq_bridge_id_t *bridge_list, uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d key=%u count=%u", static_cast<int>(cmd), key ? *key : 0u, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        // The table is unordered, so the ids are copied and sorted to give paging a fixed order
        // from one call to the next.
        std::vector<uint32_t> ids;
        ids.reserve(st().bridges.size());
        for (const auto &[fid, b] : st().bridges)
            ids.push_back(fid);
        std::sort(ids.begin(), ids.end());
        // A null list with *count 0 asks for the total. This is answered before cmd is looked at,
        // so it works with any command.
        if (!bridge_list) {
            if (*count != 0)
                return KQ_STATUS_PARAM_NULL;
            *count = static_cast<uint32_t>(ids.size());
            return KQ_STATUS_SUCCESS;
        }
        auto from = ids.begin();
        if (cmd == KQ_ACCESS_CMD_GET_NEXT) {
            if (!key)
                return KQ_STATUS_PARAM_NULL;
            // Starts after the key, which need not exist any more. With bridges 4096, 4097 and
            // 4099, both key 4097 and key 4098 continue at 4099, so a bridge destroyed between two
            // pages does not break the walk.
            from = std::upper_bound(ids.begin(), ids.end(), static_cast<uint32_t>(*key));
        } else if (cmd != KQ_ACCESS_CMD_GET_FIRST) {
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
        // *count is the room in the list on entry and the number written on return. Zero room and
        // more than KQ_API_PAGE_MAX are refused with different codes.
        const uint32_t max = *count;
        if (max == 0)
            return KQ_STATUS_PARAM_ERROR;
        if (max > KQ_API_PAGE_MAX)
            return KQ_STATUS_PARAM_RANGE;
        uint32_t n = 0;
        for (auto it = from; it != ids.end() && n < max; ++it)
            bridge_list[n++] = static_cast<kq_bridge_id_t>(*it);
        *count = n;
        // An empty page is reported as not found with *count 0, which is how a caller paging with
        // GET_NEXT learns it has reached the end. GET_FIRST gives the same when there are no
        // bridges.
        return n ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
    });
}

kq_status_t kq_api_bridge_vport_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_bridge_id_t bridge_id,
                                    uint32_t vport)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d bridge=%u vport=0x%x", static_cast<int>(cmd), bridge_id, vport);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!cmd_add_delete(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        return vport_set(cmd, bridge_id, vport);
    });
}

kq_status_t kq_api_bridge_vport_multi_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                          const kq_bridge_id_t *bridge_ids, const uint32_t *vports, uint32_t count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d count=%u first_bridge=%u first_vport=0x%x", static_cast<int>(cmd), count,
               bridge_ids && count ? bridge_ids[0] : 0u, vports && count ? vports[0] : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!cmd_add_delete(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        // Null arrays are accepted when count is 0; the loop then does nothing and the call
        // succeeds.
        if (count && (!bridge_ids || !vports))
            return KQ_STATUS_PARAM_NULL;
        kq_status_t result = KQ_STATUS_SUCCESS;
        for (uint32_t i = 0; i < count; ++i) {
            const kq_status_t r = vport_set(cmd, bridge_ids[i], vports[i]);
            // Adding what is already bound, or removing what is not, does not stop the loop; it is
            // only remembered as the final status. With three pairs of which the second is already
            // bound, an ADD binds the first and third and returns KQ_STATUS_ENTRY_ALREADY_EXISTS.
            // Any other error returns at once, and the pairs before it stay applied.
            const kq_status_t benign =
                cmd == KQ_ACCESS_CMD_ADD ? KQ_STATUS_ENTRY_ALREADY_EXISTS : KQ_STATUS_ENTRY_NOT_FOUND;
            if (r == benign)
                result = r;
            else if (r != KQ_STATUS_SUCCESS)
                return r;
        }
        return result;
    });
}

kq_status_t kq_api_bridge_vport_get(kq_api_handle_t handle, kq_bridge_id_t bridge_id, uint32_t *vports,
                                    uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("bridge=%u count=%u", bridge_id, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        Bridge *b = bridge(bridge_id);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The vports come in binding order, straight from the bridge's own list.
        return list_read(b->vports, vports, count);
    });
}

kq_status_t kq_api_vlan_ports_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_vlan_id_t vid,
                                  const kq_vlan_ports_t *ports, uint32_t count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d swid=%u vid=%u count=%u lid=0x%x untagged=%u", static_cast<int>(cmd), swid, vid, count,
               ports && count ? ports[0].log_port : 0u, ports && count ? ports[0].is_untagged : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!cmd_add_delete(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!ports || !count)
            return KQ_STATUS_PARAM_NULL;
        // Tested before the table is touched, since the [] below would create an entry for the
        // refused vid.
        if (vid == 0 || vid > 4095)
            return KQ_STATUS_PARAM_RANGE;
        // [] creates the VLAN if it is new, on a delete as well; the empty check after the loop
        // takes it out again if nothing was added.
        std::vector<kq_vlan_ports_t> &m = st().vlan_members[vlan_key(swid, vid)];
        kq_status_t result = KQ_STATUS_SUCCESS;
        // One failing port does not stop the others. Adding ports A and B where A is already a
        // member still adds B and returns KQ_STATUS_ENTRY_ALREADY_EXISTS. A's tagging stays as it
        // was, unlike in kq_api_vlan_port_multi_vlan_set. The search is repeated for each port
        // because push_back and erase invalidate the iterator.
        for (uint32_t i = 0; i < count; ++i) {
            auto it = std::find_if(m.begin(), m.end(), [&](const kq_vlan_ports_t &p) {
                return p.log_port == ports[i].log_port;
            });
            if (cmd == KQ_ACCESS_CMD_ADD) {
                if (it != m.end())
                    result = KQ_STATUS_ENTRY_ALREADY_EXISTS;
                else
                    m.push_back(ports[i]);
            } else if (it == m.end()) {
                result = KQ_STATUS_ENTRY_NOT_FOUND;
            } else {
                m.erase(it);
            }
        }
        // m refers to the entry being erased and must not be used after this.
        if (m.empty())
            st().vlan_members.erase(vlan_key(swid, vid));
        return result;
    });
}

kq_status_t kq_api_vlan_ports_get(kq_api_handle_t handle, kq_swid_t swid, kq_vlan_id_t vid, kq_vlan_ports_t *ports,
                                  uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("swid=%u vid=%u count=%u", swid, vid, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        auto it = st().vlan_members.find(vlan_key(swid, vid));
        // A VLAN without an entry is an empty one: asking for the size succeeds with 0, while
        // asking for the list itself gives not found. *count is set to 0 in both cases.
        if (it == st().vlan_members.end()) {
            if (!count)
                return KQ_STATUS_PARAM_NULL;
            *count = 0;
            return ports ? KQ_STATUS_ENTRY_NOT_FOUND : KQ_STATUS_SUCCESS;
        }
        return list_read(it->second, ports, count);
    });
}

kq_status_t kq_api_vlan_port_multi_vlan_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                            const kq_port_vlans_t *vlans, uint32_t count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d lid=0x%x count=%u first_vid=%u", static_cast<int>(cmd), log_port, count,
               vlans && count ? vlans[0].vid : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!cmd_add_delete(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!vlans || !count)
            return KQ_STATUS_PARAM_NULL;
        // All vids are checked before the first change, so a range error means that no VLAN was
        // altered.
        for (uint32_t i = 0; i < count; ++i)
            if (vlans[i].vid == 0 || vlans[i].vid > 4095)
                return KQ_STATUS_PARAM_RANGE;
        kq_status_t result = KQ_STATUS_SUCCESS;
        for (uint32_t i = 0; i < count; ++i) {
            // The call takes no swid, so it works on the VLANs of swid 0, the same entries
            // kq_api_vlan_ports_set uses for that swid.
            const uint64_t k = vlan_key(0, vlans[i].vid);
            std::vector<kq_vlan_ports_t> &m = st().vlan_members[k];
            auto it = std::find_if(m.begin(), m.end(),
                                   [&](const kq_vlan_ports_t &p) { return p.log_port == log_port; });
            if (cmd == KQ_ACCESS_CMD_ADD) {
                // Adding a member again rewrites its egress tagging, as the
                // chip's VLAN table does.
                if (it != m.end())
                    it->is_untagged = vlans[i].is_untagged;
                else
                    m.push_back(kq_vlan_ports_t{log_port, vlans[i].is_untagged, 0});
            } else if (it == m.end()) {
                // Remembered as the final status while the remaining VLANs are still handled.
                // Deleting vids 10 and 20 from a port that is only in 20 removes it from 20 and
                // returns not found.
                result = KQ_STATUS_ENTRY_NOT_FOUND;
            } else {
                m.erase(it);
            }
            // Checked on each pass, because every vid has its own entry and the [] above may just
            // have created one for a delete that found nothing. m is dead after the erase; the
            // next pass looks up its own.
            if (m.empty())
                st().vlan_members.erase(k);
        }
        return result;
    });
}

kq_status_t kq_api_vlan_port_pvid_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                      kq_vlan_id_t pvid)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d lid=0x%x pvid=%u", static_cast<int>(cmd), log_port, pvid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!cmd_add_delete(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        // Comes before the range check, so the pvid passed with a DELETE is ignored. Deleting
        // where none was set also succeeds, and the port then reads as 1 again.
        if (cmd == KQ_ACCESS_CMD_DELETE) {
            st().pvid.erase(log_port);
            return KQ_STATUS_SUCCESS;
        }
        if (pvid == 0 || pvid > 4095)
            return KQ_STATUS_PARAM_RANGE;
        st().pvid[log_port] = pvid;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_vlan_port_pvid_get(kq_api_handle_t handle, uint32_t log_port, kq_vlan_id_t *pvid)
{
    // 1 is the PVID reported for a port that has none set.
    return lid_value_get(__func__, handle, &State::pvid, log_port, pvid, kq_vlan_id_t{1});
}

kq_status_t kq_api_vlan_port_ingr_filter_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode)
{
    // The mode is a switch, so 1 is the highest value allowed; a port never set reads as 0.
    return lid_value_set(__func__, handle, &State::ingr_filter, log_port, mode, 1);
}

kq_status_t kq_api_vlan_port_ingr_filter_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode)
{
    return lid_value_get(__func__, handle, &State::ingr_filter, log_port, mode, 0u);
}

kq_status_t kq_api_fdb_flood_control_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid,
                                         uint32_t flood_type, uint32_t count, const uint32_t *log_ports)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d swid=%u fid=%u type=%u count=%u lid=0x%x", static_cast<int>(cmd), swid, fid, flood_type, count,
               log_ports && count ? log_ports[0] : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (cmd != KQ_ACCESS_CMD_ADD_PORTS && cmd != KQ_ACCESS_CMD_DELETE_PORTS)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!log_ports || !count)
            return KQ_STATUS_PARAM_NULL;
        // The bridge is looked up before the list is touched, so flood types are only ever
        // recorded for an existing vFID.
        Bridge *b = bridge(fid);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        std::vector<uint32_t> &l = b->flood_blocked[flood_type];
        kq_status_t result = KQ_STATUS_SUCCESS;
        // Each port is handled on its own: one already blocked, or one not blocked on a delete,
        // only sets the final status. Blocking ports 1, 2 and 1 on an empty list leaves 1 and 2
        // and returns KQ_STATUS_ENTRY_ALREADY_EXISTS.
        for (uint32_t i = 0; i < count; ++i) {
            auto it = std::find(l.begin(), l.end(), log_ports[i]);
            if (cmd == KQ_ACCESS_CMD_ADD_PORTS) {
                if (it != l.end())
                    result = KQ_STATUS_ENTRY_ALREADY_EXISTS;
                else
                    l.push_back(log_ports[i]);
            } else if (it == l.end()) {
                result = KQ_STATUS_ENTRY_NOT_FOUND;
            } else {
                l.erase(it);
            }
        }
        return result;
    });
}

kq_status_t kq_api_fdb_flood_control_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t flood_type,
                                         uint32_t *count, uint32_t *log_ports)
{
    Call c(__func__);
    if (c.recording())
        c.args("swid=%u fid=%u type=%u count=%u list=%d", swid, fid, flood_type, count ? *count : 0u,
               log_ports ? 1 : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        Bridge *b = bridge(fid);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Stands in for a type never set, so that reading it neither creates a map entry nor
        // copies a list: both arms of the choice below are lasting vectors.
        static const std::vector<uint32_t> none;
        const auto it = b->flood_blocked.find(flood_type);
        return list_read(it == b->flood_blocked.end() ? none : it->second, log_ports, count);
    });
}

kq_status_t kq_api_fdb_fid_learn_mode_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t mode)
{
    return fid_value_set(__func__, handle, &Bridge::learn_mode, swid, fid, mode, 2);
}

kq_status_t kq_api_fdb_fid_learn_mode_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *mode)
{
    return fid_value_get(__func__, handle, &Bridge::learn_mode, swid, fid, mode);
}

kq_status_t kq_api_fdb_port_learn_mode_set(kq_api_handle_t handle, uint32_t log_port, uint32_t mode)
{
    // Modes 0 to 2 are accepted, the same range as for a bridge, but this one is kept per port and
    // apart from the bridge's mode.
    return lid_value_set(__func__, handle, &State::port_learn, log_port, mode, 2);
}

kq_status_t kq_api_fdb_port_learn_mode_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *mode)
{
    return lid_value_get(__func__, handle, &State::port_learn, log_port, mode, 1u);
}

kq_status_t kq_api_fdb_uc_fid_count_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *count)
{
    Call c(__func__);
    c.args("swid=%u fid=%u", swid, fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        // Tells a bridge that does not exist from one that has no entries, which succeeds with a
        // count of 0.
        if (!bridge(fid))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *count = fdb_fid_count(fid);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_uc_limit_fid_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid,
                                        uint32_t limit)
{
    Call c(__func__);
    c.args("cmd=%d swid=%u fid=%u limit=%u", static_cast<int>(cmd), swid, fid, limit);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (cmd != KQ_ACCESS_CMD_SET && cmd != KQ_ACCESS_CMD_DELETE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        Bridge *b = bridge(fid);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // limit is ignored on DELETE. With SET any value is stored as given, 0 included, and
        // KQ_FDB_UC_NO_LIMIT has the same effect as a DELETE.
        b->uc_limit = cmd == KQ_ACCESS_CMD_SET ? limit : KQ_FDB_UC_NO_LIMIT;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_uc_limit_fid_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *limit)
{
    Call c(__func__);
    c.args("swid=%u fid=%u", swid, fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!limit)
            return KQ_STATUS_PARAM_NULL;
        Bridge *b = bridge(fid);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *limit = b->uc_limit;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_uc_flush_fid_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid)
{
    Call c(__func__);
    c.args("swid=%u fid=%u", swid, fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!bridge(fid))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        fdb_flush_fid(fid, false, 0);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_uc_flush_port_fid_set(kq_api_handle_t handle, uint32_t log_port, kq_fid_t fid)
{
    Call c(__func__);
    c.args("lid=0x%x fid=%u", log_port, fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!bridge(fid))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Passes the port where the whole-bridge flush passes 0. The port itself is not checked
        // here, only the bridge.
        fdb_flush_fid(fid, false, log_port);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_mc_flush_fid_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid)
{
    Call c(__func__);
    c.args("swid=%u fid=%u", swid, fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        return bridge(fid) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
    });
}

kq_status_t kq_api_fdb_uc_local_protect_set(kq_api_handle_t handle, const kq_fdb_uc_local_protect_key_t *key,
                                            const kq_fdb_uc_local_protect_data_t *data)
{
    Call c(__func__);
    if (c.recording())
        c.args("fid=%u kind=%u lid=0x%x ecmp=%u data_kind=%u data_dest=%u data_ecmp=%u data_lid=0x%x",
               key ? key->bridge_id : 0u, key ? key->key_kind : 0u, key ? key->log_port : 0u,
               key ? key->ecmp_id : 0u, data ? data->data_kind : 0u, data ? data->dest_type : 0u,
               data ? data->ecmp_id : 0u, data ? data->log_port : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !data)
            return KQ_STATUS_PARAM_NULL;
        // Only the null pointers and the bridge are checked here; fdb_local_protect_apply decides
        // on the rest, and its status is returned unchanged.
        if (!bridge(key->bridge_id))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        return fdb_local_protect_apply(*key, *data);
    });
}

kq_status_t kq_api_fdb_unreg_mc_flood_mode_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t mode)
{
    // With UINT32_MAX as the maximum, the helper's range test cannot fail, so any mode is stored.
    return fid_value_set(__func__, handle, &Bridge::unreg_mc_mode, swid, fid, mode, UINT32_MAX);
}

kq_status_t kq_api_fdb_unreg_mc_flood_mode_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, uint32_t *mode)
{
    return fid_value_get(__func__, handle, &Bridge::unreg_mc_mode, swid, fid, mode);
}

kq_status_t kq_api_fdb_unreg_mc_flood_ports_set(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid,
                                                const uint32_t *log_ports, uint32_t count)
{
    Call c(__func__);
    c.args("swid=%u fid=%u count=%u", swid, fid, count);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (count && !log_ports)
            return KQ_STATUS_PARAM_NULL;
        Bridge *b = bridge(fid);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The new list replaces the old one and is not merged into it: setting 1, 2 and then 3
        // leaves just 3. A count of 0 clears the list, and log_ports may then be null, since
        // adding 0 to a null pointer gives an empty range.
        b->unreg_mc_ports.assign(log_ports, log_ports + count);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_unreg_mc_flood_ports_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid,
                                                uint32_t *log_ports, uint32_t *count)
{
    Call c(__func__);
    c.args("swid=%u fid=%u", swid, fid);
    return api_call(c, handle, [&]() -> kq_status_t {
        Bridge *b = bridge(fid);
        if (!b)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        return list_read(b->unreg_mc_ports, log_ports, count);
    });
}

kq_status_t kq_api_mstp_inst_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                 kq_mstp_inst_id_t inst_id)
{
    Call c(__func__);
    c.args("cmd=%d swid=%u inst=%u", static_cast<int>(cmd), swid, inst_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!cmd_add_delete(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        State &s = st();
        const uint64_t k = inst_key(swid, inst_id);
        auto it = s.mstp.find(k);
        if (cmd == KQ_ACCESS_CMD_ADD) {
            if (it != s.mstp.end())
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            s.mstp.emplace(k, std::set<kq_fid_t>{});
            return KQ_STATUS_SUCCESS;
        }
        if (it == s.mstp.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // An instance still holding vFIDs is not deleted, because their bridges' mstp_inst would
        // go on naming it. The caller has to take them out first.
        if (!it->second.empty())
            return KQ_STATUS_RESOURCE_IN_USE;
        s.mstp.erase(it);
        // The bounds are the lowest and highest port the key can hold. For swid 0 and instance 5
        // they are 0x500000000 and 0x5ffffffff, and upper_bound stops at the first key of a later
        // instance. Without this, an instance created again under the same id would start with the
        // old port states.
        const uint64_t lo = state_key(swid, inst_id, 0), hi = state_key(swid, inst_id, 0xffffffffu);
        s.port_states.erase(s.port_states.lower_bound(lo), s.port_states.upper_bound(hi));
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_mstp_inst_vlan_list_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                           kq_mstp_inst_id_t inst_id, const kq_fid_t *fids, uint32_t count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d swid=%u inst=%u count=%u fid=%u", static_cast<int>(cmd), swid, inst_id, count,
               fids && count ? fids[0] : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!cmd_add_delete(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (count && !fids)
            return KQ_STATUS_PARAM_NULL;
        State &s = st();
        auto it = s.mstp.find(inst_key(swid, inst_id));
        if (it == s.mstp.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // All vFIDs are checked before any is moved, so one missing bridge leaves the instances
        // unchanged. It also lets the second loop use the bridge pointer without a test.
        for (uint32_t i = 0; i < count; ++i)
            if (!bridge(fids[i]))
                return KQ_STATUS_ENTRY_NOT_FOUND;
        kq_status_t result = KQ_STATUS_SUCCESS;
        for (uint32_t i = 0; i < count; ++i) {
            Bridge *b = bridge(fids[i]);
            if (cmd == KQ_ACCESS_CMD_ADD) {
                // Adding also moves: the vFID is first taken out of whichever instance holds it,
                // this one included. Only the sets change, not the map, so it stays valid. If 4096
                // is in instance 1 and is added to 2, it leaves 1 and its mstp_inst becomes 2.
                for (auto &[k, set] : s.mstp)
                    set.erase(fids[i]);
                it->second.insert(fids[i]);
                b->mstp_inst = inst_id;
            } else if (it->second.erase(fids[i]) == 0) {
                // The bridge may belong to another instance, so its mstp_inst is left alone. With
                // 4096 in instance 2, deleting it from instance 1 returns not found and mstp_inst
                // stays 2.
                result = KQ_STATUS_ENTRY_NOT_FOUND;
            } else {
                b->mstp_inst = -1;
            }
        }
        return result;
    });
}

kq_status_t kq_api_mstp_inst_vlan_list_get(kq_api_handle_t handle, kq_swid_t swid, kq_mstp_inst_id_t inst_id,
                                           kq_fid_t *fids, uint32_t *count)
{
    Call c(__func__);
    c.args("swid=%u inst=%u count=%u", swid, inst_id, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        auto it = st().mstp.find(inst_key(swid, inst_id));
        if (it == st().mstp.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // list_read is given a vector, so the set is copied; the vFIDs come out in ascending
        // order, not in the order they were added.
        const std::vector<kq_fid_t> list(it->second.begin(), it->second.end());
        return list_read(list, fids, count);
    });
}

kq_status_t kq_api_mstp_inst_port_state_set(kq_api_handle_t handle, kq_swid_t swid, kq_mstp_inst_id_t inst_id,
                                            uint32_t log_port, uint32_t state)
{
    Call c(__func__);
    c.args("swid=%u inst=%u lid=0x%x state=%u", swid, inst_id, log_port, state);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (state < 1 || state > 3)
            return KQ_STATUS_PARAM_ERROR;
        // The instance has to exist first. Otherwise states could be stored under a key that a
        // later creation of the instance would pick up.
        if (!st().mstp.count(inst_key(swid, inst_id)))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // A port's state in an instance is discarding until set otherwise:
        // set back to it, the port holds nothing the chip could tell from
        // never having been set.
        if (state == k_port_state_default)
            st().port_states.erase(state_key(swid, inst_id, log_port));
        else
            st().port_states[state_key(swid, inst_id, log_port)] = state;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_mstp_inst_port_state_get(kq_api_handle_t handle, kq_swid_t swid, kq_mstp_inst_id_t inst_id,
                                            uint32_t log_port, uint32_t *state)
{
    Call c(__func__);
    c.args("swid=%u inst=%u lid=0x%x", swid, inst_id, log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!state)
            return KQ_STATUS_PARAM_NULL;
        // The default is reported only for ports of an existing instance; an unknown instance is
        // an error and leaves *state unwritten.
        if (!st().mstp.count(inst_key(swid, inst_id)))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        auto it = st().port_states.find(state_key(swid, inst_id, log_port));
        *state = it == st().port_states.end() ? k_port_state_default : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

} // extern "C"
