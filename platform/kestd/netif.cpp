// Local interface MACs and the neighbour-resolution requests the backend
// sends, kept for tests to set and read.
#include "hal_netif.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "hal_portsec.h"
#include "kestd_internal.h"

namespace {

// Keeps a table of interface MACs and an ordered log of address-resolution requests behind one
// mutex. Tests fill the table and the backend reads it; requests flow the other way, appended by
// arp_by_dstip and read back by index. state() takes no lock itself, so its callers hold g_mutex
// first.
struct NetifState {
    std::map<int, std::array<uint8_t, 6>> macs;
    std::vector<std::pair<int, uint32_t>> arp_requests;  // (ifindex, address in host order)
};

std::mutex g_mutex;

NetifState &state()
{
    static auto *s = new NetifState;
    return *s;
}

} // namespace

void kestd_internal::netif_reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state() = NetifState{};
}

extern "C" {

int hal_get_interface_mac(int ifindex, uint8_t *mac)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = state().macs.find(ifindex);
    if (it == state().macs.end() || !mac)
        return -1;
    std::memcpy(mac, it->second.data(), 6);
    return 0;
}

void arp_by_dstip(int ifindex, const uint8_t *dst_ip)
{
    if (!dst_ip)
        return;
    uint32_t a;
    std::memcpy(&a, dst_ip, 4);
    std::lock_guard<std::mutex> lock(g_mutex);
    state().arp_requests.emplace_back(ifindex, ntohl(a));
}

int hal_if_key2ifindex(const struct hal_if_key *key)
{
    return hal_if_key_to_ifindex(key);
}

void kestd_interface_mac_set(int ifindex, const uint8_t *mac)
{
    static const uint8_t zero[6] = {};
    std::lock_guard<std::mutex> lock(g_mutex);
    // An all-zero MAC means none, so the entry goes and a later hal_get_interface_mac returns -1.
    if (!mac || std::memcmp(mac, zero, 6) == 0) {
        state().macs.erase(ifindex);
        return;
    }
    std::memcpy(state().macs[ifindex].data(), mac, 6);
}

uint32_t kestd_arp_request_count(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<uint32_t>(state().arp_requests.size());
}

int kestd_arp_request_get(uint32_t i, uint32_t *dst_ip)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (i >= state().arp_requests.size())
        return -1;
    // The address is optional; the return value is the request's ifindex.
    if (dst_ip)
        *dst_ip = state().arp_requests[i].second;
    return state().arp_requests[i].first;
}

} // extern "C"
