// Port counter groups, discard reasons and tunnel counters of the model:
// each group record is kept per (group, port, class) as the traffic left it
// (the simulation adds to it); a read copies it out, a read-and-clear copies
// it out and zeroes it.
#include <kq_api_port_counter.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "counter_model.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Keeps simulated counters in one State of three maps and serves them through the SDK's read and
// clear calls. The kq_api_ functions log their arguments in a Call and do their work in a lambda
// given to api_call, which checks the arguments before it touches any counter; the per-group reads
// all funnel into group_read. The kq_sim_ functions and tunnel_counters_open change the same maps
// directly, without that wrapper. A group or discard record that is absent reads as zeros, so
// clearing one means erasing it, whereas a tunnel must have an entry to be read at all.
struct Key {
    uint32_t kind;
    uint32_t lid;
    uint32_t cls;
    bool operator==(const Key &) const = default;
};
// Packs the key into 64 bits: kind from bit 40, class from bit 32, port below. Kind 4, class 3,
// port 0x10001 gives 0x40300010001. Classes under 256 cannot run into the kind; a larger one could
// at worst collide, as equality still compares all three fields.
struct KeyHash {
    size_t operator()(const Key &k) const
    {
        return std::hash<uint64_t>{}((uint64_t{k.kind} << 40) ^ (uint64_t{k.cls} << 32) ^ k.lid);
    }
};

// Sizes of the group records, by kind.
constexpr size_t kRecordSize[KQ_SIM_CNTR_KINDS] = {
    sizeof(kq_port_cntr_ieee_802_dot_3_t), sizeof(kq_port_cntr_rfc_2863_t), sizeof(kq_port_cntr_rfc_3635_t),
    sizeof(kq_port_cntr_cli_t),            sizeof(kq_port_cntr_prio_t),      sizeof(kq_port_cntr_tc_t),
    sizeof(kq_port_cntr_buff_t),           sizeof(kq_port_cntr_perf_t),      sizeof(kq_port_cntr_discard_t),
    sizeof(kq_port_cntr_phy_layer_t),      sizeof(kq_port_cntr_rfc_2819_t),
};

// Group records are held as 64-bit words whatever their SDK type, so one piece of code can add to
// and copy them all. Discard reasons have no port in their key: their counts are shared by the
// whole chip model.
struct State {
    std::unordered_map<Key, std::vector<uint64_t>, KeyHash> groups;
    std::unordered_map<uint32_t, std::vector<uint32_t>> reasons;  // by group
    std::unordered_map<uint32_t, kq_tunnel_counter_t> tunnels;
};

// Built on first use, so static initialisers may call it in any order, and not deleted, so it
// stays valid while other statics are destroyed at exit.
State &state()
{
    static auto *s = new State;
    return *s;
}

// A reset assigns an empty State to the same object, so references to records taken before it are
// no longer valid.
[[maybe_unused]] const bool kReset = on_reset([] { state() = State{}; });
// Names each kq_api_ function defined below, and none of the kq_sim_ ones; a new API call here
// needs its name added.
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_port_counter_ieee_802_dot_3_get", "kq_api_port_counter_rfc_2863_get",
           "kq_api_port_counter_rfc_2819_get", "kq_api_port_counter_rfc_3635_get", "kq_api_port_counter_cli_get", "kq_api_port_counter_prio_get",
           "kq_api_port_counter_tc_get", "kq_api_port_counter_buff_get", "kq_api_port_counter_perf_get",
           "kq_api_port_counter_discard_get", "kq_api_port_counter_phy_layer_get", "kq_api_port_discard_reason_get",
           "kq_api_port_counter_clear_set", "kq_api_tunnel_counter_get"});

// Rounds up to whole words: 12 bytes need (12 + 7) / 8 = 2. The kind indexes kRecordSize
// unchecked, so callers must have bounded it.
size_t words_of(uint32_t kind)
{
    return (kRecordSize[kind] + sizeof(uint64_t) - 1) / sizeof(uint64_t);
}

bool read_cmd(kq_access_cmd_t cmd)
{
    return cmd == KQ_ACCESS_CMD_READ || cmd == KQ_ACCESS_CMD_READ_CLEAR;
}

// For the other kinds the writers fold the class to 0, the value their getters pass, so both sides
// meet on the same key.
bool has_classes(uint32_t kind)
{
    return kind == KQ_SIM_CNTR_PRIO || kind == KQ_SIM_CNTR_TC || kind == KQ_SIM_CNTR_BUFF || kind == KQ_SIM_CNTR_PERF;
}

// One group read of the model, for every group alike.
kq_status_t group_read(const char *name, uint32_t kind, kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t lid,
                       uint32_t cls, void *out)
{
    // The name is the public getter's own __func__, so the call is recorded under that and not
    // under group_read.
    Call c(name);
    if (has_classes(kind))
        c.args("cmd=%d lid=0x%x class=%u", static_cast<int>(cmd), lid, cls);
    else
        c.args("cmd=%d lid=0x%x", static_cast<int>(cmd), lid);
    return api_call(c, handle, [&] {
        if (!out)
            return KQ_STATUS_PARAM_NULL;
        if (!read_cmd(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        // Applies to every kind; getters without a class pass 0 and so get through.
        if (cls >= 8)
            return KQ_STATUS_PARAM_ERROR;
        const size_t size = kRecordSize[kind];
        // Zeroing first makes a port with no record yet read as all zeros with success, and leaves
        // no stale caller bytes behind.
        std::memset(out, 0, size);
        auto it = state().groups.find(Key{kind, lid, cls});
        if (it != state().groups.end()) {
            // Stored records are rounded up to whole words, so copying the full vector could
            // overrun the caller's struct: a 12-byte record is stored in 16 bytes, of which 12 are
            // copied.
            std::memcpy(out, it->second.data(), std::min(size, it->second.size() * sizeof(uint64_t)));
            if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
                state().groups.erase(it);
        }
        return KQ_STATUS_SUCCESS;
    });
}

}  // namespace

extern "C" {

// The getters pass their typed result on as void *, so the kind named must be the one whose
// kRecordSize entry is the size of that type; a mismatch would zero and copy the wrong number of
// bytes.
kq_status_t kq_api_port_counter_ieee_802_dot_3_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                                   kq_port_cntr_ieee_802_dot_3_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_IEEE_802_DOT_3, handle, cmd, log_port, 0, out);
}

kq_status_t kq_api_port_counter_rfc_2863_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                             kq_port_cntr_rfc_2863_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_RFC_2863, handle, cmd, log_port, 0, out);
}

kq_status_t kq_api_port_counter_rfc_2819_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                             kq_port_cntr_rfc_2819_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_RFC_2819, handle, cmd, log_port, 0, out);
}

kq_status_t kq_api_port_counter_rfc_3635_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                             kq_port_cntr_rfc_3635_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_RFC_3635, handle, cmd, log_port, 0, out);
}

kq_status_t kq_api_port_counter_cli_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                        kq_port_cntr_cli_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_CLI, handle, cmd, log_port, 0, out);
}

// The priority is not checked here: 8 or more comes back from group_read as PARAM_ERROR.
kq_status_t kq_api_port_counter_prio_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port, uint8_t prio,
                                         kq_port_cntr_prio_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_PRIO, handle, cmd, log_port, prio, out);
}

kq_status_t kq_api_port_counter_tc_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port, uint32_t tc,
                                       kq_port_cntr_tc_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_TC, handle, cmd, log_port, tc, out);
}

// The buffer number takes the class place in the key, so it is held to 0..7 too.
kq_status_t kq_api_port_counter_buff_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                         uint32_t buff, kq_port_cntr_buff_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_BUFF, handle, cmd, log_port, buff, out);
}

kq_status_t kq_api_port_counter_perf_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                         uint32_t prio, kq_port_cntr_perf_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_PERF, handle, cmd, log_port, prio, out);
}

kq_status_t kq_api_port_counter_discard_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                            kq_port_cntr_discard_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_DISCARD, handle, cmd, log_port, 0, out);
}

kq_status_t kq_api_port_counter_phy_layer_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                              kq_port_cntr_phy_layer_t *out)
{
    return group_read(__func__, KQ_SIM_CNTR_PHY_LAYER, handle, cmd, log_port, 0, out);
}

kq_status_t kq_api_port_discard_reason_get(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                           kq_port_discard_reason_t *reasons, uint32_t count)
{
    Call c("kq_api_port_discard_reason_get");
    // the groups asked for, in order: what a caller's record list says
    char groups[64] = "";
    size_t used = 0;
    // Runs before the null check below, hence the test of reasons. snprintf returns the
    // untruncated length, so used can pass 64; stopping there keeps sizeof(groups) - used from
    // wrapping. With ten-digit groups, five entries take 54 characters, the sixth is cut short and
    // used becomes 65, which ends the loop.
    for (uint32_t i = 0; reasons && i < count && i < 8 && used < sizeof(groups); ++i)
        used += static_cast<size_t>(
            std::snprintf(groups + used, sizeof(groups) - used, "%s%u", i ? "," : "", reasons[i].reason_group));
    c.args("cmd=%d count=%u groups=%s", static_cast<int>(cmd), count, groups);
    return api_call(c, handle, [&] {
        if (!reasons)
            return KQ_STATUS_PARAM_NULL;
        if (!read_cmd(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (count == 0)
            return KQ_STATUS_PARAM_ERROR;
        // The whole list is checked before anything is copied or cleared, so one bad group at the
        // end leaves both the caller's records and the stored counts as they were.
        for (uint32_t i = 0; i < count; ++i)
            if (reasons[i].reason_group < KQ_PORT_DISCARD_REASON_ETHERNET ||
                reasons[i].reason_group > KQ_PORT_DISCARD_REASON_MPLS)
                return KQ_STATUS_PARAM_ERROR;
        for (uint32_t i = 0; i < count; ++i) {
            kq_port_discard_reason_t &r = reasons[i];
            std::memset(r.counters, 0, sizeof(r.counters));
            auto it = state().reasons.find(r.reason_group);
            if (it == state().reasons.end())
                continue;
            // The stored vector has 28 32-bit values, so r.counters must not be larger than those
            // 112 bytes.
            std::memcpy(r.counters, it->second.data(), sizeof(r.counters));
            // If a group is listed twice in a read-and-clear, its first entry gets the counts and
            // the second gets zeros.
            if (cmd == KQ_ACCESS_CMD_READ_CLEAR)
                state().reasons.erase(it);
        }
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_counter_clear_set(kq_api_handle_t handle, uint32_t log_port, uint8_t all_ports,
                                          uint32_t grp_bitmap)
{
    Call c("kq_api_port_counter_clear_set");
    c.args("lid=0x%x all=%u group=%u", log_port, all_ports, grp_bitmap);
    return api_call(c, handle, [&] {
        if (all_ports > 1 || grp_bitmap == 0 || grp_bitmap > KQ_PORT_CNTR_GRP_ALL)
            return KQ_STATUS_PARAM_ERROR;
        // the six bits: the IEEE, RFC and CLI groups, priority, traffic
        // class, buffer and performance, discards and PHY layer
        auto cleared = [&](uint32_t kind) {
            static constexpr uint32_t kBit[KQ_SIM_CNTR_KINDS] = {0, 1, 2, 0, 3, 4, 5, 3, 1, 2, 1};
            return (grp_bitmap >> kBit[kind]) & 1u;
        };
        // Erasing is enough, since a missing record reads as zeros. With all_ports set log_port is
        // ignored; discard reasons and tunnel counters are left alone.
        std::erase_if(state().groups, [&](const auto &e) {
            return cleared(e.first.kind) && (all_ports || e.first.lid == log_port);
        });
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_tunnel_counter_get(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t tunnel_id,
                                      kq_tunnel_counter_t *out)
{
    Call c("kq_api_tunnel_counter_get");
    c.args("cmd=%d tunnel=%u", static_cast<int>(cmd), tunnel_id);
    return api_call(c, handle, [&] {
        if (!out)
            return KQ_STATUS_PARAM_NULL;
        if (!read_cmd(cmd))
            return KQ_STATUS_CMD_UNSUPPORTED;
        auto it = state().tunnels.find(tunnel_id);
        if (it == state().tunnels.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *out = it->second;
        // The entry stays, with its type, and only its counts go to zero; erasing it would turn
        // the next read into ENTRY_NOT_FOUND.
        if (cmd == KQ_ACCESS_CMD_READ_CLEAR) {
            const uint32_t type = it->second.type;
            it->second = kq_tunnel_counter_t{};
            it->second.type = type;
        }
        return KQ_STATUS_SUCCESS;
    });
}

void kq_sim_port_counter_add(uint32_t kind, uint32_t log_port, uint32_t cls, uint64_t n)
{
    if (kind >= KQ_SIM_CNTR_KINDS)
        return;
    auto &rec = state().groups[Key{kind, log_port, has_classes(kind) ? cls : 0}];
    // Gives a new record its zeroed words; an existing one already has this length and keeps its
    // counts.
    rec.resize(words_of(kind));
    // the whole words of the record; the physical layer's two 32-bit event
    // counts share the last word and are left alone
    const size_t whole = kRecordSize[kind] / sizeof(uint64_t) - (kind == KQ_SIM_CNTR_PHY_LAYER ? 1 : 0);
    // Every whole word goes up by the same n, wrapping at 64 bits; bytes after the last whole word
    // are not touched.
    for (size_t i = 0; i < whole; ++i)
        rec[i] += n;
}

// Replaces the record instead of adding to it. Returns -1 with nothing changed on a bad argument,
// 0 otherwise. A record shorter than the kind's size is accepted and the rest reads as zeros.
int kq_sim_port_counter_record_set(uint32_t kind, uint32_t log_port, uint32_t cls, const void *record, size_t size)
{
    if (kind >= KQ_SIM_CNTR_KINDS || cls >= 8 || size > kRecordSize[kind] || (size && !record))
        return -1;
    auto &rec = state().groups[Key{kind, log_port, has_classes(kind) ? cls : 0}];
    rec.assign(words_of(kind), 0);
    // Size 0 may come with a null record, which must not reach memcpy; the result is an all-zero
    // record.
    if (size)
        std::memcpy(rec.data(), record, size);
    return 0;
}

void kq_sim_port_discard_reason_add(uint32_t group, uint32_t n)
{
    auto &rec = state().reasons[group];
    // The first add for a group creates its 28 zeros; later ones find the length already right.
    rec.resize(28);
    for (uint32_t &v : rec)
        v += n;
}

// An unknown tunnel gets an entry here, zeroed before the add, and can be read from then on.
// Counters other than these two stay as they are.
void kq_sim_tunnel_counter_add(uint32_t tunnel_id, uint64_t n)
{
    kq_tunnel_counter_t &t = state().tunnels[tunnel_id];
    t.encap_packets += n;
    t.decap_packets += n;
}

// Overwrites the whole entry, type included; record is dereferenced unchecked and must not be
// null.
void kq_sim_tunnel_counter_set(uint32_t tunnel_id, const kq_tunnel_counter_t *record)
{
    state().tunnels[tunnel_id] = *record;
}

// Later reads of the tunnel answer ENTRY_NOT_FOUND; an unknown id is a no-op.
void kq_sim_tunnel_forget(uint32_t tunnel_id)
{
    state().tunnels.erase(tunnel_id);
}

}  // extern "C"

// Starts a tunnel's counters from zero even if the id still has an entry from earlier use, and
// sets the type that a read-and-clear later preserves.
void kqsdk::tunnel_counters_open(uint32_t tunnel_id, uint32_t type)
{
    kq_tunnel_counter_t &t = state().tunnels[tunnel_id];
    t = kq_tunnel_counter_t{};
    t.type = type;
}
