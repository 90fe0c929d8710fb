// Vport model: the vports of each (port or LAG, VLAN) pair, with the ids the
// SDK forms for them.
#include <kq_api_port_readback.h>
#include <kq_api_port_vport.h>
#include <kq_sim_vport.h>

#include <algorithm>
#include <map>
#include <vector>

#include "counter_model.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// The parent is stored in full because the vport id carries just its low ten bits and cannot be
// turned back into it.
struct Vport {
    uint32_t parent = 0;
    uint16_t vid = 0;
};

// Keyed by vport id. The VLAN sits above the parent bits in the id, so walking the map meets the
// vports of one parent in ascending VLAN order.
std::map<uint32_t, Vport> &vports()
{
    static auto *m = new std::map<uint32_t, Vport>;
    return *m;
}

// Packs type, VLAN and the parent's low ten bits into one id. Parent 0x10000005 with VLAN 100
// gives type 3 and 0x30640005; a parent whose top four bits are not 1 gets type 2, so 0x10005
// gives 0x20640005.
uint32_t vport_id(uint32_t parent, uint16_t vid)
{
    const uint32_t type = (parent >> 28) == 1u ? 3u : 2u;
    return (type << 28) | ((static_cast<uint32_t>(vid) & 0xfffu) << 16) | (parent & 0x3ffu);
}

[[maybe_unused]] const bool kReset = on_reset([] { vports().clear(); });

// Names are interned, so these match the numbers other files get for the same names, whichever
// file is initialised first.
const registry::Kind kVport = registry::kind("vport");
const registry::Kind kLag = registry::kind("lag");

// A vport over a LAG names it (the LAG stays while a vport is made over it);
// a vport stays while a bridge binds it or a RIF is made over it.  Read back
// as kq_sim_vport_t.
[[maybe_unused]] const bool kNames = registry::add_names({{"vport", "lag", KQ_STATUS_SUCCESS}});
// Ids arrive as 64 bits and are compared with UINT32_MAX before being narrowed; otherwise
// 0x130640005 would be taken for vport 0x30640005.
[[maybe_unused]] const bool kKind = registry::add_kind({
    "vport",
    [] { return static_cast<uint32_t>(vports().size()); },
    [](uint64_t id) { return id <= UINT32_MAX && vports().count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        // Stops at the first true from fn. The loop runs over the live map, so fn must not erase
        // the vport it is handed.
        for (const auto &[id, v] : vports())
            if (fn(id))
                return;
    },
    [](uint64_t id, void *out) {
        // The record is written only when the vport exists; the return value says whether it was.
        auto it = id <= UINT32_MAX ? vports().find(static_cast<uint32_t>(id)) : vports().end();
        if (it != vports().end())
            *static_cast<kq_sim_vport_t *>(out) = kq_sim_vport_t{it->second.parent, it->second.vid};
        return it != vports().end();
    },
    sizeof(kq_sim_vport_t),
    [](uint64_t id) {
        // Its id is made from its parent's (a LAG's is the model's own), so
        // the picture names the parent by content.
        const Vport &v = vports().at(static_cast<uint32_t>(id));
        // The lookup above throws for an unknown id, so a caller must know that the vport exists.
        // registry::text tests that before it asks for a description.
        return registry::port_text(v.parent) + " vid " + std::to_string(v.vid);
    },
});

// The top four bits of a lid give its type, and 1 is a LAG. vport_id and registry::port_text rely
// on the same layout.
bool over_lag(uint32_t parent)
{
    return (parent >> 28) == 1u;
}
[[maybe_unused]] const bool kCalls = calls({"kq_api_port_vport_set", "kq_api_port_vport_get", "kq_api_port_vport_base_get"});

kq_status_t vport_add(uint32_t log_port, uint16_t vid, uint32_t *vport)
{
    // Keeping VLANs within 1 to 4095 means the mask in vport_id drops nothing, and leaves 0 free
    // to mean "do not compare" in vport_delete.
    if (vid == 0 || vid > 4095)
        return KQ_STATUS_PARAM_ERROR;
    // The id is handed back before the duplicate check, so a caller told that the entry already
    // exists still learns its id.
    const uint32_t id = vport_id(log_port, vid);
    *vport = id;
    if (vports().count(id))
        return KQ_STATUS_ENTRY_ALREADY_EXISTS;
    // The vport-to-LAG row is declared with KQ_STATUS_SUCCESS as its missing status, so naming a
    // LAG that does not exist is accepted and there is no refusal to handle here.
    if (over_lag(log_port))
        registry::name({kVport, id}, {{kLag, log_port}});
    vports()[id] = Vport{log_port, vid};
    return KQ_STATUS_SUCCESS;
}

kq_status_t vport_delete(uint32_t log_port, uint16_t vid, uint32_t id)
{
    auto it = vports().find(id);
    // The id alone is not enough: the vport must also be over the given port, and on the given
    // VLAN unless vid is 0.
    if (it == vports().end() || it->second.parent != log_port || (vid && it->second.vid != vid))
        return KQ_STATUS_ENTRY_NOT_FOUND;
    // Comes before the erase because it can refuse. While something still refers to the vport,
    // both the entry and its reference to the LAG stay; on success that reference is dropped.
    if (const kq_status_t st = registry::remove({kVport, id}); st != KQ_STATUS_SUCCESS)
        return st;
    vports().erase(it);
    vport_counter_release(id);
    return KQ_STATUS_SUCCESS;
}

// Deletes what it can. Vports in use are skipped and the rest still go, so an error status does
// not mean that nothing was deleted. A port without vports succeeds.
kq_status_t vport_delete_all(uint32_t log_port)
{
    kq_status_t st = KQ_STATUS_SUCCESS;
    for (auto it = vports().begin(); it != vports().end();) {
        if (it->second.parent != log_port) {
            ++it;
        } else if (const kq_status_t used = registry::remove({kVport, it->first}); used != KQ_STATUS_SUCCESS) {
            // The last refusal is the one returned.
            st = used;
            ++it;
        } else {
            // Must precede the erase, which destroys the key being read. Erase then returns the
            // next entry, so the loop does not advance separately.
            vport_counter_release(it->first);
            it = vports().erase(it);
        }
    }
    return st;
}

}  // namespace

extern "C" {

kq_status_t kq_api_port_vport_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port, uint16_t vid,
                                  uint32_t *vport)
{
    Call c("kq_api_port_vport_set");
    c.args("cmd=%d lid=0x%x vid=%u vport=0x%x", static_cast<int>(cmd), log_port, vid, vport ? *vport : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD:
            // The null test belongs to the individual commands because DELETE_ALL does not use
            // vport.
            return vport ? vport_add(log_port, vid, vport) : KQ_STATUS_PARAM_NULL;
        case KQ_ACCESS_CMD_DELETE:
            return vport ? vport_delete(log_port, vid, *vport) : KQ_STATUS_PARAM_NULL;
        case KQ_ACCESS_CMD_DELETE_ALL:
            return vport_delete_all(log_port);
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}


kq_status_t kq_api_port_vport_get(kq_api_handle_t handle, uint32_t log_port, uint16_t *vids, uint32_t *count)
{
    Call c("kq_api_port_vport_get");
    if (c.recording())
        c.args("lid=0x%x count=%u list=%d", log_port, count ? *count : 0u, vids ? 1 : 0);
    return api_call(c, handle, [&] {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        std::vector<uint16_t> found;
        for (const auto &[id, v] : vports())
            if (v.parent == log_port)
                found.push_back(v.vid);
        // A null list with a zero count asks for the number of vports. A null list with any other
        // count is an error, as there is nowhere to write.
        if (!vids) {
            if (*count != 0)
                return KQ_STATUS_PARAM_NULL;
            *count = static_cast<uint32_t>(found.size());
            return KQ_STATUS_SUCCESS;
        }
        // A test's lowering is taken after the size query has returned, so it affects calls that
        // fetch the list. With five vports, a caller's count of 8 and a lowering to 2, two VLANs
        // are copied and the count becomes 2.
        const uint32_t n = std::min<uint32_t>(list_count_lowered("kq_api_port_vport_get", *count),
                                              static_cast<uint32_t>(found.size()));
        std::copy(found.begin(), found.begin() + n, vids);
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_vport_base_get(kq_api_handle_t handle, uint32_t vport, uint16_t *vid, uint32_t *base_port)
{
    Call c("kq_api_port_vport_base_get");
    c.args("vport=0x%x", vport);
    return api_call(c, handle, [&] {
        if (!vid || !base_port)
            return KQ_STATUS_PARAM_NULL;
        // The parent comes from the stored entry, since the id does not hold all of its bits.
        auto it = vports().find(vport);
        if (it == vports().end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *vid = it->second.vid;
        *base_port = it->second.parent;
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
