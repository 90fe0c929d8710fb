// The tunnel module of the model: initialisation, tunnels with their TTL,
// hash and CoS settings, VNI maps per tunnel, decapsulation rules keyed by
// their whole key, and flow counters bound to (bridge, tunnel).  A tunnel is
// named by its maps, rules and bindings and cannot be destroyed while one
// names it; a rule and a binding name their flow counter.
#include <kq_api_port_counter.h>
#include <kq_api_tunnel.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <tuple>

#include "counter_model.h"
#include "l2_model.h"
#include "router_model.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Models tunnels in one TunnelState that the setters fill and the getters, the simulator controls
// and the registry's callbacks read. The module must be initialised before a tunnel is created,
// and its tunnels must be gone before it is deinitialised. Settings and VNI maps live inside their
// Tunnel and go with it; decapsulation rules and counter bindings are separate tables that hold
// their tunnel through the registry and count their use of a flow counter. Setters check
// everything they can refuse before they store, so a refused call leaves these tables unchanged.
struct Tunnel {
    kq_tunnel_attribute_t attr{};
    // These tell a setting that was never given from one given as zeroes; the kq_sim getters
    // answer -1 while they are false.
    bool ttl_given = false, hash_given = false;
    // The TTL setting given last, whatever its direction. ttl_by_dir keeps one per direction
    // beside it.
    kq_tunnel_ttl_data_t ttl{};
    kq_tunnel_hash_data_t hash{};
    // Keyed by the param_type of the setting.
    std::map<uint32_t, kq_tunnel_cos_data_t> cos;
    // This map and map_entries hold the same VNIs and must change together: this one serves the
    // checks and the registry, the other returns entries to callers in full.
    std::map<uint32_t, uint16_t> maps;  // VNI -> bridge
    std::map<uint32_t, kq_tunnel_map_entry_t> map_entries;  // VNI -> the entry as given, for reads
    std::map<uint32_t, kq_tunnel_ttl_data_t> ttl_by_dir;    // direction -> the setting as given
};

using DecapKey = std::array<uint8_t, sizeof(kq_tunnel_decap_key_t)>;

struct TunnelState {
    bool inited = false;
    // Stays in place after deinitialisation, so it means something only together with inited.
    kq_tunnel_general_params_t params{};
    // Counts up from 1 and is not wound back by a destroy or a deinitialisation, so an old id is
    // not soon given to a new tunnel. A reset starts again at 1.
    uint32_t next_id = 1;
    std::map<uint32_t, Tunnel> tunnels;
    std::map<DecapKey, kq_tunnel_decap_data_t> rules;
    // The counter is the value and not part of the key, so one bridge, kind and tunnel can have a
    // single counter.
    std::map<std::tuple<uint16_t, uint32_t, uint32_t>, uint32_t> bindings;  // (bridge, kind, tunnel) -> counter
};

TunnelState &state()
{
    static TunnelState *s = new TunnelState;
    return *s;
}

// Replaces the tables as a whole. It does not drop registry holds or counter uses one by one, as
// the destroy and unbind calls do.
[[maybe_unused]] const bool kReset = on_reset([] { state() = TunnelState{}; });
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_tunnel_init_set", "kq_api_tunnel_deinit_set", "kq_api_tunnel_set", "kq_api_tunnel_hash_set",
           "kq_api_tunnel_ttl_set", "kq_api_tunnel_cos_set", "kq_api_tunnel_map_set",
           "kq_api_tunnel_decap_rules_set", "kq_api_bridge_tunnel_counter_bind_set", "kq_api_tunnel_iter_get",
           "kq_api_tunnel_get", "kq_api_tunnel_map_get", "kq_api_tunnel_ttl_get", "kq_api_tunnel_hash_get",
           "kq_api_tunnel_cos_get", "kq_api_tunnel_decap_rules_get"});

const registry::Kind kTunnel = registry::kind("tunnel");
const registry::Kind kDecap = registry::kind("tunnel_decap");
const registry::Kind kCounterBinding = registry::kind("bridge_tunnel_counter");
// Looked up here to check and describe router interfaces; this module adds no such kind itself.
const registry::Kind kRif = registry::kind("rif");

uint64_t map_id(uint32_t tunnel, uint32_t vni)
{
    // The tunnel is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Tunnel 2 with VNI 100 gives 2 * 4294967296 + 100 = 8589934692; the callbacks below get the
    // parts back with id >> 32 and a cast to 32 bits.
    return static_cast<uint64_t>(tunnel) << 32 | vni;
}

// An IP-in-IP tunnel is refused when its overlay RIF is missing (it does not
// hold the RIF); a decapsulation rule and a bridge's tunnel counter binding
// name their tunnel, which is not destroyed while they do (nor while it
// maps a VNI).  A tunnel reads back as kq_sim_tunnel_t, a map ((tunnel <<
// 32) | VNI) as its bridge (uint16_t).
[[maybe_unused]] const bool kNames = registry::add_names({
    {"tunnel", "rif", KQ_STATUS_PARAM_ERROR},
    {"tunnel_decap", "tunnel", KQ_STATUS_ENTRY_NOT_FOUND},
    {"bridge_tunnel_counter", "tunnel", KQ_STATUS_ENTRY_NOT_FOUND},
});
// The members are matched by position: name, count, existence, iteration, read-back, size of the
// read-back and text. Keep this order when changing one.
[[maybe_unused]] const bool kTunnelKind = registry::add_kind({
    "tunnel",
    [] { return static_cast<uint32_t>(state().tunnels.size()); },
    [](uint64_t id) { return id <= UINT32_MAX && state().tunnels.count(static_cast<uint32_t>(id)) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        // Visits the ids in rising order and stops as soon as fn returns true.
        for (const auto &[id, t] : state().tunnels)
            if (fn(id))
                return;
    },
    [](uint64_t id, void *out) {
        // The range is tested before the id is narrowed. Without that, 4294967297 would become 1
        // and answer for a tunnel the caller did not ask about.
        auto it = id <= UINT32_MAX ? state().tunnels.find(static_cast<uint32_t>(id)) : state().tunnels.end();
        if (it != state().tunnels.end())
            *static_cast<kq_sim_tunnel_t *>(out) =
                kq_sim_tunnel_t{it->second.attr, static_cast<uint32_t>(it->second.maps.size())};
        return it != state().tunnels.end();
    },
    sizeof(kq_sim_tunnel_t),
    [](uint64_t id) {
        // Its attributes with the underlay RIFs by content.
        const Tunnel &t = state().tunnels.at(static_cast<uint32_t>(id));
        const kq_tunnel_attribute_t &a = t.attr;
        // The tunnel's id is left out of the text, so two tunnels with equal attributes and
        // settings read the same.
        std::string out =
            "type " + std::to_string(a.type) + " direction " + std::to_string(a.direction) + " " +
            vr_text(a.encap_underlay_vrid) + " sip " + registry::ip_text(a.encap_underlay_sip) + " tag mode " +
            std::to_string(a.decap_vlan_tag_mode) + " ethertype " + std::to_string(a.decap_egress_ethertype_set) +
            " bits " + std::to_string(a.decap_reserved_bits_mode) + "/" + std::to_string(a.decap_reserved_bits_mask) +
            " nve " + std::to_string(a.nve_log_port) + " domain " + std::to_string(a.underlay_domain_type);
        // A RIF of 0 counts as not set and adds nothing to the text.
        if (a.encap_underlay_rif)
            out += " encap " + registry::text({kRif, a.encap_underlay_rif});
        if (a.decap_underlay_rif)
            out += " decap " + registry::text({kRif, a.decap_underlay_rif});
        // After a single TTL call the text has the setting twice: here without its direction, and
        // below with it.
        if (t.ttl_given)
            out += " ttl " + registry::raw(t.ttl);
        for (const auto &[dir, ttl] : t.ttl_by_dir)
            out += " ttl " + std::to_string(dir) + " " + registry::raw(ttl);
        if (t.hash_given)
            out += " hash " + registry::raw(t.hash);
        for (const auto &[dir, cos] : t.cos)
            out += " cos " + std::to_string(dir) + " " + registry::raw(cos);
        return out;
    },
});
[[maybe_unused]] const bool kMapKind = registry::add_kind({
    "tunnel_map",
    [] {
        // Maps are stored per tunnel, so their number is summed over the tunnels on each call.
        uint32_t n = 0;
        for (const auto &[id, t] : state().tunnels)
            n += static_cast<uint32_t>(t.maps.size());
        return n;
    },
    [](uint64_t id) {
        // The upper half of the id is the tunnel, the lower half the VNI; the cast in count() cuts
        // off the upper half.
        auto it = state().tunnels.find(static_cast<uint32_t>(id >> 32));
        return it != state().tunnels.end() && it->second.maps.count(static_cast<uint32_t>(id)) != 0;
    },
    [](const std::function<bool(uint64_t)> &fn) {
        for (const auto &[id, t] : state().tunnels)
            for (const auto &[vni, bridge] : t.maps)
                if (fn(map_id(id, vni)))
                    return;
    },
    [](uint64_t id, void *out) {
        auto it = state().tunnels.find(static_cast<uint32_t>(id >> 32));
        if (it == state().tunnels.end())
            return false;
        // Either miss, of the tunnel or of the VNI, returns false and leaves out unwritten.
        auto m = it->second.maps.find(static_cast<uint32_t>(id));
        if (m == it->second.maps.end())
            return false;
        *static_cast<uint16_t *>(out) = m->second;
        return true;
    },
    sizeof(uint16_t),
    [](uint64_t id) {
        const Tunnel &t = state().tunnels.at(static_cast<uint32_t>(id >> 32));
        const uint32_t vni = static_cast<uint32_t>(id);
        std::string out = registry::text({kTunnel, id >> 32}) + " vni " + std::to_string(vni) + " " +
                          registry::fid_text(t.maps.at(vni));
        if (auto e = t.map_entries.find(vni); e != t.map_entries.end())
            out += " type " + std::to_string(e->second.type) + " direction " + std::to_string(e->second.direction);
        return out;
    },
});
// A rule is keyed by a byte array and has no 64-bit id, so this kind gives a count alone. The
// rules appear as text through the setting below; the same goes for the counter bindings.
[[maybe_unused]] const bool kDecapKind =
    registry::add_kind({"tunnel_decap", [] { return static_cast<uint32_t>(state().rules.size()); }});
[[maybe_unused]] const bool kBindingKind =
    registry::add_kind({"bridge_tunnel_counter", [] { return static_cast<uint32_t>(state().bindings.size()); }});
// The second pictured_by runs only if the first returns true.
[[maybe_unused]] const bool kPicturedBy =
    registry::pictured_by("tunnel_decap", "tunnel") && registry::pictured_by("bridge_tunnel_counter", "tunnel");
// The general settings, each decapsulation rule with its tunnel by content
// and each bridge's tunnel counter binding, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("tunnel", [](std::vector<std::string> &out) {
    // Tested because params keeps its old content after a deinitialisation.
    if (state().inited)
        out.push_back("general " + registry::raw(state().params));
    // A rule's counter shows up as the word "counted" and not by its number, so giving the rule
    // another counter does not alter the text.
    for (const auto &[key, d] : state().rules)
        out.push_back("decap " + registry::hex(key.data(), key.size()) + " " + registry::text({kTunnel, d.tunnel_id}) +
                      " action " + std::to_string(d.action) + " prio " + std::to_string(d.trap_prio) +
                      (d.counter_id ? " counted" : ""));
    for (const auto &[key, counter] : state().bindings)
        out.push_back("counter " + registry::fid_text(std::get<0>(key)) + " kind " + std::to_string(std::get<1>(key)) +
                      " " + registry::text({kTunnel, std::get<2>(key)}));
}, registry::Shown::attribute);

// Copies the raw bytes of the key, which gives the map its ordering. Two keys are equal only if
// every byte agrees, including padding and fields that the key type does not use, so a caller
// should zero the struct before filling it.
DecapKey key_of(const kq_tunnel_decap_key_t &k)
{
    DecapKey out;
    std::memcpy(out.data(), &k, out.size());
    return out;
}

// Finds a tunnel or returns null. The pointer stays valid while other tunnels come and go, as
// std::map does not move its elements, but not after this tunnel is erased.
Tunnel *tunnel(uint32_t id)
{
    auto it = state().tunnels.find(id);
    return it == state().tunnels.end() ? nullptr : &it->second;
}

// Takes the first four bytes of the address as they lie in memory, without a change of byte order.
// It serves just the recorded call arguments; for a longer address the value shows its beginning.
uint32_t ip4(const kq_ip_addr_t &a)
{
    uint32_t v = 0;
    std::memcpy(&v, &a.addr, sizeof v);
    return v;
}

// Shared body of the hash, TTL and CoS setters: it checks the data, finds the tunnel and lets
// store write the value. store is a plain function pointer, so the lambdas passed in cannot
// capture, and the callers name Setting because it is not deduced from a lambda. No test of inited
// is needed: a tunnel is created only while it is true, and deinitialisation is refused while one
// exists.
template <class Setting>
kq_status_t setting_set(Call &c, kq_api_handle_t handle, kq_tunnel_id_t id, const Setting *data,
                        void (*store)(Tunnel &, const Setting &))
{
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!data)
            return KQ_STATUS_PARAM_NULL;
        Tunnel *t = tunnel(id);
        if (!t)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        store(*t, *data);
        return KQ_STATUS_SUCCESS;
    });
}

}  // namespace

extern "C" {

kq_status_t kq_api_tunnel_init_set(kq_api_handle_t handle, const kq_tunnel_general_params_t *p)
{
    Call c(__func__);
    // With a null p there is nothing to read, so the call is recorded without arguments and
    // refused below.
    if (c.recording() && p)
        c.args("w0=%u w1=%u w2=%u w3=%u w4=%u w5=%u ipinip_a=%u ipinip_b=%u", p->nve[0], p->nve[1], p->nve[2],
               p->nve[3], p->nve[4], p->nve[5], p->ipinip_a, p->ipinip_b);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!p)
            return KQ_STATUS_PARAM_NULL;
        // A second initialisation is refused even with equal parameters, and the first ones stay.
        // New parameters need a deinitialisation in between.
        if (state().inited)
            return KQ_STATUS_ALREADY_INITIALIZED;
        state().inited = true;
        state().params = *p;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_tunnel_deinit_set(kq_api_handle_t handle)
{
    Call c(__func__);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!state().inited)
            return KQ_STATUS_NOT_INITIALIZED;
        if (!state().tunnels.empty())
            return KQ_STATUS_RESOURCE_IN_USE;
        // Only the flag is cleared; params and next_id keep their values.
        state().inited = false;
        return KQ_STATUS_SUCCESS;
    });
}

namespace {
// Looks at the type field alone, which decides how the rest of the attributes is laid out.
bool is_ipinip(const kq_tunnel_attribute_t *a)
{
    return a->type == KQ_TUNNEL_TYPE_IPINIP_P2P_IPV4_IN_IPV4 || a->type == KQ_TUNNEL_TYPE_IPINIP_P2P_IPV4_IN_GRE;
}
// Reads the caller's buffer in its IP-in-IP layout. Copying avoids access through a pointer of
// another type; sizeof p bytes are read, so the buffer behind a must be at least that long. Call
// it only when is_ipinip() is true.
kq_tunnel_ipinip_attribute_t ipinip(const kq_tunnel_attribute_t *a)
{
    kq_tunnel_ipinip_attribute_t p;
    std::memcpy(&p, a, sizeof p);
    return p;
}
} // namespace

// Creates, edits or destroys a tunnel. *id is written by CREATE and read by EDIT and DESTROY, so
// id must not be null for any of them. DESTROY does not need the attributes.
kq_status_t kq_api_tunnel_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_tunnel_attribute_t *a,
                              kq_tunnel_id_t *id)
{
    Call c(__func__);
    if (c.recording()) {
        if (a && is_ipinip(a)) {
            // ipinip() returns by value; binding the result to a const reference keeps it alive to
            // the end of the block.
            const kq_tunnel_ipinip_attribute_t &p = ipinip(a);
            c.args("cmd=%d id=%u type=%u dir=%u overlay_rif=%u underlay_rif=%u vrid=%u sip_ver=%u sip=0x%x gre_mode=%u "
                   "gre_key=%u",
                   static_cast<int>(cmd), id ? *id : 0, p.type, p.direction, p.overlay_rif, p.underlay_rif,
                   p.encap_underlay_vrid, p.encap_underlay_sip.version, ip4(p.encap_underlay_sip), p.gre_mode,
                   p.gre_key);
        } else if (a)
            c.args("cmd=%d id=%u type=%u dir=%u vrid=%u sip_ver=%u sip=0x%x log_port=0x%x tag_mode=%u rsvd_mode=%u",
                   static_cast<int>(cmd), id ? *id : 0, a->type, a->direction, a->encap_underlay_vrid,
                   a->encap_underlay_sip.version, ip4(a->encap_underlay_sip), a->nve_log_port,
                   a->decap_vlan_tag_mode, a->decap_reserved_bits_mode);
        else
            c.args("cmd=%d id=%u", static_cast<int>(cmd), id ? *id : 0);
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        TunnelState &s = state();
        if (!id)
            return KQ_STATUS_PARAM_NULL;
        if (!s.inited)
            return KQ_STATUS_NOT_INITIALIZED;
        // This runs ahead of the command, so the overlay RIF is checked whenever IP-in-IP
        // attributes are passed, with EDIT and DESTROY as well as with CREATE.
        if (a && is_ipinip(a)) {
            if (const kq_status_t st = registry::check(kTunnel, {{kRif, ipinip(a).overlay_rif}}); st)
                return st;
        }
        if (cmd == KQ_ACCESS_CMD_CREATE) {
            if (!a)
                return KQ_STATUS_PARAM_NULL;
            Tunnel t;
            t.attr = *a;
            *id = s.next_id++;
            s.tunnels.emplace(*id, t);
            tunnel_counters_open(*id, a->type);
            return KQ_STATUS_SUCCESS;
        }
        // Looked up after CREATE has been dealt with, because there *id is an output and need not
        // name a tunnel.
        Tunnel *t = tunnel(*id);
        if (cmd == KQ_ACCESS_CMD_EDIT) {
            if (!a)
                return KQ_STATUS_PARAM_NULL;
            if (!t)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // The type decides the layout of the attributes and was given to
            // tunnel_counters_open() at creation, so an edit cannot change it. The other
            // attributes are replaced as a whole, while maps and the TTL, hash and CoS settings
            // stay.
            if (a->type != t->attr.type)
                return KQ_STATUS_PARAM_ERROR;
            t->attr = *a;
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_DESTROY) {
            if (!t)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // The tunnel's own maps are tested first, then the registry is asked about rules and
            // bindings. Both can refuse, and both come before the erase.
            if (!t->maps.empty())
                return KQ_STATUS_RESOURCE_IN_USE;
            if (const kq_status_t st = registry::remove({kTunnel, *id}); st != KQ_STATUS_SUCCESS)
                return st;
            // Must be read before the erase, which leaves t dangling. An IP-in-IP tunnel has
            // another layout, so its bytes are not read as a port; 0 skips the port clean-up
            // below.
            const uint32_t nve_port = is_ipinip(&t->attr) ? 0 : t->attr.nve_log_port;
            // Erased before the search below, or the tunnel would find itself and the port would
            // be kept. With two NVE tunnels on one port, destroying the first still finds the
            // second and keeps the port's settings; destroying the second finds none and forgets
            // them.
            s.tunnels.erase(*id);
            kq_sim_tunnel_forget(*id);
            // The NVE port is the port of the NVE tunnels that name it: its
            // layer-2 settings (learning) go with the last of them, as a
            // LAG's go with the LAG.
            if (nve_port && std::none_of(s.tunnels.begin(), s.tunnels.end(), [&](const auto &e) {
                    return !is_ipinip(&e.second.attr) && e.second.attr.nve_log_port == nve_port;
                }))
                l2_port_forget(nve_port);
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_tunnel_hash_set(kq_api_handle_t handle, kq_tunnel_id_t id, const kq_tunnel_hash_data_t *d)
{
    Call c(__func__);
    if (c.recording() && d)
        c.args("id=%u field_type=%u cmd=%u", id, d->hash_field_type, d->hash_cmd);
    return setting_set<kq_tunnel_hash_data_t>(c, handle, id, d, [](Tunnel &t, const kq_tunnel_hash_data_t &v) {
        // One hash setting is kept per tunnel, so a second call replaces the first even if its
        // field type differs.
        t.hash = v;
        t.hash_given = true;
    });
}

kq_status_t kq_api_tunnel_ttl_set(kq_api_handle_t handle, kq_tunnel_id_t id, const kq_tunnel_ttl_data_t *d)
{
    Call c(__func__);
    if (c.recording() && d)
        c.args("id=%u dir=%u ttl_cmd=%u ttl=%u", id, d->direction, d->ttl_cmd, d->ttl);
    return setting_set<kq_tunnel_ttl_data_t>(c, handle, id, d, [](Tunnel &t, const kq_tunnel_ttl_data_t &v) {
        // Stored twice: given direction 1 and then 2, ttl holds the second setting, while
        // ttl_by_dir holds both. kq_sim_tunnel_ttl_get() reads the former, kq_api_tunnel_ttl_get()
        // the latter.
        t.ttl = v;
        t.ttl_given = true;
        t.ttl_by_dir[v.direction] = v;
    });
}

kq_status_t kq_api_tunnel_cos_set(kq_api_handle_t handle, kq_tunnel_id_t id, const kq_tunnel_cos_data_t *d)
{
    Call c(__func__);
    if (c.recording() && d)
        c.args("id=%u param_type=%u prio_update=%u dscp_action=%u dscp_rewrite=%u dscp=%u", id, d->param_type,
               d->prio_update, d->dscp_action, d->dscp_rewrite, d->dscp_value);
    return setting_set<kq_tunnel_cos_data_t>(c, handle, id, d, [](Tunnel &t, const kq_tunnel_cos_data_t &v) {
        // Settings of other parameter types stay; one of the same type is replaced.
        t.cos[v.param_type] = v;
    });
}

kq_status_t kq_api_tunnel_map_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_tunnel_id_t id,
                                  const kq_tunnel_map_entry_t *e, uint32_t count)
{
    Call c(__func__);
    if (c.recording()) {
        if (e && count)
            c.args("cmd=%d id=%u count=%u type=%u fid=%u vni=%u dir=%u", static_cast<int>(cmd), id, count, e->type,
                   e->bridge_id, e->vni, e->direction);
        else
            c.args("cmd=%d id=%u count=%u", static_cast<int>(cmd), id, count);
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!e || !count)
            return KQ_STATUS_PARAM_NULL;
        Tunnel *t = tunnel(id);
        if (!t)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The first pass only checks, and the second, which cannot refuse, stores. So a list takes
        // effect in full or not at all: if VNI 20 is already mapped, adding VNIs 10 and 20 fails
        // and 10 is not stored either.
        for (uint32_t i = 0; i < count; ++i) {
            const auto it = t->maps.find(e[i].vni);
            if (cmd == KQ_ACCESS_CMD_ADD) {
                if (it != t->maps.end())
                    return KQ_STATUS_ENTRY_ALREADY_EXISTS;
                // A bridge that this tunnel already maps under another VNI is refused too. The map
                // is keyed by VNI, so this needs a scan; maps of other tunnels are not looked at.
                for (const auto &[vni, bridge] : t->maps)
                    if (bridge == e[i].bridge_id)
                        return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            } else if (cmd == KQ_ACCESS_CMD_DELETE) {
                // A delete must name the bridge as well as the VNI. If VNI 10 maps to bridge 5,
                // deleting VNI 10 with bridge 6 finds no entry.
                if (it == t->maps.end() || it->second != e[i].bridge_id)
                    return KQ_STATUS_ENTRY_NOT_FOUND;
            } else {
                // An unsupported command is caught at the first entry, so the else branch of the
                // second pass can only be DELETE.
                return KQ_STATUS_CMD_UNSUPPORTED;
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (cmd == KQ_ACCESS_CMD_ADD) {
                // Both maps are written here and erased below as a pair, which keeps the read-back
                // in step with the checks.
                t->maps[e[i].vni] = e[i].bridge_id;
                t->map_entries[e[i].vni] = e[i];
            } else {
                t->maps.erase(e[i].vni);
                t->map_entries.erase(e[i].vni);
            }
        }
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_tunnel_decap_rules_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                          const kq_tunnel_decap_key_t *k, const kq_tunnel_decap_data_t *d)
{
    Call c(__func__);
    if (c.recording() && k)
        c.args("cmd=%d type=%u fields=%u vrid=%u dip=0x%x sip_ver=%u sip=0x%x tunnel=%u action=%u counter=%u",
               static_cast<int>(cmd), k->tunnel_type, k->key_fields_type, k->underlay_vrid, ip4(k->underlay_dip),
               k->underlay_sip.version, ip4(k->underlay_sip), d ? d->tunnel_id : 0, d ? d->action : 0,
               d ? d->counter_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        TunnelState &s = state();
        if (!k)
            return KQ_STATUS_PARAM_NULL;
        // Made after the null check, as key_of() reads the whole struct.
        const DecapKey key = key_of(*k);
        const auto it = s.rules.find(key);
        if (cmd == KQ_ACCESS_CMD_CREATE) {
            if (!d)
                return KQ_STATUS_PARAM_NULL;
            if (it != s.rules.end())
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            if (const kq_status_t st = registry::check(kDecap, {{kTunnel, d->tunnel_id}}); st != KQ_STATUS_SUCCESS)
                return st;
            // Counter 0 means a rule without a counter; another id must exist.
            if (d->counter_id && !flow_counter_exists(d->counter_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // The hold on the tunnel and the use of the counter are taken after the last check, so
            // a refused CREATE has nothing to give back. Each needs its counterpart in DESTROY, or
            // the tunnel would stay held with no rule naming it.
            registry::hold(kDecap, {{kTunnel, d->tunnel_id}});
            if (d->counter_id)
                flow_counter_use(d->counter_id, 1);
            s.rules.emplace(key, *d);
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_DESTROY) {
            if (it == s.rules.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // What is given back comes from the stored rule, so d is ignored and may be null. Both
            // steps read the rule and have to come before its erase.
            registry::drop({{kTunnel, it->second.tunnel_id}});
            if (it->second.counter_id)
                flow_counter_use(it->second.counter_id, -1);
            s.rules.erase(it);
            return KQ_STATUS_SUCCESS;
        }
        // There is no edit: another action, tunnel or counter for a key takes a DESTROY and a
        // CREATE.
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_bridge_tunnel_counter_bind_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint16_t bridge_id,
                                                  const kq_bridge_tunnel_counter_attr_t *a, uint32_t counter_id)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d fid=%u kind=%u tunnel=%u counter=%u", static_cast<int>(cmd), bridge_id, a ? a->type : 0,
               a ? a->tunnel_id : 0, counter_id);
    return api_call(c, handle, [&]() -> kq_status_t {
        TunnelState &s = state();
        if (!a)
            return KQ_STATUS_PARAM_NULL;
        // Kinds 0 to 2 are accepted, for UNBIND as well as for BIND.
        if (a->type > 2)
            return KQ_STATUS_PARAM_ERROR;
        const auto key = std::make_tuple(bridge_id, a->type, a->tunnel_id);
        const auto it = s.bindings.find(key);
        if (cmd == KQ_ACCESS_CMD_BIND) {
            if (const kq_status_t st = registry::check(kCounterBinding, {{kTunnel, a->tunnel_id}}); st)
                return st;
            // Unlike in a decapsulation rule, counter 0 gets no special treatment here: the id
            // must name an existing flow counter.
            if (!flow_counter_exists(counter_id))
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Binding again is refused even with the same counter; changing the counter takes an
            // UNBIND first.
            if (it != s.bindings.end())
                return KQ_STATUS_ENTRY_ALREADY_BOUND;
            s.bindings.emplace(key, counter_id);
            registry::hold(kCounterBinding, {{kTunnel, a->tunnel_id}});
            flow_counter_use(counter_id, 1);
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_UNBIND) {
            if (it == s.bindings.end())
                return KQ_STATUS_ENTRY_NOT_BOUND;
            // The caller must name the counter that is bound. This also makes counter_id the right
            // one for the release below.
            if (it->second != counter_id)
                return KQ_STATUS_PARAM_ERROR;
            registry::drop({{kTunnel, a->tunnel_id}});
            flow_counter_use(counter_id, -1);
            s.bindings.erase(it);
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

const char *kq_tunnel_type_str(uint32_t type)
{
    switch (type) {
    case 0: return "IPINIP_P2P_IPV4_IN_IPV4";
    case 1: return "IPINIP_P2P_IPV4_IN_GRE";
    case 8: return "NVE_VXLAN";
    case 9: return "NVE_VXLAN_GPE";
    case 10: return "NVE_GENEVE";
    case 11: return "NVE_NVGRE";
    // An unlisted number gives an empty string and not null, as in the other text functions here.
    default: return "";
    }
}

const char *kq_tunnel_direction_str(uint32_t direction)
{
    switch (direction) {
    case 1: return "ENCAP";
    case 2: return "DECAP";
    case 3: return "SYMMETRIC";
    default: return "";
    }
}

const char *kq_tunnel_underlay_domain_type_str(uint32_t type)
{
    return type == 0 ? "VRID" : type == 1 ? "RIF" : "";
}

const char *kq_vlan_tag_mode_str(uint32_t mode)
{
    // Modes 0 and 2 have a text; mode 1 gives the empty string like any unlisted number.
    return mode == 0 ? "802.1Q" : mode == 2 ? "802.1AD" : "";
}

const char *kq_tunnel_nve_reserved_bits_mode_str(uint32_t mode)
{
    return mode == 0 ? "DROP" : mode == 1 ? "IGNORE" : "";
}

int kq_sim_tunnel_inited(kq_tunnel_general_params_t *params)
{
    // Copied whatever the state: zeroes before the first initialisation, and the last parameters
    // after a deinitialisation. The return value tells whether they are in force. A null params
    // asks for the state alone.
    if (params)
        *params = state().params;
    return state().inited ? 1 : 0;
}

int kq_sim_tunnel_ttl_get(kq_tunnel_id_t id, kq_tunnel_ttl_data_t *out)
{
    const Tunnel *t = tunnel(id);
    // An unknown tunnel and one without a TTL both give -1 and leave out unwritten. The value
    // returned otherwise is the last one given, in whichever direction.
    if (!t || !t->ttl_given)
        return -1;
    *out = t->ttl;
    return 0;
}

int kq_sim_tunnel_hash_get(kq_tunnel_id_t id, kq_tunnel_hash_data_t *out)
{
    const Tunnel *t = tunnel(id);
    // Gives -1 where kq_api_tunnel_hash_get() would answer with zeroes for an untouched tunnel.
    if (!t || !t->hash_given)
        return -1;
    *out = t->hash;
    return 0;
}

int kq_sim_tunnel_cos_get(kq_tunnel_id_t id, uint32_t param_type, kq_tunnel_cos_data_t *out)
{
    const Tunnel *t = tunnel(id);
    if (!t)
        return -1;
    const auto it = t->cos.find(param_type);
    if (it == t->cos.end())
        return -1;
    *out = it->second;
    return 0;
}

int kq_sim_tunnel_decap_get(const kq_tunnel_decap_key_t *key, kq_tunnel_decap_data_t *out)
{
    // key is read without a test and must not be null, whereas out may be null when the caller
    // just wants to know whether the rule exists.
    const auto it = state().rules.find(key_of(*key));
    if (it == state().rules.end())
        return -1;
    if (out)
        *out = it->second;
    return 0;
}

}  // extern "C"

// ---- read-backs ----------------------------------------------------------------------

extern "C" {

kq_status_t kq_api_tunnel_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_tunnel_id_t *key,
                                   const void *, kq_tunnel_id_t *list, uint32_t *count)
{
    Call c(__func__);
    c.args("cmd=%d key=%u count=%u", static_cast<int>(cmd), key ? *key : 0u, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The key is needed for GET_NEXT alone; GET_FIRST ignores it.
        if (!count || (cmd == KQ_ACCESS_CMD_GET_NEXT && !key))
            return KQ_STATUS_PARAM_NULL;
        const auto &tunnels = state().tunnels;
        // A null list with a count of 0 asks for the number of tunnels. It is answered before the
        // command is looked at, so the command need not be a supported one.
        if (!list && *count == 0) {
            *count = static_cast<uint32_t>(tunnels.size());
            return KQ_STATUS_SUCCESS;
        }
        if (!list)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_GET_FIRST && cmd != KQ_ACCESS_CMD_GET_NEXT)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // One call returns at most KQ_API_PAGE_MAX ids, even if the caller has more room; the rest
        // is fetched with GET_NEXT and the last id received.
        const uint32_t max = std::min<uint32_t>(*count, KQ_API_PAGE_MAX);
        // upper_bound() starts after the key, which need not exist any more. With tunnels 1, 2 and
        // 5, both key 2 and key 3 continue at 5, so a walk survives the destroy of the tunnel it
        // stopped at.
        auto it = cmd == KQ_ACCESS_CMD_GET_FIRST ? tunnels.begin() : tunnels.upper_bound(*key);
        // Staying at 0 gives ENTRY_NOT_FOUND, which ends a walk. A list passed with a count of 0
        // ends the same way, even if tunnels exist.
        uint32_t n = 0;
        for (; it != tunnels.end() && n < max; ++it)
            list[n++] = it->first;
        *count = n;
        // Past the last tunnel the list is left as it was.
        return n ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
    });
}

kq_status_t kq_api_tunnel_get(kq_api_handle_t handle, kq_tunnel_id_t id, kq_tunnel_attribute_t *attr)
{
    Call c(__func__);
    c.args("id=%u", id);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!attr)
            return KQ_STATUS_PARAM_NULL;
        const Tunnel *t = tunnel(id);
        if (!t)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *attr = t->attr;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_tunnel_map_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_tunnel_id_t id,
                                  kq_tunnel_map_entry_t key, kq_tunnel_map_entry_t *list, uint32_t *count)
{
    Call c(__func__);
    c.args("cmd=%d id=%u key_vni=%u count=%u", static_cast<int>(cmd), id, key.vni, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        const Tunnel *t = tunnel(id);
        if (!t)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Read from map_entries and not from maps, so callers get back the whole entry they gave
        // and not just its bridge.
        const auto &entries = t->map_entries;
        if (!list && *count == 0) {
            *count = static_cast<uint32_t>(entries.size());
            return KQ_STATUS_SUCCESS;
        }
        if (!list)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_GET_FIRST && cmd != KQ_ACCESS_CMD_GET_NEXT)
            return KQ_STATUS_CMD_UNSUPPORTED;
        const uint32_t max = std::min<uint32_t>(*count, KQ_API_PAGE_MAX);
        // Entries come in order of VNI, and of the key only the VNI is used: with VNIs 10 and 20,
        // key 10 continues at 20 and key 20 ends the walk with ENTRY_NOT_FOUND.
        auto it = cmd == KQ_ACCESS_CMD_GET_FIRST ? entries.begin() : entries.upper_bound(key.vni);
        uint32_t n = 0;
        for (; it != entries.end() && n < max; ++it)
            list[n++] = it->second;
        *count = n;
        return n ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
    });
}

// The settings a tunnel was never given read back as zeroes with the
// caller's selector kept: what a chip holds for an untouched tunnel.
kq_status_t kq_api_tunnel_ttl_get(kq_api_handle_t handle, kq_tunnel_id_t id, kq_tunnel_ttl_data_t *data)
{
    Call c(__func__);
    c.args("id=%u dir=%u", id, data ? data->direction : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!data)
            return KQ_STATUS_PARAM_NULL;
        const Tunnel *t = tunnel(id);
        if (!t)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Saved first because the next assignment overwrites the whole struct, selector included.
        const uint32_t dir = data->direction;
        const auto it = t->ttl_by_dir.find(dir);
        *data = it == t->ttl_by_dir.end() ? kq_tunnel_ttl_data_t{} : it->second;
        data->direction = dir;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_tunnel_hash_get(kq_api_handle_t handle, kq_tunnel_id_t id, kq_tunnel_hash_data_t *data)
{
    Call c(__func__);
    c.args("id=%u field=%u", id, data ? data->hash_field_type : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!data)
            return KQ_STATUS_PARAM_NULL;
        const Tunnel *t = tunnel(id);
        if (!t)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // One hash setting is held, so it is returned only if it has the field type asked for. A
        // setting given for type 1 and read with type 0 comes back as zeroes, with type 0 put
        // back.
        const uint32_t field = data->hash_field_type;
        *data = t->hash_given && t->hash.hash_field_type == field ? t->hash : kq_tunnel_hash_data_t{};
        data->hash_field_type = field;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_tunnel_cos_get(kq_api_handle_t handle, kq_tunnel_id_t id, kq_tunnel_cos_data_t *data)
{
    Call c(__func__);
    c.args("id=%u param_type=%u", id, data ? data->param_type : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!data)
            return KQ_STATUS_PARAM_NULL;
        const Tunnel *t = tunnel(id);
        if (!t)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Kept aside as in the TTL getter: for a type that was not set, the zeroed struct would
        // otherwise lose it.
        const uint32_t type = data->param_type;
        const auto it = t->cos.find(type);
        *data = it == t->cos.end() ? kq_tunnel_cos_data_t{} : it->second;
        data->param_type = type;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_tunnel_decap_rules_get(kq_api_handle_t handle, const kq_tunnel_decap_key_t *key,
                                          kq_tunnel_decap_data_t *data)
{
    Call c(__func__);
    if (c.recording() && key)
        c.args("type=%u key_type=%u vrid=%u dip=0x%x sip=0x%x", key->tunnel_type, key->key_fields_type,
               key->underlay_vrid, ip4(key->underlay_dip), ip4(key->underlay_sip));
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !data)
            return KQ_STATUS_PARAM_NULL;
        // The key must match byte for byte the one given at CREATE; there is no matching by prefix
        // or by the fields in use.
        const auto it = state().rules.find(key_of(*key));
        if (it == state().rules.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *data = it->second;
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
