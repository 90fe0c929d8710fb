// Unicast FDB model: entries by (partition, FID, MAC) with their logical
// port, type, action and destination; batched add and delete, reads in
// pages, per-port counts and flushes, ageing by the hardware, and the FDB
// settings (age time, notifications, polling) as last given.
#include <kq_api_fdb.h>
#include <kq_sim_fdb.h>
#include <kq_sim_l2.h>

#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "fdb_model.h"
#include "object_table.h"
#include "registry.h"
#include "router_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Models the unicast forwarding table: entries sit in one table keyed by partition, FID and MAC,
// beside running counts per FID and per port and holds on the ECMP containers they name. New
// entries go in through add and leave through erase, which keep table, counts and holds in step;
// the batch call replaces an existing entry in place and adjusts them itself. Flushes walk the
// partitions and erase what a predicate picks. The settings per partition are only remembered for
// read-back, and a reset rebuilds the whole state.
struct FdbKey {
    uint8_t swid = 0;
    kq_fid_t fid = 0;
    uint8_t mac[6] = {};
    bool operator==(const FdbKey &o) const
    {
        return swid == o.swid && fid == o.fid && std::memcmp(mac, o.mac, sizeof(mac)) == 0;
    }
};

struct FdbKeyHash {
    size_t operator()(const FdbKey &k) const
    {
        // The low 16 bits of the FID go on top and the MAC fills the 48 bits below, first byte
        // highest: FID 5 with MAC 00:00:00:00:01:02 gives 0x0005000000000102.
        uint64_t v = uint64_t{k.fid} << 48;
        for (int i = 0; i < 6; ++i)
            v |= uint64_t{k.mac[i]} << (8 * (5 - i));
        // Mixes in the partition; partition 0 leaves the value as it is. Keys that still collide
        // are told apart by operator==.
        return std::hash<uint64_t>{}(v ^ (uint64_t{k.swid} * 0x9e3779b97f4a7c15ull));
    }
};

// Scope of an entry: its partition, so that a walk covers one partition.
using Table = ObjectTable<FdbKey, kq_fdb_uc_mac_addr_params_t, FdbKeyHash>;

struct State {
    Table macs;
    // Grows in add and is not trimmed when a partition empties, so flush_if can iterate over it
    // while it erases entries.
    std::set<uint8_t> swids;                       // partitions that ever held an entry
    // Compared with the bridge's limit before a new entry goes in; a FID without entries has no
    // element.
    std::unordered_map<uint32_t, uint32_t> by_fid;  // entries per FID
    // Counts static entries too, over all partitions; a replacement that moves an entry to another
    // port must shift it.
    std::unordered_map<uint32_t, uint32_t> by_port; // entries per logical port
    std::map<uint8_t, uint32_t> age_time;
    std::map<uint8_t, kq_fdb_notify_params_t> notify;
    std::map<uint8_t, uint32_t> poll_interval;
    std::map<uint8_t, uint32_t> polls;
    // Armed by kq_sim_l2_mac_batch_handback and cleared by the first batch that runs to its end.
    bool handback_forced = false;
    uint32_t handback = 0;
};

State &st()
{
    static State *s = new State;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] {
    State &s = st();
    // Destroys and rebuilds the state in the same storage, because st() keeps handing out the one
    // pointer it allocated.
    s.~State();
    new (&s) State;
});
[[maybe_unused]] const bool kCalls = calls({
    "kq_api_fdb_uc_mac_addr_set", "kq_api_fdb_uc_mac_addr_get", "kq_api_fdb_uc_port_count_get",
    "kq_api_fdb_uc_flush_port_set", "kq_api_fdb_age_time_set", "kq_api_fdb_notify_params_set",
    "kq_api_fdb_polling_interval_set", "kq_api_fdb_poll_set", "kq_api_fdb_age_time_get",
    "kq_api_fdb_polling_interval_get", "kq_api_fdb_uc_count_get", "kq_api_fdb_notify_params_get",
});

FdbKey key_of(uint8_t swid, kq_fid_t fid, const uint8_t mac[6])
{
    FdbKey k;
    k.swid = swid;
    k.fid = fid;
    std::memcpy(k.mac, mac, sizeof(k.mac));
    return k;
}

void count_down(std::unordered_map<uint32_t, uint32_t> &m, uint32_t k)
{
    // A key that is not there is ignored, so a count cannot wrap below zero. The element goes when
    // its count reaches 0, which keeps the maps to FIDs and ports in use.
    auto it = m.find(k);
    if (it != m.end() && --it->second == 0)
        m.erase(it);
}

bool names_ecmp(const kq_fdb_uc_mac_addr_params_t &e)
{
    return e.dest_type == KQ_FDB_DEST_ECMP;
}

const registry::Kind kFdb = registry::kind("fdb_uc");
const registry::Kind kEcmp = registry::kind("ecmp");

// An entry whose destination is an ECMP container names it: the container
// must exist and is not destroyed while an entry names it.  An entry's key
// (partition, FID, MAC) is no number, so the kind is counted, not named;
// tests read an entry with kq_sim_fdb_entry_get.
[[maybe_unused]] const bool kNames = registry::add_names({{"fdb_uc", "ecmp", KQ_STATUS_ENTRY_NOT_FOUND}});
[[maybe_unused]] const bool kKind = registry::add_kind({"fdb_uc", [] { return static_cast<uint32_t>(st().macs.size()); }});
[[maybe_unused]] const bool kPicturedBy = registry::pictured_by("fdb_uc", "fdb_uc");
// Each entry by its FID and MAC, with its port and destination by content,
// in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("fdb_uc", [](std::vector<std::string> &out) {
    static const registry::Kind kTunnel = registry::kind("tunnel");
    st().macs.each([&](const FdbKey &k, const kq_fdb_uc_mac_addr_params_t &e) {
        std::string line = std::to_string(k.swid) + " " + registry::fid_text(k.fid) + " " + registry::hex(k.mac, 6) +
                           " type " + std::to_string(e.entry_type) + " action " + std::to_string(e.action) + " dest " +
                           std::to_string(e.dest_type) + " ";
        // The destination is read by its type: the container for ECMP, the next hop and its tunnel
        // for type 1. Other types leave that part of the line empty.
        if (e.dest_type == KQ_FDB_DEST_ECMP)
            line += registry::text({kEcmp, e.dest.ecmp_id});
        else if (e.dest_type == 1)
            line += std::to_string(e.dest.next_hop.type) + " " + registry::ip_text(e.dest.next_hop.ip) + " " +
                    registry::text({kTunnel, e.dest.next_hop.tunnel_id});
        line += " " + registry::port_text(e.log_port);
        out.push_back(std::move(line));
    });
}, registry::Shown::attribute);

// Pairs with ecmp_drop: hold when an entry is stored, drop with the old content before it is
// overwritten or erased, or the container's uses no longer match the table.
void ecmp_hold(const kq_fdb_uc_mac_addr_params_t &e)
{
    if (names_ecmp(e))
        registry::hold(kFdb, {{kEcmp, e.dest.ecmp_id}});
}

void ecmp_drop(const kq_fdb_uc_mac_addr_params_t &e)
{
    if (names_ecmp(e))
        registry::drop({{kEcmp, e.dest.ecmp_id}});
}

// The key must not be in the table yet, since both counts go up regardless. The FID's limit is not
// checked here; the batch call does that first.
void add(const FdbKey &k, const kq_fdb_uc_mac_addr_params_t &e)
{
    State &s = st();
    s.macs.add(k.swid, k, e);
    s.swids.insert(k.swid);
    ++s.by_fid[k.fid];
    ++s.by_port[e.log_port];
    ecmp_hold(e);
}

void erase(Table::Node *n)
{
    State &s = st();
    // Counts and the ECMP hold are released first, while the node still carries the FID, port and
    // destination they depend on.
    count_down(s.by_fid, n->first.fid);
    count_down(s.by_port, n->second.value.log_port);
    ecmp_drop(n->second.value);
    // The key is copied out because n->first lives in the node that is about to be removed.
    const FdbKey k = n->first;
    s.macs.erase(k);
}

// Removes the entries of every partition that pass.
template <class Pass>
void flush_if(Pass pass)
{
    State &s = st();
    for (uint8_t swid : s.swids)
        for (Table::Node *n = s.macs.first(swid); n;) {
            // The successor is fetched before the test, since erase may remove n and with it the
            // way onward.
            Table::Node *next = Table::next(n);
            if (pass(n->first, n->second.value))
                erase(n);
            n = next;
        }
}

bool selected(uint32_t selector, uint32_t type)
{
    switch (selector) {
    case KQ_FDB_UC_SELECT_STATIC:
        return type == KQ_FDB_UC_STATIC;
    case KQ_FDB_UC_SELECT_REMOTE:
        return type == KQ_FDB_UC_REMOTE;
    case KQ_FDB_UC_SELECT_AGEABLE:
        // Ageable takes in aged entries as well, so an entry marked by kq_sim_fdb_age still shows
        // under this selector, and also under the aged one.
        return type == KQ_FDB_UC_AGEABLE || type == KQ_FDB_UC_AGED;
    case KQ_FDB_UC_SELECT_AGED:
        return type == KQ_FDB_UC_AGED;
    case KQ_FDB_UC_SELECT_NONAGEABLE:
        return type == KQ_FDB_UC_NONAGEABLE;
    default:
        // A selector not listed above filters nothing.
        return true;
    }
}

} // namespace

namespace kqsdk {

void fdb_flush_fid(uint32_t fid, bool static_too, uint32_t log_port)
{
    // Port 0 stands for any port, and static entries stay unless static_too is set. The FID is
    // matched in all partitions.
    flush_if([&](const FdbKey &k, const kq_fdb_uc_mac_addr_params_t &e) {
        return k.fid == fid && (static_too || e.entry_type != KQ_FDB_UC_STATIC) &&
               (log_port == 0 || e.log_port == log_port);
    });
}

uint32_t fdb_fid_count(uint32_t fid)
{
    auto it = st().by_fid.find(fid);
    return it == st().by_fid.end() ? 0 : it->second;
}

uint32_t fdb_used(void) { return static_cast<uint32_t>(st().macs.size()); }

} // namespace kqsdk

// ---- read-backs of a partition's settings ------------------------------------

namespace {

// Shared body of the four read-backs. The name is passed in because __func__ would give this
// template's name, and value runs inside the api_call body, after the null check.
template <class T>
kq_status_t swid_value_get(const char *name, kq_api_handle_t handle, kq_swid_t swid, T *out, T (*value)(kq_swid_t))
{
    Call c(name);
    c.args("swid=%u", swid);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!out)
            return KQ_STATUS_PARAM_NULL;
        *out = value(swid);
        return KQ_STATUS_SUCCESS;
    });
}
} // namespace

extern "C" {

// Works through the batch in order and does not stop at a failure. On return count holds how many
// entries were not applied, and the status is that of the last failure: deleting three entries of
// which one is missing removes two, sets count to 1 and returns KQ_STATUS_ENTRY_NOT_FOUND.
kq_status_t kq_api_fdb_uc_mac_addr_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_swid_t swid,
                                       const kq_fdb_uc_mac_addr_params_t *entries, uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("cmd=%d swid=%u count=%u", static_cast<int>(cmd), swid, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_DELETE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // An empty batch may come without an array.
        if (!count || (*count && !entries))
            return KQ_STATUS_PARAM_NULL;
        State &s = st();
        kq_status_t result = KQ_STATUS_SUCCESS;
        uint32_t left = 0;
        for (uint32_t i = 0; i < *count; ++i) {
            const kq_fdb_uc_mac_addr_params_t &e = entries[i];
            const FdbKey k = key_of(swid, e.fid_vid, e.mac_addr);
            // Looked up afresh for each element, so a MAC repeated within one batch finds the
            // entry added a moment before and replaces it.
            Table::Node *n = s.macs.node(k);
            if (cmd == KQ_ACCESS_CMD_DELETE) {
                if (!n) {
                    ++left;
                    result = KQ_STATUS_ENTRY_NOT_FOUND;
                    continue;
                }
                erase(n);
                continue;
            }
            uint32_t limit = 0;
            if (names_ecmp(e)) {
                // Checked before anything changes, so a refused entry leaves the old one with its
                // counts and hold untouched.
                if (const kq_status_t status = registry::check(kFdb, {{kEcmp, e.dest.ecmp_id}}); status) {
                    ++left;
                    result = status;
                    continue;
                }
            }
            // A FID for which the bridge side gives no limit is refused, for replacements as well
            // as for new entries.
            if (!bridge_uc_limit(e.fid_vid, &limit)) {
                ++left;
                result = KQ_STATUS_ENTRY_NOT_FOUND;
                continue;
            }
            // Same key, so the FID's count and its limit are not involved. Only the port count and
            // the ECMP hold move from old to new, and both must be released before the value is
            // overwritten.
            if (n) {
                count_down(s.by_port, n->second.value.log_port);
                ++s.by_port[e.log_port];
                ecmp_drop(n->second.value);
                ecmp_hold(e);
                n->second.value = e;
                continue;
            }
            // Applies to new keys only: with a limit of 2 and two entries present, a third MAC is
            // refused while either of the two can still be rewritten.
            if (fdb_fid_count(e.fid_vid) >= limit) {
                ++left;
                result = KQ_STATUS_NO_RESOURCES;
                continue;
            }
            add(k, e);
        }
        *count = left;
        // Overrides the reported count once, leaving the table and the status as they are. A call
        // refused by the checks at the top does not use it up.
        if (s.handback_forced) {
            s.handback_forced = false;
            *count = s.handback;
        }
        return result;
    });
}

kq_status_t kq_api_fdb_uc_mac_addr_get(kq_api_handle_t handle, kq_swid_t swid, kq_access_cmd_t cmd,
                                       uint32_t selector, const kq_fdb_uc_mac_addr_params_t *key_entry,
                                       const kq_fdb_uc_key_filter_t *filter, kq_fdb_uc_mac_addr_params_t *entries,
                                       uint32_t *count)
{
    Call c(__func__);
    if (c.recording())
        c.args("swid=%u cmd=%d selector=%u fid_filter=%u fid=%u port_filter=%u lid=0x%x count=%u", swid,
               static_cast<int>(cmd), selector, filter ? filter->filter_by_fid : 0u, filter ? filter->fid : 0u,
               filter ? filter->filter_by_log_port : 0u, filter ? filter->log_port : 0u, count ? *count : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Only a read from the start can do without a key entry; the other commands need one to
        // know where they stand.
        if (!filter || (cmd != KQ_ACCESS_CMD_GET_FIRST && !key_entry))
            return KQ_STATUS_PARAM_NULL;
        const kq_fdb_uc_key_filter_t f = *filter;
        // A filter field counts only when its flag is exactly 1, and all active filters and the
        // selector must match together.
        auto pass = [&](const Table::Node &n) {
            const kq_fdb_uc_mac_addr_params_t &e = n.second.value;
            return selected(selector, e.entry_type) && (f.filter_by_fid != 1 || n.first.fid == f.fid) &&
                   (f.filter_by_mac != 1 || std::memcmp(n.first.mac, f.mac_addr, 6) == 0) &&
                   (f.filter_by_log_port != 1 || e.log_port == f.log_port);
        };
        // Writes into entries unchecked, so table_read is told through its flag when the caller
        // gave no array.
        auto fill = [&](const Table::Node &n, uint32_t i) { entries[i] = n.second.value; };
        FdbKey k;
        // Only the FID and MAC of the key entry matter; the partition comes from the call.
        if (key_entry)
            k = key_of(swid, key_entry->fid_vid, key_entry->mac_addr);
        return table_read(st().macs, cmd, swid, key_entry ? &k : nullptr, pass, fill, entries == nullptr, count);
    });
}

kq_status_t kq_api_fdb_uc_port_count_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *count)
{
    Call c(__func__);
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        // Read from the running count without a walk; a port with no element has no entries and
        // gives 0.
        auto it = st().by_port.find(log_port);
        *count = it == st().by_port.end() ? 0 : it->second;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_uc_flush_port_set(kq_api_handle_t handle, uint32_t log_port)
{
    Call c(__func__);
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Covers all partitions and keeps static entries, so the port's count can stay above 0
        // afterwards. A port without entries is still a success.
        flush_if([&](const FdbKey &, const kq_fdb_uc_mac_addr_params_t &e) {
            return e.log_port == log_port && e.entry_type != KQ_FDB_UC_STATIC;
        });
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_age_time_set(kq_api_handle_t handle, kq_swid_t swid, uint32_t age_time)
{
    Call c(__func__);
    c.args("swid=%u age=%u", swid, age_time);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Zero is refused, which leaves 0 free to mean "never set" in kq_sim_fdb_age_time.
        if (age_time == 0)
            return KQ_STATUS_PARAM_ERROR;
        st().age_time[swid] = age_time;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_notify_params_set(kq_api_handle_t handle, kq_swid_t swid, const kq_fdb_notify_params_t *params)
{
    Call c(__func__);
    if (c.recording())
        c.args("swid=%u interval=%u threshold=%u", swid, params ? params->interval : 0u,
               params ? params->threshold : 0u);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!params)
            return KQ_STATUS_PARAM_NULL;
        st().notify[swid] = *params;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_polling_interval_set(kq_api_handle_t handle, kq_swid_t swid, uint32_t interval)
{
    Call c(__func__);
    c.args("swid=%u interval=%u", swid, interval);
    return api_call(c, handle, [&]() -> kq_status_t {
        // Zero is accepted here, so a read-back of 0 may be a given value or a partition never
        // set.
        st().poll_interval[swid] = interval;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_fdb_poll_set(kq_api_handle_t handle, kq_swid_t swid)
{
    Call c(__func__);
    c.args("swid=%u", swid);
    return api_call(c, handle, [&]() -> kq_status_t {
        // The first poll creates the counter at 0 and makes it 1. Nothing else happens: no
        // notification is produced here.
        ++st().polls[swid];
        return KQ_STATUS_SUCCESS;
    });
}


kq_status_t kq_api_fdb_age_time_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t *age_time)
{
    return swid_value_get<uint32_t>("kq_api_fdb_age_time_get", handle, swid, age_time, kq_sim_fdb_age_time);
}

kq_status_t kq_api_fdb_polling_interval_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t *interval)
{
    return swid_value_get<uint32_t>("kq_api_fdb_polling_interval_get", handle, swid, interval,
                                    kq_sim_fdb_poll_interval);
}

kq_status_t kq_api_fdb_uc_count_get(kq_api_handle_t handle, kq_swid_t swid, uint32_t *count)
{
    // No count per partition is kept, so this walks the partition. Static entries are left out,
    // unlike in fdb_used: three entries of which one is static give 2.
    return swid_value_get<uint32_t>("kq_api_fdb_uc_count_get", handle, swid, count, [](kq_swid_t sw) {
        uint32_t n = 0;
        for (Table::Node *e = st().macs.first(sw); e; e = Table::next(e))
            n += e->second.value.entry_type != KQ_FDB_UC_STATIC ? 1 : 0;
        return n;
    });
}

kq_status_t kq_api_fdb_notify_params_get(kq_api_handle_t handle, kq_swid_t swid, kq_fdb_notify_params_t *params)
{
    // A partition without settings reads back as a zeroed struct with success.
    return swid_value_get<kq_fdb_notify_params_t>("kq_api_fdb_notify_params_get", handle, swid, params,
                                                  kq_sim_fdb_notify_params);
}

const char *kq_fdb_notify_type_str(uint32_t type)
{
    switch (type) {
    case KQ_FDB_NOTIFY_LEARNED:
        return "LEARNED";
    case KQ_FDB_NOTIFY_NEW_MAC_LAG:
        return "NEW_MAC";
    case KQ_FDB_NOTIFY_AGED:
        return "AGED_MAC";
    case KQ_FDB_NOTIFY_FLUSH_ALL:
        return "FLUSH_ALL";
    case KQ_FDB_NOTIFY_FLUSH_TUNNEL:
        return "FLUSH_TUNNEL";
    default:
        return "unknown";
    }
}

// ---- simulator controls ---------------------------------------------------

void kq_sim_l2_mac_batch_handback(uint32_t count)
{
    // Takes effect at the end of the next batch that passes its argument checks; calling again
    // before that replaces the number.
    st().handback_forced = true;
    st().handback = count;
}


int kq_sim_fdb_entry_get(kq_swid_t swid, kq_fid_t fid, const uint8_t mac[6], kq_fdb_uc_mac_addr_params_t *out)
{
    const kq_fdb_uc_mac_addr_params_t *e = st().macs.find(key_of(swid, fid, mac));
    if (!e)
        return -1;
    // A null out only asks whether the entry exists.
    if (out)
        *out = *e;
    return 0;
}

int kq_sim_fdb_age(kq_swid_t swid, kq_fid_t fid, const uint8_t mac[6])
{
    kq_fdb_uc_mac_addr_params_t *e = st().macs.find(key_of(swid, fid, mac));
    if (!e)
        return -1;
    // Changed in place: port and destination stay, so counts and ECMP hold remain right. The entry
    // stays in the table until it is deleted, replaced or flushed.
    e->entry_type = KQ_FDB_UC_AGED;
    return 0;
}

int kq_sim_fdb_notify_add(kq_fdb_notify_data_t *block, uint32_t type, kq_fid_t fid, const uint8_t mac[6],
                          uint32_t log_port)
{
    // A full block is refused before records is indexed, so it is left unchanged.
    if (!block || block->records_num >= KQ_FDB_NOTIFY_RECORDS_MAX)
        return -1;
    kq_fdb_notify_record_t &r = block->records[block->records_num];
    // Clears what an earlier use of the block left behind; without a MAC the record's address
    // stays zero.
    r = kq_fdb_notify_record_t{};
    r.type = type;
    r.fid = fid;
    if (mac)
        std::memcpy(r.mac_addr, mac, sizeof(r.mac_addr));
    r.log_port = log_port;
    // Returns the index of the record just filled, then counts it: the first call on an empty
    // block returns 0 and leaves records_num at 1.
    return static_cast<int>(block->records_num++);
}

uint32_t kq_sim_fdb_age_time(kq_swid_t swid)
{
    // Uses find rather than operator[], so that asking does not create an element for the
    // partition.
    auto it = st().age_time.find(swid);
    return it == st().age_time.end() ? 0 : it->second;
}

kq_fdb_notify_params_t kq_sim_fdb_notify_params(kq_swid_t swid)
{
    auto it = st().notify.find(swid);
    return it == st().notify.end() ? kq_fdb_notify_params_t{} : it->second;
}

uint32_t kq_sim_fdb_poll_interval(kq_swid_t swid)
{
    auto it = st().poll_interval.find(swid);
    return it == st().poll_interval.end() ? 0 : it->second;
}

uint32_t kq_sim_fdb_poll_count(kq_swid_t swid)
{
    auto it = st().polls.find(swid);
    return it == st().polls.end() ? 0 : it->second;
}

} // extern "C"
