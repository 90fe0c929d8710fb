// Host-interface channels, trap registration and event injection.
//
// A channel is a datagram socket pair (kqsim::channel_open): the library
// selects on and reads one end; injected events and packets are written to
// the other end as one message each: a Header, the event record, the data.
#include <kq_api_host_ifc_trap.h>
#include <kq_lib_host_ifc.h>
#include <kq_sim.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <sys/socket.h>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Fixed-size front of each message, followed directly by event_len bytes of event and then
// data_len bytes of data. encode() writes it and kq_lib_host_ifc_recv() reads it back with memcpy,
// so the two must change together. The six 32-bit fields take 24 bytes: with an 8-byte event and
// 60 bytes of data, the event starts at offset 24, the data at 32, and the message is 92 bytes
// long.
struct Header {
    uint32_t trap_id;
    uint32_t source_log_port;
    uint32_t is_lag;
    uint32_t lag_id;
    uint32_t event_len;
    uint32_t data_len;
};

constexpr size_t kMaxData = 16384;
// Largest message encode() can build. The receive buffer has this size because a datagram read
// into a smaller one would lose its tail.
constexpr size_t kMaxMessage = sizeof(Header) + KQ_RECEIVE_EVENT_SIZE + kMaxData;

// Registrations of both kinds. Only those in traps get events written to them; those in
// other_channels are just remembered, for the picture and for kq_sim_trap_channel_registered().
struct HostIfc {
    // (swid, trap id) -> channels (read descriptors) the trap is delivered to.
    std::unordered_map<uint64_t, std::vector<int>> traps;
    // (swid, trap id, channel type) registered to a channel that is no
    // descriptor: kernel network devices, sampling.  The SDK starts with
    // the sampled packets on its kernel devices.
    std::set<std::tuple<uint8_t, uint32_t, uint32_t>> other_channels = sdk_defaults();

    static std::set<std::tuple<uint8_t, uint32_t, uint32_t>> sdk_defaults()
    {
        constexpr uint32_t kSampled = 56;
        std::set<std::tuple<uint8_t, uint32_t, uint32_t>> d;
        for (uint8_t swid = 0; swid < 8; ++swid)
            d.emplace(swid, kSampled, KQ_USER_CHANNEL_TYPE_L3_NETDEV);
        return d;
    }
};

// Made on first use, so the static initializers below can reach it in whatever order they run, and
// never deleted, so it outlives the static destructors.
HostIfc &hif()
{
    static HostIfc *h = new HostIfc;
    return *h;
}

// Assigning a fresh HostIfc, rather than clearing the containers, brings the default
// sampled-packet registrations back.
[[maybe_unused]] const bool kReset = on_reset([] { hif() = HostIfc{}; });
// Which traps are delivered to how many channels, in the chip's picture (the
// channels' descriptors are the process's own).
[[maybe_unused]] const bool kPicture = registry::add_setting("trap_channel", [](std::vector<std::string> &out) {
    // The key is split again into swid and trap id, so two channels on trap 80 of swid 1 give
    // "1/80 to 2". Entries with no channel are passed over, since deregistering and closing leave
    // empty vectors behind.
    for (const auto &[key, fds] : hif().traps)
        if (!fds.empty())
            out.push_back(std::to_string(key >> 32) + "/" + std::to_string(key & 0xffffffffu) + " to " +
                          std::to_string(fds.size()));
    for (const auto &[swid, trap, type] : hif().other_channels)
        out.push_back(std::to_string(swid) + "/" + std::to_string(trap) + " to type " + std::to_string(type));
});
[[maybe_unused]] const bool kCalls = calls({"kq_api_host_ifc_open", "kq_api_host_ifc_close", "kq_lib_host_ifc_open",
                                           "kq_lib_host_ifc_close", "kq_api_host_ifc_trap_id_register_set",
                                           "kq_lib_host_ifc_recv", "kq_lib_host_ifc_fd_attributes_set",
                                           "kq_lib_host_ifc_unicast_ctrl_send"});

// The swid is widened before the shift, as a narrower type can't be shifted by 32. Swid 1 and trap
// 56 give 4294967352, and no two pairs share a key.
uint64_t trap_key(uint8_t swid, uint32_t trap_id) { return uint64_t{swid} << 32 | trap_id; }

// Drops the descriptor from every trap. The system hands closed descriptor numbers out again, so
// an entry left here could send a trap's events to an unrelated later channel.
void forget_channel(int fd)
{
    for (auto &[key, fds] : hif().traps)
        fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
}

// Builds the whole message in msg, or returns false and leaves msg alone. A null event or data
// pointer is accepted as long as its length is zero.
bool encode(uint32_t trap_id, const kq_sim_event_t *ev, std::vector<uint8_t> &msg)
{
    // These limits are what make every message fit in kMaxMessage on the receiving side.
    if (!ev || ev->event_len > KQ_RECEIVE_EVENT_SIZE || ev->data_len > kMaxData ||
        (ev->event_len && !ev->event) || (ev->data_len && !ev->data))
        return false;
    Header h{trap_id, ev->source_log_port, ev->is_lag, ev->lag_id, static_cast<uint32_t>(ev->event_len),
             static_cast<uint32_t>(ev->data_len)};
    msg.resize(sizeof h + ev->event_len + ev->data_len);
    std::memcpy(msg.data(), &h, sizeof h);
    if (ev->event_len)
        std::memcpy(msg.data() + sizeof h, ev->event, ev->event_len);
    if (ev->data_len)
        std::memcpy(msg.data() + sizeof h + ev->event_len, ev->data, ev->data_len);
    return true;
}

kq_status_t open_channel(kq_fd_t *fd)
{
    if (!fd)
        return KQ_STATUS_PARAM_NULL;
    return kqsim::channel_open(fd) ? KQ_STATUS_SUCCESS : KQ_STATUS_NO_RESOURCES;
}

kq_status_t close_channel(kq_fd_t *fd)
{
    if (!fd)
        return KQ_STATUS_PARAM_NULL;
    // Kept before channel_close() is handed the structure, because forget_channel() needs the
    // number afterwards. If the close fails, the registrations and the caller's descriptor stay as
    // they were.
    int os_fd = fd->fd;
    if (!kqsim::channel_close(fd))
        return KQ_STATUS_PARAM_ERROR;
    forget_channel(os_fd);
    // The caller's structure no longer names a descriptor, so using it again can't hit a channel
    // that has since been given the same number.
    fd->fd = -1;
    return KQ_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

kq_status_t kq_api_host_ifc_open(kq_api_handle_t handle, kq_fd_t *fd)
{
    Call c(__func__);
    c.args("handle=%lu", handle);
    return api_call(c, handle, [&]() -> kq_status_t { return open_channel(fd); });
}

kq_status_t kq_api_host_ifc_close(kq_api_handle_t handle, kq_fd_t *fd)
{
    Call c(__func__);
    c.args("handle=%lu fd=%d", handle, fd ? fd->fd : -1);
    return api_call(c, handle, [&]() -> kq_status_t { return close_channel(fd); });
}

kq_status_t kq_lib_host_ifc_open(kq_fd_t *fd)
{
    Call c(__func__);
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    return c.done(open_channel(fd));
}

kq_status_t kq_lib_host_ifc_close(kq_fd_t *fd)
{
    Call c(__func__);
    c.args("fd=%d", fd ? fd->fd : -1);
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    return c.done(close_channel(fd));
}

// Adds or removes one delivery target of a trap. Descriptor channels go to the traps table, where
// an open channel is required; other types are stored by type alone, so their descriptor is
// ignored.
kq_status_t kq_api_host_ifc_trap_id_register_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint8_t swid,
                                                 uint32_t trap_id, const kq_user_channel_t *channel)
{
    Call c(__func__);
    c.args("handle=%lu cmd=%d swid=%u trap=%u type=%u fd=%d", handle, static_cast<int>(cmd), swid, trap_id,
           channel ? channel->type : 0, channel ? channel->fd.fd : -1);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!channel)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_REGISTER && cmd != KQ_ACCESS_CMD_DEREGISTER)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (swid >= 8)
            return KQ_STATUS_INVALID_SWID;
        // Only descriptor channels are read by the library; traps delivered
        // to kernel devices or to sampling are kept as registered and never
        // queued.
        if (channel->type != KQ_USER_CHANNEL_TYPE_FD) {
            const auto key = std::make_tuple(swid, trap_id, channel->type);
            if (cmd == KQ_ACCESS_CMD_DEREGISTER)
                return hif().other_channels.erase(key) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
            // The set makes a repeated registration succeed without a second entry.
            hif().other_channels.insert(key);
            return KQ_STATUS_SUCCESS;
        }
        if (!kqsim::channel_is_open(&channel->fd))
            return KQ_STATUS_PARAM_ERROR;
        // Indexing creates an empty list for a trap not seen before, even when deregistering;
        // readers of the table treat an empty list like a missing one.
        auto &fds = hif().traps[trap_key(swid, trap_id)];
        auto it = std::find(fds.begin(), fds.end(), channel->fd.fd);
        if (cmd == KQ_ACCESS_CMD_DEREGISTER) {
            if (it == fds.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // A descriptor is listed at most once per trap, so registering it twice succeeds,
            // delivers each event once, and is undone by one deregistration.
            fds.erase(it);
        } else if (it == fds.end()) {
            fds.push_back(channel->fd.fd);
        }
        return KQ_STATUS_SUCCESS;
    });
}

// Takes one message off the channel and splits it into recv_info and buf. On entry size holds the
// room in buf, on success the number of data bytes copied.
kq_status_t kq_lib_host_ifc_recv(const kq_fd_t *fd, void *buf, uint32_t *size, kq_receive_info_t *recv_info)
{
    Call c(__func__);
    c.args("fd=%d", fd ? fd->fd : -1);
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    if (!fd || !buf || !size || !recv_info)
        return c.done(KQ_STATUS_PARAM_NULL);
    if (!kqsim::channel_is_open(fd))
        return c.done(KQ_STATUS_PARAM_ERROR);
    std::vector<uint8_t> msg(kMaxMessage);
    // The read may block. The injectors take the model mutex before they write, so waiting with it
    // held would keep out the very event being waited for.
    ssize_t n = c.unlocked([&] { return recv(fd->fd, msg.data(), msg.size(), 0); });
    if (n < 0)
        return c.done(errno == EAGAIN || errno == EWOULDBLOCK ? KQ_STATUS_RETRY : KQ_STATUS_COMM_ERROR);
    Header h;
    // encode() never makes a message shorter than the header, so a read of 0 to 23 bytes isn't an
    // event.
    if (static_cast<size_t>(n) < sizeof h)
        return c.done(KQ_STATUS_CHANNEL_CLOSED);
    std::memcpy(&h, msg.data(), sizeof h);
    c.args("fd=%d trap=%u len=%u", fd->fd, h.trap_id, h.data_len);
    if (h.data_len > *size)
        return c.done(KQ_STATUS_MSG_TOO_LONG);
    // Clearing first leaves the event bytes beyond event_len at zero instead of the caller's old
    // contents.
    std::memset(recv_info, 0, sizeof *recv_info);
    recv_info->trap_id = h.trap_id;
    recv_info->source_log_port = h.source_log_port;
    recv_info->is_lag = h.is_lag;
    recv_info->lag_id = h.lag_id;
    recv_info->event_len = h.event_len;
    std::memcpy(recv_info->event, msg.data() + sizeof h, h.event_len);
    std::memcpy(buf, msg.data() + sizeof h + h.event_len, h.data_len);
    *size = h.data_len;
    return c.done(KQ_STATUS_SUCCESS);
}

kq_status_t kq_lib_host_ifc_fd_attributes_set(const kq_fd_t *fd, const kq_fd_attributes_t *attr)
{
    Call c(__func__);
    c.args("fd=%d queue_completions=%u", fd ? fd->fd : -1, attr ? attr->queue_completions : 0);
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    if (!fd || !attr)
        return c.done(KQ_STATUS_PARAM_NULL);
    // Only the descriptor is checked; the attributes go into the call's arguments and change
    // nothing about the channel.
    return c.done(kqsim::channel_is_open(fd) ? KQ_STATUS_SUCCESS : KQ_STATUS_PARAM_ERROR);
}

kq_status_t kq_lib_host_ifc_unicast_ctrl_send(const kq_fd_t *fd, const void *data, uint32_t len, uint8_t swid,
                                              uint32_t egress_log_port, uint32_t flags)
{
    Call c(__func__);
    c.args("fd=%d len=%u swid=%u port=0x%x flags=%u", fd ? fd->fd : -1, len, swid, egress_log_port, flags);
    // Done ahead of the checks, so the packet of a refused send is recorded too.
    if (data)
        c.record(data, len);
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    if (!fd || !data)
        return c.done(KQ_STATUS_PARAM_NULL);
    if (!kqsim::channel_is_open(fd))
        return c.done(KQ_STATUS_PARAM_ERROR);
    // Lengths from 1 to 16384 pass; 0 and 16385 are refused.
    if (len == 0 || len > kMaxData)
        return c.done(KQ_STATUS_PARAM_RANGE);
    // The packet isn't written to any channel: once the checks pass, the send counts as done.
    return c.done(swid < 8 ? KQ_STATUS_SUCCESS : KQ_STATUS_INVALID_SWID);
}

// Sends the event to each channel registered for the trap on this swid and returns the sum of the
// send results. An event that can't be encoded gives -1, while a trap without channels gives 0.
int kq_sim_event_inject(uint32_t trap_id, uint8_t swid, const kq_sim_event_t *ev)
{
    std::lock_guard g(kqsim::model_mutex());
    std::vector<uint8_t> msg;
    if (!encode(trap_id, ev, msg))
        return -1;
    // Looked up with find() so that injecting an unregistered trap adds no entry.
    auto it = hif().traps.find(trap_key(swid, trap_id));
    int n = 0;
    if (it != hif().traps.end())
        for (int fd : it->second)
            n += kqsim::channel_send(fd, msg.data(), msg.size());
    return n;
}

// Writes to the given channel directly, without consulting the trap registrations, and returns 0
// or -1 rather than a count.
int kq_sim_channel_inject(const kqd_fd_t *fd, uint32_t trap_id, const kq_sim_event_t *ev)
{
    std::lock_guard g(kqsim::model_mutex());
    std::vector<uint8_t> msg;
    if (!fd || !encode(trap_id, ev, msg))
        return -1;
    return kqsim::channel_send(fd->fd, msg.data(), msg.size()) ? 0 : -1;
}

}  // extern "C"

// Answers for the channels that aren't descriptors; a trap registered to a descriptor isn't found
// here.
int kq_sim_trap_channel_registered(uint8_t swid, uint32_t trap_id, uint32_t channel_type)
{
    std::lock_guard lk(kqsim::model_mutex());
    return hif().other_channels.count(std::make_tuple(swid, trap_id, channel_type)) ? 1 : 0;
}
