// Router interfaces and the neighbours on them.  A RIF keeps what it was
// given; a neighbour names its RIF, so a RIF with neighbours cannot be
// deleted (RESOURCE_IN_USE), as on the chip.
#include <kq_api_router.h>
#include <kq_rm.h>
#include <kq_sim_router.h>

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <string>
#include <unordered_set>

#include "counter_model.h"
#include "object_table.h"
#include "registry.h"
#include "router_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// RIF ids are 16 bits; 0 is never handed out (dumps end their walk at 0).
constexpr uint32_t kRifLast = 0xfffe;
// Where the resource defaults keep the id that stands for no RIF.
constexpr size_t kRifInvalidIdOffset = 100;

// What one RIF keeps. ADD and EDIT write vrid, params and attrs; state has its own setter and
// starts zeroed.
struct Rif {
    kq_router_id_t vrid = 0;
    kq_router_interface_param_t params{};
    kq_interface_attributes_t attrs{};
    kq_router_interface_state_t state{};
    // Goes up and down together with the registry holds on this RIF: each ADD of a neighbour takes
    // one of both, each delete gives one of both back. DELETE_ALL relies on it to know how many
    // holds to drop.
    uint32_t neighbours = 0;
};

// The table is keyed by 32-bit ids although a RIF id has 16 bits; the pool's upper end, 0xfffe, is
// what makes the narrowing casts lossless.
struct RifState {
    ObjectTable<uint32_t, Rif> rifs;
    IdPool ids{1, kRifLast};
};

RifState &state()
{
    // Built on first use and never destroyed, so registration at load time and code at exit can
    // both use it.
    static RifState *s = new RifState;
    return *s;
}

// Identifies a neighbour by RIF, IP version and address. An IPv4 address fills the first 4 bytes
// of addr and the other 12 must be zero, because comparison and hash both cover all 16.
struct NeighKey {
    uint16_t rif = 0;
    uint16_t version = 0;
    std::array<uint8_t, 16> addr{};
    bool operator==(const NeighKey &) const = default;
};

struct NeighKeyHash {
    size_t operator()(const NeighKey &k) const
    {
        // The address is copied into two 64-bit words; memcpy avoids reading a byte array through
        // a pointer of another type.
        uint64_t w[2];
        std::memcpy(w, k.addr.data(), 16);
        // RIF and version are packed side by side before the multiply: RIF 5 with version 1 gives
        // 5 * 65536 + 1 = 327681. The RIF is widened first so that the shift is done in 64 bits.
        uint64_t h = (uint64_t{k.rif} << 16 | k.version) * 0x9e3779b97f4a7c15ull;
        // Each word is mixed with the hash so far, so the position of the bytes counts and the two
        // halves of an IPv6 address are not interchangeable.
        h ^= w[0] + 0x632be59bd9b4e019ull + (h << 6) + (h >> 2);
        h ^= w[1] + 0x85ebca77c2b2ae63ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

using NeighTable = ObjectTable<NeighKey, kq_neigh_data_t, NeighKeyHash>;

// Entries are added under their RIF as the scope, which is what lets DELETE_ALL clear one RIF with
// erase_scope and lets a walk stay on one RIF.
NeighTable &neighbours()
{
    static NeighTable *t = new NeighTable;
    return *t;
}

// Neighbours whose activity bit is set (traffic hit them since the last clear).
std::unordered_set<NeighKey, NeighKeyHash> &active_neighbours()
{
    // Holds only keys of existing neighbours: a key goes in after a lookup has found it, and
    // DELETE and DELETE_ALL take it out. A key left behind would make a neighbour added again
    // later look active from the start.
    static auto *s = new std::unordered_set<NeighKey, NeighKeyHash>;
    return *s;
}

// Neighbours and activity bits are cleared along with the RIFs, since their keys carry RIF ids
// that the restarted pool will hand out again.
[[maybe_unused]] const bool kReset = on_reset([] {
    state().rifs.clear();
    state().ids.reset();
    neighbours().clear();
    active_neighbours().clear();
});
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_router_interface_set", "kq_api_router_interface_get", "kq_api_router_interface_state_set",
           "kq_api_router_interface_state_get", "kq_api_router_neigh_set", "kq_api_router_neigh_get",
           "kq_api_router_interface_iter_get", "kq_api_router_neigh_activity_get"});

// Builds the lookup key, and returns false for an IP version other than the two known ones. The
// key is then only partly filled, so callers must test the result before using it.
bool neigh_key(kq_router_interface_t rif, const kq_ip_addr_t &ip, NeighKey &k)
{
    // Clears bytes a reused key may still hold. IPv4 writes just 4 of the 16, and leftovers in the
    // rest would make the same address compare as different.
    k = NeighKey{};
    k.rif = rif;
    k.version = static_cast<uint16_t>(ip.version);
    if (ip.version == KQ_IP_VERSION_IPV4)
        std::memcpy(k.addr.data(), &ip.addr.ipv4, 4);
    else if (ip.version == KQ_IP_VERSION_IPV6)
        std::memcpy(k.addr.data(), &ip.addr.ipv6, 16);
    else
        return false;
    return true;
}

// Text for the call log. Logging happens before the arguments are checked, so a null pointer and
// an unknown version must both be printable; they give "NULL" and "?".
std::string ip_text(const kq_ip_addr_t *ip)
{
    if (!ip)
        return "NULL";
    // The SDK's address words are in host byte order.
    char a[INET6_ADDRSTRLEN] = "?";
    if (ip->version == KQ_IP_VERSION_IPV4) {
        // inet_ntop expects network byte order, hence the swap: the stored word 0x0a000001 prints
        // as 10.0.0.1.
        const in_addr net{htonl(ip->addr.ipv4.s_addr)};
        inet_ntop(AF_INET, &net, a, sizeof a);
    } else if (ip->version == KQ_IP_VERSION_IPV6) {
        // Each 32-bit word is swapped by itself; the order of the four words stays the same.
        in6_addr net;
        for (int i = 0; i < 4; ++i)
            net.s6_addr32[i] = htonl(ip->addr.ipv6.s6_addr32[i]);
        inet_ntop(AF_INET6, &net, a, sizeof a);
    }
    return a;
}

const registry::Kind kRif = registry::kind("rif");
const registry::Kind kVport = registry::kind("vport");
const registry::Kind kNeigh = registry::kind("rif_neigh");
const registry::Kind kLag = registry::kind("lag");

// The vport a VPORT RIF rides on, or the LAG a PORT_VLAN RIF is made on.
std::vector<registry::Ref> named_vport(const kq_router_interface_param_t &p)
{
    if (p.type == KQ_ROUTER_IF_TYPE_VPORT)
        return {{kVport, p.ifc.vport.vport}};
    // The top four bits of the port number tell a LAG from other ports: 0x10000003 >> 28 is 1 and
    // names a LAG, while 0x00010001 >> 28 is 0 and names nothing.
    if (p.type == KQ_ROUTER_IF_TYPE_PORT_VLAN && (p.ifc.port_vlan.port >> 28) == 1u)
        return {{kLag, p.ifc.port_vlan.port}};
    // An empty list means that the registry is given no object this RIF depends on.
    return {};
}

// What the interface is made on, as the picture names it.
std::string rif_on_text(const kq_router_interface_param_t &p)
{
    static const registry::Kind kBridge = registry::kind("bridge");
    switch (p.type) {
    case KQ_ROUTER_IF_TYPE_VLAN: return "vlan " + std::to_string(p.ifc.vlan.vlan);
    case KQ_ROUTER_IF_TYPE_BRIDGE: return "bridge " + registry::text({kBridge, p.ifc.bridge.bridge});
    case KQ_ROUTER_IF_TYPE_PORT_VLAN:
        return "port " + registry::port_text(p.ifc.port_vlan.port) + " vlan " + std::to_string(p.ifc.port_vlan.vlan);
    case KQ_ROUTER_IF_TYPE_VPORT:
    case KQ_ROUTER_IF_TYPE_ADAPTIVE_ROUTING:
        // Both types are read through the vport field, so the type number is written too and keeps
        // them apart in the text.
        return "type " + std::to_string(p.type) + " " + registry::text({kVport, p.ifc.vport.vport});
    default: return "type " + std::to_string(p.type) + " " + registry::raw(p.ifc.raw);
    }
}

// The interface's own field by type, for the call log.
uint32_t param_value(const kq_router_interface_param_t &p)
{
    // The default reads the vport field for every type not listed. That is enough for a log value,
    // but the result should not decide behaviour.
    switch (p.type) {
    case KQ_ROUTER_IF_TYPE_VLAN: return p.ifc.vlan.vlan;
    case KQ_ROUTER_IF_TYPE_BRIDGE: return p.ifc.bridge.bridge;
    case KQ_ROUTER_IF_TYPE_PORT_VLAN: return p.ifc.port_vlan.port;
    default: return p.ifc.vport.vport;
    }
}

}  // namespace

bool kqsdk::rif_exists(uint16_t rif)
{
    return state().rifs.find(rif) != nullptr;
}

namespace {

// A VPORT RIF rides on its vport, a PORT_VLAN RIF on a LAG names the LAG:
// either must be there first, and stays while the RIF does.  A RIF reads
// back as kq_sim_rif_t.
// A neighbour names its RIF (a RIF with neighbours is not deleted); its key
// is its address, so it is counted, not named.
[[maybe_unused]] const bool kNames = registry::add_names({
    {"rif", "vport", KQ_STATUS_ENTRY_NOT_FOUND},
    {"rif", "lag", KQ_STATUS_ENTRY_NOT_FOUND},
    {"rif_neigh", "rif", KQ_STATUS_PARAM_ERROR},
});
// Neighbours register only a count here. Their contents reach the picture through the setting of
// the same name further down.
[[maybe_unused]] const bool kNeighKind =
    registry::add_kind({"rif_neigh", [] { return static_cast<uint32_t>(neighbours().size()); }});
[[maybe_unused]] const bool kNeighPicturedBy = registry::pictured_by("rif_neigh", "rif_neigh");
// Ids are compared with the last RIF id before they are narrowed; without that, 0x10005 would be
// cut to 16 bits and match RIF 5. The describing function has no such test and needs an id that
// exists.
[[maybe_unused]] const bool kKind = registry::add_kind({
    "rif",
    [] { return static_cast<uint32_t>(state().rifs.size()); },
    [](uint64_t id) { return id <= kRifLast && rif_exists(static_cast<uint16_t>(id)); },
    [](const std::function<bool(uint64_t)> &fn) {
        // The walk ends early when fn returns true.
        for (auto *n = state().rifs.first(0); n; n = ObjectTable<uint32_t, Rif>::next(n))
            if (fn(n->first))
                return;
    },
    [](uint64_t id, void *out) {
        const Rif *r = id <= kRifLast ? state().rifs.find(static_cast<uint32_t>(id)) : nullptr;
        if (r)
            *static_cast<kq_sim_rif_t *>(out) = kq_sim_rif_t{r->vrid, r->params, r->attrs, r->state, r->neighbours};
        return r != nullptr;
    },
    sizeof(kq_sim_rif_t),
    [](uint64_t id) {
        const Rif &r = *state().rifs.find(static_cast<uint32_t>(id));
        // The neighbour count is left out of the text, although the record read back above
        // includes it; the neighbours are described one by one in their own setting.
        return vr_text(r.vrid) + " " + rif_on_text(r.params) + " attrs " + registry::raw(r.attrs) + " state " +
               registry::raw(r.state);
    },
});

// Each neighbour by its RIF and address, in the chip's picture.
[[maybe_unused]] const bool kNeighPicture = registry::add_setting("rif_neigh", [](std::vector<std::string> &out) {
    neighbours().each([&](const NeighKey &k, const kq_neigh_data_t &d) {
        // The address is written as all 16 stored bytes, so an IPv4 one ends in 12 zero bytes. The
        // first RIF is the one in the key, the one after "via" comes from the neighbour's data,
        // and the two may differ.
        out.push_back(registry::text({kRif, k.rif}) + " " + std::to_string(k.version) + " " +
                      registry::hex(k.addr.data(), k.addr.size()) + " action " + std::to_string(d.action) + " mac " +
                      registry::hex(d.mac_addr, 6) + " via " + registry::text({kRif, d.rif}) + " prio " +
                      std::to_string(d.trap_prio) + " sw " + std::to_string(d.sw_only));
    });
}, registry::Shown::attribute);

}  // namespace

extern "C" {

// The names are indexed by type, so their order must follow the type numbers, and raising
// KQ_ROUTER_IF_TYPE_MAX past 7 needs another name here. The parameter is an int, so negative
// values are caught as well. The text is static and must not be freed.
const char *kq_router_interface_type_str(int type)
{
    static constexpr const char *kText[] = {"VLAN",        "PORT_VLAN", "VPORT",    "PKEY",
                                            "BRIDGE_PORT", "BRIDGE",    "LOOPBACK", "ADAPTIVE_ROUTING"};
    return type >= 0 && type <= KQ_ROUTER_IF_TYPE_MAX ? kText[type] : "UNKNOWN";
}

// ADD writes the new id through rif; EDIT and DELETE read the id from it. DELETE is handled first
// because it needs neither params nor attrs, which may then be null.
kq_status_t kq_api_router_interface_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_id_t vrid,
                                        const kq_router_interface_param_t *params,
                                        const kq_interface_attributes_t *attrs, kq_router_interface_t *rif)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu cmd=%d vrid=%u type=%d swid=%u value=%u mtu=%u qos=%u ttl=%u loopback=%u "
               "mac=%02x:%02x:%02x:%02x:%02x:%02x rif=%u",
               handle, static_cast<int>(cmd), vrid, params ? static_cast<int>(params->type) : -1,
               params ? params->ifc.vlan.swid : 0, params ? param_value(*params) : 0, attrs ? attrs->mtu : 0,
               attrs ? attrs->qos_mode : 0, attrs ? attrs->multicast_ttl_threshold : 0,
               attrs ? attrs->loopback_enable : 0, attrs ? attrs->mac_addr[0] : 0, attrs ? attrs->mac_addr[1] : 0,
               attrs ? attrs->mac_addr[2] : 0, attrs ? attrs->mac_addr[3] : 0, attrs ? attrs->mac_addr[4] : 0,
               attrs ? attrs->mac_addr[5] : 0, rif ? *rif : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!rif)
            return KQ_STATUS_PARAM_NULL;
        RifState &s = state();
        if (cmd == KQ_ACCESS_CMD_DELETE) {
            Rif *r = s.rifs.find(*rif);
            if (!r)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // The last test that can refuse a DELETE. Everything below it takes the RIF apart: its
            // names, router MACs and counter go while the id still belongs to it, then the entry,
            // and the id returns to the pool last.
            if (rif_in_use_by_others(*rif))
                return KQ_STATUS_RESOURCE_IN_USE;
            registry::forget({kRif, *rif});
            rif_router_macs_forget(*rif);
            rif_counter_release(*rif);
            s.rifs.erase(*rif);
            s.ids.release(*rif);
            return KQ_STATUS_SUCCESS;
        }
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_EDIT)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!params || !attrs)
            return KQ_STATUS_PARAM_NULL;
        if (vrid > KQ_ROUTER_ID_MAX || params->type > KQ_ROUTER_IF_TYPE_MAX)
            return KQ_STATUS_PARAM_ERROR;
        if (cmd == KQ_ACCESS_CMD_EDIT) {
            Rif *r = s.rifs.find(*rif);
            if (!r)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // The new params may put the RIF on another vport or LAG, so its references are
            // replaced along with them. Only three fields are assigned below, so an EDIT keeps the
            // interface state and the neighbour count.
            registry::keep({kRif, *rif}, named_vport(*params));
            r->vrid = vrid;
            r->params = *params;
            r->attrs = *attrs;
            return KQ_STATUS_SUCCESS;
        }
        // Done before an id is taken, so a missing vport or LAG costs no id and leaves nothing to
        // undo.
        if (const kq_status_t st = registry::check(kRif, named_vport(*params)); st != KQ_STATUS_SUCCESS)
            return st;
        uint32_t id = 0;
        // If the id drawn is the reserved one, a second is drawn and the first is not released, so
        // the pool keeps it out of circulation until a reset.
        if (!s.ids.alloc(id))
            return KQ_STATUS_NO_RESOURCES;
        // The id the resource defaults reserve for "no RIF" is never handed out.
        if (id == rm_resources_u32_get(&rm_resource_global_default, kRifInvalidIdOffset) && !s.ids.alloc(id))
            return KQ_STATUS_NO_RESOURCES;
        Rif r;
        r.vrid = vrid;
        r.params = *params;
        r.attrs = *attrs;
        // Nothing below this point returns an error, so the caller's rif is written only for an
        // interface that has been stored.
        registry::name({kRif, id}, named_vport(*params));
        s.rifs.add(0, id, r);
        *rif = static_cast<kq_router_interface_t>(id);
        return KQ_STATUS_SUCCESS;
    });
}

// Each output is optional and a null one is skipped. With all three null the call just tells
// whether the RIF exists.
kq_status_t kq_api_router_interface_get(kq_api_handle_t handle, kq_router_interface_t rif, kq_router_id_t *vrid,
                                        kq_router_interface_param_t *params, kq_interface_attributes_t *attrs)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu rif=%u", handle, rif);
    return api_call(c, handle, [&]() -> kq_status_t {
        const Rif *r = state().rifs.find(rif);
        if (!r)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        if (vrid)
            *vrid = r->vrid;
        if (params)
            *params = r->params;
        if (attrs)
            *attrs = r->attrs;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_router_interface_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                             const kq_router_interface_t *key, const void *,
                                             kq_router_interface_t *rif_list, uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d key=%u count=%u", static_cast<int>(cmd), key ? *key : 0, count ? *count : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        const uint32_t k = key ? *key : 0;
        // A null key stays null and is not turned into key 0. RIFs are all kept in scope 0, and
        // the 32-bit table key is narrowed back to the API's id type for the list.
        return table_read(
            state().rifs, cmd, 0, key ? &k : nullptr, [](const auto &) { return true; },
            [&](const auto &n, uint32_t i) { rif_list[i] = static_cast<kq_router_interface_t>(n.first); },
            rif_list == nullptr, count);
    });
}

kq_status_t kq_api_router_interface_state_set(kq_api_handle_t handle, kq_router_interface_t rif,
                                              const kq_router_interface_state_t *st)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu rif=%u ipv4=%u ipv6=%u ipv4_mc=%u ipv6_mc=%u last=%u", handle, rif,
               st ? st->ipv4_enable : 0, st ? st->ipv6_enable : 0, st ? st->ipv4_mc_enable : 0,
               st ? st->ipv6_mc_enable : 0, st ? st->reserved : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!st)
            return KQ_STATUS_PARAM_NULL;
        Rif *r = state().rifs.find(rif);
        if (!r)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The record is stored as given, the reserved field included, so the state getter returns
        // exactly what was set here.
        r->state = *st;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_router_interface_state_get(kq_api_handle_t handle, kq_router_interface_t rif,
                                              kq_router_interface_state_t *st)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu rif=%u", handle, rif);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!st)
            return KQ_STATUS_PARAM_NULL;
        const Rif *r = state().rifs.find(rif);
        if (!r)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *st = r->state;
        return KQ_STATUS_SUCCESS;
    });
}

// Adds or deletes one neighbour, or deletes all on a RIF. The table entry, the RIF's count, the
// registry hold and the activity bit have to change together, so a new path that removes
// neighbours must handle all four.
kq_status_t kq_api_router_neigh_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_interface_t rif,
                                    const kq_ip_addr_t *ip_addr, const kq_neigh_data_t *data)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu cmd=%d rif=%u ip=%s data=%d action=%u", handle, static_cast<int>(cmd), rif,
               ip_text(ip_addr).c_str(), data ? 1 : 0, data ? data->action : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        NeighTable &t = neighbours();
        // May be null here, as the commands report a missing RIF in different ways. Each one must
        // rule that out before it touches r.
        Rif *r = state().rifs.find(rif);
        if (cmd == KQ_ACCESS_CMD_DELETE_ALL) {
            // A RIF that does not exist and a RIF without neighbours give the same answer.
            if (!r || !r->neighbours)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            t.erase_scope(rif);
            // One hold is dropped per neighbour: with a count of 3 the loop drops three and ends
            // with the count at 0.
            for (; r->neighbours; --r->neighbours)
                registry::drop({{kRif, rif}});
            // The activity set has no scopes, so the keys of this RIF are picked out by comparing
            // each one.
            std::erase_if(active_neighbours(), [&](const NeighKey &k) { return k.rif == rif; });
            return KQ_STATUS_SUCCESS;
        }
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_DELETE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // Data is required for ADD only; DELETE finds the neighbour by its address and ignores
        // data.
        if (!ip_addr || (cmd == KQ_ACCESS_CMD_ADD && !data))
            return KQ_STATUS_PARAM_NULL;
        NeighKey key;
        if (!neigh_key(rif, *ip_addr, key))
            return KQ_STATUS_PARAM_ERROR;
        if (cmd == KQ_ACCESS_CMD_DELETE) {
            if (t.erase(key) != KQ_STATUS_SUCCESS)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            active_neighbours().erase(key);
            --r->neighbours;  // a neighbour was found, so its RIF exists
            registry::drop({{kRif, rif}});
            return KQ_STATUS_SUCCESS;
        }
        // With the rif_neigh rule in kNames, a missing RIF is refused here with PARAM_ERROR. The
        // increment of r->neighbours below depends on that, since r has not been tested on this
        // path.
        if (const kq_status_t st = registry::check(kNeigh, {{kRif, rif}}); st != KQ_STATUS_SUCCESS)
            return st;
        if (data->action > KQ_ROUTER_ACTION_MAX)
            return KQ_STATUS_PARAM_ERROR;
        // The entry is stored before the hold and the count are taken, so an add that the table
        // refuses changes neither.
        if (kq_status_t st = t.add(rif, key, *data); st != KQ_STATUS_SUCCESS)
            return st;
        registry::hold(kNeigh, {{kRif, rif}});
        ++r->neighbours;
        return KQ_STATUS_SUCCESS;
    });
}

// The address is required even for a walk, because its version selects which neighbours are
// returned.
kq_status_t kq_api_router_neigh_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_interface_t rif,
                                    const kq_ip_addr_t *ip_addr, const kq_neigh_filter_t *filter,
                                    kq_neigh_get_entry_t *entries, uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu cmd=%d rif=%u ip=%s filter_rif=%d count=%u", handle, static_cast<int>(cmd), rif,
               ip_text(ip_addr).c_str(), filter && filter->filter_by_rif ? static_cast<int>(filter->rif) : -1,
               count ? *count : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!ip_addr || !count)
            return KQ_STATUS_PARAM_NULL;
        // A filter by RIF overrides the rif argument, both for the key and for the scope that is
        // walked.
        const kq_router_interface_t scope = filter && filter->filter_by_rif ? filter->rif : rif;
        NeighKey key;
        if (!neigh_key(scope, *ip_addr, key))
            return KQ_STATUS_PARAM_ERROR;
        // A walk's key need only name the IP version; GET and GET_NEXT need the address.
        const bool keyed = cmd == KQ_ACCESS_CMD_GET || cmd == KQ_ACCESS_CMD_GET_NEXT;
        // One call returns a single IP version, so a walk with an IPv4 address skips the IPv6
        // neighbours on the same RIF.
        auto pass = [&](const NeighTable::Node &n) { return n.first.version == key.version; };
        auto fill = [&](const NeighTable::Node &n, uint32_t i) {
            kq_neigh_get_entry_t &e = entries[i];
            // The caller's entry is cleared first, because an IPv4 address fills only 4 bytes of
            // the address field and the rest would keep old contents.
            e = kq_neigh_get_entry_t{};
            e.ip_addr.version = n.first.version;
            std::memcpy(&e.ip_addr.addr, n.first.addr.data(), n.first.version == KQ_IP_VERSION_IPV4 ? 4 : 16);
            e.neigh_data = n.second.value;
        };
        return table_read(neighbours(), cmd, scope, keyed ? &key : nullptr, pass, fill, entries == nullptr, count);
    });
}

// READ reports the activity bit and leaves it; READ_CLEAR reports and then clears it. After
// traffic, READ gives 1, READ_CLEAR gives 1, and the next READ gives 0.
kq_status_t kq_api_router_neigh_activity_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_router_interface_t rif,
                                             const kq_ip_addr_t *ip_addr, uint32_t *activity)
{
    Call c(__func__);
    if (c.recording())
        c.args("handle=%lu cmd=%d rif=%u ip=%s", handle, static_cast<int>(cmd), rif, ip_text(ip_addr).c_str());
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!ip_addr || !activity)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_READ && cmd != KQ_ACCESS_CMD_READ_CLEAR)
            return KQ_STATUS_CMD_UNSUPPORTED;
        NeighKey key;
        // An unknown IP version is reported as a missing neighbour here, whereas
        // kq_api_router_neigh_set answers PARAM_ERROR.
        if (!neigh_key(rif, *ip_addr, key) || !neighbours().find(key))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *activity = active_neighbours().count(key) ? 1 : 0;
        // The clear must follow the assignment above, or READ_CLEAR would report 0 every time.
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
            active_neighbours().erase(key);
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_router_neigh_activity_set(kq_router_interface_t rif, const kq_ip_addr_t *ip_addr)
{
    // This function does not go through api_call, so it takes the model lock itself, before it
    // looks at the shared tables.
    std::lock_guard lk(kqsim::model_mutex());
    NeighKey key;
    if (!ip_addr || !neigh_key(rif, *ip_addr, key) || !neighbours().find(key))
        return -1;
    // Setting a bit that is already set changes nothing. The lookup above keeps keys without a
    // neighbour out of the set.
    active_neighbours().insert(key);
    return 0;
}

}  // extern "C"
