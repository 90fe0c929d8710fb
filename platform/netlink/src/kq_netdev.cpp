// kq_netdev links: libnl keeps the name and the kind; the port, unit and
// pipeline live in a side table keyed by the link object, because libnl-route
// offers no public way to attach per-kind data to a link.  An entry is reset
// whenever a kq_netdev link is allocated at that address, and setters only
// touch links whose kind is kq_netdev, so an entry left behind by a released
// link is never read for another one.
#include <rtnl_kq_netdev.h>

#include <netlink/errno.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct kq_netdev_attrs {
    uint32_t port = 0;
    uint8_t unit = 0;
    uint8_t pipeline = 0;
    uint8_t set_mask = 0;
};

std::mutex table_lock;
std::unordered_map<rtnl_link const *, kq_netdev_attrs> attrs_table;

bool is_kq_netdev(rtnl_link *link)
{
    char const *kind = rtnl_link_get_type(link);
    return kind && std::string_view{kind} == KQ_NETDEV_LINK_KIND;
}

template <typename F>
int update(rtnl_link *link, F &&set)
{
    if (!link)
        return -NLE_INVAL;
    if (!is_kq_netdev(link))
        return -NLE_OPNOTSUPP;
    std::lock_guard guard{table_lock};
    set(attrs_table[link]);
    return 0;
}

std::atomic<bool> recording{false};
std::mutex recorder_lock;
std::vector<kq_netdev_link_record> records;
int recorder_result = 0;

template <size_t N>
void copy_text(char (&dst)[N], char const *src)
{
    std::string_view text = src ? src : "";
    size_t n = std::min(text.size(), N - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

int record_add(rtnl_link *link, int flags)
{
    kq_netdev_link_record rec{};
    if (link) {
        copy_text(rec.name, rtnl_link_get_name(link));
        copy_text(rec.kind, rtnl_link_get_type(link));
        if (is_kq_netdev(link)) {
            std::lock_guard guard{table_lock};
            if (auto it = attrs_table.find(link); it != attrs_table.end()) {
                rec.port = it->second.port;
                rec.unit = it->second.unit;
                rec.pipeline = it->second.pipeline;
                rec.set_mask = it->second.set_mask;
            }
        }
    }
    rec.flags = flags;
    std::lock_guard guard{recorder_lock};
    rec.result = recorder_result;
    records.push_back(rec);
    return rec.result;
}

} // namespace

extern "C" {

struct rtnl_link *rtnl_link_brx_kq_netdev_alloc(void)
{
    rtnl_link *link = rtnl_link_alloc();
    if (!link)
        return nullptr;
    if (rtnl_link_set_type(link, KQ_NETDEV_LINK_KIND) < 0) {
        rtnl_link_put(link);
        return nullptr;
    }
    std::lock_guard guard{table_lock};
    attrs_table[link] = kq_netdev_attrs{};
    return link;
}

int rtnl_link_brx_kq_netdev_set_port(struct rtnl_link *link, uint32_t port)
{
    return update(link, [port](kq_netdev_attrs &a) {
        a.port = port;
        a.set_mask |= KQ_NETDEV_SET_PORT;
    });
}

int rtnl_link_brx_kq_netdev_set_unit(struct rtnl_link *link, uint8_t unit)
{
    return update(link, [unit](kq_netdev_attrs &a) {
        a.unit = unit;
        a.set_mask |= KQ_NETDEV_SET_UNIT;
    });
}

int rtnl_link_brx_kq_netdev_set_pipeline(struct rtnl_link *link, uint8_t pipeline)
{
    return update(link, [pipeline](kq_netdev_attrs &a) {
        a.pipeline = pipeline;
        a.set_mask |= KQ_NETDEV_SET_PIPELINE;
    });
}

int kq_netdev_link_add(struct nl_sock *sk, struct rtnl_link *link, int flags)
{
    if (recording.load())
        return record_add(link, flags);
    return rtnl_link_add(sk, link, flags);
}

void kq_netdev_recorder_start(void)
{
    std::lock_guard guard{recorder_lock};
    records.clear();
    recorder_result = 0;
    recording.store(true);
}

void kq_netdev_recorder_stop(void)
{
    recording.store(false);
}

void kq_netdev_recorder_set_result(int result)
{
    std::lock_guard guard{recorder_lock};
    recorder_result = result;
}

size_t kq_netdev_recorder_count(void)
{
    std::lock_guard guard{recorder_lock};
    return records.size();
}

int kq_netdev_recorder_get(size_t index, struct kq_netdev_link_record *out)
{
    std::lock_guard guard{recorder_lock};
    if (index >= records.size())
        return -NLE_RANGE;
    *out = records[index];
    return 0;
}

void kq_netdev_recorder_clear(void)
{
    std::lock_guard guard{recorder_lock};
    records.clear();
}

} // extern "C"
