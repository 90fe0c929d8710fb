// Multicast containers: a next-hop list and an attribute record per
// container, ids the model hands out (never 0).  A container is in use while
// a multicast route egresses through it or a layer-2 multicast object names
// it, and it holds the RIFs its next hops name.
#include <kq_api_l2mc.h>
#include <kq_api_mc.h>
#include <kq_sim.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "mc_model.h"
#include "object_table.h"
#include "registry.h"
#include "router_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Stores each container under an id from a pool and keeps the object registry in step with the
// RIFs its next hops name. The set call dispatches to create, change or destroy, which validate
// first, then ask the registry, and touch the table only once the registry has agreed, so a
// refused request leaves the stored container as it was. The registry in turn reaches back into
// the table through the callbacks registered in kKind, to count, find, walk, copy out and describe
// containers.
struct Container {
    std::vector<kq_mc_next_hop_t> next_hops;
    kq_mc_container_attributes_t attrs{};
};

struct McState {
    ObjectTable<uint32_t, Container> containers;
    // The lower bound of 1 keeps 0 free, which a multicast route uses to mean that it has no
    // egress container.
    IdPool ids{1, 0xffff};
};

McState &state()
{
    static McState *s = new McState;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] {
    state().containers.clear();
    // The pool is reset together with the table; otherwise the ids of the cleared containers would
    // stay taken.
    state().ids.reset();
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_mc_container_set", "kq_api_mc_container_get"});

const registry::Kind kContainer = registry::kind("mc_container");
const registry::Kind kRif = registry::kind("rif");

bool names_rif(const kq_mc_next_hop_t &nh)
{
    // Both tags have to match before id.rif may be read as a RIF, because a VIF next hop can also
    // carry a tunnel id.
    return nh.type == KQ_MC_NEXT_HOP_TYPE_VIF && nh.data.vif.type == KQ_ROUTER_VINTERFACE_TYPE_RIF;
}

// The RIFs a container's next hops name.
std::vector<registry::Ref> named_rifs(const std::vector<kq_mc_next_hop_t> &next_hops)
{
    std::vector<registry::Ref> refs;
    // Duplicates are kept: two next hops on the same RIF give two references.
    for (const kq_mc_next_hop_t &nh : next_hops)
        if (names_rif(nh))
            refs.push_back({kRif, nh.data.vif.id.rif});
    return refs;
}

bool valid_next_hops(const std::vector<kq_mc_next_hop_t> &next_hops)
{
    // Type 0 is not a valid next hop, so a zeroed record is refused. An empty list passes.
    for (const kq_mc_next_hop_t &nh : next_hops)
        if (nh.type == 0 || nh.type > KQ_MC_NEXT_HOP_TYPE_MAX)
            return false;
    return true;
}

kq_status_t create(kq_mc_container_id_t *id, const kq_mc_next_hop_t *list, uint32_t count,
                   const kq_mc_container_attributes_t *attrs)
{
    // A null list is fine when count is 0, which creates a container with no next hops.
    if (!attrs || (count && !list))
        return KQ_STATUS_PARAM_NULL;
    // Checked before the copy below, so an oversized count never decides how much of the caller's
    // list is read.
    if (count > KQ_MC_CONTAINER_NEXT_HOPS_MAX)
        return KQ_STATUS_PARAM_RANGE;
    if (attrs->type == KQ_MC_CONTAINER_TYPE_INVALID || attrs->type > KQ_MC_CONTAINER_TYPE_MAX)
        return KQ_STATUS_PARAM_ERROR;
    Container c;
    c.attrs = *attrs;
    c.next_hops.assign(list, list + count);
    if (!valid_next_hops(c.next_hops))
        return KQ_STATUS_PARAM_ERROR;
    const std::vector<registry::Ref> rifs = named_rifs(c.next_hops);
    // Checking the references before taking an id means a bad RIF costs nothing from the pool.
    kq_status_t st = registry::check(kContainer, rifs);
    if (st != KQ_STATUS_SUCCESS)
        return st;
    uint32_t n = 0;
    if (!state().ids.alloc(n))
        return KQ_STATUS_NO_RESOURCES;
    st = registry::name({kContainer, n}, rifs);
    if (st != KQ_STATUS_SUCCESS) {
        // The id was taken but no container exists under it yet, so it has to go back here or it
        // would be lost until the next reset.
        state().ids.release(n);
        return st;
    }
    // The container is stored and the caller's id written only after every step that can refuse,
    // so on failure *id keeps its old value.
    state().containers.add(0, n, c);
    *id = n;
    return KQ_STATUS_SUCCESS;
}

// SET (15) replaces the next hops; DELETE (3) removes the listed ones
// (those not held are skipped).
kq_status_t change(kq_access_cmd_t cmd, kq_mc_container_id_t id, const kq_mc_next_hop_t *list, uint32_t count)
{
    Container *c = state().containers.find(id);
    if (!c)
        return KQ_STATUS_ENTRY_NOT_FOUND;
    if (count && !list)
        return KQ_STATUS_PARAM_NULL;
    if (count > KQ_MC_CONTAINER_NEXT_HOPS_MAX)
        return KQ_STATUS_PARAM_RANGE;
    // The change is worked out on a copy, so a bad type or a refusal by the registry leaves the
    // container's own list untouched.
    std::vector<kq_mc_next_hop_t> next(c->next_hops);
    if (cmd == KQ_ACCESS_CMD_SET) {
        next.assign(list, list + count);
        if (!valid_next_hops(next))
            return KQ_STATUS_PARAM_ERROR;
    } else {
        // Records are compared byte for byte, so a next hop must match in every field to be
        // removed, and all its duplicates go with it. With A, B, A held, deleting A and C leaves
        // B, and C is skipped.
        for (uint32_t i = 0; i < count; ++i)
            next.erase(std::remove_if(next.begin(), next.end(),
                                      [&](const kq_mc_next_hop_t &nh) {
                                          return std::memcmp(&nh, &list[i], sizeof nh) == 0;
                                      }),
                       next.end());
    }
    // The registry gets the complete new list of RIFs rather than the difference, and it has to
    // accept that list before the next hops are replaced.
    const kq_status_t st = registry::name({kContainer, id}, named_rifs(next));
    if (st != KQ_STATUS_SUCCESS)
        return st;
    c->next_hops = std::move(next);
    return KQ_STATUS_SUCCESS;
}

kq_status_t destroy(kq_mc_container_id_t id)
{
    const Container *c = state().containers.find(id);
    if (!c)
        return KQ_STATUS_ENTRY_NOT_FOUND;
    // The registry is asked first because it can refuse. Only after it agrees are the entry erased
    // and the id made available again, so an id never returns to the pool while its container is
    // still stored.
    const kq_status_t st = registry::remove({kContainer, id});
    if (st != KQ_STATUS_SUCCESS)
        return st;
    state().containers.erase(id);
    state().ids.release(id);
    return KQ_STATUS_SUCCESS;
}

const char *text_of(int v, std::initializer_list<const char *> names)
{
    // The value is an index into the names: container type 2 gives NVE_FLOOD, while 6 is past the
    // six names and gives UNKNOWN, as does a negative value.
    return v >= 0 && static_cast<size_t>(v) < names.size() ? names.begin()[v] : "UNKNOWN";
}

}  // namespace

bool kqsdk::mc_container_exists(uint32_t id)
{
    return state().containers.find(id) != nullptr;
}

namespace {

// A multicast container names the RIFs of its next hops.
[[maybe_unused]] const bool kKind = registry::add_kind({
    "mc_container",
    [] { return static_cast<uint32_t>(state().containers.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && mc_container_exists(static_cast<uint32_t>(id)); },
    [](const std::function<bool(uint64_t)> &fn) {
        // A true result from fn ends the walk early.
        for (auto *n = state().containers.first(0); n; n = ObjectTable<uint32_t, Container>::next(n))
            if (fn(n->first))
                return;
    },
    [](uint64_t id, void *out) {
        // The range is tested before the id is narrowed; without that, 0x100000001 would be cut
        // down to 1 and find the wrong container. When nothing is found, out is left unwritten.
        const Container *c = id <= UINT32_MAX ? state().containers.find(static_cast<uint32_t>(id)) : nullptr;
        if (c)
            *static_cast<kq_mc_container_attributes_t *>(out) = c->attrs;
        return c != nullptr;
    },
    sizeof(kq_mc_container_attributes_t),
    [](uint64_t id) {
        // Its attributes (a FID by content) and its next hops as a set.
        static const registry::Kind kRif = registry::kind("rif");
        static const registry::Kind kEcmp = registry::kind("ecmp");
        static const registry::Kind kTunnel = registry::kind("tunnel");
        // The result of find is dereferenced directly, so this callback needs the id of an
        // existing container.
        const Container &c = *state().containers.find(static_cast<uint32_t>(id));
        std::vector<std::string> hops;
        for (const kq_mc_next_hop_t &nh : c.next_hops) {
            std::string h = std::to_string(nh.type) + " ";
            switch (nh.type) {
            case KQ_MC_NEXT_HOP_TYPE_VIF:
                // A VIF of any type other than RIF is described through its tunnel id.
                h += std::to_string(nh.data.vif.type) + " " +
                     (nh.data.vif.type == KQ_ROUTER_VINTERFACE_TYPE_RIF
                          ? registry::text({kRif, nh.data.vif.id.rif})
                          : registry::text({kTunnel, nh.data.vif.id.tunnel_id}));
                break;
            case KQ_MC_NEXT_HOP_TYPE_LOG_PORT: h += registry::port_text(nh.data.log_port); break;
            case KQ_MC_NEXT_HOP_TYPE_ECMP: h += registry::text({kEcmp, nh.data.ecmp_id}); break;
            case KQ_MC_NEXT_HOP_TYPE_TUNNEL_ENCAP_IP:
                h += registry::ip_text(nh.data.tunnel_encap_ip.underlay_dip) + " " +
                     registry::text({kTunnel, nh.data.tunnel_encap_ip.tunnel_id});
                break;
            default: break;
            }
            hops.push_back(std::move(h));
        }
        // Sorting makes the text independent of the order in which next hops were given, so two
        // containers holding the same hops in different order read alike. Duplicates still appear
        // once each.
        std::sort(hops.begin(), hops.end());
        // A container of type 1 with min_mtu 0, no FID and no next hops reads "type 1 mtu 0 no
        // fid"; each hop then adds its text in square brackets.
        std::string out = "type " + std::to_string(c.attrs.type) + " mtu " + std::to_string(c.attrs.min_mtu) + " " +
                          (c.attrs.fid ? registry::fid_text(c.attrs.fid) : std::string("no fid"));
        for (const std::string &h : hops)
            out += " [" + h + "]";
        return out;
    },
});
[[maybe_unused]] const bool kNames = registry::add_names({
    {"mc_container", "rif", KQ_STATUS_PARAM_ERROR},
});

}  // namespace

extern "C" {

kq_status_t kq_api_mc_container_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_mc_container_id_t *id,
                                    const kq_mc_next_hop_t *list, uint32_t count,
                                    const kq_mc_container_attributes_t *attrs)
{
    Call c(__func__);
    // For CREATE the id is an output the caller may not have set, so it is logged as 0 instead of
    // being read.
    if (c.recording())
        c.args("cmd=%d id=%u count=%u type=%u min_mtu=%u fid=%u", static_cast<int>(cmd),
               id && cmd != KQ_ACCESS_CMD_CREATE ? *id : 0, count, attrs ? attrs->type : 0,
               attrs ? attrs->min_mtu : 0, attrs ? attrs->fid : 0);
    if (c.recording() && list && count)
        c.record(list, sizeof(kq_mc_next_hop_t) * count);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Every command needs the pointer: CREATE writes the new id through it and the others read
        // the id from it.
        if (!id)
            return KQ_STATUS_PARAM_NULL;
        switch (cmd) {
        case KQ_ACCESS_CMD_CREATE:
            return create(id, list, count, attrs);
        case KQ_ACCESS_CMD_DESTROY:
            return destroy(*id);
        case KQ_ACCESS_CMD_SET:
        case KQ_ACCESS_CMD_DELETE:
            return change(cmd, *id, list, count);
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_mc_container_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_mc_container_id_t id,
                                    kq_mc_next_hop_t *list, uint32_t *count, kq_mc_container_attributes_t *attrs)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d id=%u count=%u", static_cast<int>(cmd), id, count ? *count : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (cmd != KQ_ACCESS_CMD_GET)
            return KQ_STATUS_CMD_UNSUPPORTED;
        const Container *e = state().containers.find(id);
        if (!e)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        const kq_status_t st = list_read(e->next_hops, list, count);
        // The attributes are optional, and they are written only when reading the next hops
        // succeeded.
        if (st == KQ_STATUS_SUCCESS && attrs)
            *attrs = e->attrs;
        return st;
    });
}

const char *kq_mc_container_type_str(int type)
{
    return text_of(type, {"INVALID", "ERIF", "NVE_FLOOD", "BRIDGE_MC", "PORT", "VLAN_UNAWARE"});
}

const char *kq_mc_next_hop_type_str(int type)
{
    // The empty string only fills index 0 so that type 1 lands on VIF; type 0 is answered before
    // the lookup and never returns it.
    return type == 0 ? "UNKNOWN" : text_of(type, {"", "VIF", "LOG_PORT", "ECMP", "TUNNEL_ENCAP_IP"});
}

const char *kq_router_vinterface_type_str(int type)
{
    return text_of(type, {"RIF", "IPINIP", "MPLS", "VXLAN"});
}

int kq_sim_mc_container_next_hops(kq_mc_container_id_t id, kq_mc_next_hop_t *list, uint32_t max)
{
    const Container *c = state().containers.find(id);
    if (!c)
        return -1;
    // Copies at most max entries but returns the full number held: with 5 next hops and max 2, two
    // are written and 5 is returned. A caller can pass max 0 to learn the size, as list is then
    // not touched.
    for (uint32_t i = 0; i < max && i < c->next_hops.size(); ++i)
        list[i] = c->next_hops[i];
    return static_cast<int>(c->next_hops.size());
}

}  // extern "C"
