// Layer-2 multicast model: multicast FDB entries (port lists per (swid, vFID,
// MAC)), multicast-MAC groups bound to multicast containers, and the
// unregistered-multicast flood mode of each (swid, vFID, flood type).  Each
// names a bridge (vFID); groups and prune modes name a container, which is
// then in use.
#include <kq_api_l2mc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "counter_model.h"
#include "mc_model.h"
#include "object_table.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Answers the layer-2 multicast calls from three in-memory tables held in one State, which st()
// hands out and a reset rebuilds. A public call opens a Call, records its arguments and hands a
// lambda to api_call; the checks and the table work sit in that lambda. Port-list entries only
// check that their bridge exists, while groups and prune modes also name their container in the
// registry before the row is stored, and forget it when they give it up. The registry kinds look
// back into the same tables to count and find rows.
struct McEntry {
    std::vector<uint32_t> ports;  // in joining order
};

// Entries and groups share one key layout but are separate tables, so the same (fid, MAC) may be
// present in both, in one, or in neither.
struct State {
    ObjectTable<uint64_t, McEntry> entries;                 // (fid, MAC), scope swid
    ObjectTable<uint64_t, kq_fdb_mc_mac_data_t> groups;     // (fid, MAC)
    std::unordered_map<uint64_t, kq_fdb_unreg_flood_attr_t> flood;  // (swid, fid, type); absent: flood
};

State &st()
{
    // Built on first use, so the static initialisers below can register callbacks that call st()
    // whatever the initialisation order. It is not deleted, so no destructor runs at exit.
    static State *s = new State;
    return *s;
}

// Rebuilds the State in place, so st() keeps returning the same address. Row pointers taken before
// a reset dangle afterwards.
[[maybe_unused]] const bool kReset = on_reset([] {
    State &s = st();
    s.~State();
    new (&s) State;
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_fdb_mc_mac_addr_set", "kq_api_fdb_mc_mac_addr_get",
                                             "kq_api_fdb_mc_mac_addr_group_set", "kq_api_fdb_mc_mac_addr_group_get",
                                             "kq_api_fdb_unreg_mc_flood_mode_ext_set",
                                             "kq_api_fdb_unreg_mc_flood_mode_ext_get",
                                             "kq_api_fdb_mc_mac_addr_iter_get"});

// Packs the six bytes with the first one highest, so numeric order equals byte order:
// 01:00:5e:00:00:05 becomes 0x01005e000005.
uint64_t mac_bits(const uint8_t *mac)
{
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i)
        v = (v << 8) | mac[i];
    return v;
}

// A vFID belongs to one switch partition: (vFID, MAC) names the entry, the
// swid is its table scope.
uint64_t entry_key(kq_swid_t, kq_fid_t fid, const uint8_t *mac)
{
    // MAC in bits 16 to 63, fid in bits 0 to 15: 01:00:5e:00:00:05 in fid 10 gives
    // 0x01005e000005000a. The iterator takes keys apart by this layout, so both must change
    // together, and the fid must fit in 16 bits.
    return (mac_bits(mac) << 16) | fid;
}

uint64_t group_key(const kq_fdb_mc_mac_key_t &k) { return (mac_bits(k.mac) << 16) | k.fid; }

uint64_t flood_key(const kq_fdb_unreg_flood_key_t &k)
{
    // The flood type takes the low 16 bits, the fid starts at bit 16 and the swid at bit 48: swid
    // 0, fid 10, type 2 gives 0xa0002. The casts widen before the shift, so no high bits are lost.
    return (static_cast<uint64_t>(k.swid) << 48) | (static_cast<uint64_t>(k.fid) << 16) | k.flood_type;
}

// Kinds are looked up by name once and reused in the calls below. Entry, group and prune are added
// in this file; container and bridge are only referred to.
const registry::Kind kEntry = registry::kind("l2mc_entry");
const registry::Kind kGroup = registry::kind("l2mc_group");
const registry::Kind kPrune = registry::kind("l2mc_prune");
const registry::Kind kContainer = registry::kind("mc_container");
const registry::Kind kBridge = registry::kind("bridge");

// A multicast-MAC group ((MAC << 16) | vFID) and a prune mode of a vFID's
// unregistered multicast name a container.  Entries, groups and prune modes
// need their bridge to exist (without keeping it from being destroyed).
[[maybe_unused]] const bool kNames = registry::add_names({
    {"l2mc_entry", "bridge", KQ_STATUS_ENTRY_NOT_FOUND},
    {"l2mc_group", "mc_container", KQ_STATUS_PARAM_ERROR},
    {"l2mc_prune", "mc_container", KQ_STATUS_PARAM_ERROR},
    {"l2mc_group", "bridge", KQ_STATUS_ENTRY_NOT_FOUND},
    {"l2mc_prune", "bridge", KQ_STATUS_ENTRY_NOT_FOUND},
});
[[maybe_unused]] const bool kEntryKind = registry::add_kind({
    "l2mc_entry",
    [] { return static_cast<uint32_t>(st().entries.size()); },
    [](uint64_t k) { return st().entries.find(k) != nullptr; },
});
// Besides counting and finding, this kind can walk its keys and copy out a row, so it passes two
// more callbacks and the row size.
[[maybe_unused]] const bool kGroupKind = registry::add_kind({
    "l2mc_group",
    [] { return static_cast<uint32_t>(st().groups.size()); },
    [](uint64_t k) { return st().groups.find(k) != nullptr; },
    [](const std::function<bool(uint64_t)> &fn) {
        // Groups are stored under scope 0, so the walk starts there. It ends early once fn returns
        // true.
        for (auto *n = st().groups.first(0); n; n = ObjectTable<uint64_t, kq_fdb_mc_mac_data_t>::next(n))
            if (fn(n->first))
                return;
    },
    [](uint64_t k, void *out) {
        // The caller's buffer must hold a whole kq_fdb_mc_mac_data_t, the size given below. It
        // stays untouched when the key is unknown.
        const kq_fdb_mc_mac_data_t *g = st().groups.find(k);
        if (g)
            *static_cast<kq_fdb_mc_mac_data_t *>(out) = *g;
        return g != nullptr;
    },
    sizeof(kq_fdb_mc_mac_data_t),
});
[[maybe_unused]] const bool kPruneKind = registry::add_kind({
    "l2mc_prune",
    [] {
        // The flood map also holds rows set to modes other than prune, and those name no
        // container. Its size would therefore overcount: three rows with one in prune mode must
        // give 1.
        uint32_t n = 0;
        for (const auto &[k, a] : st().flood)
            n += a.mode == KQ_FDB_UNREG_MC_MODE_PRUNE ? 1 : 0;
        return n;
    },
});

// Looks the entry up once and then acts by command. ADD creates an entry with an empty list, and
// ports join it through ADD_PORTS.
kq_status_t mc_set(kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid, const uint8_t *mac, const uint32_t *ports,
                   uint32_t count)
{
    // A null list is accepted with a count of 0, in which case the port commands succeed on an
    // existing entry without changing it.
    if (count && !ports)
        return KQ_STATUS_PARAM_NULL;
    const uint64_t k = entry_key(swid, fid, mac);
    McEntry *e = st().entries.find(k);
    switch (cmd) {
    case KQ_ACCESS_CMD_ADD:
        // The bridge is checked before the duplicate test, so a failed bridge check decides the
        // status even if the entry exists.
        if (const kq_status_t s = registry::check(kEntry, {{kBridge, fid}}); s)
            return s;
        if (e)
            return KQ_STATUS_ENTRY_ALREADY_EXISTS;
        st().entries.add(swid, k, McEntry{});
        return KQ_STATUS_SUCCESS;
    case KQ_ACCESS_CMD_ADD_PORTS:
        if (!e)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Ports already present are skipped, also when the call itself repeats one, so the list
        // has no duplicates and keeps joining order: [5, 7] plus 7, 9, 9 becomes [5, 7, 9].
        for (uint32_t i = 0; i < count; ++i)
            if (std::find(e->ports.begin(), e->ports.end(), ports[i]) == e->ports.end())
                e->ports.push_back(ports[i]);
        return KQ_STATUS_SUCCESS;
    case KQ_ACCESS_CMD_DELETE_PORTS:
        if (!e)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // Ports that are not in the list are ignored: [5, 7, 9] minus 7 and 8 becomes [5, 9]. The
        // entry stays even when its last port goes; only DELETE removes it.
        for (uint32_t i = 0; i < count; ++i)
            e->ports.erase(std::remove(e->ports.begin(), e->ports.end(), ports[i]), e->ports.end());
        return KQ_STATUS_SUCCESS;
    case KQ_ACCESS_CMD_DELETE:
        if (!e)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // ADD checked the bridge without calling registry::name, so there is no name to forget
        // here, unlike for groups.
        st().entries.erase(k);
        return KQ_STATUS_SUCCESS;
    default:
        return KQ_STATUS_CMD_UNSUPPORTED;
    }
}

// Needs 18 bytes for the full text, 17 characters and the terminator. It returns buf so that it
// can stand directly in an argument list.
const char *mac_text(const uint8_t *m, char *buf, size_t n)
{
    std::snprintf(buf, n, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

} // namespace


extern "C" {

kq_status_t kq_api_fdb_mc_mac_addr_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid, kq_fid_t fid,
                                       kq_mac_addr_t mac, const uint32_t *log_ports, uint32_t count)
{
    Call c(__func__);
    // The port text is built only while recording, which spares other calls the string work.
    if (c.recording()) {
        char m[18];
        std::string lids;
        // Recording happens before mc_set has checked the pointer, so a null list with a non-zero
        // count must be caught here too; it is recorded as an empty list.
        for (uint32_t i = 0; log_ports && i < count; ++i) {
            if (i)
                lids += ',';
            lids += std::to_string(log_ports[i]);
        }
        c.args("cmd=%d swid=%u fid=%u mac=%s count=%u lids=%s", static_cast<int>(cmd), swid, fid,
               mac_text(mac.ether_addr_octet, m, sizeof m), count, lids.c_str());
    }
    return api_call(c, handle, [&] { return mc_set(cmd, swid, fid, mac.ether_addr_octet, log_ports, count); });
}

kq_status_t kq_api_fdb_mc_mac_addr_get(kq_api_handle_t handle, kq_swid_t swid, kq_fid_t fid, kq_mac_addr_t mac,
                                       uint32_t *log_ports, uint32_t *count)
{
    Call c(__func__);
    if (c.recording()) {
        char m[18];
        c.args("swid=%u fid=%u mac=%s count=%u", swid, fid, mac_text(mac.ether_addr_octet, m, sizeof m),
               count ? *count : 0);
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        const McEntry *e = st().entries.find(entry_key(swid, fid, mac.ether_addr_octet));
        if (!e)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        return list_read(e->ports, log_ports, count);
    });
}

kq_status_t kq_api_fdb_mc_mac_addr_iter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                            const kq_fdb_mc_mac_key_t *key, const kq_fdb_mc_mac_key_filter_t *filter,
                                            kq_fdb_mc_mac_key_t *list, uint32_t *count)
{
    Call c(__func__);
    c.args("cmd=%d swid=%u key_fid=%u fid_filter=%u fid=%u count=%u", static_cast<int>(cmd), swid,
           key ? key->fid : 0u, filter ? filter->filter_by_fid : 0u, filter ? filter->fid : 0u, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Only GET_FIRST can do without a key, since the other commands need a place to continue
        // from.
        if (cmd != KQ_ACCESS_CMD_GET_FIRST && !key)
            return KQ_STATUS_PARAM_NULL;
        // Without a filter the zeroed one has filter_by_fid 0, which lets all entries pass.
        const kq_fdb_mc_mac_key_filter_t f = filter ? *filter : kq_fdb_mc_mac_key_filter_t{};
        using Node = decltype(st().entries)::Node;
        // The value 1 alone switches the filter on. The low 16 bits of the table key are the fid,
        // so the row itself need not be read.
        auto pass = [&](const Node &n) { return f.filter_by_fid != 1 || (n.first & 0xffffu) == f.fid; };
        auto fill = [&](const Node &n, uint32_t i) {
            list[i].fid = static_cast<kq_fid_t>(n.first & 0xffffu);
            // Undoes entry_key: byte 0 comes from a shift of 56 and byte 5 from a shift of 16.
            for (int b = 0; b < 6; ++b)
                list[i].mac[b] = static_cast<uint8_t>(n.first >> (16 + 8 * (5 - b)));
        };
        // Declared outside the if because table_read gets its address; a null pointer there says
        // that the caller gave no key.
        uint64_t k = 0;
        if (key)
            k = entry_key(swid, key->fid, key->mac);
        // fill writes through list without a check, so table_read is told when there is no list.
        return table_read(st().entries, cmd, swid, key ? &k : nullptr, pass, fill, list == nullptr, count);
    });
}

kq_status_t kq_api_fdb_mc_mac_addr_group_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                             const kq_fdb_mc_mac_key_t *key, const kq_fdb_mc_mac_data_t *data)
{
    Call c(__func__);
    if (c.recording() && key) {
        char m[18];
        c.args("cmd=%d fid=%u mac=%s container=%u", static_cast<int>(cmd), key->fid,
               mac_text(key->mac, m, sizeof m), data ? data->container_id : 0);
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        // DELETE needs a non-null data as well, although it does not read it.
        if (!key || !data)
            return KQ_STATUS_PARAM_NULL;
        const uint64_t k = group_key(*key);
        const kq_fdb_mc_mac_data_t *g = st().groups.find(k);
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD:
            // The order matters: bridge, then duplicate, then container. Testing for a duplicate
            // before registry::name keeps a refused ADD from touching the container name of the
            // existing group.
            if (const kq_status_t s = registry::check(kGroup, {{kBridge, key->fid}}); s)
                return s;
            if (g)
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            // Naming comes before the row is stored, so a refused container leaves no group
            // behind.
            if (const kq_status_t s = registry::name({kGroup, k}, {{kContainer, data->container_id}}); s)
                return s;
            st().groups.add(0, k, *data);
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_DELETE:
            if (!g)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Gives up the group's hold on its container; without this the container would still
            // count as in use after the group is gone.
            registry::forget({kGroup, k});
            st().groups.erase(k);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_fdb_mc_mac_addr_group_get(kq_api_handle_t handle, const kq_fdb_mc_mac_key_t *key,
                                             kq_fdb_mc_mac_data_t *data)
{
    Call c(__func__);
    if (c.recording() && key) {
        char m[18];
        c.args("fid=%u mac=%s", key->fid, mac_text(key->mac, m, sizeof m));
    }
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !data)
            return KQ_STATUS_PARAM_NULL;
        const kq_fdb_mc_mac_data_t *g = st().groups.find(group_key(*key));
        if (!g)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *data = *g;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_unreg_mc_flood_mode_ext_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                   const kq_fdb_unreg_flood_key_t *key,
                                                   const kq_fdb_unreg_flood_attr_t *attr)
{
    Call c(__func__);
    if (c.recording() && key)
        c.args("cmd=%d swid=%u fid=%u type=%u mode=%u container=%u", static_cast<int>(cmd), key->swid, key->fid,
               key->flood_type, attr ? attr->mode : 0, attr ? attr->container_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !attr)
            return KQ_STATUS_PARAM_NULL;
        if (key->flood_type < 1 || key->flood_type > 2)
            return KQ_STATUS_PARAM_ERROR;
        // Stands before the switch, so UNSET needs the bridge just as SET does.
        if (const kq_status_t s = registry::check(kPrune, {{kBridge, key->fid}}); s)
            return s;
        const uint64_t k = flood_key(*key);
        switch (cmd) {
        case KQ_ACCESS_CMD_SET: {
            if (attr->mode < KQ_FDB_UNREG_MC_MODE_FLOOD || attr->mode > KQ_FDB_UNREG_MC_MODE_PRUNE)
                return KQ_STATUS_PARAM_ERROR;
            // The container starts at 0 and is filled in only for prune, so a container id passed
            // with another mode is dropped and reads back as 0.
            kq_fdb_unreg_flood_attr_t a{attr->mode, 0};
            if (attr->mode == KQ_FDB_UNREG_MC_MODE_PRUNE) {
                // Returning here leaves the stored mode as it was, because the map is written only
                // after naming has succeeded.
                if (const kq_status_t s = registry::name({kPrune, k}, {{kContainer, attr->container_id}}); s)
                    return s;
                a.container_id = attr->container_id;
            } else {
                // A key that was in prune mode must let go of its container when it changes to
                // another mode.
                registry::forget({kPrune, k});
            }
            st().flood[k] = a;
            return KQ_STATUS_SUCCESS;
        }
        case KQ_ACCESS_CMD_UNSET:
            // Removing the row brings back the flood default. A key without a row also ends in
            // success.
            registry::forget({kPrune, k});
            st().flood.erase(k);
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_fdb_unreg_mc_flood_mode_ext_get(kq_api_handle_t handle, const kq_fdb_unreg_flood_key_t *key,
                                                   kq_fdb_unreg_flood_attr_t *attr)
{
    Call c(__func__);
    if (c.recording() && key)
        c.args("swid=%u fid=%u type=%u", key->swid, key->fid, key->flood_type);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!key || !attr)
            return KQ_STATUS_PARAM_NULL;
        if (const kq_status_t s = registry::check(kPrune, {{kBridge, key->fid}}); s)
            return s;
        // Uses find rather than operator[], so reading an unset key does not create a row.
        auto it = st().flood.find(flood_key(*key));
        *attr = it == st().flood.end() ? kq_fdb_unreg_flood_attr_t{KQ_FDB_UNREG_MC_MODE_FLOOD, 0} : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

// Returns the full number of ports even when fewer fit, or -1 without an entry: with 5 ports and
// max 3 it writes 3 and returns 5. It opens no Call, so it is not recorded.
int kq_sim_fdb_mc_entry_ports(kq_swid_t swid, kq_fid_t fid, const uint8_t mac[6], uint32_t *ports, uint32_t max)
{
    const McEntry *e = st().entries.find(entry_key(swid, fid, mac));
    if (!e)
        return -1;
    for (uint32_t i = 0; i < max && i < e->ports.size(); ++i)
        ports[i] = e->ports[i];
    return static_cast<int>(e->ports.size());
}

} // extern "C"
