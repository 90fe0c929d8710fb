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
#include "router_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

struct Container {
    std::vector<kq_mc_next_hop_t> next_hops;
    kq_mc_container_attributes_t attrs{};
};

struct McState {
    ObjectTable<uint32_t, Container> containers;
    IdPool ids{1, 0xffff};
    std::unordered_map<uint16_t, uint32_t> rif_users;  // containers naming each RIF
};

McState &state()
{
    static McState *s = new McState;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] {
    state().containers.clear();
    state().ids.reset();
    state().rif_users.clear();
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_mc_container_set", "kq_api_mc_container_get"});

bool names_rif(const kq_mc_next_hop_t &nh)
{
    return nh.type == KQ_MC_NEXT_HOP_TYPE_VIF && nh.data.vif.type == KQ_ROUTER_VINTERFACE_TYPE_RIF;
}

void rif_uses(const Container &c, int delta)
{
    auto &users = state().rif_users;
    for (const kq_mc_next_hop_t &nh : c.next_hops)
        if (names_rif(nh)) {
            const uint16_t rif = nh.data.vif.id.rif;
            users[rif] += static_cast<uint32_t>(delta);
            if (users[rif] == 0)
                users.erase(rif);
        }
}

kq_status_t create(kq_mc_container_id_t *id, const kq_mc_next_hop_t *list, uint32_t count,
                   const kq_mc_container_attributes_t *attrs)
{
    if (!attrs || (count && !list))
        return KQ_STATUS_PARAM_NULL;
    if (count > KQ_MC_CONTAINER_NEXT_HOPS_MAX)
        return KQ_STATUS_PARAM_RANGE;
    if (attrs->type == KQ_MC_CONTAINER_TYPE_INVALID || attrs->type > KQ_MC_CONTAINER_TYPE_MAX)
        return KQ_STATUS_PARAM_ERROR;
    Container c;
    c.attrs = *attrs;
    c.next_hops.assign(list, list + count);
    for (const kq_mc_next_hop_t &nh : c.next_hops) {
        if (nh.type == 0 || nh.type > KQ_MC_NEXT_HOP_TYPE_MAX)
            return KQ_STATUS_PARAM_ERROR;
        if (names_rif(nh) && !rif_exists(nh.data.vif.id.rif))
            return KQ_STATUS_PARAM_ERROR;
    }
    uint32_t n = 0;
    if (!state().ids.alloc(n))
        return KQ_STATUS_NO_RESOURCES;
    rif_uses(c, 1);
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
    std::vector<kq_mc_next_hop_t> next(c->next_hops);
    if (cmd == KQ_ACCESS_CMD_SET) {
        next.assign(list, list + count);
        for (const kq_mc_next_hop_t &nh : next) {
            if (nh.type == 0 || nh.type > KQ_MC_NEXT_HOP_TYPE_MAX)
                return KQ_STATUS_PARAM_ERROR;
            if (names_rif(nh) && !rif_exists(nh.data.vif.id.rif))
                return KQ_STATUS_PARAM_ERROR;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i)
            next.erase(std::remove_if(next.begin(), next.end(),
                                      [&](const kq_mc_next_hop_t &nh) {
                                          return std::memcmp(&nh, &list[i], sizeof nh) == 0;
                                      }),
                       next.end());
    }
    rif_uses(*c, -1);
    c->next_hops = std::move(next);
    rif_uses(*c, 1);
    return KQ_STATUS_SUCCESS;
}

kq_status_t destroy(kq_mc_container_id_t id)
{
    const Container *c = state().containers.find(id);
    if (!c)
        return KQ_STATUS_ENTRY_NOT_FOUND;
    if (mc_route_names_container(id) || l2mc_names_container(id) || l2mc_ip_names_container(id) ||
        flood_names_container(id))
        return KQ_STATUS_RESOURCE_IN_USE;
    rif_uses(*c, -1);
    state().containers.erase(id);
    state().ids.release(id);
    return KQ_STATUS_SUCCESS;
}

const char *text_of(int v, std::initializer_list<const char *> names)
{
    return v >= 0 && static_cast<size_t>(v) < names.size() ? names.begin()[v] : "UNKNOWN";
}

}  // namespace

bool kqsdk::mc_container_exists(uint32_t id)
{
    return state().containers.find(id) != nullptr;
}

bool kqsdk::mc_container_names_rif(uint16_t rif)
{
    return state().rif_users.count(rif) != 0;
}

extern "C" {

kq_status_t kq_api_mc_container_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_mc_container_id_t *id,
                                    const kq_mc_next_hop_t *list, uint32_t count,
                                    const kq_mc_container_attributes_t *attrs)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d id=%u count=%u type=%u min_mtu=%u fid=%u", static_cast<int>(cmd),
               id && cmd != KQ_ACCESS_CMD_CREATE ? *id : 0, count, attrs ? attrs->type : 0,
               attrs ? attrs->min_mtu : 0, attrs ? attrs->fid : 0);
    if (c.recording() && list && count)
        c.record(list, sizeof(kq_mc_next_hop_t) * count);
    return api_call(c, handle, [&]() -> kq_status_t {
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
    for (uint32_t i = 0; i < max && i < c->next_hops.size(); ++i)
        list[i] = c->next_hops[i];
    return static_cast<int>(c->next_hops.size());
}

uint32_t kq_sim_mc_container_count(void)
{
    return static_cast<uint32_t>(state().containers.size());
}

}  // extern "C"
