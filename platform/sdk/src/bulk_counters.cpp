// Bulk counter reads of the model: buffers made from a key, transactions
// started and cancelled on them, and the chip's port counters per (port,
// group, index) that a done transaction copies into its buffer.
#include <kq_api_bulk_counter.h>
#include <kq_sim.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "counter_model.h"
#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

using CounterKey = std::tuple<uint32_t, uint32_t, uint32_t>;  // lid, group, index

// 64-bit counters of each group's record.
uint32_t group_words(uint32_t grp)
{
    // Each record is a struct of 64-bit counters, so its size divided by 8 is its word count. Zero
    // stands for an unknown group, and callers test for it before they touch a record.
    switch (grp) {
    case KQ_BULK_CNTR_PORT_GRP_IEEE_802_DOT_3: return sizeof(kq_bulk_port_cntr_ieee_802_dot_3_t) / 8;
    case KQ_BULK_CNTR_PORT_GRP_RFC_2863: return sizeof(kq_bulk_port_cntr_rfc_2863_t) / 8;
    case KQ_BULK_CNTR_PORT_GRP_RFC_2819: return sizeof(kq_bulk_port_cntr_rfc_2819_t) / 8;
    case KQ_BULK_CNTR_PORT_GRP_RFC_3635: return sizeof(kq_bulk_port_cntr_rfc_3635_t) / 8;
    case KQ_BULK_CNTR_PORT_GRP_PRIO: return sizeof(kq_bulk_port_cntr_prio_t) / 8;
    case KQ_BULK_CNTR_PORT_GRP_TC: return sizeof(kq_bulk_port_cntr_tc_t) / 8;
    case KQ_BULK_CNTR_PORT_GRP_BUFF: return sizeof(kq_bulk_port_cntr_buff_t) / 8;
    case KQ_BULK_CNTR_PORT_GRP_PERF: return sizeof(kq_bulk_port_cntr_perf_t) / 8;
    case KQ_BULK_CNTR_PORT_GRP_DISCARD: return sizeof(kq_bulk_port_cntr_discard_t) / 8;
    default: return 0;
    }
}

// READ moves a buffer from kNone or kDone to kRunning, and DISABLE takes a running one back to
// kNone. A port read becomes kDone through kq_sim_bulk_transaction_complete, a flow read through
// flow_read_done within the READ call itself. The numbers are visible outside, as
// kq_sim_bulk_transaction_state returns them.
enum TransState { kNone = 0, kRunning = 1, kDone = 2 };

// One buffer serves either ports or flow counters, chosen at creation. Port buffers use lids and
// data, flow buffers use flow_key and flow_values. transaction_get hands out pointers into data
// and flow_values, so the buffer owns what callers read.
struct Buffer {
    kq_bulk_cntr_buffer_key_t key;
    // flow-counter buffers: the counters named and their totals at the read
    bool flow = false;
    kq_bulk_cntr_flow_key_t flow_key{};
    // Element i belongs to counter base_counter_id + i.
    std::vector<kq_flow_counter_set_t> flow_values;
    std::unordered_set<uint32_t> lids;  // of the key, for reads in constant time
    TransState state = kNone;
    // filled when done, by packed_key: one read is one lookup
    std::unordered_map<uint64_t, std::vector<uint64_t>> data;
};

struct Model {
    // The live counters, separate from the copies in the buffers: changing them leaves a finished
    // read as it was. The tuple order keeps all records of one port together, which snapshot
    // relies on.
    std::map<CounterKey, std::vector<uint64_t>> counters;
    std::map<uint64_t, Buffer> buffers;
    // Ids count up from 1 and are not reused after a destroy, so a stale id finds nothing until a
    // reset starts the count again.
    uint64_t next_id = 1;
    // delivery of flow-counter done events
    int done_mode = KQ_SIM_BULK_DONE_POST;
    uint32_t done_status = 0;
    // Added to the id reported in a done event: with -1, the read of buffer 5 is reported as
    // buffer 4. Zero reports the true id.
    int64_t done_id_delta = 0;
    std::vector<kq_bulk_cntr_done_event_t> held;
};

Model &model()
{
    static auto *m = new Model;
    return *m;
}

uint64_t packed_key(uint32_t lid, uint32_t grp, uint32_t idx)
{
    // Port in the upper 32 bits, group in bits 16 to 31, index in the low 16: port 0x10001, group
    // 2, index 3 gives 0x0001000100020003. A group must fit in 16 bits or it would run into the
    // port.
    return static_cast<uint64_t>(lid) << 32 | static_cast<uint64_t>(grp) << 16 | (idx & 0xFFFFu);
}

// The read key's index, checked against what the buffer's key asked for.
bool read_index(const kq_bulk_cntr_buffer_key_t &key, const kq_bulk_cntr_read_key_t &rk, uint32_t *idx)
{
    // The scan stops at the array's capacity as well as at the count, because buffer_set stores
    // the prio, tc and pg counts without checking them.
    auto listed = [](const auto *list, uint32_t count, uint32_t cap, uint32_t v) {
        for (uint32_t i = 0; i < count && i < cap; ++i)
            if (list[i] == v)
                return true;
        return false;
    };
    // Groups without an index use 0, so kq_sim_bulk_counter_set must be given idx 0 for them or
    // the read will not find the record.
    switch (rk.grp) {
    case KQ_BULK_CNTR_PORT_GRP_PRIO: *idx = rk.idx.prio; return listed(key.prios, key.prio_count, 8, *idx);
    case KQ_BULK_CNTR_PORT_GRP_TC:
        *idx = rk.idx.tc;
        return listed(key.tcs, key.tc_count, KQ_BULK_CNTR_TCS_MAX, *idx);
    case KQ_BULK_CNTR_PORT_GRP_BUFF: *idx = rk.idx.pg; return listed(key.pgs, key.pg_count, 8, *idx);
    default: *idx = 0; return true;
    }
}

// Copies the live counters of the key's ports and groups. Records that were not set are left out
// here; transaction_get supplies zeros for them.
void snapshot(Buffer &b)
{
    b.data.clear();
    const Model &m = model();
    for (uint32_t i = 0; i < b.key.port_count; ++i) {
        const uint32_t lid = b.key.log_ports[i];
        // Group 0, index 0 sorts before any other record of the port, so the walk starts at the
        // port's first record and ends when the port changes.
        auto it = m.counters.lower_bound({lid, 0, 0});
        for (; it != m.counters.end() && std::get<0>(it->first) == lid; ++it)
            if (b.key.grp_mask & std::get<1>(it->first))
                b.data[packed_key(lid, std::get<1>(it->first), std::get<2>(it->first))] = it->second;
    }
}

// A flow-counter key: counters that exist, 1 to 64 of them.
kq_status_t flow_key_check(const kq_bulk_cntr_buffer_key_t &key, kq_bulk_cntr_flow_key_t *out)
{
    // The caller passes a flow key through the general key type, so its bytes are copied into the
    // flow struct rather than read through a cast pointer.
    std::memcpy(out, &key, sizeof *out);
    if (out->num_of_counters == 0 || out->num_of_counters > KQ_BULK_CNTR_FLOW_MAX)
        return KQ_STATUS_PARAM_ERROR;
    // The counters form one run of ids: base 100 with a count of 3 needs 100, 101 and 102, and one
    // missing id refuses the whole key.
    for (uint32_t i = 0; i < out->num_of_counters; ++i)
        if (!flow_counter_exists(out->base_counter_id + i))
            return KQ_STATUS_ENTRY_NOT_FOUND;
    return KQ_STATUS_SUCCESS;
}

// The counters' running totals, as a done read holds them.
void flow_snapshot(Buffer &b)
{
    b.flow_values.assign(b.flow_key.num_of_counters, kq_flow_counter_set_t{});
    for (uint32_t i = 0; i < b.flow_key.num_of_counters; ++i)
        flow_counter_totals(b.flow_key.base_counter_id + i, &b.flow_values[i].flow_counter_packets,
                            &b.flow_values[i].flow_counter_bytes);
}

void done_post(const kq_bulk_cntr_done_event_t &ev)
{
    // The event carries the address of ev, not a copy, so ev has to stay alive through the inject
    // call.
    const kq_sim_event_t sim{0, 0, 0, &ev, sizeof ev, nullptr, 0};
    kq_sim_event_inject(KQ_TRAP_ID_BULK_COUNTER_DONE_EVENT, 0, &sim);
}

// A flow-counter read ends as the delivery mode says.
void flow_read_done(uint64_t id, Buffer &b, uint32_t cookie)
{
    Model &m = model();
    flow_snapshot(b);
    // A lost event leaves the buffer kRunning: transaction_get refuses it although the totals are
    // stored, and another READ is answered with BUSY. DISABLE brings it back to kNone.
    if (m.done_mode == KQ_SIM_BULK_DONE_LOSE)
        return;
    kq_bulk_cntr_done_event_t ev{};
    ev.status = m.done_status;
    ev.buffer_id = id + static_cast<uint64_t>(m.done_id_delta);
    ev.cookie = cookie;
    // The state changes before the event goes out, so whoever reacts to the event finds the buffer
    // readable. In hold mode the buffer is readable while its event still waits.
    b.state = kDone;
    if (m.done_mode == KQ_SIM_BULK_DONE_HOLD)
        m.held.push_back(ev);
    else
        done_post(ev);
}

// Replacing the whole model drops buffers, counters and held events, restarts the ids at 1 and
// returns delivery to immediate posting with status 0. Pointers handed out by transaction_get end
// here too.
[[maybe_unused]] const bool kReset = on_reset([] { model() = Model{}; });
// A buffer made and not yet destroyed: counted in the chip's picture, so a
// buffer left by a refused destroy shows.
[[maybe_unused]] const bool kBufferKind = registry::add_kind({
    "bulk_counter_buffer",
    [] { return static_cast<uint32_t>(model().buffers.size()); },
    [](uint64_t id) { return model().buffers.count(id) != 0; },
    [](const std::function<bool(uint64_t)> &fn) {
        // The walk ends early once fn returns true.
        for (const auto &entry : model().buffers)
            if (fn(entry.first))
                return;
    },
    nullptr,
    0,
    // What the buffer reads: its counters or ports and groups.  The
    // transaction's state and the values read are the counters', not the
    // library's.
    [](uint64_t id) {
        // Looked up on the first call rather than during static initialisation, whose order across
        // source files C++ leaves open.
        static const registry::Kind kFlow = registry::kind("flow_counter");
        // The id must be that of an existing buffer, since at() throws for an unknown one.
        const Buffer &b = model().buffers.at(id);
        if (b.flow)
            return "flow " + std::to_string(b.flow_key.num_of_counters) + " from " +
                   registry::text({kFlow, b.flow_key.base_counter_id});
        const kq_bulk_cntr_buffer_key_t &k = b.key;
        std::string out = "type " + std::to_string(k.key_type) + " groups " + std::to_string(k.grp_mask) + " ports";
        for (uint32_t i = 0; i < k.port_count && i < KQ_BULK_CNTR_PORTS_MAX; ++i)
            out += " " + registry::port_text(k.log_ports[i]);
        out += " prios " + registry::hex(k.prios, std::min<size_t>(k.prio_count, sizeof k.prios)) + " tcs";
        for (uint32_t i = 0; i < k.tc_count && i < KQ_BULK_CNTR_TCS_MAX; ++i)
            out += " " + std::to_string(k.tcs[i]);
        out += " pgs";
        for (uint32_t i = 0; i < k.pg_count && i < 8; ++i)
            out += " " + std::to_string(k.pgs[i]);
        return out;
    },
});
// The suffixed names are the targets that transaction_set builds from the command and
// transaction_get from the group, both in decimal. A group added to group_words needs its name
// here as well.
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_bulk_counter_buffer_set", "kq_api_bulk_counter_transaction_set",
           "kq_api_bulk_counter_transaction_set:31", "kq_api_bulk_counter_transaction_set:11",
           "kq_api_bulk_counter_transaction_get", "kq_api_bulk_counter_transaction_get:1",
           "kq_api_bulk_counter_transaction_get:2", "kq_api_bulk_counter_transaction_get:4",
           "kq_api_bulk_counter_transaction_get:8", "kq_api_bulk_counter_transaction_get:16",
           "kq_api_bulk_counter_transaction_get:32", "kq_api_bulk_counter_transaction_get:64",
           "kq_api_bulk_counter_transaction_get:128", "kq_api_bulk_counter_transaction_get:256"});

}  // namespace

extern "C" {

kq_status_t kq_api_bulk_counter_buffer_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                           const kq_bulk_cntr_buffer_key_t *key, kq_bulk_cntr_buffer_t *buffer)
{
    Call c("kq_api_bulk_counter_buffer_set");
    if (c.recording() && key && key->key_type == KQ_BULK_CNTR_KEY_TYPE_FLOW) {
        kq_bulk_cntr_flow_key_t fk{};
        std::memcpy(&fk, key, sizeof fk);
        c.args("cmd=%d type=%u base=%u count=%u cookie=0x%x", cmd, fk.key_type, fk.base_counter_id,
               fk.num_of_counters, buffer ? buffer->cookie : 0u);
    } else if (c.recording()) {
        c.args("cmd=%d type=%u groups=0x%x ports=%u id=%llu cookie=0x%x", cmd, key ? key->key_type : 0u,
               key ? key->grp_mask : 0u, key ? key->port_count : 0u,
               buffer ? static_cast<unsigned long long>(buffer->buffer_id) : 0ull, buffer ? buffer->cookie : 0u);
    }
    return api_call(c, handle, [&] {
        if (!buffer)
            return KQ_STATUS_PARAM_NULL;
        Model &m = model();
        // The caller's buffer is filled in only on success, and its cookie is left alone. The
        // checks come before an id is taken, so a refused create uses up no id and leaves no
        // entry.
        if (cmd == KQ_ACCESS_CMD_CREATE) {
            if (!key)
                return KQ_STATUS_PARAM_NULL;
            if (key->key_type == KQ_BULK_CNTR_KEY_TYPE_FLOW) {
                kq_bulk_cntr_flow_key_t fk{};
                const kq_status_t st = flow_key_check(*key, &fk);
                if (st != KQ_STATUS_SUCCESS)
                    return static_cast<kq_status>(st);
                const uint64_t id = m.next_id++;
                Buffer &b = m.buffers[id];
                b.key = *key;
                b.flow = true;
                b.flow_key = fk;
                std::memcpy(&buffer->key, key, sizeof(*key));
                buffer->buffer_id = id;
                buffer->data_ref = id;
                return KQ_STATUS_SUCCESS;
            }
            // The port count must be checked before the ports are copied into lids below, as that
            // insert reads port_count elements of the array. A mask with a single bit outside the
            // known groups is refused as a whole.
            if (key->key_type != KQ_BULK_CNTR_KEY_TYPE_PORT || key->port_count == 0 ||
                key->port_count > KQ_BULK_CNTR_PORTS_MAX || key->grp_mask == 0 ||
                (key->grp_mask & ~static_cast<uint32_t>(KQ_BULK_CNTR_PORT_GRP_ALL)))
                return KQ_STATUS_PARAM_ERROR;
            const uint64_t id = m.next_id++;
            Buffer &b = m.buffers[id];
            b.key = *key;
            b.lids.insert(key->log_ports, key->log_ports + key->port_count);
            std::memcpy(&buffer->key, key, sizeof(*key));
            buffer->buffer_id = id;
            buffer->data_ref = id;
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_DESTROY) {
            // Destroy goes by the id in buffer alone and insists on a null key. It works in any
            // state, even during a running read, and frees the records that earlier gets pointed
            // to. A second destroy of the same id finds no entry.
            if (key)
                return KQ_STATUS_PARAM_ERROR;
            return m.buffers.erase(buffer->buffer_id) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_bulk_counter_transaction_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                                const kq_bulk_cntr_buffer_t *buffer)
{
    // The name takes 35 characters, the colon 1 and an int at most 11, which with the terminator
    // makes exactly 48. A longer name needs a larger array.
    char target[48];
    std::snprintf(target, sizeof target, "kq_api_bulk_counter_transaction_set:%d", static_cast<int>(cmd));
    Call c("kq_api_bulk_counter_transaction_set", target);
    if (c.recording())
        c.args("cmd=%d id=%llu cookie=0x%x", cmd, buffer ? static_cast<unsigned long long>(buffer->buffer_id) : 0ull,
               buffer ? buffer->cookie : 0u);
    return api_call(c, handle, [&] {
        if (!buffer)
            return KQ_STATUS_PARAM_NULL;
        auto it = model().buffers.find(buffer->buffer_id);
        if (it == model().buffers.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        Buffer &b = it->second;
        if (cmd == KQ_ACCESS_CMD_READ) {
            // Only a running read blocks a new one. A finished buffer may be read again, which
            // discards its old records.
            if (b.state == kRunning)
                return KQ_STATUS_BUSY;
            b.state = kRunning;
            b.data.clear();
            // The cookie comes from the buffer passed to this READ, not from the one seen at
            // creation. A port buffer just stays kRunning until kq_sim_bulk_transaction_complete
            // is called.
            if (b.flow)
                flow_read_done(it->first, b, buffer->cookie);
            return KQ_STATUS_SUCCESS;
        }
        if (cmd == KQ_ACCESS_CMD_DISABLE) {
            // A finished read can't be cancelled: it gets the same answer as one that was not
            // started, and its data stays readable.
            if (b.state != kRunning)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            b.state = kNone;
            return KQ_STATUS_SUCCESS;
        }
        return KQ_STATUS_CMD_UNSUPPORTED;
    });
}

kq_status_t kq_api_bulk_counter_transaction_get(kq_api_handle_t handle, const kq_bulk_cntr_read_key_t *key,
                                                const kq_bulk_cntr_buffer_t *buffer, kq_bulk_cntr_data_t *data)
{
    char target[48];
    std::snprintf(target, sizeof target, "kq_api_bulk_counter_transaction_get:%u", key ? key->grp : 0u);
    Call c("kq_api_bulk_counter_transaction_get", target);
    if (c.recording())
        c.args("type=%u counter=%u grp=%u lid=0x%x tc=%u id=%llu", key ? key->key_type : 0u,
               key ? key->counter_id : 0u, key ? key->grp : 0u, key ? key->log_port : 0u,
               key ? key->idx.tc : 0u, buffer ? static_cast<unsigned long long>(buffer->buffer_id) : 0ull);
    return api_call(c, handle, [&] {
        if (!key || !buffer || !data)
            return KQ_STATUS_PARAM_NULL;
        auto it = model().buffers.find(buffer->buffer_id);
        if (it == model().buffers.end())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        Buffer &b = it->second;
        if (b.state != kDone)
            return KQ_STATUS_NOT_CONFIGURED;
        if (key->key_type == KQ_BULK_CNTR_KEY_TYPE_FLOW) {
            // The subtraction is unsigned. With base 100 and 3 counters, id 102 gives 2 and is
            // accepted, 103 gives 3 and is refused, and 99 wraps to a huge value, which the
            // comparison with the base also catches.
            const uint32_t at = key->counter_id - b.flow_key.base_counter_id;
            if (!b.flow || key->counter_id < b.flow_key.base_counter_id || at >= b.flow_values.size())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            data->flow_counter = &b.flow_values[at];
            return KQ_STATUS_SUCCESS;
        }
        const uint32_t words = group_words(key->grp);
        if (key->key_type != KQ_BULK_CNTR_KEY_TYPE_PORT || words == 0 || !(b.key.grp_mask & key->grp))
            return KQ_STATUS_PARAM_ERROR;
        uint32_t idx = 0;
        // Only port buffers fill lids, so a port key used on a flow buffer gets no further than
        // this.
        if (!b.lids.count(key->log_port) || !read_index(b.key, *key, &idx))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // A record absent from the snapshot is created here and filled with zeros, so a counter
        // that was not set reads as 0 instead of failing.
        std::vector<uint64_t> &rec = b.data[packed_key(key->log_port, key->grp, idx)];
        rec.resize(words, 0);
        // The address goes in through this member whatever the group. It points into the buffer's
        // own record and holds until the next READ, a destroy or a reset; adding other records to
        // the map does not move it.
        data->rfc_2863 = reinterpret_cast<const kq_bulk_port_cntr_rfc_2863_t *>(rec.data());
        return KQ_STATUS_SUCCESS;
    });
}

int kq_sim_bulk_counter_set(uint32_t log_port, uint32_t grp, uint32_t idx, const uint64_t *values, uint32_t count)
{
    std::lock_guard g(kqsim::model_mutex());
    const uint32_t words = group_words(grp);
    // A count of 0 with null values is allowed and sets the record to zeros.
    if (words == 0 || (count && !values))
        return -1;
    std::vector<uint64_t> &rec = model().counters[{log_port, grp, idx}];
    // The record always gets its full length: two values for a four-word group would give v0, v1,
    // 0, 0, and values beyond the group's length are ignored.
    rec.assign(words, 0);
    for (uint32_t i = 0; i < count && i < words; ++i)
        rec[i] = values[i];
    return 0;
}

int kq_sim_bulk_transaction_complete(uint64_t buffer_id)
{
    std::lock_guard g(kqsim::model_mutex());
    auto it = model().buffers.find(buffer_id);
    if (it == model().buffers.end() || it->second.state != kRunning)
        return -1;
    // The counters are copied at completion, not at READ, so values set while the read was running
    // are included.
    snapshot(it->second);
    it->second.state = kDone;
    return 0;
}

uint32_t kq_sim_bulk_buffer_count(void)
{
    std::lock_guard g(kqsim::model_mutex());
    return static_cast<uint32_t>(model().buffers.size());
}

int kq_sim_bulk_done_mode_set(int mode, uint32_t status, int64_t id_delta)
{
    std::lock_guard g(kqsim::model_mutex());
    // Modes are accepted as one contiguous range from POST to HOLD. A new setting applies from the
    // next flow READ; events already held keep the status and id they were built with.
    if (mode < KQ_SIM_BULK_DONE_POST || mode > KQ_SIM_BULK_DONE_HOLD)
        return -1;
    model().done_mode = mode;
    model().done_status = status;
    model().done_id_delta = id_delta;
    return 0;
}

int kq_sim_bulk_done_release(void)
{
    std::lock_guard g(kqsim::model_mutex());
    std::vector<kq_bulk_cntr_done_event_t> held;
    // The list is taken out of the model before posting, so the loop does not walk a vector that
    // could grow, and a second release does not post the same events again. They go out in the
    // order they were held.
    held.swap(model().held);
    for (const kq_bulk_cntr_done_event_t &ev : held)
        done_post(ev);
    return static_cast<int>(held.size());
}

int kq_sim_bulk_transaction_state(uint64_t buffer_id)
{
    std::lock_guard g(kqsim::model_mutex());
    auto it = model().buffers.find(buffer_id);
    return it == model().buffers.end() ? -1 : static_cast<int>(it->second.state);
}

}  // extern "C"
